// The recursive delete and the durable replace of the platform file calls.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// Builds small trees in a temporary folder, runs the remove and replace calls on them, then checks
// the result, the error and what is left on disk. Failures are staged by swapping function
// pointers in the shared g_platform_fs table. The table is global, so platform_fs_restore_defaults
// has to run before any later step or test that needs the real calls.
void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TEST(RemoveTree, CountsWhatItRemovesAndNeverFollowsLinks) {
  skvtest::TempDir tmp;
  const std::string tree = tmp.file("tree"), outside = tmp.file("outside");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  Write(tree + "/a", "a");
  Write(tree + "/sub/b", "b");
  Write(outside + "/keep", "keep");
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/dir-link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep").c_str(), (tree + "/sub/file-link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int error = -1;
  EXPECT_EQ(platform_fs_remove_tree(tree.c_str(), &error), 7);  // tree, sub, a, b and three links
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(skvtest::FileExists(tree));
  // Both links into this folder were removed as entries; following either would have cost this
  // file.
  EXPECT_EQ(skvtest::ReadText(outside + "/keep"), "keep");

  // A link given as the path itself is removed, its folder kept.
  ASSERT_EQ(symlink(outside.c_str(), tree.c_str()), 0);
  EXPECT_EQ(platform_fs_remove_tree(tree.c_str(), &error), 1);
  EXPECT_EQ(skvtest::ListDir(outside), std::vector<std::string>{"keep"});

  EXPECT_EQ(platform_fs_remove_tree(tmp.file("missing").c_str(), &error), 0);
  EXPECT_EQ(error, 0) << "nothing there is no failure";
  EXPECT_EQ(platform_fs_remove_tree(nullptr, nullptr), 0);
}

TEST(RemoveTree, StopsAtTheFirstFailureWithItsError) {
  skvtest::TempDir tmp;
  const std::string tree = tmp.file("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
  Write(tree + "/sub/b", "b");
  // Fails just for paths holding "/sub" and passes the others to the real call. The comma
  // expression sets errno, then returns -1.
  g_platform_fs.rmdir = [](const char *path) {
    if (std::strstr(path, "/sub")) return errno = EBUSY, -1;
    return ::rmdir(path);
  };
  int error = 0;
  EXPECT_EQ(platform_fs_remove_tree(tree.c_str(), &error), 1) << "only sub/b went";
  EXPECT_EQ(error, EBUSY);
  EXPECT_TRUE(skvtest::FileExists(tree + "/sub"));
  // With rmdir real again, unlink is now the step that fails. It needs a new file in sub, since b
  // is already gone and an empty sub would be removed without any unlink.
  g_platform_fs.unlink = [](const char *) { return errno = EROFS, -1; };
  g_platform_fs.rmdir = ::rmdir;
  Write(tree + "/sub/c", "c");
  EXPECT_EQ(platform_fs_remove_tree(tree.c_str(), &error), 0);
  EXPECT_EQ(error, EROFS);
  platform_fs_restore_defaults();
  EXPECT_GT(platform_fs_remove_tree(tree.c_str(), &error), 0);
  EXPECT_FALSE(skvtest::FileExists(tree));
}

}  // namespace

namespace {

// A file that cannot be opened reads as an empty string, which matches neither "old" nor "new".
std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The durable replace: the new bytes take the target's name; a failure at
// any step before the rename leaves the old target in place, with the
// errno of that step; a link as the source is never followed.
TEST(ReplaceDurable, ReplacesOrLeavesTheOldTarget) {
  // inject swaps table entries for one row; error is compared only when ok is 0.
  struct Case {
    const char *name;
    void (*inject)();
    bool source_is_link;
    int ok, error;
    const char *target_after;
  } cases[] = {
      {"replaces", [] {}, false, 1, 0, "new"},
      {"source missing", [] { g_platform_fs.open = [](const char *, int, mode_t) { return errno = ENOENT, -1; }; },
       false, 0, ENOENT, "old"},
      {"fsync fails", [] { g_platform_fs.fsync = [](int) { return errno = EIO, -1; }; }, false, 0, EIO, "old"},
      {"rename fails", [] { g_platform_fs.rename = [](const char *, const char *) { return errno = EXDEV, -1; }; },
       false, 0, EXDEV, "old"},
      {"source is a link", [] {}, true, 0, ELOOP, "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir tmp;
    const std::string from = tmp.file("from"), to = tmp.file("to");
    Write(to, "old");
    if (c.source_is_link) {
      Write(tmp.file("real"), "new");
      ASSERT_EQ(symlink(tmp.file("real").c_str(), from.c_str()), 0);
    } else {
      // Written for the "source missing" row too, where the swapped open reports ENOENT although
      // the file exists.
      Write(from, "new");
    }
    // Runs after the setup, so an ASSERT that ends the test early cannot leave the table swapped.
    c.inject();
    errno = 0;
    const int ok = platform_fs_replace_durable(from.c_str(), to.c_str());
    // Saved at once, because the restore and the checks below may change errno.
    const int error = errno;
    platform_fs_restore_defaults();
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(Read(to), c.target_after);
  }
}

}  // namespace
