// Helpers the binding files of the launcher share: the profile tests, the
// binding file paths of the run and the model's players as the SNES pad
// operations see them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bindings/snes_gamepad.h"
#include "launcher/launcher_model.h"

namespace lbind {

const char *Id(const LauncherModel *m);  // null without profile or id
bool Is(const LauncherModel *m, const char *id);
bool IsPsx(const LauncherModel *m);  // "psx" or "ps2"
bool IsGb(const LauncherModel *m);   // "gb" or "gbc"
bool InSettings(const LauncherModel *m);  // the host keeps the bindings in the settings block
// The override of the run when non-empty, else default_name.
const char *BindsFile(const char *default_name);
const char *BindsFileOf(const LauncherModel *m);  // the console's binds file
const char *ConfigFile();
// input.ini beside the binds file; the N64 pad store.  Static buffers,
// rebuilt by every call.
const char *PadStore();
const char *N64PadStore();
int RowCap(const LauncherModel *m);  // 12, 11 for "3do", 10 for "gba"
const int32_t *RowIndex(const LauncherModel *m);
void Put(char *out, size_t size, const char *text);
bool NoName(const char *name);  // empty or "Gamepad"
// "Controller %s" with a GUID below 8 bytes, else "Controller …" and its
// last 8 bytes; "Controller" without one.
void GuidName(const char *guid, char out[64]);
void ToSnes(const LauncherModel *m, SnesPadModel *s);
void FromSnes(LauncherModel *m, const SnesPadModel *s);

}  // namespace lbind

// The pad-profile housekeeping the N64 and PlayStation profiles share, on
// their own pad store.  Save: a gamepad player's pad under its display
// name (or the GUID name), dead zone clamped to 0..100; then all players'
// labels, or only this player's.  Rename: a non-empty name, cut to 63
// bytes for the display.  Delete: every player on that pad goes to the
// keyboard.  Players 1-based.
void lb_save_pad(LauncherModel *m, int player, const char *store,
                 int (*save)(const char *, const char *, const char *, int, int),
                 int (*is_custom)(const char *, const char *), bool refresh_all);
void lb_rename_pad(LauncherModel *m, int player, const char *name, const char *store,
                   int (*rename_pad)(const char *, const char *, const char *));
void lb_delete_pad(LauncherModel *m, int player, const char *store, int (*del)(const char *, const char *));
