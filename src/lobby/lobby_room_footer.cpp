// The room's footer row: leaving, the room's settings and mods, and the
// host's PLAY or what a guest still has to do.
#include <cstdio>

#include "imgui.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_room_local.h"

// Decides whether the host may start the match and draws the footer row around that decision. The
// footer takes its own snapshot, places its controls at fixed offsets, and ends in one of three
// forms: a guest without a usable game file gets a pick button, another guest gets a waiting text,
// and the host gets PLAY. The reason found here both disables PLAY and fills its tooltip, and the
// order of the checks decides which obstacle is named first.
const char *lobby_play_blocked_reason(const LobbySnapshot &s) {
  // Members, not seated players: a host watching from the spectator table
  // starts the match for the players it seats.
  int members = s.seated;
  // Watchers count towards the two members needed: one seated player plus a host at the spectator
  // table makes 1 + 1 = 2.
  for (int i = 0; i < s.spectator_slots && i < 4; ++i) members += s.spectator_occupied[i] ? 1 : 0;
  if (members < 2) return "Waiting for another player to join";
  if (s.cannot_launch) return "Select your copy of the game first";
  if (s.local_missing_count > 0) return "Select the files this lobby's mods need first";
  if (s.waiting_count > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (s.files_count > 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

void draw_lobby_room_footer(LauncherModel *m, const LauncherTheme *theme, float x0, float y, float w) {
  const NpTable *np = lobby_table(m);
  if (!np || !theme) return;
  LobbySnapshot s;
  np_lobby_snapshot(m, np, &s);

  ImGui::SetCursorPos(ImVec2(x0, y));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  // The click is kept and handled after the four colours are popped, so the early return below
  // cannot leave the style stack unbalanced.
  const bool leave = ImGui::Button("Leave Lobby", ImVec2(150, 46));
  ImGui::PopStyleColor(4);
  look_tap("Leave Lobby", true);
  if (leave) {
    lobby_room_leave(m);
    // The snapshot describes a room that has just been left, so nothing more is drawn from it.
    return;
  }

  ImGui::SetCursorPos(ImVec2(x0 + 160, y));
  if (np_button(s.host ? "Settings" : "Room Info", ImVec2(130, 46))) {
    m->np_lobby_settings_open = 1;
    // Makes the popup read the table's current values again when it opens.
    g_lobby_settings_synced = false;
  }
  room_tooltip(s.host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose");

  if (m->desc.mod_provider) {
    ImGui::SetCursorPos(ImVec2(x0 + 300, y));
    if (np_button(s.host ? "Mods" : "View Mods", ImVec2(130, 46))) m->np_lobby_mods_open = 1;
    room_tooltip(s.host ? "Pick the mods everyone in this lobby will run" : "See the mods the host has enabled for this lobby");
  }

  // Right-aligns the 210-wide control: a width of 900 puts it at x0 + 690.
  const float right = x0 + w - 210;
  if (!s.host && s.cannot_launch) {
    ImGui::SetCursorPos(ImVec2(right, y));
    char label[64];
    snprintf(label, sizeof label, "Select %s…", m->media_noun[0] ? m->media_noun : "ROM");
    const bool pick = neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, true);
    room_tooltip("The match cannot start until you select your copy of the game.");
    // Acts after the tooltip call, which has to refer to the button just drawn.
    if (pick) lobby_pick_game_rom(m);
  } else if (!s.host) {
    const char *text = "Waiting for the host to start…";
    // Centres the line in the 46-high row; a text height of 16 moves it down by 15.
    ImGui::SetCursorPos(ImVec2(right, y + (46 - ImGui::GetTextLineHeight()) * 0.5f));
    np_text_tapped(np_col(theme->text_muted), text);
  } else {
    // Null means PLAY is enabled and needs no tooltip.
    const char *blocked = lobby_play_blocked_reason(s);
    ImGui::SetCursorPos(ImVec2(right, y));
    const bool play = neon_cta("##lobby_play", launcher_i18n_text("PLAY"), ImVec2(210, 46), blocked == nullptr, true);
    look_tap("##lobby_play", blocked == nullptr);
    if (blocked) room_tooltip(blocked);
    if (play) np_lobby_start(m, np);
  }
}
