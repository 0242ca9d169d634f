// Compose cost of a busy Mode 1 frame: BG1 and BG2 (4 bpp) and BG3 (2 bpp)
// full of varied tiles with mixed priorities, 128 sprites of 16x16 and 32x32
// (about 14 a line, most lines over the 34-sliver limit), sub-screen colour
// addition with halving, a colour window
// and a BG1 window.  Prints the mean time per 224-line frame.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ppu/ppu.h"

static uint32_t s_rng = 12345;
static uint32_t rnd() {
  s_rng = s_rng * 1103515245u + 12345u;
  return s_rng >> 8;
}

static void BusyScene(Ppu *ppu) {
  PpuRegs &r = ppu->regs;
  r.inidisp = 0x0F;
  r.bgmode = 0x09;
  r.bgsc[0] = 0x00;  // maps at 0x0000, 0x0400, 0x0800
  r.bgsc[1] = 0x04;
  r.bgsc[2] = 0x08;
  r.bg12nba = 0x32;  // BG1 chars 0x2000, BG2 0x3000
  r.bg34nba = 0x01;  // BG3 chars 0x1000
  r.obsel = 0x63;    // 16x16 / 32x32 sprites at 0x6000
  for (int i = 0; i < 0x8000; i++) {
    if (i >= 0x1000) ppu->vram[i] = static_cast<uint16_t>(rnd());
  }
  for (int i = 0; i < 0x0C00; i++) {
    uint16_t e = static_cast<uint16_t>((rnd() & 0x3FF) | (rnd() & 7) << 10 | (rnd() & 1) << 13 |
                                       (rnd() & 3) << 14);
    ppu->vram[i] = e;
  }
  for (int i = 0; i < 256; i++) ppu->cgram[i] = static_cast<uint16_t>(rnd() & 0x7FFF);
  for (int n = 0; n < 128; n++) {
    ppu->oam[n * 2] = static_cast<uint16_t>((rnd() & 0xFF) | (rnd() % 224) << 8);
    ppu->oam[n * 2 + 1] = static_cast<uint16_t>(rnd() & 0xFFFF);
  }
  for (int i = 0; i < 32; i++) ppu->oamHighTable[i] = static_cast<uint8_t>(rnd() & 0xAA);
  r.hscroll[0] = 13;
  r.hscroll[1] = 200;
  r.vscroll[1] = 7;
  r.tm = 0x13;
  r.ts = 0x06;
  r.tmw = 0x01;
  r.w12sel = 0x02;
  r.window[0] = 60;
  r.window[1] = 180;
  r.wobjsel = 0x20;
  r.cgwsel = 0x12;   // math inside the colour window, add the sub screen
  r.cgadsub = 0x53;  // half; BG1, BG2, sprites
  r.fixed_color = 0x1084;
}

int main() {
  Ppu *ppu = ppu_init();
  if (!ppu) return 1;
  ppu_reset(ppu);
  BusyScene(ppu);
  std::vector<uint32_t> pixels(256 * 224);
  PpuBeginDrawing(ppu, pixels.data(), 1024, kPpuRenderFast);
  const int kWarm = 20, kFrames = 500;
  for (int f = 0; f < kWarm; f++)
    for (int line = 1; line <= 224; line++) PpuDrawVisibleLine(ppu, line, true, false);
  auto t0 = std::chrono::steady_clock::now();
  uint32_t check = 0;
  for (int f = 0; f < kFrames; f++) {
    ppu->regs.hscroll[0] = static_cast<uint16_t>(f & 0x3FF);  // keep the fetches moving
    for (int line = 1; line <= 224; line++) PpuDrawVisibleLine(ppu, line, true, false);
    check += pixels[f % pixels.size()];
  }
  auto t1 = std::chrono::steady_clock::now();
  double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / kFrames;
  printf("ppu_compose: busy Mode 1 frame (3 BG, 128 sprites, windows, halved sub add)\n");
  printf("  %.1f us per 224-line frame, %.1f ns per line (%d frames; check %08x)\n", us,
         us * 1000.0 / 224, kFrames, check);
  ppu_free(ppu);
  return 0;
}
