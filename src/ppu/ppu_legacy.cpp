// Per-pixel renderer: every column resolved on its own by walking the mode's
// layer order front to back.  Slow and simple; it serves what the composer's
// span renderers do not (BG modes 4-6, Mode 7 EXTBG and direct colour,
// 512-dot output) and, with the fast path off, every line, which makes it the
// reference the composer is checked against.
//
//   tables ............ layer order and bit depths per mode row
//   line layout ....... the span renderers' span lists of every layer
//   windows, OPT ...... ppu_window_contains, ppu_read_offset
//   one pixel ......... ppu_resolve_pixel
//   one line .......... ppu_draw_whole_line_legacy (colour math of both
//                       half-pixels, brightness)
#include "ppu/ppu_local.h"

namespace {

// Rows 0-7 are BG modes 0-7; row 8 is Mode 1 with BG3 priority, row 9 Mode 7
// with EXTBG.  Layers 0-3 BG1-BG4, 4 sprites.
struct LayerAt {
  uint8_t layer, prio;
};
constexpr LayerAt S(int p) { return {4, static_cast<uint8_t>(p)}; }
constexpr LayerAt B(int l, int p) { return {static_cast<uint8_t>(l - 1), static_cast<uint8_t>(p)}; }

constexpr uint8_t kLayerCount[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
constexpr LayerAt kOrder2to5[8] = {S(3), B(1, 1), S(2), B(2, 1), S(1), B(1, 0), S(0), B(2, 0)};
constexpr LayerAt kOrder[10][12] = {
    {S(3), B(1, 1), B(2, 1), S(2), B(1, 0), B(2, 0), S(1), B(3, 1), B(4, 1), S(0), B(3, 0), B(4, 0)},
    {S(3), B(1, 1), B(2, 1), S(2), B(1, 0), B(2, 0), S(1), B(3, 1), S(0), B(3, 0)},
    {kOrder2to5[0], kOrder2to5[1], kOrder2to5[2], kOrder2to5[3], kOrder2to5[4], kOrder2to5[5],
     kOrder2to5[6], kOrder2to5[7]},
    {kOrder2to5[0], kOrder2to5[1], kOrder2to5[2], kOrder2to5[3], kOrder2to5[4], kOrder2to5[5],
     kOrder2to5[6], kOrder2to5[7]},
    {kOrder2to5[0], kOrder2to5[1], kOrder2to5[2], kOrder2to5[3], kOrder2to5[4], kOrder2to5[5],
     kOrder2to5[6], kOrder2to5[7]},
    {kOrder2to5[0], kOrder2to5[1], kOrder2to5[2], kOrder2to5[3], kOrder2to5[4], kOrder2to5[5],
     kOrder2to5[6], kOrder2to5[7]},
    {S(3), B(1, 1), S(2), S(1), B(1, 0), S(0)},
    {S(3), S(2), S(1), B(1, 0), S(0)},
    {B(3, 1), S(3), B(1, 1), B(2, 1), S(2), B(1, 0), B(2, 0), S(1), S(0), B(3, 0)},
    {S(3), S(2), B(2, 1), S(1), B(1, 0), S(0), B(2, 0)},
};

// Bits per pixel of BG1-BG4: 5 the mode lacks the layer, 7 EXTBG, 8 8-bit.
constexpr uint8_t kBpp[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

inline bool in_line(int x) { return x >= -kPpuLineOrigin && x < kPpuLineWidth - kPpuLineOrigin; }

inline void bgr(uint16_t c, int *r, int *g, int *b) {
  *r = c & 31;
  *g = (c >> 5) & 31;
  *b = (c >> 10) & 31;
}

int mode_row(const PpuRegs &r) {
  int mode = r.bgmode & 7;
  if (mode == 1 && (r.bgmode & 8)) return 8;
  if (mode == 7 && (r.setini & 0x40)) return 9;
  return mode;
}

// Mode 7 plane pixel for column x (before the EXTBG split); -1 transparent.
int mode7_pixel(const Ppu *ppu, int layer, int x) {
  const PpuRegs &r = ppu->regs;
  int xs = x;
  if (ppu_mosaic_on(ppu, layer)) xs = ppu_mosaic_column(xs, ppu_mosaic_size(ppu));
  if (r.m7sel & 1) xs = 255 - xs;
  int i = r.m7matrix[kPpuM7A] * xs + ppu->m7StartX;
  int j = r.m7matrix[kPpuM7C] * xs + ppu->m7StartY;
  int tile = 0;  // outside the 1024-pixel plane with clipping on: tile 0 or nothing
  bool outside = ((i >> 8) & ~1023) || ((j >> 8) & ~1023);
  if (outside && (r.m7sel & 0x80)) {
    if (!(r.m7sel & 0x40)) return -1;
  } else {
    tile = ppu_tile_word(ppu, ((j >> 11) & 127) * 128 + ((i >> 11) & 127)) & 0xFF;
  }
  return ppu_tile_word(ppu, tile * 64 + ((j >> 8) & 7) * 8 + ((i >> 8) & 7)) >> 8;
}

// Tile layer pixel: its colour index with the palette part (0 transparent),
// or -1 when the tile's priority is not `prio`.
int tile_pixel(const Ppu *ppu, int layer, int prio, int bpp, int x, int y, int sub) {
  const PpuRegs &r = ppu->regs;
  const int mode = r.bgmode & 7;
  const bool hires = mode == 5 || mode == 6;
  const bool mosaic = ppu_mosaic_on(ppu, layer);
  if (mosaic) {
    int s = ppu_mosaic_size(ppu);
    x = ppu_mosaic_column(x, s);
    y = ppu_mosaic_line(ppu, y, s);
  }
  int hs = r.hscroll[layer], vs = r.vscroll[layer];
  // Offset-per-tile replaces the scrolls of every tile column but the first.
  if ((mode == 2 || mode == 4 || mode == 6) && layer < 2) {
    int c = (((x + hs) & ~7) - (hs & ~7)) / 8;
    if (c >= 1) {
      uint16_t valid = layer == 0 ? 0x2000 : 0x4000;
      uint16_t he = ppu_read_offset(ppu, c - 1, 0);
      if (mode == 4) {
        if (he & valid) {
          if (he & 0x8000)
            vs = he & 0x3FF;
          else
            hs = (he & 0x3F8) | (hs & 7);
        }
      } else {
        uint16_t ve = ppu_read_offset(ppu, c - 1, 1);
        if (he & valid) hs = (he & 0x3F8) | (hs & 7);
        if (ve & valid) vs = ve & 0x3FF;
      }
    }
  }
  int X = x + hs, Y = y + vs;
  if (hires) {
    X = 2 * X + (!sub && !mosaic ? 1 : 0);
    // Interlace doubles the line, not the scroll: the scroll counts in the
    // field's 448 lines.
    if (r.setini & 1) Y = 2 * y + (!mosaic ? 1 - ppu->interlaceField : 0) + vs;
  }
  const bool tall = r.bgmode >> (4 + layer) & 1;
  const bool wide = hires || tall;
  const int xsh = wide ? 4 : 3, ysh = tall ? 4 : 3;
  const uint8_t sc = r.bgsc[layer];
  uint32_t adr = ((sc >> 2) << 10) + ((Y >> ysh) & 31) * 32 + ((X >> xsh) & 31);
  if ((X >> xsh & 32) && (sc & 1)) adr += 1024;
  if ((Y >> ysh & 32) && (sc & 2)) adr += (sc & 1) ? 2048 : 1024;
  uint16_t entry = ppu_tile_word(ppu, adr);
  if (((entry >> 13) & 1) != prio) return -1;
  const bool hflip = entry & 0x4000, vflip = entry & 0x8000;
  int tile = entry & 0x3FF;
  if (wide && (((X >> 3) & 1) != hflip)) tile += 1;
  if (tall && (((Y >> 3) & 1) != vflip)) tile += 16;
  tile &= 0x3FF;
  uint16_t nba = r.bg12nba | r.bg34nba << 8;
  uint32_t a = bpp * tile * 4 + (((nba >> (4 * layer)) & 15) << 12) + (vflip ? 7 - (Y & 7) : Y & 7);
  int bit = hflip ? X & 7 : 7 - (X & 7);
  int pixel = 0;
  for (int pair = 0; pair < bpp / 2; pair++) {
    uint16_t w = ppu_tile_word(ppu, a + 8 * pair);
    pixel |= ((w >> bit) & 1) << (2 * pair) | ((w >> (bit + 8)) & 1) << (2 * pair + 1);
  }
  if (!pixel) return 0;
  int pal = (entry >> 10) & 7;
  return pixel + pal * (1 << bpp) + (mode == 0 ? layer * 32 : 0);
}

// Where each layer may draw on a line, by screen: the span lists of BG1-BG4
// (with the picture offset of every span), of the sprites and of the colour
// window (screen 0).  They are the line renderers' own lists, so the
// margins, the layers kept out of them and the anchor layouts are the same
// whichever renderer draws the line.
struct LineLayout {
  PpuWindows win[2][6];
  int16_t offs[2][4][8];
};

void line_layout(const Ppu *ppu, int line, LineLayout *lo) {
  const int xl = ppu->extraLeft, xr = ppu->extraRight;
  for (int s = 0; s < 2; s++) {
    for (int l = 0; l < 4; l++) PpuLayerLayout(ppu, line, s, l, &lo->win[s][l], lo->offs[s][l]);
    PpuWindows &obj = lo->win[s][4];
    if (((s ? ppu->regs.tsw : ppu->regs.tmw) >> 4) & 1) {
      PpuWindows_CalcWithExtra(&obj, ppu, 4, line, xl, xr);
    } else {
      obj = {};
      obj.edges[0] = static_cast<int16_t>(-xl);
      obj.edges[1] = static_cast<int16_t>(256 + xr);
      obj.nr = 1;
    }
  }
  PpuWindows_CalcWithExtra(&lo->win[0][5], ppu, 5, line, xl, xr);
  lo->win[1][5] = lo->win[0][5];
}

// The span of `w` that holds column x, or -1 where the list does not reach it.
inline int span_at(const PpuWindows &w, int x) {
  if (x < w.edges[0]) return -1;
  for (int i = 0; i < w.nr; i++)
    if (x < w.edges[i + 1]) return i;
  return -1;
}

// Whether the layer draws column x, and from which picture column.
inline bool layer_column(const LineLayout &lo, int sub, int layer, int x, int *from) {
  const PpuWindows &w = lo.win[sub][layer];
  int i = span_at(w, x);
  if (i < 0 || (w.bits >> i & 1)) return false;
  *from = x + (layer < 4 ? lo.offs[sub][layer][i] : 0);
  return true;
}

inline uint8_t expand(int c, int brightness) {
  int v = 2 * brightness * c + 15;
  return static_cast<uint8_t>((v / 30) << 3 | v / 120);
}

inline uint32_t out_pixel(int r, int g, int b, int brightness) {
  return static_cast<uint32_t>(expand(r, brightness)) << 16 | expand(g, brightness) << 8 |
         expand(b, brightness);
}

inline bool window_rule(int field, bool inside) {
  switch (field) {
    case 0: return true;
    case 1: return inside;
    case 2: return !inside;
    default: return false;
  }
}

// A resolved pixel: the layer that supplies it (5 backdrop) and its colour.
struct Pixel {
  int layer = 5, r = 0, g = 0, b = 0;
};

inline bool math_applies(const PpuRegs &r, int layer, bool inside) {
  return layer < 6 && (r.cgadsub >> layer & 1) && window_rule((r.cgwsel >> 4) & 3, inside);
}

// Clip to black and colour math of pixel p, as the main-screen pixel of
// layer `rule`, in a column whose colour-window state is `inside`, decides
// them: p is that main pixel itself, or on a 512-dot line the sub-screen
// half-pixel shown beside it.  The operand is the other screen's pixel when
// CGWSEL bit 1 adds a screen (null: not resolved, taken as transparent),
// else the fixed colour.  A transparent sub screen gives the fixed colour
// without halving; the main screen is never transparent.
Pixel blend(const PpuRegs &r, Pixel p, int rule, const Pixel *operand, bool inside, bool operandIsSub) {
  const bool clipped = !window_rule(r.cgwsel >> 6, inside);
  if (clipped) p.r = p.g = p.b = 0;
  if (!math_applies(r, rule, inside)) return p;
  bool half = (r.cgadsub & 0x40) && !clipped;
  int or_, og, ob;
  bgr(r.fixed_color, &or_, &og, &ob);
  if (r.cgwsel & 2) {
    if (operand && !(operandIsSub && operand->layer == 5)) {
      or_ = operand->r, og = operand->g, ob = operand->b;
    } else {
      half = false;  // the fixed colour stands in for a transparent sub screen
    }
  }
  const bool subtract = r.cgadsub & 0x80;
  auto math = [&](int m, int o) {
    int v = subtract ? m - o : m + o;
    if (half) v >>= 1;
    return v < 0 ? 0 : v > 31 ? 31 : v;
  };
  p.r = math(p.r, or_);
  p.g = math(p.g, og);
  p.b = math(p.b, ob);
  return p;
}

}  // namespace

bool ppu_window_contains(const Ppu *ppu, int w, int x) {
  const PpuRegs &r = ppu->regs;
  uint32_t sel = (r.w12sel | r.w34sel << 8 | static_cast<uint32_t>(r.wobjsel) << 16) >> (4 * w);
  bool en1 = sel & 2, en2 = sel & 8;
  if (!en1 && !en2) return false;
  bool in1 = (r.window[0] <= x && x <= r.window[1]) != ((sel & 1) != 0);
  bool in2 = (r.window[2] <= x && x <= r.window[3]) != ((sel & 4) != 0);
  if (!en2) return in1;
  if (!en1) return in2;
  switch (((r.wbglog | r.wobjlog << 8) >> (2 * w)) & 3) {
    case 0: return in1 || in2;
    case 1: return in1 && in2;
    case 2: return in1 != in2;
    default: return in1 == in2;
  }
}

uint16_t ppu_read_offset(const Ppu *ppu, int column, int row) {
  const PpuRegs &r = ppu->regs;
  int shift = (r.bgmode & 0x40) ? 4 : 3;
  int X = r.hscroll[2] + column * 8, Y = r.vscroll[2] + row * 8;
  int half = shift == 4 ? 0x200 : 0x100;
  uint32_t adr = ((r.bgsc[2] & 0xFC) << 8) + ((Y >> shift) & 31) * 32 + ((X >> shift) & 31);
  if ((X & half) && (r.bgsc[2] & 1)) adr += 1024;
  if ((Y & half) && (r.bgsc[2] & 2)) adr += (r.bgsc[2] & 1) ? 2048 : 1024;
  return ppu_tile_word(ppu, adr);
}

namespace {

int resolve_pixel(Ppu *ppu, const LineLayout &lo, int x, int line, int sub, int *cr, int *cg, int *cb) {
  const PpuRegs &r = ppu->regs;
  const int row = mode_row(r);
  const uint8_t enabled = (sub ? r.ts : r.tm) & g_snes_ppu_dbg_layer_mask;
  const bool mode7 = (r.bgmode & 7) == 7;
  for (int k = 0; k < kLayerCount[row]; k++) {
    const LayerAt e = kOrder[row][k];
    const int L = e.layer;
    if (!(enabled >> L & 1)) continue;
    int from;
    if (!layer_column(lo, sub, L, x, &from)) continue;
    if (L == 4) {
      uint16_t w = in_line(x) ? ppu->objLine[x + kPpuLineOrigin]
                       : static_cast<uint16_t>(kPpuBackdropWord);
      if ((w >> 12) != e.prio * 4 + 2 || !(w & 0xFF)) continue;
      uint16_t colour = ppu->cgram[w & 0xFF];
      if (ppu->extraObjects && ppu->extraObjectCount && in_line(x)) {
        int16_t own = ppu->extraObjColor[x + kPpuLineOrigin];
        unsigned code = (w >> 8) & 15;
        if ((code == 4 || code == 6) && (own & 0x8000)) colour = own & 0x7FFF;
      }
      bgr(colour, cr, cg, cb);
      return (w & 0xFF) < 192 ? 6 : 4;
    }
    const int bpp = kBpp[row][L];
    int index;
    if (mode7) {
      index = mode7_pixel(ppu, L, x);
      if (index < 0) continue;
      if (bpp == 7) {  // EXTBG: bit 7 is the pixel's priority
        if ((index >> 7) != e.prio) continue;
        index &= 0x7F;
      }
    } else {
      index = tile_pixel(ppu, L, e.prio, bpp, from, line, sub);
      if (index < 0) continue;
    }
    if (!index) continue;
    if ((r.cgwsel & 1) && bpp == 8) {  // direct colour: BGR 3.3.2 plus palette bits
      *cr = (index & 7) << 2 | ((index >> 8) & 1) << 1;
      *cg = ((index >> 3) & 7) << 2 | ((index >> 9) & 1) << 1;
      *cb = ((index >> 6) & 3) << 3 | ((index >> 10) & 1) << 2;
    } else {
      bgr(ppu->cgram[index & 0xFF], cr, cg, cb);
    }
    return L;
  }
  bgr(ppu->cgram[0], cr, cg, cb);
  return 5;
}

inline bool colour_window(const LineLayout &lo, int x) {
  int i = span_at(lo.win[0][5], x);
  return i >= 0 && (lo.win[0][5].bits >> i & 1);
}

}  // namespace

int ppu_resolve_pixel(Ppu *ppu, int x, int line, int sub, int *cr, int *cg, int *cb) {
  LineLayout lo;
  line_layout(ppu, line, &lo);
  return resolve_pixel(ppu, lo, x, line, sub, cr, cg, cb);
}

void ppu_draw_whole_line_legacy(Ppu *ppu, int line) {
  if (line < 1 || line > 240) return;
  const PpuRegs &r = ppu->regs;
  const int mode = r.bgmode & 7;
  if (mode == 7) {
    int x0 = ppu_m7_sext13(r.m7matrix[kPpuM7X]), y0 = ppu_m7_sext13(r.m7matrix[kPpuM7Y]);
    int dx = ppu_m7_fold10(ppu_m7_sext13(r.m7matrix[kPpuM7Hofs]) - x0);
    int dy = ppu_m7_fold10(ppu_m7_sext13(r.m7matrix[kPpuM7Vofs]) - y0);
    int y = line;
    if (ppu_mosaic_on(ppu, 0)) y = ppu_mosaic_line(ppu, y, ppu_mosaic_size(ppu));
    if (r.m7sel & 2) y = 255 - y;
    y &= 255;
    const int a = r.m7matrix[kPpuM7A], b = r.m7matrix[kPpuM7B];
    const int c = r.m7matrix[kPpuM7C], d = r.m7matrix[kPpuM7D];
    ppu->m7StartX = (a * dx & ~63) + (b * y & ~63) + (b * dy & ~63) + (x0 << 8);
    ppu->m7StartY = (d * y & ~63) + (c * dx & ~63) + (d * dy & ~63) + (y0 << 8);
  }
  const bool hiresOut = (r.setini & 8) || mode == 5 || mode == 6;
  // A hi-res row narrower than the composed line (256 pixels plus both
  // margins) would be overrun on the last row, as a main row would: it is
  // neither drawn nor claimed, and the line shows from the main surface.
  const bool hiresFits = ppu->hiresPixels && ppu->hiresPitch >= (256 + 2 * static_cast<size_t>(ppu->extraSpace)) * 4;
  if (hiresFits && hiresOut) {
    ppu->hiresLine[line % 240] = 1;
    ppu->hiresFrame = 1;
  }
  const bool hiresRow = hiresFits && ppu->hiresLine[line % 240];
  uint32_t *row = ppu->pixels ? reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->pixels) +
                                                             static_cast<size_t>(line - 1) * ppu->pitch) +
                                    ppu->surfaceLeft
                              : nullptr;
  uint32_t *hiRow = hiresRow ? reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->hiresPixels) +
                                                            static_cast<size_t>(line - 1) * ppu->hiresPitch) +
                                   ppu->surfaceLeft
                             : nullptr;
  const int brightness = r.inidisp & 15;
  const bool blank = r.inidisp & 0x80;
  LineLayout lo;
  line_layout(ppu, line, &lo);
  const int first = -ppu->extraLeft;
  // A 512-dot line shows the sub-screen pixel left of each main pixel, and
  // that half-pixel takes colour math too, against the main-screen pixel of
  // the column to its left (how hi-colour pictures are made).  That main
  // pixel decides it, as it decides its own: its layer's CGADSUB bit, the
  // colour window of its column, the sub screen or the fixed colour as the
  // operand; the sub pixel's own layer plays no part.
  const bool halves = hiRow && hiresOut;
  Pixel left = {};
  bool leftInside = false;
  if (halves && !blank) {
    left.layer = resolve_pixel(ppu, lo, first - 1, line, 0, &left.r, &left.g, &left.b);
    leftInside = colour_window(lo, first - 1);
  }
  for (int x = first; x <= 255 + ppu->extraRight; x++) {
    if (blank) {
      if (row) row[x] = 0;
      if (hiRow) hiRow[x] = 0;
      continue;
    }
    const bool inside = colour_window(lo, x);
    Pixel main;
    main.layer = resolve_pixel(ppu, lo, x, line, 0, &main.r, &main.g, &main.b);
    Pixel sub;
    bool subResolved = false;
    auto sub_screen = [&]() -> const Pixel & {
      if (!subResolved) sub.layer = resolve_pixel(ppu, lo, x, line, 1, &sub.r, &sub.g, &sub.b);
      subResolved = true;
      return sub;
    };
    // The sub screen is the operand only where colour math adds it.
    const bool mainMath = math_applies(r, main.layer, inside);
    const Pixel *operand = mainMath && (r.cgwsel & 2) ? &sub_screen() : nullptr;
    Pixel out = blend(r, main, main.layer, operand, inside, true);
    if (row) row[x] = out_pixel(out.r, out.g, out.b, brightness);
    if (!hiRow) continue;
    if (halves) {
      Pixel half = blend(r, sub_screen(), left.layer, &left, leftInside, false);
      hiRow[x] = out_pixel(half.r, half.g, half.b, brightness);
      left = main;
      leftInside = inside;
    } else {
      hiRow[x] = out_pixel(out.r, out.g, out.b, brightness);
    }
  }
}
