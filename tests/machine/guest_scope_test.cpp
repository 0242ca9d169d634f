// Guest-scope runs: a routine that drives the guest (registers, WRAM, video
// memory, DMA, interrupt enables, audio ports, clocks) leaves every record
// of the machine as it found it, whether it returns or its budget runs out;
// the refusals; the scope's own view while it runs.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "apu/spc700.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "cpu/interp_bridge_local.h"
#include "machine/audio_sync.h"
#include "machine/cpu_regs.h"
#include "machine/dma.h"
#include "machine/exec_residue.h"
#include "machine/rollback.h"
#include "machine/rtl.h"
#include "ppu/ppu.h"
#include "support/machine_helpers.h"
#include "util/digest.h"

namespace {

using Digest = std::array<uint8_t, 32>;

Digest Sha(const void *p, size_t n) {
  Digest d;
  ovmod_sha256_compute(p, n, d.data());
  return d;
}

// SHA-256 of every record of the machine and of the execution residue,
// by name, so that a difference says where it is.
std::map<std::string, Digest> MachineDigests() {
  Snes *s = g_snes;
  std::map<std::string, Digest> d;
  d["Snes"] = Sha(s, sizeof *s);
  d["Cpu"] = Sha(s->cpu, sizeof *s->cpu);
  d["Dma"] = Sha(s->dma, sizeof *s->dma);
  d["Ppu"] = Sha(s->ppu, sizeof *s->ppu);
  d["Apu"] = Sha(s->apu, sizeof *s->apu);
  d["Spc"] = Sha(s->apu->spc, sizeof *s->apu->spc);
  d["Dsp"] = Sha(s->apu->dsp, sizeof *s->apu->dsp);
  d["Cart"] = Sha(s->cart, sizeof *s->cart);
  d["Sram"] = s->cart->sram ? Sha(s->cart->sram, static_cast<size_t>(s->cart->sramSize)) : Digest{};
  d["Wram"] = Sha(g_ram, kWramSize);
  d["CpuState"] = Sha(&g_cpu, sizeof g_cpu);
  static RollbackResidue r;
  rtl_rb_residue_capture(&r);
  d["Residue"] = Sha(r.bytes, sizeof r.bytes);
  return d;
}

void ExpectSameRecords(const std::map<std::string, Digest> &before) {
  std::map<std::string, Digest> now = MachineDigests();
  for (const auto &[name, digest] : before) EXPECT_TRUE(now[name] == digest) << name << " changed";
}

// Emulation mode, 8-bit: VRAM port set-up, a DMA of 32 bytes from $7E:4000
// to VRAM, an audio-port write, a WRAM write, NMI and auto-joypad on,
// screen brightness, a direct-page increment, then RTS out of the run.
const uint8_t kBusyCode[] = {
    0xA9, 0x80, 0x8D, 0x15, 0x21, 0x9C, 0x16, 0x21, 0x9C, 0x17, 0x21,  // VMAIN, VMADD
    0xA9, 0x01, 0x8D, 0x00, 0x43, 0xA9, 0x18, 0x8D, 0x01, 0x43,        // DMAP0, BBAD0
    0x9C, 0x02, 0x43, 0xA9, 0x40, 0x8D, 0x03, 0x43, 0xA9, 0x7E, 0x8D, 0x04, 0x43,
    0xA9, 0x20, 0x8D, 0x05, 0x43, 0x9C, 0x06, 0x43,  // size 32
    0xA9, 0x01, 0x8D, 0x0B, 0x42,                    // MDMAEN
    0xA9, 0x5A, 0x8D, 0x40, 0x21, 0x8D, 0x00, 0x01,  // APUIO0, WRAM $0100
    0xA9, 0x81, 0x8D, 0x00, 0x42,                    // NMITIMEN
    0xA9, 0x0F, 0x8D, 0x00, 0x21,                    // INIDISP
    0xE6, 0x20, 0x60,                                // INC $20; RTS
};
const uint8_t kEndlessCode[] = {0x80, 0xFE};  // BRA *

struct Seen {
  bool active = false, nested_refused = false;
  uint8_t wram100 = 0, port_in0 = 0xEE;
  uint64_t clocks = 0;
  int runs = 0;
};
Seen s_seen;

int BusyRoutine(void *) {
  Seen &s = s_seen;
  s.active = RtlGuestScopeActive();
  uint64_t start = g_cpu.master_clock;
  s.runs++;
  interp_bridge_run(&g_cpu, 0x7E3000);
  s.wram100 = g_ram[0x100];
  s.port_in0 = g_snes->apu->portIn[0];
  s.clocks = g_cpu.master_clock - start;
  s.nested_refused = RtlGuestScopeRun(BusyRoutine, nullptr, 10) == 0;
  return 7;
}

int EndlessRoutine(void *) {
  s_seen.runs++;
  interp_bridge_run(&g_cpu, 0x7E3000);
  return 9;  // never reached: the budget runs out inside the run
}

int CountingRoutine(void *) { return ++s_seen.runs; }

class GuestScope : public mtest::MachineTest {
 protected:
  void SetUp() override {
    ASSERT_NE(BootRom("bridge_calls"), nullptr);
    // The scope runs only on the thread that runs frames.
    const RtlGameInfo *game = g_rtl_game_info;
    g_rtl_game_info = nullptr;
    RtlRunFrame(0);
    g_rtl_game_info = game;
    s_seen = Seen();
    for (int i = 0; i < 32; i++) g_ram[0x4000 + i] = static_cast<uint8_t>(0xC0 + i);
  }
  static void PutCode(const uint8_t *code, size_t n) {
    std::memcpy(g_ram + 0x3000, code, n);
    g_cpu.S = 0x01F0;  // room for the RTS that ends the run inside page 1
    g_cpu.flag_i = 1;
    cpu_mirrors_to_p(&g_cpu);
  }
};

TEST_F(GuestScope, ABusyRoutineLeavesEveryRecordAsItWas) {
  PutCode(kBusyCode, sizeof kBusyCode);
  std::map<std::string, Digest> before = MachineDigests();
  uint64_t generation = RtlStateGeneration();
  EXPECT_EQ(RtlGuestScopeRun(BusyRoutine, nullptr, 100000), 7);
  // It did run, and saw its own scope: the audio-port write was dropped.
  EXPECT_EQ(s_seen.runs, 1);
  EXPECT_TRUE(s_seen.active);
  EXPECT_TRUE(s_seen.nested_refused);
  EXPECT_EQ(s_seen.wram100, 0x5A);
  EXPECT_NE(s_seen.port_in0, 0x5A);
  EXPECT_GT(s_seen.clocks, 0u);
  EXPECT_FALSE(RtlGuestScopeActive());
  EXPECT_FALSE(RtlSpeculativeFrame());
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_ovrane_stack_top, 0);
  EXPECT_EQ(RtlStateGeneration(), generation);  // not a new state
  ExpectSameRecords(before);
}

TEST_F(GuestScope, AnExhaustedBudgetAbandonsTheRoutineAndPutsTheMachineBack) {
  PutCode(kEndlessCode, sizeof kEndlessCode);
  RtlSetSpeculativeFrame(true);  // the caller's flag comes back as it was
  TailcallContext armed = {1, 0x1FF0, 3};
  cpu_tailcall_context_restore(&armed);
  std::map<std::string, Digest> before = MachineDigests();
  EXPECT_EQ(RtlGuestScopeRun(EndlessRoutine, nullptr, 500), 0);
  EXPECT_EQ(s_seen.runs, 1);
  EXPECT_FALSE(RtlGuestScopeActive());
  EXPECT_TRUE(RtlSpeculativeFrame());
  TailcallContext back{};
  cpu_tailcall_context_save(&back);
  EXPECT_EQ(back.valid, 1);
  EXPECT_EQ(back.entry_s, 0x1FF0);
  EXPECT_EQ(back.hrv, 3);
  // The run's bracket and shadow frame were left by the jump; both are gone.
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_ovrane_stack_top, 0);
  ExpectSameRecords(before);
  TailcallContext none{};
  cpu_tailcall_context_restore(&none);
  RtlSetSpeculativeFrame(false);
  // The next scope starts afresh.
  EXPECT_EQ(RtlGuestScopeRun(CountingRoutine, nullptr, 1), 2);
}

TEST_F(GuestScope, BudgetCountsCheckpointsUpToItsLastUnit) {
  struct Case {
    uint32_t budget;
    int passed;  // checkpoints that return before the jump
  } cases[] = {{1, 0}, {2, 1}, {5, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.budget);
    static volatile int s_passed;
    s_passed = 0;
    auto routine = [](void *) {
      for (;;) {
        RtlGuestScopeCheckpoint();
        s_passed = s_passed + 1;
      }
      return 1;
    };
    EXPECT_EQ(RtlGuestScopeRun(routine, nullptr, c.budget), 0);
    EXPECT_EQ(s_passed, c.passed);
  }
  RtlGuestScopeCheckpoint();  // outside a scope: nothing happens
}

TEST_F(GuestScope, RefusesWhereTheMachineCannotBePutBackCleanly) {
  struct Case {
    const char *what;
    void (*arrange)();
    void (*undo)();
    RtlGuestScopeRoutine *routine;
    uint32_t budget;
  } cases[] = {
      {"no routine", [] {}, [] {}, nullptr, 10},
      {"zero budget", [] {}, [] {}, CountingRoutine, 0},
      {"guest frame on the shadow stack", [] { OvraneStackPush("bank_00_8000_M0X0"); }, [] { OvraneStackPop(); },
       CountingRoutine, 10},
      {"interrupt context", cpu_interrupt_context_enter, [] { cpu_interrupt_context_leave(); }, CountingRoutine, 10},
      {"bridge run in progress", [] { g_ib.bridge_depth = 1; }, [] { g_ib.bridge_depth = 0; }, CountingRoutine, 10},
      {"unwind armed", [] { g_ib.unwind_active = 1; }, [] { g_ib.unwind_active = 0; }, CountingRoutine, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(RtlGuestScopeRun(c.routine, nullptr, c.budget), 0);
    c.undo();
  }
  EXPECT_EQ(s_seen.runs, 0);

  int off_thread = -1;
  std::thread t([&] { off_thread = RtlGuestScopeRun(CountingRoutine, nullptr, 10); });
  t.join();
  EXPECT_EQ(off_thread, 0);
  EXPECT_EQ(s_seen.runs, 0);

  Snes *machine = g_snes;
  g_snes = nullptr;
  EXPECT_EQ(RtlGuestScopeRun(CountingRoutine, nullptr, 10), 0);
  g_snes = machine;
  EXPECT_EQ(RtlGuestScopeRun(CountingRoutine, nullptr, 10), 1);
}

}  // namespace
