// The canonical package archive, its digest and memo, and the transfer
// entries (export and install of a received archive).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mod_test_util.h"
#include "mods/mod_package.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "support/zip_writer.h"
#include "util/digest.h"
#include "util/zip.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::WriteText;
namespace fs = std::filesystem;

namespace {

using modtest::Snapshot;
using Bytes = std::vector<uint8_t>;

// Reads a little-endian field as ZIP stores it: bytes 50 4B come back as 0x4B50. The index is
// unchecked, so a test has to assert the archive's size before reading by offset.
uint16_t Le16(const Bytes &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
// The upper half is widened to uint32_t before the shift; a uint16_t would be promoted to int, and
// shifting 0x8000 or more by 16 would overflow it. Bytes 50 4B 03 04 give 0x4B50 | 0x0403 << 16 =
// 0x04034B50.
uint32_t Le32(const Bytes &b, size_t at) { return uint32_t(Le16(b, at) | uint32_t(Le16(b, at + 2)) << 16); }

// A failed pack is reported through error alone; the bytes come back either way. On success error
// is set to empty, so a caller can reuse one string over several calls.
Bytes Pack(const std::string &dir, std::string *error = nullptr) {
  Bytes out;
  std::string message;
  const bool ok = zip_store_tree(dir, out, &message);
  if (error) *error = ok ? "" : message;
  return out;
}

// Keeps the order in which the reader lists the entries, which is what the order tests compare.
// The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot be
// used in a function that returns one.
std::vector<std::string> Names(const Bytes &archive) {
  std::vector<ovrane::mods::ZipEntry> entries;
  std::string error;
  EXPECT_TRUE(ovrane::mods::parse_zip(archive, entries, &error)) << error;
  std::vector<std::string> out;
  for (const auto &e : entries) out.push_back(e.name);
  return out;
}

// Each test gets a temporary folder of its own. The file system hooks in g_platform_fs are global,
// so TearDown puts them back even after a test that ended early on a failed ASSERT; otherwise a
// replaced hook would leak into the next test.
struct Archive : ::testing::Test {
  skvtest::TempDir tmp;
  void TearDown() override { platform_fs_restore_defaults(); }
};

TEST_F(Archive, ManifestOnlyTreeFieldByField) {
  const std::string manifest = "id = \"x\"\n";
  WriteText(tmp.file("p/manifest.toml"), manifest);
  const Bytes z = Pack(tmp.file("p"));
  const size_t n = manifest.size();
  // The manifest is 9 bytes and its name 13, so the sum is 30 + 13 + 9 + 46 + 13 + 22 = 133: the
  // local header with name and data ends at 52, the central header with its name at 111, and the
  // end record fills the last 22. This is an ASSERT because every read below uses a fixed offset
  // without a bounds check.
  ASSERT_EQ(z.size(), 30 + 13 + n + 46 + 13 + 22);
  const uint32_t crc = crc32_compute(manifest.data(), n);
  // Local header: signature, version 20, then zeros up to the CRC.
  EXPECT_EQ(Le32(z, 0), 0x04034B50u);
  EXPECT_EQ(Le16(z, 4), 20);
  // These are the flags, the method (0 means stored), the time, the date and, at 28, the length of
  // the extra field. With time and date fixed at zero, the archive cannot depend on when the files
  // were written.
  for (size_t at : {6, 8, 10, 12, 28}) EXPECT_EQ(Le16(z, at), 0) << "local field at " << at;
  EXPECT_EQ(Le32(z, 14), crc);
  // Nothing is compressed, so the packed size here and the original size in the next field are
  // both n.
  EXPECT_EQ(Le32(z, 18), n);
  EXPECT_EQ(Le32(z, 22), n);
  EXPECT_EQ(Le16(z, 26), 13);
  EXPECT_EQ(std::string(z.begin() + 30, z.begin() + 43), "manifest.toml");
  EXPECT_EQ(std::string(z.begin() + 43, z.begin() + 43 + n), manifest);
  // Central header.
  const size_t c = 43 + n;
  EXPECT_EQ(Le32(z, c), 0x02014B50u);
  EXPECT_EQ(Le16(z, c + 4), 20);
  EXPECT_EQ(Le16(z, c + 6), 20);
  // The same zeros as in the local header, followed by the lengths of the extra field and the
  // comment, the disk number and the internal attributes.
  for (size_t at : {8, 10, 12, 14, 30, 32, 34, 36}) EXPECT_EQ(Le16(z, c + at), 0) << "central field at " << at;
  EXPECT_EQ(Le32(z, c + 16), crc);
  EXPECT_EQ(Le32(z, c + 20), n);
  EXPECT_EQ(Le32(z, c + 24), n);
  EXPECT_EQ(Le16(z, c + 28), 13);
  // The external attributes are where a Unix packer would record the file mode; zero keeps modes
  // out of the bytes. The field after it is the offset of the local header, 0 for the first entry.
  EXPECT_EQ(Le32(z, c + 38), 0u);
  EXPECT_EQ(Le32(z, c + 42), 0u);
  EXPECT_EQ(std::string(z.begin() + c + 46, z.begin() + c + 59), "manifest.toml");
  // End record.
  const size_t e = c + 59;
  EXPECT_EQ(Le32(z, e), 0x06054B50u);
  // Two 16-bit disk numbers read in one go; both are zero in an archive of one part.
  EXPECT_EQ(Le32(z, e + 4), 0u);
  EXPECT_EQ(Le16(z, e + 8), 1);
  EXPECT_EQ(Le16(z, e + 10), 1);
  // The central directory is one header and its name, 46 + 13 = 59 bytes. It starts right behind
  // the file data, at 43 + 9 = 52, which the next line checks.
  EXPECT_EQ(Le32(z, e + 12), 59u);
  EXPECT_EQ(Le32(z, e + 16), 43 + n);
  EXPECT_EQ(Le16(z, e + 20), 0);
}

TEST_F(Archive, CopiesWithOtherTimesAndModesGiveTheSameBytes) {
  for (const char *top : {"one", "two"}) {
    WriteText(tmp.file(std::string(top) + "/manifest.toml"), "m");
    // The length is passed because the data begins with a NUL, which would end a plain literal at
    // once. Nested binary data also makes the comparison cover more than a flat text file.
    WriteText(tmp.file(std::string(top) + "/data/level.bin"), std::string("\0\xff\x10", 3));
  }
  const fs::path moved = tmp.file("two/data/level.bin");
  fs::last_write_time(moved, fs::last_write_time(moved) - std::chrono::hours(24 * 400));
  chmod(moved.c_str(), 0600);
  const Bytes a = Pack(tmp.file("one")), b = Pack(tmp.file("two"));
  // Two packs that both failed could each give an empty buffer and compare equal, so emptiness is
  // ruled out first.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(sha256_hex(a.data(), a.size()), sha256_hex(b.data(), b.size()));
}

// Components compare as UTF-16 code units: a folder "a" before "a.txt",
// upper case before lower case (C before a), U+1F600 (a surrogate pair) before U+E000.
TEST_F(Archive, OrderIsByComponentInUtf16Units) {
  // These two tell UTF-16 order from byte order. In UTF-8 the private-use character starts with EE
  // and the emoji with F0, so bytes would put the emoji last; in UTF-16 the emoji starts with
  // D83D, which is below E000, and comes first.
  const std::string pua = "\xee\x80\x80", smile = "\xf0\x9f\x98\x80";
  // Written in an order unlike the expected one, and each file holds its own name as content, so
  // that a mix-up between entries and data shows when they are read back.
  for (const std::string &name : {std::string("b"), pua, std::string("a.txt"), smile, std::string("C"),
                                  std::string("a/b.txt")})
    WriteText(tmp.file("p/" + name), name);
  const Bytes z = Pack(tmp.file("p"));
  // Comparing whole paths would put "a.txt" first, since '.' (2E) is below '/' (2F). By component,
  // "a" is a prefix of "a.txt" and so the folder's file comes first.
  const std::vector<std::string> want = {"C", "a/b.txt", "a.txt", "b", smile, pua};
  EXPECT_EQ(Names(z), want);

  // Read back whole by our reader and by an independent one.
  std::vector<ovrane::mods::ZipEntry> entries;
  ASSERT_TRUE(ovrane::mods::parse_zip(z, entries, nullptr));
  ASSERT_TRUE(ovrane::mods::extract_zip(z, entries, tmp.file("out"), nullptr));
  for (const std::string &name : want) EXPECT_EQ(skvtest::ReadText(tmp.file("out/" + name)), name);
  const std::string file = tmp.file("p.zip");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, z.data(), z.size()));
  const std::string cmd =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      // Without the UTF-8 flag zipfile decodes names as code page 437.
      "names = [n.encode(\"cp437\").decode() for n in z.namelist()]\n"
      "assert all(z.read(i) == n.encode() for i, n in zip(z.infolist(), names))\n"
      "sys.stdout.buffer.write(\"|\".join(names).encode() + b\"\\n\")' '" +
      file + "' > '" + tmp.file("names") + "'";
  // A failed Python assert gives a nonzero exit status, and so does a machine without python3: the
  // test then fails, it is not skipped.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(skvtest::ReadText(tmp.file("names")), "C|a/b.txt|a.txt|b|" + smile + "|" + pua + "\n");
}

// What the walk takes and what it leaves: links to files inside are packed
// with the file's bytes; links to folders are not entered; a dangling link
// and a FIFO are skipped (the FIFO is never opened, or this would hang).
TEST_F(Archive, LinksAndSpecialFiles) {
  WriteText(tmp.file("p/manifest.toml"), "m");
  WriteText(tmp.file("p/real/data.bin"), "inside");
  WriteText(tmp.file("elsewhere/secret.txt"), "outside");
  ASSERT_EQ(symlink("real/data.bin", tmp.file("p/alias.bin").c_str()), 0);
  // If the walk entered this link, the archive would gain folder-link/secret.txt and the list of
  // names below would no longer match.
  ASSERT_EQ(symlink(tmp.file("elsewhere").c_str(), tmp.file("p/folder-link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", tmp.file("p/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(tmp.file("p/pipe").c_str(), 0600), 0);
  const Bytes z = Pack(tmp.file("p"));
  EXPECT_EQ(Names(z), (std::vector<std::string>{"alias.bin", "manifest.toml", "real/data.bin"}));
  std::vector<ovrane::mods::ZipEntry> entries;
  ASSERT_TRUE(ovrane::mods::parse_zip(z, entries, nullptr));
  ASSERT_TRUE(ovrane::mods::extract_zip(z, entries, tmp.file("out"), nullptr));
  // The link arrives as an ordinary file with a copy of the target's bytes.
  EXPECT_EQ(skvtest::ReadText(tmp.file("out/alias.bin")), "inside");
}

TEST_F(Archive, Refusals) {
  struct Case {
    const char *what;
    std::function<void(const std::string &dir)> make;
    std::string error;  // exact, or a prefix when it ends in '*'
  };
  const std::string outside = tmp.file("outside.txt");
  WriteText(outside, "private");
  const std::vector<Case> cases = {
      {"missing folder", [](const std::string &) {}, "cannot walk the package: No such file or directory"},
      {"empty folder",
       [](const std::string &d) { fs::create_directories(d + "/sub/deeper"); },
       "package directory is empty"},
      {"link to a file outside",
       [&](const std::string &d) {
         WriteText(d + "/manifest.toml", "m");
         fs::create_directories(d + "/x");
         ASSERT_EQ(symlink(outside.c_str(), (d + "/x/steal").c_str()), 0);
       },
       "unsafe path in package: x/steal"},
      {"link climbing out through ..",
       [&](const std::string &d) {
         WriteText(d + "/manifest.toml", "m");
         ASSERT_EQ(symlink("../outside.txt", (d + "/up").c_str()), 0);
       },
       "unsafe path in package: up"},
      {"name not UTF-8",
       [](const std::string &d) { WriteText(d + "/bad\xff.bin", "x"); },
       "unsafe path in package: bad\xff.bin"},
      {"4,097 files",
       [](const std::string &d) {
         // open does not create parent folders, so the package folder is made first. The files
         // stay empty: only their number, 4,096 + 1, can cause the refusal.
         fs::create_directories(d);
         for (int i = 0; i < 4097; i++) close(open((d + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
       },
       "package has too many files"},
      {"file above 256 MiB",
       [](const std::string &d) {
         WriteText(d + "/big.bin", "");
         // One byte over 256 * 1024 * 1024 = 268435456. truncate sets the length without writing
         // the data, so the case needs no real 256 MiB of writes.
         ASSERT_EQ(truncate((d + "/big.bin").c_str(), 268435457), 0);
       },
       "archive is too large"},
      {"total above 256 MiB",
       [](const std::string &d) {
         // Each file is 128 MiB and fits by itself. Together the data is exactly 268435456 bytes,
         // so it is the headers around it that bring the archive above 256 MiB.
         for (const char *n : {"/a.bin", "/b.bin"}) {
           WriteText(d + n, "");
           ASSERT_EQ(truncate((d + n).c_str(), 134217728), 0);
         }
       },
       "package exceeds the archive size limit"},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tmp.file("case" + std::to_string(i++));
    c.make(dir);
    std::string error = "unchanged";
    Bytes out = {1, 2, 3};
    EXPECT_FALSE(zip_store_tree(dir, out, &error));
    EXPECT_EQ(error, c.error);
    fs::remove_all(dir);
  }
}

TEST_F(Archive, UnreadableFileNamesItsPath) {
  WriteText(tmp.file("p/manifest.toml"), "m");
  // The hook is replaced instead of the file's mode, as mode bits do not stop a test run as root.
  // It also shows that the packer opens files through g_platform_fs. The lambda captures nothing,
  // which lets it convert to a plain function pointer.
  g_platform_fs.open = [](const char *, int, mode_t) -> int {
    errno = EACCES;
    return -1;
  };
  std::string error;
  Pack(tmp.file("p"), &error);
  EXPECT_EQ(error, "cannot open " + tmp.file("p/manifest.toml"));
}

// --- Through the runtime -------------------------------------------------------------

struct Transfer : ::testing::Test {
  modtest::ModsRoot mods;
  void SetUp() override {
    mods.Add("pkg", "1.0", FeatureText("main"));
    mods.Add("pkg", "2.0", FeatureText("main"));
    WriteText(mods.PackageDir("pkg", "2.0") + "/assets/a.bin", "two");
    ASSERT_TRUE(mods.Init());
  }
  void TearDown() override { platform_fs_restore_defaults(); }
  std::string Digest(const char *id, const char *version) {
    // 64 hex digits and the terminator. A refused call is turned into an empty string, so tests
    // compare against "" for failure.
    char text[65];
    return snes_mod_runtime_package_digest_c(id, version, text, sizeof text) ? text : "";
  }
  // On success the runtime hands over a block that the caller must give back through
  // snes_mod_runtime_free_blob_c, so the bytes are copied out before the release. A failure is
  // recorded with the runtime's own message and an empty buffer is returned.
  Bytes Export(const char *id, const char *version, std::string *digest = nullptr) {
    void *block = nullptr;
    uint32_t length = 0;
    char text[65], error[256];
    if (!snes_mod_runtime_export_package_c(id, version, &block, &length, text, sizeof text, error, sizeof error)) {
      ADD_FAILURE() << error;
      return {};
    }
    Bytes out(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + length);
    snes_mod_runtime_free_blob_c(block);
    if (digest) *digest = text;
    return out;
  }
  std::string ExportError(const char *id, const char *version, size_t digest_size = 65) {
    // The outputs start as a non-null pointer and a nonzero length, so the checks below prove that
    // a refusal resets them and leaves the caller nothing to free.
    void *block = reinterpret_cast<void *>(1);
    uint32_t length = 7;
    char text[65], error[256];
    EXPECT_EQ(snes_mod_runtime_export_package_c(id, version, &block, &length, text, digest_size, error, sizeof error),
              0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(length, 0u);
    return error;
  }
  struct Blob {
    int ok;
    std::string id, version, error;
  };
  Blob Install(const Bytes &bytes, const std::string &digest) {
    // All three buffers are turned into strings whatever the result, so the call has to terminate
    // them on a refusal as well.
    char id[96], version[32], error[256];
    Blob b;
    b.ok = snes_mod_runtime_install_blob_c(bytes.data(), uint32_t(bytes.size()), digest.c_str(), id, sizeof id,
                                           version, sizeof version, error, sizeof error);
    b.id = id, b.version = version, b.error = error;
    return b;
  }
};

TEST_F(Transfer, DigestIsTheArchivesAndIsMemoised) {
  const Bytes z = Pack(mods.PackageDir("pkg", "2.0"));
  const std::string want = sha256_hex(z.data(), z.size());
  EXPECT_EQ(Digest("pkg", "2.0"), want);
  EXPECT_EQ(Digest("pkg", nullptr), want) << "no version: the one in force (the greatest)";
  EXPECT_EQ(Digest("pkg", ""), want);
  EXPECT_NE(Digest("pkg", "1.0"), want);

  // One byte short: 64 characters would hold the digits but not the terminator. The call refuses
  // and empties the buffer instead of cutting the digest, while a null buffer of size 0 only asks
  // whether there is a digest.
  char small[64] = "x";
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "2.0", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("pkg", "2.0", nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_package_digest_c(nullptr, "2.0", nullptr, 0), 0);

  // Changed in place: the memo keeps the first answer until initialisation.
  WriteText(mods.PackageDir("pkg", "2.0") + "/assets/a.bin", "changed");
  EXPECT_EQ(Digest("pkg", "2.0"), want);
  ASSERT_TRUE(mods.Init());
  EXPECT_NE(Digest("pkg", "2.0"), want);

  // A failure is remembered too.
  EXPECT_EQ(Digest("pkg", "3.0"), "");
  EXPECT_EQ(state().digest_cache.count("pkg@3.0"), 1u);
  // The count is checked before this line because operator[] would itself insert an empty entry
  // for a missing key and the test would prove nothing.
  EXPECT_EQ(state().digest_cache["pkg@3.0"], "");
  EXPECT_EQ(Digest(kBuiltinPackageId, nullptr), "") << "the built-in package has no folder";
}

TEST_F(Transfer, ExportGivesTheArchiveAndItsDigest) {
  std::string digest;
  const Bytes z = Export("pkg", "2.0", &digest);
  EXPECT_EQ(z, Pack(mods.PackageDir("pkg", "2.0")));
  EXPECT_EQ(digest, sha256_hex(z.data(), z.size()));
  EXPECT_TRUE(state().digest_cache.empty()) << "export neither reads nor fills the memo";

  void *block = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(snes_mod_runtime_export_package_c("pkg", "1.0", &block, &length, nullptr, 0, nullptr, 0), 1)
      << "digest and error not wanted";
  EXPECT_NE(block, nullptr);
  snes_mod_runtime_free_blob_c(block);
}

TEST_F(Transfer, ExportRefusals) {
  fs::create_directories(mods.PackageDir("empty", "1.0"));
  mods.Add("hollow", "1.0", FeatureText("main"));
  ASSERT_TRUE(mods.Init());
  // Removed after Init, so the runtime still lists the package while its folder is already empty.
  // Done the other way round, the scan would find no manifest to list.
  fs::remove(mods.PackageDir("hollow", "1.0") + "/manifest.toml");
  EXPECT_EQ(ExportError(nullptr, "1.0"), "bad arguments");
  EXPECT_EQ(ExportError("pkg", nullptr), "bad arguments");
  EXPECT_EQ(ExportError("nope", "1.0"), "not installed: nope");
  EXPECT_EQ(ExportError("pkg", "9.9"), "pkg is not installed at version 9.9");
  EXPECT_EQ(ExportError("hollow", "1.0"), "package directory is empty");
  EXPECT_EQ(ExportError(kBuiltinPackageId, "1.0.0"), "cannot walk the package: No such file or directory");
  EXPECT_EQ(ExportError("pkg", "2.0", 64), "digest buffer too small");

  // A default Runtime has not been initialised. This comes last because the cases above need the
  // installed packages.
  state() = Runtime();
  EXPECT_EQ(ExportError("pkg", "2.0"), "mod runtime is not initialized");
  void *block = nullptr;
  EXPECT_EQ(snes_mod_runtime_export_package_c("pkg", "2.0", &block, nullptr, nullptr, 0, nullptr, 0), 0);
}

TEST_F(Transfer, ReceivedArchiveInstallsReplacesAndIsSelected) {
  std::string digest;
  Bytes z = Export("pkg", "2.0", &digest);
  // The receiving side already holds pkg 2.0, with other contents, and has
  // 1.0 in force.
  WriteText(mods.PackageDir("pkg", "2.0") + "/assets/a.bin", "stale");
  // This file is not in the archive, so it can vanish only if the install replaces the folder as a
  // whole; unpacking over the old one would leave it behind.
  WriteText(mods.PackageDir("pkg", "2.0") + "/left.over", "x");
  state().selections["pkg"].version = "1.0";
  // The digest is compared without regard to case, so an upper-case copy of it still matches.
  for (char &c : digest) c = char(toupper(c));
  const Blob b = Install(z, digest);
  ASSERT_EQ(b.ok, 1) << b.error;
  EXPECT_EQ(b.id, "pkg");
  EXPECT_EQ(b.version, "2.0");
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(skvtest::ReadText(mods.PackageDir("pkg", "2.0") + "/assets/a.bin"), "two");
  EXPECT_FALSE(fs::exists(mods.PackageDir("pkg", "2.0") + "/left.over"));
  EXPECT_EQ(selected_package(state(), "pkg")->version, "2.0");
  for (const std::string &n : skvtest::ListDir(mods.path()))
    EXPECT_EQ(n.find(".incoming-"), std::string::npos) << n;

  // A package new to this side.
  mods.Add("fresh", "0.1", FeatureText("main"));
  WriteText(mods.PackageDir("fresh", "0.1") + "/x.bin", "x");
  ASSERT_TRUE(mods.Init());
  z = Export("fresh", "0.1", &digest);
  // The folder is removed and the runtime initialised again, so that it no longer knows the
  // package and the install has to make it known.
  fs::remove_all(mods.PackageDir("fresh", "0.1"));
  ASSERT_TRUE(mods.Init());
  ASSERT_EQ(Install(z, digest).ok, 1);
  EXPECT_EQ(state().packages.count("fresh"), 1u) << "rescanned";
}

// Nothing on disk changes for a refusal before the install, and a hostile
// archive whose digest matches still meets the reader's checks.
TEST_F(Transfer, InstallRefusals) {
  std::string digest;
  const Bytes z = Export("pkg", "2.0", &digest);
  const Bytes hostile = skvzip::BuildZip({skvzip::Stored("manifest.toml", skvzip::Text("m")),
                                          skvzip::Stored("../escape.txt", skvzip::Text("x"))});
  const std::string hostile_digest = sha256_hex(hostile.data(), hostile.size());
  struct Case {
    const char *what;
    const Bytes *bytes;
    // Kept apart from the buffer so that a case can claim 10 bytes at a null pointer, or offer the
    // whole archive less its last byte.
    uint32_t length;
    const char *digest;
    std::string error;
  };
  // A named string, since the table holds only a pointer into it and the loop uses that pointer
  // later.
  const std::string trailing = digest + " ";
  const std::vector<Case> cases = {
      {"null bytes", nullptr, 10, digest.c_str(), "nothing was received"},
      {"zero length", &z, 0, digest.c_str(), "nothing was received"},
      {"null digest", &z, uint32_t(z.size()), nullptr, "refusing to install without a digest to check against"},
      {"empty digest", &z, uint32_t(z.size()), "", "refusing to install without a digest to check against"},
      {"trailing space", &z, uint32_t(z.size()), trailing.c_str(),
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
      {"cut short", &z, uint32_t(z.size() - 1), digest.c_str(),
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
  };
  const auto before = Snapshot(mods.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand, so an empty id afterwards shows that the refusal cleared it.
    char id[8] = "x", version[8] = "x", error[256];
    EXPECT_EQ(snes_mod_runtime_install_blob_c(c.bytes ? c.bytes->data() : nullptr, c.length, c.digest, id, sizeof id,
                                              version, sizeof version, error, sizeof error),
              0);
    EXPECT_EQ(error, c.error);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(Snapshot(mods.path()), before);
  }
  const Blob b = Install(hostile, hostile_digest);
  EXPECT_EQ(b.ok, 0);
  EXPECT_FALSE(b.error.empty());
  EXPECT_EQ(Snapshot(mods.path()), before) << "incoming file removed, nothing installed";

  // The incoming bytes are written to a file before the install, and this makes that write fail as
  // on a full disk.
  g_platform_fs.write = [](int, const void *, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(Install(z, digest).error, "cannot write the incoming package: " + std::string(strerror(ENOSPC)));
  platform_fs_restore_defaults();
  EXPECT_EQ(Snapshot(mods.path()), before) << "the half-written file is removed";

  state() = Runtime();
  EXPECT_EQ(Install(z, digest).error, "mod runtime is not initialized");
}

}  // namespace
