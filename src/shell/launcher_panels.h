// The named panels the launcher's dashboard, settings page and full-page
// views are made of, and the extras a host registers before a run (its
// controls record and a per-frame hook).
//
// A system profile lists panel ids per surface; a panel shows only when the
// profile lists it and its availability test passes, evaluated afresh on
// every lookup so a panel appears or goes as soon as its condition changes.
// Main thread only; the registrations are process-wide and outlive runs.
#pragma once

#include <cstdint>

#include "launcher/launcher_records.h"

struct LauncherModel;
struct LauncherPlatform;
struct LauncherTheme;

extern "C" {

enum LauncherPanelSurface { kPanelDashboard = 0, kPanelSettings = 1, kPanelPage = 2 };
enum LauncherPanelColumn { kPanelLeft = 0, kPanelRight = 1, kPanelFullWidth = 2 };

struct LauncherPanel {
  const char *id;  // what profiles list; compared exactly
  int32_t surface;  // LauncherPanelSurface
  int32_t column;   // LauncherPanelColumn
  int (*available)(const LauncherModel *model);  // null: always available
  void (*draw)(LauncherModel *model, const LauncherTheme *theme);
};

// The registry's first row; the table ends with an all-zero row.
const LauncherPanel *launcher_panels_all(void);
// The first row with exactly this id; null for a null or unknown id.
const LauncherPanel *launcher_panel_find(const char *id);
// 0 for a null row, 1 without a test, else whether the test passes.
int launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model);
// The row for `id` only when the null-terminated profile list holds `id`
// exactly, the registry knows it and it is available for `model`; else
// null (also for a null list).
const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *model);

// Stores the host's record as given (no copy: each run reads it afresh); a
// later call replaces it, null removes it.
void ovrane_launcher_set_host_controls(const OvraneLauncherCHostControls *controls);
const OvraneLauncherCHostControls *ovrane_launcher_host_controls(void);

// Called by the frame loop with phase 0 before each UI frame and 1 after
// rendering; the start-up window calls it with no model and phase 1.
typedef void (*OvraneLauncherHostFrameHook)(void *context, LauncherModel *model, LauncherPlatform *platform,
                                            int phase);
// Stores hook and context (null hook: none).
void ovrane_launcher_set_host_frame_hook(OvraneLauncherHostFrameHook hook, void *context);
// The hook and context stored now, for a caller that adds its own for a
// while and puts them back afterwards.
void ovrane_launcher_host_frame_hook(OvraneLauncherHostFrameHook *hook, void **context);
// Calls the registered hook, when there is one.
void launcher_host_frame_hook_call(LauncherModel *model, LauncherPlatform *platform, int phase);

}  // extern "C"
