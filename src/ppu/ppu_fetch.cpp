// What the picture unit fetches, seen from outside the composer:
//
//   sprite fetch index .. which sprite the fetch phase reads at a given step
//                         (an OAM data read during display returns its bytes)
//   layer capture ....... BG1/BG2 pixels and palettes of Modes 1 and 2 into
//                         the per-line capture planes
//   overlay output ...... a layer's scratch line into its overlay surface
#include <algorithm>

#include "ppu/ppu_local.h"

int ppu_objTimeIndex(const Ppu *ppu, int line, int step, int fallback) {
  const PpuRegs &r = ppu->regs;
  int first = 0;
  if (r.oamaddh & 0x80) first = ppu->oamHigh ? (ppu->oamAdr & 15) >> 1 : (ppu->oamAdr >> 1) & 127;
  const int sizeSel = r.obsel >> 5;

  // Range scan: the first 32 sprites on the line in visiting order.
  struct Listed {
    uint8_t index;
    int16_t x;
    uint8_t width;
  } list[32];
  int count = 0;
  for (int k = 0; k < 128 && count < 32; k++) {
    int n = (first + k) & 127;
    int high = ppu->oamHighTable[n >> 2] >> ((n & 3) * 2);
    int x = ppu->oam[2 * n] & 0xFF;
    if (high & 1) x -= 256;
    int big = (high >> 1) & 1;
    int w = kPpuObjWidth[big * 8 + sizeSel], h = kPpuObjHeight[big * 8 + sizeSel];
    if (r.setini & 2) h /= 2;
    // X -256 is off screen yet still counted by the range scan.
    if (!(x + w > 0 || x == -256)) continue;
    int y = ppu->oam[2 * n] >> 8;
    bool onLine = (line >= y && line <= y + h - 1) || (y + h > 255 && line < ((y + h) & 255));
    if (!onLine) continue;
    list[count++] = {static_cast<uint8_t>(n), static_cast<int16_t>(x), static_cast<uint8_t>(w)};
  }
  if (count == 0) return fallback;

  // Fetch walk, last listed first: even steps load a sprite's sliver count,
  // odd steps fetch one sliver (left slivers off screen are skipped).
  int cur = count - 1, loaded = -1, remaining = 0;
  for (int s = 0; s <= step; s++) {
    const Listed &o = list[cur];
    if ((s & 1) == 0) {
      if (cur != loaded) {
        loaded = cur;
        remaining = o.width / 8;
        if (o.x < -7 && o.x != -256) remaining += (o.x + 7) >> 3;  // floor: a negative count
      }
      continue;
    }
    remaining--;
    int x = o.x == -256 ? 0 : o.x;
    int rightEnd = x + 8 + 8 * (o.width / 8 - 1 - remaining);
    if (remaining > 0 && rightEnd < 256) continue;
    if (cur == 0) break;  // the walk ends on the first listed sprite
    cur--;
  }
  return list[cur].index;
}

void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int screen, int layer) {
  if (screen != 0 || line < 1 || line > 224 || layer < 0 || layer > 1) return;
  bool selected = ppu->layerCaptureSel == layer + 1;
  bool palettes = layer == 0 && ppu->layerCaptureSel != 0;  // BG1's palettes whichever layer is selected
  uint8_t *pixelRow = ppu->layerCapturePixels[line - 1];
  uint8_t *paletteRow = ppu->layerCapturePalettes[line - 1];
  if (selected) std::fill(pixelRow, pixelRow + 256, 0);
  if (palettes) std::fill(paletteRow, paletteRow + 256, 0);
  if (!selected && !palettes) return;
  const PpuRegs &r = ppu->regs;
  if (!((r.tm & g_snes_ppu_dbg_layer_mask) >> layer & 1)) return;

  PpuWindows win;
  if (r.tmw >> layer & 1)
    PpuWindows_CalcWithExtra(&win, ppu, layer, line, ppu->extraLeft, ppu->extraRight);
  else
    PpuWindows_Clear(&win, ppu, layer, line);
  const bool big = r.bgmode >> (4 + layer) & 1;
  const int mask = big ? 1023 : 511, shift = big ? 4 : 3;
  const int y = (line + r.vscroll[layer]) & mask;
  const uint32_t cbase = ((r.bg12nba >> (4 * layer)) & 15) << 12;
  const uint8_t sc = r.bgsc[layer];
  for (int i = 0; i < win.nr; i++) {
    if (win.bits >> i & 1) continue;
    int x0 = std::max<int>(win.edges[i], 0), x1 = std::min<int>(win.edges[i + 1], 256);
    for (int col = x0; col < x1; col++) {
      int x = (col + r.hscroll[layer]) & mask;
      int tx = x >> shift, ty = y >> shift;
      uint16_t entry = ppu_tile_word(ppu, ppu_map_addr(sc, tx, ty));
      int xc = x & (big ? 15 : 7), yr = y & (big ? 15 : 7);
      if (entry & 0x4000) xc = (big ? 15 : 7) - xc;
      if (entry & 0x8000) yr = (big ? 15 : 7) - yr;
      int tile = ((entry & 0x3FF) + (xc >> 3) + 16 * (yr >> 3)) & 1023;
      uint32_t a = cbase + tile * 16 + (yr & 7);
      uint16_t p01 = ppu_tile_word(ppu, a), p23 = ppu_tile_word(ppu, a + 8);
      int b = 7 - (xc & 7);
      int c = (p01 >> b & 1) | (p01 >> (b + 7) & 2) | (p23 >> b & 1) << 2 | (p23 >> (b + 8) & 1) << 3;
      int pal = (entry >> 10) & 7;
      if (selected && c) pixelRow[col] = static_cast<uint8_t>(16 * pal + c);
      if (palettes) paletteRow[col] = static_cast<uint8_t>(16 * pal);
    }
  }
}

void PpuWriteOverlayRenderLine(Ppu *ppu, int layer, int line) {
  if (!ppu || layer < 0 || layer > 4 || line < 1) return;
  uint32_t *surface = ppu->overlayPixels[layer];
  const uint32_t pitch = ppu->overlayPitch[layer];
  const PpuOverlayRect &rect = ppu->overlayCapture[layer];
  if (!surface || !pitch || rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  if (line - 1 < rect.y0 || line - 1 >= rect.y1) return;
  const int columns = static_cast<int>(pitch / 4);
  const int m = std::max(0, (columns - 256) / 2);  // surface columns left of view column 0
  const int x0 = std::max<int>(-m, rect.x0), x1 = std::min<int>(rect.x1, columns - m);
  if (x0 >= x1 || x0 < -kPpuLineOrigin || x1 > kPpuLineWidth - kPpuLineOrigin) return;
  uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(surface) +
                                               static_cast<size_t>(line - 1) * pitch) + m;
  const uint8_t *lut = ppu->brightnessLut;
  for (int x = x0; x < x1; x++) {
    int index = (layer == 4 ? static_cast<uint16_t>(ppu->overlayObjLine[x + kPpuLineOrigin])
                            : ppu->overlayLayerLine[layer][x + kPpuLineOrigin]) & 0xFF;
    uint16_t c = ppu->cgram[index];
    row[x] = index ? 0xFF000000u | static_cast<uint32_t>(lut[c & 31]) << 16 |
                         lut[(c >> 5) & 31] << 8 | lut[(c >> 10) & 31]
                   : 0;
  }
}
