// The input-source list of one player, drawn inside the source combos of
// the dashboard card and the configuration page: None, the keyboard and
// the connected controllers by name.  Choosing a controller ties it to the
// player by instance and GUID (for SNES it leaves any other player that
// had it).  Hosts that pick player 1's gameplay controller themselves
// (the host controls' source callbacks) get their own list for player 1.
// Main launcher thread, inside a Dear ImGui frame.
#pragma once

#include <cstdint>

#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"

extern "C" {

// g_pads and g_pad_count, the connected pads of this frame:
// launcher/launcher_gamepad.h.

// The record the host's source callbacks exchange (zeroed before a read).
struct LauncherHostSource {
  int32_t kind;  // 0 automatic, 1 keyboard, 2 XInput slot, 3 none, 4 one SDL controller
  int32_t xinput_slot;  // 0..3
  char guid[33];
  char device_path[1025];
  char name[256];
};

// Player 0-based.  Draws the entries and applies a choice.
void draw_source_selectables(LauncherModel *model, int player);
void draw_host_sources(LauncherModel *model);
// The preview text of the host's current choice (a static buffer).
const char *host_source_label(void);
void host_choose_source(LauncherModel *model, int kind, int slot);
int host_selected_pad_live(void);

}  // extern "C"
