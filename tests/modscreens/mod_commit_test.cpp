// The mod commit job and the preparation: the progress report, queueing
// rules, the worker's failure texts and cancellation on real threads
// (repeated), the preparation's observe / read_revision / request, the
// PLAY step, the idle preparation (provider calls counted), collecting a
// finished job, and the "Preparing game" window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "mods_fake.h"
#include "modscreens/mod_commit.h"

namespace {

using modstest::Frames;
using modstest::ModsFake;
using modstest::Model;

// What the launcher shows for a commit that holds for this session only,
// from the fake's last-error text.
const char kSessionOnlyNotice[] = "refused by the test It is in force now; press PLAY again to go on.";

// Spins with no timeout, so a job that was queued but never started would hang the test here. The
// join makes the worker's plain results, such as succeeded and error_text, readable from the test
// thread. The joinable check is needed because joining an empty std::thread throws
// std::system_error.
void WaitDone(LauncherModCommitJob &job) {
  while (!job.done.load(std::memory_order_acquire)) std::this_thread::yield();
  if (job.worker.joinable()) job.worker.join();
}

// One job takes the rows in turn, so each report must replace what the row before left: the null
// status has to turn "too far" into an empty text. NaN becomes -1 like the other values outside
// 0..1, which also lets the plain equality check work; the ends 0 and 1 are kept as they are.
TEST(ModCommitReport, OutOfRangeFractionsAreIndeterminateAndNullStatusIsEmpty) {
  struct Case {
    float fraction;
    const char *status;
    float progress;
    const char *text;
  } cases[] = {
      {1.5f, "too far", -1, "too far"}, {NAN, nullptr, -1, ""},   {-0.25f, "back", -1, "back"},
      {0.25f, "quarter", 0.25f, "quarter"}, {0.0f, "", 0.0f, ""}, {1.0f, "done", 1.0f, "done"},
      {INFINITY, "inf", -1, "inf"},
  };
  LauncherModCommitJob job;
  for (const Case &c : cases) {
    EXPECT_EQ(LauncherModCommitJob::report(&job, c.fraction, c.status), 1);
    EXPECT_EQ(job.progress, c.progress) << c.fraction;
    EXPECT_STREQ(job.status_text, c.text) << c.fraction;
  }
  // A long status is cut to the field.
  std::string longer(3000, 's');
  // 3000 characters go in and 1023 stay, which leaves room for the terminator in a field of 1024
  // bytes. The 0.5 stored here is also the value the cancelled report below must leave alone.
  LauncherModCommitJob::report(&job, 0.5f, longer.c_str());
  EXPECT_EQ(strlen(job.status_text), 1023u);
  // Once cancelled: 0, and nothing stored.
  job.cancel_requested = true;
  // The 0 is the answer that tells a commit to stop. Progress still reads 0.5 from the long-status
  // report, so the 0.75 was dropped.
  EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "late"), 0);
  EXPECT_EQ(job.progress, 0.5f);
}

TEST(ModCommitQueue, ArmsOnlyWhenIdleWithACommitAndResetsTheJob) {
  LauncherModCommitJob job;
  // A lambda without captures converts to the plain function pointer that queue takes.
  auto commit = [](void *, const char *) { return 1; };
  EXPECT_FALSE(job.queue(nullptr, nullptr, nullptr, "rom", nullptr));
  // Fill the job with leftovers of an earlier run, cancelled and finished, so that each reset made
  // by queue shows as a change.
  snprintf(job.status_text, sizeof job.status_text, "old");
  snprintf(job.error_text, sizeof job.error_text, "old");
  job.progress = 0.5f;
  job.succeeded = true;
  job.done = true;
  job.cancel_requested = true;
  // The job's own address serves as a context value that is easy to recognise; this commit ignores
  // it. The null ROM path must not be handed to a string as it is, hence the check for an empty
  // rom_path.
  EXPECT_TRUE(job.queue(commit, nullptr, &job, nullptr, nullptr));
  EXPECT_TRUE(job.busy && job.start_pending);
  // A done flag left set would make the next wait return before the worker had run, and a cancel
  // request left set would stop the new commit at its first report.
  EXPECT_FALSE(job.done || job.succeeded || job.cancel_requested);
  EXPECT_EQ(job.progress, -1.0f);
  EXPECT_STREQ(job.status_text, "");
  EXPECT_STREQ(job.error_text, "");
  EXPECT_EQ(job.rom_path, "");  // a null path is stored empty
  EXPECT_EQ(job.context, &job);
  // A refused queue must leave the armed job as it was: rom_path is still empty and not "again".
  EXPECT_FALSE(job.queue(commit, nullptr, nullptr, "again", nullptr));  // busy
  EXPECT_EQ(job.rom_path, "");
  // Arming and starting are separate steps. queue only marks the job, and start clears the mark
  // and runs the commit, so a job may be inspected or dropped in between.
  job.start();
  EXPECT_FALSE(job.start_pending);
  WaitDone(job);
  EXPECT_TRUE(job.succeeded);
}

// Commits whose behaviour the context selects.
struct Script {
  // Returned as the commit's own answer when nothing is thrown: nonzero is success, 0 a refusal.
  int answer = 0;
  int throws = 0;  // 1 standard with text, 2 standard without, 3 not standard
  const char *error = nullptr;
};
// Refuses any path but "game.sfc", so a job that handed the worker a wrong path would fail the
// success row. The context is the row's Script, which outlives the job because the table is
// declared outside the loop.
int ScriptedCommit(void *c, const char *rom) {
  Script *s = static_cast<Script *>(c);
  if (strcmp(rom, "game.sfc") != 0) return 0;
  if (s->throws == 1) throw std::runtime_error("disk full");
  if (s->throws == 2) throw std::runtime_error("");
  if (s->throws == 3) throw 42;
  return s->answer;
}
const char *ScriptedError(void *c) { return static_cast<Script *>(c)->error; }

// A failure takes its text from the error function or from the exception, and falls back to a
// fixed sentence when that text is null, empty or has no function to supply it. The success row
// carries "ignored" and the row without an error function carries "unused", so either text turning
// up would show that the wrong source was asked.
TEST(ModCommitWorker, EveryFailureEndsAsTextOnRealThreads) {
  struct Case {
    const char *what;
    Script script;
    bool with_error_fn;
    bool succeeded;
    const char *text;
  } cases[] = {
      {"success", {1, 0, "ignored"}, true, true, ""},
      {"refused with text", {0, 0, "bad archive"}, true, false, "bad archive"},
      {"refused, empty text", {0, 0, ""}, true, false, "The mod operation failed."},
      {"refused, null text", {0, 0, nullptr}, true, false, "The mod operation failed."},
      {"refused, no error entry", {0, 0, "unused"}, false, false, "The mod operation failed."},
      {"standard exception", {1, 1, nullptr}, true, false, "disk full"},
      {"standard exception without text", {1, 2, nullptr}, true, false, "The mod operation failed."},
      {"other exception", {1, 3, nullptr}, true, false, "The mod operation raised an exception."},
  };
  // 40 rounds over 8 rows start 320 threads, which gives ordering mistakes between worker and
  // waiter a chance to show.
  for (int round = 0; round < 40; round++)
    for (Case &c : cases) {
      LauncherModCommitJob job;
      // Script members are filled in the order answer, throws, error, so {1, 1, nullptr} would
      // succeed if it did not throw first.
      ASSERT_TRUE(job.queue(ScriptedCommit, c.with_error_fn ? ScriptedError : nullptr, &c.script, "game.sfc",
                            nullptr));
      job.start();
      WaitDone(job);
      // The ASSERT forms leave the test at the first bad round, so one mistake is not reported
      // forty times. The worker has been joined by then.
      ASSERT_EQ(job.succeeded, c.succeeded) << c.what;
      ASSERT_STREQ(job.error_text, c.text) << c.what;
    }
}

// A progress commit that reports until told to stop, remembering the
// answer that stopped it.
struct Stopper {
  // Both counters are atomic because the worker writes them while the test thread polls.
  std::atomic<int> reports{0};
  // Starts at -1 so that the cancelling answer 0 can be told from a commit that was never stopped.
  std::atomic<int> stopped_by{-1};
};
// Has no way out but a report that answers 0, so each test that starts it must cancel the job,
// destroy it or tear it down. The counter goes up after the report returns; once a test sees
// reports at 1, the status "working" has been stored.
int ReportingCommit(void *c, const char *, OvraneLauncherCModProgressFn *report, void *reporter) {
  Stopper *s = static_cast<Stopper *>(c);
  for (;;) {
    int r = report(reporter, 0.5f, "working");
    s->reports++;
    if (!r) {
      s->stopped_by = r;
      return 0;
    }
    std::this_thread::yield();
  }
}
// Stands in the plain commit slot because queue refuses a null commit, even where a progress
// commit is given too. It would answer success, so a worker that picked it over the progress
// commit would fail the checks on succeeded.
int NeverCalled(void *, const char *) { return 1; }

TEST(ModCommitWorker, CancelMakesTheNextReportStopTheCommit) {
  // The wait before the cancel is for 1, 2 or 3 reports depending on the round (round 4 waits for
  // 2), so that the request lands at different points of the commit's loop.
  for (int round = 0; round < 300; round++) {
    Stopper s;
    LauncherModCommitJob job;
    ASSERT_TRUE(job.queue(NeverCalled, nullptr, &s, "game.sfc", ReportingCommit));
    job.start();
    while (s.reports.load() < 1 + round % 3) std::this_thread::yield();
    // Set from the test thread while the worker is inside its loop; the commit learns of it
    // through the answer to its next report.
    job.cancel_requested = true;
    WaitDone(job);
    ASSERT_EQ(s.stopped_by.load(), 0);
    ASSERT_FALSE(job.succeeded);
    // The job has no error function and the commit merely returned 0, so a cancelled job ends with
    // the general text. The wording for a cancelled preparation comes later, from
    // launcher_mod_commit_collect.
    ASSERT_STREQ(job.error_text, "The mod operation failed.");
    // Declared after the job, so the lock is released before the job and its mutex are destroyed
    // at the end of the round.
    std::lock_guard<std::mutex> hold(job.mutex);
    ASSERT_STREQ(job.status_text, "working");
  }
}

TEST(ModCommitWorker, DestroyingARunningJobStopsAndJoinsIt) {
  // The Stopper lives outside the inner block because the worker keeps writing to it until the
  // job's destructor has joined it.
  for (int round = 0; round < 50; round++) {
    Stopper s;
    {
      // Leaving the block destroys the job in the middle of its commit. Without a cancel the join
      // would wait forever, and without a join the std::thread destructor would end the process.
      LauncherModCommitJob job;
      ASSERT_TRUE(job.queue(NeverCalled, nullptr, &s, "game.sfc", ReportingCommit));
      job.start();
      while (s.reports.load() < 1) std::this_thread::yield();
    }
    // Readable at once, with no wait, because the destructor returned only after the worker had
    // ended.
    EXPECT_EQ(s.stopped_by.load(), 0);
  }
}

// ---------------------------------------------------------------------------
// The preparation
// ---------------------------------------------------------------------------
TEST(ModPreparation, ObserveAndReadRevision) {
  ModsFake fake;
  fake.Async();
  LauncherModPreparation prep;
  // A failure left from an earlier ROM or revision; observing a new pair has to lift it, or the
  // preparation would stay blocked.
  prep.failed = true;
  EXPECT_TRUE(prep.observe(&fake.table, "game.sfc", 7));
  EXPECT_TRUE(prep.observed);
  EXPECT_FALSE(prep.failed);
  EXPECT_EQ(prep.rom_key, "game.sfc");
  EXPECT_EQ(prep.revision, 7u);
  EXPECT_EQ(prep.provider, &fake.table);

  uint64_t rev = 0;
  fake.revision_value = 42;
  EXPECT_TRUE(prep.read_revision(&fake.table, &rev));
  EXPECT_EQ(rev, 42u);
  EXPECT_FALSE(prep.failed);
  // A standard exception passes its own text on, while the int thrown below has none and gets a
  // fixed sentence. Neither may leave read_revision, which answers false instead.
  fake.revision_throws = true;
  EXPECT_FALSE(prep.read_revision(&fake.table, &rev));
  EXPECT_TRUE(prep.failed);
  EXPECT_STREQ(prep.error_text, "revision broke");
  fake.table.revision = [](void *) -> uint64_t { throw 5; };
  // Lowered by hand so that the second throw is seen to raise the flag itself.
  prep.failed = false;
  EXPECT_FALSE(prep.read_revision(&fake.table, &rev));
  EXPECT_TRUE(prep.failed);
  EXPECT_STREQ(prep.error_text, "The mod preparation callback raised an exception.");
}

// The provider's answer 1 means ready and 0 means a commit is needed; other values, here 4 and -1,
// are failures. request turns these into 1, 2 and 3. A needed commit that cannot be queued,
// because the job is busy or there is no commit function, also ends as 3, with the general text
// and not the provider's "x".
TEST(ModPreparation, RequestAnswersReadyArmedOrFailed) {
  struct Case {
    const char *what;
    int prepare;
    bool busy, no_commit;
    const char *last_error;
    int want;
    const char *text;
  } cases[] = {
      {"ready", 1, false, false, "x", 1, ""},
      {"commit needed", 0, false, false, "x", 2, ""},
      {"failed with text", 4, false, false, "selection invalid", 3, "selection invalid"},
      {"failed, empty text", -1, false, false, "", 3, "The mod operation failed."},
      {"needed while busy", 0, true, false, "x", 3, "The mod operation failed."},
      {"needed without commit", 0, false, true, "x", 3, "The mod operation failed."},
  };
  for (const Case &c : cases) {
    ModsFake fake;
    fake.Async();
    fake.prepare_answer = c.prepare;
    fake.error = c.last_error;
    // Must come after Async, which sets the table up; the preparation then reports that a commit
    // is needed with nothing there to run.
    if (c.no_commit) fake.table.commit = nullptr;
    LauncherModPreparation prep;
    prep.busy = c.busy;
    // The rows for ready and commit needed expect an empty text, so request has to wipe this
    // first.
    snprintf(prep.error_text, sizeof prep.error_text, "stale");
    EXPECT_EQ(prep.request(&fake.table, "game.sfc", true), c.want) << c.what;
    EXPECT_STREQ(prep.error_text, c.text) << c.what;
    EXPECT_EQ(prep.start_pending, c.want == 2) << c.what;
    if (c.want == 2) {
      EXPECT_TRUE(prep.for_launch);
      EXPECT_EQ(prep.rom_path, "game.sfc");
      EXPECT_EQ(prep.commit_fn, fake.table.commit);
      EXPECT_EQ(prep.error_text_fn, fake.table.last_error);
      prep.busy = false;  // never started
    }
    // Answering 3 is not the same as failed: a refusal leaves the flag down, and a throwing
    // callback, tested below, raises it.
    EXPECT_FALSE(prep.failed) << c.what;
  }
  // A throwing prepare fails the preparation.
  ModsFake fake;
  fake.Async();
  // Same answer 3 as for a refusal, but this time failed goes up and the text comes from the
  // exception.
  fake.table.prepare = [](void *, const char *, const char *, int) -> int { throw std::runtime_error("no space"); };
  LauncherModPreparation prep;
  EXPECT_EQ(prep.request(&fake.table, "game.sfc", false), 3);
  EXPECT_TRUE(prep.failed);
  EXPECT_STREQ(prep.error_text, "no space");
  fake.table.prepare = [](void *, const char *, const char *, int) -> int { throw 1; };
  EXPECT_EQ(prep.request(&fake.table, "game.sfc", false), 3);
  EXPECT_STREQ(prep.error_text, "The mod preparation callback raised an exception.");
}

// ---------------------------------------------------------------------------
// The shell's side
// ---------------------------------------------------------------------------
class ModCommitShell : public ::testing::Test {
 protected:
  // The old notice lets a test tell a notice that was cleared from one that was never touched.
  void SetUp() override {
    fake_.features = {{"pkg", "f", "F", ""}};
    m_->rom_selected = 1;
    snprintf(m_->rom_path, sizeof m_->rom_path, "game.sfc");
    snprintf(m_->mod_notice, sizeof m_->mod_notice, "old notice");
  }
  // Members are destroyed in reverse order: the preparation with its worker goes first, then the
  // model, then the provider whose table the model points to.
  ModsFake fake_;
  Model m_{&fake_.table};
  LauncherModPreparation prep_;
};

// The result is 1 to play, 2 when a job was armed and 0 when PLAY was refused. In a running game
// the commit is made on the main thread even for an asynchronous provider; that row has prepare
// answer 0, which would have given 2 had it been asked. Without a prepare function the job is
// armed straight away.
TEST_F(ModCommitShell, PlayCommitsOnTheMainThreadUnlessTheProviderIsAsynchronous) {
  struct Case {
    const char *what;
    bool async, prepare, in_game, no_provider;
    int commit_answer, prepare_answer;
    int want;
    int commits;  // on the main thread
    const char *notice;
  } cases[] = {
      {"no provider", false, false, false, true, 1, 1, 1, 0, ""},
      {"synchronous", false, false, false, false, 1, 1, 1, 1, ""},
      {"synchronous refused", false, false, false, false, 0, 1, 0, 1, "refused by the test"},
      {"in game", true, true, true, false, 1, 0, 1, 1, ""},
      {"asynchronous, ready", true, true, false, false, 1, 1, 1, 0, ""},
      {"asynchronous, needs a commit", true, true, false, false, 1, 0, 2, 0, "old notice"},
      {"asynchronous, prepare fails", true, true, false, false, 1, 9, 0, 0, "refused by the test"},
      {"asynchronous without prepare", true, false, false, false, 1, 1, 2, 0, "old notice"},
      {"synchronous, for this session only: told, not played", false, false, false, false,
       kOvraneModCommitSessionOnly, 1, 0, 1, kSessionOnlyNotice},
      {"in game, for this session only: told, not played", true, true, true, false, kOvraneModCommitSessionOnly,
       0, 0, 1, "refused by the test It is in force now; press RESUME again to go on."},
  };
  for (const Case &c : cases) {
    ModsFake fake;
    fake.features = fake_.features;
    if (c.async) fake.Async(c.prepare);
    fake.commit_answer = c.commit_answer;
    fake.prepare_answer = c.prepare_answer;
    Model m(c.no_provider ? nullptr : &fake.table);
    snprintf(m->rom_path, sizeof m->rom_path, "game.sfc");
    snprintf(m->mod_notice, sizeof m->mod_notice, "old notice");
    m->desc.in_game = c.in_game;
    LauncherModPreparation prep;
    EXPECT_EQ(launcher_mod_commit_for_play(m.m, &prep), c.want) << c.what;
    EXPECT_EQ(fake.commit_calls.load(), c.commits) << c.what;
    EXPECT_STREQ(m->mod_notice, c.notice) << c.what;
    // The three outcomes leave different marks on the model: playing sets action, a refusal
    // switches to view 4 where the notice is, and an armed job changes neither and keeps the old
    // notice.
    EXPECT_EQ(m->action, c.want == 1 ? 1 : 0) << c.what;
    EXPECT_EQ(m->view, c.want == 0 ? 4 : 0) << c.what;
    EXPECT_EQ(prep.busy, c.want == 2) << c.what;
    if (c.want == 2) {
      EXPECT_TRUE(prep.for_launch) << c.what;
      EXPECT_EQ(prep.rom_path, "game.sfc") << c.what;
      // A second PLAY while the job is armed arms nothing.
      int prepares = fake.prepare_calls.load();
      // The armed job answers for itself. Asking prepare again here could queue a second commit
      // over the first, so the call count must not move.
      EXPECT_EQ(launcher_mod_commit_for_play(m.m, &prep), 2) << c.what;
      EXPECT_EQ(fake.prepare_calls.load(), prepares) << c.what;
      EXPECT_TRUE(prep.start_pending) << c.what;
      prep.busy = false;
    }
    if (c.commit_answer == kOvraneModCommitSessionOnly) {
      // PLAY again with the reason still shown plays, with the choice in force.
      EXPECT_EQ(launcher_mod_commit_for_play(m.m, &prep), 1) << c.what;
      EXPECT_EQ(m->action, 1) << c.what;
      EXPECT_STREQ(m->mod_notice, "") << c.what;
    }
  }
  // Ready from an idle preparation whose commit held for this session only
  // (its notice left unseen): the first PLAY tells it, the next one plays.
  ModsFake fake;
  fake.features = fake_.features;
  fake.Async(true);
  fake.prepare_answer = 1;
  Model m(&fake.table);
  snprintf(m->rom_path, sizeof m->rom_path, "game.sfc");
  LauncherModPreparation prep;
  // Stands for what a finished idle job leaves behind. Prepare answers 1, so without this flag the
  // first PLAY would start the game and the player would never learn that the choice was not saved
  // for later.
  prep.session_only = true;
  // The preparation has an error_text of its own that hides the one in its base class, so the
  // job's text has to be named through LauncherModCommitJob.
  snprintf(prep.LauncherModCommitJob::error_text, sizeof prep.LauncherModCommitJob::error_text, "refused by the test");
  EXPECT_EQ(launcher_mod_commit_for_play(m.m, &prep), 0);
  EXPECT_STREQ(m->mod_notice, kSessionOnlyNotice);
  EXPECT_EQ(m->view, 4);
  EXPECT_EQ(launcher_mod_commit_for_play(m.m, &prep), 1);
  EXPECT_EQ(m->action, 1);
}

// However long the provider's reason, the sentence saying what to do comes
// whole at the end: the reason gives way to it, cut where a character starts.
TEST_F(ModCommitShell, ALongSessionOnlyReasonNeverCutsWhatToDo) {
  for (bool in_game : {false, true}) {
    SCOPED_TRACE(in_game);
    m_->desc.in_game = in_game;
    // Emptied on each pass so that the notice of the pass before cannot count as already told.
    m_->mod_notice[0] = 0;
    // Grows in steps of 6 bytes to 402, well over what the notice holds. The hex escape ends at
    // the "t" because that is no hex digit; a word going on with a letter from a to f would be
    // swallowed by the escape.
    std::string why;
    while (why.size() < 400) why += "\xC3\xA9tat ";  // two-byte characters
    EXPECT_FALSE(launcher_mod_commit_session_only_seen(m_.m, why.c_str(), false));
    const std::string notice = m_->mod_notice;
    // The tail takes 47 bytes with PLAY and 49 with RESUME, so the room left for the reason
    // differs between the two passes.
    const std::string tail = std::string(" It is in force now; press ") + (in_game ? "RESUME" : "PLAY") +
                             " again to go on.";
    // Checked first because the subtraction below is unsigned: a shorter notice would wrap around
    // and make substr throw.
    ASSERT_GE(notice.size(), tail.size());
    EXPECT_EQ(notice.substr(notice.size() - tail.size()), tail) << notice;
    // rfind from position 0 can match only at the very start, so this asks whether the notice
    // begins with the reason.
    EXPECT_EQ(notice.rfind("\xC3\xA9tat", 0), 0u);
    EXPECT_NE(notice.find("\xE2\x80\xA6 It is in force"), std::string::npos) << notice;  // "…": it was cut
  }
}

TEST_F(ModCommitShell, PlayUsesThePatchedRomAndTheProgressCommit) {
  fake_.Async(false);
  // Never runs here, since the job is armed but not started. The check is that PLAY hands it on,
  // and that a patched path wins over rom_path, which is still "game.sfc".
  fake_.table.commit_with_progress = ReportingCommit;
  snprintf(m_->patched_rom_path, sizeof m_->patched_rom_path, "patched.sfc");
  EXPECT_EQ(launcher_mod_commit_for_play(m_.m, &prep_), 2);
  EXPECT_EQ(prep_.rom_path, "patched.sfc");
  EXPECT_EQ(prep_.progress_commit_fn, ReportingCommit);
  prep_.busy = false;
}

TEST_F(ModCommitShell, IdlePreparationAsksOncePerRevisionAndNeverRetriesAFailure) {
  fake_.Async();
  fake_.prepare_answer = 1;
  // The first call observes ROM and revision and asks; the other four find the same pair and stop
  // short of prepare.
  for (int i = 0; i < 5; i++) launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_EQ(fake_.prepare_calls.load(), 1);  // unchanged revision: slot 31 once
  EXPECT_STREQ(m_->mod_notice, "");          // ready clears the notice
  fake_.revision_value = 2;
  launcher_mod_commit_idle(m_.m, &prep_);
  launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_EQ(fake_.prepare_calls.load(), 2);
  // A refusal is shown once and not asked again for the same revision.
  fake_.revision_value = 3;
  // Neither 0 nor 1, so a refusal. The revision has already been observed when it arrives, which
  // is why the second call does not ask again.
  fake_.prepare_answer = 6;
  fake_.error = "broken selection";
  launcher_mod_commit_idle(m_.m, &prep_);
  launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_EQ(fake_.prepare_calls.load(), 3);
  EXPECT_STREQ(m_->mod_notice, "broken selection");
  EXPECT_EQ(m_->view, 4);
  // A revision that cannot be read fails the preparation for this ROM.
  fake_.revision_throws = true;
  fake_.revision_value = 4;
  launcher_mod_commit_idle(m_.m, &prep_);
  // Counted after the failing read: the next idle call must stop at the failed flag without
  // touching the provider's revision at all.
  int reads = fake_.revision_calls.load();
  launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_EQ(fake_.revision_calls.load(), reads);
  EXPECT_TRUE(prep_.failed);
  // The revision stored for a failed read is 0, not the 3 seen before and not the 4 that could not
  // be read.
  EXPECT_EQ(prep_.revision, 0u);
  EXPECT_STREQ(m_->mod_notice, "revision broke");
  // Another ROM is tried again.
  fake_.revision_throws = false;
  // The revision is still 4, so the path alone makes this a new pair and lifts the failure. The
  // view has been 4 since the first refusal, which shows that this view does not hold the idle
  // preparation back.
  snprintf(m_->rom_path, sizeof m_->rom_path, "other.sfc");
  launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_EQ(fake_.prepare_calls.load(), 4);
  // A needed commit is armed for the idle case (not for launch).
  fake_.revision_value = 5;
  fake_.prepare_answer = 0;
  launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_TRUE(prep_.busy && prep_.start_pending);
  EXPECT_FALSE(prep_.for_launch);
  prep_.busy = false;
}

TEST_F(ModCommitShell, IdlePreparationWaitsForAQuietLauncher) {
  fake_.Async();
  // Each row spoils one condition of a launcher that would otherwise be asked, so a row that fails
  // names the check that is gone.
  struct Case {
    const char *what;
    std::function<void(LauncherModel *, ModsFake &)> spoil;
  } cases[] = {
      {"no game", [](LauncherModel *m, ModsFake &) { m->rom_selected = 0; }},
      {"setup running", [](LauncherModel *m, ModsFake &) { m->setup_busy = 1; }},
      {"wizard open", [](LauncherModel *m, ModsFake &) { m->setup_wizard_open = 1; }},
      {"lobby view", [](LauncherModel *m, ModsFake &) { m->view = 3; }},
      {"room view", [](LauncherModel *m, ModsFake &) { m->view = 7; }},
      {"view 8", [](LauncherModel *m, ModsFake &) { m->view = 8; }},
      {"view 9", [](LauncherModel *m, ModsFake &) { m->view = 9; }},
      {"in game", [](LauncherModel *m, ModsFake &) { m->desc.in_game = 1; }},
      {"synchronous", [](LauncherModel *, ModsFake &f) { f.table.async_commit = 0; }},
      {"no prepare", [](LauncherModel *, ModsFake &f) { f.table.prepare = nullptr; }},
      {"no commit", [](LauncherModel *, ModsFake &f) { f.table.commit = nullptr; }},
      {"no path", [](LauncherModel *m, ModsFake &) { m->rom_path[0] = 0; }},
  };
  for (const Case &c : cases) {
    ModsFake fake;
    fake.Async();
    Model m(&fake.table);
    m->rom_selected = 1;
    snprintf(m->rom_path, sizeof m->rom_path, "game.sfc");
    c.spoil(m.m, fake);
    LauncherModPreparation prep;
    launcher_mod_commit_idle(m.m, &prep);
    // The sum covers both calls: a launcher that is not quiet must not even read the revision.
    EXPECT_EQ(fake.revision_calls.load() + fake.prepare_calls.load(), 0) << c.what;
  }
  // A busy job is never asked again.
  prep_.busy = true;
  launcher_mod_commit_idle(m_.m, &prep_);
  EXPECT_EQ(fake_.prepare_calls.load(), 0);
  prep_.busy = false;
}

const char *RefusedText(void *) { return "refused by the test"; }

// Holds the worker until the test sets go, so that collecting a running job can be tested without
// a race. The value then picks the ending: 1 succeeds, 3 holds for this session only, and 2 fails.
int BlockingCommit(void *c, const char *) {
  auto *go = static_cast<std::atomic<int> *>(c);
  while (!go->load()) std::this_thread::yield();
  return go->load() == 1 ? 1 : go->load() == 3 ? kOvraneModCommitSessionOnly : 0;
}


// A request to close outranks the outcome: collect answers 1 after success and failure alike, and
// leaves action and notice alone. A session-only commit plays only if its notice was already up in
// view 4; the same notice under view 0 counts as unseen and is told again.
TEST_F(ModCommitShell, CollectedJobsEndAsPlayAFailureOrAClose) {
  struct Case {
    const char *what;
    int outcome;  // 1 commit succeeds, 2 fails, 3 holds for this session only
    bool for_launch, cancel, close;
    int want;
    int action;
    const char *notice;
    int view;
    const char *before = "old notice";  // the notice shown when the job ends
    int view_before = 0;                 // the view shown when the job ends
  } cases[] = {
      {"launch succeeds", 1, true, false, false, 1, 1, "", 0},
      {"idle succeeds", 1, false, false, false, 0, 0, "", 0},
      {"fails", 2, true, false, false, 0, 0, "refused by the test", 4},
      {"cancelled", 1, true, true, false, 0, 0, "Preparation canceled.", 4},
      {"closed after success", 1, true, false, true, 1, 0, "old notice", 0},
      {"closed after failure", 2, true, false, true, 1, 0, "old notice", 0},
      {"launch for this session only: told, not played", 3, true, false, false, 0, 0, kSessionOnlyNotice, 4},
      {"launch for this session only, told already: played", 3, true, false, false, 1, 1, "", 4,
       kSessionOnlyNotice, 4},
      {"launch for this session only, left unseen by an idle preparation: told, not played", 3, true, false, false,
       0, 0, kSessionOnlyNotice, 4, kSessionOnlyNotice, 0},
      {"idle for this session only: told where the Mods view shows it", 3, false, false, false, 0, 0,
       kSessionOnlyNotice, 0},
  };
  for (int round = 0; round < 30; round++)
    for (const Case &c : cases) {
      Model m(&fake_.table);
      snprintf(m->mod_notice, sizeof m->mod_notice, "%s", c.before);
      m->view = c.view_before;
      // A PLAY sequence under way, so that the check at the end can see it reset by a failure.
      m->launch_phase = 3;
      LauncherModPreparation prep;
      std::atomic<int> go{0};
      ASSERT_TRUE(prep.queue(BlockingCommit, RefusedText, &go, "game.sfc", nullptr));
      prep.for_launch = c.for_launch;
      prep.start();
      // Certain to be still running, because go is 0 and the commit cannot return.
      EXPECT_EQ(launcher_mod_commit_collect(m.m, &prep), -1) << c.what;  // still running
      // The flags go in before go releases the worker, so they are in place whenever the job ends.
      // In the cancelled row the commit still answers success, and the cancel wins.
      if (c.cancel) prep.cancel_requested = true;
      if (c.close) prep.close_when_done = true;
      go = c.outcome;
      int r;
      while ((r = launcher_mod_commit_collect(m.m, &prep)) < 0) std::this_thread::yield();
      ASSERT_EQ(r, c.want) << c.what;
      ASSERT_FALSE(prep.busy);
      // Collecting also joins the thread and drops busy, which leaves the job ready to be queued
      // again.
      ASSERT_FALSE(prep.worker.joinable());
      ASSERT_EQ(m->action, c.action) << c.what;
      ASSERT_STREQ(m->mod_notice, c.notice) << c.what;
      ASSERT_EQ(m->view, c.view) << c.what;
      if (c.want == 0 && c.view == 4) ASSERT_EQ(m->launch_phase, 0) << c.what;  // the PLAY sequence ends as failed
    }
}

TEST_F(ModCommitShell, ErrorShownPrefersThePreparationsText) {
  // Fills the text in the base class first, while the preparation's own text is still empty, to
  // show the second choice before the first one takes over.
  snprintf(prep_.LauncherModCommitJob::error_text, 1024, "job text");
  launcher_mod_commit_show_error(m_.m, &prep_);
  EXPECT_STREQ(m_->mod_notice, "job text");
  EXPECT_EQ(m_->view, 4);
  snprintf(prep_.error_text, sizeof prep_.error_text, "preparation text");
  launcher_mod_commit_show_error(m_.m, &prep_);
  EXPECT_STREQ(m_->mod_notice, "preparation text");
  prep_.error_text[0] = prep_.LauncherModCommitJob::error_text[0] = 0;
  launcher_mod_commit_show_error(m_.m, &prep_);
  EXPECT_STREQ(m_->mod_notice, "The mod operation failed.");
}

// An error longer than the notice line is cut where a character starts
// and marked as cut, never in the middle of a character.
TEST_F(ModCommitShell, ALongErrorIsCutAtACharacterAndMarked) {
  // The "x" puts the bound in the middle of an "é".
  std::string text = "x", shown = "x";
  // The shown text is 1 + 125 * 2 + 3 = 254 bytes with the three-byte "…" at its end. One more "é"
  // would bring it to 256.
  for (int i = 0; i < 150; i++) text += "\xC3\xA9";  // "é", 301 bytes in all
  for (int i = 0; i < 125; i++) shown += "\xC3\xA9";
  shown += "\xE2\x80\xA6";
  snprintf(prep_.error_text, sizeof prep_.error_text, "%s", text.c_str());
  launcher_mod_commit_show_error(m_.m, &prep_);
  EXPECT_EQ(std::string(m_->mod_notice), shown);
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------
TEST(ModCommitWindow, ShowsProgressCloseNoteAndCancelForProgressCommits) {
  Frames ui(1280, 720);
  LauncherModPreparation prep;
  auto draw = [&] { launcher_mod_commit_draw(&prep, &ui.theme); };
  // No job runs in this test; report is called directly on the preparation to fill the fields the
  // window draws.
  LauncherModCommitJob::report(&prep, 0.5f, "Verifying textures");
  ui.frame(draw);  // a new auto-sized window shows from its second frame
  ui.frame(draw);
  ImGuiWindow *w = ImGui::FindWindowByName("Preparing game##launch_commit");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 420);
  // Half of the 1280 wide display is 640, so the window is centred across.
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 640, 1);
  EXPECT_TRUE(ui.has("Preparing your game... "));
  EXPECT_TRUE(ui.has("Verifying textures"));
  EXPECT_TRUE(ui.has("Checking and preparing your selected content. Please wait."));
  EXPECT_FALSE(ui.has("Cancel"));  // a plain commit cannot be cancelled
  // A progress commit is what brings the Cancel button, since a plain one has no report through
  // which it could be told to stop.
  prep.progress_commit_fn = ReportingCommit;
  prep.close_when_done = true;
  ui.frame(draw);
  EXPECT_TRUE(ui.has("Closing when preparation finishes."));
  EXPECT_FALSE(ui.has("Please wait"));
  ASSERT_TRUE(ui.has("Cancel"));
  // Dear ImGui derives a button's ID from its label with the window's ID as seed, so the test can
  // press it without knowing where it is.
  ui.press(ImHashStr("Cancel", 0, w->ID), draw);
  EXPECT_TRUE(prep.cancel_requested.load());
  EXPECT_EQ(ui.texts,
            "Preparing game Preparing your game... Verifying textures Closing when preparation finishes. "
            "Canceling preparation...");
  // A null status shows no status line.
  prep.cancel_requested = false;
  // The cancel request is lowered first because a cancelled job stores no report. The 2.0 is out
  // of range and the null status empties the text, so the full comparison below finds no status
  // line.
  LauncherModCommitJob::report(&prep, 2.0f, nullptr);
  prep.close_when_done = false;
  ui.frame(draw);
  EXPECT_EQ(ui.texts,
            "Preparing game Preparing your game... Checking and preparing your selected content. Please wait. [ Cancel ]");
  prep.progress_commit_fn = nullptr;
}

TEST(ModCommitWindow, TeardownStopsAProgressCommitAndUnpublishes) {
  Stopper s;
  auto prep = std::make_unique<LauncherModPreparation>();
  // Published by hand, as the launcher would have it while the preparation is in use; teardown has
  // to take the pointer back before the object goes away.
  s_launch_commit = prep.get();
  ASSERT_TRUE(prep->queue(NeverCalled, nullptr, &s, "game.sfc", ReportingCommit));
  prep->start();
  while (s.reports.load() < 1) std::this_thread::yield();
  // The commit ends only when a report answers 0, so a teardown that joined without cancelling
  // would hang here.
  launcher_mod_commit_teardown(prep.get());
  EXPECT_EQ(s_launch_commit, nullptr);
  EXPECT_FALSE(prep->worker.joinable());
  EXPECT_EQ(s.stopped_by.load(), 0);
}

}  // namespace
