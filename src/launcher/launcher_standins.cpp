// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "imgui.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_views.h"
#include "platform/fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {
char s_calls[1024];

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
  size_t used = strlen(s_calls);
  va_list args;
  va_start(args, format);
  vsnprintf(s_calls + used, sizeof s_calls - used, format, args);
  va_end(args);
}
}  // namespace

extern "C" {


void draw_lobby(LauncherModel *, const LauncherTheme *) {}
void draw_rom_patch(LauncherModel *, const LauncherTheme *) {}
void draw_mod_packages(LauncherModel *, const LauncherTheme *) {}
void draw_mod_features(LauncherModel *, const LauncherTheme *) {}
void draw_assist_binding_editor(LauncherModel *, const LauncherTheme *) {}


const char *launcher_standin_calls(void) { return s_calls; }
void launcher_standin_calls_clear(void) { s_calls[0] = 0; }





void panel_controller_draw(LauncherModel *, const LauncherTheme *) {}
void panel_identity_draw(LauncherModel *, const LauncherTheme *) {}
void panel_save_draw(LauncherModel *, const LauncherTheme *) {}
void panel_tpak_draw(LauncherModel *, const LauncherTheme *) {}
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
void panel_system_draw(LauncherModel *, const LauncherTheme *) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme *) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}

}  // extern "C"

void mod_note_error(LauncherModel *model) {
  if (!model) return;
  const OvraneLauncherCModProvider *p = model->desc.mod_provider;
  const char *text = p && p->last_error ? p->last_error(p->context) : nullptr;
  snprintf(model->mod_notice, sizeof model->mod_notice, "%s",
           text && text[0] ? text : "The mod operation failed.");
}

void draw_mod_feature_option(LauncherModel *, const OvraneLauncherCModFeature *, const OvraneLauncherCModOption *option) {
  if (!option) return;
  ImGui::TextUnformatted(option->label[0] ? option->label : option->id);
}

// --- awaiting settingsB: psx_feature, psx_has_pgxp_page, psx_runtime_rows, psx_package_group, draw_psx_settings_page
bool psx_feature(LauncherModel *, const char *, const char *, OvraneLauncherCModFeature *) { return false; }
bool psx_has_pgxp_page(LauncherModel *) { return false; }
int psx_runtime_rows(LauncherModel *, const char *, const char *, const char *, bool) { return 0; }
void psx_package_group(LauncherModel *, const char *) {}
void draw_psx_settings_page(LauncherModel *, const LauncherTheme *, int) {}

namespace card_manager_ui {
bool exit_ready = false;
void draw() {}
void shutdown() {}
bool has_unsaved_changes() { return false; }
void open_continue_guard() {}
void serve_file_dialog() {}
}  // namespace card_manager_ui
