// Display colour tables against values derived independently of the table
// builder: the published SMPTE-C (NTSC phosphor) to BT.709 matrix for the
// "crt" and "composite" primaries, and for every profile the facts that grey
// stays grey (equal D65 whites) and black shows the black level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ppu/color_lut.h"

namespace {

struct Restore {
  ~Restore() {
    snes_color_lut_setup_kind(kSnesColorLutRaw);
    unsetenv("DIDEDIRORO_SCREEN");
  }
};

// The pixel whose top five bits per channel select colour (r, g, b).
uint32_t Pixel(int r, int g, int b) {
  return static_cast<uint32_t>(r << 3) << 16 | static_cast<uint32_t>(g << 3) << 8 |
         static_cast<uint32_t>(b << 3);
}

uint32_t Lookup(int r, int g, int b) {
  uint32_t in = Pixel(r, g, b), out = 0;
  snes_color_lut_map(&in, &out, 1);
  return out;
}

int Encode(double v, double black) {
  v = std::fmin(std::fmax(v, 0), 1) * (1 - black) + black;
  v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<int>(std::fmin(v, 1) * 255 + 0.5);
}

struct ProfileCase {
  int kind;
  double gamma, gain, black;
  bool smpteC;   // primaries of SMPTE 170M
  int blackByte; // encoded black level
};
void PrintTo(const ProfileCase &c, std::ostream *os) { *os << snes_color_lut_kind_name(c.kind); }

const ProfileCase kCases[] = {
    {kSnesColorLutCrt, 2.4, 0.92, 0.004, true, 13},
    {kSnesColorLutComposite, 2.5, 0.9, 0.012, true, 29},
    {kSnesColorLutTrinitron, 2.35, 0.95, 0.002, false, 7},
};

// SMPTE 170M primaries to BT.709 / sRGB primaries, both with a D65 white.
const double kSmpteCTo709[3][3] = {
    {0.939542, 0.050181, 0.010277},
    {0.017772, 0.965793, 0.016435},
    {-0.001622, -0.004370, 1.005991},
};

void ExpectNear(uint32_t got, const int want[3], const char *what) {
  for (int k = 0; k < 3; k++) {
    int g = (got >> (16 - 8 * k)) & 0xFF;
    EXPECT_NEAR(g, want[k], 1) << what << " channel " << k;
  }
}

}  // namespace

TEST(ColorLut, NamesKindsAndRefusals) {
  Restore restore;
  struct {
    const char *name;
    bool ok;
    int kind;
  } names[] = {{"raw", true, 0}, {"crt", true, 1}, {"composite", true, 2},
               {"trinitron", true, 3}, {"CRT", false, -1}, {"", false, -1}, {"crt ", false, -1}};
  for (const auto &n : names) {
    int kind = -1;
    EXPECT_EQ(snes_color_lut_kind_from_name(n.name, &kind), n.ok) << n.name;
    EXPECT_EQ(kind, n.kind) << n.name;
  }
  int kind;
  EXPECT_FALSE(snes_color_lut_kind_from_name(nullptr, &kind));
  EXPECT_FALSE(snes_color_lut_kind_from_name("crt", nullptr));
  EXPECT_STREQ(snes_color_lut_kind_name(1), "CRT");
  EXPECT_STREQ(snes_color_lut_kind_name(3), "Trinitron");
  EXPECT_STREQ(snes_color_lut_kind_name(7), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(-1), "Raw");

  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutCrt), 1);
  EXPECT_EQ(snes_color_lut_setup_kind(4), -1);
  EXPECT_FALSE(snes_color_lut_active());
  EXPECT_EQ(snes_color_lut_setup_kind(kSnesColorLutRaw), 0);
  EXPECT_FALSE(snes_color_lut_active());
}

// The raw profile is exact: every pixel, alpha included, comes through.
TEST(ColorLut, RawProfileCopiesPixelsUnchanged) {
  Restore restore;
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutRaw), 0);
  uint32_t src[5] = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x80F80800, 0x00070707};
  uint32_t dst[5] = {};
  snes_color_lut_map(src, dst, 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(dst[i], src[i]);
  snes_color_lut_map(src, src, 5);  // in place
  EXPECT_EQ(src[2], 0x12345678u);
}

class ColorLutProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ColorLutProfile, MatchesTheDisplayModelAtSamplePoints) {
  Restore restore;
  const ProfileCase &c = GetParam();
  ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
  ASSERT_TRUE(snes_color_lut_active());

  EXPECT_EQ(Lookup(0, 0, 0), static_cast<uint32_t>(c.blackByte * 0x010101));
  // Greys: the two whites agree, so the conversion leaves (v, v, v) alone.
  for (int level : {1, 8, 16, 24, 31}) {
    int v = Encode(std::fmin(std::pow(level / 31.0, c.gamma) * c.gain, 1), c.black);
    int want[3] = {v, v, v};
    ExpectNear(Lookup(level, level, level), want, "grey");
  }
  if (c.smpteC) {
    const int samples[][3] = {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {20, 10, 5}, {3, 27, 14}};
    for (const auto &s : samples) {
      double lin[3];
      for (int k = 0; k < 3; k++) lin[k] = std::fmin(std::pow(s[k] / 31.0, c.gamma) * c.gain, 1);
      int want[3];
      for (int k = 0; k < 3; k++)
        want[k] = Encode(kSmpteCTo709[k][0] * lin[0] + kSmpteCTo709[k][1] * lin[1] +
                             kSmpteCTo709[k][2] * lin[2],
                         c.black);
      ExpectNear(Lookup(s[0], s[1], s[2]), want, "colour");
    }
  }
  // Only the top five bits of each channel choose the entry; alpha is kept.
  uint32_t in[2] = {0xAB000000u | Pixel(20, 10, 5), 0x5A000000u | Pixel(20, 10, 5) | 0x070707};
  uint32_t out[2];
  snes_color_lut_map(in, out, 2);
  EXPECT_EQ(out[0] >> 24, 0xABu);
  EXPECT_EQ(out[1] >> 24, 0x5Au);
  EXPECT_EQ(out[0] & 0xFFFFFF, out[1] & 0xFFFFFF);
  EXPECT_EQ(out[0] & 0xFFFFFF, Lookup(20, 10, 5));
}

INSTANTIATE_TEST_SUITE_P(Profiles, ColorLutProfile, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(snes_color_lut_kind_name(info.param.kind)); });

TEST(ColorLut, SetupFollowsTheScreenVariable) {
  Restore restore;
  ASSERT_EQ(snes_color_lut_setup_kind(kSnesColorLutTrinitron), 1);
  uint32_t trinitronBlack = Lookup(0, 0, 0);
  // Values that name no table leave the active one in place.
  for (const char *v : {"", "raw", "Composite", "lcd"}) {
    setenv("DIDEDIRORO_SCREEN", v, 1);
    EXPECT_EQ(snes_color_lut_setup(), 0) << v;
    EXPECT_TRUE(snes_color_lut_active()) << v;
    EXPECT_EQ(Lookup(0, 0, 0), trinitronBlack) << v;
  }
  unsetenv("DIDEDIRORO_SCREEN");
  EXPECT_EQ(snes_color_lut_setup(), 0);
  setenv("DIDEDIRORO_SCREEN", "composite", 1);
  EXPECT_EQ(snes_color_lut_setup(), 1);
  EXPECT_TRUE(snes_color_lut_active());
  EXPECT_EQ(Lookup(0, 0, 0), 29u * 0x010101);
}
