// The console core reaches the layers above it only through its hook tables
// (machine/layer_hooks.h, apu/audio_trace_hooks.h).  This program links the
// core alone, so every table starts empty here: each case shows that the
// core runs with an empty slot as without that layer, and that a filled slot
// is called where the direct call was, with what the layer needs.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <utility>
#include <vector>

#include "apu/audio_trace_hooks.h"
#include "cpu/cpu_bus.h"
#include "cpu/interp_bridge.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/io_regs.h"
#include "machine/layer_hooks.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "support/machine_helpers.h"

namespace {

struct Write {
  uint32_t at;
  uint32_t before, after;
  bool operator==(const Write &o) const { return at == o.at && before == o.before && after == o.after; }
};
std::vector<Write> s_bytes, s_words;
std::vector<std::pair<int, uint8_t>> s_ports;  // CPU port writes queued
std::vector<std::pair<uint16_t, uint8_t>> s_filtered;
int s_filter_takes;
std::vector<uint32_t> s_frames;
std::vector<std::vector<int>> s_dma;  // channel, mode byte, source bank
std::vector<std::pair<const uint8_t *, uint64_t>> s_roms;
int s_states_loaded, s_ticks;

void Byte(uint32_t at, uint8_t before, uint8_t after) { s_bytes.push_back({at, before, after}); }
void Word(uint32_t at, uint16_t before, uint16_t after) { s_words.push_back({at, before, after}); }
void Port(int port, uint8_t value) { s_ports.push_back({port, value}); }
int Filter(uint16_t address, uint8_t value) {
  s_filtered.push_back({address, value});
  return s_filter_takes;
}
void FrameSnapshot(uint32_t frame) { s_frames.push_back(frame); }
void RecordDma(int channel, uint8_t mode, uint8_t bank) { s_dma.push_back({channel, mode, bank}); }
uint32_t RomLoaded(const uint8_t *rom, uint64_t size) {
  s_roms.push_back({rom, size});
  return 1;
}
void StateLoaded() { s_states_loaded++; }
void Tick() { s_ticks++; }

class LayerHooks : public mtest::MachineTest {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override {
    Clear();
    MachineTest::TearDown();
  }
  static void Clear() {
    g_snes_game_hooks = {};
    g_snes_mod_hooks = {};
    g_snes_diag_hooks = {};
    g_snes_feature_hooks = {};
    g_audio_trace_hooks = {};
    s_bytes.clear();
    s_words.clear();
    s_ports.clear();
    s_filtered.clear();
    s_frames.clear();
    s_dma.clear();
    s_roms.clear();
    s_filter_takes = s_states_loaded = s_ticks = 0;
  }
};

// A CPU write to an APU port is queued for the audio unit unless the mod
// runtime's filter takes it; with no filter every write is queued.
TEST_F(LayerHooks, ApuPortWritesAreQueuedUnlessTheModFilterTakesThem) {
  struct Case {
    const char *what;
    bool filter;
    int takes;
    bool queued;
  } cases[] = {{"no mod runtime", false, 0, true}, {"filter lets it through", true, 0, true},
               {"filter takes it", true, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(BootRom("map_lorom"), nullptr);
    g_audio_trace_hooks.on_cpu_port_write = Port;
    g_snes_mod_hooks.filter_apu_write = c.filter ? Filter : nullptr;
    s_filter_takes = c.takes;
    s_ports.clear();
    s_filtered.clear();
    WriteReg(0x2141, 0x5A);
    EXPECT_EQ(s_ports, (c.queued ? std::vector<std::pair<int, uint8_t>>{{1, 0x5A}}
                                 : std::vector<std::pair<int, uint8_t>>{}));
    EXPECT_EQ(s_filtered, (c.filter ? std::vector<std::pair<uint16_t, uint8_t>>{{0x2141, 0x5A}}
                                    : std::vector<std::pair<uint16_t, uint8_t>>{}));
  }
}

// The game's WRAM watch sees the offset and the bytes before and after of
// every store: the CPU bus (bank $7E/$7F and the low mirror, bytes and
// words), the WMDATA port and snes_write.  With its slots empty the stores
// land all the same.
TEST_F(LayerHooks, WramStoresShowTheGameWatchTheBytesBeforeAndAfter) {
  for (bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "watched" : "no watch");
    ASSERT_NE(BootRom("map_lorom"), nullptr);
    g_snes_game_hooks.wram_write_byte = watched ? Byte : nullptr;
    g_snes_game_hooks.wram_write_word = watched ? Word : nullptr;
    s_bytes.clear();
    s_words.clear();
    g_ram[0x10100] = 0x11;
    g_ram[0x0200] = 0x22;
    g_ram[0x0300] = 0x34;
    g_ram[0x0301] = 0x12;
    g_ram[0x0400] = 0x44;
    g_ram[0x0500] = 0x55;
    cpu_write8(&g_cpu, 0x7F, 0x0100, 0xA1);   // bank $7F
    cpu_write8(&g_cpu, 0x00, 0x0200, 0xA2);   // the low mirror
    cpu_write16(&g_cpu, 0x7E, 0x0300, 0xBEEF);
    WriteReg(0x2181, 0x00);                    // WMADD = $00400
    WriteReg(0x2182, 0x04);
    WriteReg(0x2183, 0x00);
    WriteReg(0x2180, 0xA3);
    snes_write(g_snes, 0x7E0500, 0xA4);
    EXPECT_EQ(g_ram[0x10100], 0xA1);
    EXPECT_EQ(g_ram[0x0200], 0xA2);
    EXPECT_EQ(g_ram[0x0300] | g_ram[0x0301] << 8, 0xBEEF);
    EXPECT_EQ(g_ram[0x0400], 0xA3);
    EXPECT_EQ(g_ram[0x0500], 0xA4);
    if (!watched) continue;
    EXPECT_EQ(s_bytes, (std::vector<Write>{{0x10100, 0x11, 0xA1}, {0x0200, 0x22, 0xA2}, {0x0400, 0x44, 0xA3},
                                           {0x0500, 0x55, 0xA4}}));
    EXPECT_EQ(s_words, (std::vector<Write>{{0x0300, 0x1234, 0xBEEF}}));
  }
}

// A watch on interpreted steps sees every step's PC and, leaving the
// registers as it found them (they are copied back into the step), changes
// nothing: the frames run as without it.
std::vector<uint32_t> s_steps;
void Step(uint32_t pc24) { s_steps.push_back(pc24); }

TEST_F(LayerHooks, AWatchOnInterpretedStepsChangesNothing) {
  std::vector<uint8_t> ram[2];
  for (int watched = 0; watched < 2; watched++) {
    RtlGameInfo game = mtest::BeamGame("steps");
    RtlRegisterGame(&game);
    // Equal runs from a fresh driver and bridge (as BeamRomTest boots).
    snes_beam_frame_driver_reset();
    interp_bridge_reset_dynamic_cache();
    ASSERT_NE(BootRom("frame_calls"), nullptr);
    g_snes_game_hooks.block_enter = watched ? Step : nullptr;
    s_steps.clear();
    for (int f = 0; f < 3; f++) RtlRunFrame(0);
    ram[watched].assign(g_ram, g_ram + kWramSize);
    g_snes_game_hooks.block_enter = nullptr;
    RtlRegisterGame(nullptr);
    if (!watched) continue;
    ASSERT_GT(s_steps.size(), 1000u) << "frame_calls runs on the interpreter";
    // sei, clc, xce, rep #$30, ldx #$1EFF, txs: the reset routine, step by step.
    EXPECT_EQ(std::vector<uint32_t>(s_steps.begin(), s_steps.begin() + 6),
              (std::vector<uint32_t>{0x008000, 0x008001, 0x008002, 0x008003, 0x008005, 0x008008}));
  }
  EXPECT_EQ(ram[0], ram[1]);
}

// What the diagnostics layer is told: the ROM's bytes at start-up, each DMA
// channel started, each frame, each snapshot load; and the mod runtime's
// frame tick once per frame.
TEST_F(LayerHooks, DiagnosticsAndTheModTickHearOfRomsDmaFramesAndLoads) {
  g_snes_diag_hooks.replay_rom_loaded = RomLoaded;
  g_snes_diag_hooks.ppudma_frame_snapshot = FrameSnapshot;
  g_snes_diag_hooks.ppudma_record_dma = RecordDma;
  g_snes_diag_hooks.replay_state_loaded = StateLoaded;
  g_snes_mod_hooks.frame_tick = Tick;
  ASSERT_NE(BootRom("map_lorom"), nullptr);
  ASSERT_EQ(s_roms.size(), 1u);
  EXPECT_EQ(s_roms[0].first, g_snes->cart->rom);
  EXPECT_EQ(s_roms[0].second, uint64_t(g_snes->cart->romImageSize));

  const uint32_t first = snes_frame_counter;
  RtlRunFrame(0);
  RtlRunFrame(0);
  EXPECT_EQ(s_frames, (std::vector<uint32_t>{first, first + 1}));
  EXPECT_EQ(s_ticks, 2);

  // Channels 1 and 3, one byte each from bank $7E to $2180.
  s_dma.clear();
  for (int ch : {1, 3}) {
    const uint16_t base = uint16_t(0x4300 + ch * 0x10);
    WriteReg(base + 0, 0x00);  // A to B, one register
    WriteReg(base + 1, 0x80);
    WriteReg(base + 2, 0x00);
    WriteReg(base + 3, 0x00);
    WriteReg(base + 4, 0x7E);
    WriteReg(base + 5, 0x01);
    WriteReg(base + 6, 0x00);
  }
  WriteReg(0x420B, 0x0A);
  EXPECT_EQ(s_dma, (std::vector<std::vector<int>>{{1, 0x00, 0x7E}, {3, 0x00, 0x7E}}));

  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  EXPECT_EQ(s_states_loaded, 1);
}

// Run-ahead (the features' slot) counts as paced: the host-pacing catch-up
// then adds no wall-clock cycles for a consumer that seems to have stopped.
// Without the slot, 260 ms with no consumer add the 32 ms' worth.
uint64_t s_now_ms;
uint64_t NowMs() { return s_now_ms; }
int RunAheadOn() { return 1; }
int s_paced = -1;
int Pace(int flag, uint32_t) { return s_paced = flag; }

TEST_F(LayerHooks, RunAheadCountsAsPacedForTheHostPacing) {
  for (bool runahead : {false, true}) {
    SCOPED_TRACE(runahead ? "run-ahead on" : "no features");
    ASSERT_NE(BootRom("map_lorom"), nullptr);
    g_snes_feature_hooks.runahead_active = runahead ? RunAheadOn : nullptr;
    g_audio_trace_hooks.on_pace = Pace;
    s_now_ms = uint64_t(1) << 40;  // far beyond what an earlier case left
    rtl_set_pace_clock_for_test(NowMs);
    rtl_reset_host_pacing();
    rtl_accumulate_apu_catchup();  // the first accumulation has no interval
    s_now_ms += 260;
    g_snes->apuCatchupCycles = 0;
    rtl_accumulate_apu_catchup();
    rtl_set_pace_clock_for_test(nullptr);
    EXPECT_DOUBLE_EQ(g_snes->apuCatchupCycles, runahead ? 0.0 : 32768.0);
    EXPECT_EQ(s_paced, runahead ? 1 : 0);
  }
}

}  // namespace
