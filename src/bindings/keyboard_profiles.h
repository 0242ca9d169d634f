// Keyboard profiles: one player's keys saved under a name as a small INI
// file in a per-user folder that every game of the same console shares.
// "Default" is built in (the adapter's default keys) and is never a file.
//
// A profile name is 1..32 characters of ASCII letters, digits, space and
// ( ) + - . _, neither starting nor ending with a space or '.', not a
// device name (con, prn, aux, nul, com0-9, lpt0-9 before any '.'), and not
// "Default".  Every name is checked before a path is formed from it, so no
// name leaves its folder.
//
// A profile is listed from its file, "<name>.ini" in any letter case of
// ".ini", and each listed row keeps that file name: an operation given a
// row's file acts on that file and no other (Pad.ini and Pad.Ini are two
// rows named "Pad").  A name typed, with no file, picks the profile of
// exactly that name, else the one whose name differs from it only in
// letter case; a name that two files answer to alike is refused as
// ambiguous (9), never resolved to one of them.  A new name that differs
// from another profile's only in letter case counts as taken.
//
// Result codes (kKbp*): 0 done, 1 not a profile name, 2 the name is
// Default, 3 a profile of that name exists, 4 no such profile in the
// folder, 5 the file holds no keys, 6 bad arguments or a file that could
// not be read or written, 7 the file at the name is read-only and was
// kept, 8 something not a regular file is at the name and was kept, 9 two
// profiles answer to the name alike.  Players are 0-based (0..7 and below
// the adapter's players).  Main thread only.
#pragma once

#include <cstddef>

#include "bindings/kb_adapter.h"

extern "C" {

enum {
  kKbpDone = 0,
  kKbpBadName = 1,
  kKbpDefault = 2,
  kKbpExists = 3,
  kKbpMissing = 4,
  kKbpNoKeys = 5,
  kKbpFailed = 6,
  kKbpReadOnly = 7,
  kKbpNotAFile = 8,
  kKbpAmbiguous = 9,
  kKbpNameSize = 33,
  kKbpFileSize = 37,  // a listed file name: a name of 32 and ".ini"
  kKbpMaxListed = 128,
};

// The adapter's profile folder: its profiles_env variable; else
// $OVRANE_UI_KEYBOARD_PROFILES_DIR/<system_id>; else the per-user
// configuration folder / (profiles_subdir or
// ovrane-ui/keyboard-profiles/<system_id>).  Not created here.  1, or 0
// with the buffer emptied.
int ovu_kbp_dir(const KeyboardBindAdapter *adapter, char *out, int size);
int ovu_kbp_check_name(const char *name);  // 0 valid, 2 Default, 1 otherwise
// "Default", then the folder's profiles sorted by name (at most 128 are
// kept); returns the entries written, 0 for a null array or count < 1.
// files (may be null) gets each row's file name as listed ("" for Default).
int ovu_kbp_list(const char *folder, char (*names)[33], int count, char (*files)[kKbpFileSize] = nullptr);
// The operations below take the row's `file` as listed, or null for a name
// typed (see above).
// Saves the player's keys as the named profile through a temporary file
// and a durable rename; an existing profile is only replaced with
// overwrite, in its own file (its mode, group and attributes kept), and
// never when it is read-only or not a regular file (7 and 8: the name keeps
// what it holds).
int ovu_kbp_save_as(const KeyboardBindAdapter *adapter, const char *folder, const char *name, const char *binds_file,
                    int player0, int overwrite, const char *file = nullptr);
int ovu_kbp_load(const KeyboardBindAdapter *adapter, const char *folder, const char *name, const char *binds_file,
                 int player0, const char *file = nullptr);
// Applies any file in the profile format; writes no file of its own.  1
// when keys were applied.
int ovu_kbp_load_file(const KeyboardBindAdapter *adapter, const char *binds_file, int player0, const char *path);
int ovu_kbp_rename(const char *folder, const char *old_name, const char *new_name, const char *file = nullptr);
int ovu_kbp_delete(const char *folder, const char *name, const char *file = nullptr);
// Makes the next in-use query read the folder again.
void ovu_kbp_invalidate(void);
// How many key names of the section that the last load by name or file
// applied were not understood (their inputs are now unbound); 0 after a
// load of Default, by an adapter's own reader, or one that applied nothing.
int ovu_kbp_last_dropped(void);
// Why the last load by name or file could not read its file, as the rest of
// a sentence ("it is a folder, not a file"); "" when it was read, or when
// an adapter's own reader read it.  A load by name that could not read its
// file answers 6, not 5.
const char *ovu_kbp_last_refusal(void);
// "Default" or the first listed profile holding the player's current
// keys (each read from its own file), or ""; 1 when a name was found.  Answers are cached per player
// until the keys, the texts or the generation change.
int ovu_kbp_in_use(const KeyboardBindAdapter *adapter, const char *folder, const char *binds_file, int player0,
                   char *out, size_t size);

}  // extern "C"
