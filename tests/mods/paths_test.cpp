/*
 * Checks how ModPaths turns text into paths and reports on the file system, with real folders,
 * links and a FIFO in temporary directories. The tests are independent and share no state.
 * Failures come back through a std::error_code that the caller passes in, so each test looks at
 * both the result and that code, including that success clears it.
 */
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mods/mod_paths.h"
#include "support/test_support.h"

namespace {

using DIDEDiroro::ModPaths;
using skvtest::TempDir;
namespace fs = std::filesystem;

TEST(ModPaths, IoFormIsAbsoluteAndNormal) {
  EXPECT_EQ(ModPaths::for_io(""), fs::path());
  // A ".." is the file system's: kept as given where its folder is not
  // there (the open of it fails as the text's would), resolved where it is.
  EXPECT_EQ(ModPaths::for_io("/mods/./a/../b"), fs::path("/mods/a/../b"));
  EXPECT_EQ(ModPaths::for_io("mods"), fs::current_path() / "mods");
  skvtest::TempDir here, away;
  ASSERT_EQ(mkdir(here.file("x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(away.file("inner").c_str(), 0755), 0);
  ASSERT_EQ(symlink(away.file("inner").c_str(), here.file("L").c_str()), 0);
  EXPECT_EQ(ModPaths::for_io(here.file("x/../mods")), fs::path(here.file("mods")));
  // L points at away/inner, so its parent is away and the result is away/mods. Striking out "L/.."
  // as text would give here/mods, a different folder.
  EXPECT_EQ(ModPaths::for_io(here.file("L/../mods")), fs::path(away.file("mods")));
}

TEST(ModPaths, CreateDirectories) {
  TempDir dir;
  std::error_code ec;
  EXPECT_TRUE(ModPaths::create_directories(dir.file("a/b/c/"), ec));
  EXPECT_FALSE(ec);
  struct stat before, after;
  ASSERT_EQ(stat(dir.file("a/b/c").c_str(), &before), 0);
  EXPECT_TRUE(ModPaths::create_directories(dir.file("a/b/c"), ec));  // already there
  ASSERT_EQ(stat(dir.file("a/b/c").c_str(), &after), 0);
  // The same inode shows that the existing folder was kept, not removed and made again.
  EXPECT_EQ(before.st_ino, after.st_ino);

  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("a/file"), "x", 1));
  EXPECT_FALSE(ModPaths::create_directories(dir.file("a/file/d/e"), ec));
  EXPECT_EQ(ec, std::error_code(ENOTDIR, std::generic_category()));
  EXPECT_FALSE(ModPaths::create_directories(dir.file("a/file"), ec));
  EXPECT_EQ(ec.value(), ENOTDIR);
}

TEST(ModPaths, EntriesAndKinds) {
  TempDir dir;
  std::error_code ec;
  EXPECT_TRUE(ModPaths::entries(dir.file("missing"), ec).empty());
  EXPECT_EQ(ec.value(), ENOENT);
  EXPECT_TRUE(ModPaths::entries(dir.path(), ec).empty());
  EXPECT_FALSE(ec);

  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("f"), "x", 1));
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("p").c_str(), 0600), 0);
  auto list = ModPaths::entries(dir.path(), ec);
  EXPECT_FALSE(ec);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<fs::path>{dir.file("d"), dir.file("f"), dir.file("p")}));

  const std::pair<std::string, int> kinds[] = {
      {"missing", 0}, {"f", 1}, {"d", 2}, {"p", 3}, {"f/below", 0}, {"missing/below", 0}};
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.first);
    // Preset to an error, so the check below shows that the call clears it, for a missing path
    // too: that is kind 0 and no failure.
    ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(ModPaths::kind(dir.file(k.first), ec), k.second);
    EXPECT_FALSE(ec);
  }
  EXPECT_EQ(ModPaths::kind("/dev/null", ec), 3);
}

}  // namespace
