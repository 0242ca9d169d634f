// Every slot of the netplay table whose answer says done or refused is read
// by its own convention: most answer 0 for done and anything else for a
// refusal, a few answer non-zero for a refusal or for "filled".  For each
// such slot, one answer of each kind and what the launcher shows or does;
// a slot read backwards shows the refusal's text for success and nothing
// for the refusal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../launcher/scratch_folder.h"
#include "../launcher/tap_record.h"
#include "lobby/held_port.h"
#include "lobby/lobby_frames.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_room.h"
#include "lobby/lobby_ui.h"
#include "lobby/lobby_ui_local.h"
#include "lobby/room_fake.h"

using namespace lobbytest;

namespace {

// The answer of the slots the fakes have no field for.
int g_answer;
// The fakes below ignore their arguments and return g_answer at the moment of the call. A row
// using one therefore sets g_answer in `give`, before `act` makes the launcher call the slot.
int Answer(void *) { return g_answer; }
int AnswerText(void *, const char *) { return g_answer; }
int AnswerSettings(void *, const OvraneLauncherCSettings *) { return g_answer; }
// Marks the match active whatever it answers. With g_answer at 0 the record still says active, so
// a launcher that looked at the record instead of the answer would launch in the refused run.
int AnswerMatch(void *, OvraneLauncherCNetplayMatch *m) {
  m->active = 1;
  return g_answer;
}
// Constant, so that in the begin_signin row only the answer of begin_signin differs between the
// two runs.
int Available(void *) { return 1; }

// P1 the host Hal, P2 free, P3 Gil, P4 Ade; the local player is the host
// or Gil.  A drop from seat `from` onto seat `to`.
void Drop(Room &r, bool local_is_host, int from, int to) {
  // Seats count from 0 while the launcher's texts count from 1: a drop from 2 to 1 takes Gil from
  // P3 to the free P2.
  OvraneLauncherCNetplayMember players[4] = {Seat("Hal", 0, kHost), {}, Seat("Gil", 2), Seat("Ade", 3)};
  bool occupied[4] = {true, false, true, true};
  (local_is_host ? players[0] : players[2]).local = 1;
  const LobbySeatView views[1] = {{players, occupied, 4, 0, false, "P"}};
  // The same call reaches three slots. The host moving Gil onto the free seat 1 ends in
  // move_member, Gil dropping himself there in request_seat, and Gil dropping himself onto Ade's
  // seat 3 in request_swap.
  lobby_seat_drop(r.model.get(), &r.table, views, 1, from, to, local_is_host);
}

// Presses the button tapped as `label` in the room's mods popup, the last
// one drawn under that label.
void PressInModsPopup(Ui &ui, LauncherModel *m, const char *label) {
  auto draw = [&] { draw_lobby(m, &ui.theme); };
  ui.frames(2, draw);
  // The loop has no early exit, so a later hit replaces an earlier one; tap::Find would return the
  // first instead.
  const skvtest::tap::Hit *hit = nullptr;
  for (const skvtest::tap::Hit &h : skvtest::tap::g_hits)
    if (h.label == label) hit = &h;
  // A failed ASSERT leaves only this helper. The row's `act` still runs on and returns its text,
  // so a missing button can also show up as a wrong result there.
  ASSERT_NE(hit, nullptr) << label;
  // `hit` points into g_hits, which drawing another frame changes, so the centre is taken before
  // the next frame and the pointer is not used after it.
  ImGui::GetIO().MousePos = skvtest::tap::Centre(hit);
  ui.frame(draw);
  // ImGui notices a press or release as a change between two frames, so hovering, button down and
  // button up each get a frame of their own.
  ImGui::GetIO().MouseDown[0] = true;
  ui.frame(draw);
  ImGui::GetIO().MouseDown[0] = false;
  ui.frame(draw);
}

// A guest's room with one missing mod that can be fetched from the host
// (the popup is drawn over a mod provider with nothing installed).
FakeFiles s_no_files;
// Has static lifetime because GuestMissingAMod stores its address in the room's model, which is
// used long after that function returns.
const OvraneLauncherCModProvider s_no_mods = FilesProvider(&s_no_files);
void GuestMissingAMod(Room &r) {
  r.model->desc.mod_provider = &s_no_mods;
  r.host.is_host = 0;
  r.host.downloads = 1;
  r.host.mods = {LobbyMod("far", "x", 0)};
  r.model->np_lobby_mods_open = 1;
}

// One row serves two runs, one per answer. `act` folds everything worth checking into a single
// string, so one comparison covers return values, status texts and recorded host calls together.
struct Row {
  const char *slot;
  int done, refused;                      // one answer of each kind
  std::function<void(Room &, int)> give;  // makes the slot give the answer
  std::function<std::string(Room &, Ui &)> act;
  std::string on_done, on_refused;  // what the launcher shows or does
};

}  // namespace

TEST(NetplayAnswers, EverySlotIsReadByItsConvention) {
  FixedRangeLock lock;  // a join binds a guest port
  const Row rows[] = {
      {"create_lobby (13): 0 created", 0, -1, [](Room &r, int a) { r.host.create_answer = a; },
       [](Room &r, Ui &) {
         ScratchFolder dir;  // the network settings file is written on success
         r.model->np_hosting_lan = 1;
         snprintf(r.model->np_host_port, sizeof r.model->np_host_port, "%d", KernelFreePort());
         snprintf(r.model->np_address, sizeof r.model->np_address, "10.0.0.2");
         const int created = np_create_lobby(r.model.get());
         // np_create_lobby has the opposite sense to its slot: the slot's 0 comes out as 1 with an
         // empty status, and the slot's -1 as 0 with the error text.
         return std::to_string(created) + " '" + np_host_create_status() + "'";
       },
       "1 ''", "0 'Could not create lobby.'"},
      {"join_lobby (14): 0 joined", 0, -1, [](Room &r, int a) { r.host.join_answer = a; },
       [](Room &r, Ui &) {
         // The 4 given here is what a successful join copies to np_room_players, hence
         // "players=4"; after a refusal the count stays 0.
         r.host.lobbies = {LobbyRow("abc", 4)};
         r.model->np_selected_lobby = 0;
         np_join_selected(r.model.get());
         return std::string(r.model->np_status) + " players=" + std::to_string(r.model->np_room_players);
       },
       " players=4", "Could not join lobby. players=0"},
      {"move_member (20): 0 done", 0, 7, [](Room &r, int a) { r.host.move_answer = a; },
       [](Room &r, Ui &) {
         Drop(r, true, 2, 1);
         return std::string(r.model->np_status);
       },
       "", "Could not move Gil to P2."},
      {"start_match (24): 0 accepted", 0, 1,
       [](Room &r, int a) {
         g_answer = a;
         r.table.start_match = AnswerSettings;
       },
       [](Room &r, Ui &) {
         np_lobby_start(r.model.get(), &r.table);
         return std::string(r.model->np_status);
       },
       "Starting match…", "Could not start lobby (need at least two players, or server rejected start)."},
      {"launch_pending (25): non-zero pending", 1, 0, [](Room &r, int a) { r.host.pending = a; },
       [](Room &r, Ui &) {
         // The match is active in both runs, so only launch_pending decides. Answer 1 moves
         // launch_phase to 1 with no status text, while answer 0 leaves the phase at 0 and shows
         // the ordinary start message.
         r.host.match.active = 1;
         np_lobby_start(r.model.get(), &r.table);
         return std::string(r.model->np_status) + " launch=" + std::to_string(r.model->launch_phase);
       },
       " launch=1", "Starting match… launch=0"},
      {"match_get (27): non-zero filled", 1, 0,
       [](Room &r, int a) {
         g_answer = a;
         r.table.match_get = AnswerMatch;
       },
       [](Room &r, Ui &) {
         np_try_launch(r.model.get());
         // Actions() lists the calls the host received: ack_launch must appear when the match was
         // filled and be absent when it was not.
         return r.Actions() + "launch=" + std::to_string(r.model->launch_phase);
       },
       "ack_launch; launch=1", "launch=0"},
      {"download_all (60): 0 started", 0, 1, [](Room &r, int a) { r.host.download_all_answer = a; },
       [](Room &r, Ui &ui) {
         GuestMissingAMod(r);
         PressInModsPopup(ui, r.model.get(), "Download");
         return std::string(r.model->mod_notice);
       },
       "", "The download did not start. Leave and re-join to be offered these mods, or install them yourself."},
      {"download_mod (62): 0 started", 0, -1, [](Room &r, int a) { r.host.download_answer = a; },
       [](Room &r, Ui &ui) {
         GuestMissingAMod(r);
         // Starts with a notice in place, so the empty text expected on success proves that it was
         // cleared and not merely never set.
         snprintf(r.model->mod_notice, sizeof r.model->mod_notice, "old notice");
         // ImGui treats text after ## as part of the id and does not display it, so this button is
         // found by its id.
         PressInModsPopup(ui, r.model.get(), "##get");
         return std::string(r.model->mod_notice);
       },
       "", "Could not start the download for far mod."},
      {"request_seat (64): 0 sent", 0, 3, [](Room &r, int a) { r.host.seat_answer = a; },
       [](Room &r, Ui &) {
         Drop(r, false, 2, 1);
         // The request is recorded in both runs, since the host is asked either way; only the
         // status text after it tells sent from refused.
         return r.Actions() + r.model->np_status;
       },
       "request_seat 1; ", "request_seat 1; Could not move to P2 (seat refused by the host)."},
      {"request_swap (65): 0 sent", 0, 5, [](Room &r, int a) { r.host.swap_answer = a; },
       [](Room &r, Ui &) {
         Drop(r, false, 2, 3);
         return r.Actions() + r.model->np_status;
       },
       "request_swap 3; ", "request_swap 3; Could not ask Ade to swap seats."},
      {"room_chat_send (80): 0 sent", 0, -1, [](Room &r, int a) { r.host.chat_answer = a; },
       [](Room &r, Ui &) {
         const ChatPanelIo io = {&r.host, r.table.room_chat_send, r.table.room_chat_count, r.table.room_chat_get};
         char input[256] = "hello";
         np_chat_submit(r.model.get(), io, input, "Chat is not available right now.");
         // The input buffer is part of the result: it is emptied once the line is sent, but a
         // refused "hello" stays there so the player can try again.
         return std::string(input) + "|" + r.model->np_status;
       },
       "|", "hello|Chat is not available right now."},
      {"name_rejected (89): non-zero refused", 0, 1,
       [](Room &r, int a) {
         g_answer = a;
         r.table.name_rejected = AnswerText;
       },
       [](Room &r, Ui &) {
         r.model->np_name_modal_open = 1;
         snprintf(r.model->np_name_edit, sizeof r.model->np_name_edit, "Bo");
         np_save_player_name(r.model.get());
         // An accepted name closes the dialog (0) with no error; a rejected one keeps it open (1)
         // with the reason.
         return std::to_string(r.model->np_name_modal_open) + " " + r.model->np_name_error;
       },
       "0 ", "1 That name can't be used. Please pick another one."},
      {"begin_signin (91): 0 started", 0, 1,
       [](Room &r, int a) {
         g_answer = a;
         r.table.signin_available = Available;
         r.table.begin_signin = Answer;
       },
       [](Room &r, Ui &ui) {
         LauncherModel *m = r.model.get();
         m->np_name_modal_open = 1;
         // The old error must be gone after a sign-in that started, which an initially empty field
         // could not show.
         snprintf(m->np_name_error, sizeof m->np_name_error, "an old error");
         auto draw = [&] { draw_netplay_player_modal(m, &ui.theme); };
         ui.frames(2, draw);
         ui.click("Sign in with Discord", draw);
         return std::string(m->np_name_error);
       },
       "", "Could not start the sign-in."},
      {"set_display_name (97): non-zero refused", 0, 1,
       [](Room &r, int a) {
         g_answer = a;
         r.table.set_display_name = AnswerText;
       },
       [](Room &r, Ui &) {
         // The save below is the same as in the name_rejected row; with signin at 2 the refusal
         // comes from set_display_name.
         r.host.signin = 2;
         r.model->np_name_modal_open = 1;
         snprintf(r.model->np_name_edit, sizeof r.model->np_name_edit, "Bo");
         np_save_player_name(r.model.get());
         return std::to_string(r.model->np_name_modal_open) + " " + r.model->np_name_error;
       },
       "0 ", "1 That name can't be used. Please pick another one."},
      {"report (98): 0 sent", 0, 1, [](Room &r, int a) { r.host.report_answer = a; },
       [](Room &r, Ui &) {
         snprintf(r.model->np_report_message_id, sizeof r.model->np_report_message_id, "msg-1");
         r.model->np_report_open = 1;
         np_send_report(r.model.get());
         // Success writes np_status and failure np_report_error. Joining both also checks that the
         // other one stayed empty.
         return std::to_string(r.model->np_report_open) + " " + r.model->np_status + r.model->np_report_error;
       },
       "0 Report sent to the moderation queue.", "1 Could not send the report. Are you still connected?"},
      {"join_queue (104): 0 joined", 0, 1,
       [](Room &r, int a) {
         g_answer = a;
         r.table.join_queue = AnswerText;
       },
       [](Room &r, Ui &) {
         // Joining the queue must wipe this text, so "" on success cannot come from a status
         // nobody touched.
         snprintf(r.model->np_status, sizeof r.model->np_status, "old status");
         np_automatch_queue(r.model.get(), "ranked");
         return std::string(r.model->np_status);
       },
       "", "Could not join the automatch queue."},
  };
  for (const Row &row : rows) {
    for (bool done : {true, false}) {
      SCOPED_TRACE(std::string(row.slot) + (done ? ", done" : ", refused"));
      // A new room and interface for each run keep statuses, open dialogs and replaced slots from
      // reaching the next one. g_answer does survive, but each `give` whose fake reads it sets it
      // again.
      Room r;
      Ui ui;
      row.give(r, done ? row.done : row.refused);
      // Forgets the calls made while setting up, so that Actions() reports only what `act` caused.
      // It has to stand between `give` and `act`.
      r.host.calls.clear();
      // EXPECT, not ASSERT, so one slot read the wrong way does not hide the rows after it.
      EXPECT_EQ(row.act(r, ui), done ? row.on_done : row.on_refused);
    }
  }
}
