// The host's settings: the record g_config, the INI reader that fills it
// from config.ini (and the optional config.local.ini), the keyboard and
// gamepad binding tables that turn input into host commands, and the writer
// that puts changed settings back into config.ini.
//
// Everything here runs on the main thread.  Every message goes to standard
// error; file errors name the file and the line and never stop a parse.
#pragma once

#include <cstdint>

// Plain record; zero at process start.  A parse restores only the fields its
// defaults list names (see ParseConfigFile); every other field keeps what an
// earlier parse or a setter left there.
struct HostConfig {
  int32_t window_width, window_height;  // [Graphics] WindowSize; 0 x 0 = "Auto"
  uint8_t new_renderer;                 // optimised PPU path (render flag bit 0)
  uint8_t ignore_aspect_ratio;
  uint8_t display_aspect;               // 0 = 4:3, 1 = 8:7, 2 = 1:1
  uint8_t fullscreen;                   // 0 windowed, 1 desktop, 2 with mode change
  uint8_t window_scale;                 // 0 = default
  uint8_t enable_audio;
  uint8_t linear_filtering;
  uint8_t mode7_enabled;
  int32_t mode7_scale;                  // 1..64
  int32_t mode7_supersample;            // 1..4
  uint8_t output_method;                // 0 SDL renderer, 1 SDL software, 2 OpenGL
  uint16_t audio_freq;                  // Hz; checked by the start-up
  uint8_t audio_channels;               // requested; the output is always stereo
  uint16_t audio_samples;               // requested device buffer, sample frames
  uint8_t autosave;
  uint8_t no_sprite_limits;             // render flag bit 3
  uint8_t widescreen;
  uint8_t display_perf_in_title;
  uint8_t disable_frame_delay;
  uint8_t skip_launcher;
  uint8_t expose_coverage_mod;
  int32_t coverage_capture;             // -1 = not set, else 0 or 1
  char player_name[64];
  char rewind_gesture_text[64];         // empty = default gesture
  char launcher_gesture_text[64];
  int32_t save_state_menu_pad;          // pad binding code; -1 unbound, 0 not set
  int32_t action_key[3];                // key binding codes of input actions 1..3
  int32_t action_pad[3];                // pad binding codes of input actions 1..3
  uint8_t frame_blend;
  uint8_t vsync;                        // 0 off, 1 on, 2 adaptive
  uint8_t rewind_enabled;
  int32_t rewind_depth;                 // snapshots kept
  int32_t rewind_interval;              // frames between snapshots
  int32_t run_ahead;                    // frames
  char renderer[32];                    // renderer id; empty = automatic
  int32_t volume;                       // 0..100
  char *shader;                         // null = none; a copy kept until the process ends
  uint8_t enable_gamepad[8];
  int32_t source[8];                    // input of player n: 0 none, 1 keyboard, 2 gamepad
  int32_t gamepad_deadzone;             // on the 0..32767 axis scale
  char guid[8][33];                     // 32 lower-case hex digits, or empty
};

extern HostConfig g_config;

// Host command ids.  The twelve ids of a Controls row are the SNES buttons
// Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.  0 = no command.
enum HostCommand : uint16_t {
  kCmd_Null = 0,
  kCmd_Controls = 1,      // 1..12
  kCmd_ControlsP2 = 13,   // 13..24
  kCmd_Load = 25,         // slots 1..20: 25..44
  kCmd_Save = 45,         // slots 1..20: 45..64
  kCmd_Fullscreen = 65,
  kCmd_Reset = 66,
  kCmd_Pause = 67,
  kCmd_PauseDimmed = 68,
  kCmd_Turbo = 69,
  kCmd_WindowBigger = 70,
  kCmd_WindowSmaller = 71,
  kCmd_DisplayPerf = 72,
  kCmd_ToggleRenderer = 73,
  kCmd_ToggleWidescreen = 74,
  kCmd_VolumeUp = 75,
  kCmd_VolumeDown = 76,
  kCmd_SaveStateMenu = 77,
  kCmd_Rewind = 78,
  kCmd_Screenshot = 79,
  kCmd_OpenLauncher = 80,
  kCmd_ControlsP3 = 81,   // ControlsP3..P8: 12 ids each from 81 to 152
  kCmd_ToggleVSync = 153,
  kCmd_ToggleFrameBlend = 154,
  kCmd_ToggleRunAhead = 155,
  kCmd_Count = 156,
};

// 16-bit key code of the keyboard table: bits 0..8 the low nine bits of the
// SDL keycode, then these flags.
enum : uint16_t {
  kKeyCodeScancode = 1 << 9,  // the keycode carries SDL's scancode flag
  kKeyCodeAlt = 1 << 10,
  kKeyCodeShift = 1 << 11,
  kKeyCodeCtrl = 1 << 12,
};

// Gamepad buttons of the binding table: 0..14 SDL's game-controller buttons,
// then the two triggers.  A table slot is seat * kPadSlotsPerSeat + button.
enum : int {
  kPadButtonLeftTrigger = 15,
  kPadButtonRightTrigger = 16,
  kPadSlotsPerSeat = 17,
  kPadSeats = 8,
};

// The sections of config.ini a key can belong to.
enum ConfigSection : int {
  kSection_KeyMap,
  kSection_Graphics,
  kSection_Sound,
  kSection_General,
  kSection_Features,
  kSection_GamepadMap,
  kSection_Netplay,
  kSection_Controller,
  kSection_ControllerProfile,  // any "[Controller.<name>]": the launcher's gamepad profiles
  kSection_Video,              // "[Video]" and "[Emulation]"
  kSection_Rewind,
  kSection_Diagnostics,
  kSection_Count,
};

// --- Reading ---------------------------------------------------------------------

// Restores the parse defaults, forgets which SourcePn keys were seen, reads
// path (null = "config.ini"; a warning when unreadable), then adds the
// default key bindings of every command row no file named and the default
// gamepad bindings.  The binding tables are not emptied: a second call
// extends them, older bindings winning.
void ParseConfigFile(const char *path);

// The start-up read: like ParseConfigFile for path, then local_path (when
// it exists; silence when it does not) layered over it.  The local file
// changes only what it names: fields it does not set keep path's values, a
// binding row it names replaces path's bindings of that row, and a key or
// button combination it binds takes precedence over path's use of it.
void ParseConfigFileWithLocal(const char *path, const char *local_path);
// The same read with the text `defaults` (the shipped default text,
// ConfigDefaultText) in config.ini's place: a run that could write
// config.ini nowhere goes on the shipped defaults, never on what a parse
// of no file leaves.  Messages name config.ini.
void ParseConfigDefaultsWithLocal(const char *defaults, const char *local_path);

// Reads one file into the tables and g_config; an include line recurses
// with depth + 1 (depth 0 = the top file).  0 when the file cannot be read.
// A top file and all it includes are read for at most 64 files and the
// bytes one file may hold (1 MiB) together; an include of a file already
// being read (the same device and inode) is refused with a line naming the
// chain, and once a stop is asked of the run no further include is read.
int ParseOneConfigFile(const char *path, int depth);

// Applies one key of a section; 0 when the key or its value is not parsable.
int HandleIniConfig(int section, const char *key, char *value);

// Re-applies one section (header such as "[KeyMap]", compared as a whole
// line ignoring case) from path (null = "config.ini") and then, layered over
// it, from "config.local.ini" in the working folder; silent, missing files
// skipped.  skip_gamepad_globals keeps EnableGamepad1, EnableGamepad2 and
// GamepadDeadzone as they are in g_config.
void ReloadSection(const char *path, const char *header, int section, int skip_gamepad_globals);
// Empty the table, re-read the section, add the defaults.
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);

// --- Lookups (no allocation) -------------------------------------------------------

// Command of a key press (SDL keycode, SDL modifier state); 0 when none.
int FindCmdForSdlKey(int32_t keycode, uint16_t modifiers);
// Command of a button press in table slot `slot` while `held` (bit b =
// button b) is down; combinations with more buttons win.  0 when none.
int FindCmdForGamepadButton(int slot, uint32_t held);

// --- Settings and module state -------------------------------------------------------

// Sets player 0..7's GUID from text: nothing (empties it) or exactly 32
// hexadecimal digits, stored lower-case.  0 for a bad player, a null or a
// malformed text (the GUID then stays).
int ConfigSetPlayerGuid(int player, const char *text);

void ConfigSetPadSeats(int seats);  // the game's player count, clamped to 2..8
int ConfigPadSeats(void);
void ConfigEnableInputActions(int count);  // 0..3 actions; anything else 0
void ConfigEnableRewindKeys(void);
void ConfigEnableStateMenuPadBinding(void);
// Both change the default key table: call them before the first parse.
void ConfigUseStateMenuDefaults(void);
void ConfigUseInGameLauncherDefaults(void);
int ConfigHasPlayerSource(int player);  // SourcePn seen since the last restore of defaults
int ConfigKeyMapMigrated(void);
int ConfigDeadzoneMigrated(void);

// --- Writing -------------------------------------------------------------------------

// Puts the rows this run owns whose values changed since the settings were
// read (or last written) into path (null = "config.ini"), line by line,
// keeping every other line: an unchanged row is neither rewritten nor
// added, so config.local.ini's values never reach config.ini and the user's
// layout stays.  A missing file is created with every owned row.  The new
// text replaces the file in one atomic rename; with nothing changed the
// file is not touched.  0 (with a warning) when the file could not be read
// whole, is read-only, or could not be written; the old file then stays.
int WriteConfigFile(const char *path);

// Takes the current values of the owned rows as the ones the files hold
// (ParseConfigFile and ParseConfigFileWithLocal do this after reading).
void ConfigNoteSavedValues(void);

// Restores the process-start state of g_config, the tables and the module
// flags (for tests, which run many configurations in one process).
void ConfigResetForTests(void);
