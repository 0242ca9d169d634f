// Conformance of the interpreter with the public per-instruction reference
// vectors (tests/data/65816, see its README), run one step each over a flat
// 16 MiB memory.  The build names the cases, one per file it found there.
//
// Compared: every register, P and E, every final memory byte, and the cycle
// count.  The vectors list every bus cycle, dummy ones included; this
// interpreter makes no dummy accesses by design (its internal cycles exist
// only in the count), so instead of the whole list the test compares the
// vectors' valid cycles (VDA or VPA active) with the callback accesses,
// in order, address, value and direction.
//
// Deliberate differences from the processor that the vectors show, encoded
// below rather than skipped: TCS and TXS set all 16 bits of S also in
// emulation mode (the processor keeps S in page 1), and WDM reads its operand
// byte (the vectors count that cycle as one without a valid address).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "interp816_testbus.h"
#include "cpu/interp816.h"
#include "support/json.h"
#include "support/test_support.h"

namespace {

using interptest::Access;
using interptest::FlatBus;
using skvtest::JsonDoc;
using skvtest::JsonRef;

std::string VectorDir() { return skvtest::TestDataPath("65816"); }

// The opcode/mode names ("08.e") of the files the build found.
std::vector<std::string> VectorFiles() {
  std::vector<std::string> files;
  std::string_view list = SKV_65816_VECTORS;
  while (!list.empty()) {
    size_t comma = std::min(list.find(','), list.size());
    files.emplace_back(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return files;
}

struct Regs {
  uint16_t pc, s, a, x, y, d;
  uint8_t p, dbr, pbr, e;
};

Regs ReadRegs(JsonRef j) {
  Regs r;
  r.pc = static_cast<uint16_t>(j["pc"].asInt());
  r.s = static_cast<uint16_t>(j["s"].asInt());
  r.a = static_cast<uint16_t>(j["a"].asInt());
  r.x = static_cast<uint16_t>(j["x"].asInt());
  r.y = static_cast<uint16_t>(j["y"].asInt());
  r.d = static_cast<uint16_t>(j["d"].asInt());
  r.p = static_cast<uint8_t>(j["p"].asInt());
  r.dbr = static_cast<uint8_t>(j["dbr"].asInt());
  r.pbr = static_cast<uint8_t>(j["pbr"].asInt());
  r.e = static_cast<uint8_t>(j["e"].asInt());
  return r;
}

// The opcode/mode files where the expected S follows this interpreter's rule
// instead of the processor's: the whole source register goes to S.
uint16_t ExpectedS(const std::string &file, const Regs &init, const Regs &fin) {
  if (file == "1b.e") return init.a;                         // TCS
  if (file == "9a.e") return static_cast<uint16_t>(init.x);  // TXS (x is 8-bit)
  return fin.s;
}

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "$%X", v);
  return b;
}

class Vectors : public ::testing::TestWithParam<std::string> {};

TEST_P(Vectors, MatchRegistersMemoryCyclesAndBusAccesses) {
  const std::string file = GetParam();
  std::string text, error;
  ASSERT_TRUE(skvtest::ReadReferenceFile(VectorDir() + "/" + file + ".json.gz", text, error)) << error;
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(text)) << file << ": " << doc.error();
  JsonRef tests = doc.root();
  ASSERT_TRUE(tests.isArray());
  ASSERT_GT(tests.size(), 0u);

  static FlatBus bus;  // one 16 MiB space for all files; each case cleans up after itself
  int failures = 0;
  for (JsonRef t : tests) {
    JsonRef ji = t["initial"], jf = t["final"];
    Regs in = ReadRegs(ji), fin = ReadRegs(jf);
    for (JsonRef m : ji["ram"]) bus.mem[m[0].asInt() & 0xFFFFFF] = static_cast<uint8_t>(m[1].asInt());

    Interp816 c = bus.MakeCpu();
    c.pc = in.pc;
    c.sp = in.s;
    c.a = in.a;
    c.x = in.x;
    c.y = in.y;
    c.dp = in.d;
    c.db = in.dbr;
    c.k = in.pbr;
    c.e = in.e;
    interp816_setFlags(&c, in.p);  // in emulation mode this also puts S in page 1

    bus.log.clear();
    bus.logging = true;
    int cycles = interp816_runOpcode(&c);
    bus.logging = false;

    std::vector<Access> want;
    for (JsonRef cy : t["cycles"]) {
      std::string_view f = cy[2].text();
      if (f.size() < 4 || (f[0] != 'd' && f[1] != 'p')) continue;  // internal or dummy cycle
      want.push_back({static_cast<uint32_t>(cy[0].asInt()), static_cast<uint8_t>(cy[1].asInt()), f[3] == 'w'});
    }
    if (file.compare(0, 3, "42.") == 0) {  // WDM: the operand fetch after the opcode
      uint32_t adr = static_cast<uint32_t>(in.pbr) << 16 | static_cast<uint16_t>(in.pc + 1);
      want.push_back({adr, 0, false});
    }

    std::string diff;
    auto reg = [&](const char *what, uint32_t got, uint32_t exp) {
      if (got != exp) diff += std::string(" ") + what + "=" + Hex(got) + " want " + Hex(exp);
    };
    reg("pc", c.pc, fin.pc);
    reg("s", c.sp, ExpectedS(file, in, fin));
    reg("a", c.a, fin.a);
    reg("x", c.x, fin.x);
    reg("y", c.y, fin.y);
    reg("d", c.dp, fin.d);
    reg("dbr", c.db, fin.dbr);
    reg("pbr", c.k, fin.pbr);
    reg("p", interp816_getFlags(&c), fin.p);
    reg("e", c.e, fin.e);
    reg("cycles", static_cast<uint32_t>(cycles), static_cast<uint32_t>(t["cycles"].size()));
    for (JsonRef m : jf["ram"]) {
      uint32_t adr = static_cast<uint32_t>(m[0].asInt());
      if (bus.mem[adr] != m[1].asInt()) reg("ram", adr << 8 | bus.mem[adr], adr << 8 | static_cast<uint32_t>(m[1].asInt()));
    }
    if (bus.log != want) diff += " bus accesses differ";
    if (!diff.empty() && ++failures <= 10) ADD_FAILURE() << file << " \"" << t["name"].text() << "\":" << diff;

    // Put the touched bytes back to 0 for the next case.
    for (JsonRef m : ji["ram"]) bus.mem[m[0].asInt() & 0xFFFFFF] = 0;
    for (JsonRef m : jf["ram"]) bus.mem[m[0].asInt() & 0xFFFFFF] = 0;
    for (const Access &a : bus.log) bus.mem[a.adr & 0xFFFFFF] = 0;
  }
  EXPECT_EQ(failures, 0) << file;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, Vectors, ::testing::ValuesIn(VectorFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '.', '_');
                           return n;
                         });

// An empty or missing vector folder would make the suite above vanish.
TEST(Vectors, AllReferenceFilesArePresent) {
  EXPECT_GE(VectorFiles().size(), 84u) << "reference data missing at " << VectorDir();
}

// A clone holds everything the tests read: no reference file is looked for
// beside the checkout.
TEST(ReferenceData, LiesInsideTheSourceTree) {
  namespace fs = std::filesystem;
  const std::string source = fs::weakly_canonical(SKV_SOURCE_DIR).string() + "/";
  const std::string data = fs::weakly_canonical(skvtest::TestDataPath("README.md")).string();
  EXPECT_EQ(data.compare(0, source.size(), source), 0) << data << " is outside " << source;
}

// The reader of the reference files: plain and compressed files come back
// whole; a missing one is named, and a damaged one is refused, not read
// as its stored bytes.
TEST(ReferenceData, ReadsPlainAndCompressedFilesAndNamesWhatFails) {
  skvtest::TempDir dir;
  std::string big;
  for (int i = 0; i < 20000; i++) big += "[" + std::to_string(i) + "],";  // more than one read's buffer
  const std::string packed = dir.file("v.json.gz");
  gzFile g = gzopen(packed.c_str(), "wb9");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(gzwrite(g, big.data(), unsigned(big.size())), int(big.size()));
  ASSERT_EQ(gzclose(g), Z_OK);
  std::vector<uint8_t> whole;
  ASSERT_TRUE(skvtest::ReadFileBytes(packed, whole));
  ASSERT_LT(whole.size(), big.size());
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("cut.json.gz"), whole.data(), whole.size() / 2));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("plain.json.gz"), big.data(), big.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("t.txt"), "1\n2\n", 4));

  struct Case {
    const char *name;
    bool ok;
    std::string text;   // the contents when read
    const char *error;  // the start of the error otherwise; the path follows it
  } cases[] = {
      {"v.json.gz", true, big, ""},
      {"t.txt", true, "1\n2\n", ""},
      {"absent.json.gz", false, "", "reference data missing at "},
      {"cut.json.gz", false, "", "cannot read "},
      {"plain.json.gz", false, "", "cannot read "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale", error;
    EXPECT_EQ(skvtest::ReadReferenceFile(dir.file(c.name), out, error), c.ok);
    EXPECT_TRUE(out == c.text) << out.size() << " bytes";
    if (!c.ok) EXPECT_EQ(error.rfind(c.error + dir.file(c.name), 0), 0u) << error;
  }
}

// The reader the vectors go through (shared by other CPU tests).
TEST(JsonReader, ParsesValuesAndRejectsMalformedText) {
  JsonDoc d;
  ASSERT_TRUE(d.Parse(R"( {"a": [1, -2.5e1, true, false, null, [[]]], "s": "x\"\u00e9\ud83d\ude00\n", "o": {}} )"))
      << d.error();
  JsonRef v = d.root();
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v["a"].size(), 6u);
  EXPECT_EQ(v["a"][0].asInt(), 1);
  EXPECT_EQ(v["a"][1].number(), -25.0);
  EXPECT_TRUE(v["a"][2].boolean());
  EXPECT_FALSE(v["a"][3].boolean());
  EXPECT_TRUE(v["a"][4].isNull());
  EXPECT_EQ(v["a"][5][0].size(), 0u);
  EXPECT_TRUE(v["a"][5][0].isArray());
  EXPECT_EQ(v["s"].text(), "x\"\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(v[1].key(), "s");
  EXPECT_TRUE(v["o"].isObject());
  EXPECT_TRUE(v["missing"]["deeper"][3].isNull());
  EXPECT_TRUE(v["a"][9].isNull());
  int sum = 0;
  for (JsonRef item : v["a"]) sum += item.isNumber() ? static_cast<int>(item.asInt()) : 0;
  EXPECT_EQ(sum, 1 - 25);

  const char *bad[] = {"", "[1,]", "{\"a\" 1}", "[1] x", "\"abc", "[01]", "\"\\ud800\"", "[-]", "tru", "{\"a\":1,}"};
  for (const char *b : bad) {
    EXPECT_FALSE(d.Parse(b)) << b;
    EXPECT_NE(d.error().find("offset"), std::string::npos) << b;
    EXPECT_TRUE(d.root().isNull()) << b;
  }
}

}  // namespace
