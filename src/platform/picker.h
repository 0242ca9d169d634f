// The open-file dialog.  Linux desktops have no system dialog a program can
// call directly, so the picker runs zenity when it is installed and a
// display is there; without it there is no dialog (the launcher's own file
// browser takes its place where a launcher exists).
#pragma once

#include <cstddef>

// One filter row: the label shown and its patterns separated by ';'
// ("*.sfc;*.smc").
struct PlatPickFilter {
  const char *label;
  const char *patterns;
};

// Whether plat_pick_open_file can show a dialog here (a display and zenity).
bool plat_pick_available();

// Shows the dialog for an existing file.  1: chosen (the absolute path is
// in out); 0: cancelled; -1: no dialog on this system (no display, no
// zenity, or it could not run).  out is left empty unless 1.
int plat_pick_open_file(const char *title, const PlatPickFilter *filters, int filter_count, char *out, size_t size);
