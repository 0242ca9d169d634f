// A captured Mode 7 scene with per-line matrices, its register variants
// and its lines rewritten as other kinds: the fixtures of the CPU sampler's
// tests and of the GPU renderer's comparison with it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ppu/hd_jobs.h"
#include "ppu/hd_support.h"
#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"

namespace hdtest {

using namespace ppuscene;

// Matrices change every few lines and B and C pass through zero, so the
// frame is one camera segment without fits: at the middle of a line the
// transform is the line's own registers.  Every term is a multiple of 64, so
// the console's truncated products are exact and its sampling point is the
// transform's pixel centre.
inline void LineMatrix(Ppu *ppu, int line) {
  int a = 256 - 64 * ((line / 16) % 3), b = 64 * ((line / 8) % 5 - 2);
  WriteM7(ppu, 0x1B, a);
  WriteM7(ppu, 0x1C, b);
  WriteM7(ppu, 0x1D, -b);
  WriteM7(ppu, 0x1E, a);
}

// A captured Mode 7 frame: pseudo-random map and characters with
// transparent pixels, sprites of both colour-math groups and all ranks, BG1
// windowed on the main screen, sprites on the sub screen, colour math inside
// the colour window with halving, a fixed-colour gradient, brightness 11.  `variant` edits the
// registers before the frame is composed.
struct CapturedScene {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  CapturePtr capture{SnesHdCaptureCreate()};
  std::vector<uint32_t> px = std::vector<uint32_t>(256 * 224, 0);

  explicit CapturedScene(const std::function<void(Ppu *)> &variant, int sampling = 1) {
    FillDistinctCgram(ppu);
    HideSprites(ppu);
    uint32_t h = 1;
    for (uint32_t i = 0; i < 32768; i++) {
      h = h * 1103515245u + 12345u;
      uint16_t hi = (h >> 24) % 5 == 0 ? 0 : (h >> 16) & 0xFF;
      ppu->vram[i] = static_cast<uint16_t>(hi << 8 | ((h >> 8) & 0xFF));
    }
    for (int n = 0; n < 12; n++)
      SetSprite(ppu, n, 16 + 19 * n, 8 + 17 * n, 2 * n, n % 8, n % 4, n % 3 == 0);
    ppu->regs.obsel = 0x02;  // sprite characters at 0x4000, 8x8 and 16x16
    ppu_write(ppu, 0x05, 7);
    ppu->regs.inidisp = 0x0B;
    ppu->regs.tm = 0x11;
    ppu->regs.ts = 0x10;
    ppu->regs.tmw = 0x01;
    ppu->regs.w12sel = 0x02;  // BG1: window 1
    ppu->regs.window[0] = 40;
    ppu->regs.window[1] = 120;
    ppu->regs.wobjsel = 0x80;  // colour window: window 2
    ppu->regs.window[2] = 90;
    ppu->regs.window[3] = 200;
    ppu->regs.cgwsel = 0x12;   // math only inside the colour window, add the sub screen
    ppu->regs.cgadsub = 0x51;  // half; BG1 and sprites of palettes 4-7
    WriteM7(ppu, 0x1F, 500);  // centre
    WriteM7(ppu, 0x20, 530);
    WriteM7(ppu, 0x0D, 470);  // offsets
    WriteM7(ppu, 0x0E, 380);
    variant(ppu);
    EXPECT_TRUE(SnesHdCaptureSetSampling(capture.get(), sampling));
    EXPECT_TRUE(SnesHdCaptureBind(capture.get(), ppu, 224));
    PpuBeginDrawing(ppu, px.data(), 256 * 4, kPpuRenderFast);
    for (int line = 1; line <= 224; line++) {
      LineMatrix(ppu, line);
      ppu->regs.fixed_color = Bgr(line % 32, 20, 9);  // a gradient, as HDMA draws one
      PpuDrawVisibleLine(ppu, line, true, true);
    }
  }
  const SnesHdFrame *Frame() { return SnesHdCaptureFrame(capture.get()); }
};

struct Variant {
  const char *name;
  void (*setup)(Ppu *);
};
inline const Variant kVariants[] = {
    {"rotating plane", [](Ppu *) {}},
    {"both flips, outside filled with tile 0",
     [](Ppu *p) {
       p->regs.m7sel = 0xC3;
       WriteM7(p, 0x0D, 900);
     }},
    {"outside transparent",
     [](Ppu *p) {
       p->regs.m7sel = 0x80;
       WriteM7(p, 0x0E, -200);
     }},
    {"clip to black outside, subtract",
     [](Ppu *p) {
       p->regs.cgwsel = 0x40;  // clip outside the colour window; math everywhere, fixed colour
       p->regs.cgadsub = 0x91;
     }},
    {"direct colour", [](Ppu *p) { p->regs.cgwsel = 0x13; }},
    {"extended background",
     [](Ppu *p) {
       p->regs.setini = 0x40;
       p->regs.tm = 0x13;
       p->regs.ts = 0x12;
     }},
};

// Line records of a captured frame rewritten as another kind over the same
// picture, sealed.
inline FramePtr Rewritten(const SnesHdFrame *src, uint8_t kind) {
  FramePtr f(SnesHdFrameCreate(static_cast<int>(src->width), static_cast<int>(src->lineCount)));
  for (uint32_t i = 0; i < src->pictureCount; i++)
    EXPECT_EQ(SnesHdFrameAddPicture(f.get(), src->pictures[i]->vram), static_cast<int>(i));
  auto l = std::make_unique<SnesHdLine>();
  for (uint32_t i = 0; i < src->lineCount; i++) {
    memcpy(l.get(), &src->lines[i], sizeof *l);
    if (kind == kSnesHdLineFloat) {
      // The transform at mid-line with the registers' rate of change along
      // the line: equal to the capture's mapping where the console samples.
      double mid[4];
      EXPECT_TRUE(SnesHdFrameTransform(src, static_cast<int>(i), 0.5, mid));
      double flip = (l->m7sel & 2) ? -1 : 1;
      double slope[4] = {flip * l->m7[1], flip * l->m7[3], 0, 0};
      for (int k = 0; k < 4; k++) {
        l->affineFloat[k] = mid[k] - 0.5 * slope[k];
        l->affineFloat[4 + k] = slope[k];
      }
    }
    l->kind = kind;
    EXPECT_TRUE(SnesHdFrameSetLine(f.get(), static_cast<int>(i), l.get())) << i;
  }
  EXPECT_TRUE(SnesHdFrameSeal(f.get()));
  return f;
}

}  // namespace hdtest
