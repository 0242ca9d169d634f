// Cover pictures: fetching a disc's cover by its serial from an https
// service named by an address template (one background job at a time,
// through the system's curl), the check that a file is a usable PNG or
// JPEG cover, and the listing and ordering of a game's artwork folder.
//
// Downloaded bytes are untrusted: they are checked (size, format, sides)
// before they replace anything, and they never reach a decoder unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

extern "C" {

// One download: 0 the server answered 200 and the file was written,
// 1 it answered 404, 2 any other failure, 3 the download tool is missing.
enum {
  kCoverFetchOk = 0,
  kCoverFetchNotFound = 1,
  kCoverFetchFailed = 2,
  kCoverFetchNoTool = 3,
};

// Job results; each has a text (launcher_cover_state_text).
enum {
  kCoverRunning = 1,
  kCoverSaved = 2,
  kCoverNoneAtSource = 3,
  kCoverNetworkFailed = 4,
  kCoverNotPicture = 5,
  kCoverNoSerial = 6,
  kCoverNoTool = 7,
  kCoverSaveFailed = 8,
  kCoverNoTemplate = 9,
};

// The download operation: fetch `url` into the file `path`; a fetch result.
typedef int (*LauncherCoverFetchFn)(void *user, const char *url, const char *path);

// Four letters, "-" or "_" (optional), five digits with at most one "."
// after the third; writes "ABCD-01234" (11 bytes with the terminator).
int launcher_cover_serial(const char *text, char *out);
// An https template of safe characters holding "{serial}" at least once,
// shorter than 400 characters.
bool launcher_cover_template_ok(const char *tmpl);
// The template with every "{serial}" replaced; 0 (empty buffer) when the
// template or serial is invalid or the address does not fit.
int launcher_cover_url(const char *tmpl, const char *serial, char *out, size_t out_size);
bool launcher_cover_fetch_offered(const char *tmpl, bool local_cover_exists);
// curl exists in the system program folder and is not a folder.
bool launcher_cover_tool_available(void);
// One download with curl (user data ignored): https only, redirects kept
// https, 20 s for the transfer, killed after 30 s.
int launcher_cover_fetch_curl(void *user, const char *url, const char *path);
// Whether the file is a usable cover; *width/*height are 0 unless it is.
bool launcher_cover_check_file(const char *path, int *width, int *height);
// The same check over bytes already in memory (data of `size` bytes).
bool launcher_cover_check_bytes(const uint8_t *data, size_t size, int *width, int *height);
// The whole download for a list of candidate serials, blocking; writes the
// saved serial (16 bytes, may be null).  A job result code.
int launcher_cover_fetch_sync(const char *tmpl, const char *const *serials, int count, const char *destination,
                              LauncherCoverFetchFn fetch, void *user, char *saved_serial);
// Starts the single background job (fetch null: curl); 0 when one runs
// already or the destination or thread cannot be had.
int launcher_cover_job_start(const char *tmpl, const char *const *serials, int count, const char *destination,
                             LauncherCoverFetchFn fetch, void *user);
// 0 idle, 1 running, else the finished job's result (and its saved serial).
int launcher_cover_job_poll(char *saved_serial);
// The finished flag, cleared as it is read: true once per finished job.
bool launcher_cover_job_take_finished(void);
const char *launcher_cover_state_text(int code);

// Tests shorten curl's 30-s wait (0 restores it).
void launcher_cover_set_tool_wait_ms(int ms);

}  // extern "C"

namespace launcher_artwork {
// 0 front, 1 back, 2 disc, 3 other, by the file name's lower-cased text.
int rank(const std::filesystem::path &path);
// The pictures of folder/key, best class first; empty for a bad key or any
// failure.
std::vector<std::filesystem::path> scan(const std::filesystem::path &folder, const char *key);
}  // namespace launcher_artwork
