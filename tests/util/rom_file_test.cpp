// The ROM bytes of a file: a plain file as it is, a ZIP archive by the one
// .sfc or .smc file inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "machine/cart.h"
#include "support/zip_builder.h"
#include "util/rom_file.h"

namespace {

using skvtest::ZipMember;

ZipMember Member(const std::string &name, const std::vector<uint8_t> &data, bool deflate = false) {
  ZipMember m;
  m.name = name;
  m.data = data;
  m.deflate = deflate;
  return m;
}

TEST(RomFile, TheOneRomInsideAZipArchive) {
  std::vector<uint8_t> rom(40000), other(300, 0x11);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 31 + 7);
  ZipMember bad_crc = Member("game.sfc", rom);
  bad_crc.bad_crc = true;
  struct Case {
    const char *what;
    std::vector<ZipMember> members;
    bool ok;
    const char *why;
  } cases[] = {
      {"stored, beside other files", {Member("readme.txt", other), Member("Game (J).sfc", rom)}, true, ""},
      {"deflated, in a folder, upper case", {skvtest::ZipFolder("roms"), Member("roms/GAME.SMC", rom, true)}, true, ""},
      {"with a Mac's extras",
       {Member("game.sfc", rom), Member("__MACOSX/._game.sfc", other), Member("x/._b.smc", other)},
       true,
       ""},
      {"none", {Member("readme.txt", other), Member("game.sfc.txt", other)}, false,
       "the ZIP archive holds no .sfc or .smc file"},
      {"two", {Member("a.sfc", rom), Member("b.smc", other)}, false,
       "the ZIP archive holds 2 .sfc or .smc files; extract the one to play"},
      {"damaged", {bad_crc}, false, "ZIP entry checksum failed: game.sfc"},
  };
  skvtest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> archive = skvtest::BuildZip(c.members), got;
    std::string why;
    EXPECT_EQ(ExtractRomFromZip(archive, got, &why), c.ok);
    EXPECT_EQ(why, c.why);
    if (c.ok) EXPECT_EQ(got, rom);

    // The same through the file reader.
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.zip"), archive.data(), archive.size()));
    size_t size = 0;
    bool zipped = false;
    why.clear();
    uint8_t *bytes = ReadRomFile(dir.file("game.zip").c_str(), &size, &why, &zipped);
    EXPECT_EQ(bytes != nullptr, c.ok);
    EXPECT_EQ(why, c.why);
    if (bytes) {
      EXPECT_TRUE(zipped);
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), rom);
      EXPECT_EQ(bytes[size], 0);
    }
    free(bytes);
  }

  // A plain file is read as it is, and a missing one says so.
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("game.sfc"), rom.data(), rom.size()));
  size_t size = 0;
  bool zipped = true;
  uint8_t *bytes = ReadRomFile(dir.file("game.sfc").c_str(), &size, nullptr, &zipped);
  ASSERT_NE(bytes, nullptr);
  EXPECT_FALSE(zipped);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), rom);
  free(bytes);
  std::string why;
  EXPECT_EQ(ReadRomFile(dir.file("gone.sfc").c_str(), &size, &why, nullptr), nullptr);
  EXPECT_EQ(why, "the file cannot be read");
}

// A file of `size` bytes that takes no disk: all of it a hole.
bool Sparse(const std::string &path, uint64_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = ftruncate(fileno(f), off_t(size)) == 0;
  return fclose(f) == 0 && ok;
}

// The one rule for what can be a ROM: a plain file by its size (a copier
// header set aside for the upper bound), a ZIP archive by its one ROM's
// declared size whatever the archive's own size, and anything but a
// regular file not at all.  The reader refuses with the same clause and
// without reading (or inflating) what the rule refuses.
TEST(RomFile, WhatCannotBeARomIsRefusedBeforeItIsRead) {
  skvtest::TempDir dir;
  const uint64_t kMax = kCartMaxImageSize;
  std::vector<uint8_t> rom(40000), pad(40000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 31 + 7), pad[i] = uint8_t(i * 17 + 3);
  auto zip = [&](const char *name, const std::vector<ZipMember> &members) {
    std::vector<uint8_t> archive = skvtest::BuildZip(members);
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file(name), archive.data(), archive.size()));
    return dir.file(name);
  };
  auto plain = [&](const char *name, size_t size) {
    std::vector<uint8_t> bytes(size, 0x5A);
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file(name), bytes.data(), bytes.size()));
    return dir.file(name);
  };
  auto sparse = [&](const char *name, uint64_t size) {
    EXPECT_TRUE(Sparse(dir.file(name), size));
    return dir.file(name);
  };
  // A file of 40000 bytes that starts with `head`.
  auto starting = [&](const char *name, std::vector<uint8_t> head) {
    head.resize(40000, 0x5A);
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file(name), head.data(), head.size()));
    return dir.file(name);
  };
  auto plain_bytes = [&](const char *name, const std::vector<uint8_t> &bytes) {
    EXPECT_TRUE(skvtest::WriteFileBytes(dir.file(name), bytes.data(), bytes.size()));
    return dir.file(name);
  };
  ZipMember huge = Member("huge.sfc", rom);
  huge.declared_size = 200u << 20;
  ZipMember overlong = Member("game.sfc", std::vector<uint8_t>(100000, 0x42), true);
  overlong.declared_size = 40000;
  ZipMember bloated = Member("game.sfc", std::vector<uint8_t>(300000, 0x42), true);
  bloated.declared_size = 40000;  // more data than deflate could spend on it: not even read
  ASSERT_EQ(mkdir(dir.file("folder.sfc").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.sfc").c_str(), 0600), 0);

  struct Case {
    const char *what;
    std::string path;
    std::string refusal;  // "" = may be a ROM
    std::string read_error = "";  // the reader's reason when the rule lets it pass
  } cases[] = {
      {"100 bytes", plain("tiny.sfc", 100), "100 bytes is too small for a ROM (at least 32768)"},
      {"empty", plain("empty.sfc", 0), "0 bytes is too small for a ROM (at least 32768)"},
      {"one bank", plain("bank.sfc", 32768), ""},
      {"a folder", dir.file("folder.sfc"), "it is not a regular file"},
      {"a FIFO", dir.file("fifo.sfc"), "it is not a regular file"},
      {"the largest image", sparse("max.sfc", kMax), ""},
      {"the largest image and a copier header", sparse("max.smc", kMax + 512), ""},
      {"one byte more", sparse("over.sfc", kMax + 1),
       "16777217 bytes is too large for a ROM (at most 16777216 besides a 512-byte copier header)"},
      {"600 MiB, sparse", sparse("big.sfc", uint64_t(600) << 20),
       "629145600 bytes is too large for a ROM (at most 16777216 besides a 512-byte copier header)"},
      {"small ZIP, no ROM", zip("none.zip", {Member("readme.txt", pad)}), "the ZIP archive holds no .sfc or .smc file"},
      {"ZIP, two ROMs", zip("two.zip", {Member("a.sfc", rom), Member("b.smc", rom)}),
       "the ZIP archive holds 2 .sfc or .smc files; extract the one to play"},
      {"large ZIP, empty ROM", zip("empty.zip", {Member("game.sfc", {}), Member("pad.bin", pad)}),
       "the ROM inside the ZIP archive: 0 bytes is too small for a ROM (at least 32768)"},
      {"large ZIP, 10-byte ROM", zip("ten.zip", {Member("game.sfc", std::vector<uint8_t>(10, 1)), Member("p", pad)}),
       "the ROM inside the ZIP archive: 10 bytes is too small for a ROM (at least 32768)"},
      {"small ZIP, whole ROM", zip("one.zip", {Member("game.sfc", rom, true)}), ""},
      {"ZIP declaring 200 MiB", zip("huge.zip", {huge}),
       "the ROM inside the ZIP archive: 209715200 bytes is too large for a ROM (at most 16777216 besides a 512-byte "
       "copier header)"},
      // The ROM inside is judged by what it expands to, not by the directory.
      {"ZIP whose data holds more than it declares", zip("long.zip", {overlong}),
       "cannot inflate ZIP entry: game.sfc"},
      {"ZIP whose data is far larger than it declares", zip("bloated.zip", {bloated}), "ZIP entry payload is invalid"},
      {"missing", dir.file("gone.sfc"), "", "the file cannot be read"},
      // A gzip file is known by its header, not by the two bytes a ROM may
      // well start with.
      {"a gzip file", starting("game.sfc.gz", {0x1F, 0x8B, 0x08, 0x00}),
       "this is a gzip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside"},
      {"a ROM starting as gzip does", starting("1f8b.sfc", {0x1F, 0x8B, 0x00, 0x00}), ""},
      {"gzip's bytes with a reserved flag", starting("flag.sfc", {0x1F, 0x8B, 0x08, 0x20}), ""},
      // Too short to show the rest of a header: what it begins as, since no
      // ROM is that short.
      {"gzip's two bytes alone", plain_bytes("two.gz", {0x1F, 0x8B}),
       "this is a gzip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside"},
      {"gzip's first three bytes alone", plain_bytes("three.gz", {0x1F, 0x8B, 0x08}),
       "this is a gzip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside"},
      {"three bytes that are no gzip header", plain_bytes("three.sfc", {0x1F, 0x8B, 0x00}),
       "3 bytes is too small for a ROM (at least 32768)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RomFileRefusal(c.path.c_str()), c.refusal);
    if (c.refusal.empty() && c.read_error.empty()) continue;  // readable: read below where small
    size_t size = 0;
    std::string why;
    EXPECT_EQ(ReadRomFile(c.path.c_str(), &size, &why, nullptr), nullptr);
    EXPECT_EQ(why, c.refusal.empty() ? c.read_error : c.refusal);
  }
  size_t size = 0;
  bool zipped = false;
  uint8_t *bytes = ReadRomFile(dir.file("one.zip").c_str(), &size, nullptr, &zipped);
  ASSERT_NE(bytes, nullptr);
  EXPECT_TRUE(zipped);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), rom);
  free(bytes);

  // What the rule takes a file for, by its first bytes alone.
  const struct {
    std::string path;
    const char *kind;
  } kinds[] = {
      {dir.file("none.zip"), "ZIP"},       {dir.file("huge.zip"), "ZIP"},   {dir.file("game.sfc.gz"), "gzip"},
      {dir.file("1f8b.sfc"), nullptr},     {dir.file("bank.sfc"), nullptr}, {dir.file("folder.sfc"), nullptr},
      {dir.file("fifo.sfc"), nullptr},     {dir.file("gone.sfc"), nullptr},  {dir.file("two.gz"), "gzip"},
      {dir.file("three.sfc"), nullptr},
  };
  for (const auto &k : kinds) {
    SCOPED_TRACE(k.path);
    const char *kind = RomFileArchiveKind(k.path.c_str());
    EXPECT_STREQ(kind, k.kind);
  }

  // The clause as a sentence of its own.
  EXPECT_EQ(RomRefusalSentence("it is not a regular file"), "It is not a regular file.");
  EXPECT_EQ(RomRefusalSentence("100 bytes is too small for a ROM (at least 32768)"),
            "100 bytes is too small for a ROM (at least 32768).");
}

}  // namespace
