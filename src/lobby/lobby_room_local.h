// Pieces the room's files share inside the lobby module.
#pragma once

#include "lobby/lobby_room.h"
#include "lobby/lobby_ui_local.h"

// Walks of host lists (members, lobby mods, resources) stop here even when
// a host reports a huge count and keeps filling rows.
constexpr int kRoomListMax = 64;
// count limited to 0..cap.
int room_capped(int count, int cap);

// The "Game ROM needed" prompt was put off with "Later"; forgotten once the
// player can launch, and when the room is left.
extern bool s_lobby_rom_dismissed;

// The tooltip of the last item, disabled items included, reported to the
// screens' test tap.
void room_tooltip(const char *text);
// Whether the model runs the PlayStation profile (its memory card and BIOS
// notes).
bool room_is_psx(const LauncherModel *model);

// The three popups of the room frame, in their drawing order.
void lobby_draw_settings_popup(LauncherModel *model, const LauncherTheme *theme, const NpTable *np, bool host);
void lobby_draw_mods_popup(LauncherModel *model, const LauncherTheme *theme, const NpTable *np, bool host);
// Swap prompt; `now` in seconds.
void lobby_draw_swap_prompt(const LauncherTheme *theme, const NpTable *np, const LobbySnapshot &snapshot, double now);
// The seconds left of the decline window (0 when it does not run).
double lobby_swap_decline_left(double now);
