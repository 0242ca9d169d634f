// The Memory Card Manager window: the modal frame with the backup
// locations, the two card panes (status, block strip, saves table with
// animated icons, drag and drop, context menu, bottom buttons), the notice
// line, the Save details popup and the three prompts.
//
// Every action a control starts runs through Run(), which turns anything
// thrown into the notice right where it was started, so no exception ever
// unwinds through an open ImGui window or table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "consoles/memcard_ui.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_pickers.h"

namespace card_manager_ui {

namespace {

// Draws the manager's modal window anew each frame from the two shared card views and turns
// clicks, drops and menu choices into requests. Work that needs no question goes out at once;
// saving, deleting and dropping a dirty draft first fill a shared record (save_prompt,
// delete_prompt, guard), which the prompt functions show until it is answered. Drags and the save
// and delete prompts carry the generation of the draft they were made from, so a draft that
// changed meanwhile can be told apart. Panes, details and prompts are all begun inside the one
// open popup, in that order.
const char kDragType[] = "PS1_CARD_SAVE";
// The titles double as ImGui popup ids: the same constant must go to OpenPopup and
// BeginPopupModal, or the popup opened is not the one drawn.
const char kWindowTitle[] = "Memory Card Manager";
const char kSavePromptTitle[] = "Save Card confirmation";
const char kDeletePromptTitle[] = "Delete save from draft";
const char kGuardPromptTitle[] = "Unsaved card changes";
const char kDetailsTitle[] = "Save details";

// What a dragged save carries, in this order.
struct DraggedSave {
  // The source card. The struct travels through ImGui as raw bytes and is read back with memcpy,
  // so it must stay free of pointers and owning members.
  int32_t card;
  uint64_t save_index;
  // The source draft's generation when the payload was set; copy_save bases the copy on it.
  uint64_t generation;
};

// Runs the action at once. Success leaves notice alone, so an action that wants a result line sets
// it as its last step, after everything that may throw.
void Run(const std::function<void()> &action) {
  try {
    action();
  } catch (const std::exception &e) {
    notice = e.what();
  }
}

// Shown as they are: every path the views hold was checked for UTF-8 when
// it arrived, and a display never needs to throw.
std::string Shown(const std::filesystem::path &path) { return path.native(); }

// A 16-pixel font is scale 1. A 20-pixel font gives 1.25, so the window's 620 minimum width
// becomes 775.
float FontScale() { return ImGui::GetFontSize() / 16.0f; }

// Buttons laid out left to right, each as wide as its text (at most the
// pane), wrapping to a new line when the next one does not fit.
struct Flow {
  int card;
  float width;  // the pane's content width
  // Fixed before the first button is laid out, because the cursor moves with every item.
  float right;  // its right edge in screen coordinates
  // Keeps the first button from being joined to whatever item was drawn before the flow.
  bool first = true;

  // Build it with the cursor at the left edge of the line where the buttons start; both measures
  // are taken here once.
  Flow(int card_index) : card(card_index) {
    width = ImGui::GetContentRegionAvail().x;
    right = ImGui::GetCursorScreenPos().x + width;
  }
  // True only in the frame of the press, so callers act on it directly.
  bool button(const char *label, bool enabled) {
    const ImGuiStyle &st = ImGui::GetStyle();
    const float w = std::min(ImGui::CalcTextSize(label).x + 2 * st.FramePadding.x, width);
    // The last item's rectangle is the previous button. With right at 400, that button ending at
    // 300 and spacing 8, a 90-wide button ends at 398 and stays on the line; a 100-wide one would
    // end at 408 and wraps.
    if (!first && ImGui::GetItemRectMax().x + st.ItemSpacing.x + w <= right) ImGui::SameLine();
    first = false;
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, ImVec2(w, 0));
    ImGui::EndDisabled();
    // The card number goes in front because both panes use the same labels: "1:Export" and
    // "2:Export".
    look_tap((std::to_string(card + 1) + ":" + label).c_str(), enabled);
    return pressed && enabled;
  }
};

// How many rows the bottom buttons take at this width.
int BottomRows(const char *const *labels, int count, float width) {
  // This repeats the width and wrap rule of Flow::button without drawing; change both together, or
  // pane() reserves the wrong height. Five 100-wide buttons with spacing 8 in a width of 300 fill
  // 208 per row, since a third would reach 316, and so take 3 rows.
  const ImGuiStyle &st = ImGui::GetStyle();
  int rows = 1;
  float x = 0;
  for (int i = 0; i < count; ++i) {
    const float w = std::min(ImGui::CalcTextSize(labels[i]).x + 2 * st.FramePadding.x, width);
    if (i > 0 && x + st.ItemSpacing.x + w > width) {
      ++rows;
      x = w;
    } else {
      x += (i > 0 ? st.ItemSpacing.x : 0) + w;
    }
  }
  return rows;
}

// A circular arrow painted into the Refresh button's leading spaces.
void RefreshGlyph() {
  // Works from the last item's rectangle, so it must be called right after the button and before
  // another item is added.
  const ImVec2 min = ImGui::GetItemRectMin();
  const float r = 0.27f * ImGui::GetFontSize();
  const ImVec2 c(min.x + ImGui::GetStyle().FramePadding.x + r, min.y + ImGui::GetFrameHeight() / 2);
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // Radians, and screen y grows downward, so the arc runs clockwise. It spans 4.6 of about 6.28
  // and leaves a gap for the arrow head.
  const float a0 = -2.1f, a1 = 2.5f;
  dl->PathArcTo(c, r, a0, a1, 16);
  dl->PathStroke(col, 0, 1.5f);
  const ImVec2 end(c.x + r * cosf(a1), c.y + r * sinf(a1));
  // The tangent is the direction in which the arc is moving at its end. The head's tip lies along
  // it, and the two base corners lie on the radius to either side.
  const ImVec2 tangent(-sinf(a1), cosf(a1)), radial(cosf(a1), sinf(a1));
  const float s = r * 0.55f;
  dl->AddTriangleFilled(ImVec2(end.x + tangent.x * s, end.y + tangent.y * s),
                        ImVec2(end.x + radial.x * s * 0.7f, end.y + radial.y * s * 0.7f),
                        ImVec2(end.x - radial.x * s * 0.7f, end.y - radial.y * s * 0.7f), col);
}

void BlockStrip(const cardview::Card &card) {
  // The 42 is the 14 gaps of 3 pixels between 15 squares. An available width of 342 gives squares
  // of 20; 500 would give 30.5 and is held to 22.
  const float side = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int k = 0; k < 15; ++k) {
    const ImVec2 a(at.x + k * (side + 3), at.y), b(a.x + side, a.y + side);
    dl->AddRectFilled(a, b, card.used[k] ? IM_COL32(60, 160, 130, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
    // The squares are bare drawing, not items, so hovering is tested by hand. The window test
    // keeps the tooltip away while another window covers the strip.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(a, b))
      ImGui::SetTooltip("Block %d: %s", k + 1, card.used[k] ? "Used" : "Free / deleted");
  }
  // Drawing does not move the cursor; the dummy item reserves the strip's space for what follows.
  ImGui::Dummy(ImVec2(15 * side + 14 * 3, side));
}

// The frame of an icon shown at `seconds`: two-frame icons step every
// 0.32 s, others every 0.22 s.
size_t IconFrameAt(double seconds, size_t frames) {
  // frames must not be 0, which Icon ensures by its empty check. At 1.0 s a two-frame icon is at
  // step 3 and shows frame 1; a three-frame icon is at step 4 and also shows frame 1.
  const double d = frames == 2 ? 0.32 : 0.22;
  return size_t(std::floor(seconds / d)) % frames;
}

void Icon(const cardview::Save &save) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // The background is painted first and shows wherever a pixel is transparent or the save has no
  // icon.
  dl->AddRectFilled(at, ImVec2(at.x + 32, at.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
  if (!save.icons.empty()) {
    const cardview::IconFrame &frame = save.icons[IconFrameAt(ImGui::GetTime(), save.icons.size())];
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // Bytes R G B A in memory: the packed colour ImGui draws with.
        const uint32_t px = frame[size_t(y * 16 + x)];
        // The top byte is alpha; a fully transparent pixel is left out.
        if ((px >> 24) == 0) continue;
        // Each of the 16 x 16 pixels becomes a 2 x 2 square, which fills the 32 x 32 box.
        const ImVec2 a(at.x + 2 * x, at.y + 2 * y);
        dl->AddRectFilled(a, ImVec2(a.x + 2, a.y + 2), px);
      }
  }
  ImGui::Dummy(ImVec2(32, 32));
}

void SaveRow(LauncherModel *model, int card, size_t i, const char *copy_label) {
  cardview::View &v = cards[card];
  const cardview::Save &save = v.card.saves[i];
  const bool readable = sound(v);
  // Rows share the ids "##save" and "save_actions"; the row index keeps them apart.
  ImGui::PushID(int(i));
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  Icon(save);
  ImGui::TableSetColumnIndex(1);
  // Taken before the selectable moves the cursor: the two text lines are painted over it from this
  // corner.
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  const float cell_w = ImGui::GetContentRegionAvail().x;
  // Room for two lines of text, and at least 36 pixels so that the 32-pixel icon fits.
  const float row_h = std::max(2 * ImGui::GetTextLineHeightWithSpacing(), 36.0f);
  // The visible label is empty because the text is painted later. Spanning all columns lets a
  // click on the icon or the block count select the save too.
  if (ImGui::Selectable("##save", v.selected == int(i),
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                        ImVec2(0, row_h)))
    v.selected = int(i);
  look_tap((std::to_string(card + 1) + ":save:" + save.file_name).c_str(), true);
  // The drag source attaches to the last item, the selectable. A card that is not sound offers no
  // drag.
  if (readable && ImGui::BeginDragDropSource()) {
    // The row index serves as the save index, because Refresh fills the view in the order of the
    // service's own array.
    const DraggedSave payload = {card, uint64_t(i), v.generation};
    ImGui::SetDragDropPayload(kDragType, &payload, sizeof payload);
    ImGui::TextWrapped("%s", save.title.c_str());
    ImGui::Text("Copy %zu block(s)", size_t(save.blocks));
    ImGui::EndDragDropSource();
  }
  // The row is selected first because the menu's actions take only the card and work on its
  // selection, not on the row clicked.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    v.selected = int(i);
    ImGui::OpenPopup("save_actions");
  }
  if (ImGui::BeginPopup("save_actions")) {
    if (ImGui::MenuItem(copy_label, nullptr, false, readable)) Run([&] { copy_selected(model, card); });
    if (ImGui::MenuItem("Export", nullptr, false, readable)) Run([&] { request_export(card); });
    if (ImGui::MenuItem("Delete from draft", nullptr, false, readable)) Run([&] { request_delete(card); });
    if (ImGui::MenuItem("Details")) {
      details = true;
      details_slot = card;
    }
    ImGui::EndPopup();
  }
  ImDrawList *dl = ImGui::GetWindowDrawList();
  // Keeps the text inside its cell. The clip is intersected with the current one, so a row
  // scrolled partly out of the table is cut there as well.
  dl->PushClipRect(cell, ImVec2(cell.x + cell_w, cell.y + row_h), true);
  dl->AddText(cell, ImGui::GetColorU32(ImGuiCol_Text), fit(save.title, cell_w).c_str());
  dl->AddText(ImVec2(cell.x, cell.y + ImGui::GetTextLineHeight()), ImGui::GetColorU32(ImGuiCol_TextDisabled),
              fit(save.file_name, cell_w).c_str());
  dl->PopClipRect();
  ImGui::TableSetColumnIndex(2);
  ImGui::Text("%d", int(save.blocks));
  ImGui::PopID();
}

void SavesTable(LauncherModel *model, int card, const char *copy_label) {
  const cardview::View &v = cards[card];
  // Leaves one text line below the table, which Body uses for its "No saves" hint; the table never
  // gets less than 90 pixels.
  const float h = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing(), 90.0f);
  const ImGuiTableFlags flags =
      ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
  // EndTable may be called only when BeginTable returned true.
  if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0, h))) return;
  // Keeps the header row in place while the saves scroll.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
  ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
  ImGui::TableHeadersRow();
  for (size_t i = 0; i < v.card.saves.size(); ++i) SaveRow(model, card, i, copy_label);
  ImGui::EndTable();
}

void Body(LauncherModel *model, int card, const char *copy_label) {
  cardview::View &v = cards[card];
  ImGui::Text("Memory Card %d%s", card + 1, v.dirty ? "  * Unsaved changes" : "");
  const float w = ImGui::GetContentRegionAvail().x;
  if (v.path.empty()) {
    ImGui::TextUnformatted("No card selected");
  } else {
    ImGui::TextUnformatted(fit(Shown(v.path.filename()), w).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Shown(v.path).c_str());
  }
  const bool readable = sound(v);
  Flow flow(card);
  if (flow.button("Open Card", true)) Run([&] { request_open(card, nullptr); });
  // The press is kept and acted on below, since the glyph and the tooltip both need the button to
  // be the last item still.
  const bool refresh = flow.button("   Refresh", true);
  RefreshGlyph();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the card again. No backup is created.");
  if (refresh) {
    // A fresh Guard drops any action held before and clears prompt_opened, so the prompt can open
    // again.
    guard = Guard{};
    guard.action = kGuardReread;
    guard.card = card;
    guard.path = v.path;
    // A clean card is read again at once. For a dirty one the guard stays set, and
    // GuardPromptDialog, drawn later in the frame, asks about it.
    if (!v.dirty) Run(continue_guard);
  }
  // Writing over the card's own file needs changes, a sound card and a writable file. Save Card As
  // needs only a sound card, so it also serves a read-only one.
  if (flow.button("Save Card", v.dirty && readable && v.writable)) Run([&] { request_save(card, false); });
  if (flow.button("Save Card As", readable)) Run([&] { request_save(card, true); });

  // An unavailable or unloaded card ends the body here; the buttons above stay usable, so another
  // card can be opened or this one read again.
  if (!v.unavailable.empty()) {
    ImGui::TextWrapped("Unavailable: %s", v.unavailable.c_str());
    return;
  }
  if (!v.loaded) return;
  const ImVec4 good(0.35f, 0.85f, 0.55f, 1), bad(1.0f, 0.40f, 0.35f, 1);
  char status[96];
  snprintf(status, sizeof status, "%s | %d / 15 blocks free", v.card.valid ? "Valid card" : "Damaged card",
           v.card.free_blocks);
  ImGui::TextColored(v.card.valid ? good : bad, "%s", status);
  look_tap_text((std::to_string(card + 1) + ":status:").c_str(), status);
  if (v.read_only) ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
  for (const std::string &note : v.card.notes) ImGui::TextWrapped("%s", note.c_str());
  BlockStrip(v.card);
  SavesTable(model, card, copy_label);
  if (v.card.saves.empty() && v.card.valid) {
    ImGui::TextDisabled("No saves. Drop a save from the other card here.");
    look_tap((std::to_string(card + 1) + ":no saves").c_str(), true);
  }
}

void Details() {
  const ImVec2 disp = ImGui::GetIO().DisplaySize;
  // The flag is set inside a pane or a row menu, under other ids. The popup is opened here, at the
  // id level where it is begun, because ImGui derives its id from both.
  if (details && !ImGui::IsPopupOpen(kDetailsTitle)) ImGui::OpenPopup(kDetailsTitle);
  ImGui::SetNextWindowSize(ImVec2(std::min(disp.x - 40, 700.0f), std::min(disp.y - 40, 570.0f)),
                           ImGuiCond_Appearing);
  bool shown = true;
  if (!ImGui::BeginPopupModal(kDetailsTitle, &shown)) {
    // The title bar's close button makes the call return false with the popup already ended, so
    // EndPopup must not follow. Without clearing the flag the popup would open again in the next
    // frame.
    if (!shown) details = false;
    return;
  }
  // Any slot but 1 counts as card 0, which keeps the index within the two views. The prompts do
  // the same.
  const int card = details_slot == 1 ? 1 : 0;
  const cardview::View &v = cards[card];
  // The selection can go while the popup is open, as when a refresh leaves fewer saves; then only
  // the Close button is drawn.
  if (has_selection(v)) {
    const cardview::Save &s = v.card.saves[size_t(v.selected)];
    ImGui::TextWrapped("%s", s.title.c_str());
    ImGui::Separator();
    ImGui::Text("Memory Card: %d", card + 1);
    ImGui::TextWrapped("Path: %s", Shown(v.path).c_str());
    ImGui::Text("PS1 file: %s", s.file_name.c_str());
    ImGui::Text("Game ID: %s", s.game_id.c_str());
    ImGui::Text("Region: %s", s.region.c_str());
    ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(s.size), size_t(s.blocks),
                s.icons.size());
    // This is the state of the whole card, not of the one save.
    ImGui::Text("Structure: %s",
                sound(v) ? "Valid chain and directory" : "Card has errors / unsupported features");
    ImGui::TextDisabled("PS1 cards do not store per-save modification dates.");
    if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) ImGui::TextWrapped("%s", s.raw_title.c_str());
  }
  if (ImGui::Button("Close")) details = false;
  look_tap("Close", true);
  if (!details) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// A prompt's popup: opened once when its record asks, auto-sized to
// `width` when given.
bool BeginPrompt(const char *title, bool show, bool *opened, float width) {
  // The flag lives in the caller's record, so resetting that record lets the next request open the
  // popup again.
  if (show && !*opened) {
    ImGui::OpenPopup(title);
    *opened = true;
  }
  // Equal minimum and maximum widths fix the width, so wrapped text has an edge to wrap at, while
  // the height follows the content.
  if (width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
  return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

bool PromptButton(const char *label, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label);
  ImGui::EndDisabled();
  look_tap(label, enabled);
  return pressed && enabled;
}

void SavePromptDialog(float disp_w) {
  SavePrompt &p = save_prompt;
  if (!BeginPrompt(kSavePromptTitle, p.show, &p.prompt_opened, std::min(disp_w - 32, 600.0f))) return;
  const int card = p.card == 1 ? 1 : 0;
  ImGui::Text("Save Memory Card %d?", card + 1);
  ImGui::TextWrapped("%s", Shown(p.target.empty() ? cards[card].path : p.target).c_str());
  ImGui::TextWrapped(
      "Write this complete card draft after validation and verified backups? Existing Save As targets are never "
      "overwritten.");
  // Resetting the record clears show, which closes the popup further down in the same frame.
  if (PromptButton("Cancel")) p = SavePrompt{};
  ImGui::SameLine();
  if (PromptButton("Save")) {
    // The confirmation holds only for the draft the user was asked about. Asked at generation 7
    // with the view now at 8, nothing is written and the notice asks for a new save.
    if (p.generation == cards[card].generation)
      save_now(card, p.target);
    else
      notice = "Draft changed after confirmation was opened; review and save again.";
    // The prompt closes whether the save worked or not; save_now has put an error into notice.
    p = SavePrompt{};
  }
  if (!p.show) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void DeletePromptDialog() {
  DeletePrompt &p = delete_prompt;
  if (!BeginPrompt(kDeletePromptTitle, p.show, &p.prompt_opened, 0)) return;
  const int card = p.card == 1 ? 1 : 0;
  ImGui::Text("Delete from Memory Card %d draft?", card + 1);
  ImGui::TextWrapped("%s\n%s", p.title.c_str(), p.file_name.c_str());
  ImGui::TextWrapped("The disk file stays unchanged until Save Card.");
  if (PromptButton("Cancel")) p = DeletePrompt{};
  ImGui::SameLine();
  if (PromptButton("Delete")) {
    // The stored index is a position in the save list, and after a change to the draft it may mean
    // another save. An index from an older generation is therefore not sent.
    if (p.generation != cards[card].generation) {
      notice = "Save selection changed; select it again";
    } else {
      const uint64_t index = p.save_index, generation = p.generation;
      Run([&] {
        // Sends the prompt's own generation, not kCurrentGeneration, so the request names the
        // draft the user confirmed.
        command(kCardOpDelete, card, index, 0, "", true, generation);
        notice = "Save removed from the draft. Use Save Card to write changes.";
      });
    }
    p = DeletePrompt{};
  }
  if (!p.show) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void GuardPromptDialog(float disp_w) {
  // Shown for as long as an action is held. Answers either drop that action or clear the obstacle
  // and call continue_guard.
  if (!BeginPrompt(kGuardPromptTitle, guard.action != kGuardNone, &guard.prompt_opened,
                   std::min(disp_w - 32, 650.0f)))
    return;
  const int card = guard.card == 1 ? 1 : 0;
  const cardview::View &v = cards[card];
  ImGui::Text("Memory Card %d has unsaved changes.", card + 1);
  ImGui::TextWrapped("%s", Shown(v.path).c_str());
  ImGui::TextWrapped("Save the draft before closing or opening another card?");
  // Drops the held action only; the draft keeps its changes.
  if (PromptButton("Keep Editing")) guard.action = kGuardNone;
  ImGui::SameLine();
  // The reload has to succeed before the held action goes on. If it throws, Run reports the error,
  // continue_guard is not reached and the prompt stays up.
  if (PromptButton("Discard Changes")) Run([card] {
      command(kCardOpReload, card, 0, 0, "", true, kCurrentGeneration);
      cards[card].selected = -1;
      continue_guard();
    });
  ImGui::SameLine();
  // save_now runs only on a press, and the held action goes on only when it returned true. A
  // failed save leaves the prompt open with its error in notice.
  if (PromptButton("Save and Continue", sound(v) && v.writable) && save_now(card, {})) Run(continue_guard);
  // The file dialog runs between frames, after this function has returned, so the inner callback
  // holds the card number by value and no reference to locals. A cancelled dialog never calls it,
  // and the prompt remains.
  if (PromptButton("Save As and Continue")) Run([&] {
      pick(cardpicker::kSaveCardAs, v.path, [card](const std::filesystem::path &chosen) {
        if (save_now(card, chosen)) continue_guard();
      });
    });
  // The action may have been cleared by Keep Editing or by continue_guard above. While it is still
  // set the popup stays and shows whichever card the guard names.
  if (guard.action == kGuardNone) {
    guard.prompt_opened = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void BackupLocations(LauncherModel *model) {
  const bool expanded = ImGui::CollapsingHeader("Backup locations (required before Save)");
  look_tap("Backup locations", true);
  if (!expanded) return;
  ImGui::TextWrapped(
      "Choose two folders on distinct local NTFS volumes. Opening cards creates no backups. Existing backup versions "
      "are verified and reused.");
  for (int which = 0; which < 2; ++which) {
    // Asked anew each frame, so a newly chosen folder shows without any copy kept here. A missing
    // service, a null slot and an empty answer all read "Not configured".
    const char *folder = service && api && api->backup_folder ? api->backup_folder(service, which) : nullptr;
    ImGui::TextWrapped("%s: %s", which == 0 ? "Primary" : "Secondary",
                       folder && folder[0] ? folder : "Not configured");
    // Both folders use the same button label, so the index tells the two ids apart.
    ImGui::PushID(which);
    const bool pressed = ImGui::Button("Choose backup folder");
    look_tap(which == 0 ? "Choose backup folder#1" : "Choose backup folder#2", true);
    ImGui::PopID();
    if (pressed)
      Run([model, which] {
        // The callback has its own Run, because the outer one covers only the call that starts the
        // picker. It does nothing for a null or empty answer, so the configured folder stays.
        ui_pick_folder(model, "Memory card backup folder", [which](const char *chosen) {
          if (!chosen || !chosen[0]) return;
          Run([&] {
            command(which == 1 ? kCardOpBackupAlt : kCardOpBackupMain, 0, 0, 0, chosen, false, kCurrentGeneration);
          });
        });
      });
  }
}

}  // namespace

std::string fit(std::string text, float width) {
  // Text that fits as it stands gets no dots.
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
  while (!text.empty()) {
    const std::string shortened = text + "...";
    // Each candidate is measured together with its dots, so the returned text fits as a whole.
    if (ImGui::CalcTextSize(shortened.c_str()).x <= width) return shortened;
    // The last character goes whole: its continuation bytes and its lead.
    size_t n = text.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    // With the bytes 61 C3 A9 ("a" and a two-byte letter), n steps back from A9 to C3 and the cut
    // leaves "a". Cutting by single bytes would leave broken UTF-8.
    text.resize(n);
  }
  return "...";
}

void pane(LauncherModel *model, int card, ImVec2 size) {
  const char *copy_label = card == 0 ? "Copy to Card 2" : "Copy to Card 1";
  cardview::View &v = cards[card];
  // Both panes use the same child, table and button ids; the card number separates them.
  ImGui::PushID(card);
  ImGui::BeginChild("card_pane", size, true, ImGuiWindowFlags_NoScrollbar);
  const ImGuiStyle &st = ImGui::GetStyle();
  const char *bottom[5] = {"Export", "Import", copy_label, "Delete", "Details"};
  // The labels must be those of the buttons drawn at the end, in the same order, since wrapping
  // depends on both.
  const int rows = BottomRows(bottom, 5, ImGui::GetContentRegionAvail().x);
  // The body gets what the button rows leave, so the buttons keep their place while the body
  // scrolls. With 600 available, 2 rows of 27 and a padding of 8, it is 530 high.
  const float body_h = std::max(
      ImGui::GetContentRegionAvail().y - (rows * ImGui::GetFrameHeightWithSpacing() + 2 * st.WindowPadding.y), 1.0f);
  ImGui::BeginChild("card_body", ImVec2(0, body_h), false);
  Body(model, card, copy_label);
  ImGui::EndChild();
  const bool readable = sound(v);
  // The target is the last item, which is the body child just ended, so a save can be dropped
  // anywhere on it but not on the buttons below.
  if (readable && ImGui::BeginDragDropTarget()) {
    const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(kDragType);
    // Acts only on the release of the mouse, and only on a payload of exactly the size copied
    // below.
    if (payload && payload->IsDelivery() && payload->DataSize == int(sizeof(DraggedSave))) {
      DraggedSave drop;
      memcpy(&drop, payload->Data, sizeof drop);
      Run([&] { copy_save(drop.card, drop.save_index, card, drop.generation); });
    }
    ImGui::EndDragDropTarget();
  }
  // Read after the body and the drop, since either may have changed the view or its selection.
  const bool selection = has_selection(v);
  Flow flow(card);
  if (flow.button("Export", selection && readable)) Run([&] { request_export(card); });
  if (flow.button("Import", readable)) Run([&] { request_import(card); });
  if (flow.button(copy_label, selection && readable)) Run([&] { copy_selected(model, card); });
  if (flow.button("Delete", selection && readable)) Run([&] { request_delete(card); });
  // Needs only a selection: the details of a save can be read even on a card that is not sound.
  if (flow.button("Details", selection)) {
    details = true;
    details_slot = card;
  }
  ImGui::EndChild();
  ImGui::PopID();
}

void dialogs() {
  const float disp_w = ImGui::GetIO().DisplaySize.x;
  SavePromptDialog(disp_w);
  DeletePromptDialog();
  GuardPromptDialog(disp_w);
}

void draw(LauncherModel *model) {
  if (!open) return;
  const ImVec2 disp = ImGui::GetIO().DisplaySize;
  const ImVec2 room(disp.x - 24, disp.y - 24);
  const float fs = FontScale();
  // The minimum is capped by the room, so it cannot exceed the maximum on a small display. At
  // scale 1 a 600-wide display leaves 576, which then replaces 620.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(room.x, 620 * fs), std::min(room.y, 330 * fs)), room);
  // Applies only when the window appears; later sizes are the user's.
  ImGui::SetNextWindowSize(ImVec2(std::min(room.x, 1280 * fs), std::min(room.y, 840 * fs)), ImGuiCond_Appearing);
  // The open flag decides: while it is true, a popup that ImGui has closed is opened again here.
  if (!ImGui::IsPopupOpen(kWindowTitle)) ImGui::OpenPopup(kWindowTitle);
  bool shown = true;
  if (!ImGui::BeginPopupModal(kWindowTitle, &shown,
                              ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar)) {
    // ImGui has already closed the popup, but open is still true. Unless continue_guard lets the
    // window go, the next frame shows it again with the guard's prompt on top.
    if (!shown) {
      // The close button: the guard decides whether the window may go.
      guard = Guard{};
      guard.action = kGuardClose;
      Run(continue_guard);
    }
    return;
  }
  ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
  BackupLocations(model);

  const ImGuiStyle &st = ImGui::GetStyle();
  const float avail_w = ImGui::GetContentRegionAvail().x;
  float h = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() - st.ItemSpacing.y,
                     70.0f);
  // Panes do not shrink below a combined 560 at scale 1; the canvas scrolls sideways instead. With
  // spacing 8, a width of 500 gives 568 of content and panes of 280, and a width of 808 gives
  // panes of 400.
  const float content_w = std::max(560 * fs + st.ItemSpacing.x, avail_w);
  if (content_w > avail_w) h -= st.ScrollbarSize;
  ImGui::BeginChild("cards_canvas", ImVec2(0, h), false, ImGuiWindowFlags_HorizontalScrollbar);
  const ImVec2 pane_size((content_w - st.ItemSpacing.x) / 2, std::max(h, 60.0f));
  pane(model, 0, pane_size);
  ImGui::SameLine();
  pane(model, 1, pane_size);
  ImGui::EndChild();

  if (!notice.empty()) {
    // Cut to one line to match the height kept free above; the tooltip holds the full text.
    ImGui::TextUnformatted(fit(notice, ImGui::GetContentRegionAvail().x).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", notice.c_str());
    look_tap_text("notice:", notice.c_str());
  }
  // Begun before EndPopup so that the details and the prompts nest in the manager's popup and lie
  // above it.
  Details();
  dialogs();
  // A control or prompt in this frame may have cleared open; the popup has to be closed while it
  // is still the current one.
  if (!open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace card_manager_ui
