// HD frame copy and fill operations: lines moved between frames keep
// pointing at the same picture and tilemap contents under the target's own
// numbering, shifted planes zero-fill, and the overlay and native planes
// follow the row pitch of their images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ppu/hd_jobs.h"
#include "ppu/hd_support.h"

using namespace hdtest;

namespace {

std::vector<uint16_t> Vram(uint16_t seed) { return std::vector<uint16_t>(32768, seed); }

// Width 8, two lines: line 0 fixed-affine over picture 1 through tilemap 1,
// line 1 native only.  Sealed.
FramePtr SealedSource() {
  FramePtr f(SnesHdFrameCreate(8, 2));
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), Vram(0x1111).data()), 0);
  EXPECT_EQ(SnesHdFrameAddPicture(f.get(), Vram(0x2222).data()), 1);
  std::vector<uint8_t> tiles(4 * 2, 0x55);
  EXPECT_EQ(SnesHdFrameAddTilemap(f.get(), tiles.data(), 4, 2), 0);
  auto line = std::make_unique<SnesHdLine>();
  memset(line.get(), 0, sizeof *line);
  for (int x = 0; x < 8; x++) {
    line->nativePixels[x] = 0x100 + x;
    line->overlayPixels[x] = 0xFF000000u | x;
    line->objectCodes[x] = uint16_t(0x200 + x);
    line->objectColours[x] = uint16_t(0x300 + x);
    line->pixelFlags[x] = uint8_t(x + 1);
    line->nativeMask[x] = uint8_t(x & 1);
  }
  line->kind = kSnesHdLineFixed;
  line->pictureIndex = 1;
  line->tilemapNumber = 1;
  line->originX = -2;
  line->clipLeft = -2;
  line->clipRight = 6;
  line->affineFixed[2] = 256;
  line->line = 1;
  EXPECT_TRUE(SnesHdFrameSetLine(f.get(), 0, line.get()));
  line->kind = kSnesHdLineNative;
  line->tilemapNumber = 0;
  line->line = 2;
  EXPECT_TRUE(SnesHdFrameSetLine(f.get(), 1, line.get()));
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  return f;
}

TEST(HdFrameCopy, CopiedLineIsShiftedAndKeepsItsPictureAndTilemapContents) {
  FramePtr src = SealedSource();
  FramePtr dst(SnesHdFrameCreate(6, 3));
  // The target already holds another picture, so the copied one is renumbered.
  ASSERT_EQ(SnesHdFrameAddPicture(dst.get(), Vram(0x7777).data()), 0);
  ASSERT_TRUE(SnesHdFrameCopyLine(dst.get(), 2, src.get(), 0, 3));
  const SnesHdLine &l = dst->lines[2];
  for (int x = 0; x < 6; x++) {
    SCOPED_TRACE(x);
    bool inside = x + 3 < 8;
    EXPECT_EQ(l.nativePixels[x], inside ? 0x100u + x + 3 : 0u);
    EXPECT_EQ(l.overlayPixels[x], inside ? (0xFF000000u | (x + 3)) : 0u);
    EXPECT_EQ(l.objectCodes[x], inside ? 0x200 + x + 3 : 0);
    EXPECT_EQ(l.objectColours[x], inside ? 0x300 + x + 3 : 0);
    EXPECT_EQ(l.pixelFlags[x], inside ? x + 4 : 0);
    EXPECT_EQ(l.nativeMask[x], inside ? (x + 3) & 1 : 0);
  }
  for (int x = 6; x < 1024; x++) ASSERT_EQ(l.nativePixels[x], 0u) << x;  // past the target's width
  EXPECT_EQ(l.originX, 1);
  EXPECT_EQ(l.clipLeft, -2);  // screen X: unchanged
  EXPECT_EQ(l.affineFixed[2], 256);
  EXPECT_EQ(l.fitMask, 0);
  ASSERT_EQ(l.pictureIndex, 1);
  EXPECT_EQ(dst->pictures[1]->vram[0], 0x2222);
  ASSERT_EQ(l.tilemapNumber, 1);
  EXPECT_EQ(dst->tilemaps[0]->width, 4u);
  EXPECT_EQ(dst->tilemaps[0]->tiles[0], 0x55);
  // A second copy of the same line adds nothing new.
  ASSERT_TRUE(SnesHdFrameCopyLine(dst.get(), 0, src.get(), 0, 0));
  EXPECT_EQ(dst->pictureCount, 2u);
  EXPECT_EQ(dst->tilemapCount, 1u);
  // The whole width can be shifted out.
  ASSERT_TRUE(SnesHdFrameCopyLine(dst.get(), 1, src.get(), 1, 8));
  EXPECT_EQ(dst->lines[1].nativePixels[0], 0u);
}

TEST(HdFrameCopy, RefusedCopies) {
  FramePtr src = SealedSource();
  FramePtr open_src(SnesHdFrameCreate(8, 2));
  FramePtr sealed_dst = SealedSource();
  FramePtr dst(SnesHdFrameCreate(8, 3));
  struct Case {
    const char *what;
    SnesHdFrame *target;
    const SnesHdFrame *source;
    int index, source_index, source_x;
  } cases[] = {
      {"sealed target", sealed_dst.get(), src.get(), 0, 0, 0},
      {"open source", dst.get(), open_src.get(), 0, 0, 0},
      {"no source", dst.get(), nullptr, 0, 0, 0},
      {"index past the lines", dst.get(), src.get(), 3, 0, 0},
      {"negative index", dst.get(), src.get(), -1, 0, 0},
      {"source index past its lines", dst.get(), src.get(), 0, 2, 0},
      {"shift past the width", dst.get(), src.get(), 0, 0, 9},
      {"negative shift", dst.get(), src.get(), 0, 0, -1},
  };
  for (const Case &c : cases) EXPECT_FALSE(SnesHdFrameCopyLine(c.target, c.index, c.source, c.source_index, c.source_x)) << c.what;
  EXPECT_EQ(dst->lines[0].kind, 0);
}

TEST(HdFrameCopy, RowsAreCopiedToTheStartLineWithRenumberedPictures) {
  FramePtr src = SealedSource();
  FramePtr dst(SnesHdFrameCreate(8, 4));
  ASSERT_EQ(SnesHdFrameAddPicture(dst.get(), Vram(0x2222).data()), 0);
  ASSERT_TRUE(SnesHdFrameCopyRows(dst.get(), 2, src.get()));
  EXPECT_EQ(dst->lines[2].kind, kSnesHdLineFixed);
  EXPECT_EQ(dst->lines[2].pictureIndex, 0);  // the same contents already stored
  EXPECT_EQ(dst->lines[3].kind, kSnesHdLineNative);
  EXPECT_EQ(dst->lines[2].nativePixels[7], 0x107u);
  EXPECT_EQ(dst->pictureCount, 1u);

  FramePtr narrow(SnesHdFrameCreate(6, 4));
  EXPECT_FALSE(SnesHdFrameCopyRows(narrow.get(), 0, src.get()));  // other width
  EXPECT_FALSE(SnesHdFrameCopyRows(dst.get(), 3, src.get()));     // runs past the end
  EXPECT_FALSE(SnesHdFrameCopyRows(dst.get(), -1, src.get()));
}

TEST(HdFrameCopy, OverlayAndNativePlanesFollowTheRowPitch) {
  FramePtr f(SnesHdFrameCreate(3, 2));
  // Rows of 5 pixels (20 bytes) for 3-pixel lines; the padding must not be read.
  std::vector<uint32_t> image(10);
  for (int i = 0; i < 10; i++) image[i] = 0x80000000u + i;
  std::vector<uint8_t> mask = {1, 0, 1, 9, 9, 0, 1, 0};  // rows of 4 bytes
  ASSERT_TRUE(SnesHdFrameSetOverlay(f.get(), image.data(), 20));
  ASSERT_TRUE(SnesHdFrameSetNative(f.get(), image.data(), 20, mask.data() + 0, 4));
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) {
      SCOPED_TRACE(testing::Message() << y << "," << x);
      uint32_t want = x < 3 ? 0x80000000u + y * 5 + x : 0u;
      EXPECT_EQ(f->lines[y].overlayPixels[x], want);
      EXPECT_EQ(f->lines[y].nativePixels[x], want);
      EXPECT_EQ(f->lines[y].nativeMask[x], x < 3 ? mask[y * 4 + x] : 0);
    }
  EXPECT_FALSE(SnesHdFrameSetOverlay(f.get(), image.data(), 8));  // shorter than a line
  EXPECT_FALSE(SnesHdFrameSetNative(f.get(), image.data(), 12, mask.data(), 2));
  EXPECT_FALSE(SnesHdFrameSetNative(f.get(), image.data(), 12, nullptr, 4));
  EXPECT_FALSE(SnesHdFrameSetOverlay(f.get(), nullptr, 12));
  FramePtr sealed = SealedSource();
  std::vector<uint32_t> wide(16);
  std::vector<uint8_t> wide_mask(16);
  EXPECT_FALSE(SnesHdFrameSetOverlay(sealed.get(), wide.data(), 32));
  EXPECT_FALSE(SnesHdFrameSetNative(sealed.get(), wide.data(), 32, wide_mask.data(), 8));
}

}  // namespace
