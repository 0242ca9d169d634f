// The commit of the mod selection at PLAY: a job that runs the provider's
// commit on one worker thread while the launcher shows the "Preparing
// game" window, and the preparation that remembers which provider, game
// file and provider revision it was run for, so an unchanged selection is
// not prepared twice.  Also the shell's side of it: the PLAY step, the
// idle preparation, collecting a finished job and the window.
//
// Threads: the launcher's main thread arms, starts, polls, draws, cancels
// and joins; the worker runs the commit and its progress reports.
// `progress` and `status_text` are shared under `mutex`; `done` is stored
// by the worker (release) after `succeeded` and the error text, and read
// (acquire) before the join; every other field is the main thread's and is
// never touched while a worker that reads it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mods/mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

struct LauncherModCommitJob {
  std::thread worker;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel_requested{false};
  std::mutex mutex;
  float progress = -1.0f;  // 0..1, or -1 while no fraction is known
  char status_text[1024] = "";
  bool busy = false;  // armed or running and not yet collected
  bool start_pending = false;
  bool succeeded = false;
  // Succeeded, but the provider keeps the choice for this session only;
  // error_text then says why.
  bool session_only = false;
  int (*commit_fn)(void *context, const char *rom_path) = nullptr;
  int (*progress_commit_fn)(void *context, const char *rom_path, OvraneLauncherCModProgressFn *report,
                            void *reporter) = nullptr;
  const char *(*error_text_fn)(void *context) = nullptr;
  void *context = nullptr;
  std::string rom_path;
  char error_text[1024] = "";

  LauncherModCommitJob() = default;
  LauncherModCommitJob(const LauncherModCommitJob &) = delete;
  LauncherModCommitJob &operator=(const LauncherModCommitJob &) = delete;
  // Asks a progress commit to stop and joins a running worker.
  ~LauncherModCommitJob();

  // Arms the job; false while busy or without a commit.
  bool queue(int (*commit)(void *, const char *), const char *(*error_fn)(void *), void *context,
             const char *rom_path,
             int (*progress_commit)(void *, const char *, OvraneLauncherCModProgressFn *, void *));
  // Starts the worker of an armed job; a thread that cannot start ends the
  // job at once as failed.
  void start();
  // Drops an armed job that is not to start (the launcher is leaving):
  // nothing ran, and nothing waits for it.
  void disarm();
  // The report handed to a progress commit: 0 asks it to stop.
  static int report(void *job, float progress, const char *status);
};

struct LauncherModPreparation : LauncherModCommitJob {
  const OvraneLauncherCModProvider *provider = nullptr;
  std::string rom_key;
  uint64_t revision = 0;
  bool observed = false;  // provider, rom_key and revision are valid
  bool for_launch = false;  // the armed work came from PLAY
  bool failed = false;  // the last preparation for this provider and ROM failed
  char error_text[1024] = "";  // shown in preference to the job's
  bool close_when_done = false;

  bool observe(const OvraneLauncherCModProvider *provider, const char *rom_path, uint64_t revision);
  // 1 ready, 2 a commit was armed, 3 failed (error_text says why).
  int request(const OvraneLauncherCModProvider *provider, const char *rom_path, bool for_launch);
  bool read_revision(const OvraneLauncherCModProvider *provider, uint64_t *revision);
};

// The shell's preparation while its frame loop runs; null before and after.
extern LauncherModPreparation *s_launch_commit;

// The PLAY step of the commit (after the ROM patch is prepared): 1 play
// now, 2 a job was armed (PLAY waits for it), 0 failed with the error shown
// (mod notice, Mods view).  A busy job arms nothing and answers 2.
int launcher_mod_commit_for_play(LauncherModel *model, LauncherModPreparation *prep);
// The idle preparation, for a frame after which nothing is pending,
// active or open; it checks the model's side itself.
void launcher_mod_commit_idle(LauncherModel *model, LauncherModPreparation *prep);
// A busy job whose worker is done: joined and collected.  1 when the
// launcher should end (close_when_done, or a successful PLAY, which sets
// the model's action to play); 0 otherwise, with a failure shown.  -1 while
// the job is not done (or not busy).
int launcher_mod_commit_collect(LauncherModel *model, LauncherModPreparation *prep);
// The preparation's error (else the job's, else the default text) into the
// mod notice line, and the Mods view.
void launcher_mod_commit_show_error(LauncherModel *model, LauncherModPreparation *prep);
// A commit at PLAY that holds for this session only (the provider could
// not keep the choice for the next start; `why` says why).  The launcher
// closes at PLAY, so the first such PLAY (RESUME in game) shows the reason
// in the mod notice line of the Mods view and does not play (false); the
// next one while the Mods view shows that notice goes on (true).  The
// choice is in force from the commit on, and the notice says so.  `show`
// false leaves the view as it is (a preparation the player did not ask
// for), so its notice is still to be told.
bool launcher_mod_commit_session_only_seen(LauncherModel *model, const char *why, bool show = true);
// The "Preparing game##launch_commit" window.
void launcher_mod_commit_draw(LauncherModPreparation *prep, const LauncherTheme *theme);
// Teardown: a progress commit is asked to stop and a running worker joined.
void launcher_mod_commit_teardown(LauncherModPreparation *prep);
