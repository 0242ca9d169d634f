// Whole frames: a ROM runs headless through RtlRunFrame with the beam frame
// driver in the run-frame slot (master-clock audio, exact beam mode, as this
// game runs), and the figure is emulated frames per wall-clock second and
// its ratio to real time (60.0988 Hz).
//
// Time split, measured around the calls that own it:
//   CPU/bridge  the run-frame slot (guest CPU through the bridge, the beam,
//               HDMA and register recording, audio catch-up at port accesses
//               and at the bridge's flushes)
//   audio       the rest of RtlRunFrame: mostly the frame-boundary audio run
//               (audio unit and S-DSP up to the frame end), plus the frame's
//               bookkeeping
//   PPU         binding a 256x224 surface, the field replay and the fast
//               composer after the frame (only for a complete recorded field)
//
//   frames [--check] [rom.sfc [frames]]
//   frames --against OLD [rounds]
//
// Without a ROM it runs the demo ROM and frame_calls (a CPU-bound ROM, fully
// interpreted), 600 frames each, each in a process of its own.  --check adds
// a fingerprint of every composed picture, every output sample and the end
// clocks (untimed figures then: the hashing costs time), so that a change
// meant only for speed can be shown to leave all three alone.
//
// --against OLD compares this binary with another build of it (OLD, say a
// copy taken before a change) on a shared, noisy machine: for each of the
// two ROMs it runs OLD and itself in turn, `rounds` times each (5 by
// default), each run a process of its own, and takes the CPU time (user
// plus system) the kernel counted for the child.  It prints the best and
// the median emulated frames per CPU second of each and the ratio of the
// bests.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_file.h"
#include "apu/apu.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "ppu/ppu.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t g_run_ns;

double Ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

void GameInit() { RtlApuUseMasterClock(true, 0); }

void TimedRunFrame() {
  Clock::time_point t0 = Clock::now();
  snes_beam_frame_driver_run_frame();
  g_run_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

// FNV-1a over 64-bit words: cheap enough per frame, order-sensitive.
struct Fingerprint {
  uint64_t h = 1469598103934665603ull;
  void Add(const void *data, size_t bytes) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  }
  void AddWords(const uint32_t *w, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ w[i]) * 1099511628211ull;
  }
};

// Drains the output ring into the fingerprint; returns the frames taken.
uint64_t DrainAudio(Fingerprint *fp) {
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return 0;
  Dsp *dsp = g_snes->apu->dsp;
  RtlApuLock();
  uint32_t n = dsp_available(dsp);
  for (uint32_t i = 0; i < n; i++) {
    int16_t lr[2];
    dsp_peek(dsp, i, &lr[0], &lr[1]);
    fp->Add(lr, sizeof lr);
  }
  dsp_advance(dsp, n);
  RtlApuUnlock();
  return n;
}

int RunOne(const std::string &path, int frames, bool check) {
  std::vector<uint8_t> rom = bench_read_file(path);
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
  Fingerprint picture, sound;
  uint64_t samples = 0;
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
      if (check) picture.AddWords(surface.data(), surface.size());
    }
    if (check) samples += DrainAudio(&sound);
  }
  uint64_t total_ns =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  uint64_t audio_ns = frame_ns - g_run_ns;

  double secs = static_cast<double>(total_ns) / 1e9;
  std::printf("%s: %d frames in %.3f s = %.1f emulated frames/s (%.2fx real time at 60.0988 Hz)%s\n", path.c_str(),
              frames, secs, frames / secs, frames / secs / 60.0988, check ? "  [--check: not a speed figure]" : "");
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
  if (check) {
    Fingerprint wram;
    wram.Add(g_ram, kWramSize);
    std::printf("  check: pictures %016llx  samples %016llx (%llu frames)  wram %016llx  audio cycles %llu\n",
                static_cast<unsigned long long>(picture.h), static_cast<unsigned long long>(sound.h),
                static_cast<unsigned long long>(samples), static_cast<unsigned long long>(wram.h),
                static_cast<unsigned long long>(g_snes && g_snes->apu ? g_snes->apu->cycles : 0));
  }
  std::fflush(stdout);
  return 0;
}

// Runs `bin rom frames` with its output discarded; the child's CPU seconds,
// or a negative figure when it failed.
double ChildCpuSeconds(const std::string &bin, const std::string &rom, int frames) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::string n = std::to_string(frames);
    execl(bin.c_str(), bin.c_str(), rom.c_str(), n.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int ws = 0;
  rusage ru{};
  if (wait4(pid, &ws, 0, &ru) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) return -1;
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int Against(const std::string &old_bin, int rounds, int frames) {
  const std::string self = "/proc/self/exe";
  char buf[4096];
  ssize_t n = readlink(self.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return 1;
  buf[n] = 0;
  const std::string new_bin = buf;
  std::printf("alternating runs, %d frames each, %d rounds, figures in emulated frames per CPU second\n", frames,
              rounds);
  std::printf("  old: %s\n  new: %s\n", old_bin.c_str(), new_bin.c_str());
  for (const char *name : {"demo.sfc", "frame_calls.sfc"}) {
    const std::string rom = std::string(SKV_ROM_DIR) + "/" + name;
    std::vector<double> rate[2];
    for (int r = 0; r < rounds; r++) {
      for (int which = 0; which < 2; which++) {
        double secs = ChildCpuSeconds(which ? new_bin : old_bin, rom, frames);
        if (secs <= 0) {
          std::fprintf(stderr, "%s: a run of %s failed\n", name, which ? "new" : "old");
          return 1;
        }
        rate[which].push_back(frames / secs);
      }
    }
    double best[2], median[2];
    for (int w = 0; w < 2; w++) {
      std::sort(rate[w].begin(), rate[w].end());
      best[w] = rate[w].back();
      median[w] = rate[w][rate[w].size() / 2];
    }
    std::printf("  %-16s old best %7.1f median %7.1f   new best %7.1f median %7.1f   new/old %.2fx (best), %.2fx (median)\n",
                name, best[0], median[0], best[1], median[1], best[1] / best[0], median[1] / median[0]);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::string(argv[1]) == "--against") {
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    return Against(argv[2], rounds < 1 ? 1 : rounds, 600);
  }
  bool check = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    if (std::string(argv[i]) == "--check") check = true;
    else args.push_back(argv[i]);
  }
  int frames = args.size() > 1 ? std::atoi(args[1].c_str()) : 600;
  if (frames < 1) frames = 1;
  if (!args.empty()) return RunOne(args[0], frames, check);

  // The machine is process-wide: each ROM gets a fresh process.
  const char *roms[] = {"demo.sfc", "frame_calls.sfc"};
  int status = 0;
  for (const char *name : roms) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) _exit(RunOne(std::string(SKV_ROM_DIR) + "/" + name, frames, check));
    int ws = 0;
    if (waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
  }
  return status;
}
