// The mod commit job and the preparation (see mod_commit.h).  Sections:
// the job (queue, start, the worker, report); the preparation (observe,
// read_revision, request); the shell's side (PLAY, idle, collect, the
// window, teardown).
#include "modscreens/mod_commit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_select.h"
#include "theme/launcher_theme.h"

// Has the mod provider commit the player's mod choice, ahead of time while the launcher is idle or
// when PLAY is pressed, and turns the outcome into a notice or a launch. An asynchronous commit
// passes through queue, start, the worker's Body and launcher_mod_commit_collect in that order,
// and an armed job does not run until start is called. The job's results belong to the worker
// until done is set, the progress fields are guarded by the mutex, and the cancel flag carries a
// request from the launcher to the worker.
LauncherModPreparation *s_launch_commit = nullptr;

namespace {

const char kDefaultError[] = "The mod operation failed.";
const char kWorkerThrew[] = "The mod operation raised an exception.";
const char kCallbackThrew[] = "The mod preparation callback raised an exception.";
const char kCanceled[] = "Preparation canceled.";
const char kSessionOnly[] = "This mod choice holds for this session only.";

bool Empty(const char *s) { return !s || !s[0]; }

void Copy(char (&out)[1024], const char *text) { snprintf(out, sizeof out, "%s", Empty(text) ? kDefaultError : text); }

// Runs on the worker thread. Exceptions are caught here because one that left a thread function
// would end the whole program; they become a failed job with a text.
void Body(LauncherModCommitJob *job) {
  try {
    int r = job->progress_commit_fn
                ? job->progress_commit_fn(job->context, job->rom_path.c_str(), &LauncherModCommitJob::report, job)
                : job->commit_fn(job->context, job->rom_path.c_str());
    job->succeeded = r != 0;
    job->session_only = r == kOvraneModCommitSessionOnly;
    // A session-only result is a success that still carries a reason, so its text is fetched as
    // for a failure.
    if (!r || job->session_only)
      Copy(job->error_text, job->error_text_fn ? job->error_text_fn(job->context) : nullptr);
  } catch (const std::exception &e) {
    job->succeeded = false;
    Copy(job->error_text, e.what());
  } catch (...) {
    job->succeeded = false;
    Copy(job->error_text, kWorkerThrew);
  }
  // Last: the main thread reads the results once it sees this.
  job->done.store(true, std::memory_order_release);
}

}  // namespace

// ---------------------------------------------------------------------------
// The job
// ---------------------------------------------------------------------------
LauncherModCommitJob::~LauncherModCommitJob() {
  if (!worker.joinable()) return;
  // Only a commit with progress can learn of the request, through the return value of report; the
  // plain one is waited for until it ends. Destroying a thread that is still joinable would end
  // the program.
  if (progress_commit_fn) cancel_requested.store(true);
  worker.join();
}

// Arms a job without starting it. False means that nothing was armed: a job is busy, there is no
// commit, or the ROM path could not be copied. The context must stay valid until the job ends,
// since only its pointer is kept.
bool LauncherModCommitJob::queue(int (*commit)(void *, const char *), const char *(*error_fn)(void *), void *ctx,
                                 const char *rom,
                                 int (*progress_commit)(void *, const char *, OvraneLauncherCModProgressFn *,
                                                        void *)) {
  if (busy || !commit) return false;
  try {
    rom_path = rom ? rom : "";
  } catch (const std::exception &e) {
    Copy(error_text, e.what());
    return false;
  }
  commit_fn = commit;
  error_text_fn = error_fn;
  context = ctx;
  progress_commit_fn = progress_commit;
  cancel_requested.store(false);
  {
    std::lock_guard<std::mutex> hold(mutex);
    memset(status_text, 0, sizeof status_text);
    progress = -1.0f;
  }
  error_text[0] = 0;
  succeeded = session_only = false;
  // A done left over from the previous job would let launcher_mod_commit_collect take this one as
  // finished before its thread has run.
  done.store(false);
  busy = start_pending = true;
  return true;
}

void LauncherModCommitJob::start() {
  start_pending = false;
  // Assigning to a thread that is still joinable would end the program.
  if (worker.joinable()) worker.join();
  try {
    worker = std::thread(Body, this);
  } catch (const std::exception &e) {
    // Without a thread the job is marked as finished and failed, so it is collected and shown like
    // other failures.
    Copy(error_text, e.what());
    succeeded = false;
    done.store(true, std::memory_order_release);
  }
}

void LauncherModCommitJob::disarm() {
  // Takes back a job that has not started; once start has run, the job has to be collected
  // instead.
  if (!start_pending) return;
  start_pending = false;
  busy = false;
}

// Called from the commit on the worker thread; 0 asks it to stop, 1 to go on.
int LauncherModCommitJob::report(void *reporter, float fraction, const char *status) {
  LauncherModCommitJob *job = static_cast<LauncherModCommitJob *>(reporter);
  if (!job || job->cancel_requested.load()) return 0;
  bool cancel;
  {
    // A lock that fails raises a system error inside the commit, which the
    // worker turns into a failed job.
    std::lock_guard<std::mutex> hold(job->mutex);
    // Values outside 0 to 1, such as 1.5 or a NaN, become -1, which the window draws as a moving
    // bar.
    job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
    snprintf(job->status_text, sizeof job->status_text, "%s", status ? status : "");
    cancel = job->cancel_requested.load();
  }
  return cancel ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The preparation
// ---------------------------------------------------------------------------
bool LauncherModPreparation::observe(const OvraneLauncherCModProvider *p, const char *rom, uint64_t rev) {
  try {
    rom_key = rom ? rom : "";
  } catch (const std::exception &e) {
    Copy(error_text, e.what());
    return false;
  }
  provider = p;
  revision = rev;
  observed = true;
  failed = false;
  return true;
}

bool LauncherModPreparation::read_revision(const OvraneLauncherCModProvider *p, uint64_t *out) {
  try {
    if (!p || !p->revision || !out) {
      failed = true;
      Copy(error_text, kDefaultError);
      return false;
    }
    *out = p->revision(p->context);
    return true;
  } catch (const std::exception &e) {
    Copy(error_text, e.what());
  } catch (...) {
    Copy(error_text, kCallbackThrew);
  }
  failed = true;
  return false;
}

// Returns 1 when the provider is ready without a commit, 2 when a commit was armed and 3 on
// failure. The preparation's error text and the job's are separate fields: when queue refuses,
// only the job's is set.
int LauncherModPreparation::request(const OvraneLauncherCModProvider *p, const char *rom, bool launch) {
  error_text[0] = 0;
  if (!p || !p->prepare) {
    Copy(error_text, kDefaultError);
    return 3;
  }
  const char *path = rom ? rom : "";
  try {
    int r = p->prepare(p->context, path, path, launch ? 1 : 0);
    if (r == 1) return 1;
    if (r != 0) {
      Copy(error_text, p->last_error ? p->last_error(p->context) : nullptr);
      return 3;
    }
    for_launch = launch;
    // Refused arming still ends as a shown failure, never as silence.
    if (busy || !p->commit) {
      Copy(error_text, kDefaultError);
      return 3;
    }
    if (!queue(p->commit, p->last_error, p->context, path, p->commit_with_progress)) return 3;
    return 2;
  } catch (const std::exception &e) {
    Copy(error_text, e.what());
  } catch (...) {
    Copy(error_text, kCallbackThrew);
  }
  failed = true;
  return 3;
}

// ---------------------------------------------------------------------------
// The shell's side
// ---------------------------------------------------------------------------
namespace {

const char *EffectiveRom(const LauncherModel *m) {
  const char *rom = launcher_model_effective_rom_path(m);
  return rom ? rom : "";
}

bool Same(const LauncherModPreparation *prep, const OvraneLauncherCModProvider *p, const char *rom) {
  return prep->observed && prep->provider == p && prep->rom_key == rom;
}

void Play(LauncherModel *m) {
  m->mod_notice[0] = 0;
  m->action = 1;
}

}  // namespace

// Returns true when the game may go on. The first PLAY writes the notice, opens the Mods view and
// gets false; a second one finds the same text on view 4 and gets true.
bool launcher_mod_commit_session_only_seen(LauncherModel *m, const char *why, bool show) {
  if (!m) return true;
  // The commit has put the choice in force already: the notice says so,
  // and it counts as told only while the Mods view shows it (an idle
  // preparation leaves it there unseen).
  // The sentence that says what to do is never the part cut: a long reason
  // gives way to it.
  const std::string tail = std::string(" It is in force now; press ") + (m->desc.in_game ? "RESUME" : "PLAY") +
                           " again to go on.";
  // With PLAY the tail is 47 bytes, so the reason gets the size of the notice less 48, the last
  // byte being the terminator.
  const std::string notice =
      launcher_local::CutAtCharacter(Empty(why) ? kSessionOnly : why, sizeof m->mod_notice - 1 - tail.size()) + tail;
  if (notice == m->mod_notice && m->view == 4) return true;
  memcpy(m->mod_notice, notice.c_str(), notice.size() + 1);
  if (show) launcher_model_set_view(m, 4);
  return false;
}

void launcher_mod_commit_show_error(LauncherModel *m, LauncherModPreparation *prep) {
  if (!m || !prep) return;
  // The preparation's own text goes first; if it is empty the job's is used, as after a failure
  // inside the worker.
  const char *text = prep->error_text[0] ? prep->error_text : prep->LauncherModCommitJob::error_text;
  launcher_local::CopyCut(m->mod_notice, Empty(text) ? kDefaultError : text);
  launcher_model_set_view(m, 4);
}

// Returns 1 when play starts now, 2 when a job is armed or already running, and 0 when the player
// stays with a notice.
int launcher_mod_commit_for_play(LauncherModel *m, LauncherModPreparation *prep) {
  if (!m || !prep) return 0;
  if (prep->busy) return 2;  // a second PLAY while a job runs arms nothing
  prep->failed = false;
  prep->error_text[0] = 0;
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->commit) {
    Play(m);
    return 1;
  }
  const char *rom = EffectiveRom(m);
  if (m->desc.in_game || !p->async_commit) {
    int ok = 0;
    try {
      ok = p->commit(p->context, rom);
      if (!ok || ok == kOvraneModCommitSessionOnly)
        Copy(prep->error_text, p->last_error ? p->last_error(p->context) : nullptr);
    } catch (const std::exception &e) {
      ok = 0;
      Copy(prep->error_text, e.what());
    } catch (...) {
      ok = 0;
      Copy(prep->error_text, kWorkerThrew);
    }
    if (ok == kOvraneModCommitSessionOnly && !launcher_mod_commit_session_only_seen(m, prep->error_text)) {
      prep->error_text[0] = 0;
      return 0;
    }
    if (ok) {
      prep->error_text[0] = 0;
      Play(m);
      return 1;
    }
    launcher_mod_commit_show_error(m, prep);
    return 0;
  }
  int r = 3;
  if (p->prepare && p->revision) {
    uint64_t revision = 0;
    if (prep->read_revision(p, &revision) && prep->observe(p, rom, revision)) r = prep->request(p, rom, true);
  } else {
    prep->for_launch = true;
    r = prep->queue(p->commit, p->last_error, p->context, rom, p->commit_with_progress) ? 2 : 3;
  }
  // Ready from an idle preparation whose commit held for this session
  // only: the player is told before the game starts.
  if (r == 1 && prep->session_only && !launcher_mod_commit_session_only_seen(m, prep->LauncherModCommitJob::error_text))
    return 0;
  if (r == 1) {
    Play(m);
    return 1;
  }
  if (r == 2) return 2;
  launcher_mod_commit_show_error(m, prep);
  return 0;
}

// Prepares ahead of PLAY. A call ends early unless the provider, ROM or revision differs from the
// last one observed, so it can be made again and again.
void launcher_mod_commit_idle(LauncherModel *m, LauncherModPreparation *prep) {
  if (!m || !prep || prep->busy) return;
  if (!m->rom_selected || m->setup_busy || m->setup_wizard_open || m->desc.in_game) return;
  if (m->view == 3 || m->view == 7 || m->view == 8 || m->view == 9) return;
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->async_commit || !p->commit || !p->prepare || !p->revision) return;
  const char *rom = EffectiveRom(m);
  if (!rom[0]) return;
  // After a failure that set the flag even a new revision is not tried; another ROM or provider,
  // or PLAY, which clears the flag, opens the way again.
  if (prep->failed && Same(prep, p, rom)) return;
  uint64_t revision = 0;
  if (!prep->read_revision(p, &revision)) {
    prep->observe(p, rom, 0);
    // observe has just cleared the flag, so it is set again here to stop the next call from
    // repeating the failure.
    prep->failed = true;
    launcher_mod_commit_show_error(m, prep);
    return;
  }
  if (Same(prep, p, rom) && prep->revision == revision) return;
  // Recorded before the request, so a refused one is not repeated at the next call.
  prep->observe(p, rom, revision);
  int r = prep->request(p, rom, false);
  if (r == 3)
    launcher_mod_commit_show_error(m, prep);
  else if (r == 1)
    m->mod_notice[0] = 0;
}

// Returns -1 while there is nothing to collect, 1 when the game starts or a waiting close can go
// ahead, and 0 when the player stays in the launcher.
int launcher_mod_commit_collect(LauncherModel *m, LauncherModPreparation *prep) {
  if (!prep || !prep->busy || !prep->done.load(std::memory_order_acquire)) return -1;
  if (prep->worker.joinable()) prep->worker.join();
  prep->busy = false;
  if (prep->close_when_done) return 1;
  if (!m) return 0;
  // Tested before the result: a commit that succeeded after Cancel was pressed still starts no
  // game.
  if (prep->cancel_requested.load()) {
    Copy(prep->error_text, kCanceled);
    launcher_mod_commit_show_error(m, prep);
    launcher_model_launch_finish(m, 0);
    return 0;
  }
  if (!prep->succeeded) {
    launcher_mod_commit_show_error(m, prep);
    launcher_model_launch_finish(m, 0);
    return 0;
  }
  if (prep->session_only) {
    // An idle preparation only leaves the notice where the Mods view shows
    // it; the player is elsewhere and goes on there.
    const bool seen =
        launcher_mod_commit_session_only_seen(m, prep->LauncherModCommitJob::error_text, prep->for_launch);
    // Returns before the notice is cleared below, which would wipe out what was just written.
    if (!prep->for_launch) return 0;
    if (!seen) {
      launcher_model_launch_finish(m, 0);
      return 0;
    }
  }
  m->mod_notice[0] = 0;
  if (!prep->for_launch) return 0;
  m->action = 1;
  return 1;
}

void launcher_mod_commit_draw(LauncherModPreparation *prep, const LauncherTheme *theme) {
  if (!prep) return;
  float progress;
  char status[1024];
  {
    std::lock_guard<std::mutex> hold(prep->mutex);
    progress = prep->progress;
    memcpy(status, prep->status_text, sizeof status);
  }
  status[sizeof status - 1] = 0;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  if (theme)
    ImGui::PushStyleColor(ImGuiCol_WindowBg,
                          ImVec4(theme->background.r, theme->background.g, theme->background.b, theme->background.a));
  ImGui::Begin("Preparing game##launch_commit", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted("Preparing your game...");
  // While no fraction is known the bar moves with the clock; this toolkit
  // has no indeterminate bar of its own, so a sliding fill stands in.
  float shown = progress;
  // The bar shows the fractional part of 0.8 times the clock: at 2 seconds 1.6 gives 0.6, and a
  // sweep takes 1.25 seconds.
  if (shown < 0) shown = float(ImGui::GetTime() * 0.8 - double(int(ImGui::GetTime() * 0.8)));
  ImGui::ProgressBar(shown, ImVec2(-1, 12), "");
  if (status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(status);
    ImGui::PopTextWrapPos();
  }
  if (prep->close_when_done) {
    ImGui::TextUnformatted("Closing when preparation finishes.");
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("Checking and preparing your selected content. Please wait.");
    ImGui::PopTextWrapPos();
  }
  // Cancel is offered only for a commit with progress, the kind that hears of it through report.
  if (prep->cancel_requested.load())
    ImGui::TextUnformatted("Canceling preparation...");
  else if (prep->progress_commit_fn && ImGui::Button("Cancel"))
    prep->cancel_requested.store(true);
  ImGui::End();
  if (theme) ImGui::PopStyleColor();
}

// Forgets the shared pointer first, then waits for the worker; for a plain commit that lasts until
// the callback returns by itself.
void launcher_mod_commit_teardown(LauncherModPreparation *prep) {
  if (s_launch_commit == prep) s_launch_commit = nullptr;
  if (!prep) return;
  if (prep->progress_commit_fn) prep->cancel_requested.store(true);
  if (prep->worker.joinable()) prep->worker.join();
}
