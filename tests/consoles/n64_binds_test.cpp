// N64 input.cfg, labels and pad wrappers on real files.
#include "consoles/n64_binds.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "consoles_fixture.h"

namespace {

using constest::Has;
using constest::Put;
using skvtest::ReadText;

// Device and input numbers as the binding calls take them; kKb and kA are both 0, so the order of
// arguments matters. Inputs run from 0 to 17, which makes kStickRight the last one and 18 the
// first refused number.
enum { kKb = 0, kPad = 1, kA = 0, kZ = 2, kStart = 3, kDpadUp = 4, kStickRight = 17 };

// The exact text the writer must put before the rows. Its length also serves as the offset of the
// first row, so a change in the writer's header has to be made here too.
const char kHeader[] =
    "# Mostrevane input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// Returns {kind, value} for one slot. Both start at 99, which no test expects, so a getter that
// leaves an output unwritten fails the comparison. An unbound slot reads as {0, -1}.
std::pair<int, int> Src(const std::string &path, int device, int input, int slot) {
  int kind = 99, value = 99;
  ovu_n64_binds_get(path.c_str(), device, input, slot, &kind, &value);
  return {kind, value};
}

// The buffer starts as "x" so that a call which writes nothing cannot pass for an empty label.
std::string Label(int kind, int value) {
  char out[32] = "x";
  ovu_n64_binds_label(kind, value, out, sizeof out);
  return out;
}

class N64Binds : public testing::Test {
 protected:
  // The file has to be in place before init, which reads the rows that Src then reports.
  void Load(const std::string &text) {
    Put(path, text);
    ovu_n64_binds_init(path.c_str());
  }
  // Must stay declared before path, whose initialiser calls dir.file(); members are built in
  // declaration order.
  skvtest::TempDir dir;
  std::string path = dir.file("input.cfg");
};

TEST_F(N64Binds, ReaderTakesExactRowsAndASlot0RowSpeaksForTheInput) {
  Load("kb.A.0=key:4\n");
  EXPECT_EQ(Src(path, kKb, kA, 0), std::make_pair(1, 4));
  EXPECT_EQ(Src(path, kKb, kA, 1), std::make_pair(0, -1));
  EXPECT_EQ(Src(path, kKb, kZ, 1), std::make_pair(1, 44));  // inputs without rows keep both defaults
  // A row for slot 1 alone leaves slot 0 at its default, so Z reads 225 and then 6.
  Load("kb.Z.1=key:6\n");
  EXPECT_EQ(Src(path, kKb, kZ, 0), std::make_pair(1, 225));
  EXPECT_EQ(Src(path, kKb, kZ, 1), std::make_pair(1, 6));
  // Mixes CRLF and LF endings, a comment that contains "=", and a negative axis number.
  // START.1=none clears the default 88 while START.0, which has no row, keeps its 40.
  Load("# comment=1\r\npad.Z.0=joyaxis-:3\r\npad.Z.1=joybtn:12\nkb.START.1=none\npad.A.0=joyaxis+:-2\n");
  EXPECT_EQ(Src(path, kPad, kZ, 0), std::make_pair(7, 3));
  EXPECT_EQ(Src(path, kPad, kZ, 1), std::make_pair(5, 12));
  EXPECT_EQ(Src(path, kKb, kStart, 0), std::make_pair(1, 40));
  EXPECT_EQ(Src(path, kKb, kStart, 1), std::make_pair(0, -1));
  EXPECT_EQ(Src(path, kPad, kA, 0), std::make_pair(6, -2));
  EXPECT_EQ(Label(7, 3), "Axis 3-");
}

TEST_F(N64Binds, MalformedRowsAreSkipped) {
  // Near misses of a good row: wrong case, stray spaces, missing parts, trailing text, a slot
  // outside 0 and 1, and a number too large for an int. If one were taken, A would usually read 4;
  // the default 27 shows it was skipped.
  const char *rows[] = {"kb.a.0=key:4",   "kb.A.0 = key:4", "kb.A.0= key:4",   "kb.A.0=key:4 ",  "pad.START.2=button:6",
                        "KB.A.0=key:4",   "joy.A.0=key:4",  "kb.A=key:4",      "kb.A.0=key 4",   "kb.A.0=key:",
                        "kb.A.0=key:4x",  "kb.A.0=keys:4",  "kb.A.0=Key:4",    "kb.A.-1=key:4",  "kb.A.0x=key:4",
                        "kb.A.0=key:99999999999", "kb..A.0=key:4", "kb.A.0"};
  for (const char *row : rows) {
    Load(std::string(row) + "\n");
    EXPECT_EQ(Src(path, kKb, kA, 0), std::make_pair(1, 27)) << row;
    EXPECT_EQ(Src(path, kPad, kStart, 0), std::make_pair(2, 6)) << row;
  }
  // A line longer than the reader's buffer is one line: the tail of a
  // long comment is no row.
  Load("#" + std::string(254, 'x') + "kb.A.0=key:5\n");
  // The "#" and 254 x's put 255 characters before "kb.A.0=key:5". A reader that took the rest as a
  // new line would return 5 here, not 27.
  EXPECT_EQ(Src(path, kKb, kA, 0), std::make_pair(1, 27));
}

TEST_F(N64Binds, WriterEmitsHeaderAndRowsInOrder) {
  ovu_n64_binds_init(path.c_str());
  EXPECT_FALSE(skvtest::FileExists(path));  // a missing file is not created by reading
  // Resetting the keyboard alone still writes the rows of both devices, as the pad checks below
  // show.
  ovu_n64_binds_reset_device(path.c_str(), kKb);
  const std::string text = ReadText(path);
  // sizeof counts the terminating zero, which is not in the file.
  const size_t header = sizeof kHeader - 1;
  ASSERT_EQ(text.rfind(kHeader, 0), 0u);
  // The three rows are 14 + 14 + 15 = 43 characters, so nothing may stand between the header and
  // kb.A.0.
  EXPECT_EQ(text.substr(header, 43), "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\n");
  EXPECT_TRUE(Has(text, "kb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"));
  EXPECT_TRUE(Has(text, "kb.STICK_RIGHT.0=key:7\npad.A.0=button:0\n"));
  EXPECT_TRUE(Has(text, "pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"));
  EXPECT_TRUE(Has(text, "pad.C_UP.0=axis-:3\n"));
  EXPECT_FALSE(Has(text, "kb.A.1"));  // unbound by default: no row
  // The row is 26 characters long, so this holds only when it ends the file. A missing row fails
  // as well, because npos cannot give 26.
  EXPECT_EQ(text.size() - text.rfind("pad.STICK_RIGHT.0=axis+:0\n"), 26u);
  size_t rows = 0;
  for (char c : text.substr(header)) rows += c == '\n';
  // Two devices with 18 inputs give 36 slot 0 rows; kb.Z.1, kb.START.1 and pad.Z.1 make 39.
  EXPECT_EQ(rows, 39u);
  // User lines are not kept.
  Put(path, std::string(kHeader) + "# mine\nkb.A.0=key:4\n");
  ovu_n64_binds_init(path.c_str());
  // A set writes the whole file anew from the loaded bindings, so key 4 survives and the user's
  // comment does not. Kind 5 with value 2 becomes joybtn:2.
  ovu_n64_binds_set(path.c_str(), kPad, kA, 0, 5, 2);
  EXPECT_FALSE(Has(ReadText(path), "# mine"));
  EXPECT_TRUE(Has(ReadText(path), "kb.A.0=key:4\nkb.B.0=key:29\n"));
  EXPECT_TRUE(Has(ReadText(path), "pad.A.0=joybtn:2\n"));
}

TEST_F(N64Binds, UnknownKindsAreNoneAndUnbindingSurvivesAReload) {
  ovu_n64_binds_init(path.c_str());
  // 9 is no known kind, so the value 3 is dropped with it. The row is still written as none
  // because A's default is bound; without it a reload would bring back 27.
  ovu_n64_binds_set(path.c_str(), kKb, kA, 0, 9, 3);
  EXPECT_TRUE(Has(ReadText(path), "kb.A.0=none\n"));
  ovu_n64_binds_set(path.c_str(), kKb, kA, 0, -1, 3);
  EXPECT_TRUE(Has(ReadText(path), "kb.A.0=none\n"));
  // Unbinding slots whose defaults are bound: the rows say so, and the
  // reload keeps them unbound.
  ovu_n64_binds_set(path.c_str(), kKb, kZ, 1, 0, -1);
  ovu_n64_binds_set(path.c_str(), kPad, kDpadUp, 0, 0, -1);
  const std::string text = ReadText(path);
  EXPECT_TRUE(Has(text, "kb.Z.0=key:225\nkb.Z.1=none\n"));
  EXPECT_TRUE(Has(text, "pad.DPAD_UP.0=none\n"));
  EXPECT_FALSE(Has(text, "kb.B.1"));  // unbound against an unbound default: still no row
  ovu_n64_binds_init(path.c_str());
  EXPECT_EQ(Src(path, kKb, kZ, 0), std::make_pair(1, 225));
  EXPECT_EQ(Src(path, kKb, kZ, 1), std::make_pair(0, -1));
  EXPECT_EQ(Src(path, kPad, kDpadUp, 0), std::make_pair(0, -1));
  EXPECT_EQ(Src(path, kKb, kA, 0), std::make_pair(0, -1));
  // Slot 0 rebound while slot 1 stays unbound: both come back.
  ovu_n64_binds_set(path.c_str(), kKb, kZ, 0, 1, 6);
  ovu_n64_binds_init(path.c_str());
  EXPECT_EQ(Src(path, kKb, kZ, 0), std::make_pair(1, 6));
  EXPECT_EQ(Src(path, kKb, kZ, 1), std::make_pair(0, -1));
  // The reset replaces the explicit none with the default 44, with no reload in between.
  ovu_n64_binds_reset_device(path.c_str(), kKb);
  EXPECT_EQ(Src(path, kKb, kZ, 1), std::make_pair(1, 44));
}

TEST_F(N64Binds, OutOfRangeAndDefaults) {
  ovu_n64_binds_init(path.c_str());
  // Device, input and slot, each tried just outside its range. Get and default must both answer
  // {0, -1}, and the set must not create the file, which is checked after the loop.
  for (auto [d, i, s] : {std::make_tuple(2, 0, 0), std::make_tuple(-1, 0, 0), std::make_tuple(0, 18, 0),
                         std::make_tuple(0, 0, 2), std::make_tuple(0, -1, 0)}) {
    EXPECT_EQ(Src(path, d, i, s), std::make_pair(0, -1));
    ovu_n64_binds_set(path.c_str(), d, i, s, 1, 4);
    int kind = 5, value = 5;
    ovu_n64_binds_default(d, i, s, &kind, &value);
    EXPECT_EQ(std::make_pair(kind, value), std::make_pair(0, -1));
  }
  ovu_n64_binds_reset_device(path.c_str(), 2);
  EXPECT_FALSE(skvtest::FileExists(path));
  int kind = 0, value = 0;
  ovu_n64_binds_default(kPad, kZ, 1, &kind, &value);
  EXPECT_EQ(std::make_pair(kind, value), std::make_pair(3, 5));
  // Either output pointer may be null; the other must still be filled, here with A's default key
  // 27.
  ovu_n64_binds_default(kKb, kA, 1, &kind, nullptr);
  ovu_n64_binds_get(path.c_str(), kKb, kA, 0, nullptr, &value);
  EXPECT_EQ(value, 27);
}

TEST(N64Labels, EveryKindHasItsText) {
  // Numbers without a name fall back to a generic text, such as "Key 500" or "Button", and an
  // unknown kind gets the same dash as an unbound slot. Axes 4 and 5 read LT and RT; axis 4 does
  // so in both directions.
  struct Case {
    int kind, value;
    const char *label;
  } cases[] = {{1, 4, "A"},          {1, 88, "Keypad Enter"}, {1, 500, "Key 500"},       {1, 900, "Key 900"},
               {1, -3, "Key -3"},    {2, 0, "A"},             {2, 9, "LB"},              {2, 14, "D-Pad Right"},
               {2, 15, "Button"},    {2, -1, "Button"},       {3, 0, "L-Stick Right"},   {3, 4, "LT"},
               {4, 4, "LT"},         {4, 1, "L-Stick Up"},    {4, 5, "RT"},              {3, 6, "Axis+"},
               {4, 9, "Axis-"},      {5, 3, "Btn 3"},         {6, 2, "Axis 2+"},         {7, 3, "Axis 3-"},
               {0, -1, "\xe2\x80\x94"}, {8, 1, "\xe2\x80\x94"}, {-1, 1, "\xe2\x80\x94"}};
  for (const Case &c : cases) EXPECT_EQ(Label(c.kind, c.value), c.label) << c.kind << "," << c.value;
  char small[4] = "abc";
  // Four bytes hold three characters and the terminator. The calls after it must leave the buffer
  // alone at size 0 and accept a null buffer.
  ovu_n64_binds_label(2, 11, small, sizeof small);
  EXPECT_STREQ(small, "D-P");
  ovu_n64_binds_label(2, 11, small, 0);
  EXPECT_STREQ(small, "D-P");
  ovu_n64_binds_label(2, 11, nullptr, 8);
}

TEST_F(N64Binds, FailedWritesLeaveTheFileAsItWas) {
  const std::string before = std::string(kHeader) + "kb.A.0=key:4\n";
  Load(before);
  bindtest::ExpectFaultsKeepFile(dir, "input.cfg", before, [&] { ovu_n64_binds_set(path.c_str(), kKb, kA, 0, 1, 9); });
  // The new key 9 is in force although the file must still hold key 4.
  EXPECT_EQ(Src(path, kKb, kA, 0), std::make_pair(1, 9));
}

TEST(N64PadBinds, WrappersRunTheStoreWithTheN64Layout) {
  skvtest::TempDir dir;
  char ini[512];
  ovu_n64_pad_binds_path(dir.file("input.cfg").c_str(), ini, sizeof ini);
  EXPECT_EQ(std::string(ini), dir.file("input.ini"));
  ovu_n64_pad_binds_path(nullptr, ini, sizeof ini);
  EXPECT_STREQ(ini, "input.ini");
  const std::string path = dir.file("input.ini");
  // The d-pad rows heal: dpad_up holding dpad_down's default while
  // dpad_down still holds it goes back to its own.
  Put(path, "[mapping]\ndpad_up = dpdown\nz = rightshoulder\n");
  // Init also writes the healed file back, with its header and the inputs the text above left out.
  ovu_n64_pad_binds_init(path.c_str());
  const std::string text = ReadText(path);
  EXPECT_EQ(text.rfind("; Fenwright input mapping. An N64 input is active when its listed source is\n", 0), 0u);
  EXPECT_TRUE(Has(text, "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n\n"
                        "[mapping]\na           = a\n"));
  EXPECT_TRUE(Has(text, "dpad_up     = dpup\n"));
  EXPECT_TRUE(Has(text, "z           = rightshoulder\n"));
  EXPECT_TRUE(Has(text, "stick_right = leftx+\n"));
  const char *guid = "0300000057e0000009200000000006800";
  char out[64], guid_out[40];
  // Nothing has been set for this pad yet, so its source comes from the shared [mapping] rows.
  ovu_n64_pad_binds_source(path.c_str(), guid, kZ, out, sizeof out);
  EXPECT_STREQ(out, "rightshoulder");
  EXPECT_EQ(ovu_n64_pad_binds_set(path.c_str(), guid, kStickRight, 1, 4, 0), 1);
  ovu_n64_pad_binds_source(path.c_str(), guid, kStickRight, out, sizeof out);
  EXPECT_STREQ(out, "back");
  EXPECT_EQ(ovu_n64_pad_binds_deadzone(path.c_str(), guid), 15);
  EXPECT_EQ(ovu_n64_pad_binds_remember(path.c_str(), guid, "Pro Controller", 30), 1);
  EXPECT_EQ(ovu_n64_pad_binds_save_profile(path.c_str(), guid, "Pro", 1, 40), 1);
  EXPECT_EQ(ovu_n64_pad_binds_name_is_custom(path.c_str(), guid), 1);
  EXPECT_EQ(ovu_n64_pad_binds_rename(path.c_str(), guid, "Left hand"), 1);
  // Reading the file again shows that the calls above stored their results. They all used one
  // guid, so one pad is known.
  ovu_n64_pad_binds_init(path.c_str());
  EXPECT_EQ(ovu_n64_pad_binds_known_count(path.c_str()), 1);
  EXPECT_EQ(ovu_n64_pad_binds_known_at(path.c_str(), 0, guid_out, sizeof guid_out, out, sizeof out), 1);
  EXPECT_STREQ(out, "Left hand");
  ovu_n64_pad_binds_name(path.c_str(), guid, out, sizeof out);
  EXPECT_STREQ(out, "Left hand");
  // Was 15 before the profile was saved with 40.
  EXPECT_EQ(ovu_n64_pad_binds_deadzone(path.c_str(), guid), 40);
  ovu_n64_pad_binds_source(path.c_str(), guid, kStickRight, out, sizeof out);
  EXPECT_STREQ(out, "back");
  // Reset drops the pad's own "back", and the stick reads leftx+ again as in [mapping]; delete
  // then removes the pad from the known list.
  EXPECT_EQ(ovu_n64_pad_binds_reset(path.c_str(), guid), 1);
  ovu_n64_pad_binds_source(path.c_str(), guid, kStickRight, out, sizeof out);
  EXPECT_STREQ(out, "leftx+");
  EXPECT_EQ(ovu_n64_pad_binds_delete(path.c_str(), guid), 1);
  EXPECT_EQ(ovu_n64_pad_binds_known_count(path.c_str()), 0);
}

}  // namespace
