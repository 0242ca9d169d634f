// The Memory Card Manager window and the dashboard's save panel with its
// memory-card slots.
//
// The manager is one modal window over the launcher (one per process; all
// its state lives in this namespace) in which the user works on the host
// service's drafts of both cards: open, re-read, copy, delete, import,
// export and save them.  Every card operation goes through
// card_manager_ui::command (memcard.h); the window adds the prompts, the
// file-dialog requests the shell runs between frames and the guard that
// keeps a dirty draft from being dropped by opening another card, closing
// the window or quitting the launcher.
//
// Errors of card operations and of the window's own frame code become the
// one-line `notice`; nothing thrown leaves draw().  UI thread only; draw()
// inside an ImGui frame, serve_pick() between frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "consoles/memcard.h"
#include "imgui.h"

struct LauncherModel;
struct LauncherTheme;

namespace card_manager_ui {

using PickDone = std::function<void(const std::filesystem::path &chosen)>;

extern bool open;          // the window is shown
extern bool details;       // the Save details popup is shown ...
extern int details_slot;   // ... for the selected save of this card
extern bool exit_ready;    // a quit that waited for the guard may go ahead
extern std::string notice;  // the last result or error line

// One file-dialog request for the shell; at most one is pending.
struct Picker {
  bool pending = false;
  cardpicker::Request request;
  PickDone done;
};
extern Picker picker;

enum GuardAction { kGuardNone = 0, kGuardOpen = 1, kGuardReread = 2, kGuardClose = 3, kGuardQuit = 4 };

// An action held back while the draft it would drop is dirty.
struct Guard {
  int action = kGuardNone;
  int card = 0;                // the card it concerns / the prompt is about
  std::filesystem::path path;  // the file for open and re-read
  std::function<void()> then;  // after a successful open
  bool prompt_opened = false;
};
extern Guard guard;

struct SavePrompt {
  bool show = false;
  bool prompt_opened = false;
  int card = 0;
  uint64_t generation = 0;       // seen when the save was asked for
  std::filesystem::path target;  // empty: over the card's own file
};
extern SavePrompt save_prompt;

struct DeletePrompt {
  bool show = false;
  bool prompt_opened = false;
  int card = -1;  // -1 idle
  uint64_t save_index = 0;
  uint64_t generation = 0;
  std::string file_name, title;
};
extern DeletePrompt delete_prompt;

// The window, once per frame (nothing while `open` is false).
void draw(LauncherModel *model);
// Closes the session (the table's close slot), forgets the table and
// returns every view, prompt, request and flag to the start state.
void shutdown();
// Runs the guarded action, or asks about the dirty card first.
void continue_guard();
// Stores a file-dialog request; std::runtime_error "A file selection is
// already pending" while one waits.
void pick(cardpicker::Kind kind, const std::filesystem::path &initial, PickDone done);

// The pane's actions.
void request_open(int card, std::function<void()> then);
void request_save(int card, bool as);
void request_import(int card);
void request_export(int card);
void request_delete(int card);
void copy_selected(LauncherModel *model, int card);
// Writes the draft (over its file, or to `target` when given) with the
// user's confirmation; the error becomes `notice` and false.
bool save_now(int card, const std::filesystem::path &target);
// Copies save `index` of card `source` into the other draft, based on the
// source's `generation`, and says so in `notice`.
void copy_save(int source, uint64_t index, int target, uint64_t generation);

// A card whose chain and directory could be read.
inline bool sound(const cardview::View &v) { return v.loaded && v.card.structure_ok; }
// A save of the card is selected.
inline bool has_selection(const cardview::View &v) {
  return v.selected >= 0 && size_t(v.selected) < v.card.saves.size();
}

// `text` shortened to `width` pixels (current font): whole UTF-8
// characters dropped from the end and "..." added; "..." when nothing fits.
std::string fit(std::string text, float width);
void pane(LauncherModel *model, int card, ImVec2 size);
void dialogs();

// Whether either draft holds unsaved changes.
bool any_dirty();
// The shell's step after a presented frame: takes the pending request (the
// picker becomes idle), runs the dialog, and hands a chosen path to the
// request's callback; a dialog error or anything the callback throws
// becomes `notice`; a cancel changes nothing.
void serve_pick(cardpicker::DialogRunner override_runner, cardpicker::ErrorGetter error_getter);

}  // namespace card_manager_ui

// --- The dashboard's save panel ------------------------------------------------
extern "C" {
// The registry row "save": a profile with memory cards, or one with
// battery saves whose descriptor offers a battery save.
int avail_save(const LauncherModel *model);
void panel_save_draw(LauncherModel *model, const LauncherTheme *theme);
}

// One memory-card slot in the compact (grid cell) layout.
void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int card);
// The slot's "Browse" and "New" buttons, each `width` x 32 pixels.
void memcard_browse_new(LauncherModel *model, const LauncherTheme &theme, int card, float width);
// The strip of blocks 1-15 (bit k of mask: block k + 1 used).
void memcard_block_strip(const LauncherTheme &theme, uint16_t mask);
// The slot's name: the last component of its path, else "Memory Card N";
// at most 39 bytes, cut where a UTF-8 character starts.
std::string memcard_slot_name(const LauncherModel *model, int card);
