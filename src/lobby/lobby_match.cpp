// Match start and launch, error codes, block-list push and local seat.
#include "lobby/lobby_match.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_automation.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_model.h"
#include "lobby/ovrane_moderation.h"
#include "modscreens/mod_shared.h"

namespace {

// Member walks stop here even when a host reports a huge count and keeps
// filling rows: far more than any room's seats and spectators.
constexpr int kMemberWalkMax = 64;

// Every blocked id of the full list joined: 512 ids of 39 characters and
// 511 separators, and the terminator.
constexpr size_t kBlockListSize = OVRANE_MODERATION_MAX * (OVRANE_MODERATION_ID_MAX + 1);

// Together with s_last this remembers what np_push_blocks did on its previous call. It goes back
// to false whenever that function finds the lobby disconnected, which forces a push on the next
// connection.
bool s_was_connected = false;
// The list as of the last connected call, compared as one joined string, so a change in the order
// of ids also counts as a change.
char s_last[kBlockListSize];

// A negative count passes through unchanged, and the callers' loops then simply do not run.
int MembersToWalk(const NpTable *np) {
  const int count = np_ask<&NpTable::member_count>(np, 0);
  return count > kMemberWalkMax ? kMemberWalkMax : count;
}

// The text goes through "%s", so a percent sign in a server message is printed as it is. Text
// longer than np_status is cut to fit.
void Status(LauncherModel *m, const char *text) { snprintf(m->np_status, sizeof m->np_status, "%s", text); }

// Picks the input delay in frames from the worst round trip. Rollback uses fixed steps from 4 to
// 10, each bound belonging to the higher step, so 80 ms gives 7. Without rollback the delay has to
// cover the trip itself and is computed below.
int AutoInputDelay(int rtt_ms, bool rollback) {
  if (rollback) {
    if (rtt_ms < 50) return 4;
    if (rtt_ms < 80) return 5;
    if (rtt_ms < 120) return 7;
    if (rtt_ms < 160) return 8;
    if (rtt_ms < 200) return 9;
    return 10;
  }
  // No measured round trip, for example when no remote member is listed, gives the same 4 frames
  // that 1 ms would.
  if (rtt_ms <= 0) return 4;
  // One frame per 1/60 s of round trip, rounded up, plus three.
  const long capped = rtt_ms > 60000 ? 60000 : rtt_ms;
  // Adding 999 before the division rounds up. At 100 ms, 6000 + 999 divided by 1000 is 6, plus 3
  // makes 9 frames.
  const long frames = (capped * 60 + 999) / 1000 + 3;
  // The limit is reached from 267 ms on: 17 frames of trip plus 3.
  return frames > 20 ? 20 : static_cast<int>(frames);
}

// Prediction is four frames more than the delay, with the delay counted as at least 2, so the
// result lies between 6 and 16. A delay of 4 gives 8; a delay above 12 stays at 16.
int AutoPrediction(int delay) {
  const int p = (delay > 2 ? delay : 2) + 4;
  return p > 16 ? 16 : p;
}

// One row of the table searched by np_ingest_last_error. Codes are compared exactly, and a code
// without a row is shown raw after "Lobby error: ".
struct CodeText {
  const char *code, *text;
};

// Status-line messages of the server's error codes (the modal codes, the
// relay codes and "cooldown" are handled apart).
const CodeText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy ovrane-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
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
};

}  // namespace

// Starts at 0 and skips the local member, so an empty room or unmeasured (zero or negative) times
// give 0. The slowest peer sets the result, since one delay has to suit everybody.
int np_lobby_max_peer_rtt_ms(const NpTable *np) {
  const int count = MembersToWalk(np);
  int worst = 0;
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCNetplayMember m;
    // The first row that can't be fetched ends the walk, even if the count promised more.
    if (!np_fetch<&NpTable::member_get>(np, &m, i)) break;
    if (!m.local && m.rtt_ms > worst) worst = m.rtt_ms;
  }
  return worst;
}

// Settles rollback, then delay, then prediction, because each is worked out from the one before,
// and only then asks for the start. If a launch is already pending it goes straight on to
// np_try_launch.
void np_lobby_start(LauncherModel *model, const NpTable *np) {
  if (!model) return;
  np_tell<&NpTable::set_rollback>(np, model->np_rollback);
  // The setting is read back after being sent, so the delay and prediction below follow the mode
  // actually in force rather than the one requested.
  if (np && np->rollback) model->np_rollback = np->rollback(np->user) != 0;
  const int rtt = np_lobby_max_peer_rtt_ms(np);
  // A delay chosen by hand is left alone, and the prediction below is then derived from that
  // value.
  if (!model->np_delay_manual && np && np->set_input_delay) {
    model->np_input_delay = AutoInputDelay(rtt, model->np_rollback != 0);
    np->set_input_delay(np->user, model->np_input_delay);
  }
  if (model->np_rollback && !model->np_prediction_manual && np && np->set_input_prediction) {
    model->np_input_prediction = AutoPrediction(model->np_input_delay);
    np->set_input_prediction(np->user, model->np_input_prediction);
  }
  // Ready means no missing mods; a table that can't count them is taken as ready.
  if (np && np->set_mods_ready)
    np->set_mods_ready(np->user, np->lobby_missing_mod_count ? np->lobby_missing_mod_count(np->user) == 0 : 1);
  if (np_ask<&NpTable::start_match>(np, -1, static_cast<const OvraneLauncherCSettings *>(&model->settings)) != 0) {
    Status(model, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  // Cleared before np_try_launch, so that a refusal written there stays visible.
  model->np_status[0] = 0;
  if (np_ask<&NpTable::launch_pending>(np, 0))
    np_try_launch(model);
  else
    Status(model, "Starting match…");
}

// Does nothing unless an active match is waiting. A missing game acknowledges the launch and so
// drops it, while a failed mod commit leaves it pending. On success the match is stored before the
// acknowledgement and the launch request.
void np_try_launch(LauncherModel *model) {
  const NpTable *np = lobby_table(model);
  if (!np || !np->match_get) return;
  OvraneLauncherCNetplayMatch match;
  if (!np_fetch<&NpTable::match_get>(np, &match) || !match.active) return;
  const char *noun = model->media_noun[0] ? model->media_noun : "ROM";
  if (!launcher_model_can_launch(model)) {
    fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
    snprintf(model->np_status, sizeof model->np_status, "Cannot start: select your %s first.", noun);
    np_tell<&NpTable::ack_launch>(np);
    return;
  }
  const OvraneLauncherCModProvider *mods = model->desc.mod_provider;
  if (mods && mods->commit_netplay) {
    const char *rom = launcher_model_rom_path(model);
    if (!mods->commit_netplay(mods->context, rom ? rom : "")) {
      // Left pending on purpose: the commit is tried again next frame.  The
      // mod error is noted as for any failed commit, so the room's mods
      // popup shows why.
      mod_note_error(model);
      const char *why = mods->last_error ? mods->last_error(mods->context) : nullptr;
      snprintf(model->np_status, sizeof model->np_status, "Cannot start: %s",
               why && why[0] ? why : "this lobby's mods could not be applied on this machine.");
      return;
    }
  }
  // Copied only after both checks have passed, so a refused launch leaves the settings' match
  // untouched.
  model->settings.netplay_match = match;
  if (launcher_debug_active())
    fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", match.input_delay, match.local_seat,
            match.active);
  np_tell<&NpTable::ack_launch>(np);
  launcher_model_launch_request(model);
}

// Turns the pending error code into a popup or a status line, then clears it so that it is
// reported once. Name errors reopen the matching popup; the other codes end up in np_status.
void np_ingest_last_error(LauncherModel *model, const NpTable *np) {
  if (!model) return;
  char code[128];
  if (!np_text<&NpTable::last_error>(np, code, sizeof code) || !code[0]) return;
  if (!strcmp(code, "name_rejected")) {
    snprintf(model->np_name_error, sizeof model->np_name_error, "%s",
             "That name can't be used. Please pick another one.");
    // The rejected name is wiped, so np_effective_name no longer offers it.
    model->settings.player_name[0] = 0;
    model->np_name_modal_open = 1;
    model->np_name_prompted = 1;
  } else if (!strcmp(code, "lobby_name_rejected")) {
    snprintf(model->np_host_error, sizeof model->np_host_error, "%s",
             "That lobby name can't be used. Please rename the lobby.");
    model->np_host_modal_open = 1;
  } else if (!strcmp(code, "cooldown")) {
    // Sized so that prefix and reason fill np_status exactly: the 13 characters of the prefix are
    // taken off, and the terminator is still counted.
    char why[sizeof model->np_status - sizeof "Matchmaking: " + 1];  // the status line's room for it
    np_text<&NpTable::matchmaking_error>(np, why, sizeof why);
    if (why[0])
      snprintf(model->np_status, sizeof model->np_status, "Matchmaking: %s", why);
    else
      Status(model, "Cooldown For Declining");
  } else if (const char *relay = launcher_model_relay_error_text(
                 code, !strcmp(code, "relay_unavailable") && np_ask<&NpTable::relay_variant>(np, 0, 0) != 0)) {
    Status(model, relay);
  } else {
    const char *text = nullptr;
    for (const CodeText &row : kErrorTexts)
      if (!strcmp(code, row.code)) text = row.text;
    if (text)
      Status(model, text);
    else
      snprintf(model->np_status, sizeof model->np_status, "Lobby error: %s", code);
  }
  // Cleared last, after the branches have asked the table for any further detail about the error.
  np_tell<&NpTable::clear_error>(np);
}

// Sends the block list on the first call after connecting and afterwards only when it differs from
// the last one, so it can be called repeatedly without resending.
void np_push_blocks(LauncherModel *model) {
  const NpTable *np = lobby_table(model);
  if (!np || !np->push_blocks) return;
  if (!np->connected || !np->connected(np->user)) {
    // Forgotten while offline, so every new connection gets the list.
    s_was_connected = false;
    return;
  }
  // Static because of its size, about 20 KB, which would be a lot for the stack.
  static char list[kBlockListSize];
  ovrane_moderation_blocked_list(list, sizeof list);
  if (!s_was_connected || strcmp(list, s_last) != 0) np->push_blocks(np->user, list);
  memcpy(s_last, list, sizeof s_last);
  s_was_connected = true;
}

// Tries the active match's seat first, then a member with the player's name, and falls back to 0.
int np_guess_local_seat(const LauncherModel *model) {
  const NpTable *np = lobby_table(model);
  if (!np || !np->user) return 0;
  OvraneLauncherCNetplayMatch match;
  if (np_fetch<&NpTable::match_get>(np, &match) && match.active && match.local_seat >= 0) return match.local_seat;
  char name[64];
  // The name typed in the settings wins over the one saved on the table's side.
  if (model->settings.player_name[0])
    snprintf(name, sizeof name, "%s", model->settings.player_name);
  else
    np_text<&NpTable::saved_name>(np, name, sizeof name);
  const int count = MembersToWalk(np);
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCNetplayMember m;
    if (!np_fetch<&NpTable::member_get>(np, &m, i)) break;
    // The first member with the same name is taken, so duplicates resolve to the earlier row. A
    // member without a seat yet (negative) is given its row index instead.
    if (!strcmp(m.name, name)) return m.seat >= 0 ? m.seat : i;
  }
  np_ask<&NpTable::is_host>(np, 0);  // asked, but the seat stays 0 either way
  return 0;
}

// The account name counts only when the sign-in state is 2 and the name isn't empty; otherwise the
// settings' name is used, which may itself be empty. The pointer is returned without a copy, so
// the caller doesn't own it.
const char *np_effective_name(const LauncherModel *model) {
  if (!model) return "";
  const NpTable *np = lobby_table(model);
  if (np_ask<&NpTable::signin_state>(np, 0) == 2) {
    const char *account = np_ask<&NpTable::account_name>(np, static_cast<const char *>(nullptr));
    if (account && account[0]) return account;
  }
  return model->settings.player_name;
}

void np_automatch_queue(LauncherModel *model, const char *queue_id) {
  const NpTable *np = lobby_table(model);
  if (!np || !np->join_queue) return;
  // Zero means the queue was joined, and any older message is removed. A null queue id is sent as
  // an empty string.
  if (np->join_queue(np->user, queue_id ? queue_id : "") == 0) {
    model->np_status[0] = 0;
    return;
  }
  char why[sizeof model->np_status];
  np_text<&NpTable::matchmaking_error>(np, why, sizeof why);
  // The table's own reason is preferred, with the general sentence used only when that reason is
  // empty.
  Status(model, why[0] ? why : "Could not join the automatch queue.");
}
