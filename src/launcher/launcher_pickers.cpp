// Desktop dialogs (through the platform layer's zenity) and the request
// interface that chooses between them and the built-in browser.
#include "launcher/launcher_pickers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_shell.h"
#include "platform/picker.h"
#include "util/text_util.h"

// Turns a pick request into one dialog run and hands the outcome to the request's callback.
// RunDialog joins the patterns into one filter and reduces the platform's codes to 1, 0 or -1;
// PickFile adds the extension check for open dialogs, and the extern "C" wrappers add default
// titles or fold the result to a bool. ui_pick sits on top with g_pick_buf as its result buffer: 1
// and 0 finish the request, while -1 passes it on to open_builtin_picker. The functions after
// ui_pick only fill a PickRequest for it.
char g_pick_buf[kPickBufSize];
// ui_pick sets this but does not consult it, so a later request still tries the desktop dialog
// first.
bool g_native_picker_failed;

namespace {

// Both texts go through launcher_i18n_text where they are shown, so rewording one also changes the
// key it is looked up by.
const char kRefusedType[] =
    "That file type is not allowed for this picker.\n"
    "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";
const char kTooLong[] = "The chosen path is too long to be used.";

// A caller's title is shown as given (the caller chose whether to translate
// it); the defaults are this module's own texts and pass the text lookup.
const char *TitleOr(const char *title, const char *fallback) {
  return title && *title ? title : launcher_i18n_text(fallback);
}

// Whether the chosen file matches one of the patterns by its extension
// (the name's last dot and what follows).
bool ExtensionAllowed(const char *path, const char *const *patterns, int count) {
  if (count <= 0 || !patterns) return true;
  // The folders are cut off first, so a dot in a folder name is not taken for an extension:
  // "/games.v2/rom" has none, and only a wildcard pattern can accept it.
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char *ext = strrchr(name, '.');
  for (int i = 0; i < count; i++) {
    const char *pat = patterns[i];
    if (!pat || !*pat) continue;
    // Tested before the extension, so "*.*" also accepts a name without a dot.
    if (!strcmp(pat, "*") || !strcmp(pat, "*.*")) return true;
    if (pat[0] != '*' || pat[1] != '.' || !pat[2]) continue;  // can never accept
    // Skipping the '*' keeps the dot on both sides: "*.sfc" gives ".sfc", which matches
    // "Game.SFC". Only the last extension counts, so a pattern such as "*.tar.gz" matches no file.
    if (ext && StringEqualsNoCase(pat + 1, ext)) return true;
  }
  return false;
}

// One dialog through the platform layer; the request layer's results.
int RunDialog(int mode, const char *title, const char *const *patterns, int count, const char *description,
              const char *start_folder, char *buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = 0;
  std::string joined;
  // Null and empty entries leave no stray separator: {"*.bin", null, "*.rom"} becomes
  // "*.bin;*.rom".
  for (int i = 0; patterns && i < count; i++) {
    if (!patterns[i] || !*patterns[i]) continue;
    if (!joined.empty()) joined += ';';
    joined += patterns[i];
  }
  // The filter borrows the text of `joined`, which must stay unchanged until plat_pick_run
  // returns. With nothing joined, the dialog gets a filter count of 0.
  PlatPickFilter filter = {description, joined.c_str()};
  PlatPickDialog d = {mode, title, &filter, joined.empty() ? 0 : 1, start_folder, nullptr};
  int rc = plat_pick_run(&d, buffer, size);
  // Answered as 0, not -1: the user has already chosen and been told, so ui_pick must not open the
  // built-in browser on top.
  if (rc == kPlatPickTooLong) {
    plat_pick_warning(title, launcher_i18n_text(kTooLong));
    return 0;
  }
  if (rc == kPlatPickNoDialog) return -1;
  return rc == kPlatPickChosen ? 1 : 0;
}

// The open dialog with its extension check; `mode` kPlatPickOpen or
// kPlatPickOpenAny.
int PickFile(int mode, const char *title, const char *const *patterns, int pattern_count, const char *description,
             char *buffer, size_t size) {
  // Resolved once, so that the warning box below carries the same title as the dialog.
  const char *shown = TitleOr(title, "Select file");
  int rc = RunDialog(mode, shown, patterns, pattern_count, description, nullptr, buffer, size);
  // A -1 must pass through unchanged, since ui_pick relies on it to fall back to the built-in
  // browser.
  if (rc != 1) return rc;
  if (ExtensionAllowed(buffer, patterns, pattern_count)) return 1;
  plat_pick_warning(shown, launcher_i18n_text(kRefusedType));
  buffer[0] = 0;
  return 0;
}

}  // namespace

extern "C" {

int launcher_native_file_picker_available(void) { return plat_pick_available() ? 1 : 0; }

bool launcher_pick_rom(char *buffer, size_t size) {
  const char *title = launcher_i18n_text("Select game file");
  // Goes past PickFile because there are no patterns to check the choice against.
  return RunDialog(kPlatPickOpen, title, nullptr, 0, nullptr, nullptr, buffer, size) == 1;
}

int launcher_try_pick_folder_in(const char *title, const char *start_folder, char *buffer, size_t size) {
  return RunDialog(kPlatPickFolder, TitleOr(title, "Select folder"), nullptr, 0, nullptr,
                   start_folder ? start_folder : "", buffer, size);
}

int launcher_try_pick_folder(const char *title, char *buffer, size_t size) {
  return launcher_try_pick_folder_in(title, nullptr, buffer, size);
}

bool launcher_pick_folder(const char *title, char *buffer, size_t size) {
  return launcher_try_pick_folder(title, buffer, size) == 1;
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int pattern_count,
                           const char *description, char *buffer, size_t size) {
  return PickFile(kPlatPickOpen, title, patterns, pattern_count, description, buffer, size);
}

bool launcher_pick_file(const char *title, const char *const *patterns, int pattern_count, const char *description,
                        char *buffer, size_t size) {
  return launcher_try_pick_file(title, patterns, pattern_count, description, buffer, size) == 1;
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                                const char *description, char *buffer, size_t size) {
  return RunDialog(kPlatPickSave, TitleOr(title, "Save file"), patterns, pattern_count, description, nullptr,
                   buffer, size);
}

bool launcher_pick_save_file(const char *title, const char *const *patterns, int pattern_count,
                             const char *description, char *buffer, size_t size) {
  return launcher_try_pick_save_file(title, patterns, pattern_count, description, buffer, size) == 1;
}

int launcher_file_picker_selftest(void) {
  const char *v = getenv("OVRANE_UI_PICKER_SELFTEST");
  // The comparison is exact, so "FALSE" or "no" still runs the test.
  if (!v || !v[0] || !strcmp(v, "0") || !strcmp(v, "false")) return 0;
  int available = launcher_native_file_picker_available();
  printf("[picker-selftest] native_available=%d\n", available);
  static char path[4096];
  const char *title = launcher_i18n_text("Select game file");
  // With a dialog available this really opens it and waits for the user. A cancel gives 0, printed
  // as result=0 with builtin_fallback=no; only -1 prints yes.
  int rc = available ? launcher_try_pick_file(title, nullptr, 0, nullptr, path, sizeof path) : -1;
  printf("[picker-selftest] result=%d path=[%s]\n", rc == 1 ? 1 : 0, rc == 1 ? path : "");
  // No dialog here, or it could not run: the launcher's own browser serves.
  printf("[picker-selftest] builtin_fallback=%s\n", rc < 0 ? "yes" : "no");
  fflush(stdout);
  return 1;
}

}  // extern "C"

void ui_pick(LauncherModel *model, PickRequest request) {
  if (launcher_native_file_picker_available()) {
    // Stays -1 for a kind outside 0 to 2, which therefore takes the same path as a dialog that
    // could not run.
    int rc = -1;
    if (request.kind >= 0 && request.kind <= 2) {
      std::vector<const char *> patterns;
      // These pointers refer to strings inside `request`, so the request must not be moved from
      // before the dialog has returned.
      for (const std::string &p : request.patterns) patterns.push_back(p.c_str());
      const char *title = request.title.empty() ? nullptr : request.title.c_str();
      const char *description = request.description.empty() ? nullptr : request.description.c_str();
      const char *const *list = patterns.empty() ? nullptr : patterns.data();
      int count = int(patterns.size());
      // Calls PickFile directly because launcher_try_pick_file is fixed to kPlatPickOpen and could
      // not honour any_entry. Of the three kinds, only the folder dialog is given start_path.
      if (request.kind == 0)
        rc = PickFile(request.any_entry ? kPlatPickOpenAny : kPlatPickOpen, title, list, count, description,
                      g_pick_buf, sizeof g_pick_buf);
      else if (request.kind == 1)
        rc = launcher_try_pick_save_file(title, list, count, description, g_pick_buf, sizeof g_pick_buf);
      else
        rc = launcher_try_pick_folder_in(title, request.start_path.empty() ? nullptr : request.start_path.c_str(),
                                         g_pick_buf, sizeof g_pick_buf);
    }
    if (rc == 0 || rc == 1) {
      // Moved out first: whatever the callback does, it runs only once.
      PickCallback done = std::move(request.on_done);
      // The path lies in g_pick_buf, which the next desktop pick empties: a callback that starts
      // another pick must copy it first.
      if (done) done(rc == 1 ? g_pick_buf : nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  // The request is still whole here, on_done included, because the callback is moved out only on
  // the branch that returns.
  open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *description, PickCallback on_done) {
  PickRequest r;
  r.kind = 0;
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.description = description ? description : "";
  r.on_done = std::move(on_done);
  ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel *model, const char *title, PickCallback on_done) {
  PickRequest r;
  r.kind = 2;
  r.title = title ? title : "";
  r.on_done = std::move(on_done);
  ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *description, bool embedded) {
  PickRequest r;
  r.kind = 0;
  r.title = TitleOr(title, "Select game file");
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) r.patterns.push_back(patterns[i]);
  r.description = description ? description : "";
  r.embedded = embedded;
  const char *hint = getenv("OVRANE_DISC_HINT");
  // The built-in game is ruled out first, since its rom_path is a label and a file could happen to
  // bear that name. For this open request the start path matters only in the built-in browser.
  if (model && !launcher_model_rom_is_builtin(model) && launcher_local::IsRegularFile(model->rom_path))
    r.start_path = model->rom_path;
  else if (launcher_local::IsRegularFile(hint))
    r.start_path = hint;
  return r;
}

void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *description, int embedded) {
  PickRequest r = rom_pick_request(model, title, patterns, count, description, embedded != 0);
  // Holds the bare model pointer, and the built-in browser calls it in a later frame, so the model
  // must outlive the request. A cancel arrives as null and leaves the chosen game alone.
  r.on_done = [model](const char *path) {
    if (path) launcher_model_set_rom(model, path);
  };
  ui_pick(model, std::move(r));
}

void request_bios_picker(LauncherModel *model, const char *title, int embedded) {
  PickRequest r;
  r.kind = 0;
  r.title = TitleOr(title, "Select BIOS file");
  const OvraneLauncherCConfig *d = model ? &model->desc : nullptr;
  // Patterns and label are taken together: without usable descriptor patterns, its label is
  // ignored too and the defaults below apply.
  if (d && d->bios_patterns && d->bios_pattern_count > 0) {
    for (int i = 0; i < d->bios_pattern_count; ++i)
      if (d->bios_patterns[i]) r.patterns.push_back(d->bios_patterns[i]);
    r.description =
        d->bios_filter_label && *d->bios_filter_label ? d->bios_filter_label : launcher_i18n_text("BIOS image");
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = launcher_i18n_text("BIOS image (.bin .rom)");
  }
  if (model && model->settings.bios_path[0]) r.start_path = model->settings.bios_path;
  r.embedded = embedded != 0;
  // As with the game file, the model must still exist when a later frame runs this.
  r.on_done = [model](const char *path) {
    if (path) launcher_model_request_bios_path(model, path);
  };
  ui_pick(model, std::move(r));
}
