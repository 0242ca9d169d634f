// Screenshots compared with a recorded golden in block averages: a GL
// read-back (bottom-up RGBA) becomes top-down RGB averages of block x block
// pixels, which match the golden file when no channel differs by more than
// the tolerance.  Software GL differs a little between driver builds;
// averaging and the tolerance absorb that, not a changed picture.
//
// A missing golden is written (and the check fails) only when
// SKV_RECORD_GOLDENS is set; on a mismatch the screenshot goes to
// "canvas_failures/<name>.png" under the working directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skvtest {

std::vector<uint8_t> ScreenBlocks(const std::vector<uint8_t> &rgba_bottom_up, int width, int height, int block);

testing::AssertionResult ScreenMatchesGolden(const std::string &name, const std::vector<uint8_t> &rgba_bottom_up,
                                             int width, int height, int block, int tolerance,
                                             const std::string &golden_path);

}  // namespace skvtest
