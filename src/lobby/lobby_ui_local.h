// Pieces the online-play screens share inside the lobby module.
#pragma once

#include "imgui.h"
#include "lobby/lobby_ui.h"

ImVec4 np_col(const LngColor &c);
// The status line the lobby screens show (cut to its 159 characters).
void np_status_set(LauncherModel *model, const char *text);
// "Your display" combo when the descriptor gives more than one size.
void np_display_size_combo(LauncherModel *model);
// Whether the chat log shows a line: system and own lines always; others
// unless their author is ignored or blocked.
bool np_chat_line_shown(const OvraneLauncherCNetplayChatLine *line);
// Sends the trimmed input (emoji turned back into text): cleared when sent,
// the failure text in the status line when refused; blank input is not sent.
void np_chat_submit(LauncherModel *model, const ChatPanelIo &io, char *input, const char *failure_text);
// The Report modal's Send: 1 sent (modal closed, status line set), 0 not
// sent (error set, or nothing to send).
int np_send_report(LauncherModel *model);
// A button that reports itself to the screens' test tap; true only when
// pressed while enabled.
bool np_button(const char *label, ImVec2 size, bool enabled = true);
// Coloured text that the test tap sees as "text:<text>".
void np_text_tapped(ImVec4 colour, const char *text);
// The Player Name modal's Save: refused names keep the modal open with its
// error; otherwise the name (and, while it was the default, the lobby name)
// changes, the host hears it and the modal closes.
void np_save_player_name(LauncherModel *model);
