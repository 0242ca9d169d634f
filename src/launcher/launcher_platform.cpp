// Launcher window and textures.  Sections: switches and environment, the
// size/placement/metrics arithmetic, the window's life (open, refresh,
// present, close, icon), images and textures.
#include "launcher/launcher_platform.h"

#include <SDL.h>
#include <GL/gl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/host_report.h"
#include "launcher/launcher_platform_local.h"
#include "launcher/launcher_entry.h"
#include "util/image_file.h"
#include "util/text_util.h"


// ---------------------------------------------------------------------------
// Switches and environment
// ---------------------------------------------------------------------------
static uint8_t s_hidden_window = 0;
// While this is set, closing the launcher shuts SDL down entirely; cleared, quit_sdl gives back
// only the subsystems that launcher_platform_open started.
static uint8_t s_quit_sdl = 1;

void launcher_platform_set_hidden_window(int hidden) { s_hidden_window = hidden != 0; }
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

// Read once per opening, right after SDL_Init, so a check has to be set before
// launcher_platform_open to have an effect.
static LauncherVideoCheck *s_video_check;
void launcher_platform_set_video_check(LauncherVideoCheck *check) { s_video_check = check; }

static std::atomic<int> s_close_request{0};
static_assert(std::atomic<int>::is_always_lock_free, "the close request is made from signal handlers");
void launcher_platform_request_close() { s_close_request.store(1); }
// The exchange reads and clears in one step, so a signal landing between a separate read and clear
// cannot be lost. Several requests before one take count as one.
int launcher_platform_take_close_request() { return s_close_request.exchange(0); }
int launcher_platform_hidden_window() { return s_hidden_window; }
int launcher_platform_quit_sdl() { return s_quit_sdl; }

int launcher_platform_forced_usable(int *width, int *height) {
  const char *text = getenv("LNG_FORCE_USABLE_BOUNDS");
  int w = 0, h = 0;
  // Both numbers must parse and be positive: "1280x720" passes, "1280" converts one value and
  // "0x720" has a zero side, so both give 0. The outputs are written only on success.
  if (!text || !*text || sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return 0;
  *width = w;
  *height = h;
  return 1;
}

// A host that keeps SDL for itself must keep its other subsystems too.
static void quit_sdl() {
  if (s_quit_sdl)
    SDL_Quit();
  else
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
  host_report_note_sdl_drivers();
}

// ---------------------------------------------------------------------------
// Size, placement and metrics
// ---------------------------------------------------------------------------
void launcher_platform_creation_size(int req_w, int req_h, int usable_w, int usable_h, int *out_w, int *out_h) {
  *out_w = req_w;
  *out_h = req_h;
  // The outputs already hold the request, so each early return from here on keeps it unchanged.
  if (usable_w <= 0 || usable_h <= 0) return;
  int avail_w = usable_w - 64, avail_h = usable_h - 64;
  if (avail_w <= 0 || avail_h <= 0 || (req_w <= avail_w && req_h <= avail_h)) return;
  // The smaller ratio fits both axes. A request of 1600x1280 on a usable 1280x704 leaves 1216x640,
  // giving ratios 0.76 and 0.5; s = 0.5 yields 800x640, and the width floor below then makes it
  // 820x640, giving up the exact aspect.
  double sx = double(avail_w) / req_w, sy = double(avail_h) / req_h;
  double s = sx < sy ? sx : sy;
  if (s <= 0 || s >= 1) return;
  int scaled_w = int(req_w * s), scaled_h = int(req_h * s);
  // The floor applies only where the available height can hold it, so raising the height never
  // pushes the window past the room. The width follows the same rule with 820.
  if (avail_h >= 600 && scaled_h < 600)
    *out_h = 600;
  else
    *out_h = req_h <= 0 ? req_h : scaled_h;
  if (scaled_w < 820 && avail_w >= 820)
    *out_w = 820;
  else if (req_w <= 0)
    *out_w = req_w;
  else
    *out_w = scaled_w < avail_w ? scaled_w : avail_w;
}

void launcher_platform_placement_size(float r, int req_w, int req_h, int usable_w, int usable_h, int top,
                                      int left, int bottom, int right, LauncherPlacement *out) {
  // Written as a negated comparison so that a NaN falls back to 1 as well as zero and negative
  // values.
  if (!(r > 0)) r = 1.0f;
  int target_w = int(req_w * r), target_h = int(req_h * r);
  // Sixteen logical units on each side, truncated before doubling so both sides get the same whole
  // number: r = 1.3 gives 20 and a margin of 40.
  int margin = 2 * int(16 * r);
  int room_w = usable_w - left - right - margin, room_h = usable_h - top - bottom - margin;
  out->width = target_w;
  out->height = target_h;
  out->maximize = 0;
  // With r = 1.5, a 1280x800 request becomes 1920x1200. On a usable 1920x1040 with a 30-unit top
  // border the room is 1872x962, so the size is cut to that and maximize is set. Each axis is cut
  // separately, so the aspect may change. When there is no positive room at all, the target is
  // kept and nothing is maximised.
  if (room_w > 0 && room_h > 0 && (target_w > room_w || target_h > room_h)) {
    out->width = target_w < room_w ? target_w : room_w;
    out->height = target_h < room_h ? target_h : room_h;
    out->maximize = 1;
  }
}

void launcher_platform_placement_position(int usable_x, int usable_y, int usable_w, int usable_h, int top,
                                          int left, int bottom, int right, int window_w, int window_h,
                                          LauncherPlacement *out) {
  // Centres the window together with its borders, but yields the corner of the area inside them. A
  // 1280-wide window with 8-unit side borders on a 1920-wide area at 0 gives 8 + (1920 - 1280 -
  // 16) / 2 = 320.
  int x = usable_x + left + (usable_w - window_w - left - right) / 2;
  int y = usable_y + top + (usable_h - window_h - top - bottom) / 2;
  // A window larger than the area would get a negative offset. Clamping keeps the left border and
  // the title bar inside the area and lets the excess run off the right and bottom.
  out->x = x < usable_x + left ? usable_x + left : x;
  out->y = y < usable_y + top ? usable_y + top : y;
}

void launcher_platform_apply_metrics(LauncherPlatform *p, int w, int h, int pixel_w, int pixel_h,
                                     float system_scale) {
  float scale = system_scale > 0 ? system_scale : 1.0f;
  const char *forced = getenv("LNG_FORCE_SCALE");
  if (forced && *forced) {
    double v = strtod(forced, nullptr);
    // Only values above 1 and up to 4 replace the system scale; "1", "0.5" or text that is no
    // number leave it as it was.
    if (v > 1.0 && v <= 4.0) scale = float(v);
  }
  p->pixel_width = pixel_w;
  p->pixel_height = pixel_h;
  p->display_scale = scale;
  p->logical_width = w;
  p->logical_height = h;
  p->pointer_scale = 1.0f;
  // A system that reports the window in pixels leaves the logical units to us.
  if (scale > 1.0f && w > 0 && w == pixel_w) {
    // Equal window and pixel widths mean the system did no scaling. At 1920 wide and scale 1.5 the
    // logical width becomes 1280 and pointer_scale 1.5. A window reported as 1280 with 1920 pixels
    // skips this and keeps 1280 and 1.0.
    p->logical_width = int(pixel_w / scale);
    p->logical_height = int(pixel_h / scale);
  }
  // Divides by the truncated logical width rather than reusing the scale, so pointer conversion
  // matches the layout: 1000 at scale 1.5 gives 666 logical units and a factor slightly above 1.5.
  // A zero width keeps 1.0.
  if (p->logical_width > 0) p->pointer_scale = float(w) / float(p->logical_width);
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------
// SDL 2 reports no content scale; the display's DPI against 96 stands in,
// and a display that reports none (as under a virtual X server) has 1.0.
static float display_scale_of(SDL_Window *window) {
  int display = SDL_GetWindowDisplayIndex(window);
  float ddpi = 0, hdpi = 0, vdpi = 0;
  if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) != 0 || !(hdpi > 0)) return 1.0f;
  // Only the horizontal DPI counts: 144 gives 1.5.
  return hdpi / 96.0f;
}

// Has to run after each change of the window's size or display, because the layout size and the
// pointer factor are cached in the record.
void launcher_platform_refresh_metrics(LauncherPlatform *p) {
  if (!p || !p->window) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
  launcher_platform_apply_metrics(p, w, h, pw, ph, display_scale_of(p->window));
}

static int usable_bounds(int display, SDL_Rect *rect) {
  int w = 0, h = 0;
  // The forced area wins over the real display and starts at 0,0, so it works even when the
  // display index is invalid.
  if (launcher_platform_forced_usable(&w, &h)) {
    *rect = {0, 0, w, h};
    return 1;
  }
  if (display < 0 || SDL_GetDisplayUsableBounds(display, rect) != 0) return 0;
  return rect->w > 0 && rect->h > 0;
}

// Needs metrics that are already filled in, since pointer_scale turns the requested logical size
// into window units. It sizes first, then positions from the size the window really got.
static void place_window(LauncherPlatform *p, int req_w, int req_h) {
  float r = p->pointer_scale > 0 ? p->pointer_scale : 1.0f;
  SDL_Rect usable;
  if (!usable_bounds(SDL_GetWindowDisplayIndex(p->window), &usable)) {
    // Without usable bounds only a scaled window needs correcting; at factor 1 the size it was
    // created with already stands.
    if (r != 1.0f) {
      SDL_SetWindowSize(p->window, int(req_w * r), int(req_h * r));
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  // Some systems cannot report borders; they then count as zero and the window is placed by its
  // inner size alone.
  if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  LauncherPlacement place;
  launcher_platform_placement_size(r, req_w, req_h, usable.w, usable.h, top, left, bottom, right, &place);
  SDL_SetWindowSize(p->window, place.width, place.height);
  int w = 0, h = 0;
  // The system may grant a different size from the one asked for, so the position is worked out
  // from what is read back.
  SDL_GetWindowSize(p->window, &w, &h);
  launcher_platform_placement_position(usable.x, usable.y, usable.w, usable.h, top, left, bottom, right, w, h,
                                       &place);
  SDL_SetWindowPosition(p->window, place.x, place.y);
  if (place.maximize) SDL_MaximizeWindow(p->window);
  launcher_platform_refresh_metrics(p);
}

int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height) {
  if (!p) return 0;
  // Zeroing comes before anything can fail, so each failure path leaves null handles behind.
  memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("ovu:platform_open:begin");
  // Tells SDL that the program has its own entry point; it must precede SDL_Init.
  SDL_SetMainReady();
  // Set before SDL_Init because the controller drivers read the hint as they start.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  host_report_note_sdl_drivers();
  SDL_version version;
  SDL_GetVersion(&version);
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", version.major, version.minor, version.patch,
          SDL_GetRevision());
  // A window on a driver that shows none would wait unseen for a player.
  if (s_video_check && !s_video_check()) {
    quit_sdl();
    return 0;
  }

  // These attributes affect only windows and contexts created later, so they must stay ahead of
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  // The environment route needs both variables present; their values are not looked at, so even an
  // empty one counts.
  int hidden = s_hidden_window || (getenv("LNG_SCRIPT") && getenv("LNG_TEST_HIDDEN"));
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;

  int create_w = width, create_h = height;
  if (width > 0 && height > 0) {
    SDL_Rect usable;
    // No window exists yet to ask for its display, so the first display serves for the creation
    // size; place_window later uses the one the window landed on.
    if (usable_bounds(0, &usable)) launcher_platform_creation_size(width, height, usable.w, usable.h, &create_w, &create_h);
  }
  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               create_w, create_h, flags);
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl();
    return 0;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl();
    return 0;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  launcher_platform_refresh_metrics(p);
  // Passes the original request, not the shrunken creation size, because place_window fits it anew
  // with the real scale and borders. A hidden window skips this and keeps its creation size.
  if (!hidden && width > 0 && height > 0) place_window(p, width, height);
  launcher_boot_timing_mark("ovu:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_present(LauncherPlatform *p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// Pair it with one successful open. SDL is quit even when both handles are already null, and SDL
// counts subsystem references, so an extra call could drop one that the host holds.
void launcher_platform_close(LauncherPlatform *p) {
  if (!p) return;
  // The context goes before the window it was created for.
  if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
  p->gl_context = nullptr;
  if (p->window) SDL_DestroyWindow(p->window);
  p->window = nullptr;
  quit_sdl();
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *path) {
  if (!p || !p->window || !path || !*path) return;
  int w = 0, h = 0;
  uint8_t *pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The surface borrows the pixels instead of copying them, so they must outlive it and are freed
  // last. ABGR8888 names the packed order, which on a little-endian machine is the bytes R, G, B,
  // A.
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
  if (surface) {
    SDL_SetWindowIcon(p->window, surface);
    SDL_FreeSurface(surface);
  }
  launcher_image_free(pixels);
}

// ---------------------------------------------------------------------------
// Images and textures
// ---------------------------------------------------------------------------
// One line for a picture that is there but cannot be used; a missing one
// is only an absent picture (many are optional), and stays quiet.
static void tell_refused(const char *path, const std::string &why, int error) {
  if (error != ENOENT) fprintf(stderr, "[ovu] picture '%s' not used: %s\n", path, why.c_str());
}

uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!path || !*path) return nullptr;
  ImageFile image;
  std::string why;
  if (!image_file_load(path, kImageFileTextureLimits, &image, &why)) {
    // errno is picked up straight after the failed load, before another library call can overwrite
    // it.
    tell_refused(path, why, errno);
    return nullptr;
  }
  if (width) *width = image.width;
  if (height) *height = image.height;
  return image.pixels;
}

void launcher_image_free(uint8_t *pixels) {
  // image_file_free takes a record, so the bare pointer is wrapped in one; the sizes are not known
  // here.
  ImageFile image = {pixels, 0, 0};
  image_file_free(&image);
}

static LauncherTexture upload(const uint8_t *pixels, int w, int h) {
  LauncherTexture t = {0, 0, 0};
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return t;
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps; without this
  // line the texture would be incomplete and would not sample properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // Leaves no 2D texture bound on the active unit; a binding the caller had before is not
  // restored.
  glBindTexture(GL_TEXTURE_2D, 0);
  t.id = id;
  t.width = w;
  t.height = h;
  return t;
}

// Every pixel within `tolerance` of the top-left pixel's colour loses its
// alpha; the colour stays so linear filtering at the edges keeps its hue.
static void apply_colour_key(uint8_t *pixels, int64_t count, int tolerance) {
  const int kr = pixels[0], kg = pixels[1], kb = pixels[2];
  for (int64_t i = 0; i < count; i++) {
    uint8_t *px = pixels + i * 4;
    int dr = abs(px[0] - kr), dg = abs(px[1] - kg), db = abs(px[2] - kb);
    // The largest channel difference decides. Against a key of 255,0,255 the pixel 250,4,255
    // differs by 5, 4 and 0, so d is 5: cleared at tolerance 5, kept at 4.
    int d = dr > dg ? dr : dg;
    if (db > d) d = db;
    if (d <= tolerance) px[3] = 0;
  }
  pixels[3] = 0;
}

bool launcher_texture_decode(const char *path, int tolerance, int max_side, ImageFile *out) {
  *out = ImageFile{};
  if (!path || !*path) return false;
  // The header alone decides whether the picture may be decoded at all, so
  // an oversized or unknown file costs no decoding.
  ImageFileLimits limits = kImageFileTextureLimits;
  // The caller can only tighten the side limit; a larger max_side leaves the loader's own limit in
  // force.
  if (max_side < limits.max_side) limits.max_side = max_side;
  std::string why;
  if (!image_file_load(path, limits, out, &why)) {
    tell_refused(path, why, errno);
    return false;
  }
  // The width is widened to 64 bits before multiplying, so the pixel count cannot overflow an int.
  // On success the caller owns the pixels and releases them with image_file_free.
  if (tolerance >= 0) apply_colour_key(out->pixels, int64_t(out->width) * out->height, tolerance);
  return true;
}

static LauncherTexture load_impl(const char *path, int tolerance) {
  LauncherTexture none = {0, 0, 0};
  if (!path || !*path) return none;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  ImageFile image;
  if (!launcher_texture_decode(path, tolerance, max_size, &image)) return none;
  LauncherTexture t = upload(image.pixels, image.width, image.height);
  // OpenGL has taken its own copy by now, so the decoded pixels go whether or not the upload
  // produced a texture.
  image_file_free(&image);
  return t;
}

// A tolerance of -1 turns the colour key off in launcher_texture_decode.
LauncherTexture launcher_texture_load(const char *path) { return load_impl(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance) {
  // A negative tolerance would switch keying off, so it is raised to 0, which still clears exact
  // matches of the key colour.
  return load_impl(path, tolerance < 0 ? 0 : tolerance);
}

LauncherTexture launcher_texture_from_rgba(const uint8_t *pixels, int width, int height) {
  LauncherTexture none = {0, 0, 0};
  if (!pixels || width <= 0 || height <= 0) return none;
  // The pixels stay the caller's and may be released once this returns.
  return upload(pixels, width, height);
}

void launcher_texture_free(LauncherTexture *texture) {
  if (!texture || !texture->id) return;
  GLuint id = texture->id;
  glDeleteTextures(1, &id);
  // Zeroing the name makes a second call return early instead of deleting a name OpenGL may have
  // reused.
  texture->id = 0;
}
