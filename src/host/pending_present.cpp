// PENDING STAND-INS (see pending_present.h).
#include "host/pending_present.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/standins.h"

// --- Frame blending -----------------------------------------------------------

struct OvraneFrameBlend {
  // Packed copy of the last stored frame: width x height pixels with no row padding. Null until
  // the first blend allocates it, and owned by this struct.
  uint32_t *previous;
  // Size the history was stored for; 0 x 0 means no usable history, even while the buffer is still
  // allocated.
  int width, height;
};

// Zeroed memory is the valid empty state: the null buffer suits realloc and free, and the 0 x 0
// size sends the first blend down the seeding path.
OvraneFrameBlend *ovrane_frame_blend_create() {
  return static_cast<OvraneFrameBlend *>(calloc(1, sizeof(OvraneFrameBlend)));
}

// Drops only the size and keeps the buffer. Since blend() refuses sizes of 0, the next frame can't
// match and seeds the history afresh.
void ovrane_frame_blend_reset(OvraneFrameBlend *s) {
  if (s) s->width = s->height = 0;
}

void ovrane_frame_blend_destroy(OvraneFrameBlend *s) {
  if (!s) return;
  free(s->previous);
  free(s);
}

static bool blend(OvraneFrameBlend *s, uint32_t *pixels, int width, int height, int pitch, bool keep) {
  if (!s || !pixels || width <= 0 || height <= 0 || pitch < width * 4) return false;
  if (s->width != width || s->height != height) {
    // The result goes to a local first, so on failure the old buffer and its size still belong
    // together.
    uint32_t *p = static_cast<uint32_t *>(realloc(s->previous, size_t(width) * size_t(height) * 4));
    if (!p) return false;
    s->previous = p;
    s->width = width;
    s->height = height;
    // Copied row by row because the caller's pitch may include padding while the history is
    // packed. This seeding happens even when `keep` is set.
    for (int y = 0; y < height; y++)
      memcpy(p + size_t(y) * size_t(width), reinterpret_cast<uint8_t *>(pixels) + size_t(y) * size_t(pitch),
             size_t(width) * 4);
    return true;
  }
  for (int y = 0; y < height; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * size_t(pitch));
    uint32_t *prev = s->previous + size_t(y) * size_t(width);
    for (int x = 0; x < width; x++) {
      // a + b equals 2(a & b) + (a ^ b). The mask clears each byte's lowest bit so the shift can't
      // push it into the channel below. Bytes 5 and 8: 0 + ((13 & 0xFE) >> 1) = 6.
      uint32_t a = row[x], b = prev[x];
      // Per-channel floor average without carries between channels.
      uint32_t avg = (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
      // Stores the unblended input, not the average, so older frames don't leave a growing trail.
      if (!keep) prev[x] = a;
      row[x] = avg;
    }
  }
  return true;
}

bool ovrane_frame_blend_apply(OvraneFrameBlend *s, uint32_t *pixels, int width, int height, int pitch) {
  return blend(s, pixels, width, height, pitch, false);
}

bool ovrane_frame_blend_apply_holding(OvraneFrameBlend *s, uint32_t *pixels, int width, int height, int pitch) {
  return blend(s, pixels, width, height, pitch, true);
}

// --- On-screen display and overlays -----------------------------------------------

static struct {
  // Borrowed, not copied: the caller must keep the pixels alive until the caption is replaced or
  // cleared.
  const uint32_t *pixels;
  int width, height, x, y;
} s_caption;

void snes_osd_set_caption(const uint32_t *pixels, int width, int height, int x, int y) {
  if (pixels && width > 0 && height > 0) s_caption = {pixels, width, height, x, y};
  else s_caption = {};
}

// On false the outputs are left unwritten, so callers must test the result before using them.
bool snes_osd_caption(const uint32_t **pixels, int *width, int *height, int *x, int *y) {
  if (!s_caption.pixels) return false;
  *pixels = s_caption.pixels;
  *width = s_caption.width;
  *height = s_caption.height;
  *x = s_caption.x;
  *y = s_caption.y;
  return true;
}

bool snes_osd_image(const uint32_t **, int *, int *) { return false; }
bool snes_osd_volume_image(const uint32_t **, int *, int *) { return false; }
void snes_osd_present_done() {}
static struct OverlayImage {
  const uint32_t *pixels;
  int width, height;
} s_browser_image, s_filmstrip_image;

void snes_overlay_set_images(const uint32_t *browser, int bw, int bh, const uint32_t *filmstrip, int fw, int fh) {
  s_browser_image = {browser, bw, bh};
  s_filmstrip_image = {filmstrip, fw, fh};
}

// The pointer alone decides whether an image is reported; the sizes are passed on as they were
// set.
static bool overlay_image(const OverlayImage &o, const uint32_t **pixels, int *width, int *height) {
  if (!o.pixels) return false;
  *pixels = o.pixels;
  *width = o.width;
  *height = o.height;
  return true;
}

bool snes_savestate_menu_overlay_image(const uint32_t **p, int *w, int *h) { return overlay_image(s_browser_image, p, w, h); }
bool snes_rewind_overlay_image(const uint32_t **p, int *w, int *h) { return overlay_image(s_filmstrip_image, p, w, h); }

void snes_ovl_blit_panel_rect(uint32_t *dst, int pitch, int width, int height, const uint32_t *image, int image_w,
                              int image_h, int x, int y, int w, int h) {
  // Zero w or h must stop here, since both are divisors below.
  if (!dst || !image || image_w <= 0 || image_h <= 0 || w <= 0 || h <= 0) return;
  for (int j = 0; j < h; j++) {
    int dy = y + j;
    // Clipping skips destination pixels but j still counts from the panel's top, so a partly
    // hidden panel keeps its scale and alignment.
    if (dy < 0 || dy >= height) continue;
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(dy) * size_t(pitch));
    // The 64-bit product avoids overflow before the division. With image_h 10 and h 4, j = 3 reads
    // row 30 / 4 = 7.
    const uint32_t *src = image + size_t(int64_t(j) * image_h / h) * size_t(image_w);
    for (int i = 0; i < w; i++) {
      int dx = x + i;
      if (dx < 0 || dx >= width) continue;
      uint32_t s = src[int64_t(i) * image_w / w];
      uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        // The top byte is written as 0 here and in the blended case; only skipped pixels keep
        // theirs.
        row[dx] = s & 0xFFFFFF;
        continue;
      }
      uint32_t d = row[dx], out = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        // For s 200, d 100 and alpha 128: (25600 + 12700) / 255 = 150. The result never exceeds
        // 255, so channels can't spill when combined.
        uint32_t c = (((s >> sh) & 255) * a + ((d >> sh) & 255) * (255 - a)) / 255;
        out |= c << sh;
      }
      row[dx] = out;
    }
  }
}

void snes_ovl_blit_panel(uint32_t *dst, int pitch, int width, int height, const uint32_t *image, int image_w,
                         int image_h) {
  if (!dst || !image || image_w <= 0 || image_h <= 0 || width <= 0 || height <= 0) return;
  // Fits the width first, then the height if that is too tall. A 256 x 224 image in 1920 x 1080
  // gives h 1680, so h becomes 1080, w 1234 and x 343.
  int w = width, h = int(int64_t(image_h) * width / image_w);
  if (h > height) {
    h = height;
    w = int(int64_t(image_w) * height / image_h);
  }
  // A very flat or narrow image can round to a zero side, which the callee refuses, drawing
  // nothing.
  snes_ovl_blit_panel_rect(dst, pitch, width, height, image, image_w, image_h, (width - w) / 2, (height - h) / 2, w, h);
}

void snes_ovl_upscale_frame(uint32_t *dst, int pitch, int width, int height, const uint32_t *src, int src_pitch,
                            int src_width, int src_height) {
  if (!dst || !src || width <= 0 || height <= 0 || src_width <= 0 || src_height <= 0) return;
  for (int y = 0; y < height; y++) {
    uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + size_t(y) * size_t(pitch));
    const uint32_t *s = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(src) +
                                                           size_t(int64_t(y) * src_height / height) * size_t(src_pitch));
    // Copies whole pixels, top byte included, without blending. From width 256 to 640, x = 5 reads
    // source column 2.
    for (int x = 0; x < width; x++) row[x] = s[int64_t(x) * src_width / width];
  }
}

// --- Diagnostics and capture --------------------------------------------------------

// --- Shader presets and GPU Mode 7 ------------------------------------------------

GlslShader *GlslShader_CreateFromFile(const char *) { return nullptr; }
void GlslShader_Destroy(GlslShader *) {}
void GlslShader_Render(GlslShader *, GlslShaderTexture *, int, int, int, int) {}
SnesHdGpu *SnesHdGpuCreate() { return nullptr; }
void SnesHdGpuDestroy(SnesHdGpu *) {}
bool SnesHdGpuRender(SnesHdGpu *, const SnesHdFrame *, int, int, int, bool, uint64_t, uint32_t *, int,
                     const uint32_t *, int, GlslShaderTexture *) {
  return false;
}
