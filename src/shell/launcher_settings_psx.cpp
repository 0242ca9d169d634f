// The PlayStation settings pages: cards built from the options the mod
// provider reports for the settings package, the enhancement packages'
// feature blocks, and the two picture presets.  The pages keep no state:
// every value is read and written through the provider.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_select.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settings_panels.h"
#include "shell/launcher_settingsb_panels.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "theme/ui_text.h"
#include "modscreens/mod_options.h"
#include "modscreens/mod_shared.h"

// Names the provider package whose features "general", "display" and "pgxp" fill the three pages.
// Page drawing, headings, runtime rows and the PGXP page test all look features up under this id,
// and preset rows naming it leave their feature null, so whichever of its features holds the
// option is used.
const char kPsxSettingsPackage[] = "psx.runtime.settings";

// Each row gives package, feature, option id, the Faithful value and the Best value. A null
// feature matches any feature of the package. The same rows drive both applying a preset and
// recognising it, so one edit changes both. Rows with equal values on both sides, such as
// video.supersample at "1", are still written by either preset, and any other value there turns
// the status to Custom. A row whose option the provider does not offer is skipped.
const PsxPresetValue kPsxPreset[kPsxPresetCount] = {
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing", "sharp", "smooth"},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {"psx.enhancement.image-filtering", "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {kPsxSettingsPackage, nullptr, "video.geometry_correction", "false", "true"},
    {kPsxSettingsPackage, nullptr, "video.perspective_texturing", "false", "true"},
    {kPsxSettingsPackage, nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {kPsxSettingsPackage, nullptr, "video.dithering", "on", "fine"},
    {kPsxSettingsPackage, nullptr, "video.texture_lod", "off", "mipmap"},
    {kPsxSettingsPackage, nullptr, "video.anisotropic_filtering", "1", "16"},
    {kPsxSettingsPackage, nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {kPsxSettingsPackage, nullptr, "video.accurate_blending", "true", "true"},
    {kPsxSettingsPackage, nullptr, "video.bloom", "0", "0"},
    {kPsxSettingsPackage, nullptr, "video.post_shader", "", ""},
    {kPsxSettingsPackage, nullptr, "video.supersample", "1", "1"},
};
// Kept out of the main table because it counts only while the launcher offers no internal
// resolution of its own; otherwise two settings would compete for the same choice.
const PsxPresetValue kPsxPresetModResolution = {"psx.enhancement.internal-resolution", "internal-resolution",
                                                "resolution", "1x", "4x"};
// The last column is the enabled state both presets want, so these switches can rule a preset out
// but cannot tell Faithful from Best. Image filtering is on even for Faithful, whose "sharp" and
// "nearest" values are options of that feature.
const PsxPresetSwitch kPsxPresetSwitches[kPsxPresetSwitchCount] = {
    {"psx.enhancement.image-filtering", "image-filtering", 1},
    {"psx.enhancement.pgxp", "pgxp", 0},
    {"psx.enhancement.crt-filter", "crt-filter", 0},
};
// On for both presets: Faithful also goes through the feature, with its resolution option at "1x".
const PsxPresetSwitch kPsxPresetModResolutionSwitch = {"psx.enhancement.internal-resolution", "internal-resolution",
                                                       1};

namespace {

// A provider's lists end at the first index it does not fill; the bound
// only guards against one that never stops.
constexpr int kListBound = 4096;

const OvraneLauncherCModProvider *Provider(const LauncherModel *m) { return m ? m->desc.mod_provider : nullptr; }

const char *Tr(const char *key) { return launcher_i18n_text(key); }

// Two nulls do not count as equal, so a missing id matches nothing.
bool Same(const char *a, const char *b) { return a && b && !strcmp(a, b); }
bool Prefix(const char *s, const char *p) { return !strncmp(s, p, strlen(p)); }

// feature_choice_get is left out on purpose: only options of type 1 need it, and psx_preset_entry
// tests for it there.
bool CanQueryOptions(const OvraneLauncherCModProvider *p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get;
}

// Calls fn(feature) for every feature until it answers true.
template <typename Fn>
bool EachFeature(const OvraneLauncherCModProvider *p, Fn fn) {
  if (!p || !p->feature_count || !p->feature_get) return false;
  // The count is clamped to kListBound, and a zero or negative count runs no iteration. An index
  // that feature_get refuses is skipped and the loop goes on, unlike EachOption, where the first
  // refusal ends the list.
  int n = std::min(p->feature_count(p->context), kListBound);
  for (int i = 0; i < n; i++) {
    OvraneLauncherCModFeature f{};
    if (p->feature_get(p->context, i, &f) && fn(f)) return true;
  }
  return false;
}

// Calls fn(option) in the provider's order until it answers true, and returns whether it did.
// Options have no count, so the first index the provider refuses marks the end. The option passed
// in lives for one iteration only; a callback that needs it later must copy it.
template <typename Fn>
bool EachOption(const OvraneLauncherCModProvider *p, const OvraneLauncherCModFeature &f, Fn fn) {
  if (!p || !p->feature_option_get) return false;
  for (int i = 0; i < kListBound; i++) {
    OvraneLauncherCModOption o{};
    if (!p->feature_option_get(p->context, f.package_id, f.id, i, &o)) return false;
    if (fn(o)) return true;
  }
  return false;
}

// An option group that gets a card of its own: set, and neither the
// feature's group nor its name.
bool OwnGroup(const OvraneLauncherCModFeature &f, const OvraneLauncherCModOption &o) {
  return o.group[0] && strcmp(o.group, f.group) != 0 && strcmp(o.group, f.name) != 0;
}

// Whether the option lists exactly this choice value, compared with case. The caller must have
// checked feature_choice_get, which is called here without a test.
bool HasChoice(const OvraneLauncherCModProvider *p, const OvraneLauncherCModFeature &f,
               const OvraneLauncherCModOption &o, const char *value) {
  for (int i = 0; i < kListBound; i++) {
    OvraneLauncherCModChoice c{};
    if (!p->feature_choice_get(p->context, f.package_id, f.id, o.id, i, &c)) return false;
    if (!strcmp(c.value, value)) return true;
  }
  return false;
}

// The launcher's own internal-resolution list holds both preset values.
bool LauncherResolutions(const LauncherModel *m) {
  // Both 1 (Faithful) and 1080 (Best) must be present. A list of 1, 2, 1080 qualifies; a list of
  // 1, 2 does not, and then the presets neither set nor compare the launcher's resolution.
  int n = launcher_model_internal_resolution_count(m);
  bool low = false, high = false;
  for (int i = 0; i < n; i++) {
    low |= m->desc.internal_resolution_values[i] == 1;
    high |= m->desc.internal_resolution_values[i] == 1080;
  }
  return low && high;
}

// The settings hold the resolution value but the model's setter takes a list index, so this
// converts: in the list 1, 2, 1080 the value 1080 gives 2. It returns -1 when the value is absent,
// which psx_apply_preset rules out by asking LauncherResolutions first.
int ResolutionIndex(const LauncherModel *m, int value) {
  int n = launcher_model_internal_resolution_count(m);
  for (int i = 0; i < n; i++)
    if (m->desc.internal_resolution_values[i] == value) return i;
  return -1;
}

// The mod's resolution row stands in only when the launcher has none.
bool UsesModResolution(const LauncherModel *m) { return !launcher_model_internal_resolution_offered(m); }

bool FeatureOf(const LauncherModel *m, const PsxPresetSwitch &s, OvraneLauncherCModFeature *out) {
  return psx_feature(m, s.package, s.feature, out);
}

}  // namespace

// Finds a feature by package and id, the first match winning. out is written only on success and
// may be null when only the feature's presence matters.
bool psx_feature(const LauncherModel *m, const char *package, const char *feature_id, OvraneLauncherCModFeature *out) {
  return EachFeature(Provider(m), [&](const OvraneLauncherCModFeature &f) {
    if (!Same(f.package_id, package) || !Same(f.id, feature_id)) return false;
    if (out) *out = f;
    return true;
  });
}

bool psx_has_pgxp_page(const LauncherModel *m) { return psx_feature(m, kPsxSettingsPackage, "pgxp", nullptr); }

// The distinct own-card groups of a settings feature, in the order their first option appears:
// groups A, B, A give A, B. The callback answers false each time so that every option is visited.
// An unknown feature gives an empty list.
std::vector<std::string> psx_page_headings(const LauncherModel *m, const char *feature_id) {
  std::vector<std::string> out;
  OvraneLauncherCModFeature f{};
  if (!psx_feature(m, kPsxSettingsPackage, feature_id, &f)) return out;
  EachOption(Provider(m), f, [&](const OvraneLauncherCModOption &o) {
    if (OwnGroup(f, o) && std::find(out.begin(), out.end(), o.group) == out.end()) out.push_back(o.group);
    return false;
  });
  return out;
}

// Picks the card for an option without a group of its own. The order of the tests matters: with a
// PGXP page the "video.pgxp_" options become "PGXP tuning", and only without one do they reach the
// later test that sends them to "Display". "Picture" is a name psx_settings_card never asks rows
// for, which keeps those two options out of the "Effects" fallback. An id that matches nothing
// lands in "Effects".
const char *psx_option_card(const char *feature_id, const char *id, bool has_pgxp) {
  if (Same(feature_id, "pgxp")) return "PGXP";
  if (Prefix(id, "video.pgxp_") && has_pgxp) return "PGXP tuning";
  if (Prefix(id, "audio.")) return "Audio";
  if (Prefix(id, "controller.")) return "Input";
  if (Same(id, "video.geometry_correction") || Same(id, "video.perspective_texturing")) return "Picture";
  if (Prefix(id, "video.pgxp_")) return "Display";
  if (Same(id, "video.fast_boot") || Same(id, "video.bios_hle") || Same(id, "video.low_latency_input") ||
      Prefix(id, "runtime.") || Prefix(id, "memcard."))
    return "System";
  static const char *const kImage[] = {"video.fov_scale",           "video.texture_lod",
                                       "video.anisotropic_filtering", "video.fmv_chroma_smoothing",
                                       "video.accurate_blending",     "video.dithering"};
  for (const char *name : kImage)
    if (Same(id, name)) return "Image";
  return "Effects";
}

// Counts, and with draw set also draws, the feature's options belonging to one group or one card.
// A non-null group takes precedence and card is then ignored; with both null nothing matches. With
// draw false no ImGui call is made, so it can be used to ask whether a heading is needed. Returns
// 0 when the feature is not reported.
int psx_runtime_rows(LauncherModel *m, const char *feature_id, const char *card, const char *group, bool draw) {
  OvraneLauncherCModFeature f{};
  if (!psx_feature(m, kPsxSettingsPackage, feature_id, &f)) return 0;
  bool has_pgxp = psx_has_pgxp_page(m);
  if (draw) {
    // Package and feature ids scope the rows, so equal option ids in two features do not collide.
    // Both pushes and the disabled block are undone under the same draw test below.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
  }
  int count = 0;
  EachOption(Provider(m), f, [&](const OvraneLauncherCModOption &o) {
    // An option with its own group is accepted only through group, any other only through card, so
    // no option shows both on a fixed card and under its own heading.
    bool taken = group ? OwnGroup(f, o) && !strcmp(o.group, group)
                       : card && !OwnGroup(f, o) && !strcmp(psx_option_card(f.id, o.id, has_pgxp), card);
    if (!taken) return false;
    count++;
    if (draw) {
      draw_mod_feature_option(m, &f, &o);
      look_tap_text("option:", o.id);
    }
    return false;
  });
  if (draw) {
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
  }
  return count;
}

// Draws one collapsible block for each feature of the package, with its enable box and all its
// options. Nothing appears when the provider reports no such feature, so cards can call this
// without asking first.
void psx_package_group(LauncherModel *m, const char *package) {
  const OvraneLauncherCModProvider *p = Provider(m);
  bool pgxp = Same(package, "psx.enhancement.pgxp");
  EachFeature(p, [&](const OvraneLauncherCModFeature &f) {
    if (!Same(f.package_id, package)) return false;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // The feature's name is the package's text: shown whole, "##" and all.
    if (ui_text_collapsing_header(Tr(f.name), ImGuiTreeNodeFlags_DefaultOpen)) {
      look_tap_text("block:", f.id);
      ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
      if (g_th) row_label_right(pgxp ? "CPU/culling add-on" : "Enabled", g_th, ImGui::GetFrameHeight());
      // The box edits a local copy; the new state goes out through change_mod_feature.
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, &f, on ? 1 : 0);
      look_tap_text("enabled:", f.id);
      if (pgxp && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", Tr("The visual vertex and texture corrections work independently. This add-on also "
                                   "enables its saved CPU propagation and precise-culling options. Precise culling "
                                   "can change game math."));
      // Nested in the outer disabled block: the outer one greys everything while mods cannot be
      // opened, this one greys only the options while the feature is off, leaving its enable box
      // usable. Each needs its own EndDisabled.
      ImGui::BeginDisabled(!f.enabled);
      EachOption(p, f, [&](const OvraneLauncherCModOption &o) {
        draw_mod_feature_option(m, &f, &o);
        look_tap_text("option:", o.id);
        return false;
      });
      ImGui::EndDisabled();
      ImGui::EndDisabled();
    }
    if (f.status[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", f.status);
    ImGui::PopID();
    ImGui::PopID();
    return false;
  });
}

namespace {

void Eyebrow(const char *key) { eyebrow_tracked(Tr(key)); }

// Rows of a settings feature under a collapsible "PGXP tuning" header,
// only when there are any.
void TuningRows(LauncherModel *m, const char *feature, const char *card) {
  // A counting pass first, so that a card without tuning options gets no empty header.
  if (psx_runtime_rows(m, feature, card, nullptr, false) <= 0) return;
  if (ImGui::CollapsingHeader(Tr("PGXP tuning"), ImGuiTreeNodeFlags_DefaultOpen))
    psx_runtime_rows(m, feature, card, nullptr, true);
}

}  // namespace

// Draws one card in an auto-sized container. The names given to psx_runtime_rows must match what
// psx_option_card returns, otherwise the rows vanish without an error. Several cards put the
// launcher's own controls first, then the provider's options, then an enhancement package's block.
// A null argument draws nothing; an unknown name leaves an empty container.
void psx_settings_card(LauncherModel *m, const LauncherTheme *theme, const char *card) {
  if (!m || !theme || !card) return;
  begin_auto_container(card, 0, true, 0);
  if (Same(card, "Display")) {
    panel_video_draw(m, theme);
    // psx_option_card answers "Display" only for "video.pgxp_" options when there is no PGXP page.
    // With that page the same options answer "PGXP tuning" and are drawn on the PGXP card, so they
    // appear in one place or the other.
    TuningRows(m, "display", "Display");
  } else if (Same(card, "Image")) {
    Eyebrow("IMAGE QUALITY");
    psx_package_group(m, "psx.enhancement.image-filtering");
    psx_runtime_rows(m, "display", "Image", nullptr, true);
  } else if (Same(card, "Effects")) {
    Eyebrow("EFFECTS AND PRESENTATION");
    psx_runtime_rows(m, "display", "Effects", nullptr, true);
    psx_package_group(m, "psx.enhancement.crt-filter");
  } else if (Same(card, "PGXP")) {
    Eyebrow("PGXP");
    psx_runtime_rows(m, "pgxp", "PGXP", nullptr, true);
    TuningRows(m, "display", "PGXP tuning");
  } else if (Same(card, "PGXP CPU")) {
    Eyebrow("PGXP CPU AND CULLING");
    psx_package_group(m, "psx.enhancement.pgxp");
  } else if (Same(card, "System")) {
    settings_system_body(m, theme, true);
    psx_runtime_rows(m, "general", "System", nullptr, true);
    psx_package_group(m, "psx.feature.rewind");
  } else if (Same(card, "Audio")) {
    panel_audio_draw(m, theme);
    psx_runtime_rows(m, "general", "Audio", nullptr, true);
    psx_package_group(m, "psx.enhancement.enhanced-audio");
  } else if (Same(card, "Input")) {
    draw_input_controls(m, theme);
    psx_runtime_rows(m, "general", "Input", nullptr, true);
  }
  end_auto_container();
  look_tap_text("card:", card);
}

// The limits are inclusive: 1500 gives three columns, 1499 and 840 give two, 839 gives one.
int psx_page_columns(float width) { return width >= 1500 ? 3 : width >= 840 ? 2 : 1; }

namespace {

// Returns the English key; the caller translates it.
const char *StatusName(PsxPresetStatus s) {
  return s == kPsxPresetFaithful ? "Faithful" : s == kPsxPresetBest ? "Best" : "Custom";
}

// Shows the recognised preset and the two buttons that apply one. The status is worked out even
// when presets are unavailable; only the buttons are greyed then.
void PresetRow(LauncherModel *m) {
  bool available = psx_preset_available(m);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(Tr("Picture preset"));
  ImGui::SameLine();
  const char *status = Tr(StatusName(psx_current_preset(m)));
  ImGui::TextDisabled("%s", status);
  look_tap_text("preset:", status);
  static const char kTip[] =
      "Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\n"
      "Best: high resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may "
      "limit resolution.\nBoth use 4:3 and keep original game timing and motion. A preset sets only the settings "
      "this game offers. Audio, bindings, cards and game-specific tuning are retained. Applies next launch; explicit "
      "command-line and environment overrides still win.";
  for (int best = 0; best < 2; best++) {
    ImGui::SameLine();
    const char *caption = Tr(best ? "Best" : "Faithful");
    ImGui::BeginDisabled(!available);
    bool pressed = ImGui::Button(caption);
    ImGui::EndDisabled();
    look_tap(caption, available);
    // Hover is allowed on the greyed button, so the explanation can be read even when the preset
    // cannot be applied.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(Tr(kTip));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    if (pressed && available) psx_apply_preset(m, best != 0);
  }
}

}  // namespace

// Lays out one page, where 0 is general, 1 display and 2 pgxp; any other number draws nothing. The
// fixed cards come first, then one card for each option group with its own heading. Only the
// display page carries the preset row.
void draw_psx_settings_page(LauncherModel *m, const LauncherTheme *theme, int page) {
  static const char *const kPages[3] = {"general", "display", "pgxp"};
  static const char *const kCards[3][3] = {
      {"System", "Audio", "Input"}, {"Display", "Image", "Effects"}, {"PGXP", "PGXP CPU", nullptr}};
  if (!m || !theme || page < 0 || page > 2) return;
  if (page == 1) {
    PresetRow(m);
    ImGui::Dummy(ImVec2(0, theme->gap_sm));
  }
  // Measured before the table begins, since inside it the available width would be that of a cell.
  int columns = psx_page_columns(ImGui::GetContentRegionAvail().x);
  std::vector<std::string> headings = psx_page_headings(m, kPages[page]);
  // A global that is on only while this page's cards are drawn. It must be cleared on every way
  // out, including when BeginTable fails, or later drawing would still see it; a new early return
  // below this line would break that.
  g_psx_compact_settings = true;
  if (ImGui::BeginTable("psx_settings_groups", columns, ImGuiTableFlags_SizingStretchSame)) {
    ImGui::TableNextColumn();
    psx_settings_card(m, theme, kCards[page][0]);
    // With a single column the second card simply follows the first in the same cell.
    if (columns > 1) ImGui::TableNextColumn();
    psx_settings_card(m, theme, kCards[page][1]);
    if (kCards[page][2]) {
      // Two columns keep the third card under the second.
      if (columns != 2) ImGui::TableNextColumn();
      psx_settings_card(m, theme, kCards[page][2]);
    }
    ImGui::PushID(kPages[page]);
    for (const std::string &group : headings) {
      // Each group takes the next cell, and the table starts a new row once the columns are used
      // up.
      ImGui::TableNextColumn();
      begin_auto_container(group.c_str(), 0, true, 0);
      // Only the caption is translated and upper-cased. The rows below are looked up with the
      // untranslated group name, which is what the provider's options carry. The unsigned char
      // cast is needed because toupper is undefined for negative values, which bytes above 127 can
      // be.
      std::string heading = Tr(group.c_str());
      for (char &c : heading) c = char(toupper(static_cast<unsigned char>(c)));
      eyebrow_tracked(heading.c_str());
      psx_runtime_rows(m, kPages[page], nullptr, group.c_str(), true);
      end_auto_container();
      look_tap_text("card:", group.c_str());
    }
    ImGui::PopID();
    ImGui::EndTable();
  }
  g_psx_compact_settings = false;
}

// Finds the option a preset row names and tells whether the preset can set it. The outputs are
// written only when the answer is true, and either may be null. Applying, recognising and the
// availability test all go through here, so they agree on which rows count.
bool psx_preset_entry(const LauncherModel *m, const PsxPresetValue &v, OvraneLauncherCModFeature *feature_out,
                      OvraneLauncherCModOption *option_out) {
  const OvraneLauncherCModProvider *p = Provider(m);
  if (!CanQueryOptions(p)) return false;
  bool applicable = false;
  // The first feature of the package (and id) holding the option decides.
  EachFeature(p, [&](const OvraneLauncherCModFeature &f) {
    if (!Same(f.package_id, v.package) || (v.feature && !Same(f.id, v.feature))) return false;
    OvraneLauncherCModOption found{};
    bool has = EachOption(p, f, [&](const OvraneLauncherCModOption &o) {
      if (strcmp(o.id, v.option) != 0) return false;
      found = o;
      return true;
    });
    // A feature without the option does not decide; the search moves on to the package's next
    // match.
    if (!has) return false;
    // A read-only option never qualifies. One of type 1 must list both preset values:
    // video.texture_lod needs "off" and "mipmap", and with only "off" it is skipped for Faithful
    // too. Other types are accepted without a look at their choices.
    applicable = !found.read_only &&
                 (found.type != 1 || (p->feature_choice_get && HasChoice(p, f, found, v.faithful) &&
                                      HasChoice(p, f, found, v.best)));
    if (applicable) {
      if (feature_out) *feature_out = f;
      if (option_out) *option_out = found;
    }
    // Stops here even when the option does not qualify, so a later feature holding the same option
    // id is not tried.
    return true;
  });
  return applicable;
}

// Needs a provider that can both enable features and set options, mods that can be opened, and at
// least one resolution or option to set. The on/off switches alone do not make a preset available.
bool psx_preset_available(const LauncherModel *m) {
  const OvraneLauncherCModProvider *p = Provider(m);
  if (!p || !p->feature_option_get || !p->feature_enable || !p->feature_set_option) return false;
  if (!launcher_model_can_open_mods(m)) return false;
  // psx_apply_preset writes the renderer and frame interpolation without asking again, so both
  // must be offered.
  if (!launcher_model_renderer_offered(m) || !m->desc.frame_interpolation_offered) return false;
  if (LauncherResolutions(m)) return true;
  for (const PsxPresetValue &v : kPsxPreset)
    if (psx_preset_entry(m, v, nullptr, nullptr)) return true;
  return UsesModResolution(m) && psx_preset_entry(m, kPsxPresetModResolution, nullptr, nullptr);
}

// Starts with both presets possible and lets each offered setting rule one or both out. Settings
// that are not offered do not count against either. A single video.dithering at "fine" rules out
// Faithful and leaves Best possible; one at neither value leaves Custom.
PsxPresetStatus psx_current_preset(const LauncherModel *m) {
  if (!m) return kPsxPresetCustom;
  bool faithful = true, best = true;
  auto check = [&](const PsxPresetValue &v) {
    OvraneLauncherCModOption o{};
    if (!psx_preset_entry(m, v, nullptr, &o)) return;
    faithful &= !strcmp(o.value, v.faithful);
    best &= !strcmp(o.value, v.best);
  };
  for (const PsxPresetValue &v : kPsxPreset) check(v);
  if (UsesModResolution(m)) check(kPsxPresetModResolution);
  if (LauncherResolutions(m)) {
    faithful &= m->settings.internal_resolution == 1;
    best &= m->settings.internal_resolution == 1080;
  }
  auto check_switch = [&](const PsxPresetSwitch &s) {
    OvraneLauncherCModFeature f{};
    if (!FeatureOf(m, s, &f)) return;
    bool same = (f.enabled != 0) == (s.enabled != 0);
    faithful &= same;
    best &= same;
  };
  for (const PsxPresetSwitch &s : kPsxPresetSwitches) check_switch(s);
  if (UsesModResolution(m)) check_switch(kPsxPresetModResolutionSwitch);
  // These fields have one required value whichever preset is meant: renderer index 1 and the rest
  // zero, the same values psx_apply_preset writes. The two lists must stay in step, or a freshly
  // applied preset would show as Custom.
  const OvraneLauncherCSettings &s = m->settings;
  if (s.renderer_index != 1 || s.display_aspect || s.widescreen || s.frame_interpolation || s.frame_generation)
    return kPsxPresetCustom;
  // Faithful is tested first, so it is the answer when every offered setting has the same value in
  // both presets.
  return faithful ? kPsxPresetFaithful : best ? kPsxPresetBest : kPsxPresetCustom;
}

// Writes the provider's options first, then the feature switches, and the launcher's own settings
// last. Because a refusal returns at once, the launcher settings are changed only after every
// provider call has succeeded.
void psx_apply_preset(LauncherModel *m, bool best) {
  if (!psx_preset_available(m)) return;
  const OvraneLauncherCModProvider *p = Provider(m);
  // A refusal stops the apply; what was set before it stays set.
  auto set = [&](const PsxPresetValue &v) {
    OvraneLauncherCModFeature f{};
    // A row that is not offered counts as done, so it does not stop the rest.
    if (!psx_preset_entry(m, v, &f, nullptr)) return true;
    if (p->feature_set_option(p->context, f.package_id, f.id, v.option, best ? v.best : v.faithful)) return true;
    mod_note_error(m);
    return false;
  };
  // The lookup only checks that the feature exists; a missing one counts as done. The enable call
  // is made even when the feature already has the wanted state.
  auto flip = [&](const PsxPresetSwitch &s) {
    OvraneLauncherCModFeature f{};
    if (!FeatureOf(m, s, &f)) return true;
    if (p->feature_enable(p->context, s.package, s.feature, s.enabled)) return true;
    mod_note_error(m);
    return false;
  };
  for (const PsxPresetValue &v : kPsxPreset)
    if (!set(v)) return;
  bool mod_resolution = UsesModResolution(m);
  if (mod_resolution && !set(kPsxPresetModResolution)) return;
  for (const PsxPresetSwitch &s : kPsxPresetSwitches)
    if (!flip(s)) return;
  if (mod_resolution && !flip(kPsxPresetModResolutionSwitch)) return;
  // Skipped unless the list holds both values, so the index passed is never -1.
  if (LauncherResolutions(m)) launcher_model_set_internal_resolution(m, ResolutionIndex(m, best ? 1080 : 1));
  launcher_model_set_renderer(m, 1);
  m->settings.display_aspect = m->settings.widescreen = 0;
  m->settings.frame_interpolation = m->settings.frame_generation = 0;
  if (m->desc.bios_offered && m->desc.bios_status) launcher_model_refresh_bios_status(m);
}
