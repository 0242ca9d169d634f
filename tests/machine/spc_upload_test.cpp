// Sound-program upload from the direct page: the tone ROM's sound program,
// handed over through each upload entry, plays as it does when the ROM
// uploads it through the ports itself; the live form brings a running
// driver back to the boot program first; the plain form leaves a running
// program where it is; every budget and a damaged stream fail with their
// messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apu/dsp_sound_test_util.h"
#include "support/machine_helpers.h"
#include "support/rom_runner.h"
#include "machine/io_regs.h"
#include "machine/rtl.h"

using namespace dsptest;

namespace {

struct Block {
  uint16_t dst;
  std::vector<uint8_t> bytes;
};
// Length, address and bytes of each block, then the end block.
std::vector<uint8_t> Stream(const std::vector<Block> &blocks, uint16_t entry) {
  std::vector<uint8_t> s;
  auto word = [&](uint16_t w) {
    s.push_back(static_cast<uint8_t>(w));
    s.push_back(static_cast<uint8_t>(w >> 8));
  };
  for (const Block &b : blocks) {
    word(static_cast<uint16_t>(b.bytes.size()));
    word(b.dst);
    s.insert(s.end(), b.bytes.begin(), b.bytes.end());
  }
  word(0);
  word(entry);
  return s;
}

// Small SPC700 programs at $0400.
const std::vector<uint8_t> kBackToBootOnFF = {0xE4, 0xF4, 0x68, 0xFF, 0xD0, 0xFA, 0x5F, 0xC0, 0xFF};
// mov a,$F4 / cmp a,#$FF / bne -6 / jmp $FFC0
const std::vector<uint8_t> kSpinReporting77 = {0x8F, 0x77, 0xF4, 0x2F, 0xFE};  // mov $F4,#$77 / bra self
const std::vector<uint8_t> kFakeReady = {0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x2F, 0xFE};
// mov $F4,#$AA / mov $F5,#$BB / bra self: looks ready, never answers

void AdvanceOneFrame() { g_cpu.master_clock += kFrameClocks; }

ToneShape ToneOf(const std::vector<DspFrame> &frames) { return analyseTone(channel(frames, 0)); }

// The tone as the ROM plays it after its own upload through the ports.
const ToneShape &RomTone() {
  static ToneShape shape;
  static bool done;
  if (done) return shape;
  done = true;
  RtlApuUseMasterClock(true, 0);
  snes_free(g_snes);  // the runner makes the process's machine its own
  g_snes = nullptr;
  skvtest::RomRunner rom;
  if (!rom.BootRom("dsp_tone")) return shape;
  std::vector<DspFrame> frames;
  for (int f = 0; f < 180; f++) {
    rom.Frame();
    drainFrames(rom.snes()->apu->dsp, frames);
  }
  shape = ToneOf(frames);
  return shape;
}

// Lengths within a few samples: the programs' waits count a 100 Hz timer
// whose phase depends on when the program started.
void ExpectSameTone(const ToneShape &got, const ToneShape &ref) {
  expectTone(got);
  EXPECT_EQ(got.start - got.markerEnd, ref.start - ref.markerEnd);
  EXPECT_NEAR(got.hz, ref.hz, 1.0);
  EXPECT_NEAR(got.attackPeak, ref.attackPeak, 4);
  EXPECT_NEAR(got.sustained, ref.sustained, 8);
  EXPECT_EQ(got.echoOnset - got.start, ref.echoOnset - ref.start);
  EXPECT_NEAR(got.release - got.start, ref.release - ref.start, 8);
  EXPECT_NEAR(got.end - got.release, ref.end - ref.release, 8);
}

class SpcUpload : public mtest::MachineTest {
 protected:
  RtlGameInfo table{};
  Snes *s = nullptr;
  Apu *apu = nullptr;
  void SetUp() override { Start(skvtest::LoadRom("map_lorom")); }
  void Start(const std::vector<uint8_t> &image) {
    RtlApuUseMasterClock(true, 0);
    table.title = "spcupload";
    table.run_frame = AdvanceOneFrame;
    RtlRegisterGame(&table);
    s = Boot(image);
    apu = s->apu;
  }
  void TearDown() override {
    RtlRegisterGame(nullptr);
    MachineTest::TearDown();
  }
  // Puts the stream at `at` (WRAM) and its long pointer at the direct page.
  void StreamInWram(const std::vector<uint8_t> &stream, uint32_t at = 0x7E4000) {
    for (size_t i = 0; i < stream.size(); i++) g_ram[(at + i) & 0x1FFFF] = stream[i];
    PointAt(at);
  }
  void PointAt(uint32_t at) {
    g_cpu.D = 0x0100;
    g_ram[0x100] = static_cast<uint8_t>(at);
    g_ram[0x101] = static_cast<uint8_t>(at >> 8);
    g_ram[0x102] = static_cast<uint8_t>(at >> 16);
  }
  // Loads one of the programs above at $0400 and starts it, through the
  // boot program's direct start.
  void RunDriver(const std::vector<uint8_t> &program) {
    StreamInWram(Stream({{0x0400, program}}, 0x0400), 0x7E5000);
    ASSERT_EQ(RtlUploadSpcImageFromDp(), 1);
    RtlRunFrame(0);
    ASSERT_GE(apu->spc->pc, 0x0400);
    ASSERT_LT(apu->spc->pc, 0x0400 + program.size());
  }
  std::vector<DspFrame> Play(int frames) {
    std::vector<DspFrame> out;
    for (int f = 0; f < frames; f++) {
      RtlRunFrame(0);
      drainFrames(apu->dsp, out);
    }
    return out;
  }
};

}  // namespace

TEST_F(SpcUpload, ToneProgramPlaysAsWhenTheRomUploadsIt) {
  std::vector<uint8_t> image = toneImage();
  ASSERT_FALSE(image.empty());
  const ToneShape ref = RomTone();
  {
    SCOPED_TRACE("the ROM's own upload");
    expectTone(ref);
  }
  std::vector<uint8_t> stream = Stream({{0x0200, image}}, 0x0200);

  // A LoROM image with the stream at $01:FF80: it runs off the end of the
  // bank and goes on at $02:8000.
  std::vector<uint8_t> banked = mtest::MakeImage(0x20000, {mtest::HeaderSpec{}});
  const size_t kFirst = 0xFF80, kRest = 0x10000;  // file offsets of $01:FF80 and $02:8000
  for (size_t i = 0; i < stream.size(); i++) banked[i < 0x80 ? kFirst + i : kRest + (i - 0x80)] = stream[i];

  enum Entry { kPlain, kLive, kHandler };
  struct Case {
    const char *what;
    Entry entry;
    bool fromRom;
    bool driverFirst;  // a driver runs and returns to the boot program on $FF
  } cases[] = {
      {"plain, boot program waiting, stream in WRAM", kPlain, false, false},
      {"live, boot program waiting, stream in ROM across a bank end", kLive, true, false},
      {"the handler, boot program waiting", kHandler, false, false},
      {"live, a driver running that goes back to the boot program", kLive, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.fromRom ? banked : skvtest::LoadRom("map_lorom"));
    if (c.driverFirst) {
      RunDriver(kBackToBootOnFF);
      WriteReg(0x2140, 0xFF);  // queued: the upload runs it out first
    }
    if (c.fromRom)
      PointAt(0x01FF80);
    else
      StreamInWram(stream);
    g_cpu.A = 0x12FF;
    g_cpu.X = 0x34;
    g_cpu.Y = 0x56;
    g_cpu.flag_z = 0;
    g_cpu.flag_n = 1;
    g_cpu.flag_c = 0;
    g_cpu.flag_v = 1;
    int ok = c.entry == kPlain ? RtlUploadSpcImageFromDp()
                               : c.entry == kLive ? RtlUploadSpcImageFromDpLive() : RtlHandleSpcUpload();
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), apu->ram + 0x0200));
    EXPECT_EQ(apu_portQueueDepth(apu), 0u);
    if (c.entry == kHandler) {
      EXPECT_EQ(g_cpu.A, 0x1200);
      EXPECT_EQ(g_cpu.X, 0);
      EXPECT_EQ(g_cpu.Y, 0);
      EXPECT_EQ(cpu_mirrors_to_p(&g_cpu) & 0xC3, 0x03) << "Z and C set, N and V clear";
    } else {
      EXPECT_EQ(g_cpu.A, 0x12FF) << "the upload entries leave the registers alone";
    }
    ExpectSameTone(ToneOf(Play(40)), ref);
  }
}

// A program started straight from the boot program gets the registers the
// boot program would enter it with: A = Y = 0 and the stack at $01EF when
// the stack pointer was still 0 (as at reset); a stack already set stays.
TEST_F(SpcUpload, ABootProgramStartEntersWithTheBootProgramsRegisters) {
  struct Case {
    uint8_t sp, want_sp;
  } cases[] = {{0x00, 0xEF}, {0xCF, 0xCF}};
  for (const Case &c : cases) {
    Start(skvtest::LoadRom("map_lorom"));
    ASSERT_EQ(apu->cycles, 0u);
    ASSERT_EQ(apu->spc->sp, 0);  // at reset
    apu->spc->sp = c.sp;
    apu->spc->a = 0x12;
    apu->spc->y = 0x34;
    StreamInWram(Stream({{0x0400, kSpinReporting77}}, 0x0400));
    ASSERT_EQ(RtlUploadSpcImageFromDp(), 1);
    EXPECT_EQ(apu->spc->pc, 0x0400);
    EXPECT_EQ(apu->spc->sp, c.want_sp) << int(c.sp);
    EXPECT_EQ(apu->spc->a, 0);
    EXPECT_EQ(apu->spc->y, 0);
  }
}

// The plain form on a running program only places the bytes and clears
// the ports: the program goes on where it was.
TEST_F(SpcUpload, PlainFormLeavesARunningProgramWhereItIs) {
  RunDriver(kSpinReporting77);
  ASSERT_EQ(apu->portOut[0], 0x77);
  WriteReg(0x2141, 0x99);
  StreamInWram(Stream({{0x0300, {1, 2, 3}}, {0xFFFE, {4, 5, 6}}}, 0x0300));
  ASSERT_EQ(RtlUploadSpcImageFromDp(), 1);
  EXPECT_EQ(apu->ram[0x0300], 1);
  EXPECT_EQ(apu->ram[0x0302], 3);
  EXPECT_EQ(apu->ram[0xFFFE], 4);
  EXPECT_EQ(apu->ram[0xFFFF], 5);
  EXPECT_EQ(apu->ram[0x0000], 6) << "audio RAM addresses wrap";
  EXPECT_EQ(apu->portOut[0], 0);
  EXPECT_EQ(apu->portIn[1], 0);
  EXPECT_GE(apu->spc->pc, 0x0400);
  EXPECT_LT(apu->spc->pc, 0x0405);
}

// Each budget that runs out, and a stream without an end block, fails the
// upload with its own line; a damaged stream touches nothing.
TEST_F(SpcUpload, FailuresNameTheirCause) {
  std::vector<uint8_t> endless;
  for (int i = 0; i < 514; i++) endless.insert(endless.end(), {1, 0, 0x00, 0x06, 0xEE});
  std::vector<uint8_t> justEnough = endless;
  justEnough.resize(513 * 5);
  justEnough.insert(justEnough.end(), {0, 0, 0, 0});
  struct Case {
    const char *what;
    std::vector<uint8_t> driver;  // run first, when given
    bool queueFar;                // a port write queued 0x500000 cycles ahead
    bool live;
    std::vector<uint8_t> stream;
    int result;
    std::string message;  // the start of what is printed
  } cases[] = {
      {"no end block within 513 blocks", {}, false, true, endless, 0, "[apu] bad SPC upload stream at 7E:4000\n"},
      {"513 blocks and the end block", {}, false, false, justEnough, 1, ""},
      {"queued write beyond the queue budget", {}, true, false, Stream({{0x0600, {0xEE}}}, 0), 0,
       "[apu] queued port events did not reach upload boundary\n"},
      {"a driver that never returns to the boot program", kSpinReporting77, false, true,
       Stream({{0x0600, {0xEE}}}, 0x0600), 0, "[apu] SPC transfer-ready timeout pc=040"},
      {"a driver that looks ready and never answers", kFakeReady, false, true, Stream({{0x0600, {0xEE}}}, 0x0600),
       0, "[apu] SPC transfer terminator timed out\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start(skvtest::LoadRom("map_lorom"));
    if (!c.driver.empty()) RunDriver(c.driver);
    if (c.queueFar) {
      RtlApuLock();
      ASSERT_EQ(apu_enqueuePortWriteAt(apu, 2, 0x5A, apu->cycles + 0x500000), 1);
      RtlApuUnlock();
    }
    StreamInWram(c.stream);
    apu->ram[0x0600] = 0x11;
    testing::internal::CaptureStderr();
    int got = c.live ? RtlUploadSpcImageFromDpLive() : RtlUploadSpcImageFromDp();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    }
    if (c.result == 0 && c.message.find("terminator") == std::string::npos) {
      EXPECT_EQ(apu->ram[0x0600], 0x11) << "nothing copied";
    }
  }
}
