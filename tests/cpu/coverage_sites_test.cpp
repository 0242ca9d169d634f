// The bridge's fallback records: counters and journal rows per site, the
// WRAM routine table, the manifest's durability and size limit, and the
// periodic checkpoint's timing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "coverage_fixture.h"
#include "cpu/coverage.h"
#include "cpu/cpu_state.h"
#include "cpu/dispatch.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "util/run_output.h"

namespace {

using covtest::Contents;
using covtest::JournalRows;
using skvtest::JsonDoc;
using skvtest::JsonRef;

class CoverageSites : public covtest::CoverageTest {
 protected:
  void SetUp() override {
    CoverageTest::SetUp();
    setenv("DIDEDIRORO_TIER2_MANIFEST", dir_.file("m.json").c_str(), 1);
    saved_frame_ = snes_frame_counter;
    if (!g_cpu.ram) g_cpu.ram = g_ram;
  }
  void TearDown() override {
    tier2_capture_set_entry_probe(nullptr);
    snes_frame_counter = saved_frame_;
    CoverageTest::TearDown();
  }
  // A fresh table and journal under the given manifest name.
  void Fresh(const std::string &name) {
    setenv("DIDEDIRORO_TIER2_MANIFEST", dir_.file(name + ".json").c_str(), 1);
    On();
    Tier2CoverageReset();
  }
  void Manifest(JsonDoc &doc, const std::string &name = "m") {
    EXPECT_TRUE(doc.ParseFile(dir_.file(name + ".json"))) << doc.error();
  }
  uint32_t saved_frame_ = 0;
};

struct OutcomeCase {
  const char *script;  // D: a fallback starts; 0-3: tier2_record with that outcome
  uint32_t kind;
  const char *kind_name;
  uint64_t pending, completed, observed, yielded, bail;
  size_t rows;
};

TEST_F(CoverageSites, CountersAndJournalRowsPerOutcome) {
  const OutcomeCase cases[] = {
      {"D1D1", 0, "indirect_dispatch", 0, 2, 0, 0, 0, 2},  // a second completion writes no row
      {"D3", 0, "indirect_dispatch", 0, 0, 0, 1, 0, 2},
      {"D0", 2, "bank_miss", 0, 0, 0, 0, 1, 2},
      {"222", 3, "call_gap", 0, 0, 3, 0, 0, 1},
      {"DD", 4, "goto_gap", 2, 0, 0, 0, 0, 1},
      {"1", 9, "indirect_dispatch", 0, 1, 0, 0, 0, 1},  // pending never drops below 0
      {"D1D0D3D2", 1, "indirect_goto", 1, 1, 1, 1, 1, 5},  // an observation ends no run
  };
  static uint32_t s_probe_pc;
  static int s_probe_mode;
  tier2_capture_set_entry_probe([](uint32_t pc, int mode) -> const char * {
    s_probe_pc = pc;
    s_probe_mode = mode;
    return "missing_exact_variant";
  });
  int n = 0;
  for (const OutcomeCase &c : cases) {
    SCOPED_TRACE(c.script);
    std::string name = "case" + std::to_string(n++);
    Fresh(name);
    snes_frame_counter = 7;
    int32_t last_frame = 7;  // outcomes move it, starting fallbacks do not
    for (const char *p = c.script; *p; p++) {
      if (*p == 'D') {
        EXPECT_EQ(tier2_discover(0x1234567, 0x7E8000, 0x105, c.kind, -1), 0);
      } else {
        EXPECT_EQ(tier2_record(0x234567, 0x7E8000, 5, c.kind, *p - '0'), 0);
        last_frame = static_cast<int32_t>(snes_frame_counter);
      }
      snes_frame_counter = 9;
    }
    ASSERT_EQ(tier2_site_count(), 1);
    const Tier2SiteRecord &r = *tier2_site_at(0);
    EXPECT_EQ(r.pending, c.pending);
    EXPECT_EQ(r.completed, c.completed);
    EXPECT_EQ(r.observed, c.observed);
    EXPECT_EQ(r.yielded, c.yielded);
    EXPECT_EQ(r.bail, c.bail);
    EXPECT_EQ(s_probe_pc, 0x7E8000u);
    EXPECT_EQ(s_probe_mode, 5);
    ASSERT_EQ(tier2_capture_flush(), 1);
    std::vector<JsonDoc> rows = JournalRows(dir_.file(name + ".jsonl"));
    ASSERT_EQ(rows.size(), c.rows);
    int64_t last_seq = 0;
    for (const JsonDoc &d : rows) {
      JsonRef row = d.root()["row"];
      EXPECT_EQ(d.root()["schema"].text(), "didediroro tier2 discovery v2");
      EXPECT_EQ(row["site_pc24"].text(), "0x234567");
      EXPECT_EQ(row["target_pc24"].text(), "0x7E8000");
      EXPECT_EQ(row["entry_mx"].text(), "M0X1");
      EXPECT_EQ(row["emulation"].asInt(), 1);
      EXPECT_EQ(row["site_kind"].text(), c.kind_name);
      EXPECT_EQ(row["fallback_reason"].text(), "missing_exact_variant");
      EXPECT_EQ(row["first_frame"].asInt(), 7);
      // Each row follows a change of the record and carries its sequence.
      EXPECT_GT(row["sequence"].asInt(), last_seq);
      EXPECT_EQ(row["sequence"].asInt(), d.root()["sequence"].asInt());
      last_seq = row["sequence"].asInt();
    }
    // The manifest tells the same counts.
    Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t");
    JsonDoc doc;
    Manifest(doc, name);
    JsonRef site = doc.root()["discoveries"][0];
    EXPECT_EQ(site["pending_hits"].asInt(), static_cast<int64_t>(c.pending));
    EXPECT_EQ(site["completed_hits"].asInt(), static_cast<int64_t>(c.completed));
    EXPECT_EQ(site["observed_hits"].asInt(), static_cast<int64_t>(c.observed));
    EXPECT_EQ(site["yielded_hits"].asInt(), static_cast<int64_t>(c.yielded));
    EXPECT_EQ(site["bail_hits"].asInt(), static_cast<int64_t>(c.bail));
    EXPECT_EQ(site["last_frame"].asInt(), last_frame);
  }
}

TEST_F(CoverageSites, CaptureOffRecordsNothing) {
  tier2_capture_set_identity("ab", "main", "", "");
  tier2_fallback_begin(0x8000, 0x8000, 0, 0, true);
  EXPECT_EQ(tier2_discover(0x8000, 0x8000, 0, 0, -1), -1);
  EXPECT_EQ(tier2_record(0x8000, 0x7E2000, 0, 3, 2), -1);
  EXPECT_EQ(tier2_site_count(), 0);
  EXPECT_EQ(tier2_ram_routine_count(), 0);
  EXPECT_EQ(interp_tier_hit_count(), 1);  // the fallback itself is still counted
  EXPECT_TRUE(skvtest::ListDir(dir_.path()) == std::vector<std::string>{"exe"});
}

TEST_F(CoverageSites, RamRoutinesAreCopiedFromWramWithoutTouchingTheBus) {
  Fresh("m");
  for (uint32_t i = 0; i < 0x20000; i++) g_ram[i] = static_cast<uint8_t>(i * 7 + 1);
  g_cpu.open_bus = 0x5A;
  tier2_record(0x008000, 0x002000, 0, 3, 2);  // bank 0: not a WRAM routine
  EXPECT_EQ(tier2_ram_routine_count(), 0);

  // A routine near the end of bank $7E wraps to the bank's start.
  ram_routine_note(0x7EFF00, 0x00ABCD, 0);
  ASSERT_EQ(tier2_ram_routine_count(), 1);
  const Tier2RamRoutine &a = *tier2_ram_routine_at(0);
  EXPECT_EQ(a.first_caller, 0x00ABCDu);
  EXPECT_EQ(a.bytes[0], g_ram[0xFF00]);
  EXPECT_EQ(a.bytes[256], g_ram[0x0000]);
  EXPECT_EQ(a.digest, dispatch_wram_fnv1a(g_ram, 0x7EFF00, 512));
  // The copy reads WRAM itself: the CPU's open bus stays as it was.
  EXPECT_EQ(g_cpu.open_bus, 0x5A);

  // Rewritten between its first and second run: marked at the second.
  g_ram[0xFF10] ^= 0xFF;
  ram_routine_note(0x7EFF00, 0x00ABCD, 0);
  EXPECT_EQ(a.hits, 2u);
  EXPECT_EQ(a.nondeterministic, 1);

  // Past 64 runs the bytes are checked only at every 256th.
  ram_routine_note(0x7F1000, 0x001111, 1);
  const Tier2RamRoutine &b = *tier2_ram_routine_at(1);
  while (b.hits < 64) ram_routine_note(0x7F1000, 0x002222, 1);
  g_ram[0x11000 + 511] ^= 1;
  while (b.hits < 256) ram_routine_note(0x7F1000, 0x002222, 1);
  EXPECT_EQ(b.nondeterministic, 0);
  ram_routine_note(0x7F1000, 0x002222, 1);
  EXPECT_EQ(b.nondeterministic, 1);
  EXPECT_EQ(b.first_caller, 0x001111u);

  // The same entry in another mode is a routine of its own; the 65th is refused.
  for (uint32_t i = 0; tier2_ram_routine_count() < 64; i++) ram_routine_note(0x7F1000, 0, 2 + i);
  ram_routine_note(0x7E0000, 0, 0);
  EXPECT_EQ(tier2_ram_routine_count(), 64);
  EXPECT_EQ(g_cpu.open_bus, 0x5A);

  Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t");
  JsonDoc doc;
  Manifest(doc);
  EXPECT_EQ(doc.root()["ram_routines_overflow"].asInt(), 1);
  JsonRef list = doc.root()["ram_routines"];
  ASSERT_EQ(list.size(), 64u);
  JsonRef first = list[0];
  EXPECT_EQ(first["entry_pc24"].text(), "0x7EFF00");
  EXPECT_EQ(first["likely_len"].asInt(), 512);
  EXPECT_FALSE(first["terminated"].boolean());
  EXPECT_TRUE(first["nondeterministic"].boolean());
  EXPECT_EQ(first["first_caller"].text(), "0x00ABCD");
  char hash[16];
  std::snprintf(hash, sizeof hash, "0x%08X", a.digest);
  EXPECT_EQ(first["hash"].text(), hash);
  std::string bytes(first["bytes"].text());
  ASSERT_EQ(bytes.size(), 1024u);
  char b0[3];
  std::snprintf(b0, sizeof b0, "%02X", a.bytes[0]);
  EXPECT_EQ(bytes.substr(0, 2), b0);
  EXPECT_EQ(list[1]["entry_mx"].text(), "M0X1");
  EXPECT_EQ(list[1]["hits"].asInt(), 257);
}

// Steps: a failing call of the manifest's durable write.
TEST_F(CoverageSites, FailedManifestWriteKeepsThePreviousOne) {
  const covtest::Call steps[] = {covtest::kOpen, covtest::kWrite, covtest::kFsync, covtest::kRename};
  Fresh("m");
  std::string path = tier2_capture_manifest_path("t");
  tier2_discover(0x8000, 0x8000, 0, 0, -1);
  Tier2CoverageWriteManifest(path.c_str(), "t");
  std::string before = Contents(path);
  ASSERT_NE(before, "");
  for (covtest::Call step : steps) {
    SCOPED_TRACE(step);
    tier2_discover(0x8000 + step + 1, 0x8000, 0, 0, -1);  // the new manifest would differ
    ASSERT_EQ(tier2_capture_flush(), 1);
    covtest::Inject(step, 1);
    testing::internal::CaptureStderr();
    Tier2CoverageWriteManifest(path.c_str(), "t");
    std::string err = testing::internal::GetCapturedStderr();
    platform_fs_restore_defaults();
    EXPECT_NE(err.find("[coverage] cannot write checkpoint: " + path + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("; the previous export is kept\n"), std::string::npos) << err;
    ASSERT_NE(RunOutputFailure(), nullptr) << "a checkpoint the run cannot write fails it";
    EXPECT_EQ(std::string(RunOutputFailure()).rfind("coverage checkpoint cannot write '" + path + "': ", 0), 0u)
        << RunOutputFailure();
    RunOutputResetForTests();
    EXPECT_EQ(Contents(path), before);
    EXPECT_TRUE((skvtest::ListDir(dir_.path()) == std::vector<std::string>{"exe", "m.json", "m.jsonl"}));
  }
  Tier2CoverageWriteManifest(path.c_str(), "t");
  JsonDoc doc;
  Manifest(doc);
  EXPECT_EQ(doc.root()["distinct_sites"].asInt(), 5);
}

TEST_F(CoverageSites, JournalFailuresAreCountedInTheManifest) {
  struct Case {
    covtest::Call fail;
    const char *message;
    int64_t failures;  // unwritten rows, plus 1 for the failed journal
  };
  const Case cases[] = {
      {covtest::kOpen, "[coverage] cannot open journal: ", 2 + 1},
      {covtest::kWrite, nullptr, 1 + 1},  // the first row is lost in the failed flush
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(n);
    std::string name = "f" + std::to_string(n++);
    Fresh(name);
    covtest::Inject(c.fail);
    testing::internal::CaptureStderr();
    tier2_discover(0x8000, 0x8000, 0, 0, -1);
    tier2_capture_flush();
    tier2_discover(0x8001, 0x8000, 0, 0, -1);
    std::string err = testing::internal::GetCapturedStderr();
    platform_fs_restore_defaults();
    if (c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_TRUE(tier2_capture_journal_failed());
    ASSERT_NE(RunOutputFailure(), nullptr) << "a journal the run cannot write fails it";
    EXPECT_EQ(std::string(RunOutputFailure()).rfind("coverage journal cannot ", 0), 0u) << RunOutputFailure();
    RunOutputResetForTests();
    Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t");
    JsonDoc doc;
    Manifest(doc, name);
    EXPECT_EQ(doc.root()["journal_write_failures"].asInt(), c.failures);
    EXPECT_EQ(doc.root()["distinct_sites"].asInt(), 2);  // recording goes on
  }
}

TEST_F(CoverageSites, ManifestPathOf1096CharactersWritesNothing) {
  Fresh("m");
  // Folders of 100 characters, then a name that brings the path to 1,095
  // characters (its temporary name, with ".tmp", to 1,099) or one more.
  std::string p = dir_.path();
  while (1095 - p.size() > 150) {
    p += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
  }
  size_t name = 1095 - (p.size() + 1);
  std::string fits = p + "/" + std::string(name - 5, 'm') + ".json";
  std::string too_long = p + "/" + std::string(name - 4, 'm') + ".json";
  ASSERT_EQ(fits.size(), 1095u);
  covtest::Inject();
  Tier2CoverageWriteManifest(too_long.c_str(), "t");
  EXPECT_EQ(covtest::g_inj.counts[covtest::kOpen], 0);
  EXPECT_FALSE(skvtest::FileExists(too_long));
  Tier2CoverageWriteManifest(fits.c_str(), "t");
  EXPECT_TRUE(skvtest::FileExists(fits));
}

TEST_F(CoverageSites, TickFlushesOncePerSecondAndWritesEveryFiveSeconds) {
  Fresh("m");
  std::string path = tier2_capture_manifest_path(rtl_game_title());
  // Whatever earlier ticks left, after two at t0 both marks stand at t0.
  const long long t0 = covtest::NextEpoch();
  covtest::g_now = t0;
  Tier2CoverageTick();
  Tier2CoverageTick();
  std::remove(path.c_str());
  auto writes_on_tick = [&](long long now) {
    covtest::g_now = now;
    tier2_discover(static_cast<uint32_t>(now), 0x8000, 0, 0, -1);  // one buffered row
    covtest::Inject();
    Tier2CoverageTick();
    int w = covtest::g_inj.counts[covtest::kWrite];
    platform_fs_restore_defaults();
    return w;
  };
  EXPECT_EQ(writes_on_tick(t0), 0);  // flushed in this second already
  EXPECT_EQ(writes_on_tick(t0 + 1), 1);
  EXPECT_EQ(writes_on_tick(t0 + 1), 0);
  EXPECT_EQ(writes_on_tick(t0 + 4), 1);
  EXPECT_FALSE(skvtest::FileExists(path));
  EXPECT_GT(writes_on_tick(t0 + 5), 1);  // the journal and the manifest
  EXPECT_TRUE(skvtest::FileExists(path));
  std::remove(path.c_str());
  writes_on_tick(t0 + 9);
  EXPECT_FALSE(skvtest::FileExists(path));
  // Every journal row made it, each a JSON line.
  tier2_capture_flush();
  EXPECT_EQ(JournalRows(tier2_capture_journal_path(rtl_game_title())).size(), 5u);
}

TEST_F(CoverageSites, InterpretedInstructionsReachTheCheckpoint) {
  Fresh("m");
  const long long t0 = covtest::NextEpoch();
  covtest::g_now = t0;
  Tier2CoverageTick();
  Tier2CoverageTick();
  tier2_discover(0x8000, 0x8000, 0, 0, -1);  // one buffered row
  covtest::g_now = t0 + 1;
  covtest::Inject();
  // Long stretches of interpretation inside one frame still flush the
  // journal: every 16,384th instruction runs the checkpoint.
  int flushed_at = 0;
  for (int i = 1; i <= 2 * 16384 && !flushed_at; i++) {
    Tier2CoverageInstruction(0x8000, 0, 0, 2);
    if (covtest::g_inj.counts[covtest::kWrite]) flushed_at = i;
  }
  platform_fs_restore_defaults();
  EXPECT_GT(flushed_at, 0);
  EXPECT_LE(flushed_at, 16384);
}

TEST_F(CoverageSites, PostMortemSectionIsJson) {
  Fresh("m");
  tier2_fallback_begin(0x8000, 0x8010, 0, 0, true);
  tier2_record(0x8000, 0x8010, 0, 0, kTier2Completed);
  tier2_record(0x8100, 0x8120, 3, 3, kTier2Observed);
  std::string out = dir_.file("pm.txt");
  FILE *f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  Tier2CoverageDumpJson(f);
  std::fclose(f);
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse("{" + Contents(out) + "\"end\":0}")) << doc.error();
  JsonRef s = doc.root()["tier2_coverage"];
  EXPECT_EQ(s["total_tier_hits"].asInt(), 1);
  EXPECT_EQ(s["distinct_sites"].asInt(), 2);
  EXPECT_EQ(s["discoveries"][1]["entry_mx"].text(), "M1X1");
  int32_t records = 0;
  uint64_t completed = 0, bail = 0;
  interp_tier2_stats(&records, &completed, &bail);
  EXPECT_EQ(records, 2);
  EXPECT_EQ(completed, 1u);
  EXPECT_EQ(bail, 0u);
}

}  // namespace
