// The program's exit and crash reports end to end, each run in a child of
// the program's entry on SDL's dummy drivers with the built-in demo ROM: a
// normal exit, the crash drill's fault and its fatal error, an abort
// signal, and a fault while another thread holds the breadcrumb lock.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/host_report_local.h"
#include "game/game.h"
#include "report_check.h"
#include "support/program_run.h"

namespace {

using reporttest::LoadReport;
using reporttest::Text;

// What one child run leaves for a test to check. status stays -1 until a run fills it in; a child
// killed by a signal shows as 128 plus the signal number.
struct GameRun {
  int status = -1;
  std::string err;
  std::vector<std::string> files;
};

// The entry ends through exit() as the program's own main does, so the exit
// hook runs; after_main runs when the entry returns (hooks still in place).
GameRun RunGame(const skvtest::TempDir &dir, std::vector<std::string> args, const std::vector<skvtest::EnvEdit> &extra,
            void (*after_main)() = nullptr) {
  // The dummy drivers and the cleared display variables keep the run off a real screen or sound
  // device. Clearing the drill variable stops a value in the developer's own shell from crashing
  // the runs that expect a normal exit.
  std::vector<skvtest::EnvEdit> env = {skvtest::EnvSet("SDL_VIDEODRIVER", "dummy"), skvtest::EnvUnset("DISPLAY"),
                                       skvtest::EnvUnset("WAYLAND_DISPLAY"),
                                       skvtest::EnvSet("SDL_AUDIODRIVER", "dummy"),
                                       skvtest::EnvUnset("DIDEDIRORO_CRASH_TEST")};
  // The test's edits must follow the defaults: the drill tests set DIDEDIRORO_CRASH_TEST, which
  // the list above has just unset.
  env.insert(env.end(), extra.begin(), extra.end());
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(dir, "skarvelo", args, env, [after_main](int argc, char **argv) {
    int status = SkarveloMain(argc, argv);
    if (after_main) after_main();
    // exit() does not return, so the line after it only gives the lambda its int result.
    exit(status);
    return status;
  });
  GameRun r;
  r.status = o.status;
  r.err = o.err;
  // Listed once the child has ended, so the names include whatever its exit hook or crash handler
  // wrote.
  r.files = skvtest::ListDir(dir.path());
  return r;
}

// Counts the names that start with prefix and end with suffix. The part between them is free, so a
// test need not know the full name of a preserved report.
int Count(const std::vector<std::string> &files, const std::string &prefix, const std::string &suffix) {
  int n = 0;
  // rfind(prefix, 0) can match only at position 0, which makes it a starts-with test. The size
  // check must come before compare, because f.size() - suffix.size() would wrap round for a name
  // shorter than the suffix.
  for (const std::string &f : files)
    if (f.rfind(prefix, 0) == 0 && f.size() >= suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
      n++;
  return n;
}

// The whole message must match, not just a part of it; a report without events gives false.
bool HasCrumb(skvtest::JsonRef root, const std::string &msg) {
  for (skvtest::JsonRef e : root["breadcrumbs"]["events"])
    if (Text(e["msg"]) == msg) return true;
  return false;
}

TEST(ReportRun, NormalExitWritesTheReportWithoutACopy) {
  skvtest::TempDir dir;
  GameRun r = RunGame(dir, {"--exit-at-frame", "5"}, {});
  ASSERT_EQ(r.status, 0) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  skvtest::JsonRef root = doc.root();
  EXPECT_EQ(Text(root["reason"]), "atexit");
  EXPECT_TRUE(root["seh"].isNull());
  EXPECT_TRUE(root["fatal"].isNull());
  EXPECT_EQ(Text(root["sdl"]["video_driver"]), "(none)") << "SDL has shut down before the exit hook";
  skvtest::JsonRef first = root["breadcrumbs"]["events"][0];
  EXPECT_EQ(Text(first["msg"]).rfind("host_report: ", 0), 0u) << "the first breadcrumb is the report's own";
  // The first breadcrumb is at time zero in the report, matching the +0.000s that opens standard
  // error.
  EXPECT_EQ(first["t_ms"].asInt(), 0);
  EXPECT_EQ(r.err.find("[host +0.000s] host_report: "), 0u) << r.err;
  EXPECT_EQ(Count(r.files, "crash_report_", ".json"), 0);
}

TEST(ReportRun, CrashDrillFaultIsReportedAsAWriteToAddressZero) {
  skvtest::TempDir dir;
  GameRun r = RunGame(dir, {"--exit-at-frame", "400"}, {skvtest::EnvSet("DIDEDIRORO_CRASH_TEST", "segv")});
  // 139 is 128 + 11, SIGSEGV, the same number the crash line prints as 0x0000000B. Had the drill
  // not fired within the 400 frames, the run would have ended without that signal.
  EXPECT_EQ(r.status, 139) << r.err;
  EXPECT_NE(r.err.find("\n*** SEH CRASH code=0x0000000B at "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("    access violation: write at 0x0000000000000000\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n  CpuState: A="), std::string::npos) << r.err;
  // Beside the report, in the folder the program keeps its files in.
  EXPECT_NE(r.err.find("[post_mortem] crash report preserved: " + dir.file("crash_report_")), std::string::npos)
      << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  skvtest::JsonRef root = doc.root();
  EXPECT_EQ(Text(root["reason"]), "seh");
  EXPECT_EQ(root["seh"]["code"].asInt(), SIGSEGV);
  EXPECT_EQ(Text(root["seh"]["access"]), "write");
  EXPECT_EQ(root["seh"]["fault_addr"].asInt(), 0);
  EXPECT_TRUE(HasCrumb(root, "DIDEDIRORO_CRASH_TEST firing (mode=segv)"));
  // The faulting thread comes with the fault's registers and its frames.
  bool faulting = false;
  // The faulting thread is picked out by its rip being equal to the fault address in the seh
  // block. Threads without frames are passed over, and the flag stays false if no thread matches.
  for (skvtest::JsonRef t : root["threads"])
    if (t["rip"].asInt() == root["seh"]["address"].asInt() && t["frames"].size() > 0)
      faulting = t["frames"][0]["pc"].asInt() == t["rip"].asInt();
  EXPECT_TRUE(faulting) << "the first frame is the faulting instruction";
  EXPECT_EQ(Count(r.files, "crash_report_", ".json"), 1);
  EXPECT_EQ(Count(r.files, "crash_minidump_", ".dmp"), 0);
  // The fault strikes while SDL is still running, so the driver's name is there, unlike after a
  // normal exit.
  EXPECT_EQ(Text(root["sdl"]["video_driver"]), "dummy");
  // The preserved copy must equal the last-run report byte for byte.
  for (const std::string &f : r.files) {
    if (f.rfind("crash_report_", 0) == 0) {
      EXPECT_EQ(skvtest::ReadText(dir.file(f)), skvtest::ReadText(dir.file("last_run_report.json")));
    }
  }
}

TEST(ReportRun, CrashDrillDieRecordsTheFatalMessageAndCopiesTheReport) {
  skvtest::TempDir dir;
  GameRun r = RunGame(dir, {"--exit-at-frame", "400"}, {skvtest::EnvSet("DIDEDIRORO_CRASH_TEST", "die")});
  // A fatal error ends through exit with status 1 rather than by a signal. The reason is therefore
  // "atexit" as in a normal run, and the fatal text is what tells the two apart.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error: DIDEDIRORO_CRASH_TEST=die drill\n"), std::string::npos) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  skvtest::JsonRef root = doc.root();
  EXPECT_EQ(Text(root["reason"]), "atexit");
  EXPECT_EQ(Text(root["fatal"]), "DIDEDIRORO_CRASH_TEST=die drill");
  EXPECT_TRUE(HasCrumb(root, "DIDEDIRORO_CRASH_TEST firing (mode=die)"));
  EXPECT_TRUE(HasCrumb(root, "FATAL: DIDEDIRORO_CRASH_TEST=die drill"));
  EXPECT_EQ(Count(r.files, "crash_report_", ".json"), 1);
  EXPECT_EQ(Count(r.files, "crash_minidump_", ".dmp"), 0);
}

TEST(ReportRun, AbortSignalIsReportedAsASignal) {
  skvtest::TempDir dir;
  // The signal is raised after the entry has returned but before exit(), so the abort handler
  // writes the report and not the exit hook. 134 is 128 + 6, SIGABRT.
  GameRun r = RunGame(dir, {"--exit-at-frame", "3"}, {}, [] { raise(SIGABRT); });
  EXPECT_EQ(r.status, 134) << r.err;
  EXPECT_NE(r.err.find("\n*** CRASH (signal 6) in ovrane func: "), std::string::npos) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  EXPECT_EQ(Text(doc.root()["reason"]), "signal");
  EXPECT_TRUE(doc.root()["seh"].isNull());
  EXPECT_EQ(Count(r.files, "crash_report_", ".json"), 1);
}

// Tells the main thread that the lock is really taken; the fault must not come before that.
std::atomic<bool> s_lock_held;

// The sanitizers are kept out so that the null write reaches the program's own handler as a plain
// SIGSEGV. The volatile zero hides the null address from the optimiser, which could otherwise drop
// or change the store.
__attribute__((no_sanitize("address", "undefined"), noinline)) void FaultHere() {
  static volatile uintptr_t zero = 0;
  *reinterpret_cast<volatile int *>(zero) = 1;
}

// The crashed program may hold the breadcrumb lock on another thread: the
// report must not wait for it for ever.
void FaultWhileTheLockIsHeld() {
  // The thread never gives the lock back and never ends, so it is detached: a join would wait for
  // ever, and destroying a joinable std::thread calls std::terminate. It goes when the child
  // process dies.
  std::thread([] {
    hr_lock(hr_breadcrumb_lock());
    // Set only after hr_lock returns, so whoever sees true knows the lock is held.
    s_lock_held = true;
    for (;;) pause();
  }).detach();
  while (!s_lock_held) std::this_thread::yield();
  FaultHere();
}

TEST(ReportRun, AFaultWhileAnotherThreadHoldsTheBreadcrumbLockStillWritesTheReport) {
  skvtest::TempDir dir;
  GameRun r = RunGame(dir, {"--exit-at-frame", "3"}, {}, FaultWhileTheLockIsHeld);
  // A handler that waited for the lock without limit would never let the child end with the
  // fault's own 139.
  EXPECT_EQ(r.status, 139) << r.err;
  skvtest::JsonDoc doc;
  ASSERT_TRUE(LoadReport(dir.file("last_run_report.json"), doc));
  skvtest::JsonRef root = doc.root();
  EXPECT_EQ(Text(root["reason"]), "seh");
  // The breadcrumbs are still in the report although their lock was never released.
  EXPECT_TRUE(HasCrumb(root, "entering main loop"));
  // At least the faulting thread and the lock holder; the bound is a minimum because the program
  // may have other threads running.
  EXPECT_GE(root["threads"].size(), 2u) << "the lock holder is listed too";
}

}  // namespace
