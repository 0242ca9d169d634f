// libFuzzer target for the flag sheet through the launcher's own calls: the
// input is written to a file and loaded as the sheet
// (ovrane_emoji_flags_load), and every flag it says it has is drawn at a
// few pixel sizes.  A sheet is taken only with sides of 26 cells within
// its bounds, a refused one leaves the sheet before it in force, and every
// flag drawn has the size asked for.
#include <cstdint>
#include <cstdio>

#include "launcher/launcher_emoji.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const char kPath[] = "flag_sheet_fuzz.input";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(kPath, "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;

  const bool before = ovrane_emoji_flags_available();
  const bool loaded = ovrane_emoji_flags_load(kPath);
  check(ovrane_emoji_flags_available() == (loaded || before));
  if (!ovrane_emoji_flags_available()) return 0;
  // A sample of the cells, the corners among them, so one input stays cheap.
  static const char kLetters[] = "AZMQ";
  static const int kSizes[] = {1, 13, 40};
  for (const char *a = kLetters; *a; a++)
    for (const char *b = kLetters; *b; b++) {
      if (!ovrane_emoji_flags_has(*a, *b)) continue;
      for (int px : kSizes) {
        OvraneEmojiBitmap bm;
        if (!ovrane_emoji_flags_render(*a, *b, px, &bm)) continue;
        check(bm.height == px && bm.width >= 1 && bm.pixels);
        volatile uint8_t last = bm.pixels[size_t(bm.width) * size_t(bm.height) * 4 - 1];
        (void)last;
        ovrane_emoji_free(&bm);
      }
    }
  return 0;
}
