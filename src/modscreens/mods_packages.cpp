// The package pane of the Mods view (see mods_view.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_model.h"
#include "modscreens/mod_options.h"
#include "modscreens/mod_shared.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_views.h"
#include "modscreens/mods_ui_local.h"
#include "modscreens/mods_view.h"
#include "theme/ui_text.h"

using namespace mods_ui;

namespace {

// Draws the package list beside a detail pane, both rebuilt from the provider's callbacks on each
// call of draw_mod_packages. No package row is kept between frames: the panes fetch rows by index
// and share only the search text, the notice and mod_selected_package in the LauncherModel. The
// order of calls matters: the top row edits the search text that the list filters by, and the list
// repairs the selection before the detail pane reads it. Edits go straight to the provider, so
// their effect shows when the rows are next fetched.
const char kRemoveTitle[] = "Remove mod package?";

// Providers that work per feature: enable switches and options live there.
bool FeatureMode(const OvraneLauncherCModProvider *p) {
  // All five slots are required together. With one missing, the pane keeps its package-level
  // Enabled checkbox and option list.
  return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

// Zeroing first makes fields the provider leaves alone read as empty or 0. On false the row has
// not been sealed, so callers must not read its texts.
bool PackageRow(const OvraneLauncherCModProvider *p, int index, OvraneLauncherCModPackage *row) {
  memset(row, 0, sizeof *row);
  if (!p->package_get(p->context, index, row)) return false;
  Seal(row);
  return true;
}

// Used by the list and the detail pane alike, so a package kept out of the list cannot appear in
// the detail through an old selection.
bool Listed(const OvraneLauncherCModProvider *p, const OvraneLauncherCModPackage &row) {
  return launcher_mod_package_listed(p, row.id) && !launcher_settings_group(row.id);
}

// The searchable text of a package row: name, id, author and description.
// The row may come straight from a provider: each field is read only to
// its end.
std::string RowText(const OvraneLauncherCModPackage &row) {
  // The parameter is a reference to the array, so sizeof gives the field's full size; taken by
  // value it would be a pointer's size and cut the text.
  auto field = [](const auto &f) { return std::string(f, strnlen(f, sizeof f)); };
  // The fields form one string, so a search may run across a border: name "Sky" with id "blue"
  // matches "sky blue".
  return field(row.name) + " " + field(row.id) + " " + field(row.author) + " " + field(row.description);
}

// Whether the search text occurs in text, ASCII capitals folded.
bool SearchHolds(const char *search, std::string text) {
  // Both sides are copies, so lowering them in place leaves the search box and the row untouched.
  // The match is a plain substring, and bytes outside A-Z must be equal.
  std::string needle = search;
  Lower(text.data());
  Lower(needle.data());
  return text.find(needle) != std::string::npos;
}

void TopRow(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!is_ps2_host(m) && p->install_archive) {
    char label[96];
    snprintf(label, sizeof label, "%s %s", T("Install"), ArchiveExtension(p));
    InstallButton(m, label, T("Install Mod Package"));
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(300);
  // Edits the model's buffer in place, so List filters by the new text in the same frame.
  ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mod_search_text,
                           sizeof m->mod_search_text);
  look_tap("##mod_search", true);
  // SearchHolds reads this buffer as a C string, so its last byte is kept at zero.
  m->mod_search_text[sizeof m->mod_search_text - 1] = 0;
  if (m->mod_notice[0]) {
    ImGui::SameLine();
    Coloured(theme->warn, m->mod_notice);
  }
  ImGui::Spacing();
}

void List(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  const bool features = FeatureMode(p);
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  const int n = p->package_count(p->context);
  // first_listed and found are settled before the search filter is applied: a selected package
  // that the search hides stays selected and keeps its detail open.
  int drawn = 0, first_listed = -1;
  bool found = false;
  for (int i = 0; i < n; i++) {
    OvraneLauncherCModPackage row;
    if (!PackageRow(p, i, &row) || !Listed(p, row)) continue;
    if (first_listed < 0) first_listed = i;
    if (i == m->mod_selected_package) found = true;
    if (!mod_text_matches(m->mod_search_text, &row)) continue;
    drawn++;
    // Two packages may produce the same label; the index keeps their ImGui ids apart.
    ImGui::PushID(i);
    char label[196];
    // In feature mode the enable state belongs to the features, so the label carries no package
    // mark.
    if (features)
      snprintf(label, sizeof label, "%s\n%s", row.name, row.version);
    else
      snprintf(label, sizeof label, "%s\n%s  %s", row.name, row.version, row.enabled ? "[enabled]" : "[disabled]");
    // Names and versions come from the packages: shown whole.
    if (ui_text_selectable(label, i == m->mod_selected_package, 0, ImVec2(0, 52))) m->mod_selected_package = i;
    // Comes after the selection is stored, so the row just clicked already reports ":selected".
    look_tap((std::string("package:") + label + (i == m->mod_selected_package ? ":selected" : "")).c_str(), true);
    if (row.needs_attention) Coloured(theme->warn, row.status);
    ImGui::PopID();
  }
  if (drawn == 0) Coloured(theme->text_muted, "No matching packages.");
  // A selection that no longer names a listed package moves to the first listed one: with 4
  // selected and only 0 to 2 left, it becomes 0. With nothing listed it stays as it is and the
  // detail pane shows its hint.
  if (!found && first_listed >= 0) m->mod_selected_package = first_listed;
  ImGui::EndChild();
}

void VersionCombo(LauncherModel *m, const OvraneLauncherCModPackage &row) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p->version_count || !p->version_get || !p->select_version) return;
  const int count = p->version_count(p->context, row.id);
  // With one version or none there is nothing to choose, and the detail heading already shows the
  // version.
  if (count <= 1) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170);
  const bool open = ui_text_begin_combo("##mod_version", row.version);
  look_tap("##mod_version", true);
  if (open) {
    for (int i = 0; i < count; i++) {
      OvraneLauncherCModVersion v;
      memset(&v, 0, sizeof v);
      if (!p->version_get(p->context, row.id, i, &v)) continue;
      Seal(&v);
      ImGui::PushID(i);
      // The && calls select_version only after a click, so an error is noted only for a refused
      // change. The row was fetched earlier, so the combo shows the new version on the next draw.
      if (ui_text_selectable(v.version, v.selected != 0) && !p->select_version(p->context, row.id, v.version))
        mod_note_error(m);
      if (v.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  Tip("Select an installed version (rollback)");
}

void RemoveButton(LauncherModel *m, const OvraneLauncherCModPackage &row) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::SameLine();
  const bool pressed = ImGui::Button("Remove");
  look_tap("Remove", true);
  if (pressed) ImGui::OpenPopup(kRemoveTitle);
  // Runs on each draw, since the modal has to be submitted for as long as it is open. It must
  // share the ID scope of the OpenPopup call above, and EndPopup is due only when this returns
  // true.
  if (!ImGui::BeginPopupModal(kRemoveTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  char question[256];
  snprintf(question, sizeof question, "Remove %s %s from this installation?", row.name, row.version);
  ImGui::TextUnformatted(question);
  look_tap_text("text:", question);
  const bool cancel = ImGui::Button(T("Cancel"), ImVec2(110, 0));
  look_tap("modal:Cancel", true);
  ImGui::SameLine();
  const bool remove = ImGui::Button("Remove", ImVec2(110, 0));
  look_tap("modal:Remove", true);
  if (remove) {
    if (p->remove_package && p->remove_package(p->context, row.id, row.version)) {
      // Steps to the package before the removed one, 3 to 2 for example; at 0 it stays. The next
      // List call corrects an index that is not listed.
      if (m->mod_selected_package > 0) m->mod_selected_package--;
    } else {
      mod_note_error(m);
    }
  }
  // Closes after a failed removal too. This must run before EndPopup, while the modal is still the
  // current popup.
  if (cancel || remove) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// The choice combo of a package option, built from slot 4.
bool ChoiceOption(const OvraneLauncherCModProvider *p, const OvraneLauncherCModPackage &row,
                  const OvraneLauncherCModOption &o, char (&value)[128]) {
  mod_option_control(o.label);
  // A value that matches none of the choices is shown as it stands instead of leaving the combo
  // blank.
  std::string preview = value;
  OvraneLauncherCModChoice c;
  if (p->choice_get)
    for (int k = 0; k < o.choice_count; k++) {
      memset(&c, 0, sizeof c);
      if (!p->choice_get(p->context, row.id, o.id, k, &c)) continue;
      Seal(&c);
      // Choices are matched by value, never by label; the label is only what the user sees.
      if (strcmp(c.value, value) == 0) {
        preview = c.label[0] ? c.label : c.value;
        break;
      }
    }
  bool changed = false;
  const bool open = ui_text_begin_combo("##choice", preview.c_str());
  look_tap((std::string("choice:") + o.id + "=" + preview).c_str(), true);
  if (open) {
    for (int k = 0; p->choice_get && k < o.choice_count; k++) {
      memset(&c, 0, sizeof c);
      if (!p->choice_get(p->context, row.id, o.id, k, &c)) continue;
      Seal(&c);
      const bool current = strcmp(c.value, value) == 0;
      ImGui::PushID(k);
      if (ui_text_selectable(c.label[0] ? c.label : c.value, current)) {
        // Only the caller's buffer changes here; Options passes it to the provider. Picking the
        // current choice again also counts as a change.
        Copy(value, c.value);
        changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

void Options(LauncherModel *m, const OvraneLauncherCModPackage &row, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  std::string last_group;
  for (int i = 0; i < row.option_count; i++) {
    OvraneLauncherCModOption o;
    memset(&o, 0, sizeof o);
    if (!p->option_get(p->context, row.id, i, &o)) continue;
    Seal(&o);
    if (m->mod_search_text[0]) {
      // The package row with the option's label for its name and the
      // option's description and group for its description, the latter
      // joined here: a long description would leave the row's field no
      // room for the group.
      OvraneLauncherCModPackage probe = row;
      // The probe keeps the package's id and author, so a search that hits either shows all its
      // options. A search that hits only the package's name does not.
      Copy(probe.name, o.label);
      // Left in place, the package's description would make every option match a search for its
      // words.
      probe.description[0] = 0;
      if (!SearchHolds(m->mod_search_text, RowText(probe) + o.description + " " + o.group)) continue;
    }
    // Compares with the last option shown, so a group with no matching option gets no heading, and
    // the order A, B, A draws A twice.
    if (last_group != o.group) {
      last_group = o.group;
      ImGui::Spacing();
      Coloured(theme->accent, o.group[0] ? o.group : "General");
      ImGui::Separator();
    }
    ImGui::PushID(o.id);
    // The controls edit this copy as text, whatever the option's type, and set_option receives it.
    char value[128];
    Copy(value, o.value);
    bool changed = false;
    // The type picks the control: 0 checkbox, 1 choice, 3 text, 4 binding; any other number falls
    // to the integer control. A checkbox is on only for exactly "true".
    if (o.type == 0) {
      bool on = strcmp(value, "true") == 0;
      if (ui_text_checkbox(o.label, &on)) {
        Copy(value, on ? "true" : "false");
        changed = true;
      }
      look_tap((std::string("option:") + o.id).c_str(), true);
    } else if (o.type == 1) {
      changed = ChoiceOption(p, row, o, value);
    } else if (o.type == 4) {
      changed = draw_mod_binding_option(&o, value);
    } else if (o.type == 3) {
      changed = draw_mod_text_option(m, row.id, nullptr, &o, value);
    } else {
      changed = draw_mod_integer_option(&o, value, false);
    }
    // Tip tests the last item drawn, so it has to follow the control directly.
    Tip(o.description);
    if (changed) {
      if (!p->set_option || !p->set_option(p->context, row.id, o.id, value)) mod_note_error(m);
      mod_refresh_bios(m);
    }
    ImGui::PopID();
  }
}

void Detail(LauncherModel *m, const OvraneLauncherCModPackage &row, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  const bool features = FeatureMode(p);
  Coloured(theme->accent2, row.name);
  ImGui::SameLine();
  Coloured(theme->text_muted, row.version);
  // The link count comes from the provider and is held to 0 to 8, so 12 is passed on as 8.
  if (row.author[0])
    draw_linkified_mod_author(row.author, row.author_links, std::clamp(row.author_link_count, 0, 8), theme);
  if (row.description[0]) Wrapped(row.description);
  if (row.source_url[0]) {
    Coloured(theme->text_muted, "Source: ");
    ImGui::SameLine(0, 0);
    mod_url_link(row.source_name[0] ? row.source_name : "Project page", row.source_url, theme);
  }
  if (row.license[0]) {
    char license[96];
    snprintf(license, sizeof license, "License: %s", row.license);
    Coloured(theme->text_muted, license);
  }
  ImGui::Spacing();
  if (!features) {
    bool on = row.enabled != 0;
    if (ImGui::Checkbox(T("Enabled"), &on)) {
      // on is a copy made for this draw. After a refused change the box again shows what the
      // provider reports.
      if (!p->set_enabled || !p->set_enabled(p->context, row.id, on ? 1 : 0)) mod_note_error(m);
      mod_refresh_bios(m);
    }
    look_tap("Enabled", true);
  }
  VersionCombo(m, row);
  if (row.removable) RemoveButton(m, row);
  ImGui::Separator();
  // Options calls option_get without a test, so the slot is checked here.
  if (!features && row.option_count >= 1 && p->option_get) Options(m, row, theme);
}

void DetailPane(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  OvraneLauncherCModPackage row;
  // Fetched anew because List may have just moved the selection. An index the provider refuses
  // ends in the hint.
  if (!PackageRow(p, m->mod_selected_package, &row) || !Listed(p, row))
    Coloured(theme->text_muted, "Install or select a package to configure it.");
  else
    Detail(m, row, theme);
  ImGui::EndChild();
}

}  // namespace

// An empty search matches before the row is looked at, even a null one. The row need not be
// sealed, as RowText bounds its reads.
extern "C" bool mod_text_matches(const char *search, const OvraneLauncherCModPackage *row) {
  if (!search || !search[0]) return true;
  if (!row) return false;
  return SearchHolds(search, RowText(*row));
}

extern "C" void draw_mod_packages(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || m->setup_wizard_open) return;
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  // The helpers call these two slots unchecked; the other slots are tested where they are used.
  if (!p || !p->package_count || !p->package_get) return;
  TopRow(m, theme);
  List(m, theme);
  DetailPane(m, theme);
}
