// The launcher's own file and folder browser, drawn with Dear ImGui inside
// the launcher window.  It serves a PickRequest when no desktop dialog can
// run, when a screen asks for it directly, or for a request kind the
// dialogs do not know.  There is one browser state for the whole launcher
// (g_picker); it is shown as the launcher-wide modal or, for an embedded
// request, inside the asking screen.
//
// The folder is listed, filtered and sorted again on every frame it is
// drawn: nothing is cached, so a folder that changes or vanishes shows as
// it is.  Main thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_pickers.h"
#include "launcher/launcher_shell.h"

struct LauncherModel;
struct LauncherTheme;

enum {
  kPickerTitleSize = 96,
  kPickerPathSize = 1024,
  kPickerErrorSize = 256,
};

struct BuiltinPickerState {
  bool open = false;        // the browser is showing
  bool embedded = false;    // drawn by the asking screen, not as the modal
  bool focus_name = false;  // the name field takes focus when next drawn
  int kind = 0;             // 0 open file, 1 save file, 2 folder
  char title[kPickerTitleSize] = "Select file";
  char directory[kPickerPathSize] = "";  // folder listed; also an editable field
  char selection[kPickerPathSize] = "";  // the "File" / "Save as" field
  char error[kPickerErrorSize] = "";     // message under the list; "" none
  bool overwrite_armed = false;          // the next save confirm overwrites
  bool any_entry = false;                // open: a FIFO or device is handed on too (PickRequest)
  std::string default_extension;         // save: PickRequest's, "" none
  std::vector<std::string> patterns;
  std::string description;
  PickCallback on_done;
};

// One row of the list, rebuilt every frame.
struct PickerEntry {
  std::string path;  // full path: the folder listed, "/", the name
  bool is_folder;
};

extern BuiltinPickerState g_picker;

// open_builtin_picker and builtin_picker_reset: launcher/launcher_shell.h.

// Draws the browser body for one frame in the current ImGui window.
// modal: drawn inside the launcher-wide popup, which confirm and cancel
// close before the pick ends.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool modal);

// The launcher-wide presentation: while the browser is open and not
// embedded, opens the popup "##builtin_picker_modal" (720 wide, centred,
// not movable) and draws the body in it.  Called once per launcher frame.
void draw_builtin_picker_modal(LauncherModel *model, const LauncherTheme &theme);

// Ends the pick: resets the browser (closing it), then calls the pending
// callback with path (null: cancelled).  The callback may open a new pick.
void builtin_picker_finish(const char *path);

// Whether a file passes the browser's filter: no patterns, or any pattern
// that is empty, "*" or "*.*", a "*"-led suffix of the name, or the whole
// name (letters compared without regard to ASCII case).
bool builtin_picker_matches(const std::string &path);

// The rows the browser shows for a folder: folders first, then files that
// pass the filter (none for folder requests), each group by lowered name.
// Entries whose status cannot be read are skipped.  false when the folder
// cannot be opened (rows then empty).
bool builtin_picker_list(const char *directory, int kind, std::vector<PickerEntry> *rows);
