// Target sizes of the GPU Mode 7 renderer: full-target admission, the
// visible-samples view and the supersampling budget, without GL.
#include <gtest/gtest.h>

#include "host/hd_admit.h"

namespace {

// Checks how picture sizes are shrunk or refused against a texture limit and a byte budget. The
// tables place rows exactly on a limit and just past it, and run each row through one call. The
// full-target and supersampling checks halve the size until it fits, while the view check only
// accepts or refuses the size it is given. For a 256-wide source the byte count is (width + 4 x
// 257) x height x 4, and supersampling adds its own factors to both terms.
constexpr uint64_t B = kSnesHdBudgetBytes;

TEST(HdAdmit, FullTargetSizes) {
  struct Case {
    const char *what;
    int32_t maxTexture;
    int width, lines, scale;
    uint64_t budget;
    bool ok;
    // Compared only when ok is true. The largest row starts at 65536x32768 and is halved four
    // times: two halvings already meet the 16384 texture side, so the budget forces the other two.
    uint32_t w, h;
  } cases[] = {
      {"8x of 256x224 within a 2048 texture", 2048, 256, 224, 8, B, true, 2048, 1792},
      {"8x of 256x224 with a 1024 texture", 1024, 256, 224, 8, B, true, 1024, 896},
      // (2048 + 1028) x 1792 x 4 = 22,048,768 bytes: one byte less halves.
      {"budget exactly met", 4096, 256, 224, 8, 22048768, true, 2048, 1792},
      {"budget one byte short", 4096, 256, 224, 8, 22048767, true, 1024, 896},
      {"a side at 1 stays while the other halves", 64, 1, 512, 1, B, true, 1, 64},
      {"nothing fits", 4096, 256, 224, 1, 4 * (1 + 4 * 257) - 1, false, 0, 0},
      {"1x1 is the last try", 4096, 256, 224, 1, 4 * (1 + 4 * 257), true, 1, 1},
      {"largest frame and scale", 16384, 1024, 512, 64, B, true, 4096, 2048},
      {"width 0", 2048, 0, 224, 1, B, false, 0, 0},
      {"width 1025", 2048, 1025, 224, 1, B, false, 0, 0},
      {"513 lines", 2048, 256, 513, 1, B, false, 0, 0},
      {"scale 0", 2048, 256, 224, 0, B, false, 0, 0},
      {"scale 65", 2048, 256, 224, 65, B, false, 0, 0},
      {"budget below 4", 2048, 1, 1, 1, 3, false, 0, 0},
  };
  for (const Case &c : cases) {
    // The 7s mark untouched outputs: a refused call must leave both as they were.
    uint32_t w = 7, h = 7;
    EXPECT_EQ(SnesHdAdmitTarget(c.maxTexture, c.width, c.lines, c.scale, c.budget, &w, &h), c.ok) << c.what;
    EXPECT_EQ(w, c.ok ? c.w : 7u) << c.what;
    EXPECT_EQ(h, c.ok ? c.h : 7u) << c.what;
  }
  uint32_t w;
  // The same texture limit and budget admit a larger target above, so the null height pointer
  // alone causes this refusal.
  EXPECT_FALSE(SnesHdAdmitTarget(2048, 256, 224, 1, B, &w, nullptr));
}

TEST(HdAdmit, VisibleSamplesView) {
  struct Case {
    const char *what;
    uint32_t w, h;
    uint64_t budget;
    bool ok;
  } cases[] = {
      {"a 1080p window", 1920, 1080, B, true},
      {"no width", 0, 1080, B, false},
      {"no height", 1920, 0, B, false},
      {"wider than a texture", 16385, 10, B, false},
      {"budget exactly met", 1920, 1080, uint64_t(1920 + 4 * 257) * 1080 * 4, true},
      {"budget one byte short", 1920, 1080, uint64_t(1920 + 4 * 257) * 1080 * 4 - 1, false},
  };
  // The size goes in by value, so nothing can be shrunk here. 1920x1080 costs (1920 + 1028) x 1080
  // x 4 = 12,735,360 bytes, and a budget one byte lower refuses it.
  for (const Case &c : cases) EXPECT_EQ(SnesHdAdmitView(16384, 256, c.w, c.h, c.budget), c.ok) << c.what;
}

TEST(HdAdmit, SupersamplingBudget) {
  struct Case {
    const char *what;
    int32_t maxTexture;
    int sampling;
    uint32_t w, h;
    uint64_t budget;
    bool ok;
    uint32_t outW, outH;
  } cases[] = {
      // ((16 + 1) x 1920 x 1080 + 4 x 257 x 4 x 1080) x 4 = 158,768,640 bytes.
      {"4 samples in a 1080p view halve it", 16384, 4, 1920, 1080, B, true, 960, 540},
      {"4 samples at exactly that budget", 16384, 4, 1920, 1080, 158768640, true, 1920, 1080},
      {"1 sample counts the target once", 16384, 1, 1920, 1080, uint64_t(1920 * 1080 + 1028 * 1080) * 4, true,
       1920, 1080},
      {"1 sample, one byte short", 16384, 1, 1920, 1080, uint64_t(1920 * 1080 + 1028 * 1080) * 4 - 1, true, 960,
       540},
      {"the supersampled picture must fit a texture", 2048, 2, 2048, 1792, B, true, 1024, 896},
      {"3 samples within a texture", 2048, 3, 682, 600, B, true, 682, 600},
      {"3 samples, one past a third of a texture", 2048, 3, 683, 600, B, true, 341, 300},
      {"nothing fits", 16384, 2, 1920, 1080, 4 * (5 + 4 * 257 * 2) - 1, false, 0, 0},
      {"sampling 0", 16384, 0, 256, 224, B, false, 0, 0},
      {"sampling 5", 16384, 5, 256, 224, B, false, 0, 0},
      {"no target", 16384, 2, 0, 224, B, false, 0, 0},
  };
  for (const Case &c : cases) {
    // The size goes in and comes out through the same variables. Three samples turn 683 into 2049,
    // past 2048, so both sides halve and the odd one rounds down to 341. A refusal must leave the
    // input size in place.
    uint32_t w = c.w, h = c.h;
    EXPECT_EQ(SnesHdFitSampling(c.maxTexture, 256, c.sampling, c.budget, &w, &h), c.ok) << c.what;
    EXPECT_EQ(w, c.ok ? c.outW : c.w) << c.what;
    EXPECT_EQ(h, c.ok ? c.outH : c.h) << c.what;
  }
}

}  // namespace
