// The rebuild driver over a fixture project tree: root discovery, what
// apply puts into the launcher descriptor, the generate run with the
// stand-in translator, and the deferred rebuild end to end.
#include "modscreens/codegen_host.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_paths.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "modscreens/modscreens_fixture.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/program_run.h"
#include "support/test_support.h"

using mstest::EnvGuard;
using mstest::WriteText;
using skvtest::ReadText;
using skvtest::TempDir;

namespace {

// Keeps the working directory of the test process.
struct CwdGuard {
  char saved[4096];
  CwdGuard() {
    if (!getcwd(saved, sizeof saved)) saved[0] = 0;
  }
  ~CwdGuard() {
    if (saved[0] && chdir(saved) != 0) ADD_FAILURE() << "cannot restore the working directory";
  }
};

const char *kMain =
    "#include <stdio.h>\n#include <string.h>\n"
    "int main(int argc, char **argv) {\n"
    "  if (argc > 1 && strcmp(argv[1], \"--launcher\") == 0) {\n"
    "    FILE *f = fopen(\"started\", \"w\");\n"
    "    if (f) { fputs(\"launcher\", f); fclose(f); }\n"
    "  }\n"
    "  return 0;\n"
    "}\n";

// The project tree: the stand-in translator as the CLI, the project
// marker and a tiny CMake project whose target is the pretended program.
// Notes the start folder again when it goes, after the folder it was
// declared before is restored.
struct StartFolderNote {
  ~StartFolderNote() { platform_note_start_folder(); }
};

struct Project {
  EnvGuard env;
  StartFolderNote start_note;
  CwdGuard cwd;
  TempDir dir;
  std::string root = dir.file("proj");
  std::string exe = root + "/build/bin/fixture_game";  // the override keeps the pointer
  Project(bool compiles = true) {
    WriteText(root + "/didediroro/didediroro_cli.py", ReadText(SKV_SOURCE_DIR "/tools/stand_in_translator.py"), true);
    WriteText(root + "/ovrane/bank00.cfg", "bank 0\n");
    WriteText(root + "/CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.16)\nproject(fixture C)\n"
              "add_executable(fixture_game main.c)\n"
              "set_target_properties(fixture_game PROPERTIES RUNTIME_OUTPUT_DIRECTORY \"${CMAKE_BINARY_DIR}/bin\")\n");
    WriteText(root + "/main.c", compiles ? kMain : "int main(void) { this is not C; }\n");
    setenv("STAND_IN_GEN_SOURCE", SKV_SOURCE_DIR "/src/gen", 1);
    if (skvtest::FileExists("/usr/bin/python3")) setenv("PYTHON", "/usr/bin/python3", 1);
    plat_set_exe_path_override(exe.c_str());
    mstest::MakeDirs(dir.file("elsewhere"));
    EXPECT_EQ(chdir(dir.file("elsewhere").c_str()), 0);
    platform_note_start_folder();  // as a run started here: its relative variables name folders from here
  }
  CodegenHostConfig Config() const {
    CodegenHostConfig c{};
    // A name that would run a command if the script took it as code.
    c.display_name = "Fixture's \"game\"\n$(touch injected) `touch injected`";
    c.cmake_target = "fixture_game";
    c.exe_name = "fixture_game";
    return c;
  }
  OvraneLauncherCConfig Apply(const CodegenHostConfig &c) const {
    OvraneLauncherCConfig d{};
    didediroro_codegen_host_apply(&d, &c);
    return d;
  }
};

TEST(CodegenDiscovery, FindsTheRootByVariableOrByWalkingUp) {
  Project p;
  CodegenHostConfig c = p.Config();
  char root[1024];
  // From the executable two levels below the root; the working directory
  // lies elsewhere.
  didediroro_exe_dir_path(".", didediroro_codegen_host.exe_dir, sizeof didediroro_codegen_host.exe_dir);
  ASSERT_EQ(codegen_discover_root(&c, root, sizeof root), 1);
  EXPECT_EQ(std::string(root), p.root);

  // Only the working directory can find it now: start plus seven parents.
  didediroro_codegen_host.exe_dir[0] = 0;
  std::string deep = p.root;
  for (int i = 0; i < 8; i++) deep += "/d" + std::to_string(i);
  mstest::MakeDirs(deep);
  struct Case {
    std::string cwd;
    int found;
  } cases[] = {{p.root + "/d0/d1/d2/d3/d4/d5/d6", 1}, {deep, 0}};
  for (const Case &k : cases) {
    ASSERT_EQ(chdir(k.cwd.c_str()), 0);
    EXPECT_EQ(codegen_discover_root(&c, root, sizeof root), k.found) << k.cwd;
  }

  // The variable wins when it names a root, and is passed over when not.
  setenv("DIDEDIRORO_PROJECT_ROOT", p.root.c_str(), 1);
  EXPECT_EQ(codegen_discover_root(&c, root, sizeof root), 1);
  EXPECT_EQ(std::string(root), p.root);
  setenv("DIDEDIRORO_PROJECT_ROOT", p.dir.file("elsewhere").c_str(), 1);
  EXPECT_EQ(codegen_discover_root(&c, root, sizeof root), 0);
}

TEST(CodegenApply, FillsTheDescriptorWithRebuild) {
  Project p;
  OvraneLauncherCConfig d = p.Apply(p.Config());
  EXPECT_EQ(d.setup_wizard_offered, 1);
  EXPECT_EQ(d.toolchain_step_offered, 1);
  EXPECT_EQ(d.generate_required, 1);
  EXPECT_EQ(d.prepare_generate, &host_prepare_generate);
  EXPECT_EQ(d.ensure_toolchain, &host_ensure_toolchain_with_progress);
  EXPECT_EQ(d.toolchain_is_ready, &host_toolchain_is_ready);
  EXPECT_EQ(d.toolchain_update_available, &host_toolchain_update_available);
  EXPECT_STREQ(d.generate_step_label, "2. Generate C sources & rebuild");
  EXPECT_STREQ(d.generating_text, "Generating sources…");
  EXPECT_STREQ(d.sources_ready_text, "Sources ready — building…");
  EXPECT_EQ(d.rebuild, &host_rebuild_game);
  EXPECT_STREQ(d.generate_label, "Generate & rebuild…");
  EXPECT_EQ(std::string(d.generate_help).rfind("Regenerates sources with the local snesovrane SDK, then quits", 0), 0u);
  EXPECT_STREQ(d.scheduling_rebuild_text, "Scheduling rebuild…");
  EXPECT_EQ(d.auto_build_after_generate, 1);
  EXPECT_EQ(d.restart_after_build, 1);
  // The sources marker is missing: the setup screen opens on generate.
  EXPECT_EQ(d.force_first_run_setup, 1);
  EXPECT_EQ(d.generate_step_offered, 1);
  // The program the rebuild starts is where the build puts it.
  EXPECT_EQ(std::string(didediroro_codegen_host.exe_path), p.root + "/build/bin/fixture_game");
}

// Relative folders in the variables are the working folder's: both are
// made absolute when read, since the helper is written into the build folder
// and started from the root, wherever those lie from here.
TEST(CodegenApply, RelativeRootAndBuildFoldersAreMadeAbsoluteWhenRead) {
  Project p;
  setenv("DIDEDIRORO_PROJECT_ROOT", "../proj", 1);
  setenv("DIDEDIRORO_BUILD_DIR", "../out", 1);
  CodegenHostConfig c = p.Config();
  didediroro_codegen_host.exe_dir[0] = 0;  // only the variable can find the root
  char root[1024];
  ASSERT_EQ(codegen_discover_root(&c, root, sizeof root), 1);
  EXPECT_EQ(std::string(root), p.root);
  OvraneLauncherCConfig d = p.Apply(c);
  ASSERT_NE(d.rebuild, nullptr);
  EXPECT_EQ(std::string(didediroro_codegen_host.root), p.root);
  EXPECT_EQ(std::string(didediroro_codegen_host.build_dir), p.dir.file("out"));
  EXPECT_EQ(std::string(didediroro_codegen_host.exe_path), p.dir.file("out") + "/bin/fixture_game");
}

TEST(CodegenApply, WithoutBuildFolderOffersManualRebuild) {
  Project p;
  setenv("DIDEDIRORO_BUILD_DIR", std::string(1200, 'b').c_str(), 1);
  CodegenHostConfig c = p.Config();
  c.manual_help = "do it by hand";
  OvraneLauncherCConfig d = p.Apply(c);
  EXPECT_EQ(d.prepare_generate, &host_prepare_generate);
  EXPECT_EQ(d.rebuild, nullptr);
  EXPECT_EQ(d.restart_after_build, 0);
  EXPECT_STREQ(d.generate_label, "Generate sources…");
  EXPECT_STREQ(d.generate_help, "do it by hand");
  EXPECT_STREQ(d.sources_ready_text, "Sources generated. Rebuild manually, then relaunch.");
  char err[128];
  EXPECT_EQ(host_rebuild_game("", nullptr, 0, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Project tree is not available.");
}

TEST(CodegenApply, LeavesTheDescriptorAloneWithoutTreeOrTarget) {
  Project p;
  OvraneLauncherCConfig zero{};
  CodegenHostConfig c = p.Config();
  c.cli_path = "missing/cli.py";
  OvraneLauncherCConfig d = p.Apply(c);
  EXPECT_EQ(memcmp(&d, &zero, sizeof d), 0);
  c = p.Config();
  c.exe_name = "";
  d = p.Apply(c);
  EXPECT_EQ(memcmp(&d, &zero, sizeof d), 0);
  EXPECT_EQ(didediroro_codegen_host_sources_missing(&c), 0);
}

TEST(CodegenApply, ForceSetupFollowsMarkerAndVariable) {
  Project p;
  WriteText(p.root + "/src/gen/dispatch_v2.c", "/* generated */\n");
  CodegenHostConfig c = p.Config();
  EXPECT_EQ(didediroro_codegen_host_sources_missing(&c), 0);
  struct Case {
    const char *value;  // null: unset
    int forced;
  } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}, {"yes", 1}, {"0", 0}, {"00", 0}};
  for (const Case &k : cases) {
    if (k.value)
      setenv("DIDEDIRORO_FORCE_SETUP", k.value, 1);
    else
      unsetenv("DIDEDIRORO_FORCE_SETUP");
    OvraneLauncherCConfig d = p.Apply(c);
    EXPECT_EQ(d.force_first_run_setup, k.forced) << (k.value ? k.value : "(unset)");
    EXPECT_EQ(d.generate_step_offered, k.forced) << (k.value ? k.value : "(unset)");
  }
  // A directory where the marker file should be counts as missing.
  unsetenv("DIDEDIRORO_FORCE_SETUP");
  c.sources_marker = "src/gen";
  EXPECT_EQ(didediroro_codegen_host_sources_missing(&c), 1);
  EXPECT_EQ(p.Apply(c).force_first_run_setup, 1);
}

TEST(CodegenApply, AutowireUsesTheExecutableName) {
  Project p;
  didediroro_codegen_host_autowire(nullptr, "Fixture");
  OvraneLauncherCConfig d{};
  didediroro_codegen_host_autowire(&d, "Fixture");
  EXPECT_EQ(d.rebuild, &host_rebuild_game);
  EXPECT_STREQ(didediroro_codegen_host.target, "fixture_game");
  EXPECT_EQ(didediroro_codegen_host.cfg_roots, 1);
  EXPECT_STREQ(didediroro_codegen_host.display, "Fixture");
}

struct Progress {
  std::vector<std::pair<float, std::string>> seen;
  static void Record(void *user, float f, const char *text) {
    static_cast<Progress *>(user)->seen.push_back({f, text ? text : "(null)"});
  }
};

TEST(CodegenGenerate, ProgressLines) {
  EnvGuard env;
  struct Case {
    const char *line;
    std::vector<std::pair<float, std::string>> want;
  } cases[] = {
      {R"({"event":"phase","phase":"Translating","pct":0.5})", {{0.5f, "Translating"}}},
      {R"({"event":"phase","phase":"Translating","pct" :0.5})", {{-1.0f, "Translating"}}},
      {R"({"event":"phase","pct":  0.25,"message":"Banks"})", {{0.25f, "Banks"}}},
      {R"({"event":"phase","pct":"x"})", {{-1.0f, "(null)"}}},
      {R"({"event":"log","message":""})", {}},
      {R"({"event":"error","message":"boom"})", {{-1.0f, "boom"}}},
      {R"({"event":"other","message":"ignored"})", {}},
  };
  for (const Case &c : cases) {
    Progress p;
    codegen_handle_line(c.line, Progress::Record, &p);
    EXPECT_EQ(p.seen, c.want) << c.line;
  }
}

TEST(CodegenGenerate, RefusesWhenNotReady) {
  EnvGuard env;
  char err[128];
  EXPECT_EQ(host_prepare_generate("rom.sfc", nullptr, 0, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Local codegen tools are not available.");
  Project p;
  p.Apply(p.Config());
  EXPECT_EQ(host_prepare_generate("", nullptr, 0, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "No ROM selected.");
}

TEST(CodegenGenerate, RunsTheTranslatorWithAnAwkwardRomPath) {
  Project p;
  p.Apply(p.Config());
  std::string rom = p.dir.file("it's a $HOME `rom`.sfc");
  WriteText(rom, "ROMDATA");
  Progress prog;
  char out[512] = "", err[640] = "";
  ASSERT_EQ(host_prepare_generate(rom.c_str(), out, sizeof out, err, sizeof err, Progress::Record, &prog), 1) << err;
  EXPECT_EQ(std::string(out), rom);
  EXPECT_TRUE(skvtest::FileExists(p.root + "/src/gen/dispatch_v2.c"));
  std::vector<std::pair<float, std::string>> want = {{0.02f, "Starting snesovrane generate…"},
                                                     {0.1f, "Verifying"},
                                                     {0.5f, "Translating banks"},
                                                     {-1.0f, "wrote " + p.root + "/src/gen"},
                                                     {1.0f, "Done"},
                                                     {1.0f, "Generate complete"}};
  EXPECT_EQ(prog.seen, want);
  std::string log = ReadText(p.root + "/build/didediroro_rebuild.log");
  EXPECT_NE(log.find("==== didediroro generate ===="), std::string::npos);
  EXPECT_NE(log.find("arg: " + rom + "\n"), std::string::npos) << log;
  // An answer buffer too small for the path: the step fails with the
  // reason, never answering a cut path (it would name another file).
  char small[16] = "";
  ASSERT_EQ(host_prepare_generate(rom.c_str(), small, sizeof small, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(std::string(err), "The path is " + std::to_string(rom.size()) + " bytes long; at most 15 fit: " + rom);
}

TEST(CodegenGenerate, RunsAsTheLaunchersSetupJob) {
  Project p;
  auto model = std::make_unique<LauncherModel>();
  model->desc = p.Apply(p.Config());
  WriteText(p.dir.file("rom.sfc"), "ROMDATA");
  auto job = std::make_unique<PrepJob>();
  job->model = model.get();
  job->kind = kJobPrepare;
  snprintf(job->input_path, sizeof job->input_path, "%s", p.dir.file("rom.sfc").c_str());
  prep_thread_main(job.get());
  EXPECT_EQ(job->ok, 1) << job->message;
  EXPECT_STREQ(job->output_path, job->input_path);
  EXPECT_STREQ(job->progress_text, "Generate complete");
  EXPECT_FLOAT_EQ(job->progress, 1.0f);
}

// A stop while the translator runs (it and the tool it started wait for a
// signal) ends both within the stop's bound, through their process group,
// and the step fails as stopped; the rebuild step after a stop writes no
// helper.
TEST(CodegenGenerate, AStopEndsTheTranslatorAndWhatItStarted) {
  Project p;
  OvraneLauncherCConfig d = p.Apply(p.Config());
  WriteText(p.dir.file("rom.sfc"), "ROMDATA");
  const std::string signs = p.dir.file("signs");
  mstest::MakeDirs(signs);
  setenv("STAND_IN_HANG", signs.c_str(), 1);
  // The stand-ins note the SIGTERM they are given: however late a busy
  // machine runs their handlers, no SIGKILL comes first.
  const int grace = g_plat_stop_grace_ms;
  g_plat_stop_grace_ms = 600000;
  std::atomic<bool> returned{false};
  // The stop comes once both are running, as the sign from the stand-in
  // says.  Should the stop go unheard, the test ends them itself, so the
  // failure is told instead of the run hanging.
  std::thread stopper([&] {
    skvtest::PollUntil([&] { return skvtest::FileExists(signs + "/running"); });
    launcher_jobs_ask_stop();
    if (skvtest::PollUntil([&] { return returned.load(); })) return;
    std::istringstream pids(ReadText(signs + "/running"));
    for (long pid; pids >> pid;) kill(pid_t(pid), SIGKILL);
  });
  char out[512] = "", err[640] = "";
  const int r = host_prepare_generate(p.dir.file("rom.sfc").c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr);
  returned = true;
  stopper.join();
  g_plat_stop_grace_ms = grace;
  EXPECT_EQ(r, 0);
  EXPECT_STREQ(err, "Stopped: the launcher is closing.");
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ReadText(signs + "/signalled-main"), "15");
  EXPECT_EQ(ReadText(signs + "/signalled-child"), "15");
  // Nothing is started, or written, after the stop.
  ASSERT_NE(d.rebuild, nullptr);
  EXPECT_EQ(d.rebuild("", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Stopped: the launcher is closing.");
  EXPECT_FALSE(skvtest::FileExists(p.root + "/build/bin/ovrane_deferred_rebuild.sh"));
  EXPECT_EQ(host_prepare_generate(p.dir.file("rom.sfc").c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr),
            0);
  launcher_jobs_forget_stop();
  unsetenv("STAND_IN_HANG");
}

TEST(CodegenGenerate, WrongDumpIsExitThree) {
  Project p;
  CodegenHostConfig c = p.Config();
  c.expected_crc32 = "00000000";
  p.Apply(c);
  WriteText(p.dir.file("rom.sfc"), "ROMDATA");
  char err[640];
  EXPECT_EQ(host_prepare_generate(p.dir.file("rom.sfc").c_str(), nullptr, 0, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "ROM verification failed (wrong dump).");
}

TEST(CodegenGenerate, FailureCarriesHintNewestErrorsAndLog) {
  Project p;
  p.Apply(p.Config());
  WriteText(p.dir.file("emit.txt"), "error: first\r\nplain\nninja: still dirty after 100 tries\nfatal: second\n" +
                                        std::string(2000, 'x') + "\n{\"event\":\"log\",\"message\":\"\"}\n" +
                                        "ninja: build stopped: third");
  setenv("STAND_IN_EMIT", p.dir.file("emit.txt").c_str(), 1);
  setenv("STAND_IN_EXIT", "2", 1);
  Progress prog;
  char err[640];
  EXPECT_EQ(host_prepare_generate("rom.sfc", nullptr, 0, err, sizeof err, Progress::Record, &prog), 0);
  std::string log_path = p.root + "/build/didediroro_rebuild.log";
  EXPECT_EQ(std::string(err),
            "didediroro generate failed (exit 2).\nFiles in this folder are dated in the future (zip from another "
            "time zone). In this folder run: find . -exec touch {} +\nninja: build stopped: third\nfatal: second\nLog: " +
                log_path);
  EXPECT_EQ(prog.seen.size(), 1u);  // the start only: the empty log message reports nothing
  std::string log = ReadText(log_path);
  EXPECT_NE(log.find("\n" + std::string(1023, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(log.find(std::string(1024, 'x')), std::string::npos);
  EXPECT_EQ(log.find('\r'), std::string::npos);

  // A small buffer keeps the head and never overruns.
  char small[48];
  EXPECT_EQ(host_prepare_generate("rom.sfc", nullptr, 0, small, sizeof small, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(small).rfind("didediroro generate failed (exit 2).", 0), 0u);
}

// Runs apply, the rebuild step and the relaunch in a child, as the host
// does after the launcher ends for a restart; waits for the deferred
// script, and whatever it starts, to end.
struct RebuildRun {
  int status = -1;
  bool started = false;
  std::string out, err;
  std::vector<int> ended;  // exit statuses of what the child left behind (the helper)
};

// The children this process has taken over, as their subreaper.
std::vector<pid_t> AdoptedChildren() {
  std::vector<pid_t> pids;
  for (const std::string &task : skvtest::ListDir("/proc/self/task")) {
    std::istringstream in(ReadText("/proc/self/task/" + task + "/children"));
    for (long pid; in >> pid;) pids.push_back(pid_t(pid));
  }
  return pids;
}

// Reaps every descendant left to this process, noting each one's exit
// status (128 + the signal for a signalled end) in *ended when given;
// false when some still ran after `seconds` (they are then killed with
// their process groups).
bool ReapEveryDescendant(int seconds, std::vector<int> *ended = nullptr) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pid_t got;
    int ws = 0;
    while ((got = waitpid(-1, &ws, WNOHANG)) > 0)
      if (ended) ended->push_back(WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws));
    if (got < 0 && errno == ECHILD) return true;
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : AdoptedChildren()) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  return false;
}

// With a ROM path the launcher's own step after a finished rebuild comes
// first: it writes the path files (rom.cfg and the others) in the folder
// of the path it keeps to relaunch.
RebuildRun RunRebuild(Project &p, const std::string &build_dir, const std::string &picked_rom = "") {
  setenv("DIDEDIRORO_BUILD_DIR", build_dir.c_str(), 1);
  std::string out_file = p.dir.file("child.out"), err_file = p.dir.file("child.err");
  fflush(nullptr);
  // The deferred script outlives the child that starts it: this process
  // takes it over, so it can tell when the script has ended.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    skvtest::GuardForkedChild(parent);
    if (!freopen(out_file.c_str(), "w", stdout) || !freopen(err_file.c_str(), "w", stderr)) _exit(90);
    // Fully buffered, as the host's streams are: lost unless flushed.
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
    OvraneLauncherCConfig d{};
    CodegenHostConfig c = p.Config();
    didediroro_codegen_host_apply(&d, &c);
    char script[1100] = "", err[640] = "";
    if (!d.rebuild || !d.rebuild("", script, sizeof script, err, sizeof err, nullptr, nullptr)) {
      fprintf(stderr, "rebuild step failed: %s\n", err);
      fflush(nullptr);
      _exit(91);
    }
    ovrane_launcher_set_relaunch_exe(script);
    if (!picked_rom.empty()) {
      auto model = std::make_unique<LauncherModel>();
      model->desc = d;
      if (picked_rom.size() >= sizeof model->rom_path || strlen(script) >= sizeof model->relaunch_exe) _exit(93);
      memcpy(model->rom_path, picked_rom.c_str(), picked_rom.size() + 1);
      memcpy(model->relaunch_exe, script, strlen(script) + 1);
      lm_persist_setup_sidecars(model.get());
    }
    fprintf(stderr, "buffered before relaunch\n");
    didediroro_codegen_host_relaunch_or_exit("/roms/the game.sfc");
  }
  RebuildRun r;
  r.status = skvtest::ReapForkedChild(pid, err_file);
  r.err = ReadText(err_file);
  // The script configures and builds a project: the bound only stops a
  // hung one, below the test runner's own limit.
  EXPECT_TRUE(ReapEveryDescendant(240, &r.ended)) << "the deferred script never ended";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  r.out = ReadText(out_file);
  r.started = skvtest::FileExists(p.root + "/started");
  return r;
}

TEST(CodegenRebuild, DeferredScriptBuildsAndStartsTheNewProgram) {
  Project p;
  std::string build = p.root + "/out ' $HOME ` %d";
  RebuildRun r = RunRebuild(p, build);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.started) << r.out << "\n" << ReadText(build + "/didediroro_rebuild.log");
  EXPECT_EQ(ReadText(p.dir.file("elsewhere/rom.cfg")), "/roms/the game.sfc\n");
  EXPECT_NE(r.err.find("buffered before relaunch\n"), std::string::npos);
  EXPECT_NE(r.err.find("didediroro-codegen: starting deferred rebuild helper\n"), std::string::npos);
  std::string script = ReadText(build + "/bin/ovrane_deferred_rebuild.sh");
  EXPECT_NE(script.find("BUILD_DIR='" + p.root + "/out '\\'' $HOME ` %d'\n"), std::string::npos) << script;
  EXPECT_NE(ReadText(build + "/didediroro_rebuild.log").find("fixture_game"), std::string::npos);
  EXPECT_FALSE(skvtest::FileExists(p.root + "/injected"));
  EXPECT_NE(r.out.find("Waiting for Fixture's \"game\"\n$(touch injected)"), std::string::npos) << r.out;
}

TEST(CodegenRebuild, FailedBuildNeverStartsTheOldProgram) {
  Project p(false);
  std::string build = p.root + "/build";
  RebuildRun r = RunRebuild(p, build);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.started) << "the script has ended: one that went on would have started it";
  EXPECT_NE(r.out.find("Build failed"), std::string::npos) << r.out;
  EXPECT_NE(ReadText(build + "/didediroro_rebuild.log").find("error"), std::string::npos);
}

// A stand-in cmake for the helper: configure leaves a CMakeCache.txt; a
// build of the target makes what the build would make, by `made`:
// "program": <build>/bin/<target>, a program that notes how it was started
// and the rom.cfg beside it; "nothing": a build that passes and makes no
// program; "fail": a build that fails (exit 2) with an error line.
void WriteStandInCmake(const std::string &path, const std::string &made, const std::string &notes) {
  const std::string program = path + ".program";
  WriteText(program, "#!/bin/sh\n{ printf '%s\\n' \"$@\"; cat \"${0%/*}/rom.cfg\"; } > '" + notes + "'\n", true);
  WriteText(path,
            "#!/bin/sh\n"
            "if [ \"$1\" = -S ]; then touch \"$4/CMakeCache.txt\"; exit 0; fi\n"
            "case " + made + " in\n"
            "  fail) echo 'main.c:1: error: this is not C'; exit 2 ;;\n"
            "  nothing) exit 0 ;;\n"
            "esac\n"
            "mkdir -p \"$2/bin\" && cp '" + program + "' \"$2/bin/$5\"\n",
            true);
}

// The helper starts the program where the build puts it (<build>/bin/),
// with --launcher, and the path files lie beside it; a build that fails,
// or one that makes no program, is said in the helper's log, ends it with
// a non-zero status, and starts nothing.
TEST(CodegenRebuild, TheHelperStartsTheProgramTheBuildMadeOrSaysWhyNot) {
  struct Case {
    const char *made;
    bool started;
    const char *logged;  // the helper's line in the log; "" for none
  } cases[] = {
      {"program", true, ""},
      {"fail", false, "rebuild helper: Build failed (cmake exit 2)"},
      {"nothing", false, "rebuild helper: Start failed: the build made no program "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.made);
    Project p;
    const std::string build = p.root + "/build", notes = p.dir.file("started.notes");
    WriteStandInCmake(p.dir.file("tools/cmake"), c.made, notes);
    setenv("CMAKE", p.dir.file("tools/cmake").c_str(), 1);
    // The program that asks for the rebuild runs from elsewhere (an
    // installed copy): what lies beside it is not beside the new one.
    static std::string installed;
    installed = p.dir.file("installed/fixture_game");
    plat_set_exe_path_override(installed.c_str());
    setenv("DIDEDIRORO_PROJECT_ROOT", p.root.c_str(), 1);
    RebuildRun r = RunRebuild(p, build, "/roms/picked.sfc");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = ReadText(build + "/didediroro_rebuild.log");
    ASSERT_EQ(r.ended.size(), 1u) << "the helper alone was left to end";
    if (c.started) {
      EXPECT_EQ(r.ended[0], 0) << log;
      EXPECT_EQ(ReadText(notes), "--launcher\n/roms/picked.sfc\n") << r.out << log;
      EXPECT_EQ(log.find("rebuild helper:"), std::string::npos) << log;
    } else {
      EXPECT_NE(r.ended[0], 0) << log;
      EXPECT_FALSE(skvtest::FileExists(notes)) << "started after " << c.made;
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    if (std::string(c.made) == "fail") EXPECT_NE(log.find("error: this is not C"), std::string::npos) << log;
    if (std::string(c.made) == "nothing") EXPECT_NE(log.find(build + "/bin/fixture_game"), std::string::npos) << log;
  }
}

// What the player reads of a rebuild says what happens on this system: no
// text names another system, its program files or its console.
TEST(CodegenRebuild, ItsTextsSayWhatHappensHere) {
  Project p;
  setenv("CMAKE", "/bin/true", 1);
  OvraneLauncherCConfig d = p.Apply(p.Config());
  ASSERT_NE(d.rebuild, nullptr);
  Progress prog;
  char out[1100] = "", err[1400] = "";
  ASSERT_EQ(d.rebuild("", out, sizeof out, err, sizeof err, Progress::Record, &prog), 1) << err;
  std::vector<std::string> texts = {d.generate_help, d.scheduling_rebuild_text, d.exiting_for_rebuild_text,
                                    d.generate_label, d.sources_ready_text};
  for (const auto &seen : prog.seen) texts.push_back(seen.second);
  EXPECT_EQ(prog.seen.size(), 2u);
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    for (const char *word : {"Windows", ".exe", "console", "cmd"}) EXPECT_EQ(text.find(word), std::string::npos) << word;
  }
}

TEST(CodegenRebuild, RelaunchWithoutPathExitsOne) {
  EnvGuard env;
  TempDir dir;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(dir.file("err").c_str(), "w", stderr)) _exit(90);
    ovrane_launcher_set_relaunch_exe(nullptr);
    didediroro_codegen_host_relaunch_or_exit("x");
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(ReadText(dir.file("err")), "didediroro-codegen: relaunch requested but no path\n");
}

// A relaunch whose program cannot start is a failure the driver reports,
// not a child that exits 127 after this process is gone.
TEST(CodegenRebuild, RelaunchOfAProgramThatCannotStartExitsOne) {
  EnvGuard env;
  TempDir dir;
  const std::string plain = dir.file("bin/not_a_program");
  WriteText(plain, "#!/bin/sh\ntouch started\n");  // not marked executable
  const std::string exe = dir.file("bin/game");     // the override keeps the pointer
  for (const std::string &program : {dir.file("bin/missing_program"), plain}) {
    SCOPED_TRACE(program);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen(dir.file("err").c_str(), "w", stderr)) _exit(90);
      if (chdir(dir.path().c_str()) != 0) _exit(91);
      // No project tree: the plain relaunch, not the rebuild helper.
      plat_set_exe_path_override(exe.c_str());
      CodegenHostConfig c{};
      c.cmake_target = c.exe_name = "game";
      OvraneLauncherCConfig d{};
      didediroro_codegen_host_apply(&d, &c);
      ovrane_launcher_set_relaunch_exe(program.c_str());
      didediroro_codegen_host_relaunch_or_exit("");
      _exit(92);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(ReadText(dir.file("err")).rfind("didediroro-codegen: relaunching " + program +
                                              "\ndidediroro-codegen: cannot start " + program + ": ",
                                              0),
              0u)
        << ReadText(dir.file("err"));
    EXPECT_FALSE(skvtest::FileExists(dir.file("started")));
  }
}

// The helper runs after this process is gone: one cut short by a full disk
// must never stand under its name.  A failed write is the rebuild step's
// failure with its reason, and the helper already there stays as it was.
TEST(CodegenRebuild, AHelperThatCannotBeWrittenWholeFailsTheStepAndLeavesTheOldOne) {
  Project p;
  const std::string build = p.root + "/build";
  setenv("DIDEDIRORO_BUILD_DIR", build.c_str(), 1);
  OvraneLauncherCConfig d = p.Apply(p.Config());
  ASSERT_NE(d.rebuild, nullptr);
  const std::string helper = build + "/bin/ovrane_deferred_rebuild.sh";
  const struct {
    const char *step;
    const char *reason;
    void (*install)();
  } faults[] = {
      {"write", "No space left on device",
       [] { g_platform_fs.write = [](int, const void *, size_t) { return errno = ENOSPC, ssize_t(-1); }; }},
      {"rename", "Input/output error",
       [] { g_platform_fs.rename = [](const char *, const char *) { return errno = EIO, -1; }; }},
  };
  for (const auto &fault : faults) {
    SCOPED_TRACE(fault.step);
    WriteText(helper, "#!/bin/sh\necho old helper\n");
    char out[1100] = "", err[1400] = "";
    fault.install();
    const int scheduled = d.rebuild("", out, sizeof out, err, sizeof err, nullptr, nullptr);
    platform_fs_restore_defaults();
    EXPECT_EQ(scheduled, 0);
    EXPECT_EQ(std::string(err), "Failed to write rebuild helper: " + helper + " (" + fault.reason + ")");
    EXPECT_EQ(ReadText(helper), "#!/bin/sh\necho old helper\n");
    EXPECT_EQ(skvtest::ListDir(build + "/bin"), std::vector<std::string>{"ovrane_deferred_rebuild.sh"});
  }
  // Written whole, it can run as it is.
  char out[1100] = "", err[1400] = "";
  ASSERT_EQ(d.rebuild("", out, sizeof out, err, sizeof err, nullptr, nullptr), 1) << err;
  struct stat st {};
  ASSERT_EQ(stat(helper.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_NE(ReadText(helper).find("PARENT_PID="), std::string::npos);
}

// rom.cfg names the ROM for the program that starts next; a write that
// fails keeps the line already there, whole, and says why; the relaunch
// goes on as before.
TEST(CodegenRebuild, ARomLineThatCannotBeWrittenKeepsTheOldOneAndIsTold) {
  EnvGuard env;
  TempDir dir;
  mstest::MakeDirs(dir.file("work"));
  WriteText(dir.file("work/rom.cfg"), "/roms/old.sfc\n");
  const std::string program = dir.file("bin/missing_program");
  const std::string exe = dir.file("bin/game");  // the override keeps the pointer
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(dir.file("err").c_str(), "w", stderr)) _exit(90);
    if (chdir(dir.file("work").c_str()) != 0) _exit(91);
    plat_set_exe_path_override(exe.c_str());
    ovrane_launcher_set_relaunch_exe(program.c_str());
    g_platform_fs.write = [](int, const void *, size_t) { return errno = ENOSPC, ssize_t(-1); };
    didediroro_codegen_host_relaunch_or_exit("/roms/new.sfc");
    _exit(92);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);  // the program to relaunch is missing
  EXPECT_EQ(ReadText(dir.file("work/rom.cfg")), "/roms/old.sfc\n");
  EXPECT_EQ(skvtest::ListDir(dir.file("work")), std::vector<std::string>{"rom.cfg"});
  EXPECT_EQ(ReadText(dir.file("err")).rfind("didediroro-codegen: rom.cfg not written: No space left on device\n", 0), 0u)
      << ReadText(dir.file("err"));
}

}  // namespace
