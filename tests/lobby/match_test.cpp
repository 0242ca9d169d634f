// The host's PLAY, the local launch, error codes, the block-list push and the
// local seat, each against a scripted fake host that records every call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lobby/lobby_match.h"
#include "lobby/ovrane_moderation.h"
#include "support/test_support.h"

namespace {

// Scripted answers and two logs. A test sets the fields, runs the lobby code against the table and
// compares the logs. The defaults describe a connected host that accepts a start, has no launch
// pending and misses no mods. Block lists go to their own log, so they can be compared whole and
// in order.
struct FakeHost {
  std::vector<OvraneLauncherCNetplayMember> members;
  int rollback = 1;
  // 0 accepts and other values refuse. JoinQueue returns this field as well.
  int start_answer = 0;
  int pending = 0;
  int missing_mods = 0;
  OvraneLauncherCNetplayMatch match{};
  // What MatchGet returns. With 0 the record is still copied out, so code that ignored the return
  // value would see an active match.
  int match_filled = 1;
  const char *error = nullptr;
  const char *mm_error = nullptr;
  // Answers RelayVariant, and in the names test also SigninState.
  int variant = 0;
  int connected = 1;
  // Answers SavedName, and in the names test also AccountName.
  const char *saved = nullptr;
  std::vector<std::string> calls;
  std::vector<std::string> pushed;
};

// The table's user pointer comes back as the first argument of each slot, so it has to be a
// FakeHost for these functions to work.
FakeHost *F(void *u) { return static_cast<FakeHost *>(u); }
void Log(void *u, const std::string &s) { F(u)->calls.push_back(s); }

// Slots of the fake, each recording its call.
int MemberCount(void *u) { return static_cast<int>(F(u)->members.size()); }
// An index outside the list returns 0 and leaves the caller's member untouched.
int MemberGet(void *u, int i, OvraneLauncherCNetplayMember *m) {
  if (i < 0 || i >= MemberCount(u)) return 0;
  *m = F(u)->members[static_cast<size_t>(i)];
  return 1;
}
// Logs the request without changing the rollback field. Rollback therefore keeps giving the
// scripted answer, which lets a test tell a value read back from the host from the value that was
// sent.
void SetRollback(void *u, int on) { Log(u, "set_rollback " + std::to_string(on)); }
int Rollback(void *u) { return F(u)->rollback; }
void SetDelay(void *u, int f) { Log(u, "set_input_delay " + std::to_string(f)); }
void SetPrediction(void *u, int f) { Log(u, "set_input_prediction " + std::to_string(f)); }
void SetModsReady(void *u, int r) { Log(u, "set_mods_ready " + std::to_string(r)); }
int MissingMods(void *u) { return F(u)->missing_mods; }
int StartMatch(void *u, const OvraneLauncherCSettings *) {
  Log(u, "start_match");
  return F(u)->start_answer;
}
int LaunchPending(void *u) { return F(u)->pending; }
// Logs without clearing pending, so the fake goes on reporting a pending launch after it was
// acknowledged.
void AckLaunch(void *u) { Log(u, "ack_launch"); }
int MatchGet(void *u, OvraneLauncherCNetplayMatch *m) {
  *m = F(u)->match;
  return F(u)->match_filled;
}
const char *LastError(void *u) { return F(u)->error; }
// Logs without clearing error. A test that wants another error, or none, sets the field itself
// before the next call.
void ClearError(void *u) { Log(u, "clear_error"); }
const char *MatchmakingError(void *u) { return F(u)->mm_error; }
int RelayVariant(void *u, int) { return F(u)->variant; }
int Connected(void *u) { return F(u)->connected; }
// Builds a string from ids, so the pointer must not be null; an empty list arrives as "".
void PushBlocks(void *u, const char *ids) { F(u)->pushed.push_back(ids); }
const char *SavedName(void *u) { return F(u)->saved; }
// The question itself is logged, so a test that compares the whole log also shows that the code
// under test did not ask it.
int IsHost(void *u) {
  Log(u, "is_host");
  return 1;
}

// Slots that are not assigned here stay null, among them the sign-in and queue slots, which the
// names test fills in itself. The table keeps the pointer to the host, so the host must outlive
// it.
NpTable FullTable(FakeHost *h) {
  NpTable t{};
  t.user = h;
  t.member_count = MemberCount;
  t.member_get = MemberGet;
  t.set_rollback = SetRollback;
  t.rollback = Rollback;
  t.set_input_delay = SetDelay;
  t.set_input_prediction = SetPrediction;
  t.set_mods_ready = SetModsReady;
  t.lobby_missing_mod_count = MissingMods;
  t.start_match = StartMatch;
  t.launch_pending = LaunchPending;
  t.ack_launch = AckLaunch;
  t.match_get = MatchGet;
  t.last_error = LastError;
  t.clear_error = ClearError;
  t.matchmaking_error = MatchmakingError;
  t.relay_variant = RelayVariant;
  t.connected = Connected;
  t.push_blocks = PushBlocks;
  t.saved_name = SavedName;
  t.is_host = IsHost;
  return t;
}

// A seat of -1 means no seat and a time of -1 an unknown one; the tests below use both.
OvraneLauncherCNetplayMember Member(const char *name, int seat, int rtt, int local = 0) {
  OvraneLauncherCNetplayMember m{};
  snprintf(m.name, sizeof m.name, "%s", name);
  m.seat = seat;
  m.rtt_ms = rtt;
  m.local = local;
  return m;
}

// Host, table and model wired together. The table points at the host beside it and the model
// points at the table, so a Lobby has to stay where it was built: moved elsewhere, its pointers
// would still lead to the old place.
struct Lobby {
  FakeHost host;
  NpTable table = FullTable(&host);
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  Lobby() {
    model->netplay_on = 1;
    model->desc.netplay_callbacks = &table;
  }
  // Each call is followed by "; ", the last one too, so an empty log gives an empty string and
  // expected logs must end in the separator.
  std::string Calls() const {
    std::string s;
    for (const std::string &c : host.calls) s += c + "; ";
    return s;
  }
};

// The rows sit on both sides of the steps: with rollback, 49 ms gives a delay of 4 and 50 ms gives
// 5, and from 200 ms on it stays at 10. Without rollback the delay runs from 4 to 20. In each
// rollback row the prediction is the delay plus 4. The time of 2000000000 lies close to the top of
// int, so arithmetic on it must not overflow.
TEST(LobbyStart, AutomaticDelayAndPredictionFollowTheWorstPeer) {
  const struct {
    int rtt, rollback, delay, prediction;  // prediction -1: not sent
  } cases[] = {
      {49, 1, 4, 8},   {50, 1, 5, 9},   {79, 1, 5, 9},    {80, 1, 7, 11},   {119, 1, 7, 11},
      {120, 1, 8, 12}, {160, 1, 9, 13}, {199, 1, 9, 13},  {200, 1, 10, 14}, {5000, 1, 10, 14},
      {0, 0, 4, -1},   {1, 0, 4, -1},   {100, 0, 9, -1},  {284, 0, 20, -1}, {300, 0, 20, -1},
      {-1, 0, 4, -1},  {2000000000, 0, 20, -1},
  };
  for (const auto &c : cases) {
    Lobby l;
    l.host.rollback = c.rollback;
    // The local member's own time and unknown times do not count.
    l.host.members = {Member("me", 0, 900, 1), Member("slow", 1, c.rtt), Member("unknown", 2, -1)};
    np_lobby_start(l.model.get(), &l.table);
    EXPECT_EQ(l.model->np_input_delay, c.delay) << c.rtt << " rollback " << c.rollback;
    // The model starts with rollback off, so 0 is sent in each row. Whether a prediction follows
    // depends on the host's answer afterwards, not on the value that was sent.
    std::string want = "set_rollback 0; set_input_delay " + std::to_string(c.delay) + "; ";
    if (c.prediction >= 0) want += "set_input_prediction " + std::to_string(c.prediction) + "; ";
    want += "set_mods_ready 1; start_match; ";
    EXPECT_EQ(l.Calls(), want) << c.rtt;
    EXPECT_EQ(l.model->np_rollback, c.rollback);  // read back from the host
    EXPECT_STREQ(l.model->np_status, "Starting match…");
  }
}

// A delay set by hand is kept and not sent, even with a peer at 400 ms. The prediction still
// follows it as delay plus 4, held between 6 and 16: 1 would give 5 and becomes 6, 10 gives 14,
// and 13 would give 17 and becomes 16.
TEST(LobbyStart, ManualValuesAndPredictionCap) {
  const struct {
    int delay, prediction;
  } cases[] = {{1, 6}, {2, 6}, {10, 14}, {12, 16}, {13, 16}, {20, 16}};
  for (const auto &c : cases) {
    Lobby l;
    l.model->np_rollback = 1;
    l.model->np_delay_manual = 1;
    l.model->np_input_delay = c.delay;
    l.host.members = {Member("far", 1, 400)};
    np_lobby_start(l.model.get(), &l.table);
    EXPECT_EQ(l.Calls(), "set_rollback 1; set_input_prediction " + std::to_string(c.prediction) +
                             "; set_mods_ready 1; start_match; ")
        << c.delay;
  }
  // Both set by hand: only the flags and the start go out.
  Lobby l;
  l.model->np_rollback = 1;
  l.model->np_delay_manual = l.model->np_prediction_manual = 1;
  // Missing mods turn the ready flag to 0 but do not hold back the start; refusing it is left to
  // the host.
  l.host.missing_mods = 2;
  np_lobby_start(l.model.get(), &l.table);
  EXPECT_EQ(l.Calls(), "set_rollback 1; set_mods_ready 0; start_match; ");
}

TEST(LobbyStart, RefusalsAndMissingSlots) {
  {
    Lobby l;
    // A non-zero answer from start_match counts as a refusal and selects the error text.
    l.host.start_answer = 3;
    np_lobby_start(l.model.get(), &l.table);
    EXPECT_STREQ(l.model->np_status, "Could not start lobby (need at least two players, or server rejected start).");
  }
  {
    // A table with none of the match slots: nothing is called, the start
    // is reported as refused and the model keeps its values.
    Lobby l;
    NpTable bare{};
    // The bare table is passed as the argument while the model still points at the full one, so
    // the empty log also shows that np_lobby_start uses the table it is given.
    bare.user = &l.host;
    l.model->np_input_delay = 6;
    np_lobby_start(l.model.get(), &bare);
    EXPECT_EQ(l.Calls(), "");
    EXPECT_EQ(l.model->np_input_delay, 6);
    EXPECT_STREQ(l.model->np_status, "Could not start lobby (need at least two players, or server rejected start).");
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(&bare), 0);
    // With no table or no member slots there is no peer to measure, and the worst time is 0.
    EXPECT_EQ(np_lobby_max_peer_rtt_ms(nullptr), 0);
  }
  {
    // Without a missing-mods count the mods count as ready.
    Lobby l;
    l.table.lobby_missing_mod_count = nullptr;
    // Five missing mods are scripted although the slot is gone, so a 0 in the log would mean the
    // number had been read some other way.
    l.host.missing_mods = 5;
    np_lobby_start(l.model.get(), &l.table);
    EXPECT_NE(l.Calls().find("set_mods_ready 1;"), std::string::npos);
  }
}

// The launch happens inside the same np_lobby_start call: once the start is accepted and the host
// reports a pending match, the record is copied to the settings and acknowledged. With no members
// there is no peer time, so the delay is 4, and with rollback off no prediction is sent.
TEST(LobbyLaunch, PendingMatchLaunchesAtOnce) {
  Lobby l;
  l.host.rollback = 0;
  l.host.pending = 1;
  l.host.match.active = 1;
  l.host.match.local_seat = 1;
  l.host.match.session_id = 77;
  // A marker far into the host bytes, so that a copy that stops early shows up.
  l.host.match.host_data_b[99] = 0x5a;
  // Without a selected game file the launch would be refused, as the next test shows.
  l.model->rom_selected = 1;
  snprintf(l.model->np_status, sizeof l.model->np_status, "old");
  np_lobby_start(l.model.get(), &l.table);
  EXPECT_EQ(l.Calls(), "set_rollback 0; set_input_delay 4; set_mods_ready 1; start_match; ack_launch; ");
  EXPECT_STREQ(l.model->np_status, "");
  EXPECT_EQ(l.model->launch_phase, 1);
  // The whole record travels, host bytes included.
  EXPECT_EQ(l.model->settings.netplay_match.session_id, 77u);
  EXPECT_EQ(l.model->settings.netplay_match.host_data_b[99], 0x5a);
}

// A scripted mod provider. Its answer reads the other way round from start_answer: here 0 is a
// failure and 1 a success. The counter shows how often a commit was tried.
struct Mods {
  int commits = 0;
  int answer = 0;
  const char *error = nullptr;
};
int CommitNetplay(void *c, const char *) {
  ++static_cast<Mods *>(c)->commits;
  return static_cast<Mods *>(c)->answer;
}
const char *ModsError(void *c) { return static_cast<Mods *>(c)->error; }

// The difference to keep is which failures acknowledge the launch. An absent game file
// acknowledges it, so the host's request is finished. A failed mods commit does not, so a later
// call can try again. The host's pending field stays 0 throughout: np_try_launch goes by the match
// record and leaves the pending question to its caller.
TEST(LobbyLaunch, RefusedLaunchesAndRetries) {
  {
    // No usable game file: refused, acknowledged, nothing launched.
    Lobby l;
    l.host.match.active = 1;
    snprintf(l.model->media_noun, sizeof l.model->media_noun, "disc");
    np_try_launch(l.model.get());
    EXPECT_STREQ(l.model->np_status, "Cannot start: select your disc first.");
    EXPECT_EQ(l.Calls(), "ack_launch; ");
    EXPECT_EQ(l.model->launch_phase, 0);
  }
  {
    // An inactive or unfilled record launches nothing and stays pending.
    Lobby l;
    l.model->rom_selected = 1;
    np_try_launch(l.model.get());
    l.host.match.active = 1;
    l.host.match_filled = 0;
    np_try_launch(l.model.get());
    // Now the record is active and filled, and online play being off is the one thing left to stop
    // the launch.
    l.model->netplay_on = 0;
    l.host.match_filled = 1;
    np_try_launch(l.model.get());
    EXPECT_EQ(l.Calls(), "");
    EXPECT_EQ(l.model->launch_phase, 0);
  }
  {
    // A failing mods commit leaves the launch pending and is retried.
    Lobby l;
    Mods mods;
    OvraneLauncherCModProvider provider{};
    provider.context = &mods;
    provider.commit_netplay = CommitNetplay;
    provider.last_error = ModsError;
    l.model->desc.mod_provider = &provider;
    l.model->rom_selected = 1;
    l.host.match.active = 1;
    np_try_launch(l.model.get());
    // The provider has no error text yet, so the general sentence is used; once it has one, that
    // text follows "Cannot start: ".
    EXPECT_STREQ(l.model->np_status, "Cannot start: this lobby's mods could not be applied on this machine.");
    EXPECT_STREQ(l.model->mod_notice, "The mod operation failed.");  // noted as any failed commit is
    mods.error = "feature x needs a file";
    np_try_launch(l.model.get());
    EXPECT_STREQ(l.model->np_status, "Cannot start: feature x needs a file");
    EXPECT_STREQ(l.model->mod_notice, "feature x needs a file");  // what the room's mods popup shows
    EXPECT_EQ(mods.commits, 2);
    EXPECT_EQ(l.Calls(), "");  // never acknowledged
    // The settings still hold no active match: the record reaches them after the commit has
    // succeeded, so a failed try leaves nothing half launched.
    EXPECT_EQ(l.model->settings.netplay_match.active, 0);
    mods.answer = 1;
    np_try_launch(l.model.get());
    EXPECT_EQ(l.Calls(), "ack_launch; ");
    EXPECT_EQ(l.model->launch_phase, 1);
    EXPECT_EQ(l.model->settings.netplay_match.active, 1);
  }
}

// Known codes map to fixed sentences, and an unknown code is shown as it is after "Lobby error: ".
// The last row differs from need_players in its capitals alone and counts as unknown, so codes are
// compared exactly.
TEST(LobbyErrors, EveryCodeBecomesItsMessage) {
  const struct {
    const char *code;
    const char *status;
  } cases[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy ovrane-net-server main."},
      {"connect_timeout_ice",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files",
       "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"ice_not_connected",
       "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
       "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
      {"host_relay_unproven",
       "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
       "connected, then press Play again."},
      {"host_relay_spectators",
       "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"relay_unavailable",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check "
       "port forwarding/UPnP and remove any spectators."},
      {"something_new", "Lobby error: something_new"},
      {"Need_Players", "Lobby error: Need_Players"},
  };
  for (const auto &c : cases) {
    Lobby l;
    l.host.error = c.code;
    // The host's variant is 0 in these rows, which gives relay_unavailable its port forwarding
    // text.
    np_ingest_last_error(l.model.get(), &l.table);
    // The status line holds 159 bytes; longer messages are cut there.
    EXPECT_EQ(std::string(l.model->np_status), std::string(c.status).substr(0, 159)) << c.code;
    EXPECT_EQ(l.Calls(), "clear_error; ") << c.code;
    // The sum is 0 when neither modal was opened: these codes go to the status line and nowhere
    // else.
    EXPECT_EQ(l.model->np_name_modal_open + l.model->np_host_modal_open, 0);
  }
  // The relay codes take the model's texts; the variant picks the wording.
  const char *relay[] = {"ice_not_connected", "host_relay_unproven", "host_relay_spectators"};
  // These three codes read the same for both variants; relay_unavailable is the one that differs,
  // as checked below with variant 1.
  for (const char *code : relay) {
    EXPECT_NE(launcher_model_relay_error_text(code, false), nullptr) << code;
    EXPECT_STREQ(launcher_model_relay_error_text(code, true), launcher_model_relay_error_text(code, false));
  }
  // A code that is not about the relay, or no code at all, gives null, which tells the caller to
  // look for its text elsewhere.
  EXPECT_EQ(launcher_model_relay_error_text("need_players", false), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text(nullptr, true), nullptr);
  Lobby l;
  l.host.variant = 1;
  l.host.error = "relay_unavailable";
  np_ingest_last_error(l.model.get(), &l.table);
  EXPECT_EQ(std::string(l.model->np_status),
            std::string("Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                        "to show connected and remove any spectators.")
                .substr(0, 159));
}

// Two codes belong to a form the player has to correct, so they reopen its modal with the error
// inside and leave the status line empty. A cooldown stays in the status line.
TEST(LobbyErrors, ModalCodesCooldownAndNoError) {
  {
    Lobby l;
    snprintf(l.model->settings.player_name, sizeof l.model->settings.player_name, "Bad Name");
    l.host.error = "name_rejected";
    np_ingest_last_error(l.model.get(), &l.table);
    EXPECT_STREQ(l.model->np_name_error, "That name can't be used. Please pick another one.");
    // The refused name is also dropped from the settings, so it is not kept as the player's name.
    EXPECT_STREQ(l.model->settings.player_name, "");
    EXPECT_EQ(l.model->np_name_modal_open, 1);
    EXPECT_EQ(l.model->np_name_prompted, 1);
    EXPECT_STREQ(l.model->np_status, "");
    l.host.error = "lobby_name_rejected";
    np_ingest_last_error(l.model.get(), &l.table);
    EXPECT_STREQ(l.model->np_host_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(l.model->np_host_modal_open, 1);
    EXPECT_STREQ(l.model->np_status, "");
    EXPECT_EQ(l.Calls(), "clear_error; clear_error; ");
  }
  const struct {
    const char *mm;
    // False removes the matchmaking_error slot. The text scripted for that row must then not
    // appear.
    bool slot;
    const char *status;
  } cooldown[] = {
      {"wait 30 s", true, "Matchmaking: wait 30 s"},
      {"", true, "Cooldown For Declining"},
      {nullptr, true, "Cooldown For Declining"},
      {"never read", false, "Cooldown For Declining"},
  };
  for (const auto &c : cooldown) {
    Lobby l;
    l.host.error = "cooldown";
    l.host.mm_error = c.mm;
    if (!c.slot) l.table.matchmaking_error = nullptr;
    // The matchmaking text is put after "Matchmaking: " if there is one; an empty text, a null or
    // an absent slot falls back to the fixed sentence.
    np_ingest_last_error(l.model.get(), &l.table);
    EXPECT_STREQ(l.model->np_status, c.status);
  }
  {
    // No error (empty, null, or no slot): nothing changes and nothing is cleared.
    Lobby l;
    snprintf(l.model->np_status, sizeof l.model->np_status, "kept");
    l.host.error = "";
    np_ingest_last_error(l.model.get(), &l.table);
    l.host.error = nullptr;
    np_ingest_last_error(l.model.get(), &l.table);
    l.table.last_error = nullptr;
    l.host.error = "need_players";
    np_ingest_last_error(l.model.get(), &l.table);
    // A null table is accepted as well and changes nothing.
    np_ingest_last_error(l.model.get(), nullptr);
    EXPECT_STREQ(l.model->np_status, "kept");
    EXPECT_EQ(l.Calls(), "");
  }
}

class LobbyBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ovrane_moderation_load(dir.path().c_str());
    // The push remembers the last connection across calls: start offline.
    l.host.connected = 0;
    // This offline call makes np_push_blocks forget the connection of an earlier test. Without it
    // the first push of a test could be taken for an unchanged list on a connection that is
    // already served.
    np_push_blocks(l.model.get());
    l.host.connected = 1;
  }
  skvtest::TempDir dir;
  Lobby l;
};

// A list goes out when the connection is new or when the joined ids differ from what was last
// sent. The ids are joined with ";", so blocking a and then b gives "a" and then "a;b".
TEST_F(LobbyBlocks, SentOnConnectOnChangeAndAfterReconnecting) {
  ovrane_moderation_set("a", "A", 2);
  np_push_blocks(l.model.get());
  np_push_blocks(l.model.get());  // unchanged: not sent again
  ovrane_moderation_set("b", "B", 2);
  ovrane_moderation_set("i", "I", 1);  // ignoring alone changes nothing sent
  np_push_blocks(l.model.get());
  np_push_blocks(l.model.get());
  // Level 0 takes an entry off the list. The entry i remains, but it is merely ignored, so the
  // list to send is empty.
  ovrane_moderation_set("a", nullptr, 0);
  ovrane_moderation_set("b", nullptr, 0);
  np_push_blocks(l.model.get());  // an emptied list is sent too
  EXPECT_EQ(l.host.pushed, (std::vector<std::string>{"a", "a;b", ""}));
  l.host.pushed.clear();
  // Offline: nothing is sent, and the next connection sends the list again.
  l.host.connected = 0;
  ovrane_moderation_set("c", "C", 2);
  np_push_blocks(l.model.get());
  l.host.connected = 1;
  np_push_blocks(l.model.get());
  // The list does not change during this drop, and it is still sent again on reconnecting, which
  // accounts for the second "c".
  l.host.connected = 0;
  np_push_blocks(l.model.get());
  l.host.connected = 1;
  np_push_blocks(l.model.get());
  EXPECT_EQ(l.host.pushed, (std::vector<std::string>{"c", "c"}));
  // Without the connected slot, or with online play off, nothing goes out.
  l.host.pushed.clear();
  l.table.connected = nullptr;
  np_push_blocks(l.model.get());
  l.table.connected = Connected;
  l.model->netplay_on = 0;
  np_push_blocks(l.model.get());
  EXPECT_TRUE(l.host.pushed.empty());
}

// The size is 512 times 39, which is 19,968, plus 511 separators. A fixed buffer that is too small
// anywhere on the way to the host would cut the list and fail the comparison.
TEST_F(LobbyBlocks, TheFullListReachesTheServerWhole) {
  // 512 ids of 39 characters joined make 20,479 bytes.
  std::string ids;
  for (int i = 0; i < 512; ++i) {
    char id[40];
    // Zero-padded to 39 digits, which with the terminator fills the 40 bytes exactly.
    snprintf(id, sizeof id, "%039d", i);
    ovrane_moderation_set(id, "x", 2);
    ids += (i ? ";" : "") + std::string(id);
  }
  np_push_blocks(l.model.get());
  // Stops the test here if nothing was pushed, because the next lines index the log.
  ASSERT_EQ(l.host.pushed.size(), 1u);
  EXPECT_EQ(l.host.pushed[0].size(), 20479u);
  EXPECT_EQ(l.host.pushed[0], ids);
  // A change at the far end of the list is still seen as a change.
  char last[40];
  snprintf(last, sizeof last, "%039d", 511);
  ovrane_moderation_set(last, nullptr, 0);
  // One id goes and another comes, so the count stays at 512 and the first 20,440 bytes stay the
  // same. A comparison of the count or of the beginning alone would miss the change.
  ovrane_moderation_set("z", "z", 2);
  np_push_blocks(l.model.get());
  ASSERT_EQ(l.host.pushed.size(), 2u);
  EXPECT_EQ(l.host.pushed[1].substr(l.host.pushed[1].size() - 2), ";z");
}

// The sources are tried in order: an active match record with a seat of 0 or more, then the first
// member with the player's name, then 0. For "Bo" the first match is at index 1 with seat -1, so
// the result is 1 and not the 5 of the later Bo.
TEST(LobbySeat, MatchSeatThenNameThenZero) {
  Lobby l;
  l.host.members = {Member("Ann", 3, 0), Member("Bo", -1, 0), Member("Bo", 5, 0), Member("ann", 6, 0)};
  const struct {
    int active, seat;
    const char *player, *saved;
    int want;
  } cases[] = {
      {1, 2, "Ann", nullptr, 2},   // the match record's seat wins
      {1, -1, "Ann", nullptr, 3},  // a negative seat falls back to the name
      {0, 4, "Ann", nullptr, 3},   // an inactive record too
      {0, 0, "Bo", nullptr, 1},    // first match; seat -1 gives its index
      {0, 0, "", "Ann", 3},        // the saved name stands in for an empty one
      {0, 0, "", nullptr, 0},
      {0, 0, "ANN", nullptr, 0},   // names compare exactly
      {0, 0, "Zed", nullptr, 0},
  };
  // One lobby serves all the rows, so each row sets all four inputs again.
  for (const auto &c : cases) {
    l.host.match.active = c.active;
    l.host.match.local_seat = c.seat;
    l.host.saved = c.saved;
    snprintf(l.model->settings.player_name, sizeof l.model->settings.player_name, "%s", c.player);
    EXPECT_EQ(np_guess_local_seat(l.model.get()), c.want) << c.player << " " << c.seat;
  }
  // Online play off, or a host without user data: 0.
  l.host.match.active = 1;
  l.host.match.local_seat = 2;
  // The active record with seat 2 would otherwise win, so a result of 0 shows that the user
  // pointer is tested first.
  l.table.user = nullptr;
  EXPECT_EQ(np_guess_local_seat(l.model.get()), 0);
  // Restored so that online play being off is the one reason left for the next 0.
  l.table.user = &l.host;
  l.model->netplay_on = 0;
  EXPECT_EQ(np_guess_local_seat(l.model.get()), 0);
  EXPECT_EQ(np_guess_local_seat(nullptr), 0);
}

// A host that claims a huge member count and fills every row: the walks
// end at their cap instead of running for billions of calls.
int HugeCount(void *) { return 2000000000; }
// Accepts any index and borrows session_id as its counter, which the test below reads and resets.
int EveryRow(void *u, int, OvraneLauncherCNetplayMember *m) {
  ++F(u)->match.session_id;  // counts the fetches
  m->rtt_ms = 10;
  return 1;
}

// Both walks over the members have to stop after at most 64 fetches, however many the host claims
// to have.
TEST(LobbySeat, HostCountsAreCapped) {
  Lobby l;
  l.table.member_count = HugeCount;
  l.table.member_get = EveryRow;
  EXPECT_EQ(np_lobby_max_peer_rtt_ms(&l.table), 10);
  EXPECT_LE(l.host.match.session_id, 64u);
  // Sets the counter back to 0 for the second walk. The record also stays inactive, so the seat
  // has to be looked up by name, and "nobody" matches no row, so the walk cannot end early.
  l.host.match = {};
  snprintf(l.model->settings.player_name, sizeof l.model->settings.player_name, "nobody");
  EXPECT_EQ(np_guess_local_seat(l.model.get()), 0);
  EXPECT_LE(l.host.match.session_id, 64u);
}

}  // namespace

namespace {

int SigninState(void *u) { return F(u)->variant; }  // the fake's spare number
const char *AccountName(void *u) { return F(u)->saved; }
// Adding id to a string needs a non-null pointer. The test passes a null queue id and expects ''
// in the log, so np_automatch_queue must replace it before calling the slot.
int JoinQueue(void *u, const char *id) {
  Log(u, std::string("join_queue '") + id + "'");
  return F(u)->start_answer;
}

// The account name is used in state 2 and when it is not empty; otherwise the local name stands.
// The second half joins a queue: success clears the status, and a refusal shows the host's
// matchmaking text or, if there is none, a fixed sentence.
TEST(LobbyNames, EffectiveNameAndQueueJoin) {
  Lobby l;
  l.table.signin_state = SigninState;
  l.table.account_name = AccountName;
  l.table.join_queue = JoinQueue;
  snprintf(l.model->settings.player_name, sizeof l.model->settings.player_name, "Local");
  const struct {
    int state;
    const char *account;
    const char *want;
  } cases[] = {{2, "Account", "Account"}, {2, "", "Local"}, {2, nullptr, "Local"}, {1, "Account", "Local"},
               {3, "Account", "Local"}};
  for (const auto &c : cases) {
    l.host.variant = c.state;
    l.host.saved = c.account;
    EXPECT_STREQ(np_effective_name(l.model.get()), c.want) << c.state;
  }
  // Signed in with an account name, but with online play off the local name is still the one to
  // use.
  l.model->netplay_on = 0;
  l.host.variant = 2;
  l.host.saved = "Account";
  EXPECT_STREQ(np_effective_name(l.model.get()), "Local");
  l.model->netplay_on = 1;

  snprintf(l.model->np_status, sizeof l.model->np_status, "old");
  np_automatch_queue(l.model.get(), "ranked");
  EXPECT_STREQ(l.model->np_status, "");
  l.host.start_answer = 1;
  np_automatch_queue(l.model.get(), nullptr);
  EXPECT_STREQ(l.model->np_status, "Could not join the automatch queue.");
  l.host.mm_error = "Queue closed";
  np_automatch_queue(l.model.get(), "");
  EXPECT_STREQ(l.model->np_status, "Queue closed");
  EXPECT_EQ(l.Calls(), "join_queue 'ranked'; join_queue ''; join_queue ''; ");
  // Without the slot the call does nothing, and the earlier status stays as it was.
  l.table.join_queue = nullptr;
  np_automatch_queue(l.model.get(), "x");
  EXPECT_STREQ(l.model->np_status, "Queue closed");
}

}  // namespace
