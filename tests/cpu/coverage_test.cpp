// Coverage capture: the decision and what decided it, the paths of a
// capture, the identity in the record header, the instruction-cost table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cpu/coverage.h"
#include "util/digest.h"
#include "coverage_fixture.h"

namespace {

using covtest::Contents;
using covtest::CoverageTest;
using skvtest::JsonDoc;
using skvtest::JsonRef;

// stat follows symbolic links, and a missing path gives false just as a plain file does, so a
// false result alone does not tell the two apart.
bool IsDir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct DecisionCase {
  const char *name;
  const char *capture, *tier2, *journal;  // null: unset
  bool dflt, selection;
  // -1 leaves the choice to the other sources, 0 asks for off and 1 for on.
  int config, launch;
  bool on;
  const char *source;
  const char *message;  // expected on stderr, null: none
};

TEST_F(CoverageTest, DecisionAndItsSource) {
  // Together the rows pin this order: launch, then a valid boolean from the environment, then
  // config, the mod's selection and the default. The journal variable ranks below a valid boolean;
  // no row sets it against config. A word that is not accepted, such as "Maybe" or "disabled",
  // does not decide anything, so the default stands.
  const DecisionCase cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, false, false, -1, -1, false, "default", nullptr},
      {"game default", nullptr, nullptr, nullptr, true, false, -1, -1, true, "default", nullptr},
      {"mod feature", nullptr, nullptr, nullptr, false, true, -1, -1, true, "mod", nullptr},
      {"config beats the mod", nullptr, nullptr, nullptr, true, true, 0, -1, false, "config", nullptr},
      {"capitals", "YES", nullptr, nullptr, false, false, -1, -1, true, "environment", nullptr},
      {"env beats config", "off", nullptr, nullptr, false, false, 1, -1, false, "environment", nullptr},
      {"no boolean", "Maybe", nullptr, nullptr, true, false, -1, -1, true, "default",
       "[coverage] invalid boolean 'maybe'; override ignored\n"},
      {"8 letters ignored", "disabled", nullptr, nullptr, true, false, -1, -1, true, "default", nullptr},
      {"empty falls to TIER2", "", "off", nullptr, true, false, -1, -1, false, "environment", nullptr},
      {"journal switches on", nullptr, nullptr, "/nowhere/j.jsonl", false, false, -1, -1, true,
       "journal environment", nullptr},
      {"journal 0 is unset", nullptr, nullptr, "0", false, false, -1, -1, false, "default", nullptr},
      {"valid env beats journal", "no", nullptr, "/nowhere/j.jsonl", false, false, -1, -1, false, "environment",
       nullptr},
      {"launch beats env", "1", nullptr, nullptr, false, false, -1, 0, false, "launch", nullptr},
      {"launch beats config", nullptr, nullptr, nullptr, false, false, 0, 1, true, "launch", nullptr},
  };
  for (const DecisionCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The environment outlives a row, so a null must actively unset the variable or the previous
    // row's value would leak in. An empty string is still set, which is what the row that falls
    // through to TIER2 relies on.
    auto put = [](const char *name, const char *v) { v ? setenv(name, v, 1) : unsetenv(name); };
    put("DIDEDIRORO_TIER2_CAPTURE", c.capture);
    put("DIDEDIRORO_TIER2", c.tier2);
    put("DIDEDIRORO_TIER2_JOURNAL", c.journal);
    // The default and the mod's selection go in before configure, so that the decision it makes
    // can draw on them.
    tier2_capture_set_default_enabled(c.dflt);
    tier2_capture_set_selection(c.selection);
    testing::internal::CaptureStderr();
    tier2_capture_configure(1, c.config, c.launch);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_enabled(), c.on);
    EXPECT_STREQ(tier2_capture_setting_source(), c.source);
    EXPECT_TRUE(tier2_capture_exposed());
    if (c.message) {
      // A row with a message compares the whole of stderr, so the notice must be the only output,
      // with the word in lower case. Rows without one only rule out the invalid-boolean notice and
      // let other output pass.
      EXPECT_EQ(err, c.message);
    } else {
      EXPECT_EQ(err.find("[coverage] invalid"), std::string::npos) << err;
    }
  }
}

TEST_F(CoverageTest, SwitchingOffWritesALastManifest) {
  // Static storage lets the lambda below count without a capture.
  static int s_calls;
  // The static keeps its value when the test is repeated in one process, so it is cleared on
  // entry.
  s_calls = 0;
  tier2_capture_set_checkpoint_hook([] {
    // The hook runs while capture still counts as on, so it can write.
    EXPECT_TRUE(g_tier2_capture_active);
    s_calls++;
  });
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(s_calls, 0);  // was off already
  // Going on and then off again must add exactly one call, so neither switching on nor the earlier
  // off-to-off step may run the hook.
  tier2_capture_configure(0, -1, 1);
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(s_calls, 1);
  EXPECT_FALSE(tier2_capture_enabled());
}

struct PathCase {
  const char *name;
  const char *manifest;  // DIDEDIRORO_TIER2_MANIFEST relative to the scratch folder, null: unset
  const char *journal;   // DIDEDIRORO_TIER2_JOURNAL likewise
  const char *title;
  // A null want_manifest also selects the branch that checks the generated name, so want_journal
  // is read only when want_manifest is set.
  const char *want_manifest, *want_journal;  // relative; null: the per-title default below
};

TEST_F(CoverageTest, ManifestAndJournalPaths) {
  // Without a journal variable the journal name comes from the manifest: run.json swaps its ending
  // and gives run.jsonl, while run.out has no .json to swap and gives run.out.jsonl. An explicit
  // journal name is taken as it is, even with another extension.
  const PathCase cases[] = {
      {"explicit .json", "run.json", nullptr, "t", "run.json", "run.jsonl"},
      {"explicit other", "run.out", nullptr, "t", "run.out", "run.out.jsonl"},
      {"explicit journal", "run.json", "j.log", "t", "run.json", "j.log"},
      {"per title", nullptr, nullptr, "My game/2", nullptr, nullptr},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(c.name);
    c.manifest ? setenv("DIDEDIRORO_TIER2_MANIFEST", dir_.file(c.manifest).c_str(), 1)
               : unsetenv("DIDEDIRORO_TIER2_MANIFEST");
    c.journal ? setenv("DIDEDIRORO_TIER2_JOURNAL", dir_.file(c.journal).c_str(), 1)
              : unsetenv("DIDEDIRORO_TIER2_JOURNAL");
    On();
    std::string m = tier2_capture_manifest_path(c.title), j = tier2_capture_journal_path(c.title);
    if (c.want_manifest) {
      EXPECT_EQ(m, dir_.file(c.want_manifest));
      EXPECT_EQ(j, dir_.file(c.want_journal));
      continue;
    }
    // <coverage dir>/<title>/<title>_<seconds>_p<pid>_s<n>.json, folders made
    std::string prefix = dir_.file("My_game_2/My_game_2_1000_p" + std::to_string(getpid()) + "_s");
    // The space and the slash in "My game/2" both become underscores, so the title makes one
    // folder and not two nested ones. Only the prefix is compared because the number after _s
    // depends on earlier captures. It is an ASSERT because the substr calls below would throw on
    // an empty path.
    ASSERT_EQ(m.compare(0, prefix.size(), prefix), 0) << m;
    EXPECT_EQ(m.substr(m.size() - 5), ".json");
    // The journal shares the whole stem, sequence number included, so the two files of one capture
    // can be paired by name.
    EXPECT_EQ(j, m.substr(0, m.size() - 5) + ".jsonl");
    EXPECT_TRUE(IsDir(dir_.file("My_game_2")));
  }
}

TEST_F(CoverageTest, DefaultFolderIsUnderTheDataHome) {
  // With this variable set the data home would not be consulted at all.
  unsetenv("DIDEDIRORO_COVERAGE_DIR");
  struct Env {
    const char *xdg;  // relative to the scratch folder; "rel" stays relative
    const char *home;
    const char *want;  // folder of the title folder
  };
  const Env cases[] = {
      {"xdg/data", "home", "xdg/data/didediroro-coverage"},
      {nullptr, "home", "home/.local/share/didediroro-coverage"},
  };
  // The values are copied into strings because a later setenv may invalidate the pointers getenv
  // returned.
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  std::string old_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  // An unset variable and an empty one both give an empty old_xdg; this flag lets the end of the
  // test unset the variable again instead of leaving it empty.
  bool had_xdg = getenv("XDG_DATA_HOME") != nullptr;
  for (const Env &e : cases) {
    SCOPED_TRACE(e.want);
    // A null row does not unset the variable but gives it a relative path. The expected folder
    // under HOME then shows that a relative value is passed over.
    e.xdg ? setenv("XDG_DATA_HOME", dir_.file(e.xdg).c_str(), 1) : setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", dir_.file(e.home).c_str(), 1);
    On();
    std::string m = tier2_capture_manifest_path("t");
    std::string want = dir_.file(e.want) + "/t/";
    EXPECT_EQ(m.compare(0, want.size(), want), 0) << m;
    // A fresh account has no data folder yet: it is made.
    EXPECT_TRUE(IsDir(dir_.file(e.want) + "/t"));
  }
  // The loop uses only EXPECT checks, which do not return on failure, so the restore is still
  // reached. An ASSERT in the loop could leave later tests with a scratch HOME.
  setenv("HOME", old_home.c_str(), 1);
  had_xdg ? setenv("XDG_DATA_HOME", old_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

TEST_F(CoverageTest, PathThatCannotBeFormedFailsQuietly) {
  // A single folder name of 1100 characters is beyond the 255 bytes common file systems allow, so
  // the folder cannot be made.
  setenv("DIDEDIRORO_COVERAGE_DIR", (dir_.path() + "/" + std::string(1100, 'a')).c_str(), 1);
  On();
  testing::internal::CaptureStderr();
  // Failure is reported as an empty string, not null; EXPECT_STREQ would reject a null here.
  EXPECT_STREQ(tier2_capture_manifest_path("t"), "");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] cannot create capture directory/path\n"), std::string::npos) << err;
  EXPECT_STREQ(tier2_capture_journal_path("t"), "");
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  EXPECT_TRUE(tier2_capture_journal_failed());
  // Off, the same settings make no folders and report no failure.
  tier2_capture_configure(0, -1, 0);
  setenv("DIDEDIRORO_COVERAGE_DIR", dir_.file("off").c_str(), 1);
  tier2_capture_set_identity("ab", "main", "", "");
  testing::internal::CaptureStderr();
  EXPECT_STRNE(tier2_capture_manifest_path("t"), "");
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(IsDir(dir_.file("off")));
  // Switching on forms the paths again, now with the folders.
  tier2_capture_configure(0, -1, 1);
  EXPECT_STRNE(tier2_capture_manifest_path("t"), "");
  EXPECT_TRUE(IsDir(dir_.file("off/t")));
}

TEST_F(CoverageTest, FixedManifestNameIsArchivedOnANewIdentity) {
  std::string fixed = dir_.file("fixed.json");
  setenv("DIDEDIRORO_TIER2_MANIFEST", fixed.c_str(), 1);
  On("aa");
  Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t");
  // The bytes are kept so that the archive can be compared with them after the identity changes.
  std::string first = Contents(fixed);
  ASSERT_NE(first, "");
  tier2_capture_set_identity("bb", "main", "", "");
  EXPECT_FALSE(skvtest::FileExists(fixed));
  std::vector<std::string> names = skvtest::ListDir(dir_.path());
  std::string archived;
  // 14 is the length of ".previous.json". The size check comes first because size() is unsigned,
  // and subtracting from a shorter name would wrap round and make substr throw.
  for (const std::string &n : names)
    if (n.find("fixed.json.t_") == 0 && n.size() > 14 && n.substr(n.size() - 14) == ".previous.json") archived = n;
  ASSERT_NE(archived, "") << "archive missing";
  EXPECT_EQ(Contents(dir_.file(archived)), first);

  // When the archive cannot be made, the next capture gets a name of its
  // own instead of overwriting the old one.
  Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t");
  // The injected rename failure has to cover the identity change, since that is the step that
  // moves the old manifest aside. The real file functions come back before the paths are asked
  // for.
  covtest::Inject(covtest::kRename);
  testing::internal::CaptureStderr();
  tier2_capture_set_identity("cc", "main", "", "");
  std::string err = testing::internal::GetCapturedStderr();
  platform_fs_restore_defaults();
  EXPECT_NE(err.find("[coverage] could not archive prior checkpoint: " + fixed), std::string::npos) << err;
  std::string next = tier2_capture_manifest_path("t");
  // The 3 is the length of ".t_", the separator and title that follow the full fixed name.
  EXPECT_EQ(next.compare(0, fixed.size() + 3, fixed + ".t_"), 0) << next;
  EXPECT_EQ(next.substr(next.size() - 5), ".json");
  // Only once: the capture after it writes to the fixed name again.
  tier2_capture_set_identity("dd", "main", "", "");
  EXPECT_EQ(std::string(tier2_capture_manifest_path("t")), fixed);
}

TEST_F(CoverageTest, RecordHeaderCarriesTheIdentity) {
  setenv("DIDEDIRORO_TIER2_MANIFEST", dir_.file("m.json").c_str(), 1);
  tier2_capture_configure(0, -1, 1);
  // The quote, the backslash and the control byte each come out as an underscore, giving
  // mod_x_y_z. The escape \x01 ends at the z because z is no hex digit; a letter from a to f there
  // would be swallowed into it. The two nulls must appear as empty strings in the record.
  tier2_capture_set_identity("0123abcd", "mod\"x\\y\x01z", nullptr, nullptr);
  tier2_capture_set_build_digest("ge");
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("A \"title\"\n"), 1);
  JsonDoc doc;
  ASSERT_TRUE(doc.ParseFile(dir_.file("m.json"))) << doc.error();
  JsonRef r = doc.root();
  EXPECT_EQ(r["schema"].text(), "didediroro tier2 coverage v2");
  EXPECT_EQ(r["rom_title"].text(), "A _title__");
  // The counter already points at the number after the one just written, hence the minus one.
  EXPECT_EQ(r["sequence"].asInt(), static_cast<int64_t>(tier2_capture_next_sequence() - 1));
  EXPECT_EQ(r["capture_scope"].text(), "instruction_costs_only");
  EXPECT_TRUE(r["checkpoint_complete"].boolean());
  std::string id(r["capture_id"].text());
  // The id replaces the space as well, which rom_title keeps: "A _title__" there is "A__title__"
  // here, and the separator before 1000 adds the third underscore.
  std::string want_id = "A__title___1000_p" + std::to_string(getpid()) + "_s";
  EXPECT_EQ(id.compare(0, want_id.size(), want_id), 0) << id;
  JsonRef ident = r["identity"];
  EXPECT_EQ(ident["rom_sha256"].text(), "0123abcd");
  EXPECT_EQ(ident["module_id"].text(), "mod_x_y_z");
  EXPECT_EQ(ident["program_digest"].text(), "");
  EXPECT_EQ(ident["mapper"].text(), "");
  EXPECT_EQ(ident["generation_digest"].text(), "ge");
  // The executable's digest, computed once capture is on.
  uint8_t d[32];
  // 13 is the length of the text without its terminating zero, which must stay out of the hash.
  sha256_compute("not a program", 13, d);
  char hex[65];
  // Two digits and a terminator are written per byte, and the next round overwrites that
  // terminator. The last one lands in hex[64], which is why the buffer holds 65.
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  EXPECT_EQ(ident["build_digest"].text(), hex);
}

TEST_F(CoverageTest, CostTableCountsPerKeyAndDropsWhenARunIsFull) {
  setenv("DIDEDIRORO_TIER2_MANIFEST", dir_.file("m.json").c_str(), 1);
  tier2_capture_instruction(0x8000, 0, 0, 99);  // off: ignored
  On();
  // pc + k * 2^17 lands on the same start slot for every k: 32 keys fill
  // the run of slots it probes, the 33rd is dropped.
  for (uint32_t k = 0; k < 33; k++) tier2_capture_instruction(0x10 + k * 0x20000, 3, 1, 2);
  // A key already in the table still counts although its run is full. The first key thus ends with
  // 2 instructions and 2 + 5 = 7 cycles, and the drop count stays at 1.
  tier2_capture_instruction(0x10, 3, 1, 5);  // the first key again
  // The leading 1 files this sample under "sa1". The mode value 1 reads back as M0X1, while the 3
  // used above reads back as M1X1: bit 1 is M and bit 0 is X.
  tier2_capture_cpu_instruction(1, 0x8000, 1, 0, 4);
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  ASSERT_EQ(tier2_capture_write_cost_checkpoint("t"), 1);
  JsonDoc doc;
  ASSERT_TRUE(doc.ParseFile(dir_.file("m.json"))) << doc.error();
  EXPECT_EQ(doc.root()["dropped_cost_samples"].asInt(), 1);
  JsonRef costs = doc.root()["costs"];
  // 32 keys from the full run and one for sa1; the sample sent before capture was on must not show
  // up.
  ASSERT_EQ(costs.size(), 33u);
  // Without these flags the checks inside the loop would pass unnoticed if the record they belong
  // to were missing.
  bool saw_first = false, saw_sa1 = false;
  for (JsonRef c : costs) {
    EXPECT_EQ(c["record_kind"].text(), "instruction");
    EXPECT_EQ(c["site_pc24"].asInt(), 0);
    std::string pc(c["target_pc24"].text());
    // The dropped key is the one for k = 32: 0x10 + 32 * 0x20000 = 0x400010.
    EXPECT_NE(pc, "0x400010");  // the dropped key
    if (c["processor"].text() == "sa1") {
      saw_sa1 = true;
      EXPECT_EQ(pc, "0x008000");
      EXPECT_EQ(c["entry_mx"].text(), "M0X1");
      continue;
    }
    EXPECT_EQ(c["entry_mx"].text(), "M1X1");
    EXPECT_EQ(c["emulation"].asInt(), 1);
    if (pc == "0x000010") {
      saw_first = true;
      EXPECT_EQ(c["interpreted_instructions"].asInt(), 2);
      EXPECT_EQ(c["guest_cycles"].asInt(), 7);
    }
  }
  EXPECT_TRUE(saw_first);
  EXPECT_TRUE(saw_sa1);
  // A new identity starts an empty table.
  tier2_capture_set_identity("cd", "main", "", "");
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
}

}  // namespace
