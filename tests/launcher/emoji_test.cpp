// Colour emoji: the element grammar as a table, the flag sheet and its
// box filter over sheets made here, the system rasteriser with the colour
// emoji font (and, in a child process, with fontconfig given no fonts), the
// sprite table over a fake rasteriser, and the font-atlas glyphs.
#include <gtest/gtest.h>

#include <imgui.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "headless_imgui.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_emoji.h"
#include "theme/launcher_theme.h"
#include "platform/emoji_font.h"
#include "support/test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

// Follows an emoji from UTF-8 bytes to coloured pixels: a scan finds each sequence, a flag sheet
// or the system rasteriser draws it, and a table hands out one private-use character per sequence,
// which the font atlas then turns into a glyph. The flag sheet and the sprite table are
// process-wide state, so each sheet test loads its own sheet, while the table tests share a
// fixture that resets the table before and after. Expected strings are built from code points by
// the U8 helpers, so the lengths in the tests are plain sums of UTF-8 sizes. The case without
// fonts needs an environment of its own, so one test starts this same binary again with a filter
// that selects a single other test.
extern char **environ;

namespace {

// UTF-8 of one code point.
std::string U8(uint32_t cp) {
  // The value's range picks one to four bytes; the lead byte takes the top bits and each later
  // byte six more. 0xA9 gives 0xC0 | 2 and 0x80 | 0x29, that is C2 A9. Surrogates and values past
  // 0x10FFFF are not refused, so callers must pass real code points.
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// Braces select this overload, which joins the encodings in order with nothing between them.
std::string U8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t cp : cps) s += U8(cp);
  return s;
}

// These three are 4, 8 and 8 bytes long, and later tests count on those sizes for offsets, cursor
// positions and the fake's pixel pattern.
const std::string kSmiley = U8(0x1F600);
const std::string kThumbsSkin = U8({0x1F44D, 0x1F3FD});
const std::string kJapan = U8({0x1F1EF, 0x1F1F5});

TEST(EmojiScan, TheElementGrammar) {
  // Seven code points of four bytes each, hence the length 28 in the table. The last one, 0xE007F,
  // closes the tag run; open_tags is the same text without it.
  const std::string england = U8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F});
  const std::string open_tags = U8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067});
  // The joiner 0x200D takes three bytes, so the length is 4 + 3 + 4 + 3 + 4 = 18.
  const std::string family = U8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
  struct Case {
    std::string text;
    // Byte offset at which the scan begins; the expected start is still counted from the beginning
    // of the text, as in the row that scans from 1 and finds 5.
    size_t from;
    bool found;
    size_t start, length;
    const char *why;
  } cases[] = {
      {U8(0xA9), 0, false, 0, 0, "copyright alone"},
      {U8({0xA9, 0xFE0F}), 0, true, 0, 5, "copyright with the selector"},
      {U8(0x2614), 0, true, 0, 3, "umbrella by default"},
      {U8(0x2600), 0, false, 0, 0, "sun needs the selector"},
      {U8({0x2600, 0xFE0F}), 0, true, 0, 6, "sun with the selector"},
      {"#" + U8({0xFE0F, 0x20E3}), 0, true, 0, 7, "keycap with selector"},
      {"7" + U8(0x20E3), 0, true, 0, 4, "keycap without selector"},
      {"#", 0, false, 0, 0, "hash alone"},
      {"#" + U8(0xFE0F) + "x", 0, false, 0, 0, "hash, selector, no keycap"},
      {kThumbsSkin, 0, true, 0, 8, "skin tone"},
      {U8({0x1F3FB, 0x1F3FB}), 0, true, 0, 4, "a modifier takes no modifier"},
      {family, 0, true, 0, 18, "joined family"},
      {kSmiley + U8(0x200D), 0, true, 0, 4, "a joiner with nothing after it"},
      {kSmiley + U8(0x200D) + "a", 0, true, 0, 4, "a joiner before a letter"},
      {england, 0, true, 0, 28, "closed tag run"},
      {open_tags, 0, true, 0, 4, "open tag run: only the black flag"},
      {kJapan, 0, true, 0, 8, "flag pair"},
      {U8(0x1F1EF), 0, true, 0, 4, "lone regional indicator"},
      {U8({0x1F1EF, 0x1F1F5, 0x1F1EB}), 0, true, 0, 8, "three indicators: the first pair"},
      {"ab" + kSmiley + "c", 0, true, 2, 4, "after text"},
      {kSmiley + "x" + kSmiley, 1, true, 5, 4, "from an offset"},
      {"\xFF\xFE" + kSmiley, 0, true, 2, 4, "malformed lead bytes step by one"},
      {kSmiley + U8(0x200D) + "\xF0\x9F\x98", 0, true, 0, 4, "malformed after a joiner ends the sequence"},
      {"\xF0\x9F\x98", 0, false, 0, 0, "truncated emoji"},
      {"\xF0\x9F\x98\x80\xEF\xB8", 0, true, 0, 4, "truncated selector"},
      {"plain text", 0, false, 0, 0, "none"},
      {U8(0x1F650), 0, false, 0, 0, "just past the default range"},
  };
  for (const Case &c : cases) {
    // 99 matches no row, so a scan that returns true without filling its outputs fails the
    // comparisons below.
    size_t start = 99, length = 99;
    bool found = ovrane_emoji_scan(c.text.data(), c.text.size(), c.from, &start, &length);
    EXPECT_EQ(found, c.found) << c.why;
    if (found && c.found) {
      EXPECT_EQ(start, c.start) << c.why;
      EXPECT_EQ(length, c.length) << c.why;
    }
  }
  // The length bounds the read: an emoji beyond it is not seen.
  std::string s = "ab" + kSmiley;
  // The text is 6 bytes long; a length of 4 cuts the smiley after its second byte. The null
  // outputs also show that a caller may ask without wanting the position.
  EXPECT_FALSE(ovrane_emoji_scan(s.data(), 4, 0, nullptr, nullptr));
}

TEST(EmojiFlags, CodesOfExactlyTwoIndicators) {
  char a = 0, b = 0;
  // Regional indicators run from 0x1F1E6 for A, so 0x1F1EF is 9 further on, J, and 0x1F1F5 is 15
  // further on, P.
  EXPECT_TRUE(ovrane_emoji_flags_code(kJapan.data(), kJapan.size(), &a, &b));
  EXPECT_EQ(a, 'J');
  EXPECT_EQ(b, 'P');
  std::string three = kJapan + U8(0x1F1EB);
  EXPECT_FALSE(ovrane_emoji_flags_code(three.data(), three.size(), &a, &b));
  std::string smileys = kSmiley + kSmiley;
  EXPECT_FALSE(ovrane_emoji_flags_code(smileys.data(), smileys.size(), &a, &b));
  // Four bytes hold only the first indicator of the pair, which is not a code.
  EXPECT_FALSE(ovrane_emoji_flags_code(kJapan.data(), 4, &a, &b));
}

// A sheet of w x h with the given cells (row letter, column letter) filled
// opaque in one colour each; every other pixel transparent.
struct Sheet {
  // The picture is a grid of 26 by 26 cells: the first letter of a flag code picks the row, the
  // second the column.
  int w, h;
  std::vector<uint8_t> rgba;
  Sheet(int w_, int h_) : w(w_), h(h_), rgba(size_t(w_) * size_t(h_) * 4, 0) {}
  // Four bytes per pixel, rows stored without padding. Nothing checks the range, so x and y must
  // lie inside the sheet.
  uint8_t *At(int x, int y) { return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
  void Fill(char row, char col, uint8_t r, uint8_t g, uint8_t b) {
    // Whole-number division: 520 x 390 gives cells of 20 x 15, so ('J', 'P') covers x 300 to 319
    // and y 135 to 149. A side that is not a multiple of 26 leaves a strip at the edge that no
    // cell reaches.
    int cw = w / 26, ch = h / 26;
    for (int y = 0; y < ch; y++) {
      for (int x = 0; x < cw; x++) {
        uint8_t *p = At((col - 'A') * cw + x, (row - 'A') * ch + y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
    }
  }
  // The path comes back even when writing fails; the failed expectation marks the test, and the
  // load that follows then has no proper file to read.
  std::string Save(const skvtest::TempDir &dir, const char *name) const {
    std::string path = dir.file(name);
    EXPECT_TRUE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4));
    return path;
  }
};

TEST(EmojiFlags, SheetLoadingKeepsThePreviousOnAnyRefusal) {
  skvtest::TempDir dir;
  Sheet good(520, 390);  // cells of 20 x 15
  good.Fill('J', 'P', 200, 10, 10);
  ASSERT_TRUE(ovrane_emoji_flags_load(good.Save(dir, "good.png").c_str()));
  EXPECT_TRUE(ovrane_emoji_flags_available());
  EXPECT_TRUE(ovrane_emoji_flags_has('J', 'P'));
  // Letters match in either case, but their order counts: P, J is another cell, and an empty one.
  EXPECT_TRUE(ovrane_emoji_flags_has('j', 'p'));
  EXPECT_FALSE(ovrane_emoji_flags_has('P', 'J'));
  EXPECT_FALSE(ovrane_emoji_flags_has('J', '1'));

  OvraneEmojiBitmap bm;
  // The last number is the wanted height; the width keeps the cell's proportions, so 20 x 15 at
  // height 30 becomes 40 x 30.
  ASSERT_TRUE(ovrane_emoji_flags_render('J', 'P', 30, &bm));
  EXPECT_EQ(bm.width, 40);
  EXPECT_EQ(bm.height, 30);
  EXPECT_EQ(bm.pixels[0], 200);
  EXPECT_EQ(bm.pixels[3], 255);
  // Freeing also clears the struct, which lets the same bm be passed to the next render.
  ovrane_emoji_free(&bm);
  EXPECT_EQ(bm.width, 0);
  EXPECT_EQ(bm.pixels, nullptr);
  EXPECT_FALSE(ovrane_emoji_flags_render('P', 'J', 30, &bm)) << "an empty cell";
  EXPECT_FALSE(ovrane_emoji_flags_render('J', 'P', 0, &bm));
  // A flag pair whose cell is present comes from the sheet.
  ASSERT_TRUE(ovrane_emoji_render(kJapan.data(), kJapan.size(), 30, &bm));
  EXPECT_EQ(bm.width, 40);
  EXPECT_EQ(bm.pixels[0], 200);
  ovrane_emoji_free(&bm);

  // 500 is no multiple of 26. The P, J cell is filled so that a sheet wrongly taken over would
  // show itself in the has('P', 'J') check below.
  Sheet bad_side(500, 390);
  bad_side.Fill('P', 'J', 1, 2, 3);
  // 13 pixels across cannot give 26 columns even one pixel each.
  Sheet too_small(13, 26);
  std::string garbage = dir.file("garbage.png");
  // A PNG signature with no valid chunk behind it. The count of 19 is 8 signature bytes, 10 of
  // text and the literal's closing zero.
  ASSERT_TRUE(skvtest::WriteFileBytes(garbage, "\x89PNG\r\n\x1a\nnot really", 19));
  for (const std::string &path : {bad_side.Save(dir, "bad.png"), too_small.Save(dir, "small.png"), garbage,
                                  dir.file("missing.png")}) {
    EXPECT_FALSE(ovrane_emoji_flags_load(path.c_str())) << path;
    EXPECT_TRUE(ovrane_emoji_flags_has('J', 'P')) << "previous sheet kept after " << path;
    EXPECT_FALSE(ovrane_emoji_flags_has('P', 'J'));
  }
}

// A damaged sheet is said once not to be used, with its reason; the line
// after it says only what flags fall back to, never that no sheet is
// there.
TEST(EmojiFlags, ADamagedSheetIsToldOnceWithItsReason) {
  struct Case {
    const char *name;
    // Captureless lambdas convert to this plain function pointer; each creates the unusable
    // img/flags.png at the path it is given.
    bool (*make)(const std::string &path);
    // Compared as the beginning of the message only. The first reason stops early and leaves the
    // rest of the wording open; the second ends in a newline and so pins the whole line.
    const char *reason;
  } cases[] = {
      {"a damaged sheet", [](const std::string &p) { return skvtest::WriteFileBytes(p, "\x89PNG\r\n\x1a\nnot really", 19); },
       "it is not a P"},
      {"a symbolic link to nothing", [](const std::string &p) { return symlink("gone.png", p.c_str()) == 0; },
       "it is a symbolic link to a file that is not there\n"},
  };
  for (const Case &c : cases) {
    skvtest::TempDir dir;
    // Startup is given the outer folder and looks for img/flags.png below it, so the subfolder
    // must exist before make runs.
    ASSERT_EQ(mkdir(dir.file("img").c_str(), 0755), 0);
    const std::string path = dir.file("img/flags.png");
    ASSERT_TRUE(c.make(path)) << c.name;
    // The capture has to begin before startup, since the messages are written during that call.
    testing::internal::CaptureStderr();
    ovrane_emoji_startup(dir.path().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // Requiring position 0 means that nothing may be printed ahead of this line.
    EXPECT_EQ(err.find("[ovu] flag sheet '" + path + "' not used: " + c.reason), 0u) << c.name << ":\n" << err;
    // The path first appears at byte 18, after the fixed words. Searching from path.size() steps
    // over that one as long as the path is longer than 18 bytes, and still finds a second, which
    // cannot begin before 18 + path.size().
    EXPECT_EQ(err.find(path, path.size()), std::string::npos) << c.name << ", said more than once:\n" << err;
    EXPECT_EQ(err.find("no flag sheet"), std::string::npos) << c.name << ":\n" << err;
    // Which of the two endings appears depends on whether the machine running the test has a
    // colour emoji provider, so either is accepted.
    EXPECT_TRUE(err.find("[ovu] flags fall back to the emoji provider (") != std::string::npos ||
                err.find("[ovu] no colour emoji provider here: flags are not drawn\n") != std::string::npos)
        << c.name << ":\n" << err;
  }
}

TEST(EmojiFlags, BoxFilterIsAlphaWeighted) {
  skvtest::TempDir dir;
  Sheet s(52, 52);  // cells of 2 x 2; cell (A, B) at x 2..3, y 0..1
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t *p = s.At(x, y);
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  };
  // The alphas add up to 255 + 0 + 128 + 255 = 638. Each colour is the sum of channel times alpha
  // over 638, while alpha itself is the plain mean of the four pixels.
  put(2, 0, 255, 0, 0, 255);
  put(3, 0, 0, 0, 255, 0);  // invisible blue must not tint the mean
  put(2, 1, 0, 255, 0, 128);
  put(3, 1, 255, 255, 255, 255);
  ASSERT_TRUE(ovrane_emoji_flags_load(s.Save(dir, "box.png").c_str()));
  OvraneEmojiBitmap bm;
  ASSERT_TRUE(ovrane_emoji_flags_render('A', 'B', 1, &bm));
  ASSERT_EQ(bm.width, 1);
  ASSERT_EQ(bm.height, 1);
  // Results are rounded to nearest: 130050 / 638 is 203.8 and gives 204, and 638 / 4 is 159.5 and
  // gives 160. A mean that ignored alpha would put red near 128.
  EXPECT_EQ(bm.pixels[0], 204);  // (255*255 + 255*255) / 638
  EXPECT_EQ(bm.pixels[1], 153);  // (255*128 + 255*255) / 638
  EXPECT_EQ(bm.pixels[2], 102);  // (255*255) / 638
  EXPECT_EQ(bm.pixels[3], 160);  // 638 / 4
  ovrane_emoji_free(&bm);
  // At the cell's own size every pixel is itself; the invisible one is clear.
  ASSERT_TRUE(ovrane_emoji_flags_render('A', 'B', 2, &bm));
  ASSERT_EQ(bm.width, 2);
  // The second pixel was stored as blue with alpha 0 and is expected as four zeros: a colour that
  // cannot be seen is dropped, not carried along.
  const uint8_t want[16] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 128, 255, 255, 255, 255};
  EXPECT_EQ(memcmp(bm.pixels, want, 16), 0);
  ovrane_emoji_free(&bm);
  // Enlarged four times: each source pixel covers a 2 x 2 block.
  ASSERT_TRUE(ovrane_emoji_flags_render('A', 'B', 4, &bm));
  ASSERT_EQ(bm.width, 4);
  // The index is (y * width + x) * 4 + channel. This reads red at x 1, y 1, from the red source
  // pixel; the next two read green of the white pixel at the lower right and alpha of the clear
  // one at the upper right.
  EXPECT_EQ(bm.pixels[(1 * 4 + 1) * 4 + 0], 255);
  EXPECT_EQ(bm.pixels[(3 * 4 + 3) * 4 + 1], 255);
  EXPECT_EQ(bm.pixels[(0 * 4 + 3) * 4 + 3], 0);
  ovrane_emoji_free(&bm);
}

// Decides between running and skipping the tests that need real glyphs. Only this one path is
// looked at, so a font installed elsewhere still means a skip.
bool EmojiFontInstalled() { return access("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", R_OK) == 0; }

TEST(EmojiSystem, ASmileyIsDrawnInColourWithStraightAlpha) {
  if (!EmojiFontInstalled()) GTEST_SKIP() << "no colour emoji font";
  ASSERT_TRUE(ovrane_emoji_backend_available());
  EXPECT_STREQ(ovrane_emoji_backend_name(), "pango-cairo");
  OvraneEmojiBitmap bm;
  // Despite its suffix, this entry point is expected to draw here, where the backend calls itself
  // pango-cairo.
  ASSERT_TRUE(ovrane_emoji_render_win32(kSmiley.data(), kSmiley.size(), 24, &bm));
  ASSERT_GT(bm.width, 8);
  ASSERT_LE(bm.width, 1024);
  ASSERT_GT(bm.height, 8);
  int yellow = 0, soft_edge_straight = 0;
  for (int i = 0; i < bm.width * bm.height; i++) {
    const uint8_t *p = bm.pixels + size_t(i) * 4;
    // Loose bounds for opaque yellow: enough red and green, little blue. More than 20 such pixels
    // rule out a monochrome outline without tying the test to one font version.
    if (p[3] == 255 && p[0] > 200 && p[1] > 140 && p[2] < 110) yellow++;
    // Premultiplied data never has a channel above its alpha; straight does.
    if (p[3] > 0 && p[3] < 200 && std::max({p[0], p[1], p[2]}) > p[3]) soft_edge_straight++;
  }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(soft_edge_straight, 0);
  ovrane_emoji_free(&bm);
  // No height, no text and a result too large are each refused, and bm must hold no pixels
  // afterwards, so there is nothing to free.
  EXPECT_FALSE(ovrane_emoji_render_win32(kSmiley.data(), kSmiley.size(), 0, &bm));
  EXPECT_FALSE(ovrane_emoji_render_win32(kSmiley.data(), 0, 24, &bm));
  EXPECT_FALSE(ovrane_emoji_render_win32(kSmiley.data(), kSmiley.size(), 1400, &bm)) << "over 1,024 a side";
  EXPECT_EQ(bm.pixels, nullptr);
  EXPECT_EQ(ovrane_emoji_render_freetype(kSmiley.data(), kSmiley.size(), 24, &bm), 0);
  EXPECT_STREQ(ovrane_emoji_freetype_name(), "none");
}

TEST(EmojiSystem, SequencesAreOneColourGlyphEach) {
  if (!EmojiFontInstalled()) GTEST_SKIP() << "no colour emoji font";
  // A plain emoji, a modifier sequence and a flag pair: the last two are two code points each, and
  // would come out as two glyphs side by side if they were not shaped together.
  for (const std::string &seq : {kSmiley, kThumbsSkin, kJapan}) {
    PlatEmojiImage image;
    ASSERT_TRUE(plat_emoji_draw(seq.data(), seq.size(), 32, 1024, &image));
    EXPECT_TRUE(image.colour);
    // One glyph is about as wide as high; two would be twice as wide.
    EXPECT_LT(image.width, image.height * 3 / 2) << image.width << " x " << image.height;
    plat_emoji_image_free(&image);
  }
  PlatEmojiImage image;
  // Drawing succeeds here; only the colour mark tells a caller that the result came from an
  // ordinary font.
  ASSERT_TRUE(plat_emoji_draw("A", 1, 32, 1024, &image));
  EXPECT_FALSE(image.colour) << "a letter from an outline font is no colour emoji";
  plat_emoji_image_free(&image);
  EXPECT_FALSE(plat_emoji_draw("\xFF", 1, 32, 1024, &image)) << "not UTF-8";
}

// Run in a child process whose fontconfig knows no fonts: the probe fails,
// nothing but sheet flags is drawn and texts pass through.
TEST(EmojiNoFont, ChildSide) {
  // The variable does two jobs: its presence marks the child process, and its value is the folder
  // handed to startup.
  if (!getenv("SKV_EMOJI_NO_FONT_CHILD")) GTEST_SKIP() << "runs only as the child of NoColourFontMeansNone";
  ovrane_emoji_startup(getenv("SKV_EMOJI_NO_FONT_CHILD"));  // a folder without img/flags.png
  EXPECT_FALSE(ovrane_emoji_backend_available());
  EXPECT_STREQ(ovrane_emoji_backend_name(), "none");
  OvraneEmojiBitmap bm;
  EXPECT_FALSE(ovrane_emoji_render(kSmiley.data(), kSmiley.size(), 24, &bm));
  EXPECT_FALSE(ovrane_emoji_render(kJapan.data(), kJapan.size(), 24, &bm)) << "no sheet: to the rasteriser";
  // Without a pixel size the table makes no record at all, and the count of 1 below would not
  // hold.
  emoji_set_pixel_size(24);
  std::string text = "hi " + kSmiley;
  char out[64];
  emoji_display(text.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), text);
  // The sequence that could not be drawn still takes a record, marked not ready, which is how the
  // table remembers not to try it again.
  EXPECT_EQ(emoji_sprite_count(), 1);
  EXPECT_FALSE(emoji_sprite_ready(0));
}

TEST(EmojiNoFont, NoColourFontMeansNone) {
  skvtest::TempDir dir;
  std::string conf = dir.file("fonts.conf");
  // A well-formed configuration that lists no font folders, so fontconfig starts normally and
  // finds nothing.
  const char kEmpty[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(conf, kEmpty, strlen(kEmpty)));
  char self[4096];
  // readlink adds no closing zero, so one byte is held back for the one written below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    // Inherited FONTCONFIG_ settings are left out; otherwise a variable could appear twice, or
    // another one could bring the system's fonts back. 11 is the length of the prefix.
    if (strncmp(*e, "FONTCONFIG_", 11) != 0) env.push_back(*e);
  }
  env.push_back("FONTCONFIG_FILE=" + conf);
  env.push_back("FONTCONFIG_PATH=" + dir.path());
  env.push_back("XDG_CACHE_HOME=" + dir.path());
  env.push_back("SKV_EMOJI_NO_FONT_CHILD=" + dir.path());
  std::vector<char *> envp;
  // The pointers are taken only after the last push_back, because growing env may move its
  // strings. env must also outlive the spawn call.
  for (std::string &s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=EmojiNoFont.ChildSide";
  char *argv[] = {self, filter.data(), nullptr};
  std::string err = dir.file("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child goes to a file, so the parent can read the messages after the child
  // has ended.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit status, so this is settled before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A skipped test also exits with 0, so the messages are what prove that the child really went
  // through startup.
  std::string said = skvtest::ReadText(err);
  // It names the file it looked for, and that with no provider either no
  // flag is drawn.
  EXPECT_NE(said.find("[ovu] no flag sheet at " + dir.path() +
                      "/img/flags.png, and no colour emoji provider here: flags are not drawn\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("[ovu] color emoji backend: none; flags: none\n"), std::string::npos) << said;
}

// --- The sprite table over a fake rasteriser ------------------------------

struct FakeRaster {
  // Counts every attempt, failed ones included, so tests can tell a stored result from a new
  // drawing.
  int calls = 0;
  int side = 0;  // 0: pixel_size x pixel_size
  std::string fail;  // a sequence that does not draw
};
// Global because the render hook is a plain function with no argument for context; SetUp puts a
// fresh one in place for each test.
FakeRaster g_fake;

bool FakeRender(const char *seq, size_t len, int px, OvraneEmojiBitmap *out) {
  g_fake.calls++;
  *out = OvraneEmojiBitmap{0, 0, nullptr};
  if (std::string(seq, len) == g_fake.fail) return false;
  int side = g_fake.side ? g_fake.side : px;
  // Always square, whatever the sequence, so expected byte totals are simply side x side x 4 per
  // record.
  out->width = out->height = side;
  // The buffer comes from malloc and passes to the caller with the bitmap; the fake keeps no
  // pointer to it.
  out->pixels = static_cast<uint8_t *>(malloc(size_t(side) * size_t(side) * 4));
  // Each channel gets the sequence length plus 50 times its index: a 4-byte sequence gives 4, 54,
  // 104, 154 and an 8-byte one 8, 58, 108, 158. The atlas test tells the two sprites apart by
  // this.
  for (size_t i = 0; i < size_t(side) * size_t(side) * 4; i++) out->pixels[i] = uint8_t(len + i % 4 * 50);
  return true;
}

class EmojiTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: a new pixel size redraws the records that exist, so the table is emptied
    // and the fake installed before the size is set.
    emoji_reset_for_tests();
    g_fake = FakeRaster();
    emoji_set_render_for_tests(FakeRender);
    emoji_set_pixel_size(20);
  }
  void TearDown() override {
    // A null hook takes the fake out, so later tests do not draw through it.
    emoji_set_render_for_tests(nullptr);
    emoji_reset_for_tests();
  }
  static std::string Display(const std::string &text, size_t size = 1024) {
    // One byte more than the size passed on, filled with X; if that byte changes, the output ran
    // past its limit.
    std::vector<char> out(size + 1, 'X');
    emoji_display(text.c_str(), out.data(), size);
    EXPECT_EQ(out[size], 'X') << "wrote past the output size";
    return out.data();
  }
  static std::string Restore(const std::string &text) {
    // emoji_restore takes no size: it may write 1,024 bytes, closing zero included, and the extra
    // byte catches any more.
    char out[1025];
    out[1024] = 'X';
    emoji_restore(text.c_str(), out);
    EXPECT_EQ(out[1024], 'X');
    return out;
  }
};

// The first and second record's characters. Each is three bytes in UTF-8, one fewer than the
// smiley it stands for.
const std::string kPua0 = U8(0xE000), kPua1 = U8(0xE001);

TEST_F(EmojiTable, DisplayReplacesEachSequenceByOneCharacterPerRecord) {
  EXPECT_EQ(Display("plain text"), "plain text");
  // The size includes the closing zero, so 6 leaves room for five letters and 1 for none.
  EXPECT_EQ(Display("plain text", 6), "plain");
  EXPECT_EQ(Display("plain text", 1), "");
  EXPECT_EQ(Display(""), "");
  EXPECT_EQ(Display("a" + kSmiley + "b" + kSmiley), "a" + kPua0 + "b" + kPua0);
  EXPECT_EQ(emoji_sprite_count(), 1);
  // The second smiley in the text reuses the first one's record and is not drawn again.
  EXPECT_EQ(g_fake.calls, 1);
  EXPECT_TRUE(emoji_atlas_dirty());
  EXPECT_EQ(Display(kThumbsSkin + " " + kSmiley), kPua1 + " " + kPua0);
  EXPECT_EQ(emoji_sprite_bytes(), 2u * 20 * 20 * 4);
  // A character that does not fit ends the output; nothing is half written.
  EXPECT_EQ(Display("ab" + kSmiley + "c", 5), "ab");
  // 2 letters, 3 bytes for the character and the zero make exactly 6; the c no longer fits.
  EXPECT_EQ(Display("ab" + kSmiley + "c", 6), "ab" + kPua0);
  EXPECT_EQ(Display(kSmiley, 1), "");
}

TEST_F(EmojiTable, FailedRendersAndNoPixelSizePassTheTextThrough) {
  g_fake.fail = kThumbsSkin;
  std::string text = "x" + kThumbsSkin;
  EXPECT_EQ(Display(text), text);
  EXPECT_EQ(Display(text), text);
  EXPECT_EQ(g_fake.calls, 1) << "a failed sequence is not drawn again";
  EXPECT_EQ(emoji_sprite_count(), 1);
  EXPECT_FALSE(emoji_sprite_ready(0));
  emoji_set_pixel_size(0);
  EXPECT_EQ(Display(kSmiley), kSmiley);
  EXPECT_EQ(emoji_sprite_count(), 1) << "no record without a pixel size";
}

TEST_F(EmojiTable, RestoreUndoesDisplayAndLeavesForeignCharacters) {
  std::string text = "hi " + kSmiley + " and " + kJapan + "!";
  std::string shown = Display(text);
  EXPECT_EQ(shown, "hi " + kPua0 + " and " + kPua1 + "!");
  EXPECT_EQ(Restore(shown), text);
  // The restored text finds its old records, so it gets the same characters again and not new
  // ones.
  EXPECT_EQ(Display(Restore(shown)), shown);
  // Characters of the table's own range without a record, one from another private-use area,
  // broken UTF-8 and an ordinary two-byte letter: with only two records made, all must come back
  // byte for byte.
  std::string foreign = U8(0xE002) + U8(0xE3FF) + U8(0xF0000) + "\xE0\x80" + "\x80" + "\xC3\xA9";
  EXPECT_EQ(Restore(foreign), foreign);
  // Output stops before a piece that would pass 1,023 bytes.
  std::string long_text(1021, 'a');
  EXPECT_EQ(Restore(long_text + kPua0), long_text) << "the 4-byte sequence does not fit";
  EXPECT_EQ(Restore(std::string(1030, 'b')), std::string(1023, 'b'));
}

TEST_F(EmojiTable, TheRecordLimitAndThePixelBudget) {
  // 1,024 distinct sequences fill the table; the next one stays text.
  auto nth = [](uint32_t i) { return U8(i < 0x350 ? 0x1F300 + i : 0x1F900 + (i - 0x350)); };
  for (uint32_t i = 0; i < 1024; i++) Display(nth(i));
  ASSERT_EQ(emoji_sprite_count(), 1024);
  std::string extra = nth(1024);
  EXPECT_EQ(Display(extra), extra);
  EXPECT_EQ(emoji_sprite_count(), 1024);
  // 0xE000 + 1023 is 0xE3FF, so a full table still serves the sequences it already holds, in both
  // directions.
  EXPECT_EQ(Display(nth(1023)), U8(0xE3FF)) << "the last record's character";
  EXPECT_EQ(Restore(U8(0xE3FF)), nth(1023));

  // Starts from an empty table, so numbering begins at kPua0 again and the full table cannot be
  // the reason for the refusal below.
  emoji_reset_for_tests();
  emoji_set_pixel_size(20);
  g_fake.side = 1024;  // 4 MiB each
  EXPECT_EQ(Display(kSmiley), kPua0);
  EXPECT_EQ(Display(kJapan), kPua1);
  // 1024 x 1024 x 4 is 4,194,304 bytes, and two of them are 8,388,608.
  EXPECT_EQ(emoji_sprite_bytes(), 8388608u) << "the total may end above the budget";
  EXPECT_EQ(Display(kThumbsSkin), kThumbsSkin) << "budget spent: no record";
  EXPECT_EQ(emoji_sprite_count(), 2);
  // A new size draws everything again, the budget counted afresh.
  g_fake.side = 0;
  int before = g_fake.calls;
  emoji_set_pixel_size(30);
  // Only the two sequences with records are drawn again; the one refused for the budget left none
  // behind.
  EXPECT_EQ(g_fake.calls, before + 2);
  EXPECT_EQ(emoji_sprite_bytes(), 2u * 30 * 30 * 4);
  EXPECT_TRUE(emoji_atlas_dirty());
}

TEST_F(EmojiTable, InputCallbackKeepsTheFieldInDisplayForm) {
  auto run = [](char *buf, int size, int cursor, ImGuiInputTextFlags event) {
    // A new struct for each call, so BufDirty afterwards speaks of that call alone. Selection ends
    // start at the cursor, as with nothing selected.
    ImGuiInputTextCallbackData d;
    d.EventFlag = event;
    d.Buf = buf;
    d.BufSize = size;
    d.BufTextLen = int(strlen(buf));
    d.CursorPos = cursor;
    d.SelectionStart = d.SelectionEnd = cursor;
    EXPECT_EQ(emoji_input_callback(&d), 0);
    return d;
  };
  char buf[64];
  std::string typed = "a" + kSmiley + "b";
  snprintf(buf, sizeof buf, "%s", typed.c_str());
  // Cursor 5 is just behind the smiley, 1 + 4 bytes. The replacement is one byte shorter, so the
  // cursor must end at 1 + 3 = 4.
  ImGuiInputTextCallbackData d = run(buf, sizeof buf, 5, ImGuiInputTextFlags_CallbackEdit);
  EXPECT_EQ(std::string(buf), "a" + kPua0 + "b");
  EXPECT_EQ(d.CursorPos, 4) << "after the private-use character";
  EXPECT_EQ(d.SelectionStart, 4);
  EXPECT_EQ(d.SelectionEnd, 4);
  EXPECT_TRUE(d.BufDirty);
  // Already in display form: untouched.
  d = run(buf, sizeof buf, 1, ImGuiInputTextFlags_CallbackEdit);
  EXPECT_FALSE(d.BufDirty);
  EXPECT_EQ(d.CursorPos, 1);
  // Not an edit event: untouched.
  std::string again = kJapan;
  snprintf(buf, sizeof buf, "%s", again.c_str());
  d = run(buf, sizeof buf, 8, ImGuiInputTextFlags_CallbackAlways);
  EXPECT_EQ(std::string(buf), again);
  // A buffer that cannot hold the display form keeps the text as typed
  // (the display is 3 bytes: a 3-byte buffer has no room for its zero).
  char small[4];
  snprintf(small, sizeof small, "%s", "\xE2\x98\x94");  // umbrella, 3 bytes
  // The array has four bytes and is properly closed, but the callback is told 3, which makes the
  // limit the only thing under test.
  d = run(small, 3, 3, ImGuiInputTextFlags_CallbackEdit);
  EXPECT_STREQ(small, "\xE2\x98\x94");
  EXPECT_FALSE(d.BufDirty);
  // A cursor beyond the text is clamped to its end.
  snprintf(buf, sizeof buf, "%s", kSmiley.c_str());
  d = run(buf, sizeof buf, 40, ImGuiInputTextFlags_CallbackEdit);
  EXPECT_EQ(std::string(buf), kPua0);
  EXPECT_EQ(d.CursorPos, 3);
}

TEST_F(EmojiTable, AtlasGlyphsCarryTheSpritePixelsAndAreColoured) {
  Display(kSmiley + kJapan);
  g_fake.fail = kThumbsSkin;
  Display(kThumbsSkin);  // not ready: no glyph
  ImFontAtlas atlas;
  ImFont *font = atlas.AddFontDefault();
  // Called before Build so that the glyphs get their places in the texture; the record that failed
  // to draw is not counted.
  EXPECT_EQ(emoji_atlas_add_glyphs(&atlas, font, 13.0f), 2);
  ASSERT_TRUE(atlas.Build());
  // The texture exists only once the atlas is built, so the pixels are copied in afterwards; the
  // table is no longer dirty after that.
  emoji_atlas_write_pixels(&atlas, font);
  EXPECT_FALSE(emoji_atlas_dirty());
  unsigned char *tex;
  int tw, th;
  atlas.GetTexDataAsRGBA32(&tex, &tw, &th);
  for (ImWchar cp : {ImWchar(0xE000), ImWchar(0xE001)}) {
    // The lookup without fallback returns null for a missing glyph, where the ordinary one would
    // hand back a substitute and hide the loss.
    const ImFontGlyph *g = font->FindGlyphNoFallback(cp);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Colored, 1u);
    EXPECT_FLOAT_EQ(g->AdvanceX, 21.0f);
    EXPECT_FLOAT_EQ(g->X1 - g->X0, 20.0f);
    // The sprite is centred on the line: 20 pixels high on a 13-pixel font, it begins 3.5 above
    // the top.
    EXPECT_FLOAT_EQ(g->Y0, (13.0f - 20.0f) / 2);
  }
  // Every pixel of each glyph's rectangle is the fake's pattern.
  int checked = 0;
  for (int i = 0; i < atlas.CustomRects.Size; i++) {
    const ImFontAtlasCustomRect &r = atlas.CustomRects[i];
    // The atlas may hold rectangles of ImGui's own, which do not carry the pattern.
    if (r.GlyphID != 0xE000 && r.GlyphID != 0xE001) continue;
    uint8_t len = r.GlyphID == 0xE000 ? 4 : 8;
    for (int y = 0; y < r.Height; y++) {
      for (int x = 0; x < r.Width; x++) {
        const unsigned char *p = tex + ((size_t(r.Y) + size_t(y)) * size_t(tw) + size_t(r.X) + size_t(x)) * 4;
        for (int c = 0; c < 4; c++) ASSERT_EQ(p[c], uint8_t(len + c * 50));
      }
    }
    checked++;
  }
  // Without this count the loop would pass even if neither rectangle were there.
  EXPECT_EQ(checked, 2);
  const ImFontGlyph *plain = font->FindGlyphNoFallback('A');
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Colored, 0u);
}

// The font set-up rasterises every glyph at font size x display scale and
// draws it back at 1 / scale; an emoji must follow, or it shows at half
// size on a display of scale 2.
TEST_F(EmojiTable, FontSetUpRendersEmojiAtTheDisplayScale) {
  ImGuiContext *ctx = skvtest::HeadlessImGui(800, 600);
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  // The record exists before the first apply_scale, so each pass has an emoji to redraw at its new
  // size.
  Display(kSmiley);
  for (float scale : {1.0f, 2.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    apply_scale(&theme, scale, "", "", "", "");
    // Rounded to the nearest whole pixel: a font size of 15 at scale 1.5 would be 22.5 and give
    // 23.
    EXPECT_EQ(emoji_pixel_size(), int(theme.font_size * scale + 0.5f));
    // Fetched anew in each pass, since a pointer from before the font set-up may no longer be
    // valid.
    ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    const ImFontGlyph *g = font->FindGlyphNoFallback(ImWchar(0xE000));
    ASSERT_NE(g, nullptr);
    // On screen (in logical units) the emoji is as high as the text.
    EXPECT_NEAR((g->Y1 - g->Y0) * ImGui::GetIO().FontGlobalScale, theme.font_size, 0.5f);
  }
  ImGui::DestroyContext(ctx);
}

}  // namespace
