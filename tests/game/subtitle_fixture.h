// Shared set-up of the subtitle tests: fonts and scripts written by the
// test, a real PPU whose memories the test sets directly, the game-data
// tables injected with fingerprints of the test's own screens, and an
// output picture for the box mask.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "features/osd.h"
#include "game/game_data.h"
#include "game/subtitles.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "ppu/ppu_scene.h"
#include "support/canvas_check.h"
#include "support/test_support.h"

namespace subtest {

inline const char *const kSubtitleVars[] = {
    "SKARVELO_SUBTITLES",         "SKARVELO_SUBTITLE_FONT",      "SKARVELO_SUBTITLE_FONT_SMALL",
    "SKARVELO_SUBTITLE_FONT_TINY", "SKARVELO_SUBTITLE_FILE",     "SKARVELO_TEXT_TRACE",
    "SKARVELO_TEXT_SURVEY"};

// One glyph block: "char: name", its rows, an empty line.
inline std::string Glyph(const std::string &name, const std::vector<std::string> &rows) {
  std::string s = "char: " + name + "\n";
  for (const std::string &r : rows) s += r + "\n";
  return s + "\n";
}

// A font of the printable ASCII characters and a space, `height` rows each,
// widths 2 to 5 and pixel patterns that differ per character and seed.
inline std::string MakeFont(int height, int seed, bool outline) {
  std::string s = outline ? "# style: outline\n" : "# style: shadow\n";
  s += Glyph("space", std::vector<std::string>(height, "..."));
  for (int c = 0x21; c < 0x7F; c++) {
    int w = 2 + (c + seed) % 4;
    std::vector<std::string> rows;
    for (int r = 0; r < height; r++) {
      uint32_t bits = ((uint32_t(c) * 7 + uint32_t(r) * 13 + uint32_t(seed)) * 2654435761u >> 7) | 1;
      std::string row;
      for (int x = 0; x < w; x++) row += bits >> x & 1 ? '#' : '.';
      rows.push_back(row);
    }
    s += Glyph(std::string(1, char(c)), rows);
  }
  return s;
}

// Script lines "key<TAB>-<TAB>-<TAB>-<TAB>text".
inline std::string ScriptLine(const std::string &key, const std::string &text) {
  return key + "\t-\t-\t-\t" + text + "\n";
}

inline void PutText(const std::string &path, const std::string &text) {
  ASSERT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size())) << path;
}

// Heights of the three test fonts.
constexpr int kNormalH = 9, kSmallH = 7, kTinyH = 5;

struct SubtitleFixture : ::testing::Test {
  skvtest::TempDir dir;
  ppuscene::PpuPtr ppu = ppuscene::MakePpu();
  std::vector<uint32_t> picture = std::vector<uint32_t>(256 * 224, 0x808080);
  uint64_t screens[kSubScreenCount] = {};
  uint64_t lines[kGameDataSubtitleLines] = {};
  uint8_t old_label[10] = {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59};
  GameDataSubtitleTables tables = {screens, lines, nullptr, nullptr};

  void SetUp() override {
    for (const char *v : kSubtitleVars) unsetenv(v);
    SubtitlesResetForTests();
    GameDataInjectSubtitles(&tables);
    g_ppu = ppu.get();
    ppu->pixels = picture.data();
    ppu->pitch = 256 * 4;
    ppu->regs.inidisp = 0x0F;
    ppuscene::HideSprites(ppu.get());
    snes_frame_counter = 0;
  }
  void TearDown() override {
    for (const char *v : kSubtitleVars) unsetenv(v);
    SubtitlesResetForTests();
    GameDataInjectSubtitles(nullptr);
    g_ppu = nullptr;
    g_snes = nullptr;
  }

  // Writes the three fonts and a script, starts the overlay with them and
  // switches it on as an enabled mod feature would.
  void Load(const std::string &script, bool outline_normal = false) {
    PutText(dir.file("normal.txt"), MakeFont(kNormalH, 1, outline_normal));
    PutText(dir.file("small.txt"), MakeFont(kSmallH, 2, false));
    PutText(dir.file("tiny.txt"), MakeFont(kTinyH, 3, true));
    PutText(dir.file("script.tsv"), script);
    setenv("SKARVELO_SUBTITLE_FONT", dir.file("normal.txt").c_str(), 1);
    setenv("SKARVELO_SUBTITLE_FONT_SMALL", dir.file("small.txt").c_str(), 1);
    setenv("SKARVELO_SUBTITLE_FONT_TINY", dir.file("tiny.txt").c_str(), 1);
    setenv("SKARVELO_SUBTITLE_FILE", dir.file("script.tsv").c_str(), 1);
    SubtitlesInit();
    ASSERT_TRUE(SubtitlesLoaded());
    SubtitlesModOn();
  }

  // The published caption, or a record with a null image.
  struct Caption {
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0, x = 0, y = 0;
  };
  static Caption Shown() {
    Caption c;
    if (!snes_osd_caption(&c.pixels, &c.w, &c.h, &c.x, &c.y)) c.pixels = nullptr;
    return c;
  }
  void Frame() {
    SubtitlesAfterFrame();
    snes_frame_counter++;
  }
};

// BG1 map at word 0, characters at 0x1000; BG3 map at 0x0800, characters
// at 0x2000.
inline void UseLayers(Ppu *ppu) {
  ppu->regs.bgsc[0] = 0x00;
  ppu->regs.bg12nba = 0x01;
  ppu->regs.bgsc[2] = 0x08;
  ppu->regs.bg34nba = 0x02;
}

// Fills BG1 map entries [lo, hi) with a tile whose pixels name `tile`.
inline void Bg1Band(Ppu *ppu, int lo, int hi, int tile) {
  UseLayers(ppu);
  for (int k = 0; k < 16; k++) ppu->vram[0x1000 + tile * 16 + k] = uint16_t(tile * 0x0101 + k);
  for (int i = lo; i < hi; i++) ppu->vram[i] = uint16_t(tile);
}
inline void ClearBg1Map(Ppu *ppu) {
  for (int i = 0; i < 1024; i++) ppu->vram[i] = 0;
}

// One BG3 text tile at map entry `at` with palette `pal`.
inline void Bg3Text(Ppu *ppu, int at, int tile, int pal) {
  UseLayers(ppu);
  for (int k = 0; k < 8; k++) ppu->vram[0x2000 + tile * 8 + k] = uint16_t(0x1111 * (tile + 1) + k);
  ppu->vram[0x800 + at] = uint16_t(tile | pal << 10);
}
inline void ClearBg3Map(Ppu *ppu) {
  for (int i = 0; i < 1024; i++) ppu->vram[0x800 + i] = 0;
}

}  // namespace subtest
