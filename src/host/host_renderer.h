// Presentation of the host's frames: the presenter table that both
// presenters (the SDL renderer here, the OpenGL presenter in host_gl.h)
// fill, the renderer choices offered to the player and their mapping onto
// [Graphics] Renderer / OutputMethod, the rule that places the picture in
// the window, and the per-frame present path from the PPU picture to the
// screen.
//
// Everything here runs on the main thread.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SnesHdCapture;
struct OvraneFrameBlend;

// ---------------------------------------------------------------------------
// The presenter table
// ---------------------------------------------------------------------------
struct HostRendererFuncs {
  // Prepares the presenter for the window; true on success.
  bool (*Init)(SDL_Window *window);
  // Releases everything Init and later frames created.
  void (*Destroy)();
  // The drawable size in pixels.
  void (*GetOutputSize)(int *width, int *height);
  // A buffer of width x height 0x00RRGGBB pixels and its row pitch in
  // bytes; a null buffer means nothing can be drawn this frame (EndDraw is
  // still called).
  void (*BeginDraw)(int width, int height, uint32_t **pixels, int *pitch);
  // Shows the buffer filled since BeginDraw.
  void (*EndDraw)();
  // Re-applies the live settings (vsync, filtering, shader preset).
  void (*Reconfigure)();
};

extern HostRendererFuncs g_renderer_funcs;

// The SDL renderer's six operations, in table order.
bool SdlRenderer_Init(SDL_Window *window);
void SdlRenderer_Destroy();
void SdlRenderer_GetOutputSize(int *width, int *height);
void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void SdlRenderer_EndDraw();
void SdlRenderer_Reconfigure();
// Fills a table with the SDL renderer's operations.
void SdlRenderer_Install(HostRendererFuncs *table);
// Draws the buffer of the last BeginDraw into the render target without
// presenting it (the first half of EndDraw).
void SdlRenderer_Compose();
// The paused look of the SDL renderer: the last frame under black at alpha
// 159 over the whole render target, presented once.  Nothing when another
// presenter is installed (the OpenGL presenter dims at the paused loop's
// next present).
void HostPresentPauseDim();
// True during the paused loop's present of a dimmed pause: both presenters
// then draw black at alpha 159 over their whole output as they compose.
bool HostPresentDimmed();
void HostPresentSetDimmedForTests(bool on);
// Set while the pause was made by PauseDimmed (cleared by any unpause).
extern bool g_pause_dimmed;
// The paused loop's present of the last picture: under the dim while
// g_pause_dimmed holds, which a plain present would lift.
void HostPresentPaused();
// Reads the whole render target back as 0x00RRGGBB pixels, rows top-down
// and packed (width x 4 bytes); false when SDL fails or the size differs.
bool SdlRenderer_ReadOutput(uint32_t *pixels, int width, int height);

// ---------------------------------------------------------------------------
// Renderer choices
// ---------------------------------------------------------------------------
enum : int { kRendererMaxChoices = 12, kRendererIdLength = 32 };
extern char g_renderer_id[kRendererMaxChoices][kRendererIdLength];
extern char g_renderer_label[kRendererMaxChoices][kRendererIdLength];
extern int g_renderer_count;
extern const char *g_renderer_label_ptr[kRendererMaxChoices];

// Fills the list when it is empty: "auto", "opengl", then SDL's render
// drivers (never the GL ones, which the OpenGL choice covers).
void RendererEnumerate();
// Index of the configured renderer (0 = Auto).
int RendererChoice();
// Makes choice `index` the configuration (out of range = Auto).
void RendererApply(int index);
// The OutputMethod that RendererApply(index) stores, without storing it:
// the presenter the choice gives (Auto is OpenGL while GPU Mode 7 is on).
uint8_t RendererOutputFor(int index);
// The setting that gives the OpenGL presenter, named as the player's
// configuration decides it: "[Graphics] Renderer = opengl" where it has a
// Renderer row (which decides whatever OutputMethod says), else
// "OutputMethod = OpenGL".  RendererApply fills the Renderer text in either
// case, so the start-up notes which it was (RendererNoteConfigured) before
// it applies the choice.
void RendererNoteConfigured();
const char *RendererOpenGlSetting();
// Forgets the list so that tests can enumerate again.
void RendererResetForTests();

// OutputMethod values.
enum : uint8_t { kOutputSdl = 0, kOutputSdlSoftware = 1, kOutputOpenGL = 2 };

// The swap interval the configuration asks for: 0 off, 1 on, -1 adaptive.
int HostVsyncValue();

// ---------------------------------------------------------------------------
// Placement of the picture
// ---------------------------------------------------------------------------
// {x, y, width, height} of the picture in an output of ow x oh pixels, for
// a buffer of width w (already doubled for a hi-res frame, scale s) and
// height h, by IgnoreAspectRatio and DisplayAspect.  Both presenters use it;
// the descriptor's adjust_viewport is applied by the caller.
void HostPresentationRect(int w, int h, int s, int ow, int oh, int rect[4]);

// ---------------------------------------------------------------------------
// The PPU's output surfaces
// ---------------------------------------------------------------------------
// Widest native frame the host draws (the frame-size rule allows up to 2,048
// columns without a widescreen frame) and the tallest.
enum : int { kHostPictureMaxWidth = 2048, kHostPictureMaxHeight = 240 };
// The main picture and the sub-screen pixels of hi-res lines, each
// kHostPictureMaxWidth x kHostPictureMaxHeight pixels.
extern uint32_t *const g_my_pixels;
extern uint32_t *const g_hires_pixels;
// Row pitch in bytes of both surfaces for a native width: the PPU always
// draws at least 256 columns, and wider frames need rows of their own width
// (a fixed 1,024-byte pitch would make rows overlap and reads run past the
// buffer).
int HostPictureSurfacePitch(int width);

// ---------------------------------------------------------------------------
// The present path
// ---------------------------------------------------------------------------
enum : int { kHostFrameBufferBytes = 3932160 };

extern int g_present_horizontal_scale;  // 1, or 2 while a hi-res frame is shown
extern uint32_t g_present_frame;        // simulated frame being presented (set by the loop)
extern double g_present_alpha;          // interpolation phase of this present (set by the loop)
extern bool g_custom_frame;             // the picture came from present_hook or compose_hires
extern uint32_t g_frozen_w, g_frozen_h;  // size of the frozen copy; 0 = none
extern uint32_t *const g_frozen_frame;  // packed copy of the last drawn picture, no OSD
extern OvraneFrameBlend *g_blend;       // frame blending state, null when off
extern uint32_t g_blend_frame;          // simulated frame last blended
extern SnesHdCapture *g_hd_capture;     // the host's HD Mode 7 capture, or null

// The record handed to the descriptor's compose_hires hook.
struct HiresComposeSources {
  const uint32_t *main_pixels;
  const uint32_t *hires_pixels;
  const uint8_t *line_flags;  // 240 entries, line number modulo 240
  uint64_t main_pitch;        // bytes
  uint64_t hires_pitch;       // bytes
  int32_t width;              // native main width
  int32_t height;
};

// Draws the current picture into a buffer (pitch in bytes).
void RtlDrawPpuFrame(uint8_t *pixels, int pitch);
// Composes the 2 x width hi-res picture into dst; false when the surfaces
// do not allow it.
bool ComposeHiresFrame(uint8_t *dst, int pitch);
// One present of the current picture.
void DrawPpuFrameWithPerf();
// Why a picture the run was asked for (DIDEDIRORO_SCREENSHOT, the present
// series of DIDEDIRORO_SCREENSHOT_DIR, an overlay dump) could not be
// written, as the run's exit reason; null while every one was.  The first
// failure ends the series: no picture is written after it.
const char *HostPictureDumpFailure();
// Forgets the dump settings read (they are read once, at the first present)
// and the failure, so that a test's run reads its own.
void HostPresentDumpsResetForTests();
// The OSD status image (status line and timed message; only with status)
// and the volume bar; divisor scales them down.
void ComposeOsd(uint32_t *pixels, int pitch, int width, int height, int divisor, bool status);
// Blends an ARGB image, scaled to w x h, into the HD overlay canvas.
void HdOsdRect(const uint32_t *image, int image_w, int image_h, int x, int y, int w, int h, int canvas_w,
               int canvas_h);
// The frozen frame under the open save-state browser or rewind filmstrip.
void PresentFrozenWithOverlay();
// Frees the HD overlay canvas (shutdown).
void HostPresentShutdown();
