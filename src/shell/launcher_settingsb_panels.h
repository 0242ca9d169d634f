// The settings panels for hotkeys, the console BIOS, the online identity,
// the solar sensor and the host's own folders, and the PlayStation
// settings pages with their picture presets.  Main thread only, inside an
// ImGui frame (the preset and provider queries need no frame).
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"

struct LauncherTheme;

extern "C" {

// --- Hotkeys ----------------------------------------------------------------
// The hotkeys the panel lists: the profile's mask (0x7FF without a
// profile) plus the solar, in-game launcher and screenshot offers.
uint32_t settings_hotkey_mask(const LauncherModel *model);
// Full-width region "hotkeys": one chord button per listed hotkey, 1..3
// columns of 280 px; pressing a button starts its capture.
void panel_hotkeys_draw(LauncherModel *model, const LauncherTheme *theme);

// --- System, identity, solar, host folders ------------------------------------
void panel_system_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_named_system_file(LauncherModel *model, const LauncherTheme *theme);
void draw_system_controls(LauncherModel *model, const LauncherTheme *theme);
void panel_identity_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_host_system(LauncherModel *model);

}  // extern "C"

// The host's folder entries when it supplies any; else the "SYSTEM"
// heading over the named BIOS row (frame padding 14 x 8) when the
// descriptor names the BIOS, else the generic row - or, with
// generic_as_panel, the whole system panel (the PlayStation card's choice).
void settings_system_body(LauncherModel *model, const LauncherTheme *theme, bool generic_as_panel);

// The solar edit state is the process's, shared by every model; tests
// reset it between cases.
void settings_solar_edit_reset();

// --- PlayStation settings pages -------------------------------------------------
extern const char kPsxSettingsPackage[];  // "psx.runtime.settings"

struct PsxPresetValue {
  const char *package;
  const char *feature;  // null: any feature of the package
  const char *option;
  const char *faithful;
  const char *best;
};
struct PsxPresetSwitch {
  const char *package;
  const char *feature;
  int enabled;
};
enum { kPsxPresetCount = 14, kPsxPresetSwitchCount = 3 };
extern const PsxPresetValue kPsxPreset[kPsxPresetCount];
extern const PsxPresetValue kPsxPresetModResolution;
extern const PsxPresetSwitch kPsxPresetSwitches[kPsxPresetSwitchCount];
extern const PsxPresetSwitch kPsxPresetModResolutionSwitch;

// Which preset the current values match.
enum PsxPresetStatus { kPsxPresetCustom = 0, kPsxPresetFaithful = 1, kPsxPresetBest = 2 };

// Each answers false / 0 / empty without a provider or a slot it needs.
bool psx_feature(const LauncherModel *model, const char *package, const char *feature_id,
                 OvraneLauncherCModFeature *out);
bool psx_has_pgxp_page(const LauncherModel *model);
std::vector<std::string> psx_page_headings(const LauncherModel *model, const char *feature_id);
// The card a settings option is sorted into (the feature's id decides for
// "pgxp"); `has_pgxp` tells whether the settings package has a "pgxp"
// feature.
const char *psx_option_card(const char *feature_id, const char *option_id, bool has_pgxp);
// Counts (and with draw set, draws) the options of a settings feature that
// belong to `card` or, when `group` is given, to that heading group.
int psx_runtime_rows(LauncherModel *model, const char *feature_id, const char *card, const char *group, bool draw);
void psx_package_group(LauncherModel *model, const char *package);
void psx_settings_card(LauncherModel *model, const LauncherTheme *theme, const char *card);
void draw_psx_settings_page(LauncherModel *model, const LauncherTheme *theme, int page);
// Columns of a page `width` pixels wide: 3 from 1500, 2 from 840, else 1.
int psx_page_columns(float width);
bool psx_preset_entry(const LauncherModel *model, const PsxPresetValue &value, OvraneLauncherCModFeature *feature,
                      OvraneLauncherCModOption *option);
bool psx_preset_available(const LauncherModel *model);
PsxPresetStatus psx_current_preset(const LauncherModel *model);
void psx_apply_preset(LauncherModel *model, bool best);
