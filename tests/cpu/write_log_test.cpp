// The write logs read their settings once per process, so every case runs
// in a fresh child process (death-test "threadsafe" style re-executes the
// test binary) with its environment set before the machine boots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/snes.h"
#include "cpu/write_log.h"
#include "support/fs_fault.h"
#include "support/test_support.h"

namespace {

class WriteLog : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Boots the demo ROM in the child; the settings must already be in place.
void BootChild() {
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");
  if (rom.empty() || !SnesInit(rom.data(), rom.size())) std::exit(3);
}

std::string ReadText(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!skvtest::ReadFileBytes(path, bytes)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

// A write log whose write fails is told and removed: a cut log would read
// as all the writes there were.
TEST_F(WriteLog, AFailedWriteIsToldAndTheLogRemoved) {
  const std::string path = "write_log_failing.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, path.c_str());
        setenv("DIDEDIRORO_WLOG_ADDR", ("0010:0020:" + path).c_str(), 1);
        BootChild();
        cpu_write8(&g_cpu, 0x7E, 0x0010, 0x11);
        cpu_write8(&g_cpu, 0x7E, 0x0011, 0x22);
        std::exit(skvtest::FileExists(path) ? 4 : 0);
      },
      testing::ExitedWithCode(0),
      "\\[wlog_addr\\] cannot write 'write_log_failing.txt': File too large; the log was removed\n");
  EXPECT_EQ(ReadText(path), "<missing>");
}

TEST_F(WriteLog, AddressRangeLogsCpuAndMachineWritesUpToTheCap) {
  // Paths are fixed: the child re-runs this body.
  const std::string path = "write_log_addr.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_WLOG_ADDR", ("0010:0020:" + path).c_str(), 1);
        setenv("DIDEDIRORO_WLOG_ADDR_CAP", "0x6", 1);  // base-0 parsing
        BootChild();
        CpuState *c = &g_cpu;
        cpu_write8(c, 0x7E, 0x0010, 0x11);  // "(none)" before any routine
        OvraneStackPush("routine_a");
        cpu_write8(c, 0x7E, 0x000F, 0x22);     // below the range
        cpu_write16(c, 0x00, 0x0020, 0xBEEF);  // low mirror, bank 0
        cpu_write16(c, 0x7F, 0x000F, 0x1234);  // its high byte lands on $0010
        cpu_write8(c, 0x12, 0x0015, 0x33);     // any bank counts, not only WRAM
        cpu_write8(c, 0x7E, 0x0021, 0x44);     // above the range
        // The WRAM port: the machine's own store to $7F:0018.
        cpu_write8(c, 0x00, 0x2181, 0x18);
        cpu_write8(c, 0x00, 0x2182, 0x00);
        cpu_write8(c, 0x00, 0x2183, 0x01);
        cpu_write8(c, 0x00, 0x2180, 0x55);
        snes_write(g_snes, 0x7E0300, 0x66);     // machine store outside the range
        cpu_write16(c, 0x7E, 0xFFFF, 0x0102);  // a wrapping word is one entry
        cpu_write8(c, 0x7E, 0x0011, 0x77);     // 6th counted write
        cpu_write8(c, 0x7E, 0x0012, 0x88);     // over the cap
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadText(path),
            "f0      7E:0010=11 w1 (none)\n"
            "f0      00:0020=BEEF w2 routine_a\n"
            "f0      7F:000F=1234 w2 routine_a\n"
            "f0      12:0015=33 w1 routine_a\n"
            "f0      7F:0018=55 w1 routine_a via=wmdata\n"
            "f0      7E:0011=77 w1 routine_a\n");
  std::remove(path.c_str());
}

TEST_F(WriteLog, StateDumpCarriesRegistersAndDirectPage) {
  const std::string path = "write_log_state.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_WLOG_ADDR", ("1000:1000:" + path).c_str(), 1);
        setenv("DIDEDIRORO_WLOG_STATE", "1", 1);
        BootChild();
        CpuState *c = &g_cpu;
        c->A = 0x1234;
        c->X = 0x0056;
        c->Y = 0x0078;
        c->S = 0x1FF0;
        c->D = 0x0100;
        c->DB = 0x7E;
        c->flag_m = 0;
        c->flag_x = 1;
        for (int i = 0; i < 0x30; i++) c->ram[0x0130 + i] = static_cast<uint8_t>(0xA0 + i);
        c->open_bus = 0x5A;
        cpu_write8(c, 0x7E, 0x1000, 0x99);
        // The dump's own reads leave the bus as the store left it.
        std::exit(c->open_bus == 0x99 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
  // D+$34.. holds $A4.. : p34 = byte at D+$36, then the word at D+$34.
  EXPECT_EQ(ReadText(path),
            "f0      7E:1000=99 w1 (none) A=1234 X=0056 Y=0078 S=1FF0 D=0100 DB=7E M=0 Xf=1 IPC=000000 "
            "p34=A6A5A4 p38=A9A8 p3C=ADAC p3E=AFAE p42=B2 p46=B6 p4A=BA p4E=BE p52=C2 p53=C3 p54=C5C4 "
            "p56=C6 p57=C7\n");
  std::remove(path.c_str());
}

// The dump reads the direct page without touching the machine: where it
// lies over I/O ($4210/$4211 clear on a read, $2180 moves the WRAM port)
// or undriven addresses the bytes show "--", and the run the diagnostic
// watches goes on as it would without it.  WRAM and plain ROM are shown.
TEST_F(WriteLog, StateDumpReadsTheDirectPageWithoutSideEffects) {
  struct Case {
    const char *what;
    uint16_t d;
  };
  static const Case kCases[] = {
      {"over $4210/$4211", 0x41DC},             // D+$34 = $4210
      {"over the WRAM port", 0x214C},           // D+$34 = $2180
      {"across the end of low WRAM", 0x1FCA},   // D+$35 = $1FFF, D+$36 = $2000
      {"over ROM", 0x7FCC},                     // D+$34 = $00:8000
  };
  std::vector<uint8_t> rom = skvtest::LoadRom("demo");  // LoROM: $00:8000 is byte 0
  ASSERT_GE(rom.size(), 0x8000u);
  // The dump's byte at an address as the test sees it: WRAM holds its
  // address's low byte (set below), ROM its bytes, the rest is "--".
  auto shown = [&](uint16_t at) -> std::string {
    char text[3];
    if (at < 0x2000) {
      std::snprintf(text, sizeof text, "%02X", at & 0xFF);
    } else if (at >= 0x8000) {
      std::snprintf(text, sizeof text, "%02X", rom[at - 0x8000]);
    } else {
      return "--";
    }
    return text;
  };
  static const struct {
    const char *name;
    std::vector<unsigned> d;
  } kFields[] = {{"p34", {0x36, 0x35, 0x34}}, {"p38", {0x39, 0x38}}, {"p3C", {0x3D, 0x3C}}, {"p3E", {0x3F, 0x3E}},
                 {"p42", {0x42}},             {"p46", {0x46}},       {"p4A", {0x4A}},       {"p4E", {0x4E}},
                 {"p52", {0x52}},             {"p53", {0x53}},       {"p54", {0x55, 0x54}}, {"p56", {0x56}},
                 {"p57", {0x57}}};
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    const std::string path = "write_log_state_side.txt";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          setenv("DIDEDIRORO_WLOG_ADDR", ("0E00:0E00:" + path).c_str(), 1);
          setenv("DIDEDIRORO_WLOG_STATE", "1", 1);
          BootChild();
          CpuState *c = &g_cpu;
          for (int i = 0; i < 0x2000; i++) c->ram[i] = static_cast<uint8_t>(i);
          c->D = k.d;
          g_snes->nmiFlag = 1;
          g_snes->irqFlag = 1;
          g_snes->ramAdr = 0x1234;
          cpu_write8(c, 0x7E, 0x0E00, 0x00);
          bool kept = g_snes->nmiFlag == 1 && g_snes->irqFlag == 1 && g_snes->ramAdr == 0x1234 && c->open_bus == 0x00;
          std::exit(kept ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
    std::string want = "f0      7E:0E00=00 w1 (none) A=";
    std::string text = ReadText(path);
    // No ASSERT in the loop: the child re-runs the body up to its case.
    EXPECT_EQ(text.compare(0, want.size(), want), 0) << text;
    std::string page;
    for (const auto &field : kFields) {
      page += " " + std::string(field.name) + "=";
      for (unsigned d : field.d) page += shown(static_cast<uint16_t>(k.d + d));
    }
    size_t at = text.find(" p34=");
    EXPECT_EQ(at == std::string::npos ? text : text.substr(at), page + "\n");
    std::remove(path.c_str());
  }
}

// The switch is on whenever it is set, whatever its value: an interpreted
// store must then dump the registers the interpreter holds at that step,
// not what CpuState held before the run.
TEST_F(WriteLog, InterpretedStoresDumpLiveRegistersWheneverTheStateSwitchIsSet) {
  // REP #$30; LDA #$1234; LDX #$0056; STA $1000; RTS
  static const uint8_t kCode[] = {0xC2, 0x30, 0xA9, 0x34, 0x12, 0xA2, 0x56, 0x00, 0x8D, 0x00, 0x10, 0x60};
  for (const char *value : {"1", "0", ""}) {
    SCOPED_TRACE(std::string("DIDEDIRORO_WLOG_STATE=") + value);
    const std::string path = "write_log_interp_state.txt";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
          setenv("DIDEDIRORO_WLOG_ADDR", ("1000:1000:" + path).c_str(), 1);
          setenv("DIDEDIRORO_WLOG_STATE", value, 1);
          BootChild();
          std::memcpy(g_cpu.ram + 0x3000, kCode, sizeof kCode);
          g_cpu.A = g_cpu.X = 0;
          g_cpu.DB = 0x7E;
          g_cpu.S = 0x1FF0;
          g_cpu.flag_e = 0;
          g_cpu.flag_i = 1;
          cpu_mirrors_to_p(&g_cpu);
          interp_bridge_run(&g_cpu, 0x7E3000);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::string text = ReadText(path);
    EXPECT_NE(text.find("7E:1000=34 w1 "), std::string::npos) << text;
    EXPECT_NE(text.find(" A=1234 X=0056 "), std::string::npos) << text;
    EXPECT_NE(text.find(" IPC=7E3008 "), std::string::npos) << text;
    std::remove(path.c_str());
  }
}

// Each case: the halt setting, one store, and whether the process ends.
enum StoreKind { kByte, kWord, kPort, kCapSpent };
struct HaltCase {
  const char *halt;
  StoreKind kind;
  uint8_t bank;
  uint16_t offset;
  uint16_t value;
  bool halts;
};

void RunHaltStore(const HaltCase &h) {
  CpuState *c = &g_cpu;
  switch (h.kind) {
    case kByte:
      cpu_write8(c, h.bank, h.offset, static_cast<uint8_t>(h.value));
      break;
    case kWord:
      cpu_write16(c, h.bank, h.offset, h.value);
      break;
    case kPort:  // the machine's own store through the WRAM port
      cpu_write8(c, 0x00, 0x2181, static_cast<uint8_t>(h.offset));
      cpu_write8(c, 0x00, 0x2182, static_cast<uint8_t>(h.offset >> 8));
      cpu_write8(c, 0x00, 0x2183, h.bank & 1);
      cpu_write8(c, 0x00, 0x2180, static_cast<uint8_t>(h.value));
      break;
    case kCapSpent:  // the one logged write goes elsewhere first
      cpu_write8(c, 0x7E, 0x0001, 0xFF);
      cpu_write8(c, h.bank, h.offset, static_cast<uint8_t>(h.value));
      break;
  }
}

TEST_F(WriteLog, HaltEndsTheProcessWhenTheWatchedByteGetsAtLeastTheMinimum) {
  const HaltCase cases[] = {
      {"10010:80", kByte, 0x7F, 0x0010, 0x80, true},    // $7F counts as $10000 + offset
      {"10010:80", kByte, 0x7F, 0x0010, 0x7F, false},   // below the minimum
      {"10010:80", kByte, 0x7E, 0x0010, 0xFF, false},   // the other bank
      {"0010:80", kByte, 0x80, 0x0010, 0x80, true},     // the low mirror of a high bank
      {"0010:80", kByte, 0x40, 0x0010, 0xFF, false},    // cartridge space is never WRAM
      {"0010:80", kWord, 0x7E, 0x000F, 0x9900, true},   // the word's high byte lands there
      {"0010:80", kWord, 0x7E, 0x000F, 0x7FFF, false},  // ... and is compared, not the low byte
      {"0000:01", kWord, 0x7E, 0xFFFF, 0x0100, true},   // a word at $FFFF wraps within the bank
      {"2000:00", kWord, 0x00, 0x1FFF, 0x0000, false},  // the mirror's $2000 is a register
      {"10020:40", kPort, 0x7F, 0x0020, 0x40, true},    // machine stores halt too
      {"0010:00", kCapSpent, 0x7E, 0x0010, 0x00, false},  // an unlogged write never halts
  };
  for (const HaltCase &h : cases) {
    SCOPED_TRACE(testing::Message() << h.halt << " at " << std::hex << int(h.bank) << ":" << h.offset);
    auto body = [&h] {
      setenv("DIDEDIRORO_WLOG_ADDR", "0000:FFFF:write_log_halt.txt", 1);
      setenv("DIDEDIRORO_WLOG_ADDR_HALT", h.halt, 1);
      if (h.kind == kCapSpent) setenv("DIDEDIRORO_WLOG_ADDR_CAP", "1", 1);
      BootChild();
      RunHaltStore(h);
      std::exit(0);
    };
    if (h.halts)
      EXPECT_EXIT(body(), testing::ExitedWithCode(kWlogHaltExitStatus),
                  "\\[wlog_addr\\] HALT: write of [0-9A-F]{2} to g_ram\\[[0-9A-F]{4,5}\\] at frame=0 func=\\(none\\) "
                  "IPC=000000 -- exiting for post-mortem");
    else
      EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
  }
  std::remove("write_log_halt.txt");
}

TEST_F(WriteLog, HaltMessageNamesTheByteOffsetAndRoutine) {
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_WLOG_ADDR", "0000:FFFF:write_log_halt_msg.txt", 1);
        setenv("DIDEDIRORO_WLOG_ADDR_HALT", "11F00:10", 1);
        BootChild();
        OvraneStackPush("watcher");
        cpu_write16(&g_cpu, 0x7F, 0x1EFF, 0x2A00);
        std::exit(0);
      },
      testing::ExitedWithCode(42),
      "HALT: write of 2A to g_ram\\[11F00\\] at frame=0 func=watcher IPC=000000 -- exiting for post-mortem");
  std::remove("write_log_halt_msg.txt");
}

TEST_F(WriteLog, ScopesOpenOnMatchingRoutinesAndCloseAtTheirFrame) {
  const std::string path = "write_log_scope.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_WLOG", path.c_str(), 1);
        setenv("DIDEDIRORO_WLOG_MAXCALLS", "2", 1);
        setenv("DIDEDIRORO_WLOG_FUNC_PREFIX", "wl_", 1);
        BootChild();
        CpuState *c = &g_cpu;
        OvraneStackPush("other");
        cpu_write8(c, 0x7E, 0x0001, 0x01);  // no scope: not logged
        c->A = 0x1234;
        c->X = 0x0005;
        c->Y = 0x0006;
        c->flag_m = 1;
        c->flag_x = 0;
        c->DB = 0x7E;
        c->PB = 0xC0;
        OvraneStackPush("wl_first");
        cpu_write8(c, 0x7E, 0x0002, 0xAB);
        OvraneStackPush("wl_inner");  // a scope is open: no second one
        cpu_write16(c, 0x00, 0x2100, 0x0F80);  // any target is logged
        OvraneStackPop();             // not the scope's frame
        cpu_write16(c, 0x7E, 0xFFFF, 0x0102);  // one line for a split word
        c->A = 0x4321;
        OvraneStackPop();
        OvraneStackPush("wl_empty");  // no writes: not counted
        OvraneStackPop();
        OvraneStackPush(
            "wl_second_with_a_very_long_name_that_runs_past_seventy_nine_characters_of_the_log_xyz");
        cpu_write8(c, 0x40, 0x0000, 0x09);
        OvraneStackPop();
        OvraneStackPush("wl_third");  // over the limit of two
        cpu_write8(c, 0x7E, 0x0003, 0x03);
        OvraneStackPop();
        std::exit(wlog_scope_available() ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadText(path),
            "# CALL 0 wl_first A=1234 X=0005 Y=0006 M=1 Xf=0 DB=7E PB=C0\n"
            "7E:0002=AB w1\n"
            "00:2100=0F80 w2\n"
            "7E:FFFF=0102 w2\n"
            "# EXIT 0 A=4321 X=0005 Y=0006 M=1 Xf=0 DB=7E\n"
            "# CALL 1 wl_second_with_a_very_long_name_that_runs_past_seventy_nine_characters_of_the_l A=4321 "
            "X=0005 Y=0006 M=1 Xf=0 DB=7E PB=C0\n"
            "40:0000=09 w1\n"
            "# EXIT 1 A=4321 X=0005 Y=0006 M=1 Xf=0 DB=7E\n");
  std::remove(path.c_str());
}

}  // namespace

namespace {

TEST_F(WriteLog, AbandonedFramesCloseTheirScope) {
  const std::string path = "write_log_unwind.txt";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_WLOG", path.c_str(), 1);
        setenv("DIDEDIRORO_WLOG_FUNC_PREFIX", "wl_", 1);
        BootChild();
        CpuState *c = &g_cpu;
        OvraneStackPush("outer");
        OvraneStackPush("wl_cut");
        cpu_write8(c, 0x7E, 0x0002, 0xAB);
        cpu_guest_scope_unwind();  // the frames are dropped without their pops
        cpu_write8(c, 0x7E, 0x0003, 0xCD);
        OvraneStackPush("a");
        OvraneStackPush("b");  // the depth the scope's frame had
        OvraneStackPop();
        OvraneStackPush("wl_next");  // a new scope can open
        cpu_write8(c, 0x7E, 0x0004, 0xEF);
        OvraneStackPop();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadText(path),
            "# CALL 0 wl_cut A=0000 X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n"
            "7E:0002=AB w1\n"
            "# EXIT 0 A=0000 X=0000 Y=0000 M=1 Xf=1 DB=00\n"
            "# CALL 1 wl_next A=0000 X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n"
            "7E:0004=EF w1\n"
            "# EXIT 1 A=0000 X=0000 Y=0000 M=1 Xf=1 DB=00\n");
  std::remove(path.c_str());
}

}  // namespace
