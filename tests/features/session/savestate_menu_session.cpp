// The save-state browser with an online session, against a fake online
// layer: who may open, navigate, close, save and load; the twelve entries
// without the quick slot; the status texts; the online helpers.
#include <gtest/gtest.h>
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "../savestate_menu_check.h"
#include "features/savestate_menu.h"
#include "machine/save_slots.h"
#include "netplay_fake.h"
#include "support/rom_runner.h"
#include "util/le_bytes.h"

namespace {

// These are joypad bit masks. kSelectR holds two bits, 0x800 and 0x004, so one poll passes both
// buttons as held together.
constexpr uint32_t kSelectR = 0x804, kB = 0x001, kDown = 0x020, kUp = 0x010, kA = 0x100, kX = 0x200;
// The values are positional and must follow the field order of FakeNetplay: active, host,
// may_open, then paused = 0, ready, both accepts, and three zero counters. Assigning it therefore
// also clears the requests counted so far.
const FakeNetplay kReadyHost = {1, 1, 1, 0, 1, 1, 1, 0, 0, 0};

// The menu, the save root and g_fake_netplay are all global, so the fixture resets them around
// each test.
class StateMenuSession : public testing::Test {
 protected:
  skvtest::RomRunner runner;
  skvtest::TempDir dir;
  // The fake is zeroed before the close, because closing a paused online menu only sends a request
  // and would leave it open. Polling with 0 then shows the menu a released pad, so the next
  // Select+R is a new press.
  void SetUp() override {
    ASSERT_TRUE(runner.BootRom("frame_calls"));
    ASSERT_TRUE(RtlSetSaveRoot(dir.file("saves").c_str()));
    g_fake_netplay = FakeNetplay{};
    snes_savestate_menu_close();
    snes_savestate_menu_poll_open(0);
  }
  void TearDown() override {
    g_fake_netplay = FakeNetplay{};
    snes_savestate_menu_close();
    RtlSetSaveRoot(nullptr);
  }
  // The second poll releases the button, so that a later press of it is seen as a new one.
  static void Press(uint32_t mask) {
    snes_savestate_menu_poll_nav(mask, 0);
    snes_savestate_menu_poll_nav(0, 0);
  }
  // The slot is counted from 0, so SlotFile(2) is the file of the slot shown as 03.
  static std::string SlotFile(int slot) {
    char path[256];
    RtlSaveSlotPath(slot, path, sizeof path);
    return path;
  }
};

}  // namespace

TEST_F(StateMenuSession, OpensOnlyWhenTheLayerAllowsAndListsTwelveEntries) {
  g_fake_netplay = kReadyHost;
  g_fake_netplay.may_open = 0;
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelectR), 0);
  EXPECT_EQ(snes_savestate_menu_open(0), 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);

  // Allowed: a quick-slot selection moves to slot 0, and the status says
  // the peers are being brought to one frame.
  g_fake_netplay.active = 0;
  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  // The quick slot has to be chosen offline, since Q does nothing during a session. The selection
  // outlives the close and is still there at the online open.
  snes_savestate_menu_handle_key(SDLK_q, 0);
  ASSERT_EQ(snes_savestate_menu_selected(), kStateQuickSlot);
  snes_savestate_menu_close();
  g_fake_netplay = kReadyHost;
  snes_savestate_menu_poll_open(0);
  ASSERT_EQ(snes_savestate_menu_poll_open(kSelectR), 1);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  EXPECT_TRUE(skvtest::PanelStatusIs("PAUSING EVERY PEER ON ONE FRAME..."));
  EXPECT_TRUE(skvtest::PanelTextAt(skvtest::DrawStatePanel(), 20, 42, "01-03 / 12", 0xFF7F8796, 0xFF0F1118));
  // Up from slot 01 wraps to slot 12, not to QUICK; Q is ignored.
  snes_savestate_menu_poll_nav(kSelectR | kUp, 0);
  // Indexes count from 0, so 11 is the entry shown as 12. Select+R stays in the mask as if still
  // held from opening, and Up is the only new button.
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
  snes_savestate_menu_handle_key(SDLK_q, 0);
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
  EXPECT_TRUE(skvtest::PanelTextAt(skvtest::DrawStatePanel(), 20, 42, "10-12 / 12", 0xFF7F8796, 0xFF0F1118));
}

TEST_F(StateMenuSession, OnlyAReadyHostNavigates) {
  struct Case {
    const char *what;
    int host, ready;
    bool acts;
  } cases[] = {{"guest", 0, 1, false}, {"host, not ready", 1, 0, false}, {"ready host", 1, 1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake_netplay = kReadyHost;
    snes_savestate_menu_close();
    ASSERT_EQ(snes_savestate_menu_open(0), 1);
    // Slot 01 is chosen while the host is still ready, which gives every case the same start. Down
    // then leads to index 1 and the 5 key to index 4, or the selection stays at 0.
    snes_savestate_menu_handle_key(SDLK_1, 0);
    g_fake_netplay.host = c.host;
    g_fake_netplay.ready = c.ready;
    snes_savestate_menu_poll_nav(kDown, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), c.acts ? 1 : 0);
    snes_savestate_menu_handle_key(SDLK_5, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), c.acts ? 4 : 0);
    // Releases the Down that is still held before B is pressed.
    snes_savestate_menu_poll_nav(0, 0);
    Press(kB);
    EXPECT_EQ(snes_savestate_menu_is_open(), c.acts ? 0 : 1);
  }
}

TEST_F(StateMenuSession, ClosingAPausedMenuIsTheHostsRequest) {
  struct Case {
    const char *what;
    int host, paused;
    int open, closes;
  } cases[] = {{"host, paused", 1, 1, 1, 1}, {"guest, paused", 0, 1, 1, 0}, {"not paused", 0, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake_netplay = kReadyHost;
    snes_savestate_menu_close();
    ASSERT_EQ(snes_savestate_menu_open(0), 1);
    g_fake_netplay.host = c.host;
    // Paused is set only after the menu is open, so the earlier cleanup close takes effect at
    // once. For a paused host the next close raises the counter to 1 and the menu stays open until
    // the layer hides it.
    g_fake_netplay.paused = c.paused;
    snes_savestate_menu_close();
    EXPECT_EQ(snes_savestate_menu_is_open(), c.open);
    EXPECT_EQ(g_fake_netplay.closes, c.closes);
    // The layer then hides it on every peer.
    snes_savestate_menu_netplay_hide();
    EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  }
}

TEST_F(StateMenuSession, SaveAndLoadAreAskedOfEveryPeer) {
  struct Case {
    uint32_t button;
    bool slot_file;
    int accept;
    const char *status;
  } cases[] = {
      {kX, false, 1, "SAVING SLOT 03 ON EVERY PEER"},   {kX, false, 0, "BUSY - TRY AGAIN: SLOT 03"},
      {kA, false, 1, "SLOT 03 IS EMPTY"},               {kA, true, 1, "LOADING SLOT 03 ON EVERY PEER"},
      {kA, true, 0, "BUSY - TRY AGAIN: SLOT 03"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    g_fake_netplay = kReadyHost;
    g_fake_netplay.accept_save = g_fake_netplay.accept_load = c.accept;
    RtlEnsureSaveDir();
    // One byte is enough here: the menu only needs to find the file, and the fake counts the load
    // without reading it.
    if (c.slot_file) ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(2), "x", 1));
    else remove(SlotFile(2).c_str());
    snes_savestate_menu_close();
    ASSERT_EQ(snes_savestate_menu_open(0), 1);
    snes_savestate_menu_handle_key(SDLK_3, 0);
    Press(c.button);
    EXPECT_TRUE(skvtest::PanelStatusIs(c.status));
    EXPECT_EQ(g_fake_netplay.saves, c.button == kX ? 1 : 0);
    // An empty slot is turned down by the menu itself, so no load request reaches the layer. A
    // refused request is still counted.
    EXPECT_EQ(g_fake_netplay.loads, c.button == kA && c.slot_file ? 1 : 0);
    EXPECT_EQ(snes_savestate_menu_is_open(), 1);
    EXPECT_EQ(skvtest::FileExists(SlotFile(2)), c.slot_file) << "nothing saved locally";
  }
}

TEST_F(StateMenuSession, OnlineHelpers) {
  // A guest mirrors the host's menu.
  g_fake_netplay = kReadyHost;
  g_fake_netplay.host = 0;
  EXPECT_EQ(snes_savestate_menu_netplay_show(), 1);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_TRUE(skvtest::PanelTextAt(skvtest::DrawStatePanel(), 20, 422, "NETPLAY: THE HOST CONTROLS THIS MENU",
                                   0xFFB8BDC8, 0xFF171B25));
  snes_savestate_menu_netplay_cursor(5);
  EXPECT_EQ(snes_savestate_menu_selected(), 5);
  // Valid indexes are 0 to 11, so both 12 and -1 are ignored and the selection stays at 5.
  snes_savestate_menu_netplay_cursor(12);
  snes_savestate_menu_netplay_cursor(-1);
  EXPECT_EQ(snes_savestate_menu_selected(), 5);
  // The argument is a slot index and the text shows it plus one: 5 becomes 06.
  snes_savestate_menu_netplay_status("SAVED SLOT %02d", 5);
  EXPECT_TRUE(skvtest::PanelStatusIs("SAVED SLOT 06"));
  snes_savestate_menu_netplay_hide();
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);

  // The host does not mirror.
  g_fake_netplay.host = 1;
  EXPECT_EQ(snes_savestate_menu_netplay_show(), 0);
  snes_savestate_menu_netplay_hide();

  // Peers save numbered slots only.  While the peers are still being
  // brought to one frame, the pictures keep coming for the thumbnail.
  std::vector<uint32_t> green(16 * 16, 0x0000C000);
  snes_savestate_menu_netplay_show();
  g_fake_netplay.ready = 0;
  snes_savestate_menu_note_frame(green.data(), 16, 16);
  // Keeps whatever the slot writes print out of the test output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_savestate_menu_netplay_write_slot(kStateQuickSlot), 0);
  EXPECT_EQ(snes_savestate_menu_netplay_write_slot(3), 1);
  testing::internal::GetCapturedStdout();
  std::vector<uint8_t> thumb;
  ASSERT_TRUE(skvtest::ReadFileBytes(SlotFile(3) + ".thumb", thumb));
  // 57356 bytes are 12 bytes ahead of the pixels plus 14336 pixels of 4 bytes each.
  ASSERT_EQ(thumb.size(), 57356u);
  // The first pixel went in as 0x0000C000 and comes back with its top byte set to 0xFF. The frame
  // is one solid colour, so scaling cannot change the expected value.
  EXPECT_EQ(le_get32(thumb.data() + 12), 0xFF00C000u);
  EXPECT_FALSE(skvtest::FileExists(SlotFile(kStateQuickSlot)));
}
