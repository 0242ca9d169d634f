// Anchoring of the working directory beside the executable, and the
// relaunch that starts the executable again from an argument vector (the
// paths beside the executable are the utilities': tests/util).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host_paths.h"
#include "host/host_relaunch.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

// A path longer than the buffer, or a directory that has been removed, makes getcwd return null;
// the result is then an empty string.
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

using skvtest::ExeOverride;

// Restores the working directory a test changed.
struct CwdGuard {
  // Taken when the guard is built, so the guard has to stand before the call that moves the
  // process.
  std::string saved = Cwd();
  ~CwdGuard() { EXPECT_EQ(chdir(saved.c_str()), 0); }
};

TEST(HostPaths, AnchorsToAWritableExecutableDirectory) {
  CwdGuard guard;
  // Declared after the guard and so destroyed before it: the process changes back once dir's
  // destructor has run.
  skvtest::TempDir dir;
  {
    // No file of this name is created; the directory part of the path is enough for the anchoring.
    ExeOverride o(dir.file("game"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(didediroro_anchor_to_exe_dir(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Config/saves anchored to '" + dir.path() + "/'.\n");
    // getcwd gives a path with its symbolic links resolved, so the comparison needs a temporary
    // directory whose path holds none.
    EXPECT_EQ(Cwd(), dir.path());
    EXPECT_TRUE(skvtest::ListDir(dir.path()).empty());  // the probe is gone
    // With --config the settings are not there: the line says where they are.
    testing::internal::CaptureStderr();
    EXPECT_EQ(didediroro_anchor_to_exe_dir("/elsewhere/config.ini"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] Saves anchored to '" + dir.path() + "/'; settings from '/elsewhere/config.ini'.\n");
  }
  {
    // A relative program path gives no anchor: the result is 0 and nothing is printed.
    ExeOverride o("./game");
    testing::internal::CaptureStderr();
    EXPECT_EQ(didediroro_anchor_to_exe_dir(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  if (geteuid() != 0) {  // root writes anywhere
    std::string ro = dir.file("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0555), 0);
    ExeOverride o(ro + "/game");
    testing::internal::CaptureStderr();
    EXPECT_EQ(didediroro_anchor_to_exe_dir(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] Executable directory '" + ro +
                  "/' is not writable; config and saves stay in the current directory.\n");
    // Still the directory the first block moved to, so the refused anchor left the process where
    // it was.
    EXPECT_EQ(Cwd(), dir.path());
    chmod(ro.c_str(), 0755);
  }
}

TEST(HostPaths, LocaleEncoding) {
  // A null value means the variable is unset, "" that it is set but empty. In the second case both
  // empty variables are passed over and LANG decides.
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
    const char *name;
  };
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true, "en_US.UTF-8"},
      {"", "", "de_DE.utf8@euro", true, "de_DE.utf8@euro"},
      {"C", nullptr, "en_US.UTF-8", false, "C"},  // LC_ALL decides
      {nullptr, "C.UTF-8", "POSIX", true, "C.UTF-8"},
      {nullptr, nullptr, "en_US.ISO-8859-1", false, "en_US.ISO-8859-1"},
      {nullptr, nullptr, "UTF-8", false, "UTF-8"},  // no encoding part at all
      {nullptr, nullptr, nullptr, false, "C"},
  };
  // The same order as values[] in the loop below, since both are indexed by i.
  const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  // Kept apart from the text, because a variable that was set to "" must come back as set, not as
  // unset.
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char *v = getenv(vars[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const Case &c : cases) {
    const char *values[] = {c.lc_all, c.lc_ctype, c.lang};
    for (int i = 0; i < 3; i++) {
      if (values[i]) setenv(vars[i], values[i], 1);
      else unsetenv(vars[i]);
    }
    const char *name = nullptr;
    // A non-fatal check, so a failing case still reaches the loop that puts the environment back
    // for later tests.
    EXPECT_EQ(plat_locale_is_utf8(&name), c.utf8) << c.name;
    EXPECT_STREQ(name, c.name);
  }
  for (int i = 0; i < 3; i++) {
    if (had[i]) setenv(vars[i], saved[i].c_str(), 1);
    else unsetenv(vars[i]);
  }
}

TEST(HostRelaunch, ArgumentsReachTheNewProcessVerbatim) {
  skvtest::TempDir dir;
  // The "executable" records its arguments, one per line.
  const std::string exe = dir.file("game");
  // The script writes to a side file and renames it at the end, so the poll below can't read a
  // half-written argument list.
  const std::string script =
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(exe, script.data(), script.size()));
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
  ExeOverride o(exe);
  const std::string pwned = dir.file("pwned");
  // Spaces, quotes, trailing backslashes, shell syntax and an empty argument: a relaunch that went
  // through a shell or joined the arguments into one string would change some of them or create
  // the pwned file.
  const std::vector<std::string> args = {"--rom", "/a b/c \"q\".sfc", "trail\\", "two\\\\\"", "$(touch " + pwned + ")",
                                         "; touch " + pwned, ""};
  // These pointers borrow from args, which must stay unchanged until the relaunch call is done.
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  ASSERT_EQ(didediroro_host_relaunch(int(argv.size()), argv.data()), 1);
  std::vector<uint8_t> out;
  // The new process runs on its own after the call returns, so its output is waited for.
  skvtest::PollUntil([&] { return skvtest::ReadFileBytes(exe + ".out", out); });
  std::string expected;
  for (const std::string &a : args) expected += a + "\n";
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
  EXPECT_FALSE(skvtest::FileExists(pwned));

  // A null entry within the count refuses the whole relaunch.
  const char *with_null[] = {"--rom", nullptr};
  EXPECT_EQ(didediroro_host_relaunch(2, with_null), 0);
}

TEST(HostRelaunch, FailuresSayWhy) {
  skvtest::TempDir dir;
  ExeOverride o(dir.file("no-such-program"));
  const char *argv[] = {"--launcher"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(didediroro_host_relaunch(1, argv), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix; the system's reason after the colon is left open.
  EXPECT_EQ(err.rfind("[relaunch] cannot start " + dir.file("no-such-program") + ": ", 0), 0u) << err;
}

TEST(HostRelaunch, RestartArgumentList) {
  struct Case {
    uint8_t launcher, resume;
    const char *config;
    std::vector<std::string> args;
    // Last and with a default, so the cases that do not use the built-in ROM can leave it out.
    uint8_t builtin = 0;
  };
  const Case cases[] = {
      {1, 0, nullptr, {"--launcher", "--rom", "/r/game.sfc"}},
      {0, 0, nullptr, {"--no-launcher", "--rom", "/r/game.sfc"}},
      {1, 1, "/c/config.ini",
       {"--launcher", "--config", "/c/config.ini", "--resume-state", "saves/resume.sav", "--rom", "/r/game.sfc"}},
      // The ROM built into the program is named as that, its label never as a file.
      {0, 1, nullptr, {"--no-launcher", "--resume-state", "saves/resume.sav", "--builtin-rom"}, 1},
  };
  for (const Case &c : cases) {
    HostRelaunchRequest r = {};
    r.requested = 1;
    r.launcher = c.launcher;
    r.resume = c.resume;
    r.builtin = c.builtin;
    // Set for the built-in case too, which shows that the path is then kept out of the arguments.
    r.rom_path = "/r/game.sfc";
    r.resume_state_path = "saves/resume.sav";
    // The longest list here has seven arguments, eight entries with the closing null.
    const char *out[9];
    int n = HostRelaunchArguments(&r, c.config, out);
    std::vector<std::string> got(out, out + n);
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(out[n], nullptr);
  }
}

}  // namespace
