// The IPS, IPS32 and BPS appliers against patches made by a small writer
// here, and the patched-ROM cache and MSU-1 offer of the model.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_patch.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "util/digest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Str(const std::string &s) { return {s.begin(), s.end()}; }

// --- A small patch writer --------------------------------------------------------

struct Ips {
  // Builds an IPS patch record by record: b holds the magic and the records so far, without the
  // end marker, so a case can take b itself to get a patch that simply stops.
  Bytes b;
  int wide;
  explicit Ips(bool ips32 = false) : b(Str(ips32 ? "IPS32" : "PATCH")), wide(ips32 ? 4 : 3) {}
  // Offset and size go out high byte first, so rec(2, "zz") after PATCH appends 00 00 02 00 02 7A
  // 7A. The data must hold 1 to 65535 bytes: the size field has 16 bits, and a size of 0 marks a
  // run instead.
  Ips &rec(uint32_t at, const Bytes &data) {
    for (int i = wide - 1; i >= 0; --i) b.push_back(uint8_t(at >> (8 * i)));
    b.push_back(uint8_t(data.size() >> 8));
    b.push_back(uint8_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return *this;
  }
  Ips &run(uint32_t at, uint16_t count, uint8_t fill) {
    for (int i = wide - 1; i >= 0; --i) b.push_back(uint8_t(at >> (8 * i)));
    // The zero size marks a run; a 16-bit count and the fill byte follow it. run(1, 3, 0xAA) gives
    // 00 00 01, 00 00, 00 03, AA.
    b.insert(b.end(), {0, 0, uint8_t(count >> 8), uint8_t(count), fill});
    return *this;
  }
  // Works on a copy, so the builder itself stays without its end marker.
  Bytes end() const {
    Bytes e = b;
    for (char c : std::string(wide == 4 ? "EEOF" : "EOF")) e.push_back(uint8_t(c));
    return e;
  }
};

// Writes a BPS number, lowest 7 bits first, with the top bit set on the last byte only. 8 becomes
// 88, 127 becomes FF, and 128 becomes 00 80.
void Num(Bytes &b, uint64_t v) {
  for (;;) {
    uint8_t x = v & 0x7F;
    v >>= 7;
    if (!v) {
      b.push_back(x | 0x80);
      return;
    }
    b.push_back(x);
    // Each further byte implies one more than its bits say, so no value has two encodings. For 128
    // the remaining 1 drops to 0 here and is written as 80; without this step the reader would get
    // 256.
    v--;
  }
}

void Le32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds a BPS patch: header, then actions in call order, then the footer from end(). Nothing here
// checks that the actions fill the declared target, which lets the cases make invalid patches with
// correct checksums.
struct Bps {
  Bytes body = Str("BPS1");
  Bps(uint64_t src, uint64_t dst, const std::string &meta = "") {
    Num(body, src);
    Num(body, dst);
    Num(body, meta.size());
    body.insert(body.end(), meta.begin(), meta.end());
  }
  Bps &act(int kind, uint64_t len) {
    // The low two bits hold the kind (0 source read, 1 target read, 2 source copy, 3 target copy)
    // and the rest is the length less one. act(0, 8) is 7 << 2 = 28, written as 9C. A length of 0
    // would wrap, so len must be at least 1.
    Num(body, (len - 1) << 2 | kind);
    return *this;
  }
  Bps &data(const Bytes &d) {
    body.insert(body.end(), d.begin(), d.end());
    return *this;
  }
  Bps &move(int64_t rel) {
    // The sign sits in the lowest bit: move(7) encodes 14 and move(-6) encodes 13. The distance is
    // relative to where the previous copy of the same kind ended, starting from 0.
    Num(body, uint64_t(rel < 0 ? -rel : rel) << 1 | (rel < 0));
    return *this;
  }
  // The footer; a wrong CRC can be asked for each field.
  Bytes end(const Bytes &src, const Bytes &dst, uint32_t bad_src = 0, uint32_t bad_patch = 0) const {
    Bytes p = body;
    // The error is mixed in before the patch CRC is taken, so a patch with a bad source CRC still
    // has a valid patch CRC and must fail on the source check alone.
    Le32(p, crc32_compute(src.data(), src.size()) ^ bad_src);
    Le32(p, crc32_compute(dst.data(), dst.size()));
    // Must come last: this CRC covers the whole patch before it, including the two CRCs just
    // appended.
    Le32(p, crc32_compute(p.data(), p.size()) ^ bad_patch);
    return p;
  }
};

// Applies and returns the output; ok tells success.
Bytes Apply(const Bytes &src, const Bytes &patch, bool *ok) {
  uint8_t *out = nullptr;
  size_t size = 0;
  *ok = rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &size) == 1;
  // A null out gives an empty range, so a failed apply returns an empty vector.
  Bytes r(out, out + (out ? size : 0));
  // The output buffer belongs to the caller; free accepts the null left by a failure.
  free(out);
  return r;
}

TEST(LauncherPatch, IpsCases) {
  const Bytes src = Str("ABCDEFGH");
  // Records may write past the source: one at 0x10 on 8 bytes leaves 8 zero bytes between and a
  // 20-byte result. The offset 0x454F46 is the letters EOF, so the reader stops there and its
  // record is never applied. The cut patches end one byte short, in the data or in the two-byte
  // size.
  struct Case {
    const char *what;
    Bytes patch;
    bool ok;
    Bytes expect;
  } cases[] = {
      {"empty patch copies", Ips().end(), true, src},
      {"extends with zeros", Ips().rec(0x10, Str("WXYZ")).end(), true,
       Str(std::string("ABCDEFGH") + std::string(8, '\0') + "WXYZ")},
      {"in place", Ips().rec(2, Str("zz")).end(), true, Str("ABzzEFGH")},
      {"no EOF after a whole record", Ips().rec(0, Str("q")).b, true, Str("qBCDEFGH")},
      {"cut inside data", [] { Bytes p = Ips().rec(0, Str("qrs")).b; p.pop_back(); return p; }(), false, {}},
      {"cut inside size", [] { Bytes p = Ips().b; p.insert(p.end(), {0, 0, 1, 0}); return p; }(), false, {}},
      {"run record", Ips().run(1, 3, 0xAA).end(), true, Bytes{'A', 0xAA, 0xAA, 0xAA, 'E', 'F', 'G', 'H'}},
      {"bytes after EOF ignored", [] { Bytes p = Ips().end(); p.insert(p.end(), {1, 2, 3}); return p; }(), true,
       src},
      {"IPS32 empty", Ips(true).end(), true, src},
      {"an offset spelling EOF ends the patch", Ips().rec(0x454F46, Str("x")).end(), true, src},
      {"too short", Str("PATC"), false, {}},
      {"unknown magic", Str("XATCHEOF"), false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool ok;
    Bytes out = Apply(src, c.patch, &ok);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) EXPECT_EQ(out, c.expect);
  }
  // An empty source takes records too.
  bool ok;
  // The byte before the record's offset is filled with zero. An empty vector may also pass a null
  // source pointer with size 0.
  EXPECT_EQ(Apply({}, Ips().rec(1, Str("x")).end(), &ok), (Bytes{0, 'x'}));
  EXPECT_TRUE(ok);
}

TEST(LauncherPatch, Ips32OffsetsAndTheOutputCap) {
  const Bytes src = Str("AB");
  bool ok;
  // Above 16 MiB: only a 4-byte offset reaches it.
  Bytes out = Apply(src, Ips(true).rec(0x1000002, Str("Z")).end(), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(out.size(), 0x1000003u);
  EXPECT_EQ(out[0x1000002], 'Z');
  EXPECT_EQ(out[0x1000001], 0);
  // One 9-byte record near 4 GiB must not make us allocate gigabytes.
  Apply(src, Ips(true).rec(0xFFFFFF00, Str("Z")).end(), &ok);
  EXPECT_FALSE(ok);
  // The cap is on the output size, 64 MiB inclusive: one byte at the last offset ends exactly on
  // it, and two bytes there end one past it.
  Apply(src, Ips(true).rec((64u << 20) - 1, Str("Z")).end(), &ok);
  EXPECT_TRUE(ok);
  Apply(src, Ips(true).rec((64u << 20) - 1, Str("ZZ")).end(), &ok);
  EXPECT_FALSE(ok);
}

TEST(LauncherPatch, BpsCases) {
  const Bytes src = Str("ABCDEFGH");
  const Bytes copy = src;
  const Bytes repeat = Str("ABCDEFGHHHHH");  // target copy one behind the write position
  auto read_all = [&] { return Bps(8, 8).act(0, 8); };
  // The copy starts at target offset 7, the last H, and each step reads the byte the step before
  // wrote, giving HHHH. It therefore has to run byte by byte; a block copy would read bytes not
  // yet written.
  auto repeater = [&] { return Bps(8, 12).act(0, 8).act(3, 4).move(7); };
  // The rows with bad actions or sizes still carry a correct patch CRC, so it is the bounds checks
  // that must refuse them. The trailing byte 80 decodes to 0, a source read of one byte, when the
  // 8-byte target is already full.
  struct Case {
    const char *what;
    Bytes patch;
    bool ok;
  } cases[] = {
      {"source read", read_all().end(src, copy), true},
      {"with metadata", Bps(8, 8, "<meta/>").act(0, 8).end(src, copy), true},
      {"wrong source CRC", read_all().end(src, copy, 1), false},
      {"wrong patch CRC", read_all().end(src, copy, 0, 1), false},
      {"source size one off", Bps(7, 8).act(0, 8).end(src, copy), false},
      {"trailing bytes before the footer", read_all().data({0x80}).end(src, copy), false},
      {"action past the target", Bps(8, 8).act(0, 9).end(src, copy), false},
      {"source copy below 0", Bps(8, 8).act(2, 8).move(-1).end(src, copy), false},
      {"target copy at the write position", Bps(8, 9).act(0, 8).act(3, 1).move(8).end(src, Str("ABCDEFGHH")),
       false},
      {"declares 2^60 bytes", Bps(8, uint64_t(1) << 60).act(0, 8).end(src, copy), false},
      {"too short", Str("BPS1"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool ok;
    Bytes out = Apply(src, c.patch, &ok);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) EXPECT_EQ(out, copy);
  }
  bool ok;
  EXPECT_EQ(Apply(src, repeater().end(src, repeat), &ok), repeat);
  EXPECT_TRUE(ok);
  // Target read and source copy.
  Bytes mixed = Str("xyEFAB");
  // Target read takes xy from the patch; the first source copy takes EF at 4 and leaves the source
  // offset at 6; moving by -6 returns to 0 for AB.
  EXPECT_EQ(Apply(src, Bps(8, 6).act(1, 2).data(Str("xy")).act(2, 2).move(4).act(2, 2).move(-6).end(src, mixed), &ok),
            mixed);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ips_detect_format(Str("BPS1").data(), 4), 3);
  EXPECT_EQ(ips_detect_format(Str("IPS3").data(), 4), 0);
}

// --- The model's patched-ROM cache ---------------------------------------------------

std::string Sha1Hex(const Bytes &b) {
  uint8_t d[20];
  snes_sha1_compute(b.data(), b.size(), d);
  char hex[41];
  // Each call writes two digits and a terminator, which the next call overwrites; the last one
  // ends the string at index 40.
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// A model ready to patch a verified ROM. The descriptor keeps a pointer into cache, so a fixture
// must not be copied or moved, and dir must stay declared before cache, which is built from it.
struct PatchFixture {
  skvtest::TempDir dir;
  LauncherModel m{};
  Bytes rom = Str("ROMBYTES"), patch = Ips().rec(0, Str("P")).end();
  std::string cache = dir.file("cache");

  explicit PatchFixture(const std::string &rom_name = "game.sfc") {
    mkdir(cache.c_str(), 0700);
    write(rom_name, rom);
    write("fix.ips", patch);
    // Set before launcher_model_set_rom_patch below, which ignores the path while patches are not
    // offered.
    m.desc.rom_patch_offered = 1;
    m.desc.patched_rom_cache_dir = cache.c_str();
    m.rom_selected = 1;
    m.rom_verdict = 1;
    snprintf(m.rom_path, sizeof m.rom_path, "%s", dir.file(rom_name).c_str());
    snprintf(m.rom_sha1, sizeof m.rom_sha1, "%s", Sha1Hex(rom).c_str());
    launcher_model_set_rom_patch(&m, dir.file("fix.ips").c_str());
  }
  void write(const std::string &name, const Bytes &b) {
    ASSERT_TRUE(skvtest::WriteFileBytes(dir.file(name), b.data(), b.size()));
  }
};

TEST(LauncherPatch, PreparesTheContentAddressedCache) {
  // The extension is kept up to 12 characters with its dot: .abcdefghijk has 12 and stays, while
  // one letter more, or no extension, gives .rom.
  struct Case {
    const char *rom_name, *ext;
  } cases[] = {{"game.sfc", ".sfc"}, {"game", ".rom"}, {"game.abcdefghijkl", ".rom"}, {"g.abcdefghijk", ".abcdefghijk"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom_name);
    PatchFixture f(c.rom_name);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&f.m), 1) << f.m.rom_patch_status;
    // Naming the file by the hashes of both inputs means that another ROM or another patch gets
    // another file.
    std::string expect = f.cache + "/" + Sha1Hex(f.rom) + "-" + Sha1Hex(f.patch) + c.ext;
    EXPECT_EQ(std::string(f.m.patched_rom_path), expect);
    EXPECT_STREQ(f.m.rom_patch_status, "Patch prepared and checksum-verified.");
    Bytes image = Str("POMBYTES");
    Bytes got;
    ASSERT_TRUE(skvtest::ReadFileBytes(expect, got));
    EXPECT_EQ(got, image);
    EXPECT_EQ(std::string(f.m.patched_rom_sha1), Sha1Hex(image));
    EXPECT_EQ(std::string(f.m.settings.rom_patch_sha1), Sha1Hex(image));
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", crc32_compute(image.data(), image.size()));
    EXPECT_STREQ(f.m.settings.rom_patch_crc32, crc);
    EXPECT_STREQ(f.m.settings.rom_patch_source_path, f.m.rom_path);
    // The chosen ROM is never touched; a second PLAY rewrites the one file.
    ASSERT_TRUE(skvtest::ReadFileBytes(f.m.rom_path, got));
    EXPECT_EQ(got, f.rom);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&f.m), 1);
    EXPECT_EQ(skvtest::ListDir(f.cache).size(), 1u);
  }
}

TEST(LauncherPatch, PrepareStatusTexts) {
  struct Case {
    const char *what;
    // A plain function pointer, so the lambdas cannot capture and reach the fixture only through
    // their argument.
    void (*spoil)(PatchFixture &);
    const char *status;
  } cases[] = {
      {"unverified", [](PatchFixture &f) { f.m.rom_verdict = 4; }, "The source ROM must verify before applying a patch."},
      {"no sha1", [](PatchFixture &f) { f.m.rom_sha1[0] = 0; }, "The source ROM must verify before applying a patch."},
      {"no cache dir", [](PatchFixture &f) { f.m.desc.patched_rom_cache_dir = ""; },
       "Patch file or cache directory is unavailable."},
      {"patch gone", [](PatchFixture &f) { unlink(f.dir.file("fix.ips").c_str()); },
       "Could not read the source ROM or patch file."},
      {"bad patch", [](PatchFixture &f) { f.write("fix.ips", Str("PATCH\x01")); },
       "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"other release", [](PatchFixture &f) { f.m.desc.expected_patched_sha1 = "0000"; },
       "This executable was built for a different patch release."},
      {"long cache path",
       [](PatchFixture &f) {
         // Static because the descriptor stores only the pointer, which must outlive this lambda.
         // The folder is never created, so the expected text also shows that the length is checked
         // before any write.
         static std::string deep;
         deep = f.cache + "/" + std::string(420, 'd');
         f.m.desc.patched_rom_cache_dir = deep.c_str();
       },
       "The patched-ROM cache path is too long."},
      {"missing cache folder", [](PatchFixture &f) { rmdir(f.cache.c_str()); }, "Could not write the patched-ROM cache."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PatchFixture f;
    c.spoil(f);
    EXPECT_EQ(launcher_model_prepare_rom_patch(&f.m), 0);
    EXPECT_STREQ(f.m.rom_patch_status, c.status);
    EXPECT_STREQ(f.m.patched_rom_path, "");
    if (skvtest::FileExists(f.cache)) EXPECT_TRUE(skvtest::ListDir(f.cache).empty());
  }
  // Disabled: launches the chosen ROM as it is.
  PatchFixture f;
  // Setting a patch enables it, so one toggle from the fixture's state turns it off.
  launcher_model_toggle_rom_patch(&f.m);
  EXPECT_EQ(f.m.settings.rom_patch_enabled, 0);
  // Returning 1 here means the launch may go on, not that a patch was applied.
  EXPECT_EQ(launcher_model_prepare_rom_patch(&f.m), 1);
  EXPECT_STREQ(f.m.settings.rom_patch_source_path, f.m.rom_path);
  EXPECT_STREQ(f.m.settings.rom_patch_sha1, "");
  // Toggling without a file asks for one; clearing forgets everything.
  launcher_model_clear_rom_patch(&f.m);
  launcher_model_toggle_rom_patch(&f.m);
  EXPECT_STREQ(f.m.rom_patch_status, "Select a patch file first.");
  EXPECT_EQ(f.m.settings.rom_patch_enabled, 0);
  // Not offered: setting does nothing.
  f.m.desc.rom_patch_offered = 0;
  launcher_model_set_rom_patch(&f.m, "x.ips");
  EXPECT_STREQ(f.m.settings.rom_patch_path, "");
}

TEST(LauncherPatch, Msu1ImageBesideTheRom) {
  // The paths reach standard error quoted: a ROM's name holding escape
  // sequences or a line break neither drives the terminal nor forges a line.
  const std::string hostile = "\x1b]0;t\x07\n\x1b[31m";
  const std::string shown = "\\x1b]0;t\\x07\\x0a\\x1b[31m";
  for (const std::string &stem : {std::string("game"), hostile + "game"}) {
    SCOPED_TRACE(stem == "game" ? "a plain name" : "a hostile name");
    PatchFixture f(stem + ".sfc");
    std::string msu = f.dir.file("msu.ips");
    // Offset 8 is just past ROMBYTES, so the patch appends and the result is 11 bytes.
    f.write("msu.ips", Ips().rec(8, Str("MSU")).end());
    f.m.desc.msu1_patch_file = msu.c_str();
    f.m.msu1_patch_pending = 1;
    // Copied first, since a successful apply replaces rom_path with the patched file's path.
    const std::string rom = f.m.rom_path;
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&f.m);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string target = f.dir.file(stem + ".msu1.sfc");
    EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + f.dir.file("") +
                       (stem == "game" ? stem : shown + "game") + ".msu1.sfc\n");
    EXPECT_EQ(f.m.msu1_patch_handled, 1);
    EXPECT_EQ(std::string(f.m.rom_path), target);
    Bytes got;
    ASSERT_TRUE(skvtest::ReadFileBytes(target, got));
    EXPECT_EQ(got, Str("ROMBYTESMSU"));
    ASSERT_TRUE(skvtest::ReadFileBytes(rom, got));
    EXPECT_EQ(got, f.rom);
  }

  // A link at the patched name naming the chosen dump (made to match a
  // pack's names) is refused and told: the dump is never rewritten through
  // it.  A second name of the dump is replaced by a file of its own.
  {
    PatchFixture f;
    const std::string msu = f.dir.file("msu.ips"), target = f.dir.file("game.msu1.sfc");
    f.write("msu.ips", Ips().rec(8, Str("MSU")).end());
    f.m.desc.msu1_patch_file = msu.c_str();
    f.m.msu1_patch_pending = 1;
    // The relative name resolves in the link's own folder, so it points at the ROM.
    ASSERT_EQ(symlink("game.sfc", target.c_str()), 0);
    const std::string rom = f.m.rom_path;
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&f.m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: cannot write " + target + ": a symbolic link is there, and it is not followed\n");
    EXPECT_EQ(f.m.msu1_patch_handled, 0);
    EXPECT_EQ(std::string(f.m.rom_path), rom);
    Bytes got;
    ASSERT_TRUE(skvtest::ReadFileBytes(rom, got));
    EXPECT_EQ(got, f.rom);
    EXPECT_TRUE(platform_fs_is_link(target.c_str()));

    ASSERT_EQ(unlink(target.c_str()), 0);
    // Both names now share one file, so writing the target in place would change the dump; a new
    // file has to take over the name.
    ASSERT_EQ(link(rom.c_str(), target.c_str()), 0);
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&f.m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: wrote MSU-1 patched ROM: " + target + "\n");
    ASSERT_TRUE(skvtest::ReadFileBytes(rom, got));
    EXPECT_EQ(got, f.rom);
    ASSERT_TRUE(skvtest::ReadFileBytes(target, got));
    EXPECT_EQ(got, Str("ROMBYTESMSU"));
  }

  // A BPS file is not an MSU-1 patch: the offer stays.
  PatchFixture g(hostile + "game");
  // A valid BPS patch under an .ips name: the content decides, not the extension.
  g.write(hostile + "msu.ips", Bps(8, 8).act(0, 8).end(g.rom, g.rom));
  std::string bps = g.dir.file(hostile + "msu.ips");
  g.m.desc.msu1_patch_file = bps.c_str();
  g.m.msu1_patch_pending = 1;
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(&g.m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "launcher: IPS patch failed (" + g.dir.file(shown + "msu.ips") + ")\n");
  EXPECT_EQ(g.m.msu1_patch_handled, 0);
  // An unwritable folder leaves no file and says so.
  g.write(hostile + "msu.ips", Ips().end());
  chmod(g.dir.path().c_str(), 0500);
  // Root ignores the folder's mode, so the write would succeed there.
  if (geteuid() != 0) {
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&g.m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: cannot write " + g.dir.file(shown + "game.msu1") + ": " + strerror(EACCES) + "\n");
  }
  // Gives write permission back so that the scratch folder can be emptied.
  chmod(g.dir.path().c_str(), 0700);
  launcher_model_skip_msu1_patch(&g.m);
  EXPECT_EQ(g.m.msu1_patch_pending, 0);
  EXPECT_EQ(g.m.msu1_patch_handled, 1);

  // The patched ROM becomes the game file: one whose name the launcher
  // could not hold whole is refused before anything is written, and told.
  for (size_t length : {kLauncherPathSize - 6, kLauncherPathSize - 5}) {
    SCOPED_TRACE(std::to_string(length) + "-byte ROM path");
    PatchFixture h;
    std::string folder = h.dir.file("");
    // Grows the path in 151-byte steps to keep each component within the usual 255-byte name
    // limit. After a step, 50 to 200 bytes remain for the file name, leaving room for .msu1 as
    // well.
    while (folder.size() + 200 < length) {
      folder += std::string(150, 'd') + "/";
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    const std::string rom = folder + std::string(length - folder.size() - 4, 'r') + ".sfc";
    ASSERT_TRUE(skvtest::WriteFileBytes(rom, h.rom.data(), h.rom.size()));
    snprintf(h.m.rom_path, sizeof h.m.rom_path, "%s", rom.c_str());
    h.write("msu.ips", Ips().rec(8, Str("MSU")).end());
    const std::string msu = h.dir.file("msu.ips");
    h.m.desc.msu1_patch_file = msu.c_str();
    h.m.msu1_patch_pending = 1;
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&h.m);
    const std::string err = testing::internal::GetCapturedStderr();
    // The new name is 5 bytes longer: a ROM path of kLauncherPathSize - 6 gives kLauncherPathSize
    // - 1, which just fits with its terminator, and one byte more does not.
    const std::string target = rom.substr(0, rom.size() - 4) + ".msu1.sfc";
    if (target.size() < kLauncherPathSize) {
      EXPECT_EQ(std::string(h.m.rom_path), target) << err;
      EXPECT_TRUE(skvtest::FileExists(target));
    } else {
      EXPECT_EQ(err, "launcher: the MSU-1 patched ROM's name would be " + std::to_string(target.size()) +
                         " bytes long; at most " + std::to_string(kLauncherPathSize - 1) + " fit: " + rom + "\n");
      EXPECT_EQ(std::string(h.m.rom_path), rom);
      EXPECT_EQ(h.m.msu1_patch_handled, 0);
      EXPECT_FALSE(skvtest::FileExists(target));
    }
  }
}

}  // namespace
