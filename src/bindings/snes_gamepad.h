// The SNES pad mapping rows of config.ini and the saved pad profiles.
//
// [GamepadMap] holds per player twelve tokens of the host reader's
// vocabulary ("Controls" for player 1, "ControlsP2".."ControlsP8"), in
// config order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R; an
// empty token leaves the button unbound.  [Controller.<GUID>] keeps one
// pad's profile (Controls, Deadzone, Name, NameCustom), read only by the
// launcher, so a pad brings its mapping back when it is plugged in again.
//
// Nothing is cached: every call reads config.ini afresh, and every change
// goes through launcher_ini_kv_write.  The operations that take the model
// act only for the "snes" profile.  Players are 1-based except where an
// argument is called player0 (0..7).  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_gamepad.h"

extern "C" {

// The launcher's configuration file; null or empty means "config.ini".
extern const char *g_launcher_config_path;

enum { kSnesPadTokens = 12, kSnesPadTokenSize = 48, kSnesPadRows = 24, kSnesPadLabelSize = 32 };

// Screen row (Up Down Left Right A B X Y L R Start Select) to config order.
extern const int kSnesUiToGamepadConfig[12];
// DpadUp DpadDown DpadLeft DpadRight Back Start B A Y X Lb Rb: the face
// buttons by position (SNES A on the pad's east button "B", ...).
extern const char *const kSnesGamepadDefaultControls[12];

// The players' input sources as the pad operations use them: the model's
// working settings and its matched pads.
struct SnesPadPlayer {
  int32_t input_source;  // 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 light gun
  int32_t deadzone;      // percent
  char gamepad_guid[40];
  int32_t gamepad_slot;  // SDL instance id + 1 of the chosen pad; 0 none
  int32_t pad_instance;  // instance id of the matched pad; 0 none
  char pad_name[64];
  char pad_label[kSnesPadRows][kSnesPadLabelSize];  // rows 0..11 used here
};

struct SnesPadModel {
  const char *profile_id;  // the active profile's id
  int32_t player_count;
  SnesPadPlayer players[8];
};

void snes_gamepad_read_config_order(int player0, char tokens[12][48]);
void snes_gamepad_write_config_order(int player0, const char tokens[12][48]);
void snes_gamepad_reset_player(int player0);
// kind 0 unbinds screen row `row`; kind 1 is SDL gamepad button `code`
// (0..14 give a token); kind 2 is axis `code` pushed towards `sign` (only
// the triggers, 4 and 5, pushed positively give one).  Writes the row and
// sets its pad label.
void snes_gamepad_set_button(SnesPadModel *model, int player0, int row, int kind, int code, int sign);
// The label of a token ("D-Pad Up", "L1", ...); "(unbound)" for an empty one.
void snes_gamepad_label(const char *token, char out[32]);
// Rebuilds pad labels 0..11 of the player from its tokens.
void snes_gamepad_reload_pad_labels(SnesPadModel *model, int player0);

// One value of [Controller.<guid>], cut to size - 1; 1 when it is non-empty.
int snes_profile_get(const char *guid, const char *key, char *out, size_t size);

int launcher_binds_snes_profile_exists(SnesPadModel *model, int player);
void launcher_binds_save_snes_gamepad(SnesPadModel *model, int player);
void launcher_binds_rename_snes_gamepad(SnesPadModel *model, int player, const char *name);
// Blanks the pad's profile; its section stays.
void launcher_binds_delete_snes_gamepad(SnesPadModel *model, int player);
// The pad's saved mapping, dead zone (10 without one) and name onto the player.
void launcher_binds_apply_snes_pad_profile(SnesPadModel *model, int player);
// Every frame, right after the pads are listed: keeps each gamepad player
// on its own pad, gives a GUID-less gamepad player a free pad with its
// saved profile, moves a re-plugged pad's player to its new instance, and
// refreshes the players' pad names.
void launcher_binds_hydrate_snes_pad_names(SnesPadModel *model, const LauncherPadInfo *pads, int count);

}  // extern "C"
