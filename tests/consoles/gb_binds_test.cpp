// Game Boy runtime_prefs.ini rows on real files.
#include "consoles/gb_binds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "consoles_fixture.h"

namespace {

using constest::Has;
using constest::Put;
using skvtest::ReadText;

enum { kUp = 0, kDown = 1, kLeft = 2, kRight = 3, kA = 4, kB = 5, kStart = 6, kSelect = 7 };

const char kDefaultRows[] =
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

class GbBinds : public testing::Test {
 protected:
  void Load(const std::string &text) {
    Put(path, text);
    ovu_gb_binds_init(path.c_str());
  }
  int32_t Get(int button, int slot) { return ovu_gb_binds_get_slot(path.c_str(), button, slot); }
  skvtest::TempDir dir;
  std::string path = dir.file("runtime_prefs.ini");
};

TEST_F(GbBinds, DuplicateKeysResolveOnLoad) {
  struct Case {
    const char *rows;
    int button, slot;        // the slot that keeps the key
    int lost_button, lost_slot;  // the slot that loses it
  } cases[] = {
      // A changed slot beats the one holding it by default.
      {"keyboard.up.1=key:4\n", kUp, 1, kLeft, 1},
      {"keyboard.a.1=key:82\n", kA, 1, kUp, 0},
      // Both changed: slot 0 beats slot 1 whatever the buttons.
      {"keyboard.b.0=key:9\nkeyboard.a.1=key:9\n", kB, 0, kA, 1},
      {"keyboard.down.1=key:50\nkeyboard.start.0=key:50\n", kStart, 0, kDown, 1},
      // Then the lower button.
      {"keyboard.b.0=key:50\nkeyboard.up.0=key:50\n", kUp, 0, kB, 0},
  };
  for (const Case &c : cases) {
    Load(c.rows);
    EXPECT_NE(Get(c.button, c.slot), 0) << c.rows;
    EXPECT_EQ(Get(c.lost_button, c.lost_slot), 0) << c.rows;
    EXPECT_EQ(ReadText(path), c.rows);  // loading never writes
  }
}

TEST_F(GbBinds, RowsAreFoundAnywhereWithExactNames) {
  Load(
      "[audio]\nvolume=3\n"
      "  keyboard.up.0 \t= \tkey:30 \r\n"
      "keyboard.Up.1=key:31\n"
      "# keyboard.down.0=key:32\n"
      "keyboard.down.1=garbage\n"
      "keyboard.left.0=none\n"
      "keyboard.right.0=key:600\n"
      "keyboard.a.0 key:33\n"
      "keyboard.b.2=key:34\n"
      "[video]\nkeyboard.select.1=key:35\n");
  EXPECT_EQ(Get(kUp, 0), 30);
  EXPECT_EQ(Get(kUp, 1), 26);
  EXPECT_EQ(Get(kDown, 0), 81);
  EXPECT_EQ(Get(kDown, 1), 22);
  EXPECT_EQ(Get(kLeft, 0), 0);
  EXPECT_EQ(Get(kRight, 0), 600);  // kept as read
  EXPECT_EQ(Get(kA, 0), 29);
  EXPECT_EQ(Get(kSelect, 1), 35);
  EXPECT_EQ(Get(8, 0), 0);
  EXPECT_EQ(Get(0, 2), 0);
  EXPECT_EQ(ovu_gb_binds_get(path.c_str(), kUp), 30);
  // Codes a runtime cannot bind are refused by the setters.
  const std::string before = ReadText(path);
  for (int32_t code : {600, 512, -1}) ovu_gb_binds_set(path.c_str(), kUp, code);
  ovu_gb_binds_set_slot(path.c_str(), 8, 0, 5);
  ovu_gb_binds_set_slot(path.c_str(), 0, 2, 5);
  EXPECT_EQ(ReadText(path), before);
  EXPECT_EQ(Get(kUp, 0), 30);
}

// A line longer than the reader's buffer is one line: the tail of a long
// comment is no row (nor written back as one at the next change), while
// the head of a long row is read and the line after it is a line again.
TEST_F(GbBinds, TheTailOfALongLineIsNoRow) {
  const std::string comment = "#" + std::string(254, 'x') + "keyboard.start.0=key:9\n";
  Load(comment + "keyboard.a.0=key:5" + std::string(300, ' ') + "keyboard.b.0=key:6\nkeyboard.select.1=key:35\n");
  EXPECT_EQ(Get(kStart, 0), 40);
  EXPECT_EQ(Get(kA, 0), 5);
  EXPECT_EQ(Get(kB, 0), 27);
  EXPECT_EQ(Get(kSelect, 1), 35);
  ovu_gb_binds_set_slot(path.c_str(), kUp, 1, 30);
  const std::string text = ReadText(path);
  EXPECT_TRUE(Has(text, "\nkeyboard.start.0=key:40\n")) << text;
  EXPECT_FALSE(Has(text, "\nkeyboard.start.0=key:9")) << text;
}

TEST_F(GbBinds, SettersTakeTheKeyFromEveryOtherSlot) {
  Load("");
  ovu_gb_binds_set_slot(path.c_str(), kRight, 0, 4);
  EXPECT_EQ(Get(kRight, 0), 4);
  EXPECT_EQ(Get(kLeft, 1), 0);
  // A key already on the button's other slot moves.
  ovu_gb_binds_set_slot(path.c_str(), kUp, 1, 82);
  EXPECT_EQ(Get(kUp, 1), 82);
  EXPECT_EQ(Get(kUp, 0), 0);
  ovu_gb_binds_set_slot(path.c_str(), kUp, 1, 82);  // onto itself: stays
  EXPECT_EQ(Get(kUp, 1), 82);
  ovu_gb_binds_set_slot(path.c_str(), kB, 0, 0);  // unbinding takes nothing away
  EXPECT_EQ(Get(kB, 1), 14);
  ovu_gb_binds_set_slot(path.c_str(), kA, 0, 511);
  EXPECT_EQ(Get(kA, 0), 511);
  ovu_gb_binds_init(path.c_str());
  EXPECT_EQ(Get(kUp, 0), 0);
  EXPECT_EQ(Get(kLeft, 1), 0);
  EXPECT_EQ(Get(kB, 0), 0);
}

TEST_F(GbBinds, WritesReplaceRowsInPlaceAndAppendTheRest) {
  Load("[prefs]\r\nscale=2\r\n keyboard.a.0 = key:1\r\nkeyboard.a.0=key:2\n" + std::string(700, 'y') +
       "\nkeyboard.upx.0=key:9\nlast=1");
  ovu_gb_binds_reset(path.c_str());
  std::string rows = kDefaultRows;
  std::string a0 = "keyboard.a.0=key:29\n";
  rows.erase(rows.find(a0), a0.size());
  EXPECT_EQ(ReadText(path), "[prefs]\nscale=2\nkeyboard.a.0=key:29\nkeyboard.a.0=key:2\n" + std::string(700, 'y') +
                                "\nkeyboard.upx.0=key:9\nlast=1\n" + rows);
  EXPECT_TRUE(Has(ReadText(path), "keyboard.start.1=none\n"));
  // A missing file gets the sixteen rows.
  const std::string fresh = dir.file("fresh.ini");
  ovu_gb_binds_reset(fresh.c_str());
  EXPECT_EQ(ReadText(fresh), kDefaultRows);
}

TEST_F(GbBinds, NullPathMeansDefaultsWithoutAFile) {
  Load("keyboard.up.0=key:30\n");
  ovu_gb_binds_init(nullptr);
  EXPECT_EQ(ovu_gb_binds_get_slot(nullptr, kUp, 0), 82);
  ovu_gb_binds_set_slot(nullptr, kUp, 0, 30);
  ovu_gb_binds_reset(nullptr);
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"runtime_prefs.ini"});
  EXPECT_EQ(ovu_gb_binds_default(kStart, 1), 0);
  EXPECT_EQ(ovu_gb_binds_default(kSelect, 1), 229);
  EXPECT_EQ(ovu_gb_binds_default(8, 0), 0);
  EXPECT_EQ(ovu_gb_binds_default(0, -1), 0);
}

TEST_F(GbBinds, FailedWritesLeaveTheFileAsItWas) {
  const std::string before = "[runtime]\nvolume=7\nkeyboard.up.0=key:30\n";
  Load(before);
  bindtest::ExpectFaultsKeepFile(dir, "runtime_prefs.ini", before, [&] {
    ovu_gb_binds_set(path.c_str(), kUp, 31);
  });
  EXPECT_EQ(Get(kUp, 0), 31);
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  ovu_gb_binds_reset(path.c_str());
  platform_fs_restore_defaults();
  EXPECT_EQ(ReadText(path), before);
}

}  // namespace
