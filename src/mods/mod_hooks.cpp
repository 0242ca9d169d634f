// Mod hooks, operand overrides and guarded patches.
//
// Sections: hook registry and arming; the hook contract; operand sites;
// guarded patches.
#include "mods/mod_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/interp816.h"
#include "cpu/interp_bridge.h"
#include "machine/cart.h"
#include "machine/snes.h"

// Lets mod code take over chosen guest instructions, swap declared immediate operands and patch
// bytes in memory, all from static tables in this unit. Arming a hook sets a flag in its program's
// array and puts an entry in the interpreter, which then calls back into mod_hook_interp; that
// finds the hook and passes it through the contract check before any redirect. Operand sites live
// in one sorted array keyed by ROM offset, and the interpreter asks for them through
// interp_override. Programs and sites must be registered before they can be armed or set.
// Registered patches can be taken out and put back together around a nested suspend and resume.
uint32_t g_snes_mod_operand_active;

namespace {

// ---------------------------------------------------------------------------
// Hook registry and arming
// ---------------------------------------------------------------------------
constexpr uint32_t kMaxPrograms = 16;
constexpr uint32_t kMaxLogged = 64;
// The interpreter keys its pre-opcode hooks by these bits, so the $00 and
// $80 bank mirrors of a PC share one entry.
constexpr uint32_t kInterpKeyMask = 0x7FFFFF;

// The entries hold the callers' pointers, so a hook table and its armed flags must stay alive once
// registered; there is no unregister.
ModHookProgram s_programs[kMaxPrograms];
uint32_t s_program_count;

// Kinds already reported for one hook, as a bit mask: after kinds 1 and 4 it holds 5, and a later
// kind 4 stays quiet while kind 2 is still printed.
struct LoggedHook {
  const ModHook *hook;
  uint32_t kinds;
};
LoggedHook s_logged[kMaxLogged];
uint32_t s_logged_count;

const char *hook_name(const ModHook *h) { return h->name ? h->name : "mod_hook"; }

// Caps the count at the size of the sites array, so a table entry claiming more than four sites
// cannot make the loops read past it.
uint32_t used_sites(const ModHook *h) { return h->site_count < 4 ? h->site_count : 4; }

bool lists_site(const ModHook *h, uint32_t pc) {
  for (uint32_t i = 0; i < used_sites(h); i++)
    if ((h->sites[i] & 0xFFFFFF) == (pc & 0xFFFFFF)) return true;
  return false;
}

bool is_armed(const ModHookProgram *p, const ModHook *h) { return p->armed[h->armed_index] != 0; }

// Some armed hook other than `self` keeps a site in the interpreter's entry
// for `pc`.
bool interp_key_shared(const ModHook *self, uint32_t pc) {
  // For example, $008123 and $808123 both reduce to $008123 under the mask. If one hook sits at
  // each and one is disarmed, the entry must stay for the other.
  for (uint32_t pi = 0; pi < s_program_count; pi++) {
    const ModHookProgram *p = &s_programs[pi];
    for (uint32_t k = 0; k < p->count; k++) {
      const ModHook *h = &p->table[k];
      if (h == self || !is_armed(p, h)) continue;
      for (uint32_t i = 0; i < used_sites(h); i++)
        if ((h->sites[i] & kInterpKeyMask) == (pc & kInterpKeyMask)) return true;
    }
  }
  return false;
}

void set_hook_armed(const ModHookProgram *p, const ModHook *h, bool on) {
  // The flag covers the whole hook, so one change arms or disarms it at each of its sites.
  p->armed[h->armed_index] = on ? 1 : 0;
  for (uint32_t i = 0; i < used_sites(h); i++) {
    uint32_t site = h->sites[i] & 0xFFFFFF;
    if (on) {
      // A full interpreter table is reported but not undone: the flag stays set and the remaining
      // sites are still tried.
      if (!interp_bridge_add_pre_opcode_hook(site, mod_hook_interp))
        std::fprintf(stderr, "[mod_hook] %s: interpreter hook table full; $%06X will not fire in interpreted code\n",
                     hook_name(h), site);
    } else if (!interp_key_shared(h, site)) {
      interp_bridge_remove_pre_opcode_hook(site, mod_hook_interp);
    }
  }
}

// ---------------------------------------------------------------------------
// The hook contract
// ---------------------------------------------------------------------------
const char *violation_text(uint32_t kind) {
  switch (kind) {
    case 1: return "changed M, X or E";
    case 2: return "changed S";
    case 4: return "changed PB";
    default: return "returned a PC that is not a declared mod_hook_target";
  }
}

void report_violation(const ModHook *h, uint32_t pc, uint32_t kind) {
  LoggedHook *entry = nullptr;
  for (uint32_t i = 0; i < s_logged_count && !entry; i++)
    if (s_logged[i].hook == h) entry = &s_logged[i];
  if (!entry) {
    if (s_logged_count >= kMaxLogged) return;  // the log is full: stay quiet rather than flood
    entry = &s_logged[s_logged_count++];
    *entry = {h, 0};
  }
  // The kinds are single bits (1, 2, 4, 8), so this test looks at the current kind alone and
  // leaves the others free to be reported later.
  if (entry->kinds & kind) return;
  entry->kinds |= kind;
  std::fprintf(stderr, "[mod_hook] %s at $%06X broke its contract: %s (corrected; reported once)\n", hook_name(h),
               pc & 0xFFFFFF, violation_text(kind));
}

// ---------------------------------------------------------------------------
// Operand sites
// ---------------------------------------------------------------------------
struct OperandSite {
  uint32_t rom_offset;
  uint16_t value;
  uint8_t active;
};

// Sorted by rom_offset with no offset twice; the binary search in find_site depends on both.
// Registration replaces the array, so a pointer into it must not be kept across a registration.
OperandSite *s_sites;
size_t s_site_count;

// The declared site the bus address reaches through the cartridge, or null.
OperandSite *find_site(uint32_t address) {
  if (address > 0xFFFFFF || !s_sites) return nullptr;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom) return nullptr;
  // Going through the cartridge mapping means that bus addresses which mirror the same ROM byte
  // reach the same site, and an override set through one is seen through the others.
  const uint8_t *p = cart_getRomPtr(cart, static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address));
  // The mapping may yield a pointer outside the ROM image; such an address has no ROM offset and
  // so cannot be a declared site.
  if (!p || p < cart->rom || p >= cart->rom + cart->romSize) return nullptr;
  uint32_t offset = static_cast<uint32_t>(p - cart->rom);
  // Searches the half-open range [lo, hi); an empty table gives lo == hi and falls straight
  // through to null.
  size_t lo = 0, hi = s_site_count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (s_sites[mid].rom_offset == offset) return &s_sites[mid];
    if (s_sites[mid].rom_offset < offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Guarded patches
// ---------------------------------------------------------------------------
constexpr uint32_t kMaxPatches = 64;
GuardedPatch *s_registry[kMaxPatches];
uint32_t s_registered;
uint32_t s_suspend_depth;

// The upper bound matches the 256-byte expected and replacement arrays; the compare and copy
// helpers rely on this check having been made.
bool patch_valid(const GuardedPatch *p) { return p && p->target && p->length >= 1 && p->length <= 256; }

bool target_holds(const GuardedPatch *p, const uint8_t *bytes) {
  return std::memcmp(p->target, bytes, static_cast<size_t>(p->length)) == 0;
}

void write_target(GuardedPatch *p, const uint8_t *bytes) {
  std::memcpy(p->target, bytes, static_cast<size_t>(p->length));
}

int set_status(GuardedPatch *p, int status) {
  p->status = status;
  return status;
}

// Puts the expected bytes back over an applied patch; a target that no
// longer held the replacement is counted and marked.
void restore_expected(GuardedPatch *p) {
  if (!target_holds(p, p->replacement)) {
    p->mismatch_count++;
    p->status = kGuardedPatchPatchMismatch;
  } else {
    // The status is left in the patch rather than returned: revert hands it on, so a mismatch is
    // reported even though the expected bytes are back in place.
    p->status = kGuardedPatchOk;
  }
  write_target(p, p->expected);
}

}  // namespace

extern "C" {

int snes_mod_hook_register_program(const ModHook *table, uint32_t count, uint8_t *armed) {
  if (!table || !armed) return 0;
  // The table pointer is the program's identity. Registering it again succeeds but keeps the count
  // and flags array of the first call.
  for (uint32_t i = 0; i < s_program_count; i++)
    if (s_programs[i].table == table) return 1;
  if (s_program_count >= kMaxPrograms) {
    std::fprintf(stderr, "[mod_hook] program registry full (%u); a program's %u hooks can never be armed\n",
                 kMaxPrograms, count);
    return 0;
  }
  s_programs[s_program_count++] = {table, count, armed};
  return 1;
}

// The pc selects hooks, not single sites: arming with $008000 a hook that lists $008000 and
// $018000 makes it fire at both.
int snes_mod_hook_arm(uint32_t pc, int armed) {
  int found = 0;
  for (uint32_t pi = 0; pi < s_program_count; pi++) {
    const ModHookProgram *p = &s_programs[pi];
    for (uint32_t k = 0; k < p->count; k++) {
      const ModHook *h = &p->table[k];
      if (!lists_site(h, pc)) continue;
      found = 1;
      // Hooks already in the wanted state are skipped, so repeated calls do not touch the
      // interpreter's table, yet they still count as found.
      if (is_armed(p, h) != (armed != 0)) set_hook_armed(p, h, armed != 0);
    }
  }
  return found;
}

void snes_mod_hook_disarm_all() {
  for (uint32_t pi = 0; pi < s_program_count; pi++) {
    const ModHookProgram *p = &s_programs[pi];
    for (uint32_t k = 0; k < p->count; k++)
      if (is_armed(p, &p->table[k])) set_hook_armed(p, &p->table[k], false);
  }
}

int snes_mod_hook_is_armed(uint32_t pc) {
  for (uint32_t pi = 0; pi < s_program_count; pi++) {
    const ModHookProgram *p = &s_programs[pi];
    for (uint32_t k = 0; k < p->count; k++)
      if (is_armed(p, &p->table[k]) && lists_site(&p->table[k], pc)) return 1;
  }
  return 0;
}

uint32_t snes_mod_hook_count() {
  uint32_t n = 0;
  for (uint32_t pi = 0; pi < s_program_count; pi++) n += s_programs[pi].count;
  return n;
}

const ModHook *snes_mod_hook_at(uint32_t index) {
  for (uint32_t pi = 0; pi < s_program_count; pi++) {
    // Each program passed takes its count off the index: with programs of 3 and 5 hooks, index 4
    // becomes 1 and gives the second program's table[1]. The subtraction cannot wrap, because it
    // is reached only when index is at least the count.
    if (index < s_programs[pi].count) return &s_programs[pi].table[index];
    index -= s_programs[pi].count;
  }
  return nullptr;
}

uint32_t snes_mod_hook_invoke(CpuState *cpu, const ModHook *hook, uint32_t pc, const ModHookProgram *) {
  if (!cpu || !hook || !hook->fn) return 0;
  // Snapshot of what the hook must leave alone. Other registers, such as A, X and Y, are its to
  // change.
  const uint8_t m = cpu->flag_m, x = cpu->flag_x, e = cpu->flag_e, pb = cpu->PB;
  const uint16_t s = cpu->S;
  uint32_t result = hook->fn(cpu, pc & 0xFFFFFF);
  if (cpu->flag_m != m || cpu->flag_x != x || cpu->flag_e != e) {
    report_violation(hook, pc, 1);
    cpu->flag_m = m;
    cpu->flag_x = x;
    cpu->flag_e = e;
  }
  if (cpu->S != s) {
    report_violation(hook, pc, 2);
    cpu->S = s;
  }
  if (cpu->PB != pb) {
    report_violation(hook, pc, 4);
    cpu->PB = pb;
  }
  // Must follow the repairs above, so that P is built from the restored M, X and E and not from
  // what the hook left.
  cpu_mirrors_to_p(cpu);
  // With 8-bit index registers the 65816 keeps the high bytes of X and Y at zero, so anything a
  // hook wrote there is dropped.
  if (cpu->flag_x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
  // Zero means run the instruction, so a hook cannot ask to continue at $000000. The repairs above
  // have been made by now in either case.
  if ((result & 0xFFFFFF) == 0) return 0;
  const uint32_t bank = (result >> 16) & 0xFF, low = result & 0xFFFF;
  bool bank_ok = false, target_ok = false;
  // The result needs a full bank: a bare $8200 counts as bank $00 and is refused unless one of the
  // hook's sites is in bank $00.
  for (uint32_t i = 0; i < used_sites(hook); i++) bank_ok |= ((hook->sites[i] >> 16) & 0xFF) == bank;
  for (uint32_t i = 0; hook->targets && i < hook->target_count; i++) target_ok |= hook->targets[i] == low;
  if (!bank_ok || !target_ok) {
    report_violation(hook, pc, 8);
    return 0;
  }
  // Keeps the bank being executed rather than the one returned. With sites $008123 and $808123, a
  // hook fired at $808123 that returns $008200 passes the bank check and continues at $808200.
  return (pc & 0xFF0000) | low;
}

int snes_mod_operand_register_sites(const uint32_t *offsets, size_t n) {
  if (n == 0) return 1;
  if (!offsets) return 0;
  // Keeps both the sum and the byte size below from overflowing; the subtraction is fine because
  // the existing array already fits the same limit.
  if (n > SIZE_MAX / sizeof(OperandSite) - s_site_count) return 0;
  size_t total = s_site_count + n;
  // Built in a new block, so a failed allocation leaves the registered sites and their overrides
  // as they were.
  auto *sites = static_cast<OperandSite *>(std::malloc(total * sizeof(OperandSite)));
  if (!sites) return 0;
  if (s_site_count) std::memcpy(sites, s_sites, s_site_count * sizeof(OperandSite));
  for (size_t i = 0; i < n; i++) sites[s_site_count + i] = {offsets[i], 0, 0};
  // Equal offsets merge into one entry, the active one when there is one.
  std::sort(sites, sites + total, [](const OperandSite &a, const OperandSite &b) {
    return a.rom_offset != b.rom_offset ? a.rom_offset < b.rom_offset : a.active > b.active;
  });
  size_t kept = 0;
  // Keeps the first entry of each run of equal offsets. An active {0x100, 5, 1} sorts ahead of a
  // new {0x100, 0, 0}, so declaring a site again keeps its override and the active count stays
  // right.
  for (size_t i = 0; i < total; i++)
    if (kept == 0 || sites[kept - 1].rom_offset != sites[i].rom_offset) sites[kept++] = sites[i];
  std::free(s_sites);
  s_sites = sites;
  s_site_count = kept;
  interp816_set_operand_override(interp_override);
  return 1;
}

int snes_mod_operand_set(uint32_t address, uint16_t value) {
  OperandSite *site = find_site(address);
  if (!site) {
    std::fprintf(stderr, "[mod_operand] $%06X is not a declared mod_operand site; the operand stays stock\n",
                 address);
    return 0;
  }
  // Counts a site only when it goes from inactive to active; setting a new value on an active site
  // leaves the count alone.
  if (!site->active) g_snes_mod_operand_active++;
  site->active = 1;
  site->value = value;
  return 1;
}

void snes_mod_operand_clear(uint32_t address) {
  OperandSite *site = find_site(address);
  if (!site || !site->active) return;
  site->active = 0;
  g_snes_mod_operand_active--;
}

void snes_mod_operand_clear_all() {
  for (size_t i = 0; i < s_site_count; i++) s_sites[i].active = 0;
  g_snes_mod_operand_active = 0;
}

// Leaves *out untouched when no override is active at the address.
int snes_mod_operand_get(uint32_t address, uint16_t *out) { return interp_override(address, out) ? 1 : 0; }

uint16_t snes_mod_operand_lookup(uint32_t address, uint16_t stock) {
  uint16_t v = stock;
  return interp_override(address, &v) ? v : stock;
}

uint32_t snes_mod_operand_active_count() { return g_snes_mod_operand_active; }

int guarded_patch_init(GuardedPatch *patch, const char *name, uint8_t *target, uint64_t length,
                       const uint8_t *expected, const uint8_t *replacement) {
  if (!patch) return kGuardedPatchInvalid;
  // Cleared before the arguments are checked, so a patch refused here has a null target and later
  // operations reject it as invalid.
  std::memset(patch, 0, sizeof *patch);
  if (length < 1 || length > 256 || !target || !expected || !replacement)
    return set_status(patch, kGuardedPatchInvalid);
  patch->name = name ? name : "guarded_patch";
  patch->target = target;
  patch->length = length;
  // Both byte strings are copied, so the caller's buffers may go away; the target is only pointed
  // to and must outlive the patch.
  std::memcpy(patch->expected, expected, static_cast<size_t>(length));
  std::memcpy(patch->replacement, replacement, static_cast<size_t>(length));
  return set_status(patch, kGuardedPatchOk);
}

int guarded_patch_apply(GuardedPatch *patch) {
  if (!patch_valid(patch)) return patch ? set_status(patch, kGuardedPatchInvalid) : kGuardedPatchInvalid;
  // A suspended patch passes this test: if its target holds the expected bytes it is written again
  // and leaves the suspended state, and the matching resume then skips it.
  if (patch->applied && !patch->suspended) return set_status(patch, kGuardedPatchAlreadyApplied);
  // On a mismatch nothing is written and the applied state is not changed.
  if (!target_holds(patch, patch->expected)) {
    patch->mismatch_count++;
    return set_status(patch, kGuardedPatchExpectedMismatch);
  }
  write_target(patch, patch->replacement);
  patch->apply_count++;
  patch->applied = 1;
  patch->suspended = 0;
  return set_status(patch, kGuardedPatchOk);
}

int guarded_patch_revert(GuardedPatch *patch) {
  if (!patch_valid(patch)) return patch ? set_status(patch, kGuardedPatchInvalid) : kGuardedPatchInvalid;
  if (!patch->applied || patch->suspended) return set_status(patch, kGuardedPatchNotApplied);
  restore_expected(patch);
  patch->applied = 0;
  patch->suspended = 0;
  return patch->status;
}

int guarded_patch_verify(GuardedPatch *patch) {
  if (!patch_valid(patch)) return patch ? set_status(patch, kGuardedPatchInvalid) : kGuardedPatchInvalid;
  bool in_force = patch->applied && !patch->suspended;
  // A patch that is suspended or not applied should show its expected bytes, one in force its
  // replacement. This only compares; the target is not repaired.
  if (target_holds(patch, in_force ? patch->replacement : patch->expected)) return set_status(patch, kGuardedPatchOk);
  patch->mismatch_count++;
  return set_status(patch, in_force ? kGuardedPatchPatchMismatch : kGuardedPatchExpectedMismatch);
}

int guarded_patch_register(GuardedPatch *patch) {
  if (!patch_valid(patch)) return patch ? set_status(patch, kGuardedPatchInvalid) : kGuardedPatchInvalid;
  for (uint32_t i = 0; i < s_registered; i++)
    if (s_registry[i] == patch) return set_status(patch, kGuardedPatchOk);
  if (s_registered >= kMaxPatches) return set_status(patch, kGuardedPatchRegistryFull);
  // Only the pointer is stored, so the patch must be unregistered before its memory goes away.
  s_registry[s_registered++] = patch;
  return set_status(patch, kGuardedPatchOk);
}

void guarded_patch_unregister(GuardedPatch *patch) {
  for (uint32_t i = 0; i < s_registered; i++) {
    if (s_registry[i] != patch) continue;
    // The last entry fills the gap, so the order changes: removing A from A, B, C leaves C, B.
    // Indexes used with guarded_patch_registered_at do not survive this, and the patch's target
    // bytes stay as they are.
    s_registry[i] = s_registry[--s_registered];
    s_registry[s_registered] = nullptr;
    return;
  }
}

void guarded_patch_suspend_all() {
  // Only the step from 0 to 1 does the work. Two suspends and two resumes take the depth through
  // 1, 2, 1, 0, and the patches return at the last step.
  if (s_suspend_depth++ != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!patch_valid(p) || !p->applied || p->suspended) continue;
    restore_expected(p);
    // The applied flag stays set, which is how the resume tells a patch taken out here from one
    // that was never applied.
    p->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  // A resume without a suspend is ignored, which keeps the unsigned depth from wrapping below
  // zero.
  if (s_suspend_depth == 0 || --s_suspend_depth != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    if (!patch_valid(p) || !p->applied || !p->suspended) continue;
    if (target_holds(p, p->expected)) {
      write_target(p, p->replacement);
      p->suspended = 0;
      p->status = kGuardedPatchOk;
    } else {
      // Something else owns these bytes now: writing over them would break it.
      p->mismatch_count++;
      p->status = kGuardedPatchExpectedMismatch;
      p->applied = 0;
      p->suspended = 0;
    }
  }
}

void guarded_patch_revert_all() {
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch *p = s_registry[i];
    // Suspended patches are skipped because their expected bytes were already put back by the
    // suspend.
    if (patch_valid(p) && p->applied && !p->suspended) restore_expected(p);
  }
  for (uint32_t i = 0; i < s_registered; i++) {
    s_registry[i]->applied = 0;
    s_registry[i]->suspended = 0;
  }
  // With the nesting forgotten, a resume still owed by an earlier suspend does nothing.
  s_suspend_depth = 0;
}

uint32_t guarded_patch_registered_count() { return s_registered; }

GuardedPatch *guarded_patch_registered_at(uint32_t index) {
  return index < s_registered ? s_registry[index] : nullptr;
}

const char *guarded_patch_status_name(int code) {
  switch (code) {
    case kGuardedPatchOk: return "ok";
    case kGuardedPatchAlreadyApplied: return "already-applied";
    case kGuardedPatchNotApplied: return "not-applied";
    case kGuardedPatchExpectedMismatch: return "expected-mismatch";
    case kGuardedPatchPatchMismatch: return "patch-mismatch";
    case kGuardedPatchInvalid: return "invalid";
    case kGuardedPatchRegistryFull: return "registry-full";
    default: return "unknown";
  }
}

}  // extern "C"

void mod_hook_interp(CpuState *cpu, uint32_t pc) {
  for (uint32_t pi = 0; pi < s_program_count; pi++) {
    const ModHookProgram *p = &s_programs[pi];
    for (uint32_t k = 0; k < p->count; k++) {
      const ModHook *h = &p->table[k];
      // The interpreter's key ignores the top bank bit, so this can be called for a mirror the
      // hook does not list; the full 24-bit comparison filters that out.
      if (!is_armed(p, h) || used_sites(h) == 0 || !lists_site(h, pc)) continue;
      uint32_t next = snes_mod_hook_invoke(cpu, h, pc, p);
      if (next) interp_bridge_pre_opcode_redirect(next);
      // The first match in registration order, then table order, wins, even when it returned 0 and
      // the instruction runs.
      return;  // one hook per instruction
    }
  }
}

bool interp_override(uint32_t address, uint16_t *out) {
  // Spares the cartridge mapping and the search when no override is active.
  if (g_snes_mod_operand_active == 0) return false;
  OperandSite *site = find_site(address);
  if (!site || !site->active) return false;
  // A null out turns the call into a plain test for an active override.
  if (out) *out = site->value;
  return true;
}
