// The panel registry, its lookups and the host's registered extras.
#include "shell/launcher_panels.h"

#include <cstring>

#include "consoles/memcard_ui.h"
#include "bindings/ctl_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_select.h"
#include "shell/launcher_settings_panels.h"
#include "shell/launcher_gamepanel.h"
#include "shell/launcher_settingsb_panels.h"

namespace {

// Only the pointer is kept here, so the host's record must stay alive while it is registered.
// avail_system reads it on each lookup, and a replacement therefore takes effect at the next one.
const OvraneLauncherCHostControls *s_host_controls = nullptr;
OvraneLauncherHostFrameHook s_host_frame = nullptr;
void *s_host_frame_context = nullptr;

int avail_identity(const LauncherModel *m) { return m && m->desc.identity_panel_offered; }

// Passes only while the controller panel is hidden and some pak port reports kind 1. The scan
// stops at the first match, and a model with no pak ports yields 0.
int avail_tpak(const LauncherModel *m) {
  if (!m || !m->desc.controller_panel_hidden) return 0;
  for (int port = 0; port < launcher_model_pak_ports(m); port++)
    if (launcher_model_n64_pak_kind(m, port) == 1) return 1;
  return 0;
}

int avail_input(const LauncherModel *m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

// Either source is enough: a host record with a non-null entry array and a positive count, or a
// BIOS that applies to the model. With no record registered, the BIOS test alone decides.
int avail_system(const LauncherModel *m) {
  const OvraneLauncherCHostControls *c = s_host_controls;
  return (c && c->system_entries && c->system_count > 0) || launcher_model_bios_applies(m);
}

int avail_solar(const LauncherModel *m) { return m && m->desc.solar_offered; }

// Lookups walk this table until they meet a null id, so the all-null row must stay last. Ids must
// be unique, because a second row with the same id would never be found.
const LauncherPanel kPanelRegistry[] = {
    {"game", kPanelDashboard, kPanelLeft, nullptr, panel_game_draw},
    {"controller", kPanelDashboard, kPanelRight, nullptr, panel_controller_draw},
    {"identity", kPanelDashboard, kPanelRight, avail_identity, panel_identity_draw},
    {"save", kPanelDashboard, kPanelFullWidth, avail_save, panel_save_draw},
    {"tpak", kPanelDashboard, kPanelRight, avail_tpak, panel_tpak_draw},
    {"video", kPanelSettings, kPanelLeft, nullptr, panel_video_draw},
    {"audio", kPanelSettings, kPanelRight, nullptr, panel_audio_draw},
    {"input", kPanelSettings, kPanelRight, avail_input, panel_input_draw},
    {"system", kPanelSettings, kPanelRight, avail_system, panel_system_draw},
    {"solar", kPanelSettings, kPanelRight, avail_solar, panel_solar_draw},
    {"hotkeys", kPanelSettings, kPanelFullWidth, nullptr, panel_hotkeys_draw},
    {"controller_config", kPanelPage, kPanelFullWidth, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

extern "C" {

const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanel *p = kPanelRegistry; p->id; p++)
    if (strcmp(p->id, id) == 0) return p;
  return nullptr;
}

// The test's result is reduced to 0 or 1, so a test may return any non-zero value for yes.
int launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model) {
  if (!panel) return 0;
  return !panel->available || panel->available(model) != 0;
}

const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *model) {
  if (!list || !id) return nullptr;
  // The profile decides first: a panel it does not list never shows.
  bool listed = false;
  // The `!listed` condition ends the walk at the first match, and an empty list leaves the flag
  // false.
  for (const char *const *p = list; *p && !listed; p++) listed = strcmp(*p, id) == 0;
  if (!listed) return nullptr;
  const LauncherPanel *panel = launcher_panel_find(id);
  return panel && launcher_panel_available(panel, model) ? panel : nullptr;
}

void ovrane_launcher_set_host_controls(const OvraneLauncherCHostControls *controls) { s_host_controls = controls; }
const OvraneLauncherCHostControls *ovrane_launcher_host_controls(void) { return s_host_controls; }

void ovrane_launcher_set_host_frame_hook(OvraneLauncherHostFrameHook hook, void *context) {
  s_host_frame = hook;
  s_host_frame_context = context;
}

// Either output may be null when the caller wants just the other. Saving and restoring needs both,
// since a hook is called with the context stored beside it.
void ovrane_launcher_host_frame_hook(OvraneLauncherHostFrameHook *hook, void **context) {
  if (hook) *hook = s_host_frame;
  if (context) *context = s_host_frame_context;
}

void launcher_host_frame_hook_call(LauncherModel *model, LauncherPlatform *platform, int phase) {
  if (s_host_frame) s_host_frame(s_host_frame_context, model, platform, phase);
}

}  // extern "C"
