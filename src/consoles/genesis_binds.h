// Genesis bindings in the runtime's settings.ini: for each of six players
// a section [input.p1] .. [input.p6] with one "key.<button> = <scancode>"
// and one "pad.<button> = <source>" row per button.  Writing a player
// rewrites its 24 rows in place (a missing row goes after the section's
// last non-blank line, a missing section at the end) and keeps every other
// line of the file whole, however long; the file is replaced through a
// durable write, and one that exists but cannot be read is not written.
//
// Buttons 0..11: Up Down Left Right A B C Start X Y Z Mode (names matched
// with exact case).  Players are 0..5.  A key is an SDL scancode, 0
// unbound.  A pad source is (kind, index, sign): kind 0 none, 1 SDL
// gamepad button `index`, 2 SDL gamepad axis `index` with sign -1 or +1
// (0 for other kinds).  One file-level store, loaded on first use;
// out-of-range arguments make getters give zeros and setters do nothing;
// file errors are silent.  Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum { kGenPlayers = 6, kGenButtons = 12 };

extern const char *const kGenKeyName[kGenButtons];

// Sets every default and reads the file when it exists; never writes.
void ovu_genesis_binds_init(const char *path);
int32_t ovu_genesis_binds_get_key(const char *path, int player0, int button);
void ovu_genesis_binds_get_pad(const char *path, int player0, int button, int *kind, int *index, int *sign);
void ovu_genesis_binds_set_key(const char *path, int player0, int button, int32_t code);
void ovu_genesis_binds_set_pad(const char *path, int player0, int button, int kind, int index, int sign);
// Players 1 and 2 have default keys; the others start unbound.
int32_t ovu_genesis_binds_default_key(int player0, int button);
void ovu_genesis_binds_reset(const char *path, int player0);

}  // extern "C"
