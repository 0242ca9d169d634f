// The snapshot fuzz targets' shared driver: a crafted snapshot file is
// outside input, and players pass states around.  The machine runs one ROM
// under this game's own tables, as the program runs any ROM (so the beam
// driver's extension, the execution-state residue and the raster state are
// all in the image); each input is a list of edits applied to a real
// snapshot of it, whose guard checksum is then made valid again, as anyone
// crafting a file can.  A refused load must leave the machine exactly as it
// was; an accepted one must run and draw frames and then give way to the
// original snapshot again.
//
// Every frame a loaded state leads to must end: a watcher counts the work
// each frame does (the CPU's and the beam's master clocks, the 65816
// instructions of the main CPU and the SA-1, the other chips' steps) while
// it runs and again at its end, and stops the process with a message when
// one frame does two seconds' worth of console time, so a state that makes
// a frame run on is a finding, never a slow input.
//
// Input: byte 0 bit 0 truncates the image to the length in bytes 1-3; then
// records of five bytes: a 24-bit offset, an operation (set, xor, add) and
// a value.  Offset bit 23 counts from the end; bit 22 (when the kind has
// any) picks a byte of the focus instead: the coprocessor's own section and
// the bytes that hold the machine's clocks, where random offsets into an
// image of mostly memory would seldom land.
//
// A target defines its kind and calls snapfuzz::init and snapfuzz::one.
// With SKV_SNAPSHOT_FUZZ_SEEDS naming a folder, the start writes the
// reference seed and the kind's focus seeds there (how the checked-in seeds
// were made).  snapshot_fuzz's access-offset-int64-min is made by hand: it
// sets the eight bytes of the execution record's audio access offset (20
// bytes after "BFS1", then +0x48B0: offset 316,707 of the reference) to
// INT64_MIN, which once reached the audio clock's conversion unbounded.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/superfx.h"
#include "cpu/cpu_state.h"
#include "cpu/interp_counters.h"
#include "game/game.h"
#include "machine/cart.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "util/digest.h"
#include "util/le_bytes.h"

namespace snapfuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Standard error as it was at the start: -close_fd_mask closes the
// process's own after that, and a finding's message must still be seen.
inline int g_report = 2;
inline const char *g_kind = "";

[[noreturn]] inline void fail(const char *what) {
  dprintf(g_report, "snapshot fuzz (%s): %s\n", g_kind, what);
  std::abort();
}

struct Kind {
  const char *name;
  // The ROM image to boot; may also set up what the ROM needs beside it
  // (firmware, a pack, compressed blocks written into the image).
  std::vector<uint8_t> (*image)();
  int warmup_frames;
  // The chip is busy: the reference state is taken at the first point
  // between slices where this holds (null: after the warm-up frames).
  bool (*busy)();
  // Focus seeds the seed mode writes: the fuzz step's first seconds run
  // every seed before any mutation, so a kind whose inputs are slow has few.
  int seeds;
};

// --- Work bound ----------------------------------------------------------------
// Per frame: a frame is 357,368 master clocks; the main CPU runs at most
// ~30,000 instructions in one and the SA-1 ~90,000; the SuperFX and Cx4
// take at most one step per master clock.  A loaded state's clocks may
// stand up to a second of console time apart (the load refuses more), so
// the first frame after it may catch up a second's work besides its own;
// two seconds' worth of any of them in one frame means it is not going to
// end.
constexpr uint64_t kConsoleSecond = 21477272;  // master clocks
constexpr uint64_t kClockBound = 2 * kConsoleSecond;
constexpr uint64_t kInsnBound = 12000000;
constexpr uint64_t kChipStepBound = 2 * kConsoleSecond;

struct Work {
  uint64_t clock, beam, insns, chip;
};

inline uint64_t relaxed(const uint64_t &v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); }

inline Work measure() {
  Work w{};
  w.clock = relaxed(g_cpu.master_clock);
  w.beam = relaxed(g_snes->beamClock);
  w.insns = interp816_insns_total();
  if (Cart *c = g_snes->cart) {
    if (c->superfx) w.chip += relaxed(c->superfx->traceCounter);
    if (c->cx4) w.chip += cx4_instructions_executed(c->cx4);
    if (c->dsp1) w.chip += dsp1_instructions_executed(c->dsp1);
  }
  return w;
}

inline uint64_t since(uint64_t now, uint64_t start) { return now >= start ? now - start : now; }

// The frame being watched: its counts at the start, published under a
// generation that is odd while they are written.
inline std::atomic<bool> g_watching{false};
inline std::atomic<uint64_t> g_generation{0};
inline Work g_start{};
inline const char *g_phase = "";

// Stops the process when the work from `s` to `now` is past the bound.
inline void check_work(const Work &s, const Work &now) {
  const uint64_t clock = since(now.clock, s.clock), beam = since(now.beam, s.beam), insns = since(now.insns, s.insns),
                 chip = since(now.chip, s.chip);
  const char *what = clock > kClockBound     ? "the CPU's master clock"
                     : beam > kClockBound    ? "the beam's master clock"
                     : insns > kInsnBound    ? "65816 instructions"
                     : chip > kChipStepBound ? "coprocessor steps"
                                             : nullptr;
  if (!what) return;
  dprintf(g_report,
          "snapshot fuzz (%s): a frame %s ran on: %s ran past the bound of a frame "
          "(clock +%llu, beam +%llu, instructions +%llu, chip steps +%llu)\n",
          g_kind, g_phase, what, (unsigned long long)clock, (unsigned long long)beam, (unsigned long long)insns,
          (unsigned long long)chip);
  std::abort();
}

// Polls while a frame runs; the bound is on counts, the polling interval
// only decides how soon a runaway frame is seen.  A frame that ends is
// checked again at its end, so a frame past the bound is a finding however
// quickly it ran.
inline void watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t gen = g_generation.load(std::memory_order_acquire);
    if ((gen & 1) || !g_watching.load(std::memory_order_acquire)) continue;
    const Work s = g_start, now = measure();
    if (g_generation.load(std::memory_order_acquire) != gen || !g_watching.load(std::memory_order_acquire)) continue;
    check_work(s, now);
  }
}

inline void watch_begin(const char *phase) {
  g_watching.store(false, std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  g_phase = phase;
  g_start = measure();
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  g_watching.store(true, std::memory_order_release);
}

inline void watch_end() {
  g_watching.store(false, std::memory_order_release);
  check_work(g_start, measure());
}

inline std::vector<uint8_t> g_ref;
inline std::vector<uint32_t> g_pixels(256 * 240);
// Focus: [start, end) ranges of the reference image.
inline std::vector<std::pair<size_t, size_t>> g_focus;
inline size_t g_focus_bytes = 0;

inline std::vector<uint8_t> save() {
  std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
  check(!out.empty() && RtlSaveSnapshotToMemory(out.data(), out.size()) == out.size());
  return out;
}

inline void frame(const char *phase) {
  watch_begin(phase);
  RtlRunFrame(0);
  PpuBeginDrawing(g_snes->ppu, g_pixels.data(), 256 * 4, kPpuRenderFast);
  kGameInfo.draw_ppu_frame();
  watch_end();
}

inline void add_focus(size_t at, size_t n) {
  if (n == 0 || at + n > g_ref.size()) return;
  for (const auto &f : g_focus)
    if (f.first == at) return;  // two clocks of the same value
  g_focus.emplace_back(at, at + n);
  g_focus_bytes += n;
}

// Every place the 8 bytes of `v` stand in the image (a clock, as saved).
inline void focus_value(uint64_t v) {
  uint8_t b[8];
  le_put64(b, v);
  int found = 0;
  for (size_t i = 0; i + 8 <= g_ref.size() && found < 4; i++)
    if (std::memcmp(&g_ref[i], b, 8) == 0) add_focus(i, 8), found++, i += 7;
}

// The coprocessor's part of the cartridge section, found by saving the
// section alone and looking for it in the image (the battery RAM before it
// is only memory).
inline void focus_chip() {
  Cart *cart = g_snes->cart;
  if (!cart || !(cart->superfx || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1)) return;
  MemorySaveLoadInfo probe = sli_memory_stream(nullptr, 0, 0, true);
  cart_saveload(cart, &probe.base);
  std::vector<uint8_t> section(probe.position);
  MemorySaveLoadInfo m = sli_memory_stream(section.data(), section.size(), 0, true);
  cart_saveload(cart, &m.base);
  check(!m.failed && m.position == section.size());
  const size_t ram = cart->sramSize > 0 ? size_t(cart->sramSize) : 0;
  for (size_t i = 0; i + section.size() <= g_ref.size(); i++) {
    if (std::memcmp(&g_ref[i], section.data(), section.size()) == 0) {
      add_focus(i + ram, section.size() - ram);
      return;
    }
  }
  fail("the cartridge's section is not in the snapshot");
}

inline void write_seeds(const char *dir, int count) {
  auto put = [&](const std::string &name, const std::vector<uint8_t> &in) {
    const std::string path = std::string(dir) + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(in.data(), 1, in.size(), f) != in.size() || std::fclose(f) != 0) fail("cannot write a seed");
  };
  put("reference", {0, 0, 0, 0});
  if (g_focus_bytes == 0) return;
  // One seed per stretch of the focus: eight bytes of it flipped.
  for (int s = 0; s < count; s++) {
    std::vector<uint8_t> in = {0, 0, 0, 0};
    const size_t base = g_focus_bytes * size_t(s) / size_t(count);
    for (int j = 0; j < 8; j++) {
      const uint32_t v = 0x400000u | uint32_t(base + size_t(j));
      in.insert(in.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 1, uint8_t(0x80 >> (j & 7))});
    }
    char name[32];
    std::snprintf(name, sizeof name, "focus-%02d", s);
    put(name, in);
  }
}

inline void init(const Kind &kind) {
  static std::vector<uint8_t> rom;  // the machine keeps pointing at it
  if (const int fd = dup(2); fd >= 0) g_report = fd;
  g_kind = kind.name;
  rom = kind.image();
  if (rom.empty()) fail("no ROM image");
  RtlRegisterGame(&kGameInfo);
  if (!SnesInit(rom.data(), rom.size())) fail("the ROM did not boot");
  std::thread(watch).detach();
  for (int i = 0; i < kind.warmup_frames; i++) frame("of the warm-up");
  if (kind.busy) {
    // Between slices part-way into a frame, as a player saves mid-run.
    int tries = 0;
    while (!kind.busy()) {
      if (++tries > 400) fail("the chip never was busy between slices");
      watch_begin("stopped part-way for the reference");
      snes_beam_frame_driver_stop_at(g_cpu.master_clock + kFrameClocks / 7);
      snes_beam_frame_driver_run_frame();
      watch_end();
      if (!snes_beam_frame_driver_frame_open()) frame("of the warm-up");
    }
  }
  g_ref = save();
  focus_value(g_cpu.master_clock);
  focus_value(g_snes->beamClock);
  if (Cart *c = g_snes->cart) {  // the chips' own clocks, run to the machine's
    if (c->superfx) focus_value(c->superfx->regs.lastSync);
    if (c->cx4) focus_value(c->cx4->lastSync);
    if (c->dsp1) focus_value(c->dsp1->clock);
    if (c->sa1) focus_value(c->sa1->clock);
  }
  focus_chip();
  if (const char *dir = std::getenv("SKV_SNAPSHOT_FUZZ_SEEDS")) write_seeds(dir, kind.seeds);
}

inline void one(const uint8_t *data, size_t size) {
  if (size < 4) return;
  std::vector<uint8_t> image = g_ref;
  const uint32_t cut = data[1] | data[2] << 8 | uint32_t(data[3]) << 16;
  if (data[0] & 1) image.resize(cut % image.size());
  for (size_t i = 4; i + 5 <= size && !image.empty(); i += 5) {
    const uint32_t v = data[i] | data[i + 1] << 8 | uint32_t(data[i + 2]) << 16;
    size_t at;
    if ((v & 0x400000) && g_focus_bytes) {
      size_t k = (v & 0x3FFFFF) % g_focus_bytes;
      size_t r = 0;
      while (k >= g_focus[r].second - g_focus[r].first) k -= g_focus[r].second - g_focus[r].first, r++;
      at = g_focus[r].first + k;
      if (at >= image.size()) continue;
    } else {
      at = (v & 0x800000) ? image.size() - 1 - (v & 0x7FFFFF) % image.size() : v % image.size();
    }
    switch (data[i + 3] % 3) {
      case 0: image[at] = data[i + 4]; break;
      case 1: image[at] ^= data[i + 4]; break;
      default: image[at] = uint8_t(image[at] + data[i + 4]); break;
    }
  }
  // Keep the guard's checksum valid so the edits reach the sections.
  if (image.size() >= 8 && std::memcmp(image.data(), g_ref.data(), 8) == 0)
    le_put32(image.data() + image.size() - 4, crc32_compute(image.data(), image.size() - 4));

  if (!RtlLoadSnapshotFromMemory(image.data(), image.size())) {
    check(save() == g_ref);  // all or nothing
    return;
  }
  frame("after the loaded state");
  frame("after the loaded state");
  check(RtlLoadSnapshotFromMemory(g_ref.data(), g_ref.size()));
}

}  // namespace snapfuzz

// The two libFuzzer entry points of a target over KIND.
#define SNAPFUZZ_TARGET(KIND)                                                 \
  extern "C" int LLVMFuzzerInitialize(int *, char ***) {                      \
    snapfuzz::init(KIND);                                                     \
    return 0;                                                                 \
  }                                                                           \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {   \
    snapfuzz::one(data, size);                                                \
    return 0;                                                                 \
  }
