// The save and folder dialogs and the warning box through a stand-in
// zenity: the argument vectors each mode builds, the answers each mode
// takes or counts as a cancel, and an answer too long for the buffer.
// Also the PATH search and the URL opener's test hook.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/picker.h"
#include "platform/process.h"
#include "support/fake_zenity.h"

namespace {

using Args = std::vector<std::string>;

class PickerModes : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(data_.file("games").c_str(), 0755);
    file_ = data_.file("games/a.sfc");
    std::ofstream(file_) << "rom";
  }
  int Run(int mode, const char *title, const char *start, char *out, size_t size) {
    const PlatPickFilter filters[] = {{"SNES ROMs", "*.sfc;;*.*"}, {"", "*.smc"}, {"empty", ""}};
    PlatPickDialog d = {mode, title, filters, 3, start, nullptr};
    return plat_pick_run(&d, out, size);
  }
  skvtest::FakeZenity zenity_;
  skvtest::TempDir data_;
  std::string file_;
};

TEST_F(PickerModes, ArgumentVectorPerMode) {
  struct Case {
    int mode;
    const char *title;
    const char *start;
    Args want;
  } cases[] = {
      // zenity's globs keep the letters' case: each letter is given in both.
      {kPlatPickOpen, "Open it", "/srv/start", {"--file-selection", "--title=Open it", "--filename=/srv/start/",
                                              "--file-filter=SNES ROMs | *.[sS][fF][cC] *",
                                              "--file-filter=*.smc | *.[sS][mM][cC]"}},
      {kPlatPickSave, nullptr, nullptr, {"--file-selection", "--save", "--confirm-overwrite",
                                         "--file-filter=SNES ROMs | *.[sS][fF][cC] *",
                                         "--file-filter=*.smc | *.[sS][mM][cC]"}},
      {kPlatPickFolder, "Pick; $(rm -rf x) `y`", "/srv/a b", {"--file-selection", "--directory",
                                                              "--title=Pick; $(rm -rf x) `y`", "--filename=/srv/a b/"}},
      {kPlatPickFolder, "F", "/srv/", {"--file-selection", "--directory", "--title=F", "--filename=/srv/"}},
      {kPlatPickFolder, "F", "", {"--file-selection", "--directory", "--title=F"}},
  };
  for (const Case &c : cases) {
    zenity_.ClearCalls();
    zenity_.Answer("", 1);
    char buf[256];
    EXPECT_EQ(Run(c.mode, c.title, c.start, buf, sizeof buf), kPlatPickCancelled);
    auto calls = zenity_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], c.want) << c.mode;
  }
}

TEST_F(PickerModes, AnswersTakenOrRefusedPerMode) {
  std::string games = data_.file("games");
  struct Case {
    const char *what;
    int mode;
    std::string out;
    int status;
    int want;
    std::string warning = "";  // checked when given: the box's text
  } cases[] = {
      {"save: new name in a folder", kPlatPickSave, games + "/new.srm", 0, 1},
      {"save: existing file (zenity asked)", kPlatPickSave, file_, 0, 1},
      {"save: folder missing", kPlatPickSave, games + "/nope/new.srm", 0, 0},
      {"save: a folder itself", kPlatPickSave, games, 0, 0},
      {"save: relative", kPlatPickSave, "new.srm", 0, 0},
      {"save: in the root", kPlatPickSave, "/new.srm", 0, 1},
      {"folder: existing", kPlatPickFolder, games, 0, 1},
      {"folder: a file", kPlatPickFolder, file_, 0, 0},
      {"folder: missing", kPlatPickFolder, games + "/nope", 0, 0},
      {"folder: two lines", kPlatPickFolder, games + "\n" + games, 0, 0,
       "The chosen name holds a line break, so it cannot be used."},
      // A name is its bytes: taken when it names what the mode asks for,
      // and shown with its bytes escaped when it does not.
      {"folder: not UTF-8, missing", kPlatPickFolder, games + "/\xff", 0, 0, "\"" + games + "/\\xff\" is not a folder."},
      {"open: not UTF-8 but existing", kPlatPickOpen, "", 0, 1},  // filled below
      {"open: a link to nothing", kPlatPickOpen, games + "/dangling.srm", 0, 0,
       "\"" + games + "/dangling.srm\" is not there."},
      {"open: a FIFO", kPlatPickOpen, games + "/pipe.srm", 0, 0, "\"" + games + "/pipe.srm\" is not a regular file."},
      // The caller of "any entry" says why it will not take one.
      {"any entry: a FIFO", kPlatPickOpenAny, games + "/pipe.srm", 0, 1},
      {"any entry: a link to nothing", kPlatPickOpenAny, games + "/dangling.srm", 0, 1},
      {"any entry: a folder", kPlatPickOpenAny, games, 0, 0},
      {"any entry: a link to a folder", kPlatPickOpenAny, games + "/up", 0, 0},
      {"any entry: missing", kPlatPickOpenAny, games + "/nope.srm", 0, 0},
      {"cancelled", kPlatPickFolder, "", 1, 0},
      {"failing exit", kPlatPickSave, "", 3, -1},
  };
  // A file whose name is not UTF-8 exists: it is the answer.
  std::string bad = games + "/\xc3(.sfc";
  std::ofstream(bad) << "x";
  cases[11].out = bad;  // the row "open: not UTF-8 but existing"
  ASSERT_EQ(symlink((games + "/gone.srm").c_str(), (games + "/dangling.srm").c_str()), 0);
  ASSERT_EQ(symlink(games.c_str(), (games + "/up").c_str()), 0);
  ASSERT_EQ(mkfifo((games + "/pipe.srm").c_str(), 0600), 0);
  for (const Case &c : cases) {
    zenity_.ClearCalls();
    zenity_.Answer(c.out + "\n", c.status);
    char buf[512] = "stale";
    EXPECT_EQ(Run(c.mode, "t", nullptr, buf, sizeof buf), c.want) << c.what;
    EXPECT_EQ(std::string(buf), c.want == 1 ? c.out : "") << c.what;
    // What the player chose and was refused is told; a cancel is not.
    const auto warnings = zenity_.Warnings();
    ASSERT_EQ(warnings.size(), c.want == 0 && c.status == 0 ? 1u : 0u) << c.what;
    if (!c.warning.empty())
      EXPECT_EQ(warnings[0], (Args{"--warning", "--no-markup", "--title=t", "--text=" + c.warning})) << c.what;
  }
}

volatile sig_atomic_t g_stop_seen;
void NoteStop(int sig) { g_stop_seen = sig; }

// A stop signal while the dialog is up ends the dialog (nothing chosen, no
// failure to send the caller elsewhere, no box) and then reaches the
// handler in place before.  The stand-in sends the stop itself once it is
// up, then would answer only after a long sleep.
TEST_F(PickerModes, AStopSignalEndsTheDialogAndGoesOn) {
  const std::string sleeper = zenity_.dir().file("sleeper");
  {
    std::ofstream f(zenity_.dir().file("zenity"));
    f << "#!/bin/sh\n"
      << "/bin/sleep 30 &\n"
      << "echo $! > '" << sleeper << "'\n"
      << "kill -TERM $PPID\n"
      << "wait\n"
      << "printf '%s\\n' '" << file_ << "'\n";
  }
  chmod(zenity_.dir().file("zenity").c_str(), 0755);
  struct sigaction note = {}, was = {};
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &note, &was), 0);
  g_stop_seen = 0;
  char buf[512] = "stale";
  const int rc = Run(kPlatPickOpen, "t", nullptr, buf, sizeof buf);
  const int seen = g_stop_seen;
  sigaction(SIGTERM, &was, nullptr);
  if (std::ifstream in{sleeper}; in) {
    long pid = 0;
    if (in >> pid && pid > 0) kill(pid_t(pid), SIGKILL);
  }
  EXPECT_EQ(rc, kPlatPickCancelled);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(seen, SIGTERM) << "the stop goes on to the handler before";
}

TEST_F(PickerModes, TooLongAndMissingBuffer) {
  zenity_.Answer(file_ + "\n", 0);
  std::vector<char> small(file_.size());  // one byte short of the terminator
  EXPECT_EQ(Run(kPlatPickOpen, "t", nullptr, small.data(), small.size()), kPlatPickTooLong);
  EXPECT_STREQ(small.data(), "");
  // The host's open form reports the same answer as a cancel.
  EXPECT_EQ(plat_pick_open_file("t", nullptr, 0, small.data(), small.size()), 0);
  std::vector<char> fits(file_.size() + 1);
  EXPECT_EQ(Run(kPlatPickOpen, "t", nullptr, fits.data(), fits.size()), kPlatPickChosen);
  zenity_.ClearCalls();
  char one[1];
  EXPECT_EQ(Run(kPlatPickOpen, "t", nullptr, nullptr, 10), kPlatPickNoDialog);
  EXPECT_EQ(Run(kPlatPickOpen, "t", nullptr, one, 0), kPlatPickNoDialog);
  EXPECT_TRUE(zenity_.Calls().empty());
}

TEST_F(PickerModes, WarningBox) {
  EXPECT_EQ(plat_pick_warning("T", "m"), 0);  // no zenity yet
  zenity_.Answer("", 0);
  EXPECT_EQ(plat_pick_warning("Select file", "Line one <b>x</b>\nLine two"), 1);
  auto w = zenity_.Warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (Args{"--warning", "--no-markup", "--title=Select file", "--text=Line one <b>x</b>\nLine two"}));
}

// A question box: Yes 1, No or closed 0, no dialog -1; the text plain.
TEST_F(PickerModes, QuestionBox) {
  EXPECT_EQ(plat_pick_question("T", "q"), -1);  // no zenity yet
  zenity_.Answer("", 0);
  struct Case {
    int status, want;
  } cases[] = {{0, 1}, {1, 0}, {5, -1}};
  for (const Case &c : cases) {
    zenity_.ClearCalls();
    zenity_.AnswerQuestions(c.status);
    EXPECT_EQ(plat_pick_question("Export", "\"<i>a</i>.mcs\" already exists."), c.want) << c.status;
    auto q = zenity_.Questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], (Args{"--question", "--no-markup", "--title=Export", "--text=\"<i>a</i>.mcs\" already exists."}));
  }
}

// zenity answers in its locale's character type, so under C or POSIX (or
// any locale that is not UTF-8) it is started with a UTF-8 one: LC_ALL
// when that is what chose the locale, else LC_CTYPE; a UTF-8 locale is
// left as it is.
TEST_F(PickerModes, TheDialogRunsWithAUtf8CharacterType) {
  struct Var {
    const char *name;
    std::string old;
    bool had;
  } vars[] = {{"LC_ALL", "", false}, {"LC_CTYPE", "", false}, {"LANG", "", false}};
  for (Var &v : vars)
    if (const char *o = getenv(v.name)) v.old = o, v.had = true;
  struct Case {
    const char *all, *ctype, *lang;  // null: unset
    const char *seen;                // by the dialog
  } cases[] = {
      {nullptr, nullptr, "C", "LC_ALL= LC_CTYPE=C.UTF-8 LANG=C"},
      {"POSIX", nullptr, "en_US.UTF-8", "LC_ALL=C.UTF-8 LC_CTYPE= LANG=en_US.UTF-8"},
      {nullptr, "C", "en_US.UTF-8", "LC_ALL= LC_CTYPE=C.UTF-8 LANG=en_US.UTF-8"},
      {nullptr, nullptr, nullptr, "LC_ALL= LC_CTYPE=C.UTF-8 LANG="},
      {nullptr, nullptr, "de_DE.ISO-8859-1", "LC_ALL= LC_CTYPE=C.UTF-8 LANG=de_DE.ISO-8859-1"},
      {nullptr, nullptr, "en_US.UTF-8", "LC_ALL= LC_CTYPE= LANG=en_US.UTF-8"},
      {"fr_FR.utf8", "C", nullptr, "LC_ALL=fr_FR.utf8 LC_CTYPE=C LANG="},
  };
  zenity_.Answer(file_ + "\n", 0);
  for (const Case &c : cases) {
    const char *values[] = {c.all, c.ctype, c.lang};
    for (int i = 0; i < 3; i++) values[i] ? setenv(vars[i].name, values[i], 1) : unsetenv(vars[i].name);
    char out[256];
    EXPECT_EQ(plat_pick_open_file("Open", nullptr, 0, out, sizeof out), 1) << c.seen;
    EXPECT_EQ(zenity_.LastLocale(), c.seen);
  }
  for (const Var &v : vars) v.had ? setenv(v.name, v.old.c_str(), 1) : unsetenv(v.name);
}

TEST(PlatformProgram, FindsFirstExecutableAlongPath) {
  skvtest::TempDir a, b;
  std::string old = getenv("PATH") ? getenv("PATH") : "";
  for (const std::string &p : {a.file("tool"), b.file("tool")}) std::ofstream(p) << "#!/bin/sh\n";
  chmod(b.file("tool").c_str(), 0755);  // a's copy is not executable
  setenv("PATH", ("relative:" + a.path() + "::" + b.path()).c_str(), 1);
  char out[4096];
  EXPECT_EQ(plat_find_program("tool", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), b.file("tool"));
  char tiny[4] = "x";
  EXPECT_EQ(plat_find_program("tool", tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(plat_find_program("missing", out, sizeof out), 0);
  setenv("PATH", old.c_str(), 1);
}

TEST(PlatformOpenUrl, HookSeesTheUrlAndOpenerMissingIsReported) {
  std::vector<std::string> seen;
  plat_set_open_url_hook(
      [](const char *url, void *user) {
        static_cast<std::vector<std::string> *>(user)->push_back(url);
        return 1;
      },
      &seen);
  const char *why = nullptr;
  EXPECT_EQ(plat_open_url("file:///tmp/My%20ROMs/", &why), 1);
  EXPECT_EQ(plat_open_url("", &why), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"file:///tmp/My%20ROMs/"}));
  plat_set_open_url_hook(nullptr, nullptr);
  // Without the hook and with no opener on PATH nothing starts.
  skvtest::TempDir empty;
  std::string old = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.path().c_str(), 1);
  EXPECT_EQ(plat_open_url("file:///tmp/", &why), 0);
  EXPECT_STREQ(why, "xdg-open was not found");
  setenv("PATH", old.c_str(), 1);
}

}  // namespace
