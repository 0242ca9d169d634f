// The built-in high-resolution Mode 7 package in front of the mod provider
// (see hd_package.h).
#include "host/hd_package.h"

#include <cstdio>
#include <cstring>

#include "host/config.h"
#include "host/host_commands.h"

namespace {

// Adds one built-in package, with a single feature and two integer options, to a list of packages
// supplied by a parent provider. SnesHdPackageProvider copies the parent's table, then overwrites
// the slots that must know about the built-in entry. Index-based slots place that entry just after
// the parent's own, while name-based slots compare ids and forward whatever does not match. The
// built-in's settings live in g_config, and each accepted change also raises g_config_dirty. The
// parent copy is a single file-wide object, so the provider must be composed before its slots are
// called, and composing again redirects tables handed out earlier.
constexpr const char *kPackageId = "snes-hd-mode7";
constexpr const char *kFeatureId = "gpu-mode7";
constexpr const char *kName = "High-resolution Mode 7";
constexpr const char *kAuthor = "The Skarvelo native edition's contributors";
constexpr const char *kDescription =
    "Render rotating and perspective backgrounds with finer detail and optional edge smoothing. Window size "
    "and display filtering are separate. Sprites and text keep their original detail. Unsupported scenes or "
    "devices keep native rendering.";

// The composed provider the built-in slots pass other packages on to.
OvraneLauncherCModProvider s_parent;

// Taking the field as an array reference lets N be deduced, so the bound follows the row's
// declaration; a pointer would not compile. Longer text is cut to N - 1 characters and stays
// terminated.
template <size_t N>
void put(char (&field)[N], const char *text) {
  snprintf(field, N, "%s", text);
}

bool is_package(const char *package) { return package && strcmp(package, kPackageId) == 0; }
// The package's one feature; the package-level slots name none.
bool is_feature(const char *package, const char *feature) {
  // A null or empty feature name also matches, as long as the package id does.
  return is_package(package) && (!feature || !*feature || strcmp(feature, kFeatureId) == 0);
}

// The slot is passed as a pointer to member so packages and features share this code. A missing
// slot or a negative count becomes 0, which keeps the built-in entry's index valid.
int parent_count(int (*OvraneLauncherCModProvider::*slot)(void *)) {
  if (!(s_parent.*slot)) return 0;
  int n = (s_parent.*slot)(s_parent.context);
  return n > 0 ? n : 0;
}

int option_row(int index, OvraneLauncherCModOption *row) {
  // Indexes 0 and 1 are the whole range, and must agree with the option_count of 2 reported in the
  // package and feature rows.
  if (!row || index < 0 || index > 1) return 0;
  memset(row, 0, sizeof *row);
  row->type = 2;  // integer
  row->step = 1;
  row->min = 1;
  if (index == 0) {
    put(row->id, "scale");
    put(row->label, "HD detail");
    put(row->description,
        "Samples the Mode 7 background at finer positions. This adds track detail; window size and display "
        "filtering are separate. Sprites and text keep their original detail. Device limits can reduce the "
        "effective setting.");
    // The row carries the current setting as text, separate from the default. The maximum set
    // below must match the limit set_setting passes to parse_setting.
    snprintf(row->value, sizeof row->value, "%d", static_cast<int>(g_config.mode7_scale));
    put(row->default_value, "8");
    row->max = 64;
  } else {
    put(row->id, "supersample");
    put(row->label, "Edge smoothing");
    put(row->description,
        "1 is off. 2, 3 or 4 samples per axis average 4, 9 or 16 track samples per HD pixel. Higher values "
        "reduce jagged edges at greater rendering cost.");
    snprintf(row->value, sizeof row->value, "%d", static_cast<int>(g_config.mode7_supersample));
    put(row->default_value, "1");
    row->max = 4;
  }
  return 1;
}

int enable(int enabled) {
  g_config.mode7_enabled = enabled != 0;
  // Raised even when the flag already had this value.
  g_config_dirty = true;
  return 1;
}

// Decimal digits only; a running value past `max` stops the parse, so a
// long text cannot overflow.
bool parse_setting(const char *text, int max, int *value) {
  if (!text || !*text) return false;
  int v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // With max 64, "640" runs 6, 64, 640 and is refused at the third digit. Checking after each
    // digit keeps v at or below max before the next multiplication.
    if (v > max) return false;
  }
  // Refuses "0" and "000"; leading zeros are otherwise accepted, so "08" gives 8. The output is
  // written only on success.
  if (v < 1) return false;
  *value = v;
  return true;
}

int set_setting(const char *option, const char *value) {
  int v;
  if (!option) return 0;
  if (strcmp(option, "scale") == 0 && parse_setting(value, 64, &v)) {
    g_config.mode7_scale = v;
  } else if (strcmp(option, "supersample") == 0 && parse_setting(value, 4, &v)) {
    g_config.mode7_supersample = v;
  } else {
    // Reached for an unknown option and for a refused value alike, with the configuration and its
    // dirty flag untouched.
    return 0;
  }
  g_config_dirty = true;
  return 1;
}

// --- the replaced slots; `context` is the parent's ------------------------

int package_count(void *) { return parent_count(&OvraneLauncherCModProvider::package_count) + 1; }

int package_get(void *, int index, OvraneLauncherCModPackage *row) {
  // If the parent reports 3 packages, indexes 0 to 2 are forwarded, 3 is the built-in one and
  // package_count returns 4. The parent's count is asked for on each call, so the built-in index
  // moves when that count changes.
  if (index == parent_count(&OvraneLauncherCModProvider::package_count)) {
    if (!row) return 0;
    memset(row, 0, sizeof *row);
    put(row->id, kPackageId);
    put(row->version, "1");
    put(row->name, kName);
    put(row->author, kAuthor);
    put(row->description, kDescription);
    row->enabled = g_config.mode7_enabled != 0;
    row->option_count = 2;
    return 1;
  }
  // The parent receives its own context from s_parent; the context argument of these slots is
  // ignored.
  return s_parent.package_get ? s_parent.package_get(s_parent.context, index, row) : 0;
}

int option_get(void *, const char *package, int index, OvraneLauncherCModOption *row) {
  // The id is tested before forwarding, so a parent package with the same id could not be reached
  // through the name-based slots.
  if (is_package(package)) return option_row(index, row);
  return s_parent.option_get ? s_parent.option_get(s_parent.context, package, index, row) : 0;
}

int set_enabled(void *, const char *package, int enabled) {
  if (is_package(package)) return enable(enabled);
  return s_parent.set_enabled ? s_parent.set_enabled(s_parent.context, package, enabled) : 0;
}

int set_option(void *, const char *package, const char *option, const char *value) {
  if (is_package(package)) return set_setting(option, value);
  return s_parent.set_option ? s_parent.set_option(s_parent.context, package, option, value) : 0;
}

int commit(void *, const char *rom_path) {
  // Without a parent commit slot this reports success, since the built-in settings were already
  // stored in g_config when they were set.
  return s_parent.commit ? s_parent.commit(s_parent.context, rom_path) : 1;
}

int feature_count(void *) { return parent_count(&OvraneLauncherCModProvider::feature_count) + 1; }

int feature_get(void *, int index, OvraneLauncherCModFeature *row) {
  // Same placement as in package_get, but based on the parent's feature count, which may differ
  // from its package count.
  if (index == parent_count(&OvraneLauncherCModProvider::feature_count)) {
    if (!row) return 0;
    memset(row, 0, sizeof *row);
    put(row->id, kFeatureId);
    put(row->package_id, kPackageId);
    put(row->package_version, "1");
    put(row->package_name, kName);
    put(row->name, kName);
    put(row->author, kAuthor);
    put(row->description, kDescription);
    put(row->group, "Presentation");
    put(row->status, g_config.mode7_enabled ? "Enabled" : "Native resolution");
    // Package and feature show the same flag, so switching either one switches both.
    row->enabled = g_config.mode7_enabled != 0;
    row->option_count = 2;
    return 1;
  }
  return s_parent.feature_get ? s_parent.feature_get(s_parent.context, index, row) : 0;
}

int feature_option_get(void *, const char *package, const char *feature, int index, OvraneLauncherCModOption *row) {
  // The feature's options are the package's own two, read and written through the same helpers.
  if (is_feature(package, feature)) return option_row(index, row);
  return s_parent.feature_option_get ? s_parent.feature_option_get(s_parent.context, package, feature, index, row)
                                     : 0;
}

int feature_enable(void *, const char *package, const char *feature, int enabled) {
  if (is_feature(package, feature)) return enable(enabled);
  return s_parent.feature_enable ? s_parent.feature_enable(s_parent.context, package, feature, enabled) : 0;
}

int feature_set_option(void *, const char *package, const char *feature, const char *option, const char *value) {
  if (is_feature(package, feature)) return set_setting(option, value);
  return s_parent.feature_set_option
             ? s_parent.feature_set_option(s_parent.context, package, feature, option, value)
             : 0;
}

}  // namespace

void SnesHdPackageProvider(const OvraneLauncherCModProvider *parent, OvraneLauncherCModProvider *out) {
  if (!out) return;
  // The parent is copied by value, so later changes to the caller's table are not seen here. With
  // no parent, zeroing leaves every slot null and the wrappers fall back to the built-in entry
  // alone.
  if (parent)
    s_parent = *parent;
  else
    memset(&s_parent, 0, sizeof s_parent);
  *out = s_parent;
  // These assignments must follow the whole-table copy, which would otherwise overwrite them.
  // Context and slots not listed here stay the parent's.
  out->package_count = package_count;
  out->package_get = package_get;
  out->option_get = option_get;
  out->set_enabled = set_enabled;
  out->set_option = set_option;
  out->commit = commit;
  out->feature_count = feature_count;
  out->feature_get = feature_get;
  out->feature_option_get = feature_option_get;
  out->feature_enable = feature_enable;
  out->feature_set_option = feature_set_option;
}
