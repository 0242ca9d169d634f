// The controller panels of the launcher's dashboard and settings page:
// the player strip and player cards beside the game panel, the fixed
// controller card, the controller-pak picker and Transfer Pak cards, and
// the Input settings panel.  The SNES profile shows two players with the
// plain player card and the generic pad picture; the tabbed card, the
// fixed controller, the paks and the Input switches serve other consoles'
// profiles.
//
// Players and ports are 0-based.  Main launcher thread, inside a Dear
// ImGui frame.
#pragma once

#include <cstdint>

#include "launcher/launcher_platform.h"

struct LauncherModel;
struct LauncherTheme;
struct OvraneLauncherCFixedController;

extern "C" {

// ---------------------------------------------------------------------------
// Dashboard controller panel
// ---------------------------------------------------------------------------
// Registry row "controller": nothing while the descriptor hides the panel.
void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme);
// The player tabs (none for a single player); the port of the player
// shown, -1 when none.  The pad's shoulder buttons step through the tabs.
int draw_player_strip(LauncherModel *model, const LauncherTheme *theme);
// The plain player card (picture, source, Configure, status).
void draw_player_panel(LauncherModel *model, const LauncherTheme *theme, int player, float width);
// The card of tabbed dashboards: picture beside the controls from 480
// pixels of width, above them when narrower.
void draw_player_card(LauncherModel *model, const LauncherTheme *theme, int player, float width);
// The descriptor's fixed (non-rebindable) controller: device choice,
// microphone boost and the microphone test.
void draw_fixed_controller(const OvraneLauncherCFixedController *record, const LauncherTheme *theme, float width);
// A status dot of radius 5 on the text line; continues the line 8 pixels on.
void draw_dot(bool filled, uint32_t fill, uint32_t outline);

struct LauncherPadModeOption {
  int32_t mode;  // 1 Analog, 2 D-Pad, 3 NeGcon, or the profile's own
  const char *label;
};
enum { kPadModeOptionsMax = 8 };
// The pad modes a player can choose (at most 8); returns their count.
int pad_mode_options(const LauncherModel *model, LauncherPadModeOption *options);
// The texture scaled into max_w x max_h and centred in available_w; the
// empty box (centred) without a texture.
void image_fit_centered(LauncherTexture texture, float max_w, float max_h, float available_w);

// ---------------------------------------------------------------------------
// Controller paks
// ---------------------------------------------------------------------------
// The cartridge inspection record a descriptor's pak_inspect fills (the
// model's 152-byte slot per port).
struct LauncherTpakInspection {
  char title[96];
  char platform[24];  // "" none
  char id[28];        // "" none
  int32_t picture;    // 0..4 cartridge colour; higher: the generic picture
};
static_assert(sizeof(LauncherTpakInspection) == 152, "the model keeps 152 bytes per port");

// The pak-slot combo of a port: None and the kinds the host offers.
void pak_kind_picker(LauncherModel *model, int port, float width);
// Registry row "tpak": the cards of every Transfer Pak port, side by side
// while 300 pixels each fit, else stacked.
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
// One pak card ("PLAYER n - <KIND>" and the kind's body).
void draw_pak_card(LauncherModel *model, const LauncherTheme *theme, int port, float width);
// The Transfer Pak body: cartridge and battery-save files.
void pak_body_transfer(LauncherModel *model, const LauncherTheme *theme, int port);

// ---------------------------------------------------------------------------
// Input settings panel
// ---------------------------------------------------------------------------
// Registry row "input": the bordered panel around draw_input_controls.
void panel_input_draw(LauncherModel *model, const LauncherTheme *theme);
// Multitap, multitap analog and virtual stylus switches, each when available.
void draw_input_controls(LauncherModel *model, const LauncherTheme *theme);

}  // extern "C"
