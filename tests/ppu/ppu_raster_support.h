// A picture unit recorded as the machine's: a bare machine record whose beam
// line the test sets before each access, the V-blank calls of the beam and
// the draw that the beam frame driver makes after a frame.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "machine/snes.h"
#include "support/test_stream.h"

namespace rastertest {

using namespace ppuscene;

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = MakePpu();
    ppu = p_.get();
    machine_ = Snes{};
    machine_.ppu = ppu;
    savedSnes_ = g_snes;
    savedPpu_ = g_ppu;
    g_snes = &machine_;
    g_ppu = ppu;
    g_ppu_wlog_src = 0;
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_setGuestScope(0);
    ppu_rasterReset();
    g_ppu_wlog_src = 0;
    g_snes = savedSnes_;
    g_ppu = savedPpu_;
  }

  void At(int line) { machine_.vPos = static_cast<uint16_t>(line); }
  void W(int line, uint8_t adr, uint8_t value) {
    At(line);
    ppu_write(ppu, adr, value);
  }
  int R(int line, uint8_t adr) {
    At(line);
    return ppu_read(ppu, adr);
  }
  // CGRAM entry through the port, both bytes at one beam line.
  void Colour(int line, uint8_t index, uint16_t bgr) {
    W(line, 0x21, index);
    W(line, 0x22, bgr & 0xFF);
    W(line, 0x22, bgr >> 8);
  }
  // Start of V-blank, as the beam calls it.
  void Boundary() {
    At(225);
    ppu_checkOverscan(ppu);
    ppu_handleVblank(ppu);
    ppu_rasterFieldBoundary();
  }
  void Line0() {
    At(0);
    ppu_runLineState(ppu, 0);
  }
  // The beam driver's draw; false when it refuses the field.
  bool Draw(Picture &pic, uint32_t flags = kPpuRenderFast) {
    if (!ppu_rasterReplayReady()) return false;
    PpuBeginDrawing(ppu, pic.px.data(), 256 * 4, flags);
    ppu_rasterRenderBegin(ppu);
    for (int n = 1; n <= 224; n++) {
      ppu_rasterApplyLine(ppu, n - 1);
      ppu_renderRasterLine(ppu, n);
    }
    ppu_rasterRenderEnd(ppu);
    return true;
  }
  std::vector<uint8_t> SaveBlob() {
    std::vector<uint8_t> bytes;
    skvtest::RecordingStream s = skvtest::SavingStream(bytes);
    if (!ppu_rasterStateSave(&s.base)) bytes.clear();
    return bytes;
  }
  int LoadBlob(std::vector<uint8_t> bytes) {
    skvtest::RecordingStream s = skvtest::LoadingStream(bytes);
    return ppu_rasterStateLoad(&s.base);
  }

  PpuPtr p_;
  Ppu *ppu = nullptr;
  Snes machine_{};
  Snes *savedSnes_ = nullptr;
  Ppu *savedPpu_ = nullptr;
};

// "PJR2" offsets.
enum : size_t {
  kSlot0 = 24,
  kSlotSize = 460848,
  kVramChanges = 67612,
  kOamChanges = 67616,
  kCount = 67624,
  kOverflow = 67628,
  kEvents = 67632,
};

inline uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace rastertest
