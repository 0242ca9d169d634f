// Genesis settings.ini rows on real files.
#include "consoles/genesis_binds.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "consoles_fixture.h"

namespace {

using constest::Has;
using constest::Put;
using skvtest::ReadText;

// Drives the Genesis bindings store through its public calls on a real file, then checks both the
// values it returns and the exact text it leaves. Init reads the file into memory, setters change
// memory and rewrite the file, and a second init proves that the text alone carries the values.
// Players and buttons count from 0, so player 0 is [input.p1], and buttons follow the order of the
// rows below: the bare 1, 3 and 6 used in the tests are Down, Right and C.
enum { kUp = 0, kLeft = 2, kA = 4, kB = 5, kStart = 7, kMode = 11 };

// The twelve key rows and twelve pad rows of a default first player, in the order the store writes
// them.
const char kPlayer1Rows[] =
    "key.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 29\nkey.B = 27\nkey.C = 6\n"
    "key.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"
    "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\npad.A = button:1\n"
    "pad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\npad.Y = button:9\n"
    "pad.Z = button:10\npad.Mode = button:4\n";

// The outputs start at 7, a value no test expects, so a getter that left one unset would show. In
// the result, kind 0 is none, 1 a button and 2 an axis; only an axis has a sign.
std::tuple<int, int, int> Pad(const std::string &path, int player0, int button) {
  int kind = 7, index = 7, sign = 7;
  ovu_genesis_binds_get_pad(path.c_str(), player0, button, &kind, &index, &sign);
  return {kind, index, sign};
}

class GenesisBinds : public testing::Test {
 protected:
  void Load(const std::string &text) {
    Put(path, text);
    ovu_genesis_binds_init(path.c_str());
  }
  skvtest::TempDir dir;
  // Must stay declared after dir, because members are initialised in order and the path is made
  // from it.
  std::string path = dir.file("settings.ini");
};

TEST_F(GenesisBinds, ReaderTakesExactSectionsAndNames) {
  Load("[input.p2]\nkey.A = 4\n");
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 1, kA), 4);
  // Rows the file does not mention keep that player's defaults.
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 1, kB), 16);
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, kA), 29);
  EXPECT_EQ(Pad(path, 1, kA), std::make_tuple(1, 1, 0));
  Load(
      "key.A = 9\n"  // before any section
      "[input.p1]\r\n"
      "key.up = 4\n"
      "  key.B\t=\t70 \r\n"
      "key.C = seven\n"
      "key.Start = 12abc\n"
      "pad.Left = axis:0:-\n"
      "pad.Up = axis:3\n"
      "pad.Down = none\n"
      "pad.Right = button:x\n"
      "pad.A = trigger:1\n"
      "pad.Nope = button:1\n"
      "[input.p7]\nkey.A = 9\n"
      "[Input.P1]\nkey.A = 9\n"
      "[input.p3\nkey.A = 9\n");  // not a header: the skipped section goes on
  // Names match by case, so "key.up" is ignored and the default stands.
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, kUp), 82);
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, kB), 70);
  // A key value with no leading number reads as 0, unbound, and does not fall back to the default
  // 6. Trailing text is dropped, so "12abc" gives 12.
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, 6), 0);
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, kStart), 12);
  // None of the four "key.A = 9" rows lies in player 1's section, and the unclosed header does not
  // bring that section back.
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, kA), 29);
  EXPECT_EQ(Pad(path, 0, kLeft), std::make_tuple(2, 0, -1));
  // An axis without a sign reads as positive.
  EXPECT_EQ(Pad(path, 0, kUp), std::make_tuple(2, 3, 1));
  EXPECT_EQ(Pad(path, 0, 1), std::make_tuple(0, 0, 0));
  // A button whose number cannot be read becomes button 0, while the unknown "trigger" kind below
  // clears the source.
  EXPECT_EQ(Pad(path, 0, 3), std::make_tuple(1, 0, 0));
  EXPECT_EQ(Pad(path, 0, kA), std::make_tuple(0, 0, 0));
  // Players run from 0 to 5 and buttons from 0 to 11; the first value past either end gives zeros.
  EXPECT_EQ(Pad(path, 6, 0), std::make_tuple(0, 0, 0));
  EXPECT_EQ(Pad(path, 0, 12), std::make_tuple(0, 0, 0));
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 6, 0), 0);
  EXPECT_EQ(ovu_genesis_binds_default_key(2, kA), 0);
  EXPECT_EQ(ovu_genesis_binds_default_key(1, kMode), 56);
}

TEST_F(GenesisBinds, MissingFileGetsTheSectionOnTheFirstChange) {
  ovu_genesis_binds_init(path.c_str());
  EXPECT_FALSE(skvtest::FileExists(path));
  // Mode already is 42, yet setting it still writes the file, with the whole section and not just
  // the one row.
  ovu_genesis_binds_set_key(path.c_str(), 0, kMode, 42);
  EXPECT_EQ(ReadText(path), std::string("[input.p1]\n") + kPlayer1Rows);
  // Pad sources round trip in their written forms.
  ovu_genesis_binds_set_pad(path.c_str(), 0, kLeft, 2, 0, -5);
  // Only the direction of a sign is kept: -5 above is written as "-", and 0 here as "+".
  ovu_genesis_binds_set_pad(path.c_str(), 0, kUp, 2, 1, 0);
  // Kind 0 drops the index and sign given with it, a button drops its sign, and the unknown kind 9
  // is stored as none.
  ovu_genesis_binds_set_pad(path.c_str(), 0, kA, 0, 3, -1);
  ovu_genesis_binds_set_pad(path.c_str(), 0, kB, 1, 5, -1);
  ovu_genesis_binds_set_pad(path.c_str(), 0, kStart, 9, 5, -1);
  const std::string text = ReadText(path);
  EXPECT_TRUE(Has(text, "pad.Up = axis:1:+\npad.Down = button:12\npad.Left = axis:0:-\n"));
  EXPECT_TRUE(Has(text, "pad.A = none\npad.B = button:5\n"));
  EXPECT_TRUE(Has(text, "pad.Start = none\n"));
  // Reads the file again, so the checks below test the written text and not what the setters left
  // in memory.
  ovu_genesis_binds_init(path.c_str());
  EXPECT_EQ(Pad(path, 0, kLeft), std::make_tuple(2, 0, -1));
  EXPECT_EQ(Pad(path, 0, kUp), std::make_tuple(2, 1, 1));
  EXPECT_EQ(Pad(path, 0, kA), std::make_tuple(0, 0, 0));
  EXPECT_EQ(Pad(path, 0, kB), std::make_tuple(1, 5, 0));
  ovu_genesis_binds_reset(path.c_str(), 0);
  EXPECT_EQ(ReadText(path), std::string("[input.p1]\n") + kPlayer1Rows);
  // Out of range: nothing written.
  ovu_genesis_binds_set_key(path.c_str(), 6, 0, 1);
  ovu_genesis_binds_set_pad(path.c_str(), 0, 12, 1, 1, 0);
  ovu_genesis_binds_reset(path.c_str(), 6);
  EXPECT_EQ(ReadText(path), std::string("[input.p1]\n") + kPlayer1Rows);
}

TEST_F(GenesisBinds, PlayersFiveAndSixAreReadBack) {
  ovu_genesis_binds_init(path.c_str());
  ovu_genesis_binds_set_key(path.c_str(), 4, kA, 33);
  ovu_genesis_binds_set_pad(path.c_str(), 5, kA, 2, 4, 1);
  // Player five has no default for Up, and an unbound key is written as 0.
  EXPECT_TRUE(Has(ReadText(path), "[input.p5]\nkey.Up = 0\n"));
  EXPECT_TRUE(Has(ReadText(path), "\n\n[input.p6]\n"));
  ovu_genesis_binds_init(path.c_str());
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 4, kA), 33);
  EXPECT_EQ(Pad(path, 5, kA), std::make_tuple(2, 4, 1));
}

TEST_F(GenesisBinds, RewriteKeepsEveryOtherLineInPlace) {
  // At 610 characters this is longer than the store's 512-byte line buffer, and it must still come
  // out as one unbroken line.
  const std::string foreign = "comment = " + std::string(600, 'x');
  Load("; runtime settings\n[video]\n" + foreign +
       "\n\n[input.p1]\n# key.Up = 9\nkey.B = 5\n   pad.Start   = button:7\nkey.Bx = 1\nother = 1\n\n\n"
       "[input.p2]\n\n[audio]\nvolume = 3");
  // The "# key.Up" line is a comment, so Up has no row to replace and is added with the missing
  // ones.
  ovu_genesis_binds_set_key(path.c_str(), 0, kUp, 10);
  ovu_genesis_binds_set_key(path.c_str(), 1, kUp, 11);
  // Rows already present stay where they are and lose their indent, and "key.Bx" is not mistaken
  // for "key.B".
  std::string expected_p1 = "[input.p1]\n# key.Up = 9\nkey.B = 5\npad.Start = button:7\nkey.Bx = 1\nother = 1\n";
  std::string rows = kPlayer1Rows;
  rows = constest::ReplaceAll(rows, "key.Up = 82\n", "key.Up = 10\n");
  // These two rows already stand in the section, so only the other 22 are added, after its last
  // line and before its trailing blank lines.
  for (const char *replaced : {"key.B = 27\n", "pad.Start = button:6\n"}) rows = constest::ReplaceAll(rows, replaced, "");
  const std::string p2 =
      "[input.p2]\nkey.Up = 11\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.A = 17\nkey.B = 16\nkey.C = 54\n"
      "key.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n";
  const std::string text = ReadText(path);
  // Searching backwards from position 0 can match only there, which makes this a test that the
  // text starts with the expected part.
  EXPECT_EQ(text.rfind("; runtime settings\n[video]\n" + foreign + "\n\n" + expected_p1 + rows + "\n\n" + p2, 0), 0u)
      << text;
  EXPECT_TRUE(Has(text, "pad.Mode = button:4\n\n[audio]\nvolume = 3\n"));
  EXPECT_TRUE(Has(text, "key.B = 5\n"));  // the file's own value, kept in place by the second write
}

TEST_F(GenesisBinds, FailedWritesLeaveTheFileAsItWas) {
  const std::string before = "[video]\nscale = 3\n\n[input.p1]\nkey.A = 4\n";
  Load(before);
  bindtest::ExpectFaultsKeepFile(dir, "settings.ini", before, [&] {
    ovu_genesis_binds_set_key(path.c_str(), 0, kA, 5);
  });
  // The new key stays in memory although no write got through, so the getter says 5 while the file
  // still says 4.
  EXPECT_EQ(ovu_genesis_binds_get_key(path.c_str(), 0, kA), 5);
  // A file that cannot be read whole is not replaced by what this store knows.
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  // A rewrite has to read the other lines first to keep them; going on after a failed read would
  // lose the [video] section.
  ovu_genesis_binds_set_key(path.c_str(), 0, kA, 6);
  // The hook is global, so it is put back before later code reads through it.
  platform_fs_restore_defaults();
  EXPECT_EQ(ReadText(path), before);
}

}  // namespace
