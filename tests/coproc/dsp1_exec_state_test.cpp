// The DSP-1 clock in the machine's execution state: a refused load leaves
// the live chip's clock alone; an accepted one brings the saved clock back.
#include <gtest/gtest.h>

#include <vector>

#include "coproc/dsp1.h"
#include "machine/cart.h"
#include "machine/exec_residue.h"
#include "machine/saveload.h"
#include "machine/snes.h"
#include "support/machine_helpers.h"

namespace {

class Dsp1ExecState : public mtest::MachineTest {};

TEST_F(Dsp1ExecState, ClockIsAppliedOnlyWhenTheLoadIsAccepted) {
  mtest::HeaderSpec h;
  h.chipset = 0x03;
  testing::internal::CaptureStderr();
  ASSERT_NE(Boot(mtest::MakeImage(0x20000, {h})), nullptr);
  testing::internal::GetCapturedStderr();
  Dsp1 *chip = g_snes->cart->dsp1;
  ASSERT_NE(chip, nullptr);
  chip->clock = 0x123456789ull;
  // The machine stands where its chip does: a state's clocks are held together.
  g_cpu.master_clock = g_cpu.insn_start_clock = g_snes->beamClock = 0x123456789ull;
  g_apu_frame_start_master = g_apu_frame_clock[0] = 0x123456789ull;

  std::vector<uint8_t> state(RtlExecutionStateSize());
  MemorySaveLoadInfo w = sli_memory_stream(state.data(), state.size(), 0, true);
  RtlSaveExecutionState(&w.base);
  ASSERT_EQ(w.position, state.size());
  ASSERT_GE(state.size(), 8u);
  EXPECT_EQ(state[state.size() - 8], 0x89) << "the clock closes the section";

  chip->clock = 999;
  std::vector<uint8_t> damaged = state;
  damaged[4] ^= 0xFF;  // the residue's magic
  MemorySaveLoadInfo bad = sli_memory_stream(damaged.data(), damaged.size(), 0, false);
  EXPECT_FALSE(RtlLoadExecutionState(&bad.base));
  EXPECT_EQ(chip->clock, 999u);

  MemorySaveLoadInfo good = sli_memory_stream(state.data(), state.size(), 0, false);
  EXPECT_TRUE(RtlLoadExecutionState(&good.base));
  EXPECT_EQ(chip->clock, 0x123456789ull);
}

}  // namespace
