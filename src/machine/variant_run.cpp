// Running content variants: the check of a declared variant, refresh,
// preparation (module, boot policy, game table, save root, last selection)
// and the in-game selector with its panel.
//
// Declared variants come from mod packages: a check asks the mod runtime
// whether their feature is on and where their files are, every time, since
// the selection may have changed since publishing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/frame_driver.h"
#include "machine/layer_hooks.h"
#include "machine/program_module_local.h"
#include "machine/rtl.h"
#include "machine/cart.h"
#include "machine/save_slots.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "util/digest.h"
#include "util/text_util.h"

namespace {

// Passed to snes_rom_patch_apply as its limit. The patch file itself may be twice this, so reading
// one stops at 32 MiB.
constexpr size_t kPatchLimit = 16u << 20;  // 16 MiB

// The array's size is deduced, so a message longer than the status field is cut to fit and still
// ends in a zero. Formats without a conversion are called with the null default, which
// printf-style functions ignore.
template <size_t N>
void set_status(char (&status)[N], const char *format, const char *arg = nullptr) {
  std::snprintf(status, N, format, arg);
}

// Hashes the whole range given, so the caller has to strip any header first; all 32 bytes of the
// SHA-256 must agree.
bool digest_equals(const uint8_t *data, size_t size, const uint8_t (&expected)[32]) {
  uint8_t got[32];
  sha256_compute(data, size, got);
  return std::memcmp(got, expected, 32) == 0;
}

// The check of a declared variant.  On success the status is empty and the
// image (malloc'd) goes to *image when asked for, else it is freed.
bool check_declared(SnesContentVariant *v, const uint8_t *rom, size_t size, uint8_t **image, size_t *imageSize) {
  // Looked up before the feature test, so module_ptr is renewed, possibly to null, even when the
  // check then stops at a disabled feature.
  v->module_ptr = snes_program_module_find(v->module);
  // A hook that is not installed counts as the feature being off, so a declared variant cannot
  // pass without a mod runtime.
  if (!g_snes_mod_hooks.feature_enabled || !g_snes_mod_hooks.feature_enabled(v->package, v->feature)) {
    set_status(v->status, "enable it in Mods");
    return false;
  }
  if (!v->module_ptr) {
    set_status(v->status, "module '%s' is not part of this build", v->module);
    return false;
  }
  // Two pointers are kept because source may move 512 bytes into the buffer while free needs its
  // start. source_file stays null when the launched ROM is the source, which makes the later free
  // harmless.
  uint8_t *source_file = nullptr;
  const uint8_t *source = rom;
  size_t source_size = size;
  // A variant that names no source ROM is built from the launched one, exactly as the caller
  // passed it; the header strip below applies to files alone.
  if (v->source_rom[0]) {
    char path[1024];
    if (!g_snes_mod_hooks.resource_path ||
        !g_snes_mod_hooks.resource_path(v->package, v->feature, v->source_rom, path, sizeof path)) {
      set_status(v->status, "select the required ROM in Mods");
      return false;
    }
    std::string reason;
    source_file = platform_fs_read_alloc(path, kCartMaxFileSize, "a ROM image", &source_size, &reason);
    if (!source_file) {
      // errno has to be read straight after the failed read, before another library call can
      // change it.
      if (errno == ENOENT) set_status(v->status, "ROM file not found");
      else set_status(v->status, "ROM file not read: %s", reason.c_str());
      return false;
    }
    source = source_file;
    // A copier header: what follows it is the image.
    if (source_size % 1024 == 512) {
      // A file of 1,049,088 bytes leaves 512 over a multiple of 1,024, so 1,048,576 bytes remain
      // as the image. A file of just 512 bytes ends up with size 0 and is refused below as having
      // no source.
      source += 512;
      source_size -= 512;
    }
  }
  uint8_t *out = nullptr;
  size_t out_size = 0;
  // Stays false unless one branch produces an image. The failing branches set a status and fall
  // through instead of returning, so the frees at the end cover them all.
  bool ok = false;
  if (!source || !source_size) {
    set_status(v->status, "no source ROM");
  } else if (v->has_source_sha256 && !digest_equals(source, source_size, v->source_sha256)) {
    set_status(v->status, "ROM does not match the required image");
  } else if (v->patch[0]) {
    size_t patch_size = 0;
    std::string reason;
    // A patch holds at most its output's bytes and their records' heads.
    uint8_t *patch = platform_fs_read_alloc(v->patch, 2 * kPatchLimit, "a patch", &patch_size, &reason);
    if (!patch) {
      if (errno == ENOENT) set_status(v->status, "patch file missing");
      else set_status(v->status, "patch file not read: %s", reason.c_str());
    } else {
      const int code = snes_rom_patch_apply(source, source_size, patch, patch_size, kPatchLimit, &out, &out_size);
      std::free(patch);
      if (code != 0) {
        set_status(v->status, "%s", snes_rom_patch_status_text(code));
        // With a failed patch out is not used again; null turns the shared free further down into
        // a no-op.
        out = nullptr;
      } else if (v->has_patched_sha256 && !digest_equals(out, out_size, v->patched_sha256)) {
        // out still holds the patched image here, and ok left at false makes the common exit
        // release it.
        set_status(v->status, "patched ROM does not match its declared digest");
      } else {
        ok = true;
      }
    }
  } else {
    // Copied even though nothing is changed, because a successful check hands over a buffer of its
    // own: the launched ROM belongs to the caller and the file buffer is freed just below.
    out = static_cast<uint8_t *>(std::malloc(source_size));
    if (!out) {
      set_status(v->status, "out of memory");
    } else {
      std::memcpy(out, source, source_size);
      out_size = source_size;
      ok = true;
    }
  }
  // From here on source may dangle, so the remaining steps use out and out_size.
  std::free(source_file);
  // The module is matched against the finished image, after any patch, so a source ROM that fits
  // its digest can still be refused here.
  if (ok && !snes_program_module_rom_matches(v->module_ptr, out, out_size)) {
    set_status(v->status, "image does not match module '%s'", v->module);
    ok = false;
  }
  if (!ok) {
    std::free(out);
    return false;
  }
  v->status[0] = 0;
  if (image) {
    *image = out;
    *imageSize = out_size;
  } else {
    std::free(out);
  }
  return true;
}

char s_base_root[kSaveRootMax + 1];  // the save root first seen when a variant was prepared (whole: a root fits)

// Accepts a null buffer or size 0 for callers that want no text. The message goes through "%s", so
// a percent sign in a status is copied and not taken as a conversion.
void put_error(char *buffer, size_t size, const char *text) {
  if (buffer && size) std::snprintf(buffer, size, "%s", text);
}

}  // namespace

// Each declared variant gets the full check, including reading, hashing and patching its files,
// and the image is thrown away; what remains is checked and status. snes_variant_prepare therefore
// repeats the work when a variant is really started.
void snes_variant_refresh(const uint8_t *rom, size_t size) {
  for (uint32_t i = 0; i < snes_variant_count(); i++) {
    SnesContentVariant *v = snes_variant_entry(snes_variant_at(i)->id);
    if (v->builtin) continue;
    v->checked = check_declared(v, rom, size, nullptr, nullptr) ? 1 : 0;
  }
}

// Everything that can fail comes first: arguments, save folder, image. A false return therefore
// leaves the selected module, frame driver, save root and active variant as they were. On true,
// *imageOwned tells whether the caller must free *image (1) or has its own rom back (0).
bool snes_variant_prepare(const char *id, int profile, const uint8_t *rom, size_t size, uint8_t **image,
                          size_t *imageSize, int *imageOwned, char *errorBuffer, size_t errorSize) {
  put_error(errorBuffer, errorSize, "");
  if (!id || !image || !imageSize || !imageOwned) {
    put_error(errorBuffer, errorSize, "invalid variant request");
    return false;
  }
  SnesContentVariant *v = snes_variant_entry(id);
  if (!v) {
    put_error(errorBuffer, errorSize, "unknown variant");
    return false;
  }
  // The save folder is settled first: one that does not fit the save root
  // is refused here, before anything changes, rather than left to the save
  // root's refusal, which would leave the variant saving into the base's.
  if (!s_base_root[0]) {
    // Captured once, because RtlSetSaveRoot below replaces what RtlSaveRoot returns. Asking again
    // on the next switch would build that variant's folder from the previous variant's root.
    const char *seen = RtlSaveRoot();
    std::snprintf(s_base_root, sizeof s_base_root, "%s", seen && seen[0] ? seen : "saves");
  }
  // Profiles run from 1 to 3: a request for 0 becomes 1, and 7 becomes 3.
  profile = profile < 1 ? 1 : profile > 3 ? 3 : profile;
  char root[1100];
  if (!snes_variant_save_root(v, profile, s_base_root, root, sizeof root) || std::strlen(root) > kSaveRootMax) {
    char text[1200];
    std::snprintf(text, sizeof text, "its save folder is longer than %u characters: %s", unsigned(kSaveRootMax),
                  root);
    put_error(errorBuffer, errorSize, text);
    return false;
  }
  if (v->builtin) {
    // A built-in variant runs the launched ROM itself with no copy, so that buffer has to outlive
    // the machine's use of the image.
    if (!rom || !size) {
      put_error(errorBuffer, errorSize, "no launched ROM");
      return false;
    }
    *image = const_cast<uint8_t *>(rom);
    *imageSize = size;
    *imageOwned = 0;
    if (!v->module_ptr) v->module_ptr = snes_program_module_find(v->module);
  } else {
    if (!check_declared(v, rom, size, image, imageSize)) {
      // Clearing checked also stops the selector from accepting this variant until a later check
      // passes.
      v->checked = 0;
      put_error(errorBuffer, errorSize, v->status);
      return false;
    }
    *imageOwned = 1;
  }
  v->checked = 1;
  // Process-wide state changes from here on, and no later step returns false. For a built-in
  // variant the module may be null, which the log line prints as "default".
  snes_program_module_select(v->module_ptr);

  // A built-in variant installs this empty policy too; otherwise the pokes and entry point of a
  // declared variant that ran before would stay in force.
  SnesGenericBootPolicy policy = {};
  if (!v->builtin) {
    // Pokes past kGenericBootPokes are dropped, which bounds the copy loop below.
    policy.count = v->boot_poke_count < kGenericBootPokes ? v->boot_poke_count : kGenericBootPokes;
    for (uint32_t i = 0; i < policy.count; i++) {
      policy.pokes[i].address = v->boot_pokes[i].address;
      policy.pokes[i].value = v->boot_pokes[i].value;
    }
    policy.entry = v->boot_entry;
    policy.has_entry = v->has_boot_entry != 0;
  }
  snes_generic_frame_driver_set_boot_policy(&policy);
  snes_generic_frame_driver_reset();

  // The variant's own game table comes first; the generic frame driver's table, asked for by id,
  // is the fallback.
  const RtlGameInfo *info = snes_variant_game_info_for(v);
  if (!info) info = snes_generic_frame_driver_game_info(v->id);
  RtlRegisterGame(info);
  if (info->reset_hook_a) info->reset_hook_a();

  plat_make_dirs(root);
  RtlSetSaveRoot(root);
  RtlEnsureSaveDir();
  snes_variant_set_active(v, profile);
  // Stored with the base root and not the variant's own folder, so the place of this record does
  // not move when the variant changes.
  snes_variant_store_last_selection(s_base_root, v, profile);
  std::fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
               v->module_ptr ? v->module_ptr->id : "default", profile, RtlSaveRoot());
  return true;
}

// ---------------------------------------------------------------------------
// Selector
// ---------------------------------------------------------------------------

namespace {

// Bit 2 is left out of the names, and 0x3FB is bits 0 to 9 without it, which makes kWithheldAway
// exactly the nine buttons listed here.
enum : uint32_t {
  kPadB = 1u << 0,
  kPadY = 1u << 1,
  kPadStart = 1u << 3,
  kPadUp = 1u << 4,
  kPadDown = 1u << 5,
  kPadLeft = 1u << 6,
  kPadRight = 1u << 7,
  kPadA = 1u << 8,
  kPadX = 1u << 9,
  // Everything but Select, L and R while the highlight is away.
  kWithheldAway = 0x3FB,
};

// Selector state between frames. snes_variant_selector_filter_input updates it from the pad,
// snes_variant_selector_draw shows it, and snes_variant_selector_take_switch collects a request.
// The group is rebuilt at each sync, so an index into it is good only until the next one; the
// highlighted pointer carries the choice across.
struct Selector {
  const SnesContentVariant *group[kVariantCap];
  uint32_t count;
  uint32_t highlight;  // index into group
  int highlight_profile;
  const SnesContentVariant *highlighted;  // kept across syncs
  bool visible;
  uint32_t previous;  // buttons of the last filtered word
  uint32_t consumed;  // taken by the selector, hidden until released
  // One slot, null when no switch is wanted. A second request before the first is collected
  // replaces it.
  const SnesContentVariant *request;
  int request_profile;
  uint32_t draws;  // blinks the arrows
};
Selector s_sel;

// Compares pointers, not ids. Gives -1 with no active variant, since a sync then leaves the group
// empty.
int active_index() {
  const SnesContentVariant *active = snes_variant_active();
  for (uint32_t i = 0; i < s_sel.count; i++)
    if (s_sel.group[i] == active) return int(i);
  return -1;
}

// False when the active variant is not in the group, so nothing is withheld from the game in that
// case.
bool highlight_away() {
  const int a = active_index();
  return a >= 0 && s_sel.count && int(s_sel.highlight) != a;
}

// Puts index, pointer and profile back on the running variant together. An empty group gives index
// 0 with a null pointer, so readers test highlighted before using it.
void highlight_active() {
  const int a = active_index();
  s_sel.highlight = a >= 0 ? uint32_t(a) : 0;
  s_sel.highlighted = s_sel.count ? s_sel.group[s_sel.highlight] : nullptr;
  s_sel.highlight_profile = snes_variant_active_profile();
}

}  // namespace

// Rebuilds the group from the registry, then looks for the old highlight by pointer. If a new
// variant sorts in ahead of one highlighted at index 1, the highlight follows it to index 2 and
// keeps its profile.
void snes_variant_selector_sync() {
  const SnesContentVariant *active = snes_variant_active();
  s_sel.count = 0;
  if (!active) {
    s_sel.highlighted = nullptr;
    return;
  }
  for (uint32_t i = 0; i < snes_variant_count() && s_sel.count < kVariantCap; i++) {
    const SnesContentVariant *v = snes_variant_at(i);
    if (std::strcmp(v->selector_group, active->selector_group) == 0) s_sel.group[s_sel.count++] = v;
  }
  // Insertion sort: stable, so equal orders keep registration order.
  for (uint32_t i = 1; i < s_sel.count; i++) {
    const SnesContentVariant *v = s_sel.group[i];
    uint32_t j = i;
    // The strict comparison is what keeps equal orders in place: 20, 10, 10 becomes 10, 10, 20
    // with the two tens in their old sequence.
    for (; j > 0 && s_sel.group[j - 1]->selector_order > v->selector_order; j--) s_sel.group[j] = s_sel.group[j - 1];
    s_sel.group[j] = v;
  }
  for (uint32_t i = 0; i < s_sel.count; i++)
    if (s_sel.group[i] == s_sel.highlighted) {
      s_sel.highlight = i;
      return;
    }
  // Reached when the old highlight left the group or was null, for instance after the active
  // variant changed to another group.
  highlight_active();
}

// These three report what the last filtered input or sync left behind; visibility is decided in
// snes_variant_selector_filter_input, and a sync alone does not alter it.
bool snes_variant_selector_visible() { return s_sel.visible; }
int snes_variant_selector_highlight_index() { return int(s_sel.highlight); }
int snes_variant_selector_highlight_profile() { return s_sel.highlight_profile; }

// Call once per input word, since presses are found by comparing with the previous call. Returns
// the buttons the game may see; a chosen variant is left as a request for
// snes_variant_selector_take_switch.
uint32_t snes_variant_selector_filter_input(uint32_t buttons, const uint8_t *wram) {
  snes_variant_selector_sync();
  const SnesContentVariant *active = snes_variant_active();
  bool shown = active && s_sel.count >= 2;
  // A variant may tie the selector to one WRAM byte, such as a title screen's state; without WRAM
  // it stays hidden. The mask keeps the index inside 128 KiB: 0x7F0010 reads offset 0x10010.
  if (shown && active->selector_wram_enabled)
    shown = wram && wram[active->selector_wram_address & 0x1FFFF] == active->selector_wram_value;
  s_sel.visible = shown;
  // Only buttons that were up last time count: 0x180 after 0x100 gives 0x080. The previous word is
  // stored even while the selector is hidden, so a button held as it appears is not a press.
  const uint32_t pressed = buttons & ~s_sel.previous;
  s_sel.previous = buttons;
  s_sel.consumed &= buttons;  // released buttons reach the game again
  // Hiding drops the highlight back to the running variant. Buttons taken earlier remain hidden
  // until released, so closing the panel does not leak a held press into the game.
  if (!shown) {
    highlight_active();
    return buttons & ~s_sel.consumed;
  }
  uint32_t take = 0;
  if (pressed & (kPadLeft | kPadRight)) {
    take |= pressed & (kPadLeft | kPadRight);
    const uint32_t n = s_sel.count;
    // Left wins if both arrive together. Adding n - 1 avoids going below zero in unsigned
    // arithmetic: with three variants, Left from 0 gives 2 and Right from 2 gives 0. n is at least
    // 2 here.
    s_sel.highlight = (pressed & kPadLeft) ? (s_sel.highlight + n - 1) % n : (s_sel.highlight + 1) % n;
    s_sel.highlighted = s_sel.group[s_sel.highlight];
    // Another variant starts at profile 1; coming back round to the running one shows the profile
    // in use.
    s_sel.highlight_profile = highlight_away() ? 1 : snes_variant_active_profile();
  } else if (highlight_away()) {
    if (pressed & kPadUp) s_sel.highlight_profile = s_sel.highlight_profile == 1 ? 3 : s_sel.highlight_profile - 1;
    if (pressed & kPadDown) s_sel.highlight_profile = s_sel.highlight_profile == 3 ? 1 : s_sel.highlight_profile + 1;
    take |= pressed & (kPadUp | kPadDown);
    if ((pressed & (kPadStart | kPadA)) && s_sel.highlighted->checked) {
      s_sel.request = s_sel.highlighted;
      s_sel.request_profile = s_sel.highlight_profile;
    }
    // Start and A are taken even when the variant failed its check, so pressing them on an
    // unavailable entry does nothing in the game either.
    take |= pressed & (kPadStart | kPadA);
    if (pressed & (kPadB | kPadY | kPadX)) {
      take |= pressed & (kPadB | kPadY | kPadX);
      highlight_active();
    }
  }
  s_sel.consumed |= take;
  uint32_t out = buttons & ~s_sel.consumed;
  // Tested again because the steps above may have moved the highlight. It also hides buttons that
  // were already held before the highlight left, which consumed does not cover.
  if (highlight_away()) out &= ~uint32_t(kWithheldAway);
  return out;
}

// Hands over a request once and clears it, even if both outputs are null. Without a request the
// outputs are left untouched.
bool snes_variant_selector_take_switch(const SnesContentVariant **variant, int *profile) {
  if (!s_sel.request) return false;
  if (variant) *variant = s_sel.request;
  if (profile) *profile = s_sel.request_profile;
  s_sel.request = nullptr;
  return true;
}

// The public table is what drawing uses and may be overwritten; s_draw_installed remembers the
// installed one so that the test reset can bring it back.
SnesVariantSelectorDrawOps g_variant_selector_draw;
static SnesVariantSelectorDrawOps s_draw_installed;

void snes_variant_selector_install_draw(SnesVariantSelectorDrawOps ops) {
  s_draw_installed = ops;
  g_variant_selector_draw = ops;
}

void snes_variant_selector_draw(uint32_t *canvas, int stride, int width, int height) {
  if (!canvas || !s_sel.visible || !s_sel.highlighted || width <= 0 || height <= 0) return;
  if (!g_variant_selector_draw.fill_rect || !g_variant_selector_draw.draw_text) return;
  // At 256 x 224 the scale is 1: the panel is 36 high and 240 wide, with its corner at (8, 184).
  // At 512 x 448 each of these doubles.
  const int scale = width < 512 ? 1 : 2;
  const int line = 10 * scale;
  const int panel_h = 3 * line + 6 * scale;
  const int y0 = height - panel_h - 4 * scale;
  const int x0 = 8 * scale, panel_w = width - 16 * scale;
  g_variant_selector_draw.fill_rect(canvas, stride, height, x0, y0, panel_w, panel_h, 0xC0101018);

  char name[64];
  // Works on a copy cut to 63 characters, leaving the registered name alone. Only a to z are
  // raised; other bytes pass through.
  std::snprintf(name, sizeof name, "%s", s_sel.highlighted->display_name);
  for (char *c = name; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  const int tx = x0 + 12 * scale;
  g_variant_selector_draw.draw_text(canvas, stride, height, tx, y0 + 3 * scale, name, 0xFFFFFFFF, scale);

  char info[192];
  if (!highlight_away())
    std::snprintf(info, sizeof info, "PLAYING  PROFILE %d", snes_variant_active_profile());
  else if (s_sel.highlighted->checked)
    std::snprintf(info, sizeof info, "PROFILE %d/%d  A: PLAY  B: BACK", s_sel.highlight_profile, 3);
  else
    std::snprintf(info, sizeof info, "%s", s_sel.highlighted->status);
  g_variant_selector_draw.draw_text(canvas, stride, height, tx, y0 + 3 * scale + line, info, 0xFFC8C8C8, scale);

  // The arrows show for draws 0 to 15, hide for 16 to 31, and so on. The counter advances only
  // when there is more than one variant to move between.
  if (s_sel.count > 1 && (s_sel.draws++ / 16) % 2 == 0) {
    const int ay = y0 + 3 * scale;
    g_variant_selector_draw.draw_text(canvas, stride, height, x0 + 2 * scale, ay, "<", 0xFFFFFFFF, scale);
    g_variant_selector_draw.draw_text(canvas, stride, height, x0 + panel_w - 10 * scale, ay, ">", 0xFFFFFFFF,
                                      scale);
  }
  // The third text row holds one mark per variant, 8 units apart; at scale 1 with a 256-wide
  // canvas the mark for index 2 starts at x = 36.
  const int my = y0 + 3 * scale + 2 * line;
  for (uint32_t i = 0; i < s_sel.count; i++) {
    const uint32_t colour = i == s_sel.highlight ? 0xFFFFFFFF : 0xFF606070;
    g_variant_selector_draw.fill_rect(canvas, stride, height, tx + int(i) * 8 * scale, my, 5 * scale, 3 * scale,
                                      colour);
  }
}

// Zero is outside the profile range, so 1 is set after the wipe. Emptying s_base_root makes the
// next snes_variant_prepare capture the save root again.
void snes_variant_run_reset_for_test() {
  std::memset(&s_sel, 0, sizeof s_sel);
  s_sel.highlight_profile = 1;
  s_base_root[0] = 0;
  g_variant_selector_draw = s_draw_installed;
}
