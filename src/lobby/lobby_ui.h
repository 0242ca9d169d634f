// The online-play screens: the netplay mode and sign-in pages, the Player
// Name, Report, automatch and Host Lobby modals, the player menu, the chat
// panel, country flags, the lobby list (view 3) with its side panel and
// server chat, the network settings file, hosting and joining, the ROOM
// panel and the "netplay:" script commands.
//
// Drawing functions run inside an ImGui frame on the launcher's UI thread;
// every host call goes through the netplay table (lobby_calls.h), and a
// missing slot gives the fallback each function names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "lobby/lobby_calls.h"

// How the chat panel reaches one chat: send answers 0 when sent, get
// non-zero when it filled the line.
struct ChatPanelIo {
  void *user;
  int (*send)(void *user, const char *text);
  int (*count)(void *user);
  int (*get)(void *user, int index, OvraneLauncherCNetplayChatLine *line);
};

// The network settings file, relative to the working directory.
extern const char *const kNpNetworkSettingsPath;

// --- Pages and modals ---------------------------------------------------------------
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme *theme);    // view 8
void draw_netplay_signin_page(LauncherModel *model, const LauncherTheme *theme);  // view 9
void draw_netplay_player_modal(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_report_modal(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_automatch_modal(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme *theme);
// The online dialogs the lobby screens own (Host Lobby, Report, automatch).
void draw_netplay_online_modals(LauncherModel *model, const LauncherTheme *theme);
void draw_netplay(LauncherModel *model, const LauncherTheme *theme);  // view 3
void draw_lobby_room_panel(LauncherModel *model, const LauncherTheme *theme, const NpTable *np);

// --- Pieces the screens share ---------------------------------------------------
// Right-click menu of the item just drawn (online mode only); message_id
// may be null.
void np_player_menu(LauncherModel *model, const LauncherTheme *theme, const char *account_id,
                    const char *display_name, const char *message_id);
void draw_chat_panel(LauncherModel *model, const LauncherTheme *theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *input_hint, const char *failure_text,
                     char *input /* 256 bytes */, uint32_t *last_sequence, bool *refocus);
// A flag glyph, or the code as "[XX]"; nothing for a code that is not two
// letters.
void np_draw_country_flag(const LauncherTheme *theme, const char *code);
// A 150-pixel-high clickable card; true when clicked.
bool np_mode_card(const LauncherTheme *theme, const char *id, const char *title, const char *description,
                  float width, bool online);
// A read-only, selectable text field in muted colours.
void np_copyable_readonly_input(const char *label, char *text, size_t size, const LauncherTheme *theme);

// The chat panel's send text: leading and trailing blanks cut into out
// (size bytes).  false when nothing remains.
bool np_chat_trim(const char *text, char *out, size_t size);

// --- Lobby list actions ---------------------------------------------------------------
// Sends the player name, connects unless connected or connecting, and asks
// for lobbies.
void np_connect_and_list(LauncherModel *model);
// A fresh lobby list for the current mode, the selection dropped: on LAN
// the LAN source is rescanned (the status line cleared), online
// np_connect_and_list.
void np_request_lobby_list(LauncherModel *model);
// Rebuilds the local address list (at most 8, no duplicates or empties)
// and picks the advertised address: the preferred one when listed, else the
// first; "Unavailable" when there is none.
void np_refresh_host_ip(LauncherModel *model);
void np_join_selected(LauncherModel *model);
// Joins the lobby `id` with `password` from a free guest port.  On
// kNpJoined the LAN-room flag and the room endpoint follow the id's "lan:"
// prefix and the room's player count is max_players when above 1, else the
// room limit for that kind of room.  kNpJoinRefused leaves the host's
// answer in *answer (when given).
enum { kNpJoined = 0, kNpJoinNoPort = 1, kNpJoinUnavailable = 2, kNpJoinRefused = 3 };
int np_join_lobby_id(LauncherModel *model, const char *id, const char *password, int max_players, int *answer);
// A port text the dialogs accept: digits only, 1..65535.
bool np_port_text_valid(const char *text);
// Reads the network settings file once per run (later calls do nothing).
void np_load_network_settings(LauncherModel *model);
// Writes the three lines through an atomic replace; a failed write keeps
// the old file, is told in one line on standard error with its reason and
// gives 0.  1 when the file was written.
int np_save_network_settings(LauncherModel *model);
// Forgets that the settings were read (tests, a new run).
void np_network_settings_reset(void);
// The footer's "Host Lobby": prepares and opens the Host Lobby modal.
void np_host_lobby_action(LauncherModel *model);
// Whether the Host Lobby modal's Create can run: port text 1..65535 in
// digits only, an advertised address that is known, an accepted game.
bool np_can_create_lobby(const LauncherModel *model);
// Create of the Host Lobby modal: 1 created (the modal closes), 0 refused
// with the error in the modal's error line or model error.
int np_create_lobby(LauncherModel *model);
// The Host Lobby modal's error line.
const char *np_host_create_status(void);

// "netplay:" script commands: 1 done, 0 not yet, -1 failed or unknown.
int np_debug_lan_command(LauncherModel *model, const char *command);

// PlayStation slot-1 card: -1 not the PlayStation profile, 0 no card, 1 a
// card that is not ready, else the slot's card state byte.
int np_local_memcard_has_card(const LauncherModel *model);

// Room following for the shell: in a room while the host says so (or the
// LAN-room flag without that slot); leaving clears the room flags.
int launcher_netplay_in_room(const LauncherModel *model);
void launcher_netplay_clear_room(LauncherModel *model);
// The header's player-name button: pre-fills and opens the Player Name modal.
void launcher_netplay_open_player_name(LauncherModel *model);
