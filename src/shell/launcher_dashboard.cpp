// The dashboard layout and the footer bar (see launcher_dashboard.h).
//
// Sections: the dashboard's columns; the footer's left-hand controls; the
// play area with its blocking-reason tooltip.
#include "shell/launcher_dashboard.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_gamepad.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_select.h"
#include "theme/launcher_theme.h"
#include "shell/launcher_views.h"
#include "shell/launcher_views_online.h"

float g_game_visible_h = 0;
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

LauncherTestDraw s_test_draw = nullptr;
void *s_test_draw_user = nullptr;
uint32_t s_pad_buttons = 0;  // focus buttons held on the previous frame

const char *T(const char *text) { return launcher_i18n_text(text); }
bool Empty(const char *s) { return !s || !s[0]; }
// GetColorU32 also multiplies in the current style alpha, so a colour made here fades with the
// widgets around it; alpha_scale is applied to the theme colour's own alpha first.
ImU32 U32(LngColor c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale)); }

void Draw(const LauncherPanel *panel, LauncherModel *m, const LauncherTheme *theme) {
  if (panel && panel->draw) panel->draw(m, theme);
}

// Draws each present panel, with a gap of `gap` between drawn ones.
void DrawSpaced(const LauncherPanel *const *panels, int count, LauncherModel *m, const LauncherTheme *theme,
                float gap) {
  // The gap goes in front of a panel, and only once another has been drawn, so a null slot leaves
  // neither a double gap nor one at the top.
  bool first = true;
  for (int i = 0; i < count; ++i) {
    if (!panels[i]) continue;
    if (!first) ImGui::Dummy(ImVec2(0, gap));
    first = false;
    Draw(panels[i], m, theme);
  }
}

}  // namespace

extern "C" {

// Both pointers are kept as given until the next call, so user has to stay valid for as long as
// draw is set.
void launcher_views_set_test_draw(LauncherTestDraw draw, void *user) {
  s_test_draw = draw;
  s_test_draw_user = user;
}

void draw_dashboard(LauncherModel *m, const LauncherTheme *theme, int width) {
  // Runs ahead of the null checks and the layout hints: the test drawing gets the model and theme
  // just as passed, and the g_ hints keep their earlier values.
  if (s_test_draw) {
    s_test_draw(m, theme, float(width), s_test_draw_user);
    return;
  }
  if (!m || !theme) return;
  // Read before any container opens, since inside a child window GetWindowHeight would report the
  // child's height.
  g_game_visible_h = ImGui::GetWindowHeight();
  g_save_fill_h = false;
  const char *const *list = m->profile ? m->profile->dashboard_panels : nullptr;
  const LauncherPanel *game = find_composed(list, "game", m);
  const LauncherPanel *controller = find_composed(list, "controller", m);
  const LauncherPanel *save = find_composed(list, "save", m);
  const LauncherPanel *tpak = find_composed(list, "tpak", m);
  const LauncherPanel *identity = find_composed(list, "identity", m);
  const float G = theme->gap_md;

  // In a narrow window the panels stack with save last, and both fill hints stay off, so neither
  // game nor save is told to take the remaining height.
  if (width < 820) {
    g_game_fill_h = false;
    const LauncherPanel *order[] = {game, controller, tpak, identity, save};
    bool first = true;
    for (const LauncherPanel *p : order) {
      if (!p) continue;
      if (!first) ImGui::Spacing();
      first = false;
      g_save_fill_h = false;
      if (p != controller) {
        Draw(p, m, theme);
        continue;
      }
      // A column of panels each as tall as its content: the tabbed card,
      // which takes the room left in a region of its own, would leave none
      // for the panels below it.
      begin_auto_container("dash_controller", 0, false, 0);
      Draw(p, m, theme);
      end_auto_container();
    }
    return;
  }

  if (!save) {
    // The cartridge case: the game panel fills its column.
    if (game) {
      g_game_fill_h = true;
      begin_container("dash_l", ImVec2(400, 0), false, 0);
      Draw(game, m, theme);
      ImGui::EndChild();
      // This return comes before SameLine because without a controller panel there is no right
      // column to place; tpak and identity are drawn only inside that column.
      if (!controller) return;
      ImGui::SameLine(0, G);
    } else if (!controller) {
      return;
    }
    begin_container("dash_r", ImVec2(0, 0), false, 0);
    Draw(controller, m, theme);
    const LauncherPanel *rest[] = {tpak, identity};
    for (const LauncherPanel *p : rest) {
      if (!p) continue;
      ImGui::Dummy(ImVec2(0, G));
      Draw(p, m, theme);
    }
    ImGui::EndChild();
    return;
  }

  if (game) {
    // The hint is a global that outlives the frame, so a true left by the layout without a save
    // panel has to be cleared before the game panel draws.
    g_game_fill_h = false;
    begin_auto_container("dash_l", 400, false, 0);
    Draw(game, m, theme);
    end_auto_container();
    ImGui::SameLine(0, G);
  }
  if (launcher_model_dashboard_tabbed(m)) {
    const LauncherPanel *order[] = {m->desc.controller_panel_hidden ? nullptr : controller, tpak, identity, save};
    // The width is measured after SameLine, so it is what remains beside the game panel, capped at
    // 608: 900 left gives 608, 500 left gives 500.
    begin_auto_container("dash_r", std::min(608.0f, ImGui::GetContentRegionAvail().x), false, 0);
    DrawSpaced(order, 4, m, theme, G);
    end_auto_container();
    return;
  }
  if (launcher_model_visible_player_count(m) < 3) {
    const LauncherPanel *order[] = {controller, tpak, identity, save};
    begin_auto_container("dash_r", 0, false, 0);
    DrawSpaced(order, 4, m, theme, G);
    end_auto_container();
    return;
  }
  // Many players: the controller cards scroll in their own box so the
  // save panel below keeps its room.
  float full = std::max(80.0f, ImGui::GetContentRegionAvail().y);
  begin_container("dash_r", ImVec2(0, full), false, ImGuiWindowFlags_NoScrollbar);
  const LauncherPanel *order[] = {tpak, identity, save};
  bool any = false;
  if (controller) {
    // Reserves 300 pixels plus one gap for the panels below, but keeps at least 100 for the cards.
    // With a gap of 12, 800 available gives 488, while 380 would give 68 and is raised to 100.
    float h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - G);
    begin_container("dash_ctrl", ImVec2(0, h), false, 0);
    Draw(controller, m, theme);
    ImGui::EndChild();
    any = true;
  }
  for (const LauncherPanel *p : order) {
    if (!p) continue;
    if (any) ImGui::Dummy(ImVec2(0, G));
    any = true;
    // The hint is on only while the save panel itself draws. Save is last in the order, so the
    // height it is told to fill is not needed by another panel.
    g_save_fill_h = p == save;
    Draw(p, m, theme);
    g_save_fill_h = false;
  }
  ImGui::EndChild();
}

int launcher_footer_block_reason(const LauncherModel *m, char *out, size_t size) {
  if (!out || size == 0) return 0;
  // Emptied first, so out is a valid string on the paths that write no text: a null model and the
  // identity explanation.
  out[0] = 0;
  if (!m) return 0;
  const char *noun = Empty(m->media_noun) ? "ROM" : m->media_noun;
  const char *bios_info = m->desc.bios_info;
  if (!Empty(bios_info) && launcher_model_bios_missing(m)) {
    snprintf(out, size, "Select the %s first", bios_info);
  } else if (m->desc.bios_offered && !m->bios_ok) {
    snprintf(out, size, "%s",
             launcher_model_bundled_bios_offered(m) ? "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."
                                                    : "Select a valid BIOS first.");
  } else if (!m->rom_selected || !strcmp(m->rom_size_text, "--")) {
    snprintf(out, size, "Select a valid %s first", noun);
  } else if (m->profile && m->profile->disc_layout == 1 && (m->disc_status == 0 || m->disc_status == 3)) {
    snprintf(out, size, "Select a verified %s first", noun);
  } else if (launcher_model_tpak_blocking_port(m) >= 0) {
    // The port counts from 0 and a negative one means that none blocks, so port 0 is shown as
    // Player 1.
    snprintf(out, size, "Select a cartridge and battery save for Player %d's Transfer Pak",
             launcher_model_tpak_blocking_port(m) + 1);
  } else if (m->setup_busy) {
    snprintf(out, size, "Wait for the current setup job to finish");
  } else if (!Empty(m->rom_verdict_text)) {
    // Reached only when the earlier checks pass. The caller must then build its tooltip from the
    // model's headline and rom_verdict_text, because out is still empty.
    return 1;
  } else {
    snprintf(out, size, "Select a valid %s first", noun);
  }
  return 0;
}

void draw_footer(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  ImGuiStyle &style = ImGui::GetStyle();
  const ImVec2 origin = ImGui::GetCursorPos();
  // Positions below are computed from this starting cursor rather than flowed, so a control that
  // is not shown does not shift the others. They are window coordinates; the separator needs
  // screen coordinates for the draw list.
  const float x0 = origin.x, y0 = origin.y, W = ImGui::GetContentRegionAvail().x;
  const ImVec2 cta(210, 46);
  // 1: the separator, border at the left fading into accent2.
  {
    ImVec2 s = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 l = U32(theme->border, 0.2f), r = U32(theme->accent2, 0.7f);
    dl->AddRectFilledMultiColor(s, ImVec2(s.x + W, s.y + 1.5f), l, r, r, l);
  }
  const float Y = y0 + 1.5f + 22.25f;

  // 3: settings.
  if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
    // The 34 pixel button is centred in the 46 pixel row: (46 - 34) / 2 = 6.
    ImGui::SetCursorPos(ImVec2(x0, Y + 6));
    if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    look_tap("Restore Defaults", true);
  }
  // 4: dashboard.
  if (m->view == 0 && !is_ps2_host(m)) {
    const OvraneLauncherCHostControls *hc = ovrane_launcher_host_controls();
    bool skip_shown = !hc || !hc->hide_skip_launcher;
    ImGui::SetCursorPos(ImVec2(x0, Y + (46 - ImGui::GetFrameHeight()) / 2));
    if (skip_shown) {
      // The checkbox flips only this local copy; the change goes through the model call, and the
      // box is drawn from the settings again on the next frame.
      bool on = m->settings.skip_launcher != 0;
      if (ImGui::Checkbox(T("Skip launcher on boot"), &on)) launcher_model_request_skip_toggle(m);
      look_tap("checkbox:Skip launcher on boot", true);
    }
    if (launcher_model_record_replay_available(m)) {
      // Without the skip checkbox there is no item in this row to continue, and the cursor set
      // above already places this one.
      if (skip_shown) ImGui::SameLine(0, 18);
      bool on = m->settings.record_replay != 0;
      if (ImGui::Checkbox(T("Record replay"), &on)) launcher_model_toggle_record_replay(m);
      look_tap("checkbox:Record replay", true);
      if (look_hovered_for(kLookHoverNormal)) {
        const char *tip = launcher_model_record_replay_tooltip(m);
        tip = tip ? tip : T("Record this session's inputs to a replay file.");
        ImGui::SetTooltip("%s", tip);
        look_tap_text("tooltip:", tip);
      }
    }
  }
  // 5: the lobby views carry the online footers in place of this one.
  if (m->view == 3) return draw_lobby_list_footer(m, theme, x0, Y, W);
  if (m->view == 7) return draw_lobby_room_footer(m, theme, x0, Y, W);

  // 6a: the pad's right face button, Start or Backspace takes keyboard
  // focus to PLAY when nothing else wants the keys.
  uint32_t held = 0;
  for (int i = 0, n = SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0; i < n; ++i) {
    // SDL gives -1 when the device cannot be identified, for instance when it was just unplugged;
    // the check below skips it before the cast to unsigned.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id >= 0)
      held |= launcher_input_gamepad_button_mask(uint32_t(id)) &
              ((1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_START));
  }
  // Keeps only buttons that are down now and were up before, so holding one counts once. With B
  // (bit 1) held and Start (bit 6) added, 66 & ~2 leaves 64; the next frame leaves 0.
  bool pad_pressed = (held & ~s_pad_buttons) != 0;
  // Stored even when focus is refused below, so a button pressed while a popup is open does not
  // move the focus later, when the popup closes.
  s_pad_buttons = held;
  bool focus_play = !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
                    !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
                    (pad_pressed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false));

  // 6b, c.
  const bool in_game = m->desc.in_game != 0;
  // Places this button 12 pixels left of PLAY: with x0 = 0 and W = 1000 it spans 608 to 778 and
  // PLAY starts at 790.
  ImGui::SetCursorPos(ImVec2(x0 + W - 210 - 170 - 12, Y));
  if (in_game) {
    if (ImGui::Button(T("QUIT GAME"), ImVec2(170, 46))) m->action = 2;
    look_tap("QUIT GAME", true);
  } else if (m->netplay_on && m->view >= 0 && m->view <= 2) {
    if (ImGui::Button(T("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
    look_tap("NETPLAY", true);
  }
  if (m->view == 8) return;

  // 6d-f.
  const bool ok = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  ImGui::SetCursorPos(ImVec2(x0 + W - 210, Y));
  // Acts on the next item submitted, so nothing may be drawn between this call and the PLAY
  // button.
  if (focus_play) ImGui::SetKeyboardFocusHere();
  if (launcher_model_launch_announced(m)) {
    neon_cta("##play", T("Launching..."), cta, false, true);
    ImGui::SetItemDefaultFocus();
    return;
  }
  // The button is also enabled when the BIOS is what blocks play, so that a press can reach the
  // BIOS prompt below.
  bool pressed = neon_cta("##play", in_game ? T("RESUME") : T("PLAY"), cta, ok, true);
  // Asks about the last item, so it has to follow the button directly. The flag is needed because
  // a disabled item otherwise reports no hover, and the tooltip is for that case.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  // 6h.
  ImGui::SetItemDefaultFocus();
  if (pressed) {
    // The BIOS case is tested first because ok lets it through as well; otherwise such a press
    // would go on to resume or launch.
    if (launcher_model_bios_blocks_play(m))
      launcher_model_bios_play_prompt(m);
    else if (in_game)
      launch_play_now(m);
    else
      launcher_model_launch_request(m);
  }
  // 6g: why PLAY is disabled.  A click on the disabled button reports no
  // press under the toolkit's hit-testing, so it never reopens the setup.
  if (!ok && hovered) {
    char text[256];
    if (launcher_footer_block_reason(m, text, sizeof text)) {
      char headline[64];
      launcher_model_rom_headline(m, headline, sizeof headline);
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
      ImGui::TextUnformatted(headline);
      ImGui::PopTextWrapPos();
      // Broken at blanks only: a file name it gives stays whole.
      const float room = ImGui::GetFontSize() * 32 - ImGui::GetCursorPosX();
      // A negative position turns ImGui's own wrapping off, so the lines already broken by
      // wrap_at_blanks are not broken again inside a long name.
      ImGui::PushTextWrapPos(-1.0f);
      ImGui::TextUnformatted(wrap_at_blanks(m->rom_verdict_text, room).c_str());
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
      look_tap_text("tooltip:", headline);
      look_tap_text("tooltip:", m->rom_verdict_text);
    } else {
      // The text goes through "%s" because it can hold names from the model, where a percent sign
      // must not be read as a format.
      ImGui::SetTooltip("%s", text);
      look_tap_text("tooltip:", text);
    }
  }
  (void)style;
}

}  // extern "C"
