// The one entry through which the host runs the launcher, the config.ini
// bridge around it, and the small process-wide switches a host sets
// around a run.
//
// A run: picker self-test or online-match hand-off (each replaces the
// window), launcher-window.ini for the size, the window, config.ini over
// the host's block (SNES only, not in-game), the model, the frame loop,
// then commit and write-back of the keys that changed since the model was
// built.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_records.h"

struct LauncherPlatform;
struct LauncherTheme;

extern "C" {

enum OvraneLauncherResult {
  kLauncherResultPlay = 0,      // rom_out written; settings committed and saved
  kLauncherResultQuit = 1,      // rom_out untouched; netplay_match cleared
  kLauncherResultNoWindow = 2,  // picker self-test ran or no window; nothing changed
  kLauncherResultRebuilt = 3,   // play after a finished build: relaunch (ovrane_launcher_relaunch_exe)
  kLauncherResultAborted = 4,   // the verify callback aborted: nothing committed or saved
};

// title null: "Launcher".  settings is read and written; descriptor,
// assets_dir and cached_rom may be null.  rom_out receives the ROM to boot
// whole, or "" (and a line on stderr) when it does not fit in rom_out_size
// bytes with its terminator (nothing when null or 0).
int ovrane_launcher_run_window(const char *title, OvraneLauncherCSettings *settings,
                               OvraneLauncherCConfig *descriptor, const char *assets_dir, const char *cached_rom,
                               char *rom_out, size_t rom_out_size);
// The executable to start after result 3: 1 with the path, 0 for a null
// buffer, size 0, no executable or one that does not fit whole.
int ovrane_launcher_relaunch_exe(char *buffer, size_t size);
// Tests stand in for a finished launcher run: the path the next
// ovrane_launcher_relaunch_exe answers (null or "" for none).
void ovrane_launcher_set_relaunch_exe(const char *path);
// Non-zero: closing the launcher window leaves SDL running (the in-game
// launcher, whose game keeps using it).
void ovrane_launcher_set_preserve_sdl(int preserve);
void ovrane_launcher_set_window_hidden(int hidden);

// ---------------------------------------------------------------------------
// The config.ini bridge
// ---------------------------------------------------------------------------
enum LauncherSettingKind {
  kSettingInteger,
  kSettingFlag,
  kSettingText,
  kSettingOutputMethod,  // "SDL", "SDL-Software", "OpenGL"
  kSettingVSync,         // "1"/"true" 1, "0"/"false" 2, "adaptive" 3
  kSettingAspect,        // "4:3", "8:7", "1:1" and their aliases
};

struct LauncherSettingDef {
  const char *section;
  const char *key;
  size_t offset;  // in OvraneLauncherCSettings
  size_t size;    // bytes of the field (texts: their capacity)
  ptrdiff_t gate;  // offset of the int32 flag in OvraneLauncherCConfig that must be set; -1 none
  LauncherSettingKind kind;
  int32_t min, max;  // inclusive; integers, flags and choices
};

enum { kSettingsCount = 26 };
extern const LauncherSettingDef kSettings[kSettingsCount];

// 1 when the descriptor's console_name is "SUPER NINTENDO" in any case.
int launcher_settings_supported(const OvraneLauncherCConfig *descriptor);
// Overlays the descriptor's config.ini ("config.ini" when unnamed) onto
// settings: every valid value of a row whose gate is open; bad lines and
// bad values are skipped one by one.
void launcher_settings_load(OvraneLauncherCSettings *settings, const OvraneLauncherCConfig *descriptor);
// Writes each row whose value differs from snapshot (and is in range; texts
// without CR or LF), plus [GamepadMap] EnableGamepad1/2 when a player's
// source changed.
void launcher_settings_save(const OvraneLauncherCSettings *settings, const OvraneLauncherCSettings *snapshot,
                            const OvraneLauncherCConfig *descriptor);

// ---------------------------------------------------------------------------
// launcher-window.ini and start-up timing
// ---------------------------------------------------------------------------
// A dimension of launcher-window.ini: a decimal 200..16384 followed only by
// blanks, tabs, CR or LF; anything else is 0.
int launcher_window_dimension(const char *text);
// The logical size launcher-window.ini at path keeps (0 for a dimension it
// does not give).  A file over 4 KiB (the file holds three short lines), a
// pipe or a folder is refused before a byte is read, with the reason on
// standard error; a missing file is no size at all.
void launcher_window_ini_read(const char *path, int *width, int *height);
// Prints one "[boot-timing]" line when PSX_LAUNCHER_BOOT_TIMING (else
// LNG_BOOT_TIMING) is set, non-empty and does not begin with "0".
void launcher_boot_timing_mark(const char *name);

// ---------------------------------------------------------------------------
// The window and frame loop the entry drives
// ---------------------------------------------------------------------------
// The platform window and back-end calls of a run; tests put their own in
// place (null restores the real ones).
struct LauncherEntryPlatform {
  int (*open)(LauncherPlatform *platform, const char *title, int width, int height);
  void (*close)(LauncherPlatform *platform);
  void (*set_icon)(LauncherPlatform *platform, const char *path);
  int (*run)(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme);
};
void launcher_entry_set_platform(const LauncherEntryPlatform *calls);

}  // extern "C"
