// The shell's online-play dialogs and the lobby list's footer (see
// launcher_views_online.h).
//
// Sections: the dialogs' actions; the dialogs; the footer.
#include "shell/launcher_views_online.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/launcher_emoji.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "theme/launcher_theme.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_ui.h"
#include "lobby/lobby_ui_local.h"
#include "lobby/ovrane_moderation.h"

namespace {

// Draws four modal dialogs and a footer over one shared LauncherModel, and carries out what their
// buttons ask for. A footer press either calls the lobby module at once or sets a flag in the
// model; on a later pass draw_shell_online_modals sees the flag and opens the matching dialog. A
// dialog ends by clearing its flag, and BeginFlagModal closes the pop-up the next time it is
// drawn. The two join dialogs share this one error buffer, which a failed join fills and which is
// emptied when a join succeeds or either dialog opens.
char s_join_error[160];

const char kNoGuestPort[] = "No free UDP port near 7778. Try again.";

// A longer text would have to fit the 160 bytes of s_join_error. The longest one used here, the
// "No response from that IP:port" text, has about 130 characters.
void JoinError(const char *text) { np_copy_text(text, s_join_error, sizeof s_join_error); }

// Edit buffers may have been filled by anyone; the field must never read
// past its buffer.
template <size_t N>
void Seal(char (&text)[N]) {
  // Only the last byte is written, so a text that is already terminated keeps its content. The
  // size comes from the array type: passing a pointer does not compile, which keeps a wrong size
  // from slipping in.
  text[N - 1] = 0;
}

// A centred modal that follows its flag.  `opening` is true on the frame
// the flag opened it.  width 0: sized to its content.
bool BeginFlagModal(const char *title, int flag, float width, bool *opening) {
  *opening = false;
  // The flag is the single source of truth: while it is set the pop-up is opened again whenever it
  // is found closed. Testing IsPopupOpen first makes `opening` true on the opening frame only, so
  // the callers' one-time resets do not wipe a message on later frames.
  if (flag && !ImGui::IsPopupOpen(title)) {
    ImGui::OpenPopup(title);
    *opening = true;
  }
  // Position and size apply to the next window begun, so they must be set before BeginPopupModal.
  // The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove;
  if (width > 0) {
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    flags |= ImGuiWindowFlags_NoResize;
  } else {
    flags |= ImGuiWindowFlags_AlwaysAutoResize;
  }
  if (!ImGui::BeginPopupModal(title, nullptr, flags)) return false;
  // ImGui can close a pop-up only from between its begin and end, so a cleared flag still begins
  // the window once more, closes it there and ends it. On a false return nothing is left open; on
  // true the caller owes the EndPopup.
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  look_tap_text("modal:", title);
  return true;
}

// For a character filter ImGui drops the character when the callback returns 1. This guards input
// only: text already in the buffer is not filtered, which is why
// launcher_netplay_join_direct_ready checks the port again.
int DigitsOnly(ImGuiInputTextCallbackData *data) {
  return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// --- The footer's automatch state ---------------------------------------------------------
struct Automatch {
  bool offered;    // online play is on
  bool available;  // the server offers automatch
  int state;       // 0 idle, 1 queued, 2 or 3 a match offer waits
  int seconds;
  int waiting;
};

// One snapshot serves a whole footer pass, so the label, the enabled state, the tooltip and the
// effect of a press all agree even if the queue moves on meanwhile. The 0 given to each ask is its
// fallback answer.
Automatch ReadAutomatch(const NpTable *np) {
  Automatch a{};
  a.offered = np != nullptr;
  a.available = np_ask<&NpTable::automatch_available>(np, 0) != 0;
  a.state = np_ask<&NpTable::automatch_state>(np, 0);
  a.seconds = np_ask<&NpTable::queue_seconds>(np, 0);
  a.waiting = np_ask<&NpTable::queue_waiting>(np, 0);
  return a;
}

// While an offer waits, in state 2 or 3, the automatch button is disabled. Queueing or leaving is
// possible again once the state has changed.
bool OfferWaiting(const Automatch &a) { return a.state == 2 || a.state == 3; }
bool AutomatchEnabled(const Automatch &a) { return a.available && !OfferWaiting(a); }

void AutomatchLabel(const Automatch &a, char *out, size_t size) {
  char text[80];
  if (a.state == 1) {
    // A negative count is shown as 0:00. Otherwise 75 seconds give 75 / 60 = 1 and 75 % 60 = 15,
    // shown as 1:15.
    const int s = a.seconds < 0 ? 0 : a.seconds;
    snprintf(text, sizeof text, "\xE2\x9A\xA1 %s %d:%02d", launcher_i18n_text("Queued"), s / 60, s % 60);
  } else {
    snprintf(text, sizeof text, "\xE2\x9A\xA1 %s", launcher_i18n_text("Automatch"));
  }
  emoji_display(text, out, size);
}

const char *AutomatchTooltip(const Automatch &a) {
  // The order matters, because the first case that holds wins. Without a table `available` is 0 as
  // well, so the missing build support has to be tested before the server's answer.
  if (!a.offered) return "This build has no automatch support yet";
  if (!a.available) return "This lobby server does not offer automatch";
  if (OfferWaiting(a)) return "Answer the match offer to continue";
  if (a.state == 1)
    return a.waiting < 1 ? "Nobody else is waiting yet - click to leave" : "Others are waiting in this queue - click to leave";
  return "Queue for a match against anyone else waiting";
}

void TooltipOnHover(const char *text) {
  // Hover refers to the item drawn last, so this must directly follow the button or row it
  // explains. AllowWhenDisabled lets a disabled button still tell why it is disabled.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::SetTooltip("%s", text);
  look_tap_text("tooltip:", text);
}

// --- The footer's actions -------------------------------------------------------------------
void OpenNetworkSettings(LauncherModel *m) {
  // The edit field is loaded from the service on each opening, so text left from an earlier edit
  // does not come back.
  np_text<&NpTable::lobby_url>(lobby_table(m), m->np_netsettings_edit, sizeof m->np_netsettings_edit);
  m->np_netsettings_open = 1;
}

void PressAutomatch(LauncherModel *m, const Automatch &a) {
  const NpTable *np = lobby_table(m);
  // The press toggles: in state 1 it leaves the queue. Otherwise more than one queue raises the
  // np_automatch_open flag instead of queueing at once; a count of 0 or 1 queues directly.
  if (a.state == 1)
    np_tell<&NpTable::leave_queue>(np);
  else if (np_ask<&NpTable::queue_count>(np, 0) > 1)
    m->np_automatch_open = 1;
  else
    np_automatch_queue(m, "");
}

bool MenuRow(const char *label, bool enabled = true) {
  // The row is reported to the tap whether or not it can be picked, and `enabled` is tested once
  // more in the result, so a disabled row cannot yield a pick.
  const bool picked = ImGui::Selectable(label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled);
  look_tap((std::string("menu:") + label).c_str(), enabled);
  return picked && enabled;
}

// --- The dialogs -------------------------------------------------------------------------------
void DrawNetworkSettings(LauncherModel *m, const LauncherTheme *theme) {
  bool opening;
  if (!BeginFlagModal("Network Settings", m->np_netsettings_open, 520, &opening)) return;
  (void)theme;
  Seal(m->np_netsettings_edit);
  ImGui::TextUnformatted("Lobby server URL");
  ImGui::SetNextItemWidth(440);
  const bool enter = ImGui::InputText("##lobby_server_url", m->np_netsettings_edit, sizeof m->np_netsettings_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  look_tap("field:lobby_server_url", true);
  // Read after the input field, so the Save button and the Enter key judge the text as it stands
  // after this frame's typing. Enter on an empty field does nothing.
  const bool filled = m->np_netsettings_edit[0] != 0;
  ImGui::Spacing();
  if (np_button("Cancel", ImVec2(0, 0))) launcher_netplay_settings_cancel(m);
  ImGui::SameLine();
  if (np_button("Save", ImVec2(0, 0), filled) || (enter && filled)) launcher_netplay_settings_save(m);
  ImGui::EndPopup();
}

void DrawJoinLobby(LauncherModel *m, const LauncherTheme *theme) {
  bool opening;
  if (!BeginFlagModal("Join Lobby", m->np_join_modal_open, 0, &opening)) return;
  // Without this reset the dialog would open with the message of an earlier attempt, perhaps one
  // made in the other join dialog. It runs on the opening frame only, so a refusal stays readable
  // while the user corrects the password.
  if (opening) s_join_error[0] = 0;
  Seal(m->np_join_password);
  ImGui::SetNextItemWidth(320);
  ImGui::InputText("Password", m->np_join_password, sizeof m->np_join_password, ImGuiInputTextFlags_Password);
  look_tap("field:Password", true);
  if (s_join_error[0]) {
    // The message wraps at the width of the password field. The dialog sizes itself to its
    // content, so an unwrapped long line would stretch it.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320);
    np_text_tapped(np_col(theme->warn), s_join_error);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  if (np_button("Cancel", ImVec2(0, 0))) m->np_join_modal_open = 0;
  ImGui::SameLine();
  if (np_button("Join", ImVec2(0, 0))) launcher_netplay_join_locked(m);
  ImGui::EndPopup();
}

void DrawJoinDirect(LauncherModel *m, const LauncherTheme *theme) {
  bool opening;
  if (!BeginFlagModal("Join Direct", m->np_join_direct_open, 0, &opening)) return;
  if (opening) s_join_error[0] = 0;
  // Sealed before drawing, since ImGui reads the fields as terminated strings. The join function
  // seals them again because it can also be called without this dialog.
  Seal(m->np_join_address);
  Seal(m->np_join_port);
  Seal(m->np_join_password);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextWrapped(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce via UDP "
      "broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use their LAN "
      "IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Veld) lobbies: join "
      "from the server list instead.");
  ImGui::Spacing();
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("Host IP", m->np_join_address, sizeof m->np_join_address);
  look_tap("field:Host IP", true);
  ImGui::SetNextItemWidth(160);
  ImGui::InputText("Port", m->np_join_port, sizeof m->np_join_port, ImGuiInputTextFlags_CallbackCharFilter,
                   DigitsOnly);
  look_tap("field:Port", true);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("Password (optional)", m->np_join_password, sizeof m->np_join_password);
  look_tap("field:Password (optional)", true);
  if (s_join_error[0]) np_text_tapped(np_col(theme->warn), s_join_error);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (np_button("Cancel", ImVec2(0, 0))) m->np_join_direct_open = 0;
  ImGui::SameLine();
  // Readiness is worked out after the fields were drawn, so the button follows the characters
  // typed in this same frame.
  if (np_button("Join Direct", ImVec2(0, 0), launcher_netplay_join_direct_ready(m))) launcher_netplay_join_direct(m);
  ImGui::EndPopup();
}

void DrawBlockList(LauncherModel *m, const LauncherTheme *theme) {
  bool opening;
  if (!BeginFlagModal("Ignored & Blocked", m->np_blocklist_open, 520, &opening)) return;
  const int count = ovrane_moderation_count();
  if (count <= 0) {
    np_text_tapped(np_col(theme->text), "Nobody is ignored or blocked.");
    np_text_tapped(np_col(theme->text_muted), "Right-click a player's name to add one.");
  } else {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted("Names are only labels -- the list follows the account, so renaming does not escape it.");
    ImGui::PopTextWrapPos();
    look_tap_text("text:", "Names are only labels -- the list follows the account, so renaming does not escape it.");
    // Holds the account id picked for removal during the walk; an empty id means that no button
    // was pressed.
    char remove_id[OVRANE_MODERATION_ID_MAX + 1] = "";
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("##mod_list", 3, flags)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 80);
      ImGui::TableSetupColumn("##remove", ImGuiTableColumnFlags_WidthFixed, 84);
      ImGui::TableHeadersRow();
      for (int i = 0; i < count; ++i) {
        char id[OVRANE_MODERATION_ID_MAX + 1], name[OVRANE_MODERATION_LABEL_MAX + 1];
        int level = 0;
        // An entry that cannot be read ends the walk. The break comes before PushID, so ImGui's id
        // stack stays balanced, and EndTable still runs.
        if (!ovrane_moderation_get(i, id, sizeof id, name, sizeof name, &level)) break;
        // Every row has a button with the same "Remove" label. The row index in the id stack keeps
        // their ids apart.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        np_text_tapped(np_col(theme->text), name[0] ? name : "(unknown)");
        ImGui::TableNextColumn();
        if (level == OVRANE_MODERATION_BLOCKED)
          np_text_tapped(np_col(theme->warn), "Blocked");
        else
          np_text_tapped(np_col(theme->text), "Ignored");
        ImGui::TableNextColumn();
        // Removed after the walk: a removal moves the last entry into the
        // freed place, which the walk would then skip.
        if (np_button("Remove", ImVec2(84, 0))) np_copy_text(id, remove_id, sizeof remove_id);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (remove_id[0]) ovrane_moderation_set(remove_id, "", 0);
  }
  ImGui::Spacing();
  if (np_button("Close", ImVec2(0, 0))) m->np_blocklist_open = 0;
  ImGui::EndPopup();
}

}  // namespace

// --- Actions ---------------------------------------------------------------------------------------

int launcher_netplay_settings_save(LauncherModel *m) {
  if (!m) return 0;
  Seal(m->np_netsettings_edit);
  // Refused before anything is changed: the service keeps its address and the dialog stays open.
  if (!m->np_netsettings_edit[0]) return 0;
  const NpTable *np = lobby_table(m);
  // The service gets the new address before np_connect_and_list runs; in the reverse order the
  // connection would be made with the old one. The flag is cleared last, and the result is 1
  // whatever the connection attempt brings.
  np_tell<&NpTable::set_lobby_url>(np, static_cast<const char *>(m->np_netsettings_edit));
  np_copy_text(m->np_netsettings_edit, m->np_service_text, sizeof m->np_service_text);
  np_save_network_settings(m);
  np_connect_and_list(m);
  m->np_netsettings_open = 0;
  return 1;
}

void launcher_netplay_settings_cancel(LauncherModel *m) {
  if (!m) return;
  np_text<&NpTable::lobby_url>(lobby_table(m), m->np_netsettings_edit, sizeof m->np_netsettings_edit);
  m->np_netsettings_open = 0;
}

int launcher_netplay_join_locked(LauncherModel *m) {
  if (!m) return 0;
  OvraneLauncherCNetplayLobby row;
  // The selection is an index into a list that may have changed since the dialog opened, so the
  // row is fetched anew. When the fetch fails, the dialog stays open with the reason.
  if (!np_fetch<&NpTable::lobby_get>(lobby_table(m), &row, static_cast<int>(m->np_selected_lobby))) {
    JoinError("Selected lobby is no longer available.");
    return 0;
  }
  Seal(m->np_join_password);
  int answer = 0;
  switch (np_join_lobby_id(m, row.id, m->np_join_password, row.max_players, &answer)) {
    case kNpJoined:
      s_join_error[0] = 0;
      m->np_join_modal_open = 0;
      return 1;
    case kNpJoinNoPort: JoinError(kNoGuestPort); break;
    case kNpJoinRefused:
      // `answer` is looked at only for a refusal; it starts at 0 and a value without a text of its
      // own falls to the general message.
      JoinError(answer == -2   ? "Incorrect password."
                : answer == -3 ? "No LAN/Direct IP lobby at that address."
                               : "Could not join lobby.");
      break;
    default: JoinError("Could not join lobby."); break;
  }
  return 0;
}

bool launcher_netplay_join_direct_ready(const LauncherModel *m) {
  if (!m) return false;
  // The model is const here, so the address cannot be sealed in place; strnlen stops at the end of
  // the array instead.
  const bool host = strnlen(m->np_join_address, sizeof m->np_join_address) > 0;
  char port[sizeof m->np_join_port];
  np_copy_text(m->np_join_port, port, sizeof port);
  return host && np_port_text_valid(port);
}

int launcher_netplay_join_direct(LauncherModel *m) {
  if (!m) return 0;
  Seal(m->np_join_address);
  Seal(m->np_join_port);
  Seal(m->np_join_password);
  // Room for "lan:" (4), both full arrays and the colon between them. Each array's size already
  // counts a terminator, so two full fields still leave space for the final zero and snprintf does
  // not cut the port.
  char id[4 + sizeof m->np_join_address + 1 + sizeof m->np_join_port];
  snprintf(id, sizeof id, "lan:%s:%s", m->np_join_address[0] ? m->np_join_address : "127.0.0.1",
           m->np_join_port[0] ? m->np_join_port : "7777");
  int answer = 0;
  // A direct join has no list row to take a player limit from, so 0 is passed where
  // launcher_netplay_join_locked passes row.max_players.
  switch (np_join_lobby_id(m, id, m->np_join_password, 0, &answer)) {
    case kNpJoined:
      s_join_error[0] = 0;
      m->np_join_direct_open = 0;
      return 1;
    case kNpJoinNoPort: JoinError(kNoGuestPort); break;
    case kNpJoinRefused:
      JoinError(answer == -2   ? "Incorrect password."
                : answer == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                 "forwarded, and the firewall allows the game port."
                               : "Could not join (lobby full, already started, or game/version mismatch).");
      break;
    default: JoinError("Could not join (lobby full, already started, or game/version mismatch)."); break;
  }
  return 0;
}

// The pointer leads to the shared buffer, so its text changes with the next join or dialog
// opening. It is an empty string when there is no error, never null.
const char *launcher_netplay_join_error(void) { return s_join_error; }

// --- Drawing ----------------------------------------------------------------------------------------

void draw_shell_online_modals(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  DrawNetworkSettings(m, theme);
  DrawJoinLobby(m, theme);
  DrawJoinDirect(m, theme);
  DrawBlockList(m, theme);
}

void draw_lobby_list_footer(LauncherModel *m, const LauncherTheme *theme, float x0, float Y, float W) {
  if (!m || !theme) return;
  const bool lan = m->np_state == 1;
  const Automatch a = ReadAutomatch(lobby_table(m));
  char label[80];
  AutomatchLabel(a, label, sizeof label);
  // The footer's ids apart from the dialogs' titles in the same window.
  ImGui::PushID("np_footer");
  // The three left buttons end at x0 + 500 and the right one starts at x0 + W - 190. At W = 708
  // that is x0 + 518, a gap of 18 pixels; a narrower footer uses the menu.
  if (W >= 708) {
    ImGui::SetCursorPos(ImVec2(x0, Y));
    if (neon_cta("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) np_host_lobby_action(m);
    ImGui::SetCursorPos(ImVec2(x0 + 200, Y));
    if (np_button("Network Settings", ImVec2(170, 46))) OpenNetworkSettings(m);
    ImGui::SetCursorPos(ImVec2(x0 + 380, Y));
    if (np_button("Refresh", ImVec2(120, 46))) np_request_lobby_list(m);
    TooltipOnHover("Reload server lobbies and rescan LAN/Direct IP");
    ImGui::SetCursorPos(ImVec2(x0 + W - 190, Y));
    if (lan) {
      if (np_button("Join Direct", ImVec2(190, 46))) m->np_join_direct_open = 1;
    } else {
      // The press is kept until the tooltip has been handled, because the tooltip must refer to
      // the button as the last item drawn.
      const bool pressed = neon_cta("##np_automatch", label, ImVec2(190, 46), AutomatchEnabled(a), false);
      TooltipOnHover(AutomatchTooltip(a));
      if (pressed) PressAutomatch(m, a);
      if (a.state == 1) {
        char waiting[32];
        snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
        const float w = ImGui::CalcTextSize(waiting).x;
        // Centres the count under the 190 pixel button, 2 pixels below its 46 pixel height. A text
        // 70 pixels wide is moved (190 - 70) / 2 = 60 pixels to the right of the button's left
        // edge.
        ImGui::SetCursorPos(ImVec2(x0 + W - 190 + (190 - w) * 0.5f, Y + 46 + 2));
        np_text_tapped(np_col(theme->text_muted), waiting);
      }
    }
  } else {
    ImGui::SetCursorPos(ImVec2(x0, Y));
    if (np_button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      // The rows sit in a child, which the toolkit does not count as the
      // pop-up: a pick closes the menu here.
      int pick = 0;
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
      if (MenuRow("Host Lobby")) pick = 1;
      if (MenuRow("Network Settings")) pick = 2;
      if (MenuRow("Refresh")) pick = 3;
      if (lan) {
        if (MenuRow("Join Direct")) pick = 4;
      } else {
        if (MenuRow(label, AutomatchEnabled(a))) pick = 5;
        TooltipOnHover(AutomatchTooltip(a));
      }
      ImGui::EndChild();
      if (pick) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      // The pick is carried out after EndPopup, so the action runs outside the menu's window. Case
      // 4 and case 5 exclude each other, since only one of the two rows is drawn.
      switch (pick) {
        case 1: np_host_lobby_action(m); break;
        case 2: OpenNetworkSettings(m); break;
        case 3: np_request_lobby_list(m); break;
        case 4: m->np_join_direct_open = 1; break;
        case 5: PressAutomatch(m, a); break;
        default: break;
      }
    }
  }
  ImGui::PopID();
}
