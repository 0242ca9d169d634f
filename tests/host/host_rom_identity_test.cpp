// ROM identity: verdicts and messages for the right dump, a headered copy,
// known other revisions, unknown files, archives and unreadable files; the
// header description; rom.cfg; and the order in which the ROM is chosen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_rom_identity.h"
#include "platform/process.h"
#include "util/digest.h"
#include "support/test_support.h"
#include "support/zip_writer.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

std::string Sha256Hex(const std::vector<uint8_t> &data, size_t skip = 0) {
  uint8_t d[32];
  sha256_compute(data.data() + skip, data.size() - skip, d);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

std::string Upper(std::string s) {
  for (char &c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<uint8_t> WithCopierHeader(const std::vector<uint8_t> &img) {
  std::vector<uint8_t> out(512, 0xAA);
  out.insert(out.end(), img.begin(), img.end());
  return out;
}

struct Identity {
  int verdict;
  SnesRomIdentityResult result;
  std::string message;
};

class RomIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    right = skvtest::LoadRom("demo");
    other = skvtest::LoadRom("map_lorom");
    ASSERT_FALSE(right.empty());
    ASSERT_FALSE(other.empty());
    expected = Sha256Hex(right);
    other_sha = Sha256Hex(other);
    rows = {
        {"Skarvelo Demo (JPN)", expected.c_str(), nullptr, nullptr, nullptr},
        {"Skarvelo Map (Proto)", other_sha.c_str(), nullptr, nullptr, "Prototypes lack the ending."},
    };
  }
  Identity Check(const std::vector<uint8_t> &img, const char *game = "Test Game", const char *note = "A note.") {
    Identity id;
    char msg[1536];
    id.verdict = snes_rom_identity_check_image(img.data(), img.size(), rows.data(), int(rows.size()), expected.c_str(),
                                               game, note, &id.result, msg, sizeof msg);
    id.message = msg;
    return id;
  }
  std::vector<uint8_t> right, other;
  std::string expected, other_sha;
  std::vector<SnesRomRevision> rows;
};

TEST_F(RomIdentity, RightDumpHeaderedOrNotIsVerifiedWithTheSameDigests) {
  Identity plain = Check(right);
  Identity headered = Check(WithCopierHeader(right));
  for (const Identity *id : {&plain, &headered}) {
    EXPECT_EQ(id->verdict, kRomVerified);
    EXPECT_EQ(id->message, "");
    EXPECT_EQ(id->result.matched, 0);
    EXPECT_EQ(id->result.sha256, expected);
  }
  EXPECT_STREQ(plain.result.sha1, headered.result.sha1);
  EXPECT_STREQ(plain.result.crc32, headered.result.crc32);
  char crc[9];
  snprintf(crc, sizeof crc, "%08X", crc32_compute(right.data(), right.size()));
  EXPECT_STREQ(plain.result.crc32, crc);
  // The expected digest may come in upper case.
  std::string upper = Upper(expected);
  EXPECT_EQ(snes_rom_identity_check_image(right.data(), right.size(), nullptr, 0, upper.c_str(), nullptr, nullptr,
                                          nullptr, nullptr, 0),
            kRomVerified);
}

TEST_F(RomIdentity, VerdictsAndMessagesInBothForms) {
  std::vector<uint8_t> unknown = right;
  unknown[0x100] ^= 0xFF;  // a patched copy: same header, other digest, broken checksum
  const std::vector<uint8_t> zip = {'P', 'K', 3, 4, 0, 0};
  const std::vector<uint8_t> sevenzip = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0};
  const std::vector<uint8_t> rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0};
  const std::vector<uint8_t> gzip = {0x1F, 0x8B};
  // gzip's two bytes, but method 0: a ROM that starts so runs, and is no archive.
  const std::vector<uint8_t> gzip_like = {0x1F, 0x8B, 0x00, 0x00, 0xEA, 0xEA};
  const std::string wanted = "Skarvelo Demo (JPN) (SHA-256 " + expected + ")";
  struct Case {
    const char *what;
    const std::vector<uint8_t> *image;
    int verdict;
    const char *kind;
    std::string long_form, short_form;
  };
  const Case cases[] = {
      {"other revision", &other, kRomWrong, nullptr,
       "This is Skarvelo Map (Proto). Test Game needs " + wanted + ". Prototypes lack the ending. A note.",
       "Wrong ROM: this is Skarvelo Map (Proto). Select " + wanted + "."},
      {"unknown dump", &unknown, kRomNotRecognized, nullptr,
       "Its header reads \"SKARVELO DEMO\" v1.0 (Japan), but its checksum no longer matches, so it has been patched "
       "or is a bad dump. This file does not match any known dump (its SHA-256 is " +
           Sha256Hex(unknown) +
           "). It may be another revision or region, a hack, a translation or a bad dump. Test Game needs " + wanted +
           ". A note.",
       "Not a known dump (header \"SKARVELO DEMO\" v1.0, Japan, checksum mismatch). Select " + wanted + "."},
      {"zip", &zip, kRomArchive, "ZIP",
       "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
       "This is a ZIP archive: extract the ROM from it first."},
      {"7-zip", &sevenzip, kRomArchive, "7-Zip", "", ""},
      {"rar", &rar, kRomArchive, "RAR", "", ""},
      {"two-byte gzip", &gzip, kRomArchive, "gzip", "", ""},
      {"gzip's two bytes then no gzip header", &gzip_like, kRomNotRecognized, nullptr, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Identity l = Check(*c.image);
    Identity s = Check(*c.image, nullptr);
    EXPECT_EQ(l.verdict, c.verdict);
    EXPECT_EQ(s.verdict, c.verdict);
    if (c.kind) EXPECT_STREQ(l.result.archive_kind, c.kind);
    else EXPECT_EQ(l.result.archive_kind, nullptr);
    if (!c.long_form.empty()) {
      EXPECT_EQ(l.message, c.long_form);
    }
    if (!c.short_form.empty()) {
      EXPECT_EQ(s.message, c.short_form);
    }
  }
  Identity empty = Check({});
  EXPECT_EQ(empty.verdict, kRomUnreadable);
  EXPECT_EQ(empty.message, "This file is empty.");
  EXPECT_EQ(Check({}, nullptr).message, "Cannot read this file (it is empty).");
}

TEST_F(RomIdentity, NamesTheOriginalRomWhenNoRowHasTheExpectedDigest) {
  rows.erase(rows.begin());  // only the other revision is known
  Identity id = Check(other, "Test Game", nullptr);
  EXPECT_EQ(id.verdict, kRomWrong);
  EXPECT_EQ(id.message, "This is Skarvelo Map (Proto). Test Game needs the original ROM (SHA-256 " + expected +
                            "). Prototypes lack the ending.");
}

// A build made without the game's digest: the all-zero placeholder verifies
// nothing, never matches a row, and no message shows it.
TEST_F(RomIdentity, UnknownDigestMakesEveryFileAnotherRom) {
  const std::string zeros(64, '0');
  expected = zeros;
  rows.erase(rows.begin());
  rows.push_back({"Placeholder", zeros.c_str(), nullptr, nullptr, nullptr});
  struct Case {
    const char *what;
    const std::vector<uint8_t> *image;
    const char *game;
    int verdict;
    std::string message;
  };
  const Case cases[] = {
      {"a ROM, long form", &right, "Test Game", kRomNotRecognized,
       "Its header reads \"SKARVELO DEMO\" v1.0 (Japan). Its SHA-256 is " + Sha256Hex(right) +
           ". This build was made without the digest of Test Game's own dump, so no file is recognised as the game: "
           "this one runs as another ROM, through the interpreter."},
      {"a ROM, short form", &right, nullptr, kRomNotRecognized,
       "Not a known dump (header \"SKARVELO DEMO\" v1.0, Japan). Select the original ROM."},
      {"a known other revision", &other, "Test Game", kRomWrong,
       "This is Skarvelo Map (Proto). Test Game needs the original ROM. Prototypes lack the ending. A note."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Identity id = Check(*c.image, c.game);
    EXPECT_EQ(id.verdict, c.verdict);
    EXPECT_EQ(id.message, c.message);
    EXPECT_EQ(id.message.find("0000000000"), std::string::npos);
  }
  // The predicates behind it.
  EXPECT_TRUE(snes_rom_digest_unknown(zeros.c_str()));
  EXPECT_FALSE(snes_rom_digest_known(zeros.c_str()));
  EXPECT_TRUE(snes_rom_digest_known(other_sha.c_str()));
  EXPECT_TRUE(snes_rom_digest_known(Upper(other_sha).c_str()));
  for (const char *bad : {"", "00", "zz00000000000000000000000000000000000000000000000000000000000000"}) {
    EXPECT_FALSE(snes_rom_digest_known(bad)) << bad;
    EXPECT_FALSE(snes_rom_digest_unknown(bad)) << bad;
  }
  EXPECT_FALSE(snes_rom_digest_known(nullptr));
}

TEST_F(RomIdentity, RowMatchingPrefersTheExpectedRow) {
  std::string sha1;
  {
    uint8_t d[20];
    snes_sha1_compute(right.data(), right.size(), d);
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    sha1 = hex;
  }
  // Row 0 matches by SHA-1 alone, row 1 by the expected SHA-256: row 1 wins.
  rows = {{"By SHA-1", nullptr, sha1.c_str(), nullptr, nullptr},
          {"Expected", expected.c_str(), nullptr, nullptr, nullptr},
          {"Empty row", nullptr, "", "", nullptr}};
  EXPECT_EQ(Check(right).result.matched, 1);
  // A row needs every non-empty digest to agree, and at least one digest.
  EXPECT_FALSE(snes_rom_revision_matches(&rows[2], expected.c_str(), sha1.c_str(), "00000000"));
  SnesRomRevision mixed = {"", expected.c_str(), sha1.c_str(), "DEADBEEF", nullptr};
  EXPECT_FALSE(snes_rom_revision_matches(&mixed, expected.c_str(), sha1.c_str(), "00000000"));
  EXPECT_TRUE(snes_rom_revision_matches(&mixed, Upper(expected).c_str(), sha1.c_str(), "deadbeef"));
  EXPECT_EQ(snes_rom_revision_find_sha256(rows.data(), 3, Upper(expected).c_str()), 1);
  EXPECT_EQ(snes_rom_revision_find_sha256(nullptr, 3, expected.c_str()), -1);
}

TEST_F(RomIdentity, CopierHeaderRuleGoesBySizeAlone) {
  // 33,280 bytes = 32 x 1,024 + 512: the first 512 bytes are dropped even
  // though nothing there looks like a copier header.
  std::vector<uint8_t> odd(right.begin(), right.begin() + 33280);
  SnesRomIdentityResult r;
  snes_rom_identity_check_image(odd.data(), odd.size(), nullptr, 0, "", nullptr, nullptr, &r, nullptr, 0);
  // No expected digest: verified without computing (the result is cleared).
  EXPECT_EQ(r.verdict, kRomVerified);
  snes_rom_identity_check_image(odd.data(), odd.size(), nullptr, 0, expected.c_str(), nullptr, nullptr, &r, nullptr, 0);
  EXPECT_EQ(r.sha256, Sha256Hex(odd, 512));
}

TEST_F(RomIdentity, FileCheck) {
  skvtest::TempDir dir;
  // With no expected digest the file is not even opened.
  EXPECT_EQ(snes_rom_identity_check_file(dir.file("missing.sfc").c_str(), nullptr, 0, "", "G", nullptr, nullptr,
                                         nullptr, 0),
            kRomVerified);
  char msg[256];
  EXPECT_EQ(snes_rom_identity_check_file(dir.file("missing.sfc").c_str(), nullptr, 0, expected.c_str(), "G", nullptr,
                                         nullptr, msg, sizeof msg),
            kRomUnreadable);
  EXPECT_STREQ(msg, "This file could not be read. It may have been moved or deleted.");
  snes_rom_identity_check_file(dir.file("missing.sfc").c_str(), nullptr, 0, expected.c_str(), nullptr, nullptr, nullptr,
                               msg, sizeof msg);
  EXPECT_STREQ(msg, "Cannot read this file.");
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("empty.sfc"), "", 0));
  EXPECT_EQ(snes_rom_identity_check_file(dir.file("empty.sfc").c_str(), nullptr, 0, expected.c_str(), "G", nullptr,
                                         nullptr, msg, sizeof msg),
            kRomUnreadable);
  EXPECT_STREQ(msg, "This file is empty.");
  std::vector<uint8_t> headered = WithCopierHeader(right);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.smc"), headered.data(), headered.size()));
  EXPECT_EQ(snes_rom_identity_check_file(dir.file("game.smc").c_str(), rows.data(), 2, expected.c_str(), "G", nullptr,
                                         nullptr, msg, sizeof msg),
            kRomVerified);
}

// The check judges the bytes the reader gives, from the one read: for an
// archive, the ROM inside it expanded and checked.  Each archive is read
// three ways (the rule, the file reader, the reader over the archive in
// memory) and checked once; all four take the ROM or all refuse it with one
// reason.  The crafted directories are ones two readers used to list
// apart; the damaged entries are ones a check of the directory alone let
// through.
TEST_F(RomIdentity, TheVerdictIsOfTheBytesThatRun) {
  using skvzip::Bytes;
  const Bytes readme = skvzip::Text("Read me.\n");
  const skvzip::Member game = skvzip::Deflated("game.sfc", right);
  auto plain = [&](skvzip::Member m) { return skvzip::BuildZip({skvzip::Stored("readme.txt", readme), m}); };
  auto end_at = [](const Bytes &z) { return z.size() - 22; };
  auto dir_size = [&](const Bytes &z) {
    const size_t at = end_at(z) + 12;
    return uint32_t(z[at] | z[at + 1] << 8 | z[at + 2] << 16 | uint32_t(z[at + 3]) << 24);
  };
  // The declared directory ends 4 bytes early, inside the ROM's name.
  Bytes short_dir = plain(game);
  skvzip::Put32(short_dir, end_at(short_dir) + 12, dir_size(short_dir) - 4);
  // The last record carries a 4-byte comment the declared size leaves out.
  Bytes comment_out = plain(game);
  comment_out.insert(comment_out.begin() + long(end_at(comment_out)), {'n', 'o', 't', 'e'});
  skvzip::Put16(comment_out, end_at(comment_out) - 4 - (46 + game.name.size()) + 32, 4);
  // The declared directory takes in part of the end record.
  Bytes overlapping = plain(game);
  skvzip::Put32(overlapping, end_at(overlapping) + 12, dir_size(overlapping) + 10);
  skvzip::Member trailing = game, padded = game, cut = game, flipped = game, wrong_crc = game, sized = game;
  trailing.payload.resize(trailing.payload.size() + 16, 0x5A);  // after the final block, inside the entry
  trailing.csize = uint32_t(trailing.payload.size());
  padded.payload.resize(padded.payload.size() + 400000, 0x5A);  // far more than deflate spends on the ROM
  padded.csize = uint32_t(padded.payload.size());
  cut.payload.resize(cut.payload.size() / 2);
  cut.csize = uint32_t(cut.payload.size());
  flipped.payload[flipped.payload.size() / 2] ^= 0x40;
  wrong_crc.crc ^= 1;
  sized.usize -= 1;
  skvzip::Member stored = skvzip::Stored("game.sfc", right);
  stored.usize += 512;
  Bytes sevenzip(65536, 0), rar(65536, 0), gzip(65536, 0);
  const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  const uint8_t kGzip[4] = {0x1F, 0x8B, 0x08, 0x00};
  std::copy(k7z, k7z + 6, sevenzip.begin());
  std::copy(kRar, kRar + 6, rar.begin());
  std::copy(kGzip, kGzip + 4, gzip.begin());
  const char *kExtract = " archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside";
  struct Case {
    const char *what;
    Bytes file;
    std::string refusal;  // empty: the ROM inside is taken
  } cases[] = {
      {"a plain deflated ROM", plain(game), ""},
      {"bytes after the final block", plain(trailing), ""},
      {"a directory record cut by the declared size", short_dir, "ZIP entry record is invalid"},
      {"a directory record whose comment runs past the directory", comment_out, "ZIP entry record is invalid"},
      {"a directory overlapping the end record", overlapping, "ZIP central directory is invalid"},
      {"a deflated entry far longer than its ROM", plain(padded), "ZIP entry payload is invalid"},
      {"a cut deflate stream", plain(cut), "cannot inflate ZIP entry: game.sfc"},
      {"a flipped byte in the deflate stream", plain(flipped), "cannot inflate ZIP entry: game.sfc"},
      {"a CRC-32 that does not match", plain(wrong_crc), "ZIP entry checksum failed: game.sfc"},
      {"a declared size one byte short", plain(sized), "cannot inflate ZIP entry: game.sfc"},
      {"a stored entry whose sizes differ", plain(stored), "stored ZIP entry has inconsistent size"},
      // What the file reader refuses in the ROM it expands, the reader over
      // memory refuses too.
      {"a ROM too small inside", plain(skvzip::Deflated("game.sfc", Bytes(1000, 0xEA))),
       "the ROM inside the ZIP archive: 1000 bytes is too small for a ROM (at least 32768)"},
      {"an archive named as the ROM inside", plain(skvzip::Deflated("game.sfc", sevenzip)),
       "the ROM inside the ZIP archive is itself a 7-Zip archive"},
      {"a 7-Zip archive", sevenzip, std::string("this is a 7-Zip") + kExtract},
      {"a RAR archive", rar, std::string("this is a RAR") + kExtract},
      {"a gzip file", gzip, std::string("this is a gzip") + kExtract},
      {"gzip's two bytes alone", Bytes{0x1F, 0x8B}, std::string("this is a gzip") + kExtract},
  };
  skvtest::TempDir dir;
  const std::string path = dir.file("game.zip");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(skvtest::WriteFileBytes(path, c.file.data(), c.file.size()));
    EXPECT_EQ(RomFileRefusal(path.c_str()), c.refusal);
    size_t size = 0;
    std::string why;
    uint8_t *bytes = ReadRomFile(path.c_str(), &size, &why, nullptr);
    std::vector<uint8_t> read = bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    free(bytes);
    EXPECT_EQ(read.empty(), !c.refusal.empty());
    if (!c.refusal.empty()) EXPECT_EQ(why, c.refusal);
    if (ArchiveKindOf(c.file.data(), c.file.size()) == std::string("ZIP")) {
      std::vector<uint8_t> in_memory;
      std::string memory_why;
      EXPECT_EQ(ExtractRomFromZip(c.file, in_memory, &memory_why), c.refusal.empty());
      EXPECT_EQ(in_memory, read);
      EXPECT_EQ(memory_why, c.refusal);
    }
    SnesRomIdentityResult r;
    char msg[1536];
    int verdict = snes_rom_identity_check_file(path.c_str(), rows.data(), int(rows.size()), expected.c_str(), "G",
                                               nullptr, &r, msg, sizeof msg);
    if (c.refusal.empty()) {
      EXPECT_EQ(read, right);
      EXPECT_EQ(verdict, kRomVerified);
      EXPECT_EQ(r.sha256, Sha256Hex(read));
    } else {
      // Every file refused here is an archive, and is called one.
      const std::string kind = ArchiveKindOf(c.file.data(), c.file.size());
      EXPECT_EQ(verdict, kRomArchive);
      EXPECT_STREQ(r.archive_kind, kind.c_str());
      EXPECT_STREQ(r.sha256, "");
      EXPECT_EQ(msg, RomRefusalSentence(c.refusal));
      // The short form: an archive the program cannot open as the image
      // check words it, a ZIP archive by what is wrong inside it.
      EXPECT_EQ(snes_rom_identity_check_file(path.c_str(), rows.data(), int(rows.size()), expected.c_str(), nullptr,
                                             nullptr, nullptr, msg, sizeof msg),
                kRomArchive);
      EXPECT_EQ(msg, kind == "ZIP" ? RomRefusalSentence(c.refusal)
                                   : "This is a " + kind + " archive: extract the ROM from it first.");
    }
  }
}

// An image with a LoROM header at $7FC0 whose checksum fields the test
// fills in.
std::vector<uint8_t> HeaderImage(size_t size, uint8_t region = 1, uint8_t version = 3) {
  std::vector<uint8_t> img(size, 0);
  for (size_t i = 0; i < size; i++) img[i] = uint8_t(i * 7 + (i >> 9));
  uint8_t *h = img.data() + 0x7FC0;
  memcpy(h, "A \"QUOTED\" TITLE\x01   ", 21);
  h[21] = 0x20;
  h[25] = region;
  h[27] = version;
  h[60] = 0x00;
  h[61] = 0x80;
  return img;
}

void SetChecksum(std::vector<uint8_t> &img, uint16_t sum) {
  uint8_t *h = img.data() + 0x7FC0;
  uint16_t comp = uint16_t(sum ^ 0xFFFF);
  h[28] = uint8_t(comp), h[29] = uint8_t(comp >> 8), h[30] = uint8_t(sum), h[31] = uint8_t(sum >> 8);
}

TEST(RomHeader, DescriptionAndTheConsoleChecksum) {
  // 96 KiB: the console sums the first 64 KiB once and the last 32 KiB twice.
  std::vector<uint8_t> img = HeaderImage(96 * 1024);
  SetChecksum(img, 0);  // the fields themselves count in the sum: settle it in two rounds
  for (int round = 0; round < 2; round++) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 64 * 1024; i++) sum += img[i];
    for (size_t i = 64 * 1024; i < img.size(); i++) sum += 2u * img[i];
    SetChecksum(img, uint16_t(sum));
  }
  char text[256];
  ASSERT_TRUE(snes_rom_describe_header(img.data(), img.size(), text, sizeof text));
  EXPECT_STREQ(text, "Its header reads \"A  QUOTED  TITLE\" v1.3 (North America).");
  // The same image behind a copier header reads the same.
  std::vector<uint8_t> headered = WithCopierHeader(img);
  ASSERT_TRUE(snes_rom_describe_header(headered.data(), headered.size(), text, sizeof text));
  EXPECT_STREQ(text, "Its header reads \"A  QUOTED  TITLE\" v1.3 (North America).");

  img[96 * 1024 - 1] ^= 1;  // a byte of the doubled tail
  ASSERT_TRUE(snes_rom_describe_header(img.data(), img.size(), text, sizeof text));
  EXPECT_STREQ(text,
               "Its header reads \"A  QUOTED  TITLE\" v1.3 (North America), but its checksum no longer matches, so it "
               "has been patched or is a bad dump.");

  std::vector<uint8_t> unknown_region = HeaderImage(64 * 1024, 18);
  SetChecksum(unknown_region, 0x1234);
  ASSERT_TRUE(snes_rom_describe_header(unknown_region.data(), unknown_region.size(), text, sizeof text));
  EXPECT_EQ(std::string(text).rfind("Its header reads \"A  QUOTED  TITLE\" v1.3, but", 0), 0u) << text;

  // Too small to hold the header at $7FC0.
  std::vector<uint8_t> small(0x7FC0 + 63, 0x20);
  EXPECT_FALSE(snes_rom_describe_header(small.data(), small.size(), text, sizeof text));
  // A block that scores 5 or less (no checksum pair, map byte of no kind).
  std::vector<uint8_t> weak = HeaderImage(64 * 1024);
  weak[0x7FC0 + 21] = 0xFF;
  EXPECT_FALSE(snes_rom_describe_header(weak.data(), weak.size(), text, sizeof text));
}

// ---------------------------------------------------------------------------
// rom.cfg and the resolution order
// ---------------------------------------------------------------------------

class RomResolution : public RomIdentity {
 protected:
  void SetUp() override {
    RomIdentity::SetUp();
    exe = dir.file("game");
    plat_set_exe_path_override(exe.c_str());
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("right.sfc"), right.data(), right.size()));
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("other.sfc"), other.data(), other.size()));
    request = {expected.c_str(), rows.data(), int(rows.size()), "Test Game", nullptr};
    s_picks.clear();
    s_pick_calls = 0;
    didediroro_set_rom_picker(Picker);
  }
  void TearDown() override {
    plat_set_exe_path_override(nullptr);
    didediroro_set_rom_picker(nullptr);
  }
  // Queued answers of the dialog: a path, "" for cancel.
  static int Picker(char *buf, size_t cap) {
    s_pick_calls++;
    if (s_picks.empty()) return 0;
    std::string p = s_picks.front();
    s_picks.erase(s_picks.begin());
    snprintf(buf, cap, "%s", p.c_str());
    return p.empty() ? 0 : 1;
  }
  bool Resolve(const char *arg, std::string *err = nullptr) {
    const char *argv[] = {"prog", arg, nullptr};
    char out[1024];
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool ok = didediroro_launcher_resolve_rom_identity(arg ? 2 : 1, argv, out, sizeof out, &request);
    std::string e = testing::internal::GetCapturedStderr();
    std::string o = testing::internal::GetCapturedStdout();
    if (err) *err = e;
    chosen = ok ? out : "";
    if (ok) {
      EXPECT_EQ(o, "[Launcher] ROM: " + chosen + "\n");
    }
    return ok;
  }
  std::string Cache() {
    std::vector<uint8_t> b;
    skvtest::ReadFileBytes(dir.file("rom.cfg"), b);
    return std::string(b.begin(), b.end());
  }
  skvtest::TempDir dir;
  std::string exe, chosen;
  SnesRomIdentityRequest request;
  static std::vector<std::string> s_picks;
  static int s_pick_calls;
};
std::vector<std::string> RomResolution::s_picks;
int RomResolution::s_pick_calls;

TEST_F(RomResolution, ArgumentIsRefusedOnlyWhenItCannotRunAndIsCached) {
  std::string err;
  ASSERT_TRUE(Resolve(dir.file("other.sfc").c_str(), &err));
  EXPECT_EQ(chosen, dir.file("other.sfc"));
  EXPECT_NE(err.find("[Launcher] Wrong ROM: '" + dir.file("other.sfc") + "'\n[Launcher] This is Skarvelo Map"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
  EXPECT_EQ(Cache(), dir.file("other.sfc") + "\n");
  // A missing file is refused, said to be missing and nothing else (no
  // verdict on bytes never read, no promise to run them); no dialog opens
  // and it never replaces the ROM remembered.
  EXPECT_FALSE(Resolve(dir.file("gone.sfc").c_str(), &err));
  EXPECT_EQ(err, "[Launcher] Cannot open '" + dir.file("gone.sfc") + "': the file does not exist\n");
  EXPECT_EQ(s_pick_calls, 0);
  EXPECT_EQ(Cache(), dir.file("other.sfc") + "\n");
}

TEST_F(RomResolution, CachedRomThenDialogUntilTheCheckAccepts) {
  // rom.cfg names the right dump: no dialog.
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), (dir.file("right.sfc") + "\r\n").data(),
                                      dir.file("right.sfc").size() + 2));
  ASSERT_TRUE(Resolve(nullptr));
  EXPECT_EQ(chosen, dir.file("right.sfc"));
  EXPECT_EQ(s_pick_calls, 0);

  // rom.cfg names another dump: strict, so the dialog opens, and reopens
  // while the chosen file is refused.
  ASSERT_TRUE(didediroro_rom_cache_write(dir.file("other.sfc").c_str()));
  s_picks = {dir.file("other.sfc"), dir.file("right.sfc")};
  std::string err;
  ASSERT_TRUE(Resolve(nullptr, &err));
  EXPECT_EQ(chosen, dir.file("right.sfc"));
  EXPECT_EQ(s_pick_calls, 2);
  EXPECT_EQ(err.find("continuing anyway"), std::string::npos);
  EXPECT_EQ(Cache(), dir.file("right.sfc") + "\n");
}

TEST_F(RomResolution, WithTheDigestUnknownARememberedRomRunsAsAnotherRom) {
  // No file could pass the strict check, so none is refused for it: the
  // dialog never opens, and the warning says what runs.
  const std::string zeros(64, '0');
  request.expected_sha256 = zeros.c_str();
  ASSERT_TRUE(didediroro_rom_cache_write(dir.file("other.sfc").c_str()));
  std::string err;
  ASSERT_TRUE(Resolve(nullptr, &err));
  EXPECT_EQ(chosen, dir.file("other.sfc"));
  EXPECT_EQ(s_pick_calls, 0);
  EXPECT_NE(err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos) << err;
  // What is not a ROM at all is still refused.
  const std::vector<uint8_t> zip = {'P', 'K', 3, 4, 0, 0};
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.zip"), zip.data(), zip.size()));
  ASSERT_TRUE(didediroro_rom_cache_write(dir.file("game.zip").c_str()));
  s_picks = {""};
  EXPECT_FALSE(Resolve(nullptr, &err));
  EXPECT_EQ(s_pick_calls, 1);
}

TEST_F(RomResolution, NoRomChosen) {
  // A rom.cfg holding only a line end counts as absent.
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("rom.cfg"), "\n", 1));
  char buf[64];
  EXPECT_FALSE(didediroro_rom_cache_read(buf, sizeof buf));
  s_picks = {""};
  std::string err;
  EXPECT_FALSE(Resolve(nullptr, &err));
  EXPECT_EQ(s_pick_calls, 1);
  EXPECT_EQ(err, "[Launcher] No ROM selected - exiting.\n");

  // Without a dialog on the system: false, silently, for the caller to decide.
  // (No display: the system's dialog cannot open.)
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  didediroro_set_rom_picker(nullptr);
  EXPECT_FALSE(didediroro_rom_picker_available());
  EXPECT_FALSE(Resolve(nullptr, &err));
  EXPECT_EQ(err, "");
}

TEST_F(RomResolution, CacheFileRules) {
  EXPECT_FALSE(didediroro_rom_cache_write(""));
  EXPECT_FALSE(didediroro_rom_cache_write("/a\nb.sfc"));  // would split the one-line file
  EXPECT_FALSE(skvtest::FileExists(dir.file("rom.cfg")));
  ASSERT_TRUE(didediroro_rom_cache_write("/roms/x.sfc"));
  EXPECT_EQ(Cache(), "/roms/x.sfc\n");
  // A path longer than the caller's buffer would name another file.
  char small[8];
  EXPECT_FALSE(didediroro_rom_cache_read(small, sizeof small));
  char big[64];
  ASSERT_TRUE(didediroro_rom_cache_read(big, sizeof big));
  EXPECT_STREQ(big, "/roms/x.sfc");
  // A path the cache cannot hold whole is refused and the last good line
  // stays; a replacement leaves no temporary file beside it.
  EXPECT_FALSE(didediroro_rom_cache_write(("/" + std::string(1100, 'r') + ".sfc").c_str()));
  EXPECT_EQ(Cache(), "/roms/x.sfc\n");
  ASSERT_TRUE(didediroro_rom_cache_write("/roms/y.sfc"));
  EXPECT_EQ(Cache(), "/roms/y.sfc\n");
  for (const std::string &name : skvtest::ListDir(dir.path()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  // One the user made read-only (by its mode, so the test holds for root
  // too) keeps the ROM it names, and says why the new one is not kept.
  ASSERT_EQ(chmod(dir.file("rom.cfg").c_str(), 0444), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(didediroro_rom_cache_write("/roms/z.sfc"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Cache(), "/roms/y.sfc\n");
  EXPECT_NE(err.find(" is read-only; the ROM's path was not remembered in it\n"), std::string::npos) << err;
  ASSERT_EQ(chmod(dir.file("rom.cfg").c_str(), 0644), 0);
}

// The older entry points choose the file the same way with simpler checks:
// a CRC-32, one SHA-256 (through the identity check), or a list of SHA-256
// digests where only an unreadable file is refused.
TEST_F(RomResolution, OlderEntryPointsShareTheChoiceWithTheirOwnChecks) {
  const uint32_t right_crc = crc32_compute(right.data(), right.size());
  uint8_t right_sha[32];
  sha256_compute(right.data(), right.size(), right_sha);
  uint8_t digests[2][32] = {};  // the first matches nothing
  memcpy(digests[1], right_sha, 32);
  const std::string other_path = dir.file("other.sfc"), right_path = dir.file("right.sfc");
  struct Case {
    const char *name;
    std::function<bool(int, const char *const *, char *, size_t)> resolve;
    const char *argument_warning;  // printed for other.sfc as the argument
    const char *strict_refusal;    // printed when rom.cfg names other.sfc
  };
  const Case cases[] = {
      {"crc32",
       [&](int c, const char *const *v, char *o, size_t n) { return didediroro_launcher_resolve_rom(c, v, o, n, right_crc); },
       "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", "[Launcher] ROM CRC32 mismatch.\n\nExpected: "},
      {"sha256",
       [&](int c, const char *const *v, char *o, size_t n) {
         return didediroro_launcher_resolve_rom_sha256(c, v, o, n, right_sha);
       },
       "[Launcher] Warning: continuing anyway with an unverified ROM\n", "[Launcher] ROM not recognized: '%s'\n"},
  };
  auto with_path = [](const char *format, const std::string &path) {
    char buf[2048];
    snprintf(buf, sizeof buf, format, path.c_str());
    return std::string(buf);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char out[1024];
    const char *arg_argv[] = {"prog", other_path.c_str(), nullptr};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(c.resolve(2, arg_argv, out, sizeof out));
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(out), other_path);
    EXPECT_NE(err.find(with_path(c.argument_warning, other_path)), std::string::npos) << err;
    EXPECT_EQ(Cache(), other_path + "\n");

    // rom.cfg now names the refused file: the dialog opens until it accepts.
    s_pick_calls = 0;
    s_picks = {other_path, right_path};
    const char *bare[] = {"prog", nullptr};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(c.resolve(1, bare, out, sizeof out));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Launcher] ROM: " + right_path + "\n");
    EXPECT_EQ(std::string(out), right_path);
    EXPECT_EQ(s_pick_calls, 2);
    EXPECT_NE(err.find(with_path(c.strict_refusal, other_path)), std::string::npos) << err;
    EXPECT_EQ(Cache(), right_path + "\n");
  }

  // The digest list: a stale rom.cfg entry is refused as unreadable, the
  // unmatched file from the dialog is loaded after a warning.
  ASSERT_TRUE(didediroro_rom_cache_write(dir.file("gone.sfc").c_str()));
  s_pick_calls = 0;
  s_picks = {other_path};
  char out[1024];
  const char *bare[] = {"prog", nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(didediroro_launcher_resolve_rom_sha256_multi(1, bare, out, sizeof out, digests, 2));
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(out), other_path);
  EXPECT_EQ(err, "[Launcher] '" + dir.file("gone.sfc") + "' is not readable - pick again.\n[Launcher] ROM SHA-256 " +
                     other_sha + " matches no known hash.\n[Launcher] Warning: '" + other_path +
                     "' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n");
  EXPECT_EQ(s_pick_calls, 1);
}

TEST_F(RomResolution, OlderImageChecksDropTheCopierHeader) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("right.smc"), WithCopierHeader(right).data(), right.size() + 512));
  const std::string smc = dir.file("right.smc");
  size_t size = 0;
  uint8_t *image = rom_image_load(smc.c_str(), &size);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(image, image + size), right);
  free(image);

  uint8_t right_sha[32], wrong[32] = {1};
  sha256_compute(right.data(), right.size(), right_sha);
  uint8_t digests[2][32];
  memcpy(digests[0], wrong, 32);
  memcpy(digests[1], right_sha, 32);
  EXPECT_EQ(didediroro_rom_match_sha256(smc.c_str(), digests, 2), 1);
  EXPECT_TRUE(didediroro_rom_verify_sha256(smc.c_str(), right_sha));
  EXPECT_TRUE(didediroro_rom_verify_crc32(smc.c_str(), crc32_compute(right.data(), right.size())));
  EXPECT_TRUE(didediroro_rom_verify_crc32(dir.file("gone.sfc").c_str(), 0)) << "0 is no check";
  EXPECT_TRUE(didediroro_rom_verify_sha256(dir.file("gone.sfc").c_str(), nullptr)) << "null is no check";
  EXPECT_TRUE(didediroro_rom_is_readable(smc.c_str()));
  EXPECT_FALSE(didediroro_rom_is_readable(dir.file("gone.sfc").c_str()));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(didediroro_rom_verify_sha256(smc.c_str(), wrong));
  EXPECT_FALSE(didediroro_rom_verify_crc32(smc.c_str(), 0x12345678));
  EXPECT_EQ(rom_image_load(dir.file("gone.sfc").c_str(), &size), nullptr);
  EXPECT_EQ(size, 0u);
  std::string err = testing::internal::GetCapturedStderr();
  char crc_text[200];
  snprintf(crc_text, sizeof crc_text, "Expected: 12345678\nGot:      %08X\n\n",
           crc32_compute(right.data(), right.size()));
  EXPECT_EQ(err, "[Launcher] ROM SHA-256 mismatch.\n\nExpected:\n01" + std::string(62, '0') + "\n\nGot:\n" + expected +
                     "\n\nPlease select the correct ROM file.\n[Launcher] ROM CRC32 mismatch.\n\n" + crc_text +
                     "Please select the correct ROM file.\n[Launcher] Cannot open '" + dir.file("gone.sfc") +
                     "': the file does not exist\n");
}

}  // namespace
