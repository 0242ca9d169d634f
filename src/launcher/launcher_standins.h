// Stand-ins for the launcher operations that later parts of the launcher
// build, with the interfaces the model and the entry rely on.  Each group
// is replaced whole by its real code when that lands.
#pragma once

#include <functional>

#include "launcher/launcher_model.h"

struct LauncherPlatform;
struct LauncherTheme;
struct LauncherPadInfo;
union SDL_Event;

extern "C" {


// Stand-ins of the operations the UI script reaches: each records its name
// and arguments in the call log (below) and changes nothing.
// "name args;" per recorded call, oldest first (cut at 1023 characters).
const char *launcher_standin_calls(void);
void launcher_standin_calls_clear(void);


// --- Mods screens (least forms) ---------------------------------------------------
// The provider's last error, or "The mod operation failed.", into the
// model's mod notice line.
void mod_note_error(LauncherModel *model);
// Switches a feature through the provider; a refusal is noted.
void change_mod_feature(LauncherModel *model, const OvraneLauncherCModFeature *feature, int enabled);
// One option row (checkbox, choice combo, integer slider or text), greyed
// when read-only; a change goes through the feature-option setter and a
// refusal is noted.
void draw_mod_feature_option(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                             const OvraneLauncherCModOption *option);

// --- awaiting modsA: launcher_settings_group, diagnostic_sibling, draw_linkified_mod_author, draw_mod_feature_files, mod_option_control, draw_mod_integer_option, draw_mod_binding_option, draw_mod_text_option, ModFeatureListItem, mod_feature_less
const char *launcher_settings_group(const char *package_id);
bool diagnostic_sibling(const OvraneLauncherCModProvider *provider, const OvraneLauncherCModFeature *feature,
                        const char *sibling_id, OvraneLauncherCModFeature *out);
void draw_linkified_mod_author(const char *author, const OvraneLauncherCModAuthorLink *links, int link_count,
                               const LauncherTheme *theme);
void draw_mod_feature_files(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                            const LauncherTheme *theme);
void mod_option_control(const char *label);
bool draw_mod_integer_option(const OvraneLauncherCModOption *option, char *value, bool audio_buffer);
bool draw_mod_binding_option(const OvraneLauncherCModOption *option, char *value);
bool draw_mod_text_option(LauncherModel *model, const char *package_id, const char *feature_id,
                          const OvraneLauncherCModOption *option, char *value);

}  // extern "C"

// --- awaiting modsA: prompt_missing_mod_resources, pick_mod_feature_resource
// The picker for the first missing required resource of a feature at or
// after start_index; the picker for one resource, the continuation told
// (chosen path or null, accepted).  Stand-ins: open nothing.
void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                  int start_index);
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const OvraneLauncherCModResource &resource_row,
                               std::function<void(const char *path, bool accepted)> continuation);
struct ModFeatureListItem {
  int index;
  OvraneLauncherCModFeature feature;
};
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// --- end awaiting modsA

