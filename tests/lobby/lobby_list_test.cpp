// The lobby list's actions without a window: connecting, the advertised
// address, the network settings file, hosting, joining, the room flag and
// the "netplay:" script commands, each against the scripted fake host.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../launcher/scratch_folder.h"
#include "lobby/held_port.h"
#include "lobby/launcher_udp_port.h"
#include "lobby/lobby_fake.h"
#include "lobby/lobby_ui.h"
#include "platform/fs.h"

using namespace lobbytest;

namespace {

// A file that can't be opened reads as an empty string, so comparing with the expected bytes also
// catches an absent file. Binary mode keeps the bytes as written.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A port that is free now, with the one after it free too.  The kernel
// chooses it, so test processes running side by side take different ones.
int FreePortPair() {
  for (int tries = 0; tries < 100; tries++) {
    const int p = KernelFreePort();
    // 65535 is ruled out because its neighbour would be 65536, no valid port. KernelFreePort has
    // closed its socket by now, so the port is free but not reserved; a caller that needs it taken
    // must bind it.
    if (p > 0 && p < 65535 && launcher_udp_port_available(p + 1)) return p;
  }
  // Callers assert a port above 0, so this stops their test instead of letting it run on a bad
  // port.
  return -1;
}

}  // namespace

// connect is expected only with both flags at 0; a connection already made or under way is reused,
// while the name and the list request go out in all three cases. The status depends on connected
// alone.
TEST(LobbyConnect, ConnectsOnlyWhenNeededAndAsksForLobbies) {
  const struct {
    int connected, connecting;
    const char *calls, *status;
  } cases[] = {
      {1, 0, "set_name Ann; refresh_lobbies; ", ""},
      {0, 0, "set_name Ann; connect; refresh_lobbies; ", "Connecting to lobby server…"},
      {0, 1, "set_name Ann; refresh_lobbies; ", "Connecting to lobby server…"},
  };
  for (const auto &c : cases) {
    Lobby l;
    snprintf(l.model->settings.player_name, sizeof l.model->settings.player_name, "Ann");
    l.host.connected = c.connected;
    l.host.connecting = c.connecting;
    np_connect_and_list(l.model.get());
    // Comparing the whole log pins the order as well: the name goes first and the list request
    // last.
    EXPECT_EQ(l.host.Calls(), c.calls) << c.connected << c.connecting;
    EXPECT_STREQ(l.model->np_status, c.status);
    EXPECT_EQ(l.model->np_list_requested, 1);
  }
  Lobby off;  // online play off: nothing is called
  off.model->netplay_on = 0;
  np_connect_and_list(off.model.get());
  EXPECT_EQ(off.host.Calls(), "");
}

TEST(LobbyHostIp, ListsAtMostEightDistinctAddressesAndPicksThePreferredOne) {
  Lobby l;
  for (int i = 0; i < 9; ++i) {
    char a[32];
    snprintf(a, sizeof a, "10.0.0.%d", i < 3 ? 1 : i);  // three of the same, then distinct
    l.host.addresses.push_back(Address(a, "eth"));
  }
  l.host.addresses[1].address[0] = 0;  // an empty address is skipped
  snprintf(l.model->np_preferred_ip, sizeof l.model->np_preferred_ip, "10.0.0.5");
  np_refresh_host_ip(l.model.get());
  EXPECT_EQ(l.host.calls.back(), "local_address 7");  // the ninth adapter is never asked
  ASSERT_EQ(l.model->np_local_address_count, 6);
  EXPECT_STREQ(l.model->np_local_addresses[0].address, "10.0.0.1");
  EXPECT_STREQ(l.model->np_local_addresses[5].address, "10.0.0.7");
  EXPECT_STREQ(l.model->np_address, "10.0.0.5");

  // A preferred address no longer listed gives way to the first entry.
  snprintf(l.model->np_preferred_ip, sizeof l.model->np_preferred_ip, "192.168.9.9");
  // With entries in the list, a preference that matches none is overwritten too, not just passed
  // over for this refresh.
  np_refresh_host_ip(l.model.get());
  EXPECT_STREQ(l.model->np_address, "10.0.0.1");
  EXPECT_STREQ(l.model->np_preferred_ip, "10.0.0.1");
}

// No adapters are scripted, so local_ip is the only source: set, it becomes a single entry with a
// label of its own; null, the list is empty and the address turns into a placeholder word.
TEST(LobbyHostIp, FallsBackToTheLocalAddressThenUnavailable) {
  Lobby l;
  l.host.local_ip = "192.168.1.4";
  np_refresh_host_ip(l.model.get());
  ASSERT_EQ(l.model->np_local_address_count, 1);
  EXPECT_STREQ(l.model->np_local_addresses[0].label, "Local network");
  EXPECT_STREQ(l.model->np_address, "192.168.1.4");

  l.host.local_ip = nullptr;
  snprintf(l.model->np_preferred_ip, sizeof l.model->np_preferred_ip, "10.1.1.1");
  np_refresh_host_ip(l.model.get());
  EXPECT_EQ(l.model->np_local_address_count, 0);
  EXPECT_STREQ(l.model->np_address, "Unavailable");
  EXPECT_STREQ(l.model->np_preferred_ip, "10.1.1.1");  // kept for when the adapter returns
}

TEST(LobbyNetworkSettings, LoadRulesAndSavedBytes) {
  ScratchFolder dir;
  // 400 characters are more than the field takes; the check below expects the first 255 of them,
  // and the empty lobby_url after it must not clear them.
  std::string long_line = "lobby_url=" + std::string(400, 'x') + "\n";
  dir.put("saves/netplay/network settings",
          std::string("junk line\n") + long_line + "lobby_url=\npreferred_ip=10.2.3.4\r\nLOBBY_URL=nope\n" +
              "preferred_port=0\nunknown=1\n");
  // The load happens once per run and that state outlives a test, so without this reset an earlier
  // load in the same process would turn the one below into a no-op.
  np_network_settings_reset();
  Lobby l;
  snprintf(l.model->np_service_text, sizeof l.model->np_service_text, "host.example");
  np_load_network_settings(l.model.get());
  // The empty lobby_url and the overlong one's tail keep what the host reported...
  EXPECT_STREQ(l.model->np_service_text, std::string(255, 'x').c_str());
  // The \r of the CRLF line must be gone from the value, and the preferred address doubles as the
  // advertised one until a refresh.
  EXPECT_STREQ(l.model->np_address, "10.2.3.4");
  EXPECT_STREQ(l.model->np_preferred_ip, "10.2.3.4");
  EXPECT_STREQ(l.model->np_host_port, "0");
  EXPECT_FALSE(np_can_create_lobby(l.model.get()));  // port 0 keeps Create off
  // ...and the file is read once per run.
  l.model->np_host_port[0] = 0;
  // The field was emptied by hand; were the file read again, it would hold "0" once more.
  np_load_network_settings(l.model.get());
  EXPECT_STREQ(l.model->np_host_port, "");

  snprintf(l.model->np_service_text, sizeof l.model->np_service_text, "lobby.example:9000");
  snprintf(l.model->np_host_port, sizeof l.model->np_host_port, "7777");
  np_save_network_settings(l.model.get());
  // The file is written anew, not patched: the junk line, the unknown key and the upper-case
  // LOBBY_URL are gone, and the three known keys come in a fixed order.
  EXPECT_EQ(ReadAll("saves/netplay/network settings"),
            "lobby_url=lobby.example:9000\npreferred_ip=10.2.3.4\npreferred_port=7777\n");
  l.model->np_preferred_ip[0] = 0;  // no preferred address: the advertised one is written
  snprintf(l.model->np_address, sizeof l.model->np_address, "10.9.9.9");
  np_save_network_settings(l.model.get());
  EXPECT_EQ(ReadAll("saves/netplay/network settings"),
            "lobby_url=lobby.example:9000\npreferred_ip=10.9.9.9\npreferred_port=7777\n");
  // Leaves the once-per-run state fresh for whichever test runs next.
  np_network_settings_reset();
}

// Stands in for the platform write. The errno it sets is what the warning turns into "No space
// left on device", so it must be set before returning -1.
ssize_t FailWrite(int, const void *, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(LobbyNetworkSettings, AFailedWriteKeepsTheOldFile) {
  ScratchFolder dir;
  const std::string old = "lobby_url=old\npreferred_ip=1.2.3.4\npreferred_port=7777\n";
  dir.put("saves/netplay/network settings", old);
  Lobby l;
  snprintf(l.model->np_service_text, sizeof l.model->np_service_text, "new");
  // The hook is global to the process and stays until platform_fs_restore_defaults. The check
  // between the two is an EXPECT, not an ASSERT, because a failed ASSERT would leave the test with
  // the hook still in place.
  g_platform_fs.write = FailWrite;
  testing::internal::CaptureStderr();
  EXPECT_EQ(np_save_network_settings(l.model.get()), 0);
  platform_fs_restore_defaults();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ovu] saves/netplay/network settings could not be written; the online settings are kept for this run "
            "only (No space left on device)\n");
  // The old bytes must survive whole: a save that emptied the file before writing would fail here.
  EXPECT_EQ(ReadAll("saves/netplay/network settings"), old);
}

// The settings file is the player's: one they made read-only, or a FIFO or
// folder under the name, is left as it is and says why.
TEST(LobbyNetworkSettings, AFileThatIsNotOursToReplaceIsKept) {
  const char *const path = "saves/netplay/network settings";
  const std::string old = "lobby_url=old\n";
  struct Case {
    const char *what, *why;
  } cases[] = {{"read-only", "is read-only"}, {"fifo", "is not a regular file"}, {"folder", "is a folder"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so the read-only file, FIFO or folder of one case is not in the
    // way of the next.
    ScratchFolder dir;
    // mkfifo and mkdir don't create parent folders, so these must exist first.
    std::filesystem::create_directories("saves/netplay");
    if (!strcmp(c.what, "read-only")) {
      dir.put(path, old);
      ASSERT_EQ(chmod(path, 0444), 0);
    } else if (!strcmp(c.what, "fifo")) {
      ASSERT_EQ(mkfifo(path, 0600), 0);
    } else {
      ASSERT_EQ(mkdir(path, 0700), 0);
    }
    struct stat before {}, after {};
    ASSERT_EQ(stat(path, &before), 0);
    Lobby l;
    snprintf(l.model->np_service_text, sizeof l.model->np_service_text, "new");
    testing::internal::CaptureStderr();
    EXPECT_EQ(np_save_network_settings(l.model.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("[ovu] saves/netplay/network settings ") + c.why +
                  "; it was not written, and the online settings are kept for this run only\n");
    ASSERT_EQ(stat(path, &after), 0);
    // The same inode shows that no new file was renamed over the old one, and the same mode that
    // neither its type nor its permissions were changed to make room for the write.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Only a regular file is read back: opening a FIFO that has no writer would block the test.
    if (S_ISREG(after.st_mode)) EXPECT_EQ(ReadAll(path), old);
  }
}

// The port must be all digits and lie in 1 to 65535, so both ends pass while 0, 65536 and "77a7"
// fail. The address must be filled in and not be one of the words shown while none is known,
// "Unavailable" and "Detecting...".
TEST(LobbyHost, CreateNeedsAValidPortAndAKnownAddress) {
  const struct {
    const char *port, *address;
    bool ok;
  } cases[] = {
      {"7777", "10.0.0.2", true},    {"1", "10.0.0.2", true},      {"65535", "10.0.0.2", true},
      {"65536", "10.0.0.2", false},  {"0", "10.0.0.2", false},     {"77a7", "10.0.0.2", false},
      {"", "10.0.0.2", false},       {"7777", "", false},          {"7777", "Unavailable", false},
      {"7777", "Detecting...", false},
  };
  for (const auto &c : cases) {
    Lobby l;
    snprintf(l.model->np_host_port, sizeof l.model->np_host_port, "%s", c.port);
    snprintf(l.model->np_address, sizeof l.model->np_address, "%s", c.address);
    EXPECT_EQ(np_can_create_lobby(l.model.get()), c.ok) << c.port << " " << c.address;
  }
  Lobby refused;  // the game is not accepted while online play is off
  snprintf(refused.model->np_host_port, sizeof refused.model->np_host_port, "7777");
  snprintf(refused.model->np_address, sizeof refused.model->np_address, "10.0.0.2");
  refused.model->netplay_on = 0;
  EXPECT_FALSE(np_can_create_lobby(refused.model.get()));
}

TEST(LobbyHost, OnlineHostingMovesToTheNextFreePort) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  HeldPort held(port);
  // The port was only free a moment ago; if another process took it since, the bind failed and the
  // test stops here.
  ASSERT_GE(held.fd, 0);
  Lobby l;
  // This state together with connected makes the lobby an online one; the footer test uses state 1
  // and gets a LAN lobby.
  l.model->np_state = 2;
  l.host.connected = 1;
  snprintf(l.model->np_host_port, sizeof l.model->np_host_port, "%d", port);
  snprintf(l.model->np_address, sizeof l.model->np_address, "10.0.0.2");
  snprintf(l.model->np_lobby_title, sizeof l.model->np_lobby_title, "Ann's Lobby");
  ScratchFolder dir;  // the settings file is written on success
  ASSERT_EQ(np_create_lobby(l.model.get()), 1);
  const std::string next = std::to_string(port + 1);
  EXPECT_EQ(l.host.last_endpoint, "10.0.0.2:" + next);
  EXPECT_STREQ(l.model->np_host_port, next.c_str());
  EXPECT_STREQ(l.model->np_room_endpoint, ("10.0.0.2:" + next).c_str());
  EXPECT_EQ(l.model->np_lan_room, 0);  // online and connected
  EXPECT_EQ(l.model->np_room_players, 2);
  EXPECT_NE(ReadAll("saves/netplay/network settings").find("preferred_port=" + next), std::string::npos);
  // The match values go before the lobby.
  EXPECT_NE(l.host.Calls().find("set_rollback 0; set_input_prediction 0; set_input_delay 0; create_lobby"),
            std::string::npos);
}

// A LAN lobby stays on the port the player chose and reports it as taken, whether the local probe
// finds that (first case) or the host answers -4 (second). Online, -4 means no port nearby was
// free, and -1 gives the general message.
TEST(LobbyHost, RefusalsLandInTheErrorLine) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  struct Case {
    int lan, answer;
    bool hold;
    std::string error;
  };
  const std::string p = std::to_string(port);
  const Case cases[] = {
      {1, 0, true, "Port " + p + " is already in use. Choose a different port for this LAN lobby."},
      {1, -4, false, "Port " + p + " is already in use. Choose a different port for this LAN lobby."},
      {0, -4, false, "No free UDP port near " + p + ". Try again."},
      {0, -1, false, "Could not create lobby."},
  };
  for (const Case &c : cases) {
    // Port 0 lets the kernel choose one, so the cases without hold don't ask for the port under
    // test.
    HeldPort held(c.hold ? port : 0);
    Lobby l;
    l.model->np_hosting_lan = c.lan;
    l.host.create_answer = c.answer;
    snprintf(l.model->np_host_port, sizeof l.model->np_host_port, "%s", p.c_str());
    snprintf(l.model->np_address, sizeof l.model->np_address, "10.0.0.2");
    l.model->np_host_modal_open = 1;
    EXPECT_EQ(np_create_lobby(l.model.get()), 0);
    EXPECT_EQ(np_host_create_status(), c.error) << c.lan << " " << c.answer;
    // The modal stays open after a refusal, so the player can change the port and try again.
    EXPECT_EQ(l.model->np_host_modal_open, 1);
    // A port found taken stops before the host is called; the other refusals come from the host's
    // answer, so there the call must be in the log.
    EXPECT_EQ(l.host.Calls().find("create_lobby") != std::string::npos, !c.hold);
  }
}

// Nonzero means rejected. It goes into the name_rejected slot, which FullTable leaves null.
int RejectName(void *, const char *name) { return !strcmp(name, "bad"); }

TEST(LobbyHost, ARejectedLobbyNameStopsBeforeAnyCall) {
  Lobby l;
  l.table.name_rejected = RejectName;
  snprintf(l.model->np_lobby_title, sizeof l.model->np_lobby_title, "bad");
  EXPECT_EQ(np_create_lobby(l.model.get()), 0);
  EXPECT_STREQ(l.model->np_host_error, "That lobby name can't be used. Please rename the lobby.");
  // An empty log shows that the name is checked even before the match values are sent, as those
  // come ahead of create_lobby.
  EXPECT_EQ(l.host.Calls(), "");
}

// Without a player name the action only opens the name modal. With one it prepares hosting: the
// title is built from the name, a password left from an earlier lobby is wiped and the address is
// refreshed, here from local_ip as no adapters are scripted.
TEST(LobbyHost, FooterActionPreparesTheModal) {
  Lobby l;
  l.model->np_state = 1;
  np_host_lobby_action(l.model.get());  // no name yet: the Player Name modal opens instead
  EXPECT_EQ(l.model->np_name_modal_open, 1);
  EXPECT_EQ(l.model->np_host_modal_open, 0);

  snprintf(l.model->settings.player_name, sizeof l.model->settings.player_name, "Ann");
  snprintf(l.model->np_lobby_password, sizeof l.model->np_lobby_password, "secret");
  l.host.local_ip = "10.0.0.3";
  np_host_lobby_action(l.model.get());
  EXPECT_EQ(l.model->np_host_modal_open, 1);
  EXPECT_EQ(l.model->np_hosting_lan, 1);
  EXPECT_STREQ(l.model->np_lobby_title, "Ann's Lobby");
  EXPECT_STREQ(l.model->np_lobby_password, "");
  EXPECT_STREQ(l.model->np_address, "10.0.0.3");

  Lobby off;
  off.model->netplay_on = 0;
  np_host_lobby_action(off.model.get());
  EXPECT_STREQ(off.model->np_status, "Mount the supported .cue dump before hosting.");
}

// The list holds one row, so -1 is no selection and 3 a selection that has gone stale. An id
// starting with "lan:" marks a LAN room, and the rest of the id becomes its endpoint. The LAN
// row's max_players of 0 gives 2 players, while the server row keeps its 4. Refused joins leave no
// room behind.
TEST(LobbyJoin, EachOutcomeOfTheSelectedRow) {
  lobbytest::FixedRangeLock lock;  // a join binds a guest port
  struct Case {
    OvraneLauncherCNetplayLobby row;
    int selected, answer;
    const char *status;
    int lan_room;
    const char *endpoint;
    int players;
  };
  const Case cases[] = {
      {LobbyRow("abc", 4), -1, 0, "Select a lobby from the server list.", 0, "", 0},
      {LobbyRow("abc", 4), 3, 0, "Selected lobby is no longer available.", 0, "", 0},
      {LobbyRow("abc", 4), 0, 0, "", 0, "", 4},
      {LobbyRow("lan:10.0.0.9:7780", 0), 0, 0, "", 1, "10.0.0.9:7780", 2},
      {LobbyRow("abc", 4), 0, -3,
       "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", 0, "", 0},
      {LobbyRow("abc", 4), 0, -1, "Could not join lobby.", 0, "", 0},
  };
  for (const Case &c : cases) {
    Lobby l;
    l.host.lobbies = {c.row};
    l.host.join_answer = c.answer;
    l.model->np_selected_lobby = c.selected;
    snprintf(l.model->np_room_endpoint, sizeof l.model->np_room_endpoint, "stale");
    // Only the successful cases start with the old endpoint, so they show that a join replaces or
    // clears it. The others start empty and say nothing about an old value.
    if (c.answer != 0 || c.selected != 0) l.model->np_room_endpoint[0] = 0;
    np_join_selected(l.model.get());
    EXPECT_STREQ(l.model->np_status, c.status) << c.row.id << " " << c.answer;
    EXPECT_EQ(l.model->np_lan_room, c.lan_room);
    EXPECT_STREQ(l.model->np_room_endpoint, c.endpoint);
    EXPECT_EQ(l.model->np_room_players, c.players);
    // calls.back() needs a logged call, and only a valid selection gets as far as the join.
    if (c.selected == 0) {
      EXPECT_EQ(l.host.calls.back().rfind("join_lobby " + std::string(c.row.id) + " '' 0.0.0.0:", 0), 0u);
    }
  }
}

// The join waits for the modal: no call goes out yet, and a password typed for another lobby is
// wiped so it can't be sent to this one.
TEST(LobbyJoin, ALockedLobbyAsksForThePassword) {
  Lobby l;
  l.host.lobbies = {LobbyRow("abc", 4, 1)};
  l.model->np_selected_lobby = 0;
  snprintf(l.model->np_join_password, sizeof l.model->np_join_password, "old");
  np_join_selected(l.model.get());
  EXPECT_EQ(l.model->np_join_modal_open, 1);
  EXPECT_STREQ(l.model->np_join_password, "");
  EXPECT_EQ(l.host.Calls(), "");
}

TEST(LobbyRoom, InRoomFollowsTheHostOrTheLanFlag) {
  Lobby l;
  l.model->np_lan_room = 1;
  EXPECT_EQ(launcher_netplay_in_room(l.model.get()), 1);  // no in_room slot: the flag
  // Installed on the same model, so the change of answer below comes from the slot alone; the LAN
  // flag is still 1.
  l.table.in_room = InRoom;
  l.host.in_room = 0;
  EXPECT_EQ(launcher_netplay_in_room(l.model.get()), 0);  // the host's answer wins
  l.model->np_list_requested = 1;
  // Clears the list request along with the LAN flag.
  launcher_netplay_clear_room(l.model.get());
  EXPECT_EQ(l.model->np_lan_room, 0);
  EXPECT_EQ(l.model->np_list_requested, 0);
}

// A command answers -1 for failure, 0 for not yet and 1 for done, so a script can repeat it while
// it gets 0. A wait-rtt number must be all digits and at most 60000; 99999999999 would not fit a
// 32-bit int. "play2" shows that names are matched whole.
TEST(LobbyScript, MalformedAndUnknownCommandsFail) {
  Lobby l;
  l.table.in_room = InRoom;
  l.host.in_room = 1;
  for (const char *command : {"", "nope", "host=", "join=", "join=no-comma", "join=,0.0.0.0:7778",
                              "join=10.0.0.1:7777,", "wait-rtt=", "wait-rtt=12x", "wait-rtt=-5",
                              "wait-rtt=60001", "wait-rtt=99999999999", "play2"})
    EXPECT_EQ(np_debug_lan_command(l.model.get(), command), -1) << command;
  // Well formed, but LaunchPending answers 0, so it keeps waiting. With online play off the same
  // command fails outright.
  EXPECT_EQ(np_debug_lan_command(l.model.get(), "wait-start"), 0);
  Lobby off;
  off.model->netplay_on = 0;
  EXPECT_EQ(np_debug_lan_command(off.model.get(), "wait-start"), -1);
}

TEST(LobbyScript, HostJoinWaitAndPlayMakeTheirCalls) {
  const int port = FreePortPair();
  ASSERT_GT(port, 0);
  Lobby l;
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  // The endpoint is used as given and the host command advertises it unchanged, so the port must
  // be free when this runs.
  EXPECT_EQ(np_debug_lan_command(l.model.get(), ("host=" + endpoint).c_str()), 1);
  EXPECT_EQ(l.host.Calls(), "set_rollback 0; set_input_prediction 0; set_input_delay 0; create_lobby Native LAN check " +
                                endpoint + " '' lan=1 max=2; ");
  EXPECT_EQ(l.model->np_lan_room, 1);
  EXPECT_EQ(l.model->np_hosting_lan, 1);
  EXPECT_STREQ(l.model->np_room_endpoint, endpoint.c_str());

  Lobby g;
  // The part before the comma is the host, the part after it the local address to bind. The host
  // gets "lan:" in front to form the lobby id, while the room endpoint is kept without it.
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "join=10.0.0.1:7777,0.0.0.0:7790"), 1);
  EXPECT_EQ(g.host.Calls(), "join_lobby lan:10.0.0.1:7777 '' 0.0.0.0:7790; ");
  EXPECT_STREQ(g.model->np_room_endpoint, "10.0.0.1:7777");

  // wait-rtt waits for a peer whose round trip reaches the number.
  OvraneLauncherCNetplayMember me{}, peer{};
  me.local = 1;
  // Well above the 50 waited for, so the 0 with this member alone shows that the local player's
  // own round trip doesn't count.
  me.rtt_ms = 500;
  me.ready = 1;
  peer.seat = 1;
  peer.rtt_ms = 40;
  g.host.members = {me};
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "wait-rtt=50"), 0);
  g.host.members = {me, peer};
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "wait-rtt=50"), 0);
  // Exactly 50 is enough: the peer's 40 was too low, and the limit itself counts as reached.
  g.host.members[1].rtt_ms = 50;
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "wait-rtt=50"), 1);

  // play: a guest fails; the host waits for a ready second player, then starts.
  g.host.is_host = 0;
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "play"), -1);
  g.host.is_host = 1;
  // Emptied so that start_match, looked for below, can only come from the play commands that
  // follow.
  g.host.calls.clear();
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "play"), 0);
  // Being ready is what the host waited for: the peer was already in the room at the 0 above, and
  // the local member was ready.
  g.host.members[1].ready = 1;
  EXPECT_EQ(np_debug_lan_command(g.model.get(), "play"), 1);
  EXPECT_NE(g.host.Calls().find("start_match"), std::string::npos);
}

// The answers come in order: -1 when the profile is not PSX, 0 with no card inserted, 1 for a card
// that has no path or was not inspected yet, and otherwise the inspected state. There 0x4021 comes
// back as 0x21, without its 0x4000 bit.
TEST(LobbyMemcard, SlotOneCardState) {
  const struct {
    bool psx;
    int inserted;
    const char *path;
    int inspected, state, want;
  } cases[] = {
      {false, 1, "a.mcd", 1, 0x21, -1}, {true, 0, "a.mcd", 1, 0x21, 0}, {true, 1, "", 1, 0x21, 1},
      {true, 1, "a.mcd", 0, 0x21, 1},   {true, 1, "a.mcd", 1, 0x4021, 0x21},
  };
  for (const auto &c : cases) {
    Lobby l;
    l.model->profile = c.psx ? launcher_profile_psx() : launcher_profile_snes();
    l.model->settings.memory_card_inserted[0] = c.inserted;
    snprintf(l.model->settings.memory_card_path[0], sizeof l.model->settings.memory_card_path[0], "%s", c.path);
    l.model->memcard_inspected[0] = static_cast<uint8_t>(c.inspected);
    l.model->card_state[0] = static_cast<uint16_t>(c.state);
    EXPECT_EQ(np_local_memcard_has_card(l.model.get()), c.want) << c.psx << c.inserted << c.path << c.inspected;
  }
}
