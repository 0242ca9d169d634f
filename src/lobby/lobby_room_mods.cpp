// The room's mod popups: Lobby Mods (the host's pick of features, the
// guest's view of the plan with its downloads) and "Mod files needed".
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "shell/launcher_browser.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_model.h"
#include "modscreens/mod_options.h"
#include "modscreens/mod_shared.h"
#include "lobby/lobby_room_local.h"

namespace {

// The "Mod files needed" prompt is open, and the missing files it last saw.
bool s_lobby_files_open = false;
// The signature of the missing files at the last draw. draw_lobby_mod_files_popup compares its
// length with the new one; empty means nothing was missing then, so the next missing file opens
// the prompt.
std::string s_lobby_files_seen;

// `format` must hold exactly one %s, for `arg`. The text is cut to fit mod_notice and stays under
// the list in lobby_draw_mods_popup until something overwrites or clears it.
void Notice(LauncherModel *m, const char *format, const char *arg) {
  snprintf(m->mod_notice, sizeof m->mod_notice, format, arg);
}

// `wrap` is a width, not a position: ImGui wants the wrap edge in window coordinates, so the
// cursor's x is added. An indented caller therefore keeps the full width.
void WrappedText(ImVec4 colour, const char *text, float wrap) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  np_text_tapped(colour, text);
  ImGui::PopTextWrapPos();
}

// A downward arrow into a bar: the download glyph.
void DrawArrow(ImVec2 a, ImVec2 b, ImU32 colour) {
  // The glyph scales with the box height: at 20 px the shaft runs from 4 to 12.4, the head from 10
  // to 14.4 and the bar sits at 16.4. Draw list calls submit no item, so the caller's button
  // remains the last item for its tooltip.
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float cx = (a.x + b.x) * 0.5f, h = b.y - a.y;
  dl->AddLine(ImVec2(cx, a.y + h * 0.2f), ImVec2(cx, a.y + h * 0.62f), colour, 2);
  dl->AddTriangleFilled(ImVec2(cx - h * 0.2f, a.y + h * 0.5f), ImVec2(cx + h * 0.2f, a.y + h * 0.5f),
                        ImVec2(cx, a.y + h * 0.72f), colour);
  dl->AddLine(ImVec2(a.x + h * 0.22f, a.y + h * 0.82f), ImVec2(b.x - h * 0.22f, a.y + h * 0.82f), colour, 2);
}

// Reads the features from the provider anew on each draw and writes a tick straight back to it;
// lobby_mods_changed then tells the netplay side. Nothing is kept here between frames.
void HostList(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const OvraneLauncherCModProvider *p) {
  WrappedText(np_col(theme->text), "Everyone in this lobby runs the mods you pick here.", 520);
  // Without both callbacks the count is 0, which ends in the "No mod features installed." text
  // below.
  const int count = p->feature_count && p->feature_get ? room_capped(p->feature_count(p->context), 4096) : 0;
  int listed = 0;
  if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true)) {
    for (int i = 0; i < count; ++i) {
      OvraneLauncherCModFeature f;
      memset(&f, 0, sizeof f);
      if (!p->feature_get(p->context, i, &f)) break;
      // Forces an end on each text the row uses, so a provider that fills a buffer to its last
      // byte cannot make the string reads run past it.
      f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = f.name[sizeof f.name - 1] = 0;
      f.package_name[sizeof f.package_name - 1] = f.package_version[sizeof f.package_version - 1] = 0;
      f.status[sizeof f.status - 1] = 0;
      // Skipped before PushID, so the ID stack stays balanced. Only rows that get past here raise
      // `listed`, which picks the closing text.
      if (!launcher_mod_feature_listed(p, &f)) continue;
      ++listed;
      ImGui::PushID(i);
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##en", &on)) {
        // A missing callback and a zero answer both count as failure: f.enabled keeps its old
        // value and the error is noted. On success the local copy is updated too, so the options
        // below follow the tick in the same frame.
        if (p->feature_enable && p->feature_enable(p->context, f.package_id, f.id, on ? 1 : 0)) {
          f.enabled = on;
          np_tell<&NpTable::lobby_mods_changed>(np);
          // Only switching a feature on can bring a need for new files, so switching it off asks
          // for nothing.
          if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
        } else {
          mod_note_error(m);
        }
      }
      look_tap(("feature:" + std::string(f.id)).c_str(), true);
      if (f.needs_attention) {
        ImGui::SameLine();
        ImGui::TextColored(np_col(theme->warn), "!");
        room_tooltip(f.status);
      }
      ImGui::SameLine();
      np_text_tapped(np_col(theme->text), f.name[0] ? f.name : f.id);
      // The package id stands in for an empty name, as the feature id does above; with both empty
      // the bracketed part is left out.
      const char *package = f.package_name[0] ? f.package_name : f.package_id;
      if (package[0]) {
        char line[200];
        snprintf(line, sizeof line, "(%s %s)", package, f.package_version);
        ImGui::SameLine();
        np_text_tapped(np_col(theme->text_muted), line);
      }
      if (f.enabled && f.option_count > 0 && p->feature_option_get) {
        ImGui::Indent(24);
        // The count comes from the provider, so it is held to 256. An option that cannot be read
        // is skipped, whereas a feature that cannot be read ends the whole list.
        for (int j = 0; j < room_capped(f.option_count, 256); ++j) {
          OvraneLauncherCModOption o;
          memset(&o, 0, sizeof o);
          if (!p->feature_option_get(p->context, f.package_id, f.id, j, &o)) continue;
          o.id[sizeof o.id - 1] = o.label[sizeof o.label - 1] = o.value[sizeof o.value - 1] = 0;
          draw_mod_feature_option(m, &f, &o);
        }
        ImGui::Unindent(24);
      }
      ImGui::Separator();
      ImGui::PopID();
    }
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the block.
  ImGui::EndChild();
  // An empty list has two causes: features exist but none passed the listing test (count above 0),
  // or there are none to read.
  if (!listed)
    np_text_tapped(np_col(theme->text_muted),
                   count > 0 ? "No mods enabled — vanilla match." : "No mod features installed.");
}

// `index` is the mod's place in the host's plan, not its place on screen, since the progress and
// download calls use it to name the mod.
void GuestRow(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const OvraneLauncherCNetplayLobbyMod &mod,
              int index, bool downloads) {
  ImGui::PushID(index);
  // The right edge is taken before anything is drawn, while the full row width is still available;
  // the square at the row's end is placed from it.
  const float x0 = ImGui::GetCursorPosX(), right = x0 + ImGui::GetContentRegionAvail().x;
  np_text_tapped(np_col(mod.installed ? theme->good : theme->warn), mod.installed ? "OK" : "--");
  ImGui::SameLine();
  const char *name = mod.name[0] ? mod.name : mod.package_id;
  np_text_tapped(np_col(theme->text), name);
  const int progress = np_ask<&NpTable::mod_download_progress>(np, -1, index);
  // The first match wins: a failed download hides the host's reason, and a reason shows even for
  // an installed mod. Version 1.2 with no reason and no copy reads "1.2  — not installed".
  const char *state = progress == -2             ? "download failed"
                      : mod.unavailable_reason[0] ? mod.unavailable_reason
                      : mod.installed            ? ""
                                                 : "not installed";
  char line[400];
  snprintf(line, sizeof line, "%s%s%s%s", mod.version, state[0] ? "  — " : "", state,
           mod.built_in ? "  [built-in]" : "");
  ImGui::SameLine();
  np_text_tapped(np_col(theme->text_muted), line);
  const float square = ImGui::GetTextLineHeight() + 4;
  ImGui::SameLine(right - square);
  if (progress >= 0 && progress <= 99) {
    ImGui::ProgressBar(progress / 100.0f, ImVec2(square, square), "");
    char tip[48];
    snprintf(tip, sizeof tip, "Downloading… %d%%", progress);
    room_tooltip(tip);
  } else if (downloads) {
    const bool pressed = np_button("##get", ImVec2(square, square));
    // GetItemRectMin and GetItemRectMax refer to the last item, so the arrow has to be drawn
    // directly after its button.
    DrawArrow(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_Text));
    if (mod.installed)
      snprintf(line, sizeof line,
               "Get %s %s from the host again (replaces your copy — use this if the mod is not working)", name,
               mod.version);
    else
      snprintf(line, sizeof line, "Download %s %s from the host", name, mod.version);
    room_tooltip(line);
    if (pressed) {
      // An answer of 0 means started and clears the old notice, -2 means a download is already
      // running, and other values mean it did not start.
      const int answer = np_ask<&NpTable::download_mod>(np, -1, index);
      if (answer == -2)
        Notice(m, "Already downloading — let it finish, then get %s.", name);
      else if (answer != 0)
        Notice(m, "Could not start the download for %s.", name);
      else
        m->mod_notice[0] = 0;
    }
  } else {
    // The dummy takes the button's space, so rows line up, and gives the arrow a rectangle and the
    // tooltip an item.
    ImGui::Dummy(ImVec2(square, square));
    DrawArrow(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetColorU32(ImGuiCol_TextDisabled));
    snprintf(line, sizeof line, "%s %s cannot be downloaded from the host in this build", name, mod.version);
    room_tooltip(line);
  }
  // One line of host_runs per pass. For "a\nbc" the first pass prints 1 character and steps 2 past
  // the line feed, the second prints 2 and lands on the terminator. A trailing line feed adds no
  // empty row.
  const char *runs = mod.host_runs;
  while (*runs) {
    const char *lf = strchr(runs, '\n');
    const int len = lf ? static_cast<int>(lf - runs) : static_cast<int>(strlen(runs));
    ImGui::Indent(24);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    snprintf(line, sizeof line, "host runs: %.*s", len, runs);
    np_text_tapped(np_col(theme->text_muted), line);
    ImGui::PopTextWrapPos();
    ImGui::Unindent(24);
    runs += lf ? len + 1 : len;
  }
  ImGui::PopID();
}

// The guest cannot change the pick: this shows the host's plan row by row, counts what is missing
// and offers the downloads that suit that count.
void GuestList(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, const OvraneLauncherCModProvider *p) {
  WrappedText(np_col(theme->text),
              "The host picks this lobby's mods. You will run this set when the match starts.", 520);
  const bool downloads = np_ask<&NpTable::downloads_available>(np, 0) != 0;
  const int count = room_capped(np_ask<&NpTable::lobby_mod_count>(np, 0), kRoomListMax);
  int shown = 0, missing = 0;
  bool other_image = false;
  if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true)) {
    for (int i = 0; i < count; ++i) {
      OvraneLauncherCNetplayLobbyMod mod;
      if (!np_fetch<&NpTable::lobby_mod_get>(np, &mod, i)) break;
      // An installed package that the provider does not list is hidden. A missing one is shown
      // regardless, because it holds up the match.
      if (mod.installed && !launcher_mod_package_listed(p, mod.package_id)) continue;
      ++shown;
      if (!mod.installed) {
        ++missing;
        // The disc image hint hangs on the word "image" in the reason text, so rewording that
        // reason changes whether the hint appears.
        other_image |= strstr(mod.unavailable_reason, "image") != nullptr;
      }
      // Passes `i`, not `shown`: after a hidden row the two differ, and the download would go to
      // the wrong mod.
      GuestRow(m, theme, np, mod, i, downloads);
    }
  }
  ImGui::EndChild();
  char line[400];
  if (shown == 0) {
    WrappedText(np_col(theme->text_muted), "The host has not enabled any mods — vanilla match.", 520);
  } else if (missing == 0) {
    WrappedText(np_col(theme->good), "You have every mod this lobby needs.", 520);
  } else {
    snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    WrappedText(np_col(theme->warn), line, 520);
    if (other_image)
      WrappedText(np_col(theme->text),
                  "One or more mods target a different dump of this game than yours. Downloading will not help — the "
                  "host and you need the same disc image.",
                  520);
    if (downloads) {
      snprintf(line, sizeof line,
               "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
               "that one. Downloading runs the host's code on your machine — only accept mods from a host you trust.",
               missing);
      WrappedText(np_col(theme->text), line, 520);
      // While the whole transfer reports 0 to 99, the bar and Cancel replace the start button; 45
      // fills the bar to 0.45.
      const int all = np_ask<&NpTable::download_progress>(np, -1);
      if (all >= 0 && all <= 99) {
        ImGui::ProgressBar(all / 100.0f, ImVec2(320, 0));
        ImGui::SameLine();
        if (np_button("Cancel", ImVec2(100, 0))) np_tell<&NpTable::cancel_downloads>(np);
      } else if (np_button(missing == 1 ? "Download" : "Download All", ImVec2(200, 0))) {
        if (np_ask<&NpTable::download_all>(np, -1) != 0)
          Notice(m, "%s",
                 "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
      }
    } else {
      WrappedText(np_col(theme->text),
                  "This build cannot download mods from the host yet. Install them yourself to play. You can stay in "
                  "the lobby — the match simply will not start until every player has them.",
                  520);
    }
  }
  char why[256];
  // Checked whatever the count of missing mods, so a transfer error stays visible even when the
  // list above is complete.
  if (np_fill<&NpTable::transfer_error>(np, why, sizeof why) && why[0]) {
    snprintf(line, sizeof line, "Transfer failed: %s", why);
    WrappedText(np_col(theme->warn), line, 520);
  }
}

}  // namespace

// np_lobby_mods_open is the wish to show the popup, and ImGui's own state follows it. While the
// file picker is open nothing is drawn but the flag stays set, so the popup returns once the
// picker closes.
void lobby_draw_mods_popup(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, bool host) {
  const char *const id = "Lobby Mods";
  const OvraneLauncherCModProvider *p = m->desc.mod_provider;
  if (!m->np_lobby_mods_open || !p || g_picker.open) return;
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  bool open = true;
  if (ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (host)
      HostList(m, theme, np, p);
    else
      GuestList(m, theme, np, p);
    if (m->mod_notice[0]) WrappedText(np_col(theme->warn), m->mod_notice, 520);
    if (np_button(launcher_i18n_text("Close"), ImVec2(120, 0))) {
      // Both steps are needed: with the flag still set, the next frame would open the popup again.
      m->np_lobby_mods_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  // The title bar's close button only clears `open`. BeginPopupModal returns false in that case,
  // so the test has to stand outside the block above.
  if (!open) m->np_lobby_mods_open = 0;
}

// Runs its bookkeeping on each draw, open or not: it collects the missing files, compares them
// with the last draw and decides whether the prompt should show.
void draw_lobby_mod_files_popup(LauncherModel *m, const LauncherTheme *theme, const NpTable *np, bool host) {
  if (!m || !theme) return;
  const char *const id = "Mod files needed";
  const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np);
  // Each file adds "package/feature/resource;", so one more missing file makes the text longer.
  std::string signature;
  for (const LobbyMissingFile &f : files)
    signature += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
  // Nothing missing closes the prompt; a first or longer list opens it. An equal or shorter list
  // changes nothing, so "Later" holds while the player works through the files.
  if (signature.empty())
    s_lobby_files_open = false;
  else if (s_lobby_files_seen.empty() || signature.size() > s_lobby_files_seen.size())
    s_lobby_files_open = true;
  s_lobby_files_seen = signature;
  if (s_lobby_files_open && !g_picker.open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  bool open = true;
  if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // EndPopup must not be called after a false return, so the title bar's close button is handled
    // here before leaving.
    if (!open) s_lobby_files_open = false;
    return;
  }
  // Closes the popup once the last file has been chosen. Drawing goes on to the end of this frame
  // because EndPopup is still due.
  if (!s_lobby_files_open) ImGui::CloseCurrentPopup();
  WrappedText(np_col(theme->text),
              host ? "Mods enabled for this lobby use files from your own copy of other games. Select them before "
                     "you start the match."
                   : "The host enabled mods that use files from your own copy of other games. Select them so the "
                     "match can start.",
              520);
  int i = 0;
  for (const LobbyMissingFile &f : files) {
    ImGui::PushID(i++);
    ImGui::Separator();
    np_text_tapped(np_col(theme->text), f.resource.label);
    ImGui::SameLine();
    char line[300];
    snprintf(line, sizeof line, "(%s)", f.package_name.c_str());
    np_text_tapped(np_col(theme->text_muted), line);
    if (f.resource.description[0]) WrappedText(np_col(theme->text_muted), f.resource.description, 520);
    np_text_tapped(np_col(theme->warn), f.resource.status[0] ? f.resource.status : "Not selected");
    // A file can have a path and still count as missing; the button then offers to change it.
    if (np_button(f.resource.path[0] ? "Change file" : "Select file", ImVec2(0, 0)))
      pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), &f.resource, {});
    ImGui::PopID();
  }
  ImGui::Separator();
  if (np_button("Later", ImVec2(120, 0))) {
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
