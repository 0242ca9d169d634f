// The first-run setup wizard (build-tools page and media page) and the
// "Setup progress" modal shown while a setup job runs, drawn with Dear
// ImGui inside the caller's frame.  The view switch and the back end call
// draw_setup_wizard_modal every frame; it draws nothing when setup is
// neither requested nor running.  Main thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"

struct LauncherTheme;

extern "C" {

// Draws the wizard, or the progress modal while a job runs; polls the job.
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme *theme);
// Opens and draws "Setup progress" (title, status cut to two lines, bar).
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme *theme);

// True when needle occurs in haystack, ASCII letters compared without case;
// false for an empty haystack.
int setup_plat_contains_ci(const char *haystack, const char *needle);

// The console the wizard's texts are written for, from the console name.
enum SetupConsole { kSetupGeneric = 0, kSetupPlayStation, kSetupGameBoyAdvance, kSetupSuperNintendo };
int setup_console_of(const char *console_name);

// The status line of the progress modal: text itself when it wraps at
// wrap_width within max_height, else the longest prefix (cut before a UTF-8
// lead byte, 259 bytes at most) that fits followed by "…".  Needs a current
// ImGui context for the measure.
void setup_fit_status(const char *text, float wrap_width, float max_height, char *out, size_t capacity);

// Test seams.  Links open through plat_open_url unless an opener is given
// (null restores it); a tap, when set, sees every text and control the
// wizard draws, in order, as "text:<s>", "button:<label>:<0|1 enabled>",
// "link:<label>", "checkbox:<label>:<0|1>" and "tooltip:<s>" (tooltips are
// reported whether or not they are hovered), with the screen rectangle of
// controls (zeros for texts).
typedef void SetupUrlOpener(const char *url);
void setup_set_url_opener(SetupUrlOpener *opener);
typedef void SetupTextTap(const char *line, float x0, float y0, float x1, float y1);
void setup_set_text_tap(SetupTextTap *tap);

}  // extern "C"
