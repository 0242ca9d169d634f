// Starting programs: a start that cannot happen is a failure the caller
// sees at once (with errno), never a process id whose child exits 127.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

TEST(PlatSpawn, ProgramsThatCannotStartAreRefusedAtOnce) {
  skvtest::TempDir dir;
  const std::string plain = dir.file("plain.sh");
  ASSERT_TRUE(skvtest::WriteFileBytes(plain, "#!/bin/sh\nexit 0\n", 17));
  ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
  const std::string missing = dir.file("missing"), folder = dir.path();
  struct Case {
    const char *what;
    std::string program, cwd;
    int error;
  } cases[] = {
      {"a missing program", missing, "", ENOENT},
      {"a file that is not executable", plain, "", EACCES},
      {"a folder", folder, "", EACCES},
      {"a working folder that is not there", "/bin/sh", dir.file("gone"), ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *argv[] = {c.program.c_str(), "-c", "exit 0", nullptr};
    for (int detach = 0; detach < 2; detach++) {
      int fd = 7;
      errno = 0;
      EXPECT_EQ(plat_spawn_in(argv, c.cwd.empty() ? nullptr : c.cwd.c_str(), &fd, detach), 0);
      EXPECT_EQ(errno, c.error) << strerror(errno);
      EXPECT_EQ(fd, -1);
      // The child that could not exec was reaped, not left as a zombie.
      errno = 0;
      EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
      EXPECT_EQ(errno, ECHILD);
    }
    if (!c.cwd.empty()) continue;
    errno = 0;
    EXPECT_EQ(plat_spawn(argv), 0);
    EXPECT_EQ(errno, c.error) << strerror(errno);
  }
  const char *empty[] = {"", nullptr};
  EXPECT_EQ(plat_spawn_in(empty, nullptr, nullptr, 0), 0);
  EXPECT_EQ(plat_spawn_in(nullptr, nullptr, nullptr, 0), 0);
}

TEST(PlatSpawn, AProgramThatStartsRunsInItsFolderAndGivesItsStatus) {
  skvtest::TempDir dir;
  const char *argv[] = {"/bin/sh", "-c", "pwd; exit 3", nullptr};
  int fd = -1;
  long pid = plat_spawn_in(argv, dir.path().c_str(), &fd, 0);
  ASSERT_GT(pid, 0);
  ASSERT_GE(fd, 0);
  std::string out;
  char chunk[256];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
  close(fd);
  int code = -1;
  ASSERT_EQ(plat_wait_exit(pid, &code), 1);
  EXPECT_EQ(code, 3);
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(out, std::string(real) + "\n");
}

}  // namespace
