// Small picture scenes set up directly in the PPU's memories, composed into a
// 256x224 picture; goldens are the CRC-32 of the picture bytes.  On a
// mismatch (or with SKV_PPU_WRITE_PNG set) the picture is written as
// ppu_golden/<name>.png in the test's working directory for a person to see.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ppu/ppu.h"
#include "util/digest.h"

namespace ppuscene {

struct PpuDeleter {
  void operator()(Ppu *p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

inline PpuPtr MakePpu() {
  PpuPtr p(ppu_init());
  ppu_reset(p.get());
  p->regs.inidisp = 0x0F;
  return p;
}

inline uint16_t Bgr(int r, int g, int b) { return static_cast<uint16_t>(r | g << 5 | b << 10); }

// The console's 5-bit to 8-bit expansion at full brightness.
inline uint32_t Rgb(uint16_t bgr) {
  auto e = [](int c) { return static_cast<uint32_t>(c << 3 | c >> 2); };
  return e(bgr & 31) << 16 | e((bgr >> 5) & 31) << 8 | e((bgr >> 10) & 31);
}
inline uint32_t Rgb(int r, int g, int b) { return Rgb(Bgr(r, g, b)); }

// A CGRAM filled with distinct colours, so a pixel names its index.
inline void FillDistinctCgram(Ppu *ppu) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t h = (i + 1) * 2654435761u;
    ppu->cgram[i] = Bgr(h >> 27, (h >> 22) & 31, (h >> 17) & 31);
  }
}

// Character rows given as one digit per pixel (hex for 4 bpp); bpp 2 or 4.
inline void SetTile(Ppu *ppu, int bpp, uint32_t wordAdr, const char *const rows[8]) {
  for (int r = 0; r < 8; r++) {
    uint16_t p01 = 0, p23 = 0;
    for (int c = 0; c < 8; c++) {
      char ch = rows[r][c];
      int v = ch >= 'a' ? ch - 'a' + 10 : ch - '0';
      int b = 7 - c;
      p01 |= (v & 1) << b | ((v >> 1) & 1) << (b + 8);
      p23 |= ((v >> 2) & 1) << b | ((v >> 3) & 1) << (b + 8);
    }
    ppu->vram[(wordAdr + r) & 0x7FFF] = p01;
    if (bpp == 4) ppu->vram[(wordAdr + r + 8) & 0x7FFF] = p23;
  }
}

// A character of one colour (8 bpp writes all four plane pairs).
inline void SetSolidTile(Ppu *ppu, int bpp, uint32_t wordAdr, int colour) {
  for (int r = 0; r < 8; r++) {
    for (int pair = 0; pair < bpp / 2; pair++) {
      int v = (colour >> (2 * pair)) & 3;
      ppu->vram[(wordAdr + r + 8 * pair) & 0x7FFF] =
          static_cast<uint16_t>((v & 1 ? 0x00FF : 0) | (v & 2 ? 0xFF00 : 0));
    }
  }
}

inline uint16_t Entry(int tile, int pal = 0, bool prio = false, bool hflip = false,
                      bool vflip = false) {
  return static_cast<uint16_t>(tile | pal << 10 | prio << 13 | hflip << 14 | vflip << 15);
}

// Sprite n: X (9 bits), Y, tile (9 bits), palette, priority, flips, size bit.
inline void SetSprite(Ppu *ppu, int n, int x, int y, int tile, int pal, int prio,
                      bool big = false, bool hflip = false, bool vflip = false) {
  ppu->oam[n * 2] = static_cast<uint16_t>((x & 0xFF) | (y & 0xFF) << 8);
  ppu->oam[n * 2 + 1] = static_cast<uint16_t>(tile | pal << 9 | prio << 12 | hflip << 14 | vflip << 15);
  uint8_t &h = ppu->oamHighTable[n >> 2];
  int sh = (n & 3) * 2;
  h = static_cast<uint8_t>((h & ~(3 << sh)) | (((x >> 8) & 1) | big << 1) << sh);
}

// Moves every sprite out of the picture: X -256 lies left of the view for
// every size (a tall sprite at Y 240 would wrap to the top lines).
// Fills map tiles [tx0, tx1) x [ty0, ty1) of a 32x32 map with one entry.
inline void FillMap(Ppu *ppu, uint32_t mapBase, int tx0, int tx1, int ty0, int ty1, uint16_t entry) {
  for (int ty = ty0; ty < ty1; ty++)
    for (int tx = tx0; tx < tx1; tx++) ppu->vram[mapBase + ty * 32 + tx] = entry;
}

// The picture colour of CGRAM entry `index`.
inline uint32_t C(const Ppu *ppu, int index) { return Rgb(ppu->cgram[index]); }

// A 4 bpp character whose columns take colours 1..8 left to right.
inline const char *const kRamp1[8] = {"12345678", "12345678", "12345678", "12345678",
                                      "12345678", "12345678", "12345678", "12345678"};

inline void HideSprites(Ppu *ppu) {
  for (int n = 0; n < 128; n++) SetSprite(ppu, n, 256, 240, 0, 0, 0);
}

struct Picture {
  std::vector<uint32_t> px = std::vector<uint32_t>(256 * 224, 0xDEADBEEF);
  uint32_t at(int x, int line) const { return px[(line - 1) * 256 + x]; }
};

// Composes lines first..last (1-based) with the given renderer flags.
inline void ComposeWith(Ppu *ppu, Picture &pic, int first, int last, uint32_t flags) {
  PpuBeginDrawing(ppu, pic.px.data(), 256 * 4, flags);
  for (int line = first; line <= last; line++) PpuDrawVisibleLine(ppu, line, true, false);
}

// The first column and line (1-based) where two pictures differ, or -1.
inline int FirstDifference(const Picture &a, const Picture &b, int *line) {
  for (size_t i = 0; i < a.px.size(); i++)
    if (a.px[i] != b.px[i]) {
      *line = static_cast<int>(i / 256) + 1;
      return static_cast<int>(i % 256);
    }
  return -1;
}

// Composes lines first..last (1-based) with the fast composer.  Every scene
// composed this way is also drawn by the per-pixel renderer on a copy of the
// record: the two renderers must agree pixel for pixel.
inline void Compose(Ppu *ppu, Picture &pic, int first = 1, int last = 224,
                    uint32_t flags = kPpuRenderFast) {
  PpuPtr copy(ppu_init());
  *copy = *ppu;
  // The copy must not reach the original's capture or extra outputs (its
  // release would unbind the original's capture).
  copy->hdCapture = nullptr;
  copy->hdFrameCapture = nullptr;
  for (uint32_t *&o : copy->overlayPixels) o = nullptr;
  ComposeWith(ppu, pic, first, last, flags);
  Picture ref;
  ref.px = pic.px;
  ComposeWith(copy.get(), ref, first, last, flags & ~kPpuRenderFast);
  int line = 0, x = FirstDifference(pic, ref, &line);
  EXPECT_EQ(x, -1) << "per-pixel renderer differs at " << x << "," << line << ": "
                   << std::hex << pic.at(x < 0 ? 0 : x, line < 1 ? 1 : line) << " vs "
                   << ref.at(x < 0 ? 0 : x, line < 1 ? 1 : line);
}

void WritePng(const std::string &name, const Picture &pic);

// Checks the picture against its golden CRC; writes the PNG on a mismatch.
inline void ExpectGolden(const char *name, const Picture &pic, uint32_t golden) {
  uint32_t crc = crc32_compute(pic.px.data(), pic.px.size() * 4);
  if (crc != golden || getenv("SKV_PPU_WRITE_PNG")) WritePng(name, pic);
  EXPECT_EQ(crc, golden) << "picture " << name << " differs; see ppu_golden/" << name << ".png";
}

}  // namespace ppuscene
