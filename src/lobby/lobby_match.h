// The drawing-free online-play actions the lobby screens share: the host's
// PLAY with its automatic input delay and prediction, the local launch of a
// negotiated match, server error codes turned into messages, the block list
// pushed to the server, and the local seat for input routing.
//
// All of them reach the host only through the netplay table (lobby_calls.h)
// and keep their state in the launcher model.  Launcher UI thread only.
#pragma once

#include "launcher/launcher_model.h"
#include "lobby/lobby_calls.h"

// The model's netplay table, or null while online play is off.
inline const NpTable *lobby_table(const LauncherModel *model) {
  return model && model->netplay_on ? model->desc.netplay_callbacks : nullptr;
}

// The room's highest round-trip time in ms over the members other than the
// local one; 0 when there are none, none is known, or the slots are missing.
int np_lobby_max_peer_rtt_ms(const NpTable *np);

// The host's PLAY in a room: sends rollback, the automatic input delay
// (unless set by hand) and prediction (rollback on, unless set by hand),
// whether the mods are ready, and the start.  A refused start puts its
// message in the status line; an accepted one launches at once when the
// match is already pending, else shows "Starting match…".
void np_lobby_start(LauncherModel *model, const NpTable *np);

// Launches a pending negotiated match: takes the match record into the
// settings, acknowledges it and requests PLAY.  Without a usable game file
// the launch is refused and acknowledged; when the mods cannot be committed
// it stays pending so the next frame tries again.
void np_try_launch(LauncherModel *model);

// Turns the server's last error code into its message (the status line, or
// the Player Name / Host Lobby modal it concerns) and clears it.
void np_ingest_last_error(LauncherModel *model, const NpTable *np);

// Sends the blocked ids while connected, the first time after each
// connection and whenever the list changed.
void np_push_blocks(LauncherModel *model);

// The local player's seat for input routing: the match record's seat, else
// the seat of the member named like the local player, else 0.
int np_guess_local_seat(const LauncherModel *model);

// The name other players see: the signed-in account's name when there is
// one, else the settings' player name (possibly empty).
const char *np_effective_name(const LauncherModel *model);

// Joins the automatch queue id ("" the default queue); a refusal puts the
// server's reason, or a fallback, in the status line.
void np_automatch_queue(LauncherModel *model, const char *queue_id);

