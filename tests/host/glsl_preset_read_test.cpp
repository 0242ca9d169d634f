// The preset and shader-file readers, without GL: keys and their
// messages, pass indices, parameters and their clamping, includes and the
// nesting stop.  Small files in a scratch folder show each rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/glsl_shader.h"
#include "host/host_gl_local.h"
#include "support/test_support.h"

namespace {

constexpr char kShader[] = "void main() {}\n";

class PresetRead : public ::testing::Test {
 protected:
  void Write(const std::string &name, const std::string &text) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir_.file(name), text.data(), text.size()));
  }
  // Reads the preset, capturing what it printed.
  GlslShader *Read(const std::string &name) {
    testing::internal::CaptureStderr();
    GlslShader *s = GlslShader_ReadPreset(dir_.file(name).c_str());
    err_ = testing::internal::GetCapturedStderr();
    return s;
  }
  skvtest::TempDir dir_;
  std::string err_;
};

TEST_F(PresetRead, PassCountOutsideOneToTwentyOrNotFirstFailsTheLoad) {
  struct Case {
    const char *text;
    const char *extra_message;  // printed before the failure line, or ""
  } cases[] = {
      {"shaders = 0\nshader0 = a.glsl\n", ""},
      {"shaders = 21\nshader0 = a.glsl\n", ""},
      {"shaders = two\n", ""},
      {"shader0 = a.glsl\nshaders = 1\n", ":1: Expecting 'shaders'\n"},
      {"# only a comment\n\n", ""},
  };
  Write("a.glsl", kShader);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Write("p.glslp", c.text);
    GlslShader *s = Read("p.glslp");
    EXPECT_EQ(s, nullptr);
    GlslShader_Destroy(s);
    std::string path = dir_.file("p.glslp");
    std::string expected = (*c.extra_message ? path + c.extra_message : "") + "Unable to read file '" + path + "'\n";
    EXPECT_EQ(err_, expected);
  }
}

TEST_F(PresetRead, IndexedKeysFillTheirPassesAndBadLinesAreReportedWithTheirNumbers) {
  Write("a.glsl", kShader);
  Write("b.glsl", kShader);
  Write("p.glslp",
        "shaders = \"2\"   # two passes\n"
        "shader0 = \"a.glsl\"\n"
        "shader1 = b.glsl\n"
        "\n"
        "shader2 = c.glsl\n"             // line 5: index past the count
        "filter_linear0 = true\n"
        "filter_linear1 = false\n"
        "scale_type0 = VIEWPORT\n"
        "scale_type_y1 = absolute\n"
        "scale_type_x1 = bogus\n"
        "scale1 = 3.5\n"
        "scale_y1 = 240\n"
        "wrap_mode0 = Repeat\n"
        "wrap_mode1 = mirrored\n"
        "mipmap_input1 = 1\n"
        "frame_count_mod1 = 4\n"
        "float_framebuffer0 = true\n"
        "srgb_framebuffer1 = true\n"
        "alias0 = first\n"
        "no equals sign\n"               // line 20
        "Shader0 = x.glsl\n"             // line 21: keys are case-sensitive
        "scale01 = 2\n");                // line 22: index 1 written as 01 is still pass 2
  GlslShader *s = Read("p.glslp");
  ASSERT_NE(s, nullptr) << err_;
  std::string path = dir_.file("p.glslp");
  EXPECT_EQ(err_, path + ":5: Unknown key 'shader2'\n" + path + ":20: Expecting key=value\n" + path +
                      ":21: Unknown key 'Shader0'\n");
  ASSERT_EQ(s->n_pass, 2);
  const GlslPass &a = s->pass[1], &b = s->pass[2];
  EXPECT_STREQ(a.path, "a.glsl");
  EXPECT_STREQ(b.path, "b.glsl");
  EXPECT_EQ(a.filter, 0x2601u);  // linear
  EXPECT_EQ(b.filter, 0x2600u);  // nearest
  EXPECT_EQ(a.scale_type_x, kGlslScaleViewport);
  EXPECT_EQ(a.scale_type_y, kGlslScaleViewport);
  EXPECT_EQ(b.scale_type_x, kGlslScaleUnset);
  EXPECT_EQ(b.scale_type_y, kGlslScaleAbsolute);
  EXPECT_FLOAT_EQ(a.scale_x, 1.0f);
  EXPECT_FLOAT_EQ(b.scale_x, 2.0f);
  EXPECT_FLOAT_EQ(b.scale_y, 2.0f);
  EXPECT_EQ(a.wrap_mode, 0x2901u);  // repeat
  EXPECT_EQ(b.wrap_mode, 0x812Du);  // anything else: clamp to border
  EXPECT_TRUE(b.mipmap_input);
  EXPECT_EQ(b.frame_count_mod, 4);
  EXPECT_TRUE(a.float_framebuffer);
  EXPECT_TRUE(b.srgb_framebuffer);
  EXPECT_STREQ(b.source, kShader);
  GlslShader_Destroy(s);
}

// A comment starts at a '#' outside double quotes: a quoted name keeps its
// '#', and never loads the file its first part names.
TEST_F(PresetRead, AQuotedValueKeepsItsHash) {
  Write("a#b.glsl", kShader);
  Write("a", "// the wrong file\n");
  struct Case {
    const char *line, *path;
  } cases[] = {
      {"shader0 = \"a#b.glsl\"", "a#b.glsl"},
      {"shader0 = \"a#b.glsl\"  # the pass", "a#b.glsl"},
      {"shader0 = a#b.glsl", "a"},                      // unquoted: the rest is a comment
      {"shader0 = \"a#b.glsl", "a#b.glsl"},             // no closing quote: the rest of the line
      {"alias0 = \"x\" # \"y\"\nshader0 = a#b.glsl", "a"},  // the comment's quotes do not count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Write("p.glslp", std::string("shaders = 1 # \"one\n") + c.line + "\n");
    GlslShader *s = Read("p.glslp");
    ASSERT_NE(s, nullptr) << err_;
    EXPECT_STREQ(s->pass[1].path, c.path);
    EXPECT_EQ(err_, "");
    GlslShader_Destroy(s);
  }
}

TEST_F(PresetRead, ParseConfigKeyPassAcceptsOnlyDigitsBelowThePassCount) {
  GlslShader s = {};
  s.n_pass = 3;
  struct Case {
    const char *key;
    int record;  // 0 = none
  } cases[] = {{"scale0", 1}, {"scale2", 3}, {"scale3", 0}, {"scale", 0}, {"scale_x0", 0},
               {"scale1a", 0}, {"scale-1", 0}, {"scale99999999999999999999", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    GlslPass *p = ParseConfigKeyPass(&s, c.key, "scale");
    EXPECT_EQ(p, c.record ? &s.pass[c.record] : nullptr);
  }
}

TEST_F(PresetRead, ParameterValuesComeFromThePresetOnlyWhenNamedEarlier) {
  Write("a.glsl",
        "#pragma parameter GIVEN \"Given by the preset\" 0.25 0.0 1.0\n"
        "#pragma parameter \"QUOTED\" \"Initial from the shader\" 0.5 0.0 2.0 0.1\n"
        "#pragma parameter UPSIDE \"Minimum above maximum\" 0.5 3.0 1.0\n"
        "#pragma parameter HIGH \"Minimum above maximum, value above both\" 6.0 3.0 1.0\n"
        "#pragma parameter BIG \"Clamped to maximum\" 9.0 0.0 4.0\n"
        "#pragma parameter BROKEN no description 1 2 3\n"
        "uniform float GIVEN;\n");
  Write("p.glslp",
        "shaders = 1\n"
        "shader0 = a.glsl\n"
        "LATE = 0.7\n"                 // line 3: not named yet
        "parameters = GIVEN;LATE; ;\n"
        "GIVEN = 0.75\n"
        "LATE = 0.6\n"
        "textures = lut\n"
        "textures = other\n");         // line 8: a second textures line
  GlslShader *s = Read("p.glslp");
  ASSERT_NE(s, nullptr) << err_;
  std::string path = dir_.file("p.glslp");
  EXPECT_EQ(err_, path + ":3: Unknown key 'LATE'\n" + path + ":8: Unknown key 'textures'\n" + dir_.file("a.glsl") +
                      ":6: Malformed #pragma parameter\n");
  struct Expect {
    const char *name;
    float value;
  } expected[] = {{"GIVEN", 0.75f}, {"LATE", 0.0f}, {"QUOTED", 0.5f}, {"UPSIDE", 3.0f}, {"HIGH", 3.0f}, {"BIG", 4.0f}};
  ASSERT_EQ(s->n_param, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_STREQ(s->params[i].name, expected[i].name);
    EXPECT_FLOAT_EQ(s->params[i].value, expected[i].value) << expected[i].name;
  }
  EXPECT_EQ(s->n_texture, 1);
  // Pragma lines are not kept in the text.
  EXPECT_STREQ(s->pass[1].source, "uniform float GIVEN;\n");
  GlslShader_Destroy(s);
}

// A texture key names a texture by its whole name first: a texture whose
// name is another's with a suffix gets its own picture, and each suffix
// key still reaches the texture it follows.
TEST_F(PresetRead, EachTextureKeyNamesItsOwnTexture) {
  Write("a.glsl", kShader);
  Write("p.glslp",
        "shaders = 1\n"
        "shader0 = a.glsl\n"
        "textures = \"LUT;LUT_linear;LUT_mipmap\"\n"
        "LUT = lut.png\n"
        "LUT_linear = lut_linear.png\n"
        "LUT_mipmap = lut_mipmap.png\n"
        "LUT_linear_linear = true\n"
        "LUT_mipmap_mipmap = true\n"
        "LUT_wrap_mode = repeat\n");
  GlslShader *s = Read("p.glslp");
  ASSERT_NE(s, nullptr) << err_;
  EXPECT_EQ(err_, "");
  ASSERT_EQ(s->n_texture, 3);
  struct Expect {
    const char *name, *path;
    uint32_t filter, wrap;
    uint8_t mipmap;
  } const expected[] = {
      {"LUT", "lut.png", GL_NEAREST, GL_REPEAT, 0},
      {"LUT_linear", "lut_linear.png", GL_LINEAR, GL_CLAMP_TO_BORDER, 0},
      {"LUT_mipmap", "lut_mipmap.png", GL_NEAREST, GL_CLAMP_TO_BORDER, 1},
  };
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(s->textures[i].name, expected[i].name);
    ASSERT_NE(s->textures[i].path, nullptr);
    EXPECT_STREQ(s->textures[i].path, expected[i].path);
    EXPECT_EQ(s->textures[i].filter, expected[i].filter);
    EXPECT_EQ(s->textures[i].wrap_mode, expected[i].wrap);
    EXPECT_EQ(s->textures[i].mipmap, expected[i].mipmap);
  }
  GlslShader_Destroy(s);
}

TEST_F(PresetRead, IncludesAreReadInPlaceAndASelfIncludeStops) {
  ASSERT_EQ(mkdir(dir_.file("lib").c_str(), 0755), 0);
  Write("lib/common.inc", "// common\n#include \"more.inc\"\n");
  Write("lib/more.inc", "// more");
  Write("main.glsl", "// top\n#include \"lib/common.inc\"\n#include missing.inc\n// end\n");
  GlslShader *s = Read("main.glsl");
  ASSERT_NE(s, nullptr) << err_;
  EXPECT_STREQ(s->pass[1].source, "// top\n// common\n// more\n// end\n");
  EXPECT_EQ(err_, "Unable to read file '" + dir_.file("missing.inc") + "'\n");
  GlslShader_Destroy(s);

  Write("self.glsl", "#include \"self.glsl\"\n");
  s = Read("self.glsl");
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(err_.find(dir_.file("self.glsl") + ": #include nested too deeply\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Couldn't read shader in file '" + dir_.file("self.glsl") + "'\n"), std::string::npos);
}

TEST_F(PresetRead, PassesWithoutPathOrReadableTextFailTheLoad) {
  Write("empty.glsl", "");
  struct Case {
    const char *text;
    std::string message;
  } cases[] = {
      {"shaders = 2\nshader0 = empty.glsl\n", "Couldn't read shader in file '" + dir_.file("empty.glsl") + "'\n"},
      {"shaders = 2\nshader1 = gone.glsl\n", "shader0 attribute missing\n"},
      {"shaders = 1\nshader0 = gone.glsl\n",
       "Unable to read file '" + dir_.file("gone.glsl") + "'\nCouldn't read shader in file '" +
           dir_.file("gone.glsl") + "'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Write("p.glslp", c.text);
    GlslShader *s = Read("p.glslp");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(err_, c.message);
  }
}

// The text a pass hands the GL driver is bounded, however its files are
// made: each kind of overgrown or non-text pass is refused with the reason
// before the driver could see it, where it was once read in whole (a NUL
// byte silently cut the rest off).
TEST_F(PresetRead, APassOverItsBoundsIsRefusedWithTheReason) {
  const std::string half(600 * 1024, 'x');
  struct Case {
    const char *name;
    std::function<void()> make;  // writes the pass file main.glsl and what it names
    std::string message;
  } cases[] = {
      {"two includes of 600 KiB each",
       [&] {
         Write("a.inc", half);
         Write("b.inc", half);
         Write("main.glsl", "#include a.inc\n#include b.inc\n");
       },
       dir_.file("b.inc") + ":1: the pass's text grows past the 1048576 bytes a pass may have\n"},
      {"one file over the bound",
       [&] { Write("main.glsl", std::string(1024 * 1024 + 1, '/')); },
       "'" + dir_.file("main.glsl") + "': it is 1048577 bytes, more than the 1048576 a shader file may have\n"},
      {"a NUL byte in the text",
       [&] { Write("main.glsl", std::string("void main() {}\n\0// the rest\n", 29)); },
       "'" + dir_.file("main.glsl") + "' holds a NUL byte: it is not shader text\n"},
      // Fifteen levels of files that each include the next one twice, within
      // the nesting limit: 32,768 reads of the last for a text of nothing.
      {"a fan of includes",
       [&] {
         for (int i = 0; i < 15; i++)
           Write("f" + std::to_string(i) + ".inc",
                 "#include f" + std::to_string(i + 1) + ".inc\n#include f" + std::to_string(i + 1) + ".inc\n");
         Write("f15.inc", "\n");
         Write("main.glsl", "#include f0.inc\n");
       },
       ": more than 256 files read for the preset's passes\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    GlslShader *s = Read("main.glsl");
    EXPECT_EQ(s, nullptr);
    GlslShader_Destroy(s);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_NE(err_.find("Couldn't read shader in file '" + dir_.file("main.glsl") + "'\n"), std::string::npos)
        << err_;
  }
  // A preset file over the bound is not read at all.
  Write("big.glslp", "shaders = 1\nshader0 = a.inc\n" + std::string(1024 * 1024, '#'));
  GlslShader *s = Read("big.glslp");
  EXPECT_EQ(s, nullptr);
  EXPECT_NE(err_.find("more than the 1048576 a shader file may have\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("Unable to read file '" + dir_.file("big.glslp") + "'\n"), std::string::npos) << err_;
}

}  // namespace
