// What the desktop host's own files share: the host state the start-up
// establishes, the presenters and the frame loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_args.h"
#include "host/host_descriptor.h"
// The presenters (the table, the SDL renderer, the OpenGL presenter) and
// the present path.
#include "host/host_gl.h"
#include "host/host_renderer.h"

struct SDL_Window;

// Host state set by the start-up and read by the loop and the presenter.
extern char g_window_title[128];
extern char g_launcher_title[160];
extern double g_simulation_hz;
extern int g_snes_width, g_snes_height;
extern const char *g_rom_path;
extern const char *g_active_config_file;
extern SDL_Window *g_window;
extern uint32_t g_win_flags;
extern uint8_t g_current_window_scale;
extern bool g_paused;
extern int g_ws_extra;
extern bool g_ws_active;
extern int g_ppu_render_flags;
extern int g_sdl_audio_mixer_volume;
// Number of the simulated frame being presented (frames count from 1).
extern uint32_t g_present_frame;

// keybinds.ini in the home folder (didediroro_home_path), the one file the
// game reads and the launcher edits; "keybinds.ini" when that does not fit.
const char *HostKeybindsPath();
// Runs the launcher (through the runner tests may replace) with its
// fonts, images and shaders found beside the executable.
struct OvraneLauncherCSettings;
struct OvraneLauncherCConfig;
int HostRunLauncher(OvraneLauncherCSettings *settings, OvraneLauncherCConfig *config, const char *cached_rom,
                    char *rom_out, size_t rom_out_size);

// Window flags the start-up uses (SDL's values).
enum : uint32_t {
  kHostWinFullscreen = 0x1,
  kHostWinOpenGL = 0x2,
  kHostWinHidden = 0x8,
  kHostWinBorderless = 0x10,
  kHostWinResizable = 0x20,
};

// The ROM catalog the start-up built (the game's revisions, plus its
// expected dump when no row names it) and whether the game's expected
// SHA-256 and CRC-32 were well-formed.
struct SnesRomRevision;
const SnesRomRevision *HostRomCatalog(int *count);
bool HostRomIdentityParsed();
// The start-up's catalog and identity steps on their own (tests).
struct SnesDesktopDescriptor;
void HostPrepareRomIdentity(const SnesDesktopDescriptor *descriptor);
// The battery file the start-up would use for the ROM file at `rom_path`
// (read as the start-up reads it, a zipped ROM included), by the game
// descriptor in g_game.  False, with "" in `out`, for a file the start-up
// would refuse or that does not fit.  `battery_bytes`, when given, gets the
// size of the battery RAM that ROM has (0 for none, -1 when refused).
bool HostBatteryFileFor(const char *rom_path, char *out, size_t size, int32_t *battery_bytes = nullptr);
// The same for a ROM already read (as ReadRomFile gives it; null: refused).
bool HostBatteryFileForImage(const uint8_t *rom, size_t rom_size, char *out, size_t size,
                             int32_t *battery_bytes = nullptr);
