// The small drawing helpers every launcher screen shares: the glowing
// call-to-action button, the tracked section heading, the transparent
// container, the fitted image, left elision of long texts and the look of
// the player tabs; plus the hover delays and the test tap those screens
// use.  Main thread only, inside an ImGui frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imgui.h"
#include "launcher/launcher_platform.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_views.h"

// Nine packed colours (current style alpha applied) and three sizes; the
// slots mean what the player tab rows make of them.
struct OvuPlayerTabsLook {
  uint32_t control;
  uint32_t control_hovered;
  uint32_t panel;
  uint32_t border;
  uint32_t text_muted;
  uint32_t text;
  uint32_t accent;
  uint32_t good;
  uint32_t text_muted2;
  float tab_height;  // 34
  float gap;         // 4
  float rounding;    // the theme's control rounding
};

// The call-to-action: true only when pressed while enabled.  `id` is the
// widget id ("##play"), `label` the text shown.  Uses g_th.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon);
// A small heading in accent2 with an accent bar and letter tracking, then
// a spacing line.  Uses g_th.
void eyebrow_tracked(const char *text);
// Opens a child region with a fully transparent background; the caller
// closes it with ImGui::EndChild.  Returns what BeginChild returns.
bool begin_container(const char *name, ImVec2 size, bool border, ImGuiWindowFlags flags);
// The texture scaled to fit max_w x max_h keeping its aspect ratio; an
// empty spacer of the box without a texture or with a non-positive side.
void image_fit(LauncherTexture texture, float max_w, float max_h);
// Writes text when it fits `width` (current font); else "…" and the
// longest tail that fits, cut only where a character starts; else "…".
// Never writes more than `size` bytes (nothing for size 0).
void elide_left(const char *text, float width, char *out, size_t size);
// The text with '\n' where its lines break at `width` (current font), for
// drawing unwrapped: at blanks only, never after the dots and commas where
// the toolkit's own wrapping breaks, so a file name such as "../game.sfc"
// stays whole.  A word wider than the line breaks after its last "/" that
// fits, else at its last character that fits.  The blank at a break goes.
std::string wrap_at_blanks(const char *text, float width);
OvuPlayerTabsLook dash_tabs_look(const LauncherTheme &theme);

// Whether the last item has been hovered (disabled items included) for at
// least `seconds`: 0.40 is the normal delay, 0.15 the short one.
enum { kLookHoverNormal = 0, kLookHoverShort = 1 };
bool look_hovered_for(int delay);

// A test tap shared by the dashboard, footer and game panel: each button
// with its rectangle and enabled flag, "tooltip:", "text:" and "checkbox:"
// entries.  Null stops it.
void launcher_look_set_tap(LauncherViewsTap *tap);
// Reports the last item under `label`.
void look_tap(const char *label, bool enabled);
void look_tap_text(const char *prefix, const char *text);

// A child region as tall as its content: this toolkit sizes children only
// ahead of drawing, so the height is the content measured on the previous
// frame (1 pixel on the first), or `min_h` when that is more.  Close it
// with end_auto_container, which measures again.
bool begin_auto_container(const char *name, float width, bool border, ImGuiWindowFlags flags, float min_h = 0);
void end_auto_container();
// Whether the current window is such a region: the room left in it is only
// what its content took last frame, so a child filling that room would make
// it grow every frame.
bool look_in_auto_container();
