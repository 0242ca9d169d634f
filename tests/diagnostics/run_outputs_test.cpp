// Every output a run was asked for, against every way its file can fail to
// be written: a folder at its name, a FIFO there, /dev/full, a file-size
// limit (RLIMIT_FSIZE, with SIGXFSZ ignored as the program has it) and a
// name longer than a file system takes.  The run ends with status 3 and the
// output's reason in its exit line, and nothing cut is left under a final
// name (a log opened to append keeps what it held before the run).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/widescreen.h"
#include "game/game.h"
#include "host/host_renderer.h"
#include "machine/rtl.h"
#include "util/run_output.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// kSizeLimitAdded: a log that appends, holding earlier rows when the run
// starts, under a size limit.
enum class Dest { kFolder, kFifo, kFull, kSizeLimit, kSizeLimitAdded, kLongName };
bool Limited(Dest d) { return d == Dest::kSizeLimit || d == Dest::kSizeLimitAdded; }
const char *DestName(Dest d) {
  switch (d) {
    case Dest::kFolder: return "a folder";
    case Dest::kFifo: return "a FIFO";
    case Dest::kFull: return "/dev/full";
    case Dest::kSizeLimit: return "a size limit";
    case Dest::kSizeLimitAdded: return "a size limit over earlier rows";
    case Dest::kLongName: return "a name too long";
  }
  return "?";
}

struct Output {
  const char *name;
  const char *env;     // the variable naming the output, or nullptr
  const char *flag;    // the option naming it, or nullptr
  const char *prefix;  // put before the path in the variable's value
  const char *series;  // for an output that fills a folder: its first file
  bool append;         // a log that adds to what its file holds
  std::vector<std::pair<std::string, std::string>> env_more;
  std::vector<std::string> args_more;
  std::vector<std::string> exit_what;  // how the exit line may name it
};

// Below what every output writes over the run, above what the program
// needs of its other files; a log holding earlier rows (kEarlier) has more
// room, for what the run adds to cross it.
constexpr rlim_t kLimit = 128, kLimitAdded = 256;

// The program's entry with its file size limited to `limit` bytes.  The
// program runs in a grandchild whose standard output and error are pipes
// this child copies to its own (files the limit does not apply to here).
int RunLimited(int argc, char **argv, rlim_t limit) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return 90;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return 91;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(92);
    alarm(skvtest::kChildAlarmSeconds);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &lim);
    fflush(nullptr);
    _exit(SkarveloMain(argc, argv));
  }
  close(out[1]), close(err[1]);
  struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_ends = 2;
  while (open_ends > 0) {
    if (poll(p, 2, -1) < 0) continue;
    for (int i = 0; i < 2; i++) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        ssize_t w = write(i == 0 ? 1 : 2, buf, size_t(n));
        (void)w;
      } else {
        close(p[i].fd);
        p[i].fd = -1;
        open_ends--;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


struct Row {
  int status;
  std::string exit_line, err;
  std::string named;  // what the run was told to write
  std::string at;     // the file the fault sits at
};

// The text the exit line gives for each way.
std::string Reason(Dest d) {
  switch (d) {
    case Dest::kFolder: return "a folder is there, not a file";
    case Dest::kFifo: return "a pipe or socket is there, not a file";
    case Dest::kFull: return strerror(ENOSPC);
    case Dest::kSizeLimit:
    case Dest::kSizeLimitAdded: return strerror(EFBIG);
    case Dest::kLongName: return strerror(ENAMETOOLONG);
  }
  return "?";
}

// What an appending log held before the run: near kLimitAdded, so that
// what the run adds crosses it.
const std::string kEarlier = std::string(199, 'e') + "\n";

// Places the fault under dir/out and runs the program for 60 frames with
// the output named.  A series' fault sits at its first file, in a folder
// the run is told to fill; /dev/full there is a device node of its own.
Row RunOutput(const Output &o, Dest d, const skvtest::TempDir &dir) {
  Row row{};
  const std::string out = dir.file("out");
  EXPECT_EQ(mkdir(out.c_str(), 0777), 0);
  const std::string long_name(300, 'n');
  if (o.series) {
    row.named = d == Dest::kLongName ? out + "/" + long_name : out + "/series";
    if (d != Dest::kLongName) EXPECT_EQ(mkdir(row.named.c_str(), 0777), 0);
    row.at = row.named + "/" + o.series;
  } else {
    row.named = d == Dest::kFull ? "/dev/full" : d == Dest::kLongName ? out + "/" + long_name : out + "/file";
    row.at = row.named;
  }
  if (d == Dest::kFolder) EXPECT_EQ(mkdir(row.at.c_str(), 0777), 0);
  if (d == Dest::kFifo) EXPECT_EQ(mkfifo(row.at.c_str(), 0600), 0);
  if (d == Dest::kFull && o.series) EXPECT_EQ(mknod(row.at.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  if (d == Dest::kSizeLimitAdded) EXPECT_TRUE(skvtest::WriteFileBytes(row.at, kEarlier.data(), kEarlier.size()));
  std::vector<std::string> args = {"--exit-at-frame", "60"};
  std::vector<skvtest::EnvEdit> env = {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"),
                                       skvtest::EnvSet("SDL_AUDIODRIVER", "dummy"), skvtest::EnvUnset("DISPLAY"),
                                       skvtest::EnvUnset("WAYLAND_DISPLAY")};
  if (o.env) env.push_back(skvtest::EnvSet(o.env, std::string(o.prefix ? o.prefix : "") + row.named));
  if (o.flag) args.insert(args.begin(), {o.flag, row.named});
  for (const auto &kv : o.env_more) env.push_back(skvtest::EnvSet(kv.first, kv.second));
  args.insert(args.end(), o.args_more.begin(), o.args_more.end());
  skvtest::ProgramOutcome r = skvtest::RunProgramInChild(dir, "skarvelo", args, env, [d](int argc, char **argv) {
    // The outputs read their variables once a process: this child's are
    // read afresh, whatever the test process ran before.
    RtlStateTracesResetForTests();
    RtlWidescreenPresentResetForTests();
    HostPresentDumpsResetForTests();
    FrameDump_ResetForTests();
    HeadlessCapture_ResetForTests();
    RunOutputResetForTests();
    if (Limited(d)) return RunLimited(argc, argv, d == Dest::kSizeLimit ? kLimit : kLimitAdded);
    return SkarveloMain(argc, argv);
  });
  row.status = r.status;
  row.err = r.err;
  for (const std::string &line : skvtest::Breadcrumbs(r.err))
    if (line.rfind("exit: ", 0) == 0) row.exit_line = line;
  return row;
}

// The file the exit line names ("... '<path>': <reason>"), if any.
std::string NamedInExit(const std::string &line) {
  size_t open = line.find('\'');
  size_t close = line.find("': ", open == std::string::npos ? 0 : open + 1);
  return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

const Output kOutputs[] = {
    {"FrameTiming", "DIDEDIRORO_FRAME_TIMING", nullptr, nullptr, nullptr, false, {}, {}, {"frame timing cannot "}},
    {"StateTrace", "DIDEDIRORO_STATE_TRACE", nullptr, nullptr, nullptr, false, {}, {}, {"state_trace cannot "}},
    {"AddressWriteLog", "DIDEDIRORO_WLOG_ADDR", nullptr, "0:ffffff:", nullptr, false, {}, {}, {"wlog_addr cannot "}},
    {"RamTrace", "DIDEDIRORO_WRAM_TRACE_FILE", nullptr, nullptr, nullptr, true, {}, {}, {"ram_trace cannot "}},
    {"PresentLog", "DIDEDIRORO_PRESENT_LOG", nullptr, nullptr, nullptr, false, {}, {}, {"present_log cannot "}},
    // The series' log (presents.csv) is the first file a long folder name
    // refuses.
    {"PresentSeries", "DIDEDIRORO_SCREENSHOT_DIR", nullptr, nullptr, "present_000000.ppm", false, {}, {},
     {"screenshot cannot ", "present_log cannot "}},
    {"FrameBmpSeries", "DIDEDIRORO_FRAME_BMP_DIR", nullptr, nullptr, "frame_000001.bmp", false,
     {{"DIDEDIRORO_FRAME_BMP_START", "1"}, {"DIDEDIRORO_FRAME_BMP_STEP", "1"}}, {}, {"frame_bmp cannot "}},
    {"FrameBmp", "DIDEDIRORO_FRAME_BMP", nullptr, nullptr, nullptr, false, {{"DIDEDIRORO_FRAME_BMP_FRAME", "2"}}, {},
     {"frame_bmp cannot "}},
    {"AudioStats", "DIDEDIRORO_AUDIO_STATS", nullptr, nullptr, nullptr, true, {}, {}, {"audio_stats cannot "}},
    {"CoverageJournal", "DIDEDIRORO_TIER2_JOURNAL", nullptr, nullptr, nullptr, true, {}, {}, {"coverage journal cannot "}},
    {"SDspCapture", "DIDEDIRORO_DSPOUT", nullptr, nullptr, nullptr, false, {}, {}, {"dsp_capture cannot "}},
    {"FrameDump", nullptr, "--framedump", nullptr, "frame_000000.json", false, {}, {}, {"framedump"}},
    {"CaptureFrames", nullptr, "--capture-out", nullptr, "frame_000001.png", false, {}, {"--capture-size", "64x48"},
     {"capture: failed to write frame ", "capture: cannot create frame directory "}},
    {"Wav", nullptr, "--capture-wav", nullptr, nullptr, false, {}, {}, {"capture: cannot start WAV ", "capture: WAV sample write failed"}},
};

void PrintTo(const Output &o, std::ostream *os) { *os << o.name; }

class EveryOutput : public ::testing::TestWithParam<Output> {};

TEST_P(EveryOutput, FailsTheRunWithItsReasonAndLeavesNothingCut) {
  const Output &o = GetParam();
  for (Dest d : {Dest::kFolder, Dest::kFifo, Dest::kFull, Dest::kSizeLimit, Dest::kSizeLimitAdded, Dest::kLongName}) {
    if (d == Dest::kSizeLimitAdded && !o.append) continue;
    SCOPED_TRACE(DestName(d));
    skvtest::TempDir dir;
    const Row r = RunOutput(o, d, dir);
    EXPECT_EQ(r.status, 3) << r.err;
    bool named = false;
    for (const std::string &what : o.exit_what) named = named || r.exit_line.rfind("exit: " + what, 0) == 0;
    EXPECT_TRUE(named) << r.exit_line;
    EXPECT_NE(r.exit_line.find(Reason(d)), std::string::npos) << r.exit_line;

    // What the test put there is as it was.
    struct stat st;
    if (d == Dest::kFolder) {
      ASSERT_EQ(lstat(r.at.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_TRUE(skvtest::ListDir(r.at).empty());
    }
    if (d == Dest::kFifo) EXPECT_TRUE(lstat(r.at.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    if (d == Dest::kFull && o.series) EXPECT_TRUE(lstat(r.at.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    if (d == Dest::kSizeLimitAdded) EXPECT_EQ(skvtest::ReadText(r.at), kEarlier);
    // The file that failed is not there under its name, nor a temporary
    // one, and nothing was cut at the limit.
    const std::string failed = NamedInExit(r.exit_line);
    if (!failed.empty() && failed != r.at)
      EXPECT_NE(lstat(failed.c_str(), &st), 0) << failed << " is left";
    if (d == Dest::kSizeLimit && !o.series) EXPECT_NE(lstat(r.at.c_str(), &st), 0) << "a cut file is left";
    for (const auto &e : fs::recursive_directory_iterator(dir.file("out"))) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find("tmp"), std::string::npos) << e.path() << " is left";
      if (Limited(d) && e.is_regular_file() && e.path().string() != r.at)
        EXPECT_LT(e.file_size(), kLimit) << e.path() << " was cut at the limit";
    }
    if (!o.series) {
      // A file output leaves nothing beside what the test put there.
      std::vector<std::string> want;
      if (d == Dest::kFolder || d == Dest::kFifo || d == Dest::kSizeLimitAdded) want = {"file"};
      EXPECT_EQ(skvtest::ListDir(dir.file("out")), want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RunOutput, EveryOutput, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<Output> &info) { return std::string(info.param.name); });

}  // namespace
