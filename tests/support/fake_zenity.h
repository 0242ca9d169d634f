// A stand-in zenity for the dialog tests: a small script in a temporary
// folder that is put alone on PATH (with a display name set), records the
// argument vector of every run and answers from a scenario file.  Warning
// boxes are recorded and answered with exit 0 without reading the scenario;
// question boxes are recorded and answered No (exit 1) unless
// AnswerQuestions says otherwise.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace skvtest {

class FakeZenity {
 public:
  // Installs nothing yet: PATH names the empty folder and DISPLAY is set,
  // so the dialog counts as missing until Answer() writes the script.
  FakeZenity();
  ~FakeZenity();
  FakeZenity(const FakeZenity &) = delete;
  FakeZenity &operator=(const FakeZenity &) = delete;

  // The next dialogs print `out` and exit with `status` (0 chosen, 1
  // cancelled, anything else a failure), as a name typed into the dialog
  // does: its filters are not asked.
  void Answer(const std::string &out, int status);
  // The player picks `path` from the next dialogs' lists: a dialog with
  // --file-filter rows lists the file only when one of their patterns
  // matches its name as zenity's toolkit matches them (shell globs, the
  // letters' case kept), and answers it; a dialog that does not list it is
  // closed with nothing picked (exit 1).
  void Click(const std::string &path);
  // The next question boxes exit with `status` (0 Yes, 1 No).
  void AnswerQuestions(int status);
  // The locale variables of the last run, "LC_ALL=... LC_CTYPE=... LANG=..."
  // (each empty when unset).
  std::string LastLocale() const;
  // Every run so far, oldest first, each its arguments after argv[0].
  std::vector<std::vector<std::string>> Calls() const;
  // The runs that were neither warning nor question boxes / the warning
  // boxes / the question boxes.
  std::vector<std::vector<std::string>> Dialogs() const;
  std::vector<std::vector<std::string>> Warnings() const;
  std::vector<std::vector<std::string>> Questions() const;
  void ClearCalls();
  const TempDir &dir() const { return dir_; }

 private:
  void Write(const std::string &out, int status, bool listed_only);
  TempDir dir_;
  std::string old_path_, old_display_, old_wayland_;
  bool had_display_ = false, had_wayland_ = false;
};

}  // namespace skvtest
