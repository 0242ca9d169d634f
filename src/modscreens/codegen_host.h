// The source regeneration and rebuild driver: on a machine holding the
// project tree it finds the tree, runs the translator's generate command
// with progress, writes a deferred rebuild script that builds once this
// program has exited, and relaunches.  It plugs into the launcher through
// callbacks and texts of the launcher descriptor.
//
// Plain functions over file-level state; used by one thread at a time
// (the host's main thread, then the launcher's setup-job worker).
#pragma once

#include <cstddef>

#include "launcher/launcher_records.h"

// The game's project as the host describes it; every text may be null or
// empty for its default.  cmake_target and exe_name are required.
struct CodegenHostConfig {
  const char *display_name;
  const char *project_root_env;
  const char *build_dir_env;
  const char *force_setup_env;
  const char *cli_path;
  const char *project_marker;
  const char *cfg_dir;
  const char *out_dir;
  const char *funcs_h_path;  // null: the default; "" means none
  const char *sources_marker;
  const char *build_dir_name;
  const char *cmake_target;
  const char *exe_name;
  const char *expected_crc32;
  const char *expected_sha256;
  int cfg_roots;
  const char *generate_help;
  const char *manual_help;
};

// Driver state (shared with the toolchain pack manager).
struct CodegenHostState {
  CodegenHostConfig cfg;
  char display[128];
  char cfg_dir[256], out_dir[256], funcs_h[256], target[256];
  int funcs_h_given, cfg_roots;
  char exe_dir[1100];
  char root[1024];
  char cli[1100];
  char toolchain_root[1100];
  char cmake[512];
  char python[512];
  char build_dir[1100];
  char exe_path[1100];
  char helper[1100];
  int ready;
  int relaunch_is_helper;
  char log_path[1100];
  void *log;  // FILE*
  char hint[240];
  char errs[6][200];
  int err_count;
};
extern CodegenHostState didediroro_codegen_host;

void didediroro_codegen_host_autowire(OvraneLauncherCConfig *desc, const char *display_name);
void didediroro_codegen_host_apply(OvraneLauncherCConfig *desc, const CodegenHostConfig *cfg);
int didediroro_codegen_host_sources_missing(const CodegenHostConfig *cfg);
[[noreturn]] void didediroro_codegen_host_relaunch_or_exit(const char *rom_path);

// The project root by the discovery rules; 1 with its path.
int codegen_discover_root(const CodegenHostConfig *cfg, char *out, size_t size);
// 1 when the force-setup value asks for the setup screen (set, non-empty,
// not starting with '0').
int codegen_force_value(const char *value);

// One line of translator output: a progress line ('{') or a step-log line.
void codegen_handle_line(const char *line, OvraneLauncherCProgressFn *progress, void *user);
// The pct of a phase line: the number after "pct": (spaces skipped), else -1.
float codegen_pct(const char *line);

int host_prepare_generate(const char *rom, char *out, int out_size, char *err, int err_size,
                          OvraneLauncherCProgressFn *progress, void *user);
int host_rebuild_game(const char *rom, char *out, int out_size, char *err, int err_size,
                      OvraneLauncherCProgressFn *progress, void *user);

// Shell-quotes value for a bash script: '…' with every ' as '\''.
int codegen_shell_quote(const char *value, char *out, size_t size);
// Closes the step log and clears the state (tests start afresh).
void codegen_reset(void);
