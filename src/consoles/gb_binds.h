// Game Boy and Game Boy Color bindings: the one player's eight buttons
// (up down left right a b start select) with two keys each, as
// "keyboard.<button>.<slot>" rows anywhere in the runtime's
// runtime_prefs.ini, a file that holds the runtime's other preferences
// too.  Loading resolves a key held by several slots (a changed slot beats
// a default one, slot 0 beats slot 1, the lower button wins); setting a
// key takes it away from every other slot.  Every change rewrites the
// sixteen rows in place (missing ones are appended) and keeps every other
// line; the file is replaced through a durable write, and one that exists
// but cannot be read is not written.
//
// Key codes: 0 unbound, else an SDL scancode; setters take codes 0..511
// only.  A null path means defaults only, no file.  One file-level store,
// loaded on first use; out-of-range arguments make getters return 0 and
// setters do nothing; file errors are silent.  Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum { kGbButtons = 8 };

extern const char *const kGbActionName[kGbButtons];

// Sets the defaults, reads the file (when a path is given) and resolves
// duplicate keys; never writes.
void ovu_gb_binds_init(const char *path);
int32_t ovu_gb_binds_get_slot(const char *path, int button, int slot);
int32_t ovu_gb_binds_get(const char *path, int button);
void ovu_gb_binds_set_slot(const char *path, int button, int slot, int32_t code);
void ovu_gb_binds_set(const char *path, int button, int32_t code);
int32_t ovu_gb_binds_default(int button, int slot);
void ovu_gb_binds_reset(const char *path);

}  // extern "C"
