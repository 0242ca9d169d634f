// The replay writer's cost: what the producer pays per frame for the four
// SNES-sized parts (WRAM 128 KiB, a CPU record, the PPU registers, VRAM
// 64 KiB) plus the frame's input line, and how fast the writer thread
// hashes and writes them, each as a share of a 60 Hz frame (16.6 ms).
//
// How measured: 2,000 frames into a 16 MiB fnv32 ring in a scratch folder;
// the producer's time is the sum over the frame calls alone (a frame the
// ring refuses waits for the thread and is retried, outside the sum); the
// thread's time is from the first frame to the end of drain.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/replay_hash.h"
#include "diagnostics/replay_writer.h"

using ovrane::diagnostics::ReplayWriter;
using Clock = std::chrono::steady_clock;

int main() {
  char dir[] = "/tmp/replay_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/bench.replay";
  std::vector<uint8_t> wram(131072), cpu(16), ppu(512), vram(65536);
  for (size_t i = 0; i < wram.size(); i++) wram[i] = uint8_t(i * 7);
  for (size_t i = 0; i < vram.size(); i++) vram[i] = uint8_t(i * 13);
  const int frames = 2000;
  const double frame_ms = 1000.0 / 60.0988;

  auto w = ReplayWriter::create(ReplayWriter::Format::fnv32);
  if (!w || !w->begin(path, "BENCH 1\n", {}, {})) return 1;
  double producer_ns = 0;
  const auto start = Clock::now();
  for (int f = 0; f < frames; f++) {
    wram[f % wram.size()]++;
    ReplayWriter::Part parts[4] = {{wram.data(), wram.size(), false},
                                   {cpu.data(), cpu.size(), false},
                                   {ppu.data(), ppu.size(), false},
                                   {vram.data(), vram.size(), false}};
    char line[32];
    snprintf(line, sizeof line, "I %d %08x\n", f, unsigned(f));
    for (;;) {
      const auto t0 = Clock::now();
      bool ok = w->line(line) && w->frame(uint64_t(f) + 1, parts, 4);
      producer_ns += double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
      if (ok) break;
      if (w->status() != ReplayWriter::queue_full) return 1;
      w->drain();
    }
  }
  w->drain();
  const double thread_ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  if (w->shutdown()) return 1;

  const double bytes = double(wram.size() + cpu.size() + ppu.size() + vram.size());
  const double per_frame_producer_ms = producer_ns / frames / 1e6;
  const double per_frame_thread_ms = thread_ns / frames / 1e6;
  printf("replay producer: %.4f ms per frame (%.2f%% of a frame) for %.0f bytes of parts\n", per_frame_producer_ms,
         100.0 * per_frame_producer_ms / frame_ms, bytes);
  printf("replay writer thread: %.1f MiB/s hashed and written, %.4f ms per frame (%.2f%% of a frame)\n",
         bytes * frames / (thread_ns / 1e9) / 1048576.0, per_frame_thread_ms, 100.0 * per_frame_thread_ms / frame_ms);

  // The one-shot hashes alone over the same parts, for comparison.
  const auto h0 = Clock::now();
  uint64_t sink = 0;
  for (int i = 0; i < 200; i++) sink += replay_fnv1a32(wram.data(), wram.size()) + replay_fnv1a32(vram.data(), vram.size());
  const double fnv_ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - h0).count()) / 200 / 1e6;
  const auto h1 = Clock::now();
  for (int i = 0; i < 200; i++) sink += ovrane::diagnostics::replay_hash(wram.data(), wram.size());
  const double r64_ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - h1).count()) / 200 / 1e6;
  printf("FNV-1a over WRAM+VRAM: %.4f ms; replay_hash over WRAM: %.4f ms (sink %llx)\n", fnv_ms, r64_ms,
         (unsigned long long)sink);
  std::string cmd = std::string("rm -rf ") + dir;
  return system(cmd.c_str()) == 0 ? 0 : 1;
}
