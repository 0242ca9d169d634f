// PENDING STAND-INS for the presentation path: what it calls of the in-game
// features (frame blending, on-screen display, overlay blits), diagnostics
// (headless capture, frame dumps, widescreen present), the main loop
// (profile, frame-timing row), shader presets and the GPU Mode 7
// renderer.  Each group goes when its owner lands; the bodies keep the
// interfaces' contracts in their simplest form (nothing is captured, dumped,
// shown or rendered on the GPU).
#pragma once

#include "diagnostics/frame_dump.h"
#include "diagnostics/headless_capture.h"
#include "diagnostics/widescreen.h"

#include <cstdint>

struct Ppu;
struct SnesHdFrame;

// ---------------------------------------------------------------------------
// In-game features: frame blending
// ---------------------------------------------------------------------------
struct OvraneFrameBlend;
OvraneFrameBlend *ovrane_frame_blend_create();
void ovrane_frame_blend_reset(OvraneFrameBlend *state);
void ovrane_frame_blend_destroy(OvraneFrameBlend *state);
// Pitch in bytes.  Each pixel becomes the per-channel floor average with the
// previous frame, which the new frame then replaces; the first frame after a
// size change stays as it is.  False for empty input or pitch < width x 4.
bool ovrane_frame_blend_apply(OvraneFrameBlend *state, uint32_t *pixels, int width, int height, int pitch);
// The same average, keeping the previous frame.
bool ovrane_frame_blend_apply_holding(OvraneFrameBlend *state, uint32_t *pixels, int width, int height,
                                      int pitch);

// ---------------------------------------------------------------------------
// In-game features: on-screen display and overlay images (32-bit ARGB)
// ---------------------------------------------------------------------------
void snes_osd_set_caption(const uint32_t *pixels, int width, int height, int x, int y);
bool snes_osd_caption(const uint32_t **pixels, int *width, int *height, int *x, int *y);
bool snes_osd_image(const uint32_t **pixels, int *width, int *height);
bool snes_osd_volume_image(const uint32_t **pixels, int *width, int *height);
void snes_osd_present_done();
// Stand-in only: the images the browser and the filmstrip report (null =
// closed), so that the frozen present can be exercised.
void snes_overlay_set_images(const uint32_t *browser, int bw, int bh, const uint32_t *filmstrip, int fw, int fh);
bool snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
bool snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
// Blits (dst pitch in bytes, 32-bit pixels): the image scaled by nearest
// neighbour to w x h at (x, y), clipped; alpha 255 copies, 0 skips, others
// blend (src x a + dst x (255 - a)) / 255 per channel.
void snes_ovl_blit_panel_rect(uint32_t *dst, int pitch, int width, int height, const uint32_t *image, int image_w,
                              int image_h, int x, int y, int w, int h);
// Centred, scaled to fit, aspect kept.
void snes_ovl_blit_panel(uint32_t *dst, int pitch, int width, int height, const uint32_t *image, int image_w,
                         int image_h);
// Nearest-neighbour scaling of a frame (pitches in bytes).
void snes_ovl_upscale_frame(uint32_t *dst, int pitch, int width, int height, const uint32_t *src, int src_pitch,
                            int src_width, int src_height);

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// Real now: diagnostics/frame_dump.h, headless_capture.h, widescreen.h.

// ---------------------------------------------------------------------------
// Main loop: profile stages
// ---------------------------------------------------------------------------
// The profile stages and the frame-timing row are real now: host_loop.h.
#include "host/host_loop.h"

// ---------------------------------------------------------------------------
// Shader presets
// ---------------------------------------------------------------------------
struct GlslShader;
struct GlslShaderTexture {
  uint32_t name;
  uint16_t width, height;
};
GlslShader *GlslShader_CreateFromFile(const char *path);  // stand-in: never loads
void GlslShader_Destroy(GlslShader *shader);
void GlslShader_Render(GlslShader *shader, GlslShaderTexture *picture, int x, int y, int width, int height);

// ---------------------------------------------------------------------------
// GPU high-resolution Mode 7
// ---------------------------------------------------------------------------
struct SnesHdGpu;
SnesHdGpu *SnesHdGpuCreate();  // stand-in: none
void SnesHdGpuDestroy(SnesHdGpu *gpu);
// True with the output texture when the HD picture was rendered.
bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int width, int height, bool visible_samples,
                     uint64_t byte_budget, uint32_t *screen, int screen_pitch, const uint32_t *overlay,
                     int overlay_pitch, GlslShaderTexture *out);
