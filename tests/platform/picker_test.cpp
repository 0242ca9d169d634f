// The open-file dialog runs zenity from PATH with an argument vector (no
// shell) and reads the choice from its output.  A stand-in zenity script
// plays each answer: a chosen file, a cancel, a failure, and answers that
// must not be taken for a choice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/picker.h"
#include "support/test_support.h"

namespace {

const PlatPickFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    if (getenv("DISPLAY")) old_display_ = getenv("DISPLAY");
    setenv("PATH", dir_.path().c_str(), 1);
    setenv("DISPLAY", ":picker-test", 1);
    unsetenv("WAYLAND_DISPLAY");
    rom_ = dir_.file("game.sfc");
    std::ofstream(rom_) << "rom";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    if (old_display_.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", old_display_.c_str(), 1);
  }
  // A zenity that records its arguments, prints `out` and exits with `status`.
  void FakeZenity(const std::string &out, int status) {
    std::string path = dir_.file("zenity");
    std::ofstream f(path);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir_.file("args") << "'\n"
      << "printf '%s' '" << out << "'\nexit " << status << "\n";
    f.close();
    chmod(path.c_str(), 0755);
  }
  skvtest::TempDir dir_;
  std::string old_path_, old_display_, rom_;
};

TEST_F(Picker, AnswersOfTheDialog) {
  struct Case {
    const char *what;
    std::string out;
    int status;
    int want;
  } cases[] = {
      {"chosen file", rom_ + "\n", 0, 1},
      {"cancelled", "", 1, 0},
      {"dialog failed", "", 5, -1},
      {"file that does not exist", dir_.file("missing.sfc") + "\n", 0, 0},
      {"a folder", dir_.path() + "\n", 0, 0},
      {"relative path", "game.sfc\n", 0, 0},
      {"two lines", rom_ + "\n" + rom_ + "\n", 0, 0},
  };
  for (const Case &c : cases) {
    FakeZenity(c.out, c.status);
    char buf[4096] = "stale";
    EXPECT_EQ(plat_pick_open_file("Select SNES ROM", kFilters, 2, buf, sizeof buf), c.want) << c.what;
    if (c.want == 1) EXPECT_EQ(std::string(buf), rom_);
    else EXPECT_STREQ(buf, "") << c.what;
  }
}

TEST_F(Picker, ArgumentsArriveWhole) {
  FakeZenity(rom_ + "\n", 0);
  char buf[4096];
  ASSERT_EQ(plat_pick_open_file("Select SNES ROM", kFilters, 2, buf, sizeof buf), 1);
  EXPECT_EQ(skvtest::ReadText(dir_.file("args")),
            "--file-selection\n--title=Select SNES ROM\n"
            "--file-filter=SNES ROMs (*.sfc;*.smc) | *.[sS][fF][cC] *.[sS][mM][cC]\n"
            "--file-filter=All Files (*.*) | *\n");
}

TEST_F(Picker, NoDialogWithoutDisplayOrZenityOrRoom) {
  char buf[4096];
  // No zenity on PATH.
  EXPECT_FALSE(plat_pick_available());
  EXPECT_EQ(plat_pick_open_file("t", kFilters, 2, buf, sizeof buf), -1);
  FakeZenity(rom_ + "\n", 0);
  EXPECT_TRUE(plat_pick_available());
  // A choice that does not fit the caller's buffer is not a choice.
  char small[8];
  EXPECT_EQ(plat_pick_open_file("t", kFilters, 2, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  // No display: the dialog is never started.
  unsetenv("DISPLAY");
  EXPECT_FALSE(plat_pick_available());
  EXPECT_EQ(plat_pick_open_file("t", kFilters, 2, buf, sizeof buf), -1);
}

}  // namespace
