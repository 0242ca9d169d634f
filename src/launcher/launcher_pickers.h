// File and folder choices for the whole launcher.
//
// Two layers: the desktop dialogs (free functions with plain names, no
// state; zenity through the platform layer) and the request interface
// every screen uses (PickRequest / ui_pick), which picks the desktop dialog
// when it can run and otherwise hands the request to the built-in browser
// (launcher_browser.h).  Main thread only; one pick is outstanding at a
// time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

extern "C" {

// --- Desktop dialogs -----------------------------------------------------------
// Every function empties the buffer on entry and, on success, leaves the
// chosen absolute UTF-8 path in it.  A path that does not fit is refused
// (a warning box says so) rather than cut, and then counts as a cancel.
//
// The try forms answer 1 (chosen and accepted), 0 (cancelled or refused)
// or -1 (no buffer or size 0, and then no dialog is shown; or no dialog
// program can run here).  The plain forms answer true only for 1.
// Null or empty titles take the defaults "Select game file" (ROM),
// "Select file", "Save file" and "Select folder".

// 1 when a desktop dialog can be shown (a display and zenity), else 0.
int launcher_native_file_picker_available(void);
bool launcher_pick_rom(char *buffer, size_t size);
int launcher_try_pick_folder(const char *title, char *buffer, size_t size);
// start_folder: where the dialog opens (null or "": the dialog's choice).
int launcher_try_pick_folder_in(const char *title, const char *start_folder, char *buffer, size_t size);
bool launcher_pick_folder(const char *title, char *buffer, size_t size);
// Open dialog with filter patterns ("*.sfc", "*.*"; null entries and a
// null array allowed) and a filter label.  The chosen file must match one
// pattern by its extension; otherwise a warning box refuses it and the
// result is 0 with the buffer empty.
int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *buffer, size_t size);
bool launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                        char *buffer, size_t size);
// Save dialog; the dialog itself asks before overwriting.  No extension check.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *buffer, size_t size);
bool launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                             const char *description, char *buffer, size_t size);

// Runs the dialog self-test when OVRANE_UI_PICKER_SELFTEST is set to
// anything but "", "0" or "false": prints "[picker-selftest] ..." lines
// (availability, the open dialog's result, whether the built-in browser
// would be used) to standard output.  1 when it ran, else 0.
int launcher_file_picker_selftest(void);

}  // extern "C"

// --- Requests ------------------------------------------------------------------
// The completion: called at most once per request, with a non-empty path
// or null (cancelled, closed, or refused by the filter).  The text is only
// valid during the call.
using PickCallback = std::function<void(const char *path)>;

// One request (movable, not copyable).  Destroying it never calls on_done.
struct PickRequest {
  int kind = 0;  // 0 open an existing file, 1 save to a file, 2 a folder
  std::string title;                  // "": the kind's default title
  std::vector<std::string> patterns;  // "": any file
  std::string description;            // filter label; may be empty
  std::string start_path;             // a folder, or a file whose folder is used
  bool embedded = false;              // built-in browser drawn by the asking screen
  // Open only: an entry that exists and is no folder but no regular file
  // either (a FIFO, a device) reaches on_done too, which says why it
  // cannot take it, where the pickers would otherwise drop it unsaid.
  bool any_entry = false;
  // Built-in browser, save only: a name typed without an extension takes
  // this one (without the dot) before the browser looks whether the file
  // exists, so the file asked about is the one on_done gets.
  std::string default_extension;
  PickCallback on_done;

  PickRequest() = default;
  PickRequest(PickRequest &&) = default;
  PickRequest &operator=(PickRequest &&) = default;
  PickRequest(const PickRequest &) = delete;
  PickRequest &operator=(const PickRequest &) = delete;
};

enum { kPickBufSize = 512 };

// Result buffer of the desktop dialogs; the path a desktop pick hands to
// on_done points here.
extern char g_pick_buf[kPickBufSize];
// Set the first time a desktop dialog could not run (or a request's kind
// was not one the dialogs know); never cleared during the run.
extern bool g_native_picker_failed;

// Runs one request.  Desktop dialog: on_done runs before ui_pick returns.
// Built-in browser: ui_pick returns at once and on_done runs in a later
// frame; a request already showing there is replaced and its callback
// dropped uncalled.  The model (may be null) only lends the built-in
// browser its game file as a start location.
void ui_pick(LauncherModel *model, PickRequest request);
// Open-file request with no start path; null title / description: empty.
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *description, PickCallback on_done);
// Folder request; the title must not be null.
void ui_pick_folder(LauncherModel *model, const char *title, PickCallback on_done);

// --- Game-file and BIOS requests ------------------------------------------------
// The game-file request: kind 0, the title (or "Select game file"), the
// non-null entries among the first `count` patterns, the description, the
// embedded flag, and as start location the model's game file when it is
// an existing regular file, else OVRANE_DISC_HINT when that is one.  No
// completion is set.
PickRequest rom_pick_request(LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *description, bool embedded);

extern "C" {
// rom_pick_request with a completion that selects the chosen file
// (launcher_model_set_rom), handed to ui_pick.
void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *description, int embedded);
// The BIOS pick: the title (or "Select BIOS file"); the descriptor's BIOS
// patterns and label ("BIOS image" when it has none), else "*.bin" and
// "*.rom" as "BIOS image (.bin .rom)"; the chosen BIOS as start location;
// a chosen file goes to launcher_model_request_bios_path, a cancel changes
// nothing.
void request_bios_picker(LauncherModel *model, const char *title, int embedded);
}  // extern "C"
