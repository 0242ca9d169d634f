// "PJR2": its layout, a round trip that draws the same picture, the blobs
// it refuses; and the PPU write log's frame windows.
#include <gtest/gtest.h>

#include "ppu/ppu_raster_support.h"
#include "machine/snes_regs.h"
#include "machine/rtl.h"

using namespace rastertest;

TEST_F(RasterTest, BlobLayoutBeforeAnyFieldCompletes) {
  g_didediroro_last_hdmaen = 0x42;
  ppu->regs.tm = 0x15;
  ppu->vram[0x1234] = 0xBEEF;
  ppu_rasterBeginPicture(ppu);
  W(100, 0x2C, 0x11);
  W(230, 0x00, 0x0F);
  g_didediroro_last_hdmaen = 0;
  std::vector<uint8_t> b = SaveBlob();
  ASSERT_EQ(b.size(), 921720u);
  ASSERT_EQ(ppu_rasterStateSize(), 921720u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "PJR2");
  EXPECT_EQ(Get32(b, 4), 921720u);
  EXPECT_EQ(Get32(b, 8), 0u);   // recording slot
  EXPECT_EQ(Get32(b, 12), 1u);  // armed
  EXPECT_EQ(Get32(b, 16), 0u);  // nothing completed
  EXPECT_EQ(Get32(b, 20), 1u);  // picture mode
  EXPECT_EQ(b[kSlot0 + 58], 0x15);                 // base TM
  EXPECT_EQ(b[kSlot0 + 1120 + 2 * 0x1234], 0xEF);  // base VRAM
  EXPECT_EQ(b[kSlot0 + 67620], 0x42);              // HDMAEN at the field start
  EXPECT_EQ(Get32(b, kSlot0 + kCount), 2u);
  const uint8_t want[12] = {137, 0, 0x2C, 0x21, 0x11, 0, 5, 0, 0x00, 0x21, 0x0F, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + kSlot0 + kEvents, b.begin() + kSlot0 + kEvents + 12),
            std::vector<uint8_t>(want, want + 12));
  for (size_t i = kSlot0 + kEvents + 12; i < kSlot0 + kSlotSize; i++) ASSERT_EQ(b[i], 0) << i;
  for (size_t i = kSlot0 + kSlotSize; i < b.size(); i++) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(RasterTest, BlobRoundTripDrawsTheSamePicture) {
  FillDistinctCgram(ppu);
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  for (int line = 0; line < 224; line += 7) Colour(line, 0, static_cast<uint16_t>(line * 131));
  Boundary();
  W(240, 0x2C, 0x01);
  Picture before;
  ASSERT_TRUE(Draw(before));
  std::vector<uint8_t> blob = SaveBlob();
  ASSERT_FALSE(blob.empty());
  EXPECT_TRUE(ppu_rasterStateValid(blob.data(), blob.size()));

  ppu_rasterReset();
  EXPECT_FALSE(ppu_rasterReplayReady());
  ASSERT_EQ(LoadBlob(blob), 1);
  Picture after;
  ASSERT_TRUE(Draw(after));
  EXPECT_EQ(before.px, after.px);
  EXPECT_EQ(SaveBlob(), blob);
}

// The change counters are the picture unit's own cache keys: a blob holds
// them as the changes made since each base picture, so a picture unit
// whose counters ran elsewhere writes the same blob after loading it, and
// replaying the completed field brings its counters back to the live ones.
TEST_F(RasterTest, BlobCarriesChangeCountersRelativeToTheLiveOnes) {
  ppu->vramChanges = 50;
  ppu->oamChanges = 9;
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  W(20, 0x15, 0x80);  // VRAM port: two changes
  W(20, 0x16, 0x00);
  W(20, 0x17, 0x10);
  W(20, 0x18, 0xAA);
  W(20, 0x19, 0x55);
  W(30, 0x02, 0x04);  // OAM port: one word
  W(30, 0x04, 0x11);
  W(30, 0x04, 0x22);
  Boundary();
  W(230, 0x18, 0x33);  // one more VRAM change in the recording field
  std::vector<uint8_t> blob = SaveBlob();
  ASSERT_FALSE(blob.empty());
  const size_t recording = kSlot0 + kSlotSize * Get32(blob, 8);
  const size_t completed = kSlot0 + kSlotSize * (Get32(blob, 8) ^ 1);
  EXPECT_EQ(Get32(blob, completed + kVramChanges), 3u);
  EXPECT_EQ(Get32(blob, completed + kOamChanges), 1u);
  EXPECT_EQ(Get32(blob, recording + kVramChanges), 1u);
  EXPECT_EQ(Get32(blob, recording + kOamChanges), 0u);

  ppu->vramChanges += 100000;
  ppu->oamChanges += 777;
  const uint32_t liveVram = ppu->vramChanges, liveOam = ppu->oamChanges;
  ASSERT_EQ(LoadBlob(blob), 1);
  EXPECT_EQ(SaveBlob(), blob);
  ppu_rasterRenderBegin(ppu);
  EXPECT_EQ(ppu->vramChanges, liveVram - 3);
  EXPECT_EQ(ppu->oamChanges, liveOam - 1);
  for (int n = 1; n <= 224; n++) ppu_rasterApplyLine(ppu, n - 1);
  EXPECT_EQ(ppu->vramChanges, liveVram - 1) << "the VRAM of the recording field's start";
  EXPECT_EQ(ppu->oamChanges, liveOam);
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(ppu->vramChanges, liveVram);
  EXPECT_EQ(ppu->oamChanges, liveOam);
}

TEST_F(RasterTest, BadBlobsAreRefusedWhole) {
  ppu_rasterBeginPicture(ppu);
  Boundary();
  W(10, 0x2C, 0x01);
  R(11, 0x39);
  std::vector<uint8_t> good = SaveBlob();
  ASSERT_FALSE(good.empty());
  const size_t slot = kSlot0 + Get32(good, 8) * kSlotSize;
  struct Case {
    const char *name;
    void (*spoil)(std::vector<uint8_t> &, size_t slot);
  } cases[] = {
      {"magic", [](std::vector<uint8_t> &b, size_t) { b[3] = '1'; }},
      {"size field", [](std::vector<uint8_t> &b, size_t) { Put32(b, 4, 921719); }},
      {"flag 2", [](std::vector<uint8_t> &b, size_t) { Put32(b, 16, 2); }},
      {"line code 262", [](std::vector<uint8_t> &b, size_t s) { b[s + kEvents] = 6, b[s + kEvents + 1] = 1; }},
      {"register $2134", [](std::vector<uint8_t> &b, size_t s) { b[s + kEvents + 2] = 0x34; }},
      {"read of $2137", [](std::vector<uint8_t> &b, size_t s) { b[s + kEvents + 8] = 0x37; }},
      {"count 65537", [](std::vector<uint8_t> &b, size_t s) { Put32(b, s + kCount, 65537); }},
      {"overflow in picture mode", [](std::vector<uint8_t> &b, size_t s) { Put32(b, s + kOverflow, 1); }},
      {"memory port in register mode", [](std::vector<uint8_t> &b, size_t s) {
         Put32(b, 20, 0);
         Put32(b, s + kCount, 1);  // the read after it is picture-mode only
         b[s + kEvents + 2] = 0x18;
       }},
      {"short", [](std::vector<uint8_t> &b, size_t) { b.pop_back(); }},
  };
  ppu_rasterReset();
  ppu_rasterBeginPicture(ppu);
  W(50, 0x00, 0x0F);
  std::vector<uint8_t> current = SaveBlob();
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = good;
    c.spoil(bad, slot);
    EXPECT_FALSE(ppu_rasterStateValid(bad.data(), bad.size())) << c.name;
    EXPECT_EQ(LoadBlob(bad), 0) << c.name;
    EXPECT_EQ(SaveBlob(), current) << c.name;
  }
  // The event rules differ by mode: a memory port is fine in picture mode.
  std::vector<uint8_t> port = good;
  port[slot + kEvents + 2] = 0x18;
  EXPECT_TRUE(ppu_rasterStateValid(port.data(), port.size()));
}

TEST_F(RasterTest, NoBlobWhileReplaying) {
  ppu_rasterBeginPicture(ppu);
  Picture pic;
  PpuBeginDrawing(ppu, pic.px.data(), 1024, kPpuRenderFast);
  ppu_rasterRenderBegin(ppu);
  EXPECT_TRUE(SaveBlob().empty());
  ppu_rasterRenderEnd(ppu);
  EXPECT_FALSE(SaveBlob().empty());
}

// Frame F's picture is built by frame F-1's V-blank writes and frame F's
// writes up to line 224; the collector returns them in ring order.
TEST_F(RasterTest, WriteLogCollectsAFramesWindow) {
  snes_frame_counter = 7000;
  ppu_runLineState(ppu, 100);
  W(100, 0x2C, 0x01);  // frame 7000, line 101: outside frame 7001's window
  ppu_runLineState(ppu, 224);
  W(230, 0x00, 0x0F);  // V-blank of 7000 (line 225)
  snes_frame_counter = 7001;
  W(0, 0x05, 0x09);    // before the line-0 job: line 0
  ppu_runLineState(ppu, 0);
  g_ppu_wlog_src = 1;
  W(0, 0x07, 0x04);
  g_ppu_wlog_src = 0;
  W(0, 0x18, 0x33);    // data ports are not logged
  ppu_runLineState(ppu, 224);
  W(240, 0x01, 0x02);  // belongs to frame 7002
  uint32_t frame;
  int line;
  ppu_wlog_position(&frame, &line);
  EXPECT_EQ(frame, 7001u);
  EXPECT_EQ(line, 225);

  PpuWriteLogEntry out[8];
  int wrapped = -1;
  ASSERT_EQ(ppu_wlog_collect(7001, out, 8, &wrapped), 3);
  EXPECT_EQ(wrapped, 0);
  struct { uint32_t frame; int line; uint16_t reg; uint8_t value, src; } want[3] = {
      {7001, -1, 0x2100, 0x0F, 0}, {7001, 0, 0x2105, 0x09, 0}, {7001, 1, 0x2107, 0x04, 1}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(out[i].frame, want[i].frame) << i;
    EXPECT_EQ(out[i].line, want[i].line) << i;
    EXPECT_EQ(out[i].reg, want[i].reg) << i;
    EXPECT_EQ(out[i].value, want[i].value) << i;
    EXPECT_EQ(out[i].src, want[i].src) << i;
  }
  EXPECT_EQ(ppu_wlog_collect(7001, out, 2, nullptr), 2);  // at most max, oldest first
  EXPECT_EQ(out[1].reg, 0x2105);
  EXPECT_EQ(ppu_wlog_collect(7001, out, 0, nullptr), 0);

  // Replayed writes are not logged (they would join frame 7001's V-blank).
  ppu_rasterBeginPicture(ppu);
  W(10, 0x2C, 0x03);
  EXPECT_EQ(ppu_wlog_collect(7002, out, 8, nullptr), 2);
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  EXPECT_EQ(ppu_wlog_collect(7002, out, 8, nullptr), 2);

  // A ring filled by one frame has lost part of that frame's window.
  snes_frame_counter = 7100;
  for (int i = 0; i < 0x20000 + 5; i++) W(50, 0x00, 0x0F);
  EXPECT_EQ(ppu_wlog_collect(7100, out, 8, &wrapped), 8);
  EXPECT_EQ(wrapped, 1);
  EXPECT_EQ(ppu_wlog_collect(7101, out, 8, &wrapped), 0);
  EXPECT_EQ(wrapped, 0);
  snes_frame_counter = 0;
}
