// The OpenGL presenter.
//
// Map: GL entry points (our own loader through SDL; only what this file and
// its 3.3 core programs use) / module state and setters / programs / the
// six operations / read-back, screenshots and the flash.
#include "host/host_gl.h"
#include "host/host_gl_local.h"
#include "host/glsl_shader.h"
#include "host/hd_admit.h"
#include "host/hd_gpu.h"

#include <SDL.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include "host/config.h"
#include "host/host_local.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "machine/neighbours.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "host/host_script.h"
#include "diagnostics/bmp_header.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/widescreen.h"
#include "ppu/hd_jobs.h"
#include "platform/fs.h"
#include "util/text_util.h"

// ---------------------------------------------------------------------------
// GL entry points
// ---------------------------------------------------------------------------

namespace gl {
// Turns each row of the shared list into a definition, so Clear becomes void (*Clear)(GLbitfield
// mask). The pointers have static storage and start out null, which means that no gl:: call may
// run before HostGlLoad has filled them.
#define SKV_GL_DEFINE(ret, name, args) ret(*name) args;
SKV_GL_FUNCS(SKV_GL_DEFINE)
#undef SKV_GL_DEFINE
}  // namespace gl

// Walks the whole list even after a miss and returns false if a single name was not found. The
// list is shared with the other GL users, so an entry point the presenter never calls can still
// make its Init fail.
bool HostGlLoad() {
  bool ok = true;
// The stringised name gets the "gl" prefix here, so the row for Clear looks up "glClear". The
// reinterpret_cast gives SDL's untyped address the signature from the same row, so a wrong row
// would compile and then fail at the call.
#define SKV_GL_LOAD(ret, name, args)                                           \
  gl::name = reinterpret_cast<ret(*) args>(SDL_GL_GetProcAddress("gl" #name)); \
  if (!gl::name) ok = false;
  SKV_GL_FUNCS(SKV_GL_LOAD)
#undef SKV_GL_LOAD
  return ok;
}

namespace {

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

struct GlState {
  SDL_Window *window;
  // Null means there is no presenter: drawing, reconfiguring and destroying all return early on
  // it.
  SDL_GLContext context;
  int version;  // major x 10 + minor
  GLuint texture;
  // Zero until the first upload, which therefore takes the path in compose_picture that allocates
  // the texture's storage.
  uint16_t texture_w, texture_h;  // size last uploaded
  GLuint vao, vbo;
  GLuint program, flash_program;
  GLint u_texture, u_exact, u_viewport, u_color;
  // The pixels BeginDraw hands out. Owned here; the buffer grows when a frame needs more and is
  // freed in Destroy.
  uint32_t *screen;
  size_t screen_capacity;  // pixels
  int frame_w, frame_h;
  GlslShader *preset;
  std::string preset_path;  // whole: a cut one would match another preset
  // Tells "no path looked at yet" from "the empty path was looked at". It also keeps a preset that
  // failed to load from being tried again while the path stays the same.
  bool preset_resolved;
  SnesHdGpu *hd_gpu;
  // Set before the first attempt, so a failed creation is not repeated on every frame. It is
  // cleared with the rest of the state, which gives a new context a new attempt.
  bool hd_gpu_tried;
  uint8_t *readback;
  size_t readback_capacity;  // bytes
};

// Everything that belongs to one context. Assigning {} to it is the reset used by Destroy and by
// an Init that fails after making the context.
GlState g;
// Setters keep their values across Init and Destroy: the host sets them
// before the presenter exists.
int g_horizontal_scale = 1;
void (*g_viewport_hook)(int, int, int, int, int[4]);
// False until didediroro_opengl_set_vsync runs; until then the swap interval follows
// disable_frame_delay in the config.
bool g_vsync_set;
int g_vsync_value;
// Borrowed for one frame. BeginDraw clears it together with the overlay, so the HD setter has to
// run between BeginDraw and the drawing.
SnesHdFrame *g_hd_frame;
const uint32_t *g_hd_overlay;
int g_hd_overlay_pitch;
// Zero means no capture is wanted; capture_readback takes the number and puts zero back.
uint32_t g_capture_frame;
bool g_screenshot_requested;
// Time of the last saved screenshot on the now_seconds clock; negative means no flash is running.
double g_flash_start = -1;

// Four corners of a triangle strip, each x, y, z, u, v. The top corners (y = 1) have v = 0 because
// the frame is uploaded top row first, so its first row is texture row 0.
constexpr float kQuad[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
constexpr double kFlashSeconds = 0.15;
// Screenshots a script may take within one second of the clock before a
// name is refused (a key is held to two a second).
constexpr int kScreenshotNamesPerSecond = 1000;

double now_seconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

// ---------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------

const char kVertexSource[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() { gl_Position = vec4(aPos, 1.0); TexCoord = aTexCoord; }\n";

// exactNearest maps each output pixel centre to the texel centre under it
// in integer arithmetic, so every texel covers whole pixels even when the
// scale is not an integer.
const char kBuiltinFragmentSource[] =
    "#version 330 core\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "uniform bool exactNearest;\n"
    "uniform ivec4 nearestViewport;\n"
    "void main() {\n"
    "  if (!exactNearest) { FragColor = vec4(texture(texture1, TexCoord).rgb, 1.0); return; }\n"
    "  ivec2 S = textureSize(texture1, 0);\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy) - nearestViewport.xy;\n"
    "  p.y = nearestViewport.w - 1 - p.y;\n"
    "  ivec2 t = ((2 * p + 1) * S) / (2 * nearestViewport.zw);\n"
    "  t = clamp(t, ivec2(0), S - 1);\n"
    "  FragColor = vec4(texelFetch(texture1, t, 0).rgb, 1.0);\n"
    "}\n";

const char kFlashFragmentSource[] =
    "#version 330 core\n"
    "out vec4 FragColor;\n"
    "uniform vec4 color;\n"
    "void main() { FragColor = color; }\n";

// A reported length of zero is raised to 1, and calloc adds one more zero byte, so the text is
// terminated even if the driver writes nothing.
void print_log(GLuint object, bool program) {
  GLint length = 0;
  if (program) gl::GetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else gl::GetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) length = 1;
  char *log = static_cast<char *>(calloc(size_t(length) + 1, 1));
  if (!log) return;
  if (program) gl::GetProgramInfoLog(object, length, nullptr, log);
  else gl::GetShaderInfoLog(object, length, nullptr, log);
  printf("%s\n", log);
  free(log);
}

// A compile error is only logged. The shader name comes back either way, and the caller has to
// delete it.
GLuint compile(GLenum type, const char *source) {
  GLuint s = gl::CreateShader(type);
  gl::ShaderSource(s, 1, &source, nullptr);
  gl::CompileShader(s);
  GLint ok = 0;
  gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) print_log(s, false);
  return s;
}

// Builds a program from a vertex shader the caller keeps and a fragment shader made here. Deleting
// the fragment shader at the end only marks it: GL keeps it while it is attached to the program.
GLuint link(GLuint vs, const char *fragment_source) {
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source);
  GLuint p = gl::CreateProgram();
  gl::AttachShader(p, vs);
  gl::AttachShader(p, fs);
  // Attribute locations take effect at link time, so both calls must come before LinkProgram. The
  // numbers match the layout qualifiers and the vertex setup in Init.
  gl::BindAttribLocation(p, 0, "aPos");
  gl::BindAttribLocation(p, 1, "aTexCoord");
  gl::LinkProgram(p);
  GLint ok = 0;
  gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) print_log(p, true);
  gl::DeleteShader(fs);
  return p;
}

// The interval belongs to the current context, so the callers make theirs current first.
void apply_swap_interval() {
  if (g_vsync_set) {
    // Adaptive sync (-1) is refused where the driver lacks it; plain vsync is then used instead of
    // leaving the old interval in force.
    if (SDL_GL_SetSwapInterval(g_vsync_value) != 0 && g_vsync_value < 0) SDL_GL_SetSwapInterval(1);
  } else {
    SDL_GL_SetSwapInterval(g_config.disable_frame_delay ? 0 : 1);
  }
}

// Brings g.preset in line with the configured path, at Init and at each Reconfigure. Going from a
// preset to an empty path destroys the old one and leaves null, which makes compose_picture use
// the built-in program.
void reload_shader_preset() {
  const char *path = g_config.shader ? g_config.shader : "";
  if (g.preset_resolved && g.preset_path == path) return;
  GlslShader_Destroy(g.preset);
  g.preset = nullptr;
  g.preset_path = path;
  g.preset_resolved = true;
  if (!path[0]) return;
  g.preset = GlslShader_CreateFromFile(path);
  // The lines before say what is wrong with it; this one what the player
  // sees: the picture without the preset, none of its passes.
  if (!g.preset)
    fprintf(stderr, "[video] The shader %s is not applied: it could not be loaded, and the picture is drawn without it\n",
            QuotedPath(path).c_str());
}

// SDL reads these attributes when it creates the context, so they are set again before each
// attempt. The result is null when the driver can't give that version.
SDL_GLContext create_context(SDL_Window *window, int major, int minor) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return SDL_GL_CreateContext(window);
}

// GetString returns null on an error, and the result goes to a %s, so a text stands in for it.
const char *gl_text(GLenum name) {
  const GLubyte *s = gl::GetString(name);
  return s ? reinterpret_cast<const char *>(s) : "<unavailable>";
}

// Fills rect with x, y, width and height, measured from the top left of the output. The hook may
// then change the default in place. It is given the native width, so a 512-pixel frame at
// horizontal scale 2 is passed as 256.
void current_rect(int ow, int oh, int rect[4]) {
  HostPresentationRect(g.frame_w, g.frame_h, g_horizontal_scale, ow, oh, rect);
  if (g_viewport_hook) g_viewport_hook(g.frame_w / g_horizontal_scale, g.frame_h, ow, oh, rect);
}

}  // namespace

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

int didediroro_opengl_set_horizontal_scale(int scale) { return g_horizontal_scale = scale == 2 ? 2 : 1; }

void didediroro_opengl_set_hd(SnesHdFrame *frame, const uint32_t *overlay, int overlay_pitch) {
  g_hd_frame = frame;
  g_hd_overlay = overlay;
  g_hd_overlay_pitch = overlay_pitch;
}

void didediroro_opengl_capture_frame(uint32_t frame) { g_capture_frame = frame; }

// Null takes the hook away again and leaves HostPresentationRect's rectangle as it is.
void didediroro_opengl_set_viewport(void (*hook)(int, int, int, int, int[4])) { g_viewport_hook = hook; }

// Only stores the choice, reduced to its sign. It reaches the driver at the next Init or
// Reconfigure.
void didediroro_opengl_set_vsync(int value) {
  g_vsync_set = true;
  g_vsync_value = value < 0 ? -1 : value > 0 ? 1 : 0;
}

void OpenGLRenderer_RequestScreenshot() { g_screenshot_requested = true; }

int OpenGLRenderer_ContextVersion() { return g.version; }

// ---------------------------------------------------------------------------
// The six operations
// ---------------------------------------------------------------------------

void OpenGLRenderer_Create(HostRendererFuncs *table) {
  // SDL wants GL attributes set before the window is made, so this has to run ahead of window
  // creation. Init sets the versions again for its own context attempts.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  *table = {OpenGLRenderer_Init,      OpenGLRenderer_Destroy, OpenGLRenderer_GetOutputSize,
            OpenGLRenderer_BeginDraw, OpenGLRenderer_EndDraw, OpenGLRenderer_Reconfigure};
}

bool OpenGLRenderer_Init(SDL_Window *window) {
  g.window = window;
  // Tries 4.0 first and falls back to 3.3, the lowest version that accepts the "#version 330 core"
  // programs.
  g.context = create_context(window, 4, 0);
  if (!g.context) g.context = create_context(window, 3, 3);
  if (!g.context) return false;
  SDL_GL_MakeCurrent(window, g.context);
  apply_swap_interval();
  GLint major = 0, minor = 0;
  // Needs the context made current above, since entry points can depend on it.
  bool loaded = HostGlLoad();
  // GetIntegerv is itself one of the loaded pointers, so the version is asked for only when
  // loading succeeded.
  if (loaded) {
    gl::GetIntegerv(GL_MAJOR_VERSION, &major);
    gl::GetIntegerv(GL_MINOR_VERSION, &minor);
  }
  // A 3.2 context gives 32 and is refused, while 4.6 gives 46. No GL object exists yet, so
  // deleting the context and resetting the state is all the cleanup needed.
  if (!loaded || major * 10 + minor < 33) {
    SDL_GL_DeleteContext(g.context);
    g = {};
    return false;
  }
  g.version = major * 10 + minor;

  int display = SDL_GetWindowDisplayIndex(window);
  // Zeroed first, so the report shows 0 x 0 if SDL can't tell the mode.
  SDL_DisplayMode mode = {};
  SDL_GetCurrentDisplayMode(display, &mode);
  const char *display_name = SDL_GetDisplayName(display);
  host_report_breadcrumb("video GL display: %s width=%d height=%d refresh_hz=%.3f",
                         display_name ? display_name : "<unavailable>", mode.w, mode.h, double(mode.refresh_rate));
  host_report_breadcrumb("video GL vendor: %s", gl_text(GL_VENDOR));
  host_report_breadcrumb("video GL renderer: %s", gl_text(GL_RENDERER));
  host_report_breadcrumb("video GL version: %s", gl_text(GL_VERSION));
  int interval = SDL_GL_GetSwapInterval();
  Uint32 flags = SDL_GetWindowFlags(window);
  host_report_breadcrumb(
      "video GL window: swap_interval=%d swap_query=%s window_flags=0x%llx visible=%u minimized=%u focused=%u", interval,
      "ok", static_cast<unsigned long long>(flags), (flags & SDL_WINDOW_SHOWN) ? 1u : 0u,
      (flags & SDL_WINDOW_MINIMIZED) ? 1u : 0u, (flags & SDL_WINDOW_INPUT_FOCUS) ? 1u : 0u);

  gl::GenTextures(1, &g.texture);
  gl::BindTexture(GL_TEXTURE_2D, g.texture);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // GL's default minifying filter wants mipmaps, and a texture that has only level 0 would be
  // incomplete with it. compose_picture sets the filter again for each built-in draw.
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl::GenBuffers(1, &g.vbo);
  gl::BindBuffer(GL_ARRAY_BUFFER, g.vbo);
  gl::BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  gl::GenVertexArrays(1, &g.vao);
  // The vertex array records the attribute layout and the buffer bound at that moment. The quad's
  // buffer must therefore be bound before the pointers are set; later draws need only bind the
  // vertex array.
  gl::BindVertexArray(g.vao);
  // One vertex is five floats, 20 bytes. The position starts at byte 0 and the texture coordinate
  // at byte 12, after three floats.
  gl::VertexAttribPointer(0, 3, GL_FLOAT, 0, 20, reinterpret_cast<const void *>(0));
  gl::EnableVertexAttribArray(0);
  gl::VertexAttribPointer(1, 2, GL_FLOAT, 0, 20, reinterpret_cast<const void *>(12));
  gl::EnableVertexAttribArray(1);

  GLuint vs = compile(GL_VERTEX_SHADER, kVertexSource);
  g.program = link(vs, kBuiltinFragmentSource);
  g.flash_program = link(vs, kFlashFragmentSource);
  // Both programs share this vertex shader, so it is released only after the second link.
  gl::DeleteShader(vs);
  g.u_texture = gl::GetUniformLocation(g.program, "texture1");
  g.u_exact = gl::GetUniformLocation(g.program, "exactNearest");
  g.u_viewport = gl::GetUniformLocation(g.program, "nearestViewport");
  g.u_color = gl::GetUniformLocation(g.flash_program, "color");
  reload_shader_preset();
  return true;
}

// A second call does nothing, because the first leaves the context null.
void OpenGLRenderer_Destroy() {
  if (!g.context) return;
  // Deleting GL objects acts on the current context, so it is made current first and deleted only
  // after everything that lives in it.
  SDL_GL_MakeCurrent(g.window, g.context);
  SnesHdGpuDestroy(g.hd_gpu);
  GlslShader_Destroy(g.preset);
  gl::DeleteTextures(1, &g.texture);
  gl::DeleteProgram(g.program);
  gl::DeleteProgram(g.flash_program);
  gl::DeleteVertexArrays(1, &g.vao);
  gl::DeleteBuffers(1, &g.vbo);
  free(g.screen);
  free(g.readback);
  SDL_GL_DeleteContext(g.context);
  g = {};
  // These sit outside g, so the reset above does not reach them. The host's scale, hook and vsync
  // choices are kept for a later Init.
  g_hd_frame = nullptr;
  g_hd_overlay = nullptr;
}

void OpenGLRenderer_GetOutputSize(int *width, int *height) {
  *width = *height = 0;
  // The drawable is measured in pixels, which on a high-density display can be more than the
  // window's size in screen units.
  if (g.window) SDL_GL_GetDrawableSize(g.window, width, height);
}

// Hands out a tightly packed buffer of 32-bit pixels, or null when there is no context, the size
// is not positive or memory ran out. The caller must check for null before drawing.
void OpenGLRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  g_hd_frame = nullptr;
  g_hd_overlay = nullptr;
  *pixels = nullptr;
  *pitch = 0;
  if (!g.context || width <= 0 || height <= 0) return;
  size_t need = size_t(width) * size_t(height);
  // The old pixels are not carried over, so free and malloc do instead of realloc. After a 512 x
  // 448 frame (229376 pixels) a 256 x 224 one (57344) reuses the buffer. A failed allocation
  // records capacity 0, so the next frame tries again.
  if (need > g.screen_capacity) {
    free(g.screen);
    g.screen = static_cast<uint32_t *>(malloc(need * 4));
    g.screen_capacity = g.screen ? need : 0;
    if (!g.screen) return;
  }
  g.frame_w = width;
  g.frame_h = height;
  *pixels = g.screen;
  *pitch = width * 4;
}

namespace {

void compose_picture();

// The paused look, as the SDL renderer draws it: black at alpha 159 over
// the whole output.
void dim_output() {
  int ow = 0, oh = 0;
  OpenGLRenderer_GetOutputSize(&ow, &oh);
  gl::Viewport(0, 0, ow, oh);
  gl::Enable(GL_BLEND);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The flash program fills with one colour. At alpha 159/255 about 38% of the picture is left, so
  // a channel at 255 ends near 96.
  gl::UseProgram(g.flash_program);
  gl::Uniform4f(g.u_color, 0, 0, 0, 159.0f / 255.0f);
  gl::BindVertexArray(g.vao);
  gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl::Disable(GL_BLEND);
}

}  // namespace

void OpenGLRenderer_Compose() {
  if (!g.context) return;
  compose_picture();
  // Dimming comes before any read-back, so captures and screenshots show the paused look too.
  if (HostPresentDimmed()) dim_output();
}

namespace {

// Chooses the picture (the HD renderer's texture, or the native frame uploaded here), clears the
// window and draws through the preset or the built-in program. When the HD render declines, the
// native frame is shown instead.
void compose_picture() {
  SDL_GL_MakeCurrent(g.window, g.context);
  int ow = 0, oh = 0;
  OpenGLRenderer_GetOutputSize(&ow, &oh);
  int rect[4];
  current_rect(ow, oh, rect);
  GlslShaderTexture picture = {g.texture, g.texture_w, g.texture_h};
  bool hd_picture = false;
  if (g_hd_frame && g_config.mode7_enabled) {
    if (!g.hd_gpu && !g.hd_gpu_tried) {
      g.hd_gpu_tried = true;
      g.hd_gpu = SnesHdGpuCreate();
    }
    // The native rows are offered only when they are the frame's own size.
    SnesHdView view;
    // The renderer is offered g.screen only if its width equals the view's and it has at least
    // lineCount rows; otherwise it gets null. The view is read only after SnesHdFrameView has
    // succeeded.
    bool rows_fit = SnesHdFrameView(g_hd_frame, &view) && g.screen && g.frame_w == int(view.width) &&
                    g.frame_h >= int(view.lineCount);
    SnesHdGpuOutput out = {};
    if (g.hd_gpu && SnesHdGpuRender(g.hd_gpu, g_hd_frame, g_config.mode7_scale, rect[2], rect[3],
                                    !g_config.linear_filtering && !g.preset, kSnesHdBudgetBytes,
                                    rows_fit ? g.screen : nullptr, g.frame_w * 4, g_hd_overlay, g_hd_overlay_pitch,
                                    &out)) {
      // This texture stays the HD renderer's; it is only sampled here, and the native upload is
      // skipped.
      picture = {out.texture, uint16_t(out.width), uint16_t(out.height)};
      hd_picture = true;
    }
  }
  // The built-in program's sampler is set to unit 0, so the binding below must land on that unit.
  gl::ActiveTexture(GL_TEXTURE0);
  if (!hd_picture) {
    gl::BindTexture(GL_TEXTURE_2D, g.texture);
    if (g.screen && g.frame_w > 0 && g.frame_h > 0) {
      // Unpack settings belong to the whole context. These two describe rows without gaps,
      // matching the pitch of width * 4 that BeginDraw returned.
      gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
      gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      // A frame of unchanged size overwrites the existing storage; a new size allocates it anew.
      // BGRA with the reversed packed type reads each pixel as 0xAARRGGBB whatever the byte order
      // of the machine.
      if (g.frame_w == g.texture_w && g.frame_h == g.texture_h) {
        gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.frame_w, g.frame_h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g.screen);
      } else {
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g.frame_w, g.frame_h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                       g.screen);
        g.texture_w = uint16_t(g.frame_w);
        g.texture_h = uint16_t(g.frame_h);
      }
    }
    // Filled again because the upload may just have changed the recorded size.
    picture = {g.texture, g.texture_w, g.texture_h};
  } else {
    gl::BindTexture(GL_TEXTURE_2D, picture.name);
  }
  // A scissor left on would limit the clear below, and depth testing or blending could alter the
  // quad.
  gl::Disable(GL_SCISSOR_TEST);
  gl::Disable(GL_DEPTH_TEST);
  gl::Disable(GL_BLEND);
  gl::Viewport(0, 0, ow, oh);
  gl::ClearColor(0, 0, 0, 1);
  // Clears the whole output, so the area around the picture's rectangle is black.
  gl::Clear(GL_COLOR_BUFFER_BIT);
  if (g.preset) {
    // A copy: the preset's history exchange must not take our texture.
    GlslShaderTexture copy = picture;
    // GL measures the viewport from the bottom; the rectangle is from the top.
    GlslShader_Render(g.preset, &copy, rect[0], oh - rect[1] - rect[3], rect[2], rect[3]);
    return;
  }
  // Converts the top-based rectangle to GL's bottom-based one: with an output height of 1080, y =
  // 100 and height 800, the viewport starts at 1080 - 100 - 800 = 180.
  gl::Viewport(rect[0], oh - rect[1] - rect[3], rect[2], rect[3]);
  gl::UseProgram(g.program);
  gl::Uniform1i(g.u_texture, 0);
  // Integer texel mapping is used for the HD picture without linear filtering. The native frame
  // goes through the ordinary sampler with the filter set below.
  gl::Uniform1i(g.u_exact, hd_picture && !g_config.linear_filtering);
  gl::Uniform4i(g.u_viewport, rect[0], oh - rect[1] - rect[3], rect[2], rect[3]);
  GLint filter = g_config.linear_filtering ? GL_LINEAR : GL_NEAREST;
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl::BindVertexArray(g.vao);
  gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace

bool OpenGLRenderer_ReadOutput(uint8_t *bgra, int width, int height) {
  int ow = 0, oh = 0;
  OpenGLRenderer_GetOutputSize(&ow, &oh);
  if (!g.context || !bgra || ow != width || oh != height || width <= 0 || height <= 0) return false;
  // Drops errors left by earlier calls, so the check at the end speaks for this read alone.
  while (gl::GetError() != GL_NO_ERROR) {
  }
  gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  return gl::GetError() == GL_NO_ERROR;
}

namespace {

// One buffer serves both capture and screenshots, so its contents last only until the next read.
// Null means the allocation failed.
uint8_t *readback_buffer(int width, int height) {
  size_t need = size_t(width) * size_t(height) * 4;
  if (need > g.readback_capacity) {
    free(g.readback);
    g.readback = static_cast<uint8_t *>(malloc(need));
    g.readback_capacity = g.readback ? need : 0;
  }
  return g.readback;
}

void capture_readback(int ow, int oh) {
  uint32_t frame = g_capture_frame;
  // Taken before any check, so a request is served or dropped once and never carries over to a
  // later frame.
  g_capture_frame = 0;
  if (!frame || !HeadlessCapture_FrameWanted(frame)) return;
  int cw = 0, ch = 0;
  HeadlessCapture_OutputSize(&cw, &ch);
  // Only an output of exactly the capture size is read. For 256 x 224 the pointer passed on starts
  // at byte 223 * 1024 = 228352 and the pitch is -1024, which presents the rows top first. In
  // other cases the frame number is still reported, with no picture.
  uint8_t *buf = ow == cw && oh == ch && ow > 0 && oh > 0 ? readback_buffer(ow, oh) : nullptr;
  if (buf && OpenGLRenderer_ReadOutput(buf, ow, oh))
    // Bottom row first in GL: start at the last row and walk upwards.
    HeadlessCapture_Present(reinterpret_cast<const uint32_t *>(buf + size_t(oh - 1) * size_t(ow) * 4), -ow * 4, ow, oh, 0, 0, ow, oh, frame);
  else
    HeadlessCapture_Present(nullptr, 0, 0, 0, 0, 0, 0, 0, frame);
}

void take_screenshot(int ow, int oh) {
  // Cleared first, so a screenshot that fails is not tried again on every following frame.
  g_screenshot_requested = false;
  uint8_t *buf = readback_buffer(ow, oh);
  if (!buf || !OpenGLRenderer_ReadOutput(buf, ow, oh)) {
    fprintf(stderr, "Screenshot: the picture could not be read back\n");
    ScriptScreenshotDone("the picture could not be read back");
    return;
  }
  MkDir("screenshots");
  time_t t = time(nullptr);
  struct tm lt;
  localtime_r(&t, &lt);
  // Names go by the second, and two screenshots may fall within one: a
  // name already taken gets "_2", "_3", ... so no earlier picture is
  // written over.
  char path[96];
  bool written = false, created = false;
  // The first try has no suffix, the second "_2", and so on up to "_1000", which still fits the
  // 8-byte suffix.
  for (int n = 1; n <= kScreenshotNamesPerSecond && !written; n++) {
    char suffix[8] = "";
    if (n > 1) snprintf(suffix, sizeof suffix, "_%d", n);
    snprintf(path, sizeof path, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d%s.bmp", lt.tm_year + 1900,
             lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, suffix);
    written = HostWriteScreenshotBmp(path, buf, ow, oh, &created);
    // Another name helps only when this one is taken. A file that was created but not written, or
    // any other open error, ends the search.
    if (!written && (created || errno != EEXIST)) break;
  }
  if (!written) {
    // Saved at once, because the reporting calls below may change errno.
    const int err = errno;
    const char *reason = err ? platform_fs_output_reason(err) : "not written";
    if (created) fprintf(stderr, "Screenshot: couldn't write '%s': %s\n", path, reason);
    else fprintf(stderr, "Screenshot: couldn't open '%s' for writing: %s\n", path, reason);
    char why[160];
    snprintf(why, sizeof why, "%s: %s", path, reason);
    ScriptScreenshotDone(why);
    return;
  }
  printf("Screenshot saved: %s\n", path);
  ScriptScreenshotDone(nullptr);
  // Started only after a successful save. Each frame is read back before its flash is drawn, so
  // the flash shows in no screenshot.
  g_flash_start = now_seconds();
}

// Fades white out over kFlashSeconds: alpha is 0.5 at the start, 0.25 after 0.075 s, and the flash
// ends at 0.15 s.
void draw_flash(int ow, int oh) {
  if (g_flash_start < 0) return;
  double t = now_seconds() - g_flash_start;
  if (t >= kFlashSeconds) {
    g_flash_start = -1;
    return;
  }
  gl::Viewport(0, 0, ow, oh);
  gl::Enable(GL_BLEND);
  gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl::UseProgram(g.flash_program);
  gl::Uniform4f(g.u_color, 1, 1, 1, float(0.5 * (1 - t / kFlashSeconds)));
  gl::BindVertexArray(g.vao);
  gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl::Disable(GL_BLEND);
}

}  // namespace

// The order matters: reading back must come before the swap, after which the back buffer's
// contents are undefined, and the flash comes after the reads to stay out of them.
void OpenGLRenderer_EndDraw() {
  if (!g.context) return;
  OpenGLRenderer_Compose();
  int ow = 0, oh = 0;
  OpenGLRenderer_GetOutputSize(&ow, &oh);
  capture_readback(ow, oh);
  if (g_screenshot_requested) take_screenshot(ow, oh);
  draw_flash(ow, oh);
  SDL_GL_SwapWindow(g.window);
}

// Applies changed config values to the live context. Linear filtering and the Mode 7 settings need
// no step here, as compose_picture reads them for each frame.
void OpenGLRenderer_Reconfigure() {
  if (!g.context) return;
  SDL_GL_MakeCurrent(g.window, g.context);
  apply_swap_interval();
  reload_shader_preset();
}

// ---------------------------------------------------------------------------
// Screenshot file
// ---------------------------------------------------------------------------

bool HostWriteScreenshotBmp(const char *path, const uint8_t *bgra, int width, int height, bool *created) {
  if (created) *created = false;
  // The reason given for bad arguments and for an image too large for the header.
  errno = EINVAL;
  if (!path || !bgra || width <= 0 || height <= 0) return false;
  uint64_t image = uint64_t(width) * uint64_t(height) * 4;
  if (image > 0xFFFFFFFFull - 54) return false;  // the header's sizes are 32-bit
  int fd = platform_fs_create_new(path);  // never over an existing file
  if (fd < 0) return false;
  if (created) *created = true;
  uint8_t h[kBmpHeaderBytes];
  dump_bmp_header(h, uint32_t(width), uint32_t(height), 32, false);  // bottom row first
  // Cleared so that a write that fails without a system error leaves 0, not the EINVAL set above.
  errno = 0;
  bool ok = platform_fs_write_all(fd, h, sizeof h) && platform_fs_write_all(fd, bgra, size_t(image));
  // A close can report a write error that was held back, so its failure counts as a failed write.
  if (g_platform_fs.close(fd) != 0) ok = false;
  if (!ok) {
    const int err = errno;  // the caller tells why
    // Only a file made by this call gets here, so no earlier picture can be removed.
    g_platform_fs.unlink(path);
    errno = err;
  }
  return ok;
}
