// The audio trace's cost per emulated frame.  Every DSP sample and every
// port access calls a hook, so the hooks must stay a few stores each.  The
// demo ROM runs headless for 1,200 frames in this binary and in its sibling
// trace_hooks_empty, which runs with the audio trace's slots of the core's
// table empty; the figure is the ratio of the two frame times (best of five
// runs each, alternating, to ride out the noise of a shared machine).
//
//   trace_hooks [frames]      both binaries, then the ratio
//   trace_hooks --one N       one run of N frames: prints ns per frame
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "apu/apu.h"
#include "apu/audio_trace_hooks.h"
#include "apu/dsp.h"
#include "diagnostics/audio_trace.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "util/text_util.h"

namespace {

using Clock = std::chrono::steady_clock;

void GameInit() { RtlApuUseMasterClock(true, 0); }

int RunOne(int frames) {
#ifdef SKV_TRACE_HOOKS_EMPTY
  g_audio_trace_hooks = {};
#endif
  size_t size = 0;
  uint8_t *rom = ReadWholeFile((std::string(SKV_ROM_DIR) + "/demo.sfc").c_str(), &size);
  static RtlGameInfo table{};
  table.title = "trace_hooks";
  table.init = GameInit;
  table.run_frame = snes_beam_frame_driver_run_frame;
  table.reset_hook_a = snes_beam_frame_driver_reset;
  RtlRegisterGame(&table);
  if (!rom || !SnesInit(rom, size)) return 1;
  Dsp *dsp = g_snes->apu->dsp;
  Clock::time_point start = Clock::now();
  for (int f = 0; f < frames; f++) {
    RtlRunFrame(0);
    RtlApuLock();
    dsp_advance(dsp, dsp_available(dsp));  // as the device would: consume hooks included
    RtlApuUnlock();
  }
  double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  uint64_t stats[kAudioTraceStats];
  audio_trace_get_stats(stats);
  std::printf("trace_hooks: %.0f %llu %llu\n", ns / frames, static_cast<unsigned long long>(stats[kAtProduced]),
              static_cast<unsigned long long>(stats[kAtSpcPortReads]));
  return 0;
}

// Runs a binary with --one and reads its ns per frame.
double Measure(const std::string &exe, int frames, unsigned long long *samples, unsigned long long *reads) {
  std::string cmd = "'" + exe + "' --one " + std::to_string(frames);
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double ns = -1;
  char line[512];
  while (fgets(line, sizeof line, p))  // the machine prints lines of its own
    if (sscanf(line, "trace_hooks: %lf %llu %llu", &ns, samples, reads) == 3) break;
  pclose(p);
  return ns;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return RunOne(std::atoi(argv[2]));
  int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
  if (frames < 1) frames = 1;
  char self[1024];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  std::string traced = self, empty = traced + "_empty";
  double best_traced = 1e300, best_empty = 1e300;
  unsigned long long samples = 0, reads = 0, unused = 0;
  for (int round = 0; round < 5; round++) {
    double t = Measure(traced, frames, &samples, &reads), e = Measure(empty, frames, &unused, &unused);
    if (t < 0 || e < 0) {
      std::fprintf(stderr, "trace_hooks: a run failed (is %s built?)\n", empty.c_str());
      return 1;
    }
    if (t < best_traced) best_traced = t;
    if (e < best_empty) best_empty = e;
  }
  std::printf("demo ROM, %d frames, best of 5: traced %.0f ns/frame, empty hooks %.0f ns/frame, ratio %.3f\n", frames,
              best_traced, best_empty, best_traced / best_empty);
  std::printf("  per frame: %.1f samples traced, %.1f SPC700 port reads\n", double(samples) / frames,
              double(reads) / frames);
  return 0;
}
