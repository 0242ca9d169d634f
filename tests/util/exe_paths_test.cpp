// Full paths and paths beside the executable: the absolute form of a path,
// the executable's own path, name and directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"
#include "util/exe_paths.h"

namespace {

using skvtest::ExeOverride;

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(ExePaths, AbsolutePaths) {
  const std::string cwd = Cwd();
  struct Case {
    std::string in;
    std::string out;  // empty = refused
  };
  // A ".." is the file system's to resolve: L names a folder elsewhere, so
  // "L/../x" is that folder's parent's x, never the x beside L.  Where the
  // folder is not there, the ".." stays as given.
  skvtest::TempDir here, away;
  ASSERT_EQ(mkdir(away.file("inner").c_str(), 0755), 0);
  ASSERT_EQ(symlink(away.file("inner").c_str(), here.file("L").c_str()), 0);
  ASSERT_EQ(mkdir(here.file("d").c_str(), 0755), 0);
  const Case cases[] = {
      {"a/b.sfc", cwd + "/a/b.sfc"},
      {"./a//b/", cwd + "/a/b"},
      {"/x/./y/../z", "/x/y/../z"},
      {"/../..", "/"},
      {"/", "/"},
      {"", ""},
      {here.file("L/../game.sfc"), away.file("game.sfc")},
      {here.file("L/./..//x/"), away.file("x")},
      {here.file("d/../game.sfc"), here.file("game.sfc")},
      {here.file("L/../gone/../x"), here.file("L/../gone/../x")},  // away/gone is not there
  };
  for (const Case &c : cases) {
    char out[1024] = "junk";
    int ok = didediroro_abspath(c.in.c_str(), out, sizeof out);
    EXPECT_EQ(ok, c.out.empty() ? 0 : 1) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  char tiny[4] = "abc";
  EXPECT_EQ(didediroro_abspath("/long/path", tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(didediroro_abspath(nullptr, tiny, sizeof tiny), 0);
}

TEST(ExePaths, ExecutableNameAndDirectory) {
  char out[1024];
  ASSERT_EQ(didediroro_exe_path(out, sizeof out), 1);  // the real one, from /proc/self/exe
  EXPECT_EQ(std::string(out).substr(std::string(out).rfind('/') + 1), "util_tests");
  char tiny[4];
  EXPECT_EQ(didediroro_exe_path(tiny, sizeof tiny), 0);

  struct Case {
    const char *exe;
    const char *base;
  };
  const Case names[] = {{"/d/GAME.EXE", "GAME"}, {"/d/x.exe", "x"}, {"/d/.exe", ".exe"}, {"/d/game", "game"},
                        {"/d/a.Exe", "a"}};
  for (const Case &c : names) {
    ExeOverride o(c.exe);
    ASSERT_EQ(didediroro_exe_basename(out, sizeof out), 1) << c.exe;
    EXPECT_STREQ(out, c.base) << c.exe;
  }
  {
    ExeOverride o("/d/e/game");
    ASSERT_EQ(didediroro_exe_dir_path("rom.cfg", out, sizeof out), 1);
    EXPECT_STREQ(out, "/d/e/rom.cfg");
    char small[12];
    EXPECT_EQ(didediroro_exe_dir_path("rom.cfg", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(didediroro_exe_dir_path(nullptr, out, sizeof out), 0);
  }
  {
    ExeOverride o("game");  // no directory part
    EXPECT_EQ(didediroro_exe_dir_path("rom.cfg", out, sizeof out), 0);
  }
}

}  // namespace
