// Reading the save-state browser's panel in tests: the panel as an image,
// whether it holds a text where the panel's table puts it, and what the
// on-screen display's timed message shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "features/osd.h"
#include "features/overlay.h"
#include "features/savestate_menu.h"

namespace skvtest {

struct StatePanel {
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  uint32_t at(int x, int y) const { return px[y * w + x]; }
};

inline StatePanel DrawStatePanel() {
  StatePanel p;
  EXPECT_EQ(snes_savestate_menu_overlay_image(&p.px, &p.w, &p.h), 1);
  EXPECT_EQ(p.w, 512);
  EXPECT_EQ(p.h, 448);
  return p;
}

// The text drawn by hand over the background, compared pixel by pixel.
inline testing::AssertionResult PanelTextAt(const StatePanel &p, int x, int y, const char *text, uint32_t colour,
                                            uint32_t background) {
  if (!p.px) return testing::AssertionFailure() << "no panel";
  int w = 8 * int(strlen(text));
  std::vector<uint32_t> want(size_t(w * 8), background);
  snes_ovl_draw_text(want.data(), w, 8, 0, 0, text, colour, 1);
  for (int yy = 0; yy < 8; yy++)
    for (int xx = 0; xx < w; xx++)
      if (p.at(x + xx, y + yy) != want[size_t(yy * w + xx)])
        return testing::AssertionFailure() << "\"" << text << "\" differs at " << x + xx << "," << y + yy;
  return testing::AssertionSuccess();
}

// The on-screen display's message image, empty while nothing is shown.
inline std::vector<uint32_t> OsdPicture() {
  const uint32_t *p = nullptr;
  int w = 0, h = 0;
  if (!snes_osd_image(&p, &w, &h)) return {};
  return std::vector<uint32_t>(p, p + w * h);
}

// Whether the on-screen display shows this message now: pushing the same
// text again must leave its picture as it is.
inline testing::AssertionResult OsdShows(const char *message) {
  std::vector<uint32_t> now = OsdPicture();
  snes_osd_push(message, 0);
  if (!now.empty() && OsdPicture() == now) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the display does not show \"" << message << "\"";
}

// The status line sits on the footer bar.
inline testing::AssertionResult PanelStatusIs(const char *text) {
  return PanelTextAt(DrawStatePanel(), 20, 436, text, 0xFFFFD24D, 0xFF171B25);
}

}  // namespace skvtest
