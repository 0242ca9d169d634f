// Save-state browser (see savestate_menu.h).
//
// Sections: state; slot files and thumbnail files; opening, closing and
// navigation; submitting (save, load, and the online variants); the panel;
// the viewport and the online helpers.
#include "features/savestate_menu.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diagnostics/host_report.h"
#include "features/netplay.h"
#include "features/osd.h"
#include "features/overlay.h"
#include "machine/save_slots.h"
#include "machine/snapshot.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/le_bytes.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace {

enum : uint32_t {
  kPadB = 1u << 0,
  kPadSelect = 1u << 2,
  kPadUp = 1u << 4,
  kPadDown = 1u << 5,
  kPadA = 1u << 8,
  kPadX = 1u << 9,
  kPadR = 1u << 11,
};

constexpr int kThumbPixels = kStateThumbWidth * kStateThumbHeight;
constexpr int kPathCapacity = 256;
constexpr int kStatusCapacity = 48;

struct Thumb {
  uint32_t pixels[kThumbPixels];
  int have;
};

int s_open, s_mirror;
int s_sel;
uint32_t s_prev;
uint32_t s_guard;
int s_repeat_dir;
uint32_t s_next_repeat;
char s_status[kStatusCapacity];
int s_dirty = 1;
SnesStateComposeFn *s_compose;
Thumb s_live_thumb;
Thumb s_thumbs[kStateSlotCount];
int s_scanned;
uint32_t s_panel[kStatePanelWidth * kStatePanelHeight];
uint32_t s_compose_buffer[kStateComposeCapacity];
uint8_t s_thumb_file[kStateThumbFileBytes];

bool session() { return snes_netplay_active() != 0; }
// With a session only the online host acts, and only once every peer
// stands on the same frame.
bool session_blocks_input() { return session() && !(snes_netplay_is_host() && snes_netplay_menu_ready()); }
int entry_count() { return session() ? kStateSlotCount - 1 : kStateSlotCount; }

void set_status(const char *format, int number) {
  snprintf(s_status, sizeof s_status, format, number);
  s_dirty = 1;
}

void clear_status() {
  s_status[0] = 0;
  s_dirty = 1;
}

// Each destination pixel takes the source pixel at (x * sw / dw, y * sh / dh)
// with alpha forced opaque.
void scale_into(uint32_t *dst, int dw, int dh, const uint32_t *src, int sw, int sh) {
  for (int y = 0; y < dh; y++) {
    const uint32_t *row = src + size_t(int64_t(y) * sh / dh) * size_t(sw);
    for (int x = 0; x < dw; x++) dst[y * dw + x] = row[int64_t(x) * sw / dw] | 0xFF000000u;
  }
}

// ---------------------------------------------------------------------------
// Slot files and thumbnail files
// ---------------------------------------------------------------------------

// The slot's path; false when it does not fit, since a cut path would name
// some other file.  Saves and loads say so; the panel's reads stay quiet.
bool slot_path(int slot, char *path, bool loud = false) {
  int n = RtlSaveSlotPath(slot, path, kPathCapacity);
  if (n < 0 || n >= kPathCapacity) {
    // Numbered from 1, as the panel and its messages number the slots.
    if (loud && slot == kStateQuickSlot)
      fprintf(stderr, "[savestate] path of the quick slot is longer than %d bytes\n", kPathCapacity - 1);
    else if (loud)
      fprintf(stderr, "[savestate] path of slot %02d is longer than %d bytes\n", slot + 1, kPathCapacity - 1);
    return false;
  }
  return true;
}

bool thumb_path(const char *slot_file, char *path) {
  int n = snprintf(path, kPathCapacity + 8, "%s.thumb", slot_file);
  return n > 0 && n < kPathCapacity + 8;
}

// True for an existing, non-empty slot file, with its modification time.
bool slot_file_present(int slot, time_t *mtime) {
  char path[kPathCapacity];
  struct stat st;
  if (!slot_path(slot, path) || stat(path, &st) != 0 || st.st_size <= 0) return false;
  if (mtime) *mtime = st.st_mtime;
  return true;
}

bool read_thumb(const char *path, uint32_t *pixels) {
  FILE *f = OpenRegularFile(path);
  if (!f) return false;
  size_t got = fread(s_thumb_file, 1, sizeof s_thumb_file, f);
  fclose(f);
  if (got != sizeof s_thumb_file || le_get32(s_thumb_file) != kStateThumbMagic ||
      le_get32(s_thumb_file + 4) != uint32_t(kStateThumbWidth) || le_get32(s_thumb_file + 8) != uint32_t(kStateThumbHeight))
    return false;
  for (int i = 0; i < kThumbPixels; i++) pixels[i] = le_get32(s_thumb_file + 12 + 4 * i);
  return true;
}

void scan_thumbs() {
  for (int slot = 0; slot < kStateSlotCount; slot++) {
    char path[kPathCapacity], thumb[kPathCapacity + 8];
    Thumb &t = s_thumbs[slot];
    t.have = slot_path(slot, path) && thumb_path(path, thumb) && read_thumb(thumb, t.pixels);
  }
  s_scanned = 1;
  s_dirty = 1;
}

// Writes the live thumbnail beside the slot file.  Without a picture, or
// when the write fails, the thumbnail of an earlier save is removed: it
// would show a moment that is no longer in the slot.
void store_thumb(int slot) {
  char path[kPathCapacity], thumb[kPathCapacity + 8];
  if (!slot_path(slot, path) || !thumb_path(path, thumb)) return;
  // A picture the player made read-only, or a FIFO or folder under its
  // name, is theirs: neither replaced nor removed.
  if (const char *why = PlayerFileRefusal(thumb)) {
    fprintf(stderr, "[savestate] %s %s; the slot's picture was left as it is\n", thumb, why);
    return;
  }
  if (s_live_thumb.have) {
    le_put32(s_thumb_file, kStateThumbMagic);
    le_put32(s_thumb_file + 4, uint32_t(kStateThumbWidth));
    le_put32(s_thumb_file + 8, uint32_t(kStateThumbHeight));
    for (int i = 0; i < kThumbPixels; i++) le_put32(s_thumb_file + 12 + 4 * i, s_live_thumb.pixels[i]);
    // Beside a state that carries the battery RAM: read by others as that
    // state may be.
    const int mode = RtlBatteryCarrierMode(path);
    if (mode >= 0 ? ovrane_atomic_file_store_with_mode(thumb, s_thumb_file, sizeof s_thumb_file, unsigned(mode))
                  : ovrane_atomic_file_store(thumb, s_thumb_file, sizeof s_thumb_file))
      return;
  }
  // Only a picture of ours goes: a folder or a FIFO under the name stays.
  struct stat st;
  if (lstat(thumb, &st) == 0 && S_ISREG(st.st_mode)) unlink(thumb);
}

void refresh_after_save(int slot, bool compose) {
  if (compose && s_compose) {
    int w = 0, h = 0;
    if (s_compose(s_compose_buffer, kStateComposeCapacity, &w, &h) && w > 0 && h > 0 &&
        int64_t(w) * h <= kStateComposeCapacity) {
      scale_into(s_live_thumb.pixels, kStateThumbWidth, kStateThumbHeight, s_compose_buffer, w, h);
      s_live_thumb.have = 1;
    }
  }
  store_thumb(slot);
  if (slot <= kStateQuickSlot) scan_thumbs();
}

// A failed save or load is told wherever the player may be looking: the
// panel's status line, the timed message (a save key or a script works
// without the panel) and standard error, with the file and, for a write,
// the system's reason.
void report_failure(const char *format, int slot, const char *path, int err) {
  set_status(format, slot + 1);
  snes_osd_push(s_status, 0);
  if (err) fprintf(stderr, "[savestate] %s: %s: %s\n", s_status, path, platform_fs_output_reason(err));
  else fprintf(stderr, "[savestate] %s: %s\n", s_status, path);
}

void report_save_failure(int slot, const char *path, int err) {
  report_failure(slot == kStateQuickSlot ? "QUICK SAVE FAILED" : "SAVE FAILED: SLOT %02d", slot, path, err);
}

void report_load_failure(int slot, const char *path) {
  report_failure(slot == kStateQuickSlot ? "QUICK LOAD FAILED" : "LOAD FAILED: SLOT %02d", slot, path, 0);
}

// Moves the slot's picture aside, under a name this save took for itself
// beside it; false (the picture left where it is) when that cannot be done.
bool set_picture_aside(const char *thumb, char *aside, size_t size) {
  const int fd = platform_fs_create_temp(thumb, aside, size);
  if (fd < 0) return false;
  g_platform_fs.close(fd);
  // Over the empty file just made: the name is this save's alone.
  if (platform_fs_move(thumb, aside, 1)) return true;
  g_platform_fs.unlink(aside);
  return false;
}

// Saves the machine into the slot's file and refreshes the thumbnails.
// The slot's old picture is moved aside before the new state is written,
// so that a process killed between the two writes leaves a slot without a
// picture, never a new state beside the old moment's picture; when the
// state cannot be written the old picture takes its name back, byte for
// byte as it was, and once the new state is in place the old picture goes.
bool save_slot(int slot) {
  RtlEnsureSaveDir();
  char path[kPathCapacity], thumb[kPathCapacity + 8];
  if (!slot_path(slot, path, true) || !thumb_path(path, thumb)) {
    report_save_failure(slot, "(path too long)", 0);
    errno = ENAMETOOLONG;
    return false;
  }
  host_report_breadcrumb("savestate save: %s", path);
  // Only a picture of ours is moved: a FIFO or a folder under the name,
  // or a picture the player made read-only, stays where it is.
  struct stat st;
  const bool had_thumb = lstat(thumb, &st) == 0 && S_ISREG(st.st_mode) && !PlayerFileRefusal(thumb);
  char aside[kPathCapacity + 32];
  const bool moved = had_thumb && set_picture_aside(thumb, aside, sizeof aside);
  errno = 0;
  bool saved = RtlSaveSnapshot(path);
  int err = errno;
  if (!saved && moved && !platform_fs_move(aside, thumb, 0))
    fprintf(stderr, "[savestate] the slot's old picture could not take its name back: it is kept as %s\n", aside);
  if (!saved) {
    report_save_failure(slot, path, err);
    errno = err;  // for a caller that reports it as well (a script)
    return false;
  }
  // Slot 0 is the autosave's: the start weighs it against the battery
  // file by what this record says of the battery file it was saved beside.
  if (slot == 0) RtlRecordBatteryBesideState(path);
  RtlAnnounceSlot(true, slot, path);
  refresh_after_save(slot, true);
  if (moved) g_platform_fs.unlink(aside);  // the old moment's picture
  return true;
}

// Loads a slot for a key or a script: an empty slot gets the panel's timed
// message (unless told to stay quiet), a file that does not load is a
// failure.
bool load_slot(int slot, bool tell_empty) {
  if (RtlSaveLoad(0, slot)) return true;
  char path[kPathCapacity];
  if (!slot_path(slot, path)) {
    report_load_failure(slot, "(path too long)");
  } else if (!slot_file_present(slot, nullptr)) {
    if (!tell_empty) return false;
    if (slot == kStateQuickSlot) snes_osd_push("Quick slot is empty", 0);
    else snes_osd_push_slot_empty(slot + 1);
  } else {
    report_load_failure(slot, path);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Opening, closing and navigation
// ---------------------------------------------------------------------------

int open_browser(uint32_t mask) {
  if (session() && !snes_netplay_menu_open()) return 0;
  if (session() && s_sel == kStateQuickSlot) s_sel = 0;
  s_prev = mask;
  s_open = 1;
  s_mirror = 0;
  if (session()) snprintf(s_status, sizeof s_status, "%s", "PAUSING EVERY PEER ON ONE FRAME...");
  else s_status[0] = 0;
  s_scanned = 0;
  s_repeat_dir = 0;
  s_dirty = 1;
  return 1;
}

void close_locally() {
  s_open = 0;
  s_mirror = 0;
  s_repeat_dir = 0;
  s_guard = s_prev;
  clear_status();
}

void move_selection(int direction) {
  int count = entry_count();
  s_sel = ((s_sel + direction) % count + count) % count;
  clear_status();
}

// ---------------------------------------------------------------------------
// Submitting
// ---------------------------------------------------------------------------

void submit_save_online(int slot) {
  set_status(snes_netplay_menu_save() ? "SAVING SLOT %02d ON EVERY PEER" : "BUSY - TRY AGAIN: SLOT %02d", slot + 1);
}

void submit_load_online(int slot) {
  if (!slot_file_present(slot, nullptr)) {
    set_status("SLOT %02d IS EMPTY", slot + 1);
    return;
  }
  set_status(snes_netplay_menu_load() ? "LOADING SLOT %02d ON EVERY PEER" : "BUSY - TRY AGAIN: SLOT %02d", slot + 1);
}

// The timed messages number the slots as the panel does (index + 1).
void tell_done(int slot, bool loaded) {
  if (slot == kStateQuickSlot) snes_osd_push(loaded ? "Quick state loaded" : "Quick state saved", 0);
  else if (loaded) snes_osd_push_slot_loaded(slot + 1);
  else snes_osd_push_slot_saved(slot + 1);
}

void submit_save(int slot) {
  bool quick = slot == kStateQuickSlot;
  if (!save_slot(slot)) return;  // the status says why
  set_status(quick ? "QUICK STATE SAVED" : "SAVED SLOT %02d", slot + 1);
  tell_done(slot, false);
}

void submit_load(int slot) {
  bool quick = slot == kStateQuickSlot;
  RtlEnsureSaveDir();
  char path[kPathCapacity];
  if (!slot_path(slot, path, true)) {
    report_load_failure(slot, "(path too long)");
    return;
  }
  if (!slot_file_present(slot, nullptr)) {
    set_status(quick ? "QUICK SLOT IS EMPTY" : "SLOT %02d IS EMPTY", slot + 1);
    if (quick) snes_osd_push("Quick slot is empty", 0);
    else snes_osd_push_slot_empty(slot + 1);
    return;
  }
  host_report_breadcrumb("savestate load: %s", path);
  if (!RtlLoadSnapshot(path)) {
    report_load_failure(slot, path);
    return;
  }
  tell_done(slot, true);
  snes_savestate_menu_close();
}

void submit(bool load) {
  if (session()) load ? submit_load_online(s_sel) : submit_save_online(s_sel);
  else load ? submit_load(s_sel) : submit_save(s_sel);
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------

constexpr uint32_t kGold = 0xFFFFD24D, kLabel = 0xFFE2E5EB, kHint = 0xFFB8BDC8, kDim = 0xFF7F8796,
                   kBar = 0xFF171B25, kThumbOutline = 0xFF3A4352;

void text(int x, int y, const char *t, uint32_t colour, int scale = 1) {
  snes_ovl_draw_text(s_panel, kStatePanelWidth, kStatePanelHeight, x, y, t, colour, scale);
}

void fill(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_fill_rect(s_panel, kStatePanelWidth, kStatePanelHeight, x, y, w, h, colour);
}

void stroke(int x, int y, int w, int h, uint32_t colour) {
  snes_ovl_stroke_rect(s_panel, kStatePanelWidth, kStatePanelHeight, x, y, w, h, colour);
}

void draw_thumb_box(int slot, int y, bool present) {
  const int bx = 108, bw = 116, bh = 100;
  if (s_thumbs[slot].have) {
    static uint32_t scaled[bw * bh];
    scale_into(scaled, bw, bh, s_thumbs[slot].pixels, kStateThumbWidth, kStateThumbHeight);
    for (int row = 0; row < bh; row++) memcpy(&s_panel[(y + row) * kStatePanelWidth + bx], &scaled[row * bw], bw * 4);
    stroke(bx, y, bw, bh, kThumbOutline);
    return;
  }
  fill(bx, y, bw, bh, 0xFF242A35);
  stroke(bx, y, bw, bh, kThumbOutline);
  text(142, y + 43, present ? "SAVED" : "NEW", present ? 0xFF9AA3B2 : 0xFF707887);
}

void draw_row(int k, int slot) {
  const bool selected = slot == s_sel;
  const int top = 52 + 112 * k;
  fill(20, top, 472, 106, selected ? 0xFF2B2830 : 0xFF191D27);
  stroke(20, top, 472, 106, selected ? kGold : 0xFF303746);
  char label[24];
  if (slot == kStateQuickSlot) snprintf(label, sizeof label, "QUICK");
  else snprintf(label, sizeof label, "SLOT %02d", slot + 1);
  text(32, 66 + 112 * k, label, selected ? kGold : kLabel);
  time_t mtime = 0;
  bool present = slot_file_present(slot, &mtime);
  draw_thumb_box(slot, 55 + 112 * k, present);
  char when[32] = "NEW SLOT";
  struct tm local;
  if (present && localtime_r(&mtime, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  text(242, 94 + 112 * k, when, selected ? 0xFFFFFFFF : 0xFFB2B8C2);
  if (selected) text(420, 136 + 112 * k, "SELECT", kGold);
}

void draw_panel() {
  if (!s_scanned) scan_thumbs();
  const int count = entry_count();
  fill(0, 0, kStatePanelWidth, kStatePanelHeight, 0xFF0F1118);
  fill(0, 0, 512, 40, kBar);
  text(20, 12, "SAVE STATES", kGold, 2);
  text(384, 16, "SELECT+R MENU", kHint);
  int first = s_sel - 1;
  if (first > count - 3) first = count - 3;
  if (first < 0) first = 0;
  char range[48];
  snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, count);
  text(20, 42, range, kDim);
  for (int k = 0; k < 3 && first + k < count; k++) draw_row(k, first + k);
  fill(0, 388, 512, 60, kBar);
  struct Button {
    int x;
    char letter;
    uint32_t colour;
    const char *label;
  } const buttons[] = {{20, 'A', 0xFF6BE06B, "LOAD"}, {116, 'X', 0xFF5FA8FF, "SAVE"}, {212, 'B', 0xFFFF6B6B, "BACK"}};
  for (const Button &b : buttons) {
    snes_ovl_draw_button(s_panel, kStatePanelWidth, kStatePanelHeight, b.x, 398, b.letter, b.colour);
    text(b.x + 24, 402, b.label, kLabel);
  }
  text(316, 402, "UP DOWN SLOT", kDim);
  text(20, 422, s_mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU" : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
       kHint);
  if (s_status[0]) text(20, 436, s_status, kGold);
  s_dirty = 0;
}

}  // namespace

int snes_savestate_menu_poll_open(uint32_t mask) {
  int opened = 0;
  if (!s_open && (mask & kStateMenuChord) == kStateMenuChord && (s_prev & kStateMenuChord) != kStateMenuChord)
    opened = open_browser(mask);
  s_prev = mask;
  return opened;
}

int snes_savestate_menu_open(uint32_t mask) { return s_open ? 0 : open_browser(mask); }

void snes_savestate_menu_poll_nav(uint32_t mask, uint32_t now_ms) {
  if (session_blocks_input() || !s_open) {
    s_prev = mask;
    return;
  }
  const uint32_t pressed = mask & ~s_prev;
  s_prev = mask;
  const bool chord = (mask & kStateMenuChord) == kStateMenuChord;
  if ((chord && (pressed & kStateMenuChord)) || (pressed & kPadB)) {
    snes_savestate_menu_close();
    return;
  }
  if (pressed & kPadA) return submit(true);
  if (pressed & kPadX) return submit(false);
  const int dir = (mask & kPadDown) ? 1 : (mask & kPadUp) ? -1 : 0;
  if (!dir) {
    s_repeat_dir = 0;
    return;
  }
  if (dir == s_repeat_dir) {
    if (int32_t(now_ms - s_next_repeat) < 0) return;
    s_next_repeat = now_ms + kStateRepeatStepMs;
  } else {
    s_repeat_dir = dir;
    s_next_repeat = now_ms + kStateRepeatDelayMs;
  }
  move_selection(dir);
}

void snes_savestate_menu_handle_key(int32_t key, int repeat) {
  if (!s_open || repeat || session_blocks_input()) return;
  if (key == SDLK_ESCAPE || key == SDLK_BACKSPACE) {
    snes_savestate_menu_close();
    return;
  }
  int slot = -1;
  if (key >= SDLK_1 && key <= SDLK_9) slot = key - SDLK_1;
  else if (key == SDLK_0) slot = 9;
  else if (key == SDLK_MINUS) slot = 10;
  else if (key == SDLK_EQUALS) slot = 11;
  else if (key == SDLK_q && !session()) slot = kStateQuickSlot;
  if (slot < 0) return;
  s_sel = slot;
  clear_status();
}

void snes_savestate_menu_close() {
  if (session() && snes_netplay_menu_paused()) {
    // The online host ends the shared menu; every peer then hides it.
    if (snes_netplay_is_host()) snes_netplay_menu_close();
    return;
  }
  close_locally();
}

int snes_savestate_menu_is_open() { return s_open; }
int snes_savestate_menu_selected() { return s_sel; }

uint32_t snes_savestate_menu_filter_guest_input(uint32_t mask) {
  uint32_t out = mask & ~s_guard;
  s_guard &= mask;
  return out;
}

void snes_savestate_menu_set_compose(SnesStateComposeFn *fn) { s_compose = fn; }

void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // The frozen picture behind the open browser is not news, except while a
  // session is still bringing its peers to the same frame.
  if (s_open && !(session() && !snes_netplay_menu_ready())) return;
  scale_into(s_live_thumb.pixels, kStateThumbWidth, kStateThumbHeight, pixels, width, height);
  s_live_thumb.have = 1;
}

int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  if (s_dirty || !s_scanned) draw_panel();
  if (pixels) *pixels = s_panel;
  if (width) *width = kStatePanelWidth;
  if (height) *height = kStatePanelHeight;
  return 1;
}

int snes_savestate_menu_write_slot(int slot) {
  if (slot < 0) return 0;
  return save_slot(slot) ? 1 : 0;
}

int snes_savestate_menu_read_slot(int slot, int tell_empty) {
  if (slot < 0) return 0;
  return load_slot(slot, tell_empty != 0) ? 1 : 0;
}

void snes_savestate_menu_tell_done(int slot, int loaded) {
  if (slot >= 0) tell_done(slot, loaded != 0);
}

void snes_savestate_menu_note_slot_saved(int slot) {
  if (slot < 0) return;
  refresh_after_save(slot, false);
}

void snes_savestate_menu_viewport(int width, int height, int *x, int *y, int *w, int *h) {
  int ox = 0, oy = 0, ow = 0, oh = 0;
  if (width > 0 && height > 0) {
    if (3 * int64_t(width) > 4 * int64_t(height)) {
      ow = int(4 * int64_t(height) / 3);
      oh = height;
      ox = (width - ow) / 2;
    } else {
      ow = width;
      oh = int(3 * int64_t(width) / 4);
      oy = oh ? (height - oh) / 2 : 0;
    }
  }
  if (x) *x = ox;
  if (y) *y = oy;
  if (w) *w = ow;
  if (h) *h = oh;
}

int snes_savestate_menu_netplay_show() {
  if (s_sel == kStateQuickSlot) s_sel = 0;
  if (!s_open) {
    s_open = 1;
    s_status[0] = 0;
    s_repeat_dir = 0;
  }
  s_scanned = 0;
  s_dirty = 1;
  s_mirror = snes_netplay_is_host() ? 0 : 1;
  return s_mirror;
}

void snes_savestate_menu_netplay_hide() {
  if (s_open) close_locally();
}

void snes_savestate_menu_netplay_cursor(int slot) {
  if (slot < 0 || slot >= kStateQuickSlot) return;
  s_sel = slot;
  clear_status();
}

void snes_savestate_menu_netplay_status(const char *format, int slot) {
  if (format) set_status(format, slot + 1);
  else clear_status();
  s_scanned = 0;
}

int snes_savestate_menu_netplay_write_slot(int slot) {
  if (slot >= kStateQuickSlot) return 0;
  return snes_savestate_menu_write_slot(slot);
}
