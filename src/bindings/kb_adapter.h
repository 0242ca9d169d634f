// KeyboardBindAdapter: how one console's keyboard bindings are counted,
// read, defaulted and written in that console's binding file.  The
// keyboard profiles reach the keys only through an adapter; the table of
// adapters per console profile is built with the binding adapters.
//
// Key codes are int32: 0 unbound, 513..517 mouse buttons 1..5, any other
// value an SDL scancode.  Players are 0-based here.
#pragma once

#include <cstdint>

extern "C" {

struct KeyboardBindAdapter {
  const char *system_id;         // the console's profile id ("snes", ...)
  const char *profiles_env;      // variable naming the profile folder; may be null
  const char *profiles_subdir;   // folder below the per-user folder; may be null
  const int32_t *row_index;      // per row, the button index in the launcher keybinds store; may be null
  int32_t players;               // players that have keyboard rows
  int32_t rows;                  // rows per player
  int32_t slots;                 // keys per row, 1 or 2
  const char *const *row_ids;    // per row, its key in profile files
  int32_t (*get)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, int row, int slot);
  int32_t (*get_default)(const KeyboardBindAdapter *adapter, int player0, int row, int slot);
  // Writes every row slot of one player: rows x slots codes, row-major.
  void (*apply)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, const int32_t *codes);
  // Optional, for a binding file with a form of its own (null otherwise).
  void (*reset)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0);
  int (*write_profile)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, const char *path);
  int (*read_profile)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, const char *path);
  int (*matches_profile)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, const char *path);
  int (*is_default)(const KeyboardBindAdapter *adapter, const char *binds_file, int player0);
};

}  // extern "C"
