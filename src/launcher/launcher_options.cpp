// Launch options, game version, assets folder, text lookup, the mod
// text-path registry and the mod listing rules.
#include "launcher/launcher_options.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "launcher/launcher_local.h"

namespace {

// Holds the launcher's process-wide state and the small calls that work on it: a version string, a
// one-entry assets folder cache and a linked list of browse settings for mod text options.
// Registry calls check their keys first, then search the list by provider and three ids, so
// lookup, replacement and removal agree on what counts as the same option. The listing rules keep
// no state; they ask the provider's callbacks afresh on each call. Command-line parsing yields a
// code that the skip decision combines with the saved setting.
char g_game_version[128];

// Assets folder cache: the last base asked for and its answer.
const size_t kAssetsPathLimit = 4096;
char g_assets_base[kAssetsPathLimit];
char g_assets_answer[kAssetsPathLimit];

// Each id of the registry is kept in a fixed field, so longer ids are refused
// instead of being cut into another option's key.
const size_t kModIdLimit = 96;
const int kTextPathLimit = 128;

// One registered option. The ids and settings are copies owned by the entry, while the provider is
// a borrowed pointer that the registry compares by address and does not dereference.
struct TextPathEntry {
  TextPathEntry *next;
  const OvraneLauncherCModProvider *provider;
  char package_id[kModIdLimit];
  char feature_id[kModIdLimit];
  char option_id[kModIdLimit];
  OvraneLauncherCModTextPath settings;
};

// Head of a singly linked list that owns its entries. The count beside it must change with every
// insertion and removal, because registration relies on it to enforce the limit.
TextPathEntry *g_text_paths;
int g_text_path_count;

// Leaves *kind unwritten when it returns false, so callers may read it only after true.
bool IsSwitch(const char *arg, int *kind) {
  if (std::strcmp(arg, "--launcher") == 0) {
    *kind = 1;
    return true;
  }
  if (std::strcmp(arg, "--no-launcher") == 0 || std::strcmp(arg, "--skip-launcher") == 0) {
    *kind = 2;
    return true;
  }
  return false;
}

// Takes the feature id by address so that null becomes "" in the caller too. It must run before
// FindEntry, which passes all three ids straight to strcmp.
bool ValidKeys(const OvraneLauncherCModProvider *provider, const char *package_id, const char **feature_id,
               const char *option_id) {
  if (!*feature_id) *feature_id = "";
  if (!provider || !package_id || !package_id[0] || !option_id || !option_id[0]) return false;
  return std::strlen(package_id) < kModIdLimit && std::strlen(*feature_id) < kModIdLimit &&
         std::strlen(option_id) < kModIdLimit;
}

// Checks the count first, which keeps the loop inside the pattern array. Title and used patterns
// must end within their own arrays; patterns past the count are not looked at, and a count of 0 is
// accepted.
bool ValidSettings(const OvraneLauncherCModTextPath *settings) {
  if (settings->pattern_count < 0 || settings->pattern_count > 8) return false;
  if (!std::memchr(settings->title, 0, sizeof settings->title)) return false;
  for (int i = 0; i < settings->pattern_count; ++i) {
    const char *pattern = settings->patterns[i];
    if (!pattern[0] || !std::memchr(pattern, 0, sizeof settings->patterns[i])) return false;
  }
  return true;
}

// The link that points at the matching entry, or null.
TextPathEntry **FindEntry(const OvraneLauncherCModProvider *provider, const char *package_id, const char *feature_id,
                          const char *option_id) {
  // Walks links rather than entries, so the caller can remove the match without tracking its
  // predecessor, even at the head.
  for (TextPathEntry **link = &g_text_paths; *link; link = &(*link)->next) {
    TextPathEntry *entry = *link;
    if (entry->provider == provider && std::strcmp(entry->package_id, package_id) == 0 &&
        std::strcmp(entry->feature_id, feature_id) == 0 && std::strcmp(entry->option_id, option_id) == 0)
      return link;
  }
  return nullptr;
}

// Afterwards the same link holds the following entry, so a loop that removes must test it again
// before moving on.
void Unlink(TextPathEntry **link) {
  TextPathEntry *entry = *link;
  *link = entry->next;
  delete entry;
  --g_text_path_count;
}

bool ProviderHides(const OvraneLauncherCModProvider *provider) { return provider && provider->hide_engine_settings; }

}  // namespace

int ovrane_launcher_parse_cli_args(int *argc, char **argv) {
  if (!argc || !argv || *argc < 1) return 0;
  // A separate pass before any write, so a null argument leaves the vector untouched.
  for (int i = 0; i < *argc; ++i)
    if (!argv[i]) return 0;
  // Slot 0, the program name, is kept without being compared to the switches.
  int result = 0, kept = 1, i = 1;
  for (; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    int kind;
    if (IsSwitch(argv[i], &kind))
      result = kind;
    else
      argv[kept++] = argv[i];
  }
  for (; i < *argc; ++i) argv[kept++] = argv[i];
  // Needs a writable slot at the old argv[*argc], which is hit when nothing was removed. For "game
  // --launcher a -- --no-launcher", kept ends at 4, slot 4 becomes null and the result is 1, since
  // the switch after "--" is not read.
  argv[kept] = nullptr;
  *argc = kept;
  return result;
}

int ovrane_launcher_cli_should_skip(int cli, int skip_setting) {
  // An explicit request beats the setting: cli 1 with the setting on gives 0, cli 0 with it on
  // gives 1.
  return (cli == 2 || (skip_setting && cli != 1)) ? 1 : 0;
}

void ovrane_launcher_set_game_version(const char *text) {
  std::snprintf(g_game_version, sizeof g_game_version, "%s", text ? text : "");
}

// Points into the shared buffer, so the text changes with the next set call.
const char *ovrane_launcher_get_game_version() { return g_game_version; }

size_t launcher_assets_dir_resolve(const char *base, char *out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = 0;
  if (!base || !base[0]) return 0;
  size_t base_length = std::strlen(base);
  if (base_length >= kAssetsPathLimit) return 0;
  // The folder is probed only when the base differs from the cached one. The empty initial cache
  // cannot match, as an empty base has already been refused.
  if (std::strcmp(base, g_assets_base) != 0) {
    std::memcpy(g_assets_base, base, base_length + 1);
    char trimmed[kAssetsPathLimit];
    std::memcpy(trimmed, base, base_length + 1);
    size_t length = base_length;
    while (length > 1 && (trimmed[length - 1] == '/' || trimmed[length - 1] == '\\')) trimmed[--length] = 0;
    char candidate[kAssetsPathLimit];
    // sizeof counts the terminator, so "/assets" needs 8 bytes. A base such as "game//" is trimmed
    // to "game" and tried as "game/assets"; if the joined path would not fit, the trimmed base is
    // the answer.
    if (length + sizeof "/assets" <= kAssetsPathLimit) {
      std::memcpy(candidate, trimmed, length);
      std::memcpy(candidate + length, "/assets", sizeof "/assets");
      if (launcher_local::IsFolder(candidate)) std::memcpy(trimmed, candidate, length + sizeof "/assets");
    }
    std::memcpy(g_assets_answer, trimmed, std::strlen(trimmed) + 1);
  }
  size_t answer_length = std::strlen(g_assets_answer);
  // The cached answer stays valid here, so a retry with a larger buffer succeeds without another
  // probe.
  if (answer_length + 1 > out_size) return 0;
  std::memcpy(out, g_assets_answer, answer_length + 1);
  return answer_length;
}

const char *launcher_i18n_language() { return "en"; }

const char *launcher_i18n_text(const char *text) { return text ? text : ""; }

int ovrane_launcher_register_mod_text_path_v1(const OvraneLauncherCModProvider *provider, const char *package_id,
                                              const char *feature_id, const char *option_id,
                                              const OvraneLauncherCModTextPath *settings) {
  if (!ValidKeys(provider, package_id, &feature_id, option_id)) return 0;
  TextPathEntry **link = FindEntry(provider, package_id, feature_id, option_id);
  // Handled before the settings are validated, since that dereferences them. Removing an
  // unregistered option also counts as success.
  if (!settings) {
    if (link) Unlink(link);
    return 1;
  }
  if (!ValidSettings(settings)) return 0;
  if (link) {
    (*link)->settings = *settings;
    return 1;
  }
  // Limits new entries only; replacing an existing one still works when the list is full.
  if (g_text_path_count >= kTextPathLimit) return 0;
  TextPathEntry *entry = new (std::nothrow) TextPathEntry{};
  if (!entry) return 0;
  entry->provider = provider;
  std::snprintf(entry->package_id, sizeof entry->package_id, "%s", package_id);
  std::snprintf(entry->feature_id, sizeof entry->feature_id, "%s", feature_id);
  std::snprintf(entry->option_id, sizeof entry->option_id, "%s", option_id);
  entry->settings = *settings;
  // Appended, so options list their browse settings in registration order.
  TextPathEntry **tail = &g_text_paths;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  ++g_text_path_count;
  return 1;
}

int ovrane_launcher_get_mod_text_path_v1(const OvraneLauncherCModProvider *provider, const char *package_id,
                                         const char *feature_id, const char *option_id,
                                         OvraneLauncherCModTextPath *out) {
  // Cleared before the key check, so every failure leaves zeroed settings.
  if (out) *out = OvraneLauncherCModTextPath{};
  if (!ValidKeys(provider, package_id, &feature_id, option_id)) return 0;
  TextPathEntry **link = FindEntry(provider, package_id, feature_id, option_id);
  if (!link) return 0;
  if (out) *out = (*link)->settings;
  return 1;
}

void ovrane_launcher_unregister_mod_text_paths(const OvraneLauncherCModProvider *provider) {
  TextPathEntry **link = &g_text_paths;
  while (*link) {
    // Unlink already brings the next entry into this link, so advancing as well would skip one.
    if ((*link)->provider == provider)
      Unlink(link);
    else
      link = &(*link)->next;
  }
}

int launcher_mod_text_path_set(const OvraneLauncherCModProvider *provider, const char *package_id,
                               const char *feature_id, const char *option_id, const char *value) {
  if (!provider || !package_id || !option_id || !value) return 0;
  if (std::strlen(value) >= sizeof(OvraneLauncherCModOption{}.value)) return 0;
  // A feature option does not fall back to the package setter when the feature setter is missing.
  if (feature_id && feature_id[0]) {
    if (!provider->feature_set_option) return 0;
    return provider->feature_set_option(provider->context, package_id, feature_id, option_id, value) ? 1 : 0;
  }
  if (!provider->set_option) return 0;
  return provider->set_option(provider->context, package_id, option_id, value) ? 1 : 0;
}

int launcher_mod_feature_concealed(const OvraneLauncherCModProvider *provider,
                                   const OvraneLauncherCModFeature *feature) {
  // Not the inverse of being listed: a disabled engine-setting feature of a provider that does not
  // hide them is neither concealed nor listed.
  return (feature && feature->hidden_engine_setting && ProviderHides(provider)) ? 1 : 0;
}

int launcher_mod_feature_listed(const OvraneLauncherCModProvider *provider, const OvraneLauncherCModFeature *feature) {
  if (!feature) return 0;
  // Another edition's settings bridge; it shows as settings, not as a mod.
  if (std::strcmp(feature->id, "psx.runtime.settings") == 0) return 0;
  if (!feature->hidden_engine_setting) return 1;
  return (!ProviderHides(provider) && feature->enabled) ? 1 : 0;
}

int launcher_mod_package_listed(const OvraneLauncherCModProvider *provider, const char *package_id) {
  // Without hiding, or without the means to inspect features, the package stays listed.
  if (!ProviderHides(provider) || !provider->feature_count || !provider->feature_get || !package_id ||
      !package_id[0])
    return 1;
  int count = provider->feature_count(provider->context);
  bool has_feature = false;
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCModFeature row{};
    if (!provider->feature_get(provider->context, i, &row)) continue;
    if (std::strcmp(row.package_id, package_id) != 0) continue;
    // One ordinary feature is enough to list the package, so the scan can stop.
    if (!row.hidden_engine_setting) return 1;
    has_feature = true;
  }
  // Unlisted only if at least one matching row was read and all of them were engine settings; a
  // package with no features stays listed.
  return has_feature ? 0 : 1;
}

int launcher_mod_listed_feature_count(const OvraneLauncherCModProvider *provider) {
  if (!provider || !provider->feature_count || !provider->feature_get) return 0;
  int count = provider->feature_count(provider->context), listed = 0;
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCModFeature row{};
    if (provider->feature_get(provider->context, i, &row) && launcher_mod_feature_listed(provider, &row)) ++listed;
  }
  return listed;
}
