// The S-DSP output capture (DIDEDIRORO_DSPOUT): the file holds exactly the
// samples the S-DSP produced, frame after frame, as the audio trace's slots
// of the core's table hand them over; a file that cannot be opened ends the
// process with its message.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/audio_trace_hooks.h"
#include "apu/dsp.h"
#include "machine/audio_sync.h"
#include "machine/dsp_capture.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"
#include "util/run_output.h"

namespace {

void GameInit() { RtlApuUseMasterClock(true, 0); }

// What the capture reads of the audio trace (the frames produced and their
// samples), kept by a recorder in the trace's slots: every frame the S-DSP
// produced.
std::vector<int16_t> s_produced;
void RecordSample(int16_t left, int16_t right, int, uint32_t) {
  s_produced.push_back(left);
  s_produced.push_back(right);
}
void RecordedStats(uint64_t *stats) {
  std::fill(stats, stats + kAudioTraceStats, 0);
  stats[0] = s_produced.size() / 2;
}
uint32_t RecordedPcm(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total) {
  const uint64_t n = s_produced.size() / 2;
  if (oldest) *oldest = 0;
  if (total) *total = n;
  if (!out || first >= n) return 0;
  const uint32_t k = uint32_t(std::min<uint64_t>(count, n - first));
  std::memcpy(out, &s_produced[2 * first], size_t(k) * 4);
  return k;
}

// Boots the sound ROM on the beam driver with the capture going to `path`
// and runs `frames` frames, draining the output ring after each into *pcm.
void CaptureRun(const std::string &path, int frames, std::vector<int16_t> *pcm) {
  static RtlGameInfo game{};
  game.title = "capture";
  game.init = GameInit;
  game.run_frame = snes_beam_frame_driver_run_frame;
  game.reset_hook_b = snes_beam_frame_driver_reset;
  RtlRegisterGame(&game);
  setenv("DIDEDIRORO_DSPOUT", path.c_str(), 1);
  ovrane_dspout_forget();
  std::vector<uint8_t> rom = skvtest::LoadRom("snap_mix");
  snes_beam_frame_driver_reset();
  if (!SnesInit(rom.data(), rom.size())) _exit(3);
  std::vector<int16_t> buf(2 * kDspRingFrames);
  for (int f = 0; f < frames; f++) {
    RtlRunFrame(0);
    int n = dsp_getSamples(g_snes->apu->dsp, buf.data(), int(kDspRingFrames));
    if (pcm) pcm->insert(pcm->end(), buf.begin(), buf.begin() + 2 * n);
  }
}

TEST(DspCapture, FileHoldsEveryProducedSample) {
  skvtest::TempDir dir;
  std::string capture = dir.file("dsp.raw"), ring = dir.file("ring.raw");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_audio_trace_hooks.on_sample = RecordSample;
    g_audio_trace_hooks.get_stats = RecordedStats;
    g_audio_trace_hooks.copy_pcm = RecordedPcm;
    std::vector<int16_t> pcm;
    CaptureRun(capture, 20, &pcm);
    _exit(skvtest::WriteFileBytes(ring, pcm.data(), pcm.size() * 2) ? 0 : 4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<uint8_t> got, want;
  ASSERT_TRUE(skvtest::ReadFileBytes(capture, got));
  ASSERT_TRUE(skvtest::ReadFileBytes(ring, want));
  EXPECT_GT(want.size(), 20u * 500 * 4) << "about 534 stereo frames per frame";
  EXPECT_TRUE(got == want) << got.size() << " vs " << want.size() << " bytes";
}

// A file that cannot be opened ends the capture, told, and fails the run
// (the run's status comes from that failure); the machine runs on.
TEST(DspCaptureDeath, UnopenableFileFailsTheRun) {
  EXPECT_EXIT(
      {
        CaptureRun("/nonexistent-dir/dsp.raw", 2, nullptr);
        const char *why = RunOutputFailure();
        _exit(why && std::string(why) == "dsp_capture cannot open '/nonexistent-dir/dsp.raw': No such file or directory"
                  ? 3
                  : 0);
      },
      ::testing::ExitedWithCode(3), "\\[dsp_capture\\] cannot open '/nonexistent-dir/dsp.raw': No such file or directory");
}

}  // namespace
