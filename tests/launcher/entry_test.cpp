// The launcher entry with an injected window and frame loop: result codes
// and what each leaves behind, launcher-window.ini, the config.ini bridge
// (overlay and write-back) and the online-match hand-off.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bindings/ovraneui_keybinds.h"
#include "bindings/snes_gamepad.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_platform.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

// What the injected window and loop saw and do.
struct FakeRun {
  // Zero makes FakeOpen report failure, which the run answers with result 2 without entering the
  // loop.
  bool open_ok = true;
  int opened = 0, closed = 0, width = 0, height = 0;
  // What the loop returns. The default 2 is quit, so a test that sets nothing gets result 1 from a
  // run that opened the window.
  int action = 2;
  int logical_width = 0, logical_height = 0;  // the size when the loop ends
  std::function<void(LauncherModel *)> edit;  // the "user" acting in the loop
};
// The platform table holds plain function pointers without a context argument, so the fakes reach
// the current test's FakeRun through this global. SetUp points it at the fixture's run_ and
// TearDown clears it.
FakeRun *g_run;

// Records the size the entry asks for, which is how the tests see what launcher-window.ini was
// read as. The platform block is zeroed first, so it carries nothing over from an earlier run.
int FakeOpen(LauncherPlatform *p, const char *, int w, int h) {
  memset(p, 0, sizeof *p);
  ++g_run->opened;
  g_run->width = w;
  g_run->height = h;
  return g_run->open_ok;
}
void FakeClose(LauncherPlatform *) { ++g_run->closed; }
// The edit acts on the model first, as a user would. Then the final size goes into the platform
// block, where the end of the run picks it up for launcher-window.ini. The default size of 0 by 0
// is not saved, so tests that set no size leave that file alone.
int FakeLoop(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *) {
  if (g_run->edit) g_run->edit(m);
  p->logical_width = g_run->logical_width;
  p->logical_height = g_run->logical_height;
  return g_run->action;
}

// Runs the entry inside a temporary directory that is also the working directory, with the window
// and loop replaced by the fakes. The entry gets raw pointers to exe_, config_, desc_ and
// settings_, so these are members and outlive each run of a test.
class LauncherEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    // Kept so that TearDown can go back. The working directory belongs to the whole process and
    // would otherwise leak into later tests.
    old_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    exe_ = dir_.file("bin/game");
    plat_set_exe_path_override(exe_.c_str());
    g_run = &run_;
    // Static because the entry is handed a pointer to the table, which must stay valid after SetUp
    // returns.
    static const LauncherEntryPlatform calls = {FakeOpen, FakeClose, nullptr, FakeLoop};
    launcher_entry_set_platform(&calls);
    // Both variables send a run down another path, so values from the calling shell must not reach
    // the tests.
    unsetenv("OVRANE_UI_PICKER_SELFTEST");
    unsetenv("OVRANE_NETPLAY_LAUNCH");
    config_ = dir_.file("config.ini");
    desc_.console_name = "SUPER NINTENDO";
    desc_.config_path = config_.c_str();
    // make_unique zeroes the block, so a field not set below starts at 0. The tests rely on the
    // values here as the "unchanged" ones, above all volume 80 and window scale 2.
    settings_ = std::make_unique<OvraneLauncherCSettings>();
    settings_->window_scale = 2;
    settings_->rewind_depth = 100;
    settings_->rewind_interval = 4;
    settings_->audio_freq = 48000;
    settings_->volume = 80;
  }
  // Undoes the process-wide state. Members are destroyed only after TearDown, so the process has
  // already left the temporary directory when dir_ goes away.
  void TearDown() override {
    launcher_entry_set_platform(nullptr);
    plat_set_exe_path_override(nullptr);
    unsetenv("OVRANE_UI_PICKER_SELFTEST");
    unsetenv("OVRANE_NETPLAY_LAUNCH");
    EXPECT_EQ(chdir(old_.c_str()), 0);
    g_run = nullptr;
  }
  // Runs with the fixture's settings and buffer. The cached argument is the host's own ROM path,
  // and null means it has none.
  int Run(const char *cached = nullptr) {
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, cached, rom_out_, sizeof rom_out_);
  }
  // A failed ASSERT in a helper returns only from the helper. The test is marked as failed but
  // carries on with its next line.
  void Write(const std::string &name, const std::string &text) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.file(name), text.data(), text.size()));
  }
  std::string Read(const std::string &name) { return skvtest::ReadText(dir_.file(name)); }

  skvtest::TempDir dir_;
  std::string old_, exe_, config_;
  FakeRun run_;
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  // Room for a path of 63 characters and its terminator. The marker text lets a test tell "not
  // written" from "written as empty".
  char rom_out_[64] = "untouched";
};

TEST_F(LauncherEntry, ResultCodesAndWhatTheyLeave) {
  Write("game.sfc", "rom");
  // This path has to fit rom_out_, so the temporary directory's name must leave room for it within
  // 63 characters.
  const std::string game = dir_.file("game.sfc");
  struct Case {
    const char *what;
    int action;
    bool abort;
    // Text the edit puts into the model as the program to start next, or null to leave that field
    // alone.
    const char *relaunch;
    int result;
    // Only null or not null matters here. The comparison below uses the full path in game, not
    // this text.
    const char *rom_out;  // null: untouched
    bool saved;
  } cases[] = {
      {"play", 1, false, nullptr, 0, "game", true},
      {"quit", 2, false, nullptr, 1, nullptr, true},
      {"loop ended without action", 0, false, nullptr, 1, nullptr, true},
      {"restart after build", 3, false, "/opt/new-game", 3, "game", true},
      {"restart naming no executable", 3, false, "", 3, "game", true},
      // Longer than the buffer it is asked into: none, never a cut path.
      {"restart naming an executable longer than the buffer", 3, false,
       "/opt/a-folder-name-long-enough-to-run-past-the-sixty-four-bytes/new-game", 3, "game", true},
      {"aborted", 1, true, nullptr, 4, nullptr, false},
  };
  // Each case starts from the same state: no config.ini, the marker in rom_out_, volume 80 and an
  // active match. Otherwise a value left by the previous case could pass for a result of this one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    remove(config_.c_str());
    strcpy(rom_out_, "untouched");
    settings_->volume = 80;
    settings_->netplay_match.active = 1;
    run_.action = c.action;
    run_.edit = [&](LauncherModel *m) {
      // Moves the volume from 80 to 55, so that one field shows both whether the settings were
      // committed to the host and whether they were written to config.ini.
      m->settings.volume = 55;
      m->abort_requested = c.abort;
      if (c.relaunch) strcpy(m->relaunch_exe, c.relaunch);
    };
    EXPECT_EQ(Run(game.c_str()), c.result);
    EXPECT_EQ(std::string(rom_out_), c.rom_out ? game : "untouched");
    EXPECT_EQ(settings_->volume, c.saved ? 55 : 80);
    EXPECT_EQ(Read("config.ini"), c.saved ? "[Sound]\nVolume = 55\n" : "");
    // The model drops a stale match; only an abort leaves the host's block as it was.
    EXPECT_EQ(settings_->netplay_match.active, c.abort ? 1 : 0);
    char exe[64] = "";
    int has = ovrane_launcher_relaunch_exe(exe, sizeof exe);
    // An executable is reported only after result 3, and only if its name is not empty and fits
    // with its terminator. The long path has 72 characters against a buffer of 64, so the answer
    // is 0 while the run still returns 3.
    EXPECT_EQ(has, c.relaunch && c.relaunch[0] && strlen(c.relaunch) < sizeof exe && c.result == 3);
    if (has) {
      EXPECT_STREQ(exe, c.relaunch);
    }
  }
  EXPECT_EQ(ovrane_launcher_relaunch_exe(nullptr, 8), 0);

  // The window cannot open: 2, and nothing is read, committed or written.
  Write("config.ini", "[Sound]\nVolume = 12\n");
  // The previous case's edit is still installed and would set the volume to 55. The volume staying
  // at 80 shows that the loop was not entered, and that the 12 in the file was not taken over
  // either.
  run_.open_ok = false;
  settings_->volume = 80;
  strcpy(rom_out_, "untouched");
  EXPECT_EQ(Run(game.c_str()), 2);
  EXPECT_EQ(settings_->volume, 80);
  EXPECT_STREQ(rom_out_, "untouched");
  EXPECT_EQ(Read("config.ini"), "[Sound]\nVolume = 12\n");
}

TEST_F(LauncherEntry, PlayFallsBackToTheHostsRom) {
  run_.action = 1;
  EXPECT_EQ(Run("missing.sfc"), 0);  // the model keeps the host's path as given
  EXPECT_STREQ(rom_out_, "missing.sfc");
  // With no path from the host, a play run writes an empty string instead of leaving the buffer as
  // it was.
  EXPECT_EQ(Run(nullptr), 0);
  EXPECT_STREQ(rom_out_, "");
  // Longer than the host's buffer: none handed on, and told; never a cut
  // path, which would boot another file.
  const std::string longer = std::string(sizeof rom_out_, 'g') + ".sfc";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(longer.c_str()), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(rom_out_, "");
  EXPECT_NE(err.find("launcher: the ROM path is 68 bytes long; at most 63 fit, so none is handed on: " + longer + "\n"),
            std::string::npos)
      << err;
}

// An empty value, "0" and "false" count as off, so the window opens and the default quit gives 1.
// With "1" the self-test prints its line and the run returns 2 without opening the window.
TEST_F(LauncherEntry, PickerSelfTestReplacesTheWindow) {
  struct Case {
    const char *value;
    bool window;
  } cases[] = {{"0", true}, {"false", true}, {"", true}, {"1", false}};
  for (const Case &c : cases) {
    setenv("OVRANE_UI_PICKER_SELFTEST", c.value, 1);
    // The counter adds up over runs, so it is reset to count this case alone.
    run_.opened = 0;
    testing::internal::CaptureStdout();
    int result = Run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(run_.opened, c.window ? 1 : 0) << c.value;
    EXPECT_EQ(result, c.window ? 1 : 2) << c.value;
    EXPECT_EQ(out.find("[picker-selftest] native_available=") != std::string::npos, !c.window) << c.value;
  }
}

// Both dimensions must be present and lie within 200 to 16384, ends included. If one is bad the
// pair is dropped: 199 by 500 opens at 1100 by 880, not at 1100 by 500.
TEST_F(LauncherEntry, WindowIniSizes) {
  struct Case {
    const char *text;  // null: no file
    int width, height;
  } cases[] = {
      {nullptr, 1100, 880},
      {"logical_width=200\nlogical_height=16384\n", 200, 16384},
      {"logical_width=199\nlogical_height=500\n", 1100, 880},
      {"logical_width=16385\nlogical_height=500\n", 1100, 880},
      {"logical_width=640  \t\r\nlogical_height=480\r\n", 640, 480},
      {"logical_width=640\nlogical_width=700\nlogical_height=480\n", 700, 480},  // last line wins
      {"logical_width=640x\nlogical_height=480\n", 1100, 880},
      {"logical_width = 640\nlogical_height=480\n", 1100, 880},  // blank before "="
      {"Logical_width=640\nlogical_height=480\n", 1100, 880},
      {"logical_width=640\n", 1100, 880},
  };
  for (const Case &c : cases) {
    // Removed so that the case without a file really has none. The runs do not recreate it, as
    // their final size is 0 by 0.
    remove(dir_.file("launcher-window.ini").c_str());
    if (c.text) Write("launcher-window.ini", c.text);
    Run();
    EXPECT_EQ(run_.width, c.width) << (c.text ? c.text : "(missing)");
    EXPECT_EQ(run_.height, c.height) << (c.text ? c.text : "(missing)");
  }
  // A line over 255 characters is skipped whole, even its key.
  Write("launcher-window.ini", "logical_width=640" + std::string(300, ' ') + "\nlogical_height=480\n");
  Run();
  EXPECT_EQ(run_.width, 1100);

  // The end of the run writes the real size; 150 wide is not saved.
  run_.logical_width = 900;
  run_.logical_height = 700;
  Run();
  EXPECT_EQ(Read("launcher-window.ini"),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
  // Below the minimum of 200, so the file keeps 900 by 700. The next run also opens at 900, which
  // shows that the size saved before is read back.
  run_.logical_width = 150;
  Run();
  EXPECT_EQ(Read("launcher-window.ini"),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
  EXPECT_EQ(run_.width, 900);
  EXPECT_EQ(launcher_window_dimension(nullptr), 0);
}

// Each case loads one config.ini over a copy of the fixture's settings. Where the expected value
// equals the starting one (vsync 3, volume 80, scale 2), the line was ignored.
TEST_F(LauncherEntry, ConfigOverlay) {
  struct Case {
    const char *what;
    std::string lines;
    // Sets the flags saying which rows the host offers. A key whose row is not offered is not
    // read: VSync = FALSE gives 2 when offered and leaves 3 when not.
    void (*offer)(OvraneLauncherCConfig &);
    std::function<int(const OvraneLauncherCSettings &)> get;
    int expected;
  } cases[] = {
      {"VSync 2 ignored", "[Graphics]\nVSync = 2\n", [](OvraneLauncherCConfig &d) { d.vsync_offered = 1; },
       [](const OvraneLauncherCSettings &s) { return s.vsync; }, 3},
      {"VSync FALSE", "[Graphics]\nVSync = FALSE\n", [](OvraneLauncherCConfig &d) { d.vsync_offered = 1; },
       [](const OvraneLauncherCSettings &s) { return s.vsync; }, 2},
      {"VSync gated", "[Graphics]\nVSync = FALSE\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.vsync; }, 3},
      {"squarepixels", "[graphics]\ndisplayaspect=squarepixels\n",
       [](OvraneLauncherCConfig &d) { d.display_aspect_offered = 1; },
       [](const OvraneLauncherCSettings &s) { return s.display_aspect; }, 1},
      {"44100 with a comment", "[Sound]\nAudioFreq = 44100 # CD rate\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.audio_freq; }, 44100},
      {"WindowScale 9", "[Graphics]\nWindowScale = 9\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.window_scale; }, 2},
      {"WindowScale 8", "[Graphics]\nWindowScale = 8\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.window_scale; }, 8},
      {"Volume 100x", "[Sound]\nVolume = 100x\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.volume; }, 80},
      {"key before any section", "Volume = 10\n[Sound]\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.volume; }, 80},
      {"last valid line wins", "[Sound]\nVolume = 10\nVolume = 20\nVolume = oops\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.volume; }, 20},
      {"header without ]", "[Sound\nVolume = 10\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.volume; }, 80},
      {"flag TRUE", "[Graphics]\nLinearFiltering = TRUE\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.linear_filtering; }, 1},
      {"output method", "[Graphics]\nOutputMethod = opengl\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.output_method; }, 2},
      {"over-long line skipped",
       "[Sound]\nVolume = 10" + std::string(2100, ' ') + "\nVolume = 30\n", [](OvraneLauncherCConfig &) {},
       [](const OvraneLauncherCSettings &s) { return s.volume; }, 30},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = desc_;
    c.offer(d);
    auto s = std::make_unique<OvraneLauncherCSettings>(*settings_);
    // Neither 0 nor the 2 that FALSE turns into, so an ignored VSync line can be told from one
    // that was applied.
    s->vsync = 3;
    Write("config.ini", c.lines);
    launcher_settings_load(s.get(), &d);
    EXPECT_EQ(c.get(*s), c.expected) << c.what;
  }

  // Texts: inline ";" kept; a text of its field's full size does not fit.
  desc_.shader_offered = 1;
  // GuidP2 lands at index 1, because players count from 1 in the file and from 0 in the array.
  Write("config.ini", "[Graphics]\nShader = shaders/crt;hyllian.glslp\n[Controller]\nGuidP2 = abc\n");
  launcher_settings_load(settings_.get(), &desc_);
  EXPECT_STREQ(settings_->shader_path, "shaders/crt;hyllian.glslp");
  EXPECT_STREQ(settings_->gamepad_guid[1], "abc");
  // 512 characters leave no room for the terminator, so the earlier path stays instead of a cut
  // one. The 511 written next are the most that fit.
  Write("config.ini", "[Graphics]\nShader = " + std::string(512, 'p') + "\n");
  launcher_settings_load(settings_.get(), &desc_);
  EXPECT_STREQ(settings_->shader_path, "shaders/crt;hyllian.glslp");
  Write("config.ini", "[Graphics]\nShader = " + std::string(511, 'p') + "\n");
  launcher_settings_load(settings_.get(), &desc_);
  EXPECT_EQ(strlen(settings_->shader_path), 511u);

  // Other consoles and the in-game launcher keep config.ini out.
  Write("config.ini", "[Sound]\nVolume = 10\n");
  desc_.console_name = "PLAYSTATION";
  launcher_settings_load(settings_.get(), &desc_);
  EXPECT_EQ(settings_->volume, 80);
  EXPECT_FALSE(launcher_settings_supported(&desc_));
  // The console name is compared without regard to case.
  desc_.console_name = "super nintendo";
  EXPECT_TRUE(launcher_settings_supported(&desc_));
  // The same file and console are used with only this flag changed: in game the volume stays 80,
  // and outside it becomes 10.
  desc_.in_game = 1;
  Run();
  EXPECT_EQ(settings_->volume, 80);
  desc_.in_game = 0;
  Run();
  EXPECT_EQ(settings_->volume, 10);
}

// Only keys whose value differs from what the run started with are rewritten. Comments, blank
// lines, order and the other keys must come through unchanged, so whole files are compared.
TEST_F(LauncherEntry, WriteBackOnlyWhatChanged) {
  const std::string before = "# mine\n[Graphics]\nWindowScale = 2\nShader = a.glslp\n\n[Rewind]\nInterval = 30\n";
  // Without the offer flags, the Rewind and Shader lines would not take part in the overlay and
  // the cases about them would prove nothing.
  desc_.rewind_offered = 1;
  desc_.shader_offered = 1;
  struct Case {
    const char *what;
    std::function<void(LauncherModel *)> edit;
    std::string after;
  } cases[] = {
      {"nothing changed (the rewind interval was normalised)", [](LauncherModel *) {}, before},
      {"window scale", [](LauncherModel *m) { m->settings.window_scale = 4; },
       "# mine\n[Graphics]\nWindowScale = 4\nShader = a.glslp\n\n[Rewind]\nInterval = 30\n"},
      {"source change adds EnableGamepad1", [](LauncherModel *m) { m->settings.player_source[0] = 2; },
       before + "\n[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n"},
      {"text with LF not written", [](LauncherModel *m) { strcpy(m->settings.shader_path, "b\nc"); }, before},
      {"text changed", [](LauncherModel *m) { strcpy(m->settings.shader_path, "b.glslp"); },
       "# mine\n[Graphics]\nWindowScale = 2\nShader = b.glslp\n\n[Rewind]\nInterval = 30\n"},
      {"VSync out of the row's range", [](LauncherModel *m) { m->settings.vsync = 4; }, before},
  };
  for (const Case &c : cases) {
    Write("config.ini", before);
    // A fresh copy for each case, so one case's edit does not become the next one's starting
    // value.
    auto s = std::make_unique<OvraneLauncherCSettings>(*settings_);
    run_.edit = c.edit;
    // Called directly because Run would use the shared settings_. It also passes a null ROM buffer
    // of size 0, which a quit run accepts.
    ovrane_launcher_run_window("T", s.get(), &desc_, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Read("config.ini"), c.after) << c.what;
  }
  // Every written form reads back to the same value.
  auto now = std::make_unique<OvraneLauncherCSettings>(*settings_);
  auto snap = std::make_unique<OvraneLauncherCSettings>(*settings_);
  desc_.vsync_offered = desc_.display_aspect_offered = 1;
  now->vsync = 3;
  now->display_aspect = 2;
  now->output_method = 1;
  now->linear_filtering = 1;
  // The snapshot must differ from the new values or nothing would be saved. The copy read back
  // starts from it with 1, 0, 0 and 0, so the expected 3, 2, 1 and 1 can only have come through
  // the file.
  snap->vsync = 1;
  launcher_settings_save(now.get(), snap.get(), &desc_);
  auto back = std::make_unique<OvraneLauncherCSettings>(*snap);
  launcher_settings_load(back.get(), &desc_);
  EXPECT_EQ(back->vsync, 3);
  EXPECT_EQ(back->display_aspect, 2);
  EXPECT_EQ(back->output_method, 1);
  EXPECT_EQ(back->linear_filtering, 1);
}

// ---------------------------------------------------------------------------
// Online-match hand-off
// ---------------------------------------------------------------------------
struct FakeLobby {
  // Zero accepts the record and any other value refuses it.
  int accept = 0;
  const char *reason = "";
  // Both must be nonzero for the match to count as settled. The cases below switch off one at a
  // time.
  int match_ok = 1, active = 1;
  const char *error = nullptr;
  int acked = 0;
  std::string record;
};
// Used by the callbacks below in place of their context argument. It points at a local of the
// running test, so a test that sets it clears it before returning.
FakeLobby *g_lobby;

// Keeps a copy of the record so the test can compare it after the run. The reason is cut to the
// size of the caller's buffer.
int Accept(void *, const char *record, char *why, int size) {
  g_lobby->record = record;
  snprintf(why, static_cast<size_t>(size), "%s", g_lobby->reason);
  return g_lobby->accept;
}
// Fills in the match even when it is about to report failure. The "match read fails" case thus
// shows that a match from a failed read does not reach the host's settings.
int MatchGet(void *, OvraneLauncherCNetplayMatch *m) {
  m->active = g_lobby->active;
  m->local_seat = 1;
  m->session_id = 77;
  return g_lobby->match_ok;
}
const char *LastError(void *) { return g_lobby->error; }
void Ack(void *) { ++g_lobby->acked; }
// The lobby table over the fake above.
OvraneLauncherCNetplayCallbacks FakeTable() {
  // Value-initialised, so the callbacks not set here are null.
  OvraneLauncherCNetplayCallbacks np{};
  np.accept_launch_record = Accept;
  np.match_get = MatchGet;
  np.last_error = LastError;
  np.ack_launch = Ack;
  return np;
}

// OVRANE_NETPLAY_LAUNCH names a record file. An accepted record returns 0 without a window, puts
// the match into the settings and acknowledges it once. Either way the answer goes into a status
// file whose name is the record's with ".status" added.
TEST_F(LauncherEntry, HandOff) {
  FakeLobby lobby;
  g_lobby = &lobby;
  OvraneLauncherCNetplayCallbacks np = FakeTable();
  desc_.netplay_callbacks = &np;
  const std::string record = dir_.file("match.rec"), status = record + ".status";
  Write("match.rec", "record-text");
  Write("config.ini", "[Sound]\nVolume = 10\n");

  setenv("OVRANE_NETPLAY_LAUNCH", record.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run("game.sfc"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run_.opened, 0);
  // The variable is emptied, not removed: getenv gives an empty string here, where a null would
  // fail the comparison.
  EXPECT_STREQ(getenv("OVRANE_NETPLAY_LAUNCH"), "");
  EXPECT_EQ(lobby.record, "record-text");
  EXPECT_EQ(lobby.acked, 1);
  EXPECT_EQ(settings_->netplay_match.active, 1);
  EXPECT_EQ(settings_->netplay_match.session_id, 77u);
  EXPECT_EQ(settings_->volume, 80);  // config.ini is not read on this path
  EXPECT_STREQ(rom_out_, "game.sfc");
  EXPECT_EQ(Read("match.rec.status"), "{\"ok\":true}\n");
  EXPECT_NE(err.find("netplay handoff: " + record + " -> session 77, slot 1\n"), std::string::npos);
  // The variable is consumed: the next run opens the window.
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(run_.opened, 1);

  struct Case {
    const char *what;
    // Called after the defaults are restored, so it changes just the one thing its case is about.
    std::function<void()> arrange;
    // The reason as it stands inside the JSON string. Quotes and backslashes get a backslash in
    // front, and the control character at the end of the first reason becomes a blank.
    std::string why;
  } cases[] = {
      {"refused with a reason", [&] { lobby.accept = 1, lobby.reason = "bad \"seat\" \\ here\x01"; },
       "bad \\\"seat\\\" \\\\ here "},
      {"refused silently", [&] { lobby.accept = 1; }, "the game refused the launch record"},
      {"match not settled", [&] { lobby.active = 0, lobby.error = "peer left"; },
       "the game could not settle the match: peer left"},
      {"match read fails", [&] { lobby.match_ok = 0; }, "the game could not settle the match"},
      {"no table", [&] { desc_.netplay_callbacks = nullptr; },
       "this build of the game cannot start a match it did not negotiate itself; update the game"},
      {"empty record", [&] { Write("match.rec", ""); }, "the launch record " + record + " is empty or too large"},
      {"too large", [&] { Write("match.rec", std::string(4194305, 'r')); },
       "the launch record " + record + " is empty or too large"},
      {"missing record", [&] { remove(record.c_str()); }, "cannot read the launch record " + record},
  };
  for (const Case &c : cases) {
    // Resets everything an earlier case may have changed, including the table that "no table"
    // takes away and the record that later cases empty, enlarge or delete.
    lobby = FakeLobby{};
    desc_.netplay_callbacks = &np;
    Write("match.rec", "record-text");
    settings_->netplay_match = {};
    c.arrange();
    setenv("OVRANE_NETPLAY_LAUNCH", record.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), 1) << c.what;
    err = testing::internal::GetCapturedStderr();
    // The answer is written even when the record itself does not exist.
    EXPECT_EQ(Read("match.rec.status"), "{\"ok\":false,\"why\":\"" + c.why + "\"}\n") << c.what;
    EXPECT_NE(err.find("netplay handoff: "), std::string::npos) << c.what;
    EXPECT_EQ(settings_->netplay_match.active, 0) << c.what;
    EXPECT_EQ(lobby.acked, 0) << c.what;
  }

  // The largest record is read whole.
  lobby = FakeLobby{};
  // 4194304 bytes, or 4 MiB, is the last accepted size. The "too large" case above has one byte
  // more.
  Write("match.rec", std::string(4194304, 'r'));
  setenv("OVRANE_NETPLAY_LAUNCH", record.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(lobby.record.size(), 4194304u);

  // A path too long to hold is refused without a status file beside a cut name.
  std::string long_path = dir_.path() + "/" + std::string(1100, 'x');
  setenv("OVRANE_NETPLAY_LAUNCH", long_path.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot read the launch record"), std::string::npos);
  // keybinds.ini is the binding load's first-run file of the runs that
  // opened the window.
  EXPECT_EQ(skvtest::ListDir(dir_.path()),
            (std::vector<std::string>{"config.ini", "keybinds.ini", "match.rec", "match.rec.status"}));
  g_lobby = nullptr;
}

// The two files a run writes for others, the window size and the hand-off's
// answer, are written whole or not at all; one that fails is told with its
// reason while the run goes on as before.
TEST_F(LauncherEntry, AFailedWindowSizeOrStatusWriteIsTold) {
  // Makes the step that moves a finished file into place fail with an I/O error. The comma
  // expression sets errno and then yields -1. The replacement holds for the window size and the
  // status file alike, until the defaults are restored below.
  g_platform_fs.rename = [](const char *, const char *) { return errno = EIO, -1; };
  const std::string ini = "logical_width=640\nlogical_height=480\n";
  // The old file holds another size than the 900 by 700 the run tries to save, so a partial or
  // completed write would show.
  Write("launcher-window.ini", ini);
  run_.logical_width = 900;
  run_.logical_height = 700;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read("launcher-window.ini"), ini);
  EXPECT_NE(err.find("[ovu] " + dir_.file("launcher-window.ini") +
                     " could not be written; the window size is not kept (Input/output error)\n"),
            std::string::npos)
      << err;

  FakeLobby lobby;
  g_lobby = &lobby;
  OvraneLauncherCNetplayCallbacks np = FakeTable();
  desc_.netplay_callbacks = &np;
  const std::string record = dir_.file("match.rec");
  Write("match.rec", "record-text");
  setenv("OVRANE_NETPLAY_LAUNCH", record.c_str(), 1);
  testing::internal::CaptureStderr();
  // The hand-off itself still succeeds: the result is 0 and the match is acknowledged, though the
  // status file cannot be written.
  EXPECT_EQ(Run("game.sfc"), 0);
  err = testing::internal::GetCapturedStderr();
  // TearDown does not undo the replaced rename, so it is restored here. The read-only part below
  // also needs it, or its message could come from the failing rename.
  platform_fs_restore_defaults();
  EXPECT_EQ(lobby.acked, 1);
  EXPECT_FALSE(skvtest::FileExists(record + ".status"));
  EXPECT_NE(err.find("netplay handoff: the status file " + record +
                     ".status could not be written (Input/output error)\n"),
            std::string::npos)
      << err;
  // A failed rename must not leave the half-way file behind.
  for (const std::string &name : skvtest::ListDir(dir_.path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  g_lobby = nullptr;
  // Makes the next run open the window and reach the saving of its size, instead of taking the
  // hand-off path.
  unsetenv("OVRANE_NETPLAY_LAUNCH");
  desc_.netplay_callbacks = nullptr;

  // A window size the user made read-only (by its mode, so the test holds
  // for root too) is kept as it is, and told.
  ASSERT_EQ(chmod(dir_.file("launcher-window.ini").c_str(), 0444), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read("launcher-window.ini"), ini);
  EXPECT_NE(err.find("[ovu] " + dir_.file("launcher-window.ini") + " is read-only; the window size is not kept\n"),
            std::string::npos)
      << err;
}

}  // namespace

namespace {

// The timing switch is decided once per process, so each case runs in a
// freshly started child (earlier tests of this process have decided it).
TEST(LauncherBootTiming, MarksOnlyWhenAsked) {
  // This style starts the test program again for each child. The "fast" style only forks, so the
  // child would inherit a switch that is already decided.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *psx, *lng;
    // The PSX variable decides when it is set and not empty, so "0" beside "1" is off. When it is
    // empty or unset the LNG variable is asked, so "" beside "1" is on.
    bool on;
  } cases[] = {{"1", nullptr, true}, {nullptr, "yes", true}, {"", "1", true}, {"0", "1", false}, {nullptr, nullptr, false}};
  for (const Case &c : cases) {
    // Runs in the child only, so its changes to the environment do not reach this process.
    auto body = [&] {
      if (c.psx) {
        setenv("PSX_LAUNCHER_BOOT_TIMING", c.psx, 1);
      } else {
        unsetenv("PSX_LAUNCHER_BOOT_TIMING");
      }
      if (c.lng) {
        setenv("LNG_BOOT_TIMING", c.lng, 1);
      } else {
        unsetenv("LNG_BOOT_TIMING");
      }
      launcher_boot_timing_mark("ovu:run_window:enter");
      // A mark without a label is printed as "?", which the last line of the pattern expects.
      launcher_boot_timing_mark(nullptr);
      // Shows that the body ran to its end, and gives the cases without marks something to match.
      fprintf(stderr, "done\n");
      exit(0);
    };
    const char *on = "\\[boot-timing\\] \\+ +[0-9]+\\.[0-9] ms  total +[0-9]+\\.[0-9] ms  ovu:run_window:enter\n"
                     "\\[boot-timing\\] \\+ +[0-9]+\\.[0-9] ms  total +[0-9]+\\.[0-9] ms  \\?\ndone\n";
    // The pattern for the off cases is anchored at the start, so a mark printed before "done"
    // makes them fail.
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), c.on ? on : "^done\n") << (c.psx ? c.psx : "-");
  }
}

}  // namespace

namespace {

// Every run, in game too, loads the bindings before its first frame.
TEST_F(LauncherEntry, BindingsLoadedBeforeTheFirstFrame) {
  Write("config.ini", "[KeyMap]\nReset = Ctrl+T\n");
  Write("keybinds.ini", "[player1]\na = Space\n");
  for (int in_game : {0, 1}) {
    desc_.in_game = in_game;
    std::string hotkey, key;
    // Runs inside the loop, so it sees the labels as the first frame would. They are copied into
    // strings because they are compared after the run is over.
    run_.edit = [&](LauncherModel *m) {
      hotkey = m->hotkey_label[1];
      key = m->key_label[0][4];
    };
    testing::internal::CaptureStdout();
    Run();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(hotkey, "Ctrl+T") << in_game;
    EXPECT_EQ(key, "Space") << in_game;
  }
  // The bindings are shared by the whole process, so the Space read here would otherwise stay for
  // later tests.
  for (int p = 1; p <= 8; p++) ovraneui_keybinds_reset_player(p);
  // A global as well, cleared so that no path from this test remains for later ones.
  g_launcher_config_path = nullptr;
}

}  // namespace
