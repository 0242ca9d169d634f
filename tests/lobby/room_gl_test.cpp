// The lobby room in the real launcher window (own Xvfb, Mesa's software
// GL): a descriptor that offers online play over the fake host, a room with
// a spectator, and the Lobby Settings and Lobby Mods popups opened from the
// footer by the UI script, each against a golden picture of our own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/golden_shot.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/snes_window.h"
#include "launcher/launcher_entry.h"
#include "theme/launcher_theme.h"
#include "lobby/room_fake.h"
#include "util/digest.h"

namespace {

using namespace lobbytest;
using skvtest::CountingRom;
using skvtest::ExpectLikeGolden;

OvraneLauncherCNetplayChatLine Line(const char *author, const char *text, uint32_t sequence, int own = 0) {
  OvraneLauncherCNetplayChatLine l{};
  snprintf(l.author, sizeof l.author, "%s", author);
  snprintf(l.text, sizeof l.text, "%s", text);
  l.own = own;
  l.sequence = sequence;
  return l;
}

const char *LobbyUrl(void *) { return "lobby.example.net:7000"; }

class RoomWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    const std::vector<uint8_t> rom = CountingRom(1);
    rom_ = folder_->put("fixture.sfc", rom);
    ovmod_sha256_compute(rom.data(), rom.size(), digest_[0]);
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    skvtest::SnesWindowDescriptor(&desc_, config_, digest_);
    settings_ = skvtest::WindowSettings();
    snprintf(settings_->player_name, sizeof settings_->player_name, "%s", "Hal");

    room_.host.room_max = 2;
    room_.host.spectators_on = 1;
    room_.host.spectator_slots = 2;
    room_.host.first_spectator = 2;
    OvraneLauncherCNetplayMember guest = Seat("Bo", 1);
    guest.rtt_ms = 45;
    room_.host.members = {Seat("Hal", 0, kHost | kLocal), guest, Seat("Mo", 2, kSpectator)};
    room_.host.chat = {Line("Bo", "ready when you are", 1), Line("Hal", "starting soon", 2, 1)};
    room_.table.lobby_url = LobbyUrl;
    files_.features = {Feature("hdpack", "textures", "HD textures", 1), Feature("music", "orchestral", "Orchestral score", 0)};
    provider_ = FilesProvider(&files_);
    desc_.netplay_offered = 1;
    desc_.netplay_callbacks = &room_.table;
    desc_.mod_provider = &provider_;
  }
  void TearDown() override {
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  // The centre of a footer button of the room, left edge dx from the
  // footer's start and 130 wide, in a 1280 x 720 window.
  std::string FooterClick(float dx) const {
    LauncherTheme t;
    launcher_theme_for_game(&t, nullptr);
    const float x = t.gap_md + dx + 65;
    const float y = 720 - t.gap_md - 92 + t.gap_sm + 1.5f + 22.25f + 23;
    return "click:" + std::to_string(int(x)) + "," + std::to_string(int(y));
  }
  void Shoot(const std::string &before, const std::string &name) {
    const std::string shot = folder_->path(name);
    env_.Set("LNG_SCRIPT", "size:1280x720;wait:6;" + before + "shot:" + shot + ";quit");
    ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, rom_.c_str(), rom_out_, sizeof rom_out_);
    ExpectLikeGolden(shot, "lobby_room_" + name, {{0, 0, 1280, 720}});
  }

  Room room_;
  FakeFiles files_;
  OvraneLauncherCModProvider provider_{};
  std::unique_ptr<ScratchFolder> folder_;
  std::string rom_, config_;
  uint8_t digest_[1][32];
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "untouched";
  ScopedEnv env_;
};

TEST_F(RoomWindow, RoomWithASpectator) {
  Shoot("", "with_onlooker.png");
  // The room told the host every frame that this player has its game.
  EXPECT_NE(room_.host.Calls().find("set_local_ready 1"), std::string::npos);
}

// A popup dims the window behind it over a sixth of a second of frame
// time; the shot waits well past that so a slow machine and a fast one
// take the same picture.
TEST_F(RoomWindow, LobbySettingsFromTheFooter) { Shoot(FooterClick(160) + ";wait:40;", "settings_popup.png"); }

TEST_F(RoomWindow, LobbyModsFromTheFooter) { Shoot(FooterClick(300) + ";wait:40;", "mods_popup.png"); }

}  // namespace
