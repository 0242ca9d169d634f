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
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {
// Text gathered by Record, kept zero-terminated; it starts empty because static storage is zeroed.
char s_calls[1024];

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Appends at the current end. The size passed counts the terminator, so a nearly full buffer cuts
// the new text short instead of being overrun.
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


// Hands out the live buffer, not a copy, so the text changes under the caller with the next append
// or clear.
const char *launcher_standin_calls(void) { return s_calls; }
// Zeroing the first byte is enough, since Record finds its place with strlen.
void launcher_standin_calls_clear(void) { s_calls[0] = 0; }





void panel_controller_draw(LauncherModel *, const LauncherTheme *) {}
void panel_save_draw(LauncherModel *, const LauncherTheme *) {}
void panel_tpak_draw(LauncherModel *, const LauncherTheme *) {}
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
void panel_controller_config_draw(LauncherModel *, const LauncherTheme *) {}

}  // extern "C"

namespace card_manager_ui {
bool exit_ready = false;
void draw() {}
void shutdown() {}
// The answer is constant, so a caller that asks before closing is told there is nothing to save.
bool has_unsaved_changes() { return false; }
void open_continue_guard() {}
void serve_file_dialog() {}
}  // namespace card_manager_ui
