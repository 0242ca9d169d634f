// S-DSP output capture (see dsp_capture.h).
#include "machine/dsp_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "platform/env_path.h"
#include "platform/fs.h"

namespace {

int s_dspout_enabled = -1;  // -1 unread, 0 off, 1 on
const char *s_dspout_path;
FILE *s_dspout_file;
bool s_dspout_primed;
uint64_t s_dspout_generation;
uint64_t s_dspout_first;  // next produced frame to write

constexpr uint32_t kPiece = 512;

[[noreturn]] void fail(const char *message) {
  std::fputs(message, stderr);
  std::exit(1);
}

bool capturing() {
  if (s_dspout_enabled < 0) {
    s_dspout_path = platform_env_path("DIDEDIRORO_DSPOUT");
    s_dspout_enabled = s_dspout_path && *s_dspout_path ? 1 : 0;
  }
  return s_dspout_enabled == 1 && !RtlSpeculativeFrame() && g_snes && g_snes->apu;
}

uint64_t produced() {
  uint64_t stats[kAudioTraceStats] = {};
  if (g_audio_trace_hooks.get_stats) g_audio_trace_hooks.get_stats(stats);
  return stats[0];
}

}  // namespace

void ovrane_dspout_begin_frame() {
  if (!capturing()) return;
  if (!s_dspout_primed || s_dspout_generation != RtlStateGeneration()) {
    s_dspout_first = produced();
    s_dspout_primed = true;
    s_dspout_generation = RtlStateGeneration();
  }
}

void ovrane_dspout_capture() {
  if (!capturing()) return;
  if (!s_dspout_file) {
    // A pipe at the name must not hold the run, nor a link carry the
    // samples into a file outside; /dev/null takes them.
    s_dspout_file = platform_fs_fopen_output(s_dspout_path, kPlatformFsOutTruncate | kPlatformFsOutDevice);
    if (!s_dspout_file) {
      std::fprintf(stderr, "[dsp_capture] cannot open '%s': %s\n", s_dspout_path, platform_fs_output_reason(errno));
      std::exit(1);
    }
  }
  uint64_t total = produced();
  if (!s_dspout_primed || s_dspout_generation != RtlStateGeneration() || total < s_dspout_first ||
      total - s_dspout_first > kAudioTraceWindow)
    fail("[dsp_capture] invalid epoch or overwritten sample span\n");
  int16_t pcm[2 * kPiece];
  while (s_dspout_first < total) {
    uint64_t left = total - s_dspout_first;
    uint32_t want = left < kPiece ? uint32_t(left) : kPiece;
    uint64_t oldest = 0, newest = 0;
    uint32_t got =
        g_audio_trace_hooks.copy_pcm ? g_audio_trace_hooks.copy_pcm(s_dspout_first, want, pcm, &oldest, &newest) : 0;
    if (got != want || s_dspout_first < oldest) fail("[dsp_capture] unavailable or overwritten sample span\n");
    if (std::fwrite(pcm, sizeof(int16_t) * 2, got, s_dspout_file) != got) fail("[dsp_capture] sample write failed\n");
    s_dspout_first += got;
  }
  if (std::fflush(s_dspout_file) != 0) fail("[dsp_capture] sample flush failed\n");
}

void ovrane_dspout_forget() {
  if (s_dspout_file) std::fclose(s_dspout_file);
  s_dspout_file = nullptr;
  s_dspout_enabled = -1;
  s_dspout_path = nullptr;
  s_dspout_primed = false;
}
