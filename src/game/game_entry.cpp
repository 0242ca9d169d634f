// The process entry's work and the launcher-facing bits of the game.
#include "game/demo_rom.h"
#include "game/game.h"
#include "game/snes_text_xlate.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "machine/layer_hooks.h"
#include "util/atomic_file.h"

void skarvelo_install_core_hooks() { g_snes_game_hooks.vram_write = snes_text_xlate_on_vram_write_c; }

void SeedLauncherWindowSize() {
  char path[1024];
  if (!didediroro_exe_dir_path("launcher-window.ini", path, sizeof path)) return;
  static const char kText[] = "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n";
  static_assert(sizeof kText - 1 == 80);
  // Only a missing file is seeded; the create refuses to replace one the
  // player has, and a crash mid-write leaves no half-written file.
  ovrane_atomic_file_create(path, kText, sizeof kText - 1);
}

void ConfigureLauncher(OvraneLauncherCConfig *config) {
  if (config) config->box_art_path = "assets/img/boxart.png";
}

int SkarveloMain(int argc, char **argv) {
  skarvelo_install_core_hooks();
  // The launcher footer offers no "Skip launcher on boot" in this edition.
  static OvraneLauncherCHostControls s_controls = {};
  s_controls.hide_skip_launcher = 1;
  ovrane_launcher_set_host_controls(&s_controls);
  SeedLauncherWindowSize();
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
