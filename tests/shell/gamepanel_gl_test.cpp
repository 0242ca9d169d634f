// The game panel's pictures in a real GL window (own Xvfb): the cover
// reload and what it refuses, and the disc cover gallery with its pixel
// budget, order, arrows and rebuild rule.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb/stb_image_write.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "theme/launcher_theme.h"
#include "../launcher/headless_imgui.h"
#include "../launcher/grey_tga.h"
#include "../launcher/launcher_display.h"
#include "support/test_support.h"
#include "shell/launcher_dashboard.h"
#include "shell/launcher_gamepanel.h"

namespace {

// Picture files are written to a temporary folder, the model is pointed at them, and the outcome
// is read back in one of two ways. The first two tests ask the panel's own functions for the box
// art texture, the gallery count and the index. The last one draws headless frames and looks
// through the labels that Record collects here. Labels pile up until cleared, so each frame has to
// start with an empty list. The gallery follows the model's disc serial, and changing that serial
// is how the tests switch folders.
std::vector<std::string> g_labels;
void Record(const char *label, float, float, float, float, int) { g_labels.push_back(label); }
// Compares the whole label, so "text:1 / 2" is found only when exactly that text was drawn.
bool Has(const std::string &label) {
  for (const std::string &l : g_labels)
    if (l == label) return true;
  return false;
}

// Noise compresses badly, and quality 100 keeps most of it, so even a 96 by 64 picture comes out
// larger than 1024 bytes. The generator starts from a fixed number, so the picture is the same on
// every run.
std::vector<uint8_t> NoiseJpeg(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 3);
  uint32_t x = 12345;
  // The unsigned product wraps at 32 bits by definition. The top byte is taken because the low
  // bits of such a generator repeat after short periods.
  for (uint8_t &b : px) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> out;
  // The encoder delivers its output in several pieces, so each call appends.
  auto sink = [](void *ctx, void *data, int size) {
    auto *v = static_cast<std::vector<uint8_t> *>(ctx);
    v->insert(v->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
  };
  stbi_write_jpg_to_func(sink, &out, w, h, 3, px.data(), 100);
  return out;
}

using skvtest::GreyRleTga;

class GamePanelPictures : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    // A skip or fatal failure in the base method only returns from that method, so it has to be
    // checked here before a window is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(launcher_platform_open(&platform_, "pictures", 320, 200), 1);
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Released while the window is still open, since a texture belongs to its GL context. The
    // cover also outlives the model, and the cover test expects to start with no box art.
    launcher_cover_release();
    // TearDown runs after a skipped SetUp too; platform_ starts zeroed, so window is then null and
    // there is nothing to close.
    if (platform_.window) launcher_platform_close(&platform_);
    LauncherGlTest::TearDown();
  }
  void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = dir_.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A failed ASSERT here returns from Put only; the calling test goes on.
    ASSERT_TRUE(skvtest::WriteFileBytes(path, bytes.data(), bytes.size()));
  }

  LauncherPlatform platform_{};
  std::unique_ptr<LauncherModel> model_;
  skvtest::TempDir dir_;
};

TEST_F(GamePanelPictures, CoverReloadTakesOnlyAFileThatPassesThePictureCheck) {
  LauncherModel *m = model_.get();
  EXPECT_EQ(launcher_game_boxart().id, 0u);
  // No user folder: nothing is looked for.
  cover_show(m);
  EXPECT_EQ(launcher_game_boxart().id, 0u);
  snprintf(m->user_dir, sizeof m->user_dir, "%s/", dir_.path().c_str());
  const std::vector<uint8_t> jpeg = NoiseJpeg(96, 64);
  // The truncated copy below takes the first 1023 bytes, so the picture has to be longer than
  // that.
  ASSERT_GT(jpeg.size(), 1024u);
  Put("launcher-cover.jpg", jpeg);
  cover_show(m);
  LauncherTexture shown = launcher_game_boxart();
  // Must be fatal: with id 0 the later "unchanged" comparisons would hold without any picture
  // having been shown.
  ASSERT_NE(shown.id, 0u);
  EXPECT_EQ(shown.width, 96);
  EXPECT_EQ(shown.height, 64);
  // A truncated picture and an HTML page saved under the cover's name
  // leave the box art as it was.
  std::vector<uint8_t> short_file(jpeg.begin(), jpeg.begin() + 1023);
  // The blanks bring the page past 2000 bytes, longer than the truncated picture, so the two bad
  // files differ in size as well as content.
  const std::string html = "<!DOCTYPE html><html><body>Not found</body></html>" + std::string(2000, ' ');
  for (const std::vector<uint8_t> &bad : {short_file, std::vector<uint8_t>(html.begin(), html.end())}) {
    Put("launcher-cover.jpg", bad);
    cover_show(m);
    EXPECT_EQ(launcher_game_boxart().id, shown.id);
    EXPECT_EQ(launcher_game_boxart().width, 96);
  }
}

TEST_F(GamePanelPictures, GalleryKeepsPicturesWithinThePixelBudgetInRankOrder) {
  LauncherModel *m = model_.get();
  m->profile = launcher_profile_psx();
  snprintf(m->artwork_dir, sizeof m->artwork_dir, "%s", dir_.file("art").c_str());
  snprintf(m->disc_serial, sizeof m->disc_serial, "SLUS-00001");
  // 16.8 M + 12.3 M pixels fit; the disc picture would pass 33.5 M and is
  // skipped; the small "other" picture after it still fits; a file that
  // does not decode is skipped.
  Put("art/SLUS-00001/front.tga", GreyRleTga(4096, 4096));
  Put("art/SLUS-00001/back.tga", GreyRleTga(4096, 3000));
  // Front and back come to 29,065,216 pixels; these 8,192,000 would make 37,257,216. The 10,000 of
  // the next picture bring the total to only 29,075,216.
  Put("art/SLUS-00001/disc.tga", GreyRleTga(4096, 2000));
  Put("art/SLUS-00001/zz_other.tga", GreyRleTga(100, 100));
  // Only the first byte agrees with the PNG signature, so decoding fails at the header.
  Put("art/SLUS-00001/broken.png", std::vector<uint8_t>(200, 0x89));
  Put("art/SLUS-00002/front.tga", GreyRleTga(80, 60));
  EXPECT_EQ(game_gallery_refresh(m), 3);
  EXPECT_EQ(game_gallery_count(), 3);
  // Arrows wrap both ways.
  EXPECT_EQ(game_gallery_index(), 0);
  // From 0 back to 2, the last of three; the two forward steps then go through 0 to 1.
  game_gallery_step(-1);
  EXPECT_EQ(game_gallery_index(), 2);
  game_gallery_step(1);
  game_gallery_step(1);
  EXPECT_EQ(game_gallery_index(), 1);
  // No rescan while the serial stays: a new file is not picked up.
  Put("art/SLUS-00001/back2.tga", GreyRleTga(64, 64));
  EXPECT_EQ(game_gallery_refresh(m), 3);
  // The index is still 1, so a refresh with the same serial keeps the player's place as well as
  // the pictures.
  EXPECT_EQ(game_gallery_index(), 1);
  // A new serial rebuilds from its own folder and starts over.
  snprintf(m->disc_serial, sizeof m->disc_serial, "SLUS-00002");
  EXPECT_EQ(game_gallery_refresh(m), 1);
  EXPECT_EQ(game_gallery_index(), 0);
}

TEST_F(GamePanelPictures, GalleryDrawsArrowsOnlyForSeveralPicturesAndSaysWhenThereAreNone) {
  LauncherModel *m = model_.get();
  m->profile = launcher_profile_psx();
  snprintf(m->artwork_dir, sizeof m->artwork_dir, "%s", dir_.file("art").c_str());
  // The three serials cover two pictures, one picture and, for SLUS-00003, no folder at all.
  Put("art/SLUS-00001/front.tga", GreyRleTga(80, 60));
  Put("art/SLUS-00001/back.tga", GreyRleTga(80, 60));
  Put("art/SLUS-00002/front.tga", GreyRleTga(80, 60));
  ImGuiContext *ctx = skvtest::HeadlessImGui(1280, 1200);
  LauncherTheme theme;
  launcher_theme_for_game(&theme, nullptr);
  launcher_look_set_tap(Record);
  struct Case {
    const char *serial;
    bool arrows;
    const char *counter;
    bool none_text;
  } cases[] = {{"SLUS-00001", true, "text:1 / 2", false},
               {"SLUS-00002", false, nullptr, false},
               {"SLUS-00003", false, nullptr, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.serial);
    snprintf(m->disc_serial, sizeof m->disc_serial, "%s", c.serial);
    // Tall enough to leave room for the picture; the panel shares this height through a global, so
    // it is set before drawing.
    g_game_visible_h = 1200;
    // Child windows settle their size on the second frame. The list is cleared each time, so the
    // checks see only that frame.
    for (int i = 0; i < 2; ++i) {
      g_labels.clear();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 1200));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      // No explicit refresh is needed: drawing the panel picks up the changed serial by itself.
      draw_game_panel(m, &theme, true);
      ImGui::End();
      ImGui::Render();
    }
    EXPECT_EQ(Has("##cover_previous"), c.arrows);
    EXPECT_EQ(Has("##cover_next"), c.arrows);
    if (c.counter) EXPECT_TRUE(Has(c.counter));
    EXPECT_EQ(Has("##enlarge_cover"), !c.none_text);
    EXPECT_EQ(Has("text:No readable cover images in this folder."), c.none_text);
  }
  // The tap is global and would go on recording in later tests.
  launcher_look_set_tap(nullptr);
  ImGui::DestroyContext(ctx);
}

}  // namespace
