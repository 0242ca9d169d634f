// Owners of HD frames and captures, and the Mode 7 register write, for the
// tests of the HD capture, its copy operations and its CPU sampler.
#pragma once

#include <cstdint>
#include <memory>

#include "ppu/hd_jobs.h"
#include "ppu/ppu.h"

namespace hdtest {

struct FrameDeleter {
  void operator()(SnesHdFrame *f) const { SnesHdFrameDestroy(f); }
};
using FramePtr = std::unique_ptr<SnesHdFrame, FrameDeleter>;
struct CaptureDeleter {
  void operator()(SnesHdCapture *c) const { SnesHdCaptureDestroy(c); }
};
using CapturePtr = std::unique_ptr<SnesHdCapture, CaptureDeleter>;

// A 16-bit Mode 7 register ($211B-$2120): low byte, then high byte.
inline void WriteM7(Ppu *ppu, uint8_t reg, int value) {
  ppu_write(ppu, reg, value & 0xFF);
  ppu_write(ppu, reg, (value >> 8) & 0xFF);
}

}  // namespace hdtest
