// DSP-1 per-frame cost: the dsp1_mul ROM (product commands, then the CPU
// waits for interrupts) runs headless through RtlRunFrame on the beam frame
// driver with a synthetic firmware that spins on RQM between commands (so
// the chip executes its full 7,600,000 instructions per second, about
// 126,000 per frame), against a plain frame: map_lorom, whose CPU waits for
// interrupts from the start on a board without a chip.  (The DSP-1 ROM
// without firmware is no plain frame: its CPU polls for an RQM that never
// comes.)  The difference per frame is the cost of the chip.
//
//   dsp1 [frames]      (default 600; each run in a process of its own)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench_child.h"
#include "bench_file.h"
#include "../tests/support/upd77c25_asm.h"
#include "coproc/dsp1.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

void GameInit() { RtlApuUseMasterClock(true, 0); }

// Runs a ROM for `frames` frames: the plain one when `firmware` is empty,
// otherwise the DSP-1 ROM with that firmware.
int RunOne(const std::string &firmware, int frames, double *ms_per_frame) {
  const char *name = firmware.empty() ? "map_lorom.sfc" : "dsp1_mul.sfc";
  std::vector<uint8_t> rom = bench_read_file(std::string(SKV_ROM_DIR) + "/" + name);
  if (rom.empty()) {
    std::fprintf(stderr, "cannot read %s\n", name);
    return 1;
  }
  setenv("DIDEDIRORO_DSP1_ROM", firmware.c_str(), 1);
  static RtlGameInfo table{};
  table.title = "dsp1";
  table.init = GameInit;
  table.run_frame = snes_beam_frame_driver_run_frame;
  table.reset_hook_a = snes_beam_frame_driver_reset;
  RtlRegisterGame(&table);
  if (!SnesInit(rom.data(), rom.size()) || !g_snes->cart || (!firmware.empty() && !g_snes->cart->dsp1)) {
    std::fprintf(stderr, "the machine refused the image\n");
    return 1;
  }
  Clock::time_point start = Clock::now();
  for (int f = 0; f < frames; f++) RtlRunFrame(0);
  double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  Dsp1 *chip = g_snes->cart->dsp1;  // null on the plain board: the queries give 0
  *ms_per_frame = ns / 1e6 / frames;
  std::printf("%-14s %d frames: %.4f ms/frame, %llu DSP instructions (%.0f per frame), %llu host accesses\n",
              firmware.empty() ? "plain frame" : "DSP-1 frame", frames, *ms_per_frame,
              static_cast<unsigned long long>(dsp1_instructions_executed(chip)),
              double(dsp1_instructions_executed(chip)) / frames,
              static_cast<unsigned long long>(dsp1_host_reads(chip) + dsp1_host_writes(chip)));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  if (frames < 1) frames = 1;
  char dir[] = "/tmp/dsp1-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string firmware = std::string(dir) + "/fw.rom";
  upd::Program fw = upd::product_firmware();
  if (fw.words.empty() || !upd::write_image(firmware, fw)) return 1;

  int status = 0;
  double ms[2] = {0, 0};
  const std::string runs[2] = {"", firmware};
  for (int i = 0; i < 2; i++) {
    if (!bench_in_child([&](double *v) { return RunOne(runs[i], frames, v); }, &ms[i])) status = 1;
  }
  std::printf("DSP-1 cost: %.4f ms per frame (%.2fx a plain frame)\n", ms[1] - ms[0], ms[0] > 0 ? ms[1] / ms[0] : 0.0);
  unlink(firmware.c_str());
  rmdir(dir);
  return status;
}
