// Which of the player's files a writer may replace: one table of what can
// lie under a name, judged by type and by mode (a file without any write
// bit is read-only even for root, who runs these tests).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/read_only_mount.h"
#include "support/test_support.h"
#include "util/player_file.h"

namespace {

TEST(PlayerFile, WhatLiesUnderTheNameDecidesWhetherItMayBeReplaced) {
  skvtest::TempDir dir;
  const std::string file = dir.file("file"), ro = dir.file("ro"), owner_only = dir.file("owner_only");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "x", 1));
  ASSERT_TRUE(skvtest::WriteFileBytes(ro, "x", 1));
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(owner_only, "x", 1));
  ASSERT_EQ(chmod(owner_only.c_str(), 0200), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(ro.c_str(), dir.file("link_ro").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
  struct Case {
    const char *name;
    PlayerFileVerdict verdict;
    const char *why;
  } cases[] = {
      {"missing", kPlayerFileReplaceable, nullptr},
      {"file", kPlayerFileReplaceable, nullptr},
      {"owner_only", kPlayerFileReplaceable, nullptr},  // a write bit, no read bit
      {"ro", kPlayerFileReadOnly, "is read-only"},
      {"folder", kPlayerFileNotRegular, "is a folder"},
      {"fifo", kPlayerFileNotRegular, "is not a regular file"},
      {"link", kPlayerFileReplaceable, nullptr},  // the file it names is written
      {"link_ro", kPlayerFileReadOnly, "is read-only"},
      {"dangling", kPlayerFileReplaceable, nullptr},  // the write creates what it names
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char *why = "unset";
    EXPECT_EQ(PlayerFileCheck(dir.file(c.name).c_str(), &why), c.verdict);
    if (c.why) {
      EXPECT_STREQ(why, c.why);
      EXPECT_STREQ(PlayerFileRefusal(dir.file(c.name).c_str()), c.why);
    } else {
      EXPECT_EQ(why, nullptr);
      EXPECT_EQ(PlayerFileRefusal(dir.file(c.name).c_str()), nullptr);
    }
  }
  EXPECT_EQ(PlayerFileCheck(nullptr), kPlayerFileReplaceable);
  EXPECT_EQ(PlayerFileCheck(""), kPlayerFileReplaceable);
}

// A read-only mount is no mark the player put on a file: a file with its
// write bits on such a mount is one the writer tries, and fails to write
// (telling it), not one it keeps and calls the player's choice.
TEST(PlayerFile, AReadOnlyMountIsNotThePlayersMark) {
  skvtest::TempDir dir;
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("file"), "x", 1));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("ro"), "x", 1));
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0444), 0);
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!skvtest::MountReadOnly(dir.path())) _exit(2);
    const bool ok = PlayerFileCheck(dir.file("file").c_str()) == kPlayerFileReplaceable &&
                    PlayerFileCheck(dir.file("ro").c_str()) == kPlayerFileReadOnly &&
                    access(dir.file("file").c_str(), W_OK) != 0 && errno == EROFS;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace of its own for a test here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a writable file on a read-only mount was judged the player's";
}

}  // namespace
