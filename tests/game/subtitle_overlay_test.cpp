// The menu side of the subtitle overlay: screens recognised by BG1 bands
// and sprites on a real PPU, their captions, the on/off switch (also
// through the mod runtime) and the ROM label swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/subtitles.h"
#include "machine/snes.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_test_util.h"
#include "mods/mod_validate.h"
#include "subtitle_fixture.h"

namespace {

using subtest::ScriptLine;

// Menu screens are told apart by a hash over a slice of the BG1 map. Overlay::SetUp fills each
// screen's slice with a tile of its own and stores the hash in the injected table. ShowScreen
// later rebuilds the same slice, so the next Frame computes an equal hash and publishes that
// screen's caption. Band holds such a slice as map entries [lo, hi), 64 entries or two map rows of
// 32.
struct Band {
  int lo, hi;
};
// Screens that share a band differ only in the tile that fills it. The overlay hashes the same
// three ranges, so a range changed here alone would leave its screens unrecognised.
Band BandOf(int screen) {
  if (screen == kSubScreenContinue) return {128, 192};
  if (screen == kSubScreenRecords || screen == kSubScreenTitleName) return {320, 384};
  return {32, 96};
}

// The default value holds a UTF-8 circle (three bytes) between two numbers, which the records
// screen splits on. An empty argument leaves the line out of the script altogether.
std::string MenuScript(const std::string &stage_value = "12 \xE2\x97\x8B 34") {
  std::string s;
  const char *const plain[][2] = {
      {"menu.title", "SKARVELO"},   {"continue.question", "Continue?"}, {"continue.yes", "Yes"},
      {"continue.no", "No"},        {"name.title", "Your name"},        {"name.rank", "Rank 3"},
      {"setup.title", "Setup"},     {"setup.auto", "Auto"},             {"setup.manual", "Manual"},
      {"select.title", "Stage"},    {"ranking.table", "Best"},          {"ranking.level", "Level"},
      {"menu.ranking", "Ranking"},  {"ranking.mode", "Mode"},           {"ranking.cancel", "Cancel"},
      {"menu.records", "Records"},  {"records.title", "Records!"},      {"records.used", "Used"},
      {"records.best", "Best"},     {"records.stage", "Stage"},         {"title.name", "Trumbel"},
      {"start.go", "Press START"},
  };
  // Main-menu rows whose widths name them: row n is n + 1 characters
  // (first in the file, so lookups find them).
  const char *const ids[] = {"menu.1p",      "menu.2p",      "menu.continue", "menu.ranking",
                             "menu.records", "menu.option1", "menu.option2"};
  // The M counts run from 1 to 7, so the text width grows with the row and a test can read the
  // selected row back from the width of its box.
  for (int n = 0; n < 7; n++) s += ScriptLine(ids[n], std::string(n + 1, 'M'));
  // After the rows: the ranking and records menus take the rows' texts too.
  for (const auto &p : plain) s += ScriptLine(p[0], p[1]);
  if (!stage_value.empty()) s += ScriptLine("records.stage_value", stage_value);
  return s;
}

// Fixture for the menu captions. The fingerprints come from the tiles the tests show later, so the
// tests need no real game data.
struct Overlay : subtest::SubtitleFixture {
  void SetUp() override {
    SubtitleFixture::SetUp();
    Ppu *p = ppu.get();
    // Each screen's fingerprint: its band filled with a tile of its own.
    for (int k = 0; k < kSubScreenCount; k++) {
      ShowScreen(k);
      screens[k] = SubtitleBg1BandHash(p, BandOf(k).lo, BandOf(k).hi);
    }
    // Leaves the map empty so that a test's first frame recognises nothing until it calls
    // ShowScreen. Register value 0x01 then puts BG1 alone on the main screen; the start prompt
    // needs sprites as well and sets 0x11 itself.
    subtest::ClearBg1Map(p);
    p->regs.tm = 0x01;
  }
  // Clearing first removes the previous screen's band, which could lie elsewhere in the map and
  // still match. Tile k + 1 keeps screen 0 distinct from a cleared map, whose entries are all 0.
  void ShowScreen(int k) {
    subtest::ClearBg1Map(ppu.get());
    subtest::Bg1Band(ppu.get(), BandOf(k).lo, BandOf(k).hi, k + 1);
  }
  // The defaults describe a sprite that the main menu accepts as its cursor: tile 0x10 at a small
  // x. Row n is picked by y = 14 + 24 * n.
  void Cursor(int y, int x = 0x20, int tile = 0x10, int n = 5) { ppuscene::SetSprite(ppu.get(), n, x, y, tile, 0, 0); }
  // Marks the canvas; a redraw clears the mark.
  void Mark() { SubtitleCanvas()[223 * 256 + 255] = 0x12345678; }
  // Meaningful only after Mark(): without the mark this is true whether or not anything was drawn.
  bool Redrawn() const { return SubtitleCanvas()[223 * 256 + 255] != 0x12345678; }
  // Distinct colours of canvas rows [y0, y1), columns [x0, x1).
  static std::set<uint32_t> Colours(int y0, int y1, int x0 = 0, int x1 = 256) {
    std::set<uint32_t> s;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) s.insert(SubtitleCanvas()[y * 256 + x]);
    return s;
  }
  // Columns of the non-clear pixels of canvas row y.
  static std::vector<int> Lit(int y) {
    std::vector<int> cols;
    for (int x = 0; x < 256; x++)
      if (SubtitleCanvas()[y * 256 + x]) cols.push_back(x);
    return cols;
  }
  // The selected font is state shared with the overlay, so it is switched for the measurement and
  // put back to the normal font afterwards.
  static int Width(int font, const std::string &text) {
    SubtitleSetFont(font);
    int w = SubtitleRunWidth(text.data(), text.data() + text.size());
    SubtitleSetFont(kSubtitleFontNormal);
    return w;
  }
};

uint32_t Argb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Golden pictures of the eleven menu captions. The choices are fixed before the loop: cursor on
// row 2, a palette colour that means "Yes", and 1 in g_ram for "Manual". Changing one of them
// changes the checksum of the screen that shows it.
TEST_F(Overlay, EachMenuScreenDrawsItsCaption) {
  Load(MenuScript());
  Cursor(14 + 24 * 2);
  ppu->cgram[33] = ppuscene::Bgr(25, 3, 0);
  g_ram[0x0792] = 1;
  // Menu captions have ids from -2 down; -1 means nothing is shown and 0 upwards are the line
  // captions.
  struct Case {
    const char *name;
    int screen;  // -1: the start prompt
    int id;
    uint32_t crc;
  } cases[] = {
      {"continue", kSubScreenContinue, -2, 0x107A2F00},       {"main_menu", kSubScreenMainMenu, -3, 0x84C52C30},
      {"name_entry", kSubScreenNameEntry, -11, 0x3D69801B},   {"setup", kSubScreenSetup, -5, 0xD8FD38BD},
      {"stage_select", kSubScreenStageSelect, -4, 0xF666F0EA}, {"ranking_table", kSubScreenRankingTable, -8, 0x66DD14A8},
      {"ranking_menu", kSubScreenRankingMenu, -7, 0x60EDA570}, {"records_menu", kSubScreenRecordsMenu, -9, 0x301A61DB},
      {"records", kSubScreenRecords, -10, 0x85767DD6},         {"title_name", kSubScreenTitleName, -12, 0x75E137B8},
      {"start_prompt", -1, -6, 0x4C6691CE},
  };
  for (const Case &c : cases) {
    if (c.screen >= 0) {
      ShowScreen(c.screen);
    } else {
      // The prompt is recognised by its two sprites, not by a BG1 band, so the map must be empty
      // and the sprite layer on. Its case stands last because neither the layer setting nor the
      // sprites are undone.
      subtest::ClearBg1Map(ppu.get());
      ppu->regs.tm = 0x11;
      ppuscene::SetSprite(ppu.get(), 40, 0x68, 0x80, 2, 0, 0);
      ppuscene::SetSprite(ppu.get(), 41, 0x78, 0x80, 4, 0, 0);
    }
    Frame();
    EXPECT_EQ(SubtitleShown(), c.id) << c.name;
    Caption cap = Shown();
    // A menu caption is the whole canvas, 256 x 224 at the origin, and not a cropped box as for
    // the lines. The pointer comparison also shows that the canvas itself is published.
    ASSERT_EQ(cap.pixels, SubtitleCanvas()) << c.name;
    EXPECT_EQ(cap.w * 1000 + cap.h, 256 * 1000 + 224);
    EXPECT_EQ(cap.x | cap.y, 0);
    EXPECT_TRUE(skvtest::CanvasCrcIs("subtitle_" + std::string(c.name), cap.pixels, 256, 224, c.crc));
  }
}

// Compares complete colour sets, so one stray blended pixel fails the test. The value 0 is the
// clear canvas around the boxes.
TEST_F(Overlay, ColoursAndBoxFollowTheBrightness) {
  Load(MenuScript());
  ShowScreen(kSubScreenMainMenu);
  for (int b : {15, 8, 1}) {
    ppu->regs.inidisp = uint8_t(b);
    Mark();
    Frame();
    ASSERT_TRUE(Redrawn()) << "a brightness step redraws";
    // Display brightness 0..15 becomes a level 0..255: 15 gives 255, 8 gives 136 and 1 gives 17.
    int L = b * 17;
    // 833 is 49 * 17, so this is channel value 49 scaled by the level in a single integer
    // division: 49 at brightness 15, 26 at 8 and 3 at 1. The pink below works alike, with 1819 =
    // 107 * 17 and 2890 = 170 * 17.
    uint32_t outline = Argb(b * 833 / 255, b * 833 / 255, b * 833 / 255);
    // The box is black with an alpha of 150 at full brightness, 80 at 8 and 10 at 1, so it fades
    // along with the text.
    uint32_t box = uint32_t(L * 150 / 255) << 24;
    // The title (tiny, outlined, white) and the selected row (small,
    // shadowed, pink).
    EXPECT_EQ(Colours(0, 30), (std::set<uint32_t>{0, box, Argb(L, L, L), outline})) << b;
    EXPECT_EQ(Colours(195, 224), (std::set<uint32_t>{0, box, Argb(L, b * 1819 / 255, b * 2890 / 255), outline})) << b;
    Mark();
    Frame();
    EXPECT_FALSE(Redrawn()) << "same brightness, same row: the caption stays";
  }
}

// The cursor is read from the sprite table even though this fixture leaves the sprite layer off.
TEST_F(Overlay, MainMenuFollowsTheCursorSprite) {
  Load(MenuScript());
  ShowScreen(kSubScreenMainMenu);
  // The selected row's text is sel + 1 "M"s; its box row 199 spans w + 5.
  auto selected = [&] {
    // A box reaches two columns left of its text and three past its end, which makes w + 5 lit
    // columns. With no matching width the result is -1.
    int lit = int(Lit(199).size());
    for (int n = 0; n < 7; n++)
      if (Width(kSubtitleFontSmall, std::string(n + 1, 'M')) + 5 == lit) return n;
    return -1;
  };
  // The steps depend on their order, since an ignored cursor leaves the row chosen by the step
  // before. The row is (y - 14) / 24 limited to 6: y = 91 gives 77 / 24 = 3, y = 5 gives -9 / 24 =
  // 0, and y = 199 gives 185 / 24 = 7, limited to 6. At y = 200 the sprite no longer counts as a
  // cursor.
  struct Step {
    int y, x, tile;  // y < 0: no cursor sprite
    bool high_x;
    int sel;
    bool redraw;
  } steps[] = {
      {14 + 24 * 3, 0x20, 0x10, false, 3, true},
      {14 + 24 * 3 + 5, 0x20, 0x10, false, 3, false},  // same row
      {14 + 24 * 4, 0x20, 0x10, false, 4, true},
      {-1, 0, 0, false, 4, false},                     // no cursor: the row stays
      {14 + 24 * 1, 0x48, 0x10, false, 4, false},      // right of the menu
      {14 + 24 * 1, 0x20, 0x11, false, 4, false},      // another tile
      {14 + 24 * 1, 0x20, 0x10, true, 4, false},       // X bit 8 set
      {200, 0x20, 0x10, false, 4, false},              // below the menu
      {5, 0x20, 0x10, false, 0, true},                 // (5 - 14) / 24 rounds toward zero
      {199, 0x20, 0x10, false, 6, true},               // clamped
  };
  for (const Step &s : steps) {
    ppuscene::HideSprites(ppu.get());
    if (s.y >= 0) ppuscene::SetSprite(ppu.get(), 7, s.x | (s.high_x ? 0x100 : 0), s.y, s.tile, 0, 0);
    Mark();
    Frame();
    EXPECT_EQ(Redrawn(), s.redraw) << s.y;
    EXPECT_EQ(selected(), s.sel) << s.y;
  }
  // A row missing from the script leaves only the title.
  SubtitlesResetForTests();
  std::string script = MenuScript();
  // Erases exactly the line of row 6, the one that the cursor at y = 199 selects. The length is
  // taken from the full line, so the text here must match what MenuScript writes for that row.
  script.erase(script.find("menu.option2"), std::string("menu.option2\t-\t-\t-\tMMMMMMM\n").size());
  Load(script);
  ppuscene::SetSprite(ppu.get(), 7, 0x20, 199, 0x10, 0, 0);
  Frame();
  EXPECT_EQ(SubtitleShown(), -3);
  EXPECT_TRUE(Lit(199).empty());
  EXPECT_FALSE(Lit(0).empty());
}

// The chosen item is pink and the other grey. Both colours are tested in both places, so a caption
// that marks two items or none fails.
TEST_F(Overlay, ContinueAndSetupMarkTheChosenItem) {
  Load(MenuScript());
  const uint32_t pink = Argb(255, 0x6B, 0xAA), grey = Argb(0xA0, 0xA0, 0xA0);
  auto has = [](const std::set<uint32_t> &s, uint32_t v) { return s.count(v) != 0; };
  ShowScreen(kSubScreenContinue);
  for (int yes : {1, 0, 1}) {
    // Palette entry 33 tells which answer the game highlights. Red 21 with green 9 reads as "Yes"
    // and red 20 with the same green as "No", which pins the red limit; the check after the loop
    // pins the green one at 10.
    ppu->cgram[33] = yes ? ppuscene::Bgr(21, 9, 0) : ppuscene::Bgr(20, 9, 0);
    Mark();
    Frame();
    EXPECT_TRUE(Redrawn()) << "the choice is part of the state";
    std::set<uint32_t> yes_row = Colours(152, 153 + subtest::kNormalH), no_row = Colours(176, 177 + subtest::kNormalH);
    EXPECT_TRUE(has(yes_row, yes ? pink : grey) && !has(yes_row, yes ? grey : pink)) << yes;
    EXPECT_TRUE(has(no_row, yes ? grey : pink) && !has(no_row, yes ? pink : grey)) << yes;
  }
  ppu->cgram[33] = ppuscene::Bgr(25, 10, 0);  // green too high: no
  Frame();
  EXPECT_TRUE(has(Colours(176, 186), pink));

  ShowScreen(kSubScreenSetup);
  // The value 2 is included to show that "Manual" needs exactly 1 and that other values count as
  // "Auto".
  for (int manual : {0, 1, 2}) {
    g_ram[0x0792] = uint8_t(manual);
    Frame();
    bool m = manual == 1;
    // Both items stand in the same rows, so column 100 separates "Auto" on the left from "Manual"
    // on the right.
    std::set<uint32_t> left = Colours(208, 224, 0, 100), right = Colours(208, 224, 100, 256);
    EXPECT_TRUE(has(left, m ? grey : pink) && has(right, m ? pink : grey)) << manual;
  }
  g_ram[0x0792] = 0;
}

// The text before the first circle goes left and the text between it and a second circle goes
// right. Spaces around a part are trimmed, an empty part gets no box, and anything after the
// second circle is dropped, as the 6 in the last case.
TEST_F(Overlay, RecordsValueIsSplitAtTheCircle) {
  struct Case {
    const char *value;
    const char *left, *right;  // null: not drawn
  } cases[] = {
      {"12 \xE2\x97\x8B 34", "12", "34"},
      {"12", "12", nullptr},
      {"  7  \xE2\x97\x8B\xE2\x97\x8B", "7", nullptr},
      {"\xE2\x97\x8B 5 \xE2\x97\x8B 6", nullptr, "5"},
  };
  for (const Case &c : cases) {
    SubtitlesResetForTests();
    Load(MenuScript(c.value));
    ShowScreen(kSubScreenRecords);
    Frame();
    ASSERT_EQ(SubtitleShown(), -10);
    // Box row 213 (y - 1) holds only the value boxes.
    std::vector<int> want;
    // Left comes before right so that the expected columns ascend as those of Lit do. A text 10
    // wide centred on 72 starts at 67, and its box covers columns 65 to 79.
    for (auto [text, centre] : {std::pair{c.left, 72}, std::pair{c.right, 184}}) {
      if (!text) continue;
      int w = Width(kSubtitleFontTiny, text), x = centre - w / 2;
      for (int col = x - 2; col <= x + w + 2; col++) want.push_back(col);
    }
    EXPECT_EQ(Lit(213), want) << c.value;
  }
}

// Uses the trace as a witness: a hash computed during a blank frame would show up in it as a
// changed value.
TEST_F(Overlay, BlankDisplayClearsTheMenuAndComputesNoHash) {
  setenv("SKARVELO_TEXT_TRACE", "1", 1);
  Load(MenuScript());
  ShowScreen(kSubScreenMainMenu);
  testing::internal::CaptureStderr();
  Frame();
  EXPECT_EQ(SubtitleShown(), -3);
  // Two ways to be blank: 0x8F has the forced-blank bit set at full brightness, 0x00 has
  // brightness zero without that bit.
  for (uint8_t inidisp : {0x8F, 0x00}) {
    Frame();  // shown again
    ppu->regs.inidisp = inidisp;
    // The map changes to the continue screen while the display is blank, so computing its hash now
    // would add a second bg1q line to the trace.
    ShowScreen(kSubScreenContinue);
    Frame();
    EXPECT_EQ(SubtitleShown(), -1) << int(inidisp);
    EXPECT_EQ(Shown().pixels, nullptr);
    ppu->regs.inidisp = 0x0F;
    ShowScreen(kSubScreenMainMenu);
  }
  std::string err = testing::internal::GetCapturedStderr();
  char want[256];
  // The continue band is hashed first and is empty here, which gives kSubtitleH0. The main menu
  // then matches on the title band, so the third band is not computed and has no line.
  snprintf(want, sizeof want, "[subtitles] f=0 bg1q=%016llx\n[subtitles] f=0 bg1title=%016llx\n",
           static_cast<unsigned long long>(kSubtitleH0), static_cast<unsigned long long>(screens[kSubScreenMainMenu]));
  EXPECT_EQ(err.substr(0, strlen(want)), want);
  EXPECT_EQ(err.find("bg1q=", strlen(want)), std::string::npos) << "the continue screen was only ever blanked\n" << err;
}

// Hashes are computed in the order bg1q, bg1title, bg1rows10 and stop at the first match. Frame
// raises the counter after the overlay has run, so the first call is traced as f=0.
TEST_F(Overlay, TraceNamesEachComputedHashOncePerChange) {
  setenv("SKARVELO_TEXT_TRACE", "", 1);
  Load(MenuScript());
  testing::internal::CaptureStderr();
  Frame();
  Frame();
  ShowScreen(kSubScreenRecords);
  Frame();  // records: all three computed, only bg1rows10 changed
  ShowScreen(kSubScreenContinue);
  Frame();  // continue: only bg1q computed
  std::string err = testing::internal::GetCapturedStderr();
  auto hex = [](uint64_t v) {
    char b[17];
    snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  std::string h0 = hex(kSubtitleH0);
  // Frame 1 repeats frame 0 and adds nothing. In frame 3 the rows10 band is empty again, but the
  // continue screen matches first, so that change is neither computed nor traced.
  EXPECT_EQ(err, "[subtitles] f=0 bg1q=" + h0 + "\n[subtitles] f=0 bg1title=" + h0 + "\n[subtitles] f=0 bg1rows10=" +
                     h0 + "\n[subtitles] f=0 line=- level=0\n" +
                     "[subtitles] f=2 bg1rows10=" + hex(screens[kSubScreenRecords]) + "\n[subtitles] f=3 bg1q=" +
                     hex(screens[kSubScreenContinue]) + "\n");
}

// The variable overrides the mod switch: a value starting with 0 forces the captions off, while
// "no" and "1" both force them on. When it is unset, the switch decides.
TEST_F(Overlay, SwitchAndForceRule) {
  struct Case {
    const char *force;  // null: unset
    bool mod_on, shown;
  } cases[] = {
      {nullptr, false, false}, {nullptr, true, true}, {"", true, true},   {"0", true, false},
      {"0yes", true, false},   {"no", false, true},   {"1", false, true},
  };
  for (const Case &c : cases) {
    SubtitlesResetForTests();
    if (c.force) setenv("SKARVELO_SUBTITLES", c.force, 1);
    else unsetenv("SKARVELO_SUBTITLES");
    Load(MenuScript());
    // Load has already switched the overlay on, so the state under test has to be set after it.
    c.mod_on ? SubtitlesModOn() : SubtitlesModReset();
    ShowScreen(kSubScreenMainMenu);
    Frame();
    EXPECT_EQ(Shown().pixels != nullptr, c.shown) << (c.force ? c.force : "unset") << " " << c.mod_on;
  }
  // Switched off while the menu is shown: cleared at the next frame.
  unsetenv("SKARVELO_SUBTITLES");
  SubtitlesResetForTests();
  Load(MenuScript());
  SubtitlesModOn();
  Frame();
  ASSERT_NE(Shown().pixels, nullptr);
  // The switch alone does not take the caption away; the overlay withdraws it when it next runs.
  SubtitlesModReset();
  Frame();
  EXPECT_EQ(Shown().pixels, nullptr);
  EXPECT_EQ(SubtitleShown(), -1);
  SubtitlesModOn();
  Frame();
  EXPECT_NE(Shown().pixels, nullptr) << "and back";
}

TEST_F(Overlay, NothingRunsWithoutScriptOrPpu) {
  SubtitlesModOn();
  ShowScreen(kSubScreenMainMenu);
  Frame();  // never loaded
  EXPECT_EQ(Shown().pixels, nullptr);
  Load(MenuScript());
  SubtitlesModOn();
  g_ppu = nullptr;
  Frame();
  EXPECT_EQ(Shown().pixels, nullptr);
  g_ppu = ppu.get();
  // A screen whose items are all missing is still marked as shown.
  SubtitlesResetForTests();
  // The script loads but has no key that the main menu uses, so the screen is recognised and an
  // empty canvas is published under its id.
  Load(ScriptLine("other", "x"));
  SubtitlesModOn();
  Frame();
  EXPECT_EQ(SubtitleShown(), -3);
  EXPECT_TRUE(Colours(0, 224) == std::set<uint32_t>{0});
  // No screen recognised any more: the menu caption goes.
  subtest::ClearBg1Map(ppu.get());
  Frame();
  EXPECT_EQ(SubtitleShown(), -1);
}

// A machine record with only a cartridge: the label swap needs no more.
struct LabelSwap : Overlay {
  Snes snes{};
  Cart cart{};
  std::vector<uint8_t> rom;
  const uint8_t kNew[10] = {0x1A, 0x27, 0x27, 0x28, 0x2E, 0x27, 0x1C, 0x1E, 0x2B, 0x0A};
  // Builds an image with the old label at two places 13 bytes apart and filler elsewhere; the size
  // test keeps the copy inside a small image. cart.rom points into the vector, so code that
  // resizes rom must set the pointer again.
  void UseRom(uint32_t size) {
    rom.assign(size, 0xEE);
    for (uint32_t at : {0x4F752u, 0x4F75Fu})
      if (at + 10 <= size) std::copy(old_label, old_label + 10, rom.begin() + at);
    cart.rom = rom.data();
    cart.romSize = size;
    snes.cart = &cart;
    g_snes = &snes;
  }
  bool At(uint32_t at, const uint8_t *bytes) const { return std::equal(bytes, bytes + 10, rom.begin() + at); }
};

// Both places hold the new label while the captions are on and get the old one back when they go
// off. Each place is judged separately, so one with unknown bytes does not stop the other.
TEST_F(LabelSwap, FollowsTheSwitchOnlyOverKnownBytes) {
  tables.old_label = old_label;
  GameDataInjectSubtitles(&tables);
  Load(MenuScript());
  UseRom(0x80000);
  SubtitlesModOn();
  Frame();
  EXPECT_TRUE(At(0x4F752, kNew) && At(0x4F75F, kNew));
  Frame();
  EXPECT_TRUE(At(0x4F752, kNew)) << "stays";
  SubtitlesModReset();
  Frame();
  EXPECT_TRUE(At(0x4F752, old_label) && At(0x4F75F, old_label));
  // Bytes that are neither label are left alone.
  rom[0x4F75F] = 0x00;
  SubtitlesModOn();
  Frame();
  EXPECT_TRUE(At(0x4F752, kNew));
  EXPECT_EQ(rom[0x4F75F], 0x00);
  EXPECT_EQ(rom[0x4F760], old_label[1]);

  struct Case {
    const char *what;
    uint32_t size;
    bool with_old, loaded;
  } untouched[] = {
      {"ROM of 0x4FFFF bytes or less", 0x40000, true, true},
      {"no known label", 0x80000, false, true},
      {"subtitles never loaded", 0x80000, true, false},
  };
  for (const Case &c : untouched) {
    SubtitlesResetForTests();
    tables.old_label = c.with_old ? old_label : nullptr;
    GameDataInjectSubtitles(&tables);
    if (c.loaded) Load(MenuScript());
    // The buffer stays large enough for At() to read the label, while romSize tells the overlay
    // about a shorter ROM. A write past the stated size would therefore be noticed.
    UseRom(std::max<uint32_t>(c.size, 0x50000));
    cart.romSize = c.size;
    SubtitlesModOn();
    Frame();
    EXPECT_TRUE(At(0x4F752, old_label)) << c.what;
  }
  // No cartridge: the rest of the frame still runs.
  SubtitlesResetForTests();
  tables.old_label = old_label;
  GameDataInjectSubtitles(&tables);
  Load(MenuScript());
  // g_snes still points to a machine, now without a cartridge, so the label step has to check both
  // pointers.
  snes.cart = nullptr;
  SubtitlesModOn();
  ShowScreen(kSubScreenMainMenu);
  Frame();
  EXPECT_EQ(SubtitleShown(), -3);
}

}  // namespace

// --- Through the mod runtime ------------------------------------------------------
namespace {

// A package whose feature names the subtitles plugin, committed and
// activated as the host does at start-up and after the launcher.
struct SubtitleMods : LabelSwap {
  modtest::ModsRoot root;
  // Activation is expected to return 1 for a disabled feature too, so that result does not tell
  // whether captions are on. A failed ASSERT leaves this helper only, and the calling test goes
  // on.
  void Commit(bool enabled) {
    using namespace DIDEDiroro;
    const Package *p = selected_package(state(), "subs");
    ASSERT_NE(p, nullptr);
    set_feature_enabled(state(), *p, p->features[0], enabled);
    ASSERT_TRUE(mod_runtime_commit("", nullptr)) << state().last_error;
    ASSERT_EQ(snes_mod_runtime_activate_plugins_c(), 1);
  }
  // The package is added before root.Init(), and the variable is set before Load starts the
  // overlay. A null force leaves the variable as SetUp left it, unset.
  void Start(const char *force) {
    root.Add("subs", "1.0",
             modtest::FeatureText("main") + "[[plugin]]\nfeature = \"main\"\nid = \"skarvelo.subtitles\"\n");
    ASSERT_TRUE(root.Init());
    tables.old_label = old_label;
    GameDataInjectSubtitles(&tables);
    if (force) setenv("SKARVELO_SUBTITLES", force, 1);
    Load(MenuScript());
    SubtitlesModReset();  // whatever the fixture did, the mod set decides now
    UseRom(0x80000);
    ShowScreen(kSubScreenMainMenu);
  }
};

TEST_F(SubtitleMods, FeatureSwitchesCaptionsAndLabel) {
  EXPECT_TRUE(DIDEDiroro::plugin_registry().count("skarvelo.subtitles")) << "registered before main";
  Start(nullptr);
  Commit(true);
  Frame();
  EXPECT_NE(Shown().pixels, nullptr);
  EXPECT_TRUE(At(0x4F752, kNew));
  // The label has to return to its old bytes while the same ROM stays in use, so the swap must be
  // reversible without a reload.
  Commit(false);
  Frame();
  EXPECT_EQ(Shown().pixels, nullptr);
  EXPECT_TRUE(At(0x4F752, old_label) && At(0x4F75F, old_label)) << "swapped back";
  Commit(true);
  Frame();
  EXPECT_NE(Shown().pixels, nullptr);
}

// The override covers the captions and the ROM label together: "0" wins over an enabled feature
// and "1" over a disabled one. The second Start builds a fresh ROM, so its label check does not
// depend on the first half.
TEST_F(SubtitleMods, TheVariableOverridesBothWays) {
  Start("0");
  Commit(true);
  Frame();
  EXPECT_EQ(Shown().pixels, nullptr);
  EXPECT_TRUE(At(0x4F752, old_label)) << "the ROM keeps its own label";
  SubtitlesResetForTests();
  Start("1");
  Commit(false);
  Frame();
  EXPECT_NE(Shown().pixels, nullptr);
  EXPECT_TRUE(At(0x4F752, kNew));
}

}  // namespace
