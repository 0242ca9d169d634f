// Widescreen shadow world: settings, the VRAM observer, margin lookups, and
// the per-frame update with its history mode, vertical follow and fold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ppu/ppu.h"
#include "ppu/ppu_scene.h"
#include "ppu/ws_shadow.h"
#include "machine/rtl.h"

using namespace ppuscene;

namespace {

// The shadow world is process state: every test starts from plain settings.
class WsShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    WsShadowReset();
    for (int layer = 0; layer < 2; layer++) {
      WsShadowUseVram(layer);
      WsShadowSetRetainHistory(layer, false);
      WsShadowSetWestKeep(layer, 0);
      WsShadowSetEastKeep(layer, 0);
      WsShadowSetBlankTile(layer, -1);
      WsShadowSetRespectGameWrites(layer, 0);
      WsShadowSetRejectEastEcho(layer, false);
      WsShadowSetCaptureCols(layer, 0);
    }
    FrameUpdate();  // consumes any arming left behind
  }
  void TearDown() override { SetUp(); }
  void FrameUpdate() { WsShadowFrame(ppu); }
  bool Valid(int col, int row, int layer = 0) {
    return WsShadowLookupWorldTile(layer, col, row, nullptr);
  }
  uint16_t At(int col, int row, int layer = 0) {
    uint16_t e = 0;
    EXPECT_TRUE(WsShadowLookupWorldTile(layer, col, row, &e)) << col << "," << row;
    return e;
  }
  PpuPtr p = MakePpu();
  Ppu *ppu = p.get();
};

void FillMap(Ppu *ppu, uint32_t base, uint16_t entry) {
  for (int i = 0; i < 2048; i++) ppu->vram[base + i] = entry;
}

}  // namespace

TEST_F(WsShadow, SettingsClampAndBlankTile) {
  WsShadowSetWorld(0, 0, 0);
  FrameUpdate();
  ASSERT_TRUE(WsShadowLayerActive(0));
  EXPECT_FALSE(WsShadowLayerActive(1));
  EXPECT_FALSE(WsShadowLayerActive(2));
  struct {
    int tile;
    uint16_t shown;
  } blanks[] = {{-1, 0x0042}, {65535, 0xFFFF}, {7, 7}, {65536, 0x0042}};
  // The counters live for the process (a reset keeps them): count from here.
  WsShadowMarginStats before, st;
  WsShadowGetMarginStats(0, &before);
  for (const auto &b : blanks) {
    WsShadowSetBlankTile(0, b.tile);
    EXPECT_EQ(WsShadowTile(0, -40, 0, 0, 0, 0x0042), b.shown) << b.tile;  // nothing remembered
  }
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.westMisses - before.westMisses, 4u);
  EXPECT_EQ(st.westBlank - before.westBlank, 2u);
  EXPECT_EQ(st.westLive - before.westLive, 2u);
  WsShadowGetMarginStats(5, &st);
  EXPECT_EQ(st.westMisses, 0u);
}

TEST_F(WsShadow, VramWritesLandInTheWorldGrid) {
  ppu->regs.bgsc[0] = 0x10;  // narrow map at word 0x1000
  ppu->regs.bgsc[1] = 0x21;  // wide map at word 0x2000
  WsShadowSetWorld(0, 3 * 256 + 16, 80);  // world screen 3, view top row 10
  WsShadowSetWorld(1, 2 * 256 + 8, 0);    // world screen 2 (even)
  WsShadowSetWorld(1, 2 * 256, 0);        // moving west
  FrameUpdate();

  WsShadowOnVramWrite(0x1000 + 7 * 32 + 5, 0x1234);  // tilemap row 7: world row 39 (10 + (7-10) mod 32)
  EXPECT_EQ(At(96 + 5, 39), 0x1234);
  EXPECT_EQ(WsShadowDebugCell(0, 96 + 5, 39, nullptr), 1);
  // Word 0 of the screen after the map would be cell (96, 32) of layer 0 and
  // row 0 of layer 1.
  WsShadowOnVramWrite(0x1000 + 1024, 0x5555);
  WsShadowOnVramWrite(0x2000 + 2048, 0x5555);
  uint16_t e = 0;
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 96, 32, &e) && e == 0x5555);
  for (int col : {32, 64, 96}) EXPECT_FALSE(WsShadowLookupWorldTile(1, col, 0, &e) && e == 0x5555);

  WsShadowOnVramWrite(0x2000 + 1024 + 3, 0x0777);  // odd screen while in an even one, going west
  EXPECT_EQ(At(32 + 3, 0, 1), 0x0777);
  WsShadowOnVramWrite(0x2000 + 4, 0x0888);         // same parity: the view's own screen
  EXPECT_EQ(At(64 + 4, 0, 1), 0x0888);
}

TEST_F(WsShadow, GameWritesProtectCellsFromForcedTiles) {
  ppu->regs.bgsc[0] = 0x10;
  WsShadowSetRespectGameWrites(0, 60);
  WsShadowSetWorld(0, 0, 0);
  FrameUpdate();
  const uint32_t saved = snes_frame_counter;
  snes_frame_counter = 1000;
  WsShadowOnVramWrite(0x1000 + 2, 0x0101);  // cell (2, 0)
  struct {
    uint32_t frame;
    uint16_t after;
  } steps[] = {{1030, 0x0101}, {1060, 0x0101}, {1061, 0x0202}};
  for (const auto &s : steps) {
    WsShadowSetWorld(0, 0, 0);  // force needs an armed or observing layer
    snes_frame_counter = s.frame;
    WsShadowForceTile(0, 2, 0, 0x0202);
    EXPECT_EQ(At(2, 0), s.after) << s.frame;
  }
  WsShadowSetRespectGameWrites(0, 300);  // clamped to 250
  WsShadowForceTile(0, 5, 5, 0x0303);
  EXPECT_EQ(At(5, 5), 0x0303);
  snes_frame_counter = saved;
}

TEST_F(WsShadow, PrefillsAreProvisional) {
  WsShadowSetWorld(0, 0, 0);
  WsShadowPrefillTile(0, 10, 10, 0x0011);
  EXPECT_EQ(WsShadowDebugCell(0, 10, 10, nullptr), 2);
  WsShadowPrefillTile(0, 10, 10, 0x0022);  // replaces a provisional entry
  EXPECT_EQ(At(10, 10), 0x0022);
  WsShadowForceTile(0, 10, 10, 0x0033);
  WsShadowPrefillTile(0, 10, 10, 0x0044);  // leaves a firm one
  EXPECT_EQ(At(10, 10), 0x0033);
  WsShadowPrefillTile(0, 5000, 0, 0x0044);
  WsShadowMarginStats st;
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.prefillsWritten, 2u);  // the first fill and the out-of-range call
  EXPECT_EQ(st.prefillsReplaced, 1u);
  WsShadowInvalidateTile(0, 10, 10);
  EXPECT_FALSE(Valid(10, 10));
}

TEST_F(WsShadow, MarginLookups) {
  ppu->regs.bgsc[0] = 0x10;
  WsShadowSetWorld(0, 800, 16);
  FrameUpdate();
  // The viewport was captured; a remembered west cell answers a margin column.
  WsShadowForceTile(0, 99, 2, 0x0ABC);
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, 0, 0x0001), 0x0ABC);
  EXPECT_EQ(WsShadowTile(0, 0, 16, 0, 0, 0x0001), 0x0001);     // inside the view: live
  EXPECT_EQ(WsShadowTile(0, -4, 16, 0, 0, 0x0001), 0x0ABC);   // touching: the same cell
  struct Provider {
    static int Answer(void *ctx, int col, int row, uint16_t *entry) {
      *entry = static_cast<uint16_t>(col + row * 16);
      return *static_cast<int *>(ctx);
    }
  };
  int answer = 2;
  WsShadowSetWorldProvider(0, Provider::Answer, &answer, 0);
  // World cell of screen X 264 on line 0: column (800 + 264) / 8, row 16 / 8;
  // a horizontal scroll 16 pixels past the world's moves the cell with it.
  EXPECT_EQ(WsShadowTile(0, 264, 16, 800, 0, 0x0001), 133 + 2 * 16);
  EXPECT_EQ(WsShadowTile(0, 264, 16, 816, 0, 0x0001), 135 + 2 * 16);
  EXPECT_EQ(WsShadowTile(0, 252, 16, 800, 0, 0x0001), 0x0001);  // touching, provider not the source
  answer = 1;  // use and remember
  EXPECT_EQ(WsShadowTile(0, 272, 16, 800, 0, 0x0001), 134 + 2 * 16);
  EXPECT_EQ(At(134, 2), 134 + 2 * 16);

  struct Filter {
    static uint16_t Answer(void *, uint32_t address, uint16_t) { return address & 0xFFFF; }
  };
  WsShadowUseFilteredVram(0, ppu, Filter::Answer, nullptr);
  EXPECT_TRUE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -16, 16, 0, 0x1234, 0x0001), 0x1234);
  EXPECT_EQ(WsShadowTile(0, -4, 16, 0, 0x1234, 0x0001), 0x0001);
  FrameUpdate();  // not armed: no longer observing, filter gone
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(WsShadowTile(0, -16, 16, 0, 0x1234, 0x0001), 0x0001);
}

// A row repeating every 8 columns (but not every 4) fills columns 32 to 63
// after the key column from its period.
TEST_F(WsShadow, PeriodicFold) {
  ppu->regs.bgsc[0] = 0x11;  // wide map at 0x1000
  const int row = 5;
  for (int c = 0; c < 64; c++) {
    uint32_t a = 0x1000 + row * 32 + (c & 31) + ((c & 32) ? 1024 : 0);
    ppu->vram[a] = static_cast<uint16_t>(0x100 + (c % 8 == 3 ? 1 : c % 2));
  }
  WsShadowSetPeriodicFold(0);
  FrameUpdate();
  ASSERT_TRUE(WsShadowLayerActive(0));
  const int hscroll = 10 * 8;  // key column 10
  auto address = [&](int c) {
    c &= 63;
    return static_cast<uint32_t>(0x1000 + row * 32 + (c & 31) + ((c & 32) ? 1024 : 0));
  };
  EXPECT_EQ(WsShadowTile(0, 300, 0, hscroll, address(50), 0x0001), ppu->vram[address(10)]);
  EXPECT_EQ(WsShadowTile(0, 300, 0, hscroll, address(53), 0x0001), ppu->vram[address(13)]);
  EXPECT_EQ(WsShadowTile(0, 300, 0, hscroll, address(30), 0x0001), 0x0001);  // within 32
  WsShadowMarginStats st;
  WsShadowGetMarginStats(0, &st);
  EXPECT_EQ(st.eastPeriodic, 2u);
}

TEST_F(WsShadow, UpdateWithoutArmingOnlyStopsObserving) {
  WsShadowSetWorld(0, 0, 0);
  FrameUpdate();
  WsShadowForceTile(0, 7, 7, 0x0077);
  ASSERT_TRUE(WsShadowLayerActive(0));
  FrameUpdate();
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_EQ(At(7, 7), 0x0077);
}

// Outside history mode a captured cell stays until invalidated or reset.
TEST_F(WsShadow, PlainModeNeverForgets) {
  ppu->regs.bgsc[0] = 0x10;
  FillMap(ppu, 0x1000, 0x0005);
  WsShadowSetWorld(0, 0, 40 * 8);
  FrameUpdate();
  EXPECT_EQ(At(0, 40), 0x0005);
  FillMap(ppu, 0x1000, 0x0000);
  for (int f = 0; f < 5; f++) {
    WsShadowSetWorld(0, 2000 * 8, 300 * 8);
    FrameUpdate();
  }
  EXPECT_EQ(At(0, 40), 0x0005);
  WsShadowReset();
  EXPECT_FALSE(Valid(0, 40));
}

// The fold keeps the west keep (12 when below 1) and the east keep around the
// view and forgets the next columns out; columns further out stay.
TEST_F(WsShadow, HistoryFoldKeepsABandAroundTheView) {
  struct {
    int westKeep, keepFrom;
  } cases[] = {{4, 96}, {0, 88}};
  for (const auto &c : cases) {
    SetUp();
    ppu->regs.bgsc[0] = 0x10;
    FillMap(ppu, 0x1000, 0x0009);
    WsShadowSetRetainHistory(0, true);
    WsShadowSetWestKeep(0, c.westKeep);
    WsShadowSetEastKeep(0, 2);
    WsShadowSetCaptureCols(0, 32);
    WsShadowSetWorld(0, 112 * 8, 0);
    FrameUpdate();  // stores columns 112..143
    for (int col = 60; col < 112; col++) WsShadowForceWestViewportTile(0, col, 0, 0x0009);
    WsShadowSetWorld(0, 100 * 8, 0);
    FrameUpdate();
    const int k = c.westKeep ? c.westKeep : 12;
    for (int col = 100 - k - 16 - 4; col < 144; col++) {
      bool forgotten = (col >= 100 - k - 16 && col < c.keepFrom) || (col >= 134 && col < 142);
      EXPECT_EQ(Valid(col, 0), !forgotten) << "west keep " << c.westKeep << " column " << col;
    }
  }
}

// Scenery that moves up by one tile row moves the remembered west columns
// with it (the row of most tiles moved from 19 to 18).
TEST_F(WsShadow, HistoryFollowsVerticalMotion) {
  ppu->regs.bgsc[0] = 0x10;
  for (int r = 0; r < 32; r++)
    for (int c = 0; c < 32; c++)
      ppu->vram[0x1000 + r * 32 + c] = static_cast<uint16_t>(r == 20 || c % 16 == 1 ? 0x10 + r : 0);
  WsShadowSetRetainHistory(0, true);
  auto update = [&](int scrollY) {
    WsShadowSetWorld(0, 100 * 8, 0);
    WsShadowSetScroll(0, 100 * 8, scrollY);
    FrameUpdate();
  };
  update(8);  // the history starts empty
  WsShadowForceWestViewportTile(0, 99, 10, 0x0123);
  update(8);  // the same view: nothing moves
  ASSERT_EQ(At(99, 10), 0x0123);
  update(16);  // the scenery moved up one row
  EXPECT_EQ(At(99, 9), 0x0123);
  uint16_t e = 0;
  EXPECT_FALSE(WsShadowLookupWorldTile(0, 99, 10, &e) && e == 0x0123);
  EXPECT_EQ(WsShadowPresentWorldY(0), 16);
}

TEST_F(WsShadow, ViewportScoreNeedsMass) {
  uint16_t prev[32 * 32] = {}, cur[32 * 32] = {};
  uint8_t prevSolid[32 * 32] = {}, curSolid[32 * 32] = {};
  // Four common columns; 15 cells solid before, three of them still equal.
  for (int i = 0; i < 15; i++) {
    int r = i / 4, c = i % 4;
    prevSolid[r * 32 + c] = 1;
    prev[r * 32 + c] = static_cast<uint16_t>(i + 1);
  }
  for (int i = 0; i < 3; i++) {
    curSolid[i] = 1;
    cur[i] = static_cast<uint16_t>(i + 1);
  }
  int mass = -1;
  EXPECT_EQ(ScoreLiveViewportDy(prev, prevSolid, 4, 29, 100, cur, curSolid, 4, 29, 100, 0, &mass),
            -1);
  EXPECT_EQ(mass, 15);
  curSolid[10 * 32] = 1;  // newly solid: mass 16
  cur[10 * 32] = 9;
  EXPECT_EQ(ScoreLiveViewportDy(prev, prevSolid, 4, 29, 100, cur, curSolid, 4, 29, 100, 0, &mass),
            6);
  EXPECT_EQ(mass, 16);
  EXPECT_EQ(ScoreLiveViewportDy(prev, prevSolid, 4, 29, 101, cur, curSolid, 4, 29, 100, 0, &mass),
            -1);  // three common columns
}

TEST_F(WsShadow, DecisionLogIsBounded) {
  ppu->regs.bgsc[0] = 0x10;
  FillMap(ppu, 0x1000, 0x0003);
  WsShadowSetRetainHistory(0, true);
  setenv("VEZAVEZAZO_VI_VIVI", "1", 1);
  testing::internal::CaptureStderr();
  for (int f = 0; f < 260; f++) {
    WsShadowSetWorld(0, 800, (f % 3) * 8);
    FrameUpdate();
  }
  std::string log = testing::internal::GetCapturedStderr();
  unsetenv("VEZAVEZAZO_VI_VIVI");
  size_t lines = 0;
  for (size_t at = log.find("[ws_ylog] "); at != std::string::npos; at = log.find("[ws_ylog] ", at + 1))
    lines++;
  EXPECT_GE(lines, 16u);
  EXPECT_LE(lines, 200u);
}
