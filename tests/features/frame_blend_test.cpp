// Frame blending: the carry-free average, the first frame after create,
// reset and size changes, the holding variant, strides and bad arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "features/frame_blend.h"

namespace {

// Owns one blender for the length of a test. The destructor also runs when a failed ASSERT returns
// early, so the blender is freed on that path too.
struct BlendPtr {
  OvraneFrameBlend *s = ovrane_frame_blend_create();
  ~BlendPtr() { ovrane_frame_blend_destroy(s); }
};

// A frame of w x h pixels whose rows are stride_px pixels apart; the
// padding holds a marker that blending must never touch.
struct Frame {
  int w, h, stride_px;
  std::vector<uint32_t> px;
  // Pixel (x, y) is fill + x + 7 * y, so in frames up to seven pixels wide no two pixels are equal
  // and a mixed-up row or column shows. Pixel (2, 1) of a frame filled with 0x50000000 is
  // 0x50000009. The vector is sized from the parameters and starts as padding marker everywhere;
  // the loops then overwrite the picture only.
  Frame(int w_, int h_, uint32_t fill, int pad = 0) : w(w_), h(h_), stride_px(w_ + pad), px(size_t((w_ + pad) * h_), 0xDEADBEEF) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) at(x, y) = fill + uint32_t(x + 7 * y);
  }
  uint32_t &at(int x, int y) { return px[size_t(y * stride_px + x)]; }
  // The blender takes its stride in bytes, while the frame counts in pixels of four bytes.
  int stride() const { return stride_px * 4; }
};

int Apply(OvraneFrameBlend *s, Frame &f) { return ovrane_frame_blend_apply(s, f.px.data(), f.w, f.h, f.stride()); }
int Hold(OvraneFrameBlend *s, Frame &f) { return ovrane_frame_blend_apply_holding(s, f.px.data(), f.w, f.h, f.stride()); }

}  // namespace

TEST(FrameBlend, AveragesEachChannelRoundingDownWithoutCarries) {
  // Each byte is averaged on its own. A plain 32-bit (0xFFFFFFFF + 0) / 2 would give 0x7FFFFFFF,
  // because the low bit of one channel slides into the top of the next; per channel 255 / 2 rounds
  // down to 127, hence 0x7F four times.
  struct Case {
    uint32_t now, before, want;
  } cases[] = {
      {0xFF204060, 0xFF6040A0, 0xFF404080},  // 32/64/96 over 96/64/160
      {0x01010101, 0x00000000, 0x00000000},  // 1 over 0 rounds down in every channel
      {0xFFFFFFFF, 0x00000000, 0x7F7F7F7F},  // no carry leaks into the next channel
      {0x00FF00FF, 0xFF00FF00, 0x7F7F7F7F},
      {0x80808080, 0x80808080, 0x80808080},
  };
  for (const Case &c : cases) {
    // A new blender for every case: with a shared one, the first apply would blend with the frame
    // of the case before and return 1.
    BlendPtr b;
    uint32_t first = c.before, second = c.now;
    EXPECT_EQ(ovrane_frame_blend_apply(b.s, &first, 1, 1, 4), 0);
    EXPECT_EQ(first, c.before) << "the first frame is shown as it is";
    EXPECT_EQ(ovrane_frame_blend_apply(b.s, &second, 1, 1, 4), 1);
    EXPECT_EQ(second, c.want) << std::hex << c.now << " over " << c.before;
  }
}

TEST(FrameBlend, RemembersTheUnblendedFrameAndResetShowsTheNextOneAsItIs) {
  BlendPtr b;
  // The values tell the two histories apart. Frame 3 over the unblended frame 2 is (0x00 + 0x80) /
  // 2 = 0x40; over frame 2 as shown, 0x40, it would be 0x20.
  uint32_t f1 = 0x00000000, f2 = 0x00808080, f3 = 0x00000000;
  ovrane_frame_blend_apply(b.s, &f1, 1, 1, 4);
  ovrane_frame_blend_apply(b.s, &f2, 1, 1, 4);
  EXPECT_EQ(f2, 0x00404040u);
  ASSERT_EQ(ovrane_frame_blend_apply(b.s, &f3, 1, 1, 4), 1);
  EXPECT_EQ(f3, 0x00404040u) << "blended with frame 2 as emulated, not as shown";

  ovrane_frame_blend_reset(b.s);
  uint32_t f4 = 0x00FFFFFF;
  EXPECT_EQ(ovrane_frame_blend_apply(b.s, &f4, 1, 1, 4), 0);
  EXPECT_EQ(f4, 0x00FFFFFFu);
  uint32_t f5 = 0x00000000;
  EXPECT_EQ(ovrane_frame_blend_apply(b.s, &f5, 1, 1, 4), 1);
  EXPECT_EQ(f5, 0x007F7F7Fu) << "the frame after the reset became the previous one";
}

TEST(FrameBlend, HoldingTwiceGivesTheSamePictureAndKeepsThePreviousFrame) {
  BlendPtr b;
  Frame a(4, 3, 0x10000000), next(4, 3, 0x30000000);
  uint32_t hold_before = 0;
  // The same frame is applied two lines below, so this call must leave its pixels alone. It must
  // not be remembered either, or the apply of a would return 1.
  EXPECT_EQ(Hold(b.s, next), 0) << "nothing remembered yet";
  EXPECT_EQ(Apply(b.s, a), 0);
  EXPECT_EQ(Apply(b.s, next), 1);  // previous = next (unblended)
  Frame again1(4, 3, 0x50000000), again2(4, 3, 0x50000000);
  EXPECT_EQ(Hold(b.s, again1), 1);
  EXPECT_EQ(Hold(b.s, again2), 1);
  // If a hold were remembered, the second would average 0x50 with 0x50 and differ from the first,
  // which averages 0x50 with 0x30 to 0x40 in the top byte.
  EXPECT_EQ(again1.px, again2.px);
  hold_before = again1.at(2, 1);
  EXPECT_EQ(hold_before, ovrane_frame_blend_average(0x50000000 + 9, 0x30000000 + 9));
  Frame after(4, 3, 0x70000000);
  EXPECT_EQ(Apply(b.s, after), 1);
  // Top byte: 0x70 with 0x30 gives 0x50. Had the held frame of 0x50 replaced the history, it would
  // be 0x60.
  EXPECT_EQ(after.at(2, 1), ovrane_frame_blend_average(0x70000000 + 9, 0x30000000 + 9))
      << "apply still blends with the last new frame, not a held one";
}

TEST(FrameBlend, PaddedStrideBlendsOnlyThePictureAndLeavesThePadding) {
  BlendPtr b;
  // Three pixels of picture and five of padding make a stride of 8 pixels, or 32 bytes.
  Frame f1(3, 4, 0x00000000, 5), f2(3, 4, 0x00202020, 5);
  EXPECT_EQ(Apply(b.s, f1), 0);
  EXPECT_EQ(Apply(b.s, f2), 1);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 3; x++)
      EXPECT_EQ(f2.at(x, y), ovrane_frame_blend_average(0x00202020 + uint32_t(x + 7 * y), uint32_t(x + 7 * y)));
    for (int x = 3; x < 8; x++) EXPECT_EQ(f2.at(x, y), 0xDEADBEEFu);
  }
}

TEST(FrameBlend, ASizeChangeShowsTheFirstFrameOfTheNewSizeUnblended) {
  BlendPtr b;
  Frame narrow1(256, 2, 0x11000000), narrow2(256, 2, 0x33000000);
  Apply(b.s, narrow1);
  EXPECT_EQ(Apply(b.s, narrow2), 1);
  // The copy is taken before the call because blending works in place.
  Frame wide1(512, 2, 0x55000000), wide1_copy = wide1;
  EXPECT_EQ(Apply(b.s, wide1), 0);
  EXPECT_EQ(wide1.px, wide1_copy.px);
  Frame wide2(512, 2, 0x77000000);
  EXPECT_EQ(Apply(b.s, wide2), 1);
  // The last pixel of the wide frame is checked, so the history must have grown to the full new
  // size.
  EXPECT_EQ(wide2.at(511, 1), ovrane_frame_blend_average(0x77000000 + 511 + 7, 0x55000000 + 511 + 7));

  // The holding variant learns a new size too and blends nothing until a
  // frame of it is remembered.
  Frame back1(256, 2, 0x11000000), back1_copy = back1;
  // This call drops the 512-wide history without storing back1. That is why the apply of the same
  // frame below still counts as a first frame, and only back2 is blended.
  EXPECT_EQ(Hold(b.s, back1), 0);
  EXPECT_EQ(back1.px, back1_copy.px);
  EXPECT_EQ(Apply(b.s, back1), 0) << "the size change forgot the 512-wide frame";
  Frame back2(256, 2, 0x33000000);
  EXPECT_EQ(Apply(b.s, back2), 1);
}

TEST(FrameBlend, RefusesBadArgumentsWithoutTouchingTheFrameOrTheHistory) {
  BlendPtr b;
  uint32_t px[4] = {1, 2, 3, 4};
  // Each case spoils one argument of the valid call {b.s, px, 2, 2, 8}, so a refusal can come from
  // that argument alone.
  struct Case {
    OvraneFrameBlend *s;
    uint32_t *p;
    int w, h, stride;
  } cases[] = {
      {nullptr, px, 2, 2, 8}, {b.s, nullptr, 2, 2, 8}, {b.s, px, 0, 2, 8}, {b.s, px, 2, -1, 8},
      {b.s, px, 2, 2, 7},  // stride below 4 x width
  };
  uint32_t first[4] = {0, 0, 0, 0};
  // A frame is remembered before the refusals; a refused call that cleared the history would make
  // the last apply return 0.
  ASSERT_EQ(ovrane_frame_blend_apply(b.s, first, 2, 2, 8), 0);
  for (const Case &c : cases) {
    EXPECT_EQ(ovrane_frame_blend_apply(c.s, c.p, c.w, c.h, c.stride), 0);
    EXPECT_EQ(ovrane_frame_blend_apply_holding(c.s, c.p, c.w, c.h, c.stride), 0);
  }
  EXPECT_EQ(px[0], 1u);
  EXPECT_EQ(px[3], 4u);
  EXPECT_EQ(ovrane_frame_blend_apply(b.s, px, 2, 2, 8), 1) << "the remembered frame survived the refusals";
  ovrane_frame_blend_reset(nullptr);
  ovrane_frame_blend_destroy(nullptr);
}
