// The room frame (view 7): seat tables, PlayStation notes, swap status,
// the room chat, and the Lobby Settings, swap and "Game ROM needed"
// prompts.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_cyclers.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_room_local.h"
#include "theme/ui_text.h"

namespace {

// Draws the room once per frame and answers what happens in it. draw_lobby polls the table,
// reports the local player's readiness, and only then takes the snapshot that the seat pane and
// most prompts share. Seat tables are described as views over the snapshot's arrays, while chat
// reaches the table through small adapters. The popups are driven by flags in the model and by the
// statics here, which carry the swap request being answered, the refusal period and the last frame
// drawn from one frame to the next.
double s_swap_decline_until = 0;
// The swap request the open prompt answers.
char s_swap_name[64];
// A negative seat makes the prompt leave out the line that says where the other player sits.
int s_swap_seat = -1;
// Starts far enough back that the first frame drawn cannot look like a continuation of an earlier
// one.
int s_last_frame = -10;

// The chat panel hands back an untyped pointer. These adapters turn it into the table that
// DrawSide put in, so that pointer must always be an NpTable.
int RoomChatSend(void *u, const char *t) { return np_ask<&NpTable::room_chat_send>(static_cast<const NpTable *>(u), 1, t); }
int RoomChatCount(void *u) { return np_ask<&NpTable::room_chat_count>(static_cast<const NpTable *>(u), 0); }
int RoomChatGet(void *u, int i, OvraneLauncherCNetplayChatLine *line) {
  return np_fetch<&NpTable::room_chat_get>(static_cast<const NpTable *>(u), line, i);
}

// A wrap position of 0 wraps at the window's edge. The text is drawn unformatted, so a percent
// sign in a status message is printed as it is.
void Wrapped(ImVec4 colour, const char *text) {
  ImGui::PushTextWrapPos(0);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  look_tap_text("text:", text);
}

// Builds the tooltip by hand, unlike room_tooltip, because these long texts need a wrap width,
// here 32 font sizes. It too describes the item submitted last.
void HelpTooltip(const char *text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  look_tap_text("tooltip:", text);
}

// Help text only; nothing here computes these figures. By its delay-sync formula an RTT of 100 ms
// gives ceil(6) + 3 = 9.
const char *const kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
    "RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → "
    "10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback "
    "on), auto D covers the input/confirmation round trip plus a 3-frame jitter pad:\n  D = ceil(RTT_ms * 60 / "
    "1000) + 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for "
    "everyone.";
// Also display text only. By its rule a delay of 5 gives 9, and a delay of 14 gives 18, cut to 16.
const char *const kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
    "buffer refills; sustained freezes raise delay.";

// One "Manual ..." row of Lobby Settings: the heading, the manual switch,
// the frame count and its help button.
struct FramesRow {
  const char *heading, *manual_id, *value_id, *help_id;
  // Inclusive limits, applied to the count before it is stored or sent.
  int lo, hi;
  int32_t *manual;
  int32_t *value;
  // Points at a function-pointer field of the table rather than at a function, so one routine can
  // serve both rows and still test whether the table fills that field.
  void (*NpTable::*send)(void *user, int frames);
  const char *manual_tip, *help;
};

// The enabled argument is only reported to look_tap; the greying comes from the caller's
// BeginDisabled, so the two have to agree.
void ManualFrames(const LauncherTheme *theme, const NpTable *np, const FramesRow &row, bool enabled) {
  ImGui::TextUnformatted(row.heading);
  ImGui::SameLine();
  ImGui::TextColored(np_col(theme->text_muted), "(frames)");
  bool manual = *row.manual != 0;
  // Changes the model's flag alone; no call to the table is made for the switch itself.
  if (ImGui::Checkbox(row.manual_id, &manual)) *row.manual = manual;
  look_tap(row.manual_id, enabled);
  HelpTooltip(row.manual_tip);
  ImGui::SameLine();
  ImGui::BeginDisabled(!manual);
  ImGui::SetNextItemWidth(140);
  int value = *row.value;
  const bool changed = ImGui::InputInt(row.value_id, &value, 1);
  look_tap(row.value_id, enabled && manual);
  // InputInt reports edits as they happen, and losing focus sends the count once more. Typing 45
  // in a field limited to 20 stores and sends 20.
  if (changed || ImGui::IsItemDeactivated()) {
    *row.value = std::clamp(value, row.lo, row.hi);
    // Reads the function pointer out of the table first and calls it only if it is set.
    if (np && np->*row.send) (np->*row.send)(np->user, *row.value);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  const float square = ImGui::GetFrameHeight();
  // The click result is ignored: the button exists to carry the help tooltip.
  ImGui::Button(row.help_id, ImVec2(square, square));
  HelpTooltip(row.help);
}

const ImGuiTableFlags kSeatTable = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;

// Each row receives every view, not just its own, because a drag may end on a seat in another
// table.
void SeatTable(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const char *id,
               const LobbySeatView &view, const LobbySeatView *views, int view_count, bool host) {
  // EndTable may only follow a BeginTable that returned true, so an empty or clipped table returns
  // here.
  if (view.count <= 0 || !ImGui::BeginTable(id, 6, kSeatTable)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(view.spectator_table ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  const float line = ImGui::GetTextLineHeight();
  for (int row = 0; row < view.count; ++row)
    draw_lobby_seat_row(m, theme, np, view, row, views, view_count, host, line);
  ImGui::EndTable();
}

// Looks for the host among the player seats only, so no note appears while the host sits at the
// spectator table.
void BiosNote(const LauncherTheme *theme, const LobbySnapshot &s) {
  const OvraneLauncherCNetplayMember *host = nullptr;
  for (int i = 0; i < s.room_size; ++i)
    if (s.player_occupied[i] && s.players[i].host) host = &s.players[i];
  if (!host) return;
  const char *const kNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
  char text[256];
  bool good = true;
  // A host whose BIOS is not known is treated like one using OpenBIOS.
  if (!host->bios_known || host->uses_openbios) {
    snprintf(text, sizeof text, "Host has selected OpenBIOS for this session.%s", kNote);
  } else {
    bool all = true;
    // One seated player with an unknown BIOS or no dump is enough to break the agreement; empty
    // seats are passed over.
    for (int i = 0; i < s.room_size; ++i)
      if (s.player_occupied[i] && !(s.players[i].bios_known && s.players[i].has_scph_dump)) all = false;
    if (all) {
      snprintf(text, sizeof text, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", kNote);
    } else {
      snprintf(text, sizeof text, "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s",
               kNote);
      good = false;
    }
  }
  Wrapped(np_col(good ? theme->good : theme->warn), text);
}

// Shows the outcome of the local player's own request. A refusal stays until OK clears it, while
// status 2 is cleared at once without a message. The countdown below concerns requests from
// others.
void SwapStatus(const LauncherTheme *theme, const NpTable *np, double now) {
  switch (np_ask<&NpTable::swap_status>(np, 0)) {
    case 1: np_text_tapped(np_col(theme->text_muted), "Waiting for the other player to accept the seat swap…"); break;
    case -1:
      np_text_tapped(np_col(theme->warn), "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres")) np_tell<&NpTable::clear_swap_status>(np);
      look_tap("OK##swapres", true);
      break;
    case 2: np_tell<&NpTable::clear_swap_status>(np); break;
    default: break;
  }
  const double left = lobby_swap_decline_left(now);
  if (left > 0) {
    char line[96];
    // Adds one after truncating so the countdown never shows 0: 29.4 seconds left reads 30, and
    // 0.2 reads 1.
    snprintf(line, sizeof line, "Declining seat requests for another %d s.", static_cast<int>(left) + 1);
    np_text_tapped(np_col(theme->text_muted), line);
  }
}

void DrawSeats(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const LobbySnapshot &s, double now) {
  ImGui::TextColored(np_col(theme->accent2), "PLAYERS");
  ImGui::SameLine(0, 0);
  char seated[48];
  snprintf(seated, sizeof seated, "  %d / %d seated", s.seated, s.room_size);
  np_text_tapped(np_col(theme->text_muted), seated);
  if (m->np_status[0]) Wrapped(np_col(theme->warn), m->np_status);

  // Three entries cover the largest case, two consoles and the spectators. The array is completed
  // before any table is drawn, since every table is given all of it.
  LobbySeatView views[3];
  int count = 0;
  if (s.psx_link) {
    views[count++] = {s.players, s.player_occupied, 2, 0, false, "P"};
    // The second console's view starts two entries into the same arrays, with first_seat 2 keeping
    // the seat numbers right. A room of 4 gives it 4 - 2 = 2 rows.
    views[count++] = {s.players + 2, s.player_occupied + 2, std::min(s.room_size, 4) - 2, 2, false, "P"};
  } else {
    views[count++] = {s.players, s.player_occupied, s.room_size, 0, false, "P"};
  }
  if (s.spectator_slots > 0)
    views[count++] = {s.spectators, s.spectator_occupied, s.spectator_slots, s.first_spectator_seat, true, "S"};
  if (s.psx_link) {
    np_text_tapped(np_col(theme->accent), "VAD-Udur lobby");
    ImGui::SameLine(0, 0);
    np_text_tapped(np_col(theme->text_muted), " — two linked consoles, 2 players each");
    np_text_tapped(np_col(theme->text), "Console A — Players 1 & 2");
    SeatTable(m, theme, np, "lobby_players_a", views[0], views, count, s.host);
    np_text_tapped(np_col(theme->text), "Console B — Players 3 & 4");
    SeatTable(m, theme, np, "lobby_players_b", views[1], views, count, s.host);
    if (s.room_size < 3 || (!s.player_occupied[2] && (s.room_size == 3 || !s.player_occupied[3])))
      Wrapped(np_col(theme->text_muted), "Console B is empty — the match will start as a standard 2-player race.");
  } else {
    np_text_tapped(np_col(theme->text_muted), "Players");
    SeatTable(m, theme, np, "lobby_players", views[0], views, count, s.host);
  }

  // Seat 1 is P2. The line also needs a table that accepts cards, a local card state other than
  // -1, a card that P2 has and offers, and permission for guest cards.
  if (s.player_occupied[1] && np->set_local_card && np_local_memcard_has_card(m) != -1) {
    const OvraneLauncherCNetplayMember &p2 = s.players[1];
    if (p2.card_capable && p2.has_card && p2.card_offered && np_ask<&NpTable::guest_cards_allowed>(np, 1)) {
      char line[160];
      snprintf(line, sizeof line, "P2 (%s) brings their memory card — it is slot 2 for everyone this match.", p2.name);
      Wrapped(np_col(theme->text), line);
    }
  }
  if (s.spectator_slots > 0) {
    np_text_tapped(np_col(theme->text_muted), "Spectators");
    // The spectator view was added last, so count - 1 finds it in both layouts.
    SeatTable(m, theme, np, "lobby_spectators", views[count - 1], views, count, s.host);
    bool host_watches = false;
    for (int i = 0; i < s.spectator_slots; ++i) host_watches |= s.spectator_occupied[i] && s.spectators[i].host;
    if (host_watches)
      Wrapped(np_col(theme->text_muted),
              s.host ? "You are hosting from the spectator table: you keep save states and the host controls; your "
                       "controller is not in the game."
                     : "The host is spectating and still runs the match.");
  }
  if (room_is_psx(m) && s.room_size >= 1) BiosNote(theme, s);
  SwapStatus(theme, np, now);
  // The drag hint is for a host whose table offers at least one of the two member calls.
  if (s.host && (np->move_member || np->kick))
    np_text_tapped(np_col(theme->text_muted),
                   s.spectator_slots > 0
                       ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                       : "Drag a row to move a player to another seat.");
}

void DrawSide(LauncherModel *m, const LauncherTheme *theme, const NpTable *np) {
  // All three calls are required before the panel is drawn, so a table with only some of them gets
  // the plain notice instead.
  if (np->room_chat_send && np->room_chat_count && np->room_chat_get) {
    // The const is cast away to fit the panel's untyped pointer; the adapters put it back and do
    // not write through it.
    const ChatPanelIo io = {const_cast<NpTable *>(np), RoomChatSend, RoomChatCount, RoomChatGet};
    draw_chat_panel(m, theme, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                    "Message the lobby…", "Chat is not available in this room.", m->np_room_chat_input,
                    &m->np_room_chat_seq, &m->np_room_chat_refocus);
  } else {
    ImGui::TextColored(np_col(theme->accent2), "CHAT");
    np_text_tapped(np_col(theme->text_muted), "This build does not have lobby chat.");
  }
}

// Opens by itself while the game cannot launch, unless it was put off with "Later", is already
// open, or the file picker is up. Regaining a usable file resets "Later".
void RomNeeded(LauncherModel *m, const LauncherTheme *theme, const LobbySnapshot &s) {
  const char *const id = "Game ROM needed";
  if (!s.cannot_launch) {
    s_lobby_rom_dismissed = false;
  } else if (!s_lobby_rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(id)) {
    ImGui::OpenPopup(id);
  }
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Closing takes effect after this frame, so the rest of the body is still drawn and EndPopup is
  // still reached.
  if (!s.cannot_launch) ImGui::CloseCurrentPopup();
  const char *title = m->title[0] ? m->title : "this game";
  const char *noun = m->media_noun[0] ? m->media_noun : "ROM";
  char line[512];
  snprintf(line, sizeof line, "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
           title, noun);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  np_text_tapped(np_col(theme->text), line);
  if (m->rom_selected && m->rom_verdict >= 3) {
    snprintf(line, sizeof line, "%s is not a recognized copy of %s.", m->rom_file_name, title);
    np_text_tapped(np_col(theme->warn), line);
  }
  ImGui::PopTextWrapPos();
  char pick[64];
  snprintf(pick, sizeof pick, "Select %s…", noun);
  if (np_button(pick, ImVec2(180, 0))) lobby_pick_game_rom(m);
  ImGui::SameLine();
  if (np_button("Later", ImVec2(120, 0))) {
    s_lobby_rom_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Never negative: once the time has passed, or before any refusal, the result is 0.
double lobby_swap_decline_left(double now) { return s_swap_decline_until > now ? s_swap_decline_until - now : 0; }

// Call this every frame, even with no request waiting, because it also closes a prompt whose
// request has gone.
void lobby_draw_swap_prompt(const LauncherTheme *theme, const NpTable *np, const LobbySnapshot &s, double now) {
  const char *const id = "Swap seats?";
  char name[64];
  int seat = -1;
  const bool asked = np_swap_request_get(np, name, sizeof name, &seat) != 0;
  if (asked) {
    if (lobby_swap_decline_left(now) > 0) {
      // During the refusal period a request is turned down without opening the prompt.
      np_tell<&NpTable::swap_respond>(np, 0);
    } else if (!ImGui::IsPopupOpen(id)) {
      // Name and seat are copied when the prompt opens, so its text stays with that request even
      // on the frame where the request disappears.
      np_copy_text(name, s_swap_name, sizeof s_swap_name);
      s_swap_seat = seat;
      ImGui::OpenPopup(id);
    }
  }
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!asked) ImGui::CloseCurrentPopup();
  char line[200];
  snprintf(line, sizeof line, "%s wants to swap seats with you.", s_swap_name[0] ? s_swap_name : "Another player");
  np_text_tapped(np_col(theme->text), line);
  if (s_swap_seat >= 0) {
    // With a first spectator seat of 8, seat 9 reads S2. Seat 2 falls outside the spectator range
    // and reads P3.
    const int at = s_swap_seat - s.first_spectator_seat;
    if (s.spectator_slots > 0 && at >= 0 && at < s.spectator_slots)
      snprintf(line, sizeof line, "They are watching from S%d; you would move there and they would take your seat.",
               at + 1);
    else
      snprintf(line, sizeof line, "They are in P%d; you would move there.", s_swap_seat + 1);
    np_text_tapped(np_col(theme->text_muted), line);
  }
  if (np_button("Swap", ImVec2(120, 0))) {
    np_tell<&NpTable::swap_respond>(np, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (np_button("Keep my seat", ImVec2(140, 0))) {
    np_tell<&NpTable::swap_respond>(np, 0);
    // Refuses further requests for 30 seconds on ImGui's clock; SwapStatus shows the time left.
    s_swap_decline_until = now + 30;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The model's flag decides whether the popup exists: while it is set the popup is reopened if
// needed, so every way of closing must clear it.
void lobby_draw_settings_popup(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, bool host) {
  const char *const id = "Lobby Settings";
  if (!m->np_lobby_settings_open) return;
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
  bool open = true;
  if (ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_lobby_room_panel(m, theme, np);
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::TextColored(np_col(theme->accent2), "MATCH SETTINGS");
    if (!host) {
      ImGui::SameLine(0, 0);
      np_text_tapped(np_col(theme->text_muted), " (set by the host)");
    }
    // Guests follow the table on every frame. The host reads it once per opening, because reading
    // again would overwrite the edits being made in the fields below.
    if (!host || !g_lobby_settings_synced) {
      // The limits match those of the two frame fields, so a value from the table always starts
      // inside the range its field allows. A missing call leaves the model's own value in place.
      m->np_input_delay = std::clamp(np_ask<&NpTable::input_delay>(np, m->np_input_delay), 2, 20);
      m->np_input_prediction = std::clamp(np_ask<&NpTable::input_prediction>(np, m->np_input_prediction), 2, 16);
      m->np_rollback = np_ask<&NpTable::rollback>(np, m->np_rollback) != 0;
      np_ask<&NpTable::room_setting_a>(np, 0);
      np_ask<&NpTable::room_setting_b>(np, 0);
      g_lobby_settings_synced = true;
    }
    // Guests see the same controls greyed. Close stands after the matching EndDisabled so that
    // they can still use it.
    ImGui::BeginDisabled(!host);
    // The list is offered only if the names and the current type can both be read; otherwise the
    // count is 0 and the combo is left out.
    const int types = np->connection_type_get && np->connection_type ? np_ask<&NpTable::connection_type_count>(np, 0)
                                                                     : 0;
    if (types > 0) {
      const int current = np_ask<&NpTable::connection_type>(np, 0);
      // Stays as the preview when no listed type has the current id.
      char preview[128] = "Unsupported connection type";
      const int n = room_capped(types, kRoomListMax);
      for (int i = 0; i < n; ++i) {
        char label[128];
        int type_id = 0;
        if (np_connection_type_get(np, i, label, sizeof label, &type_id) && type_id == current)
          np_copy_text(label, preview, sizeof preview);
      }
      if (ui_text_begin_combo("Connection type", preview)) {  // the server's names
        for (int i = 0; i < n; ++i) {
          char label[128];
          int type_id = 0;
          if (!np_connection_type_get(np, i, label, sizeof label, &type_id)) continue;
          // Keeps entries apart for ImGui even if two types share a label.
          ImGui::PushID(i);
          if (ui_text_selectable(label, type_id == current)) np_tell<&NpTable::set_connection_type>(np, type_id);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }

    // The host's own figures, each sent on every change and once more
    // when its field loses focus.
    const FramesRow delay = {"Manual Input Delay", "##manual_input_delay", "##lobby_input_delay",
                             "?##input_delay_help", 2, 20, &m->np_delay_manual, &m->np_input_delay,
                             &NpTable::set_input_delay,
                             "Off (default): at match start the host sets input delay from the highest peer latency in "
                             "the lobby.\n\nOn: use the frame value to the right for every player.",
                             kDelayHelp};
    ManualFrames(theme, np, delay, host);
    // Nested inside the host check: a disabled outer block stays in force, so turning rollback on
    // does not unlock this row for a guest.
    ImGui::BeginDisabled(!m->np_rollback);
    const FramesRow prediction = {
        "Manual Input Prediction", "##manual_input_prediction", "##lobby_input_prediction",
        "?##input_prediction_help", 2, 16, &m->np_prediction_manual, &m->np_input_prediction,
        &NpTable::set_input_prediction,
        "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
        "the right.\n\nLocked when Disable Rollback is on (delay-sync).",
        kPredictionHelp};
    ManualFrames(theme, np, prediction, host && m->np_rollback);
    ImGui::EndDisabled();

    if (launcher_model_multitap_analog_available(m)) {
      // The table's value takes precedence over the saved setting, which serves as the fallback. A
      // change is written to both.
      bool analog = np_ask<&NpTable::multitap_analog>(np, m->settings.multitap_analog) != 0;
      if (ImGui::Checkbox("Multitap analog (hack)", &analog)) {
        m->settings.multitap_analog = analog ? 1 : 0;
        np_tell<&NpTable::set_multitap_analog>(np, analog ? 1 : 0);
      }
      look_tap("checkbox:Multitap analog (hack)", host);
      HelpTooltip(
          "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
          "faithful digital taps. Peers apply the host setting at launch.");
    }
    ImGui::EndDisabled();
    if (np_button(launcher_i18n_text("Close"), ImVec2(120, 0))) {
      m->np_lobby_settings_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  // Handles the window's own close button, which clears open but not the model's flag; without
  // this the popup would open again next frame.
  if (!open) m->np_lobby_settings_open = 0;
}

// Polling comes before everything read from the table, and readiness is reported before a pending
// launch is tried, so the rest of the frame works on current state.
void draw_lobby(LauncherModel *m, const LauncherTheme *theme) {
  const NpTable *np = lobby_table(m);
  if (!np || !theme) return;
  // A frame that does not follow the last room frame enters the room anew.
  const int frame = ImGui::GetFrameCount();
  // If the last room frame was 100, frame 101 continues it, while 140 counts as a new entry and
  // has the settings read again.
  if (frame != s_last_frame + 1) g_lobby_settings_synced = false;
  s_last_frame = frame;
  const double now = ImGui::GetTime();

  np_display_size_combo(m);
  np_tell<&NpTable::poll>(np);
  np_ingest_last_error(m, np);
  if (room_is_psx(m) && np->set_local_card) np->set_local_card(np->user, np_local_memcard_has_card(m), -1);
  np_tell<&NpTable::set_local_ready>(np, launcher_model_can_launch(m) ? 1 : 0);
  if (np_ask<&NpTable::launch_pending>(np, 0)) np_try_launch(m);
  // Only a notice is drawn until membership ends or returns; the view is not changed here.
  if (!np_in_room(np, m->np_lan_room)) {
    np_text_tapped(np_col(theme->text_muted), "Leaving lobby…");
    return;
  }
  LobbySnapshot s;
  np_lobby_snapshot(m, np, &s);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool beside = avail.x >= 920;
  // A width of 1000 splits into 600 for the seats, a gap of 20 and 380 for the chat. Below 920 the
  // two panes are stacked.
  const float seats_w = beside ? avail.x - 380 - 20 : avail.x;
  // Stacked, the chat keeps 320 and a gap of 12: a height of 700 leaves 368 for the seats, and a
  // height of 300 gives the minimum of 120.
  const float seats_h = beside ? 0 : std::max(120.0f, avail.y - 320 - 12);
  if (begin_container("lobby_seats", ImVec2(seats_w, seats_h), false, 0)) DrawSeats(m, theme, np, s, now);
  // EndChild is called whether or not the container is visible, as ImGui requires for child
  // windows.
  ImGui::EndChild();
  if (beside) {
    ImGui::SameLine(0, 20);
  } else {
    ImGui::Dummy(ImVec2(0, 12));
  }
  if (begin_container("lobby_side", ImVec2(beside ? 380 : avail.x, beside ? 0 : 320), false, 0))
    DrawSide(m, theme, np);
  ImGui::EndChild();

  lobby_draw_settings_popup(m, theme, np, s.host);
  lobby_draw_swap_prompt(theme, np, s, now);
  RomNeeded(m, theme, s);
  lobby_draw_mods_popup(m, theme, np, s.host);
  // The mod files prompt waits until the game file is usable and the mods popup is closed, so it
  // does not compete with either.
  if (!m->np_lobby_mods_open && !s.cannot_launch) draw_lobby_mod_files_popup(m, theme, np, s.host);
}
