// The backdrop: the column field's fixed layout, the camera, the face
// rules, and what each background kind puts on the draw lists of a
// headless UI frame (anti-aliasing off, so every line and quad is four
// vertices and can be counted).
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "shell/launcher_backdrop.h"
#include "theme/launcher_theme.h"

namespace {

using namespace ps2_background_detail;

TEST(BackdropHash, LowBiasMixerInUnitRange) {
  EXPECT_EQ(hash01(0), 0.0f) << "zero mixes to zero";
  float lo = 1, hi = 0, sum = 0;
  for (uint32_t n = 1; n <= 4096; n++) {
    float h = hash01(n);
    lo = std::min(lo, h);
    hi = std::max(hi, h);
    sum += h;
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_NEAR(sum / 4096, 0.5f, 0.03f);
}

TEST(BackdropField, TheFixedLayoutOfNinetyColumns) {
  const Column *cols = columns();
  ASSERT_EQ(cols, columns()) << "built once";
  std::set<int> used;
  for (int k = 0; k < kColumnCount; k++) {
    const Column &c = cols[k];
    int index = int((c.seed - 809) / 47);
    EXPECT_EQ(c.seed, uint32_t(47 * index + 809));
    EXPECT_FLOAT_EQ(c.x, float(index % 12 - 5.5) * 2.25f);
    EXPECT_FLOAT_EQ(c.z, float(index / 12 - 4.5) * 1.72f);
    EXPECT_FLOAT_EQ(c.width, 1.58f);
    EXPECT_FLOAT_EQ(c.depth, 1.36f);
    EXPECT_GE(c.height, 3.3f);
    EXPECT_LE(c.height, 11.9f);
    used.insert(index);
  }
  EXPECT_EQ(used.size(), 90u);
  std::vector<int> empty;
  for (int i = 0; i < 120; i++) {
    if (!used.count(i)) empty.push_back(i);
  }
  EXPECT_EQ(empty, (std::vector<int>{0, 7, 16, 18, 21, 25, 27, 29, 32, 34, 38, 39, 40, 44, 51, 52, 54, 58, 68, 72, 79,
                                     82, 83, 86, 90, 92, 96, 101, 107, 114}));
  EXPECT_EQ(cols[0].seed, 2125u);
  EXPECT_FLOAT_EQ(cols[0].x, -3.375f);
  EXPECT_FLOAT_EQ(cols[0].z, -4.3f);
  EXPECT_NEAR(cols[0].height, 5.48f, 0.01f);
}

TEST(BackdropCamera, IntroSinkAndNonFiniteTime) {
  struct Case {
    float t, D, yaw;
  } cases[] = {
      {0, 31, 0.025f},
      {3, 30.5f, 0.025f + 0.035f * std::sin(0.045f * 3)},
      {6, 30, 0.025f + 0.035f * std::sin(0.045f * 6)},
      {100, 30, 0.025f + 0.035f * std::sin(0.045f * 100)},
      {std::numeric_limits<float>::quiet_NaN(), 31, 0.025f},
      {std::numeric_limits<float>::infinity(), 31, 0.025f},
      {-std::numeric_limits<float>::infinity(), 31, 0.025f},
  };
  for (const Case &c : cases) {
    Camera cam = camera_at(c.t);
    EXPECT_FLOAT_EQ(cam.D, c.D) << c.t;
    EXPECT_NEAR(std::atan2(cam.s, cam.c), c.yaw, 1e-6) << c.t;
    EXPECT_NEAR(cam.L, std::sqrt(c.D * c.D + 1.65f * 1.65f), 1e-4) << c.t;
  }
  // The look-at point projects to the area's centre; a point behind the
  // camera is clamped at depth 2 rather than dividing by zero or less.
  Camera cam = camera_at(0);
  ImVec2 centre = project(cam, 0, 2.6f, 0, 100, 50, 200);
  EXPECT_NEAR(centre.x, 100, 1e-3);
  EXPECT_NEAR(centre.y, 50, 1e-3);
  ImVec2 behind = project(cam, 0, 60, 0, 100, 50, 200);
  EXPECT_TRUE(std::isfinite(behind.x) && std::isfinite(behind.y));
}

TEST(BackdropFaces, SidesFaceTheCameraAndEveryColumnHasATop) {
  for (float t : {0.0f, 7.5f, 40.0f}) {
    Camera cam = camera_at(t);
    Face faces[kFaceCapacity];
    int n = build_faces(cam, t, faces);
    const float cam_x = 1.65f * cam.s, cam_z = 1.65f * cam.c;
    const Column *cols = columns();
    int tops = 0, sides = 0, cubes = 0;
    std::vector<int> x_sides(kColumnCount), z_sides(kColumnCount);
    int column = -1;
    for (int i = 0; i < n; i++) {
      const Face &f = faces[i];
      if (f.column >= 0) {
        EXPECT_FALSE(f.fades);
        EXPECT_EQ(f.column, column + 1) << "tops in field order, after their sides";
        column = f.column;
        tops++;
      } else if (f.fades) {
        int c = column + 1;
        bool x_plane = f.corners[0][0] == f.corners[1][0];
        (x_plane ? x_sides : z_sides)[c]++;
        EXPECT_EQ(f.corners[0][1], 0.0f);
        EXPECT_EQ(f.corners[1][1], 0.0f);
        EXPECT_EQ(f.corners[2][1], cols[c].height);
        sides++;
      } else {
        cubes++;
      }
      float mean = 0;
      for (int k = 0; k < 4; k++) mean += view_depth(cam, f.corners[k][0], f.corners[k][1], f.corners[k][2]);
      EXPECT_NEAR(f.view_depth, mean / 4, 1e-4);
    }
    EXPECT_EQ(tops, 90);
    EXPECT_EQ(cubes, 48);
    EXPECT_LE(n, 318);
    EXPECT_EQ(n, tops + sides + cubes);
    for (int k = 0; k < kColumnCount; k++) {
      const Column &c = cols[k];
      bool spans_x = c.x - c.width / 2 <= cam_x && cam_x <= c.x + c.width / 2;
      bool spans_z = c.z - c.depth / 2 <= cam_z && cam_z <= c.z + c.depth / 2;
      EXPECT_EQ(x_sides[k], spans_x ? 0 : 1) << "column " << k;
      EXPECT_EQ(z_sides[k], spans_z ? 0 : 1) << "column " << k;
    }
  }
}

// --- Draw lists of a headless frame -----------------------------------------

class BackdropFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(320, 240);
    io.DeltaTime = 1.0f / 60;
    unsigned char *px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGuiStyle &style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedLinesUseTex = false;
    style.AntiAliasedFill = false;
    launcher_theme_for_game(&theme_, nullptr);
    g_th = &theme_;
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext(ctx_);
  }
  // One frame drawing the backdrop of the area; the two lists' vertices.
  void Frame(ImVec2 pos, ImVec2 size) {
    ImGui::NewFrame();
    draw_crt_background(pos, size);
    bg_.assign(ImGui::GetBackgroundDrawList()->VtxBuffer.begin(), ImGui::GetBackgroundDrawList()->VtxBuffer.end());
    fg_.assign(ImGui::GetForegroundDrawList()->VtxBuffer.begin(), ImGui::GetForegroundDrawList()->VtxBuffer.end());
    ImGui::EndFrame();
  }
  // The y of each line of a list (four vertices a line; the draw list
  // moves lines by half a pixel onto pixel centres).
  static std::vector<float> LineYs(const std::vector<ImDrawVert> &v) {
    std::vector<float> ys;
    for (size_t i = 0; i + 3 < v.size(); i += 4) ys.push_back((v[i].pos.y + v[i + 2].pos.y) / 2 - 0.5f);
    return ys;
  }
  static int CountColour(const std::vector<ImDrawVert> &v, ImU32 c) {
    return int(std::count_if(v.begin(), v.end(), [c](const ImDrawVert &d) { return d.col == c; }));
  }
  ImGuiContext *ctx_ = nullptr;
  LauncherTheme theme_;
  std::vector<ImDrawVert> bg_, fg_;
};

ImU32 Packed(const LngColor &c, float alpha_scale = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

TEST_F(BackdropFrame, DefaultPaletteBandsGlowAndScanlines) {
  ASSERT_EQ(theme_.background_kind, 0);
  ASSERT_NE(theme_.scanlines, 0);
  Frame(ImVec2(10, 20), ImVec2(300, 200));
  ASSERT_EQ(bg_.size(), 12u) << "three gradient rectangles, no wave lines";
  const ImU32 top = Packed(theme_.background), mid = Packed(theme_.background2);
  // Upper band: top colour along the top edge, the second colour below.
  EXPECT_EQ(bg_[0].col, top);
  EXPECT_EQ(bg_[1].col, top);
  EXPECT_EQ(bg_[2].col, mid);
  EXPECT_EQ(bg_[3].col, mid);
  EXPECT_FLOAT_EQ(bg_[2].pos.y, 20 + 0.42f * 200);
  // Lower band the other way round.
  EXPECT_EQ(bg_[4].col, mid);
  EXPECT_EQ(bg_[6].col, top);
  EXPECT_FLOAT_EQ(bg_[6].pos.y, 220);
  // The glow: 90 pixels of accent at a tenth of its alpha, fading out.
  EXPECT_EQ(bg_[8].col, Packed(theme_.accent, 0.1f));
  EXPECT_EQ(bg_[10].col >> 24, 0u);
  EXPECT_FLOAT_EQ(bg_[10].pos.y, 110);
  std::vector<float> ys = LineYs(fg_);
  ASSERT_EQ(ys.size(), 67u) << "a line every 3 pixels of 200";
  EXPECT_FLOAT_EQ(ys.front(), 20);
  EXPECT_FLOAT_EQ(ys.back(), 218);
  EXPECT_EQ(fg_[0].col, Packed(theme_.scanline));
}

TEST_F(BackdropFrame, TenPixelsHighGivesFourScanlines) {
  Frame(ImVec2(0, 5), ImVec2(320, 10));
  EXPECT_EQ(LineYs(fg_), (std::vector<float>{5, 8, 11, 14}));
}

TEST_F(BackdropFrame, WavesOnlyForKindTwoAndScanlinesOnlyWhenSet) {
  theme_.background_kind = 2;
  theme_.scanlines = 0;
  Frame(ImVec2(0, 0), ImVec2(320, 240));
  EXPECT_TRUE(fg_.empty());
  ASSERT_EQ(bg_.size(), 12u + 4 * 96 * 4);
  for (int i = 0; i < 4; i++) {
    const ImDrawVert &first = bg_[12 + size_t(i) * 96 * 4];
    EXPECT_EQ(first.col, IM_COL32(155, 210, 242, 48 - 8 * i)) << i;
    // A line quad is as thick as its wave's width, 14, 12, 10, 8.
    const ImDrawVert &v0 = bg_[12 + size_t(i) * 96 * 4], &v3 = bg_[12 + size_t(i) * 96 * 4 + 3];
    float thick = std::hypot(v3.pos.x - v0.pos.x, v3.pos.y - v0.pos.y);
    EXPECT_NEAR(thick, float(14 - 2 * i), 0.05f) << i;
  }
  // Any other kind draws like 0.
  theme_.background_kind = 7;
  theme_.scanlines = 1;
  Frame(ImVec2(0, 0), ImVec2(320, 240));
  EXPECT_EQ(bg_.size(), 12u);
  EXPECT_EQ(LineYs(fg_).size(), 80u);
}

TEST_F(BackdropFrame, KindOneIsTheSceneAloneWithoutScanlines) {
  theme_.background_kind = 1;
  theme_.scanlines = 1;
  Frame(ImVec2(0, 0), ImVec2(320, 240));
  EXPECT_TRUE(fg_.empty()) << "no scanlines over the scene";
  ASSERT_GE(bg_.size(), 4u);
  EXPECT_EQ(bg_[0].col, IM_COL32(22, 22, 24, 255)) << "the base fill comes first";
  // Every column top shows 24 tiles, half of each colour.
  EXPECT_EQ(CountColour(bg_, IM_COL32(235, 237, 244, 18)), 90 * 12 * 4);
  EXPECT_EQ(CountColour(bg_, IM_COL32(9, 12, 20, 22)), 90 * 12 * 4);
  int shadows = CountColour(bg_, IM_COL32(8, 12, 25, 92)) / 4;
  EXPECT_GT(shadows, 0);
  EXPECT_LE(shadows, 90 * 4);
  // Lights: seven of each inner colour.
  EXPECT_EQ(CountColour(bg_, IM_COL32(225, 228, 242, 130)), 7 * 8);
}

TEST_F(BackdropFrame, SceneTimeAndEdgeCases) {
  ImGui::NewFrame();
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  auto draw = [&](float t) {
    dl->_ResetForNewFrame();
    dl->PushClipRectFullScreen();
    draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(320, 240), t);
    return std::vector<ImDrawVert>(dl->VtxBuffer.begin(), dl->VtxBuffer.end());
  };
  auto same = [](const std::vector<ImDrawVert> &a, const std::vector<ImDrawVert> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].col != b[i].col) return false;
    }
    return true;
  };
  std::vector<ImDrawVert> at0 = draw(0);
  EXPECT_TRUE(same(at0, draw(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(same(at0, draw(std::numeric_limits<float>::infinity())));
  EXPECT_FALSE(same(at0, draw(2.5f))) << "the scene moves";
  EXPECT_TRUE(same(draw(2.5f), draw(2.5f))) << "and depends only on t";

  // A null list or an empty area draws nothing and leaves the clip stack.
  dl->_ResetForNewFrame();
  dl->PushClipRectFullScreen();
  int clips = dl->_ClipRectStack.Size;
  draw_ps2_startup_background(nullptr, ImVec2(0, 0), ImVec2(320, 240), 0);
  draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(0, 240), 0);
  draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(320, -1), 0);
  EXPECT_EQ(dl->VtxBuffer.Size, 0);
  EXPECT_EQ(dl->_ClipRectStack.Size, clips);
  draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(320, 240), 0);
  EXPECT_EQ(dl->_ClipRectStack.Size, clips) << "push and pop pair up";
  ImGui::EndFrame();
}

TEST_F(BackdropFrame, SideFadesRiseFromTheBaseColourAtTheGround) {
  // With fill anti-aliasing on, the fringe vertices are recoloured too:
  // no vertex of the scene keeps a side's flat colour at its ground edge.
  ImGui::GetStyle().AntiAliasedFill = true;
  ImGui::NewFrame();
  ImDrawList *dl = ImGui::GetBackgroundDrawList();
  draw_ps2_startup_background(dl, ImVec2(0, 0), ImVec2(320, 240), 0);
  int base_opaque = 0, base_fringe = 0;
  for (const ImDrawVert &v : dl->VtxBuffer) {
    if ((v.col & 0x00FFFFFF) == (IM_COL32(22, 22, 24, 0) & 0x00FFFFFF)) {
      if ((v.col >> 24) == 255) base_opaque++;
      if ((v.col >> 24) == 0) base_fringe++;
    }
  }
  // The base fill has 4 vertices; the ground corners of the sides add many
  // more opaque ones, and their fringes keep alpha 0 in the base colour.
  EXPECT_GT(base_opaque, 4 + 90);
  EXPECT_GT(base_fringe, 90);
  ImGui::EndFrame();
}

}  // namespace
