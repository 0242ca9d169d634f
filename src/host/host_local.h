// What the desktop host's own files share: the host state the start-up
// establishes, the SDL renderer presenter and the frame loop.
#pragma once

#include <cstdint>

#include "host/host_args.h"
#include "host/host_descriptor.h"

struct SDL_Window;

// Host state set by the start-up and read by the loop and the presenter.
extern char g_window_title[128];
extern char g_launcher_title[160];
extern double g_simulation_hz;
extern int g_snes_width, g_snes_height;
extern const char *g_program_path;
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

// Window flags the start-up uses (SDL's values).
enum : uint32_t {
  kHostWinFullscreen = 0x1,
  kHostWinOpenGL = 0x2,
  kHostWinHidden = 0x8,
  kHostWinBorderless = 0x10,
  kHostWinResizable = 0x20,
};

// The SDL renderer presenter: a streaming texture of the native frame size
// drawn into the window, kept to the 4:3 display shape unless the
// configuration ignores the aspect ratio.
struct HostPresenter;
// software: SDL's software renderer instead of an accelerated one.  Null
// with a breadcrumb when SDL refuses.
HostPresenter *HostPresenterCreate(SDL_Window *window, bool software);
void HostPresenterDestroy(HostPresenter *presenter);
// The frame surface for this frame (0x00RRGGBB pixels, pitch in bytes);
// null when the texture cannot be made or locked.
uint32_t *HostPresenterBeginDraw(HostPresenter *presenter, int width, int height, int *pitch);
void HostPresenterEndDraw(HostPresenter *presenter);
void HostPresenterPresent(HostPresenter *presenter);
// Name for the breadcrumbs: "sdl" or "sdl-software".
const char *HostPresenterName(const HostPresenter *presenter);

