// Mod hooks (arming, the contract, redirects through the interpreter
// bridge), operand overrides on declared ROM sites, and guarded patches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/interp_bridge.h"
#include "machine/snes.h"
#include "mods/mod_hooks.h"
#include "support/machine_helpers.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// --- Hook fixtures -----------------------------------------------------------
// Programs stay registered for the life of the process, so every table the
// tests use is registered once, before any test can fill the registry.
int g_calls[8];

uint32_t Redirect(CpuState *, uint32_t) { g_calls[0]++; return 0x00800C; }
uint32_t OwnSite(CpuState *, uint32_t) { g_calls[1]++; return 0x00800E; }
uint32_t StackAndBank(CpuState *cpu, uint32_t) {
  g_calls[2]++;
  cpu->S = static_cast<uint16_t>(cpu->S - 3);
  cpu->PB = 0x12;
  return 0;
}
uint32_t CountLow(CpuState *, uint32_t) { g_calls[3]++; return 0; }
uint32_t CountHigh(CpuState *, uint32_t) { g_calls[4]++; return 0; }
uint32_t Widths(CpuState *cpu, uint32_t) {
  cpu->flag_m ^= 1;
  cpu->flag_e = 1;
  cpu->flag_x = 1;  // with the width restored below, only the E/M change is reported
  cpu->X = 0x1234;
  cpu->flag_c = 1;
  return 0;
}
uint32_t OtherBank(CpuState *, uint32_t) { return 0x018010; }
uint32_t MirrorTarget(CpuState *, uint32_t) { return 0x008010; }

const uint16_t kTo800C[] = {0x800C};
const uint16_t kTo8010[] = {0x8010};

const ModHook kRomHooks[] = {
    {Redirect, "redirect", {0x008008}, 1, kTo800C, 1, 0},
    {OwnSite, "own_site", {0x00800C}, 1, kTo8010, 1, 1},
    {StackAndBank, "stack_bank", {0x008010}, 1, nullptr, 0, 2},
    {CountLow, "low_mirror", {0x008014}, 1, nullptr, 0, 3},
    {CountHigh, "high_mirror", {0x808014}, 1, nullptr, 0, 4},
};
uint8_t g_rom_armed[5];

const ModHook kUnitHooks[] = {
    {Widths, "widths", {0x00A000}, 1, nullptr, 0, 0},
    {OtherBank, "other_bank", {0x00A010, 0x02A010}, 2, kTo8010, 1, 1},
    {MirrorTarget, "mirror_target", {0x00A020}, 1, kTo8010, 1, 2},
    {Widths, "inert", {0x00A030}, 0, nullptr, 0, 3},
};
uint8_t g_unit_armed[4];

ModHook g_fillers[16][1];
uint8_t g_filler_armed[16];

void RegisterTables() {
  static bool done = [] {
    EXPECT_EQ(snes_mod_hook_register_program(kRomHooks, 5, g_rom_armed), 1);
    EXPECT_EQ(snes_mod_hook_register_program(kUnitHooks, 4, g_unit_armed), 1);
    return true;
  }();
  (void)done;
}

class ModHooks : public mtest::MachineTest {
 protected:
  void SetUp() override {
    RegisterTables();
    std::memset(g_calls, 0, sizeof g_calls);
    rom_ = skvtest::LoadRom("mod_hooks");
    ASSERT_NE(Boot(rom_), nullptr);
  }
  void TearDown() override {
    snes_mod_hook_disarm_all();
    snes_mod_operand_clear_all();
    MachineTest::TearDown();
  }
  // Runs the fixture routine from bank `bank` up to its WAI with the
  // markers cleared to $EE.
  static void Run(uint8_t bank = 0x00) {
    for (int a = 0x10; a <= 0x18; a += 2) g_cpu.ram[a] = 0xEE;
    g_cpu.flag_e = 0;
    g_cpu.flag_m = g_cpu.flag_x = 1;
    g_cpu.D = 0;
    g_cpu.DB = 0;
    g_cpu.S = 0x1FF;
    cpu_mirrors_to_p(&g_cpu);
    interp_bridge_set_master_deadline(0);
    interp_bridge_run_until_quiescent(&g_cpu, static_cast<uint32_t>(bank) << 16 | 0x8000);
  }
  static std::vector<uint8_t> Markers() {
    std::vector<uint8_t> m;
    for (int a = 0x10; a <= 0x18; a += 2) m.push_back(g_cpu.ram[a]);
    return m;
  }
  std::vector<uint8_t> rom_;
};

TEST_F(ModHooks, RegistryCountsHooksAndRefusesASeventeenthProgram) {
  EXPECT_EQ(snes_mod_hook_register_program(nullptr, 1, g_filler_armed), 0);
  EXPECT_EQ(snes_mod_hook_register_program(g_fillers[0], 1, nullptr), 0);
  EXPECT_EQ(snes_mod_hook_register_program(kRomHooks, 5, g_rom_armed), 1);  // already there
  uint32_t before = snes_mod_hook_count();
  int added = 0;
  for (int i = 0; i < 16 && snes_mod_hook_count() < before + 16; i++) {
    CaptureStderr();
    int ok = snes_mod_hook_register_program(g_fillers[i], 1, &g_filler_armed[i]);
    std::string err = GetCapturedStderr();
    if (!ok) {
      EXPECT_EQ(err, "[mod_hook] program registry full (16); a program's 1 hooks can never be armed\n");
      break;
    }
    added++;
  }
  EXPECT_EQ(added, 14);  // two fixture programs + 14 = 16
  EXPECT_EQ(snes_mod_hook_count(), before + 14);
  EXPECT_EQ(snes_mod_hook_at(0), &kRomHooks[0]);
  EXPECT_EQ(snes_mod_hook_at(5), &kUnitHooks[0]);
  EXPECT_EQ(snes_mod_hook_at(snes_mod_hook_count()), nullptr);
  EXPECT_EQ(snes_mod_hook_register_program(kUnitHooks, 4, g_unit_armed), 1);  // still "already there"
}

TEST_F(ModHooks, InterpretedRunRedirectsRefusesAndRestores) {
  Run();
  const std::vector<uint8_t> stock = {0x0F, 0x11, 0x22, 0x33, 0x44};
  ASSERT_EQ(Markers(), stock);

  // A redirect to a declared target skips the store of $12.
  EXPECT_EQ(snes_mod_hook_arm(0x008008, 1), 1);
  EXPECT_EQ(snes_mod_hook_is_armed(0x008008), 1);
  Run();
  EXPECT_EQ(g_calls[0], 1);
  EXPECT_EQ(Markers(), (std::vector<uint8_t>{0x0F, 0xEE, 0x22, 0x33, 0x44}));
  snes_mod_hook_arm(0x008008, 0);
  EXPECT_EQ(snes_mod_hook_is_armed(0x008008), 0);

  // The own site's next address is not a declared target: refused once
  // with a line, and the instruction runs.
  snes_mod_hook_arm(0x00800C, 1);
  CaptureStderr();
  Run();
  Run();
  EXPECT_EQ(GetCapturedStderr(),
            "[mod_hook] own_site at $00800C broke its contract: returned a PC that is not a declared "
            "mod_hook_target (corrected; reported once)\n");
  EXPECT_EQ(g_calls[1], 2);
  EXPECT_EQ(Markers(), stock);

  // S and PB are put back (the routine still reaches its end in bank 0),
  // one line per kind, none the second time.
  snes_mod_hook_arm(0x008010, 1);
  CaptureStderr();
  Run();
  EXPECT_EQ(g_cpu.S, 0x1FF);
  Run();
  EXPECT_EQ(GetCapturedStderr(),
            "[mod_hook] stack_bank at $008010 broke its contract: changed S (corrected; reported once)\n"
            "[mod_hook] stack_bank at $008010 broke its contract: changed PB (corrected; reported once)\n");
  EXPECT_EQ(g_calls[2], 2);
  EXPECT_EQ(Markers(), stock);
}

TEST_F(ModHooks, MirrorSitesShareTheInterpreterEntry) {
  EXPECT_EQ(snes_mod_hook_arm(0x008014, 1), 1);
  EXPECT_EQ(snes_mod_hook_arm(0x008014, 1), 1);  // no-op the second time
  EXPECT_EQ(snes_mod_hook_arm(0x808014, 1), 1);
  Run(0x80);
  Run(0x00);
  EXPECT_EQ(g_calls[3], 1);  // each hook fires at its own 24-bit PC only
  EXPECT_EQ(g_calls[4], 1);
  // Disarming the $00 hook keeps the entry the $80 hook needs.
  snes_mod_hook_arm(0x008014, 0);
  Run(0x80);
  Run(0x00);
  EXPECT_EQ(g_calls[3], 1);
  EXPECT_EQ(g_calls[4], 2);
  snes_mod_hook_disarm_all();
  Run(0x80);
  EXPECT_EQ(g_calls[4], 2);
  EXPECT_EQ(snes_mod_hook_arm(0x00FFFF, 1), 0);
}

TEST_F(ModHooks, InvokeRestoresWidthsRebuildsPAndChecksTargets) {
  CpuState cpu{};
  cpu.flag_m = 1;
  cpu.flag_x = 0;
  cpu.X = 0x5678;
  cpu.Y = 0x9ABC;
  cpu.S = 0x1F0;
  cpu.PB = 0x00;
  CaptureStderr();
  EXPECT_EQ(snes_mod_hook_invoke(&cpu, &kUnitHooks[0], 0x00A000, nullptr), 0u);
  EXPECT_EQ(GetCapturedStderr(),
            "[mod_hook] widths at $00A000 broke its contract: changed M, X or E (corrected; reported once)\n");
  EXPECT_EQ(cpu.flag_m, 1);
  EXPECT_EQ(cpu.flag_x, 0);
  EXPECT_EQ(cpu.flag_e, 0);
  EXPECT_EQ(cpu.P, 0x21);  // M from the restore, C from the hook
  EXPECT_EQ(cpu.X, 0x1234);  // 16-bit index: kept whole

  // With X set the index high bytes are cleared.
  cpu.flag_x = 1;
  cpu.X = 0x5678;
  cpu.Y = 0x9ABC;
  CaptureStderr();
  snes_mod_hook_invoke(&cpu, &kUnitHooks[0], 0x00A000, nullptr);
  EXPECT_EQ(GetCapturedStderr(), "");  // the same kind again: quiet
  EXPECT_EQ(cpu.X, 0x34);
  EXPECT_EQ(cpu.Y, 0xBC);

  // A declared target is accepted only in a site's bank, and comes back in
  // the bank of the PC that fired (the $80 mirror here).
  CaptureStderr();
  EXPECT_EQ(snes_mod_hook_invoke(&cpu, &kUnitHooks[1], 0x00A010, nullptr), 0u);
  EXPECT_NE(GetCapturedStderr().find("other_bank at $00A010 broke its contract: returned a PC"), std::string::npos);
  EXPECT_EQ(snes_mod_hook_invoke(&cpu, &kUnitHooks[2], 0x80A020, nullptr), 0x808010u);
  EXPECT_EQ(snes_mod_hook_invoke(nullptr, &kUnitHooks[2], 0x00A020, nullptr), 0u);
  // A hook without sites never arms.
  EXPECT_EQ(snes_mod_hook_arm(0x00A030, 1), 0);
}

// --- Operand overrides ---------------------------------------------------------
TEST_F(ModHooks, OperandOverrideChangesTheInterpretedImmediate) {
  // No active override: the stock value, without a cartridge.
  Snes *keep = g_snes;
  g_snes = nullptr;
  EXPECT_EQ(snes_mod_operand_lookup(0x008004, 0x1234), 0x1234);
  g_snes = keep;

  const uint32_t offsets[] = {0x0008, 0x0004, 0x0004};
  EXPECT_EQ(snes_mod_operand_register_sites(nullptr, 2), 0);
  EXPECT_EQ(snes_mod_operand_register_sites(offsets, 0), 1);
  EXPECT_EQ(snes_mod_operand_register_sites(offsets, SIZE_MAX), 0);
  ASSERT_EQ(snes_mod_operand_register_sites(offsets, 3), 1);

  EXPECT_EQ(snes_mod_operand_set(0x008004, 0x00F0), 1);
  EXPECT_EQ(snes_mod_operand_set(0x808004, 0x00F0), 1);  // the same site, still one active
  EXPECT_EQ(snes_mod_operand_active_count(), 1u);
  Run();
  EXPECT_EQ(Markers()[0], 0xF0);

  // An active override survives its offset being declared again.
  ASSERT_EQ(snes_mod_operand_register_sites(offsets + 1, 1), 1);
  uint16_t v = 0;
  EXPECT_EQ(snes_mod_operand_get(0x808004, &v), 1);
  EXPECT_EQ(v, 0x00F0);
  EXPECT_EQ(snes_mod_operand_lookup(0x008008, 0x77), 0x77);  // declared, not active

  struct Case {
    uint32_t address;
  } undeclared[] = {{0x008005}, {0x01000000}, {0x7E0004}};
  for (const Case &c : undeclared) {
    CaptureStderr();
    EXPECT_EQ(snes_mod_operand_set(c.address, 1), 0);
    char line[96];
    std::snprintf(line, sizeof line,
                  "[mod_operand] $%06X is not a declared mod_operand site; the operand stays stock\n", c.address);
    EXPECT_EQ(GetCapturedStderr(), line);
  }
  snes_mod_operand_clear(0x008004);
  snes_mod_operand_clear(0x008004);
  EXPECT_EQ(snes_mod_operand_active_count(), 0u);
  Run();
  EXPECT_EQ(Markers()[0], 0x0F);
  snes_mod_operand_set(0x008004, 1);
  snes_mod_operand_set(0x008008, 2);
  snes_mod_operand_clear_all();
  EXPECT_EQ(snes_mod_operand_active_count(), 0u);
  EXPECT_EQ(snes_mod_operand_get(0x008008, &v), 0);
}

// --- Guarded patches -------------------------------------------------------------
class GuardedPatches : public ::testing::Test {
 protected:
  void TearDown() override {
    guarded_patch_revert_all();
    while (guarded_patch_registered_count()) guarded_patch_unregister(guarded_patch_registered_at(0));
  }
  uint8_t mem[4] = {1, 2, 3, 4};
  const uint8_t stock[2] = {2, 3};
  const uint8_t mine[2] = {9, 8};
  GuardedPatch p{};
  void Init() { ASSERT_EQ(guarded_patch_init(&p, nullptr, mem + 1, 2, stock, mine), 0); }
  std::vector<uint8_t> Mem() const { return {mem, mem + 4}; }
};

TEST_F(GuardedPatches, SinglePatchStatuses) {
  Init();
  EXPECT_STREQ(p.name, "guarded_patch");
  EXPECT_EQ(guarded_patch_revert(&p), 2);
  EXPECT_EQ(guarded_patch_apply(&p), 0);
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 9, 8, 4}));
  EXPECT_EQ(guarded_patch_apply(&p), 1);
  EXPECT_EQ(guarded_patch_verify(&p), 0);
  // Someone overwrote the patched bytes: verify and revert see it, and the
  // revert still puts the expected bytes back.
  mem[2] = 0x55;
  EXPECT_EQ(guarded_patch_verify(&p), 4);
  EXPECT_EQ(guarded_patch_revert(&p), 4);
  EXPECT_STREQ(guarded_patch_status_name(p.status), "patch-mismatch");
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(p.mismatch_count, 2u);
  // Applying over bytes it does not expect writes nothing.
  mem[1] = 7;
  EXPECT_EQ(guarded_patch_apply(&p), 3);
  EXPECT_EQ(guarded_patch_verify(&p), 3);
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 7, 3, 4}));
  EXPECT_EQ(p.apply_count, 1u);

  // Length 0 or 257, or a null target, is invalid everywhere.
  for (uint64_t len : {uint64_t{0}, uint64_t{257}}) {
    GuardedPatch bad{};
    std::vector<uint8_t> big(300);
    EXPECT_EQ(guarded_patch_init(&bad, "bad", big.data(), len, big.data(), big.data()), 5);
    for (int (*op)(GuardedPatch *) : {guarded_patch_apply, guarded_patch_revert, guarded_patch_verify,
                                      guarded_patch_register})
      EXPECT_EQ(op(&bad), 5);
  }
  GuardedPatch bad{};
  EXPECT_EQ(guarded_patch_init(&bad, "bad", nullptr, 2, stock, mine), 5);
  EXPECT_EQ(guarded_patch_init(nullptr, "bad", mem, 2, stock, mine), 5);
  EXPECT_EQ(guarded_patch_apply(nullptr), 5);
  const char *names[] = {"ok", "already-applied", "not-applied", "expected-mismatch", "patch-mismatch",
                         "invalid", "registry-full", "unknown"};
  for (int code = 0; code <= 7; code++) EXPECT_STREQ(guarded_patch_status_name(code), names[code]);
  EXPECT_STREQ(guarded_patch_status_name(-1), "unknown");
}

TEST_F(GuardedPatches, SuspendResumeAndRevertAll) {
  Init();
  ASSERT_EQ(guarded_patch_register(&p), 0);
  EXPECT_EQ(guarded_patch_register(&p), 0);
  EXPECT_EQ(guarded_patch_registered_count(), 1u);
  guarded_patch_apply(&p);

  // Nested: the outer suspend takes the patch out, the inner pair does
  // nothing, the matching resume puts it back.
  guarded_patch_suspend_all();
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 2, 3, 4}));
  guarded_patch_suspend_all();
  guarded_patch_resume_all();
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(guarded_patch_revert(&p), 2);  // suspended: not in force
  guarded_patch_resume_all();
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 9, 8, 4}));
  EXPECT_EQ(p.suspended, 0);
  guarded_patch_resume_all();  // depth 0: nothing
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 9, 8, 4}));

  // Rewritten while suspended: resume drops it and leaves the bytes.
  guarded_patch_suspend_all();
  mem[1] = 0x66;
  guarded_patch_resume_all();
  EXPECT_STREQ(guarded_patch_status_name(p.status), "expected-mismatch");
  EXPECT_EQ(p.applied, 0);
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 0x66, 3, 4}));

  // revert_all writes back patches in force only, and clears every state
  // and the suspension depth.
  mem[1] = 2;
  uint8_t other_mem[1] = {5};
  const uint8_t five = 5, six = 6;
  GuardedPatch q{};
  guarded_patch_init(&q, "q", other_mem, 1, &five, &six);
  guarded_patch_register(&q);
  guarded_patch_apply(&p);
  guarded_patch_suspend_all();
  guarded_patch_apply(&q);  // applying a suspended-era patch puts it in force on its own
  guarded_patch_suspend_all();
  guarded_patch_revert_all();
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(other_mem[0], 5);
  EXPECT_EQ(p.applied | p.suspended | q.applied | q.suspended, 0);
  guarded_patch_apply(&p);
  guarded_patch_resume_all();  // depth was reset: nothing to resume
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 9, 8, 4}));

  // Unregistering moves the last entry into the gap and leaves bytes alone.
  guarded_patch_unregister(&p);
  EXPECT_EQ(guarded_patch_registered_at(0), &q);
  EXPECT_EQ(guarded_patch_registered_at(1), nullptr);
  EXPECT_EQ(Mem(), (std::vector<uint8_t>{1, 9, 8, 4}));
  guarded_patch_unregister(&q);  // before the record goes
}

TEST_F(GuardedPatches, SixtyFifthRegistrationIsRefused) {
  std::vector<uint8_t> bytes(65, 0);
  const uint8_t zero = 0, one = 1;
  std::vector<GuardedPatch> many(65);
  for (int i = 0; i < 64; i++) {
    guarded_patch_init(&many[i], "m", &bytes[i], 1, &zero, &one);
    ASSERT_EQ(guarded_patch_register(&many[i]), 0) << i;
  }
  guarded_patch_init(&many[64], "m", &bytes[64], 1, &zero, &one);
  EXPECT_EQ(guarded_patch_register(&many[64]), 6);
  EXPECT_STREQ(guarded_patch_status_name(many[64].status), "registry-full");
  for (GuardedPatch &m : many) guarded_patch_unregister(&m);  // before the records go
}

}  // namespace
