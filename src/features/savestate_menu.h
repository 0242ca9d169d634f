// Save-state browser: a full-screen panel listing the twelve numbered slots
// and the quick slot, each with a small picture of its saved moment, from
// which the player saves into a slot or loads one while the game is frozen.
// It also serves the slot saves the host makes without opening it (save
// keys, scripts, the autosave at exit).
//
// Slot indices 0..11 are the numbered slots, shown as "SLOT 01".."SLOT 12";
// 12 is the quick slot, shown as "QUICK".  The slot files are the machine's
// (RtlSaveSlotPath); each may have a thumbnail beside it, named
// "<slot path>.thumb", little-endian, 57,356 bytes:
//   0   4  "STHB"
//   4   4  width, 128
//   8   4  height, 112
//   12  ... 14,336 pixels 0xAARRGGBB, rows top to bottom, alpha 0xFF
// A file whose header words differ or that is short is no thumbnail.
//
// Pad masks are the 12-bit SNES order (B bit 0 ... R bit 11); the opening
// chord is Select + R (0x804).  Times are SDL milliseconds compared by
// signed difference.  With an online session the online layer drives the
// menu (the quick slot is then not listed); this build has none, so those
// paths stay dormant.  All buffers are static; main thread only.
#pragma once

#include <cstdint>

constexpr int kStateThumbWidth = 128, kStateThumbHeight = 112;
constexpr int kStateThumbFileBytes = 12 + kStateThumbWidth * kStateThumbHeight * 4;  // 57,356
constexpr uint32_t kStateThumbMagic = 0x42485453;                                   // "STHB"
constexpr int kStatePanelWidth = 512, kStatePanelHeight = 448;
constexpr int kStateSlotCount = 13, kStateQuickSlot = 12;
constexpr uint32_t kStateMenuChord = 0x804;
constexpr int kStateComposeCapacity = 0x40000;  // pixels handed to the compose callback
constexpr uint32_t kStateRepeatDelayMs = 350, kStateRepeatStepMs = 90;

// Writes the picture the player sees (rows packed, 0xAARRGGBB) with its
// size; non-zero on success.  Used only when width and height are positive
// and width * height fits the capacity.
typedef int SnesStateComposeFn(uint32_t *pixels, int capacity, int *width, int *height);

// Opens on the poll where Select and R become held together; 1 when it
// opened.  Always records the mask as the previous one.
int snes_savestate_menu_poll_open(uint32_t mask);
// Opens at once (a hotkey or pad binding of the host); 1 when it opened,
// 0 when it was open already or the online layer refuses.
int snes_savestate_menu_open(uint32_t mask);
// Pad navigation while open: Select + R or B closes, A loads, X saves,
// Up/Down move (at once, again after 350 ms, then every 90 ms), wrapping.
void snes_savestate_menu_poll_nav(uint32_t mask, uint32_t now_ms);
// Keyboard while open (repeats ignored): Escape/Backspace close, "1".."9",
// "0", "-", "=" select slots 0..11, Q the quick slot.
void snes_savestate_menu_handle_key(int32_t key, int repeat);
// Closes; the buttons still held are kept from the game until released.
void snes_savestate_menu_close();
int snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
// The mask without the buttons held over a close; a button stays held back
// only while it is held.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t mask);
// Null removes the callback.
void snes_savestate_menu_set_compose(SnesStateComposeFn *fn);
// The newest game picture (rows of width pixels), kept as the live thumbnail.
void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height);
// While open: the panel (drawn again when something changed), 512, 448 and
// 1; otherwise null, 0, 0 and 0.  The pixels stay valid until the next call.
int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
// Saves the machine into the slot and refreshes its thumbnail; 1 on
// success, 0 for a negative index or a failed save.  A failure is told as
// the panel tells it: "SAVE FAILED: SLOT %02d" (or "QUICK SAVE FAILED") in
// the status line and as the timed message, and one "[savestate]" line on
// standard error naming the file; errno then holds the system's reason (0
// when it gave none).
int snes_savestate_menu_write_slot(int slot);
// Loads the slot for a load key or a script (RtlSaveLoad); 1 when the
// machine now holds it.  An empty slot gets the panel's timed message when
// tell_empty is set; a file that does not load is told as a failed save
// is, with "LOAD FAILED: SLOT %02d" (or "QUICK LOAD FAILED").
int snes_savestate_menu_read_slot(int slot, int tell_empty);
// The timed message the panel gives when it has saved or loaded the slot
// ("Slot %d saved" or "Slot %d loaded", numbered as the panel numbers it;
// the quick slot's own texts), for a save or load made without the panel:
// a hotkey.  Nothing for a negative index.
void snes_savestate_menu_tell_done(int slot, int loaded);
// Writes the live thumbnail for a slot saved elsewhere and rescans.
void snes_savestate_menu_note_slot_saved(int slot);
// The largest 4:3 rectangle centred in width x height (all 0 for a
// non-positive size).
void snes_savestate_menu_viewport(int width, int height, int *x, int *y, int *w, int *h);

// For the online layer.
int snes_savestate_menu_netplay_show();  // opens for a session; the mirror flag
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(int slot);  // 0..11
// The status from a format taking slot + 1; forces a thumbnail rescan.
void snes_savestate_menu_netplay_status(const char *format, int slot);
int snes_savestate_menu_netplay_write_slot(int slot);  // 0..11 only
