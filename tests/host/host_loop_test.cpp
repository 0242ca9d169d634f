// The real main loop in a child process (SDL's dummy video and audio
// drivers) on a simulated clock: guest frames cost simulated time, waits
// jump to their deadline.  What the loop writes (frame-timing file, state
// trace, exit breadcrumb) shows its pacing exactly.
#include <gtest/gtest.h>
#include "util/digest.h"
#include "shell/launcher_panels.h"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/host_local.h"
#include "host/host_commands.h"
#include "host/host_loop.h"
#include "features/osd.h"
#include "features/rewind.h"
#include "features/savestate_menu.h"
#include "host/host_main.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "cpu/cpu_bus.h"
#include "machine/snes.h"
#include "support/fs_fault.h"
#include "support/program_run.h"
#include "support/test_support.h"
#include "host/host_handoff.h"
#include "launcher/launcher_platform.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "host/host_neighbours.h"
#include "features/keybinds.h"
#include "host/host_renderer.h"
#include "launcher/launcher_model.h"
#include "support/zip_writer.h"
#include <SDL.h>

namespace {

constexpr double kPeriod = 1.0 / 60.098811862;
double s_time = 50.0;
double s_cost;             // simulated seconds of one guest frame
std::vector<double> s_starts;

double FakeNow(void *) { return s_time; }
void FakeWait(void *, double deadline) {
  if (deadline > s_time) s_time = deadline;
}
void Frame() {
  s_starts.push_back(s_time);
  s_time += s_cost;
  const char *crash = getenv("LOOPTEST_CRASH_AT");
  if (crash && s_starts.size() == size_t(atoi(crash))) raise(SIGSEGV);
  const char *hang_up = getenv("LOOPTEST_HANGUP_AT");
  if (hang_up && s_starts.size() == size_t(atoi(hang_up))) raise(SIGHUP);
}
RtlGameInfo MakeGame() {
  RtlGameInfo g = {};
  g.title = "looptest";
  g.run_frame = Frame;
  return g;
}
const RtlGameInfo kGame = MakeGame();
double Present144(double) { return 144.0; }

std::string Read(const std::string &path) {
  std::vector<uint8_t> b;
  skvtest::ReadFileBytes(path, b);
  return std::string(b.begin(), b.end());
}

std::vector<std::vector<double>> Csv(const std::string &text, std::string *header) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      *header = line;
      first = false;
      continue;
    }
    std::vector<double> row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) row.push_back(strtod(cell.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

struct Child {
  int status = -1;
  std::string out, err;
  size_t Count(const std::string &text) const {
    size_t n = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + text.size())) n++;
    return n;
  }
};

// Starts the loop's child; `tag` names its own files of standard output,
// error and frame starts, so that two children can run over one folder.
pid_t StartLoop(const skvtest::TempDir &dir, const std::map<std::string, std::string> &env, double cost,
                bool separate, bool turbo, const std::function<void(SnesDesktopDescriptor &)> &customize,
                const char *rom_name, const std::vector<std::string> *args, const std::string &tag = "") {
  std::vector<uint8_t> rom = skvtest::LoadRom(rom_name);
  skvtest::WriteFileBytes(dir.file("demo.sfc"), rom.data(), rom.size());
  std::string err_path = dir.file(".err" + tag), out_path = dir.file(".out" + tag);
  fflush(stdout);
  fflush(stderr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A loop that never ends fails the test instead of hanging it, and one
    // that prints without end stops at a few megabytes.
    skvtest::GuardForkedChild(parent);
    struct rlimit fsize = {8u << 20, 8u << 20};
    setrlimit(RLIMIT_FSIZE, &fsize);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(e, 2);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    // The program keeps rom.cfg, saves and bindings beside its executable:
    // here that is the scratch folder, never the folder of the test binary
    // that other tests read at the same time.
    static std::string exe;
    exe = dir.file("game");
    plat_set_exe_path_override(exe.c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    s_cost = cost;
    g_turbo = turbo;  // as if the Turbo key were held from the start
    HostTimeSource fake = {FakeNow, FakeWait, nullptr};
    HostLoopSetTimeSource(&fake);
    static SnesDesktopDescriptor d = {};
    d.display_name = "Loop Test";
    d.game_info = &kGame;
    if (separate) d.presentation_hz = Present144;
    if (customize) customize(d);
    std::string rom_path = dir.file("demo.sfc");
    // The ROM and --config unless the test names the arguments itself.
    std::vector<std::string> words = {dir.file("game"), rom_path, "--config", dir.file("config.ini")};
    if (args) {
      words = {dir.file("game")};
      words.insert(words.end(), args->begin(), args->end());
    }
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = didediroro_desktop_main(&d, int(words.size()), argv.data());
    fflush(stdout);
    fflush(stderr);
    // Frame start times for the parent, one per line.
    FILE *f = fopen(dir.file("starts" + tag).c_str(), "w");
    for (double t : s_starts) fprintf(f, "%.9f\n", t);
    fclose(f);
    _exit(status);
  }
  return pid;
}

Child WaitLoop(const skvtest::TempDir &dir, pid_t pid, const std::string &tag = "") {
  std::string err_path = dir.file(".err" + tag), out_path = dir.file(".out" + tag);
  Child c;
  c.status = skvtest::ReapForkedChild(pid, err_path);
  c.err = Read(err_path);
  c.out = Read(out_path);
  return c;
}

Child RunLoop(const skvtest::TempDir &dir, const std::map<std::string, std::string> &env, double cost,
              bool separate, bool turbo = false,
              const std::function<void(SnesDesktopDescriptor &)> &customize = nullptr,
              const char *rom_name = "demo", const std::vector<std::string> *args = nullptr) {
  return WaitLoop(dir, StartLoop(dir, env, cost, separate, turbo, customize, rom_name, args));
}

std::vector<double> Starts(const skvtest::TempDir &dir) {
  std::vector<double> v;
  std::istringstream in(Read(dir.file("starts")));
  double t;
  while (in >> t) v.push_back(t);
  return v;
}

// 120 frames at the guest rate: each starts one period after the last, is
// presented right after it, and the frame-timing rows account the guest
// time and the wait before each frame; the state trace has one row a frame
// from its first frame on.
TEST(HostLoop, PacedFramesTimingFileAndStateTrace) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  const double cost = 0.004;
  Child c = RunLoop(dir,
                    {{"DIDEDIRORO_RUN_FRAMES", "120"},
                     {"DIDEDIRORO_FRAME_TIMING", dir.file("timing.csv")},
                     {"DIDEDIRORO_STATE_TRACE", dir.file("trace.csv")},
                     {"DIDEDIRORO_STATE_TRACE_START_FRAME", "101"}},
                    cost, false);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.err.find("exit: RUN_FRAMES reached after 120 frames"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("video totals: simulations=120 presentations=120"), std::string::npos) << c.err;

  std::vector<double> starts = Starts(dir);
  ASSERT_EQ(starts.size(), 120u);
  for (size_t k = 1; k < starts.size(); k++) ASSERT_NEAR(starts[k] - starts[0], k * kPeriod, 1e-6) << k;

  std::string header;
  auto rows = Csv(Read(dir.file("timing.csv")), &header);
  EXPECT_EQ(header,
            "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
            "hook_ms,events_ms,wait_ms");
  ASSERT_EQ(rows.size(), 120u);
  for (size_t k = 0; k < rows.size(); k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(rows[k].size(), 12u);
    EXPECT_EQ(rows[k][0], double(k + 1));
    EXPECT_NEAR(rows[k][1], k * kPeriod + cost, 1e-6);
    EXPECT_NEAR(rows[k][3], cost * 1000, 1e-3);
    if (k > 0) {
      EXPECT_NEAR(rows[k][11], (kPeriod - cost) * 1000, 1e-3) << "the wait before the frame";
    }
  }

  std::istringstream trace(Read(dir.file("trace.csv")));
  std::string line;
  int n = 0;
  while (std::getline(trace, line)) {
    unsigned frame, crc, a, x, y, s, dp, db, pb, p;
    ASSERT_EQ(sscanf(line.c_str(), "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x", &frame, &crc, &a, &x, &y, &s,
                     &dp, &db, &pb, &p),
              10)
        << line;
    EXPECT_EQ(frame, unsigned(101 + n));
    n++;
  }
  EXPECT_EQ(n, 20);
}

// A state trace or frame-timing file that cannot be written is told and
// leaves no cut file under its name: the trace ends at its first failed
// write and is removed; the timing rows take the file's name only whole.
// Both are what the run was asked for: the run fails with status 3 and the
// reason as its exit line; a trace ends the run at the frame it failed,
// the timing rows, written at the exit, after the frames it ran.
TEST(HostLoop, TraceAndTimingFilesThatCannotBeWrittenAreToldAndLeaveNoFile) {
  struct Case {
    const char *name;
    skvtest::FsFault fault;
    const char *file;
    bool trace;  // else the timing file
    unsigned frames;  // the frames the run gets to
    const char *exit_what;  // the trace's exit line: "open" or "write"
  } cases[] = {
      {"state trace cannot be made", skvtest::FsFault::kOpen, "trace.csv", true, 0, "open"},
      {"state trace cut short", skvtest::FsFault::kShortWrite, "trace.csv", true, 1, "write"},
      {"state trace close fails", skvtest::FsFault::kClose, "trace.csv", true, 120, "write"},
      {"timing rows cut short", skvtest::FsFault::kShortWrite, "timing.csv", false, 120, nullptr},
      {"timing rename fails", skvtest::FsFault::kRename, "timing.csv", false, 120, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
    Child r = RunLoop(dir,
                      {{"DIDEDIRORO_RUN_FRAMES", "120"},
                       {"DIDEDIRORO_FRAME_TIMING", dir.file("timing.csv")},
                       {"DIDEDIRORO_STATE_TRACE", dir.file("trace.csv")}},
                      0.004, false, false,
                      [&c](SnesDesktopDescriptor &) { skvtest::InstallFsFault(c.fault, c.file); });
    EXPECT_EQ(r.status, 3) << r.err.substr(0, 4000);
    const std::string path = dir.file(c.file);
    const std::string reason = skvtest::FsFaultReason(c.fault);
    if (c.trace && c.fault == skvtest::FsFault::kOpen)
      EXPECT_EQ(r.Count("[state_trace] cannot open '" + path + "': " + reason + "\n"), 1u) << r.err.substr(0, 4000);
    else if (c.trace)
      EXPECT_EQ(r.Count("[state_trace] cannot write '" + path + "': " + reason + "; the log was removed\n"), 1u)
          << r.err.substr(0, 4000);
    else
      EXPECT_EQ(r.Count("could not write frame timing file: " + path + ": " + reason + "\n"), 1u)
          << r.err.substr(0, 4000);
    // The timing rows are written at the exit, after the loop ran its frames.
    const std::string exit_line =
        c.trace ? "exit: state_trace cannot " + std::string(c.exit_what) + " '" + path + "': " + reason + " after " +
                      std::to_string(c.frames) + " frames"
                : "exit: frame timing cannot write '" + path + "': " + reason + " after 120 frames";
    EXPECT_EQ(r.Count(exit_line), 1u) << r.err.substr(0, 4000);
    EXPECT_FALSE(skvtest::FileExists(path));
    // The other file is whole.
    const std::string other = Read(dir.file(c.trace ? "timing.csv" : "trace.csv"));
    EXPECT_EQ(std::count(other.begin(), other.end(), '\n'), c.trace ? c.frames + 1 : 120);
    for (const std::string &name : skvtest::ListDir(dir.path()))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// A picture the run was asked for that cannot be written (a full disk, a
// file-size limit) leaves no file and ends the run failed with its reason,
// as a frame dump that cannot write does: no picture is written after it.
TEST(HostLoop, APictureTheRunCannotWriteEndsTheRunWithItsReason) {
  struct Case {
    const char *name;
    const char *variable, *value;  // the value under the run's folder
    skvtest::FsFault fault;
    const char *file;  // the picture that fails
  } cases[] = {
      {"the screenshot cut short", "DIDEDIRORO_SCREENSHOT", "shot.ppm", skvtest::FsFault::kShortWrite, "shot.ppm"},
      {"the present series on a full disk", "DIDEDIRORO_SCREENSHOT_DIR", "series", skvtest::FsFault::kRename,
       "series/present_000000.ppm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
    mkdir(dir.file("series").c_str(), 0777);
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "30"}, {c.variable, dir.file(c.value)}}, 0.004, false, false,
                      [&c](SnesDesktopDescriptor &) {
                        // This process may have presented already, its settings read then.
                        HostPresentDumpsResetForTests();
                        skvtest::InstallFsFault(c.fault, ".ppm");
                      });
    EXPECT_EQ(r.status, 3) << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count("exit: screenshot cannot write '" + dir.file(c.file) + "': " + skvtest::FsFaultReason(c.fault) +
                      " after "),
              1u)
        << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count("RUN_FRAMES reached"), 0u) << r.err.substr(0, 4000);
    for (const std::string &folder : {dir.path(), dir.file("series")})
      for (const std::string &name : skvtest::ListDir(folder))
        EXPECT_EQ(name.find(".ppm"), std::string::npos) << name;
  }
}

// A trace on a device that takes nothing (/dev/full), at a pipe or in a
// folder that does not exist ends the run at once with the reason.
TEST(HostLoop, AStateTraceNothingCanBeWrittenToEndsTheRun) {
  skvtest::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string exit_line;
  } cases[] = {
      {"/dev/full", "exit: state_trace cannot write '/dev/full': " + std::string(strerror(ENOSPC)) + " after 1 frames"},
      {dir.file("pipe"), "exit: state_trace cannot open '" + dir.file("pipe") + "': a pipe or socket is there, not a file after 0 frames"},
      {dir.file("none/trace.csv"), "exit: state_trace cannot open '" + dir.file("none/trace.csv") + "': " +
                                       std::string(strerror(ENOENT)) + " after 0 frames"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "30"}, {"DIDEDIRORO_STATE_TRACE", c.path}}, 0.004, false);
    EXPECT_EQ(r.status, 3) << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count(c.exit_line), 1u) << r.err.substr(0, 4000);
  }
}

// Presentations on the display's clock (144 Hz) while the guest keeps its
// own: about 144 / 60.1 presentations a guest frame, in time order, and the
// guest frames stay on their grid.
TEST(HostLoop, SeparatePresentationRate) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  Child c = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "120"}, {"DIDEDIRORO_FRAME_TIMING", dir.file("timing.csv")}},
                    0.002, true);
  ASSERT_EQ(c.status, 0) << c.err;
  std::string header;
  auto rows = Csv(Read(dir.file("timing.csv")), &header);
  double expected = 119 * kPeriod * 144.0;
  EXPECT_NEAR(double(rows.size()), expected, 3.0);
  ASSERT_FALSE(rows.empty());
  for (size_t k = 0; k < rows.size(); k++) ASSERT_EQ(rows[k].size(), 12u) << k;
  for (size_t k = 1; k < rows.size(); k++) {
    ASSERT_GT(rows[k][1], rows[k - 1][1]) << k;
    ASSERT_GE(rows[k][0], rows[k - 1][0]) << k;
  }
  EXPECT_EQ(rows.back()[0], 120.0) << "the last frame is presented";
  std::vector<double> starts = Starts(dir);
  ASSERT_EQ(starts.size(), 120u);
  for (size_t k = 1; k < starts.size(); k++) ASSERT_NEAR(starts[k] - starts[0], k * kPeriod, 1e-6) << k;
}

}  // namespace

namespace {

int s_hook_w, s_hook_h;
void AdjustSize(int, int, int *w, int *h) {
  *w = s_hook_w;
  *h = s_hook_h;
}

// The game's size hook is kept within what the frame surfaces hold: up to
// 800 columns for a widescreen frame (2,048 otherwise) and 1..240 lines;
// anything else falls back to 256 x 224.  The margins follow the width.
TEST(HostFrameCapture, NativeSizeFromTheHookIsBounded) {
  struct Case {
    int widescreen, w, h;
    int want_w, want_h, want_extra;
  } cases[] = {
      {1, 900, 224, 256, 224, 0}, {0, 512, 224, 512, 224, 0}, {1, 432, 224, 432, 224, 88},
      {0, 2049, 224, 256, 224, 0}, {0, 0, 240, 256, 240, 0},  {1, 400, 241, 400, 224, 72},
      {1, 256, 0, 256, 224, 0},
  };
  SnesDesktopDescriptor d = {};
  d.display_name = "size";
  d.adjust_native_size = AdjustSize;
  g_game = &d;
  Ppu *ppu = g_ppu;
  g_ppu = nullptr;  // sizes only: no machine
  for (const Case &c : cases) {
    d.widescreen_frame = c.widescreen;
    s_hook_w = c.w;
    s_hook_h = c.h;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, c.want_w) << c.w << "x" << c.h << " widescreen " << c.widescreen;
    EXPECT_EQ(g_snes_height, c.want_h) << c.w << "x" << c.h;
    EXPECT_EQ(g_ws_extra, c.want_extra) << c.w;
    EXPECT_EQ(g_ws_active, c.want_extra != 0);
  }
  g_game = nullptr;
  g_ppu = ppu;
}

}  // namespace

namespace {

// A fatal signal in the middle of the loop: what standard error held in its
// buffer (the start-up's breadcrumbs) is written before the crash report,
// which carries the guest's registers and the shadow call stack.
TEST(HostLoop, CrashReportKeepsTheBufferedLinesBeforeIt) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  Child c = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "10"}, {"LOOPTEST_CRASH_AT", "3"}}, 0.001, false);
  EXPECT_EQ(c.status, 128 + SIGSEGV);
  size_t entering = c.err.find("entering main loop");
  size_t crash = c.err.find("\n*** SEH CRASH code=0x0000000B at ");
  ASSERT_NE(crash, std::string::npos) << c.err;
  EXPECT_NE(entering, std::string::npos) << c.err;
  EXPECT_LT(entering, crash);
  EXPECT_NE(c.err.find(", last ovrane func: (none) ***\n", crash), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("\n  CpuState: A=", crash), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("Ovrane call stack (0 deep):\n", crash), std::string::npos) << c.err;
}

}  // namespace

namespace {

// Turbo: the guest runs unpaced (no wait at all: each frame starts when the
// last ends) and only every 16th frame is drawn and presented.
TEST(HostLoop, TurboRunsUnpacedAndPresentsEverySixteenthFrame) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  const double cost = 0.003;
  Child c = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "64"}, {"DIDEDIRORO_FRAME_TIMING", dir.file("timing.csv")}}, cost,
                    false, true);
  ASSERT_EQ(c.status, 0) << c.err;
  std::vector<double> starts = Starts(dir);
  ASSERT_EQ(starts.size(), 64u);
  for (size_t k = 1; k < starts.size(); k++) ASSERT_NEAR(starts[k] - starts[k - 1], cost, 1e-9) << k;
  std::string header;
  auto rows = Csv(Read(dir.file("timing.csv")), &header);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(rows[i][0], double(16 * (i + 1)));
  EXPECT_NE(c.err.find("video totals: simulations=64 presentations=4"), std::string::npos) << c.err;
}

}  // namespace

namespace {

// The self-test hooks step once per guest frame.  The loop also iterates
// without a guest frame (deadline waits; an overlay that opens), and a hook
// keyed on the frame number alone would act again on each of those.
TEST(HostLoop, SelftestHooksActOncePerFrame) {
  struct Case {
    const char *what;
    std::map<std::string, std::string> env;
    bool in_game_launcher;
    std::vector<std::string> once;  // lines expected exactly once
    int status;
  } cases[] = {
      {"in-game launcher",
       {{"DIDEDIRORO_RUN_FRAMES", "10"}, {"DIDEDIRORO_INGAME_LAUNCHER_SELFTEST", "3"}},
       true,
       {"[ingame_launcher_selftest] opening the launcher at frame 3\n"},
       0},
      // The pad test's steps: rewind and the save-state browser each open
      // and close from the pad.
      {"virtual pad",
       {{"DIDEDIRORO_RUN_FRAMES", "125"}, {"DIDEDIRORO_OVERLAY_SELFTEST_PAD", "2"}},
       false,
       {"[overlay_selftest_pad] virtual gamepad attached\n",
        "[overlay_selftest_pad] frame 2: holding Select+R on the pad\n",
        "[overlay_selftest_pad] frame 62: holding Select+R3 on the pad\n",
        "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n",
        "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    skvtest::TempDir dir;
    skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
    bool launcher = c.in_game_launcher;
    Child r = RunLoop(dir, c.env, 0.004, false, false,
                      [launcher](SnesDesktopDescriptor &d) { d.in_game_launcher = launcher; });
    ASSERT_EQ(r.status, c.status) << r.err.substr(0, 4000);
    for (const std::string &line : c.once) EXPECT_EQ(r.Count(line), 1u) << line << r.err.substr(0, 4000);
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after " + c.env.at("DIDEDIRORO_RUN_FRAMES") + " frames"),
              std::string::npos);
  }
}

}  // namespace

namespace {

// The state-menu pad test presses an ordinary Select+R first: a browser
// opening then was opened by it, which fails the test and is closed at
// once.  A binding of its own (the default, both stick buttons) opens the
// browser only later, when the test presses that binding; the test's B then
// closes it while held, and the guard keeps that B from the game: a pass.
TEST(HostLoop, StateMenuPadSelftestRefusesABrowserFromPlainSelectR) {
  struct Case {
    const char *binding;
    size_t refusals;
    int status;
  } cases[] = {{"2040", 1, 4}, {"1384", 0, 0}};  // Back + right shoulder; the stick buttons
  for (const Case &c : cases) {
    SCOPED_TRACE(c.binding);
    skvtest::TempDir dir;
    // Unpaced: the pad's one-frame press reaches the next guest frame only
    // when no deadline wait comes between.
    std::string config = std::string("[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n"
                                     "[Controller]\nSaveStateMenuPad = ") +
                         c.binding + "\n";
    skvtest::WriteFileBytes(dir.file("config.ini"), config.data(), config.size());
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "40"}, {"DIDEDIRORO_OVERLAY_SELFTEST_PAD", "0"}}, 0.004, false,
                      false, [](SnesDesktopDescriptor &d) {
                        d.state_menu_pad = 1;
                      });
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count("[state_menu_pad_selftest] FAIL: ordinary Select+R opened the menu\n"), c.refusals)
        << r.err.substr(0, 4000);
    // The test's own checks on frames 5 and 35 run (odd frames release the
    // pad but still check).
    EXPECT_EQ(r.Count(c.refusals ? "[state_menu_pad_selftest] ordinary Select+R FAIL\n"
                                 : "[state_menu_pad_selftest] ordinary Select+R reached the guest without opening a "
                                   "menu\n"),
              1u)
        << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count("[state_menu_pad_selftest] actual modals save="), 1u) << r.err.substr(0, 4000);
    size_t open = r.err.find("save-state browser OPEN");
    ASSERT_NE(open, std::string::npos) << r.err.substr(0, 4000);
    // The refused browser closes on its first pump.
    bool closed_at_once = r.err.find("save-state browser CLOSED after 1 pumps", open) != std::string::npos;
    EXPECT_EQ(closed_at_once, c.refusals > 0) << r.err.substr(0, 4000);
    if (!c.refusals)
      EXPECT_EQ(r.Count("[state_menu_pad_selftest] binding=1384 PASS: opened=1 held-navigation-guard=1\n"), 1u)
          << r.err.substr(0, 4000);
  }
}

}  // namespace

namespace {

// A pad gesture follows the buttons even on an iteration where its hotkey
// asks for the same overlay: Select+R held from frame 3 to frame 6 while
// the hotkey fires at frame 3 opens the overlay once, not once for the
// hotkey and again for a completion that was never noticed.
int s_hook_calls;
bool s_hook_launcher;
// The launcher window stands in as a run that plays on with the settings
// unchanged, counted.
int s_launcher_runs;
int CountedLauncher(const char *, OvraneLauncherCSettings *, OvraneLauncherCConfig *, const char *, const char *,
                    char *, size_t) {
  return ++s_launcher_runs, 0;
}
void GestureHook() {
  s_hook_calls++;
  if (s_hook_calls == 3) {
    g_pad_buttons |= 0x804;  // Select + R
    (s_hook_launcher ? g_open_launcher_hotkey : g_rewind_hotkey) = true;
  }
  if (s_hook_calls == 7) g_pad_buttons &= ~0x804u;
}
void WriteOpens() {
  FILE *f = fopen("opens", "w");
  fprintf(f, "%d %d\n", s_launcher_runs, HostLoopRewindRequests());
  fclose(f);
}

// Run-ahead from config.ini drives the loop's frames: every presented frame
// runs ahead and comes back, so the loop still ends at its frame limit.
TEST(HostLoop, RunAheadFromTheConfigurationRuns) {
  skvtest::TempDir dir;
  const char config[] = "[Sound]\nEnableAudio = 0\n[General]\nRunAhead = 2\n";
  skvtest::WriteFileBytes(dir.file("config.ini"), config, sizeof config - 1);
  Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "12"}}, 0.004, false);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[runahead] 2 frame(s)\n"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[runahead] snapshot buffer is "), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[runahead] rollback load FAILED"), 0u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("disabling run-ahead"), 0u);
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 12 frames"), std::string::npos);
}

TEST(HostLoop, GestureHeldWithItsHotkeyOpensOnce) {
  for (bool launcher : {false, true}) {
    SCOPED_TRACE(launcher ? "launcher" : "rewind");
    skvtest::TempDir dir;
    const char config[] =
        "[Sound]\nEnableAudio = 0\n[Controller]\nRewindGesture = Select+R\nLauncherGesture = Select+R\n";
    skvtest::WriteFileBytes(dir.file("config.ini"), config, sizeof config - 1);
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "12"}}, 0.004, false, false,
                      [launcher](SnesDesktopDescriptor &d) {
                        s_hook_launcher = launcher;
                        d.in_game_launcher = launcher;
                        d.state_menu_pad = 1;
                        d.on_pre_frame = GestureHook;
                        d.on_shutdown = WriteOpens;
                        HostSetLauncherRunner(CountedLauncher);
                      });
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    int runs = -1, opens = -1;
    std::istringstream in(Read(dir.file("opens")));
    in >> runs >> opens;
    EXPECT_EQ(launcher ? runs : opens, 1);
  }
}

// An in-game launcher visit that changes nothing leaves config.ini as it
// is, also where the presenter the start-up runs is not the one the file
// asks for (here OpenGL, which the dummy video driver cannot give).
TEST(HostLoop, AnInGameLauncherVisitThatChangesNothingWritesNothing) {
  skvtest::TempDir dir;
  const std::string config = "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n";
  skvtest::WriteFileBytes(dir.file("config.ini"), config.data(), config.size());
  Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "12"}, {"DIDEDIRORO_INGAME_LAUNCHER_SELFTEST", "3"}}, 0.004,
                    false, false, [](SnesDesktopDescriptor &d) {
                      d.in_game_launcher = 1;
                      d.on_shutdown = WriteOpens;
                      HostSetLauncherRunner(CountedLauncher);
                    });
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_NE(r.err.find("renderer initialized: sdl"), std::string::npos) << r.err.substr(0, 4000);
  EXPECT_EQ(Read(dir.file("opens")).substr(0, 2), "1 ") << "the launcher was visited once";
  EXPECT_EQ(Read(dir.file("config.ini")), config);
}

}  // namespace

namespace {

// A closed terminal or a plain kill while the in-game launcher is open: the
// launcher is asked to close as by its close button (the stand-in waits for
// that ask, as the launcher's loop takes it), and the loop then ends like a
// quit, with the usual shutdown.
int s_close_asks;
int ClosingLauncher(const char *, OvraneLauncherCSettings *, OvraneLauncherCConfig *, const char *, const char *,
                    char *, size_t) {
  raise(atoi(getenv("LOOPTEST_SIGNAL")));
  for (int waited = 0; waited < 2000 && !s_close_asks; waited++) {
    s_close_asks += launcher_platform_take_close_request();
    if (!s_close_asks) SDL_Delay(1);
  }
  return 0;
}
void WriteCloseAsks() {
  FILE *f = fopen("close_asks", "w");
  fprintf(f, "%d\n", s_close_asks);
  fclose(f);
}

// A hang-up that was ignored before the program started, as under nohup,
// stays ignored during play: the game runs on to its end.
TEST(HostLoop, AnIgnoredHangUpDoesNotEndPlay) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "10"}, {"LOOPTEST_HANGUP_AT", "3"}}, 0.004, false, false,
                    [](SnesDesktopDescriptor &) { signal(SIGHUP, SIG_IGN); });
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 10 frames"), std::string::npos) << r.err.substr(0, 4000);
}

TEST(HostLoop, AStopSignalClosesAnOpenInGameLauncherAndEndsTheLoop) {
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    skvtest::TempDir dir;
    skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
    Child r = RunLoop(dir,
                      {{"DIDEDIRORO_RUN_FRAMES", "600"},
                       {"DIDEDIRORO_INGAME_LAUNCHER_SELFTEST", "3"},
                       {"LOOPTEST_SIGNAL", std::to_string(sig)}},
                      0.004, false, false, [](SnesDesktopDescriptor &d) {
                        d.in_game_launcher = 1;
                        d.on_shutdown = WriteCloseAsks;
                        HostSetLauncherRunner(ClosingLauncher);
                      });
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_EQ(Read(dir.file("close_asks")), "1\n");
    const std::string reason =
        sig == SIGHUP ? "exit: hang-up signal after 3 frames" : "exit: termination signal after 3 frames";
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err.substr(0, 4000);
  }
}

}  // namespace

namespace {

// A closed terminal or a plain kill while the save-state browser or the
// rewind filmstrip is open ends the overlay's loop as it ends the main
// loop, and the battery RAM the game changed just before the overlay
// opened is still written once it settles, while the overlay stays open.
// The game's RAM changes at frame 10 and the overlay opens; a timer waits
// (real time) for the battery file to hold the change, then sends the
// signal.  No frame runs while the overlay is open, so the run ends after
// frame 10 whenever the signal comes.
int s_modal_frames;
// Polls the battery file while the overlay is open; once it holds the
// game's save (or after a minute), notes what it holds and sends the
// signal.
int s_battery_polls;
uint32_t NoteBatteryThenStop(uint32_t interval, void *) {
  char path[256];
  RtlSramFilePath(path, sizeof path);
  std::vector<uint8_t> b;
  const int first = skvtest::ReadFileBytes(path, b) && !b.empty() ? b[0] : -1;
  if (first != 0x5A && ++s_battery_polls < 1200) return interval;
  FILE *f = fopen("battery_at_signal", "w");
  fprintf(f, "%d\n", first);
  fclose(f);
  kill(getpid(), SIGTERM);
  return 0;
}
void SaveThenOpenOverlay() {
  if (++s_modal_frames != 10) return;
  g_sram[0] = 0x5A;
  if (getenv("LOOPTEST_FILMSTRIP"))
    g_rewind_hotkey = true;
  else if (getenv("LOOPTEST_LAUNCHER"))
    g_open_launcher_hotkey = true;
  else
    g_savestate_menu_hotkey = true;
  SDL_AddTimer(50, NoteBatteryThenStop, nullptr);
}
// The in-game launcher's frame loop as the host sees it: the host's frame
// hook after each frame, until a close is asked (the signal's); it notes
// whether that close ended it.
int FramingLauncher(const char *, OvraneLauncherCSettings *, OvraneLauncherCConfig *, const char *, const char *,
                    char *, size_t) {
  bool closed = false;
  for (int frame = 0; frame < 100000 && !(closed = launcher_platform_take_close_request()); frame++) {
    launcher_host_frame_hook_call(nullptr, nullptr, 1);
    SDL_Delay(5);
  }
  FILE *f = fopen("launcher_closed", "w");
  fprintf(f, "%d\n", closed ? 1 : 0);
  fclose(f);
  return 0;
}

// Battery writes that fail during play (a plain file where the save folder
// belongs) are told with one line on standard error, not at every later
// attempt; the start already says that the folder is unusable, and the end
// of the run, which fails too, fails the run.
int s_failing_frames;
void SaveEveryLittleWhile() {
  ++s_failing_frames;
  if (s_failing_frames == 3 || s_failing_frames == 80 || s_failing_frames == 160) g_sram[0]++;
}

// 260 frames of a ROM with battery RAM that the game changes three times.
Child RunSavingEveryLittleWhile(const skvtest::TempDir &dir) {
  return RunLoop(
      dir, {{"DIDEDIRORO_RUN_FRAMES", "260"}}, 0.0, false, false,
      [](SnesDesktopDescriptor &d) {
        HostLoopSetTimeSource(nullptr);  // the writes settle in real time
        d.on_pre_frame = SaveEveryLittleWhile;
      },
      "battery_starts");
}

TEST(HostLoop, FailedBatteryWritesInPlayAreToldOnce) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  skvtest::WriteFileBytes(dir.file("saves"), "x", 1);
  Child r = RunSavingEveryLittleWhile(dir);
  EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[saves] saves is not a folder: battery saves and save states will fail this run"), 1u)
      << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("battery save FAILED during play: saves/rom-"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("Unable to write saves/rom-"), 2u) << "the first failure in play and the last write\n"
                                                         << r.err.substr(0, 4000);
}

// On screen each failed write brings the notice back: a player who saves
// in the game again while the disk stays full is told again.  The guest's
// frames note, at each new failure, whether the notice is up; the display's
// clock jumps past every message after each look, so what is up was pushed
// for that failure.  The writes settle on the loop's simulated clock.
uint32_t s_notice_ms;
uint32_t NoticeTicks() { return s_notice_ms; }
uint64_t NoticeCounter() { return 0; }
uint64_t NoticeFrequency() { return 1000; }
const SnesOsdClock kNoticeClock = {NoticeTicks, NoticeCounter, NoticeFrequency};
uint32_t s_failures_noted;
int s_notices_up;
void SaveAndLookForTheNotice() {
  SaveEveryLittleWhile();
  if (RtlSramWriteFailures() != s_failures_noted) {
    s_failures_noted = RtlSramWriteFailures();
    if (snes_osd_image(nullptr, nullptr, nullptr)) s_notices_up++;
  }
  s_notice_ms += 10 * kOsdMessageMs;
}
void TellNotices() { fprintf(stderr, "[looptest] notices up at %d of %u failures\n", s_notices_up, s_failures_noted); }

TEST(HostLoop, EachFailedBatteryWriteInPlayShowsTheNoticeAgain) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  skvtest::WriteFileBytes(dir.file("saves"), "x", 1);
  Child r = RunLoop(
      dir, {{"DIDEDIRORO_RUN_FRAMES", "260"}}, 0.0, false, false,
      [](SnesDesktopDescriptor &d) {
        snes_osd_set_clock(&kNoticeClock);
        d.on_pre_frame = SaveAndLookForTheNotice;
        d.on_shutdown = TellNotices;
      },
      "battery_starts");
  EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[looptest] notices up at 3 of 3 failures\n"), 1u) << r.err.substr(0, 4000);
}

// A battery file the player made read-only is left alone, and the player
// is told once on screen that the game's progress is not being saved.
TEST(HostLoop, AReadOnlyBatteryFileIsToldOnce) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  std::vector<uint8_t> rom = skvtest::LoadRom("battery_starts");
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  char hex[17];
  for (int i = 0; i < 8; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  const std::string srm = dir.file(std::string("saves/rom-") + hex + ".srm");
  ASSERT_EQ(mkdir(dir.file("saves").c_str(), 0777), 0);
  std::vector<uint8_t> mine(8192, 7);
  ASSERT_TRUE(skvtest::WriteFileBytes(srm, mine.data(), mine.size()));
  ASSERT_EQ(chmod(srm.c_str(), 0444), 0);
  Child r = RunSavingEveryLittleWhile(dir);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("battery save is read-only: the game's progress is not saved"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("is read-only; the battery RAM was not saved to it"), 1u) << r.err.substr(0, 4000);
  std::vector<uint8_t> now;
  ASSERT_TRUE(skvtest::ReadFileBytes(srm, now));
  EXPECT_TRUE(now == mine);
}

TEST(HostLoop, AStopSignalEndsAnOpenOverlayAndTheBatteryRamIsWrittenMeanwhile) {
  for (const char *overlay : {"save-state browser", "rewind filmstrip", "in-game launcher"}) {
    SCOPED_TRACE(overlay);
    const bool filmstrip = overlay[0] == 'r', launcher = overlay[0] == 'i';
    skvtest::TempDir dir;
    const char ini[] = "[Sound]\nEnableAudio = 0\n[Rewind]\nEnabled = 1\nInterval = 1\n";
    skvtest::WriteFileBytes(dir.file("config.ini"), ini, sizeof ini - 1);
    std::map<std::string, std::string> env = {{"DIDEDIRORO_RUN_FRAMES", "100000"}};
    if (filmstrip) env["LOOPTEST_FILMSTRIP"] = "1";
    if (launcher) env["LOOPTEST_LAUNCHER"] = "1";
    Child r = RunLoop(
        dir, env, 0.0, false, false,
        [](SnesDesktopDescriptor &d) {
          HostLoopSetTimeSource(nullptr);  // the settle counts real time while the guest is frozen
          d.offers_rewind = 1;
          d.in_game_launcher = true;
          HostSetLauncherRunner(FramingLauncher);
          d.on_pre_frame = SaveThenOpenOverlay;
        },
        "battery_starts");
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count(std::string(overlay) + " OPEN"), 1u) << r.err.substr(0, 4000);
    // The signal ended the overlay: no frame ran after the one that opened it.
    EXPECT_NE(r.err.find("exit: termination signal after 10 frames\n"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_EQ(Read(dir.file("battery_at_signal")), std::to_string(0x5A) + "\n")
        << "the settled write ran inside the overlay";
    if (launcher) EXPECT_EQ(Read(dir.file("launcher_closed")), "1\n") << "the launcher ended by the signal's close";
  }
}

}  // namespace

namespace {

// Select+R still held when the browser closes belongs to the closing, not
// to a new request: the browser's own gesture sees the guest's input (held
// buttons removed), so it opens once for a hold over several frames.  The
// browser is closed with Escape, pushed from a timer (no frame runs while
// it is open); Escape means nothing to the loop otherwise.
int s_hold_calls;
uint32_t PushEscape(uint32_t interval, void *) {
  SDL_Event ev;
  memset(&ev, 0, sizeof ev);
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&ev);
  return interval;
}
void HoldSelectR() {
  s_hold_calls++;
  if (s_hold_calls == 3) {
    g_pad_buttons |= 0x804;
    SDL_AddTimer(30, PushEscape, nullptr);
  }
  if (s_hold_calls == 7) g_pad_buttons &= ~0x804u;
}

TEST(HostLoop, BrowserGestureHeldOverItsCloseDoesNotReopen) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "12"}}, 0.004, false, false, [](SnesDesktopDescriptor &d) {
    d.on_pre_frame = HoldSelectR;
  });
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("save-state browser OPEN"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("save-state browser CLOSED after "), 1u) << r.err.substr(0, 4000);
}

}  // namespace

namespace {

// Settings applied in the in-game launcher may have rebound keys: the loop
// reloads keybinds.ini when the launcher returns with applied settings, so
// a binding changed on disk while the game ran is the one players 1 and 2
// are read with afterwards.
int s_rebind_calls;
void RebindThenOpenLauncher() {
  if (++s_rebind_calls != 3) return;
  const char file[] = "[player1]\na = Q\n";
  FILE *f = fopen("keybinds.ini", "w");
  fwrite(file, 1, sizeof file - 1, f);
  fclose(f);
  g_open_launcher_hotkey = true;
}
void WriteButtonA() {
  int a = -1;
  for (int b = 0; b < keybinds_button_count(); b++)
    if (strcmp(keybinds_button_name(b), "a") == 0) a = b;
  FILE *f = fopen("binding", "w");
  fprintf(f, "%d %d\n", s_launcher_runs, keybinds_get_button(1, a));
  fclose(f);
}

TEST(HostLoop, AppliedLauncherSettingsReloadTheKeyBindings) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}}, 0.004, false, false, [](SnesDesktopDescriptor &d) {
    d.in_game_launcher = true;
    d.on_pre_frame = RebindThenOpenLauncher;
    d.on_shutdown = WriteButtonA;
    HostSetLauncherRunner(CountedLauncher);
  });
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  const std::string path = dir.file("keybinds.ini");
  // Written at start-up (no file yet), loaded again after the launcher.
  EXPECT_NE(r.out.find("[Keybinds] Wrote " + path + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Keybinds] Loaded " + path + "\n"), std::string::npos) << r.out;
  int runs = -1, code = -1;
  std::istringstream in(Read(dir.file("binding")));
  in >> runs >> code;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(code, int(SDL_SCANCODE_Q));
}

// A change the running game cannot take (the audio rate) restarts the
// process from a resume snapshot: the snapshot is written, and the relaunch
// (a script standing in for this executable) gets the resume state and ROM.
int s_audio_rate_calls;
void OpenLauncherAtFrame3() {
  if (++s_audio_rate_calls == 3) g_open_launcher_hotkey = true;
}
int RateChangingLauncher(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *, const char *,
                         const char *, char *, size_t) {
  s->audio_freq = s->audio_freq == 22050 ? 32000 : 22050;
  return 0;
}

// The body of a stand-in for the program a restart starts: it records its
// arguments, one a line, and the file takes its name only when whole, so a
// test that sees the name reads every argument.
// The state a restart handed over, as its argument list names it: a name of
// the restart's own under saves/, "" when none.
std::string ResumeStateOf(const std::string &args) {
  const std::string mark = "--resume-state\n";
  const size_t at = args.find(mark);
  if (at == std::string::npos) return "";
  const size_t end = args.find('\n', at + mark.size());
  return args.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

std::string RecordArgsBody(const std::string &path) {
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + path + ".tmp\" && mv \"" + path + ".tmp\" \"" + path + "\"\n";
}

TEST(HostLoop, InGameAudioRateChangeRestartsFromAResumeSnapshot) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  const std::string script = dir.file("relaunch.sh");
  const std::string body = RecordArgsBody(dir.file("relaunch.args"));
  skvtest::WriteFileBytes(script, body.data(), body.size());
  chmod(script.c_str(), 0755);
  Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}}, 0.004, false, false, [script](SnesDesktopDescriptor &d) {
    d.in_game_launcher = true;
    d.on_pre_frame = OpenLauncherAtFrame3;
    HostSetLauncherRunner(RateChangingLauncher);
    plat_set_exe_path_override(script.c_str());
  });
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_NE(r.err.find("in-game launcher: the audio rate changed, which a running game cannot take; restarting "
                       "from this moment"),
            std::string::npos)
      << r.err.substr(0, 4000);
  std::string args;
  skvtest::PollUntil([&] { return !(args = Read(dir.file("relaunch.args"))).empty(); });
  const std::string resume = ResumeStateOf(args);
  EXPECT_EQ(resume.rfind(dir.file("saves/resume-"), 0), 0u) << args;
  EXPECT_TRUE(skvtest::FileExists(resume)) << args;
  EXPECT_NE(args.find("--rom\n" + dir.file("demo.sfc") + "\n"), std::string::npos) << args;
}

// The seam of the two-restart test: the rename that puts a restart's state
// in place tells the test (a byte on s_held_fd) and waits for its word (a
// byte on s_go_fd) before it goes on.
int s_held_fd = -1, s_go_fd = -1;
int HoldingResumeRename(const char *from, const char *to) {
  if (strstr(to, "/saves/resume-") && s_held_fd >= 0) {
    char byte = 1;
    if (write(s_held_fd, &byte, 1) != 1 || read(s_go_fd, &byte, 1) != 1) _exit(90);
    s_held_fd = -1;
  }
  return g_platform_fs_default.rename(from, to);
}

// Two games over one folder restarting at once: one is held between the
// write of its resume state and the rename that puts it in place while the
// other restarts whole.  Each restart hands over a state of its own name,
// each started program loads its own, and neither state is lost.
TEST(HostLoop, TwoRestartsOverOneFolderEachResumeTheirOwnState) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  // The program a restart starts records its arguments in the file its
  // copy was told of.
  const std::string script = dir.file("relaunch.sh");
  const std::string body = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ARGS_FILE.tmp\" && mv \"$ARGS_FILE.tmp\" \"$ARGS_FILE\"\n";
  skvtest::WriteFileBytes(script, body.data(), body.size());
  chmod(script.c_str(), 0755);
  int held[2], go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  auto restarting = [&](bool hold) {
    return [&, hold](SnesDesktopDescriptor &d) {
      d.in_game_launcher = true;
      d.on_pre_frame = OpenLauncherAtFrame3;
      HostSetLauncherRunner(RateChangingLauncher);
      plat_set_exe_path_override(script.c_str());
      if (hold) {
        s_held_fd = held[1];
        s_go_fd = go[0];
        g_platform_fs.rename = HoldingResumeRename;
      }
    };
  };
  s_audio_rate_calls = 0;
  const pid_t a = StartLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}, {"ARGS_FILE", dir.file("a.args")}}, 0.004, false,
                            false, restarting(true), "demo", nullptr, "a");
  char byte = 0;
  const bool a_held = read(held[0], &byte, 1) == 1;  // A has written its state and waits at the rename
  EXPECT_TRUE(a_held);
  Child b = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}, {"ARGS_FILE", dir.file("b.args")}}, 0.004, false, false,
                    restarting(false));
  byte = 1;
  EXPECT_EQ(write(go[1], &byte, 1), 1);
  Child first = WaitLoop(dir, a, "a");
  for (int fd : {held[0], held[1], go[0], go[1]}) close(fd);
  ASSERT_EQ(first.status, 0) << first.err.substr(0, 4000);
  ASSERT_EQ(b.status, 0) << b.err.substr(0, 4000);
  std::string args_a, args_b;
  skvtest::PollUntil([&] { return !(args_a = Read(dir.file("a.args"))).empty(); });
  skvtest::PollUntil([&] { return !(args_b = Read(dir.file("b.args"))).empty(); });
  const std::string state_a = ResumeStateOf(args_a), state_b = ResumeStateOf(args_b);
  ASSERT_EQ(state_a.rfind(dir.file("saves/resume-"), 0), 0u) << args_a;
  ASSERT_EQ(state_b.rfind(dir.file("saves/resume-"), 0), 0u) << args_b;
  EXPECT_NE(state_a, state_b) << "each restart's state has a name of its own";
  // Each program the restarts started loads its own state and uses it up.
  for (const std::string *text : {&args_a, &args_b}) {
    std::vector<std::string> args;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    const std::string state = ResumeStateOf(*text);
    ASSERT_TRUE(skvtest::FileExists(state)) << state;
    Child after = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "2"}}, 0.004, false, false, nullptr, "demo", &args);
    EXPECT_EQ(after.status, 0) << after.err.substr(0, 4000);
    EXPECT_EQ(after.Count("resume state loaded: " + state), 1u) << after.err.substr(0, 4000);
    EXPECT_EQ(after.Count("FAILED to load"), 0u) << after.err.substr(0, 4000);
    EXPECT_FALSE(skvtest::FileExists(state));
  }
}

// The game of the restart table counts its frames in work RAM, which a
// save state keeps; it opens the in-game launcher at its third.
constexpr uint32_t kFrameCountAt = 0x1FF0;
unsigned GameFrames() { return g_ram[kFrameCountAt] | g_ram[kFrameCountAt + 1] << 8; }
void CountFrame() {
  const unsigned n = GameFrames() + 1;
  g_ram[kFrameCountAt] = uint8_t(n);
  g_ram[kFrameCountAt + 1] = uint8_t(n >> 8);
}
void CountFrameAndOpenLauncherAtFrame3() {
  CountFrame();
  OpenLauncherAtFrame3();
}
// The in-game launcher of the restart table: it notes the frame the game
// stands at, then changes what a running game cannot take (the sample rate
// or the renderer) and resumes.
bool s_change_renderer;
int RestartingLauncher(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *config, const char *,
                       const char *running, char *, size_t) {
  FILE *f = fopen("frame_at_launcher", "w");
  fprintf(f, "%u\n", GameFrames());
  fclose(f);
  // The game panel over the running game, as the launcher's model reads it,
  // and its "Copy details" text; then the close without PLAY, which is
  // when the launcher remembers a file.
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), s, config, running);
  char headline[160], report[2048];
  launcher_model_rom_headline(model.get(), headline, sizeof headline);
  launcher_model_rom_report(model.get(), report, sizeof report);
  f = fopen("panel", "w");
  fprintf(f, "%s\n%s\n%s\n%s", model->rom_file_name, headline, model->rom_size_text, report);
  fclose(f);
  launcher_model_commit(model.get(), nullptr);
  if (!s_change_renderer) {
    s->audio_freq = s->audio_freq == 22050 ? 32000 : 22050;
  } else {
    // The software renderer, or another one where it is in use already.
    int software = 0;
    for (int i = 0; i < g_renderer_count; i++)
      if (!strcmp(g_renderer_id[i], "software")) software = i;
    s->renderer_index = s->renderer_index == software ? (software + 1) % g_renderer_count : software;
  }
  return 0;
}
// The restarted game notes the frame it stands at before its first frame.
bool s_frame_noted;
void NoteFirstFrame() {
  if (!s_frame_noted) {
    s_frame_noted = true;
    FILE *f = fopen("frame_after_restart", "w");
    fprintf(f, "%u\n", GameFrames());
    fclose(f);
  }
  CountFrame();
}

// A restart from the in-game launcher comes back to the game that was
// running, at the moment it left: the arguments it starts the program
// with (a script standing in for this executable notes them) start a new
// process on the same ROM, which resumes from the same frame.  The ROM
// built into the program is named as that, never by its label; a rom.cfg
// naming another game by then changes nothing.
TEST(HostLoop, ARestartComesBackToTheRunningGameAtTheSameFrame) {
  const std::vector<uint8_t> demo = skvtest::LoadRom("demo");
  struct Rom {
    const char *what;
    const char *file;  // "": the ROM built into the program
  } roms[] = {{"embedded demo", ""}, {"a ROM file", "game.sfc"}, {"a ROM in a ZIP archive", "game.zip"}};
  for (const Rom &rom : roms) {
    for (bool renderer : {false, true}) {
      SCOPED_TRACE(std::string(rom.what) + (renderer ? ", renderer changed" : ", sample rate changed"));
      skvtest::TempDir dir;
      skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
      const std::string file = rom.file[0] ? dir.file(rom.file) : "";
      if (std::string(rom.file) == "game.sfc") skvtest::WriteFileBytes(file, demo.data(), demo.size());
      if (std::string(rom.file) == "game.zip") {
        const skvzip::Bytes zip = skvzip::BuildZip({skvzip::Deflated("Game (J).sfc", demo)});
        skvtest::WriteFileBytes(file, zip.data(), zip.size());
      }
      const std::string script = dir.file("relaunch.sh");
      const std::string body = RecordArgsBody(dir.file("relaunch.args"));
      skvtest::WriteFileBytes(script, body.data(), body.size());
      chmod(script.c_str(), 0755);
      // A file named as the built-in ROM's label, in the folder the program
      // works in, is another game.
      const std::vector<uint8_t> decoy = skvtest::LoadRom("battery_starts");
      skvtest::WriteFileBytes(dir.file("embedded demo ROM"), decoy.data(), decoy.size());
      std::vector<std::string> first = {"--config", dir.file("config.ini")};
      if (!file.empty()) first.push_back(file);
      s_audio_rate_calls = 0;
      s_change_renderer = renderer;
      auto builtin = [](SnesDesktopDescriptor &) {
        static std::vector<uint8_t> bytes = skvtest::LoadRom("demo");
        HostSetBuiltinRom(bytes.data(), bytes.size(), "embedded demo ROM");
      };
      Child before = RunLoop(
          dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}}, 0.004, false, false,
          [&](SnesDesktopDescriptor &d) {
            builtin(d);
            d.in_game_launcher = true;
            d.on_pre_frame = CountFrameAndOpenLauncherAtFrame3;
            HostSetLauncherRunner(RestartingLauncher);
            plat_set_exe_path_override(script.c_str());
          },
          "demo", &first);
      ASSERT_EQ(before.status, 0) << before.err.substr(0, 4000);
      ASSERT_EQ(before.Count("in-game launcher: restarted"), 1u) << before.err.substr(0, 4000);
      std::string text;
      skvtest::PollUntil([&] { return !(text = Read(dir.file("relaunch.args"))).empty(); });
      std::vector<std::string> args;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) args.push_back(line);
      if (file.empty()) {
        EXPECT_NE(std::find(args.begin(), args.end(), "--builtin-rom"), args.end()) << text;
        EXPECT_EQ(std::find(args.begin(), args.end(), "--rom"), args.end()) << text;
      } else {
        EXPECT_NE(text.find("--rom\n" + file + "\n"), std::string::npos) << text;
      }
      const std::string panel = Read(dir.file("panel"));
      if (file.empty()) {
        // The panel shows the built-in game as the one that runs, read from
        // its bytes, not from the file its label happens to name here.
        EXPECT_EQ(panel.rfind("embedded demo ROM (built into the program)\nROM not verified\n", 0), 0u) << panel;
        EXPECT_NE(panel.find("File: none, embedded demo ROM is built into the program\n"), std::string::npos) << panel;
        EXPECT_EQ(panel.find("unreadable"), std::string::npos) << panel;
        EXPECT_NE(panel.find(std::string("(") + std::to_string(demo.size() >> 17) + " Mbit)"), std::string::npos)
            << panel;
        EXPECT_FALSE(skvtest::FileExists(dir.file("rom.cfg"))) << Read(dir.file("rom.cfg"));
      } else {
        EXPECT_NE(panel.find("File: " + file + "\n"), std::string::npos) << panel;
      }
      // Another game remembered since must not come back instead.
      const std::vector<uint8_t> other = skvtest::LoadRom("battery_starts");
      skvtest::WriteFileBytes(dir.file("other.sfc"), other.data(), other.size());
      const std::string cfg = dir.file("other.sfc") + "\n";
      skvtest::WriteFileBytes(dir.file("rom.cfg"), cfg.data(), cfg.size());

      s_frame_noted = false;
      Child after = RunLoop(
          dir, {{"DIDEDIRORO_RUN_FRAMES", "2"}}, 0.004, false, false,
          [&](SnesDesktopDescriptor &d) {
            builtin(d);
            d.in_game_launcher = true;
            d.on_pre_frame = NoteFirstFrame;
          },
          "demo", &args);
      ASSERT_EQ(after.status, 0) << after.err.substr(0, 4000);
      const std::string resume = ResumeStateOf(text);
      EXPECT_EQ(resume.rfind(dir.file("saves/resume-"), 0), 0u) << text;
      EXPECT_EQ(after.Count("resume state loaded: " + resume), 1u) << after.err.substr(0, 4000);
      const std::string left = Read(dir.file("frame_at_launcher"));
      ASSERT_EQ(left, "3\n");
      EXPECT_EQ(Read(dir.file("frame_after_restart")), left) << "the restart resumes the frame it left";
      EXPECT_FALSE(skvtest::FileExists(resume)) << "the resume state is used up";
    }
  }
  s_change_renderer = false;
}

// What keeps a restart from starting is made while the launcher is open.
void (*s_spoil_restart)();
int SpoilingLauncher(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *, const char *,
                     const char *, char *, size_t) {
  s_spoil_restart();
  s->audio_freq = s->audio_freq == 22050 ? 32000 : 22050;
  return 0;
}
// The width of the notice up on the frame after the launcher, 0 none.
int s_frames_seen;
void OpenLauncherThenLookForANotice() {
  if (++s_frames_seen == 3) g_open_launcher_hotkey = true;
  if (s_frames_seen == 4) {
    FILE *f = fopen("notice", "w");
    int width = 0;
    fprintf(f, "%d\n", snes_osd_image(nullptr, &width, nullptr) ? width : 0);
    fclose(f);
  }
}

// The program leaves for a restart only once what it starts can start:
// the ROM it hands over opens, and the resume state is on disk whole.
// Otherwise the game goes on, and the player is told why, on screen and on
// standard error; nothing is started.
TEST(HostLoop, ARestartThatCannotStartLeavesTheGameRunningAndSaysWhy) {
  struct Case {
    const char *what;
    void (*spoil)();
    const char *why;
    mode_t kept;  // the kind of file at the saves folder's name that must stay, 0 none looked at
  } cases[] = {
      {"the ROM is gone", [] { unlink("demo.sfc"); }, "the ROM '", 0},
      {"the ROM is no ROM now", [] { skvtest::WriteFileBytes("demo.sfc", "tiny", 4); }, "cannot be opened", 0},
      // The state's folder cannot take it: a file holds the folder's name.
      {"the saves folder is a file",
       [] {
         rename("saves", "saves.away");
         skvtest::WriteFileBytes("saves", "kept", 4);
       },
       "the game could not be saved to ", S_IFREG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    skvtest::TempDir dir;
    skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
    const std::string script = dir.file("relaunch.sh");
    const std::string body = "#!/bin/sh\ntouch \"" + dir.file("relaunched") + "\"\n";
    skvtest::WriteFileBytes(script, body.data(), body.size());
    chmod(script.c_str(), 0755);
    s_spoil_restart = c.spoil;
    s_frames_seen = 0;
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}}, 0.004, false, false, [script](SnesDesktopDescriptor &d) {
      d.in_game_launcher = true;
      d.on_pre_frame = OpenLauncherThenLookForANotice;
      HostSetLauncherRunner(SpoilingLauncher);
      plat_set_exe_path_override(script.c_str());
    });
    EXPECT_EQ(r.Count("exit: RUN_FRAMES reached after 8 frames"), 1u) << "the game went on\n" << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count("[in-game launcher] the audio rate changed, but the game cannot restart to take it: "), 1u)
        << r.err.substr(0, 4000);
    EXPECT_EQ(r.Count(c.why), 2u) << "on standard error and in the report\n" << r.err.substr(0, 4000);
    // The notice is drawn at half its size 2 pixels in from the left of
    // the 256-pixel picture, and is read whole there.
    const int notice = atoi(Read(dir.file("notice")).c_str());
    EXPECT_GT(notice, 0);
    EXPECT_LE(2 + notice / 2, 256) << "the notice runs past the picture's edge";
    EXPECT_EQ(r.Count("in-game launcher: restart"), 0u) << r.err.substr(0, 4000);
    EXPECT_FALSE(skvtest::FileExists(dir.file("relaunched")));
    // What held the state's place is left as it was.
    struct stat st;
    const bool there = lstat(dir.file("saves").c_str(), &st) == 0;
    if (c.kept) EXPECT_EQ(there ? st.st_mode & S_IFMT : 0, c.kept);
    if (c.kept == S_IFREG) EXPECT_EQ(Read(dir.file("saves")), "kept");
  }
}

// A change of the in-game launcher that config.ini cannot take (a file the
// player keeps read-only) is told over the game, where the launcher's
// other notices go, and on standard error; the game goes on with it.
int VolumeLauncher(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *, const char *, const char *,
                   char *, size_t) {
  s->volume = s->volume == 50 ? 60 : 50;
  return 0;
}

TEST(HostLoop, AChangeConfigIniCannotTakeIsToldOnScreen) {
  for (bool read_only : {true, false}) {
    SCOPED_TRACE(read_only ? "config.ini read-only" : "config.ini writable");
    skvtest::TempDir dir;
    const std::string config = dir.file("config.ini");
    skvtest::WriteFileBytes(config, "[Sound]\nEnableAudio = 0\n", 25);
    if (read_only) chmod(config.c_str(), 0444);
    const std::string before = Read(config);
    s_frames_seen = 0;
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}}, 0.004, false, false, [](SnesDesktopDescriptor &d) {
      d.in_game_launcher = true;
      d.on_pre_frame = OpenLauncherThenLookForANotice;
      HostSetLauncherRunner(VolumeLauncher);
    });
    EXPECT_EQ(r.Count("exit: RUN_FRAMES reached after 8 frames"), 1u) << r.err.substr(0, 4000);
    // Told at the launcher's close (and again at the exit, should the run
    // have more to write then).
    EXPECT_EQ(r.Count("config file " + config + " is read-only; settings were not saved to it") > 0, read_only)
        << r.err.substr(0, 4000);
    // "SETTINGS NOT SAVED: SEE THE LOG", 31 characters of 16 pixels and a
    // margin, and whole within the picture.
    const int notice = atoi(Read(dir.file("notice")).c_str());
    EXPECT_EQ(notice, read_only ? 16 * 31 + 8 : 0);
    EXPECT_LE(2 + notice / 2, 256);
    if (read_only) EXPECT_EQ(Read(config), before);
  }
}

// The in-game launcher of the stop table: the game's battery RAM changes
// while it is open; with s_pending_rate it changes the audio rate (which
// needs a restart); with s_stop_with a stop signal comes while it is open,
// and it closes as by its close button, which resumes the game (play).
int s_stop_with;
bool s_pending_rate;
int StopTableLauncher(const char *, OvraneLauncherCSettings *s, OvraneLauncherCConfig *, const char *,
                      const char *, char *, size_t) {
  g_sram[0] = 0x5A;
  if (s_pending_rate) s->audio_freq = s->audio_freq == 22050 ? 32000 : 22050;
  if (s_stop_with) raise(s_stop_with);
  return 0;
}

// A stop signal ends the program, with the battery save written and the
// signal named in the exit line; it never starts a process, whatever is
// pending.  Only the close with a restart pending starts the program again.
TEST(HostLoop, AStopSignalNeverStartsTheProgramAgain) {
  std::vector<uint8_t> rom = skvtest::LoadRom("battery_starts");
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  char hex[17];
  for (int i = 0; i < 8; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  struct Close {
    const char *what;
    int sig;  // 0: the close button
    const char *exit_line;
  } closes[] = {
      {"close button", 0, "exit: RUN_FRAMES reached after 8 frames"},
      {"SIGTERM", SIGTERM, "exit: termination signal after 3 frames"},
      {"SIGINT", SIGINT, "exit: interrupt signal after 3 frames"},
      {"SIGHUP", SIGHUP, "exit: hang-up signal after 3 frames"},
  };
  for (const Close &c : closes) {
    for (bool pending : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (pending ? ", a restart pending" : ", nothing pending"));
      skvtest::TempDir dir;
      skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
      const std::string script = dir.file("relaunch.sh");
      const std::string body = RecordArgsBody(dir.file("relaunch.args"));
      skvtest::WriteFileBytes(script, body.data(), body.size());
      chmod(script.c_str(), 0755);
      s_audio_rate_calls = 0;
      s_stop_with = c.sig;
      s_pending_rate = pending;
      Child r = RunLoop(
          dir, {{"DIDEDIRORO_RUN_FRAMES", "8"}}, 0.004, false, false,
          [script](SnesDesktopDescriptor &d) {
            d.in_game_launcher = true;
            d.on_pre_frame = OpenLauncherAtFrame3;
            HostSetLauncherRunner(StopTableLauncher);
            plat_set_exe_path_override(script.c_str());
          },
          "battery_starts");
      EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
      const bool restarts = pending && !c.sig;
      EXPECT_EQ(r.Count(restarts ? "exit: in-game launcher: restarting to apply a setting after 3 frames" : c.exit_line),
                1u)
          << r.err.substr(0, 4000);
      std::vector<uint8_t> battery;
      ASSERT_TRUE(skvtest::ReadFileBytes(dir.file(std::string("saves/rom-") + hex + ".srm"), battery));
      ASSERT_FALSE(battery.empty());
      EXPECT_EQ(battery[0], 0x5A) << "the battery save is written at the end";
      EXPECT_EQ(r.Count("in-game launcher: restarted"), restarts ? 1u : 0u) << r.err.substr(0, 4000);
      EXPECT_EQ(r.Count("restart FAILED"), 0u) << r.err.substr(0, 4000);
      if (restarts) {
        std::string args;
        skvtest::PollUntil([&] { return !(args = Read(dir.file("relaunch.args"))).empty(); });
        EXPECT_EQ(ResumeStateOf(args).rfind(dir.file("saves/resume-"), 0), 0u) << args;
      } else {
        // Nothing was started, and no state is left for a restart that never comes.
        for (const std::string &name : skvtest::ListDir(dir.file("saves")))
          EXPECT_NE(name.rfind("resume", 0), 0u) << name;
      }
    }
  }
  s_stop_with = 0;
  s_pending_rate = false;
}

}  // namespace

namespace {

// The browser's own self-test: at frame 5 it opens the browser, presents it
// 30 times, saves into slot 01 with X and loads it again with A.  The slot
// then has its file and a thumbnail, the load closed the browser, and the
// overlay dump holds the panel over the frozen picture.
TEST(HostLoop, OverlaySelftestSavesAndLoadsThroughTheBrowser) {
  skvtest::TempDir dir;
  skvtest::WriteFileBytes(dir.file("config.ini"), "[Sound]\nEnableAudio = 0\n", 25);
  const std::string dump = dir.file("browser.ppm");
  Child r = RunLoop(dir,
                    {{"DIDEDIRORO_RUN_FRAMES", "12"},
                     {"DIDEDIRORO_OVERLAY_SELFTEST", "5"},
                     {"DIDEDIRORO_OVERLAY_SELFTEST_SAVELOAD", "1"},
                     {"DIDEDIRORO_OVERLAY_DUMP", dump}},
                    0.004, false);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[overlay_selftest] after load, menu is closed\n"), 1u) << r.err.substr(0, 4000);
  EXPECT_EQ(r.Count("[overlay_selftest] pumped 30 present passes, closed: ok\n"), 1u) << r.err.substr(0, 4000);

  std::vector<std::string> saves = skvtest::ListDir(dir.file("saves"));
  std::string slot, thumb;
  for (const std::string &name : saves) {
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".thumb") == 0) thumb = name;
    else slot = name;
  }
  ASSERT_EQ(saves.size(), 2u) << r.out;
  EXPECT_EQ(thumb, slot + ".thumb");
  EXPECT_NE(r.out.find("*** Saved slot 1: saves/" + slot + "\n"), std::string::npos) << r.out;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("saves/" + thumb), bytes));
  EXPECT_EQ(bytes.size(), 57356u);
  EXPECT_EQ(memcmp(bytes.data(), "STHB", 4), 0);

  ASSERT_NE(r.err.find("[overlay_dump] wrote " + dump + " (512x448, save-state browser)\n"), std::string::npos)
      << r.err.substr(0, 4000);
  ASSERT_TRUE(skvtest::ReadFileBytes(dump, bytes));
  const std::string header = "P6\n512 448\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 512 * 448 * 3);
  auto rgb = [&](int x, int y) {
    const uint8_t *p = &bytes[header.size() + size_t(y * 512 + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(rgb(300, 30), 0x171B25u) << "header bar";
  EXPECT_EQ(rgb(5, 200), 0x0F1118u) << "background";
  EXPECT_EQ(rgb(20, 52), 0xFFD24Du) << "the selected card's outline";
}

}  // namespace

namespace {

// Key presses reach the save-state browser and the rewind filmstrip as they
// came, however short, and each counts once: one pass of the overlay's own
// loop takes every press of a case together.  A tap is pressed and let go
// before the pass, so the held keys the pass reads after its events show
// none of it; a held key is still down when the pass reads them.  The
// presses go in at the start of the first pass; the second notes where the
// overlay stands (the browser's slot index, the filmstrip's snapshots
// back), lets the held key go and sends Escape, which closes either.
void PushKey(SDL_Scancode code, SDL_Keycode key, bool down) {
  SDL_Event ev;
  memset(&ev, 0, sizeof ev);
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.scancode = code;
  ev.key.keysym.sym = key;
  SDL_PushEvent(&ev);
}
struct OverlayPress {
  SDL_Scancode code;
  SDL_Keycode key;
  bool held;  // still down when the pass reads the held keys
};
struct OverlayKeysCase {
  const char *what;
  bool filmstrip;
  std::vector<OverlayPress> presses;
  long where;
  int saved_slot;  // the browser's slot the presses saved into; 0 none
};
const OverlayKeysCase *s_overlay_case;
// The dummy video driver has no keyboard of its own: a held key is put
// into the state SDL keeps for the keyboard, where the loop reads it.
void HoldKey(SDL_Scancode code, bool held) { const_cast<Uint8 *>(SDL_GetKeyboardState(nullptr))[code] = held; }
void PressInOnePass(uint32_t pump) {
  const OverlayKeysCase &c = *s_overlay_case;
  if (pump == 0) {
    for (const OverlayPress &p : c.presses) {
      PushKey(p.code, p.key, true);
      if (p.held) HoldKey(p.code, true);
      else PushKey(p.code, p.key, false);
    }
  } else if (pump == 1) {
    FILE *f = fopen("where", "w");
    // Seconds back at one snapshot a frame, in frames: the snapshot chosen.
    fprintf(f, "%ld\n", c.filmstrip ? lround(snes_rewind_selected_seconds() * 60) : long(snes_savestate_menu_selected()));
    fclose(f);
    for (const OverlayPress &p : c.presses)
      if (p.held) {
        HoldKey(p.code, false);
        PushKey(p.code, p.key, false);
      }
    PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
  }
}
int s_tap_frames;
void OpenOverlayAtFrame10() {
  if (++s_tap_frames != 10) return;
  (s_overlay_case->filmstrip ? g_rewind_hotkey : g_savestate_menu_hotkey) = true;
}

TEST(HostLoop, EveryKeyTapInOnePassOfAnOverlayCountsOnce) {
  const OverlayPress down{SDL_SCANCODE_DOWN, SDLK_DOWN, false}, s{SDL_SCANCODE_S, SDLK_s, false},
      a{SDL_SCANCODE_A, SDLK_a, false}, left{SDL_SCANCODE_LEFT, SDLK_LEFT, false};
  OverlayPress held_down = down, held_left = left;
  held_down.held = held_left.held = true;
  // Down moves the browser one slot, S (pad X) saves into the slot chosen
  // (slot index 3 is the browser's slot 04) and A (pad Y) does nothing
  // there; Left steps the filmstrip one snapshot back.
  const OverlayKeysCase cases[] = {
      {"save-state browser: three taps of Down, a tap of S", false, {down, down, down, s}, 3, 4},
      {"save-state browser: Down held, a tap of A", false, {held_down, a}, 1, 0},
      {"rewind filmstrip: three taps of Left", true, {left, left, left}, 3, 0},
      {"rewind filmstrip: Left held", true, {held_left}, 1, 0},
  };
  for (const OverlayKeysCase &c : cases) {
    SCOPED_TRACE(c.what);
    skvtest::TempDir dir;
    const char ini[] = "[Sound]\nEnableAudio = 0\n[Rewind]\nEnabled = 1\nInterval = 1\n";
    skvtest::WriteFileBytes(dir.file("config.ini"), ini, sizeof ini - 1);
    s_overlay_case = &c;
    Child r = RunLoop(dir, {{"DIDEDIRORO_RUN_FRAMES", "14"}}, 0.004, false, false, [](SnesDesktopDescriptor &d) {
      d.offers_rewind = 1;
      d.on_pre_frame = OpenOverlayAtFrame10;
      HostLoopSetOverlayPumpHook(PressInOnePass);
    });
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    const std::string name = c.filmstrip ? "rewind filmstrip" : "save-state browser";
    EXPECT_EQ(r.Count(name + " CLOSED after 2 pumps"), 1u) << r.err.substr(0, 4000);
    EXPECT_EQ(Read(dir.file("where")), std::to_string(c.where) + "\n");
    if (!c.saved_slot) continue;
    std::vector<std::string> saves = skvtest::ListDir(dir.file("saves"));
    EXPECT_EQ(saves.size(), 2u) << r.out;  // the slot and its thumbnail
    size_t saved = 0;
    for (size_t at = r.out.find("*** Saved "); at != std::string::npos; at = r.out.find("*** Saved ", at + 1)) saved++;
    EXPECT_EQ(saved, 1u) << r.out;
    EXPECT_NE(r.out.find("*** Saved slot " + std::to_string(c.saved_slot) + ": saves/"), std::string::npos) << r.out;
  }
}

}  // namespace
