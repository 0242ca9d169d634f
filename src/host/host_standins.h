// Stand-ins for the subsystems the desktop host calls that do not exist
// yet, with the interfaces the host relies on.  Each group is replaced whole
// by its subsystem when that lands (its header then takes the group's
// place, and the duplicate definitions here must go).  The bodies do the
// least that keeps the start-up honest: records exist, nothing is shown,
// nothing is enabled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/standins.h"

struct SnesHostArgs;
struct SnesRomRevision;
struct SnesReplayGame;

// ---------------------------------------------------------------------------
// Launcher (model, shell, rebuild driver)
// ---------------------------------------------------------------------------
// The game's description handed to the launcher; only what the host and the
// game's configure_launcher hook set so far.
struct OvraneLauncherCConfig {
  const char *title;
  const char *subtitle;
  const char *box_art_path;  // set by the game's configure_launcher hook
  void (*netplay_activity)(int active);
};

// The settings block exchanged with the launcher (the fields the host
// fills and reads come with the launcher hand-off).
struct OvraneLauncherCSettings {
  int32_t netplay_session;  // non-zero: PLAY came from an online match
};

// An optional record through which a host extends the launcher screens.
struct OvraneLauncherCHostControls {
  void *user_data;
  const char *host_system_texts;
  const void *system_file_rows;
  int32_t system_file_row_count;
  int (*rom_of_row)(void *user_data, int row, char *out, size_t capacity);
  int (*input_sources)(void *user_data, int player, int *sources, int capacity);
  int32_t flags[3];  // flags[2] non-zero hides "Skip launcher on boot"
};

void ovrane_launcher_set_host_controls(const OvraneLauncherCHostControls *record);
const OvraneLauncherCHostControls *ovrane_launcher_host_controls();
// 0 play, 1 quit, 2 no window, 3 play after a rebuild, 4 abort.  The
// stand-in opens no window: always 2.
int ovrane_launcher_run_window(const char *title, OvraneLauncherCSettings *settings,
                               OvraneLauncherCConfig *descriptor, const char *base_folder,
                               const char *initial_rom, char *rom_out, size_t capacity);
// Fills the settings block and the launcher's descriptor from the host's
// configuration and the game descriptor, and writes changed settings back.
void FillLauncherSettings(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config,
                          const char *config_path, int in_game);
void ApplyLauncherSettings(const OvraneLauncherCSettings *settings, const char *config_path);
// Records rom_path in rom.cfg of the working directory (when non-empty),
// starts this executable again with "--launcher" and ends the process:
// status 0, or 1 when no new process could be started.
[[noreturn]] void didediroro_codegen_host_relaunch_or_exit(const char *rom_path);

// ---------------------------------------------------------------------------
// Mod runtime
// ---------------------------------------------------------------------------
typedef void SnesModResetFn();
typedef void SnesModActivationFn();
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision *rows, int count);
// 1 when the runtime is ready for the mods root, game id and catalog target.
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256);
// Checks the ROM against the catalog target and commits the selection.
// The target only matters to packages: with no enabled feature of a
// non-built-in package any ROM commits.  1 on success; else the reason is in
// snes_mod_runtime_last_error_c().
int snes_mod_runtime_commit_c(const char *rom_path);
// Runs the reset callbacks, then the activation functions of the plugins
// that the committed features name.
int snes_mod_runtime_activate_plugins_c();
const char *snes_mod_runtime_last_error_c();
int snes_mod_register_reset_callback(SnesModResetFn *fn);
int snes_mod_register_activation_plugin(const char *plugin_id, SnesModActivationFn *fn);
// Stand-in controls for tests: how many features of non-built-in packages
// are enabled (the stand-in has no catalog), and the registrations so far.
void snes_mod_standin_set_enabled_features(int count);
int snes_mod_standin_plugin_count();
const char *snes_mod_standin_plugin_id(int index);
void snes_mod_standin_reset();  // forgets initialisation, commit and errors

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------
void keybinds_init(const char *program_path);
void snes_runahead_set_frames(int frames);
void snes_runahead_configure();
void snes_runahead_shutdown();
void snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_shutdown();
bool snes_savestate_menu_write_slot(int slot);

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// host_report_breadcrumb is the runtime's (it prints each line with its time).
void host_report_init(const char *display_name, const char *version);
void host_report_fatal(const char *message);
void host_report_crash_test_tick();
void SnesReplaySessionRegister(const SnesReplayGame *record);
bool SnesReplaySessionParseArgs(int *argc, char **argv);
bool SnesReplaySessionPlaying();
void SnesReplaySessionShutdown();
int SnesReplaySessionExitCode(int status);
// Stand-in control for tests: whether a replay is playing back.
void snes_replay_standin_set_playing(bool playing);

// ---------------------------------------------------------------------------
// Cartridge coprocessors
// ---------------------------------------------------------------------------
void msu1_set_rom_path(const char *rom_path);
