// S-DSP output capture (see dsp_capture.h).
#include "machine/dsp_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "platform/env_path.h"
#include "util/log_file.h"

namespace {

int s_dspout_enabled = -1;  // -1 unread, 0 off, 1 on
const char *s_dspout_path;
FILE *s_dspout_file;
bool s_dspout_primed;
uint64_t s_dspout_generation;
uint64_t s_dspout_first;  // next produced frame to write

constexpr uint32_t kPiece = 512;

// The capture is an output the run was asked for: one that cannot go on
// whole ends here, its file taken back, and the run fails (the samples
// written so far would pass for the whole of it).
void fail(const char *why) {
  log_file_abandon(s_dspout_file, why);
  s_dspout_file = nullptr;
  s_dspout_enabled = 0;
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
    // samples into a file outside; /dev/null takes them.  A file that
    // cannot be opened or written is told and fails the run.
    s_dspout_file = log_file_open("dsp_capture", s_dspout_path, 0);
    if (!s_dspout_file) {
      s_dspout_enabled = 0;
      return;
    }
  }
  uint64_t total = produced();
  if (!s_dspout_primed || s_dspout_generation != RtlStateGeneration() || total < s_dspout_first ||
      total - s_dspout_first > kAudioTraceWindow)
    return fail("invalid epoch or overwritten sample span");
  int16_t pcm[2 * kPiece];
  while (s_dspout_first < total) {
    uint64_t left = total - s_dspout_first;
    uint32_t want = left < kPiece ? uint32_t(left) : kPiece;
    uint64_t oldest = 0, newest = 0;
    uint32_t got =
        g_audio_trace_hooks.copy_pcm ? g_audio_trace_hooks.copy_pcm(s_dspout_first, want, pcm, &oldest, &newest) : 0;
    if (got != want || s_dspout_first < oldest) return fail("unavailable or overwritten sample span");
    // A failed write is told and taken back by the log itself.
    if (std::fwrite(pcm, sizeof(int16_t) * 2, got, s_dspout_file) != got) return fail("sample write failed");
    s_dspout_first += got;
  }
  if (std::fflush(s_dspout_file) != 0) fail("sample flush failed");
}

void ovrane_dspout_forget() {
  if (s_dspout_file) std::fclose(s_dspout_file);
  s_dspout_file = nullptr;
  s_dspout_enabled = -1;
  s_dspout_path = nullptr;
  s_dspout_primed = false;
}
