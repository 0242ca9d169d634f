// The ROM bytes of a file: a plain file as it is, a ZIP archive by the one
// .sfc or .smc file inside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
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

}  // namespace
