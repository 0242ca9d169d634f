// The audio device path on SDL's disk driver: output stays silent while the
// ring is primed, then plays what the renderer makes at the mixer volume;
// and the producer's wait on a simulated clock.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/host_audio.h"
#include "host/host_local.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "support/audio_trace_delta.h"
#include "support/test_support.h"

namespace {

class HostAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    rom = skvtest::LoadRom("map_lorom");
    ASSERT_FALSE(rom.empty());
    ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    dsp = g_snes->apu->dsp;
    RtlApuLock();
    dsp->ringRead = dsp->ringWrite = 0;
    rtl_render_reset_recovery();
    RtlApuUnlock();
    trace.Mark();
    g_sdl_audio_mixer_volume = 128;
  }
  void TearDown() override {
    HostAudioClose();
    HostAudioSetWaitClock(nullptr, nullptr);
    RtlSetAudioProducer(false);
    snes_free(g_snes);
    g_snes = nullptr;
    g_ppu = nullptr;  // snes_free leaves the machine's unit pointers behind
  }
  void Push(uint32_t n, int16_t left, int16_t right) {
    RtlApuLock();
    for (uint32_t i = 0; i < n; i++) dsp->ring[dsp->ringWrite++ & (kDspRingFrames - 1)] = DspFrame{left, right};
    RtlApuUnlock();
  }
  uint32_t Queued() {
    RtlApuLock();
    uint32_t n = dsp_available(dsp);
    RtlApuUnlock();
    return n;
  }
  std::vector<uint8_t> rom;
  Dsp *dsp = nullptr;
  skvtest::AudioTraceDelta trace;
};

off_t FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Polls until cond() holds; the minute's ceiling is a guard against a stuck
// device, not a timing check.
template <typename Cond>
bool Eventually(Cond cond) {
  return skvtest::PollUntil(cond);
}

struct Frame {
  int16_t l, r;
};
std::vector<Frame> ReadFrames(const std::string &path) {
  std::vector<uint8_t> bytes;
  skvtest::ReadFileBytes(path, bytes);
  std::vector<Frame> f(bytes.size() / 4);
  memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

TEST(HostAudioBlock, OneVideoFrameOfOutput) {
  struct Case {
    int rate, frames;
  } cases[] = {{32040, 534}, {44100, 735}, {48000, 800}, {32000, 533}, {11025, 184}};
  for (const Case &c : cases) EXPECT_EQ(HostAudioFramesPerBlock(c.rate), c.frames) << c.rate;
}

// Nothing reaches the device until more than 2,135 frames are queued (the
// callback reports the underflow and consumes nothing); then the rendered
// samples play at the mixer volume until the ring runs dry, and the device
// primes again.
TEST_F(HostAudio, DiskDevicePlaysOnlyAfterThePrimingThresholdAtTheMixerVolume) {
  skvtest::TempDir dir;
  std::string out = dir.file("out.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  ASSERT_EQ(HostAudioOpen(32040, 512), 1) << SDL_GetError();
  EXPECT_EQ(g_frames_per_block, 534);
  EXPECT_EQ(g_audio_channels, 2);

  Push(kHostAudioPrimeAbove, 1000, -1000);
  HostAudioPause(false);
  const off_t block_bytes = 534 * 4;
  ASSERT_TRUE(Eventually([&] { return FileSize(out) >= 6 * block_bytes; }));
  EXPECT_EQ(Queued(), kHostAudioPrimeAbove) << "priming consumes nothing";
  EXPECT_GE(trace(kAtUnderflows), 3u);

  struct Phase {
    int volume;
    int16_t expect_left;  // the constant's value after the mixer
  } phases[] = {{128, 1000}, {64, 500}, {0, 0}};
  off_t phase_start = FileSize(out);  // everything before this was primed silence
  std::vector<off_t> starts;
  for (const Phase &p : phases) {
    RtlAudioMutexLock();
    g_sdl_audio_mixer_volume = p.volume;
    RtlAudioMutexUnlock();
    starts.push_back(FileSize(out));
    uint32_t need = kHostAudioPrimeAbove + 1 - Queued();
    Push(need, 1000, -1000);  // one frame over the threshold
    ASSERT_TRUE(Eventually([&] { return Queued() <= kHostAudioDrainedAt; })) << p.volume;
    ASSERT_TRUE(Eventually([&] { return FileSize(out) >= starts.back() + 8 * block_bytes; }));
  }
  HostAudioPause(true);
  HostAudioClose();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  for (const char *v : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) unsetenv(v);

  std::vector<Frame> f = ReadFrames(out);
  for (size_t i = 0; i < size_t(phase_start / 4) && i < f.size(); i++)
    ASSERT_TRUE(f[i].l == 0 && f[i].r == 0) << "sound before the threshold at frame " << i;
  for (size_t k = 0; k < 3; k++) {
    size_t from = size_t(starts[k] / 4), to = k + 1 < 3 ? size_t(starts[k + 1] / 4) : f.size();
    int hits = 0, other = 0;
    for (size_t i = from; i < to && i < f.size(); i++) {
      if (f[i].l == phases[k].expect_left && f[i].r == -phases[k].expect_left) {
        hits++;
      } else if (f[i].l != 0) {
        other++;  // fades only
      }
      if (phases[k].expect_left == 0) {
        ASSERT_EQ(f[i].l, 0) << "volume 0 at frame " << i;
      }
    }
    // About three blocks of the constant play (the rest fades in or out).
    EXPECT_GT(hits, 1000) << "volume " << phases[k].volume;
    EXPECT_LT(other, 400) << "volume " << phases[k].volume;
  }
}

// The producer wait on simulated time: each 1 ms sleep advances the clock
// and lets a fake consumer take `consume` frames.
double s_now;
Dsp *s_dsp;
uint32_t s_consume;
int s_sleeps;
double FakeNow() { return s_now; }
void FakeSleep() {
  s_now += 0.001;
  s_sleeps++;
  RtlAudioMutexLock();
  uint32_t n = dsp_available(s_dsp);
  dsp_advance(s_dsp, s_consume < n ? s_consume : n);
  RtlAudioMutexUnlock();
}

TEST_F(HostAudio, ProducerWaitHoldsWhileConsumedAndGivesUpOnAStoppedDevice) {
  s_dsp = dsp;
  s_now = 0;
  HostAudioSetWaitClock(FakeNow, FakeSleep);
  Push(5000, 1, 1);
  struct Step {
    bool producer;
    uint32_t consume;  // frames a sleep lets the device take
    int sleeps;        // expected sleeps of one wait
    const char *what;
  } steps[] = {
      {false, 0, 0, "another thread is never held"},
      {true, 100, 10, "held until the ring is down to 4,096"},
  };
  for (const Step &s : steps) {
    RtlSetAudioProducer(s.producer);
    s_consume = s.consume;
    s_sleeps = 0;
    HostWaitForAudioProducer();
    EXPECT_EQ(s_sleeps, s.sleeps) << s.what;
  }
  EXPECT_LE(Queued(), 4096u);

  // A paused device: the first wait gives up after 250 ms, the next ones
  // return at once until the device reads again.
  Push(1000, 1, 1);
  s_consume = 0;
  s_sleeps = 0;
  HostWaitForAudioProducer();
  EXPECT_EQ(s_sleeps, 250);
  for (int i = 0; i < 3; i++) {
    s_sleeps = 0;
    HostWaitForAudioProducer();
    EXPECT_EQ(s_sleeps, 0);
  }
  RtlApuLock();
  dsp_advance(dsp, 1);  // the device read one frame
  RtlApuUnlock();
  s_sleeps = 0;
  HostWaitForAudioProducer();
  EXPECT_EQ(s_sleeps, 250) << "waiting again once the device moved";
}

// A timeline reset drops the rest of the block and primes again: the next
// callback with too few frames queued gives silence.
TEST_F(HostAudio, ResetTimelineDropsTheBlockAndPrimesAgain) {
  std::vector<uint8_t> buf(534 * 4 * 2);
  g_frames_per_block = 534;
  g_audio_channels = 2;
  std::vector<int16_t> block(534 * 2);
  g_audiobuffer = block.data();
  rtl_render_reset_recovery();
  Push(4000, 700, 700);
  AudioStreamCallback(nullptr, buf.data(), int(buf.size()));  // primes: the renderer's fade-out block
  AudioStreamCallback(nullptr, buf.data(), 534 * 4 / 2);     // plays half a block
  const int16_t *s = reinterpret_cast<const int16_t *>(buf.data());
  EXPECT_NE(s[2 * 200], 0);
  ResetAudioTimeline();
  RtlApuLock();
  dsp_advance(dsp, dsp_available(dsp) - 100);  // below the threshold now
  RtlApuUnlock();
  AudioStreamCallback(nullptr, buf.data(), int(buf.size()));
  for (size_t i = 0; i < buf.size() / 2; i++) ASSERT_EQ(s[i], 0) << i;
  g_audiobuffer = nullptr;
}

}  // namespace
