// Helpers the controller screens' files share (not an interface).
#pragma once

#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_settings_local.h"
#include "launcher/launcher_theme.h"

namespace ctl_local {

// The settings screens' text, colour and theme helpers.
using settings_local::T;
using settings_local::Th;
using settings_local::V4;
inline ImU32 U32(LngColor c) { return ImGui::GetColorU32(V4(c)); }

// A text that never goes through a format (names come from files and
// devices), in a colour, reported to the test tap.
void Text(const char *text, LngColor colour);
void Wrapped(const char *text, LngColor colour);
// A button reported to the test tap under its label (the part before
// "##" when there is one, else the whole id); disabled buttons never fire.
bool Button(const char *label, ImVec2 size, bool enabled = true);
// A tooltip shown and tapped while the last item is hovered (also when
// disabled).
void Tooltip(const char *text);
// The tooltip after the normal hover delay, wrapped at `wrap` pixels.
void DelayedTooltip(const char *text, float wrap);
// Whether the line's last item ends early enough that `need` more pixels
// fit after `gap` on the same line.
bool FitsOnLine(float gap, float need);

}  // namespace ctl_local
