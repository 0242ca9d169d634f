// Whole frames: a ROM runs headless through RtlRunFrame with the beam frame
// driver in the run-frame slot (master-clock audio, exact beam mode, as this
// game runs), and the figure is emulated frames per wall-clock second.
//
// Time split, measured around the calls that own it:
//   CPU/bridge  the run-frame slot (guest CPU through the bridge, the beam,
//               HDMA and register recording, audio catch-up at port accesses)
//   audio       the rest of RtlRunFrame: mostly the frame-boundary audio run
//               (audio unit and S-DSP up to the frame end), plus the frame's
//               bookkeeping
//   PPU         binding a 256x224 surface, the field replay and the fast
//               composer after the frame (only for a complete recorded field)
//
//   frames [rom.sfc] [frames]   (default: the demo ROM, 600 frames)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "ppu/ppu.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

uint64_t g_run_ns;

double Ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

void GameInit() { RtlApuUseMasterClock(true, 0); }

void TimedRunFrame() {
  Clock::time_point t0 = Clock::now();
  snes_beam_frame_driver_run_frame();
  g_run_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

}  // namespace

int main(int argc, char **argv) {
  std::string path = argc > 1 ? argv[1] : std::string(SKV_ROM_DIR) + "/demo.sfc";
  int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  if (frames < 1) frames = 1;
  std::vector<uint8_t> rom = ReadFile(path);
  if (rom.empty()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  static RtlGameInfo table{};
  table.title = "frames";
  table.init = GameInit;
  table.run_frame = TimedRunFrame;
  table.reset_hook_a = snes_beam_frame_driver_reset;
  RtlRegisterGame(&table);
  if (!SnesInit(rom.data(), rom.size())) {
    std::fprintf(stderr, "%s: the machine refused the image\n", path.c_str());
    return 1;
  }

  std::vector<uint32_t> surface(256 * 224);
  uint64_t ppu_ns = 0, frame_ns = 0;
  int drawn = 0;
  Clock::time_point start = Clock::now();
  for (int f = 0; f < frames; f++) {
    Clock::time_point f0 = Clock::now();
    RtlRunFrame(0);
    frame_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - f0).count());
    if (ppu_rasterReplayReady()) {
      Clock::time_point t0 = Clock::now();
      PpuBeginDrawing(g_ppu, surface.data(), 256 * 4, kPpuRenderFast);
      snes_beam_frame_driver_draw_ppu_frame();
      ppu_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
      drawn++;
    }
  }
  uint64_t total_ns =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  uint64_t audio_ns = frame_ns - g_run_ns;

  double secs = static_cast<double>(total_ns) / 1e9;
  std::printf("%s: %d frames in %.3f s = %.1f emulated frames/s (%.2fx real time at 60.1 Hz)\n", path.c_str(), frames,
              secs, frames / secs, frames / secs / 60.0988);
  std::printf("  CPU/bridge %8.1f ms  %5.1f%%\n", Ms(g_run_ns), 100.0 * g_run_ns / total_ns);
  std::printf("  audio      %8.1f ms  %5.1f%%\n", Ms(audio_ns), 100.0 * audio_ns / total_ns);
  if (drawn)
    std::printf("  PPU        %8.1f ms  %5.1f%%  (%d fields replayed)\n", Ms(ppu_ns), 100.0 * ppu_ns / total_ns, drawn);
  else
    std::printf("  PPU        n/a (no complete recorded field to replay)\n");
  uint64_t rest = total_ns - g_run_ns - audio_ns - ppu_ns;
  std::printf("  other      %8.1f ms  %5.1f%%\n", Ms(rest), 100.0 * rest / total_ns);
  std::printf("  guest clock %llu master clocks, frame counter %u\n",
              static_cast<unsigned long long>(g_cpu.master_clock), snes_frame_counter);
  return 0;
}
