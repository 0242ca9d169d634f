// Runtime settings menu: the Dear ImGui renderer (see runtime_menu_render.h).
//
// Sections: layout metrics; style and colours; page list (draw_sections);
// rows (draw_items, reveal_changed_row); toast (draw_toast); the frame.
#include "features/runtime_menu_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "features/runtime_menu_local.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "theme/launcher_theme.h"
#include "theme/ui_text.h"

namespace {

// Draws the menu model with Dear ImGui, rebuilding everything on each call. The frame function
// resolves the theme, derives sizes from the display, then lays out header, page list, rows and
// footer in one centred window, with a toast on its own. Wide windows show pages and rows side by
// side; narrow ones show one or the other. Clicks go back into the model while the frame is still
// being drawn, so code after a widget may already see a changed page, folder or row. Font scale
// and footer height must be settled before the body is sized.
const char kWindowName[] = "##ovrane-runtime-ui";
const char kToastName[] = "##ovrane-runtime-ui-toast";

// The theme's sizes after the layout scale.
struct Metrics {
  float gap_xs, gap_sm, gap_md, gap_lg;
  float rounding_control, rounding_panel;
  float row_height;
  float scale;  // the factor applied to the theme
  bool touch;
};

ImVec4 colour(LngColor c, float alpha_factor = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_factor); }
// GetColorU32 also applies the global style alpha, which the plain ImVec4 form does not include.
ImU32 colour_u32(LngColor c, float alpha_factor = 1.0f) { return ImGui::GetColorU32(colour(c, alpha_factor)); }

// The values are listed in the order of the fields of Metrics; reordering that struct means
// reordering this list.
Metrics scaled(const LauncherTheme &t, float s, bool touch) {
  return {t.gap_xs * s, t.gap_sm * s, t.gap_md * s, t.gap_lg * s, t.rounding_control * s, t.rounding_panel * s,
          t.row_height * s, s, touch};
}

// Pad layout: s = K / 720, at most 3, at least 1.  Touch: the row height
// follows the display so fingers keep a fixed share of it.
Metrics layout_metrics(const OvraneRuntimeUi *ui, const LauncherTheme &t, ImVec2 display) {
  bool touch = ui->desc.flags & 1u;
  float k = std::min(display.x, display.y);
  if (touch) {
    // A display with a short side of 1200 gives rows of 102. The lower limit holds up to about
    // 1082, the upper from about 1459.
    float row = std::clamp(0.085f * k, 92.0f, 124.0f);
    // The whole theme is scaled by whatever factor brings its row to that height. A theme without
    // a row height would divide by zero, so it stays unscaled.
    return scaled(t, t.row_height > 0 ? row / t.row_height : 1.0f, true);
  }
  // A short side of 1080 gives 1.5.
  float s = k / 720.0f;
  if (s > 3) s = 3;
  if (s < 1) s = 1;
  return scaled(t, s, false);
}


// Set when a click or hover should move the keyboard focus to the rows;
// consumed by the rows' child window on its next draw.
bool g_focus_rows = false;

// While the page list is active, page is only its selection, so setting it previews the page
// without entering it. Once inside a page, the switch goes through enter_section instead.
void show_page(OvraneRuntimeUi *ui, int page) {
  if (ui->in_page) {
    ovrane_runtime_ui_enter_section(ui, page);
  } else {
    ui->page = page;
    ui->row = page;
  }
}

// In a single column only a click acts, and it enters the page. With two columns hovering is
// enough, because the rows are visible beside the list.
void draw_sections(OvraneRuntimeUi *ui, const Metrics &m, bool single_column) {
  for (int k = 0; k < ui->page_count; k++) {
    ImGui::PushID(k);
    bool current = k == ui->page;
    bool clicked = ui_text_selectable(ui->pages[k], current, 0, ImVec2(0, m.row_height));
    if (single_column) {
      if (clicked) {
        ovrane_runtime_ui_enter_section(ui, k);
        // The rows are not drawn in this frame, so the request waits in the flag until draw_items
        // runs.
        g_focus_rows = true;
      }
    } else if (clicked || (ImGui::IsItemHovered() && !current)) {
      // The page shows on the right; the focus stays where it was.
      show_page(ui, k);
    }
    ImGui::PopID();
  }
}

// Scrolls the row just drawn into view when it lies outside the window.
void reveal_changed_row(bool changed) {
  // Acts only when the selection or page changed, so scrolling by hand is not pulled back to the
  // selected row. It reads the rectangle of the last ImGui item and therefore has to follow the
  // row's selectable directly.
  if (!changed) return;
  float top = ImGui::GetWindowPos().y, bottom = top + ImGui::GetWindowHeight();
  // In a window spanning 100 to 500, a row starting at 80 is aligned to the top, and one ending at
  // 530 to the bottom.
  if (ImGui::GetItemRectMin().y < top) ImGui::SetScrollHereY(0.0f);
  else if (ImGui::GetItemRectMax().y > bottom) ImGui::SetScrollHereY(1.0f);
}

// The first selection on a previewed page turns it into an entered page at its top level. Inside a
// page the open folder is kept, and row counts within that folder.
void select_row(OvraneRuntimeUi *ui, int row) {
  if (!ui->in_page) {
    ui->in_page = 1;
    ui->folder[0] = 0;
    ui->folder_depth = 0;
  }
  ui->row = row;
}

// Reports the width taken by both buttons so that the caller can place the value text to their
// left. At scale 1 that is 2 x 38 + 2 x 6 = 88: one gap between the buttons, one before the first.
void draw_range_buttons(OvraneRuntimeUi *ui, int row, const Metrics &m, ImVec2 row_min, ImVec2 row_max,
                        float *buttons_width) {
  float frame_h = ImGui::GetFrameHeight();
  float w, h, gap;
  if (m.touch) {
    // A row height of 100 gives buttons 90 wide and at least 72 high.
    w = std::max(76.0f, 0.9f * m.row_height);
    h = std::max(0.72f * m.row_height, frame_h);
    gap = 12;
  } else {
    w = 38 * m.scale;
    h = frame_h;
    gap = 6 * m.scale;
  }
  *buttons_width = 2 * w + 2 * gap;
  float y = row_min.y + (row_max.y - row_min.y - h) / 2;
  float x = row_max.x - m.gap_md - 2 * w - gap;
  const char *signs[2] = {"-", "+"};
  for (int k = 0; k < 2; k++) {
    ImGui::SetCursorScreenPos(ImVec2(x + k * (w + gap), y));
    if (ImGui::Button(signs[k], ImVec2(w, h))) {
      // The row must be selected first, because adjust_current works on the selected row. The zero
      // for activate makes this a step, not an accept.
      select_row(ui, row);
      ovrane_runtime_ui_adjust_current(ui, k == 0 ? -1 : 1, 0, 0);
    }
  }
}

// Edits the model's buffer in place. Enter commits it; Escape or activating another widget ends
// editing without a commit.
void draw_edit_field(OvraneRuntimeUi *ui, const OvraneRuntimeUiItem *item, const Metrics &m, ImVec2 row_min,
                     ImVec2 row_max) {
  float row_w = row_max.x - row_min.x;
  // On touch, a row 1000 wide gives a field of 420.
  float w = m.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200 * m.scale;
  float h = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - m.gap_md - w, row_min.y + (row_max.y - row_min.y - h) / 2));
  ImGui::SetNextItemWidth(w);
  // Asks for the focus only while nothing is active; asking in every frame would take the
  // activation away from a widget the user has just clicked. The call applies to the next widget,
  // so it stays in front of InputText.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  bool enter = ImGui::InputText("##edit", ui->edit, sizeof ui->edit,
                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  // Has to be read before any other item is submitted.
  ImGuiID edit_id = ImGui::GetItemID();
  if (enter) {
    ovrane_runtime_ui_commit_text(ui, item, ui->edit);
    ui->editing = 0;
    return;
  }
  // An active ID of 0 does not end editing, since the focus requested above may not have reached
  // the field yet.
  ImGuiID active = ImGui::GetActiveID();
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) || (active != 0 && active != edit_id)) ui->editing = 0;
}

// Each setting row is one selectable over the full height, with label, value and description
// painted over it and any buttons or edit field placed on top. The row list and the selection are
// taken once at the start, so a click that changes the model shows in the rows from the next
// frame.
void draw_items(OvraneRuntimeUi *ui, const LauncherTheme &t, bool touch, float x) {
  Metrics m = scaled(t, x, touch);
  ImGuiStorage *storage = ImGui::GetStateStorage();
  // The window's storage remembers the last selection between frames, separately for each child
  // window that shows rows.
  ImGuiID row_key = ImGui::GetID("last-selected-row"), page_key = ImGui::GetID("last-selected-page");
  char title[256];
  ovrane_runtime_ui_page_title(ui, title, sizeof title);
  // The title includes the open folders, so entering a folder counts as a change even when the row
  // number stays the same.
  int page_identity = int(ImHashStr(title, 0, ImU32(ui->page)));
  // -1 matches no row, so a previewed page shows no selection.
  int selected = ui->in_page ? ui->row : -1;
  // The default of -2 differs from the -1 of a preview and from real rows, so the first draw
  // counts as changed.
  bool changed = storage->GetInt(row_key, -2) != selected || storage->GetInt(page_key, 0) != page_identity;
  storage->SetInt(row_key, selected);
  storage->SetInt(page_key, page_identity);
  // Consumed here because SetWindowFocus without a name focuses the current window, which at this
  // point is the rows' child.
  if (g_focus_rows) {
    ImGui::SetWindowFocus();
    g_focus_rows = false;
  }

  // The first call only counts; the second fills the list.
  std::vector<RuntimeUiRowRef> rows(size_t(runtime_ui_rows(ui, nullptr, 0)));
  runtime_ui_rows(ui, rows.data(), int(rows.size()));
  ImDrawList *draw = ImGui::GetWindowDrawList();
  ImGuiIO &io = ImGui::GetIO();
  // Hovering selects only while the mouse moves. Otherwise a resting pointer would take the
  // selection back after each step made with pad or keys.
  bool mouse_moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
  for (int r = 0; r < int(rows.size()); r++) {
    const RuntimeUiRowRef &ref = rows[size_t(r)];
    bool is_selected = r == selected;
    ImGui::PushID(r);
    if (!ref.item) {
      char label[256];
      // The folder name points into an item's path and does not end at its own length, so the
      // length has to limit the print.
      snprintf(label, sizeof label, "%.*s  >", ref.folder_len, ref.folder);
      if (ui_text_selectable(label, is_selected, 0, ImVec2(0, m.row_height))) {
        // Selecting comes first because it turns a previewed page into an entered one, whose row
        // the folder is then opened from.
        select_row(ui, r);
        ovrane_runtime_ui_enter_folder(ui, r);
      }
      if (is_selected) reveal_changed_row(changed);
      ImGui::PopID();
      continue;
    }
    const OvraneRuntimeUiItem *item = ref.item;
    bool enabled = ovrane_runtime_ui_item_enabled(ui, item);
    float row_w = ImGui::GetContentRegionAvail().x;
    const char *desc = item->description && item->description[0] ? item->description : nullptr;
    float line_h = ImGui::GetTextLineHeight();
    float height = m.row_height;
    if (desc) {
      // The base height already allows for one line of description. With lines of 16, a text
      // wrapping to 48 adds gap_sm + 32.
      float wrapped = ImGui::CalcTextSize(desc, nullptr, false, row_w - 2 * m.gap_md).y;
      height += m.gap_sm + std::max(0.0f, wrapped - line_h);
    }
    // The overlap flag lets the step buttons and the edit field, submitted later on the same area,
    // receive the mouse.
    ImGuiSelectableFlags flags = ImGuiSelectableFlags_AllowItemOverlap | (enabled ? 0 : ImGuiSelectableFlags_Disabled);
    bool clicked = ImGui::Selectable("##setting", is_selected, flags, ImVec2(0, height));
    ImVec2 row_min = ImGui::GetItemRectMin(), row_max = ImGui::GetItemRectMax();
    if (enabled && ImGui::IsItemHovered() && mouse_moved && !is_selected) {
      select_row(ui, r);
      g_focus_rows = true;
    }
    if (clicked) {
      select_row(ui, r);
      // Clicking a range row only selects it; its value changes through the step buttons. Other
      // kinds treat the click as an accept.
      if (item->kind != kOvraneRuntimeUiRange) ovrane_runtime_ui_adjust_current(ui, 1, 1, 0);
    }
    if (is_selected) reveal_changed_row(changed);
    // Buttons and the edit field move the cursor. It is restored at the end of the row so the next
    // one starts below the selectable.
    ImVec2 after = ImGui::GetCursorScreenPos();

    float buttons_w = 0;
    if (enabled && item->kind == kOvraneRuntimeUiRange) {
      // Refers to the last submitted item, so no widget may come between the selectable and this
      // call.
      ImGui::SetItemAllowOverlap();
      draw_range_buttons(ui, r, m, row_min, row_max, &buttons_w);
    }
    ImVec2 label_at(row_min.x + m.gap_md, row_min.y + m.gap_sm);
    ImU32 label_col = enabled ? colour_u32(t.text) : colour_u32(t.text_muted, 0.65f);
    draw->AddText(label_at, label_col, item->label ? item->label : "");
    bool editing = is_selected && ui->editing && item->kind == kOvraneRuntimeUiText;
    if (editing) {
      draw_edit_field(ui, item, m, row_min, row_max);
    } else {
      char value[160];
      runtime_ui_value_text(ui, item, &kRuntimeUiImGuiWords, value, sizeof value);
      float vw = ImGui::CalcTextSize(value).x;
      ImU32 vcol = is_selected && enabled ? colour_u32(t.accent2) : colour_u32(t.text_muted);
      // Aligned to the right edge, or to the left of the step buttons when they are present.
      draw->AddText(ImVec2(row_max.x - m.gap_md - buttons_w - vw, label_at.y), vcol, value);
    }
    if (desc) {
      // A null font and size 0 mean the current ones. The wrap width must equal the one used for
      // measuring above, or the text would not fit the row height.
      draw->AddText(nullptr, 0.0f, ImVec2(label_at.x, label_at.y + line_h + m.gap_sm), colour_u32(t.text_muted), desc,
                    nullptr, row_w - 2 * m.gap_md);
    }
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
  }
}

// Also used while the menu is closed, so it sets up its own style instead of relying on the menu
// window's.
void draw_toast(OvraneRuntimeUi *ui, const LauncherTheme &t, const Metrics &m) {
  ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot of 0.5 centres the window whatever width its automatic sizing gives it.
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, m.gap_lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.rounding_panel);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.gap_lg, m.gap_md));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(t.accent2, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                           ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin(kToastName, nullptr, flags)) {
    if (ui->toast_title[0]) ImGui::TextColored(colour(t.accent2), "%s", ui->toast_title);
    if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
    if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
  }
  // End is required even when Begin returned false, and the pops must match the three colours and
  // three variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// Counts the status down by 60 per second of frame time, carrying the fraction.
void advance_status(OvraneRuntimeUi *ui) {
  // At 144 frames per second each frame adds about 0.417, so the third reaches 1.25: one count is
  // taken and 0.25 carried on. A status of 180 thus lasts about three seconds at any frame rate.
  ui->status_carry += 60.0f * ImGui::GetIO().DeltaTime;
  int whole = int(ui->status_carry);
  ui->status_carry -= float(whole);
  ui->status_frames -= whole;
  if (ui->status_frames <= 0) {
    ui->status_frames = 0;
    ui->status_carry = 0;
  }
}

// Wrap width and button size come from the caller, which used the same values to reserve the
// footer's height.
void draw_footer(OvraneRuntimeUi *ui, const LauncherTheme &t, const Metrics &m, const char *hint, float hint_wrap,
                 float button_w, float button_h) {
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + hint_wrap);
  ImGui::TextDisabled("%s", hint);
  ImGui::PopTextWrapPos();
  if (ui->status_frames > 0) {
    ImGui::TextColored(colour(t.accent2), "%s", ui->status);
    // Runs only while the status is actually drawn, so a closed menu does not use up its time.
    advance_status(ui);
  }
  ImGui::EndGroup();
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - button_w);
  (void)m;
  if (ImGui::Button("Resume", ImVec2(button_w, button_h))) ovrane_runtime_ui_close(ui);
}

// Every push here is undone by the two pops at the end of the frame function.
void push_window_style(const OvraneRuntimeUi *ui, const LauncherTheme &t, const Metrics &m) {
  const ImGuiStyle &base = ImGui::GetStyle();
  float scrollbar = base.ScrollbarSize * m.scale, grab = base.GrabMinSize * m.scale;
  // Touch widens the scrollbar and grab to at least 30; a gap_lg of 24 makes them at least 36.
  if (m.touch) {
    scrollbar = std::max({scrollbar, 30.0f, 1.5f * m.gap_lg});
    grab = std::max({grab, 30.0f, 1.5f * m.gap_lg});
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.rounding_panel);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m.rounding_control);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m.rounding_control);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.gap_lg, m.gap_lg));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m.gap_sm, m.gap_sm));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scrollbar);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(base.FramePadding.x * m.scale, base.FramePadding.y * m.scale));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(t.background, 0.98f * ui->opacity));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(t.panel, 0.96f * ui->opacity));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(t.border));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(t.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(t.text_muted));
  ImGui::PushStyleColor(ImGuiCol_Header, colour(t.control_hovered));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(t.panel_hovered));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(t.accent_dim));
  ImGui::PushStyleColor(ImGuiCol_Button, colour(t.control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t.control_hovered));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t.accent_dim));
}

// Must equal the number of pushes in push_window_style. Adding a style there without raising the
// count leaves ImGui's stack unbalanced.
constexpr int kStyleVars = 8, kStyleColours = 11;

// Both layouts scale relative to the font as loaded (under the global
// scale), never to GetFontSize(): inside the window that already holds
// the scale set last frame, so the result would swing frame to frame.
float window_font_scale(const Metrics &m, float k) {
  const ImGuiIO &io = ImGui::GetIO();
  // Also guards the divisions below against a global scale of zero.
  float global = io.FontGlobalScale > 0 ? io.FontGlobalScale : 1.0f;
  if (m.touch) {
    const ImFont *font = ImGui::GetFont();
    float loaded = (font && font->FontSize > 0 ? font->FontSize : 13.0f) * global;
    // A short side of 1080 asks for about 38.9; with a loaded size of 13 the factor is about 2.99.
    return std::clamp(std::clamp(0.036f * k, 34.0f, 48.0f) / loaded, 1.0f, 4.0f);
  }
  // Takes out what the global scale already provides: a layout scale of 1.5 under a global scale
  // of 1.5 leaves 1.
  return std::max(1.0f, m.scale / global);
}

}  // namespace

// Call it between ImGui's NewFrame and Render. Without a model or an ImGui context it does
// nothing.
void ovrane_runtime_ui_render_imgui(OvraneRuntimeUi *ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  LauncherTheme t;
  launcher_theme_for_game(&t, ui->desc.theme_key);
  ImVec2 display = ImGui::GetIO().DisplaySize;
  if (!ui->open) {
    if (ovrane_runtime_ui_toast_visible(ui)) draw_toast(ui, t, layout_metrics(ui, t, display));
    return;
  }
  if (display.x <= 0 || display.y <= 0) return;
  // The background list lies behind all windows, so this darkens the game but not the menu. A
  // dimming of 0.5 gives an alpha of 128.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display,
                                                IM_COL32(0, 0, 0, int(lroundf(ui->dimming * 255.0f))));
  Metrics m = layout_metrics(ui, t, display);
  float k = std::min(display.x, display.y);
  ImVec2 size;
  float threshold;
  if (m.touch) {
    float margin = 2 * std::max(20.0f, 0.025f * k);
    size = ImVec2(display.x - margin, display.y - margin);
    threshold = 900;
  } else {
    // At 1920 x 1080 the scale is 1.5 and the window 1170 x 1008: the width meets its cap, the
    // height the display margin. The threshold is then 960, so two columns fit.
    size = ImVec2(std::min(display.x - 48 * m.scale, 780 * m.scale), std::min(display.y - 48 * m.scale, 680 * m.scale));
    threshold = 640 * m.scale;
  }
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoSavedSettings;
  // ImGui's own navigation is enabled only during text editing; at other times the model handles
  // movement through its input commands.
  if (!ovrane_runtime_ui_wants_text_input(ui)) flags |= ImGuiWindowFlags_NoNav;
  push_window_style(ui, t, m);
  if (ImGui::Begin(kWindowName, nullptr, flags)) {
    // Comes before all measuring, because text and frame heights below depend on it.
    ImGui::SetWindowFontScale(window_font_scale(m, k));
    // Header.
    const char *title = ui->desc.title ? ui->desc.title : "Settings";
    ImGui::TextColored(colour(t.accent2), "%s", title);
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      float w = ImGui::CalcTextSize(ui->desc.subtitle).x;
      ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - w);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    // Footer measures, so the body takes what is left.
    char hint[256];
    if (m.touch)
      snprintf(hint, sizeof hint, "Tap a section or setting");
    else
      snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
               ui->desc.select_label ? ui->desc.select_label : "Select",
               ui->desc.back_label ? ui->desc.back_label : "Back");
    float content_w = ImGui::GetContentRegionAvail().x;
    const ImGuiStyle &style = ImGui::GetStyle();
    float button_w = std::min(0.4f * content_w, 2 * m.gap_lg + ImGui::CalcTextSize("Resume").x);
    if (m.touch) button_w = std::max(button_w, 320.0f);
    float button_h = ImGui::GetFrameHeight();
    if (m.touch) button_h = std::max(button_h, 0.82f * m.row_height);
    float hint_wrap = std::max(1.0f, content_w - button_w - style.ItemSpacing.x);
    float text_h = ImGui::CalcTextSize(hint, nullptr, false, hint_wrap).y;
    // A visible status enlarges the footer, and the body shrinks by the same amount until it
    // expires.
    if (ui->status_frames > 0) text_h += style.ItemSpacing.y + ImGui::GetTextLineHeight();
    float footer_h = std::max(button_h, text_h);
    // Subtracts the spacing on both sides of the separator and one pixel for its line.
    float body_h = ImGui::GetContentRegionAvail().y - footer_h - 2 * style.ItemSpacing.y - 1;
    // BeginChild reads a zero or negative height as a request to fill the remaining space, so the
    // height stays at least 1.
    if (body_h < 1) body_h = 1;

    float window_w = ImGui::GetWindowWidth();
    if (window_w >= threshold) {
      float sections_w = m.touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190 * m.scale;
      ImGui::BeginChild("##sections", ImVec2(sections_w, body_h), true);
      draw_sections(ui, m, false);
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0, body_h), true);
      // Handled before the title and rows are built, so both already show the level returned to.
      if (ui->folder_depth > 0 && ImGui::SmallButton("< Back")) ovrane_runtime_ui_leave_folder(ui);
      char page_title[256];
      ovrane_runtime_ui_page_title(ui, page_title, sizeof page_title);
      ImGui::TextColored(colour(t.accent2), "%s", page_title);
      ImGui::Separator();
      draw_items(ui, t, m.touch, m.scale);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0, body_h), true);
      if (ui->in_page) {
        if (ImGui::SmallButton("< Back")) {
          if (ui->folder_depth > 0) ovrane_runtime_ui_leave_folder(ui);
          else ovrane_runtime_ui_leave_section(ui);
        }
        char page_title[256];
        ovrane_runtime_ui_page_title(ui, page_title, sizeof page_title);
        ImGui::TextColored(colour(t.accent2), "%s", page_title);
        ImGui::Separator();
        // The Back button above may just have left the page. The rows are then skipped, and the
        // page list appears in the next frame.
        if (ui->in_page) draw_items(ui, t, m.touch, m.scale);
      } else {
        draw_sections(ui, m, true);
      }
      ImGui::EndChild();
    }

    ImGui::Separator();
    ImGui::BeginChild("##footer", ImVec2(0, footer_h), false, ImGuiWindowFlags_NoScrollbar);
    draw_footer(ui, t, m, hint, hint_wrap, button_w, button_h);
    ImGui::EndChild();
  }
  ImGui::End();
  // The pops follow End unconditionally, so a collapsed or clipped window leaves the stacks
  // balanced too.
  ImGui::PopStyleColor(kStyleColours);
  ImGui::PopStyleVar(kStyleVars);
  if (ovrane_runtime_ui_toast_visible(ui)) draw_toast(ui, t, m);
}
