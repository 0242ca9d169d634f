// Setup jobs: long host work (prepare or generate, rebuild, build tools,
// the two FMV passes, BIOS compile, mod content import) run one at a time
// on a detached worker thread while the window keeps painting.
//
// There is one job record, g_prep_job, shared with the worker under one
// lock.  The UI thread starts a job (each starter refuses while
// model->setup_busy is set), polls it once per frame, and takes the result
// once when the worker reports done.  The worker only reads the model's
// callbacks; it never writes the model.
//
// A stop (the window's close, the launcher's Quit, a stop signal) ends the
// running job early: the host's work looks at launcher_job_stop_asked and
// ends its children.  After a stop no job starts, a chain takes no next
// step (no build after a generate) and a finished build restarts nothing.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

extern "C" {

enum LauncherJobKind {
  kJobPrepare = 0,    // prepare_generate, else prepare_disc
  kJobRebuild = 1,    // rebuild
  kJobToolchain = 2,  // ensure_toolchain
  kJobFmvOptimise = 3,
  kJobFmvTiming = 4,
  kJobBiosPrepare = 5,
  kJobModImport = 6,  // the mod provider's import_resource
};

struct PrepJob {
  LauncherModel *model;  // owner; null once the result is taken
  char input_path[512];
  char output_path[512];  // written by the callback (kinds 2 and 5: "ok")
  char message[640];      // result or error text from the callback
  char progress_text[256];
  char toolchain_zip[512];
  char import_ids[3][96];  // package, feature, resource
  char import_source[1024];
  float progress;  // 0..1; -1 indeterminate
  int32_t kind;    // LauncherJobKind; above 6 runs as 0
  int32_t toolchain_mode;  // 1 install, 2 update (by download), 0 otherwise
  int32_t ok;
  int32_t start_pending;  // kind 6 waits for launcher_model_start_pending_mod_import
  int32_t done;
  int32_t progress_changed;
};

extern PrepJob g_prep_job;

// The worker's body; returns 0.
int prep_thread_main(PrepJob *job);
// The progress callback handed to the host: fraction (-1 indeterminate)
// and a caption (empty or null keeps the previous one).
void prep_progress_cb(void *job, float fraction, const char *text);

// Once per frame while setup_busy: publishes progress and takes a finished
// job's result, writing its outcome into the model (and chaining a rebuild
// after a generate when the descriptor asks for it).
void launcher_model_poll_prepare_disc(LauncherModel *model);
// Starts a prepared content import (kind 6); called once per frame.
void launcher_model_start_pending_mod_import(LauncherModel *model);
// True on the two frames after a new setup_notice appeared.
int launcher_model_setup_error_reveal(LauncherModel *model);

// Job starters.
void launcher_model_start_prepare_disc(LauncherModel *model, const char *path);  // 0
void launcher_model_start_rebuild(LauncherModel *model);                         // 1
// Kind 2 as the wizard's build-tools choices fill it; when it is due is
// launcher_model_start_ensure_toolchain's rule.  1 when it started.
int launcher_job_start_toolchain(LauncherModel *model);                          // 2
void launcher_model_pgo_confirm_accept(LauncherModel *model);                    // 3
void launcher_model_fmv_timing_confirm_accept(LauncherModel *model);             // 4
void launcher_model_begin_bios_prepare(LauncherModel *model);                    // 5
void launcher_model_import_mod_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *source);  // 6

// Asks this launcher run's jobs to stop (see above).  Lock-free: a signal
// handler may ask.
void launcher_jobs_ask_stop(void);
// 1 once a stop was asked of this run's jobs or of the whole program (a
// stop signal, RunStopAsked); the host's job work looks at it.
int launcher_job_stop_asked(void);
// Forgets a stop of this run's jobs (a new launcher run, a close the
// player took back, a run that ends with no job still working); a stop of
// the whole program stays.
void launcher_jobs_forget_stop(void);

// Test seam: how the worker thread is created (1 created, 0 failed); null
// restores the real thread creation.
typedef int LauncherThreadStart(void *(*body)(void *), void *argument);
void launcher_jobs_set_thread_start(LauncherThreadStart *start);

}  // extern "C"
