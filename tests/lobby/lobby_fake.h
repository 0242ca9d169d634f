// A scripted fake host for the lobby screens' tests: lobbies, members,
// addresses, chat and answers set by the test, every call recorded.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "lobby/lobby_calls.h"

namespace lobbytest {

// Slots reach this through the void *u they are handed. The plain fields are answers a test may
// change between two calls, and the slots that log append to calls in the order they run, so one
// string can check both which calls were made and their sequence.
struct FakeHost {
  std::vector<OvraneLauncherCNetplayLobby> lobbies;
  std::vector<OvraneLauncherCNetplayMember> members;
  std::vector<OvraneLauncherCNetplayAddress> addresses;
  std::vector<OvraneLauncherCNetplayChatLine> chat;
  const char *local_ip = nullptr;
  int connected = 0;
  int connecting = 0;
  int create_answer = 0;
  int join_answer = 0;
  int chat_answer = 0;
  int report_answer = 0;
  int in_room = -1;  // -1: slot missing
  int is_host = 1;
  int signin = 0;
  // Kept apart from the log so a test can compare the endpoint exactly, without cutting it out of
  // the create_lobby entry.
  std::string last_endpoint;
  std::vector<std::string> calls;
  // Each entry is followed by "; ", the last one too: connect and refresh_lobbies give "connect;
  // refresh_lobbies; ". Expected strings must end with that separator, and no calls at all give an
  // empty string.
  std::string Calls() const {
    std::string s;
    for (const std::string &c : calls) s += c + "; ";
    return s;
  }
};

// The cast is unchecked, so u must be the FakeHost pointer FullTable puts in user.
inline FakeHost *F(void *u) { return static_cast<FakeHost *>(u); }
inline void Log(void *u, const std::string &s) { F(u)->calls.push_back(s); }

inline void Poll(void *) {}
inline int Connected(void *u) { return F(u)->connected; }
inline int Connecting(void *u) { return F(u)->connecting; }
// Leaves connected and connecting as the test set them: a connect does not make the fake
// connected.
inline int Connect(void *u) {
  Log(u, "connect");
  return 0;
}
inline void SetName(void *u, const char *n) { Log(u, std::string("set_name ") + n); }
inline void Refresh(void *u) { Log(u, "refresh_lobbies"); }
inline void SetListSource(void *u, int s) { Log(u, "set_list_source " + std::to_string(s)); }
inline int LobbyCount(void *u) { return static_cast<int>(F(u)->lobbies.size()); }
// Out of range answers 0 and leaves *row untouched; the sign test comes before the cast, since -1
// as size_t would be a huge index.
inline int LobbyGet(void *u, int i, OvraneLauncherCNetplayLobby *row) {
  if (i < 0 || i >= LobbyCount(u)) return 0;
  *row = F(u)->lobbies[static_cast<size_t>(i)];
  return 1;
}
inline int MemberCount(void *u) { return static_cast<int>(F(u)->members.size()); }
inline int MemberGet(void *u, int i, OvraneLauncherCNetplayMember *row) {
  if (i < 0 || i >= MemberCount(u)) return 0;
  *row = F(u)->members[static_cast<size_t>(i)];
  return 1;
}
// Logged ahead of the range check, so a request past the end is recorded too and a test can see
// how far the caller counted.
inline int LocalAddress(void *u, int i, OvraneLauncherCNetplayAddress *row) {
  Log(u, "local_address " + std::to_string(i));
  if (i < 0 || i >= static_cast<int>(F(u)->addresses.size())) return 0;
  *row = F(u)->addresses[static_cast<size_t>(i)];
  return 1;
}
inline int LocalIp(void *u, char *out, int size) {
  if (!F(u)->local_ip) return 0;
  snprintf(out, static_cast<size_t>(size), "%s", F(u)->local_ip);
  return 1;
}
// Name, endpoint and password must not be null, as they go into std::string. The quotes make an
// empty password visible as ''.
inline int CreateLobby(void *u, const char *name, const char *endpoint, const char *password,
                       const OvraneLauncherCSettings *, int lan, int max_players) {
  F(u)->last_endpoint = endpoint;
  Log(u, std::string("create_lobby ") + name + " " + endpoint + " '" + password + "' lan=" + std::to_string(lan) +
             " max=" + std::to_string(max_players));
  return F(u)->create_answer;
}
inline int JoinLobby(void *u, const char *id, const char *password, const char *bind) {
  Log(u, std::string("join_lobby ") + id + " '" + password + "' " + bind);
  return F(u)->join_answer;
}
// FullTable leaves this slot out; a test that wants the host to decide installs it itself.
inline int InRoom(void *u) { return F(u)->in_room; }
inline int IsHost(void *u) { return F(u)->is_host; }
inline void SetRollback(void *u, int on) { Log(u, "set_rollback " + std::to_string(on)); }
inline void SetDelay(void *u, int f) { Log(u, "set_input_delay " + std::to_string(f)); }
inline void SetPrediction(void *u, int f) { Log(u, "set_input_prediction " + std::to_string(f)); }
inline int StartMatch(void *u, const OvraneLauncherCSettings *) {
  Log(u, "start_match");
  return 0;
}
inline int LaunchPending(void *) { return 0; }
inline int ChatSend(void *u, const char *text) {
  Log(u, std::string("chat_send ") + text);
  return F(u)->chat_answer;
}
inline int ChatCount(void *u) { return static_cast<int>(F(u)->chat.size()); }
inline int ChatGet(void *u, int i, OvraneLauncherCNetplayChatLine *row) {
  if (i < 0 || i >= ChatCount(u)) return 0;
  *row = F(u)->chat[static_cast<size_t>(i)];
  return 1;
}
// Reads ids[0] whatever count says, so the caller must pass at least one id; further ids show only
// in the count.
inline int Report(void *u, const char *const *ids, int count, const char *reason, const char *note) {
  Log(u, std::string("report ") + ids[0] + " " + std::to_string(count) + " " + reason + " '" + note + "'");
  return F(u)->report_answer;
}
inline int SigninState(void *u) { return F(u)->signin; }

// Every slot the tests script.  Remove slots from the result to test the
// missing-slot paths.
inline NpTable FullTable(FakeHost *h) {
  // Zeroed first, so a slot not assigned below, such as in_room or name_rejected, is null and the
  // caller takes its path for an absent slot.
  NpTable t{};
  // Only the pointer is kept, so h must outlive the table; Lobby meets this by declaring host
  // before table.
  t.user = h;
  t.poll = Poll;
  t.connected = Connected;
  t.connecting = Connecting;
  t.connect = Connect;
  t.set_name = SetName;
  t.refresh_lobbies = Refresh;
  t.set_list_source = SetListSource;
  t.lobby_count = LobbyCount;
  t.lobby_get = LobbyGet;
  t.member_count = MemberCount;
  t.member_get = MemberGet;
  t.local_address = LocalAddress;
  t.local_ip = LocalIp;
  t.create_lobby = CreateLobby;
  t.join_lobby = JoinLobby;
  t.is_host = IsHost;
  t.set_rollback = SetRollback;
  t.set_input_delay = SetDelay;
  t.set_input_prediction = SetPrediction;
  t.start_match = StartMatch;
  t.launch_pending = LaunchPending;
  t.server_chat_send = ChatSend;
  t.server_chat_count = ChatCount;
  t.server_chat_get = ChatGet;
  t.report = Report;
  t.signin_state = SigninState;
  return t;
}

// The id doubles as the name, and the remaining fields stay zero. Text longer than a field is cut
// by snprintf, still terminated.
inline OvraneLauncherCNetplayLobby LobbyRow(const char *id, int max_players, int locked = 0) {
  OvraneLauncherCNetplayLobby row{};
  snprintf(row.id, sizeof row.id, "%s", id);
  snprintf(row.name, sizeof row.name, "%s", id);
  row.max_players = max_players;
  row.locked = locked;
  return row;
}

inline OvraneLauncherCNetplayAddress Address(const char *address, const char *label) {
  OvraneLauncherCNetplayAddress a{};
  snprintf(a.address, sizeof a.address, "%s", address);
  snprintf(a.label, sizeof a.label, "%s", label);
  return a;
}

// A model with online play on over the fake host; the game counts as
// accepted for online play unless the test says otherwise.
struct Lobby {
  FakeHost host;
  NpTable table = FullTable(&host);
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  Lobby() {
    model->netplay_on = 1;
    model->desc.netplay_callbacks = &table;
    model->netplay_seats = 2;
    model->np_selected_lobby = -1;
  }
};

}  // namespace lobbytest
