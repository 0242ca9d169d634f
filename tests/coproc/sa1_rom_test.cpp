// SA-1 cartridges on the whole machine: our own ROMs with code for both
// processors, the main CPU on the test runner and the SA-1 on its own
// interpreter, synchronised by every cartridge access.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coproc/sa1.h"
#include "cpu/interp816.h"
#include "machine/cart.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "machine/frame_driver.h"
#include "machine/frame_driver_state.h"
#include "machine/audio_sync.h"
#include "machine/rtl.h"
#include "support/rom_runner.h"
#include "support/test_support.h"

namespace {

using skvtest::kRomPass;
using skvtest::RomResult;
using skvtest::RomRunner;

TEST(Sa1Rom, BothProcessorsPassEveryCheck) {
  RomRunner r;
  ASSERT_TRUE(r.BootRom("sa1_units"));
  ASSERT_EQ(r.snes()->cart->type, kCartSa1);
  ASSERT_NE(r.snes()->cart->sa1, nullptr);
  RomResult res = r.Run(20);
  ASSERT_TRUE(res.signature);
  EXPECT_EQ(res.status, kRomPass) << "failed check " << res.failedCheck;
  EXPECT_GT(sa1_instructions_executed(r.snes()->cart->sa1), 100u);
}

std::vector<uint8_t> Sa1Section(Sa1 *sa1) {
  std::vector<uint8_t> out(kSa1SectionBytes);
  MemorySaveLoadInfo m = sli_memory_stream(out.data(), out.size(), 0, true);
  sa1_saveload(sa1, &m.base);
  EXPECT_FALSE(m.failed);
  EXPECT_EQ(m.position, kSa1SectionBytes);
  return out;
}

std::vector<uint8_t> Snapshot() {
  std::vector<uint8_t> img(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(img.data(), img.size()), img.size());
  return img;
}

// The frame driver's game, as the program runs a ROM: the main CPU through
// the interpreter bridge, its state in the snapshot's extension.
void DriverInit() { RtlApuUseMasterClock(true, 0); }
struct DriverMachine {
  RtlGameInfo table{};
  std::vector<uint8_t> rom;
  explicit DriverMachine(const char *name) : rom(skvtest::LoadRom(name)) {
    table.title = "sa1driver";
    table.init = DriverInit;
    table.run_frame = snes_beam_frame_driver_run_frame;
    table.reset_hook_a = snes_beam_frame_driver_reset;
    table.snapshot_save = snes_beam_frame_driver_state_save;
    table.snapshot_load = snes_beam_frame_driver_state_load;
    table.snapshot_loaded = snes_beam_frame_driver_state_loaded;
    table.loaded_machine_clock = snes_beam_frame_driver_state_machine_clock;
    RtlRegisterGame(&table);
    EXPECT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    snes_beam_frame_driver_reset();  // the driver's position outlives a machine
  }
  ~DriverMachine() {
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
  }
};

TEST(Sa1Rom, SnapshotAtFrameTenRunsOnLikeTheStraightRun) {
  DriverMachine m("sa1_spin");
  ASSERT_NE(g_snes, nullptr);
  Sa1 *sa1 = g_snes->cart->sa1;
  ASSERT_NE(sa1, nullptr);
  for (int f = 0; f < 10; f++) RtlRunFrame(0);
  std::vector<uint8_t> at = Snapshot();
  std::vector<uint8_t> sectionAt = Sa1Section(sa1);
  uint64_t roundsAt = sa1_instructions_executed(sa1);
  for (int f = 10; f < 30; f++) RtlRunFrame(0);
  ASSERT_GT(sa1_instructions_executed(sa1), roundsAt + 100000) << "the SA-1 ran all along";
  ASSERT_GT(skvtest::ReadRomResult(g_ram).data[8] | skvtest::ReadRomResult(g_ram).data[9], 0);
  std::vector<uint8_t> wram(g_ram, g_ram + kWramSize), section = Sa1Section(sa1), image = Snapshot();

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(at.data(), at.size()));
  EXPECT_EQ(Sa1Section(sa1), sectionAt);
  for (int f = 10; f < 30; f++) RtlRunFrame(0);
  EXPECT_EQ(std::memcmp(g_ram, wram.data(), kWramSize), 0);
  EXPECT_EQ(Sa1Section(sa1), section);
  EXPECT_TRUE(Snapshot() == image);
}

// The same checks through the frame driver and the interpreter bridge,
// which take the SA-1's IRQ between their slices.
TEST(Sa1Rom, BothProcessorsPassThroughTheFrameDriver) {
  DriverMachine m("sa1_units");
  ASSERT_NE(g_snes, nullptr);
  RomResult res;
  for (int f = 0; f < 30 && res.status == skvtest::kRomRunning; f++) {
    RtlRunFrame(0);
    res = skvtest::ReadRomResult(g_ram);
  }
  EXPECT_EQ(res.status, kRomPass) << "failed check " << res.failedCheck;
}

// Held in reset the SA-1 runs nothing, but its clock keeps up.
TEST(Sa1Rom, AHeldSaOneKeepsItsClockOnly) {
  std::vector<uint8_t> img = skvtest::LoadRom("sa1_spin");
  ASSERT_GT(img.size(), 0x8000u);
  img[0x8000] = 0x20;
  RomRunner r;
  ASSERT_TRUE(r.Boot(img));
  for (int f = 0; f < 3; f++) r.Frame();
  Sa1 *sa1 = r.snes()->cart->sa1;
  EXPECT_EQ(sa1_instructions_executed(sa1), 0u);
  EXPECT_GT(sa1_master_clock(sa1) + 64, r.snes()->beamClock);
  EXPECT_GT(skvtest::ReadRomResult(g_ram).data[8], 0) << "the main CPU ran";
}

}  // namespace
