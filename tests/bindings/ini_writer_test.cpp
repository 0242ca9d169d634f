// launcher_ini_kv_write: the edit rules as one table of before/after files,
// and the durability of the rewrite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "bindings/launcher_ini.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "bindings_fixture.h"

namespace {

struct Case {
  const char *what;
  const char *before;  // null: no file
  const char *key, *value;
  const char *after;
};

TEST(IniKvWrite, EditsOneKeyAndKeepsEveryOtherLine) {
  const Case cases[] = {
      {"missing file", nullptr, "K", "V", "[S]\nK = V\n"},
      {"empty file", "", "K", "V", "[S]\nK = V\n"},
      {"no final line end", "a", "K", "V", "a\n\n[S]\nK = V\n"},
      {"last line already empty", "a\n\n", "K", "V", "a\n\n[S]\nK = V\n"},
      {"indented lower-case key", "[S]\n  k=1\nz = 2\n", "K", "V", "[S]\nK = V\nz = 2\n"},
      {"commented key revived", "[S]\nx = 1\n# K = old\ny = 2\n", "K", "V", "[S]\nx = 1\nK = V\ny = 2\n"},
      {"active key beats an earlier comment", "[S]\n#K=old\nK=1\n", "K", "V", "[S]\n#K=old\nK = V\n"},
      {"new key before closing blanks", "[S]\nx = 1\n\n[T]\n", "K", "V", "[S]\nx = 1\nK = V\n\n[T]\n"},
      {"empty section", "[S]\n[T]\n", "K", "V", "[S]\nK = V\n[T]\n"},
      {"blank-only section", "[S]\n  \n\n[T]\n", "K", "V", "[S]\nK = V\n  \n\n[T]\n"},
      {"comment counts as content", "[S]\nx = 1\n; note\n\n", "K", "V", "[S]\nx = 1\n; note\nK = V\n\n"},
      {"spaces inside brackets do not match", "[ S ]\nK = 1\n", "K", "V", "[ S ]\nK = 1\n\n[S]\nK = V\n"},
      {"lower-case header matches", "[s]\nK = 1\n", "K", "V", "[s]\nK = V\n"},
      {"second header untouched", "[S]\na = 1\n[T]\n[S]\nK = 1\n", "K", "V", "[S]\na = 1\nK = V\n[T]\n[S]\nK = 1\n"},
      {"longer key is no match", "[S]\nControlsP2 = x\n", "Controls", "y", "[S]\nControlsP2 = x\nControls = y\n"},
      {"semicolon line is no comment", "[S]\n;K = 1\n", "K", "V", "[S]\n;K = 1\nK = V\n"},
      {"null value", "[S]\n", "K", nullptr, "[S]\nK = \n"},
      {"CR LF ends become LF, inner CR kept", "[S]\r\na = 1\rb\r\nK = 0\r\n", "K", "V", "[S]\na = 1\rb\nK = V\n"},
      {"key only in another section", "[T]\nK = 1\n", "K", "V", "[T]\nK = 1\n\n[S]\nK = V\n"},
  };
  for (const Case &c : cases) {
    skvtest::TempDir dir;
    std::string path = dir.file("config.ini");
    if (c.before) {
      ASSERT_TRUE(skvtest::WriteFileBytes(path, c.before, strlen(c.before)));
    }
    launcher_ini_kv_write(path.c_str(), "S", c.key, c.value);
    EXPECT_EQ(skvtest::ReadText(path), c.after) << c.what;
  }
}

// The exact-section form takes only a header of the same bytes; the key
// inside it still matches without regard to case.
TEST(IniKvWrite, ExactSectionSkipsOtherLetterCases) {
  const Case cases[] = {
      {"other case only", "[s]\nK = 1\n", "K", "V", "[s]\nK = 1\n\n[S]\nK = V\n"},
      {"other case first", "[s]\nK = 1\n[S]\nk = 2\n", "K", "V", "[s]\nK = 1\n[S]\nK = V\n"},
      {"same case", "[S]\nK = 1\n", "K", "V", "[S]\nK = V\n"},
  };
  for (const Case &c : cases) {
    skvtest::TempDir dir;
    std::string path = dir.file("keybinds.ini");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, c.before, strlen(c.before)));
    launcher_ini_kv_write_exact_section(path.c_str(), "S", c.key, c.value);
    EXPECT_EQ(skvtest::ReadText(path), c.after) << c.what;
  }
}

// A long section name and a long value (a path deep in folders) are
// stored whole: cut to a buffer, the value would name a file nobody gave.
TEST(IniKvWrite, LongLinesAreWrittenWhole) {
  skvtest::TempDir dir;
  std::string path = dir.file("config.ini");
  const std::string section(200, 's'), value(1000, 'v');
  launcher_ini_kv_write(path.c_str(), section.c_str(), "K", value.c_str());
  EXPECT_EQ(skvtest::ReadText(path), "[" + section + "]\nK = " + value + "\n");
}

// A failed write (here: the data never reaches the disk) keeps the old file.
TEST(IniKvWrite, FailedWriteKeepsTheOldFile) {
  skvtest::TempDir dir;
  std::string path = dir.file("config.ini");
  const char before[] = "[S]\nK = 1\nOther = 2\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, before, sizeof before - 1));
  g_platform_fs.fsync = [](int) -> int {
    errno = EIO;
    return -1;
  };
  launcher_ini_kv_write(path.c_str(), "S", "K", "9");
  platform_fs_restore_defaults();
  EXPECT_EQ(skvtest::ReadText(path), before);
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"config.ini"});
}

// A file that exists but cannot be read is left alone, not replaced by the
// one key this call knows.
TEST(IniKvWrite, FailedReadKeepsTheFile) {
  skvtest::TempDir dir;
  std::string path = dir.file("config.ini");
  const char before[] = "[S]\nK = 1\nOther = 2\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, before, sizeof before - 1));
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  launcher_ini_kv_write(path.c_str(), "S", "K", "9");
  platform_fs_restore_defaults();
  EXPECT_EQ(skvtest::ReadText(path), before);
}

TEST(IniKvWrite, ReadOnlyFileIsLeftAloneWithAMessage) {
  skvtest::TempDir dir;
  std::string path = dir.file("config.ini");
  const char before[] = "[S]\nK = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, before, sizeof before - 1));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  testing::internal::CaptureStderr();
  launcher_ini_kv_write(path.c_str(), "S", "K", "9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ovu] " + path + " is read-only; K was not saved to it\n");
  EXPECT_EQ(skvtest::ReadText(path), before);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  launcher_ini_kv_write(path.c_str(), "S", "K", "9");
  EXPECT_EQ(skvtest::ReadText(path), "[S]\nK = 9\n");
}

TEST(IniKvWrite, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  skvtest::TempDir dir;
  std::string path = dir.file("config.ini");
  const char before[] = "[S]\nK = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, before, sizeof before - 1));
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  launcher_ini_kv_write(path.c_str(), "S", "K", "9");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(skvtest::ReadText(path), before);
}

}  // namespace

namespace {

// A key, section or value holding a line end is cut at the first CR or LF,
// so a pad's product name can never add lines or sections to config.ini.
TEST(IniKvWrite, LineEndsInArgumentsAreCut) {
  skvtest::TempDir dir;
  std::string path = dir.file("config.ini");
  const char before[] = "[S]\nK = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, before, sizeof before - 1));
  launcher_ini_kv_write(path.c_str(), "S", "K", "Pad\n[KeyMap]\nReset = F1");
  launcher_ini_kv_write(path.c_str(), "S\r\n[T]", "Name\rX", "a\rb");
  EXPECT_EQ(skvtest::ReadText(path), "[S]\nK = Pad\nName = a\n");
}

TEST(IniKvWrite, EveryFailedWriteStepKeepsTheOldFile) {
  skvtest::TempDir dir;
  bindtest::ExpectFaultsKeepFile(dir, "config.ini", "[S]\r\nK = 1\nOther = 2", [&] {
    launcher_ini_kv_write(dir.file("config.ini").c_str(), "S", "K", "9");
  });
}

// The new text in place but its folder not synced is no failed write: the
// key is there, and the log says what could not be done.
TEST(IniKvWrite, AFolderThatCannotBeSyncedAfterTheRenameIsToldAsWritten) {
  skvtest::TempDir dir;
  const std::string path = dir.file("config.ini");
  ASSERT_TRUE(skvtest::WriteFileBytes(path, "[S]\nK = 1\n", 10));
  g_platform_fs.fsync = [](int fd) -> int {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return errno = EIO, -1;
    return g_platform_fs_default.fsync(fd);
  };
  testing::internal::CaptureStderr();
  launcher_ini_kv_write(path.c_str(), "S", "K", "9");
  platform_fs_restore_defaults();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(skvtest::ReadText(path), "[S]\nK = 9\n");
  EXPECT_NE(err.find("/config.ini was written, but its folder could not be synced (Input/output error)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("keeps what it held"), std::string::npos) << err;
}

}  // namespace
