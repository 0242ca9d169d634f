// The voice-clip detector on a real machine: audio RAM written directly,
// clip heads placed in the ROM image at offsets injected as the game-data
// table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_data.h"
#include "game/voices.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "game/demo_machine.h"
#include "support/test_support.h"

namespace {

class Voices : public ::testing::Test {
 protected:
  void SetUp() override {
    skvtest::StartDemoMachine(rom);
    if (HasFatalFailure()) return;
    VoiceResetForTests();
    setenv("SKARVELO_VOICE_TRACE", "1", 1);
    Cart *cart = g_snes->cart;
    // Entry 1 lies partly past the image's end; entries 2 and 4 share a
    // head (the first one wins); entry 5 is all zeros.
    offsets = {0x1000, cart->romSize - 35, 0x2000, 0x3000, 0x2100, 0x4000};
    for (int i = 0; i < 36; i++) {
      cart->rom[0x1000 + i] = uint8_t(0x10 + i);
      cart->rom[0x2000 + i] = cart->rom[0x2100 + i] = uint8_t(0x80 + i);
      cart->rom[0x3000 + i] = uint8_t(0xC0 ^ i);
      cart->rom[0x4000 + i] = 0;
    }
    GameDataInjectVoiceClipOffsets(offsets.data(), uint32_t(offsets.size()));
  }
  void TearDown() override {
    GameDataInjectVoiceClipOffsets(nullptr, 0);
    unsetenv("SKARVELO_VOICE_TRACE");
    VoiceResetForTests();
    skvtest::StopDemoMachine();
  }
  void Window(uint32_t romOffset) { memcpy(g_snes->apu->ram + 0xD700, g_snes->cart->rom + romOffset, 36); }
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> rom;
};

TEST_F(Voices, RecognisesClipsOnChangesOnly) {
  memset(g_snes->apu->ram + 0xD700, 0, 36);
  struct Step {
    int window;  // ROM offset copied to the window; -1 a window matching nothing
    uint32_t frame;
    int clip;
  };
  const Step steps[] = {
      {0x4000, 1, 0},  // the all-zero start is never scanned, though clip 6 is zeros
      {0x2000, 2, 3},  // the first of two equal heads
      {0x2000, 3, 3},  // unchanged
      {-1, 4, 3},      // the clip moved on: kept
      {0x2000, 5, 3},  // recognised again: no second line
      {0x3000, 6, 4}, {0x1000, 7, 1}, {0x4000, 8, 6},
  };
  testing::internal::CaptureStderr();
  for (const Step &s : steps) {
    if (s.window >= 0) Window(uint32_t(s.window));
    else g_snes->apu->ram[0xD700] ^= 0x5A;
    snes_frame_counter = s.frame;
    VoicesAfterFrame();
    EXPECT_EQ(VoiceCurrentClip(), s.clip) << "frame " << s.frame;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[voice] f=2 clip=003\n[voice] f=6 clip=004\n[voice] f=7 clip=001\n[voice] f=8 clip=006\n");
}

TEST_F(Voices, ShortRomAndMissingPiecesAreSafe) {
  // The window holds what entry 1 would read if it ran past the end: the
  // entry is skipped rather than read.
  Cart *cart = g_snes->cart;
  memcpy(g_snes->apu->ram + 0xD700, cart->rom + cart->romSize - 35, 35);
  g_snes->apu->ram[0xD723] = 0;
  VoicesAfterFrame();
  EXPECT_EQ(VoiceCurrentClip(), 0);
  // Without the trace switch nothing is printed; with no table nothing is
  // ever recognised.
  unsetenv("SKARVELO_VOICE_TRACE");
  VoiceResetForTests();
  GameDataInjectVoiceClipOffsets(nullptr, 0);
  Window(0x1000);
  testing::internal::CaptureStderr();
  VoicesAfterFrame();
  EXPECT_EQ(VoiceCurrentClip(), 0);
  GameDataInjectVoiceClipOffsets(offsets.data(), uint32_t(offsets.size()));
  g_snes->apu->ram[0xD700] ^= 1;
  VoicesAfterFrame();
  g_snes->apu->ram[0xD700] ^= 1;
  VoicesAfterFrame();
  EXPECT_EQ(VoiceCurrentClip(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
