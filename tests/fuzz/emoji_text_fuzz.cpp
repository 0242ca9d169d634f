// libFuzzer target for emoji text from other players: the sequence scanner,
// the display form and the editing form over a fake rasteriser (no fonts).
// The first byte gives the display output size; the rest is the text.
// Nothing reads past the input or writes past an output, every sequence
// found lies within the text, and a text without characters of the table's
// private-use range (valid UTF-8) comes back whole from restore(display(text)), whose
// display is the same display text again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Draws a small square for most sequences; some fail, as a font without
// the glyph would.
bool FakeRender(const char *seq, size_t len, int px, OvraneEmojiBitmap *out) {
  *out = OvraneEmojiBitmap{0, 0, nullptr};
  if ((uint8_t(seq[len - 1]) % 7) == 3) return false;
  int side = px;
  out->pixels = static_cast<uint8_t *>(calloc(size_t(side) * size_t(side), 4));
  out->width = out->height = side;
  return out->pixels != nullptr;
}

bool HasTableCharacters(const std::string &s) {
  for (size_t i = 0; i + 2 < s.size(); i++) {
    uint8_t b = uint8_t(s[i]);
    // U+E000..U+E3FF is EE 80..8F xx.
    if (b == 0xEE && (uint8_t(s[i + 1]) & 0xF0) == 0x80) return true;
  }
  return false;
}

// Well-formed UTF-8: a stray byte may swallow the start of a neighbouring
// character on the way back, so the round trip is promised for valid text.
bool ValidUtf8(const std::string &s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  emoji_reset_for_tests();
  emoji_set_render_for_tests(FakeRender);
  emoji_set_pixel_size(4);
  size_t out_size = size_t(data[0]) * 8 + 1;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  text = text.substr(0, strlen(text.c_str()));  // the functions take C strings

  // The scanner over the exact bytes (a heap copy without terminator).
  std::vector<char> raw(text.begin(), text.end());
  size_t from = 0, start = 0, len = 0;
  while (ovrane_emoji_scan(raw.data(), raw.size(), from, &start, &len)) {
    check(start >= from && len > 0 && start + len <= raw.size());
    from = start + len;
  }

  std::vector<char> shown(out_size);
  emoji_display(text.c_str(), shown.data(), shown.size());
  check(strlen(shown.data()) < out_size);
  std::vector<char> restored(1024);
  emoji_restore(shown.data(), restored.data());
  check(strlen(restored.data()) <= 1023);

  std::vector<char> big(4096);
  emoji_display(text.c_str(), big.data(), big.size());
  if (text.size() <= 1023 && ValidUtf8(text) && !HasTableCharacters(text)) {
    std::vector<char> back(1024), again(4096);
    emoji_restore(big.data(), back.data());
    check(text == back.data());
    emoji_display(back.data(), again.data(), again.size());
    check(strcmp(big.data(), again.data()) == 0);
  }
  emoji_set_render_for_tests(nullptr);
  emoji_reset_for_tests();
  return 0;
}
