// The translation-table engine on a machine running the demo ROM: table
// reading, the language chain and text encoding, the three apply passes,
// the statistics and identity texts, the PPU's VRAM reports, and the table
// named by SKARVELO_XLATE_TABLE at machine creation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/snes_text_xlate.h"
#include "machine/cart.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "game/demo_machine.h"
#include "support/test_support.h"

namespace {

std::string Stats() {
  char buf[1024];
  snes_text_xlate_debug_json_c("stats", buf, sizeof buf);
  return buf;
}

std::string Identity() {
  char buf[32];
  snes_text_xlate_identity_c(buf, sizeof buf);
  return buf;
}

class Xlate : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SKARVELO_XLATE_TABLE");
    unsetenv("SKARVELO_XLATE_LANG");
    GameResetForTests();
    skvtest::StartDemoMachine(rom);
    if (HasFatalFailure()) return;
    snes_text_xlate_shutdown_c();
  }
  void TearDown() override {
    snes_text_xlate_shutdown_c();
    skvtest::StopDemoMachine();
    GameResetForTests();
  }
  // Writes the table to a temporary file and loads it.
  int Load(const std::string &text, const char *lang) {
    path = dir.file("table.toml");
    EXPECT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size()));
    return snes_text_xlate_init_c(path.c_str(), lang);
  }
  uint8_t *Rom(uint32_t at) { return g_snes->cart->rom + at; }
  std::string RomText(uint32_t at, size_t n) { return std::string(reinterpret_cast<char *>(Rom(at)), n); }
  void PutRom(uint32_t at, const std::string &t) { memcpy(Rom(at), t.data(), t.size()); }
  std::string RamText(uint32_t at, size_t n) { return std::string(reinterpret_cast<char *>(g_ram + at), n); }
  uint8_t VramByte(uint32_t a) { return uint8_t(a & 1 ? g_ppu->vram[a >> 1] >> 8 : g_ppu->vram[a >> 1]); }
  void PutVram(uint32_t a, const std::string &t) {
    for (size_t i = 0; i < t.size(); i++) {
      uint16_t &w = g_ppu->vram[(a + i) >> 1];
      uint8_t b = uint8_t(t[i]);
      w = (a + i) & 1 ? uint16_t((w & 0xFF) | b << 8) : uint16_t((w & 0xFF00) | b);
    }
  }
  std::string VramText(uint32_t a, size_t n) {
    std::string t;
    for (size_t i = 0; i < n; i++) t += char(VramByte(uint32_t(a + i)));
    return t;
  }
  skvtest::TempDir dir;
  std::string path;
  std::vector<uint8_t> rom;
};

TEST_F(Xlate, LoadErrorsLeaveTheEngineUnloaded) {
  EXPECT_EQ(snes_text_xlate_init_c(nullptr, "en"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  EXPECT_EQ(snes_text_xlate_init_c("", "en"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  std::string missing = dir.file("none.toml");
  EXPECT_EQ(snes_text_xlate_init_c(missing.c_str(), "en"), 0);
  EXPECT_EQ(std::string(snes_text_xlate_last_error_c()),
            "cannot open translation table: " + missing + ": it does not exist");
  // Only a regular file up to the limit is read: a folder, a FIFO (which
  // would stall the start) and a file one byte over the limit are not.
  const std::string fifo = dir.file("fifo.toml"), big = dir.file("big.toml"), limit = dir.file("limit.toml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &f : {big, limit}) {
    int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(kXlateTableMaxBytes + (f == big ? 1 : 0))), 0);  // sparse
    close(fd);
  }
  // Each is refused with its reason.
  const std::pair<std::string, std::string> refused[] = {
      {dir.path(), "it is a folder, not a file"},
      {fifo, "it is a pipe or socket, not a file"},
      {big, "it is " + std::to_string(kXlateTableMaxBytes + 1) + " bytes, more than the " +
                std::to_string(kXlateTableMaxBytes) + " a translation table may have"}};
  for (const auto &f : refused) {
    EXPECT_EQ(snes_text_xlate_init_c(f.first.c_str(), "en"), 0) << f.first;
    EXPECT_EQ(std::string(snes_text_xlate_last_error_c()), "cannot open translation table: " + f.first + ": " + f.second);
    EXPECT_EQ(Identity(), "off");
  }
  // A file of exactly the limit is read (its NUL bytes are no table line).
  EXPECT_EQ(snes_text_xlate_init_c(limit.c_str(), "en"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "invalid translation line 1");
  // The seventh line has no "=": the records before it stay, nothing is applied.
  PutRom(0x100, "AB");
  EXPECT_EQ(Load("# table\n\n[[rom_patch]]\naddress = 0x100\nsrc_hex = \"4142\"\nen = \"CD\"\noops\n[[glyph]]\n",
                 "en"),
            0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "invalid translation line 7");
  EXPECT_NE(Stats().find("\"rom_patches\":1,"), std::string::npos) << Stats();
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x100, 2), "AB");
  EXPECT_EQ(Identity(), "off");
}

// Numbers, hex bytes and strings, each read through a RAM patch whose
// address, source or text the value sets; a value of the wrong form leaves
// the patch's default (address 0) or becomes a text of the key's name.
TEST_F(Xlate, ValueForms) {
  struct Case {
    const char *address;
    int written;  // work-RAM offset written, -1 for "address stayed 0"
  };
  const Case cases[] = {
      {"16", 16},           {"010", 10},         {"0x1F", 0x1F},     {"0X1f", 0x1F}, {"0x7F0020", 0x10020},
      {"4294967296", -1},   {"0x100000000", -1}, {"0x", -1},         {"-5", -1},     {"\"16\"", -1},
      {"1e3", -1},          {"0x7E0000", 0},
  };
  for (const Case &c : cases) {
    memset(g_ram, 0, 0x20000);
    uint32_t at = c.written < 0 ? 0 : uint32_t(c.written);
    memcpy(g_ram + at, "ab", 2);
    if (c.written < 0) memcpy(g_ram + 16, "ab", 2);
    ASSERT_EQ(Load(std::string("[[ram_patch]]\naddress = ") + c.address + "\nsrc_hex = \"6162\"\nen = \"XY\"\n", "en"),
              1);
    snes_text_xlate_on_frame_c();
    EXPECT_EQ(RamText(at, 2), "XY") << c.address;
    if (c.written < 0) {
      EXPECT_EQ(RamText(16, 2), "ab") << c.address;
    }
  }
  struct HexCase {
    const char *src;
    bool valid;
  };
  const HexCase hex[] = {{"\"6162\"", true},    {"\"61 62\"", true}, {"\"61-62\"", true}, {"\"61:62\"", true},
                         {"\"6_1_6_2\"", true}, {"\"616\"", false}, {"\"61g2\"", false}, {"6162", false}};
  for (const HexCase &h : hex) {
    memcpy(g_ram + 0x40, "ab", 2);
    ASSERT_EQ(Load(std::string("[[ram_patch]]\naddress = 0x40\nsrc_hex = ") + h.src + "\nen = \"XY\"\n", "en"), 1);
    snes_text_xlate_on_frame_c();
    EXPECT_EQ(RamText(0x40, 2), h.valid ? "XY" : "ab") << h.src;
  }
  // Strings: escapes, "#" inside quotes, a comment after the closing quote;
  // invalid strings are ignored.
  struct StrCase {
    const char *value;
    const char *written;  // nullptr: not a valid string
  };
  const StrCase strs[] = {{"\"a#b\" # comment", "a#b"}, {"\"\\\"\\\\\\t\"", "\"\\\t"}, {"\"a\\n\"", "a\n"},
                          {"\"a\\x\"", nullptr},         {"\"ab\\\"", nullptr},        {"\"abc", nullptr}};
  for (const StrCase &s : strs) {
    size_t n = s.written ? strlen(s.written) : 3;
    std::string src(n, 'q');
    memcpy(g_ram + 0x80, src.data(), n);
    std::string srchex;
    for (size_t i = 0; i < n; i++) srchex += "71";
    ASSERT_EQ(Load("[[ram_patch]]\naddress = 0x80\nsrc_hex = \"" + srchex + "\"\nen = " + s.value + "\n", "en"), 1);
    snes_text_xlate_on_frame_c();
    EXPECT_EQ(RamText(0x80, n), s.written ? s.written : src) << s.value;
  }
}

TEST_F(Xlate, SectionsKeysAndFallThrough) {
  const char *table =
      "default_lang = \"de\"\n"
      "fallback_pt = \"es\"\n"
      "es_fallback = \"en\"\n"
      "[[notes]]\n"
      "address = 0x10\n"  // ignored section
      "[[ ]]\n"
      "fallback_fr = \"en\"\n"  // back at the top level
      "[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"E9\"\n"
      "[[glyph]]\nchar = \"\xC3\xB1\"\n"  // no bytes: dropped
      "[[glyph]]\nhex = \"F1\"\n"           // no text: dropped
      "[[entry]]\naddr = 0x7E0200\nsource_hex = \"616263\"\nen_hex = \"zz\"\n"  // not hex: text of "en_hex"
      "[[glyph_label]]\naddress = 0x210\nsrc_hex = \"6162\"\nen = \"\xC3\xA9!\"\n"
      "[[vram_patch]]\naddress = 0x20\nsrc_hex = \"00\"\n"
      "[[rom_patch]]\naddress = 0x30\nsrc_hex = \"00\"\n";
  memcpy(g_ram + 0x200, "abc", 3);
  memcpy(g_ram + 0x210, "ab", 2);
  ASSERT_EQ(Load(table, "en"), 1);
  EXPECT_EQ(Stats(),
            "{\"ok\":true,\"language\":\"en\",\"effective_language\":\"en\",\"table\":\"" + path +
                "\",\"rom_patches\":1,\"ram_patches\":2,\"vram_patches\":1,\"glyphs\":1,\"language_fallbacks\":3,"
                "\"rom_applies\":0,\"ram_applies\":0,\"vram_applies\":0}");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RamText(0x200, 3), "abc");  // "en_hex" is a text language, not en
  EXPECT_EQ(RamText(0x210, 2), "\xE9!");
  // A glyph with no bytes was dropped: its character cannot be encoded.
  ASSERT_EQ(Load("[[glyph]]\nchar = \"\xC3\xB1\"\n[[ram_patch]]\naddress = 0x220\nsrc_hex = \"6162\"\nen = \"\xC3\xB1"
                 "!\"\n",
                 "en"),
            1);
  memcpy(g_ram + 0x220, "ab", 2);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RamText(0x220, 2), "ab");
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing glyph mapping for '\xC3\xB1'");
  // A character the terminal would obey (here CSI, a C1 control) or a byte
  // that is no UTF-8 is spelled out in the message.
  const std::pair<const char *, const char *> spelled[] = {{"\xC2\x9B", "missing glyph mapping for '\\xc2\\x9b'"},
                                                           {"\xFF", "missing glyph mapping for '\\xff'"}};
  for (const auto &[bad, message] : spelled) {
    const std::string table = std::string("[[ram_patch]]\naddress = 0x220\nsrc_hex = \"6162\"\nen = \"") + bad + "!\"\n";
    ASSERT_EQ(Load(table, "en"), 1);
    snes_text_xlate_on_frame_c();
    EXPECT_STREQ(snes_text_xlate_last_error_c(), message);
  }
}

TEST_F(Xlate, LanguageChainAndEncoding) {
  // pt falls back to es: the es text is encoded (first mapping wins, ASCII
  // copied) and written.
  const char *table =
      "fallback_pt = \"es\"\n"
      "[[glyph]]\nchar = \"\xC3\xB1\"\nhex = \"A0A1\"\n"
      "[[glyph]]\nchar = \"\xC3\xB1\"\nhex = \"FF\"\n"
      "[[ram_patch]]\naddress = 0x300\nsrc_hex = \"61626364\"\nes = \"\xC3\xB1o!\"\n";
  memcpy(g_ram + 0x300, "abcd", 4);
  ASSERT_EQ(Load(table, "pt"), 1);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RamText(0x300, 4), "\xA0\xA1o!");
  // A chain that loops ends at its first repeat; "off" ends it too.
  ASSERT_EQ(Load("fallback_a = \"b\"\nfallback_b = \"a\"\nfallback_c = \"off\"\n"
                 "[[ram_patch]]\naddress = 0x310\nsrc_hex = \"61\"\nb = \"B\"\noff = \"O\"\n",
                 "a"),
            1);
  g_ram[0x310] = 'a';
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(g_ram[0x310], 'B');
  EXPECT_NE(Stats().find("\"effective_language\":\"b\""), std::string::npos) << Stats();
  snes_text_xlate_set_language_c("c");
  g_ram[0x310] = 'a';
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(g_ram[0x310], 'a');  // c's chain is c alone; "off" is never a language
  // At most eight languages: the ninth link of a long chain is not reached.
  std::string longChain;
  for (char c = 'a'; c < 'j'; c++) longChain += std::string("fallback_") + c + " = \"" + char(c + 1) + "\"\n";
  ASSERT_EQ(Load(longChain + "[[ram_patch]]\naddress = 0x320\nsrc_hex = \"61\"\ni = \"I\"\nh = \"H\"\n", "a"), 1);
  g_ram[0x320] = 'a';
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(g_ram[0x320], 'H');
  // "stats": fr falling back to en reports en as the effective language.
  ASSERT_EQ(Load("fallback_fr = \"en\"\n", "fr"), 1);
  EXPECT_NE(Stats().find("\"language\":\"fr\",\"effective_language\":\"en\""), std::string::npos) << Stats();
}

TEST_F(Xlate, RomPatchesFollowTheLanguageAndUndo) {
  const char *table =
      "[[rom_patch]]\naddress = 0x200\nsrc_hex = \"41424344\"\nen = \"Deer\"\nes = \"Cier\"\n"
      "[[rom_patch]]\naddress = 0x210\nsrc_hex = \"4142\"\nen = \"Too long\"\n";  // wrong length: skipped
  PutRom(0x200, "Cier");  // already holds the es translation
  PutRom(0x210, "AB");
  ASSERT_EQ(Load(table, "es"), 1);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x200, 4), "Cier");
  snes_text_xlate_set_language_c("en");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x200, 4), "Deer");
  EXPECT_EQ(RomText(0x210, 2), "AB");
  // ROM patches apply only once per language change.
  PutRom(0x200, "ABCD");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x200, 4), "ABCD");
  PutRom(0x200, "Deer");
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x200, 4), "ABCD");
  // A language the patch lacks undoes it too; bytes that are neither source
  // nor translation are never touched.
  snes_text_xlate_set_language_c("en");
  snes_text_xlate_on_frame_c();
  snes_text_xlate_set_language_c("fr");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x200, 4), "ABCD");
  PutRom(0x200, "Moss");
  snes_text_xlate_set_language_c("en");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0x200, 4), "Moss");
  EXPECT_NE(Stats().find("\"rom_applies\":4,"), std::string::npos) << Stats();
}

// Patches whose address plus length lies past the memory they name, also
// when the sum wraps 32 bits, are skipped: nothing outside is written and
// nothing at the wrapped-around start either.
TEST_F(Xlate, AddressesPastTheEndAreSkipped) {
  uint32_t romSize = g_snes->cart->romSize;
  PutRom(0, "AB");
  PutRom(romSize - 1, "A");
  memcpy(g_ram, "AB", 2);
  g_ram[0x1FFFF] = 'A';
  PutVram(0, "AB");
  PutVram(0xFFFF, "A");
  PutVram(0x100, "GG");
  char table[2048];
  snprintf(table, sizeof table,
           "[[rom_patch]]\naddress = 0xFFFFFFFF\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[rom_patch]]\naddress = %u\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[ram_patch]]\naddress = 0xFFFFFFFF\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[ram_patch]]\naddress = 0x1FFFF\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[ram_patch]]\naddress = 0x7FFFFF\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[vram_patch]]\naddress = 0xFFFFFFFF\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[vram_patch]]\naddress = 0xFFFF\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "[[vram_patch]]\naddress = 0\nsrc_hex = \"4142\"\nen = \"XY\"\n"
           "guard_address = 0xFFFFFFFF\nguard_hex = \"4747\"\n",
           romSize - 1);
  ASSERT_EQ(Load(table, "en"), 1);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RomText(0, 2), "AB");
  EXPECT_EQ(RomText(romSize - 1, 1), "A");
  EXPECT_EQ(RamText(0, 2), "AB");
  EXPECT_EQ(RamText(0x1FFFF, 1), "A");
  EXPECT_EQ(VramText(0, 2), "AB");
  EXPECT_EQ(VramText(0xFFFF, 1), "A");
  EXPECT_EQ(Stats().find("_applies\":1"), std::string::npos) << Stats();
}

TEST_F(Xlate, RamPatchesEveryFrameAndBankAddressing) {
  // A bank $7F address and the same byte as a plain offset.
  ASSERT_EQ(Load("[[ram_patch]]\naddress = 0x7F1234\nsrc_hex = \"6162\"\nen = \"XY\"\n"
                 "[[ram_patch]]\naddress = 0x11236\nsrc_hex = \"6364\"\nen = \"ZW\"\n",
                 "en"),
            1);
  memcpy(g_ram + 0x11234, "abcd", 4);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RamText(0x11234, 4), "XYZW");
  // The game writes its text again: the next frame translates it again.
  memcpy(g_ram + 0x11234, "ab", 2);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RamText(0x11234, 2), "XY");
  // "off" never undoes a RAM patch.
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(RamText(0x11234, 2), "XY");
  EXPECT_NE(Stats().find("\"ram_applies\":3,"), std::string::npos) << Stats();
}

TEST_F(Xlate, VramPatchesWithGuardsAndReports) {
  const char *table =
      "[[vram_patch]]\naddress = 0x1001\nsrc_hex = \"616263\"\nen = \"XYZ\"\n"
      "[[vram_patch]]\naddress = 0x2000\nsrc_hex = \"6162\"\nen = \"QR\"\nguard_address = 0x2100\nguard_hex = "
      "\"4747\"\n";
  PutVram(0x1001, "abc");
  PutVram(0x2000, "??");  // neither source nor translation: the guard decides
  PutVram(0x2100, "GG");
  ASSERT_EQ(Load(table, "en"), 1);
  uint64_t reports = snes_text_xlate_vram_reports_for_tests();
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(VramText(0x1000, 5), std::string("\0XYZ\0", 5));
  EXPECT_EQ(VramText(0x2000, 2), "QR");
  EXPECT_EQ(snes_text_xlate_vram_reports_for_tests(), reports);  // its own writes are not reported
  // Without a report VRAM is not looked at again.
  PutVram(0x1001, "abc");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(VramText(0x1001, 3), "abc");
  // A replayed frame's writes are not reports either.
  g_ppu_wlog_src = 3;
  ppu_write(g_ppu, 0x18, 0);
  g_ppu_wlog_src = 0;
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(VramText(0x1001, 3), "abc");
  // A write through $2118/$2119 on the bus marks VRAM dirty.
  snes_write(g_snes, 0x2115, 0x80);
  snes_write(g_snes, 0x2116, 0x00);
  snes_write(g_snes, 0x2117, 0x40);
  snes_write(g_snes, 0x2118, 0x11);
  snes_write(g_snes, 0x2119, 0x22);
  EXPECT_EQ(snes_text_xlate_vram_reports_for_tests(), reports + 2);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(VramText(0x1001, 3), "XYZ");
  // A failed guard keeps the bytes.
  PutVram(0x2000, "ab");
  PutVram(0x2100, "GH");
  snes_text_xlate_set_language_c("en");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(VramText(0x2000, 2), "ab");
  EXPECT_NE(Stats().find("\"vram_applies\":3}"), std::string::npos) << Stats();
}

TEST_F(Xlate, StatsUnsupportedCommandsAndIdentity) {
  EXPECT_EQ(Identity(), "off");
  std::string tricky = dir.file("a\"b\\c\td.toml");
  ASSERT_TRUE(skvtest::WriteFileBytes(tricky, "x = \"y\"\n", 8));
  ASSERT_EQ(snes_text_xlate_init_c(tricky.c_str(), "pt"), 1);
  std::string escaped = dir.path() + "/a\\\"b\\\\c\\td.toml";
  std::string expected = "{\"ok\":true,\"language\":\"pt\",\"effective_language\":\"pt\",\"table\":\"" + escaped +
                         "\",\"rom_patches\":0,\"ram_patches\":0,\"vram_patches\":0,\"glyphs\":0,"
                         "\"language_fallbacks\":0,\"rom_applies\":0,\"ram_applies\":0,\"vram_applies\":0}";
  EXPECT_EQ(Stats(), expected);
  char small[10];
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, small, sizeof small), int(expected.size()));
  EXPECT_STREQ(small, expected.substr(0, 9).c_str());
  char buf[128];
  const char *unsupported = "{\"ok\":false,\"error\":\"unsupported xlate command\"}";
  EXPECT_EQ(snes_text_xlate_debug_json_c("dump", buf, sizeof buf), int(strlen(unsupported)));
  EXPECT_STREQ(buf, unsupported);
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", nullptr, 10), 0);
  EXPECT_EQ(snes_text_xlate_debug_json_c("stats", buf, 0), 0);
  EXPECT_EQ(Identity(), "pt");
  char two[3];
  snes_text_xlate_set_language_c("pt-BR");
  snes_text_xlate_identity_c(two, sizeof two);
  EXPECT_STREQ(two, "pt");
  snes_text_xlate_shutdown_c();
  EXPECT_EQ(Identity(), "off");
  EXPECT_NE(Stats().find("\"language\":\"off\",\"effective_language\":\"off\",\"table\":\"\""), std::string::npos);
}

// The table named by the environment loads once per process; a failing one
// is reported at every machine creation.
TEST_F(Xlate, TableFromTheEnvironmentAtMachineCreation) {
  struct Run {
    const char *table;
    const char *line;
  };
  std::string good = dir.file("good.toml");
  ASSERT_TRUE(skvtest::WriteFileBytes(good, "default_lang = \"en\"\n", 20));
  std::string bad = dir.file("missing.toml");
  for (const Run &r : {Run{good.c_str(), " loaded\n"}, Run{bad.c_str(), " failed: cannot open translation table: "}}) {
    GameResetForTests();
    snes_text_xlate_shutdown_c();
    setenv("SKARVELO_XLATE_TABLE", r.table, 1);
    setenv("SKARVELO_XLATE_LANG", "", 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; i++) {
      snes_free(g_snes);
      ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::string prefix = std::string("[skarvelo] translation table ") + r.table + r.line;
    size_t first = err.find(prefix);
    ASSERT_NE(first, std::string::npos) << err;
    bool twice = err.find(prefix, first + 1) != std::string::npos;
    EXPECT_EQ(twice, r.table == bad.c_str()) << err;
  }
  unsetenv("SKARVELO_XLATE_TABLE");
  unsetenv("SKARVELO_XLATE_LANG");
  // The good table came up with the default language.
  GameResetForTests();
  setenv("SKARVELO_XLATE_TABLE", good.c_str(), 1);
  GameInitialize();
  unsetenv("SKARVELO_XLATE_TABLE");
  EXPECT_EQ(Identity(), "en");
}

}  // namespace
