// The room's drawing-free parts: the snapshot of seats and readiness, the
// files the lobby's mods still need here, their labels, the game file
// picker and leaving the room.
#include "lobby/lobby_room.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_cyclers.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_pickers.h"
#include "lobby/lobby_match.h"
#include "lobby/lobby_room_local.h"

// Condenses what the netplay table and the mod provider report into plain data that drawing code
// can read. np_lobby_snapshot settles the room's dimensions first, then places members by seat,
// then counts what still holds up the match. It leans on two file walks that share EachResource:
// one searches the lobby mods' features for files not valid here, the other turns a member's
// reported entries into labels. The picker and the leave step act on the model directly.
bool g_lobby_settings_synced = false;
// Set by "Later" in the "Game ROM needed" prompt and dropped once the game can launch, so the
// prompt can return if the file becomes unusable again.
bool s_lobby_rom_dismissed = false;

namespace {

// Appends "sep text" to a fixed field, cut at the field's end: the fields
// are display lines, and a list longer than its line is shown cut.
void Append(char *out, size_t size, const char *sep, const char *text) {
  const size_t used = strnlen(out, size);
  // A 160-byte field holding 159 characters is full; a size of 0 also returns here, before size -
  // used is computed.
  if (used + 1 >= size) return;
  if (snprintf(out + used, size - used, "%s%s", used ? sep : "", text) < 0) out[used] = 0;
}

// The required resources of one feature that the provider lists.
template <typename Fn>
void EachResource(const OvraneLauncherCModProvider *p, const char *package, const char *feature, Fn &&fn) {
  if (!p || !p->resource_count || !p->resource_get) return;
  const int n = room_capped(p->resource_count(p->context, package, feature), kRoomListMax);
  for (int i = 0; i < n; ++i) {
    OvraneLauncherCModResource r;
    memset(&r, 0, sizeof r);
    // The first failed fetch ends the walk, so later indices are not tried.
    if (!p->resource_get(p->context, package, feature, i, &r)) break;
    // Terminators are forced because the callbacks treat these arrays as C strings, in strcmp and
    // when building std::string.
    r.id[sizeof r.id - 1] = 0;
    r.label[sizeof r.label - 1] = 0;
    r.description[sizeof r.description - 1] = 0;
    r.path[sizeof r.path - 1] = 0;
    r.status[sizeof r.status - 1] = 0;
    fn(r);
  }
}

}  // namespace

int room_capped(int count, int cap) { return count < 0 ? 0 : count > cap ? cap : count; }

// Applies to the item submitted last, so it must directly follow its button. Disabled items count
// as hovered too, which lets a greyed PLAY explain itself.
void room_tooltip(const char *text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::SetTooltip("%s", text);
  look_tap_text("tooltip:", text);
}

bool room_is_psx(const LauncherModel *m) { return m && m->profile && m->profile->id && !strcmp(m->profile->id, "psx"); }

void np_lobby_snapshot(LauncherModel *m, const NpTable *np, LobbySnapshot *s) {
  if (!s) return;
  memset(s, 0, sizeof *s);
  if (!m) return;
  s->host = np_ask<&NpTable::is_host>(np, 0) != 0;
  const int hosted = np_ask<&NpTable::room_max_players>(np, 0);
  if (hosted > 1) {
    // The model remembers the uncapped figure while the snapshot is held to its eight seats: 12 is
    // stored as 12 but gives a room_size of 8.
    m->np_room_players = hosted;
    s->room_size = hosted > 8 ? 8 : hosted;
  } else {
    const int v = m->np_room_players >= 1 ? m->np_room_players
                                          : launcher_model_netplay_room_max_players(m, m->np_lan_room);
    // Anything below 2 becomes 2, so a remembered size of 1 still yields a two-seat room.
    s->room_size = v > 1 ? (v > 8 ? 8 : v) : 2;
  }
  if (np_ask<&NpTable::spectators_enabled>(np, 0)) {
    const int slots = room_capped(np_ask<&NpTable::spectator_slots>(np, 0), 4);
    const int first = np_ask<&NpTable::first_spectator_seat>(np, 0, 0);
    // Without a positive first seat the slot count stays 0 from the memset, and no member is then
    // placed as a spectator.
    if (first > 0 && slots > 0) {
      s->spectator_slots = slots;
      s->first_spectator_seat = first;
    }
  }
  const int count = room_capped(np_ask<&NpTable::member_count>(np, 0), kRoomListMax);
  for (int i = 0; i < count; ++i) {
    OvraneLauncherCNetplayMember row;
    if (!np_fetch<&NpTable::member_get>(np, &row, i)) break;
    // With a first spectator seat of 8, seat 9 lands at index 1. The index is range-checked before
    // use because the seat comes from the table.
    const int at = row.seat - s->first_spectator_seat;
    if (row.spectator && s->spectator_slots > 0 && at >= 0 && at < s->spectator_slots) {
      s->spectators[at] = row;
      s->spectator_occupied[at] = row.name[0] != 0;
    } else if (row.seat >= 0 && row.seat < 8) {
      s->players[row.seat] = row;
      s->player_occupied[row.seat] = row.name[0] != 0;
    }
  }
  for (int seat = 0; seat < s->room_size; ++seat) {
    if (!s->player_occupied[seat]) continue;
    ++s->seated;
    const OvraneLauncherCNetplayMember &p = s->players[seat];
    // The host counts as seated but is never waited for.
    if (p.host) continue;
    if (!p.ready || (p.mods_known && p.missing_mods)) {
      ++s->waiting_count;
      Append(s->waiting_names, sizeof s->waiting_names, ", ", p.name);
    }
    // The local player is left out because their own files are counted separately below. A member
    // who is not ready can appear in both lists.
    if (p.mods_known && !p.local && !p.missing_mods && p.missing_files) {
      ++s->files_count;
      char item[sizeof s->files_text];
      snprintf(item, sizeof item, "%s (%s)", p.name, lobby_files_labels(m, p.missing_files_list).c_str());
      Append(s->files_text, sizeof s->files_text, ", ", item);
    }
  }
  for (const LobbyMissingFile &f : lobby_local_missing_files(m, np)) {
    ++s->local_missing_count;
    Append(s->local_missing_names, sizeof s->local_missing_names, ", ", f.resource.label);
  }
  s->cannot_launch = !launcher_model_can_launch(m);
  const int type = np_ask<&NpTable::lobby_type>(np, -1);
  const bool link_type = type == 1 || np_ask<&NpTable::lobby_types_offered>(np, 0) != 0;
  s->psx_link = s->room_size > 3 && link_type;
}

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel *m, const NpTable *np) {
  std::vector<LobbyMissingFile> out;
  const OvraneLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  if (!p || !p->resource_count || !p->resource_get || !np || !np->lobby_mod_count || !np->lobby_mod_get) return out;
  const int mods = room_capped(np_ask<&NpTable::lobby_mod_count>(np, 0), kRoomListMax);
  for (int i = 0; i < mods; ++i) {
    OvraneLauncherCNetplayLobbyMod mod;
    if (!np_fetch<&NpTable::lobby_mod_get>(np, &mod, i)) break;
    // Mods that are not installed here add nothing to the list.
    if (!mod.installed) continue;
    const char *list = mod.feature_ids;
    while (*list) {
      const char *comma = strchr(list, ',');
      // Cuts one feature id per pass: "a,,b" gives "a", an empty piece that is skipped, then "b".
      // The pointer steps over a comma but stops on the terminator.
      const size_t len = comma ? static_cast<size_t>(comma - list) : strlen(list);
      const std::string feature(list, len);
      list += comma ? len + 1 : len;
      if (feature.empty()) continue;
      EachResource(p, mod.package_id, feature.c_str(), [&](const OvraneLauncherCModResource &r) {
        if (!r.required || r.valid) return;
        // One label is listed once even if several mods need it; the first mod found supplies the
        // package and feature.
        for (const LobbyMissingFile &f : out)
          if (!strcmp(f.resource.label, r.label)) return;
        out.push_back({mod.package_id, feature, mod.name[0] ? mod.name : mod.package_id, r});
      });
    }
  }
  return out;
}

// Unlike the local walk this ignores r.valid, which comes from this machine's provider while the
// snapshot passes entries reported by another member.
std::string lobby_files_labels(LauncherModel *m, const char *entries) {
  std::vector<std::string> labels;
  auto add = [&](const std::string &label) {
    for (const std::string &l : labels)
      if (l == label) return;
    labels.push_back(label);
  };
  const OvraneLauncherCModProvider *p = m ? m->desc.mod_provider : nullptr;
  const char *at = entries ? entries : "";
  while (*at) {
    const char *semi = strchr(at, ';');
    const std::string entry(at, semi ? static_cast<size_t>(semi - at) : strlen(at));
    at += semi ? entry.size() + 1 : entry.size();
    const size_t slash = entry.find('/');
    if (slash == std::string::npos) continue;
    // Only the first slash splits, so "a/b/c" is package "a" and feature "b/c".
    const std::string package = entry.substr(0, slash), feature = entry.substr(slash + 1);
    bool any = false;
    EachResource(p, package.c_str(), feature.c_str(), [&](const OvraneLauncherCModResource &r) {
      if (!r.required) return;
      // Set before the duplicate check in add, so a feature whose labels are all listed already
      // does not fall back to its id.
      any = true;
      add(r.label);
    });
    if (!any) add(feature);
  }
  std::string joined;
  for (const std::string &l : labels) joined += (joined.empty() ? "" : ", ") + l;
  return joined;
}

void lobby_pick_game_rom(LauncherModel *m) {
  if (!m) return;
  char title[64];
  snprintf(title, sizeof title, "Select %s", m->media_noun[0] ? m->media_noun : "ROM");
  const char *const *patterns = nullptr;
  int count = 0;
  // The description's own patterns win over the profile's; with neither, the picker gets null and
  // a count of 0.
  if (m->desc.game_image_patterns && m->desc.game_image_pattern_count > 0) {
    patterns = m->desc.game_image_patterns;
    count = m->desc.game_image_pattern_count;
  } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
    patterns = m->profile->file_patterns;
    count = m->profile->file_pattern_count;
  }
  request_rom_picker(m, title, patterns, count, nullptr, 0);
}

// The table is told first, while the model still holds the room; then the view changes and the
// room state is cleared. A snapshot taken earlier in the frame is stale afterwards.
void lobby_room_leave(LauncherModel *m) {
  if (!m) return;
  np_tell<&NpTable::leave_lobby>(lobby_table(m), 0);
  launcher_model_set_view(m, 3);
  launcher_netplay_clear_room(m);
}
