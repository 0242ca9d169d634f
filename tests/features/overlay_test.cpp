// Overlay drawing: clipping, the font's lookup rules, scaling, blending and
// the fit of a panel into a frame.
#include "features/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "features/font8x8.h"
#include "support/canvas_check.h"

namespace {

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  // The canvas as rows of '#' (the colour) and '.' (anything else).
  std::string art(uint32_t ink) const {
    std::string s;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) s += at(x, y) == ink ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

constexpr uint32_t kInk = 0xFFFFFFFF;

TEST(OverlayFont, GlyphRowsMatchTheSampleShapes) {
  struct Case {
    char ch;
    uint8_t rows[8];
  } cases[] = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'0', {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00}},
      {'A', {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00}}, {'S', {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00}},
      {'?', {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case &c : cases)
    for (int r = 0; r < 8; r++) EXPECT_EQ(FONT8X8[c.ch - 0x20][r], c.rows[r]) << c.ch << " row " << r;
  // Every printable glyph but the space has ink, and no two are the same.
  for (int g = 1; g < 95; g++) {
    uint64_t bits = 0, other = 0;
    for (int r = 0; r < 8; r++) bits |= uint64_t(FONT8X8[g][r]) << (8 * r);
    EXPECT_NE(bits, 0u) << char(0x20 + g);
    for (int o = 0; o < g; o++) {
      other = 0;
      for (int r = 0; r < 8; r++) other |= uint64_t(FONT8X8[o][r]) << (8 * r);
      EXPECT_NE(bits, other) << char(0x20 + g) << " looks like " << char(0x20 + o);
    }
  }
}

TEST(OverlayFont, LookupFoldsLowerCaseAndShowsQuestionMarkOutsideTheRange) {
  const uint8_t *question = snes_ovl_glyph('?');
  EXPECT_EQ(snes_ovl_glyph('a'), snes_ovl_glyph('A'));
  EXPECT_EQ(snes_ovl_glyph('z'), snes_ovl_glyph('Z'));
  for (int ch : {int('['), int('~'), int('\n'), 0x1F, 0x7F, 0xC3, -61}) EXPECT_EQ(snes_ovl_glyph(ch), question) << ch;
  EXPECT_EQ(snes_ovl_glyph('Z'), FONT8X8['Z' - 0x20]);
}

TEST(OverlayShapes, RectanglesClipAtEveryEdgeAndOutsideChangesNothing) {
  struct Case {
    const char *name;
    int x, y, w, h;
    const char *art;
  } cases[] = {
      {"straddles top-left", -2, -1, 4, 3, "##....\n##....\n......\n......\n"},
      {"straddles bottom-right", 4, 2, 5, 5, "......\n......\n....##\n....##\n"},
      {"wholly outside right", 6, 0, 3, 3, "......\n......\n......\n......\n"},
      {"wholly outside above", 0, -5, 6, 5, "......\n......\n......\n......\n"},
      {"far off, huge", 2000000000, 2000000000, 2000000000, 2000000000, "......\n......\n......\n......\n"},
      {"zero width", 1, 1, 0, 2, "......\n......\n......\n......\n"},
  };
  for (const Case &c : cases) {
    Canvas canvas(6, 4);
    snes_ovl_fill_rect(canvas.px.data(), canvas.w, canvas.h, c.x, c.y, c.w, c.h, kInk);
    EXPECT_EQ(canvas.art(kInk), c.art) << c.name;
  }
  Canvas outline(6, 4);
  snes_ovl_stroke_rect(outline.px.data(), 6, 4, 1, 0, 4, 4, kInk);
  EXPECT_EQ(outline.art(kInk), ".####.\n.#..#.\n.#..#.\n.####.\n");
  snes_ovl_fill_rect(nullptr, 6, 4, 0, 0, 6, 4, kInk);  // null canvas: nothing, no crash
}

TEST(OverlayShapes, DiscKeepsOffsetsWithinTheRadiusAndButtonClipsAtTheCorner) {
  Canvas disc(5, 5);
  snes_ovl_fill_disc(disc.px.data(), 5, 5, 2, 2, 2, kInk);
  EXPECT_EQ(disc.art(kInk), "..#..\n.###.\n#####\n.###.\n..#..\n");
  snes_ovl_fill_disc(disc.px.data(), 5, 5, 2, 2, -1, 0xFF000000);
  EXPECT_EQ(disc.art(kInk), "..#..\n.###.\n#####\n.###.\n..#..\n") << "a negative radius draws nothing";

  // The whole button on a 19x19 canvas: ring, background, letter.
  Canvas full(19, 19);
  snes_ovl_draw_button(full.px.data(), 19, 19, 0, 0, 'A', kInk);
  EXPECT_EQ(full.at(9, 0), kInk) << "the ring's top";
  EXPECT_EQ(full.at(9, 1), kOvlButtonBackground);
  EXPECT_EQ(full.at(0, 0), 0u) << "outside the disc";
  EXPECT_EQ(full.at(5 + 2, 5 + 0), kInk) << "the A's top row starts in column 2";
  EXPECT_EQ(full.at(5 + 0, 5 + 0), kOvlButtonBackground);

  // Drawn at (-5, -5) on a small canvas, only the lower-right part shows,
  // and it is the same pixels as the whole icon's.
  Canvas part(16, 16);
  snes_ovl_draw_button(part.px.data(), 16, 16, -5, -5, 'A', kInk);
  for (int y = 0; y < 14; y++)
    for (int x = 0; x < 14; x++) EXPECT_EQ(part.at(x, y), full.at(x + 5, y + 5)) << x << "," << y;
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(part.at(15, i), 0u);
    EXPECT_EQ(part.at(i, 15), 0u);
  }
}

TEST(OverlayText, LowerCaseScaleAndAdvance) {
  Canvas upper(40, 10), lower(40, 10);
  snes_ovl_draw_text(upper.px.data(), 40, 10, 1, 1, "SAVE", kInk, 1);
  snes_ovl_draw_text(lower.px.data(), 40, 10, 1, 1, "save", kInk, 1);
  EXPECT_EQ(upper.px, lower.px);

  // "[" and "~" draw the "?" glyph.
  Canvas odd(16, 8), question(16, 8);
  snes_ovl_draw_text(odd.px.data(), 16, 8, 0, 0, "[~", kInk, 1);
  snes_ovl_draw_text(question.px.data(), 16, 8, 0, 0, "??", kInk, 1);
  EXPECT_EQ(odd.px, question.px);

  // Scale 2: "-" twice, each bar a 12x2 block, the second 16 pixels on.
  Canvas big(34, 16);
  snes_ovl_draw_text(big.px.data(), 34, 16, 1, 0, "--", kInk, 2);
  std::string row_bar = "." + std::string(12, '#') + "...." + std::string(12, '#') + ".....\n";
  std::string row_empty = std::string(34, '.') + "\n";
  std::string want;
  for (int y = 0; y < 16; y++) want += (y == 6 || y == 7) ? row_bar : row_empty;
  EXPECT_EQ(big.art(kInk), want);

  // Clear glyph bits leave the canvas; scale 0 and null draw nothing.
  Canvas bg(8, 8, 0xFF123456);
  snes_ovl_draw_char(bg.px.data(), 8, 8, 0, 0, ' ', kInk, 1);
  snes_ovl_draw_char(bg.px.data(), 8, 8, 0, 0, 'A', kInk, 0);
  snes_ovl_draw_text(bg.px.data(), 8, 8, 0, 0, nullptr, kInk, 1);
  for (uint32_t p : bg.px) EXPECT_EQ(p, 0xFF123456u);
}

TEST(OverlayBlit, AlphaRulesAndNearestNeighbourSampling) {
  // One row of a 3-pixel panel: opaque, transparent, half.
  const uint32_t panel[3] = {0xFF102030, 0x00FFFFFF, 0x80FFFFFF};
  uint32_t frame[3] = {0xFF000000, 0xFF000000, 0xFF000000};
  snes_ovl_blit_panel_rect(frame, 12, 3, 1, panel, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(frame[0], 0xFF102030u) << "opaque pixels keep their alpha";
  EXPECT_EQ(frame[1], 0xFF000000u);
  EXPECT_EQ(frame[2], 0xFF808080u);

  // A 2x2 panel onto a 5x3 rectangle at (-1, 0) of a 4x3 frame with a
  // wider row stride: sample columns 0,0,0,1,1 and rows 0,0,1, clipped left.
  const uint32_t quad[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
  std::vector<uint32_t> wide(6 * 3, 0);
  snes_ovl_blit_panel_rect(wide.data(), 24, 4, 3, quad, 2, 2, -1, 0, 5, 3);
  const uint32_t want[18] = {0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002, 0, 0,
                             0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002, 0, 0,
                             0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004, 0, 0};
  for (int i = 0; i < 18; i++) EXPECT_EQ(wide[i], want[i]) << i;

  // Upscale: 2x1 onto 5x2, and nothing for bad sizes.
  const uint32_t src[2] = {1, 2};
  uint32_t up[10] = {};
  snes_ovl_upscale_frame(up, 20, 5, 2, src, 8, 2, 1);
  const uint32_t up_want[10] = {1, 1, 1, 2, 2, 1, 1, 1, 2, 2};
  for (int i = 0; i < 10; i++) EXPECT_EQ(up[i], up_want[i]) << i;
  uint32_t untouched[2] = {7, 7};
  snes_ovl_upscale_frame(untouched, 0, 2, 1, src, 8, 2, 1);
  snes_ovl_blit_panel_rect(untouched, 8, 2, 1, panel, 3, 1, 0, 0, 0, 1);
  EXPECT_EQ(untouched[0], 7u);
  EXPECT_EQ(untouched[1], 7u);
}

TEST(OverlayBlit, FitCentresThePanelWithItsAspect) {
  struct Case {
    int dw, dh, pw, ph;
    int left, top, w, h;
  } cases[] = {
      {1920, 1080, 512, 448, 343, 0, 1234, 1079},
      {256, 400, 256, 224, 0, 88, 256, 224},  // width-limited: centred vertically
      {10, 10, 10, 10, 0, 0, 10, 10},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> panel(size_t(c.pw) * c.ph, 0xFFFFFFFF);
    std::vector<uint32_t> frame(size_t(c.dw) * c.dh, 0);
    snes_ovl_blit_panel(frame.data(), c.dw * 4, c.dw, c.dh, panel.data(), c.pw, c.ph);
    int minx = c.dw, miny = c.dh, maxx = -1, maxy = -1;
    for (int y = 0; y < c.dh; y++)
      for (int x = 0; x < c.dw; x++)
        if (frame[size_t(y) * c.dw + x]) {
          minx = std::min(minx, x), miny = std::min(miny, y);
          maxx = std::max(maxx, x), maxy = std::max(maxy, y);
        }
    EXPECT_EQ(minx, c.left) << c.dw << "x" << c.dh;
    EXPECT_EQ(miny, c.top) << c.dw << "x" << c.dh;
    EXPECT_EQ(maxx - minx + 1, c.w) << c.dw << "x" << c.dh;
    EXPECT_EQ(maxy - miny + 1, c.h) << c.dw << "x" << c.dh;
  }
}

}  // namespace

namespace {

// A small panel drawn with every primitive (box, outline, disc, button,
// text at two scales) and fitted into a frame, against its recorded CRC.
TEST(OverlayPicture, PanelOfEveryPrimitiveMatchesItsRecordedCrc) {
  Canvas panel(64, 24, 0xC0202020);
  snes_ovl_stroke_rect(panel.px.data(), 64, 24, 0, 0, 64, 24, 0xFFC0C0C0);
  snes_ovl_fill_rect(panel.px.data(), 64, 24, 2, 2, 10, 4, 0xFF3060FF);
  snes_ovl_draw_text(panel.px.data(), 64, 24, 2, 7, "x", 0xFF40FF40, 2);
  snes_ovl_draw_button(panel.px.data(), 64, 24, 20, 2, 'B', kInk);
  snes_ovl_draw_text(panel.px.data(), 64, 24, 40, 3, "OK", kInk, 1);
  snes_ovl_fill_disc(panel.px.data(), 64, 24, 56, 16, 5, 0xFFFF4040);
  EXPECT_TRUE(skvtest::CanvasCrcIs("overlay_panel", panel.px.data(), 64, 24, 0xB1884A54));
  Canvas frame(100, 40, 0xFF000000);
  snes_ovl_blit_panel(frame.px.data(), 100 * 4, 100, 40, panel.px.data(), 64, 24);
  EXPECT_TRUE(skvtest::CanvasCrcIs("overlay_panel_fit", frame.px.data(), 100, 40, 0x48F3373A));
}

}  // namespace
