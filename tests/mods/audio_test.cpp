// Mod audio: clip registration limits, voice handles and stealing, loop
// bounds, the mixer's exact sample values, and the machine's renderer and
// resets reaching it through the core's mod table.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "mods/mod_audio.h"
#include "support/machine_helpers.h"

namespace {

class ModAudio : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    snes_mod_audio_stop_all();
    for (int slot = 1; slot <= 64; slot++) snes_mod_audio_unregister(slot);
  }
  static int Clip(const std::vector<int16_t> &s, uint32_t rate = 32000, int channels = 1) {
    return snes_mod_audio_register_pcm_s16(s.data(), static_cast<uint32_t>(s.size() / channels), rate, channels);
  }
  // `frames` output frames of `channels` channels, starting from `fill`.
  static std::vector<int16_t> Mix(int frames, int rate = 32000, int channels = 1, int16_t fill = 0) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels, fill);
    snes_mod_audio_mix(out.data(), frames, rate, channels);
    return out;
  }
};

TEST_F(ModAudio, RegistrationRefusesBadArgumentsAndHoldsSixteenMebibytesInAll) {
  std::vector<int16_t> two(4, 1);
  struct Case {
    const int16_t *samples;
    uint32_t frames, rate;
    int channels;
  } bad[] = {
      {nullptr, 2, 32000, 1}, {two.data(), 0, 32000, 1},      {two.data(), 2, 7999, 1},
      {two.data(), 2, 192001, 1}, {two.data(), 2, 32000, 3},  {two.data(), 2, 32000, 0},
      // 2^31 stereo frames are 2^33 bytes: a 32-bit size would wrap to 0.
      {two.data(), 0x80000000u, 32000, 2},
  };
  for (const Case &c : bad) {
    SCOPED_TRACE(c.frames);
    EXPECT_EQ(snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels), 0);
  }
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(two.data(), 2, 8000, 1), 1);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(two.data(), 2, 192000, 2), 2);
  Clear();

  // 16 MiB on its own is the limit; a byte more anywhere fails.
  std::vector<int16_t> big(8u << 20, 7);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(big.data(), (8u << 20) + 1, 32000, 1), 0);
  int slot = Clip(big);
  ASSERT_EQ(slot, 1);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(two.data(), 1, 32000, 1), 0);
  snes_mod_audio_unregister(slot);
  snes_mod_audio_unregister(slot);  // already empty: ignored
  EXPECT_EQ(Clip({1, 2}), 1);
  EXPECT_EQ(Clip(std::vector<int16_t>((8u << 20) - 2, 0)), 2);  // exactly full again
  EXPECT_EQ(Clip({1}), 0);
  Clear();

  // 64 slots, lowest free first.
  for (int i = 1; i <= 64; i++) ASSERT_EQ(Clip({1}), i);
  EXPECT_EQ(Clip({1}), 0);
  snes_mod_audio_unregister(17);
  EXPECT_EQ(Clip({1}), 17);
}

TEST_F(ModAudio, HandlesNameOneSoundAndOutOfRangeArgumentsChangeNothing) {
  int slot = Clip(std::vector<int16_t>(100, 1000));
  int32_t h = snes_mod_audio_play_voice(slot, 100);
  ASSERT_GT(h, 0);
  EXPECT_EQ(h & 0xF, 1);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 1);
  for (int32_t bad : {0, -1, h & ~0xF, (h & ~0xF) | 9, (h & ~0xF) | 15, h + 16, static_cast<int32_t>(h | 0x80000000u)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(snes_mod_audio_voice_active(bad), 0);
    EXPECT_EQ(snes_mod_audio_set_voice_gain(bad, 0), 0);
    EXPECT_EQ(snes_mod_audio_set_voice_pitch(bad, 2048), 0);
    snes_mod_audio_stop_voice(bad);
  }
  for (int32_t s : {0, 65, -1, 2}) EXPECT_EQ(snes_mod_audio_play(s, 100), 0) << s;
  snes_mod_audio_unregister(0);
  snes_mod_audio_unregister(65);
  // The voice was left alone by all of that: it still plays at full gain.
  EXPECT_EQ(Mix(1)[0], 1000);

  // Stopped, the same voice number plays again under a new serial.
  snes_mod_audio_stop_voice(h);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
  int32_t again = snes_mod_audio_play_voice(slot, 100);
  EXPECT_EQ(again & 0xF, 1);
  EXPECT_NE(again, h);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);

  // Unregistering the clip ends its voices; stop-all ends the rest and
  // advances the generation while the clips stay.
  int other = Clip({5, 5});
  int32_t o = snes_mod_audio_play_voice(other, 100);
  snes_mod_audio_unregister(slot);
  EXPECT_EQ(snes_mod_audio_voice_active(again), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(o), 1);
  uint32_t gen = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), gen + 1);
  EXPECT_EQ(snes_mod_audio_voice_active(o), 0);
  EXPECT_EQ(snes_mod_audio_play(other, 100), 1);
}

TEST_F(ModAudio, NinthVoiceStealsFromTheReplaceCursor) {
  int slot = Clip(std::vector<int16_t>(1000, 1));
  // Voices 1-3 loop, 4-8 play once.
  std::vector<int32_t> h;
  for (int i = 0; i < 3; i++) h.push_back(snes_mod_audio_play_loop(slot, 100, 0, 0));
  for (int i = 3; i < 8; i++) h.push_back(snes_mod_audio_play_voice(slot, 100));
  for (int i = 0; i < 8; i++) ASSERT_EQ(h[i] & 0xF, i + 1);

  // From cursor 0 the first one-shot is voice 4; the cursor moves past it.
  int32_t s1 = snes_mod_audio_play_voice(slot, 100);
  EXPECT_EQ(s1 & 0xF, 4);
  EXPECT_EQ(snes_mod_audio_voice_active(h[3]), 0);
  EXPECT_EQ(snes_mod_audio_play_voice(slot, 100) & 0xF, 5);
  EXPECT_EQ(snes_mod_audio_voice_active(s1), 1);

  // Eight loops: the voice at the cursor goes and the cursor steps by one.
  snes_mod_audio_stop_all();  // cursor back to 0
  for (int i = 0; i < 8; i++) h[i] = snes_mod_audio_play_loop(slot, 100, 0, 0);
  EXPECT_EQ(snes_mod_audio_play_loop(slot, 100, 0, 0) & 0xF, 1);
  EXPECT_EQ(snes_mod_audio_voice_active(h[0]), 0);
  EXPECT_EQ(snes_mod_audio_play_voice(slot, 100) & 0xF, 2);
  // A one-shot now sits at voice 2, which the cursor (2) has passed:
  // the search wraps round to it.
  EXPECT_EQ(snes_mod_audio_play_voice(slot, 100) & 0xF, 2);
}

TEST_F(ModAudio, LoopBoundsAndWrap) {
  int one = Clip({1});
  int clip = Clip({10, 20, 30, 40});
  struct Case {
    int slot;
    uint32_t start, end;
    bool ok;
  } cases[] = {
      {one, 0, 0, false},    // a 1-frame clip cannot loop
      {clip, 2, 3, false},   // a 1-frame loop
      {clip, 3, 0, false},   // from the last frame to the end: 1 frame
      {clip, 9, 0, true},    // beyond the end: from frame 0
      {clip, 1, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    int32_t h = snes_mod_audio_play_loop(c.slot, 100, c.start, c.end);
    EXPECT_EQ(h != 0, c.ok);
    snes_mod_audio_stop_voice(h);
  }

  // Loop [1, 3): 10 20 30 then 20 30 20 30 ...; it never ends by itself.
  snes_mod_audio_play_loop(clip, 100, 1, 3);
  EXPECT_EQ(Mix(7), (std::vector<int16_t>{10, 20, 30, 20, 30, 20, 30}));
  snes_mod_audio_stop_all();
  // loop_start beyond the clip wraps to frame 0; loop_end beyond it is the
  // clip's end.
  snes_mod_audio_play_loop(clip, 100, 50, 99);
  EXPECT_EQ(Mix(6), (std::vector<int16_t>{10, 20, 30, 40, 10, 20}));
  snes_mod_audio_stop_all();
  // At double pitch frames 0, 2, then 4 wraps back by 3 to 1, then 3.
  int32_t h = snes_mod_audio_play_loop(clip, 100, 1, 0);
  snes_mod_audio_set_voice_pitch(h, 2048);
  EXPECT_EQ(Mix(4), (std::vector<int16_t>{10, 30, 20, 40}));
}

TEST_F(ModAudio, MixerInterpolatesTruncatesAndSaturates) {
  // Half speed over [0, 100]: 0, 50, then the last frame twice without
  // interpolation, then the voice is gone and the buffer stays as it was.
  int ramp = Clip({0, 100}, 8000);
  snes_mod_audio_play(ramp, 100);
  EXPECT_EQ(Mix(5, 16000), (std::vector<int16_t>{0, 50, 100, 100, 0}));

  // A third of a frame per output frame over [0, -100]: the fractions are
  // truncated toward zero (-33, -66), never floored (-34, -67), and the
  // truncated step leaves the third output just short of frame 1.
  int down = Clip({0, -100}, 8000);
  snes_mod_audio_play(down, 100);
  EXPECT_EQ(Mix(5, 24000), (std::vector<int16_t>{0, -33, -66, -99, -100}));

  // Gain 200 doubles and saturates; gain 0 is silent but keeps advancing;
  // the mix adds to what is already in the buffer.
  int loud = Clip({20000, -20000, 300, 400});
  int32_t h = snes_mod_audio_play_voice(loud, 250);  // clamped to 200
  EXPECT_EQ(Mix(1, 32000, 1, 1000)[0], 32767);
  EXPECT_EQ(Mix(1, 32000, 1, -1000)[0], -32768);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(h, 0), 1);
  EXPECT_EQ(Mix(1, 32000, 1, 5)[0], 5);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(h, 50), 1);
  EXPECT_EQ(Mix(1)[0], 200);
  snes_mod_audio_stop_all();

  // Pitch 2048 plays every other frame; pitch 100 is raised to 256.
  int steps = Clip({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  h = snes_mod_audio_play_voice(steps, 100);
  snes_mod_audio_set_voice_pitch(h, 2048);
  EXPECT_EQ(Mix(3), (std::vector<int16_t>{0, 2, 4}));
  snes_mod_audio_stop_all();
  int wide = Clip({0, 400});
  h = snes_mod_audio_play_voice(wide, 100);
  snes_mod_audio_set_voice_pitch(h, 100);
  EXPECT_EQ(Mix(3), (std::vector<int16_t>{0, 100, 200}));
}

TEST_F(ModAudio, ChannelCrossingsAndIgnoredMixes) {
  // Mono into stereo: the same value on both sides.
  int mono = Clip({300, -300});
  snes_mod_audio_play(mono, 100);
  EXPECT_EQ(Mix(2, 32000, 2, 1), (std::vector<int16_t>{301, 301, -299, -299}));

  // Stereo into mono: the average truncated toward zero ((3 - 4) / 2 = 0);
  // into stereo each side keeps its own channel.
  int stereo = Clip({3, -4, 100, 201}, 32000, 2);
  snes_mod_audio_play(stereo, 100);
  EXPECT_EQ(Mix(2), (std::vector<int16_t>{0, 150}));
  snes_mod_audio_play(stereo, 100);
  EXPECT_EQ(Mix(2, 32000, 2), (std::vector<int16_t>{3, -4, 100, 201}));

  // Calls the mixer refuses leave the buffer alone and do not advance.
  int clip = Clip({11, 22});
  snes_mod_audio_play(clip, 100);
  struct Case {
    int frames, rate, channels;
  } ignored[] = {{1, 7999, 1}, {1, 192001, 1}, {1, 32000, 3}, {1, 32000, 0}, {0, 32000, 1}, {-1, 32000, 1}};
  for (const Case &c : ignored) {
    std::vector<int16_t> out(6, 9);
    snes_mod_audio_mix(out.data(), c.frames, c.rate, c.channels);
    EXPECT_EQ(out, std::vector<int16_t>(6, 9)) << c.rate << " " << c.channels;
  }
  snes_mod_audio_mix(nullptr, 4, 32000, 1);
  EXPECT_EQ(Mix(2), (std::vector<int16_t>{11, 22}));
}

// The audio device's thread mixes (taking the lock as the device does)
// while the main thread registers, plays, stops and unregisters: every
// entry's lock keeps the mixer off freed clips and half-set voices.
std::atomic<int> g_blocks{0};
void PullBlock(void *, uint8_t *stream, int len) {
  std::memset(stream, 0, static_cast<size_t>(len));
  RtlAudioMutexLock();
  snes_mod_audio_mix(reinterpret_cast<int16_t *>(stream), len / 4, 48000, 2);
  RtlAudioMutexUnlock();
  g_blocks++;
}

TEST_F(ModAudio, DeviceThreadMixesWhileTheMainThreadPlaysAndUnregisters) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 64;
  want.callback = PullBlock;
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  ASSERT_NE(dev, 0u) << SDL_GetError();
  ASSERT_EQ(have.channels, 2);
  g_blocks = 0;
  SDL_PauseAudioDevice(dev, 0);
  std::vector<int16_t> clip(2000);
  for (size_t i = 0; i < clip.size(); i++) clip[i] = static_cast<int16_t>(i * 31);
  // The rounds go on until the device thread has mixed 50 blocks among
  // them; the minute only stops a device that never pulls.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  for (; rounds < 5000 || (g_blocks < 50 && std::chrono::steady_clock::now() < until); rounds++) {
    int slot = Clip(clip, 8000 + 1000 * (rounds % 7), 1 + rounds % 2);
    int32_t h = snes_mod_audio_play_loop(slot, 150, 10, 500);
    snes_mod_audio_play(slot, 100);
    snes_mod_audio_set_voice_pitch(h, 4096);
    if (rounds % 3 == 0) snes_mod_audio_stop_voice(h);
    if (rounds % 11 == 0) snes_mod_audio_stop_all();
    snes_mod_audio_unregister(slot);
  }
  SDL_CloseAudioDevice(dev);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_GE(g_blocks.load(), 50);
}

// A machine whose renderer starts from the state a reset leaves, with an
// empty S-DSP ring (the renderer's statics outlive machines).
class ModAudioMachine : public mtest::MachineTest {
 protected:
  Dsp *dsp = nullptr;
  void SetUp() override {
    BootRom("map_lorom");
    dsp = g_snes->apu->dsp;
    dsp->ringRead = dsp->ringWrite = 0;
    RtlSetAudioOutputRate(32040);
    rtl_render_reset_recovery();
  }
  void TearDown() override {
    for (int slot = 1; slot <= 64; slot++) snes_mod_audio_unregister(slot);
    MachineTest::TearDown();
  }
  void PushConstant(Dsp *d, uint32_t n, int16_t v) {
    for (uint32_t i = 0; i < n; i++) {
      d->ring[d->ringWrite & (kDspRingFrames - 1)] = DspFrame{v, static_cast<int16_t>(-v)};
      d->ringWrite++;
    }
  }
  // A reset arms a 64-frame fade-out of the held frame; play it so that the
  // next call with enough frames buffered ends priming.
  void DrainResetFade() {
    std::vector<int16_t> buf(2 * 64);
    RtlRenderAudio(buf.data(), 64, 1);
  }
};

// Mod audio rides on the renderer's block: added after the S-DSP output,
// and cut by a reset and a snapshot load but not by a rollback load.
TEST_F(ModAudioMachine, AddedToTheRenderedBlockAndStopsOnResetAndLoads) {
  std::vector<int16_t> tone(4000, 500);
  int slot = snes_mod_audio_register_pcm_s16(tone.data(), 4000, 32040, 1);
  ASSERT_GT(slot, 0);
  DrainResetFade();
  PushConstant(dsp, kRenderTargetFill, 1000);
  ASSERT_TRUE(snes_mod_audio_play(slot, 100));
  std::vector<int16_t> buf(2 * 100);
  RtlRenderAudio(buf.data(), 100, 2);
  EXPECT_EQ(buf[0], 500);  // the S-DSP side fades in from 0
  EXPECT_EQ(buf[2 * 64], 1500);
  EXPECT_EQ(buf[2 * 64 + 1], -500);

  std::vector<uint8_t> image(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(RtlSaveSnapshotToMemory(image.data(), image.size()), image.size());
  struct Case {
    const char *name;
    std::function<bool()> cut;
    bool stops;
  } cases[] = {
      {"reset", [] { RtlReset(0); return true; }, true},
      {"snapshot load", [&] { return RtlLoadSnapshotFromMemory(image.data(), image.size()); }, true},
      {"rollback load",
       [&] {
         rtl_snapshot_set_rollback(false, true);
         bool ok = RtlLoadSnapshotFromMemory(image.data(), image.size());
         rtl_snapshot_set_rollback(false, false);
         return ok;
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t h = snes_mod_audio_play_voice(slot, 100);
    uint32_t gen = snes_mod_audio_reset_generation();
    ASSERT_TRUE(c.cut());
    EXPECT_EQ(snes_mod_audio_voice_active(h), c.stops ? 0 : 1);
    EXPECT_EQ(snes_mod_audio_reset_generation(), gen + (c.stops ? 1 : 0));
    snes_mod_audio_stop_all();
  }
  snes_mod_audio_unregister(slot);
}

}  // namespace
