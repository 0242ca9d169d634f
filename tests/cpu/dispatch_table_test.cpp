// Dispatch tables: lookup by address and widths with the ROM bank mirror,
// the RAM guard's digest check and its throttled messages, computed
// dispatch of return targets, the per-instruction ROM check, the empty
// resume table and the entry reasons of coverage capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/cpu_state.h"
#include "cpu/dispatch.h"
#include "machine/snes.h"
#include "support/machine_helpers.h"
#include "support/test_support.h"

namespace {

uint32_t g_ran;  // address of the entry that ran last
uint32_t Entry8000(CpuState *) { return g_ran = 0x008000, 0; }
uint32_t EntryWram(CpuState *) { return g_ran = 0x7E2000, 0; }
uint32_t EntryWram0(CpuState *) { return g_ran = 0x7E3000, 0; }

class DispatchTable : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = skvtest::LoadRom("frame_calls");
    ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
    cpu_dispatch_reset_reports_for_test();
    g_ran = 0;
    g_cpu.flag_m = g_cpu.flag_x = g_cpu.flag_e = 0;
    cpu_mirrors_to_p(&g_cpu);
    // Bytes of the WRAM routine at $7E:2000 (wrapping past $7E:FFFF is
    // covered by the bank-wrap case below).
    for (int i = 0; i < 4; i++) g_ram[0x2000 + i] = static_cast<uint8_t>(0xA0 + i);
    guards_[0] = {0x7E2000, 4, dispatch_wram_fnv1a(g_ram, 0x7E2000, 4)};
    guards_[1] = {0x7E3000, 0, 0x811C9DC5u};
    cpu_select_program(rows_, 4, guards_, 2);
  }
  void TearDown() override {
    cpu_select_program(nullptr, 0, nullptr, 0);
    snes_free(g_snes);
    g_snes = nullptr;
  }
  std::vector<uint8_t> image_;
  const DispatchEntry rows_[4] = {
      {0x008000, {Entry8000, nullptr, nullptr, nullptr}, 2},
      {0x008100, {nullptr, nullptr, nullptr, nullptr}, 0},  // a row without entries
      {0x7E2000, {EntryWram, nullptr, nullptr, nullptr}, 0},
      {0x7E3000, {EntryWram0, nullptr, nullptr, nullptr}, 0},
  };
  RamRoutineGuard guards_[2];
};

TEST_F(DispatchTable, LookupByWidthsAndTheBankMirror) {
  EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x008000), Entry8000);
  EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x808000), nullptr);  // the lookup never tries the mirror
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x808000), 1);      // the retry does (same ROM byte)
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x808000), 2);
  EXPECT_EQ(cpu_dispatch_pc_matches(0x808000, 0x008000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x408000), 0);      // bank $40 is no LoROM mirror
  g_cpu.flag_x = 1;                                            // M0X1 has no variant
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008000), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008000, 1), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x008000, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x009000, 0), "missing_entry");
  // Nothing dispatches once the interpreted program is selected.
  g_cpu.flag_x = 0;
  cpu_select_interpreted_program();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x008000), 0);
}

TEST_F(DispatchTable, RamGuardRunsABodyOnlyOverTheBytesItWasMadeFrom) {
  EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x7E2000), EntryWram);
  EXPECT_EQ(g_cpu.open_bus, 0xA3);  // every guarded byte went over the bus
  EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x7E3000), EntryWram0);  // length 0: the FNV basis
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "compiled_entry_available_check_policy");

  g_ram[0x2003] ^= 0xFF;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 8; i++) EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x7E2000), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E2000, 0), "ram_guard_mismatch");
  // The 1st, 2nd, 4th and 8th failure print; the others do not.
  for (const char *n : {"[x1]", "[x2]", "[x4]", "[x8]"}) EXPECT_NE(err.find(n), std::string::npos) << n;
  for (const char *n : {"[x3]", "[x5]", "[x6]", "[x7]"}) EXPECT_EQ(err.find(n), std::string::npos) << n;
  EXPECT_NE(err.find("[ram-guard] $7E2000 live WRAM bytes no longer match the recompiled snapshot (expected FNV "),
            std::string::npos);

  // A body without a guard row never runs.
  guards_[1].digest = 0;  // the length-0 row now fails too
  cpu_select_program(rows_, 4, guards_, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(_cpu_dispatch_lookup(&g_cpu, 0x7E3000), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ram-guard] $7E3000 has an AOT body but no guard record; refusing to bounce, running interpreter "
            "floor [x1]\n");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E3000, 0), "ram_guard_missing");
}

TEST_F(DispatchTable, GuardDigestWrapsWithinTheBank) {
  g_ram[0xFFFF] = 0x11;
  g_ram[0x0000] = 0x22;
  g_ram[0x10000] = 0x33;  // $7F:0000 is not the next byte of $7E:FFFF
  uint32_t h = 0x811C9DC5u;
  for (uint8_t b : {0x11, 0x22}) h = (h ^ b) * 16777619u;
  EXPECT_EQ(dispatch_wram_fnv1a(g_ram, 0x7EFFFF, 2), h);
  h = 0x811C9DC5u;
  for (uint8_t b : {g_ram[0x1FFFF], g_ram[0x10000]}) h = (h ^ b) * 16777619u;
  EXPECT_EQ(dispatch_wram_fnv1a(g_ram, 0x7FFFFF, 2), h);
}

TEST_F(DispatchTable, ComputedDispatchOfReturnTargets) {
  // The continuation after a call (no row): S balanced, PB the target's
  // bank, the caller goes on.
  g_cpu.S = 0x1E00;
  g_cpu.PB = 0;
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x018123, 0x1E02, 0x008000), 0u);
  EXPECT_EQ(g_cpu.S, 0x1E02);
  EXPECT_EQ(g_cpu.PB, 0x01);
  EXPECT_EQ(g_ran, 0u);
  // A routine entry runs its body, found through the mirror as well.
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x808000, 0x1E04, 0x008000), 0u);
  EXPECT_EQ(g_ran, 0x008000u);
  EXPECT_EQ(g_cpu.PB, 0x80);
  EXPECT_EQ(g_cpu.host_return_valid, 0);
  // A row without a body is a routine entry all the same: the interpreter
  // runs it (sub_add: ACC += 3, CNT + 1, up to its RTS) instead of returning.
  g_ram[0x100] = 10;
  g_ram[0x101] = g_ram[0x102] = g_ram[0x103] = 0;
  g_cpu.S = 0x1E00;
  g_cpu.DB = 0;
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x008100, 0x1E02, 0x008000), 0u);
  EXPECT_EQ(g_ram[0x100], 13);
  EXPECT_EQ(g_ram[0x102], 1);
  EXPECT_EQ(g_cpu.S, 0x1E02);  // its RTS pulled two bytes
  uint64_t hits = 0, misses = 0;
  cpu_dispatch_found_totals(&hits, &misses);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(misses, 2u);
}

TEST_F(DispatchTable, RomCheckAndResumeTable) {
  struct Case {
    uint32_t pc, offset, length;
    int match;
  } cases[] = {
      {0x008000, 0x0000, 1, 1}, {0x808003, 0x0003, 4, 1}, {0x018000, 0x8000, 2, 1},
      {0x018000, 0x0000, 2, 0},  // bank 1 is the image's second 32 KiB
      {0x008000, 0x0000, 0, 0}, {0x008000, 0x0000, 5, 0},
      {0x03FFFE, 0x1FFFE, 4, 0},  // runs past the image
      {0x7E0000, 0x0000, 1, 0},   // WRAM is not ROM
  };
  for (const Case &c : cases)
    EXPECT_EQ(cpu_aot_rom_mapping_matches(c.pc, c.offset, c.length), c.match) << std::hex << c.pc;
  cpu_select_program(nullptr, 0, nullptr, 0);
  EXPECT_EQ(cpu_aot_resume_fn(&g_cpu, 0x008000), nullptr);  // the built-in resume table is empty
}

// A 96 KiB image fills a 128 KiB buffer whose last 32 KiB repeat its third
// bank: the same bytes, but no instruction was ever translated from there.
TEST(DispatchRomCheck, OffsetsInTheMirroredTailAreOutsideTheImage) {
  std::vector<uint8_t> image = mtest::MakeImage(0x18000, {mtest::HeaderSpec{}});
  for (size_t i = 0x10000; i < 0x18000; i++) image[i] = static_cast<uint8_t>(i * 7);
  Snes *s = SnesInit(image.data(), image.size());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->cart->romImageSize, 0x18000u);
  ASSERT_EQ(s->cart->romSize, 0x20000u);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x028000, 0x10000, 4), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x02FFFC, 0x17FFC, 4), 1);  // the image's last bytes
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x038000, 0x18000, 1), 0);  // the mirror of bank 2
  snes_free(g_snes);
  g_snes = nullptr;
}

}  // namespace
