// The renderer choices, the vsync rule, the placement of the picture and
// the SDL renderer presenter (a streaming XRGB8888 texture drawn by one of
// SDL's render drivers).
#include "host/host_renderer.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config.h"
#include "host/config_default.h"
#include "host/host_descriptor.h"
#include "host/host_local.h"
#include "host/host_main.h"
#include "util/die.h"
#include "machine/neighbours.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/widescreen.h"
#include "util/text_util.h"

// HostPresentPauseDim compares EndDraw in this table with its own to learn whether the SDL
// presenter is installed.
HostRendererFuncs g_renderer_funcs;

char g_renderer_id[kRendererMaxChoices][kRendererIdLength];
char g_renderer_label[kRendererMaxChoices][kRendererIdLength];
int g_renderer_count;
const char *g_renderer_label_ptr[kRendererMaxChoices];

// ---------------------------------------------------------------------------
// Renderer choices
// ---------------------------------------------------------------------------

namespace {

// Does not check for room: the caller must keep g_renderer_count below kRendererMaxChoices. Both
// texts are copied, cut to 31 characters, so the arguments need not outlive the call.
void add_choice(const char *id, const char *label) {
  snprintf(g_renderer_id[g_renderer_count], kRendererIdLength, "%s", id);
  snprintf(g_renderer_label[g_renderer_count], kRendererIdLength, "%s", label);
  g_renderer_count++;
}

// A driver without an entry here is shown under its SDL name.
const char *driver_label(const char *name) {
  static const struct {
    const char *name, *label;
  } kLabels[] = {{"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
                 {"vulkan", "Vulkan"},       {"metal", "Metal"},             {"gpu", "SDL3_GPU"},
                 {"software", "Software"}};
  for (const auto &l : kLabels)
    if (!strcmp(name, l.name)) return l.label;
  return name;
}

}  // namespace

// A non-zero count marks the list as filled, so the other functions can call this first at no
// cost. "auto" must stay at index 0, because a bad index or an unknown name falls back to 0. The
// two fixed choices leave room for ten drivers; further ones are dropped.
void RendererEnumerate() {
  if (g_renderer_count) return;
  add_choice("auto", "Auto");
  add_choice("opengl", "OpenGL");
  int n = SDL_GetNumRenderDrivers();
  for (int i = 0; i < n && g_renderer_count < kRendererMaxChoices; i++) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
    const char *name = info.name;
    // The GL drivers are what the OpenGL choice already stands for.
    if (!name || !*name || !strcmp(name, "opengl") || !strcmp(name, "opengles2") || !strcmp(name, "opengles"))
      continue;
    add_choice(name, driver_label(name));
  }
  // Entries past the count stay null.
  for (int i = 0; i < g_renderer_count; i++) g_renderer_label_ptr[i] = g_renderer_label[i];
}

void RendererResetForTests() {
  g_renderer_count = 0;
  memset(g_renderer_label_ptr, 0, sizeof g_renderer_label_ptr);
}

// An empty Renderer text falls back to OutputMethod, so a configuration with only that setting
// still selects a matching choice. A name that is not in the list gives a message and Auto.
int RendererChoice() {
  RendererEnumerate();
  const char *wanted = g_config.renderer;
  if (!wanted[0]) wanted = g_config.output_method == kOutputOpenGL       ? "opengl"
                           : g_config.output_method == kOutputSdlSoftware ? "software"
                                                                          : "auto";
  for (int i = 0; i < g_renderer_count; i++)
    if (!strcmp(g_renderer_id[i], wanted)) return i;
  if (strcmp(wanted, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", QuotedText(wanted).c_str());
  return 0;
}

// The GPU Mode 7 rule applies to Auto alone: a driver named by the player keeps the SDL presenter
// even with mode7_enabled on.
uint8_t RendererOutputFor(int index) {
  RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char *id = g_renderer_id[index];
  if (!strcmp(id, "opengl")) return kOutputOpenGL;
  if (!strcmp(id, "software")) return kOutputSdlSoftware;
  // GPU Mode 7 needs the OpenGL presenter.
  if (!strcmp(id, "auto") && g_config.mode7_enabled) return kOutputOpenGL;
  return kOutputSdl;
}

void RendererApply(int index) {
  RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  // Points into the choice list and not into g_config.renderer, so rewriting the configuration
  // below cannot disturb it.
  const char *id = g_renderer_id[index];
  snprintf(g_config.renderer, sizeof g_config.renderer, "%.*s", int(sizeof g_config.renderer) - 1, id);
  g_config.output_method = RendererOutputFor(index);
  if (!strcmp(id, "opengl") || !strcmp(id, "software") || !strcmp(id, "auto")) return;
  // SDL reads this hint when it creates a renderer, so the choice has to be applied before
  // SdlRenderer_Init to take effect.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
  host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
}

static bool s_renderer_row;

void RendererNoteConfigured() { s_renderer_row = g_config.renderer[0] != 0; }

const char *RendererOpenGlSetting() {
  return s_renderer_row ? "[Graphics] Renderer = opengl" : "OutputMethod = OpenGL";
}

int HostVsyncValue() {
  // A game that paces its own presentation, or a player who wants no frame
  // delay, must not be held to the display's refresh.
  if (g_game && g_game->presentation_hz && g_game->presentation_hz(0) > 0) return 0;
  if (g_config.disable_frame_delay || g_config.vsync == 0) return 0;
  // 2 asks for adaptive sync; any other non-zero value is plain vsync.
  return g_config.vsync == 2 ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

void HostPresentationRect(int w, int h, int s, int ow, int oh, int rect[4]) {
  // The whole output is the answer for every early return below, with each side at least 1 so that
  // a zero-sized window still yields a usable rectangle.
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = ow > 1 ? ow : 1;
  rect[3] = oh > 1 ? oh : 1;
  // Back to the native width: a hi-res buffer of 512 at scale 2 is placed exactly like a 256 one.
  int n = s > 0 ? w / s : 0;
  if (n <= 0 || g_config.ignore_aspect_ratio || h <= 0 || ow <= 0 || oh <= 0) return;
  // Pixel aspect of the console's picture on the chosen display shape.
  int num = 7, den = 6;
  // For a 256 x 224 picture the default 7:6 gives a shape of 298.67 x 224, which is 4:3; setting 1
  // gives 256 x 224 and setting 2 gives 224 x 224.
  if (g_config.display_aspect == 1) num = den = 1;
  else if (g_config.display_aspect == 2) num = 7, den = 8;
  double v = double(num) * n / den, hh = h;
  // The smaller ratio makes the picture fit both ways. 256 x 224 at 7:6 in 1920 x 1080: min(6.43,
  // 4.82) gives 1440 x 1080, leaving lx = 480 and ly = 0, so the picture starts at x = 240.
  double m = std::fmin(ow / v, oh / hh);
  int width = int(std::floor(v * m + 0.5)), height = int(std::floor(hh * m + 0.5));
  int lx = ow - width, ly = oh - height;
  // A leftover thinner than one picture pixel is absorbed rather than shown
  // as a bar.
  if (lx > 0 && lx <= (ow + n - 1) / n) {
    // The limit is one picture pixel in output pixels, rounded up: for 1920 over 256 columns it is
    // 8, so a leftover of 1 to 8 is stretched away and 9 is split into bars.
    rect[0] = 0;
    rect[2] = ow;
  } else {
    rect[0] = lx / 2;
    rect[2] = width;
  }
  if (ly > 0 && ly <= (oh + h - 1) / h) {
    rect[1] = 0;
    rect[3] = oh;
  } else {
    // A leftover of 0 also comes here and gives offset 0 with the full height.
    rect[1] = ly / 2;
    rect[3] = height;
  }
}

// ---------------------------------------------------------------------------
// SDL renderer
// ---------------------------------------------------------------------------

namespace {

// Null while the presenter is not running; the drawing functions test it and do nothing then.
SDL_Renderer *g_renderer;
SDL_Texture *g_texture;
// Size of the current texture, which BeginDraw compares with the frame to decide whether to make a
// new one.
int g_texture_w, g_texture_h;
bool g_texture_locked;  // between a successful BeginDraw and its unlock
// The part of the texture to show and where it goes in the output. BeginDraw sets both and Compose
// reads them, so composing again without a new BeginDraw repeats the last placement.
SDL_Rect g_sdl_renderer_rect;
SDL_Rect g_sdl_present_rect;
// The captured frames' read-back, grown as needed and kept: capture reads
// every frame, and a frame-sized allocation each time is wasted work.
uint32_t *g_capture_pixels;
size_t g_capture_capacity;  // pixels

// Returns a buffer that stays owned here until SdlRenderer_Destroy, or null when memory runs out.
// Growing it drops the old contents, which is fine because each read-back fills it anew. After a
// failure the capacity is 0, so the next call tries again.
uint32_t *capture_buffer(int width, int height) {
  size_t need = size_t(width) * size_t(height);
  if (need > g_capture_capacity) {
    free(g_capture_pixels);
    g_capture_pixels = static_cast<uint32_t *>(malloc(need * 4));
    g_capture_capacity = g_capture_pixels ? need : 0;
  }
  return g_capture_pixels;
}

SDL_ScaleMode scale_mode() { return g_config.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest; }

// Adaptive falls back to plain vsync where the driver refuses it.
void apply_vsync() {
  int v = HostVsyncValue();
  if (SDL_RenderSetVSync(g_renderer, v) != 0 && v < 0) SDL_RenderSetVSync(g_renderer, 1);
}

// The recorded size changes only on success. Scale mode belongs to the texture and not to the
// renderer, so each new texture must be given it here or a size change would lose the filtering
// setting.
SDL_Texture *make_texture(int width, int height) {
  SDL_Texture *t =
      SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(t, scale_mode());
  g_texture_w = width;
  g_texture_h = height;
  return t;
}

// A shader nobody chose (the shipped default's) that this output cannot
// apply is no news to the player: only one set away from the default is
// told about.
bool shader_chosen() {
  if (!g_config.shader || !g_config.shader[0]) return false;
  char shipped[600];
  const char *text =
      ConfigDefaultText(g_game ? g_game->default_config : nullptr, g_game ? g_game->state_menu_defaults : 0);
  // A default text without a Shader value also counts as chosen, since the configured one cannot
  // have come from it.
  return !ConfigDefaultTextValue(text, "Graphics", "Shader", shipped, sizeof shipped) ||
         strcmp(shipped, g_config.shader) != 0;
}

}  // namespace

// Creates the renderer first, then sets vsync, then makes the texture, since both later steps need
// the renderer. A failed texture takes the renderer down again, which leaves g_renderer null as if
// Init had not run.
bool SdlRenderer_Init(SDL_Window *window) {
  if (shader_chosen())
    fprintf(stderr,
            "[video] The shader %s is not applied: shaders need the OpenGL output (%s), and this run uses the SDL "
            "renderer\n",
            QuotedPath(g_config.shader).c_str(), RendererOpenGlSetting());
  bool software = g_config.output_method == kOutputSdlSoftware;
  // Index -1 lets SDL pick the driver, which is where the hint from RendererApply takes effect.
  g_renderer = SDL_CreateRenderer(window, -1, software ? SDL_RENDERER_SOFTWARE : 0);
  if (!g_renderer) {
    printf("Failed to create renderer: %s\n", SDL_GetError());
    return false;
  }
  if (!software) apply_vsync();
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    SDL_RendererInfo info;
    bool have = SDL_GetRendererInfo(g_renderer, &info) == 0;
    SDL_DisplayMode mode;
    // Stays at 60 in the printed line when the display does not report a rate.
    double hz = 60;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 && mode.refresh_rate > 0)
      hz = mode.refresh_rate;
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", have && info.name ? info.name : "(unknown)",
           have ? (info.flags & SDL_RENDERER_PRESENTVSYNC ? 1 : 0) : -2, hz, g_simulation_hz);
  }
  g_texture = make_texture(g_snes_width, g_snes_height);
  if (!g_texture) {
    printf("Failed to create texture: %s\n", SDL_GetError());
    SDL_DestroyRenderer(g_renderer);
    g_renderer = nullptr;
    return false;
  }
  return true;
}

// The texture goes first because destroying a renderer also frees its textures, and the pointer
// would then be stale. Every pointer is cleared, so a second call does nothing and Init can run
// again.
void SdlRenderer_Destroy() {
  if (g_texture) SDL_DestroyTexture(g_texture);
  if (g_renderer) SDL_DestroyRenderer(g_renderer);
  g_texture = nullptr;
  g_renderer = nullptr;
  g_texture_w = g_texture_h = 0;
  g_texture_locked = false;
  free(g_capture_pixels);
  g_capture_pixels = nullptr;
  g_capture_capacity = 0;
}

void SdlRenderer_GetOutputSize(int *width, int *height) {
  // A failure reads as 0 x 0, which HostPresentationRect and the capture in EndDraw both handle.
  if (!g_renderer || SDL_GetRendererOutputSize(g_renderer, width, height) != 0) *width = *height = 0;
}

void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  *pixels = nullptr;
  *pitch = 0;
  if (!g_renderer || width <= 0 || height <= 0) return;
  // A change between normal and hi-res frames alters the width, for example 256 to 512, and so
  // replaces the texture.
  if (!g_texture || g_texture_w != width || g_texture_h != height) {
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = make_texture(width, height);
    if (!g_texture) Die("SDL texture allocation failed");
  }
  SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
  int ow = 0, oh = 0;
  SdlRenderer_GetOutputSize(&ow, &oh);
  int rect[4];
  HostPresentationRect(width, height, g_present_horizontal_scale, ow, oh, rect);
  // Runs after the standard placement, so the game's hook has the last word on the rectangle. It
  // is given the native width, not the doubled one of a hi-res buffer.
  if (g_game && g_game->adjust_viewport) g_game->adjust_viewport(width / g_present_horizontal_scale, height, ow, oh, rect);
  g_sdl_renderer_rect = {0, 0, width, height};
  g_sdl_present_rect = {rect[0], rect[1], rect[2], rect[3]};
  void *p = nullptr;
  // A locked streaming texture is write-only and need not hold the previous frame, so the caller
  // has to fill every pixel. The pitch comes from SDL and may exceed width x 4.
  if (SDL_LockTexture(g_texture, &g_sdl_renderer_rect, &p, pitch) != 0) {
    printf("Failed to lock texture: %s\n", SDL_GetError());
    *pitch = 0;
    return;
  }
  *pixels = static_cast<uint32_t *>(p);
  // The lock stays open while the caller draws and is closed by Compose.
  g_texture_locked = true;
}

namespace {

// Set only around the paused loop's re-present.
bool s_dim_present;

// Black at alpha 159 keeps 96/255 of the brightness, so white 255 becomes 96. Each call darkens
// what is already there, so it must run once per composed frame.
void dim_target() {
  SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 159);
  SDL_RenderFillRect(g_renderer, nullptr);
  SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
}

}  // namespace

void SdlRenderer_Compose() {
  if (!g_renderer) return;
  // The unlock hands the written pixels to the texture, so it must come before the copy. On a
  // repeated Compose the flag is already false and the texture's last picture is used again.
  if (g_texture && g_texture_locked) SDL_UnlockTexture(g_texture);
  g_texture_locked = false;
  SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
  // Clearing paints the bars around the picture, which the copy below does not reach.
  SDL_RenderClear(g_renderer);
  if (!g_texture) return;
  SDL_FRect dst = {float(g_sdl_present_rect.x), float(g_sdl_present_rect.y), float(g_sdl_present_rect.w),
                   float(g_sdl_present_rect.h)};
  SDL_RenderCopyF(g_renderer, g_texture, &g_sdl_renderer_rect, &dst);
  // Comes last so that the bars and the picture are darkened together.
  if (HostPresentDimmed()) dim_target();
}

bool SdlRenderer_ReadOutput(uint32_t *pixels, int width, int height) {
  int ow = 0, oh = 0;
  SdlRenderer_GetOutputSize(&ow, &oh);
  // The size must match exactly because rows are written packed at width x 4 bytes into the
  // caller's buffer. Without a renderer the size is 0 x 0 and the call fails here.
  if (!g_renderer || !pixels || ow != width || oh != height || width <= 0 || height <= 0) return false;
  // SDL converts from the target's own format.
  return SDL_RenderReadPixels(g_renderer, nullptr, SDL_PIXELFORMAT_XRGB8888, pixels, width * 4) == 0;
}

bool g_pause_dimmed;


void SdlRenderer_EndDraw() {
  if (!g_renderer) return;
  SdlRenderer_Compose();
  // The read-back has to happen before SDL_RenderPresent, after which the back buffer is
  // undefined. When it fails, the capture is still told of the frame, with a null image.
  if (HeadlessCapture_FrameWanted(g_present_frame)) {
    int ow = 0, oh = 0;
    SdlRenderer_GetOutputSize(&ow, &oh);
    uint32_t *image = ow > 0 && oh > 0 ? capture_buffer(ow, oh) : nullptr;
    if (image && SdlRenderer_ReadOutput(image, ow, oh))
      HeadlessCapture_Present(image, ow * 4, ow, oh, 0, 0, ow, oh, g_present_frame);
    else
      HeadlessCapture_Present(nullptr, 0, 0, 0, 0, 0, 0, 0, g_present_frame);
  }
  SDL_RenderPresent(g_renderer);
}

// Keeps the renderer and texture and changes only vsync and filtering; the software renderer gets
// no vsync call, as in Init.
void SdlRenderer_Reconfigure() {
  if (!g_renderer) return;
  if (g_config.output_method != kOutputSdlSoftware) apply_vsync();
  if (g_texture) SDL_SetTextureScaleMode(g_texture, scale_mode());
}

bool HostPresentDimmed() { return s_dim_present; }
void HostPresentSetDimmedForTests(bool on) { s_dim_present = on; }

void HostPresentPauseDim() {
  // The OpenGL presenter draws the paused look at the paused loop's next
  // present (HostPresentPaused), a few milliseconds away.
  if (!g_renderer || g_renderer_funcs.EndDraw != SdlRenderer_EndDraw) return;
  // The back buffer is undefined after a present: draw the last frame again
  // and darken that.
  SdlRenderer_Compose();
  // Compose adds no dim of its own here, because s_dim_present is set only inside
  // HostPresentPaused or by a test; otherwise the picture would be darkened twice.
  dim_target();
  SDL_RenderPresent(g_renderer);
}

void HostPresentPaused() {
  // Compose reads this through HostPresentDimmed while the frame below is presented. It is cleared
  // straight afterwards so that ordinary presents stay undimmed.
  s_dim_present = g_paused && g_pause_dimmed;
  DrawPpuFrameWithPerf();
  s_dim_present = false;
}

// The table is filled by position, so this order must match the fields of HostRendererFuncs.
void SdlRenderer_Install(HostRendererFuncs *t) {
  *t = {SdlRenderer_Init,      SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
        SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure};
}
