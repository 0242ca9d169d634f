// Calls into the host's netplay table: missing slots and tables fall back,
// records reach the host zeroed and come back terminated, and a host that
// answers 0 leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lobby/lobby_calls.h"

namespace {

// A fake host: records what it was handed and fills what the test asks.
struct Host {
  int calls = 0;
  bool saw_zeroed = false;
  int answer = 1;
  bool fill_to_end = false;  // write every byte of every text, no terminator
  const char *text = nullptr;
};

Host *H(void *user) { return static_cast<Host *>(user); }

template <typename Rec>
bool AllZero(const Rec *r) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(r);
  for (size_t i = 0; i < sizeof *r; ++i)
    if (p[i]) return false;
  return true;
}

int MemberGet(void *user, int index, OvraneLauncherCNetplayMember *m) {
  Host *h = H(user);
  ++h->calls;
  h->saw_zeroed = AllZero(m);
  if (h->fill_to_end) {
    memset(m, 'A', sizeof *m);
  } else {
    // Fills some fields only, as a host of an older build would.
    m->seat = index;
    snprintf(m->name, sizeof m->name, "player%d", index);
  }
  return h->answer;
}

int LobbyModGet(void *user, int, OvraneLauncherCNetplayLobbyMod *m) {
  H(user)->saw_zeroed = AllZero(m);
  memset(m, 'B', sizeof *m);
  return H(user)->answer;
}

int ChatGet(void *user, int, OvraneLauncherCNetplayChatLine *c) {
  H(user)->saw_zeroed = AllZero(c);
  memset(c, 'C', sizeof *c);
  return 1;
}

int OfferGet(void *user, OvraneLauncherCNetplayOffer *o) {
  ++H(user)->calls;
  memset(o, 'D', sizeof *o);
  return 1;
}

int MemberCount(void *) { return 3; }
void Poll(void *user) { ++H(user)->calls; }
const char *LobbyUrl(void *user) { return H(user)->text; }
int RelayInfo(void *user, char *buffer, int size) {
  H(user)->saw_zeroed = buffer[0] == 0 && buffer[size - 1] == 0;
  memset(buffer, 'R', static_cast<size_t>(size));
  return H(user)->answer;
}
int SwapRequestGet(void *user, char *name, int size, int *seat) {
  memset(name, 'S', static_cast<size_t>(size));
  *seat = 5;
  return H(user)->answer;
}
const char *ConnectionTypeGet(void *, int index, int *id) {
  *id = 40 + index;
  return index == 1 ? nullptr : "Direct";
}
int InRoom(void *user) { return H(user)->answer; }

TEST(NetplayCalls, MissingTableOrSlotGivesTheFallback) {
  Host host;
  NpTable only_poll{};
  only_poll.user = &host;
  only_poll.poll = Poll;
  const NpTable *tables[] = {nullptr, &only_poll};
  for (const NpTable *np : tables) {
    EXPECT_EQ(np_ask<&NpTable::member_count>(np, 0), 0);
    EXPECT_EQ(np_ask<&NpTable::first_spectator_seat>(np, -1, 0), -1);
    EXPECT_EQ(np_tell<&NpTable::set_name>(np, "name"), 0);
    OvraneLauncherCNetplayMember m;
    memset(&m, 0x55, sizeof m);
    EXPECT_EQ(np_fetch<&NpTable::member_get>(np, &m, 0), 0);
    EXPECT_TRUE(AllZero(&m));  // a list row with no host reads empty
    char text[8] = "stale";
    EXPECT_EQ(np_text<&NpTable::lobby_url>(np, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    char buf[8] = "stale";
    EXPECT_EQ(np_fill<&NpTable::relay_info>(np, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    int seat = 7;
    EXPECT_EQ(np_swap_request_get(np, buf, sizeof buf, &seat), 0);
    EXPECT_EQ(seat, -1);
    int id = 9;
    EXPECT_EQ(np_connection_type_get(np, 0, buf, sizeof buf, &id), 0);
    EXPECT_EQ(id, 0);
    // Without the slot the launcher's own LAN-room flag answers.
    EXPECT_EQ(np_in_room(np, 0), 0);
    EXPECT_EQ(np_in_room(np, 1), 1);
  }
  EXPECT_EQ(np_tell<&NpTable::poll>(&only_poll), 1);
  EXPECT_EQ(host.calls, 1);
}

TEST(NetplayCalls, RecordsAreZeroedBeforeAndTerminatedAfter) {
  Host host;
  NpTable np{};
  np.user = &host;
  np.member_get = MemberGet;
  np.member_count = MemberCount;
  np.lobby_mod_get = LobbyModGet;
  np.room_chat_get = ChatGet;
  np.offer_get = OfferGet;
  EXPECT_EQ(np_ask<&NpTable::member_count>(&np, 0), 3);

  // A host that fills some fields leaves the rest zero, though the caller's
  // record held something else before.
  OvraneLauncherCNetplayMember m;
  memset(&m, 0x7f, sizeof m);
  ASSERT_EQ(np_fetch<&NpTable::member_get>(&np, &m, 2), 1);
  EXPECT_TRUE(host.saw_zeroed);
  EXPECT_EQ(m.seat, 2);
  EXPECT_STREQ(m.name, "player2");
  EXPECT_EQ(m.account_id[0], 0);
  EXPECT_EQ(m.spectator, 0);
  EXPECT_EQ(m.missing_files_list[0], 0);

  // A host that fills every text to its end: each field ends in NUL.
  host.fill_to_end = true;
  ASSERT_EQ(np_fetch<&NpTable::member_get>(&np, &m, 0), 1);
  EXPECT_EQ(strlen(m.name), sizeof m.name - 1);
  EXPECT_EQ(strlen(m.account_id), sizeof m.account_id - 1);
  EXPECT_EQ(strlen(m.country), sizeof m.country - 1);
  EXPECT_EQ(strlen(m.missing_files_list), sizeof m.missing_files_list - 1);
  EXPECT_EQ(m.ready, 0x41414141);  // numbers are the host's, untouched

  OvraneLauncherCNetplayLobbyMod mod;
  ASSERT_EQ(np_fetch<&NpTable::lobby_mod_get>(&np, &mod, 0), 1);
  EXPECT_TRUE(host.saw_zeroed);
  EXPECT_EQ(strlen(mod.package_id), 95u);
  EXPECT_EQ(strlen(mod.version), 31u);
  EXPECT_EQ(strlen(mod.name), 63u);
  EXPECT_EQ(strlen(mod.unavailable_reason), 95u);
  EXPECT_EQ(strlen(mod.host_runs), 191u);
  EXPECT_EQ(strlen(mod.feature_ids), 191u);

  OvraneLauncherCNetplayChatLine line;
  ASSERT_EQ(np_fetch<&NpTable::room_chat_get>(&np, &line, 0), 1);
  EXPECT_TRUE(host.saw_zeroed);
  EXPECT_EQ(strlen(line.author), 63u);
  EXPECT_EQ(strlen(line.message_id), 39u);
  EXPECT_EQ(strlen(line.author_account_id), 39u);
  EXPECT_EQ(strlen(line.text), 255u);

  OvraneLauncherCNetplayOffer offer;
  ASSERT_EQ(np_fetch<&NpTable::offer_get>(&np, &offer), 1);
  EXPECT_EQ(strlen(offer.opponent), 63u);
  EXPECT_EQ(strlen(offer.handle), 63u);
  EXPECT_EQ(strlen(offer.country), 3u);
  EXPECT_EQ(strlen(offer.queue_name), 63u);

  // An answer of 0 means nothing was filled, whatever the host wrote.
  host.answer = 0;
  ASSERT_EQ(np_fetch<&NpTable::member_get>(&np, &m, 1), 0);
  EXPECT_TRUE(AllZero(&m));

  // The host is never handed a null record.
  const int before = host.calls;
  EXPECT_EQ(np_fetch<&NpTable::member_get>(&np, static_cast<OvraneLauncherCNetplayMember *>(nullptr), 0), 0);
  EXPECT_EQ(np_fetch<&NpTable::offer_get>(&np, static_cast<OvraneLauncherCNetplayOffer *>(nullptr)), 0);
  EXPECT_EQ(host.calls, before);
}

TEST(NetplayCalls, TextsAndBuffers) {
  Host host;
  NpTable np{};
  np.user = &host;
  np.lobby_url = LobbyUrl;
  np.relay_info = RelayInfo;
  np.swap_request_get = SwapRequestGet;
  np.connection_type_get = ConnectionTypeGet;
  np.in_room = InRoom;

  char out[8];
  host.text = "wss://lobby.example";
  EXPECT_EQ(np_text<&NpTable::lobby_url>(&np, out, sizeof out), 1);
  EXPECT_STREQ(out, "wss://l");  // cut to the buffer
  host.text = nullptr;
  EXPECT_EQ(np_text<&NpTable::lobby_url>(&np, out, sizeof out), 0);
  EXPECT_STREQ(out, "");

  char relay[200];
  memset(relay, 'x', sizeof relay);
  EXPECT_EQ(np_fill<&NpTable::relay_info>(&np, relay, sizeof relay), 1);
  EXPECT_TRUE(host.saw_zeroed);
  EXPECT_EQ(strlen(relay), sizeof relay - 1);
  host.answer = 0;
  EXPECT_EQ(np_fill<&NpTable::relay_info>(&np, relay, sizeof relay), 0);
  EXPECT_STREQ(relay, "");
  EXPECT_EQ(np_fill<&NpTable::relay_info>(&np, nullptr, 200), 0);
  EXPECT_EQ(np_in_room(&np, 1), 0);  // the host's answer wins over the flag

  char name[64];
  int seat = 0;
  host.answer = 1;
  EXPECT_EQ(np_swap_request_get(&np, name, sizeof name, &seat), 1);
  EXPECT_EQ(strlen(name), 63u);
  EXPECT_EQ(seat, 5);
  EXPECT_EQ(np_in_room(&np, 0), 1);
  host.answer = 0;
  EXPECT_EQ(np_swap_request_get(&np, name, sizeof name, &seat), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(seat, -1);

  int id = 0;
  char label[16];
  EXPECT_EQ(np_connection_type_get(&np, 0, label, sizeof label, &id), 1);
  EXPECT_STREQ(label, "Direct");
  EXPECT_EQ(id, 40);
  // A skipped entry keeps no id the host wrote.
  EXPECT_EQ(np_connection_type_get(&np, 1, label, sizeof label, &id), 0);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(id, 0);
}

}  // namespace
