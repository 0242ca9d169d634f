// Bodies of the desktop host's stand-ins (see host_standins.h).
#include "host/host_standins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_descriptor.h"
#include "host/host_relaunch.h"
#include "host/host_rom_identity.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/text_util.h"
#include "host/config.h"
#include "host/host_local.h"
#include "host/input_router.h"
#include "machine/save_slots.h"
#include "machine/standins.h"
#include <SDL.h>

// ---------------------------------------------------------------------------
// Launcher
// ---------------------------------------------------------------------------
static const OvraneLauncherCHostControls *s_host_controls;

void ovrane_launcher_set_host_controls(const OvraneLauncherCHostControls *record) { s_host_controls = record; }
const OvraneLauncherCHostControls *ovrane_launcher_host_controls() { return s_host_controls; }

int ovrane_launcher_run_window(const char *, OvraneLauncherCSettings *, OvraneLauncherCConfig *, const char *,
                               const char *, char *rom_out, size_t capacity) {
  if (rom_out && capacity) rom_out[0] = 0;
  return 2;
}

void FillLauncherSettings(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config, const char *, int) {
  if (settings) memset(settings, 0, sizeof *settings);
  if (config) memset(config, 0, sizeof *config);
  if (config && g_game) {
    config->title = g_game->display_name;
    if (g_game->configure_launcher) g_game->configure_launcher(config);
  }
}

void ApplyLauncherSettings(const OvraneLauncherCSettings *, const char *) {}

void didediroro_codegen_host_relaunch_or_exit(const char *rom_path) {
  if (rom_path && *rom_path) {
    char line[1032];
    int n = snprintf(line, sizeof line, "%s\n", rom_path);
    if (n > 0 && static_cast<size_t>(n) < sizeof line) ovrane_atomic_file_store("rom.cfg", line, static_cast<size_t>(n));
  }
  const char *argv[] = {"--launcher"};
  exit(didediroro_host_relaunch(1, argv) ? 0 : 1);
}

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------
// The slot writer is real even before the browser exists: the save keys,
// the script's savestate and the autosave at quit all go through it, and a
// save that silently wrote nothing would lose the player's state.  The
// browser adds the slot's thumbnail when it lands.
bool snes_savestate_menu_write_slot(int slot) {
  if (slot < 0) return false;
  return RtlSaveLoad(1, slot);
}

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// The replay session is the diagnostics subsystem's own (replay_session.h).


// ===========================================================================
// --- In-game features -------------------------------------------------------------
static int s_launcher_runs;
static bool s_launcher_applies;
int host_standin_launcher_runs() { return s_launcher_runs; }
void host_standin_launcher_applies(bool applies) { s_launcher_applies = applies; }
bool RunInGameLauncher(bool *, const char **) {
  s_launcher_runs++;
  return s_launcher_applies;
}
void snes_savestate_menu_set_compose(SnesStateComposeFn *) {}
static bool s_menu_allow_open, s_menu_open;
static int s_menu_nav_polls;
void snes_savestate_menu_standin_allow_open(bool allow) { s_menu_allow_open = allow; }
bool snes_savestate_menu_open(uint32_t) {
  if (s_menu_allow_open && !s_menu_open) {
    s_menu_open = true;
    s_menu_nav_polls = 0;
  }
  return s_menu_open;
}
bool snes_savestate_menu_poll_open(uint32_t input) {
  return (input & 0x804) == 0x804 ? snes_savestate_menu_open(input) : s_menu_open;
}
bool snes_savestate_menu_is_open() { return s_menu_open; }
void snes_savestate_menu_close() { s_menu_open = false; }
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input) { return input; }
void snes_savestate_menu_handle_key(int32_t, bool) {}
void snes_savestate_menu_poll_nav(uint32_t, uint32_t) {
  if (s_menu_open && ++s_menu_nav_polls == 3) s_menu_open = false;
}
void snes_savestate_menu_note_frame(const uint32_t *, int, int) {}
bool snes_savestate_menu_held_navigation_guard_seen() { return false; }


// ===========================================================================
// --- On-screen display and overlays -----------------------------------------------

static struct OverlayImage {
  const uint32_t *pixels;
  int width, height;
} s_browser_image;

void snes_overlay_set_browser_image(const uint32_t *pixels, int width, int height) {
  s_browser_image = {pixels, width, height};
}

static bool overlay_image(const OverlayImage &o, const uint32_t **pixels, int *width, int *height) {
  if (!o.pixels) return false;
  *pixels = o.pixels;
  *width = o.width;
  *height = o.height;
  return true;
}

bool snes_savestate_menu_overlay_image(const uint32_t **p, int *w, int *h) { return overlay_image(s_browser_image, p, w, h); }

// --- Diagnostics and capture --------------------------------------------------------

// --- Shader presets and GPU Mode 7 ------------------------------------------------

SnesHdGpu *SnesHdGpuCreate() { return nullptr; }
void SnesHdGpuDestroy(SnesHdGpu *) {}
bool SnesHdGpuRender(SnesHdGpu *, const SnesHdFrame *, int, int, int, bool, uint64_t, uint32_t *, int,
                     const uint32_t *, int, GlslShaderTexture *) {
  return false;
}

// ===========================================================================
void didediroro_set_vsync(int mode) {
  g_config.vsync = uint8_t(mode < 0 ? 0 : mode > 2 ? 2 : mode);
}

