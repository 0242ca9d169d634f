// A step that fails removes only what it made: each row below sets up the
// files a step meets, breaks the step through the platform's file calls
// (or a file-size limit) in a child process, and compares the folder tree
// before and after.  Every file that was there stays byte for byte unless
// the row names the change; nothing is added but what the row names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "features/savestate_menu.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "modscreens/toolchain.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "support/fs_fault.h"
#include "support/program_run.h"
#include "support/rom_runner.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "util/log_file.h"
#include "util/run_output.h"

namespace {

namespace fs = std::filesystem;

// Every entry under a folder by its path there: a file as "file:" and its
// bytes, anything else by its kind.  The child's .out and .err are left out.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::string &root) {
  Tree t;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().string().substr(root.size() + 1);
    if (rel == ".out" || rel == ".err") continue;
    if (e.is_symlink()) t[rel] = "link:" + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) t[rel] = "folder";
    else if (e.is_regular_file()) t[rel] = "file:" + skvtest::ReadText(e.path().string());
    else t[rel] = "other";
  }
  return t;
}

struct Diff {
  Tree added, removed, changed;  // changed: the entry's new content
};
Diff Compare(const Tree &before, const Tree &after) {
  Diff d;
  for (const auto &[path, what] : before) {
    auto at = after.find(path);
    if (at == after.end()) d.removed[path] = what;
    else if (at->second != what) d.changed[path] = at->second;
  }
  for (const auto &[path, what] : after)
    if (!before.count(path)) d.added[path] = what;
  return d;
}
std::string Names(const Tree &t) {
  std::string s;
  for (const auto &kv : t) s += " " + kv.first;
  return s.empty() ? " (none)" : s;
}

// ---------------------------------------------------------------------------
// The rows' files and seams
// ---------------------------------------------------------------------------

const char kReport[] = "{\n  \"reason\": \"signal\"\n}\n";
const char kEarlierCopy[] = "an earlier crash's copy\n";
const char kEarlierReport[] = "{\n  \"reason\": \"atexit\", \"earlier\": true\n}\n";

std::string Stamp(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char s[32];
  strftime(s, sizeof s, "%Y%m%d_%H%M%S", &tm);
  return s;
}

// A report, and copies of earlier crashes under both names of this second
// and of the next ten (the step meets them, however slowly it starts; one
// that started later still must not touch them).
void ReportAndCopiesOfThisSecond(const std::string &dir) {
  skvtest::WriteFileBytes(dir + "/report.json", kReport, sizeof kReport - 1);
  const time_t now = time(nullptr);
  for (time_t t = now; t <= now + 10; t++)
    for (const char *suffix : {"", "-2"}) {
      const std::string name = dir + "/crash_report_" + Stamp(t) + suffix + ".json";
      skvtest::WriteFileBytes(name, kEarlierCopy, sizeof kEarlierCopy - 1);
    }
}

int CopyFails(const std::string &dir) {
  host_report_set_output_directory(dir.c_str());
  return host_report_preserve_crash_copy((dir + "/report.json").c_str()) == nullptr ? 0 : 1;
}

int FailWithNoSpace(const char *, const char *) { return errno = ENOSPC, -1; }

// As under "ulimit -f" with SIGXFSZ ignored, as the program has it: no
// file grows past the limit (the child's .err and .out stay below it).
void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(9);
}

void EarlierReport(const std::string &dir) {
  skvtest::WriteFileBytes(dir + "/last_run_report.json", kEarlierReport, sizeof kEarlierReport - 1);
}

int ExitReport(const std::string &) {
  ovrane_post_mortem_dump("atexit", nullptr);
  return 0;
}

// The installed pack and a zip.
void InstalledPack(const std::string &dir, const std::vector<skvtest::ZipMember> &members) {
  for (const char *tool : {"bin/cmake", "bin/clang", "python/bin/python3"}) {
    fs::create_directories(fs::path(dir + "/cache/offline/" + tool).parent_path());
    skvtest::WriteFileBytes(dir + "/cache/offline/" + tool, "#!/bin/sh\n# installed\n", 22);
  }
  std::vector<uint8_t> zip = skvtest::BuildZip(members);
  skvtest::WriteFileBytes(dir + "/pack.zip", zip.data(), zip.size());
}
std::vector<skvtest::ZipMember> WholePack() {
  // Its tool is longer than the size limit of the row that cuts it.
  return {skvtest::ZipFile("bin/cmake", "#!/bin/sh\n" + std::string(4096, '#') + "\n"), skvtest::ZipFile("bin/clang", "#!/bin/sh\n", true),
          skvtest::ZipFile("python/bin/python3", "#!/bin/sh\n"),
          skvtest::ZipFile("ostrin-toolchain.json", R"({"version":"2.0"})")};
}
int UnpackFails(const std::string &dir) {
  char err[640] = "";
  const int done = toolchain_unpack((dir + "/pack.zip").c_str(), (dir + "/cache/offline").c_str(), err, sizeof err);
  fprintf(stderr, "%s\n", err);
  return done == 0 && err[0] ? 0 : 1;
}
int FailNewPackRename(const char *from, const char *to) {
  if (strstr(from, ".new-")) return errno = ENOSPC, -1;
  return g_platform_fs_default.rename_dir(from, to);
}

// A machine whose slot 3 holds an old state and its picture; the browser
// has a picture of its own to store with a new state.  The machine boots
// and runs only in children: in the test process it would settle the
// process's traces and captures for every child forked after it.
std::unique_ptr<skvtest::RomRunner> s_machine;
std::string s_slot, s_thumb;
bool BootWithSlotsIn(const std::string &dir) {
  s_machine = std::make_unique<skvtest::RomRunner>();
  return s_machine->BootRom("frame_calls") && RtlSetSaveRoot((dir + "/saves").c_str());
}
void OldSlot(const std::string &dir) {
  // Where the machine keeps slot 3, as a child that boots it finds.
  skvtest::TempDir probe;
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(probe, "skarvelo", {}, {}, [&dir](int, char **) {
    char path[512];
    if (!BootWithSlotsIn(dir) || !RtlSaveSlotPath(3, path, sizeof path)) return 1;
    printf("\nslot: %s\n", path);  // after what the boot printed
    fflush(stdout);
    return 0;
  });
  ASSERT_EQ(o.status, 0) << o.err;
  const size_t at = o.out.rfind("\nslot: ");
  ASSERT_NE(at, std::string::npos) << o.out;
  s_slot = o.out.substr(at + 7, o.out.size() - at - 8);
  s_thumb = s_slot + ".thumb";
  fs::create_directories(fs::path(s_slot).parent_path());
  // A picture 2 MiB long, past the size limit below: kept, never copied.
  const std::vector<uint8_t> old_thumb(2 << 20, 0x5A);
  ASSERT_TRUE(skvtest::WriteFileBytes(s_slot, "old state", 9));
  ASSERT_TRUE(skvtest::WriteFileBytes(s_thumb, old_thumb.data(), old_thumb.size()));
}
// Saves slot 3 from a running machine with a picture; 1 when saved.
int Save(const std::string &dir) {
  if (!BootWithSlotsIn(dir)) return 8;
  s_machine->Frame();
  std::vector<uint32_t> blue(32 * 16, 0x000000C0);
  snes_savestate_menu_note_frame(blue.data(), 32, 16);
  return snes_savestate_menu_write_slot(3);
}
int SaveFails(const std::string &dir) { return Save(dir) == 0 ? 0 : 1; }
int FailSlotRename(const char *from, const char *to) {
  if (s_slot == to) return errno = ENOSPC, -1;
  return g_platform_fs_default.rename(from, to);
}

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

struct Step {
  const char *name;
  void (*setup)(const std::string &dir);  // in the test process
  void (*fault)();                        // in the child, before the step; null: none
  int (*step)(const std::string &dir);    // in the child: 0 when it failed as it should
  void (*check)(const Diff &d, const std::string &dir);  // null: nothing may differ
};

const Step kSteps[] = {
    {"two crash copies in a second whose names are taken", ReportAndCopiesOfThisSecond, nullptr,
     [](const std::string &dir) {
       host_report_set_output_directory(dir.c_str());
       const std::string report = dir + "/report.json";
       const char *a = host_report_preserve_crash_copy(report.c_str());
       const std::string first = a ? a : "";
       const char *b = host_report_preserve_crash_copy(report.c_str());
       return a && b && first != b ? 0 : 1;
     },
     [](const Diff &d, const std::string &) {
       EXPECT_EQ(d.added.size(), 2u) << Names(d.added);
       for (const auto &[name, what] : d.added) {
         EXPECT_TRUE(std::regex_match(name, std::regex("crash_report_[0-9]{8}_[0-9]{6}(-[0-9]+)?\\.json"))) << name;
         EXPECT_EQ(what, std::string("file:") + kReport) << name;
       }
       EXPECT_TRUE(d.changed.empty() && d.removed.empty()) << Names(d.changed) << Names(d.removed);
     }},
    {"a crash copy cut short", ReportAndCopiesOfThisSecond,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "crash_report"); }, CopyFails, nullptr},
    {"a crash copy that cannot take a name", ReportAndCopiesOfThisSecond,
     [] {
       g_platform_fs.rename_noreplace = FailWithNoSpace;
       g_platform_fs.link = FailWithNoSpace;
     },
     CopyFails, nullptr},
    {"an exit report cut short", EarlierReport, [] { LimitFileSize(1024); }, ExitReport, nullptr},
    {"an exit report whose close fails", EarlierReport,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kClose, "last_run_report"); }, ExitReport, nullptr},
    {"an exit report that cannot take its name", EarlierReport,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kRename, "last_run_report.json"); }, ExitReport, nullptr},
    {"a crash report whose copy is cut short", EarlierReport,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "crash_report"); },
     [](const std::string &dir) {
       host_report_set_output_directory(dir.c_str());
       ovrane_post_mortem_dump("signal", nullptr);
       return 0;
     },
     [](const Diff &d, const std::string &) {
       // The report itself is written whole; no copy is left, cut or not.
       EXPECT_TRUE(d.added.empty() && d.removed.empty()) << Names(d.added) << Names(d.removed);
       ASSERT_EQ(d.changed.size(), 1u) << Names(d.changed);
       const std::string &report = d.changed.begin()->second;
       EXPECT_EQ(d.changed.begin()->first, "last_run_report.json");
       EXPECT_EQ(report.rfind("file:{\n  \"reason\": \"signal\",", 0), 0u) << report.substr(0, 80);
       EXPECT_EQ(report.substr(report.size() - 2), "}\n");
     }},
    {"a log whose name was taken over before its write failed", nullptr,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "log"); },
     [](const std::string &) {
       FILE *f = log_file_open("test_log", "log", 0);
       if (!f) return 1;
       fputs("a line this run wrote\n", f);
       // The log is moved away and another file takes its name.
       if (rename("log", "moved") != 0 || !skvtest::WriteFileBytes("log", "someone else's\n", 15)) return 2;
       const bool failed = fflush(f) != 0;
       fclose(f);
       return failed && RunOutputFailure() ? 0 : 3;
     },
     [](const Diff &d, const std::string &) {
       // The file at the name is left alone; the log's own file, where it
       // went, holds nothing of the cut write.
       EXPECT_EQ(d.added, (Tree{{"log", "file:someone else's\n"}, {"moved", "file:"}}));
       EXPECT_TRUE(d.changed.empty() && d.removed.empty());
     }},
    {"a toolchain zip without a pack", [](const std::string &dir) {
       InstalledPack(dir, {skvtest::ZipFile("readme.txt", "no tools")});
     },
     nullptr, UnpackFails, nullptr},
    {"a toolchain zip cut short in unpacking", [](const std::string &dir) { InstalledPack(dir, WholePack()); },
     [] { LimitFileSize(1024); }, UnpackFails, nullptr},
    {"a new toolchain that cannot take the installed one's place",
     [](const std::string &dir) { InstalledPack(dir, WholePack()); },
     [] { g_platform_fs.rename_dir = FailNewPackRename; }, UnpackFails, nullptr},
    {"a save whose state is cut short", OldSlot,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, ".sav"); }, SaveFails, nullptr},
    {"a save whose state cannot take its name", OldSlot, [] { g_platform_fs.rename = FailSlotRename; }, SaveFails,
     nullptr},
    {"a save under a file-size limit", OldSlot, [] { LimitFileSize(100000); }, SaveFails, nullptr},
    {"a save whose new picture cannot be written", OldSlot,
     [] { skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, ".thumb"); },
     [](const std::string &dir) { return Save(dir) == 1 ? 0 : 1; },
     [](const Diff &d, const std::string &dir) {
       // The new state stands; the old moment's picture is gone with the
       // old state, and no cut picture or work file is left.
       EXPECT_TRUE(d.added.empty()) << Names(d.added);
       EXPECT_EQ(Names(d.changed), " " + s_slot.substr(dir.size() + 1));
       EXPECT_EQ(Names(d.removed), " " + s_thumb.substr(dir.size() + 1));
     }},
};

TEST(FailedStep, RemovesOnlyWhatItMade) {
  for (const Step &s : kSteps) {
    SCOPED_TRACE(s.name);
    skvtest::TempDir dir;
    if (s.setup) s.setup(dir.path());
    if (testing::Test::HasFatalFailure()) return;
    const Tree before = Snapshot(dir.path());
    skvtest::ProgramOutcome o =
        skvtest::RunProgramInChild(dir, "skarvelo", {}, {}, [&s, &dir](int, char **) {
          if (s.fault) s.fault();
          const int status = s.step(dir.path());
          platform_fs_restore_defaults();
          fflush(nullptr);
          return status;
        });
    EXPECT_EQ(o.status, 0) << o.err;
    const Diff d = Compare(before, Snapshot(dir.path()));
    if (s.check) {
      s.check(d, dir.path());
    } else {
      EXPECT_TRUE(d.added.empty()) << "added:" << Names(d.added) << "\n" << o.err;
      EXPECT_TRUE(d.removed.empty()) << "removed:" << Names(d.removed) << "\n" << o.err;
      EXPECT_TRUE(d.changed.empty()) << "changed:" << Names(d.changed) << "\n" << o.err;
    }
  }
}

}  // namespace
