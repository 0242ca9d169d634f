// The toolchain pack manager: the JSON string reader, version compare,
// pack finding and activation, tool resolution, installing from a zip and
// from a (stand-in) download, and the update check.
#include "modscreens/toolchain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modscreens/codegen_host.h"
#include "modscreens/modscreens_fixture.h"
#include "support/test_support.h"
#include "support/zip_builder.h"
#include "util/digest.h"

using mstest::EnvGuard;
using mstest::MakePack;
using mstest::WriteText;
using skvtest::TempDir;

namespace {

TEST(ToolchainJson, ReadsStringValues) {
  struct Case {
    const char *text, *key, *want;
    int result;
  } cases[] = {
      {R"({"event":"phase","phase":"Translating"})", "phase", "Translating", 1},
      {R"({"message":"a \"quoted\" word"})", "message", "a \"quoted\" word", 1},
      {R"({"message":"t\tn\nb\\s"})", "message", "t\tn\nb\\s", 1},
      {R"({"message":"\u0041\u00e9\u001f"})", "message", "A??", 1},
      {R"({"message":"short \u12"})", "message", "short ?12", 1},
      {R"({"message":"unterminated)", "message", "unterminated", 1},
      {R"({"message":""})", "message", "", 0},
      {R"({"message": "spaced"})", "message", "", 0},  // the colon must be followed by the quote
      {R"({"other":"x"})", "message", "", 0},
  };
  for (const Case &c : cases) {
    // The buffer starts with junk so that the cases returning 0 also prove that the output is
    // emptied, not left untouched.
    char out[64] = "junk";
    EXPECT_EQ(toolchain_json_string(c.text, c.key, out, sizeof out), c.result) << c.text;
    EXPECT_STREQ(out, c.want) << c.text;
  }
  char small[6];
  EXPECT_EQ(toolchain_json_string(R"({"tag_name":"v1.2.3.4"})", "tag_name", small, sizeof small), 1);
  EXPECT_STREQ(small, "v1.2.");
}

// Parts compare as numbers, so 1.10 is above 1.9, and a leading v or V is ignored. When the shared
// parts are equal, the version with more parts is the newer one: 1.2 to 1.2.0 is an update, the
// reverse is not. Parts without digits, as in 1.x and 1.y, compare equal.
TEST(ToolchainVersion, ComparesPartsAsNumbers) {
  struct Case {
    const char *installed, *latest;
    int newer;
  } cases[] = {
      {"1.2.9", "v1.3", 1}, {"1.10", "1.9", 0},  {"1.2", "1.2.0", 1}, {"1.2.0", "1.2", 0},
      {"V2.0", "v2.0", 0},  {"", "", 0},         {"v", "V", 0},       {"", "1", 1},
      {"1.2", "1.2", 0},    {"0.9", "1.0", 1},   {"1.x", "1.y", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(toolchain_version_newer(c.installed, c.latest), c.newer) << c.installed << " vs " << c.latest;
}

TEST(ToolchainPack, NamedFolderWithPackInLatestIsActivated) {
  // The guard has to come before any setenv, because its constructor clears the variables the test
  // is about to set.
  EnvGuard env;
  TempDir dir;
  MakePack(dir.file("named/latest"));
  setenv("OSTRIN_TOOLCHAIN_DIR", dir.file("named").c_str(), 1);
  char err[256];
  ASSERT_EQ(toolchain_resolve(err, sizeof err), 1) << err;
  const CodegenHostState &s = didediroro_codegen_host;
  EXPECT_EQ(std::string(s.toolchain_root), dir.file("named/latest"));
  EXPECT_EQ(std::string(s.cmake), dir.file("named/latest/bin/cmake"));
  EXPECT_EQ(std::string(s.python), dir.file("named/latest/python/bin/python3"));
  // The variable named the parent folder; activation rewrites it to the folder where the pack was
  // really found.
  EXPECT_EQ(std::string(getenv("OSTRIN_TOOLCHAIN_DIR")), dir.file("named/latest"));
  EXPECT_EQ(std::string(getenv("CC")), dir.file("named/latest/bin/clang"));
  EXPECT_EQ(std::string(getenv("CXX")), dir.file("named/latest/bin/clang++"));
  EXPECT_STREQ(getenv("PYTHONNOUSERSITE"), "1");
}

TEST(ToolchainPack, ActivationPutsEachFolderInFrontOfPathOnce) {
  EnvGuard env;
  TempDir dir;
  std::string pack = dir.file("pack");
  MakePack(pack);
  mstest::MakeDirs(pack + "/python/bin");
  // "/pack/bin" as a prefix of another entry is not the entry itself.
  std::string lookalike = pack + "/bin-old";
  setenv("PATH", (lookalike + ":/usr/bin").c_str(), 1);
  // Repeating the activation must leave PATH as a single call would: an entry already present is
  // not added again.
  for (int i = 0; i < 3; i++) toolchain_activate(pack.c_str());
  std::string want = pack + "/python:" + pack + "/python/bin:" + pack + "/bin:" + lookalike + ":/usr/bin";
  EXPECT_EQ(std::string(getenv("PATH")), want);
}

TEST(ToolchainPack, PackWithoutPythonUsesPythonVariable) {
  EnvGuard env;
  TempDir dir;
  MakePack(dir.file("cache/offline"), false);
  WriteText(dir.file("py/python3"), "#!/bin/sh\n", true);
  setenv("OSTRIN_TOOLCHAIN_CACHE", dir.file("cache").c_str(), 1);
  setenv("PYTHON", dir.file("py/python3").c_str(), 1);
  // This folder is never created, so a python3 installed on the machine cannot be picked up and
  // hide a failure to read PYTHON.
  setenv("PATH", dir.file("empty").c_str(), 1);
  char err[256];
  ASSERT_EQ(toolchain_resolve(err, sizeof err), 1) << err;
  EXPECT_EQ(std::string(didediroro_codegen_host.toolchain_root), dir.file("cache/offline"));
  EXPECT_EQ(std::string(didediroro_codegen_host.python), dir.file("py/python3"));
}

TEST(ToolchainResolve, EachMissingToolHasItsMessage) {
  EnvGuard env;
  TempDir dir;
  mstest::MakeDirs(dir.file("empty"));
  WriteText(dir.file("tools/cmake"), "#!/bin/sh\n", true);
  WriteText(dir.file("tools/python3"), "#!/bin/sh\n", true);
  setenv("PATH", dir.file("empty").c_str(), 1);  // searched, finds nothing
  struct Case {
    bool cmake, python;
    const char *message;
  } cases[] = {
      {false, false, "cmake was not found (no toolchain pack, none on PATH)."},
      {true, false, "python3 was not found (no toolchain pack, none on PATH)."},
      {true, true, "No C compiler found (toolchain pack incomplete?)."},
  };
  // The variables set in one pass stay set for the next, so each case gets one tool further: first
  // cmake is missing, then python3, then the compiler. The order of the cases therefore matters.
  for (const Case &c : cases) {
    if (c.cmake) setenv("CMAKE", dir.file("tools/cmake").c_str(), 1);
    if (c.python) setenv("PYTHON", dir.file("tools/python3").c_str(), 1);
    char err[256];
    EXPECT_EQ(toolchain_resolve(err, sizeof err), 0);
    EXPECT_STREQ(err, c.message);
    EXPECT_EQ(host_toolchain_is_ready(nullptr), 0);
  }
  // The tools on PATH: everything resolves without a pack.
  WriteText(dir.file("empty/cc"), "#!/bin/sh\n", true);
  // CMAKE and PYTHON still point at the scripts from the loop's last pass, so cc is the one tool
  // found through PATH here.
  EXPECT_EQ(host_toolchain_is_ready(nullptr), 1);
  char err[256] = "";
  // Mode 1 may download, but there is no curl on this PATH, so success shows that tools already
  // resolved are accepted without a download.
  EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
}

// A cache and a PATH without any tool, so every install starts from nothing.
struct InstallFixture {
  // Member order matters: the guard clears the variables first, then the folder is made and the
  // cache path derived from it. Destruction runs the other way, so the folder goes before the
  // environment is restored.
  EnvGuard env;
  TempDir dir;
  std::string cache = dir.file("cache");
  InstallFixture() {
    mstest::MakeDirs(dir.file("empty"));
    setenv("PATH", dir.file("empty").c_str(), 1);
    setenv("OSTRIN_TOOLCHAIN_CACHE", cache.c_str(), 1);
  }
  std::string WriteZip(const std::vector<skvtest::ZipMember> &members, const std::string &name = "pack.zip") {
    std::vector<uint8_t> bytes = skvtest::BuildZip(members);
    skvtest::WriteFileBytes(dir.file(name), bytes.data(), bytes.size());
    return dir.file(name);
  }
};

// There is no bin/clang++ here, and the installs below succeed without it.
std::vector<skvtest::ZipMember> PackMembers() {
  return {skvtest::ZipFile("bin/cmake", "#!/bin/sh\n"), skvtest::ZipFile("bin/clang", "#!/bin/sh\n", true),
          skvtest::ZipFile("python/bin/python3", "#!/bin/sh\n"),
          skvtest::ZipFile("ostrin-toolchain.json", R"({"version":"1.0"})")};
}

// With no zip and mode 0 nothing can be installed, so the resolver's own reason is appended in
// parentheses to the general advice.
TEST(ToolchainEnsure, ModeZeroWithoutZipNamesTheResolutionFailure) {
  InstallFixture f;
  char err[640];
  EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err,
               "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
               "OSTRIN_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");
}

TEST(ToolchainEnsure, ZipInstallsIntoOfflineAndReportsProgress) {
  InstallFixture f;
  std::string zip = f.WriteZip(PackMembers());
  std::vector<std::pair<float, std::string>> seen;
  // The callback is passed as a plain function pointer, so the lambda captures nothing and reaches
  // the vector through the user pointer. A null text is stored as an empty string.
  auto record = [](void *user, float fr, const char *text) {
    static_cast<std::vector<std::pair<float, std::string>> *>(user)->push_back({fr, text ? text : ""});
  };
  char err[640] = "";
  ASSERT_EQ(host_ensure_toolchain_with_progress(0, zip.c_str(), err, sizeof err, record, &seen), 1) << err;
  // A zip given by path lands in "offline", while a download lands in "latest", as
  // DownloadOutcomes checks.
  EXPECT_EQ(std::string(didediroro_codegen_host.toolchain_root), f.cache + "/offline");
  // Exactly three reports are expected; the text of the middle one is left open.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].second, "Installing toolchain from zip…");
  EXPECT_EQ(seen[2], (std::pair<float, std::string>{1.0f, "Toolchain ready"}));
  // Unpacked tools can be run.
  EXPECT_EQ(access((f.cache + "/offline/bin/cmake").c_str(), X_OK), 0);
}

TEST(ToolchainEnsure, ZipFaultsWriteNothingOutsideAndSayWhy) {
  InstallFixture f;
  char err[640];
  std::string slip = f.WriteZip({skvtest::ZipFile("bin/cmake", "x"), skvtest::ZipFile("../escaped", "x")}, "slip.zip");
  EXPECT_EQ(host_ensure_toolchain_with_progress(0, slip.c_str(), err, sizeof err, nullptr, nullptr), 0);
  // rfind with position 0 tests for a prefix only, so the detail after it may vary.
  EXPECT_EQ(std::string(err).rfind("Failed to extract the toolchain zip", 0), 0u) << err;
  // Seen from the "offline" folder, "../escaped" would land in the cache; seen from the cache
  // itself, it would land one level higher. Both places are checked.
  EXPECT_FALSE(skvtest::FileExists(f.cache + "/escaped"));
  EXPECT_FALSE(skvtest::FileExists(f.dir.file("escaped")));

  // This archive is readable but has no bin/cmake, so the message must differ from that of a
  // failed extraction.
  std::string empty = f.WriteZip({skvtest::ZipFile("readme.txt", "no tools")}, "empty.zip");
  EXPECT_EQ(host_ensure_toolchain_with_progress(0, empty.c_str(), err, sizeof err, nullptr, nullptr), 0);
  EXPECT_STREQ(err, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");

  EXPECT_EQ(host_ensure_toolchain_with_progress(0, f.dir.file("absent.zip").c_str(), err, sizeof err, nullptr,
                                                nullptr),
            0);
  EXPECT_EQ(std::string(err), "Toolchain zip not found: " + f.dir.file("absent.zip"));
}

TEST(ToolchainEnsure, InstallReplacesOnlyItsOwnFolderAndNeverFollowsLinks) {
  InstallFixture f;
  // "offline" is a link to a folder the user keeps: the install must
  // replace the link, not empty the folder behind it.
  WriteText(f.dir.file("keep/precious"), "data");
  mstest::MakeDirs(f.cache);
  ASSERT_EQ(symlink(f.dir.file("keep").c_str(), (f.cache + "/offline").c_str()), 0);
  // A second pack in the same cache shows that the install clears its target folder and not the
  // whole cache.
  MakePack(f.cache + "/other");
  std::string zip = f.WriteZip(PackMembers());
  char err[640] = "";
  ASSERT_EQ(toolchain_unpack(zip.c_str(), (f.cache + "/offline").c_str(), err, sizeof err), 1) << err;
  EXPECT_TRUE(skvtest::FileExists(f.dir.file("keep/precious")));
  EXPECT_TRUE(skvtest::FileExists(f.cache + "/offline/bin/cmake"));
  EXPECT_TRUE(skvtest::FileExists(f.cache + "/other/bin/cmake"));
}

// A curl on PATH that follows STAND_IN_CURL_MODE: "exit6", "nothing",
// "wrong" (writes bytes that are not the pinned ones) or "file" (copies
// STAND_IN_CURL_FILE to the -o file).
void InstallStandInCurl(const std::string &bin) {
  // The script walks its arguments only to find the file after -o and ignores the address, so no
  // network is used. cp is called by its full path because the tests' PATH holds no system
  // folders. An unknown mode matches no branch and ends like "nothing".
  WriteText(bin + "/curl",
            "#!/bin/sh\n"
            "out=\n"
            "while [ $# -gt 0 ]; do\n"
            "  if [ \"$1\" = -o ]; then out=$2; shift; fi\n"
            "  shift\n"
            "done\n"
            "case \"$STAND_IN_CURL_MODE\" in\n"
            "  exit6) exit 6 ;;\n"
            "  nothing) exit 0 ;;\n"
            "  wrong) echo tampered > \"$out\" ;;\n"
            "  file) /bin/cp \"$STAND_IN_CURL_FILE\" \"$out\" ;;\n"
            "esac\n",
            true);
}

std::string Sha256Hex(const std::vector<uint8_t> &bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  std::string s;
  char h[3];
  // h holds two digits and the terminator. The 02 keeps leading zeros, so byte 10 gives "0a";
  // without it the text would be shorter than 64 digits and could not match. The comma keeps both
  // steps inside the loop without braces.
  for (uint8_t b : d) snprintf(h, sizeof h, "%02x", b), s += h;
  return s;
}

TEST(ToolchainEnsure, DownloadOutcomes) {
  InstallFixture f;
  // "empty" is the folder the fixture put on PATH, so this curl is the one that gets run.
  InstallStandInCurl(f.dir.file("empty"));
  std::string zip = f.WriteZip(PackMembers());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(skvtest::ReadFileBytes(zip, bytes));
  // The digest is that of the real zip, so "file" passes the check and the bytes written by
  // "wrong" do not.
  toolchain_set_release("pack-linux.zip", "file:///nowhere/pack-linux.zip", "", Sha256Hex(bytes).c_str());
  setenv("STAND_IN_CURL_FILE", zip.c_str(), 1);
  struct Case {
    const char *mode;
    int result;
    const char *message;
  } cases[] = {
      {"exit6", 0,
       "Toolchain download failed (curl exit 6). Check your network, or pick a cmake-clang-v1 zip you downloaded."},
      {"nothing", 0, "Toolchain download failed: no file was written."},
      {"wrong", 0, "The downloaded toolchain could not be verified (SHA-256 mismatch)."},
      {"file", 1, ""},
  };
  // The successful case has to come last: once a pack is installed and active, mode 1 is satisfied
  // by it and the failing modes would not reach curl.
  for (const Case &c : cases) {
    setenv("STAND_IN_CURL_MODE", c.mode, 1);
    char err[640] = "";
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), c.result) << c.mode;
    EXPECT_STREQ(err, c.message) << c.mode;
    // A refused or finished download leaves no archive behind.
    EXPECT_FALSE(skvtest::FileExists(f.cache + "/dl/pack-linux.zip")) << c.mode;
  }
  EXPECT_EQ(std::string(didediroro_codegen_host.toolchain_root), f.cache + "/latest");

  // Nothing published for this platform: a clear failure, no curl run.
  toolchain_set_release("", "", "", "");
  char err[640] = "";
  // Mode 2 goes for a download even though the pack from the last case is ready, which is why this
  // call can still fail.
  EXPECT_EQ(host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("No portable toolchain is published"), std::string::npos) << err;
}

TEST(ToolchainUpdate, ComparesInstalledAgainstReleaseTag) {
  struct Case {
    const char *installed, *tag, *curl_mode;
    int result;
  } cases[] = {
      {"1.2.9", "v1.3", "file", 1},
      {"1.10", "1.9", "file", 0},
      {"1.2", "1.2.0", "file", 1},
      {"1.2", "v9", "exit6", 0},
  };
  for (const Case &c : cases) {
    // A new fixture for each case keeps the installed pack, the release file and the variables of
    // one case out of the next.
    InstallFixture f;
    InstallStandInCurl(f.dir.file("empty"));
    MakePack(f.cache + "/latest", true, c.installed);
    // The raw string stops just before the tag, giving for example {"name":"x","tag_name":"v1.3"}.
    // There is no space after the colon because the string reader does not accept one.
    WriteText(f.dir.file("release.json"), std::string(R"({"name":"x","tag_name":")") + c.tag + "\"}");
    setenv("STAND_IN_CURL_FILE", f.dir.file("release.json").c_str(), 1);
    // The "exit6" case offers v9, clearly newer than 1.2, yet expects 0: a failed fetch is
    // answered like no update.
    setenv("STAND_IN_CURL_MODE", c.curl_mode, 1);
    toolchain_set_release(nullptr, nullptr, "file:///nowhere/latest.json", nullptr);
    char have[32] = "x", want[32] = "y";
    EXPECT_EQ(host_toolchain_update_available(have, sizeof have, want, sizeof want), c.result) << c.tag;
    // The two version texts are checked only when an update is reported. The tag comes back as
    // published, with its leading v.
    if (c.result) {
      EXPECT_STREQ(have, c.installed);
      EXPECT_STREQ(want, c.tag);
    }
    // The fetched release description must be gone from the cache whether or not the fetch worked.
    EXPECT_FALSE(skvtest::FileExists(f.cache + "/dl/latest.json"));
  }
}

}  // namespace
