// The console BIOS rows, the online identity, the solar sensor and the
// host's own folder entries.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "shell/launcher_settings_page.h"
#include "shell/launcher_settingsb_panels.h"
#include "theme/launcher_theme.h"

namespace {

// Draws the launcher's BIOS, online identity, solar sensor and host folder panels as
// immediate-mode ImGui. settings_system_body chooses between the host's own entries, a named BIOS
// row and the generic BIOS row, and the drawing functions read what they show from the model. BIOS
// and solar changes go back through launcher_model_ calls or a picker request, while the player
// name and the host's folder paths are edited directly in their own buffers. Drawn controls are
// also reported through look_tap and look_tap_text. The postal code and country edits live in
// file-level buffers, so they carry over from frame to frame.
ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char *Tr(const char *key) { return launcher_i18n_text(key); }

// A model without a profile, or a profile without an id, matches nothing, so callers fall through
// to their generic branch.
bool ProfileIs(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && !strcmp(m->profile->id, id);
}

// A tooltip that also shows over disabled items.
void Tip(const char *text) {
  // ImGui reports a disabled item as not hovered unless this flag is given. The test concerns the
  // last item submitted, so call Tip straight after the widget it explains.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", text);
    look_tap_text("tooltip:", text);
  }
}

// A button `w` wide ending at the region's right edge, on the current line.
bool RightButton(const char *caption, float w, float h) {
  // With the cursor at 8, 400 px available and w = 96, x is 312. If the region is narrower than
  // the button, the max below keeps it from sliding left of the cursor and over earlier content.
  float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - w;
  ImGui::SameLine(std::max(x, ImGui::GetCursorPosX()));
  bool pressed = ImGui::Button(caption, ImVec2(w, h));
  look_tap(caption, true);
  return pressed;
}

// A button that may be greyed; true when pressed while enabled.
bool MaybeButton(const char *caption, ImVec2 size, bool enabled) {
  // Callers can follow this with Tip, because the button is still ImGui's last item after
  // EndDisabled; that is how a greyed button explains itself.
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(caption, size);
  ImGui::EndDisabled();
  look_tap(caption, enabled);
  return pressed && enabled;
}

// The solar edit state is the process's: an edit left open survives the
// panel being hidden.
char s_zip_buf[16];
// While this is false the buffer's content is stale and not shown; pressing "Edit" refills it from
// the stored value before the flag is set.
bool s_zip_editing;
char s_cc_buf[8];
bool s_cc_editing;
// Static storage keeps the title's pointer valid after the drawing function that passed it to
// request_bios_picker has returned.
char named_bios_picker_title[160];

}  // namespace

// A zero in the first byte is enough to empty each buffer. Clearing the flags too brings both rows
// back to showing their stored values.
void settings_solar_edit_reset() {
  s_zip_buf[0] = s_cc_buf[0] = 0;
  s_zip_editing = s_cc_editing = false;
}

void settings_system_body(LauncherModel *m, const LauncherTheme *theme, bool generic_as_panel) {
  if (!m || !theme) return;
  const OvraneLauncherCHostControls *hc = ovrane_launcher_host_controls();
  // Host entries take precedence over both BIOS rows, and the return skips the "SYSTEM" heading
  // because draw_host_system prints the host's own title.
  if (hc && hc->system_count > 0) {
    draw_host_system(m);
    return;
  }
  eyebrow_tracked(Tr("SYSTEM"));
  if (m->desc.bios_info) {
    // draw_named_system_file sets no frame padding itself, so it is pushed here;
    // draw_system_controls pushes the same values on its own.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    draw_named_system_file(m, theme);
    ImGui::PopStyleVar();
  } else if (generic_as_panel) {
    // This re-enters settings_system_body through the panel, which passes generic_as_panel as
    // false, so the second pass ends in draw_system_controls.
    panel_system_draw(m, theme);
  } else {
    draw_system_controls(m, theme);
  }
}

// The false argument matters: with true, a model without bios_info would make the body call this
// panel again without end.
extern "C" void panel_system_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  begin_auto_container("system", 0, true, 0);
  settings_system_body(m, theme, false);
  end_auto_container();
}

extern "C" void draw_named_system_file(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  const char *info = m->desc.bios_info;
  const char *path = m->settings.bios_path;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(Col(theme->text_muted), "%s", Tr("BIOS"));
  ImGui::SameLine(0, theme->gap_md);
  // A chosen path wins over an automatically found file, and that wins over "Not selected". Only a
  // chosen path is drawn in the normal text colour.
  const char *status = path[0] ? path : m->bios_ok ? Tr("Found automatically") : Tr("Not selected");
  char shown[512];
  // The subtraction reserves the 120 px button and one gap: with 500 px available and a gap of 8,
  // the text gets 372 px. It is never given less than 50.
  elide_left(status, std::max(50.0f, ImGui::GetContentRegionAvail().x - 120 - theme->gap_sm), shown, sizeof shown);
  ImGui::TextColored(Col(path[0] ? theme->text : theme->text_muted), "%s", shown);
  look_tap_text("text:", shown);
  if (RightButton(Tr("Select BIOS..."), 120, 34)) {
    if (info) {
      snprintf(named_bios_picker_title, sizeof named_bios_picker_title, "Select %s", info);
      request_bios_picker(m, named_bios_picker_title, 0);
    } else {
      request_bios_picker(m, nullptr, 0);
    }
  }
  char line[512];
  // Text supplied by the model replaces the built-in wording. Otherwise the line is the BIOS name
  // followed by "OK" or "required", depending on bios_ok.
  if (m->bios_status_text[0])
    snprintf(line, sizeof line, "%s", m->bios_status_text);
  else
    snprintf(line, sizeof line, "%s %s", info ? info : "", m->bios_ok ? Tr("OK") : Tr("required"));
  // Both conditions are needed: a BIOS that was accepted with a warning is still drawn in the
  // warning colour.
  bool good = m->bios_ok && !m->bios_status_warn;
  ImGui::PushStyleColor(ImGuiCol_Text, Col(good ? theme->good : theme->warn));
  ImGui::TextWrapped("%s", line);
  ImGui::PopStyleColor();
  look_tap_text(good ? "good:" : "warn:", line);
  // Clearing means requesting an empty path, so the button is offered only while a path is stored.
  if (path[0]) {
    if (ImGui::Button(Tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    look_tap(Tr("Clear"), true);
    if (ImGui::IsItemHovered()) {
      char tip[320];
      // The translated text is itself the format string, so a translation must keep exactly one
      // %s, for the BIOS name.
      snprintf(tip, sizeof tip, Tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
               info ? info : "");
      ImGui::SetTooltip("%s", tip);
      look_tap_text("tooltip:", tip);
    }
  }
}

extern "C" void draw_system_controls(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  bool gba = ProfileIs(m, "gba"), psx = ProfileIs(m, "psx");
  const char *path = m->settings.bios_path;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  row_label("BIOS", theme);
  // Label width plus gap, used further down to indent the second-row buttons so that they start
  // under the value. A 32 px label and a gap of 12 give 44.
  float value_x = ImGui::CalcTextSize(Tr("BIOS")).x + theme->gap_md;
  float v = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - theme->gap_sm);
  // Without a path, the GBA profile says that a BIOS is required, before the bundled one is even
  // considered. Other profiles show "OpenBIOS" if the model offers it.
  const char *value = path[0] ? path
                      : gba   ? Tr("Retail GBA BIOS required")
                      : launcher_model_bundled_bios_offered(m) ? "OpenBIOS"
                                                               : "(none selected)";
  char shown[512];
  elide_left(value, v, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(Col(path[0] ? theme->text : theme->text_muted), "%s", shown);
  look_tap_text("text:", shown);
  // The tooltip carries the full value, since the row may show it shortened.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", value);
  if (RightButton(Tr("Browse"), 96, 34))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", 0);
  if (psx) {
    if (launcher_model_bundled_bios_offered(m)) {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + value_x);
      // An empty path stands for the bundled BIOS, so the button is greyed when no path is stored
      // and the tooltip says it is already selected.
      if (MaybeButton(Tr("Use OpenBIOS"), ImVec2(0, 34), path[0] != 0)) launcher_model_request_bios_path(m, "");
      Tip(path[0] ? Tr("Switch to bundled OpenBIOS (no rebuild).") : Tr("OpenBIOS is already selected."));
    }
    if (m->desc.fmv_optimise) {
      ImGui::Dummy(ImVec2(0, 14));
      ImGui::PushStyleColor(ImGuiCol_Text, Col(theme->text_muted));
      ImGui::TextWrapped("%s", Tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                  "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0, 8));
      // A size text of "--" counts as no game even when a path is stored, so all three conditions
      // must be clear before the build can be requested.
      bool no_game = !m->rom_selected || !m->rom_path[0] || !strcmp(m->rom_size_text, "--");
      bool enabled = !no_game && !m->setup_busy;
      if (MaybeButton(Tr("Optimize FMV Playback"), ImVec2(0, 34), enabled)) launcher_model_request_pgo_optimize(m);
      // If a job is running and no disc is selected either, the running job is the reason shown.
      Tip(enabled ? Tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                       "generated C (no setup wizard).")
          : m->setup_busy ? Tr("A build job is already running.")
                          : Tr("Select a disc image first."));
    }
  } else if (path[0]) {
    // Profiles other than "psx" get a plain "Clear" under the value, present only while a path is
    // set.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + value_x);
    if (ImGui::Button(Tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    look_tap(Tr("Clear"), true);
    if (ImGui::IsItemHovered()) {
      const char *tip = gba ? Tr("Remove this selection. A retail GBA BIOS is required before the game can launch.")
                            : Tr("Stop using this BIOS and go back to the one included with this build.");
      ImGui::SetTooltip("%s", tip);
      look_tap_text("tooltip:", tip);
    }
  }
  // Matches the push at the top. The branches above contain no return, and one added there would
  // leave the style stack unbalanced.
  ImGui::PopStyleVar();
}

extern "C" void panel_identity_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  begin_auto_container("identity", 0, true, 0);
  eyebrow_tracked(Tr("ONLINE"));
  ImGui::TextUnformatted(Tr("Player name"));
  ImGui::SetNextItemWidth(-1);
  // ImGui writes into the settings field itself, with no setter call, and the field's size limits
  // the input. The hint appears while the name is empty.
  ImGui::InputTextWithHint("##identity_name", Tr("console default"), m->settings.identity_name,
                           sizeof m->settings.identity_name);
  look_tap("##identity_name", true);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", Tr("The name other players see online (the console nickname). Leave empty for the default."));
  if (m->desc.identity_text && m->desc.identity_text[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, Col(theme->text_muted));
    ImGui::TextWrapped("%s", m->desc.identity_text);
    ImGui::PopStyleColor();
    look_tap_text("text:", m->desc.identity_text);
  }
  end_auto_container();
}

namespace {

// Tooltips of the solar panel appear at once.
void SolarTip(const char *text) {
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", text);
    look_tap_text("tooltip:", text);
  }
}

// One editable text row of the live source: the stored value with "Edit",
// or an input with Save/Cancel while editing.  Enter saves at once, so the
// "Save" button is left out of that frame.
void SolarTextRow(LauncherModel *m, const LauncherTheme *theme, const char *label, const char *input_id,
                  char *buf, size_t size, bool *editing, float min_w, const char *save, const char *cancel,
                  const char *edit, const char *stored, const char *empty_text,
                  void (*store)(LauncherModel *, const char *)) {
  ImGui::Dummy(ImVec2(0, 4));
  row_label(label, theme);
  if (*editing) {
    // The 156 covers the two 78 px buttons, and two gaps separate the three items: 400 px
    // available with a gap of 8 leaves 228 for the input. In a narrow region min_w wins and the
    // row may overflow.
    float w = std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * theme->gap_sm);
    ImGui::SetNextItemWidth(w);
    // With this flag the call returns true on Enter, not on each change, though buf follows the
    // typing all along.
    bool enter = ImGui::InputText(input_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    look_tap(input_id, true);
    bool saved = enter;
    if (!enter) {
      ImGui::SameLine(0, theme->gap_sm);
      saved = ImGui::Button(save, ImVec2(78, 28));
      look_tap(save, true);
    }
    ImGui::SameLine(0, theme->gap_sm);
    bool cancelled = ImGui::Button(cancel, ImVec2(78, 28));
    look_tap(cancel, true);
    // Saving is tested first, so it wins if both are reported in one frame. Cancelling just leaves
    // edit mode; the stored value was never touched.
    if (saved) {
      store(m, buf);
      *editing = false;
    } else if (cancelled) {
      *editing = false;
    }
  } else {
    ImGui::AlignTextToFramePadding();
    if (stored[0])
      ImGui::TextColored(Col(theme->text), "%s", stored);
    else
      ImGui::TextColored(Col(theme->text_muted), "%s", empty_text);
    look_tap_text("text:", stored[0] ? stored : empty_text);
    if (RightButton(edit, 78, 28)) {
      // Copying the stored value at this point discards whatever an earlier cancelled edit left in
      // the buffer.
      snprintf(buf, size, "%s", stored);
      *editing = true;
    }
  }
}

}  // namespace

extern "C" void panel_solar_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  OvraneLauncherCSettings &s = m->settings;
  begin_auto_container("solar", 0, true, 0);
  eyebrow_tracked(Tr("SOLAR SENSOR"));
  row_label("Light source", theme);
  // Read once, before the buttons: a press on either one leaves this frame's layout as it is, and
  // the other set of rows appears on the next draw.
  bool live = s.solar_source == 0;
  // Room for two 96 px buttons and the gap between them: with a gap of 8 the pair starts 200 px
  // before the right edge.
  float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 2 * 96 - theme->gap_sm;
  ImGui::SameLine(std::max(x, ImGui::GetCursorPosX()));
  // ImGui derives a button's id from its caption, so adding the check mark changes the id as well
  // as the text.
  const char *live_caption = live ? "Live \xE2\x9C\x93" : "Live";
  if (ImGui::Button(live_caption, ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
  look_tap(live_caption, true);
  SolarTip("Read the current sunlight where you are.");
  ImGui::SameLine(0, theme->gap_sm);
  const char *fixed_caption = live ? "Fixed" : "Fixed \xE2\x9C\x93";
  if (ImGui::Button(fixed_caption, ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
  look_tap(fixed_caption, true);
  SolarTip("Hold a chosen level. Makes no network request.");
  if (!live) {
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Level", theme);
    // The slider works on a copy, and the setter runs only when SliderInt reports a change.
    int level = s.solar_level;
    float sx = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 200;
    ImGui::SameLine(std::max(sx, ImGui::GetCursorPosX()));
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
    look_tap("##solarlevel", true);
  } else {
    SolarTextRow(m, theme, "Postal code", "##solarzip", s_zip_buf, sizeof s_zip_buf, &s_zip_editing, 80, "Save",
                 "Cancel", "Edit", s.solar_postal_code, "(not set \xE2\x80\x94 sensor stays dark)",
                 launcher_model_set_solar_zip);
    // The "##cc" suffixes are not displayed. They keep these buttons' ids apart from the postal
    // code row's, as both rows can be in edit mode together.
    SolarTextRow(m, theme, "Country", "##solarcc", s_cc_buf, sizeof s_cc_buf, &s_cc_editing, 60, "Save##cc",
                 "Cancel##cc", "Edit##cc", s.solar_country, "us", launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Full sun", theme);
    // 0 shows the usual 900 W/m² without storing it until moved.
    int watts = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    float sx = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 200;
    ImGui::SameLine(std::max(sx, ImGui::GetCursorPosX()));
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, watts);
    look_tap("##solarfullsun", true);
    look_tap_text("value:", std::to_string(watts).c_str());
    SolarTip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  }
  end_auto_container();
}

namespace {

// Hands the host's answer to a changed entry on as the game file.
void EntryChanged(LauncherModel *m, const OvraneLauncherCHostControls *hc, int index) {
  // The callback is optional. When it returns null or an empty string, the current game stays
  // selected.
  if (!hc->system_entry_changed) return;
  const char *rom = hc->system_entry_changed(hc->user, index);
  if (rom && rom[0]) launcher_model_set_rom(m, rom);
}

}  // namespace

extern "C" void draw_host_system(LauncherModel *m) {
  const OvraneLauncherCHostControls *hc = ovrane_launcher_host_controls();
  if (!m || !hc) return;
  if (hc->system_title) ImGui::TextUnformatted(hc->system_title);
  if (hc->system_note) ImGui::TextWrapped("%s", hc->system_note);
  // At most 16 entries are drawn, whatever count the host gives. A null table ends the loop before
  // its first pass.
  int count = std::min<int>(hc->system_count, 16);
  for (int i = 0; i < count && hc->system_entries; i++) {
    OvraneLauncherCHostFolder &e = hc->system_entries[i];
    // path_size includes the terminator, so 2 is the smallest buffer that can hold any text.
    // Skipping happens before PushID, which keeps the id stack balanced.
    if (!e.id || !e.path || e.path_size < 2 || e.path_size > 65536) continue;
    // The "Choose folder" caption repeats in each row, so the index is what makes the button ids
    // distinct.
    ImGui::PushID(i);
    if (e.label) ImGui::TextWrapped("%s", e.label);
    ImGui::BeginDisabled(e.disabled != 0);
    // Typing alters the host's own buffer at once, but the host is notified only on Enter.
    if (ImGui::InputText(e.id, e.path, size_t(e.path_size), ImGuiInputTextFlags_EnterReturnsTrue))
      EntryChanged(m, hc, i);
    look_tap(e.id, e.disabled == 0);
    bool choose = ImGui::Button("Choose folder");
    look_tap("Choose folder", e.disabled == 0);
    ImGui::EndDisabled();
    if (choose && !e.disabled) {
      PickRequest r;
      r.kind = 2;
      r.title = e.id;
      r.start_path = e.path;
      // The pick can finish after this frame, so the callback captures the index and not the
      // reference e. The model and the host controls must still exist when it runs.
      r.on_done = [m, hc, i](const char *folder) {
        // Re-read the entry: the host's table may have changed since.
        if (!folder || i >= hc->system_count || !hc->system_entries) return;
        OvraneLauncherCHostFolder &entry = hc->system_entries[i];
        size_t n = strlen(folder);
        // A folder that does not fit is dropped whole, not cut short: a path_size of 10 accepts 9
        // characters, and n + 1 copies the terminator too.
        if (!entry.path || entry.path_size < 2 || n >= size_t(entry.path_size)) return;
        memcpy(entry.path, folder, n + 1);
        EntryChanged(m, hc, i);
      };
      ui_pick(m, std::move(r));
    }
    ImGui::PopID();
  }
}
