// The generated form of a translated routine, as a translator would write
// it: mode entry, prologue, the per-instruction sequence, calls and the
// return ladder (these shared helpers play the part of its inlined
// sequences).  Tests write routines of their ROMs with them, in LoROM.
#pragma once

#include <cstdint>

#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"

namespace gentest {

// Any other value is what the routine must return to its caller: 0 lets the caller's next step
// run, and a larger count loses one in each Call it passes.
constexpr uint32_t kGoOn = 0xFFFFFFFFu;

struct Frame {
  uint16_t es;  // effective entry S
  uint8_t ek;   // entry kind
  // 24-bit address the routine should return to, or 0xFFFFFFFF when the entry kind gives none; no
  // return target can equal that.
  uint32_t expected;
};

// Must run before Prologue, which writes to the top stack entry and pops it when it leaves early,
// and so needs this push.
inline uint32_t ModeEntry(CpuState *c, const char *name, uint16_t addr) {
  g_last_ovrane_func = name;
  OvraneStackPush(name);
  cpu_dbg_funcname(name);
  if (interp_bridge_lle_master_deadline_reached(c)) {
    OvraneStackPopYield();
    return interp_bridge_lle_yield_unwind(c, static_cast<uint32_t>(c->PB) << 16 | addr);
  }
  return kGoOn;
}

inline uint32_t Prologue(CpuState *c, Frame &f, uint16_t first) {
  uint32_t pc24 = static_cast<uint32_t>(c->PB) << 16 | first;
  f.es = c->S;
  f.ek = c->host_return_valid;
  cpu_take_tailcall_return_context(&f.es, &f.ek);
  // In emulation mode, or with the entry S in this range, no translated instruction runs: the
  // interpreter tier takes the routine from its first one.
  if (c->flag_e || (f.es >= 0x1FFB && f.es <= 0x6004)) {
    OvraneStackPop();
    return interp_tier_dispatch_tail(c, pc24, pc24, f.es, f.ek);
  }
  f.expected = 0xFFFFFFFFu;
  if (f.ek == 2 || f.ek == 3) {
    // This look at the stack must not show in open_bus, so the old value is put back. The pushed
    // address is that of the call's last byte, hence the plus one: bytes 12 81 in bank 0 give
    // 0x008113.
    uint8_t ob = c->open_bus;
    uint8_t b1 = cpu_read8(c, 0, static_cast<uint16_t>(f.es + 1));
    uint8_t b2 = cpu_read8(c, 0, static_cast<uint16_t>(f.es + 2));
    uint8_t bank = f.ek == 3 ? cpu_read8(c, 0, static_cast<uint16_t>(f.es + 3)) : c->PB;
    c->open_bus = ob;
    f.expected = static_cast<uint32_t>(bank) << 16 | (((b2 << 8 | b1) + 1) & 0xFFFF);
  }
  g_cpu_entry_s[g_ovrane_stack_top - 1] = f.es;
  WatchdogCheck();
  return kGoOn;
}

// The per-instruction sequence up to the operation.
inline uint32_t Insn(CpuState *c, Frame &f, uint16_t pc, uint8_t len, uint8_t cycles, uint8_t internal, uint8_t last) {
  uint32_t pc24 = static_cast<uint32_t>(c->PB) << 16 | pc;
  // Each bank holds 0x8000 bytes from 0x8000 up, and the mask folds the upper banks onto the
  // lower: $01:8100 and $81:8100 both give 0x8100.
  uint32_t rom_offset = (c->PB & 0x7Fu) * 0x8000u + (pc - 0x8000u);  // LoROM
  if (!cpu_aot_rom_mapping_matches(pc24, rom_offset, len)) {
    OvraneStackPop();
    return interp_tier_dispatch_balanced(c, pc24, pc24, f.es, f.ek, 0);
  }
  cpu_aot_instruction_boundary(c);
  // Tested before the instruction changes its clocks or cycle count, so resuming at pc24 repeats
  // nothing.
  if (interp_bridge_lle_master_deadline_reached(c)) {
    OvraneStackPopYield();
    return interp_bridge_lle_yield_unwind(c, pc24);
  }
  c->insn_start_clock = c->master_clock;
  c->open_bus = last;
  cpu_aot_insn_begin(c, pc);
  c->cycles += cycles;
  // Internal cycles cost 6 clocks, each instruction byte the speed of its region: two bytes at
  // speed 8 and one internal cycle make 22. Data accesses are not included.
  uint32_t clocks = 6u * internal;
  for (uint8_t i = 0; i < len; i++) clocks += cpu_region_speed(static_cast<uint32_t>(c->PB) << 16 | ((pc + i) & 0xFFFF));
  cpu_add_aot_master_cycles(c, clocks);
  return kGoOn;
}

inline void SetNZ16(CpuState *c, uint16_t v) {
  c->flag_n = v >> 15;
  c->flag_z = v == 0;
  cpu_mirrors_to_p(c);
}

// JSR (kind 2) or JSL (kind 3) at `site` to target; fn is the target's
// M0X0 entry or null.
inline uint32_t Call(CpuState *c, uint16_t site, uint32_t target, uint8_t kind, DispatchFn fn) {
  // Address of the call's last byte: site 0x8100 gives 0x8102 for JSR and 0x8103 for JSL. Return
  // adds the missing one.
  uint16_t ret = static_cast<uint16_t>(site + (kind == 3 ? 3 : 2));
  // Bank, high, low, in that order, so the callee's Prologue finds low at S+1, high at S+2 and the
  // bank at S+3.
  if (kind == 3) cpu_write8_paced(c, 0, c->S--, c->PB);
  cpu_write8_paced(c, 0, c->S--, static_cast<uint8_t>(ret >> 8));
  cpu_write8_paced(c, 0, c->S--, static_cast<uint8_t>(ret));
  uint8_t saved_pb = c->PB;
  if (kind == 3) c->PB = static_cast<uint8_t>(target >> 16);
  c->host_return_valid = kind;
  uint32_t site24 = static_cast<uint32_t>(saved_pb) << 16 | site;
  // fn fits only mode index 0; in another mode, or without fn, the interpreter tier runs the
  // callee.
  uint32_t r = fn && cpu_mode_index(c) == 0 ? fn(c) : interp_tier_run_call_frame(c, target, site24, kind, nullptr);
  if (r == 0) {
    if (kind == 3) c->PB = saved_pb;
    return kGoOn;
  }
  // A non-zero r means this routine is left too. With r = 2 it returns 1, its caller's Call turns
  // that into 0, and the routine above goes on. While an unwind is pending the bank is kept as the
  // callee left it.
  if (kind == 3 && !interp_bridge_lle_unwind_pending()) c->PB = saved_pb;
  OvraneStackPop();
  return r - 1;
}

// RTS (k 2) or RTL (k 3) at pc, after its Insn: the pull and the ladder.
inline uint32_t Return(CpuState *c, Frame &f, uint16_t pc, uint8_t k) {
  uint16_t s0 = c->S;
  uint8_t lo = cpu_read8_paced(c, 0, ++c->S);
  uint8_t hi = cpu_read8_paced(c, 0, ++c->S);
  uint8_t bank = k == 3 ? cpu_read8_paced(c, 0, ++c->S) : c->PB;
  uint32_t target = static_cast<uint32_t>(bank) << 16 | (((hi << 8 | lo) + 1) & 0xFFFF);
  uint32_t site = static_cast<uint32_t>(c->PB) << 16 | pc;
  // Signed, so it survives wrapping: S 0x1F02 against entry 0x1F00 gives 2 (more pulled than
  // pushed), 0x1EFE gives -2 (bytes still pushed).
  int16_t ahead = static_cast<int16_t>(s0 - f.es);
  if (f.ek == k && s0 == f.es) {
    if (target == f.expected) {
      OvraneStackPop();
      return 0;
    }
    // The return address was changed on the stack. A target with a dispatch entry falls through to
    // the last line, as S still equals the entry S.
    if (!cpu_dispatch_has_entry(c, target)) {
      OvraneStackPop();
      return interp_tier_dispatch_rewritten_return(c, target, site);
    }
  }
  if (s0 != f.es) {
    // Asked before the pop, while this routine still has its stack entry.
    int n = cpu_resolve_ancestor_skip(s0);
    if (n >= 0) {
      OvraneStackPop();
      return static_cast<uint32_t>(n);
    }
    if (f.ek == k && target == f.expected && ahead >= 0) {
      OvraneStackPop();
      return 0;
    }
    if (interp_bridge_return_targets_owner(static_cast<int16_t>(s0), static_cast<int16_t>(c->S))) {
      OvraneStackPopYield();
      return interp_bridge_lle_yield_unwind(c, target);
    }
    if (ahead >= 0 && interp_bridge_has_direct_paired_bounce()) {
      OvraneStackPop();
      return interp_tier_dispatch_rewritten_return(c, target, site);
    }
    if (static_cast<int16_t>(f.es - s0) > 0) {
      if (interp_bridge_has_direct_paired_bounce() ||
          (c->S != f.es && static_cast<int16_t>(c->S - f.es) >= 0)) {
        OvraneStackPop();
        return interp_tier_dispatch_rewritten_return(c, target, site);
      }
      if (!cpu_dispatch_has_entry(c, target)) {
        OvraneStackPop();
        return interp_tier_dispatch_popped_return(c, target, site, static_cast<uint16_t>(f.es + k));
      }
    }
  }
  OvraneStackPop();
  // f.es + k is the S that a plain return would leave, k bytes having been pulled.
  return cpu_dispatch_pc_from(c, target, static_cast<uint16_t>(f.es + k), site);
}

}  // namespace gentest

// Returns from the routine when a step did not say go on.
#define STEP(expr)                      \
  do {                                  \
    uint32_t r_ = (expr);               \
    if (r_ != gentest::kGoOn) return r_; \
  } while (0)
