// Flash guard: cuts eased over two frames, flashing held, the limit's
// edge, the no-op limit, strides, size changes and alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "features/flash_guard.h"

namespace {

struct GuardPtr {
  OvraneFlashGuard *g = ovrane_flash_guard_create();
  ~GuardPtr() { ovrane_flash_guard_destroy(g); }
};

// A grey frame of w x h with rows stride_px pixels apart; padding holds a
// marker the guard must never touch.
struct Frame {
  int w, h, stride_px;
  std::vector<uint32_t> px;
  Frame(int w_, int h_, int level, uint32_t alpha = 0xFF, int pad = 0)
      : w(w_), h(h_), stride_px(w_ + pad), px(size_t((w_ + pad) * h_), 0xDEADBEEF) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) at(x, y) = (alpha << 24) | uint32_t(level) * 0x010101u;
  }
  uint32_t &at(int x, int y) { return px[size_t(y * stride_px + x)]; }
};

int Apply(OvraneFlashGuard *g, Frame &f) { return ovrane_flash_guard_apply(g, f.px.data(), f.w, f.h, f.stride_px * 4); }

OvraneFlashGuardStats Stats(OvraneFlashGuard *g) {
  OvraneFlashGuardStats s;
  ovrane_flash_guard_get_stats(g, &s);
  return s;
}

// Every pixel of the frame is the grey `level` with the given alpha.
void ExpectUniform(Frame &f, int level, uint32_t alpha = 0xFF) {
  for (int y = 0; y < f.h; y++)
    for (int x = 0; x < f.w; x++)
      ASSERT_EQ(f.at(x, y), (alpha << 24) | uint32_t(level) * 0x010101u) << x << "," << y;
}

}  // namespace

TEST(FlashGuard, CreateClampAndNullSafety) {
  GuardPtr p;
  ASSERT_NE(p.g, nullptr);
  EXPECT_EQ(ovrane_flash_guard_get_limit(p.g), 12);
  struct {
    int in, want;
  } cases[] = {{-5, 0}, {0, 0}, {40, 40}, {255, 255}, {1000, 255}};
  for (auto c : cases) {
    ovrane_flash_guard_set_limit(p.g, c.in);
    EXPECT_EQ(ovrane_flash_guard_get_limit(p.g), c.want) << c.in;
  }
  EXPECT_EQ(ovrane_flash_guard_get_limit(nullptr), 0);
  OvraneFlashGuardStats s;
  memset(&s, 0xAB, sizeof s);
  ovrane_flash_guard_get_stats(nullptr, &s);
  EXPECT_EQ(s.frames | s.limited_frames | s.flash_episodes | s.peak_step | s.hold_active, 0u);
  ovrane_flash_guard_get_stats(p.g, nullptr);
  ovrane_flash_guard_reset(nullptr);
  ovrane_flash_guard_destroy(nullptr);
  Frame f(4, 4, 0);
  EXPECT_EQ(ovrane_flash_guard_apply(nullptr, f.px.data(), 4, 4, 16), 0);
  EXPECT_EQ(ovrane_flash_guard_apply(p.g, nullptr, 4, 4, 16), 0);
  EXPECT_EQ(ovrane_flash_guard_apply(p.g, f.px.data(), 0, 4, 16), 0);
  EXPECT_EQ(ovrane_flash_guard_apply(p.g, f.px.data(), 4, -1, 16), 0);
  EXPECT_EQ(ovrane_flash_guard_apply(p.g, f.px.data(), 4, 4, 15), 0);
  EXPECT_EQ(Stats(p.g).frames, 0u) << "refused frames are not counted";
}

TEST(FlashGuard, CutFromBlackToWhiteIsEasedOverTwoFrames) {
  GuardPtr p;
  Frame black(16, 8, 0);
  EXPECT_EQ(Apply(p.g, black), 0);
  Frame w1(16, 8, 255), w2(16, 8, 255), w3(16, 8, 255);
  EXPECT_EQ(Apply(p.g, w1), 1);
  ExpectUniform(w1, 11);
  EXPECT_EQ(Apply(p.g, w2), 1);
  ExpectUniform(w2, 22);
  EXPECT_EQ(Apply(p.g, w3), 0);
  ExpectUniform(w3, 255);
  OvraneFlashGuardStats s = Stats(p.g);
  EXPECT_EQ(s.frames, 4u);
  EXPECT_EQ(s.limited_frames, 2u);
  EXPECT_EQ(s.flash_episodes, 0u) << "one step in one direction is no flash";
  EXPECT_EQ(s.peak_step, 255u);
  EXPECT_EQ(s.hold_active, 0u);
}

TEST(FlashGuard, AlternatingFramesCountOneEpisodeAndRenewTheHold) {
  GuardPtr p;
  Frame first(8, 8, 0);
  Apply(p.g, first);
  for (int i = 1; i <= 20; i++) {
    bool white = i % 2 == 1;
    Frame f(8, 8, white ? 255 : 0);
    EXPECT_EQ(Apply(p.g, f), white ? 1 : 0) << i;
    ExpectUniform(f, white ? 11 : 0);
    if (i >= 2) {
      EXPECT_EQ(Stats(p.g).hold_active, 1u) << i;
    }
  }
  OvraneFlashGuardStats s = Stats(p.g);
  EXPECT_EQ(s.flash_episodes, 1u);
  EXPECT_EQ(s.limited_frames, 10u);
  // The hold runs 44 frames past the last reversal: steady black frames
  // count it down, and the episode count stays.
  for (int i = 0; i < 43; i++) {
    Frame f(8, 8, 0);
    Apply(p.g, f);
  }
  EXPECT_EQ(Stats(p.g).hold_active, 1u);
  Frame last(8, 8, 0);
  Apply(p.g, last);
  EXPECT_EQ(Stats(p.g).hold_active, 0u);
  // Flashing again after the hold ran out is a new episode.
  Frame a(8, 8, 255), b(8, 8, 0);
  Apply(p.g, a);
  Apply(p.g, b);
  EXPECT_EQ(Stats(p.g).flash_episodes, 2u);
}

TEST(FlashGuard, ChangeOfExactlyTheLimitPasses) {
  GuardPtr p;
  Frame a(8, 4, 100), b(8, 4, 112), c(8, 4, 125);
  Apply(p.g, a);
  EXPECT_EQ(Apply(p.g, b), 0);
  ExpectUniform(b, 112);
  EXPECT_EQ(Apply(p.g, c), 1) << "13 is above the limit";
}

TEST(FlashGuard, LimitZeroIsANoOp) {
  GuardPtr p;
  Frame a(8, 4, 0);
  Apply(p.g, a);
  OvraneFlashGuardStats before = Stats(p.g);
  ovrane_flash_guard_set_limit(p.g, 0);
  Frame w(8, 4, 255);
  EXPECT_EQ(Apply(p.g, w), 0);
  ExpectUniform(w, 255);
  OvraneFlashGuardStats after = Stats(p.g);
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  // The state is untouched too: turned back on, the jump from black is still limited.
  ovrane_flash_guard_set_limit(p.g, 12);
  Frame w2(8, 4, 255);
  EXPECT_EQ(Apply(p.g, w2), 1);
  ExpectUniform(w2, 11);
}

TEST(FlashGuard, PaddedStrideKeepsPaddingAndAlpha) {
  GuardPtr p;
  Frame a(6, 5, 0, 0x40, 3), w(6, 5, 255, 0x80, 3);
  Apply(p.g, a);
  EXPECT_EQ(Apply(p.g, w), 1);
  ExpectUniform(w, 11, 0x80);  // alpha is the current frame's own
  for (int y = 0; y < w.h; y++)
    for (int x = w.w; x < w.stride_px; x++) EXPECT_EQ(w.at(x, y), 0xDEADBEEFu);
}

TEST(FlashGuard, MeanSamplesEverySecondRowAndFourthColumn) {
  GuardPtr p;
  Frame a(8, 4, 0);
  Apply(p.g, a);
  // White everywhere except the sampled pixels: the mean stays black, so
  // nothing is limited.
  Frame b(8, 4, 255);
  for (int y = 0; y < 4; y += 2)
    for (int x = 0; x < 8; x += 4) b.at(x, y) = 0xFF000000u;
  EXPECT_EQ(Apply(p.g, b), 0);
  // And the reverse: only the samples white is a full jump.
  Frame c(8, 4, 0);
  for (int y = 0; y < 4; y += 2)
    for (int x = 0; x < 8; x += 4) c.at(x, y) = 0xFFFFFFFFu;
  EXPECT_EQ(Apply(p.g, c), 1);
}

TEST(FlashGuard, SizeChangeAndResetStartAfreshKeepingStatistics) {
  GuardPtr p;
  Frame a(8, 4, 0), w(8, 4, 255);
  Apply(p.g, a);
  Apply(p.g, w);
  ASSERT_EQ(Stats(p.g).limited_frames, 1u);
  // A larger frame is a new first frame: shown as it is.
  Frame big(16, 8, 255);
  EXPECT_EQ(Apply(p.g, big), 0);
  ExpectUniform(big, 255);
  Frame big_black(16, 8, 0);
  EXPECT_EQ(Apply(p.g, big_black), 1) << "limited against the new size's first frame";
  EXPECT_EQ(Stats(p.g).limited_frames, 2u);
  ovrane_flash_guard_reset(p.g);
  Frame again(16, 8, 255);
  EXPECT_EQ(Apply(p.g, again), 0);
  OvraneFlashGuardStats s = Stats(p.g);
  EXPECT_EQ(s.frames, 5u);
  EXPECT_EQ(s.limited_frames, 2u);
}
