// The feature pane of the Mods view (see mods_view.h): the list is built
// from the provider every frame, so whatever a provider call changes shows
// on the next one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

const char kAllDisabled[] = "All mod features disabled. Changes apply on PLAY.";
const char kExperimentalNote[] =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char kDeveloperNote[] =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// The slots without which the pane draws nothing at all. The optional ones, such as
// install_archive, set_quick_mod, last_error and the resource and diagnostic pairs, are tested
// where they are used.
bool FeatureEntries(const OvraneLauncherCModProvider *p) {
  return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

// The badge word of channels 1 and 2, else null.
const char *BadgeWord(const OvraneLauncherCModFeature &f) {
  return f.channel == 1 ? T("EXPERIMENTAL") : f.channel == 2 ? T("DEVELOPER") : nullptr;
}
// Treats every channel other than 1 as the developer one, so call it only when BadgeWord has given
// a word.
const char *BadgeNote(const OvraneLauncherCModFeature &f) {
  return T(f.channel == 1 ? kExperimentalNote : kDeveloperNote);
}

// Whether a row belongs in the list at all (search aside).  The on-screen
// input display "osd" lives inside its package's "inputs" detail.
bool Listed(const OvraneLauncherCModProvider *p, const OvraneLauncherCModFeature &f) {
  if (!launcher_mod_feature_listed(p, &f)) return false;
  // "osd" is hidden only when the same package really has "inputs", whose detail then draws its
  // switch. Without that sibling it stays in the list, or it could not be reached at all.
  if (strcmp(f.id, "osd") == 0 && diagnostic_sibling(p, &f, "inputs", nullptr)) return false;
  return launcher_settings_group(f.package_id) == nullptr;
}

// `lowered_search` must already be lower case, since only the row's text is lowered here. The
// search is one substring over all fields joined by spaces: "rew" finds "Rewind", but two words
// are found only when they stand next to each other in that order.
bool MatchesSearch(const OvraneLauncherCModFeature &f, const char *lowered_search) {
  std::string text;
  for (const char *part : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id, f.status}) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  // The badge is added in its translated form, so a search for the word seen on the screen finds
  // the feature.
  if (const char *badge = BadgeWord(f)) text += std::string(" ") + badge;
  Lower(text.data());
  return strstr(text.c_str(), lowered_search) != nullptr;
}

// All or nothing: switches off the enabled features one by one and, at the first refusal, switches
// the ones already done on again. With A, B and C enabled and C refusing, B and then A are
// re-enabled and the notice shows the refusal.
void DisableAll(LauncherModel *m) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  const int n = p->feature_count(p->context);
  if (n <= 0) {
    mod_refresh_bios(m);
    Copy(m->mod_notice, kAllDisabled);
    return;
  }
  // All rows are copied before the first change, so the choice of what to disable does not shift
  // as the provider's state changes. `disabled` keeps pointers into this vector, which must
  // therefore not grow or shrink afterwards.
  std::vector<OvraneLauncherCModFeature> rows(static_cast<size_t>(n));
  // An unreadable row becomes all zero, which reads as not enabled, so the loop below passes over
  // it.
  for (int j = 0; j < n; j++)
    if (!FeatureRow(p, j, &rows[size_t(j)])) memset(&rows[size_t(j)], 0, sizeof rows[0]);
  std::vector<const OvraneLauncherCModFeature *> disabled;
  bool failed = false;
  for (const OvraneLauncherCModFeature &f : rows) {
    // Settings packages and concealed features keep their state. This is not the Listed test: an
    // "osd" row tucked into the "inputs" detail is switched off here as well.
    if (launcher_settings_group(f.package_id) || launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
    if (!p->feature_enable(p->context, f.package_id, f.id, 0)) {
      failed = true;
      break;
    }
    disabled.push_back(&f);
  }
  if (!failed) {
    mod_refresh_bios(m);
    Copy(m->mod_notice, kAllDisabled);
    return;
  }
  // The refusal's own text, before the rollback's calls can replace it.
  char error[256] = "";
  if (p->last_error) Copy(error, p->last_error(p->context));
  // Undone in reverse, so the feature disabled last comes back first and the provider passes
  // through the same states backwards.
  for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
    p->feature_enable(p->context, (*it)->package_id, (*it)->id, 1);
  if (error[0])
    Copy(m->mod_notice, error);
  else
    mod_note_error(m);
}

// What one frame shows: `kept` passed the search, while `listed` counts the rows before it. The
// left pane needs both to tell "nothing matches" from "nothing installed".
struct FeatureList {
  std::vector<ModFeatureListItem> kept;  // sorted
  int listed = 0;
};

// Reads every provider row once, keeps those that belong in the list and match the search, sorts
// them, and repairs the selection when it no longer names a listed row. It writes to the model's
// selection, so it must run before the panes are drawn.
FeatureList BuildList(LauncherModel *m, int n) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  FeatureList out;
  if (n < 1) {
    m->mod_selected_feature = 0;
    return out;
  }
  // The provider may have fewer features than on the last frame; an index past the end moves to
  // the last row before it is compared below.
  if (m->mod_selected_feature >= n) m->mod_selected_feature = n - 1;
  char search[sizeof m->mod_search_text];
  Copy(search, m->mod_search_text);
  Lower(search);
  int first_listed = -1;
  bool found = false;
  for (int j = 0; j < n; j++) {
    ModFeatureListItem item;
    memset(&item, 0, sizeof item);
    // The provider's index, not the place in the sorted list. The selection is stored in this
    // form, so sorting and searching do not change which feature it means.
    item.index = j;
    if (!FeatureRow(p, j, &item.feature) || !Listed(p, item.feature)) continue;
    out.listed++;
    if (first_listed < 0) first_listed = j;
    // Tested before the search filter, so typing a search that hides the selected feature does not
    // move the selection; its detail stays open on the right.
    if (j == m->mod_selected_feature) found = true;
    if (search[0] && !MatchesSearch(item.feature, search)) continue;
    out.kept.push_back(item);
  }
  std::stable_sort(out.kept.begin(), out.kept.end(), mod_feature_less);
  // Falls back to the first row as sorted, or, when the search matches nothing, to the first
  // listed row in provider order. With rows 2 and 5 listed and 0 selected, an unmatched search
  // selects 2.
  if (out.listed > 0 && !found) m->mod_selected_feature = out.kept.empty() ? first_listed : out.kept[0].index;
  return out;
}

void TopRow(LauncherModel *m, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  const bool ps2 = is_ps2_host(m) != 0;
  if (!ps2 && p->install_archive) {
    char label[96];
    snprintf(label, sizeof label, "Install %s", ArchiveExtension(p));
    InstallButton(m, label, "Install Mod Package");
    ImGui::SameLine();
  }
  const bool disable_all = ImGui::Button(T("Disable all"));
  look_tap("Disable all", true);
  Tip(T(ps2 ? "Disable every mod feature" : "Disable every installed mod feature"));
  // Runs before the notice is drawn further down and before the list is built, so both show the
  // outcome on this same frame.
  if (disable_all) DisableAll(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", T(ps2 ? "Search mods..." : "Search features, groups, packages..."),
                           m->mod_search_text, sizeof m->mod_search_text);
  look_tap("##mod_search", true);
  m->mod_search_text[sizeof m->mod_search_text - 1] = 0;
  if (m->mod_notice[0]) WrappedColoured(theme->warn, m->mod_notice);
  ImGui::Spacing();
}

void ListRow(LauncherModel *m, const ModFeatureListItem &item, const LauncherTheme *theme) {
  const OvraneLauncherCModFeature &f = item.feature;
  // Package and feature id together, like the two PushID calls below, keep features of the same id
  // in different packages apart.
  const std::string key = std::string(f.package_id) + "/" + f.id;
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // A copy for the checkbox to edit. The row itself is not changed, so after a refused switch the
  // next frame's fresh row puts the tick back to the provider's state.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, &f, on ? 1 : 0);
  look_tap(("enabled:" + key).c_str(), true);
  {
    char tip[1200];
    // The verb names what a click would do, hence "Disable" for an enabled row. The line break
    // before the status is added only when there is a status.
    snprintf(tip, sizeof tip, "%s %s\n%s%s%s", T(f.enabled ? "Disable" : "Enable"), f.name, f.description,
             f.status[0] ? "\n" : "", f.status);
    Tip(tip);
  }
  if (f.needs_attention) {
    ImGui::SameLine();
    Coloured(theme->warn, "!");
    if (f.status[0]) Tip(f.status);
  }
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    Coloured(f.channel == 1 ? theme->warn : theme->accent2, T(f.channel == 1 ? "EXP" : "DEV"));
    char tip[512];
    snprintf(tip, sizeof tip, "%s\n%s", BadgeWord(f), BadgeNote(f));
    Tip(tip);
  }
  ImGui::SameLine();
  char label[320];
  // The package name gets a second line only when it says more than the feature name; a package
  // named like its single feature shows one line.
  if (f.package_name[0] && strcmp(f.package_name, f.name) != 0)
    snprintf(label, sizeof label, "%s\n%s", f.name, f.package_name);
  else
    snprintf(label, sizeof label, "%s", f.name);
  // Feature and package names come from the packages: shown whole.
  if (ui_text_selectable(label, item.index == m->mod_selected_feature, 0, ImVec2(0, 44)))
    m->mod_selected_feature = item.index;
  look_tap(("feature:" + key + (item.index == m->mod_selected_feature ? ":selected" : "")).c_str(), true);
  ImGui::PopID();
  ImGui::PopID();
}

// Relies on the sorted list: a group is the run of neighbouring rows with the same group text,
// found by moving `end` forward from `i`. Rows without a group sort first among the ordinary ones
// and appear under "General".
void LeftPane(LauncherModel *m, const FeatureList &list, const LauncherTheme *theme) {
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  const bool searching = m->mod_search_text[0] != 0;
  for (size_t i = 0; i < list.kept.size();) {
    const char *group = list.kept[i].feature.group;
    size_t end = i;
    while (end < list.kept.size() && strcmp(list.kept[end].feature.group, group) == 0) end++;
    const char *title = group[0] ? group : T("General");
    // The header's id comes from the group itself, and ungrouped rows get a fixed one, so their
    // header does not depend on the translated title and stays apart from a group really called
    // "General".
    if (group[0]) ui_text_push_id(group);
    else ImGui::PushID("##general");
    // Set on every frame while a search is active, so matches cannot stay hidden in a group the
    // user had collapsed.
    if (searching) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    const bool open = ui_text_collapsing_header(title, ImGuiTreeNodeFlags_DefaultOpen);
    look_tap((std::string("group:") + title).c_str(), true);
    if (open)
      for (size_t k = i; k < end; k++) ListRow(m, list.kept[k], theme);
    ImGui::PopID();
    i = end;
  }
  if (list.kept.empty())
    Coloured(theme->text_muted, T(list.listed > 0 ? "No matching features." : "No mod features installed."));
  // ImGui wants EndChild after every BeginChild, whatever that returned, so nothing above may
  // return early.
  ImGui::EndChild();
}

void CameraControls(LauncherModel *m, const OvraneLauncherCModFeature &f, const LauncherTheme *theme) {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  Coloured(theme->accent, T("3D camera controls"));
  Wrapped(T(f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard bindings "
                        "before playing."
                      : "Enable this feature to expose its camera bindings on the Controller page."));
  if (f.enabled) {
    const bool review = ImGui::Button(T("Review Camera Bindings"));
    look_tap("Review Camera Bindings", true);
    if (review) launcher_model_open_config(m, 0);
  }
  ImGui::Spacing();
}

// The switch of the "osd" feature, drawn inside the detail of its "inputs" sibling. It goes
// through change_mod_feature like a checkbox of the list, so refusals, file prompts and the BIOS
// refresh work the same way.
void InputDisplay(LauncherModel *m, const OvraneLauncherCModFeature &osd) {
  ImGui::Spacing();
  ImGui::TextUnformatted(T("Input Display"));
  ImGui::SetNextItemWidth(220);
  const bool on = osd.enabled != 0;
  const bool open = ImGui::BeginCombo("##input_display", T(on ? "On" : "Off"));
  look_tap((std::string("input_display:") + (on ? "On" : "Off")).c_str(), true);
  if (open) {
    if (ImGui::Selectable(T("Off"), !on)) change_mod_feature(m, &osd, 0);
    if (ImGui::Selectable(T("On"), on)) change_mod_feature(m, &osd, 1);
    // Belongs inside the branch: EndCombo may be called only when BeginCombo returned true.
    ImGui::EndCombo();
  }
  Tip(osd.description);
}

void Options(LauncherModel *m, const OvraneLauncherCModFeature &f, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::Spacing();
  ImGui::Separator();
  std::string last_group;
  for (int i = 0; i < f.option_count; i++) {
    OvraneLauncherCModOption o;
    memset(&o, 0, sizeof o);
    // A row the provider cannot give is left out and the rest still appear; the option is sealed
    // before any of its texts is compared or drawn.
    if (!p->feature_option_get(p->context, f.package_id, f.id, i, &o)) continue;
    Seal(&o);
    // A heading is drawn when the group differs from that of the option before, in provider order
    // with no sorting: groups A, A, B, A give three headings, the last one A again.
    if (last_group != o.group) {
      last_group = o.group;
      ImGui::Spacing();
      Coloured(theme->accent, o.group[0] ? o.group : T("Configuration"));
      ImGui::Separator();
    }
    draw_mod_feature_option(m, &f, &o);
  }
}

// Calls both diagnostic slots without testing them, so the caller must have checked that they
// exist. With no diagnostics not even the heading is drawn.
void Validation(const OvraneLauncherCModProvider *p, const OvraneLauncherCModFeature &f, const LauncherTheme *theme) {
  const int count = p->diagnostic_count(p->context, f.package_id, f.id);
  if (count <= 0) return;
  ImGui::Spacing();
  Coloured(theme->accent, "Validation");
  ImGui::Separator();
  for (int k = 0; k < count; k++) {
    OvraneLauncherCModDiagnostic d;
    memset(&d, 0, sizeof d);
    if (!p->diagnostic_get(p->context, f.package_id, f.id, k, &d)) continue;
    Seal(&d);
    ImGui::PushID(k);
    WrappedColoured(d.kind == 2 ? theme->warn : theme->text_muted, d.message);
    char line[400];
    if (d.code[0]) {
      snprintf(line, sizeof line, "Resource: %s", d.code);
      WrappedColoured(theme->text_muted, line);
    }
    if (d.related_feature[0]) {
      // The package and the separator appear only when a package is given: "pkg / feat", or just
      // "feat".
      snprintf(line, sizeof line, "Also involved: %s%s%s", d.related_package, d.related_package[0] ? " / " : "",
               d.related_feature);
      WrappedColoured(theme->text_muted, line);
    }
    ImGui::PopID();
  }
}

// Draws one feature from the top down and passes the same row to each part. Edits made on the way
// go straight to the provider and do not alter `f`, so they show when the next frame reads the row
// again.
void Detail(LauncherModel *m, const OvraneLauncherCModFeature &f, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  Coloured(theme->accent2, f.name);
  if (m->save_panel_option && p->set_quick_mod) {
    bool shown = f.quick_mod != 0;
    // The provider is called only on the frame the box is clicked, because of the short-circuit,
    // and the error line is written only if it then refuses.
    if (ImGui::Checkbox(T("Show in Quick Mods"), &shown) &&
        !p->set_quick_mod(p->context, f.package_id, f.id, shown ? 1 : 0))
      mod_note_error(m);
    look_tap("Show in Quick Mods", true);
  }
  if (const char *badge = BadgeWord(f)) {
    ImGui::SameLine();
    Coloured(f.channel == 1 ? theme->warn : theme->accent2, badge);
  }
  if (f.group[0]) {
    ImGui::SameLine();
    Coloured(theme->text_muted, f.group);
  }
  char from[256];
  // Reads for example "From Pack 1.2". The package id stands in for a missing name, and the space
  // before the version is dropped along with an empty version.
  snprintf(from, sizeof from, "%s %s%s%s", T("From"), f.package_name[0] ? f.package_name : f.package_id,
           f.package_version[0] ? " " : "", f.package_version);
  Coloured(theme->text_muted, from);
  if (f.author[0])
    draw_linkified_mod_author(f.author, f.author_links, std::clamp(f.author_link_count, 0, 8), theme);
  if (f.source_url[0]) {
    Coloured(theme->text_muted, T("Source: "));
    ImGui::SameLine(0, 0);
    mod_url_link(f.source_name[0] ? f.source_name : T("Project page"), f.source_url, theme);
  }
  // BadgeNote has a text for any channel, so this test is what keeps ordinary features from
  // getting the developer note.
  if (BadgeWord(f)) {
    WrappedColoured(f.channel == 1 ? theme->warn : theme->accent2, BadgeNote(f));
    ImGui::Spacing();
  }
  if (f.description[0]) Wrapped(f.description);
  ImGui::Spacing();
  if (f.camera_controls) CameraControls(m, f, theme);
  OvraneLauncherCModFeature osd;
  memset(&osd, 0, sizeof osd);
  if (strcmp(f.id, "inputs") == 0 && diagnostic_sibling(p, &f, "osd", &osd)) {
    // diagnostic_sibling terminates only the ids of the row it hands out; InputDisplay also draws
    // the description, which needs this first.
    Seal(&osd);
    InputDisplay(m, osd);
  }
  if (f.option_count > 0) Options(m, f, theme);
  if (p->resource_count && p->resource_get && (p->resource_set_path || p->import_resource))
    draw_mod_feature_files(m, &f, theme);
  if (f.status[0]) {
    ImGui::Spacing();
    WrappedColoured(f.needs_attention ? theme->warn : theme->text_muted, f.status);
  }
  if (p->diagnostic_count && p->diagnostic_get) Validation(p, f, theme);
}

// Reads the selected row again instead of taking it from the list: a click in the left pane on
// this frame may have changed the selection or the provider's state since the list was built.
void RightPane(LauncherModel *m, const FeatureList &list, const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  OvraneLauncherCModFeature f;
  // The order counts: `f` is not initialised, so Listed may look at it only after FeatureRow has
  // succeeded. A selection that is no longer listed gets the hint instead of a detail.
  if (list.listed == 0 || !FeatureRow(p, m->mod_selected_feature, &f) || !Listed(p, f))
    Coloured(theme->text_muted, T("Install or select a feature to configure it."));
  else
    Detail(m, f, theme);
  ImGui::EndChild();
}

}  // namespace

// The order of the calls carries the data: TopRow may change the search text and the enabled
// states, BuildList turns them into this frame's list and a valid selection, LeftPane may move
// that selection, and RightPane shows the result.
extern "C" void draw_mod_features(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || m->setup_wizard_open) return;
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p || !FeatureEntries(p)) return;
  const int n = p->feature_count(p->context);
  TopRow(m, theme);
  const FeatureList list = BuildList(m, n);
  LeftPane(m, list, theme);
  RightPane(m, list, theme);
}
