// Shader presets on a real GL context (a private Xvfb with Mesa's software
// driver), read back with glReadPixels: the presenter through a
// pass-through preset, the viewport scale, history frames, lookup images,
// compile failures and the shipped preset.  They build into an executable
// of their own: linked beside the host's other display tests, that
// executable now and then crashed in its leak check at exit.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/glsl_shader.h"
#include "host/host_gl_local.h"
#include "host/host_local.h"
#include "support/test_support.h"
#include "../host/gl_session.h"
#include "../host/xvfb_display.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>


namespace {

constexpr int kWinW = 512, kWinH = 448;

// One file for both stages, as presets write them; BODY is the fragment's main.
std::string PassShader(const std::string &declarations, const std::string &body) {
  return "#if defined(VERTEX)\n"
         "in vec4 VertexCoord;\nin vec4 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n" +
         declarations + "void main() { " + body + " }\n#endif\n";
}

class PresetGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb;
    if (!skvtest::XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    ASSERT_TRUE(gl_.Open(kWinW, kWinH, &error)) << error;
  }
  void TearDown() override {
    g_config.shader = nullptr;
    gl_.Close();
    ConfigResetForTests();
  }

  void Write(const std::string &name, const std::string &text) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.file(name), text.data(), text.size()));
  }
  GlslShader *Load(const std::string &name) {
    testing::internal::CaptureStderr();
    GlslShader *s = GlslShader_CreateFromFile(dir_.file(name).c_str());
    err_ = testing::internal::GetCapturedStderr();
    return s;
  }

  // A texture of 0x00RRGGBB pixels, top row first.
  static GlslShaderTexture MakeTexture(const std::vector<uint32_t> &pixels, int w, int h) {
    GlslShaderTexture t = {0, uint16_t(w), uint16_t(h)};
    gl::GenTextures(1, &t.name);
    Upload(t, pixels);
    return t;
  }
  static void Upload(const GlslShaderTexture &t, const std::vector<uint32_t> &pixels) {
    gl::BindTexture(GL_TEXTURE_2D, t.name);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   pixels.data());
    gl::BindTexture(GL_TEXTURE_2D, 0);
  }

  // The window as 0x00RRGGBB, top row first.
  static std::vector<uint32_t> Window() {
    std::vector<uint8_t> raw(size_t(kWinW) * kWinH * 4);
    EXPECT_TRUE(OpenGLRenderer_ReadOutput(raw.data(), kWinW, kWinH));
    return skvtest::TopDownFromGl(raw, kWinW, kWinH);
  }
  static void ClearWindow() {
    gl::Viewport(0, 0, kWinW, kWinH);
    gl::ClearColor(0, 0, 0, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT);
  }

  // A 256x224 frame with no two neighbours alike, so any resampling shows.
  static std::vector<uint32_t> NoiseFrame() {
    std::vector<uint32_t> frame(256 * 224);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    return frame;
  }

  // Presents one frame through the presenter and reads the window.
  static std::vector<uint32_t> Present(const std::vector<uint32_t> &frame, int w, int h) {
    uint32_t *pixels = nullptr;
    int pitch = 0;
    OpenGLRenderer_BeginDraw(w, h, &pixels, &pitch);
    EXPECT_NE(pixels, nullptr);
    if (pixels) memcpy(pixels, frame.data(), frame.size() * 4);
    OpenGLRenderer_Compose();
    return Window();
  }

  skvtest::GlPresenterWindow gl_;
  skvtest::TempDir dir_;
  std::string err_;
};

TEST_F(PresetGl, TwoPassPassThroughPresetShowsThePictureOfNoPreset) {
  const std::vector<uint32_t> frame = NoiseFrame();
  std::vector<uint32_t> plain = Present(frame, 256, 224);

  Write("copy.glsl", PassShader("", "FragColor = vec4(texture(Texture, uv).rgb, 1.0);"));
  Write("two.glslp", "shaders = 2\nshader0 = copy.glsl\nscale_type0 = source\nshader1 = copy.glsl\n");
  std::string path = dir_.file("two.glslp");
  g_config.shader = &path[0];
  OpenGLRenderer_Reconfigure();
  std::vector<uint32_t> through = Present(frame, 256, 224);
  ASSERT_EQ(plain.size(), through.size());
  int differing = 0;
  std::string first;
  for (size_t i = 0; i < plain.size(); i++)
    if (plain[i] != through[i] && differing++ == 0)
      first = "first at (" + std::to_string(i % kWinW) + ", " + std::to_string(i / kWinW) + "): " +
              std::to_string(plain[i]) + " vs " + std::to_string(through[i]);
  EXPECT_EQ(differing, 0) << first << " " << err_;
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

// A preset whose lookup image cannot be read is not applied as a whole:
// the presenter says so once and shows the picture of no preset.
TEST_F(PresetGl, APresetWhoseLookupImageCannotBeReadIsNotApplied) {
  const std::vector<uint32_t> frame = NoiseFrame();
  std::vector<uint32_t> plain = Present(frame, 256, 224);
  Write("red.glsl", PassShader("uniform sampler2D lut;\n", "FragColor = vec4(1.0, 0.0, 0.0, 1.0) + texture(lut, uv);"));
  Write("red.glslp", "shaders = 1\nshader0 = red.glsl\ntextures = lut\nlut = gone.png\n");
  std::string path = dir_.file("red.glslp");
  g_config.shader = &path[0];
  testing::internal::CaptureStderr();
  OpenGLRenderer_Reconfigure();
  std::vector<uint32_t> shown = Present(frame, 256, 224);
  OpenGLRenderer_Reconfigure();  // the same preset again: not said again
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to read PNG '" + dir_.file("gone.png") + "': No such file or directory\n"),
            std::string::npos)
      << err;
  const std::string line = "[video] The shader " + path +
                           " is not applied: it could not be loaded, and the picture is drawn without it\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  EXPECT_TRUE(shown == plain) << "the picture is drawn without the preset";
}

TEST_F(PresetGl, ViewportScaleDrawsIntoTheRectangleWithTwiceItsSizeAsOutputSize) {
  Write("size.glsl", PassShader("uniform vec2 OutputSize;\n",
                                "FragColor = vec4(OutputSize == vec2(400.0, 200.0) ? 1.0 : 0.0, 0.0, 0.0, 1.0);"));
  Write("p.glslp", "shaders = 1\nshader0 = size.glsl\nscale_type0 = viewport\nscale0 = 2\n");
  GlslShader *s = Load("p.glslp");
  ASSERT_NE(s, nullptr) << err_;
  GlslShaderTexture input = MakeTexture(std::vector<uint32_t>(16, 0x123456), 4, 4);
  ClearWindow();
  GlslShaderTexture picture = input;
  GlslShader_Render(s, &picture, 20, 30, 200, 100);  // y from the bottom
  std::vector<uint32_t> w = Window();
  int inside_red = 0, outside_black = 0, inside = 0, outside = 0;
  for (int y = 0; y < kWinH; y++)
    for (int x = 0; x < kWinW; x++) {
      int gl_y = kWinH - 1 - y;
      bool in = x >= 20 && x < 220 && gl_y >= 30 && gl_y < 130;
      uint32_t p = w[size_t(y) * kWinW + x];
      if (in) inside++, inside_red += p == 0xFF0000;
      else outside++, outside_black += p == 0;
    }
  EXPECT_EQ(inside_red, inside);
  EXPECT_EQ(outside_black, outside);
  GlslShader_Destroy(s);
  gl::DeleteTextures(1, &input.name);
}

TEST_F(PresetGl, PrevShowsThePreviousFrameAndHandedTexturesStayTheCallers) {
  Write("prev.glsl", PassShader("uniform sampler2D PrevTexture;\n",
                                "FragColor = vec4(texture(PrevTexture, uv).rgb, 1.0);"));
  Write("p.glslp", "shaders = 1\nshader0 = prev.glsl\n");
  GlslShader *s = Load("p.glslp");
  ASSERT_NE(s, nullptr) << err_;
  EXPECT_EQ(s->history_depth, 1);
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  GlslShaderTexture first = MakeTexture(std::vector<uint32_t>(16, colours[0]), 4, 4);
  GlslShaderTexture picture = first;
  std::vector<uint32_t> handed;
  for (int frame = 0; frame < 4; frame++) {
    SCOPED_TRACE(frame);
    if (frame > 0) {
      // Draw this frame into the texture handed back.
      ASSERT_NE(picture.name, 0u);
      picture.width = picture.height = 4;
      Upload(picture, std::vector<uint32_t>(16, colours[frame]));
    }
    handed.push_back(picture.name);
    ClearWindow();
    GlslShader_Render(s, &picture, 0, 0, kWinW, kWinH);
    if (frame > 0) EXPECT_EQ(Window()[size_t(kWinH / 2) * kWinW + kWinW / 2], colours[frame - 1]);
  }
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
  GlslShader_Destroy(s);
  EXPECT_TRUE(gl::IsTexture(first.name)) << "a texture handed in was deleted with the preset";
  gl::DeleteTextures(1, &first.name);
}

TEST_F(PresetGl, GreyAndGreyAlphaImagesReadAsRgba) {
  struct Case {
    int channels;
    std::vector<uint8_t> texel;
    uint32_t shown;  // red = r, green = g, blue = alpha
  } cases[] = {{1, {0x80}, 0x8080FF}, {2, {0x40, 0xC0}, 0x4040C0}};
  Write("lut.glsl", PassShader("uniform sampler2D lut;\n",
                               "vec4 t = texture(lut, uv); FragColor = vec4(t.r, t.g, t.a, 1.0);"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.channels);
    std::vector<uint8_t> image;
    for (int i = 0; i < 4; i++) image.insert(image.end(), c.texel.begin(), c.texel.end());
    ASSERT_TRUE(stbi_write_png(dir_.file("lut.png").c_str(), 2, 2, c.channels, image.data(), 2 * c.channels));
    Write("p.glslp", "shaders = 1\nshader0 = lut.glsl\ntextures = lut\nlut = lut.png\n");
    GlslShader *s = Load("p.glslp");
    ASSERT_NE(s, nullptr) << err_;
    GlslShaderTexture input = MakeTexture(std::vector<uint32_t>(4, 0), 2, 2);
    ClearWindow();
    GlslShader_Render(s, &input, 0, 0, kWinW, kWinH);
    EXPECT_EQ(Window()[size_t(kWinH / 2) * kWinW + kWinW / 2], c.shown);
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
    GlslShader_Destroy(s);
    gl::DeleteTextures(1, &input.name);
  }
}

TEST_F(PresetGl, BadShadersAndImagesAreReportedWithoutLeavingAGlError) {
  Write("bad.glsl", PassShader("", "FragColor = undefined_thing;"));
  Write("bad.glslp", "shaders = 1\nshader0 = bad.glsl\n");
  GlslShader *s = Load("bad.glslp");
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(err_.find("Error compiling fragment shader in file 'bad.glsl':\n"), std::string::npos) << err_;
  EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));

  // A lookup image that cannot be used refuses the preset with the reason
  // (its passes would sample an empty texture), and the presenter keeps
  // its own program.
  Write("ok.glsl", PassShader("uniform sampler2D lut;\n", "FragColor = texture(lut, uv);"));
  Write("nopng.png", "not a png");
  struct Case {
    const char *image;
    const char *reason;
  } cases[] = {{"nopng.png", "it is not a PNG picture"}, {"gone.png", "No such file or directory"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image);
    Write("img.glslp", std::string("shaders = 1\nshader0 = ok.glsl\ntextures = lut\nlut = ") + c.image + "\n");
    s = Load("img.glslp");
    EXPECT_EQ(s, nullptr);
    GlslShader_Destroy(s);
    EXPECT_EQ(err_, "Unable to read PNG '" + dir_.file(c.image) + "': " + c.reason + "\n");
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(PresetGl, ShippedCrispPresetKeepsPixelSizesEqualWithBlendedEdges) {
  std::string preset = std::string(SKV_SOURCE_DIR) + "/assets/shaders/Crisp (sharp bilinear).glslp";
  testing::internal::CaptureStderr();
  GlslShader *s = GlslShader_CreateFromFile(preset.c_str());
  err_ = testing::internal::GetCapturedStderr();
  ASSERT_NE(s, nullptr) << err_;
  // 8 alternating texels at non-integer factors: the whole prescale 2 and 6.
  std::vector<uint32_t> row(8);
  for (int i = 0; i < 8; i++) row[i] = i & 1 ? 0xFFFFFF : 0;
  GlslShaderTexture input = MakeTexture(row, 8, 1);
  struct Case {
    int width, prescale;
  } cases[] = {{20, 2}, {52, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    ClearWindow();
    GlslShaderTexture picture = input;
    GlslShader_Render(s, &picture, 0, 0, c.width, 1);
    std::vector<uint32_t> w = Window();
    const uint32_t *out = &w[size_t(kWinH - 1) * kWinW];
    // Each texel keeps a flat run of its own colour covering (1 - 1/prescale)
    // of its width, the same for every texel give or take the pixel grid; only
    // the band between runs is blended, where plain nearest would show none.
    double ratio = double(c.width) / 8, flat = (1 - 1.0 / c.prescale) * ratio;
    int runs[8] = {}, blended = 0;
    for (int x = 0; x < c.width; x++) {
      uint32_t p = out[x];
      if (p == 0 || p == 0xFFFFFF) runs[(x * 8) / c.width]++;
      else blended++;
    }
    for (int t = 0; t < 8; t++) {
      EXPECT_GE(runs[t], int(std::floor(flat))) << "texel " << t;
      EXPECT_LE(runs[t], int(std::ceil(flat))) << "texel " << t;
    }
    EXPECT_GT(blended, 0);
  }
  GlslShader_Destroy(s);
  gl::DeleteTextures(1, &input.name);
}

}  // namespace
