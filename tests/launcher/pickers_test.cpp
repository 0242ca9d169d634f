// The desktop dialogs and the request layer, against a stand-in zenity
// that records each argument vector and answers from a scenario file:
// the extension check and its refusal box, both result conventions and
// the default titles, the self-test, and the callback contract of
// ui_pick on the desktop and built-in paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/launcher_browser.h"
#include "launcher/launcher_pickers.h"
#include "scratch_folder.h"
#include "launcher/launcher_model.h"
#include "support/fake_zenity.h"

namespace {

using Args = std::vector<std::string>;

// Holds the whole argument, "--text=" prefix and embedded newline included, because the tests
// compare it as one element of the recorded argument vector.
const char kRefusal[] =
    "--text=That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

class Pickers : public ::testing::Test {
 protected:
  // A callback left pending by a test refers to its locals: dropped, never called.
  void SetUp() override {
    // This flag outlives the pick that set it, so without the reset a test that provokes a failed
    // dialog would upset the checks of later tests.
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState();
  }
  // Runs after the test body's locals are gone. A request still waiting in the browser would hold
  // a callback into a dead Done, so the state is overwritten and the callback is not run.
  void TearDown() override { g_picker = BuiltinPickerState(); }
  // Creates a one-byte file under the temp folder and returns its full path. Only the last folder
  // level is made: "my.games/readme" works, but "a/b/c" would need "a" to exist already.
  std::string Make(const std::string &rel) {
    std::string path = files_.file(rel);
    size_t cut = rel.rfind('/');
    // The result is ignored on purpose: a second file in the same folder, such as bios/new.bin
    // after bios/old.bin, finds the folder there and mkdir fails harmlessly.
    if (cut != std::string::npos) mkdir(files_.file(rel.substr(0, cut)).c_str(), 0755);
    std::ofstream(path) << "x";
    return path;
  }
  skvtest::FakeZenity zenity_;
  skvtest::TempDir files_;
};

// Records every completion.
struct Done {
  int calls = 0;
  std::vector<std::string> paths;  // "(null)" for a null path
  // The returned callback captures this object's address, so the Done must outlive the request and
  // must not be moved. A null path is stored as "(null)", which keeps a cancel distinct from an
  // empty string.
  PickCallback Fn() {
    return [this](const char *p) {
      calls++;
      paths.push_back(p ? p : "(null)");
    };
  }
};

// The dialog answers with the file and status 0 each time, so any refusal comes from the
// launcher's own check. That check compares the text after the last dot without regard to case:
// "Disc.CUE" passes "*.cue", while "a.tar.gz" yields "gz" and fails "*.tar.gz". Empty and null
// entries are passed over, and "*" or "*.*" also accepts a name with no dot.
TEST_F(Pickers, ExtensionCheckAcceptsOrRefusesWithTheBox) {
  struct Case {
    std::vector<const char *> patterns;
    const char *file;
    bool accepted;
  } cases[] = {
      {{"*.cue"}, "Disc.CUE", true},
      {{"*.cue"}, "Disc.cue.bak", false},
      {{"*.cue"}, "Disc", false},
      {{"", "*"}, "Disc", true},
      {{nullptr, "*.*"}, "Disc", true},
      {{"sfc"}, "game.sfc", false},    // not "*." and an extension: never accepts
      {{"*."}, "game.", false},        // "*." alone never accepts either
      {{"*.sfc"}, "GAME.SFC", true},
      {{"*.sfc"}, "my.games/readme", false},  // the only dot is in a folder name
      {{"*.tar.gz"}, "a.tar.gz", false},      // only the last dot counts
      {{"*.smc", "*.SFC"}, "b.sfc", true},
      {{}, "anything", true},
  };
  for (const Case &c : cases) {
    std::string path = Make(c.file);
    // Clears the record so that the warning count below belongs to this row alone.
    zenity_.ClearCalls();
    zenity_.Answer(path, 0);
    // Starts with content so that the empty string expected after a refusal shows the call cleared
    // the buffer.
    char buf[512] = "stale";
    // An empty list goes in as a null pointer with count 0, which means no filter.
    int rc = launcher_try_pick_file("Pick a disc", c.patterns.empty() ? nullptr : c.patterns.data(),
                                    int(c.patterns.size()), "Discs", buf, sizeof buf);
    EXPECT_EQ(rc, c.accepted ? 1 : 0) << c.file;
    EXPECT_EQ(std::string(buf), c.accepted ? path : "") << c.file;
    // Read before the plain form runs, since that call raises a refusal box of its own for the
    // same file and would make the count two.
    auto warnings = zenity_.Warnings();
    if (c.accepted) {
      EXPECT_TRUE(warnings.empty()) << c.file;
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.file;
      EXPECT_EQ(warnings[0], (Args{"--warning", "--no-markup", "--title=Pick a disc", kRefusal})) << c.file;
    }
    // The plain form agrees.
    zenity_.Answer(path, 0);
    EXPECT_EQ(launcher_pick_file(nullptr, c.patterns.empty() ? nullptr : c.patterns.data(), int(c.patterns.size()),
                                 nullptr, buf, sizeof buf),
              c.accepted)
        << c.file;
  }
  // The refusal box takes "Select file" when the caller gave no title.
  std::string bak = Make("Disc.cue.bak");
  const char *cue[] = {"*.cue"};
  zenity_.ClearCalls();
  zenity_.Answer(bak, 0);
  char buf[512];
  EXPECT_EQ(launcher_try_pick_file("", cue, 1, nullptr, buf, sizeof buf), 0);
  ASSERT_EQ(zenity_.Warnings().size(), 1u);
  // Index 2 is the title, after "--warning" and "--no-markup". An empty title counts as none
  // given, just like null.
  EXPECT_EQ(zenity_.Warnings()[0][2], "--title=Select file");
}

// Compares complete argument vectors, so an extra, missing or reordered option fails. Filters are
// made case-blind letter by letter, "*.sfc" becoming "*.[sS][fF][cC]". The empty entry vanishes,
// "*.*" turns into "*", and with no label the pattern itself is shown in its place.
TEST_F(Pickers, DefaultTitlesFiltersAndFolderStart) {
  std::string dir = files_.path();
  // Shared by several rows with different counts: 3 takes the whole list, 1 takes just "*.sfc".
  const char *pats[] = {"*.sfc", "", "*.*"};
  char buf[512];
  struct Case {
    const char *what;
    // The bool forms are mapped to 1 or 0 inside the lambda, so both families can share the single
    // expectation of 0 below.
    std::function<int()> call;
    Args want;
  } cases[] = {
      {"rom", [&] { return launcher_pick_rom(buf, sizeof buf) ? 1 : 0; },
       {"--file-selection", "--title=Select game file"}},
      {"file", [&] { return launcher_try_pick_file(nullptr, pats, 3, "SNES ROMs", buf, sizeof buf); },
       {"--file-selection", "--title=Select file", "--file-filter=SNES ROMs | *.[sS][fF][cC] *"}},
      {"file, no label", [&] { return launcher_try_pick_file("Own", pats, 1, nullptr, buf, sizeof buf); },
       {"--file-selection", "--title=Own", "--file-filter=*.sfc | *.[sS][fF][cC]"}},
      {"save", [&] { return launcher_try_pick_save_file(nullptr, pats, 1, "Saves", buf, sizeof buf); },
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Save file", "--file-filter=Saves | *.[sS][fF][cC]"}},
      {"save plain", [&] { return launcher_pick_save_file("S", nullptr, 0, nullptr, buf, sizeof buf) ? 1 : 0; },
       {"--file-selection", "--save", "--confirm-overwrite", "--title=S"}},
      {"folder", [&] { return launcher_try_pick_folder(nullptr, buf, sizeof buf); },
       {"--file-selection", "--directory", "--title=Select folder"}},
      {"folder plain", [&] { return launcher_pick_folder("", buf, sizeof buf) ? 1 : 0; },
       {"--file-selection", "--directory", "--title=Select folder"}},
      {"folder in", [&] { return launcher_try_pick_folder_in("Music", dir.c_str(), buf, sizeof buf); },
       {"--file-selection", "--directory", "--title=Music", "--filename=" + dir + "/"}},
  };
  for (Case &c : cases) {
    zenity_.ClearCalls();
    // Status 1 is a cancel. It ends each call with 0 and without a refusal box, while the
    // arguments are still recorded.
    zenity_.Answer("", 1);
    EXPECT_EQ(c.call(), 0) << c.what;
    auto d = zenity_.Dialogs();
    ASSERT_EQ(d.size(), 1u) << c.what;
    EXPECT_EQ(d[0], c.want) << c.what;
  }
}

// The try forms return 1 for chosen, 0 for cancelled and -1 when no dialog could be run. The plain
// forms return true for chosen alone, so they cannot tell a cancel from a failure.
TEST_F(Pickers, ResultConventions) {
  std::string dir = files_.path();
  char buf[512] = "stale";
  // Missing buffer or size 0: -1 / false, and no dialog runs.
  zenity_.Answer(dir, 0);
  // The dialog is set to succeed at this point, so a -1 or false can only come from the argument
  // check, made before anything is launched.
  EXPECT_EQ(launcher_try_pick_folder("t", nullptr, 10), -1);
  EXPECT_EQ(launcher_try_pick_folder_in("t", dir.c_str(), buf, 0), -1);
  EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, nullptr, 512), -1);
  EXPECT_EQ(launcher_try_pick_save_file("t", nullptr, 0, nullptr, buf, 0), -1);
  EXPECT_FALSE(launcher_pick_rom(nullptr, 512));
  EXPECT_FALSE(launcher_pick_folder("t", buf, 0));
  EXPECT_FALSE(launcher_pick_file("t", nullptr, 0, nullptr, buf, 0));
  EXPECT_FALSE(launcher_pick_save_file("t", nullptr, 0, nullptr, nullptr, 9));
  EXPECT_TRUE(zenity_.Calls().empty());
  // Chosen, cancelled, and a dialog program that cannot run.
  EXPECT_EQ(launcher_try_pick_folder("t", buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), dir);
  EXPECT_TRUE(launcher_pick_folder("t", buf, sizeof buf));
  zenity_.Answer("", 1);
  EXPECT_EQ(launcher_try_pick_folder("t", buf, sizeof buf), 0);
  // The buffer still held the folder from the earlier successful pick, so this shows that a cancel
  // empties it.
  EXPECT_STREQ(buf, "");
  // Status 255 stands for a dialog that did not work, unlike status 1, which is the user's cancel.
  zenity_.Answer("", 255);
  EXPECT_EQ(launcher_try_pick_folder("t", buf, sizeof buf), -1);
  EXPECT_FALSE(launcher_pick_folder("t", buf, sizeof buf));
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  // Availability was 1 a line earlier with the same program in place, so the display is looked up
  // at each call and not remembered.
  unsetenv("DISPLAY");
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  EXPECT_EQ(launcher_try_pick_save_file("t", nullptr, 0, nullptr, buf, sizeof buf), -1);
}

// The file exists and matches "*.sfc", so its length is the one reason left to refuse it. The
// caller must get null, not a shortened path that could name some other file.
TEST_F(Pickers, PathLongerThanTheBufferIsRefusedNotCut) {
  std::string deep = files_.path();
  // Each pass adds 101 characters and one real folder, since mkdir makes a single level at a time.
  // The loop ends with a path of 600 to 700 characters, while each name stays short enough for the
  // file system.
  while (deep.size() < 600) {
    deep += "/" + std::string(100, 'd');
    mkdir(deep.c_str(), 0755);
  }
  std::string file = deep + "/game.sfc";
  std::ofstream(file) << "x";
  zenity_.Answer(file, 0);
  Done done;
  ui_pick_file(nullptr, "Game", {"*.sfc"}, nullptr, done.Fn());
  EXPECT_EQ(done.paths, (std::vector<std::string>{"(null)"}));
  auto w = zenity_.Warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], (Args{"--warning", "--no-markup", "--title=Game", "--text=The chosen path is too long to be used."}));
  // A path that is too long ends the request; it does not fall back to the built-in browser.
  EXPECT_FALSE(g_picker.open);
}

// Unset, "", "0" and "false" leave the self-test off, with return 0, no output and no dialog.
// Other values turn it on, and the match is exact: "FALSE" runs it. A return of 1 means that the
// test ran, not that a file was picked, so the cancelled and failed rows return 1 too.
TEST_F(Pickers, SelfTestRunsOnRequestAndReportsWhatItFound) {
  std::string rom = Make("game.sfc");
  struct Case {
    const char *value;  // null: unset
    int zenity;         // -1 none, else its exit status
    int want;
    // The value "#chosen" is a marker, replaced below by text that contains the temp path, which
    // is not known until the test runs.
    const char *out;
  } cases[] = {
      {nullptr, 0, 0, ""},
      {"", 0, 0, ""},
      {"0", 0, 0, ""},
      {"false", 0, 0, ""},
      {"1", -1, 1,
       "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
       "[picker-selftest] builtin_fallback=yes\n"},
      {"yes", 0, 1, "#chosen"},
      {"FALSE", 1, 1,
       "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
       "[picker-selftest] builtin_fallback=no\n"},
      {"1", 4, 1,
       "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
       "[picker-selftest] builtin_fallback=yes\n"},
  };
  // The fallback line says "no" after a choice or a cancel, and "yes" when the program is absent
  // or ends with a status such as 4.
  std::string chosen = "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[" + rom +
                       "]\n[picker-selftest] builtin_fallback=no\n";
  for (const Case &c : cases) {
    if (c.value) setenv("OVRANE_UI_PICKER_SELFTEST", c.value, 1);
    else unsetenv("OVRANE_UI_PICKER_SELFTEST");
    // Removing the program makes the native dialog unavailable. The next row expects a working
    // dialog again, so the table relies on Answer putting the program back.
    if (c.zenity < 0) remove(zenity_.dir().file("zenity").c_str());
    else zenity_.Answer(rom, c.zenity);
    zenity_.ClearCalls();
    testing::internal::CaptureStdout();
    int rc = launcher_file_picker_selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.want) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(out, std::string(c.out) == "#chosen" ? chosen : c.out) << (c.value ? c.value : "(unset)");
    if (c.want == 0) EXPECT_TRUE(zenity_.Calls().empty());
    else if (c.zenity >= 0)
      EXPECT_EQ(zenity_.Dialogs(), (std::vector<Args>{{"--file-selection", "--title=Select game file"}}));
  }
  // The variable belongs to the whole process, so it must not reach later tests. The checks above
  // are EXPECTs, which do not leave the function early, so this line is reached even after a
  // failure.
  unsetenv("OVRANE_UI_PICKER_SELFTEST");
}

TEST_F(Pickers, DesktopPathCallsBackOnceBeforeReturning) {
  std::string rom = Make("game.sfc");
  std::string txt = Make("notes.txt");
  struct Case {
    const char *what;
    std::string answer;
    int status;
    std::vector<std::string> want;
  } cases[] = {
      {"chosen", rom, 0, {rom}},
      {"cancelled", "", 1, {"(null)"}},
      {"refused by the filter", txt, 0, {"(null)"}},
  };
  for (const Case &c : cases) {
    zenity_.Answer(c.answer, c.status);
    // A new recorder for each row, so that comparing the whole list of paths also proves there was
    // exactly one call.
    Done done;
    ui_pick_file(nullptr, nullptr, {"*.sfc"}, "SNES ROMs", done.Fn());
    EXPECT_EQ(done.paths, c.want) << c.what;  // already called: synchronous
    EXPECT_FALSE(g_picker.open) << c.what;
    // A cancel or a refused file is a normal outcome. Were it taken for a failure, the flag would
    // be set and the browser would open after the user had already answered.
    EXPECT_FALSE(g_native_picker_failed) << c.what;
  }
  // No callback: the pick still runs.
  zenity_.ClearCalls();
  zenity_.Answer(rom, 0);
  ui_pick_file(nullptr, nullptr, {}, nullptr, nullptr);
  EXPECT_EQ(zenity_.Dialogs(), (std::vector<Args>{{"--file-selection", "--title=Select file"}}));
}

// The three requests share one start folder, but it appears as "--filename" for the folder kind
// alone. The record is not cleared between them, so the final comparison also fixes their order.
TEST_F(Pickers, StartPathOnlyReachesTheFolderDialog) {
  std::string dir = files_.path();
  zenity_.Answer("", 1);
  PickRequest folder;
  folder.kind = 2;
  folder.title = "Music";
  folder.start_path = dir;
  ui_pick(nullptr, std::move(folder));
  // The kind is left at its default, which gives the open-file dialog.
  PickRequest open;
  open.start_path = dir;
  ui_pick(nullptr, std::move(open));
  PickRequest save;
  save.kind = 1;
  save.start_path = dir;
  save.patterns = {"*.srm"};
  ui_pick(nullptr, std::move(save));
  EXPECT_EQ(zenity_.Dialogs(),
            (std::vector<Args>{{"--file-selection", "--directory", "--title=Music", "--filename=" + dir + "/"},
                               {"--file-selection", "--title=Select file"},
                               {"--file-selection", "--save", "--confirm-overwrite", "--title=Save file",
                                "--file-filter=*.srm | *.[sS][rR][mM]"}}));
}

// When no dialog can serve a request, ui_pick returns without calling back and leaves the request
// in g_picker, to be completed by builtin_picker_finish. A missing program does not set the
// failure flag; a dialog that ends with status 7, or a kind of 3, does.
TEST_F(Pickers, BuiltInPathCallsBackInALaterFrameOnce) {
  std::string dir = files_.path();
  struct Case {
    const char *what;
    int zenity;  // -1 none, else exit status
    int kind;
    bool failed;
  } cases[] = {
      {"no dialog program", -1, 0, false},
      {"dialog fails to run", 7, 1, true},
      {"kind outside 0..2", 0, 3, true},
  };
  for (const Case &c : cases) {
    // The failure flag is sticky, so without this reset the second row would hand it on to the
    // third.
    g_native_picker_failed = false;
    if (c.zenity < 0) remove(zenity_.dir().file("zenity").c_str());
    else zenity_.Answer(dir, c.zenity);
    zenity_.ClearCalls();
    Done done;
    PickRequest r;
    r.kind = c.kind;
    r.patterns = {"*.sfc"};
    r.start_path = dir;
    r.description = "ROMs";
    r.on_done = done.Fn();
    ui_pick(nullptr, std::move(r));
    // The opposite of the desktop path: the callback must not have run by the time ui_pick
    // returns.
    EXPECT_EQ(done.calls, 0) << c.what;
    EXPECT_EQ(g_native_picker_failed, c.failed) << c.what;
    // Only the row with status 7 launches a dialog. The last row has a working program, but kind 3
    // is turned away before it is launched.
    EXPECT_EQ(zenity_.Dialogs().size(), c.zenity > 0 ? 1u : 0u) << c.what;
    // The same request now waits in the browser.
    ASSERT_TRUE(g_picker.open) << c.what;
    EXPECT_EQ(g_picker.kind, c.kind) << c.what;
    // Just kind 1 gets the save title, so the out-of-range kind 3 falls under "Select file".
    EXPECT_STREQ(g_picker.title, c.kind == 1 ? "Save file" : "Select file") << c.what;
    EXPECT_STREQ(g_picker.directory, dir.c_str()) << c.what;
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.sfc"})) << c.what;
    EXPECT_EQ(g_picker.description, "ROMs") << c.what;
    builtin_picker_finish(nullptr);
    builtin_picker_finish("/ignored");  // nothing pending any more
    EXPECT_EQ(done.paths, (std::vector<std::string>{"(null)"})) << c.what;
    EXPECT_FALSE(g_picker.open) << c.what;
  }
  // Once set, the failure flag stays for the run.
  zenity_.Answer("", 1);
  // Depends on the last row having left the flag set. A later pick, even with a dialog that would
  // now answer with a plain cancel, does not clear it.
  ui_pick_folder(nullptr, "F", nullptr);
  EXPECT_TRUE(g_native_picker_failed);
}

// One browser serves one request at a time. A new request overwrites the waiting one, whose
// callback is dropped without a call, and a callback may itself open the next request.
TEST_F(Pickers, ReplacedRequestIsDroppedAndChainedRequestFindsAFreshBrowser) {
  remove(zenity_.dir().file("zenity").c_str());
  std::string dir = files_.path();
  Done first, second, third;
  ui_pick_file(nullptr, "First", {"*.sfc"}, "ROMs", first.Fn());
  // Plants leftovers of an earlier session, so that the checks after the second request prove its
  // opening wiped them.
  strcpy(g_picker.error, "old message");
  strcpy(g_picker.selection, "/old/choice");
  g_picker.overwrite_armed = true;
  // The second request replaces the first; its callback opens a third.
  PickRequest r;
  r.kind = 1;
  r.start_path = dir;
  r.on_done = [&](const char *p) {
    second.Fn()(p);
    EXPECT_FALSE(g_picker.open);  // cleared before the call
    // Works because builtin_picker_finish resets the state before it calls back. If it reset
    // afterwards, this third request would be erased as soon as the callback returned.
    ui_pick_folder(nullptr, "Third", third.Fn());
  };
  ui_pick(nullptr, std::move(r));
  EXPECT_STREQ(g_picker.title, "Save file");
  EXPECT_STREQ(g_picker.error, "");
  EXPECT_STREQ(g_picker.selection, "");
  EXPECT_FALSE(g_picker.overwrite_armed);
  // The second request names no patterns, so the first one's "*.sfc" must not linger.
  EXPECT_TRUE(g_picker.patterns.empty());
  std::string chosen = dir + "/new.srm";
  builtin_picker_finish(chosen.c_str());
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.paths, (std::vector<std::string>{chosen}));
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Third");
  EXPECT_EQ(g_picker.kind, 2);
  EXPECT_EQ(third.calls, 0);
  builtin_picker_finish(nullptr);
  EXPECT_EQ(third.paths, (std::vector<std::string>{"(null)"}));
  // Checked again at the end: the replaced callback is not held back and run later either.
  EXPECT_EQ(first.calls, 0);
}

}  // namespace

namespace {

// The game-file and BIOS requests, served by the built-in browser (no
// dialog program): what each asks for, where it starts, and where the
// chosen file goes.
// A model of a plain cartridge edition.
std::unique_ptr<LauncherModel> Model() {
  // The model lives on the heap, so its address stays the same when the pointer is returned.
  // Requests made with that address write to the model when the pick is finished.
  auto m = std::make_unique<LauncherModel>();
  OvraneLauncherCConfig d{};
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  return m;
}

// With no dialog program, each request lands in g_picker, where its title, patterns and start can
// be read and where the test plays the user through builtin_picker_finish.
class PickRequests : public Pickers {
 protected:
  void SetUp() override {
    // The base goes first, so that the globals are reset before anything else.
    Pickers::SetUp();
    remove(zenity_.dir().file("zenity").c_str());
    // A hint set in the surrounding environment would change where requests start.
    unsetenv("OVRANE_DISC_HINT");
  }
  void TearDown() override {
    unsetenv("OVRANE_DISC_HINT");
    Pickers::TearDown();
  }
  ScratchFolder scratch_;  // the model's path files stay in a scratch folder
};

// The request is only built here, not opened. The start is the model's game file if that is a
// regular file, else the hint if it exists, else empty. A folder in rom_path is therefore passed
// over in favour of the hint.
TEST_F(PickRequests, GameFileRequestStartsAtTheGameFileThenTheHint) {
  std::string game = Make("game.sfc"), hint = Make("hint.cue");
  const char *const patterns[] = {"*.sfc", nullptr, "*.smc", "*.zip"};
  struct Case {
    const char *what;
    const char *rom_path, *hint;
    const char *want_start;
  } cases[] = {
      {"the chosen game file", game.c_str(), hint.c_str(), game.c_str()},
      {"a game file that is a folder: the hint", files_.path().c_str(), hint.c_str(), hint.c_str()},
      {"no game file, a hint that is missing", "", "/no/such.cue", ""},
      {"neither", "", nullptr, ""},
  };
  for (const Case &c : cases) {
    // A new model for each row, so that no path carries over from the one before.
    auto model = Model();
    LauncherModel &m = *model;
    snprintf(m.rom_path, sizeof m.rom_path, "%s", c.rom_path);
    if (c.hint) setenv("OVRANE_DISC_HINT", c.hint, 1);
    else unsetenv("OVRANE_DISC_HINT");
    // The count of 3 stops before "*.zip", and the empty title becomes the default one.
    PickRequest r = rom_pick_request(&m, "", patterns, 3, "Game", true);
    EXPECT_EQ(r.kind, 0) << c.what;
    EXPECT_EQ(r.title, "Select game file") << c.what;
    // Only the first three entries count; the null one is left out.
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"})) << c.what;
    EXPECT_EQ(r.description, "Game") << c.what;
    EXPECT_TRUE(r.embedded) << c.what;
    EXPECT_EQ(r.start_path, c.want_start) << c.what;
  }
}

TEST_F(PickRequests, GameFilePickSelectsTheChosenFileAndCancelKeepsIt) {
  std::string first = Make("first.sfc"), second = Make("second.sfc");
  auto model = Model();
    LauncherModel &m = *model;
  const char *const patterns[] = {"*.sfc"};
  request_rom_picker(&m, "Select ROM", patterns, 1, nullptr, 0);
  ASSERT_TRUE(g_picker.open);
  EXPECT_FALSE(g_picker.embedded);
  EXPECT_STREQ(g_picker.title, "Select ROM");
  // Completing the request runs its callback, which stores the path in the model and marks a game
  // as selected.
  builtin_picker_finish(first.c_str());
  EXPECT_EQ(std::string(m.rom_path), first);
  EXPECT_TRUE(m.rom_selected);
  // The second request starts from the file just stored, and the browser turns that file path into
  // its parent folder.
  request_rom_picker(&m, nullptr, nullptr, 0, nullptr, 1);
  EXPECT_TRUE(g_picker.embedded);
  EXPECT_STREQ(g_picker.directory, files_.path().c_str());  // opens where the game file is
  builtin_picker_finish(nullptr);
  EXPECT_EQ(std::string(m.rom_path), first);
  (void)second;
}

// A count of 0 switches to the defaults as a whole: the row with the label "Mine" loses the label
// along with its list. With a real list, null entries are dropped, spelling such as "*.BIOS" is
// kept, and an empty label becomes "BIOS image".
TEST_F(PickRequests, BiosPickUsesTheDescriptorsPatternsOrTheDefaults) {
  const char *const own[] = {"*.bin", nullptr, "*.BIOS"};
  struct Case {
    const char *what;
    const char *const *patterns;
    int count;
    const char *label;
    std::vector<std::string> want_patterns;
    const char *want_label;
  } cases[] = {
      {"none given", nullptr, 0, nullptr, {"*.bin", "*.rom"}, "BIOS image (.bin .rom)"},
      {"a list with count 0", own, 0, "Mine", {"*.bin", "*.rom"}, "BIOS image (.bin .rom)"},
      {"the descriptor's list, no label", own, 3, "", {"*.bin", "*.BIOS"}, "BIOS image"},
      {"the descriptor's list and label", own, 3, "PS BIOS", {"*.bin", "*.BIOS"}, "PS BIOS"},
  };
  for (const Case &c : cases) {
    auto model = Model();
    LauncherModel &m = *model;
    m.desc.bios_patterns = c.patterns;
    m.desc.bios_pattern_count = c.count;
    m.desc.bios_filter_label = c.label;
    request_bios_picker(&m, nullptr, 0);
    ASSERT_TRUE(g_picker.open) << c.what;
    EXPECT_STREQ(g_picker.title, "Select BIOS file") << c.what;
    EXPECT_EQ(g_picker.patterns, c.want_patterns) << c.what;
    EXPECT_EQ(g_picker.description, c.want_label) << c.what;
    builtin_picker_finish(nullptr);
    // The model began with no BIOS path, and the cancel must leave it that way.
    EXPECT_STREQ(m.settings.bios_path, "") << c.what;
  }
}

TEST_F(PickRequests, BiosPickStartsAtTheChosenBiosAndStoresTheNewOne) {
  std::string old_bios = Make("bios/old.bin"), new_bios = Make("bios/new.bin");
  auto model = Model();
    LauncherModel &m = *model;
  snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", old_bios.c_str());
  request_bios_picker(&m, "Select PlayStation", 1);
  ASSERT_TRUE(g_picker.open);
  EXPECT_TRUE(g_picker.embedded);
  EXPECT_STREQ(g_picker.title, "Select PlayStation");
  // The current BIOS is preselected by its full path, not merely used to choose the folder.
  EXPECT_STREQ(g_picker.selection, old_bios.c_str());
  builtin_picker_finish(new_bios.c_str());
  EXPECT_EQ(std::string(m.settings.bios_path), new_bios);
}

}  // namespace
