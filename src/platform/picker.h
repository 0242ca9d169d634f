// The desktop's file dialogs.  Linux desktops have no system dialog a
// program can call directly, so the picker runs zenity when it is installed
// and a display is there; without it there is no dialog (the launcher's own
// file browser takes its place where a launcher exists).
//
// zenity is always started from an argument vector, never through a shell,
// with a UTF-8 character type (C.UTF-8 where the locale is C, POSIX or
// another that is not UTF-8, so a non-ASCII name comes back whole), and its answer is only taken when it is one line of UTF-8 naming an
// absolute path that fits the mode: an existing file to open, a name in an
// existing folder to save to, an existing folder.  Anything else is told in
// a warning box and then counts as a cancel.  A stop signal (SIGHUP,
// SIGINT, SIGTERM) while a dialog is up ends the dialog, which counts as a
// cancel, and then takes its course through the handlers in place before.
#pragma once

#include <cstddef>
#include <string>

// One filter row: the label shown and its patterns separated by ';'
// ("*.sfc;*.smc").
struct PlatPickFilter {
  const char *label;
  const char *patterns;
};

enum PlatPickMode {
  kPlatPickOpen = 0,    // an existing file
  kPlatPickSave = 1,    // a file to write; zenity asks before overwriting
  kPlatPickFolder = 2,  // an existing folder
  // An existing entry that is not a folder, a FIFO, a device or a link to
  // nothing as well as a file: the caller judges it and can say why it will
  // not take it.
  kPlatPickOpenAny = 3,
};

// Results of plat_pick_run.
enum {
  kPlatPickChosen = 1,
  kPlatPickCancelled = 0,
  kPlatPickNoDialog = -1,  // no display, no zenity, or it could not run
  kPlatPickTooLong = -2,   // a good answer that does not fit the buffer
};

struct PlatPickDialog {
  int mode;                       // PlatPickMode
  const char *title;              // null: zenity's own
  const PlatPickFilter *filters;  // open and save only
  int filter_count;
  const char *start_folder;  // null or "": zenity's choice
  // Open and save: the file proposed, in start_folder unless it is an
  // absolute path itself; null or "": none.
  const char *start_name;
  // Save only: an answer whose name has no extension takes this one
  // (without the dot; null or "": none).  zenity asked about the name as
  // typed, so when a file of the final name exists a question box asks
  // before it is replaced, and a No counts as a cancel.
  const char *default_extension = nullptr;
};

// `path` with ".extension" added when its last component has no extension
// of its own (no dot, or a dot only at its start); as it is when the
// extension is null or "".  The one rule of the save dialogs and the
// launcher's browser.
std::string plat_pick_with_default_extension(const std::string &path, const char *extension);

// Whether a dialog can be shown here (a display and zenity).
bool plat_pick_available();

// Shows one dialog and waits for it.  out is always left empty unless the
// result is kPlatPickChosen; a null out or size 0 gives kPlatPickNoDialog
// without starting anything.
int plat_pick_run(const PlatPickDialog *dialog, char *out, size_t size);

// The open dialog for an existing file.  1: chosen (the absolute path is
// in out); 0: cancelled or an answer that does not fit; -1: no dialog on
// this system (no display, no zenity, or it could not run).
int plat_pick_open_file(const char *title, const PlatPickFilter *filters, int filter_count, char *out, size_t size);

// A warning box with one OK button; the message is shown as plain text.
// 1 when the box was shown, 0 when there is no dialog.
int plat_pick_warning(const char *title, const char *message);

// A question box with Yes and No; the message is shown as plain text.
// 1 Yes, 0 No (or closed, or ended by a stop signal), -1 no dialog.
int plat_pick_question(const char *title, const char *message);
