// The MSU-1 end to end: the program runs our ROM headless with the WAV
// capture while DIDEDIRORO_MSU1 asks for the ROM's own path as the pack
// base; the pack (a data file and a tone track) lies beside the ROM copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

void WriteToneTrack(const std::string &path, int amplitude) {
  std::vector<uint8_t> b = {'M', 'S', 'U', '1', 0, 0, 0, 0};
  for (int i = 0; i < 44100; i++) {
    int v = int(std::lround(amplitude * std::sin(2 * M_PI * 441.0 * i / 44100.0)));  // whole periods
    for (int ch = 0; ch < 2; ch++) {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(uint16_t(int16_t(v)) >> 8));
    }
  }
  ASSERT_TRUE(skvtest::WriteFileBytes(path, b.data(), b.size()));
}

TEST(Msu1Program, HeadlessCaptureHoldsTheToneFromTheFrameItStarted) {
  skvtest::TempDir dir;
  std::vector<uint8_t> rom = skvtest::LoadRom("msu_play");
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), rom.data(), rom.size()));
  const uint8_t data[] = {'P', 'A', 'C', 'K', 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.msu"), data, sizeof data));
  WriteToneTrack(dir.file("game-1.pcm"), 9000);
  mkdir(dir.file("dump").c_str(), 0755);
  std::vector<skvtest::EnvEdit> env = {
      skvtest::EnvUnset("SDL_VIDEODRIVER"),       skvtest::EnvUnset("DISPLAY"),
      skvtest::EnvUnset("WAYLAND_DISPLAY"),       skvtest::EnvSet("SDL_AUDIODRIVER", "dummy"),
      skvtest::EnvSet("DIDEDIRORO_MSU1", "Auto"), skvtest::EnvSet("SKARVELO_TEST_RAMDUMP", dir.file("dump")),
      skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_FROM", "60"), skvtest::EnvSet("SKARVELO_TEST_RAMDUMP_TO", "60"),
  };
  // The game's test switches are read once a process: the child forgets
  // what earlier cases of this program read.
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(
      dir, "skarvelo", {dir.file("game.sfc"), "--capture-wav", "out.wav", "--exit-at-frame", "90"}, env,
      [](int argc, char **argv) {
        GameResetForTests();
        GameResetDumpSettingsForTests();
        return SkarveloMain(argc, argv);
      });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("[MSU-1] enabled: base='(awaiting ROM path)'\n"), std::string::npos) << o.out;

  std::vector<uint8_t> wram;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("dump/000060.wram"), wram)) << o.err;
  skvtest::RomResult res = skvtest::ReadRomResult(wram);
  ASSERT_EQ(res.status, skvtest::kRomPass) << "failed check " << res.failedCheck;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(res.data), 8), std::string("PACK\x11\x22\x33\x44", 8));
  EXPECT_EQ(res.data[8], 0x11);
  EXPECT_EQ(res.data[9], 0x22);
  int started = res.data[10];
  EXPECT_GE(started, 20);

  std::vector<uint8_t> wav;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("out.wav"), wav));
  ASSERT_GT(wav.size(), 44u);
  uint32_t rate = skvtest::Le32(std::string(wav.begin(), wav.end()), 24);
  ASSERT_GT(rate, 8000u);
  size_t frames = (wav.size() - 44) / 4;
  auto left = [&](size_t i) { return int16_t(wav[44 + 4 * i] | wav[45 + 4 * i] << 8); };
  size_t first = frames;
  for (size_t i = 0; i < frames && first == frames; i++)
    if (std::abs(left(i)) > 200) first = i;
  ASSERT_LT(first, frames) << "the tone is in the capture";
  // The capture has one block per frame: the tone begins in the ROM's frame,
  // give or take the frames before its first NMI.
  double perFrame = rate / 60.0988;
  EXPECT_NEAR(double(first) / perFrame, started, 3.0) << "first tone sample " << first;
  int peak = 0, crossings = 0;
  size_t span = size_t(rate);  // one second from the start
  if (first + span > frames) span = frames - first;
  for (size_t i = first + 1; i < first + span; i++) {
    peak = std::max(peak, std::abs(int(left(i))));
    if ((left(i - 1) < 0) != (left(i) < 0)) crossings++;
  }
  EXPECT_NEAR(peak, 9000, 200);
  EXPECT_NEAR(crossings * double(rate) / double(span), 882, 20) << "441 Hz keeps its pitch";
}

}  // namespace
