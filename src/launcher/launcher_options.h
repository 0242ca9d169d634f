// Small services of the launcher library: the command-line switches that
// decide whether the launcher shows, the game version of the header, the
// assets folder, the translation hook, the browse settings a host can give
// to mod text options, and which mod features and packages are listed.
// Main thread only; the version, the assets cache and the registry are
// process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/mod_provider.h"

extern "C" {

// Browse settings of one mod text option.
struct OvraneLauncherCModTextPath {
  char title[128];  // title of the file dialog
  int32_t pattern_count;  // 0..8
  char patterns[8][64];   // wildcard masks; the first pattern_count non-empty
};

// Removes "--launcher", "--no-launcher" and "--skip-launcher" from the
// vector in place (it stays null-terminated, *argc updated); an argument
// that is exactly "--" ends the scan and stays, with all after it.  Returns
// 2 for skip, 1 for launcher, 0 for neither; the last switch wins.  A null
// or short vector, or a null argument among the counted ones, returns 0 and
// changes nothing.
int ovrane_launcher_parse_cli_args(int *argc, char **argv);
// 1 when the command line asked to skip, or the skip setting is on and the
// command line did not ask for the launcher.
int ovrane_launcher_cli_should_skip(int cli, int skip_setting);

// Keeps up to 127 characters; null stores "".
void ovrane_launcher_set_game_version(const char *text);
const char *ovrane_launcher_get_game_version();

// Writes the assets folder of `base` ("<base>/assets" when that folder
// exists, else `base`, trailing separators dropped) and returns its length;
// 0 with `out` empty for a null buffer, size 0, a null, empty or over-long
// (4096 bytes or more) base, or a result that does not fit.  The last answer
// is cached by base.
size_t launcher_assets_dir_resolve(const char *base, char *out, size_t out_size);

const char *launcher_i18n_language();
// Every visible launcher string passes here; this build translates nothing.
const char *launcher_i18n_text(const char *text);

// Registers (or replaces) the browse settings of one option; null settings
// removes the entry.  Keys: non-null provider, non-empty package and option
// ids, every id (feature null means "") under 96 characters.  1 on success.
int ovrane_launcher_register_mod_text_path_v1(const OvraneLauncherCModProvider *provider, const char *package_id,
                                              const char *feature_id, const char *option_id,
                                              const OvraneLauncherCModTextPath *settings);
// 1 and a copy in `out` (zeroed first) for a registered entry, else 0.
int ovrane_launcher_get_mod_text_path_v1(const OvraneLauncherCModProvider *provider, const char *package_id,
                                         const char *feature_id, const char *option_id,
                                         OvraneLauncherCModTextPath *out);
void ovrane_launcher_unregister_mod_text_paths(const OvraneLauncherCModProvider *provider);
// Writes a text option through the feature option setter (non-empty feature
// id) or the package option setter; 1 when the setter reports success.
// Values of 128 characters or more do not fit the option row and are refused.
int launcher_mod_text_path_set(const OvraneLauncherCModProvider *provider, const char *package_id,
                               const char *feature_id, const char *option_id, const char *value);

int launcher_mod_feature_concealed(const OvraneLauncherCModProvider *provider, const OvraneLauncherCModFeature *feature);
int launcher_mod_feature_listed(const OvraneLauncherCModProvider *provider, const OvraneLauncherCModFeature *feature);
int launcher_mod_package_listed(const OvraneLauncherCModProvider *provider, const char *package_id);
int launcher_mod_listed_feature_count(const OvraneLauncherCModProvider *provider);

}  // extern "C"
