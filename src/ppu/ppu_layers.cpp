// Line renderers: window spans, the object-line merge, the per-mode layer
// dispatch and the tile layer renderers.
//
//   windows ........... PpuWindows_Clear / _CalcWithExtra / world clip
//   sprite merge ...... PpuDrawSprites
//   tile layers ....... plain 8x8, mosaic, 16x16, offset-per-tile, policy
//   inline layers ..... Mode 3 BG1 (8 bpp) and the Mode 7 plane
//   dispatch .......... PpuDrawBackgrounds
//
// Every layer draws span by span through its window list; the window logic
// runs once per layer and line.  A pixel is written only where the buffer
// holds a smaller word than the layer's rank, so draw order is free.
#include <algorithm>
#include <cstring>

#include "ppu/ppu_local.h"
#include "ppu/ppu_widescreen.h"

namespace {

constexpr uint16_t kMode0Hi[4] = {0xC000, 0xB100, 0x3200, 0x3100};
constexpr uint16_t kMode0Lo[4] = {0x8000, 0x7100, 0x1200, 0x1100};

constexpr auto &in_band = ppu_in_band;

// Layers kept to the 256 central columns even when margins exist.
bool layer_narrow(const Ppu *ppu, int layer, int line) {
  if (ppu->wsLayerMask && !(ppu->wsLayerMask >> layer & 1)) return true;
  if ((ppu->layerClamp | ppu->layerMirror | ppu->layerRepeat) >> layer & 1) return true;
  if (in_band(line, ppu->clampBandStart[layer], ppu->clampBandEnd[layer]) ||
      in_band(line, ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer]) ||
      in_band(line, ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer]))
    return true;
  return layer == 2 && (ppu->bg3Widen == 0 || ppu->bg3Widen > line);
}

inline bool layer_enabled(const Ppu *ppu, int screen, int layer) {
  uint8_t en = (screen ? ppu->regs.ts : ppu->regs.tm) & g_snes_ppu_dbg_layer_mask;
  return en >> layer & 1;
}

void layer_spans(PpuWindows *win, const Ppu *ppu, int screen, int layer, int line) {
  uint8_t wen = screen ? ppu->regs.tsw : ppu->regs.tmw;
  if (wen >> layer & 1)
    PpuWindows_CalcWithExtra(win, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
  else
    PpuWindows_Clear(win, ppu, layer, line);
}

// Span i of the list clipped to the buffer; false when masked or empty.
inline bool span_range(const PpuWindows &w, int i, int *x0, int *x1) {
  if (w.bits >> i & 1) return false;
  *x0 = std::max<int>(w.edges[i], -kPpuLineOrigin);
  *x1 = std::min<int>(w.edges[i + 1], kPpuLineWidth - kPpuLineOrigin);
  return *x0 < *x1;
}

// ---- widescreen layouts ----------------------------------------------------
// A layout replaces a layer's span list by five spans whose outer ones fetch
// picture columns shifted by their offset; the second and fourth are masked.
void five_spans(PpuWindows *win, int16_t *offs, const int (&edges)[6], const int (&o)[5]) {
  for (int i = 0; i < 6; i++) win->edges[i] = static_cast<int16_t>(edges[i]);
  for (int i = 0; i < 5; i++) offs[i] = static_cast<int16_t>(o[i]);
  win->nr = 5;
  win->bits = 0b01010;
}

inline bool single_open_span(const PpuWindows &w) { return w.nr == 1 && !(w.bits & 1); }

// BG3 HUD above the split line: its left part goes to the surface's left
// edge, its middle part stays, its right part goes to the right edge.
bool bg3_hud_layout(const Ppu *ppu, PpuWindows *win, int16_t *offs, int line) {
  if (!ppu->extraSpace || line >= (ppu->hudSplit & 0x7F)) return false;
  if (!(ppu->hudSplit & 0x80) && !single_open_span(*win)) return false;
  const int s = ppu->surfaceLeft, r = ppu->surfaceRight, e = ppu->extraSpace;
  const int xs = ppu->hudObjXStart, xe = ppu->hudObjXEnd;
  five_spans(win, offs, {-s, xs - s, e + xs - s, e + xe - s, xe + r, 256 + r},
             {s, 0, s - e, 0, -r});
  return true;
}

// Lines on which the policy remaps the layer elastically.
bool elastic_line(const Ppu *ppu, int layer, int line) {
  return (ppu->extraLeft || ppu->extraRight) && !layer_narrow(ppu, layer, line) &&
         ppu_elastic_slot(ppu, layer, line) >= 0;
}

// Anchor band: the picture is split at [XS, XE); what lies left of XS moves
// to the left margin and what lies from XE on to the right one.
bool anchor_layout(const Ppu *ppu, PpuWindows *win, int16_t *offs, int layer, int line) {
  if (!single_open_span(*win)) return false;
  int i = ppu_anchor_slot(ppu, layer, line);
  if (i < 0 || elastic_line(ppu, layer, line)) return false;
  const bool surface = (ppu->hudSplit & 0x80) && ppu->extraSpace;
  const int l = surface ? ppu->surfaceLeft : ppu->extraLeft;
  const int r = surface ? ppu->surfaceRight : ppu->extraRight;
  if (!l && !r) return false;
  const int xs = ppu->anchorBandXStart[i], xe = ppu->anchorBandXEnd[i];
  five_spans(win, offs, {-l, xs - l, xs, xe, xe + r, 256 + r}, {l, 0, 0, 0, -r});
  return true;
}

// While a line enhancer is set it owns some columns: with viewport insets
// the layer writes only positions (column + offset) inside them, else BG1
// and BG3 keep to the 256 view columns.  Narrows [x0, x1).
inline void enhancer_limits(const Ppu *ppu, int layer, int offset, int *x0, int *x1) {
  if (!ppu->lineEnhancer) return;
  const int il = ppu->viewportInsetLeft[layer], ir = ppu->viewportInsetRight[layer];
  if (il || ir) {
    *x0 = std::max(*x0, il - offset);
    *x1 = std::min(*x1, 256 - ir - offset);
  } else if (layer == 0 || layer == 2) {
    *x0 = std::max(*x0, 0);
    *x1 = std::min(*x1, 256);
  }
}

// Margin columns of BG1/BG2 come from the shadow world while it observes
// the layer (never for a detached inspection line).
inline bool shadow_on(int layer) {
  return s_detached_line_depth == 0 && WsShadowLayerActive(layer);
}


inline uint32_t char_base(const Ppu *ppu, int layer) {
  uint16_t nba = ppu->regs.bg12nba | ppu->regs.bg34nba << 8;
  return ((nba >> (4 * layer)) & 15) << 12;
}

inline int mod_pos(int x, int s) { return ((x % s) + s) % s; }

// Colour of pixel bit b (7 = leftmost) of a character row; p01 holds planes
// 0-1 (low, high byte), p23 planes 2-3.
template <int BPP>
inline int pixel_colour(uint16_t p01, uint16_t p23, int b) {
  int c = (p01 >> b & 1) | (p01 >> (b + 7) & 2);
  if (BPP == 4) c |= (p23 >> b & 1) << 2 | (p23 >> (b + 8) & 1) << 3;
  return c;
}

// One tile row: its eight colours (byte k = screen pixel k of the tile,
// flip applied) and the word to add the colour to.
struct TileRow {
  uint64_t colours;
  uint16_t base;  // rank + palette part
  uint16_t rank;
};

template <int BPP>
inline TileRow fetch_8x8(const Ppu *ppu, uint16_t entry, uint32_t cbase, int row, uint16_t hi,
                         uint16_t lo) {
  TileRow t;
  int r = (entry & 0x8000) ? 7 - row : row;
  uint32_t a = cbase + (entry & 0x3FF) * (BPP * 4) + r;
  uint16_t p01 = ppu_tile_word(ppu, a), p23 = BPP == 4 ? ppu_tile_word(ppu, a + 8) : 0;
  t.colours = ppu_row_colours(p01, p23, BPP == 4, entry & 0x4000);
  t.rank = (entry & 0x2000) ? hi : lo;
  t.base = t.rank + ((entry >> 10) & 7) * (BPP == 2 ? 4 : 16);
  return t;
}

// 16x16 tile: column xc and row yr within the 16-pixel tile (unflipped).
template <int BPP>
inline int colour_16x16(const Ppu *ppu, uint16_t entry, uint32_t cbase, int xc, int yr) {
  if (entry & 0x4000) xc = 15 - xc;
  if (entry & 0x8000) yr = 15 - yr;
  int sub = ((entry & 0x3FF) + (xc >> 3) + 16 * (yr >> 3)) & 1023;
  uint32_t a = cbase + (yr & 7) + (BPP * 4) * sub;
  uint16_t p01 = ppu_tile_word(ppu, a), p23 = BPP == 4 ? ppu_tile_word(ppu, a + 8) : 0;
  return pixel_colour<BPP>(p01, p23, 7 - (xc & 7));
}

// A whole tile row over eight words of a line: where the colour is opaque and
// the word below ranks lower, base + colour replaces it.  Eight lanes at once.
inline void merge_tile_row(uint16_t *o, uint64_t cols, uint16_t base) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef uint8_t U8x8 __attribute__((vector_size(8)));
  typedef uint16_t U16x8 __attribute__((vector_size(16)));
  U8x8 bytes;
  std::memcpy(&bytes, &cols, sizeof bytes);
  U16x8 c = __builtin_convertvector(bytes, U16x8), v;
  std::memcpy(&v, o, sizeof v);
  U16x8 b = {base, base, base, base, base, base, base, base};
  U16x8 take = reinterpret_cast<U16x8>((c != 0) & (v < b));
  v = (take & (b + c)) | (~take & v);
  std::memcpy(o, &v, sizeof v);
#else
  for (int k = 0; k < 8; k++, cols >>= 8) {
    uint16_t c = cols & 0xFF, v = o[k];
    o[k] = ((c != 0) & (v < base)) ? static_cast<uint16_t>(base + c) : v;
  }
#endif
}

// Where a tile layer's spans fetch their picture columns: the BG3 HUD or an
// anchor band lays the line out anew, else a margin gap may shift it.
// offs[i] is added to the columns of span i.
template <int BPP>
void layout_spans(const Ppu *ppu, const uint16_t *buf, int line, int screen, int layer, PpuWindows *win,
                  int16_t *offs) {
  const bool own = buf == (screen ? ppu->subLine : ppu->mainLine);
  const bool laidOut = BPP == 2 ? own && layer == 2 && bg3_hud_layout(ppu, win, offs, line)
                                : anchor_layout(ppu, win, offs, layer, line);
  if (!laidOut) PpuApplyMarginGap(ppu, layer, win, offs);
}

template <int BPP>
void draw_plain(Ppu *ppu, uint16_t *buf, int line, int screen, int layer, uint16_t hi, uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  PpuWindows win;
  layer_spans(&win, ppu, screen, layer, line);
  PpuWindows_ClipWorld(&win, ppu, layer, line);
  int16_t offs[8] = {};
  layout_spans<BPP>(ppu, buf, line, screen, layer, &win, offs);
  const bool shadow = BPP == 4 && shadow_on(layer);
  const PpuRegs &r = ppu->regs;
  int y = line + r.vscroll[layer];
  int ty = y >> 3, row = y & 7;
  uint32_t cbase = char_base(ppu, layer);
  uint16_t *out = buf + kPpuLineOrigin;
  for (int i = 0; i < win.nr; i++) {
    int x, x1;
    if (!span_range(win, i, &x, &x1)) continue;
    if (BPP == 4) enhancer_limits(ppu, layer, offs[i], &x, &x1);
    int xs = r.hscroll[layer] + x + offs[i];
    while (x < x1) {
      uint32_t adr = ppu_map_addr(r.bgsc[layer], xs >> 3, ty);
      uint16_t entry = ppu_tile_word(ppu, adr);
      if (shadow) entry = WsShadowTile(layer, x, y, r.hscroll[layer], adr, entry);
      int c0 = xs & 7, n = std::min(8 - c0, x1 - x);
      TileRow t = fetch_8x8<BPP>(ppu, entry, cbase, row, hi, lo);
      if (uint64_t cols = t.colours >> (8 * c0)) {
        uint16_t *o = out + x;
        if (n == 8) {
          merge_tile_row(o, cols, t.base);
          x += n;
          xs += n;
          continue;
        }
        // Branch-free: tile data is too irregular for the predictor.
        for (int k = 0; k < n; k++, cols >>= 8) {
          uint16_t c = cols & 0xFF, v = o[k];
          o[k] = ((c != 0) & (v < t.base)) ? static_cast<uint16_t>(t.base + c) : v;
        }
      }
      x += n;
      xs += n;
    }
  }
}

// 8x8 tiles under mosaic: one sample per block of s columns, blocks aligned
// on multiples of s, lines snapped to the first line of their block
// (ppu_mosaic_column, ppu_mosaic_line).  Blocks are counted in picture
// columns, so a span laid out with an offset keeps the picture's blocks.
template <int BPP>
void draw_mosaic(Ppu *ppu, uint16_t *buf, int line, int screen, int layer, uint16_t hi, uint16_t lo) {
  if (!layer_enabled(ppu, screen, layer)) return;
  PpuWindows win;
  layer_spans(&win, ppu, screen, layer, line);
  int16_t offs[8] = {};
  layout_spans<BPP>(ppu, buf, line, screen, layer, &win, offs);
  const PpuRegs &r = ppu->regs;
  int s = ppu_mosaic_size(ppu);
  int y = ppu_mosaic_line(ppu, line, s) + r.vscroll[layer];
  int ty = y >> 3, row = y & 7;
  uint32_t cbase = char_base(ppu, layer);
  uint16_t *out = buf + kPpuLineOrigin;
  const bool shadow = BPP == 4 && shadow_on(layer);
  for (int i = 0; i < win.nr; i++) {
    int x0, x1;
    if (!span_range(win, i, &x0, &x1)) continue;
    const int o = offs[i];
    if (BPP == 4) enhancer_limits(ppu, layer, o, &x0, &x1);
    for (int bx = ppu_mosaic_column(x0 + o, s); bx < x1 + o; bx += s) {
      const int first = std::max(bx - o, x0), end = std::min(bx + s - o, x1);
      int xs = bx + r.hscroll[layer];
      uint32_t adr = ppu_map_addr(r.bgsc[layer], xs >> 3, ty);
      uint16_t entry = ppu_tile_word(ppu, adr);
      if (shadow) entry = WsShadowTile(layer, first, y, r.hscroll[layer], adr, entry);
      TileRow t = fetch_8x8<BPP>(ppu, entry, cbase, row, hi, lo);
      int c = (t.colours >> (8 * (xs & 7))) & 0xFF;
      if (!c) continue;
      uint16_t word = t.base + c;
      for (int x = first; x < end; x++)
        if (out[x] < t.rank) out[x] = word;
    }
  }
}

template <int BPP>
void draw_big(Ppu *ppu, uint16_t *buf, int line, int screen, int layer, uint16_t hi, uint16_t lo,
              bool mosaic) {
  if (!layer_enabled(ppu, screen, layer)) return;
  PpuWindows win;
  layer_spans(&win, ppu, screen, layer, line);
  PpuWindows_ClipWorld(&win, ppu, layer, line);
  int16_t offs[8] = {};
  layout_spans<BPP>(ppu, buf, line, screen, layer, &win, offs);
  const PpuRegs &r = ppu->regs;
  int s = ppu_mosaic_size(ppu);
  int y = (mosaic ? ppu_mosaic_line(ppu, line, s) : line) + r.vscroll[layer];
  uint32_t cbase = char_base(ppu, layer);
  uint16_t *out = buf + kPpuLineOrigin;
  const bool shadow = shadow_on(layer);
  for (int i = 0; i < win.nr; i++) {
    int x0, x1;
    if (!span_range(win, i, &x0, &x1)) continue;
    if (BPP == 4) enhancer_limits(ppu, layer, offs[i], &x0, &x1);
    for (int x = x0; x < x1; x++) {
      const int xp = x + offs[i];  // the column's position in the picture
      int xm = mosaic ? ppu_mosaic_column(xp, s) : xp;
      int xs = xm + r.hscroll[layer];
      uint32_t adr = ppu_map_addr(r.bgsc[layer], xs >> 4, y >> 4);
      uint16_t entry = ppu_tile_word(ppu, adr);
      int xc = xs & 15, yr = y & 15;
      if (shadow && (x < 0 || x > 255)) {
        // The remembered tile is placed by world coordinates, not by scroll.
        entry = WsShadowTile(layer, x, y, r.hscroll[layer], adr, entry);
        int wx = x + WsShadowWorldX(layer);
        int wy = WsShadowPresentWorldY(layer) + mod_pos(y - WsShadowScrollY(layer), 1024);
        if (wx >= 0) xc = wx & 15;
        if (wy >= 0) yr = wy & 15;
      }
      int c = colour_16x16<BPP>(ppu, entry, cbase, xc, yr);
      if (!c) continue;
      uint16_t base = ((entry & 0x2000) ? hi : lo) + ((entry >> 10) & 7) * (BPP == 2 ? 4 : 16);
      if (out[x] < base) out[x] = base + c;
    }
  }
}

// Mode 3 BG1: 256-colour characters; palette bits of the entry are ignored.
// Under mosaic each column takes the sample of its block's first column.
void draw_mode3_bg1(Ppu *ppu, uint16_t *buf, int line, int screen) {
  if (!layer_enabled(ppu, screen, 0)) return;
  PpuWindows win;
  layer_spans(&win, ppu, screen, 0, line);
  int16_t offs[8] = {};
  anchor_layout(ppu, &win, offs, 0, line);
  const PpuRegs &r = ppu->regs;
  int t = (r.bgmode & 0x10) ? 16 : 8, sh = t == 16 ? 4 : 3;
  bool mosaic = ppu_mosaic_on(ppu, 0);
  int s = ppu_mosaic_size(ppu);
  int y = (mosaic ? ppu_mosaic_line(ppu, line, s) : line) + r.vscroll[0];
  uint32_t cbase = (r.bg12nba & 0x0F) << 12;
  uint16_t *out = buf + kPpuLineOrigin;
  for (int i = 0; i < win.nr; i++) {
    int x0, x1;
    if (!span_range(win, i, &x0, &x1)) continue;
    for (int x = x0; x < x1; x++) {
      const int xp = x + offs[i];
      int xs = (mosaic ? ppu_mosaic_column(xp, s) : xp) + r.hscroll[0];
      uint16_t entry = ppu_tile_word(ppu, ppu_map_addr(r.bgsc[0], xs >> sh, y >> sh));
      int row = y & (t - 1), col = xs & (t - 1);
      if (entry & 0x8000) row = t - 1 - row;
      if (entry & 0x4000) col = t - 1 - col;
      int tile = entry & 0x3FF;
      if (t == 16) tile = (tile + col / 8 + 16 * (row / 8)) & 1023;
      uint32_t a = cbase + (row & 7) + 32 * tile;
      int b = 7 - (col & 7);
      int c = 0;
      for (int plane = 0; plane < 4; plane++) {
        uint16_t w = ppu_tile_word(ppu, a + 8 * plane);
        c |= (w >> b & 1) << (2 * plane) | (w >> (b + 8) & 1) << (2 * plane + 1);
      }
      if (!c) continue;
      uint16_t rank = (entry & 0x2000) ? 0xC000 : 0x4000;
      if (out[x] < rank) out[x] = rank + c;
    }
  }
}

// Mode 7: an affine-mapped 1024x1024 plane of 8x8 tiles with 8-bit colour.
void draw_mode7(Ppu *ppu, uint16_t *buf, int line, int screen) {
  if (!layer_enabled(ppu, screen, 0)) return;
  PpuWindows win;
  layer_spans(&win, ppu, screen, 0, line);
  const PpuRegs &r = ppu->regs;
  int a = r.m7matrix[kPpuM7A], b = r.m7matrix[kPpuM7B];
  int c = r.m7matrix[kPpuM7C], d = r.m7matrix[kPpuM7D];
  int cx = ppu_m7_sext13(r.m7matrix[kPpuM7X]), cy = ppu_m7_sext13(r.m7matrix[kPpuM7Y]);
  int dx = ppu_m7_fold10(ppu_m7_sext13(r.m7matrix[kPpuM7Hofs]) - cx);
  int dy = ppu_m7_fold10(ppu_m7_sext13(r.m7matrix[kPpuM7Vofs]) - cy);
  bool mosaic = ppu_mosaic_on(ppu, 0);
  int s = mosaic ? ppu_mosaic_size(ppu) : 1;
  int v = mosaic ? ppu_mosaic_line(ppu, line, s) : line;
  if (r.m7sel & 2) v = 255 - v;
  v &= 255;
  auto f = [](int p) { return p & ~63; };
  int sx = 256 * cx + f(dx * a) + f(dy * b) + f(v * b);
  int sy = 256 * cy + f(dx * c) + f(dy * d) + f(v * d);
  bool hflip = r.m7sel & 1, clip = r.m7sel & 0x80, tile0 = r.m7sel & 0x40;
  int stepX = hflip ? -a : a, stepY = hflip ? -c : c;
  uint16_t *out = buf + kPpuLineOrigin;
  for (int i = 0; i < win.nr; i++) {
    int x0, x1;
    if (!span_range(win, i, &x0, &x1)) continue;
    int col = hflip ? 255 - x0 : x0;
    int px = sx + a * col, py = sy + c * col;
    for (int x = x0; x < x1;) {
      // A block that the span enters in its middle still shows the sample of
      // the block's first column, which lies outside the span.
      int bx = ppu_mosaic_column(x, s);
      int end = std::min(bx + s, x1);
      int n = end - x;
      int qx = px + (bx - x) * stepX, qy = py + (bx - x) * stepY;
      int colour = -1;
      if (clip && ((static_cast<uint32_t>(qx) | static_cast<uint32_t>(qy)) & ~0x3FFFFu)) {
        if (tile0) colour = ppu_tile_word(ppu, 8 * ((qy >> 8) & 7) + ((qx >> 8) & 7)) >> 8;
      } else {
        int tile = ppu_tile_word(ppu, ((qy >> 11) & 127) * 128 + ((qx >> 11) & 127)) & 0xFF;
        colour = ppu_tile_word(ppu, 64 * tile + 8 * ((qy >> 8) & 7) + ((qx >> 8) & 7)) >> 8;
      }
      if (colour > 0) std::fill(out + x, out + end, static_cast<uint16_t>(0x5000 + colour));
      px += n * stepX;
      py += n * stepY;
      x = end;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------

PpuWindows *PpuWindows_Clear(PpuWindows *out, const Ppu *ppu, int layer, int line) {
  int xl = ppu->extraLeft, xr = ppu->extraRight;
  bool narrow = layer < 4 && layer_narrow(ppu, layer, line);
  out->edges[0] = static_cast<int16_t>(narrow ? 0 : -xl);
  out->edges[1] = static_cast<int16_t>(narrow ? 256 : 256 + xr);
  out->nr = 1;
  out->bits = 0;
  return out;
}

PpuWindows *PpuWindows_CalcWithExtra(PpuWindows *out, const Ppu *ppu, int layer, int line,
                                     int extraLeft, int extraRight) {
  const PpuRegs &r = ppu->regs;
  bool layerNarrow = layer < 4 && layer_narrow(ppu, layer, line);
  int b0 = layerNarrow ? 0 : -extraLeft, b1 = layerNarrow ? 256 : 256 + extraRight;
  bool narrow = layerNarrow || (extraLeft == 0 && extraRight == 0);

  int left[2] = {r.window[0], r.window[2]}, right[2] = {r.window[1], r.window[3]};
  for (int w = 0; w < 2; w++) {
    if (narrow) break;
    if (left[w] == 0) left[w] = -extraLeft;
    if (right[w] == 255) right[w] = 255 + extraRight;
  }
  if (ppu->windowExpansion >> layer & 1) {
    int sel = ppu->windowExpansion >> 6;
    for (int w = 0; w < 2; w++) {
      if (!(sel >> w & 1) || left[w] > right[w]) continue;
      left[w] = std::max(left[w] - extraLeft, b0);
      right[w] = std::min(right[w] + extraRight, 255 + extraRight);
    }
  }

  uint32_t sel = (r.w12sel | r.w34sel << 8 | r.wobjsel << 16) >> (4 * layer);
  int logic = ((r.wbglog | r.wobjlog << 8) >> (2 * layer)) & 3;
  bool enabled[2] = {(sel & 2) != 0, (sel & 8) != 0};
  bool invert[2] = {(sel & 1) != 0, (sel & 4) != 0};
  bool present[2] = {enabled[0] && right[0] >= left[0], enabled[1] && right[1] >= left[1]};

  int edges[8] = {b0, b1};
  int n = 2;
  for (int w = 0; w < 2; w++) {
    if (!present[w]) continue;
    for (int e : {left[w], right[w] + 1}) {
      if (e <= edges[0] || e >= edges[n - 1]) continue;
      int k = 0;
      while (edges[k] < e) k++;
      if (edges[k] == e) continue;
      for (int j = n; j > k; j--) edges[j] = edges[j - 1];
      edges[k] = e;
      n++;
    }
  }

  uint8_t bits = 0;
  for (int i = 0; i < n - 1; i++) {
    bool s[2];
    for (int w = 0; w < 2; w++) {
      bool inside = present[w] && edges[i] >= left[w] && edges[i] <= right[w];
      s[w] = inside != invert[w];
    }
    bool m;
    if (enabled[0] && enabled[1]) {
      switch (logic) {
        case 0: m = s[0] || s[1]; break;
        case 1: m = s[0] && s[1]; break;
        case 2: m = s[0] != s[1]; break;
        default: m = s[0] == s[1]; break;
      }
    } else {
      m = enabled[0] ? s[0] : enabled[1] ? s[1] : false;
    }
    bits |= m << i;
  }
  for (int i = 0; i < n; i++) out->edges[i] = static_cast<int16_t>(edges[i]);
  out->nr = static_cast<uint8_t>(n - 1);
  out->bits = bits;
  return out;
}

// A clip band keeps a layer (or the sprites, entry 4) to its world range,
// placed by the scroll of the BG layer its clip mode names.  Only margin
// columns are ever clipped: the bounds always take in columns 0-255.
int PpuWorldClipBounds(const Ppu *ppu, int layer, int line, int *left, int *right) {
  if (!ppu || layer < 0 || layer > 4 || (!ppu->extraLeft && !ppu->extraRight)) return 0;
  if (layer < 4) {
    // Elastic and anchored lines place the margins their own way.
    if (layer_narrow(ppu, layer, line) || ppu_elastic_slot(ppu, layer, line) >= 0) return 0;
    for (int i = layer; i < 8; i += 4)
      if (ppu->anchorBandXStart[i] < ppu->anchorBandXEnd[i] &&
          in_band(line, ppu->anchorBandLineStart[i], ppu->anchorBandLineEnd[i]))
        return 0;
  }
  int slot = ppu_world_slot(ppu, layer, line);
  if (slot < 0 || !(ppu->worldBandClip[slot] >> layer & 1)) return 0;
  int i = slot * 5 + layer, mode = ppu->worldBandClipMode[i];
  int scroll = mode ? ppu->regs.hscroll[mode - 1] : layer < 4 ? ppu->regs.hscroll[layer] : 0;
  int start = ppu->worldBandStart[i] - scroll, end = ppu->worldBandEnd[i] - scroll;
  if (start > 256 || end < 0) return 0;
  if (left) *left = std::min(start, 0);
  if (right) *right = std::max(end, 256);
  return 1;
}

int PpuWindows_ClipWorld(PpuWindows *win, const Ppu *ppu, int layer, int line) {
  int left, right;
  if ((ppu->regs.bgmode & 7) != 1) return 0;
  if ((ppu->regs.mosaic >> 4) && (ppu->regs.mosaic >> layer & 1)) return 0;
  if (!PpuWorldClipBounds(ppu, layer, line, &left, &right)) return 0;
  // Spans are contiguous, so their intersection with one interval is too.
  PpuWindows out = {};
  int n = 0;
  for (int i = 0; i < win->nr; i++) {
    int a = std::max<int>(win->edges[i], left), b = std::min<int>(win->edges[i + 1], right);
    if (a >= b) continue;
    if (n == 0) out.edges[0] = static_cast<int16_t>(a);
    out.edges[n + 1] = static_cast<int16_t>(b);
    out.bits |= ((win->bits >> i) & 1) << n;
    n++;
  }
  if (n == 0) {  // nothing left: one empty, masked span
    out.edges[0] = out.edges[1] = 0;
    out.bits = 1;
    n = 1;
  }
  out.nr = static_cast<uint8_t>(n);
  *win = out;
  return 1;
}

// The span list and per-span picture offsets with which the line renderers
// draw a BG layer directly (windows, world clip, then the anchor, BG3 HUD or
// margin-gap layout of the renderer the mode uses for the layer).  Modes 4-6
// have no span renderer; their layers follow the 4-bit rule, or the 2-bit
// rule where the layer has 2 bits per pixel.
void PpuLayerLayout(const Ppu *ppu, int line, int screen, int layer, PpuWindows *win, int16_t *offs) {
  for (int i = 0; i < 8; i++) offs[i] = 0;
  layer_spans(win, ppu, screen, layer, line);
  const int mode = ppu->regs.bgmode & 7;
  const uint16_t *own = screen ? ppu->subLine : ppu->mainLine;
  if (mode == 7) return;
  if (mode == 2 || (mode == 3 && layer == 0)) {
    anchor_layout(ppu, win, offs, layer, line);
    return;
  }
  PpuWindows_ClipWorld(win, ppu, layer, line);
  const bool twoBits = mode == 0 || (mode == 1 && layer == 2) || ((mode == 4 || mode == 5) && layer == 1);
  if (twoBits)
    layout_spans<2>(ppu, own, line, screen, layer, win, offs);
  else
    layout_spans<4>(ppu, own, line, screen, layer, win, offs);
}

// ---------------------------------------------------------------------------
// Sprite merge and dispatch
// ---------------------------------------------------------------------------

void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy) {
  if (!ppu->lineHasObjects || !layer_enabled(ppu, screen, 4)) return;
  PpuWindows win;
  if (((screen ? ppu->regs.tsw : ppu->regs.tmw) >> 4) & 1) {
    PpuWindows_CalcWithExtra(&win, ppu, 4, line, ppu->extraLeft, ppu->extraRight);
  } else {
    win = {};
    win.edges[0] = static_cast<int16_t>(-ppu->extraLeft);
    win.edges[1] = static_cast<int16_t>(256 + ppu->extraRight);
    win.nr = 1;
  }
  if ((ppu->hudSplit & 0x80) && ppu->hudObjLine && (line >= 224 || line < ppu->hudObjLine) &&
      (ppu->hudObjShiftCount || ppu->hudObjShiftCount2) && ppu->extraSpace && win.nr == 1) {
    win.edges[0] = static_cast<int16_t>(-ppu->surfaceLeft);
    win.edges[1] = static_cast<int16_t>(256 + ppu->surfaceRight);
  }
  uint16_t *dst = (screen ? ppu->subLine : ppu->mainLine) + kPpuLineOrigin;
  const uint16_t *src = ppu->objLine + kPpuLineOrigin;
  for (int i = 0; i < win.nr; i++) {
    int x0, x1;
    if (!span_range(win, i, &x0, &x1)) continue;
    if (copy) {
      std::copy(src + x0, src + x1, dst + x0);
    } else {
      for (int x = x0; x < x1; x++) dst[x] = std::max(dst[x], src[x]);
    }
  }
}

// Overlay capture: a BG layer whose bound overlay rectangle holds the line
// is drawn into its scratch line, written to the overlay surface (main
// screen) and merged into the screen buffer, outside the rectangle when it
// excludes its columns from the picture.
static bool overlay_captures(const Ppu *ppu, int layer, int line) {
  const PpuOverlayRect &o = ppu->overlayCapture[layer];
  return ppu->overlayPixels[layer] && ppu->overlayPitch[layer] && o.x0 < o.x1 && o.y0 < o.y1 &&
         line - 1 >= o.y0 && line - 1 < o.y1;
}

static uint16_t *overlay_begin(Ppu *ppu, int layer, int line, uint16_t *buf) {
  if (!overlay_captures(ppu, layer, line)) return buf;
  uint16_t *scratch = ppu->overlayLayerLine[layer];
  std::fill(scratch, scratch + kPpuLineWidth, kPpuBackdropWord);
  return scratch;
}

static void overlay_end(Ppu *ppu, int layer, int line, int screen, uint16_t *buf) {
  if (!overlay_captures(ppu, layer, line)) return;
  if (screen == 0) PpuWriteOverlayRenderLine(ppu, layer, line);
  const PpuOverlayRect &o = ppu->overlayCapture[layer];
  const bool exclude = o.flags & 1;
  const uint16_t *scratch = ppu->overlayLayerLine[layer] + kPpuLineOrigin;
  uint16_t *dst = buf + kPpuLineOrigin;
  int x0, x1;
  ppu_used_range(ppu, &x0, &x1);
  for (int x = x0; x < x1; x++) {
    if (exclude && x >= o.x0 && x < o.x1) continue;
    dst[x] = std::max(dst[x], scratch[x]);
  }
}

int PpuDrawBackgrounds(Ppu *ppu, int line, int screen) {
  const PpuRegs &r = ppu->regs;
  uint16_t *buf = screen ? ppu->subLine : ppu->mainLine;
  int mode = r.bgmode & 7;
  auto mosaic_on = [&](int layer) { return ppu_mosaic_on(ppu, layer); };
  if (mode >= 4) {
    uint16_t *target = overlay_begin(ppu, 0, line, buf);
    draw_mode7(ppu, target, line, screen);
    overlay_end(ppu, 0, line, screen, buf);
    PpuDrawSprites(ppu, line, screen, false);
    return 1;
  }
  PpuDrawSprites(ppu, line, screen, true);
  auto layer4 = [&](int k, uint16_t high, uint16_t low) {
    uint16_t *target = overlay_begin(ppu, k, line, buf);
    PpuDrawBackground_4bpp_policy(ppu, target, line, screen, k, high, low, mosaic_on(k));
    overlay_end(ppu, k, line, screen, buf);
  };
  auto layer2 = [&](int k, uint16_t high, uint16_t low) {
    uint16_t *target = overlay_begin(ppu, k, line, buf);
    PpuDrawBackground_2bpp_policy(ppu, target, line, screen, k, high, low, mosaic_on(k));
    overlay_end(ppu, k, line, screen, buf);
  };
  switch (mode) {
    case 0:
      for (int k = 0; k < 4; k++) layer2(k, kMode0Hi[k] + 32 * k, kMode0Lo[k] + 32 * k);
      break;
    case 1:
      if (ppu->layerCaptureSel) {
        PpuCaptureBackground_4bpp(ppu, line, screen, 0);
        PpuCaptureBackground_4bpp(ppu, line, screen, 1);
      }
      layer4(0, 0xC000, 0x8000);
      layer4(1, 0xB100, 0x7100);
      layer2(2, (r.bgmode & 8) ? 0xF200 : 0x3200, 0x1200);
      break;
    case 2:
      if (ppu->layerCaptureSel) {  // captured without the column offsets
        PpuCaptureBackground_4bpp(ppu, line, screen, 0);
        PpuCaptureBackground_4bpp(ppu, line, screen, 1);
      }
      PpuDrawBackground_4bpp_opt(ppu, line, screen, 0, 0xC000, 0x4000);
      PpuDrawBackground_4bpp_opt(ppu, line, screen, 1, 0x8100, 0x1100);
      break;
    default:
      draw_mode3_bg1(ppu, buf, line, screen);
      if (r.bgmode & 0x20)
        PpuDrawBackgroundBig(ppu, buf, line, screen, 1, 4, 0x8100, 0x1100, mosaic_on(1));
      else if (mosaic_on(1))
        PpuDrawBackground_4bpp_mosaic(ppu, buf, line, screen, 1, 0x8100, 0x1100);
      else
        PpuDrawBackground_4bpp(ppu, buf, line, screen, 1, 0x8100, 0x1100);
      break;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Tile layer entry points
// ---------------------------------------------------------------------------

void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                            uint16_t high, uint16_t low) {
  draw_plain<2>(ppu, buf, line, screen, layer, high, low);
}
void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                            uint16_t high, uint16_t low) {
  draw_plain<4>(ppu, buf, line, screen, layer, high, low);
}
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low) {
  draw_mosaic<2>(ppu, buf, line, screen, layer, high, low);
}
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low) {
  draw_mosaic<4>(ppu, buf, line, screen, layer, high, low);
}
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                          int bitsPerPixel, uint16_t high, uint16_t low, bool mosaic) {
  if (bitsPerPixel == 2)
    draw_big<2>(ppu, buf, line, screen, layer, high, low, mosaic);
  else
    draw_big<4>(ppu, buf, line, screen, layer, high, low, mosaic);
}

// The policy picks the renderer and how the layer reaches the margins:
// drawn directly, or drawn into a temporary line that is then stretched,
// padded (mirrored or repeated), elastically remapped or bounded by its
// world range.  Without margins and bands, the case of a 256-pixel picture,
// every layer is drawn directly.
template <int BPP>
static void draw_direct(Ppu *ppu, uint16_t *buf, int line, int screen, int layer, uint16_t high,
                        uint16_t low, bool mosaic) {
  if (ppu->regs.bgmode >> (4 + layer) & 1)
    draw_big<BPP>(ppu, buf, line, screen, layer, high, low, mosaic);
  else if (mosaic)
    draw_mosaic<BPP>(ppu, buf, line, screen, layer, high, low);
  else
    draw_plain<BPP>(ppu, buf, line, screen, layer, high, low);
}

namespace {

enum class Placement { kDirect, kStretched, kPadded, kElastic, kWorld };

// The layer clips itself to its world band (PpuWindows_ClipWorld) instead
// of being merged.
bool world_clips(const Ppu *ppu, int layer, int line, bool mosaic) {
  return ((ppu->worldBandClip[0] | ppu->worldBandClip[1]) >> layer & 1) &&
         (ppu->regs.bgmode & 7) == 1 && !mosaic &&
         PpuWorldClipBounds(ppu, layer, line, nullptr, nullptr);
}

Placement choose_placement(const Ppu *ppu, int layer, int line, bool mosaic, int *band) {
  const bool repeatBand = in_band(line, ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer]);
  if (in_band(line, ppu->stretchBandStart[layer], ppu->stretchBandEnd[layer]))
    return Placement::kStretched;
  if (((ppu->layerMirror | ppu->layerRepeat) >> layer & 1) || repeatBand) return Placement::kPadded;
  if ((!ppu->extraLeft && !ppu->extraRight) || layer_narrow(ppu, layer, line))
    return Placement::kDirect;
  if ((*band = ppu_elastic_slot(ppu, layer, line)) >= 0)
    return world_clips(ppu, layer, line, mosaic) ? Placement::kDirect : Placement::kElastic;
  if ((*band = ppu_world_slot(ppu, layer, line)) >= 0)
    return world_clips(ppu, layer, line, mosaic) ? Placement::kDirect : Placement::kWorld;
  return Placement::kDirect;
}

// Every output column takes its share of the 256 picture columns.
void merge_stretched(const Ppu *ppu, uint16_t *dst, const uint16_t *src) {
  const int l = ppu->surfaceLeft, r = ppu->surfaceRight, width = l + r + 256;
  const int x0 = std::max(-l, -kPpuLineOrigin);
  const int x1 = std::min(255 + r, kPpuLineWidth - kPpuLineOrigin - 1);
  for (int x = x0; x <= x1; x++) {
    int from = std::min(256 * (x + l) / width, 255);
    uint16_t w = src[from + kPpuLineOrigin];
    if (w > dst[x + kPpuLineOrigin]) dst[x + kPpuLineOrigin] = w;
  }
}

}  // namespace

template <int BPP>
static void draw_policy(Ppu *ppu, uint16_t *buf, int line, int screen, int layer, uint16_t high,
                        uint16_t low, bool mosaic) {
  int band = -1;
  const Placement how = choose_placement(ppu, layer, line, mosaic, &band);
  if (how == Placement::kDirect) {
    draw_direct<BPP>(ppu, buf, line, screen, layer, high, low, mosaic);
    return;
  }
  uint16_t tmp[kPpuLineWidth];
  std::fill(tmp, tmp + kPpuLineWidth, kPpuBackdropWord);
  draw_direct<BPP>(ppu, tmp, line, screen, layer, high, low, mosaic);
  switch (how) {
    case Placement::kStretched:
      merge_stretched(ppu, buf, tmp);
      break;
    case Placement::kPadded: {
      bool repeatBand = in_band(line, ppu->repeatBandStart[layer], ppu->repeatBandEnd[layer]);
      PpuMergePaddedBackground(ppu, buf, tmp, repeatBand || (ppu->layerRepeat >> layer & 1),
                               repeatBand);
      break;
    }
    case Placement::kElastic:
      PpuMergeElasticBackground(ppu, buf, tmp, ppu->elasticBandSegments[band],
                                ppu->elasticBandCount[band]);
      break;
    default: {
      int i = band * 5 + layer, mode = ppu->worldBandClipMode[i];
      int origin = ppu->regs.hscroll[mode ? mode - 1 : layer];
      PpuMergeWorldBoundedBackground(ppu, buf, tmp, ppu->worldBandStart[i], ppu->worldBandEnd[i],
                                     origin, ppu->worldBandClip[band] >> layer & 1,
                                     ppu->worldBandPeriod[i]);
      break;
    }
  }
}

void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low, bool mosaic) {
  draw_policy<2>(ppu, buf, line, screen, layer, high, low, mosaic);
}
void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *buf, int line, int screen, int layer,
                                   uint16_t high, uint16_t low, bool mosaic) {
  draw_policy<4>(ppu, buf, line, screen, layer, high, low, mosaic);
}

// Mode 2: BG3's map holds, per 8-pixel column, replacement scrolls for BG1
// and BG2 (bit 13 + layer enables an entry).  The scrolls of a run are chosen
// at its first column; a run ends at the layer's next 8-pixel boundary.
// Tile column c >= 1 of the layer (counted from its scrolled left edge) takes
// its entries from BG3 map column (BG3HOFS + 8 (c - 1)) >> 3 of rows
// BG3VOFS >> 3 (horizontal) and the row below (vertical): BG3's fine scroll
// and the line play no part.  A horizontal entry replaces HOFS bits 3-9, a
// vertical one replaces the whole VOFS, so the line shows row line + entry.
// Under mosaic a block takes the scrolls and the sample of its first column
// on the first line of its block, and fills its columns inside the span.
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int line, int screen, int layer, uint16_t high,
                                uint16_t low) {
  if (!layer_enabled(ppu, screen, layer)) return;
  PpuWindows win;
  layer_spans(&win, ppu, screen, layer, line);
  int16_t offs[8] = {};
  anchor_layout(ppu, &win, offs, layer, line);
  const bool shadow = shadow_on(layer);
  const PpuRegs &r = ppu->regs;
  bool big = r.bgmode >> (4 + layer) & 1;
  int lmask = big ? 1023 : 511;
  int size3 = (r.bgmode & 0x40) ? 16 : 8, mask3 = size3 == 16 ? 1023 : 511;
  int sh3 = size3 == 16 ? 4 : 3;
  int hrow = (r.vscroll[2] & mask3) >> sh3;
  int vrow = ((r.vscroll[2] + 8) & mask3) >> sh3;
  uint16_t enable = 0x2000 << layer;
  int hs = r.hscroll[layer], vs = r.vscroll[layer];
  uint32_t cbase = char_base(ppu, layer);
  uint16_t *out = (screen ? ppu->subLine : ppu->mainLine) + kPpuLineOrigin;
  // The scrolls of the tile column holding screen column x.
  auto scrolls = [&](int x, int *h, int *v) {
    *h = hs;
    *v = vs;
    if (x < 8 - (hs & 7)) return;
    int c = (((x + hs) & ~7) - (hs & ~7)) >> 3;
    int col = ((r.hscroll[2] + 8 * (c - 1)) & mask3) >> sh3;
    uint16_t he = ppu_tile_word(ppu, ppu_map_addr(r.bgsc[2], col, hrow));
    uint16_t ve = ppu_tile_word(ppu, ppu_map_addr(r.bgsc[2], col, vrow));
    if (he & enable) *h = (he & 0x3F8) | (hs & 7);
    if (ve & enable) *v = ve & 0x3FF;
  };
  if (ppu_mosaic_on(ppu, layer)) {
    int s = ppu_mosaic_size(ppu), my = ppu_mosaic_line(ppu, line, s);
    for (int i = 0; i < win.nr; i++) {
      int x0, x1;
      if (!span_range(win, i, &x0, &x1)) continue;
      const int o = offs[i];  // blocks and scrolls are the picture's
      enhancer_limits(ppu, layer, o, &x0, &x1);
      for (int bx = ppu_mosaic_column(x0 + o, s); bx < x1 + o; bx += s) {
        int h, v;
        scrolls(bx, &h, &v);
        int y = (my + v) & lmask, xs = (bx + h) & lmask;
        uint16_t entry, rank;
        int c;
        if (big) {
          entry = ppu_tile_word(ppu, ppu_map_addr(r.bgsc[layer], xs >> 4, y >> 4));
          c = colour_16x16<4>(ppu, entry, cbase, xs & 15, y & 15);
          rank = (entry & 0x2000) ? high : low;
        } else {
          entry = ppu_tile_word(ppu, ppu_map_addr(r.bgsc[layer], xs >> 3, y >> 3));
          TileRow t = fetch_8x8<4>(ppu, entry, cbase, y & 7, high, low);
          c = (t.colours >> (8 * (xs & 7))) & 0xFF;
          rank = t.rank;
        }
        if (!c) continue;
        uint16_t word = static_cast<uint16_t>(rank + ((entry >> 10) & 7) * 16 + c);
        for (int x = std::max(bx - o, x0), end = std::min(bx + s - o, x1); x < end; x++)
          if (out[x] < rank) out[x] = word;
      }
    }
    return;
  }
  // Map height in pixels, for folding a column's vertical offset.
  const int mapH = ((r.bgsc[layer] & 2) ? 64 : 32) * (big ? 16 : 8);
  for (int i = 0; i < win.nr; i++) {
    int x, x1;
    if (!span_range(win, i, &x, &x1)) continue;
    enhancer_limits(ppu, layer, offs[i], &x, &x1);
    while (x < x1) {
      int h, v;
      const int xp = x + offs[i];  // the run's position in the picture
      scrolls(xp, &h, &v);
      int y = (line + v) & lmask, xs = (xp + h) & lmask;
      int n = std::min(8 - (xs & 7), x1 - x);
      // Runs reaching outside the view ask the shadow world, at their first
      // position beyond 255 (or their own first position west of 0).
      const bool outside = shadow && (xp < 0 || xp + n > 256);
      const int sx = xp < 0 ? xp : std::max(xp, 256);
      const int sy = line + vs + (mod_pos(v - vs + mapH / 2, mapH) - mapH / 2);
      if (big) {
        uint32_t adr = ppu_map_addr(r.bgsc[layer], xs >> 4, y >> 4);
        uint16_t entry = ppu_tile_word(ppu, adr);
        if (outside) entry = WsShadowTile(layer, sx, sy, h, adr, entry);
        uint16_t rank = (entry & 0x2000) ? high : low;
        uint16_t base = rank + ((entry >> 10) & 7) * 16;
        for (int k = 0; k < n; k++) {
          int c = colour_16x16<4>(ppu, entry, cbase, (xs + k) & 15, y & 15);
          if (c && out[x + k] < rank) out[x + k] = base + c;
        }
      } else {
        uint32_t adr = ppu_map_addr(r.bgsc[layer], xs >> 3, y >> 3);
        uint16_t entry = ppu_tile_word(ppu, adr);
        if (outside) entry = WsShadowTile(layer, sx, sy, h, adr, entry);
        TileRow t = fetch_8x8<4>(ppu, entry, cbase, y & 7, high, low);
        uint64_t cols = t.colours >> (8 * (xs & 7));
        for (int k = 0; k < n; k++, cols >>= 8) {
          int c = cols & 0xFF;
          if (c && out[x + k] < t.rank) out[x + k] = t.base + c;
        }
      }
      x += n;
    }
  }
}
