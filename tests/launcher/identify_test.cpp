// ROM identification through the game-file selection: header skipping,
// verdicts against fixture descriptors, the sentences and the report,
// the requirement phrase, the host callbacks (describe, load, accepted),
// and disc identification.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_cyclers.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_select.h"
#include "scratch_folder.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "util/text_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. The same arguments give
// the same bytes on each run, and another seed gives another digest, which lets the tests compute
// what they expect.
Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Digest of the bytes after `from`, in lower-case hex; tests use it to leave out a header. `from`
// must not exceed the size, or the unsigned subtraction wraps to a huge length.
std::string Sha256Hex(const Bytes &b, size_t from = 0) {
  uint8_t d[32];
  ovraneui_sha256_compute(b.data() + from, b.size() - from, d);
  char hex[65];
  HexBytes(d, 32, hex, false);
  return hex;
}

// Forty hex digits and the terminator fill the 41 bytes.
std::string Sha1Hex(const Bytes &b) {
  uint8_t d[20];
  ovraneui_sha1_compute(b.data(), b.size(), d);
  char hex[41];
  ovraneui_sha1_hex(d, hex);
  return hex;
}

// The inner cast matters: toupper is undefined for a negative char other than EOF.
std::string Upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A descriptor with no digests, revisions or callbacks; each test adds what it needs. The title
// pointer is stored as given, so its text must outlive the descriptor.
OvraneLauncherCConfig Snes(const char *title = "Test Game") {
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  d.title = title;
  return d;
}

// Gives each case a fresh model, so no verdict carries over from the case before. Initialising
// already reports "no ROM" to a rom_accepted callback, which RomAcceptedCallback counts on.
std::unique_ptr<LauncherModel> Build(const OvraneLauncherCConfig &d) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &d, nullptr);
  return m;
}

using Files = ScratchFolder;

// The other tests compute their expected values with these same functions, so a wrong digest would
// agree with itself there. Fixed published results tie them to the standards.
TEST(LauncherIdentify, DigestsMatchPublishedVectors) {
  const char *abc = "abc";
  EXPECT_EQ(ovraneui_crc32_compute("123456789", 9), 0xCBF43926u);
  // No bytes at all is valid input, even with a null pointer.
  EXPECT_EQ(ovraneui_crc32_compute(nullptr, 0), 0u);
  uint8_t d[32];
  char hex[65];
  HexBytes(ovraneui_sha256_compute(abc, 3, d), 32, hex, false);
  EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The buffers are reused from SHA-256: a SHA-1 fills 20 of the 32 bytes and 40 digits of the
  // text.
  ovraneui_sha1_compute(abc, 3, d);
  ovraneui_sha1_hex(d, hex);
  EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(LauncherIdentify, HeaderSkipping) {
  // Sixteen bytes are nothing but header; skipping them would leave no ROM, so the file is hashed
  // whole. One byte more and the header goes, leaving a single byte to hash.
  Bytes nes16 = Pattern(16);
  memcpy(nes16.data(), "NES\x1A", 4);
  Bytes nes17 = Pattern(17);
  memcpy(nes17.data(), "NES\x1A", 4);
  struct Case {
    const char *name;
    const char *console;
    Bytes bytes;
    // Bytes expected to be left out at the front. 1536 is 1024 + 512, so 512 bytes are over and
    // count as a copier header; 2048 divides evenly by 1024 and loses nothing.
    size_t skipped;
  } cases[] = {
      {"16 NES bytes whole", "SUPER NINTENDO", nes16, 0},
      {"17 NES bytes lose 16", "SUPER NINTENDO", nes17, 16},
      {"1536 bytes lose a copier header", "SUPER NINTENDO", Pattern(1536), 512},
      {"2048 bytes whole", "SUPER NINTENDO", Pattern(2048), 0},
      {"3ds keeps a copier-sized file whole", "NINTENDO 3DS", Pattern(1536), 0},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = Snes();
    d.console_name = c.console;
    auto m = Build(d);
    lm_identify_rom(m.get(), c.bytes.data(), c.bytes.size());
    // The skip is seen through the digests: one byte too many or too few would change both.
    EXPECT_EQ(m->rom_sha256, Sha256Hex(c.bytes, c.skipped)) << c.name;
    char crc[9];
    snprintf(crc, sizeof crc, "%08X", ovraneui_crc32_compute(c.bytes.data() + c.skipped, c.bytes.size() - c.skipped));
    EXPECT_STREQ(m->rom_crc32, crc) << c.name;
  }
}

// Verdicts of whole selections (reading included) against small fixture
// files and descriptors.
TEST(LauncherIdentify, VerdictsFromTheEdgeList) {
  Files files;
  // One bank: the least a ZIP archive's ROM may be.
  const Bytes game = Pattern(32768, 3);
  const Bytes other = Pattern(4096, 9);
  // Has a ZIP signature but no real directory behind it, so no ROM can be taken out of it. It can
  // still match a revision by the digest of the archive itself.
  Bytes zip = Pattern(600, 5);
  zip[0] = 'P', zip[1] = 'K', zip[2] = 3, zip[3] = 4;
  const std::string game_path = files.put("game.sfc", game);
  const std::string other_path = files.put("other.sfc", other);
  const std::string zip_path = files.put("game.zip", zip);
  // A download as it often arrives: one ROM zipped, with the entry a Mac
  // adds and a large text beside it (so the archive's size is not the ROM's).
  const std::string zipped_path = files.put(
      "zipped.zip", skvtest::BuildZip({{"Game.sfc", game, true},
                                       {"__MACOSX/._Game.sfc", Pattern(40, 1)},
                                       {"readme.txt", Pattern(3 << 20, 2)}}));
  // With two candidates the launcher has no way to tell which one is meant, so the archive is
  // refused although one of them is accepted.
  const std::string two_roms_path = files.put("two.zip", skvtest::BuildZip({{"a.sfc", game}, {"b.smc", other}}));
  // The inner entry has a ROM's name but a ZIP's first bytes; the name alone must not make it a
  // ROM.
  const std::string zip_in_zip_path = files.put("nested.zip", skvtest::BuildZip({{"inner.sfc", zip}}));
  // This 4096-byte entry has the digest of a known record, which shows that the size limit holds
  // even for a recognised dump.
  const std::string small_zip_path = files.put("small.zip", skvtest::BuildZip({{"Proto.sfc", other}}));
  const std::string empty_path = files.put("empty.sfc", Bytes{});
  // As long as other.sfc, so the contents alone set the two apart.
  const std::string unknown_path = files.put("x.sfc", Pattern(4096, 77));
  // The revision records below keep raw pointers into these strings, which must therefore stay
  // alive and unchanged until the loop ends.
  const std::string game_sha = Sha256Hex(game), zip_sha = Sha256Hex(zip);
  const std::string game_upper = Upper(game_sha);
  const std::string other_sha1 = Sha1Hex(other);

  // Holds one blank record because an array cannot be empty; its count is given as 0.
  const OvraneLauncherCRevision none[1] = {};
  const OvraneLauncherCRevision zip_rev[] = {{"Zipped", zip_sha.c_str(), nullptr, nullptr, 1, nullptr}};
  // Both records have the same digest and the unaccepted one comes first. A search that stopped at
  // the first match would refuse the file.
  const OvraneLauncherCRevision two[] = {{"Beta", game_sha.c_str(), nullptr, nullptr, 0, nullptr},
                                         {"Retail", game_sha.c_str(), nullptr, nullptr, 1, nullptr}};
  const OvraneLauncherCRevision upper[] = {{"Retail", game_upper.c_str(), nullptr, nullptr, 1, nullptr}};
  // The second record is known by its SHA-1 alone, so the match must also try records that have no
  // SHA-256.
  const OvraneLauncherCRevision wrong[] = {{"Retail", game_sha.c_str(), nullptr, nullptr, 1, nullptr},
                                           {"Proto", nullptr, other_sha1.c_str(), nullptr, 0, "Prototypes differ."}};
  // Null and empty text both mean "no digest given". Were they compared as digests or taken as
  // met, this accepted record could let an unknown file through.
  const OvraneLauncherCRevision digestless[] = {{"Nothing", nullptr, "", nullptr, 1, nullptr}};

  struct Case {
    const char *name;
    const OvraneLauncherCRevision *revisions;
    int count;
    // A reference, so that the size check below can pick out the zipped row by address. A
    // temporary bound here lives as long as the array.
    const std::string &path;
    // As the rows show: 1 accepted, 2 nothing to check against, 3 known but not accepted, 4 no
    // known dump, 5 an archive, 6 empty or unreadable.
    int verdict;
    const char *revision;
    const char *sentence_start;  // "" for an empty sentence
  } cases[] = {
      {"empty table, plain file", none, 0, game_path, 2, "", "Its SHA-256 is "},
      {"empty table, archive", none, 0, zip_path, 5, "",
       "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside."},
      {"ZIP matching a revision", zip_rev, 1, zip_path, 1, "Zipped", ""},
      {"ZIP holding the accepted ROM", two, 2, zipped_path, 1, "Retail", ""},
      {"ZIP holding two ROMs", two, 2, two_roms_path, 5, "",
       "This is a ZIP archive, not a ROM."},
      {"ZIP holding an archive named as a ROM", none, 0, zip_in_zip_path, 5, "", "This is a ZIP archive"},
      // Under one bank it is no ROM the host would take from the archive.
      {"ZIP holding a known dump under one bank", wrong, 2, small_zip_path, 5, "", "This is a ZIP archive"},
      {"unaccepted then accepted", two, 2, game_path, 1, "Retail", ""},
      {"upper-case SHA-256 text", upper, 1, game_path, 1, "Retail", ""},
      {"known other revision", wrong, 2, other_path, 3, "Proto", "This is Proto. Test Game needs Retail"},
      {"unknown file", wrong, 2, unknown_path, 4, "",
       "This file matches no known dump: it may be"},
      {"a record without digests never matches", digestless, 1, game_path, 4, "", "This file matches no known dump"},
      {"empty file", wrong, 2, empty_path, 6, "", "This file is empty."},
      {"missing file", wrong, 2, files.path("gone.sfc"), 6, "",
       "This file could not be opened. It may have been moved or deleted."},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = Snes();
    d.revisions = c.count ? c.revisions : nullptr;
    d.revision_count = c.count;
    auto m = Build(d);
    // Takes the whole route from the path, with opening and unpacking, where lm_identify_rom would
    // start from bytes already in memory.
    launcher_model_set_rom(m.get(), c.path.c_str());
    EXPECT_EQ(m->rom_verdict, c.verdict) << c.name;
    EXPECT_STREQ(m->rom_revision_name, c.revision) << c.name;
    // rfind from position 0 finds the text at the very start or not at all, which makes it a
    // prefix test.
    EXPECT_EQ(std::string(m->rom_verdict_text).rfind(c.sentence_start, 0), 0u)
        << c.name << ": " << m->rom_verdict_text;
    // An empty prefix fits any sentence, so rows that expect no sentence need this exact
    // comparison.
    if (!c.sentence_start[0]) EXPECT_STREQ(m->rom_verdict_text, "") << c.name;
    // The empty and the missing file have no size to show. The zipped row below expects 32768 /
    // 1048576 = 0.03 MB, and its quarter of a megabit is shown as 0.
    if (c.verdict == 6) EXPECT_STREQ(m->rom_size_text, "--") << c.name;
    // A zipped ROM is shown at the ROM's size, not the archive's.
    if (&c.path == &zipped_path) EXPECT_STREQ(m->rom_size_text, "0.03 MB (0 Mbit)") << c.name;
  }
}

// Covers descriptors without a revision table. Each kind of digest that is given must agree with
// the file, so a match in one kind does not make up for a mismatch in another.
TEST(LauncherIdentify, ExpectationsMustAllBeMet) {
  const Bytes game = Pattern(2048, 4);
  // Expected SHA-256 digests are rows of 32 raw bytes, while SHA-1 digests are given as text.
  uint8_t sha[1][32];
  ovraneui_sha256_compute(game.data(), game.size(), sha[0]);
  const std::string sha1 = Upper(Sha1Hex(game));
  // The empty entry comes first, so stopping at it would miss the real digest.
  const char *sha1_list[] = {"", sha1.c_str()};
  const uint32_t crc = ovraneui_crc32_compute(game.data(), game.size());
  struct Case {
    const char *name;
    bool use_sha256, use_sha1;
    // Needs its own flag because 0 is a possible CRC-32: it is the value for empty input.
    int crc_given;
    uint32_t crc;
    int verdict;
  } cases[] = {
      {"SHA-256 alone", true, false, 0, 0, 1},
      {"SHA-1 in any case, empty entries skipped", false, true, 0, 0, 1},
      {"CRC-32 alone", false, false, 1, crc, 1},
      {"all three", true, true, 1, crc, 1},
      {"a wrong CRC-32 spoils a matching SHA-256", true, false, 1, crc ^ 1, 4},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = Snes();
    if (c.use_sha256) d.expected_sha256 = sha, d.expected_sha256_count = 1;
    if (c.use_sha1) d.expected_sha1 = sha1_list, d.expected_sha1_count = 2;
    d.has_expected_crc32 = c.crc_given;
    d.expected_crc32 = c.crc;
    auto m = Build(d);
    lm_identify_rom(m.get(), game.data(), game.size());
    EXPECT_EQ(m->rom_verdict, c.verdict) << c.name;
    // The flags tell about each kind alone. In the last row the SHA-256 still counts as matched
    // although the wrong CRC-32 makes the verdict 4.
    EXPECT_EQ(m->rom_sha256_matched, c.use_sha256 ? 1 : 0) << c.name;
    EXPECT_EQ(m->rom_sha1_matched, c.use_sha1 ? 1 : 0) << c.name;
  }
}

// The phrase comes from the accepted revisions if there are any, else from the first kind of
// expected digest given: SHA-256, then SHA-1, then CRC-32. With none of these it is empty.
TEST(LauncherIdentify, RequirementForms) {
  uint8_t sha[1][32];
  // Bytes 0 to 31 read as 00, 01 up to 1f, so a swapped or dropped byte would show in the phrase.
  for (int i = 0; i < 32; ++i) sha[0][i] = static_cast<uint8_t>(i);
  const char *sha1_list[] = {"00112233445566778899aabbccddeeff00112233"};
  // Each record tries one rule. US shows its SHA-256 and not its SHA-1, the nameless one becomes
  // "the supported ROM" and prefers SHA-1 to CRC32, Beta is left out as not accepted, and Bare has
  // no digest to show.
  const OvraneLauncherCRevision mixed[] = {
      {"US", "AB12", "ignored", nullptr, 1, nullptr}, {"", nullptr, "CD34", "EF56", 1, nullptr},
      {"Beta", "FFFF", nullptr, nullptr, 0, nullptr}, {"EU", nullptr, nullptr, "0BAD", 1, nullptr},
      {"Bare", nullptr, nullptr, nullptr, 1, nullptr}};
  struct Case {
    const char *name;
    const OvraneLauncherCRevision *revisions;
    int count;
    // The first row also sets the SHA-256 list, which proves that revisions come before it.
    bool sha256, sha1, crc;
    const char *phrase;
  } cases[] = {
      {"accepted records in order", mixed, 5, true, false, false,
       "US (SHA-256 AB12) or the supported ROM (SHA-1 CD34) or EU (CRC32 0BAD) or Bare"},
      {"SHA-256 list", nullptr, 0, true, true, true,
       "the ROM it was built from (SHA-256 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f)"},
      {"SHA-1 list", nullptr, 0, false, true, true,
       "the ROM it was built from (SHA-1 00112233445566778899aabbccddeeff00112233)"},
      {"CRC-32", nullptr, 0, false, false, true, "the ROM it was built from (CRC32 00C0FFEE)"},
      {"nothing", nullptr, 0, false, false, false, ""},
  };
  for (const Case &c : cases) {
    OvraneLauncherCConfig d = Snes();
    d.revisions = c.revisions;
    d.revision_count = c.count;
    if (c.sha256) d.expected_sha256 = sha, d.expected_sha256_count = 1;
    if (c.sha1) d.expected_sha1 = sha1_list, d.expected_sha1_count = 1;
    d.has_expected_crc32 = c.crc;
    // Set in all rows, so in the last one has_expected_crc32 alone keeps it out of the phrase.
    // Printed with eight digits it becomes 00C0FFEE.
    d.expected_crc32 = 0xC0FFEE;
    auto m = Build(d);
    char out[kLmRequirementSize];
    lm_rom_requirement(m.get(), out);
    EXPECT_STREQ(out, c.phrase) << c.name;
  }

  // Many long names stop at the buffer without running past it.
  std::string longname(200, 'n');
  // Eight names of 200 bytes make 1600 bytes before the words that join them, more than the phrase
  // buffer takes.
  std::vector<OvraneLauncherCRevision> many(8, OvraneLauncherCRevision{longname.c_str(), nullptr, nullptr, nullptr, 1,
                                                                        nullptr});
  OvraneLauncherCConfig d = Snes();
  d.revisions = many.data();
  d.revision_count = 8;
  auto m = Build(d);
  // The eight spare bytes, filled with x, show any write past the size the function counts on.
  char out[kLmRequirementSize + 8];
  memset(out, 'x', sizeof out);
  lm_rom_requirement(m.get(), out);
  // The text fills the buffer up to its terminator at kLmRequirementSize - 1, and the first byte
  // beyond is still x.
  EXPECT_EQ(strlen(out), static_cast<size_t>(kLmRequirementSize - 1));
  EXPECT_EQ(out[kLmRequirementSize], 'x');
}

// The wrong-dump report whole, against its golden text.
TEST(LauncherIdentify, HeadlineAndReportGolden) {
  Files files;
  const Bytes other = Pattern(1024, 11);
  const std::string path = files.put("proto.sfc", other);
  const std::string sha1 = Sha1Hex(other);
  // "aa" is far shorter than a real SHA-256, so no file can match it, yet the report quotes it as
  // given. The file is recognised by the second record's SHA-1.
  const OvraneLauncherCRevision revs[] = {{"Retail 1.0", "aa", nullptr, nullptr, 1, nullptr},
                                          {"Proto", nullptr, sha1.c_str(), nullptr, 0, "Prototypes differ."}};
  OvraneLauncherCConfig d = Snes("Quest");
  d.revisions = revs;
  d.revision_count = 2;
  d.rom_note = "Renaming changes nothing.";
  auto m = Build(d);
  launcher_model_set_rom(m.get(), path.c_str());
  char headline[64];
  launcher_model_rom_headline(m.get(), headline, sizeof headline);
  EXPECT_STREQ(headline, "Wrong ROM");
  char report[4096];
  launcher_model_rom_report(m.get(), report, sizeof report);
  char crc[9];
  snprintf(crc, sizeof crc, "%08X", ovraneui_crc32_compute(other.data(), other.size()));
  // The last line is put together from four parts in this order: what the file is, what the game
  // needs, the matched record's note and the descriptor's rom_note.
  std::string want = "Quest: Wrong ROM\nFile: " + path + "\nSHA-256: " + Sha256Hex(other) + "\nSHA-1: " + sha1 +
                     "\nCRC32: " + crc +
                     "\nIdentified as: Proto\nRequired: Retail 1.0 (SHA-256 aa)\n"
                     "This is Proto. Quest needs Retail 1.0 (SHA-256 aa). Prototypes differ. Renaming changes "
                     "nothing.\n";
  EXPECT_EQ(report, want);
  // 1024 bytes are about 0.001 MB, which two decimals show as 0.00.
  EXPECT_STREQ(m->rom_size_text, "0.00 MB (0 Mbit)");
  EXPECT_STREQ(m->rom_file_name, "proto.sfc");

  // Null clears the selection. The digests, the identity and the sentence leave the report, while
  // the requirement stays because it comes from the descriptor.
  launcher_model_set_rom(m.get(), nullptr);
  launcher_model_rom_report(m.get(), report, sizeof report);
  EXPECT_STREQ(report, "Quest: No ROM loaded\nFile: (none)\nRequired: Retail 1.0 (SHA-256 aa)\n");
  EXPECT_STREQ(m->rom_file_name, "(none)");
}

// The panel's "File" row and the online room's notice give the ROM's file
// name whole, whatever its characters: one cut short (here in the middle
// of a character, at the 128th byte) reads as another file.
TEST(LauncherIdentify, TheFileNameIsKeptWhole) {
  Files files;
  std::string name;
  // Each of these characters takes two bytes: 98 * 2 + 4 = 200. A 128-byte buffer would keep 127
  // bytes, which is 63 characters and half of the next.
  for (int i = 0; i < 98; i++) name += "\xC3\xA9";  // "é"
  name += ".sfc";                                   // 200 bytes
  const std::string path = files.put(name, Pattern(1024, 12));
  auto m = Build(Snes());
  launcher_model_set_rom(m.get(), path.c_str());
  EXPECT_EQ(std::string(m->rom_file_name), name);
}

// Keeps the size the callback was given and holds the answer and text it returns. The descriptor
// carries a pointer to it, so it must outlive the model's calls.
struct DescribeSpy {
  size_t size = 0;
  int answer = 1;
  const char *text = "Its header reads \"X\" v1.0.";
};

// Writes its text even when the answer is 0, so the "answer 0" row can prove that the text is then
// dropped.
int Describe(void *user, const uint8_t *, size_t size, char *text, int capacity) {
  auto *spy = static_cast<DescribeSpy *>(user);
  spy->size = size;
  snprintf(text, static_cast<size_t>(capacity), "%s", spy->text);
  return spy->answer;
}

// With something to check against the sentence says what is needed; with
// nothing (no digest, no accepted record) it still says what the file is:
// its header, its digest and the note.
TEST(LauncherIdentify, DescribeRomShapesTheUnrecognisedAndUncheckedSentences) {
  Files files;
  const OvraneLauncherCRevision revs[] = {{"Retail", "aa", nullptr, nullptr, 1, nullptr}};
  // 1536 bytes, read as a 512-byte copier header and a 1024-byte ROM.
  const Bytes headered = Pattern(1024 + 512, 2);
  // The digest shown to the player is that of the ROM without the header.
  const std::string own = Sha256Hex(headered, 512);
  const std::string described_unchecked = "Its header reads \"X\" v1.0. Its SHA-256 is " + own + ". Note.";
  const std::string plain_unchecked = "Its SHA-256 is " + own + ". Note.";
  struct Case {
    const char *name;
    bool checked;  // the descriptor has an accepted record
    int answer;
    const char *text;
    // A std::string because two of the sentences contain a digest computed above.
    std::string sentence;
  } cases[] = {
      {"described", true, 1, "Its header reads \"X\" v1.0.",
       "This file matches no known dump. Its header reads \"X\" v1.0. G needs Retail (SHA-256 aa). Note."},
      {"answer 0", true, 0, "ignored",
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. "
       "G needs Retail (SHA-256 aa). Note."},
      {"no text", true, 1, "",
       "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad dump. "
       "G needs Retail (SHA-256 aa). Note."},
      {"nothing to check against, described", false, 1, "Its header reads \"X\" v1.0.", described_unchecked},
      {"nothing to check against, answer 0", false, 0, "ignored", plain_unchecked},
  };
  for (const Case &c : cases) {
    DescribeSpy spy;
    spy.answer = c.answer;
    spy.text = c.text;
    OvraneLauncherCConfig d = Snes("G");
    d.revisions = c.checked ? revs : nullptr;
    d.revision_count = c.checked ? 1 : 0;
    d.rom_note = "Note.";
    d.describe_rom = Describe;
    d.describe_rom_user = &spy;
    auto m = Build(d);
    lm_identify_rom(m.get(), headered.data(), headered.size());
    // The same bytes give 4 with a record to compare with and 2 without one.
    EXPECT_EQ(m->rom_verdict, c.checked ? 4 : 2) << c.name;
    EXPECT_EQ(m->rom_verdict_text, c.sentence) << c.name;
    EXPECT_EQ(spy.size, 1024u) << c.name << ": the callback sees the bytes without the copier header";
  }
}

// Stands for a host that loads files itself: what it hands over, whether it agrees, its reason,
// and how often a block came back.
struct LoadSpy {
  Bytes bytes;
  int ok = 1;
  const char *error = "";
  int released = 0;
};

// Lends the spy's own buffer, so the spy must outlive the selection. No bytes means a null
// pointer, the case in which nothing needs releasing.
int Load(void *user, const char *, void **data, size_t *size, char *error, int error_size) {
  auto *spy = static_cast<LoadSpy *>(user);
  *data = spy->bytes.empty() ? nullptr : spy->bytes.data();
  *size = spy->bytes.size();
  snprintf(error, static_cast<size_t>(error_size), "%s", spy->error);
  return spy->ok;
}

// Counts and frees nothing, since the vector still owns the bytes.
void Release(void *user, void *) { ++static_cast<LoadSpy *>(user)->released; }

TEST(LauncherIdentify, LoadImageCallback) {
  Files files;
  struct Case {
    const char *name;
    size_t size;
    int ok;
    const char *error;
    int verdict;
    const char *sentence;
    const char *size_text;
    // A block that was handed over is given back exactly once, even when the load was refused; the
    // row with a null block expects no release.
    int released;
  } cases[] = {
      {"loaded", 3 << 20, 1, "", 2, "Its SHA-256 is ", "3.00 MB (24 Mbit)", 1},
      {"refused with a reason", 16, 0, "Locked.", 6, "Locked.", "--", 1},
      {"refused silently, no data", 0, 0, "", 6, "This file could not be read.", "--", 0},
  };
  for (const Case &c : cases) {
    LoadSpy spy;
    spy.bytes = Pattern(c.size);
    spy.ok = c.ok;
    spy.error = c.error;
    OvraneLauncherCConfig d = Snes();
    d.load_image = Load;
    d.release_image = Release;
    d.load_image_user = &spy;
    auto m = Build(d);
    // No file exists at this path, so the bytes and the size can have come from the callback
    // alone.
    launcher_model_set_rom(m.get(), "/nowhere/at/all.sfc");
    EXPECT_EQ(m->rom_verdict, c.verdict) << c.name;
    EXPECT_EQ(std::string(m->rom_verdict_text).rfind(c.sentence, 0), 0u) << c.name << ": " << m->rom_verdict_text;
    // 3 << 20 bytes are 3 MB, and 3 * 8 = 24 Mbit.
    EXPECT_STREQ(m->rom_size_text, c.size_text) << c.name;
    EXPECT_EQ(spy.released, c.released + 0) << c.name;
  }
  // A refused file that is an archive is told as the archive it is, by the
  // callback's reason or, without one, the archive sentence; PLAY stays off.
  Bytes sevenzip = Pattern(40000);
  const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  std::copy(k7z, k7z + 6, sevenzip.begin());
  // A real file this time: the spy hands over no bytes, so the archive must be recognised from the
  // path it was selected by.
  const std::string seven = files.put("game.7z", sevenzip);
  for (const char *error : {"Extract it.", ""}) {
    LoadSpy spy;
    spy.ok = 0;
    spy.error = error;
    OvraneLauncherCConfig d = Snes();
    d.load_image = Load;
    d.release_image = Release;
    d.load_image_user = &spy;
    auto m = Build(d);
    launcher_model_set_rom(m.get(), seven.c_str());
    // 5 and not the 6 of the refusals above, though the callback refuses here too.
    EXPECT_EQ(m->rom_verdict, 5) << error;
    EXPECT_STREQ(m->rom_verdict_text, error[0] ? error
                                               : "This is a 7-Zip archive, not a ROM. Extract it first, then select "
                                                 "the ROM file that was inside.");
    EXPECT_STREQ(m->rom_size_text, "--");
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  }
}

// rom_accepted gets no user pointer, so its record and its answer are globals. Each part of the
// test resets both before it selects.
std::vector<std::string> g_accepted_calls;
int g_accepted_answer = 1;
int Accepted(const char *path) {
  // A null path means that no ROM is selected; std::string cannot be built from null, so it is
  // logged under a name.
  g_accepted_calls.push_back(path ? path : "(null)");
  return g_accepted_answer;
}

TEST(LauncherIdentify, RomAcceptedCallback) {
  Files files;
  const Bytes game = Pattern(2048, 6);
  const std::string path = files.put("g.sfc", game);
  const std::string sha = Sha256Hex(game);
  const OvraneLauncherCRevision revs[] = {{"Retail", sha.c_str(), nullptr, nullptr, 1, nullptr}};
  OvraneLauncherCConfig d = Snes();
  d.revisions = revs;
  d.revision_count = 1;
  d.rom_accepted = Accepted;

  // Must come before Build, whose own call is the first one expected.
  g_accepted_calls.clear();
  g_accepted_answer = 0;
  auto m = Build(d);  // construction selects nothing: told null
  launcher_model_set_rom(m.get(), path.c_str());
  // The digest matches an accepted record, so the host's refusal alone turns the verdict from 1
  // into 6.
  EXPECT_EQ(m->rom_verdict, 6);
  EXPECT_STREQ(m->rom_verdict_text, "The selected file could not be read again.");
  // Construction, the path on offer, then null again: after refusing, the host is told that
  // nothing is selected.
  EXPECT_EQ(g_accepted_calls, (std::vector<std::string>{"(null)", path, "(null)"}));

  g_accepted_calls.clear();
  g_accepted_answer = 1;
  // The same model and file as before: an earlier refusal does not stick once the host agrees.
  launcher_model_set_rom(m.get(), path.c_str());
  EXPECT_EQ(m->rom_verdict, 1);
  EXPECT_EQ(g_accepted_calls, (std::vector<std::string>{path}));
}

TEST(LauncherIdentify, FilesAboveTheCapAreRefusedUnread) {
  Files files;
  const std::string path = files.path("huge.sfc");
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // One byte over the cap, the smallest size that must be refused.
  ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(kLmRomReadMax + 1)), 0);  // sparse: no disk used
  fclose(f);
  auto m = Build(Snes());
  launcher_model_set_rom(m.get(), path.c_str());
  EXPECT_EQ(m->rom_verdict, 6);
  EXPECT_STREQ(m->rom_verdict_text, "This file could not be read.");
  // Other files that could not be read show dashes; here the size is known before reading, so it
  // is still shown.
  EXPECT_STREQ(m->rom_size_text, "1024.00 MB (8192 Mbit)");
}

// What the next Verify call reports; set both globals before selecting a disc.
OvraneLauncherCImageCheck g_check;
int g_verify_answer = 1;
// Fills the result even when it answers 0, so the model has to go by the answer and not by what
// the struct holds.
int Verify(const char *, OvraneLauncherCImageCheck *r) {
  *r = g_check;
  return g_verify_answer;
}

// Disc images go through verify_image, and what it finds lands in the disc fields; rom_verdict
// stays at 0.
TEST(LauncherIdentify, DiscIdentification) {
  Files files;
  const std::string disc = files.put("game.cue", Pattern(100));
  OvraneLauncherCConfig d{};
  d.console_name = "PLAYSTATION";
  d.subtitle = "PAL-EUROPE";
  d.verify_image = Verify;

  memset(&g_check, 'A', sizeof g_check);  // unterminated texts: every cap must hold
  // The memset filled the numbers as well, so those that steer the outcome get real values here.
  g_check.status = 3;
  g_check.abort = 0;
  g_check.serial_check = 2;
  g_verify_answer = 1;
  auto m = Build(d);
  launcher_model_set_rom(m.get(), disc.c_str());
  EXPECT_EQ(m->rom_verdict, 0);
  EXPECT_STREQ(m->rom_size_text, "0.00 MB (0 Mbit)");
  // With no terminator in the source, each length is the most its field keeps. A copy without a
  // limit would run on into the next member.
  EXPECT_EQ(strlen(m->disc_serial), 15u);
  EXPECT_EQ(strlen(m->disc_region), 7u);
  EXPECT_EQ(strlen(m->disc_content_id), 64u);
  EXPECT_EQ(strlen(m->disc_netplay_note), 159u);
  EXPECT_EQ(strlen(m->disc_required_serial), 95u);
  EXPECT_EQ(m->disc_status, 3);
  // A status of 3 alone asks for nothing; the abort flag further down is what sets an action.
  EXPECT_EQ(m->action, 0);
  EXPECT_EQ(m->disc_track_count_expected, 1);  // the check answered: its count is the one to show

  // Everything zero but abort, to show that this flag alone requests the abort and sets action 2.
  g_check = OvraneLauncherCImageCheck{};
  g_check.abort = 1;
  launcher_model_set_rom(m.get(), disc.c_str());
  EXPECT_EQ(m->abort_requested, 1);
  EXPECT_EQ(m->action, 2);

  // No answer: the placeholder identity with the subtitle's region.
  g_verify_answer = 0;
  // A fresh model, because the first one already has its abort requested.
  auto p = Build(d);
  launcher_model_set_rom(p.get(), disc.c_str());
  EXPECT_STREQ(p->disc_serial, kLmPlaceholderSerial);
  // "PAL-EUROPE" is cut to the seven characters that the region field keeps.
  EXPECT_STREQ(p->disc_region, "PAL-EUR");
  EXPECT_EQ(p->disc_status, 1);
  EXPECT_EQ(p->disc_region_ok, 1);
  EXPECT_EQ(p->disc_track_count_expected, 0);  // nothing counted tracks
  // Clearing the selection also removes the placeholder, so no disc seems to be loaded.
  launcher_model_set_rom(p.get(), nullptr);
  EXPECT_STREQ(p->disc_serial, "");
  EXPECT_EQ(p->disc_status, 0);
}

// The size is that of the whole buffer with the text already in it: 8 bytes hold "abc", four more
// characters and the terminator. Appending to a full buffer changes nothing.
TEST(LauncherIdentify, AppendfStopsAtCapacity) {
  char b[8] = "abc";
  lm_appendf(b, sizeof b, "%s", "defghij");
  EXPECT_STREQ(b, "abcdefg");
  lm_appendf(b, sizeof b, "%s", "z");
  EXPECT_STREQ(b, "abcdefg");
}

}  // namespace
