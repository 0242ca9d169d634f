// A grey 24-bit TGA of any size in run-length packets: cheap to write even
// at the loaders' largest sides.
#pragma once

#include <cstdint>
#include <vector>

namespace skvtest {

inline std::vector<uint8_t> GreyRleTga(int w, int h) {
  std::vector<uint8_t> b = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 24, 0x20};
  for (int y = 0; y < h; y++)
    for (int left = w; left > 0;) {
      int n = left < 128 ? left : 128;
      b.insert(b.end(), {uint8_t(0x80 | (n - 1)), 0x40, 0x40, 0x40});
      left -= n;
    }
  return b;
}

}  // namespace skvtest
