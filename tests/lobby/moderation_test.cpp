// The moderation list: moderation.ini's exact bytes after each change, the
// reader's rules, list order, the limits, and ids and labels that must not
// change the file's meaning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lobby/ovrane_moderation.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

using skvtest::ReadText;
using skvtest::TempDir;

const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

struct Entry {
  std::string id, label;
  int level;
  bool operator==(const Entry &o) const { return id == o.id && label == o.label && level == o.level; }
};

std::vector<Entry> List() {
  std::vector<Entry> out;
  for (int i = 0; i < ovrane_moderation_count(); ++i) {
    char id[64], label[96];
    int level = -1;
    EXPECT_EQ(ovrane_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
    out.push_back({id, label, level});
  }
  return out;
}

std::string Dump(const std::vector<Entry> &list) {
  std::string s;
  for (const Entry &e : list) s += e.id + "=" + e.label + "/" + std::to_string(e.level) + " ";
  return s;
}

class Moderation : public ::testing::Test {
 protected:
  void SetUp() override { ovrane_moderation_load(dir.path().c_str()); }
  void TearDown() override { platform_fs_restore_defaults(); }
  std::string File() const { return ReadText(dir.file("moderation.ini")); }
  // Replaces the file and reads it again.
  void LoadText(const std::string &text) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("moderation.ini"), text.data(), text.size()));
    ASSERT_EQ(ovrane_moderation_load(dir.path().c_str()), 0);
  }
  TempDir dir;
};

TEST_F(Moderation, FileBytesFollowEveryChange) {
  // No file yet: the list is empty and nothing is written until a change.
  EXPECT_EQ(ovrane_moderation_count(), 0);
  EXPECT_FALSE(skvtest::FileExists(dir.file("moderation.ini")));

  ovrane_moderation_set("acct-1", "Alice", 1);
  EXPECT_EQ(File(), kHeader + "\n[ignored]\nacct-1 = Alice\n");

  ovrane_moderation_set("acct-2", "Bob", 2);
  ovrane_moderation_set("acct-3", nullptr, 1);
  EXPECT_EQ(File(), kHeader + "\n[ignored]\nacct-1 = Alice\nacct-3 = \n\n[blocked]\nacct-2 = Bob\n");

  // Blocking an ignored id keeps its place; an empty label keeps the old one.
  ovrane_moderation_set("acct-1", "", 2);
  EXPECT_EQ(File(), kHeader + "\n[ignored]\nacct-3 = \n\n[blocked]\nacct-1 = Alice\nacct-2 = Bob\n");
  EXPECT_EQ(List()[0], (Entry{"acct-1", "Alice", 2}));

  // Relabel.
  ovrane_moderation_set("acct-2", "Bobby", 2);
  EXPECT_EQ(File(), kHeader + "\n[ignored]\nacct-3 = \n\n[blocked]\nacct-1 = Alice\nacct-2 = Bobby\n");

  // Removing an id that is not listed writes nothing.
  const std::string before = File();
  ovrane_moderation_set("nobody", "x", 0);
  EXPECT_EQ(File(), before);

  // Removing every entry leaves the header alone.
  ovrane_moderation_set("acct-1", nullptr, 0);
  ovrane_moderation_set("acct-2", nullptr, 0);
  EXPECT_EQ(File(), kHeader + "\n[ignored]\nacct-3 = \n");
  ovrane_moderation_set("acct-3", nullptr, 0);
  EXPECT_EQ(File(), kHeader);

  // What was written reads back as it was.
  ovrane_moderation_set("a", "A", 1);
  ovrane_moderation_set("b", "B", 2);
  const std::vector<Entry> written = List();
  ASSERT_EQ(ovrane_moderation_load(dir.path().c_str()), 0);
  EXPECT_EQ(List(), written);
}

TEST_F(Moderation, LoaderRules) {
  const std::string long_id(40, 'i'), max_id(39, 'm');
  const std::string long_label(80, 'L');
  // 511 bytes of a line are read: the rest is dropped, never read as a
  // line of its own (an entry, or a section in a long comment's tail).
  const std::string long_line = "piece = " + std::string(503, 'x') + "tail = T";
  const std::string long_comment = "# " + std::string(509, 'c') + "[blocked]";
  LoadText(
      "early = before any section\n"
      "[Ignored]\n"
      "caps = dropped\n"
      "[ignored] x\n"
      "trailing = dropped\n"
      "[other]\n"
      "unknown = dropped\n"
      "[ignored]  \t\r\n"
      "  spaced   =   Name With Spaces  \r\n"
      "# comment = no\n"
      "; comment = no\n"
      "\n"
      "alone\n"
      "= no id\n"
      "   =   \n" +
      long_id + " = too long\n" + max_id + " = " + long_label + "\n" +
      "dup = first\n"
      "dup = second\n"
      "x=y=z\n" +
      long_line + "\n" + long_comment + "\n" +
      "still = ignored\n"
      "[blocked]\n"
      "blk = Blocked One\n");
  const std::vector<Entry> want = {
      {"spaced", "Name With Spaces", 1},
      {"alone", "", 1},
      {max_id, std::string(63, 'L'), 1},
      {"dup", "first", 1},
      {"dup", "second", 1},
      {"x", "y=z", 1},
      {"piece", std::string(63, 'x'), 1},
      {"still", "ignored", 1},
      {"blk", "Blocked One", 2},
  };
  EXPECT_EQ(Dump(List()), Dump(want));
  // The first of two equal ids wins; removing it uncovers the second.
  ovrane_moderation_set("dup", nullptr, 0);
  int level = 0;
  char label[64];
  for (int i = 0; i < ovrane_moderation_count(); ++i) {
    char id[64];
    ovrane_moderation_get(i, id, sizeof id, label, sizeof label, &level);
    if (std::string(id) == "dup") break;
  }
  EXPECT_STREQ(label, "second");
  EXPECT_EQ(ovrane_moderation_level("Spaced"), 0);  // case-sensitive
  EXPECT_EQ(ovrane_moderation_level(""), 0);
  EXPECT_EQ(ovrane_moderation_level(nullptr), 0);
}

TEST_F(Moderation, QueriesByLevel) {
  ovrane_moderation_set("ign", "I", 1);
  ovrane_moderation_set("blk", "B", 2);
  const struct {
    const char *id;
    int level, ignored, blocked;
  } cases[] = {{"ign", 1, 1, 0}, {"blk", 2, 1, 1}, {"none", 0, 0, 0}, {nullptr, 0, 0, 0}, {"", 0, 0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(ovrane_moderation_level(c.id), c.level);
    EXPECT_EQ(ovrane_moderation_is_ignored(c.id), c.ignored);
    EXPECT_EQ(ovrane_moderation_is_blocked(c.id), c.blocked);
  }
  // get: out of range, and buffers that cut or are skipped.
  char id[4] = "zz", label[1] = {'q'};
  int level = 9;
  EXPECT_EQ(ovrane_moderation_get(2, id, sizeof id, label, sizeof label, &level), 0);
  EXPECT_EQ(ovrane_moderation_get(-1, id, sizeof id, label, sizeof label, &level), 0);
  EXPECT_EQ(level, 9);
  EXPECT_EQ(ovrane_moderation_get(1, id, 3, label, 0, nullptr), 1);
  EXPECT_STREQ(id, "bl");
  EXPECT_EQ(label[0], 'q');
  EXPECT_EQ(ovrane_moderation_get(0, nullptr, 10, nullptr, 10, &level), 1);
  EXPECT_EQ(level, 1);
}

TEST_F(Moderation, RemovalMovesTheLastEntryIntoPlace) {
  ovrane_moderation_set("first", "1", 1);
  ovrane_moderation_set("second", "2", 1);
  ovrane_moderation_set("third", "3", 1);
  ovrane_moderation_set("first", nullptr, 0);
  EXPECT_EQ(Dump(List()), Dump({{"third", "3", 1}, {"second", "2", 1}}));
  EXPECT_EQ(File(), kHeader + "\n[ignored]\nthird = 3\nsecond = 2\n");
}

TEST_F(Moderation, FullListRefusesNewIdsButStillChanges) {
  std::string text = "[blocked]\n";
  for (int i = 0; i < 530; ++i) text += "id" + std::to_string(i) + " = n\n";
  LoadText(text);  // reading stops at the 512th entry
  ASSERT_EQ(ovrane_moderation_count(), 512);
  EXPECT_EQ(ovrane_moderation_level("id511"), 2);
  EXPECT_EQ(ovrane_moderation_level("id512"), 0);

  ovrane_moderation_set("newcomer", "N", 1);
  EXPECT_EQ(ovrane_moderation_count(), 512);
  EXPECT_EQ(ovrane_moderation_level("newcomer"), 0);
  // The dropped entries are gone from the file once anything is saved.
  ovrane_moderation_set("id7", "", 1);
  EXPECT_EQ(ovrane_moderation_level("id7"), 1);
  EXPECT_EQ(File().find("id512"), std::string::npos);
  // A freed place takes a new id again.
  ovrane_moderation_set("id0", nullptr, 0);
  ovrane_moderation_set("newcomer", "N", 1);
  EXPECT_EQ(ovrane_moderation_count(), 512);
  EXPECT_EQ(ovrane_moderation_level("newcomer"), 1);
}

TEST_F(Moderation, BlockedListJoinsAndCuts) {
  char out[64];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(ovrane_moderation_blocked_list(out, sizeof out), 0u);
  EXPECT_STREQ(out, "");

  ovrane_moderation_set("a", "", 2);
  ovrane_moderation_set("ign", "", 1);  // ignored ids are not sent
  ovrane_moderation_set("bc", "", 2);
  ovrane_moderation_set("def", "", 2);
  const struct {
    size_t size;
    const char *text;
  } cases[] = {{64, "a;bc;def"}, {9, "a;bc;def"}, {8, "a;bc"}, {5, "a;bc"}, {4, "a"}, {2, "a"}, {1, ""}};
  for (const auto &c : cases) {
    memset(out, 'x', sizeof out);
    EXPECT_EQ(ovrane_moderation_blocked_list(out, c.size), 8u) << c.size;
    EXPECT_STREQ(out, c.text) << c.size;
  }
  EXPECT_EQ(ovrane_moderation_blocked_list(nullptr, 0), 8u);
  EXPECT_EQ(ovrane_moderation_blocked_list(nullptr, 64), 8u);
  // A first id that does not fit leaves out every later one as well.
  ovrane_moderation_set("a", nullptr, 0);  // "def" moves first
  memset(out, 'x', sizeof out);
  EXPECT_EQ(ovrane_moderation_blocked_list(out, 3), 6u);
  EXPECT_STREQ(out, "");

  // The full list of 512 longest ids: 512 * 39 + 511 separators.
  std::string text = "[blocked]\n";
  for (int i = 0; i < 512; ++i) {
    char id[40];
    snprintf(id, sizeof id, "%039d", i);
    text += std::string(id) + "\n";
  }
  LoadText(text);
  std::vector<char> all(20480);
  EXPECT_EQ(ovrane_moderation_blocked_list(all.data(), all.size()), 20479u);
  EXPECT_EQ(strlen(all.data()), 20479u);
}

TEST_F(Moderation, NamesAndIdsCannotRewriteTheFile) {
  // A name is another player's free text: a line break in it must not add
  // sections or entries at the next load.
  ovrane_moderation_set("victim", "Mallory\n[blocked]\nfriend = x\r\tend", 1);
  ASSERT_EQ(ovrane_moderation_load(dir.path().c_str()), 0);
  EXPECT_EQ(Dump(List()), Dump({{"victim", "Mallory [blocked] friend = x  end", 1}}));
  EXPECT_EQ(ovrane_moderation_level("friend"), 0);
  ovrane_moderation_set("victim", "again\nx", 1);  // relabelling too
  EXPECT_EQ(List()[0].label, "again x");

  // Ids the file could not give back whole are refused, not cut.
  const std::string ok39(39, 'k');
  const char *refused[] = {
      "has\nbreak", "tab\tinside", "a=b", "[blocked]", "#hash", ";semi", " lead", "trail ", "\x7f",
  };
  const std::string too_long(40, 'k');
  for (const char *id : refused) {
    ovrane_moderation_set(id, "x", 2);
    EXPECT_EQ(ovrane_moderation_count(), 1) << id;
  }
  ovrane_moderation_set(too_long.c_str(), "x", 2);
  EXPECT_EQ(ovrane_moderation_count(), 1);
  EXPECT_EQ(ovrane_moderation_level(too_long.substr(0, 39).c_str()), 0);
  // What is accepted reads back as the same id, bytes of 128 and above too.
  const std::string accepted[] = {ok39, "in ner", "x#", "x[", "\xc3\xa9t\xc3\xa9"};
  for (const std::string &id : accepted) ovrane_moderation_set(id.c_str(), "x", 2);
  ASSERT_EQ(ovrane_moderation_load(dir.path().c_str()), 0);
  for (const std::string &id : accepted) EXPECT_EQ(ovrane_moderation_level(id.c_str()), 2) << id;
  EXPECT_EQ(ovrane_moderation_count(), 6);
}

ssize_t FailWrite(int, const void *, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(Moderation, FailedSaveKeepsTheOldFile) {
  ovrane_moderation_set("kept", "K", 2);
  const std::string before = File();
  g_platform_fs.write = FailWrite;
  testing::internal::CaptureStderr();
  ovrane_moderation_set("lost", "L", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ovu] " + dir.file("moderation.ini") +
                " could not be written; the change holds for this run only (No space left on device)\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ovrane_moderation_save(), -1);
  testing::internal::GetCapturedStderr();
  // The list in memory keeps the change; the file keeps the old list whole.
  EXPECT_EQ(ovrane_moderation_level("lost"), 2);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"moderation.ini"});
  platform_fs_restore_defaults();
  EXPECT_EQ(ovrane_moderation_save(), 0);
  EXPECT_NE(File().find("lost = L"), std::string::npos);
}

// The list is the player's: one they made read-only, or a FIFO under the
// name, is left as it is and the change holds in memory only.
TEST_F(Moderation, AListThatIsNotOursToReplaceIsKept) {
  const std::string file = dir.file("moderation.ini");
  struct Case {
    const char *what, *why;
  } cases[] = {{"read-only", "is read-only"}, {"fifo", "is not a regular file"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    remove(file.c_str());
    if (!strcmp(c.what, "fifo")) {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(skvtest::WriteFileBytes(file, "[blocked]\nold = O\n", 18));
      ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    }
    ASSERT_EQ(ovrane_moderation_load(dir.path().c_str()), 0);
    struct stat before {}, after {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    testing::internal::CaptureStderr();
    ovrane_moderation_set("new", "N", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ovu] " + file + " " + c.why + "; it was not written, and the change holds for this run only\n");
    EXPECT_EQ(ovrane_moderation_level("new"), 2);
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"moderation.ini"});
    if (S_ISREG(after.st_mode)) EXPECT_EQ(File(), "[blocked]\nold = O\n");
  }
}

// A folder path past a thousand bytes names the file it names, not a cut
// prefix of it.
TEST_F(Moderation, ALongFolderPathIsHeldWhole) {
  std::string deep = dir.path();
  while (deep.size() < 1100) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  ASSERT_EQ(ovrane_moderation_load(deep.c_str()), 0);
  ovrane_moderation_set("far", "F", 1);
  EXPECT_EQ(ReadText(deep + "/moderation.ini"), kHeader + "\n[ignored]\nfar = F\n");
  ASSERT_EQ(ovrane_moderation_load(deep.c_str()), 0);
  EXPECT_EQ(ovrane_moderation_level("far"), 1);
}

TEST(ModerationStart, SavingBeforeAnyLoadIsRefused) {
  // A fresh process: nothing of the other tests has loaded a list in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int refused = ovrane_moderation_save() == -1;
        ovrane_moderation_set("x", "y", 1);  // kept in memory only
        _exit(refused && ovrane_moderation_level("x") == 1 && ovrane_moderation_save() == -1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // null and empty folders mean the working folder.
  TempDir here;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(here.path().c_str()), 0);
  for (const char *dir : {static_cast<const char *>(nullptr), ""}) {
    EXPECT_EQ(ovrane_moderation_load(dir), 0);
    ovrane_moderation_set("local", "L", 1);
    EXPECT_TRUE(skvtest::FileExists(here.file("moderation.ini")));
    remove(here.file("moderation.ini").c_str());
  }
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
