// Display colour tables.  Building a table costs 32K colour conversions in
// double precision; it happens once per profile change, never per frame.
#include "ppu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct Chroma {
  double x, y;
};
struct Primaries {
  Chroma red, green, blue, white;
};
// A row holds the exponent and multiplier build() uses to turn a 5-bit level into linear light,
// and the black lift encode() adds. The all-zero raw row only supplies names, since its zero
// primaries would make xyz_of() divide by zero.
struct Profile {
  const char *name;
  const char *displayName;
  double gamma, gain, black;
  Primaries primaries;
};

constexpr Primaries kSrgb = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};

// A row's position is its kind number, and the range checks below spell out 0 to 3, so a new row
// means changing them too.
const Profile kProfiles[4] = {
    {"raw", "Raw", 0, 0, 0, {}},
    {"crt", "CRT", 2.4, 0.92, 0.004, {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}},
    {"composite", "Composite", 2.5, 0.9, 0.012,
     {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}},
    {"trinitron", "Trinitron", 2.35, 0.95, 0.002,
     {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}},
};

uint32_t *g_lut = nullptr;  // index B * 1024 + G * 32 + R; kept once allocated
// True only after build() has filled the table, so the mapping loop can read g_lut without a null
// check.
bool g_active = false;

using Mat3 = double[3][3];

// Inverse by cofactors; a singular matrix (never met with real primaries)
// gives zeros.
void mat_inverse(Mat3 out, const Mat3 m) {
  double c[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      // Wrapping the indices gives each cofactor its sign already: for i = 0, j = 1 it is m[1][2]
      // * m[2][0] - m[1][0] * m[2][2], the minor negated.
      int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    }
  double det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i][j] = det != 0 ? c[j][i] / det : 0;
}

void mat_mul(Mat3 out, const Mat3 a, const Mat3 b) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void xyz_of(const Chroma &c, double v[3]) {
  v[0] = c.x / c.y;
  v[1] = 1;
  v[2] = (1 - c.x - c.y) / c.y;
}

// RGB to XYZ for the primaries: RGB (1, 1, 1) lands on the white with Y = 1.
void rgb_to_xyz(Mat3 out, const Primaries &p) {
  Mat3 cols;
  const Chroma *prim[3] = {&p.red, &p.green, &p.blue};
  for (int j = 0; j < 3; j++) {
    double v[3];
    xyz_of(*prim[j], v);
    for (int i = 0; i < 3; i++) cols[i][j] = v[i];
  }
  double w[3], s[3];
  xyz_of(p.white, w);
  Mat3 inv;
  mat_inverse(inv, cols);
  // Solves cols * s = w, so the three scaled primaries add up to the white point.
  for (int i = 0; i < 3; i++) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out[i][j] = cols[i][j] * s[j];
}

uint32_t encode(double v, double black) {
  // A colour outside the sRGB gamut can come out of the matrix negative; it is clipped here,
  // before the lift.
  if (v < 0) v = 0;
  // The lift is applied in linear light, before the sRGB curve, and squeezes the range so that
  // white stays 1. With black 0.002, an input of 0 becomes 12.92 * 0.002 * 255 + 0.5 = 7.09,
  // stored as 7.
  double e = (v < 1 ? v : 1) * (1 - black) + black;
  if (e >= 1)
    e = 1;
  else if (e <= 0.0031308)
    e = 12.92 * e;
  else
    e = 1.055 * std::pow(e, 1 / 2.4) - 0.055;
  return static_cast<uint32_t>((e < 1 ? e : 1) * 255 + 0.5);
}

bool build(int kind) {
  if (!g_lut) {
    g_lut = static_cast<uint32_t *>(malloc(32768 * sizeof(uint32_t)));
    if (!g_lut) {
      g_active = false;
      return false;
    }
  }
  if (kind < 1 || kind > 3) return false;
  const Profile &pr = kProfiles[kind];
  Mat3 display, srgb, srgbInv, conv;
  rgb_to_xyz(display, pr.primaries);
  rgb_to_xyz(srgb, kSrgb);
  mat_inverse(srgbInv, srgb);
  // Applied right to left: profile RGB to XYZ, then XYZ to sRGB. All the profiles share the white
  // of kSrgb, so equal inputs stay grey.
  mat_mul(conv, srgbInv, display);
  double level[32];
  for (int c = 0; c < 32; c++) {
    double v = std::pow(c / 31.0, pr.gamma) * pr.gain;
    level[c] = v < 1 ? v : 1;
  }
  for (uint32_t i = 0; i < 32768; i++) {
    // Red is in the index's low five bits, but the loop below shifts it in first, so entries are
    // 0x00RRGGBB.
    double in[3] = {level[i & 31], level[(i >> 5) & 31], level[i >> 10]};
    uint32_t out = 0;
    for (int k = 0; k < 3; k++) {
      double v = conv[k][0] * in[0] + conv[k][1] * in[1] + conv[k][2] * in[2];
      out = out << 8 | encode(v, pr.black);
    }
    g_lut[i] = out;
  }
  return true;
}

}  // namespace

bool snes_color_lut_kind_from_name(const char *name, int *kind) {
  if (!name || !kind) return false;
  for (int k = 0; k < 4; k++) {
    if (strcmp(name, kProfiles[k].name) == 0) {
      *kind = k;
      return true;
    }
  }
  return false;
}

const char *snes_color_lut_kind_name(int kind) {
  return kind >= 0 && kind <= 3 ? kProfiles[kind].displayName : "Raw";
}

int snes_color_lut_setup_kind(int kind) {
  // Cleared first, so a raw, unknown or failed choice leaves the mapping as a plain copy.
  g_active = false;
  if (kind == kSnesColorLutRaw) return 0;
  if (kind < 1 || kind > 3) return -1;
  if (!build(kind)) return -1;
  g_active = true;
  return 1;
}

// Read at each call: setup is the one-time act of choosing a profile.
int snes_color_lut_setup() {
  int kind;
  const char *v = getenv("DIDEDIRORO_SCREEN");
  // These cases return before the setup call, so a table already active stays active.
  if (!v || !snes_color_lut_kind_from_name(v, &kind) || kind == kSnesColorLutRaw) return 0;
  return snes_color_lut_setup_kind(kind) == 1 ? 1 : 0;
}

bool snes_color_lut_active() { return g_active; }

void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count) {
  if (!src || !dst) return;
  if (!g_active) {
    // memmove lets the two buffers overlap.
    if (src != dst) memmove(dst, src, count * sizeof *dst);
    return;
  }
  for (size_t i = 0; i < count; i++) {
    uint32_t p = src[i];
    // Keeps the top five bits of each channel: 0xFF8000 has red 31, green 16 and blue 0, so the
    // index is 16 * 32 + 31 = 543.
    uint32_t index = ((p >> 3) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 19) & 31);
    // The entry's top byte is zero, so the source pixel's own passes through unchanged.
    dst[i] = (p & 0xFF000000u) | g_lut[index];
  }
}
