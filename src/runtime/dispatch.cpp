// Dispatch table selection and lookup.
#include "runtime/dispatch.h"

#include "runtime/cart.h"
#include "runtime/snes.h"

uint64_t g_dispatch_found1;
uint64_t g_dispatch_found0;

// The generated program's built-in table (empty until one is linked in).
static const DispatchEntry *s_builtin_table;
static uint32_t s_builtin_count;

static const DispatchEntry *s_sel_table;
static uint32_t s_sel_count;
static bool s_sel_interpreted;

void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *, uint32_t) {
  s_sel_table = dispatch;
  s_sel_count = dispatch ? count : 0;
  s_sel_interpreted = false;
}

void cpu_select_interpreted_program() {
  s_sel_table = nullptr;
  s_sel_count = 0;
  s_sel_interpreted = true;
}

static const DispatchEntry *find_row(uint32_t pc) {
  const DispatchEntry *t = s_sel_table ? s_sel_table : (s_sel_interpreted ? nullptr : s_builtin_table);
  uint32_t n = s_sel_table ? s_sel_count : (s_sel_interpreted ? 0 : s_builtin_count);
  pc &= 0xFFFFFF;
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (t[mid].address == pc) return &t[mid];
    if (t[mid].address < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

static bool is_wram_bank(uint32_t pc) { return ((pc >> 16) & 0xFE) == 0x7E; }

DispatchFn _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc) {
  const DispatchEntry *row = find_row(pc);
  if (!row) return nullptr;
  DispatchFn fn = row->entries[cpu_mode_index(cpu) & 3];
  // WRAM may no longer hold the bytes the routine was made from; without the
  // guard's digest check the interpreter runs it.
  if (fn && is_wram_bank(pc)) return nullptr;
  return fn;
}

static bool same_rom_byte(Cart *cart, uint32_t a, uint32_t b) {
  const uint8_t *pa = cart_getRomPtr(cart, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
  const uint8_t *pb = cart_getRomPtr(cart, static_cast<uint8_t>(b >> 16), static_cast<uint16_t>(b));
  return pa && pa == pb;
}

int dispatch_has_rom_mirror(uint32_t pc) {
  uint32_t bank = (pc >> 16) & 0xFF;
  uint32_t flipped = pc ^ 0x800000;
  if ((pc >> 24) == 0 && (pc & 0xFFFF) >= 0x8000 && (bank < 0x40 || (bank >= 0x80 && bank < 0xC0))) {
    if (!g_snes || !g_snes->cart) return 1;
    return same_rom_byte(g_snes->cart, pc, flipped) ? 1 : 0;
  }
  if (!g_snes || !g_snes->cart || g_snes->cart->type != kCartHiRom) return 0;
  if ((bank >= 0x40 && bank <= 0x7D) || (bank >= 0xC0 && bank <= 0xFD))
    return same_rom_byte(g_snes->cart, pc, flipped) ? 1 : 0;
  return 0;
}

static DispatchFn lookup_or_mirror(CpuState *cpu, uint32_t pc) {
  pc &= 0xFFFFFF;
  DispatchFn fn = _cpu_dispatch_lookup(cpu, pc);
  if (!fn && dispatch_has_rom_mirror(pc)) fn = _cpu_dispatch_lookup(cpu, pc ^ 0x800000);
  return fn;
}

int cpu_dispatch_has_entry(CpuState *cpu, uint32_t pc) { return lookup_or_mirror(cpu, pc) ? 1 : 0; }

uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t hrv) {
  DispatchFn fn = lookup_or_mirror(cpu, target);
  if (!fn) {
    g_dispatch_found0++;
    return 0;
  }
  g_dispatch_found1++;
  cpu->host_return_valid = hrv;
  return fn(cpu);
}

uint8_t cpu_dispatch_inline_arg_bytes(uint32_t pc) {
  const DispatchEntry *row = find_row(pc);
  if (!row && dispatch_has_rom_mirror(pc & 0xFFFFFF)) row = find_row(pc ^ 0x800000);
  return row ? row->inline_arg_bytes : 0;
}

int cpu_dispatch_pc_matches(uint32_t a, uint32_t b) {
  a &= 0xFFFFFF;
  b &= 0xFFFFFF;
  if (a == b) return 1;
  return (a ^ b) == 0x800000 && dispatch_has_rom_mirror(a) ? 1 : 0;
}

void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses) {
  if (hits) *hits = g_dispatch_found1;
  if (misses) *misses = g_dispatch_found0;
}

const char *cpu_dispatch_entry_reason(uint32_t pc, int mode) {
  pc &= 0xFFFFFF;
  const DispatchEntry *row = find_row(pc);
  if (!row && dispatch_has_rom_mirror(pc)) row = find_row(pc ^ 0x800000);
  if (!row) return "missing_entry";
  if (!row->entries[mode & 3]) return "missing_exact_variant";
  if (!is_wram_bank(pc)) return "compiled_entry_available_check_policy";
  return "ram_guard_missing";
}
