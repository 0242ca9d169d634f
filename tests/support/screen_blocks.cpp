/*
 * Turns a GL read-back into block averages and checks them against a golden file of the same
 * bytes. The comparison reduces the picture first, because the block count also fixes how many
 * golden bytes are expected. Each failing path writes the full-size screenshot before it returns,
 * so there is a picture to look at beside the message.
 */
#include "support/screen_blocks.h"

#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace skvtest {

// Integer division leaves out pixels that do not fill a block, at the right and bottom of the
// picture. Averages are truncated, not rounded, and golden files hold these exact bytes.
std::vector<uint8_t> ScreenBlocks(const std::vector<uint8_t> &rgba, int width, int height, int block) {
  std::vector<uint8_t> out;
  for (int by = 0; by < height / block; by++) {
    for (int bx = 0; bx < width / block; bx++) {
      for (int c = 0; c < 3; c++) {
        int sum = 0;
        for (int y = 0; y < block; y++) {
          // The read-back starts with the bottom row: with height 480, row 0 of the top block is
          // row 479 here.
          int gy = height - 1 - (by * block + y);
          for (int x = 0; x < block; x++) sum += rgba[(size_t(gy) * size_t(width) + size_t(bx * block + x)) * 4 + size_t(c)];
        }
        out.push_back(uint8_t(sum / (block * block)));
      }
    }
  }
  return out;
}

namespace {

void WriteScreenshot(const std::string &name, const std::vector<uint8_t> &rgba, int width, int height) {
  std::vector<uint8_t> flipped(rgba.size());
  for (int y = 0; y < height; y++) {
    memcpy(&flipped[size_t(y) * size_t(width) * 4], &rgba[size_t(height - 1 - y) * size_t(width) * 4],
           size_t(width) * 4);
  }
  mkdir("canvas_failures", 0755);
  stbi_write_png(("canvas_failures/" + name + ".png").c_str(), width, height, 4, flipped.data(), width * 4);
}

}  // namespace

testing::AssertionResult ScreenMatchesGolden(const std::string &name, const std::vector<uint8_t> &rgba, int width,
                                             int height, int block, int tolerance, const std::string &golden_path) {
  std::vector<uint8_t> blocks = ScreenBlocks(rgba, width, height, block);
  std::vector<uint8_t> golden(blocks.size());
  FILE *f = fopen(golden_path.c_str(), "rb");
  size_t got = f ? fread(golden.data(), 1, golden.size(), f) : 0;
  if (f) fclose(f);
  // Only a golden that could not be opened is recorded; one that is merely short fails below and
  // stays as it is. The closed handle is used here just as a null test.
  if (!f && getenv("SKV_RECORD_GOLDENS")) {
    FILE *w = fopen(golden_path.c_str(), "wb");
    if (w) {
      fwrite(blocks.data(), 1, blocks.size(), w);
      fclose(w);
    }
    WriteScreenshot(name, rgba, width, height);
    return testing::AssertionFailure() << "recorded " << golden_path << "; look at canvas_failures/" << name
                                       << ".png and run again";
  }
  if (got != golden.size()) {
    WriteScreenshot(name, rgba, width, height);
    return testing::AssertionFailure() << "golden " << golden_path << " missing or short";
  }
  int worst = 0;
  size_t worst_at = 0;
  for (size_t i = 0; i < blocks.size(); i++) {
    int diff = std::abs(int(blocks[i]) - int(golden[i]));
    // The strict comparison keeps the first of equal differences. Index 7 is reported as block 2,
    // channel 1, blocks counting left to right from the top.
    if (diff > worst) {
      worst = diff;
      worst_at = i;
    }
  }
  if (worst <= tolerance) return testing::AssertionSuccess();
  WriteScreenshot(name, rgba, width, height);
  return testing::AssertionFailure() << "block " << worst_at / 3 << " channel " << worst_at % 3 << " differs by "
                                     << worst << "; screenshot in canvas_failures/" << name << ".png";
}

}  // namespace skvtest
