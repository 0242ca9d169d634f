// Map: the boundary rule, the registries and their registration calls, plugin
// activation and the three per-frame hooks, the commit with the publishing of
// declared variants, the exported queries, the temporary selection.
#include "mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "machine/layer_hooks.h"
#include "machine/program_module.h"
#include "mods/mod_audio.h"
#include "mods/mod_manifest.h"
#include "mods/mod_paths.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "util/text_util.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Boundary
// ---------------------------------------------------------------------------

void mod_boundary_exception(const char *where, const char *what) {
  std::fprintf(stderr, "mods: %s failed: %s\n", where, what);
  // Assigning may itself run out of memory; the line above has been written.
  try {
    // Replaces whatever last_error held, so snes_mod_runtime_last_error_c returns this failure
    // until the next refusal or successful commit.
    state().last_error = std::string("Mods are unavailable: ") + what;
  } catch (...) {
  }
}

namespace {

// guarded needs a value to hand back, so the body is wrapped to return 0 and that result is
// dropped.
template <class F>
void guarded_void(const char *name, F &&body) {
  guarded(name, 0, [&] {
    body();
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Registries: function-local statics so static constructors of game code
// may register before anything else of this file is constructed.
// ---------------------------------------------------------------------------

std::map<std::string, RegisteredPlugin> &plugins_mut() {
  static std::map<std::string, RegisteredPlugin> registry;
  return registry;
}

// Reset and frame callbacks share one function type: the list is named by
// its kind, not by its element.
enum class Hook { reset, frame, apu_write, input };
// The primary template is only declared: a new Hook value without its own specialisation fails to
// compile as soon as a list is asked for.
template <Hook K> struct HookFn;
template <> struct HookFn<Hook::reset> { using type = SnesModResetFn; };
template <> struct HookFn<Hook::frame> { using type = SnesModFrameFn; };
template <> struct HookFn<Hook::apu_write> { using type = SnesModApuWriteFn; };
template <> struct HookFn<Hook::input> { using type = SnesModInputTransformFn; };

// Each Hook value instantiates its own static vector. Clearing the frame list therefore leaves the
// reset list alone, though both may hold the same function type.
template <Hook K>
std::vector<typename HookFn<K>::type *> &callback_list() {
  static std::vector<typename HookFn<K>::type *> list;
  return list;
}

// Bytes requested through snes_mod_request_synthetic_sram_c; 0 means no request since the last
// activation.
uint32_t &synthetic_sram() {
  static uint32_t size;
  return size;
}

RomCatalog &rom_catalog_mut() {
  static RomCatalog catalog;
  return catalog;
}

// Adding the same function twice keeps one entry and still returns 1, so repeated registration is
// harmless and a callback runs once per pass. Callbacks run in the order they were first added.
// Null returns 0.
template <Hook K>
int add_callback(typename HookFn<K>::type *fn) {
  if (!fn) return 0;
  auto &list = callback_list<K>();
  for (auto *f : list)
    if (f == fn) return 1;
  list.push_back(fn);
  return 1;
}

// An id belongs to the first function registered under it: the same pair again returns 1, another
// function for that id returns 0. The presentation mark is only ever set here, so registering the
// same pair later as an ordinary plugin does not take it away.
int register_plugin(const char *id, SnesModActivationFn *activate, bool presentation) {
  if (!id || !activate || !valid_id(id)) return 0;
  auto &registry = plugins_mut();
  auto it = registry.find(id);
  if (it != registry.end() && it->second.activate != activate) return 0;
  RegisteredPlugin &entry = registry[id];
  entry.activate = activate;
  if (presentation) entry.presentation = true;
  return 1;
}

}  // namespace

const std::map<std::string, RegisteredPlugin> &plugin_registry() { return plugins_mut(); }
const RomCatalog &rom_catalog() { return rom_catalog_mut(); }

// ---------------------------------------------------------------------------
// Activation
// ---------------------------------------------------------------------------

void mod_runtime_activate_plugins() {
  // The order matters. The per-frame lists and the SRAM request are emptied first, then reset
  // callbacks and committed plugins run and fill them again. The reset list itself is not emptied,
  // so its callbacks run at each activation. Before initialisation nothing is touched.
  Runtime &rt = state();
  if (!rt.initialized) return;
  callback_list<Hook::frame>().clear();
  callback_list<Hook::apu_write>().clear();
  callback_list<Hook::input>().clear();
  synthetic_sram() = 0;
  // Index loops: a reset callback or an activation may register more.
  auto &resets = callback_list<Hook::reset>();
  // The size is read again on each turn, so a reset callback added by another one still runs in
  // this pass.
  for (size_t i = 0; i < resets.size(); i++)
    if (resets[i]) resets[i]();
  // Works on a copy, because an activation that led to a commit would replace rt.committed_plugins
  // under the loop.
  const std::vector<ResolvedPlugin> committed = rt.committed_plugins;
  for (const ResolvedPlugin &p : committed)
    if (p.activate) p.activate();
}

// ---------------------------------------------------------------------------
// Commit
// ---------------------------------------------------------------------------

namespace {

// Returns false so that a caller can record the reason and leave in one statement. The error
// pointer may be null; the text is kept in last_error either way.
bool refuse(Runtime &rt, std::string *error, const std::string &text) {
  rt.last_error = text;
  if (error) *error = rt.last_error;
  return false;
}

// The ROM only matters to packages: a command-line ROM is never refused, so
// with nothing but the built-in package on any ROM commits.
bool package_feature_enabled(Runtime &rt) {
  // Looks only at the versions in force; an installed version that is not selected does not count.
  for (const Package *p : selected_packages(rt)) {
    if (p->builtin) continue;
    for (const Feature &f : p->features)
      if (feature_enabled(rt, *p, f)) return true;
  }
  return false;
}

}  // namespace

// Hashes the ROM only when the result can matter. With an empty path, or with nothing but built-in
// features on, digest stays empty and mod_runtime_commit_digest skips its ROM comparison. A ROM
// that cannot be hashed refuses the commit before anything is validated or saved.
bool mod_runtime_commit(const fs::path &rom_path, std::string *error) {
  Runtime &rt = state();
  if (!rt.initialized) return true;
  std::string digest;
  if (!rom_path.empty() && package_feature_enabled(rt)) {
    std::string message;
    if (!sha256_rom_file(rom_path, digest, &message)) return refuse(rt, error, message);
  }
  return mod_runtime_commit_digest(digest, error);
}

// The ROM comparison and the validation come before the save, so a refusal by either leaves
// state.toml and the committed_ fields as they were. An empty digest means there is no ROM to
// compare. Before initialisation the call succeeds without doing anything.
bool mod_runtime_commit_digest(const std::string &rom_sha256, std::string *error) {
  Runtime &rt = state();
  if (!rt.initialized) return true;
  if (!rom_sha256.empty() && package_feature_enabled(rt) && rom_sha256 != rt.rom_sha256) {
    // A build made without the game's digest has no target a ROM could
    // match: that is the reason, not the ROM.
    const bool no_target = rt.rom_sha256.find_first_not_of('0') == std::string::npos;
    return refuse(rt, error,
                  no_target ? "This build was made without the game's ROM digest, so no ROM can match the mod "
                              "packages' target: switch their features off in the Mods view, or use a build made "
                              "with the game's digests."
                            : "The selected ROM does not match this mod catalog target.");
  }
  // Validation is run again here, because rt.valid, rt.diagnostics and rt.plugins must describe
  // the selection as it stands now; they are copied below.
  refresh_validation();
  if (!rt.valid) return refuse(rt, error, "Resolve the highlighted mod conflicts before Play.");
  std::string message;
  // The selection in force is the one in memory: a folder that cannot be
  // written costs the choice's memory for the next start, not this play.
  rt.unsaved.clear();
  if (!save_state(rt, &message)) {
    fprintf(stderr, "[mods] warning: %s (%s); the selection holds for this session only\n", message.c_str(),
            (rt.root / "state.toml").string().c_str());
    rt.unsaved = message;
  }
  // These are copies, so later edits to the selection do not change what activation runs until the
  // next commit. snes_mod_runtime_drop_uncommitted_c goes back to the same copies.
  rt.committed_valid = rt.valid;
  rt.committed_diagnostics = rt.diagnostics;
  rt.committed_plugins = rt.plugins;
  rt.committed_selections = rt.selections;
  rt.committed_shared_paths = rt.shared_paths;

  std::string pack;
  for (const Package *p : selected_packages(rt))
    for (const Feature &f : p->features) {
      if (!feature_enabled(rt, *p, f)) continue;
      for (const Resource &r : p->resources) {
        if (r.feature != f.id || r.identity != "snes.msu1.pack") continue;
        const std::string path = resource_path(rt, *p, f, r);
        if (!validate_resource_file(r, path, &message)) return refuse(rt, error, message);
        // The first non-empty path wins, in the order of packages, features and resources. Later
        // packs are still validated but not used.
        if (pack.empty()) pack = path;
      }
    }
  // Without a pack the variable goes back to what the user gave the process
  // (empty when nothing), so a pack of an earlier commit does not linger
  // and the user's own MSU-1 switch still works.
  static std::string s_written, s_user;
  static bool s_wrote = false;
  const char *now = getenv("DIDEDIRORO_MSU1");
  // A value that differs from the one written last time was set by somebody else and becomes the
  // user's. For example, the process starts with "/u/a" and a commit picks the pack "/m/p": s_user
  // is "/u/a" and the variable becomes "/m/p". The next commit has no pack, finds its own "/m/p",
  // keeps s_user and writes "/u/a" back.
  if (!s_wrote || !now || s_written != now) s_user = now ? now : "";
  const std::string value = pack.empty() ? s_user : pack;
  s_written = value;
  s_wrote = true;
  if (setenv("DIDEDIRORO_MSU1", value.c_str(), 1) != 0)
    return refuse(rt, error,
                  pack.empty() ? "cannot clear MSU-1 resource environment" : "cannot set MSU-1 resource environment");
  // Comes after the last step that can refuse, so a refused commit leaves the variants published
  // earlier in place. last_error is likewise cleared only on success.
  publish_variants(rt);
  rt.last_error.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Publishing declared variants
// ---------------------------------------------------------------------------

namespace {

// Fills a fixed text field whole; false when the text does not fit.
template <size_t N>
bool put_text(char (&field)[N], const std::string &text) {
  // The field must also hold the closing NUL: a char[32] takes 31 bytes, and a text of 32 is
  // refused with the field unchanged.
  if (text.size() >= N) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
  return true;
}

// 1 when all 64 digits decoded; a bad digit stops the decoding.
uint8_t decode_digest(const std::string &hex, uint8_t (&out)[32]) {
  if (hex.size() != 64) return 0;
  // Two digits make one byte, high half first: "3f" gives 3 << 4 | 15 = 63. After a bad digit the
  // bytes already decoded stay in out, so callers must go by the returned flag and not by the
  // contents.
  for (size_t i = 0; i < 32; i++) {
    const int hi = HexDigitValue(hex[2 * i]), lo = HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return 1;
}

// The record for one declared variant; null field name on success, else the
// name of the text that does not fit.  Only the display name may be cut: a
// cut id, module or path would name another variant, package or file.
const char *fill_variant(const Package &p, const Variant &v, SnesContentVariant &out) {
  // Zeroing the whole record first makes every text empty and every has_ flag 0 unless a line
  // below sets it. When a field name is returned the record is only partly filled and must not be
  // registered.
  std::memset(&out, 0, sizeof out);
  if (!put_text(out.id, v.id)) return "id";
  std::snprintf(out.display_name, sizeof out.display_name, "%s", v.display_name.c_str());
  if (!put_text(out.module, v.module)) return "module";
  if (!put_text(out.save_namespace, v.save_namespace)) return "save namespace";
  if (!put_text(out.selector_group, v.selector_group)) return "selector group";
  out.selector_order = int32_t(uint32_t(uint64_t(v.selector_order)));
  out.selector_wram_enabled = v.has_selector ? 1 : 0;
  out.selector_wram_address = v.selector_address;
  out.selector_wram_value = v.selector_value;
  if (!put_text(out.package, p.id)) return "package id";
  if (!put_text(out.feature, v.feature)) return "feature id";
  if (!put_text(out.source_rom, v.source_rom)) return "source ROM";
  // If the resource is not found, or its sha256 is not 64 hex digits, has_source_sha256 stays 0
  // while the resource id remains in source_rom.
  if (!v.source_rom.empty())
    if (const Resource *r = find_resource(p, v.feature, v.source_rom))
      out.has_source_sha256 = decode_digest(r->sha256, out.source_sha256);
  if (!v.patch.empty()) {
    const LegacyPatch *chosen = nullptr;
    for (const LegacyPatch &lp : p.patches)
      if (lp.feature == v.feature && lp.id == v.patch) chosen = &lp;
    // Without a matching patch record, patch stays empty and has_patched_sha256 stays 0. With one,
    // the stored path is the package folder joined with the manifest's relative file.
    if (chosen) {
      if (!put_text(out.patch, (p.directory / chosen->file).string())) return "patch path";
      out.has_patched_sha256 = decode_digest(chosen->target_sha256, out.patched_sha256);
    }
  }
  // Bounds the copy by the array in the record; pokes past the cap are left out and
  // boot_poke_count gives the number copied.
  const size_t pokes = std::min(v.boot_pokes.size(), size_t(kVariantBootPokeCap));
  for (size_t i = 0; i < pokes; i++) {
    out.boot_pokes[i].address = v.boot_pokes[i].address;
    out.boot_pokes[i].value = v.boot_pokes[i].value;
  }
  out.boot_poke_count = uint32_t(pokes);
  out.boot_entry = v.boot_entry;
  // The flag is needed because address 0 is a legal entry and cannot stand for "none".
  out.has_boot_entry = v.has_boot_entry ? 1 : 0;
  return nullptr;
}

}  // namespace

void publish_variants(Runtime &runtime) {
  // The declared list is rebuilt from nothing at each call, so variants of a package or version no
  // longer selected disappear. Variants are published for the versions in force whether or not
  // their feature is enabled.
  snes_variant_clear_declared();
  for (const Package *p : selected_packages(runtime))
    for (const Variant &v : p->variants) {
      SnesContentVariant record;
      if (const char *field = fill_variant(*p, v, record)) {
        std::fprintf(stderr, "mods: variant '%s' not published: %s is too long\n", v.id.c_str(), field);
        // A variant whose text does not fit is left out alone; the others are still registered and
        // the commit still succeeds.
        continue;
      }
      snes_variant_register_declared(&record);
    }
}

}  // namespace DIDEDiroro

using namespace DIDEDiroro;

// ---------------------------------------------------------------------------
// Registration exports
// ---------------------------------------------------------------------------

extern "C" int snes_mod_register_activation_plugin(const char *id, SnesModActivationFn *activate) {
  return guarded("snes_mod_register_activation_plugin", 0, [&] { return register_plugin(id, activate, false); });
}

// The same id and function may come through both registration calls in either order; the plugin
// then counts as presentation.
extern "C" int snes_mod_register_presentation_plugin(const char *id, SnesModActivationFn *activate) {
  return guarded("snes_mod_register_presentation_plugin", 0, [&] { return register_plugin(id, activate, true); });
}

// Reset callbacks survive activation, so one registration lasts for the life of the process.
extern "C" int snes_mod_register_reset_callback(SnesModResetFn *fn) {
  return guarded("snes_mod_register_reset_callback", 0, [&] { return add_callback<Hook::reset>(fn); });
}
// Activation empties this list, as it does the APU write and input lists. A callback meant to last
// through play must be added by a reset callback, by a plugin's activation, or after activation
// has finished.
extern "C" int snes_mod_register_frame_callback(SnesModFrameFn *fn) {
  return guarded("snes_mod_register_frame_callback", 0, [&] { return add_callback<Hook::frame>(fn); });
}
extern "C" int snes_mod_register_apu_write_callback(SnesModApuWriteFn *fn) {
  return guarded("snes_mod_register_apu_write_callback", 0, [&] { return add_callback<Hook::apu_write>(fn); });
}
extern "C" int snes_mod_register_input_transform(SnesModInputTransformFn *fn) {
  return guarded("snes_mod_register_input_transform", 0, [&] { return add_callback<Hook::input>(fn); });
}

extern "C" int snes_mod_request_synthetic_sram_c(uint32_t size) {
  // Accepts powers of two from 1024 to 131072. A power of two shares no bit with the number below
  // it: 4096 & 4095 is 0, while 6144 & 6143 is 4096 and is refused.
  if (size < 1024 || size > 131072 || (size & (size - 1)) != 0) return 0;
  uint32_t &stored = synthetic_sram();
  // The first size asked for holds until the next activation sets it back to 0. Asking again for
  // the same size succeeds, a different size fails.
  if (stored != 0 && stored != size) return 0;
  stored = size;
  return 1;
}

extern "C" uint32_t snes_mod_runtime_synthetic_sram_size_c() { return synthetic_sram(); }

// ---------------------------------------------------------------------------
// Start of play and the per-frame hooks
// ---------------------------------------------------------------------------

extern "C" void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count) {
  RomCatalog &c = rom_catalog_mut();
  // Goes up at every call, even when the same rows are passed again.
  c.generation++;
  // Only the pointer is kept, so the caller's rows must stay alive and unmoved until another
  // catalog is set. A null pointer or a count of 0 or less gives an empty catalog.
  c.rows = count > 0 ? rows : nullptr;
  c.count = count > 0 && rows ? count : 0;
}

// A null path is treated as an empty one, so the commit goes ahead without comparing a ROM. The
// reason for a 0 is read through snes_mod_runtime_last_error_c.
extern "C" int snes_mod_runtime_commit_c(const char *rom_path) {
  return guarded("snes_mod_runtime_commit_c", 0,
                 [&] { return mod_runtime_commit(fs::path(rom_path ? rom_path : ""), nullptr) ? 1 : 0; });
}

extern "C" int snes_mod_runtime_commit_digest_c(const char *rom_sha256) {
  return guarded("snes_mod_runtime_commit_digest_c", 0,
                 [&] { return mod_runtime_commit_digest(rom_sha256 ? rom_sha256 : "", nullptr) ? 1 : 0; });
}

// A 1 says that nothing threw, not that plugins ran: it is also the answer before initialisation.
extern "C" int snes_mod_runtime_activate_plugins_c() {
  return guarded("snes_mod_runtime_activate_plugins_c", 0, [] {
    mod_runtime_activate_plugins();
    return 1;
  });
}

extern "C" void snes_mod_runtime_frame_tick_c() {
  // The guard surrounds the whole loop, so a callback that throws also ends this tick for the
  // callbacks after it.
  guarded_void("snes_mod_runtime_frame_tick_c", [] {
    const auto &list = callback_list<Hook::frame>();
    for (size_t i = 0; i < list.size(); i++)
      if (list[i]) list[i]();
  });
}

extern "C" int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  return guarded("snes_mod_runtime_filter_apu_write_c", 0, [&] {
    // Callbacks are asked in registration order, and the first one to answer non-zero settles it:
    // the result is 1 and the later ones do not see this write.
    const auto &list = callback_list<Hook::apu_write>();
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] && list[i](uint16_t(address & 0xFFFF), uint8_t(value & 0xFF))) return 1;
    return 0;
  });
}

extern "C" int snes_mod_runtime_transform_input_c(int buttons, const void *context) {
  // The word as it stood when a transform threw is what the game gets.
  int current = buttons;
  // guarded is given its fallback before the body runs, but here the fallback is the word as
  // changed so far, so the exceptions are caught in place.
  try {
    // Each transform receives the previous one's result. Bits 12 to 15 are cleared after every
    // transform: if one returns 0xF00B, the next sees 0x000B. With no transform registered the
    // word comes back unchanged, those bits included.
    const auto &list = callback_list<Hook::input>();
    for (size_t i = 0; i < list.size(); i++)
      if (list[i]) current = list[i](uint16_t(current & 0xFFFF), context) & ~0xF000;
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_transform_input_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_transform_input_c", "unknown exception");
  }
  return current;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

namespace {

void clear(char *buffer, size_t size) {
  // Called first by the text queries, so a caller that ignores a failure result finds an empty
  // string and not old contents.
  if (buffer && size) buffer[0] = 0;
}

// The package in force and one of its features; nulls when anything is
// unknown or the runtime is not initialised.
std::pair<const Package *, const Feature *> lookup(const char *package, const char *feature) {
  Runtime &rt = state();
  if (!rt.initialized || !package || !feature) return {nullptr, nullptr};
  const Package *p = selected_package(rt, package);
  const Feature *f = p ? find_feature(*p, feature) : nullptr;
  // Both pointers are set or both are null, so callers need to test only the package.
  return f ? std::make_pair(p, f) : std::make_pair(nullptr, nullptr);
}

// Copies text whole; false (and nothing written) when it does not fit.
bool copy_whole(const std::string &text, char *buffer, size_t size) {
  // The extra byte is the closing NUL: a path of 10 bytes needs a buffer of 11.
  if (!buffer || text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// The pointer leads into the live string and goes stale when last_error next changes; copy the
// text to keep it.
extern "C" const char *snes_mod_runtime_last_error_c() { return state().last_error.c_str(); }

extern "C" int snes_mod_runtime_feature_enabled_c(const char *package, const char *feature) {
  return guarded("snes_mod_runtime_feature_enabled_c", 0, [&] {
    auto [p, f] = lookup(package, feature);
    return p && feature_enabled(state(), *p, *f) ? 1 : 0;
  });
}

extern "C" int snes_mod_runtime_feature_option_value_c(const char *package, const char *feature, const char *option,
                                                      char *buffer, size_t size) {
  return guarded("snes_mod_runtime_feature_option_value_c", 0, [&] {
    clear(buffer, size);
    if (!option || !buffer || !size) return 0;
    auto [p, f] = lookup(package, feature);
    const Option *o = p ? find_option(*p, f->id, option) : nullptr;
    if (!o) return 0;
    // The 1 below says that the option exists, not that its value fitted the buffer.
    copy_error_text(option_value(state(), *p, *f, *o), buffer, size);
    return 1;
  });
}

extern "C" int snes_mod_runtime_resource_path_c(const char *package, const char *feature, const char *resource,
                                               char *buffer, size_t size) {
  return guarded("snes_mod_runtime_resource_path_c", 0, [&] {
    clear(buffer, size);
    if (!resource) return 0;
    auto [p, f] = lookup(package, feature);
    const Resource *r = p ? find_resource(*p, f->id, resource) : nullptr;
    if (!r) return 0;
    const std::string path = resource_path(state(), *p, *f, *r);
    // A path that is empty or too long for the buffer gives 0 and an empty string, since a cut
    // path would name another file.
    return !path.empty() && copy_whole(path, buffer, size) ? 1 : 0;
  });
}

extern "C" int snes_mod_runtime_have_package_c(const char *package, const char *version, char *name, size_t size) {
  return guarded("snes_mod_runtime_have_package_c", 0, [&] {
    clear(name, size);
    if (!package) return -1;
    const Runtime &rt = state();
    // Three answers: -1 when no version of the package is installed, 0 when others are but not the
    // one asked for, 1 when it is there or no version was named. The name is written for 0 as well
    // as 1.
    auto versions = rt.packages.find(package);
    if (versions == rt.packages.end() || versions->second.empty()) return -1;
    // First in byte order, which need not be the newest or the selected one: of "1.9.0" and
    // "1.10.0" it is "1.10.0".
    const Package &first = versions->second.begin()->second;
    copy_error_text(first.name.empty() ? first.id : first.name, name, size);
    if (!version || !version[0]) return 1;
    return versions->second.count(version) ? 1 : 0;
  });
}

extern "C" int snes_mod_runtime_package_root_c(const char *package, const char *version, char *buffer, size_t size) {
  return guarded("snes_mod_runtime_package_root_c", 0, [&] {
    clear(buffer, size);
    const Runtime &rt = state();
    if (!package || !buffer || !size || !rt.initialized) return 0;
    const Package *p = nullptr;
    // A named version only has to be installed; without one the answer is the folder of the
    // version in force.
    if (version && version[0]) {
      auto versions = rt.packages.find(package);
      if (versions != rt.packages.end()) {
        auto v = versions->second.find(version);
        if (v != versions->second.end()) p = &v->second;
      }
    } else {
      p = selected_package(rt, package);
    }
    return p && copy_whole(p->directory.string(), buffer, size) ? 1 : 0;
  });
}

extern "C" int snes_mod_runtime_installed_rows_c(SnesModPackageRow *rows, int32_t count) {
  return guarded("snes_mod_runtime_installed_rows_c", 0, [&] {
    const Runtime &rt = state();
    if (!rows || count <= 0 || !rt.initialized) return 0;
    int filled = 0;
    for (const auto &versions : rt.packages)
      for (const auto &entry : versions.second) {
        if (filled >= count) return filled;
        const Package &p = entry.second;
        if (p.builtin) continue;
        // An id or version that does not fit would name another package, so the package is left
        // out and uses no row. The result counts rows filled, not packages installed.
        if (p.id.size() >= sizeof rows->package_id || p.version.size() >= sizeof rows->version) continue;
        SnesModPackageRow &row = rows[filled++];
        std::memset(&row, 0, sizeof row);
        copy_whole(p.id, row.package_id, sizeof row.package_id);
        copy_whole(p.version, row.version, sizeof row.version);
        // A name that is too long is not cut: copy_whole writes nothing and the field stays empty
        // from the memset.
        copy_whole(p.name.empty() ? p.id : p.name, row.display_name, sizeof row.display_name);
      }
    return filled;
  });
}

// The block must come from malloc or its relatives; null is allowed.
extern "C" void snes_mod_runtime_free_blob_c(void *block) { std::free(block); }

extern "C" void snes_mod_runtime_set_cosmetic_allow_c(const char *text) {
  guarded_void("snes_mod_runtime_set_cosmetic_allow_c", [&] {
    const std::string next = text ? text : "";
    Runtime &rt = state();
    if (next == rt.cosmetic_allow) return;
    rt.cosmetic_allow = next;
    std::fprintf(stderr, "mods: cosmetic allowlist = %s\n", next.empty() ? "(nothing exempt)" : next.c_str());
  });
}

extern "C" size_t snes_mod_runtime_get_cosmetic_allow_c(char *buffer, size_t size) {
  const std::string &allow = state().cosmetic_allow;
  copy_error_text(allow, buffer, size);
  // This is the full length without the NUL, whatever the buffer holds, so a result of size or
  // more means that the buffer was too small.
  return allow.size();
}

extern "C" int snes_mod_runtime_missing_files_c(const char *package, char *buffer, size_t size) {
  return guarded("snes_mod_runtime_missing_files_c", 0, [&] {
    clear(buffer, size);
    Runtime &rt = state();
    const Package *p = package && rt.initialized ? selected_package(rt, package) : nullptr;
    if (!p || p->resources.empty()) return 0;
    int missing = 0;
    size_t length = 0;
    for (const Feature &f : p->features)
      for (const Resource &r : p->resources) {
        if (r.feature != f.id || !r.required) continue;
        // Every feature of the package in force is checked, enabled or not, but optional resources
        // are passed over.
        if (validate_resource_file(r, resource_path(rt, *p, f, r), nullptr)) continue;
        missing++;
        if (buffer) {
          const size_t id = f.id.size();
          // An id is added whole or not at all, yet always counted. With a buffer of 8, "music"
          // takes 6 bytes and length becomes 5; "voices" would need 5 + 6 + 2 = 13 and is left
          // out, and the result is still 2.
          if (length == 0 && size >= id + 1) {
            std::memcpy(buffer, f.id.c_str(), id + 1);
            length = id;
          } else if (length > 0 && length + id + 2 <= size) {
            buffer[length] = ',';
            std::memcpy(buffer + length + 1, f.id.c_str(), id + 1);
            length += id + 1;
          }
        }
        break;  // one count per feature
      }
    return missing;
  });
}

extern "C" void snes_mod_runtime_drop_uncommitted_c() {
  guarded_void("snes_mod_runtime_drop_uncommitted_c", [] {
    Runtime &rt = state();
    if (!rt.initialized) return;
    // Goes back to the set of the last commit, then validates again so that the diagnostics and
    // plugins match the restored selection.
    rt.selections = rt.committed_selections;
    rt.shared_paths = rt.committed_shared_paths;
    refresh_validation();
  });
}

// ---------------------------------------------------------------------------
// Temporary selection
// ---------------------------------------------------------------------------

extern "C" int snes_mod_runtime_begin_temporary_c() {
  return guarded("snes_mod_runtime_begin_temporary_c", 0, [] {
    Runtime &rt = state();
    if (!rt.initialized) return 0;
    // Only the first call saves the user's selection; a second one during the adoption would save
    // the adopted set over it.
    if (!rt.temporary) {
      rt.saved_selections = rt.selections;
      rt.temporary = true;
    }
    return 1;
  });
}

extern "C" void snes_mod_runtime_end_temporary_c() {
  Runtime &rt = state();
  if (!rt.temporary) return;
  // Done before the temporary flag changes: if the copying throws, the adoption stays in force and
  // the call can be repeated.
  bool restored = guarded("snes_mod_runtime_end_temporary_c", false, [&] {
    // Files chosen while the adopted set was in force are the user's too.
    for (const auto &pkg : rt.selections)
      for (const auto &feat : pkg.second.features)
        rt.saved_selections[pkg.first].features[feat.first].resource_paths = feat.second.resource_paths;
    return true;
  });
  if (!restored) return;
  guarded_void("snes_mod_runtime_end_temporary_c", [&] {
    rt.selections = std::move(rt.saved_selections);
    // A moved-from map holds unspecified contents, so it is emptied explicitly.
    rt.saved_selections.clear();
    rt.committed_selections = rt.selections;
    rt.committed_shared_paths = rt.shared_paths;
    rt.temporary = false;
    rt.committed_valid = true;
    rt.committed_diagnostics.clear();
    // The adopted set's plugins must not run again: until the next commit, activation calls only
    // the reset callbacks.
    rt.committed_plugins.clear();
    rt.cosmetic_allow.clear();
    refresh_validation();
  });
}

extern "C" void snes_mod_runtime_install_core_hooks() {
  // Sets only these seven entries. The callback lists are read when a hook is called, so
  // registration may come before or after this.
  SnesModHooks &h = g_snes_mod_hooks;
  h.audio_mix = snes_mod_audio_mix;
  h.audio_stop_all = snes_mod_audio_stop_all;
  h.filter_apu_write = snes_mod_runtime_filter_apu_write_c;
  h.frame_tick = snes_mod_runtime_frame_tick_c;
  h.synthetic_sram_size = snes_mod_runtime_synthetic_sram_size_c;
  h.feature_enabled = snes_mod_runtime_feature_enabled_c;
  h.resource_path = snes_mod_runtime_resource_path_c;
}
