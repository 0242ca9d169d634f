// Sprite evaluation of the composer: sizes, the 32-sprite and 34-sliver line
// limits with their $213E flags, priority rotation and the drawing order.
#include <gtest/gtest.h>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"

using namespace ppuscene;

namespace {

// Sprites only, over a black backdrop; name table at 0x6000 filled with
// solid colour-1 characters, so a sprite's palette names it on screen.
PpuPtr SpriteScene(uint8_t sizeSel) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  HideSprites(ppu);
  for (int t = 0; t < 512; t++) SetSolidTile(ppu, 4, 0x6000 + 16 * t, 1);
  for (int pal = 0; pal < 8; pal++) ppu->cgram[128 + 16 * pal + 1] = Bgr(4 * pal + 3, 31, 0);
  ppu->regs.obsel = static_cast<uint8_t>(sizeSel << 5 | 3);
  ppu->regs.tm = 0x10;
  return p;
}

uint32_t Pal(const Ppu *ppu, int pal) { return Rgb(ppu->cgram[128 + 16 * pal + 1]); }

}  // namespace

// Every OBSEL size selection with both size bits; selections 6 and 7 are
// rectangular.  The sprite sits at (16, 16) and so covers lines 17 .. 16 + h.
TEST(PpuSprites, SizeSelectionsGiveTheConsoleSizes) {
  struct { int sizeSel; bool big; int w, h; } cases[] = {
      {0, false, 8, 8},   {0, true, 16, 16}, {1, false, 8, 8},   {1, true, 32, 32},
      {2, false, 8, 8},   {2, true, 64, 64}, {3, false, 16, 16}, {3, true, 32, 32},
      {4, false, 16, 16}, {4, true, 64, 64}, {5, false, 32, 32}, {5, true, 64, 64},
      {6, false, 16, 32}, {6, true, 32, 64}, {7, false, 16, 32}, {7, true, 32, 32},
  };
  for (const auto &c : cases) {
    PpuPtr p = SpriteScene(static_cast<uint8_t>(c.sizeSel));
    SetSprite(p.get(), 0, 16, 16, 0, 4, 0, c.big);
    Picture pic;
    Compose(p.get(), pic);
    const uint32_t sprite = Pal(p.get(), 4), none = Rgb(p->cgram[0]);
    SCOPED_TRACE(testing::Message() << "obsel size " << c.sizeSel << (c.big ? " large" : " small"));
    EXPECT_EQ(pic.at(16, 16), none);
    EXPECT_EQ(pic.at(16, 17), sprite);
    EXPECT_EQ(pic.at(16 + c.w - 1, 16 + c.h), sprite);
    EXPECT_EQ(pic.at(16 + c.w, 17), none);
    EXPECT_EQ(pic.at(16, 17 + c.h), none);
  }
}

// A large sprite is made of characters laid out 16 to a row of the name
// table: the 16x32 sprite's lower half comes from tile + 32 (two rows down).
TEST(PpuSprites, RectangularSpriteReadsItsLowerCharacters) {
  PpuPtr p = SpriteScene(6);
  Ppu *ppu = p.get();
  SetSolidTile(ppu, 4, 0x6000 + 16 * 0x22, 2);  // row 2, column 2: lower left of tile 2
  ppu->cgram[128 + 64 + 2] = Bgr(31, 0, 31);
  SetSprite(ppu, 0, 0, 0, 2, 4, 0);
  Picture pic;
  Compose(ppu, pic, 1, 40);
  EXPECT_EQ(pic.at(0, 1), Pal(ppu, 4));
  EXPECT_EQ(pic.at(0, 17), Rgb(31, 0, 31));   // line 17: row 16, tile 2 + 2 x 16
  EXPECT_EQ(pic.at(8, 17), Pal(ppu, 4));      // tile 3 + 32
}

TEST(PpuSprites, ThirtyThirdSpriteOnALineSetsRangeOver) {
  for (uint32_t flags : {uint32_t{kPpuRenderFast}, uint32_t{kPpuRenderFast | kPpuRenderNoSpriteLimits}}) {
    PpuPtr p = SpriteScene(0);
    Ppu *ppu = p.get();
    for (int n = 0; n < 32; n++) SetSprite(ppu, n, n * 7, 0, 0, 4, 0);
    SetSprite(ppu, 32, 240, 0, 0, 5, 0);
    Picture pic;
    Compose(ppu, pic, 1, 1, flags);
    bool limited = !(flags & kPpuRenderNoSpriteLimits);
    EXPECT_EQ(pic.at(244, 1), limited ? Rgb(ppu->cgram[0]) : Pal(ppu, 5));
    EXPECT_EQ(ppu_read(ppu, 0x3E) & 0x40, limited ? 0x40 : 0);
  }
}

// Sprites off the view (X 256 and more decodes as negative) neither draw
// nor count towards the 32.
TEST(PpuSprites, SpritesOutsideTheViewDoNotCount) {
  PpuPtr p = SpriteScene(0);
  Ppu *ppu = p.get();
  for (int n = 0; n < 40; n++) SetSprite(ppu, n, 256 + 8, 0, 0, 6, 0);  // X -248
  for (int n = 40; n < 72; n++) SetSprite(ppu, n, (n - 40) * 8, 0, 0, 4, 0);
  Picture pic;
  Compose(ppu, pic, 1, 1);
  EXPECT_EQ(pic.at(248, 1), Pal(ppu, 4));
  EXPECT_EQ(ppu_read(ppu, 0x3E) & 0x40, 0);
}

// Slivers are fetched from the last listed sprite backwards: with five
// 64-pixel sprites the first one (drawn last, on top) loses all but two.
TEST(PpuSprites, ThirtyFifthSliverSetsTimeOverAndDropsTheRest) {
  for (uint32_t flags : {uint32_t{kPpuRenderFast}, uint32_t{kPpuRenderFast | kPpuRenderNoSpriteLimits}}) {
    PpuPtr p = SpriteScene(2);  // 8 / 64
    Ppu *ppu = p.get();
    SetSprite(ppu, 0, 0, 0, 0, 4, 0, true);
    for (int n = 1; n < 5; n++) SetSprite(ppu, n, 0, 0, 0, 5, 0, true);
    Picture pic;
    Compose(ppu, pic, 1, 1, flags);
    bool limited = !(flags & kPpuRenderNoSpriteLimits);
    EXPECT_EQ(pic.at(15, 1), Pal(ppu, 4));
    EXPECT_EQ(pic.at(16, 1), limited ? Pal(ppu, 5) : Pal(ppu, 4));
    EXPECT_EQ(ppu_read(ppu, 0x3E), limited ? 0x81 : 0x01);
  }
}

// Only slivers that overlap the view count: a 64-pixel sprite at X 250
// counts one, so four 64-pixel sprites, it and one 8-pixel sprite make 34.
TEST(PpuSprites, SliversRightOfTheViewDoNotCount) {
  PpuPtr p = SpriteScene(2);
  Ppu *ppu = p.get();
  SetSprite(ppu, 0, 100, 10, 0, 6, 0);  // small, 8 pixels; listed first, drawn last
  for (int n = 1; n < 5; n++) SetSprite(ppu, n, 0, 10, 0, 5, 0, true);
  SetSprite(ppu, 5, 250, 10, 0, 4, 0, true);
  Picture pic;
  Compose(ppu, pic, 11, 11);
  EXPECT_EQ(pic.at(100, 11), Pal(ppu, 6));
  EXPECT_EQ(pic.at(252, 11), Pal(ppu, 4));
  EXPECT_EQ(ppu_read(ppu, 0x3E), 0x01);
}

// The sprite met first wins where sprites overlap; with priority rotation
// the evaluation starts at OAMADDL / 2.
TEST(PpuSprites, PriorityRotationChangesWhichSpriteIsInFront) {
  for (bool rotate : {false, true}) {
    PpuPtr p = SpriteScene(0);
    Ppu *ppu = p.get();
    SetSprite(ppu, 4, 50, 0, 0, 4, 0);
    SetSprite(ppu, 5, 54, 0, 0, 5, 3);
    ppu->regs.oamaddl = 10;
    ppu->regs.oamaddh = rotate ? 0x80 : 0x00;
    Picture pic;
    Compose(ppu, pic, 1, 1);
    EXPECT_EQ(pic.at(55, 1), rotate ? Pal(ppu, 5) : Pal(ppu, 4)) << "rotate " << rotate;
  }
}

TEST(PpuSprites, FlipsMirrorCharactersAndRows) {
  PpuPtr p = SpriteScene(0);  // 8 / 16
  Ppu *ppu = p.get();
  const char *corner[8] = {"20000000", "00000000", "00000000", "00000000",
                           "00000000", "00000000", "00000000", "00000000"};
  SetTile(ppu, 4, 0x6000 + 16 * 0x40, corner);  // tile 0x40: top-left pixel only
  ppu->cgram[128 + 2] = Bgr(31, 31, 31);
  SetSprite(ppu, 0, 0, 0, 0x40, 0, 0, true, false, false);
  SetSprite(ppu, 1, 32, 0, 0x40, 0, 0, true, true, true);
  Picture pic;
  Compose(ppu, pic, 1, 16);
  uint32_t white = Rgb(31, 31, 31);
  EXPECT_EQ(pic.at(0, 1), white);
  EXPECT_EQ(pic.at(32 + 15, 16), white);  // both flips: bottom-right of the 16x16 sprite
  EXPECT_NE(pic.at(32, 1), white);
}

// The beam's line jobs evaluate without drawing; force blank evaluates nothing.
TEST(PpuSprites, EvaluationWithoutDrawingSetsTheFlags) {
  PpuPtr p = SpriteScene(0);
  Ppu *ppu = p.get();
  for (int n = 0; n < 33; n++) SetSprite(ppu, n, n, 0, 0, 4, 0);
  PpuDrawVisibleLine(ppu, 1, false, true);
  EXPECT_EQ(ppu_read(ppu, 0x3E), 0x41);
  EXPECT_EQ(ppu->objLine[kPpuLineOrigin + 0], 0x2400 + 0x80 + 64 + 1);
  ppu->rangeOver = 0;
  ppu->regs.inidisp = 0x80;
  PpuDrawVisibleLine(ppu, 1, false, true);
  EXPECT_EQ(ppu_read(ppu, 0x3E), 0x01);
  EXPECT_EQ(ppu->objLine[kPpuLineOrigin + 0], kPpuBackdropWord);
}
