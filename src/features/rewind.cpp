// Rewind ring and filmstrip (see rewind.h).
#include "features/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "features/overlay.h"
#include "machine/snapshot.h"

namespace {

// Keeps a ring of machine snapshots and lets the player step back through them and resume from
// one. Each frame feeds a counter that decides when to save, and the framebuffer call supplies the
// small picture stored with the next save. s_head is the slot written next and s_count the number
// held, so every selection is turned into a slot by counting back from s_head. Recording pauses
// while the filmstrip is open, which keeps selections pointing at the same slots. Configure must
// run before anything is recorded, and shutdown allows it to run again.
struct RewindSlot {
  uint8_t *snapshot;
  uint64_t length;
  uint64_t capacity;
  uint32_t thumb[kRewindThumbWidth * kRewindThumbHeight];
  int32_t has_thumb;
  int32_t valid;
};

// Settings.
int s_host_enabled = -1;  // -1: not set, counts as enabled
// Zero means the host gave no value, so configure falls through to the built-in default.
int s_host_depth, s_host_interval;
int s_depth = kRewindDefaultDepth;
int s_interval = kRewindDefaultInterval;
int s_enabled = 1;
int s_configured;
bool s_size_unknown_told;

// Ring.
RewindSlot *s_ring;
int s_head, s_count, s_tick;
// Zero until the machine reports a size; sizes the buffer of each slot on first use.
uint64_t s_snapshot_size;

// Latest shrunken picture, waiting to be copied into the next slot that is saved.
uint32_t s_live_thumb[kRewindThumbWidth * kRewindThumbHeight];
int s_live_have;

int s_open, s_sel;
uint32_t s_strip[kRewindStripWidth * kRewindStripHeight];

// An environment value as the variables document it: unset or empty is
// "not given"; anything else converts like atoi (non-numeric gives 0).
bool env_int(const char *name, int *out) {
  const char *v = getenv(name);
  if (!v || !*v) return false;
  *out = atoi(v);
  return true;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The added depth keeps the index non-negative, since % keeps the sign in C++. With s_head 2,
// depth 60 and selection 5, -4 becomes slot 56.
int slot_of(int selection) { return ((s_head - 1 - selection) % s_depth + s_depth) % s_depth; }

bool recording() { return s_enabled && s_ring && !s_open; }

}  // namespace

void snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s_host_enabled = enabled ? 1 : 0;
  if (depth > 0) s_host_depth = depth;
  if (interval > 0) s_host_interval = interval;
}

void snes_rewind_configure() {
  if (s_configured) return;
  s_configured = 1;
  const char *off = getenv("DIDEDIRORO_REWIND");
  // Either side can turn rewind off, but the environment cannot turn it on again when the host
  // disabled it.
  if (s_host_enabled == 0 || (off && off[0] == '0')) {
    s_enabled = 0;
    return;
  }
  int v = 0;
  // Only the environment value is clamped: a depth of 0 there becomes 4, while a host depth is
  // used as given.
  s_depth = env_int("DIDEDIRORO_REWIND_DEPTH", &v) ? clamp(v, 4, 240)
            : s_host_depth > 0                     ? s_host_depth
                                                   : kRewindDefaultDepth;
  s_interval = env_int("DIDEDIRORO_REWIND_INTERVAL", &v) ? clamp(v, 1, 60)
               : s_host_interval > 0                     ? s_host_interval
                                                         : kRewindDefaultInterval;
  // Zeroed slots start with a null buffer and not valid, which the lazy allocation and the frees
  // in shutdown rely on.
  s_ring = static_cast<RewindSlot *>(calloc(size_t(s_depth), sizeof(RewindSlot)));
  if (!s_ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_enabled = 0;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
          double(s_depth) * s_interval / 60.0);
}

void snes_rewind_shutdown() {
  // Must run before s_depth can change, because it is the only record of how many slots were
  // allocated.
  if (s_ring)
    for (int i = 0; i < s_depth; i++) free(s_ring[i].snapshot);
  free(s_ring);
  s_ring = nullptr;
  s_head = s_count = s_tick = 0;
  s_snapshot_size = 0;
  s_size_unknown_told = false;
  s_live_have = 0;
  s_open = s_sel = 0;
  s_configured = 0;
  s_enabled = 1;
}

int snes_rewind_enabled() { return s_enabled && s_ring ? 1 : 0; }

void snes_rewind_note_frame() {
  if (!recording()) return;
  if (++s_tick < s_interval) return;
  // Reset before the steps that can fail, so a failed save is tried again a full interval later
  // and not on the next frame.
  s_tick = 0;
  if (!s_snapshot_size) {
    // Asking the machine for the size (rather than saving into a fixed
    // scratch buffer) keeps history working for snapshots of any size.
    s_snapshot_size = RtlSaveSnapshotToMemory(nullptr, 0);
    if (!s_snapshot_size) {
      if (!s_size_unknown_told)
        fprintf(stderr, "[snes_rewind] the machine gives no snapshot size; no history until it does\n");
      s_size_unknown_told = true;
      return;
    }
    fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size_t(s_snapshot_size),
            double(s_depth) * double(s_snapshot_size) / 1048576.0);
  }
  RewindSlot &slot = s_ring[s_head];
  // A failed allocation leaves s_head where it is, so the same slot is tried at the next interval.
  if (!slot.snapshot) {
    // Headroom for a state that grows a little; the buffer is then reused.
    uint64_t capacity = s_snapshot_size + s_snapshot_size / 8 + 4096;
    slot.snapshot = static_cast<uint8_t *>(malloc(size_t(capacity)));
    slot.capacity = slot.snapshot ? capacity : 0;
    if (!slot.snapshot) return;
  }
  uint64_t length = RtlSaveSnapshotToMemory(slot.snapshot, slot.capacity);
  if (!length) {
    // In a full ring this slot still counts as the oldest snapshot. Clearing valid makes commit
    // decline it, as its buffer may have been overwritten.
    slot.valid = 0;
    return;
  }
  slot.length = length;
  slot.valid = 1;
  slot.has_thumb = s_live_have;
  if (s_live_have) memcpy(slot.thumb, s_live_thumb, sizeof slot.thumb);
  // Once the ring is full, s_head also marks the oldest snapshot, which the next save replaces.
  s_head = (s_head + 1) % s_depth;
  if (s_count < s_depth) s_count++;
}

void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height) {
  if (!recording() || !pixels || width <= 0 || height <= 0) return;
  for (int y = 0; y < kRewindThumbHeight; y++) {
    // Picks the nearest source row without blending: for a height of 224, thumbnail row 111 reads
    // row 222. The 64-bit product avoids overflow.
    const uint32_t *row = pixels + size_t(int64_t(y) * height / kRewindThumbHeight) * size_t(width);
    for (int x = 0; x < kRewindThumbWidth; x++)
      s_live_thumb[y * kRewindThumbWidth + x] = row[int64_t(x) * width / kRewindThumbWidth] | 0xFF000000u;
  }
  s_live_have = 1;
}

int snes_rewind_open() {
  if (!s_enabled || !s_ring || s_count < 2) return 0;
  s_open = 1;
  s_sel = 0;
  return 1;
}

int snes_rewind_is_open() { return s_open; }

void snes_rewind_step(int direction) {
  if (!s_open) return;
  // Older means a larger selection, so with 10 snapshots the value stays within 0..9.
  s_sel = clamp(direction < 0 ? s_sel + 1 : s_sel - 1, 0, s_count > 0 ? s_count - 1 : 0);
}

float snes_rewind_selected_seconds() { return float(s_sel) * float(s_interval) / 60.0f; }

void snes_rewind_commit() {
  if (s_sel < 0 || s_sel >= s_count) {
    s_open = 0;
    return;
  }
  if (!s_open || !s_ring) return;
  // Closed before loading, so recording resumes even when the snapshot is invalid or refused.
  s_open = 0;
  const RewindSlot &slot = s_ring[slot_of(s_sel)];
  if (!slot.valid) return;
  if (!RtlLoadSnapshotFromMemory(slot.snapshot, slot.length)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_sel);
    return;
  }
  // Drops the newer snapshots by moving the head back. With s_head 10, s_count 60 and selection 5,
  // slot 4 was loaded; the head becomes 5 and the count 55, so slot 4 is now the newest.
  s_count -= s_sel;
  s_head = ((s_head - s_sel) % s_depth + s_depth) % s_depth;
  s_sel = 0;
  s_tick = 0;
}

void snes_rewind_close() {
  s_open = 0;
  s_sel = 0;
}

namespace {

void draw_card(int k, int snapshot) {
  const int x = 11 + 78 * k, y = 41, w = 74, h = 65;
  const RewindSlot &slot = s_ring[slot_of(snapshot)];
  const int px = x + 1, py = y + 1, pw = 72, ph = 63;
  for (int yy = 0; yy < ph; yy++)
    for (int xx = 0; xx < pw; xx++) {
      uint32_t c = slot.has_thumb
                       ? slot.thumb[(yy * kRewindThumbHeight / ph) * kRewindThumbWidth + xx * kRewindThumbWidth / pw] |
                             0xFF000000u
                       : 0xFF202028u;
      snes_ovl_fill_rect(s_strip, kRewindStripWidth, kRewindStripHeight, px + xx, py + yy, 1, 1, c);
    }
  // The second, inner frame covers the outermost pixels of the picture to make the selected card
  // stand out.
  if (snapshot == s_sel) {
    snes_ovl_stroke_rect(s_strip, kRewindStripWidth, kRewindStripHeight, x, y, w, h, 0xFFFFFFFF);
    snes_ovl_stroke_rect(s_strip, kRewindStripWidth, kRewindStripHeight, x + 1, y + 1, w - 2, h - 2, 0xFFFFFFFF);
  } else {
    snes_ovl_stroke_rect(s_strip, kRewindStripWidth, kRewindStripHeight, x, y, w, h, 0xFF404048);
  }
}

void draw_strip() {
  const int W = kRewindStripWidth, H = kRewindStripHeight;
  uint32_t *p = s_strip;
  snes_ovl_fill_rect(p, W, H, 0, 0, W, H, 0xE0101014);
  snes_ovl_draw_text(p, W, H, 12, 10, "REWIND", 0xFFFFD24D, 2);

  float s = float(s_sel) * float(s_interval) / 60.0f;
  int whole = int(s);
  int tenth = int((s - float(whole)) * 10.0f + 0.5f);
  // Rounding can carry into the whole seconds: 1.983 gives tenth 10, shown as 2.0.
  if (tenth > 9) {
    tenth = 0;
    whole++;
  }
  char age[32];
  int len = snprintf(age, sizeof age, "-%d.%dS", whole, tenth);
  // Counts 16 pixels per character so that the text ends at x 500; five characters start at 420.
  snes_ovl_draw_text(p, W, H, 500 - 16 * len, 10, age, 0xFFE2E5EB, 2);

  snes_ovl_fill_rect(p, W, H, 12, 30, 488, 4, 0xFF303030);
  if (s_count > 1) {
    // A full bar means the newest snapshot. The oldest gives 0, raised to 2 so that something
    // stays visible; the count test above prevents a division by zero.
    int pos = 488 - s_sel * 488 / (s_count - 1);
    if (pos < 2) pos = 2;
    snes_ovl_fill_rect(p, W, H, 12, 30, pos, 4, 0xFFE0E0E0);
  }

  snes_ovl_fill_rect(p, W, H, 0, 132, 512, 44, 0xFF171B25);
  snes_ovl_draw_button(p, W, H, 12, 145, 'A', 0xFF6BE06B);
  snes_ovl_draw_text(p, W, H, 36, 150, "SELECT", 0xFFE2E5EB, 1);
  snes_ovl_draw_button(p, W, H, 120, 145, 'B', 0xFFFF6B6B);
  snes_ovl_draw_text(p, W, H, 144, 150, "BACK", 0xFFE2E5EB, 1);

  // Six cards, the newest of the window on the right, the selection kept
  // inside the window.
  int first = s_sel - 3;
  if (first < 0) first = 0;
  // Pulls the window back at the old end: with 60 snapshots and selection 59, first goes from 56
  // to 54.
  if (s_count < first + 6) first = s_count - 6 < 0 ? 0 : s_count - 6;
  for (int k = 0; k < 6; k++) {
    int snapshot = first + 5 - k;
    // With fewer than six snapshots the left cards stay empty.
    if (snapshot < s_count) draw_card(k, snapshot);
  }
}

}  // namespace

int snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height) {
  bool open = s_open && s_ring;
  if (open) draw_strip();
  if (pixels) *pixels = open ? s_strip : nullptr;
  if (width) *width = open ? kRewindStripWidth : 0;
  if (height) *height = open ? kRewindStripHeight : 0;
  return open ? 1 : 0;
}
