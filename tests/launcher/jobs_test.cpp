// Setup jobs on the worker thread with stand-in host callbacks: the outcome
// of each kind, the progress rules, the generate-then-build chain, the
// content import's checks and pending start, refusals while busy, the
// error reveal, and many jobs back to back under the sanitizers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "launcher/launcher_jobs.h"
#include "scratch_folder.h"
#include "support/test_support.h"

namespace {

// What the stand-in callbacks do; the test sets it before a job starts.
struct Script {
  int result = 1;
  std::string output, message;
  bool fill_unterminated = false;  // fill both buffers without a terminator
  std::atomic<bool> hold{false};   // wait on the latch before returning
  std::atomic<int> calls{0};
  std::atomic<int> hold_on_call{0};  // this call (1-based) waits for hold_release
  std::atomic<bool> hold_release{false};
  std::string input, zip;
  int mode = -1;
};
Script g;

void Wait() {
  while (g.hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int Finish(char *out, int out_size, char *msg, int msg_size) {
  int call = ++g.calls;
  Wait();
  if (call == g.hold_on_call.load())
    while (!g.hold_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (g.fill_unterminated) {
    if (out) memset(out, 'o', out_size);
    memset(msg, 'm', msg_size);
  } else {
    if (out) snprintf(out, out_size, "%s", g.output.c_str());
    snprintf(msg, msg_size, "%s", g.message.c_str());
  }
  return g.result;
}

int Job(const char *in, char *out, int out_size, char *msg, int msg_size, OvraneLauncherCProgressFn *, void *) {
  g.input = in;
  return Finish(out, out_size, msg, msg_size);
}
int Disc(const char *in, char *out, int out_size, char *msg, int msg_size) {
  g.input = in;
  return Finish(out, out_size, msg, msg_size);
}
int Tools(int mode, const char *zip, char *msg, int msg_size, OvraneLauncherCProgressFn *, void *) {
  g.mode = mode;
  g.zip = zip ? zip : "(null)";
  return Finish(nullptr, 0, msg, msg_size);
}
int Bios(const char *in, char *msg, int msg_size, OvraneLauncherCProgressFn *, void *) {
  g.input = in;
  return Finish(nullptr, 0, msg, msg_size);
}
int Import(void *, const char *pkg, const char *, const char *, const char *src, const char *image,
           OvraneLauncherCModProgressFn *, void *, char *msg, size_t msg_size) {
  g.input = std::string(pkg) + "|" + src + "|" + image;
  return Finish(nullptr, 0, msg, int(msg_size));
}

void Reset(int result, const std::string &output = "", const std::string &message = "") {
  g.result = result;
  g.output = output;
  g.message = message;
  g.fill_unterminated = false;
  g.hold = false;
  g.calls = 0;
  g.hold_on_call = 0;
  g.hold_release = false;
  g.input.clear();
  g.mode = -1;
}

// Polls once per "frame" until the result is taken.
void RunToEnd(LauncherModel *m) {
  skvtest::PollUntil([m] { return !m->setup_busy; }, [m] { launcher_model_poll_prepare_disc(m); });
  ASSERT_EQ(m->setup_busy, 0) << "the job never finished";
}

// A model with every callback; tests clear the ones they want missing.
struct JobModel {
  LauncherModel m{};
  OvraneLauncherCModProvider provider{};
  // Path files land beside the executable (bin/ of this scratch folder,
  // the working directory), never in the folder of the test binaries.
  ScratchFolder dir;
  JobModel() {
    std::filesystem::create_directories(dir.path("bin"));
    m.desc.prepare_generate = Job;
    m.desc.rebuild = Job;
    m.desc.fmv_optimise = Job;
    m.desc.fmv_timing = Job;
    m.desc.ensure_toolchain = Tools;
    m.desc.bios_prepare = Bios;
    provider.import_resource = Import;
    m.desc.mod_provider = &provider;
    m.rom_selected = 1;
    snprintf(m.rom_path, sizeof m.rom_path, "game.sfc");
    snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "bios.bin");
  }
};

void Start(LauncherModel *m, int kind) {
  switch (kind) {
    case 0: launcher_model_start_prepare_disc(m, "game.sfc"); break;
    case 1: launcher_model_start_rebuild(m); break;
    case 2: launcher_job_start_toolchain(m); break;
    case 3: launcher_model_pgo_confirm_accept(m); break;
    case 4: launcher_model_fmv_timing_confirm_accept(m); break;
    case 5: launcher_model_begin_bios_prepare(m); break;
    case 6:
      launcher_model_import_mod_resource(m, "pkg", "feat", "res", "pick.bin");
      launcher_model_start_pending_mod_import(m);
      break;
  }
}

TEST(LauncherJobs, OutcomeOfEachKind) {
  struct Case {
    int kind;
    int result;
    const char *output, *message;
    const char *notice, *status, *mod_notice;
  } cases[] = {
      {0, 1, "out.sfc", "", "", "Disc ready.", ""},
      {0, 1, "", "", "Disc prepare failed.", "", ""},  // success without an output fails
      {0, 0, "", "bad dump", "bad dump", "", ""},
      {1, 1, "game2", "", "", "Build complete.", ""},
      {1, 0, "", "", "Rebuild failed.", "", ""},
      {3, 1, "game3", "", "", "FMV optimize complete.", ""},
      {3, 0, "", "", "FMV optimize failed.", "", ""},
      {4, 1, "game4", "", "", "FMV timing applied.", ""},
      {4, 0, "", "", "FMV timing apply failed.", "", ""},
      {2, 1, "", "", "", "Build tools ready — continue with BIOS and disc.", ""},
      {2, 0, "", "", "Toolchain install failed.", "", ""},
      {5, 1, "", "", "", "BIOS ready.", ""},
      {5, 0, "", "", "BIOS prepare failed.", "", ""},
      {6, 1, "", "", "", "", "Content imported. Changes apply on PLAY."},
      {6, 0, "", "", "", "", "Content import failed; previous selection retained."},
      {6, 0, "", "disk full", "", "", "disk full"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " result " << c.result << " output " << c.output);
    JobModel j;
    Reset(c.result, c.output, c.message);
    Start(&j.m, c.kind);
    ASSERT_EQ(j.m.setup_busy, 1);
    RunToEnd(&j.m);
    EXPECT_EQ(g.calls.load(), 1);
    EXPECT_STREQ(j.m.setup_notice, c.notice);
    EXPECT_STREQ(j.m.job_status, c.status);
    EXPECT_STREQ(j.m.mod_notice, c.mod_notice);
    EXPECT_EQ(j.m.job_progress, -1);
    bool built = c.result && c.output[0] && (c.kind == 1 || c.kind == 3 || c.kind == 4);
    EXPECT_EQ(std::string(j.m.relaunch_exe), built ? c.output : "");
    if (c.kind == 0 && c.result && c.output[0]) EXPECT_STREQ(j.m.rom_path, "out.sfc");
    if (c.kind == 2) EXPECT_EQ(j.m.setup_page, c.result ? 1 : 0);
  }
}

// The game built into the program has a label, no file: a rebuild, which
// would read it as the ROM to build from, is refused before it starts.
TEST(LauncherJobs, TheBuiltInGameIsNotRebuilt) {
  JobModel j;
  Reset(1, "game2");
  j.m.desc.running_rom_builtin = 1;
  snprintf(j.m.running_rom_path, sizeof j.m.running_rom_path, "%s", j.m.rom_path);
  launcher_model_start_rebuild(&j.m);
  EXPECT_EQ(j.m.setup_busy, 0);
  EXPECT_EQ(g.calls.load(), 0);
  EXPECT_STREQ(j.m.setup_notice, "The game built into the program cannot be rebuilt: select a ROM file first.");
}

TEST(LauncherJobs, MissingCallbacksReportThroughTheMessage) {
  struct Case {
    int kind;
    const char *notice;
  } cases[] = {{0, "No prepare callback."},      {1, "No rebuild callback."},
               {2, "No toolchain ensure callback."}, {3, "No PGO optimize callback."},
               {4, "No FMV timing optimize callback."}, {5, "No BIOS prepare callback."}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    JobModel j;
    Reset(1, "x");
    // The starters need their callback, so the worker is handed a job whose
    // callback went missing after the start.
    Start(&j.m, c.kind);
    ASSERT_EQ(j.m.setup_busy, 1);
    RunToEnd(&j.m);
    g_prep_job.model = &j.m;
    g_prep_job.done = 0;
    g_prep_job.kind = c.kind;
    j.m.desc = OvraneLauncherCConfig{};
    j.m.setup_busy = 1;
    prep_thread_main(&g_prep_job);
    launcher_model_poll_prepare_disc(&j.m);
    EXPECT_STREQ(j.m.setup_notice, c.notice);
  }
  // A kind above 6 runs as kind 0.
  JobModel j;
  g_prep_job = PrepJob{};
  g_prep_job.model = &j.m;
  g_prep_job.kind = 9;
  j.m.desc.prepare_generate = nullptr;
  prep_thread_main(&g_prep_job);
  EXPECT_STREQ(g_prep_job.message, "No prepare callback.");
  // prepare_disc stands in for prepare_generate.
  JobModel d;
  d.m.desc.prepare_generate = nullptr;
  d.m.desc.prepare_disc = Disc;
  Reset(1, "disc.bin");
  launcher_model_start_prepare_disc(&d.m, "game.sfc");
  RunToEnd(&d.m);
  EXPECT_STREQ(d.m.rom_path, "disc.bin");
}

TEST(LauncherJobs, ProgressAndUnterminatedBuffers) {
  JobModel j;
  Reset(0);
  g.hold = true;
  g.fill_unterminated = true;
  launcher_model_start_rebuild(&j.m);
  ASSERT_EQ(j.m.setup_busy, 1);
  EXPECT_STREQ(j.m.job_status, "Building game…");
  while (g.calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  prep_progress_cb(&g_prep_job, 0.25f, "Compiling");
  launcher_model_poll_prepare_disc(&j.m);
  EXPECT_FLOAT_EQ(j.m.job_progress, 0.25f);
  EXPECT_STREQ(j.m.job_status, "Compiling");
  // An empty or null caption keeps the text; -1 keeps the fraction.
  prep_progress_cb(&g_prep_job, 0.5f, "");
  launcher_model_poll_prepare_disc(&j.m);
  EXPECT_FLOAT_EQ(j.m.job_progress, 0.5f);
  EXPECT_STREQ(j.m.job_status, "Compiling");
  prep_progress_cb(&g_prep_job, -1, nullptr);
  launcher_model_poll_prepare_disc(&j.m);
  EXPECT_FLOAT_EQ(j.m.job_progress, 0.5f);
  prep_progress_cb(&g_prep_job, 0.6f, std::string(400, 'p').c_str());
  launcher_model_poll_prepare_disc(&j.m);
  EXPECT_EQ(strlen(j.m.job_status), 255u);
  // Busy: every starter refuses, the import without a notice.
  for (int kind = 0; kind <= 6; ++kind) Start(&j.m, kind);
  EXPECT_STREQ(j.m.mod_notice, "");
  EXPECT_EQ(g_prep_job.kind, 1);
  g.hold = false;
  RunToEnd(&j.m);
  // The host filled both buffers to the brim: the result is cut, not overrun.
  EXPECT_EQ(strlen(j.m.setup_notice), 639u);
  EXPECT_EQ(j.m.setup_notice[0], 'm');
}

TEST(LauncherJobs, GenerateChainsIntoTheBuildAndRestarts) {
  JobModel j;
  j.m.desc.auto_build_after_generate = 1;
  j.m.desc.restart_after_build = 1;
  j.m.bios_regen_flow = 1;
  Reset(1, "gen.sfc");
  g.hold_on_call = 2;  // the build waits until the chain has been looked at
  launcher_model_start_prepare_disc(&j.m, "dump.cue");
  EXPECT_EQ(g_prep_job.kind, 0);
  while (g_prep_job.kind == 0) {
    launcher_model_poll_prepare_disc(&j.m);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The generate's output is chosen and the build started with it.
  EXPECT_EQ(j.m.setup_busy, 1);
  EXPECT_EQ(g_prep_job.kind, 1);
  EXPECT_STREQ(g_prep_job.input_path, "gen.sfc");
  EXPECT_STREQ(j.m.job_status, "Building game…");
  EXPECT_EQ(j.m.bios_regen_flow, 1);
  g.output = "bin/game-new";
  g.hold_release = true;
  RunToEnd(&j.m);
  EXPECT_STREQ(j.m.job_status, "Build complete — restarting…");
  EXPECT_EQ(j.m.action, 3);
  EXPECT_EQ(j.m.prepare_done, 1);
  EXPECT_EQ(j.m.bios_regen_flow, 0);
  // Beside the executable only: the working directory may be the folder
  // the program was started from.
  EXPECT_EQ(skvtest::ReadText(j.dir.path("bin/rom.cfg")), "gen.sfc\n");
  EXPECT_FALSE(skvtest::FileExists(j.dir.path("rom.cfg")));
}

// A stop while a step of the chain runs: the step's result is taken, but
// no build follows a generate, a finished build restarts nothing, and no
// job of any kind starts until the stop is forgotten (a new launcher run).
TEST(LauncherJobs, AStopEndsTheChainAndStartsNothing) {
  struct Case {
    const char *name;
    int kind;    // the job running when the stop comes
    int result;  // what it answers once stopped
  } cases[] = {{"generate that finished anyway", 0, 1}, {"generate ended by the stop", 0, 0},
               {"build that finished anyway", 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JobModel j;
    j.m.desc.auto_build_after_generate = 1;
    j.m.desc.restart_after_build = 1;
    Reset(c.result, "bin/out");
    g.hold = true;
    Start(&j.m, c.kind);
    ASSERT_EQ(j.m.setup_busy, 1);
    launcher_jobs_ask_stop();
    EXPECT_EQ(launcher_job_stop_asked(), 1);
    g.hold = false;
    RunToEnd(&j.m);
    EXPECT_EQ(g.calls.load(), 1) << "no next step";
    EXPECT_EQ(j.m.action, 0) << "no restart";
    EXPECT_EQ(j.m.setup_busy, 0);
    for (int kind = 0; kind <= 6; kind++) {
      Start(&j.m, kind);
      EXPECT_EQ(j.m.setup_busy, 0) << "kind " << kind << " started after the stop";
    }
    EXPECT_EQ(g.calls.load(), 1);
    launcher_jobs_forget_stop();
    EXPECT_EQ(launcher_job_stop_asked(), 0);
  }
  // A content import armed in the frame of a stop never starts a worker.
  JobModel j;
  Reset(1);
  static int threads;
  threads = 0;
  launcher_jobs_set_thread_start([](void *(*)(void *), void *) { return ++threads, 1; });
  launcher_model_import_mod_resource(&j.m, "p", "f", "r", "a.bin");
  ASSERT_EQ(g_prep_job.start_pending, 1);
  launcher_jobs_ask_stop();
  launcher_model_start_pending_mod_import(&j.m);
  launcher_jobs_set_thread_start(nullptr);
  launcher_jobs_forget_stop();
  EXPECT_EQ(threads, 0);
  EXPECT_EQ(j.m.setup_busy, 0);
  EXPECT_EQ(g_prep_job.model, nullptr);
}

TEST(LauncherJobs, FailureRestoresTheBiosAndReopensTheWizard) {
  JobModel j;
  j.m.desc.generate_required = 1;
  j.m.bios_restore_pending = 1;
  snprintf(j.m.bios_previous_path, sizeof j.m.bios_previous_path, "old.bin");
  Reset(0, "", "");
  launcher_model_start_rebuild(&j.m);
  RunToEnd(&j.m);
  EXPECT_STREQ(j.m.settings.bios_path, "old.bin");
  EXPECT_EQ(j.m.bios_restore_pending, 0);
  EXPECT_EQ(j.m.setup_wizard_open, 1);
  EXPECT_EQ(j.m.setup_page, 1);
}

// After a failed prepare the disc is identified again; a refusal latches
// when it is new, or when it was latched already.
int g_verify_status = 1;
int g_verify_calls = 0;
int Verify(const char *, OvraneLauncherCImageCheck *check) {
  ++g_verify_calls;
  check->status = g_verify_status;
  return 1;
}

TEST(LauncherJobs, FailedPrepareIdentifiesTheDiscAgain) {
  LauncherSystemProfile disc{};
  disc.id = "psx";
  disc.disc_layout = 1;
  struct Case {
    const char *what;
    int before, latched, after, want_latch;
  } cases[] = {
      {"newly refused", 1, 0, 3, 1},
      {"refused before, not latched", 3, 0, 3, 0},
      {"refused before and latched", 3, 1, 3, 1},
      {"accepted now", 3, 1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    JobModel j;
    j.m.profile = &disc;
    j.m.desc.verify_image = Verify;
    j.m.disc_status = c.before;
    j.m.disc_refused_latch = c.latched;
    g_verify_status = c.after;
    g_verify_calls = 0;
    Reset(0, "", "no");
    launcher_model_start_prepare_disc(&j.m, "game.sfc");
    RunToEnd(&j.m);
    EXPECT_EQ(g_verify_calls, 1);
    EXPECT_EQ(j.m.disc_status, c.after);
    EXPECT_EQ(j.m.disc_refused_latch, c.want_latch);
  }
  // A cartridge profile has no disc to identify.
  JobModel j;
  g_verify_calls = 0;
  j.m.desc.verify_image = Verify;
  Reset(0, "", "no");
  launcher_model_start_prepare_disc(&j.m, "game.sfc");
  RunToEnd(&j.m);
  EXPECT_EQ(g_verify_calls, 0);
}

TEST(LauncherJobs, ToolchainModesAndTexts) {
  struct Case {
    int auto_dl, system, update;
    const char *zip;
    int mode;
    const char *title, *status, *zip_seen;
  } cases[] = {
      {1, 1, 0, "", 0, "Checking build tools…", "Checking for CMake, Ninja, Python 3 and Clang or GCC…", "(null)"},
      {1, 0, 0, "", 1, "Installing build tools…", "Downloading portable cmake/clang…", "(null)"},
      {1, 0, 1, "", 2, "Updating build tools…", "Downloading toolchain update…", "(null)"},
      {0, 0, 0, "tc.zip", 0, "Installing build tools…", "Installing toolchain from zip…", "tc.zip"},
      {0, 1, 0, "tc.zip", 0, "Checking build tools…", "Checking for CMake, Ninja, Python 3 and Clang or GCC…",
       "tc.zip"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    JobModel j;
    Reset(1);
    g.hold = true;
    j.m.toolchain_auto_download = c.auto_dl;
    j.m.toolchain_use_system_tools = c.system;
    j.m.toolchain_ready = j.m.toolchain_update = c.update;
    snprintf(j.m.toolchain_zip_path, sizeof j.m.toolchain_zip_path, "%s", c.zip);
    launcher_job_start_toolchain(&j.m);
    EXPECT_STREQ(j.m.job_title, c.title);
    EXPECT_STREQ(j.m.job_status, c.status);
    g.hold = false;
    RunToEnd(&j.m);
    EXPECT_EQ(g.mode, c.mode);
    EXPECT_EQ(g.zip, c.zip_seen);
    EXPECT_EQ(j.m.toolchain_update, 0);
  }
}

TEST(LauncherJobs, ContentImportChecksAndPendingStart) {
  JobModel j;
  Reset(1);
  const std::string long_id(96, 'i'), long_src(1024, 's');
  struct Case {
    const char *pkg, *src;
  } cases[] = {{nullptr, "a.bin"}, {"p", ""}, {"p", nullptr}, {long_id.c_str(), "a.bin"}, {"p", long_src.c_str()}};
  for (const Case &c : cases) {
    j.m.mod_notice[0] = 0;
    launcher_model_import_mod_resource(&j.m, c.pkg, "f", "r", c.src);
    EXPECT_STREQ(j.m.mod_notice, "The selected resource path is too long or invalid.");
    EXPECT_EQ(j.m.setup_busy, 0);
  }
  j.m.rom_path[0] = 0;
  launcher_model_import_mod_resource(&j.m, "p", "f", "r", "a.bin");
  EXPECT_STREQ(j.m.mod_notice, "Select your game image before importing content.");
  // The patched image is the one imported against; the start waits for the back end.
  snprintf(j.m.patched_rom_path, sizeof j.m.patched_rom_path, "patched.sfc");
  launcher_model_import_mod_resource(&j.m, "p", "f", "r", "a.bin");
  EXPECT_EQ(j.m.setup_busy, 1);
  EXPECT_EQ(g_prep_job.start_pending, 1);
  EXPECT_STREQ(j.m.job_title, "Importing game content");
  EXPECT_STREQ(j.m.job_status, "Checking your files and preparing content...");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(g.calls.load(), 0);
  launcher_model_start_pending_mod_import(&j.m);
  RunToEnd(&j.m);
  EXPECT_EQ(g.input, "p|a.bin|patched.sfc");
  // Without the provider's slot nothing starts.
  j.provider.import_resource = nullptr;
  launcher_model_import_mod_resource(&j.m, "p", "f", "r", "a.bin");
  EXPECT_EQ(j.m.setup_busy, 0);
}

int NoThread(void *(*)(void *), void *) { return 0; }

TEST(LauncherJobs, ThreadCreationFailure) {
  JobModel j;
  launcher_jobs_set_thread_start(NoThread);
  launcher_model_start_rebuild(&j.m);
  EXPECT_EQ(j.m.setup_busy, 0);
  EXPECT_STREQ(j.m.setup_notice, "Failed to start prepare thread.");
  EXPECT_STREQ(j.m.job_status, "");
  launcher_model_import_mod_resource(&j.m, "p", "f", "r", "a.bin");
  launcher_model_start_pending_mod_import(&j.m);
  EXPECT_STREQ(j.m.mod_notice, "Failed to start prepare thread.");
  launcher_jobs_set_thread_start(nullptr);
}

TEST(LauncherJobs, ErrorRevealOnTwoFrames) {
  LauncherModel m{};
  EXPECT_FALSE(launcher_model_setup_error_reveal(&m));
  snprintf(m.setup_notice, sizeof m.setup_notice, "Broke");
  EXPECT_TRUE(launcher_model_setup_error_reveal(&m));
  EXPECT_TRUE(launcher_model_setup_error_reveal(&m));
  EXPECT_FALSE(launcher_model_setup_error_reveal(&m));
  EXPECT_FALSE(launcher_model_setup_error_reveal(&m));
  snprintf(m.setup_notice, sizeof m.setup_notice, "Broke again");
  EXPECT_TRUE(launcher_model_setup_error_reveal(&m));
  m.setup_notice[0] = 0;
  EXPECT_FALSE(launcher_model_setup_error_reveal(&m));
  EXPECT_STREQ(m.setup_notice_seen, "");
}

TEST(LauncherJobs, ManyJobsBackToBack) {
  JobModel j;
  Reset(1, "game2");
  for (int i = 0; i < 200; ++i) {
    launcher_model_start_rebuild(&j.m);
    ASSERT_EQ(j.m.setup_busy, 1) << i;
    prep_progress_cb(&g_prep_job, float(i) / 200, "step");
    RunToEnd(&j.m);
    ASSERT_STREQ(j.m.job_status, "Build complete.") << i;
  }
  EXPECT_EQ(g.calls.load(), 200);
}

}  // namespace
