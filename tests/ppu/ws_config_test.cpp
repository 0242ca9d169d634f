// Widescreen configuration: extents and their derivation, band validation,
// and the margin placement routines (span split, margin gaps, merges).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "ppu/ppu_widescreen.h"

using namespace ppuscene;

namespace {

// A Mode 1 picture with three layers, sprites and a window.
void BuildScene(Ppu *ppu) {
  // The order of the VRAM writes below matters, because maps, background characters and sprite
  // characters overlap in places. Moving one loop changes the picture, though callers only compare
  // it with itself.
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  // Mode 1 with BG3 priority set. The maps sit at words 0x0000, 0x0400 and 0x0800, and all three
  // layers take their characters from word 0x2000.
  ppu->regs.bgmode = 0x09;
  ppu->regs.bgsc[0] = 0x00;
  ppu->regs.bgsc[1] = 0x04;
  ppu->regs.bgsc[2] = 0x08;
  ppu->regs.bg12nba = 0x22;
  ppu->regs.bg34nba = 0x02;
  for (int k = 1; k < 8; k++) SetSolidTile(ppu, 4, 0x2000 + 16 * k, k);
  // BG3 has 2-bit characters of 8 words in the same area. Its character 1 is the upper half of
  // 4-bit character 0, and its characters 2 and 3 fill 4-bit character 1, so this loop has to run
  // after the one above to decide what those hold.
  for (int k = 1; k < 4; k++) SetSolidTile(ppu, 2, 0x2000 + 8 * k, k);
  for (int i = 0; i < 1024; i++) {
    // Seven and five do not divide the 32 entries of a map row, so tiles and priorities shift from
    // row to row and a picture displaced by whole tiles would show.
    ppu->vram[0x0000 + i] = Entry(1 + i % 7, i % 3, i % 5 == 0);
    ppu->vram[0x0400 + i] = Entry((i * 3) % 8, 1);
    ppu->vram[0x0800 + i] = Entry(i % 4, 2, i % 7 == 0);
  }
  ppu->regs.hscroll[0] = 13;
  ppu->regs.vscroll[1] = 7;
  // Sprite tile 1 at name base 0 lies in words 0x0010 to 0x001F, which are also entries 16 to 31
  // of BG1's first map row. It must follow the map loop, or the loop would overwrite the
  // character.
  SetSolidTile(ppu, 4, 0x0010, 5);
  SetSprite(ppu, 0, 0, 20, 1, 1, 2);
  // Starting at column 250, an 8-pixel sprite crosses the right edge of the view and ends at
  // column 257.
  SetSprite(ppu, 1, 250, 100, 1, 2, 3);
  ppu->regs.tm = 0x17;
  ppu->regs.ts = 0x02;
  // Only BG1 is masked on the main screen, in columns 30 to 90 inclusive. Colour math then halves
  // the sum of BG1 and the subscreen, which shows BG2.
  ppu->regs.tmw = 0x01;
  ppu->regs.w12sel = 0x02;
  ppu->regs.window[0] = 30;
  ppu->regs.window[1] = 90;
  ppu->regs.cgwsel = 0x02;
  ppu->regs.cgadsub = 0x41;
}

// A line buffer addressed by screen column. Columns left of the view are negative, so at() adds
// the origin and x must stay between -kPpuLineOrigin and kPpuLineWidth - kPpuLineOrigin - 1. The
// merge routines take data(), which points at the leftmost column, not at column 0.
struct Line {
  // Starts as backdrop throughout, so a column that still holds the backdrop word after a merge
  // was not written.
  std::vector<uint16_t> w = std::vector<uint16_t>(kPpuLineWidth, kPpuBackdropWord);
  uint16_t &at(int x) { return w[x + kPpuLineOrigin]; }
  uint16_t *data() { return w.data(); }
};

// A source line whose word names its column (and beats the backdrop).
Line ColumnLine() {
  Line l;
  // Fills the whole buffer, margins included, so a merge that reads outside the 256 central
  // columns still yields a recognisable word.
  for (int x = -kPpuLineOrigin; x < kPpuLineWidth - kPpuLineOrigin; x++)
    l.at(x) = static_cast<uint16_t>(0x1000 + (x & 0x3FF));
  return l;
}
// The word ColumnLine stores for column x, so expectations can name the source column. The mask
// keeps negative columns distinct: -20 gives 0x13EC. Both formulas must stay the same.
uint16_t Col(int x) { return static_cast<uint16_t>(0x1000 + (x & 0x3FF)); }

// Builds a span list from its edges: n edges make n - 1 spans, and bit k of bits masks the span
// from edge k to edge k + 1. Pass at least two edges in ascending order.
PpuWindows Spans(std::initializer_list<int> edges, uint8_t bits = 0) {
  PpuWindows w{};
  int n = 0;
  for (int e : edges) w.edges[n++] = static_cast<int16_t>(e);
  w.nr = static_cast<uint8_t>(n - 1);
  w.bits = bits;
  return w;
}

}  // namespace

// No extra space, so no margins: every widescreen setting leaves the
// 256-pixel picture exactly as it was, and PpuSetExtraSpace(0) clears the
// layer settings.
TEST(WsConfig, ZeroExtraSpaceLeavesThePictureIdentical) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  BuildScene(ppu);
  Picture plain;
  Compose(ppu, plain);

  // From here on each setting gets a value that would show if margins existed, while the capacity
  // stays 0.
  PpuSetExtraSpace(ppu, 0);
  PpuSetWidescreenLayerClamp(ppu, 1);
  PpuSetWidescreenLayerMirror(ppu, 2);
  PpuSetWidescreenLayerRepeat(ppu, 4);
  for (int layer = 0; layer < 4; layer++) {
    PpuSetWidescreenLayerClampBand(ppu, layer, 10, 40);
    PpuSetWidescreenLayerRepeatBand(ppu, layer, 50, 80);
    PpuSetWidescreenLayerStretchBand(ppu, layer, 90, 120);
    PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, layer, 130, 160, 40, 200);
    PpuSetWidescreenLayerMarginGap(ppu, layer, 8, 8);
    PpuSetWidescreenLayerViewportInset(ppu, layer, 4, 4);
    PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 1, layer, 1, 224, -100, 400);
    // The split moves its outer parts by the extra space. With 0 columns the segments map each
    // source range onto itself.
    PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 2, layer, 170, 224, 16, 64, 96, 200);
  }
  // The range 10 to 200 is narrower than the view, yet without margins the clip must take nothing
  // from the picture.
  PpuSetWidescreenLayerWorldClipBand(ppu, 4, 1, 224, 0, 10, 200);
  PpuSetWidescreenWindowExpansion(ppu, 0x3F, 3);
  PpuSetWidescreenLayerMask(ppu, 0x5);
  PpuSetWidescreenBg3Widen(ppu, 1);
  // The sides are limited by the capacity, so 100 columns each still come to 0, and anchoring
  // afterwards shares out a total of 0.
  PpuSetExtraSideSpace(ppu, 100, 100, 3);
  PpuSetWidescreenViewAnchor(ppu, true);
  Picture configured;
  Compose(ppu, configured);
  EXPECT_EQ(configured.px, plain.px);

  PpuSetExtraSpace(ppu, 0);
  EXPECT_EQ(ppu->layerClamp | ppu->layerMirror | ppu->layerRepeat | ppu->windowExpansion, 0);
  EXPECT_EQ(ppu->viewAnchor, 0);
  // Checks the band and inset settings as one run of bytes. This relies on the Ppu struct
  // declaring them as a block from clampBandStart to the four bytes of viewportInsetRight; moving
  // either end changes what is checked.
  const uint8_t *from = ppu->clampBandStart;
  const uint8_t *to = ppu->viewportInsetRight + 4;
  EXPECT_TRUE(std::all_of(from, to, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(ppu->wsLayerMask, 0x5);  // view-level settings stay
  EXPECT_EQ(ppu->bg3Widen, 1);
  EXPECT_EQ(ppu->sideParam, 3);
  Picture cleared;
  Compose(ppu, cleared);
  EXPECT_EQ(cleared.px, plain.px);
}

TEST(WsConfig, ExtentsFollowCapacitySidesAndAnchor) {
  struct Case {
    const char *what;
    void (*apply)(Ppu *);
    int extraLeft, extraRight, surfaceLeft, surfaceRight, extraSpace;
  } cases[] = {
      {"capacity above 272", [](Ppu *p) { PpuSetExtraSpace(p, 300); }, 272, 272, 272, 272, 272},
      {"centred", [](Ppu *p) { PpuSetExtraSpaceCentered(p, 100); }, 0, 0, 100, 100, 100},
      {"sides capped by capacity",
       [](Ppu *p) { PpuSetExtraSpace(p, 64); PpuSetExtraSideSpace(p, 100, 10, 0); }, 64, 10, 64, 64,
       64},
      {"negative sides", [](Ppu *p) { PpuSetExtraSpace(p, 64); PpuSetExtraSideSpace(p, -5, -1, 0); },
       0, 0, 64, 64, 64},
      {"anchored sides",
       [](Ppu *p) {
         // Anchored sides share twice the capacity, here 128 columns, instead of being capped at
         // 64 each. 100 + 10 leaves 18 spare, split 9 and 9, so the surface reaches 109 to the
         // left and 19 to the right.
         PpuSetExtraSpace(p, 64);
         PpuSetWidescreenViewAnchor(p, true);
         PpuSetExtraSideSpace(p, 100, 10, 0);
       },
       100, 10, 109, 19, 64},
      {"anchored, all to the left",
       [](Ppu *p) {
         // The left side is served first: it takes all 128 columns, and nothing remains for the
         // right or as spare.
         PpuSetExtraSpace(p, 64);
         PpuSetWidescreenViewAnchor(p, true);
         PpuSetExtraSideSpace(p, 500, 500, 0);
       },
       128, 0, 128, 0, 64},
      {"anchor re-derives from the current sides",
       [](Ppu *p) {
         // Same rule with the calls in the other order: 40 + 8 leaves 80 of 128 spare, 40 for each
         // side, giving surfaces of 80 and 48.
         PpuSetExtraSpace(p, 64);
         PpuSetExtraSideSpace(p, 40, 8, 0);
         PpuSetWidescreenViewAnchor(p, true);
       },
       40, 8, 80, 48, 64},
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    c.apply(p.get());
    EXPECT_EQ(p->extraLeft, c.extraLeft) << c.what;
    EXPECT_EQ(p->extraRight, c.extraRight) << c.what;
    EXPECT_EQ(p->surfaceLeft, c.surfaceLeft) << c.what;
    EXPECT_EQ(p->surfaceRight, c.surfaceRight) << c.what;
    EXPECT_EQ(p->extraSpace, c.extraSpace) << c.what;
  }
  PpuPtr p = MakePpu();
  // The third argument is capped at 16, independently of the two extents.
  PpuSetExtraSideSpace(p.get(), 0, 0, 40);
  EXPECT_EQ(p->sideParam, 16);
}

TEST(WsConfig, BandValidation) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 2, 10, 50, 20, 200);
  // Anchor bands are stored four layers to a slot, so slot 1, layer 2 is entry 1 x 4 + 2 = 6.
  EXPECT_EQ(ppu->anchorBandXStart[6], 20);
  EXPECT_EQ(ppu->anchorBandLineEnd[6], 50);
  // A bad range for a valid slot and layer does not keep the earlier band: the entry is zeroed.
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 1, 2, 10, 50, 0, 200);  // X start must be above 0
  EXPECT_EQ(ppu->anchorBandXEnd[6], 0);
  EXPECT_EQ(ppu->anchorBandLineStart[6], 0);
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 2, 0, 10, 50, 20, 200);  // no slot 2
  PpuSetWidescreenLayerClampBand(ppu, 4, 10, 50);                  // no layer 4
  // Cut to a byte, 300 would become 44, a believable end line, so the range has to be checked
  // before it is stored.
  PpuSetWidescreenLayerClampBand(ppu, 3, 10, 300);                 // line beyond a byte
  EXPECT_EQ(ppu->clampBandEnd[3], 0);

  // World bands: clip sets the entry's clip bit and mode, mirror clears them.
  PpuSetWidescreenLayerWorldClipBandSlot(ppu, 1, 4, 0, 200, 2, -50, 300);
  // World bands hold five layers to a slot, sprites being layer 4, so this is entry 1 x 5 + 4 = 9
  // and clip bit 1 << 4. The mode is stored plus one, which leaves 0 for an entry that does not
  // clip.
  EXPECT_EQ(ppu->worldBandClip[1], 0x10);
  EXPECT_EQ(ppu->worldBandClipMode[9], 3);
  EXPECT_EQ(ppu->worldBandStart[9], -50);
  PpuSetWidescreenLayerWorldClipBandSlot(ppu, 1, 4, 0, 200, 4, 0, 10);  // mode 4: ignored
  // Unlike a bad anchor range, an unknown clip mode leaves the earlier band in place.
  EXPECT_EQ(ppu->worldBandEnd[9], 300);
  // Sets a clip on slot 0, layer 1 first, so that the mirror call on the same entry has a bit and
  // a mode to clear.
  PpuSetWidescreenLayerWorldClipBand(ppu, 1, 0, 200, 0, 0, 100);
  PpuSetWidescreenLayerWorldMirrorBand(ppu, 1, 5, 6, 0, 100);
  EXPECT_EQ(ppu->worldBandClip[0], 0);
  EXPECT_EQ(ppu->worldBandClipMode[1], 0);
  EXPECT_EQ(ppu->worldBandLineStart[1], 5);
  PpuSetWidescreenLayerWorldRepeatBand(ppu, 2, 0, 100, 10, 40, 64);
  // The world is 40 - 10 = 30 columns wide, so the requested period of 64 is cut to 30. A period
  // of 0 below clears the whole entry.
  EXPECT_EQ(ppu->worldBandPeriod[2], 30);  // no longer than the world
  PpuSetWidescreenLayerWorldRepeatBand(ppu, 2, 0, 100, 10, 40, 0);
  EXPECT_EQ(ppu->worldBandPeriod[2], 0);
  EXPECT_EQ(ppu->worldBandLineEnd[2], 0);
  EXPECT_EQ(ppu->worldBandEnd[2], 0);

  // Elastic bands: segments in target order, sources inside the picture.
  struct Case {
    const char *what;
    std::vector<PpuElasticSegment> segs;
    int lineStart, lineEnd;
    bool ok;
  } cases[] = {
      {"two segments", {{0, 128, -64, 128}, {128, 256, 128, 320}}, 0, 224, true},
      {"overlapping targets", {{0, 128, -64, 128}, {128, 256, 100, 320}}, 0, 224, false},
      {"source past 256", {{0, 257, 0, 256}}, 0, 224, false},
      {"negative source", {{-1, 100, 0, 256}}, 0, 224, false},
      {"empty target", {{0, 100, 50, 50}}, 0, 224, false},
      {"empty lines", {{0, 256, 0, 256}}, 30, 30, false},
      {"nine segments", std::vector<PpuElasticSegment>(9, {0, 1, 0, 1}), 0, 224, false},
  };
  for (const Case &c : cases) {
    // Installs a valid band before each case; otherwise a rejected one could pass merely because
    // the entry was already empty.
    PpuSetWidescreenLayerElasticBandSlot(ppu, 0, 1, 0, 224, cases[0].segs.data(), 2);
    PpuSetWidescreenLayerElasticBandSlot(ppu, 0, 1, c.lineStart, c.lineEnd, c.segs.data(),
                                         static_cast<int>(c.segs.size()));
    EXPECT_EQ(ppu->elasticBandCount[1], c.ok ? c.segs.size() : 0u) << c.what;
    if (!c.ok) {
      EXPECT_EQ(ppu->elasticBandLineEnd[1], 0) << c.what;
      EXPECT_EQ(ppu->elasticBandSegments[1][0].targetEnd, 0) << c.what;
    }
  }
}

TEST(WsConfig, ElasticSplitBand) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  PpuSetExtraSpace(ppu, 32);
  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 3, 0, 224, 16, 64, 96, 200));
  const int i = 5 * 4 + 3;
  // With 32 extra columns the outer parts move outward unscaled (0-16 to -32, 200-256 to 232), the
  // middle 64-96 stays, and the two gaps stretch to fill the difference: 48 columns become 80, and
  // 104 become 136.
  const PpuElasticSegment want[5] = {
      {0, 16, -32, -16}, {16, 64, -16, 64}, {64, 96, 64, 96}, {96, 200, 96, 232},
      {200, 256, 232, 288}};
  ASSERT_EQ(ppu->elasticBandCount[i], 5);
  EXPECT_EQ(memcmp(ppu->elasticBandSegments[i], want, sizeof want), 0);

  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 3, 0, 224, 0, 64, 64, 256));
  EXPECT_EQ(ppu->elasticBandCount[i], 2);  // no leading, middle or trailing segment
  // A gap that starts where it ends is no gap, so nothing is stretched or moved and the picture
  // maps to 0-256 despite the margins.
  ASSERT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 3, 0, 224, 0, 0, 0, 0));
  ASSERT_EQ(ppu->elasticBandCount[i], 1);
  EXPECT_EQ(ppu->elasticBandSegments[i][0].sourceEnd, 256);
  EXPECT_EQ(ppu->elasticBandSegments[i][0].targetEnd, 256);
  // A keep range starting inside the gap cannot be built: cleared, false.
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 3, 0, 224, 16, 64, 40, 200));
  EXPECT_EQ(ppu->elasticBandCount[i], 0);
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 5, 3, 50, 50, 0, 0, 0, 0));
}

TEST(WsConfig, WindowsSplit) {
  struct Case {
    const char *what;
    PpuWindows in;
    int x;
    PpuWindows out;
  } cases[] = {
      {"single span at 0", Spans({-8, 264}), 0, Spans({-8, 0, 264})},
      {"on an edge", Spans({-8, 100, 264}, 2), 100, Spans({-8, 100, 264}, 2)},
      {"outside", Spans({0, 256}), 300, Spans({0, 256})},
      {"masked middle span", Spans({-32, 50, 120, 288}, 0b010), 80,
       Spans({-32, 50, 80, 120, 288}, 0b0110)},
      {"mask bits above move up", Spans({-32, 10, 120, 288}, 0b101), 0,
       Spans({-32, 0, 10, 120, 288}, 0b1011)},
      {"full list", Spans({0, 1, 2, 3, 4, 5, 6, 256}), 100, Spans({0, 1, 2, 3, 4, 5, 6, 256})},
  };
  for (const Case &c : cases) {
    PpuWindows w = c.in;
    // Each span's value is ten times its position from 1, so a copied or shifted value can be told
    // apart.
    int16_t values[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    PpuWindowsSplit(&w, values, c.x);
    ASSERT_EQ(w.nr, c.out.nr) << c.what;
    EXPECT_EQ(w.bits, c.out.bits) << c.what;
    for (int i = 0; i <= w.nr; i++) EXPECT_EQ(w.edges[i], c.out.edges[i]) << c.what << " " << i;
    // The list grew, so x lies strictly inside span k, and both halves must carry its value. The
    // old last value must have moved to the new end: splitting the middle of three spans gives 10,
    // 20, 20, 30.
    if (w.nr > c.in.nr) {
      int k = 0;
      while (c.in.edges[k + 1] <= c.x) k++;
      EXPECT_EQ(values[k], values[k + 1]) << c.what;
      EXPECT_EQ(values[w.nr - 1], 10 * c.in.nr) << c.what;
    }
  }
}

TEST(WsConfig, MarginGapOffsetsMarginSpans) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  PpuSetExtraSpace(ppu, 32);
  PpuSetWidescreenLayerMarginGap(ppu, 1, 5, 7);
  PpuWindows w = Spans({-32, 100, 288}, 0b10);
  int16_t values[8] = {1, 2};
  // The routine splits at 0 and 256, then lowers the left margin's value by 5 and raises the right
  // margin's by 7. Mask bit 1 covered 100 to 288, so after both splits it covers spans 2 and 3.
  PpuApplyMarginGap(ppu, 1, &w, values);
  ASSERT_EQ(w.nr, 4);
  const int16_t edges[5] = {-32, 0, 100, 256, 288};
  const int16_t want[4] = {1 - 5, 1, 2, 2 + 7};
  for (int i = 0; i < 5; i++) EXPECT_EQ(w.edges[i], edges[i]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(values[i], want[i]) << i;
  EXPECT_EQ(w.bits, 0b1100);

  PpuWindows none = Spans({-32, 288});
  int16_t v2[8] = {3};
  PpuApplyMarginGap(ppu, 0, &none, v2);  // layer without gaps
  EXPECT_EQ(none.nr, 1);
  // Layer 1 has gaps here, but centred space leaves both extents at 0, so there is no margin span
  // to offset.
  PpuSetExtraSpaceCentered(ppu, 32);  // margins not drawn
  PpuSetWidescreenLayerMarginGap(ppu, 1, 5, 7);
  PpuApplyMarginGap(ppu, 1, &none, v2);
  EXPECT_EQ(none.nr, 1);
}

TEST(WsConfig, PaddedMerge) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  PpuSetExtraSpace(ppu, 16);
  // Makes the surface wider than the drawn extents of 16, so the last case can show which of the
  // two limits the merge follows.
  ppu->surfaceLeft = ppu->surfaceRight = 24;
  Line src = ColumnLine();
  struct Case {
    bool repeat, surface;
    int left, right;
    uint16_t at_m1, at_m16, at_256, at_271;
  } cases[] = {
      {false, false, 16, 16, Col(1), Col(16), Col(254), Col(239)},
      {true, false, 16, 16, Col(255), Col(240), Col(0), Col(15)},
      {false, true, 24, 24, Col(1), Col(16), Col(254), Col(239)},
  };
  for (const Case &c : cases) {
    Line dst;
    // The merge keeps the larger word in each column, and 0xF000 exceeds every word of the source
    // line.
    dst.at(5) = 0xF000;  // a larger word already there stays
    PpuMergePaddedBackground(ppu, dst.data(), src.data(), c.repeat, c.surface);
    EXPECT_EQ(dst.at(5), 0xF000);
    EXPECT_EQ(dst.at(6), Col(6));
    // Mirroring turns on the edge column without repeating it (-1 reads 1, 256 reads 254), while
    // repeating wraps by 256 (-1 reads 255, 256 reads 0).
    EXPECT_EQ(dst.at(-1), c.at_m1);
    EXPECT_EQ(dst.at(-16), c.at_m16);
    EXPECT_EQ(dst.at(256), c.at_256);
    EXPECT_EQ(dst.at(271), c.at_271);
    EXPECT_EQ(dst.at(-c.left - 1), kPpuBackdropWord);
    EXPECT_EQ(dst.at(256 + c.right), kPpuBackdropWord);
    EXPECT_NE(dst.at(-c.left), kPpuBackdropWord);
  }
  PpuSetExtraSpace(ppu, 0);
  Line dst;
  PpuMergePaddedBackground(ppu, dst.data(), src.data(), false, false);
  EXPECT_EQ(dst.at(-1), kPpuBackdropWord);
  EXPECT_EQ(dst.at(256), kPpuBackdropWord);
}

TEST(WsConfig, WorldBoundedMerge) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  PpuSetExtraSpace(ppu, 32);
  Line src = ColumnLine();
  // World [-20, 270) in screen columns (origin 100).
  const int ws = 80, we = 370, origin = 100;
  {
    Line dst;
    // Clipping: only columns inside the world are copied, including those in the margins. Its end
    // is exclusive, so 269 is the last.
    PpuMergeWorldBoundedBackground(ppu, dst.data(), src.data(), ws, we, origin, true, 0);
    EXPECT_EQ(dst.at(-20), Col(-20));
    EXPECT_EQ(dst.at(-21), kPpuBackdropWord);
    EXPECT_EQ(dst.at(269), Col(269));
    EXPECT_EQ(dst.at(270), kPpuBackdropWord);
  }
  {  // period 8: the first 8 world columns repeat to the west, the last 8 east
    Line dst;
    PpuMergeWorldBoundedBackground(ppu, dst.data(), src.data(), ws, we, origin, false, 8);
    // Columns outside the world step inward by 8 until they land in it: -29 needs two steps to
    // reach -13, and 278 needs two to reach 262.
    EXPECT_EQ(dst.at(-21), Col(-13));
    EXPECT_EQ(dst.at(-28), Col(-20));
    EXPECT_EQ(dst.at(-29), Col(-13));
    EXPECT_EQ(dst.at(270), Col(262));
    EXPECT_EQ(dst.at(277), Col(269));
    EXPECT_EQ(dst.at(278), Col(262));
    EXPECT_EQ(dst.at(-5), Col(-5));
  }
  {  // mirror at the world's edges, view columns included
    Line dst;
    // World 110 to 300 is screen columns 10 to 199. Here the edge column is repeated, unlike in
    // the padded merge: x reads 19 - x on the left and 399 - x on the right, so -32 reads 51 and
    // 287 reads 112.
    PpuMergeWorldBoundedBackground(ppu, dst.data(), src.data(), 110, 300, origin, false, 0);
    EXPECT_EQ(dst.at(9), Col(10));
    EXPECT_EQ(dst.at(0), Col(19));
    EXPECT_EQ(dst.at(-32), Col(51));
    EXPECT_EQ(dst.at(200), Col(199));
    EXPECT_EQ(dst.at(287), Col(112));
  }
  {  // a world narrower than the mirror distance leaves far columns alone
    Line dst;
    PpuMergeWorldBoundedBackground(ppu, dst.data(), src.data(), 100, 104, origin, false, 0);
    EXPECT_EQ(dst.at(-1), Col(0));
    EXPECT_EQ(dst.at(-4), Col(3));
    // Its mirror image would be column 4, already outside a world of columns 0 to 3, so nothing is
    // written.
    EXPECT_EQ(dst.at(-5), kPpuBackdropWord);
  }
}

TEST(WsConfig, ElasticMerge) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  PpuSetExtraSpace(ppu, 64);
  Line src = ColumnLine();
  // Columns 0-127 stretched twice over -128..127, clipped at the margin.
  const PpuElasticSegment segs[2] = {{0, 128, -128, 128}, {128, 256, 128, 256}};
  Line dst;
  PpuMergeElasticBackground(ppu, dst.data(), src.data(), segs, 2);
  EXPECT_EQ(dst.at(-65), kPpuBackdropWord);
  // The source column is (x + 128) / 2 rounded down, so -64 and -63 both read 32. Target columns
  // left of -64 lie beyond the margin and are dropped.
  EXPECT_EQ(dst.at(-64), Col(32));
  EXPECT_EQ(dst.at(-63), Col(32));
  EXPECT_EQ(dst.at(-62), Col(33));
  EXPECT_EQ(dst.at(127), Col(127));
  EXPECT_EQ(dst.at(128), Col(128));
  // The right margin is 64 columns wide, but the last segment's target ends at 256, so it stays
  // empty.
  EXPECT_EQ(dst.at(256), kPpuBackdropWord);
}

TEST(WsConfig, SpriteAndOverlaySettings) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  SetSprite(ppu, 3, 88, 10, 0, 0, 0);
  PpuWsEnableOamFullX(ppu, true);
  PpuWsSetOamFullX(ppu, 3, 600);  // low 9 bits 88: the full position holds
  EXPECT_EQ(PpuDecodeOamX(ppu, 6), 600);
  // Rewrites the same X and Y the sprite already has. The low bits still agree with 600, so it is
  // the OAM write itself that drops the full position.
  ppu_write(ppu, 0x02, 6);        // OAM word 6: sprite 3's position
  ppu_write(ppu, 0x04, 88);
  ppu_write(ppu, 0x04, 10);
  EXPECT_EQ(PpuDecodeOamX(ppu, 6), 88);

  uint8_t hints[16] = {0xFF};
  PpuWsSetOamLeftHints(ppu, hints);
  EXPECT_EQ(ppu->objLeftHintsOn, 1);
  EXPECT_EQ(ppu->objLeftHints[0], 0xFF);
  PpuWsSetOamLeftHints(ppu, nullptr);
  EXPECT_EQ(ppu->objLeftHintsOn, 0);
  EXPECT_EQ(ppu->objLeftHints[0], 0);

  std::vector<uint32_t> surface(256 * 240);
  // The pitch is in bytes: 256 pixels of four bytes need at least 1024, and 1026 is not a whole
  // number of pixels. Surface numbers end at 4.
  EXPECT_EQ(PpuBindOverlaySurface(ppu, 2, surface.data(), 1020), 0);
  EXPECT_EQ(PpuBindOverlaySurface(ppu, 2, surface.data(), 1026), 0);
  EXPECT_EQ(PpuBindOverlaySurface(ppu, 5, surface.data(), 1024), 0);
  EXPECT_EQ(PpuBindOverlaySurface(ppu, 2, surface.data(), 1024), 1);
  EXPECT_EQ(PpuSetOverlayCapture(ppu, 2, -600, 230, 100, 50, 3), 1);
  const PpuOverlayRect &r = ppu->overlayCapture[2];
  // The rectangle is clipped to columns from -544 and lines up to 240, so x runs from -544 to -600
  // + 100 and y from 230 to 240. Of flags 3 only bit 0 is kept for this surface.
  EXPECT_EQ(r.x0, -544);
  EXPECT_EQ(r.x1, -500);
  EXPECT_EQ(r.y0, 230);
  EXPECT_EQ(r.y1, 240);
  EXPECT_EQ(r.flags, 1);
  EXPECT_EQ(r.oamCount, 0);
  EXPECT_EQ(PpuSetOverlayCapture(ppu, 1, 800, 0, 10, 10, 0), 0);  // clipped away
  EXPECT_EQ(PpuSetOverlayOamRange(ppu, 0, 10), 0);                 // no sprite rectangle yet
  EXPECT_EQ(PpuSetOverlayCapture(ppu, 4, 0, 0, 256, 224, 0), 1);
  // Surface 4 captures sprites, and a new rectangle starts with all 128. A later range must fit:
  // 100 + 28 ends exactly at 128, 100 + 29 does not.
  EXPECT_EQ(ppu->overlayCapture[4].oamCount, 128);
  EXPECT_EQ(PpuSetOverlayOamRange(ppu, 100, 29), 0);
  EXPECT_EQ(PpuSetOverlayOamRange(ppu, 100, 28), 1);
  EXPECT_EQ(ppu->overlayCapture[4].firstOam, 100);
  EXPECT_EQ(PpuBindOverlaySurface(ppu, 2, nullptr, 0), 1);  // unbinding clears its rectangle
  EXPECT_EQ(ppu->overlayCapture[2].x1, 0);
  PpuClearOverlayBindings(ppu);
  EXPECT_EQ(ppu->overlayCapture[4].x1, 0);

  // A null list counts as empty whatever count is passed. Likewise, a null enhancer below does not
  // keep its user pointer.
  PpuSetExtraObjects(ppu, nullptr, 5);
  EXPECT_EQ(ppu->extraObjectCount, 0u);
  int token;
  PpuSetWidescreenLineEnhancer(ppu, nullptr, &token);
  EXPECT_EQ(ppu->lineEnhancerUser, nullptr);
  PpuSetMode2LayerCapture(ppu, 2);
  EXPECT_EQ(PpuGetMode2LayerCapture(ppu), nullptr);
  PpuSetMode2LayerCapture(ppu, 1);
  // The selection is stored one higher than the layer passed. Layer 2 above selects nothing, so no
  // capture buffer is returned for it.
  EXPECT_EQ(ppu->layerCaptureSel, 2);
  EXPECT_EQ(PpuGetMode2LayerCapture(ppu), &ppu->layerCapturePixels[0][0]);
}
