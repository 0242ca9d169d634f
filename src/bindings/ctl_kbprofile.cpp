// The keyboard-profile row of the controller configuration page.
#include "bindings/ctl_kbprofile.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "bindings/ctl_local.h"
#include "bindings/keyboard_profiles.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "theme/ui_text.h"

using namespace ctl_local;

// Draws the keyboard-profile row with its modals and notes, and keeps their shared state in
// g_kb_profiles. Drawing the row first calls kb_profile_read if the record is dirty, belongs to
// another player or has an old keys stamp. The row's buttons then load a profile at once or raise
// a flag that opens a modal in the same frame. Each operation's result code goes to
// kb_profile_note, which marks the record dirty, so the next draw lists the folder again. The
// selection is a name and a file together, since two files can bear one name. Loading a picked
// file reports through the four separate variables below instead.
KbProfilesState g_kb_profiles;
// These four are written together when a picked file has been tried, and draw_kb_profile_notes
// chooses its message from them. The dropped count is 0 unless the load took keys.
int s_kb_profile_load_ok = 0;
int s_kb_profile_load_dropped = 0;
std::string s_kb_profile_load_refusal;  // why the picked file was not read
double s_kb_profile_loaded_until = 0;

namespace {

const char kDefault[] = "Default";
const char kSaveTitle[] = "Save keyboard profile";
const char kRenameTitle[] = "Rename keyboard profile";
const char kDeleteTitle[] = "Delete keyboard profile?";
const char kBadName[] = "Use letters, digits, spaces and - _ . ( ) +  (32 at most).";
const char kDefaultRefused[] = "Default is built in and cannot be replaced.";
const char kAmbiguousName[] = "Two profiles differ from that name only in letter case; pick one from the list.";

bool SameName(const char *a, const char *b) { return lps_streq_ci(a, b) != 0; }

// dst must hold kKbProfileNameSize bytes. A longer source is cut to 32 bytes plus the terminator,
// and null gives an empty string.
void Copy(char *dst, const char *src) { snprintf(dst, kKbProfileNameSize, "%s", src ? src : ""); }

// Both are negative, so a test for row >= 0 rules out either. Only the name box tells them apart.
constexpr int kNoRow = -1, kAmbiguousRow = -2;

// The row a name typed picks, as the profile operations pick its file: the
// selected row when it bears exactly that name, else the one row of exactly
// that name, else the one row of that name in another letter case;
// kAmbiguousRow when two answer alike, kNoRow when none does.
int RowOf(const char *name) {
  const KbProfilesState &s = g_kb_profiles;
  int exact = kNoRow, folded = kNoRow, exact_count = 0, folded_count = 0;
  for (int i = 0; i < s.count; i++) {
    if (!strcmp(s.names[i], name)) {
      // Returning here skips the ambiguity count: with Pad.ini and Pad.Ini both listed as "Pad",
      // the one already selected still answers to its name.
      if (!strcmp(s.files[i], s.selected_file) && !strcmp(s.names[i], s.selected)) return i;
      exact = i, exact_count++;
    } else if (SameName(s.names[i], name)) {
      folded = i, folded_count++;
    }
  }
  // An exact match outranks folded ones. With "Pad" and "PAD" listed, "Pad" finds one exact row
  // and picks it, while "pad" finds no exact row and two folded ones, so it is ambiguous.
  if (exact_count > 1 || (!exact_count && folded_count > 1)) return kAmbiguousRow;
  return exact_count ? exact : folded;
}

// The listed spelling of a name; null when no one row answers to it.
const char *Listed(const char *name) {
  int row = RowOf(name);
  return row >= 0 ? g_kb_profiles.names[row] : nullptr;
}

// The selected row: the one whose file was chosen, while it bears the
// selected name; else the row that name picks.
int SelectedRow() {
  const KbProfilesState &s = g_kb_profiles;
  for (int i = 0; i < s.count; i++)
    if (s.selected_file[0] && !strcmp(s.files[i], s.selected_file) && SameName(s.names[i], s.selected)) return i;
  // Reached when selected_file is empty, as for Default or just after a rename, or when that file
  // is no longer listed under the name.
  return RowOf(s.selected);
}

// Whether a row other than the selected one answers to the name in any
// letter case: a rename to it is refused.
bool TakenByOther(const char *name) {
  const KbProfilesState &s = g_kb_profiles;
  // Skipping the selected row lets a rename change only letter case, "pad" to "Pad". If no row is
  // selected, own is negative and every listed row counts as another.
  const int own = SelectedRow();
  for (int i = 0; i < s.count; i++)
    if (i != own && SameName(s.names[i], name)) return true;
  return false;
}

// row must be a valid index below count. Name and file are copied together because the lookups
// compare them as a pair.
void Select(int row) {
  KbProfilesState &s = g_kb_profiles;
  Copy(s.selected, s.names[row]);
  snprintf(s.selected_file, sizeof s.selected_file, "%s", s.files[row]);
}

// The file of the selected row for an operation; null for Default, or
// when no one row answers to the selected name (the operation then says
// why).
const char *SelectedFile() {
  // The result points into g_kb_profiles.files, so it holds only until the next kb_profile_read
  // rewrites the list.
  const int row = SelectedRow();
  return row >= 0 && g_kb_profiles.files[row][0] ? g_kb_profiles.files[row] : nullptr;
}

// Strips spaces only, not tabs, so "  Pad 1 " becomes "Pad 1". out needs kKbProfileNameSize bytes,
// and the cut to 32 bytes comes after the trimming.
void Trim(const char *text, char *out) {
  while (*text == ' ') text++;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') n--;
  n = std::min(n, size_t(kKbProfileNameSize - 1));
  memcpy(out, text, n);
  out[n] = 0;
}

// What a load that left names it did not know unbound adds to its note.
void DroppedText(int dropped, char *out, size_t size) {
  if (dropped == 1) snprintf(out, size, "%s", T("1 key name not understood, its input left unbound."));
  else snprintf(out, size, T("%d key names not understood, their inputs left unbound."), dropped);
}

void CentreNextModal() {
  // The Appearing condition centres the modal only as it opens, so the player can drag it
  // afterwards. The 0.5 pivot puts the window's middle, not its corner, on that point.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Opens the popup while its flag is set; true while it is showing.
bool BeginModal(const char *title, bool *flag) {
  // The flag is a request from a button. Checking IsPopupOpen keeps OpenPopup from being called
  // again on every frame the modal shows.
  if (*flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  CentreNextModal();
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    *flag = false;
    // The popup is closed, so the caller must return without reaching EndModal: ImGui allows
    // EndPopup only after a Begin that returned true.
    return false;
  }
  return true;
}

void EndModal(bool *flag, bool close) {
  if (close) {
    *flag = false;
    // Has to come before EndPopup, since it closes the popup currently being built.
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void SaveModal(LauncherModel *m, const LauncherTheme &t, int player) {
  KbProfilesState &s = g_kb_profiles;
  if (!BeginModal(kSaveTitle, &s.save_open)) return;
  char line[160];
  snprintf(line, sizeof line, T("Save Player %d's keys as a profile. Every game lists it."), player + 1);
  Text(line, t.text);
  char name[kKbProfileNameSize];
  bool ok = kb_profile_name_box(&t, "##kb_profile_save",
                                name, T("A profile of that name exists. Saving replaces its keys."), true);
  ImGui::Spacing();
  bool close = Button(T("Cancel"), ImVec2(120, 0));
  ImGui::SameLine();
  // Looked up only after the name box has filled name for this frame, so the button's label and
  // the file agree with what is typed.
  const int row = RowOf(name);
  const char *listed = row >= 0 ? s.names[row] : nullptr;
  if (Button(listed ? T("Replace") : T("Save"), ImVec2(120, 0), ok)) {
    // Typing "pad" while "Pad" is listed turns the button into Replace, and the listed spelling is
    // what gets selected and shown in the note.
    std::string chosen = listed ? listed : name;
    const char *file = row >= 0 && s.files[row][0] ? s.files[row] : nullptr;
    // The 1 is passed only when a listed row answered, that is, when the button read Replace. A
    // new name goes with 0 and a null file.
    int r = launcher_binds_kb_profile_save_as(m, player + 1, name, listed ? 1 : 0, file);
    if (r == 0) {
      Copy(s.selected, chosen.c_str());
      // A new profile has no known file yet. The empty string makes the next read find its row by
      // name.
      snprintf(s.selected_file, sizeof s.selected_file, "%s", file ? file : "");
    }
    kb_profile_note(r, T("Profile saved"), chosen.c_str());
    // The modal closes on failure too; the note gives the reason and the selection stays as it
    // was.
    close = true;
  }
  EndModal(&s.save_open, close);
}

void RenameModal(LauncherModel *m, const LauncherTheme &t) {
  KbProfilesState &s = g_kb_profiles;
  if (!BeginModal(kRenameTitle, &s.rename_open)) return;
  char line[160];
  snprintf(line, sizeof line, T("New name for the profile \"%s\":"), s.selected);
  Text(line, t.text);
  char name[kKbProfileNameSize];
  bool ok = kb_profile_name_box(&t, "##kb_profile_rename", name, T("A profile of that name exists."), false);
  ImGui::Spacing();
  bool close = Button(T("Cancel"), ImVec2(120, 0));
  ImGui::SameLine();
  if (Button(T("Rename"), ImVec2(120, 0), ok)) {
    int r = launcher_binds_kb_profile_rename(m, s.selected, name, SelectedFile());
    if (r == 0) {
      Copy(s.selected, name);
      s.selected_file[0] = 0;  // the file's new name: found by the name at the next read
    }
    kb_profile_note(r, T("Profile renamed"), name);
    close = true;
  }
  EndModal(&s.rename_open, close);
}

void DeleteModal(LauncherModel *m, const LauncherTheme &t) {
  KbProfilesState &s = g_kb_profiles;
  if (!BeginModal(kDeleteTitle, &s.delete_open)) return;
  char line[160];
  snprintf(line, sizeof line, T("Delete the profile \"%s\"? Every game loses it."), s.selected);
  Text(line, t.text);
  Text(T("The keys in use do not change."), t.text_muted);
  ImGui::Spacing();
  bool close = Button(T("Cancel"), ImVec2(120, 0));
  ImGui::SameLine();
  if (Button(T("Delete"), ImVec2(120, 0))) {
    char name[kKbProfileNameSize];
    Copy(name, s.selected);
    // The selection still holds the deleted name here. The read that the note triggers falls back
    // to the in-use name or Default when no row answers to it.
    kb_profile_note(launcher_binds_kb_profile_delete(m, name, SelectedFile()), T("Profile deleted"), name);
    close = true;
  }
  EndModal(&s.delete_open, close);
}

}  // namespace

extern "C" {

void kb_profile_read(LauncherModel *m, int player) {
  KbProfilesState &s = g_kb_profiles;
  // A negative result counts as an empty list, so the loops over the rows do nothing.
  s.count = std::max(0, launcher_binds_kb_profile_list(m, s.names, kKbProfileListMax, s.files));
  s.in_use[0] = 0;
  launcher_binds_kb_profile_in_use(m, player + 1, s.in_use, sizeof s.in_use);
  int kept = kNoRow;
  // s.player still holds the player of the previous read, so a selection is not carried over to
  // another player. It starts at -1, which sends the first read to the fallback below.
  if (s.player == player) {
    // The selected row while its file is listed under that name; else the
    // profile its name picks.
    for (int i = 0; i < s.count && kept < 0; i++)
      if (s.selected_file[0] && !strcmp(s.files[i], s.selected_file) && SameName(s.names[i], s.selected)) kept = i;
    if (kept < 0) kept = RowOf(s.selected);
  }
  // Covers an ambiguous name as well as a missing one. If the fallback name has no single row
  // either, it stays selected with an empty file.
  if (kept < 0) {
    Copy(s.selected, s.in_use[0] ? s.in_use : kDefault);
    s.selected_file[0] = 0;
    kept = RowOf(s.selected);
  }
  if (kept >= 0) Select(kept);
  s.player = player;
  // Remembered so that the row can notice a later change to this player's keys and read again.
  s.keys_stamp = launcher_binds_kb_keys_stamp(m, player + 1);
  s.dirty = false;
}

bool kb_profile_name_box(const LauncherTheme *theme, const char *id, char *out, const char *exists_message,
                         bool save_mode) {
  const LauncherTheme &t = Th(theme);
  KbProfilesState &s = g_kb_profiles;
  // Applies to the next widget, so it must precede InputText, and only on the modal's first frame,
  // or focus would be pulled back continually.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(320);
  ImGui::InputText(id, s.name_buffer, sizeof s.name_buffer);
  look_tap(id, true);
  Trim(s.name_buffer, out);
  int check = ovu_kbp_check_name(out);
  const int row = RowOf(out);
  // Saving may land on any listed profile. Renaming looks only at the other rows, so the profile's
  // own name is not a clash.
  bool matched = save_mode ? row >= 0 : TakenByOther(out);
  // A single space still takes up a line of text, so the modal keeps its height when a message
  // appears or goes.
  const char *message = " ";
  bool accepted = false;
  if (!out[0]) {
    message = " ";
  } else if (check == 2) {
    message = T(kDefaultRefused);
  } else if (check != 0) {
    message = T(kBadName);
  } else if (save_mode && row == kAmbiguousRow) {
    // Must be tested before matched: an ambiguous row is negative, so matched is false and the
    // last branch would accept the name.
    message = T(kAmbiguousName);
  } else if (matched) {
    message = exists_message ? exists_message : " ";
    // The same match means replace when saving, which is allowed, and a clash when renaming, which
    // is not.
    accepted = save_mode;
  } else {
    accepted = true;
  }
  Text(message, accepted ? t.text_muted : t.warn);
  return accepted;
}

void kb_profile_note(int result, const char *verb, const char *name) {
  KbProfilesState &s = g_kb_profiles;
  // Stays null for codes 0, 7 and 8, which write the note themselves because it contains the name.
  // The other texts are translated and copied after the switch.
  const char *text = nullptr;
  switch (result) {
    case 0:
      snprintf(s.note, sizeof s.note, "%s: %s", verb ? verb : "", name ? name : "");
      break;
    case 1: text = "Not a profile name."; break;
    case 2: text = "Default is built in. It cannot be replaced, renamed or deleted."; break;
    case 3: text = "A profile of that name exists."; break;
    case 4: text = "That profile is no longer in the folder."; break;
    case 5: text = "That file holds no keys; keys unchanged."; break;
    case 9: text = kAmbiguousName; break;
    // A file the player made read-only, or a FIFO or folder at the name,
    // keeps what it holds, as keybinds.ini does.
    case 7:
      snprintf(s.note, sizeof s.note, T("\"%s\" is read-only; it was not replaced."), name ? name : "");
      break;
    case 8:
      snprintf(s.note, sizeof s.note, T("\"%s\" is not a regular file; it was not replaced."), name ? name : "");
      break;
    default: text = "The profile could not be read or written."; break;
  }
  if (text) snprintf(s.note, sizeof s.note, "%s", T(text));
  s.note_is_error = result != 0;
  s.note_until = ImGui::GetTime() + 3.0;
  // Set on failure as well, so a profile reported as gone also leaves the list at the next draw.
  s.dirty = true;
}

void kb_profile_note_dropped(int dropped) {
  KbProfilesState &s = g_kb_profiles;
  if (dropped <= 0) return;
  char tail[96];
  DroppedText(dropped, tail, sizeof tail);
  // Appends to the note kb_profile_note has just written, so it must be called after it. The tail
  // is cut if the buffer runs out.
  size_t n = strlen(s.note);
  snprintf(s.note + n, sizeof s.note - n, "; %s", tail);
  s.note_is_error = true;
}

void draw_kb_profile_notes(const LauncherTheme *theme) {
  const LauncherTheme &t = Th(theme);
  const KbProfilesState &s = g_kb_profiles;
  double now = ImGui::GetTime();
  if (s.note[0] && now < s.note_until) Text(s.note, s.note_is_error ? t.warn : t.accent2);
  // Independent of the operation note above, so both can show at once.
  if (now < s_kb_profile_loaded_until) {
    if (s_kb_profile_load_ok && s_kb_profile_load_dropped > 0) {
      char tail[96], text[160];
      DroppedText(s_kb_profile_load_dropped, tail, sizeof tail);
      snprintf(text, sizeof text, "%s; %s", T("Input Profile Loaded"), tail);
      Text(text, t.warn);
    } else if (s_kb_profile_load_ok)
      Text(T("Input Profile Loaded!"), t.accent2);
    else if (!s_kb_profile_load_refusal.empty())
      Text((std::string(T("Not read:")) + " " + s_kb_profile_load_refusal + "; " + T("keys unchanged.")).c_str(),
           t.warn);
    else
      Text(T("Not a keybinds profile; keys unchanged."), t.warn);
  }
}

void draw_kb_load_file_button(LauncherModel *m, int player) {
  const char *label = T("Load from file");
  const float w = FittedButtonWidth(label, 140);
  float x = ImGui::GetWindowContentRegionMax().x - w;
  // Turns the last item's right edge from screen to window coordinates, to compare with x: 500 on
  // screen in an unscrolled window at 100 gives 400.
  float line_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  // With the content ending at 600 and a 140 wide button, x is 460, and a line ending at 400
  // leaves room. Otherwise the button takes its own line, still at the right.
  if (line_end + ImGui::GetStyle().ItemSpacing.x <= x) {
    ImGui::SameLine(x);
  } else {
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
  }
  if (!Button(label, ImVec2(w, 0))) return;
  // m and player are captured by value because the callback may run after this function has
  // returned. A null path leaves the previous result and its note untouched.
  ui_pick_file(m, T("Load keyboard profile"), {"*.ini"}, T("Keybinds profile (*.ini)"), [m, player](const char *path) {
    if (!path) return;
    s_kb_profile_load_ok = launcher_binds_load_keyboard_file(m, player + 1, path);
    s_kb_profile_load_dropped = s_kb_profile_load_ok ? ovu_kbp_last_dropped() : 0;
    s_kb_profile_load_refusal = s_kb_profile_load_ok ? "" : ovu_kbp_last_refusal();
    s_kb_profile_loaded_until = ImGui::GetTime() + 3.0;
  });
}

void draw_kb_profile_row(LauncherModel *m, const LauncherTheme *theme, int player) {
  const LauncherTheme &t = Th(theme);
  KbProfilesState &s = g_kb_profiles;
  if (s.dirty || s.player != player || s.keys_stamp != launcher_binds_kb_keys_stamp(m, player + 1))
    kb_profile_read(m, player);
  const bool is_default = SameName(s.selected, kDefault);
  const ImGuiStyle &style = ImGui::GetStyle();
  const char *load = T("Load"), *save = T("Save as..."), *rename = T("Rename"), *del = T("Delete");
  // The 220 is the combo's width, and the five spacings are the gaps between the label, the combo
  // and the four buttons.
  float need = ImGui::CalcTextSize(T("Profile")).x + 220 + 5 * style.ItemSpacing.x + ButtonWidth(load) +
               ButtonWidth(save) + ButtonWidth(rename) + ButtonWidth(del);
  if (FitsOnLine(18, need)) ImGui::SameLine(0, 18);

  ImGui::PushID("kb_profile_row");
  ImGui::AlignTextToFramePadding();
  Text(T("Profile"), t.text_muted);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220);
  // Profile names are the user's: shown whole, each row its own.
  if (ui_text_begin_combo("##kb_profile", s.selected)) {
    // True on the frame the list opens. Invalidating before the read lets files added to the
    // folder since then appear.
    if (ImGui::IsWindowAppearing()) {
      ovu_kbp_invalidate();
      kb_profile_read(m, player);
    }
    for (int i = 0; i < s.count; i++) {
      ImGui::PushID(i);
      // Two rows whose names differ only in letter case, or not at all
      // (Pad.ini and Pad.Ini), are told apart by their files.
      std::string label = s.names[i];
      for (int j = 0; j < s.count; j++)
        if (j != i && SameName(s.names[j], s.names[i])) {
          label += std::string("  (") + s.files[i] + ")";
          break;
        }
      const bool chosen = !strcmp(s.names[i], s.selected) && !strcmp(s.files[i], s.selected_file);
      // Choosing a row changes the selection only; the player's keys stay as they are until Load
      // is pressed.
      if (ui_text_selectable(label.c_str(), chosen)) Select(i);
      look_tap(("item:" + label).c_str(), true);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  look_tap((std::string("combo:kb_profile=") + s.selected).c_str(), true);

  ImGui::SameLine();
  if (Button(load, ImVec2(0, 0))) {
    char name[kKbProfileNameSize];
    Copy(name, s.selected);
    int result = launcher_binds_kb_profile_load(m, player + 1, name, SelectedFile());
    kb_profile_note(result, T("Profile loaded"), name);
    if (result == 0) kb_profile_note_dropped(ovu_kbp_last_dropped());
    // Replaces the general failure text with the specific refusal. It follows kb_profile_note,
    // whose error colour and three seconds still apply.
    if (result == kKbpFailed && ovu_kbp_last_refusal()[0])
      snprintf(s.note, sizeof s.note, "%s %s; %s", T("Not read:"), ovu_kbp_last_refusal(), T("keys unchanged."));
  }
  {
    char tip[160];
    snprintf(tip, sizeof tip, T("Put the keys of \"%s\" on Player %d."), s.selected, player + 1);
    Tooltip(tip);
  }
  ImGui::SameLine();
  if (Button(save, ImVec2(0, 0))) {
    // Default starts with an empty field because that name is refused. Any other profile offers
    // its own name, so confirming at once replaces it.
    Copy(s.name_buffer, is_default ? "" : s.selected);
    s.save_open = true;
  }
  {
    char text[1024];
    const char *dir = launcher_binds_kb_profiles_dir(m);
    snprintf(text, sizeof text, T("Save Player %d's keys under a name. Every game lists it.\n%s"), player + 1,
             dir ? dir : "");
    Tooltip(text);
  }
  ImGui::SameLine();
  // Taken before Rename is drawn and paired with Delete's lower right corner below, so one tooltip
  // covers both disabled buttons and the gap between them.
  ImVec2 pair_min = ImGui::GetCursorScreenPos();
  if (Button(rename, ImVec2(0, 0), !is_default)) {
    Copy(s.name_buffer, s.selected);
    s.rename_open = true;
  }
  ImGui::SameLine();
  if (Button(del, ImVec2(0, 0), !is_default)) s.delete_open = true;
  if (is_default) {
    ImVec2 pair_max = ImGui::GetItemRectMax();
    if (ImGui::IsMouseHoveringRect(pair_min, pair_max)) {
      const char *tip = T("Default is built in. It cannot be renamed or deleted.");
      ImGui::SetTooltip("%s", tip);
      look_tap_text("tooltip:", tip);
    }
  }

  char in_use[96];
  if (s.in_use[0])
    snprintf(in_use, sizeof in_use, T("Keys in use: %s"), s.in_use);
  else
    snprintf(in_use, sizeof in_use, "%s", T("Keys in use: not saved as a profile"));
  if (FitsOnLine(18, ImGui::CalcTextSize(in_use).x)) ImGui::SameLine(0, 18);
  Text(in_use, t.text_muted);

  // Called every frame, since each modal opens and draws itself from its flag. They stay inside
  // the PushID scope, which is part of their popup ids.
  SaveModal(m, t, player);
  RenameModal(m, t);
  DeleteModal(m, t);
  ImGui::PopID();
}

}  // extern "C"
