// The ROM a snapshot target boots: our own test ROM, built beside the
// targets (the target's <name>.boots names it; CMake gives its path).
#pragma once

#include <fstream>
#include <iterator>
#include <vector>

namespace snapfuzz {

inline std::vector<uint8_t> boot_rom() {
  std::ifstream f(SKV_FUZZ_ROM, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace snapfuzz
