// Rewind: a ring of in-memory machine snapshots taken every few frames,
// each with a small picture of the moment, and the filmstrip through which
// the player picks an earlier moment and goes back to it (the newer
// snapshots are dropped).
//
// File-level state, main thread only.  The host hands its settings to
// snes_rewind_set_defaults before snes_rewind_configure; the environment
// may override them:
//   DIDEDIRORO_REWIND           a value beginning with "0" turns rewind off
//   DIDEDIRORO_REWIND_DEPTH     snapshots in the ring, clamped to 4..240
//   DIDEDIRORO_REWIND_INTERVAL  frames between snapshots, clamped to 1..60
// (non-numeric values read as 0 and are clamped).  Selections count back
// from the newest snapshot: 0 is the newest, count - 1 the oldest.
#pragma once

#include <cstdint>

constexpr int kRewindThumbWidth = 128, kRewindThumbHeight = 112;
constexpr int kRewindStripWidth = 512, kRewindStripHeight = 176;
constexpr int kRewindDefaultDepth = 60, kRewindDefaultInterval = 6;

// The host's [Rewind] settings: enabled as a flag; depth and interval are
// taken only when positive.
void snes_rewind_set_defaults(int enabled, int depth, int interval);
// Allocates the ring from the settings and the environment; nothing when
// already configured.
void snes_rewind_configure();
// Frees the ring and every snapshot and returns to unconfigured (enabled
// again, so that a later configure decides anew).
void snes_rewind_shutdown();
// 1 when enabled with a ring.
int snes_rewind_enabled();
// Once per emulated frame: a snapshot every interval frames.
void snes_rewind_note_frame();
// The newest picture (rows of width pixels) for the next snapshot's card.
void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height);
// Opens the filmstrip at the newest snapshot; 1 when opened (enabled and at
// least 2 snapshots held).
int snes_rewind_open();
int snes_rewind_is_open();
// Negative: one snapshot older; zero or positive: one newer.  Clamped.
void snes_rewind_step(int direction);
// How far back the selection lies, in seconds at 60 frames per second.
float snes_rewind_selected_seconds();
// Loads the selected snapshot, makes it the newest and closes the
// filmstrip.  A snapshot the machine refuses keeps the machine and the
// ring as they were.
void snes_rewind_commit();
// Closes without loading; the selection returns to the newest.
void snes_rewind_close();
// While open: draws the filmstrip and gives its image (512 x 176,
// 0xAARRGGBB, rows packed, valid until the next call); 1.  Otherwise 0
// with null and zero sizes.
int snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

