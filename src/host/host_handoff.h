// The exchange between the desktop host and the launcher library: the
// settings block and game descriptor built from g_config and the game's
// descriptor, the way back into g_config and config.ini, the in-game
// launcher (guest frozen, then live apply or a restart with a resume
// snapshot), and the small exported host interface that changes the same
// settings from elsewhere.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/config.h"
#include "launcher/launcher_records.h"

// Zeroes and fills both records (either may be null); in_game marks the
// in-game launcher (no battery-save path, no rebuild wiring).  The game's
// configure_launcher hook runs last.
void FillLauncherSettings(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config, const char *config_path,
                          int in_game);
// Copies the block into g_config, rewrites config.ini and reloads the
// key and gamepad tables.  False when config.ini could not take what
// changed (WriteConfigFile said why on standard error).
bool ApplyLauncherSettings(const OvraneLauncherCSettings *settings, const char *config_path);
// Opens the launcher over the frozen game.  Clears *running and sets
// *exit_reason when the process is to end (quit or restart).  Returns the
// input mask still held from the launcher, kept from the guest until released.
uint32_t RunInGameLauncher(bool *running, const char **exit_reason);
// Applies what differs between previous (taken before the launcher) and g_config.
void ApplyLiveSettings(const HostConfig *previous);
// The launcher's describe-ROM callback: one sentence about the internal header.
int HostDescribeRom(void *user, const uint8_t *image, size_t size, char *buffer, int capacity);

// The launcher run behind RunInGameLauncher (ovrane_launcher_run_window's
// shape); tests put a fake here.  Null restores the real one.
typedef int HostLauncherRunFn(const char *title, OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config,
                              const char *assets_dir, const char *cached_rom, char *rom_out, size_t rom_out_size);
void HostSetLauncherRunner(HostLauncherRunFn *run);
// The start-up launcher of a start asked for the built-in ROM
// (--builtin-rom) opens on it: its label (handed as the cached ROM) and
// SHA-256 in lower-case hexadecimal.  The label is read as the built-in
// bytes, never as a file.  A null label ends the offer.
void HostLauncherOffersBuiltin(const char *label, const char *sha256);
// The mod state file compared before and after the in-game launcher; null
// (the default) when the host keeps none.
void HostSetModStatePath(const char *path);

// The pad code a state-menu slot of 0 (not set) becomes: L3 and R3 together.
constexpr int32_t kHostStateMenuDefaultPad = 1384;
// Pad binding codes the router understands: 1..32, 100..111, above 1000.
bool HostPadCodeValid(int32_t code);

// --- Exported host interface -----------------------------------------------
extern "C" {
int didediroro_desktop_frame_width();
int didediroro_desktop_frame_height();
void didediroro_desktop_request_clock_reset();
int didediroro_host_frame_is_live();
void didediroro_request_exit();
void didediroro_desktop_set_widescreen(int on);
void didediroro_set_fullscreen(int mode);
int didediroro_get_fullscreen();
void didediroro_set_vsync(int mode);
int didediroro_get_vsync();
void didediroro_set_frame_blend(int on);
int didediroro_get_frame_blend();
void didediroro_set_run_ahead(int frames);
int didediroro_get_run_ahead();
void didediroro_set_window_scale(int scale);
int didediroro_get_window_scale();
int didediroro_desktop_new_renderer();
void didediroro_desktop_set_new_renderer(int on);
}
