// The launcher's one door to a mod system: the provider table
// OvraneLauncherCModProvider and the fixed-size row records it exchanges,
// the mod runtime's own table, and the composition of two tables into one.
//
// C layout on purpose: the launcher, the host and games that bring their own
// provider all include this header, so the records hold only fixed-size
// text fields and 32/64-bit integers, and the table is 36 slots of eight
// bytes.  Rows are owned by the caller; a provider zero-fills the whole row
// before it writes anything, writes every text NUL-terminated and truncated
// to its field, and returns 1 when it filled the row, 0 when there is no
// such row (index out of range, unknown id, null argument).  Lists are
// addressed by index 0..count-1 as they stand at the call; an editing call
// may reorder them.  Editing calls return non-zero for success; after 0 the
// last-error slot explains.  A null function slot means the operation is not
// offered and the launcher hides or skips it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A word of an author text shown as a link.
struct OvraneLauncherCModAuthorLink {
  char text[64];
  char url[256];
};

struct OvraneLauncherCModPackage {
  char id[96];
  char version[32];  // the version in force
  char name[128];
  char author[96];
  OvraneLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char license[64];
  char source_name[128];
  char source_url[256];
  char status[256];  // "Needs attention", "Enabled" or "Installed"
  int32_t enabled;   // any feature of the package is on
  int32_t option_count;
  int32_t removable;
  int32_t needs_attention;  // a current finding names the package
};

struct OvraneLauncherCModVersion {
  char version[32];
  int32_t selected;  // this version is in force
  int32_t removable;
};

struct OvraneLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  OvraneLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char source_name[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t needs_attention;
  int32_t camera_controls;        // the launcher warns about live camera input
  int32_t hidden_engine_setting;  // see the table's hide_engine_settings flag
  int32_t channel;                // 1 experimental, 2 developer
  int32_t quick_mod;              // listed under Quick Mods
  int32_t forces_vsync_off;       // while enabled the launcher shows VSync as off
};

struct OvraneLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t type;  // 0 boolean, 1 choice, 2 integer, 3 text with Browse, 4 key binding
  int64_t min;
  int64_t max;
  int64_t step;
  int32_t choice_count;
  int32_t read_only;        // shown disabled
  int32_t decimal_display;  // integer shown divided by display_scale
  int32_t wheel_allowed;    // key bindings: mouse wheel accepted
  int64_t display_scale;
};

struct OvraneLauncherCModChoice {
  char value[128];  // stored
  char label[128];  // shown
};

struct OvraneLauncherCModDiagnostic {
  int32_t kind;  // 2: blocking, shown in the error colour
  char code[192];
  char message[512];
  char related_package[96];
  char related_feature[96];
};

struct OvraneLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];  // the selected file or folder
  char status[256];  // a sentence about the selected path
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t valid;
  char format[64];
  int32_t managed;  // imported through import_resource
};

// Progress of a long commit or import: fraction 0..1, or -1 when unknown.
// Returning 0 asks the provider to stop.
typedef int OvraneLauncherCModProgressFn(void *progress_context, float fraction, const char *status);

// The commit slot's answer for a selection in force that could not be
// saved (it holds for this session only); any other non-zero is success.
inline constexpr int kOvraneModCommitSessionOnly = 2;

// Every function slot receives `context` first.
struct OvraneLauncherCModProvider {
  void *context;                                                                        // 0
  int (*package_count)(void *context);                                                  // 1
  int (*package_get)(void *context, int index, OvraneLauncherCModPackage *row);         // 2
  // Package-level options and their choices.
  int (*option_get)(void *context, const char *package, int index, OvraneLauncherCModOption *row);  // 3
  int (*choice_get)(void *context, const char *package, const char *option, int index,
                    OvraneLauncherCModChoice *row);                                     // 4
  int (*version_count)(void *context, const char *package);                             // 5: installed versions
  int (*version_get)(void *context, const char *package, int index, OvraneLauncherCModVersion *row);  // 6
  int (*install_archive)(void *context, const char *archive_path);                      // 7
  int (*remove_package)(void *context, const char *package, const char *version);       // 8
  int (*set_enabled)(void *context, const char *package, int enabled);                  // 9: every feature
  int (*select_version)(void *context, const char *package, const char *version);       // 10
  int (*set_option)(void *context, const char *package, const char *option, const char *value);  // 11
  // 12: before play.  1 committed; kOvraneModCommitSessionOnly committed
  // but not kept for the next start (last_error says why, for the player);
  // 0 refused (last_error says why).
  int (*commit)(void *context, const char *rom_path);                                   // 12
  const char *(*last_error)(void *context);                                             // 13
  int (*feature_count)(void *context);                                                  // 14
  int (*feature_get)(void *context, int index, OvraneLauncherCModFeature *row);         // 15
  int (*feature_option_get)(void *context, const char *package, const char *feature, int index,
                            OvraneLauncherCModOption *row);                             // 16
  int (*feature_choice_get)(void *context, const char *package, const char *feature, const char *option,
                            int index, OvraneLauncherCModChoice *row);                  // 17
  int (*feature_enable)(void *context, const char *package, const char *feature, int enabled);  // 18
  int (*feature_set_option)(void *context, const char *package, const char *feature, const char *option,
                            const char *value);                                         // 19
  int (*diagnostic_count)(void *context, const char *package, const char *feature);     // 20
  int (*diagnostic_get)(void *context, const char *package, const char *feature, int index,
                        OvraneLauncherCModDiagnostic *row);                             // 21
  const char *archive_extension;  // 22: for the install file dialog, e.g. ".snesmod"
  const char *archive_label;      // 23: the dialog's description of that file type
  int (*commit_netplay)(void *context, const char *rom_path);                           // 24: before online play
  int (*resource_count)(void *context, const char *package, const char *feature);       // 25
  int (*resource_get)(void *context, const char *package, const char *feature, int index,
                      OvraneLauncherCModResource *row);                                 // 26
  int (*resource_set_path)(void *context, const char *package, const char *feature, const char *resource,
                           const char *path);                                           // 27
  int (*catalog_diagnostic_count)(void *context);                                       // 28
  int (*catalog_diagnostic_get)(void *context, int index, OvraneLauncherCModDiagnostic *row);  // 29
  // 30: non-zero hides hidden_engine_setting features always (zero: listed
  // only while enabled); non-zero async_commit runs the commit in the
  // background before play.
  int32_t hide_engine_settings;
  int32_t async_commit;
  // 31: 1 ready, 0 commit in the background, other values failed.
  int (*prepare)(void *context, const char *rom_path, const char *rom_path_again, int flag);
  uint64_t (*revision)(void *context);  // 32: changes whenever the provider's state does
  int (*set_quick_mod)(void *context, const char *package, const char *feature, int shown);  // 33
  int (*commit_with_progress)(void *context, const char *rom_path, OvraneLauncherCModProgressFn *progress,
                              void *progress_context);                                  // 34
  // 35: imports a user's file for a `managed` resource; non-zero is success.
  int (*import_resource)(void *context, const char *package, const char *feature, const char *resource,
                         const char *source_path, const char *launcher_folder, OvraneLauncherCModProgressFn *progress,
                         void *progress_context, char *message, size_t message_size);
};

// The mod runtime's table once the runtime is initialised, else null.
const OvraneLauncherCModProvider *snes_mod_runtime_launcher_provider_c();

// One table over two providers: rows of `first` then `second`, every call
// about a package sent to the provider that lists it (the first when both
// do).  A null argument gives the other one back untouched.  The composed
// table lives in static storage, so there is one per process; both providers
// must outlive it.
const OvraneLauncherCModProvider *snes_mod_provider_compose(const OvraneLauncherCModProvider *first,
                                                            const OvraneLauncherCModProvider *second);

}  // extern "C"

namespace DIDEDiroro {

// The runtime's table, initialised or not.
const OvraneLauncherCModProvider *mod_runtime_launcher_provider();

}  // namespace DIDEDiroro
