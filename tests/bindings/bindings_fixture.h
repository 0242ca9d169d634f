// Helpers of the binding-file tests: the write faults every durable writer
// must survive, and captured standard output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/test_support.h"

namespace bindtest {

struct WriteFault {
  const char *step;
  void (*install)();
  int error;  // the errno the failing step leaves
};

// Each step of a durable write failing in turn; opens for reading still
// work, so the writer has read the old file before it fails.
inline const std::vector<WriteFault> &WriteFaults() {
  static const std::vector<WriteFault> faults = {
      {"open", [] {
         g_platform_fs.open = [](const char *path, int flags, mode_t mode) -> int {
           if (flags & (O_WRONLY | O_RDWR | O_CREAT)) {
             errno = EACCES;
             return -1;
           }
           return g_platform_fs_default.open(path, flags, mode);
         };
       }, EACCES},
      {"write", [] {
         g_platform_fs.write = [](int, const void *, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       }, ENOSPC},
      {"fsync", [] {
         g_platform_fs.fsync = [](int) -> int {
           errno = EIO;
           return -1;
         };
       }, EIO},
      {"rename", [] {
         g_platform_fs.rename = [](const char *, const char *) -> int {
           errno = EIO;
           return -1;
         };
       }, EIO},
  };
  return faults;
}

// Runs `change` once per write fault over a folder holding only `file`
// with `before`; the file must keep its bytes, no temporary file may stay
// beside it, and the failure must be told on standard error with its
// reason.
inline void ExpectFaultsKeepFile(const skvtest::TempDir &dir, const std::string &file, const std::string &before,
                                 const std::function<void()> &change) {
  for (const WriteFault &fault : WriteFaults()) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(file), before.data(), before.size()));
    fault.install();
    testing::internal::CaptureStderr();
    change();
    platform_fs_restore_defaults();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(skvtest::ReadText(dir.file(file)), before) << fault.step;
    EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{file}) << fault.step;
    const std::string told = "/" + file + " could not be written; it keeps what it held (" + strerror(fault.error) + ")\n";
    EXPECT_NE(err.find(told), std::string::npos) << fault.step << ": " << err;
  }
}

// Standard output of fn.
inline std::string Stdout(const std::function<void()> &fn) {
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace bindtest
