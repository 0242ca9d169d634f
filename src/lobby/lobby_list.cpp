// The lobby list (view 3), the network settings file, connecting, the
// advertised address, hosting and joining, the ROOM panel and the
// "netplay:" script commands.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "imgui.h"
#include "launcher/launcher_automation.h"
#include "launcher/launcher_emoji.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_select.h"
#include "lobby/launcher_udp_port.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_room_local.h"
#include "lobby/lobby_ui.h"
#include "lobby/lobby_ui_local.h"
#include "lobby/ovrane_moderation.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/text_util.h"
#include "theme/ui_text.h"

// A relative path, so the file is looked up from the process's working directory.
// np_save_network_settings makes the two folders above it.
const char *const kNpNetworkSettingsPath = "saves/netplay/network settings";

namespace {

// Set by the first load even when no file opens, so a missing file is not tried again on every
// frame. draw_netplay also hangs its first-visit work on this flag, and np_network_settings_reset
// makes both happen again.
bool network_settings_loaded = false;
// The host window's message line. It lives outside the model and is emptied when the window is
// closed, on Cancel and after a lobby was created.
char host_create_status[160];

void HostStatus(const char *text) { np_copy_text(text, host_create_status, sizeof host_create_status); }

bool Connected(const NpTable *np) { return np_ask<&NpTable::connected>(np, 0) != 0; }

// Digits only: the blanks and signs that launcher_endpoint_port would accept are refused here. The
// bound is tested after each digit, so a long run cannot overflow value. "65536" fails at its last
// digit, "0" fails the final test, and "0080" passes as 80.
bool PortTextValid(const char *text) {
  if (!text || !text[0]) return false;
  long value = 0;
  for (const char *p = text; *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    value = value * 10 + (*p - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

int RoomLimit(const LauncherModel *m, int lan) { return launcher_model_netplay_room_max_players(m, lan); }

// The seat choice is held to 2..8 first and to the room limit last, so the limit wins: 6 seats
// with a limit of 4 give 4. The limit depends on np_hosting_lan.
int ClampedMaxPlayers(const LauncherModel *m) {
  int n = m->netplay_seats;
  if (n < 2) n = 2;
  if (n > 8) n = 8;
  const int limit = RoomLimit(m, m->np_hosting_lan);
  return n < limit ? n : limit;
}

// Called just before create_lobby by both np_create_lobby and HostCommand, so the host has the
// model's match values when the lobby is made. A slot the host lacks is passed over.
void SendMatchValues(const LauncherModel *m, const NpTable *np) {
  np_tell<&NpTable::set_rollback>(np, static_cast<int>(m->np_rollback));
  np_tell<&NpTable::set_input_prediction>(np, static_cast<int>(m->np_input_prediction));
  np_tell<&NpTable::set_input_delay>(np, static_cast<int>(m->np_input_delay));
}

const char *DiscNote(const LauncherModel *m, const char *fallback) {
  return m->disc_netplay_note[0] ? m->disc_netplay_note : fallback;
}

// Keeps the list free of empty and repeated addresses; the first label given for an address stays.
// The bound of 8 must not exceed the size of np_local_addresses, and np_refresh_host_ip asks for
// the same number of rows.
void AddAddress(LauncherModel *m, const char *address, const char *label) {
  if (!address[0] || m->np_local_address_count >= 8) return;
  for (int i = 0; i < m->np_local_address_count; ++i)
    if (!strcmp(m->np_local_addresses[i].address, address)) return;
  LauncherModel::NpLocalAddress &row = m->np_local_addresses[m->np_local_address_count++];
  np_copy_text(address, row.address, sizeof row.address);
  np_copy_text(label, row.label, sizeof row.label);
}

// A walk over a host count stops at its cap and at the first failed fetch.
int Capped(int count, int cap) { return count < 0 ? 0 : count > cap ? cap : count; }

// Pushes four colours, so the caller must pop four after its widget. The three frame states share
// one shade, 65% of the control colour with its alpha kept, so the field does not light up under
// the mouse.
void ReadOnlyColours(const LauncherTheme *theme) {
  ImVec4 c = np_col(theme->control);
  c.x *= 0.65f;
  c.y *= 0.65f;
  c.z *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, c);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, c);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, c);
  ImGui::PushStyleColor(ImGuiCol_Text, np_col(theme->text_muted));
}

// This and the next two functions adapt the netplay table to the chat panel, which passes back one
// untyped pointer. That pointer must be the NpTable set in draw_netplay. A missing send slot
// answers -1, while a missing count or line slot answers 0.
int ServerChatSend(void *u, const char *t) {
  const NpTable *np = static_cast<const NpTable *>(u);
  return np_ask<&NpTable::server_chat_send>(np, -1, t);
}
int ServerChatCount(void *u) { return np_ask<&NpTable::server_chat_count>(static_cast<const NpTable *>(u), 0); }
int ServerChatGet(void *u, int i, OvraneLauncherCNetplayChatLine *line) {
  return np_fetch<&NpTable::server_chat_get>(static_cast<const NpTable *>(u), line, i);
}

// Draws one row per lobby and leads a double click or the Join button to np_join_selected. The
// selection it stores is an index into the host's list, not a lobby id.
void DrawLobbyTable(LauncherModel *m, const LauncherTheme *theme, const NpTable *np) {
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  // Pushed before BeginTable and popped after its block, so the style stack stays balanced when
  // BeginTable returns false.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    // The cap bounds the work of one frame whatever the host answers: -1 becomes 0 and 1000
    // becomes 256.
    const int count = Capped(np_ask<&NpTable::lobby_count>(np, 0), 256);
    if (count == 0) {
      ImGui::TableNextRow(0, 32);
      ImGui::TableNextColumn();
      np_text_tapped(np_col(theme->text), "No lobbies yet - host one.");
    }
    // Half of what a text line leaves of the 32-pixel row, so a 16-pixel line starts 8 pixels
    // down.
    const float text_pad = (32 - ImGui::GetTextLineHeight()) * 0.5f;
    for (int i = 0; i < count; ++i) {
      OvraneLauncherCNetplayLobby row;
      if (!np_fetch<&NpTable::lobby_get>(np, &row, i)) break;
      // Every row uses the same widget labels; the index on the ID stack is what tells their
      // selectables and Join buttons apart.
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 32);
      ImGui::TableNextColumn();
      // Taken before the selectable moves the cursor. The contents of all five cells are placed
      // against this y.
      const float y = ImGui::GetCursorPosY();
      // The selectable spans the whole row. The overlap flag lets the Join button, drawn later on
      // top of it, take its own clicks, and the double-click flag makes the second press return
      // true as well.
      if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                ImGuiSelectableFlags_AllowDoubleClick,
                            ImVec2(0, 32))) {
        m->np_selected_lobby = i;
        m->np_status[0] = 0;
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
      }
      ImGui::SameLine();
      ImGui::SetCursorPosY(y + text_pad);
      np_draw_country_flag(theme, row.country);
      const char *suffix = row.type == 1 && row.locked ? "  [VAD-Udur] [locked]"
                           : row.type == 1             ? "  [VAD-Udur]"
                           : row.locked                ? "  [locked]"
                                                       : "";
      // The longest suffix has 21 characters, so 32 extra bytes let a full name keep its suffix
      // uncut.
      char title[sizeof row.name + 32];
      snprintf(title, sizeof title, "%s%s", row.name[0] ? row.name : "Unnamed lobby", suffix);
      ImGui::TextUnformatted(title);
      look_tap_text("lobby:", title);
      ImGui::TableNextColumn();
      ImGui::SetCursorPosY(y + text_pad);
      ImGui::Text("%d/%d", row.players, row.max_players);
      ImGui::TableNextColumn();
      ImGui::SetCursorPosY(y + text_pad);
      // Seat numbers need both the permission and at least one spectator seat; a lobby that allows
      // spectators but has 0 seats reads "No".
      if (row.spectators_allowed && row.spectator_seats > 0)
        ImGui::Text("%d/%d", row.spectators, row.spectator_seats);
      else
        ImGui::TextColored(np_col(theme->text_muted), "No");
      ImGui::TableNextColumn();
      ImGui::SetCursorPosY(y + text_pad);
      // A negative latency has no number to show and becomes a dash. An estimate is marked with a
      // tilde, as in "~40 ms".
      if (row.latency_ms < 0)
        ImGui::TextColored(np_col(theme->text_muted), "—");
      else if (row.latency_estimated)
        ImGui::TextColored(np_col(theme->text_muted), "~%d ms", row.latency_ms);
      else
        ImGui::Text("%d ms", row.latency_ms);
      ImGui::TableNextColumn();
      ImGui::SetCursorPosY(y + 4);
      // Centres the 64-pixel button in the cell: with 80 pixels free it moves right by 8.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) * 0.5f);
      if (np_button("Join", ImVec2(64, 24), launcher_model_netplay_disc_ok(m) != 0)) {
        // np_join_selected works from np_selected_lobby alone, so the button's own row must be
        // selected first. Clearing the status means that a message shown afterwards belongs to
        // this attempt.
        m->np_selected_lobby = i;
        m->np_status[0] = 0;
        np_join_selected(m);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void DrawOnlinePanel(LauncherModel *m, const LauncherTheme *theme, const NpTable *np) {
  const int count = Capped(np_ask<&NpTable::players_online_count>(np, 0), 512);
  ImGui::TextColored(np_col(theme->accent2), "PLAYERS ONLINE");
  ImGui::SameLine();
  ImGui::TextColored(np_col(theme->text_muted), "%d", count);
  // The hover test refers to the last item drawn, which is the number and not the heading.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Players on the lobby server for this game.");
  if (count == 0) {
    ImGui::TextUnformatted("Nobody else is online for this game.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      OvraneLauncherCNetplayOnlinePlayer p;
      if (!np_fetch<&NpTable::players_online_get>(np, &p, i)) break;
      // The local player is shown whatever the block list says. The skip comes before PushID, so
      // continue leaves the ID stack balanced.
      if (!p.local && ovrane_moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26);
      ImGui::TableNextColumn();
      np_draw_country_flag(theme, p.country);
      char shown[256];
      emoji_display(p.name[0] ? p.name : "Player", shown, sizeof shown);
      if (p.local) {
        ImGui::TextColored(np_col(theme->accent2), "%s", shown);
        ImGui::SameLine();
        ImGui::TextColored(np_col(theme->text_muted), "(you)");
      } else {
        ImGui::TextUnformatted(shown);
        // The menu gets the name as the host gave it, not the text prepared for display. The local
        // player's row has no menu.
        np_player_menu(m, theme, p.account_id, p.name, nullptr);
        if (ovrane_moderation_is_ignored(p.account_id)) {
          ImGui::SameLine();
          ImGui::TextColored(np_col(theme->text_muted), "(ignored)");
        }
      }
      ImGui::TableNextColumn();
      if (p.in_lobby) {
        if (p.hosting)
          ImGui::TextColored(np_col(theme->good), "Hosting");
        else
          ImGui::TextColored(np_col(theme->text), "In lobby");
        // Tests the "Hosting" or "In lobby" label just drawn; an item added in between would take
        // over the tooltip.
        if (p.lobby_name[0] && ImGui::IsItemHovered()) {
          char lobby[256];
          emoji_display(p.lobby_name, lobby, sizeof lobby);
          ImGui::SetTooltip("%s", lobby);
        }
      } else {
        ImGui::TextColored(np_col(theme->text_muted), "Browsing");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

// --- Network settings file ----------------------------------------------------------------

void np_network_settings_reset(void) { network_settings_loaded = false; }

// Reads key=value lines into the model. Lines without "=", empty values and unknown keys are
// skipped, so the model keeps what it had. The line "preferred_port=8000" stores the text "8000"
// as it stands; np_can_create_lobby judges later whether it is a valid port.
void np_load_network_settings(LauncherModel *m) {
  if (!m || network_settings_loaded) return;
  network_settings_loaded = true;
  FILE *f = OpenRegularFile(kNpNetworkSettingsPath);
  if (!f) return;
  char piece[320];  // the rest of a longer line is dropped, never read as a line
  TextLine read;
  while (ReadTextLine(f, piece, sizeof piece, &read)) {
    // Only the first "=" splits the line, so a server address may contain that character itself.
    char *eq = strchr(piece, '=');
    if (!eq) continue;
    *eq = 0;
    const char *key = piece, *value = eq + 1;
    if (!value[0]) continue;
    if (!strcmp(key, "lobby_url")) {
      np_copy_text(value, m->np_service_text, sizeof m->np_service_text);
    } else if (!strcmp(key, "preferred_ip")) {
      // One saved value feeds two fields: np_address is what the host window shows and
      // np_create_lobby uses, while np_preferred_ip is what np_refresh_host_ip looks for among the
      // machine's addresses.
      np_copy_text(value, m->np_address, sizeof m->np_address);
      np_copy_text(value, m->np_preferred_ip, sizeof m->np_preferred_ip);
    } else if (!strcmp(key, "preferred_port")) {
      np_copy_text(value, m->np_host_port, sizeof m->np_host_port);
    }
  }
  fclose(f);
}

// Answers 1 only when the file was replaced. A null model, a text that does not fit, a refused
// target and a failed write all give 0. The model is not changed in any case, so its values still
// hold for this run.
int np_save_network_settings(LauncherModel *m) {
  if (!m) return 0;
  // The parent must come before the child. A folder that already exists makes mkdir fail without
  // effect, and a folder that could not be made shows up as a failed store below.
  mkdir("saves", 0755);
  mkdir("saves/netplay", 0755);
  char text[256 + 64 + 16 + 64];
  const int n = snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->np_service_text,
                         m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_address, m->np_host_port);
  // A cut text would lose the end of a setting or a whole line, so nothing is written when it does
  // not fit.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return 0;
  // The rename would replace a file the player made read-only, or a FIFO
  // or folder under the name, as if it were ours: it is left as it is.
  if (const char *why = PlayerFileRefusal(kNpNetworkSettingsPath)) {
    fprintf(stderr, "[ovu] %s %s; it was not written, and the online settings are kept for this run only\n",
            kNpNetworkSettingsPath, why);
    return 0;
  }
  // Replaced whole: a failed write keeps the settings already on disk.
  if (ovrane_atomic_file_store(kNpNetworkSettingsPath, text, static_cast<size_t>(n))) return 1;
  // Copied at once, because a later library call may change errno before the message is built.
  const int e = errno;
  fprintf(stderr, "[ovu] %s could not be written; the online settings are kept for this run only (%s)\n",
          kNpNetworkSettingsPath, strerror(e));
  return 0;
}

// --- Connect, list, addresses ------------------------------------------------------------------

void np_connect_and_list(LauncherModel *m) {
  const NpTable *np = lobby_table(m);
  if (!np) return;
  // The name is sent first, so the host has it before a connection is started or the list is
  // refreshed.
  if (np->set_name && m->settings.player_name[0]) np->set_name(np->user, m->settings.player_name);
  if (Connected(np)) {
    np_tell<&NpTable::refresh_lobbies>(np);
    m->np_list_requested = 1;
    return;
  }
  // A connection is started only when none is under way, so repeated requests do not stack
  // attempts. The list refresh is asked for in both cases.
  if (!np_ask<&NpTable::connecting>(np, 0)) np_ask<&NpTable::connect>(np, 0);
  np_tell<&NpTable::refresh_lobbies>(np);
  m->np_list_requested = 1;
  // draw_netplay recognises this message by its first 10 characters, "Connecting", and clears it
  // once connected or replaces it when the attempt ends. A new wording must keep that beginning.
  np_status_set(m, "Connecting to lobby server…");
}

void np_request_lobby_list(LauncherModel *m) {
  if (!m) return;
  // State 1 is the LAN mode: it lists from source 1 and starts no server connection. Every other
  // state goes through the lobby server.
  if (m->np_state == 1) {
    const NpTable *np = lobby_table(m);
    np_tell<&NpTable::set_list_source>(np, 1);
    np_tell<&NpTable::refresh_lobbies>(np);
    m->np_list_requested = 1;
    m->np_status[0] = 0;
  } else {
    np_connect_and_list(m);
  }
  // The selection is an index into the old list, so it means nothing for the new one.
  m->np_selected_lobby = -1;
}

void np_refresh_host_ip(LauncherModel *m) {
  const NpTable *np = lobby_table(m);
  if (!np) return;
  // The address list is rebuilt from nothing on each call. The slot that lists addresses is asked
  // first, and the single-address slot only when that gave none.
  m->np_local_address_count = 0;
  memset(m->np_local_addresses, 0, sizeof m->np_local_addresses);
  if (np->local_address) {
    for (int i = 0; i < 8; ++i) {
      OvraneLauncherCNetplayAddress row;
      if (!np_fetch<&NpTable::local_address>(np, &row, i)) break;
      AddAddress(m, row.address, row.label);
    }
  }
  if (m->np_local_address_count == 0 && np->local_ip) {
    char address[64];
    if (np_fill<&NpTable::local_ip>(np, address, sizeof address) && address[0]) AddAddress(m, address, "Local network");
  }
  if (m->np_local_address_count == 0) {
    // np_can_create_lobby refuses this exact word. np_preferred_ip is left alone, so the player's
    // choice can be found again by a later refresh when the network is back.
    np_copy_text("Unavailable", m->np_address, sizeof m->np_address);
    return;
  }
  // The preferred address is kept while the machine still has it. When it is gone, pick stays 0,
  // and the first address becomes both the current and the preferred one. This changes the model
  // only; the file is written by a later save.
  const char *want = m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_address;
  int pick = 0;
  for (int i = 0; i < m->np_local_address_count; ++i)
    if (!strcmp(m->np_local_addresses[i].address, want)) {
      pick = i;
      break;
    }
  np_copy_text(m->np_local_addresses[pick].address, m->np_address, sizeof m->np_address);
  np_copy_text(m->np_local_addresses[pick].address, m->np_preferred_ip, sizeof m->np_preferred_ip);
}

// --- Hosting ----------------------------------------------------------------------------------------

const char *np_host_create_status(void) { return host_create_status; }

// Opens the host window; the lobby itself is made later by np_create_lobby. The disc is checked
// first, then the player name, and an empty name opens the name prompt instead of the host window.
void np_host_lobby_action(LauncherModel *m) {
  if (!m) return;
  if (!launcher_model_netplay_disc_ok(m)) {
    np_status_set(m, DiscNote(m, "Mount the supported .cue dump before hosting."));
    return;
  }
  const char *name = np_effective_name(m);
  if (!name[0]) {
    np_copy_text(name, m->np_name_edit, sizeof m->np_name_edit);
    m->np_name_error[0] = 0;
    m->np_name_modal_open = 1;
    return;
  }
  // Set before the window opens, because the seat limit, the port check and the create call all
  // read it. State 2 also needs the lobby server, so its connection is started while the player
  // fills in the fields.
  m->np_hosting_lan = m->np_state == 1;
  if (m->np_state == 2) np_connect_and_list(m);
  np_refresh_host_ip(m);
  if (!m->np_lobby_title[0]) snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", np_effective_name(m));
  // A password left from an earlier lobby is dropped, while a title that is already there is kept.
  m->np_lobby_password[0] = 0;
  m->np_host_modal_open = 1;
}

// Decides whether the Create Lobby button is enabled. "Unavailable" is what np_refresh_host_ip
// writes when it finds no address, so that word and "Detecting..." count as having none.
bool np_can_create_lobby(const LauncherModel *m) {
  if (!m || !PortTextValid(m->np_host_port)) return false;
  if (!m->np_address[0] || !strcmp(m->np_address, "Unavailable") || !strcmp(m->np_address, "Detecting..."))
    return false;
  return launcher_model_netplay_disc_ok(m) != 0;
}

// Creates the lobby from the host window's fields. 1 means the host accepted it and the model now
// describes the room. 0 leaves the window open and the room fields unchanged; a refused name is
// explained in np_host_error, disc, port and host failures in host_create_status.
int np_create_lobby(LauncherModel *m) {
  const NpTable *np = lobby_table(m);
  if (np && m->np_lobby_title[0] && np->name_rejected && np->name_rejected(np->user, m->np_lobby_title)) {
    np_copy_text("That lobby name can't be used. Please rename the lobby.", m->np_host_error, sizeof m->np_host_error);
    return 0;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    HostStatus(DiscNote(m, "Disc TOC not valid for netplay."));
    return 0;
  }
  if (!np || !np->create_lobby) return 0;
  // Starts the connection again if it is not up; when it is, this only sends the name and
  // refreshes the list.
  if (m->np_state == 2) np_connect_and_list(m);
  char endpoint[96];
  snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_address[0] ? m->np_address : "127.0.0.1",
           m->np_host_port[0] ? m->np_host_port : "7777");
  const int port = launcher_endpoint_port(endpoint);
  // Worded before the port search, because it names the port the player asked for. It serves both
  // a failed search here and an answer of -4 from create_lobby.
  char port_message[160];
  if (m->np_hosting_lan)
    snprintf(port_message, sizeof port_message, "Port %s is already in use. Choose a different port for this LAN lobby.",
             m->np_host_port);
  else
    snprintf(port_message, sizeof port_message, "No free UDP port near %s. Try again.", m->np_host_port);
  // An online lobby may move to another port: when 7777 and 7778 are taken, the search gives 7779
  // and the endpoint is rewritten to match. A LAN lobby uses the port as entered or is refused.
  if (!m->np_hosting_lan) {
    const int free_port = launcher_udp_find_free_port(port, 32);
    if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      HostStatus(port_message);
      return 0;
    }
  } else if (!launcher_udp_port_available(port)) {
    HostStatus(port_message);
    return 0;
  }
  const char *name = m->np_lobby_title[0] ? m->np_lobby_title : "Netplay Lobby";
  const int max_players = ClampedMaxPlayers(m);
  SendMatchValues(m, np);
  const int answer = np->create_lobby(np->user, name, endpoint, m->np_lobby_password,
                                      static_cast<const OvraneLauncherCSettings *>(&m->settings), m->np_hosting_lan,
                                      max_players);
  // Treated as a port failure. The probe closes its socket before create_lobby runs, so a port
  // that was free above can be taken by the time the host binds it.
  if (answer == -4) {
    HostStatus(port_message);
    return 0;
  }
  if (answer != 0) {
    HostStatus("Could not create lobby.");
    return 0;
  }
  // The port really used goes back into the field and the settings file: after a move from 7777 to
  // 7779, the next search starts at 7779. The preferred address is set before the save because the
  // save writes it.
  const char *colon = strrchr(endpoint, ':');
  np_copy_text(colon ? colon + 1 : "7777", m->np_host_port, sizeof m->np_host_port);
  np_copy_text(endpoint, m->np_room_endpoint, sizeof m->np_room_endpoint);
  np_copy_text(m->np_address, m->np_preferred_ip, sizeof m->np_preferred_ip);
  np_save_network_settings(m);
  m->np_room_players = max_players;
  host_create_status[0] = 0;
  // A lobby meant to be online still counts as a LAN room when the host reports that it is not
  // connected. The ROOM panel picks its layout by this flag, and np_in_room falls back to it when
  // the host has no in_room slot.
  m->np_lan_room = m->np_hosting_lan ? 1 : (np->connected ? !Connected(np) : 0);
  m->np_host_modal_open = 0;
  return 1;
}

// np_host_modal_open is the switch: while it is set, the popup is opened here if it is not open
// yet. The fields edit the model directly, so np_create_lobby needs no hand-over.
void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  if (!m->np_host_modal_open) {
    host_create_status[0] = 0;
    return;
  }
  const NpTable *np = lobby_table(m);
  if (!ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  // A false answer means no popup was begun, so EndPopup must not be called on this path.
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("Lobby name");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", m->np_lobby_title, sizeof m->np_lobby_title);
  // A refused name keeps its message under the field until the player changes the text.
  if (ImGui::IsItemEdited()) {
    m->np_host_error[0] = 0;
  } else if (m->np_host_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
    ImGui::TextColored(np_col(theme->warn), "%s", m->np_host_error);
    ImGui::PopTextWrapPos();
  }
  // When the host offers lobby types, the type fixes the seats on each frame, 4 for type 1 and 2
  // otherwise, and the player combo is disabled. The choice is kept by the host and not in the
  // model, so a pick is read back on the next frame.
  const bool types = np && np_ask<&NpTable::lobby_types_offered>(np, 0) != 0;
  const int type = types ? np_ask<&NpTable::lobby_type>(np, 0) : 0;
  if (types) {
    static const char *const kTypes[2] = {"Standard — 1 console, 2 players", "VAD-Udur — 2 consoles, 4 players"};
    ImGui::TextUnformatted("Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kTypes[type == 1 ? 1 : 0])) {
      for (int i = 0; i < 2; ++i)
        if (ImGui::Selectable(kTypes[i], (type == 1 ? 1 : 0) == i)) np_tell<&NpTable::set_lobby_type>(np, i);
      ImGui::EndCombo();
    }
    if (type == 1) {
      ImGui::SameLine();
      ImGui::TextColored(np_col(theme->text_muted), "P1/P2 on console A, P3/P4 on console B");
    }
    m->netplay_seats = type == 1 ? 4 : 2;
  }
  // Despite its name, lan_limit is the limit of the current mode; it equals online_limit when
  // hosting online. That is why the LAN note further down also tests np_hosting_lan.
  const int lan_limit = RoomLimit(m, m->np_hosting_lan);
  const int online_limit = RoomLimit(m, 0);
  const int limit = m->np_hosting_lan ? lan_limit : online_limit;
  // The room limit is applied last so that it has the final word, as in ClampedMaxPlayers. Here
  // the result is written back, so the combo shows the value that will be used.
  if (m->netplay_seats < 2) m->netplay_seats = 2;
  if (m->netplay_seats > 8) m->netplay_seats = 8;
  if (m->netplay_seats > limit) m->netplay_seats = limit;
  ImGui::TextUnformatted("Max Players");
  const bool disabled = limit <= 2 || types;
  ImGui::BeginDisabled(disabled);
  ImGui::SetNextItemWidth(140);
  char preview[16];
  snprintf(preview, sizeof preview, "%d", m->netplay_seats);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    const int top = lan_limit < 8 ? lan_limit : 8;
    for (int n = 2; n <= top; ++n) {
      char label[16];
      snprintf(label, sizeof label, "%d", n);
      if (ImGui::Selectable(label, n == m->netplay_seats)) {
        m->netplay_seats = n;
        const int answer = np_ask<&NpTable::set_max_players>(np, -1, n);
        // The host's answer to a new seat count also settles rollback: 0 turns it off and a
        // positive answer turns it on. A negative one, which a missing slot gives too, leaves the
        // setting alone.
        if (answer >= 0) m->np_rollback = answer != 0;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  if (m->np_hosting_lan && !types && lan_limit < online_limit) {
    ImGui::SameLine();
    ImGui::TextColored(np_col(theme->text_muted), "(LAN / Direct IP rooms are %d-player)", lan_limit);
    ImGui::TextColored(np_col(theme->text_muted), "Host online for up to %d players.", online_limit);
  } else if (disabled) {
    ImGui::SameLine();
    ImGui::TextColored(np_col(theme->text_muted), "%s",
                       types ? (type == 1 ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)");
  }
  // Shown only when the host can both report and change the setting. The model keeps no copy; the
  // checkbox starts from the host's value on every frame.
  if (!m->np_hosting_lan && np && np->spectators_allowed && np->set_spectators_allowed) {
    bool allow = np->spectators_allowed(np->user) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allow)) np->set_spectators_allowed(np->user, allow ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(np_col(theme->text_muted), "up to %d, on top of the players", 4);
  }
  if (ImGui::BeginTable("##host_lan_conn", 2)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Advertised IP Address");
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // With fewer than two addresses there is nothing to choose, so the field is read-only but can
    // still be copied.
    if (m->np_local_address_count < 2) {
      np_copyable_readonly_input("##host_ip", m->np_address, sizeof m->np_address, theme);
    } else {
      // Row 0 is shown when np_address is not on the list.
      int shown = 0;
      for (int i = 0; i < m->np_local_address_count; ++i)
        if (!strcmp(m->np_local_addresses[i].address, m->np_address)) shown = i;
      auto label_of = [&](int i, char *out, size_t size) {
        const LauncherModel::NpLocalAddress &a = m->np_local_addresses[i];
        if (a.label[0])
          snprintf(out, size, "%s (%s)", a.address, a.label);
        else
          snprintf(out, size, "%s", a.address);
      };
      char label[160];
      label_of(shown, label, sizeof label);
      if (ui_text_begin_combo("##host_ip", label)) {  // interface names come from the system
        for (int i = 0; i < m->np_local_address_count; ++i) {
          label_of(i, label, sizeof label);
          ImGui::PushID(i);
          if (ui_text_selectable(label, i == shown)) {
            // A pick counts as the player's preference and is saved at once, whether or not a
            // lobby is created afterwards.
            np_copy_text(m->np_local_addresses[i].address, m->np_address, sizeof m->np_address);
            np_copy_text(m->np_local_addresses[i].address, m->np_preferred_ip, sizeof m->np_preferred_ip);
            np_save_network_settings(m);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once when the field is left after a change, not at every key. The decimal filter still
    // lets signs and dots through; np_can_create_lobby refuses those.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }
  ImGui::TextUnformatted("Password (optional)");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", m->np_lobby_password, sizeof m->np_lobby_password,
                   ImGuiInputTextFlags_Password);
  if (np_button("Cancel", ImVec2(120, 0))) {
    // The flag must be cleared together with closing the popup, or the next frame would open it
    // again.
    m->np_host_modal_open = 0;
    host_create_status[0] = 0;
    ImGui::CloseCurrentPopup();
  } else {
    ImGui::SameLine();
    const bool accepted = launcher_model_netplay_disc_ok(m) != 0;
    const bool create = np_button("Create Lobby", ImVec2(150, 0), np_can_create_lobby(m));
    // The button is disabled in just this case, and ImGui reports no hover on a disabled item
    // without this flag.
    if (!accepted && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", DiscNote(m, "Mount the supported .cue dump for netplay."));
    // On success np_create_lobby has already cleared np_host_modal_open, so only the popup is left
    // to close.
    if (create && np_create_lobby(m)) ImGui::CloseCurrentPopup();
  }
  if (host_create_status[0]) np_text_tapped(np_col(theme->warn), host_create_status);
  ImGui::EndPopup();
}

// --- Joining ----------------------------------------------------------------------------------------

void np_join_selected(LauncherModel *m) {
  const NpTable *np = lobby_table(m);
  if (!np) return;
  if (m->np_selected_lobby < 0) {
    np_status_set(m, "Select a lobby from the server list.");
    return;
  }
  // Fetched again by index, because the list may have changed since the row was drawn.
  OvraneLauncherCNetplayLobby row;
  if (!np_fetch<&NpTable::lobby_get>(np, &row, static_cast<int>(m->np_selected_lobby))) {
    np_status_set(m, "Selected lobby is no longer available.");
    return;
  }
  // A locked lobby opens the password prompt, with any earlier password cleared, instead of
  // sending a join without one.
  if (row.locked) {
    m->np_join_password[0] = 0;
    m->np_join_modal_open = 1;
    return;
  }
  int answer = 0;
  const int joined = np_join_lobby_id(m, row.id, "", row.max_players, &answer);
  if (joined == kNpJoinNoPort)
    np_status_set(m, "No free UDP port near 7778. Try again.");
  else if (joined == kNpJoinRefused && answer == -3)
    np_status_set(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  else if (joined == kNpJoinRefused)
    np_status_set(m, "Could not join lobby.");
}

// Picks a free guest port, asks the host to join, and fills the room fields only on success; a
// failure leaves the model as it was. The id "lan:host:7777" marks a LAN room and stores
// "host:7777" as its endpoint, while an id without the prefix clears both.
int np_join_lobby_id(LauncherModel *m, const char *id, const char *password, int max_players, int *answer) {
  if (answer) *answer = 0;
  const NpTable *np = lobby_table(m);
  if (!np || !np->join_lobby || !id) return kNpJoinUnavailable;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) return kNpJoinNoPort;
  const int result = np->join_lobby(np->user, id, password ? password : "", bind);
  if (result != 0) {
    if (answer) *answer = result;
    return kNpJoinRefused;
  }
  if (!strncmp(id, "lan:", 4)) {
    m->np_lan_room = 1;
    np_copy_text(id + 4, m->np_room_endpoint, sizeof m->np_room_endpoint);
  } else {
    m->np_lan_room = 0;
    m->np_room_endpoint[0] = 0;
  }
  // A size of 0 or 1 is taken as not given and replaced by the limit for this kind of room, so
  // np_lan_room must be set first.
  m->np_room_players = max_players > 1 ? max_players : RoomLimit(m, m->np_lan_room);
  return kNpJoined;
}

bool np_port_text_valid(const char *text) { return PortTextValid(text); }

// --- Room following -----------------------------------------------------------------------------

int launcher_netplay_in_room(const LauncherModel *m) {
  const NpTable *np = lobby_table(m);
  if (!np) return 0;
  return np_in_room(np, m->np_lan_room);
}

void launcher_netplay_clear_room(LauncherModel *m) {
  if (!m) return;
  m->np_lan_room = 0;
  // Makes draw_netplay ask for a new list on its next frame.
  m->np_list_requested = 0;
  m->np_lobby_settings_open = 0;
  m->np_lobby_mods_open = 0;
  // However the room was left (Leave, a kick, a closed lobby), the next
  // one starts with its own size and asks for the game file again.
  m->np_room_players = 0;
  s_lobby_rom_dismissed = false;
  g_lobby_settings_synced = false;
}

// --- Lobby list frame ---------------------------------------------------------------------------

void draw_netplay(LauncherModel *m, const LauncherTheme *theme) {
  const NpTable *np = lobby_table(m);
  if (!np || !theme) return;
  // A sign-in state other than 2 sends the online mode to view 9. A host without that slot answers
  // 0 through the fallback and is sent there as well.
  if (m->np_state == 2 && np_ask<&NpTable::signin_state>(np, 0) != 2) {
    launcher_model_set_view(m, 9);
    return;
  }
  np_display_size_combo(m);
  // First-visit work, done once until np_network_settings_reset. The settings are loaded first,
  // because np_refresh_host_ip looks for the preferred address they hold.
  if (!network_settings_loaded) {
    np_load_network_settings(m);
    char url[256];
    snprintf(url, sizeof url, "%s", m->np_service_text);
    // Opened only to see whether the file is there. Without one, the host is not told any server
    // address.
    FILE *probe = OpenRegularFile(kNpNetworkSettingsPath);
    if (probe) {
      fclose(probe);
      if (url[0]) np_tell<&NpTable::set_lobby_url>(np, static_cast<const char *>(url));
    }
    np_tell<&NpTable::first_visit_b>(np, 1);
    np_tell<&NpTable::first_visit_a>(np, 1);
    np_refresh_host_ip(m);
  }
  // np_name_prompted lets this prompt open by itself only once, so closing it without a name does
  // not bring it back on the next frame. np_host_lobby_action still asks when it needs a name.
  if (!np_effective_name(m)[0] && !m->np_name_modal_open && !m->np_name_prompted) {
    m->np_name_prompted = 1;
    np_copy_text(np_effective_name(m), m->np_name_edit, sizeof m->np_name_edit);
    m->np_name_error[0] = 0;
    m->np_name_modal_open = 1;
  }
  if (!m->np_list_requested) np_request_lobby_list(m);
  // Polled before the questions about errors, a pending launch and the connection, so the host has
  // had its turn this frame when they are asked.
  np_tell<&NpTable::poll>(np);
  np_ingest_last_error(m, np);
  if (np_ask<&NpTable::launch_pending>(np, 0)) np_try_launch(m);
  const bool connected = Connected(np);
  const bool connecting = np_ask<&NpTable::connecting>(np, 0) != 0;
  // Only a status beginning with "Connecting" is changed; other messages stay. Once a list was
  // requested, being neither connected nor connecting means the attempt has ended without success.
  if (connected) {
    if (!strncmp(m->np_status, "Connecting", 10)) m->np_status[0] = 0;
  } else if (!connecting && m->np_list_requested && !strncmp(m->np_status, "Connecting", 10)) {
    np_status_set(m, "Could not reach lobby server.");
  }
  const bool online = m->np_state != 1;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The player panel needs both of its slots and 880 pixels of width. At 1000 pixels the lobby
  // list keeps 1000 - 300 - 20 = 680.
  const bool side = online && np->players_online_count && np->players_online_get && avail.x >= 880;
  const bool chat = online && np->server_chat_send && np->server_chat_count && np->server_chat_get &&
                    np->connected && connected;
  const float spacing = 2 * ImGui::GetStyle().ItemSpacing.y;
  const float s = spacing > 10 ? spacing : 10;
  const float lobby_w = side ? avail.x - 300 - 20 : avail.x;
  // Leaves room for the 230-pixel chat box, the gap s and 2 spare pixels: 700 available with a gap
  // of 16 gives 452. Without chat, or with 430 pixels or fewer, the height passed is 0.
  const float lobby_h = chat && avail.y > 430 ? avail.y - 230 - s - 2 : 0;
  if (begin_container("netplay_lobbies", ImVec2(lobby_w, lobby_h), false, 0)) {
    ImGui::TextColored(np_col(theme->accent2), "LOBBIES");
    if (m->np_status[0]) np_text_tapped(np_col(theme->warn), m->np_status);
    np_push_blocks(m);
    // The source is set on each frame before the table counts and fetches its rows: 1 for the LAN
    // mode and 2 for the rest.
    np_tell<&NpTable::set_list_source>(np, online ? 2 : 1);
    DrawLobbyTable(m, theme, np);
  }
  // Called whether or not begin_container returned true, since ImGui wants every child window
  // ended.
  ImGui::EndChild();
  if (side) {
    ImGui::SameLine(0, 20);
    if (begin_container("netplay_online", ImVec2(300, lobby_h), false, 0)) DrawOnlinePanel(m, theme, np);
    ImGui::EndChild();
  }
  if (chat) {
    ImGui::Dummy(ImVec2(0, s));
    if (begin_container("netplay_server_chat", ImVec2(0, 230), false, 0)) {
      // The panel's pointer is not const, so the const is cast away here; the three adapters
      // restore it before they use the table.
      const ChatPanelIo io = {const_cast<NpTable *>(np), ServerChatSend, ServerChatCount, ServerChatGet};
      draw_chat_panel(m, theme, io, "server_chat", "SERVER CHAT",
                      "Everyone online for this game sees this — no history, only what is said while you are here.",
                      "Message everyone playing this game…", "Server chat is not available right now.",
                      m->np_server_chat_input, &m->np_server_chat_seq, &m->np_server_chat_refocus);
    }
    ImGui::EndChild();
  }
}

void draw_netplay_online_modals(LauncherModel *m, const LauncherTheme *theme) {
  draw_netplay_host_modal(m, theme);
  draw_netplay_report_modal(m, theme);
  if (lobby_table(m)) draw_netplay_automatch_modal(m, theme);
}

// --- ROOM panel and read-only field ---------------------------------------------------------------

void np_copyable_readonly_input(const char *label, char *text, size_t size, const LauncherTheme *theme) {
  if (!text || !theme) return;
  ReadOnlyColours(theme);
  // A read-only input, unlike plain text, lets the player select and copy its contents.
  ImGui::InputText(label, text, size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme *theme, const NpTable *np) {
  if (!m || !theme) return;
  ImGui::TextColored(np_col(theme->accent2), "ROOM");
  if (m->np_lan_room) {
    // Works on copies, because the split writes a NUL over the last colon and the endpoint in the
    // model must stay whole. "host:7780" is shown as "host" and "7780"; without a colon the port
    // reads 7777.
    char address[96], port[16];
    np_copy_text(m->np_room_endpoint, address, sizeof address);
    char *colon = strrchr(address, ':');
    if (colon) {
      np_copy_text(colon + 1, port, sizeof port);
      *colon = 0;
    } else {
      np_copy_text("7777", port, sizeof port);
    }
    // The flag is set before the host is asked, so this panel, drawn on every frame, asks once. A
    // failure is kept as "Unavailable" and is not retried while the flag stays set.
    if (!m->np_public_ip_asked) {
      m->np_public_ip_asked = 1;
      if (!m->netplay_on || !np || !np->public_ip ||
          !np_fill<&NpTable::public_ip>(np, m->np_public_ip, sizeof m->np_public_ip) || !m->np_public_ip[0])
        np_copy_text("Unavailable", m->np_public_ip, sizeof m->np_public_ip);
    }
    const float right = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::TextUnformatted("LAN IP Address");
    ImGui::SameLine(x0 + right - 96);
    ImGui::TextUnformatted("Port");
    ImGui::SetNextItemWidth(right - 96 - ImGui::GetStyle().ItemSpacing.x);
    np_copyable_readonly_input("##lobby_ip", address, sizeof address, theme);
    ImGui::SameLine(x0 + right - 96);
    ImGui::SetNextItemWidth(96);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, theme);
    ImGui::TextUnformatted("Public IP Address");
    const float square = ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(right - square - ImGui::GetStyle().ItemSpacing.x);
    np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, theme);
    ImGui::SameLine();
    // The click result is not used; the button is only something to hover for the help text.
    np_button("?", ImVec2(square, square));
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(
          "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the "
          "Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join "
          "Direct with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
          "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
          "connect.");
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    return;
  }
  // The host's own address comes first, then the text from the settings, then a plain label, so
  // the field is not empty.
  char server[256];
  np_text<&NpTable::lobby_url>(np, server, sizeof server);
  if (!server[0]) np_copy_text(m->np_service_text[0] ? m->np_service_text : "lobby server", server, sizeof server);
  ImGui::TextUnformatted("Lobby Server");
  ImGui::SetNextItemWidth(-1);
  np_copyable_readonly_input("##lobby_server", server, sizeof server, theme);
  if (np_fill<&NpTable::relay_info>(np, m->np_relay_text, sizeof m->np_relay_text) && m->np_relay_text[0]) {
    ImGui::TextUnformatted("Match Relay");
    ImGui::TextWrapped("%s", m->np_relay_text);
  }
}

// --- "netplay:" script commands -------------------------------------------------------------------------

namespace {

// Tells whether the "play" command may start the match. It needs two seated players, all remote
// ones among them ready, an accepted disc and no files owed. Spectators and members without a seat
// are passed over, and the local player's own ready mark is not asked for.
bool ReadyToPlay(LauncherModel *m, const NpTable *np) {
  int seated = 0;
  const int count = Capped(np_ask<&NpTable::member_count>(np, 0), 64);
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCNetplayMember row;
    if (!np_fetch<&NpTable::member_get>(np, &row, i)) break;
    if (row.seat < 0 || row.spectator) continue;
    ++seated;
    if (!row.local && !row.ready) return false;
  }
  if (seated < 2 || !launcher_model_netplay_disc_ok(m)) return false;
  if (np_ask<&NpTable::lobby_missing_mod_count>(np, 0) != 0) return false;
  // Nobody may still owe files the lobby's mods need, the host included.
  LobbySnapshot room;
  np_lobby_snapshot(m, np, &room);
  return room.waiting_count == 0 && room.files_count == 0 && room.local_missing_count == 0;
}

// Counts the other members, spectators included, and finds their highest round trip: 30, 80 and 55
// ms give 3 peers and 80. worst starts at 0, so a negative value has no effect.
void RoomPeers(const NpTable *np, int *peers, int *worst) {
  *peers = 0;
  *worst = 0;
  const int count = Capped(np_ask<&NpTable::member_count>(np, 0), 64);
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCNetplayMember row;
    if (!np_fetch<&NpTable::member_get>(np, &row, i)) break;
    if (row.local) continue;
    ++*peers;
    if (row.rtt_ms > *worst) *worst = row.rtt_ms;
  }
}

// Hosts a LAN room from a script: 1 on success, otherwise -1. The endpoint must have 1 to 95
// characters and its port must be free now; a text without a valid port is probed as 7777 but
// handed to the host as written.
int HostCommand(LauncherModel *m, const NpTable *np, const char *endpoint) {
  if (!np->create_lobby || !launcher_model_netplay_disc_ok(m)) return -1;
  const size_t len = strlen(endpoint);
  if (len == 0 || len > 95 || !launcher_udp_port_available(launcher_endpoint_port(endpoint))) return -1;
  SendMatchValues(m, np);
  const int max_players = ClampedMaxPlayers(m);
  if (np->create_lobby(np->user, "Native LAN check", endpoint, "", static_cast<const OvraneLauncherCSettings *>(&m->settings),
                       1, max_players) != 0)
    return -1;
  m->np_lan_room = 1;
  m->np_hosting_lan = 1;
  m->np_room_players = max_players;
  np_copy_text(endpoint, m->np_room_endpoint, sizeof m->np_room_endpoint);
  fprintf(stderr, "[dbg] netplay-host seated=%d auto=%d\n", np_ask<&NpTable::in_room>(np, 0),
          m->np_delay_manual ? 0 : 1);
  return 1;
}

// args is an address, a comma and the bind text, split at the first comma. The script chooses the
// bind endpoint itself, where np_join_lobby_id would search for a free guest port. With at most 95
// address characters and the prefix, the id fits its buffer.
int JoinCommand(LauncherModel *m, const NpTable *np, const char *args) {
  if (!np->join_lobby || !launcher_model_netplay_disc_ok(m)) return -1;
  const char *comma = strchr(args, ',');
  if (!comma) return -1;
  const int address_len = static_cast<int>(comma - args);
  const char *bind = comma + 1;
  if (address_len < 1 || address_len > 95 || !bind[0] || strlen(bind) > 63) return -1;
  char id[128];
  snprintf(id, sizeof id, "lan:%.*s", address_len, args);
  if (np->join_lobby(np->user, id, "", bind) != 0) return -1;
  m->np_lan_room = 1;
  m->np_room_players = RoomLimit(m, 1);
  snprintf(m->np_room_endpoint, sizeof m->np_room_endpoint, "%.*s", address_len, args);
  return 1;
}

}  // namespace

// Answers 1 for done, 0 for not yet and -1 for a failed or unknown command, so a script can repeat
// a command while it gets 0. Each call polls the host first, which keeps the session moving while
// the script waits.
int np_debug_lan_command(LauncherModel *m, const char *command) {
  const NpTable *np = lobby_table(m);
  if (!np || !command) return -1;
  np_tell<&NpTable::poll>(np);
  if (!strncmp(command, "host=", 5)) return HostCommand(m, np, command + 5);
  if (!strncmp(command, "join=", 5)) return JoinCommand(m, np, command + 5);
  if (!strncmp(command, "wait-rtt=", 9)) {
    const char *digits = command + 9;
    // At most five digits, so atoi cannot overflow; the range is checked afterwards.
    if (!digits[0] || strlen(digits) > 5) return -1;
    for (const char *p = digits; *p; ++p)
      if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    const int want = atoi(digits);
    if (want > 60000) return -1;
    if (!np_in_room(np, m->np_lan_room)) return 0;
    int peers, worst;
    RoomPeers(np, &peers, &worst);
    // Needs at least one other member and a highest round trip of at least want, so "wait-rtt=0"
    // is met by the first peer.
    if (peers < 1 || worst < want) return 0;
    fprintf(stderr, "[dbg] netplay-room peers=%d rtt_ms=%d auto=%d delay=%d backend_delay=%d\n", peers, worst,
            m->np_delay_manual ? 0 : 1, m->np_input_delay, np_ask<&NpTable::input_delay>(np, -1));
    return 1;
  }
  if (!strcmp(command, "play")) {
    if (!np_in_room(np, m->np_lan_room)) return -1;
    if (!np_ask<&NpTable::is_host>(np, 0)) return -1;
    if (!ReadyToPlay(m, np)) return 0;
    // Read before the start, so the log line gives the round trip from just before the match was
    // started.
    const int rtt = np_lobby_max_peer_rtt_ms(np);
    np_lobby_start(m, np);
    fprintf(stderr, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d backend_delay=%d rollback=%d\n", rtt,
            m->np_delay_manual ? 0 : 1, m->np_input_delay, np_ask<&NpTable::input_delay>(np, -1), m->np_rollback);
    // The outcome is judged by the status text: empty or exactly this message counts as started,
    // anything else as failed. The wording must therefore match what a successful start leaves
    // there.
    return m->np_status[0] == 0 || !strcmp(m->np_status, "Starting match…") ? 1 : -1;
  }
  if (!strcmp(command, "wait-start")) return 0;
  return -1;
}
