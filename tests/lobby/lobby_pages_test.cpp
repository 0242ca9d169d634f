// The online-play pages and modals in headless ImGui frames, and their
// drawing-free rules (the player-name save, the chat filter and send, the
// report), against the scripted fake host.
#include <gtest/gtest.h>

#include <functional>

#include "lobby/lobby_frames.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/tap_record.h"
#include "shell/launcher_look.h"
#include "lobby/lobby_fake.h"
#include "lobby/lobby_ui.h"
#include "lobby/lobby_ui_local.h"
#include "lobby/ovrane_moderation.h"

using namespace lobbytest;
using skvtest::tap::g_hits;

namespace {

// Looks in the tap record for a drawn text under the "text:" prefix. The match is on the whole
// string, so a change of wording on a page has to be repeated in the tests.
bool HasText(const std::string &text) { return skvtest::tap::Find("text:" + text) != nullptr; }

int SigninAvailable(void *) { return 1; }
// The three sign-in stubs go into the table together, for the rows of the mode page test that have
// signin_slots set.
int BeginSignin(void *) { return 0; }  // started
const char *SigninError(void *) { return "expired"; }

}  // namespace

// Zero-initialising the table leaves each slot except user and poll null, so a page that called a
// slot without testing it first would crash here. Most of this test is simply getting through the
// frames; the checks at the end cover what the player sees instead of online play.
TEST(LobbyPages, ATableWithOnlyPollStillDrawsEveryScreen) {
  FakeHost host;
  NpTable table{};
  table.user = &host;
  table.poll = Poll;
  auto model = std::make_unique<LauncherModel>();
  model->netplay_on = 1;
  model->desc.netplay_callbacks = &table;
  Ui ui;
  LauncherModel *m = model.get();
  // Both list modes are walked: 1 is what the LAN card sets and 2 is what a finished sign-in sets.
  for (int mode : {1, 2}) {
    m->np_state = mode;
    // Raised again for each mode, so the modals start that mode's first frame with their open
    // flags on, whatever the previous mode's frames did to them.
    m->np_name_modal_open = m->np_report_open = m->np_host_modal_open = m->np_automatch_open = 1;
    for (int i = 0; i < 3; ++i)
      ui.frame([&] {
        draw_netplay_mode_page(m, &ui.theme);
        draw_netplay_signin_page(m, &ui.theme);
        draw_netplay(m, &ui.theme);
        draw_netplay_online_modals(m, &ui.theme);
        draw_netplay_player_modal(m, &ui.theme);
        // Over the three frames this gives 0, 1, 0, so the room panel is drawn as a LAN room and
        // as an online one, and also switches between the two.
        m->np_lan_room = i & 1;
        draw_lobby_room_panel(m, &ui.theme, &table);
      });
  }
  m->np_state = 0;
  ui.frame([&] { draw_netplay_mode_page(m, &ui.theme); });
  const skvtest::tap::Hit *online = skvtest::tap::Find("online");
  // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(online, nullptr);
  EXPECT_FALSE(online->enabled);
  EXPECT_NE(skvtest::tap::Find("card:Online play is not available in this build."), nullptr);
  EXPECT_STREQ(m->np_public_ip, "Unavailable");  // no public_ip slot
}

// Each row sets a sign-in state and a waiting time, then checks the card's text, the line below it
// and whether the card can be clicked. The two rows with state 1 differ in the wait alone: at once
// the card is disabled, after 6 seconds it can be used again, so a check that never finishes does
// not lock the player out.
TEST(LobbyPages, ModePageOnlineCardFollowsTheSignIn) {
  const struct {
    bool signin_slots;
    int state;
    float wait_seconds;
    // The description is the text on the card and below is the line under it; a null below skips
    // that check.
    const char *description, *below;
    bool enabled;
  } cases[] = {
      {true, 1, 0, "Checking your saved sign-in…", "Checking your saved sign-in…", false},
      {true, 1, 6, "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.",
       "Still checking your saved sign-in. Online play requires sign-in.", true},
      {true, 3, 0, "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.",
       "Not signed in — expired", true},
      {false, 0, 0, "Online play requires Discord sign-in. Sign-in is currently unavailable.", nullptr, true},
  };
  for (const auto &c : cases) {
    // A new lobby, model and Ui for each row, so no sign-in state or view carries over from the
    // row before.
    Lobby l;
    if (c.signin_slots) {
      l.table.signin_available = SigninAvailable;
      l.table.begin_signin = BeginSignin;
      l.table.signin_error = SigninError;
    }
    l.host.signin = c.state;
    Ui ui;
    LauncherModel *m = l.model.get();
    auto draw = [&] { draw_netplay_mode_page(m, &ui.theme); };
    ui.frame(draw);
    // The whole wait is played as one long frame: a row with 6 advances ImGui's clock by 6 seconds
    // in the second draw. Rows with 0 use a normal 1/60 step, because ImGui expects a positive
    // DeltaTime.
    ImGui::GetIO().DeltaTime = c.wait_seconds > 0 ? c.wait_seconds : 1.0f / 60;
    ui.frame(draw);
    // Back to a normal step, so the frames drawn for the click do not each count as another 6
    // seconds.
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    EXPECT_NE(skvtest::tap::Find(std::string("card:") + c.description), nullptr) << c.description;
    EXPECT_EQ(skvtest::tap::Find("online")->enabled, c.enabled) << c.description;
    if (c.below) EXPECT_TRUE(HasText(c.below)) << c.below;
    // A disabled card is not clicked. The last row has no sign-in slots at all and still leads to
    // the sign-in page, view 9.
    if (c.enabled) {
      ui.click("online", draw);
      EXPECT_EQ(m->view, 9);  // not signed in: the sign-in page
    }
  }
}

TEST(LobbyPages, LanCardAndSignInMoveToTheLobbyList) {
  Lobby l;
  Ui ui;
  LauncherModel *m = l.model.get();
  // Old status text and a raised request flag are planted first, so that the checks after the
  // click can tell a reset from a value that was empty all along.
  snprintf(m->np_status, sizeof m->np_status, "old");
  m->np_list_requested = 1;
  auto mode = [&] { draw_netplay_mode_page(m, &ui.theme); };
  ui.frame(mode);
  ui.click("lan", mode);
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->np_state, 1);
  EXPECT_EQ(m->np_list_requested, 0);
  EXPECT_STREQ(m->np_status, "");

  // The sign-in page moves on by itself once signed in.
  l.host.signin = 2;
  // No click here: one drawn frame with the host reporting state 2 has to change the view, the
  // mode and the status.
  m->view = 9;
  ui.frame([&] { draw_netplay_signin_page(m, &ui.theme); });
  EXPECT_EQ(m->view, 3);
  EXPECT_EQ(m->np_state, 2);
  EXPECT_STREQ(m->np_status, "Connecting to lobby server…");
}

// A non-zero answer means the name is refused, so strcmp's 0 for equal strings is turned into 1
// for "bad" and 0 for other names.
int RejectBad(void *, const char *name) { return !strcmp(name, "bad"); }
int RefuseDisplayName(void *, const char *) { return 1; }

// The default title is the player name followed by "'s Lobby", and saving replaces the title if it
// is empty or equals the default built from the old name. In the last row the old name is empty,
// so its default is just "'s Lobby" and that counts as untouched too.
TEST(LobbyPlayerName, SaveRenamesTheDefaultLobbyOnly) {
  const struct {
    const char *old_name, *lobby, *new_name, *want_lobby;
  } cases[] = {
      {"Ann", "Ann's Lobby", "Bob", "Bob's Lobby"},  // the old default follows the name
      {"Ann", "", "Bob", "Bob's Lobby"},
      {"Ann", "Speedruns", "Bob", "Speedruns"},  // a typed name is kept
      {"", "'s Lobby", "Bob", "Bob's Lobby"},
  };
  for (const auto &c : cases) {
    Lobby l;
    LauncherModel *m = l.model.get();
    snprintf(m->settings.player_name, sizeof m->settings.player_name, "%s", c.old_name);
    snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s", c.lobby);
    snprintf(m->np_name_edit, sizeof m->np_name_edit, "%s", c.new_name);
    m->np_name_modal_open = 1;
    np_save_player_name(m);
    EXPECT_STREQ(m->settings.player_name, c.new_name);
    EXPECT_STREQ(m->np_lobby_title, c.want_lobby) << c.lobby;
    EXPECT_EQ(m->np_name_modal_open, 0);
    // The exact log shows that the host is told the new name once and that nothing else is called.
    EXPECT_EQ(l.host.Calls(), std::string("set_name ") + c.new_name + "; ");
  }
}

// Two separate refusals are driven through the same save: first the name_rejected slot, then, once
// signed in, set_display_name. "fine" passes RejectBad, so the second refusal can come from the
// display name slot alone.
TEST(LobbyPlayerName, RefusedNamesKeepTheModalOpen) {
  Lobby l;
  LauncherModel *m = l.model.get();
  l.table.name_rejected = RejectBad;
  snprintf(m->np_name_edit, sizeof m->np_name_edit, "bad");
  m->np_name_modal_open = 1;
  np_save_player_name(m);
  EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
  EXPECT_EQ(m->np_name_modal_open, 1);
  EXPECT_STREQ(m->settings.player_name, "");

  // Signed in: the account's display name is refused by the host.
  l.host.signin = 2;
  l.table.set_display_name = RefuseDisplayName;
  snprintf(m->np_name_edit, sizeof m->np_name_edit, "fine");
  // Cleared so that the next check cannot pass on the text left by the first refusal.
  m->np_name_error[0] = 0;
  np_save_player_name(m);
  EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
  // The refusing stubs record nothing themselves, so an empty log means that set_name was not
  // reached on either path.
  EXPECT_EQ(l.host.Calls(), "");

  // The modal drawn with its error shows it; Cancel without any name goes home.
  Ui ui;
  auto draw = [&] { draw_netplay_player_modal(m, &ui.theme); };
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(HasText("That name can't be used. Please pick another one."));
  m->view = 3;
  // Set to 1 so that the reset by Cancel can be seen. The player name is still empty after both
  // refusals, which is the case that leads back to view 0.
  m->np_name_prompted = 1;
  ui.click("Cancel", draw);
  EXPECT_EQ(m->np_name_modal_open, 0);
  EXPECT_EQ(m->np_name_prompted, 0);
  EXPECT_EQ(m->view, 0);
}

// The moderation calls take no handle, so their list is shared by the whole process and each test
// loads it afresh. The scratch folder is constructed before SetUp and destroyed after TearDown, so
// both loads run while it exists.
class LobbyChat : public ::testing::Test {
 protected:
  ScratchFolder dir;
  void SetUp() override {
    ovrane_moderation_load(".");
    ovrane_moderation_set("acct-ignored", "Ig", OVRANE_MODERATION_IGNORED);
    ovrane_moderation_set("acct-blocked", "Bl", OVRANE_MODERATION_BLOCKED);
  }
  void TearDown() override { ovrane_moderation_load("."); }
  static OvraneLauncherCNetplayChatLine Line(const char *author, const char *account, const char *text, int own,
                                             int system, uint32_t sequence) {
    // Zeroed first, so fields that are not set below hold 0; snprintf cuts an overlong string and
    // still terminates it.
    OvraneLauncherCNetplayChatLine line{};
    snprintf(line.author, sizeof line.author, "%s", author);
    snprintf(line.author_account_id, sizeof line.author_account_id, "%s", account);
    snprintf(line.text, sizeof line.text, "%s", text);
    line.own = own;
    line.system = system;
    line.sequence = sequence;
    return line;
  }
};

TEST_F(LobbyChat, IgnoredAuthorsAreHiddenButSystemAndOwnLinesNever) {
  Lobby l;
  l.host.chat = {Line("Ann", "acct-ann", "hello", 0, 0, 1), Line("Ig", "acct-ignored", "spam", 0, 0, 2),
                 Line("Bl", "acct-blocked", "worse", 0, 0, 3), Line("", "acct-ignored", "joined", 0, 1, 4),
                 Line("Me", "acct-ignored", "mine", 1, 0, 5)};
  const ChatPanelIo io = {&l.host, ChatSend, ChatCount, ChatGet};
  Ui ui;
  char input[256] = "";
  uint32_t seq = 0;
  bool refocus = false;
  ui.frame([&] {
    draw_chat_panel(l.model.get(), &ui.theme, io, "c", "CHAT", "empty", "hint", "fail", input, &seq, &refocus);
  });
  EXPECT_EQ(skvtest::tap::Labels("chat:"), (std::vector<std::string>{"Ann: hello", "joined", "Me: mine"}));
  EXPECT_EQ(seq, 5u);  // the last line's sequence is remembered for scrolling
}

// Blanks and tabs at both ends are cut while the space inside "hi there" stays. A successful send
// empties the input; a failed one keeps it and puts the caller's message in the status.
TEST_F(LobbyChat, SendTrimsBlanksAndReportsFailure) {
  Lobby l;
  const ChatPanelIo io = {&l.host, ChatSend, ChatCount, ChatGet};
  char input[256] = "  hi there \t ";
  np_chat_submit(l.model.get(), io, input, "Server chat is not available right now.");
  EXPECT_EQ(l.host.Calls(), "chat_send hi there; ");
  EXPECT_STREQ(input, "");
  snprintf(input, sizeof input, "   ");
  np_chat_submit(l.model.get(), io, input, "x");
  EXPECT_EQ(l.host.calls.size(), 1u);  // blanks only: nothing sent
  l.host.chat_answer = -1;
  snprintf(input, sizeof input, "again");
  np_chat_submit(l.model.get(), io, input, "Server chat is not available right now.");
  EXPECT_STREQ(l.model->np_status, "Server chat is not available right now.");
  EXPECT_STREQ(input, "again");  // kept so the player can retry
}

// A non-zero answer from the host means failure: the modal then stays open with its error, so the
// player's reason and note are not lost. Reason 9 is sent as "harassment", while 6 is in range and
// sent as "other".
TEST(LobbyReport, SendsTheStoredMessageWithItsReason) {
  Lobby l;
  LauncherModel *m = l.model.get();
  snprintf(m->np_report_message_id, sizeof m->np_report_message_id, "msg-7");
  snprintf(m->np_report_note, sizeof m->np_report_note, "rude");
  m->np_report_reason = 9;  // out of range: the first reason
  m->np_report_open = 1;
  EXPECT_EQ(np_send_report(m), 1);
  EXPECT_EQ(l.host.Calls(), "report msg-7 1 harassment 'rude'; ");
  EXPECT_EQ(m->np_report_open, 0);
  EXPECT_STREQ(m->np_status, "Report sent to the moderation queue.");

  l.host.report_answer = 1;
  m->np_report_reason = 6;
  m->np_report_open = 1;
  EXPECT_EQ(np_send_report(m), 0);
  EXPECT_EQ(l.host.calls.back(), "report msg-7 1 other 'rude'");
  EXPECT_STREQ(m->np_report_error, "Could not send the report. Are you still connected?");
  EXPECT_EQ(m->np_report_open, 1);
}

TEST(LobbyList, LanFrameRequestsOnceAndShowsTheRows) {
  ScratchFolder dir;  // no network settings file here
  // The network settings live outside the model, so they are reset before and after the test to
  // keep other tests from affecting this one or being affected by it.
  np_network_settings_reset();
  Lobby l;
  LauncherModel *m = l.model.get();
  m->np_state = 1;
  snprintf(m->settings.player_name, sizeof m->settings.player_name, "Ann");
  // LobbyRow's third argument marks the row as locked, which shows as the [locked] suffix on a and
  // c. Row a also gets type 1 for its tag, and c loses its name to bring up the "Unnamed lobby"
  // label.
  OvraneLauncherCNetplayLobby a = LobbyRow("a", 4, 1), b = LobbyRow("b", 2), c = LobbyRow("c", 2, 1);
  a.type = 1;
  c.name[0] = 0;
  l.host.lobbies = {a, b, c};
  Ui ui;
  auto draw = [&] { draw_netplay(m, &ui.theme); };
  ui.frame(draw);
  ui.frame(draw);
  const std::string calls = l.host.Calls();
  // The first and the last position of the pair are equal if it occurs once; a second request in
  // the second frame would move rfind further along.
  EXPECT_EQ(calls.find("set_list_source 1; refresh_lobbies; "), calls.rfind("set_list_source 1; refresh_lobbies; "));
  EXPECT_EQ(skvtest::tap::Labels("lobby:"),
            (std::vector<std::string>{"a  [VAD-Udur] [locked]", "b", "Unnamed lobby  [locked]"}));
  EXPECT_EQ(m->np_name_modal_open, 0);  // a name is set: no prompt
  ui.click("Join", draw);               // the first row's Join
  EXPECT_EQ(m->np_selected_lobby, 0);
  EXPECT_EQ(m->np_join_modal_open, 1);  // locked: asks for the password
  np_network_settings_reset();
}

TEST(LobbyList, OnlineFrameReportsAnUnreachableServer) {
  ScratchFolder dir;
  np_network_settings_reset();
  Lobby l;
  LauncherModel *m = l.model.get();
  m->np_state = 2;
  Ui ui;
  ui.frame([&] { draw_netplay(m, &ui.theme); });
  EXPECT_EQ(m->view, 9);  // not signed in: the sign-in page first
  l.host.signin = 2;
  // The frame before moved to the sign-in page, so the test returns to the list by hand after
  // signing in.
  m->view = 3;
  ui.frame([&] { draw_netplay(m, &ui.theme); });
  EXPECT_NE(l.host.Calls().find("connect; refresh_lobbies; "), std::string::npos);
  EXPECT_STREQ(m->np_status, "Could not reach lobby server.");
  EXPECT_EQ(m->np_name_modal_open, 1);  // no name yet: prompted once
  EXPECT_EQ(m->np_name_prompted, 1);
  np_network_settings_reset();
}

int OfferState(void *u) { return F(u)->connected; }  // the fake's connected field doubles as the state

// State 2 stands for a waiting offer and 0 for none. The modal follows the host's state without a
// click: np_offer_shown goes up with the offer, and drops together with the Accept button when the
// state returns to 0.
TEST(LobbyAutomatch, TheOfferOpensOnceAndClosesWithItsState) {
  Lobby l;
  l.table.automatch_state = OfferState;
  LauncherModel *m = l.model.get();
  Ui ui;
  auto draw = [&] { draw_netplay_automatch_modal(m, &ui.theme); };
  l.host.connected = 2;
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(m->np_offer_shown, 1);
  EXPECT_NE(skvtest::tap::Find("Accept"), nullptr);
  l.host.connected = 0;
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(m->np_offer_shown, 0);
  EXPECT_EQ(skvtest::tap::Find("Accept"), nullptr);
}
