// Screenshots of the launcher window compared with golden pictures of our
// own under tests/launcher/data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace skvtest {

struct Rect {
  int x0, y0, x1, y1;
};

// Compares a screenshot with its golden inside the given rectangles: a
// pixel differs when a channel is off by more than 8, and at most 0.5 % of
// the compared pixels may differ.  On failure a difference picture (red
// where pixels differ) is written beside the shot.  With
// SKV_UPDATE_GOLDENS set the shot becomes the golden instead.
inline void ExpectLikeGolden(const std::string &shot, const std::string &golden_name, const std::vector<Rect> &rects) {
  const std::string golden = std::string(SKV_SOURCE_DIR) + "/tests/launcher/data/" + golden_name;
  int w = 0, h = 0, n = 0, gw = 0, gh = 0, gn = 0;
  unsigned char *a = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(a, nullptr) << shot;
  if (getenv("SKV_UPDATE_GOLDENS")) {
    stbi_write_png(golden.c_str(), w, h, 3, a, w * 3);
    stbi_image_free(a);
    return;
  }
  unsigned char *b = stbi_load(golden.c_str(), &gw, &gh, &gn, 3);
  if (!b) {
    stbi_image_free(a);
    FAIL() << "no golden " << golden;
  }
  EXPECT_EQ(w, gw);
  EXPECT_EQ(h, gh);
  std::vector<unsigned char> diff(size_t(w) * h * 3, 0);
  long compared = 0, differing = 0;
  if (w == gw && h == gh) {
    for (const Rect &r : rects)
      for (int y = std::max(0, r.y0); y < std::min(h, r.y1); ++y)
        for (int x = std::max(0, r.x0); x < std::min(w, r.x1); ++x) {
          size_t i = (size_t(y) * w + x) * 3;
          bool off = false;
          for (int c = 0; c < 3; ++c) off = off || std::abs(int(a[i + c]) - int(b[i + c])) > 8;
          ++compared;
          if (off) {
            ++differing;
            diff[i] = 255;
          } else {
            diff[i] = diff[i + 1] = diff[i + 2] = uint8_t(a[i] / 4);
          }
        }
  }
  bool ok = w == gw && h == gh && differing * 200 <= compared;
  if (!ok) {
    std::string out = shot + ".diff.png";
    stbi_write_png(out.c_str(), w, h, 3, diff.data(), w * 3);
    ADD_FAILURE() << differing << " of " << compared << " pixels differ from " << golden << "; see " << out;
  }
  stbi_image_free(a);
  stbi_image_free(b);
}

}  // namespace skvtest
