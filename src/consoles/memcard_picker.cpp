// The file dialog of card images and single-save files.  Each kind fixes
// its title, filter, default extension and flags; the dialog itself is the
// desktop's (zenity through the platform layer) or a caller's override.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "consoles/memcard.h"
#include "platform/picker.h"

namespace cardpicker {

namespace {

unsigned long g_last_error = 0;

bool IsFolder(const std::filesystem::path &p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int run_desktop_dialog(Dialog *d) {
  g_last_error = 0;
  std::vector<PlatPickFilter> filters;
  for (const Dialog::Filter &f : d->filters) filters.push_back({f.description.c_str(), f.patterns.c_str()});
  // The dialog opens in the request's folder with its proposed name.
  // A save answer typed without an extension gains the kind's own there,
  // and a file of the final name is asked about before it is replaced.
  PlatPickDialog pd = {d->save ? kPlatPickSave : kPlatPickOpen, d->title.c_str(), filters.data(),
                       int(filters.size()), d->initial_folder.c_str(), d->file_name.c_str(),
                       d->save ? d->default_extension.c_str() : nullptr};
  std::vector<char> out(kNameUnits * 2);  // UTF-8 may take two bytes where UTF-16 takes one unit
  const int rc = plat_pick_run(&pd, out.data(), out.size());
  if (rc == kPlatPickChosen) {
    d->chosen = out.data();
    return 1;
  }
  if (rc == kPlatPickNoDialog) g_last_error = kNoDialog;
  if (rc == kPlatPickTooLong) g_last_error = kAnswerTooLong;
  return 0;
}

unsigned long desktop_dialog_error() { return g_last_error; }

Dialog dialog_for(const Request &request) {
  Dialog d;
  const std::string initial = request.initial.native();
  if (initial.size() < kNameUnits) d.file_name = initial;
  d.initial_folder = request.initial.parent_path().native();
  if (IsFolder(request.initial)) {
    d.initial_folder = initial;
    d.file_name.clear();
  }
  const Dialog::Filter cards = {"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"};
  const Dialog::Filter saves = {"PS1 single saves", "*.mcs"};
  const Dialog::Filter all = {"All files", "*.*"};
  switch (request.kind) {
    case kSaveCardAs:
      d = {true, "Save Card As", {cards, all}, "mcd", d.initial_folder, d.file_name, 0x8080A, ""};
      break;
    case kExportSave:
      d = {true, "Export PS1 save", {saves, all}, "mcs", d.initial_folder, d.file_name, 0x8080A, ""};
      break;
    case kImportSave:
      d = {false, "Import PS1 save", {saves, all}, "mcs", d.initial_folder, d.file_name, 0x81808, ""};
      break;
    default:
      d = {false, "Open Card", {cards, all}, "mcd", d.initial_folder, d.file_name, 0x81808, ""};
      break;
  }
  return d;
}

Result choose(const Request &request, DialogRunner override_runner, ErrorGetter error_getter) {
  Dialog d = dialog_for(request);
  DialogRunner run = override_runner ? override_runner : run_desktop_dialog;
  Result result;
  if (run(&d)) {
    result.path = d.chosen;
    return result;
  }
  const unsigned long code = error_getter ? error_getter() : 0;
  // The desktop dialog's own codes say what failed here; another runner's
  // are its system's.
  if (code == kNoDialog)
    result.error = "The desktop file dialog (zenity) could not be shown. No card was changed.";
  else if (code == kAnswerTooLong)
    result.error = "The chosen path is too long to be used. No card was changed.";
  else if (code != 0)
    result.error = "The Windows file dialog failed (code " + std::to_string(code) + "). No card was changed.";
  return result;
}

}  // namespace cardpicker
