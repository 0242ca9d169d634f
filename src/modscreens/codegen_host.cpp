// The source regeneration and rebuild driver (see codegen_host.h).
#include "modscreens/codegen_host.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_jobs.h"
#include "modscreens/ms_local.h"
#include "modscreens/toolchain.h"
#include "platform/dirs.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/atomic_file.h"

// Wires source generation and a rebuild into the launcher and later carries them out, with the
// steps sharing this one state. didediroro_codegen_host_apply has to succeed first: it finds the
// project root, forms the paths and hands the callbacks to the descriptor, and until then generate
// and rebuild refuse to run. Generating reads a child process line by line into the progress
// callback, the step log and a short list of error lines. Rebuilding only writes a bash script,
// because the build has to wait for this process to end; didediroro_codegen_host_relaunch_or_exit
// then starts that script or the program and exits.
CodegenHostState didediroro_codegen_host;

namespace {

CodegenHostState &S = didediroro_codegen_host;

using ms_local::Copy;
using ms_local::IsFile;
using ms_local::Progress;

const char *kGenerateHelp =
    "Regenerates sources with the local snesovrane SDK, then quits and rebuilds through a helper that starts the "
    "new program once the build is done. You must legally own this ROM.";
const char *kManualHelp =
    "Regenerates sources with the local snesovrane SDK. CMake/build dir not found — rebuild manually with cmake "
    "--build, then relaunch.";
const char *kGenerateName = "didediroro generate";
const char *kStopped = "Stopped: the launcher is closing.";
const char *kScriptName = "ovrane_deferred_rebuild.sh";
// The helper script spells this name out again in its LOG line, so both have to change together;
// generate and rebuild then append to one file.
const char *kLogName = "didediroro_rebuild.log";
// The build puts the program in this folder of the build folder (the
// game's CMakeLists.txt sets its runtime output directory there).
const char *kProgramFolder = "bin";

const char *or_default(const char *v, const char *d) { return v && *v ? v : d; }


// A path too long for its buffer fails the test. The joins stand first so that IsFile never reads
// an unfilled buffer.
bool root_test(const CodegenHostConfig *cfg, const char *dir) {
  char a[1100], b[1100];
  return toolchain_join(dir, or_default(cfg->cli_path, "didediroro/didediroro_cli.py"), a, sizeof a) &&
         toolchain_join(dir, or_default(cfg->project_marker, "ovrane/bank00.cfg"), b, sizeof b) && IsFile(a) &&
         IsFile(b);
}

// The parent: trailing separators, the last component and the separators
// before it dropped; "." when nothing is left.
void parent_of(const char *dir, char *out, size_t size) {
  // "/a/b/" becomes "/a/b", then "/a/", then "/a". For "/a" nothing is left, so the result is ".",
  // and the parent of "." is "." again, which ends the walk in codegen_discover_root.
  std::string p = dir;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  while (!p.empty() && p.back() != '/' && p.back() != '\\') p.pop_back();
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  if (p.empty()) p.push_back('.');
  Copy(out, size, p.c_str());
}

bool marker_missing(const CodegenHostConfig *cfg, const char *root) {
  char p[1100];
  if (!toolchain_join(root, or_default(cfg->sources_marker, "src/gen/dispatch_v2.c"), p, sizeof p)) return true;
  return !IsFile(p);  // missing, or a directory
}


// Besides writing the line out, this remembers what a later failure message needs. The flush keeps
// the log complete up to the last line even if the process ends abruptly.
void step_log(const char *line) {
  fprintf(stderr, "  %s\n", line);
  if (S.log) {
    fprintf(static_cast<FILE *>(S.log), "%s\n", line);
    fflush(static_cast<FILE *>(S.log));
  }
  if (!S.hint[0] && strstr(line, "still dirty after 100 tries"))
    Copy(S.hint, sizeof S.hint,
         "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
         "-exec touch {} +");
  static const char *const kErrorWords[] = {"error", "Error", "ERROR", "FAILED", "undefined reference",
                                            "fatal", "No such file", "ninja: build stopped"};
  for (const char *w : kErrorWords) {
    if (!strstr(line, w)) continue;
    // With six lines held, entries 1 to 5 move down to 0 to 4 and the new line takes slot 5, so
    // the latest six survive in order of arrival.
    if (S.err_count == 6) {
      memmove(S.errs[0], S.errs[1], sizeof S.errs[0] * 5);
      S.err_count = 5;
    }
    snprintf(S.errs[S.err_count++], sizeof S.errs[0], "%s", line);
    break;
  }
}

void fail(char *err, int err_size, const char *text) {
  if (err && err_size > 0) snprintf(err, static_cast<size_t>(err_size), "%s", text);
}

// A path handed back whole; false with the reason when the caller's buffer
// cannot hold it (a cut path would name another file).
bool put_path(char *out, int out_size, const char *path, char *err, int err_size) {
  if (!out || out_size <= 0) return true;
  const size_t n = strlen(path);
  // The terminator needs a byte too: a buffer of 10 takes a path of 9 bytes at most.
  if (n >= static_cast<size_t>(out_size)) {
    char m[1400];
    snprintf(m, sizeof m, "The path is %zu bytes long; at most %d fit: %.1100s", n, out_size - 1, path);
    fail(err, err_size, m);
    return false;
  }
  memcpy(out, path, n + 1);
  return true;
}

// Appends to the message while more than `keep` bytes remain.
void append(char *err, int err_size, int keep, const char *fmt, const char *value) {
  if (!err || err_size <= 0) return;
  // The message has to be terminated already, as its length is measured here. With 256 bytes, 250
  // used and keep at 8, only 6 remain and the addition is left out instead of showing a useless
  // stub.
  size_t used = strlen(err);
  size_t size = static_cast<size_t>(err_size);
  if (size - used <= static_cast<size_t>(keep)) return;
  snprintf(err + used, size - used, fmt, value);
}

}  // namespace

int codegen_force_value(const char *v) { return v && *v && *v != '0'; }

// Tries the folder named in the environment first, then walks upward from the working folder, then
// from the program's folder, and takes the first that passes root_test. A named folder that fails
// the test does not end the search.
int codegen_discover_root(const CodegenHostConfig *cfg, char *out, size_t size) {
  if (!cfg || !out || !size) return 0;
  // Made absolute once, here (a relative value from the folder this
  // program was started in): the helper starts from the root.
  const char *named = platform_env_path(or_default(cfg->project_root_env, "DIDEDIRORO_PROJECT_ROOT"));
  char named_full[1100];
  if (named && *named && didediroro_abspath(named, named_full, sizeof named_full) && root_test(cfg, named_full))
    return Copy(out, size, named_full);
  char cwd[1100];
  // S.exe_dir is filled by didediroro_codegen_host_apply; while it is empty, or when getcwd fails,
  // that start is null and skipped.
  const char *starts[2] = {getcwd(cwd, sizeof cwd) && cwd[0] ? cwd : nullptr, S.exe_dir[0] ? S.exe_dir : nullptr};
  for (const char *start : starts) {
    if (!start) continue;
    char dir[1100], up[1100];
    Copy(dir, sizeof dir, start);
    for (int i = 0; i < 8; i++) {
      if (root_test(cfg, dir)) return Copy(out, size, dir);
      parent_of(dir, up, sizeof up);
      if (strcmp(up, dir) == 0) break;
      Copy(dir, sizeof dir, up);
    }
  }
  return 0;
}

void codegen_reset(void) {
  if (S.log) fclose(static_cast<FILE *>(S.log));
  memset(&S, 0, sizeof S);
}

// When a required name, the project root or the command line script is missing, this returns
// before touching the descriptor, so the launcher offers none of these steps on its account.
void didediroro_codegen_host_apply(OvraneLauncherCConfig *d, const CodegenHostConfig *cfg) {
  if (!d || !cfg || !cfg->cmake_target || !*cfg->cmake_target || !cfg->exe_name || !*cfg->exe_name) return;
  S.root[0] = S.cli[0] = S.cmake[0] = S.python[0] = S.toolchain_root[0] = 0;
  S.build_dir[0] = S.exe_path[0] = S.helper[0] = 0;
  // Copies pointers, not texts: the expected checksums are read through them when sources are
  // generated, so those strings must outlive this call. The names below are copied into buffers of
  // the state.
  S.cfg = *cfg;
  // Stays 0 through the early returns below, so a failed second call also disables callbacks
  // installed by an earlier one.
  S.ready = S.relaunch_is_helper = 0;
  snprintf(S.display, sizeof S.display, "%s", or_default(cfg->display_name, "Game"));
  snprintf(S.cfg_dir, sizeof S.cfg_dir, "%s", or_default(cfg->cfg_dir, "ovrane"));
  snprintf(S.out_dir, sizeof S.out_dir, "%s", or_default(cfg->out_dir, "src/gen"));
  // Null gives 1 with the default path, a path gives 1 with that path, and "" gives 0, which makes
  // the generate command leave out --funcs-h.
  S.funcs_h_given = !cfg->funcs_h_path || *cfg->funcs_h_path;
  snprintf(S.funcs_h, sizeof S.funcs_h, "%s", cfg->funcs_h_path ? cfg->funcs_h_path : "ovrane/funcs.h");
  snprintf(S.target, sizeof S.target, "%s", cfg->cmake_target);
  S.cfg_roots = cfg->cfg_roots;
  // Has to come before the root search, which uses this folder as its second starting point.
  if (!didediroro_exe_dir_path(".", S.exe_dir, sizeof S.exe_dir)) S.exe_dir[0] = 0;
  if (!codegen_discover_root(cfg, S.root, sizeof S.root)) return;
  if (!toolchain_join(S.root, or_default(cfg->cli_path, "didediroro/didediroro_cli.py"), S.cli, sizeof S.cli) ||
      !IsFile(S.cli)) {
    S.cli[0] = 0;
    return;
  }
  // The result is not needed here: without a toolchain the steps are still offered, and generate
  // and rebuild resolve it again before using it.
  toolchain_resolve(nullptr, 0);
  S.ready = 1;
  d->setup_wizard_offered = 1;
  d->toolchain_update_available = host_toolchain_update_available;
  d->prepare_generate = host_prepare_generate;
  d->ensure_toolchain = host_ensure_toolchain_with_progress;
  d->toolchain_is_ready = host_toolchain_is_ready;
  d->toolchain_step_offered = 1;
  d->generate_step_label = "2. Generate C sources & rebuild";
  d->generating_text = "Generating sources…";
  d->sources_ready_text = "Sources ready — building…";
  d->generate_required = 1;

  // A relative build folder is the start folder's, made absolute once:
  // the helper writes and starts from it after changing into the root.
  const char *bd = platform_env_path(or_default(cfg->build_dir_env, "DIDEDIRORO_BUILD_DIR"));
  bool formed = bd && *bd ? didediroro_abspath(bd, S.build_dir, sizeof S.build_dir) != 0
                          : toolchain_join(S.root, or_default(cfg->build_dir_name, "build"), S.build_dir,
                                           sizeof S.build_dir) != 0;
  // The program the rebuild starts is the one the build makes, where the
  // build puts it.
  char program_dir[1100];
  if (formed)
    formed = toolchain_join(S.build_dir, kProgramFolder, program_dir, sizeof program_dir) &&
             toolchain_join(program_dir, cfg->exe_name, S.exe_path, sizeof S.exe_path);
  if (formed) {
    d->generate_label = "Generate & rebuild…";
    d->generate_help = or_default(cfg->generate_help, kGenerateHelp);
    d->rebuild = host_rebuild_game;
    d->scheduling_rebuild_text = "Scheduling rebuild…";
    d->exiting_for_rebuild_text = "Exiting for the rebuild — a helper finishes the build and starts the game…";
    d->auto_build_after_generate = 1;
    d->restart_after_build = 1;
  } else {
    // An empty build folder is the sign the callbacks go by: host_rebuild_game refuses and
    // host_prepare_generate opens no log.
    S.build_dir[0] = S.exe_path[0] = 0;
    d->generate_label = "Generate sources…";
    d->generate_help = or_default(cfg->manual_help, kManualHelp);
    d->sources_ready_text = "Sources generated. Rebuild manually, then relaunch.";
  }
  if (marker_missing(cfg, S.root) ||
      codegen_force_value(getenv(or_default(cfg->force_setup_env, "DIDEDIRORO_FORCE_SETUP")))) {
    d->force_first_run_setup = 1;
    d->generate_step_offered = 1;
  }
}

void didediroro_codegen_host_autowire(OvraneLauncherCConfig *d, const char *display_name) {
  if (!d) return;
  char base[256];
  if (!didediroro_exe_basename(base, sizeof base) || !base[0]) return;
  // Static because the state keeps the config's pointers after this function has returned.
  static char s_base[256];
  memcpy(s_base, base, sizeof s_base);
  CodegenHostConfig cfg{};
  cfg.display_name = display_name;
  cfg.cmake_target = s_base;
  cfg.exe_name = s_base;
  cfg.cfg_roots = 1;
  didediroro_codegen_host_apply(d, &cfg);
}

// A 0 does not prove that the sources exist: it is also the answer when a required name is absent
// or no project root is found.
int didediroro_codegen_host_sources_missing(const CodegenHostConfig *cfg) {
  if (!cfg || !cfg->cmake_target || !*cfg->cmake_target || !cfg->exe_name || !*cfg->exe_name) return 0;
  char root[1024];
  if (!codegen_discover_root(cfg, root, sizeof root)) return 0;
  return marker_missing(cfg, root) ? 1 : 0;
}

float codegen_pct(const char *line) {
  const char *p = strstr(line, "\"pct\"");
  // The quoted key is 5 characters long, so p[5] must be the colon: "pct": 0.25 gives 0.25, while
  // a space before the colon gives -1.
  if (!p || p[5] != ':') return -1.0f;
  p += 6;
  while (*p == ' ') p++;
  char *end = nullptr;
  double v = strtod(p, &end);
  if (end == p) return -1.0f;
  return static_cast<float>(v);
}

// Plain lines go to the step log. Phase events move the progress display, and log or error events
// reach both it and step_log, which picks out the errors. Other events are ignored, and so are
// event lines when there is no progress callback.
void codegen_handle_line(const char *line, OvraneLauncherCProgressFn *progress, void *user) {
  if (!line || !*line) return;
  if (line[0] != '{') {
    step_log(line);
    return;
  }
  if (!progress) return;
  char event[64], phase[64];
  // The text handed to progress lies in this static buffer and lasts only until the next message
  // overwrites it.
  static char message[4096];
  toolchain_json_string(line, "event", event, sizeof event);
  bool has_message = toolchain_json_string(line, "message", message, sizeof message);
  if (strcmp(event, "phase") == 0) {
    bool has_phase = toolchain_json_string(line, "phase", phase, sizeof phase);
    progress(user, codegen_pct(line), has_message ? message : has_phase ? phase : nullptr);
  } else if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
    if (!has_message) return;
    step_log(message);
    progress(user, -1.0f, message);
  }
}

// Runs the command as a child, waits for it and returns 1 only for exit status 0, handing the ROM
// path back in out. A failure returns 0, with the reason in err when there is a buffer.
int host_prepare_generate(const char *rom, char *out, int out_size, char *err, int err_size,
                          OvraneLauncherCProgressFn *progress, void *user) {
  if (err && err_size > 0) err[0] = 0;
  if (!S.ready) return fail(err, err_size, "Local codegen tools are not available."), 0;
  if (!rom || !*rom) return fail(err, err_size, "No ROM selected."), 0;
  if (launcher_job_stop_asked()) return fail(err, err_size, kStopped), 0;
  char why[640];
  if (!toolchain_resolve(why, sizeof why)) return fail(err, err_size, why), 0;
  S.hint[0] = 0;
  S.err_count = 0;
  // The folder is made first, as nothing may have been built yet. The log then stays open for
  // later runs; if it cannot be opened, the run goes on without it.
  if (!S.log && S.build_dir[0]) {
    plat_make_dirs(S.build_dir);
    if (toolchain_join(S.build_dir, kLogName, S.log_path, sizeof S.log_path))
      S.log = platform_fs_fopen_output(S.log_path, kPlatformFsOutAppend);
    if (!S.log && S.log_path[0])
      fprintf(stderr, "didediroro-codegen: cannot open the log '%s': %s\n", S.log_path,
              platform_fs_output_reason(errno));
    if (!S.log) S.log_path[0] = 0;
  }
  if (S.log) fprintf(static_cast<FILE *>(S.log), "\n==== %s ====\n", kGenerateName);
  fprintf(stderr, "didediroro-codegen: ==== %s ====\n", kGenerateName);
  Progress(progress, user, 0.02f, "Starting snesovrane generate…");

  std::vector<const char *> argv = {S.python, S.cli, "generate", "--project-root", S.root, "--rom", rom,
                                    "--cfg-dir", S.cfg_dir, "--out-dir", S.out_dir};
  if (S.funcs_h_given) {
    argv.push_back("--funcs-h");
    argv.push_back(S.funcs_h);
  }
  if (S.cfg_roots) argv.push_back("--cfg-roots");
  if (S.cfg.expected_crc32 && *S.cfg.expected_crc32) {
    argv.push_back("--expected-crc32");
    argv.push_back(S.cfg.expected_crc32);
  }
  if (S.cfg.expected_sha256 && *S.cfg.expected_sha256) {
    argv.push_back("--expected-sha256");
    argv.push_back(S.cfg.expected_sha256);
  }
  argv.push_back("--json-progress");
  argv.push_back(nullptr);
  // A bare command name (Python from PATH) needs its path: no shell looks.
  char python[1100];
  if (!strchr(S.python, '/')) {
    if (!plat_find_program(S.python, python, sizeof python)) return fail(err, err_size, "Failed to spawn snesovrane generate."), 0;
    argv[0] = python;
  }
  fflush(stderr);
  int fd = -1;
  long pid = plat_spawn_in(argv.data(), S.root, &fd, 0);
  if (!pid) return fail(err, err_size, "Failed to spawn snesovrane generate."), 0;

  // The translator runs until it ends or the launcher stops: a stop ends
  // it, and what it started, within about a second.
  char block[512];
  // Carries an unfinished line from one block to the next, since a read may end in the middle of a
  // line.
  std::string line;
  bool stopped = false;
  for (;;) {
    const long n = plat_read_or_stop(fd, block, sizeof block, launcher_job_stop_asked);
    // errno is looked at right after the read. ECANCELED marks a stop; another error or the end of
    // the output (0) just leaves the loop, and the exit status decides.
    if (n < 0 && errno == ECANCELED) stopped = true;
    if (n <= 0) break;
    for (long i = 0; i < n; i++) {
      char c = block[i];
      if (c == '\r') continue;
      if (c == '\n') {
        codegen_handle_line(line.c_str(), progress, user);
        line.clear();
        continue;
      }
      if (line.size() < 1023) line += c;  // the rest of a longer line is dropped
    }
  }
  // The output may end without a newline, and that last line counts too.
  if (!stopped && !line.empty()) codegen_handle_line(line.c_str(), progress, user);
  close(fd);
  // Starts as a failure and is set back to one when waiting fails, so an unknown exit is never
  // taken for success.
  int status = 1, was_stopped = 0;
  if (stopped) {
    if (!plat_end_child(pid, &status)) status = 1;
  } else if (!plat_wait_exit_or_stop(pid, &status, launcher_job_stop_asked, &was_stopped)) {
    status = 1;
  }
  if (stopped || was_stopped) {
    fprintf(stderr, "didediroro-codegen: %s stopped (the launcher is closing)\n", kGenerateName);
    if (S.log) fprintf(static_cast<FILE *>(S.log), "%s stopped\n", kGenerateName);
    return fail(err, err_size, kStopped), 0;
  }
  if (status == 0) {
    if (!put_path(out, out_size, rom, err, err_size)) return 0;
    Progress(progress, user, 1.0f, "Generate complete");
    return 1;
  }
  if (status == 3) return fail(err, err_size, "ROM verification failed (wrong dump)."), 0;
  // The parts go in by importance, as append leaves out what no longer fits: the exit status, the
  // hint, the two latest error lines, the log path.
  if (err && err_size > 0) snprintf(err, static_cast<size_t>(err_size), "%s failed (exit %d).", kGenerateName, status);
  if (S.hint[0]) append(err, err_size, 8, "\n%s", S.hint);
  // Newest first: with 6 lines held, entries 5 and 4 are added; with 1, only entry 0.
  for (int i = S.err_count - 1; i >= 0 && i >= S.err_count - 2; i--) append(err, err_size, 8, "\n%.120s", S.errs[i]);
  if (S.log) append(err, err_size, 12, "\nLog: %s", S.log_path);
  fprintf(stderr, "didediroro-codegen: %s failed (exit %d)\n", kGenerateName, status);
  if (S.hint[0]) fprintf(stderr, "didediroro-codegen: %s\n", S.hint);
  for (int i = 0; i < S.err_count; i++) fprintf(stderr, "didediroro-codegen:   %s\n", S.errs[i]);
  if (S.log) fprintf(stderr, "didediroro-codegen: full log: %s\n", S.log_path);
  return 0;
}

// The value it's becomes 'it'\''s': the quote closes, an escaped quote follows and a new one
// opens. Inside single quotes bash expands nothing, so a $ or a space in a path stays plain text.
int codegen_shell_quote(const char *value, char *out, size_t size) {
  std::string q = "'";
  for (const char *p = value; *p; p++) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  q += "'";
  return Copy(out, size, q.c_str()) ? 1 : 0;
}

// Builds nothing itself: it writes the helper script and returns the script's path as the one to
// relaunch. The ROM argument is not used.
int host_rebuild_game(const char *, char *out, int out_size, char *err, int err_size,
                      OvraneLauncherCProgressFn *progress, void *user) {
  if (err && err_size > 0) err[0] = 0;
  // Set again only after the script is written and its path handed over, so a failed attempt never
  // makes the relaunch treat a program as a script.
  S.relaunch_is_helper = 0;
  if (!S.ready || !S.build_dir[0]) return fail(err, err_size, "Project tree is not available."), 0;
  // A rebuild helper written after a stop would build and start the
  // program the player has just closed.
  if (launcher_job_stop_asked()) return fail(err, err_size, kStopped), 0;
  char why[640];
  if (!toolchain_resolve(why, sizeof why)) {
    Progress(progress, user, 0.02f, "Toolchain missing — fetching…");
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, progress, user)) return 0;
  }
  if (!S.cmake[0]) return fail(err, err_size, "CMake build environment is not available."), 0;
  // Asked a second time because the fetch above may have taken long enough for the launcher to be
  // closed meanwhile.
  if (launcher_job_stop_asked()) return fail(err, err_size, kStopped), 0;
  Progress(progress, user, 0.40f, "Scheduling the rebuild after exit…");
  // The helper lies beside the program it starts: the launcher keeps its
  // path as the path to relaunch and writes the path files (rom.cfg and
  // the others) in its folder, where the new program reads them.
  char program_dir[1100];
  const char *slash = strrchr(S.exe_path, '/');
  if (!slash || size_t(slash - S.exe_path) >= sizeof program_dir)
    return fail(err, err_size, "Failed to form helper path."), 0;
  snprintf(program_dir, sizeof program_dir, "%.*s", int(slash - S.exe_path), S.exe_path);
  // Before a first build neither folder need exist, and the script has to be written into the
  // second one.
  plat_make_dirs(S.build_dir);
  plat_make_dirs(program_dir);
  if (!toolchain_join(program_dir, kScriptName, S.helper, sizeof S.helper))
    return fail(err, err_size, "Failed to form helper path."), 0;
  char cmake[1100];
  const char *cmake_cmd = S.cmake;
  if (!strchr(S.cmake, '/') && plat_find_program(S.cmake, cmake, sizeof cmake)) cmake_cmd = cmake;
  // The script checks this process id with kill -0 each second and goes on once the process is
  // gone.
  char pid[32];
  snprintf(pid, sizeof pid, "%ld", static_cast<long>(getpid()));
  // The title comment must stay one comment line whatever the name holds.
  std::string title = S.display;
  // The cast keeps UTF-8 bytes above 127, which are negative where char is signed and would turn
  // into spaces.
  for (char &c : title)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  // The script waits, enters the root, configures only when no CMakeCache.txt exists, builds the
  // target and then replaces itself with the program. Before configuring it touches files dated in
  // the future, which could make ninja regenerate its build files over and over. Since cmake is
  // piped into tee, its own status is taken from PIPESTATUS[0]; $? would be tee's. With execfail a
  // failed exec returns to the script, so its last line can report it.
  std::string text = "#!/usr/bin/env bash\n# " + title + " - rebuilding\n";
  // GAME_NAME, not DISPLAY: the started program inherits the script's
  // environment, and DISPLAY is the X server's variable.
  const char *names[] = {"PARENT_PID", "CMAKE", "BUILD_DIR", "EXE", "ROOT", "TARGET", "GAME_NAME", "PACK"};
  // Paired with names by index; a new variable needs an entry in both lists and a higher loop
  // count.
  const char *values[] = {pid, cmake_cmd, S.build_dir, S.exe_path, S.root, S.target, S.display, S.toolchain_root};
  for (int i = 0; i < 8; i++) {
    char q[2400];
    if (!codegen_shell_quote(values[i], q, sizeof q)) return fail(err, err_size, "Failed to form helper path."), 0;
    text += std::string(names[i]) + "=" + q + "\n";
  }
  // Every way it can end short of starting the program is said in the log
  // as well (nobody may watch the helper's output) and ends with a
  // non-zero status; the program replaces the helper, so a start that
  // fails is the helper's to tell too.
  text +=
      "LOG=\"$BUILD_DIR/didediroro_rebuild.log\"\n"
      "pause() { if [ -t 0 ]; then read -r -p 'Press Enter to continue...' _; fi; }\n"
      "fail() {\n"
      "  echo\n"
      "  echo \"rebuild helper: $1\" | tee -a \"$LOG\"\n"
      "  pause\n"
      "  exit 1\n"
      "}\n"
      "echo \"Waiting for $GAME_NAME to exit...\"\n"
      "while kill -0 \"$PARENT_PID\" 2>/dev/null; do\n"
      "  sleep 1\n"
      "done\n"
      "cd \"$ROOT\" || fail \"cannot enter the project folder $ROOT\"\n"
      "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n"
      "  find . \\( -path ./build -o -path \"$BUILD_DIR\" \\) -prune -o -type f -newermt now -exec touch {} + "
      "2>/dev/null\n"
      "  echo \"Configuring...\"\n"
      "  \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1 | tee -a \"$LOG\"\n"
      "  status=${PIPESTATUS[0]}\n"
      "  [ \"$status\" -eq 0 ] || fail \"Configure failed (cmake exit $status). Fix the errors above, then retry.\"\n"
      "fi\n"
      "echo \"Building...\"\n"
      "\"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" 2>&1 | tee -a \"$LOG\"\n"
      "status=${PIPESTATUS[0]}\n"
      "[ \"$status\" -eq 0 ] || fail \"Build failed (cmake exit $status). Fix the errors above, then rebuild "
      "manually.\"\n"
      "[ -f \"$EXE\" ] && [ -x \"$EXE\" ] || fail \"Start failed: the build made no program $EXE\"\n"
      "echo \"Starting $GAME_NAME...\"\n"
      "shopt -s execfail\n"
      "exec \"$EXE\" --launcher </dev/null\n"
      "fail \"Start failed: $EXE could not be started\"\n";
  // Whole or not at all, and executable from the start: a helper cut short
  // by a full disk would run half a script after this process is gone.
  if (!ovrane_atomic_file_store_with_mode(S.helper, text.data(), text.size(), 0755)) {
    char m[1400];
    snprintf(m, sizeof m, "Failed to write rebuild helper: %.1099s (%s)", S.helper, strerror(errno));
    return fail(err, err_size, m), 0;
  }
  if (!put_path(out, out_size, S.helper, err, err_size)) return 0;
  S.relaunch_is_helper = 1;
  Progress(progress, user, 1.0f, "Exiting so the helper can rebuild and start the game…");
  return 1;
}

// Ends with status 0 once the new process has been started and with 1 otherwise. After a
// successful rebuild step it starts the helper script, else the program itself.
void didediroro_codegen_host_relaunch_or_exit(const char *rom_path) {
  char path[1100];
  if (!ovrane_launcher_relaunch_exe(path, sizeof path)) {
    fprintf(stderr, "didediroro-codegen: relaunch requested but no path\n");
    fflush(nullptr);
    exit(1);
  }
  // The relaunch goes on without it (the next start asks for the ROM), but
  // a cut line must never replace the one already there.
  if (rom_path && *rom_path) {
    std::string line = std::string(rom_path) + "\n";
    if (!ovrane_atomic_file_store("rom.cfg", line.data(), line.size()))
      fprintf(stderr, "didediroro-codegen: rom.cfg not written: %s\n", strerror(errno));
  }
  long pid = 0;
  const char *cwd = S.root[0] ? S.root : nullptr;
  if (S.relaunch_is_helper) {
    fprintf(stderr, "didediroro-codegen: starting deferred rebuild helper\n");
    char bash[1100];
    if (plat_find_program("bash", bash, sizeof bash)) {
      const char *argv[] = {bash, path, nullptr};
      fflush(nullptr);
      pid = plat_spawn_in(argv, cwd, nullptr, 1);
    } else {
      // No start was tried on this branch, so the message below would otherwise quote an unrelated
      // error.
      errno = ENOENT;
    }
  } else {
    fprintf(stderr, "didediroro-codegen: relaunching %s\n", path);
    const char *argv[] = {path, "--launcher", nullptr};
    fflush(nullptr);
    pid = plat_spawn_in(argv, cwd, nullptr, 0);
  }
  // Saved before the printing, which may change errno.
  const int err = errno;
  if (!pid) {
    fprintf(stderr, "didediroro-codegen: cannot start %s: %s\n", S.relaunch_is_helper ? "the rebuild helper" : path,
            strerror(err));
    fflush(nullptr);
    exit(1);
  }
  // A normal exit: buffered output, the step log and the run report must
  // reach their files before the helper starts building.
  if (S.log) fflush(static_cast<FILE *>(S.log));
  fflush(nullptr);
  exit(0);
}
