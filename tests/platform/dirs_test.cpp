// Folder creation: missing parents are made, an existing folder is success,
// and a file standing where a folder should be is failure.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

}  // namespace
