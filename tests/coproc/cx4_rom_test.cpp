// A Cx4 board under the beam frame driver: the main CPU starts programs on
// the chip, the chip's halt IRQ ends the main CPU's WAI and its handler
// reads the results; a snapshot taken while the chip runs resumes exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu/dsp.h"
#include "coproc/cx4.h"
#include "cpu/cpu_state.h"
#include "cpu/interp_bridge.h"
#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "machine/exec_residue.h"
#include "machine/frame_driver.h"
#include "machine/io_regs.h"
#include "machine/frame_driver_state.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "support/machine_helpers.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds copies, not pointers, so the straight run's result stays valid while the machine is rolled
// back or rebuilt for the next comparison.
struct Outcome {
  Bytes wram, chipRam;
  Cx4Regs regs{};
  uint64_t clock = 0, instructions = 0;
};

class Cx4Rom : public mtest::BeamRomTest {
 protected:
  void SetUp() override { UseBeamGame("cx4", "cx4_program"); }
  // The fatal check on BootFresh leaves Boot before g_snes->cart is read, and the type check comes
  // before a test reaches the chip through Chip().
  void Boot() {
    ASSERT_NO_FATAL_FAILURE(BootFresh());
    ASSERT_EQ(g_snes->cart->type, kCartCx4);
  }
  // Looked up through g_snes on each call and not cached, so it follows the cartridge in place
  // after a reboot.
  static Cx4 *Chip() { return g_snes->cart->cx4; }
  // Each frame's sound is fetched and thrown away. The buffer holds two int16 values per ring
  // frame, and the DSP is read between the APU lock and unlock.
  static void Frames(int n) {
    std::vector<int16_t> pcm(2 * kDspRingFrames);
    for (int i = 0; i < n; i++) {
      RtlRunFrame(0);
      RtlApuLock();
      dsp_getSamples(g_snes->apu->dsp, pcm.data(), int(kDspRingFrames));
      RtlApuUnlock();
    }
  }
  static Outcome Take() {
    Outcome o;
    o.wram.assign(g_ram, g_ram + kWramSize);
    o.chipRam.assign(Chip()->ram, Chip()->ram + kCx4DataRamBytes);
    o.regs = Chip()->reg;
    o.clock = g_cpu.master_clock;
    o.instructions = cx4_instructions_executed(Chip());
    return o;
  }
  // The first call, with no buffer, returns the size and the second fills it. The state must not
  // change between them, and the check that both sizes agree would show it if the size did.
  static Bytes Save() {
    Bytes b(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(b.data(), b.size()), b.size());
    return b;
  }
};

TEST_F(Cx4Rom, ProgramsComputeFromTheDataRomAndInterruptTheMainCpu) {
  Boot();
  skvtest::RomResult r;
  // Stops as soon as the ROM has written its signature and left the running state. A ROM that
  // hangs ends the loop after 30 frames and fails the checks below.
  for (int f = 0; f < 30; f++) {
    Frames(1);
    r = skvtest::ReadRomResult(g_ram);
    if (r.signature && r.status != skvtest::kRomRunning) break;
  }
  ASSERT_TRUE(r.signature);
  EXPECT_EQ(r.status, skvtest::kRomPass) << "failed check " << r.failedCheck;
  EXPECT_EQ(r.progress, 8) << "rounds";
  const uint8_t want[7] = {0xAA, 0xAA, 0x3A, 0x04, 0xB5, 0xFF, 8};
  EXPECT_EQ(std::memcmp(r.data, want, sizeof want), 0);
  // Two bytes per round, at data[18] and data[19] for round 1 up to data[32] and data[33] for
  // round 8. One nonzero byte is enough, since a single position may well be 0.
  int beamSeen = 0;
  for (int i = 1; i <= 8; i++) beamSeen += r.data[16 + 2 * i] | r.data[17 + 2 * i];
  EXPECT_GT(beamSeen, 0) << "the handler recorded where each IRQ came";
  // One recorded run for each of the 8 rounds; 24 data ROM reads make an average of three per
  // round.
  EXPECT_EQ(cx4_run_ring_count(Chip()), 8u);
  EXPECT_GE(cx4_rdrom_hits(Chip()), 24u);
  EXPECT_EQ(cx4_irq_pending(Chip()), 0) << "the handler acknowledged the last one";
  // Translated code reaches the data RAM through the runtime's pointer.
  EXPECT_EQ(RomPtr(0x006003), &Chip()->ram[3]);
  // $7005 gives the same byte as $6005 would: offset 5, not 0x1005, so the RAM appears again at
  // $7000. The three addresses use banks $00, $BF and $80.
  EXPECT_EQ(RomPtr(0xBF7005), &Chip()->ram[5]);
  EXPECT_EQ(*RomPtr(0x806002), 0x3A);
}

TEST_F(Cx4Rom, SnapshotWhileTheChipRunsResumesLikeTheStraightRun) {
  Boot();
  Frames(2);
  // Stopping half a frame ahead leaves the frame open. The three assertions below then make sure
  // that the snapshot catches unfinished work: an open frame, a running chip and fewer than 8
  // rounds.
  snes_beam_frame_driver_stop_at(g_cpu.master_clock + kFrameClocks / 2);
  snes_beam_frame_driver_run_frame();
  ASSERT_TRUE(snes_beam_frame_driver_frame_open());
  ASSERT_EQ(Chip()->ctl.halted, 0) << "the chip is in the middle of a program";
  ASSERT_LT(skvtest::ReadRomResult(g_ram).progress, 8);
  const Bytes mid = Save();
  // The machine that was saved simply runs on to give the reference. Both resumed runs must use
  // the same six frames, because the master clock is compared exactly.
  Frames(6);
  const Outcome straight = Take();
  ASSERT_EQ(skvtest::ReadRomResult(g_ram).status, skvtest::kRomPass);

  // The first pass loads over a machine that is six frames ahead and has finished its programs.
  // The second loads over one that has run a single frame since boot, so leftovers from either
  // side would show up as a difference.
  for (bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "into a fresh machine" : "over the live machine");
    if (fresh) {
      Boot();
      Frames(1);
    }
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(mid.data(), mid.size()));
    EXPECT_EQ(Chip()->ctl.halted, 0);
    Frames(6);
    Outcome again = Take();
    EXPECT_EQ(again.clock, straight.clock);
    EXPECT_TRUE(again.wram == straight.wram);
    EXPECT_TRUE(again.chipRam == straight.chipRam);
    EXPECT_EQ(std::memcmp(&again.regs, &straight.regs, sizeof again.regs), 0);
  }
}

// The execution state carries the chip's clock; a refused state leaves it.
TEST_F(Cx4Rom, ExecutionStateAppliesTheChipClockOnlyWhenAccepted) {
  Boot();
  Frames(2);
  Bytes state(RtlExecutionStateSize());
  MemorySaveLoadInfo out = sli_memory_stream(state.data(), state.size(), 0, true);
  RtlSaveExecutionState(&out.base);
  ASSERT_EQ(out.position, state.size());
  uint64_t saved;
  // The chip's clock is the last 8 bytes of the state. A field added after it would break this
  // offset.
  std::memcpy(&saved, state.data() + state.size() - 8, 8);
  EXPECT_EQ(saved, Chip()->lastSync);

  // Moves the live clock away from the saved one, so that the checks can tell a kept value from a
  // restored one.
  const uint64_t live = Chip()->lastSync + 1000;
  Chip()->lastSync = live;
  Bytes bad = state;
  bad[4] ^= 0xFF;  // the residue's signature
  MemorySaveLoadInfo in = sli_memory_stream(bad.data(), bad.size(), 0, false);
  EXPECT_FALSE(RtlLoadExecutionState(&in.base));
  // Apply is called even after the refusal: it must not commit anything from the rejected load.
  RtlApplyExecutionState();
  EXPECT_EQ(Chip()->lastSync, live) << "a refused state leaves the chip's clock";

  MemorySaveLoadInfo good = sli_memory_stream(state.data(), state.size(), 0, false);
  ASSERT_TRUE(RtlLoadExecutionState(&good.base));
  EXPECT_EQ(Chip()->lastSync, live) << "not before the state is applied";
  RtlApplyExecutionState();
  EXPECT_EQ(Chip()->lastSync, saved);
}

}  // namespace

namespace {

// The interpreter bridge's slice stops for the Cx4's request as it does
// for the timer IRQ, so a busy main loop takes it without waiting for the
// slice's deadline.
TEST(Cx4Bridge, SliceStopsForTheChipsIrq) {
  mtest::HeaderSpec h;
  h.chipset = 0xF3;
  h.maker = 0x33;
  h.subtype = 0x10;
  h.firstOp = 0x58;  // CLI
  std::vector<uint8_t> img = mtest::MakeImage(0x20000, {h});
  const uint8_t loop[] = {0xE6, 0x10, 0x80, 0xFC};  // INC $10, BRA back: busy, never idle
  // The CLI is at image offset 0, which is $008000, so the loop starts at $008001. The BRA ends at
  // $008005 and its operand 0xFC is -4, which leads back to $008001.
  std::copy(loop, loop + 4, img.begin() + 1);
  snes_free(g_snes);
  g_snes = nullptr;
  ASSERT_NE(SnesInit(img.data(), img.size()), nullptr);
  ASSERT_EQ(g_snes->cart->type, kCartCx4);
  // The run starts past the CLI, so the interrupt mask is cleared by hand; with it set, the CPU
  // would not take the request.
  g_cpu.flag_i = 0;
  // The pass without a request comes first as the control: it shows that this loop does use up the
  // whole 20000 clocks when nothing stops it. The request is set directly in the record, with no
  // chip program involved.
  for (bool pending : {false, true}) {
    g_snes->cart->cx4->irqPending = pending;
    uint64_t start = g_cpu.master_clock;
    interp_bridge_set_master_deadline(start + 20000);
    interp_bridge_run_until_quiescent(&g_cpu, 0x008001);
    interp_bridge_set_master_deadline(0);
    uint64_t ran = g_cpu.master_clock - start;
    if (pending) EXPECT_LT(ran, 200u) << "stopped at the request";
    else EXPECT_GE(ran, 20000u) << "ran to the deadline";
  }
  snes_free(g_snes);
  g_snes = nullptr;
}

}  // namespace
