// The program's headless command line end to end, each run in a child
// process (the entry changes the working directory and keeps process-wide
// state): PNG frames and the WAV of the demo ROM, pad input from a script,
// exit status 3 on capture failures, and --framedump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/png_reader.h"
#include "support/fs_fault.h"
#include "game/game.h"
#include "machine/rtl.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

using skvtest::ReadText;

struct ProgramRun {
  int status = -1;
  std::string err;
  bool Has(const std::string &text) const { return err.find(text) != std::string::npos; }
};

// The program's entry in a child whose executable seems to live in dir,
// which is also its working directory.  No video driver is named unless the
// test says so: capture must choose SDL's dummy driver itself.
// `before` runs in the child just before the entry (a fault to install).
ProgramRun RunProgram(const skvtest::TempDir &dir, std::vector<std::string> args,
               const std::map<std::string, std::string> &env = {}, void (*before)() = nullptr) {
  std::vector<skvtest::EnvEdit> edits = {skvtest::EnvUnset("SDL_VIDEODRIVER"), skvtest::EnvUnset("DISPLAY"),
                                         skvtest::EnvUnset("WAYLAND_DISPLAY"),
                                         skvtest::EnvSet("SDL_AUDIODRIVER", "dummy")};
  for (const auto &kv : env) edits.push_back(skvtest::EnvSet(kv.first, kv.second));
  skvtest::ProgramOutcome o =
      skvtest::RunProgramInChild(dir, "skarvelo", args, edits, [before](int argc, char **argv) {
        if (before) before();
        return SkarveloMain(argc, argv);
      });
  ProgramRun r;
  r.status = o.status;
  r.err = o.err;
  return r;
}

std::string FramePath(const std::string &frames, uint32_t n) {
  char name[32];
  snprintf(name, sizeof name, "/frame_%06u.png", n);
  return frames + name;
}

std::string RomPath(const char *name) { return std::string(SKV_ROM_DIR) + "/" + name + ".sfc"; }

// Columns and rows of the sprite's pure green.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box GreenBox(const captest::Png &png) {
  Box b;
  for (uint32_t y = 0; y < png.height; y++)
    for (uint32_t x = 0; x < png.width; x++)
      if (png.At(x, y) == 0x00FF00) {
        b.x0 = std::min(b.x0, int(x));
        b.x1 = std::max(b.x1, int(x));
        b.y0 = std::min(b.y0, int(y));
        b.y1 = std::max(b.y1, int(y));
      }
  return b;
}

TEST(CaptureRun, DemoRomGivesPngFramesAndTheWav) {
  skvtest::TempDir dir;
  ProgramRun r = RunProgram(dir, {"--capture-out", "frames", "--capture-size", "256x192", "--capture-wav", "demo.wav",
                           "--exit-at-frame", "120"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Has("SDL init ok: video=dummy")) << r.err;
  EXPECT_TRUE(r.Has("window created: 256x192 flags=0x8"));
  EXPECT_TRUE(r.Has("capture mode: audio mixed per frame at 48000 Hz"));
  EXPECT_TRUE(r.Has("capture: 120 frames written, 95842 audio samples, present size 256x192\n")) << r.err;
  EXPECT_TRUE(r.Has("exit: RUN_FRAMES reached after 120 frames"));

  std::string frames = dir.file("frames");
  std::vector<std::string> names = skvtest::ListDir(frames);
  ASSERT_EQ(names.size(), 120u);
  EXPECT_EQ(names.front(), "frame_000001.png");
  EXPECT_EQ(names.back(), "frame_000120.png");
  // The first frame is still in forced blank; from the fifth on the picture
  // is the tinted checker board (three colours) and the green sprite, which
  // moves one pixel to the right per frame (the canvas keeps the columns 1:1).
  captest::Png first = captest::ReadPng(FramePath(frames, 1));
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.width, 256u);
  EXPECT_EQ(first.height, 192u);
  EXPECT_EQ(std::set<uint8_t>(first.rgb.begin(), first.rgb.end()), std::set<uint8_t>{0});
  std::map<uint32_t, Box> boxes;
  for (uint32_t n : {5u, 60u, 61u, 100u, 120u}) {
    SCOPED_TRACE(n);
    captest::Png png = captest::ReadPng(FramePath(frames, n));
    ASSERT_EQ(png.error, "");
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < png.height; y++)
      for (uint32_t x = 0; x < png.width; x++) colours.insert(png.At(x, y));
    EXPECT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours.count(0x00FF00), 1u);
    boxes[n] = GreenBox(png);
    EXPECT_EQ(boxes[n].x1 - boxes[n].x0, 7);  // an 8 x 8 sprite
    EXPECT_GE(boxes[n].y1 - boxes[n].y0, 5);  // 224 rows scaled to 192
    EXPECT_LE(boxes[n].y1 - boxes[n].y0, 7);
  }
  EXPECT_EQ(boxes[61].x0 - boxes[60].x0, 1);
  EXPECT_EQ(boxes[100].x0 - boxes[60].x0, 40);
  EXPECT_EQ(boxes[120].y0, boxes[5].y0);

  // 120 frames of 798 or 799 stereo samples each, from frame 1.
  std::string wav = ReadText(dir.file("demo.wav"));
  const uint32_t total = 95842;  // round(120 x 48000 / 60.0988)
  ASSERT_EQ(wav.size(), 44u + total * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(36, 4), "data");
  uint32_t data = uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16 | uint32_t(uint8_t(wav[43])) << 24;
  EXPECT_EQ(data, total * 4);
  // The demo plays a note: the samples are not all silence.
  size_t loud = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    int16_t s = int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8);
    if (s > 1000 || s < -1000) loud++;
  }
  EXPECT_GT(loud, 4000u);
}

TEST(CaptureRun, InputScriptHoldsStart) {
  // The fixture's backdrop is red while pad 1 holds START, else blue.
  skvtest::TempDir dir;
  const char *script = "# START from frame 30 to 59\n30 start\n60 1:-\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("pad.txt"), script, strlen(script)));
  std::vector<std::string> base = {RomPath("capture_pad"), "--capture-size", "64x48", "--exit-at-frame", "80"};
  std::vector<std::string> scripted = base, plain = base;
  scripted.insert(scripted.end(), {"--capture-out", "held", "--input-script", "pad.txt"});
  plain.insert(plain.end(), {"--capture-out", "free"});
  ProgramRun with = RunProgram(dir, scripted);
  ASSERT_EQ(with.status, 0) << with.err;
  ProgramRun without = RunProgram(dir, plain);
  ASSERT_EQ(without.status, 0) << without.err;
  struct Probe {
    uint32_t frame;
    uint32_t held;  // backdrop with the script
  } probes[] = {{10, 0x0000FF}, {28, 0x0000FF}, {32, 0xFF0000}, {58, 0xFF0000}, {62, 0x0000FF}, {80, 0x0000FF}};
  for (const Probe &p : probes) {
    SCOPED_TRACE(p.frame);
    captest::Png a = captest::ReadPng(FramePath(dir.file("held"), p.frame));
    captest::Png b = captest::ReadPng(FramePath(dir.file("free"), p.frame));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(a.At(0, 0), p.held);
    EXPECT_EQ(a.At(63, 47), p.held);
    EXPECT_EQ(b.At(32, 24), 0x0000FFu);
  }
}

TEST(CaptureRun, CaptureFailuresEndWithStatusThree) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *message;
    bool started;  // the machine ran before the failure
  } cases[] = {
      {"frame folder that cannot be made", {"--capture-out", "plain/frames"}, "capture: cannot create frame directory",
       false},
      {"missing input script", {"--capture-out", "f", "--input-script", "none.txt"},
       "capture: could not read input script '", false},
      {"input script in the other script format", {"--capture-out", "f", "--input-script", "other.txt", "--exit-at-frame", "20"},
       "other.txt' line 2: cannot read '8 p1:start'", false},
      {"frame file that cannot be written", {"--capture-out", "blocked", "--exit-at-frame", "20"},
       "capture: failed to write frame", true},
      {"WAV on a full disk", {"--capture-wav", "/dev/full", "--exit-at-frame", "20"},
       "capture: cannot start WAV '/dev/full': No space left on device", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain"), "x", 1));
    const char other[] = "# start the game\n8 p1:start\n";
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("other.txt"), other, sizeof other - 1));
    ASSERT_EQ(mkdir(dir.file("blocked").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("blocked/frame_000005.png").c_str(), 0777), 0);
    ProgramRun r = RunProgram(dir, c.args);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(r.Has(c.message)) << r.err;
    EXPECT_EQ(r.Has("entering main loop"), c.started) << r.err;
    if (std::string(c.name) == "frame file that cannot be written") {
      // The loop stops at the failure instead of running to the exit frame.
      EXPECT_TRUE(r.Has("capture: 4 frames written")) << r.err;
      EXPECT_TRUE(r.Has("after 5 frames")) << r.err;
    }
  }
}

// An exit frame that is no whole number from 1 up would let the run go on
// for ever: the command line is refused with the usage, before anything runs.
TEST(CaptureRun, ExitFrameThatIsNoPositiveNumberIsRefused) {
  for (const char *value : {"0", "-5", "abc"}) {
    SCOPED_TRACE(value);
    skvtest::TempDir dir;
    ProgramRun r = RunProgram(dir, {"--capture-out", "frames", "--exit-at-frame", value});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(r.Has(std::string("--exit-at-frame expects a number of frames from 1 up, got '") + value + "'"))
        << r.err;
    EXPECT_TRUE(r.Has("usage: ")) << r.err;
    EXPECT_FALSE(r.Has("entering main loop")) << r.err;
    EXPECT_FALSE(skvtest::FileExists(dir.file("frames")));
  }
}

TEST(CaptureRun, FramedumpWritesWramRecordsPicturesAndVideoMemory) {
  skvtest::TempDir dir;
  ProgramRun r = RunProgram(dir, {"--framedump", "dumps", "--exit-at-frame", "3"},
                     {{"SDL_VIDEODRIVER", "dummy"},
                      {"DIDEDIRORO_FRAMEDUMP_PIXELS", "1"},
                      {"DIDEDIRORO_FRAMEDUMP_VIDEO", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.Has("framedump: writing to '" + dir.file("dumps") + "' frames 0..4294967295\n")) << r.err;
  std::vector<std::string> want;
  for (int f = 0; f < 3; f++)
    for (const char *suffix : {".bmp", ".json", "_cgram.bin", "_ppu.json", "_vram.bin", "_wram.bin"}) {
      char name[48];
      snprintf(name, sizeof name, "frame_%06d%s", f, suffix);
      want.push_back(name);
    }
  EXPECT_EQ(skvtest::ListDir(dir.file("dumps")), want);
  std::string wram = ReadText(dir.file("dumps/frame_000002_wram.bin"));
  ASSERT_EQ(wram.size(), 131072u);
  char crc[16];
  snprintf(crc, sizeof crc, "0x%08X", unsigned(crc32(0, reinterpret_cast<const Bytef *>(wram.data()), 131072)));
  EXPECT_NE(ReadText(dir.file("dumps/frame_000002.json")).find(crc), std::string::npos);
  EXPECT_EQ(ReadText(dir.file("dumps/frame_000002.bmp")).size(), 54u + 256 * 224 * 4);
  EXPECT_EQ(ReadText(dir.file("dumps/frame_000002_vram.bin")).size(), 65536u);
}

// One file of the frame dump fails as a full disk, a size limit or a
// broken device would fail it: the files before it are whole, the failing
// one never shows under its name (nor its temporary file), nothing is
// written after it, and the run ends at once with status 3 and the reason
// in its exit line.  The fault is installed in the child on the platform's
// file calls, by the name of the file.
skvtest::FsFault g_dump_fault;
const char *g_dump_fault_file;
void InstallDumpFault() { skvtest::InstallFsFault(g_dump_fault, g_dump_fault_file); }

std::vector<std::string> FrameFiles(int frame, const std::vector<std::string> &suffixes) {
  std::vector<std::string> names;
  for (const std::string &suffix : suffixes) {
    char name[48];
    snprintf(name, sizeof name, "frame_%06d%s", frame, suffix.c_str());
    names.push_back(name);
  }
  return names;
}

TEST(CaptureRun, AFrameDumpFileThatCannotBeWrittenEndsTheRun) {
  const std::vector<std::string> plain = {".json", "_wram.bin"};
  const std::vector<std::string> video = {".bmp", ".json", "_cgram.bin", "_ppu.json", "_vram.bin", "_wram.bin"};
  struct Case {
    const char *name;
    skvtest::FsFault fault;
    const char *file;    // of frame 1: frame 0 is whole
    bool pixels;
    std::vector<std::string> frame1;  // what frame 1 wrote before the failure
  } cases[] = {
      {"open fails", skvtest::FsFault::kOpen, "frame_000001_wram.bin", false, {".json"}},
      {"short write", skvtest::FsFault::kShortWrite, "frame_000001_wram.bin", false, {".json"}},
      {"close fails", skvtest::FsFault::kClose, "frame_000001.bmp", true, {".json", "_wram.bin"}},
      {"rename fails", skvtest::FsFault::kRename, "frame_000001_ppu.json", true,
       {".bmp", ".json", "_cgram.bin", "_vram.bin", "_wram.bin"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    g_dump_fault = c.fault;
    g_dump_fault_file = c.file;
    std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "dummy"}};
    if (c.pixels) env = {{"SDL_VIDEODRIVER", "dummy"}, {"DIDEDIRORO_FRAMEDUMP_PIXELS", "1"},
                         {"DIDEDIRORO_FRAMEDUMP_VIDEO", "1"}};
    ProgramRun r = RunProgram(dir, {"--framedump", "dumps", "--exit-at-frame", "4"}, env, InstallDumpFault);
    const std::string failed = dir.file("dumps/") + c.file, reason = skvtest::FsFaultReason(c.fault);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(r.Has("framedump: cannot write '" + failed + "': " + reason + "\n")) << r.err;
    EXPECT_TRUE(r.Has("exit: framedump cannot write '" + failed + "': " + reason + " after 2 frames\n")) << r.err;
    std::vector<std::string> want = FrameFiles(0, c.pixels ? video : plain);
    for (const std::string &name : FrameFiles(1, c.frame1)) want.push_back(name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(skvtest::ListDir(dir.file("dumps")), want);
    EXPECT_EQ(ReadText(dir.file("dumps/frame_000000_wram.bin")).size(), 131072u);
  }
}

// A folder that passes the check but takes no file (/proc, for root):
// the first file ends the run.
TEST(CaptureRun, AFrameDumpIntoAFolderThatTakesNoFileEndsTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "only root passes the folder check of /proc";
  skvtest::TempDir dir;
  ProgramRun r = RunProgram(dir, {"--framedump", "/proc", "--exit-at-frame", "3"}, {{"SDL_VIDEODRIVER", "dummy"}});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.Has("exit: framedump cannot write '/proc/frame_000000.json': ")) << r.err;
  EXPECT_TRUE(r.Has(" after 1 frames\n")) << r.err;
}

// --- Names that do not fit, and files cut short --------------------------------

// An absolute folder name of exactly `length` bytes below base, made of
// components short enough for the file system.
std::string FolderNamed(const std::string &base, size_t length) {
  std::string name = base;
  for (char c = 'a'; length - name.size() > 201; c++) name += "/" + std::string(200, c);
  name += "/" + std::string(length - name.size() - 1, 'z');
  return name;
}

// Every file below root, as a path relative to it.
std::vector<std::string> Tree(const std::string &root) {
  std::vector<std::string> all;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    all.push_back(it->path().string().substr(root.size()));
  std::sort(all.begin(), all.end());
  return all;
}

// A folder name of the length of its buffer less one, of the buffer's
// length, and of 600 bytes: each is written whole in the folder named, or
// refused with its reason before anything is made there; never is any
// file or folder made beside the one named (as a name cut to its buffer
// would).  A dump folder that is not there yet is made.
TEST(CaptureRun, AFolderNameIsWrittenWholeOrRefusedNeverCut) {
  enum Writer { kFramedump, kCaptureOut, kDumpDir, kScreenshotDir };
  struct Case {
    Writer writer;
    size_t length;
    bool refused;
  } cases[] = {
      {kFramedump, 511, false},   {kFramedump, 512, true},    {kFramedump, 600, true},
      {kCaptureOut, 1023, false}, {kCaptureOut, 1024, true},  {kCaptureOut, 600, false},
      {kDumpDir, 1023, false},    {kDumpDir, 1024, false},    {kDumpDir, 600, false},
      {kScreenshotDir, 1099, true}, {kScreenshotDir, 1100, true}, {kScreenshotDir, 600, false},
  };
  const char *const kWriterName[] = {"--framedump", "--capture-out", "DIDEDIRORO_DUMP_DIR", "DIDEDIRORO_SCREENSHOT_DIR"};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(kWriterName[c.writer]) + " of " + std::to_string(c.length) + " bytes");
    skvtest::TempDir dir;
    const std::string base = dir.file("n");
    const std::string named = FolderNamed(base, c.length);
    ASSERT_EQ(named.size(), c.length);
    // The folder is there beforehand, as a user makes it; the dump folder
    // only up to its parent.
    const std::string made = c.writer == kDumpDir ? named.substr(0, named.rfind('/')) : named;
    std::filesystem::create_directories(made);
    const std::vector<std::string> before = Tree(base);
    std::vector<std::string> args = {"--exit-at-frame", "3"};
    std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "dummy"}};
    const char script[] = "wait 1\ndump d2\nquit\n";
    switch (c.writer) {
      case kFramedump: args.insert(args.begin(), {"--framedump", named}); break;
      case kCaptureOut: args.insert(args.begin(), {"--capture-out", named, "--capture-size", "64x48"}); break;
      case kDumpDir:
        ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("run.script"), script, sizeof script - 1));
        args.insert(args.begin(), {"--script", "run.script"});
        env["DIDEDIRORO_DUMP_DIR"] = named;
        break;
      case kScreenshotDir: env["DIDEDIRORO_SCREENSHOT_DIR"] = named; break;
    }
    ProgramRun r = RunProgram(dir, args, env);
    std::vector<std::string> after = Tree(base), want = before;
    const std::string inside = named.substr(base.size()) + "/";
    if (c.refused) {
      EXPECT_EQ(r.status, 3) << r.err;
      const std::string told = c.writer == kFramedump
                                   ? "framedump: cannot write to '" + named + "': the name is " +
                                         std::to_string(c.length) + " bytes long; at most 511 fit\n"
                               : c.writer == kCaptureOut
                                   ? "capture: cannot create frame directory '" + named + "': the name is " +
                                         std::to_string(c.length) + " bytes long; at most 1023 fit\n"
                                   : "present log: path too long, not logging: '" + named;
      EXPECT_TRUE(r.Has(told)) << r.err;
      if (c.writer == kScreenshotDir)
        EXPECT_TRUE(r.Has("exit: present_log cannot write '" + named + "': File name too long after ")) << r.err;
      EXPECT_FALSE(r.Has("entering main loop") && c.writer != kScreenshotDir) << r.err;
      EXPECT_EQ(after, before) << "nothing is made, in the folder named or beside it";
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    // Everything new is inside the folder named.
    for (const std::string &p : after)
      if (std::find(before.begin(), before.end(), p) == before.end())
        EXPECT_EQ(p.compare(0, inside.size(), inside) == 0 || p + "/" == inside, true) << p;
    const char *first = c.writer == kFramedump ? "frame_000000_wram.bin"
                        : c.writer == kCaptureOut ? "frame_000001.png"
                        : c.writer == kDumpDir   ? "d2.wram.bin"
                                                 : "present_000000.ppm";
    EXPECT_TRUE(skvtest::FileExists(named + "/" + first)) << r.err;
  }
}

// A file of a capture or a script dump cut short (a full disk, a size
// limit) never keeps its final name, nor leaves its temporary file; the
// run ends with status 3 and that write's reason in its exit line.  The
// fault is installed in the child on the platform's file calls, by name.
TEST(CaptureRun, ACaptureOrDumpFileCutShortIsAbsentAndEndsTheRunWithItsReason) {
  const char script[] = "wait 2\ndump d2\nquit\n";
  struct Case {
    const char *name;
    const char *file;     // the file cut short
    const char *folder;   // where the run's files go, relative to its folder
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string reason;   // of the exit line, with {} for the folder's absolute path
    std::vector<std::string> left;  // what the folder holds afterwards
  } cases[] = {
      {"script dump", "d2.fb.bgrx", "dumps", {"--script", "run.script", "--exit-at-frame", "30"},
       {{"DIDEDIRORO_DUMP_DIR", "dumps"}},
       "exit: script dump d2 failed: cannot write 'dumps/d2.fb.bgrx': File too large after ",
       {"d2.apu.tsv", "d2.cgram.bin", "d2.dma.tsv", "d2.fb.bmp", "d2.info.json", "d2.oam.bin", "d2.ppuw.tsv",
        "d2.regs.json", "d2.sram.bin", "d2.vram.bin", "d2.wram.bin"}},
      {"PNG frame", "frame_000002.png", "frames", {"--capture-out", "frames", "--capture-size", "64x48",
       "--exit-at-frame", "5"}, {},
       "exit: capture: failed to write frame '{}/frame_000002.png': File too large after ", {"frame_000001.png"}},
      {"WAV", "cut.wav", "sound", {"--capture-wav", "sound/cut.wav", "--exit-at-frame", "40"}, {},
       "exit: capture: WAV sample write failed: File too large after ", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("run.script"), script, sizeof script - 1));
    if (std::string(c.name) == "WAV") ASSERT_EQ(mkdir(dir.file("sound").c_str(), 0777), 0);
    g_dump_fault = skvtest::FsFault::kShortWrite;
    g_dump_fault_file = c.file;
    std::map<std::string, std::string> env = c.env;
    env["SDL_VIDEODRIVER"] = "dummy";
    ProgramRun r = RunProgram(dir, c.args, env, InstallDumpFault);
    EXPECT_EQ(r.status, 3) << r.err;
    std::string reason = c.reason;
    if (size_t at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, dir.file(c.folder));
    EXPECT_TRUE(r.Has(reason)) << r.err;
    std::vector<std::string> left = skvtest::ListDir(dir.file(c.folder));
    std::vector<std::string> want = c.left;
    if (std::string(c.name) == "script dump") {
      // A cartridge without battery RAM has no .sram.bin.
      if (std::find(left.begin(), left.end(), "d2.sram.bin") == left.end()) std::erase(want, "d2.sram.bin");
    }
    EXPECT_EQ(left, want) << "the cut file and its temporary file are gone";
  }
}

// A trace file and a coverage journal named by a pipe nobody reads are
// refused at once, each told with its reason (an open that waited for a
// reader would never return: the child's guard would end it, and the test
// fail), and the run ends failed with the first of them.  The pipes stay
// as they were.
TEST(CaptureRun, ATraceOrJournalNamedByAPipeIsRefusedAndFailsTheRun) {
  skvtest::TempDir dir;
  const std::string trace = dir.file("trace.fifo"), journal = dir.file("journal.fifo");
  ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
  // The traces read their variable once a process: the child's must be
  // read afresh, whatever the test process ran before.
  ProgramRun r = RunProgram(dir, {"--capture-out", "cap", "--capture-every", "1000", "--exit-at-frame", "5"},
                            {{"DIDEDIRORO_WRAM_TRACE_FILE", trace}, {"DIDEDIRORO_TIER2_JOURNAL", journal}},
                            RtlStateTracesResetForTests);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.Has("[ram_trace] cannot open '" + trace + "': a pipe or socket is there, not a file\n")) << r.err;
  EXPECT_TRUE(r.Has("[coverage] cannot open journal: " + journal + ": a pipe or socket is there, not a file\n"))
      << r.err;
  EXPECT_TRUE(r.Has("exit: ")) << r.err;
  EXPECT_FALSE(r.Has("exit: RUN_FRAMES reached")) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(trace.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(journal.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
