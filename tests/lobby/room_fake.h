// The fake host of lobby_fake.h with the room's slots: seats, spectators,
// moves and swaps, lobby mods, downloads and match settings, each scripted
// by the test and every call recorded.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "lobby/lobby_fake.h"
#include "mods/mod_provider.h"

namespace lobbytest {

// Stands in for an online room so launcher code can be driven without a network. A test sets
// fields on the host, RoomTable wires the free functions below into a callback table, and each
// callback casts its context pointer back to reach those fields. Queries return what was scripted;
// requests log a line of text and hand back a canned answer, mostly without changing the room.
// FakeFiles does the same for a mod provider, while Room binds host, table and model together.
// Host and provider data must outlive the tables that point at them.
struct RoomHost : FakeHost {
  int room_max = 0;  // 0: slot answers 0
  int spectators_on = 0;
  int spectator_slots = 0;
  int first_spectator = 0;
  int may_spectate = 0;
  int move_answer = 0;
  int seat_answer = 0;
  int swap_answer = 0;
  int lobby_type = -1;
  int types_offered = 0;
  int swap_status = 0;
  int swap_waiting = 0;
  std::string swap_name;
  int swap_seat = -1;
  int delay = 6, prediction = 8, rollback = 1;
  int pending = 0;
  OvraneLauncherCNetplayMatch match{};
  std::vector<OvraneLauncherCNetplayLobbyMod> mods;
  std::vector<int> mod_progress;  // per mod; -1 when shorter
  int downloads = 0;
  int download_answer = 0;
  int download_all_answer = 0;
  int all_progress = -1;
  std::string transfer_error;
};

// The cast is unchecked, so the callbacks here work only with a table whose context is a RoomHost,
// not a plain FakeHost.
inline RoomHost *R(void *u) { return static_cast<RoomHost *>(u); }

inline int RoomMax(void *u) { return R(u)->room_max; }
inline int SpectatorsEnabled(void *u) { return R(u)->spectators_on; }
inline int SpectatorSlots(void *u) { return R(u)->spectator_slots; }
// The int argument is ignored: the answer is the same whatever value the caller passes.
inline int FirstSpectator(void *u, int) { return R(u)->first_spectator; }
inline int MaySpectate(void *u) { return R(u)->may_spectate; }
// Only logs and answers; the member list stays as it was, so a test that wants the move to show
// must edit the members itself.
inline int MoveMember(void *u, int from, int to) {
  Log(u, "move_member " + std::to_string(from) + " " + std::to_string(to));
  return R(u)->move_answer;
}
inline int RequestSeat(void *u, int seat) {
  Log(u, "request_seat " + std::to_string(seat));
  return R(u)->seat_answer;
}
inline int RequestSwap(void *u, int seat) {
  Log(u, "request_swap " + std::to_string(seat));
  return R(u)->swap_answer;
}
inline void Kick(void *u, int seat) { Log(u, "kick " + std::to_string(seat)); }
inline void LeaveLobby(void *u, int zero) { Log(u, "leave_lobby " + std::to_string(zero)); }
inline int LobbyType(void *u) { return R(u)->lobby_type; }
inline int TypesOffered(void *u) { return R(u)->types_offered; }
inline int SwapStatus(void *u) { return R(u)->swap_status; }
// Leaves swap_status alone, so the old status is still reported after a clear until the test
// resets it.
inline void ClearSwapStatus(void *u) { Log(u, "clear_swap_status"); }
// With no request waiting, name and seat are left untouched. Otherwise the name is cut to size - 1
// characters and always terminated.
inline int SwapRequestGet(void *u, char *name, int size, int *seat) {
  if (!R(u)->swap_waiting) return 0;
  snprintf(name, static_cast<size_t>(size), "%s", R(u)->swap_name.c_str());
  *seat = R(u)->swap_seat;
  return 1;
}
// Accepting and refusing both end the request, so the next SwapRequestGet answers 0. No seats
// change here.
inline void SwapRespond(void *u, int accept) {
  Log(u, "swap_respond " + std::to_string(accept));
  R(u)->swap_waiting = 0;
}
inline int InputDelay(void *u) { return R(u)->delay; }
inline int InputPrediction(void *u) { return R(u)->prediction; }
inline int RollbackOn(void *u) { return R(u)->rollback; }
inline void SetLocalReady(void *u, int ready) { Log(u, "set_local_ready " + std::to_string(ready)); }
inline int RoomLaunchPending(void *u) { return R(u)->pending; }
// Does not reset pending: RoomLaunchPending goes on giving the scripted value after the
// acknowledgement.
inline void AckLaunch(void *u) { Log(u, "ack_launch"); }
// Answers 1 even when the test never filled in match, in which case the caller gets a zeroed
// struct.
inline int MatchGet(void *u, OvraneLauncherCNetplayMatch *m) {
  *m = R(u)->match;
  return 1;
}
inline int LobbyModCount(void *u) { return static_cast<int>(R(u)->mods.size()); }
inline int LobbyModGet(void *u, int i, OvraneLauncherCNetplayLobbyMod *row) {
  if (i < 0 || i >= LobbyModCount(u)) return 0;
  *row = R(u)->mods[static_cast<size_t>(i)];
  return 1;
}
// Bounded by mod_progress rather than by mods. With two mods and progress {50}, index 0 gives 50
// and index 1 gives -1.
inline int ModProgress(void *u, int i) {
  const std::vector<int> &p = R(u)->mod_progress;
  return i >= 0 && i < static_cast<int>(p.size()) ? p[static_cast<size_t>(i)] : -1;
}
inline int DownloadsAvailable(void *u) { return R(u)->downloads; }
// The index is logged unchecked and no progress moves; a test scripts progress separately through
// mod_progress and all_progress.
inline int DownloadMod(void *u, int i) {
  Log(u, "download_mod " + std::to_string(i));
  return R(u)->download_answer;
}
inline int DownloadAll(void *u) {
  Log(u, "download_all");
  return R(u)->download_all_answer;
}
inline int DownloadProgress(void *u) { return R(u)->all_progress; }
inline void CancelDownloads(void *u) { Log(u, "cancel_downloads"); }
// An empty transfer_error means no error: the answer is 0 and out is not written.
inline int TransferError(void *u, char *out, int size) {
  if (R(u)->transfer_error.empty()) return 0;
  snprintf(out, static_cast<size_t>(size), "%s", R(u)->transfer_error.c_str());
  return 1;
}
inline void ModsChanged(void *u) { Log(u, "lobby_mods_changed"); }

// Every room slot besides those of FullTable; in_room answers 1.
inline NpTable RoomTable(RoomHost *h) {
  // Must come first, since it fills the whole table and the assignments below then replace or add
  // single slots.
  NpTable t = FullTable(h);
  h->in_room = 1;
  t.in_room = InRoom;
  t.room_max_players = RoomMax;
  t.spectators_enabled = SpectatorsEnabled;
  t.spectator_slots = SpectatorSlots;
  t.first_spectator_seat = FirstSpectator;
  t.host_may_spectate = MaySpectate;
  t.move_member = MoveMember;
  t.request_seat = RequestSeat;
  t.request_swap = RequestSwap;
  t.kick = Kick;
  t.leave_lobby = LeaveLobby;
  t.lobby_type = LobbyType;
  t.lobby_types_offered = TypesOffered;
  t.swap_status = SwapStatus;
  t.clear_swap_status = ClearSwapStatus;
  t.swap_request_get = SwapRequestGet;
  t.swap_respond = SwapRespond;
  t.input_delay = InputDelay;
  t.input_prediction = InputPrediction;
  t.rollback = RollbackOn;
  t.set_local_ready = SetLocalReady;
  t.launch_pending = RoomLaunchPending;
  t.ack_launch = AckLaunch;
  t.match_get = MatchGet;
  t.lobby_mod_count = LobbyModCount;
  t.lobby_mod_get = LobbyModGet;
  t.mod_download_progress = ModProgress;
  t.downloads_available = DownloadsAvailable;
  t.download_mod = DownloadMod;
  t.download_all = DownloadAll;
  t.download_progress = DownloadProgress;
  t.cancel_downloads = CancelDownloads;
  t.transfer_error = TransferError;
  t.lobby_mods_changed = ModsChanged;
  t.room_chat_send = ChatSend;
  t.room_chat_count = ChatCount;
  t.room_chat_get = ChatGet;
  return t;
}

// Builds a ready member with a 40 ms round trip; callers change the returned copy for anything
// else. Flags 3 (kHost | kLocal) sets host and local but not spectator, because 3 & 4 is 0.
inline OvraneLauncherCNetplayMember Seat(const char *name, int seat, int flags = 0) {
  OvraneLauncherCNetplayMember m{};
  snprintf(m.name, sizeof m.name, "%s", name);
  m.seat = seat;
  m.ready = 1;
  m.rtt_ms = 40;
  m.host = (flags & 1) != 0;
  m.local = (flags & 2) != 0;
  m.spectator = (flags & 4) != 0;
  return m;
}
// Separate bits, so they can be ORed together. Seat tests the same values as the literals 1, 2 and
// 4, so the two must change together.
enum { kHost = 1, kLocal = 2, kSpectator = 4 };

// The display name is derived from the package: "hdpack" becomes "hdpack mod". Fields not set here
// stay zero.
inline OvraneLauncherCNetplayLobbyMod LobbyMod(const char *package, const char *features, int installed) {
  OvraneLauncherCNetplayLobbyMod m{};
  snprintf(m.package_id, sizeof m.package_id, "%s", package);
  snprintf(m.name, sizeof m.name, "%s mod", package);
  snprintf(m.version, sizeof m.version, "1.0");
  snprintf(m.feature_ids, sizeof m.feature_ids, "%s", features);
  m.installed = installed;
  return m;
}

// A mod provider whose features need files: resources keyed by
// "package/feature".
struct FakeFiles {
  struct Res {
    std::string key;
    OvraneLauncherCModResource row;
  };
  std::vector<Res> resources;
  std::vector<OvraneLauncherCModFeature> features;
  std::vector<std::string> calls;
  int enable_answer = 1;
  // Adding the same package and feature again appends another row instead of replacing the first,
  // which is how one feature comes to need several files.
  void Add(const char *package, const char *feature, const char *id, const char *label, int required, int valid) {
    Res r{std::string(package) + "/" + feature, {}};
    snprintf(r.row.id, sizeof r.row.id, "%s", id);
    snprintf(r.row.label, sizeof r.row.label, "%s", label);
    r.row.required = required;
    r.row.valid = valid;
    resources.push_back(r);
  }
  // Keeps the order of the Add calls. The pointers lead into resources, so a later Add may leave
  // them dangling; use them at once.
  std::vector<const OvraneLauncherCModResource *> Of(const char *package, const char *feature) const {
    std::vector<const OvraneLauncherCModResource *> out;
    for (const Res &r : resources)
      if (r.key == std::string(package) + "/" + feature) out.push_back(&r.row);
    return out;
  }
};
inline FakeFiles *FF(void *c) { return static_cast<FakeFiles *>(c); }
inline int ResCount(void *c, const char *p, const char *f) { return static_cast<int>(FF(c)->Of(p, f).size()); }
// The index counts within one feature, not over all resources. If rows were added for a/x, b/y and
// a/x, index 1 of a/x is the third row. The row is copied out, so the caller holds no pointer into
// the vector.
inline int ResGet(void *c, const char *p, const char *f, int i, OvraneLauncherCModResource *row) {
  auto list = FF(c)->Of(p, f);
  if (i < 0 || i >= static_cast<int>(list.size())) return 0;
  *row = *list[static_cast<size_t>(i)];
  return 1;
}
inline int FeatCount(void *c) { return static_cast<int>(FF(c)->features.size()); }
inline int FeatGet(void *c, int i, OvraneLauncherCModFeature *row) {
  if (i < 0 || i >= FeatCount(c)) return 0;
  *row = FF(c)->features[static_cast<size_t>(i)];
  return 1;
}
// Records the request, for example "enable hdpack/textures 1", but leaves the feature's enabled
// field as it was, so FeatGet still reports the old state.
inline int FeatEnable(void *c, const char *p, const char *f, int on) {
  FF(c)->calls.push_back(std::string("enable ") + p + "/" + f + " " + std::to_string(on));
  return FF(c)->enable_answer;
}
// Slots not assigned here stay null. The provider keeps a bare pointer to f, which must live as
// long as the provider is used.
inline OvraneLauncherCModProvider FilesProvider(FakeFiles *f) {
  OvraneLauncherCModProvider p{};
  p.context = f;
  p.resource_count = ResCount;
  p.resource_get = ResGet;
  p.feature_count = FeatCount;
  p.feature_get = FeatGet;
  p.feature_enable = FeatEnable;
  return p;
}
inline OvraneLauncherCModFeature Feature(const char *package, const char *id, const char *name, int enabled) {
  OvraneLauncherCModFeature f{};
  snprintf(f.package_id, sizeof f.package_id, "%s", package);
  snprintf(f.package_name, sizeof f.package_name, "%s pack", package);
  snprintf(f.package_version, sizeof f.package_version, "2.1");
  snprintf(f.id, sizeof f.id, "%s", id);
  snprintf(f.name, sizeof f.name, "%s", name);
  f.enabled = enabled;
  return f;
}

// A model in a room over the fake host.
struct Room {
  // Declared before table because members are initialised in declaration order, and RoomTable
  // writes to the host.
  RoomHost host;
  NpTable table = RoomTable(&host);
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  Room() {
    model->netplay_on = 1;
    // Points into this very object, so a Room has to stay where it was built: a moved one would
    // still refer to the old table.
    model->desc.netplay_callbacks = &table;
    model->netplay_seats = 2;
    model->np_selected_lobby = -1;
    model->view = 7;
    model->rom_selected = 1;
  }
  // The calls made, without the per-frame chatter of the room frame.
  std::string Actions() const {
    std::string s;
    // rfind with position 0 matches only at the start, making it a prefix test. Calls
    // "set_local_ready 1" and "kick 1" give "kick 1; ".
    for (const std::string &c : host.calls)
      if (c.rfind("set_local_ready", 0) != 0 && c.rfind("local_address", 0) != 0) s += c + "; ";
    return s;
  }
};

}  // namespace lobbytest
