// On-screen display state and its two images.
//
// Sections: clock seam; frame-rate meter and status text; timed message;
// status/message image; volume bar; needs-present; caption; SDL path.
#include "features/osd.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "features/font8x8.h"
#include "features/overlay.h"

namespace {

// --- Clock seam -----------------------------------------------------------------
uint32_t SdlTicks() { return SDL_GetTicks(); }
uint64_t SdlCounter() { return SDL_GetPerformanceCounter(); }
uint64_t SdlFrequency() { return SDL_GetPerformanceFrequency(); }
const SnesOsdClock kSdlClock = {SdlTicks, SdlCounter, SdlFrequency};
// Held by value and called for each time reading, so replacing this one struct redirects every
// tick and counter read in the display.
SnesOsdClock s_clock = kSdlClock;

// A deadline has come when now - deadline >= 0 in signed 32-bit terms.
bool due(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

constexpr int kHistory = 64;
constexpr uint32_t kOsdBackground = 0xFF202020;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Running mean over a ring of frame rates. While the ring is filling, its unused slots are zero
// and average is the sum divided by 64, not by the entries so far; snes_osd_fps corrects for that.
// pos is the next slot to overwrite, which is the oldest entry once filled is set.
struct Meter {
  bool visible, turbo;
  float history[kHistory];
  int pos;
  bool filled;
  float average;
  uint64_t previous;  // 0: no frame yet
} s_meter;

// Status and message each pair a text with an active flag, and the two must change together. Any
// change to either also has to set s_img_dirty, or the shared image keeps showing the old lines.
char s_status[64];
bool s_status_active;
char s_msg[64];
bool s_msg_active;
uint32_t s_msg_expiry;
// Set when something visible goes away, so that the host presents once more without it. A
// completed present resets it.
bool s_needs_clear;
bool s_img_dirty = true;
uint32_t s_img[kOsdMaxWidth * kOsdMaxHeight];
int s_img_w, s_img_h;

// last doubles as the value drawn in the bar, dirty says the pixels no longer match it, and expiry
// means something only while active is set.
struct Volume {
  int last = -1;  // so the first report always draws
  bool dirty, active;
  uint32_t expiry;
} s_vol;
uint32_t s_vol_img[kOsdVolumeWidth * kOsdVolumeHeight];

// A null pixels pointer is the sole sign that there is no caption. The pixels are not copied, so
// the lender must keep them alive until the caption is replaced or cleared.
struct Caption {
  const uint32_t *pixels;
  int width, height, x, y;
} s_caption;

// The texture is tied to one renderer and one size, so all four values are recorded together and
// compared before reuse.
SDL_Renderer *s_tex_renderer;
SDL_Texture *s_texture;
int s_tex_w, s_tex_h;

// The display font has all 95 printable glyphs; anything else is "?".
void draw_osd_text(uint32_t *pixels, int width, int height, int x, int y, const char *text) {
  constexpr int kScale = 2;
  for (int i = 0; text[i] && i < 64; i++) {
    // Read as unsigned so bytes from 0x80 up compare above 0x7E and become "?", instead of going
    // negative and indexing before the font table.
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch < 0x20 || ch > 0x7E) ch = '?';
    const uint8_t *glyph = FONT8X8[ch - 0x20];
    const int left = x + i * 8 * kScale;
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 8; c++)
        if ((glyph[r] >> c) & 1)
          snes_ovl_fill_rect(pixels, width, height, left + c * kScale, y + r * kScale, kScale, kScale, kWhite);
  }
}

// Equal text returns early, so a frame rate that rounds to the same number does not cause the
// image to be rendered again. Only the step from shown to empty asks for an erasing present; a
// shown status keeps the display presenting by itself.
void set_status(const char *text) {
  if (strcmp(text, s_status) == 0) return;
  const bool was_shown = s_status[0] != 0;
  snprintf(s_status, sizeof s_status, "%s", text);
  s_status_active = s_status[0] != 0;
  if (was_shown && !s_status_active) s_needs_clear = true;
  s_img_dirty = true;
}

void rebuild_status() {
  char text[64];
  // Adding 0.5 before the cast rounds to the nearest whole rate: 59.94 shows as 60, 59.4 as 59.
  const int rate = int(snes_osd_fps() + 0.5f);
  if (s_meter.visible && s_meter.turbo) snprintf(text, sizeof text, "%d FPS  TURBO", rate);
  else if (s_meter.visible) snprintf(text, sizeof text, "%d FPS", rate);
  else if (s_meter.turbo) snprintf(text, sizeof text, "TURBO");
  else text[0] = 0;
  set_status(text);
}

// The slots must be zeroed along with the average, because snes_osd_note_frame subtracts a slot's
// old value when it overwrites it. previous is kept, so the next frame already yields an interval.
void clear_history() {
  memset(s_meter.history, 0, sizeof s_meter.history);
  s_meter.pos = 0;
  s_meter.filled = false;
  s_meter.average = 0;
}

// Both the image path and the needs-present query come through here, so a message ends whichever
// the host calls first. The image is marked dirty because a status line may remain and must be
// drawn again without the message.
void drop_expired_message(uint32_t now) {
  if (!s_msg_active || !due(now, s_msg_expiry)) return;
  s_msg[0] = 0;
  s_msg_active = false;
  s_needs_clear = true;
  s_img_dirty = true;
}

// Needs at least one active line, which refresh_image checks first. A message without a status
// takes the upper position.
void render_image() {
  const char *lines[2];
  int count = 0;
  if (s_status_active) lines[count++] = s_status;
  if (s_msg_active) lines[count++] = s_msg;
  int longest = 0;
  for (int i = 0; i < count; i++) {
    const int n = int(strlen(lines[i]));
    if (n > longest) longest = n;
  }
  // Glyphs are 16 pixels wide with a 4-pixel margin on each side: "60 FPS" gives 6 * 16 + 8 = 104.
  // Texts hold at most 63 characters, so 1016 is the widest result and fits the static buffer. Two
  // lines take 4 + 16 + 2 + 16 + 4 = 42 rows.
  s_img_w = 16 * longest + 8;
  s_img_h = count == 1 ? 24 : 42;
  for (int i = 0; i < s_img_w * s_img_h; i++) s_img[i] = kOsdBackground;
  for (int i = 0; i < count; i++) draw_osd_text(s_img, s_img_w, s_img_h, 4, i == 0 ? 4 : 22, lines[i]);
  s_img_dirty = false;
}

// Drops an expired message, then renders when needed; false when nothing shows.
bool refresh_image() {
  drop_expired_message(s_clock.ticks_ms());
  if (!s_msg_active && !s_status_active) return false;
  if (s_img_dirty) render_image();
  return true;
}

void render_volume() {
  uint32_t *img = s_vol_img;
  const int w = kOsdVolumeWidth, h = kOsdVolumeHeight;
  for (int i = 0; i < w * h; i++) img[i] = 0xC0202020;
  snes_ovl_fill_rect(img, w, h, 22, 4, 16, 128, 0xFF505050);
  const int percent = s_vol.last;
  // The level is computed in 64 steps of two rows, rounded to nearest, and grows upward from row
  // 132. At 75 percent f is 4850 / 100 = 48, so 96 rows are filled from row 36, level with the top
  // tick mark.
  const int f = (64 * percent + 50) / 100;
  if (percent != 0) snes_ovl_fill_rect(img, w, h, 22, 132 - 2 * f, 16, 2 * f, kWhite);
  static const int kTickRows[] = {36, 68, 100};
  for (int top : kTickRows) {
    snes_ovl_fill_rect(img, w, h, 20, top, 2, 2, 0xFFC0C0C0);
    snes_ovl_fill_rect(img, w, h, 38, top, 2, 2, 0xFFC0C0C0);
  }
  char text[8];
  const int chars = snprintf(text, sizeof text, "%d%%", percent);
  // The value is centred in 8-pixel steps; "100%" is one step wider than
  // the bar and starts at column -2, losing two columns to the clip.
  draw_osd_text(img, w, h, 2 * ((30 - 8 * chars) >> 1), 138, text);
  s_vol.dirty = false;
}

void no_image(const uint32_t **pixels, int *width, int *height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
}

void give_image(const uint32_t *img, int w, int h, const uint32_t **pixels, int *width, int *height) {
  if (pixels) *pixels = img;
  if (width) *width = w;
  if (height) *height = h;
}

}  // namespace

// The struct is copied, so the caller's need not outlive the call; the functions it points to must
// stay callable.
void snes_osd_set_clock(const SnesOsdClock *clock) { s_clock = clock ? *clock : kSdlClock; }

// --- Frame-rate meter -------------------------------------------------------------
void snes_osd_toggle_fps() { snes_osd_set_fps_visible(!s_meter.visible); }

void snes_osd_set_fps_visible(int on) {
  const bool want = on != 0;
  if (want == s_meter.visible) return;
  s_meter.visible = want;
  // Clear before rebuilding the status, so the display restarts at "0 FPS" rather than with the
  // mean of an earlier period.
  if (want) clear_history();
  rebuild_status();
}

int snes_osd_fps_visible() { return s_meter.visible ? 1 : 0; }

void snes_osd_note_frame() {
  const uint64_t now = s_clock.counter();
  const uint64_t frequency = s_clock.frequency();
  // The first frame has no predecessor, and an unchanged counter or a zero frequency gives no
  // usable rate. Such calls add no entry but still move previous forward below.
  if (frequency != 0 && s_meter.previous != 0 && now != s_meter.previous) {
    const float rate = float(double(frequency) / double(now - s_meter.previous));
    // Replaces the oldest rate's share of the mean with the new one, without summing all 64
    // entries. This must run before the slot is overwritten.
    s_meter.average += (rate - s_meter.history[s_meter.pos]) * (1.0f / kHistory);
    s_meter.history[s_meter.pos] = rate;
    s_meter.pos = (s_meter.pos + 1) % kHistory;
    if (s_meter.pos == 0) s_meter.filled = true;
    if (s_meter.visible) rebuild_status();
  }
  s_meter.previous = now;
}

float snes_osd_fps() {
  if (s_meter.filled) return s_meter.average;
  if (s_meter.pos == 0) return 0.0f;
  return s_meter.average * kHistory / s_meter.pos;
}

void snes_osd_set_turbo(int on) {
  const bool want = on != 0;
  if (want == s_meter.turbo) return;
  s_meter.turbo = want;
  rebuild_status();
}

int snes_osd_turbo() { return s_meter.turbo ? 1 : 0; }

// --- Timed message ------------------------------------------------------------------
void snes_osd_push(const char *text, int duration_ms) {
  if (!text || !text[0]) return;
  snprintf(s_msg, sizeof s_msg, "%s", text);
  s_msg_expiry = s_clock.ticks_ms() + uint32_t(duration_ms > 0 ? duration_ms : kOsdMessageMs);
  s_msg_active = true;
  // A pending erase can be dropped, since the active message itself keeps snes_osd_needs_present
  // at 1.
  s_needs_clear = false;
  s_img_dirty = true;
}

// format is handed to snprintf with a single int, so it must contain exactly one %d.
static void push_slot(const char *format, int slot) {
  char text[64];
  snprintf(text, sizeof text, format, slot);
  snes_osd_push(text, kOsdMessageMs);
}

void snes_osd_push_slot_saved(int slot) { push_slot("Slot %d saved", slot); }
void snes_osd_push_slot_loaded(int slot) { push_slot("Slot %d loaded", slot); }
void snes_osd_push_slot_empty(int slot) { push_slot("Slot %d empty", slot); }

// --- Images ---------------------------------------------------------------------------
int snes_osd_image(const uint32_t **pixels, int *width, int *height) {
  if (!refresh_image()) {
    no_image(pixels, width, height);
    return 0;
  }
  give_image(s_img, s_img_w, s_img_h, pixels, width, height);
  return 1;
}

// Clamping comes before the comparison, so a report of 120 after 100 redraws nothing. Every report
// restarts the display time, even with an unchanged value.
void snes_osd_note_volume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent != s_vol.last) s_vol.dirty = true;
  s_vol.last = percent;
  s_vol.active = true;
  s_vol.expiry = s_clock.ticks_ms() + kOsdVolumeMs;
}

int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  if (s_vol.active && due(s_clock.ticks_ms(), s_vol.expiry)) {
    s_vol.active = false;
    s_needs_clear = true;
  }
  if (!s_vol.active) {
    no_image(pixels, width, height);
    return 0;
  }
  // Drawing waits until the image is asked for, so several volume changes between two frames cost
  // one rendering.
  if (s_vol.dirty) render_volume();
  give_image(s_vol_img, kOsdVolumeWidth, kOsdVolumeHeight, pixels, width, height);
  return 1;
}

// --- Needs-present --------------------------------------------------------------------
int snes_osd_needs_present() {
  const uint32_t now = s_clock.ticks_ms();
  if (s_msg_active && !due(now, s_msg_expiry)) return 1;
  drop_expired_message(now);
  if (s_status_active) return 1;
  // An expired message has set s_needs_clear just above, so the answer stays 1 until a present is
  // reported done.
  if (!s_vol.active) return s_needs_clear ? 1 : 0;
  if (due(now, s_vol.expiry)) {
    s_vol.active = false;
    s_needs_clear = true;
  }
  // Also reached when the bar has just expired: this present is the one that removes it.
  return 1;
}

void snes_osd_present_done() { s_needs_clear = false; }

// --- Caption ----------------------------------------------------------------------------
void snes_osd_set_caption(const uint32_t *pixels, int width, int height, int x, int y) {
  if (!pixels || width < 1 || height < 1) s_caption = {};
  else s_caption = {pixels, width, height, x, y};
}

int snes_osd_caption(const uint32_t **pixels, int *width, int *height, int *x, int *y) {
  if (!s_caption.pixels) return 0;
  if (pixels) *pixels = s_caption.pixels;
  if (width) *width = s_caption.width;
  if (height) *height = s_caption.height;
  if (x) *x = s_caption.x;
  if (y) *y = s_caption.y;
  return 1;
}

// --- SDL path -----------------------------------------------------------------------------
void snes_osd_draw_sdl(SDL_Renderer *renderer) {
  if (!renderer) return;
  if (refresh_image() && s_img_w > 0 && s_img_h > 0) {
    // The image width follows the text length, so a new longest line usually needs a new texture.
    if (s_texture && (s_tex_renderer != renderer || s_tex_w != s_img_w || s_tex_h != s_img_h)) {
      // A texture belongs to its renderer; one of another renderer may
      // already be gone with it, so only ours is destroyed.
      if (s_tex_renderer == renderer) SDL_DestroyTexture(s_texture);
      s_texture = nullptr;
    }
    if (!s_texture) {
      s_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, s_img_w, s_img_h);
      if (s_texture) {
        SDL_SetTextureBlendMode(s_texture, SDL_BLENDMODE_BLEND);
        s_tex_renderer = renderer;
        s_tex_w = s_img_w;
        s_tex_h = s_img_h;
      }
    }
    // The pitch is in bytes, four per pixel of the packed image. If creation or upload fails the
    // image is skipped for this call, and a missing texture is tried again on the next.
    if (s_texture && SDL_UpdateTexture(s_texture, nullptr, s_img, s_img_w * 4) == 0) {
      const SDL_Rect at = {8, 8, s_img_w, s_img_h};
      SDL_RenderCopy(renderer, s_texture, nullptr, &at);
    }
  }
  // Done even when nothing was drawn, because that frame is the one without the vanished text.
  s_needs_clear = false;
}
