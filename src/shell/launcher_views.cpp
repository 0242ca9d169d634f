// The view switch, the global modal dialogs and the PLAY flow (see
// launcher_views.h).
#include "shell/launcher_views.h"
#include "shell/launcher_views_online.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "bindings/ctl_config.h"
#include "shell/launcher_backdrop.h"
#include "shell/launcher_backend.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_emoji.h"
#include "shell/launcher_gamepanel.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_select.h"
#include "shell/launcher_settings_page.h"
#include "theme/launcher_theme.h"
#include "theme/ui_text.h"
#include "shell/launcher_wizard.h"
#include "lobby/lobby_match.h"
#include "modscreens/mods_view.h"
#include "modscreens/mod_commit.h"
#include "shell/launcher_dashboard.h"

namespace {

// Optional observer of what is drawn. While it is null the helpers below draw as usual and report
// nothing. Labels are often handed over as pointers into temporary strings, so a tap that keeps a
// label must copy it.
LauncherViewsTap *s_tap = nullptr;
// Stands in when a provider reports a failed commit without giving a reason, so mod_notice still
// gets a readable text.
const char kCommitFailed[] = "The mod operation failed.";

const char *T(const char *text) { return launcher_i18n_text(text); }
ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }
// alpha_scale multiplies the colour's own alpha. A scale of 0 keeps the red, green and blue, which
// lets DrawAccentBar fade out without shifting towards black.
ImU32 U32(LngColor c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}
bool Empty(const char *s) { return !s || !s[0]; }

// Reports the rectangle of the last submitted ImGui item, so it must be called right after the
// item it describes and before another one is drawn.
void Tap(const char *label, bool enabled) {
  if (!s_tap) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  s_tap(label, a.x, a.y, b.x, b.y, enabled ? 1 : 0);
}

// A button that reports itself to the tap and never answers while disabled.
// An outside caption (a player's name) is shown whole, "##" and all.
bool Button(const char *label, ImVec2 size = ImVec2(0, 0), bool enabled = true, bool outside = false) {
  // The disabled state is a stack in ImGui: Begin and End hang on the same flag so that they stay
  // paired and later items are not greyed out.
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = outside ? ui_text_button(label, size) : ImGui::Button(label, size);
  if (!enabled) ImGui::EndDisabled();
  Tap(label, enabled);
  return pressed && enabled;
}

void TooltipWhenHovered(const char *text) {
  // Tests the last item, so it has to follow that item directly. ImGui reports a disabled item as
  // not hovered unless AllowWhenDisabled is passed, and the tooltips here mostly explain why a
  // button is disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", text);
    // A tooltip is not the last item and has no rectangle to report, hence the zeros. The prefix
    // lets a tap tell it from a button with the same words.
    if (s_tap) s_tap((std::string("tooltip:") + text).c_str(), 0, 0, 0, 0, 1);
  }
}

void TextWrapped(const char *text) {
  // Passed through "%s" because the text may come from a host or a provider, and a percent sign in
  // it must not be read as a format.
  ImGui::TextWrapped("%s", text);
  // Tested here as well as in Tap, so that the label string is not built on each frame when nobody
  // listens.
  if (s_tap) Tap((std::string("text:") + text).c_str(), true);
}
void TextColoured(LngColor c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, Col(c));
  TextWrapped(text);
  ImGui::PopStyleColor();
}

// Provider calls may throw; a throw counts as a failed call.
int CallCommit(const OvraneLauncherCModProvider *p, const char *rom) {
  // The caller must have checked p->commit. The exception stops here because the callers above are
  // extern "C" functions in the middle of a frame or of the PLAY flow.
  try {
    return p->commit(p->context, rom);
  } catch (...) {
    return 0;
  }
}
const char *ProviderError(const OvraneLauncherCModProvider *p) {
  // Accepts a null provider or a missing callback. The result is never null, but it may point to
  // memory of the provider, so callers copy it at once.
  const char *e = nullptr;
  if (p && p->last_error) {
    try {
      e = p->last_error(p->context);
    } catch (...) {
      e = nullptr;
    }
  }
  return Empty(e) ? kCommitFailed : e;
}
// The last-error slot's text as it is (null when there is none), for an
// answer that is no failure.
const char *ProviderNote(const OvraneLauncherCModProvider *p) {
  // Unlike ProviderError this adds no stock text, so the caller can tell "nothing to say" from a
  // real message.
  try {
    return p && p->last_error ? p->last_error(p->context) : nullptr;
  } catch (...) {
    return nullptr;
  }
}
const char *EffectiveRom(const LauncherModel *m) {
  // Gives the provider a non-null string even when no ROM path is known.
  const char *rom = launcher_model_effective_rom_path(m);
  return rom ? rom : "";
}

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------
void DrawBrand(const LauncherModel *m, const LauncherTheme *theme, float block_h) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (is_ps2_host(m)) {
    // Three slanted bars in place of a brand picture.
    ImDrawList *dl = ImGui::GetWindowDrawList();
    // With these sizes the bars start at 0, 14 and 28 pixels, and each one's top edge is shifted 6
    // pixels to the right of its foot.
    const float w = 10, h = 24, skew = 6, gap = 4;
    float y = at.y + (block_h - h) / 2;
    for (int i = 0; i < 3; ++i) {
      float x = at.x + i * (w + gap);
      dl->AddQuadFilled(ImVec2(x + skew, y), ImVec2(x + w + skew, y), ImVec2(x + w, y + h), ImVec2(x, y + h),
                        IM_COL32(40, 110, 230, 255));
    }
    // Draw-list shapes do not move the layout cursor. This reserves 3 * 14 + 6 = 48 pixels, so
    // that the title placed with SameLine does not land on the bars.
    ImGui::Dummy(ImVec2(3 * (w + gap) + skew, block_h));
    return;
  }
  bool named = m->profile && !Empty(m->profile->brand_image);
  // The picture is fitted into this box, which is wider when the profile names a brand image of
  // its own. Without a usable texture size the whole box is used.
  ImVec2 box = named ? ImVec2(130, 32) : ImVec2(44, 33);
  const LauncherBackendTextures *tx = launcher_backend_textures();
  ImVec2 size = box;
  if (tx && tx->brand.id && tx->brand.width > 0 && tx->brand.height > 0) {
    // The smaller ratio keeps the proportions and fits both sides: a 260x32 picture in the 130x32
    // box gets min(0.5, 1) = 0.5 and is drawn at 130x16. Pictures smaller than the box are
    // enlarged the same way.
    float s = std::min(box.x / tx->brand.width, box.y / tx->brand.height);
    size = ImVec2(tx->brand.width * s, tx->brand.height * s);
  }
  // Centres the picture in the header height. The cursor's line now starts lower than the header,
  // which DrawHeader corrects before it draws the title.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (block_h - size.y) / 2));
  if (tx && tx->brand.id)
    ImGui::Image((ImTextureID)(intptr_t)tx->brand.id, size);
  else
    ImGui::Dummy(size);
  (void)theme;
}

void DrawTitleBlock(const LauncherModel *m, const LauncherTheme *theme) {
  // The group makes title, wordmark and version one layout item, so the cursor ends below all of
  // them and DrawHeader can measure the height from it.
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title);
  // The font scale belongs to the window and stays until changed; without this reset the rest of
  // the header would be drawn at 1.55 as well.
  ImGui::SetWindowFontScale(1.0f);
  const LauncherBackendTextures *tx = launcher_backend_textures();
  if (tx && tx->wordmark.id && tx->wordmark.width > 0 && tx->wordmark.height > 0) {
    // Fits the wordmark into 240x20: one of 480x80 gets min(0.5, 0.25) = 0.25 and is drawn at
    // 120x20. It takes the place of the subtitle.
    float s = std::min(240.0f / tx->wordmark.width, 20.0f / tx->wordmark.height);
    ImGui::Image((ImTextureID)(intptr_t)tx->wordmark.id, ImVec2(tx->wordmark.width * s, tx->wordmark.height * s));
  } else if (m->subtitle[0]) {
    ImGui::TextColored(Col(theme->text_muted), "%s", m->subtitle);
  }
  const char *version = ovrane_launcher_get_game_version();
  // The translated text is itself the format string, so every translation of it must keep exactly
  // one %s.
  if (!Empty(version)) ImGui::TextColored(Col(theme->text_muted), T("Version %s"), version);
  ImGui::EndGroup();
}

// The caption of the lobby room: which mods the match runs with.
void ModsCaption(const LauncherModel *m, char *out, size_t size) {
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  // Without a mod provider there is nothing to say about mods, so the room gets a plain caption.
  if (!p) {
    snprintf(out, size, "%s", T("LOBBY"));
    return;
  }
  int count = 0;
  char first[128] = "";
  // A provider lacking either callback is treated as having no features, which ends in the vanilla
  // caption.
  int n = p->feature_count && p->feature_get ? p->feature_count(p->context) : 0;
  for (int i = 0; i < n; ++i) {
    OvraneLauncherCModFeature f{};
    // Only features that can be read, are enabled and are listed count towards the caption; the
    // others are passed over without stopping the loop.
    if (!p->feature_get(p->context, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f)) continue;
    // The count rises for each match, but the name is taken only from the first one, in the
    // provider's order.
    if (count++ == 0) launcher_local::Copy(first, f.name);
  }
  // Three enabled features with "A" first give "A +2 more", since the named one is taken off the
  // count. Translations must keep the %s and %d in this order.
  if (count == 0)
    snprintf(out, size, "%s", T("Mods: vanilla match"));
  else if (count == 1)
    snprintf(out, size, T("Mods: %s"), first);
  else
    snprintf(out, size, T("Mods: %s +%d more"), first, count - 1);
}

void DrawHeaderButtons(LauncherModel *m, const LauncherTheme *theme, float right) {
  const float w = 110, h = 34, gap = 6;
  ImGuiStyle &style = ImGui::GetStyle();
  float top = ImGui::GetCursorPosY();
  // The lobby shows a caption and no buttons. draw_ui puts the view back to 7 for as long as the
  // player is in the room, so a "< Back" here would have no lasting effect.
  if (m->view == 7) {
    char caption[256];
    ModsCaption(m, caption, sizeof caption);
    // Right-aligned by its measured width and centred in the 34 pixels that the buttons take in
    // the other views.
    ImGui::SetCursorPos(ImVec2(right - ImGui::CalcTextSize(caption).x, top + (h - ImGui::GetFontSize()) / 2));
    ImGui::TextColored(Col(theme->accent), "%s", caption);
    Tap((std::string("text:") + caption).c_str(), true);
    return;
  }
  // The entries are collected first because their total width must be known before the first one
  // can be placed. View 0 adds at most four and the other views at most two, so five slots are
  // enough; raise the size when adding more.
  struct Entry {
    const char *label;
    float width;
    int target;  // -1: the player-name button
    bool enabled;
    const char *tooltip;
  } entries[5];
  // Declared outside the branch that fills it, because an entry keeps a pointer to it until the
  // buttons are drawn further down.
  char shown_name[256];
  int n = 0;
  if (m->view == 0) {
    entries[n++] = {T("Settings"), w, 1, true, nullptr};
    if (m->desc.mod_provider) {
      // The button stays visible but disabled until the model allows the mods page, and only then
      // does it lose the tooltip with the reason.
      bool can = launcher_model_can_open_mods(m) != 0;
      entries[n++] = {T("Mods"), w, 4, can, can ? nullptr : T("Please select a valid game disc first.")};
    }
    if (m->desc.assist_offered) entries[n++] = {T("Dozuro Zodez"), w, 5, true, nullptr};
    if (!Empty(m->desc.credits_text)) entries[n++] = {T("Credits"), w, 6, true, nullptr};
  } else {
    // Only the two netplay pages 3 and 8 offer the name button, and only while netplay is on.
    if ((m->view == 3 || m->view == 8) && m->netplay_on) {
      // The name the other players see, emoji drawn in colour.
      const char *name = np_effective_name(m);
      emoji_display(name, shown_name, sizeof shown_name);
      entries[n++] = {name[0] ? shown_name : T("Set player name"), 170, -1, true, nullptr};
    }
    // Views 3 and 9 lead back to 8, the other views to the dashboard at 0. From view 3 it
    // therefore takes two presses to reach the dashboard.
    entries[n++] = {T("< Back"), w, (m->view == 3 || m->view == 9) ? 8 : 0, true, nullptr};
  }
  float total = 0;
  // The gap is counted between buttons only: three of 110 make 330 + 2 * 6 = 342, so the first
  // starts 342 pixels left of the right edge.
  for (int i = 0; i < n; ++i) total += entries[i].width + (i ? gap : 0);
  float x = right - total;
  for (int i = 0; i < n; ++i) {
    ImGui::SetCursorPos(ImVec2(x, top));
    const Entry &e = entries[i];
    // Target -1 marks the player-name button, whose caption comes from outside and is drawn
    // literally. The other captions are the launcher's own.
    if (Button(e.label, ImVec2(e.width, h), e.enabled, e.target == -1)) {
      if (e.target >= 0)
        launcher_model_set_view(m, e.target);
      else
        launcher_netplay_open_player_name(m);
    }
    if (e.tooltip) TooltipWhenHovered(e.tooltip);
    x += e.width + gap;
  }
  (void)style;
}

void DrawHeader(LauncherModel *m, const LauncherTheme *theme, float width) {
  ImVec2 start = ImGui::GetCursorPos();
  // An estimate of the title line at its 1.55 scale plus two frame heights. With a 16 pixel font
  // and 22 pixel frames it gives 24.8 + 44 = 68.8.
  float block_h = ImGui::GetFontSize() * 1.55f + ImGui::GetFrameHeight() * 2;
  DrawBrand(m, theme, block_h);
  ImGui::SameLine(0, 12);
  // SameLine returns to the line of the brand picture, which DrawBrand may have lowered to centre
  // it. This brings the title back to the top of the header.
  ImGui::SetCursorPosY(start.y);
  DrawTitleBlock(m, theme);
  // Measured before the cursor goes back up for the buttons; the taller of title block and brand
  // area decides where the header ends.
  float bottom = std::max(ImGui::GetCursorPosY(), start.y + block_h);
  ImGui::SetCursorPos(start);
  // Keeps the buttons inside the window when the width passed in is larger than its content area.
  float right = std::min(width, ImGui::GetWindowContentRegionMax().x);
  DrawHeaderButtons(m, theme, right);
  // Puts the cursor below both the left part and the buttons, so the accent bar does not cross
  // either of them.
  ImGui::SetCursorPos(ImVec2(start.x, std::max(bottom, ImGui::GetCursorPosY())));
}

// The accent rule under the header: strongest in the middle, faded to
// nothing at both ends, over a wider soft glow.
void DrawAccentBar(const LauncherTheme *theme) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 a = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x, mid = a.x + w / 2;
  // All three share the accent's hue and differ in alpha alone.
  ImU32 clear = U32(theme->accent, 0), solid = U32(theme->accent), glow = U32(theme->accent, 0.18f);
  // A gradient rectangle blends only between its corners and cannot peak in the middle, so each
  // layer is two mirrored halves meeting at mid. Corner colours run clockwise from the upper left.
  dl->AddRectFilledMultiColor(ImVec2(a.x, a.y - 2), ImVec2(mid, a.y + 4), clear, glow, glow, clear);
  dl->AddRectFilledMultiColor(ImVec2(mid, a.y - 2), ImVec2(a.x + w, a.y + 4), glow, clear, clear, glow);
  dl->AddRectFilledMultiColor(ImVec2(a.x, a.y), ImVec2(mid, a.y + 2), clear, solid, solid, clear);
  dl->AddRectFilledMultiColor(ImVec2(mid, a.y), ImVec2(a.x + w, a.y + 2), solid, clear, clear, solid);
  // Reserves the bar's height, as the draw-list calls above leave the cursor where it was.
  ImGui::Dummy(ImVec2(w, 6));
}

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------
void Eyebrow(const LauncherTheme *theme, const char *text) {
  // Translates the text itself, so callers pass the English key. TextColoured, in contrast,
  // expects text that is already translated.
  TextColoured(theme->accent, T(text));
  ImGui::Spacing();
}

void DrawModsView(LauncherModel *m, const LauncherTheme *theme) {
  // Drawn before the provider is looked at, so a host that offers only the ROM patch still gets a
  // working page.
  if (m->desc.rom_patch_offered) {
    draw_rom_patch(m, theme);
    ImGui::Dummy(ImVec2(0, 8));
  }
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!p) return;
  // Both callbacks are needed, one to count and one to read; with either missing the section is
  // left out.
  int diags = p->catalog_diagnostic_count && p->catalog_diagnostic_get ? p->catalog_diagnostic_count(p->context) : 0;
  if (diags > 0) {
    char header[96];
    snprintf(header, sizeof header,
             diags == 1 ? T("%d mod package could not be loaded") : T("%d mod packages could not be loaded"), diags);
    // Folded at first: the packages that did load come first.
    bool opened = ImGui::CollapsingHeader(header);
    Tap((std::string("header:") + header).c_str(), true);
    if (opened) {
      TextColoured(theme->text_muted,
                   T("These are not installed. Fix the manifest and restart, or run: quarrow validate <path>"));
      for (int i = 0; i < diags; ++i) {
        // Zeroed for each round, so a provider that fills only some fields leaves no text from the
        // previous diagnostic behind.
        OvraneLauncherCModDiagnostic d{};
        if (!p->catalog_diagnostic_get(p->context, i, &d)) continue;
        // The provider fills these fixed buffers. Ending them here keeps the reads below inside
        // the arrays even if a text used the full length.
        d.code[sizeof d.code - 1] = d.message[sizeof d.message - 1] = 0;
        // The finding's name, then what is wrong with it.
        if (d.code[0]) {
          ImGui::TextUnformatted(d.code);
          Tap((std::string("text:") + d.code).c_str(), true);
          ImGui::SameLine();
        }
        TextColoured(theme->warn, d.message);
      }
      ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
  }
  // The features page reads, switches and configures, so it needs all five callbacks. If one is
  // missing, the page falls back to the package list without showing the radio buttons.
  bool features = p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
                  p->feature_set_option;
  if (!features) {
    m->mod_show_packages = 1;
    draw_mod_packages(m, theme);
    return;
  }
  // This host gets no choice of page: the flag is forced to features on each frame, whatever value
  // it had before.
  if (is_ps2_host(m)) {
    m->mod_show_packages = 0;
  } else {
    if (ImGui::RadioButton(T("Features"), m->mod_show_packages == 0)) m->mod_show_packages = 0;
    // The radio labels are reported in English whatever the language, whereas Button reports the
    // caption as shown.
    Tap("radio:Features", true);
    ImGui::SameLine();
    if (ImGui::RadioButton(T("Installed packages"), m->mod_show_packages != 0)) m->mod_show_packages = 1;
    Tap("radio:Installed packages", true);
    ImGui::Spacing();
  }
  if (m->mod_show_packages == 0)
    draw_mod_features(m, theme);
  else
    draw_mod_packages(m, theme);
}

void DrawAssistView(LauncherModel *m, const LauncherTheme *theme) {
  // A child region scrolls by itself, and ImGui requires EndChild whatever BeginChild returned.
  ImGui::BeginChild("assist_tools_page");
  Eyebrow(theme, "ASSIST TOOLS / CHEATS");
  bool on = m->settings.assist_enabled != 0;
  if (ImGui::Checkbox(T("Enable Dozuro Zodez / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
  Tap("checkbox:Enable Dozuro Zodez / Cheats", true);
  const char *note = m->desc.assist_note;
  TextColoured(theme->text_muted,
               Empty(note) ? T("This optional host mode enables game-specific convenience features. The game window "
                               "should disclose when it is active.")
                           : note);
  // A range whose minimum equals its maximum leaves nothing to choose, so the slider is then left
  // out.
  if (m->desc.fast_forward_scale < 2 && m->desc.fast_forward_min < m->desc.fast_forward_max) {
    ImGui::Spacing();
    Eyebrow(theme, "FAST-FORWARD SPEED");
    TextColoured(theme->text_muted, T("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360);
    // The slider works on a copy and the setting is written only when it reports a change, so
    // merely showing the page does not alter the stored speed.
    int speed = m->settings.fast_forward_speed;
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->desc.fast_forward_min, m->desc.fast_forward_max,
                         "%dx"))
      m->settings.fast_forward_speed = speed;
    Tap("slider:##assist_fast_forward_speed", true);
  }
  if (m->desc.per_player_bindings && m->desc.assist_action_count > 0) draw_assist_binding_editor(m, theme, "assist_binds");
  ImGui::EndChild();
}

void DrawCreditsView(const LauncherModel *m, const LauncherTheme *theme) {
  ImGui::BeginChild("credits_page");
  Eyebrow(theme, "CREDITS");
  const char *text = m->desc.credits_text;
  // The header offers this page only when there is a text; the fallback covers view 6 being set in
  // another way.
  TextWrapped(Empty(text) ? T("Credits have not been supplied for this title.") : text);
  ImGui::EndChild();
}

void DrawBody(LauncherModel *m, const LauncherTheme *theme, float width) {
  // The numbers are the same view ids that the header buttons use as targets. An id not listed
  // draws an empty body, and the header still offers the way back to 0.
  switch (m->view) {
    case 0: draw_dashboard(m, theme, int(width)); break;
    case 1: draw_settings(m, theme); break;
    case 2: {
      // The page comes from the host's profile. Without a profile, a matching panel or a draw
      // function, the body stays empty.
      const LauncherPanel *panel =
          m->profile ? find_composed(m->profile->page_panels, "controller_config", m) : nullptr;
      if (panel && panel->draw) panel->draw(m, theme);
      break;
    }
    case 3: draw_netplay(m, theme); break;
    case 4: DrawModsView(m, theme); break;
    case 5: DrawAssistView(m, theme); break;
    case 6: DrawCreditsView(m, theme); break;
    case 7: draw_lobby(m, theme); break;
    case 8: draw_netplay_mode_page(m, theme); break;
    case 9: draw_netplay_signin_page(m, theme); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Global modals
// ---------------------------------------------------------------------------
// A centred modal that follows its model flag: opened while it is set,
// closed on the frame after it is cleared.
bool BeginModal(const char *title, bool open, float wrap_width, float width = 0) {
  // Opened once and not on every frame. The title is also the popup's id, so the calls here must
  // all get the same string.
  if (open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  // Set on each frame with the pivot in the middle, because the automatic size can change with the
  // text and the window must stay centred.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
    return false;
  // A popup can be closed only from inside its own Begin and End. The draw functions must
  // therefore still be called once after their flag is cleared, or the popup would not be closed
  // here.
  if (!open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  // The wrap position is relative to the window, so the cursor's offset is added. EndModal pops
  // it, which is why it may be called only after a true result.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  if (s_tap) s_tap((std::string("modal:") + title).c_str(), 0, 0, 0, 0, 1);
  return true;
}
void EndModal() {
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}

const char *BiosName(const LauncherModel *m, const char *path) {
  (void)m;
  // Null tells the callers that no file is chosen, and they then show OpenBIOS. Otherwise the
  // result points into path: "/bios/a.bin" gives "a.bin", and a path without a slash is returned
  // whole.
  if (Empty(path)) return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The generate button of both BIOS modals: the BIOS-prepare step's own
// label when there is one, else "Generate & rebuild…" with its reasons.
bool GenerateButton(const LauncherModel *m, bool file_chosen) {
  // With a BIOS-prepare step the button is always enabled, and file_chosen plays no part.
  if (launcher_model_bios_prepare_available(m)) return Button(launcher_model_bios_prepare_button(m));
  // Only chooses the tooltip's wording below; it does not decide whether the button is enabled.
  bool disc = launcher_model_disc_count(m) > 0 && launcher_model_disc_path(m, launcher_model_disc_selected(m)) &&
              launcher_model_disc_path(m, launcher_model_disc_selected(m))[0];
  bool step = m->desc.prepare_disc || m->desc.prepare_generate;
  bool enabled = file_chosen && step;
  bool pressed = Button(T("Generate & rebuild…"), ImVec2(0, 0), enabled);
  // The reasons are tried from the most basic: no generate step at all, then no disc, then the
  // general text. With a step and a disc but no BIOS file, the general text is shown.
  if (!enabled) {
    const char *why = !step ? T("Generate is unavailable (project/SDK not found).\nLaunch from Brimholt, or run the "
                                "game from its source tree (src/current).")
                      : disc ? T("Generate is unavailable.")
                             : T("Select a disc image first");
    TooltipWhenHovered(why);
  }
  return pressed;
}

void DrawBiosSwitchModal(LauncherModel *m, const LauncherTheme *theme) {
  if (!BeginModal(T("Switch BIOS?"), m->bios_switch_confirm_open != 0, 420)) return;
  bool open_bios = launcher_model_bundled_bios_offered(m) != 0;
  // The prepare step's own note, if it has one, replaces the general text about compiling the BIOS
  // in.
  if (launcher_model_bios_prepare_available(m) && !Empty(launcher_model_bios_prepare_note(m))) {
    TextWrapped(launcher_model_bios_prepare_note(m));
  } else {
    char text[512];
    snprintf(text, sizeof text, "%s%s",
             T("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C "
               "and rebuild the game binary with your current disc and toolchain."),
             open_bios ? T(" OpenBIOS switches never need this — use Use OpenBIOS instead.") : "");
    TextWrapped(text);
  }
  // This dialog is about the candidate, the BIOS being switched to. DrawBiosPlayModal shows the
  // path already in the settings instead.
  const char *name = BiosName(m, m->bios_candidate_path);
  if (name)
    TextWrapped((std::string(T("Selected:")) + " " + name).c_str());
  else
    TextWrapped(T("Selected: OpenBIOS"));
  if (m->bios_status_text[0]) TextColoured(theme->warn, m->bios_status_text);
  ImGui::Spacing();
  if (GenerateButton(m, m->bios_candidate_path[0] != 0)) launcher_model_bios_confirm_accept(m);
  // Offered only when the model offers the bundled BIOS; otherwise generating and cancelling are
  // the only ways out.
  if (open_bios) {
    ImGui::SameLine();
    if (Button(T("Use OpenBIOS"))) {
      launcher_model_bios_confirm_cancel(m);
      launcher_model_set_bios_path(m, "");
    }
  }
  ImGui::SameLine();
  if (Button(T("Cancel"))) launcher_model_bios_confirm_cancel(m);
  EndModal();
}

void DrawBiosPlayModal(LauncherModel *m, const LauncherTheme *theme) {
  if (!BeginModal(T("BIOS not ready to Play"), m->bios_play_prompt_open != 0, 440)) return;
  bool open_bios = launcher_model_bundled_bios_offered(m) != 0;
  if (launcher_model_bios_prepare_available(m) && !Empty(launcher_model_bios_prepare_note(m)))
    TextWrapped(launcher_model_bios_prepare_note(m));
  else if (open_bios)
    TextWrapped(T("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                  "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                  "selection."));
  else
    TextWrapped(T("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                  "and toolchain), or cancel and keep the current selection."));
  const char *name = BiosName(m, m->settings.bios_path);
  if (name)
    TextWrapped((std::string(T("Current selection:")) + " " + name).c_str());
  else
    TextWrapped(T("Current selection: OpenBIOS"));
  if (m->bios_status_text[0]) TextColoured(theme->warn, m->bios_status_text);
  ImGui::Spacing();
  // Here the file in the settings decides whether generating is possible, in step with the name
  // shown above.
  if (GenerateButton(m, m->settings.bios_path[0] != 0)) launcher_model_bios_play_generate(m);
  if (open_bios) {
    ImGui::SameLine();
    if (Button(T("Use OpenBIOS"))) launcher_model_bios_play_use_openbios(m);
  }
  ImGui::SameLine();
  if (Button(T("Cancel"))) launcher_model_bios_play_cancel(m);
  EndModal();
}

void DrawPgoModal(LauncherModel *m, const LauncherTheme *theme) {
  if (!BeginModal(T("Optimize FMV Playback?"), m->pgo_confirm_open != 0, 460)) return;
  TextWrapped(T("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
                "— do not close or interact with it), then rebuild the game with those profiles. Existing generated C "
                "is reused; the setup wizard is not run."));
  TextColoured(theme->warn, T("Expect several minutes. Keep this launcher open until training finishes, then the "
                              "optimized binary relaunches."));
  TextColoured(theme->text_muted, T("Each peer may run this independently for rollback netplay. Digests must still "
                                    "match."));
  ImGui::Spacing();
  if (Button(T("Start training"))) launcher_model_pgo_confirm_accept(m);
  ImGui::SameLine();
  if (Button(T("Cancel"))) launcher_model_pgo_confirm_cancel(m);
  EndModal();
}

void DrawFmvTimingModal(LauncherModel *m, const LauncherTheme *theme) {
  if (!BeginModal(T("Apply FMV Timing Opt?"), m->fmv_timing_confirm_open != 0, 460)) return;
  TextWrapped(T("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
                "It does not disable load-delay and does not run PGO training."));
  TextWrapped(T("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done."));
  TextWrapped(T("Both peers need the same load_charge_batch setting for matching rollback digests."));
  (void)theme;
  ImGui::Spacing();
  if (Button(T("Generate & rebuild"))) launcher_model_fmv_timing_confirm_accept(m);
  ImGui::SameLine();
  if (Button(T("Cancel"))) launcher_model_fmv_timing_confirm_cancel(m);
  EndModal();
}

void DrawSkipModal(LauncherModel *m) {
  const char *title = T("Skip the launcher on boot?");
  // The wrap width follows the translated title: one of 180 pixels gives 500, so a longer title
  // widens the text along with the dialog.
  if (!BeginModal(title, launcher_model_skip_confirm_open(m) != 0, ImGui::CalcTextSize(title).x + 320)) return;
  TextWrapped(T("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring "
                "it back."));
  ImGui::Spacing();
  if (Button(T("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
  ImGui::SameLine();
  if (Button(T("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
  EndModal();
}

void DrawRestoreModal(LauncherModel *m) {
  if (!BeginModal(T("Restore default settings?"), m->restore_defaults_open != 0, 420)) return;
  TextWrapped(T("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                "states are not changed."));
  ImGui::Spacing();
  if (Button(T("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
  ImGui::SameLine();
  if (Button(T("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
  EndModal();
}

void DrawGlobalModals(LauncherModel *m, const LauncherTheme *theme) {
  // Each of these is called whether or not its dialog is open; the ones in this section check
  // their own model flag through BeginModal.
  draw_setup_wizard_modal(m, theme);
  DrawBiosSwitchModal(m, theme);
  DrawBiosPlayModal(m, theme);
  DrawPgoModal(m, theme);
  DrawFmvTimingModal(m, theme);
  draw_builtin_picker_modal(m, *theme);
  DrawSkipModal(m);
  if (m->netplay_on) {
    draw_netplay_player_modal(m, theme);
    draw_netplay_online_modals(m, theme);
    draw_shell_online_modals(m, theme);
  }
  DrawRestoreModal(m);
}

}  // namespace

extern "C" {

int is_ps2_host(const LauncherModel *m) {
  // Each link is checked, so a missing model, profile or id simply counts as another host.
  return m && m->profile && m->profile->id && !strcmp(m->profile->id, "ps2") ? 1 : 0;
}

int mod_commit_launch(LauncherModel *m) {
  if (!m) return 1;
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  // No provider, or one without a commit step, counts as success: there is nothing that could
  // fail.
  const int committed = p && p->commit ? CallCommit(p, EffectiveRom(m)) : 1;
  if (!committed) {
    // The text is copied straight away, as the provider owns it and may reuse it on its next call.
    launcher_local::Copy(m->mod_notice, ProviderError(p));
    return 0;
  }
  // A session-only commit did succeed, but the launch goes on only once the helper reports its
  // notice as seen. The provider's note is passed without a stock text because nothing failed.
  if (committed == kOvraneModCommitSessionOnly && !launcher_mod_commit_session_only_seen(m, ProviderNote(p)))
    return 0;
  if (m->profile && m->profile->bios_required && m->desc.bios_status) {
    // Refreshed first, so that both the readiness test and the text copied into the notice come
    // from the current state.
    launcher_model_refresh_bios_status(m);
    if (!launcher_model_bios_ready(m)) {
      launcher_local::Copy(m->mod_notice, m->bios_status_text);
      return 0;
    }
  }
  return 1;
}

int launch_play_now(LauncherModel *m) {
  if (!m) return 0;
  // The file may have changed since it was identified: a refusal now keeps
  // the window open with the reason in the game panel and PLAY disabled.
  // Resuming the running game reads nothing of its file, which may be gone;
  // the ROM built into the program has none.
  if (!launcher_model_resumes_running_game(m) && !launcher_model_rom_is_builtin(m) &&
      !launcher_model_recheck_rom(m))
    return 0;
  // The files are looked at again before the check, so the answer does not rest on an older scan.
  // A result of 0 or more is the port that blocks the launch; a negative one means none does.
  launcher_model_refresh_tpak_files(m);
  if (launcher_model_tpak_blocking_port(m) >= 0) return 0;
  if (!launcher_model_prepare_rom_patch(m)) {
    // Moves to the mods page, where the ROM patch section is drawn, so the player lands next to
    // the setting that stopped the launch.
    if (m->desc.rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
    return 0;
  }
  LauncherModPreparation *prep = launcher_backend_launch_commit();
  // While a job runs PLAY waits for it (1); a failure is already shown.
  if (prep && !prep->busy) return launcher_mod_commit_for_play(m, prep) ? 1 : 0;
  // Without a preparation object the commit runs right here and blocks until it is done. The
  // action is set only after it succeeded, so a refusal leaves the launcher open.
  if (!prep) {
    if (mod_commit_launch(m)) {
      m->action = 1;
      return 1;
    }
    return 0;
  }
  // Reached only when a preparation was found busy above, so PLAY normally answers 1 here and
  // waits for the job.
  return m->action == 1 ? 1 : prep->busy ? 1 : 0;
}

void draw_ui(LauncherModel *m, const LauncherTheme *theme, float width) {
  if (!m || !theme) return;
  // 1: the backdrop, then the whole viewport over it.
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // Must come before the window, which has no background of its own and lets the backdrop show
  // through.
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground;
  ImGui::Begin("##launcher", nullptr, flags);
  // 2: follow the online room.
  if (m->netplay_on) {
    // Done before the header and body are drawn, so both follow the room in the same frame.
    // Joining leads to view 7; once the room is gone its state is cleared and view 3 follows.
    int in_room = launcher_netplay_in_room(m);
    if (in_room && m->view != 7)
      launcher_model_set_view(m, 7);
    else if (!in_room && m->view == 7) {
      launcher_netplay_clear_room(m);
      launcher_model_set_view(m, 3);
    }
  }
  // 3, 4: header.
  DrawHeader(m, theme, width);
  // 5: accent bar, then the body.
  DrawAccentBar(theme);
  // Leaves 92 pixels for the footer: 700 available give a body of 608. The floor of 80 keeps the
  // body usable in a very low window.
  float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92);
  ImGui::BeginChild("body", ImVec2(0, body_h), false, ImGuiWindowFlags_NoBackground);
  DrawBody(m, theme, width);
  // 9: a refused disc's note is scrolled into sight; the request, made by
  // the game panel while drawing, is dropped once this has run.
  if (g_disc_note_reveal) {
    // Has to run after the body is drawn, when the note's position is known, and before EndChild,
    // while the current window is still the body.
    ImGuiWindow *body = ImGui::GetCurrentWindow();
    // Gives the scroll distance that brings the note between the body's top and bottom edges, with
    // 10 as the margin; 0 means no scrolling is needed.
    float delta = launcher_model_scroll_into_view(g_disc_note_top, g_disc_note_bottom, body->InnerRect.Min.y,
                                                  body->InnerRect.Max.y, 10);
    if (delta != 0) ImGui::SetScrollY(ImGui::GetScrollY() + delta);
    g_disc_note_reveal = false;
  }
  ImGui::EndChild();
  // 10: footer.
  draw_footer(m, theme);
  // 11: global modals, while no PLAY preparation is busy.
  LauncherModPreparation *prep = launcher_backend_launch_commit();
  // The dialogs can change the BIOS, settings and build, so they are held back while a preparation
  // is working.
  if (!prep || !prep->busy) DrawGlobalModals(m, theme);
  // 12.
  ImGui::End();
}

// Passing null switches reporting off again. The pointer is shared by all views drawn here and
// stays in force until replaced.
void launcher_views_set_tap(LauncherViewsTap *tap) { s_tap = tap; }

}  // extern "C"
