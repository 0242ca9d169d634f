// The controller-configuration page (see ctl_config.h).
//
// Sections: shared labels and profile facts; the SNES pad-profile
// operations on the model; the host controller mode; the controller
// block with its rename modal and dead zone; the 3D camera block; the
// binding grid and its Auto Map run; the page itself.
#include "bindings/ctl_config.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bindings/ctl_local.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_local.h"
#include "launcher/launcher_gamepad.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_sources.h"
#include "bindings/ctl_kbprofile.h"
#include "launcher/launcher_model.h"
#include "theme/ui_text.h"

using namespace ctl;

namespace {

// PlayStation buttons by number (the order of kPsxGamepadBindOrder's
// numbers), for the tables of a profile that lists no names.
const char *const kPsxButtonNames[24] = {
    "Up",         "Down",        "Left",        "Right",       "Triangle",    "Circle",
    "Cross",      "Square",      "L1",          "L2",          "R1",          "R2",
    "L3",         "R3",          "Start",       "Select",      "L-Stick Up",  "L-Stick Down",
    "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Holds the name being edited across frames, since the modal is redrawn each frame. The Rename
// button fills it from the pad's current name, cut to 63 characters.
char s_snes_rename_buf[64];
bool s_snes_rename_open = false;
// The next step of the run to start. It is raised as soon as a row's capture begins, so while that
// capture listens it equals the row's 1-based number, which the status line prints.
int s_automap_i = -1;
// Player the run belongs to, counted from 0, or -1 when no run exists. Other players' pages
// neither step the run nor show its progress.
int s_automap_player = -1;
// The UI frame in which the run's page last stepped it: a run left behind
// with its page holds nothing back on the other screens.
int s_automap_frame = -1;

// Resets only the run's own statics. Capture state lives in the model and is not touched here, and
// the old frame stamp does no harm because ctl_auto_map_running tests the player first.
void EndAutoMap() { s_automap_i = s_automap_player = -1; }

}  // namespace

// ---------------------------------------------------------------------------
// Labels and profile facts
// ---------------------------------------------------------------------------
extern "C" const char *ctl_button_label(const LauncherModel *m, int button) {
  // The buffer is shared by all fallback labels, so a returned "Button N" text lasts only until
  // the next call that needs the fallback. Use or copy it before asking for another label.
  static char fallback[20];  // "Button " and any int
  const LauncherSystemProfile *p = m ? m->profile : nullptr;
  // A name given by the profile wins. The PlayStation table, the launcher's own twelve names and
  // the numbered text follow in that order, and the launcher's names are used only when there is
  // no profile at all.
  if (p && p->buttons && button >= 0 && button < p->button_count && p->buttons[button].name)
    return p->buttons[button].name;
  if ((IsProfile(m, "psx") || IsProfile(m, "ps2")) && button >= 0 && button < 24) return kPsxButtonNames[button];
  if (!p && button >= 0 && button < 12) return launcher_button_name(button);
  // Indices count from 0 but the label counts from 1, so an unnamed button 4 reads "Button 5".
  snprintf(fallback, sizeof fallback, "Button %d", button + 1);
  return fallback;
}

// The result sets how many capture buttons a keyboard cell gets, and so the column width of the
// grid.
extern "C" int ctl_key_slots(const LauncherModel *m) {
  static const char *const kTwoSlots[] = {"psx", "ps2", "gb", "gbc", "n64"};
  for (const char *id : kTwoSlots)
    if (IsProfile(m, id)) return 2;
  return 1;
}

// This list is separate from the two-key list above: "ps2", "gb" and "gbc" have two key slots but
// no pad bindings, so the grid gives them keyboard cells whatever the player's source is.
extern "C" bool ctl_profile_has_pad_bindings(const LauncherModel *m) {
  static const char *const kPadProfiles[] = {"snes", "psx", "genesis", "n64", "gba"};
  for (const char *id : kPadProfiles)
    if (IsProfile(m, id)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// SNES pad profiles on the model's players
// ---------------------------------------------------------------------------
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
  // This and the next two functions work alike: the model's players are copied into a
  // SnesPadModel, the overload taking that type does the work, and the result is copied back.
  // Without the copy back, changes made by the store would not reach the model. The player number
  // is 1-based, and the call below is to the other overload, not a recursion.
  if (!m) return;
  SnesPadModel s;
  lbind::ToSnes(m, &s);
  launcher_binds_save_snes_gamepad(&s, player);
  lbind::FromSnes(m, &s);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
  if (!m) return;
  SnesPadModel s;
  lbind::ToSnes(m, &s);
  launcher_binds_rename_snes_gamepad(&s, player, name);
  lbind::FromSnes(m, &s);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
  if (!m) return;
  SnesPadModel s;
  lbind::ToSnes(m, &s);
  launcher_binds_delete_snes_gamepad(&s, player);
  lbind::FromSnes(m, &s);
}

// Draws the inside of a rename modal and returns true only in the frame in which a name is
// accepted, by OK or Enter. An empty name is never accepted. Both ways out clear *open and close
// the popup; the caller still has to call EndPopup.
bool ctl::RenameModalBody(const char *prompt, const char *field_id, char *buffer, size_t size, bool *open) {
  ImGui::TextUnformatted(T(prompt));
  // Focus is taken only in the frame the modal appears. Asking for it every frame would keep
  // pulling it back from the buttons.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(320);
  bool enter = ImGui::InputText(field_id, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
  look_tap(field_id, true);
  bool take = false;
  if (Button(T("Cancel"), ImVec2(120, 0))) *open = false;
  ImGui::SameLine();
  if (Button(T("OK"), ImVec2(120, 0), buffer[0] != 0) || (enter && buffer[0])) take = true;
  if (take) *open = false;
  // Runs after both buttons so that one place closes the popup for Cancel, OK and Enter. Dear
  // ImGui needs this call between the popup's begin and end.
  if (!*open) ImGui::CloseCurrentPopup();
  return take;
}

namespace {

// ---------------------------------------------------------------------------
// Host controller mode
// ---------------------------------------------------------------------------
const OvraneLauncherCHostControls *HostSourceControls() {
  // Answers null unless the host supplies both the getter and the setter, so callers can use
  // either without checking. A result other than null also switches the whole page to the host
  // controller mode.
  const OvraneLauncherCHostControls *c = ovrane_launcher_host_controls();
  return c && c->get_input_source && c->set_input_source ? c : nullptr;
}

// A small pad outline under the PSP host's choice: decoration only.
void DrawPspOutline(const LauncherTheme *theme) {
  // The shapes go straight to the draw list and take no room in the layout. The Dummy at the end
  // reserves 200 x 70, which contains the outline's 20-180 by 4-64, so later items do not land on
  // top of it.
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImU32 c = ImGui::GetColorU32(V4(theme->text_muted));
  dl->AddRect(ImVec2(at.x + 20, at.y + 4), ImVec2(at.x + 180, at.y + 64), c, 12.0f, 0, 1.5f);
  dl->AddRect(ImVec2(at.x + 70, at.y + 14), ImVec2(at.x + 130, at.y + 54), c, 2.0f, 0, 1.0f);
  dl->AddLine(ImVec2(at.x + 34, at.y + 34), ImVec2(at.x + 56, at.y + 34), c, 1.5f);
  dl->AddLine(ImVec2(at.x + 45, at.y + 23), ImVec2(at.x + 45, at.y + 45), c, 1.5f);
  dl->AddCircle(ImVec2(at.x + 155, at.y + 34), 9.0f, c, 16, 1.5f);
  ImGui::Dummy(ImVec2(200, 70));
}

void DrawHostControllerMode(LauncherModel *m, const LauncherTheme *theme, const OvraneLauncherCHostControls *c) {
  begin_auto_container("host_controller", 0, true, 0);
  Text(theme->text, T("Gameplay controller"));
  ImGui::SetNextItemWidth(320);
  if (ui_text_begin_combo("##host_controller_source", host_source_label())) {
    draw_host_sources(m);
    ImGui::EndCombo();
  }
  look_tap("combo:##host_controller_source", true);
  LauncherHostSource cur;
  // Zeroed before the callback, so a host that writes nothing leaves kind at 0 and the
  // disconnected warning stays off.
  memset(&cur, 0, sizeof cur);
  c->get_input_source(c->user, &cur);
  if (cur.kind == 4 && !host_selected_pad_live())
    Wrapped(theme->warn, T("Selected controller is disconnected. Another controller will not replace it."));
  Wrapped(theme->text_muted, T("Choose a connected controller by name. Only that device controls gameplay. "
                               "Keyboard and Automatic are separate choices."));
  if (c->controller_note && c->controller_note[0]) Wrapped(theme->text_muted, c->controller_note);
  if (IsProfile(m, "psp")) DrawPspOutline(theme);
  end_auto_container();
}

// ---------------------------------------------------------------------------
// Controller block
// ---------------------------------------------------------------------------
void DrawSnesProfileButtons(LauncherModel *m, int p) {
  // The stored profile is keyed by the pad's GUID, so without one the three buttons are disabled.
  // The profile functions count players from 1, hence p + 1 in the calls below.
  const bool enabled = PadWithGuid(m, p);
  ImGui::SameLine();
  if (Button(T("Save Profile"), ImVec2(0, 0), enabled)) launcher_binds_save_snes_gamepad(m, p + 1);
  if (enabled)
    Tooltip(T("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
  ImGui::SameLine();
  if (Button(T("Rename"), ImVec2(0, 0), enabled)) {
    // The "%s" keeps a percent sign in a pad's name from being read as a format. The popup opened
    // below must use the same translated title as BeginModal further down, because Dear ImGui
    // matches the two by that text.
    snprintf(s_snes_rename_buf, sizeof s_snes_rename_buf, "%s", m->pad_name[p]);
    s_snes_rename_open = true;
    ImGui::OpenPopup(T("Rename Controller"));
  }
  const char *del = T("Delete Profile");
  // The width is worked out before the button is drawn because the right-aligned position depends
  // on it.
  const float del_w = FittedButtonWidth(del, 130);
  SameLineRightAligned(del_w);
  if (Button(del, ImVec2(del_w, 0), enabled)) launcher_binds_delete_snes_gamepad(m, p + 1);
  if (enabled) Tooltip(T("Forget this controller's saved profile. The mapping in use is not changed."));

  // Reached every frame, not just when Rename is pressed, since an open modal has to be submitted
  // again each frame. EndPopup belongs only to a BeginModal that returned true.
  if (BeginModal(T("Rename Controller"), &s_snes_rename_open)) {
    if (RenameModalBody("Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                        sizeof s_snes_rename_buf, &s_snes_rename_open))
      launcher_binds_rename_snes_gamepad(m, p + 1, s_snes_rename_buf);
    ImGui::EndPopup();
  }
}

void DrawControllerBlock(LauncherModel *m, const LauncherTheme *theme, int p) {
  begin_auto_container("cfg_src", 0, true, 0);
  char heading[64];
  snprintf(heading, sizeof heading, "%s %d", T("CONTROLLER - PLAYER"), p + 1);
  Text(theme->accent2, heading);
  ImGui::Spacing();
  row_label("Input source", theme);
  const char *preview = p == 0 && HostSourceControls() ? host_source_label() : T(launcher_model_player_src_label(m, p));
  ImGui::SetNextItemWidth(200);
  if (ui_text_begin_combo("##csrc", preview)) {  // a pad's (renamable) name
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  look_tap("combo:##csrc", true);
  if (IsProfile(m, "snes"))
    DrawSnesProfileButtons(m, p);
  else
    ctl_draw_pad_profile_buttons(m, theme, p);
  row_label("Deadzone", theme);
  // The clamp affects the displayed copy only. A stored value outside 0-100 stays as it is until
  // the slider is moved.
  int dz = std::clamp(m->settings.deadzone[p], 0, 100);
  ImGui::SetNextItemWidth(240);
  // The range is 0-50 unless the value is already higher: 30 gets a 0-50 slider, 70 gets 0-100.
  // The slider can therefore lower a large stored value, but cannot raise one from 50 or below
  // past 50.
  if (ImGui::SliderInt("##dz", &dz, 0, dz <= 50 ? 50 : 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, dz);
  look_tap("slider:##dz", true);
  end_auto_container();
}

// ---------------------------------------------------------------------------
// 3D camera block
// ---------------------------------------------------------------------------
const char *const kCameraActions[12] = {"Look up",   "Look down",       "Look left",      "Look right",
                                        "Roll left", "Roll right",      "Zoom in",        "Zoom out",
                                        "Sprites smaller", "Sprites larger", "Reset view", "Toggle Verir 3D"};
// Captions for the first four camera actions, in the same order. The other eight rows show "-" in
// the gamepad column.
const char *const kCameraPad[4] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right"};

// True as soon as one feature is both enabled and marked as using camera controls. A missing
// provider or a missing callback counts as no such feature.
bool CameraFeatureEnabled(const LauncherModel *m) {
  const OvraneLauncherCModProvider *pv = m->desc.mod_provider;
  if (!pv || !pv->feature_count || !pv->feature_get) return false;
  int n = pv->feature_count(pv->context);
  for (int i = 0; i < n; i++) {
    OvraneLauncherCModFeature row;
    // Cleared on each pass so that fields a provider leaves unset cannot carry over from the
    // previous feature.
    memset(&row, 0, sizeof row);
    if (pv->feature_get(pv->context, i, &row) && row.enabled && row.camera_controls) return true;
  }
  return false;
}

void DrawCameraBlock(LauncherModel *m, const LauncherTheme *theme, int p) {
  // The camera keys are stored once, without a player index, so only the first player's page shows
  // them.
  if (p != 0 || !CameraFeatureEnabled(m)) return;
  // Must come before the table, which reads the camera labels from the model.
  launcher_binds_refresh_camera(m);
  begin_auto_container("cfg_camera", 0, true, 0);
  eyebrow_tracked(T("3D CAMERA"));
  look_tap_text("text:", "3D CAMERA");
  Wrapped(theme->text_muted, T("Active while the enabled Verir mod is running. Right-stick look is the gamepad "
                               "default; keyboard actions use the numpad."));
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(T("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; row++) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(T(kCameraActions[row]));
      ImGui::TableNextColumn();
      // Camera keys have capture flags of their own in the model, apart from those the binding
      // grid uses. The row number serves as action index, label index and capture index alike.
      bool listening = m->camera_capture_active && m->camera_capture_index == row;
      char tap[48];
      snprintf(tap, sizeof tap, "camera:%d", row);
      const char *caption = listening ? T("[ press a key... ]") : m->camera_label[row];
      if (CaptureButton(caption[0] ? caption : T("(unbound)"), listening, theme, ImVec2(-1, 0), tap))
        launcher_model_begin_camera_capture(m, row);
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(V4(theme->text_muted), "%s", T(row < 4 ? kCameraPad[row] : "-"));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (Button(T("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active) Text(theme->warn, T("Listening... (Esc cancels, Backspace unbinds)"));
  end_auto_container();
}

// ---------------------------------------------------------------------------
// Binding grid and Auto Map
// ---------------------------------------------------------------------------
struct Grid {
  bool pad;   // gamepad cells, else keyboard cells
  int slots;  // buttons per cell
  int n;      // cells
  // Set together, and only when their product equals n, so that steps 0 to n - 1 fill the grid
  // exactly.
  int columns, rows;  // a fitting grid; 0 without
};

// The button a step of the profile's order visits (identity without a
// fitting order table).
int OrderAt(const LauncherModel *m, const Grid &g, int step) {
  // The step is not checked here. Callers must keep it within 0 to n - 1, and the profile's table
  // must have an entry for each of those steps.
  if (g.columns > 0 && m->profile && m->profile->bind_order) return m->profile->bind_order[step];
  return step;
}

// The caption of one slot of a cell.
void CellCaption(const LauncherModel *m, const Grid &g, int p, int b, int slot, char out[48]) {
  // Profiles with per-player bindings, SNES excepted, take their captions from the codes in the
  // settings block. The rest use the model's label tables, which DrawBindingsBlock refreshes
  // first. The settings hold one code per player and button, so the slot matters only for the
  // label tables.
  const bool settings_codes = m->desc.per_player_bindings && !IsProfile(m, "snes");
  if (g.pad) {
    if (settings_codes) {
      settings_pad_label(m->settings.player_buttons[p][b], out, 48);
      return;
    }
    const char *label = slot ? m->pad_label_alt[p][b] : m->pad_label[p][b];
    snprintf(out, 48, "%s", label[0] ? label : T("(unbound)"));
    return;
  }
  if (settings_codes) {
    char label[32];
    launcher_binds_key_label(m->settings.player_keys[p][b], label);
    snprintf(out, 48, "%s", label);
    return;
  }
  const char *label = slot ? m->key_label_alt[p][b] : m->key_label[p][b];
  snprintf(out, 48, "%s", label[0] ? label : T("(unbound)"));
}

void DrawCell(LauncherModel *m, const LauncherTheme *theme, const Grid &g, int p, int b, float label_w) {
  // The button and slot IDs keep cells apart even when their captions are equal, as with several
  // "(unbound)" ones.
  ImGui::PushID(b);
  const char *name = ctl_button_label(m, b);
  float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(V4(theme->text_muted), "%s", T(name));
  // The capture buttons start at label_w from the cell's left edge, which lines them up down a
  // column. A name too wide for that pushes its own buttons right, with a gap of 6.
  float offset = std::max(label_w, ImGui::CalcTextSize(T(name)).x + 6);
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + offset);
  const float width = g.slots == 2 ? 118.0f : 160.0f;
  for (int slot = 0; slot < g.slots; slot++) {
    if (slot) ImGui::SameLine(0, 6);
    ImGui::PushID(slot);
    // The model has one capture for keys, pad buttons and shortcuts, so the test also excludes
    // shortcut captures and compares the device kind. Otherwise a key capture for button 3 could
    // light up a pad cell with the same index.
    bool listening = m->capture_active && !m->capture_shortcut && m->capture_index == b &&
                     m->capture_slot == slot && (m->capture_pad != 0) == g.pad;
    char caption[48];
    if (listening && g.pad)
      snprintf(caption, sizeof caption, "%s", T("[ press a button... ]"));
    else if (listening)
      snprintf(caption, sizeof caption, "%s",
               T(m->desc.mouse_binding_offered ? "Press key or click" : "[ press a key... ]"));
    else
      CellCaption(m, g, p, b, slot, caption);
    char tap[48];
    // Built from the untranslated name, so the identifier stays the same in every interface
    // language.
    snprintf(tap, sizeof tap, slot ? "cell:%s:alt" : "cell:%s", name);
    if (CaptureButton(caption, listening, theme, ImVec2(width, 0), tap)) {
      if (g.pad) {
        launcher_model_begin_pad_capture(m, b);
        // The begin call takes no slot, so the slot is stored after it, where that call can no
        // longer overwrite it.
        m->capture_slot = slot;
      } else {
        launcher_model_begin_capture_slot(m, b, slot);
      }
    }
    if (g.pad && g.slots == 2 && ImGui::IsItemHovered()) {
      char tip[96];
      // The translated text serves as the format here, so each translation has to keep exactly one
      // %s.
      snprintf(tip, sizeof tip, T("%s binding. Both inputs can be used independently."),
               T(slot ? "Alternate" : "Primary"));
      Tooltip(tip);
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}

// Whether the pad the player's capture listens to still has a button or
// stick off rest.  The capture's own lookup is used rather than the
// matched instance alone: SDL numbers the first pad 0, which the model's
// matched instance cannot tell from "no pad".
bool PadBusy(const LauncherModel *m) {
  // The lookup answers the SDL instance plus one, so 1 means instance 0 and anything below 1 means
  // no pad. With no pad the result is "not busy", and a run is not held up.
  int listen = selected_capture_pad_instance(m);
  return listen > 0 && !launcher_input_gamepad_at_rest(uint32_t(listen - 1));
}

// One frame of the Auto Map run of player p: Escape ends it; otherwise,
// with no capture running, the next row's capture starts once the player's
// pad rests (gamepad cells), and the run ends after the last row.
void StepAutoMap(LauncherModel *m, const Grid &g, int p) {
  if (s_automap_player != p) return;
  s_automap_frame = ImGui::GetFrameCount();
  // Tested before the capture check below, so Escape ends the whole run even while a row is
  // listening.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
    EndAutoMap();
    return;
  }
  if (m->capture_active) return;
  // The button that answered the last row is usually still held at this point. Starting the next
  // capture now could bind that same press to the next row.
  if (g.pad && PadBusy(m)) return;
  // Reached only once no capture is active, so the last row is finished before the run ends. It
  // also ends a run at once when the grid has no cells, or when n has shrunk below the current
  // step.
  if (s_automap_i < 0 || s_automap_i >= g.n) {
    EndAutoMap();
    return;
  }
  int b = OrderAt(m, g, s_automap_i);
  if (g.pad) {
    launcher_model_begin_pad_capture(m, b);
    m->capture_slot = 0;
  } else {
    launcher_model_begin_capture(m, b);
  }
  s_automap_i++;
}

void DrawStatus(LauncherModel *m, const LauncherTheme *theme, const Grid &g, int p) {
  char line[160];
  if (s_automap_player == p) {
    if (m->capture_active && !m->capture_shortcut) {
      // The step was already raised when this capture began, so the first of 12 rows reads "Auto
      // Map 1/12". The name comes from the capture's button index, which can differ from the step
      // when the profile has an order table.
      snprintf(line, sizeof line, T("Auto Map %d/%d - press %s%s"), s_automap_i, g.n,
               T(ctl_button_label(m, m->capture_index)), g.pad ? T(" on the controller") : "");
      Text(theme->accent, line);
    } else if (g.pad && PadBusy(m)) {
      Text(theme->warn, T("Auto Map - release the controller to continue"));
    }
  } else if (m->capture_active) {
    Text(theme->warn, T("Listening... (Esc cancels, Backspace unbinds)"));
  }
}

void DrawBindingsBlock(LauncherModel *m, const LauncherTheme *theme, int p) {
  // Loads the label tables that the cell captions read, so it has to precede the drawing.
  launcher_binds_refresh(m);
  const LauncherSystemProfile *prof = m->profile;
  Grid g{};
  // Source 2 gives gamepad cells, but only where the profile has pad bindings. In all other cases
  // the cells show keys.
  g.pad = m->settings.player_source[p] == 2 && ctl_profile_has_pad_bindings(m);
  g.slots = g.pad ? (IsProfile(m, "gba") ? 2 : 1) : ctl_key_slots(m);
  g.n = launcher_model_active_button_count(m, p);
  // The profile's layout is used only if it covers the buttons exactly: 2 columns by 6 rows fits
  // 12 buttons, but with 10 the grid falls back to plain index order and a column count taken from
  // the window's width.
  if (prof && prof->bind_order && prof->bind_order_rows[0] > 0 &&
      prof->bind_order_rows[0] * prof->bind_order_rows[1] == g.n) {
    g.columns = prof->bind_order_rows[0];
    g.rows = prof->bind_order_rows[1];
  }
  // Stepped before the cells are drawn, so a capture started here already shows as listening in
  // the same frame.
  StepAutoMap(m, g, p);

  begin_auto_container("cfg_binds", 0, true, 0);
  if (IsProfile(m, "ps2"))
    Wrapped(theme->text_muted, T("Escape opens settings. While rebinding, Escape cancels and Backspace clears the binding."));
  char heading[64];
  snprintf(heading, sizeof heading,
           T(ctl_profile_has_pad_bindings(m) ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  Text(theme->accent2, heading);
  ImGui::Spacing();

  float widest = 0;
  for (int b = 0; b < g.n; b++) widest = std::max(widest, ImGui::CalcTextSize(T(ctl_button_label(m, b))).x);
  const float label_w = std::max(70.0f, widest + 20);
  // The extra width follows from DrawCell: two buttons of 118 and a gap of 6 make 242, one button
  // makes 160, and each case leaves 16 to spare. Changing the button widths there means changing
  // these sums too.
  const float column_w = g.slots == 2 ? label_w + 258 : label_w + 176;
  int columns = g.columns;
  // As many columns as fit, from 1 to 4. With 900 available and columns of 276 the quotient is
  // 3.26, giving 3; a window narrower than one column still gets 1, since a table needs at least
  // one.
  if (columns <= 0) columns = std::clamp(int(ImGui::GetContentRegionAvail().x / column_w), 1, 4);
  if (g.n > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
    for (int j = 0; j < g.n; j++) {
      ImGui::TableNextColumn();
      // The table fills row by row while the profile's order runs down the columns, so the
      // position is converted. With 2 columns and 6 rows, j = 3 is row 1 of column 1, which is
      // step 1 + 6 * 1 = 7. Auto Map thus moves down one column and then on to the next.
      int b = g.columns > 0 ? OrderAt(m, g, j / g.columns + g.rows * (j % g.columns)) : j;
      DrawCell(m, theme, g, p, b, label_w);
    }
    ImGui::EndTable();
  }

  ImGui::Spacing();
  // Read once so that the button's caption and its action agree within the frame.
  const bool running_here = s_automap_player == p;
  if (Button(T(running_here ? "Cancel Auto Map" : "Auto Map All"))) {
    if (running_here) {
      EndAutoMap();
    } else {
      // Only marks the run as started. StepAutoMap has already been called in this frame, so the
      // first capture begins in the next one. A run left on another player's page is replaced.
      s_automap_i = 0;
      s_automap_player = p;
    }
  }
  ImGui::SameLine();
  if (Button(T("Reset to Defaults"))) {
    // The two stores count players differently: the model function takes the 0-based index, the
    // binds function the 1-based number.
    if (m->desc.per_player_bindings && !IsProfile(m, "psx"))
      launcher_model_reset_player_bindings(m, p);
    else
      launcher_binds_reset_player(m, p + 1);
  }
  // Kept in a variable because the profile row above the status line and the notes below it must
  // appear together.
  const bool profiles = !g.pad && launcher_binds_kb_profiles_supported(m, p + 1);
  if (profiles) {
    draw_kb_profile_row(m, theme, p);
    draw_kb_load_file_button(m, p);
  }
  DrawStatus(m, theme, g, p);
  if (profiles) draw_kb_profile_notes(theme);
  end_auto_container();
}

}  // namespace

// ---------------------------------------------------------------------------
// The page
// ---------------------------------------------------------------------------
extern "C" void draw_controller_config_view(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  const int p = Player(m);
  // With host controls present the mode above replaces everything else on the page, including
  // bindings and shortcuts.
  if (const OvraneLauncherCHostControls *c = HostSourceControls()) {
    DrawHostControllerMode(m, theme, c);
    return;
  }
  // Done before the controller block so that the block can show the name in this same frame. Once
  // the pad has a name the condition fails and the lookup is not repeated.
  if (IsProfile(m, "psx") && PadWithGuid(m, p) && lbind::NoName(m->pad_name[p])) launcher_binds_hydrate_psx_pad_names(m);
  DrawControllerBlock(m, theme, p);
  ctl_draw_pak_block(m, theme, p);
  ctl_draw_mouse_block(m, theme, p);
  ctl_draw_motion_block(m, theme, p);
  DrawCameraBlock(m, theme, p);
  // This return and the next one skip the light gun and shortcut blocks as well as the grid, so a
  // block added below them is hidden in the same cases.
  if (m->desc.config_bindings_hidden) return;
  if (IsProfile(m, "ps2") && m->settings.player_source[p] == 2) return;
  if (IsProfile(m, "psx"))
    ctl_draw_psx_bindings(m, theme, p);
  else
    DrawBindingsBlock(m, theme, p);
  ctl_draw_zapper_block(m, theme);
  draw_assist_shortcut_block(m, theme);
}

// If the page was last drawn in frame 100, the answer is true until frame 101 begins. When frame
// 101 shows another screen the stamp stays at 100 and the answer turns false, although the run
// itself is kept and goes on when its page returns. The context is tested before GetFrameCount,
// which needs one.
extern "C" bool ctl_auto_map_running(void) {
  // Asked before the next UI frame starts, so the frame count is still the
  // one of the frame that drew the page.
  return s_automap_player >= 0 && ImGui::GetCurrentContext() && s_automap_frame == ImGui::GetFrameCount();
}

extern "C" void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *theme) {
  draw_controller_config_view(m, theme);
}
