// The manager's state, its actions and the unsaved-changes guard: what the
// pane's buttons, the prompts and the shell start, apart from drawing.
#include <stdexcept>
#include <utility>

#include "consoles/memcard_ui.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_pickers.h"

namespace card_manager_ui {

bool open = false;
bool details = false;
int details_slot = 0;
bool exit_ready = false;
std::string notice;
Picker picker;
Guard guard;
SavePrompt save_prompt;
DeletePrompt delete_prompt;

void copy_save(int source, uint64_t index, int target, uint64_t generation) {
  command(kCardOpCopy, source, index, target, "", false, generation);
  notice = "Save copied to the other card draft. Use Save Card to write it.";
}

bool any_dirty() { return cards[0].dirty || cards[1].dirty; }

void shutdown() {
  if (service && api && api->close) api->close(service);
  service = nullptr;
  api = nullptr;
  for (cardview::View &v : cards) v = cardview::View{};
  notice.clear();
  details = false;
  open = false;
  exit_ready = false;
  picker = Picker{};
  guard = Guard{};
  save_prompt = SavePrompt{};
  delete_prompt = DeletePrompt{};
}

void pick(cardpicker::Kind kind, const std::filesystem::path &initial, PickDone done) {
  if (picker.pending) throw std::runtime_error("A file selection is already pending");
  picker.pending = true;
  picker.request.kind = kind;
  picker.request.initial = initial;
  picker.done = std::move(done);
}

void continue_guard() {
  switch (guard.action) {
    case kGuardClose:
    case kGuardQuit:
      if (!any_dirty()) {
        open = false;
        details = false;
        exit_ready = guard.action == kGuardQuit;
        guard.action = kGuardNone;
      } else {
        // Card 1 first; after its save or discard this runs again and moves
        // on to card 2 or finishes.
        guard.card = cards[0].dirty ? 0 : 1;
      }
      return;
    case kGuardOpen:
    case kGuardReread: {
      const std::function<void()> then = guard.then;
      const int card = guard.card;
      try {
        command(kCardOpOpen, card, 0, 0, guard.path, false, kCurrentGeneration);
      } catch (const std::exception &e) {
        notice = e.what();
        if (card >= 0 && card < 2 && !cards[card].loaded) {
          cards[card].unavailable = e.what();
          cards[card].path = guard.path;
        }
        // A dirty draft keeps the guard, so its prompt asks again (keep
        // editing or discard); a clean one has nothing left to protect, and
        // an unsaved-changes prompt would only be wrong.
        if (card < 0 || card > 1 || !cards[card].dirty) guard.action = kGuardNone;
        return;
      }
      guard.action = kGuardNone;
      if (card >= 0 && card < 2) cards[card].selected = -1;
      if (then) then();
      return;
    }
    default:
      return;
  }
}

void request_open(int card, std::function<void()> then) {
  pick(cardpicker::kOpenCard, cards[card].path, [card, then](const std::filesystem::path &chosen) {
    guard.action = kGuardOpen;
    guard.card = card;
    guard.path = chosen;
    guard.then = then;
    guard.prompt_opened = false;
    if (!cards[card].dirty) continue_guard();
  });
}

void request_save(int card, bool as) {
  if (!as) {
    save_prompt = SavePrompt{true, false, card, cards[card].generation, {}};
    return;
  }
  pick(cardpicker::kSaveCardAs, cards[card].path, [card](const std::filesystem::path &chosen) {
    save_prompt = SavePrompt{true, false, card, cards[card].generation, chosen};
  });
}

void request_import(int card) {
  pick(cardpicker::kImportSave, cards[card].path.parent_path(), [card](const std::filesystem::path &chosen) {
    command(kCardOpImport, card, 0, 0, chosen, false, kCurrentGeneration);
    notice = "Save imported into the draft. Use Save Card to write changes.";
  });
}

void request_export(int card) {
  const cardview::View view = cards[card];
  if (!has_selection(view)) return;
  const cardview::Save &save = view.card.saves[size_t(view.selected)];
  // The proposed name becomes a path for the dialog: a save name that is
  // not UTF-8 throws here, inside the window's frame, and ends as the notice.
  const std::filesystem::path name = cardview::utf8_bytes(save.file_name + ".mcs");
  const uint64_t index = uint64_t(view.selected);
  const uint64_t generation = view.generation;
  pick(cardpicker::kExportSave, view.path.parent_path() / name,
       [card, index, generation](const std::filesystem::path &chosen) {
         command(kCardOpExport, card, index, 0, chosen, false, generation);
         notice = "MCS exported. No card changed and no backup created.";
       });
}

void request_delete(int card) {
  const cardview::View &v = cards[card];
  if (!has_selection(v)) return;
  const cardview::Save &save = v.card.saves[size_t(v.selected)];
  delete_prompt = DeletePrompt{true, false, card, uint64_t(v.selected), v.generation, save.file_name, save.title};
}

void copy_selected(LauncherModel *, int card) {
  const cardview::View &v = cards[card];
  if (!has_selection(v)) return;
  const int target = 1 - card;
  const uint64_t index = uint64_t(v.selected);
  const uint64_t generation = v.generation;
  if (cards[target].loaded) {
    copy_save(card, index, target, generation);
    return;
  }
  // The target card file comes first; the copy follows its successful open.
  request_open(target, [card, index, target, generation] {
    try {
      copy_save(card, index, target, generation);
    } catch (const std::exception &e) {
      notice = e.what();
    }
  });
}

bool save_now(int card, const std::filesystem::path &target) {
  try {
    command(target.empty() ? kCardOpSave : kCardOpSaveAs, card, 0, 0, target, true, kCurrentGeneration);
  } catch (const std::exception &e) {
    notice = e.what();
    return false;
  }
  notice = "Memory Card " + std::to_string(card + 1) + " saved. Backups verified.";
  return true;
}

// Without a desktop dialog the launcher's own browser takes the request;
// it answers in a later frame, through the same callback.
static void OpenInBuiltinBrowser(const cardpicker::Request &request, PickDone done) {
  const cardpicker::Dialog d = cardpicker::dialog_for(request);
  PickRequest pr;
  pr.kind = d.save ? 1 : 0;
  pr.title = d.title;
  if (!d.filters.empty()) {
    pr.description = d.filters[0].description;
    const std::string &list = d.filters[0].patterns;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) pr.patterns.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  pr.start_path = d.initial_folder;
  // The browser adds the extension before it asks about a file of that
  // name, so the answer is used as it comes.
  if (d.save) pr.default_extension = d.default_extension;
  pr.on_done = [done = std::move(done)](const char *path) {
    if (!path || !path[0] || !done) return;
    try {
      done(path);
    } catch (const std::exception &e) {
      notice = e.what();
    }
  };
  open_builtin_picker(nullptr, std::move(pr));
}

void serve_pick(cardpicker::DialogRunner override_runner, cardpicker::ErrorGetter error_getter) {
  if (!picker.pending) return;
  // Taken out first: the same request never runs twice, and the callback
  // may ask for the next one.
  const cardpicker::Request request = picker.request;
  PickDone done = std::move(picker.done);
  picker = Picker{};
  if (!override_runner && !launcher_native_file_picker_available()) {
    OpenInBuiltinBrowser(request, std::move(done));
    return;
  }
  try {
    const cardpicker::Result result = cardpicker::choose(request, override_runner, error_getter);
    if (!result.error.empty()) notice = result.error;
    if (!result.path.empty() && done) done(result.path);
  } catch (const std::exception &e) {
    notice = e.what();
  }
}

}  // namespace card_manager_ui
