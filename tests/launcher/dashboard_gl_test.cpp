// The real launcher window end to end (own Xvfb, Mesa's software GL): the
// SNES dashboard with a fixture ROM whose digest the descriptor expects,
// PLAY clicked by the UI script, and the same with a file of another digest
// showing the warning, each against a golden picture of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "env_var.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_display.h"
#include "scratch_folder.h"
#include "support/test_support.h"
#include "util/digest.h"

namespace {

// A 256 KiB cartridge image of our own: a counting pattern, nothing more.
std::vector<uint8_t> FixtureRom(uint8_t seed) {
  std::vector<uint8_t> rom(256 * 1024);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + seed);
  return rom;
}

struct Rect {
  int x0, y0, x1, y1;
};

// Compares a screenshot with its golden inside the given rectangles: a
// pixel differs when a channel is off by more than 8, and at most 0.5 % of
// the compared pixels may differ.  On failure a difference picture (red
// where pixels differ) is written beside the shot.  With
// SKV_UPDATE_GOLDENS set the shot becomes the golden instead.
void ExpectLikeGolden(const std::string &shot, const std::string &golden_name, const std::vector<Rect> &rects) {
  const std::string golden = std::string(SKV_SOURCE_DIR) + "/tests/launcher/data/" + golden_name;
  int w = 0, h = 0, n = 0, gw = 0, gh = 0, gn = 0;
  unsigned char *a = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(a, nullptr) << shot;
  if (getenv("SKV_UPDATE_GOLDENS")) {
    stbi_write_png(golden.c_str(), w, h, 3, a, w * 3);
    stbi_image_free(a);
    return;
  }
  unsigned char *b = stbi_load(golden.c_str(), &gw, &gh, &gn, 3);
  if (!b) {
    stbi_image_free(a);
    FAIL() << "no golden " << golden;
  }
  EXPECT_EQ(w, gw);
  EXPECT_EQ(h, gh);
  std::vector<unsigned char> diff(size_t(w) * h * 3, 0);
  long compared = 0, differing = 0;
  if (w == gw && h == gh) {
    for (const Rect &r : rects)
      for (int y = std::max(0, r.y0); y < std::min(h, r.y1); ++y)
        for (int x = std::max(0, r.x0); x < std::min(w, r.x1); ++x) {
          size_t i = (size_t(y) * w + x) * 3;
          bool off = false;
          for (int c = 0; c < 3; ++c) off = off || std::abs(int(a[i + c]) - int(b[i + c])) > 8;
          ++compared;
          if (off) {
            ++differing;
            diff[i] = 255;
          } else {
            diff[i] = diff[i + 1] = diff[i + 2] = uint8_t(a[i] / 4);
          }
        }
  }
  bool ok = w == gw && h == gh && differing * 200 <= compared;
  if (!ok) {
    std::string out = shot + ".diff.png";
    stbi_write_png(out.c_str(), w, h, 3, diff.data(), w * 3);
    ADD_FAILURE() << differing << " of " << compared << " pixels differ from " << golden << "; see " << out;
  }
  stbi_image_free(a);
  stbi_image_free(b);
}

class LauncherDashboardWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    const std::vector<uint8_t> rom = FixtureRom(1);
    rom_ = folder_->put("fixture.sfc", rom);
    ovmod_sha256_compute(rom.data(), rom.size(), digest_[0]);
    wrong_ = folder_->put("other.sfc", FixtureRom(2));
    // No desktop picker on any machine: the picture shows the built-in
    // browse button.
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    desc_.console_name = "SUPER NINTENDO";
    desc_.config_path = config_.c_str();
    desc_.expected_sha256 = digest_;
    desc_.expected_sha256_count = 1;
    settings_ = std::make_unique<OvraneLauncherCSettings>();
    settings_->window_scale = 2;
    settings_->audio_freq = 48000;
    settings_->volume = 80;
  }
  void TearDown() override {
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  // PLAY's centre in a 1280 x 720 window: right-aligned 210 x 46 in the
  // footer under the body, which leaves 92 pixels at the bottom.
  std::string PlayClick() const {
    LauncherTheme t;
    launcher_theme_for_game(&t, nullptr);
    float x = 1280 - t.gap_md - 105;
    float y = 720 - t.gap_md - 92 + t.gap_sm + 1.5f + 22.25f + 23;
    return "click:" + std::to_string(int(x)) + "," + std::to_string(int(y));
  }
  int Run(const std::string &rom, const std::string &script) {
    env_.Set("LNG_SCRIPT", script);
    return ovrane_launcher_run_window("T", settings_.get(), &desc_, nullptr, rom.c_str(), rom_out_, sizeof rom_out_);
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string rom_, wrong_, config_;
  uint8_t digest_[1][32];
  OvraneLauncherCConfig desc_{};
  std::unique_ptr<OvraneLauncherCSettings> settings_;
  char rom_out_[1024] = "untouched";
  ScopedEnv env_;
};

// Compared: the left column (header, game panel, left footer) and the
// footer row around PLAY; the right column holds panels of their own.
const std::vector<Rect> kCompared = {{0, 0, 440, 720}, {440, 628, 1280, 720}};

TEST_F(LauncherDashboardWindow, PlayWithTheExpectedRomReturnsPlayAndItsPath) {
  const std::string shot = folder_->path("verified.png");
  EXPECT_EQ(Run(rom_, "size:1280x720;wait:6;shot:" + shot + ";" + PlayClick() + ";wait:20;quit"),
            kLauncherResultPlay);
  EXPECT_EQ(std::string(rom_out_), rom_);
  ExpectLikeGolden(shot, "dashboard_snes_verified.png", kCompared);
}

TEST_F(LauncherDashboardWindow, AFileOfAnotherDigestShowsTheWarningHeadline) {
  const std::string shot = folder_->path("wrong.png");
  EXPECT_EQ(Run(wrong_, "size:1280x720;wait:6;shot:" + shot + ";quit"), kLauncherResultQuit);
  EXPECT_EQ(std::string(rom_out_), "untouched");
  // PLAY's state here is the PLAY gate's business: only the left column.
  ExpectLikeGolden(shot, "dashboard_snes_wrong.png", {{0, 0, 440, 720}});
}

}  // namespace
