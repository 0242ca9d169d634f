// The ROM PATCH block at the head of the Mods view and the Quick Mods list
// of the dashboard's save panel (see mods_view.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_model.h"
#include "modscreens/mod_options.h"
#include "modscreens/mod_shared.h"
#include "theme/launcher_theme.h"
#include "modscreens/mods_ui_local.h"
#include "modscreens/mods_view.h"

using namespace mods_ui;

// Draws two separate blocks from the LauncherModel: the ROM patch form and a short list of feature
// switches. Both show current state on each call and pass changes on to launcher_model functions
// or change_mod_feature, so their local bools are only scratch for ImGui. The switches are first
// gathered from the provider, filtered and sorted into a vector, then drawn.
extern "C" void draw_rom_patch(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme || !m->desc.rom_patch_offered) return;
  // EndChild also when the child reports itself hidden: the pair must close.
  if (ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true)) {
    eyebrow_tracked(T("ROM PATCH"));
    const float avail = ImGui::GetContentRegionAvail().x;
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(T("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    look_tap(m->settings.rom_patch_enabled ? "Enable ROM patch:on" : "Enable ROM patch:off", true);
    // Leaves room for both buttons and their gap: 95 + 70 + 8 = 173, so a width of 500 gives an
    // offset of 327. Changing a button's width means changing this sum.
    ImGui::SameLine(avail - 95 - 70 - 8);
    const bool browse = ImGui::Button(T("Browse..."), ImVec2(95, 28));
    look_tap("Browse...", true);
    // The callback may run in a later frame. It holds only the model pointer, so the model must
    // still exist then; a null path changes nothing.
    if (browse)
      ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char *path) {
        if (path) launcher_model_set_rom_patch(m, path);
      });
    ImGui::SameLine(0, 8);
    const bool has_path = m->settings.rom_patch_path[0] != 0;
    ImGui::BeginDisabled(!has_path);
    const bool clear = ImGui::Button(T("Clear"), ImVec2(70, 28));
    ImGui::EndDisabled();
    look_tap("Clear", has_path);
    if (clear && has_path) launcher_model_clear_rom_patch(m);
    char shown[384];
    elide_left(has_path ? m->settings.rom_patch_path : T("No patch selected"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    Coloured(theme->text_muted, shown);
    // The line above may be shortened to fit, so the tooltip gives the full path.
    if (has_path) Tip(m->settings.rom_patch_path);
    // The descriptor's note for the block, when it gives one.
    const char *note = static_cast<const char *>(m->desc.rom_patch_info);
    if (note && note[0]) Wrapped(note);
    if (m->rom_patch_status[0]) Coloured(theme->accent, m->rom_patch_status);
  }
  ImGui::EndChild();
}

extern "C" void draw_quick_mods(LauncherModel *m) {
  eyebrow_tracked(T("Quick Mods"));
  // A null model gives a null provider, so the return below covers both and m can be used freely
  // after it.
  const OvraneLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  const int n = p->feature_count(p->context);
  std::vector<ModFeatureListItem> rows;
  for (int i = 0; i < n; i++) {
    ModFeatureListItem item;
    memset(&item, 0, sizeof item);
    item.index = i;
    if (!FeatureRow(p, i, &item.feature) || !item.feature.quick_mod) continue;
    if (launcher_settings_group(item.feature.package_id) || !launcher_mod_feature_listed(p, &item.feature)) continue;
    rows.push_back(item);
  }
  // Stable, so features that compare equal keep the provider's order from draw to draw.
  std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
  const bool can = launcher_model_can_open_mods(m) != 0;
  ImGui::BeginDisabled(!can);
  ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
  for (const ModFeatureListItem &item : rows) {
    const OvraneLauncherCModFeature &f = item.feature;
    // The checkboxes share the label "##enabled", and a feature id may recur in another package,
    // so both ids are pushed; each needs its own PopID.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    bool toggle = ImGui::Checkbox("##enabled", &on);
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    look_tap((std::string("quick:") + f.package_id + "/" + f.id + (f.enabled ? ":on" : ":off")).c_str(), can);
    ImGui::SameLine();
    ImGui::TextWrapped("%s", f.name);
    look_tap_text("text:", f.name);
    // A left click on the name switches too (never while disabled: a
    // disabled item reports no hover).
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) toggle = true;
    hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // Box and name feed one flag, so a row sends at most one change per draw, the opposite of the
    // fetched state. The rows are copies, so the change cannot disturb this loop.
    if (toggle) change_mod_feature(m, &f, f.enabled ? 0 : 1);
    // Read after the change call. A feature needing attention shows its own status, and an empty
    // status means no tooltip, not the notice.
    const char *tip = f.needs_attention ? f.status : m->mod_notice;
    if (hovered && tip[0]) {
      ImGui::SetTooltip("%s", tip);
      look_tap_text("tooltip:", tip);
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndChild();
  // Closed in reverse order of opening, as the child began inside the disabled block.
  ImGui::EndDisabled();
}
