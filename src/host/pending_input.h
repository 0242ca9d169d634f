// PENDING: stand-ins for what the input handling calls in other parts of the
// host and in the feature, presentation and diagnostics libraries, until
// those land.  Each group names its owner; when the owner's version arrives
// its definitions replace the group whole and these files go.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL.h>

// Host services (seats, pad bindings, frame blending) and the main loop's
// state are real now: host_services.h, host_loop.h.
#include "host/host_loop.h"
#include "host/host_services.h"

// ---------------------------------------------------------------------------
// Presentation
// ---------------------------------------------------------------------------
#include "host/pending_present.h"
#include "host/host_gl.h"

// ---------------------------------------------------------------------------
// Launcher hand-off (live settings)
// ---------------------------------------------------------------------------
void didediroro_set_vsync(int mode);

// ---------------------------------------------------------------------------
// In-game features
// ---------------------------------------------------------------------------
bool keybinds_binding_down(const uint8_t *keyboard, uint32_t mouse_buttons, int32_t code);
uint32_t keybinds_mouse_event(uint32_t mouse_buttons, uint32_t window_id, const SDL_Event *event);
uint16_t keybinds_read_player_desktop(const uint8_t *keyboard, uint32_t mouse_buttons, int player);
void snes_osd_toggle_fps();
void snes_osd_note_volume(int volume);

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------
// Real now: diagnostics/state_dump.h.
#include "diagnostics/state_dump.h"
