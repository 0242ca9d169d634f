// Folder creation: missing parents are made, an existing folder is success,
// and a file standing where a folder should be is failure.  The data and
// configuration homes: an absolute XDG value, else below HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/dirs.h"
#include "support/test_support.h"

namespace {

bool IsDir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(PlatformDirs, MakeDirsCreatesMissingParentsAndRefusesFiles) {
  skvtest::TempDir d;
  EXPECT_EQ(plat_make_dirs((d.path() + "/a/b//c").c_str()), 1);
  EXPECT_TRUE(IsDir(d.path() + "/a/b/c"));
  EXPECT_EQ(plat_make_dirs((d.path() + "/a/b/c").c_str()), 1);  // existing is fine
  ASSERT_TRUE(skvtest::WriteFileBytes(d.file("f"), "x", 1));
  EXPECT_EQ(plat_make_dir(d.file("f").c_str()), 0);
  EXPECT_EQ(plat_make_dirs((d.path() + "/f/g").c_str()), 0);
}

// Sets one variable for a scope (null unsets it) and puts it back after.
struct ScopedVar {
  std::string name, old;
  bool had;
  ScopedVar(const char *n, const char *value) : name(n) {
    const char *v = std::getenv(n);
    had = v != nullptr;
    if (had) old = v;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~ScopedVar() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(PlatformDirs, HomesTakeAbsoluteXdgValuesElseHome) {
  struct Home {
    const char *variable, *fallback;
    int (*get)(char *, size_t);
  } homes[] = {{"XDG_DATA_HOME", "/h/.local/share", plat_data_home},
               {"XDG_CONFIG_HOME", "/h/.config", plat_config_home}};
  for (const Home &h : homes) {
    SCOPED_TRACE(h.variable);
    struct Case {
      const char *xdg, *home;
      size_t size;
      const char *want;  // null: 0 and an empty buffer
    } cases[] = {
        {"/x/y", "/h", 64, "/x/y"},
        {"rel/y", "/h", 64, h.fallback},  // relative values are ignored
        {"", "/h", 64, h.fallback},
        {nullptr, "/h", 64, h.fallback},
        {nullptr, nullptr, 64, nullptr},
        {nullptr, "", 64, nullptr},
        {nullptr, "relhome", 64, nullptr},  // a relative HOME names no home either
        {"rel/y", "relhome", 64, nullptr},
        {"/x/y", "relhome", 64, "/x/y"},
        {"/x/y", "/h", 5, "/x/y"},  // just fits with its terminator
        {"/x/y", "/h", 4, nullptr},
        {nullptr, "/h", 8, nullptr},  // the fallback is cut: refused, not shortened
    };
    for (const Case &c : cases) {
      ScopedVar xdg(h.variable, c.xdg), home("HOME", c.home);
      char out[64] = "junk";
      const int ok = h.get(out, c.size);
      if (c.want) {
        EXPECT_EQ(ok, 1) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_STREQ(out, c.want);
      } else {
        EXPECT_EQ(ok, 0) << c.size;
        EXPECT_STREQ(out, "");
      }
    }
    EXPECT_EQ(h.get(nullptr, 64), 0);
  }
}

}  // namespace
