// The dashboard's controller panel: the player strip, the player cards,
// the fixed-controller card and their small drawing pieces.
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bindings/ctl_local.h"
#include "bindings/ctl_panels.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "shell/launcher_sources.h"
#include "lobby/lobby_match.h"
#include "theme/ui_text.h"

using namespace ctl_local;

namespace {

const char kNegconTip[] =
    "Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger (or Cross / Square). A: "
    "Circle. B: Triangle. R: R1. L: L1.";

// Pad buttons held on the previous frame, for the strip's press edges.
uint32_t s_strip_buttons = 0;

bool HostSources() {
  const OvraneLauncherCHostControls *c = ovrane_launcher_host_controls();
  return c && c->get_input_source && c->set_input_source;
}

bool ValidPlayer(int player) { return player >= 0 && player < 8; }

int Source(const LauncherModel *m, int player) { return m->settings.player_source[player]; }

bool HasModeList(const LauncherModel *m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

bool ModesOffered(const LauncherModel *m) { return m->desc.pad_modes_offered && m->desc.analog_offered; }

// The pad picture of a player's card.
LauncherTexture PadPicture(const LauncherModel *m, int player) {
  const LauncherBackendTextures *tx = launcher_backend_textures();
  if (!tx) return LauncherTexture{};
  if (m->profile && m->profile->pad_image_analog) {
    bool analog = (Source(m, player) != 1 || HasModeList(m)) && m->settings.pad_mode[player] != 2;
    return analog ? tx->pad_analog : tx->pad_digital;
  }
  return tx->pad;
}

// Buttons of every open pad held now.
uint32_t HeldPadButtons() {
  uint32_t held = 0;
  for (int i = 0, n = SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0; i < n; ++i) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id >= 0) held |= launcher_input_gamepad_button_mask(uint32_t(id));
  }
  return held;
}

// The player's chosen gamepad is in this frame's list of connected pads
// (by its instance, or by its identity when none is reserved).
bool PadPresent(const LauncherModel *m, int player) {
  const int32_t ref = m->settings.pad_ref[player];
  const char *guid = m->settings.gamepad_guid[player];
  for (int k = 0; k < std::min(g_pad_count, 8); k++) {
    if (ref > 0 ? int32_t(g_pads[k].instance_id) == ref - 1 : guid[0] && !strcmp(g_pads[k].guid, guid))
      return true;
  }
  return false;
}

// A keyboard or pointer source is always there; a gamepad only while it is
// plugged in.
bool Connected(const LauncherModel *m, int player) {
  if (player == 0 && HostSources()) return host_selected_pad_live() != 0;
  const int source = Source(m, player);
  return source == 2 ? PadPresent(m, player) : source != 0;
}

void SourceCombo(LauncherModel *m, int player, float width) {
  const char *preview =
      player == 0 && HostSources() ? host_source_label() : T(launcher_model_player_src_label(m, player));
  std::string shown = preview ? preview : "";
  ImGui::SetNextItemWidth(width);
  if (ui_text_begin_combo("##src", shown.c_str())) {  // a pad's (renamable) name
    draw_source_selectables(m, player);
    ImGui::EndCombo();
  }
  look_tap(("combo:src=" + shown).c_str(), true);
}

// Player 1 of a PlayStation mouse pair: which port holds the mouse.
void MousePortCombo(LauncherModel *m, float width) {
  int port = launcher_model_mouse_pair_port(m);
  if (port == 0) return;
  const char *labels[2] = {T("Mouse in port 1"), T("Mouse in port 2")};
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##mouse_port", labels[port == 2 ? 1 : 0])) {
    for (int i = 0; i < 2; i++)
      if (ImGui::Selectable(labels[i], port == i + 1)) launcher_model_set_mouse_pair_port(m, i + 1);
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:mouse_port=") + labels[port == 2 ? 1 : 0]).c_str(), true);
}

// The status after the Configure button, centred in `half` on its 32-pixel row.
void Status(const LauncherModel *m, const LauncherTheme &t, int player, float half) {
  bool on = Connected(m, player);
  const char *text = on ? T("connected") : T("not assigned");
  LngColor colour = on ? t.good : t.text_muted;
  float indent = (half - (ImGui::CalcTextSize(text).x + 18)) / 2;
  // Text on this line sits lower by the line's text offset (the button's
  // frame padding); the row is the Configure button's.
  float row_top = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  float offset = ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
  ImVec2 at = ImGui::GetCursorPos();
  ImGui::SetCursorPos(
      ImVec2(at.x + std::max(0.0f, indent), row_top + (32 - ImGui::GetTextLineHeight()) / 2 - offset));
  draw_dot(on, U32(t.good), U32(t.text_muted));
  Text(text, colour);
}

bool ConfigureButton(LauncherModel *m, int player, ImVec2 size) {
  bool pressed = Button(T("Configure"), size);
  if (pressed) launcher_model_open_config(m, player);
  return pressed;
}

void PadModeButtons(LauncherModel *m, const LauncherTheme &t, int player, float card) {
  LauncherPadModeOption options[kPadModeOptionsMax];
  int count = pad_mode_options(m, options);
  if (count <= 0) return;
  float w = (card - (count - 1) * 4) / count;
  for (int i = 0; i < count; i++) {
    if (i > 0) ImGui::SameLine(0, 4);
    ImGui::PushID(i);
    bool current = m->settings.pad_mode[player] == options[i].mode;
    if (current) {
      ImGui::PushStyleColor(ImGuiCol_Button, V4(t.accent));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, V4(t.accent));
      ImGui::PushStyleColor(ImGuiCol_Text, V4(t.accent_text));
    }
    bool enabled = !(options[i].mode == 1 && Source(m, player) == 1 && !HasModeList(m));
    if (Button(T(options[i].label), ImVec2(w, 28), enabled)) launcher_model_set_pad_mode(m, player, options[i].mode);
    if (current) ImGui::PopStyleColor(3);
    if (options[i].mode == 3) Tooltip(T(kNegconTip));
    ImGui::PopID();
  }
}

// The pad-mode combo of the tabbed card.
void PadTypeCombo(LauncherModel *m, int player, float width) {
  LauncherPadModeOption options[kPadModeOptionsMax];
  int count = pad_mode_options(m, options);
  bool keyboard_fixed = Source(m, player) == 1 && !HasModeList(m);
  int mode = m->settings.pad_mode[player];
  if (keyboard_fixed && mode == 1) mode = 2;
  const char *preview = "\xE2\x80\x94";  // an em dash: no mode
  for (int i = 0; i < count; i++)
    if (options[i].mode == mode) preview = T(options[i].label);
  ImGui::BeginDisabled(!m->desc.analog_offered);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##padtype", preview)) {
    for (int i = 0; i < count; i++) {
      ImGui::PushID(i);
      bool disabled = keyboard_fixed && options[i].mode == 1;
      ImGui::BeginDisabled(disabled);
      if (ImGui::Selectable(T(options[i].label), options[i].mode == mode))
        launcher_model_set_pad_mode(m, player, options[i].mode);
      ImGui::EndDisabled();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  look_tap((std::string("combo:padtype=") + preview).c_str(), m->desc.analog_offered != 0);
}

const char *ModeLabel(int mode) {
  switch (mode) {
    case 1: return "Analog";
    case 2: return "D-Pad";
    case 3: return "NeGcon";
    default: return "Pad";
  }
}

// A player's card: the bordered child "player%d" (IDs under the player)
// and its eyebrow; CloseCard ends it.
void OpenCard(const LauncherModel *m, int player, float width) {
  char text[96];
  snprintf(text, sizeof text, "player%d", player);
  ImGui::PushID(player);
  begin_auto_container(text, width, true, 0);
  if (player == 0 && m->netplay_on)
    snprintf(text, sizeof text, "%s %d / %s", T("PLAYER"), np_guess_local_seat(m) + 1, T("NETPLAY"));
  else
    snprintf(text, sizeof text, "%s %d", T("PLAYER"), player + 1);
  eyebrow_tracked(text);
}

void CloseCard() {
  end_auto_container();
  ImGui::PopID();
}

}  // namespace

extern "C" {

void draw_dot(bool filled, uint32_t fill, uint32_t outline) {
  float h = ImGui::GetTextLineHeight();
  ImVec2 at = ImGui::GetCursorScreenPos();
  // Level with the text that follows on the line.
  ImVec2 centre(at.x + 5, at.y + ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset + h / 2);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (filled)
    dl->AddCircleFilled(centre, 5, fill);
  else
    dl->AddCircle(centre, 5, outline, 0, 1.5f);
  ImGui::Dummy(ImVec2(10, h));
  ImGui::SameLine(0, 8);
}

void image_fit_centered(LauncherTexture texture, float max_w, float max_h, float available_w) {
  if (texture.id && texture.width > 0 && texture.height > 0) {
    float s = std::min(max_w / texture.width, max_h / texture.height);
    float w = texture.width * s, h = texture.height * s;
    float indent = (available_w - w) / 2;
    if (indent > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    ImGui::Image((ImTextureID)(intptr_t)texture.id, ImVec2(w, h));
    return;
  }
  float indent = (available_w - max_w) / 2;
  if (indent > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
  ImGui::Dummy(ImVec2(std::max(0.0f, max_w), std::max(0.0f, max_h)));
}

int pad_mode_options(const LauncherModel *m, LauncherPadModeOption *options) {
  if (!options) return 0;
  int n = 0;
  if (m && HasModeList(m)) {
    for (int i = 0; i < m->profile->pad_mode_count && n < kPadModeOptionsMax; i++) {
      int mode = m->profile->pad_modes[i].mode;
      options[n++] = {mode, ModeLabel(mode)};
    }
  } else {
    options[n++] = {1, "Analog"};
    options[n++] = {2, "D-Pad"};
  }
  if (launcher_model_negcon_mode_available(m) && n < kPadModeOptionsMax) options[n++] = {3, "NeGcon"};
  return n;
}

int draw_player_strip(LauncherModel *m, const LauncherTheme *theme) {
  const int n = launcher_model_player_tabs(m);
  if (n <= 0) return launcher_model_controller_port(m, 0);
  const LauncherTheme &t = Th(theme);
  const OvuPlayerTabsLook look = dash_tabs_look(t);
  int ports[8];
  bool connected[8];
  char labels[8][32];
  float widest = 0;
  const int tabs = std::min(n, 8);
  for (int k = 0; k < tabs; k++) {
    ports[k] = launcher_model_controller_port(m, k);
    snprintf(labels[k], sizeof labels[k], "%s %d", T("Player"), ports[k] + 1);
    connected[k] = launcher_model_fixed_controller(m, ports[k]) != nullptr ||
                   (ValidPlayer(ports[k]) && Connected(m, ports[k]));
    widest = std::max(widest, ImGui::CalcTextSize(labels[k]).x);
  }

  int selected = launcher_model_player_tab(m);
  const int stored = selected;
  uint32_t held = HeldPadButtons();
  uint32_t pressed = held & ~s_strip_buttons;
  s_strip_buttons = held;
  const uint32_t kLeft = 1u << SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kRight = 1u << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
  int moved = -1;
  bool blocked = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
                 ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
                 (held & (1u << SDL_CONTROLLER_BUTTON_X));
  bool left = pressed & kLeft, right = pressed & kRight;
  if (!blocked && left != right) {
    selected = right ? (selected + 1) % tabs : (selected + tabs - 1) % tabs;
    moved = selected;
  }

  const float avail = ImGui::GetContentRegionAvail().x;
  const float gap = look.gap;
  int per_row = std::min(tabs, 4);
  auto tab_width = [&](int r) { return (avail - (r - 1) * gap) / r; };
  if (per_row > 2 && tab_width(per_row) < widest + 32) per_row = 2;
  if (per_row > 1 && tab_width(per_row) < widest + 32) per_row = 1;
  const float w = std::max(1.0f, tab_width(per_row));

  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImGui::PushID("player_tabs");
  for (int k = 0; k < tabs; k++) {
    if (k % per_row != 0) ImGui::SameLine(0, gap);
    ImGui::PushID(k);
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImVec2 p1(p0.x + w, p0.y + look.tab_height);
    if (moved == k) ImGui::SetKeyboardFocusHere();
    bool clicked = ImGui::InvisibleButton("##tab", ImVec2(w, look.tab_height));
    bool hovered = ImGui::IsItemHovered();
    look_tap((std::string("tab:") + labels[k]).c_str(), true);
    bool is_selected = k == selected;
    if (is_selected) {
      dl->AddRectFilled(p0, p1, look.panel, look.rounding);
      dl->AddRect(p0, p1, look.border, look.rounding, 0, 1.0f);
      dl->AddRectFilled(ImVec2(p0.x + look.rounding, p1.y - 3), ImVec2(p1.x - look.rounding, p1.y), look.accent);
    } else {
      dl->AddRectFilled(p0, p1, hovered ? look.control_hovered : look.control, look.rounding);
    }
    float label_w = ImGui::CalcTextSize(labels[k]).x;
    float bx = p0.x + (w - (label_w + 16)) / 2;
    float cy = (p0.y + p1.y) / 2;
    if (connected[k])
      dl->AddCircleFilled(ImVec2(bx + 5, cy), 5, look.good);
    else
      dl->AddCircle(ImVec2(bx + 5, cy), 5, look.text_muted, 0, 1.5f);
    dl->AddText(ImVec2(bx + 16, cy - ImGui::GetTextLineHeight() / 2), is_selected ? look.text : look.text_muted,
                labels[k]);
    if (clicked) selected = k;
    ImGui::PopID();
  }
  ImGui::PopID();
  if (selected != stored) launcher_model_set_player_tab(m, selected);
  return ports[selected];
}

void draw_player_panel(LauncherModel *m, const LauncherTheme *theme, int player, float width) {
  if (!m || !ValidPlayer(player)) return;
  const LauncherTheme &t = Th(theme);
  OpenCard(m, player, width);
  const float card = ImGui::GetContentRegionAvail().x;
  image_fit_centered(PadPicture(m, player), 120, 78, card);
  ImGui::Dummy(ImVec2(0, 6));
  if (ModesOffered(m) && !launcher_model_source_is_pointer(Source(m, player))) {
    PadModeButtons(m, t, player, card);
    ImGui::Dummy(ImVec2(0, 6));
  }
  SourceCombo(m, player, card);
  if (player == 0) MousePortCombo(m, card);
  ImGui::Dummy(ImVec2(0, 4));
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float half = (card - spacing) / 2;
  ConfigureButton(m, player, ImVec2(half, 32));
  ImGui::SameLine();
  Status(m, t, player, card - half - spacing);
  if (player < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, player, card);
  }
  CloseCard();
}

void draw_player_card(LauncherModel *m, const LauncherTheme *theme, int player, float width) {
  if (!m || !ValidPlayer(player)) return;
  const LauncherTheme &t = Th(theme);
  OpenCard(m, player, width);
  const bool wide = width >= 480;
  const LauncherTexture picture = PadPicture(m, player);
  float top = 0;
  if (wide) {
    top = ImGui::GetCursorPosY();
    image_fit_centered(picture, 132, 86, 132);
    ImGui::SameLine(0, 18);
    ImGui::BeginGroup();
  } else {
    image_fit_centered(picture, 120, 78, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 6));
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  if (m->desc.pad_modes_offered) {
    float type_w = wide ? 150 : (avail - spacing) * 0.4f;
    float src_w = wide ? std::min(300.0f, avail - type_w - spacing) : (avail - spacing) * 0.6f;
    ImGui::BeginGroup();
    Text(T("Type"), t.text_muted);
    PadTypeCombo(m, player, type_w);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    Text(T("Input"), t.text_muted);
    SourceCombo(m, player, src_w);
    ImGui::EndGroup();
  } else {
    Text(T("Input"), t.text_muted);
    SourceCombo(m, player, wide ? std::min(300.0f, avail) : avail);
  }
  if (player == 0) MousePortCombo(m, wide ? std::min(300.0f, avail) : avail);
  ImGui::Dummy(ImVec2(0, 4));
  ImVec2 configure = wide ? ImVec2(150, 32) : ImVec2((avail - spacing) / 2, 32);
  ConfigureButton(m, player, configure);
  ImGui::SameLine();
  Status(m, t, player, wide ? std::min(avail - configure.x - spacing, 180.0f) : avail - configure.x - spacing);
  if (player < launcher_model_pak_ports(m)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, player, wide ? std::min(300.0f, avail) : avail);
  }
  if (wide) {
    // The controls stay at least as tall as the picture beside them.
    float bottom = ImGui::GetCursorPosY();
    if (bottom < top + 86) ImGui::Dummy(ImVec2(0, top + 86 - bottom));
    ImGui::EndGroup();
  }
  CloseCard();
}

void draw_fixed_controller(const OvraneLauncherCFixedController *f, const LauncherTheme *theme, float width) {
  if (!f) return;
  const LauncherTheme &t = Th(theme);
  begin_auto_container("fixed_controller", width, true, 0);
  eyebrow_tracked(T(f->name ? f->name : ""));
  const LauncherBackendTextures *tx = launcher_backend_textures();
  if (tx && tx->fixed_controller.id) {
    image_fit_centered(tx->fixed_controller, 120, 78, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 6));
  }
  int device = 0;
  if (f->device_labels && f->device_count > 0) {
    if (f->device_caption && f->device_caption[0]) Text(T(f->device_caption), t.text_muted);
    device = f->selected_device ? std::clamp(*f->selected_device, 0, f->device_count - 1) : 0;
    if (f->selected_device) *f->selected_device = device;
    const char *preview = f->device_labels[device] ? f->device_labels[device] : "";
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ui_text_begin_combo("##fixed_device_choice", preview)) {
      for (int i = 0; i < f->device_count; i++) {
        ImGui::PushID(i);
        if (ui_text_selectable(f->device_labels[i] ? f->device_labels[i] : "", i == device) && f->selected_device)
          *f->selected_device = device = i;
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    look_tap((std::string("combo:fixed_device_choice=") + preview).c_str(), true);
  }
  if (f->note && f->note[0]) Text(T(f->note), t.text_muted);
  if (f->description && f->description[0]) Wrapped(T(f->description), t.text);
  if (f->microphone_gain_db) {
    Text(T("Microphone boost"), t.text_muted);
    int gain = std::clamp(*f->microphone_gain_db, 0, 30);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::SliderInt("##fixed_input_gain", &gain, 0, 30, "+%d dB");
    *f->microphone_gain_db = std::clamp(gain, 0, 30);
    look_tap("slider:fixed_input_gain", true);
  }
  if (f->test) {
    OvraneLauncherCFixedControllerReport report;
    memset(&report, 0, sizeof report);
    f->test(f->user, 0, device, &report);
    if (report.active) {
      if (Button(T("Stop microphone test"), ImVec2(0, 0))) f->test(f->user, 2, device, &report);
    } else if (Button(T("Test microphone"), ImVec2(0, 0))) {
      f->test(f->user, 1, device, &report);
    }
    report.detail[sizeof report.detail - 1] = 0;
    report.status[sizeof report.status - 1] = 0;
    if (report.active) ImGui::ProgressBar(std::clamp(report.level, 0.0f, 1.0f), ImVec2(-FLT_MIN, 10), "");
    if (report.status[0]) Text(report.status, t.text_muted);
    if (report.detail[0]) Wrapped(report.detail, t.text);
  }
  end_auto_container();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || m->desc.controller_panel_hidden) return;
  const LauncherTheme &t = Th(theme);
  const float spacing = t.gap_sm, gap = t.gap_md;
  const int port = draw_player_strip(m, theme);
  const float avail = ImGui::GetContentRegionAvail().x;
  const bool has_pak = port >= 0 && port < launcher_model_pak_ports(m);
  const bool wide = avail >= 600 + gap;
  if (const OvraneLauncherCFixedController *fixed = launcher_model_fixed_controller(m, port)) {
    ImGui::Dummy(ImVec2(0, spacing));
    bool half = !launcher_model_dashboard_tabbed(m) && has_pak && wide;
    draw_fixed_controller(fixed, theme, half ? (avail - gap) / 2 : avail);
    return;
  }
  if (launcher_model_dashboard_tabbed(m)) {
    // The room left, and never less than the card: below a tall panel the
    // room may be none at all.  A column as tall as its content has no room
    // of its own (what is left is its last measure), so there the card's
    // height is taken; filling it would grow the column every frame.
    const float room = look_in_auto_container() ? 0 : ImGui::GetContentRegionAvail().y;
    begin_auto_container("pc_tab", avail, false, 0, room);
    draw_player_card(m, theme, port, avail);
    end_auto_container();
    return;
  }
  if (launcher_model_player_tabs(m) > 0) ImGui::Dummy(ImVec2(0, spacing));
  const float w = has_pak && wide ? (avail - gap) / 2 : avail;
  begin_auto_container("pc", w, false, 0);
  draw_player_panel(m, theme, port, w);
  end_auto_container();
  if (has_pak && launcher_model_n64_pak_kind(m, port) == 1) {
    if (wide)
      ImGui::SameLine(0, gap);
    else
      ImGui::Dummy(ImVec2(0, gap));
    draw_pak_card(m, theme, port, w);
  }
}

}  // extern "C"
