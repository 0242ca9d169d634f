// Loaded fields that later steps spend in loops: the chips' budgets and
// every clock a load installs, held in the dry pass.  A state of each kind
// of cartridge, taken between frames on the beam frame driver, with one
// field moved past its bound and the guard's checksum made valid again, is
// refused with the section and field named and leaves the machine as it
// was; a clock moved within its bound still loads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpu/cpu_state.h"
#include "machine/cart.h"
#include "machine/cpu_regs.h"
#include "machine/exec_residue.h"
#include "machine/neighbours.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "support/machine_helpers.h"
#include "util/digest.h"
#include "util/le_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

class StateBounds : public mtest::BeamRomTest {
 protected:
  void TearDown() override {
    BeamRomTest::TearDown();
    snes_saveload_set_version(12);
  }
  // A state after a few frames of `rom`, saved between frames.
  void Start(const char *rom) {
    testing::internal::CaptureStderr();  // a DSP-1 without firmware says so
    UseBeamGame("bounds", rom);
    BootFresh();
    for (int i = 0; i < 4; i++) RtlRunFrame(0);
    testing::internal::GetCapturedStderr();
  }
  static Bytes Save() {
    Bytes img(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_FALSE(img.empty());
    EXPECT_EQ(RtlSaveSnapshotToMemory(img.data(), img.size()), img.size());
    return img;
  }
  static size_t ImageOffsetOf(const void *field, size_t length) {
    const size_t at = mtest::SnapshotFieldAt(field, length);
    EXPECT_NE(at, SIZE_MAX) << "the field is not in the machine's save";
    return at;
  }
  static size_t ExecutionStateAt() { return mtest::SnapshotExecutionStateAt(); }
  static size_t MasterClockAt() { return mtest::SnapshotMasterClockAt(); }
  static void Reguard(Bytes &img) { mtest::SnapshotReguard(img); }
};

struct Case {
  const char *what;
  const char *rom;
  // Finds the field in the saved image (the machine just saved it) and
  // moves it.
  std::function<void(Bytes &img)> damage;
  const char *named;  // the refusal's "<section> <field>", or null: it loads
  std::function<void()> loaded = {};  // what a state that loads left
};

void Add64(Bytes &img, size_t at, uint64_t delta) { le_put64(img.data() + at, le_get64(img.data() + at) + delta); }
void Put64(Bytes &img, size_t at, uint64_t v) { le_put64(img.data() + at, v); }

constexpr uint64_t kFar = 1ull << 40;  // about 14 hours of console time
constexpr uint64_t kFrame = 357368;   // one frame of master clocks, well inside the window

TEST_F(StateBounds, FieldsPastTheirBoundAreRefusedNamedAndChangeNothing) {
  const Case cases[] = {
      {"a Cx4 budget of 10^18 cycles", "cx4_program",
       [](Bytes &img) { Put64(img, ImageOffsetOf(&g_snes->cart->cx4->budget, 8), 1000000000000000000ull); },
       "Cx4 budget"},
      {"a Cx4 budget of 10^8 cycles", "cx4_program",
       [](Bytes &img) { Put64(img, ImageOffsetOf(&g_snes->cart->cx4->budget, 8), 100000000); }, "Cx4 budget"},
      {"a Cx4 budget far below zero", "cx4_program",
       [](Bytes &img) { Put64(img, ImageOffsetOf(&g_snes->cart->cx4->budget, 8), uint64_t(-(int64_t(1) << 50))); },
       "Cx4 budget"},
      {"a Cx4 clock 2^40 from the machine's", "cx4_program",
       [](Bytes &img) { Put64(img, ExecutionStateAt() + 4 + kResidueBytes, le_get64(img.data() + MasterClockAt()) - kFar); },
       "Cx4 clock"},
      {"a Cx4 clock a frame ahead", "cx4_program",
       [](Bytes &img) { Add64(img, ExecutionStateAt() + 4 + kResidueBytes, kFrame); }, nullptr},
      {"a machine clock far ahead of the SA-1's", "sa1_units",
       [](Bytes &img) {
         // The machine's own clocks go together, so that only the SA-1 is
         // left behind.
         mtest::SnapshotSetMachineClock(img, le_get64(img.data() + MasterClockAt()) + kFar);
       },
       "SA-1 clock"},
      {"an SA-1 clock far ahead", "sa1_units",
       [](Bytes &img) { Add64(img, ImageOffsetOf(&g_snes->cart->sa1->clock, 8), kFar); }, "SA-1 clock"},
      {"an SA-1 clock a frame behind", "sa1_units",
       [](Bytes &img) { Add64(img, ImageOffsetOf(&g_snes->cart->sa1->clock, 8), uint64_t(0) - kFrame); }, nullptr},
      {"a SuperFX clock 2^40 from the machine's", "superfx_draw",
       [](Bytes &img) {
         SuperFx *fx = g_snes->cart->superfx;
         Add64(img, ImageOffsetOf(&fx->regs, sizeof fx->regs) + offsetof(SuperFxRegs, lastSync), uint64_t(0) - kFar);
       },
       "SuperFX clock"},
      {"a SuperFX budget of 2^62 clocks", "superfx_draw",
       [](Bytes &img) {
         SuperFx *fx = g_snes->cart->superfx;
         Put64(img, ImageOffsetOf(&fx->regs, sizeof fx->regs) + offsetof(SuperFxRegs, budget), 1ull << 62);
       },
       "SuperFX budget"},
      {"SuperFX memory buffers that would take hours to complete", "superfx_draw",
       [](Bytes &img) {
         SuperFx *fx = g_snes->cart->superfx;
         const size_t regs = ImageOffsetOf(&fx->regs, sizeof fx->regs);
         le_put32(img.data() + regs + offsetof(SuperFxRegs, romBufferClocks), 0xFFFFFFF0u);
         le_put32(img.data() + regs + offsetof(SuperFxRegs, ramBufferClocks), 0xFFFFFFF0u);
       },
       nullptr,
       [] {
         EXPECT_LE(g_snes->cart->superfx->regs.romBufferClocks, 6u);
         EXPECT_LE(g_snes->cart->superfx->regs.ramBufferClocks, 6u);
       }},
      {"a DSP-1 clock 2^40 from the machine's", "dsp1_mul",
       [](Bytes &img) { Add64(img, ExecutionStateAt() + 4 + kResidueBytes, uint64_t(0) - kFar); }, "DSP-1 clock"},
      {"a machine clock 2^54 ahead of the beam", "demo",
       [](Bytes &img) { img[MasterClockAt() + 6] += 0x40; }, "execution state beam clock"},
      {"a beam clock 2^54 ahead", "demo",
       [](Bytes &img) { img[ExecutionStateAt() + 4 + kResidueBeamClockAt + 6] += 0x40; },
       "execution state beam clock"},
      {"scrolls and a Mode 7 origin past what their registers keep", "demo",
       [](Bytes &img) {
         const size_t regs = ImageOffsetOf(&g_snes->ppu->regs, sizeof g_snes->ppu->regs);
         Put64(img, regs + offsetof(PpuRegs, hscroll), ~0ull);
         Put64(img, regs + offsetof(PpuRegs, m7matrix) + 2 * kPpuM7X, ~0ull);
       },
       nullptr,
       [] {
         const PpuRegs &r = g_snes->ppu->regs;
         for (int i = 0; i < 4; i++) EXPECT_EQ(r.hscroll[i], 0x3FF) << i;
         EXPECT_EQ(uint16_t(r.m7matrix[kPpuM7X]), 0x1FFF);
         EXPECT_EQ(uint16_t(r.m7matrix[kPpuM7Y]), 0x1FFF);
       }},
      {"every clock moved together to just short of wrapping", "demo",
       [](Bytes &img) {
         const uint64_t near_end = uint64_t(0) - 100000;
         Put64(img, MasterClockAt(), near_end);
         Put64(img, MasterClockAt() + 8, near_end);
         Put64(img, ExecutionStateAt() + 4 + kResidueBeamClockAt, near_end);
       },
       "execution state master clock"},
      {"an instruction that starts after the clock", "demo",
       [](Bytes &img) { Put64(img, MasterClockAt() + 8, le_get64(img.data() + MasterClockAt()) + 100); }, "execution state instruction start clock"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.rom));
    Bytes img = Save();
    c.damage(img);
    Reguard(img);
    const Bytes before = Save();
    const bool loaded = RtlLoadSnapshotFromMemory(img.data(), img.size());
    if (!c.named) {
      EXPECT_TRUE(loaded) << RtlSnapshotRefusal();
      if (c.loaded) c.loaded();
      RtlRunFrame(0);
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_NE(std::string(RtlSnapshotRefusal()).find(c.named), std::string::npos) << RtlSnapshotRefusal();
    EXPECT_TRUE(Save() == before) << "the machine changed";
  }
}

// A reset after the machine has run starts each chip at the machine's
// time: left at 0, its next sync would run it through all the time before
// (for hours, for a DSP-1 with its firmware), and a state saved before the
// next frame would hold a clock that far from the machine's.
TEST_F(StateBounds, AResetStartsEachChipAtTheMachinesTime) {
  struct {
    const char *rom;
    std::function<uint64_t()> clock;
  } chips[] = {
      {"cx4_program", [] { return g_snes->cart->cx4->lastSync; }},
      {"sa1_units", [] { return g_snes->cart->sa1->clock; }},
      {"superfx_draw", [] { return g_snes->cart->superfx->regs.lastSync; }},
      {"dsp1_mul", [] { return g_snes->cart->dsp1->clock; }},
  };
  for (const auto &c : chips) {
    SCOPED_TRACE(c.rom);
    ASSERT_NO_FATAL_FAILURE(Start(c.rom));
    ASSERT_GT(g_cpu.insn_start_clock, 0u);
    snes_reset(g_snes, false);
    EXPECT_EQ(c.clock(), g_cpu.insn_start_clock);
  }
}

// A CPU stopped by STP starts no instruction while the clock runs on: a
// state saved seconds later is the machine's own and loads back.
TEST_F(StateBounds, AStateOfACpuStoppedForSecondsLoads) {
  ASSERT_NO_FATAL_FAILURE(Start("cpu_stp"));
  for (int i = 0; i < 90; i++) RtlRunFrame(0);
  ASSERT_GT(g_cpu.master_clock - g_cpu.insn_start_clock, kRtlLoadedClockWindow) << "the CPU is stopped";
  const Bytes img = Save();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(img.data(), img.size())) << RtlSnapshotRefusal();
  EXPECT_TRUE(Save() == img);
}

// A state that carries no machine clock (a game table without the beam
// driver's extension) leaves the live machine's, which may be hours from
// the time the state was saved at: it loads, and its chips start at the
// machine's clock instead of being run through the difference.
TEST_F(StateBounds, ChipsOfAStateWithoutAMachineClockStartAtTheMachines) {
  ASSERT_NO_FATAL_FAILURE(Start("sa1_units"));
  game_.snapshot_save = nullptr;
  game_.snapshot_load = nullptr;
  game_.snapshot_loaded = nullptr;
  game_.snapshot_identity = nullptr;
  game_.load_preflight = nullptr;
  game_.loaded_machine_clock = nullptr;
  const Bytes img = Save();
  // The live machine is far on by now.
  for (uint64_t *clock : {&g_cpu.master_clock, &g_cpu.insn_start_clock, &g_snes->beamClock}) *clock += 1ull << 40;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(img.data(), img.size())) << RtlSnapshotRefusal();
  EXPECT_EQ(g_snes->cart->sa1->clock, g_cpu.master_clock);
}

// The one owner of loaded clocks, by its table: a window of one second of
// console time either way, at its edges and past them, from both ends of
// the clock's range.
TEST(LoadedClocks, HeldWithinASecondOfTheMachineEitherWay) {
  const uint64_t w = kRtlLoadedClockWindow, top = kRtlLoadedClockCeiling - 1;
  struct {
    uint64_t machine, chip;
    const char *refusal;  // null: the clocks hold
  } cases[] = {
      {5 * w, 5 * w, nullptr},           {5 * w, 4 * w, nullptr},   {5 * w, 6 * w, nullptr},
      {5 * w, 4 * w - 1, "second clock"}, {5 * w, 6 * w + 1, "second clock"}, {0, w, nullptr},
      {0, w + 1, "second clock"},         {0, UINT64_MAX, "second clock"},    {top, 0, "second clock"},
      {top, top - w, nullptr},
      // A machine clock a sum could wrap from, however close the chips.
      {top + 1, top + 1, "first master clock"}, {UINT64_MAX, UINT64_MAX - w, "first master clock"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.machine << " against " << c.chip);
    RtlStateRefusalClear();
    const RtlLoadedClock clocks[] = {{"first", "clock", c.machine}, {"second", "clock", c.chip}};
    EXPECT_EQ(RtlLoadedClocksHold(c.machine, clocks, 2), c.refusal == nullptr);
    EXPECT_STREQ(RtlStateRefusalDetail(), c.refusal ? c.refusal : "");
  }
}

}  // namespace

namespace {

// Offsets of the record's fields the table below moves (exec_residue.h).
constexpr size_t kCpuCyclesAt = kResidueCpuAt + offsetof(CpuState, cycles);
constexpr size_t kQueueAt = kResiduePortQueueAt;
constexpr size_t kQueueReadAt = kQueueAt + 16384, kQueueWriteAt = kQueueAt + 16388;
constexpr size_t kAudioClockAt = kQueueAt + 16392;
constexpr size_t kBridgeAt = kResidueBridgeAt;

// Every 64-bit field of the execution record at both ends of the signed
// range, and port queues no run writes: a field a later step spends or sums
// is refused at load with its name; one only counted or compared for a
// change loads, and the frames after it end.
TEST_F(StateBounds, EveryWideFieldOfTheRecordIsHeldOrHarmless) {
  struct Field {
    const char *what;
    size_t at;          // in the record
    const char *named;  // null: any value loads
  } fields[] = {
      {"CPU cycle count", kCpuCyclesAt, nullptr},
      {"CPU master clock", kResidueCpuAt + offsetof(CpuState, master_clock), "execution state master clock"},
      {"instruction start", kResidueCpuAt + offsetof(CpuState, insn_start_clock), "execution state instruction start clock"},
      {"audio clock", kAudioClockAt, "execution state audio clock"},
      {"queue anchor (guest)", kQueueAt + 16400, nullptr},
      {"queue anchor (audio)", kQueueAt + 16408, nullptr},
      {"queue last guest time", kQueueAt + 16416, nullptr},
      {"queue last due", kQueueAt + 16424, "execution state audio-port queue last due"},
      {"beam clock", kResidueBeamClockAt, "execution state beam clock"},
      {"pace estimate", 0x4080, "execution state audio pace estimate"},
      {"last sync cycles", 0x4088, "execution state audio pace estimate"},
      {"last sync clock", 0x4090, "execution state audio last sync clock"},
      {"frame start", 0x4098, "execution state audio frame start clock"},
      {"main CPU estimate", 0x40A0, nullptr},
      {"bridge pending audio clocks", kBridgeAt + 8, "bridge record pending audio clocks"},
      {"bridge write epoch", kBridgeAt + 16, nullptr},
      {"bridge read epoch", kBridgeAt + 24, nullptr},
      {"bridge progress epoch", kBridgeAt + 32, nullptr},
      {"bridge bus clocks", kBridgeAt + 40, "bridge record bus clocks"},
      {"bridge deadline", kBridgeAt + 64, "bridge record deadline"},
      {"refresh phase", 0x44B8, "execution state refresh phase"},
      {"refresh charged", 0x44C0, "execution state refresh charged clock"},
      {"frame clock", kResidueFrameClockAt, "execution state frame clock"},
      {"frame audio position", kResidueFrameClockAt + 8, "execution state frame audio position"},
      {"frame audio end", kResidueFrameClockAt + 16, "execution state frame audio end position"},
      {"frame audio length", kResidueFrameClockAt + 24, "execution state frame audio length"},
      {"audio access offset", kResidueApuOffsetAt, "execution state audio access offset"},
  };
  struct Case {
    std::string what;
    std::function<void(Bytes &img, size_t record)> damage;
    const char *named;
  };
  std::vector<Case> cases;
  for (const Field &f : fields)
    for (uint64_t v : {uint64_t(INT64_MIN), uint64_t(INT64_MAX)})
      cases.push_back({std::string(f.what) + (v >> 63 ? " at INT64_MIN" : " at INT64_MAX"),
                       [at = f.at, v](Bytes &img, size_t r) { Put64(img, r + at, v); }, f.named});
  // Queues no run writes, about the record's own audio clock.
  auto queue = [](Bytes &img, size_t r, std::vector<uint64_t> ahead) {
    const uint64_t clock = le_get64(img.data() + r + kAudioClockAt);
    const uint32_t read = le_get32(img.data() + r + kQueueReadAt);
    for (uint32_t i = 0; i < ahead.size(); i++) {
      uint8_t *entry = img.data() + r + kQueueAt + 16 * ((read + i) & 1023);
      std::memset(entry, 0, 16);
      le_put64(entry, clock + ahead[i]);
      entry[8] = uint8_t(i & 3);
      entry[9] = uint8_t(i);
    }
    le_put32(img.data() + r + kQueueWriteAt, read + uint32_t(ahead.size()));
  };
  cases.push_back({"a full queue due 2^40 ahead",
                   [&](Bytes &img, size_t r) { queue(img, r, std::vector<uint64_t>(1024, kFar)); },
                   "execution state audio-port queue due"});
  cases.push_back({"two entries out of order", [&](Bytes &img, size_t r) { queue(img, r, {100, 50}); },
                   "execution state audio-port queue order"});
  cases.push_back({"one entry past the window", [&](Bytes &img, size_t r) { queue(img, r, {2000000}); },
                   "execution state audio-port queue due"});
  cases.push_back({"a full queue due within the window", [&](Bytes &img, size_t r) {
                     std::vector<uint64_t> ahead(1024);
                     for (uint32_t i = 0; i < 1024; i++) ahead[i] = 100 + i;
                     queue(img, r, ahead);
                   },
                   nullptr});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start("demo"));
    Bytes img = Save();
    c.damage(img, ExecutionStateAt() + 4);
    Reguard(img);
    const Bytes before = Save();
    const bool loaded = RtlLoadSnapshotFromMemory(img.data(), img.size());
    if (!c.named) {
      ASSERT_TRUE(loaded) << RtlSnapshotRefusal();
      for (int i = 0; i < 2; i++) RtlRunFrame(0);  // they end
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_NE(std::string(RtlSnapshotRefusal()).find(c.named), std::string::npos) << RtlSnapshotRefusal();
    EXPECT_TRUE(Save() == before) << "the machine changed";
  }
}

}  // namespace
