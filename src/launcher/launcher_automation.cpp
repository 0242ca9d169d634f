// UI automation script.  Sections: driver state and arming, number
// reading, the event pushers (keys, mouse, text, gamepad 42), the
// screenshot, the commands, stepping.
#include "launcher/launcher_automation.h"

#include <SDL.h>
#include <GL/gl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_platform.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/exe_paths.h"
#include "util/player_file.h"
#include "util/run_output.h"

#include "launcher/launcher_stb_write.h"

namespace {

// ---------------------------------------------------------------------------
// Driver state
// ---------------------------------------------------------------------------
constexpr int kMaxCommands = 64;
constexpr int kScriptBytes = 2048;
constexpr int kTextBytes = 256;
constexpr int kIdBytes = 96;  // mod option and resource ids: 95 characters
constexpr int32_t kScriptPad = 42;  // the synthetic gamepad of pad commands

char s_script[kScriptBytes];
char *s_commands[kMaxCommands];
int s_count = 0;
int s_next = 0;
int s_wait = 0;
int s_active = 0;
int s_mod_feature = 0;
char s_text[kTextBytes];  // the pushed text outlives the command that typed it
LauncherDebugNetplayHandler s_netplay = nullptr;
const LauncherScriptModelOps *s_ops = nullptr;

bool starts(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// ---------------------------------------------------------------------------
// Numbers: leading digits, a missing number reading as 0
// ---------------------------------------------------------------------------
int read_int(const char *text, const char **end = nullptr) {
  char *stop = nullptr;
  long v = strtol(text, &stop, 10);
  if (end) *end = stop;
  if (v > 0x7FFFFFFFL) v = 0x7FFFFFFFL;
  if (v < -0x7FFFFFFFL - 1) v = -0x7FFFFFFFL - 1;
  return int(v);
}

// Reads "A<sep>B": B is 0 when the separator or its digits are missing.
void read_pair(const char *text, char sep, int *a, int *b) {
  const char *end = nullptr;
  *a = read_int(text, &end);
  *b = *end == sep ? read_int(end + 1) : 0;
}

// ---------------------------------------------------------------------------
// Events for the launcher window
// ---------------------------------------------------------------------------
Uint32 window_id(const LauncherPlatform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push_pad_button(int button) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = kScriptPad;
  e.cbutton.button = Uint8(button);
  e.cbutton.state = SDL_PRESSED;
  SDL_PushEvent(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  e.cbutton.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_pad_axis(int axis, int value) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = kScriptPad;
  e.caxis.axis = Uint8(axis);
  e.caxis.value = Sint16(value);
  SDL_PushEvent(&e);
}

void click(LauncherPlatform *p, const char *args) {
  char *end = nullptr;
  double x = strtod(args, &end);
  if (end == args || *end != ',') return;
  const char *ys = end + 1;
  double y = strtod(ys, &end);
  if (end == ys) return;
  int button = 1;
  if (*end == ',') button = read_int(end + 1);
  if (button < 1 || button > 5) return;
  int ix = int(x), iy = int(y);
  Uint32 id = window_id(p);
  if (p && p->window) SDL_WarpMouseInWindow(p->window, ix, iy);
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = ix;
  e.motion.y = iy;
  SDL_PushEvent(&e);
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = id;
  e.button.button = Uint8(button);
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = ix;
  e.button.y = iy;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// SDL 2's text event holds 31 bytes, so a longer text goes as several
// events, each cut before a UTF-8 continuation byte so no character splits.
void push_text(LauncherPlatform *p, const char *text) {
  snprintf(s_text, sizeof s_text, "%s", text);
  const size_t room = sizeof(SDL_TextInputEvent{}.text) - 1;
  Uint32 id = window_id(p);
  size_t len = strlen(s_text), at = 0;
  do {
    size_t n = len - at < room ? len - at : room;
    while (n > 0 && at + n < len && (Uint8(s_text[at + n]) & 0xC0) == 0x80) n--;
    if (n == 0 && at < len) n = len - at < room ? len - at : room;  // a malformed run: cut anyway
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    memcpy(e.text.text, s_text + at, n);
    SDL_PushEvent(&e);
    at += n;
  } while (at < len);
}

void key(LauncherPlatform *p, const char *name) {
  SDL_Keycode code = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (code == SDLK_UNKNOWN) {
    fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  synth_key(p, code);
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------
enum Outcome { kConsumed, kRepeat, kEnd };

bool model_free(const char *cmd) {
  return starts(cmd, "size:") || starts(cmd, "click:") || starts(cmd, "key:") || starts(cmd, "text:") ||
         starts(cmd, "wait:") || starts(cmd, "shot:") || strcmp(cmd, "quit") == 0;
}

// The largest window the script may ask for: what the display and the
// GL driver can hold (a window past the driver's limits fails inside it).
void window_bound(LauncherPlatform *p, int *w, int *h) {
  GLint dims[2] = {0, 0};
  while (glGetError() != GL_NO_ERROR) {
  }
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  if (glGetError() != GL_NO_ERROR || dims[0] <= 0 || dims[1] <= 0) dims[0] = dims[1] = 4096;
  *w = dims[0];
  *h = dims[1];
  SDL_Rect r;
  const int display = SDL_GetWindowDisplayIndex(p->window);
  if (display >= 0 && SDL_GetDisplayBounds(display, &r) == 0 && r.w > 0 && r.h > 0) {
    if (r.w < *w) *w = r.w;
    if (r.h < *h) *h = r.h;
  }
}

Outcome run_model_free(LauncherPlatform *p, const char *cmd) {
  if (starts(cmd, "size:")) {
    int w = 0, h = 0;
    read_pair(cmd + 5, 'x', &w, &h);
    if (w > 0 && h > 0 && p && p->window) {
      int max_w = 0, max_h = 0;
      window_bound(p, &max_w, &max_h);
      if (w > max_w || h > max_h) {
        fprintf(stderr, "[dbg] size %dx%d is larger than the window can be made here; %dx%d is used\n", w, h,
                w > max_w ? max_w : w, h > max_h ? max_h : h);
        if (w > max_w) w = max_w;
        if (h > max_h) h = max_h;
      }
      SDL_SetWindowSize(p->window, w, h);
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts(cmd, "click:")) {
    click(p, cmd + 6);
  } else if (starts(cmd, "key:")) {
    key(p, cmd + 4);
  } else if (starts(cmd, "text:")) {
    push_text(p, cmd + 5);
  } else if (starts(cmd, "wait:")) {
    int n = read_int(cmd + 5);
    s_wait = n > 0 ? n : 0;
  } else if (starts(cmd, "shot:")) {
    launcher_capture_png(cmd + 5, p ? p->pixel_width : 0, p ? p->pixel_height : 0);
  } else {
    return kEnd;  // "quit"
  }
  return kConsumed;
}

// "view:" names in LauncherView order; "netplay" is the lobby list.
const char *const kViewNames[] = {"dashboard", "settings", "controller", "netplay", "mods",
                                  "assist_tools", "credits", "lobby", "netplay_mode"};

// Copies the id before the next ':' (at most 95 characters); null when the
// separator is missing or the id is too long.
const char *split_id(const char *text, char *id) {
  const char *colon = strchr(text, ':');
  if (!colon || colon - text >= kIdBytes) return nullptr;
  memcpy(id, text, size_t(colon - text));
  id[colon - text] = 0;
  return colon + 1;
}

bool chosen_feature(LauncherModel *m, const OvraneLauncherCModProvider **provider, OvraneLauncherCModFeature *row) {
  *provider = s_ops->mod_provider(m);
  if (!*provider || !(*provider)->feature_get) return false;
  memset(row, 0, sizeof *row);
  return (*provider)->feature_get((*provider)->context, s_mod_feature, row) != 0;
}

Outcome run_with_model(LauncherPlatform *p, LauncherModel *m, const char *cmd) {
  if (model_free(cmd)) return run_model_free(p, cmd);
  if (starts(cmd, "view:")) {
    const char *name = cmd + 5;
    for (int v = 0; v < int(sizeof kViewNames / sizeof kViewNames[0]); v++)
      if (strcmp(name, kViewNames[v]) == 0) {
        if (v == 3) s_ops->clear_online_state(m);
        s_ops->set_view(m, v);
      }
  } else if (starts(cmd, "netplay:")) {
    int r = s_netplay ? s_netplay(m, cmd + 8) : -1;
    if (r == 0) return kRepeat;
    if (r < 0) {
      fprintf(stderr, "[dbg] netplay command refused: %s\n", cmd + 8);
      return kEnd;
    }
  } else if (starts(cmd, "mod-select:")) {
    s_mod_feature = read_int(cmd + 11);
  } else if (starts(cmd, "mod-option:")) {
    char option[kIdBytes];
    const char *value = split_id(cmd + 11, option);
    const OvraneLauncherCModProvider *provider = nullptr;
    OvraneLauncherCModFeature row;
    if (value && chosen_feature(m, &provider, &row) && provider->feature_set_option &&
        !provider->feature_set_option(provider->context, row.package_id, row.id, option, value))
      fprintf(stderr, "Launcher script: mod option rejected: %s\n", option);
  } else if (starts(cmd, "resource-import:")) {
    char resource[kIdBytes];
    const char *path = split_id(cmd + 16, resource);
    const OvraneLauncherCModProvider *provider = nullptr;
    OvraneLauncherCModFeature row;
    if (path && chosen_feature(m, &provider, &row))
      s_ops->import_mod_resource(m, row.package_id, row.id, resource, path);
  } else if (strcmp(cmd, "wait-ready") == 0) {
    if (s_ops->setup_busy(m)) return kRepeat;
  } else if (starts(cmd, "player:")) {
    int n = read_int(cmd + 7);
    s_ops->set_config_player(m, n < 0 ? 0 : n > 7 ? 7 : n);
  } else if (starts(cmd, "tab:")) {
    s_ops->set_player_tab(m, read_int(cmd + 4));
  } else if (starts(cmd, "start:")) {
    s_ops->select_start(m, read_int(cmd + 6));
  } else if (starts(cmd, "disc:")) {
    s_ops->select_disc(m, read_int(cmd + 5));
  } else if (starts(cmd, "cardtab:")) {
    s_ops->set_card_tab(m, read_int(cmd + 8));
  } else if (starts(cmd, "capbtn:")) {
    s_ops->begin_capture(m, read_int(cmd + 7));
  } else if (starts(cmd, "cappad:")) {
    s_ops->begin_pad_capture(m, read_int(cmd + 7));
  } else if (starts(cmd, "padbutton:")) {
    int n = read_int(cmd + 10);
    if (n >= 0 && n <= 31) push_pad_button(n);
  } else if (starts(cmd, "padaxis:")) {
    int axis = 0, value = 0;
    read_pair(cmd + 8, ',', &axis, &value);
    if (axis >= 0 && axis <= 5 && value >= -32768 && value <= 32767) push_pad_axis(axis, value);
  } else if (starts(cmd, "caphk:")) {
    s_ops->begin_hk_capture(m, read_int(cmd + 6));
  } else if (starts(cmd, "capassist:")) {
    int action = 0, pad = 0;
    read_pair(cmd + 10, ',', &action, &pad);
    s_ops->begin_assist_capture(m, action, pad != 0);
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
  return kConsumed;
}

// The script has ended; with a model the launcher quits through its action.
int finish(LauncherModel *m) {
  s_next = s_count;
  if (m) s_ops->set_action(m, 2);
  return 1;
}

int step(LauncherPlatform *p, LauncherModel *m) {
  if (!s_active) return 0;
  if (s_wait > 0) {
    s_wait--;
    return 0;
  }
  if (s_next >= s_count) return finish(m);
  const char *cmd = s_commands[s_next];
  Outcome outcome;
  if (m)
    outcome = run_with_model(p, m, cmd);
  else if (model_free(cmd))
    outcome = run_model_free(p, cmd);
  else
    return 0;  // waits for a step with a model
  if (outcome == kEnd) return finish(m);
  if (outcome == kConsumed) s_next++;
  return 0;
}

}  // namespace

void launcher_debug_set_model_ops(const LauncherScriptModelOps *ops) { s_ops = ops; }

void launcher_debug_init() { launcher_debug_init_script(getenv("LNG_SCRIPT")); }

void launcher_debug_init_script(const char *script) {
  s_count = s_next = s_wait = s_active = s_mod_feature = 0;
  s_script[0] = 0;
  s_text[0] = 0;
  if (!script || !*script) return;
  snprintf(s_script, sizeof s_script, "%s", script);
  char *piece = s_script;
  while (piece) {
    char *semi = strchr(piece, ';');
    if (semi) *semi = 0;
    while (*piece == ' ') piece++;
    if (*piece && s_count < kMaxCommands) s_commands[s_count++] = piece;
    piece = semi ? semi + 1 : nullptr;
  }
  if (s_count > 0) {
    s_active = 1;
    fprintf(stderr, "[dbg] script: %d commands\n", s_count);
  }
}

int launcher_debug_active() { return s_active; }

void launcher_debug_set_netplay_handler(LauncherDebugNetplayHandler handler) { s_netplay = handler; }

int launcher_debug_step(LauncherPlatform *platform, LauncherModel *model) {
  if (!model || !s_ops || !s_active) return 0;
  int action = s_ops->action(model);
  if (action != 0) {
    // A launch already under way settles what the script was waiting for.
    if (action == 1 && s_next < s_count && strcmp(s_commands[s_next], "netplay:wait-start") == 0) s_next++;
    return 0;
  }
  return step(platform, model);
}

int launcher_debug_step_pending(LauncherPlatform *platform) { return step(platform, nullptr); }

int launcher_capture_png(const char *named, int width, int height) {
  // A shot the script was asked for is an output of the run: one that
  // cannot be written is told with its reason and fails the run.
  char path[4096], refusal[64];
  const char *why = nullptr;
  int err = 0;
  if (!named || !*named) {
    why = "no file was named";
  } else if (!didediroro_start_path(named, path, sizeof path)) {
    // Relative to the folder the run was started in, as a path the user
    // types is, not to the folder the program keeps its files in.
    err = errno ? errno : ENAMETOOLONG;
  } else if (const char *kept = PlayerFileRefusal(path)) {
    // A picture the user made read-only, or something that is no file,
    // stays as it is.
    snprintf(refusal, sizeof refusal, "it %s", kept);
    why = refusal;
    named = path;
  } else if (width <= 0 || height <= 0) {
    why = "the window has no size";
  }
  if (why || err) {
    if (!why) why = platform_fs_output_reason(err);
    fprintf(stderr, "[dbg] shot FAILED -> %s: %s\n", named ? named : "", why);
    RunOutputFailedOn("launcher shot", "write", named ? named : "", why);
    return 0;
  }
  const size_t row = size_t(width) * 4, rgb_row = size_t(width) * 3;
  // Both sides are below 2^31, so only the buffer of all rows can overflow.
  const bool fits = size_t(height) <= SIZE_MAX / row;
  uint8_t *rgba = fits ? static_cast<uint8_t *>(malloc(row * size_t(height))) : nullptr;
  uint8_t *rgb = fits ? static_cast<uint8_t *>(malloc(rgb_row * size_t(height))) : nullptr;
  int ok = 0;
  why = "no memory for the picture";
  if (rgba && rgb) {
    why = "the window could not be read";
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (glGetError() == GL_NO_ERROR) {
      // GL's first row is the bottom of the window; the PNG's is the top.
      for (int y = 0; y < height; y++) {
        const uint8_t *src = rgba + size_t(height - 1 - y) * row;
        uint8_t *dst = rgb + size_t(y) * rgb_row;
        for (int x = 0; x < width; x++) memcpy(dst + x * 3, src + x * 4, 3);
      }
      // Encoded in memory and put in place whole: stb's own file writer
      // does not look at its writes, and a cut picture would pass as a shot.
      // A link at the name is refused, never followed to a file it names.
      int size = 0;
      unsigned char *png = stbi_write_png_to_mem(rgb, int(rgb_row), width, height, 3, &size);
      errno = 0;
      ok = png && size > 0 && ovrane_atomic_file_store_nofollow(path, png, size_t(size));
      why = !png || size <= 0 ? "the picture could not be encoded" : errno ? platform_fs_output_reason(errno) : "not written";
      free(png);
    }
  }
  free(rgba);
  free(rgb);
  if (ok) {
    fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  } else {
    fprintf(stderr, "[dbg] shot FAILED -> %s: %s\n", path, why);
    RunOutputFailedOn("launcher shot", "write", path, why);
  }
  return ok;
}

void synth_key(LauncherPlatform *platform, int32_t key) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id(platform);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}
