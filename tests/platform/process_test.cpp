// Starting programs: a start that cannot happen is a failure the caller
// sees at once (with errno), never a process id whose child exits 127.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

// What a started program's shell finds: its ignored signals (the mask of
// /proc's SigIgn line) and whether it leads its own process group.
const char kReport[] = "{ grep SigIgn /proc/$$/status; [ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ] && echo leader; }";

bool Ignores(const std::string &report, int sig) {
  const size_t at = report.find("SigIgn:");
  if (at == std::string::npos) return true;  // nothing to judge by: count it against
  const unsigned long long mask = strtoull(report.c_str() + at + 7, nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

// This program ignores SIGPIPE and SIGXFSZ (a write fails as a write); the
// programs it starts get them back at their default, as from a shell, and
// every one it waits for leads a process group of its own.
TEST(PlatSpawn, ChildrenGetTheDefaultSignalsAndAGroupOfTheirOwn) {
  skvtest::TempDir dir;
  struct sigaction was[2];
  const int ignored[2] = {SIGPIPE, SIGXFSZ};
  for (int i = 0; i < 2; i++) {
    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    sigaction(ignored[i], &ign, &was[i]);
  }
  struct Case {
    const char *how;
    bool leader;
    std::string report;
  } cases[] = {{"plat_spawn_in", true, ""}, {"plat_run_with_output", true, ""}, {"plat_spawn", false, ""}};
  {
    const char *argv[] = {"/bin/sh", "-c", kReport, nullptr};
    int fd = -1;
    const long pid = plat_spawn_in(argv, nullptr, &fd, 0);
    ASSERT_GT(pid, 0);
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) cases[0].report.append(chunk, size_t(n));
    close(fd);
    int code = -1;
    EXPECT_EQ(plat_wait_exit(pid, &code), 1);
  }
  {
    const char *argv[] = {"/bin/sh", "-c", kReport, nullptr};
    int code = -1;
    ASSERT_EQ(plat_run_with_output(argv, dir.file("out").c_str(), 60000, 1000, &code), 1);
    cases[1].report = skvtest::ReadText(dir.file("out"));
  }
  {
    const std::string script = std::string(kReport) + " > '" + dir.file("spawned") + ".part'; mv '" +
                               dir.file("spawned") + ".part' '" + dir.file("spawned") + "'";
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    const long pid = plat_spawn(argv);
    ASSERT_GT(pid, 0);
    // Its report is whole once it has been moved to its name.
    EXPECT_TRUE(skvtest::PollUntil([&] { return skvtest::FileExists(dir.file("spawned")); }));
    waitpid(pid_t(pid), nullptr, 0);
    cases[2].report = skvtest::ReadText(dir.file("spawned"));
  }
  for (int i = 0; i < 2; i++) sigaction(ignored[i], &was[i], nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    EXPECT_FALSE(Ignores(c.report, SIGPIPE)) << c.report;
    EXPECT_FALSE(Ignores(c.report, SIGXFSZ)) << c.report;
    EXPECT_EQ(c.report.find("leader") != std::string::npos, c.leader) << c.report;
  }
}

// A wait that looks at a stop ends the child, and what it started, once the
// stop is asked: the shell and its sleeping child both end, and the wait
// answers 143 with was_stopped set.  Without a stop the wait is plain.
std::atomic<int> g_stop_now{0};
int StopNow() { return g_stop_now.load(); }

TEST(PlatSpawn, AStopEndsTheChildWithItsGroup) {
  skvtest::TempDir dir;
  const std::string sign = dir.file("sleeping");
  // The shell starts a sleep in the background, says so, and waits for it.
  const std::string script = "sleep 600 & echo $! > '" + sign + ".part'; mv '" + sign + ".part' '" + sign + "'; wait";
  const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  for (bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "reading its pipe" : "waiting for its end");
    unlink(sign.c_str());
    g_stop_now = 0;
    int fd = -1;
    const long pid = plat_spawn_in(argv, nullptr, reading ? &fd : nullptr, 0);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(skvtest::PollUntil([&] { return skvtest::FileExists(sign); }));
    const pid_t sleeper = pid_t(atol(skvtest::ReadText(sign).c_str()));
    ASSERT_GT(sleeper, 0);
    g_stop_now = 1;
    int code = -1, stopped = 0;
    if (reading) {
      char chunk[64];
      errno = 0;
      EXPECT_EQ(plat_read_or_stop(fd, chunk, sizeof chunk, StopNow), -1);
      EXPECT_EQ(errno, ECANCELED);
      close(fd);
      ASSERT_EQ(plat_end_child(pid, &code), 1);
    } else {
      ASSERT_EQ(plat_wait_exit_or_stop(pid, &code, StopNow, &stopped), 1);
      EXPECT_EQ(stopped, 1);
    }
    EXPECT_EQ(code, 128 + SIGTERM);
    // The sleep was in the group: it is gone (or a zombie of init's).
    EXPECT_TRUE(skvtest::PollUntil([&] {
      const std::string stat = skvtest::ReadText("/proc/" + std::to_string(sleeper) + "/stat");
      return stat.empty() || stat.find(") Z ") != std::string::npos;
    }));
  }
  // No stop asked: the plain end and its status.
  const char *quick[] = {"/bin/sh", "-c", "exit 4", nullptr};
  const long pid = plat_spawn_in(quick, nullptr, nullptr, 0);
  int code = -1, stopped = 1;
  g_stop_now = 0;
  ASSERT_EQ(plat_wait_exit_or_stop(pid, &code, StopNow, &stopped), 1);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(stopped, 0);
}

}  // namespace
