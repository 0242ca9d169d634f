// The process entry's work and the launcher-facing bits of the game.
#include "game/demo_rom.h"
#include "game/game.h"
#include "game/snes_text_xlate.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "machine/layer_hooks.h"
#include "util/atomic_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void skarvelo_install_core_hooks() { g_snes_game_hooks.vram_write = snes_text_xlate_on_vram_write_c; }

void SeedLauncherWindowSize(const char *config_path) {
  if (!config_path || !*config_path) return;
  const char *slash = strrchr(config_path, '/');
  const int folder = slash ? int(slash - config_path) + 1 : 0;
  char path[1100];
  const int n = snprintf(path, sizeof path, "%.*slauncher-window.ini", folder, config_path);
  if (n <= 0 || size_t(n) >= sizeof path) return;
  // Only a missing file is seeded, and only when a launcher opens: a start
  // that opens none, or finds the file there, writes nothing.  The create
  // refuses to replace a file made meanwhile, and a crash mid-write leaves
  // no half-written file.
  struct stat st;
  if (lstat(path, &st) == 0 || errno != ENOENT) return;
  static const char kText[] = "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n";
  static_assert(sizeof kText - 1 == 80);
  ovrane_atomic_file_create(path, kText, sizeof kText - 1);
}

void ConfigureLauncher(OvraneLauncherCConfig *config) {
  if (!config) return;
  config->box_art_path = "assets/img/boxart.png";
  SeedLauncherWindowSize(config->config_path);
}

int SkarveloMain(int argc, char **argv) {
  skarvelo_install_core_hooks();
  // The launcher footer offers no "Skip launcher on boot" in this edition.
  static OvraneLauncherCHostControls s_controls = {};
  s_controls.hide_skip_launcher = 1;
  ovrane_launcher_set_host_controls(&s_controls);
  // A plain start always opens the launcher.
  static char s_launcher_flag[] = "--launcher";
  static char *s_plain[3];
  if (argc == 1) {
    s_plain[0] = argv[0];
    s_plain[1] = s_launcher_flag;
    s_plain[2] = nullptr;
    argc = 2;
    argv = s_plain;
  }
  HostSetBuiltinRom(g_demo_rom, g_demo_rom_size, "embedded demo ROM");
  return didediroro_desktop_main(&kGameHost, argc, argv);
}
