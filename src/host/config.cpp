// config.ini reader: file syntax and includes, the handler of every section,
// the parse entry points and the module's setters.
//
// Every file text read stays allocated for the life of the process: string
// settings such as Shader point into it.
#include "host/config.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "bindings/launcher_ini.h"
#include "host/config_local.h"
#include "platform/fs.h"
#include "util/run_stop.h"
#include "util/text_util.h"
#include "util/work_steps.h"

HostConfig g_config;

uint8_t s_player_src_seen[8];
int s_pad_seats = 2;
int s_input_actions;
bool s_rewind_keys, s_state_menu_pad_binding, s_state_menu_defaults;
bool s_keymap_migrated, s_deadzone_migrated;

namespace {

constexpr int kMaxIncludeDepth = 11;  // the top file is depth 0
// What one configuration may read whatever its includes ask for: the files
// it opens and the bytes they hold together.  A file included from several
// places (or a few lines that each include the next file) would otherwise
// multiply its cost with every level of the depth bound.
constexpr int kMaxConfigFiles = 64;
constexpr uint64_t kMaxConfigBytes = kSettingsFileMaxBytes;
constexpr int kSectionNone = -1;      // before the first header
constexpr int kSectionInvalid = -2;   // under a header we do not know

// The values the settings point into (the shader's name), copied out of
// the file texts, which go once read.  The list itself is never destroyed:
// the settings point into these until the process ends, and a list freed by
// the static destructors would leave them unowned.
std::vector<char *> &s_texts = *new std::vector<char *>;

// The reading of one configuration (a top file and what it includes): the
// files being read, innermost last, by device and inode (another spelling
// of a name is the same file), and what is left of its budget.
struct ConfigWalk {
  struct Open {
    dev_t dev;
    ino_t ino;
    const char *path;
  };
  std::vector<Open> open;
  int files_left = kMaxConfigFiles;
  uint64_t bytes_left = kMaxConfigBytes;
};
ConfigWalk *s_walk;  // the reading in progress, null between readings

// A section reload reads only one section and says nothing.
struct {
  bool active;
  const char *header;
  int section;
  bool skip_gamepad_globals;
} s_filter;

const struct {
  const char *header;
  int section;
} kSectionHeaders[] = {
    {"[KeyMap]", kSection_KeyMap},         {"[Graphics]", kSection_Graphics},
    {"[Sound]", kSection_Sound},           {"[General]", kSection_General},
    {"[Features]", kSection_Features},     {"[GamepadMap]", kSection_GamepadMap},
    {"[Netplay]", kSection_Netplay},       {"[Controller]", kSection_Controller},
    {"[Video]", kSection_Video},           {"[Emulation]", kSection_Video},
    {"[Rewind]", kSection_Rewind},         {"[Diagnostics]", kSection_Diagnostics},
};

int SectionOfHeader(const char *line) {
  for (const auto &h : kSectionHeaders)
    if (StringEqualsNoCase(line, h.header)) return h.section;
  if (StringStartsWithNoCase(line, "[Controller.")) return kSection_ControllerProfile;
  return kSectionInvalid;
}

bool Is(const char *key, const char *name) { return StringEqualsNoCase(key, name) != 0; }

// Integer with an optional sign that stops at the first non-digit; 0 for no
// digits.  Saturates instead of overflowing.
int LooseInt(const char *s) {
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') s++;
  long long v = 0;
  for (; isdigit((unsigned char)*s); s++) {
    v = v * 10 + (*s - '0');
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (neg) v = -v;
  return v > 2147483647LL ? 2147483647 : int(v);
}

// The whole value must be one base-10 integer without overflow, then only
// blanks and the end, '#' or ';'.
bool StrictInt(const char *s, int *out) {
  const char *p = s;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (!isdigit((unsigned char)*p)) return false;
  long long v = 0;
  for (; isdigit((unsigned char)*p); p++) {
    v = v * 10 + (*p - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL) return false;
  while (*p == ' ' || *p == '\t') p++;
  if (*p && *p != '#' && *p != ';') return false;
  *out = int(v);
  return true;
}

// Digits only, at most `max` (checked while reading, so no overflow), at least 1.
bool SmallCount(const char *s, int max, int *out) {
  if (!*s) return false;
  int v = 0;
  for (; *s; s++) {
    if (!isdigit((unsigned char)*s)) return false;
    v = v * 10 + (*s - '0');
    if (v > max) return false;
  }
  if (v < 1) return false;
  *out = v;
  return true;
}

bool SetBool(uint8_t *field, const char *value) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  *field = b;
  return true;
}

void CopyText(char *dst, size_t capacity, const char *src) {
  size_t n = strlen(src);
  if (n > capacity - 1) n = capacity - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Nothing, or exactly 32 hexadecimal digits, after leading blanks; then only
// blanks and the end, '#' or ';'.  Stored lower-case.
bool ParseGuid(const char *s, char out[33]) {
  while (*s == ' ' || *s == '\t') s++;
  char buf[33];
  int n = 0;
  while (isxdigit((unsigned char)s[n])) {
    if (n == 32) return false;
    buf[n] = char(tolower((unsigned char)s[n]));
    n++;
  }
  if (n != 0 && n != 32) return false;
  const char *p = s + n;
  while (*p == ' ' || *p == '\t') p++;
  if (*p && *p != '#' && *p != ';') return false;
  buf[n] = 0;
  memcpy(out, buf, size_t(n) + 1);
  return true;
}

bool IsPadCode(int v) { return v == 0 || (v >= 1 && v <= 32) || (v >= 100 && v <= 111) || v > 1000; }
bool IsKeyCode(int v) { return v >= 0 && v <= 517 && v != 512; }

// "<prefix><one digit lo..hi>" exactly; the digit's value, or 0.
int OneDigitAfter(const char *key, const char *prefix, int lo, int hi) {
  const char *rest = StringStartsWithNoCase(key, prefix);
  if (!rest || rest[0] < '0' + lo || rest[0] > '0' + hi || rest[1]) return 0;
  return rest[0] - '0';
}

int VSyncValue(const char *value, uint8_t *out) {
  if (Is(value, "adaptive") || strcmp(value, "2") == 0) {
    *out = 2;
    return 1;
  }
  return SetBool(out, value);
}

int HandleGraphics(const char *key, char *value) {
  HostConfig &c = g_config;
  int n;
  if (Is(key, "FrameBlend")) return SetBool(&c.frame_blend, value);
  if (Is(key, "VSync")) return VSyncValue(value, &c.vsync);
  if (Is(key, "Renderer")) {
    CopyText(c.renderer, sizeof(c.renderer), value);
    return 1;
  }
  if (Is(key, "WindowSize")) {
    if (Is(value, "Auto")) {
      c.window_width = c.window_height = 0;
      return 1;
    }
    if (!isdigit((unsigned char)value[0])) return 0;
    c.window_width = LooseInt(value);
    const char *x = strchr(value, 'x');
    if (!x || !isdigit((unsigned char)x[1])) return 0;
    c.window_height = LooseInt(x + 1);
    return 1;
  }
  if (Is(key, "NewRenderer")) return SetBool(&c.new_renderer, value);
  if (Is(key, "Mode7Enabled")) return SetBool(&c.mode7_enabled, value);
  if (Is(key, "Mode7Supersample")) {
    if (!SmallCount(value, 4, &n)) return 0;
    c.mode7_supersample = n;
    return 1;
  }
  if (Is(key, "Mode7Scale")) {
    if (!SmallCount(value, 64, &n)) return 0;
    c.mode7_scale = n;
    return 1;
  }
  if (Is(key, "IgnoreAspectRatio")) return SetBool(&c.ignore_aspect_ratio, value);
  if (Is(key, "DisplayAspect")) {
    static const char *const kNames[3][3] = {
        {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
    for (int a = 0; a < 3; a++)
      for (const char *name : kNames[a])
        if (Is(value, name)) {
          c.display_aspect = uint8_t(a);
          return 1;
        }
    return 0;
  }
  if (Is(key, "Fullscreen")) {
    c.fullscreen = uint8_t(LooseInt(value));
    return 1;
  }
  if (Is(key, "WindowScale")) {
    c.window_scale = uint8_t(LooseInt(value));
    return 1;
  }
  if (Is(key, "OutputMethod")) {
    c.output_method = Is(value, "SDL-Software") ? 1 : Is(value, "OpenGL") ? 2 : 0;
    return 1;
  }
  if (Is(key, "LinearFiltering")) return SetBool(&c.linear_filtering, value);
  if (Is(key, "NoSpriteLimits")) return SetBool(&c.no_sprite_limits, value);
  if (Is(key, "Widescreen")) return SetBool(&c.widescreen, value);
  if (Is(key, "Shader")) {
    // The file's text goes once read: the name is kept on its own.
    c.shader = *value ? strdup(value) : nullptr;
    if (c.shader) s_texts.push_back(c.shader);
    return 1;
  }
  return 0;
}

int HandleSound(const char *key, const char *value) {
  HostConfig &c = g_config;
  if (Is(key, "Volume")) {
    int v = LooseInt(value);
    c.volume = v < 0 ? 0 : v > 100 ? 100 : v;
    return 1;
  }
  if (Is(key, "EnableAudio")) return SetBool(&c.enable_audio, value);
  // The start-up checks these three against what the device can do.
  if (Is(key, "AudioFreq")) {
    c.audio_freq = uint16_t(LooseInt(value));
    return 1;
  }
  if (Is(key, "AudioChannels")) {
    c.audio_channels = uint8_t(LooseInt(value));
    return 1;
  }
  if (Is(key, "AudioSamples")) {
    c.audio_samples = uint16_t(LooseInt(value));
    return 1;
  }
  return 0;  // also the former Msu1Enabled and Msu1Dir
}

int HandleGeneral(const char *key, const char *value) {
  HostConfig &c = g_config;
  uint8_t ignored;
  if (Is(key, "RunAhead")) {
    c.run_ahead = LooseInt(value);
    return 1;
  }
  if (Is(key, "Autosave")) {
    c.autosave = LooseInt(value) != 0;
    return 1;
  }
  if (Is(key, "DisplayPerfInTitle")) return SetBool(&c.display_perf_in_title, value);
  if (Is(key, "DisableFrameDelay")) return SetBool(&c.disable_frame_delay, value);
  if (Is(key, "SkipLauncher")) return SetBool(&c.skip_launcher, value);
  if (Is(key, "EnableSnes9xOracle")) return SetBool(&ignored, value);
  return 0;
}

// One section under two names, kept for older files; unknown keys pass.
int HandleVideo(const char *key, char *value) {
  if (Is(key, "FrameBlend") || Is(key, "Vsync") || Is(key, "Renderer")) return HandleGraphics(key, value);
  if (Is(key, "LinearFilter")) return SetBool(&g_config.linear_filtering, value);
  if (Is(key, "RunAhead")) return HandleGeneral(key, value);
  return 1;
}

int HandleRewind(const char *key, const char *value) {
  // The rewind module clamps the numbers when it configures itself.
  if (Is(key, "Enabled")) return SetBool(&g_config.rewind_enabled, value);
  if (Is(key, "Depth")) g_config.rewind_depth = LooseInt(value);
  if (Is(key, "Interval")) g_config.rewind_interval = LooseInt(value);
  return 1;
}

int HandleDiagnostics(const char *key, const char *value) {
  bool b;
  if (!ParseBool(value, &b)) return 0;
  if (Is(key, "ExposeCoverageMod")) {
    g_config.expose_coverage_mod = b;
    return 1;
  }
  if (Is(key, "CoverageCapture")) {
    g_config.coverage_capture = b;
    return 1;
  }
  return 0;
}

int HandleController(const char *key, const char *value) {
  HostConfig &c = g_config;
  int v, n;
  if (const char *rest = StringStartsWithNoCase(key, "Action")) {
    int action = rest[0] >= '1' && rest[0] <= '3' ? rest[0] - '0' : 0;
    bool isKey = action && Is(rest + 1, "Key"), isPad = action && Is(rest + 1, "Pad");
    if (isKey || isPad) {
      if (!StrictInt(value, &v) || !(isKey ? IsKeyCode(v) : IsPadCode(v))) return 0;
      (isKey ? c.action_key : c.action_pad)[action - 1] = v;
      return 1;
    }
  }
  if (Is(key, "SaveStateMenuPad")) {
    if (!StrictInt(value, &v) || !(v == -1 || IsPadCode(v))) return 0;
    c.save_state_menu_pad = v;
    return 1;
  }
  if (Is(key, "RewindGesture")) {
    CopyText(c.rewind_gesture_text, sizeof(c.rewind_gesture_text), value);
    return 1;
  }
  if (Is(key, "LauncherGesture")) {
    CopyText(c.launcher_gesture_text, sizeof(c.launcher_gesture_text), value);
    return 1;
  }
  if ((n = OneDigitAfter(key, "SourceP", 1, 8))) {
    v = LooseInt(value);
    if (v < 0 || v > 2) return 0;
    c.source[n - 1] = v;
    s_player_src_seen[n - 1] = 1;
    return 1;
  }
  if ((n = OneDigitAfter(key, "GuidP", 1, 8))) return ParseGuid(value, c.guid[n - 1]);
  return 1;  // other controller settings belong to the launcher
}

int HandleGamepadMap(const char *key, char *value) {
  HostConfig &c = g_config;
  if (int n = OneDigitAfter(key, "EnableGamepad", 1, 8)) return SetBool(&c.enable_gamepad[n - 1], value);
  if (Is(key, "GamepadDeadzone")) {
    c.gamepad_deadzone = LooseInt(value);
    // 10000 (30%) was the old default; it made sticks feel dead.
    if (c.gamepad_deadzone == 10000) {
      c.gamepad_deadzone = 3277;
      s_deadzone_migrated = true;
    }
    return 1;
  }
  return HandleGamepadMapRow(key, value);
}

void RestoreDefaults(void) {
  HostConfig &c = g_config;
  c.audio_samples = 512;
  c.mode7_enabled = 1;
  c.mode7_scale = 8;
  c.mode7_supersample = 1;
  c.audio_freq = 32040;
  c.enable_audio = 1;
  c.coverage_capture = -1;
  static const uint8_t kGamepads[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  memcpy(c.enable_gamepad, kGamepads, sizeof(kGamepads));
  c.volume = 100;
  c.audio_channels = 2;
  for (int i = 0; i < 8; i++) {
    c.source[i] = i == 0 ? 1 : 0;
    c.guid[i][0] = 0;
  }
  c.gamepad_deadzone = 3277;
  c.display_aspect = 0;
  c.rewind_depth = 60;
  c.rewind_interval = 6;
  c.skip_launcher = 0;
  c.save_state_menu_pad = 0;
  memset(c.action_key, 0, sizeof(c.action_key));
  memset(c.action_pad, 0, sizeof(c.action_pad));
  c.vsync = 1;
  c.rewind_enabled = 1;
  memset(s_player_src_seen, 0, sizeof(s_player_src_seen));
}

bool FileExists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A later file read over what is already there (see Bindings_BeginLayer).
void ParseLayer(const char *path) {
  Bindings_BeginLayer();
  if (!ParseOneConfigFile(path, 0)) ConfigMsg("Warning: Unable to read config file %s\n", path);
  Bindings_EndLayers();
}

}  // namespace

void ConfigMsg(const char *fmt, ...) {
  if (s_filter.active) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

int HandleIniConfig(int section, const char *key, char *value) {
  switch (section) {
    case kSection_KeyMap: return HandleKeyMapRow(key, value);
    case kSection_Graphics: return HandleGraphics(key, value);
    case kSection_Sound: return HandleSound(key, value);
    case kSection_General: return HandleGeneral(key, value);
    case kSection_Features: return 0;
    case kSection_GamepadMap: return HandleGamepadMap(key, value);
    case kSection_Netplay:
      if (!Is(key, "PlayerName")) return 0;
      CopyText(g_config.player_name, sizeof(g_config.player_name), value);
      return 1;
    case kSection_Controller: return HandleController(key, value);
    case kSection_ControllerProfile: return 1;  // the launcher's gamepad profiles
    case kSection_Video: return HandleVideo(key, value);
    case kSection_Rewind: return HandleRewind(key, value);
    case kSection_Diagnostics: return HandleDiagnostics(key, value);
    default: return 0;
  }
}

namespace {

// "a.ini includes b.ini includes a.ini": the chain from the file already
// being read down to the include that names it again.
std::string CycleText(const ConfigWalk &walk, size_t from, const char *again) {
  std::string text;
  for (size_t i = from; i < walk.open.size(); i++) text += QuotedPath(walk.open[i].path) + " includes ";
  return text + QuotedPath(again);
}

// The include on line `lineno` of `path`: read unless it is a file already
// being read, the walk is spent or the run is stopping.
void ReadInclude(const char *path, int lineno, const char *included, int depth) {
  ConfigWalk &walk = *s_walk;
  // A stop asked of the run ends the reading here: what an include could
  // still add is not worth holding the start for.
  if (RunStopAsked()) return;
  struct stat st;
  if (stat(included, &st) == 0) {
    for (size_t i = 0; i < walk.open.size(); i++)
      if (walk.open[i].dev == st.st_dev && walk.open[i].ino == st.st_ino) {
        ConfigMsg("%s:%d: Not including %s: it is already being read (%s)\n", path, lineno,
                  QuotedPath(included).c_str(), CycleText(walk, i, included).c_str());
        return;
      }
  }
  if (walk.files_left <= 0) {
    ConfigMsg("%s:%d: Not including %s: the configuration already read %d files, as many as it may\n", path, lineno,
              QuotedPath(included).c_str(), kMaxConfigFiles);
    return;
  }
  if (depth >= kMaxIncludeDepth || !ParseOneConfigFile(included, depth + 1))
    ConfigMsg("Warning: Unable to read %s\n", QuotedPath(included).c_str());
}

// Feeds each line of one file's text to its section's handler.
void ParseConfigText(const char *path, char *text, int depth) {
  int section = kSectionNone;  // an included file starts without one
  int lineno = 0;
  for (char *cursor = text; cursor;) {
    char *line = NextLineStripComments(&cursor);
    lineno++;
    WorkStep();
    if (!*line) continue;
    if (line[0] == '[') {
      if (s_filter.active) {
        section = StringEqualsNoCase(line, s_filter.header) ? s_filter.section : kSectionInvalid;
      } else {
        section = SectionOfHeader(line);
        if (section == kSectionInvalid)
          ConfigMsg("%s:%d: Invalid .ini section %s\n", path, lineno, QuotedText(line).c_str());
      }
      continue;
    }
    if (const char *rest = line[0] == '!' ? SkipPrefix(line + 1, "include ") : nullptr) {
      char *words = const_cast<char *>(rest);
      char *name = NextPossiblyQuotedString(&words);
      char *included = ReplaceFilenameWithNewPath(path, name);
      ReadInclude(path, lineno, included, depth);
      free(included);
      continue;
    }
    if (section == kSectionNone) {
      ConfigMsg("%s:%d: Expecting [section]\n", path, lineno);
      continue;
    }
    char *value = SplitKeyValue(line);
    if (!value) {
      ConfigMsg("%s:%d: Expecting 'key=value'\n", path, lineno);
      continue;
    }
    if (section == kSectionInvalid) continue;
    if (s_filter.skip_gamepad_globals &&
        (Is(line, "EnableGamepad1") || Is(line, "EnableGamepad2") || Is(line, "GamepadDeadzone")))
      continue;
    if (!HandleIniConfig(section, line, value))
      ConfigMsg("%s:%d: Can't parse '%s'\n", path, lineno, QuotedText(line).c_str());
  }
}

}  // namespace

int ParseOneConfigFile(const char *path, int depth) {
  // The top file starts a walk of its own; an include goes on with its
  // includer's.
  ConfigWalk top;
  ConfigWalk *const outer = s_walk;
  if (!s_walk) s_walk = &top;
  ConfigWalk &walk = *s_walk;
  const int result = [&] {
    std::string reason;
    walk.files_left--;
    WorkStep();
    size_t length = 0;
    const uint64_t room = walk.bytes_left;
    char *text = reinterpret_cast<char *>(platform_fs_read_alloc(
        path, room < kSettingsFileMaxBytes ? room : kSettingsFileMaxBytes, "a configuration file", &length, &reason));
    if (!text) {
      // What the reader refused on sight is said; the caller's warning that
      // follows covers a name that simply cannot be opened.
      if (errno == EFBIG && room < kSettingsFileMaxBytes)
        ConfigMsg("%s: the files of one configuration may hold %llu bytes together, and %llu are left; not read\n",
                  path, (unsigned long long)kMaxConfigBytes, (unsigned long long)room);
      else if (errno == EFBIG || errno == EISDIR || errno == ESPIPE || errno == ENODEV)
        ConfigMsg("%s: %s; not read\n", path, reason.c_str());
      return 0;
    }
    walk.bytes_left -= length;
    struct stat st;
    const bool known = stat(path, &st) == 0;
    if (known) walk.open.push_back({st.st_dev, st.st_ino, path});
    ParseConfigText(path, text, depth);
    if (known) walk.open.pop_back();
    free(text);
    return 1;
  }();
  s_walk = outer;
  return result;
}

namespace {

// The start-up read of path, or of `defaults` in its place when given.
void ParseStartup(const char *path, const char *defaults, const char *local_path) {
  const char *file = path ? path : "config.ini";
  RestoreDefaults();
  if (defaults) {
    char *copy = strdup(defaults);
    if (copy) ParseConfigText(file, copy, 0);
    else ConfigMsg("Warning: out of memory for the default settings\n");
    free(copy);
  } else if (!ParseOneConfigFile(file, 0)) {
    ConfigMsg("Warning: Unable to read config file %s\n", file);
  }
  if (local_path && FileExists(local_path)) ParseLayer(local_path);
  AddDefaultKeyBindings();
  AddDefaultGamepadControls();
  ConfigNoteSavedValues();
}

}  // namespace

void ParseConfigFileWithLocal(const char *path, const char *local_path) { ParseStartup(path, nullptr, local_path); }

void ParseConfigDefaultsWithLocal(const char *defaults, const char *local_path) {
  ParseStartup(nullptr, defaults ? defaults : "", local_path);
}

void ParseConfigFile(const char *path) { ParseConfigFileWithLocal(path, nullptr); }

void ReloadSection(const char *path, const char *header, int section, int skip_gamepad_globals) {
  s_filter = {true, header, section, skip_gamepad_globals != 0};
  ParseOneConfigFile(path ? path : "config.ini", 0);
  if (FileExists("config.local.ini")) ParseLayer("config.local.ini");
  s_filter = {};
}

void ConfigReloadKeyMap(const char *path) {
  KeyMap_Clear();
  memset(has_keynameid, 0, sizeof(has_keynameid));
  ReloadSection(path, "[KeyMap]", kSection_KeyMap, 0);
  AddDefaultKeyBindings();
}

void ConfigReloadGamepadMap(const char *path) {
  JoyMap_Clear();
  has_assigned_joypad_controls = 0;
  ReloadSection(path, "[GamepadMap]", kSection_GamepadMap, 1);
  AddDefaultGamepadControls();
}

int ConfigSetPlayerGuid(int player, const char *text) {
  if (player < 0 || player > 7 || !text) return 0;
  return ParseGuid(text, g_config.guid[player]);
}

void ConfigSetPadSeats(int seats) { s_pad_seats = seats < 2 ? 2 : seats > 8 ? 8 : seats; }
int ConfigPadSeats(void) { return s_pad_seats; }
void ConfigEnableInputActions(int count) { s_input_actions = count >= 0 && count < 4 ? count : 0; }
void ConfigEnableRewindKeys(void) { s_rewind_keys = true; }
void ConfigEnableStateMenuPadBinding(void) { s_state_menu_pad_binding = true; }
void ConfigUseStateMenuDefaults(void) {
  s_state_menu_defaults = true;
  Bindings_UseStateMenuDefaults();
}
void ConfigUseInGameLauncherDefaults(void) { Bindings_UseInGameLauncherDefaults(); }
int ConfigHasPlayerSource(int player) { return player >= 0 && player < 8 ? s_player_src_seen[player] : 0; }
int ConfigKeyMapMigrated(void) { return s_keymap_migrated; }
int ConfigDeadzoneMigrated(void) { return s_deadzone_migrated; }

void ConfigResetForTests(void) {
  g_config = HostConfig{};
  for (char *t : s_texts) free(t);
  s_texts.clear();
  ConfigForgetSavedValues();
  memset(s_player_src_seen, 0, sizeof(s_player_src_seen));
  s_pad_seats = 2;
  s_input_actions = 0;
  s_rewind_keys = s_state_menu_pad_binding = s_state_menu_defaults = false;
  s_keymap_migrated = s_deadzone_migrated = false;
  KeyMap_Clear();
  JoyMap_Clear();
  memset(has_keynameid, 0, sizeof(has_keynameid));
  has_assigned_joypad_controls = 0;
  Bindings_ResetDefaultTable();
}
