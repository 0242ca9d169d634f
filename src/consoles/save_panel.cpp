// The dashboard's save panel: the battery-save row for cartridge consoles,
// and for consoles with memory cards the two card slots (tabs with a wide
// layout, or a grid of compact cells), their "Browse" / "New" buttons and
// block strips, the Quick Mods cell, and the button that opens the Memory
// Card Manager.  The panel keeps no state of its own: the slots live in the
// model's settings and the manager in card_manager_ui.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "consoles/memcard_ui.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_cyclers.h"
#include "shell/launcher_dashboard.h"
#include "shell/launcher_gamepanel.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "modscreens/mods_view.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "shell/launcher_settings_page.h"

namespace {

// Draws the save panel anew each frame from the launcher model and passes clicks straight back to
// it. panel_save_draw puts the manager button on top, then picks the battery-save row, the tabbed
// cards or the card grid. Both card layouts end in the same strip and button helpers, and a narrow
// tab uses the grid's compact slot. CardGrid and draw_memcard_slot share s_fill_cell, which is set
// only while a cell that fills the height is drawn. OpenManager replaces the whole session held in
// card_manager_ui.
const char *T(const char *text) { return launcher_i18n_text(text); }

ImVec4 V4(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The compact slot fills its cell's height (set by the grid for the cell
// being drawn).
bool s_fill_cell = false;

// Both pickers pass this array as a range ending at + 3, so a new pattern needs both ends changed.
const char *const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// The mask keeps the low 15 bits, one per block, so a stray bit 15 is not counted: 0x8007 becomes
// 0x0007 and gives 3.
int UsedCount(const LauncherModel *m, int card) {
  const unsigned mask = unsigned(launcher_model_memcard_blocks_used(m, card)) & 0x7FFFu;
  return __builtin_popcount(mask);
}

bool Inserted(const LauncherModel *m, int card) { return m->settings.memory_card_inserted[card] != 0; }

// Without backend textures this returns an empty texture, which Picture turns into a blank box.
LauncherTexture CardPicture() {
  const LauncherBackendTextures *t = launcher_backend_textures();
  return t ? t->memcard : LauncherTexture{};
}

// The card picture at `height`, keeping the texture's aspect; an empty box
// of `empty_width` without one.
void Picture(float empty_width, float height) {
  const LauncherTexture tex = CardPicture();
  // This also keeps the division by the texture's height below from meeting a zero. The blank box
  // holds the layout in place.
  if (tex.width < 1 || tex.height < 1 || tex.id == 0) {
    ImGui::Dummy(ImVec2(empty_width, height));
    return;
  }
  // The width follows from the height: a texture 100 wide and 200 high drawn at 108 becomes 54
  // wide.
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)),
               ImVec2(height / float(tex.height) * float(tex.width), height));
}

void OpenManager(LauncherModel *m, const OvraneLauncherCCardService *svc) {
  card_manager_ui::notice.clear();
  card_manager_ui::exit_ready = false;
  card_manager_ui::details = false;
  // A new session every time: the old one is closed here.
  card_manager_ui::shutdown();
  // The new service is stored only after the shutdown, so the old session is closed while its own
  // service is still the current one.
  card_manager_ui::api = svc;
  // A service without an open function ends like one that returns null: the notice is set and the
  // manager stays closed.
  void *handle = svc->open ? svc->open() : nullptr;
  if (!handle) {
    card_manager_ui::notice = "Cannot create card service";
    return;
  }
  card_manager_ui::service = handle;
  for (int card = 0; card < 2; ++card) {
    const std::filesystem::path path = m->settings.memory_card_path[card];
    // Each card has its own try, so a failure on the first does not keep the second from being
    // opened.
    try {
      card_manager_ui::command(kCardOpOpen, card, 0, 0, path, false, card_manager_ui::kCurrentGeneration);
      // Reached only when the open command did not throw; -1 leaves no block selected.
      card_manager_ui::cards[card].selected = -1;
    } catch (const std::exception &e) {
      // There is one notice for both cards, so when both fail the second message replaces the
      // first. The reason for each card stays in its own unavailable text.
      card_manager_ui::notice = e.what();
      if (!card_manager_ui::cards[card].loaded) {
        card_manager_ui::cards[card].unavailable = e.what();
        card_manager_ui::cards[card].path = path;
      }
    }
  }
  // The manager opens even when neither card could be read; the notice and the unavailable texts
  // then say why.
  card_manager_ui::open = true;
}

void ManagerButton(LauncherModel *m) {
  const OvraneLauncherCCardService *svc = m->desc.card_service;
  // Only version 1 of the service is accepted. Otherwise nothing is drawn, not even the spacing
  // below the button.
  if (!svc || svc->version != 1) return;
  const bool in_game = m->desc.in_game != 0;
  ImGui::BeginDisabled(in_game);
  const bool pressed = ImGui::Button("Open Memory Card Manager");
  ImGui::EndDisabled();
  look_tap("Open Memory Card Manager", !in_game);
  // ImGui reports no hover on a disabled item unless this flag asks for it, and the tooltip is
  // needed just when the button is disabled.
  if (in_game && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Close the game before editing memory cards.");
    look_tap_text("tooltip:", "Close the game before editing memory cards.");
  }
  // The open check matters because OpenManager closes the current session first; a second press
  // would otherwise drop the one in use.
  if (pressed && !in_game && !card_manager_ui::open) OpenManager(m, svc);
  ImGui::Spacing();
}

// The "Enabled" box, the name and the used count share one look in both
// layouts.
bool EnabledBox(LauncherModel *m, int card) {
  // The checkbox flips this local copy only. The model makes the real change, and the name drawn
  // after it takes its colour from the model's new state.
  bool on = Inserted(m, card);
  const bool pressed = ImGui::Checkbox(T("Enabled"), &on);
  look_tap("checkbox:Enabled", true);
  if (pressed) launcher_model_toggle_memcard(m, card);
  return pressed;
}

void CardName(const LauncherModel *m, const LauncherTheme &t, int card) {
  const std::string name = memcard_slot_name(m, card);
  // The name goes through "%s" because a file name may contain percent signs.
  ImGui::TextColored(V4(Inserted(m, card) ? t.accent : t.text_muted), "%s", name.c_str());
  look_tap_text("name:", name.c_str());
}

void UsedText(const LauncherModel *m, const LauncherTheme &t, int card) {
  ImGui::TextColored(V4(t.text_muted), "%d / 15", UsedCount(m, card));
}

// The slot's strip and buttons, faded while the card is removed (the
// buttons still work).
// fill: the buttons end at the cell's visible bottom, the gap above them
// measured once the strip is drawn (16 at least); else a gap of 16.
void StripAndButtons(LauncherModel *m, const LauncherTheme &t, int card, bool fill, float button_w) {
  // Kept in a local so that the push and the pop below agree even if the buttons change the slot's
  // state in between.
  const bool removed = !Inserted(m, card);
  // Multiplying the current alpha keeps any fade already in force; a plain 0.4 would override it.
  if (removed) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  memcard_block_strip(t, uint16_t(launcher_model_memcard_blocks_used(m, card)));
  // The gap's own item spacing comes before the 32-high buttons.
  const float rest = ImGui::GetContentRegionAvail().y - ImGui::GetStyle().ItemSpacing.y - 32;
  // With 200 left below the strip and an item spacing of 8, the gap is 200 - 8 - 32 = 160. With 50
  // left the result would be 10, so 16 is used.
  ImGui::Dummy(ImVec2(0, fill ? std::max(rest, 16.0f) : 16.0f));
  memcard_browse_new(m, t, card, button_w);
  if (removed) ImGui::PopStyleVar();
}

void WideSlot(LauncherModel *m, const LauncherTheme &t, int card) {
  const ImVec2 top = ImGui::GetCursorPos();
  Picture(108 * 0.902439f, 108);
  ImGui::SameLine(0, 18);
  // The group makes the strip and the buttons start beside the picture instead of back at the left
  // edge.
  ImGui::BeginGroup();
  EnabledBox(m, card);
  ImGui::SameLine(0, 16);
  CardName(m, t, card);
  ImGui::SameLine(0, 12);
  UsedText(m, t, card);
  ImGui::Dummy(ImVec2(0, 4));
  const bool removed = !Inserted(m, card);
  if (removed) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
  memcard_block_strip(t, uint16_t(launcher_model_memcard_blocks_used(m, card)));
  ImGui::Dummy(ImVec2(0, 6));
  memcard_browse_new(m, t, card, 150);
  if (removed) ImGui::PopStyleVar();
  ImGui::EndGroup();
  // At least the picture's height.
  const float bottom = ImGui::GetCursorPos().y;
  if (bottom < top.y + 108) ImGui::Dummy(ImVec2(0, top.y + 108 - bottom));
}

void TabbedCards(LauncherModel *m, const LauncherTheme &t) {
  const int tabs = launcher_model_card_tabs(m);
  std::string labels[2];
  const char *label_ptrs[2] = {"", ""};
  bool filled[2] = {false, false};
  for (int i = 0; i < tabs && i < 2; ++i) {
    char text[96];
    snprintf(text, sizeof text, "%s %d \xC2\xB7 %d/15", T("Card"), i + 1, UsedCount(m, i));
    labels[i] = text;
    // The pointers refer to the strings in labels, which must stay alive and unchanged until
    // ovu_tab_rows has drawn them.
    label_ptrs[i] = labels[i].c_str();
    filled[i] = Inserted(m, i);
  }
  const int selected = launcher_model_card_tab(m);
  const int chosen = ovu_tab_rows("card_tabs", tabs, selected, label_ptrs, filled, ImGui::GetContentRegionAvail().x,
                                  dash_tabs_look(t), tabs, 0);
  if (chosen != selected) launcher_model_set_card_tab(m, chosen);
  // Read again after the possible change, so the slot below follows the model's current tab rather
  // than the one from before the click.
  const int card = launcher_model_card_tab(m);
  const float w = ImGui::GetContentRegionAvail().x;
  begin_auto_container("mc_tab", w, false, 0);
  // The layout follows the child's own width, not the narrower room inside
  // its border and padding.
  const float child_w = ImGui::GetContentRegionAvail().x;
  begin_auto_container("mcp", child_w, true, 0);
  // Both cards use the same button and checkbox labels; the pushed index keeps their ImGui IDs
  // apart.
  ImGui::PushID(card);
  if (child_w >= 480)
    WideSlot(m, t, card);
  else
    draw_memcard_slot(m, t, card);
  ImGui::PopID();
  end_auto_container();
  end_auto_container();
  if (m->desc.save_panel_option) {
    ImGui::Dummy(ImVec2(0, t.gap_md));
    // A container begun with begin_container is closed with EndChild, unlike the auto containers
    // above, which need end_auto_container.
    begin_container("mc_quick", ImVec2(ImGui::GetContentRegionAvail().x, 250), false, 0);
    ImGui::BeginChild("mcq", ImVec2(0, 0), true);
    draw_quick_mods(m);
    ImGui::EndChild();
    ImGui::EndChild();
  }
}

void CardGrid(LauncherModel *m, const LauncherTheme &t) {
  const int profile_slots = m->profile->card_count == 1 ? 1 : 2;
  // Clamped to 2 because the settings and the drawing code know only cards 0 and 1.
  const int slots = std::clamp(launcher_model_memcard_slot_count(m, profile_slots), 0, 2);
  const bool quick = m->desc.save_panel_option != 0;
  const int cells = slots + (quick ? 1 : 0);
  const float g = t.gap_md;
  const float W = ImGui::GetContentRegionAvail().x;
  const int fit300 = std::max(1, int(std::floor((W + g) / (g + 300))));
  // A cell is 300 wide unless the panel itself is narrower: 250 of room gives one cell of 250.
  const float cell_w = ((cells == 1 || fit300 == 1) && W < 300) ? W : 300;
  // Each column but the last needs a gap, hence the added g on both sides of the division. With W
  // 700 and g 16, 716 / 316 gives 2 columns, so three cells take two rows. With no cells columns
  // is 0, but the loop that divides by it does not run.
  const int columns = std::min(cells, std::max(1, int(std::floor((W + g) / (g + cell_w)))));
  const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
  for (int i = 0; i < cells; ++i) {
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "mcc%d", i);
    snprintf(inner, sizeof inner, "mcp%d", i);
    // The Quick Mods cell comes last, so for the cells before it i is also the card index. It
    // stays 250 high even when the card cells fill the height.
    const bool quick_cell = quick && i == cells - 1;
    if (quick_cell) {
      begin_container(outer, ImVec2(cell_w, 250), false, 0);
      ImGui::BeginChild(inner, ImVec2(0, 0), true);
      draw_quick_mods(m);
      ImGui::EndChild();
      ImGui::EndChild();
    } else if (fill) {
      const float h = ImGui::GetContentRegionAvail().y;
      begin_container(outer, ImVec2(cell_w, h), false, 0);
      ImGui::BeginChild(inner, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
      ImGui::PushID(i);
      // Passed through a global because draw_memcard_slot has no parameter for it. It is cleared
      // right after the call, so slots drawn elsewhere keep the fixed picture size.
      s_fill_cell = true;
      draw_memcard_slot(m, t, i);
      s_fill_cell = false;
      ImGui::PopID();
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      begin_auto_container(outer, cell_w, false, 0);
      begin_auto_container(inner, cell_w, true, 0);
      ImGui::PushID(i);
      draw_memcard_slot(m, t, i);
      ImGui::PopID();
      end_auto_container();
      end_auto_container();
    }
    look_tap(outer, true);
    if (i + 1 < cells) {
      // With three cells in two columns, the second cell stays on the first one's line, a gap row
      // follows it, and nothing comes after the third.
      if ((i + 1) % columns == 0)
        ImGui::Dummy(ImVec2(0, g));
      else
        ImGui::SameLine(0, g);
    }
  }
}

}  // namespace

// Takes the part after the last slash or backslash, so "saves/a.mcd" gives "a.mcd". An empty path,
// or one ending in a separator, falls back to the translated "Memory Card" with the slot's number.
std::string memcard_slot_name(const LauncherModel *m, int card) {
  if (!m || card < 0 || card > 1) return std::string();
  const char *path = m->settings.memory_card_path[card];
  const char *cut = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') cut = p + 1;
  std::string name = cut;
  if (name.empty()) {
    char text[96];
    snprintf(text, sizeof text, "%s %d", T("Memory Card"), card + 1);
    name = text;
  }
  if (name.size() > 39) {
    // Cut where a character starts, never inside one.
    size_t n = 39;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    // If a three-byte character fills bytes 38 to 40, byte 39 is a continuation byte, so n steps
    // back to 38 and the whole character is dropped.
    name.resize(n);
  }
  return name;
}

void memcard_block_strip(const LauncherTheme &t, uint16_t mask) {
  // Fifteen boxes have 14 gaps of 4, which makes the 56. A width of 206 gives boxes of 10; a width
  // of 356 would give 20 and is held to 18.
  const float d = std::min((ImGui::GetContentRegionAvail().x - 56) / 15, 18.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // GetColorU32 applies the style alpha, so a removed card's strip fades.
  const ImU32 used = ImGui::GetColorU32(V4(t.accent)), free = ImGui::GetColorU32(V4(t.control));
  const ImU32 border = ImGui::GetColorU32(V4(t.border));
  for (int i = 0; i < 15; ++i) {
    const ImVec2 a(at.x + i * (d + 4), at.y), b(a.x + d, a.y + d);
    dl->AddRectFilled(a, b, (mask >> i) & 1 ? used : free, 3);
    dl->AddRect(a, b, border, 3, 0, 1);
  }
  // Drawing through the draw list does not move the cursor, so this reserves the strip's area.
  // Without it the next item would be drawn over the boxes.
  ImGui::Dummy(ImVec2(15 * d + 56, d));
}

void memcard_browse_new(LauncherModel *m, const LauncherTheme &t, int card, float width) {
  // The callback runs with the picked path and holds m as a plain pointer, so the model must
  // outlive the picker. A null or empty path changes nothing.
  if (ImGui::Button(T("Browse"), ImVec2(width, 32)))
    ui_pick_file(m, "Select memory card image", {kCardPatterns, kCardPatterns + 3}, "PS1 memory card (.mcd .mcr .mc)",
                 [m, card](const char *path) {
                   if (path && path[0]) launcher_model_set_memcard_path(m, card, path);
                 });
  look_tap("Browse", true);
  ImGui::SameLine(0, t.gap_md);
  if (ImGui::Button(T("New"), ImVec2(width, 32))) {
    PickRequest request;
    request.kind = 1;
    request.title = "Create new memory card";
    request.patterns = {kCardPatterns, kCardPatterns + 3};
    request.description = "PS1 memory card (.mcd)";
    // The model writes the blank card and takes it only when the file was
    // new and written whole; anything else leaves the slot as it was.
    request.on_done = [m, card](const char *path) {
      if (path && path[0]) launcher_model_new_memcard(m, card, path);
    };
    ui_pick(m, std::move(request));
  }
  look_tap("New", true);
  // Notices are kept per slot under "card0" and "card1"; null means there is nothing to show.
  if (const char *notice = launcher_model_path_notice(m, ("card" + std::to_string(card)).c_str())) {
    ImGui::PushStyleColor(ImGuiCol_Text, V4(t.warn));
    ImGui::TextWrapped("%s", notice);
    ImGui::PopStyleColor();
    look_tap_text("warn:", notice);
  }
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int card) {
  if (!m || card < 0 || card > 1) return;
  float box_w = 97.46f, box_h = 108;
  const bool fill = s_fill_cell;
  if (fill) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The factor 1.1081082 is the inverse of the picture's aspect 0.902439, so the first term
    // limits the picture to half the cell's width. The second keeps 110 for the strip, the gaps
    // and the buttons. In a cell of 280 by 400 the terms are 155.1 and 290, so the picture is
    // 155.1 high and 140 wide.
    float s = std::min(0.5f * avail.x * 1.1081082f, avail.y - 110);
    // Below 92 the picture stops shrinking, and 83.02 is the matching width.
    if (s < 92) {
      box_w = 83.02f;
      box_h = 92;
    } else {
      s = std::min(s, 200.0f);
      box_w = 0.902439f * s;
      box_h = s;
    }
  }
  const ImVec2 origin = ImGui::GetCursorPos();
  Picture(box_w, box_h);
  const float text_x = origin.x + box_w + 14;
  ImGui::SetCursorPos(ImVec2(text_x, origin.y));
  EnabledBox(m, card);
  const float name_y = origin.y + ImGui::GetFrameHeight() + 10;
  ImGui::SetCursorPos(ImVec2(text_x, name_y));
  CardName(m, t, card);
  ImGui::SetCursorPos(ImVec2(text_x, name_y + ImGui::GetTextLineHeight() + 6));
  UsedText(m, t, card);
  // Placed from the picture's height, so the strip starts below the picture however short the text
  // beside it is.
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + box_h + 14));
  // The two buttons and the gap between them fill the row: 300 of room with a gap of 16 gives 142
  // each.
  StripAndButtons(m, t, card, fill, (ImGui::GetContentRegionAvail().x - t.gap_md) / 2);
}

extern "C" {

// Kind 2, the one panel_save_draw draws as card slots, always has a panel. Kind 1 needs native
// saves, and any other kind has none.
int avail_save(const LauncherModel *m) {
  if (!m || !m->profile) return 0;
  const int kind = m->profile->card_tabs[0];
  if (kind == 2) return 1;
  return kind == 1 && m->has_native_saves;
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *theme) {
  if (!m || !theme) return;
  ManagerButton(m);
  const LauncherSystemProfile *p = m->profile;
  // A missing profile gets the battery-save row, which also means CardGrid can read m->profile
  // without a check of its own.
  if (!p || p->card_tabs[0] != 2) {
    begin_auto_container("save", ImGui::GetContentRegionAvail().x, true, 0);
    eyebrow_tracked(T("SAVES"));
    draw_save_row(m, theme);
    end_auto_container();
    return;
  }
  if (launcher_model_card_tabs(m) > 0)
    TabbedCards(m, *theme);
  else
    CardGrid(m, *theme);
}

}  // extern "C"
