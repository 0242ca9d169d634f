// The shell's own online-play dialogs ("Network Settings", "Join Lobby",
// "Join Direct", "Ignored & Blocked") and the lobby list's footer (view 3).
//
// The dialogs follow their model flags (np_netsettings_open,
// np_join_modal_open, np_join_direct_open, np_blocklist_open): each opens
// while its flag is set and closes on the frame after it is cleared.  Every
// host call goes through the netplay table of the lobby module; with online
// play off the actions do nothing and the footer's automatch button stays
// disabled with its "no automatch" tooltip.  Main thread only, inside the
// launcher window of the frame.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The four dialogs, in the view switch's modal order.
void draw_shell_online_modals(LauncherModel *model, const LauncherTheme *theme);

// The lobby list's footer: the control row's top-left at (x0, y) in window
// coordinates, `width` the space across.  From 708 pixels the actions are
// buttons, below that they sit in an "Actions" menu.
void draw_lobby_list_footer(LauncherModel *model, const LauncherTheme *theme, float x0, float y, float width);

// --- What the buttons do -------------------------------------------------------------
// "Network Settings" Save: hands the edited address to the lobby service,
// keeps and stores it, reconnects and lists, closes.  0 (nothing done) for
// an empty field.
int launcher_netplay_settings_save(LauncherModel *model);
// Cancel: the field goes back to the service's current address ("" when
// unknown) and the dialog closes.
void launcher_netplay_settings_cancel(LauncherModel *model);
// "Join Lobby" Join: the selected lobby with the typed password.  1 joined
// (the dialog closes), 0 with the reason in the join error line.
int launcher_netplay_join_locked(LauncherModel *model);
// "Join Direct": whether the button is enabled (a host and a port of
// 1..65535 in digits), and the join of "lan:<host>:<port>" (127.0.0.1 and
// 7777 for empty texts).  1 joined, 0 with the reason in the error line.
bool launcher_netplay_join_direct_ready(const LauncherModel *model);
int launcher_netplay_join_direct(LauncherModel *model);
// The error line both join dialogs show (cleared when one opens).
const char *launcher_netplay_join_error(void);
