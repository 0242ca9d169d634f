// Headless capture in-process: the PNG writer (read back by a strict reader
// over zlib), frame selection, the per-frame audio split and the WAV file
// with its 32-bit size limit, the input script, and the failures that must
// stop a capture run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/headless_capture.h"
#include "platform/fs.h"
#include "diagnostics/png_reader.h"
#include "host/host_args.h"
#include "support/fs_fault.h"
#include "support/test_support.h"

namespace {

using skvtest::Le32;
using skvtest::ReadText;

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DIDEDIRORO_CAPTURE_OUT");
    unsetenv("DIDEDIRORO_CAPTURE_WAV");
    HeadlessCapture_ResetForTests();
    args = {};
    args.capture_from = args.capture_to = args.exit_at_frame = -1;
    args.capture_every = 1;
  }
  void TearDown() override {
    HeadlessCapture_Finish();
    HeadlessCapture_ResetForTests();
  }
  // Configures frames into dir/frames at w x h.
  bool Frames(int w, int h) {
    frames = dir.file("frames");
    args.capture_out = frames.c_str();
    args.capture_width = w;
    args.capture_height = h;
    return HeadlessCapture_Configure(&args);
  }
  // A fresh capture state with `text` as the input script.
  void Script(const std::string &text) {
    HeadlessCapture_ResetForTests();
    script = dir.file("script.txt");
    ASSERT_TRUE(skvtest::WriteFileBytes(script, text.data(), text.size()));
    args.input_script = script.c_str();
  }
  std::string Png(uint32_t n) const {
    char name[32];
    snprintf(name, sizeof name, "/frame_%06u.png", n);
    return frames + name;
  }

  skvtest::TempDir dir;
  SnesHostArgs args;
  std::string frames, wav, script;
};

// ---------------------------------------------------------------------------
// PNG writer and scaling
// ---------------------------------------------------------------------------

TEST_F(Capture, PngStoredBlocksForTheCanvasSizes) {
  struct Case {
    int w, h;
    size_t raw;
    size_t blocks;
  } cases[] = {
      {1, 1, 4, 1},                   // one block of 4 bytes
      {16, 16, 16 * 49, 1},           // well inside one block
      {21845, 1, 65536, 2},           // one byte over a block: 65535 + 1
      {1920, 1080, 6221880, 95},      // the default canvas
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    HeadlessCapture_ResetForTests();
    ASSERT_TRUE(Frames(c.w, c.h));
    ASSERT_FALSE(HeadlessCapture_Failed());
    const uint32_t pixel = 0x00A1B2C3;
    HeadlessCapture_Present(&pixel, 4, 1, 1, 0, 0, 0, 0, 1);
    ASSERT_FALSE(HeadlessCapture_Failed());
    captest::Png png = captest::ReadPng(Png(1));
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, uint32_t(c.w));
    EXPECT_EQ(png.height, uint32_t(c.h));
    EXPECT_EQ(png.raw_size, c.raw);
    ASSERT_EQ(png.blocks.size(), c.blocks);
    for (size_t i = 0; i + 1 < png.blocks.size(); i++) EXPECT_EQ(png.blocks[i], 65535u);
    EXPECT_EQ(png.At(0, 0), pixel);
    EXPECT_EQ(png.At(uint32_t(c.w - 1), uint32_t(c.h - 1)), pixel);
    HeadlessCapture_Finish();
  }
}

TEST_F(Capture, NearestNeighbourIntoTheRectangleOfABlackCanvas) {
  ASSERT_TRUE(Frames(6, 4));
  // A 3 x 2 source, each pixel its own colour; the top byte is ignored.
  const uint32_t src[6] = {0xFF000001, 0x00000002, 0x00000003, 0x00010000, 0x00020000, 0x00030000};
  HeadlessCapture_Present(src, 12, 3, 2, 0, 0, 6, 4, 1);
  captest::Png full = captest::ReadPng(Png(1));
  ASSERT_EQ(full.error, "");
  for (uint32_t y = 0; y < 4; y++)
    for (uint32_t x = 0; x < 6; x++) EXPECT_EQ(full.At(x, y), src[(y / 2) * 3 + x / 2] & 0xFFFFFF) << x << "," << y;

  // Bottom-up rows (negative pitch from the last row), into a rectangle
  // that hangs off the canvas's right and bottom edges: clipped, the rest black.
  const uint32_t upside[6] = {src[3], src[4], src[5], src[0], src[1], src[2]};
  HeadlessCapture_Present(upside + 3, -12, 3, 2, 4, 2, 3, 2, 2);
  captest::Png part = captest::ReadPng(Png(2));
  ASSERT_EQ(part.error, "");
  for (uint32_t y = 0; y < 4; y++)
    for (uint32_t x = 0; x < 6; x++) {
      uint32_t want = x >= 4 && y >= 2 ? src[(y - 2) * 3 + (x - 4)] & 0xFFFFFF : 0;
      EXPECT_EQ(part.At(x, y), want) << x << "," << y;
    }
}

TEST_F(Capture, FramesSelectedByRangeAndStep) {
  struct Case {
    int from, to, every;
    std::vector<uint32_t> wanted;  // among frames 1..25
  } cases[] = {
      {-1, -1, 1, {}},  // every frame from 1 (checked below)
      {-1, -1, 2, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}},
      {10, 20, 5, {10, 15, 20}},
      {-1, 4, 0, {1, 2, 3, 4}},  // a step below 1 is 1
      {22, -1, 3, {22, 25}},
  };
  for (const Case &c : cases) {
    HeadlessCapture_ResetForTests();
    args.capture_from = c.from;
    args.capture_to = c.to;
    args.capture_every = c.every;
    ASSERT_TRUE(Frames(16, 16));
    std::vector<uint32_t> got;
    for (uint32_t n = 1; n <= 25; n++)
      if (HeadlessCapture_FrameWanted(n)) got.push_back(n);
    std::vector<uint32_t> want = c.wanted;
    if (want.empty())
      for (uint32_t n = 1; n <= 25; n++) want.push_back(n);
    EXPECT_EQ(got, want) << c.from << " " << c.to << " " << c.every;
    // Present writes exactly the wanted frames.
    const uint32_t pixel = 0;
    for (uint32_t n = 1; n <= 25; n++) HeadlessCapture_Present(&pixel, 4, 1, 1, 0, 0, 0, 0, n);
    std::vector<std::string> names;
    for (uint32_t n : want) {
      char name[32];
      snprintf(name, sizeof name, "frame_%06u.png", n);
      names.push_back(name);
    }
    EXPECT_EQ(skvtest::ListDir(frames), names);
    HeadlessCapture_Finish();
    std::filesystem::remove_all(frames);
  }
}

// ---------------------------------------------------------------------------
// Audio: the per-frame split and the WAV
// ---------------------------------------------------------------------------

TEST(CaptureAudio, FramesSplitTheRoundedRunningTotal) {
  const uint32_t first[5] = {799, 798, 799, 799, 798};
  for (uint32_t n = 1; n <= 5; n++) EXPECT_EQ(HeadlessCapture_AudioFramesFor(n), first[n - 1]) << n;
  // Over six hours of frames each count is 798 or 799 and the running sum
  // never drifts from the rounded exact total.
  uint64_t sum = 0;
  for (uint32_t n = 1; n <= 1300000; n++) {
    uint32_t k = HeadlessCapture_AudioFramesFor(n);
    ASSERT_TRUE(k == 798 || k == 799) << n;
    sum += k;
    if (n % 9973 == 0 || n == 1300000) {
      ASSERT_EQ(sum, uint64_t(std::floor(n * 48000.0 / 60.0988 + 0.5))) << n;
    }
  }
  EXPECT_EQ(HeadlessCapture_AudioRate(), 48000);
}

TEST_F(Capture, WavHoldsTheFramesInRangeWithTheFinalSize) {
  wav = dir.file("a.wav");
  args.capture_wav = wav.c_str();
  args.capture_from = 3;
  args.capture_to = 4;
  args.capture_every = 2;  // not applied to audio
  ASSERT_TRUE(HeadlessCapture_Configure(&args));
  EXPECT_TRUE(HeadlessCapture_Enabled());
  EXPECT_TRUE(HeadlessCapture_AudioEnabled());
  EXPECT_FALSE(HeadlessCapture_FrameWanted(3));  // no canvas without a frame directory
  std::vector<int16_t> samples;
  for (uint32_t n = 1; n <= 5; n++) {
    uint32_t k = HeadlessCapture_AudioFramesFor(n);
    std::vector<int16_t> block(k * 2);
    for (uint32_t i = 0; i < k * 2; i++) block[i] = int16_t(n * 1000 + i % 7 - 3);
    if (n == 3 || n == 4) samples.insert(samples.end(), block.begin(), block.end());
    HeadlessCapture_Audio(block.data(), k, n);
  }
  testing::internal::CaptureStderr();
  HeadlessCapture_Finish();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "capture: 0 frames written, 1598 audio samples, present size 1920x1080\n");
  EXPECT_FALSE(HeadlessCapture_Failed());

  std::string f = ReadText(wav);
  const uint32_t data = 1598 * 4;
  ASSERT_EQ(f.size(), 44 + data);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(f, 4), data + 36);
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  const uint8_t fmt[16] = {16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0};
  EXPECT_EQ(memcmp(f.data() + 16, fmt, 16), 0);  // PCM, stereo, 48000 Hz, 192000 B/s
  EXPECT_EQ(f[32], 4);
  EXPECT_EQ(f[34], 16);
  EXPECT_EQ(f.substr(36, 4), "data");
  EXPECT_EQ(Le32(f, 40), data);
  EXPECT_EQ(memcmp(f.data() + 44, samples.data(), data), 0);
}

TEST_F(Capture, EmptyWavIsAValidHeader) {
  wav = dir.file("empty.wav");
  args.capture_wav = wav.c_str();
  ASSERT_TRUE(HeadlessCapture_Configure(&args));
  HeadlessCapture_Finish();
  std::string f = ReadText(wav);
  ASSERT_EQ(f.size(), 44u);
  EXPECT_EQ(Le32(f, 4), 36u);
  EXPECT_EQ(Le32(f, 40), 0u);
}

TEST_F(Capture, WavStopsAtTheThirtyTwoBitLimitInsteadOfWrapping) {
  wav = dir.file("long.wav");
  args.capture_wav = wav.c_str();
  ASSERT_TRUE(HeadlessCapture_Configure(&args));
  // The largest data size whose RIFF size (data + 36) still fits 32 bits.
  const uint64_t max_frames = (0xFFFFFFFFull - 36) / 4;
  HeadlessCapture_SetAudioFramesWrittenForTests(max_frames - 10);
  std::vector<int16_t> block(798 * 2, 7);
  testing::internal::CaptureStderr();
  HeadlessCapture_Audio(block.data(), 798, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(HeadlessCapture_Failed());
  EXPECT_EQ(err.rfind("capture: WAV size limit reached", 0), 0u) << err;
  HeadlessCapture_Audio(block.data(), 798, 2);  // nothing more is appended
  testing::internal::CaptureStderr();
  HeadlessCapture_Finish();
  testing::internal::GetCapturedStderr();
  std::string f = ReadText(wav);
  ASSERT_EQ(f.size(), 44u + 10 * 4);  // the ten frames that fitted
  EXPECT_EQ(Le32(f, 40), uint32_t(max_frames * 4));
  EXPECT_EQ(uint64_t(Le32(f, 4)), max_frames * 4 + 36);  // no wrap
}

// ---------------------------------------------------------------------------
// Input script
// ---------------------------------------------------------------------------

TEST_F(Capture, InputScriptHoldsButtonsFromTheirFrame) {
  struct Probe {
    int pad;
    uint32_t frame;
    uint16_t mask;
  };
  struct Case {
    const char *name, *script;
    std::vector<Probe> probes;
  } cases[] = {
      {"held until released", "120 1:A+B\n240 1:-\n",
       {{0, 119, 0}, {0, 120, 0x101}, {0, 239, 0x101}, {0, 240, 0}}},
      {"other pads", "30 3:START\n31 4: x y\n",
       {{2, 29, 0}, {2, 30, 0x008}, {0, 30, 0}, {1, 30, 0}, {3, 31, 0x202}, {4, 31, 0}, {-1, 31, 0}}},
      {"names without regard to case", "30 start select\n", {{0, 30, 0x00C}}},
      {"comments and blanks", "# only a comment\n\n   \t\n5 up # down\n", {{0, 4, 0}, {0, 5, 0x010}}},
      {"separators", "7 \tl+r  x\tA+B\n", {{0, 7, 0xF01}}},
      {"file order for one frame and pad", "9 1:LEFT\n9 RIGHT\n", {{0, 9, 0x080}}},
      {"sorted by frame", "50 DOWN\n10 UP\n", {{0, 10, 0x010}, {0, 49, 0x010}, {0, 50, 0x020}}},
      {"the first frame and the last", "0 B\n2147483647 A\n", {{0, 0, 0x001}, {0, 2147483647u, 0x100}}},
      {"line breaks", "4 A\r\n6 -\r\n", {{0, 4, 0x100}, {0, 6, 0}}},
      {"blanks after a release", "4 A\n6 - \t\n", {{0, 4, 0x100}, {0, 6, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    // A script alone is no capture run, but it drives the pads.
    EXPECT_FALSE(HeadlessCapture_Configure(&args));
    EXPECT_FALSE(HeadlessCapture_Failed());
    EXPECT_FALSE(HeadlessCapture_Enabled());
    for (const Probe &p : c.probes) EXPECT_EQ(HeadlessCapture_Pad(p.pad, p.frame), p.mask) << p.pad << "@" << p.frame;
  }
}

// A line the loader cannot read fails the whole script with its number:
// read as "all released" it would let a run go by without one press.
TEST_F(Capture, UnreadableScriptLineFailsTheScriptNamingIt) {
  struct Case {
    const char *name;
    std::string script;
    unsigned line;
    const char *shown;
  } cases[] = {
      {"the other script format", "# title screen\n8 p1:start\n", 2, "8 p1:start"},
      {"a command of the other format", "press p1:start+a\n", 1, "press p1:start+a"},
      {"no frame number", "10 A\nstart\n", 2, "start"},
      {"a pad that does not exist", "30 5:START\n", 1, "30 5:START"},
      {"an unknown button", "7 l+r turbo\n", 1, "7 l+r turbo"},
      {"a comma is no separator", "\n\n9 A,B\r\n", 3, "9 A,B"},
      {"a control character", "4 A\x01\n", 1, "4 A\\x01"},
      // A frame is a whole number from 0 to 2147483647: a sign or a number
      // too large to hold is no frame the run reaches as written.
      {"a negative frame", "-1 start\n", 1, "-1 start"},
      {"a frame with a sign", "+5 A\n", 1, "+5 A"},
      {"a frame past the bound", "2147483648 A\n", 1, "2147483648 A"},
      {"a 20-digit frame", "99999999999999999999 A\n", 1, "99999999999999999999 A"},
      {"letters run into the frame", "12A\n", 1, "12A"},
      // Every '+' joins two names.
      {"a name left out", "12 a++b\n", 1, "12 a++b"},
      {"a list starting with '+'", "12 +a\n", 1, "12 +a"},
      {"a list ending in '+'", "12 a+\n", 1, "12 a+"},
      {"a release with more after it", "12 -x\n", 1, "12 -x"},
      // C text would end the line at the NUL byte and read it as blank.
      {"a line starting with a NUL byte", std::string("3 A\n\0 start\n", 12), 2, "\\x00 start"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HeadlessCapture_Configure(&args));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HeadlessCapture_Failed());
    EXPECT_EQ(err, "capture: input script '" + script + "' line " + std::to_string(c.line) + ": cannot read '" +
                       c.shown + "'; a line is '<frame> [P:]BUTTONS', for example '12 1:START'\n" +
                       "capture: could not read input script '" + script + "': line " + std::to_string(c.line) +
                       " is refused\n");
  }
}

// A file is read as its writer's editor shows it: a byte-order mark at its
// start is no part of the first line, a lone CR ends a line as LF and CR LF
// do (read as one line, the lines after the first were lost without a
// word), and a refused line is quoted with its bytes that are not
// printable ASCII escaped, so the message shows what it could not read.
TEST_F(Capture, ScriptFileBytesAreReadAsWritten) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Probe {
    uint32_t frame;
    uint16_t mask;  // pad 1
  };
  // 12 1:START, 14 1:-, 40 A+B, 50 -
  const std::vector<Probe> steps = {{11, 0}, {12, 0x008}, {14, 0}, {40, 0x101}, {49, 0x101}, {50, 0}};
  struct Case {
    const char *name;
    std::string script;
    std::vector<Probe> probes;  // when it loads
    unsigned line;              // else the line refused
    std::string shown;
  } cases[] = {
      {"LF", "12 1:START\n14 1:-\n40 A+B\n50 -\n", steps, 0, ""},
      {"CR LF", "12 1:START\r\n14 1:-\r\n40 A+B\r\n50 -\r\n", steps, 0, ""},
      {"lone CR", "12 1:START\r14 1:-\r40 A+B\r50 -\r", steps, 0, ""},
      {"mixed", "12 1:START\r14 1:-\r\n\r40 A+B\n50 -", steps, 0, ""},
      {"mark and LF", bom + "12 1:START\n14 1:-\n40 A+B\n50 -\n", steps, 0, ""},
      {"mark and lone CR", bom + "12 1:START\r14 1:-\r40 A+B\r50 -\r", steps, 0, ""},
      {"mark and CR LF", bom + "12 1:START\r\n14 1:-\r\n40 A+B\r\n50 -\r\n", steps, 0, ""},
      {"a mark is no character of the line", bom + "12 1:START" + std::string(501, ' ') + "\n14 1:-\n40 A+B\n50 -",
       steps, 0, ""},
      {"only a mark", bom, {{1, 0}}, 0, ""},
      // Lines are numbered as they end.
      {"numbers after lone CRs", "12 1:START\r14 1:jump\r", {}, 2, "14 1:jump"},
      {"half a mark", "\xEF\xBB" "12 1:START\n", {}, 1, "\\xef\\xbb12 1:START"},
      {"a mark past the start", "12 1:START\n" + bom + "14 1:-\n", {}, 2, "\\xef\\xbb\\xbf14 1:-"},
      {"a no-break space", "12\xC2\xA0" "1:START\n", {}, 1, "12\\xc2\\xa01:START"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HeadlessCapture_Configure(&args));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(HeadlessCapture_Failed(), c.line != 0);
    if (c.line) {
      EXPECT_EQ(err, "capture: input script '" + script + "' line " + std::to_string(c.line) + ": cannot read '" +
                         c.shown + "'; a line is '<frame> [P:]BUTTONS', for example '12 1:START'\n" +
                         "capture: could not read input script '" + script + "': line " + std::to_string(c.line) +
                         " is refused\n");
      continue;
    }
    EXPECT_EQ(err, "");
    for (const Probe &p : c.probes) EXPECT_EQ(HeadlessCapture_Pad(0, p.frame), p.mask) << "@" << p.frame;
  }
}

TEST_F(Capture, InputWordCarriesPadsOneAndTwo) {
  std::string path = dir.file("script.txt");
  const char *script = "2 1:START\n2 2:A+R\n3 2:-\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, script, strlen(script)));
  args.input_script = path.c_str();
  HeadlessCapture_Configure(&args);
  EXPECT_TRUE(HeadlessCapture_HasInput());
  EXPECT_EQ(HeadlessCapture_InputWord(1), 0u);
  EXPECT_EQ(HeadlessCapture_InputWord(2), 0x008u | 0x900u << 12);
  EXPECT_EQ(HeadlessCapture_InputWord(3), 0x008u);
}

// A line past 511 characters is not read in part (its start, or its tail
// as a line of its own): it fails the script.  511 characters are a line.
TEST_F(Capture, OverlongScriptLineFailsTheScript) {
  std::string line = "1 A" + std::string(600, ' ') + "\n";
  line.replace(520, 7, "2 START");
  Script(line);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(HeadlessCapture_Configure(&args));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: input script '" + script +
                                                        "' line 1 is longer than 511 characters\n"
                                                        "capture: could not read input script '" + script +
                                                        "': line 1 is refused\n");
  EXPECT_TRUE(HeadlessCapture_Failed());
  // 512 characters, the first length refused.
  Script("1 A" + std::string(509, ' ') + "\n2 B");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(HeadlessCapture_Configure(&args));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line 1 is longer than 511 characters\n"), std::string::npos);
  EXPECT_TRUE(HeadlessCapture_Failed());
  Script("1 A" + std::string(508, ' ') + "\n2 B");
  EXPECT_FALSE(HeadlessCapture_Configure(&args));
  EXPECT_FALSE(HeadlessCapture_Failed());
  EXPECT_EQ(HeadlessCapture_Pad(0, 1), 0x100);
  EXPECT_EQ(HeadlessCapture_Pad(0, 2), 0x001);
}

TEST_F(Capture, ExitFrameAndOptionDefaults) {
  EXPECT_FALSE(HeadlessCapture_Configure(nullptr));
  int w = 0, h = 0;
  HeadlessCapture_OutputSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  HeadlessCapture_OutputSize(nullptr, nullptr);
  EXPECT_EQ(HeadlessCapture_ExitFrame(), 0u);
  args.exit_at_frame = 120;
  HeadlessCapture_Configure(&args);
  EXPECT_EQ(HeadlessCapture_ExitFrame(), 120u);
  args.exit_at_frame = -7;
  HeadlessCapture_Configure(&args);
  EXPECT_EQ(HeadlessCapture_ExitFrame(), 0u);
}

TEST_F(Capture, EnvironmentStandsInForMissingPaths) {
  std::string out = dir.file("env_frames"), env_wav = dir.file("env.wav");
  setenv("DIDEDIRORO_CAPTURE_OUT", out.c_str(), 1);
  setenv("DIDEDIRORO_CAPTURE_WAV", env_wav.c_str(), 1);
  EXPECT_TRUE(HeadlessCapture_Configure(nullptr));
  HeadlessCapture_Finish();
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_EQ(ReadText(env_wav).size(), 44u);
  // An empty value means none.
  HeadlessCapture_ResetForTests();
  setenv("DIDEDIRORO_CAPTURE_OUT", "", 1);
  setenv("DIDEDIRORO_CAPTURE_WAV", "", 1);
  EXPECT_FALSE(HeadlessCapture_Configure(nullptr));
  unsetenv("DIDEDIRORO_CAPTURE_OUT");
  unsetenv("DIDEDIRORO_CAPTURE_WAV");
}

// ---------------------------------------------------------------------------
// Failures: each prints one "capture: " line and sets the sticky flag.
// ---------------------------------------------------------------------------

TEST_F(Capture, ConfigurationFailures) {
  std::string file = dir.file("plain");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "x", 1));
  std::string under_file = file + "/frames", missing = dir.file("missing.txt"), wav_dir = dir.file("wavdir");
  ASSERT_EQ(mkdir(wav_dir.c_str(), 0777), 0);
  struct Case {
    const char *out, *wav, *script;
    bool result;
    std::string message;
  } cases[] = {
      {nullptr, nullptr, missing.c_str(), false,
       "capture: could not read input script '" + missing + "': it does not exist\n"},
      {under_file.c_str(), nullptr, nullptr, true,
       "capture: cannot create frame directory '" + under_file + "': Not a directory\n"},
      {file.c_str(), nullptr, nullptr, true,
       "capture: cannot create frame directory '" + file + "': a file of that name is there\n"},
      {nullptr, wav_dir.c_str(), nullptr, true, "capture: cannot start WAV '" + wav_dir + "': a folder is there, not a file\n"},
      {nullptr, "/dev/full", nullptr, true, "capture: cannot start WAV '/dev/full': " + std::string(strerror(ENOSPC)) + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    HeadlessCapture_ResetForTests();
    args.capture_out = c.out;
    args.capture_wav = c.wav;
    args.input_script = c.script;
    testing::internal::CaptureStderr();
    bool on = HeadlessCapture_Configure(&args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(on, c.result);
    EXPECT_EQ(err, c.message);
    EXPECT_TRUE(HeadlessCapture_Failed());
    EXPECT_EQ(std::string(HeadlessCapture_Failure() ? HeadlessCapture_Failure() : "capture failed") + "\n", c.message) << "the exit line's reason";
  }
}

TEST_F(Capture, PresentFailuresAreSticky) {
  ASSERT_TRUE(Frames(8, 8));
  const uint32_t pixel = 0xFFFFFF;
  // No picture from the renderer.
  testing::internal::CaptureStderr();
  HeadlessCapture_Present(nullptr, 0, 0, 0, 0, 0, 8, 8, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: no presented pixels for frame 1\n");
  EXPECT_TRUE(HeadlessCapture_Failed());
  // An unwritable frame file.
  HeadlessCapture_ResetForTests();
  ASSERT_TRUE(Frames(8, 8));
  ASSERT_EQ(mkdir(Png(2).c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  HeadlessCapture_Present(&pixel, 4, 1, 1, 0, 0, 0, 0, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "capture: failed to write frame '" + Png(2) + "': a folder is there, not a file\n");
  EXPECT_STREQ(HeadlessCapture_Failure(), ("capture: failed to write frame '" + Png(2) + "': a folder is there, not a file").c_str());
  EXPECT_TRUE(HeadlessCapture_Failed());
  HeadlessCapture_Present(&pixel, 4, 1, 1, 0, 0, 0, 0, 3);  // later frames still write, the flag stays
  EXPECT_TRUE(HeadlessCapture_Failed());
  testing::internal::CaptureStderr();
  HeadlessCapture_Finish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: 1 frames written, 0 audio samples, present size 8x8\n");
}

// A WAV cut short (a full disk, a size limit) never takes its name, nor
// leaves its temporary file; the failure keeps its reason.
TEST_F(Capture, WavWriteFailuresAreReported) {
  const std::string wav = dir.file("cut.wav");
  args.capture_wav = wav.c_str();
  skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "cut.wav");
  ASSERT_TRUE(HeadlessCapture_Configure(&args));
  std::vector<int16_t> block(4096 * 2, 1);
  testing::internal::CaptureStderr();
  for (uint32_t n = 1; n <= 8 && !HeadlessCapture_Failed(); n++) HeadlessCapture_Audio(block.data(), 4096, n);
  HeadlessCapture_Finish();
  platform_fs_restore_defaults();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(HeadlessCapture_Failed());
  const std::string told = std::string("capture: WAV sample write failed: ") + strerror(EFBIG);
  EXPECT_NE(err.find(told + "\n"), std::string::npos) << err;
  EXPECT_STREQ(HeadlessCapture_Failure(), told.c_str());
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{}) << "no WAV, whole or cut, and no temporary file";
}

}  // namespace
