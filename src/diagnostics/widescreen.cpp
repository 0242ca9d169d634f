// The present copy and its frame BMPs (see widescreen.h).
//   DIDEDIRORO_FRAME_BMP=<file>       every 60th present overwrites the file, or
//   DIDEDIRORO_FRAME_BMP_FRAME=<n>    once, at the first present from frame n on;
//   DIDEDIRORO_FRAME_BMP_DIR=<dir>    frame_%06d.bmp from START (0) to END every
//                                     STEP (60) frames.
#include "diagnostics/widescreen.h"
#include "platform/env_path.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/dump_local.h"
#include "machine/rtl.h"
#include "platform/fs.h"
#include "util/run_output.h"

namespace {

struct FrameBmp {
  bool dump_checked;
  const char *dump_path;
  int32_t dump_frame;
  uint32_t present_count;
  bool dumped_target;
  const char *dump_dir;
  int32_t dump_dir_next, dump_dir_end, dump_dir_step;
  bool failed;  // a picture could not be written: the pictures end there
};
FrameBmp s_bmp = {false, nullptr, -1, 0, false, nullptr, 0, 2147483647, 60, false};

// The pictures are outputs the run was asked for: the first that cannot be
// written is told, ends them and fails the run; it never leaves a cut file
// under its name.
void bmp_failed(const char *path, const char *why) {
  fprintf(stderr, "frame_bmp: cannot write '%s': %s\n", path, why);
  RunOutputFailedOn("frame_bmp", "write", path, why);
  s_bmp.failed = true;
}

void write_bmp(const char *path, const uint32_t *src, uint32_t pitch, int width, int height) {
  if (s_bmp.failed) return;
  errno = 0;
  if (dump_write_bmp32(path, src, pitch, uint32_t(width), uint32_t(height))) return;
  const int err = errno;
  bmp_failed(path, err ? platform_fs_output_reason(err) : "not written");
}

void read_settings() {
  s_bmp.dump_path = platform_env_path("DIDEDIRORO_FRAME_BMP");
  const char *frame = getenv("DIDEDIRORO_FRAME_BMP_FRAME");
  if (frame && *frame) s_bmp.dump_frame = atoi(frame);
  s_bmp.dump_dir = platform_env_path("DIDEDIRORO_FRAME_BMP_DIR");
  if (s_bmp.dump_dir && *s_bmp.dump_dir) {
    const char *v = getenv("DIDEDIRORO_FRAME_BMP_START");
    if (v) s_bmp.dump_dir_next = atoi(v);
    v = getenv("DIDEDIRORO_FRAME_BMP_END");
    if (v) s_bmp.dump_dir_end = atoi(v);
    v = getenv("DIDEDIRORO_FRAME_BMP_STEP");
    if (v) s_bmp.dump_dir_step = atoi(v);
    if (s_bmp.dump_dir_step < 1) s_bmp.dump_dir_step = 60;
  }
  s_bmp.dump_checked = true;
}

}  // namespace

void RtlWidescreenPresent(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height) {
  if (!dst || !src || width < 1 || height < 1) return;
  for (int y = 0; y < height; y++)
    memcpy(reinterpret_cast<uint8_t *>(dst) + size_t(dst_pitch) * size_t(y), src + size_t(width) * size_t(y),
           size_t(width) * 4);
  if (!s_bmp.dump_checked) read_settings();
  const uint32_t pitch = uint32_t(width) * 4;
  if (s_bmp.dump_path) {
    if (s_bmp.dump_frame < 0) {
      if (++s_bmp.present_count % 60 == 0) write_bmp(s_bmp.dump_path, src, pitch, width, height);
    } else if (!s_bmp.dumped_target && int32_t(snes_frame_counter) >= s_bmp.dump_frame) {
      write_bmp(s_bmp.dump_path, src, pitch, width, height);
      s_bmp.dumped_target = true;  // also after a failed write: one attempt
    }
  }
  if (s_bmp.dump_dir && *s_bmp.dump_dir && s_bmp.dump_dir_next >= 0 &&
      int64_t(s_bmp.dump_dir_next) <= int64_t(int32_t(snes_frame_counter))) {
    // A frame counter that jumped over several scheduled numbers gives each
    // of them the current picture.
    while (s_bmp.dump_dir_next <= s_bmp.dump_dir_end &&
           int64_t(s_bmp.dump_dir_next) <= int64_t(int32_t(snes_frame_counter))) {
      // A name that does not fit is refused rather than cut short into a
      // file the user never named; the series still moves on.
      char path[512];
      int n = snprintf(path, sizeof path, "%s/frame_%06d.bmp", s_bmp.dump_dir, s_bmp.dump_dir_next);
      if (n >= 0 && size_t(n) < sizeof path)
        write_bmp(path, src, pitch, width, height);
      else if (!s_bmp.failed)
        bmp_failed(s_bmp.dump_dir, strerror(ENAMETOOLONG));
      if (s_bmp.dump_dir_next > INT32_MAX - s_bmp.dump_dir_step) {
        s_bmp.dump_dir_next = -1;  // the series ran past the last number
        break;
      }
      s_bmp.dump_dir_next += s_bmp.dump_dir_step;
    }
  }
}

void RtlWidescreenPresentResetForTests() { s_bmp = {false, nullptr, -1, 0, false, nullptr, 0, 2147483647, 60, false}; }
