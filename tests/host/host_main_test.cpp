// The desktop main as a whole, each run in a child process (it changes the
// working directory, installs signal handlers and may end through Die):
// exit statuses, the start-up facts in their order, the choice of the ROM,
// the launcher decision, the mod commit and a headless run of N frames.
#include <dirent.h>
#include <grp.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/post_mortem.h"
#include "host/config.h"
#include "host/config_default.h"
#include "host/host_handoff.h"
#include "host/host_main.h"
#include "host/host_rom_identity.h"
#include "host/host_neighbours.h"
#include "host/host_ui.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_model.h"
#include "bindings/ovraneui_keybinds.h"
#include "features/keybinds.h"
#include "shell/launcher_backend.h"
#include "shell/launcher_look.h"
#include "platform/process.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "machine/snes.h"
#include "support/fs_fault.h"
#include "support/program_run.h"
#include "support/read_only_mount.h"
#include "support/zip_writer.h"
#include "support/test_support.h"
#include "cpu/cpu_bus.h"
#include "xvfb_display.h"

namespace {

int s_frames_run;
int s_post_frame_rate = -1;  // the audio rate the last post-frame hook saw
void NotePostFrame(const HostFrameStats *stats) { s_post_frame_rate = stats->audio_rate; }
int s_crash_signal;  // raised by the guest frame when above 0; -1 overflows the stack

// Recurses until the stack runs out; the volatile buffer keeps every frame.
volatile int s_depth_limit = 1 << 30;
int Overflow(int depth) {
  volatile char pad[1024];
  pad[0] = char(depth);
  return depth < s_depth_limit ? Overflow(depth + 1) + pad[0] : 0;
}

// The stand-in frame adds one to the first battery byte when set, as a game
// saving every frame would.
bool s_touch_battery;
// When set, the stand-in frame logs more than the output's buffer holds, so
// the output is written during the frame.
bool s_chatter;

void CountFrame() {
  s_frames_run++;
  if (s_touch_battery && g_sram && g_sram_size > 0) g_sram[0]++;
  if (s_chatter) printf("frame %d: %s\n", s_frames_run, std::string(8192, '.').c_str());
  if (s_crash_signal > 0) raise(s_crash_signal);
  if (s_crash_signal < 0) Overflow(0);
}
RtlGameInfo MakeTestGameInfo() {
  RtlGameInfo g = {};
  g.title = "hosttest";
  g.run_frame = CountFrame;
  return g;
}
const RtlGameInfo kTestGameInfo = MakeTestGameInfo();

std::string Sha256Hex(const std::vector<uint8_t> &data) {
  uint8_t d[32];
  sha256_compute(data.data(), data.size(), d);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

using skvtest::ReadText;

// Boxes the player would have been shown, one record each in .boxes of the
// working directory: title, text, and whether the machine existed yet.
bool RecordBox(HostBoxKind, const char *title, const char *message) {
  if (FILE *f = fopen(".boxes", "a")) {
    fprintf(f, "title=%s\ntext=%s\nmachine=%d\n--\n", title, message, g_snes ? 1 : 0);
    fclose(f);
  }
  return false;
}

struct RunResult {
  int status = -1;
  std::string out, err;
  std::vector<std::string> crumbs;
  int frames = -1;
  long max_rss_kb = -1;   // the child's peak resident size when the main returned
  int audio_rate = -1;    // seen by the post-frame hook, -1 when it never ran
  std::string save_root;  // at the end of the run
  std::string quick_path; // the quick slot's file
  std::string boxes;      // RecordBox's records
  std::string settings;   // settings in force at the end (Settings())
  bool Crumb(const std::string &prefix) const {
    for (const std::string &c : crumbs)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Index of the first breadcrumb starting with prefix, or -1.
  int CrumbAt(const std::string &prefix) const {
    for (size_t i = 0; i < crumbs.size(); i++)
      if (crumbs[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }
};

// The settings of the configuration file that a run's start read, as one
// line (the ones the default file sets away from the parser's own values).
std::string Settings() {
  char line[256];
  snprintf(line, sizeof line,
           "NewRenderer=%d WindowScale=%d NoSpriteLimits=%d AudioFreq=%d AudioSamples=%d Volume=%d Shader=%s",
           g_config.new_renderer, g_config.window_scale, g_config.no_sprite_limits, g_config.audio_freq,
           g_config.audio_samples, g_config.volume, g_config.shader ? g_config.shader : "(none)");
  return line;
}

// A desktop's video driver, as the stand-in for what SDL reports.
const char *ReportsADesktop() { return "x11"; }

class DesktopMain : public ::testing::Test {
 protected:
  void SetUp() override {
    demo = skvtest::LoadRom("demo");
    other = skvtest::LoadRom("map_lorom");
    ASSERT_FALSE(demo.empty());
    expected = Sha256Hex(demo);
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("other.sfc"), other.data(), other.size()));
    d = {};
    d.display_name = "Test Game";
    d.region = "TST";
    d.rom_sha256 = expected.c_str();
    d.rom_crc32 = "12345678";
    d.game_info = &kTestGameInfo;
    env = {{"SDL_VIDEODRIVER", "dummy"}};
  }

  // Runs the desktop main in a child whose executable seems to be
  // exe_name in the temporary directory, which is its working directory.
  RunResult Run(std::vector<std::string> args) {
    WriteModPackage();
    // Outside the run's folder, which a run may see read-only.
    std::string crumb_path = side.file(".crumbs");
    std::vector<skvtest::EnvEdit> edits;
    for (const auto &kv : env) edits.push_back(skvtest::EnvSet(kv.first, kv.second));
    for (const std::string &name : unset_env) edits.push_back(skvtest::EnvUnset(name));
    // Test machines may have no sound card; the audio path is tested on
    // SDL's disk driver elsewhere.
    edits.push_back(skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"));
    skvtest::ProgramOutcome o = skvtest::RunProgramInChild(dir, exe_name, args, edits, [&](int argc, char **argv) {
      // As started from a terminal, whatever the test runner ignores.
      for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) signal(sig, SIG_DFL);
      if (stdout_reader_gone) {
        // Standard output into a pipe whose reader has already left.
        int ends[2];
        if (pipe(ends) != 0) return 96;
        close(ends[0]);
        dup2(ends[1], 1);
        close(ends[1]);
      }
      if (!start_folder.empty() && chdir(start_folder.c_str()) != 0) return 99;
      if (!argv0.empty()) argv[0] = argv0.data();
      if (builtin) HostSetBuiltinRom(builtin->data(), builtin->size(), "built-in test ROM");
      if (picker) didediroro_set_rom_picker(picker);
      if (launcher_runner) HostSetLauncherRunner(launcher_runner);
      HostSetMessageBoxHandler(RecordBox);
      if (video_probe) HostSetVideoDriverProbe(video_probe);
      if (sdl_video_hint) SDL_SetHint(SDL_HINT_VIDEODRIVER, sdl_video_hint);
      HostSetStartStepHook(start_step_hook);
      if (full_disk_for) skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, full_disk_for);
      if (!read_only_mount.empty()) {
        if (!skvtest::MountReadOnly(read_only_mount)) return kNoMountNamespace;
        // The working folder entered before the mount is reached through it
        // only when entered again.
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd) || chdir(cwd) != 0) return 98;
      }
      s_crash_signal = crash_signal;
      if (stop_grace_ms) g_plat_stop_grace_ms = stop_grace_ms;
      int status = didediroro_desktop_main(&d, argc, argv);
      // The report the exit hook writes (the child ends without it).
      if (write_report) ovrane_post_mortem_dump("atexit", nullptr);
      FILE *c = fopen(crumb_path.c_str(), "w");
      fprintf(c, "frames=%d\n", s_frames_run);
      struct rusage usage = {};
      getrusage(RUSAGE_SELF, &usage);
      fprintf(c, "maxrss=%ld\n", long(usage.ru_maxrss));
      fprintf(c, "audio_rate=%d\n", s_post_frame_rate);
      fprintf(c, "save_root=%s\n", RtlSaveRoot());
      char quick[kSavePathCapacity];
      RtlSaveSlotPath(kQuickSaveSlot, quick, sizeof quick);
      fprintf(c, "quick=%s\n", quick);
      fprintf(c, "settings=%s\n", Settings().c_str());
      fclose(c);
      return status;
    });
    RunResult r;
    r.status = o.status;
    r.out = o.out;
    r.err = o.err;
    std::string crumbs = ReadText(crumb_path);
    unlink(crumb_path.c_str());
    r.boxes = ReadText(dir.file(".boxes"));
    unlink(dir.file(".boxes").c_str());
    size_t pos = 0;
    while (pos < crumbs.size()) {
      size_t nl = crumbs.find('\n', pos);
      if (nl == std::string::npos) nl = crumbs.size();  // a last line cut short
      std::string line = crumbs.substr(pos, nl - pos);
      if (line.rfind("frames=", 0) == 0) r.frames = atoi(line.c_str() + 7);
      if (line.rfind("maxrss=", 0) == 0) r.max_rss_kb = atol(line.c_str() + 7);
      if (line.rfind("audio_rate=", 0) == 0) r.audio_rate = atoi(line.c_str() + 11);
      if (line.rfind("save_root=", 0) == 0) r.save_root = line.substr(10);
      if (line.rfind("quick=", 0) == 0) r.quick_path = line.substr(6);
      if (line.rfind("settings=", 0) == 0) r.settings = line.substr(9);
      pos = nl + 1;
    }
    r.crumbs = skvtest::Breadcrumbs(r.err);
    return r;
  }

  // SDL runs on its offscreen driver, named by a hint and not by
  // SDL_VIDEODRIVER, while the stand-in reports a desktop's driver: the
  // launcher is considered and the game's window rule passes, with no
  // display at all.
  void RunOffscreenAsADesktop() {
    env = {};
    unset_env = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    sdl_video_hint = "offscreen";
    video_probe = ReportsADesktop;
  }

  // dsp.sfc, a ROM of a DSP board the cartridge loader does not model:
  // SnesInit refuses it.  Its path.
  std::string WriteDspBoard() {
    std::vector<uint8_t> dsp_board = other;
    dsp_board[0x7FD6] = 0x05;
    const std::string path = dir.file("dsp.sfc");
    EXPECT_TRUE(skvtest::WriteFileBytes(path, dsp_board.data(), dsp_board.size()));
    return path;
  }

  // With mod_features, one package beside the executable whose feature is
  // on by default and targets the descriptor's ROM.
  void WriteModPackage() {
    const std::string pkg = dir.file("mods/preloaded/packages/pkg/1.0");
    std::filesystem::remove_all(dir.file("mods"));
    if (!mod_features) return;
    std::filesystem::create_directories(pkg);
    std::string text = "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"Package\"\n"
                       "[[target]]\ngame_id = \"" + std::string(d.game_id ? d.game_id : "") +
                       "\"\nrom_sha256 = \"" + std::string(d.rom_sha256 ? d.rom_sha256 : "") +
                       "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(pkg + "/manifest.toml", text.data(), text.size()));
  }

  skvtest::TempDir dir;
  skvtest::TempDir side;  // the test's own notes on a run, outside the run's folder
  std::vector<uint8_t> demo, other;
  std::string expected;
  SnesDesktopDescriptor d;
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;  // variables the child runs without
  HostVideoDriverFn *video_probe = nullptr;  // stands for the video driver SDL reports
  // The driver SDL runs on, as a hint: SDL_VIDEODRIVER, which the start
  // reads, may then stay unset.
  const char *sdl_video_hint = nullptr;
  HostStartStepFn *start_step_hook = nullptr;
  std::string exe_name = "game";  // the executable's path in the test folder
  std::string start_folder;  // the working folder the program starts in; "" is the executable's
  std::string argv0;         // the program's name as started; "" is the executable's path
  bool write_report = false;  // last_run_report.json of the run
  int stop_grace_ms = 0;      // when set, the grace a stopped child has before SIGKILL
  const std::vector<uint8_t> *builtin = nullptr;
  HostLauncherRunFn *launcher_runner = nullptr;  // the launcher a start opens (null: the real one)
  HostRomPicker *picker = nullptr;
  int mod_features = 0;
  int crash_signal = 0;
  // The child's writes of files whose path holds this text fail as on a
  // full disk (null: none).
  const char *full_disk_for = nullptr;
  bool stdout_reader_gone = false;  // standard output is a pipe nobody reads
  // A folder the run sees as a read-only mount; the run ends at once with
  // kNoMountNamespace where the system cannot give it one.
  std::string read_only_mount;
  static constexpr int kNoMountNamespace = 97;
};

TEST_F(DesktopMain, HeadlessRunOfNFramesInStartUpOrder) {
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.frames, 5);
  // The right dump: no identity warning at all.
  EXPECT_EQ(r.err.find("[Launcher] ROM"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("[config.ini] Generated config.ini in the anchored directory\n"), std::string::npos);
  EXPECT_TRUE(skvtest::FileExists(dir.file("config.ini")));
  EXPECT_EQ(ReadText(dir.file("rom.cfg")), dir.file("demo.sfc") + "\n");
  const char *order[] = {"host_report: Test Game dev", "config dir anchored: " , "config parsed: ",
                         "rom resolved: ", "SDL init ok: video=dummy", "rom loaded: ", "SnesInit: ok",
                         "window created: 960x720 flags=0x20", "renderer initialized: sdl",
                         "entering main loop", "exit: RUN_FRAMES reached after 5 frames"};
  int last = -1;
  for (const char *step : order) {
    int at = r.CrumbAt(step);
    EXPECT_GT(at, last) << step;
    last = at;
  }
  EXPECT_TRUE(r.Crumb("rom resolved: " + dir.file("demo.sfc")));
}

// What the stand-in says SDL's video came up on: at the first start, at
// the second, and at every later one.
const char *s_video_reports[3];
int s_video_asks;
const char *ReportedVideoDriver() { return s_video_reports[s_video_asks < 2 ? s_video_asks++ : 2]; }

// SDL turns to a video driver that shows no window when the desktop's
// fails; the game then never runs unseen unless SDL_VIDEODRIVER or a
// capture asked for no window: it starts SDL's video once more and, when
// that shows no window either, ends with the reason on standard error and
// in the exit report.  The launcher keeps the same rule: it is skipped, as
// under "dummy", when SDL_VIDEODRIVER names a driver that shows none
// (anywhere in its list, in any case), and on one nobody asked for it
// opens none and the start ends with the game's message, whatever a later
// start of SDL would come up on.  The stand-in reports the driver; SDL
// really runs on a private X server (or on the driver SDL_VIDEODRIVER
// names), where a launcher that opens quits at once.
// With config.ini unwritable in the anchored folder, the default goes
// beside the executable: its own folder, never argv[0]'s relative folder
// joined onto the folder start-up has already moved into.
TEST_F(DesktopMain, ADefaultConfigNeverGoesUnderArgvZerosFolderTwice) {
  std::filesystem::create_directories(dir.file("config.ini"));  // no file can be written there
  std::filesystem::create_directories(dir.file("bin4"));
  argv0 = "./bin4/game";
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Warning: could not write default config.ini to " + dir.path() +
                       "; running on the shipped defaults\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("bin4/config.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("bin4/saves")));
}

// With neither the executable's folder nor the start folder writable (a
// read-only mount holding both), the run goes on the shipped defaults, as
// one that wrote config.ini does, never on what a parse of no file leaves;
// the saves folder it could not make is told with the reason.
TEST_F(DesktopMain, NoWritableConfigFolderRunsOnTheShippedDefaults) {
  RunResult plain = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_FALSE(plain.settings.empty());
  std::filesystem::remove(dir.file("config.ini"));
  std::filesystem::remove_all(dir.file("saves"));
  read_only_mount = dir.path();
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  read_only_mount.clear();
  if (r.status == kNoMountNamespace) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r.settings, plain.settings) << r.err;
  EXPECT_NE(r.out.find("Warning: could not write default config.ini to " + dir.path() +
                       "; running on the shipped defaults\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("Unable to read config file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[saves] saves could not be made (Read-only file system): battery saves and save states "
                       "will fail this run\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(skvtest::FileExists(dir.file("config.ini")));
}

TEST_F(DesktopMain, TheGameNeverRunsWithoutAWindowNobodyAskedFor) {
  std::string xvfb;
  if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  skvtest::SoftwareGlDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;
  enum Launcher { kNoLauncher, kOpens, kSkipped, kRefused };  // with --launcher, what the launcher does
  struct Case {
    const char *asked;  // SDL_VIDEODRIVER; null: unset
    const char *first, *second;  // reported at the first start, and at the second
    bool capture;
    int status;
    Launcher launcher = kNoLauncher;
    const char *later = nullptr;  // reported at every later start; null: as at the second
  } cases[] = {
      {nullptr, "x11", nullptr, false, 0},
      {nullptr, "offscreen", "offscreen", false, 1},
      {nullptr, "dummy", "dummy", false, 1},
      {nullptr, "offscreen", "x11", false, 0},  // the second start reaches the desktop
      {"x11", "x11", nullptr, false, 0},
      {"dummy", "dummy", nullptr, false, 0},
      {"offscreen", "offscreen", nullptr, false, 0},
      {"x11,OFFSCREEN", "offscreen", nullptr, false, 0},  // named in SDL's list, in any case
      {nullptr, "offscreen", "offscreen", true, 0},       // a capture runs without a window by itself
      {nullptr, "offscreen", "offscreen", false, 1, kRefused},
      {nullptr, "offscreen", "offscreen", false, 1, kRefused, "x11"},  // the game's start is not waited for
      {nullptr, "offscreen", "x11", false, 0, kOpens},  // the launcher opens, and is quit
      {"offscreen", "offscreen", nullptr, false, 0, kSkipped},
      {"x11,offscreen", "offscreen", nullptr, false, 0, kSkipped},  // a display that does not answer
      {"dummy,x11", "x11", nullptr, false, 0, kSkipped},  // SDL passes over "dummy" in a list
      {"offscreen,x11", "offscreen", nullptr, false, 0, kSkipped},
  };
  video_probe = ReportedVideoDriver;
  write_report = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.asked ? c.asked : "(unset)") + " / " + c.first + " / launcher " +
                 std::to_string(c.launcher));
    env = {};
    unset_env = {};
    if (c.asked) env["SDL_VIDEODRIVER"] = c.asked;
    else unset_env = {"SDL_VIDEODRIVER"};
    if (c.launcher != kNoLauncher) env["LNG_SCRIPT"] = "quit";
    s_video_reports[0] = c.first;
    s_video_reports[1] = c.second ? c.second : c.first;
    s_video_reports[2] = c.later ? c.later : s_video_reports[1];
    std::vector<std::string> args = {dir.file("demo.sfc"), "--exit-at-frame", "1"};
    if (c.capture) args.insert(args.end(), {"--capture-wav", dir.file("out.wav")});
    if (c.launcher != kNoLauncher) args.push_back("--launcher");
    unlink(dir.file("last_run_report.json").c_str());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.Crumb("launcher: opening GUI"), c.launcher == kOpens || c.launcher == kRefused) << r.err;
    const std::string told = std::string("[video] No window can be shown: SDL's video came up on its \"") + c.first +
                             "\" driver, which shows none, and on \"" + (c.second ? c.second : "") +
                             "\" again when started once more. Set SDL_VIDEODRIVER=" + c.first +
                             " to run without a window on purpose.\n";
    const std::string report = skvtest::ReadText(dir.file("last_run_report.json"));
    if (c.status != 0) {
      EXPECT_EQ(r.frames, 0);
      EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
      EXPECT_NE(report.find(std::string("exit: no window: SDL's video came up on \\\"") + c.first), std::string::npos)
          << report;
      EXPECT_FALSE(r.Crumb("window created: ")) << r.err;
      if (c.launcher == kRefused) {
        const std::string unopened = std::string("[launcher] No window can be shown: SDL's video came up on its \"") +
                                     c.first + "\" driver, which shows none, and on \"" + c.second +
                                     "\" again when started once more; the launcher is not opened\n";
        EXPECT_LT(r.err.find(unopened), r.err.find(told)) << r.err;
        EXPECT_TRUE(r.Crumb("launcher: action=2 rom=(none)")) << r.err;
        EXPECT_FALSE(r.Crumb("SDL init ok")) << r.err;  // ended by the launcher's start of SDL
      }
    } else {
      EXPECT_EQ(r.frames, c.launcher == kOpens ? 0 : 1) << r.err;
      EXPECT_EQ(r.err.find("No window"), std::string::npos) << r.err;
      EXPECT_EQ(report.find("exit: no window"), std::string::npos) << report;
      EXPECT_EQ(r.Crumb("SDL video ok on the second start: video=x11"), c.second && !strcmp(c.second, "x11"));
      if (c.launcher == kOpens) EXPECT_TRUE(r.Crumb("launcher: action=1 rom=(none)")) << r.err;
    }
  }
  video_probe = nullptr;
}

// A screenshot the script asked for is taken by the OpenGL presenter as it
// next presents; a run that ends first (at --exit-at-frame, here under
// turbo, which presents only every 16th frame) has not done what its script
// asked, and ends with status 3 and the screenshot as its exit reason.
TEST_F(DesktopMain, AScriptScreenshotStillUntakenWhenTheRunEndsFailsTheRun) {
  std::string xvfb;
  if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  skvtest::SoftwareGlDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;
  env = {{"SDL_VIDEODRIVER", "x11"}};
  const char config[] = "[Graphics]\nOutputMethod = OpenGL\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), config, sizeof config - 1));
  const char script[] = "turbo on\nscreenshot\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("run.script"), script, sizeof script - 1));
  RunResult r = Run({dir.file("demo.sfc"), "--script", dir.file("run.script"), "--exit-at-frame", "3"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.frames, 3);
  EXPECT_TRUE(r.Crumb("renderer initialized: opengl")) << r.err;
  EXPECT_NE(r.out.find("screenshot requested\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.Crumb("exit: script screenshot failed: not taken before the run ended after 3 frames")) << r.err;
  EXPECT_TRUE(skvtest::ListDir(dir.file("screenshots")).empty());
}

// Command lines that cannot do what they ask end with their status and the
// line that says why, and nothing that pretends otherwise.
TEST_F(DesktopMain, ExitStatusesOfRefusedStarts) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain"), "x", 1));  // a file where a folder would be
  const std::string demo_path = dir.file("demo.sfc"), gone = dir.file("gone.sfc");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string err_part;
    std::vector<std::string> absent = {};  // never printed
  };
  const Case cases[] = {
      // The usage names the capture's size when none is given.
      {"help", {"--help", "--bogus"}, 0,
       "  --capture-size WxH    drawable size a window would have (default 1920x1080).\n", {"(default native)"}},
      {"unknown option", {"--bogus"}, 2, "unknown option: --bogus\n"},
      {"parse error", {"--capture-size", "1x1"}, 2, "--capture-size expects WxH, got '1x1'\n"},
      {"a size with more than two numbers", {"--capture-size", "64x48x9"}, 2, "--capture-size expects WxH, got '64x48x9'\n"},
      {"both launcher switches", {"--launcher", "--no-launcher"}, 2, "--launcher and --no-launcher"},
      {"a capture range that ends before it starts",
       {demo_path, "--capture-out", dir.file("frames"), "--capture-from", "5", "--capture-to", "3", "--exit-at-frame",
        "6"},
       2, "--capture-from 5 comes after --capture-to 3: no frame would be captured\n", {"capture: "}},
      {"a capture every 0 frames", {demo_path, "--capture-every", "0", "--exit-at-frame", "1"}, 2,
       "--capture-every expects a number of frames from 1 up, got '0'\n"},
      {"a capture every abc frames", {demo_path, "--capture-every", "abc", "--exit-at-frame", "1"}, 2,
       "--capture-every expects a number of frames from 1 up, got 'abc'\n"},
      {"a second ROM", {demo_path, dir.file("other.sfc"), "--exit-at-frame", "1"}, 2,
       "unexpected argument: " + dir.file("other.sfc") + " (only one ROM can be named)\n", {"rom resolved: "}},
      {"frame dumps into a path through a file",
       {demo_path, "--framedump", dir.file("plain/frames"), "--exit-at-frame", "1"}, 3,
       "framedump: cannot write to '" + dir.file("plain/frames") + "': Not a directory\n",
       {"framedump: writing to", "entering main loop"}},
      {"frame dumps into a folder whose parent is missing",
       {demo_path, "--framedump", dir.file("none/frames"), "--exit-at-frame", "1"}, 3,
       "framedump: cannot write to '" + dir.file("none/frames") + "': No such file or directory\n",
       {"framedump: writing to", "entering main loop"}},
      {"a named ROM that does not exist", {gone, "--exit-at-frame", "1"}, 1,
       "[Launcher] Cannot open '" + gone + "': the file does not exist\n",
       {"continuing anyway", "unable to load rom", "ROM unreadable", "usage: ", "You must legally own"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    for (const std::string &text : c.absent) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    EXPECT_FALSE(skvtest::FileExists(dir.file("frames")));
    EXPECT_FALSE(skvtest::FileExists(dir.file("none")));
  }
  d.game_info = nullptr;
  RunResult r = Run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "didediroro_desktop_main: descriptor needs display_name and game_info\n");
}

// A path option relative to a start folder so deep that the two together
// pass what a path holds cannot be made absolute: the start is refused with
// status 2 before it changes into the executable's folder, where a
// namesake would be loaded (and a resume state deleted) instead.
TEST_F(DesktopMain, APathOptionThatCannotBeMadeAbsoluteIsRefused) {
  start_folder = skvtest::LongPath(dir.path(), 3000);
  std::filesystem::create_directories(start_folder);
  // The same name beside the executable is short enough to open.
  const std::string namesake = skvtest::LongPath(dir.path(), dir.path().size() + 1 + 1200);
  const std::string relative = namesake.substr(dir.path().size() + 1);
  ASSERT_TRUE(skvtest::WriteFileBytes(namesake, "state", 5));
  for (const char *option : {"--resume-state", "--load-state", "--rom"}) {
    SCOPED_TRACE(option);
    RunResult r = Run({option, relative, "--exit-at-frame", "1"});
    EXPECT_EQ(r.status, 2) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("\n" + std::string(option) + " is refused: its full path would be longer than 4095 bytes: "),
              std::string::npos)
        << r.err.substr(0, 300);
    EXPECT_TRUE(r.Crumb(std::string("exit: command line refused: ") + option + " is refused"));
    EXPECT_EQ(skvtest::ReadText(namesake), "state");  // the namesake is neither loaded nor deleted
  }
}

// An empty text in the descriptor is no text: the game's name is still
// required, and the version, the default configuration and the other
// optional texts fall back to the host's own.
TEST_F(DesktopMain, EmptyDescriptorTextsCountAsAbsent) {
  d.version = "";
  d.default_config = "";
  // The other texts empty as well: the start goes on, each on its fallback.
  d.window_title = "";
  d.launcher_title = "";
  d.launcher_gesture = "";
  d.rom_note = "";
  d.env_prefix = "";
  d.game_id = "";
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Crumb("host_report: Test Game dev")) << r.err;
  EXPECT_EQ(ReadText(dir.file("config.ini")), kDefaultConfigIniContent);

  d.display_name = "";
  r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "didediroro_desktop_main: descriptor needs display_name and game_info\n");
  EXPECT_EQ(r.frames, 0);
}

TEST_F(DesktopMain, NoRomMeansUsageAndStatusOne) {
  RunResult r = Run({"--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("usage: "), std::string::npos);
  EXPECT_NE(r.err.find("\nYou must legally own a copy of Test Game.\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.Crumb("exit: no ROM named, remembered or chosen")) << r.err;
  EXPECT_EQ(r.frames, 0);
}

TEST_F(DesktopMain, BuiltinRomRunsWhenNothingIsChosenAndNoDialogExists) {
  builtin = &other;
  RunResult r = Run({"--exit-at-frame", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.frames, 2);
  EXPECT_NE(r.err.find("[Launcher] ROM not recognized: 'built-in test ROM'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Test Game needs Test Game (TST) (SHA-256 " + expected + ")"), std::string::npos);
  EXPECT_NE(r.err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
  EXPECT_TRUE(r.Crumb("rom resolved: built-in test ROM"));
  EXPECT_FALSE(skvtest::FileExists(dir.file("rom.cfg")));  // nothing to remember

  // A dialog on the system changes nothing: the program's own ROM is the
  // default, and the dialog is not opened.
  picker = [](char *, size_t) -> int { _exit(99); };
  RunResult dialog = Run({"--exit-at-frame", "2"});
  EXPECT_EQ(dialog.status, 0) << dialog.err;
  EXPECT_TRUE(dialog.Crumb("rom resolved: built-in test ROM"));

  // A remembered ROM that the check refuses still goes to the dialog, and
  // cancelling it ends the start.
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), (dir.file("other.sfc") + "\n").data(),
                                      dir.file("other.sfc").size() + 1));
  picker = [](char *, size_t) { return 0; };
  RunResult asked = Run({"--exit-at-frame", "2"});
  EXPECT_EQ(asked.status, 1);
  EXPECT_NE(asked.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);
}

// A launcher standing in for the real one: it notes what its model makes of
// the ROM it was handed, then plays that ROM.
std::string g_launcher_record;
int PlayingLauncher(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *config, const char *,
                    const char *cached, char *rom_out, size_t rom_out_size) {
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), s, config, cached);
  FILE *f = fopen(g_launcher_record.c_str(), "w");
  fprintf(f, "handed %s\nbuilt in %d\nshown %s\nsize %s\nplayable %d\n", cached ? cached : "(none)",
          config->running_rom_builtin, model->rom_file_name, model->rom_size_text,
          launcher_model_can_launch(model.get()));
  fclose(f);
  snprintf(rom_out, rom_out_size, "%s", model->rom_path);
  return 0;
}

// --launcher --builtin-rom (the in-game launcher's restart into the
// launcher over the built-in ROM) opens the launcher on that ROM, read from
// its bytes, not from a file its label happens to name nor the ROM rom.cfg
// remembers; PLAY runs it, and neither path file takes its label.
TEST_F(DesktopMain, ALauncherAskedForTheBuiltInRomOpensOnItAndPlaysIt) {
  builtin = &other;
  launcher_runner = PlayingLauncher;
  g_launcher_record = dir.file("launcher.txt");
  const std::string remembered = dir.file("demo.sfc") + "\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), remembered.data(), remembered.size()));
  // No display: the run ends at the window, after the ROM is resolved.
  env["SDL_VIDEODRIVER"] = "x11";
  unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (bool decoy : {false, true}) {
    SCOPED_TRACE(decoy ? "a file named as the label" : "no file of that name");
    unlink(g_launcher_record.c_str());  // each pass's launcher writes its own
    if (decoy) ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("built-in test ROM"), "decoy", 5));
    RunResult r = Run({"--launcher", "--builtin-rom", "--exit-at-frame", "1"});
    EXPECT_TRUE(r.Crumb("launcher: opening GUI")) << r.err;
    const std::string mbit = std::to_string(other.size() >> 17) + " Mbit";
    const std::string record = ReadText(g_launcher_record);
    EXPECT_EQ(
        record.rfind("handed built-in test ROM\nbuilt in 1\nshown built-in test ROM (built into the program)\n", 0), 0u)
        << record;
    EXPECT_NE(record.find(mbit), std::string::npos) << record;
    EXPECT_NE(record.find("playable 1\n"), std::string::npos) << record;
    EXPECT_TRUE(r.Crumb("rom resolved: built-in test ROM")) << r.err;
    EXPECT_EQ(ReadText(dir.file("rom.cfg")), remembered);
    EXPECT_FALSE(skvtest::FileExists(dir.file("disc.cfg")));
  }

  // A program with no ROM built into it refuses the option before any
  // launcher opens.
  builtin = nullptr;
  RunResult none = Run({"--launcher", "--builtin-rom", "--exit-at-frame", "1"});
  EXPECT_EQ(none.status, 2) << none.err;
  EXPECT_NE(none.err.find("--builtin-rom: this program has no ROM built into it\n"), std::string::npos) << none.err;
  EXPECT_FALSE(none.Crumb("launcher: opening GUI")) << none.err;
}

// Where no dialog can ask for another file, a remembered ROM that the check
// refuses is named with its verdict, on standard error and in a box, before
// the built-in ROM is even checked and before the machine exists; without
// a built-in ROM the start then ends.
TEST_F(DesktopMain, RefusedRememberedRomIsNamedBeforeAnythingRunsInItsPlace) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), (dir.file("other.sfc") + "\n").data(),
                                      dir.file("other.sfc").size() + 1));
  const std::string refused = "[Launcher] The remembered ROM '" + dir.file("other.sfc") +
                              "' was refused (ROM not recognized)";
  const std::string why = "This file does not match any known dump (its SHA-256 is " + Sha256Hex(other) + ")";
  struct Case {
    bool builtin;
    int status;
    const char *after;  // printed after the notice
  };
  const Case cases[] = {
      {true, 0, "[Launcher] ROM not recognized: 'built-in test ROM'"},
      {false, 1, "\nYou must legally own a copy of Test Game.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.builtin);
    builtin = c.builtin ? &other : nullptr;
    RunResult r = Run({"--exit-at-frame", "1"});
    EXPECT_EQ(r.status, c.status) << r.err;
    size_t notice = r.err.find(refused);
    ASSERT_NE(notice, std::string::npos) << r.err;
    const std::string tail = c.builtin ? "; running the built-in test ROM instead\n" : "\n";
    EXPECT_EQ(r.err.substr(notice + refused.size(), tail.size()), tail) << r.err;
    EXPECT_LT(notice, r.err.find(c.after)) << r.err;
    EXPECT_NE(r.boxes.find("title=ROM not recognized\ntext=The remembered ROM '" + dir.file("other.sfc") +
                               "' was refused.\n\n"),
              std::string::npos)
        << r.boxes;
    EXPECT_NE(r.boxes.find(why), std::string::npos) << r.boxes;
    EXPECT_NE(r.boxes.find("machine=0\n"), std::string::npos) << r.boxes;
    EXPECT_EQ(r.boxes.find("built-in test ROM runs instead") != std::string::npos, c.builtin) << r.boxes;
  }
}

TEST_F(DesktopMain, ExpectedFileBesideTheExecutableAndCachedRom) {
  d.rom_filename = "demo.sfc";
  RunResult found = Run({"--exit-at-frame", "1"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.Crumb("rom resolved: " + dir.file("demo.sfc")));

  // Without the expected file rom.cfg supplies the ROM, checked strictly:
  // another dump there is refused, and with no dialog the start fails.
  d.rom_filename = nullptr;
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), (dir.file("other.sfc") + "\n").data(),
                                      dir.file("other.sfc").size() + 1));
  RunResult refused = Run({"--exit-at-frame", "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("[Launcher] ROM not recognized: '" + dir.file("other.sfc") + "'"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("continuing anyway"), std::string::npos);
}

TEST_F(DesktopMain, ModTargetOnlyGuardsEnabledPackages) {
  d.game_id = "test-game";
  // A ROM named on the command line runs even though it is not the
  // catalog's target, as long as no package feature depends on it.
  RunResult plain = Run({dir.file("other.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  mod_features = 1;
  RunResult guarded = Run({dir.file("other.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(guarded.status, 1);
  EXPECT_NE(guarded.err.find("mods: plan rejected: The selected ROM does not match this mod catalog target.\n"),
            std::string::npos)
      << guarded.err;
  RunResult right = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(right.status, 0) << right.err;

  // The built-in ROM is held to the target by its own digest, as a file is.
  struct BuiltinCase {
    const std::vector<uint8_t> *rom;
    int status;
  } builtins[] = {{&other, 1}, {&demo, 0}};
  for (const BuiltinCase &c : builtins) {
    SCOPED_TRACE(c.status);
    builtin = c.rom;
    unlink(dir.file("rom.cfg").c_str());  // nothing remembered: the built-in ROM runs
    RunResult r = Run({"--exit-at-frame", "1"});
    EXPECT_TRUE(r.Crumb("rom resolved: built-in test ROM")) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.find("mods: plan rejected: The selected ROM does not match this mod catalog target.\n") !=
                  std::string::npos,
              c.status == 1)
        << r.err;
  }
}

// A build made without the game's digest runs every ROM as another ROM,
// named on the command line or built in, and never shows the placeholder.
TEST_F(DesktopMain, UnknownDigestRunsEveryRomAsAnotherRom) {
  const std::string zeros(64, '0');
  d.rom_sha256 = zeros.c_str();
  d.rom_crc32 = "00000000";
  for (bool built_in : {false, true}) {
    SCOPED_TRACE(built_in);
    builtin = built_in ? &demo : nullptr;
    unlink(dir.file("rom.cfg").c_str());
    RunResult r = built_in ? Run({"--exit-at-frame", "1"}) : Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.frames, 1);
    EXPECT_NE(r.err.find("[Launcher] ROM not recognized: '"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Its SHA-256 is " + expected + ". This build was made without the digest of Test Game's "
                         "own dump"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
    EXPECT_EQ(r.err.find(zeros), std::string::npos) << r.err;
    // Not the game: its battery file is the ROM's own.
    EXPECT_TRUE(r.Crumb("battery file: rom-" + expected.substr(0, 16) + ".srm")) << testing::PrintToString(r.crumbs);
  }
}

TEST_F(DesktopMain, DieEndsAHeadlessRunWithStatusOneAndNoBox) {
  // A named ROM the machine cannot load (a DSP board it does not model)
  // reaches the load, which refuses it with the machine's reason.
  std::vector<uint8_t> dsp_board = other;
  dsp_board[0x7FD6] = 0x05;
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("dsp.sfc"), dsp_board.data(), dsp_board.size()));
  RunResult r = Run({dir.file("dsp.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: unable to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n"),
            std::string::npos)
      << r.err;
  // Refusing a ROM is no crash: no crash report is kept for it.
  EXPECT_EQ(r.err.find("crash report preserved"), std::string::npos) << r.err;
  for (const std::string &name : skvtest::ListDir(dir.path()))
    EXPECT_EQ(name.rfind("crash_report_", 0), std::string::npos) << name;
}

// A start asked to begin from a saved moment that cannot be loaded ends with
// a message and status 1, rather than play on from power-on as if it had.
TEST_F(DesktopMain, LoadStateThatFailsEndsTheStart) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("damaged.sav"), "not a state", 11));
  for (const char *name : {"damaged.sav", "gone.sav"}) {
    SCOPED_TRACE(name);
    RunResult r = Run({dir.file("demo.sfc"), "--load-state", dir.file(name), "--exit-at-frame", "3"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.frames, 0);
    EXPECT_NE(r.err.find("[host] --load-state: cannot load " + dir.file(name) +
                         " (missing, damaged, or not a state of this game)\n"),
              std::string::npos)
        << r.err;
  }
}

// A start refused for a script it cannot read or a frame dump folder it
// cannot write is refused before anything it cannot undo: the state
// --resume-state names, which a start that loads it deletes, stays for the
// next start, and no config.ini is written.  Started from another folder,
// it leaves its exit report beside the executable, where every run leaves
// it, with an exit line that says why.
TEST_F(DesktopMain, ARefusedScriptOrFrameDumpLeavesTheResumeStateOnDisk) {
  const char autosave[] = "[General]\nAutosave = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), autosave, sizeof autosave - 1));
  RunResult saved = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  std::vector<uint8_t> state;  // a state of this ROM: the autosave written at that exit
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/hosttest_save0.sav"), state));
  const char plain[] = "[General]\nAutosave = 0\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), plain, sizeof plain - 1));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("file"), "x", 1));  // a file where a folder would be
  const std::string resume = dir.file("resume.sav"), elsewhere = dir.file("elsewhere");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string err_part;  // "" for a start that goes on
    std::string exit_line;  // in the exit report
    std::map<std::string, std::string> env = {};
  };
  const Case cases[] = {
      {"frame dumps into a path through a file", {"--framedump", dir.file("file/frames")}, 3,
       "framedump: cannot write to '" + dir.file("file/frames") + "': Not a directory\n",
       "exit: framedump: cannot write to '" + dir.file("file/frames") + "': Not a directory"},
      {"frame dumps up to a frame past the last", {"--framedump", dir.file("frames")}, 3,
       "framedump: DIDEDIRORO_FRAMEDUMP_END=4294967296 is past the last frame, 4294967295\n",
       "exit: framedump: DIDEDIRORO_FRAMEDUMP_END=4294967296 is past the last frame, 4294967295",
       {{"DIDEDIRORO_FRAMEDUMP_END", "4294967296"}}},
      {"a script that does not exist", {"--script", dir.file("none.txt")}, 3,
       "script: cannot open '" + dir.file("none.txt") + "': it does not exist\n",
       "exit: script: cannot open '" + dir.file("none.txt") + "': it does not exist"},
      {"a script that is a folder", {"--script", elsewhere}, 3,
       "script: cannot open '" + elsewhere + "': it is a folder, not a file\n",
       "exit: script: cannot open '" + elsewhere + "': it is a folder, not a file"},
      {"nothing refused: the state loads and goes", {}, 0, "", "exit: RUN_FRAMES reached after 1 frames"},
  };
  write_report = true;
  start_folder = elsewhere;
  const std::map<std::string, std::string> base_env = env;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    env = base_env;
    env.insert(c.env.begin(), c.env.end());
    ASSERT_TRUE(skvtest::WriteFileBytes(resume, state.data(), state.size()));
    unlink(dir.file("last_run_report.json").c_str());
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(elsewhere);
    if (c.status != 0) unlink(dir.file("config.ini").c_str());
    else ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), plain, sizeof plain - 1));
    std::vector<std::string> args = {dir.file("demo.sfc"), "--resume-state", resume, "--exit-at-frame", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(skvtest::FileExists(resume), c.status != 0);
    const std::string report = ReadText(dir.file("last_run_report.json"));
    EXPECT_NE(report.find(c.exit_line), std::string::npos) << report;
    EXPECT_TRUE(skvtest::ListDir(elsewhere).empty()) << "the start folder was written to";
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
      EXPECT_FALSE(r.Crumb("SDL init ok")) << r.err;
      EXPECT_EQ(r.frames, 0);
      EXPECT_FALSE(skvtest::FileExists(dir.file("config.ini")));
    } else {
      EXPECT_TRUE(r.Crumb("resume state loaded: " + resume)) << r.err;
    }
    EXPECT_FALSE(skvtest::FileExists(dir.file("frames")));
  }
  env = base_env;
  start_folder.clear();
}

// Temporary files of writes killed part-way (ours carry the writer's
// process id) are removed at the next start beside the saves and the
// configuration, where the real file is whole, and those of a slot's
// picture even without it (the next save draws it again); one of a writer
// still running, or of another name, stays.
TEST_F(DesktopMain, LeftoversOfInterruptedWritesGoAtTheNextStart) {
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
  const std::string dead = ".tmp-2147483646-0x55d0c0ffee10-0";
  const std::string alive = ".tmp-" + std::to_string(getpid()) + "-0x55d0c0ffee10-1";
  struct File {
    std::string name;
    bool stays;
  } files[] = {
      {"saves/hosttest_save1.sav", true},
      {"saves/hosttest_save1.sav" + dead, false},
      {"saves/hosttest_save1.sav.thumb" + dead, false},  // no picture beside it: drawn again at a save
      {"saves/hosttest_save1.sav" + alive, true},
      {"config.ini", true},
      {"config.ini" + dead, false},
      {"notes.txt", true},
      {"notes.txt.tmp", true},  // not one of ours
      {"saves/resume.sav" + dead, false},  // a restart's state of an earlier build, with no state beside it
      {"saves/resume-77.sav" + dead, false},  // a restart's state, with no state beside it
      {"saves/resume-77.sav" + alive, true},  // one still being written
  };
  for (const File &f : files) ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(f.name), "x", 1)) << f.name;
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const File &f : files) EXPECT_EQ(skvtest::FileExists(dir.file(f.name)), f.stays) << f.name;
  EXPECT_NE(r.err.find("[saves] removed 1 unfinished temporary file in saves\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[saves] removed 1 unfinished temporary file of the saves and their copies\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[config] removed 1 unfinished temporary file beside the configuration\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[saves] removed 2 unfinished temporary files of restarts' states\n"), std::string::npos)
      << r.err;
}

TEST_F(DesktopMain, SettingsShapeTheWindow) {
  struct Case {
    const char *config;
    std::map<std::string, std::string> env;
    const char *crumb;
    const char *err = nullptr;  // a message the start prints
  };
  const Case cases[] = {
      {"[Graphics]\nWindowScale = 1\n", {}, "window created: 320x240 flags=0x20"},
      {"[Graphics]\nWindowScale = 0\n", {}, "window created: 640x480 flags=0x20"},
      {"[Graphics]\nWindowScale = 12\n", {}, "window created: 3200x2400 flags=0x20"},
      {"[Graphics]\nWindowSize = 500x400\n", {}, "window created: 500x400 flags=0x20"},
      // Larger than the display (SDL's dummy one is 1024x768): clamped, and the key named.
      {"[Graphics]\nWindowSize = 100000x400\n", {}, "window created: 1024x400 flags=0x20",
       "[config.ini] [Graphics] WindowSize = 100000x400 is larger than the display (1024x768); using 1024x400\n"},
      {"[Graphics]\nWindowSize = 99999999999x99999999999\n", {}, "window created: 1024x768 flags=0x20",
       "WindowSize = 2147483647x2147483647 is larger than the display"},
      // Hidden wins over fullscreen: a hidden, windowed window.
      {"[Graphics]\nFullscreen = 2\nWindowScale = 1\n", {{"DIDEDIRORO_WINDOW_HIDDEN", "1"}},
       "window created: 320x240 flags=0x28"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), c.config, strlen(c.config)));
    for (const auto &kv : c.env) env[kv.first] = kv.second;
    RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
    for (const auto &kv : c.env) env.erase(kv.first);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.Crumb(c.crumb)) << testing::PrintToString(r.crumbs);
    if (c.err) EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(DesktopMain, LauncherDecision) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char *config;
    const char *cached;  // rom.cfg content, or null
    bool opens;
    bool skipped;  // SkipLauncher took the cached ROM
  };
  const std::string demo_path = dir.file("demo.sfc");
  const Case cases[] = {
      {"forced", {"--launcher", demo_path}, {}, "", nullptr, true, false},
      {"ROM argument", {demo_path}, {}, "", nullptr, false, false},
      {"--no-launcher", {"--no-launcher", demo_path}, {}, "", nullptr, false, false},
      {"--paused wins over --launcher", {"--launcher", "--paused", demo_path}, {}, "", nullptr, false, false},
      {"environment", {"--launcher", demo_path}, {{"DIDEDIRORO_NO_LAUNCHER", "1"}}, "", nullptr, false, false},
      {"dummy video driver", {"--launcher", demo_path}, {{"SDL_VIDEODRIVER", "dummy"}}, "", nullptr, false, false},
      {"SkipLauncher with a cached ROM", {}, {}, "[General]\nSkipLauncher = 1\n", "other.sfc", false, true},
      {"SkipLauncher with a stale rom.cfg", {}, {}, "[General]\nSkipLauncher = 1\n", "gone.sfc", true, false},
      {"plain start", {}, {}, "", "other.sfc", true, false},
  };
  // Every run stops at the mod commit, right after the decision and before
  // SDL starts: the catalog target matches none of the files.
  const std::string target(64, '1');
  d.rom_sha256 = target.c_str();
  d.game_id = "test-game";
  mod_features = 1;
  // No display at all: a DISPLAY left behind by an earlier test could name
  // a server another test process has started since, and the launcher
  // would open on it.
  unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    env = {{"SDL_VIDEODRIVER", "x11"}};
    for (const auto &kv : c.env) env[kv.first] = kv.second;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), c.config, strlen(c.config)));
    unlink(dir.file("rom.cfg").c_str());
    if (c.cached) {
      std::string line = dir.file(c.cached) + "\n";
      ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), line.data(), line.size()));
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--exit-at-frame", "1"});
    RunResult r = Run(args);
    EXPECT_EQ(r.Crumb("launcher: opening GUI"), c.opens);
    EXPECT_EQ(r.Crumb("launcher skipped (SkipLauncher=1, cached rom)"), c.skipped);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.Crumb("SDL init ok"));
    if (c.opens) {
      // The launcher's own entry ran and, with no window, changed nothing.
      EXPECT_TRUE(r.Crumb("launcher: action=2 rom=(none)"));
      EXPECT_EQ(skvtest::ReadText(dir.file("config.ini")), c.config);
      EXPECT_FALSE(skvtest::FileExists(dir.file("launcher-window.ini")));
    }
    if (c.skipped) {
      // Taken as it is: no identity check of the cached ROM.
      EXPECT_TRUE(r.Crumb("rom resolved: " + dir.file("other.sfc")));
      EXPECT_EQ(r.err.find("[Launcher] ROM not recognized"), std::string::npos) << r.err;
    }
  }
}

// The dashboard's taps of the child's launcher, one line each in .taps of
// the working directory: the label, then the rectangle and enabled flag.
void TapToFile(const char *label, float x0, float y0, float x1, float y1, int enabled) {
  if (FILE *f = fopen(".taps", "a")) {
    fprintf(f, "%s\t%d\t%d\t%d\n", label, int((x0 + x1) / 2), int((y0 + y1) / 2), enabled);
    fclose(f);
  }
}

TEST_F(DesktopMain, ForcedLauncherVerifiesTheRomPlaysItAndRemembersIt) {
  std::string xvfb;
  if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  skvtest::SoftwareGlDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;
  const std::string demo_path = dir.file("demo.sfc");
  unlink(dir.file("rom.cfg").c_str());
  // The launcher checks every digest the descriptor names.
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", crc32_compute(demo.data(), demo.size()));
  d.rom_crc32 = crc;
  // The first run shows the dashboard and closes; its taps say where PLAY
  // is and what the game panel concluded.  The second run presses PLAY.
  auto launch = [&](const std::string &script) {
    env = {{"SDL_VIDEODRIVER", "x11"}, {"LNG_SCRIPT", "size:1280x720;wait:6;" + script}};
    unlink(dir.file(".taps").c_str());
    RunResult r = Run({"--launcher", demo_path, "--exit-at-frame", "3"});
    return r;
  };
  launcher_look_set_tap(TapToFile);  // the children inherit it
  RunResult looked = launch("quit");
  launcher_look_set_tap(nullptr);
  EXPECT_TRUE(looked.Crumb("launcher: opening GUI")) << looked.err;
  EXPECT_TRUE(looked.Crumb("launcher: action=1 rom=(none)")) << looked.err;
  EXPECT_EQ(looked.frames, 0);
  const std::string taps = ReadText(dir.file(".taps"));
  EXPECT_NE(taps.find("ROM verified"), std::string::npos) << taps;
  int x = -1, y = -1, enabled = 0;
  const size_t play = taps.rfind("\nPLAY\t");  // as the last frame drew it
  if (play != std::string::npos) sscanf(taps.c_str() + play + 6, "%d\t%d\t%d", &x, &y, &enabled);
  ASSERT_GE(x, 0) << "no PLAY button was drawn";
  EXPECT_EQ(enabled, 1);
  unlink(dir.file("rom.cfg").c_str());  // a closed launcher also remembers the verified pick

  RunResult played = launch("click:" + std::to_string(x) + "," + std::to_string(y) + ";wait:60;quit");
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_TRUE(played.Crumb("launcher: action=0 rom=" + demo_path)) << played.err;
  EXPECT_TRUE(played.Crumb("rom resolved: " + demo_path));
  EXPECT_EQ(played.frames, 3);  // the game ran the chosen ROM
  EXPECT_EQ(ReadText(dir.file("rom.cfg")), demo_path + "\n");
}

TEST_F(DesktopMain, FatalSignalsReportTheGuestAndEndWithTheirStatus) {
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
    SCOPED_TRACE(sig);
    crash_signal = sig;
    RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "5"});
    EXPECT_EQ(r.status, 128 + sig);
    // The abort signal is reported as a signal; faults as exceptions with
    // the signal number as their code.
    char head[64];
    snprintf(head, sizeof head, "\n*** SEH CRASH code=0x%08X at ", unsigned(sig));
    if (sig == SIGABRT)
      EXPECT_NE(r.err.find("\n*** CRASH (signal 6) in ovrane func: (none) ***\n  CpuState: A="), std::string::npos)
          << r.err;
    else
      EXPECT_NE(r.err.find(head), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" ***\n  CpuState: A="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" m=1 x=1 e=1\n"), std::string::npos) << r.err;
  }
  // A stack overflow is still reported: the handler has a stack of its own.
  crash_signal = -1;
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "5"});
  EXPECT_EQ(r.status, 128 + SIGSEGV);
  EXPECT_NE(r.err.find("*** SEH CRASH code=0x0000000B"), std::string::npos) << r.err;
}

TEST_F(DesktopMain, WarnsWhenTheLocaleIsNotUtf8) {
  env = {{"SDL_VIDEODRIVER", "dummy"}, {"LC_ALL", "C"}};
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[host] locale C is not UTF-8; paths with non-ASCII characters may fail\n"),
            std::string::npos);
  env["LC_ALL"] = "C.UTF-8";
  r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.err.find("is not UTF-8"), std::string::npos);
}

// The stand-in launcher window of the start table below: it writes down
// which key player 1's A has in the launcher's bindings and where the font
// it would draw with is (resolved), then quits.
std::string s_launcher_facts;  // the file it writes them to
int SeenByLauncherOpen(LauncherPlatform *p, const char *, int, int) {
  memset(p, 0, sizeof *p);
  return 1;
}
void SeenByLauncherClose(LauncherPlatform *) {}
int SeenByLauncherRun(LauncherPlatform *, LauncherModel *, const LauncherTheme *) {
  char font[4096] = "(not found)";
  if (!realpath(asset("assets/fonts/LatoLatin-Regular.ttf").c_str(), font)) snprintf(font, sizeof font, "(not found)");
  if (FILE *f = fopen(s_launcher_facts.c_str(), "w")) {
    fprintf(f, "a=%d\nfont=%s\n", int(ovraneui_keybinds_get_button(0, 0)), font);
    fclose(f);
  }
  return 0;  // the window closed: quit
}

// The player's files beside the executable are found however the program
// was started: from another folder by a path with a folder part, from its
// own folder by "./", by its absolute path, or by a bare name found on PATH,
// with or without --config (which keeps the start folder as the working
// folder).  The game plays on the keybinds.ini beside the executable, and
// the launcher edits that same file and draws with the fonts there.
TEST_F(DesktopMain, ThePlayersFilesAreFoundFromAnyStart) {
  const std::string bin = dir.file("bin"), elsewhere = dir.file("elsewhere");
  std::filesystem::create_directories(bin + "/assets/fonts");
  std::filesystem::create_directories(elsewhere);
  ASSERT_TRUE(skvtest::WriteFileBytes(bin + "/assets/fonts/LatoLatin-Regular.ttf", "font", 4));
  const char binds[] = "[player1]\na = Q\n";
  const int kQ = 20;  // SDL's scancode of Q; A is X (27) by default
  struct Start {
    const char *name, *folder, *argv0;  // folder relative to the test folder; "" is the test folder
  };
  const std::string absolute = bin + "/game";
  const Start starts[] = {
      {"a path with a folder part", "", "bin/game"},
      {"./ in its own folder", "bin", "./game"},
      {"its absolute path", "elsewhere", absolute.c_str()},
      {"a bare name on PATH", "elsewhere", "game"},
  };
  for (const Start &start : starts)
    for (bool with_config : {false, true}) {
      SCOPED_TRACE(std::string(start.name) + (with_config ? " with --config" : ""));
      const std::string from = start.folder[0] ? dir.file(start.folder) : dir.path();
      std::filesystem::remove(from + "/keybinds.ini");
      ASSERT_TRUE(skvtest::WriteFileBytes(bin + "/keybinds.ini", binds, sizeof binds - 1));
      ASSERT_TRUE(skvtest::WriteFileBytes(from + "/mine.ini", "", 0));
      for (bool launcher : {true, false}) {
        s_launcher_facts = dir.file(".launcher");
        unlink(s_launcher_facts.c_str());
        std::vector<std::string> args;
        if (with_config) args = {"--config", "mine.ini"};
        if (launcher) args.push_back("--launcher");
        else args.insert(args.end(), {dir.file("demo.sfc"), "--exit-at-frame", "1"});
        std::vector<skvtest::EnvEdit> edits = {skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy"),
                                               skvtest::EnvSet("PATH", bin)};
        // The launcher is considered only off the dummy driver; its window
        // here is the stand-in's, which touches no video at all.
        edits.push_back(launcher ? skvtest::EnvUnset("SDL_VIDEODRIVER") : skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"));
        const std::string a_file = dir.file(".a");
        skvtest::ProgramOutcome o =
            skvtest::RunProgramInChild(dir, "bin/game", args, edits, [&](int argc, char **argv) {
              static const LauncherEntryPlatform calls = {SeenByLauncherOpen, SeenByLauncherClose, nullptr,
                                                          SeenByLauncherRun};
              launcher_entry_set_platform(&calls);
              HostSetMessageBoxHandler(RecordBox);
              if (chdir(from.c_str()) != 0) return 99;
              std::string argv0 = start.argv0;
              argv[0] = argv0.data();
              int status = didediroro_desktop_main(&d, argc, argv);
              if (FILE *f = fopen(a_file.c_str(), "w")) {
                fprintf(f, "%d", int(keybinds_get_button(0, 0)));
                fclose(f);
              }
              return status;
            });
        ASSERT_EQ(o.status, 0) << o.err;
        if (launcher) {
          EXPECT_EQ(ReadText(s_launcher_facts),
                    "a=" + std::to_string(kQ) + "\nfont=" +
                        std::filesystem::canonical(bin + "/assets/fonts/LatoLatin-Regular.ttf").string() + "\n");
        } else {
          EXPECT_NE(o.out.find("[Keybinds] Loaded " + bin + "/keybinds.ini\n"), std::string::npos) << o.out;
          EXPECT_EQ(ReadText(a_file), std::to_string(kQ));
        }
        EXPECT_FALSE(skvtest::FileExists(from + "/keybinds.ini") && from != bin) << "a second keybinds.ini";
      }
    }
}

TEST_F(DesktopMain, ConfigOptionNamesTheFileAndWritesNoDefaultBesideIt) {
  const char text[] = "[Graphics]\nWindowScale = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("mine.ini"), text, sizeof text - 1));
  RunResult r = Run({"--config", "mine.ini", dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(skvtest::FileExists(dir.file("config.ini")));
  EXPECT_TRUE(r.Crumb("window created: 320x240 "));  // the named file was read
}

// A --config file that is not there yet is made from the defaults and the
// run goes on them, as a start without --config does on the config.ini it
// writes beside the executable; one that can be neither read nor made
// ends the start with the reason.
TEST_F(DesktopMain, AMissingConfigFileIsMadeFromTheDefaults) {
  RunResult plain = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_FALSE(plain.settings.empty());
  const std::string defaults = ReadText(dir.file("config.ini"));
  EXPECT_EQ(defaults, kDefaultConfigIniContent);
  ASSERT_TRUE(std::filesystem::create_directories(dir.file("cfg/afolder")));
  struct Case {
    const char *what;
    std::string config;
    int status;
    std::string told;  // on standard error and as the exit line
  } cases[] = {
      {"a file not there yet", dir.file("cfg/new.ini"), 0, ""},
      {"in a folder not there", dir.file("nowhere/new.ini"), 2,
       "--config names " + dir.file("nowhere/new.ini") + ", which is not there and cannot be made: No such file or "
       "directory"},
      {"a folder", dir.file("cfg/afolder"), 2,
       "--config names " + dir.file("cfg/afolder") + ", which cannot be read: it is a folder"},
  };
  write_report = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir.file("last_run_report.json").c_str());
    RunResult r = Run({"--config", c.config, dir.file("demo.sfc"), "--exit-at-frame", "1"});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.settings, plain.settings);
      EXPECT_EQ(ReadText(c.config), defaults);
      EXPECT_NE(r.out.find("[config.ini] Generated " + c.config + " from the defaults\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("Unable to read config file"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_NE(r.err.find("[config.ini] " + c.told + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.Crumb("exit: " + c.told)) << r.err;
    EXPECT_NE(ReadText(dir.file("last_run_report.json")).find("exit: --config names"), std::string::npos);
    EXPECT_FALSE(r.Crumb("SDL init ok"));
    EXPECT_FALSE(skvtest::FileExists(dir.file("nowhere")));
  }
}

TEST_F(DesktopMain, LuaPortStopsTheStart) {
  env["DIDEDIRORO_LUA_PORT"] = "4000";
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[lua] This build does not include local scripting control\n"), std::string::npos);
  EXPECT_EQ(r.frames, 0);
}

TEST_F(DesktopMain, HostGetenvPrefixes) {
  d.env_prefix = "TESTGAME";
  env = {{"SDL_VIDEODRIVER", "dummy"}, {"TESTGAME_WINDOW_HIDDEN", "1"}};
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Crumb("window created: 960x720 flags=0x28"));
  // The DIDEDIRORO_ name comes first, and an empty value does not count.
  env["DIDEDIRORO_WINDOW_HIDDEN"] = "0";
  r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_TRUE(r.Crumb("window created: 960x720 flags=0x20"));
  env["DIDEDIRORO_WINDOW_HIDDEN"] = "";
  r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  EXPECT_TRUE(r.Crumb("window created: 960x720 flags=0x28"));
}

}  // namespace

namespace {

// A replay playing back keeps away from the player's saves: no autosave is
// loaded at the start (nor written at the end) and every slot lives under
// "replay-saves".  The same configuration without a replay loads slot 0.
// This host never drives the frames of a playback, so the run ends before
// the replay does, and that is exit status 2.
void ReplayParts(SnesReplayFramePart *) {}
const SnesReplayGame kTestReplayGame = [] {
  SnesReplayGame g{};
  g.format_name = "TESTREPLAY";
  g.format_version = 1;
  g.frame_parts = ReplayParts;
  return g;
}();

TEST_F(DesktopMain, ReplayPlaybackNeverTouchesThePlayersSaves) {
  const char text[] = "[General]\nAutosave = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), text, sizeof text - 1));
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // No slot 0 yet: the autosave's load is told as an empty slot.
  EXPECT_TRUE(r.Crumb("savestate load: slot 1 is empty (saves/")) << r.err;
  EXPECT_EQ(r.save_root, "saves");

  const char replay[] = "TESTREPLAY 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("run.replay"), replay, sizeof replay - 1));
  d.replay_session = &kTestReplayGame;
  r = Run({dir.file("demo.sfc"), "--replay-diagnostic", dir.file("run.replay"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.frames, 1) << r.err;
  EXPECT_FALSE(r.Crumb("savestate load: ")) << r.err;
  EXPECT_EQ(r.save_root, "replay-saves");
  EXPECT_EQ(r.quick_path.rfind("replay-saves/", 0), 0u) << r.quick_path;

  // The session refuses a replay next to a script before the host starts.
  r = Run({dir.file("demo.sfc"), "--replay-diagnostic", dir.file("run.replay"), "--script", "s.txt"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("Replay playback cannot be combined with --resume-state or --script.\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.frames, 0);
}

// The profile closes the shutdown's report: after the exit, the video
// totals and the frame service lines, which follow the capture's end.
TEST_F(DesktopMain, ProfileBreadcrumbsFollowTheExitReport) {
  env["DIDEDIRORO_HOST_PROFILE"] = "1";
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const char *order[] = {"exit: RUN_FRAMES reached after 3 frames", "video totals: ", "frame service: ",
                         "video profile window: first=1 last=3 ", "video profile: stage=guest ",
                         "video profile: stage=deadline-wait "};
  int last = -1;
  for (const char *step : order) {
    int at = r.CrumbAt(step);
    EXPECT_GT(at, last) << step << "\n" << r.err;
    last = at;
  }
}

// The frame statistics carry the rate the output really runs at: the
// capture's own rate when frames are mixed per frame, 0 with audio off.
TEST_F(DesktopMain, PostFrameStatsCarryTheOutputRate) {
  d.on_post_frame = NotePostFrame;
  const char off[] = "[Sound]\nEnableAudio = 0\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), off, sizeof off - 1));
  RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "2", "--capture-wav", dir.file("out.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.audio_rate, 48000);
  r = Run({dir.file("demo.sfc"), "--exit-at-frame", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.audio_rate, 0);
}

}  // namespace

// Another ROM run from the game's folder, plain or with a copier header,
// keeps one battery file of its own, named after its digest, and starts
// without the game's battery RAM; the game's save.srm is neither replaced
// nor rotated, and the game's own run, which changes nothing, writes
// nothing.
TEST_F(DesktopMain, OtherRomsNeverTouchTheGamesBatterySave) {
  std::vector<uint8_t> game = skvtest::LoadRom("map_hirom");
  ASSERT_FALSE(game.empty());
  std::string game_sha = Sha256Hex(game);
  d.rom_sha256 = game_sha.c_str();
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), game.data(), game.size()));
  std::vector<uint8_t> headered(512, 0);
  headered.insert(headered.end(), other.begin(), other.end());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("other.smc"), headered.data(), headered.size()));
  std::vector<uint8_t> kept(8192);
  for (size_t i = 0; i < kept.size(); i++) kept[i] = uint8_t(i * 13 + 5);
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("saves/save.srm"), kept.data(), kept.size()));
  const std::string own = "rom-" + Sha256Hex(other).substr(0, 16) + ".srm";

  s_touch_battery = true;  // the other ROM's frame saves
  for (const char *rom : {"other.sfc", "other.smc"}) {
    RunResult r = Run({dir.file(rom), "--exit-at-frame", "1"});
    ASSERT_EQ(r.status, 0) << rom << r.err;
    EXPECT_TRUE(r.Crumb("battery file: " + own)) << rom << r.err;
  }
  std::vector<uint8_t> got;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/save.srm"), got));
  EXPECT_EQ(got, kept);
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/" + own), got));
  ASSERT_EQ(got.size(), 8192u);
  EXPECT_EQ(got[0], 2) << "the other ROM read its own file (both runs counted), not the game's";
  EXPECT_EQ(skvtest::ListDir(dir.file("saves")),
            (std::vector<std::string>{own, own + ".bak", "save.srm"}));

  s_touch_battery = false;
  RunResult r = Run({dir.file("game.sfc"), "--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Crumb("battery file: save.srm")) << r.err;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/save.srm"), got));
  EXPECT_EQ(got, kept) << "the game read its own battery save back";
  EXPECT_FALSE(skvtest::FileExists(dir.file("saves/save.srm.bak"))) << "nothing changed: nothing rotated";
}

// What cannot be a ROM (too small, not a regular file, a ZIP archive
// without one ROM of a ROM's size, whatever the archive's own size), named
// on the command line, lying beside the program under the game's ROM name
// or remembered in rom.cfg, is refused with its reason before anything
// runs: one sentence on standard error, no verdict about running it, no
// battery file, nothing remembered; the game's battery save and its copy
// stay as they were.
TEST_F(DesktopMain, AFileThatCannotBeARomIsRefusedAndNeverTouchesTheBatterySave) {
  std::vector<uint8_t> kept(8192), spare(8192);
  for (size_t i = 0; i < kept.size(); i++) {
    kept[i] = uint8_t(i * 7 + 1);
    spare[i] = uint8_t(i * 11 + 3);
  }
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("saves/save.srm"), kept.data(), kept.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("saves/save.srm.bak"), spare.data(), spare.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("empty.sfc"), "", 0));
  std::vector<uint8_t> bank(32767, 0xEA);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("short.sfc"), bank.data(), bank.size()));
  // Archives larger than one bank, so only the ROM inside can be judged.
  skvzip::Bytes pad(40000);
  for (size_t i = 0; i < pad.size(); i++) pad[i] = uint8_t(i * 13 + i / 251);
  const skvzip::Bytes empty_zip = skvzip::BuildZip({skvzip::Stored("game.sfc", {}), skvzip::Stored("pad.bin", pad)});
  const skvzip::Bytes ten_zip =
      skvzip::BuildZip({skvzip::Stored("game.sfc", skvzip::Bytes(10, 1)), skvzip::Stored("pad.bin", pad)});
  const skvzip::Bytes none_zip = skvzip::BuildZip({skvzip::Stored("readme.txt", skvzip::Text("hello\n"))});
  ASSERT_GE(empty_zip.size(), 32768u);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("empty.zip"), empty_zip.data(), empty_zip.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("ten.zip"), ten_zip.data(), ten_zip.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("none.zip"), none_zip.data(), none_zip.size()));
  ASSERT_EQ(mkdir(dir.file("folder.sfc").c_str(), 0755), 0);
  struct Case {
    const char *what;
    const char *file;
    enum { kNamed, kBeside, kRemembered } how;
    const char *refusal;
  };
  const Case cases[] = {
      {"empty, named", "empty.sfc", Case::kNamed, "0 bytes is too small for a ROM (at least 32768)"},
      {"empty, beside the program", "empty.sfc", Case::kBeside, "0 bytes is too small for a ROM (at least 32768)"},
      {"empty, remembered", "empty.sfc", Case::kRemembered, "0 bytes is too small for a ROM (at least 32768)"},
      {"one byte short of a bank", "short.sfc", Case::kNamed, "32767 bytes is too small for a ROM (at least 32768)"},
      {"a folder, named", "folder.sfc", Case::kNamed, "it is not a regular file"},
      {"a ZIP without a ROM", "none.zip", Case::kNamed, "the ZIP archive holds no .sfc or .smc file"},
      {"a large ZIP holding an empty ROM, named", "empty.zip", Case::kNamed,
       "the ROM inside the ZIP archive: 0 bytes is too small for a ROM (at least 32768)"},
      {"a large ZIP holding an empty ROM, remembered", "empty.zip", Case::kRemembered,
       "the ROM inside the ZIP archive: 0 bytes is too small for a ROM (at least 32768)"},
      {"a large ZIP holding a 10-byte ROM", "ten.zip", Case::kNamed,
       "the ROM inside the ZIP archive: 10 bytes is too small for a ROM (at least 32768)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    d.rom_filename = c.how == Case::kBeside ? c.file : nullptr;
    const std::string path = dir.file(c.file);
    const std::string cached = path + "\n";
    if (c.how == Case::kRemembered)
      ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), cached.data(), cached.size()));
    else
      unlink(dir.file("rom.cfg").c_str());
    std::vector<std::string> args = {"--exit-at-frame", "1"};
    if (c.how == Case::kNamed) args.insert(args.begin(), path);
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.frames, 0);
    EXPECT_NE(r.err.find("[Launcher] Refused '" + path + "': " + c.refusal + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("continuing anyway"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runs as another ROM"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("nothing was run"), std::string::npos) << r.err;
    // One sentence says why: no verdict of the archive or of its bytes beside it.
    EXPECT_EQ(r.err.find("[Launcher] Archive"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ROM not recognized"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Failed to load rom"), std::string::npos) << r.out;
    EXPECT_FALSE(r.Crumb("battery file: ")) << r.err;
    EXPECT_FALSE(r.Crumb("rom resolved: ")) << r.err;
    if (c.how == Case::kRemembered) {
      // No dialog can offer another: the player is told in a box too, under
      // the identity check's title (an archive is called one).
      const std::string title = std::string(c.file).find(".zip") != std::string::npos ? "Archive, not a ROM"
                                                                                      : "ROM unreadable";
      EXPECT_NE(r.err.find("[Launcher] The remembered ROM '" + path + "' was refused (" + title + ")\n"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.boxes.find("title=" + title + "\ntext=The remembered ROM '" + path + "' was refused.\n\n" +
                             RomRefusalSentence(c.refusal)),
                std::string::npos)
          << r.boxes;
    } else {
      EXPECT_FALSE(skvtest::FileExists(dir.file("rom.cfg"))) << "a refused file is never remembered";
    }
    std::vector<uint8_t> got;
    ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/save.srm"), got));
    EXPECT_EQ(got, kept);
    ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/save.srm.bak"), got));
    EXPECT_EQ(got, spare);
    EXPECT_EQ(skvtest::ListDir(dir.file("saves")), (std::vector<std::string>{"save.srm", "save.srm.bak"}));
  }
}

// A remembered file that cannot be a ROM, where no dialog can offer
// another, is refused and the built-in ROM runs in its place: the refusal
// says why and does not claim that nothing runs.
TEST_F(DesktopMain, ARefusedRememberedFileIsFollowedByTheBuiltInRom) {
  builtin = &other;
  const std::string tiny = dir.file("tiny.sfc"), cached = tiny + "\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(tiny, std::string(100, 'x').data(), 100));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), cached.data(), cached.size()));
  RunResult r = Run({"--exit-at-frame", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string refused = "[Launcher] Refused '" + tiny + "': 100 bytes is too small for a ROM (at least 32768)\n";
  const std::string instead = "[Launcher] The remembered ROM '" + tiny +
                              "' was refused (ROM unreadable); running the built-in test ROM instead\n";
  ASSERT_NE(r.err.find(refused), std::string::npos) << r.err;
  EXPECT_GT(r.err.find(instead), r.err.find(refused)) << r.err;
  EXPECT_NE(r.err.find(instead), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("nothing was run"), std::string::npos) << r.err;
  EXPECT_NE(r.boxes.find("100 bytes is too small for a ROM (at least 32768)."), std::string::npos) << r.boxes;
  EXPECT_TRUE(r.Crumb("rom resolved: built-in test ROM")) << r.err;
}

// A file larger than any cartridge board addresses is refused by its size
// before it is read, and a ZIP archive by its ROM's declared size before a
// byte is inflated: both starts end at once, in little memory.
TEST_F(DesktopMain, ARomLargerThanACartridgeIsRefusedBeforeItIsRead) {
  FILE *f = fopen(dir.file("big.sfc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), off_t(600) << 20), 0);  // sparse: no disk used
  fclose(f);
  // 200 MiB of zeros deflate to a few hundred kilobytes, fed 1 MiB at a time.
  const skvzip::Bytes chunk(size_t(1) << 20, 0);
  skvzip::Bytes packed;
  uLong crc = crc32(0, nullptr, 0);
  z_stream z = {};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  uint8_t out[65536];
  for (int i = 0; i <= 200; i++) {
    const bool last = i == 200;
    if (!last) crc = crc32(crc, chunk.data(), uInt(chunk.size()));
    z.next_in = const_cast<uint8_t *>(chunk.data());
    z.avail_in = last ? 0 : uInt(chunk.size());
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), out, out + (sizeof out - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  skvzip::Member member;
  member.name = "game.sfc";
  member.payload = packed;
  member.method = 8;
  member.crc = uint32_t(crc);
  member.csize = uint32_t(packed.size());
  member.usize = uint32_t(200) << 20;
  skvzip::Bytes bomb = skvzip::BuildZip({member});
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("bomb.zip"), bomb.data(), bomb.size()));
  const char *kMost = " is too large for a ROM (at most 16777216 besides a 512-byte copier header)\n";
  struct Case {
    const char *file, *refusal;
  } cases[] = {
      {"big.sfc", "629145600 bytes"},
      {"bomb.zip", "the ROM inside the ZIP archive: 209715200 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = Run({dir.file(c.file), "--exit-at-frame", "1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("[Launcher] Refused '" + dir.file(c.file) + "': " + c.refusal + kMost), std::string::npos)
        << r.err;
    EXPECT_FALSE(r.Crumb("rom loaded: ")) << r.err;
  }
}

// A battery save that cannot be written at the end (a plain file where the
// save folder belongs) fails the run and names the file; the same run with
// its folder in place ends with status 0.
TEST_F(DesktopMain, ABatterySaveNotWrittenAtTheEndFailsTheRun) {
  std::vector<uint8_t> game = skvtest::LoadRom("map_lorom");  // 8 KiB of battery RAM
  s_touch_battery = true;
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("saves"), "x", 1));
  RunResult r = Run({dir.file("other.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string file = "saves/rom-" + Sha256Hex(game).substr(0, 16) + ".srm";
  EXPECT_NE(r.err.find("[saves] the battery save " + file + " could not be written"), std::string::npos) << r.err;
  EXPECT_TRUE(r.Crumb("battery save FAILED: " + file)) << r.err;
  ASSERT_EQ(unlink(dir.file("saves").c_str()), 0);
  r = Run({dir.file("other.sfc"), "--exit-at-frame", "1"});
  s_touch_battery = false;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(skvtest::FileExists(dir.file(file)));
}

// A folder whose name is not UTF-8 holds the player's files as any other:
// the first run writes config.ini, keybinds.ini, rom.cfg and the battery
// save there, and the next run, naming no ROM, reads each of them back.
TEST_F(DesktopMain, ThePlayersFilesLiveInAFolderWhoseNameIsNotUtf8) {
  const std::string folder = dir.file("\xe9");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  exe_name = "\xe9/game";
  const std::string game_sha = Sha256Hex(other);  // 8 KiB of battery RAM
  d.rom_sha256 = game_sha.c_str();
  const std::string rom = folder + "/caf\xe9.sfc";
  ASSERT_TRUE(skvtest::WriteFileBytes(rom, other.data(), other.size()));
  std::vector<uint8_t> kept(8192);
  for (size_t i = 0; i < kept.size(); i++) kept[i] = uint8_t(i * 11 + 3);
  ASSERT_EQ(mkdir((folder + "/saves").c_str(), 0755), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(folder + "/saves/save.srm", kept.data(), kept.size()));

  s_touch_battery = true;
  RunResult first = Run({rom, "--exit-at-frame", "1"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("[Keybinds] Wrote " + folder + "/keybinds.ini\n"), std::string::npos) << first.out;
  EXPECT_EQ(ReadText(folder + "/rom.cfg"), rom + "\n");
  EXPECT_TRUE(skvtest::FileExists(folder + "/config.ini"));
  const std::string binds = ReadText(folder + "/keybinds.ini");
  EXPECT_NE(binds.find("[player1]"), std::string::npos) << binds;
  std::vector<uint8_t> got;
  ASSERT_TRUE(skvtest::ReadFileBytes(folder + "/saves/save.srm", got));
  kept[0]++;
  EXPECT_EQ(got, kept) << "the battery save was read and written back";

  // The settings the next run goes on are the ones read from there.
  const char settings[] = "[Graphics]\nWindowScale = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(folder + "/config.ini", settings, sizeof settings - 1));
  RunResult second = Run({"--exit-at-frame", "1"});
  s_touch_battery = false;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(second.Crumb("window created: 320x240 ")) << second.err;
  EXPECT_NE(second.out.find("[Keybinds] Loaded " + folder + "/keybinds.ini\n"), std::string::npos) << second.out;
  EXPECT_EQ(ReadText(folder + "/keybinds.ini"), binds);
  EXPECT_EQ(ReadText(folder + "/rom.cfg"), rom + "\n");
  EXPECT_EQ(ReadText(folder + "/config.ini"), settings);
  ASSERT_TRUE(skvtest::ReadFileBytes(folder + "/saves/save.srm", got));
  kept[0]++;
  EXPECT_EQ(got, kept) << "the remembered ROM ran on the battery save the first run wrote";
}

// Started below a folder holding a config.ini, from an executable's folder
// it cannot write, the program settles in that folder only when the folder
// and its saves/ are the user's own and no one else can write them: else
// it says why and stays where it started, and a link another user left in
// saves/ never leads its writes to the user's files.  The user's own link
// there is followed.  The run is of a second user (nobody), switched to in
// the child as runuser would.
TEST_F(DesktopMain, TheStartSettlesOnlyInAFolderOfItsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "running as a second user needs root";
  const uid_t kUser = 65534, kOther = 4001;
  const gid_t kGroup = 65534;
  const std::string shared = dir.file("shared"), saves = shared + "/saves", sub = shared + "/sub";
  const std::string home = dir.file("home"), secret = home + "/secret";
  std::vector<uint8_t> mine(8192);
  for (size_t i = 0; i < mine.size(); i++) mine[i] = uint8_t(i * 5 + 9);
  const std::string game_sha = Sha256Hex(other);
  d.rom_sha256 = game_sha.c_str();
  struct Case {
    const char *name;
    uid_t folder_owner;
    mode_t folder_mode;
    uid_t saves_owner;
    mode_t saves_mode;  // the user can write to the folders a taken folder's writes need
    uid_t link_owner;
    const char *refusal;  // null: the folder is taken
  } cases[] = {
      {"a folder of another user", kOther, 0755, kOther, 0777, kOther, "the folder belongs to user 4001"},
      {"a folder others can write", kUser, 0777, kUser, 0777, kOther, "others can write to the folder"},
      {"saves/ of another user", kUser, 0755, kOther, 0777, kOther, "its saves folder belongs to user 4001"},
      {"the user's own folder and link", kUser, 0755, kUser, 0755, kUser, nullptr},
  };
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);  // root's: not writable by the user
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(shared);
    std::filesystem::remove_all(home);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), kUser, kGroup), 0);
    ASSERT_TRUE(skvtest::WriteFileBytes(secret, mine.data(), mine.size()));
    ASSERT_EQ(chown(secret.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    const char settings[] = "[Graphics]\nWindowScale = 1\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(shared + "/config.ini", settings, sizeof settings - 1));
    ASSERT_EQ(mkdir(saves.c_str(), 0755), 0);
    ASSERT_EQ(symlink(secret.c_str(), (saves + "/save.srm").c_str()), 0);
    ASSERT_EQ(lchown((saves + "/save.srm").c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(saves.c_str(), c.saves_owner, c.saves_owner), 0);
    ASSERT_EQ(chmod(saves.c_str(), c.saves_mode), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(chown(sub.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);

    s_touch_battery = true;
    std::vector<std::string> args = {dir.file("other.sfc"), "--exit-at-frame", "1"};
    skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
        dir, "bin/game", args, {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvSet("HOME", home),
                                skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")},
        [&](int argc, char **argv) {
          if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) return 96;
          if (chdir(sub.c_str()) != 0) return 99;
          return didediroro_desktop_main(&d, argc, argv);
        });
    s_touch_battery = false;
    if (o.status == 96) GTEST_SKIP() << "the system refused the switch to a second user";
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<uint8_t> got;
    ASSERT_TRUE(skvtest::ReadFileBytes(secret, got));
    bool shared_settings = false;
    for (const std::string &crumb : skvtest::Breadcrumbs(o.err))
      if (crumb.rfind("window created: 320x240 ", 0) == 0) shared_settings = true;
    EXPECT_EQ(shared_settings, !c.refusal) << o.err;
    if (c.refusal) {
      EXPECT_NE(o.out.find("Not using the config.ini in " + shared + ": " + c.refusal + "\n"), std::string::npos)
          << o.out;
      EXPECT_EQ(got, mine) << "the link's target is untouched";
      EXPECT_TRUE(skvtest::FileExists(sub + "/config.ini")) << "the run stayed where it started";
      EXPECT_TRUE(skvtest::FileExists(sub + "/saves/save.srm"));
    } else {
      EXPECT_NE(o.out.find("Found config.ini in " + shared + "\n"), std::string::npos) << o.out;
      std::vector<uint8_t> written = mine;
      written[0]++;
      EXPECT_EQ(got, written) << "the user's own link led the battery save to its file";
      EXPECT_FALSE(skvtest::FileExists(sub + "/config.ini"));
    }
  }
}

// A run whose output goes into a pipe whose reader has left (`| head`, a
// logger that died) is not ended by the write: the write fails, the run
// plays to its frame and ends as any other, with its battery save and its
// exit report written and status 0.
TEST_F(DesktopMain, OutputIntoAPipeNobodyReadsEndsTheRunAsAnyOther) {
  std::vector<uint8_t> game = skvtest::LoadRom("map_lorom");  // 8 KiB of battery RAM
  s_touch_battery = s_chatter = true;
  stdout_reader_gone = true;
  write_report = true;
  unlink(dir.file("last_run_report.json").c_str());
  RunResult r = Run({dir.file("other.sfc"), "--exit-at-frame", "2"});
  s_touch_battery = s_chatter = false;
  stdout_reader_gone = false;
  write_report = false;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.frames, 2);
  const std::string battery = dir.file("saves/rom-" + Sha256Hex(game).substr(0, 16) + ".srm");
  EXPECT_EQ(ReadText(battery).size(), 8192u) << r.err;
  EXPECT_NE(ReadText(dir.file("last_run_report.json")).find("exit: RUN_FRAMES reached after 2 frames"),
            std::string::npos);
}

// With Autosave on, a slot 0 the exit cannot write (its folder on a full
// disk or a read-only mount, a folder under its name) fails the run as a
// failed battery save does, with the failure told; a slot 0 the player
// made read-only (by its mode, so the test holds for root too) is left as
// it is and fails nothing, as a read-only battery save does.
TEST_F(DesktopMain, AnAutosaveNotWrittenAtTheEndFailsTheRun) {
  const char autosave[] = "[General]\nAutosave = 1\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), autosave, sizeof autosave - 1));
  const std::string slot = dir.file("saves/hosttest_save0.sav");
  struct Case {
    const char *what;
    const char *full_disk;  // the fault's path text, or null
    bool folder, read_only;
    int status;
    const char *told;  // on standard error
    bool mounted_read_only = false;  // the saves folder, holding a writable slot 0
  } cases[] = {
      {"full disk", "hosttest_save0.sav", false, false, 1, "[savestate] SAVE FAILED: SLOT 01: "},
      {"a folder under the slot's name", nullptr, true, false, 1, " is a folder; the state was not written to it\n"},
      {"read-only slot 0", nullptr, false, true, 0, " is read-only; the state was not written to it\n"},
      {"nothing in the way", nullptr, false, false, 0, nullptr},
      {"a read-only mount", nullptr, false, false, 1, "[savestate] SAVE FAILED: SLOT 01: ", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.file("saves"));
    std::filesystem::create_directories(dir.file("saves"));
    if (c.folder) std::filesystem::create_directories(slot);
    if (c.read_only) {
      ASSERT_TRUE(skvtest::WriteFileBytes(slot, "mine", 4));
      ASSERT_EQ(chmod(slot.c_str(), 0444), 0);
    }
    if (c.mounted_read_only) ASSERT_TRUE(skvtest::WriteFileBytes(slot, "mine", 4));
    full_disk_for = c.full_disk;
    read_only_mount = c.mounted_read_only ? dir.file("saves") : "";
    RunResult r = Run({dir.file("demo.sfc"), "--exit-at-frame", "1"});
    full_disk_for = nullptr;
    read_only_mount.clear();
    if (r.status == kNoMountNamespace) continue;  // nothing to see here without one
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.told) EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(r.Crumb("autosave FAILED: slot 0"), c.status != 0) << r.err;
    if (c.read_only || c.mounted_read_only) EXPECT_EQ(ReadText(slot), "mine");
    if (!c.told) EXPECT_TRUE(r.Crumb("savestate save: saves/hosttest_save0.sav")) << r.err;
  }
}

// A start ended by the ROM named on the command line -- missing, empty, a
// folder -- ends the run's report with the exit line and the reason, as
// every other refused start does.
TEST_F(DesktopMain, ARefusedNamedRomEndsTheReportWithItsReason) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("empty.sfc"), "", 0));
  ASSERT_EQ(mkdir(dir.file("folder.sfc").c_str(), 0755), 0);
  struct Case {
    const char *file;
    std::string exit;  // the exit line after "exit: ", the ROM's path after its first word
  } cases[] = {
      {"missing.sfc", "ROM cannot be opened: '<p>': the file does not exist"},
      {"empty.sfc", "ROM refused: '<p>': 0 bytes is too small for a ROM (at least 32768)"},
      {"folder.sfc", "ROM refused: '<p>': it is not a regular file"},
  };
  write_report = true;
  for (Case &c : cases) {
    SCOPED_TRACE(c.file);
    c.exit.replace(c.exit.find("<p>"), 3, dir.file(c.file));
    unlink(dir.file("last_run_report.json").c_str());
    RunResult r = Run({dir.file(c.file), "--exit-at-frame", "1"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.Crumb("exit: " + c.exit)) << r.err;
    const std::string report = ReadText(dir.file("last_run_report.json"));
    EXPECT_NE(report.find("exit: " + c.exit), std::string::npos) << report;
  }
}

// A FIFO named as the ROM, or lying beside the program under the game's ROM
// name, is no ROM: the start says so and ends instead of waiting on it.
TEST_F(DesktopMain, AFifoAsTheRomEndsTheStartInsteadOfWaiting) {
  ASSERT_EQ(mkfifo(dir.file("fifo.sfc").c_str(), 0600), 0);
  RunResult named = Run({dir.file("fifo.sfc"), "--exit-at-frame", "1"});
  EXPECT_EQ(named.status, 1) << named.err;
  EXPECT_NE(named.err.find("[Launcher] Refused '" + dir.file("fifo.sfc") + "': it is not a regular file\n"),
            std::string::npos)
      << named.err;
  d.rom_filename = "fifo.sfc";
  RunResult beside = Run({"--exit-at-frame", "1"});
  EXPECT_EQ(beside.status, 1) << beside.err;
  EXPECT_NE(beside.err.find("\nYou must legally own a copy of Test Game.\n"), std::string::npos) << beside.err;
}

// A ZIP archive named as the ROM runs the one ROM inside it, checked and
// named like the ROM itself, even when the archive is smaller than any ROM.
// One holding two ROMs is refused with its reason and not run.
TEST_F(DesktopMain, AZipArchiveNamedAsTheRomRunsTheRomInside) {
  skvzip::Bytes packed(compressBound(uLong(demo.size())) + 64);
  z_stream z = {};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = demo.data();
  z.avail_in = uInt(demo.size());
  z.next_out = packed.data();
  z.avail_out = uInt(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  skvzip::Member member;
  member.name = "Test Game (J).sfc";
  member.payload = packed;
  member.method = 8;
  member.crc = skvzip::Crc32(demo);
  member.csize = uint32_t(packed.size());
  member.usize = uint32_t(demo.size());
  skvzip::Bytes zip = skvzip::BuildZip({skvzip::Stored("readme.txt", skvzip::Text("hello\n")), member});
  ASSERT_LT(zip.size(), 32768u) << "the archive is smaller than the smallest ROM";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.zip"), zip.data(), zip.size()));

  RunResult r = Run({dir.file("game.zip"), "--exit-at-frame", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.frames, 2);
  EXPECT_EQ(r.err.find("[Launcher] Archive"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("unverified ROM"), std::string::npos) << "the ROM inside is the right dump\n" << r.err;
  EXPECT_TRUE(r.Crumb("rom taken from its ZIP archive")) << r.err;
  EXPECT_TRUE(r.Crumb("battery file: save.srm")) << r.err;

  skvzip::Bytes two = skvzip::BuildZip({skvzip::Stored("a.sfc", demo), skvzip::Stored("b.sfc", other)});
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("two.zip"), two.data(), two.size()));
  r = Run({dir.file("two.zip"), "--exit-at-frame", "2"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("[Launcher] Refused '" + dir.file("two.zip") +
                       "': the ZIP archive holds 2 .sfc or .smc files; extract the one to play\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("[Launcher] Archive"), std::string::npos) << r.err;
}

namespace {

// A ROM remembered in rom.cfg stays remembered until another has loaded:
// what cannot run, named on the command line, is refused and never
// replaces it, and under SkipLauncher a remembered file that cannot run
// opens the launcher rather than a box that only says "unable to load rom".
TEST_F(DesktopMain, OnlyARomThatLoadedIsRemembered) {
  const skvzip::Member game = skvzip::Deflated("game.sfc", other);
  skvzip::Member cut = game, wrong_crc = game, sized = game;
  cut.payload.resize(cut.payload.size() / 2);
  cut.csize = uint32_t(cut.payload.size());
  wrong_crc.crc ^= 1;
  sized.usize += 1024;
  skvzip::Bytes sevenzip(65536, 0), rar(65536, 0);
  const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  std::copy(k7z, k7z + 6, sevenzip.begin());
  std::copy(kRar, kRar + 6, rar.begin());
  skvzip::Bytes dsp_board = other;
  dsp_board[0x7FD6] = 0x05;  // a DSP board the cartridge loader does not model: SnesInit refuses it
  const char *kExtract = " archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside";
  struct Case {
    const char *what;
    const char *file;
    skvzip::Bytes bytes;  // empty: the file is not made (or is a link, below)
    std::string refusal;  // the rule's; empty when the file reaches no rule
    std::string said = "";  // then the one line that says why, <p> standing for the path
  } cases[] = {
      {"a cut deflate stream", "cut.zip", skvzip::BuildZip({cut}), "cannot inflate ZIP entry: game.sfc"},
      {"a CRC-32 that does not match", "crc.zip", skvzip::BuildZip({wrong_crc}), "ZIP entry checksum failed: game.sfc"},
      {"a declared size that differs", "sized.zip", skvzip::BuildZip({sized}), "cannot inflate ZIP entry: game.sfc"},
      {"a 7-Zip archive", "game.7z", sevenzip, std::string("this is a 7-Zip") + kExtract},
      {"a RAR archive", "game.rar", rar, std::string("this is a RAR") + kExtract},
      {"a missing file", "missing.sfc", {}, "", "[Launcher] Cannot open '<p>': the file does not exist\n"},
      {"a link to nothing", "dangling.sfc", {}, "", "[Launcher] Cannot open '<p>': the file does not exist\n"},
      {"a ROM the machine refuses", "dsp.sfc", dsp_board, "",
       "Error: unable to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n"},
  };
  ASSERT_EQ(symlink(dir.file("nowhere.sfc").c_str(), dir.file("dangling.sfc").c_str()), 0);
  const std::string good = dir.file("demo.sfc") + "\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(c.file);
    if (!c.bytes.empty()) ASSERT_TRUE(skvtest::WriteFileBytes(path, c.bytes.data(), c.bytes.size()));

    // Named on the command line, with the good ROM remembered.
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), good.data(), good.size()));
    RunResult named = Run({path, "--exit-at-frame", "3"});
    EXPECT_EQ(named.status, 1) << named.err;
    EXPECT_LE(named.frames, 0);  // -1: the start ended through the refusal's exit
    EXPECT_EQ(ReadText(dir.file("rom.cfg")), good);
    if (!c.refusal.empty()) {
      EXPECT_NE(named.err.find("[Launcher] Refused '" + path + "': " + c.refusal + "\n"), std::string::npos)
          << named.err;
      // The one sentence that says why: no verdict of the bytes beside it.
      EXPECT_EQ(named.err.find("continuing anyway"), std::string::npos) << named.err;
      EXPECT_FALSE(named.Crumb("rom resolved: ")) << named.err;
    } else {
      std::string said = c.said;
      const size_t at = said.find("<p>");
      if (at != std::string::npos) said.replace(at, 3, path);
      EXPECT_NE(named.err.find(said), std::string::npos) << named.err;
      // A file that cannot be opened is said to be so, and nothing else.
      if (c.bytes.empty()) {
        EXPECT_EQ(named.err.find("continuing anyway"), std::string::npos) << named.err;
        EXPECT_EQ(named.err.find("unable to load rom"), std::string::npos) << named.err;
      }
    }

    // Remembered, under SkipLauncher: the launcher opens where another can
    // be chosen (here without a window, so the start then ends).
    if (c.bytes.empty() || c.refusal.empty()) continue;
    const std::string cached = path + "\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), cached.data(), cached.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("config.ini"), "[General]\nSkipLauncher = 1\n", 28));
    env = {{"SDL_VIDEODRIVER", "x11"}};
    RunResult skipped = Run({"--exit-at-frame", "3"});
    env = {{"SDL_VIDEODRIVER", "dummy"}};
    unlink(dir.file("config.ini").c_str());
    EXPECT_EQ(skipped.status, 1) << skipped.err;
    EXPECT_TRUE(skipped.Crumb("launcher shown: the remembered rom is refused (SkipLauncher=1)")) << skipped.err;
    EXPECT_NE(skipped.err.find("[Launcher] Refused '" + path + "': " + c.refusal + "\n"), std::string::npos)
        << skipped.err;
    EXPECT_EQ(skipped.err.find("unable to load rom"), std::string::npos) << skipped.err;
  }
}

// PLAY hands the launcher's ROM to the start-up, which remembers it only
// once the machine has loaded it, and runs it only when the bytes it reads
// still verify where the launcher verified them.  The launcher here is a
// stand-in window whose run presses PLAY at once (after putting other
// bytes in the chosen file, for a swap made after the launcher's check).
std::vector<uint8_t> s_swap_in;
const char *s_stop_at = "";
int s_stop_with;
int PlayAtOnce(LauncherPlatform *, LauncherModel *m, const LauncherTheme *) {
  if (!s_swap_in.empty()) skvtest::WriteFileBytes(m->rom_path, s_swap_in.data(), s_swap_in.size());
  // A stop while the window is open closes it, as the real window does.
  if (!strcmp(s_stop_at, "launcher open")) {
    raise(s_stop_with);
    return 0;
  }
  // A rebuild that finished as the stop came: the launcher ends for the
  // restart after a build, with a program to start.
  if (!strcmp(s_stop_at, "launcher open, rebuilt")) {
    snprintf(m->relaunch_exe, sizeof m->relaunch_exe, "%s", "/bin/true");
    raise(s_stop_with);
    return 3;
  }
  return 1;  // PLAY
}
const LauncherEntryPlatform kPlayAtOnce = {[](LauncherPlatform *, const char *, int, int) { return 1; },
                                           [](LauncherPlatform *) {}, nullptr, PlayAtOnce};

TEST_F(DesktopMain, PlayRemembersOnlyARomThatLoadedAndRunsWhatWasVerified) {
  WriteDspBoard();
  const std::string unknown(64, '0');  // a build without the game's digest: no fingerprint to verify
  std::vector<uint8_t> sevenzip(65536, 0);
  const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  std::copy(k7z, k7z + 6, sevenzip.begin());
  struct Case {
    const char *what;
    const char *file;
    bool digest_known;
    std::vector<uint8_t> swap;
    int status;
    bool remembered;
    const char *box = "";  // the refusal's box, title and first line
    bool reaches_machine = false;  // the refusal is the machine's, after the ROM was read
  } cases[] = {
      {"the verified ROM", "demo.sfc", true, {}, 0, true},
      {"a file swapped after the check", "demo.sfc", true, other, 1, false,
       "title=ROM not recognized\ntext=The ROM chosen in the launcher changed since it was verified."},
      {"a file swapped for an archive", "demo.sfc", true, sevenzip, 1, false,
       "title=Archive, not a ROM\ntext=The ROM chosen in the launcher was refused."},
      // The box says why, not only that it cannot.
      {"a ROM the machine refuses", "dsp.sfc", false, {}, 1, false,
       "title=Test Game (Recompiled)\ntext=unable to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n",
       true},
      {"any ROM, no digest to check", "other.sfc", false, {}, 0, true},
  };
  RunOffscreenAsADesktop();
  launcher_entry_set_platform(&kPlayAtOnce);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("demo.sfc"), demo.data(), demo.size()));
    const std::string path = dir.file(c.file), before = "/elsewhere/good.sfc\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), before.data(), before.size()));
    d.rom_sha256 = c.digest_known ? expected.c_str() : unknown.c_str();
    s_swap_in = c.swap;
    RunResult r = Run({"--launcher", path, "--exit-at-frame", "3"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.Crumb("launcher: action=0 rom=" + path)) << r.err;
    EXPECT_EQ(ReadText(dir.file("rom.cfg")), c.remembered ? path + "\n" : before);
    if (c.box[0]) {
      EXPECT_NE(r.boxes.find(c.box), std::string::npos) << r.boxes;
      EXPECT_EQ(r.Crumb("rom loaded: "), c.reaches_machine) << r.err;
    }
  }
  launcher_entry_set_platform(nullptr);
  s_swap_in.clear();
  d.rom_sha256 = expected.c_str();
}

// The process ids whose parent is `pid`, and whether `pid` runs (neither
// gone nor a zombie), from /proc.
std::vector<int> ChildrenOf(int pid) {
  std::vector<int> out;
  DIR *proc = opendir("/proc");
  if (!proc) return out;
  while (struct dirent *e = readdir(proc)) {
    char *end = nullptr;
    long id = strtol(e->d_name, &end, 10);
    if (*end || id <= 0) continue;
    std::string stat = ReadText("/proc/" + std::string(e->d_name) + "/stat");
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and parentheses.
    size_t close = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == pid)
      out.push_back(int(id));
  }
  closedir(proc);
  return out;
}
bool ProcessRuns(int pid) {
  std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  char state = 0;
  return close != std::string::npos && sscanf(stat.c_str() + close + 1, " %c", &state) == 1 && state != 'Z';
}

// When the process started (clock ticks after boot), 0 when it is gone: a
// process id the kernel has handed on since is another process.
unsigned long long ProcessStart(int pid) {
  std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  unsigned long long start = 0;
  // Fields 3 to 22 after the name: state, then 18 numbers, then the start.
  static const char kToStart[] = " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu";
  if (close == std::string::npos || sscanf(stat.c_str() + close + 1, kToStart, &start) != 1) return 0;
  return start;
}

// A box process says it is up by naming itself in .box-up of the working
// folder, written whole under a temporary name.  By then the fork is done
// on both sides (the program's fork hook has stored the box's pid), so a
// signal sent after this sign reaches a box the program knows; one sent as
// soon as the process exists may land before that and is the race this
// sign keeps the tests out of.
void SayBoxIsUp() {
  const std::string pid = std::to_string(getpid()) + "\n";
  const std::string tmp = ".box-up." + std::to_string(getpid());
  if (FILE *f = fopen(tmp.c_str(), "w")) {
    const bool whole = fputs(pid.c_str(), f) >= 0;
    if (fclose(f) == 0 && whole) rename(tmp.c_str(), ".box-up");
  }
}

// Stands for SDL's box, which is shown from a process of its own that the
// program waits for, the wait retried through any signal.  (SDL's own box
// needs the X server's core fonts, which a test machine's private X server
// may lack.)  The box's process ends only when something ends it; the
// alarm keeps it from outliving a test that failed.
bool BoxInAProcessOfItsOwn(HostBoxKind, const char *, const char *) {
  const pid_t box = fork();
  if (box == 0) {
    alarm(150);
    SayBoxIsUp();
    for (;;) pause();
  }
  int status = 0;
  while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Stands for SDL's box as SDL shows it when a display is there: its zenity
// box first, in a process of its own; when that process fails SDL takes
// no box for shown and shows its own X11 box in another process.  Each box
// process notes in .boxes of the working folder that it came up; the first
// waits to be ended, the second is answered at once.
bool BoxesLikeSdl(HostBoxKind, const char *, const char *) {
  for (int attempt = 1; attempt <= 2; attempt++) {
    const pid_t box = fork();
    if (box == 0) {
      alarm(150);
      if (FILE *f = fopen(".boxes", "a")) {
        fprintf(f, "box %d\n", attempt);
        fclose(f);
      }
      if (attempt == 2) _exit(0);
      SayBoxIsUp();
      for (;;) pause();
    }
    int status = 0;
    while (waitpid(box, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  }
  return false;
}

// The file dialog's stand-in: notes in .picked of the working folder that
// it opened, and is cancelled.
int NotePick(char *, size_t) {
  if (FILE *f = fopen(".picked", "a")) {
    fputs("picked\n", f);
    fclose(f);
  }
  return 0;
}

// A stop signal, to the program or to the box's process, ends a box that
// refuses a ROM as its button would, before SDL is up (the remembered ROM
// at the start) as well as after it (PLAY's ROM, which the machine
// refuses; SDL's own handlers would only queue a quit): the program exits
// with the refusal's status through its normal exit, which writes the exit
// report; the reason was on standard error while the box was up, no
// dialog opens after it, and no process is left showing a box.
TEST_F(DesktopMain, AStopSignalEndsTheBoxOfARefusedRomAsItsButtonWould) {
  const std::string dsp = WriteDspBoard(), empty_rom = dir.file("empty.sfc");
  ASSERT_TRUE(skvtest::WriteFileBytes(empty_rom, "", 0));
  const std::string unknown(64, '0');  // no digest to hold PLAY's ROM to
  d.rom_sha256 = unknown.c_str();
  s_swap_in.clear();
  launcher_entry_set_platform(&kPlayAtOnce);
  const std::vector<std::string> play = {"--launcher", dsp, "--exit-at-frame", "3"};
  const std::vector<std::string> remembered = {"--no-launcher", "--exit-at-frame", "3"};
  const std::string refused = "Error: unable to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n";
  const std::string unreadable = "[Launcher] Refused '" + empty_rom + "': ";
  struct Case {
    const char *what;
    const std::vector<std::string> &args;
    bool cached;  // rom.cfg names the empty file
    int sig;
    bool to_box;  // the signal goes to the box's process, else to the program
    const std::string &said;  // on standard error while the box is up
    std::string exit_line;  // in the exit report
    HostMessageBoxFn *box = BoxInAProcessOfItsOwn;
  } cases[] = {
      {"PLAY's refused ROM, the program signalled", play, false, SIGTERM, false, refused,
       "rom refused: unable to load rom: unsupported NEC DSP board"},
      {"PLAY's refused ROM, the box signalled", play, false, SIGTERM, true, refused,
       "rom refused: unable to load rom: unsupported NEC DSP board"},
      {"PLAY's refused ROM, SDL's zenity box signalled", play, false, SIGTERM, true, refused,
       "rom refused: unable to load rom: unsupported NEC DSP board", BoxesLikeSdl},
      {"PLAY's refused ROM, SDL's zenity box interrupted", play, false, SIGINT, true, refused,
       "rom refused: unable to load rom: unsupported NEC DSP board", BoxesLikeSdl},
      {"the remembered ROM unreadable, hang-up", remembered, true, SIGHUP, false, unreadable,
       "exit: hang-up signal during the start (no rom)"},
      {"the remembered ROM unreadable, interrupt", remembered, true, SIGINT, false, unreadable,
       "exit: interrupt signal during the start (no rom)"},
      {"the remembered ROM unreadable, termination", remembered, true, SIGTERM, false, unreadable,
       "exit: termination signal during the start (no rom)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(dir.file("rom.cfg").c_str());
    if (c.cached) {
      const std::string line = empty_rom + "\n";
      ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), line.data(), line.size()));
    }
    unlink(dir.file("last_run_report.json").c_str());
    unlink(dir.file(".picked").c_str());
    unlink(dir.file(".boxes").c_str());
    unlink(dir.file(".box-up").c_str());
    const std::vector<skvtest::EnvEdit> edits = {skvtest::EnvUnset("SDL_VIDEODRIVER"), skvtest::EnvUnset("DISPLAY"),
                                                 skvtest::EnvUnset("WAYLAND_DISPLAY"),
                                                 skvtest::EnvDefault("SDL_AUDIODRIVER", "dummy")};
    const int pid = skvtest::StartProgramInChild(dir, "game", c.args, edits, [this, &c](int argc, char **argv) -> int {
      alarm(120);  // ends a box nothing else ends
      for (int sig : {SIGHUP, SIGINT, SIGTERM}) signal(sig, SIG_DFL);  // as started from a terminal
      HostSetMessageBoxHandler(c.box);
      didediroro_set_rom_picker(NotePick);
      // Offscreen, taken for a desktop (see RunOffscreenAsADesktop).
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
      HostSetVideoDriverProbe(ReportsADesktop);
      exit(didediroro_desktop_main(&d, argc, argv));  // the exit hook writes the report
    });
    ASSERT_GT(pid, 0);
    // The box is up once its process says so, not as soon as it exists
    // (the child's alarm bounds the wait).
    int box = -1;
    skvtest::PollUntil([&] {
      box = atoi(ReadText(dir.file(".box-up")).c_str());
      return box > 0 || !ProcessRuns(pid);
    });
    EXPECT_GT(box, 0) << "no box came up";
    if (box > 0) {
      const std::vector<int> children = ChildrenOf(pid);
      EXPECT_NE(std::find(children.begin(), children.end(), box), children.end()) << "the box is not the program's";
    }
    const std::string said = ReadText(dir.file(".err"));
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    const unsigned long long box_start = box > 0 ? ProcessStart(box) : 0;
    if (box > 0) kill(c.to_box ? box : pid, c.sig);
    skvtest::ProgramOutcome o = skvtest::WaitProgramInChild(dir, pid);
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string report = ReadText(dir.file("last_run_report.json"));
    EXPECT_NE(report.find(c.exit_line), std::string::npos) << report;
    EXPECT_FALSE(skvtest::FileExists(dir.file(".picked"))) << "a dialog opened after the stop";
    if (box > 0)
      EXPECT_FALSE(ProcessRuns(box) && ProcessStart(box) == box_start) << "the box's process is left";
    if (c.box == BoxesLikeSdl) EXPECT_EQ(ReadText(dir.file(".boxes")), "box 1\n") << "another box came up";
  }
  launcher_entry_set_platform(nullptr);
  d.rom_sha256 = expected.c_str();
}

// The stand-in of the start's steps: raises s_stop_with at the step named
// s_stop_at ("launcher open": the stand-in window raises it).
void RaiseAtStep(const char *step) {
  if (!strcmp(step, s_stop_at)) raise(s_stop_with);
}

// A stop signal at any step of the hand-off from PLAY to the game's loop
// ends the program through its normal exit, which writes the exit report:
// the start ends at that step as a quit does (status 0, the exit line
// naming the signal and the step, no frame), a ROM the machine refuses
// ends with the refusal's status without showing its box, and a signal
// during play ends the loop.  SDL's own handlers, once SDL is up, would
// only queue a quit that nothing reads before the loop; before SDL is up
// the signal would end the process with no report.
TEST_F(DesktopMain, AStopSignalAtAnyStepOfTheHandOffEndsTheProgram) {
  WriteDspBoard();
  const std::string unknown(64, '0');  // no digest to hold PLAY's ROM to
  d.rom_sha256 = unknown.c_str();
  s_swap_in.clear();
  struct Case {
    const char *rom;
    const char *step;  // "": the guest's first frame raises it
    int sig;
    int status;
    int frames;  // -1: the program ended before the test's entry got back
    const char *exit_line;
  } cases[] = {
      {"dsp.sfc", "launcher", SIGHUP, 0, 0, "exit: hang-up signal during the start (launcher)"},
      {"dsp.sfc", "launcher open", SIGTERM, 0, 0, "exit: termination signal during the start (launcher closed)"},
      {"dsp.sfc", "launcher open, rebuilt", SIGHUP, 0, 0, "exit: hang-up signal during the start (launcher closed)"},
      {"dsp.sfc", "launcher closed", SIGTERM, 0, 0, "exit: termination signal during the start (launcher closed)"},
      {"dsp.sfc", "rom chosen", SIGHUP, 0, 0, "exit: hang-up signal during the start (rom chosen)"},
      {"dsp.sfc", "sdl started", SIGINT, 0, 0, "exit: interrupt signal during the start (sdl started)"},
      {"dsp.sfc", "rom refused", SIGTERM, 1, -1, "rom refused: unable to load rom: unsupported NEC DSP board"},
      {"demo.sfc", "machine made", SIGHUP, 0, 0, "exit: hang-up signal during the start (machine made)"},
      {"demo.sfc", "audio opened", SIGTERM, 0, 0, "exit: termination signal during the start (audio opened)"},
      {"demo.sfc", "", SIGINT, 0, 1, "exit: interrupt signal after 1 frames"},
  };
  RunOffscreenAsADesktop();
  launcher_entry_set_platform(&kPlayAtOnce);
  start_step_hook = RaiseAtStep;
  write_report = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " / " + (c.step[0] ? c.step : "first frame") + " / " + strsignal(c.sig));
    s_stop_at = c.step;
    s_stop_with = c.sig;
    crash_signal = c.step[0] ? 0 : c.sig;
    unlink(dir.file("last_run_report.json").c_str());
    RunResult r = Run({"--launcher", dir.file(c.rom), "--exit-at-frame", "3"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.frames, c.frames) << r.err;
    EXPECT_EQ(r.boxes, "");
    const std::string report = ReadText(dir.file("last_run_report.json"));
    EXPECT_NE(report.find(c.exit_line), std::string::npos) << report;
    EXPECT_EQ(report.find("player quit"), std::string::npos) << report;
    EXPECT_EQ(r.err.find("didediroro-codegen:"), std::string::npos) << "started after the stop\n" << r.err;
  }
  crash_signal = 0;
  start_step_hook = nullptr;
  launcher_entry_set_platform(nullptr);
  d.rom_sha256 = expected.c_str();
}

// "Generate & rebuild" stopped while the translator runs: the launcher's
// window (the real one, on a private X server) starts the generate job, and
// once the stand-in translator and the child it starts are running (their
// sign), a stop comes: a termination signal or the window's close.
struct GenerateStop {
  std::string rom, signs;  // the ROM generated from; the stand-in's folder of signs
  int sig = 0;              // 0: the window's close
  bool alone = false;       // the descriptor asks for no build after the generate
};
GenerateStop s_generate_stop;
int GenerateThenStop(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *theme) {
  const GenerateStop &c = s_generate_stop;
  if (c.alone) m->desc.auto_build_after_generate = 0;
  FILE *facts = fopen(".generate", "w");
  fprintf(facts, "offered=%d\n", m->desc.prepare_generate != nullptr && (c.alone || m->desc.rebuild != nullptr));
  launcher_model_start_prepare_disc(m, c.rom.c_str());
  fprintf(facts, "started=%d\n", int(m->setup_busy));
  const bool ready = skvtest::PollUntil([&] { return skvtest::FileExists(c.signs + "/running"); });
  fprintf(facts, "ready=%d\n", int(ready));
  if (c.sig) {
    raise(c.sig);
  } else {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(p->window);
    SDL_PushEvent(&e);
  }
  const int result = launcher_backend_run(p, m, theme);
  fprintf(facts, "result=%d\nbusy=%d\nnotice=%s\n", result, int(m->setup_busy), m->setup_notice);
  fclose(facts);
  return result;
}
const LauncherEntryPlatform kGenerateThenStop = {launcher_platform_open, launcher_platform_close,
                                                 launcher_platform_set_icon, GenerateThenStop};

// The stop ends the job: the stand-in and its child are signalled, their
// pipe read ends, no build step follows (no rebuild helper, no path files
// beside the program it would start), and the launcher's answer is not the
// restart after a build, so nothing starts after the program has ended.
TEST_F(DesktopMain, AStopDuringGenerateEndsItAndStartsNothingAfterIt) {
  std::string xvfb;
  if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
  skvtest::SoftwareGlDisplay display;
  std::string error;
  ASSERT_TRUE(display.Start(&error)) << error;
  // The project tree around the executable: the stand-in as the translator.
  std::filesystem::create_directories(dir.file("ovrane"));
  std::filesystem::create_directories(dir.file("didediroro"));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("ovrane/bank00.cfg"), "bank 0\n", 7));
  const std::string cli = ReadText(SKV_SOURCE_DIR "/tools/stand_in_translator.py");
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("didediroro/didediroro_cli.py"), cli.data(), cli.size()));
  struct Case {
    const char *name;
    int sig;
    bool alone;
    const char *exit_line;
  } cases[] = {
      {"SIGTERM, generate then rebuild", SIGTERM, false, "exit: termination signal during the start (launcher closed)"},
      {"SIGTERM, generate alone", SIGTERM, true, "exit: termination signal during the start (launcher closed)"},
      {"window closed, generate then rebuild", 0, false, "exit: player quit from the launcher"},
      {"window closed, generate alone", 0, true, "exit: player quit from the launcher"},
  };
  launcher_entry_set_platform(&kGenerateThenStop);
  write_report = true;
  // The stand-ins note the SIGTERM they are given: however late a busy
  // machine runs their handlers, no SIGKILL comes first.
  stop_grace_ms = 600000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signs = dir.file(std::string("signs-") + (c.sig ? "term" : "close") + (c.alone ? "-alone" : ""));
    std::filesystem::create_directories(signs);
    s_generate_stop = {dir.file("demo.sfc"), signs, c.sig, c.alone};
    env = {{"SDL_VIDEODRIVER", "x11"}, {"STAND_IN_HANG", signs}};
    if (skvtest::FileExists("/usr/bin/python3")) env["PYTHON"] = "/usr/bin/python3";
    unlink(dir.file("last_run_report.json").c_str());
    RunResult r = Run({"--launcher", dir.file("demo.sfc")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string facts = ReadText(dir.file(".generate"));
    ASSERT_NE(facts.find("offered=1\nstarted=1\nready=1\n"), std::string::npos) << facts << r.err;
    EXPECT_NE(facts.find("result=2\nbusy=0\nnotice=Stopped: the launcher is closing.\n"), std::string::npos)
        << facts;
    EXPECT_EQ(ReadText(signs + "/signalled-main"), "15");
    EXPECT_EQ(ReadText(signs + "/signalled-child"), "15");
    EXPECT_FALSE(skvtest::FileExists(dir.file("build/bin/ovrane_deferred_rebuild.sh")));
    EXPECT_FALSE(skvtest::FileExists(dir.file("build/bin/rom.cfg")));
    EXPECT_FALSE(r.Crumb("launcher: action=3")) << r.err;
    EXPECT_EQ(r.err.find("deferred rebuild helper"), std::string::npos) << r.err;
    EXPECT_NE(ReadText(dir.file("last_run_report.json")).find(c.exit_line), std::string::npos) << r.err;
  }
  write_report = false;
  stop_grace_ms = 0;
  launcher_entry_set_platform(nullptr);
}

// A file of `size` bytes holding a ZIP archive of the demo ROM, deflated,
// whose directory lies at `gap`: everything between is a hole, so the file
// takes a few kilobytes of disk whatever its size.
bool SparseZip(const std::string &path, const std::vector<uint8_t> &rom, uint64_t gap) {
  skvzip::Bytes zip = skvzip::BuildZip({skvzip::Deflated("Test Game (J).sfc", rom)});
  const size_t end = zip.size() - 22;
  const uint32_t dir = uint32_t(zip[end + 16] | zip[end + 17] << 8 | zip[end + 18] << 16 | uint32_t(zip[end + 19]) << 24);
  skvzip::Put32(zip, end + 16, uint32_t(gap));
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(zip.data(), 1, dir, f) == dir && fseeko(f, off_t(gap), SEEK_SET) == 0 &&
            fwrite(zip.data() + dir, 1, zip.size() - dir, f) == zip.size() - dir;
  return fclose(f) == 0 && ok;
}

// An archive is read from its end record, its directory and its one entry:
// a start holds about the ROM's size whatever the archive's, and the check
// judges the same ROM that runs (also past the 1 GiB a whole read allows).
TEST_F(DesktopMain, AnArchiveIsReadByItsDirectoryAndItsOneEntry) {
  struct Case {
    const char *file;
    uint64_t gap;
  } cases[] = {
      {"gap.zip", uint64_t(900) << 20},
      {"huge.zip", (uint64_t(1) << 30) + (uint64_t(100) << 20)},
  };
  RunResult plain = Run({dir.file("demo.sfc"), "--exit-at-frame", "2"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(SparseZip(dir.file(c.file), demo, c.gap));
    RunResult r = Run({dir.file(c.file), "--exit-at-frame", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.frames, 2);
    EXPECT_TRUE(r.Crumb("rom taken from its ZIP archive")) << r.err;
    EXPECT_EQ(r.err.find("unverified ROM"), std::string::npos) << "the ROM inside is the right dump\n" << r.err;
    EXPECT_EQ(r.err.find("ROM unreadable"), std::string::npos) << r.err;
    // Far less than the archive: as much as the plain ROM's run, give or
    // take the scratch of one entry.
    EXPECT_LT(r.max_rss_kb, plain.max_rss_kb + 64 * 1024) << "plain run: " << plain.max_rss_kb << " KiB";
    EXPECT_EQ(ReadText(dir.file("rom.cfg")), dir.file(c.file) + "\n");
    unlink(dir.file(c.file).c_str());
  }
}

// ROM paths reach the terminal quoted, whole: a file name holding escape
// sequences or a line break neither drives the terminal nor forges a line.
TEST_F(DesktopMain, PathsReachTheTerminalQuoted) {
  const std::string name = "\x1b]0;owned\x07\nforged \x1b[31m";
  const std::string runs = dir.file(name + ".sfc"), tiny = dir.file(name + ".smc");
  ASSERT_TRUE(skvtest::WriteFileBytes(runs, other.data(), other.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(tiny, std::string(100, 'x').data(), 100));
  // A path of some 300 characters, whose quoted form is longer still: the
  // host's lines carry it whole.
  const std::string deep = dir.file(std::string(200, 'd'));
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  const std::string long_path = deep + "/" + name + std::string(60, 'n') + ".sfc";
  ASSERT_TRUE(skvtest::WriteFileBytes(long_path, other.data(), other.size()));
  const std::string quoted = "\\x1b]0;owned\\x07\\x0aforged \\x1b[31m";
  struct Case {
    std::string path;
    int status;
    std::vector<std::string> lines;  // each found with the quoted path in place of <p>
  } cases[] = {
      {runs, 0, {"[Launcher] ROM not recognized: '<p>'\n", "[Launcher] ROM: <p>\n", "rom resolved: <p>\n"}},
      {tiny, 1, {"[Launcher] Refused '<p>': 100 bytes is too small for a ROM (at least 32768)\n"}},
      {long_path, 0, {"[Launcher] ROM: <p>\n", "] rom resolved: <p>\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r = Run({c.path, "--exit-at-frame", "1"});
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find("\nforged"), std::string::npos) << all;
    std::string shown = c.path;
    shown.replace(shown.find(name), name.size(), quoted);
    for (std::string line : c.lines) {
      line.replace(line.find("<p>"), 3, shown);
      EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    }
  }
}

}  // namespace
