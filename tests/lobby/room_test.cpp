// The lobby room against the scripted fake host: the snapshot (room size,
// seats, spectators, who the match waits for, the files lists), the file
// labels, the drop rules between seats, the footer's enable rules and
// tooltips, and the room frame's prompts in headless ImGui frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lobby/lobby_frames.h"
#include "../launcher/tap_record.h"
#include "shell/launcher_look.h"
#include "lobby/lobby_room.h"
#include "lobby/lobby_ui.h"
#include "lobby/room_fake.h"

using namespace lobbytest;
using skvtest::tap::g_hits;

namespace {

// Drawn strings are recorded under a "text:" prefix, apart from widget labels, which the tests
// look up bare ("Settings"), and from "tooltip:" entries. A frame has to be drawn before this can
// find anything.
bool Shown(const std::string &text) { return skvtest::tap::Find("text:" + text) != nullptr; }
// Compared word for word with np_status in both drop tests, so a change to the message in the
// lobby code has to be made here too.
const char *kHostSpectateRefused = "This room cannot run the match with the host in the spectator table.";

}  // namespace

// Taking the snapshot also writes the model: a usable host answer lands in np_room_players, which
// serves as the fallback when the host gives none. In row {0, 9, 8, 9} the host says nothing, the
// remembered 9 is shown as 8, and the 9 itself stays uncapped.
TEST(RoomSnapshot, RoomSizeFollowsTheHostThenTheModel) {
  const struct {
    int room_max, model_players, expected, remembered;
  } cases[] = {
      {12, 0, 8, 12},  // the host's answer, capped at 8 and remembered whole
      {4, 2, 4, 4},    {1, 3, 3, 3},  // a host answer of 1 is not taken
      {0, 1, 2, 1},    {0, 9, 8, 9},
      {0, 0, 2, 0},  // the model's limit for the room kind (2 without max_players)
  };
  for (const auto &c : cases) {
    // A new room for each row, because the snapshot may change np_room_players and one row's
    // remembered size would otherwise feed the next.
    Room r;
    r.host.room_max = c.room_max;
    r.model->np_room_players = c.model_players;
    LobbySnapshot s;
    np_lobby_snapshot(r.model.get(), &r.table, &s);
    EXPECT_EQ(s.room_size, c.expected) << c.room_max << " " << c.model_players;
    EXPECT_EQ(r.model->np_room_players, c.remembered);
  }
}

// One crowded room checks that each member lands in the right list. The spectator flag picks the
// table, and a spectator's index is its seat minus first_spectator: Mo gives 5 - 4 = 1, the
// nameless one 6 - 4 = 2, and No gives 8 - 4 = 4, one past the four slots.
TEST(RoomSnapshot, SeatsSpectatorsAndWhoTheMatchWaitsFor) {
  Room r;
  r.host.room_max = 4;
  r.host.spectators_on = 1;
  r.host.spectator_slots = 6;  // shown as 4
  r.host.first_spectator = 4;
  OvraneLauncherCNetplayMember host = Seat("Hana", 0, kHost | kLocal);
  host.ready = 0;  // the host never counts as waiting
  OvraneLauncherCNetplayMember mods = Seat("Ivo", 1);
  mods.mods_known = 1;
  mods.missing_mods = 1;  // ready, but misses mods: waiting
  OvraneLauncherCNetplayMember files = Seat("Jun", 2);
  files.mods_known = 1;
  files.missing_files = 1;
  // Entries are "package/feature" pairs split by semicolons. pack/hd yields "Base ROM" (its other
  // file is not required), pack/music has no file in the fake and falls back to "music", and the
  // repeated pack/hd adds nothing, giving "Base ROM, music".
  snprintf(files.missing_files_list, sizeof files.missing_files_list, "pack/hd;pack/music;pack/hd");
  OvraneLauncherCNetplayMember unready = Seat("Kai", 3);
  unready.ready = 0;
  // Shares seat number 5 with Mo but lacks the spectator flag, so it goes to the player list.
  // Being unready there must not add a name to waiting_names, since the room ends at seat 3.
  OvraneLauncherCNetplayMember beyond = Seat("Lu", 5);  // seat 5 in a 4-seat room
  beyond.ready = 0;
  OvraneLauncherCNetplayMember watcher = Seat("Mo", 5, kSpectator);
  OvraneLauncherCNetplayMember lost = Seat("No", 8, kSpectator);  // first + 4: outside the table
  OvraneLauncherCNetplayMember unnamed = Seat("", 6, kSpectator);
  r.host.members = {host, mods, files, unready, watcher, lost, unnamed, beyond};
  FakeFiles ff;
  ff.Add("pack", "hd", "base", "Base ROM", 1, 0);
  ff.Add("pack", "hd", "extra", "Optional", 0, 0);
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  // The model keeps only the address of this local, so the provider and the FakeFiles behind it
  // must outlive every call that reads the model.
  r.model->desc.mod_provider = &provider;

  LobbySnapshot s;
  np_lobby_snapshot(r.model.get(), &r.table, &s);
  EXPECT_EQ(s.spectator_slots, 4);
  EXPECT_EQ(s.first_spectator_seat, 4);
  EXPECT_TRUE(s.spectator_occupied[1]);
  EXPECT_STREQ(s.spectators[1].name, "Mo");
  EXPECT_FALSE(s.spectator_occupied[2]);  // a member without a name holds no seat
  EXPECT_FALSE(s.spectator_occupied[0] || s.spectator_occupied[3]);
  EXPECT_TRUE(s.player_occupied[5]);  // kept, but outside the room
  // Host, Ivo, Jun and Kai. Neither the spectators nor Lu, beyond the room size, are counted.
  EXPECT_EQ(s.seated, 4);
  EXPECT_EQ(s.waiting_count, 2);
  EXPECT_STREQ(s.waiting_names, "Ivo, Kai");
  // Jun only misses files: listed there, not as waiting; a feature with
  // no required file is named by its id, each label once.
  EXPECT_EQ(s.files_count, 1);
  EXPECT_STREQ(s.files_text, "Jun (Base ROM, music)");
  EXPECT_TRUE(s.host);
  EXPECT_FALSE(s.cannot_launch);
  EXPECT_FALSE(s.psx_link);
}

TEST(RoomSnapshot, LocalMissingFilesAndTheTwoConsoleLayout) {
  Room r;
  // The empty item in "hd,,music" must be skipped. Walking the mods: a/hd is missing and kept,
  // a/music is valid, b/hd repeats the label "Other game ROM", and c is not installed on this
  // machine, so a single file remains.
  r.host.mods = {LobbyMod("a", "hd,,music", 1), LobbyMod("b", "hd", 1), LobbyMod("c", "x", 0)};
  FakeFiles ff;
  ff.Add("a", "hd", "rom", "Other game ROM", 1, 0);
  ff.Add("a", "music", "ok", "Music folder", 1, 1);  // valid: not missing
  ff.Add("b", "hd", "rom2", "Other game ROM", 1, 0);  // same label: listed once
  ff.Add("c", "x", "c1", "Not installed here", 1, 0);
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  r.model->desc.mod_provider = &provider;
  const std::vector<LobbyMissingFile> files = lobby_local_missing_files(r.model.get(), &r.table);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].package_id, "a");
  EXPECT_EQ(files[0].feature_id, "hd");
  EXPECT_EQ(files[0].package_name, "a mod");
  EXPECT_STREQ(files[0].resource.id, "rom");

  // The linked layout needs exactly 4 seats. Then type 1 is enough even with nothing offered, type
  // 0 rules it out, and type -1 leaves it to the offered types. Three seats are not linked even
  // with type 1 and an offer.
  const struct {
    int room_max, type, offered;
    bool link;
  } cases[] = {{4, 1, 0, true}, {3, 1, 1, false}, {4, 0, 0, false}, {4, -1, 1, true}, {8, -1, 0, false}};
  for (const auto &c : cases) {
    r.host.room_max = c.room_max;
    r.host.lobby_type = c.type;
    r.host.types_offered = c.offered;
    LobbySnapshot s;
    np_lobby_snapshot(r.model.get(), &r.table, &s);
    EXPECT_EQ(s.psx_link, c.link) << c.room_max << " " << c.type << " " << c.offered;
    // The missing-file result is checked again in every row, because it must not depend on room
    // size or lobby type.
    EXPECT_EQ(s.local_missing_count, 1);
    EXPECT_STREQ(s.local_missing_names, "Other game ROM");
  }
  // Without the provider's resource slots nothing is missing.
  provider.resource_get = nullptr;
  // The same mods and files gave one entry above, so the empty list comes from the null slot
  // alone: the code has to test it before calling and treat its absence as nothing to report.
  EXPECT_TRUE(lobby_local_missing_files(r.model.get(), &r.table).empty());
}

// Member data comes from the host table and may be malformed, so the snapshot has to bound both
// the names it copies and the number of members it walks.
TEST(RoomSnapshot, HostilePlayersAndCounts) {
  Room r;
  // A name filled to the field's end is cut inside it.
  OvraneLauncherCNetplayMember full = Seat("", 1);
  // Fills the whole array and leaves no terminating zero. Any plain string read of this name would
  // run past the field, so the copy in the snapshot must end it itself.
  memset(full.name, 'z', sizeof full.name);
  full.ready = 0;
  // All 200 entries claim seat 0. Duplicates share that one seat, so with the long-named member on
  // seat 1 the seated count ends at 2, not at the number of members walked.
  r.host.members.assign(200, Seat("Pat", 0));
  r.host.members[1] = full;
  r.host.members[150] = Seat("Late", 2);  // past the walk's cap
  LobbySnapshot s;
  np_lobby_snapshot(r.model.get(), &r.table, &s);
  // One byte less than the field: the last one is given up for the terminator. The waiting list
  // below must carry the same cut name in full.
  EXPECT_EQ(strlen(s.players[1].name), sizeof full.name - 1);
  EXPECT_EQ(s.waiting_count, 1);
  EXPECT_EQ(strlen(s.waiting_names), sizeof full.name - 1);
  EXPECT_FALSE(s.player_occupied[2]);
  EXPECT_EQ(s.seated, 2);
}

// Labels describe what a feature needs, not what is missing, so a file already valid is still
// named. For "p/g;p/f" the first entry gives "First" from r3, then p/f adds only "Second", because
// its own "First" is a repeat.
TEST(RoomFiles, LabelsOfTheFeatureEntries) {
  Room r;
  FakeFiles ff;
  ff.Add("p", "f", "r1", "First", 1, 1);
  ff.Add("p", "f", "r2", "Second", 1, 0);
  ff.Add("p", "g", "r3", "First", 1, 0);
  ff.Add("p", "h", "r4", "Optional", 0, 0);
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  r.model->desc.mod_provider = &provider;
  const struct {
    const char *entries, *labels;
  } cases[] = {
      {nullptr, ""}, {"", ""}, {"no-slash", ""},
      {"p/f", "First, Second"},      // required ones, valid or not
      {"p/g;p/f", "First, Second"},  // first occurrence kept
      {"p/h", "h"},                  // nothing required: the feature id
      {"p/h;;junk;p/h", "h"},
  };
  for (const auto &c : cases) EXPECT_EQ(lobby_files_labels(r.model.get(), c.entries), c.labels) << c.entries;
}

// Each row performs one drop and compares the complete call log, so an extra request fails it as
// surely as a missing one. Seats are numbered across the room: 0 to 3 are players, 4 and 5
// spectators.
TEST(RoomDrops, MovesRequestsAndRefusals) {
  const struct {
    const char *what;
    bool local_is_host;
    // For the three answers 0 means the host accepted. Any other value in these rows must turn
    // into a status message that names the player or the seat.
    int from, to, may_spectate, move_answer, seat_answer, swap_answer;
    bool drop_swap_slot;
    const char *calls, *status;
  } cases[] = {
      {"host into the spectators, not allowed", true, 0, 5, 0, 0, 0, 0, false, "", kHostSpectateRefused},
      {"host into the spectators, allowed", true, 0, 5, 1, 0, 0, 0, false, "move_member 0 5; ", ""},
      {"host out of the spectators", true, 4, 1, 0, 0, 0, 0, false, "request_seat 1; ", ""},
      {"host moves a guest, refused", true, 2, 1, 0, 7, 0, 0, false, "move_member 2 1; ",
       "Could not move Gil to P2."},
      {"guest moves another player", false, 0, 1, 1, 0, 0, 0, false, "", ""},
      {"guest to a free seat, refused", false, 2, 1, 0, 0, 3, 0, false, "request_seat 1; ",
       "Could not move to P2 (seat refused by the host)."},
      {"guest to a taken seat", false, 2, 3, 0, 0, 0, 0, false, "request_swap 3; ", ""},
      {"guest to a taken seat, refused", false, 2, 3, 0, 0, 0, 5, false, "request_swap 3; ",
       "Could not ask Ade to swap seats."},
      {"guest to a taken seat, no swaps", false, 2, 3, 0, 0, 0, 0, true, "", "P4 is taken."},
      {"same seat", true, 0, 0, 1, 0, 0, 0, false, "", ""},
      {"from an empty seat", true, 1, 2, 1, 0, 0, 0, false, "", ""},
  };
  for (const auto &c : cases) {
    Room r;
    // A host table may lack the swap slot. The drop must then report the seat as taken rather than
    // call through a null pointer.
    if (c.drop_swap_slot) r.table.request_swap = nullptr;
    r.host.may_spectate = c.may_spectate;
    r.host.move_answer = c.move_answer;
    r.host.seat_answer = c.seat_answer;
    r.host.swap_answer = c.swap_answer;
    // P1 the host, P3 Gil, P4 Ade; S1 (seat 4) empty; the local one is
    // the host or Gil.
    OvraneLauncherCNetplayMember players[4] = {Seat("Hal", 0, kHost), {}, Seat("Gil", 2), Seat("Ade", 3)};
    // Seat 1 is the only free player seat, so a guest dropping there asks for the seat, while
    // dropping on seat 3 has to ask Ade for a swap.
    bool occupied[4] = {true, false, true, true};
    OvraneLauncherCNetplayMember watchers[2] = {{}, {}};
    bool watching[2] = {false, false};
    (c.local_is_host ? players[0] : players[2]).local = 1;
    // Moves the host's entry from the player table to the spectator table, clearing its old seat
    // so it is not listed twice. This runs after the local flag is set, so the copy carries that
    // flag along.
    if (c.from == 4) {  // the host watching from S1
      watchers[0] = players[0];
      watching[0] = true;
      occupied[0] = false;
    }
    // The fourth value is the seat number of a view's first row and the last one its label prefix.
    // Seat 5 is therefore row 5 - 4 = 1 of the second view, and seat 1 is shown to the user as
    // "P2".
    const LobbySeatView views[2] = {{players, occupied, 4, 0, false, "P"}, {watchers, watching, 2, 4, true, "S"}};
    lobby_seat_drop(r.model.get(), &r.table, views, 2, c.from, c.to, c.local_is_host);
    // The log tells the paths apart: a host moving itself to the spectators or moving a guest goes
    // through move_member, but a host returning to a player seat uses request_seat, even when
    // may_spectate is 0.
    EXPECT_EQ(r.Actions(), c.calls) << c.what;
    EXPECT_STREQ(r.model->np_status, c.status) << c.what;
  }
}

// Swapping with the host would put the host in the watcher's spectator seat, so this drop falls
// under the same permission as the host moving there by itself. Without permission no request
// leaves the machine.
TEST(RoomDrops, GuestWatchingOntoTheHostsSeat) {
  for (int may : {0, 1}) {
    Room r;
    r.host.may_spectate = may;
    OvraneLauncherCNetplayMember players[2] = {Seat("Hal", 0, kHost), Seat("Bo", 1)};
    bool occupied[2] = {true, true};
    OvraneLauncherCNetplayMember watchers[1] = {Seat("Me", 2, kSpectator | kLocal)};
    bool watching[1] = {true};
    const LobbySeatView views[2] = {{players, occupied, 2, 0, false, "P"}, {watchers, watching, 1, 2, true, "S"}};
    lobby_seat_drop(r.model.get(), &r.table, views, 2, 2, 0, false);
    EXPECT_EQ(r.Actions(), may ? "request_swap 0; " : "");
    EXPECT_STREQ(r.model->np_status, may ? "" : kHostSpectateRefused);
    // Onto another player's seat the request goes out either way.
    r.host.calls.clear();
    // The refusal text of the first drop may still be in np_status here, so only the calls are
    // compared.
    lobby_seat_drop(r.model.get(), &r.table, views, 2, 2, 1, false);
    EXPECT_EQ(r.Actions(), "request_swap 1; ");
  }
}

TEST(RoomFooter, PlayEnableRulesFirstReasonWins) {
  // Value initialisation zeroes every count and flag, so the snapshot starts with nothing
  // blocking. Two seated players are then enough for a null reason, which means PLAY is enabled.
  LobbySnapshot ready{};
  ready.seated = 2;
  ready.host = true;
  EXPECT_EQ(lobby_play_blocked_reason(ready), nullptr);
  // Spectators are members too: one seated player and the host watching.
  LobbySnapshot watching = ready;
  // The minimum is two members, not two seated players: 1 seated plus 1 occupied spectator slot
  // passes, and clearing that slot leaves 1 and blocks.
  watching.seated = 1;
  watching.spectator_slots = 2;
  watching.spectator_occupied[1] = true;
  EXPECT_EQ(lobby_play_blocked_reason(watching), nullptr);
  watching.spectator_occupied[1] = false;
  EXPECT_STREQ(lobby_play_blocked_reason(watching), "Waiting for another player to join");
  // Each row removes the cause that won in the row before and leaves the later ones set, so the
  // order of the checks is tested along with the texts. Reordering the checks in
  // lobby_play_blocked_reason breaks these rows.
  const struct {
    int seated;
    bool cannot_launch;
    int local_missing, waiting, files;
    const char *tip;
  } cases[] = {
      {1, true, 1, 1, 1, "Waiting for another player to join"},
      {2, true, 1, 1, 1, "Select your copy of the game first"},
      {2, false, 1, 1, 1, "Select the files this lobby's mods need first"},
      {3, false, 0, 1, 1, "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
      {2, false, 0, 0, 1, "Waiting for every player to select the files this lobby's mods need"},
  };
  for (const auto &c : cases) {
    LobbySnapshot s = ready;
    s.seated = c.seated;
    s.cannot_launch = c.cannot_launch;
    s.local_missing_count = c.local_missing;
    s.waiting_count = c.waiting;
    s.files_count = c.files;
    ASSERT_NE(lobby_play_blocked_reason(s), nullptr) << c.tip;
    EXPECT_STREQ(lobby_play_blocked_reason(s), c.tip);
  }
}

// One room is carried through the whole test: alone as host, host with a guest, then guest, then
// leaving. Later steps rely on flags set by earlier clicks, so the order of the blocks matters.
TEST(RoomFooter, ButtonsTooltipsAndActions) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  auto footer = [&] { draw_lobby_room_footer(m, &ui.theme, 8, 8, 1200); };
  // Host alone: PLAY disabled with its reason; no Mods without a provider.
  r.host.members = {Seat("Hal", 0, kHost | kLocal)};
  // Widgets are recorded while they are drawn, so a change to the room or model shows up in Find
  // only after another frame.
  ui.frame(footer);
  ASSERT_NE(skvtest::tap::Find("##lobby_play"), nullptr);
  EXPECT_FALSE(skvtest::tap::Find("##lobby_play")->enabled);
  EXPECT_NE(skvtest::tap::Find("Settings"), nullptr);
  EXPECT_EQ(skvtest::tap::Find("Mods"), nullptr);
  ui.hover("##lobby_play", footer);
  EXPECT_NE(skvtest::tap::Find("tooltip:Waiting for another player to join"), nullptr);
  // A second ready player: PLAY starts the match.
  r.host.members.push_back(Seat("Bo", 1));
  ui.frame(footer);
  EXPECT_TRUE(skvtest::tap::Find("##lobby_play")->enabled);
  ui.click("##lobby_play", footer);
  EXPECT_NE(r.Actions().find("start_match"), std::string::npos) << r.Actions();
  // Settings opens Lobby Settings and asks for a fresh read.
  g_lobby_settings_synced = true;
  // The flag was set to true just before, so finding it false afterwards proves that the click
  // cleared it and that the popup will read the host's values again.
  ui.click("Settings", footer);
  EXPECT_EQ(m->np_lobby_settings_open, 1);
  EXPECT_FALSE(g_lobby_settings_synced);

  // Guests: with a provider "View Mods"; without a game file the pick
  // button, else the waiting text.
  FakeFiles ff;
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  m->desc.mod_provider = &provider;
  r.host.is_host = 0;
  m->rom_selected = 0;
  ui.frame(footer);
  EXPECT_NE(skvtest::tap::Find("Room Info"), nullptr);
  EXPECT_NE(skvtest::tap::Find("View Mods"), nullptr);
  EXPECT_NE(skvtest::tap::Find("Select ROM…"), nullptr);
  // A guest has no PLAY button at all, unlike a host who cannot start yet and sees it disabled.
  EXPECT_EQ(skvtest::tap::Find("##lobby_play"), nullptr);
  ui.hover("View Mods", footer);
  EXPECT_NE(skvtest::tap::Find("tooltip:See the mods the host has enabled for this lobby"), nullptr);
  ui.click("View Mods", footer);
  EXPECT_EQ(m->np_lobby_mods_open, 1);
  m->rom_selected = 1;
  ui.frame(footer);
  EXPECT_TRUE(Shown("Waiting for the host to start…"));
  EXPECT_EQ(skvtest::tap::Find("Select ROM…"), nullptr);

  // Leave Lobby: the host hears it, the room's flags go, back to the list.
  m->np_lan_room = 1;
  // Non-zero values are planted first so that the zero checks below prove a reset. The two popup
  // flags need no planting: the earlier clicks on Settings and View Mods left both at 1.
  m->np_room_players = 4;
  m->np_list_requested = 1;
  r.host.calls.clear();
  ui.click("Leave Lobby", footer);
  // The log was emptied just before, so this also shows that leaving sends a single call and
  // nothing else.
  EXPECT_EQ(r.Actions(), "leave_lobby 0; ");
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->np_lan_room | m->np_room_players | m->np_list_requested, 0);
  EXPECT_EQ(m->np_lobby_settings_open | m->np_lobby_mods_open, 0);
}

// Slots in the host table are optional. Every slot except poll is null here, so any draw path that
// calls one without testing it first crashes this test.
TEST(RoomFrame, ATableWithOnlyPollStillDrawsEveryScreen) {
  Ui ui;
  FakeHost host;
  NpTable table{};
  table.user = &host;
  table.poll = Poll;
  auto model = std::make_unique<LauncherModel>();
  LauncherModel *m = model.get();
  m->netplay_on = 1;
  m->desc.netplay_callbacks = &table;
  FakeFiles ff;
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  m->desc.mod_provider = &provider;
  m->np_lan_room = 1;  // no in_room slot: the LAN-room flag says so
  auto draw = [&] {
    draw_lobby(m, &ui.theme);
    draw_lobby_room_footer(m, &ui.theme, 0, 600, 1200);
  };
  ui.frames(2, draw);
  EXPECT_TRUE(Shown("This build does not have lobby chat."));
  EXPECT_TRUE(Shown("Open slot"));
  EXPECT_NE(skvtest::tap::Find("Select ROM…"), nullptr);  // no file chosen yet
  m->np_lobby_settings_open = 1;
  ui.frames(2, draw);
  // This is the text a guest sees: with no slot to say who hosts, the settings popup treats the
  // local player as a guest and not as the host.
  EXPECT_TRUE(Shown(" (set by the host)"));
  m->np_lobby_settings_open = 0;
  m->np_lobby_mods_open = 1;
  ui.frames(3, draw);
  EXPECT_TRUE(Shown("The host has not enabled any mods — vanilla match."));
  m->np_lan_room = 0;
  // With the LAN flag cleared nothing says the player is still in a room, so the room page must
  // give way to the leaving text. The footer is left out of this frame.
  ui.frame([&] { draw_lobby(m, &ui.theme); });
  EXPECT_TRUE(Shown("Leaving lobby…"));
}

// The host sits in the first spectator seat, 4, shown as S1. Bo and Cy hold seats 0 and 1, hence
// "2 / 4 seated", and the empty seats 2 and 3 are why console B is reported empty.
TEST(RoomFrame, SpectatorsConsolesAndKicks) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  r.host.room_max = 4;
  r.host.lobby_type = 1;
  r.host.spectators_on = 1;
  r.host.spectator_slots = 2;
  r.host.first_spectator = 4;
  r.host.members = {Seat("Hal", 4, kHost | kLocal | kSpectator), Seat("Bo", 0), Seat("Cy", 1),
                    Seat("Di", 5, kSpectator)};
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  EXPECT_TRUE(Shown("VAD-Udur lobby"));
  EXPECT_TRUE(Shown("Console B is empty — the match will start as a standard 2-player race."));
  EXPECT_TRUE(Shown("You are hosting from the spectator table: you keep save states and the host controls; your "
                    "controller is not in the game."));
  EXPECT_TRUE(Shown("Drag a row to move a player; drag between the tables to move somebody in or out of play."));
  EXPECT_TRUE(Shown("  2 / 4 seated"));
  for (const char *slot : {"P1", "P2", "P3", "P4", "S1", "S2"}) EXPECT_TRUE(Shown(slot)) << slot;
  EXPECT_TRUE(Shown("Host"));
  EXPECT_TRUE(Shown("Watching"));
  // The host kicks guests, never itself.
  EXPECT_NE(skvtest::tap::Find("##kick_P1"), nullptr);
  // Rows without a kick button record a "nokick:" entry instead, which lets the test tell a
  // deliberately absent button from a row that was not drawn.
  EXPECT_NE(skvtest::tap::Find("nokick:S1"), nullptr);
  // Labels count from one and the host call from zero: P2 is Cy in seat 1, so the log must read
  // "kick 1".
  ui.click("##kick_P2", draw);
  EXPECT_NE(r.Actions().find("kick 1; "), std::string::npos) << r.Actions();
  // A guest sees no kick buttons and why.
  r.host.is_host = 0;
  ui.frame(draw);
  EXPECT_EQ(skvtest::tap::Find("##kick_P1"), nullptr);
  ui.hover("nokick:P1", draw);
  EXPECT_NE(skvtest::tap::Find("tooltip:Only the host can kick"), nullptr);
}

TEST(RoomFrame, FailingModsCommitIsRetriedWhileTheLaunchStaysPending) {
  // Reached through provider.context. Here 0 means the commit failed and 1 that it worked, the
  // reverse of the host's seat and move answers, where 0 is success.
  struct Commit {
    int calls = 0, answer = 0;
  } commit;
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  OvraneLauncherCModProvider provider{};
  provider.context = &commit;
  // The lambda captures nothing so that it converts to a plain function pointer. State therefore
  // has to come in through the context argument.
  provider.commit_netplay = [](void *c, const char *) {
    ++static_cast<Commit *>(c)->calls;
    return static_cast<Commit *>(c)->answer;
  };
  m->desc.mod_provider = &provider;
  r.host.pending = 1;
  r.host.match.active = 1;
  ui.frames(3, [&] { draw_lobby(m, &ui.theme); });
  // One attempt for each of the three frames. The launch is not acknowledged after a failure, so
  // the request stays pending and the next frame tries again.
  EXPECT_EQ(commit.calls, 3);
  EXPECT_EQ(r.Actions().find("ack_launch"), std::string::npos);
  EXPECT_STREQ(m->np_status, "Cannot start: this lobby's mods could not be applied on this machine.");
  EXPECT_TRUE(Shown(m->np_status));
  commit.answer = 1;
  ui.frame([&] { draw_lobby(m, &ui.theme); });
  // The acknowledgement and the new launch phase come in the same frame as the first successful
  // commit, and not before it.
  EXPECT_NE(r.Actions().find("ack_launch"), std::string::npos);
  EXPECT_EQ(m->launch_phase, 1);
}

TEST(RoomFrame, ModFilesPromptOpensOnlyWhenTheListGrows) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  r.host.members = {Seat("Hal", 0, kHost | kLocal)};
  // Feature "two" has no file in the fake yet, so the first list holds only "First ROM" although
  // both features are enabled.
  r.host.mods = {LobbyMod("a", "one,two", 1)};
  FakeFiles ff;
  ff.Add("a", "one", "r1", "First ROM", 1, 0);
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  m->desc.mod_provider = &provider;
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  const char *kIntro =
      "Mods enabled for this lobby use files from your own copy of other games. Select them before you start the "
      "match.";
  ui.frames(2, draw);
  EXPECT_TRUE(Shown(kIntro));
  EXPECT_TRUE(Shown("Not selected"));
  ui.click("Later", draw);
  ui.frames(2, draw);
  EXPECT_FALSE(Shown(kIntro));
  // A second file: the signature grows and the prompt comes back.
  ff.Add("a", "two", "r2", "Second ROM", 1, 0);
  ui.frames(2, draw);
  EXPECT_TRUE(Shown(kIntro));
  EXPECT_TRUE(Shown("Second ROM"));
  ui.click("Later", draw);
  // The first is picked: the list shrinks and the prompt stays shut.
  ff.resources[0].row.valid = 1;
  // Going from two missing files to one is a change too, but it asks nothing new of the player, so
  // the earlier "Later" still holds.
  ui.frames(2, draw);
  EXPECT_FALSE(Shown(kIntro));
  // While the Lobby Mods popup is open the prompt is not drawn.
  ff.Add("a", "one", "r3", "Third ROM", 1, 0);
  // The third file has just made the list grow, which would normally reopen the prompt. Only the
  // open popup holds it back, so this tests the flag and not the earlier dismissal.
  m->np_lobby_mods_open = 1;
  ui.frames(2, draw);
  EXPECT_FALSE(Shown(kIntro));
}

// "Later" lasts only until the player is able to launch. Losing the game file again afterwards is
// a new situation and must ask again.
TEST(RoomFrame, GameRomPromptDismissedUntilThePlayerCanLaunch) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  m->rom_selected = 0;
  snprintf(m->title, sizeof m->title, "Skarvelo");
  const char *kAsk = "Every player runs the match from their own copy of Skarvelo. Select your ROM so the match can start.";
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  EXPECT_TRUE(Shown(kAsk));
  ui.click("Later", draw);
  ui.frames(2, draw);
  EXPECT_FALSE(Shown(kAsk));
  // Able to launch once: the dismissal is forgotten.
  m->rom_selected = 1;
  // The dismissal is dropped while drawing, so frames have to run with the file selected. Setting
  // rom_selected to 1 and back to 0 without a frame between would leave the prompt shut.
  ui.frames(2, draw);
  m->rom_selected = 0;
  ui.frames(2, draw);
  EXPECT_TRUE(Shown(kAsk));
}

TEST(RoomFrame, SwapPromptAndTheDeclineWindow) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  r.host.members = {Seat("Hal", 0, kHost), Seat("Me", 1, kLocal)};
  r.host.swap_waiting = 1;
  r.host.swap_name = "Hal";
  // The prompt shows this zero-based seat as "P1", the place the local player would move to.
  r.host.swap_seat = 0;
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  EXPECT_TRUE(Shown("Hal wants to swap seats with you."));
  EXPECT_TRUE(Shown("They are in P1; you would move there."));
  // Keeping the seat does two things: it answers the host with 0 and starts the window in which
  // later requests are declined without asking.
  ui.click("Keep my seat", draw);
  EXPECT_NE(r.Actions().find("swap_respond 0; "), std::string::npos);
  ui.frame(draw);
  EXPECT_TRUE(Shown("Declining seat requests for another 30 s."));
  // Asked again inside the window: declined at once, no prompt.
  r.host.calls.clear();
  r.host.swap_waiting = 1;
  ui.frames(2, draw);
  // The exact match over two frames shows that the repeated request is answered once, not once per
  // frame.
  EXPECT_EQ(r.Actions(), "swap_respond 0; ");
  EXPECT_FALSE(Shown("Hal wants to swap seats with you."));
  // The host's answers on a request of ours.
  r.host.swap_status = -1;
  ui.frame(draw);
  EXPECT_TRUE(Shown("That player kept their seat."));
  r.host.calls.clear();
  // In ImGui the part after "##" is not displayed but counts towards the widget's ID, which keeps
  // this OK apart from others. Clicking it clears the host's answer so the message does not
  // return.
  ui.click("OK##swapres", draw);
  EXPECT_NE(r.Actions().find("clear_swap_status"), std::string::npos);
}

// The host and a guest sync differently. A host copies the values once when the popup opens and
// then owns them, while a guest copies them on every frame and can edit nothing.
TEST(RoomFrame, LobbySettingsSyncAndLimits) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  r.host.members = {Seat("Hal", 0, kHost | kLocal), Seat("Bo", 1)};
  r.host.delay = 40;  // read back clamped
  r.host.prediction = 1;
  r.host.rollback = 0;
  m->np_lobby_settings_open = 1;
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  // Values from the host table are brought into range on reading: a delay of 40 becomes 20 and a
  // prediction of 1 becomes 2.
  EXPECT_EQ(m->np_input_delay, 20);
  EXPECT_EQ(m->np_input_prediction, 2);
  EXPECT_EQ(m->np_rollback, 0);
  // The host reads once per opening; its own edits stay.
  r.host.delay = 9;
  ui.frame(draw);
  EXPECT_EQ(m->np_input_delay, 20);
  // Delay by hand only once manual; prediction locked while rollback is off.
  EXPECT_FALSE(skvtest::tap::Find("##lobby_input_delay")->enabled);
  EXPECT_FALSE(skvtest::tap::Find("##manual_input_prediction")->enabled);
  ui.click("##manual_input_delay", draw);
  EXPECT_EQ(m->np_delay_manual, 1);
  EXPECT_TRUE(skvtest::tap::Find("##lobby_input_delay")->enabled);
  // A guest follows the host every frame, with everything disabled.
  r.host.is_host = 0;
  ui.frame(draw);
  // The 9 was set while the local player still hosted and was ignored then. The guest picks it up
  // on its first frame.
  EXPECT_EQ(m->np_input_delay, 9);
  EXPECT_TRUE(Shown(" (set by the host)"));
  EXPECT_FALSE(skvtest::tap::Find("##manual_input_delay")->enabled);
  ui.click("Close", draw);
  EXPECT_EQ(m->np_lobby_settings_open, 0);
}

// The popup has two faces: the host toggles features through the mod provider and announces the
// change, while a guest sees the host's list with the download state of each mod.
TEST(RoomFrame, LobbyModsHostAndGuest) {
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  FakeFiles ff;
  ff.features = {Feature("pk", "hd", "HD textures", 0)};
  OvraneLauncherCModProvider provider = FilesProvider(&ff);
  m->desc.mod_provider = &provider;
  m->np_lobby_mods_open = 1;
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  EXPECT_TRUE(Shown("Everyone in this lobby runs the mods you pick here."));
  EXPECT_TRUE(Shown("(pk pack 2.1)"));
  ui.click("feature:hd", draw);
  // Comparing the whole list proves that one click enables the feature once, even though the popup
  // is drawn over several frames.
  EXPECT_EQ(ff.calls, std::vector<std::string>{"enable pk/hd 1"});
  EXPECT_NE(r.Actions().find("lobby_mods_changed"), std::string::npos);
  ff.enable_answer = 0;
  ui.click("feature:hd", draw);
  EXPECT_STREQ(m->mod_notice, "The mod operation failed.");
  // Emptied so that the notices checked in the guest half cannot be this leftover one.
  m->mod_notice[0] = 0;

  // Guest: one mod missing, downloads offered.
  r.host.is_host = 0;
  r.host.downloads = 1;
  r.host.mods = {LobbyMod("pk", "hd", 1), LobbyMod("far", "x", 0)};
  r.host.mods[1].built_in = 1;
  snprintf(r.host.mods[1].host_runs, sizeof r.host.mods[1].host_runs, "a.dll\nb.dll");
  // Entries line up with the mods by index, so the -2 belongs to "far" and must show as a failed
  // download.
  r.host.mod_progress = {-1, -2};
  r.host.transfer_error = "socket closed";
  ui.frames(2, draw);
  EXPECT_TRUE(Shown("1.0  — download failed  [built-in]"));
  EXPECT_TRUE(Shown("host runs: a.dll"));
  EXPECT_TRUE(Shown("host runs: b.dll"));
  EXPECT_TRUE(Shown("1 mod(s) unavailable. The match cannot start until they are."));
  EXPECT_TRUE(Shown("Transfer failed: socket closed"));
  r.host.download_all_answer = 1;
  ui.click("Download", draw);
  EXPECT_STREQ(m->mod_notice,
               "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
  r.host.download_answer = -2;
  const skvtest::tap::Hit *get = nullptr;
  // There is no break on purpose: several rows may record the same "##get" label, and the last
  // match is the one wanted, which a search by label alone would not guarantee.
  for (const skvtest::tap::Hit &h : g_hits)
    if (h.label == "##get") get = &h;  // the second row's arrow
  ASSERT_NE(get, nullptr);
  const std::string label = get->label;
  // The pointer leads into g_hits, which drawing fills, so the position is taken from it before
  // the next frame.
  ImGui::GetIO().MousePos = skvtest::tap::Centre(get);
  ui.frame(draw);
  // Hover, press and release each get a frame of their own, because an ImGui button reports a
  // click when the mouse is released over it after being pressed there.
  ImGui::GetIO().MouseDown[0] = true;
  ui.frame(draw);
  ImGui::GetIO().MouseDown[0] = false;
  ui.frame(draw);
  EXPECT_STREQ(m->mod_notice, "Already downloading — let it finish, then get far mod.");
  EXPECT_NE(r.Actions().find("download_mod 1; "), std::string::npos);
}

// The scripted "play" command must obey the same file rule as the PLAY button. The guest is
// otherwise ready, so its missing file alone makes the command return 0 without starting a match.
TEST(RoomScript, PlayWaitsForEveryonesModFiles) {
  Room r;
  OvraneLauncherCNetplayMember guest = Seat("Bo", 1);
  guest.mods_known = 1;
  guest.missing_files = 1;
  r.host.members = {Seat("Hal", 0, kHost | kLocal), guest};
  EXPECT_EQ(np_debug_lan_command(r.model.get(), "play"), 0);
  EXPECT_EQ(r.Actions().find("start_match"), std::string::npos);
  r.host.members[1].missing_files = 0;
  EXPECT_EQ(np_debug_lan_command(r.model.get(), "play"), 1);
  EXPECT_NE(r.Actions().find("start_match"), std::string::npos);
}

namespace {

// Shared by the three callbacks below, which ignore their user pointer and so cannot reach a
// per-test object. It outlives a single test, so calls has to be cleared before counting.
struct Cards {
  int allowed = 1;
  std::vector<std::string> calls;
};
Cards g_cards;
void SetLocalCard(void *, int state, int offer) {
  g_cards.calls.push_back("set_local_card " + std::to_string(state) + " " + std::to_string(offer));
}
int GuestCardsAllowed(void *) { return g_cards.allowed; }
// Only records the request and leaves allowed as it is, so after the host's click the room still
// sees guests' cards as turned off. The tooltip check at the end depends on that.
void SetGuestCards(void *, int on, int zero) {
  g_cards.calls.push_back("set_guest_cards " + std::to_string(on) + " " + std::to_string(zero));
}

}  // namespace

TEST(RoomFrame, PlayStationBiosNoteAndTheP2Card) {
  const char *kNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
  // The host's choice is judged first: unknown or open selects OpenBIOS whatever the guest has.
  // Otherwise SCPH1001 needs the guest to be known and to own the dump, and lacking either falls
  // back to OpenBIOS with the "lacks" text.
  const struct {
    int host_known, host_open, guest_known, guest_dump;
    const char *head;
  } bios[] = {
      {0, 0, 1, 1, "Host has selected OpenBIOS for this session."},
      {1, 1, 1, 1, "Host has selected OpenBIOS for this session."},
      {1, 0, 1, 1, "All users agree on proprietary BIOS SCPH1001.bin for this session."},
      {1, 0, 1, 0, "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."},
      {1, 0, 0, 1, "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."},
  };
  for (const auto &c : bios) {
    Ui ui;
    Room r;
    r.model->profile = launcher_profile_psx();
    r.model->disc_status = 1;  // a verified disc: no game-file prompt over the room
    OvraneLauncherCNetplayMember host = Seat("Hal", 0, kHost | kLocal), guest = Seat("Bo", 1);
    host.bios_known = c.host_known;
    host.uses_openbios = c.host_open;
    host.has_scph_dump = 1;
    guest.bios_known = c.guest_known;
    guest.has_scph_dump = c.guest_dump;
    r.host.members = {host, guest};
    ui.frames(2, [&] { draw_lobby(r.model.get(), &ui.theme); });
    EXPECT_TRUE(Shown(std::string(c.head) + kNote)) << c.head;
  }

  // P2's card: the guest offers its own, the host allows guests' cards.
  Ui ui;
  Room r;
  LauncherModel *m = r.model.get();
  m->profile = launcher_profile_psx();
  m->disc_status = 1;
  r.table.set_local_card = SetLocalCard;
  r.table.guest_cards_allowed = GuestCardsAllowed;
  r.table.set_guest_cards = SetGuestCards;
  OvraneLauncherCNetplayMember p2 = Seat("Me", 1, kLocal);
  p2.card_capable = p2.has_card = 1;
  r.host.members = {Seat("Hal", 0, kHost), p2};
  r.host.is_host = 0;
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  // A hard stop, since the next line dereferences the same lookup.
  ASSERT_NE(skvtest::tap::Find("##p2_memcard"), nullptr);
  EXPECT_TRUE(skvtest::tap::Find("##p2_memcard")->enabled);
  g_cards.calls.clear();
  ui.click("##p2_memcard", draw);
  // Every frame re-sends the local card (no card in slot 1: 0) unchanged.
  EXPECT_EQ(std::count(g_cards.calls.begin(), g_cards.calls.end(), "set_local_card 0 1"), 1);
  // The click spans four frames: one carries the new offer, 1, and the other three send -1 so that
  // they do not overwrite it.
  EXPECT_EQ(std::count(g_cards.calls.begin(), g_cards.calls.end(), "set_local_card 0 -1"), 3);
  r.host.members[1].card_offered = 1;
  ui.frame(draw);
  EXPECT_TRUE(Shown("P2 (Me) brings their memory card — it is slot 2 for everyone this match."));
  // The host, with guests' cards off: a click allows them.
  g_cards.allowed = 0;
  r.host.members[1].local = 0;
  r.host.members[0].local = 1;
  r.host.is_host = 1;
  ui.frame(draw);
  // The guest's offer is still set, so the sentence needs both the offer and the host's
  // permission.
  EXPECT_FALSE(Shown("P2 (Me) brings their memory card — it is slot 2 for everyone this match."));
  g_cards.calls.clear();
  ui.click("##p2_memcard", draw);
  EXPECT_EQ(std::count(g_cards.calls.begin(), g_cards.calls.end(), "set_guest_cards 1 0"), 1);
  ui.hover("##p2_memcard", draw);
  EXPECT_NE(skvtest::tap::Find("tooltip:Guest memory cards are turned off by the host — the match uses the\nhost's "
                               "slot choices only.\nClick to allow P2's card."),
            nullptr);
}
