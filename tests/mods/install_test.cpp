// Archive install and package removal through the provider table and
// install_archive.  Well-formed archives come from Python's zipfile (an
// independent writer, deflating); hostile ones from the stored-entry writer
// of tests/support.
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
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "support/zip_writer.h"
#include "util/run_stop.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using skvzip::Bytes;
namespace fs = std::filesystem;

namespace {

using modtest::Snapshot;
using Entries = std::vector<std::pair<std::string, std::string>>;  // name, content

// Fixture for the install and removal tests. Each test has its own temporary folder: archives are
// written straight into it, while the mod tree lives in its "mods" subfolder, so a snapshot of the
// temporary folder covers the tree, the archives and anything that escapes from the tree.
struct Install : ::testing::Test {
  skvtest::TempDir tmp;
  // Built from tmp, so tmp must stay declared above it: members are initialised in declaration
  // order.
  std::string root = tmp.file("mods");
  const OvraneLauncherCModProvider *t = mod_runtime_launcher_provider();

  void SetUp() override { ASSERT_TRUE(Init()); }
  // Tests swap entries of the global g_platform_fs table. Restoring here undoes that even when an
  // ASSERT leaves the test early, so no injected failure reaches the next test.
  void TearDown() override { platform_fs_restore_defaults(); }

  bool Init() { return mod_runtime_initialize(root, "game", modtest::kSha, nullptr); }
  std::string Dir(const std::string &id, const std::string &version) const {
    return root + "/packages/" + id + "/" + version;
  }
  // The archive Python's zipfile writes for these entries (deflated).
  std::string PyZip(const std::string &name, const Entries &entries) {
    // Python gets the entries through a list file, one line each: name, tab, content in hex. Hex
    // lets content hold NUL, tab or newline, so the bytes 0, 1, 2 travel as 000102. Names go in
    // raw and must hold neither tab nor newline.
    const std::string list = tmp.file(name + ".list"), out = tmp.file(name);
    {
      // The inner block closes the stream, and so flushes it, before Python opens the list.
      std::ofstream f(list, std::ios::binary);
      for (const auto &e : entries) {
        f << e.first << '\t';
        // Reading the byte as unsigned matters from 0x80 up: a negative char would be widened to
        // ffffff.. and the three-byte buffer would keep only its leading "ff".
        for (unsigned char ch : e.second) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", ch);
          f << hex;
        }
        f << '\n';
      }
    }
    // The script sits in single quotes for the shell, so the Python code may use only double
    // quotes, and neither path may contain a single quote. Only the newline is stripped from a
    // line: a plain rstrip() would also take the tab after a name with empty content, and the
    // split would no longer give two parts.
    const std::string cmd =
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "  for line in open(sys.argv[2], encoding=\"utf-8\"):\n"
        "    name, data = line.rstrip(\"\\n\").split(\"\\t\")\n"
        "    z.writestr(name, bytes.fromhex(data))\n' '" +
        out + "' '" + list + "'";
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. On failure the caller still gets the path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    unlink(list.c_str());
    return out;
  }
  // The manifest is always the first entry and the extra ones follow in the order given.
  std::string Archive(const std::string &name, const std::string &id, const std::string &version,
                      const std::string &body = FeatureText("main"), const Entries &more = {}) {
    Entries entries = {{"manifest.toml", modtest::Manifest(id, version, body)}};
    entries.insert(entries.end(), more.begin(), more.end());
    return PyZip(name, entries);
  }
  // Writes members exactly as described, including sizes, checksums and attributes that do not fit
  // the content, which zipfile would not produce.
  std::string Stored(const std::string &name, const std::vector<skvzip::Member> &members) {
    const Bytes z = skvzip::BuildZip(members);
    EXPECT_TRUE(skvtest::WriteFileBytes(tmp.file(name), z.data(), z.size()));
    return tmp.file(name);
  }
  std::vector<std::string> Staging() const {
    std::vector<std::string> out;
    // rfind with position 0 can only match at the start, so this is a prefix test. It looks at
    // direct children of the root, where staging folders are made.
    for (const std::string &n : skvtest::ListDir(root))
      if (n.rfind(".staging-", 0) == 0) out.push_back(n);
    return out;
  }
  // Asks the provider's catalog, not the disk; the two can differ, as the removal tests show.
  int VersionCount(const char *id) { return t->version_count(nullptr, id); }
};

TEST_F(Install, ProviderInstallPublishesSelectsAndRevalidates) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("old.snesmod", "pkg", "2.0").c_str()), 1);
  // The package versions are chosen so that number and text order disagree: "10.0" sorts before
  // "2.0" as text. The file name has two dots to show that only the last extension counts, and the
  // explicit length 3 keeps the content from ending at its leading NUL.
  const std::string path = Archive("pack.tar.snesmod", "pkg", "10.0",
                                   FeatureText("main", "default_enabled = true\n") +
                                       "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n",
                                   {{"assets/", ""}, {"assets/data.bin", std::string("\0\1\2", 3)}});
  // A stale message is planted so that the empty string below proves a successful install clears
  // it.
  state().last_error = "old";
  ASSERT_EQ(t->install_archive(nullptr, path.c_str()), 1) << t->last_error(nullptr);
  EXPECT_STREQ(t->last_error(nullptr), "");
  EXPECT_EQ(skvtest::ReadText(Dir("pkg", "10.0") + "/assets/data.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(Staging().empty());
  EXPECT_EQ(VersionCount("pkg"), 2);
  EXPECT_EQ(state().selections["pkg"].version, "10.0") << "the new version is in force, not the greatest text";
  EXPECT_EQ(selected_package(state(), "pkg")->version, "10.0");
  ASSERT_EQ(t->diagnostic_count(nullptr, "pkg", "main"), 1) << "revalidated: the required file is missing";
}

TEST_F(Install, RefusalsLeaveTheTreeAsItWas) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("have.snesmod", "have", "1.0").c_str()), 1);
  // This manifest is valid by itself, so a refusal of an archive built by with() comes from the
  // second member.
  const std::string good = modtest::Manifest("pkg", "1.0", FeatureText("main"));
  // The version lands in TOML text, where a backslash is an escape. The case written a\\\\b in C++
  // puts two backslashes in the manifest, which the parser reads as one.
  auto manifest_with_version = [&](const std::string &version) {
    return Stored("v.snesmod", {skvzip::Stored("manifest.toml", skvzip::Text(modtest::Manifest("pkg", version, FeatureText("main"))))});
  };
  auto with = [&](skvzip::Member m) {
    return Stored("bad.snesmod", {skvzip::Stored("manifest.toml", skvzip::Text(good)), m});
  };
  auto attributes = [&](uint32_t a) {
    skvzip::Member m = skvzip::Stored("a.txt", skvzip::Text("x"));
    // The upper 16 bits hold a Unix mode and the lower bits DOS attributes. 0xA1FF0000 carries
    // octal 120777, a symbolic link; 0x00000420 has the reparse bit 0x400 set. The content stays a
    // plain "x", so only the attributes can cause the refusal.
    m.attributes = a;
    return with(m);
  };
  // The folder and the FIFO carry the right extension, so they pass that check and fail at
  // opening.
  const std::string dir_path = tmp.file("folder.snesmod");
  mkdir(dir_path.c_str(), 0700);
  const std::string fifo = tmp.file("fifo.snesmod");
  // Nobody ever writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = tmp.file("big.snesmod");
  {
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The length is 268,435,457 bytes, one over 256 MiB. ftruncate sets it without writing data,
    // so the case stays cheap.
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 28) + 1), 0);
    close(fd);
  }
  // The staging folder's full name is not known beforehand, so the expected text stops at its
  // prefix and the cases add '*'.
  const std::string staged = "package directory does not match manifest: " + root + "/.staging-";
  struct Case {
    const char *what;
    // Called from the loop, one case at a time, because many cases write to the same name such as
    // bad.snesmod and would overwrite each other if all were built up front.
    std::function<std::string()> make;
    std::string error;  // a trailing '*' matches any rest up to "/manifest.toml"
  } cases[] = {
      {"upper-case extension", [&] { return Archive("pack.SNESMOD", "pkg", "1.0"); }, "SNES mod archives must use the .snesmod extension"},
      {"no extension but the name", [&] { return Archive(".snesmod", "pkg", "1.0"); }, "SNES mod archives must use the .snesmod extension"},
      {"another extension", [&] { return Archive("pack.zip", "pkg", "1.0"); }, "SNES mod archives must use the .snesmod extension"},
      {"a folder", [&] { return dir_path; }, "cannot open " + dir_path},
      {"a FIFO", [&] { return fifo; }, "cannot open " + fifo},
      {"missing", [&] { return tmp.file("gone.snesmod"); }, "cannot open " + tmp.file("gone.snesmod")},
      {"over 256 MiB", [&] { return big; }, "archive is too large"},
      {"not a ZIP", [&] { modtest::WriteText(tmp.file("text.snesmod"), std::string(100, 'x')); return tmp.file("text.snesmod"); }, "ZIP end record is missing"},
      {"climbing name", [&] { return with(skvzip::Stored("../x", {})); }, "unsafe ZIP path: ../x"},
      {"absolute name", [&] { return with(skvzip::Stored("/etc/x", {})); }, "unsafe ZIP path: /etc/x"},
      {"drive name", [&] { return with(skvzip::Stored("C:x", {})); }, "unsafe ZIP path: C:x"},
      {"device name", [&] { return with(skvzip::Stored("aux.txt", {})); }, "unsafe ZIP path: aux.txt"},
      {"control character", [&] { return with(skvzip::Stored("a\x01", {})); }, "unsafe ZIP path: a\\x01"},
      {"trailing dot", [&] { return with(skvzip::Stored("dir./a", {})); }, "unsafe ZIP path: dir./a"},
      {"trailing space", [&] { return with(skvzip::Stored("a ", {})); }, "unsafe ZIP path: a "},
      {"link entry", [&] { return attributes(0xA1FF0000); }, "unsafe ZIP path: a.txt"},
      {"reparse entry", [&] { return attributes(0x00000420); }, "unsafe ZIP path: a.txt"},
      {"names equal but for case", [&] { return with(skvzip::Stored("MANIFEST.toml", {})); }, "duplicate ZIP path: MANIFEST.toml"},
      {"4,097 entries", [&] {
         const std::string path = with(skvzip::Stored("a", {}));
         Bytes z;
         skvtest::ReadFileBytes(path, z);
         // The ZIP end record is the last 22 bytes when no comment follows it, so size - 12 is its
         // offset 10, the 16-bit total entry count. Only that count is raised to 4,097; the
         // archive still holds two members.
         skvzip::Put16(z, z.size() - 12, 4097);
         skvtest::WriteFileBytes(path, z.data(), z.size());
         return path;
       }, "ZIP central directory is invalid"},
      {"over 256 MiB expanded", [&] {
         skvzip::Member m = skvzip::Stored("huge", {});
         // Claims exactly 256 MiB for an entry without content. The manifest's own bytes take the
         // sum over the limit, and nothing large has to be written.
         m.usize = 0x10000000;
         return with(m);
       }, "expanded archive exceeds the size limit"},
      {"bad CRC", [&] {
         skvzip::Member m = skvzip::Stored("data.bin", skvzip::Text("payload"));
         // Flipping one bit of the recorded checksum guarantees a mismatch while the payload stays
         // intact.
         m.crc ^= 1;
         return with(m);
       }, "ZIP entry checksum failed: data.bin"},
      {"manifest only in a folder", [&] { return PyZip("sub.snesmod", {{"mods/manifest.toml", good}}); }, "archive has no root manifest.toml"},
      {"manifest as a folder entry", [&] { return Stored("d.snesmod", {skvzip::Dir("manifest.toml/"), skvzip::Stored("x", {})}); }, "archive has no root manifest.toml"},
      {"manifest unreadable", [&] { return PyZip("m.snesmod", {{"manifest.toml", "format_version = 2\n"}}); }, "invalid or unsupported manifest field 'format_version' on line 1"},
      {"version .", [&] { return manifest_with_version("."); }, staged + "*"},
      {"version ..", [&] { return manifest_with_version(".."); }, staged + "*"},
      {"version a/b", [&] { return manifest_with_version("a/b"); }, staged + "*"},
      {"version a\\b", [&] { return manifest_with_version("a\\\\b"); }, staged + "*"},
      {"version c:", [&] { return manifest_with_version("c:"); }, staged + "*"},
      {"built-in id", [&] { return Archive("b.snesmod", kBuiltinPackageId, "1.0"); }, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"already installed", [&] { return Archive("again.snesmod", "have", "1.0"); }, "have 1.0 is already installed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The archive must be made before the snapshot, since it is written inside the folder being
    // compared.
    const std::string path = c.make();
    const auto before = Snapshot(tmp.path());
    const auto selections = state().selections.size();
    // Each refusal has to replace this text, so a message left by the previous case cannot pass
    // for the right one.
    state().last_error = "old";
    EXPECT_EQ(t->install_archive(nullptr, path.c_str()), 0);
    const std::string error = t->last_error(nullptr);
    if (c.error.back() == '*') {
      // Compares the part before the '*' as a prefix. The next check wants the text to end in
      // "/manifest.toml", which is 14 characters long, so its last occurrence must start 14 before
      // the end.
      EXPECT_EQ(error.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << error;
      EXPECT_EQ(error.size() - error.rfind("/manifest.toml"), 14u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(Staging().empty());
    EXPECT_EQ(Snapshot(tmp.path()), before);
    EXPECT_EQ(state().selections.size(), selections);
    EXPECT_EQ(VersionCount("pkg"), 0);
  }
  // The package installed at the start must survive all the refusals, including the attempt to
  // install it again.
  EXPECT_EQ(VersionCount("have"), 1);
}

// Fails the folder calls whose path holds `marker`.
std::string g_marker;
int g_fail_errno = EACCES;
int MkdirFailing(const char *path, mode_t mode) {
  // The comma expression sets errno and then yields -1, as a failing system call would. Paths
  // without the marker go to the real call, so the rest of the install runs normally.
  if (std::strstr(path, g_marker.c_str())) return errno = g_fail_errno, -1;
  return ::mkdir(path, mode);
}
int RenameFailing(const char *from, const char *to) {
  // Only the source path is tested. A rename whose destination holds the marker still goes
  // through, which lets a test pick one rename out of a sequence.
  if (std::strstr(from, g_marker.c_str())) return errno = g_fail_errno, -1;
  return ::rename(from, to);
}
int RmdirFailing(const char *path) {
  if (std::strstr(path, g_marker.c_str())) return errno = g_fail_errno, -1;
  return ::rmdir(path);
}

TEST_F(Install, EachFolderStepCanFail) {
  // One archive serves all three failures and the final retry, so the retry differs from them only
  // in having working folder calls.
  const std::string path = Archive("p.snesmod", "pkg", "1.0");
  const std::string access = std::string(": ") + std::strerror(EACCES);
  struct Case {
    const char *what;
    std::function<void()> inject;
    std::string error;
  } cases[] = {
      {"staging folder", [] { g_marker = "/.staging-", g_platform_fs.mkdir = MkdirFailing; }, "cannot create staging directory" + access},
      {"package parent", [] { g_marker = "/packages/pkg", g_platform_fs.mkdir = MkdirFailing; }, "cannot publish installed package" + access},
      {"publishing rename", [] { g_marker = "/.staging-", g_platform_fs.rename_dir = RenameFailing; }, "cannot publish installed package" + access},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.inject();
    EXPECT_EQ(t->install_archive(nullptr, path.c_str()), 0);
    EXPECT_EQ(std::string(t->last_error(nullptr)), c.error);
    // The real calls come back before the next case injects its own, so each failure is tested
    // alone and the last install runs unhindered.
    platform_fs_restore_defaults();
    EXPECT_TRUE(Staging().empty());
    EXPECT_FALSE(skvtest::FileExists(Dir("pkg", "1.0")));
    EXPECT_EQ(VersionCount("pkg"), 0);
  }
  ASSERT_EQ(t->install_archive(nullptr, path.c_str()), 1) << "nothing left behind blocks a retry";
}

// A stop signal while an install runs (here: already asked, or coming as its
// staging folder is made, so before the first entry) ends the install:
// nothing is published, the staging folder is gone, the old copy stays.
int MkdirThenStop(const char *path, mode_t mode) {
  // The folder is really made and success is reported before the stop is asked, so the install has
  // something to clean up.
  const int r = ::mkdir(path, mode);
  if (std::strstr(path, "/.staging-")) RunStopAsk(true);
  return r;
}

TEST_F(Install, AStopPublishesNothingAndLeavesNoStaging) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("old.snesmod", "pkg", "1.0", FeatureText("main"), {{"which", "old"}})
                                            .c_str()),
            1);
  const std::string next =
      Archive("new.snesmod", "pkg", "2.0", FeatureText("main"), {{"a.bin", "1"}, {"b.bin", "2"}, {"c.bin", "3"}});
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "as the staging folder is made" : "before it starts");
    if (during)
      g_platform_fs.mkdir = MkdirThenStop;
    else
      RunStopAsk(true);
    EXPECT_EQ(t->install_archive(nullptr, next.c_str()), 0);
    // The request stays set until withdrawn. Without this the second round would stop for the
    // wrong reason and the retry at the end would fail.
    RunStopAsk(false);
    platform_fs_restore_defaults();
    EXPECT_EQ(std::string(t->last_error(nullptr)), "install stopped: the program is closing");
    EXPECT_TRUE(Staging().empty());
    EXPECT_FALSE(skvtest::FileExists(Dir("pkg", "2.0")));
    EXPECT_EQ(skvtest::ReadText(Dir("pkg", "1.0") + "/which"), "old");
  }
  ASSERT_EQ(t->install_archive(nullptr, next.c_str()), 1) << "nothing left behind blocks a retry";
}

TEST_F(Install, ReplacementKeepsTheOldCopyUntilTheNewOneIsIn) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("a.snesmod", "pkg", "1.0", FeatureText("main"), {{"which", "old"}})
                                            .c_str()),
            1);
  const std::string next = Archive("b.snesmod", "pkg", "1.0", FeatureText("main"), {{"which", "new"}});
  std::string id, version, error;
  // The last argument says whether an installed copy of the same version may be replaced; with
  // false the install is refused.
  EXPECT_FALSE(install_archive(state(), next, &id, &version, &error, false));
  EXPECT_EQ(error, "pkg 1.0 is already installed");

  // The installed copy's path is the source only when that copy is moved aside. Publishing has the
  // path as its destination, which RenameFailing ignores, so exactly the first step fails.
  g_marker = "/packages/pkg/1.0", g_platform_fs.rename_dir = RenameFailing;
  EXPECT_FALSE(install_archive(state(), next, &id, &version, &error, true));
  EXPECT_EQ(error, "cannot replace the installed package: " + std::string(std::strerror(EACCES)))
      << "the old copy cannot be moved aside";
  EXPECT_EQ(skvtest::ReadText(Dir("pkg", "1.0") + "/which"), "old");

  // Let the old copy move aside, then fail the staging folder's rename.
  static int renames;
  // The counter is static so that the lambda needs no capture and still converts to a plain
  // function pointer. The reset matters when the test is repeated in one process.
  renames = 0;
  g_platform_fs.rename_dir = [](const char *from, const char *to) {
    // Fails the new copy's rename but lets a source with ".old" through, so the old copy can
    // return. The sequence is: installed copy aside, counted 1; staging folder into place, refused
    // and not counted; old copy back, counted 2.
    if (std::strstr(from, "/.staging-") && !std::strstr(from, ".old")) return errno = EXDEV, -1;
    renames++;
    return ::rename(from, to);
  };
  EXPECT_FALSE(install_archive(state(), next, &id, &version, &error, true));
  EXPECT_EQ(error, "cannot publish installed package: " + std::string(std::strerror(EXDEV)));
  EXPECT_EQ(renames, 2) << "aside and back";
  platform_fs_restore_defaults();
  EXPECT_EQ(skvtest::ReadText(Dir("pkg", "1.0") + "/which"), "old") << "the installed copy survives";
  EXPECT_TRUE(Staging().empty());

  // Emptied so that the values checked below must come from this call and not from an earlier one.
  id.clear(), version.clear();
  ASSERT_TRUE(install_archive(state(), next, &id, &version, &error, true)) << error;
  EXPECT_EQ(id, "pkg");
  EXPECT_EQ(version, "1.0");
  EXPECT_EQ(skvtest::ReadText(Dir("pkg", "1.0") + "/which"), "new");
  EXPECT_TRUE(Staging().empty()) << "the old copy is gone too";
}

// A broken package already installed costs only itself: the rescan after
// publishing names it and leaves it out, and the new package is in.
TEST_F(Install, ABrokenNeighbourIsSkippedByTheRescanAfterPublishing) {
  const std::string broken = root + "/packages/broken/1.0/manifest.toml";
  // Written after SetUp has initialised the runtime, so the rescan following the install is the
  // first to meet this package.
  modtest::WriteText(broken, "format_version = 2\n");
  testing::internal::CaptureStderr();
  // The result is kept in a variable so that the capture can end before any assertion prints; a
  // failure message would otherwise land in the captured text.
  const int installed = t->install_archive(nullptr, Archive("p.snesmod", "pkg", "1.0").c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(installed, 1) << t->last_error(nullptr);
  EXPECT_NE(err.find("[mods] " + broken + ": invalid or unsupported manifest field 'format_version' on line 1; "
                     "package skipped\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(skvtest::FileExists(Dir("pkg", "1.0") + "/manifest.toml"));
  EXPECT_EQ(VersionCount("pkg"), 1);
  EXPECT_EQ(VersionCount("broken"), 0);
}

// --- Removal ----------------------------------------------------------------------

TEST_F(Install, RemovalOnlyOfCatalogedVersions) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("p.snesmod", "pkg", "1.0").c_str()), 1);
  // One marker file inside the root and one outside it, so the snapshot would show a removal that
  // reached either level.
  modtest::WriteText(root + "/sentinel", "keep");
  modtest::WriteText(tmp.file("outside"), "keep");
  mkdir((root + "/packages/pkg/9.9").c_str(), 0700);  // on disk, not in the catalog
  const auto before = Snapshot(tmp.path());
  // Joined to packages/pkg without a check, these would name other folders: "../.." is the mod
  // root, "../../.." the temporary folder above it, "x/../../y" is packages/y, and both "" and
  // "1.0/.." are the whole package folder. "9.9" exists on disk, yet is refused as well because
  // the catalog does not list it.
  const char *versions[] = {"../..", "x/../../y", "../../..", "9.9", "", "1.0/.."};
  for (const char *v : versions) {
    SCOPED_TRACE(v);
    // Cleared each time so that every refusal has to set the message itself.
    state().last_error.clear();
    EXPECT_EQ(t->remove_package(nullptr, "pkg", v), 0);
    EXPECT_STREQ(t->last_error(nullptr), "Cannot remove package version.");
  }
  EXPECT_EQ(t->remove_package(nullptr, "../..", "1.0"), 0);
  EXPECT_EQ(t->remove_package(nullptr, "nope", "1.0"), 0);
  EXPECT_STREQ(t->last_error(nullptr), "Cannot remove package version.");
  EXPECT_EQ(Snapshot(tmp.path()), before);

  // The built-in package is refused without a message: the earlier text must still be there
  // afterwards.
  state().last_error = "kept";
  EXPECT_EQ(t->remove_package(nullptr, kBuiltinPackageId, "1.0.0"), 0);
  EXPECT_STREQ(t->last_error(nullptr), "kept");
}

TEST_F(Install, RemovalWaitsForTheFeaturesToBeOff) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("a.snesmod", "pkg", "1.0").c_str()), 1);
  ASSERT_EQ(t->install_archive(nullptr, Archive("b.snesmod", "pkg", "2.0").c_str()), 1);
  // Enabling applies to the version in force, which is 2.0 because it was installed last. That is
  // why 2.0 is held back below while 1.0 can be removed.
  ASSERT_EQ(t->feature_enable(nullptr, "pkg", "main", 1), 1);
  EXPECT_EQ(t->remove_package(nullptr, "pkg", "2.0"), 0);
  EXPECT_STREQ(t->last_error(nullptr), "Disable this package's features before removing it.");
  ASSERT_EQ(t->remove_package(nullptr, "pkg", "1.0"), 1) << "a version not in force may go";
  EXPECT_EQ(VersionCount("pkg"), 1);
  ASSERT_EQ(t->feature_enable(nullptr, "pkg", "main", 0), 1);
  state().last_error = "old";
  ASSERT_EQ(t->remove_package(nullptr, "pkg", "2.0"), 1);
  EXPECT_STREQ(t->last_error(nullptr), "");
  EXPECT_EQ(VersionCount("pkg"), 0);
  EXPECT_TRUE(skvtest::ListDir(root + "/packages/pkg").empty()) << "the package folder stays, empty";
  // After this the selection names a version the catalog no longer has, so code reading selections
  // must allow for a package that is not found.
  EXPECT_EQ(state().selections["pkg"].version, "2.0") << "the selection is not touched";
}

TEST_F(Install, RemovalDeletesLinksNotWhatTheyPointAt) {
  ASSERT_EQ(t->install_archive(nullptr, Archive("a.snesmod", "pkg", "1.0").c_str()), 1);
  const std::string outside = tmp.file("outside");
  modtest::WriteText(outside + "/precious", "keep");
  // One link to a folder and one to a file. A recursive delete that followed the folder link would
  // empty the outside folder, so links have to be unlinked as entries of their own.
  ASSERT_EQ(symlink(outside.c_str(), (Dir("pkg", "1.0") + "/link").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/precious").c_str(), (Dir("pkg", "1.0") + "/file-link").c_str()), 0);
  ASSERT_EQ(t->remove_package(nullptr, "pkg", "1.0"), 1);
  EXPECT_FALSE(skvtest::FileExists(Dir("pkg", "1.0")));
  EXPECT_EQ(skvtest::ReadText(outside + "/precious"), "keep");

  // The same version can be installed again without a replace because the removal above took it
  // out of the catalog and off the disk. The entry d/x gives it a subfolder.
  ASSERT_EQ(t->install_archive(nullptr, Archive("b.snesmod", "pkg", "1.0", FeatureText("main"), {{"d/x", "1"}}).c_str()),
            1);
  // Makes the removal fail part way, at the subfolder. The caller must get 0 and the general
  // message, not a success for a half-deleted package.
  g_marker = "/pkg/1.0/d", g_platform_fs.rmdir = RmdirFailing;
  EXPECT_EQ(t->remove_package(nullptr, "pkg", "1.0"), 0);
  EXPECT_STREQ(t->last_error(nullptr), "Cannot remove package version.");
}

}  // namespace
