// The game panel and its pieces (see launcher_gamepanel.h).
//
// Sections: marks and rows; the disc verdict block and disc selector; the
// save row; pictures (box art, cartridge, covers, gallery); the panel.
#include "shell/launcher_gamepanel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "shell/launcher_backend.h"
#include "shell/launcher_browser.h"
#include "launcher/launcher_coverart.h"
#include "shell/launcher_dashboard.h"
#include "launcher/launcher_local.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "shell/launcher_views.h"
#include "theme/ui_text.h"
#include "util/text_util.h"

// Draws the launcher's game panel with ImGui, rebuilt from the model on each call: a picture, the
// verdict on the chosen image, file buttons, notices and the save row. draw_game_panel opens the
// container, fixes the picture's height and then picks the pieces by the profile's layout. That
// height comes from game_panel_reserve, whose conditions mirror what is drawn below the picture,
// so a new or taller row needs a change there too. What must outlast a frame, such as the password
// editor, the Clear question and the cover and gallery textures, is kept in file-level variables,
// so two panels drawn at once would share it.
bool g_disc_note_reveal = false;
// Screen coordinates of the disc note's upper and lower edge. They mean something only once
// g_disc_note_reveal is true; draw_verdict_block sets the three together and does not clear the
// flag itself.
float g_disc_note_top = 0, g_disc_note_bottom = 0;

namespace {

// Marks a failure, where the theme's warn colour stands for something merely doubtful: a failed
// disc, a refused serial, an image this build does not take, or a note flagged as an error.
const LngColor kErrorRed = {0.945f, 0.322f, 0.322f, 1.0f};
// Shown in place of a value that is not known yet. The UTF-8 bytes are spelled out, so the text
// does not depend on the character set the compiler assumes for the source.
const char kDash[] = "\xE2\x80\x94";      // "—"
const char kEllipsis[] = "\xE2\x80\xA6";  // "…"
// The pixels the textures of one gallery may take together, 33,554,432. Eight pictures of 2048 x
// 2048 fill it exactly and are kept; a ninth is dropped.
const uint64_t kGalleryPixelBudget = 0x2000000;

// The text being edited, apart from the model's own password until Save hands it over. Edit fills
// it afresh, so what a cancelled edit left here is not seen again.
char s_pw_buf[128];
bool s_pw_editing = false;
// Why the last Save kept the editor open; empty otherwise.
char s_pw_notice[160];
// Set by the Clear button and held until the question is answered, so the popup can be opened
// again on a later frame if it is not up yet.
bool s_clear_confirm = false;
int s_notice_reveal = 0;  // frames left to bring the last Import's or Clear's notice into view

// Owned here: cover_show frees the old texture before it stores a new one, and
// launcher_cover_release frees the last.
LauncherTexture s_cover{};  // the reloaded cover; replaces the run's box art
// Where a downloaded cover is written and read back; empty as long as the model has no user
// folder.
std::string s_cover_path;
// -1 while not asked, 0 when there is no download tool, 1 when there is one. The answer is kept so
// the question is not put again on each frame.
int s_cover_tool = -1;
char s_cover_line[200];
// The ImGui time, in seconds, up to which s_cover_line is shown.
double s_cover_line_until = 0;

// The pictures found for one disc serial. To change discs the whole struct is replaced, after its
// textures have been freed one by one.
struct Gallery {
  std::string key;
  // Tells a scan that found nothing from no scan at all; without it an empty folder would be
  // scanned again on each frame.
  bool built = false;
  // The files the scan returned, including those that did not load or went over the budget, so a
  // position in this list need not match the same position in textures.
  std::vector<std::filesystem::path> paths;
  std::vector<LauncherTexture> textures;
  unsigned index = 0;
  // Whether the enlarged view should stay up. It follows the popup's close button and the Close
  // button inside it.
  bool open = false;
} s_gallery;

const char *T(const char *text) { return launcher_i18n_text(text); }
bool Empty(const char *s) { return !s || !s[0]; }
ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }
// alpha_scale fades a theme colour without changing the theme. GetColorU32 also applies the
// style's current alpha, so shapes drawn by hand fade along with the widgets around them.
ImU32 U32(LngColor c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale)); }

// The text is drawn unformatted, so a percent sign in a file name or a translation is not read as
// a format. Callers translate first; this does not.
void Text(LngColor c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, Col(c));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  look_tap_text("text:", text);
}
// Wraps at the position the caller pushed, or at the window's edge when none is pushed.
// DrawNotices relies on that to keep its lines within the panel's width.
void Wrapped(LngColor c, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, Col(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  look_tap_text("text:", text);
}
// BeginDisabled and EndDisabled must stay paired on the same condition, so enabled must not change
// between them. The result is true only for a press on an enabled button.
bool Button(const char *label, ImVec2 size, bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::Button(label, size);
  if (!enabled) ImGui::EndDisabled();
  look_tap(label, enabled);
  return pressed && enabled;
}
const char *Noun(const LauncherModel *m) { return Empty(m->media_noun) ? "ROM" : m->media_noun; }
// True selects the disc pieces: gallery, verdict block and disc selector. A model without a
// profile gets the other layout.
bool DiscLayout(const LauncherModel *m) { return m->profile && m->profile->disc_layout == 1; }
bool ProfileIs(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && !strcmp(m->profile->id, id);
}
// Either file is enough for a password line. Both the drawing and game_panel_reserve ask here, so
// the space reserved agrees with what is shown.
bool PasswordFiles(const LauncherModel *m) {
  return !Empty(m->desc.password_text_file) || !Empty(m->desc.password_record_file);
}
// ImGui takes a wrap width of zero or less as no wrapping, which would give the height of a single
// line; the floor of 1 keeps very narrow panels wrapping.
float WrappedHeight(const char *text, float width) {
  return ImGui::CalcTextSize(text, nullptr, false, std::max(1.0f, width)).y;
}
// The verdict's explanation may name a file ("Unsafe ZIP path: ../x.sfc."):
// its lines break at blanks only, so the name is not cut at its dots.
void VerdictText(LngColor c, const char *text, float width) {
  const std::string lines = wrap_at_blanks(text, width);
  ImGui::PushStyleColor(ImGuiCol_Text, Col(c));
  // A negative position turns ImGui's own wrapping off, as the lines are already broken and a
  // second wrap could cut a name after all.
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::TextUnformatted(lines.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  look_tap_text("text:", text);
}
// Breaks the text just as VerdictText does, so game_panel_reserve sets aside the height that is
// really drawn.
float VerdictHeight(const char *text, float width) {
  return ImGui::CalcTextSize(wrap_at_blanks(text, width).c_str()).y;
}
// Four textures in the order below, or null without backend textures, in which case
// draw_verdict_block draws its own mark.
const LauncherTexture *VerdictIcons() {
  const LauncherBackendTextures *t = launcher_backend_textures();
  return t ? t->verdict : nullptr;  // ok, warn, bad, none
}

// The longest prefix of name, cut where a character starts, that fits
// `width` followed by "…"; "…" alone when none does.
void ElideRight(const char *name, float width, char *out, size_t size) {
  // The whole name goes out first, so a name that fits needs no more work. snprintf ends the text
  // within size even when the name is longer.
  snprintf(out, size, "%s", name);
  if (ImGui::CalcTextSize(name).x <= width) return;
  std::string best = kEllipsis;
  size_t len = strlen(name);
  for (size_t cut = 1; cut < len; ++cut) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, and a cut before it would leave
    // half a character. "é" is C3 A9, so no cut is tried between the two.
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) continue;
    std::string s = std::string(name, cut) + kEllipsis;
    // A longer prefix is not narrower, so the first one that is too wide ends the search. If
    // "abc…" fits and "abcd…" does not, best stays "abc…". The second test keeps the three bytes
    // of the ellipsis and the final null inside out.
    if (ImGui::CalcTextSize(s.c_str()).x > width || s.size() + 1 > size) break;
    best = s;
  }
  snprintf(out, size, "%s", best.c_str());
}

// The row sits at the card's bottom, which a short card does not show (the
// built-in browser's two rows leave no picture to give up its height): the
// notice an Import or Clear leaves is scrolled into view, in the card and
// in any window around it.  The layout settles over a frame or two (the
// picture gives up the notice's height), so it is checked again on those.
constexpr int kNoticeRevealFrames = 3;
void RevealNotice() {
  if (s_notice_reveal <= 0) return;
  // Reads the rectangle of the last item, so the call must come straight after the notice is
  // drawn, with no other item in between.
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  const ImRect notice(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // Once the notice is wholly visible the request ends, and the player can scroll away without
  // being pulled back.
  if (w->InnerClipRect.Contains(notice)) {
    s_notice_reveal = 0;
    return;
  }
  ImGui::ScrollToBringRectIntoView(w, notice);
  // Each try uses up one frame. A notice too tall for the view would otherwise hold the scroll
  // position for good.
  s_notice_reveal--;
}

// The Import pick: battery saves, and the two copies Import and Clear keep
// ("<save>.before-import", "<save>.cleared"), whose Import undoes them.
// It opens in the save's own folder, or the nearest one above it that
// exists (a first start has none yet), never at the ROM, which is no save.
// A pick that is no regular file reaches the import, which says why it
// is refused.
PickRequest ImportPick(const char *save) {
  PickRequest r;
  r.kind = 0;
  r.title = "Import SRAM save";
  r.patterns = {"*.srm", "*.sav", "*.before-import", "*.cleared"};
  r.description = "Battery save (.srm .sav .before-import .cleared)";
  r.any_entry = true;
  std::error_code ec;
  // Made absolute first, so that a relative save path also has parents to climb through.
  std::filesystem::path dir = std::filesystem::absolute(save, ec).parent_path();
  // Climbs until a folder exists: for /a/b/c/game.srm with only /a present it tries /a/b/c, then
  // /a/b, and stops at /a.
  while (!ec && !dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    // The parent of a root is the root itself, so without this a root that is not there would keep
    // the loop going for ever.
    if (dir == dir.root_path()) break;
    // Asking about a missing folder can leave an error in ec, which the loop's own test would take
    // as a reason to stop after one step.
    ec.clear();
    dir = dir.parent_path();
  }
  // After an error the start path is left unset instead of naming a folder that could not be
  // checked.
  if (!ec) r.start_path = dir.string();
  return r;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Marks and rows
// ---------------------------------------------------------------------------
void state_mark(bool ok, const LauncherTheme *theme, const LngColor *colour) {
  // The tick and the cross are drawn from fractions of the line height, so they grow with the
  // font. The colour argument counts for the cross alone; null gives the theme's warn colour.
  float h = ImGui::GetTextLineHeight();
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (ok) {
    ImU32 c = U32(theme->good);
    dl->AddLine(ImVec2(p.x + 0.16f * h, p.y + 0.5f * h), ImVec2(p.x + 0.4f * h, p.y + 0.76f * h), c, 2);
    dl->AddLine(ImVec2(p.x + 0.4f * h, p.y + 0.76f * h), ImVec2(p.x + 0.84f * h, p.y + 0.24f * h), c, 2);
  } else {
    ImU32 c = U32(colour ? *colour : theme->warn);
    dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), c, 2);
    dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), c, 2);
  }
  // Lines on the draw list take no room in the layout. This claims a square of one line height,
  // which the centring in draw_game_panel also counts on.
  ImGui::Dummy(ImVec2(h, h));
  look_tap_text(ok ? "mark:" : "cross:", "");
}

// Must be called inside an open table, with three columns if mark is true. The key is translated
// here but the value is not, so callers translate fixed words such as "Matches" themselves. mark
// says whether a sign is drawn at all, ok which one.
void kv_row(const char *key, const char *value, const LauncherTheme *theme, bool mark, bool ok,
            const LngColor *colour) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  const char *k = T(key ? key : "");
  ImGui::TextColored(Col(theme->text_muted), "%s", k);
  ImGui::TableSetColumnIndex(1);
  // Values are often names (a file, a folder): bytes that are no UTF-8 are
  // shown as "\xNN", never read by the font as other characters.
  const std::string shown = QuotedText(value ? value : "");
  ImGui::TextWrapped("%s", shown.c_str());
  look_tap_text((std::string("row:") + (key ? key : "") + "=").c_str(), shown.c_str());
  // TableSetColumnIndex returns false when the column is not visible, and the mark is then left
  // out.
  if (mark && ImGui::TableSetColumnIndex(2)) state_mark(ok, theme, colour);
}

// ---------------------------------------------------------------------------
// Disc verdict block and selector
// ---------------------------------------------------------------------------
void draw_disc_selector(LauncherModel *m, const LauncherTheme *theme, float width, bool boxed) {
  // A disc fixed before the start cannot be changed, and a single disc leaves nothing to choose,
  // so in both cases nothing is drawn and no space is taken.
  if (!m || !theme || m->fixed_rom) return;
  int count = launcher_model_disc_count(m);
  if (count < 2) return;
  int selected = launcher_model_disc_selected(m);
  const char *preview = selected >= 0 ? launcher_model_disc_label(m, selected) : "";
  // Shared by the boxed and the plain layout, which differ only in the label and in the width they
  // leave for the list.
  auto combo = [&](float w) {
    ImGui::SetNextItemWidth(w);
    // Disc labels are file names: shown whole.
    if (ui_text_begin_combo("##disc_selection", preview ? preview : "")) {
      for (int i = 0; i < count; ++i) {
        const char *label = launcher_model_disc_label(m, i);
        // Two discs may carry the same label; the index in the ID keeps their entries apart.
        ImGui::PushID(i);
        // selected was read before the loop, so the highlight and the preview follow the new
        // choice on the next draw.
        if (ui_text_selectable(label ? label : "", i == selected)) launcher_model_select_disc(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    look_tap("##disc_selection", true);
  };
  if (boxed) {
    ImGui::Dummy(ImVec2(0, 10));
    ImVec2 a = ImGui::GetCursorScreenPos();
    // One framed row with 8 pixels above and below it, which is why the contents start 8 down.
    float h = ImGui::GetFrameHeight() + 16;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    float r = ImGui::GetStyle().ChildRounding;
    dl->AddRectFilled(a, ImVec2(a.x + width, a.y + h), U32(theme->panel_hovered), r);
    dl->AddRect(a, ImVec2(a.x + width, a.y + h), U32(theme->border), r);
    ImVec2 local = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(local.x + 12, local.y + 8));
    ImGui::AlignTextToFramePadding();
    Text(theme->text_muted, T("Disc to boot"));
    ImGui::SameLine(0, 12);
    // What is left between the label and a margin of 12 at the box's right edge, so a longer
    // translation of the label narrows the list instead of pushing it out.
    combo(std::max(1.0f, local.x + width - 12 - ImGui::GetCursorPosX()));
    // The contents end above the box's lower edge, so the cursor is put below it by hand. The
    // empty item after it makes ImGui count the box in the window's extent.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + h));
    ImGui::Dummy(ImVec2(width, 0));
  } else {
    Text(theme->text_muted, T("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    combo(width);
    ImGui::Dummy(ImVec2(0, 10));
  }
}

// Draws from the cursor down: headline, optional selector, checklist, then the model's note.
// disc_selector is for layouts without tabs; with tabs DrawFileButtons draws the selector instead.
// reveal lets the note publish its position in g_disc_note_top and g_disc_note_bottom.
void draw_verdict_block(LauncherModel *m, const LauncherTheme *theme, float width, int disc_selector, int reveal) {
  if (!m || !theme) return;
  const bool chosen = m->rom_selected != 0;
  const int status = m->disc_status;
  const LauncherTexture *icons = VerdictIcons();
  // 1: the headline.
  const char *headline;
  int icon;  // index into ok, warn, bad, none
  LngColor colour;
  // The status is looked at only once a disc is chosen, whatever disc_status holds before that. An
  // unlisted status ends up as not recognized.
  if (!chosen) {
    headline = "No disc selected", icon = 3, colour = theme->text_muted;
  } else if (status == 1) {
    headline = "Disc verified", icon = 0, colour = theme->good;
  } else if (status == 2) {
    headline = "Disc verified (warnings)", icon = 1, colour = theme->warn;
  } else if (status == 3) {
    headline = "Disc verification failed", icon = 2, colour = kErrorRed;
  } else {
    headline = "Disc not recognized", icon = 3, colour = theme->warn;
  }
  headline = T(headline);
  // 2: icon, gap and headline centred.
  float line = ImGui::GetTextLineHeight();
  float ih = 1.35f * line, iw = ih;
  LauncherTexture tex = icons ? icons[icon] : LauncherTexture{};
  // Keeps the icon's proportions at a fixed height: a 64 x 32 picture is drawn twice as wide as it
  // is high.
  if (tex.id && tex.width > 0 && tex.height > 0) iw = ih * float(tex.width) / float(tex.height);
  float total = iw + 6 + ImGui::CalcTextSize(headline).x;
  // A headline wider than the panel starts at the left edge rather than at a negative offset.
  float x = ImGui::GetCursorPosX() + std::max(0.0f, (width - total) / 2);
  float y = ImGui::GetCursorPosY();
  ImGui::SetCursorPos(ImVec2(x, y));
  // An icon if there is one, else a drawn mark, else a blank of the same size, so the headline
  // keeps its place in each case.
  if (tex.id) {
    ImGui::Image((ImTextureID)(intptr_t)tex.id, ImVec2(iw, ih));
  } else if (chosen) {
    // The group makes the spacer and the mark one item, so SameLine puts the headline beside the
    // pair.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(iw, (ih - line) / 2));
    state_mark(status == 1, theme, nullptr);
    ImGui::EndGroup();
  } else {
    ImGui::Dummy(ImVec2(iw, ih));
  }
  ImGui::SameLine(0, 6);
  // Centres the text on the taller icon: with a line of 20 the icon is 27 high and the text moves
  // down 3.5.
  ImGui::SetCursorPosY(y + (ih - line) / 2);
  Text(colour, headline);
  // The headline ends higher than the icon does, so the next item would run into the icon without
  // this.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), y + ih + ImGui::GetStyle().ItemSpacing.y));
  // 3.
  ImGui::Dummy(ImVec2(0, 8));
  if (disc_selector) draw_disc_selector(m, theme, width, false);
  // 4: the checklist.
  const bool region_known = m->disc_region[0] != 0;
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
    // Measured from the translated label, so a longer word widens the key column; 96 is the least.
    float kw = std::max(96.0f, ImGui::CalcTextSize(T("ISO header")).x + 18);
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, kw);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    // Profiles with a region check get two rows, the region and whether the image matches it. The
    // others get the serial, header and SBI rows instead.
    if (m->profile && m->profile->region_check) {
      kv_row("Region", chosen && region_known ? m->disc_region : kDash, theme, chosen, region_known, nullptr);
      kv_row("Disc image", !chosen ? kDash : m->disc_region_ok ? T("Matches") : T("Mismatch"), theme, chosen,
             m->disc_region_ok != 0, nullptr);
    } else {
      // A refused serial shows its cross in red; one that is merely not accepted keeps the warn
      // colour.
      bool refused = launcher_model_disc_serial_refused(m) != 0;
      kv_row("Serial", chosen && m->disc_serial[0] ? m->disc_serial : kDash, theme, chosen,
             launcher_model_disc_serial_ok(m) != 0, refused ? &kErrorRed : nullptr);
      kv_row("Region", chosen && region_known ? m->disc_region : kDash, theme, chosen, region_known, nullptr);
      kv_row("ISO header", !chosen ? kDash : m->disc_region_ok ? T("OK") : T("Mismatch"), theme, chosen,
             m->disc_region_ok != 0, nullptr);
      if (launcher_model_disc_refused_by_setup(m))
        kv_row("Disc image", T("Not the image this build was made from"), theme, true, false, &kErrorRed);
      // 2 gives OK with a tick, 1 gives Missing with a cross, and 0 gives N/A without a mark,
      // since a disc that needs no such file has neither passed nor failed.
      int sbi = m->disc_sbi_state;
      kv_row("SBI File", !chosen ? kDash : sbi == 2 ? T("OK") : sbi == 1 ? T("Missing") : T("N/A"), theme,
             chosen && sbi != 0, sbi == 2, nullptr);
    }
    // Online play compares track layouts: a count the image check should
    // have given but did not shows as a dash; without a check, no row.
    if (m->netplay_on && chosen && (m->disc_track_count > 0 || m->disc_track_count_expected)) {
      char tracks[16];
      if (m->disc_track_count > 0)
        snprintf(tracks, sizeof tracks, "%d", m->disc_track_count);
      else
        snprintf(tracks, sizeof tracks, "%s", kDash);
      kv_row("Tracks", tracks, theme, true, m->disc_netplay_ok != 0, nullptr);
    }
    ImGui::EndTable();
  }
  // 5: the note.
  char note[256];
  int error = 0;
  const char *text = launcher_model_disc_note(m, note, sizeof note, &error);
  if (!Empty(text)) {
    ImGui::Dummy(ImVec2(0, 4));
    float top = ImGui::GetCursorScreenPos().y;
    // The wrap position is an x inside the window, not a width, hence the cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, Col(error ? kErrorRed : theme->warn));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    look_tap_text("text:", text);
    if (reveal && launcher_model_disc_note_reveal(m)) {
      g_disc_note_reveal = true;
      g_disc_note_top = top;
      g_disc_note_bottom = ImGui::GetItemRectMax().y;
    }
  }
}

// ---------------------------------------------------------------------------
// Save row
// ---------------------------------------------------------------------------
void draw_save_row(LauncherModel *m, const LauncherTheme *theme) {
  // Draws up to two lines: the password, shown or being edited, and the battery save with Import
  // and Clear. Either may be absent, and with neither nothing is drawn.
  if (!m || !theme) return;
  // Two of these make the 168 in the widths below, so a change here must be made there too.
  const ImVec2 button(84, 30);
  const float gs = theme->gap_sm;
  if (PasswordFiles(m)) {
    // The first label wins if it has text, then the alternative, and a null or empty alternative
    // gives "Password".
    const char *label = !Empty(m->desc.password_label) ? m->desc.password_label
                        : m->desc.password_label_alt   ? (m->desc.password_label_alt[0] ? m->desc.password_label_alt
                                                                                        : "Password")
                                                       : "Password";
    // Both are read before anything is drawn on the line, because they shift with each item and
    // the right-hand button is placed from them.
    float start = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    Text(theme->text_muted, label);
    ImGui::SameLine(0, theme->gap_lg);
    if (s_pw_editing) {
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * gs));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      look_tap("##pwedit", true);
      ImGui::SameLine(0, gs);
      // The commit reports its reason through errno: EINVAL means the password breaks the rule on
      // digits, and other values are shown with the system's own text. errno has to be looked at
      // before another call can change it.
      if (Button(T("Save"), button)) {
        // A password that was not saved keeps the editor open with why:
        // closing it would show the old one as if nothing had happened.
        if (launcher_model_password_commit(m, s_pw_buf)) {
          s_pw_editing = false;
          s_pw_notice[0] = 0;
        } else if (errno == EINVAL) {
          snprintf(s_pw_notice, sizeof s_pw_notice, "%s", T("Not saved: a password is 12 digits from 1 to 8."));
        } else {
          snprintf(s_pw_notice, sizeof s_pw_notice, "%s (%s)", T("Not saved"), strerror(errno));
        }
      }
      ImGui::SameLine(0, gs);
      if (Button(T("Cancel"), button)) {
        s_pw_editing = false;
        s_pw_notice[0] = 0;
      }
      // Checked again because Save or Cancel may have closed the editor a few lines up, in this
      // same frame.
      if (s_pw_editing && s_pw_notice[0]) Wrapped(theme->warn, s_pw_notice);
    } else {
      if (m->password_text[0])
        Text(theme->text, m->password_text);
      else
        Text(theme->text_muted, T("(Not set)"));
      ImGui::SameLine(start + avail - button.x);
      if (Button(T("Edit"), button)) {
        // Copied on each Edit, so the editor opens with the stored password and not with what an
        // earlier edit left behind.
        launcher_local::Copy(s_pw_buf, m->password_text);
        s_pw_editing = true;
      }
    }
    if (!m->has_native_saves) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (!m->has_native_saves) return;
  // The battery-save line.
  const char *path = launcher_model_native_save_path(m);
  // With an empty path the name can still be worked out, and Import is disabled further down.
  path = path ? path : "";
  const char *name = launcher_local::FileName(path);
  // A size of 0 counts as a save that exists, and so can be cleared; only a negative size means
  // there is none.
  const bool exists = launcher_native_save_size(path) >= 0;
  float start = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  Text(theme->text_muted, T("Save"));
  ImGui::SameLine(start + 76);
  if (!exists) {
    Text(theme->text_muted, T("no save yet"));
  } else {
    // The room is what the label column, the two buttons and their gaps leave over. With 400
    // available, a small gap of 8 and a medium one of 12, it is 400 - 76 - 176 - 12 = 136 pixels.
    char shown[320];
    // The name starts 76 in and must end a gap before Import.
    float room = avail - 76 - (gs + 168) - theme->gap_md;
    if (room > 0)
      ElideRight(name, room, shown, sizeof shown);
    else
      snprintf(shown, sizeof shown, "%s", name);
    Text(theme->text, shown);
  }
  ImGui::SameLine(start + avail - 168 - gs);
  // Import works without an existing save, as long as there is a path to write to. Clear needs the
  // save itself.
  if (Button(T("Import"), button, path[0] != 0)) {
    PickRequest pick = ImportPick(path);
    // The callback keeps the bare pointer, so the model must live until the pick is over. A null
    // choice means nothing was picked, and the save is left alone.
    pick.on_done = [m](const char *chosen) {
      if (!chosen) return;
      launcher_model_import_sram(m, chosen);
      s_notice_reveal = kNoticeRevealFrames;
    };
    ui_pick(m, std::move(pick));
  }
  ImGui::SameLine(0, gs);
  if (Button(T("Clear"), button, exists)) s_clear_confirm = true;
  // Why the last Import or Clear did not happen.
  if (m->save_notice[0]) {
    Wrapped(theme->warn, m->save_notice);
    RevealNotice();
  } else {
    // An Import or Clear that leaves no notice drops its request here, so a later notice does not
    // scroll the card on its account.
    s_notice_reveal = 0;
  }
  // Clearing replaces the save an earlier Clear kept, so it asks first.
  const char *title = "Clear battery save?";
  // Opened only while it is not up already, as the flag stays set for as long as the question is
  // on screen.
  if (s_clear_confirm && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    char text[400];
    // The name is cut at 300 bytes so that the end of the sentence is kept: the fixed words take
    // 89 more, and 389 with the final null fit in 400.
    snprintf(text, sizeof text,
             "Clear the battery save? It is kept as %.300s.cleared, replacing the save an earlier Clear kept.", name);
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28);
    ImGui::TextWrapped("%s", text);
    ImGui::PopTextWrapPos();
    look_tap_text("modal:", text);
    if (Button(T("Clear##confirm"), ImVec2(120, 0))) {
      launcher_model_clear_sram(m);
      s_notice_reveal = kNoticeRevealFrames;
      s_clear_confirm = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (Button(T("Cancel##clear"), ImVec2(120, 0))) {
      s_clear_confirm = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  } else {
    // Keeps the request when the popup is not open yet, so the next frame tries again, and drops
    // it otherwise.
    s_clear_confirm = s_clear_confirm && !ImGui::IsPopupOpen(title) ? s_clear_confirm : false;
  }
}

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------
LauncherTexture launcher_game_boxart(void) {
  // A reloaded cover goes before the art the backend loaded. The caller gets a copy of the handle
  // and must not free it.
  if (s_cover.id) return s_cover;
  const LauncherBackendTextures *t = launcher_backend_textures();
  return t ? t->box_art : LauncherTexture{};
}

void hero_boxart_centered(LauncherTexture tex, float height, float width) {
  const LauncherTheme *th = g_th;
  // Lives as long as the function, since th may point at it when no theme has been set.
  LauncherTheme fallback;
  if (!th) th = launcher_theme_for_game(&fallback, nullptr);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 local = ImGui::GetCursorPos();
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (tex.id && tex.width > 0 && tex.height > 0) {
    // Fits the height first and then the width if that is too much: 600 x 400 into a height of 300
    // and a width of 360 starts at 0.75, which is 450 wide, and ends at 0.6 as 360 x 240.
    float s = height / tex.height;
    if (tex.width * s > width) s = width / tex.width;
    ImVec2 size(tex.width * s, tex.height * s);
    ImVec2 a(at.x + (width - size.x) / 2, at.y);
    ImVec2 b(a.x + size.x, a.y + size.y);
    dl->AddImageRounded((ImTextureID)(intptr_t)tex.id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(a, b, U32(th->border), 4, 0, 1);
    ImGui::SetCursorPos(local);
    // Takes the full width but only the height really used, so a wide picture leaves no gap below
    // it.
    ImGui::Dummy(ImVec2(width, size.y));
    return;
  }
  // Without a texture a cartridge is drawn instead. Its parts are fractions of the box's width, so
  // it keeps its shape at any size.
  float h = height, w = std::min(0.72f * h, width);
  ImVec2 a(at.x + (width - w) / 2, at.y), b(a.x + w, a.y + h);
  dl->AddRectFilled(a, b, U32(th->panel_hovered), 6);
  dl->AddRect(a, b, U32(th->border), 6);
  float lw = 0.52f * w, lh = 0.5408f * w;
  ImVec2 la((a.x + b.x - lw) / 2, (a.y + b.y - lh) / 2), lb(la.x + lw, la.y + lh);
  dl->AddRectFilled(la, lb, U32(th->accent_dim), 0.052f * w);
  // Three contacts along the top edge, starting at 0.2, 0.44 and 0.68 of the body's width.
  for (int i = 0; i < 3; ++i) {
    float x = la.x + (0.2f + 0.24f * i) * lw;
    dl->AddRectFilled(ImVec2(x, la.y - 0.0270f * w), ImVec2(x + 0.0624f * w, la.y + 0.0541f * w), U32(th->accent),
                      0.0156f * w);
  }
  dl->AddRectFilled(ImVec2(la.x + 0.0832f * w, la.y + 0.162f * w), ImVec2(lb.x - 0.0832f * w, lb.y - 0.0865f * w),
                    U32(th->panel), 0.0208f * w);
  ImGui::Dummy(ImVec2(width, h));
}

void cover_show(LauncherModel *m) {
  if (!m) return;
  // The file name is added without a separator, so user_dir must end in one.
  s_cover_path = m->user_dir[0] ? std::string(m->user_dir) + "launcher-cover.jpg" : std::string();
  int w = 0, h = 0;
  if (s_cover_path.empty() || !launcher_cover_check_file(s_cover_path.c_str(), &w, &h)) return;
  LauncherTexture t = launcher_texture_load(s_cover_path.c_str());
  if (!t.id) return;
  // The old cover is given up only after the new one has loaded, so a missing or unreadable file
  // leaves the present picture in place.
  launcher_texture_free(&s_cover);
  s_cover = t;
}

// Frees the cover and gallery textures and returns the state to its start: the next refresh scans
// again and the download tool is looked for again. The password editor is not touched.
void launcher_cover_release(void) {
  launcher_texture_free(&s_cover);
  s_cover = LauncherTexture{};
  for (LauncherTexture &t : s_gallery.textures) launcher_texture_free(&t);
  s_gallery = Gallery();
  s_cover_tool = -1;
  s_cover_line[0] = 0;
  s_cover_line_until = 0;
}

int game_gallery_refresh(LauncherModel *m) {
  if (!m) return 0;
  const char *key = m->disc_serial;
  // DrawGallery calls this on each frame, and with the same serial it ends here. Files added to
  // the folder later are therefore not seen until the serial changes or the gallery is released.
  if (s_gallery.built && s_gallery.key == key) return int(s_gallery.textures.size());
  // Freed before the struct is replaced, as the handles would be lost with the old list.
  for (LauncherTexture &t : s_gallery.textures) launcher_texture_free(&t);
  s_gallery = Gallery();
  s_gallery.key = key;
  s_gallery.built = true;
  std::filesystem::path folder;
  if (m->artwork_dir[0]) {
    folder = std::filesystem::u8path(m->artwork_dir);
  } else {
    folder = std::filesystem::u8path(asset("")).lexically_normal();
    // A path that ends in a separator has an empty last part, which parent_path removes: "data/"
    // becomes "data", then "data/artwork".
    if (!folder.has_filename()) folder = folder.parent_path();
    folder /= "artwork";
  }
  s_gallery.paths = launcher_artwork::scan(folder, key);
  uint64_t pixels = 0;
  for (const std::filesystem::path &p : s_gallery.paths) {
    std::u8string u8 = p.u8string();
    LauncherTexture t = launcher_texture_load(reinterpret_cast<const char *>(u8.c_str()));
    if (!t.id) continue;
    uint64_t add = uint64_t(std::max(0, t.width)) * uint64_t(std::max(0, t.height));
    // The size is known only after loading, so a picture over the budget is loaded and freed
    // again. The loop goes on, because a smaller one further down may still fit: with 32,000,000
    // used, one of 2,000,000 is dropped and one of 1,000,000 is kept.
    if (pixels + add > kGalleryPixelBudget) {
      launcher_texture_free(&t);
      continue;
    }
    pixels += add;
    s_gallery.textures.push_back(t);
  }
  return int(s_gallery.textures.size());
}

int game_gallery_count(void) { return int(s_gallery.textures.size()); }
int game_gallery_index(void) { return int(s_gallery.index); }
// Only the sign of delta counts: below zero goes one back, anything else one forward, and both
// wrap around. Adding n before taking 1 away keeps the unsigned index from underflowing: with 5
// pictures, 0 back gives (0 + 5 - 1) % 5 = 4. The early return avoids a division by zero.
void game_gallery_step(int delta) {
  unsigned n = unsigned(s_gallery.textures.size());
  if (n == 0) return;
  s_gallery.index = delta < 0 ? (s_gallery.index + n - 1) % n : (s_gallery.index + 1) % n;
}

// ---------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------
float game_panel_reserve(const LauncherModel *m, float width) {
  if (!m) return 198;
  int discs = launcher_model_disc_count(m);
  // A base height for the fixed rows, to which each optional block adds its own. More than one
  // disc adds the selector, which is taller in its box, the form used with tabs. A cartridge game
  // with a battery save and no notices reserves 198 + 96 = 294.
  float r;
  if (DiscLayout(m))
    r = discs <= 1 ? 372 : launcher_model_dashboard_tabbed(m) ? 464 : 434;
  else
    r = discs < 2 ? 198 : 260;
  if (m->has_native_saves) {
    r += 96;
    // Why the last Import or Clear did not happen, under the row: kept in
    // view, or a refusal would look like nothing at all.
    if (m->save_notice[0]) r += WrappedHeight(m->save_notice, width) + ImGui::GetStyle().ItemSpacing.y;
  }
  if (PasswordFiles(m)) r += 96;
  if (!Empty(m->desc.bios_info) && launcher_model_bios_missing(m)) r += 110;
  if (m->msu1_patch_pending) r += 198;
  // The same test as in DrawFileButtons, which then adds a line of text and a second button.
  if (g_native_picker_failed || !launcher_native_file_picker_available()) r += 84;
  if (m->setup_notice[0]) r += WrappedHeight(m->setup_notice, width) + ImGui::GetStyle().ItemSpacing.y;
  // The explanation as it will be wrapped, and 40 more for the gap and the copy button under it.
  if (!DiscLayout(m) && m->rom_verdict_text[0]) r += VerdictHeight(m->rom_verdict_text, width) + 40;
  return r;
}

float game_panel_picture_height(const LauncherModel *m, float visible_h, float width) {
  // The picture gets what the rest leaves, up to 368, and none at all below 96. With a padding of
  // 12 and a reserve of 294, a view of 700 leaves 382 and gives 368; a view of 400 leaves 82 and
  // gives 0.
  float h = visible_h - 2 * ImGui::GetStyle().WindowPadding.y - game_panel_reserve(m, width);
  h = std::min(h, 368.0f);
  return h < 96 ? 0 : h;
}

}  // extern "C"

namespace {

void DrawGallery(LauncherModel *m, const LauncherTheme *theme, float H, float W) {
  // Must come first, since it may free the textures of the previous disc and replace the list read
  // below.
  game_gallery_refresh(m);
  unsigned count = unsigned(s_gallery.textures.size());
  LauncherTexture shown = count ? s_gallery.textures[s_gallery.index % count] : launcher_game_boxart();
  if (!shown.id) {
    hero_boxart_centered(LauncherTexture{}, H, W);
    ImGui::TextDisabled("%s", T("No readable cover images in this folder."));
    look_tap_text("text:", "No readable cover images in this folder.");
    return;
  }
  // Room for an arrow on each side, taken only when there is something to step through.
  float O = count > 1 ? ImGui::GetFrameHeight() + 4 : 0;
  float box_w = std::max(1.0f, W - 2 * O);
  float s = std::min(box_w / shown.width, H / shown.height);
  ImVec2 size(shown.width * s, shown.height * s);
  ImVec2 local = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(local.x + (W - size.x) / 2, local.y));
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)shown.id, at, ImVec2(at.x + size.x, at.y + size.y));
  // The picture goes straight to the draw list and is no item, so this button provides both the
  // click area and the space in the layout.
  if (ImGui::InvisibleButton("##enlarge_cover", size)) {
    s_gallery.open = true;
    ImGui::OpenPopup("Cover gallery");
  }
  look_tap("##enlarge_cover", true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Click to enlarge"));
  if (count > 1) {
    float ay = local.y + size.y / 2 - ImGui::GetFrameHeight() / 2;
    ImGui::SetCursorPos(ImVec2(local.x, ay));
    // The picture on screen was taken before this, so a step changes it from the next frame on.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) game_gallery_step(-1);
    look_tap("##cover_previous", true);
    ImGui::SetCursorPos(ImVec2(local.x + W - ImGui::GetFrameHeight(), ay));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) game_gallery_step(1);
    look_tap("##cover_next", true);
    // The arrows moved the cursor up beside the picture; this brings it back below for the
    // counter.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + size.y + ImGui::GetStyle().ItemSpacing.y));
    char counter[32];
    snprintf(counter, sizeof counter, "%u / %u", s_gallery.index % count + 1, count);
    ImGui::TextDisabled("%s", counter);
    look_tap_text("text:", counter);
  } else {
    ImGui::SetCursorPos(ImVec2(local.x, local.y + size.y + ImGui::GetStyle().ItemSpacing.y));
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
  // ImGui clears this copy when the window's close button is used, and the line after the popup
  // carries that over to the gallery.
  bool open = s_gallery.open;
  if (ImGui::BeginPopupModal("Cover gallery", &open, ImGuiWindowFlags_NoSavedSettings)) {
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves two rows with their spacing below the enlarged picture, so the Close button stays in
    // view.
    float bh = std::max(1.0f, avail.y - 2 * ImGui::GetFrameHeightWithSpacing());
    float ls = std::min(avail.x / shown.width, bh / shown.height);
    ImVec2 big(shown.width * ls, shown.height * ls);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - big.x) / 2);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)shown.id, p, ImVec2(p.x + big.x, p.y + big.y));
    ImGui::InvisibleButton("##large_cover", big);
    if (ImGui::Button(T("Close"))) {
      s_gallery.open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  if (!open) s_gallery.open = false;
  (void)theme;
}

// The download glyph: a stem, an arrowhead and a tray.
void DownloadGlyph(ImDrawList *dl, float cx, float cy, ImU32 c) {
  // The offsets are pixels from the centre and span 16 x 16, which leaves a margin of 7 in the 30
  // x 30 button.
  dl->AddLine(ImVec2(cx, cy - 8), ImVec2(cx, cy + 3), c, 2);
  dl->AddLine(ImVec2(cx, cy + 3.5f), ImVec2(cx - 5, cy - 2), c, 2);
  dl->AddLine(ImVec2(cx, cy + 3.5f), ImVec2(cx + 5, cy - 2), c, 2);
  dl->AddLine(ImVec2(cx - 8, cy + 4), ImVec2(cx - 8, cy + 8), c, 2);
  dl->AddLine(ImVec2(cx - 8, cy + 8), ImVec2(cx + 8, cy + 8), c, 2);
  dl->AddLine(ImVec2(cx + 8, cy + 8), ImVec2(cx + 8, cy + 4), c, 2);
}

// Copies the text, so the caller's may go away, and shows it for 8 seconds; a new line replaces
// the old one and starts the time again.
void CoverLine(const char *text) {
  snprintf(s_cover_line, sizeof s_cover_line, "%s", text ? text : "");
  s_cover_line_until = ImGui::GetTime() + 8;
}

// The "psx" cover download: status polling, the status line over the
// picture and the fetch button in the panel's top-right corner.
void DrawCoverDownload(LauncherModel *m, const LauncherTheme *theme, ImVec2 panel_local, ImVec2 picture_screen,
                       float W) {
  if (s_cover_tool < 0) s_cover_tool = launcher_cover_tool_available() ? 1 : 0;
  // Polled before the finished job is taken, because the state decides whether the cover is
  // reloaded and which line is shown.
  int state = launcher_cover_job_poll(nullptr);
  if (launcher_cover_job_take_finished()) {
    if (state == kCoverSaved) cover_show(m);
    CoverLine(T(launcher_cover_state_text(state)));
  }
  ImDrawList *dl = ImGui::GetWindowDrawList();
  if (ImGui::GetTime() <= s_cover_line_until && s_cover_line[0]) {
    // picture_screen is the point just below the picture, so the box ends there and grows upwards
    // over it. The text is measured with the same wrap width it is drawn with.
    float th = ImGui::CalcTextSize(s_cover_line, nullptr, false, W - 12).y + 10;
    ImVec2 a(picture_screen.x, picture_screen.y - th), b(picture_screen.x + W, picture_screen.y);
    dl->AddRectFilled(a, b, U32(theme->panel, 0.92f), 4);
    dl->AddRect(a, b, U32(theme->border), 4);
    dl->AddText(nullptr, 0, ImVec2(a.x + 6, a.y + 5), U32(theme->text), s_cover_line, nullptr, W - 12);
    look_tap_text("cover_line:", s_cover_line);
  }
  // The download needs a target even if cover_show has not run since the folder became known.
  if (s_cover_path.empty() && m->user_dir[0]) s_cover_path = std::string(m->user_dir) + "launcher-cover.jpg";
  bool has_art = launcher_game_boxart().id || !s_gallery.textures.empty();
  if (!launcher_cover_fetch_offered(m->desc.cover_url_template, has_art)) return;
  // The button sits in the corner, outside the flow of the panel, so the cursor is put back at the
  // end for the items that follow.
  ImVec2 back = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(panel_local.x + W - 30, panel_local.y));
  // Needs a tool, a folder to save in and no download already running.
  bool enabled = s_cover_tool == 1 && m->user_dir[0] && state != kCoverRunning;
  if (!enabled) ImGui::BeginDisabled();
  bool pressed = ImGui::InvisibleButton("##cover_fetch", ImVec2(30, 30));
  if (!enabled) ImGui::EndDisabled();
  look_tap("##cover_fetch", enabled);
  // Hovering counts on a disabled button too, as its tooltip says what is missing.
  bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  dl->AddRectFilled(a, b, U32(hovered ? theme->control_hovered : theme->control), theme->rounding_control);
  dl->AddRect(a, b, U32(theme->border), theme->rounding_control);
  ImU32 ink = hovered ? U32(theme->accent) : enabled ? U32(theme->text) : U32(theme->text_muted, 0.45f);
  DownloadGlyph(dl, (a.x + b.x) / 2, (a.y + b.y) / 2, ink);
  if (look_hovered_for(kLookHoverShort)) {
    const char *tip = !m->user_dir[0] ? T("The game folder is not known, so a cover cannot be saved.")
                      : s_cover_tool == 1
                          ? T("Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg).")
                          : T(launcher_cover_state_text(kCoverNoTool));
    ImGui::SetTooltip("%s", tip);
    look_tap_text("tooltip:", tip);
  }
  if (pressed && enabled) {
    // Up to two serials to try, each cut to 15 characters and a null. list points into these
    // arrays and holds the serial of the chosen disc before that of the first one.
    char serials[2][16];
    const char *list[2];
    int n = 0;
    if (m->disc_serial[0]) {
      snprintf(serials[n], sizeof serials[n], "%.15s", m->disc_serial);
      list[n] = serials[n];
      ++n;
    }
    // With a later disc of a set chosen, the first disc's serial is added too. It is read from
    // that disc's image right here, and left out if the check fails or finds none.
    if (launcher_model_disc_count(m) >= 2 && launcher_model_disc_selected(m) > 0 && m->desc.verify_image) {
      OvraneLauncherCImageCheck check{};
      const char *first = launcher_model_disc_path(m, 0);
      if (first && m->desc.verify_image(first, &check) && check.serial[0]) {
        snprintf(serials[n], sizeof serials[n], "%.15s", check.serial);
        list[n] = serials[n];
        ++n;
      }
    }
    // Without a serial there is nothing to look a cover up by, so the line says so and no job is
    // started.
    if (n == 0)
      CoverLine(T(launcher_cover_state_text(kCoverNoSerial)));
    else if (launcher_cover_job_start(m->desc.cover_url_template, list, n, s_cover_path.c_str(), nullptr, nullptr))
      CoverLine(T(launcher_cover_state_text(kCoverRunning)));
  }
  ImGui::SetCursorPos(back);
}

void DrawDisc(const LauncherTheme *theme, float H, float W) {
  // Sized to 0.8 of the width or to the height, whichever is less: 300 wide and 368 high gives
  // 240, with an outer radius of 115.2.
  float D = std::min(0.8f * W, H);
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImVec2 c(at.x + W / 2, at.y + D / 2);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(c, 0.48f * D, U32(theme->panel_hovered), 80);
  dl->AddCircle(c, 0.48f * D, U32(theme->border), 80, 2);
  dl->AddCircle(c, 0.4f * D, U32(theme->accent_dim), 80, 1);
  dl->AddCircleFilled(c, 0.07f * D, U32(theme->panel), 32);
  dl->AddCircle(c, 0.07f * D, U32(theme->border), 32);
  ImGui::Dummy(ImVec2(W, D));
}

// region is false for disc games, whose verdict block already has a Region row. The table has two
// columns, so its rows must not ask for a mark.
void MetaTable(const LauncherModel *m, const LauncherTheme *theme, bool region) {
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  if (region && m->subtitle[0]) kv_row("Region", m->subtitle, theme, false, false, nullptr);
  kv_row("File", m->rom_file_name, theme, false, false, nullptr);
  ImGui::EndTable();
}

void DrawFileButtons(LauncherModel *m, const LauncherTheme *theme, float W) {
  if (m->fixed_rom) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextDisabled("%s", T("This disc was chosen before the game started. To change it, quit and start again."));
    ImGui::PopTextWrapPos();
    look_tap_text("text:", "This disc was chosen before the game started. To change it, quit and start again.");
    return;
  }
  const char *noun = Noun(m);
  int d = 0;
  // Stays 0 for a single disc, and then the label and the title carry no number. For disc 2 of a
  // set with an SBI state the label ends in "2 / SBI".
  if (launcher_model_disc_count(m) >= 2) d = launcher_model_disc_number(m, launcher_model_disc_selected(m));
  const bool sbi = m->disc_sbi_state != 0;
  char label[48];
  if (d > 0)
    snprintf(label, sizeof label, "%s %s %d%s", T("Browse For"), T(noun), d, sbi ? " / SBI" : "");
  else
    snprintf(label, sizeof label, "%s %s%s", T("Browse For"), T(noun), sbi ? " / SBI" : "");
  const char *const *patterns;
  const char *filter;
  int count = launcher_game_image_patterns(m, &patterns, &filter);
  if (Button(label, ImVec2(W, 34))) {
    char title[96];
    if (d > 0)
      snprintf(title, sizeof title, "Select %s %d", noun, d);
    else
      snprintf(title, sizeof title, "Select %s%s", noun, sbi ? " / SBI" : "");
    request_rom_picker(m, title, patterns, count, filter, 0);
  }
  // The built-in picker is offered both when no desktop picker is there and when the last one
  // could not run.
  if (g_native_picker_failed || !launcher_native_file_picker_available()) {
    Wrapped(theme->text_muted, g_native_picker_failed ? T("The desktop file picker could not run.")
                                                      : T("No desktop file picker (zenity/kdialog) found."));
    char builtin[64];
    snprintf(builtin, sizeof builtin, "%s %s (built-in)", T("Browse For"), T(noun));
    if (Button(builtin, ImVec2(W, 28))) {
      char title[64];
      snprintf(title, sizeof title, "Select %s", noun);
      PickRequest request = rom_pick_request(m, title, patterns, count, filter, false);
      // A null path is a cancelled pick and leaves the present image chosen. The model pointer is
      // kept in the callback and must live until then.
      request.on_done = [m](const char *path) {
        if (path) launcher_model_set_rom(m, path);
      };
      open_builtin_picker(m, std::move(request));
    }
  }
  // Without tabs the verdict block above carries the selector.
  if (DiscLayout(m) && launcher_model_dashboard_tabbed(m)) draw_disc_selector(m, theme, W, true);
}

void DrawNotices(LauncherModel *m, const LauncherTheme *theme, float W) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
  if (!Empty(m->desc.bios_info) && launcher_model_bios_missing(m)) {
    ImGui::Dummy(ImVec2(0, 10));
    char line[320];
    snprintf(line, sizeof line, "%s %s", m->desc.bios_info, T("required"));
    Wrapped(theme->warn, line);
    if (m->bios_status_text[0]) Wrapped(theme->text_muted, m->bios_status_text);
    Wrapped(theme->text_muted, T("Select it in Settings > System."));
  }
  if (m->setup_notice[0]) Wrapped(theme->warn, m->setup_notice);
  ImGui::PopTextWrapPos();
  if (m->msu1_patch_pending) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, Col(theme->panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_Border, Col(theme->warn));
    begin_auto_container("msu1_patch_block", 0, true, ImGuiWindowFlags_NoScrollWithMouse);
    // The container took both colours when it began, so they are popped here and its buttons and
    // text keep the usual style.
    ImGui::PopStyleColor(2);
    Text(theme->warn, T("MSU-1 patch available"));
    const char *offer = m->desc.msu1_offer_text;
    Wrapped(theme->text_muted, !Empty(offer) ? offer
                                             : T("An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                                 "(the original is never modified)?"));
    ImGui::Dummy(ImVec2(0, 8));
    if (Button(T("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, theme->gap_xs));
    if (Button(T("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    end_auto_container();
  }
  // The same test draw_save_row makes, so the dividing line is not left standing with nothing
  // under it.
  if (m->has_native_saves || PasswordFiles(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + W, a.y), U32(theme->border));
    ImGui::Dummy(ImVec2(W, 1));
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, theme);
  }
}

void DrawPs2Facts(LauncherModel *m, const LauncherTheme *theme, float W) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
  ImGui::TextWrapped("%s", m->title);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 12));
  if (ImGui::BeginTable("ps2_game_facts", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 84);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 28);
    kv_row("Platform", m->console_name[0] ? m->console_name : "PLAYSTATION 2", theme, false, false, nullptr);
    if (m->subtitle[0]) kv_row("Region", m->subtitle, theme, false, false, nullptr);
    if (m->rom_selected) kv_row("Game ID", m->rom_file_name, theme, false, false, nullptr);
    ImGui::EndTable();
  }
  // Not offered while a game is running, nor without file patterns to give the picker.
  if (!m->desc.in_game && m->desc.game_image_pattern_count > 0) {
    ImGui::Dummy(ImVec2(0, 12));
    if (Button(T("Change Game..."), ImVec2(W, 34)))
      request_rom_picker(m, "Select game image", m->desc.game_image_patterns, m->desc.game_image_pattern_count,
                         m->desc.game_image_filter_label, 0);
  }
}

}  // namespace

extern "C" {

// The game's own patterns go before those of its profile. What comes back points into the model or
// its profile and is not the caller's to free. With neither, both pointers are null and the count
// is 0. m itself must not be null.
int launcher_game_image_patterns(const LauncherModel *m, const char *const **patterns, const char **label) {
  if (m->desc.game_image_pattern_count > 0 && m->desc.game_image_patterns) {
    *patterns = m->desc.game_image_patterns;
    *label = m->desc.game_image_filter_label;
    return m->desc.game_image_pattern_count;
  }
  if (m->profile && m->profile->file_pattern_count >= 1 && m->profile->file_patterns) {
    *patterns = m->profile->file_patterns;
    *label = m->profile->file_filter_label;
    return m->profile->file_pattern_count;
  }
  *patterns = nullptr;
  *label = nullptr;
  return 0;
}

void panel_game_draw(LauncherModel *m, const LauncherTheme *theme) { draw_game_panel(m, theme, g_game_fill_h); }

// With fill the panel takes the height it is given, otherwise it grows with its contents. The same
// flag chooses how the container is closed, so the two must agree.
void draw_game_panel(LauncherModel *m, const LauncherTheme *theme, bool fill) {
  if (!m || !theme) return;
  if (fill)
    begin_container("game", ImVec2(0, 0), true, 0);
  else
    begin_auto_container("game", 0, true, 0);
  const float W = ImGui::GetContentRegionAvail().x;
  const ImVec2 panel_local = ImGui::GetCursorPos();
  const bool disc = DiscLayout(m), ps2 = ProfileIs(m, "ps2");
  const LauncherTexture boxart = launcher_game_boxart();
  // Settled before anything is drawn, because the picture comes first but gets only what the rows
  // under it leave.
  const float H = game_panel_picture_height(m, g_game_visible_h, W);
  // The picture.
  if (H > 0) {
    // Cartridge games get box art or the drawn cartridge, and disc games the gallery. The "ps2"
    // profile follows the same split when it has box art and shows a drawn disc when it has none.
    if (!disc && !(ps2 && !boxart.id)) {
      hero_boxart_centered(boxart, H, W);
      ImGui::Dummy(ImVec2(0, 10));
    } else if (disc && (!ps2 || boxart.id)) {
      DrawGallery(m, theme, H, W);
    } else if (ps2) {
      DrawDisc(theme, H, W);
    }
  }
  // Drawn after the picture, so its status line lies on top, and the cursor's position marks the
  // picture's lower end.
  if (disc && ProfileIs(m, "psx")) DrawCoverDownload(m, theme, panel_local, ImGui::GetCursorScreenPos(), W);
  if (ps2) {
    ImGui::Dummy(ImVec2(0, 10));
    DrawPs2Facts(m, theme, W);
  } else {
    // The identity section.
    if (disc) {
      // The selector goes into this block only without tabs; with tabs DrawFileButtons draws it,
      // so a set of discs gets one selector and not two.
      draw_verdict_block(m, theme, W, !launcher_model_dashboard_tabbed(m), 1);
      ImGui::Dummy(ImVec2(0, 10));
      MetaTable(m, theme, false);
    } else {
      char headline[64];
      launcher_model_rom_headline(m, headline, sizeof headline);
      bool verified = launcher_model_rom_verified(m) != 0;
      // The mark is a square of one line height, then a gap of 6 and the text; the sum must match
      // what is drawn next for the line to be centred.
      float line_w = ImGui::GetTextLineHeight() + 6 + ImGui::CalcTextSize(headline).x;
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (W - line_w) / 2));
      state_mark(verified, theme, nullptr);
      ImGui::SameLine(0, 6);
      Text(verified ? theme->good : theme->warn, headline);
      if (m->rom_verdict_text[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        VerdictText(theme->text_muted, m->rom_verdict_text, W);
        bool copy = ImGui::SmallButton(T("Copy details"));
        look_tap("Copy details", true);
        if (copy) {
          char report[2048];
          launcher_model_rom_report(m, report, sizeof report);
          ImGui::SetClipboardText(report);
        }
        // Asks about the last item, which is still the copy button, so no other item may be drawn
        // between the two.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Copy this file's checksums and the required ROM"));
      }
      ImGui::Dummy(ImVec2(0, 10));
      MetaTable(m, theme, true);
    }
    ImGui::Dummy(ImVec2(0, 12));
    DrawFileButtons(m, theme, W);
    DrawNotices(m, theme, W);
  }
  if (fill)
    ImGui::EndChild();
  else
    end_auto_container();
}

}  // extern "C"
