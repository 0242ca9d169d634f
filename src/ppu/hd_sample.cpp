// CPU sampler of sealed HD frames.  It computes what the host's GPU Mode 7
// renderer computes, in the same integer and double-precision steps, so the
// two can be compared pixel for pixel and a frame can be drawn without GL.
//
//   texel coordinates ... kind 2 exactly in integers, kinds 3 and 4 from the
//                         row's transform in doubles, snapped to integers
//                         that rounding would lose
//   fetch ............... picture (and tilemap) lookup with M7SEL's outside rule
//   colour .............. layer merge by rank, colour math, brightness
//   sample, region ...... overlay, cache, supersampling
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ppu/hd_jobs.h"

namespace {

// Floor division for d > 0.
int64_t floor_div(int64_t n, int64_t d) { return n >= 0 ? n / d : -1 - (-(n + 1)) / d; }

// floor((o + x*step + (sx*step + sy*row) / scale) / 256), exact in integers.
int64_t fixed_coord(int64_t o, int64_t step, int64_t row, int64_t x, int64_t sx, int64_t sy, int64_t scale) {
  int64_t q = o + x * step;
  int64_t b = floor_div(q, 256);
  return b + floor_div((q - 256 * b) * scale + sx * step + sy * row, 256 * scale);
}

// A value that is mathematically an integer may come out of the transform a
// few ulps short of it; flooring would then take the texel before.
double canonical(double v) {
  double n = std::floor(v + 0.5);
  if (std::fabs(v - n) <= std::fmax(1048576.0, std::fabs(v)) * 1.7763568394002505e-15) return n;
  return v;
}

int64_t float_coord(double origin, double step, double px) {
  double v = canonical((origin + px * step) / 256);
  // A frame's own transforms stay far inside this range; a caller's may
  // not, and converting them would be undefined: they land outside the map.
  if (!(std::fabs(v) < 4503599627370496.0)) return -1;
  return static_cast<int64_t>(std::floor(v));
}

// The Mode 7 colour index at texel (tx, ty): 0 is transparent.
int fetch(const SnesHdFrame *frame, const SnesHdLine &l, int64_t tx, int64_t ty) {
  const bool outside = tx < 0 || tx > 1023 || ty < 0 || ty > 1023;
  const bool noWrap = l.m7sel & 0x80;
  if (outside && noWrap && !(l.m7sel & 0x40)) return 0;
  const uint16_t *vram = frame->pictures[l.pictureIndex]->vram;
  const int px = static_cast<int>(tx & 1023), py = static_cast<int>(ty & 1023);
  int tile;
  if (outside && noWrap) {
    tile = 0;
  } else if (l.tilemapNumber && l.tilemapNumber <= frame->tilemapCount) {
    const SnesHdTilemap *m = frame->tilemaps[l.tilemapNumber - 1];
    int64_t cx = ((tx + l.tilemapOffsetX) >> 3) & (m->width - 1);
    int64_t cy = ((ty + l.tilemapOffsetY) >> 3) & (m->height - 1);
    tile = m->tiles[cy * m->width + cx];
  } else {
    tile = vram[(py / 8) * 128 + px / 8] & 0xFF;
  }
  return vram[tile * 64 + (py & 7) * 8 + (px & 7)] >> 8;
}

// Colour-window condition of a CGWSEL field: 0 never, 1 outside, 2 inside,
// 3 always.
bool window_cond(int field, bool inside) { return field == 3 || (field == 1 && !inside) || (field == 2 && inside); }

uint16_t word_colour(const SnesHdLine &l, int i, uint16_t word) {
  int code = (word >> 8) & 15;
  if (code == 0 && (l.colourFlags & 1)) {
    int c = word & 0xFF;
    return static_cast<uint16_t>(((c & 7) << 2) | ((c & 56) << 4) | ((c & 192) << 7));
  }
  if (code == 4 || code == 6) return l.objectColours[i];
  return l.palette[word & 0xFF];
}

// The composed colour of record pixel i with Mode 7 colour `index`, before
// the overlay.
uint32_t compose(const SnesHdLine &l, int i, int index) {
  const uint8_t flags = l.pixelFlags[i];
  const uint16_t bg = index ? static_cast<uint16_t>(0x5000 | index) : uint16_t{0x500};
  uint16_t main = (flags & kSnesHdBg1Main) ? bg : 0x500;
  uint16_t sub = (flags & kSnesHdBg1Sub) ? bg : 0x500;
  if ((l.colourFlags & 2) && (index & 127)) {
    uint16_t b2 = static_cast<uint16_t>(((index & 128) ? 0x9100 : 0x1100) | (index & 127));
    if ((flags & kSnesHdBg2Main) && b2 > main) main = b2;
    if ((flags & kSnesHdBg2Sub) && b2 > sub) sub = b2;
  }
  const uint16_t obj = l.objectCodes[i];
  if ((flags & kSnesHdObjMain) && obj > main) main = obj;
  if ((flags & kSnesHdObjSub) && obj > sub) sub = obj;

  const bool inside = flags & kSnesHdColourWindow;
  const bool clip = window_cond(l.cgwsel >> 6, inside);
  const int code = (main >> 8) & 15;
  const bool math = code < 6 && !window_cond((l.cgwsel >> 4) & 3, inside) && ((l.cgadsub >> code) & 1);
  const uint16_t v = word_colour(l, i, main);
  uint16_t other = l.fixedColour;
  bool halve = math && (l.cgadsub & 0x40) && !clip;
  if (math && (l.cgwsel & 2)) {
    if (sub & 0xFF)
      other = word_colour(l, i, sub);
    else
      halve = false;  // a transparent sub screen adds the fixed colour whole
  }
  uint32_t out = 0;
  for (int k = 0; k < 3; k++) {
    int q = clip ? 0 : (v >> (5 * k)) & 31;
    if (math) {
      int s = (other >> (5 * k)) & 31;
      q = (l.cgadsub & 0x80) ? (q > s ? q - s : 0) : q + s;
      if (halve) q /= 2;
      if (q > 31) q = 31;
    }
    int b = (2 * q * l.brightness + 15) / 30;
    out |= static_cast<uint32_t>(b << 3 | b >> 2) << (16 - 8 * k);
  }
  return out;
}

uint32_t blend_overlay(uint32_t c, uint32_t overlay) {
  if (!overlay) return c;
  const uint32_t alpha = overlay >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t d = (c >> shift) & 255, s = (overlay >> shift) & 255;
    uint32_t v = (d * (255 - alpha) + s * 255 + 127) / 255;
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

bool affine_kind(uint8_t kind) { return kind == kSnesHdLineFloat || kind == kSnesHdLineMode7; }

}  // namespace

uint32_t SnesHdSample(const SnesHdFrame *frame, int scale, int x, int y, const double transforms[4],
                      SnesHdSampleCache *cache) {
  if (!frame || scale < 1 || scale > 256 || x < 0 || y < 0 || x / scale >= static_cast<int>(frame->width) ||
      y / scale >= static_cast<int>(frame->lineCount))
    return 0;
  const int i = x / scale, n = y / scale, sx = x % scale, sy = y % scale;
  const SnesHdLine &l = frame->lines[n];
  // Lines that hold no drawable Mode 7 state keep their native row.
  if (scale == 1 || l.kind < kSnesHdLineFixed || l.kind > kSnesHdLineMode7 || l.nativeMask[i] ||
      l.pictureIndex >= frame->pictureCount)
    return l.nativePixels[i] & 0xFFFFFF;
  const int screenX = l.originX + i;
  if (screenX < l.clipLeft || screenX >= l.clipRight) return 0;

  int index = 0;
  if (l.pixelFlags[i] & (kSnesHdBg1Main | kSnesHdBg1Sub | kSnesHdBg2Main | kSnesHdBg2Sub)) {
    int64_t tx, ty;
    if (affine_kind(l.kind)) {
      double own[4];
      const double *t = transforms;
      if (!t) {
        if (!SnesHdFrameTransform(frame, n, static_cast<double>(sy) / scale, own)) return 0;
        t = own;
      }
      const double px = screenX + static_cast<double>(sx) / scale;
      tx = float_coord(t[0], t[2], px);
      ty = float_coord(t[1], t[3], px);
    } else {
      const int32_t *a = l.affineFixed;
      tx = fixed_coord(a[0], a[2], a[4], screenX, sx, sy, scale);
      ty = fixed_coord(a[1], a[3], a[5], screenX, sx, sy, scale);
    }
    index = fetch(frame, l, tx, ty);
  }

  uint32_t colour;
  if (cache) {
    const uint64_t key = (static_cast<uint64_t>(n) << 47 | static_cast<uint64_t>(l.pixelFlags[i] & 0x7F) << 40 |
                          static_cast<uint64_t>(l.objectCodes[i]) << 24 |
                          static_cast<uint64_t>(l.objectColours[i]) << 8 | static_cast<uint64_t>(index)) +
                         1;
    const uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 54);
    if (cache->keys[slot] == key) {
      colour = cache->colours[slot];
    } else {
      colour = compose(l, i, index);
      cache->keys[slot] = key;
      cache->colours[slot] = colour;
    }
  } else {
    colour = compose(l, i, index);
  }
  return blend_overlay(colour, l.overlayPixels[i]);
}

bool SnesHdFrameRenderRegion(const SnesHdFrame *frame, int scale, int x, int y, int width, int height,
                             uint32_t *pixels, int pitch) {
  if (!frame || !frame->sealed || !pixels || scale < 1 || scale > 64 || x < 0 || y < 0 || width < 1 ||
      height < 1 || pitch < 0 || static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * 4 ||
      static_cast<int64_t>(x) + width > static_cast<int64_t>(scale) * frame->width ||
      static_cast<int64_t>(y) + height > static_cast<int64_t>(scale) * frame->lineCount)
    return false;
  const int m = static_cast<int>(frame->sampling < 1 ? 1 : frame->sampling);
  const int a = scale * m;
  // Transforms of every sub-row first: a frame the transform refuses draws
  // nothing rather than half a picture.
  double *transforms = static_cast<double *>(malloc(sizeof(double) * 4 * m * height));
  SnesHdSampleCache *cache = static_cast<SnesHdSampleCache *>(calloc(1, sizeof(SnesHdSampleCache)));
  bool ok = transforms && cache;
  for (int r = 0; ok && r < height; r++) {
    const int row = y + r, line = row / scale;
    if (!affine_kind(frame->lines[line].kind)) continue;
    for (int k = 0; ok && k < m; k++) {
      double position = static_cast<double>((row % scale) * m + k) / a;
      ok = SnesHdFrameTransform(frame, line, position, transforms + 4 * (r * m + k));
    }
  }
  for (int r = 0; ok && r < height; r++) {
    const int row = y + r;
    const SnesHdLine &l = frame->lines[row / scale];
    uint32_t *out = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + static_cast<size_t>(pitch) * r);
    const double *t = transforms + 4 * r * m;
    if (l.kind == kSnesHdLineNative || a == 1) {
      for (int c = 0; c < width; c++) out[c] = l.nativePixels[(x + c) / scale] & 0xFFFFFF;
      continue;
    }
    for (int c = 0; c < width; c++) {
      const int col = x + c;
      if (m == 1) {
        out[c] = SnesHdSample(frame, a, col, row, t, cache);
        continue;
      }
      uint32_t sum[3] = {0, 0, 0};
      for (int k = 0; k < m; k++) {
        for (int j = 0; j < m; j++) {
          uint32_t s = SnesHdSample(frame, a, col * m + j, row * m + k, t + 4 * k, cache);
          sum[0] += (s >> 16) & 255;
          sum[1] += (s >> 8) & 255;
          sum[2] += s & 255;
        }
      }
      const uint32_t count = static_cast<uint32_t>(m * m);
      out[c] = (sum[0] + count / 2) / count << 16 | (sum[1] + count / 2) / count << 8 | (sum[2] + count / 2) / count;
    }
  }
  free(transforms);
  free(cache);
  return ok;
}
