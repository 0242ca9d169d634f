// The PPU register file: data ports with their latches, the read-only
// registers, render-time reads, "PPU0", the latch residue and the binding of
// surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_machine.h"
#include "machine/snes.h"
#include "machine/layer_hooks.h"
#include "machine/neighbours.h"
#include "ppu/ppu_scene.h"

using namespace ppuscene;

TEST(PpuRegs, OamPortFillsLowTableThenCyclesTheHighTable) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu_write(ppu, 0x02, 0);
  ppu_write(ppu, 0x03, 0);
  for (int i = 0; i < 512; i++) ppu_write(ppu, 0x04, static_cast<uint8_t>(i * 7));
  EXPECT_EQ(ppu->oam[0], (7 << 8 | 0) & 0xFFFF);
  EXPECT_EQ(ppu->oam[255], static_cast<uint16_t>(((511 * 7) & 0xFF) << 8 | ((510 * 7) & 0xFF)));
  EXPECT_EQ(ppu->oamHigh, 1);
  EXPECT_EQ(ppu->oamAdr, 0);
  // 256 word steps of two bytes in the high table: its 32 bytes, 16 times over.
  for (int i = 0; i < 512; i++) ppu_write(ppu, 0x04, static_cast<uint8_t>(0x80 + i));
  EXPECT_EQ(ppu->oamHighTable[0], static_cast<uint8_t>(0x80 + 480));
  EXPECT_EQ(ppu->oamHighTable[31], static_cast<uint8_t>(0x80 + 511));
  EXPECT_EQ(ppu->oamHigh, 0);
  ppu_write(ppu, 0x04, 0x11);
  ppu_write(ppu, 0x04, 0x22);
  EXPECT_EQ(ppu->oam[0], 0x2211);
}

TEST(PpuRegs, OamReadsFollowTheAddressStateMachine) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu->oam[5] = 0xBBAA;
  ppu->oamHighTable[10] = 0x5A;
  ppu->oamHighTable[11] = 0xA5;
  ppu_write(ppu, 0x02, 5);
  ppu_write(ppu, 0x03, 0);
  EXPECT_EQ(ppu_read(ppu, 0x38), 0xAA);
  EXPECT_EQ(ppu_read(ppu, 0x38), 0xBB);
  EXPECT_EQ(ppu->oamAdr, 6);
  ppu_write(ppu, 0x03, 1);  // high table, word 5: bytes 10 and 11
  EXPECT_EQ(ppu_read(ppu, 0x38), 0x5A);
  EXPECT_EQ(ppu_read(ppu, 0x38), 0xA5);
}

// During active display the port shows what the sprite fetch reads; the beam
// hook tells where the beam is.
static int s_beam_h, s_beam_v;
static bool TestBeam(int, int *h, int *v) {
  *h = s_beam_h;
  *v = s_beam_v;
  return true;
}

TEST(PpuRegs, RenderTimeReadsSeeTheFetchNotThePort) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  for (int i = 0; i < 256; i++) ppu->oam[i] = static_cast<uint16_t>(i * 0x0101 + 0x0100);
  ppu->cgram[0] = 0x1234;
  ppu->cgram[9] = 0x7E55;
  g_ppu_beam_hook = TestBeam;
  s_beam_h = 400;  // dot 100: byte (200 + 2) & 0x1FC = 200, word 100
  s_beam_v = 50;
  ppu_write(ppu, 0x02, 3);
  EXPECT_EQ(ppu_read(ppu, 0x38), 100 & 0xFF);
  ppu_write(ppu, 0x21, 9);
  EXPECT_EQ(ppu_read(ppu, 0x3B), 0x34);  // CGRAM reads index 0 mid-line
  ppu->regs.inidisp = 0x80;              // force blank: the plain ports again
  ppu_write(ppu, 0x02, 3);
  EXPECT_EQ(ppu_read(ppu, 0x38), 3 & 0xFF);
  EXPECT_EQ(ppu_read(ppu, 0x38), 4);
  ppu_write(ppu, 0x21, 9);
  EXPECT_EQ(ppu_read(ppu, 0x3B), 0x55);
  EXPECT_EQ(ppu_read(ppu, 0x3B), 0x7E & 0x7F);
  EXPECT_EQ(ppu->cgramAdr, 10);
  ppu->regs.inidisp = 0x0F;
  s_beam_v = 230;  // vertical blank
  ppu_write(ppu, 0x02, 3);
  EXPECT_EQ(ppu_read(ppu, 0x38), 3);
  g_ppu_beam_hook = nullptr;
}

TEST(PpuRegs, VramPortRemapsAndAdvancesOnTheSelectedByte) {
  struct Case {
    uint8_t vmain;
    uint16_t start;
    uint16_t written[3];  // word addresses of three consecutive word writes
  } cases[] = {
      {0x80, 0x1000, {0x1000, 0x1001, 0x1002}},
      {0x81, 0x1000, {0x1000, 0x1020, 0x1040}},
      {0x82, 0x1000, {0x1000, 0x1080, 0x1100}},
      {0x83, 0x1000, {0x1000, 0x1080, 0x1100}},
      {0x84, 0x0021, {0x0009, 0x0011, 0x0019}},  // 8-word rotation: (a << 3) | (a >> 5)
      {0x88, 0x0000, {0x0000, 0x0008, 0x0010}},
      {0x8C, 0x0080, {0x0001, 0x0009, 0x0011}},
  };
  for (const Case &c : cases) {
    PpuPtr p = MakePpu();
    Ppu *ppu = p.get();
    ppu_write(ppu, 0x15, c.vmain);
    ppu_write(ppu, 0x16, c.start & 0xFF);
    ppu_write(ppu, 0x17, c.start >> 8);
    for (int i = 0; i < 3; i++) {
      ppu_write(ppu, 0x18, static_cast<uint8_t>(0x10 + i));
      ppu_write(ppu, 0x19, static_cast<uint8_t>(0xA0 + i));
    }
    for (int i = 0; i < 3; i++)
      EXPECT_EQ(ppu->vram[c.written[i]], (0xA0 + i) << 8 | (0x10 + i))
          << "vmain " << std::hex << int(c.vmain) << " write " << i;
  }
}

// The game layer's VRAM watch (its slot in the core's game table) hears
// every data-port write but a replayed one, with the word written.
std::vector<uint32_t> s_vram_reports;
void RecordVramWrite(uint32_t word) { s_vram_reports.push_back(word); }

TEST(PpuRegs, VramIncrementsAfterTheLowByteWhenSelected) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  s_vram_reports.clear();
  g_snes_game_hooks.vram_write = RecordVramWrite;
  ppu_write(ppu, 0x15, 0x00);  // advance after $2118
  ppu_write(ppu, 0x16, 0x00);
  ppu_write(ppu, 0x17, 0x20);
  ppu_write(ppu, 0x19, 0xAB);  // high byte first: no advance
  ppu_write(ppu, 0x18, 0xCD);
  ppu_write(ppu, 0x18, 0xEF);
  EXPECT_EQ(ppu->vram[0x2000], 0xABCD);
  EXPECT_EQ(ppu->vram[0x2001], 0x00EF);
  EXPECT_EQ(ppu->vramChanges, 3u);
  EXPECT_EQ(s_vram_reports, (std::vector<uint32_t>{0x2000, 0x2000, 0x2001}));
  g_ppu_wlog_src = 3;  // a replayed write changes VRAM but tells nobody
  ppu_write(ppu, 0x18, 0x01);
  g_ppu_wlog_src = 0;
  EXPECT_EQ(ppu->vram[0x2002], 0x0001);
  EXPECT_EQ(s_vram_reports.size(), 3u);
  // With the slot empty a write tells nobody and changes VRAM the same.
  g_snes_game_hooks.vram_write = nullptr;
  ppu_write(ppu, 0x18, 0x02);
  EXPECT_EQ(ppu->vram[0x2003], 0x0002);
  EXPECT_EQ(s_vram_reports.size(), 3u);
}

// Reads return the prefetched word and refill it from the current address
// before advancing.
TEST(PpuRegs, VramReadsGoThroughThePrefetchLatch) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu->vram[0x100] = 0x1122;
  ppu->vram[0x101] = 0x3344;
  ppu_write(ppu, 0x15, 0x80);
  ppu_write(ppu, 0x16, 0x00);
  ppu_write(ppu, 0x17, 0x01);  // prefetch 0x1122
  ppu->vram[0x100] = 0x5566;   // changed behind the latch
  EXPECT_EQ(ppu_read(ppu, 0x39), 0x22);
  EXPECT_EQ(ppu_read(ppu, 0x3A), 0x11);  // then refill from 0x100 and advance
  EXPECT_EQ(ppu_read(ppu, 0x39), 0x66);
  EXPECT_EQ(ppu_read(ppu, 0x3A), 0x55);
  EXPECT_EQ(ppu_read(ppu, 0x39), 0x44);
  EXPECT_EQ(ppu->vramAdr, 0x102);
}

TEST(PpuRegs, ScrollAndMode7WritesShareTheirLatches) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu_write(ppu, 0x0D, 0x23);
  ppu_write(ppu, 0x0D, 0x01);
  EXPECT_EQ(ppu->regs.hscroll[0], 0x123);
  EXPECT_EQ(ppu->regs.m7matrix[kPpuM7Hofs], 0x123);
  ppu_write(ppu, 0x10, 0x45);
  ppu_write(ppu, 0x10, 0x03);  // 10 bits kept
  EXPECT_EQ(ppu->regs.vscroll[1], 0x345);
  // A horizontal scroll takes bits 0-2 from the previous horizontal byte and
  // bits 3-7 from the previous byte written to any scroll register.
  ppu_write(ppu, 0x11, 0xFE);
  ppu_write(ppu, 0x12, 0x05);  // vertical write changes only the shared latch
  ppu_write(ppu, 0x11, 0x02);
  EXPECT_EQ(ppu->regs.hscroll[2], (0x02 << 8 | (0x05 & 0xF8) | (0xFE & 7)) & 0x3FF);
  ppu_write(ppu, 0x1B, 0x34);
  ppu_write(ppu, 0x1B, 0x92);
  EXPECT_EQ(static_cast<uint16_t>(ppu->regs.m7matrix[kPpuM7A]), 0x9234);
  ppu_write(ppu, 0x1F, 0xFF);
  ppu_write(ppu, 0x1F, 0xFF);
  EXPECT_EQ(ppu->regs.m7matrix[kPpuM7X], 0x1FFF);
}

TEST(PpuRegs, MultiplyProductIsSignedSixteenByEight) {
  struct { uint16_t a, b; int32_t product; } cases[] = {
      {0x1234, 0xFE00, 0x1234 * -2}, {0x8000, 0x7F00, -32768 * 127}, {0xFFFF, 0xFF00, 1},
  };
  for (const auto &c : cases) {
    PpuPtr p = MakePpu();
    ppu_write(p.get(), 0x1B, c.a & 0xFF);
    ppu_write(p.get(), 0x1B, c.a >> 8);
    ppu_write(p.get(), 0x1C, c.b & 0xFF);
    ppu_write(p.get(), 0x1C, c.b >> 8);
    uint32_t u = static_cast<uint32_t>(c.product);
    EXPECT_EQ(ppu_read(p.get(), 0x34), static_cast<int>(u & 0xFF));
    EXPECT_EQ(ppu_read(p.get(), 0x35), static_cast<int>((u >> 8) & 0xFF));
    EXPECT_EQ(ppu_read(p.get(), 0x36), static_cast<int>((u >> 16) & 0xFF));
  }
}

TEST(PpuRegs, CgramPortAndFixedColour) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu_write(ppu, 0x21, 255);
  ppu_write(ppu, 0x22, 0x34);
  ppu_write(ppu, 0x22, 0x12);
  ppu_write(ppu, 0x22, 0x78);
  ppu_write(ppu, 0x22, 0x56);  // address wrapped to 0
  EXPECT_EQ(ppu->cgram[255], 0x1234);
  EXPECT_EQ(ppu->cgram[0], 0x5678);
  ppu_write(ppu, 0x32, 0xE0 | 7);  // all three components
  ppu_write(ppu, 0x32, 0x40 | 31); // green only
  EXPECT_EQ(ppu->regs.fixed_color, 7 | 31 << 5 | 7 << 10);
}

TEST(PpuRegs, CounterLatchAndStatusReads) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  // A bare machine record stands at the beam position; no latch hook is
  // installed, so the PPU reads the position itself.
  Snes *savedSnes = g_snes;
  auto *hook = g_ppu_latch_position_hook;
  g_ppu_latch_position_hook = nullptr;
  Snes fake{};
  fake.hPos = 1000;
  fake.vPos = 261;
  fake.ppuLatch = 0;
  g_snes = &fake;
  EXPECT_EQ(ppu_read(ppu, 0x37), 0);
  EXPECT_EQ(ppu->countersLatched, 0);
  fake.ppuLatch = 1;
  EXPECT_EQ(ppu_read(ppu, 0x37), 0);
  EXPECT_EQ(ppu_read(ppu, 0x3C), 250);
  EXPECT_EQ(ppu_read(ppu, 0x3C), 0);
  EXPECT_EQ(ppu_read(ppu, 0x3D), 261 & 0xFF);
  EXPECT_EQ(ppu_read(ppu, 0x3D), 1);
  ppu->interlaceField = 1;
  EXPECT_EQ(ppu_read(ppu, 0x3F), 0x80 | 0x40 | 3);
  EXPECT_EQ(ppu_read(ppu, 0x3F), 0x80 | 3);  // latch flag cleared by the read
  EXPECT_EQ(ppu_read(ppu, 0x3D), 261 & 0xFF);  // flips reset too
  EXPECT_EQ(ppu_read(ppu, 0x30), 0);
  g_snes = savedSnes;
  g_ppu_latch_position_hook = hook;
}

// A memory stream over a byte vector, both directions.
struct VecStream {
  SaveLoadInfo sli;
  std::vector<uint8_t> *bytes;
  size_t pos;
  bool saving;
};
static void VecCopy(SaveLoadInfo *sli, void *ptr, size_t len) {
  VecStream *s = reinterpret_cast<VecStream *>(sli);
  if (s->saving) {
    const uint8_t *b = static_cast<const uint8_t *>(ptr);
    s->bytes->insert(s->bytes->end(), b, b + len);
  } else {
    ASSERT_LE(s->pos + len, s->bytes->size());
    memcpy(ptr, s->bytes->data() + s->pos, len);
  }
  s->pos += len;
}

TEST(PpuRegs, SnapshotSectionLayoutAndChangeCounters) {
  PpuPtr a = MakePpu();
  a->regs.bgmode = 0x09;
  a->regs.cgwsel = 0x42;
  a->cgram[3] = 0x7FFF;
  a->oam[4] = 0xBEEF;
  a->oamHighTable[31] = 0x55;
  a->vram[0x7FFF] = 0xCAFE;
  std::vector<uint8_t> bytes;
  VecStream save = {{VecCopy, nullptr}, &bytes, 0, true};
  ppu_saveload(a.get(), &save.sli);
  ASSERT_EQ(bytes.size(), 8u + 66656u);
  EXPECT_EQ(memcmp(bytes.data(), "PPU0", 4), 0);
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24, 66656);
  EXPECT_EQ(bytes[8 + 4], 0x09);
  EXPECT_EQ(bytes[8 + 63], 0x42);
  EXPECT_EQ(bytes[72 + 6] | bytes[72 + 7] << 8, 0x7FFF);
  EXPECT_EQ(bytes[584 + 8] | bytes[584 + 9] << 8, 0xBEEF);
  EXPECT_EQ(bytes[1096 + 31], 0x55);
  EXPECT_EQ(bytes[1128 + 65534] | bytes[1128 + 65535] << 8, 0xCAFE);
  EXPECT_EQ(a->vramChanges, 0u);

  // Loading into a record that differs in VRAM only.
  PpuPtr b = MakePpu();
  memcpy(b->oam, a->oam, sizeof b->oam);
  memcpy(b->oamHighTable, a->oamHighTable, sizeof b->oamHighTable);
  VecStream load = {{VecCopy, nullptr}, &bytes, 0, false};
  ppu_saveload(b.get(), &load.sli);
  EXPECT_EQ(b->vramChanges, 1u);
  EXPECT_EQ(b->oamChanges, 0u);
  EXPECT_EQ(memcmp(&b->regs, &a->regs, sizeof a->regs), 0);
  EXPECT_EQ(b->vram[0x7FFF], 0xCAFE);
  EXPECT_EQ(b->cgram[3], 0x7FFF);
}

TEST(PpuRegs, ResidueRoundTripNormalisesFlags) {
  PpuPtr a = MakePpu();
  a->vramAdr = 0x1234;
  a->vramReadLatch = 0xBEEF;
  a->m7StartX = -5;
  a->hCounter = 300;
  a->vCounter = 200;
  a->oamAdr = 77;
  a->objHistoryLine = 12;
  a->objMotion[127] = 9;
  PpuResidue r;
  ppu_rb_residue_get(a.get(), &r);
  EXPECT_EQ(r.counters, 300u | 200u << 16);
  r.timeOver = 7;
  r.oamHigh = 0x80;
  PpuPtr b = MakePpu();
  ppu_rb_residue_set(b.get(), &r);
  EXPECT_EQ(b->vramAdr, 0x1234);
  EXPECT_EQ(b->vramReadLatch, 0xBEEF);
  EXPECT_EQ(b->m7StartX, -5);
  EXPECT_EQ(b->vCounter, 200);
  EXPECT_EQ(b->oamAdr, 77);
  EXPECT_EQ(b->timeOver, 1);
  EXPECT_EQ(b->oamHigh, 1);
  EXPECT_EQ(b->objHistoryLine, 12);
  EXPECT_EQ(b->objMotion[127], 9);
  ppu_rb_residue_get(nullptr, &r);  // null arguments do nothing
  ppu_rb_residue_set(b.get(), nullptr);
}

TEST(PpuRegs, ResetKeepsSurfaceBindingsOnly) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  uint32_t surface[256], hires[512];
  PpuBeginDrawing(ppu, surface, 1024, kPpuRenderFast);
  EXPECT_EQ(PpuBindHiresSurface(ppu, hires, 1000), 0);  // pitch below 1,024
  EXPECT_EQ(PpuBindHiresSurface(ppu, hires, 2050), 0);  // not a multiple of 4
  EXPECT_EQ(PpuBindHiresSurface(ppu, hires, 2048), 1);
  ppu->regs.tm = 0x1F;
  ppu->vram[7] = 1;
  ppu->extraLeft = 8;
  ppu->objHistoryOn = 0;
  ppu_reset(ppu);
  EXPECT_EQ(ppu->pixels, surface);
  EXPECT_EQ(ppu->pitch, 1024u);
  EXPECT_EQ(ppu->renderFlags, uint32_t{kPpuRenderFast});
  EXPECT_EQ(ppu->hiresPixels, hires);
  EXPECT_EQ(ppu->regs.tm, 0);
  EXPECT_EQ(ppu->vram[7], 0);
  EXPECT_EQ(ppu->extraLeft, 0);
  EXPECT_EQ(ppu->vramIncrement, 1);
  EXPECT_EQ(ppu->objHistoryOn, 1);
  EXPECT_EQ(ppu->objHistoryLine, -1);
  ppu->hiresLine[0] = 1;
  ppu->hiresLine[5] = 1;
  EXPECT_EQ(PpuHiresLine(ppu, 240), 1);  // shares index 0
  EXPECT_EQ(PpuHiresLine(ppu, 5), 1);
  EXPECT_EQ(PpuHiresLine(ppu, 0), 0);
  EXPECT_EQ(PpuHiresLine(ppu, 241), 0);
  PpuBeginDrawing(ppu, surface, 1024, kPpuRenderFast);  // a bound hi-res surface: flags cleared
  EXPECT_EQ(PpuHiresLine(ppu, 5), 0);
  EXPECT_EQ(PpuBindHiresSurface(ppu, nullptr, 0), 1);
  EXPECT_EQ(ppu->hiresPitch, 0u);
  EXPECT_EQ(PpuBindHiresSurface(nullptr, hires, 2048), 0);
}

// A surface whose rows are narrower than the composed line must not be
// written past its end (the last row would overrun it); with a proper pitch
// the same line is drawn.
TEST(PpuRegs, NarrowSurfaceIsNotOverrun) {
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
  ppu->cgram[0] = 0x7FFF;
  ppu_write(ppu, 0x00, 0x0F);
  std::vector<uint32_t> narrow(224 * 128, 0x12345678);  // rows of 128 pixels
  PpuBeginDrawing(ppu, narrow.data(), 128 * 4, kPpuRenderFast);
  PpuDrawVisibleLine(ppu, 224, true, true);
  EXPECT_EQ(narrow.back(), 0x12345678u);
  std::vector<uint32_t> wide(224 * 256, 0x12345678);
  PpuBeginDrawing(ppu, wide.data(), 256 * 4, kPpuRenderFast);
  PpuDrawVisibleLine(ppu, 224, true, true);
  EXPECT_NE(wide.back(), 0x12345678u);
}
