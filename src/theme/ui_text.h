// Widgets whose caption is outside text: a file or folder name, a ROM
// title, a mod, package, option or profile name, a device, lobby or player
// name.  The UI library reads "##" in a label as the end of what it shows
// and "###" (in a label or a string id) as the start of the identity, so
// "Game ## Disc A.sfc" would show as "Game " and "a###x.sfc" and
// "b###x.sfc" would share one identity.  These helpers show the text whole
// and give the widget an identity hashed from every byte of it.
//
// Two rows with the same text share that identity; where a list may hold
// equal texts (two pads of one model), the caller wraps each row in
// ImGui::PushID(index).  Each helper leaves its widget as the last item, so
// IsItemHovered, SetItemDefaultFocus and tooltips work as on the plain one.
#pragma once

#include "imgui.h"

// Pushes an id scope made from every byte of `text` (null as "").
void ui_text_push_id(const char *text);

bool ui_text_selectable(const char *text, bool selected, ImGuiSelectableFlags flags = 0,
                        const ImVec2 &size = ImVec2(0, 0));
bool ui_text_button(const char *text, const ImVec2 &size = ImVec2(0, 0));
// A click on the caption toggles the box too, as the plain checkbox does.
bool ui_text_checkbox(const char *text, bool *value);
bool ui_text_collapsing_header(const char *text, ImGuiTreeNodeFlags flags = 0);
// A combo box identified by `id` (a fixed label, which may show a caption
// before its "##") whose preview is outside text.
bool ui_text_begin_combo(const char *id, const char *preview, ImGuiComboFlags flags = 0);
