// Colour emoji.  Sections: UTF-8 decoding and the element grammar; the
// system rasteriser and its one-time probe; the flag sheet; the sprite
// table (display, restore, text-field callback); the font-atlas glyphs.
#include "launcher/launcher_emoji.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/emoji_font.h"
#include "util/image_file.h"
#include "util/text_util.h"

// --- UTF-8 and the element grammar --------------------------------------------

namespace {

// Neither emoji table nor any other element rule contains U+FFFD, so broken bytes cannot start or
// extend an element. A correctly encoded U+FFFD gives the same value and differs only by its byte
// length of 3.
constexpr uint32_t kBad = 0xFFFD;

// The code point at text[i]; *n is its byte length (1 for a malformed
// character, which decodes as U+FFFD).  i < len.
uint32_t Decode(const char *text, size_t len, size_t i, size_t *n) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(text) + i;
  size_t left = len - i;
  *n = 1;
  uint8_t b = s[0];
  if (b < 0x80) return b;
  size_t need;
  uint32_t cp, min;
  // min is the smallest code point that really needs this many bytes, which lets the final test
  // reject overlong forms. C0 80 reads as need 2 and cp 0; 0 is below 0x80, so it is malformed.
  if ((b & 0xE0) == 0xC0) {
    need = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  // A character cut off by the end of the text also reports length 1, because *n is raised only
  // after every test has passed. Callers then move on one byte and pick up again at the next valid
  // lead byte.
  if (left < need) return kBad;
  for (size_t k = 1; k < need; k++) {
    if ((s[k] & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  *n = need;
  return cp;
}

// The code point at i, or 0 past the end (0 never continues an element).
uint32_t Peek(const char *text, size_t len, size_t i, size_t *n) {
  if (i >= len) {
    *n = 0;
    return 0;
  }
  return Decode(text, len, i, n);
}

struct Range {
  uint32_t lo, hi;
};

// Emoji by default.
const Range kDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Emoji only when followed by U+FE0F.
const Range kWithSelector[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Taking the array by reference lets N be deduced, so a range added to a table needs no count kept
// beside it. Both ends of a range are inclusive, and the order of the ranges does not matter.
template <size_t N>
bool InSet(const Range (&set)[N], uint32_t cp) {
  for (const Range &r : set) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return false;
}

bool IsRegional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool IsSkinTone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
constexpr uint32_t kSelector = 0xFE0F, kKeycap = 0x20E3, kJoiner = 0x200D, kTagEnd = 0xE007F;

// Byte length of the emoji element at i, 0 when none starts there.
size_t Element(const char *text, size_t len, size_t i) {
  // The element kinds are tried in turn: keycap, flag letters, emoji by default, emoji by
  // selector. Joiners are not handled here; ovrane_emoji_scan links elements across them. In each
  // branch m is the length of the character last peeked, so j must advance by m before the next
  // Peek.
  size_t n, m;
  uint32_t cp = Peek(text, len, i, &n);
  if (n == 0) return 0;
  size_t j = i + n;
  // Digits, # and * are ordinary text unless a keycap mark follows, with or without the selector
  // between them. '1' FE0F 20E3 gives 1 + 3 + 3 = 7 bytes, while '1' alone, or '1' with just the
  // selector, gives 0.
  if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
    uint32_t next = Peek(text, len, j, &m);
    if (next == kSelector) {
      j += m;
      next = Peek(text, len, j, &m);
    }
    return next == kKeycap ? j + m - i : 0;
  }
  // Two regional letters form one flag of 8 bytes; a lone one is an element of 4 bytes by itself.
  // In a run of three, the first two pair up and the third stands alone.
  if (IsRegional(cp)) {
    uint32_t next = Peek(text, len, j, &m);
    return IsRegional(next) ? j + m - i : n;
  }
  if (InSet(kDefault, cp)) {
    uint32_t next = Peek(text, len, j, &m);
    if (next == kSelector) {
      j += m;
      next = Peek(text, len, j, &m);
    }
    // Skin tones lie inside the 1F300..1F64F range, so a tone on its own is also an element. The
    // first test keeps such a tone from absorbing a second one as its modifier.
    if (!IsSkinTone(cp) && IsSkinTone(next)) {
      j += m;
      next = Peek(text, len, j, &m);
    }
    // A tag run counts only when it is closed.
    size_t k = j;
    // k runs ahead while j stays put, so an unclosed tag run is left outside the element. For the
    // flag of England, 1F3F4 ends at j = 4, five tags take k to 24, and the closing tag makes j =
    // 28.
    while (next >= 0xE0020 && next <= 0xE007E) {
      k += m;
      next = Peek(text, len, k, &m);
    }
    if (k > j && next == kTagEnd) j = k + m;
    return j - i;
  }
  // These characters are normally drawn as text, so without the selector they are not elements.
  // 2764 FE0F gives 3 + 3 = 6 bytes, and a skin tone is accepted only after the selector.
  if (InSet(kWithSelector, cp)) {
    uint32_t next = Peek(text, len, j, &m);
    if (next != kSelector) return 0;
    j += m;
    next = Peek(text, len, j, &m);
    if (IsSkinTone(next)) j += m;
    return j - i;
  }
  return 0;
}

}  // namespace

// Finds the first emoji at or after from and extends it over each joiner that has another element
// behind it. Person, joiner and laptop become 4 + 3 + 4 = 11 bytes. A joiner with no element after
// it stays outside the result. On false, start and out_length are left untouched.
bool ovrane_emoji_scan(const char *text, size_t length, size_t from, size_t *start, size_t *out_length) {
  if (!text) return false;
  for (size_t i = from; i < length;) {
    size_t e = Element(text, length, i);
    if (e > 0) {
      size_t end = i + e;
      for (;;) {
        size_t m;
        if (Peek(text, length, end, &m) != kJoiner) break;
        size_t next = Element(text, length, end + m);
        if (next == 0) break;
        end += m + next;
      }
      if (start) *start = i;
      if (out_length) *out_length = end - i;
      return true;
    }
    // Nothing starts here, so step over one whole character. Decode reports at least 1 byte even
    // for malformed input, which guarantees that the loop ends.
    size_t n;
    Decode(text, length, i, &n);
    i += n;
  }
  return false;
}

// --- The system rasteriser ------------------------------------------------------

namespace {

constexpr int kMaxSide = 1024;
bool g_probed, g_available;

void Zero(OvraneEmojiBitmap *out) {
  if (out) *out = OvraneEmojiBitmap{0, 0, nullptr};
}

// Premultiplied B, G, R, A to straight R, G, B, A, in place.
void ToStraightRgba(uint8_t *p, size_t pixels) {
  // The colour channels trade places for each pixel, but only partial alpha needs dividing: 255
  // would change nothing and 0 would divide by zero. Red 64 at alpha 128 becomes 64 * 255 / 128 =
  // 127. The min guards against a channel larger than its alpha.
  for (size_t k = 0; k < pixels; k++, p += 4) {
    uint8_t b = p[0], g = p[1], r = p[2], a = p[3];
    if (a != 0 && a != 255) {
      r = uint8_t(std::min(255, r * 255 / a));
      g = uint8_t(std::min(255, g * 255 / a));
      b = uint8_t(std::min(255, b * 255 / a));
    }
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

// out must not be null here; the callers check it or pass a local. On success the pixel buffer
// passes to out without a copy, so the caller owns it. colour may be null when the caller does not
// care which kind of font answered.
bool DrawSystem(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out, bool *colour) {
  PlatEmojiImage image;
  if (!plat_emoji_draw(sequence, length, pixel_size / 1.33, kMaxSide, &image)) return false;
  ToStraightRgba(image.pixels, size_t(image.width) * size_t(image.height));
  out->width = image.width;
  out->height = image.height;
  out->pixels = image.pixels;  // same allocator: freed by ovrane_emoji_free
  if (colour) *colour = image.colour;
  return true;
}

// Once per process: a smiley at 16 pixels must come from a colour font.
void Probe() {
  // The flag is set before drawing, so a failed probe is remembered too and not repeated on each
  // query. A picture from a font without colour counts as unavailable.
  if (g_probed) return;
  g_probed = true;
  OvraneEmojiBitmap bm;
  Zero(&bm);
  bool colour = false;
  g_available = DrawSystem("\xF0\x9F\x98\x80", 4, 16, &bm, &colour) && colour;
  ovrane_emoji_free(&bm);
}

}  // namespace

// out is cleared before the arguments are checked, so a refused call leaves no stale pointer for
// ovrane_emoji_free. This goes straight to DrawSystem without asking the probe and ignores whether
// the font was coloured; ovrane_emoji_render does ask first.
bool ovrane_emoji_render_win32(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out) {
  Zero(out);
  if (!sequence || length == 0 || pixel_size <= 0 || !out) return false;
  return DrawSystem(sequence, length, pixel_size, out, nullptr);
}

// A stub: it draws nothing, clears out and reports 0 whatever the arguments are.
int ovrane_emoji_render_freetype(const char *, size_t, int, OvraneEmojiBitmap *out) {
  Zero(out);
  return 0;
}

const char *ovrane_emoji_freetype_name(void) { return "none"; }

bool ovrane_emoji_backend_available(void) {
  Probe();
  return g_available;
}

const char *ovrane_emoji_backend_name(void) { return ovrane_emoji_backend_available() ? "pango-cairo" : "none"; }

// The pixels must come from malloc, as they do in the flag renderer. Clearing the struct
// afterwards makes a second call on the same bitmap harmless.
void ovrane_emoji_free(OvraneEmojiBitmap *bitmap) {
  if (!bitmap) return;
  free(bitmap->pixels);
  Zero(bitmap);
}

// --- The flag sheet -----------------------------------------------------------------

namespace {

// A bound on what a damaged file can make us decode: a side of 8,190
// (26 x 315) and no more pixels than any launcher picture.
constexpr ImageFileLimits kSheetLimits = {kImageFileAnyKind, uint64_t(64) << 20, 26 * 315, 16777216};

// A grid of 26 x 26 cells, with the row chosen by the first letter of the code and the column by
// the second. Copying the struct copies just the rgba pointer, so one copy at a time may own the
// pixels; g_sheet is the lasting owner.
struct FlagSheet {
  uint8_t *rgba = nullptr;
  int width = 0, height = 0, cell_w = 0, cell_h = 0;
  bool present[26][26] = {};
};
FlagSheet g_sheet;

int Letter(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

}  // namespace

bool ovrane_emoji_flags_load(const char *path) {
  if (!path || !*path) return false;
  ImageFile image;
  std::string why;
  if (!image_file_load(path, kSheetLimits, &image, &why)) {
    // A missing sheet is told by the caller, as flags then come from the
    // emoji provider.
    if (errno != ENOENT) fprintf(stderr, "[ovu] flag sheet '%s' not used: %s\n", path, why.c_str());
    return false;
  }
  int w = image.width, h = image.height;
  // Cells must be whole pixels: 1040 x 780 gives cells of 40 x 30. The lower bound is needed as
  // well, because 0 % 26 is 0 and would pass the remainder test, leading to a cell side of 0 and a
  // division by it below.
  if (w < 26 || h < 26 || w % 26 || h % 26) {
    fprintf(stderr, "[ovu] flag sheet '%s' not used: %d x %d pixels, not 26 x 26 cells\n", path, w, h);
    image_file_free(&image);
    return false;
  }
  uint8_t *rgba = image.pixels;
  FlagSheet sheet;
  sheet.rgba = rgba;
  sheet.width = w;
  sheet.height = h;
  sheet.cell_w = w / 26;
  sheet.cell_h = h / 26;
  // One pixel with any alpha marks its cell as present; a fully transparent cell means that the
  // sheet has no such flag. The divisions stay within 0..25 because both sides are exact multiples
  // of 26.
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      if (rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3]) sheet.present[y / sheet.cell_h][x / sheet.cell_w] = true;
    }
  }
  // The earlier sheet is released only now that the new one has been accepted, so a failed load
  // keeps the current flags in use.
  ImageFile old = {g_sheet.rgba, 0, 0};
  image_file_free(&old);
  g_sheet = sheet;
  return true;
}

bool ovrane_emoji_flags_available(void) { return g_sheet.rgba != nullptr; }

bool ovrane_emoji_flags_has(char first, char second) {
  int a = Letter(first), b = Letter(second);
  return g_sheet.rgba && a >= 0 && b >= 0 && g_sheet.present[a][b];
}

// Exactly two regional letters of 4 bytes each qualify, so a longer joined sequence is not taken
// for a flag. 1F1EB 1F1F7 gives offsets 5 and 17, hence 'F' and 'R'. The outputs are written only
// when both letters are good.
bool ovrane_emoji_flags_code(const char *text, size_t length, char *first, char *second) {
  if (!text || length != 8) return false;
  size_t n1, n2;
  uint32_t a = Decode(text, length, 0, &n1);
  if (n1 != 4 || !IsRegional(a)) return false;
  uint32_t b = Decode(text, length, 4, &n2);
  if (n2 != 4 || !IsRegional(b)) return false;
  if (first) *first = char('A' + (a - 0x1F1E6));
  if (second) *second = char('A' + (b - 0x1F1E6));
  return true;
}

bool ovrane_emoji_flags_render(char first, char second, int pixel_size, OvraneEmojiBitmap *out) {
  Zero(out);
  if (!out || pixel_size <= 0 || !ovrane_emoji_flags_has(first, second)) return false;
  const int cw = g_sheet.cell_w, ch = g_sheet.cell_h;
  const int h = pixel_size;
  // The height is the requested size and the width keeps the cell's proportions: a 40 x 30 cell at
  // 24 pixels becomes 32 x 24. An extreme shape can round to width 0 or pass kMaxSide, and is
  // refused before anything is allocated.
  const int w = int(std::lround(double(cw) * pixel_size / ch));
  if (w < 1 || w > kMaxSide || h > kMaxSide) return false;
  uint8_t *pixels = static_cast<uint8_t *>(malloc(size_t(w) * size_t(h) * 4));
  if (!pixels) return false;
  const int cell_x = Letter(second) * cw, cell_y = Letter(first) * ch;
  // Maps output pixel i to the source pixels lo..hi-1 that it averages. From 30 to 24, pixel 3
  // covers rows 3 and 4. When enlarging from 10 to 20, pixel 0 would cover nothing (0..0), so hi
  // is raised to take one source pixel.
  auto span = [](int i, int out_side, int cell_side, int *lo, int *hi) {
    *lo = int(int64_t(i) * cell_side / out_side);
    *hi = int(int64_t(i + 1) * cell_side / out_side);
    if (*hi <= *lo) *hi = *lo + 1;
    if (*hi > cell_side) *hi = cell_side;
  };
  for (int y = 0; y < h; y++) {
    int y0, y1;
    span(y, h, ch, &y0, &y1);
    for (int x = 0; x < w; x++) {
      int x0, x1;
      span(x, w, cw, &x0, &x1);
      uint64_t sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0, count = 0;
      for (int sy = y0; sy < y1; sy++) {
        const uint8_t *row = g_sheet.rgba + (size_t(cell_y + sy) * size_t(g_sheet.width) + size_t(cell_x)) * 4;
        for (int sx = x0; sx < x1; sx++) {
          const uint8_t *p = row + size_t(sx) * 4;
          // Colours are weighted by alpha so that transparent pixels do not darken the edges.
          // Opaque red beside a transparent pixel gives red 255 and alpha (255 + 1) / 2 = 128, not
          // a darker red.
          sum_r += uint64_t(p[0]) * p[3];
          sum_g += uint64_t(p[1]) * p[3];
          sum_b += uint64_t(p[2]) * p[3];
          sum_a += p[3];
          count++;
        }
      }
      uint8_t *o = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // A block with no opacity has no weighted colour, and dividing by sum_a would be a division
      // by zero.
      if (sum_a == 0 || count == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
      } else {
        o[0] = uint8_t((sum_r + sum_a / 2) / sum_a);
        o[1] = uint8_t((sum_g + sum_a / 2) / sum_a);
        o[2] = uint8_t((sum_b + sum_a / 2) / sum_a);
        o[3] = uint8_t((sum_a + count / 2) / count);
      }
    }
  }
  out->width = w;
  out->height = h;
  out->pixels = pixels;
  return true;
}

bool ovrane_emoji_render(const char *sequence, size_t length, int pixel_size, OvraneEmojiBitmap *out) {
  Zero(out);
  if (!sequence || length == 0 || pixel_size <= 0 || !out) return false;
  char a, b;
  // The sheet goes first, and a flag it lacks falls through to the system font. Once the sheet has
  // the flag its result is final, even a failure; there is no second attempt with the font.
  if (ovrane_emoji_flags_code(sequence, length, &a, &b) && ovrane_emoji_flags_has(a, b)) {
    return ovrane_emoji_flags_render(a, b, pixel_size, out);
  }
  if (!ovrane_emoji_backend_available()) return false;
  return ovrane_emoji_render_win32(sequence, length, pixel_size, out);
}

const char *ovrane_emoji_flags_source(void) {
  if (ovrane_emoji_flags_available()) return "bundled sheet";
  return ovrane_emoji_backend_available() ? "provider" : "none";
}

void ovrane_emoji_tell_no_flag_sheet(const char *path) {
  // A file there was refused with its reason by the loader that read it:
  // that it is not used is said once, and here only where flags come from.
  // A link to nothing looks missing to the loaders, which stay quiet about
  // missing files, yet the player sees a sheet there: its refusal is said
  // here, in the loader's words.
  struct stat st;
  // lstat examines the name itself, so a link whose target is gone still counts as present here.
  // The stat that follows goes through the link and fails with ENOENT in just that case.
  if (path && lstat(path, &st) == 0) {
    if (S_ISLNK(st.st_mode) && stat(path, &st) != 0 && errno == ENOENT)
      fprintf(stderr, "[ovu] flag sheet '%s' not used: it is a symbolic link to a file that is not there\n", path);
    if (ovrane_emoji_backend_available())
      fprintf(stderr, "[ovu] flags fall back to the emoji provider (%s)\n", ovrane_emoji_backend_name());
    else
      fprintf(stderr, "[ovu] no colour emoji provider here: flags are not drawn\n");
    return;
  }
  if (ovrane_emoji_backend_available())
    fprintf(stderr, "[ovu] no flag sheet at %s; flags fall back to the emoji provider (%s)\n", path,
            ovrane_emoji_backend_name());
  else
    fprintf(stderr, "[ovu] no flag sheet at %s, and no colour emoji provider here: flags are not drawn\n", path);
}

// A null or empty directory means "assets" relative to the working directory. The closing message
// asks for the backend name, so the one-time probe has run by the time this returns.
void ovrane_emoji_startup(const char *assets_dir) {
  std::string path = std::string(assets_dir && *assets_dir ? assets_dir : "assets") + "/img/flags.png";
  if (!ovrane_emoji_flags_load(path.c_str())) ovrane_emoji_tell_no_flag_sheet(path.c_str());
  fprintf(stderr, "[ovu] color emoji backend: %s; flags: %s\n", ovrane_emoji_backend_name(),
          ovrane_emoji_flags_source());
}

// --- The sprite table -------------------------------------------------------------

namespace {

// One emoji sequence and the private character that stands for it. codepoint is
// kEmojiFirstCodepoint plus the record's index, so records must not be removed or reordered while
// displayed text may still hold the character. A record that failed to draw stays with ready
// false, and later lookups fall back to the raw text.
struct Sprite {
  std::string sequence;
  int codepoint;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool ready = false;
  int glyph = -1;
};

int g_emoji_px;
std::vector<Sprite> g_emoji_sprites;
// Maps a sequence to its index in g_emoji_sprites. Both containers must grow and be cleared
// together, or a lookup would name the wrong sprite.
std::unordered_map<std::string, int> g_emoji_lookup;
uint64_t g_emoji_sprite_bytes;
// Set when sprite pictures change and cleared by emoji_atlas_write_pixels; while it is set, the
// font atlas lags behind the table.
bool g_emoji_atlas_dirty;
EmojiRenderFn g_render = ovrane_emoji_render;

// Draws the record at the current size; true when it became ready.
bool RenderSprite(Sprite &s) {
  // The bytes of an earlier picture are not subtracted from the total. The record must therefore
  // be new, or the total must have been reset first, as emoji_set_pixel_size does.
  OvraneEmojiBitmap bm;
  Zero(&bm);
  s.ready = false;
  s.pixels.clear();
  s.width = s.height = 0;
  if (!g_render(s.sequence.data(), s.sequence.size(), g_emoji_px, &bm) || !bm.pixels || bm.width <= 0 ||
      bm.height <= 0) {
    ovrane_emoji_free(&bm);
    return false;
  }
  size_t bytes = size_t(bm.width) * size_t(bm.height) * 4;
  s.pixels.assign(bm.pixels, bm.pixels + bytes);
  s.width = bm.width;
  s.height = bm.height;
  s.ready = true;
  ovrane_emoji_free(&bm);
  g_emoji_sprite_bytes += bytes;
  g_emoji_atlas_dirty = true;
  return true;
}

// UTF-8 of a private-use character (three bytes for U+E000..U+E3FF).
size_t EncodePua(int cp, char *out) {
  // Valid for 0x800..0xFFFF only; 0xE005 becomes EE 80 85. No terminator is written.
  out[0] = char(0xE0 | (cp >> 12));
  out[1] = char(0x80 | ((cp >> 6) & 0x3F));
  out[2] = char(0x80 | (cp & 0x3F));
  return 3;
}

}  // namespace

// Replaces each emoji by its private character, creating records as new sequences appear;
// emoji_restore is the inverse. An emoji without a ready sprite is copied as it is. The output is
// cut at out_size - 1 bytes and terminated.
void emoji_display(const char *text, char *out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = 0;
  if (!text) return;
  const size_t len = strlen(text), cap = out_size - 1;
  size_t pos = 0, o = 0;
  auto copy = [&](const char *p, size_t n) {
    size_t k = std::min(n, cap - o);
    memcpy(out + o, p, k);
    o += k;
  };
  while (pos < len && o < cap) {
    size_t start = 0, n = 0;
    if (!ovrane_emoji_scan(text, len, pos, &start, &n)) {
      copy(text + pos, len - pos);
      break;
    }
    copy(text + pos, start - pos);
    if (start >= len) break;
    std::string seq(text + start, n);
    int cp = -1;
    if (g_emoji_px > 0) {
      auto it = g_emoji_lookup.find(seq);
      if (it != g_emoji_lookup.end()) {
        // The budget is tested before drawing, so the last sprite may take the total past it.
        // Beyond either limit no record is made and the sequence stays as text. The index is
        // registered before drawing, so a failed sequence is not drawn again at every call.
        if (g_emoji_sprites[size_t(it->second)].ready) cp = g_emoji_sprites[size_t(it->second)].codepoint;
      } else if (g_emoji_sprites.size() < kEmojiMaxRecords && g_emoji_sprite_bytes <= kEmojiBudgetBytes) {
        int index = int(g_emoji_sprites.size());
        Sprite s;
        s.sequence = seq;
        s.codepoint = kEmojiFirstCodepoint + index;
        g_emoji_sprites.push_back(std::move(s));
        g_emoji_lookup.emplace(seq, index);
        if (RenderSprite(g_emoji_sprites.back())) cp = g_emoji_sprites.back().codepoint;
      }
    }
    if (cp >= 0) {
      char utf8[3];
      size_t k = EncodePua(cp, utf8);
      // A private character is written whole or not at all, since part of one could not be
      // restored.
      if (o + k > cap) break;
      memcpy(out + o, utf8, k);
      o += k;
    } else {
      copy(text + start, n);
    }
    pos = start + n;
  }
  out[o] = 0;
}

void emoji_restore(const char *text, char *out) {
  if (!out) return;
  out[0] = 0;
  if (!text) return;
  // out has no size argument: it must hold 1024 bytes, 1023 of text and the terminator. A sequence
  // is often longer than the 3 bytes that stood for it, so the text can grow; copying stops before
  // the first piece that does not fit.
  const size_t cap = 1023;
  const uint8_t *s = reinterpret_cast<const uint8_t *>(text);
  size_t len = strlen(text), i = 0, o = 0;
  while (i < len) {
    size_t left = len - i, n = 1;
    const char *piece = text + i;
    size_t piece_len = 1;
    // Only the lead byte and the bytes left set the step, and anything unrecognised passes through
    // one byte at a time. Just the three-byte form can be a private character: EE 80 85 decodes to
    // 0xE005, and its distance from kEmojiFirstCodepoint is the sprite index.
    if ((s[i] & 0xE0) == 0xC0 && left >= 2) {
      n = piece_len = 2;
    } else if ((s[i] & 0xF0) == 0xE0 && left >= 3) {
      n = piece_len = 3;
      int cp = ((s[i] & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      int index = cp - kEmojiFirstCodepoint;
      // Only continuation bytes make a character of ours; a lead followed
      // by other bytes is passed through as it is.
      bool cont = (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80;
      if (cont && index >= 0 && index < int(g_emoji_sprites.size())) {
        piece = g_emoji_sprites[size_t(index)].sequence.data();
        piece_len = g_emoji_sprites[size_t(index)].sequence.size();
      }
    } else if ((s[i] & 0xF8) == 0xF0 && left >= 4) {
      n = piece_len = 4;
    }
    if (o + piece_len > cap) break;
    memcpy(out + o, piece, piece_len);
    o += piece_len;
    i += n;
  }
  out[o] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
  if (!data || !(data->EventFlag & ImGuiInputTextFlags_CallbackEdit) || !data->Buf) return 0;
  char restored[1024], display[1024];
  // Restoring before displaying lets text that mixes private characters with freshly typed emoji
  // go through one conversion. Characters already converted come out the same, so an edit without
  // new emoji ends at the comparison below.
  emoji_restore(data->Buf, restored);
  emoji_display(restored, display, sizeof display);
  if (strcmp(display, data->Buf) == 0) return 0;
  const int display_len = int(strlen(display));
  if (display_len >= data->BufSize) return 0;
  int text_len = data->BufTextLen;
  int cursor = std::clamp(data->CursorPos, 0, text_len);
  // The text before the cursor is converted the same way to find where the cursor belongs. With
  // "a" and a 4-byte emoji before it, cursor 5 becomes 1 + 3 = 4 once the sprite is ready. The
  // limit of 1023 leaves room for the terminator in prefix.
  cursor = std::min(cursor, 1023);
  char prefix[1024];
  memcpy(prefix, data->Buf, size_t(cursor));
  prefix[cursor] = 0;
  char prefix_restored[1024], prefix_display[1024];
  emoji_restore(prefix, prefix_restored);
  emoji_display(prefix_restored, prefix_display, sizeof prefix_display);
  int new_cursor = int(strlen(prefix_display));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, display);
  // DeleteChars and InsertChars move the cursor themselves, so it must be set after them. Any
  // selection collapses to that point.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

void emoji_set_pixel_size(int pixel_size) {
  if (pixel_size == g_emoji_px) return;
  g_emoji_px = pixel_size;
  // RenderSprite only adds to the total, so it restarts from 0 before the redraw. Records are
  // redrawn in index order until the budget is passed; the rest, or the whole table for a size of
  // 0 or less, lose their pictures but keep their characters, so existing text can still be
  // restored.
  g_emoji_sprite_bytes = 0;
  for (Sprite &s : g_emoji_sprites) {
    if (g_emoji_px > 0 && g_emoji_sprite_bytes <= kEmojiBudgetBytes) {
      RenderSprite(s);
    } else {
      s.ready = false;
      s.pixels.clear();
      s.width = s.height = 0;
    }
  }
  g_emoji_atlas_dirty = true;
}

int emoji_pixel_size(void) { return g_emoji_px; }
bool emoji_atlas_dirty(void) { return g_emoji_atlas_dirty; }

int emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *font, float font_size) {
  if (!atlas || !font) return 0;
  int added = 0;
  for (Sprite &s : g_emoji_sprites) {
    // Rectangle indexes belong to the atlas being filled, so old ones are dropped first. This has
    // to run before the atlas is built, and emoji_atlas_write_pixels after it. The vertical offset
    // centres the sprite: font size 20 and height 16 give 2, height 24 gives -2.
    s.glyph = -1;
    if (!s.ready) continue;
    s.glyph = atlas->AddCustomRectFontGlyph(font, ImWchar(s.codepoint), s.width, s.height, float(s.width + 1),
                                            ImVec2(0, (font_size - float(s.height)) / 2));
    added++;
  }
  return added;
}

void emoji_atlas_write_pixels(ImFontAtlas *atlas, ImFont *font) {
  if (!atlas) return;
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  // Fetching the texture builds the atlas if needed, and only then do the reserved rectangles have
  // positions. Rectangles that found no room are skipped below.
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  for (const Sprite &s : g_emoji_sprites) {
    if (!s.ready || s.glyph < 0 || s.glyph >= atlas->CustomRects.Size || !tex) continue;
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.glyph);
    if (!r->IsPacked()) continue;
    // The copy is limited to the rectangle, the sprite and the texture, as a sprite may have
    // changed size since its rectangle was reserved. Each row uses its own stride: tw * 4 in the
    // texture, s.width * 4 in the sprite.
    int w = std::min(int(r->Width), s.width), h = std::min(int(r->Height), s.height);
    w = std::min(w, tw - int(r->X));
    h = std::min(h, th - int(r->Y));
    for (int y = 0; y < h; y++) {
      memcpy(tex + (size_t(r->Y) + size_t(y)) * size_t(tw) * 4 + size_t(r->X) * 4,
             s.pixels.data() + size_t(y) * size_t(s.width) * 4, size_t(w) * 4);
    }
    if (font) {
      // Colored makes ImGui keep the glyph's own colours instead of tinting it with the text
      // colour. The lookup without fallback returns null for a missing character, so the font's
      // fallback glyph is not marked by mistake.
      if (ImFontGlyph *g = const_cast<ImFontGlyph *>(font->FindGlyphNoFallback(ImWchar(s.codepoint)))) g->Colored = 1;
    }
  }
  g_emoji_atlas_dirty = false;
}

// Counts records, including those whose picture failed or was dropped; emoji_sprite_ready tells
// them apart.
int emoji_sprite_count(void) { return int(g_emoji_sprites.size()); }
uint64_t emoji_sprite_bytes(void) { return g_emoji_sprite_bytes; }
bool emoji_sprite_ready(int index) {
  return index >= 0 && index < int(g_emoji_sprites.size()) && g_emoji_sprites[size_t(index)].ready;
}

void emoji_set_render_for_tests(EmojiRenderFn render) { g_render = render ? render : ovrane_emoji_render; }

// The render function set for tests stays in place; passing null to its setter restores the
// default. Private characters produced before the reset no longer map to their sequences.
void emoji_reset_for_tests(void) {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
  g_emoji_px = 0;
}
