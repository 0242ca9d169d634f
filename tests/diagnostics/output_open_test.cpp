// Every writer that opens a name someone else decides (a variable, a
// folder the user keeps), against what can be planted at that name: a pipe
// with no reader, a link to a file outside the folder, a folder, a link to
// a name outside that does not exist yet.  Each returns at once (a
// blocking open would never return: the table runs in a guarded child,
// which the guard ends and fails), tells the failure with its reason,
// leaves what was planted as it was, and changes nothing outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bindings/keyboard_profiles.h"
#include "cpu/coverage.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/diag_session.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/state_dump.h"
#include "host/host_args.h"
#include "host/host_commands.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/program_run.h"
#include "support/test_support.h"
#include "util/log_file.h"

namespace {

enum Plant { kFifo, kLinkOutside, kFolder, kDanglingLink };
const char *const kPlantName[] = {"pipe with no reader", "link to a file outside", "folder", "dangling link"};

// The words each kind is told with.
const char *Told(Plant p) {
  switch (p) {
    case kFifo: return platform_fs_output_reason(ENXIO);
    case kLinkOutside:
    case kDanglingLink: return platform_fs_output_reason(ELOOP);
    case kFolder: return platform_fs_output_reason(EISDIR);
  }
  return "";
}

// One writer: it is handed the folder the name lies in and the name, and
// returns what it told (its message, or the reason of its errno); empty
// when it wrote.
struct Writer {
  const char *name;
  std::function<std::string(const std::string &folder, const std::string &file)> write;
  bool succeeds = false;  // writes under a name of its own and leaves the plant alone
};

std::string Stderr(const std::function<void()> &run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// A small keyboard adapter: one player, one row.
const char *const kRowIds[] = {"fire"};
int32_t Get(const KeyboardBindAdapter *, const char *, int, int, int) { return 4; }
int32_t Default(const KeyboardBindAdapter *, int, int, int) { return 5; }
void Apply(const KeyboardBindAdapter *, const char *, int, const int32_t *) {}
const KeyboardBindAdapter kAdapter = {"one", nullptr, nullptr, nullptr, 1,       1,       1,       kRowIds,
                                      Get,   Default, Apply,   nullptr, nullptr, nullptr, nullptr, nullptr};

std::vector<Writer> Writers() {
  return {
      {"log file (state traces, write logs, present log, audio statistics)",
       [](const std::string &, const std::string &file) -> std::string {
         FILE *f = log_file_open("t", file.c_str(), 1);
         if (f) return fclose(f), "";
         return platform_fs_output_reason(errno);
       }},
      {"coverage journal (DIDEDIRORO_TIER2_JOURNAL)",
       [](const std::string &folder, const std::string &file) -> std::string {
         setenv("DIDEDIRORO_TIER2_JOURNAL", file.c_str(), 1);
         setenv("DIDEDIRORO_COVERAGE_DIR", folder.c_str(), 1);
         std::string exe = folder + "/exe";
         skvtest::WriteFileBytes(exe, "x", 1);
         plat_set_exe_path_override(exe.c_str());
         unlink(exe.c_str());
         std::string err = Stderr([] {
           tier2_capture_configure(0, -1, 1);
           tier2_capture_set_identity("ab12", "main", "pd", "lorom");
           tier2_capture_journal("t");
         });
         tier2_capture_configure(0, -1, 0);
         tier2_capture_set_identity("", nullptr, nullptr, nullptr);
         Tier2CoverageReset();
         tier2_capture_configure(0, -1, -1);
         plat_set_exe_path_override(nullptr);
         unsetenv("DIDEDIRORO_TIER2_JOURNAL");
         unsetenv("DIDEDIRORO_COVERAGE_DIR");
         return err;
       }},
      {"keyboard profile's temporary file",
       [](const std::string &folder, const std::string &) -> std::string {
         int r = ovu_kbp_save_as(&kAdapter, folder.c_str(), "Arcade", "binds.ini", 0, 0);
         if (r != 0) return "save answered " + std::to_string(r);
         return skvtest::ReadText(folder + "/Arcade.ini").find("fire") == std::string::npos ? "no profile" : "";
       },
       true},
      {"diagnostic session log",
       [](const std::string &folder, const std::string &) -> std::string {
         std::string told;
         Stderr([&] {
           ovrane::diagnostics::DiagnosticSession s(
               ovrane::diagnostics::DiagnosticSession::gb_profile(folder, "run1"));
           if (s.status() == 3) told = s.message();
         });
         return told;
       }},
      {"headless capture WAV",
       [](const std::string &, const std::string &file) -> std::string {
         SnesHostArgs args = {};
         args.capture_wav = file.c_str();
         args.exit_at_frame = -1;
         args.capture_from = args.capture_to = -1;
         std::string err = Stderr([&] { HeadlessCapture_Configure(&args); });
         std::string told = HeadlessCapture_Failure() ? HeadlessCapture_Failure() : "";
         Stderr([] { HeadlessCapture_Finish(); });
         HeadlessCapture_ResetForTests();
         return told;
       }},
      {"headless capture PNG frame",
       [](const std::string &folder, const std::string &) -> std::string {
         SnesHostArgs args = {};
         args.capture_out = folder.c_str();
         args.capture_width = args.capture_height = 2;
         args.exit_at_frame = -1;
         args.capture_from = args.capture_to = -1;
         const uint32_t pixels[4] = {1, 2, 3, 4};
         Stderr([&] {
           HeadlessCapture_Configure(&args);
           HeadlessCapture_Present(pixels, 8, 2, 2, 0, 0, 2, 2, 1);
         });
         std::string told = HeadlessCapture_Failure() ? HeadlessCapture_Failure() : "";
         Stderr([] { HeadlessCapture_Finish(); });
         HeadlessCapture_ResetForTests();
         return told;
       }},
      {"script dump file (DIDEDIRORO_DUMP_DIR)",
       [](const std::string &folder, const std::string &) -> std::string {
         SnesStateDumpReport report;
         Stderr([&] { snes_state_dump_report(folder.c_str(), "d2", nullptr, 0, 0, 0, 1, &report); });
         return report.failure;
       }},
      {"frame dump file (--framedump)",
       [](const std::string &folder, const std::string &) -> std::string {
         static uint8_t wram[131072];
         Stderr([&] {
           if (FrameDump_Init(folder.c_str())) framedump_callback(0, wram);
         });
         std::string told = FrameDump_Failure() ? FrameDump_Failure() : "";
         FrameDump_ResetForTests();
         return told;
       }},
      {"PPM picture (DIDEDIRORO_SCREENSHOT)",
       [](const std::string &, const std::string &file) -> std::string {
         const uint32_t pixels[1] = {0};
         return Stderr([&] { WritePpm(file.c_str(), pixels, 4, 1, 1, 1, false); });
       }},
      {"audio trace WAV dump",
       [](const std::string &, const std::string &file) -> std::string {
         return Stderr([&] { audio_trace_dump_wav(file.c_str(), -1, 0, nullptr, nullptr); });
       }},
      {"cover-art tool output",
       [](const std::string &, const std::string &file) -> std::string {
         const char *argv[] = {"/bin/true", nullptr};
         int code = 0;
         return plat_run_with_output(argv, file.c_str(), 10000, 1000, &code) ? "" : platform_fs_output_reason(errno);
       }},
      {"coverage manifest (DIDEDIRORO_TIER2_MANIFEST)",
       [](const std::string &, const std::string &file) -> std::string {
         CoverageText text{};
         coverage_text_append(&text, "{}\n", 3);
         int r = tier2_capture_replace(file.c_str(), &text);
         const int err = errno;
         coverage_text_free(&text);
         return r == 1 ? "" : platform_fs_output_reason(err);
       }},
  };
}

// The name each writer opens in its folder.
std::string NameIn(const Writer &w, const std::string &folder) {
  const std::string n = w.name;
  if (n.rfind("keyboard", 0) == 0) return folder + "/Arcade.ini.tmp";
  if (n.rfind("diagnostic", 0) == 0) return folder + "/session-run1.log";
  if (n.rfind("headless capture PNG", 0) == 0) return folder + "/frame_000001.png";
  if (n.rfind("script dump", 0) == 0) return folder + "/d2.wram.bin";
  if (n.rfind("frame dump", 0) == 0) return folder + "/frame_000000.json";
  return folder + "/out";
}

bool IsKind(const std::string &path, Plant p) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (p) {
    case kFifo: return S_ISFIFO(st.st_mode);
    case kLinkOutside:
    case kDanglingLink: return S_ISLNK(st.st_mode);
    case kFolder: return S_ISDIR(st.st_mode) && skvtest::ListDir(path).empty();
  }
  return false;
}

// The whole table; a line per fault found, empty when none.
std::string RunTable() {
  std::string faults;
  for (const Writer &w : Writers()) {
    for (Plant p : {kFifo, kLinkOutside, kFolder, kDanglingLink}) {
      const std::string where = std::string(w.name) + " x " + kPlantName[p] + ": ";
      skvtest::TempDir folder, outside;
      const std::string kept = outside.file("kept"), name = NameIn(w, folder.path());
      skvtest::WriteFileBytes(kept, "mine", 4);
      int made = -1;
      switch (p) {
        case kFifo: made = mkfifo(name.c_str(), 0600); break;
        case kLinkOutside: made = symlink(kept.c_str(), name.c_str()); break;
        case kFolder: made = mkdir(name.c_str(), 0700); break;
        case kDanglingLink: made = symlink(outside.file("new").c_str(), name.c_str()); break;
      }
      if (made != 0) {
        faults += where + "cannot plant: " + strerror(errno) + "\n";
        continue;
      }
      const std::string told = w.write(folder.path(), name);
      const std::string want = Told(p);
      if (w.succeeds && !told.empty()) faults += where + "the write failed: " + told + "\n";
      if (!w.succeeds && told.find(want) == std::string::npos)
        faults += where + "not told '" + want + "', told '" + told + "'\n";
      if (!IsKind(name, p)) faults += where + "what was planted changed\n";
      if (skvtest::ReadText(kept) != "mine") faults += where + "the file outside changed\n";
      if (skvtest::ListDir(outside.path()) != std::vector<std::string>{"kept"})
        faults += where + "something was made outside\n";
    }
  }
  return faults;
}

TEST(OutputOpen, EveryWriterRefusesWhatIsPlantedAtItsNameAtOnce) {
  skvtest::TempDir dir;
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(dir, "writers", {}, {}, [](int, char **) {
    const std::string faults = RunTable();
    fputs(faults.c_str(), stderr);
    return faults.empty() ? 0 : 1;
  });
  EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace
