// Translated routines under the dispatch contract: hand-written routines in
// the generated form for the subroutines of frame_calls.sfc (a JSR leaf, a
// routine calling a translated, an interpreted and a routine that pulls its
// own return address, and a JSL routine in bank 1), registered as a program
// module.  The program must behave exactly as without the module: the same
// WRAM, registers and master clock after whole frames, and after runs cut
// into tiny slices whose deadlines fall inside the routines.  Also the RAM
// guard and the dispatch table lookups with the bank mirror.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/generated_form.h"
#include "support/machine_helpers.h"
#include "machine/audio_sync.h"
#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "util/digest.h"
#include "cpu/dispatch.h"
#include "machine/frame_driver.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/program_module.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"

namespace {

// ---------------------------------------------------------------------------
// The routines of frame_calls.s in the generated form
// ---------------------------------------------------------------------------
using namespace gentest;

// WRAM variables of frame_calls.s (DB = 0 reaches them).
enum : uint16_t { kAcc = 0x0100, kCnt = 0x0102, kFar = 0x0106 };

// $00:8100 sub_add: ACC += 3; CNT++; rts
uint32_t bank_00_8100_M0X0(CpuState *c) {
  STEP(ModeEntry(c, "bank_00_8100_M0X0", 0x8100));
  Frame f;
  STEP(Prologue(c, f, 0x8100));
  STEP(Insn(c, f, 0x8100, 3, 5, 0, 0x01));  // lda ACC
  c->A = cpu_read16_paced(c, c->DB, kAcc);
  SetNZ16(c, c->A);
  WatchdogCheck();
  STEP(Insn(c, f, 0x8103, 1, 2, 1, 0x18));  // clc
  c->flag_c = 0;
  cpu_mirrors_to_p(c);
  WatchdogCheck();
  STEP(Insn(c, f, 0x8104, 3, 3, 0, 0x00));  // adc #$0003
  {
    uint32_t sum = c->A + 3u + c->flag_c;
    uint16_t res = static_cast<uint16_t>(sum);
    c->flag_v = ((~(c->A ^ 3u) & (c->A ^ res)) >> 15) & 1;
    c->flag_c = sum > 0xFFFF;
    c->A = res;
    SetNZ16(c, res);
  }
  WatchdogCheck();
  STEP(Insn(c, f, 0x8107, 3, 5, 0, 0x01));  // sta ACC
  cpu_write16_paced(c, c->DB, kAcc, c->A);
  WatchdogCheck();
  STEP(Insn(c, f, 0x810A, 3, 8, 1, 0x01));  // inc CNT
  {
    uint16_t v = static_cast<uint16_t>(cpu_read16_paced(c, c->DB, kCnt) + 1);
    cpu_write16_paced(c, c->DB, kCnt, v);
    SetNZ16(c, v);
  }
  WatchdogCheck();
  STEP(Insn(c, f, 0x810D, 1, 6, 3, 0x60));  // rts
  return Return(c, f, 0x810D, 2);
}

uint32_t bank_00_8140_M0X0(CpuState *c);

// $00:8120 sub_nest: jsr sub_add; jsr sub_plain; jsr sub_pull; stz ACC; rts
uint32_t bank_00_8120_M0X0(CpuState *c) {
  STEP(ModeEntry(c, "bank_00_8120_M0X0", 0x8120));
  Frame f;
  STEP(Prologue(c, f, 0x8120));
  STEP(Insn(c, f, 0x8120, 3, 6, 1, 0x81));
  STEP(Call(c, 0x8120, 0x008100, 2, bank_00_8100_M0X0));
  WatchdogCheck();
  STEP(Insn(c, f, 0x8123, 3, 6, 1, 0x81));
  STEP(Call(c, 0x8123, 0x008160, 2, nullptr));  // no translated body
  WatchdogCheck();
  STEP(Insn(c, f, 0x8126, 3, 6, 1, 0x81));
  STEP(Call(c, 0x8126, 0x008140, 2, bank_00_8140_M0X0));
  WatchdogCheck();
  STEP(Insn(c, f, 0x8129, 3, 5, 0, 0x01));  // stz ACC (not reached: sub_pull skips us)
  cpu_write16_paced(c, c->DB, kAcc, 0);
  WatchdogCheck();
  STEP(Insn(c, f, 0x812C, 1, 6, 3, 0x60));
  return Return(c, f, 0x812C, 2);
}

// $00:8140 sub_pull: pla; rts (returns to its caller's caller)
uint32_t bank_00_8140_M0X0(CpuState *c) {
  STEP(ModeEntry(c, "bank_00_8140_M0X0", 0x8140));
  Frame f;
  STEP(Prologue(c, f, 0x8140));
  STEP(Insn(c, f, 0x8140, 1, 5, 2, 0x68));  // pla
  {
    uint8_t lo = cpu_read8_paced(c, 0, ++c->S);
    uint8_t hi = cpu_read8_paced(c, 0, ++c->S);
    c->A = static_cast<uint16_t>(hi << 8 | lo);
    SetNZ16(c, c->A);
  }
  WatchdogCheck();
  STEP(Insn(c, f, 0x8141, 1, 6, 3, 0x60));
  return Return(c, f, 0x8141, 2);
}

// $01:8000 sub_far: lda ACC; eor FAR; sta FAR; rtl
uint32_t bank_01_8000_M0X0(CpuState *c) {
  STEP(ModeEntry(c, "bank_01_8000_M0X0", 0x8000));
  Frame f;
  STEP(Prologue(c, f, 0x8000));
  STEP(Insn(c, f, 0x8000, 3, 5, 0, 0x01));
  c->A = cpu_read16_paced(c, c->DB, kAcc);
  SetNZ16(c, c->A);
  WatchdogCheck();
  STEP(Insn(c, f, 0x8003, 3, 5, 0, 0x01));
  c->A ^= cpu_read16_paced(c, c->DB, kFar);
  SetNZ16(c, c->A);
  WatchdogCheck();
  STEP(Insn(c, f, 0x8006, 3, 5, 0, 0x01));
  cpu_write16_paced(c, c->DB, kFar, c->A);
  WatchdogCheck();
  STEP(Insn(c, f, 0x8009, 1, 6, 2, 0x6B));  // rtl: 12 clocks inside
  return Return(c, f, 0x8009, 3);
}

const DispatchEntry kCallsTable[] = {
    {0x008100, {bank_00_8100_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x008120, {bank_00_8120_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x008140, {bank_00_8140_M0X0, nullptr, nullptr, nullptr}, 0},
    {0x018000, {bank_01_8000_M0X0, nullptr, nullptr, nullptr}, 0},
};

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------
void GameInit() { RtlApuUseMasterClock(true, 0); }

struct Outcome {
  uint8_t wram[32];  // SHA-256
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p;
  uint64_t clock;
  uint32_t resume;
  uint16_t vars[6];
  bool operator==(const Outcome &o) const {
    return std::memcmp(wram, o.wram, 32) == 0 && a == o.a && x == o.x && y == o.y && s == o.s && d == o.d &&
           db == o.db && pb == o.pb && p == o.p && clock == o.clock && resume == o.resume;
  }
};

std::string Describe(const Outcome &o) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X clock=%llu resume=%06X "
                "acc=%u cnt=%u plain=%u far=%u iter=%u frames=%u",
                o.a, o.x, o.y, o.s, o.d, o.db, o.pb, o.p, static_cast<unsigned long long>(o.clock), o.resume,
                o.vars[0], o.vars[1], o.vars[2], o.vars[3], o.vars[4], o.vars[5]);
  return buf;
}

class TranslatedRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = skvtest::LoadRom("frame_calls");
    // The registry keeps the pointer for the rest of the process, so the
    // record must outlive this fixture.
    static SnesProgramModule s_module;
    s_module = SnesProgramModule{};
    s_module.id = "calls";
    s_module.second_name = "";
    s_module.dispatch = kCallsTable;
    s_module.dispatch_count = sizeof kCallsTable / sizeof kCallsTable[0];
    s_module.expected_rom_size = static_cast<uint32_t>(image_.size());
    sha256_compute(image_.data(), image_.size(), s_module.expected_rom_sha256);
    s_module.program_digest = s_module.build_digest = "";
    if (!snes_program_module_find("calls")) snes_program_module_register(&s_module);
    table_.title = "calls";
    table_.init = GameInit;
    table_.run_frame = snes_beam_frame_driver_run_frame;
    table_.reset_hook_a = snes_beam_frame_driver_reset;
  }
  void TearDown() override {
    snes_program_module_select(nullptr);
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
  }

  void Boot(bool with_module) {
    snes_free(g_snes);
    RtlRegisterGame(&table_);
    snes_beam_frame_driver_reset();
    ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
    const SnesProgramModule *m = snes_program_module_find("calls");
    ASSERT_TRUE(snes_program_module_rom_matches(m, image_.data(), image_.size()));
    snes_program_module_select(with_module ? m : nullptr);
    cpu_dispatch_reset_reports_for_test();
  }

  Outcome Capture() const {
    Outcome o{};
    sha256_compute(g_ram, kWramSize, o.wram);
    mtest::TakeCpuRegisters(o);
    o.clock = g_cpu.master_clock;
    snes_beam_frame_driver_get_position(&o.resume, nullptr);
    for (int i = 0; i < 6; i++) o.vars[i] = static_cast<uint16_t>(g_ram[0x100 + 2 * i] | g_ram[0x101 + 2 * i] << 8);
    return o;
  }

  Outcome Frames(bool with_module, int frames) {
    Boot(with_module);
    for (int f = 0; f < frames; f++) RtlRunFrame(0);
    return Capture();
  }

  // Boots (one frame from the reset vector), then runs slices of `slice`
  // clocks straight through the bridge until `total` clocks have passed.
  Outcome Slices(bool with_module, uint64_t slice, uint64_t total) {
    Boot(with_module);
    RtlRunFrame(0);
    uint32_t pc = 0;
    snes_beam_frame_driver_get_position(&pc, nullptr);
    pc = mtest::RunBridgeSlices(pc, slice, total);
    Outcome o = Capture();
    o.resume = pc;
    return o;
  }

  std::vector<uint8_t> image_;
  RtlGameInfo table_{};
};

TEST_F(TranslatedRoutines, WholeFramesMatchTheInterpreter) {
  Outcome plain = Frames(false, 30);
  uint64_t bounces_before = g_interp_bridge_bounces;
  Outcome translated = Frames(true, 30);
  uint64_t hits = 0, misses = 0;
  cpu_dispatch_found_totals(&hits, &misses);
  // The routines ran: calls from interpreted code reached them, and
  // sub_pull's return through two frames came out right.
  EXPECT_GT(hits, 1000u);
  EXPECT_GT(g_interp_bridge_bounces, bounces_before);
  EXPECT_GT(translated.vars[4], 1000u);                // ITER: the loop goes round
  EXPECT_EQ(translated.vars[2], translated.vars[4]);   // sub_plain once per pass
  EXPECT_NE(translated.vars[0], 0u);                   // sub_nest's dead store never ran
  EXPECT_EQ(translated.vars[5], 29u);                  // NMIs
  EXPECT_TRUE(plain == translated) << "interpreted: " << Describe(plain) << "\ntranslated:  " << Describe(translated);
}

TEST_F(TranslatedRoutines, TinySlicesMatchTheInterpreter) {
  // Deadlines land on every instruction (1), and at points inside the
  // routines that move with each slice size.
  for (uint64_t slice : {1u, 7u, 23u, 61u, 150u}) {
    Outcome plain = Slices(false, slice, 40000);
    Outcome translated = Slices(true, slice, 40000);
    EXPECT_TRUE(plain == translated) << "slice " << slice << "\ninterpreted: " << Describe(plain)
                                     << "\ntranslated:  " << Describe(translated);
    EXPECT_GT(translated.vars[4], 20u) << slice;
  }
}

}  // namespace
