// Dispatch: program selection, lookup with the bank mirror, the RAM guard,
// computed dispatch, calls into translated code, AOT resume, the ROM check
// and the coverage entry reasons.
#include "cpu/dispatch.h"

#include <cstdio>
#include <cstdlib>

#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/snes.h"

// Turns a guest address into a translated function and runs it, or hands the address to the
// interpreter when there is no body that may be used. A lookup searches the active tables, picks
// the variant for the current M and X widths, checks the live bytes if the address is in WRAM, and
// then tries the same ROM byte in the bank with bit 23 flipped. The selection calls decide which
// tables are active, and without one the built-in tables are used. Jumps, pulled return addresses
// and calls differ in what they do to S, PB and host_return_valid around that lookup.
uint64_t g_dispatch_found1;
uint64_t g_dispatch_found0;

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------
static const DispatchEntry *s_sel_table;
static uint32_t s_sel_count;
static const RamRoutineGuard *s_sel_guards;
static uint32_t s_sel_guard_count;
static bool s_sel_interpreted;

// The tables are kept by pointer, so they must outlive the selection, and both must be sorted by
// ascending address because the lookups are binary searches. A null table goes back to the
// built-in ones.
void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count) {
  s_sel_table = dispatch;
  s_sel_count = dispatch ? count : 0;
  s_sel_guards = dispatch ? guards : nullptr;
  s_sel_guard_count = dispatch && guards ? guard_count : 0;
  s_sel_interpreted = false;
}

void cpu_select_interpreted_program() {
  s_sel_table = nullptr;
  s_sel_count = 0;
  s_sel_guards = nullptr;
  s_sel_guard_count = 0;
  // With the table pointer null, this flag is what keeps tables() from falling back to the
  // built-in rows.
  s_sel_interpreted = true;
}

struct Tables {
  const DispatchEntry *rows;
  uint32_t count;
  const RamRoutineGuard *guards;
  uint32_t guard_count;
};

static Tables tables() {
  if (s_sel_table) return {s_sel_table, s_sel_count, s_sel_guards, s_sel_guard_count};
  if (s_sel_interpreted) return {nullptr, 0, nullptr, 0};
  return {g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards, g_ram_routine_guard_count};
}

static const DispatchEntry *find_row(uint32_t pc) {
  Tables t = tables();
  pc &= 0xFFFFFF;
  uint32_t lo = 0, hi = t.count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (t.rows[mid].address == pc) return &t.rows[mid];
    if (t.rows[mid].address < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

static const RamRoutineGuard *find_guard(uint32_t pc) {
  Tables t = tables();
  uint32_t lo = 0, hi = t.guard_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (t.guards[mid].address == pc) return &t.guards[mid];
    if (t.guards[mid].address < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

static bool is_wram_bank(uint32_t pc) { return ((pc >> 16) & 0xFF) == 0x7E || ((pc >> 16) & 0xFF) == 0x7F; }

// ---------------------------------------------------------------------------
// RAM guard
// ---------------------------------------------------------------------------
enum : uint32_t { kFnvBasis = 0x811C9DC5u, kFnvPrime = 16777619u, kGuardReportCap = 32 };

// The index wraps inside the 64 KiB bank: address $7EFFFF with i = 1 gives 0, the start of $7E,
// and not $10000, the start of $7F.
static uint32_t wram_index(uint32_t address, uint32_t i) {
  uint32_t bank_base = ((address >> 16) & 1) << 16;
  return bank_base | ((address + i) & 0xFFFF);
}

// The same loop stands in ram_guard_blocks. The two must stay alike, or cpu_dispatch_entry_reason
// would report a different verdict from the one the dispatch acts on.
uint32_t dispatch_wram_fnv1a(const uint8_t *wram, uint32_t address, uint32_t length) {
  uint32_t h = kFnvBasis;
  for (uint32_t i = 0; i < length; i++) {
    h ^= wram[wram_index(address, i)];
    h *= kFnvPrime;
  }
  return h;
}

struct GuardReport {
  uint32_t address;
  uint64_t count;
};
static GuardReport s_guard_reports[kGuardReportCap];
static uint32_t s_guard_report_n;

// Counts an event of the address; true when its count is now a power of two.
// Once the table is full, new addresses share the first row's count.
static bool guard_report_due(uint32_t address, uint64_t *count) {
  GuardReport *r = nullptr;
  for (uint32_t i = 0; i < s_guard_report_n; i++)
    if (s_guard_reports[i].address == address) r = &s_guard_reports[i];
  if (!r) r = s_guard_report_n < kGuardReportCap ? &s_guard_reports[s_guard_report_n++] : &s_guard_reports[0];
  if (r->count == 0) r->address = address;
  *count = ++r->count;
  // Counts 1, 2, 4 and 8 report: 4 & 3 is 0, but 6 & 5 is 4. A guard that fails on each dispatch
  // thus prints more and more rarely.
  return (*count & (*count - 1)) == 0;
}

// A translated body for a WRAM address runs only while WRAM still holds the
// bytes it was made from; anything else runs on the interpreter.
static bool ram_guard_blocks(CpuState *cpu, uint32_t pc) {
  if (!is_wram_bank(pc)) return false;
  const RamRoutineGuard *g = find_guard(pc);
  uint64_t n;
  if (!g) {
    if (guard_report_due(pc, &n)) {
      std::fprintf(stderr,
                   "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter "
                   "floor [x%llu]\n",
                   pc, static_cast<unsigned long long>(n));
      std::fflush(stderr);
    }
    return true;
  }
  const uint8_t *wram = cpu->ram ? cpu->ram : g_ram;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  uint32_t h = kFnvBasis;
  for (uint32_t i = 0; i < g->length; i++) {
    uint32_t idx = wram_index(pc, i);
    // The check acts like guest reads: each byte is noted with the cartridge and left in open_bus,
    // so dispatch_wram_fnv1a, which does neither, cannot stand in for it. Index $10010 is noted as
    // $7F:0010.
    if (cart) cart_note_cpu_bus(cart, static_cast<uint8_t>(0x7E | (idx >> 16)), static_cast<uint16_t>(idx));
    uint8_t b = wram[idx];
    cpu->open_bus = b;
    h ^= b;
    h *= kFnvPrime;
  }
  if (h == g->digest) return false;
  if (guard_report_due(pc, &n)) {
    std::fprintf(stderr,
                 "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, got "
                 "%08X); running interpreter floor [x%llu]\n",
                 pc, g->digest, h, static_cast<unsigned long long>(n));
    std::fflush(stderr);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------
DispatchFn _cpu_dispatch_lookup(CpuState *cpu, uint32_t pc) {
  pc &= 0xFFFFFF;
  const DispatchEntry *row = find_row(pc);
  if (!row) return nullptr;
  DispatchFn fn = row->entries[cpu_mode_index(cpu) & 3];
  if (fn && ram_guard_blocks(cpu, pc)) return nullptr;
  return fn;
}

static bool same_rom_byte(Cart *cart, uint32_t a, uint32_t b) {
  const uint8_t *pa = cart_getRomPtr(cart, static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
  const uint8_t *pb = cart_getRomPtr(cart, static_cast<uint8_t>(b >> 16), static_cast<uint16_t>(b));
  // Compares host pointers, not values: equal bytes at two places in ROM are no mirror, and an
  // unmapped address is none either.
  return pa && pa == pb;
}

int dispatch_has_rom_mirror(uint32_t pc) {
  uint32_t bank = (pc >> 16) & 0xFF;
  uint32_t flipped = pc ^ 0x800000;
  if ((pc >> 24) == 0 && (pc & 0xFFFF) >= 0x8000 && (bank < 0x40 || (bank >= 0x80 && bank < 0xC0))) {
    // With no cartridge to ask, the upper halves of the system banks are taken as mirrored, as
    // $00:8000 and $80:8000 are.
    if (!g_snes || !g_snes->cart) return 1;
    return same_rom_byte(g_snes->cart, pc, flipped) ? 1 : 0;
  }
  if (!g_snes || !g_snes->cart || g_snes->cart->type != kCartHiRom) return 0;
  // Stops at $7D because $7E and $7F are WRAM, and at $FD because $FE and $FF would flip into
  // them.
  if ((bank >= 0x40 && bank <= 0x7D) || (bank >= 0xC0 && bank <= 0xFD))
    return same_rom_byte(g_snes->cart, pc, flipped) ? 1 : 0;
  return 0;
}

static DispatchFn lookup_or_mirror(CpuState *cpu, uint32_t pc) {
  // Without translated routines (every call while the game runs
  // interpreted) neither address can have a row: no mirror test.
  if (tables().count == 0) return nullptr;
  pc &= 0xFFFFFF;
  DispatchFn fn = _cpu_dispatch_lookup(cpu, pc);
  // Also tried when the row exists but lacks this mode. A body refused by the RAM guard is not
  // brought back this way, since WRAM addresses have no mirror.
  if (!fn && dispatch_has_rom_mirror(pc)) fn = _cpu_dispatch_lookup(cpu, pc ^ 0x800000);
  return fn;
}

int cpu_dispatch_has_entry(CpuState *cpu, uint32_t pc) { return lookup_or_mirror(cpu, pc) ? 1 : 0; }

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

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------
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

static uint32_t run_found(CpuState *cpu, DispatchFn fn, uint32_t target) {
  cpu->host_return_valid = 0;
  // PB takes the bank of the requested target even when the body came from the mirror row: a jump
  // to $80:8000 served by the row of $00:8000 runs with PB $80.
  cpu->PB = static_cast<uint8_t>(target >> 16);
  g_dispatch_found1++;
  return fn(cpu);
}

uint32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t target, uint16_t s, uint32_t site) {
  target &= 0xFFFFFF;
  int mode = cpu_mode_index(cpu) & 3;
  // The rows are looked up here and not through lookup_or_mirror, because a row without a usable
  // body must go to the interpreter, while no row at all means a plain return to the caller.
  const DispatchEntry *row = find_row(target);
  bool mirror = dispatch_has_rom_mirror(target) != 0;
  if (row && row->entries[mode] && !ram_guard_blocks(cpu, target)) return run_found(cpu, row->entries[mode], target);
  const DispatchEntry *mrow = mirror ? find_row(target ^ 0x800000) : nullptr;
  // Mirrors are ROM: no guard.
  if (mrow && mrow->entries[mode]) return run_found(cpu, mrow->entries[mode], target);
  if (row || mrow) {
    // A routine entry with no usable body: interpret it rather than return.
    g_dispatch_found0++;
    cpu->host_return_valid = 0;
    cpu->PB = static_cast<uint8_t>(target >> 16);
    return interp_tier_dispatch_popped_return(cpu, target, site, s);
  }
  // The usual case: a return address is the continuation after a call.
  g_dispatch_found0++;
  // s is put into S here alone; a translated body found above starts with S as it stands, and the
  // interpreter gets s as an argument.
  cpu->S = s;
  cpu->PB = static_cast<uint8_t>(target >> 16);
  return 0;
}

uint32_t cpu_dispatch_pc(CpuState *cpu, uint32_t target, uint16_t s) {
  return cpu_dispatch_pc_from(cpu, target, s, 0xFFFFFF);
}

uint32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target, uint32_t site) {
  // JSR pushes the address of its own last byte, high byte first. A call at $00:8000 with S at
  // $01FF puts $80 at $01FF and $02 at $01FE and leaves S at $01FD; the return adds 1 and goes on
  // at $8003.
  uint16_t ret = static_cast<uint16_t>(site + 2);
  cpu_write8(cpu, 0, cpu->S, static_cast<uint8_t>(ret >> 8));
  cpu->S--;
  cpu_write8(cpu, 0, cpu->S, static_cast<uint8_t>(ret));
  cpu->S--;
  if (DispatchFn fn = lookup_or_mirror(cpu, target)) {
    cpu->host_return_valid = 2;
    return fn(cpu);
  }
  return interp_tier_run_call(cpu, target & 0xFFFFFF, site);
}

uint32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target, uint32_t site, uint8_t kind,
                                     uint32_t *frame) {
  // The caller has already pushed the return address that kind stands for, so another push here
  // would unbalance the guest stack.
  DispatchFn fn = lookup_or_mirror(cpu, target);
  if (!fn) return interp_tier_run_call_frame(cpu, target & 0xFFFFFF, site, kind, frame);
  cpu->host_return_valid = kind;
  if (kind != 3) return fn(cpu);
  uint8_t saved_pb = cpu->PB;
  cpu->PB = static_cast<uint8_t>(target >> 16);
  uint32_t r = fn(cpu);
  // A JSL can change the bank, so the caller's PB is put back on return. While an unwind is
  // pending, PB stays as the callee left it.
  if (!interp_bridge_lle_unwind_pending()) cpu->PB = saved_pb;
  return r;
}

// ---------------------------------------------------------------------------
// Translated-code services
// ---------------------------------------------------------------------------
int cpu_aot_rom_mapping_matches(uint32_t pc, uint32_t rom_offset, uint32_t length) {
  if (!g_snes || !g_snes->cart || !g_snes->cart->rom) return 0;
  Cart *cart = g_snes->cart;
  // A 65816 instruction has one to four bytes. The size test that follows adds in 64 bits, because
  // an offset of $FFFFFFFE plus 4 would wrap to 2 in 32 bits and pass.
  if (length < 1 || length > 4) return 0;
  // Inside the image as dumped: the mirrored tail of the ROM buffer repeats
  // other bytes, so an offset there was never translated.
  if (static_cast<uint64_t>(rom_offset) + length > cart->romImageSize) return 0;
  uint8_t bank = static_cast<uint8_t>(pc >> 16);
  for (uint32_t i = 0; i < length; i++) {
    const uint8_t *p = cart_getRomPtr(cart, bank, static_cast<uint16_t>(pc + i));
    if (p != cart->rom + rom_offset + i) return 0;
  }
  return 1;
}

static AotResumeFn find_resume(uint32_t key) {
  uint32_t lo = 0, hi = g_aot_resume_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    // Rows must be sorted by this key, address first and mode second: $008000 in mode 3 is
    // $020003.
    uint32_t k = g_aot_resume_table[mid].pc * 4 + g_aot_resume_table[mid].mode;
    if (k == key) return g_aot_resume_table[mid].fn;
    if (k < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

AotResumeFn cpu_aot_resume_fn(CpuState *cpu, uint32_t pc) {
  pc &= 0xFFFFFF;
  // The resume table is one fixed global, so a selected table rules it out. Its key says nothing
  // of E, and WRAM bytes are not checked against a guard here, so both of those cases are refused
  // as well.
  if (s_sel_table || g_aot_resume_count == 0 || cpu->flag_e || is_wram_bank(pc)) return nullptr;
  uint32_t mode = static_cast<uint32_t>(cpu_mode_index(cpu) & 3);
  if (AotResumeFn fn = find_resume(pc * 4 + mode)) return fn;
  if (dispatch_has_rom_mirror(pc)) return find_resume((pc ^ 0x800000) * 4 + mode);
  return nullptr;
}

uint32_t cpu_dispatch_resume_paired(CpuState *cpu, uint32_t pc, uint16_t entry_s, uint8_t hrv, AotResumeFn fn) {
  // Armed before the call so that fn can take the request on entry; one left over afterwards could
  // reach a later function.
  cpu_arm_aot_resume(pc, entry_s, hrv);
  cpu->host_return_valid = hrv;
  uint32_t r = fn(cpu);
  // A request the function did not take is dropped: whether there was one
  // does not matter here.
  (void)cpu_take_aot_resume(nullptr, nullptr, nullptr);
  return r;
}

void cpu_aot_resume_miss(CpuState *cpu, uint32_t key) {
  std::fprintf(stderr, "[aot_resume] no case for $%04X m%ux%u in %s (PB=$%02X)\n", key / 4, (key >> 1) & 1, key & 1,
               g_last_ovrane_func ? g_last_ovrane_func : "?", cpu->PB);
  std::abort();
}

void cpu_dbg_funcname(const char *) {}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------
void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses) {
  // Either pointer may be null. The jump and return forms feed these totals; the two call forms
  // add to neither.
  if (hits) *hits = g_dispatch_found1;
  if (misses) *misses = g_dispatch_found0;
}

uint32_t cpu_dispatch_log_count() { return 0; }
const void *cpu_dispatch_log_at(uint32_t) { return nullptr; }
void CpuDispatchLogDumpJsonTo(PlatOut *o) {
  // The text ends in a comma, so the caller must write another member after it.
  plat_out_str(o, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}
void CpuDispatchLogDumpJson(FILE *f) { plat_out_to_file(f, CpuDispatchLogDumpJsonTo); }

// Names the first obstacle on the way to a translated body without disturbing the guest: hashing
// through dispatch_wram_fnv1a leaves open_bus, the cartridge's bus note and the guard reports
// alone.
const char *cpu_dispatch_entry_reason(uint32_t pc, int mode) {
  pc &= 0xFFFFFF;
  const DispatchEntry *row = find_row(pc);
  if (!row && dispatch_has_rom_mirror(pc)) row = find_row(pc ^ 0x800000);
  if (!row) return "missing_entry";
  if (!row->entries[mode & 3]) return "missing_exact_variant";
  if (!is_wram_bank(pc)) return "compiled_entry_available_check_policy";
  const RamRoutineGuard *g = find_guard(pc);
  if (!g) return "ram_guard_missing";
  const uint8_t *wram = g_cpu.ram ? g_cpu.ram : g_ram;
  return dispatch_wram_fnv1a(wram, pc, g->length) == g->digest ? "compiled_entry_available_check_policy"
                                                                : "ram_guard_mismatch";
}

void cpu_dispatch_reset_reports_for_test() {
  for (GuardReport &r : s_guard_reports) r = GuardReport{};
  s_guard_report_n = 0;
  g_dispatch_found0 = 0;
  g_dispatch_found1 = 0;
}
