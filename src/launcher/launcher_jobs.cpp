// Setup jobs and the worker thread (see launcher_jobs.h).
//
// Sections: the lock and thread creation; the worker and its progress
// callback; starting a job and the seven starters; the poll and outcomes;
// the error reveal.
#include "launcher/launcher_jobs.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_identify.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_model.h"
#include "mods/mod_provider.h"
#include "util/run_stop.h"

using launcher_local::Copy;
using launcher_local::CopyPath;
using launcher_local::LongPathNotice;

// Runs one long setup job at a time on a worker thread and carries its result back into the
// launcher's model. A starter fills g_prep_job and sets setup_busy, the worker calls the host's
// callback for that kind, and the poll copies the progress and, once done is set, passes the
// result to Outcome. setup_busy keeps the starters from reusing the job before the poll has taken
// its result, and the lock guards the progress and done fields that both threads use. A stop
// request keeps further jobs from starting but does not interrupt a callback that is running.
PrepJob g_prep_job;

namespace {

// This launcher run's stop of its jobs (RunStopAsked is the program's).
std::atomic<int> g_jobs_stop{0};
// An atomic built on a lock could hang if the signal arrived while the interrupted thread held
// that lock.
static_assert(std::atomic<int>::is_always_lock_free, "asked from a signal handler");

pthread_mutex_t g_prep_lock;
pthread_once_t g_prep_lock_ready = PTHREAD_ONCE_INIT;

void InitLock() { pthread_mutex_init(&g_prep_lock, nullptr); }
void Lock() {
  // Either thread may be the first to lock, and pthread_once makes sure the mutex is set up
  // exactly once.
  pthread_once(&g_prep_lock_ready, InitLock);
  pthread_mutex_lock(&g_prep_lock);
}
void Unlock() { pthread_mutex_unlock(&g_prep_lock); }

// Returns 1 when the thread runs and 0 when it could not be created, the answer SpawnWorker
// expects of a replacement too.
int RealThreadStart(void *(*body)(void *), void *argument) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, body, argument) != 0) return 0;
  pthread_detach(thread);  // nobody joins: the poll learns the end through done
  return 1;
}
// Goes through a pointer so that launcher_jobs_set_thread_start can put another way of running the
// body in its place.
LauncherThreadStart *g_thread_start = RealThreadStart;

// Fits prep_thread_main to the signature pthread wants. Its int result is dropped, since the
// outcome travels in the job.
void *ThreadBody(void *job) {
  prep_thread_main(static_cast<PrepJob *>(job));
  return nullptr;
}

// The content import's progress callback has its own signature.
int ModProgress(void *job, float fraction, const char *text) {
  prep_progress_cb(job, fraction, text);
  return 1;
}

// Treats an empty text like a null one, so a host that leaves a text blank gets the built-in
// wording.
const char *Or(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

// Cuts text into dst like "%.Ns" (N = capacity - 1) and terminates it.
template <size_t N>
void CopyCut(char (&dst)[N], const char *text, size_t keep) {
  // The smaller of keep and the room in dst decides the cut. The cast is there because the
  // precision of "%.*s" must be an int.
  snprintf(dst, N, "%.*s", static_cast<int>(keep < N - 1 ? keep : N - 1), text ? text : "");
}

// Step 3 and 4 of starting a job: the worker thread, or the failure notice.
bool SpawnWorker(LauncherModel *m) {
  pthread_once(&g_prep_lock_ready, InitLock);
  if (g_thread_start(ThreadBody, &g_prep_job)) return true;
  // With no worker, done would never be set and the poll would wait forever, so the busy state has
  // to be lifted here.
  m->setup_busy = 0;
  Copy(m->setup_notice, "Failed to start prepare thread.");
  m->job_status[0] = 0;
  return false;
}

// Steps 1 and 2 of starting a job; false, with the notice, for an input
// path too long to hold whole (a cut one would name another file).
bool BeginJob(LauncherModel *m, int kind, const char *input, const char *title, const char *status) {
  // Nothing starts after a stop: the launcher is leaving.
  if (launcher_job_stop_asked()) return false;
  const char *in = input ? input : "";
  // Equal length is refused as well, because the terminator needs the last byte.
  if (strlen(in) >= sizeof g_prep_job.input_path) {
    Copy(m->setup_notice, LongPathNotice(in, sizeof g_prep_job.input_path).c_str());
    return false;
  }
  // Wipes the done flag, result and texts of the last job, so it has to come before the fields are
  // filled. That no worker is still using the job rests on the callers' setup_busy test.
  memset(&g_prep_job, 0, sizeof g_prep_job);
  g_prep_job.model = m;
  g_prep_job.kind = kind;
  // A negative fraction means that none is known yet; the poll passes on only values from 0 up.
  g_prep_job.progress = -1;
  CopyPath(g_prep_job.input_path, in);
  m->setup_busy = 1;
  m->job_spinner = 0;
  m->job_progress = -1;
  m->setup_notice[0] = 0;
  // The reveal state is forgotten as well, so a failure with the same wording as the last one is
  // shown again.
  m->setup_notice_seen[0] = 0;
  m->setup_notice_frames = 0;
  Copy(m->job_title, title);
  Copy(m->job_status, status);
  return true;
}

// For jobs that need nothing beyond an input path. The toolchain job takes the two steps apart to
// fill in more fields between them.
void StartJob(LauncherModel *m, int kind, const char *input, const char *title, const char *status) {
  if (BeginJob(m, kind, input, title, status)) SpawnWorker(m);
}

// The BIOS the user had before a switch goes back when the flow fails.
void ApplyBiosRestore(LauncherModel *m) {
  if (!m->bios_restore_pending) return;
  // Cleared first, so one switch is undone at most once.
  m->bios_restore_pending = 0;
  CopyPath(m->settings.bios_path, m->bios_previous_path);
  m->bios_previous_path[0] = 0;
  // The status still describes the BIOS that failed, so it is refreshed for the restored path
  // before the settings are saved.
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// The counterpart for success: the new BIOS stays and the remembered path is forgotten. Saved at
// once, so that no pending restore is left in the sidecars.
void DropBiosRestore(LauncherModel *m) {
  if (!m->bios_restore_pending) return;
  m->bios_restore_pending = 0;
  m->bios_previous_path[0] = 0;
  lm_persist_setup_sidecars(m);
}

// The wizard comes back on its BIOS-and-disc page after a failed (or a
// BIOS) job of a flow that still needs the user.
void ReopenWizard(LauncherModel *m) {
  if (m->bios_regen_flow || m->desc.generate_required) {
    m->setup_wizard_open = 1;
    m->setup_page = 1;
  }
}

void StartRebuildChain(LauncherModel *m) {
  // BeginJob replaces this text when the build begins; it stays visible when BeginJob refuses.
  Copy(m->job_status, Or(m->desc.sources_ready_text, "Sources ready — starting build…"));
  char title[sizeof m->job_title];
  // Copied out because BeginJob writes job_title from its argument, and a field must not be copied
  // onto itself.
  Copy(title, m->job_title);
  if (BeginJob(m, kJobRebuild, m->rom_path, title, Or(m->desc.scheduling_rebuild_text, "Building game…")))
    SpawnWorker(m);
}

void Outcome(LauncherModel *m, int kind, int ok, const char *output, const char *message) {
  const OvraneLauncherCConfig &d = m->desc;
  // A job that should yield a file counts as built only with a path: ok with an empty output is
  // handled as a failure. The toolchain, BIOS and import cases look at ok alone.
  bool built = ok && output[0];
  switch (kind) {
    case kJobPrepare:
      if (built) {
        // The prepared image becomes the selected game before the rebuild below, which takes
        // rom_path as its input.
        launcher_model_set_rom(m, output);
        m->setup_notice[0] = 0;
        // After a stop the generated sources stay, and no build starts.
        if (d.auto_build_after_generate && d.rebuild && !launcher_job_stop_asked()) {
          StartRebuildChain(m);
          return;  // the regeneration flow goes on through the rebuild
        }
        // Reached only when no rebuild follows. Otherwise the old BIOS stays remembered until the
        // build has succeeded or failed.
        DropBiosRestore(m);
        m->prepare_done = 1;
        Copy(m->job_status, Or(d.sources_ready_text, "Disc ready."));
      } else {
        ApplyBiosRestore(m);
        m->job_status[0] = 0;
        Copy(m->setup_notice, Or(message, "Disc prepare failed."));
        ReopenWizard(m);
        if (m->profile && m->profile->disc_layout == 1) {
          // The failed job may have touched the image: identify it again,
          // and latch a refusal that is new, or one latched already.
          const bool was_refused = m->disc_status == 3;
          // Both old values are read before run_verify, which sets the disc status anew.
          const bool latched = m->disc_refused_latch != 0;
          run_verify(m);
          // A disc that was refused before without being latched stays unlatched: status 3 before
          // and after with the latch at 0 gives 0. Status 3 after any other status gives 1.
          m->disc_refused_latch = m->disc_status == 3 && (!was_refused || latched);
        }
      }
      break;
    case kJobRebuild:
    case kJobFmvOptimise:
    case kJobFmvTiming:
      if (built) {
        CopyPath(m->relaunch_exe, output);
        DropBiosRestore(m);
        // DropBiosRestore saves only when a restore was pending, so the new program path needs a
        // save of its own.
        lm_persist_setup_sidecars(m);
        m->prepare_done = 1;
        m->setup_notice[0] = 0;
        // After a stop the built program waits for the next start.
        if (d.restart_after_build && !launcher_job_stop_asked()) {
          Copy(m->job_status, kind == kJobRebuild     ? "Build complete — restarting…"
                              : kind == kJobFmvTiming ? "FMV timing applied — restarting…"
                                                      : "FMV optimize complete — restarting…");
          m->action = 3;
        } else if (kind == kJobRebuild) {
          Copy(m->job_status, Or(d.exiting_for_rebuild_text, "Build complete."));
        } else if (kind == kJobFmvOptimise) {
          // Entry 0 of these texts is shown while the job runs and entry 1 when it is finished.
          Copy(m->job_status, Or(d.fmv_optimise_texts[1], "FMV optimize complete."));
        } else {
          Copy(m->job_status, Or(d.fmv_timing_texts[1], "FMV timing applied."));
        }
      } else {
        ApplyBiosRestore(m);
        m->job_status[0] = 0;
        Copy(m->setup_notice, Or(message, kind == kJobRebuild       ? "Rebuild failed."
                                          : kind == kJobFmvOptimise ? "FMV optimize failed."
                                                                    : "FMV timing apply failed."));
        ReopenWizard(m);
      }
      break;
    case kJobToolchain:
      m->job_title[0] = 0;
      if (ok) {
        m->toolchain_ready = 1;
        m->toolchain_update = 0;
        m->toolchain_update_skipped = 0;
        // Moves the wizard on to the BIOS-and-disc page, which is the next thing the user has to
        // fill in.
        m->setup_page = 1;
        m->setup_notice[0] = 0;
        Copy(m->job_status, "Build tools ready — continue with BIOS and disc.");
      } else {
        m->job_status[0] = 0;
        Copy(m->setup_notice, Or(message, "Toolchain install failed."));
      }
      return;  // no BIOS-regeneration flag to clear
    case kJobBiosPrepare:
      m->job_title[0] = 0;
      if (ok) {
        DropBiosRestore(m);
        launcher_model_refresh_bios_status(m);
        m->setup_notice[0] = 0;
        CopyCut(m->job_status, Or(d.bios_ready_text, "BIOS ready."), 255);
      } else {
        ApplyBiosRestore(m);
        m->job_status[0] = 0;
        Copy(m->setup_notice, Or(message, "BIOS prepare failed."));
      }
      // Runs after success too, since a prepared BIOS still leaves the disc step to the user.
      ReopenWizard(m);
      break;
    case kJobModImport:
      // An import reports through mod_notice, so the setup title and status are emptied for either
      // result.
      m->job_title[0] = m->job_status[0] = 0;
      if (ok)
        Copy(m->mod_notice, "Content imported. Changes apply on PLAY.");
      else
        CopyCut(m->mod_notice, Or(message, "Content import failed; previous selection retained."), 255);
      return;
  }
  // Reached by the cases that break. Those that return keep the flag, which the chained rebuild
  // needs so that ReopenWizard still works if it fails.
  m->bios_regen_flow = 0;
}

}  // namespace

extern "C" {

// Only stores a flag, which is what makes it fit for a signal handler. A running worker goes on to
// its end.
void launcher_jobs_ask_stop(void) { g_jobs_stop.store(1); }

// Either stop counts, the launcher's own or the whole program's.
int launcher_job_stop_asked(void) { return g_jobs_stop.load() != 0 || RunStopAsked(); }

// Lifts the launcher's own stop only; a stop of the whole program stays in force.
void launcher_jobs_forget_stop(void) { g_jobs_stop.store(0); }

void launcher_jobs_set_thread_start(LauncherThreadStart *start) {
  // Null puts the real thread start back.
  g_thread_start = start ? start : RealThreadStart;
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

void prep_progress_cb(void *job_ptr, float fraction, const char *text) {
  PrepJob *job = static_cast<PrepJob *>(job_ptr);
  if (!job) return;
  // Runs on the worker while the poll reads the same three fields, so they change together under
  // the lock.
  Lock();
  job->progress = fraction;
  // A report without text moves only the fraction, and the last text stays.
  if (text && text[0]) CopyCut(job->progress_text, text, 255);
  job->progress_changed = 1;
  Unlock();
}

int prep_thread_main(PrepJob *job) {
  if (!job) return 0;
  job->output_path[0] = job->message[0] = 0;
  job->ok = 0;
  const OvraneLauncherCConfig &d = job->model->desc;
  char *out = job->output_path, *msg = job->message;
  const int out_size = sizeof job->output_path, msg_size = sizeof job->message;
  // An unknown kind runs as a disc preparation. The poll applies the same rule, so the result
  // reaches the matching case of Outcome.
  int kind = job->kind < 0 || job->kind > kJobModImport ? kJobPrepare : job->kind;
  int result = 0;
  // Leaves result at 0, so a callback the host did not supply ends as a failed job with this text
  // as its notice.
  auto missing = [&](const char *text) { snprintf(msg, msg_size, "%s", text); };
  switch (kind) {
    case kJobPrepare:
      // A host that offers both gets the generating callback, which also reports progress;
      // prepare_disc is given no progress callback.
      if (d.prepare_generate)
        result = d.prepare_generate(job->input_path, out, out_size, msg, msg_size, prep_progress_cb, job);
      else if (d.prepare_disc)
        result = d.prepare_disc(job->input_path, out, out_size, msg, msg_size);
      else
        missing("No prepare callback.");
      break;
    case kJobRebuild:
    case kJobFmvOptimise:
    case kJobFmvTiming: {
      // These three callbacks are called with the same arguments, so one call serves them all.
      auto fn = kind == kJobRebuild ? d.rebuild : kind == kJobFmvOptimise ? d.fmv_optimise : d.fmv_timing;
      if (fn)
        result = fn(job->input_path, out, out_size, msg, msg_size, prep_progress_cb, job);
      else
        missing(kind == kJobRebuild       ? "No rebuild callback."
                : kind == kJobFmvOptimise ? "No PGO optimize callback."
                                          : "No FMV timing optimize callback.");
      break;
    }
    case kJobToolchain:
      // The callback gets null rather than an empty string when no zip was chosen.
      if (d.ensure_toolchain)
        result = d.ensure_toolchain(job->toolchain_mode, job->toolchain_zip[0] ? job->toolchain_zip : nullptr, msg,
                                    msg_size, prep_progress_cb, job);
      else
        missing("No toolchain ensure callback.");
      break;
    case kJobBiosPrepare:
      if (d.bios_prepare)
        result = d.bios_prepare(job->input_path, msg, msg_size, prep_progress_cb, job);
      else
        missing("No BIOS prepare callback.");
      break;
    case kJobModImport: {
      const OvraneLauncherCModProvider *p = d.mod_provider;
      // Without a provider the message stays empty, and Outcome fills in its own failure text.
      if (p && p->import_resource)
        result = p->import_resource(p->context, job->import_ids[0], job->import_ids[1], job->import_ids[2],
                                    job->import_source, job->input_path, ModProgress, job, msg, msg_size);
      break;
    }
  }
  // A host that fills a buffer to the brim without a terminator must not
  // make the poll read past it.
  out[out_size - 1] = 0;
  msg[msg_size - 1] = 0;
  // The import keeps the provider's number as it is, while the other kinds are reduced to 0 or 1.
  job->ok = kind == kJobModImport ? result : result != 0;
  // These two callbacks have no output buffer, so a fixed word stands where the other jobs leave a
  // path.
  if (job->ok && (kind == kJobToolchain || kind == kJobBiosPrepare)) snprintf(out, out_size, "ok");
  Lock();
  // Has to be the last write to the job. Setting it under the lock makes the result written before
  // it visible to the poll, which may reuse the job from then on.
  job->done = 1;
  Unlock();
  return 0;
}

// ---------------------------------------------------------------------------
// Starters
// ---------------------------------------------------------------------------

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!m || m->setup_busy || !path || !path[0]) return;
  if (!m->desc.prepare_generate && !m->desc.prepare_disc) return;
  // Measured against rom_path before anything is stored, so a path that is refused leaves the
  // current selection alone.
  if (strlen(path) >= sizeof m->rom_path) {
    Copy(m->setup_notice, LongPathNotice(path, sizeof m->rom_path).c_str());
    return;
  }
  if (strcmp(path, m->rom_path)) launcher_model_set_rom(m, path);
  // Saved before the job starts, so the choice is kept even if the job fails.
  lm_persist_setup_sidecars(m);
  StartJob(m, kJobPrepare, path, "", Or(m->desc.generating_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel *m) {
  if (!m || m->setup_busy || !m->desc.rebuild) return;
  // Unlike a missing callback or a running job, this refusal tells the user what to do.
  if (!m->rom_selected || !m->rom_path[0]) {
    Copy(m->setup_notice, "Select a ROM before rebuilding.");
    return;
  }
  // Its label names no file the build could read: a file of that name is
  // not it.
  if (launcher_model_rom_is_builtin(m)) {
    Copy(m->setup_notice, "The game built into the program cannot be rebuilt: select a ROM file first.");
    return;
  }
  StartJob(m, kJobRebuild, m->rom_path, "", Or(m->desc.scheduling_rebuild_text, "Building game…"));
}

int launcher_job_start_toolchain(LauncherModel *m) {
  if (!m || m->setup_busy) return 0;
  // Counts as an update only when tools are installed, a newer set is known and the user has not
  // skipped it. Otherwise a download is a first install.
  bool update = m->toolchain_ready && m->toolchain_update && !m->toolchain_update_skipped;
  const char *checking_title = "Checking build tools…";
  const char *checking = "Checking for CMake, Ninja, Python 3 and Clang or GCC…";
  const char *install_title = update ? "Updating build tools…" : "Installing build tools…";
  int mode = 0;
  const char *title, *status;
  // The two options give four cases. With system tools allowed the mode is 0 and the texts speak
  // of checking; download alone gives mode 1, or 2 for an update; with neither, mode 0 installs
  // from the chosen zip.
  if (m->toolchain_auto_download && m->toolchain_use_system_tools) {
    title = checking_title;
    status = checking;
  } else if (m->toolchain_auto_download) {
    mode = update ? 2 : 1;
    title = install_title;
    status = update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
  } else if (m->toolchain_use_system_tools) {
    title = checking_title;
    status = checking;
  } else {
    title = install_title;
    status = "Installing toolchain from zip…";
  }
  if (!BeginJob(m, kJobToolchain, "", title, status)) return 0;
  // Set after BeginJob, which zeroes the whole job, and before the worker starts reading it.
  g_prep_job.toolchain_mode = mode;
  if (!m->toolchain_auto_download) Copy(g_prep_job.toolchain_zip, m->toolchain_zip_path);
  SpawnWorker(m);
  return 1;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m) {
  if (!m || m->setup_busy || !m->desc.fmv_optimise || !m->rom_selected) return;
  // The question closes before the job starts, so it does not stay open when BeginJob refuses the
  // path.
  m->pgo_confirm_open = 0;
  StartJob(m, kJobFmvOptimise, m->rom_path, "Optimize FMV Playback",
           Or(m->desc.fmv_optimise_texts[0], "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
  if (!m || m->setup_busy || !m->desc.fmv_timing || !m->rom_selected) return;
  m->fmv_timing_confirm_open = 0;
  StartJob(m, kJobFmvTiming, m->rom_path, "Apply FMV Timing Opt",
           Or(m->desc.fmv_timing_texts[0], "Regenerating sources and rebuilding…"));
}

void launcher_model_begin_bios_prepare(LauncherModel *m) {
  if (!m || m->setup_busy || !m->desc.bios_prepare || !m->settings.bios_path[0]) return;
  char title[128];
  CopyCut(title, Or(m->desc.bios_prepare_texts[0], "Prepare this BIOS"), 127);
  // Entry 0 of these texts is the title and entry 3 the status shown while the job runs.
  StartJob(m, kJobBiosPrepare, m->settings.bios_path, title,
           Or(m->desc.bios_prepare_texts[3], "Compiling your BIOS for this build…"));
}

void launcher_model_import_mod_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                                        const char *resource_id, const char *source) {
  if (!m || m->setup_busy) return;  // ignored without a notice while a job runs
  if (launcher_job_stop_asked()) return;  // the launcher is leaving
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !p->import_resource) return;
  // A patched image takes precedence over the selected one.
  const char *image = m->patched_rom_path[0] ? m->patched_rom_path : m->rom_path;
  if (!image[0]) {
    Copy(m->mod_notice, "Select your game image before importing content.");
    return;
  }
  const char *ids[3] = {package_id, feature_id, resource_id};
  // The lengths are tested here so that no name is cut on its way into the job: at most 1023 bytes
  // for the source, 511 for the image and 95 for each id. A null counts as invalid.
  bool valid = source && source[0] && strlen(source) <= 1023 && strlen(image) <= 511;
  for (const char *id : ids) valid = valid && id && strlen(id) <= 95;
  if (!valid) {
    Copy(m->mod_notice, "The selected resource path is too long or invalid.");
    return;
  }
  // Fills the job by hand instead of through BeginJob, because no worker starts yet.
  memset(&g_prep_job, 0, sizeof g_prep_job);
  g_prep_job.model = m;
  g_prep_job.kind = kJobModImport;
  g_prep_job.progress = -1;
  for (int i = 0; i < 3; ++i) Copy(g_prep_job.import_ids[i], ids[i]);
  Copy(g_prep_job.import_source, source);
  CopyPath(g_prep_job.input_path, image);
  // Only arms the job; launcher_model_start_pending_mod_import starts the worker. Until then
  // setup_busy keeps other jobs out and the poll finds done still 0.
  g_prep_job.start_pending = 1;
  m->setup_busy = 1;
  m->job_progress = -1;
  m->setup_notice[0] = 0;
  Copy(m->job_title, "Importing game content");
  Copy(m->job_status, "Checking your files and preparing content...");
}

void launcher_model_start_pending_mod_import(LauncherModel *m) {
  // Starts only a job armed for this same model, so it can be called again and again without
  // effect.
  if (!m || g_prep_job.model != m || !g_prep_job.start_pending) return;
  // Cleared before the thread starts, or a second call would start a second worker on the same
  // job.
  g_prep_job.start_pending = 0;
  if (launcher_job_stop_asked()) {
    // Armed in the frame of a stop: it never starts, and nothing waits for it.
    g_prep_job.model = nullptr;
    m->setup_busy = 0;
    m->job_title[0] = m->job_status[0] = 0;
    return;
  }
  m->setup_notice_seen[0] = 0;
  m->setup_notice_frames = 0;
  // SpawnWorker writes its failure to setup_notice, while the user of an import looks at
  // mod_notice, so the text is copied over.
  if (!SpawnWorker(m)) CopyCut(m->mod_notice, m->setup_notice, 255);
}

// ---------------------------------------------------------------------------
// Poll and reveal
// ---------------------------------------------------------------------------

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->setup_busy) return;
  // Advances by a fixed step per call and wraps past 1, so a turn takes about fifty polls.
  m->job_spinner += 0.02f;
  if (m->job_spinner > 1.0f) m->job_spinner = 0;
  Lock();
  PrepJob &job = g_prep_job;
  // The job belongs to another model, or its result has been taken and model is null.
  if (job.model != m) {
    Unlock();
    return;
  }
  if (job.progress_changed) {
    // A report without a known fraction leaves the bar where it was.
    if (job.progress >= 0) m->job_progress = job.progress;
    if (job.progress_text[0]) CopyCut(m->job_status, job.progress_text, 255);
    job.progress_changed = 0;
  }
  if (!job.done) {
    Unlock();
    return;
  }
  // Copied out before Outcome runs, because Outcome may start the rebuild, and BeginJob would wipe
  // the texts while they are still being read.
  char output[512], message[640];
  CopyCut(output, job.output_path, 511);
  CopyCut(message, job.message, 639);
  int kind = job.kind < 0 || job.kind > kJobModImport ? kJobPrepare : job.kind;
  int ok = job.ok;
  // Marks the result as taken, so it cannot be delivered twice.
  job.model = nullptr;
  Unlock();
  // Cleared before Outcome and not after it: a chained rebuild sets it again, and a later clear
  // would hide the running job.
  m->setup_busy = 0;
  m->job_progress = -1;
  Outcome(m, kind, ok, output, message);
}

int launcher_model_setup_error_reveal(LauncherModel *m) {
  if (!m) return 0;
  if (!m->setup_notice[0]) {
    // Forgetting the last text lets the same notice be revealed again once it has been cleared in
    // between.
    m->setup_notice_seen[0] = 0;
    m->setup_notice_frames = 0;
    return 0;
  }
  if (strcmp(m->setup_notice, m->setup_notice_seen)) {
    CopyCut(m->setup_notice_seen, m->setup_notice, 639);
    // A new notice is revealed on two calls in a row: this one, and the next, which counts the 1
    // down to 0. From the third call on the answer is 0.
    m->setup_notice_frames = 1;
    return 1;
  }
  if (m->setup_notice_frames >= 1) {
    --m->setup_notice_frames;
    return 1;
  }
  return 0;
}

}  // extern "C"
