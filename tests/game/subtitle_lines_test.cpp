// Line captions: lines recognised by BG3 and sprite fingerprints on a real
// PPU, chained groups, fading, word wrap, the box geometry and mask, the
// strike-through and the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/subtitles.h"
#include "subtitle_fixture.h"

namespace {

using subtest::kSmallH;
using subtest::ScriptLine;

constexpr int kLh = kSmallH + 2;

std::string Key(int row) {
  char b[24];
  snprintf(b, sizeof b, "intro.%02d", row + 1);
  return b;
}

struct Lines : subtest::SubtitleFixture {
  std::vector<std::string> ending_names;
  std::vector<const char *> ending;
  std::string texts[kSubtitleLineRows];

  void SetUp() override {
    SubtitleFixture::SetUp();
    for (int i = 0; i < 24; i++) ending_names.push_back("ending.who" + std::to_string(i));
    for (const std::string &n : ending_names) ending.push_back(n.c_str());
    tables.ending_keys = ending.data();
    GameDataInjectSubtitles(&tables);
    Ppu *p = ppu.get();
    subtest::UseLayers(p);
    for (int k = 0; k < kSubtitleLineRows; k++) {
      ShowLine(k);
      lines[k] = k == 10 || k == 11 ? SubtitleSpriteHash(p) : SubtitleBg3Fingerprint(p);
      texts[k] = k < 19 ? "Line " + std::to_string(k + 1) + " says a few words" : "The end " + std::to_string(k);
    }
    Blank();
    p->regs.tm = 0x14;
    Brightness(31);
    ppu->cgram[128 + 2 * 16 + 7] = ppuscene::Bgr(31, 31, 31);
  }
  std::string Script() {
    std::string s;
    for (int k = 0; k < kSubtitleLineRows; k++) s += ScriptLine(k < 19 ? Key(k) : ending_names[k - 19], texts[k]);
    return s + ScriptLine("intro.20", "fix");
  }
  void Blank() {
    subtest::ClearBg3Map(ppu.get());
    ppuscene::HideSprites(ppu.get());
  }
  // Row k's text: a BG3 tile of its own (palette 1), or a sprite for the
  // two sprite rows (palette 2).
  void ShowLine(int k) {
    Blank();
    if (k == 10 || k == 11) ppuscene::SetSprite(ppu.get(), 3, 0x40, 0xA0 + k, 5, 2, 0);
    else subtest::Bg3Text(ppu.get(), 100 + k, k + 1, 1);
  }
  // The text's colour: red c (0..31) gives level c x 255 / 31 at full
  // display brightness.
  void Brightness(int c) { ppu->cgram[1 * 4 + 2] = ppuscene::Bgr(c, 0, 0); }
  void Mark() { SubtitleCanvas()[0] = 0x12345678; }
  bool Redrawn() const { return SubtitleCanvas()[0] != 0x12345678; }
  // The largest alpha in caption rows [y0, y1).
  static int MaxAlpha(const Caption &c, int y0, int y1) {
    int m = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, c.h); y++)
      for (int x = 0; x < c.w; x++) m = std::max(m, int(c.pixels[y * c.w + x] >> 24));
    return m;
  }
  static int Count(const Caption &c, uint32_t v, int y0 = 0, int y1 = 1 << 20) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, c.h); y++)
      for (int x = 0; x < c.w; x++) n += c.pixels[y * c.w + x] == v;
    return n;
  }
  static int SmallWidth(const std::string &t) {
    SubtitleSetFont(kSubtitleFontSmall);
    int w = SubtitleRunWidth(t.data(), t.data() + t.size());
    SubtitleSetFont(kSubtitleFontNormal);
    return w;
  }
};

TEST_F(Lines, RecognitionNeedsAnEqualNonZeroValueAndAScriptEntry) {
  Load(Script());
  ShowLine(0);
  Frame();
  EXPECT_EQ(SubtitleShown(), 0);
  ShowLine(10);  // a sprite row
  Frame();
  EXPECT_EQ(SubtitleShown(), 10);
  // The first row in table order wins; a row without a script entry is
  // never chosen.
  lines[2] = lines[3] = lines[5];
  ShowLine(5);
  Frame();
  EXPECT_EQ(SubtitleShown(), 2);
  texts[2] = "";  // its line now skipped in the script
  SubtitlesResetForTests();
  Load(Script());
  Frame();
  EXPECT_EQ(SubtitleShown(), 3);
  // With BG3 and sprites off both values are 0: a zero table value does
  // not match them.
  lines[0] = 0;
  lines[10] = 0;
  ppu->regs.tm = 0x01;
  Frame();
  EXPECT_EQ(SubtitleShown(), -1);
  EXPECT_EQ(Shown().pixels, nullptr);
}

TEST_F(Lines, ShownOnlyAboveTheFaintestLevel) {
  Load(Script());
  ShowLine(0);
  struct Case {
    int red, brightness;
    bool shown;
  } cases[] = {
      // t = text brightness x display brightness must exceed 14.
      {31, 15, true}, {1, 15, true}, {1, 1, false}, {2, 1, true}, {31, 0, false},
  };
  for (const Case &c : cases) {
    Brightness(c.red);
    ppu->cgram[1 * 4 + 1] = 0;
    ppu->regs.inidisp = uint8_t(c.brightness);
    Frame();
    EXPECT_EQ(Shown().pixels != nullptr, c.shown) << c.red << " " << c.brightness;
  }
}

TEST_F(Lines, ChainedLinesShareOneBoxAndFadeByGroup) {
  texts[3] = "First";
  texts[4] = "Second";
  Load(Script());
  // intro.04 alone: laid out for both lines, the second invisible.
  ShowLine(3);
  Frame();
  Caption c = Shown();
  ASSERT_NE(c.pixels, nullptr);
  EXPECT_EQ(c.h, 4 + 2 * kLh);
  EXPECT_EQ(c.w, std::max(SmallWidth("First"), SmallWidth("Second")) + 7);
  EXPECT_EQ(MaxAlpha(c, 0, 3 + kLh - 1), 255);
  EXPECT_EQ(MaxAlpha(c, 3 + kLh - 1, c.h), 0) << "the look-ahead line";
  // intro.05 fading in: the older line stays at full opacity.
  ShowLine(4);
  Brightness(16);  // level 131
  Frame();
  c = Shown();
  EXPECT_EQ(c.h, 4 + 2 * kLh);
  EXPECT_EQ(MaxAlpha(c, 0, 3 + kLh - 1), 255);
  EXPECT_EQ(MaxAlpha(c, 3 + kLh - 1, c.h), 16 * 255 / 31);
  // Once the newest line has peaked, the older one fades with it.
  Brightness(31);
  Frame();
  EXPECT_EQ(MaxAlpha(Shown(), 3 + kLh - 1, c.h), 255);
  Brightness(10);
  Frame();
  c = Shown();
  EXPECT_EQ(MaxAlpha(c, 0, 3 + kLh - 1), 10 * 255 / 31);
  EXPECT_EQ(MaxAlpha(c, 3 + kLh - 1, c.h), 10 * 255 / 31);
  EXPECT_TRUE(skvtest::CanvasCrcIs("subtitle_line_chain", c.pixels, c.w, c.h, 0xAE873CBE));
  // Back to the older line: it is in the group but not last.
  ShowLine(3);
  Brightness(20);
  Frame();
  c = Shown();
  EXPECT_EQ(MaxAlpha(c, 0, c.h), 20 * 255 / 31);
}

TEST_F(Lines, AGroupSurvivesBlankFramesAndAMenuEmptiesIt) {
  texts[3] = "First";
  texts[4] = "Second";
  Load(Script());
  ShowLine(3);
  Frame();
  Blank();
  ppu->regs.inidisp = 0x80;  // forced blank
  Frame();
  EXPECT_EQ(Shown().pixels, nullptr);
  EXPECT_EQ(SubtitleShown(), -1);
  ppu->regs.inidisp = 0x0F;
  Frame();  // visible, nothing recognised
  ShowLine(4);
  Frame();
  EXPECT_EQ(Shown().h, 4 + 2 * kLh) << "still chained to intro.04";
  EXPECT_EQ(MaxAlpha(Shown(), 0, kLh), 255);

  // A menu screen in between: the group restarts, and the line comes back
  // when the menu goes although nothing about the line changed.
  ShowLine(0);
  Frame();
  Frame();  // settled: the picture under this box is judged too
  ASSERT_EQ(SubtitleShown(), 0);
  subtest::Bg1Band(ppu.get(), 32, 96, 3);
  screens[kSubScreenMainMenu] = SubtitleBg1BandHash(ppu.get(), 32, 96);
  ppu->regs.tm = 0x15;
  Frame();
  EXPECT_EQ(SubtitleShown(), -3);
  subtest::ClearBg1Map(ppu.get());
  Frame();
  EXPECT_EQ(SubtitleShown(), 0);
  ASSERT_NE(Shown().pixels, nullptr);
  EXPECT_EQ(Shown().w, SmallWidth(texts[0]) + 7);
  // Switched off and on with the line on screen: it is shown again.
  SubtitlesModReset();
  Frame();
  EXPECT_EQ(Shown().pixels, nullptr);
  SubtitlesModOn();
  Frame();
  EXPECT_NE(Shown().pixels, nullptr);
}

TEST_F(Lines, RedrawnOnlyWhenWhatItShowsChanges) {
  Load(Script());
  ShowLine(0);
  Frame();
  Frame();  // the picture is judged under the previous box: once more for the first
  struct Step {
    const char *what;
    void (*change)(Lines *);
    bool redraw;
  } steps[] = {
      {"nothing", [](Lines *) {}, false},
      {"a level step", [](Lines *t) { t->Brightness(30); }, true},
      {"the same level", [](Lines *) {}, false},
      {"picture under the box turns black",
       [](Lines *t) { std::fill(t->picture.begin(), t->picture.begin() + 256 * 224, 0x0C0C0C); }, true},
      {"a darker black", [](Lines *t) { std::fill(t->picture.begin(), t->picture.end(), 0x000000); }, false},
      {"another line", [](Lines *t) { t->ShowLine(1); }, true},
  };
  for (const Step &s : steps) {
    s.change(this);
    Mark();
    Frame();
    EXPECT_EQ(Redrawn(), s.redraw) << s.what;
  }
}

TEST_F(Lines, BoxIsMaskedOverNearBlackPicture) {
  Load(Script());
  ShowLine(0);
  // Picture: near-black on the left half (12 is still black), grey right.
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) picture[y * 256 + x] = x < 128 ? 0x0C0C0C : 0x0D0000;
  Frame();
  Caption c = Shown();
  ASSERT_NE(c.pixels, nullptr);
  EXPECT_EQ(c.y + c.h, 214) << "a bottom box ends at row 213";
  int mid = 128 - c.x;
  EXPECT_EQ(c.pixels[1 * c.w + mid - 1], 0u);
  EXPECT_EQ(c.pixels[1 * c.w + mid], 0x96000000u);
  // The picture's columns start after the PPU's extra left columns.
  std::vector<uint32_t> wide(272 * 224, 0x0D0000);
  for (int y = 0; y < 224; y++) std::fill(wide.begin() + y * 272, wide.begin() + y * 272 + 8, 0);
  ppu->pixels = wide.data();
  ppu->pitch = 272 * 4;
  ppu->extraLeft = 8;
  Frame();
  c = Shown();
  EXPECT_EQ(Count(c, 0x96000000u, 0, 2), 2 * c.w) << "the margin is not under the box";
  // Without a picture the box is clear.
  ppu->pixels = nullptr;
  Frame();
  c = Shown();
  EXPECT_EQ(Count(c, 0x96000000u), 0);
  EXPECT_GT(Count(c, 0xFFFFFFFFu), 0) << "the text is still drawn";
}

TEST_F(Lines, WrapGeometryAndTheWideWordClamp) {
  Load(Script());
  // With the small test font "W" is 3 wide and the space 3: a word of four
  // "W"s is 16 wide in wrap terms, and each further word adds 4 + 16.
  const int ww = SmallWidth("W") + 1, word = 4 * ww, sa = 4;
  ASSERT_EQ(SmallWidth("W W"), 2 * ww + sa - 1);
  int per_line = 1;
  for (int lw = word; lw + sa + word <= 232; lw += sa + word) per_line++;
  std::string many;
  for (int i = 0; i < per_line * 2 + 1; i++) many += std::string(i ? " " : "") + "WWWW";
  struct Case {
    const char *what;
    int row;
    std::string text;
    int lines;
  } cases[] = {
      {"one word wider than 232 stays alone", 0, std::string(240 / ww, 'W'), 1},
      {"words wrap at 232", 0, many, 3},
      {"a line break ends the line", 0, "a\\nb", 2},
      {"a fifth line is dropped", 0, "a\\nb\\nc\\nd\\ne\\nf", 4},
      {"at_top row", 8, "top", 1},
      {"bracket: taller box", 0, "a [b] c", 1},
  };
  for (const Case &c : cases) {
    texts[c.row] = c.text;
    SubtitlesResetForTests();
    Load(Script());
    ShowLine(c.row);
    Frame();
    Caption cap = Shown();
    ASSERT_NE(cap.pixels, nullptr) << c.what;
    if (c.lines == 1 && c.row == 0 && c.text.size() > 50) EXPECT_EQ(cap.w, SmallWidth(c.text) + 7);
    bool span = c.text.find('[') != std::string::npos;
    int box_h = (span ? kSmallH - 1 : 0) + 4 + c.lines * kLh;
    EXPECT_EQ(cap.h, box_h) << c.what;
    EXPECT_EQ(cap.y, c.row == 8 ? 14 : 214 - box_h) << c.what;
    EXPECT_EQ(cap.x, (256 - cap.w) / 2) << c.what;
    SubtitleBox box = SubtitleLastBox();
    EXPECT_EQ(box.x * 1000000 + box.y * 1000 + box.h, cap.x * 1000000 + cap.y * 1000 + cap.h);
    EXPECT_EQ(box.w, cap.w);
  }
  // One word of 300 pixels: the box is the canvas's width, not more.
  texts[0] = std::string(300 / ww + 1, 'W');  // box_w would be 311
  SubtitlesResetForTests();
  Load(Script());
  ShowLine(0);
  Frame();
  Caption cap = Shown();
  EXPECT_EQ(cap.w, 256);
  EXPECT_EQ(cap.x, 0);
  EXPECT_EQ(SubtitleLastBox().w, 256);
}

TEST_F(Lines, StrikeAndCorrectionFollowTheScribbles) {
  texts[18] = "[bad] word";
  Load(Script());
  ShowLine(18);
  const int sw = SmallWidth("bad");
  struct Case {
    int sprites;
    int strike_per_row;  // 0: no strike bar
    bool correction;
  } cases[] = {{0, 0, false}, {3, sw + 4, false}, {4, sw + 4, true}, {9, sw + 4, true}};
  for (const Case &c : cases) {
    ShowLine(18);
    for (int i = 0; i < c.sprites; i++) ppuscene::SetSprite(ppu.get(), 20 + i, 0x10 * i, 0x20, 1, 0, 0);
    Frame();
    Caption cap = Shown();
    ASSERT_NE(cap.pixels, nullptr);
    EXPECT_EQ(cap.h, kSmallH - 1 + 4 + kLh) << "room for the correction, struck or not";
    // Two rows of the bar; the correction's shadow may cover the upper one.
    int row = kLh + kSmallH * 2 / 5;
    if (!c.correction) EXPECT_EQ(Count(cap, 0xFFF84018u, row, row + 1), c.strike_per_row) << c.sprites;
    EXPECT_EQ(Count(cap, 0xFFF84018u, row + 1, row + 2), c.strike_per_row) << c.sprites;
    EXPECT_EQ(Count(cap, 0xFFF84018u, row + 2, cap.h) + Count(cap, 0xFFF84018u, 0, row), 0) << c.sprites;
    EXPECT_EQ(Count(cap, 0xFFFF9A30u) > 0, c.correction) << c.sprites;
    if (c.sprites == 4) EXPECT_TRUE(skvtest::CanvasCrcIs("subtitle_line_strike", cap.pixels, cap.w, cap.h, 0x8E5424C2));
  }
}

TEST_F(Lines, TraceNamesEachChangeOnce) {
  setenv("SKARVELO_TEXT_TRACE", "1", 1);
  Load(Script());
  uint64_t fp = lines[0];
  testing::internal::CaptureStderr();
  ShowLine(0);
  Frame();  // f=0
  Frame();
  Brightness(15);
  Frame();  // f=2: level 123
  Blank();
  Frame();  // f=3: gone
  Frame();
  std::string err = testing::internal::GetCapturedStderr();
  char want[512];
  snprintf(want, sizeof want,
           "[subtitles] f=0 bg3=%016llx obj=%016llx\n[subtitles] f=0 line=intro.01 level=255\n"
           "[subtitles] f=2 line=intro.01 level=%d\n"
           "[subtitles] f=3 bg3=%016llx obj=%016llx\n[subtitles] f=3 line=- level=0\n",
           static_cast<unsigned long long>(fp), static_cast<unsigned long long>(kSubtitleH0), 15 * 255 / 31,
           static_cast<unsigned long long>(kSubtitleH0), static_cast<unsigned long long>(kSubtitleH0));
  EXPECT_EQ(err, want);
}

TEST_F(Lines, SingleLineGolden) {
  Load(Script());
  ShowLine(1);
  Frame();
  Caption c = Shown();
  ASSERT_NE(c.pixels, nullptr);
  EXPECT_EQ(c.w, SmallWidth(texts[1]) + 7);
  EXPECT_EQ(c.h, 4 + kLh);
  EXPECT_TRUE(skvtest::CanvasCrcIs("subtitle_line_single", c.pixels, c.w, c.h, 0xE381409C));
}

}  // namespace
