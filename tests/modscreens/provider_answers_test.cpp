// Every slot of the mod provider table whose answer the launcher reads as
// done or refused, read by the table's convention: non-zero is done, 0 is
// refused and the last-error slot says why (prepare: 1 ready, 0 commit in
// the background, other values failed).  For each such slot, one answer of
// each kind and what the launcher shows or does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "lobby/lobby_calls.h"
#include "lobby/lobby_match.h"
#include "modscreens/mod_commit.h"
#include "modscreens/mod_shared.h"
#include "mods_fake.h"
#include "shell/launcher_views.h"

using modstest::Model;
using modstest::ModsFake;

namespace {

// A negotiated match waiting to be launched, for the netplay commit.
int Pending(void *) { return 1; }
// Sets only the active flag and leaves the other fields as the caller passed them, so the launch
// attempt sees an active match with nothing else filled in.
int ActiveMatch(void *, OvraneLauncherCNetplayMatch *m) {
  m->active = 1;
  return 1;
}
void Ack(void *) {}

// One row is run twice, each time on a fresh fake: give arms the answer, then act makes the
// launcher call and flattens its return value and side effects into one string, which is compared
// with on_done or on_refused.
struct Row {
  const char *slot;
  int done, refused;                          // one answer of each kind
  std::function<void(ModsFake &, int)> give;  // makes the slot give the answer
  std::function<std::string(ModsFake &, LauncherModel *)> act;
  std::string on_done, on_refused;  // what the launcher shows or does
};

// Table slots are plain function pointers, so the lambdas put into them cannot capture the answer.
// give stores it here before act calls the slot.
int g_answer;

}  // namespace

TEST(ProviderAnswers, EverySlotIsReadByTheTablesConvention) {
  const Row rows[] = {
      {"commit (12) at PLAY", 1, 0, [](ModsFake &f, int a) { f.commit_answer = a; },
       [](ModsFake &, LauncherModel *m) {
         LauncherModPreparation prep;
         const int played = launcher_mod_commit_for_play(m, &prep);
         // The notice starts as "old notice", so the string tells three outcomes apart: success
         // clears it, refusal replaces it with the provider's reason and leaves the action at 0.
         return std::to_string(played) + " action=" + std::to_string(m->action) + " '" + m->mod_notice + "'";
       },
       "1 action=1 ''", "0 action=0 'refused by the test'"},
      {"commit (12) before a launch", 1, 0, [](ModsFake &f, int a) { f.commit_answer = a; },
       [](ModsFake &, LauncherModel *m) {
         // Unlike the commit at PLAY, success here leaves the earlier notice standing.
         return std::to_string(mod_commit_launch(m)) + " '" + m->mod_notice + "'";
       },
       "1 'old notice'", "0 'refused by the test'"},
      {"prepare (31): 1 ready, others failed", 1, 9,
       [](ModsFake &f, int a) {
         // The refusal is 9 because 0 from this slot means a commit in the background, not a
         // failure.
         f.Async();
         f.prepare_answer = a;
       },
       [](ModsFake &f, LauncherModel *m) {
         LauncherModPreparation prep;
         const int played = launcher_mod_commit_for_play(m, &prep);
         // The commit count must stay 0 for both answers: 1 means play can go on without a commit,
         // and 9 stops it without falling back to the commit slot.
         return std::to_string(played) + " commits=" + std::to_string(f.commit_calls.load()) + " '" +
                m->mod_notice + "'";
       },
       "1 commits=0 ''", "0 commits=0 'refused by the test'"},
      {"feature_enable (18)", 1, 0,
       [](ModsFake &f, int a) {
         // Refusal is armed by the feature id that the loop below gives the fake; the done case
         // needs no setup.
         if (!a) f.refuse = "plain";
       },
       [](ModsFake &f, LauncherModel *m) {
         OvraneLauncherCModFeature row{};
         f.table.feature_get(f.table.context, 0, &row);
         change_mod_feature(m, &row, 1);
         // The state is read from the fake's own feature, not from the local row, so it shows what
         // reached the provider.
         return std::string(f.features[0].enabled ? "on" : "off") + " '" + m->mod_notice + "'";
       },
       "on 'old notice'", "off 'refused by the test'"},
      {"feature_set_option (19)", 1, 0,
       [](ModsFake &f, int a) {
         if (!a) f.refuse = "path";
       },
       [](ModsFake &f, LauncherModel *) {
         const int set = launcher_mod_text_path_set(&f.table, "pkg", "plain", "path", "/x");
         return std::to_string(set) + " '" + f.features[0].options[0].value + "'";
       },
       "1 '/x'", "0 ''"},
      {"set_option (11)", 1, 0,
       [](ModsFake &f, int a) {
         g_answer = a;
         f.table.set_option = [](void *, const char *, const char *, const char *) { return g_answer; };
       },
       [](ModsFake &f, LauncherModel *) {
         // The empty feature id sends the call to the package's set_option slot; the row above
         // passes "plain" and reaches feature_set_option.
         return std::to_string(launcher_mod_text_path_set(&f.table, "pkg", "", "path", "/x"));
       },
       "1", "0"},
      {"commit_netplay (24)", 1, 0,
       [](ModsFake &f, int a) {
         g_answer = a;
         f.table.commit_netplay = [](void *, const char *) { return g_answer; };
       },
       [](ModsFake &, LauncherModel *m) {
         NpTable np{};
         np.launch_pending = Pending;
         np.match_get = ActiveMatch;
         np.ack_launch = Ack;
         m->netplay_on = 1;
         m->desc.netplay_callbacks = &np;
         m->rom_selected = 1;
         np_try_launch(m);
         // np lives on this lambda's stack while the model outlives it, so the pointer must be
         // cleared before returning.
         m->desc.netplay_callbacks = nullptr;
         return "launch=" + std::to_string(m->launch_phase) + " '" + m->mod_notice + "' '" + m->np_status + "'";
       },
       "launch=1 'old notice' ''", "launch=0 'refused by the test' 'Cannot start: refused by the test'"},
  };
  for (const Row &row : rows) {
    for (bool done : {true, false}) {
      SCOPED_TRACE(std::string(row.slot) + (done ? ", done" : ", refused"));
      // Rows overwrite table slots and refusal settings, so a shared fake would carry one answer
      // into the next.
      ModsFake fake;
      fake.features = {{"pkg", "plain", "Plain", ""}};
      fake.features[0].options = {{"path", "", ""}};
      row.give(fake, done ? row.done : row.refused);
      Model m(&fake.table);
      snprintf(m->rom_path, sizeof m->rom_path, "game.sfc");
      snprintf(m->mod_notice, sizeof m->mod_notice, "old notice");
      EXPECT_EQ(row.act(fake, m.m), done ? row.on_done : row.on_refused);
    }
  }
}
