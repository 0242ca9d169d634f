// The effective mod set, the cosmetic rules, and the check, adoption and
// lists built on them.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cpu/coverage.h"
#include "mod_test_util.h"
#include "mods/mod_exchange.h"
#include "mods/mod_package.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "support/test_support.h"

using namespace DIDEDiroro;
using modtest::FeatureText;
using modtest::WriteText;
namespace fs = std::filesystem;

namespace {

// Exercises the text that names this machine's enabled features, one line each, and what is built
// on it: comparing it with a host's text, switching to that text, and listing the packages that
// take part. Tests add packages, run Init, change the selection through the launcher table or
// state(), and read the outcome through the small wrappers below. Cosmetic features on the allow
// list drop out of the text, but only if their claim holds, which depends on the package folder
// and on how its plugins were registered. Look and Sim are empty because only their kind of
// registration matters.
void Look() {}
void Sim() {}
// Runs while globals are set up, before any test; SetUp checks the result, so a failed
// registration stops each test at its start.
const bool kRegistered = snes_mod_register_presentation_plugin("xt.look", Look) &&
                         snes_mod_register_activation_plugin("xt.sim", Sim);

// The builders paste their arguments in without escaping, so ids must not contain quotes or
// backslashes.
std::string Plugin(const std::string &feature, const std::string &id) {
  return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}
// The range 0 to 10 is what later makes b=7 and b=9 acceptable and b=11 not available.
std::string IntOption(const std::string &feature, const std::string &id, int def) {
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"integer\"\ndefault = " + std::to_string(def) + "\nmin = 0\nmax = 10\n";
}
std::string BoolOption(const std::string &feature, const std::string &id) {
  return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\ndefault = false\n";
}
// Features marked this way are on right after Init, without a state.toml or a call to switch them
// on.
const std::string kOn = "default_enabled = true\n";
const std::string kCosmetic = "default_enabled = true\npresentation_only = true\n";

// The function returns the full length even when the text is cut, so the length check also catches
// a set that outgrew this buffer.
std::string EffectiveSet() {
  char text[4096];
  const int n = snes_mod_runtime_effective_set_c(text, sizeof text);
  EXPECT_EQ(size_t(n), std::strlen(text));
  return text;
}
std::string Exempted() {
  char text[1024];
  snes_mod_runtime_exempted_packages_c(text, sizeof text);
  return text;
}
std::string Unapproved() {
  char text[1024];
  snes_mod_runtime_unapproved_cosmetics_c(text, sizeof text);
  return text;
}
struct Verdict {
  unsigned code;
  std::string message;
};
Verdict Check(const char *host) {
  // The message starts as "stale" so that a code 0 which left the buffer alone would show up;
  // success has to write an empty text.
  char message[256] = "stale";
  const unsigned code = snes_mod_runtime_check_set_c(host, message, sizeof message);
  return {code, message};
}
// Unlike Check, this may change the selection in memory and write state.toml.
Verdict Adopt(const char *host) {
  char message[256] = "stale";
  const unsigned code = snes_mod_runtime_adopt_set_c(host, message, sizeof message);
  return {code, message};
}

struct Exchange : ::testing::Test {
  modtest::ModsRoot mods;
  const OvraneLauncherCModProvider *t = mod_runtime_launcher_provider();
  void SetUp() override { ASSERT_TRUE(kRegistered); }
  // Also runs after a failed ASSERT, so a replaced file function never reaches the next test.
  void TearDown() override { platform_fs_restore_defaults(); }
  // alpha: one simulation feature with options declared b before a;
  // look: a cosmetic feature in a package of manifests only.
  void Standard() {
    // idle lacks the default and stays off until a test enables it.
    mods.Add("alpha", "1.0",
             FeatureText("sim", kOn) + IntOption("sim", "b", 5) + BoolOption("sim", "a") + Plugin("sim", "xt.sim") +
                 FeatureText("idle"));
    mods.Add("look", "1.0", FeatureText("skin", kCosmetic) + Plugin("skin", "xt.look"));
  }
  // A digest is 64 hex digits, and the last byte is for the terminator.
  std::string Digest(const std::string &id, const std::string &version) {
    char text[65];
    EXPECT_EQ(snes_mod_runtime_package_digest_c(id.c_str(), version.c_str(), text, sizeof text), 1);
    return text;
  }
};

TEST_F(Exchange, NothingSelectedIsNone) {
  // The runtime is shared, so an earlier test's catalog has to be dropped to see the uninitialised
  // answer.
  state() = Runtime();
  char small[4];
  // The return value is the length of "(none)" and its newline, although only three characters and
  // the terminator fit.
  EXPECT_EQ(snes_mod_runtime_effective_set_c(small, sizeof small), 7) << "uninitialised";
  EXPECT_STREQ(small, "(no");
  ASSERT_TRUE(mods.Init());
  EXPECT_EQ(EffectiveSet(), "(none)\n");
  EXPECT_EQ(Check("(none)\n").code, 0u);
  EXPECT_EQ(Check("(none)\n").message, "");
  EXPECT_EQ(Exempted(), "");
  EXPECT_EQ(Unapproved(), "");
  SnesModPackageRow rows[2];
  // The built-in package is in the catalog by now, but it gives no row.
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 2), 0);
}

TEST_F(Exchange, EffectiveSetLines) {
  Standard();
  mods.Add("beta", "2.0", FeatureText("x", kOn));
  ASSERT_TRUE(mods.Init());
  // Options in id order with their defaults; the cosmetic feature counts
  // while nothing is allowed.
  EXPECT_EQ(EffectiveSet(), "alpha@1.0/sim a=false b=5\nbeta@2.0/x\nlook@1.0/skin\n");
  ASSERT_EQ(t->feature_set_option(nullptr, "alpha", "sim", "b", "7"), 1);
  ASSERT_EQ(t->feature_enable(nullptr, "alpha", "idle", 1), 1);
  // idle comes after sim, so features keep the manifest's order; only the options within a line
  // are sorted.
  const std::string full = "alpha@1.0/sim a=false b=7\nalpha@1.0/idle\nbeta@2.0/x\nlook@1.0/skin\n";
  EXPECT_EQ(EffectiveSet(), full);
  char cut[10];
  // Nine characters and the terminator fit, yet the full length is returned. A null buffer of size
  // 0 therefore serves to ask for the size.
  EXPECT_EQ(snes_mod_runtime_effective_set_c(cut, sizeof cut), int(full.size()));
  EXPECT_EQ(std::string(cut), full.substr(0, 9));
  EXPECT_EQ(snes_mod_runtime_effective_set_c(nullptr, 0), int(full.size()));

  // A selection still naming a removed version: the line names the
  // version that actually runs.
  state().selections["beta"].version = "1.0";
  EXPECT_EQ(EffectiveSet(), full);
}

TEST_F(Exchange, AllowlistExemptsAdmittedCosmetics) {
  Standard();
  mods.Add("look", "2.0", FeatureText("skin", kCosmetic) + Plugin("skin", "xt.look"));
  ASSERT_TRUE(mods.Init());
  // Two versions are installed; the cases below are about 1.0, so it is chosen explicitly.
  state().selections["look"].version = "1.0";
  const std::string digest = Digest("look", "1.0");
  // An entry may pin the digest in capitals, so the comparison must ignore case.
  std::string upper = digest;
  for (char &c : upper) c = char(toupper(c));
  const std::string with = "alpha@1.0/sim a=false b=5\nlook@1.0/skin\n", without = "alpha@1.0/sim a=false b=5\n";
  struct Case {
    std::string allow;
    bool exempt;
  };
  // Entries are split at semicolons and trimmed, also around the '#', and empty ones are passed
  // over. A pin has to match the whole digest: without its first digit it has 63 characters and
  // exempts nothing.
  const std::vector<Case> cases = {
      {"", false},
      {"look@1.0", true},
      {" alpha@1.0 ;; \tlook@1.0\n", true},
      {"look@2.0", false},  // only the exact version
      {"look@1.0#" + std::string(64, '0'), false},
      {"look@1.0#" + std::string(64, '0') + "; look@1.0", true},  // a later unpinned entry still counts
      {"look@1.0 # " + upper + " ", true},
      {"look@1.0#" + digest.substr(1), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("allow: " + c.allow);
    // Each call replaces the previous list and works at once, without another Init.
    snes_mod_runtime_set_cosmetic_allow_c(c.allow.c_str());
    EXPECT_EQ(EffectiveSet(), c.exempt ? without : with);
    // An exempt package moves from the unapproved list to this one, which names its digest as
    // well.
    EXPECT_EQ(Exempted(), c.exempt ? "look@1.0#" + digest + "\n" : "");
    EXPECT_EQ(Unapproved(), c.exempt ? "" : "look@1.0/skin\n");
  }
  // Another installed version is not covered by the first one's entry.
  snes_mod_runtime_set_cosmetic_allow_c("look@1.0");
  state().selections["look"].version = "2.0";
  EXPECT_EQ(EffectiveSet(), "alpha@1.0/sim a=false b=5\nlook@2.0/skin\n");
}

TEST_F(Exchange, RefusedClaimsAreTold) {
  mods.Add("fat", "1.0", FeatureText("skin", kCosmetic) + Plugin("skin", "xt.look"));
  // Written before anything inspects the folder, because the result of that inspection is
  // remembered.
  WriteText(mods.PackageDir("fat", "1.0") + "/art.bin", "pixels");
  // The claim is the same as fat's, but xt.sim was registered as an activation plugin and not as a
  // presentation one.
  mods.Add("sneaky", "1.0", FeatureText("skin", kCosmetic) + Plugin("skin", "xt.sim"));
  ASSERT_TRUE(mods.Init());
  // Both packages are on the list, so what keeps them in the set below is the refused claim alone.
  snes_mod_runtime_set_cosmetic_allow_c("fat@1.0;sneaky@1.0");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(EffectiveSet(), "fat@1.0/skin\nsneaky@1.0/skin\n");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "mods: fat claims presentation_only but ships files beyond its manifest -- the claim is refused\n"
            "mods: sneaky/skin claims presentation_only, but this build does not classify plugin 'xt.sim' as "
            "presentation -- the claim is refused and the feature is treated as simulation-affecting\n");
  EXPECT_EQ(Unapproved(), "") << "refused claims are no cosmetics";
  const Package *fat = selected_package(state(), "fat");
  // Asks the rule directly for the same package, so the answer does not rest on the printed text.
  EXPECT_FALSE(claim_admissible(state(), *fat, fat->features[0]));
}

TEST_F(Exchange, ManifestOnlyWalk) {
  skvtest::TempDir tmp;
  struct Case {
    const char *what;
    std::function<void(const std::string &)> make;
    bool manifest_only;
  };
  // Lies beside the package folders, so its file can count only if the walk follows a link out of
  // them.
  const std::string outside = tmp.file("outside");
  WriteText(outside + "/big.bin", "x");
  // What counts against a package is a regular file not named manifest.toml, even an empty one, or
  // a link that leads to a file whatever the link is called. Folders, FIFOs, dangling links and
  // links to folders do not count.
  const std::vector<Case> cases = {
      {"manifests at any depth", [](const std::string &d) { WriteText(d + "/docs/manifest.toml", "m"); }, true},
      {"an empty folder", [](const std::string &d) { fs::create_directories(d + "/empty"); }, true},
      {"a FIFO", [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0); }, true},
      {"a link to a folder full of files",
       [&](const std::string &d) { ASSERT_EQ(symlink(outside.c_str(), (d + "/assets").c_str()), 0); }, true},
      {"a dangling link", [](const std::string &d) { ASSERT_EQ(symlink("gone", (d + "/x").c_str()), 0); }, true},
      {"an empty second file", [](const std::string &d) { WriteText(d + "/deep/er/notes.txt", ""); }, false},
      {"a link to a file, even one named manifest.toml",
       [&](const std::string &d) {
         ASSERT_EQ(symlink((outside + "/big.bin").c_str(), (d + "/sub/manifest.toml").c_str()), 0);
       },
       false},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Package p;
    p.id = "case";
    p.version = std::to_string(i);
    p.directory = tmp.file("p" + std::to_string(i++));
    WriteText(p.directory.string() + "/manifest.toml", "m");
    // The last case puts its link in here; an empty folder changes no answer.
    fs::create_directories(p.directory / "sub");
    c.make(p.directory.string());
    // The remembered answers live in the Runtime, so a new one for each case keeps them apart.
    Runtime rt;
    EXPECT_EQ(package_is_manifest_only(rt, p), c.manifest_only);
    // Memoised: the answer stands after the folder changes.
    WriteText(p.directory.string() + "/later.bin", "x");
    EXPECT_EQ(package_is_manifest_only(rt, p), c.manifest_only);
  }
  Package missing;
  missing.id = "gone";
  missing.version = "1";
  missing.directory = tmp.file("nowhere");
  Runtime rt;
  // A folder that cannot be listed counts as having more than manifests, so doubt goes against the
  // cosmetic claim.
  EXPECT_FALSE(package_is_manifest_only(rt, missing)) << "a listing error";
}

TEST_F(Exchange, CheckCodesAndMessages) {
  Standard();
  ASSERT_TRUE(mods.Init());
  const std::string local = EffectiveSet();
  // Pinned in full because the cases below vary exactly these options and values.
  ASSERT_EQ(local, "alpha@1.0/sim a=false b=5\nlook@1.0/skin\n");
  struct Case {
    const char *host;  // null: no text
    // 0 is a match, 1 a package that is not installed, 2 a version that is not installed, and 3
    // any other difference. Code 4 has its own test below.
    unsigned code;
    std::string message;
  };
  const std::string differs = "your selection differs; match the host's";
  // Lines are looked at in order, and the first thing that cannot be met here decides the answer.
  // If each line could be met but the texts still differ, the general message is given, as for the
  // text that lacks the look line. An unknown id is repeated byte for byte, printable or not.
  const std::vector<Case> cases = {
      {nullptr, 3, "no set supplied"},
      {local.c_str(), 0, ""},
      {"ghost@1.0/x\n", 1, "missing mod: ghost"},
      {"\x01\xff@\x80/\xfe\n", 1, "missing mod: \x01\xff"},
      {"alpha@9.0/sim\n", 2, "alpha needs version 9.0"},
      {"alpha@1.0/nosuch a=1\n", 3, "alpha has no feature nosuch"},
      {"alpha@1.0/sim zz=1\n", 3, "alpha has no option zz"},
      {"alpha@1.0/sim b=11\n", 3, "b=11 not available here"},
      {"alpha@1.0/sim a=maybe\n", 3, "a=maybe not available here"},
      // Only the first problem is told.
      {"alpha@1.0/sim b=11\nghost@1.0/x\n", 3, "b=11 not available here"},
      // Skipped: lines without "@" or "/" after it, tokens without "=".
      {"no at sign\nalpha/sim@\n\n(none)\nalpha@1.0 sim\nalpha@1.0/sim a=false stray  \t b=5\nlook@1.0/skin\n", 3,
       differs},
      {"alpha@1.0/sim a=false b=5", 3, differs},
      {"", 3, differs},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host ? c.host : "(null)");
    const Verdict v = Check(c.host);
    EXPECT_EQ(v.code, c.code);
    EXPECT_EQ(v.message, c.message);
  }
  // A host's endless line is only text to compare.
  const std::string endless = "alpha@1.0/sim " + std::string(1 << 20, 'a');
  // The long run of letters has no "=", so it names no option and the answer is the ordinary
  // mismatch.
  EXPECT_EQ(Check(endless.c_str()).code, 3u);
}

TEST_F(Exchange, OversizedLocalSetIsCode4) {
  std::string body = FeatureText("wide", kOn);
  // Adding 10 keeps each number at two digits, so the 45 ids are distinct and 90 characters long.
  // With a space and "=0" each takes 93 characters, 4185 in all, which exceeds the 4096 the
  // comparison can hold.
  for (int i = 0; i < 45; i++) body += IntOption("wide", std::string(88, 'o') + std::to_string(i + 10), 0);
  mods.Add("huge", "1.0", body);
  ASSERT_TRUE(mods.Init());
  char probe[8];
  ASSERT_GE(snes_mod_runtime_effective_set_c(probe, sizeof probe), 4096);
  // The size is checked before the host's text is read: even the ghost line, otherwise code 1,
  // gives 4.
  for (const char *host : {"(none)\n", "huge@1.0/wide\n", "ghost@1.0/x\n"}) {
    EXPECT_EQ(Check(host).code, 4u);
    EXPECT_EQ(Check(host).message, "local mod set too large to compare");
  }
  EXPECT_EQ(Adopt("huge@1.0/wide\n").code, 4u);
}

TEST_F(Exchange, AdoptSwitchesToTheHostsSetAndSaves) {
  Standard();
  mods.Add("beta", "1.0", FeatureText("x", kOn));
  mods.Add("beta", "2.0", FeatureText("x", kOn) + FeatureText("y"));
  ASSERT_TRUE(mods.Init());
  // With look exempt, the sets below leave it out, and adoption must not touch it.
  snes_mod_runtime_set_cosmetic_allow_c("look@1.0");
  state().selections["beta"].version = "1.0";
  ASSERT_EQ(EffectiveSet(), "alpha@1.0/sim a=false b=5\nbeta@1.0/x\n");
  const std::string state_file = mods.file("state.toml");

  // Codes 1 and 2 change nothing.
  EXPECT_EQ(Adopt("ghost@1.0/x\n").code, 1u);
  EXPECT_EQ(Adopt("alpha@3.0/sim\n").message, "alpha needs version 3.0");
  EXPECT_EQ(EffectiveSet(), "alpha@1.0/sim a=false b=5\nbeta@1.0/x\n");
  EXPECT_FALSE(skvtest::FileExists(state_file));
  // The same set: nothing to do, nothing saved.
  EXPECT_EQ(Adopt("alpha@1.0/sim a=false b=5\nbeta@1.0/x\n").code, 0u);
  EXPECT_FALSE(skvtest::FileExists(state_file));

  // A feature unknown here: everything non-exempt is off, nothing saved.
  const Verdict unknown = Adopt("alpha@1.0/ghost\n");
  EXPECT_EQ(unknown.code, 3u);
  EXPECT_EQ(unknown.message, "could not enable alpha/ghost");
  // Local features are switched off before the host's are switched on, so a failure at alpha/ghost
  // leaves nothing but the exempt one running.
  EXPECT_EQ(EffectiveSet(), "(none)\n");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("look", "skin"), 1) << "the exempt cosmetic stays on";
  EXPECT_FALSE(skvtest::FileExists(state_file));

  // Another version, other values, one feature fewer.
  const std::string host = "alpha@1.0/sim a=true b=9\nbeta@2.0/y\n";
  const Verdict v = Adopt(host.c_str());
  EXPECT_EQ(v.code, 0u);
  EXPECT_EQ(v.message, "");
  EXPECT_EQ(EffectiveSet(), host);
  // After a successful adoption the same text must also pass the plain check.
  EXPECT_EQ(Check(host.c_str()).code, 0u);
  const std::string saved = skvtest::ReadText(state_file);
  EXPECT_NE(saved.find("version = \"2.0\""), std::string::npos) << saved;
  // Option values are saved as quoted text, integers included.
  EXPECT_NE(saved.find("b = \"9\""), std::string::npos) << saved;
}

TEST_F(Exchange, AdoptFailuresKeepTheirReason) {
  Standard();
  ASSERT_TRUE(mods.Init());
  EXPECT_EQ(Adopt(nullptr).message, "no set supplied");
  EXPECT_EQ(Adopt(nullptr).code, 3u);
  // state.toml cannot be written: the save's own reason is told.
  g_platform_fs.open = [](const char *, int, mode_t) -> int {
    errno = EACCES;
    return -1;
  };
  const Verdict v = Adopt("alpha@1.0/sim a=true b=5\n");
  EXPECT_EQ(v.code, 3u);
  EXPECT_EQ(v.message, std::string("cannot write mod state: ") + strerror(EACCES));
  platform_fs_restore_defaults();
  // The selection is changed before it is saved, and a failed save does not take it back.
  EXPECT_EQ(EffectiveSet(), "alpha@1.0/sim a=true b=5\n") << "the change stays in memory";
}

// The adoption's 0 means the selection now matches the host's: a host text
// this machine cannot reproduce is adopted as far as it goes and saved, but
// answered with the check's verdict after saving.  A line naming the
// built-in diagnostics package is refused before anything changes: coverage
// capture is this machine's own and is never switched on by a peer.
TEST_F(Exchange, AdoptAnswersWhetherTheSelectionNowMatches) {
  Standard();
  ASSERT_TRUE(mods.Init());
  // The capture switch lives outside the Runtime, so Init alone is not relied on here; starting
  // from off, a later true could come only from an adoption.
  tier2_capture_set_selection(false);
  const std::string differs = "your selection differs; match the host's";
  // Names the version that is really in the catalog, so the refusal cannot be mistaken for a
  // missing one.
  const std::string builtin = std::string(kBuiltinPackageId) + "@1.0.0/capture\n";
  const std::string refused = std::string(kBuiltinPackageId) + " is built in and is not taken from another player";
  struct Case {
    std::string host;
    unsigned code;
    std::string message;
    bool saved;
  };
  // A repeated option or a token without a value can never match, since the local text prints each
  // option once and with its value. In the last case the valid alpha line comes first and still
  // must not be applied, so the whole text is searched for the built-in id beforehand.
  const Case cases[] = {
      {"alpha@1.0/sim a=true b=9\n", 0, "", true},
      {"alpha@1.0/sim a=true b=5 bogus\n", 3, differs, true},  // a token without a value
      {"alpha@1.0/sim a=true b=5 b=6\n", 3, differs, true},    // a repeated option
      {builtin, 3, refused, false},
      {"alpha@1.0/sim a=true b=9\n" + builtin, 3, refused, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_TRUE(mods.Init());
    const std::string state_file = mods.file("state.toml");
    std::error_code ec;
    // Removed after Init so that a file found later was written by this adoption. What Init read
    // from the previous case's file remains in memory, which is why `before` is taken afresh each
    // time.
    fs::remove(state_file, ec);
    const std::string before = EffectiveSet();
    const Verdict v = Adopt(c.host.c_str());
    EXPECT_EQ(v.code, c.code);
    EXPECT_EQ(v.message, c.message);
    EXPECT_EQ(Check(c.host.c_str()).code, c.code) << "the answer is the check's";
    EXPECT_EQ(skvtest::FileExists(state_file), c.saved);
    if (!c.saved) EXPECT_EQ(EffectiveSet(), before) << "nothing changes";
    // Both the capture switch itself and the feature's selection must stay off.
    EXPECT_FALSE(tier2_capture_enabled());
    EXPECT_EQ(snes_mod_runtime_feature_enabled_c(kBuiltinPackageId, "capture"), 0);
  }
  tier2_capture_set_selection(false);
}

TEST_F(Exchange, PlanRows) {
  Standard();
  mods.Add("beta", "2.0", FeatureText("x", kOn) + FeatureText("y", kOn) + FeatureText("z"));
  mods.Add("gamma", "1.0", FeatureText("off"));
  mods.Add("long", "1.0", FeatureText("on", kOn));
  ASSERT_TRUE(mods.Init());
  // With its terminator this name needs 65 bytes, more than the row's field holds.
  state().packages["long"]["1.0"].name = std::string(64, 'n');
  snes_mod_runtime_set_cosmetic_allow_c("look@1.0");
  SnesModPackageRow rows[5];
  // A fill pattern makes any write past the requested number of rows visible.
  std::memset(rows, 0x5A, sizeof rows);
  // The answer is the number of rows written, not the number available; the effective set, by
  // contrast, reports its full length.
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 1), 1);
  EXPECT_STREQ(rows[0].package_id, "alpha");
  EXPECT_STREQ(rows[0].version, "1.0");
  EXPECT_STREQ(rows[0].display_name, "alpha pack");
  EXPECT_STREQ(rows[0].features, "sim");
  EXPECT_EQ(uint8_t(rows[1].package_id[0]), 0x5A) << "nothing past the array's length";

  // gamma has nothing on, look only an exempt cosmetic, the built-in
  // package never counts.
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 5), 3);
  EXPECT_STREQ(rows[1].package_id, "beta");
  // Enabled features are joined by commas; z is off and left out.
  EXPECT_STREQ(rows[1].features, "x,y");
  EXPECT_STREQ(rows[2].package_id, "long");
  EXPECT_STREQ(rows[2].display_name, "") << "a name that does not fit is left empty";
  // A null array gives 0 even with a positive length.
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(nullptr, 5), 0);
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 0), 0);
}

}  // namespace
