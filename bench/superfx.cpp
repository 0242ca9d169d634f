// SuperFX cost per frame: the superfx_bench ROM through RtlRunFrame with
// the beam frame driver (as this game runs), three ways:
//   drawing  the GSU redraws the whole 256 x 128 bitmap at 21 MHz, job after
//            job (about one per frame), the main CPU waiting for its IRQs
//   idle     the same cartridge with the GSU never started (its sync still
//            runs at every synchronisation point)
//   plain    frame_nmi, a cartridge without a coprocessor waiting for NMIs
// The figure is wall-clock microseconds per emulated frame (best of three
// runs of 300 frames each) and, for the drawing run, GSU jobs per frame.
//
//   superfx [frames]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_file.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

void GameInit() { RtlApuUseMasterClock(true, 0); }

struct Figure {
  double usPerFrame = 0;
  double progressPerFrame = 0;
};

// One run: boot, set the ROM's configuration byte, one frame to start,
// then the timed frames.
bool Run(const std::vector<uint8_t> &rom, int cfg, int frames, Figure *out) {
  static RtlGameInfo table{};
  table.title = "superfx-bench";
  table.init = GameInit;
  table.run_frame = snes_beam_frame_driver_run_frame;
  RtlRegisterGame(&table);
  snes_beam_frame_driver_reset();
  if (!SnesInit(rom.data(), rom.size())) return false;
  g_ram[0x0F80] = static_cast<uint8_t>(cfg);
  RtlRunFrame(0);
  uint16_t before = static_cast<uint16_t>(g_ram[0x0F08] | g_ram[0x0F09] << 8);
  Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) RtlRunFrame(0);
  double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  uint16_t after = static_cast<uint16_t>(g_ram[0x0F08] | g_ram[0x0F09] << 8);
  out->usPerFrame = us / frames;
  out->progressPerFrame = static_cast<uint16_t>(after - before) / static_cast<double>(frames);
  snes_beam_frame_driver_reset();
  snes_free(g_snes);
  g_snes = nullptr;
  RtlRegisterGame(nullptr);
  return true;
}

Figure Best(const std::vector<uint8_t> &rom, int cfg, int frames) {
  Figure best;
  for (int i = 0; i < 3; i++) {
    Figure f;
    if (!Run(rom, cfg, frames, &f)) {
      fprintf(stderr, "superfx: the ROM did not boot\n");
      exit(1);
    }
    if (i == 0 || f.usPerFrame < best.usPerFrame) best = f;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 300;
  if (frames < 1) frames = 300;
  std::vector<uint8_t> gsu = bench_read_file(std::string(SKV_ROM_DIR) + "/superfx_bench.sfc");
  std::vector<uint8_t> plain = bench_read_file(std::string(SKV_ROM_DIR) + "/frame_nmi.sfc");
  if (gsu.empty() || plain.empty()) {
    fprintf(stderr, "superfx: ROMs missing in %s\n", SKV_ROM_DIR);
    return 1;
  }
  Figure drawing = Best(gsu, 0, frames);
  Figure idle = Best(gsu, 1, frames);
  Figure base = Best(plain, 0, frames);
  printf("superfx: %d frames, best of 3\n", frames);
  printf("  drawing  %8.1f us/frame  (%.2f jobs/frame)\n", drawing.usPerFrame, drawing.progressPerFrame);
  printf("  idle     %8.1f us/frame\n", idle.usPerFrame);
  printf("  plain    %8.1f us/frame\n", base.usPerFrame);
  printf("  GSU drawing costs %.1f us/frame over idle; idle costs %.1f us/frame over plain\n",
         drawing.usPerFrame - idle.usPerFrame, idle.usPerFrame - base.usPerFrame);
  return 0;
}
