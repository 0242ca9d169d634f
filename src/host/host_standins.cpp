// Bodies of the desktop host's stand-ins (see host_standins.h).
#include "host/host_standins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_descriptor.h"
#include "host/host_rom_identity.h"
#include "platform/process.h"
#include "runtime/digest.h"
#include "runtime/text_util.h"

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
  char exe[1024];
  if (!plat_exe_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    exit(1);
  }
  if (rom_path && *rom_path) {
    FILE *f = fopen("rom.cfg", "w");
    if (f) {
      fprintf(f, "%s\n", rom_path);
      fclose(f);
    }
  }
  const char *argv[] = {exe, "--launcher", nullptr};
  if (!plat_spawn(argv)) {
    fprintf(stderr, "[relaunch] cannot start %s\n", exe);
    exit(1);
  }
  exit(0);
}

// ---------------------------------------------------------------------------
// Mod runtime
// ---------------------------------------------------------------------------
namespace {
struct ModStandin {
  bool initialized;
  char target[65];
  int enabled_features;
  char last_error[256];
  SnesModResetFn *resets[16];
  int reset_count;
  struct Plugin {
    const char *id;
    SnesModActivationFn *fn;
  } plugins[16];
  int plugin_count;
};
ModStandin s_mods;

void mod_error(const char *text) { snprintf(s_mods.last_error, sizeof s_mods.last_error, "%s", text); }

// SHA-256 of a mod-catalog ROM file: the whole file, or what follows the
// first 512 bytes when the length leaves 512 over a multiple of 32 KiB.
bool rom_file_sha256(const char *path, char hex[65]) {
  size_t size = 0;
  uint8_t *data = ReadWholeFile(path, &size);
  if (!data) {
    snprintf(s_mods.last_error, sizeof s_mods.last_error, "cannot open %s", path);
    return false;
  }
  size_t skip = (size >= 512 && size % 32768 == 512) ? 512 : 0;
  uint8_t digest[32];
  sha256_compute(data + skip, size - skip, digest);
  free(data);
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return true;
}
}  // namespace

void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *, int) {}

int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256) {
  if (!root || !*root || !game_id || !*game_id) {
    mod_error("Mods are unavailable: no mods root or game id");
    return 0;
  }
  s_mods.initialized = true;
  snprintf(s_mods.target, sizeof s_mods.target, "%s", rom_sha256 ? rom_sha256 : "");
  for (char *p = s_mods.target; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
  s_mods.last_error[0] = 0;
  return 1;
}

int snes_mod_runtime_commit_c(const char *rom_path) {
  if (!s_mods.initialized) return 1;
  // A ROM named by the player is never refused for its own sake: the
  // catalog target only guards packages that were made for that dump.
  if (s_mods.enabled_features > 0 && rom_path && *rom_path) {
    char hex[65];
    if (!rom_file_sha256(rom_path, hex)) return 0;
    if (strcmp(hex, s_mods.target) != 0) {
      mod_error("The selected ROM does not match this mod catalog target.");
      return 0;
    }
  }
  s_mods.last_error[0] = 0;
  return 1;
}

int snes_mod_runtime_activate_plugins_c() {
  for (int i = 0; i < s_mods.reset_count; i++) s_mods.resets[i]();
  return 1;  // no package enables a plugin
}

const char *snes_mod_runtime_last_error_c() { return s_mods.last_error; }

int snes_mod_register_reset_callback(SnesModResetFn *fn) {
  if (!fn || s_mods.reset_count >= 16) return 0;
  s_mods.resets[s_mods.reset_count++] = fn;
  return 1;
}

int snes_mod_register_activation_plugin(const char *plugin_id, SnesModActivationFn *fn) {
  if (!plugin_id || !*plugin_id || !fn || s_mods.plugin_count >= 16) return 0;
  s_mods.plugins[s_mods.plugin_count++] = {plugin_id, fn};
  return 1;
}

void snes_mod_standin_set_enabled_features(int count) { s_mods.enabled_features = count; }
int snes_mod_standin_plugin_count() { return s_mods.plugin_count; }
const char *snes_mod_standin_plugin_id(int index) {
  return index >= 0 && index < s_mods.plugin_count ? s_mods.plugins[index].id : nullptr;
}
void snes_mod_standin_reset() {
  s_mods.initialized = false;
  s_mods.target[0] = 0;
  s_mods.enabled_features = 0;
  s_mods.last_error[0] = 0;
}

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------
void keybinds_init(const char *) {}
void snes_runahead_set_frames(int) {}
void snes_runahead_configure() {}
void snes_runahead_shutdown() {}
void snes_rewind_set_defaults(int, int, int) {}
void snes_rewind_shutdown() {}
bool snes_savestate_menu_write_slot(int) { return false; }

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
void host_report_init(const char *display_name, const char *version) {
  host_report_breadcrumb("host_report: %s %s", display_name ? display_name : "", version ? version : "");
}

void host_report_fatal(const char *message) { host_report_breadcrumb("FATAL: %.511s", message ? message : "(null)"); }
void host_report_crash_test_tick() {}
void SnesReplaySessionRegister(const SnesReplayGame *) {}
bool SnesReplaySessionParseArgs(int *, char **) { return true; }
static bool s_replay_playing;
bool SnesReplaySessionPlaying() { return s_replay_playing; }
void snes_replay_standin_set_playing(bool playing) { s_replay_playing = playing; }
void SnesReplaySessionShutdown() {}
int SnesReplaySessionExitCode(int status) { return status; }

// ---------------------------------------------------------------------------
// Cartridge coprocessors
// ---------------------------------------------------------------------------
void msu1_set_rom_path(const char *) {}
