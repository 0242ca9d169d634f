// Raster record and replay: events recorded by beam line take effect from
// the next line of the replayed picture, the live state comes back after the
// draw, overflowing fields are refused, and the line jobs' effects.
#include <gtest/gtest.h>

#include <cstring>

#include "ppu/ppu_raster_support.h"
#include "machine/snes_regs.h"
#include "machine/rtl.h"

using namespace rastertest;

namespace {

constexpr uint16_t kOld = 0x0421, kNew = 0x7C1F;

// One field from its opening V-blank to line 224, with a backdrop change at
// `line` (225-261 are the V-blank lines that open the field).
class RasterLines : public RasterTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(RasterLines, BackdropWriteShowsFromTheNextLine) {
  const int line = GetParam().first, firstRow = GetParam().second;
  ppu->cgram[0] = kOld;
  ppu_rasterBeginPicture(ppu);
  Boundary();
  if (line >= 225) Colour(line, 0, kNew);
  Line0();
  if (line < 225) Colour(line, 0, kNew);
  Boundary();
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  for (int row = 1; row <= 224; row++) {
    bool changed = firstRow && row >= firstRow;
    ASSERT_EQ(pic.at(17, row), Rgb(changed ? kNew : kOld)) << "write at " << line << ", row " << row;
  }
  EXPECT_EQ(ppu->cgram[0], kNew);  // the live state holds every write, line 224's too
}

INSTANTIATE_TEST_SUITE_P(Lines, RasterLines,
                         ::testing::Values(std::pair{100, 101}, std::pair{0, 1}, std::pair{5, 6},
                                           std::pair{223, 224}, std::pair{224, 0},
                                           std::pair{230, 1}, std::pair{261, 1}));

}  // namespace

// An HDMA-style gradient: a new backdrop colour at every line.
TEST_F(RasterTest, PerLineWritesGiveAGradient) {
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  g_ppu_wlog_src = 2;
  for (int line = 0; line < 224; line++) Colour(line, 0, Bgr(line & 31, (line >> 5) & 31, 9));
  g_ppu_wlog_src = 0;
  Boundary();
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  for (int row = 1; row <= 224; row++) {
    uint32_t want = Rgb(Bgr((row - 1) & 31, ((row - 1) >> 5) & 31, 9));
    ASSERT_EQ(pic.at(0, row), want) << row;
    ASSERT_EQ(pic.at(255, row), want) << row;
  }
}

// A layer switched off at line 100 (line code 137) leaves rows 1-100 drawn;
// the same field drawn twice gives the same picture.
TEST_F(RasterTest, LayerEnableChangeAndRepeatedDraw) {
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.bg12nba = 0x02;
  SetSolidTile(ppu, 4, 0x2000 + 16, 5);
  for (int i = 0; i < 1024; i++) ppu->vram[i] = Entry(1);
  W(230, 0x05, 0x01);
  W(230, 0x2C, 0x01);
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  W(100, 0x2C, 0x00);
  Boundary();
  Picture a, b;
  ASSERT_TRUE(Draw(a));
  ASSERT_TRUE(Draw(b));
  EXPECT_EQ(a.px, b.px);
  EXPECT_EQ(a.at(40, 100), Rgb(ppu->cgram[5]));
  EXPECT_EQ(a.at(40, 101), Rgb(ppu->cgram[0]));
  std::vector<uint8_t> blob = SaveBlob();
  ASSERT_FALSE(blob.empty());
  int slot = static_cast<int>(Get32(blob, 8)) ^ 1;  // the completed field
  const uint8_t *e = &blob[kSlot0 + slot * kSlotSize + kEvents];
  uint32_t count = Get32(blob, kSlot0 + slot * kSlotSize + kCount);
  bool found = false;
  for (uint32_t i = 0; i < count; i++, e += 6)
    if ((e[2] | e[3] << 8) == 0x212C) found = (e[0] | e[1] << 8) == 137 && e[4] == 0;
  EXPECT_TRUE(found);
}

// Everything the replay touches goes back: registers, memories, latches,
// change counters and the sprite history.
TEST_F(RasterTest, DrawPutsTheLiveStateBack) {
  FillDistinctCgram(ppu);
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  W(10, 0x0D, 0x34);  // scroll latches
  W(10, 0x0D, 0x01);
  W(20, 0x15, 0x80);  // VRAM port, advancing after the high byte
  W(20, 0x16, 0x00);
  W(20, 0x17, 0x10);
  W(20, 0x18, 0xAA);
  W(20, 0x19, 0x55);
  W(30, 0x02, 0x04);  // OAM port
  W(30, 0x04, 0x11);
  R(40, 0x38);
  W(50, 0x1B, 0x80);  // Mode 7 latch
  Boundary();
  W(230, 0x2C, 0x13);  // the next field has begun
  W(231, 0x21, 0x07);
  W(231, 0x22, 0x99);
  ppu->objMotion[3] = 2;
  ppu->objHistoryLine = 77;

  PpuPtr before(ppu_init());
  *before = *ppu;
  PpuResidue r0, r1;
  ppu_rb_residue_get(ppu, &r0);
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  ppu_rb_residue_get(ppu, &r1);
  EXPECT_EQ(memcmp(&before->regs, &ppu->regs, sizeof ppu->regs), 0);
  EXPECT_EQ(memcmp(before->cgram, ppu->cgram, sizeof ppu->cgram), 0);
  EXPECT_EQ(memcmp(before->oam, ppu->oam, sizeof ppu->oam), 0);
  EXPECT_EQ(memcmp(before->vram, ppu->vram, sizeof ppu->vram), 0);
  EXPECT_EQ(memcmp(&r0, &r1, sizeof r0), 0);
  EXPECT_EQ(before->vramChanges, ppu->vramChanges);
  EXPECT_EQ(before->oamChanges, ppu->oamChanges);
  EXPECT_EQ(ppu->vram[0x1000], 0x55AA);
}

// OAM data reads move the port's address: replaying them puts a later $2104
// write where the guest's went (the sprite's palette, not its position).
TEST_F(RasterTest, ReplayedPortReadsKeepTheOamAddress) {
  FillDistinctCgram(ppu);
  HideSprites(ppu);
  ppu->regs.obsel = 0x03;
  SetSolidTile(ppu, 4, 0x6000, 3);
  SetSprite(ppu, 0, 40, 0, 0, 4, 3);
  ppu->regs.tm = 0x10;
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  W(3, 0x02, 0x00);
  R(3, 0x38);
  R(3, 0x38);  // now at word 1: tile and attributes
  W(3, 0x04, 0x00);
  W(3, 0x04, 0x3A);  // palette 5, priority 3
  Boundary();
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  EXPECT_EQ(pic.at(42, 3), Rgb(ppu->cgram[128 + 64 + 3]));
  EXPECT_EQ(pic.at(42, 5), Rgb(ppu->cgram[128 + 80 + 3]));
}

// Before the first boundary the recording field itself is replayed, and
// nothing is recorded while a replay runs.
TEST_F(RasterTest, FirstFrameReplaysTheRecordingField) {
  ppu->cgram[0] = kOld;
  ppu_rasterBeginPicture(ppu);
  Colour(60, 0, kNew);
  size_t count = Get32(SaveBlob(), kSlot0 + kCount);
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  EXPECT_EQ(pic.at(0, 60), Rgb(kOld));  // the base picture predates the write
  EXPECT_EQ(pic.at(0, 61), Rgb(kNew));
  EXPECT_EQ(Get32(SaveBlob(), kSlot0 + kCount), count);
}

TEST_F(RasterTest, OverflowedFieldIsRefusedAndTheNextIsDrawn) {
  ppu_rasterBeginPicture(ppu);
  Boundary();
  for (int i = 0; i < 65537; i++) W(10, 0x00, 0x0F);
  Boundary();
  Picture pic;
  EXPECT_FALSE(ppu_rasterReplayReady());
  EXPECT_FALSE(Draw(pic));
  EXPECT_TRUE(SaveBlob().empty());  // a field that matters overflowed
  Colour(30, 0, kNew);
  Boundary();
  ASSERT_TRUE(Draw(pic));
  EXPECT_EQ(pic.at(0, 31), Rgb(kNew));
  EXPECT_FALSE(SaveBlob().empty());  // the overflowed slot records afresh
}

TEST_F(RasterTest, GuestScopeWritesChangeThePpuOnly) {
  ppu_rasterBeginPicture(ppu);
  W(10, 0x2C, 0x01);
  snes_frame_counter = 5000;
  ppu_setGuestScope(1);
  W(20, 0x2C, 0x1F);
  ppu_rasterFieldBoundary();  // ignored too
  ppu_setGuestScope(0);
  EXPECT_EQ(ppu->regs.tm, 0x1F);
  std::vector<uint8_t> blob = SaveBlob();
  EXPECT_EQ(Get32(blob, 16), 0u);  // no field completed
  EXPECT_EQ(Get32(blob, kSlot0 + kCount), 1u);
  PpuWriteLogEntry out[4];
  EXPECT_EQ(ppu_wlog_collect(5000, out, 4, nullptr), 0);
  snes_frame_counter = 0;
}

// The line-0 job: its effects live, its event in the log, and the same
// effects again when the replay reaches it; HDMAEN events reach the replay.
TEST_F(RasterTest, LineZeroJobAndHdmaenEvents) {
  ppu->timeOver = ppu->rangeOver = 1;
  W(230, 0x06, 0x00);  // mosaic write: blocks counted from line 0
  uint8_t field = ppu->interlaceField;
  g_didediroro_last_hdmaen = 0x03;
  ppu_rasterBeginPicture(ppu);
  Boundary();
  Line0();
  EXPECT_EQ(ppu->interlaceField, field ^ 1);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
  EXPECT_EQ(ppu->timeOver | ppu->rangeOver, 0);
  ppu_rasterRecord(kPpuRasterHdmaen, 40, 0x81);
  Boundary();

  std::vector<uint8_t> blob = SaveBlob();
  size_t slot = kSlot0 + (Get32(blob, 8) ^ 1) * kSlotSize;
  EXPECT_EQ(blob[slot + 67620], 0x03);  // HDMAEN at the field start
  ASSERT_EQ(Get32(blob, slot + kCount), 2u);
  const uint8_t *e = &blob[slot + kEvents];
  EXPECT_EQ(e[0] | e[1] << 8, 37);
  EXPECT_EQ(e[2] | e[3] << 8, 0x2000);
  EXPECT_EQ(e[6] | e[7] << 8, 40 + 37);
  EXPECT_EQ(e[8] | e[9] << 8, 0x420C);

  ppu->interlaceField ^= 1;  // live state that the replay must not keep
  uint8_t live = ppu->interlaceField;
  Picture pic;
  PpuBeginDrawing(ppu, pic.px.data(), 1024, kPpuRenderFast);
  ppu_rasterRenderBegin(ppu);
  EXPECT_EQ(ppu->mosaicStartLine, 0);  // the base picture
  ppu_rasterApplyLine(ppu, 0);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
  EXPECT_EQ(ppu->interlaceField, field ^ 1);
  uint8_t v = 0;
  EXPECT_EQ(ppu_rasterTakeHdmaen(&v), 0);
  ppu_rasterApplyLine(ppu, 40);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&v), 1);
  EXPECT_EQ(v, 0x81);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&v), 0);
  ppu_rasterRenderEnd(ppu);
  EXPECT_EQ(ppu->interlaceField, live);
  g_didediroro_last_hdmaen = 0;
}

// The sprite history refreshed at line 0 (after the lines of the frame
// before): a sprite that moves 1-31 pixels is marked moving for four
// refreshes; another key restarts it.
TEST_F(RasterTest, SpriteHistoryTracksMotion) {
  HideSprites(ppu);
  SetSprite(ppu, 2, 50, 60, 7, 1, 0);
  ppu_runLineState(ppu, 0);
  EXPECT_EQ(ppu->objHistoryX[2], 50);
  EXPECT_EQ(ppu->objMotion[2], 0);
  SetSprite(ppu, 2, 53, 60, 7, 1, 0);
  ppu_runLineState(ppu, 120);  // later lines of a frame do not refresh
  EXPECT_EQ(ppu->objHistoryX[2], 50);
  EXPECT_EQ(ppu->objHistoryLine, 120);
  struct Frame {
    int x, tile, motion;
  } frames[] = {
      {53, 7, 4},    // moved 3
      {53, 7, 3},    // still
      {100, 7, 2},   // a jump of 47 is no motion
      {101, 7, 4},
      {102, 8, 0},   // new tile: a new key
  };
  for (const Frame &f : frames) {
    SetSprite(ppu, 2, f.x, 60, f.tile, 1, 0);
    ppu_runLineState(ppu, 0);
    EXPECT_EQ(ppu->objMotion[2], f.motion) << "x " << f.x;
    EXPECT_EQ(ppu->objHistoryX[2], f.x);
    ppu_runLineState(ppu, 120);
  }
}

// Register mode (no memories): memory ports are not recorded, the draw keeps
// the replayed registers brought up to the live field, and the OAM port
// state goes back to the guest's.
TEST_F(RasterTest, RegisterModeReplaysRegistersOnly) {
  ppu_rasterBegin(ppu);
  W(10, 0x2C, 0x01);
  W(10, 0x18, 0x05);
  W(10, 0x22, 0x05);
  Boundary();
  W(230, 0x2C, 0x03);
  W(231, 0x02, 0x07);
  W(232, 0x04, 0x01);
  W(232, 0x04, 0x02);
  std::vector<uint8_t> blob = SaveBlob();
  EXPECT_EQ(Get32(blob, 20), 0u);
  size_t done = kSlot0 + (Get32(blob, 8) ^ 1) * kSlotSize;
  EXPECT_EQ(Get32(blob, done + kCount), 1u);
  EXPECT_EQ(ppu->oamAdr, 8);
  Picture pic;
  ASSERT_TRUE(Draw(pic));
  EXPECT_EQ(ppu->regs.tm, 0x03);
  EXPECT_EQ(ppu->oamAdr, 8);
  EXPECT_EQ(ppu->oamSecond, 0);
}

TEST_F(RasterTest, DebugDumpListsBothFields) {
  ppu_rasterBeginPicture(ppu);
  Boundary();
  W(100, 0x2C, 0x11);
  W(230, 0x00, 0x0F);
  std::vector<char> big(4096);
  int n = ppu_rasterDebugDump(big.data(), big.size());
  std::string text(big.data(), n);
  EXPECT_EQ(text.rfind("{\"armed\":1,\"have_completed\":1,\"completed\":{\"count\":0,", 0), 0u) << text;
  EXPECT_NE(text.find("\"recording\":{\"count\":2,\"dropped\":0,"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"l\":100,\"r\":\"0x212C\",\"v\":\"0x11\"},{\"l\":230,\"r\":\"0x2100\""),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
  char small[200];
  n = ppu_rasterDebugDump(small, sizeof small);
  EXPECT_EQ(std::string(small, n), "{\"armed\":1,\"have_completed\":1,");
}
