/*
 * Builds the default config.ini texts at compile time by joining string pieces, so choosing one at
 * run time is just returning a pointer. ConfigDefaultText picks the text, and
 * ConfigWriteDefaultFile hands it to the atomic file helper. ConfigDefaultTextValue scans such a
 * text for a single setting without filling any configuration state. Apart from the constant texts
 * nothing is shared between the calls, so they need no particular order. The order of the pieces
 * does matter, because a key belongs to the last section header above it.
 */
#include "host/config_default.h"

#include <string.h>
#include <strings.h>

#include "util/atomic_file.h"

// The texts share every line but the hotkey block and the shader lines;
// they are put together from these pieces so the variants cannot drift.
#define INI_GENERAL_GRAPHICS                                                       \
  "[General]\n"                                                                    \
  "# Automatically save state on quit and reload on start\n"                      \
  "Autosave = 0\n"                                                                 \
  "\n"                                                                             \
  "# Disable the delay that happens each frame. Gives slightly better\n"          \
  "# performance when the display runs at exactly 60 Hz.\n"                       \
  "DisableFrameDelay = 0\n"                                                        \
  "\n"                                                                             \
  "[Graphics]\n"                                                                   \
  "# Window size (Auto or WidthxHeight)\n"                                         \
  "WindowSize = Auto\n"                                                            \
  "\n"                                                                             \
  "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n" \
  "Fullscreen = 0\n"                                                               \
  "\n"                                                                             \
  "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"                                \
  "WindowScale = 3\n"                                                              \
  "\n"                                                                             \
  "# Use the optimized SNES PPU implementation\n"                                  \
  "NewRenderer = 1\n"                                                              \
  "\n"                                                                             \
  "# Don't keep the aspect ratio\n"                                                \
  "IgnoreAspectRatio = 0\n"                                                        \
  "\n"                                                                             \
  "# Remove the sprite limits per scan line\n"                                     \
  "NoSpriteLimits = 1\n"

// This piece has no section header of its own. It must come directly after INI_GENERAL_GRAPHICS,
// whose last open section is [Graphics], or Shader would land in another section.
#define INI_SHADER                                                                 \
  "\n"                                                                             \
  "# Picture filter (Launcher, Settings, Shader). Crisp keeps every SNES\n"       \
  "# pixel the same size on any screen; empty = plain sharp pixels.\n"            \
  "Shader = assets/shaders/Crisp (sharp bilinear).glslp\n"

// Ends inside [KeyMap] on purpose: the state key piece that follows and the Save line at the start
// of INI_TAIL carry no header and continue that section.
#define INI_SOUND_KEYMAP_HEAD                                                      \
  "\n"                                                                             \
  "[Sound]\n"                                                                      \
  "EnableAudio = 1\n"                                                              \
  "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"         \
  "Volume = 100\n"                                                                 \
  "AudioFreq = 32000\n"                                                            \
  "AudioChannels = 2\n"                                                            \
  "AudioSamples = 512\n"                                                           \
  "\n"                                                                             \
  "[KeyMap]\n"                                                                     \
  "# System-level shortcuts.  The 12 SNES controller buttons are not set\n"       \
  "# here: they live in keybinds.ini next to the executable, one set per\n"       \
  "# player.\n"                                                                    \
  "Fullscreen = Alt+Return\n"                                                      \
  "Reset = Ctrl+r\n"                                                               \
  "Pause = Shift+p\n"                                                              \
  "PauseDimmed = p\n"                                                              \
  "Turbo = Tab\n"                                                                  \
  "WindowBigger = Ctrl+Up\n"                                                       \
  "WindowSmaller = Ctrl+Down\n"                                                    \
  "VolumeUp = Keypad +\n"                                                          \
  "VolumeDown = Keypad -\n"                                                        \
  "DisplayPerf = f\n"                                                              \
  "ToggleRenderer = r\n"

// The position in the Load list is the slot, so F1 to F10 load slots 1 to 10, which leaves F11 and
// F12 for the menu and rewind.
#define INI_STATE_KEYS                                                             \
  "SaveStateMenu = F11\n"                                                          \
  "Rewind = F12\n"                                                                 \
  "Screenshot = PrintScreen\n"                                                     \
  "Load = F1 ,F2 ,F3 ,F4 ,F5 ,F6 ,F7 ,F8 ,F9 ,F10\n"

// With F7 and F8 taken by the menu and rewind, the seventh and eighth Load entries are F11 and
// F12, while F9 and F10 keep places nine and ten. Sorting this list by key would change which slot
// each key loads.
#define INI_STATE_KEYS_MENU                                                        \
  "SaveStateMenu = F7\n"                                                           \
  "Rewind = F8\n"                                                                  \
  "Screenshot = PrintScreen\n"                                                     \
  "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n"

// Save is the last [KeyMap] row and has to stay above the [GamepadMap] header. Both state key
// variants share it, so slots 7 and 8 are saved with Shift+F7 and Shift+F8 even where F11 and F12
// load them.
#define INI_TAIL                                                                   \
  "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n" \
  "\n"                                                                             \
  "[GamepadMap]\n"                                                                 \
  "# Enable each player's gamepad slot. SDL game controllers are detected\n"      \
  "# when they are plugged in; false forces keyboard-only play for that\n"        \
  "# player.\n"                                                                    \
  "EnableGamepad1 = true\n"                                                        \
  "EnableGamepad2 = true\n"                                                        \
  "\n"                                                                             \
  "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"                 \
  "# Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"                     \
  "# (L and R are the shoulders, L1/Lb and R1/Rb; the triggers are L2 and R2)\n"  \
  "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n" \
  "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"

const char kDefaultConfigIniContent[] = INI_GENERAL_GRAPHICS INI_SOUND_KEYMAP_HEAD INI_STATE_KEYS INI_TAIL;
const char kDefaultConfigIniStateMenu[] = INI_GENERAL_GRAPHICS INI_SOUND_KEYMAP_HEAD INI_STATE_KEYS_MENU INI_TAIL;
const char kSkarveloConfigIni[] = INI_GENERAL_GRAPHICS INI_SHADER INI_SOUND_KEYMAP_HEAD INI_STATE_KEYS INI_TAIL;

// A descriptor text wins outright and state_menu_defaults is then ignored. The result is either
// the caller's own pointer or one of the constant arrays, so nobody frees it.
const char *ConfigDefaultText(const char *descriptor_text, int state_menu_defaults) {
  if (descriptor_text && descriptor_text[0]) return descriptor_text;
  return state_menu_defaults ? kDefaultConfigIniStateMenu : kDefaultConfigIniContent;
}

int ConfigWriteDefaultFile(const char *path, const char *text) {
  // strlen below needs a real string, so a null text has to be turned away here and counts as a
  // failure.
  if (!path || !text) return 0;
  return ovrane_atomic_file_create(path, text, strlen(text));
}

// Walks the text once, keeping a flag for whether the current line lies in the wanted section, and
// returns at the first matching row. The flag matters because keys repeat: Fullscreen is 0 under
// [Graphics] but Alt+Return under [KeyMap]. Section and key names match in either letter case.
int ConfigDefaultTextValue(const char *text, const char *section, const char *key, char *out, size_t size) {
  if (!out || size == 0) return 0;
  // Emptied before the remaining checks, so from here on every return of 0 leaves an empty string
  // in out.
  out[0] = 0;
  if (!text || !section || !key) return 0;
  const size_t section_len = strlen(section), key_len = strlen(key);
  bool inside = false;
  for (const char *line = text; *line;) {
    const char *end = strchr(line, '\n');
    // A last line without a line feed ends at the terminating NUL.
    if (!end) end = line + strlen(line);
    const char *p = line;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    if (p < end && *p == '[') {
      // The 2 stands for the brackets: "[Sound]" has 7 characters, 5 + 2. The length test also
      // keeps the look at the closing bracket inside the line, and that bracket stops "Sound" from
      // matching a longer name that starts with it.
      inside = size_t(end - p) >= section_len + 2 && strncasecmp(p + 1, section, section_len) == 0 &&
               p[1 + section_len] == ']';
    } else if (inside && size_t(end - p) > key_len && strncasecmp(p, key, key_len) == 0) {
      // The comparison above only proved a prefix. Requiring '=' after optional blanks rejects
      // longer keys: looking for Volume, the row VolumeUp stops at 'U' and the scan goes on.
      const char *v = p + key_len;
      while (v < end && (*v == ' ' || *v == '\t')) v++;
      if (v < end && *v == '=') {
        v++;
        while (v < end && (*v == ' ' || *v == '\t')) v++;
        // The value runs to the first '#' or the line's end, then loses trailing blanks and a
        // carriage return. Blanks inside it stay, as in the shader's file name. "Volume = 100"
        // gives n = 3.
        const char *stop = v;
        while (stop < end && *stop != '#') stop++;
        while (stop > v && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r')) stop--;
        const size_t n = size_t(stop - v);
        // One byte is needed for the NUL, so "100" takes a buffer of at least 4. A value that is
        // too long is refused, not cut short.
        if (n >= size) return 0;
        memcpy(out, v, n);
        out[n] = 0;
        return 1;
      }
    }
    // Steps over the line feed, or stays on the NUL so that the loop ends.
    line = *end ? end + 1 : end;
  }
  return 0;
}
