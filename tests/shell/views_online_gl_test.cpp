// The real launcher window (own Xvfb, Mesa's software GL) on the LAN lobby
// list of a descriptor that offers online play over the lobby tests' fake
// host: the list's footer, then the "Join Direct" dialog opened from it,
// each against a golden picture of our own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../launcher/golden_shot.h"
#include "launcher/launcher_entry.h"
#include "theme/launcher_theme.h"
#include "lobby/lobby_fake.h"
#include "../launcher/script_window.h"
#include "../launcher/snes_window.h"

namespace {

using skvtest::ExpectLikeGolden;

class LauncherLobbyWindow : public skvtest::LauncherScriptWindow {
 protected:
  void SetUp() override {
    LauncherScriptWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    skvtest::SnesWindowDescriptor(&desc_, config_, digest_);
    desc_.netplay_offered = 1;
    desc_.netplay_callbacks = &table_;
    settings_ = skvtest::WindowSettings();
    snprintf(settings_->player_name, sizeof settings_->player_name, "Ann");
    host_.lobbies.push_back(lobbytest::LobbyRow("lan:192.168.1.20:7777", 2));
  }
  // The centre of the footer's right-hand 190 x 46 button in a 1280 x 720
  // window: the footer sits under the body, 92 pixels from the bottom.
  static std::string RightButtonClick() {
    LauncherTheme t;
    launcher_theme_for_game(&t, nullptr);
    const float x = 1280 - t.gap_md - 95;
    const float y = 720 - t.gap_md - 92 + t.gap_sm + 1.5f + 22.25f + 23;
    return "click:" + std::to_string(int(x)) + "," + std::to_string(int(y));
  }

  uint8_t digest_[1][32] = {};
  lobbytest::FakeHost host_;
  NpTable table_ = lobbytest::FullTable(&host_);
};

TEST_F(LauncherLobbyWindow, LanListFooterAndTheJoinDirectDialog) {
  const std::string footer = folder_->path("footer.png"), dialog = folder_->path("join_direct.png");
  // The mode page's LAN card leads to the LAN list; its footer's right
  // button opens Join Direct.  The dialog's shot waits until the modal's
  // dimming of the window behind has faded fully in (about 1/6 s).
  EXPECT_EQ(Run("size:1280x720;view:netplay_mode;wait:4;click:300,250;wait:10;shot:" + footer + ";" +
                RightButtonClick() + ";wait:24;shot:" + dialog + ";quit"),
            kLauncherResultQuit);
  ExpectLikeGolden(footer, "online_lan_lobby_footer.png", {{0, 0, 1280, 720}});
  ExpectLikeGolden(dialog, "online_join_direct_dialog.png", {{0, 0, 1280, 720}});
}

}  // namespace
