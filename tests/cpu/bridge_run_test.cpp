// The bridge running tests/roms/bridge_calls.s in master-clock slices, with
// and without translated routines, against the bare interpreter on the same
// machine.  The translated routines here are written by hand to the
// translated-routine contract (mode entry, prologue with the tail-call
// context and the expected return, per-instruction charge and deadline
// test, calls, tail jumps, the return ladder) and charge exactly what the
// interpreter charges, so every run must end with the same WRAM, registers,
// cycles and master clock.

#include <gtest/gtest.h>

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine_helpers.h"
#include "cpu/bridge_neighbours.h"
#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp816.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

// ---------------------------------------------------------------------------
// The contract, as generated code follows it
// ---------------------------------------------------------------------------

struct Frame {
  uint16_t entry_s;
  uint8_t kind;
  uint32_t expected;  // 24-bit return target, for kinds 2 and 3
};

// Ends the routine before the instruction at pc: closes its entry on the name stack as a yield and
// arms an unwind to PB:pc. Nothing of that instruction has been charged or executed yet, so the
// next slice can start it from scratch.
uint32_t Yield(CpuState *c, uint16_t pc) {
  OvraneStackPopYield();
  return interp_bridge_lle_yield_unwind(c, uint32_t(c->PB) << 16 | pc);
}

// Mode entry and body prologue; false when the routine must yield at once.
bool Enter(CpuState *c, const char *name, uint16_t addr, Frame *f) {
  // The name is pushed before the deadline test because the caller answers false with Yield, which
  // pops it. On false the frame is left unfilled and must not be read.
  g_last_ovrane_func = name;
  OvraneStackPush(name);
  if (interp_bridge_lle_master_deadline_reached(c)) return false;
  f->entry_s = c->S;
  f->kind = c->host_return_valid;
  uint16_t s;
  uint8_t k;
  // When a tail jump led here, the return address on the stack belongs to the routine that jumped,
  // so its entry S and kind replace the ones just taken.
  if (cpu_take_tailcall_return_context(&s, &k)) {
    f->entry_s = s;
    f->kind = k;
    c->host_return_valid = k;
  }
  f->expected = 0;
  if (f->kind == 2 || f->kind == 3) {
    // Peeking at the return address is no guest access, so the open bus value it disturbs is put
    // back. The paced reads are kept for accesses the guest really makes.
    uint8_t ob = c->open_bus;
    uint8_t lo = cpu_read8(c, 0, uint16_t(f->entry_s + 1));
    uint8_t hi = cpu_read8(c, 0, uint16_t(f->entry_s + 2));
    uint32_t bank = f->kind == 3 ? cpu_read8(c, 0, uint16_t(f->entry_s + 3)) : c->PB;
    c->open_bus = ob;
    // The stack holds the address of the call's last byte. For a JSR at $8110 it is $8112, so
    // $8113 is expected; the mask wraps $FFFF to $0000 inside the bank.
    f->expected = bank << 16 | (((uint32_t(hi) << 8 | lo) + 1) & 0xFFFF);
  }
  g_cpu_entry_s[g_ovrane_stack_top - 1] = f->entry_s;
  (void)addr;
  WatchdogCheck();
  return true;
}

// One instruction's charge; true when the routine must yield before it.
bool Step(CpuState *c, uint16_t pc, int cycles, uint32_t clocks) {
  // The boundary must be marked before the deadline test, since a pending IRQ is judged there only
  // at a marked boundary. The charge comes after the test, so a cut instruction costs nothing
  // until it is resumed.
  cpu_aot_instruction_boundary(c);
  if (interp_bridge_lle_master_deadline_reached(c)) return true;
  c->insn_start_clock = c->master_clock;
  cpu_aot_insn_begin(c, pc);
  c->cycles += cycles;
  cpu_add_aot_master_cycles(c, clocks);
  return false;
}

void SetNZ16(CpuState *c, uint16_t v) {
  c->flag_z = v == 0;
  c->flag_n = v >> 15;
  cpu_mirrors_to_p(c);
}

DispatchFn Lookup(CpuState *c, uint32_t target) { return _cpu_dispatch_lookup(c, target); }

// JSR abs at pc; the result is the callee's (0 or an unwind count).
uint32_t Jsr(CpuState *c, uint16_t pc, uint16_t target) {
  // Pushes the address of the JSR's last byte, high byte first, as the processor does: a JSR at
  // $8110 leaves $8112 on the stack. Kind 2 then tells the callee that its frame is two bytes
  // long.
  uint16_t ret = uint16_t(pc + 2);
  cpu_write8_paced(c, 0, c->S--, uint8_t(ret >> 8));
  cpu_write8_paced(c, 0, c->S--, uint8_t(ret));
  c->host_return_valid = 2;
  uint32_t t24 = uint32_t(c->PB) << 16 | target;
  DispatchFn fn = Lookup(c, t24);
  // A target without a translated row is run by the interpreter as a call frame. Its result is
  // used like a translated callee's, so the JSR macro needs no second case.
  return fn ? fn(c) : interp_tier_run_call_frame(c, t24, uint32_t(c->PB) << 16 | pc, 2, nullptr);
}

// Clocks here cover the instruction's fetches and internal cycles; the paced data accesses add
// their own. INC dp is charged 22 here (two fetches of 8 and one internal cycle of 6) and 32 for
// four data bytes, 54 together. The macro returns from the enclosing function when the slice is
// over.
#define STEP(pc, cyc, clk) \
  if (Step(c, pc, cyc, clk)) return Yield(c, pc)
// A zero result means the callee came back to the next instruction. Otherwise the count says how
// many callers to leave: this routine pops itself and passes on one less, so a count of 1 ends
// here and the caller above continues normally.
#define JSR(pc, target)                     \
  do {                                      \
    STEP(pc, 6, 30);                        \
    if (uint32_t r_ = Jsr(c, pc, target)) { \
      OvraneStackPop();                     \
      return r_ - 1;                        \
    }                                       \
    WatchdogCheck();                        \
  } while (0)
// Declares the frame f that Rts and Tail need, so it has to be the first statement of a routine
// and can appear once in it.
#define ENTER(name, addr)                        \
  Frame f;                                      \
  if (!Enter(c, name, addr, &f)) return Yield(c, addr)

// The body of a 16-bit INC dp. The offset is used as a bank 0 address without adding D, so it
// holds while D is zero.
void IncDp(CpuState *c, uint8_t dp) {
  uint16_t v = uint16_t(cpu_read16_paced(c, 0, dp) + 1);
  cpu_write16_paced(c, 0, dp, v);
  SetNZ16(c, v);
  WatchdogCheck();
}

void Pla(CpuState *c) {
  uint8_t lo = cpu_read8_paced(c, 0, ++c->S);
  uint8_t hi = cpu_read8_paced(c, 0, ++c->S);
  c->A = uint16_t(hi << 8 | lo);
  SetNZ16(c, c->A);
  WatchdogCheck();
}

// RTS and its return ladder, as far as these routines need it.
uint32_t Rts(CpuState *c, const Frame &f, uint16_t pc) {
  // Rts pops the name stack on each way out, the yield in STEP included, so a routine must return
  // its result at once and touch nothing afterwards.
  STEP(pc, 6, 26);
  // S before the pull tells whose return address is being used: equal to the entry S, the stack is
  // balanced and this is the routine's own frame.
  uint16_t s0 = c->S;
  uint8_t lo = cpu_read8_paced(c, 0, ++c->S);
  uint8_t hi = cpu_read8_paced(c, 0, ++c->S);
  uint32_t target = uint32_t(c->PB) << 16 | (((uint32_t(hi) << 8 | lo) + 1) & 0xFFFF);
  if (f.kind == 2 && s0 == f.entry_s) {
    OvraneStackPop();
    if (target == f.expected) return 0;
    ADD_FAILURE() << "rewritten return address at " << std::hex << pc;
    return 0;
  }
  // The routine has discarded return addresses, so S may stand at the entry level of a caller
  // further up. The answer is the number of callers to leave, which their JSR macros count down; a
  // negative one means no such caller was found.
  int n = cpu_resolve_ancestor_skip(s0);
  if (n >= 0) {
    OvraneStackPop();
    return uint32_t(n);
  }
  // The signed 16-bit difference asks whether S is at or above the entry level and stays right
  // when S wraps past $FFFF.
  if (f.kind == 2 && target == f.expected && int16_t(s0 - f.entry_s) >= 0) {
    OvraneStackPop();
    return 0;
  }
  // The address belongs to interpreted code beneath the translated routines. The RTS is already
  // charged and its bytes pulled, so the unwind resumes at the target and not at pc.
  if (interp_bridge_return_targets_owner(int16_t(s0), int16_t(c->S))) {
    OvraneStackPopYield();
    return interp_bridge_lle_yield_unwind(c, target);
  }
  ADD_FAILURE() << "return ladder step not covered at $" << std::hex << pc << " S0=$" << s0 << " entry=$"
                << f.entry_s;
  OvraneStackPop();
  return 0;
}

// Tail jump (JMP abs) at pc.
uint32_t Tail(CpuState *c, const Frame &f, uint16_t pc, uint16_t target) {
  STEP(pc, 3, 24);
  uint32_t t24 = uint32_t(c->PB) << 16 | target;
  DispatchFn fn = Lookup(c, t24);
  if (!fn) {
    // The interpreter takes over this routine's place, so the name is popped first, and the
    // original entry S and kind go along for judging the final return.
    OvraneStackPop();
    return interp_tier_dispatch_tail(c, t24, t24, f.entry_s, f.kind);
  }
  // Hands the caller's return context to the target, whose Enter picks it up. The result goes back
  // unchanged because a jump adds no call level; this routine's name stays pushed until the target
  // is done.
  cpu_tailcall_inherit_return_context(f.entry_s, f.kind);
  c->host_return_valid = f.kind;
  uint32_t r = fn(c);
  OvraneStackPop();
  return r;
}

// ---- the ROM's routines ($00:8100 ...), mode M0X0 ----

uint32_t add_one(CpuState *c) {
  ENTER("bank_00_8100_M0X0", 0x8100);
  STEP(0x8100, 7, 22);
  IncDp(c, 0x10);
  return Rts(c, f, 0x8102);
}
uint32_t nested(CpuState *c) {
  ENTER("bank_00_8110_M0X0", 0x8110);
  JSR(0x8110, 0x8100);
  JSR(0x8113, 0x8100);
  return Rts(c, f, 0x8116);
}
// Drops its own return address and returns through its caller's. Called as outer1, mid1, drop1, S
// at the RTS equals mid1's entry S, so the count is 1: mid1 leaves with 0 and outer1 goes on at
// $8143, skipping mid1's INC $12.
uint32_t drop1(CpuState *c) {
  ENTER("bank_00_8120_M0X0", 0x8120);
  STEP(0x8120, 5, 20);
  Pla(c);
  return Rts(c, f, 0x8121);
}
uint32_t mid1(CpuState *c) {
  ENTER("bank_00_8130_M0X0", 0x8130);
  JSR(0x8130, 0x8120);
  STEP(0x8133, 7, 22);
  IncDp(c, 0x12);
  return Rts(c, f, 0x8135);
}
uint32_t outer1(CpuState *c) {
  ENTER("bank_00_8140_M0X0", 0x8140);
  JSR(0x8140, 0x8130);
  STEP(0x8143, 7, 22);
  IncDp(c, 0x14);
  return Rts(c, f, 0x8145);
}
// Drops two return addresses, so S at the RTS is outer2's entry S. The count 2 becomes 1 in mid2
// and 0 in outer2, and neither reaches its INC $12.
uint32_t drop2(CpuState *c) {
  ENTER("bank_00_8150_M0X0", 0x8150);
  STEP(0x8150, 5, 20);
  Pla(c);
  STEP(0x8151, 5, 20);
  Pla(c);
  return Rts(c, f, 0x8152);
}
uint32_t mid2(CpuState *c) {
  ENTER("bank_00_8160_M0X0", 0x8160);
  JSR(0x8160, 0x8150);
  STEP(0x8163, 7, 22);
  IncDp(c, 0x12);
  return Rts(c, f, 0x8165);
}
uint32_t outer2(CpuState *c) {
  ENTER("bank_00_8170_M0X0", 0x8170);
  JSR(0x8170, 0x8160);
  STEP(0x8173, 7, 22);
  IncDp(c, 0x12);
  return Rts(c, f, 0x8175);
}
// Stores 5 at $18 and jumps to tail_b, which makes it 6 and returns straight to tail_a's caller
// through the inherited context.
uint32_t tail_a(CpuState *c) {
  ENTER("bank_00_8180_M0X0", 0x8180);
  STEP(0x8180, 3, 24);
  c->A = 5;
  SetNZ16(c, c->A);
  WatchdogCheck();
  STEP(0x8183, 4, 16);
  cpu_write16_paced(c, 0, 0x18, c->A);
  WatchdogCheck();
  return Tail(c, f, 0x8185, 0x8190);
}
uint32_t tail_b(CpuState *c) {
  ENTER("bank_00_8190_M0X0", 0x8190);
  STEP(0x8190, 7, 22);
  IncDp(c, 0x18);
  return Rts(c, f, 0x8192);
}
uint32_t tmid(CpuState *c) {
  ENTER("bank_00_81A0_M0X0", 0x81A0);
  return Tail(c, f, 0x81A0, 0x81B0);
}
// Reached by tmid's jump, it drops the return address into touter. The count passes through tmid
// untouched and is used up by touter's JSR, so the INC at $81C3 is skipped.
uint32_t tdrop(CpuState *c) {
  ENTER("bank_00_81B0_M0X0", 0x81B0);
  STEP(0x81B0, 5, 20);
  Pla(c);
  return Rts(c, f, 0x81B1);
}
uint32_t touter(CpuState *c) {
  ENTER("bank_00_81C0_M0X0", 0x81C0);
  JSR(0x81C0, 0x81A0);
  STEP(0x81C3, 7, 22);
  IncDp(c, 0x12);
  return Rts(c, f, 0x81C5);
}
uint32_t loop20(CpuState *c) {
  ENTER("bank_00_81D0_M0X0", 0x81D0);
  STEP(0x81D0, 3, 24);
  c->X = 20;
  SetNZ16(c, c->X);
  WatchdogCheck();
  for (;;) {
    STEP(0x81D3, 7, 22);
    IncDp(c, 0x1E);
    STEP(0x81D5, 2, 14);
    c->X--;
    SetNZ16(c, c->X);
    WatchdogCheck();
    // BNE tests the Z flag left by DEX. Its base charge is 2 cycles; a taken branch adds one more
    // cycle of 6 clocks below, which happens 19 times in 20 passes.
    STEP(0x81D6, 2, 16);
    WatchdogCheck();
    if (c->flag_z) break;
    c->cycles += 1;
    cpu_add_aot_master_cycles(c, 6);
  }
  return Rts(c, f, 0x81D8);
}
uint32_t lwrap(CpuState *c) {
  ENTER("bank_00_81E0_M0X0", 0x81E0);
  JSR(0x81E0, 0x81D0);
  STEP(0x81E3, 7, 22);
  IncDp(c, 0x20);
  return Rts(c, f, 0x81E5);
}
// The one routine here that is entered with a three-byte frame, kind 3, so its return also pulls
// the bank and sets PB from it.
uint32_t long_one(CpuState *c) {
  ENTER("bank_00_8200_M0X0", 0x8200);
  STEP(0x8200, 7, 22);
  IncDp(c, 0x22);
  // RTL: the expected return matches in these calls.
  STEP(0x8202, 6, 20);
  uint16_t s0 = c->S;
  uint8_t lo = cpu_read8_paced(c, 0, ++c->S);
  uint8_t hi = cpu_read8_paced(c, 0, ++c->S);
  uint8_t bank = cpu_read8_paced(c, 0, ++c->S);
  uint32_t target = uint32_t(bank) << 16 | (((uint32_t(hi) << 8 | lo) + 1) & 0xFFFF);
  OvraneStackPop();
  EXPECT_TRUE(f.kind == 3 && s0 == f.entry_s && target == f.expected);
  c->PB = bank;
  return 0;
}

// Every routine's row; a configuration keeps a subset.
struct Routine {
  uint16_t addr;
  DispatchFn fn;
};
const Routine kRoutines[] = {
    {0x8100, add_one}, {0x8110, nested}, {0x8120, drop1},  {0x8130, mid1},  {0x8140, outer1}, {0x8150, drop2},
    {0x8160, mid2},    {0x8170, outer2}, {0x8180, tail_a}, {0x8190, tail_b}, {0x81A0, tmid},  {0x81B0, tdrop},
    {0x81C0, touter},  {0x81D0, loop20}, {0x81E0, lwrap},  {0x8200, long_one},
};

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

struct EndState {
  std::vector<uint8_t> wram;
  CpuState cpu;
};

// The bare interpreter on the machine's bus, charged by the same rule: each
// bus access at its region's speed, each internal cycle 6 master clocks.
struct RefBus {
  // Counted per instruction, so that the cycles left over after the bus accesses can be charged as
  // internal ones.
  uint32_t accesses;
  uint64_t clocks;
};
uint8_t RefRead(void *u, uint32_t a) {
  RefBus *b = static_cast<RefBus *>(u);
  b->accesses++;
  b->clocks += cpu_region_speed(a);
  return cpu_read8(&g_cpu, uint8_t(a >> 16), uint16_t(a));
}
void RefWrite(void *u, uint32_t a, uint8_t v) {
  RefBus *b = static_cast<RefBus *>(u);
  b->accesses++;
  b->clocks += cpu_region_speed(a);
  cpu_write8(&g_cpu, uint8_t(a >> 16), uint16_t(a), v);
}

uint32_t ResetPc() {
  return cpu_read8(&g_cpu, 0, 0xFFFC) | uint32_t(cpu_read8(&g_cpu, 0, 0xFFFD)) << 8;
}

EndState Snapshot() {
  EndState e;
  e.wram.assign(g_ram, g_ram + kWramSize);
  e.cpu = g_cpu;
  return e;
}

// Until STP; returns the master clock at which it stopped.
uint64_t RunReference() {
  RefBus bus{};
  Interp816 in;
  std::memset(&in, 0, sizeof in);
  in.user = &bus;
  in.read = RefRead;
  in.write = RefWrite;
  in.sp = g_cpu.S;
  in.e = g_cpu.flag_e;
  in.mf = g_cpu.flag_m;
  in.xf = g_cpu.flag_x;
  in.i = g_cpu.flag_i;
  in.pc = uint16_t(ResetPc());
  // The step limit keeps a ROM that never reaches STP from hanging the test; the check after the
  // loop then reports it.
  for (int n = 0; n < 100000 && !in.stopped; n++) {
    bus = {};
    g_cpu.insn_start_clock = g_cpu.master_clock;
    int cycles = interp816_runOpcode(&in);
    if (cycles < 1) cycles = 1;
    g_cpu.cycles += uint64_t(cycles);
    // INC dp takes 7 cycles with 6 accesses of 8 clocks, so 48 plus one internal cycle of 6 gives
    // 54. The comparison keeps the unsigned subtraction from wrapping when accesses outnumber
    // cycles.
    g_cpu.master_clock += bus.clocks + (uint32_t(cycles) > bus.accesses ? 6ull * (cycles - bus.accesses) : 0);
    // Refresh is charged once the instruction's clocks are in, and the machine and coprocessors
    // are synced last so that they see the complete clock.
    snes_refresh_charge();
    g_cpu.insn_start_clock = g_cpu.master_clock;
    snes_sync_master_clock(g_snes, g_cpu.master_clock);
    cart_sync_coprocessors(g_snes->cart, g_cpu.master_clock);
  }
  EXPECT_TRUE(in.stopped);
  // The interpreter keeps its own registers, so they are copied into the CPU record that Snapshot
  // saves, and P is rebuilt from the flags.
  g_cpu.A = in.a;
  g_cpu.X = in.x;
  g_cpu.Y = in.y;
  g_cpu.S = in.sp;
  g_cpu.D = in.dp;
  g_cpu.DB = in.db;
  g_cpu.PB = in.k;
  g_cpu.flag_c = in.c;
  g_cpu.flag_z = in.z;
  g_cpu.flag_v = in.v;
  g_cpu.flag_n = in.n;
  g_cpu.flag_i = in.i;
  g_cpu.flag_d = in.d;
  g_cpu.flag_m = in.mf;
  g_cpu.flag_x = in.xf;
  g_cpu.flag_e = in.e;
  cpu_mirrors_to_p(&g_cpu);
  return g_cpu.master_clock;
}

// Slices of `slice` master clocks through the bridge until `end`.
struct SliceStats {
  int slices = 0;
  int deadline_unwinds = 0;
};
SliceStats RunSlices(uint64_t slice, uint64_t end) {
  SliceStats st;
  uint32_t pc = ResetPc();
  uint64_t ring0 = g_resume_ring_n;
  while (g_cpu.master_clock < end && st.slices < 200000) {
    // The last slice is cut to the reference's end, so both runs can stop at exactly the same
    // master clock.
    uint64_t deadline = std::min(g_cpu.master_clock + slice, end);
    interp_bridge_set_master_deadline(deadline);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 1);
    interp_bridge_set_master_deadline(0);
    // A slice may overshoot its deadline by the instruction in progress but must not stop short.
    // Between slices no translated routine or guest scope may stay open, because the next slice
    // starts from the resume PC alone.
    EXPECT_GE(g_cpu.master_clock, deadline);
    EXPECT_EQ(g_ovrane_stack_top, 0);
    EXPECT_TRUE(interp_bridge_guest_scope_idle());
    pc = interp_bridge_lle_resume_pc();
    st.slices++;
  }
  // Counts this run's deadline unwinds from the ring. Once more than kResumeRingSize records were
  // written, older slots hold newer records, so the number serves as a sign that unwinds happened
  // and not as an exact total.
  for (uint64_t i = ring0; i < g_resume_ring_n; i++)
    if (g_resume_ring[i % kResumeRingSize].site == kResumeDeadlineUnwind) st.deadline_unwinds++;
  return st;
}

void ExpectSameEnd(const EndState &want, const EndState &got) {
  EXPECT_EQ(got.cpu.master_clock, want.cpu.master_clock);
  EXPECT_EQ(got.cpu.cycles, want.cpu.cycles);
  EXPECT_EQ(got.cpu.A, want.cpu.A);
  EXPECT_EQ(got.cpu.X, want.cpu.X);
  EXPECT_EQ(got.cpu.Y, want.cpu.Y);
  EXPECT_EQ(got.cpu.S, want.cpu.S);
  EXPECT_EQ(got.cpu.D, want.cpu.D);
  EXPECT_EQ(got.cpu.DB, want.cpu.DB);
  EXPECT_EQ(got.cpu.PB, want.cpu.PB);
  EXPECT_EQ(got.cpu.P, want.cpu.P);
  EXPECT_EQ(got.cpu.flag_e, want.cpu.flag_e);
  // Stops at the first differing byte, so a failure names its address; reaching the full size
  // means the memories are equal.
  size_t diff = 0;
  while (diff < want.wram.size() && want.wram[diff] == got.wram[diff]) diff++;
  EXPECT_EQ(diff, want.wram.size()) << "first WRAM difference at $" << std::hex << diff;
}

struct Config {
  const char *name;
  std::vector<uint16_t> translated;  // empty: no translated code
};

// Walking kRoutines on the outside gives rows in ascending address order even for a list that is
// not sorted, such as "alternate". Just the first of the four function slots is filled, the one
// for the M0X0 routines.
std::vector<DispatchEntry> TableFor(const Config &k) {
  std::vector<DispatchEntry> t;
  for (const Routine &r : kRoutines)
    for (uint16_t a : k.translated)
      if (a == r.addr) t.push_back({r.addr, {r.fn, nullptr, nullptr, nullptr}, 0});
  return t;
}

class BridgeRun : public mtest::MachineTest {
 protected:
  void SetUp() override {
    rom_ = skvtest::LoadRom("bridge_calls");
    ASSERT_FALSE(rom_.empty());
  }
  void TearDown() override {
    // The selected table is a local of the test, so it is deselected here before it could be used
    // after its lifetime.
    cpu_select_program(nullptr, 0, nullptr, 0);
    interp_bridge_set_master_deadline(0);
    mtest::MachineTest::TearDown();
  }
  // A fresh machine with the ROM and an empty guest context.
  void Fresh() {
    ASSERT_NE(Boot(rom_), nullptr);
    cpu_guest_scope_unwind();
  }
  EndState Reference(uint64_t *end) {
    cpu_select_program(nullptr, 0, nullptr, 0);
    Fresh();
    *end = RunReference();
    skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
    EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
    return Snapshot();
  }
  std::vector<uint8_t> rom_;
};

// The mixes put the border between translated and interpreted code at different call levels, so
// calls, dropped returns and tail jumps cross it in both directions.
const Config kConfigs[] = {
    {"none", {}},
    {"all",
     {0x8100, 0x8110, 0x8120, 0x8130, 0x8140, 0x8150, 0x8160, 0x8170, 0x8180, 0x8190, 0x81A0, 0x81B0, 0x81C0, 0x81D0,
      0x81E0, 0x8200}},
    {"leaves", {0x8100, 0x8120, 0x8150, 0x8190, 0x81B0, 0x81D0, 0x8200}},
    {"callers", {0x8110, 0x8130, 0x8140, 0x8160, 0x8170, 0x8180, 0x81A0, 0x81C0, 0x81E0}},
    // Translated callers of interpreted middles of translated leaves.
    {"alternate", {0x8140, 0x8120, 0x8170, 0x8150, 0x8180, 0x81C0, 0x81B0, 0x81E0}},
};

TEST_F(BridgeRun, SlicesGiveTheInterpreterResultForEveryTranslationAndSlice) {
  uint64_t end = 0;
  EndState want = Reference(&end);
  // One slice for the whole run, ordinary slices, and slices so small that
  // translated routines are cut at almost every instruction.
  const uint64_t slices[] = {1u << 30, 300, 7};
  for (const Config &k : kConfigs) {
    std::vector<DispatchEntry> table = TableFor(k);
    for (uint64_t slice : slices) {
      SCOPED_TRACE(testing::Message() << k.name << ", slice " << slice);
      Fresh();
      cpu_select_program(table.empty() ? nullptr : table.data(), uint32_t(table.size()), nullptr, 0);
      if (table.empty()) cpu_select_interpreted_program();
      uint64_t bounces = g_interp_bridge_bounces;
      SliceStats st = RunSlices(slice, end);
      ExpectSameEnd(want, Snapshot());
      skvtest::RomResult r = skvtest::ReadRomResult(g_ram);
      EXPECT_EQ(r.status, skvtest::kRomPass) << "check " << r.failedCheck;
      if (table.empty()) {
        // Without a table nothing may bounce into translated code; with one, at least one bounce
        // shows that the translated routines really ran.
        EXPECT_EQ(g_interp_bridge_bounces, bounces);
      } else {
        EXPECT_GT(g_interp_bridge_bounces, bounces);
        // Tiny slices cut translated routines: the deadline unwind ran.
        if (slice == 7) {
          EXPECT_GT(st.deadline_unwinds, 0);
        }
      }
    }
  }
}

// A translated routine that never returns (always charges and checks).
uint32_t spin(CpuState *c) {
  ENTER("bank_00_8100_M0X0", 0x8100);
  for (;;) {
    STEP(0x8100, 2, 16);
    WatchdogCheck();
  }
}

// The game's frame for the watchdog test: slices from the reset vector until
// the ROM reports, each slice as long as a frame.
bool s_frame_no_deadline;
// Restarts at the reset vector on each call and then follows the resume PC. The 50 slices bound
// the loop when the ROM does not pass; a deadline of 0 means none.
void RunRomFrame() {
  uint32_t pc = ResetPc();
  for (int i = 0; i < 50 && skvtest::ReadRomResult(g_ram).status != skvtest::kRomPass; i++) {
    interp_bridge_set_master_deadline(s_frame_no_deadline ? 0 : g_cpu.master_clock + kFrameClocks);
    interp_bridge_run_until_quiescent(&g_cpu, pc);
    interp_bridge_set_master_deadline(0);
    pc = interp_bridge_lle_resume_pc();
  }
}

TEST_F(BridgeRun, WatchdogLeavesAnEndlessRoutineAndTheNextFrameRunsCleanly) {
  // Static because the registered pointer is used by later frames; the test unregisters it at its
  // end.
  static const RtlGameInfo game = [] {
    RtlGameInfo g{};
    g.title = "bridge watchdog test";
    g.run_frame = RunRomFrame;
    return g;
  }();
  DispatchEntry table[] = {{0x8100, {spin, nullptr, nullptr, nullptr}, 0}};
  RtlRegisterGame(&game);
  Fresh();
  cpu_select_program(table, 1, nullptr, 0);
  WatchdogSetTimeoutMs(100);
  // Starting at 1 makes the report say "Frame 1", and a count of 2 afterwards proves that the
  // frame was finished despite the jump out of it.
  snes_frame_counter = 1;
  s_frame_no_deadline = true;  // only the watchdog can end this frame
  auto t0 = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  WatchdogSetTimeoutMs(0);
  EXPECT_EQ(snes_frame_counter, 2u);  // the frame's end steps ran
  EXPECT_EQ(g_watchdog_tripped, 1);
  EXPECT_GE(ms, 100.0);
  EXPECT_NE(err.find("=== WATCHDOG: Frame 1 exceeded"), std::string::npos) << err;
  EXPECT_NE(err.find("[0] bank_00_8100_M0X0"), std::string::npos) << err;
  // The jump skipped every bracket: all of them are closed again.
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  EXPECT_EQ(g_ovrane_stack_top, 0);
  EXPECT_EQ(g_interp_apu_driving, 0);
  EXPECT_FALSE(interp_bridge_in_lle_scheduler());
  EXPECT_EQ(interp_bridge_access_lead(0x2137, -7), -7);  // no instruction left timed

  // The next frame runs the ROM to its end through the bridge.
  cpu_select_interpreted_program();
  // With deadlines back and the endless routine deselected, the same machine must run the ROM to a
  // pass, and the tripped mark must be cleared by the new frame.
  s_frame_no_deadline = false;
  RtlRunFrame(0);
  EXPECT_EQ(skvtest::ReadRomResult(g_ram).status, skvtest::kRomPass);
  EXPECT_EQ(g_watchdog_tripped, 0);
  EXPECT_TRUE(interp_bridge_guest_scope_idle());
  snes_frame_counter = 0;
  RtlRegisterGame(nullptr);
}

}  // namespace
