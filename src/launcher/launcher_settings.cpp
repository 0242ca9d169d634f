// The config.ini bridge: kSettings maps config.ini keys onto the settings
// block for the SNES console.  Loading is forgiving (each bad line or value
// is skipped on its own); saving writes only what the user changed since
// the model was built, one key at a time, through the INI key writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/launcher_ini.h"
#include "launcher/launcher_entry.h"
#include "platform/fs.h"
#include "util/text_util.h"

namespace {

// Expands to two initializers, the member's offset and its size, so one FIELD fills two columns of
// a kSettings row. The size bounds text; numbers are copied as four bytes.
#define FIELD(f) offsetof(OvraneLauncherCSettings, f), sizeof(OvraneLauncherCSettings::f)
// Byte offset of an int32_t flag in the host's config. It is signed so that kAlways, -1, can mark
// a row with no gate: a real offset is never negative.
#define GATE(f) static_cast<ptrdiff_t>(offsetof(OvraneLauncherCConfig, f))
constexpr ptrdiff_t kAlways = -1;
constexpr size_t kGuidSize = sizeof(OvraneLauncherCSettings::gamepad_guid[0]);

}  // namespace

// The last two columns are the lowest and highest value, applied on loading and on saving; text
// rows ignore them. Per-player members take one row per player, the second at the first one's
// offset plus one element. The number of rows must match kSettingsCount, since a shortage would
// leave zeroed rows that the loops below still visit.
extern "C" const LauncherSettingDef kSettings[kSettingsCount] = {
    {"Graphics", "WindowScale", FIELD(window_scale), kAlways, kSettingInteger, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), kAlways, kSettingInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), kAlways, kSettingFlag, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filtering), kAlways, kSettingFlag, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), kAlways, kSettingOutputMethod, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), GATE(shader_offered), kSettingText, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(display_aspect), GATE(display_aspect_offered), kSettingAspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), GATE(frame_blend_offered), kSettingFlag, 0, 1},
    {"Graphics", "VSync", FIELD(vsync), GATE(vsync_offered), kSettingVSync, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer), GATE(renderer_offered), kSettingText, 0, 0},
    {"Sound", "EnableAudio", FIELD(enable_audio), kAlways, kSettingFlag, 0, 1},
    {"Sound", "AudioFreq", FIELD(audio_freq), kAlways, kSettingInteger, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), kAlways, kSettingInteger, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), GATE(msu1_offered), kSettingFlag, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), GATE(msu1_offered), kSettingText, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), kAlways, kSettingFlag, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), GATE(run_ahead_offered), kSettingInteger, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), GATE(rewind_offered), kSettingFlag, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), GATE(rewind_offered), kSettingInteger, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), GATE(rewind_offered), kSettingInteger, 1, 60},
    {"Controller", "SourceP1", offsetof(OvraneLauncherCSettings, player_source), sizeof(int32_t), kAlways,
     kSettingInteger, 0, 2},
    {"Controller", "SourceP2", offsetof(OvraneLauncherCSettings, player_source) + sizeof(int32_t), sizeof(int32_t),
     kAlways, kSettingInteger, 0, 2},
    {"GamepadMap", "Deadzone", offsetof(OvraneLauncherCSettings, deadzone), sizeof(int32_t), kAlways,
     kSettingInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", offsetof(OvraneLauncherCSettings, deadzone) + sizeof(int32_t), sizeof(int32_t),
     kAlways, kSettingInteger, 0, 100},
    {"Controller", "GuidP1", offsetof(OvraneLauncherCSettings, gamepad_guid), kGuidSize, kAlways, kSettingText, 0,
     0},
    {"Controller", "GuidP2", offsetof(OvraneLauncherCSettings, gamepad_guid) + kGuidSize, kGuidSize, kAlways,
     kSettingText, 0, 0},
};

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims in place: the tail is cut by writing zeros into the caller's buffer, and the result points
// inside that buffer, so it lives no longer than the buffer does. A string of blanks gives an
// empty one.
char *Trim(char *s) {
  while (Blank(*s)) ++s;
  size_t n = strlen(s);
  while (n && Blank(s[n - 1])) s[--n] = 0;
  return s;
}

// A closed row is neither loaded nor saved, so the key of an option the host does not offer keeps
// its line in the file.
bool RowOpen(const LauncherSettingDef &row, const OvraneLauncherCConfig *d) {
  if (row.gate < 0) return true;
  int32_t flag;
  memcpy(&flag, reinterpret_cast<const char *>(d) + row.gate, sizeof flag);
  return flag != 0;
}

const char *ConfigPath(const OvraneLauncherCConfig *d) {
  return d->config_path && d->config_path[0] ? d->config_path : "config.ini";
}

// A decimal integer with nothing after it.
bool ParseInt(const char *s, int32_t *out) {
  if (!*s) return false;
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  // Text left after the digits rejects "12abc", and the range test comes before the cast so that
  // the narrowing cannot wrap.
  if (*end || end == s || s[0] == ' ' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// On false the caller must ignore *out, which ParseInt may already have filled: WindowScale = 9
// sets it to 9 and then fails the row's maximum of 8.
bool ParseValue(const LauncherSettingDef &row, const char *v, int32_t *out) {
  switch (row.kind) {
    case kSettingInteger:
      return ParseInt(v, out) && *out >= row.min && *out <= row.max;
    case kSettingFlag:
      if (!strcasecmp(v, "true")) return *out = 1, true;
      if (!strcasecmp(v, "false")) return *out = 0, true;
      return ParseInt(v, out) && *out >= row.min && *out <= row.max;
    case kSettingOutputMethod:
      if (!strcasecmp(v, "SDL")) return *out = 0, true;
      if (!strcasecmp(v, "SDL-Software")) return *out = 1, true;
      if (!strcasecmp(v, "OpenGL")) return *out = 2, true;
      return false;
    case kSettingVSync:
      // The stored numbers differ from the file's: off is 2 here but "0" in the file, which leaves
      // 0 outside the row's range of 1 to 3. Written maps them back.
      if (!strcmp(v, "1") || !strcasecmp(v, "true")) return *out = 1, true;
      if (!strcmp(v, "0") || !strcasecmp(v, "false")) return *out = 2, true;
      if (!strcasecmp(v, "adaptive")) return *out = 3, true;
      return false;
    case kSettingAspect:
      if (!strcmp(v, "4:3") || !strcasecmp(v, "CRT") || !strcmp(v, "0")) return *out = 0, true;
      if (!strcmp(v, "8:7") || !strcasecmp(v, "SquarePixels") || !strcmp(v, "1")) return *out = 1, true;
      if (!strcmp(v, "1:1") || !strcasecmp(v, "SquareFrame") || !strcmp(v, "2")) return *out = 2, true;
      return false;
    case kSettingText:
      return false;
  }
  return false;
}

// Section and key match in any letter case, and the first open row that matches ends the search. A
// value that does not fit or parse leaves the field as it was, so of several lines for one key the
// last valid one wins.
void StoreLine(OvraneLauncherCSettings *s, const OvraneLauncherCConfig *d, const char *section, char *key,
               char *value) {
  for (const LauncherSettingDef &row : kSettings) {
    if (strcasecmp(row.section, section) || strcasecmp(row.key, key) || !RowOpen(row, d)) continue;
    char *field = reinterpret_cast<char *>(s) + row.offset;
    if (row.kind == kSettingText) {
      // Inline "#" and ";" belong to the text (paths may hold them).
      size_t n = strlen(value);
      if (n < row.size) memcpy(field, value, n + 1);
      return;
    }
    // A number may carry a trailing remark: "3 ; large" is cut to "3 " here and trimmed to "3"
    // before parsing.
    value[strcspn(value, "#;")] = 0;
    int32_t parsed;
    if (ParseValue(row, Trim(value), &parsed)) memcpy(field, &parsed, sizeof parsed);
    return;
  }
}

// The written form of a row's value; false when it must not be written.
bool Written(const LauncherSettingDef &row, const char *field, char *out, size_t size) {
  if (row.kind == kSettingText) {
    snprintf(out, size, "%s", field);
    return true;
  }
  int32_t v;
  memcpy(&v, field, sizeof v);
  // Also guards the lookups below: the bounds in kSettings keep v within 0 to 2 for kOutput and
  // kAspect and within 1 to 3 for kVSync, whose first entry is a filler. Widening such a range
  // needs a longer table.
  if (v < row.min || v > row.max) return false;
  static const char *const kOutput[] = {"SDL", "SDL-Software", "OpenGL"};
  static const char *const kVSync[] = {"", "1", "0", "adaptive"};
  static const char *const kAspect[] = {"4:3", "8:7", "1:1"};
  switch (row.kind) {
    case kSettingOutputMethod: snprintf(out, size, "%s", kOutput[v]); break;
    case kSettingVSync: snprintf(out, size, "%s", kVSync[v]); break;
    case kSettingAspect: snprintf(out, size, "%s", kAspect[v]); break;
    default: snprintf(out, size, "%d", v); break;
  }
  return true;
}

bool Terminated(const char *field, size_t size) { return memchr(field, 0, size) != nullptr; }

}  // namespace

extern "C" {

int launcher_settings_supported(const OvraneLauncherCConfig *d) {
  return d && d->console_name && !strcasecmp(d->console_name, "SUPER NINTENDO");
}

void launcher_settings_load(OvraneLauncherCSettings *s, const OvraneLauncherCConfig *d) {
  if (!s || !launcher_settings_supported(d)) return;
  // The host's bound for config.ini: a file it would refuse is refused here
  // too, before a byte is read.
  std::string why;
  FILE *f = platform_fs_fopen_within(ConfigPath(d), kSettingsFileMaxBytes, "a configuration file", &why);
  if (!f) {
    // A file that does not exist is passed over in silence, and the settings keep the values they
    // came with.
    if (errno != ENOENT)
      fprintf(stderr, "[launcher] %s: %s; its settings are not read\n", QuotedPath(ConfigPath(d)).c_str(), why.c_str());
    return;
  }
  char line[2049];
  char section[64] = "";
  TextLine read;
  while (ReadTextLine(f, line, sizeof line, &read)) {
    if (read.length > 2047) continue;  // longer than 2047 characters: skipped whatever it says
    char *text = Trim(line);
    if (!*text || *text == '#' || *text == ';') continue;
    if (*text == '[') {
      char *close = strchr(text, ']');
      if (!close) {
        // A header with no closing bracket drops the section, so that the keys after it are
        // skipped and not stored under the previous one.
        section[0] = 0;
        continue;
      }
      *close = 0;
      snprintf(section, sizeof section, "%.63s", Trim(text + 1));
      continue;
    }
    // Splits at the first "=", so a value such as a path may hold more of them. Keys before the
    // first header are skipped because the section is still empty.
    char *eq = strchr(text, '=');
    if (!eq || !section[0]) continue;
    *eq = 0;
    StoreLine(s, d, section, Trim(text), Trim(eq + 1));
  }
  fclose(f);
}

void launcher_settings_save(const OvraneLauncherCSettings *s, const OvraneLauncherCSettings *snap,
                            const OvraneLauncherCConfig *d) {
  if (!s || !snap || !launcher_settings_supported(d)) return;
  const char *path = ConfigPath(d);
  for (const LauncherSettingDef &row : kSettings) {
    if (!RowOpen(row, d)) continue;
    const char *now = reinterpret_cast<const char *>(s) + row.offset;
    const char *before = reinterpret_cast<const char *>(snap) + row.offset;
    char value[600];
    if (row.kind == kSettingText) {
      // Both copies must be known to end inside their field before strcmp reads them. Text with a
      // line break is not written, as it would spill into a second line of the file.
      if (!Terminated(now, row.size) || !Terminated(before, row.size) || !strcmp(now, before) ||
          strpbrk(now, "\r\n"))
        continue;
    } else if (!memcmp(now, before, sizeof(int32_t))) {
      continue;
    }
    if (Written(row, now, value, sizeof value)) launcher_ini_kv_write(path, row.section, row.key, value);
  }
  // A changed source is also written as a gamepad switch that has no row in kSettings, so the load
  // does not read it back. Player 1 going from 0 to 2 writes SourceP1 = 2 in the loop above and
  // EnableGamepad1 = true here; a change to 0 or 1 writes false.
  for (int p = 0; p < 2; ++p) {
    if (s->player_source[p] == snap->player_source[p]) continue;
    launcher_ini_kv_write(path, "GamepadMap", p ? "EnableGamepad2" : "EnableGamepad1",
                          s->player_source[p] == 2 ? "true" : "false");
  }
}

}  // extern "C"
