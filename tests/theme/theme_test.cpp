// Palette choice by theme key, the theme_game.ini overrides and their
// reading from disk.
#include <gtest/gtest.h>

#include <string>

#include "theme/launcher_theme.h"
#include "support/test_support.h"

namespace {

// 8-bit channel of a palette colour.
int Byte(float channel) { return static_cast<int>(channel * 255.0f + 0.5f); }

// Rounds each channel to the nearest byte, so 0.039 becomes 0A (9.945 plus a half, truncated).
// Comparing text makes a failure show the whole colour.
std::string Hex(const LngColor &c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a));
  return text;
}

// Leaves no game overrides behind for the next test.
void ClearGameOverrides() { launcher_theme_load_game_overrides(nullptr); }

// The table pins which spellings select a palette, so near misses matter as much as hits. "psp"
// matches in any case, yet "PS2" shares the accent of "psx" while "ps2" has its own, and "CDIX"
// falls back to the default although "cdi" does not. Folding the case of keys before matching
// would break this.
TEST(LauncherTheme, KeyChoosesPalette) {
  struct Case {
    const char *key;
    const char *accent;  // sampled colour that tells the palettes apart
    float rounding_panel;
    int background_kind, scanlines;
  } cases[] = {
      {nullptr, "#9A5CFFFF", 14, 0, 1},  // default
      {"", "#9A5CFFFF", 14, 0, 1},
      {"psp", "#B8E5FFFF", 16, 2, 0},
      {"pSp", "#B8E5FFFF", 16, 2, 0},
      {"PSP", "#B8E5FFFF", 16, 2, 0},
      {"PSPX", "#2E7DFFFF", 14, 0, 0},  // PlayStation
      {"PS2", "#2E7DFFFF", 14, 0, 0},
      {"psx", "#2E7DFFFF", 14, 0, 0},
      {"ps2", "#4294FFFF", 14, 1, 0},
      {"cdi", "#4ADAC8FF", 14, 0, 0},
      {"CDIX", "#9A5CFFFF", 14, 0, 1},
      {"gb", "#8BAC0FFF", 14, 0, 0},
      {"GBC", "#DB3D9DFF", 14, 0, 0},
      {"GBAX", "#766DF1FF", 14, 0, 0},
      {"gen", "#17A2E6FF", 14, 0, 1},
      {"G", "#9A5CFFFF", 14, 0, 1},
      {"nds", "#14C9E2FF", 14, 0, 0},
      {"n64", "#E03A2FFF", 14, 0, 0},
      {"NESX", "#E53227FF", 14, 0, 1},
      {"nx", "#9A5CFFFF", 14, 0, 1},
      {"P", "#9A5CFFFF", 14, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(null)");
    LauncherTheme theme;
    // The function has to return the very theme it was given.
    ASSERT_EQ(launcher_theme_for_game(&theme, c.key), &theme);
    EXPECT_EQ(Hex(theme.accent), c.accent);
    EXPECT_EQ(theme.rounding_panel, c.rounding_panel);
    EXPECT_EQ(theme.background_kind, c.background_kind);
    EXPECT_EQ(theme.scanlines, c.scanlines);
    // Font size and scanline opacity are expected to be the same for each key in the table.
    EXPECT_EQ(theme.font_size, 18);
    EXPECT_FLOAT_EQ(theme.scanline.a, 0.18f);
  }
}

// One theme object is reused throughout, so each call must also replace what the previous palette
// left in it.
TEST(LauncherTheme, PalettesCarryTheirAlphaAndExactDefaults) {
  LauncherTheme theme;
  launcher_theme_for_game(&theme, "psp");
  EXPECT_EQ(Hex(theme.panel), "#1F3045B8");
  EXPECT_EQ(Hex(theme.border), "#A6D1F247");
  EXPECT_EQ(Hex(theme.focus_ring), "#A6EBFFFF");
  launcher_theme_for_game(&theme, "ps2");
  EXPECT_EQ(Hex(theme.panel_hovered), "#0A172EF7");
  launcher_theme_for_game(&theme, nullptr);
  // Compared as floats because Hex would hide small changes: 0.039 and 10/255 both print as 0A.
  EXPECT_FLOAT_EQ(theme.background.r, 0.039f);
  EXPECT_FLOAT_EQ(theme.background2.g, 0.09f);
  EXPECT_FLOAT_EQ(theme.focus_ring.b, 0.902f);
  EXPECT_FLOAT_EQ(theme.warn.r, 0.961f);
  EXPECT_FLOAT_EQ(theme.focus_ring_width, 2.5f);
  EXPECT_FLOAT_EQ(theme.gap_lg, 24);
  EXPECT_FLOAT_EQ(theme.row_height, 44);
}

// The cases separate three outcomes: accepted, skipped with a message, and ignored silently. A
// malformed value or unknown name inside [colors] gives a message; a line without "=" or outside
// that section does not. Colour names are case-sensitive but hex digits are not. In "#112233   # a
// comment" the second # starts a comment, while in "#112233#x" it belongs to the value and spoils
// it.
TEST(LauncherTheme, OverrideLines) {
  // More lines of one colour than the record has colours: still one.
  std::string repeated = "[colors]\n";
  // The table below keeps a pointer into this string, so it must be complete before the table is
  // built.
  for (int i = 0; i < 40; i++) repeated += "accent = #123456\n";
  struct Case {
    const char *text;
    int accepted;
    uint32_t flags;
    int messages;  // "skipped" lines on standard error
  } cases[] = {
      {"[colors]\naccent = #FF0000\ntext=#00FF0080 ; note\n", 2, (1u << 7) | (1u << 11), 0},
      {"[colors]\nAccent = #FF0000\n", 0, 0, 1},
      {"[colors]\naccent = FF0000\n", 0, 0, 1},
      {"[colors]\naccent = #F00F\n", 0, 0, 1},
      {"[colors]\nglow = #FFFFFF\n", 0, 0, 1},
      {"[colors]\naccent #FF0000\n", 0, 0, 0},
      {"[colors]\naccent = #112233   # a comment\n", 1, 1u << 7, 0},
      {"[colors]\naccent = #112233#x\n", 0, 0, 1},
      {"[colours]\naccent = #112233\n", 0, 0, 0},
      {"accent = #112233\n[colors]\n", 0, 0, 0},
      {"[colors]\n[other]\naccent = #112233\n", 0, 0, 0},
      {"  [colors]  \r\n; accent = #000000\r\n\r\n\tfocus_ring\t=\t#aabbcc\r\n", 1, 1u << 15, 0},
      {"[colors]\naccent = #111111\naccent = #222222\n", 1, 1u << 7, 0},
      {repeated.c_str(), 1, 1u << 7, 0},
      {nullptr, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    LauncherThemeOverrides overrides;
    overrides.flags = 0xFFFFFFFFu;  // the parser must clear what it is given
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_theme_overrides_parse(c.text, &overrides), c.accepted);
    std::string err = testing::internal::GetCapturedStderr();
    // Accepted counts colours, not lines, so it equals the number of bits set here: accent given
    // twice still yields 1 and only bit 7.
    EXPECT_EQ(overrides.flags, c.flags);
    int messages = 0;
    // Stepping one past each match lets the search move on; without it the same message would be
    // found forever.
    for (size_t at = 0; (at = err.find("ovrane-ui: theme_game.ini: skipped \"", at)) != std::string::npos; ++at)
      ++messages;
    EXPECT_EQ(messages, c.messages) << err;
  }
}

// The last line names accent again with a bad value, which must leave the earlier red in place. A
// colour without alpha digits becomes opaque, and 80 in the text colour means 128/255.
TEST(LauncherTheme, OverridesReplaceOnlyTheirColours) {
  LauncherThemeOverrides overrides;
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_theme_overrides_parse("[colors]\naccent = #FF0000\ntext=#00FF0080 ; note\n"
                                           "accent = #112233#x\n",
                                           &overrides),
            2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ovrane-ui: theme_game.ini: skipped \"accent = #112233#x\"\n");
  LauncherTheme plain, theme;
  launcher_theme_for_game(&plain, nullptr);
  theme = plain;
  EXPECT_EQ(launcher_theme_overrides_apply(&overrides, &theme), (1u << 7) | (1u << 11));
  EXPECT_EQ(Hex(theme.accent), "#FF0000FF");
  EXPECT_FLOAT_EQ(theme.text.g, 1.0f);
  EXPECT_FLOAT_EQ(theme.text.a, 128.0f / 255.0f);
  // Colours without a flag must still equal those of the untouched copy.
  EXPECT_EQ(Hex(theme.accent_dim), Hex(plain.accent_dim));
  EXPECT_EQ(Hex(theme.background), Hex(plain.background));
}

// Loaded overrides are shared state that launcher_theme_for_game applies by itself, so the order
// here matters: clear, load a missing file, load a real one, then clear again.
TEST(LauncherTheme, GameOverridesFileFeedsEveryLaterTheme) {
  skvtest::TempDir dir;
  ClearGameOverrides();
  // Missing file: nothing accepted, still marked loaded.
  EXPECT_EQ(launcher_theme_load_game_overrides(dir.file("theme_game.ini").c_str()), 0);
  EXPECT_EQ(launcher_theme_game_overrides_loaded(), 1);
  EXPECT_EQ(launcher_theme_game_overrides()->flags, 0u);

  std::string text = "[colors]\nwarn = #010203\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("theme_game.ini"), text.data(), text.size()));
  EXPECT_EQ(launcher_theme_load_game_overrides(dir.file("theme_game.ini").c_str()), 1);
  LauncherTheme theme;
  launcher_theme_for_game(&theme, "psp");
  // Only warn comes from the file; the accent is still that of the psp palette.
  EXPECT_EQ(Hex(theme.warn), "#010203FF");
  EXPECT_EQ(Hex(theme.accent), "#B8E5FFFF");
  // The theme already carries the override, yet applying it again still reports its bit.
  EXPECT_EQ(launcher_theme_apply_game_overrides(&theme), 1u << 14);
  ClearGameOverrides();
  // A theme keeps the colours it was built with, so it is built again to show the palette's own
  // warn colour returning.
  launcher_theme_for_game(&theme, "psp");
  EXPECT_EQ(Hex(theme.warn), "#F5B23CFF");
}

TEST(LauncherTheme, GameOverridesFileReadsOnlyItsFirst64KiB) {
  skvtest::TempDir dir;
  // A line that starts inside the limit and ends past it is cut to "#01",
  // and a line wholly past it is never seen.
  std::string head = "[colors]\ngood = #0A0B0C\n";
  // The 13 bytes held back are the newline and the 12 characters of "accent = #01". The head is 24
  // bytes and the padding 65,499, so the accent line starts at offset 65,524 and the limit falls
  // right after "#01".
  std::string text = head + std::string(65536 - head.size() - 13, ' ') + "\naccent = #010203\ntext = #FFFFFF\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("big.ini"), text.data(), text.size()));
  testing::internal::CaptureStderr();
  // Only good is accepted; reading the whole file would give 3.
  EXPECT_EQ(launcher_theme_load_game_overrides(dir.file("big.ini").c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(launcher_theme_game_overrides()->flags, 1u << 13);
  EXPECT_NE(err.find("skipped \"accent = #01\""), std::string::npos) << err;
  // Without this the good colour would carry over into themes built by later tests in the same
  // process.
  ClearGameOverrides();
}

}  // namespace
