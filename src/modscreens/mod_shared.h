// Routines every mod screen of the launcher shares: the notice line after
// a refused provider call, the enable flow of one feature with its prompt
// for the files the feature needs, the resource pickers, the Files block of
// the feature detail, the settings-package table, the order of feature
// lists, the sibling lookup, the linked author line and the small URL link.
//
// The screens keep no copies of provider data: every call reads the rows
// again through the provider table.  Main thread only, inside an ImGui
// frame where something is drawn.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"
#include "mods/mod_provider.h"

// One row of a feature list: the feature's provider index and a copy of
// its row.  Lists are plain vectors rebuilt every frame.
struct ModFeatureListItem {
  int index;
  OvraneLauncherCModFeature feature;
};

// What a resource pick does next: (chosen path or null when the picker was
// cancelled, accepted by the provider).  Empty when the caller needs none.
typedef std::function<void(const char *path, bool accepted)> ModResourceContinuation;

extern "C" {

// The provider's last error (slot 13) when it gives a non-empty text, else
// "The mod operation failed.", into the model's mod notice line.
void mod_note_error(LauncherModel *model);
// The settings group of the seven packages the PlayStation profile shows
// as settings rather than mods ("Display", "General", "Runtime"); null for
// every other id (exact comparison) and for null.
const char *launcher_settings_group(const char *package_id);
// Switches one feature.  Refused (with mod_note_error) without provider or
// enable slot, while the Mods view may not open, for a row that is not
// listed, or when the provider says no.  A successful enable then prompts
// for the first missing required file; every path ends with a BIOS status
// refresh on BIOS consoles with a BIOS check.
void change_mod_feature(LauncherModel *model, const OvraneLauncherCModFeature *feature, int enable);
// Opens the picker of the first required, unselected, not "managed"
// resource at or after `start_index`; its continuation moves to the next
// one when the file is accepted, or leaves "<label> not selected. Select it
// under Files before PLAY." when the pick was cancelled.  Nothing without
// slots 25 and 26 and slot 27 or 35.
void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                  int start_index);
// "by: " and the author text, with each word named by a link (text and URL
// both non-empty) drawn as a link.  Nothing for a null or empty author.
void draw_linkified_mod_author(const char *author, const OvraneLauncherCModAuthorLink *links, int link_count,
                               const LauncherTheme *theme);

}  // extern "C"

// Feature order: group "Advanced" last, then by group, "debug-server" last
// in its group, then by name, package id and feature id (bytes unsigned).
// Use with a stable sort: equal rows keep provider order.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// True when the provider has a feature of the same package as `feature`
// whose id is `sibling_id` (first in provider order); its row goes to `out`
// when given.  False without provider, slots 14 and 15, or arguments.
bool diagnostic_sibling(const OvraneLauncherCModProvider *provider, const OvraneLauncherCModFeature *feature,
                        const char *sibling_id, OvraneLauncherCModFeature *out);
// Opens the folder or file picker of one resource; the chosen file is set
// through slot 27, or imported on the launcher's worker (slot 35 and an
// importable row).  No picker, and no continuation call, without model or
// provider, for a "managed" row, or without the slot the choice needs.
void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const OvraneLauncherCModResource *row, ModResourceContinuation continuation);
// The file patterns of a resource row: split at commas, empty pieces
// dropped, nothing trimmed.
std::vector<std::string> mod_resource_patterns(const char *patterns);
// The Files block of the feature detail pane for `feature` (package id and
// feature id used): nothing unless slots 25 and 26 and slot 27 or 35 exist
// and the feature has resources.
void draw_mod_feature_files(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                            const LauncherTheme *theme);
// After a mod change: the BIOS status again, on BIOS consoles with a BIOS
// check.
void mod_refresh_bios(LauncherModel *model);

// A small link: `text` in the link colour with a hand cursor, opening `url`
// with the system's URL opener on a click.  Manifests come from downloaded
// packages, so only http:// and https:// URLs are links; any other URL
// (file:, a program's scheme) draws `text` as plain muted text.  Reported
// to the look tap as "link:<text>", enabled when it opens.
void mod_url_link(const char *text, const char *url, const LauncherTheme *theme);
// Whether `url` starts with http:// or https:// (letters in any case).
bool mod_url_openable(const char *url);
// Test seam: the URL opener (plat_open_url by default); returns 0 on
// success.  Null restores the default.
typedef int ModUrlOpener(const char *url);
void mod_set_url_opener(ModUrlOpener *opener);
// The opener in force (for the Files block's Open folder).
int mod_open_url(const char *url);
