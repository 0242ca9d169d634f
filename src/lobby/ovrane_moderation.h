// The player's moderation list: accounts whose chat is ignored (level 1) or
// who are blocked (level 2: hidden everywhere, and the lobby server is asked
// not to match the player with them).
//
// One fixed table of 512 entries in memory, mirrored in moderation.ini in
// the launcher's assets folder.  The id is the opaque account id the lobby
// server hands out and the only key; the label is the name the account last
// showed, kept only so the file is readable by hand, never matched on.
// Every change is written to disk at once; a failed write is told in one
// line on standard error and the in-memory list keeps the change.  Lookups compare ids exactly and
// take the first match.  Launcher UI thread only.
#pragma once

#include <cstddef>

extern "C" {

enum {
  OVRANE_MODERATION_MAX = 512,
  OVRANE_MODERATION_ID_MAX = 39,     // characters, without the terminator
  OVRANE_MODERATION_LABEL_MAX = 63,  // characters, without the terminator
  OVRANE_MODERATION_IGNORED = 1,
  OVRANE_MODERATION_BLOCKED = 2,
};

// Empties the list, remembers "<dir>/moderation.ini" (dir null or empty:
// ".") and reads the file when it exists.  Always 0: a missing file is an
// empty list that later changes create.
int ovrane_moderation_load(const char *dir);

// Rewrites the whole file (the old file stays whole if the write fails).
// 0 on success, -1 before the first load or when the file cannot be written.
int ovrane_moderation_save(void);

int ovrane_moderation_level(const char *id);       // 0 when null, empty or not listed
int ovrane_moderation_is_ignored(const char *id);  // listed with any level
int ovrane_moderation_is_blocked(const char *id);  // listed with level 2

// Adds, relabels, re-levels or (level 0) removes the entry of id, then
// saves.  Removal moves the last entry into the freed place.  An empty label
// keeps the old one.  A new id is refused when the list is full, when it is
// longer than 39 characters, or when the file could not give it back (a
// control character, '=', or a leading '[', '#', ';' or blank, or a trailing
// blank); control characters in a label become spaces.
void ovrane_moderation_set(const char *id, const char *label, int level);

int ovrane_moderation_count(void);

// Copies entry index (each text cut to its buffer; a null buffer or size 0
// is skipped) and its level.  1 when index is in 0..count-1, else 0.
int ovrane_moderation_get(int index, char *id_out, size_t id_size, char *label_out, size_t label_size,
                          int *level_out);

// The blocked ids in list order joined by ';' into out, each id only when it
// fits whole with the terminator, stopping at the first that does not.
// Returns the length of the full joined text, so result >= size means the
// text was cut.  out may be null to ask for the length only.
size_t ovrane_moderation_blocked_list(char *out, size_t size);

}  // extern "C"
