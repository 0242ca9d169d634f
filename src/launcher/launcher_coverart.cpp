// Cover pictures.  Sections: serials, templates and addresses; one curl
// download; the picture check; the candidate loop; the background job;
// the artwork folder listing.
#include "launcher/launcher_coverart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/launcher_jobs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/text_util.h"

namespace {

// Counts the terminating zero, so a template has at most 399 characters, and CoverJob::tmpl, which
// has this size, can hold any template the check accepts.
constexpr size_t kTemplateCap = 400;
constexpr size_t kDestinationMax = 1024;
constexpr size_t kUrlCap = 448;
// Longer than the 20 seconds given to curl by --max-time, so a slow transfer is normally ended by
// curl itself before this wait runs out.
constexpr int kToolWaitMs = 30000;
constexpr int kKillWaitMs = 5000;
int g_tool_wait_ms = kToolWaitMs;

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The characters an address may hold: no query, port or escape can pass.
bool IsUrlChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '/' || c == '_'; }

const char kHttps[] = "https://";
constexpr size_t kHttpsLen = sizeof kHttps - 1;
const char kPlaceholder[] = "{serial}";
constexpr size_t kPlaceholderLen = sizeof kPlaceholder - 1;

}  // namespace

// --- Serials, templates and addresses ---------------------------------------

int launcher_cover_serial(const char *text, char *out) {
  // Turns the accepted spellings into one form, four capitals, a dash and five digits, so out
  // needs 11 bytes. "slus_012.34" and "SLUS01234" both become "SLUS-01234". The result is emptied
  // before text is read, so the two must not share a buffer.
  if (out) out[0] = 0;
  if (!text || !out) return 0;
  char letters[4];
  for (int i = 0; i < 4; i++) {
    // The terminating zero is not a letter, so a text shorter than four characters stops here and
    // is not read past its end.
    if (!IsAlpha(text[i])) return 0;
    letters[i] = static_cast<char>(text[i] >= 'a' ? text[i] - 'a' + 'A' : text[i]);
  }
  const char *p = text + 4;
  if (*p == '-' || *p == '_') p++;
  char digits[5];
  int n = 0;
  bool dot_seen = false;
  while (n < 5) {
    if (IsDigit(*p)) {
      digits[n++] = *p++;
    } else if (*p == '.' && n == 3 && !dot_seen) {
      // One dot is accepted, and only after the third digit: "012.34" passes, "01.234" does not.
      dot_seen = true;
      p++;
    } else {
      return 0;
    }
  }
  // Anything after the fifth digit refuses the whole text, so "SLUS-012345" is not cut down to a
  // different serial.
  if (*p != 0) return 0;
  memcpy(out, letters, 4);
  out[4] = '-';
  memcpy(out + 5, digits, 5);
  out[10] = 0;
  return 1;
}

// Accepts an https address made of plain address characters with at least one {serial} in it.
// launcher_cover_url and the candidate loop both rely on this check, so a change here changes what
// can be asked for.
bool launcher_cover_template_ok(const char *tmpl) {
  if (!tmpl || strncmp(tmpl, kHttps, kHttpsLen) != 0) return false;
  size_t len = strlen(tmpl);
  if (len >= kTemplateCap) return false;
  const char *p = tmpl + kHttpsLen;
  if (!IsAlpha(*p) && !IsDigit(*p)) return false;
  bool placeholder = false;
  for (p++; *p;) {
    if (strncmp(p, kPlaceholder, kPlaceholderLen) == 0) {
      placeholder = true;
      p += kPlaceholderLen;
    } else if (IsUrlChar(*p)) {
      p++;
    } else {
      return false;
    }
  }
  return placeholder;
}

// Replaces every {serial} with the normalised serial. The answer is 1 with a finished address, or
// 0 with out left as an empty string, never a partly built one.
int launcher_cover_url(const char *tmpl, const char *serial, char *out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = 0;
  char norm[11];
  if (!launcher_cover_template_ok(tmpl) || !launcher_cover_serial(serial, norm)) return 0;
  size_t n = 0;
  for (const char *p = tmpl; *p;) {
    const char *piece = p;
    size_t piece_len = 1;
    if (strncmp(p, kPlaceholder, kPlaceholderLen) == 0) {
      piece = norm;
      piece_len = 10;
      p += kPlaceholderLen;
    } else {
      p++;
    }
    // The comparison keeps one byte for the terminating zero. With 448 bytes and n at 440, a
    // serial would reach 450 and is refused; a single character at n = 446 still fits. Templates
    // near the length limit can get here, because each placeholder grows by two characters when
    // filled.
    if (n + piece_len >= out_size) {
      out[0] = 0;
      return 0;
    }
    memcpy(out + n, piece, piece_len);
    n += piece_len;
  }
  out[n] = 0;
  return 1;
}

// A cover already on disk wins: no fetch is offered then, whatever the template says.
bool launcher_cover_fetch_offered(const char *tmpl, bool local_cover_exists) {
  return !local_cover_exists && launcher_cover_template_ok(tmpl);
}

// --- One download with curl ---------------------------------------------------

namespace {

// The tool's path; false when the system folder's name is too long.
bool ToolPath(std::string *out) {
  const char *dir = plat_system_program_dir();
  if (!dir || strlen(dir) >= 291) return false;
  *out = std::string(dir) + "/curl";
  return true;
}

// Checked again here because the fetch function can be called with an address that
// launcher_cover_url did not build. Braces and brackets are refused too, which curl would
// otherwise expand as patterns.
bool UrlOk(const char *url) {
  if (!url || strncmp(url, kHttps, kHttpsLen) != 0) return false;
  size_t n = 0;
  for (const char *p = url + kHttpsLen; *p; p++, n++) {
    if (!IsUrlChar(*p)) return false;
  }
  // 439 characters after the 8 of the prefix make 447, which with the terminating zero exactly
  // fills kUrlCap.
  return n >= 1 && n <= 439;
}

}  // namespace

// Zero or a negative value brings back the default wait.
void launcher_cover_set_tool_wait_ms(int ms) { g_tool_wait_ms = ms > 0 ? ms : kToolWaitMs; }

// Looks only for something at the path that is not a folder; whether it can be run shows when the
// fetch starts it.
bool launcher_cover_tool_available(void) {
  std::string tool;
  struct stat st;
  return ToolPath(&tool) && stat(tool.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Matches the fetch callback type, hence the unused first argument. The picture goes to path
// through -o, while the status that -w prints is collected in path plus ".code". Both are needed:
// without a fail option curl exits with 0 even for a 404, so the exit code alone cannot tell a
// cover from an error page.
int launcher_cover_fetch_curl(void *, const char *url, const char *path) {
  std::string tool;
  if (!launcher_cover_tool_available() || !ToolPath(&tool)) return kCoverFetchNoTool;
  if (!UrlOk(url) || !path || !*path || strlen(path) >= kDestinationMax + 32) return kCoverFetchFailed;
  // Removes what an earlier run left, so that a file found here afterwards comes from this
  // download.
  unlink(path);
  std::string code_path = std::string(path) + ".code";
  // Passed as separate arguments. Because -L follows redirects, --proto-redir is needed as well as
  // --proto to keep the later hops on https.
  const char *argv[] = {tool.c_str(), "-s",     "-S", "-L",          "--max-time", "20", "--proto", "=https",
                        "--proto-redir", "=https", "-o", path, "-w", "%{http_code}", url, nullptr};
  // Starts as a failure, so an exit code that is never filled in does not count as success.
  int exit_code = 1;
  // A stop of the launcher ends the fetch with it: nothing writes the
  // cover after the program has gone.
  bool ran = plat_run_with_output(argv, code_path.c_str(), g_tool_wait_ms, kKillWaitMs, &exit_code,
                                  launcher_job_stop_asked) != 0;
  // Not a zero-terminated string: got says how many bytes are valid, and the test below checks it
  // before it looks at a digit.
  char code[8];
  size_t got = 0;
  if (FILE *f = OpenRegularFile(code_path.c_str())) {
    got = fread(code, 1, sizeof code, f);
    fclose(f);
  }
  unlink(code_path.c_str());
  bool success = ran && exit_code == 0;
  // The status is exactly three digits: "2000" is no status, whatever
  // follows a status ("200\n") is allowed.
  if (got < 3 || (got >= 4 && IsDigit(code[3])) || !IsDigit(code[0]) || !IsDigit(code[1]) || !IsDigit(code[2])) {
    unlink(path);
    return kCoverFetchFailed;
  }
  int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  // Only 200 counts; other codes in the 200 range do not promise a whole picture.
  if (success && status == 200) return kCoverFetchOk;
  unlink(path);
  // 404 is kept apart from other failures so that the candidate loop can tell "no such cover" from
  // "could not ask". The body is removed either way, since it may be an error page.
  return success && status == 404 ? kCoverFetchNotFound : kCoverFetchFailed;
}

// --- The picture check --------------------------------------------------------

namespace {

constexpr size_t kCoverMinBytes = 1024;
constexpr size_t kCoverMaxBytes = 8388608;

// PNG and JPEG both store their numbers with the high byte first.
unsigned Be16(const uint8_t *p) { return (unsigned(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
// The range also keeps a PNG's 32-bit sides small enough to convert to int.
bool SideOk(uint32_t v) { return v >= 64 && v <= 4096; }

// Reads the header only: the signature, then an IHDR chunk of length 13 with the width at byte 16
// and the height at byte 20. The minimum of 24 bytes covers all of these reads. Pixel data and
// checksums are not looked at.
bool CheckPng(const uint8_t *d, size_t n, int *w, int *h) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n < 24 || memcmp(d, kSig, 8) != 0) return false;
  if (Be32(d + 8) != 13 || memcmp(d + 12, "IHDR", 4) != 0) return false;
  uint32_t width = Be32(d + 16), height = Be32(d + 20);
  if (!SideOk(width) || !SideOk(height)) return false;
  *w = int(width);
  *h = int(height);
  return true;
}

// Walks from segment to segment until the first frame header, which holds the sides. Nothing after
// that header is examined.
bool CheckJpeg(const uint8_t *d, size_t n, int *w, int *h) {
  if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t i = 2;
  // Bounds the walk; fill bytes and markers without a body use up steps as well.
  for (int markers = 0; markers < 4096; markers++) {
    if (i + 1 >= n || d[i] != 0xFF) return false;
    uint8_t m = d[i + 1];
    // A marker may be preceded by extra 0xFF bytes. Moving on by one lets the second 0xFF serve as
    // the start of the next try.
    if (m == 0xFF) {
      i += 1;
      continue;
    }
    // These markers stand alone with no length field, so reading one would take the following
    // bytes for a size.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      i += 2;
      continue;
    }
    // A second start, the end of the image or the start of scan data before any frame header means
    // that no sides can be found.
    if (m >= 0xD8 && m <= 0xDA) return false;
    if (i + 3 >= n) return false;
    size_t len = Be16(d + i + 2);
    // The length counts its own two bytes but not the two of the marker, so the segment ends at i
    // + 2 + len.
    if (len < 2 || i + 2 + len > n) return false;
    if (m >= 0xC0 && m <= 0xC2) {
      // With len at least 8 and the segment inside the data, byte i + 9 can be read. The component
      // count must then agree with the length: three components need 8 + 3 * 3 = 17.
      if (len < 8) return false;
      unsigned comps = d[i + 9];
      if (comps < 1 || comps > 4 || len != 8 + 3 * comps) return false;
      unsigned height = Be16(d + i + 5), width = Be16(d + i + 7);
      if (!SideOk(width) || !SideOk(height)) return false;
      *w = int(width);
      *h = int(height);
      return true;
    }
    // The other frame types are refused. 0xC4, 0xC8 and 0xCC lie in the same range but are not
    // frame headers, so they are skipped like any other segment.
    if (m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF)) return false;
    i += 2 + len;
  }
  return false;
}

}  // namespace

// The kind is decided from the bytes alone, never from a file name. Both sides are reported as 0
// on refusal, and either pointer may be null.
bool launcher_cover_check_bytes(const uint8_t *data, size_t size, int *width, int *height) {
  int w = 0, h = 0;
  bool ok = data && size >= kCoverMinBytes && size <= kCoverMaxBytes &&
            (CheckPng(data, size, &w, &h) || CheckJpeg(data, size, &w, &h));
  if (!ok) w = h = 0;
  if (width) *width = w;
  if (height) *height = h;
  return ok;
}

bool launcher_cover_check_file(const char *path, int *width, int *height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!path || !*path) return false;
  FILE *f = OpenRegularFile(path);
  if (!f) return false;
  struct stat st;
  bool ok = false;
  // The size is tested before the buffer is made, so an oversized file is never loaded.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) >= kCoverMinBytes &&
      size_t(st.st_size) <= kCoverMaxBytes) {
    std::vector<uint8_t> bytes(size_t(st.st_size));
    // A short read, as when the file shrinks meanwhile, is refused.
    if (fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
      ok = launcher_cover_check_bytes(bytes.data(), bytes.size(), width, height);
    }
  }
  fclose(f);
  return ok;
}

// --- The candidate loop -------------------------------------------------------

int launcher_cover_fetch_sync(const char *tmpl, const char *const *serials, int count, const char *destination,
                              LauncherCoverFetchFn fetch, void *user, char *saved_serial) {
  // Tries the serials in order and stops at the first real picture. The destination is checked
  // before the template and the serials, so a bad one is reported first.
  if (saved_serial) saved_serial[0] = 0;
  if (!destination || !*destination || strlen(destination) > kDestinationMax) return kCoverSaveFailed;
  if (!launcher_cover_template_ok(tmpl)) return kCoverNoTemplate;
  if (!serials || count <= 0) return kCoverNoSerial;
  if (!fetch) fetch = launcher_cover_fetch_curl;
  // The fetch's work file has a name of this fetch's own, taken
  // exclusively beside the cover: two launchers fetching one cover never
  // write into, or remove, each other's.
  char reserved[kDestinationMax + 32];
  const int held = platform_fs_create_temp((std::string(destination) + ".part").c_str(), reserved, sizeof reserved);
  if (held < 0) return kCoverSaveFailed;
  // Only the name is wanted; the fetch opens the file by its path.
  g_platform_fs.close(held);
  std::string part = reserved;
  std::string part_code = part + ".code";
  // A fetch of our own leaves no code file, but one that is given may.
  auto drop_work = [&] {
    unlink(part.c_str());
    unlink(part_code.c_str());
  };
  std::vector<std::string> seen;
  bool tried = false, not_picture = false, network = false;
  for (int i = 0; i < count; i++) {
    char norm[11];
    char url[kUrlCap];
    if (launcher_job_stop_asked()) return kCoverNetworkFailed;  // no next candidate after a stop
    if (!serials[i] || !launcher_cover_serial(serials[i], norm)) continue;
    // Compares the normalised form, so "SLUS_012.34" and "SLUS-01234" cost one request.
    if (std::find(seen.begin(), seen.end(), norm) != seen.end()) continue;
    seen.push_back(norm);
    if (!launcher_cover_url(tmpl, norm, url, sizeof url)) continue;
    tried = true;
    drop_work();
    int r = fetch(user, url, part.c_str());
    if (r == kCoverFetchOk) {
      if (launcher_cover_check_file(part.c_str(), nullptr, nullptr)) {
        unlink(part_code.c_str());
        // The move replaces the destination in one step; when it fails
        // the old cover is still whole, so it is kept.
        if (!platform_fs_move(part.c_str(), destination, 1)) {
          drop_work();
          return kCoverSaveFailed;
        }
        if (saved_serial) memcpy(saved_serial, norm, 11);
        return kCoverSaved;
      }
      drop_work();
      // A 200 answer can still be a web page, so the loop remembers this and goes on to the next
      // serial.
      not_picture = true;
    } else if (r == kCoverFetchNoTool) {
      drop_work();
      // The next serial would lack the tool as well, so the loop ends, but what an earlier
      // candidate showed is the more telling answer.
      return not_picture ? kCoverNotPicture : network ? kCoverNetworkFailed : kCoverNoTool;
    } else {
      drop_work();
      if (r != kCoverFetchNotFound) network = true;
    }
  }
  drop_work();
  if (!tried) return kCoverNoSerial;
  // The most telling outcome wins over the order of tries. A 404 followed by a timeout gives
  // kCoverNetworkFailed; only when every request ended in 404 is the cover said to be missing at
  // the source.
  return not_picture ? kCoverNotPicture : network ? kCoverNetworkFailed : kCoverNoneAtSource;
}

// --- The background job -------------------------------------------------------

namespace {

// Holds copies of the texts, so the caller's strings may go away once the start returns. The user
// pointer is copied as a pointer only, so what it points to has to last until the job ends.
struct CoverJob {
  char tmpl[kTemplateCap];
  char serials[4][16];
  int serial_count;
  char destination[kDestinationMax + 1];
  LauncherCoverFetchFn fetch;
  void *user;
  char saved_serial[16];
  int result;
  int state;  // 0 idle, 1 running, 2 finished
  // Separate from state: it is cleared when taken, while state stays at 2 so that polling keeps
  // giving the result.
  bool finished;
};

CoverJob g_cover_job;
// Guards every field of g_cover_job; the worker takes it only to publish.
std::mutex g_cover_lock;

// Copies the job under the lock, fetches without it, and takes it again to publish. Holding it
// through the download would make every poll wait for the network.
void cover_thread_main() {
  CoverJob copy;
  {
    std::lock_guard<std::mutex> hold(g_cover_lock);
    copy = g_cover_job;
  }
  const char *list[4];
  for (int i = 0; i < copy.serial_count; i++) list[i] = copy.serials[i];
  char saved[16];
  int result = launcher_cover_fetch_sync(copy.tmpl, list, copy.serial_count, copy.destination, copy.fetch, copy.user,
                                         saved);
  std::lock_guard<std::mutex> hold(g_cover_lock);
  g_cover_job.result = result;
  memcpy(g_cover_job.saved_serial, saved, sizeof saved);
  g_cover_job.state = 2;
  g_cover_job.finished = true;
}

}  // namespace

// Returns 1 once the worker is started, and 0 for an unusable destination, a job still running or
// a thread that cannot be made. A missing template or serial does not stop the start; it comes
// back as the job's result.
int launcher_cover_job_start(const char *tmpl, const char *const *serials, int count, const char *destination,
                             LauncherCoverFetchFn fetch, void *user) {
  if (!destination || !*destination || strlen(destination) > kDestinationMax) return 0;
  {
    std::lock_guard<std::mutex> hold(g_cover_lock);
    if (g_cover_job.state == 1) return 0;
    CoverJob &job = g_cover_job;
    job.serial_count = 0;
    // The limit of four applies to valid, distinct serials, so bad entries and repeats do not use
    // up places.
    for (int i = 0; serials && i < count && job.serial_count < 4; i++) {
      char norm[11];
      if (!serials[i] || !launcher_cover_serial(serials[i], norm)) continue;
      bool dup = false;
      for (int k = 0; k < job.serial_count; k++) dup = dup || strcmp(job.serials[k], norm) == 0;
      if (!dup) memcpy(job.serials[job.serial_count++], norm, 11);
    }
    size_t tlen = tmpl ? strlen(tmpl) : 0;
    if (tmpl && tlen < kTemplateCap) {
      memcpy(job.tmpl, tmpl, tlen + 1);
    } else {
      // An overlong template is emptied, not cut, so the fetch answers kCoverNoTemplate and does
      // not ask at a shortened address.
      job.tmpl[0] = 0;
    }
    snprintf(job.destination, sizeof job.destination, "%s", destination);
    job.fetch = fetch ? fetch : launcher_cover_fetch_curl;
    job.user = user;
    job.saved_serial[0] = 0;
    job.finished = false;
    job.result = kCoverNetworkFailed;
    // Set under the lock before the thread exists, so a second start arriving in between is
    // already refused.
    job.state = 1;
  }
  try {
    std::thread(cover_thread_main).detach();
  } catch (const std::system_error &) {
    std::lock_guard<std::mutex> hold(g_cover_lock);
    // Without this the job would count as running for good and every later start would be refused.
    g_cover_job.state = 0;
    return 0;
  }
  return 1;
}

// Gives the bare state while idle or running, then the result, which stays until the next start.
// saved_serial needs 16 bytes and is left untouched until the job has finished.
int launcher_cover_job_poll(char *saved_serial) {
  std::lock_guard<std::mutex> hold(g_cover_lock);
  if (g_cover_job.state != 2) return g_cover_job.state;
  if (saved_serial) memcpy(saved_serial, g_cover_job.saved_serial, 16);
  return g_cover_job.result;
}

// Reads and clears the flag under one lock, so each finished job is reported once at most; a new
// start also clears it.
bool launcher_cover_job_take_finished(void) {
  std::lock_guard<std::mutex> hold(g_cover_lock);
  bool was = g_cover_job.finished;
  g_cover_job.finished = false;
  return was;
}

const char *launcher_cover_state_text(int code) {
  switch (code) {
    case kCoverRunning: return "Fetching the cover...";
    case kCoverSaved: return "Cover saved.";
    case kCoverNoneAtSource: return "No cover for this disc at the source.";
    case kCoverNetworkFailed: return "The cover could not be fetched (no network?).";
    case kCoverNotPicture: return "The file that came back is not a picture.";
    case kCoverNoSerial: return "This disc has no serial to look up.";
    case kCoverNoTool: return "This system has no curl to fetch the cover with.";
    case kCoverSaveFailed: return "The cover could not be saved in the game folder.";
    case kCoverNoTemplate: return "This game does not name a place to fetch covers from.";
    default: return "";
  }
}

// --- The artwork folder -------------------------------------------------------

namespace launcher_artwork {

namespace {

// Only A to Z change; the bytes of other characters are left as they are.
std::string LowerAscii(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The key becomes one folder name below the artwork folder. Without slashes and without a leading
// dot, it can name neither a deeper path nor "..".
bool KeyOk(const char *key) {
  if (!key) return false;
  size_t n = strlen(key);
  if (n < 1 || n > 64 || key[0] == '.') return false;
  for (size_t i = 0; i < n; i++) {
    char c = key[i];
    if (!IsAlpha(c) && !IsDigit(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

constexpr uintmax_t kArtworkMaxBytes = 33554432;

}  // namespace

// The words are tried in this order, so "front_back.png" ranks 0 and "Back of disc.jpg" ranks 1. A
// name that cannot be converted ranks last, so the sort is not broken off.
int rank(const std::filesystem::path &path) {
  try {
    std::string name = LowerAscii(path.filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
  } catch (...) {
  }
  return 3;
}

// Lists one folder without going into subfolders. A refused key or a folder that cannot be opened
// gives an empty list, not an error.
std::vector<std::filesystem::path> scan(const std::filesystem::path &folder, const char *key) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  if (!KeyOk(key)) return out;
  try {
    std::error_code ec;
    // A ".." in the folder is the file system's to resolve.
    std::string full;
    if (!plat_full_path((folder / key).native(), &full)) return {};
    const fs::path dir(full);
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator();) {
      const fs::directory_entry &entry = *it;
      std::error_code ec_entry;
      // Links are tested first because is_regular_file follows them and would accept a link to a
      // picture elsewhere.
      bool keep = !entry.is_symlink(ec_entry) && !ec_entry;
      keep = keep && entry.is_regular_file(ec_entry) && !ec_entry;
      if (keep) {
        std::string ext = LowerAscii(entry.path().extension().string());
        keep = ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
      }
      if (keep) {
        uintmax_t size = entry.file_size(ec_entry);
        keep = !ec_entry && size <= kArtworkMaxBytes;
      }
      if (keep) out.push_back(entry.path());
      // Uses the form that reports through ec, since ++ would throw and lose the list. After a
      // failed step, the pictures found so far are still sorted and returned.
      it.increment(ec);
      if (ec) break;
    }
    std::sort(out.begin(), out.end(), [](const fs::path &a, const fs::path &b) {
      int ra = rank(a), rb = rank(b);
      if (ra != rb) return ra < rb;
      std::string sa = a.string(), sb = b.string();
      // std::string compares as char; the order asked for is unsigned bytes.
      return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
    });
  } catch (...) {
    return {};
  }
  return out;
}

}  // namespace launcher_artwork
