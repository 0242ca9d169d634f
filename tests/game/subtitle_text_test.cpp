// The subtitle script and font readers, where the files are looked for, the
// start-up sequence and the three text primitives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/subtitles.h"
#include "platform/env_path.h"
#include "platform/process.h"
#include "subtitle_fixture.h"

namespace {

using subtest::Glyph;
using subtest::PutText;
using subtest::ScriptLine;

struct SubtitleText : subtest::SubtitleFixture {
  int LoadScriptText(const std::string &text) {
    PutText(dir.file("s.tsv"), text);
    return SubtitleLoadScript(dir.file("s.tsv").c_str());
  }
  int LoadFontText(int font, const std::string &text) {
    PutText(dir.file("f.txt"), text);
    SubtitleSetFont(font);
    int n = SubtitleLoadFont(dir.file("f.txt").c_str());
    SubtitleSetFont(kSubtitleFontNormal);
    return n;
  }
};

TEST_F(SubtitleText, ScriptColumnsEscapesAndHighlights) {
  struct Case {
    const char *line;  // as in the file
    const char *key;   // null: the line is skipped
    const char *text;
    int hs, he;
  } cases[] = {
      {"k1\ta\tb\tc\tHello\textra", "k1", "Hello", -1, -1},
      {"k2\ta\tb\tHello", nullptr, nullptr, 0, 0},  // three TABs
      {"k3\ta\tb\tc\t\tmore", nullptr, nullptr, 0, 0},  // empty column 5
      {"k4\ta\tb\tc\tPress [START] now", "k4", "Press START now", 6, 11},
      {"k5\ta\tb\tc\ta [b", "k5", "a b", -1, -1},
      {"k6\ta\tb\tc\ta ] b [c] [d]", "k6", "a ] b c [d]", 6, 7},
      {"k7\ta\tb\tc\tone\\ntwo\\x", "k7", "one\ntwo\\x", -1, -1},
      {"k8\ta\tb\tc\tcut\r", "k8", "cut", -1, -1},
      {"name.rank\ta\tb\tc\tRank 12 3 ", "name.rank", "Rank", -1, -1},
  };
  std::string file;
  for (const Case &c : cases) file += std::string(c.line) + "\n";
  file += "\n\n";
  // A NUL ends the text read from its line.
  file += std::string("k9\ta\tb\tc\tAB\0CD\n", 15);
  file += ScriptLine("k1", "second");  // lookups take the first
  ASSERT_EQ(LoadScriptText(file), 9);
  for (const Case &c : cases) {
    if (!c.key) continue;
    const SubtitleEntry *e = SubtitleFind(c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_STREQ(e->text, c.text) << c.key;
    EXPECT_EQ(e->highlight_start, c.hs) << c.key;
    EXPECT_EQ(e->highlight_end, c.he) << c.key;
  }
  EXPECT_EQ(SubtitleFind("k2"), nullptr);
  EXPECT_EQ(SubtitleFind("k3"), nullptr);
  ASSERT_NE(SubtitleFind("k9"), nullptr);
  EXPECT_STREQ(SubtitleFind("k9")->text, "AB");
  // A file that cannot be opened keeps what was read.
  EXPECT_EQ(SubtitleLoadScript(dir.file("missing.tsv").c_str()), 0);
  EXPECT_EQ(SubtitleEntryCount(), 9);
}

TEST_F(SubtitleText, ScriptLimitsAndOverlongLines) {
  std::string file;
  for (int i = 0; i < 1025; i++) file += ScriptLine("k" + std::to_string(i), "t");
  EXPECT_EQ(LoadScriptText(file), 1024);
  EXPECT_NE(SubtitleFind("k1023"), nullptr);
  EXPECT_EQ(SubtitleFind("k1024"), nullptr) << "the 1,025th line is ignored";
  // A line of 9,013 bytes arrives as an 8,191-byte piece and the rest; the
  // rest has no TABs and is skipped; the next line is a line again.
  std::string longline = "k\ta\tb\tc\t" + std::string(9005, 'x') + "\n";
  ASSERT_EQ(LoadScriptText(longline + ScriptLine("after", "ok")), 2);
  EXPECT_EQ(strlen(SubtitleFind("k")->text), 8191u - 8);
  EXPECT_STREQ(SubtitleFind("after")->text, "ok");
}

TEST_F(SubtitleText, FontFormat) {
  std::vector<std::string> tall(26, "#");
  tall[24] = tall[25] = "#####";  // dropped rows do not widen the glyph
  std::string font = "# style: outline please\n" + Glyph("space", {"...", "..."}) + Glyph("\xC3\xA9", {"#.#", ".#."}) +
                     Glyph("t", tall) + Glyph("w", {std::string(40, '#')}) + "stray line outside\n" +
                     Glyph("\xE2\x28", {"#"}) + Glyph("", {"##"});
  ASSERT_EQ(LoadFontText(kSubtitleFontSmall, font), 6);
  const SubtitleFont *f = SubtitleFontAt(kSubtitleFontSmall);
  EXPECT_EQ(f->outline, 1);
  EXPECT_EQ(f->height, 24) << "the tallest glyph's kept rows";
  EXPECT_EQ(f->glyphs[0].code, 0x20u);
  EXPECT_EQ(f->glyphs[0].width, 3);
  EXPECT_EQ(f->glyphs[1].code, 0xE9u);
  EXPECT_EQ(f->glyphs[1].rows[0], 0b101u);
  EXPECT_EQ(f->glyphs[1].rows[1], 0b010u);
  EXPECT_EQ(f->glyphs[2].width, 1);
  EXPECT_EQ(f->glyphs[3].width, 31);
  EXPECT_EQ(f->glyphs[3].rows[0], 0x7FFFFFFFu);
  EXPECT_EQ(f->glyphs[4].code, 0x02u) << "a broken sequence ends early";
  EXPECT_EQ(f->glyphs[5].code, 0u);

  // Appending: "# style:" without the word clears the flag; a font whose
  // glyphs have no rows keeps the height of 13.
  ASSERT_EQ(LoadFontText(kSubtitleFontSmall, "# style: shadow\n" + Glyph("x", {"#"})), 7);
  EXPECT_EQ(f->outline, 0);
  EXPECT_EQ(f->height, 24);
  ASSERT_EQ(LoadFontText(kSubtitleFontTiny, Glyph("x", {}) + Glyph("y", {})), 2);
  EXPECT_EQ(SubtitleFontAt(kSubtitleFontTiny)->height, 13);

  // The 161st glyph stops the reading.
  std::string many;
  for (int i = 0; i < 170; i++) many += Glyph(std::string(1, char(0x21 + i % 90)), {"#"});
  EXPECT_EQ(LoadFontText(kSubtitleFontNormal, many), 160);
  EXPECT_EQ(SubtitleLoadFont(dir.file("missing.txt").c_str()), 0);
}

TEST_F(SubtitleText, TryLoadLooksAtTheVariableThenBesideTheProgramThenHere) {
  std::vector<std::string> seen;
  static std::vector<std::string> *s_seen;
  s_seen = &seen;
  static int s_answer;
  auto loader = [](const char *path) {
    s_seen->push_back(path);
    return s_answer;
  };
  std::string exe = dir.file("bin/skarvelo");
  plat_set_exe_path_override(exe.c_str());
  // A relative value is taken from the folder the program was started in.
  platform_note_start_folder();
  char start[4096];
  ASSERT_NE(getcwd(start, sizeof start), nullptr);
  setenv("SKV_TEST_FILE", "chosen.txt", 1);
  s_answer = 7;
  EXPECT_EQ(SubtitleTryLoad(loader, "SKV_TEST_FILE", "rel/file.txt"), 7);
  EXPECT_EQ(seen, std::vector<std::string>{std::string(start) + "/chosen.txt"});
  setenv("SKV_TEST_FILE", "", 1);  // empty counts as unset
  seen.clear();
  EXPECT_EQ(SubtitleTryLoad(loader, "SKV_TEST_FILE", "rel/file.txt"), 1) << "beside the program: 1";
  EXPECT_EQ(seen, std::vector<std::string>{dir.file("bin/rel/file.txt")});
  s_answer = 0;
  seen.clear();
  EXPECT_EQ(SubtitleTryLoad(loader, "SKV_TEST_FILE", "rel/file.txt"), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{dir.file("bin/rel/file.txt"), "rel/file.txt"}));
  // A Windows-style path is cut at its last backslash.
  plat_set_exe_path_override("C:\\games\\sk/x\\skarvelo.exe");
  seen.clear();
  SubtitleTryLoad(loader, "SKV_TEST_FILE", "f");
  EXPECT_EQ(seen[0], "C:\\games\\sk/x\\f");
  // A folder that does not fit whole is not tried.
  std::string deep = "/" + std::string(1000, 'd') + "/skarvelo";
  plat_set_exe_path_override(deep.c_str());
  seen.clear();
  SubtitleTryLoad(loader, "SKV_TEST_FILE", "f");
  EXPECT_EQ(seen, std::vector<std::string>{"f"});
  plat_set_exe_path_override(nullptr);
  unsetenv("SKV_TEST_FILE");
}

TEST_F(SubtitleText, InitFallsBackFontByFontAndNeedsFontAndScript) {
  PutText(dir.file("normal.txt"), Glyph("a", {"#", "#", "#"}));
  PutText(dir.file("small.txt"), Glyph("b", {"#", "#"}));
  PutText(dir.file("script.tsv"), ScriptLine("k", "v"));
  setenv("SKARVELO_SUBTITLE_FONT", dir.file("normal.txt").c_str(), 1);
  setenv("SKARVELO_SUBTITLE_FONT_SMALL", dir.file("gone.txt").c_str(), 1);
  setenv("SKARVELO_SUBTITLE_FONT_TINY", dir.file("gone.txt").c_str(), 1);
  setenv("SKARVELO_SUBTITLE_FILE", dir.file("script.tsv").c_str(), 1);
  SubtitlesInit();
  EXPECT_TRUE(SubtitlesLoaded());
  EXPECT_EQ(SubtitleFontAt(kSubtitleFontSmall)->glyphs[0].code, uint32_t('a')) << "small: a copy of the normal font";
  EXPECT_EQ(SubtitleFontAt(kSubtitleFontTiny)->glyphs[0].code, uint32_t('a'));
  setenv("SKARVELO_SUBTITLE_FONT_SMALL", dir.file("small.txt").c_str(), 1);
  SubtitlesInit();
  EXPECT_EQ(SubtitleFontAt(kSubtitleFontNormal)->count, 1) << "a second start does not append";
  EXPECT_EQ(SubtitleFontAt(kSubtitleFontTiny)->glyphs[0].code, uint32_t('b')) << "tiny: a copy of the small font";
  EXPECT_EQ(SubtitleFontAt(kSubtitleFontTiny)->height, 2);

  // What is missing is told with where it was looked for, and only once
  // the subtitles are asked for: at the start by SKARVELO_SUBTITLES, at the
  // first frame by the mod set, and never on a start that does not ask.
  struct Case {
    const char *font, *script;
    std::string message;
  } cases[] = {
      {"gone.txt", "script.tsv",
       "[subtitles] font not found (looked for '" + dir.file("gone.txt") + "' (SKARVELO_SUBTITLE_FONT)); subtitles off\n"},
      {"normal.txt", "gone.tsv",
       "[subtitles] script not found or empty (looked for '" + dir.file("gone.tsv") +
           "' (SKARVELO_SUBTITLE_FILE)); subtitles off\n"},
      {"normal.txt", "empty.tsv",
       "[subtitles] script not found or empty (looked for '" + dir.file("empty.tsv") +
           "' (SKARVELO_SUBTITLE_FILE)); subtitles off\n"},
  };
  PutText(dir.file("empty.tsv"), "only\tthree\ttabs\there\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.font) + " " + c.script);
    setenv("SKARVELO_SUBTITLE_FONT", dir.file(c.font).c_str(), 1);
    setenv("SKARVELO_SUBTITLE_FILE", dir.file(c.script).c_str(), 1);
    for (const char *asked : {"1", "", "0"}) {
      SubtitlesResetForTests();
      setenv("SKARVELO_SUBTITLES", asked, 1);
      testing::internal::CaptureStderr();
      SubtitlesInit();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), *asked == '1' ? c.message : "") << asked;
      EXPECT_FALSE(SubtitlesLoaded());
      testing::internal::CaptureStderr();
      SubtitlesAfterFrame();  // the mod set has not asked
      SubtitlesModOn();
      SubtitlesAfterFrame();
      SubtitlesAfterFrame();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), *asked ? "" : c.message) << "by the mod set, once";
    }
  }
  unsetenv("SKARVELO_SUBTITLES");
}

// A font of fixed widths: "a" 5, "b" 3 (one pixel each at column 0, row
// 0), "?" 2, the quote, apostrophe and dash 1.
std::string WidthFont(bool with_question) {
  std::string f = Glyph("a", {"#....", "....."}) + Glyph("b", {"#..", "..."}) + Glyph("'", {"#"}) +
                  Glyph("\"", {"#"}) + Glyph("-", {"#"});
  if (with_question) f += Glyph("?", {"##"});
  return f;
}

TEST_F(SubtitleText, DecodingAndRunWidth) {
  struct Case {
    const char *text;
    bool question;
    int width;
  } cases[] = {
      {"", true, 0},
      {"a", true, 5},
      {"aa", true, 11},
      {"ab", true, 9},
      {"z", true, 2},                              // missing glyph: "?"
      {"zaz", false, 5},                           // no "?": adds nothing
      {"\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x94", true, 5},  // ' " - each 1 wide
      {"\xE2\x80" "a", true, 8},                   // cut sequence: one "?" then "a"
      {"\xF0\x9F\x98\x80", true, 2},               // 4 bytes, one character
      {"\x80\x80", true, 5},                       // stray continuation bytes: each its own
  };
  for (const Case &c : cases) {
    SubtitlesResetForTests();
    ASSERT_GT(LoadFontText(kSubtitleFontNormal, WidthFont(c.question)), 0);
    EXPECT_EQ(SubtitleRunWidth(c.text, c.text + strlen(c.text)), c.width) << c.text;
  }
  // A run ends where its caller says, even inside a sequence.
  const char *e_acute = "\xC3\xA9" "a";
  EXPECT_EQ(SubtitleRunWidth(e_acute, e_acute + 1), 2);
}

TEST_F(SubtitleText, DrawRunShadowOutlineTwoPassesAndClipping) {
  // "a": a single pixel at its column 0; "b" as wide as one pixel plus gap.
  std::string f = Glyph("a", {"#"}) + Glyph("b", {"#"});
  std::vector<uint32_t> canvas(256 * 224, 0);
  auto count = [&](uint32_t v) { return int(std::count(canvas.begin(), canvas.end(), v)); };

  ASSERT_EQ(LoadFontText(kSubtitleFontNormal, f), 2);
  const char *t = "aza";  // no "?": the missing glyph does not move the pen
  SubtitleDrawRun(canvas.data(), 256, 10, 20, t, t + 3, 0xFFFFFFFF, 0xFF000001);
  EXPECT_EQ(canvas[20 * 256 + 10], 0xFFFFFFFFu);
  EXPECT_EQ(canvas[20 * 256 + 12], 0xFFFFFFFFu) << "second a right after the first";
  EXPECT_EQ(canvas[21 * 256 + 11], 0xFF000001u) << "drop shadow";
  EXPECT_EQ(count(0xFF000001), 2);
  EXPECT_EQ(count(0xFFFFFFFF), 2);

  // Outline: nine pixels around each set pixel, then the fills over them.
  std::fill(canvas.begin(), canvas.end(), 0);
  SubtitlesResetForTests();
  ASSERT_EQ(LoadFontText(kSubtitleFontNormal, "# style: outline\n" + f), 2);
  const char *ab = "ab";
  SubtitleDrawRun(canvas.data(), 256, 10, 20, ab, ab + 2, 0xFFFFFFFF, 0xFF000001);
  EXPECT_EQ(canvas[20 * 256 + 10], 0xFFFFFFFFu);
  EXPECT_EQ(canvas[20 * 256 + 12], 0xFFFFFFFFu) << "the fill pass comes after every outline";
  EXPECT_EQ(count(0xFF000001), 3 * 5 - 2);

  // Clipping: a canvas of stride 12 and the bottom row; nothing outside.
  std::vector<uint32_t> small(12 * 224 + 16, 0x12345678);
  SubtitleDrawRun(small.data(), 12, 11, 223, ab, ab + 2, 0xFFFFFFFF, 0xFF000001);
  SubtitleDrawRun(small.data(), 12, -1, -1, ab, ab + 2, 0xFFFFFFFF, 0xFF000001);
  EXPECT_EQ(small[223 * 12 + 11], 0xFFFFFFFFu);
  EXPECT_EQ(small[222 * 12 + 10], 0xFF000001u);
  for (size_t i = 12 * 224; i < small.size(); i++) EXPECT_EQ(small[i], 0x12345678u) << i;
  EXPECT_EQ(small[0], 0xFF000001u) << "outline of the pixel at (-1, -1)";
}

TEST_F(SubtitleText, DrawBoxedLineCentresOnABoxAndClips) {
  // Ten glyphs of width 4 and a space of 4: "aaaaaaaaaa" is 10 x 5 - 1 =
  // 49 wide; with a 1-wide "-" in front, 51.
  ASSERT_GT(LoadFontText(kSubtitleFontNormal, Glyph("a", {"####", "####", "####"}) + Glyph("-", {"#", ".", "."})), 0);
  std::vector<uint32_t> canvas(256 * 224, 0);
  const char *text = "-aaaaaaaaaa";
  ASSERT_EQ(SubtitleRunWidth(text, text + strlen(text)), 51);
  SubtitleDrawBoxedLine(canvas.data(), text, 128, 0, 50, 0xFFFFFFFF, 0xFF313131, 255);
  EXPECT_EQ(canvas[50 * 256 + 103], 0xFFFFFFFFu) << "text starts at 128 - 51 / 2";
  EXPECT_EQ(canvas[50 * 256 + 102], 0x96000000u);
  EXPECT_EQ(canvas[49 * 256 + 101], 0x96000000u) << "box from row y - 1 and column x - 2";
  EXPECT_EQ(canvas[48 * 256 + 101], 0u);
  EXPECT_EQ(canvas[52 * 256 + 103 + 51 + 2], 0x96000000u) << "to row y + height - 1 and column x + w + 2";
  EXPECT_EQ(canvas[53 * 256 + 103], 0u);
  EXPECT_EQ(canvas[50 * 256 + 103 + 51 + 3], 0u);
  // Level sets the box's alpha; the no-box flag leaves it clear; a line
  // hanging off the canvas writes nothing outside it.
  std::fill(canvas.begin(), canvas.end(), 0);
  SubtitleDrawBoxedLine(canvas.data(), text, -1, 10, 100, 0xFFFFFFFF, 0xFF313131, 136);
  EXPECT_EQ(canvas[100 * 256 + 8], uint32_t(136 * 150 / 255) << 24);
  std::fill(canvas.begin(), canvas.end(), 0);
  SubtitleSetNoBox(1);
  SubtitleDrawBoxedLine(canvas.data(), text, -1, 10, 100, 0xFFFFFFFF, 0xFF313131, 255);
  SubtitleSetNoBox(0);
  EXPECT_EQ(canvas[100 * 256 + 8], 0u);
  std::vector<uint32_t> guarded(256 * 226, 0x0BADF00D);
  SubtitleDrawBoxedLine(guarded.data() + 256, text, -1, 230, 222, 0xFFFFFFFF, 0xFF313131, 255);
  SubtitleDrawBoxedLine(guarded.data() + 256, text, -1, -40, 0, 0xFFFFFFFF, 0xFF313131, 255);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(guarded[i], 0x0BADF00Du);
    EXPECT_EQ(guarded[225 * 256 + i], 0x0BADF00Du);
  }
  EXPECT_EQ(guarded[256 + 223 * 256 + 229], 0x96000000u);
}

}  // namespace
