// Coverage of the fallbacks coverage_fallbacks.sfc forces, on the real frame
// driver and bridge: with translated routines for sub_fall (gives up after
// its first instruction) and sub_caller (calls the untranslated sub_plain),
// and with the interpreter-only table.  The manifest must count each site
// as the program ran it, the journal must be JSON lines, the WRAM routines
// must be copied as they were, and capture must not change the game.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coverage_fixture.h"
#include "support/generated_form.h"
#include "support/machine_helpers.h"
#include "machine/audio_sync.h"
#include "cpu/coverage.h"
#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "util/digest.h"
#include "cpu/dispatch.h"
#include "machine/frame_driver.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/program_module.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

using covtest::JournalRows;
using skvtest::JsonDoc;
using skvtest::JsonRef;

// ---------------------------------------------------------------------------
// The routines in the generated form
// ---------------------------------------------------------------------------
using namespace gentest;

enum : uint16_t { kPlain = 0x0100, kFall = 0x0102, kRamA = 0x0104, kGoto = 0x0106, kRamB = 0x0108, kDone = 0x010C };
enum : uint32_t {
  kSubFall = 0x008000,
  kGiveUp = 0x008003,
  kSubCaller = 0x008010,
  kSubPlain = 0x008020,
  kGotoTarget = 0x008030,
  kRamRoutineA = 0x7E2000,
  kRamRoutineB = 0x7E2400,
};

// RTS at pc after its Insn, in the short form without Return's ladder:
// the routine's own return, else the dispatch.
uint32_t Rts(CpuState *c, Frame &f, uint16_t pc) {
  uint16_t s0 = c->S;
  uint8_t lo = cpu_read8_paced(c, 0, ++c->S);
  uint8_t hi = cpu_read8_paced(c, 0, ++c->S);
  uint32_t target = static_cast<uint32_t>(c->PB) << 16 | (((hi << 8 | lo) + 1) & 0xFFFF);
  OvraneStackPop();
  if (f.ek == 2 && s0 == f.es && target == f.expected) return 0;
  return cpu_dispatch_pc_from(c, target, static_cast<uint16_t>(f.es + 2), static_cast<uint32_t>(c->PB) << 16 | pc);
}

// $00:8000 sub_fall: lda FALL, then the translation gives up at inc a.
uint32_t sub_fall_M0X0(CpuState *c) {
  STEP(ModeEntry(c, "bank_00_8000_M0X0", 0x8000));
  Frame f;
  STEP(Prologue(c, f, 0x8000));
  STEP(Insn(c, f, 0x8000, 3, 5, 0, 0x01));
  c->A = cpu_read16_paced(c, c->DB, kFall);
  SetNZ16(c, c->A);
  WatchdogCheck();
  OvraneStackPop();
  return interp_tier_dispatch_balanced(c, kGiveUp, kGiveUp, f.es, f.ek, 0);
}

// $00:8010 sub_caller: jsr sub_plain (no translated body); rts
uint32_t sub_caller_M0X0(CpuState *c) {
  STEP(ModeEntry(c, "bank_00_8010_M0X0", 0x8010));
  Frame f;
  STEP(Prologue(c, f, 0x8010));
  STEP(Insn(c, f, 0x8010, 3, 6, 1, 0x80));
  STEP(Call(c, 0x8010, kSubPlain, 2, nullptr));
  WatchdogCheck();
  STEP(Insn(c, f, 0x8013, 1, 6, 3, 0x60));
  return Rts(c, f, 0x8013);
}

const DispatchEntry kTable[] = {
    {kSubFall, {sub_fall_M0X0, nullptr, nullptr, nullptr}, 0},
    {kSubCaller, {sub_caller_M0X0, nullptr, nullptr, nullptr}, 0},
};

void GameInit() { RtlApuUseMasterClock(true, 0); }

// The registry keeps the record for the process.
SnesProgramModule s_module;

struct Outcome {
  uint8_t wram[32];
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p, open_bus;
  uint64_t clock;
  uint32_t resume;
  bool operator==(const Outcome &o) const {
    return std::memcmp(wram, o.wram, 32) == 0 && a == o.a && x == o.x && y == o.y && s == o.s && d == o.d &&
           db == o.db && pb == o.pb && p == o.p && open_bus == o.open_bus && clock == o.clock && resume == o.resume;
  }
};

class CoverageRom : public covtest::CoverageTest {
 protected:
  void SetUp() override {
    CoverageTest::SetUp();
    image_ = skvtest::LoadRom("coverage_fallbacks");
    if (!snes_program_module_find("covfall")) {
      s_module.id = "covfall";
      s_module.second_name = "";
      s_module.dispatch = kTable;
      s_module.dispatch_count = sizeof kTable / sizeof kTable[0];
      s_module.expected_rom_size = static_cast<uint32_t>(image_.size());
      sha256_compute(image_.data(), image_.size(), s_module.expected_rom_sha256);
      s_module.program_digest = s_module.build_digest = "";
      snes_program_module_register(&s_module);
    }
    table_.title = "covfall";
    table_.init = GameInit;
    table_.run_frame = snes_beam_frame_driver_run_frame;
    table_.reset_hook_a = snes_beam_frame_driver_reset;
  }
  void TearDown() override {
    snes_program_module_select(nullptr);
    cpu_select_program(nullptr, 0, nullptr, 0);
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    RtlRegisterGame(nullptr);
    RtlApuUseMasterClock(false, 0);
    CoverageTest::TearDown();
  }

  // Boots with the module's table or the interpreter-only one and runs
  // frames until the program is done; with a slice size, after the first
  // frame, slices of that many clocks straight through the bridge, so that
  // deadlines fall inside the routines and their fallbacks.
  Outcome Run(bool translated, bool capture, uint64_t slice = 0) {
    snes_free(g_snes);
    tier2_capture_configure(0, -1, capture ? 1 : 0);
    RtlRegisterGame(&table_);
    snes_beam_frame_driver_reset();
    EXPECT_NE(SnesInit(image_.data(), image_.size()), nullptr);
    const SnesProgramModule *m = snes_program_module_find("covfall");
    if (translated) {
      snes_program_module_select(m);
    } else {
      snes_program_module_select(nullptr);
      cpu_select_interpreted_program();
    }
    uint32_t resume = 0;
    if (slice) {
      RtlRunFrame(0);
      snes_beam_frame_driver_get_position(&resume, nullptr);
      resume = mtest::RunBridgeSlices(resume, slice, 200000);
    } else {
      for (int f = 0; f < 4; f++) RtlRunFrame(0);
      snes_beam_frame_driver_get_position(&resume, nullptr);
    }
    EXPECT_EQ(g_ram[kDone], 1) << "the program did not finish";
    skvtest::RomResult res = skvtest::ReadRomResult(g_ram);
    EXPECT_EQ(res.status, skvtest::kRomPass) << "check " << res.failedCheck;
    Outcome o{};
    sha256_compute(g_ram, kWramSize, o.wram);
    mtest::TakeCpuRegisters(o);
    o.open_bus = g_cpu.open_bus;
    o.clock = g_cpu.master_clock;
    o.resume = resume;
    return o;
  }

  std::vector<uint8_t> image_;
  RtlGameInfo table_{};
};

// One expected site: its kind and target, the opcode at its site (0: the
// site is the given address), and its counts.
struct SiteWant {
  const char *kind;
  uint32_t target;
  uint8_t op;
  uint32_t site;
  int64_t observed, completed;
};
struct RunCase {
  const char *name;
  bool translated;
  int64_t tier_hits;
  std::vector<SiteWant> sites;
  size_t rows;
  int64_t give_up_count, first_insn_count;  // interpreted runs of $00:8003 and $00:8000
};

uint32_t Hex24(std::string_view t) { return static_cast<uint32_t>(std::stoul(std::string(t), nullptr, 16)); }

uint32_t Fnv512(const uint8_t *bytes) {
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < 512; i++) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

TEST_F(CoverageRom, ManifestCountsTheFallbacksTheProgramMakes) {
  const RunCase cases[] = {
      {"translated routines",
       true,
       4,  // sub_fall's three fallbacks and sub_caller's call
       {
           {"indirect_dispatch", kGiveUp, 0, kGiveUp, 0, 3},
           {"indirect_dispatch", kSubPlain, 0, kSubCaller, 0, 1},
           {"call_gap", kSubPlain, 0x20, 0, 3, 0},
           {"call_gap", kRamRoutineA, 0x22, 0, 3, 0},
           {"goto_gap", kGotoTarget, 0x6C, 0, 3, 0},
           {"call_gap", kRamRoutineB, 0x22, 0, 1, 0},
           {"call_gap", kRamRoutineB, 0x22, 0, 1, 0},
       },
       // two rows for each fallback site (starting, completed), one per gap
       2 * 2 + 5,
       3,
       0},
      {"interpreter only",
       false,
       0,
       {
           {"call_gap", kSubFall, 0x20, 0, 3, 0},
           {"call_gap", kSubPlain, 0x20, 0, 3, 0},
           {"call_gap", kRamRoutineA, 0x22, 0, 3, 0},
           {"goto_gap", kGotoTarget, 0x6C, 0, 3, 0},
           {"call_gap", kSubCaller, 0x20, 0, 1, 0},
           {"call_gap", kSubPlain, 0x20, kSubCaller, 1, 0},
           {"call_gap", kRamRoutineB, 0x22, 0, 1, 0},
           {"call_gap", kRamRoutineB, 0x22, 0, 1, 0},
       },
       8,
       3,
       3},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.translated, true);
    std::string manifest = tier2_capture_manifest_path("covfall");
    std::string journal = tier2_capture_journal_path("covfall");
    ASSERT_NE(manifest, "");
    // Switching capture off writes the last manifest and flushes the journal.
    tier2_capture_configure(0, -1, 0);
    JsonDoc doc;
    ASSERT_TRUE(doc.ParseFile(manifest)) << doc.error();
    JsonRef m = doc.root();
    EXPECT_EQ(m["schema"].text(), "didediroro tier2 coverage v2");
    EXPECT_EQ(m["rom_title"].text(), "covfall");
    EXPECT_EQ(m["identity"]["mapper"].text(), "lorom");
    EXPECT_EQ(m["total_tier_hits"].asInt(), c.tier_hits);
    EXPECT_EQ(m["overflowed_tuples"].asInt(), 0);
    EXPECT_EQ(m["journal_write_failures"].asInt(), 0);
    EXPECT_TRUE(m["checkpoint_complete"].boolean());
    JsonRef sites = m["discoveries"];
    ASSERT_EQ(m["distinct_sites"].asInt(), static_cast<int64_t>(c.sites.size()));
    ASSERT_EQ(sites.size(), c.sites.size());
    std::vector<bool> used(c.sites.size());
    for (JsonRef s : sites) {
      SCOPED_TRACE(std::string(s["site_pc24"].text()) + " -> " + std::string(s["target_pc24"].text()));
      EXPECT_EQ(s["entry_mx"].text(), "M0X0");
      EXPECT_EQ(s["emulation"].asInt(), 0);
      EXPECT_EQ(s["fallback_reason"].text(), "missing_entry");
      EXPECT_EQ(s["pending_hits"].asInt(), 0);
      EXPECT_EQ(s["bail_hits"].asInt(), 0);
      EXPECT_EQ(s["yielded_hits"].asInt(), 0);
      uint32_t site = Hex24(s["site_pc24"].text()), target = Hex24(s["target_pc24"].text());
      size_t found = c.sites.size();
      for (size_t i = 0; i < c.sites.size() && found == c.sites.size(); i++) {
        const SiteWant &w = c.sites[i];
        bool at = w.op ? image_[site & 0x7FFF] == w.op && (!w.site || (site & 0xFFF0) == w.site) : site == w.site;
        if (!used[i] && s["site_kind"].text() == w.kind && target == w.target && at) found = i;
      }
      ASSERT_LT(found, c.sites.size()) << "unexpected site";
      used[found] = true;
      EXPECT_EQ(s["observed_hits"].asInt(), c.sites[found].observed);
      EXPECT_EQ(s["completed_hits"].asInt(), c.sites[found].completed);
    }

    // The WRAM routines as the program copied them; the second was
    // rewritten between its two runs.
    JsonRef ram = m["ram_routines"];
    ASSERT_EQ(ram.size(), 2u);
    EXPECT_EQ(m["ram_routines_overflow"].asInt(), 0);
    uint8_t a_bytes[512], b_bytes[512];
    std::memcpy(a_bytes, g_ram + 0x2000, 512);
    std::memcpy(b_bytes, g_ram + 0x2400, 512);
    b_bytes[1] = 0x01;  // the operand as first copied
    struct RamWant {
      uint32_t entry;
      const uint8_t *bytes;
      int64_t hits;
      bool nondeterministic;
    };
    const RamWant wants[] = {{kRamRoutineA, a_bytes, 3, false}, {kRamRoutineB, b_bytes, 2, true}};
    for (int i = 0; i < 2; i++) {
      JsonRef r = ram[i];
      const RamWant &w = wants[i];
      EXPECT_EQ(Hex24(r["entry_pc24"].text()), w.entry);
      EXPECT_EQ(r["hits"].asInt(), w.hits);
      EXPECT_EQ(r["nondeterministic"].boolean(), w.nondeterministic);
      EXPECT_EQ(image_[Hex24(r["first_caller"].text()) & 0x7FFF], 0x22);  // a JSL
      char hash[16], hex[1025];
      std::snprintf(hash, sizeof hash, "0x%08X", Fnv512(w.bytes));
      for (int b = 0; b < 512; b++) std::snprintf(hex + 2 * b, 3, "%02X", w.bytes[b]);
      EXPECT_EQ(r["hash"].text(), hash);
      EXPECT_EQ(r["bytes"].text(), hex);
    }

    // Interpreted instructions per address: sub_plain's first ran four
    // times however it was reached; inc abs with a 16-bit accumulator takes
    // 8 cycles.
    int64_t plain_count = -1, plain_cycles = 0, give_up = 0, first = 0;
    for (JsonRef k : m["costs"]) {
      uint32_t pc = Hex24(k["target_pc24"].text());
      if (k["entry_mx"].text() != "M0X0") continue;
      if (pc == kSubPlain) {
        plain_count = k["interpreted_instructions"].asInt();
        plain_cycles = k["guest_cycles"].asInt();
      }
      if (pc == kGiveUp) give_up = k["interpreted_instructions"].asInt();
      if (pc == kSubFall) first = k["interpreted_instructions"].asInt();
    }
    EXPECT_EQ(plain_count, 4);
    EXPECT_EQ(plain_cycles, 4 * 8);
    EXPECT_EQ(give_up, c.give_up_count);
    EXPECT_EQ(first, c.first_insn_count);

    // The journal: one JSON object per line, sequences rising.
    std::vector<JsonDoc> rows = JournalRows(journal);
    EXPECT_EQ(rows.size(), c.rows);
    int64_t seq = 0;
    for (const JsonDoc &r : rows) {
      EXPECT_EQ(r.root()["schema"].text(), "didediroro tier2 discovery v2");
      EXPECT_EQ(r.root()["capture_id"].text(), m["capture_id"].text());
      EXPECT_GT(r.root()["sequence"].asInt(), seq);
      seq = r.root()["sequence"].asInt();
    }
    EXPECT_LT(seq, m["sequence"].asInt());
  }
}

// Each interpreted step is counted under the widths and E it starts with,
// whatever it leaves them at: a step of every mode, with M and X apart.
TEST_F(CoverageRom, InterpretedStepsCountUnderTheModeTheyStartIn) {
  Run(false, true);
  // SEP #$30; REP #$20; SEC; XCE; RTS - from 16-bit native to emulation.
  static const uint8_t kCode[] = {0xE2, 0x30, 0xC2, 0x20, 0x38, 0xFB, 0x60};
  std::memcpy(g_ram + 0x3000, kCode, sizeof kCode);
  g_cpu.flag_e = g_cpu.flag_m = g_cpu.flag_x = 0;
  g_cpu.flag_i = 1;
  g_cpu.S = 0x01F0;
  cpu_mirrors_to_p(&g_cpu);
  ASSERT_EQ(interp_bridge_run(&g_cpu, 0x7E3000), 1);
  std::string manifest = tier2_capture_manifest_path("covfall");
  tier2_capture_configure(0, -1, 0);
  JsonDoc doc;
  ASSERT_TRUE(doc.ParseFile(manifest)) << doc.error();
  struct Want {
    const char *pc, *mx;
    int64_t emulation;
  } want[] = {{"0x7E3000", "M0X0", 0},
              {"0x7E3002", "M1X1", 0},
              {"0x7E3004", "M0X1", 0},
              {"0x7E3005", "M0X1", 0},
              {"0x7E3006", "M1X1", 1}};
  for (const Want &w : want) {
    SCOPED_TRACE(w.pc);
    int found = 0;
    for (JsonRef c : doc.root()["costs"]) {
      if (c["target_pc24"].text() != w.pc) continue;
      found++;
      EXPECT_EQ(c["entry_mx"].text(), w.mx);
      EXPECT_EQ(c["emulation"].asInt(), w.emulation);
      EXPECT_EQ(c["interpreted_instructions"].asInt(), 1);
    }
    EXPECT_EQ(found, 1);
  }
}

TEST_F(CoverageRom, CaptureDoesNotChangeTheGame) {
  struct Case {
    bool translated;
    uint64_t slice;  // 0: whole frames
  };
  const Case cases[] = {{true, 0}, {false, 0}, {true, 1}, {true, 23}, {true, 61}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.translated ? "translated" : "interpreted") << ", slice " << c.slice);
    Outcome off = Run(c.translated, false, c.slice);
    EXPECT_EQ(tier2_site_count(), 0);
    Outcome on = Run(c.translated, true, c.slice);
    EXPECT_GT(tier2_site_count(), 0);
    EXPECT_TRUE(off == on);
    EXPECT_EQ(off.clock, on.clock);
    // However the slices cut them, every fallback that started has ended.
    for (int32_t i = 0; i < tier2_site_count(); i++) EXPECT_EQ(tier2_site_at(i)->pending, 0u) << i;
  }
}

}  // namespace
