// Visible-line composer: one line of PPU state into one row of 32-bit pixels.
//
//   caches ............ mosaic table, brightness table
//   sprites ........... range evaluation (32 per line) and drawing (34 slivers)
//   extra objects ..... caller pictures merged into the sprite line
//   renderer choice ... lines the fast path lacks go to the per-pixel renderer
//   colour ............ colour window, colour math, brightness, per span,
//                       with the margin rules of widescreen rows
//   detached lines .... composing an inspection copy
//
// Nothing here allocates; the line buffers live in the record.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ppu/ppu_local.h"
#include "ppu/ppu_machine.h"

// Raised while a detached (inspection) line is composed: such a line must not
// feed the HD capture.
thread_local int s_detached_line_depth = 0;

void ppu_refresh_mosaic_table(Ppu *ppu) {
  int s = (ppu->regs.mosaic >> 4) + 1;
  if (ppu->mosaicKey == s) return;
  for (int x = 0; x < 256; x++) ppu->mosaicTable[x] = static_cast<uint8_t>(x - x % s);
  ppu->mosaicKey = static_cast<uint8_t>(s);
}

// Entries 0-31 map a component, 32-62 saturate sums, 63-126 halve sums, so
// colour math needs no clamp or shift per pixel.
static void refresh_brightness(Ppu *ppu) {
  int b = ppu->regs.inidisp & 15;
  if (ppu->brightnessKey == b) return;
  auto expand = [b](int c) {
    int v = (2 * c * b + 15) / 30;
    return static_cast<uint8_t>(v << 3 | v >> 2);
  };
  for (int c = 0; c < 32; c++) ppu->brightnessLut[c] = expand(c);
  for (int k = 32; k < 63; k++) ppu->brightnessLut[k] = expand(31);
  for (int k = 0; k < 64; k++) ppu->brightnessLut[63 + k] = expand(k / 2);
  ppu->brightnessKey = static_cast<uint8_t>(b);
}

static void clear_line(uint16_t *buf, int x0, int x1) {
  std::fill(buf + kPpuLineOrigin + x0, buf + kPpuLineOrigin + x1, kPpuBackdropWord);
}

static bool env_on(const char *name, bool dflt) {
  const char *v = getenv(name);
  if (!v) return dflt;
  return v[0] != '0';
}

static inline bool sprite_bit(const uint8_t *bits, int n) { return (bits[n >> 3] >> (n & 7)) & 1; }

// Sprites that the margin history says to hide left of column 0.
static inline bool hidden_left(const Ppu *ppu, int n) {
  return ppu->objLeftHintsOn && !sprite_bit(ppu->objLeftHints, n) &&
         (!ppu->objHistoryOn || ppu->objMotion[n] == 0);
}

struct LineSprite {
  uint8_t index;
  int16_t x;        // where it is drawn (HUD sprites are moved into the margins)
  int16_t decodedX; // where the console has it; the per-line limits count by it
  uint8_t width, height;
  bool hud;
};

static inline bool in_shift_range(int n, uint8_t first, uint8_t count) {
  return count && n >= first && n < first + count;
}

// A HUD sprite keeps to the edge of the widened picture its X band names.
static bool hud_sprite(const Ppu *ppu, int n, int spriteY) {
  if (!ppu->hudObjLine || !(spriteY >= 224 || spriteY < ppu->hudObjLine)) return false;
  return in_shift_range(n, ppu->hudObjShiftFirst, ppu->hudObjShiftCount) ||
         in_shift_range(n, ppu->hudObjShiftFirst2, ppu->hudObjShiftCount2);
}

static inline int hud_left_margin(const Ppu *ppu) {
  return (ppu->hudSplit & 0x80) ? ppu->surfaceLeft : ppu->extraLeft;
}
static inline int hud_right_margin(const Ppu *ppu) {
  return (ppu->hudSplit & 0x80) ? ppu->surfaceRight : ppu->extraRight;
}

static int hud_place(const Ppu *ppu, int x) {
  if (x < 0 || x > 255) return x;
  if (x < ppu->hudObjXStart) return x - hud_left_margin(ppu);
  if (x < ppu->hudObjXEnd) return x + ppu->extraSpace - ppu->surfaceLeft;
  return x + hud_right_margin(ppu);
}

static inline bool extra_objects_set(const Ppu *ppu) {
  return ppu->extraObjects && ppu->extraObjectCount;
}

bool PpuComposeExtraObjects(const PpuExtraObject *records, uint64_t count, int row, int firstX,
                            int width, int firstSprite, uint16_t *objLine, int16_t *extraObjColor,
                            uint64_t *extraObjRank) {
  if (!records || !objLine || !extraObjColor || !extraObjRank || width <= 0) return false;
  bool placed = false;
  for (uint64_t k = 0; k < count; k++) {
    const PpuExtraObject &o = records[k];
    if (!o.pixels || !o.orderKey || o.priority > 3 || o.rank < 0 || o.stride < o.width) continue;
    const int64_t r = static_cast<int64_t>(row) - o.line;
    if (r < 0 || r >= o.height) continue;
    // Sprites rank by (index - first sprite) mod 128 in bits 32-38; an
    // extra object sorts behind the sprite it names, by its order key.
    const uint64_t key = ((static_cast<uint64_t>(o.rank - firstSprite) << 32) & 0x7FFFFFFFFFull) |
                         o.orderKey;
    const uint16_t word =
        static_cast<uint16_t>((o.priority << 14) + (o.colourMath ? 0x24C0 : 0x2680));
    const int16_t *src = o.pixels + r * o.stride;
    const int64_t c0 = std::max<int64_t>(0, static_cast<int64_t>(firstX) - o.x);
    const int64_t c1 = std::min<int64_t>(o.width, static_cast<int64_t>(firstX) + width - o.x);
    for (int64_t c = c0; c < c1; c++) {
      const int16_t px = src[c];
      const size_t i = static_cast<size_t>(o.x + c - firstX);
      if (!(px & 0x8000) || key >= extraObjRank[i]) continue;
      objLine[i] = word;
      extraObjColor[i] = px;
      extraObjRank[i] = key;
      placed = true;
    }
  }
  return placed;
}

// Bit n set when sprite n's row test passes for `rows` rows at line y.
static unsigned __int128 row_candidates(const uint16_t *oam, int y, int rows) {
  uint64_t half[2] = {0, 0};
#if defined(__SSE2__)
  // A sprite is four bytes (x, y, tile, attributes): the y bytes of sixteen
  // sprites are gathered into one register by shifts and two packs, then
  // compared at once.
  const __m128i line = _mm_set1_epi8(static_cast<char>(y));
  const __m128i last = _mm_set1_epi8(static_cast<char>(rows - 1));
  const __m128i low = _mm_set1_epi32(0xFF);
  for (int g = 0; g < 8; g++) {
    const __m128i *at = reinterpret_cast<const __m128i *>(oam + g * 32);
    __m128i y0 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 0), 8), low);
    __m128i y1 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 1), 8), low);
    __m128i y2 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 2), 8), low);
    __m128i y3 = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(at + 3), 8), low);
    __m128i ys = _mm_packus_epi16(_mm_packs_epi32(y0, y1), _mm_packs_epi32(y2, y3));
    __m128i dy = _mm_sub_epi8(line, ys);
    uint64_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(dy, last), dy)));
    half[g >> 2] |= m << ((g & 3) * 16);
  }
#else
  for (int n = 0; n < 128; n++)
    half[n >> 6] |= uint64_t(((y - (oam[n * 2] >> 8)) & 255) < rows) << (n & 63);
#endif
  return static_cast<unsigned __int128>(half[1]) << 64 | half[0];
}

static void evaluate_sprites(Ppu *ppu, int line) {
  static const bool kEdgeClip = env_on("DIDEDIRORO_WS_OBJ_EDGE_CLIP", true);
  const PpuRegs &r = ppu->regs;
  const bool unlimited = ppu->renderFlags & kPpuRenderNoSpriteLimits;
  const int y = line - 1;
  const int xl = ppu->extraLeft, xr = ppu->extraRight;
  const int sizeSel = r.obsel >> 5;
  const int first = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) : 0;
  int worldLeft = 0, worldRight = 0;
  const bool world = PpuWorldClipBounds(ppu, 4, line, &worldLeft, &worldRight) != 0;
  const bool extra = extra_objects_set(ppu);
  if (extra) {
    std::fill(ppu->extraObjColor, ppu->extraObjColor + kPpuLineWidth, 0);
    std::fill(ppu->extraObjRank, ppu->extraObjRank + kPpuLineWidth, ~0ull);
  }

  // Both sizes' extents up front: most sprites fail the row test alone.
  const int halve = (r.setini & 2) ? 1 : 0;
  const int wide[2] = {kPpuObjWidth[sizeSel], kPpuObjWidth[8 + sizeSel]};
  const int tall[2] = {kPpuObjHeight[sizeSel], kPpuObjHeight[8 + sizeSel]};
  const int rows[2] = {tall[0] >> halve, tall[1] >> halve};
  const int anyRows = std::max(rows[0], rows[1]);

  // Sprites on this line at the larger size, in evaluation order from
  // `first`: bit k is sprite (first + k) & 127.  The rest are off it at
  // either size.
  unsigned __int128 order = row_candidates(ppu->oam, y, anyRows);
  if (first) order = order >> first | order << (128 - first);

  LineSprite list[128];
  int count = 0, inView = 0;
  for (; order; order &= order - 1) {
    uint64_t low = static_cast<uint64_t>(order);
    int k = low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(static_cast<uint64_t>(order >> 64));
    int n = (first + k) & 127;
    int dy = (y - (ppu->oam[n * 2] >> 8)) & 255;
    int big = (ppu->oamHighTable[n >> 2] >> ((n & 3) * 2 + 1)) & 1;
    if (dy >= rows[big]) continue;
    int w = wide[big], h = tall[big];
    const int spriteY = ppu->oam[n * 2] >> 8;
    const int dx = PpuDecodeOamX(ppu, n * 2);
    const bool hud = hud_sprite(ppu, n, spriteY);
    const int x = hud ? hud_place(ppu, dx) : dx;
    if (x + w <= -(hud ? hud_left_margin(ppu) : xl)) continue;
    if (x + w <= 0 && hidden_left(ppu, n)) continue;
    if (dx <= 255 && dx + w > 0) {
      if (inView == 32 && !unlimited) {
        ppu->rangeOver = 1;
        if (ppu->extraSpace == 0) break;
        continue;
      }
      inView++;
    }
    list[count++] = {static_cast<uint8_t>(n), static_cast<int16_t>(x), static_cast<int16_t>(dx),
                     static_cast<uint8_t>(w), static_cast<uint8_t>(h), hud};
  }

  // Drawn last-listed first, so the sprite met first ends on top.
  bool drew = false;
  int slivers = 0;
  uint16_t *out = ppu->objLine + kPpuLineOrigin;
  const int xMin = -kPpuLineOrigin, xMax = kPpuLineWidth - kPpuLineOrigin;
  for (int i = count - 1; i >= 0; i--) {
    const LineSprite &s = list[i];
    int n = s.index;
    uint16_t attr = ppu->oam[n * 2 + 1];
    int row = (y - (ppu->oam[n * 2] >> 8)) & 255;
    if (r.setini & 2) row = 2 * row + (1 - ppu->interlaceField);
    if (attr & 0x8000) row = s.height - 1 - row;
    uint32_t nameBase = (r.obsel << 13) & 0xE000;
    if (attr & 0x100) nameBase += ((r.obsel & 0x18) + 8) << 9;
    int tile = attr & 0xFF;
    int pal = (attr >> 9) & 7, prio = (attr >> 12) & 3;
    uint16_t word = 0x2480 + pal * 16 + (pal < 4 ? 0x200 : 0) + (prio << 14);
    bool hflip = attr & 0x4000;
    bool clipLeft = kEdgeClip && hidden_left(ppu, n);
    bool stopAll = false;
    const int left = s.hud ? hud_left_margin(ppu) : xl, right = s.hud ? hud_right_margin(ppu) : xr;
    const uint64_t rank = static_cast<uint64_t>((n - first) & 127) << 32;
    for (int c = 0; c < s.width; c += 8) {
      int cx = s.x + c, dcx = s.decodedX + c;
      if (cx <= -left - 8 || cx > 255 + right) continue;
      if (dcx >= -7 && dcx <= 255 && ++slivers > 34 && !unlimited) {
        ppu->timeOver = 1;
        stopAll = ppu->extraSpace == 0;
        break;
      }
      drew = true;
      int step = hflip ? (s.width - c) / 8 - 1 : c / 8;
      uint32_t adr = (nameBase + (((((tile >> 4) & 15) + row / 8) << 4) | ((tile + step) & 15)) * 16 +
                      (row & 7)) & 0x7FFF;
      uint16_t p01 = ppu_tile_word(ppu, adr), p23 = ppu_tile_word(ppu, adr + 8);
      uint64_t cols = ppu_row_colours(p01, p23, true, hflip);
      if (!cols) continue;
      for (int k = 0; k < 8; k++, cols >>= 8) {
        int colour = cols & 0xFF;
        int x = cx + k;
        if (!colour || x < xMin || x >= xMax) continue;
        if (world && (x < worldLeft || x >= worldRight)) continue;
        if (clipLeft && x < 0) continue;
        out[x] = word + colour;
        if (extra) ppu->extraObjRank[x + kPpuLineOrigin] = rank;
      }
    }
    if (stopAll) break;
  }
  if (extra &&
      PpuComposeExtraObjects(static_cast<const PpuExtraObject *>(ppu->extraObjects),
                             ppu->extraObjectCount, y, -kPpuLineOrigin, kPpuLineWidth, first,
                             ppu->objLine, ppu->extraObjColor, ppu->extraObjRank))
    drew = true;
  ppu->lineHasObjects = drew;
}

// Which lines the fast path cannot serve: hi-res and EXTBG modes, direct
// colour on an 8-bit layer, pseudo hi-res into a bound hi-res surface.
static bool needs_per_pixel(const Ppu *ppu) {
  const PpuRegs &r = ppu->regs;
  int mode = r.bgmode & 7;
  if (!(ppu->renderFlags & kPpuRenderFast)) return true;
  if (mode >= 4 && mode <= 6) return true;
  if (mode == 7 && ((r.setini & 0x40) || (r.cgwsel & 1))) return true;
  if (mode == 3 && (r.cgwsel & 1)) return true;
  return ppu->hiresPixels && (r.setini & 8);
}

// Colour window decisions by cgwsel field value and inside bit.
static inline bool window_rule(int field, bool inside) {
  switch (field) {
    case 0: return true;
    case 1: return inside;
    case 2: return !inside;
    default: return false;
  }
}

// Margin rules of a widescreen row.  The layers are drawn over -extraLeft ..
// 255 + extraRight; the row holds -surfaceLeft .. 255 + surfaceRight.  A
// pixel outside the drawn columns shows only for the anchored margin layer,
// BG3 above the HUD split, or HUD sprites; the rest of the row is black.
struct MarginRules {
  int layer;       // the anchored margin layer's code (0-3), or -1
  bool hud, bg3;   // HUD sprites / BG3 show everywhere
  bool wholeRow;   // colour-window spans over the whole row, written from its first column
};

static bool repeat_or_stretch_line(const Ppu *ppu, int line) {
  for (int k = 0; k < 4; k++)
    if (ppu_in_band(line, ppu->repeatBandStart[k], ppu->repeatBandEnd[k]) ||
        ppu_in_band(line, ppu->stretchBandStart[k], ppu->stretchBandEnd[k]))
      return true;
  return false;
}

static MarginRules margin_rules(const Ppu *ppu, int line, PpuWindows *win) {
  MarginRules m = {-1, false, false, false};
  const int split = ppu->hudSplit & 0x7F;
  const bool aboveSplit = split && line < split;
  if ((ppu->hudSplit & 0x80) && ppu->extraSpace) {
    const bool shift = ppu->hudObjShiftCount || ppu->hudObjShiftCount2;
    if (aboveSplit) {
      m.bg3 = true;
      m.hud = shift && line < ppu->hudObjLine;
    } else {
      m.hud = shift && (line >= 224 || line < ppu->hudObjLine);
    }
    for (int k = 0; k < 4 && m.layer < 0; k++)
      if (ppu_anchor_slot(ppu, k, line) >= 0) m.layer = k;
    m.wholeRow = m.layer >= 0 || m.hud || m.bg3;
  }
  if (m.wholeRow) {
    PpuWindows_CalcWithExtra(win, ppu, 5, line, ppu->surfaceLeft, ppu->surfaceRight);
    return m;
  }
  m = {-1, false, false, false};
  PpuWindows_CalcWithExtra(win, ppu, 5, line, ppu->extraLeft, ppu->extraRight);
  if (ppu->extraSpace && win->nr == 1 && (aboveSplit || repeat_or_stretch_line(ppu, line))) {
    win->edges[0] = static_cast<int16_t>(-ppu->surfaceLeft);
    win->edges[1] = static_cast<int16_t>(256 + ppu->surfaceRight);
    m.wholeRow = true;
  }
  return m;
}

static void compose_row(Ppu *ppu, int line, bool subDrawn) {
  const PpuRegs &r = ppu->regs;
  uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->pixels) +
                                               static_cast<size_t>(line - 1) * ppu->pitch) +
                  ppu->surfaceLeft;
  PpuWindows win;
  const MarginRules rules = margin_rules(ppu, line, &win);
  const int drawnFirst = -ppu->extraLeft, drawnLast = 255 + ppu->extraRight;
  const int rowEnd = std::min(256 + ppu->surfaceRight, kPpuLineWidth - kPpuLineOrigin);
  const bool extra = extra_objects_set(ppu);
  const int16_t *extraColour = ppu->extraObjColor + kPpuLineOrigin;

  const uint8_t *lut = ppu->brightnessLut;
  const uint16_t *cgram = ppu->cgram;
  const uint16_t *mainLine = ppu->mainLine + kPpuLineOrigin;
  const uint16_t *subLine = ppu->subLine + kPpuLineOrigin;
  const bool subAdd = (r.cgwsel & 2) && subDrawn;
  const bool subtract = r.cgadsub & 0x80, halve = r.cgadsub & 0x40;
  const unsigned mathLayers = r.cgadsub & 0x3F;
  // BG4 of Mode 0 shares BG2's layer code; its CGRAM range (96-127) tells it
  // apart so that its own colour math enable applies.
  const bool mode0 = (r.bgmode & 7) == 0;
  const uint16_t fixed = r.fixed_color;
  const int xMin = rules.wholeRow ? -std::min<int>(ppu->surfaceLeft, kPpuMaxMargin)
                                  : -std::min<int>(ppu->surfaceLeft, ppu->extraLeft);

  for (int i = 0; i < win.nr; i++) {
    bool inside = win.bits >> i & 1;
    bool keep = window_rule(r.cgwsel >> 6, inside);
    bool math = window_rule((r.cgwsel >> 4) & 3, inside) && mathLayers;
    int mask = keep ? 31 : 0;
    bool halfSpan = keep && halve;
    int x0 = std::max<int>(win.edges[i], xMin), x1 = std::min<int>(win.edges[i + 1], rowEnd);
    // Within a span a pixel depends only on its main word (and its sub word
    // where the sub screen is added), and on which side of the drawn range it
    // lies: a run of equal words there takes one colour.  Extra objects give
    // pixels colours of their own, so with them every pixel is its own run.
    const bool keyed_sub = math && subAdd;
    for (int x = x0; x < x1;) {
      uint16_t m = mainLine[x];
      int end = x + 1;
      if (!extra) {
        const int stop = x < drawnFirst ? std::min(x1, drawnFirst) : x <= drawnLast ? std::min(x1, drawnLast + 1) : x1;
        if (keyed_sub) {
          while (end < stop && mainLine[end] == m && subLine[end] == subLine[x]) end++;
        } else {
          const uint64_t four = m * 0x0001000100010001ull;
          for (uint64_t w; end + 4 <= stop && (std::memcpy(&w, mainLine + end, 8), w == four);) end += 4;
          while (end < stop && mainLine[end] == m) end++;
        }
      }
      unsigned layer = (m >> 8) & 15;
      if (x < drawnFirst || x > drawnLast) {
        const bool sprite = layer == 4 || layer == 6;
        if (!(static_cast<int>(layer) == rules.layer || (rules.bg3 && layer == 2) ||
              (rules.hud && sprite))) {
          std::fill(row + x, row + end, 0u);
          x = end;
          continue;
        }
      }
      uint16_t c = cgram[m & 0xFF];
      if (extra && (layer == 4 || layer == 6) && (extraColour[x] & 0x8000))
        c = extraColour[x] & 0x7FFF;
      int cr = c & mask, cg = (c >> 5) & mask, cb = (c >> 10) & mask;
      if (mode0 && layer == 1 && (m & 0xFF) >= 96) layer = 3;
      if (math && (mathLayers >> layer & 1)) {
        uint16_t c2 = fixed;
        bool half = halfSpan;
        if (subAdd) {
          uint16_t s = subLine[x];
          if (s & 0xFF) {
            c2 = cgram[s & 0xFF];
            if (extra && ((s >> 8) & 15) == 4 && (extraColour[x] & 0x8000))
              c2 = extraColour[x] & 0x7FFF;
          } else
            half = false;  // the fixed colour stands in for a transparent sub screen
        }
        int r2 = c2 & 31, g2 = (c2 >> 5) & 31, b2 = (c2 >> 10) & 31;
        int bias = half ? 63 : 0;
        if (subtract) {
          cr = std::max(cr - r2, 0) + bias;
          cg = std::max(cg - g2, 0) + bias;
          cb = std::max(cb - b2, 0) + bias;
        } else {
          cr += r2 + bias;
          cg += g2 + bias;
          cb += b2 + bias;
        }
      }
      std::fill(row + x, row + end, static_cast<uint32_t>(lut[cr]) << 16 | lut[cg] << 8 | lut[cb]);
      x = end;
    }
  }
}

int PpuDrawVisibleLine(Ppu *ppu, int line, bool draw, bool stateJob) {
  if (line < 1 || line > 240) return 0;
  const PpuRegs &r = ppu->regs;
  ppu_refresh_mosaic_table(ppu);
  refresh_brightness(ppu);

  int x0, x1;
  ppu_used_range(ppu, &x0, &x1);
  clear_line(ppu->objLine, x0, x1);
  if (ppu->overlayPixels[4])
    std::fill(ppu->overlayObjLine, ppu->overlayObjLine + kPpuLineWidth, 0);
  if (!(r.inidisp & 0x80))
    evaluate_sprites(ppu, line);
  else
    ppu->lineHasObjects = 0;
  if (!draw) return 1;
  // A surface row narrower than the composed line (256 pixels plus both
  // margins) would be overrun on the last row: draw nothing into it.
  if (ppu->pixels && ppu->pitch < (256 + 2 * static_cast<size_t>(ppu->extraSpace)) * 4) return 1;

  if (needs_per_pixel(ppu)) {
    ppu_draw_whole_line_legacy(ppu, line);
  } else if (ppu->pixels) {
    for (int i = 0; i < 5; i++) {
      if (ppu->overlayPixels[i])
        memset(reinterpret_cast<uint8_t *>(ppu->overlayPixels[i]) +
                   static_cast<size_t>(line - 1) * ppu->overlayPitch[i],
               0, ppu->overlayPitch[i]);
    }
    uint32_t *rowStart = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(ppu->pixels) +
                                                      static_cast<size_t>(line - 1) * ppu->pitch);
    if (r.inidisp & 0x80) {
      memset(rowStart, 0, (256 + 2 * static_cast<size_t>(ppu->extraSpace)) * 4);
    } else {
      clear_line(ppu->mainLine, x0, x1);
      PpuDrawBackgrounds(ppu, line, 0);
      bool subDrawn = false;
      if (((r.cgwsel >> 4) & 3) != 3 && (r.cgwsel & 2) && (r.cgadsub & 0x3F)) {
        clear_line(ppu->subLine, x0, x1);
        if (r.ts) PpuDrawBackgrounds(ppu, line, 1);
        subDrawn = true;
      }
      compose_row(ppu, line, subDrawn);
      PpuWriteOverlayRenderLine(ppu, 4, line);
    }
  }

  if (ppu->hdFrameCapture && s_detached_line_depth == 0)
    SnesHdFrameCaptureLine(ppu->hdFrameCapture, line - 1, ppu, line, 0, 0);
  if (stateJob && !s_guest_scope && s_detached_line_depth == 0 && ppu->hdCapture &&
      line <= static_cast<int>(ppu->hdCapture->height))
    SnesHdCaptureLine(ppu->hdCapture, ppu, line);
  return 1;
}

void PpuDrawDetachedLine(Ppu *ppu, int line) {
  if (!ppu || ppu == g_ppu || line < 0 || line > 240) return;
  if (line == 0) {
    ppu_refresh_mosaic_table(ppu);
    ppu->mosaicStartLine = 1;
    return;
  }
  if (!ppu->pixels) return;
  PpuLineEnhancerFn *enhancer = ppu->lineEnhancer;
  void *enhancerUser = ppu->lineEnhancerUser;
  const uint8_t timeOver = ppu->timeOver, rangeOver = ppu->rangeOver;
  ppu->lineEnhancer = nullptr;
  ppu->lineEnhancerUser = nullptr;
  s_detached_line_depth++;
  PpuDrawVisibleLine(ppu, line, true, false);
  s_detached_line_depth--;
  ppu->lineEnhancer = enhancer;
  ppu->lineEnhancerUser = enhancerUser;
  ppu->timeOver = timeOver;
  ppu->rangeOver = rangeOver;
}
