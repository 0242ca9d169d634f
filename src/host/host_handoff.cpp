// Launcher hand-off, in-game launcher and live settings (see host_handoff.h).
//
// Map: helpers; FillLauncherSettings (block, then descriptor);
// ApplyLauncherSettings; ApplyLiveSettings; RunInGameLauncher and its
// restart decision; HostDescribeRom; the exported host interface.
#include "host/host_handoff.h"

#include "modscreens/codegen_host.h"

#include <SDL.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/host_report.h"
#include "features/keybinds.h"
#include "features/osd.h"
#include "features/rewind.h"
#include "features/runahead.h"
#include "host/hd_package.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_descriptor.h"
#include "host/host_gl.h"
#include "host/host_local.h"
#include "host/host_loop.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_relaunch.h"
#include "host/host_renderer.h"
#include "host/host_rom_identity.h"
#include "host/host_services.h"
#include "host/host_ui.h"
#include "launcher/launcher_entry.h"
#include "machine/audio_sync.h"
#include "machine/save_slots.h"
#include "machine/snapshot.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "platform/process.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

bool Given(const char *s) { return s && s[0]; }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

HostLauncherRunFn *s_runner = ovrane_launcher_run_window;
const char *s_mod_state_path;

// Storage the descriptor borrows until the launcher returns; rebuilt by
// every FillLauncherSettings.
char s_subtitle[160];
uint8_t s_expected_sha256[1][32];
OvraneLauncherCRevision *s_revisions;
OvraneLauncherCModProvider s_host_provider;
const char *s_assist_labels[4];
int32_t s_assist_default_keys[16];
int32_t s_assist_default_pads[16];
char s_shader_copy[512];
// The settings block as the launcher was handed it (see ApplyLauncherSettings).
OvraneLauncherCSettings s_handed;
bool s_handed_filled;

// The battery file of the ROM the launcher has chosen, as the start-up
// will name it.  The save row asks every frame, so the answer is kept
// until the path or the file (size, change time) changes.
struct BatteryForRom {
  std::string rom;
  off_t size = -1;
  struct timespec changed = {};
  char path[kSavePathCapacity] = "";
  int32_t bytes = -1;  // of its battery RAM
};
BatteryForRom s_battery_for;
bool s_save_row;  // the launcher being filled shows the save row (outside the game)
bool s_in_game_launcher;  // the launcher being filled opens over the running game

// The start-up launcher opened for --builtin-rom: the built-in ROM's label
// and digest (empty when the start asked for no built-in ROM).
std::string s_offered_builtin, s_offered_builtin_sha256;

// The built-in ROM's label where the launcher being filled names it: the
// game that runs, in the in-game launcher over it; the ROM the start was
// asked for (--builtin-rom) before play.  Null otherwise.
const char *BuiltinLabel() {
  if (s_in_game_launcher) return HostRunningBuiltinRom();
  return s_offered_builtin.empty() ? nullptr : s_offered_builtin.c_str();
}

// That label is read as the built-in bytes, never as a file of that name.
bool IsRunningBuiltin(const char *path) {
  const char *label = BuiltinLabel();
  return label && path && !strcmp(path, label);
}

bool Holds(const BatteryForRom &c, const char *rom_path, const struct stat &st) {
  return c.rom == rom_path && c.size == st.st_size && c.changed.tv_sec == st.st_mtim.tv_sec &&
         c.changed.tv_nsec == st.st_mtim.tv_nsec;
}

BatteryForRom &Keyed(const char *rom_path, const struct stat &st) {
  BatteryForRom &c = s_battery_for;
  c.rom = rom_path;
  c.size = st.st_size;
  c.changed = st.st_mtim;
  c.path[0] = 0;
  c.bytes = -1;
  return c;
}

const BatteryForRom &BatteryFor(const char *rom_path) {
  static const BatteryForRom none;
  if (!Given(rom_path)) return none;
  // The built-in ROM's battery file follows its bytes; its label is no file.
  const bool builtin = IsRunningBuiltin(rom_path);
  struct stat st;
  if (builtin || stat(rom_path, &st) != 0) st = {};
  if (Holds(s_battery_for, rom_path, st)) return s_battery_for;
  BatteryForRom &c = Keyed(rom_path, st);
  const uint8_t *bytes = nullptr;
  size_t n = 0;
  if (!builtin)
    HostBatteryFileFor(rom_path, c.path, sizeof c.path, &c.bytes);
  else if (HostBuiltinRomImage(&bytes, &n))
    HostBatteryFileForImage(bytes, n, c.path, sizeof c.path, &c.bytes);
  return c;
}

const char *BatteryFileForRom(void *, const char *rom_path) { return BatteryFor(rom_path).path; }
long long BatterySizeForRom(void *, const char *rom_path) { return BatteryFor(rom_path).bytes; }

// RESUME (or PLAY of the built-in ROM) commits the mods by the digest of
// the built-in bytes; any other ROM through the provider as composed.
int (*s_host_commit)(void *, const char *);
int CommitForTheRunningBuiltin(void *context, const char *rom_path) {
  if (!IsRunningBuiltin(rom_path)) return s_host_commit ? s_host_commit(context, rom_path) : 1;
  const char *digest = s_in_game_launcher ? HostRunningRomDigest() : s_offered_builtin_sha256.c_str();
  return !g_mods_ready || snes_mod_runtime_commit_digest_c(digest);
}

// The launcher reads the chosen ROM through the host's own reader, so a
// file the start-up would refuse is refused there first, with the same
// reason, and what it identifies is what the machine would run (the ROM
// inside a ZIP archive).
//
// The save row names the battery file of the same ROM: it is named here,
// from these bytes, as the file stood before this read, so a pick is read
// once (an archive's entry inflated once) and the row reads it again only
// once the file has changed.
int LoadRomImage(void *, const char *path, void **data, size_t *size, char *error, int error_size) {
  if (IsRunningBuiltin(path)) {
    const uint8_t *bytes = nullptr;
    size_t n = 0;
    void *copy = HostBuiltinRomImage(&bytes, &n) ? malloc(n) : nullptr;
    if (!copy) {
      if (error && error_size > 0) snprintf(error, size_t(error_size), "%s", "The built-in ROM could not be read.");
      return 0;
    }
    memcpy(copy, bytes, n);
    *data = copy;
    *size = n;
    return 1;
  }
  std::string why;
  size_t n = 0;
  struct stat st;
  const bool known = Given(path) && stat(path, &st) == 0;
  uint8_t *bytes = ReadRomFile(path, &n, &why, nullptr);
  if (known && s_save_row) {
    BatteryForRom &c = Keyed(path, st);
    HostBatteryFileForImage(bytes, n, c.path, sizeof c.path, &c.bytes);
  }
  if (!bytes) {
    if (error && error_size > 0) snprintf(error, size_t(error_size), "%s", RomRefusalSentence(why).c_str());
    return 0;
  }
  *data = bytes;
  *size = n;
  return 1;
}
void ReleaseRomImage(void *, void *data) { free(data); }

const char *const kAspectLabels[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};

bool HexToBytes(const char *hex, uint8_t *out, size_t n) {
  if (!hex || strlen(hex) != 2 * n) return false;
  // Digits only: a sign or a blank inside the text is no digest.
  for (size_t i = 0; i < n; ++i) {
    int hi = HexDigitValue(hex[2 * i]), lo = HexDigitValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Slot of input action n in the assist arrays: after the state menu when it has one.
int ActionSlot(int n) { return (g_game && g_game->state_menu_pad ? 1 : 0) + n; }
int ActionCount() {
  return g_game && g_game->action_labels && g_game->action_count >= 1 && g_game->action_count <= 3
             ? g_game->action_count
             : 0;
}

// The source the host reads a player from: the stored one, else the
// keyboard when the host reads it for that player (player 1 by default),
// else the gamepad when its slot is enabled.
int EffectiveSource(int player) {
  const HostConfig &c = g_config;
  if (ConfigHasPlayerSource(player) || c.source[player] == 1) return c.source[player];
  return c.enable_gamepad[player] ? 2 : c.source[player];
}

void FillBlock(OvraneLauncherCSettings *s, int renderer) {
  memset(s, 0, sizeof *s);
  const HostConfig &c = g_config;
  s->output_method = c.output_method;
  s->window_scale = c.window_scale ? c.window_scale : 2;
  s->fullscreen = c.fullscreen;
  s->ignore_aspect_ratio = c.ignore_aspect_ratio;
  s->linear_filtering = c.linear_filtering;
  s->enable_audio = c.enable_audio;
  s->audio_freq = c.audio_freq;
  s->volume = c.volume;
  for (int i = 0; i < 8; ++i) {
    s->player_source[i] = EffectiveSource(i);
    s->deadzone[i] = (c.gamepad_deadzone * 100 + 16383) / 32767;
    snprintf(s->gamepad_guid[i], sizeof s->gamepad_guid[i], "%s", c.guid[i]);
  }
  s->skip_launcher = c.skip_launcher;
  s->display_aspect = c.display_aspect <= 2 ? c.display_aspect : 0;
  s->renderer_index = renderer;
  if (g_game && g_game->state_menu_pad) s->assist_buttons[0] = c.save_state_menu_pad;
  for (int n = 0; n < 3; ++n) {
    s->assist_keys[ActionSlot(n)] = c.action_key[n];
    s->assist_buttons[ActionSlot(n)] = c.action_pad[n];
  }
  if (g_game && g_game->offers_rewind) {
    s->rewind_depth = c.rewind_depth;
    s->rewind_interval = c.rewind_interval;
    s->rewind_enabled = c.rewind_enabled;
  }
  // The launcher's field holds 511 bytes: a longer preset path is shown as
  // none rather than cut to name another file, and stays in force as it is.
  if (g_game && g_game->offers_shaders && c.shader) {
    if (strlen(c.shader) < sizeof s->shader_path)
      memcpy(s->shader_path, c.shader, strlen(c.shader) + 1);
    else
      fprintf(stderr, "launcher: the shader path is %zu bytes long; the launcher holds at most %zu, so it shows none "
              "and the setting stays as it is: %s\n",
              strlen(c.shader), sizeof s->shader_path - 1, QuotedPath(c.shader).c_str());
  }
  s->vsync = c.vsync == 0 ? 2 : c.vsync == 2 ? 3 : 1;
  s->frame_blend = c.frame_blend;
  s->run_ahead = c.run_ahead;
}

void FillRevisions(OvraneLauncherCConfig *d) {
  int count = 0;
  const SnesRomRevision *catalog = HostRomCatalog(&count);
  free(s_revisions);
  s_revisions = count > 0 ? static_cast<OvraneLauncherCRevision *>(calloc(size_t(count), sizeof *s_revisions))
                          : nullptr;
  if (!s_revisions) return;
  const bool has_sha256 = snes_rom_digest_known(g_game->rom_sha256);
  for (int i = 0; i < count; ++i) {
    const SnesRomRevision &r = catalog[i];
    OvraneLauncherCRevision &out = s_revisions[i];
    out = {r.name, r.sha256, r.sha1, r.crc32, 0, r.note};
    if (has_sha256) {
      out.accepted = Given(r.sha256) && !strcasecmp(r.sha256, g_game->rom_sha256);
    } else if (Given(r.sha1) && g_game->accepted_sha1) {
      for (int k = 0; k < g_game->accepted_sha1_count && !out.accepted; ++k)
        out.accepted = Given(g_game->accepted_sha1[k]) && !strcasecmp(r.sha1, g_game->accepted_sha1[k]);
    }
  }
  d->revisions = s_revisions;
  d->revision_count = count;
}

void FillAssist(OvraneLauncherCConfig *d) {
  const bool menu = g_game->state_menu_pad != 0;
  const int actions = ActionCount();
  memset(s_assist_default_keys, 0, sizeof s_assist_default_keys);
  memset(s_assist_default_pads, 0, sizeof s_assist_default_pads);
  int n = 0;
  if (menu) {
    s_assist_labels[n++] = "Save states";
    s_assist_default_pads[0] = kHostStateMenuDefaultPad;
    d->assist_offered = 1;
    d->assist_note = "Uses Player 1's controller. Keyboard shortcuts remain in Hotkeys.";
    d->assist_bindings_fixed = 1;
  }
  if (actions) {
    for (int i = 0; i < actions; ++i) s_assist_labels[n++] = g_game->action_labels[i];
    d->assist_offered = 1;
    d->assist_note = "Game actions use Player 1's assigned input device. Save-state keyboard shortcuts are in Hotkeys.";
    // Only the state-menu slot stays fixed; the game's actions are the player's to bind.
    d->assist_bindings_fixed = 0;
    d->fixed_assist_mask = menu ? 1u : 0u;
    d->assist_initial_action = menu ? 2 : 1;
  }
  if (!n) return;
  d->assist_action_labels = s_assist_labels;
  d->assist_action_count = n;
  d->assist_default_keys = s_assist_default_keys;
  d->assist_default_buttons = s_assist_default_pads;
}

void FillDescriptor(OvraneLauncherCConfig *d, int in_game, int renderer) {
  memset(d, 0, sizeof *d);
  if (!g_game) return;
  const SnesDesktopDescriptor &g = *g_game;
  d->player_count = g.players > 1 ? g.players : 1;
  d->console_name = "SUPER NINTENDO";
  d->media_noun = "ROM";
  d->mouse_binding_offered = 1;
  d->title = g.display_name;
  if (Given(g.region)) {
    snprintf(s_subtitle, sizeof s_subtitle, "(%s)", g.region);
    d->subtitle = s_subtitle;
  }
  // The running game owns its battery RAM, so the in-game launcher offers
  // no save row.  Outside it the row follows the chosen ROM: only the game
  // keeps the game's battery file.
  s_battery_for = BatteryForRom();  // the game and its digest may differ from the last run's
  s_save_row = !in_game;
  s_in_game_launcher = in_game != 0;
  d->running_rom_builtin = BuiltinLabel() != nullptr;
  if (!in_game) {
    d->battery_save_path = g.sram_path;
    d->native_save_path = BatteryFileForRom;
    d->native_save_size = BatterySizeForRom;
  }
  // The start-up writes rom.cfg once the ROM it was handed has loaded.
  d->rom_cache_after_load = 1;
  if (HostRomIdentityParsed() && HexToBytes(g.rom_sha256, s_expected_sha256[0], 32)) {
    d->expected_sha256 = s_expected_sha256;
    d->expected_sha256_count = 1;
    d->expected_crc32 = static_cast<uint32_t>(strtoul(g.rom_crc32, nullptr, 16));
    d->has_expected_crc32 = 1;
  }
  if (g.accepted_sha1 && g.accepted_sha1_count > 0) {
    d->expected_sha1 = g.accepted_sha1;
    d->expected_sha1_count = static_cast<uint64_t>(g.accepted_sha1_count);
  }
  FillRevisions(d);
  // Without the game's digest every file is another ROM, and the note says so.
  if (snes_rom_digest_unknown(g.rom_sha256))
    d->rom_note = kHostUnknownDigestNote;
  else
    d->rom_note = Given(g.rom_note) ? g.rom_note : kHostDefaultRomNote;
  d->describe_rom = HostDescribeRom;
  d->load_image = LoadRomImage;
  d->release_image = ReleaseRomImage;
  d->widescreen_offered = g.offers_widescreen;
  d->frame_blend_offered = 1;
  d->msu1_offered = g.offers_msu1;
  if (g.aspect_labels && g.aspect_count > 0) {
    d->aspect_labels = g.aspect_labels;
    d->aspect_label_count = g.aspect_count;
    d->aspect_row_label = Given(g.aspect_row_label) ? g.aspect_row_label : "Aspect ratio";
    d->aspect_row_help = g.aspect_help;
  } else if (g.offers_display_aspect) {
    d->aspect_labels = kAspectLabels;
    d->aspect_label_count = 3;
    d->aspect_row_label = "Display aspect";
    d->aspect_row_help =
        "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. "
        "Also controls pixel proportions in adaptive widescreen.";
    d->display_aspect_offered = 1;
  }
  d->shader_offered = g.offers_shaders;
  d->run_ahead_offered = d->vsync_offered = d->renderer_offered = 1;
  d->rewind_offered = g.offers_rewind;
  RendererEnumerate();
  d->renderer_labels = g_renderer_label_ptr;
  d->renderer_count = g_renderer_count;
  d->config_path = Given(g_active_config_file) ? g_active_config_file : "config.ini";
  d->binds_file = HostKeybindsPath();
  const OvraneLauncherCModProvider *composed = g.create_mod_provider ? g.create_mod_provider() : nullptr;
  if (g_mods_ready) composed = snes_mod_provider_compose(composed, snes_mod_runtime_launcher_provider_c());
  SnesHdPackageProvider(composed, &s_host_provider);
  s_host_commit = s_host_provider.commit;
  // RESUME commits for the game that runs, and PLAY for the built-in ROM
  // the start was asked for: by the digest of its bytes, its label never
  // read as a file.
  if (BuiltinLabel()) s_host_provider.commit = CommitForTheRunningBuiltin;
  d->mod_provider = &s_host_provider;
  d->in_game = in_game;
  d->in_game_launcher_offered = g.in_game_launcher;
  // Screenshots need the OpenGL presenter.  In the game that is the one
  // running (a desktop without OpenGL fell back to SDL); before the start
  // the one the renderer choice will make, since OutputMethod stays unset
  // until then (Auto takes OpenGL for GPU Mode 7).
  const uint8_t output = in_game ? g_config.output_method : RendererOutputFor(renderer);
  d->screenshot_offered = output == kOutputOpenGL;
  FillAssist(d);
  if (g.configure_launcher) g.configure_launcher(d);
}

// Whole-file comparison; an unreadable side counts as different.
bool SameFileContent(const char *a, const char *b) {
  size_t na = 0, nb = 0;
  uint8_t *da = ReadWholeFileUpTo(a, kReadWholeFileMax, &na);
  uint8_t *db = da ? ReadWholeFileUpTo(b, kReadWholeFileMax, &nb) : nullptr;
  bool same = da && db && na == nb && !memcmp(da, db, na);
  free(da);
  free(db);
  return same;
}

// Whether a file holds the ROM that runs: the built-in ROM by its bytes
// (its label is no file), any other by its file's content.
bool SameAsRunning(const char *path, const char *running) {
  if (!HostRunningBuiltinRom()) return SameFileContent(path, running);
  const uint8_t *bytes = nullptr;
  size_t n = 0, got = 0;
  HostBuiltinRomImage(&bytes, &n);
  uint8_t *file = ReadWholeFileUpTo(path, kReadWholeFileMax, &got);
  const bool same = file && bytes && got == n && !memcmp(file, bytes, n);
  free(file);
  return same;
}

// The mod state file's bytes ("" when absent) and whether it exists.
struct ModState {
  bool present = false;
  uint8_t *bytes = nullptr;
  size_t size = 0;
};
ModState ReadModState() {
  ModState m;
  if (!s_mod_state_path) return m;
  // The mod runtime's state file: a few hundred bytes a package.
  m.bytes = ReadWholeFileUpTo(s_mod_state_path, uint64_t(4) << 20, &m.size);
  m.present = m.bytes != nullptr;
  return m;
}

void ApplySwapInterval() {
  bool off = g_config.vsync == 0 || g_config.disable_frame_delay ||
             (g_game && g_game->presentation_hz && g_game->presentation_hz(0) > 0);
  didediroro_opengl_set_vsync(off ? 0 : g_config.vsync == 2 ? -1 : 1);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
}

void ApplyFullscreen() {
  if (g_config.fullscreen)
    g_win_flags |= kHostWinFullscreen;
  else
    g_win_flags &= ~uint32_t(kHostWinFullscreen);
  if (g_window)
    SDL_SetWindowFullscreen(g_window, g_config.fullscreen == 2   ? SDL_WINDOW_FULLSCREEN
                                      : g_config.fullscreen == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP
                                                                 : 0);
  UpdateCursorForFocus();
}

bool WindowResizable() {
  if (!g_window) return false;
  uint32_t flags = SDL_GetWindowFlags(g_window);
  return !(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED));
}

}  // namespace

bool HostPadCodeValid(int32_t code) { return (code >= 1 && code <= 32) || (code >= 100 && code <= 111) || code > 1000; }

void HostSetLauncherRunner(HostLauncherRunFn *run) { s_runner = run ? run : ovrane_launcher_run_window; }

const char *HostKeybindsPath() {
  static char path[1024];
  if (!didediroro_home_path("keybinds.ini", path, sizeof path)) snprintf(path, sizeof path, "keybinds.ini");
  return path;
}

int HostRunLauncher(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config, const char *cached_rom,
                    char *rom_out, size_t rom_out_size) {
  // The working folder is the executable's only when start-up anchored
  // there; a start whose executable's folder cannot be written stays where
  // it began, and the launcher's assets must not follow it.
  char assets[1024];
  if (!didediroro_exe_dir_path("", assets, sizeof assets)) snprintf(assets, sizeof assets, ".");
  return s_runner(g_launcher_title, settings, config, assets, cached_rom, rom_out, rom_out_size);
}
void HostSetModStatePath(const char *path) { s_mod_state_path = path; }

void HostLauncherOffersBuiltin(const char *label, const char *sha256) {
  s_offered_builtin = label ? label : "";
  s_offered_builtin_sha256 = label && sha256 ? sha256 : "";
}

// ---------------------------------------------------------------------------
// Hand-off
// ---------------------------------------------------------------------------
void FillLauncherSettings(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config, const char *, int in_game) {
  // Chosen once: an unknown [Graphics] Renderer is told once an opening.
  const int renderer = RendererChoice();
  if (settings) FillBlock(settings, renderer);
  if (config) FillDescriptor(config, in_game, renderer);
  // The block as the launcher starts from it: its config.ini bridge reads
  // the file's own rows over the host's values (outside the game).
  if (settings) {
    s_handed = *settings;
    if (config && !config->in_game) launcher_settings_load(&s_handed, config);
    s_handed_filled = true;
  }
  // Regeneration and rebuild are offered before play only: during play the
  // running program cannot be replaced.
  if (config && !in_game) didediroro_codegen_host_autowire(config, config->title);
}

bool ApplyLauncherSettings(const OvraneLauncherCSettings *s, const char *config_path) {
  if (!s) return true;
  HostConfig &c = g_config;
  // Only what the player changed in the launcher is taken: a value left as
  // it was handed over stays as the host keeps it, where the block's form
  // loses something (a default scale, an unset SourceP1, the deadzone's
  // rounding to percent) or the launcher read config.ini alone (a value of
  // config.local.ini stays in force and never reaches config.ini).
  if (!s_handed_filled) FillBlock(&s_handed, RendererChoice());
  s_handed_filled = false;
  const OvraneLauncherCSettings &h = s_handed;
  auto changed = [&](auto field) { return s->*field != h.*field; };
  if (changed(&OvraneLauncherCSettings::output_method)) c.output_method = uint8_t(s->output_method);
  if (changed(&OvraneLauncherCSettings::window_scale)) c.window_scale = uint8_t(s->window_scale);
  if (changed(&OvraneLauncherCSettings::fullscreen)) c.fullscreen = uint8_t(s->fullscreen);
  if (changed(&OvraneLauncherCSettings::ignore_aspect_ratio)) c.ignore_aspect_ratio = s->ignore_aspect_ratio != 0;
  if (changed(&OvraneLauncherCSettings::linear_filtering)) c.linear_filtering = s->linear_filtering != 0;
  if (g_game && g_game->offers_display_aspect && changed(&OvraneLauncherCSettings::display_aspect))
    c.display_aspect = uint8_t(s->display_aspect >= 0 && s->display_aspect < 3 ? s->display_aspect : 0);
  // The launcher's sound switch is the player's choice: forcing it on here
  // would undo it in config.ini and make every in-game PLAY restart.
  if (changed(&OvraneLauncherCSettings::enable_audio)) c.enable_audio = s->enable_audio != 0;
  if (changed(&OvraneLauncherCSettings::audio_freq)) c.audio_freq = uint16_t(s->audio_freq);
  if (changed(&OvraneLauncherCSettings::volume)) c.volume = Clamp(s->volume, 0, 100);
  g_sdl_audio_mixer_volume = (c.volume * 128 + 50) / 100;

  const int seats = Clamp(g_game ? g_game->players : 2, 2, 8);
  for (int i = 0; i < 8; ++i) {
    if (i >= 2 && i >= seats) continue;
    if (s->player_source[i] != h.player_source[i]) {
      c.source[i] = s->player_source[i];
      c.enable_gamepad[i] = s->player_source[i] == 2;
    }
    if (strncmp(s->gamepad_guid[i], h.gamepad_guid[i], sizeof s->gamepad_guid[i]) != 0) {
      char guid[41];
      snprintf(guid, sizeof guid, "%.40s", s->gamepad_guid[i]);
      ConfigSetPlayerGuid(i, guid);
    }
    g_seat_instance[i] = s->player_source[i] == 2 ? s->pad_ref[i] : 0;
  }
  if (s->deadzone[0] != h.deadzone[0]) c.gamepad_deadzone = (s->deadzone[0] * 32767 + 50) / 100;
  if (changed(&OvraneLauncherCSettings::run_ahead)) c.run_ahead = s->run_ahead;
  if (changed(&OvraneLauncherCSettings::skip_launcher)) c.skip_launcher = s->skip_launcher != 0;
  if (changed(&OvraneLauncherCSettings::frame_blend)) c.frame_blend = s->frame_blend != 0;
  if (g_game && g_game->offers_rewind) {
    if (s->rewind_depth > 0 && changed(&OvraneLauncherCSettings::rewind_depth)) c.rewind_depth = s->rewind_depth;
    if (s->rewind_interval > 0 && changed(&OvraneLauncherCSettings::rewind_interval))
      c.rewind_interval = s->rewind_interval;
    if (changed(&OvraneLauncherCSettings::rewind_enabled)) c.rewind_enabled = s->rewind_enabled != 0;
  }
  if (g_game && g_game->offers_shaders && strncmp(s->shader_path, h.shader_path, sizeof s->shader_path) != 0) {
    snprintf(s_shader_copy, sizeof s_shader_copy, "%s", s->shader_path);
    c.shader = s_shader_copy[0] ? s_shader_copy : nullptr;
  }
  if (changed(&OvraneLauncherCSettings::vsync)) c.vsync = uint8_t(s->vsync == 2 ? 0 : s->vsync == 3 ? 2 : 1);
  // Only a different choice is applied: re-applying the current one turns an
  // unset Renderer into "auto", which would count as a renderer change and
  // restart the game on every in-game PLAY.
  if (s->renderer_index != RendererChoice()) RendererApply(s->renderer_index);

  if (g_game && g_game->state_menu_pad) {
    int32_t code = s->assist_buttons[0];
    if (code == 0)
      c.save_state_menu_pad = kHostStateMenuDefaultPad;
    else if (code == -1 || HostPadCodeValid(code))
      c.save_state_menu_pad = code;
    StateMenuPadReset();
  }
  for (int n = 0; n < ActionCount(); ++n) {
    c.action_key[n] = s->assist_keys[ActionSlot(n)];
    int32_t pad = s->assist_buttons[ActionSlot(n)];
    if (HostPadCodeValid(pad))
      c.action_pad[n] = pad;
    else if (pad < 0)
      c.action_pad[n] = 0;
  }
  const bool saved = WriteConfigFile(config_path) != 0;
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
  return saved;
}

// ---------------------------------------------------------------------------
// Live settings
// ---------------------------------------------------------------------------
void ApplyLiveSettings(const HostConfig *previous) {
  if (!previous) return;
  const HostConfig &c = g_config;
  const bool fullscreen_changed = previous->fullscreen != c.fullscreen;
  if (fullscreen_changed) ApplyFullscreen();
  const bool auto_size = c.window_width == 0 && c.window_height == 0;
  if (auto_size && !c.fullscreen &&
      (previous->display_aspect != c.display_aspect || previous->window_scale != c.window_scale ||
       fullscreen_changed)) {
    if (c.window_scale) g_current_window_scale = uint8_t(c.window_scale > 10 ? 10 : c.window_scale);
    if (WindowResizable()) ChangeWindowScale(0);
  }
  ApplySwapInterval();
  if (previous->frame_blend != c.frame_blend) FrameBlendConfigure();
  if (previous->run_ahead != c.run_ahead) snes_runahead_set_frames(c.run_ahead);
  if (g_game && g_game->offers_rewind &&
      (previous->rewind_enabled != c.rewind_enabled || previous->rewind_depth != c.rewind_depth ||
       previous->rewind_interval != c.rewind_interval)) {
    snes_rewind_set_defaults(c.rewind_enabled, c.rewind_depth, c.rewind_interval);
    snes_rewind_shutdown();
    snes_rewind_configure();
  }
  keybinds_init(HostKeybindsPath());
  bool reopen = false;
  for (int i = 0; i < 8 && !reopen; ++i) {
    reopen = previous->source[i] != c.source[i] || previous->enable_gamepad[i] != c.enable_gamepad[i] ||
             (c.enable_gamepad[i] && strcmp(previous->guid[i], c.guid[i]) != 0);
    // A reserved joystick that is connected now but sits in another seat.
    if (!reopen && g_seat_instance[i] != 0 && g_gamepad[i].instance_id != g_seat_instance[i] - 1 &&
        SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_JoystickFromInstanceID(g_seat_instance[i] - 1))
      reopen = true;
  }
  if (reopen) {
    HostGamepadSeatsClear();
    g_pad_buttons = 0;
    memset(g_seat_pad, 0, sizeof g_seat_pad);
    OpenAllGamepads();
  }
}

// ---------------------------------------------------------------------------
// The in-game launcher
// ---------------------------------------------------------------------------
namespace {

// Why the ROM a restart would hand the new process cannot start there, ""
// when it can: it is read as the start-up will read it.
std::string RestartRomRefusal(const char *rom_path, bool builtin) {
  if (builtin) return HostBuiltinRomImage(nullptr, nullptr) ? "" : "the built-in ROM is gone";
  std::string why;
  size_t n = 0;
  uint8_t *bytes = ReadRomFile(rom_path, &n, &why, nullptr);
  free(bytes);
  if (bytes) return "";
  return std::string("the ROM '") + QuotedPath(rom_path) + "' cannot be opened (" + why + ")";
}

// The game goes on where a restart cannot start what it would hand over:
// the setting applies when the game next starts, and the player is told why
// on screen and on standard error.
void StayForRestart(const char *reason, const std::string &why, const HostConfig *previous) {
  fprintf(stderr, "[in-game launcher] %s changed, but the game cannot restart to take it: %s; the game goes on and "
          "the change applies when it next starts\n", reason, why.c_str());
  host_report_breadcrumb("in-game launcher: %s changed but the game cannot restart: %s", reason, why.c_str());
  snes_osd_push("RESTART NOT POSSIBLE: SEE LOG", 4000);
  ApplyLiveSettings(previous);
}

// A restart for `reason`: with `fresh_rom` that ROM starts afresh, else the
// running game is saved and resumed from this moment.  The process leaves
// only once what it starts can start: the ROM it hands over opens and the
// resume state is on disk whole; otherwise the game goes on.
void RequestRestart(const char *reason, const char *fresh_rom, const HostConfig *previous, bool *running,
                    const char **exit_reason) {
  HostRelaunchRequest r = {};
  r.builtin = !fresh_rom && HostRunningBuiltinRom() != nullptr;
  if (!r.builtin) r.rom_path = fresh_rom ? fresh_rom : g_rom_path ? g_rom_path : "";
  std::string why = RestartRomRefusal(r.rom_path.c_str(), r.builtin);
  if (why.empty() && !fresh_rom) {
    MkDir("saves");
    char name[256], full[4096];
    if (!HostResumeStateName(name, sizeof name)) snprintf(name, sizeof name, "%s", kHostResumeStateLegacy);
    r.resume_state_path = plat_full_path(name, full, sizeof full) ? full : name;
    const char *state = r.resume_state_path.c_str();
    struct stat st;
    const uint64_t whole = RtlSaveSnapshotToMemory(nullptr, 0);
    // The state goes under a name of this restart's own; the writer
    // replaces a file in one rename and refuses a name it must not replace
    // (a state kept read-only, a FIFO, a folder): when it fails, what is
    // there is not this restart's, and stays.  Only a state this restart
    // wrote that then proves short is removed.
    if (!RtlSaveSnapshot(state)) {
      why = std::string("the game could not be saved to ") + state;
    } else {
      const bool file = stat(state, &st) == 0 && S_ISREG(st.st_mode);
      if (!file || uint64_t(st.st_size) != whole) {
        why = std::string("the game's state in ") + state + " is not whole";
        if (file) unlink(state);
      }
    }
    r.resume = why.empty();
  }
  if (!why.empty()) {
    StayForRestart(reason, why, previous);
    return;
  }
  r.requested = 1;
  g_relaunch = r;
  if (running) *running = false;
  if (exit_reason) *exit_reason = "in-game launcher: restarting to apply a setting";
  host_report_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                         r.resume ? " from this moment" : "");
}

}  // namespace

uint32_t RunInGameLauncher(bool *running, const char **exit_reason) {
  host_report_breadcrumb("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  const HostConfig previous = g_config;
  g_turbo = false;
  g_mouse_buttons = 0;
  ModState mods_before = ReadModState();

  g_overlay_modal = true;
  if (g_window) SDL_ShowCursor(SDL_ENABLE);
  HostAudioPause(true);
  if (g_window) SDL_HideWindow(g_window);
  ovrane_launcher_set_preserve_sdl(1);

  OvraneLauncherCSettings settings;
  OvraneLauncherCConfig config;
  FillLauncherSettings(&settings, &config, g_active_config_file, 1);
  char chosen[4096] = "";
  const char *running_rom = g_rom_path ? g_rom_path : "";
  int action = HostRunLauncher(&settings, &config, running_rom, chosen, sizeof chosen);
  ovrane_launcher_set_preserve_sdl(0);
  // The game goes on with the selection the last commit put in force: what
  // a refused RESUME (and the close after it) could not commit is dropped,
  // so the next opening shows what is in force, not a tick the game never
  // took.
  if (g_mods_ready) snes_mod_runtime_drop_uncommitted_c();
  host_report_breadcrumb("in-game launcher: action=%d rom=%s", action,
                         chosen[0] ? QuotedPath(chosen).c_str() : "(unchanged)");

  // The launcher's window is gone by now: a change config.ini could not
  // take is told over the game, where the in-game launcher's notices go.
  if (action != 2 && !ApplyLauncherSettings(&settings, g_active_config_file))
    snes_osd_push("SETTINGS NOT SAVED: SEE THE LOG", 4000);
  if (g_window) {
    SDL_ShowWindow(g_window);
    SDL_RaiseWindow(g_window);
  }
  if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_FlushEvent(SDL_QUIT);
  UpdateCursorForFocus();
  // The launcher's window had its own GL context; Reconfigure makes the
  // game's current again before touching GL state.
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();

  // A stop signal closed the launcher as its close button would (which
  // resumes): the stop ends the program, and nothing it would start (a
  // restart for a setting the running game cannot take) starts.
  if (const int stop = HostStopSignal()) {
    if (running) *running = false;
    if (exit_reason) *exit_reason = HostStopSignalName(stop);
    host_report_breadcrumb("in-game launcher: closed by the %s; the program ends, nothing is restarted",
                           HostStopSignalName(stop));
  } else if (action == 1) {
    if (running) *running = false;
    if (exit_reason) *exit_reason = "player quit from the in-game launcher";
  } else if (action == 0) {
    const char *reason = nullptr;
    // Another ROM starts afresh; every other reason resumes from this moment.
    const bool fresh = chosen[0] && strcmp(chosen, running_rom) && !SameAsRunning(chosen, running_rom);
    if (fresh) reason = "a different ROM";
    else if (previous.enable_audio != g_config.enable_audio) reason = "audio output";
    else if (previous.output_method != g_config.output_method || strcmp(previous.renderer, g_config.renderer))
      reason = "the renderer";
    else if (previous.audio_freq != g_config.audio_freq) reason = "the audio rate";
    else {
      ModState mods_after = ReadModState();
      if (mods_before.present != mods_after.present ||
          (mods_after.present &&
           (mods_before.size != mods_after.size || memcmp(mods_before.bytes, mods_after.bytes, mods_after.size))))
        reason = "the mods";
      free(mods_after.bytes);
    }
    if (!reason) {
      ApplyLiveSettings(&previous);
      host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
      if (HostGetenv("INGAME_LAUNCHER_SELFTEST")) {
        static uint32_t last_shot;
        uint32_t now = SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : 0;
        if (g_config.output_method != kOutputOpenGL)
          fprintf(stderr, "Screenshots require %s in config.ini (shaders share the same limitation).\n",
                  RendererOpenGlSetting());
        else if (!last_shot || int32_t(now - last_shot) >= 500) {
          OpenGLRenderer_RequestScreenshot();
          last_shot = now ? now : 1;
        }
      } else if (HostGetenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
        unsetenv("DIDEDIRORO_INGAME_LAUNCHER_SELFTEST");
        unsetenv("DIDEDIRORO_INGAME_LAUNCHER_SELFTEST_RESTART");
        if (g_game && Given(g_game->env_prefix)) {
          char name[128];
          snprintf(name, sizeof name, "%s_INGAME_LAUNCHER_SELFTEST", g_game->env_prefix);
          unsetenv(name);
          snprintf(name, sizeof name, "%s_INGAME_LAUNCHER_SELFTEST_RESTART", g_game->env_prefix);
          unsetenv(name);
        }
        reason = "the self-test";
      }
    }
    if (reason) RequestRestart(reason, fresh ? chosen : nullptr, &previous, running, exit_reason);
  }
  free(mods_before.bytes);

  g_overlay_modal = false;
  UpdateCursorForFocus();
  ResetAudioTimeline();
  if (!g_paused) HostAudioPause(false);
  g_reset_clock = true;
  uint32_t held = g_input_state | g_pad_buttons;
  uint32_t seat0 = 0;
  int16_t axes[6];
  HostSeatPadState(0, &seat0, axes);
  held |= seat0;
  g_overlay_release_mask |= held;
  return g_overlay_release_mask;
}

// ---------------------------------------------------------------------------
// Describe-ROM callback
// ---------------------------------------------------------------------------
int HostDescribeRom(void *, const uint8_t *image, size_t size, char *buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  if (!snes_rom_describe_header(image, size, buffer, size_t(capacity))) {
    buffer[0] = 0;
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Exported host interface
// ---------------------------------------------------------------------------
extern "C" {

int didediroro_desktop_frame_width() { return g_snes_width > 0 ? g_snes_width : 256; }
int didediroro_desktop_frame_height() { return g_snes_height > 0 ? g_snes_height : 224; }
void didediroro_desktop_request_clock_reset() { g_reset_clock = true; }
int didediroro_host_frame_is_live() { return !RtlSpeculativeFrame(); }

void didediroro_request_exit() {
  if (RtlSpeculativeFrame()) return;
  SDL_Event quit;
  memset(&quit, 0, sizeof quit);
  quit.type = SDL_QUIT;
  if (SDL_PushEvent(&quit) < 0) host_report_breadcrumb("host exit request could not be queued: %s", SDL_GetError());
}

void didediroro_desktop_set_widescreen(int on) {
  g_config.widescreen = on != 0;
  WriteConfigFile(g_active_config_file);
}

void didediroro_set_fullscreen(int mode) {
  g_config.fullscreen = mode > 0 ? 1 : 0;
  ApplyFullscreen();
  g_config_dirty = true;
}
int didediroro_get_fullscreen() { return g_config.fullscreen; }

void didediroro_set_vsync(int mode) {
  g_config.vsync = uint8_t(Clamp(mode, 0, 2));
  ApplySwapInterval();
  g_config_dirty = true;
}
int didediroro_get_vsync() { return g_config.vsync; }

void didediroro_set_frame_blend(int on) {
  g_config.frame_blend = on != 0;
  FrameBlendConfigure();
  g_config_dirty = true;
}
int didediroro_get_frame_blend() { return g_config.frame_blend; }

void didediroro_set_run_ahead(int frames) {
  g_config.run_ahead = frames < 0 ? 0 : frames;
  snes_runahead_set_frames(g_config.run_ahead);
  g_config_dirty = true;
}
int didediroro_get_run_ahead() { return g_config.run_ahead; }

void didediroro_set_window_scale(int scale) {
  if (g_config.fullscreen) return;
  scale = Clamp(scale, 1, 10);
  g_current_window_scale = uint8_t(scale);
  if (WindowResizable()) ChangeWindowScale(0);
  g_config.window_scale = uint8_t(scale);
  g_config_dirty = true;
}
int didediroro_get_window_scale() { return g_config.window_scale; }

int didediroro_desktop_new_renderer() { return g_ppu_render_flags & 1; }
void didediroro_desktop_set_new_renderer(int on) {
  // Adaptive widescreen needs the new PPU path; it stays on while active.
  if (on || !g_ws_active) g_ppu_render_flags = on ? (g_ppu_render_flags | 1) : (g_ppu_render_flags & ~1);
  g_config.new_renderer = (g_ppu_render_flags & 1) != 0;
}

}  // extern "C"
