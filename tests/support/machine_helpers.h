// Helpers for the machine tests: ROM images with a header built in the
// test, a machine made from an image and freed afterwards, a memory save
// stream that records where each section went, the CPU's registers taken
// into an outcome record and runs of bridge slices.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/cpu_regs.h"
#include "machine/exec_residue.h"
#include "machine/frame_driver.h"
#include "machine/frame_driver_state.h"
#include "machine/rtl.h"
#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "cpu/interp_bridge.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "support/test_support.h"
#include "util/digest.h"
#include "util/le_bytes.h"

namespace mtest {

// One header block as the loader reads it (offsets from the block start).
struct HeaderSpec {
  size_t pos = 0x7FC0;
  const char *title = "SKARVELO TEST";
  uint8_t map = 0x20;
  uint8_t chipset = 0x00;  // coprocessor nibble, chips nibble
  uint8_t ramCode = 0;
  uint8_t region = 0;
  uint8_t maker = 0;
  bool checksumOk = true;
  uint16_t vector = 0x8000;
  uint8_t firstOp = 0x78;  // SEI
  bool titleByte21Zero = false;
  uint8_t subtype = 0;     // byte at block offset -1
  uint8_t expansion = 0;   // byte at block offset -3
};

inline void PutHeader(std::vector<uint8_t> &img, const HeaderSpec &h) {
  uint8_t *b = img.data() + h.pos;
  std::memset(b, ' ', 21);
  std::memcpy(b, h.title, std::min<size_t>(std::strlen(h.title), 21));
  if (h.titleByte21Zero) b[0x14] = 0;
  b[0x15] = h.map;
  b[0x16] = h.chipset;
  b[0x17] = 0x07;
  b[0x18] = h.ramCode;
  b[0x19] = h.region;
  b[0x1A] = h.maker;
  uint16_t ck = h.checksumOk ? 0x1234 : 0x1111;
  uint16_t cp = h.checksumOk ? static_cast<uint16_t>(ck ^ 0xFFFF) : 0x2222;
  b[0x1C] = static_cast<uint8_t>(cp);
  b[0x1D] = static_cast<uint8_t>(cp >> 8);
  b[0x1E] = static_cast<uint8_t>(ck);
  b[0x1F] = static_cast<uint8_t>(ck >> 8);
  b[0x3C] = static_cast<uint8_t>(h.vector);
  b[0x3D] = static_cast<uint8_t>(h.vector >> 8);
  b[-1] = h.subtype;
  b[-3] = h.expansion;
  size_t first = h.pos - 0x7FC0 + (h.vector & 0x7FFF);
  if (first < img.size()) img[first] = h.firstOp;
}

// An image of `size` bytes filled with a pattern that scores as no header
// at all (map byte $FF, no reset vector), plus the given headers.
inline std::vector<uint8_t> MakeImage(size_t size, std::initializer_list<HeaderSpec> headers = {}) {
  std::vector<uint8_t> img(size, 0xFF);
  for (const HeaderSpec &h : headers) PutHeader(img, h);
  return img;
}

// The game's init of a table on the beam frame driver: audio follows the
// master clock, as this game runs.
inline void BeamGameInit() { RtlApuUseMasterClock(true, 0); }

// A game table on the beam frame driver with its snapshot extension.
inline RtlGameInfo BeamGame(const char *title) {
  RtlGameInfo g{};
  g.title = title;
  g.init = BeamGameInit;
  g.run_frame = snes_beam_frame_driver_run_frame;
  g.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  g.save_prefix = "save";
  g.snapshot_save = snes_beam_frame_driver_state_save;
  g.snapshot_load = snes_beam_frame_driver_state_load;
  g.snapshot_loaded = snes_beam_frame_driver_state_loaded;
  g.reset_hook_a = snes_beam_frame_driver_reset;
  g.reset_hook_b = snes_beam_frame_driver_reset;
  g.snapshot_identity = snes_beam_frame_driver_state_identity;
  g.load_preflight = snes_beam_frame_driver_state_preflight;
  g.loaded_machine_clock = snes_beam_frame_driver_state_machine_clock;
  return g;
}

// A test on the beam frame driver: the table registered and one of our
// ROMs read in SetUp (through UseBeamGame); the machine freed and the table
// dropped afterwards.
class BeamRomTest : public ::testing::Test {
 protected:
  void UseBeamGame(const char *title, const char *rom) {
    game_ = BeamGame(title);
    RtlRegisterGame(&game_);
    image_ = skvtest::LoadRom(rom);
    ASSERT_FALSE(image_.empty());
  }
  // A fresh machine from the image.  The bridge's progress counters run on
  // from earlier machines of the process; only their differences matter,
  // but equal runs should give equal bytes, so they start over too.
  void BootFresh() {
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    interp_bridge_reset_dynamic_cache();
    ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
  }
  void TearDown() override {
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
  }
  RtlGameInfo game_{};
  std::vector<uint8_t> image_;
};

// Each test gets a fresh machine; g_snes is freed and cleared afterwards.
class MachineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    snes_free(g_snes);
    g_snes = nullptr;
    g_memsel = 0;
    RtlApuUseMasterClock(false, 0);
  }
  Snes *Boot(const std::vector<uint8_t> &image) {
    snes_free(g_snes);
    g_snes = nullptr;
    Snes *s = SnesInit(image.data(), image.size());
    EXPECT_NE(s, nullptr);
    return s;
  }
  Snes *BootRom(const char *name) { return Boot(skvtest::LoadRom(name)); }
};

// Copies the CPU's registers into an outcome record with fields a, x, y,
// s, d, db, pb and p (P as the flags make it).
template <class Outcome>
void TakeCpuRegisters(Outcome &o) {
  o.a = g_cpu.A;
  o.x = g_cpu.X;
  o.y = g_cpu.Y;
  o.s = g_cpu.S;
  o.d = g_cpu.D;
  o.db = g_cpu.DB;
  o.pb = g_cpu.PB;
  o.p = cpu_mirrors_to_p(&g_cpu);
}

// Runs the machine from pc in slices of `slice` master clocks straight
// through the bridge, until `total` clocks have passed, so that deadlines
// fall wherever the program is; returns where the last slice stopped.
inline uint32_t RunBridgeSlices(uint32_t pc, uint64_t slice, uint64_t total) {
  uint64_t end = g_cpu.master_clock + total;
  while (g_cpu.master_clock < end) {
    interp_bridge_set_master_deadline(g_cpu.master_clock + slice);
    interp_bridge_run_until_quiescent(&g_cpu, pc);
    interp_bridge_set_master_deadline(0);
    pc = interp_bridge_lle_resume_pc();
    snes_sync_master_clock(g_snes, g_cpu.master_clock);
  }
  return pc;
}

// Where a saving pass over the live machine puts the copy of exactly this
// field, as an offset into a guarded snapshot of it (SIZE_MAX when the
// field is not in the machine's save).
inline size_t SnapshotFieldAt(const void *field, size_t length) {
  uint64_t at = UINT64_MAX;
  MemorySaveLoadInfo m = sli_memory_stream(nullptr, 0, 8, true);
  m.watchPointer = field;
  m.watchLength = length;
  m.watchOffset = &at;
  const uint8_t e = g_snes->cpu->e;  // the save clears it
  snes_saveload_set_version(12);
  snes_saveload(g_snes, &m.base);
  g_snes->cpu->e = e;
  return at == UINT64_MAX ? SIZE_MAX : kSnapshotGuardHeader + size_t(at);
}
// The execution state in a guarded snapshot on the beam frame driver, and
// the CPU's master clock in it.
inline size_t SnapshotExecutionStateAt() {
  int version;
  return kSnapshotGuardHeader + size_t(RtlSnapshotGuestSize(&version)) + 16;
}
inline size_t SnapshotMasterClockAt() {
  return SnapshotExecutionStateAt() + 4 + kResidueCpuAt + offsetof(CpuState, master_clock);
}
// Puts the clocks of the machine's own timeline in a saved image at `clock`
// together (the CPU's clock and its instruction start, the beam's, the
// audio timeline's frame start), as a machine that ran on to there would
// have left them; the chips' clocks stay where they were.
inline void SnapshotSetMachineClock(std::vector<uint8_t> &img, uint64_t clock) {
  const size_t record = SnapshotExecutionStateAt() + 4;
  for (size_t at : {SnapshotMasterClockAt(), SnapshotMasterClockAt() + 8, record + kResidueBeamClockAt,
                    record + size_t(0x4098), record + kResidueFrameClockAt})
    le_put64(img.data() + at, clock);
}
// Makes a guarded image's checksum valid again after an edit.
inline void SnapshotReguard(std::vector<uint8_t> &img) {
  le_put32(img.data() + img.size() - 4, crc32_compute(img.data(), img.size() - 4));
}

}  // namespace mtest
