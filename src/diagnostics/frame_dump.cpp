// Frame dumper (see frame_dump.h).
#include "diagnostics/frame_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/dump_local.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/run_output.h"
#include "ppu/ppu.h"
#include "util/digest.h"
#include "machine/rtl.h"

namespace {

char g_framedump_dir[512];
uint32_t g_framedump_start = 0, g_framedump_end = 0xFFFFFFFFu;
bool g_framedump_pixels;

constexpr uint32_t kWramBytes = 131072;

bool in_range(uint32_t frame) { return frame >= g_framedump_start && frame <= g_framedump_end; }

// A bound past the last frame number is refused: cut to 32 bits it would
// name another frame (END=4294967296 would dump frame 0 alone).
bool read_bound(const char *name, uint32_t fallback, uint32_t *out, std::string *reason) {
  const char *v = getenv(name);
  *out = fallback;
  if (!v || !*v) return true;
  errno = 0;
  const unsigned long long value = strtoull(v, nullptr, 0);
  if (errno == ERANGE || value > 0xFFFFFFFFull) {
    if (reason) *reason = std::string(name) + "=" + v + " is past the last frame, 4294967295";
    return false;
  }
  *out = uint32_t(value);
  return true;
}

bool env_is_one(const char *name) {
  const char *v = getenv(name);
  return v && strcmp(v, "1") == 0;
}

// Why the dump failed, as the run's exit reason; empty while every file
// was written.
char g_framedump_failure[1024];

// The first file that cannot be written ends the dump: frames missing or
// cut would pass for a dump of the run.  Nothing more is written after it.
void dump_failed(const char *path) {
  const int err = errno;
  if (g_framedump_failure[0]) return;
  const char *why = err ? platform_fs_output_reason(err) : "not written";
  snprintf(g_framedump_failure, sizeof g_framedump_failure, "framedump cannot write '%s': %s", path, why);
  fprintf(stderr, "framedump: cannot write '%s': %s\n", path, why);
  RunOutputFailed(g_framedump_failure);
}

// Each file takes its name only once it is whole.
void write_file(const char *path, const void *data, size_t size) {
  errno = 0;
  if (!ovrane_atomic_file_store_unsynced(path, data, size)) dump_failed(path);
}

bool dumping(uint32_t frame) { return !g_framedump_failure[0] && in_range(frame); }

// An empty name means here, never the root directory.
const char *folder_of(const char *directory) { return directory && *directory ? directory : "."; }

}  // namespace

bool FrameDump_FolderUsable(const char *directory, std::string *reason) {
  const char *dir = folder_of(directory);
  // A name the folder buffer cannot hold whole is refused before anything
  // is made: cut to fit, it would name a folder beside the one asked for.
  const size_t length = strlen(dir);
  if (length >= sizeof g_framedump_dir) {
    char why[96];
    snprintf(why, sizeof why, "the name is %zu bytes long; at most %zu fit", length, sizeof g_framedump_dir - 1);
    fprintf(stderr, "framedump: cannot write to '%s': %s\n", dir, why);
    if (reason) *reason = why;
    return false;
  }
  // A folder that cannot take the files would have the run write nothing
  // and pass for a dump.
  int error = 0;
  struct stat st;
  if (mkdir(dir, 0777) != 0 && errno != EEXIST) error = errno;
  else if (stat(dir, &st) != 0) error = errno;
  else if (!S_ISDIR(st.st_mode)) error = ENOTDIR;
  else if (access(dir, W_OK | X_OK) != 0) error = errno;
  if (error) fprintf(stderr, "framedump: cannot write to '%s': %s\n", dir, strerror(error));
  if (reason) *reason = error ? strerror(error) : "";
  return error == 0;
}

bool FrameDump_RangeUsable(std::string *reason) {
  std::string why;
  uint32_t start, end;
  const bool usable = read_bound("DIDEDIRORO_FRAMEDUMP_START", 0, &start, &why) &&
                      read_bound("DIDEDIRORO_FRAMEDUMP_END", 0xFFFFFFFFu, &end, &why);
  if (!usable) fprintf(stderr, "framedump: %s\n", why.c_str());
  if (reason) *reason = why;
  return usable;
}

bool FrameDump_Init(const char *directory) {
  g_framedump_pixels = env_is_one("DIDEDIRORO_FRAMEDUMP_PIXELS");
  g_framedump_failure[0] = 0;
  g_framedump_dir[0] = 0;
  if (!FrameDump_RangeUsable()) return false;
  read_bound("DIDEDIRORO_FRAMEDUMP_START", 0, &g_framedump_start, nullptr);
  read_bound("DIDEDIRORO_FRAMEDUMP_END", 0xFFFFFFFFu, &g_framedump_end, nullptr);
  if (!FrameDump_FolderUsable(directory)) return false;
  snprintf(g_framedump_dir, sizeof g_framedump_dir, "%s", folder_of(directory));  // fits: checked above
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_framedump_dir, g_framedump_start,
          g_framedump_end);
  return true;
}

const char *FrameDump_Failure() { return g_framedump_failure[0] ? g_framedump_failure : nullptr; }

void FrameDump_ResetForTests() {
  g_framedump_pixels = false;
  g_framedump_dir[0] = 0;
  g_framedump_start = 0;
  g_framedump_end = 0xFFFFFFFFu;
  g_framedump_failure[0] = 0;
  if (g_framedump_callback == framedump_callback) g_framedump_callback = nullptr;
}

void framedump_callback(uint32_t frame, const uint8_t *wram) {
  if (!wram || !dumping(frame)) return;
  uint32_t crc = crc32_compute(wram, kWramBytes);
  char path[768], text[128];
  snprintf(path, sizeof path, "%s/frame_%06u.json", g_framedump_dir, frame);
  int n = snprintf(text, sizeof text, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
                   frame, kWramBytes, crc);
  write_file(path, text, size_t(n));
  if (g_framedump_failure[0]) return;
  snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", g_framedump_dir, frame);
  write_file(path, wram, kWramBytes);
}

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, unsigned pitch, unsigned width, unsigned height) {
  if (!g_framedump_pixels || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384 ||
      pitch < width * 4 || !dumping(frame))
    return;
  char path[768];
  snprintf(path, sizeof path, "%s/frame_%06u.bmp", g_framedump_dir, frame);
  errno = 0;
  if (!dump_write_bmp32(path, pixels, pitch, width, height)) dump_failed(path);
}

void FrameDump_Ppu(uint32_t frame, const Ppu *ppu) {
  if (!g_framedump_pixels || !ppu || !dumping(frame) || !env_is_one("DIDEDIRORO_FRAMEDUMP_VIDEO")) return;
  char path[768];
  snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", g_framedump_dir, frame);
  write_file(path, ppu->vram, sizeof ppu->vram);
  if (g_framedump_failure[0]) return;
  snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", g_framedump_dir, frame);
  write_file(path, ppu->cgram, sizeof ppu->cgram);
  if (g_framedump_failure[0]) return;
  snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", g_framedump_dir, frame);
  const PpuRegs &r = ppu->regs;
  // The packed register views: both tile-base bytes, the three window
  // select bytes and both window logic bytes, lowest register first.
  unsigned tile_adr = unsigned(r.bg12nba | r.bg34nba << 8);
  unsigned windowsel = unsigned(r.w12sel | r.w34sel << 8 | r.wobjsel << 16);
  char text[768];
  int n = snprintf(
      text, sizeof text,
      "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],\"hscroll\":[%u,%u,%u,%u],"
      "\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
      "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
      frame, r.bgmode, tile_adr, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3], r.hscroll[0], r.hscroll[1], r.hscroll[2],
      r.hscroll[3], r.vscroll[0], r.vscroll[1], r.vscroll[2], r.vscroll[3], r.tm, r.ts, r.tmw, r.tsw, r.cgadsub,
      r.cgwsel, r.fixed_color, windowsel, r.window[0], r.window[1], r.window[2], r.window[3]);
  write_file(path, text, size_t(n));
}
