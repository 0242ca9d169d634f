// The launcher's keybinds store: live and default tables, path, load, save.
#include "bindings/ovraneui_keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/keybinds_ini.h"
#include "bindings/launcher_ini.h"

namespace {

int32_t s_default_binds[kKbiPlayers][kKbiButtons];
int32_t s_binds[kKbiPlayers][kKbiButtons];
std::string s_ini_path;
uint32_t s_extra_named;  // bit k: the last file read named player k + 3

// Both tables start as the defaults; a static initialiser keeps the values
// right for calls made before ovraneui_keybinds_init.
const bool s_tables_ready = [] {
  memcpy(s_default_binds[0], kKbiDefaultKeys, sizeof s_default_binds[0]);
  memcpy(s_default_binds[1], kKbiDefaultKeys, sizeof s_default_binds[1]);
  memcpy(s_binds, s_default_binds, sizeof s_binds);
  return true;
}();

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Pad-word bit of each of the first twelve buttons.
const uint8_t kWordBit[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};

bool ButtonOk(int index) { return unsigned(index) < unsigned(kKbiButtons); }

}  // namespace

extern "C" {

void ovraneui_keybinds_init(const char *sibling_path) {
  (void)s_tables_ready;
  s_ini_path = kbi_sibling_path(sibling_path);
  s_extra_named = 0;
  // The file is laid over a copy, so a read that fails half way leaves the
  // live table as it was.
  int32_t table[kKbiPlayers][kKbiButtons];
  memcpy(table, s_binds, sizeof table);
  uint32_t extra = 0;
  std::string reason;
  int got = kbi_load(s_ini_path.c_str(), kKbiButtons, table[0], kKbiButtons, &extra, &reason);
  if (got == 0) {
    ovraneui_keybinds_save();
    return;
  }
  // A file that is there but unreadable still holds the user's keys: it is
  // neither read nor replaced.
  if (got < 0) {
    fprintf(stderr, "[Keybinds] cannot read %s: %s\n", s_ini_path.c_str(), reason.c_str());
    return;
  }
  memcpy(s_binds, table, sizeof s_binds);
  s_extra_named = extra;
  printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

const int32_t (*ovraneui_keybinds_get(void))[16] { return s_binds; }

int ovraneui_keybinds_button_count(void) { return kKbiButtons; }

const char *ovraneui_keybinds_button_name(int index) { return ButtonOk(index) ? kKbiButtonNames[index] : "?"; }

int32_t ovraneui_keybinds_get_button(int player, int index) {
  return ButtonOk(index) ? s_binds[kbi_player_row(player)][index] : 0;
}

void ovraneui_keybinds_set_button(int player, int index, int32_t value) {
  if (ButtonOk(index)) s_binds[kbi_player_row(player)][index] = value;
}

int32_t ovraneui_keybinds_default_button(int player, int index) {
  return ButtonOk(index) ? s_default_binds[kbi_player_row(player)][index] : 0;
}

void ovraneui_keybinds_reset_player(int player) {
  int row = kbi_player_row(player);
  memcpy(s_binds[row], s_default_binds[row], sizeof s_binds[row]);
}

void ovraneui_keybinds_save(void) {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  std::string out;
  kbi_format(&out, kHeader, kKbiButtons, s_binds[0], kKbiButtons, s_extra_named);
  if (!launcher_ini_store(s_ini_path.c_str(), out)) return;
  printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

uint16_t ovraneui_keybinds_read_player(const uint8_t *keys, int player) {
  if (!keys) return 0;
  uint16_t word = 0;
  const int32_t *row = s_binds[kbi_player_row(player)];
  for (int b = 0; b < 12; b++)
    if (row[b] >= 1 && row[b] <= 511 && keys[row[b]]) word = uint16_t(word | (1u << kWordBit[b]));
  return word;
}

}  // extern "C"
