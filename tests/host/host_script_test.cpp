// The automation script: button lists, byte texts, the loader's handling of
// good and bad lines, and the tick that plays the entries frame by frame.
#include "host/host_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/host_commands.h"
#include "host/host_local.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "support/test_support.h"

namespace {

class Script : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptFree();
    ConfigResetForTests();
    HostCommandsResetForTests();
    memset(g_ram, 0, kWramSize);
    snes_frame_counter = 77;
  }
  void TearDown() override {
    ScriptFree();
    ConfigResetForTests();
  }

  // Loads text as a script file; returns what the loader wrote to stderr.
  std::string Load(const std::string &text) {
    std::string path = dir.file("run.script");
    EXPECT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size()));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LoadInputScript(path.c_str()));
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }

  // Results of n ticks.
  std::vector<uint32_t> Ticks(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; i++) out.push_back(TickScript());
    return out;
  }

  skvtest::TempDir dir;
};

TEST_F(Script, ButtonMasks) {
  struct Case {
    const char *text;
    uint32_t mask;
    const char *message;
  };
  const std::string long_part(32, 'a');
  const std::string part31 = std::string(31, 'q');
  const Case cases[] = {
      {"b", 0x001, ""},
      {"start", 0x008, ""},
      {"up+down+left+right", 0x0F0, ""},
      {"x,y|l+r", 0xE02, ""},
      {"p1:r", 0x800, ""},
      {"p2:a", 0x100000, ""},
      // A player prefix belongs to the part it begins.
      {"p2:a+b", 0x100001, ""},
      {"p2:a+p2:b", 0x101000, ""},
      {"a,,b", 0, ""},
      {"+a", 0, ""},
      {"a+", 0x100, ""},  // a separator at the very end is ignored
      {"A", 0, "script: unknown button 'A'\n"},
      {"a+jump", 0x100, "script: unknown button 'jump'\n"},
      {"p3:a", 0, "script: unknown button 'p3:a'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseButtonMask(c.text), c.mask);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  // Parts of 32 characters or more void the whole list; 31 is still a name.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ParseButtonMask(("a+" + long_part).c_str()), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ParseButtonMask(("a+" + part31).c_str()), 0x100u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: unknown button '" + part31 + "'\n");
}

TEST_F(Script, HexByteTexts) {
  struct Case {
    uint32_t offset;
    const char *text;
    std::vector<uint8_t> bytes;  // empty = refused
  };
  const Case cases[] = {
      {0x100, "00aBFf", {0x00, 0xAB, 0xFF}},
      {0x1FFFE, "0102", {0x01, 0x02}},  // ends exactly at the end of WRAM
      {0x1FFFF, "0102", {}},
      {0x20000, "01", {}},
      {0xFFFFFFFF, "01", {}},  // no wrap-around of offset + count
      {0, "", {}},
      {0, "abc", {}},
      {0, "0g", {}},
      {0, "0x12", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    size_t count = 99;
    uint8_t *b = ParseHexBytes(c.offset, c.text, &count);
    if (c.bytes.empty()) {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(count, 0u);
    } else {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(b, b + count), c.bytes);
    }
    free(b);
  }
}

// Every line the loader cannot read is told once, with its number, and
// makes no entry; only a bad turbo, renderer or dump line fails the script,
// with its own reason.
TEST_F(Script, LoaderLines) {
  struct Case {
    std::string text;
    std::string messages;
    int entries;
    const char *failure;  // ScriptFailureReason(); empty = not failed
  };
  const Case cases[] = {
      {"wait 30\nwait 30\npress a\n", "", 1, ""},
      {"# a comment\n\n   \t\npress a # hold b\n", "", 1, ""},
      {"turbo on\nturbo off\nscreenshot\nrenderer toggle\nreset\nquit\ndump here\n", "", 7, ""},
      {"loadstate\nsavestate 12\n", "", 2, ""},
      {"turbo maybe\npress a\n", "script: expected 'turbo on' or 'turbo off' on line 1: turbo maybe\n", 1,
       "script line 1 refused: expected 'turbo on' or 'turbo off'"},
      {"press a\nrenderer flip\nturbo x\n",
       "script: expected 'renderer toggle' on line 2: renderer flip\n"
       "script: expected 'turbo on' or 'turbo off' on line 3: turbo x\n",
       1, "script line 2 refused: expected 'renderer toggle'"},
      {"until 1FFFF == 1\n", "", 1, ""},
      {"until16 1FFFF == 1\n", "script: bad until16 line 1: until16 1FFFF == 1\n", 0, ""},
      {"until 100 >= 1\nuntil 100 ==\nuntil zz == 1\n",
       "script: bad until line 1: until 100 >= 1\nscript: bad until line 2: until 100 ==\n"
       "script: bad until line 3: until zz == 1\n",
       0, ""},
      // Byte texts that are not whole hexadecimal bytes inside WRAM, and
      // lines without their address or bytes.
      {"poke 100 ABC\npoke 100 zz\npoke 1FFFF 0102\nforcepoke 100\npokefor 10\n",
       "script: bad poke line 1: poke 100 ABC\nscript: bad poke line 2: poke 100 zz\n"
       "script: bad poke line 3: poke 1FFFF 0102\nscript: bad forcepoke line 4: forcepoke 100\n"
       "script: bad pokefor line 5: pokefor 10\n",
       0, ""},
      {"poke zz 12\npoke 7e0010\nforcepoke\npokefor 10 01 x\n",
       "script: bad poke line 1: poke zz 12\nscript: bad poke line 2: poke 7e0010\n"
       "script: bad forcepoke line 3: forcepoke\nscript: bad pokefor line 4: pokefor 10 01 x\n",
       0, ""},
      {"poke 1FFFE 0102\nforcepoke 0 ff\npokefor 10 01 0\npokefor 10 01 -3\n", "", 4, ""},
      // A slot that is no number would load (or overwrite) slot 0, and one
      // past the quick slot (12) another slot.
      {"loadstate banana\nsavestate -1\nloadstate 3x\nsavestate 99\nloadstate 13\n",
       "script: bad loadstate line 1: loadstate banana\nscript: bad savestate line 2: savestate -1\n"
       "script: bad loadstate line 3: loadstate 3x\nscript: bad savestate line 4: savestate 99\n"
       "script: bad loadstate line 5: loadstate 13\n",
       0, ""},
      {"jump 3\nPRESS a\n", "script: unknown command 'jump' on line 1\nscript: unknown command 'PRESS' on line 2\n", 0,
       ""},
      // A press runs only when its whole list is buttons.
      {"press z\npress a+jump 2\npress a,,b\npress +\n",
       "script: unknown button 'z' on line 1: press z\nscript: unknown button 'jump' on line 2: press a+jump 2\n"
       "script: bad press line 3: press a,,b\nscript: bad press line 4: press +\n",
       0, ""},
      // Frame counts are whole decimal numbers that fit in 31 bits.
      {"wait -5\nwait 1x\nwait\nwait 2147483648\npress a\n",
       "script: bad wait line 1: wait -5\nscript: bad wait line 2: wait 1x\nscript: bad wait line 3: wait\n"
       "script: bad wait line 4: wait 2147483648\n",
       1, ""},
      {"press a -1\npress a 3f\npress a 99999999999\npress a 2147483647\npress a 0\n",
       "script: bad press line 1: press a -1\nscript: bad press line 2: press a 3f\n"
       "script: bad press line 3: press a 99999999999\n",
       2, ""},
      {"until 100 == 1 -1\nuntil 100 == 1 10s\nuntil 100 == 1 2147483648\nuntil 100 == 1 2147483647\n",
       "script: bad until line 1: until 100 == 1 -1\nscript: bad until line 2: until 100 == 1 10s\n"
       "script: bad until line 3: until 100 == 1 2147483648\n",
       1, ""},
      // A dump whose name the dump refuses (or would cut) writes no file;
      // the line says what is wrong with the name.
      {"dump\nquit\n", "script: bad dump line 1: dump: a dump needs a name\n", 1,
       "script line 1 refused: a dump needs a name"},
      {"quit\ndump a/b\ndump ..\ndump " + std::string(64, 'n') + "\n",
       "script: bad dump line 2: dump a/b: a dump name cannot hold '/'\n"
       "script: bad dump line 3: dump ..: a dump name cannot be '.' or '..'\n"
       "script: bad dump line 4: dump " + std::string(64, 'n') + ": a dump name is at most 63 characters\n",
       1, "script line 2 refused: a dump name cannot hold '/'"},
      {"dump a\\b\n", "script: bad dump line 1: dump a\\b: a dump name cannot hold '\\'\n", 0,
       "script line 1 refused: a dump name cannot hold '\\'"},
      {"dump .\n", "script: bad dump line 1: dump .: a dump name cannot be '.' or '..'\n", 0,
       "script line 1 refused: a dump name cannot be '.' or '..'"},
      {"dump nodir/x\n", "script: bad dump line 1: dump nodir/x: a dump name cannot hold '/'\n", 0,
       "script line 1 refused: a dump name cannot hold '/'"},
      {"dump " + std::string(63, 'n') + "\ndump .x\ndump ..x\n", "", 3, ""},
      // A word more than the command takes: the line is not what was
      // meant ("poke 10 12 34" would poke one byte).
      {"poke 10 12 34\nwait 2 3\nquit now\npress a 2 3\nuntil 100 == 1 5 6\nscreenshot x\nreset # now\n",
       "script: bad poke line 1: poke 10 12 34\nscript: bad wait line 2: wait 2 3\nscript: bad quit line 3: quit now\n"
       "script: bad press line 4: press a 2 3\nscript: bad until line 5: until 100 == 1 5 6\n"
       "script: bad screenshot line 6: screenshot x\n",
       1, ""},
      {"turbo on off\n", "script: expected 'turbo on' or 'turbo off' on line 1: turbo on off\n", 0,
       "script line 1 refused: expected 'turbo on' or 'turbo off'"},
      {"dump my title\n", "script: bad dump line 1: dump my title: a dump name is one word\n", 0,
       "script line 1 refused: a dump name is one word"},
      // Numbers count every line, comments, blank and overlong ones too;
      // outside bytes are quoted.
      {"# c\n\n" + std::string(300, ' ') + "x\nwait x\njump\x1b[2J\n",
       "script: line 3 is longer than 255 characters: " + std::string(80, ' ') +
           "...\nscript: bad wait line 4: wait x\nscript: unknown command 'jump\\x1b[2J' on line 5\n",
       0, ""},
      // Counts above 2147483647 are refused wherever a count goes: a
      // pokefor that long would poke for ever.  Below 1 is one frame.
      {"pokefor 10 01 4294967296\npokefor 10 01 99999999999999999999\npokefor 10 01 -2147483649\n"
       "pokefor 10 01 2147483647\npokefor 10 01 -2147483648\n",
       "script: bad pokefor line 1: pokefor 10 01 4294967296\n"
       "script: bad pokefor line 2: pokefor 10 01 99999999999999999999\n"
       "script: bad pokefor line 3: pokefor 10 01 -2147483649\n",
       2, ""},
      // A value wider than the bytes compared can never be read there.
      {"until 100 == 100\nuntil 100 != ff\nuntil16 100 == 10000\nuntil16 100 != ffff\n",
       "script: bad until line 1: until 100 == 100: VALUE is more than one byte (until16 compares two)\n"
       "script: bad until16 line 3: until16 100 == 10000: VALUE is more than two bytes\n",
       2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Load(c.text), c.messages);
    EXPECT_EQ(ScriptEntryCount(), c.entries);
    EXPECT_EQ(ScriptFailed(), c.failure[0] != 0);
    EXPECT_EQ(ScriptQuitting(), c.failure[0] != 0);
    EXPECT_STREQ(ScriptFailureReason(), c.failure);
  }
}

// A line C text would read in part, the part before its 256th character
// or before a NUL byte, is refused whole: what was left out may change
// what it says.  255 characters, and a CR before the line break, are fine.
TEST_F(Script, LinesReadInPartAreRefusedWhole) {
  const std::string poke = "poke 200 " + std::string(400, 'a');  // 200 bytes, 409 characters
  const std::string fits = "wait 1" + std::string(249, ' ');     // 255 characters
  struct Case {
    std::string text;
    std::string messages;
    int entries;
  } cases[] = {
      {poke + "\n", "script: line 1 is longer than 255 characters: " + poke.substr(0, 80) + "...\n", 0},
      {"wait 1" + std::string(250, ' ') + "quit\npress b\n",
       "script: line 1 is longer than 255 characters: wait 1" + std::string(74, ' ') + "...\n", 1},
      {fits + "\r\n" + fits + "\npress b", "", 1},
      {std::string("\0quit\npress a\n", 14), "script: line 1 holds a NUL byte: \\x00quit\n", 1},
      {std::string("wait 1\0quit\n", 12), "script: line 1 holds a NUL byte: wait 1\\x00quit\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Load(c.text), c.messages);
    EXPECT_EQ(ScriptEntryCount(), c.entries);
    EXPECT_FALSE(ScriptFailed());
  }
  // Nothing of the refused poke reaches work RAM.
  Load(poke + "\npress b\n");
  Ticks(3);
  EXPECT_EQ(g_ram[0x200], 0);
}

// A file is read as its writer's editor shows it: a byte-order mark at its
// start is no part of the first command, a lone CR ends a line as LF and
// CR LF do, and a message quotes a line's bytes that are not printable
// ASCII escaped, so what it refused shows (a mark or a no-break space
// printed raw looks like nothing or a blank).  Each row is the same three
// steps, or says what it lost; the ticks show when the presses come.
TEST_F(Script, FileBytesAreReadAsWritten) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<uint32_t> steps = {0, 0, 0x100, 0, 1, 1, 0, 0};  // wait 2, press a, press b 2
  const std::string fits = "wait 2" + std::string(249, ' ');         // 255 characters
  struct Case {
    const char *name;
    std::string text;
    std::string messages;
    std::vector<uint32_t> ticks;
  } cases[] = {
      {"LF", "wait 2\npress a\npress b 2\n", "", steps},
      {"CR LF", "wait 2\r\npress a\r\npress b 2\r\n", "", steps},
      {"lone CR", "wait 2\rpress a\rpress b 2\r", "", steps},
      {"mixed", "wait 2\r\npress a\rpress b 2\n", "", steps},
      {"empty lines of each kind", "\r\n\r\r\nwait 2\r\rpress a\n\rpress b 2", "", steps},
      {"mark and LF", bom + "wait 2\npress a\npress b 2\n", "", steps},
      {"mark and CR LF", bom + "wait 2\r\npress a\r\npress b 2\r\n", "", steps},
      {"mark and lone CR", bom + "wait 2\rpress a\rpress b 2\r", "", steps},
      {"a mark is no character of the line", bom + fits + "\npress a\npress b 2\n", "", steps},
      {"only a mark", bom, "", {0, 0}},
      // Lines are numbered as they end.
      {"numbers after lone CRs", "wait 2\rjump\rpress a\rpress b 2\r", "script: unknown command 'jump' on line 2\n",
       steps},
      // Half a mark is the line's own bytes.
      {"half a mark", "\xEF\xBBwait 2\npress a\npress b 2\n", "script: unknown command '\\xef\\xbbwait' on line 1\n",
       {0x100, 0, 1, 1, 0}},
      {"a mark past the start", "wait 2\n" + bom + "press a\npress b 2\n",
       "script: unknown command '\\xef\\xbb\\xbfpress' on line 2\n", {0, 0, 1, 1, 0}},
      {"a no-break space", "wait\xC2\xA0" "2\npress a\n", "script: unknown command 'wait\\xc2\\xa02' on line 1\n",
       {0x100, 0}},
      {"a quoted line", "wait 2\npoke 10 " + bom + "12\npress a\npress b 2\n",
       "script: bad poke line 2: poke 10 \\xef\\xbb\\xbf12\n", steps},
      {"a quoted button", "press a+\xC3\xA9\n", "script: unknown button '\\xc3\\xa9' on line 1: press a+\\xc3\\xa9\n",
       {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.text), c.messages);
    EXPECT_EQ(Ticks(int(c.ticks.size())), c.ticks);
    EXPECT_FALSE(ScriptFailed());
  }
}

// A script that cannot be read is no script: the start-up fails the run.
TEST_F(Script, FilesThatCannotBeRead) {
  const std::string gone = dir.file("gone.script"), folder = dir.file("folder.script");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  for (const auto &[path, why] : {std::make_pair(gone, "it does not exist"),
                                   std::make_pair(folder, "it is a folder, not a file")}) {
    SCOPED_TRACE(path);
    Load("press a\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadInputScript(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open '" + path + "': " + why + "\n");
    EXPECT_EQ(ScriptEntryCount(), 0);
    EXPECT_EQ(TickScript(), 0u);
  }
}

TEST_F(Script, WaitsAddUpAndAPressHoldsItsFrames) {
  Load("wait 30\nwait 30\npress b+p2:x 3\npress start\n");
  std::vector<uint32_t> t = Ticks(68);
  for (int i = 0; i < 60; i++) ASSERT_EQ(t[i], 0u) << i;
  const uint32_t mask = 0x001 | (0x200 << 12);
  EXPECT_EQ(t[60], mask);
  EXPECT_EQ(t[61], mask);
  EXPECT_EQ(t[62], mask);
  EXPECT_EQ(t[63], 0u);  // the press's end
  EXPECT_EQ(t[64], 0x008u);
  EXPECT_EQ(t[65], 0u);
  EXPECT_EQ(t[66], 0u);  // past the last entry
  EXPECT_EQ(ScriptControllerBits(), 3u);
  EXPECT_FALSE(ScriptQuitting());
}

// Long waits stop at the longest delay: a sum that wrapped negative would
// run the press at once.
TEST_F(Script, WaitsSaturateInsteadOfWrapping) {
  Load("wait 2147483647\nwait 2147483647\nwait 5\npress a\n");
  EXPECT_EQ(ScriptEntryCount(), 1);
  for (uint32_t t : Ticks(3)) EXPECT_EQ(t, 0u);
}

TEST_F(Script, ImmediateEntriesShareAFrame) {
  Load("turbo on\nrenderer toggle\nturbo off\nwait 2\nquit\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(TickScript(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script f=77 turbo on\nNew renderer = 1\nscript f=77 renderer=new\nscript f=77 turbo off\n");
  EXPECT_FALSE(g_turbo);
  EXPECT_FALSE(ScriptQuitting());
  // The wait's first frame is this same iteration.
  testing::internal::CaptureStdout();
  TickScript();
  EXPECT_FALSE(ScriptQuitting());
  TickScript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script f=77 quit\n");
  EXPECT_TRUE(ScriptQuitting());
  EXPECT_FALSE(ScriptFailed());
}

TEST_F(Script, ConditionsWaitAndTimeOut) {
  Load("until 123 == 7 10\nuntil16 200 == 1234 0\nquit\n");
  testing::internal::CaptureStdout();
  Ticks(3);
  g_ram[0x123] = 7;
  g_ram[0x200] = 0x34;
  g_ram[0x201] = 0x12;  // little-endian 0x1234
  TickScript();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script f=77 until 00123 ok after 3 frames\nscript f=77 until 00200 ok after 0 frames\nscript f=77 quit\n");
  EXPECT_FALSE(ScriptFailed());

  // Ten unsatisfied checks are allowed; the eleventh fails the run.
  Load("until 1FFFF != 0 10\npress a\n");
  testing::internal::CaptureStdout();
  snes_frame_counter = 5;
  for (int i = 0; i < 10; i++) {
    TickScript();
    ASSERT_FALSE(ScriptQuitting()) << i;
  }
  EXPECT_EQ(TickScript(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script f=5 until 1FFFF timed out after 10 frames\n");
  EXPECT_TRUE(ScriptFailed());
  EXPECT_TRUE(ScriptQuitting());
}

TEST_F(Script, PokesWriteWorkRam) {
  Load("pokefor 10 aabb 2\nforcepoke 1FFFF 5c\npoke 20 01\n");
  g_ram[0x10] = 0;
  TickScript();
  EXPECT_EQ(g_ram[0x10], 0xAA);
  EXPECT_EQ(g_ram[0x11], 0xBB);
  g_ram[0x10] = 0;
  TickScript();  // the second frame of pokefor
  EXPECT_EQ(g_ram[0x10], 0xAA);
  g_ram[0x10] = 0;
  Ticks(4);  // pokefor ends, forcepoke is added, poke runs
  EXPECT_EQ(g_ram[0x10], 0x00);
  EXPECT_EQ(g_ram[0x20], 0x01);
  // A forced poke holds its bytes every frame from then on.
  g_ram[0x1FFFF] = 0;
  ScriptApplyForcedPokes();
  EXPECT_EQ(g_ram[0x1FFFF], 0x5C);
  g_ram[0x1FFFF] = 0;
  Ticks(3);
  EXPECT_EQ(g_ram[0x1FFFF], 0x5C);
}

// The dump reads the picture rows as far apart as the host lays them out:
// a frame wider than 256 columns has rows of its own width.
TEST_F(Script, DumpReadsTheSurfaceAtItsPitch) {
  const int saved_w = g_snes_width, saved_h = g_snes_height, saved_extra = g_ws_extra;
  g_game = nullptr;  // no widescreen frame
  g_snes_width = 320;
  g_snes_height = 4;
  g_ws_extra = 0;
  const int stride = HostPictureSurfacePitch(320) / 4;
  ASSERT_EQ(stride, 320);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < stride; x++) g_my_pixels[size_t(y) * stride + x] = uint32_t(y << 16 | x);
  setenv("DIDEDIRORO_DUMP_DIR", dir.path().c_str(), 1);
  Load("dump probe\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  TickScript();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "script f=77 dump probe ok\n");
  unsetenv("DIDEDIRORO_DUMP_DIR");
  g_snes_width = saved_w;
  g_snes_height = saved_h;
  g_ws_extra = saved_extra;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(skvtest::ReadFileBytes(dir.file("probe.fb.bgrx"), bytes));
  ASSERT_EQ(bytes.size(), 4u * 1024u);
  int bad = 0;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 256; x++) {
      uint32_t p;
      memcpy(&p, &bytes[size_t(y) * 1024 + size_t(x) * 4], 4);
      bad += p != uint32_t(y << 16 | x);
    }
  EXPECT_EQ(bad, 0);
}

// A dump that lost a file fails the script with that file's reason, as a
// timed-out condition does, naming what is missing; a dump folder that is
// not there yet is made; one that cannot be made fails with why.
TEST_F(Script, DumpsFailWithTheFirstFilesReason) {
  // A picture of its own, so the set is the same whatever ran before.
  const int saved_w = g_snes_width, saved_h = g_snes_height, saved_extra = g_ws_extra;
  g_snes_width = 256;
  g_snes_height = 4;
  g_ws_extra = 0;
  ASSERT_EQ(mkdir(dir.file("probe.wram.bin").c_str(), 0777), 0);  // no file can take its place
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain"), "x", 1));
  struct Case {
    std::string folder;
    std::string printed;
    std::string failure;
  } cases[] = {
      {dir.path(),
       "script f=77 dump probe failed: cannot write '" + dir.file("probe.wram.bin") +
           "': a folder is there, not a file; missing .wram.bin\n",
       "script dump probe failed: cannot write '" + dir.file("probe.wram.bin") + "': a folder is there, not a file"},
      {dir.file("dumps/d2"), "script f=77 dump probe ok\n", ""},
      {dir.file("plain/dumps"),
       "script f=77 dump probe failed: cannot make the folder '" + dir.file("plain/dumps") + "': " +
           strerror(ENOTDIR) + "; missing .fb.bgrx",
       "script dump probe failed: cannot make the folder '" + dir.file("plain/dumps") + "': " + strerror(ENOTDIR)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    setenv("DIDEDIRORO_DUMP_DIR", c.folder.c_str(), 1);
    Load("dump probe\npress a\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    TickScript();
    testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("DIDEDIRORO_DUMP_DIR");
    EXPECT_EQ(out.rfind(c.printed, 0), 0u) << out;
    // Nothing written: the last file of the set is missing too.
    EXPECT_EQ(out.find(" .info.json\n") != std::string::npos, c.folder == dir.file("plain/dumps")) << out;
    EXPECT_EQ(ScriptFailed(), !c.failure.empty());
    EXPECT_EQ(ScriptQuitting(), !c.failure.empty());
    EXPECT_EQ(ScriptFailureReason(), c.failure);
  }
  g_snes_width = saved_w;
  g_snes_height = saved_h;
  g_ws_extra = saved_extra;
  EXPECT_TRUE(skvtest::FileExists(dir.file("dumps/d2/probe.wram.bin")));
}

}  // namespace
