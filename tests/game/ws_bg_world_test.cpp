// The widescreen background world provider on a synthetic scene: work RAM
// with screen and block maps and a tile pointer into the ROM image, VRAM
// tilemaps at $5000/$5800 made to match the layout, BGMODE 1, BG1SC $51,
// BG2SC $59.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/ws_bg_world.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"
#include "game/demo_machine.h"
#include "support/test_support.h"

namespace {

// Door tiles: three stacked blocks built from p0, p2 and p4.
constexpr uint16_t kP0 = 0x10, kP2 = 0x20, kP4 = 0x30;
constexpr uint16_t kDoorA = 600, kDoorB = 601, kDoorC = 602;

class WsBgWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DIDEDIRORO_WS_BG_MARGINS");
    unsetenv("DIDEDIRORO_WS_BG_MARGINS_DEBUG");
    Zrl23ResetForTests();
    WsShadowReset();
    skvtest::StartDemoMachine(rom);
    if (HasFatalFailure()) return;
    memset(g_ram, 0, kWramSize);
    // Block definitions at ROM $00:8000 (offset 0); every screen uses block map 0.
    for (int L = 0; L < 2; L++) {
      g_ram[kBgStreams[L].tilePointer] = 0x00;
      g_ram[kBgStreams[L].tilePointer + 1] = 0x80;
      g_ram[kBgStreams[L].tilePointer + 2] = 0x00;
      for (int b = 0; b < 256; b++) SetBlock(L, b, uint16_t(L * 300 + b + 1));
    }
    for (uint16_t e = 1; e < 600; e++) Define(e, {uint16_t(e * 4), uint16_t(e * 4 + 1), uint16_t(e * 4 + 2),
                                                 uint16_t(e * 4 + 3)});
    Define(kDoorA, {kP0, kP0 ^ 0x4000, kP2, kP2 ^ 0x4000});
    Define(kDoorB, {kP4, kP4 ^ 0x4000, kP4 ^ 0x8000, kP4 ^ 0xC000});
    Define(kDoorC, {kP2 ^ 0x8000, kP2 ^ 0xC000, kP0 ^ 0x8000, kP0 ^ 0xC000});
    // Doors side by side at block columns 12 and 13, a lone one at 8;
    // rows 2-4 of the screen.
    for (int col : {8, 12, 13}) {
      SetBlock(0, 2 * 16 + col, kDoorA);
      SetBlock(0, 3 * 16 + col, kDoorB);
      SetBlock(0, 4 * 16 + col, kDoorC);
    }
    PpuRegs &r = g_ppu->regs;
    r.bgmode = 1;
    r.bgsc[0] = 0x51;
    r.bgsc[1] = 0x59;
    FillVram();
  }
  void TearDown() override {
    WsShadowReset();
    Zrl23ResetForTests();
    unsetenv("DIDEDIRORO_WS_BG_MARGINS");
    unsetenv("DIDEDIRORO_WS_BG_MARGINS_DEBUG");
    skvtest::StopDemoMachine();
  }
  void SetBlock(int L, int b, uint16_t e) {
    uint16_t a = uint16_t(kBgStreams[L].blockMap + 2 * b);
    g_ram[a] = uint8_t(e);
    g_ram[a + 1] = uint8_t(e >> 8);
    entries[L][b] = e;
  }
  void Define(uint16_t e, std::vector<uint16_t> words) {
    for (int i = 0; i < 4; i++) {
      g_snes->cart->rom[e * 8 + 2 * i] = uint8_t(words[i]);
      g_snes->cart->rom[e * 8 + 2 * i + 1] = uint8_t(words[i] >> 8);
    }
    defs[e] = words;
  }
  // The layout's word for tile (tx, ty), from the test's own tables.
  uint16_t Expected(int L, int tx, int ty) {
    int x = tx * 8, y = ty * 8;
    uint16_t e = entries[L][(y & 0xF0) | ((x >> 4) & 15)];
    return defs[e][(x & 8 ? 1 : 0) + (y & 8 ? 2 : 0)];
  }
  uint16_t &Vram(int L, int x, int y) {
    return g_ppu->vram[kBgStreams[L].vramBase + (((x >> 8) & 1) * 32 + ((y >> 3) & 31)) * 32 + ((x >> 3) & 31)];
  }
  void FillVram() {
    for (int L = 0; L < 2; L++)
      for (int ty = 0; ty < 32; ty++)
        for (int tx = 0; tx < 64; tx++) Vram(L, tx * 8, ty * 8) = Expected(L, tx, ty) & 0x7FFF;
  }
  void Configure(int enable = 1, int repeat = 0, int canvas = 0) {
    Zrl23ConfigureWsBgMarginsForRoom(g_snes, g_ppu, g_ram, enable, repeat, canvas);
  }
  int Provide(int L, int tx, int ty, uint16_t *t) {
    return world_provider(const_cast<BgStream *>(&kBgStreams[L]), tx, ty, t);
  }
  std::vector<uint8_t> rom;
  uint16_t entries[2][256] = {};
  std::map<uint16_t, std::vector<uint16_t>> defs;
};

TEST_F(WsBgWorld, MatchingSceneActivatesBothLayers) {
  Configure();
  EXPECT_TRUE(WsShadowLayerActive(0));
  EXPECT_TRUE(WsShadowLayerActive(1));
  uint16_t t = 0;
  for (int L = 0; L < 2; L++)
    for (int tx : {0, 5, 31, 40, 63}) {
      EXPECT_EQ(Provide(L, tx, 3, &t), 1) << L << " " << tx;
      EXPECT_EQ(t, Expected(L, tx, 3)) << L << " " << tx;
    }
  EXPECT_EQ(Provide(0, 1024, 0, &t), 0);
  EXPECT_EQ(Provide(1, 0, 1024, &t), 0);
  // The layers go away when the game stops asking.
  Configure(0);
  EXPECT_FALSE(WsShadowLayerActive(0) || WsShadowLayerActive(1));
}

TEST_F(WsBgWorld, SceneChecksRejectTheLayers) {
  // One differing probe is tolerated; two reject the layer (probes 0 and 1
  // of BG1 lie at (10, 12) and (30, 48)).
  Vram(0, 10, 12) ^= 1;
  Configure();
  EXPECT_TRUE(WsShadowLayerActive(0));
  Vram(0, 30, 48) ^= 1;
  Configure();
  EXPECT_FALSE(WsShadowLayerActive(0));
  EXPECT_TRUE(WsShadowLayerActive(1));
  FillVram();
  struct Case {
    uint8_t bg1sc, bg2sc, mode;
  };
  for (const Case &c : {Case{0x50, 0x59, 1}, Case{0x51, 0x58, 1}, Case{0x51, 0x59, 3}}) {
    g_ppu->regs.bgsc[0] = c.bg1sc;
    g_ppu->regs.bgsc[1] = c.bg2sc;
    g_ppu->regs.bgmode = c.mode;
    Configure();
    EXPECT_FALSE(WsShadowLayerActive(0) || WsShadowLayerActive(1)) << int(c.bg1sc) << " " << int(c.mode);
  }
  // The switch off: never active.
  g_ppu->regs.bgsc[0] = 0x51;
  g_ppu->regs.bgsc[1] = 0x59;
  g_ppu->regs.bgmode = 1;
  Zrl23ResetForTests();
  setenv("DIDEDIRORO_WS_BG_MARGINS", "0", 1);
  Configure();
  EXPECT_FALSE(WsShadowLayerActive(0) || WsShadowLayerActive(1));
}

TEST_F(WsBgWorld, RepeatBandCanvasAndDoors) {
  uint16_t t = 0;
  // bg1RepeatRight 512: from column 64 on, the last 32 columns repeat.
  Configure(1, 512);
  for (int tx : {64, 70, 95, 96, 200}) {
    EXPECT_EQ(Provide(0, tx, 3, &t), 3) << tx;
    EXPECT_EQ(t, Expected(0, 32 + (tx - 64) % 32, 3)) << tx;
  }
  for (int bad : {200, 516, 255}) {
    Configure(1, bad);
    EXPECT_EQ(Provide(0, 64, 3, &t), 1) << bad;
  }
  // The BG2 canvas substitutes BG2's own layout.
  Configure(1, 0, 1);
  EXPECT_EQ(Provide(1, 7, 9, &t), 3);
  EXPECT_EQ(t, Expected(1, 7, 9));
  // Doors: the right one of a pair beyond the camera's middle shows the
  // column two to its right, the left one the column two to its left; a
  // lone door is a plain tile.
  Configure();
  EXPECT_TRUE(door_body(13 * 16, 32));
  EXPECT_FALSE(door_body(11 * 16, 32));
  EXPECT_EQ(Provide(0, 26, 4, &t), 2);
  EXPECT_EQ(t, Expected(0, 28, 4));
  EXPECT_EQ(Provide(0, 24, 4, &t), 2);
  EXPECT_EQ(t, Expected(0, 22, 4));
  EXPECT_TRUE(door_body(8 * 16, 32));
  EXPECT_EQ(Provide(0, 16, 4, &t), 1);
  EXPECT_EQ(t, Expected(0, 16, 4));
}

// A BG2 that is mostly one tile is accepted only when its other tiles match
// too: six matches accept it, the second difference rejects it.
TEST_F(WsBgWorld, MostlyUniformBg2NeedsItsOtherTilesToMatch) {
  Define(301, {7, 7, 7, 7});
  for (int b = 0; b < 256; b++) SetBlock(1, b, b >= 8 * 16 && b < 9 * 16 ? uint16_t(310 + b) : 301);
  FillVram();
  Configure();
  EXPECT_TRUE(WsShadowLayerActive(1));
  Vram(1, 4, 132) ^= 1;  // the first grid points off the uniform tile
  Vram(1, 12, 132) ^= 1;
  Configure();
  EXPECT_FALSE(WsShadowLayerActive(1));
  EXPECT_TRUE(WsShadowLayerActive(0));
  // The canvas takes BG2 without that check.
  Configure(1, 0, 1);
  EXPECT_TRUE(WsShadowLayerActive(1));
}

TEST_F(WsBgWorld, DebugLineOnTheFirstAndEvery120thCall) {
  setenv("DIDEDIRORO_WS_BG_MARGINS_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 121; i++) Configure();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[zrl23_bg] scene=1 layers=1/1\n[zrl23_bg] scene=1 layers=1/1\n");
}

}  // namespace
