// The runtime settings menu drawn with Dear ImGui, for hosts that already
// run an ImGui frame: a centred window with the page list, the current
// page's rows and a footer, styled from the launcher theme, plus the toast.
// Mouse and touch work through ImGui; pad and key navigation stay with
// ovrane_runtime_ui_handle_input.  Bit 0 of the descriptor's flags picks
// the touch layout.
#pragma once

#include "features/runtime_menu.h"

// Call once per frame between ImGui::NewFrame and ImGui::Render.  Draws the
// menu when open and the toast when visible; nothing for a null model or
// without a current ImGui context.
void ovrane_runtime_ui_render_imgui(OvraneRuntimeUi *ui);
