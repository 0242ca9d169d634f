// libFuzzer target for the launcher's config.ini overlay and the
// theme_game.ini parser: any text changes only the settings fields the
// table names, leaves every text field terminated, and the theme parser
// writes nothing outside its record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_entry.h"
#include "theme/launcher_theme.h"

namespace {

void check(bool ok) {
  // A trap kills the process, so libFuzzer saves the input that broke the rule; unlike assert, it
  // still works when NDEBUG is defined.
  if (!ok) __builtin_trap();
}

const std::string &file() {
  // Built on the first call only, so one process keeps one folder and each input overwrites the
  // same config.ini.
  static const std::string path = [] {
    char pattern[] = "/tmp/config_overlay_fuzz.XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    return std::string(made) + "/config.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  FILE *f = fopen(file().c_str(), "wb");
  if (!f) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  d.config_path = file().c_str();
  d.shader_offered = d.display_aspect_offered = d.frame_blend_offered = d.vsync_offered = 1;
  d.renderer_offered = d.msu1_offered = d.run_ahead_offered = d.rewind_offered = 1;
  static OvraneLauncherCSettings before, after;
  memset(&before, 0xA5, sizeof before);
  // An empty string gives each text field a terminator to begin with; otherwise a field the input
  // never sets would hold only 0xA5 bytes and fail the memchr check below.
  for (const LauncherSettingDef &row : kSettings)
    if (row.kind == kSettingText) memset(reinterpret_cast<char *>(&before) + row.offset, 0, 1);
  after = before;
  launcher_settings_load(&after, &d);
  // One flag per byte of the settings: bytes covered by a table row may change, the rest must
  // still equal before.
  std::vector<bool> field(sizeof after, false);
  for (const LauncherSettingDef &row : kSettings) {
    for (size_t i = 0; i < row.size; ++i) field[row.offset + i] = true;
    const char *p = reinterpret_cast<const char *>(&after) + row.offset;
    if (row.kind == kSettingText) check(memchr(p, 0, row.size) != nullptr);
    if (row.kind != kSettingText) {
      int32_t v;
      memcpy(&v, p, sizeof v);
      int32_t old;
      memcpy(&old, reinterpret_cast<const char *>(&before) + row.offset, sizeof old);
      // A number the input leaves alone keeps its fill, 0xA5A5A5A5 or -1515870811, so the old
      // value passes even when it lies outside the row's range.
      check(v == old || (v >= row.min && v <= row.max));
    }
  }
  const unsigned char *a = reinterpret_cast<const unsigned char *>(&before);
  const unsigned char *b = reinterpret_cast<const unsigned char *>(&after);
  for (size_t i = 0; i < sizeof after; ++i) check(field[i] || a[i] == b[i]);

  // ASan does not normally report a write that strays between members of one object, so the 0x5A
  // bands on both sides show it.
  struct {
    unsigned char front[32];
    LauncherThemeOverrides overrides;
    unsigned char back[32];
  } guarded;
  memset(&guarded, 0x5A, sizeof guarded);
  // The parser sees the text only up to its first NUL, while the file above holds every byte.
  int accepted = launcher_theme_overrides_parse(text.c_str(), &guarded.overrides);
  for (unsigned char c : guarded.front) check(c == 0x5A);
  for (unsigned char c : guarded.back) check(c == 0x5A);
  check(accepted >= 0 && accepted <= kLauncherThemeColourCount);
  check((guarded.overrides.flags >> kLauncherThemeColourCount) == 0);
  return 0;
}
