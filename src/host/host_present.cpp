// The per-frame present path: acquire the presenter's buffer, draw the PPU
// picture (plain, hi-res composed, or through the game's present hook),
// blend with the previous frame, keep a frozen copy for modal overlays,
// prepare the HD overlay canvas for GPU Mode 7, blit the caption and the
// on-screen display, run the dumps, present.  Also the frozen frame under
// the save-state browser or the rewind filmstrip.
//
// Map: state / drawing the picture / HD overlay canvas and OSD / dumps /
// one present / the frozen present.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config.h"
#include "platform/fs.h"
#include "host/host_commands.h"
#include "host/host_gl.h"
#include "host/host_local.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"
#include "util/die.h"
#include "util/digest.h"
#include "util/log_file.h"
#include "util/run_output.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/widescreen.h"

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

namespace {

constexpr size_t kSurfacePixels = size_t(kHostPictureMaxWidth) * kHostPictureMaxHeight;

// Fixed areas: presenting allocates nothing.
uint32_t s_my_pixels[kSurfacePixels];
uint32_t s_hires_pixels[kSurfacePixels];
uint32_t s_frame_stage[kHostFrameBufferBytes / 4];
uint32_t s_frozen_frame[kHostFrameBufferBytes / 4];

uint32_t *g_hd_osd;
size_t g_hd_osd_capacity;  // pixels
bool g_hd_osd_active;

}  // namespace

uint32_t *const g_my_pixels = s_my_pixels;
uint32_t *const g_hires_pixels = s_hires_pixels;
uint32_t *const g_frozen_frame = s_frozen_frame;
int g_present_horizontal_scale = 1;
uint32_t g_present_frame;
double g_present_alpha = 1.0;
bool g_custom_frame;
uint32_t g_frozen_w, g_frozen_h;
OvraneFrameBlend *g_blend;
uint32_t g_blend_frame;
SnesHdCapture *g_hd_capture;

int HostPictureSurfacePitch(int width) { return (width > 256 ? width : 256) * 4; }

void HostPresentShutdown() {
  free(g_hd_osd);
  g_hd_osd = nullptr;
  g_hd_osd_capacity = 0;
  g_hd_osd_active = false;
}

// ---------------------------------------------------------------------------
// Drawing the picture
// ---------------------------------------------------------------------------

bool ComposeHiresFrame(uint8_t *dst, int pitch) {
  const SnesDesktopDescriptor *d = g_game;
  HiresComposeSources src = {};
  src.main_pixels = g_my_pixels;
  src.hires_pixels = g_hires_pixels;
  if (g_ppu) {
    src.line_flags = g_ppu->hiresLine;
    src.main_pitch = g_ppu->pitch;
    src.hires_pitch = g_ppu->hiresPitch;
  }
  src.width = d && d->widescreen_frame ? g_snes_width : 256;
  src.height = g_snes_height;
  if (d && d->compose_hires &&
      d->compose_hires(reinterpret_cast<uint32_t *>(dst), pitch, &src, g_snes_width, src.height, float(g_present_alpha)))
    return true;
  if (!dst || !src.main_pixels || !src.hires_pixels || !src.line_flags) return false;
  const int64_t B = g_snes_width, w = src.width, h = src.height;
  if (!(w > 0 && w <= B && B < 268435456 && h >= 1 && h <= 240 && (B - w) % 2 == 0 && pitch >= 8 * B &&
        src.main_pitch >= uint64_t(4 * w) && src.hires_pitch >= uint64_t(4 * w)))
    return false;
  const int64_t left = B - w;  // the 2w picture is centred in the 2B row
  for (int64_t r = 0; r < h; r++) {
    uint32_t *out = reinterpret_cast<uint32_t *>(dst + r * pitch);
    const uint32_t *main =
        reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(src.main_pixels) + r * src.main_pitch);
    const uint32_t *hi =
        reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(src.hires_pixels) + r * src.hires_pitch);
    memset(out, 0, size_t(2 * B) * 4);
    bool hires_line = src.line_flags[(r + 1) % 240] != 0;
    for (int64_t x = 0; x < w; x++) {
      out[left + 2 * x] = hires_line ? hi[x] : main[x];
      out[left + 2 * x + 1] = main[x];
    }
  }
  return true;
}

namespace {

// Packed rows of a frame narrower than the surfaces' 256 columns, so that
// it reaches the present copy (and its frame-BMP dumps) like any other.
uint32_t s_narrow_rows[255 * kHostPictureMaxHeight];

// The PPU surface rows are packed when the frame is at least 256 wide; a
// narrower frame keeps the PPU's 256-column rows and is packed first.
void present_plain(uint8_t *pixels, int pitch) {
  // The surfaces hold no more than this; a larger frame size is left blank
  // rather than read past their end.
  if (g_snes_width > kHostPictureMaxWidth || g_snes_height > kHostPictureMaxHeight) {
    for (int y = 0; y < g_snes_height; y++) memset(pixels + size_t(y) * size_t(pitch), 0, size_t(g_snes_width) * 4);
    return;
  }
  const uint32_t *src = g_my_pixels;
  int pitch_src = HostPictureSurfacePitch(g_snes_width);
  if (g_snes_width > 0 && pitch_src != g_snes_width * 4) {
    for (int y = 0; y < g_snes_height; y++)
      memcpy(s_narrow_rows + size_t(y) * size_t(g_snes_width),
             reinterpret_cast<const uint8_t *>(g_my_pixels) + size_t(y) * size_t(pitch_src), size_t(g_snes_width) * 4);
    src = s_narrow_rows;
  }
  RtlWidescreenPresent(reinterpret_cast<uint32_t *>(pixels), pitch, src, g_snes_width, g_snes_height);
}

}  // namespace

void RtlDrawPpuFrame(uint8_t *pixels, int pitch) {
  if (!pixels) return;
  g_custom_frame = false;
  const SnesDesktopDescriptor *d = g_game;
  bool present_hook = d && d->present_hook;
  bool compose_hook = d && d->compose_hires;
  if (g_present_horizontal_scale == 2 && PpuHiresFrame(g_ppu) && (!present_hook || compose_hook)) {
    if (!ComposeHiresFrame(pixels, pitch)) Die("Invalid hi-res frame surface");
    g_custom_frame = compose_hook;
    return;
  }
  if (!present_hook) {
    present_plain(pixels, pitch);
    return;
  }
  if (d->present_hook(reinterpret_cast<uint32_t *>(pixels), pitch, g_my_pixels, g_snes_width, g_snes_height,
                      float(g_present_alpha)))
    g_custom_frame = true;
  else
    present_plain(pixels, pitch);
}

// ---------------------------------------------------------------------------
// HD overlay canvas and on-screen display
// ---------------------------------------------------------------------------

void HdOsdRect(const uint32_t *image, int image_w, int image_h, int x, int y, int w, int h, int canvas_w,
               int canvas_h) {
  if (!g_hd_osd_active || !g_hd_osd || !image || image_w <= 0 || image_h <= 0 || w <= 0 || h <= 0) return;
  for (int j = 0; j < h; j++) {
    int cy = y + j;
    if (cy < 0 || cy >= canvas_h) continue;
    const uint32_t *src = image + size_t(int64_t(j) * image_h / h) * size_t(image_w);
    uint32_t *row = g_hd_osd + size_t(cy) * size_t(canvas_w);
    for (int i = 0; i < w; i++) {
      int cx = x + i;
      if (cx < 0 || cx >= canvas_w) continue;
      uint32_t s = src[int64_t(i) * image_w / w], dst = row[cx];
      uint32_t a = s >> 24;
      uint32_t out = (a + (dst >> 24) * (255 - a) / 255) << 24;
      for (int sh = 0; sh < 24; sh += 8)
        out |= ((((s >> sh) & 255) * a + ((dst >> sh) & 255) * (255 - a)) / 255) << sh;
      row[cx] = out;
    }
  }
}

void ComposeOsd(uint32_t *pixels, int pitch, int width, int height, int d, bool status) {
  const int s = g_present_horizontal_scale;
  const uint32_t *image;
  int w, h;
  if (status && snes_osd_image(&image, &w, &h)) {
    int x = s * 4 / d, y = 4 / d, iw = s * w / d, ih = h / d;
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, image, w, h, x, y, iw, ih);
    HdOsdRect(image, w, h, x, y, iw, ih, g_snes_width, g_snes_height);
  }
  if (snes_osd_volume_image(&image, &w, &h)) {
    int iw = s * w / d, ih = h / d;
    int x = width - iw - s * 4 / d, y = (height - ih) / 2;
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, image, w, h, x, y, iw, ih);
    HdOsdRect(image, w, h, x, y, iw, ih, g_snes_width, g_snes_height);
  }
  snes_osd_present_done();
}

namespace {

// The HD frame of this present with its overlay canvas ready, or null.
SnesHdFrame *prepare_hd_canvas(int scale) {
  g_hd_osd_active = false;
  if (scale != 1 || !g_config.mode7_enabled || g_config.frame_blend) return nullptr;
  SnesHdFrame *frame = nullptr;
  if (g_game && g_game->hd_frame_hook) frame = g_game->hd_frame_hook();
  else if (!g_custom_frame && g_hd_capture) frame = SnesHdCaptureFrame(g_hd_capture);
  SnesHdView view;
  if (!frame || !SnesHdFrameView(frame, &view) || int(view.width) != g_snes_width ||
      int(view.lineCount) != g_snes_height)
    return nullptr;
  size_t need = size_t(g_snes_width) * size_t(g_snes_height);
  if (need > g_hd_osd_capacity) {
    uint32_t *p = static_cast<uint32_t *>(malloc(need * 4));
    if (!p) return nullptr;  // GPU Mode 7 is not offered this frame
    free(g_hd_osd);
    g_hd_osd = p;
    g_hd_osd_capacity = need;
  }
  for (int y = 0; y < g_snes_height; y++)
    memcpy(g_hd_osd + size_t(y) * size_t(g_snes_width), view.lines[y].overlayPixels, size_t(g_snes_width) * 4);
  g_hd_osd_active = true;
  return frame;
}

// ---------------------------------------------------------------------------
// Dumps: the single screenshot and the present series
// ---------------------------------------------------------------------------

const char *env_or_null(const char *name) {
  const char *v = HostGetenv(name);
  return v && *v ? v : nullptr;
}

unsigned long env_number(const char *name, unsigned long fallback) {
  const char *v = env_or_null(name);
  return v ? strtoul(v, nullptr, 0) : fallback;
}

// The present series' file names: the log path is fixed for the run, the
// pictures differ by their counter (at most ten digits).
constexpr size_t kDumpPath = 1100;
constexpr char kSeriesName[] = "%s/present_%06u.ppm";

struct Dumps {
  bool read;
  const char *shot;
  unsigned long shot_frame;
  bool shot_done;
  const char *dir, *log;
  char log_path[kDumpPath];
  unsigned long from, to;
  FILE *log_file;
  bool log_open_tried;
  uint32_t present_counter;
};
Dumps s_dumps;

// A path that does not fit is refused, not cut short: a cut name would
// write somewhere the user never named.  The run was asked for that file,
// so the refusal fails it as a file that cannot be written does.
void read_dump_settings() {
  if (s_dumps.read) return;
  s_dumps.read = true;
  s_dumps.shot = env_or_null("SCREENSHOT");
  s_dumps.shot_frame = env_number("SCREENSHOT_FRAME", 1);
  s_dumps.dir = env_or_null("SCREENSHOT_DIR");
  s_dumps.log = env_or_null("PRESENT_LOG");
  s_dumps.from = env_number("SCREENSHOT_FROM", 0);
  s_dumps.to = env_number("SCREENSHOT_TO", 2147483647);
  if (s_dumps.log || s_dumps.dir) {
    int n = s_dumps.log ? snprintf(s_dumps.log_path, sizeof s_dumps.log_path, "%s", s_dumps.log)
                        : snprintf(s_dumps.log_path, sizeof s_dumps.log_path, "%s/presents.csv", s_dumps.dir);
    if (n < 0 || size_t(n) >= sizeof s_dumps.log_path) {
      const char *named = s_dumps.log ? s_dumps.log : s_dumps.dir;
      fprintf(stderr, "present log: path too long, not logging: '%s'\n", named);
      RunOutputFailedOn("present_log", "write", named, strerror(ENAMETOOLONG));
      s_dumps.log_path[0] = 0;
    }
  }
  if (s_dumps.dir) {
    char widest[kDumpPath];
    int n = snprintf(widest, sizeof widest, kSeriesName, s_dumps.dir, 0xFFFFFFFFu);
    if (n < 0 || size_t(n) >= sizeof widest) {
      fprintf(stderr, "present series: path too long, not writing pictures: '%s'\n", s_dumps.dir);
      RunOutputFailedOn("present series", "write", s_dumps.dir, strerror(ENAMETOOLONG));
      s_dumps.dir = nullptr;
    }
  }
}

// The first picture that could not be written, as the run's exit reason:
// a run missing a picture it was asked for ends failed, as a frame dump
// does, and writes no more of them.
std::string s_picture_failure;

void write_picture(const char *path, const uint32_t *pixels, int pitch, int W, int H, bool announce) {
  if (!s_picture_failure.empty()) return;
  errno = 0;
  if (WritePpm(path, pixels, pitch, W, H, g_present_frame, announce)) return;
  const int err = errno;
  s_picture_failure = std::string("screenshot cannot write '") + path + "': " +
                      (err ? platform_fs_output_reason(err) : "not written");
  RunOutputFailed(s_picture_failure.c_str());
}

void run_dumps(const uint32_t *pixels, int pitch, int W, int H) {
  read_dump_settings();
  if (s_dumps.shot && !s_dumps.shot_done && g_present_frame >= s_dumps.shot_frame) {
    s_dumps.shot_done = true;
    write_picture(s_dumps.shot, pixels, pitch, W, H, true);
  }
  if (!(s_dumps.log_path[0] || s_dumps.dir) || g_present_frame < s_dumps.from || g_present_frame > s_dumps.to) return;
  if (!s_dumps.log_file && s_dumps.log_path[0] && !s_dumps.log_open_tried) {
    // A log that cannot be opened or written is told, removed and fails
    // the run (the stream's own doing).
    s_dumps.log_open_tried = true;
    s_dumps.log_file = log_file_open("present_log", s_dumps.log_path, 0);
    if (s_dumps.log_file) fputs("present,frame,alpha,crc32,luma\n", s_dumps.log_file);
  }
  if (s_dumps.log_file) {
    uint32_t crc = 0;
    uint64_t sum = 0;
    for (int y = 0; y < H; y++) {
      const uint32_t *row =
          reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * size_t(pitch));
      crc = crc32_update(crc, row, size_t(W) * 4);
      for (int x = 0; x < W; x++) sum += ((row[x] >> 16) & 255) + ((row[x] >> 8) & 255) + (row[x] & 255);
    }
    double luma = W > 0 && H > 0 ? double(sum) / (double(W) * 3.0 * H) : 0.0;
    fprintf(s_dumps.log_file, "%u,%u,%.4f,%08x,%.3f\n", s_dumps.present_counter, g_present_frame, g_present_alpha,
            crc, luma);
    fflush(s_dumps.log_file);
  }
  if (s_dumps.dir) {
    char path[kDumpPath];
    int n = snprintf(path, sizeof path, kSeriesName, s_dumps.dir, s_dumps.present_counter);
    if (n >= 0 && size_t(n) < sizeof path) write_picture(path, pixels, pitch, W, H, false);
  }
  s_dumps.present_counter++;
}

double seconds_now() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

}  // namespace

// ---------------------------------------------------------------------------
// One present
// ---------------------------------------------------------------------------

void DrawPpuFrameWithPerf() {
  const bool profile = HostProfileActive();
  double t0 = profile ? seconds_now() : 0;
  const SnesDesktopDescriptor *d = g_game;
  // A game that presents its own picture without a hi-res composer draws
  // the native width itself.
  int scale = PpuHiresFrame(g_ppu) && !(d && d->present_hook && !d->compose_hires) ? 2 : 1;
  g_present_horizontal_scale = scale;
  didediroro_opengl_set_horizontal_scale(scale);
  const int W = g_snes_width * scale, H = g_snes_height;
  uint32_t *buffer = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(W, H, &buffer, &pitch);
  double t1 = profile ? seconds_now() : 0;
  if (profile) HostProfileAccount(kHostStageAcquire, t1 - t0);
  if (!buffer) {
    g_renderer_funcs.EndDraw();
    return;
  }
  // Frames too big for the fixed staging area are drawn in place, unblended.
  const bool staged = W > 0 && H > 0 && int64_t(W) * H * 4 <= kHostFrameBufferBytes;
  uint32_t *draw = staged ? s_frame_stage : buffer;
  const int dpitch = staged ? W * 4 : pitch;
  RtlDrawPpuFrame(reinterpret_cast<uint8_t *>(draw), dpitch);
  if (staged && g_config.frame_blend && g_blend) {
    if (g_present_frame == g_blend_frame) {
      ovrane_frame_blend_apply_holding(g_blend, draw, W, H, dpitch);
    } else {
      ovrane_frame_blend_apply(g_blend, draw, W, H, dpitch);
      g_blend_frame = g_present_frame;
    }
  }
  if (staged) {
    memcpy(s_frozen_frame, draw, size_t(W) * size_t(H) * 4);
    g_frozen_w = uint32_t(W);
    g_frozen_h = uint32_t(H);
  }
  SnesHdFrame *hd = prepare_hd_canvas(scale);
  const uint32_t *image;
  int iw, ih, ix, iy;
  if (snes_osd_caption(&image, &iw, &ih, &ix, &iy)) {
    snes_ovl_blit_panel_rect(draw, dpitch, W, H, image, iw, ih, ix * scale, iy, iw * scale, ih);
    HdOsdRect(image, iw, ih, ix * scale, iy, iw * scale, ih, g_snes_width, g_snes_height);
  }
  if (!HeadlessCapture_Enabled()) ComposeOsd(draw, dpitch, W, H, 2, true);
  if (g_config.output_method == kOutputOpenGL && g_hd_osd_active)
    didediroro_opengl_set_hd(hd, g_hd_osd, g_snes_width * 4);
  g_hd_osd_active = false;
  uint32_t n = snes_frame_counter ? snes_frame_counter - 1 : 0;
  FrameDump_Present(n, draw, dpitch, W, H);
  FrameDump_Ppu(n, g_ppu);
  run_dumps(draw, dpitch, W, H);
  if (staged)
    for (int y = 0; y < H; y++)
      memcpy(reinterpret_cast<uint8_t *>(buffer) + size_t(y) * size_t(pitch), draw + size_t(y) * size_t(W),
             size_t(W) * 4);
  double t2 = profile ? seconds_now() : 0;
  if (profile) HostProfileAccount(kHostStageCompose, t2 - t1);
  g_renderer_funcs.EndDraw();
  if (profile) {
    HostProfileAccount(kHostStagePresent, seconds_now() - t2);
    HostFrameTimingAppendRow();
  }
}

// ---------------------------------------------------------------------------
// The frozen present
// ---------------------------------------------------------------------------

namespace {

// One overlay dump of the run: both files are named once, at the first
// frozen present (an empty value counts as unset), and each is written at
// most once.
struct OverlayDump {
  const char *name;  // environment setting
  const char *what;
  bool done;
  const char *path;
};
OverlayDump s_browser_dump = {"OVERLAY_DUMP", "save-state browser", false, nullptr};
OverlayDump s_filmstrip_dump = {"REWIND_DUMP", "rewind filmstrip", false, nullptr};
bool s_overlay_dumps_read;

void read_overlay_dumps() {
  if (s_overlay_dumps_read) return;
  s_overlay_dumps_read = true;
  s_browser_dump.path = env_or_null(s_browser_dump.name);
  s_filmstrip_dump.path = env_or_null(s_filmstrip_dump.name);
}

void overlay_dump(OverlayDump &d, const uint32_t *pixels, int pitch, int w, int h) {
  if (!d.path || d.done) return;
  d.done = true;
  write_picture(d.path, pixels, pitch, w, h, false);
  if (s_picture_failure.empty()) fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", d.path, w, h, d.what);
}

}  // namespace

const char *HostPictureDumpFailure() { return s_picture_failure.empty() ? nullptr : s_picture_failure.c_str(); }

void HostPresentDumpsResetForTests() {
  if (s_dumps.log_file) fclose(s_dumps.log_file);
  s_dumps = Dumps{};
  s_picture_failure.clear();
}

void PresentFrozenWithOverlay() {
  read_overlay_dumps();
  const uint32_t *image = nullptr;
  int iw = 0, ih = 0;
  bool browser = snes_savestate_menu_overlay_image(&image, &iw, &ih);
  bool filmstrip = !browser && snes_rewind_overlay_image(&image, &iw, &ih);
  const int saved_scale = g_present_horizontal_scale;
  const bool frozen = g_frozen_w > 0 && g_frozen_h > 0;
  const int w = frozen ? int(g_frozen_w) / (saved_scale > 0 ? saved_scale : 1) : g_snes_width;
  const int h = frozen ? int(g_frozen_h) : g_snes_height;
  g_present_horizontal_scale = 1;
  didediroro_opengl_set_horizontal_scale(1);
  uint32_t *buffer = nullptr;
  int pitch = 0;
  const int W = 2 * w, H = 2 * h;
  g_renderer_funcs.BeginDraw(W, H, &buffer, &pitch);
  if (buffer) {
    if (frozen)
      snes_ovl_upscale_frame(buffer, pitch, W, H, s_frozen_frame, int(g_frozen_w) * 4, int(g_frozen_w), int(g_frozen_h));
    else
      for (int y = 0; y < H; y++) memset(reinterpret_cast<uint8_t *>(buffer) + size_t(y) * size_t(pitch), 0, size_t(W) * 4);
    if (browser) {
      snes_ovl_blit_panel(buffer, pitch, W, H, image, iw, ih);
    } else if (filmstrip) {
      int strip = ih > 0 && ih <= h ? ih : H / 3;
      snes_ovl_blit_panel_rect(buffer, pitch, W, H, image, iw, ih, 0, H - strip, W, strip);
    }
    // The browser's panel fills the picture and its title bar lies where
    // the status line and timed messages go: they stay off it while it is
    // open (their timers run on; the panel's own status line reports its
    // saves), and show again over the game once it closes.
    if (!HeadlessCapture_Enabled()) ComposeOsd(buffer, pitch, W, H, W < 512 ? 2 : 1, !browser);
    if (browser) overlay_dump(s_browser_dump, buffer, pitch, W, H);
    if (filmstrip) overlay_dump(s_filmstrip_dump, buffer, pitch, W, H);
  }
  g_renderer_funcs.EndDraw();
  g_present_horizontal_scale = saved_scale;
  didediroro_opengl_set_horizontal_scale(saved_scale);
}
