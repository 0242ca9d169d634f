// The lobby room (view 7): the seat tables with drag-and-drop moves, swap
// requests and kicks, the PlayStation extras (two-console layout, the P2
// memory card, the BIOS note), the room chat, the Lobby Settings and Lobby
// Mods popups, the "Game ROM needed" and "Mod files needed" prompts, and
// the room's footer buttons.
//
// Everything is rebuilt every frame from the host's netplay table
// (lobby_calls.h) and the mod provider; the state between frames lives in
// the launcher model and the few statics named below.  Launcher UI thread
// only, inside an ImGui frame unless a function says otherwise.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "lobby/lobby_calls.h"
#include "mods/mod_provider.h"

// The room as this frame sees it.
struct LobbySnapshot {
  OvraneLauncherCNetplayMember players[8];  // by seat 0..7
  bool player_occupied[8];                  // the member's name is non-empty
  OvraneLauncherCNetplayMember spectators[4];  // by seat - first_spectator_seat
  bool spectator_occupied[4];
  int room_size;             // 2..8
  int spectator_slots;       // 0..4
  int first_spectator_seat;  // meaningful while spectator_slots > 0
  int seated;                // occupied player seats below room_size
  int waiting_count;         // players the match waits for
  char waiting_names[160];   // their names joined by ", "
  int files_count;           // players who still have to pick mod files
  char files_text[256];      // "name (labels)" items joined by ", "
  int local_missing_count;   // files the local player still has to pick
  char local_missing_names[160];
  bool cannot_launch;  // no usable game file here
  bool host;           // the local player hosts
  bool psx_link;       // the two-console layout
};

// One table of seats handed to the row drawer.
struct LobbySeatView {
  const OvraneLauncherCNetplayMember *members;
  const bool *occupied;
  int count;
  int first_seat;
  bool spectator_table;
  const char *prefix;  // "P" players, "S" spectators
};

// A file the lobby's mods need from another game that the local player has
// not picked yet.
struct LobbyMissingFile {
  std::string package_id;
  std::string feature_id;
  std::string package_name;
  OvraneLauncherCModResource resource;
};

// Room state kept between frames.  The settings are read back from the
// host once per opening of Lobby Settings (every frame for guests); the
// footer clears the flag when it opens them, and so do entering and
// leaving the room.
extern bool g_lobby_settings_synced;

// View 7 and its popups.  Needs online play on and a table.
void draw_lobby(LauncherModel *model, const LauncherTheme *theme);
// Fills the snapshot (zeroed first).  Works without a frame; remembers the
// host's room size in the model.
void np_lobby_snapshot(LauncherModel *model, const NpTable *np, LobbySnapshot *out);
// One row of a seat table (the table is open, its row not yet begun).
void draw_lobby_seat_row(LauncherModel *model, const LauncherTheme *theme, const NpTable *np,
                         const LobbySeatView &view, int row, const LobbySeatView *all_views, int view_count,
                         bool local_is_host, float line_height);
// The files the lobby's installed mods need that are required and not yet
// valid here, one per label.  Needs no frame.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *model, const NpTable *np);
// The "Mod files needed" prompt.
void draw_lobby_mod_files_popup(LauncherModel *model, const LauncherTheme *theme, const NpTable *np,
                                bool local_is_host);
// The labels of the files the "package/feature" entries (joined by ';')
// need, joined by ", "; a feature without required files gives its id.
std::string lobby_files_labels(LauncherModel *model, const char *entries);
// Opens the game file picker titled for the media noun.
void lobby_pick_game_rom(LauncherModel *model);

// What dropping seat `from` onto seat `to` does: a move, a seat or swap
// request, or a refusal in the status line.  Needs no frame.
void lobby_seat_drop(LauncherModel *model, const NpTable *np, const LobbySeatView *views, int view_count,
                     int from_seat, int to_seat, bool local_is_host);

// The room's footer row: "Leave Lobby", "Settings"/"Room Info",
// "Mods"/"View Mods" and the host's PLAY or the guest's pick or waiting
// text.  x0 and row_y are the footer's cursor position of the control row,
// width the footer's width.  Nothing without online play and a table.
void draw_lobby_room_footer(LauncherModel *model, const LauncherTheme *theme, float x0, float row_y, float width);
// Why the host's PLAY is disabled, first reason first; null when it may
// start.
const char *lobby_play_blocked_reason(const LobbySnapshot &snapshot);
// "Leave Lobby": leaves through the host and returns to the lobby list with
// the room's flags, popups and prompts cleared.
void lobby_room_leave(LauncherModel *model);
