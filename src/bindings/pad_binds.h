// Generic gamepad binding store over input.ini: per console (one
// PadBindSpec each, up to four at once) a shared mapping from the
// console's inputs to SDL gamepad-mapping tokens and up to sixteen
// remembered pads, each known by its SDL joystick GUID with its own
// mapping, display name, name-set-by-user flag and dead zone.
//
// File layout written: the lines of other programs' sections (kept in
// order, empty lines dropped) or, for a new file, the console's `header`;
// then "[gamepads]" (GUID = name, only when a pad has a name), "[mapping]"
// (one "key = token" line per input, "none" for unbound) and one
// "[mapping.<guid>]" per pad with deadzone, name_custom and its tokens.
// Keys are padded to the console's `key_width` column.
//
// Every operation takes the console's PadBindSpec and the store's path
// (null: "input.ini") and first loads the store when it is not loaded or
// the path changed; every change rewrites the file at once through a
// durable write.  A file that exists but cannot be read whole is never
// rewritten (its other sections would be lost); the store then starts from
// the defaults.  Changing operations return 1 when the change was made in
// the store, 0 when it was refused.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { kPadBindMaxInputs = 24, kPadBindMaxPads = 16, kPadBindMaxStores = 4 };

struct PadBindSpec {
  const char *const *keys;      // input key names, lower case
  const char *const *defaults;  // default token per input (may be "")
  int32_t input_count;          // at most 24 are used
  int32_t cardinal_count;       // directional run that healing checks ...
  uint32_t default_deadzone;    // percent
  int32_t key_width;            // 0: longest key name, at least 11
  const char *header;           // text of a new file; may be null
  const char *const *markers;   // current-layout line prefixes, "" ends; may be null
  int32_t first_cardinal;       // ... starting at this input
};

// The SNES pad spec: up down left right select start a b x y l r.
extern const PadBindSpec kSnesPadSpec;

void ovu_pad_binds_init(const PadBindSpec *spec, const char *path);
// The input's token for that pad: the pad's own, else the shared
// mapping's, else the default, else "(unbound)"; cut to size.
void ovu_pad_binds_label(const PadBindSpec *spec, const char *path, const char *guid, int input, char *out,
                         size_t size);
// kind 1: SDL gamepad button `code`; kind 2: SDL axis `code` with '-' for a
// negative sign, else '+'; any other kind unbinds.
int ovu_pad_binds_set(const PadBindSpec *spec, const char *path, const char *guid, int input, int kind, int code,
                      int sign);
int ovu_pad_binds_reset(const PadBindSpec *spec, const char *path, const char *guid);
// A null, empty or "Gamepad" name changes no name; a user-set name is only
// filled when empty.  A dead zone below 0 is left, above 100 capped.
int ovu_pad_binds_remember(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                           int deadzone);
int ovu_pad_binds_save_profile(const PadBindSpec *spec, const char *path, const char *guid, const char *name,
                               int custom, int deadzone);
int ovu_pad_binds_rename(const PadBindSpec *spec, const char *path, const char *guid, const char *name);
int ovu_pad_binds_delete(const PadBindSpec *spec, const char *path, const char *guid);
int ovu_pad_binds_known_count(const PadBindSpec *spec, const char *path);
// The n-th remembered pad in slot order: its GUID and display name (its
// name, else "Controller …" and the GUID's last eight characters, else
// "Controller").  0 when there is none.
int ovu_pad_binds_known_at(const PadBindSpec *spec, const char *path, int n, char *guid_out, size_t guid_size,
                           char *name_out, size_t name_size);
void ovu_pad_binds_name(const PadBindSpec *spec, const char *path, const char *guid, char *out, size_t size);
int ovu_pad_binds_name_is_custom(const PadBindSpec *spec, const char *path, const char *guid);
// 0..100; the console's `default_deadzone` for an empty GUID or an unknown
// pad.
int ovu_pad_binds_deadzone(const PadBindSpec *spec, const char *path, const char *guid);
// The base path's folder (through its last '/' or '\') and file_name, or
// file_name alone; nothing written for an empty file name.  Whole: "" when
// it does not fit in size (a cut path would name another file).
void ovu_pad_binds_sibling_path(const char *base, const char *file_name, char *out, size_t size);

// The same operations on kSnesPadSpec.
void ovu_snes_pad_binds_init(const char *path);
void ovu_snes_pad_binds_label(const char *path, const char *guid, int input, char *out, size_t size);
int ovu_snes_pad_binds_set(const char *path, const char *guid, int input, int kind, int code, int sign);
int ovu_snes_pad_binds_reset(const char *path, const char *guid);
int ovu_snes_pad_binds_remember(const char *path, const char *guid, const char *name, int deadzone);
int ovu_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
int ovu_snes_pad_binds_rename(const char *path, const char *guid, const char *name);
int ovu_snes_pad_binds_delete(const char *path, const char *guid);
int ovu_snes_pad_binds_known_count(const char *path);
int ovu_snes_pad_binds_known_at(const char *path, int n, char *guid_out, size_t guid_size, char *name_out,
                                size_t name_size);
void ovu_snes_pad_binds_name(const char *path, const char *guid, char *out, size_t size);
int ovu_snes_pad_binds_name_is_custom(const char *path, const char *guid);
int ovu_snes_pad_binds_deadzone(const char *path, const char *guid);
// Screen row (Up Down Left Right A B X Y L R Start Select) to spec input;
// -1 outside 0..11.
int ovu_snes_pad_binds_index_from_ui(int row);
// The gamepad token of a config.ini token name (case-insensitive: DpadUp
// -> dpup, Lb -> leftshoulder, L2 -> lefttrigger ...); null for a null,
// empty, unknown or over-long (above 23 characters) name.
const char *ovu_snes_pad_binds_legacy_token(const char *name);

}  // extern "C"
