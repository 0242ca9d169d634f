// libFuzzer target for a font file through the launcher's own call: the
// input is written to a file named as the main, the Japanese and the
// symbol font at once, and `apply_scale` builds the font atlas from it on
// a headless UI context.  Whatever the bytes, the atlas is built (from the
// file, or from the built-in font when the file does not load), its
// texture within the pixels the atlas may take, and nothing stops the
// process.  Its seeds are three small fonts of Debian's fonts-noto-core
// (SIL Open Font License), with outlines in the main and symbol ranges.
#include <cstdint>
#include <cstdio>

#include <imgui.h>

#include "shell/launcher_backend.h"
#include "shell/launcher_fonts.h"
#include "theme/launcher_theme.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const char kPath[] = "launcher_font_fuzz.input";
LauncherTheme g_theme;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  launcher_theme_for_game(&g_theme, nullptr);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(kPath, "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;
  apply_scale(&g_theme, 1.0f, kPath, kPath, kPath, nullptr);
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  check(atlas->IsBuilt() && atlas->Fonts.Size == 1);
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
  check(pixels && w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= 2 * kLauncherFontAtlasPixels);
  return 0;
}
