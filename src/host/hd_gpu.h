// GPU high-resolution Mode 7: redraws a captured HD frame (ppu/hd_jobs.h)
// at an integer multiple of the native size, Mode 7 pixels sampled at the
// finer positions and everything else kept at native detail.
//
// One renderer per presenter, inside its GL context, main thread only.
// Every entry that touches GL saves the caller's GL state it changes and
// restores it before returning.  Refusals return false and print nothing;
// the presenter then shows the native picture.  Only a GL error in the main
// draw latches the renderer off for good (with its own line on stderr).
#pragma once

#include <cstddef>
#include <cstdint>

struct SnesHdFrame;
struct SnesHdGpu;

// The target a render drew into.
struct SnesHdGpuOutput {
  uint32_t texture;  // GL texture name, first row = top line
  uint32_t width, height;
  uint8_t visible_samples;  // 1: the target is the view size itself
};

struct SnesHdGpuStats {
  uint64_t frames_drawn;
  uint64_t bytes_uploaded;  // by the last frame
  int64_t upload_ns, draw_ns;  // of the last measured frame
  uint32_t raster_width, raster_height;  // scale x native size of the last frame
  uint32_t target_width, target_height;
  uint64_t resident_bytes;  // (picture layers + 128) x 65,536
  uint64_t target_bytes;    // target width x height x 4 (plus the supersample buffer's share)
  uint8_t timing_available;
  uint64_t measured_frame;  // frame number of the measured times
};

// Needs a current GL context of at least 3.3; none when the device lacks
// the limits or the register program cannot be built.  Prints the
// "SNES HD GPU available" line on success.
SnesHdGpu *SnesHdGpuCreate();
void SnesHdGpuDestroy(SnesHdGpu *gpu);
// Empties the picture and tilemap caches: the next frame uploads all again.
void SnesHdGpuReset(SnesHdGpu *gpu);
bool SnesHdGpuSupportsAffine(const SnesHdGpu *gpu);  // an affine program exists
bool SnesHdGpuAffineExact(const SnesHdGpu *gpu);     // it is the double-precision one

// Full-target size for a width x lines frame at `scale` under `budget`
// bytes (host/hd_admit.h with this device's maximum texture size).
bool SnesHdGpuAdmit(const SnesHdGpu *gpu, int width, int lines, int scale, uint64_t budget, uint32_t *out_width,
                    uint32_t *out_height);

// Renders one frame into the renderer's own target.  `visible_samples`
// makes the target the view size itself; otherwise it is the admitted full
// size.  `native` and `overlay` (either may be null) replace the line
// records' own rows; each needs a pitch of at least 4 x width bytes.
bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int view_width, int view_height,
                     bool visible_samples, uint64_t budget, const uint32_t *native, int native_pitch,
                     const uint32_t *overlay, int overlay_pitch, SnesHdGpuOutput *out);
// Draws a width x height picture at `scale` into the framebuffer the caller
// has bound (supersampling through the renderer's own buffer).
bool SnesHdGpuDrawLayers(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int width, int height,
                         const uint32_t *native, int native_pitch, const uint32_t *overlay, int overlay_pitch);
// DrawLayers with the line records' own native rows and overlay.
bool SnesHdGpuDraw(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int width, int height);
// Statistics; `wait` blocks for the GPU times of the pending frame.
bool SnesHdGpuReadStats(SnesHdGpu *gpu, bool wait, SnesHdGpuStats *stats);

// Test hook: the next main draw leaves a GL error behind, as a failing
// driver would.
void SnesHdGpuTestInjectError(SnesHdGpu *gpu);
