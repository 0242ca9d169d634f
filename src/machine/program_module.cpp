// Program module registry, content variant registry and execution policy.
//
// Sections: program modules; content variants (declared, builtin, bindings,
// save roots and the last selection); execution policy.
#include "machine/program_module.h"
#include "machine/program_module_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/atomic_file.h"
#include "util/digest.h"
#include "cpu/dispatch.h"
#include "util/text_util.h"
#include "platform/dirs.h"

// ---------------------------------------------------------------------------
// Program modules
// ---------------------------------------------------------------------------
static const SnesProgramModule *s_modules[kProgramModuleCap];
// The first s_module_count slots of s_modules are filled, in registration order. They hold the
// callers' pointers, not copies, so a registered module has to stay in memory.
static uint32_t s_module_count;
// Null means the dispatcher runs on its built-in tables; snes_program_module_select changes both
// together.
static const SnesProgramModule *s_active_module;

// Can run from another file's static initialiser: the array and the count are zero-initialised
// before any such code starts, so no set-up call has to come first.
extern "C" bool snes_program_module_register(const SnesProgramModule *module) {
  if (!module || !module->id || !module->id[0]) {
    std::fprintf(stderr, "[program-module] refusing a module with no id\n");
    return false;
  }
  // The first module with an id keeps it. Lookups go by id, so a second one under the same id
  // could not be reached by name.
  if (snes_program_module_find(module->id)) {
    std::fprintf(stderr,
                 "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; the "
                 "second is ignored\n",
                 module->id);
    return false;
  }
  if (s_module_count >= kProgramModuleCap) {
    std::fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", kProgramModuleCap, module->id);
    return false;
  }
  s_modules[s_module_count++] = module;
  return true;
}

const SnesProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; i++)
    if (std::strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

const SnesProgramModule *snes_program_module_active() { return s_active_module; }
uint32_t snes_program_module_count() { return s_module_count; }
const SnesProgramModule *snes_program_module_at(uint32_t index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

bool snes_program_module_rom_matches(const SnesProgramModule *module, const uint8_t *rom, size_t size) {
  if (!module || !rom || !size) return false;
  // An expected size of 0 skips this test and leaves the decision to the digest. Otherwise a wrong
  // length is turned down before the cost of hashing the image.
  if (module->expected_rom_size && module->expected_rom_size != size) return false;
  uint8_t digest[32];
  if (!sha256_compute(rom, size, digest)) return false;
  return std::memcmp(digest, module->expected_rom_sha256, 32) == 0;
}

// The dispatcher gets the module's own tables and counts, so the active pointer and the installed
// tables always describe the same module. The null case passes zero counts with the null tables.
void snes_program_module_select(const SnesProgramModule *module) {
  s_active_module = module;
  if (module)
    cpu_select_program(module->dispatch, module->dispatch_count, module->guards, module->guard_count);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Content variants
// ---------------------------------------------------------------------------
static SnesContentVariant s_variants[kVariantCap];
// Entries live by value in s_variants, and the registry hands out pointers into it.
// snes_variant_clear_declared packs the array, after which an old pointer may show another entry
// or a zeroed one; look variants up again by id then.
static uint32_t s_variant_count;
static SnesContentVariant *s_active_variant;
// Stays within 1..3, because snes_variant_set_active clamps what it stores.
static int s_active_profile = 1;

// The module id is copied, but the game table is borrowed and must outlive the binding.
struct VariantBinding {
  char module[64];
  const RtlGameInfo *info;
};
static VariantBinding s_bindings[kVariantBindingCap];
static uint32_t s_binding_count;

// Copies text into a fixed field, always terminated (long texts are cut).
template <size_t N>
static void set_text(char (&dst)[N], const char *src) {
  // The scan stops after N - 1 bytes, so the source needs no terminator within that range. A null
  // source gives an empty field, and a 70-character text in a 64-byte field keeps its first 63.
  // memmove allows source and destination to overlap.
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = 0;
}

// Fields the caller may leave empty get their defaults.
static void fill_defaults(SnesContentVariant *v) {
  // The id must be set and terminated before this runs, since two of the defaults are copied from
  // it.
  if (!v->display_name[0]) set_text(v->display_name, v->id);
  if (!v->save_namespace[0]) set_text(v->save_namespace, v->id);
  if (!v->selector_group[0]) set_text(v->selector_group, "default");
  // Keeps a loop up to boot_poke_count inside the array: a count of 12 becomes 8.
  if (v->boot_poke_count > kVariantBootPokeCap) v->boot_poke_count = kVariantBootPokeCap;
}

// Takes a non-null id; the public wrappers test for null first. Builtin and declared variants
// share one id space, so a match can be of either kind.
static SnesContentVariant *find_variant(const char *id) {
  for (uint32_t i = 0; i < s_variant_count; i++)
    if (std::strcmp(s_variants[i].id, id) == 0) return &s_variants[i];
  return nullptr;
}

// The save namespace becomes one folder under "<base>/variants/": a name that
// is empty, "." or "..", or holds a separator would put saves elsewhere.
static bool is_one_folder_name(const char *name) {
  // Just the exact names "." and ".." are refused; "..x" is an ordinary folder name and passes.
  if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

// The id must end within its own field, because the lookups compare it with strcmp. Every refusal
// comes before the registry is written, so a rejected record leaves an earlier entry with the same
// id as it was.
const char *snes_variant_register_declared(const SnesContentVariant *record) {
  if (!record || !record->id[0] || !std::memchr(record->id, 0, sizeof record->id)) return nullptr;
  {
    // Builds the name the entry will really end up with: the same cut at 63 characters and the
    // same fallback to the id as in fill_defaults. The check therefore covers the folder used
    // later, not a longer or empty text.
    char ns[sizeof record->save_namespace];
    set_text(ns, record->save_namespace[0] ? record->save_namespace : record->id);
    if (!is_one_folder_name(ns)) {
      std::fprintf(stderr, "[variant] package variant '%s' names an unsafe save folder '%s'; ignored\n", record->id,
                   ns);
      return nullptr;
    }
  }
  SnesContentVariant *slot = find_variant(record->id);
  if (slot && slot->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
                 record->id);
    return nullptr;
  }
  if (!slot) {
    if (s_variant_count >= kVariantCap) {
      std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kVariantCap, record->id);
      return nullptr;
    }
    // A slot is taken for a new id alone. A known id reuses its entry, so its index and any
    // pointer to it, the active one included, stay valid.
    slot = &s_variants[s_variant_count++];
  }
  *slot = *record;
  // Every text field is the caller's: make sure each one is terminated.
  slot->display_name[sizeof slot->display_name - 1] = 0;
  // The id is not in this list because memchr has already found its terminator, nor is status,
  // which is rewritten below.
  slot->module[sizeof slot->module - 1] = 0;
  slot->save_namespace[sizeof slot->save_namespace - 1] = 0;
  slot->selector_group[sizeof slot->selector_group - 1] = 0;
  slot->package[sizeof slot->package - 1] = 0;
  slot->feature[sizeof slot->feature - 1] = 0;
  slot->source_rom[sizeof slot->source_rom - 1] = 0;
  slot->patch[sizeof slot->patch - 1] = 0;
  // Has to follow the terminators, as it tests and copies these texts.
  fill_defaults(slot);
  // The record may arrive with anything in the registry-owned fields. Resetting them also makes a
  // variant that is declared again lose its earlier check result, which belonged to the old
  // contents.
  slot->builtin = 0;
  slot->checked = 0;
  set_text(slot->status, "not yet checked");
  slot->module_ptr = nullptr;
  return slot->id;
}

void snes_variant_clear_declared() {
  const char *active_id = s_active_variant && s_active_variant->builtin ? s_active_variant->id : nullptr;
  // The id is copied out because active_id points into the array being packed. With a declared
  // entry at 0 and builtins at 1 and 2, the active builtin at 2 moves to 1 and is found again by
  // this copy.
  char keep[64] = {};
  if (active_id) set_text(keep, active_id);
  uint32_t n = 0;
  for (uint32_t i = 0; i < s_variant_count; i++)
    if (s_variants[i].builtin) {
      // n never exceeds i, so a move down cannot overwrite a builtin entry that is still to be
      // visited.
      if (n != i) s_variants[n] = s_variants[i];
      n++;
    }
  for (uint32_t i = n; i < s_variant_count; i++) std::memset(&s_variants[i], 0, sizeof s_variants[i]);
  // Set before the lookup below, which searches up to this count.
  s_variant_count = n;
  // The active variant survives when it was builtin; else the first remaining one.
  s_active_variant = keep[0] ? find_variant(keep) : (n ? &s_variants[0] : nullptr);
}

const char *snes_variant_register_builtin(const char *id, const char *displayName, const char *module,
                                          const char *selectorGroup, int32_t selectorOrder, int32_t wramFlag,
                                          uint32_t wramAddress, uint8_t wramValue) {
  // An id of 64 characters or more is refused rather than cut, since a shortened one would no
  // longer match its full name.
  if (!id || !id[0] || std::strlen(id) >= 64) return nullptr;
  // Unlike a declared variant, a builtin one does not replace an entry. A declared variant that
  // already holds the id blocks it too.
  if (find_variant(id)) {
    std::fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  if (s_variant_count >= kVariantCap) {
    std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kVariantCap, id);
    return nullptr;
  }
  SnesContentVariant *v = &s_variants[s_variant_count++];
  std::memset(v, 0, sizeof *v);
  set_text(v->id, id);
  set_text(v->display_name, displayName);
  set_text(v->module, module && module[0] ? module : "main");
  set_text(v->selector_group, selectorGroup);
  v->selector_order = selectorOrder;
  v->selector_wram_enabled = wramFlag;
  // Keeps the low 17 bits, the offset into 128 KiB of WRAM. A bus address works as well: 0x7E0100
  // becomes 0x00100 and 0x7F0100 becomes 0x10100.
  v->selector_wram_address = wramAddress & 0x1FFFF;
  v->selector_wram_value = wramValue;
  fill_defaults(v);
  v->builtin = 1;
  // Builtin variants count as checked from the start.
  v->checked = 1;
  // Resolved once, here: the module has to be registered already, or the pointer is null.
  v->module_ptr = snes_program_module_find(v->module);
  if (!s_active_variant) s_active_variant = v;
  return v->id;
}

uint32_t snes_variant_count() { return s_variant_count; }
const SnesContentVariant *snes_variant_at(uint32_t index) {
  return index < s_variant_count ? &s_variants[index] : nullptr;
}
const SnesContentVariant *snes_variant_find(const char *id) { return id ? find_variant(id) : nullptr; }
const SnesContentVariant *snes_variant_active() { return s_active_variant; }
int snes_variant_active_profile() { return s_active_profile; }

bool snes_variant_bind_game_info(const char *moduleId, const RtlGameInfo *gameInfo) {
  if (!moduleId || !moduleId[0] || !gameInfo) return false;
  for (uint32_t i = 0; i < s_binding_count; i++)
    if (std::strcmp(s_bindings[i].module, moduleId) == 0) {
      // Binding a module again swaps its table and uses no new slot, so it works even when the
      // bindings are full.
      s_bindings[i].info = gameInfo;
      return true;
    }
  if (s_binding_count >= kVariantBindingCap) return false;
  set_text(s_bindings[s_binding_count].module, moduleId);
  s_bindings[s_binding_count++].info = gameInfo;
  return true;
}

// The lookup goes through the variant's module id at call time, so variants of one module share a
// table and the binding may be made after the variant is registered.
const RtlGameInfo *snes_variant_game_info_for(const SnesContentVariant *variant) {
  if (!variant) return nullptr;
  for (uint32_t i = 0; i < s_binding_count; i++)
    if (std::strcmp(s_bindings[i].module, variant->module) == 0) return s_bindings[i].info;
  return nullptr;
}

static int clamp_profile(int profile) { return profile < 1 ? 1 : (profile > 3 ? 3 : profile); }

SnesContentVariant *snes_variant_entry(const char *id) { return id ? find_variant(id) : nullptr; }

// Records the choice and nothing more: the dispatcher's tables are not switched here. A null
// variant is accepted and means none is active.
void snes_variant_set_active(SnesContentVariant *variant, int profile) {
  s_active_variant = variant;
  s_active_profile = clamp_profile(profile);
}

bool snes_variant_save_root(const SnesContentVariant *variant, int profile, const char *base, char *buffer,
                            size_t size) {
  if (!variant || !buffer || !size) return false;
  if (!base || !base[0]) base = "saves";
  // Clamped before the comparison below, so profile 0 of a builtin variant counts as 1 and gives
  // "saves". Profile 2 with namespace "alt" gives "saves/variants/alt/p2".
  profile = clamp_profile(profile);
  int n = variant->builtin && profile == 1
              ? std::snprintf(buffer, size, "%s", base)
              : std::snprintf(buffer, size, "%s/variants/%s/p%d", base, variant->save_namespace, profile);
  // snprintf returns the full length without the terminator, so a result equal to size was cut.
  // "saves" needs a size of 6. On false the buffer may hold the cut path.
  return n >= 0 && static_cast<size_t>(n) < size;
}

bool snes_variant_load_last_selection(const char *base, char *idBuffer, size_t size, int *profile) {
  if (!base || !idBuffer || !size) return false;
  char path[1100];
  if (std::snprintf(path, sizeof path, "%s/variants/last-selection.txt", base) >= static_cast<int>(sizeof path))
    return false;
  FILE *f = OpenRegularFile(path);
  if (!f) return false;
  char line1[128] = {}, line2[32] = {};
  TextLine read;
  bool got = ReadTextLine(f, line1, sizeof line1, &read) && read.length < sizeof line1;  // an id cut names no variant
  // A missing second line is no error: the empty text reads as 0, which becomes profile 1 below.
  if (got && !ReadTextLine(f, line2, sizeof line2, &read)) line2[0] = 0;
  std::fclose(f);
  if (!got) return false;
  int p = std::atoi(line2);
  // Out-of-range values fall back to 1 here instead of being clamped: a stored 7 gives 1, not 3.
  if (profile) *profile = p >= 1 && p <= 3 ? p : 1;
  std::snprintf(idBuffer, size, "%s", line1);
  // The outputs are already filled at this point, so false can also mean that a selection was read
  // but its id is not registered now.
  return find_variant(line1) != nullptr;
}

bool snes_variant_store_last_selection(const char *base, const SnesContentVariant *variant, int profile) {
  if (!base || !variant) return false;
  char dir[1100], path[1100];
  if (std::snprintf(dir, sizeof dir, "%s/variants", base) >= static_cast<int>(sizeof dir)) return false;
  if (std::snprintf(path, sizeof path, "%s/last-selection.txt", dir) >= static_cast<int>(sizeof path)) return false;
  // The folder has to exist before the file can be stored in it.
  if (!plat_make_dirs(dir)) return false;
  // Whole or absent, and never through a link planted at the name.
  char text[512];
  // The id has at most 63 characters, so the text is at most 66 bytes long. The profile is clamped
  // so that loading gives back the same number.
  int n = std::snprintf(text, sizeof text, "%s\n%d\n", variant->id, clamp_profile(profile));
  if (n < 0 || size_t(n) >= sizeof text) return false;
  return ovrane_atomic_file_store_nofollow(path, text, size_t(n)) == 1;
}

void snes_program_module_reset_for_test() {
  std::memset(s_modules, 0, sizeof s_modules);
  s_module_count = 0;
  // Goes through the selector rather than clearing the pointer, so that the dispatcher lets go of
  // the module's tables as well.
  snes_program_module_select(nullptr);
  std::memset(s_variants, 0, sizeof s_variants);
  s_variant_count = 0;
  s_active_variant = nullptr;
  s_active_profile = 1;
  std::memset(s_bindings, 0, sizeof s_bindings);
  s_binding_count = 0;
}

// ---------------------------------------------------------------------------
// Execution policy
// ---------------------------------------------------------------------------
static bool s_policy_decided;
static int s_policy;
// Names of the first 32 registrations. s_optimization_count goes on past 32, so a loop over the
// names needs its own limit.
static char s_optimizations[32][64];
static uint32_t s_optimization_count;
static uint32_t s_fallback_count;

const char *didediroro_execution_mode_name(int policy) {
  switch (policy) {
    case kExecutionOn: return "on";
    case kExecutionForce: return "force";
    case kExecutionVerify: return "verify";
    case kExecutionAuto: return "auto";
    default: return "off";
  }
}

// -1 when the text names no policy.
static int parse_policy(const char *text) {
  // The numbers must match the kExecution values. "lle" and "hle" are further spellings of off and
  // on.
  static const struct {
    const char *name;
    int policy;
  } kNames[] = {{"off", 0}, {"on", 1}, {"force", 2}, {"verify", 3}, {"auto", 4}, {"lle", 0}, {"hle", 1}};
  for (const auto &n : kNames)
    if (StringEqualsNoCase(text, n.name)) return n.policy;
  return -1;
}

// The first call decides. Later calls return the stored policy, whatever default they pass and
// even if the environment has changed.
int didediroro_execution_mode(int buildDefault) {
  if (s_policy_decided) return s_policy;
  s_policy_decided = true;
  int policy = buildDefault;
  const char *from = "build default";
  if (const char *env = std::getenv("DIDEDIRORO_EXECUTION_MODE")) {
    int p = parse_policy(env);
    if (p >= 0) {
      policy = p;
      from = "DIDEDIRORO_EXECUTION_MODE";
    } else {
      std::fprintf(stderr,
                   "[execution_mode] ignoring DIDEDIRORO_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n",
                   env);
    }
  }
  // Read last, so it overrides the mode variable: force together with a floor value of "1" ends as
  // off. An empty value or one starting with "0" has no effect.
  const char *floor = std::getenv("DIDEDIRORO_FORCE_FLOOR");
  if (floor && floor[0] && floor[0] != '0') {
    policy = kExecutionOff;
    from = "DIDEDIRORO_FORCE_FLOOR";
  }
  s_policy = policy;
  std::fprintf(stderr, "[execution_mode] policy=%s (default %s, from %s) — optimized=%s publishes=%s registered=%u\n",
               didediroro_execution_mode_name(policy), didediroro_execution_mode_name(buildDefault), from,
               policy == kExecutionOff ? "blocked" : "allowed",
               didediroro_execution_publishes_floor(policy) ? "floor" : "optimized", s_optimization_count);
  // With 40 registrations the line above reports 40, and 32 names are listed.
  uint32_t shown = s_optimization_count < 32 ? s_optimization_count : 32;
  for (uint32_t i = 0; i < shown; i++)
    std::fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  if (!s_optimization_count)
    std::fprintf(stderr,
                 "[execution_mode] no optimized replacements are registered in this build — every policy "
                 "runs the faithful floor.\n");
  return s_policy;
}

bool didediroro_execution_optimized_allowed(int policy) { return policy != kExecutionOff; }
// Verify is the mixed case: optimized code is allowed to run, yet the floor's result is the one
// published.
bool didediroro_execution_publishes_floor(int policy) {
  return policy == kExecutionOff || policy == kExecutionVerify;
}
bool didediroro_execution_fallback_is_failure(int policy) { return policy == kExecutionForce; }

void didediroro_execution_register_optimization(const char *name) {
  // Past the 32nd registration the name is no longer stored, but it is still counted and logged.
  if (s_optimization_count < 32) set_text(s_optimizations[s_optimization_count], name);
  s_optimization_count++;
  std::fprintf(stderr, "[execution_mode] registered optimization: %s\n", name ? name : "");
}

uint32_t didediroro_execution_optimization_count() { return s_optimization_count; }

uint32_t didediroro_execution_note_fallback(const char *name) {
  uint32_t total = ++s_fallback_count;
  // Limits the log for a fallback that repeats often: totals 1 to 8 are printed, then 256, 512 and
  // so on. The count itself misses none.
  if (total <= 8 || total % 256 == 0)
    std::fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", name && name[0] ? name : "(unnamed)",
                 total);
  return total;
}

uint32_t didediroro_execution_fallback_count() { return s_fallback_count; }

void didediroro_execution_reset_for_test() {
  s_policy_decided = false;
  s_policy = 0;
  // The names can stay in place: with a count of 0 they are not read, and new registrations
  // overwrite them from the first slot.
  s_optimization_count = 0;
  s_fallback_count = 0;
}
