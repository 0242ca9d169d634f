// The keyboard-profile row under the bindings grid of the controller
// configuration page: choose a named set of one player's keys from the
// folder every game of the console shares, load it, save the keys under a
// name, rename or delete a profile, see which profile the keys in use came
// from, and load keys from any INI file picked on disk.  Each outcome shows
// as a note for three seconds.
//
// Players are 0-based here (the binding operations behind the row count
// from 1).  "Default" is the built-in profile.  Each listed row keeps the
// file it was listed from, and the row's operations act on that file; a
// name typed picks a profile as keyboard_profiles.h says (exactly, else in
// another letter case when only one profile answers).  Main launcher
// thread, inside a Dear ImGui frame.
#pragma once

#include <cstdint>

#include "bindings/keyboard_profiles.h"

struct LauncherModel;
struct LauncherTheme;

extern "C" {

enum { kKbProfileListMax = 64, kKbProfileNameSize = 33 };

// The row's one record, re-read after every operation (a note marks it
// dirty), when the page shows another player, and whenever that player's
// keys change by any means (the keys stamp).
struct KbProfilesState {
  int32_t player = -1;     // player the record was read for; -1 before the first read
  uint32_t keys_stamp = 0;  // the player's keys stamp at that read
  bool dirty = true;        // read again before the next draw
  char names[kKbProfileListMax][kKbProfileNameSize] = {};
  char files[kKbProfileListMax][kKbpFileSize] = {};  // each row's file as listed; "" for Default
  int32_t count = 0;
  char selected[kKbProfileNameSize] = "";     // the name the combo shows
  char selected_file[kKbpFileSize] = "";      // the selected row's file; "" for Default
  char in_use[kKbProfileNameSize] = "";       // the profile the keys came from; "" none
  char name_buffer[kKbProfileNameSize] = "";  // the Save and Rename modals' field
  bool save_open = false, rename_open = false, delete_open = false;
  char note[200] = "";
  bool note_is_error = false;
  double note_until = 0;  // ImGui time until which the note shows
};
extern KbProfilesState g_kb_profiles;
// Whether the last file load took keys, how many of its key names it did
// not understand, and until when its note shows.
extern int s_kb_profile_load_ok;
extern int s_kb_profile_load_dropped;
extern double s_kb_profile_loaded_until;

// The row (combo, Load / Save as... / Rename / Delete, the in-use line)
// and its three modals.
void draw_kb_profile_row(LauncherModel *model, const LauncherTheme *theme, int player);
// Refreshes g_kb_profiles for the player; the selection stays (in the
// listed spelling) while its row, or a profile its name picks, is listed
// for the same player, else it becomes the in-use name or "Default".
void kb_profile_read(LauncherModel *model, int player);
// The name field of the Save and Rename modals over
// g_kb_profiles.name_buffer: out (33 bytes) gets the text without leading
// and trailing spaces.  True when that name may be used: a valid name, or
// in save mode also one that exists (then exists_message shows).
bool kb_profile_name_box(const LauncherTheme *theme, const char *id, char *out, const char *exists_message,
                         bool save_mode);
// The note of an operation's result code ("<verb>: <name>" for success).
void kb_profile_note(int result, const char *verb, const char *name);
// After a load whose file named keys it did not understand: the note says
// how many inputs were left unbound and turns to the warning colour.
void kb_profile_note_dropped(int dropped);
// The operation note and the file-load note while their time runs.
void draw_kb_profile_notes(const LauncherTheme *theme);
// "Load from file" at the right edge: a picked INI file's keys go onto
// the player.
void draw_kb_load_file_button(LauncherModel *model, int player);

}  // extern "C"
