// The keybinds.ini format, shared by the game's reader (twelve buttons) and
// the launcher's store (sixteen): the button names, the key-name texts of
// binding codes and their reading, and one reader and one writer of the
// file's sections.
//
// A binding code is 0 (unbound, "None"), 1..511 (an SDL scancode), or
// 513..517 (mouse buttons 1..5, "Mouse1".."Mouse5").
//
// File syntax: lines empty after trimming, or starting with '#' or ';', are
// comments; "[player1]", "[player2]" and "[player3]".."[player8]" (exact,
// lower case) select a player; every other line is "key = value" with the
// key compared without regard to case.  Lines longer than 255 bytes are
// skipped whole, so the tail of a long comment never reads as a key line;
// a NUL ends a line's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kKbiButtons = 16;  // the launcher's; the game's reader knows the first 12
constexpr int kKbiPlayers = 8;
constexpr int32_t kKbiMouse1 = 513;  // .. 517 for Mouse5

// a b x y l r start select up down left right l2 r2 l3 r3
extern const char *const kKbiButtonNames[kKbiButtons];
// The keys of players 1 and 2 (players 3..8 start unbound).
extern const int32_t kKbiDefaultKeys[kKbiButtons];

// Alias sets of kbi_code_from_name.
enum : int {
  kKbiNamesKeybinds = 0,     // keybinds.ini: first 31 bytes, mouse names
  kKbiNamesProfile = 1,      // keyboard profiles: first 39 bytes, lalt/ralt, no mouse
  kKbiNamesProfileMouse = 2  // as kKbiNamesProfile, mouse names too
};

// Key names the binding files cannot hold as SDL spells them: a comma
// splits a value into items (profiles, config.ini rows) and a '#' starts a
// comment in config.ini.  Every writer puts the plain alias in their place
// and every reader takes both spellings:
//   ","  Comma    "Keypad ,"  Keypad Comma    "#"  Hash    "Keypad #"  Keypad Hash
// The alias of an SDL key or scancode name, or the name itself.
const char *kbi_name_to_file(const char *sdl_name);
// The SDL name of an alias (ASCII case ignored), or the name itself.
const char *kbi_name_from_file(const char *name);

// One chord of a config.ini [KeyMap] value as the game reads it: the
// prefixes "Shift+", "Ctrl+" and "Alt+" in any order and any case, then a
// key name as SDL reads it (any case) or its alias above.  SDL's key code,
// with *modifiers (may be null) set to kKbiChord* bits; 0 when SDL knows no
// such key.
enum : unsigned { kKbiChordShift = 1, kKbiChordCtrl = 2, kKbiChordAlt = 4 };
int32_t kbi_chord_key(const char *item, unsigned *modifiers);

// The scancode a name stands for: "Scancode<N>" (any case, N 1..511 in
// plain digits) is N; else SDL's scancode of the name or of the name an
// alias above stands for; 0 for none.
int32_t kbi_scancode_from_name(const char *name);
// The code a value names: empty is 0; kbi_scancode_from_name's when it
// has one; else the lowercased name matched against the alias list; else 0
// ("None" included).
int32_t kbi_code_from_name(const char *name, int names);
// The text of a code as the files hold it: "Mouse1".."Mouse5" (when mouse
// is set), for 1..511 SDL's scancode name (or its alias above) when it
// reads back as that code, else "Scancode<N>" (a code SDL does not name,
// or names as another: 158 and 40 are both "Return"); "None" for anything
// else.  Every text names its own code.  buffer (8 bytes at least) holds
// the mouse names.
const char *kbi_code_name(int32_t code, int mouse, char *buffer, size_t size);

// Reads the file at path and lays its key lines over table (players x
// stride codes, player 1 first; `buttons` names of kKbiButtonNames are
// known).  *extra_named gets bit k for every "[player<k+3>]" header seen.
// 1 read, 0 missing (table untouched), -1 present but unreadable (table
// untouched; *reason, when given, says why in words).  The read goes
// through launcher_ini_read_all, bounded as a settings file.
int kbi_load(const char *path, int buttons, int32_t *table, int stride, uint32_t *extra_named,
             std::string *reason = nullptr);
// Parses bytes as a file's text, as kbi_load does.
void kbi_parse(const char *bytes, size_t length, int buttons, int32_t *table, int stride, uint32_t *extra_named);

// Appends header, then the sections: players 1 and 2 always, players 3..8
// when their bit of extra_named is set or any code is non-zero; each is
// "[player%d]", one "%-7s = %s" line per button and an empty line.
void kbi_format(std::string *out, const char *header, int buttons, const int32_t *table, int stride,
                uint32_t extra_named);

// The table row of a player number: 2..8 their own rows, any other number
// (1, 0, out of range) player 1's.
int kbi_player_row(int player);
// "keybinds.ini" in the folder of sibling (its text up to the last '/' or
// '\'), whole however long; "keybinds.ini" alone when sibling is null or
// names no folder.
std::string kbi_sibling_path(const char *sibling);
