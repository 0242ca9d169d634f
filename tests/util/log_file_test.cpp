// Logs written over a run: the first failed write or close ends the log,
// is told once with the log's tag, and takes back what the run wrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "support/fs_fault.h"
#include "support/test_support.h"
#include "util/log_file.h"

namespace {

class LogFile : public ::testing::Test {
 protected:
  void TearDown() override { platform_fs_restore_defaults(); }
  skvtest::TempDir dir;
};

TEST_F(LogFile, LinesReachTheFileAfresh) {
  const std::string path = dir.file("run.log");
  ASSERT_TRUE(skvtest::WriteFileBytes(path, "an earlier run\n", 15));
  FILE *f = log_file_open("test", path.c_str(), 0);
  ASSERT_NE(f, nullptr);
  fprintf(f, "frame %d\n", 1);
  fprintf(f, "frame %d\n", 2);
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(skvtest::ReadText(path), "frame 1\nframe 2\n");
}

// Failures at each step, of a log started afresh and of one added to: the
// message names the log and the reason, and what this run wrote is gone.
TEST_F(LogFile, TheFirstFailureEndsTheLogAndTakesBackWhatTheRunWrote) {
  struct Case {
    const char *name;
    skvtest::FsFault fault;
    bool append;
    const char *taken_back;
  } cases[] = {
      {"write cut short", skvtest::FsFault::kShortWrite, false, "; the log was removed"},
      {"close fails", skvtest::FsFault::kClose, false, "; the log was removed"},
      {"write cut short, appending", skvtest::FsFault::kShortWrite, true,
       "; what this run added to it was taken back"},
      {"close fails, appending", skvtest::FsFault::kClose, true, "; what this run added to it was taken back"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir d;
    const std::string path = d.file("run.log");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, "an earlier run\n", 15));
    skvtest::InstallFsFault(c.fault, "run.log");
    testing::internal::CaptureStderr();
    FILE *f = log_file_open("test", path.c_str(), c.append);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 2000; i++) fprintf(f, "frame %d\n", i);  // more than one buffer
    fflush(f);
    fprintf(f, "after the failure\n");
    EXPECT_EQ(fclose(f), EOF);
    platform_fs_restore_defaults();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[test] cannot write '" + path + "': " +
                                                          skvtest::FsFaultReason(c.fault) + c.taken_back + "\n");
    if (c.append)
      EXPECT_EQ(skvtest::ReadText(path), "an earlier run\n");
    else
      EXPECT_FALSE(skvtest::FileExists(path));
  }
}

// An empty file added to was there before the run and stays; a log on a
// device is only told; a link at the name is refused and never unlinked,
// and the file it names is not touched.
TEST_F(LogFile, WhatIsTakenBackKeepsWhatWasThereBeforeTheRun) {
  const std::string target = dir.file("target.log"), link = dir.file("link.log"), empty = dir.file("empty.log");
  ASSERT_TRUE(skvtest::WriteFileBytes(target, "old\n", 4));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(empty, "", 0));
  errno = 0;
  EXPECT_EQ(log_file_open("test", link.c_str(), 0), nullptr);
  EXPECT_EQ(errno, ELOOP);
  struct Case {
    std::string path;
    bool append, fault;
    const char *taken_back;
  } cases[] = {
      {empty, true, true, "; what this run added to it was taken back"},
      {"/dev/full", false, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    if (c.fault) skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "empty.log");
    testing::internal::CaptureStderr();
    FILE *f = log_file_open("test", c.path.c_str(), c.append);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 2000; i++) fprintf(f, "frame %d\n", i);
    EXPECT_EQ(fclose(f), EOF);
    platform_fs_restore_defaults();
    const std::string reason = c.fault ? skvtest::FsFaultReason(skvtest::FsFault::kShortWrite) : strerror(ENOSPC);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[test] cannot write '" + c.path + "': " + reason + c.taken_back + "\n");
  }
  char named[4096] = "";
  EXPECT_GT(readlink(link.c_str(), named, sizeof named - 1), 0) << "the link stays";
  EXPECT_EQ(skvtest::ReadText(target), "old\n");
  EXPECT_TRUE(skvtest::FileExists(empty));
  EXPECT_EQ(skvtest::ReadText(empty), "");
}

}  // namespace
