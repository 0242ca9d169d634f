// On-screen display: the status line (frame rate, turbo marker), timed
// messages, the volume bar and the borrowed caption.
//
// The status line and the message share one opaque image the host lays
// near the top-left corner; the volume bar is an image of its own for the
// right edge.  Both are 32-bit 0xAARRGGBB with rows packed, live in static
// storage and are drawn again only when their content changes.  Times are
// SDL milliseconds compared by signed 32-bit difference, so the tick
// counter may wrap.  Main thread only.
#pragma once

#include <cstdint>

struct SDL_Renderer;

constexpr int kOsdMessageMs = 2000;  // default and slot-notice duration
constexpr int kOsdVolumeMs = 1500;
constexpr int kOsdVolumeWidth = 60, kOsdVolumeHeight = 160;
constexpr int kOsdMaxWidth = 64 * 16 + 8, kOsdMaxHeight = 42;

// The clock the display reads: SDL's millisecond tick and its performance
// counter with frequency.  Tests install their own; null restores SDL's.
struct SnesOsdClock {
  uint32_t (*ticks_ms)();
  uint64_t (*counter)();
  uint64_t (*frequency)();
};
void snes_osd_set_clock(const SnesOsdClock *clock);

// Frame-rate display.  Turning it on clears the measured history.
void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(int on);
int snes_osd_fps_visible();
// Once per presented frame: measures the interval since the previous call.
void snes_osd_note_frame();
// The mean rate over the history (over the entries so far until it fills).
float snes_osd_fps();
void snes_osd_set_turbo(int on);
int snes_osd_turbo();

// A timed message (cut to 63 characters; 2000 ms when duration_ms <= 0);
// it replaces the previous one.  Null or empty text is ignored.
void snes_osd_push(const char *text, int duration_ms);
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);

// Shows the volume bar for 1500 ms with the value clamped to 0..100.
void snes_osd_note_volume(int percent);
// 1 with the 60 x 160 bar while it is shown, else 0 with null, 0, 0.
int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height);
// 1 with the status/message image while either is shown, else 0 with null, 0, 0.
int snes_osd_image(const uint32_t **pixels, int *width, int *height);

// 1 while anything is visible, else whether one more present is needed to
// erase what went away.
int snes_osd_needs_present();
void snes_osd_present_done();

// The caption belongs to the game layer and is only borrowed: null or a
// size below 1 clears it.
void snes_osd_set_caption(const uint32_t *pixels, int width, int height, int x, int y);
// 1 with the caption; 0 when none (outputs untouched).
int snes_osd_caption(const uint32_t **pixels, int *width, int *height, int *x, int *y);

// For a host presenting through an SDL renderer: draws the status/message
// image at (8, 8) through a streaming texture kept between calls.
void snes_osd_draw_sdl(SDL_Renderer *renderer);
