// Pictures checked by their CRC-32: a canvas of 0xAARRGGBB pixels matches
// when the CRC of its bytes (little-endian, row by row) is the recorded
// one.  On a mismatch the canvas is written as "canvas_failures/<name>.png"
// under the working directory, so the failing picture can be looked at, and
// the message carries the CRC it has now.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace skvtest {

testing::AssertionResult CanvasCrcIs(const std::string &name, const uint32_t *pixels, int width, int height,
                                     uint32_t crc);

}  // namespace skvtest
