// The shell's online dialogs ("Network Settings", "Join Lobby", "Join
// Direct", "Ignored & Blocked") and the lobby list's footer in headless
// ImGui frames, against the lobby tests' scripted fake host: what each
// dialog enables, which texts a failure shows, what the buttons call, and
// the footer's two widths with every automatch state.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../launcher/drawn_text.h"
#include "../launcher/headless_ui.h"
#include "support/imgui_drawn_text.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_views.h"
#include "shell/launcher_views_online.h"
#include "lobby/held_port.h"
#include "lobby/lobby_fake.h"
#include "lobby/lobby_ui.h"
#include "lobby/ovrane_moderation.h"
#include "../launcher/scratch_folder.h"

using namespace lobbytest;
using namespace skvtest::tap;

namespace {

// --- Slots the shared fake does not script -------------------------------------------
struct Extra {
  // Null means that the service reports no address.
  const char *url = nullptr;
  int automatch = 0, state = 0, seconds = 0, waiting = 0, queues = 1, join_queue_answer = 0;
};
// The table's slots are plain functions, so their scripted answers live in a global. The Online
// constructor resets it, and a test must therefore set its values after creating its Online.
Extra g_extra;
const char *LobbyUrl(void *) { return g_extra.url; }
void SetLobbyUrl(void *u, const char *url) { Log(u, std::string("set_lobby_url ") + url); }
int AutomatchAvailable(void *) { return g_extra.automatch; }
int AutomatchState(void *) { return g_extra.state; }
int QueueSeconds(void *) { return g_extra.seconds; }
int QueueWaiting(void *) { return g_extra.waiting; }
int QueueCount(void *) { return g_extra.queues; }
// The call is logged before the scripted answer is returned, so a refused join would still show in
// the host's calls. The quotes make an empty queue id visible as ''.
int JoinQueue(void *u, const char *id) {
  Log(u, std::string("join_queue '") + id + "'");
  return g_extra.join_queue_answer;
}
void LeaveQueue(void *u) { Log(u, "leave_queue"); }

// Extends the shared fixture's table with the slots above. Every other slot keeps what Lobby put
// there.
struct Online : Lobby {
  Online() {
    g_extra = Extra();
    table.lobby_url = LobbyUrl;
    table.set_lobby_url = SetLobbyUrl;
    table.automatch_available = AutomatchAvailable;
    table.automatch_state = AutomatchState;
    table.queue_seconds = QueueSeconds;
    table.queue_waiting = QueueWaiting;
    table.queue_count = QueueCount;
    table.join_queue = JoinQueue;
    table.leave_queue = LeaveQueue;
    model->view = 3;
  }
  LauncherModel *m() { return model.get(); }
};

// Frames of the dialogs (and, with a width, the footer at (20, 600)).
struct Frames : skvtest::Ui {
  LauncherModel *m;
  // At 0 only the dialogs are drawn. The footer tests set it, and may change it between frames to
  // switch from the wide row to the narrow menu.
  float footer_w = 0;
  explicit Frames(LauncherModel *model) : m(model) {}
  void draw() {
    frame([&] {
      // The footer comes first so that a flag set by one of its buttons can open its dialog within
      // the same frame.
      if (footer_w > 0) draw_lobby_list_footer(m, &theme, 20, 600, footer_w);
      draw_shell_online_modals(m, &theme);
    });
  }
  // Two frames by default, because ImGui lays out windows and popups from sizes measured on the
  // frame before.
  void draws(int n = 2) {
    for (int i = 0; i < n; ++i) draw();
  }
  // Finds the widget by the label it reported while being drawn, then hovers, presses and releases
  // on separate frames, as ImGui needs to see each change. The mouse ends outside the window, so a
  // tooltip does not linger into the next check.
  void click(const std::string &label) {
    draws();
    const Hit *h = Find(label);
    ASSERT_NE(h, nullptr) << label;
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = Centre(h);
    draw();
    io.MouseDown[0] = true;
    draw();
    io.MouseDown[0] = false;
    draw();
    io.MousePos = ImVec2(-100, -100);
    draw();
  }
  void hover(const std::string &label) {
    draws();
    const Hit *h = Find(label);
    // In this helper and in click() an ASSERT leaves only the helper. The calling test goes on,
    // with the failure recorded.
    ASSERT_NE(h, nullptr) << label;
    ImGui::GetIO().MousePos = Centre(h);
    draws(3);
  }
  // Focuses the field reported as "field:<name>", replaces its text and
  // presses Enter when asked.
  void type_into(const std::string &field, const char *text, bool enter = false) {
    click("field:" + field);
    ImGuiIO &io = ImGui::GetIO();
    // ImGui looks keys up in KeysDown through KeyMap. Mapping each key to its own number lets the
    // lines below index KeysDown with the enum directly.
    io.KeyMap[ImGuiKey_A] = ImGuiKey_A;
    io.KeyMap[ImGuiKey_Backspace] = ImGuiKey_Backspace;
    io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
    // Ctrl+A selects the old text and Backspace deletes it, so with an empty text the field ends
    // up empty. Each key is released before the next frame, or it would still count as held.
    io.KeyCtrl = true;
    io.KeysDown[ImGuiKey_A] = true;
    draw();
    io.KeysDown[ImGuiKey_A] = false;
    io.KeyCtrl = false;
    io.KeysDown[ImGuiKey_Backspace] = true;
    draw();
    io.KeysDown[ImGuiKey_Backspace] = false;
    // Characters are only queued here and reach the field on the next frame, while it still has
    // the focus from the click.
    io.AddInputCharactersUTF8(text);
    draw();
    if (enter) {
      io.KeysDown[ImGuiKey_Enter] = true;
      draw();
      io.KeysDown[ImGuiKey_Enter] = false;
    }
    draws();
  }
  // Reads the widgets of the last frame without drawing one, so the caller must have drawn since
  // its last change. A missing label fails the test and counts as disabled.
  bool enabled(const std::string &label) {
    const Hit *h = Find(label);
    EXPECT_NE(h, nullptr) << label;
    return h && h->enabled;
  }
};

bool Shown(const std::string &label) { return Find(label) != nullptr; }

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Emoji are rewritten before they are drawn, so labels that hold one have to be compared in this
// form.
std::string Display(const char *text) {
  char out[80];
  emoji_display(text, out, sizeof out);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Network Settings
// ---------------------------------------------------------------------------
TEST(ShellNetworkSettings, SaveHandsOverStoresAndReconnectsByButtonOrEnter) {
  for (bool by_enter : {false, true}) {
    SCOPED_TRACE(by_enter ? "Enter" : "Save");
    // The settings file is written and read by relative path, so each round gets a folder of its
    // own and cannot pass on the file the other one left.
    ScratchFolder dir;
    // The network settings outlive a model, so the first round's saved address would otherwise
    // carry over into the second.
    np_network_settings_reset();
    Online o;
    g_extra.url = "old.example:9000";
    snprintf(o.model->np_address, sizeof o.model->np_address, "192.168.1.5");
    snprintf(o.model->np_host_port, sizeof o.model->np_host_port, "7777");
    Frames ui(o.m());
    // Wide enough for the plain row, where "Network Settings" is a button and not a menu entry.
    ui.footer_w = 1200;
    ui.click("Network Settings");
    ASSERT_EQ(o.model->np_netsettings_open, 1);
    EXPECT_STREQ(o.model->np_netsettings_edit, "old.example:9000");  // pre-filled from the service
    EXPECT_TRUE(Shown("modal:Network Settings"));
    // Keeps only what saving calls in the log, which is then compared as a whole.
    o.host.calls.clear();
    if (by_enter) {
      ui.type_into("lobby_server_url", "lobby.example:7000", true);
    } else {
      ui.type_into("lobby_server_url", "lobby.example:7000");
      ui.click("Save");
    }
    EXPECT_EQ(o.model->np_netsettings_open, 0);
    // The order matters: the address has to be handed over before the connect that is meant to use
    // it.
    EXPECT_EQ(o.host.Calls(), "set_lobby_url lobby.example:7000; connect; refresh_lobbies; ");
    EXPECT_STREQ(o.model->np_service_text, "lobby.example:7000");
    EXPECT_EQ(ReadAll("saves/netplay/network settings"),
              "lobby_url=lobby.example:7000\npreferred_ip=192.168.1.5\npreferred_port=7777\n");
    ui.draws();
    EXPECT_FALSE(Shown("modal:Network Settings"));
  }
}

TEST(ShellNetworkSettings, EmptyFieldCannotBeSavedAndCancelRestoresTheServiceAddress) {
  // A service address longer than the field comes back cut to its 255
  // characters.
  const std::string long_url(300, 'u');
  for (const char *service : {"srv.example:1", static_cast<const char *>(nullptr), long_url.c_str()}) {
    SCOPED_TRACE(service ? std::string(service).substr(0, 20) : "(no address)");
    ScratchFolder dir;
    Online o;
    g_extra.url = service;
    // Opened by its flag alone, without the footer, so the log holds nothing but what the dialog
    // itself calls.
    o.model->np_netsettings_open = 1;
    Frames ui(o.m());
    ui.draws();
    ui.type_into("lobby_server_url", "");
    EXPECT_FALSE(ui.enabled("Save"));
    ui.type_into("lobby_server_url", "", true);  // Enter on an empty field saves nothing
    // The action refuses an empty address by itself, so the rule does not depend on the greyed
    // button. It returns 0 and leaves the dialog open.
    EXPECT_EQ(launcher_netplay_settings_save(o.m()), 0);
    EXPECT_EQ(o.model->np_netsettings_open, 1);
    EXPECT_EQ(o.host.Calls(), "");
    EXPECT_FALSE(std::ifstream("saves/netplay/network settings").good());

    ui.type_into("lobby_server_url", "typed.example");
    EXPECT_TRUE(ui.enabled("Save"));
    ui.click("Cancel");
    EXPECT_EQ(o.model->np_netsettings_open, 0);
    // The typed text is dropped for the service's own address. A null address gives an empty
    // field, and 300 characters give the first 255.
    EXPECT_EQ(std::string(o.model->np_netsettings_edit), std::string(service ? service : "").substr(0, 255));
    EXPECT_EQ(o.host.Calls(), "");
  }
}

// ---------------------------------------------------------------------------
// Join Lobby (a locked lobby)
// ---------------------------------------------------------------------------
TEST(ShellJoinLobby, JoinsTheSelectedLobbyWithThePasswordOrNamesTheFailure) {
  FixedRangeLock lock;  // a join binds a guest port
  const struct {
    const char *id;
    int answer;
    const char *error;  // null: joined
  } cases[] = {
      {"srv-1", 0, nullptr},
      {"lan:10.0.0.2:7777", 0, nullptr},
      {"srv-1", -2, "Incorrect password."},
      {"srv-1", -3, "No LAN/Direct IP lobby at that address."},
      {"srv-1", -7, "Could not join lobby."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.answer));
    Online o;
    // The 4 comes back as np_room_players after a successful join, and the 1 marks the lobby as
    // locked.
    o.host.lobbies.push_back(LobbyRow(c.id, 4, 1));
    o.host.join_answer = c.answer;
    o.model->np_selected_lobby = 0;
    // Goes through the regular join action, which for a locked row opens the dialog and does not
    // call the host yet.
    np_join_selected(o.m());  // the locked row asks for the password
    ASSERT_EQ(o.model->np_join_modal_open, 1);
    Frames ui(o.m());
    ui.draws();
    ASSERT_TRUE(Shown("modal:Join Lobby"));
    ui.type_into("Password", "s3cret");
    ui.click("Join");
    ASSERT_FALSE(o.host.calls.empty());
    // rfind with position 0 is a starts-with test. The expected text stops at "77" because the
    // guest port depends on which one near 7778 is free.
    EXPECT_EQ(o.host.calls.back().rfind(std::string("join_lobby ") + c.id + " 's3cret' 0.0.0.0:77", 0), 0u)
        << o.host.Calls();
    if (!c.error) {
      EXPECT_EQ(o.model->np_join_modal_open, 0);
      EXPECT_EQ(o.model->np_room_players, 4);
      // An id that starts with "lan:" makes a LAN room, whose endpoint is the rest of the id. A
      // server lobby leaves the endpoint empty.
      EXPECT_EQ(o.model->np_lan_room, c.id[0] == 'l' ? 1 : 0);
      EXPECT_STREQ(o.model->np_room_endpoint, c.id[0] == 'l' ? "10.0.0.2:7777" : "");
      EXPECT_STREQ(launcher_netplay_join_error(), "");
    } else {
      // After a failure the dialog stays open with its text, so another password can be tried.
      EXPECT_EQ(o.model->np_join_modal_open, 1);
      EXPECT_TRUE(Shown(std::string("text:") + c.error));
      EXPECT_EQ(o.model->np_lan_room, 0);
    }
  }
}

TEST(ShellJoinLobby, ALostRowOrNoGuestPortStopsBeforeTheJoinAndReopeningClearsTheError) {
  FixedRangeLock lock;  // a join binds a guest port
  Online o;
  o.host.lobbies.push_back(LobbyRow("srv-1", 4, 1));
  o.model->np_selected_lobby = 0;
  o.model->np_join_modal_open = 1;
  Frames ui(o.m());
  ui.draws();
  {
    // Holds the guest ports until the end of this block. The row is still there at this point, so
    // only the port can fail, and the later failure can only come from the lost row.
    GuestPortsHeld held;
    EXPECT_EQ(launcher_netplay_join_locked(o.m()), 0);
    EXPECT_STREQ(launcher_netplay_join_error(), "No free UDP port near 7778. Try again.");
  }
  // np_selected_lobby still says 0, which now points past the end of the empty list. The join has
  // to check the index and not trust it.
  o.host.lobbies.clear();
  EXPECT_EQ(launcher_netplay_join_locked(o.m()), 0);
  EXPECT_STREQ(launcher_netplay_join_error(), "Selected lobby is no longer available.");
  // Both failures came before the host was asked, so neither reached it.
  EXPECT_EQ(o.host.Calls(), "");
  ui.draws();
  EXPECT_TRUE(Shown("text:Selected lobby is no longer available."));
  EXPECT_EQ(o.model->np_join_modal_open, 1);
  ui.click("Cancel");
  EXPECT_EQ(o.model->np_join_modal_open, 0);
  // The error is kept outside the dialog, as launcher_netplay_join_error() shows, so opening it
  // again has to clear the old text.
  o.model->np_join_modal_open = 1;  // opened again: a fresh dialog
  ui.draws();
  EXPECT_TRUE(Shown("modal:Join Lobby"));
  EXPECT_FALSE(Shown("text:Selected lobby is no longer available."));
}

// ---------------------------------------------------------------------------
// Join Direct
// ---------------------------------------------------------------------------
TEST(ShellJoinDirect, TheButtonNeedsAHostAndAPortOfOneTo65535) {
  // The limits from both sides: 1 and 65535 pass, 0 and 65536 do not. "00080" passes as 80, so
  // leading zeros are harmless, while a letter or a sign anywhere rules the port out.
  const struct {
    const char *host, *port;
    bool ready;
  } cases[] = {
      {"127.0.0.1", "7777", true}, {"10.0.0.9", "1", true},  {"10.0.0.9", "65535", true},
      {"10.0.0.9", "00080", true}, {"", "7777", false},      {"10.0.0.9", "", false},
      {"10.0.0.9", "0", false},    {"10.0.0.9", "65536", false}, {"10.0.0.9", "99999", false},
      {"10.0.0.9", "77a7", false}, {"10.0.0.9", "-1", false},
  };
  Online o;
  for (const auto &c : cases) {
    snprintf(o.model->np_join_address, sizeof o.model->np_join_address, "%s", c.host);
    snprintf(o.model->np_join_port, sizeof o.model->np_join_port, "%s", c.port);
    EXPECT_EQ(launcher_netplay_join_direct_ready(o.m()), c.ready) << c.host << ":" << c.port;
  }
  // Drawn: the model's defaults are ready; the field takes digits only.
  ScratchFolder dir;
  // A second model, because the loop above left its last case in the first one's fields.
  Online fresh;
  launcher_model_init(fresh.m(), nullptr, nullptr, nullptr);
  // Set after launcher_model_init(), which fills the model and could otherwise undo them.
  fresh.model->netplay_on = 1;
  fresh.model->desc.netplay_callbacks = &fresh.table;
  fresh.model->np_join_direct_open = 1;
  EXPECT_STREQ(fresh.model->np_join_address, "127.0.0.1");
  EXPECT_STREQ(fresh.model->np_join_port, "7777");
  Frames ui(fresh.m());
  ui.draws();
  EXPECT_TRUE(ui.enabled("Join Direct"));
  // The field drops the letters as they are typed, leaving 709.
  ui.type_into("Port", "7a0b9");
  EXPECT_STREQ(fresh.model->np_join_port, "709");
  ui.type_into("Port", "");
  EXPECT_FALSE(ui.enabled("Join Direct"));
  // Digits alone are not enough: 70000 fits the field but lies above 65535, so the button stays
  // off.
  ui.type_into("Port", "70000");
  EXPECT_FALSE(ui.enabled("Join Direct"));
}

TEST(ShellJoinDirect, JoinsTheLanAddressOrNamesTheFailureByCode) {
  FixedRangeLock lock;  // a join binds a guest port
  const struct {
    int answer;
    const char *error;
  } cases[] = {
      {0, nullptr},
      {-2, "Incorrect password."},
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-1, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    Online o;
    o.host.join_answer = c.answer;
    o.model->np_join_direct_open = 1;
    // Put into the model before the first frame, while the address and the password are typed, so
    // the join must combine both ways of filling a field.
    snprintf(o.model->np_join_port, sizeof o.model->np_join_port, "7000");
    Frames ui(o.m());
    ui.draws();
    ui.type_into("Host IP", "10.0.0.5");
    ui.type_into("Password (optional)", "pw");
    ui.click("Join Direct");
    // A direct join is a single call: no connect and no list refresh go before it.
    ASSERT_EQ(o.host.calls.size(), 1u) << o.host.Calls();
    EXPECT_EQ(o.host.calls[0].rfind("join_lobby lan:10.0.0.5:7000 'pw' 0.0.0.0:77", 0), 0u) << o.host.Calls();
    if (!c.error) {
      EXPECT_EQ(o.model->np_join_direct_open, 0);
      EXPECT_EQ(o.model->np_lan_room, 1);
      EXPECT_STREQ(o.model->np_room_endpoint, "10.0.0.5:7000");
      // No lobby row tells the room's size here, so it comes from the model's limit for a LAN
      // room. Join Lobby takes it from the row.
      EXPECT_EQ(o.model->np_room_players, launcher_model_netplay_room_max_players(o.m(), 1));
    } else {
      EXPECT_EQ(o.model->np_join_direct_open, 1);
      EXPECT_TRUE(Shown(std::string("text:") + c.error));
    }
  }
}

TEST(ShellJoinDirect, EmptyTextsJoinTheDefaultsAndUnterminatedFieldsStayInBounds) {
  FixedRangeLock lock;  // a join binds a guest port
  Online o;
  o.model->np_join_address[0] = 0;
  o.model->np_join_port[0] = 0;
  EXPECT_EQ(launcher_netplay_join_direct(o.m()), 1);
  EXPECT_EQ(o.host.Calls().rfind("join_lobby lan:127.0.0.1:7777 '' 0.0.0.0:77", 0), 0u) << o.host.Calls();

  // Fields filled to their last byte by someone else are read as cut.
  o.host.calls.clear();
  // The whole arrays are overwritten, so no terminator is left. The texts must be read with their
  // size as the bound: 63 characters of the address and the password and 15 of the port, each one
  // less than its field.
  memset(o.model->np_join_address, 'a', sizeof o.model->np_join_address);
  memset(o.model->np_join_port, '1', sizeof o.model->np_join_port);
  memset(o.model->np_join_password, 'p', sizeof o.model->np_join_password);
  EXPECT_FALSE(launcher_netplay_join_direct_ready(o.m()));  // fifteen digits are no port
  // The join does not repeat the ready check and passes even this port on. Keeping a bad port out
  // is the button's part.
  EXPECT_EQ(launcher_netplay_join_direct(o.m()), 1);
  const std::string want = "join_lobby lan:" + std::string(63, 'a') + ":" + std::string(15, '1') + " '" +
                           std::string(63, 'p') + "' 0.0.0.0:77";
  EXPECT_EQ(o.host.Calls().rfind(want, 0), 0u) << o.host.Calls();

  // Declared only after the two joins above, which needed a free port. From here to the end of the
  // test there is none.
  GuestPortsHeld held;
  o.host.calls.clear();
  EXPECT_EQ(launcher_netplay_join_direct(o.m()), 0);
  EXPECT_STREQ(launcher_netplay_join_error(), "No free UDP port near 7778. Try again.");
  EXPECT_EQ(o.host.Calls(), "");
}

// ---------------------------------------------------------------------------
// Ignored & Blocked
// ---------------------------------------------------------------------------
TEST(ShellBlockList, ShowsTheListAndRemoveDeletesOnlyThatEntry) {
  ScratchFolder dir;
  // The list is global, so it is loaded from the empty folder to drop entries that earlier tests
  // may have left.
  ovrane_moderation_load(".");
  Online o;
  o.model->np_blocklist_open = 1;
  Frames ui(o.m());
  ui.draws();
  EXPECT_TRUE(Shown("modal:Ignored & Blocked"));
  EXPECT_TRUE(Shown("text:Nobody is ignored or blocked."));
  EXPECT_TRUE(Shown("text:Right-click a player's name to add one."));
  EXPECT_FALSE(Shown("Remove"));

  ovrane_moderation_set("id-ann", "Ann", OVRANE_MODERATION_IGNORED);
  ovrane_moderation_set("id-bob", "Bob", OVRANE_MODERATION_BLOCKED);
  // An entry saved without a name, which the dialog shows as "(unknown)".
  ovrane_moderation_set("id-cy", "", OVRANE_MODERATION_BLOCKED);
  ui.draws();
  EXPECT_FALSE(Shown("text:Nobody is ignored or blocked."));
  EXPECT_TRUE(Shown("text:Names are only labels -- the list follows the account, so renaming does not escape it."));
  const std::vector<std::string> texts = Labels("text:");
  // The rows are drawn after the explaining texts, so the last six labels are three rows of name
  // and level, in the order they were added.
  const std::vector<std::string> rows(texts.end() - 6, texts.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann", "Ignored", "Bob", "Blocked", "(unknown)", "Blocked"}));
  ASSERT_EQ(Count("Remove"), 3);

  // Bob's Remove: the second button.
  std::vector<const Hit *> removes;
  // Three buttons share the label, so a lookup by label cannot choose between them. The hits are
  // in drawing order, which makes index 1 the second row.
  for (const Hit &h : g_hits)
    if (h.label == "Remove") removes.push_back(&h);
  ImGuiIO &io = ImGui::GetIO();
  // Taken before the next draw, as the pointers lead into the hits of the frame just drawn.
  io.MousePos = Centre(removes[1]);
  ui.draw();
  io.MouseDown[0] = true;
  ui.draw();
  io.MouseDown[0] = false;
  ui.draws();
  EXPECT_EQ(ovrane_moderation_count(), 2);
  // Level 0 is the answer for an account that is not on the list.
  EXPECT_EQ(ovrane_moderation_level("id-bob"), 0);
  EXPECT_EQ(ovrane_moderation_level("id-ann"), OVRANE_MODERATION_IGNORED);
  EXPECT_EQ(ovrane_moderation_level("id-cy"), OVRANE_MODERATION_BLOCKED);
  EXPECT_EQ(ReadAll("moderation.ini").find("id-bob"), std::string::npos);  // written at once

  ui.click("Close");
  EXPECT_EQ(o.model->np_blocklist_open, 0);
  ui.draws();
  EXPECT_FALSE(Shown("modal:Ignored & Blocked"));
  // Loading again replaces the list in memory with the file, which shows that the other two
  // entries were stored as well.
  ovrane_moderation_load(".");
  EXPECT_EQ(ovrane_moderation_count(), 2);
}

// ---------------------------------------------------------------------------
// Lobby list footer
// ---------------------------------------------------------------------------
TEST(ShellLobbyFooter, WideRowPlacesEachActionAndTheRightButtonFollowsTheMode) {
  // Mode 1 is the LAN list and mode 2 the online one. They share the first three buttons and
  // differ in the right-hand one.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Online o;
    o.model->np_state = mode;
    // Without this the online mode's button would be drawn disabled and fail the check in the loop
    // below.
    g_extra.automatch = 1;
    Frames ui(o.m());
    ui.footer_w = 1000;
    ui.draws();
    const float left = 20;  // the footer's x0; the host window sits at the origin
    // The left group runs 20 to 210, 220 to 390 and 400 to 520, with 10 pixels between buttons.
    // The last button is placed from the right edge: 20 + 1000 - 190 = 830.
    const struct {
      std::string label;
      float x, w;
    } buttons[] = {
        {"Host Lobby", left, 190},
        {"Network Settings", left + 200, 170},
        {"Refresh", left + 380, 120},
        {mode == 1 ? "Join Direct" : Display("\xE2\x9A\xA1 Automatch"), left + 1000 - 190, 190},
    };
    for (const auto &b : buttons) {
      const Hit *h = Find(b.label);
      ASSERT_NE(h, nullptr) << b.label;
      EXPECT_FLOAT_EQ(h->min.x, b.x) << b.label;
      EXPECT_FLOAT_EQ(h->max.x - h->min.x, b.w) << b.label;
      EXPECT_FLOAT_EQ(h->min.y, 600) << b.label;
      EXPECT_FLOAT_EQ(h->max.y - h->min.y, 46) << b.label;
      EXPECT_TRUE(h->enabled) << b.label;
    }
    EXPECT_EQ(Shown("Join Direct"), mode == 1);
    EXPECT_FALSE(Shown("Actions##np_footer"));
    ui.hover("Refresh");
    EXPECT_TRUE(Shown("tooltip:Reload server lobbies and rescan LAN/Direct IP"));
    if (mode == 1) {
      ui.click("Join Direct");
      EXPECT_EQ(o.model->np_join_direct_open, 1);
    }
  }
}

TEST(ShellLobbyFooter, NarrowRowPutsTheActionsInAMenu) {
  // Both sides of the switch: at 707 the actions are in the menu, and 708 is the first width that
  // gets the row.
  for (float width : {707.0f, 708.0f}) {
    Online o;
    o.model->np_state = 1;
    Frames ui(o.m());
    ui.footer_w = width;
    ui.draws();
    EXPECT_EQ(Shown("Actions##np_footer"), width < 708) << width;
    EXPECT_EQ(Shown("Host Lobby"), width >= 708) << width;
  }
  const struct {
    int mode;
    std::string row;
    // A pointer to member lets each case name the dialog flag that its menu row has to set.
    int LauncherModel::*flag;
  } picks[] = {
      {1, "Join Direct", &LauncherModel::np_join_direct_open},
      {1, "Network Settings", &LauncherModel::np_netsettings_open},
      {2, "Network Settings", &LauncherModel::np_netsettings_open},
  };
  for (const auto &p : picks) {
    SCOPED_TRACE(p.row);
    Online o;
    o.model->np_state = p.mode;
    Frames ui(o.m());
    ui.footer_w = 600;
    ui.click("Actions##np_footer");
    std::vector<std::string> rows = Labels("menu:");
    const std::string last = p.mode == 1 ? "Join Direct" : Display("\xE2\x9A\xA1 Automatch");
    // The same actions in the same order as the wide row, with the last one again chosen by the
    // mode.
    EXPECT_EQ(rows, (std::vector<std::string>{"Host Lobby", "Network Settings", "Refresh", last}));
    // The list of rows is a child of fixed size. Its four rows are taller than 168, which is why a
    // scroll bar is expected.
    const ImGuiWindow *scroll = skvtest::Child("##np_footer_scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_FLOAT_EQ(scroll->Size.x, 220);
    EXPECT_FLOAT_EQ(scroll->Size.y, 168);
    EXPECT_TRUE(scroll->ScrollbarY);
    ui.click("menu:" + p.row);
    EXPECT_EQ(o.m()->*p.flag, 1);
    EXPECT_TRUE(Labels("menu:").empty());  // the menu closed with the pick
  }
}

TEST(ShellLobbyFooter, RefreshRescansLanOrReconnectsOnlineAndDropsTheSelection) {
  const struct {
    int mode;
    float width;
    const char *calls;
    const char *status;
  } cases[] = {
      {1, 1000, "set_list_source 1; refresh_lobbies; ", ""},
      {2, 1000, "connect; refresh_lobbies; ", "Connecting to lobby server…"},
      {1, 600, "set_list_source 1; refresh_lobbies; ", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.width));
    Online o;
    o.model->np_state = c.mode;
    // The selection, the request flag and the status all start at values that the refresh must
    // change, so a field it forgot would show.
    o.model->np_selected_lobby = 2;
    o.model->np_list_requested = 0;
    snprintf(o.model->np_status, sizeof o.model->np_status, "old status");
    Frames ui(o.m());
    ui.footer_w = c.width;
    // The third case repeats the first through the menu, so both widths must run the same action.
    if (c.width < 708) {
      ui.click("Actions##np_footer");
      ui.click("menu:Refresh");
    } else {
      ui.click("Refresh");
    }
    EXPECT_EQ(o.host.Calls(), c.calls);
    EXPECT_EQ(o.model->np_selected_lobby, -1);
    EXPECT_EQ(o.model->np_list_requested, 1);
    EXPECT_STREQ(o.model->np_status, c.status);
  }
}

TEST(ShellLobbyFooter, AutomatchLabelEnableRuleAndTooltipFollowTheQueue) {
  // The cases follow the order of the rules. Netplay being off comes before a server without
  // automatch, and a pending offer (state 2 or 3) blocks the button. State 1 is queued, where the
  // label shows minutes and seconds: 125 gives 2:05.
  const struct {
    bool netplay;
    int available, state, seconds, waiting;
    const char *label;  // before emoji_display
    bool enabled;
    const char *tooltip;
    const char *waiting_text;  // null: none drawn
  } cases[] = {
      {false, 0, 0, 0, 0, "\xE2\x9A\xA1 Automatch", false, "This build has no automatch support yet", nullptr},
      {true, 0, 0, 0, 0, "\xE2\x9A\xA1 Automatch", false, "This lobby server does not offer automatch", nullptr},
      {true, 1, 2, 0, 0, "\xE2\x9A\xA1 Automatch", false, "Answer the match offer to continue", nullptr},
      {true, 1, 3, 0, 0, "\xE2\x9A\xA1 Automatch", false, "Answer the match offer to continue", nullptr},
      {true, 1, 0, 0, 0, "\xE2\x9A\xA1 Automatch", true, "Queue for a match against anyone else waiting", nullptr},
      {true, 1, 1, 7, 0, "\xE2\x9A\xA1 Queued 0:07", true, "Nobody else is waiting yet - click to leave", "0 waiting"},
      {true, 1, 1, 125, 3, "\xE2\x9A\xA1 Queued 2:05", true, "Others are waiting in this queue - click to leave",
       "3 waiting"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tooltip);
    Online o;
    o.model->np_state = 2;
    o.model->netplay_on = c.netplay;
    // Written after Online was created, as its constructor clears these answers.
    g_extra.automatch = c.available;
    g_extra.state = c.state;
    g_extra.seconds = c.seconds;
    g_extra.waiting = c.waiting;
    Frames ui(o.m());
    ui.footer_w = 1000;
    const std::string label = Display(c.label);
    ui.hover(label);
    // Looked up again after hover(), whose frames have replaced the hits.
    const Hit *b = Find(label);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->enabled, c.enabled);
    EXPECT_TRUE(Shown(std::string("tooltip:") + c.tooltip));
    const std::vector<std::string> texts = Labels("text:");
    if (c.waiting_text) {
      const Hit *w = Find(std::string("text:") + c.waiting_text);
      ASSERT_NE(w, nullptr);
      // One pixel of tolerance allows for the text's position being rounded when it is centred.
      EXPECT_NEAR((w->min.x + w->max.x) / 2, (b->min.x + b->max.x) / 2, 1.0f);  // centred under the button
      EXPECT_FLOAT_EQ(w->min.y, b->max.y + 2);
    } else {
      // The footer draws no other free text, so an empty list proves that the waiting count is
      // absent.
      EXPECT_TRUE(texts.empty());
    }
    // The menu row of the narrow footer shares the label and the rule.
    ui.footer_w = 600;
    ui.click("Actions##np_footer");
    const Hit *row = Find("menu:" + label);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->enabled, c.enabled);
  }
}

TEST(ShellLobbyFooter, AutomatchPressLeavesJoinsOrOpensThePicker) {
  // Being queued comes first: state 1 leaves the queue even though there are three. When idle,
  // several queues open the picker without a call to the host, and a single one is joined at once
  // with an empty id.
  const struct {
    int state, queues;
    const char *calls;
    int picker;
  } cases[] = {
      {1, 3, "leave_queue; ", 0},
      {0, 3, "", 1},
      {0, 1, "join_queue ''; ", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.calls);
    Online o;
    o.model->np_state = 2;
    g_extra.automatch = 1;
    g_extra.state = c.state;
    g_extra.queues = c.queues;
    Frames ui(o.m());
    ui.footer_w = 1000;
    // The label carries the state, so the queued case has to be found by its clock, which stands
    // at 0:00 because no seconds are scripted.
    ui.click(Display(c.state == 1 ? "\xE2\x9A\xA1 Queued 0:00" : "\xE2\x9A\xA1 Automatch"));
    EXPECT_EQ(o.host.Calls(), c.calls);
    EXPECT_EQ(o.model->np_automatch_open, c.picker);
  }
}

// The action takes its mode from np_state, so the LAN list marks the room as a LAN one. The
// suggested title is built from the player's name.
TEST(ShellLobbyFooter, HostLobbyRunsTheHostAction) {
  Online o;
  o.model->np_state = 1;
  snprintf(o.model->settings.player_name, sizeof o.model->settings.player_name, "Ann");
  o.host.addresses.push_back(Address("192.168.0.7", "LAN"));
  Frames ui(o.m());
  ui.footer_w = 1000;
  ui.click("Host Lobby");
  EXPECT_EQ(o.model->np_host_modal_open, 1);
  EXPECT_EQ(o.model->np_hosting_lan, 1);
  EXPECT_STREQ(o.model->np_lobby_title, "Ann's Lobby");
}

// ---------------------------------------------------------------------------
// Through the view switch
// ---------------------------------------------------------------------------
const char *g_account = nullptr;
const char *AccountName(void *) { return g_account; }
// Any sequence draws as a 4 x 4 square, font or not.
bool SquareEmoji(const char *, size_t, int, OvraneEmojiBitmap *out) {
  out->width = out->height = 4;
  // 4 x 4 pixels of 4 bytes each are 64 bytes, and calloc leaves them blank. Only the replacement
  // of the text is tested, not the picture.
  out->pixels = static_cast<uint8_t *>(calloc(64, 1));
  return true;
}

// The header's player-name button shows the name other players see: the
// signed-in account's when there is one, else the stored name; its emoji
// go through the colour-emoji table like every launcher text.
TEST(ShellOnlineViews, PlayerNameButtonShowsTheEffectiveNameWithItsEmoji) {
  const std::string smiley = "\xF0\x9F\x98\x80";
  const struct {
    int signin;
    const char *account, *stored;
    std::string shown;  // raw text; the display form is compared
  } cases[] = {
      {2, "Veld Ann", "Local", "Veld Ann"},
      {2, nullptr, "Local", "Local"},
      {1, "Veld Ann", "Local", "Local"},
      {0, nullptr, "", "Set player name"},
      {2, "Veld ## Ann", "Local", "Veld ## Ann"},  // shown whole, not cut at the "##"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    Online o;
    o.host.signin = c.signin;
    o.table.account_name = AccountName;
    // g_account points into this string, so it must live until the last frame of the round.
    std::string account = c.account ? std::string(c.account) + " " + smiley : "";
    g_account = c.account ? account.c_str() : nullptr;
    snprintf(o.model->settings.player_name, sizeof o.model->settings.player_name, "%s%s", c.stored,
             c.stored[0] ? (" " + smiley).c_str() : "");
    o.model->np_name_prompted = 1;
    skvtest::Ui ui;
    // Set after Ui was created and taken out at the end of the round, so no later test records
    // through it.
    launcher_views_set_tap(Record);  // the header's buttons report here
    emoji_reset_for_tests();
    emoji_set_render_for_tests(SquareEmoji);
    emoji_set_pixel_size(18);
    for (int i = 0; i < 3; ++i) {
      // Cleared on each frame, so the checks below see the widgets of the last one only.
      g_hits.clear();
      ImGui::NewFrame();
      draw_ui(o.m(), &ui.theme, 1280);
      ImGui::Render();
    }
    // The fallback text has no emoji added, so it is compared as it stands. Every other case
    // carries the smiley and is compared in display form.
    const std::string expected = c.stored[0] || c.account ? Display((c.shown + " " + smiley).c_str()) : c.shown;
    EXPECT_TRUE(Shown(expected)) << expected;
    // The reported label alone would not reveal a cut, since ImGui hides whatever follows "##" in
    // a label. The glyphs are therefore read back from the draw lists.
    std::string drawn;
    const ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; l++) drawn += skvtest::DrawnGlyphs(dd->CmdLists[l], ImGui::GetFont());
    EXPECT_NE(drawn.find(skvtest::Unblanked(c.shown)), std::string::npos) << drawn;
    // These are the first two UTF-8 bytes of U+E000 to U+E03F, the start of the private-use area
    // that stands in for the emoji.
    if (c.shown != "Set player name") EXPECT_NE(expected.find("\xEE\x80"), std::string::npos);  // one private-use glyph
    emoji_set_render_for_tests(nullptr);
    emoji_reset_for_tests();
    launcher_views_set_tap(nullptr);
  }
  g_account = nullptr;
}

TEST(ShellOnlineViews, TheViewSwitchDrawsTheDialogsAndTheLobbyFooterOnlyOnline) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    ScratchFolder dir;
    Online o;
    o.model->netplay_on = on;
    o.model->np_state = 1;
    // Set in both rounds, so with netplay off the flag alone must not bring up the dialog.
    o.model->np_join_direct_open = 1;
    snprintf(o.model->settings.player_name, sizeof o.model->settings.player_name, "Ann");
    o.model->np_name_prompted = 1;
    skvtest::Ui ui;
    for (int i = 0; i < 3; ++i) {
      g_hits.clear();
      ImGui::NewFrame();
      draw_ui(o.m(), &ui.theme, 1280);
      ImGui::Render();
    }
    EXPECT_EQ(Shown("modal:Join Direct"), on == 1);
    // Expected in both rounds: the footer depends on the view, not on netplay being on.
    EXPECT_TRUE(Shown("Host Lobby"));  // the lobby list's footer in place of PLAY
    EXPECT_FALSE(Shown("PLAY"));
  }
}
