// SA-1 and MSU-1 costs.
//
// Frames: sa1_spin (the SA-1 multiplies and accumulates without rest while
// the main CPU polls I-RAM) through RtlRunFrame with the beam frame driver,
// as frames.cpp runs a ROM, in three forms, each in a process of its own:
//   running   the SA-1 released at start
//   held      the same image with the start byte at $01:8000 set to $20,
//             so the SA-1 stays in reset (its clock and timer still run)
//   lorom     the same image with a plain LoROM header: no SA-1 at all,
//             the main CPU's polls read open bus
// and the figure is microseconds per emulated frame.
//
// Mixing: msu1_mix over a repeating 44,100 Hz track into 48 kHz blocks of
// 512 frames, as the audio renderer calls it; the figure is the time per
// second of output.
//
//   sa1 [frames]
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench_file.h"
#include "coproc/msu1.h"
#include "coproc/sa1.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void GameInit() { RtlApuUseMasterClock(true, 0); }

int RunFrames(const char *form, int frames) {
  std::vector<uint8_t> rom = bench_read_file(std::string(SKV_ROM_DIR) + "/sa1_spin.sfc");
  if (rom.size() < 0x10000) {
    std::fprintf(stderr, "cannot read sa1_spin.sfc\n");
    return 1;
  }
  std::string f = form;
  if (f == "held") rom[0x8000] = 0x20;
  if (f == "lorom") {
    rom[0x7FD5] = 0x20;
    rom[0x7FD6] = 0x00;
  }
  static RtlGameInfo table{};
  table.title = "sa1bench";
  table.init = GameInit;
  table.run_frame = snes_beam_frame_driver_run_frame;
  table.reset_hook_a = snes_beam_frame_driver_reset;
  RtlRegisterGame(&table);
  if (!SnesInit(rom.data(), rom.size())) return 1;
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < frames; i++) RtlRunFrame(0);
  double secs = SecondsSince(t0);
  Sa1 *sa1 = g_snes->cart ? g_snes->cart->sa1 : nullptr;
  std::printf("%-8s %5d frames  %8.1f us/frame  SA-1 instructions %llu  main-CPU passes %u\n", form, frames,
              secs * 1e6 / frames, static_cast<unsigned long long>(sa1_instructions_executed(sa1)),
              unsigned(g_ram[0x0F18] | g_ram[0x0F19] << 8));
  std::fflush(stdout);
  return 0;
}

int RunMix(int seconds) {
  char dir[] = "/tmp/msu1benchXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string base = std::string(dir) + "/pack";
  std::string track = base + "-1.pcm";
  FILE *f = fopen(track.c_str(), "wb");
  if (!f) return 1;
  fwrite("MSU1\0\0\0\0", 1, 8, f);
  for (int i = 0; i < 44100 * 3; i++) {
    int16_t v = int16_t(std::lround(10000 * std::sin(i * 0.0628)));
    int16_t lr[2] = {v, int16_t(-v)};
    fwrite(lr, 2, 2, f);
  }
  fclose(f);
  setenv("DIDEDIRORO_MSU1", base.c_str(), 1);
  msu1_init();
  RtlSetAudioOutputRate(48000);
  msu1_write(0x2004, 1);
  msu1_write(0x2005, 0);
  msu1_write(0x2007, 3);
  std::vector<int16_t> block(512 * 2);
  const int blocks = seconds * 48000 / 512;
  Clock::time_point t0 = Clock::now();
  for (int b = 0; b < blocks; b++) {
    RtlApuLock();
    msu1_mix(block.data(), 512);
    RtlApuUnlock();
  }
  double secs = SecondsSince(t0);
  std::printf("msu1_mix %d s of 48 kHz output in blocks of 512: %.1f us per output second (%s)\n", seconds,
              secs * 1e6 / seconds, (msu1_read(0x2000) & 0x10) ? "still playing" : "stopped");
  msu1_init();
  remove(track.c_str());
  rmdir(dir);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  if (frames < 1) frames = 1;
  int status = 0;
  // The machine is process-wide: each form gets a fresh process.
  for (const char *form : {"running", "held", "lorom"}) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) _exit(RunFrames(form, frames));
    int ws = 0;
    if (waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  if (RunMix(60) != 0) status = 1;
  return status;
}
