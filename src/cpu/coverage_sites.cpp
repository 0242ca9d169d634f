// The bridge's side of coverage capture: one record per fallback site and
// how its runs ended, the routines seen running from WRAM, the journal rows,
// the manifest body, the periodic checkpoint, the reset at machine start and
// the post-mortem section.
//
// Recording must not change the game: WRAM routines are copied and hashed
// straight from WRAM, never through the CPU bus (whose reads move the open
// bus and the cartridge's view of the address bus).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cpu/coverage.h"
#include "platform/fs.h"
#include "cpu/coverage_local.h"
#include "cpu/cpu_state.h"
#include "cpu/dispatch.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "util/text_util.h"

// The bridge's tables; records in order of discovery.
Tier2SiteRecord *g_tier2_cov;
// Records in use. Indexes below it stay valid until the next reset, since records are only added
// at the end and never removed or reordered.
int32_t g_tier2_cov_count;
uint32_t *g_tier2_lookup;  // 0x20000 slots: 0 or record number + 1
// Counts refusals, not distinct places: a new tuple that is refused twice for lack of room counts
// twice.
uint64_t g_tier2_cov_overflow;
uint64_t g_tier2_journal_failures;
Tier2RamRoutine g_ram_routines[64];
int32_t g_ram_routine_count;
uint64_t g_ram_routine_overflow;

namespace {

// The table grows from 256 by doubling, so it lands on this limit exactly after eight doublings.
// Kept at half of kLookupSlots, it guarantees that a probe in tier2_discover always meets an empty
// slot and ends.
constexpr int32_t kSiteMax = 65536;
constexpr uint32_t kLookupSlots = 0x20000;  // at most half full
constexpr int32_t kRamRoutineMax = 64;
constexpr uint32_t kRamCopy = 512;
constexpr size_t kTempNameMax = 1099;  // "<manifest>.tmp" must fit

// Records allocated in g_tier2_cov. It must return to 0 whenever the table is freed, or
// tier2_discover would write through a null pointer instead of allocating.
int32_t s_site_capacity;
int32_t s_tier_hits;  // calls of the tier dispatch entry points

long long s_flush_mark, s_manifest_mark;  // wall-clock seconds; 0 = none yet
uint32_t s_instructions;                  // for the checkpoint every 16,384

CoverageText s_row;  // reused for every journal row

// The names follow the kTier2 kind numbers of coverage.h; 0 and any number without a case give
// "indirect_dispatch".
const char *kind_name(uint8_t kind) {
  switch (kind) {
    case 1: return "indirect_goto";
    case 2: return "bank_miss";
    case 3: return "call_gap";
    case 4: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

// Indexed by mode & 3, that is M * 2 + X; the mask drops the E bit, which is written as its own
// member. Mode 7 thus gives "M1X1" with emulation 1.
const char *const kMx[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};

// The environment is read on the first call and the answer kept, so a later change of the variable
// has no effect.
bool verbose() {
  static int s = -1;
  if (s < 0) {
    s = EnvSwitchOn("DIDEDIRORO_TIER2_VERBOSE");
  }
  return s != 0;
}

// The copy and the digest of a routine both read through this pointer, so they describe the same
// memory. g_ram stands in while the CPU state has no WRAM pointer.
const uint8_t *wram() { return g_cpu.ram ? g_cpu.ram : g_ram; }

// The bytes of a WRAM routine from its entry on, wrapping within its bank.
void copy_wram(uint32_t entry, uint8_t *out) {
  const uint8_t *w = wram();
  uint32_t bank = (entry >> 16) & 1u;
  // Only the low 16 bits advance. Entry 0x7FFFF0 has bank bit 1, so byte 0 comes from index
  // 0x1FFF0 and byte 16 from 0x10000, not from beyond the 128 KB.
  for (uint32_t i = 0; i < kRamCopy; i++) out[i] = w[bank << 16 | ((entry + i) & 0xFFFFu)];
}

void write_site(CoverageText *t, const Tier2SiteRecord &r) {
  // One object shared by the journal rows, the manifest and the post-mortem section. The reason
  // goes in unescaped, which works because coverage_store_text has already replaced quotes and
  // backslashes.
  coverage_text_printf(
      t,
      "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
      "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
      "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,"
      "\"last_frame\":%d}",
      r.site, r.target, kMx[r.mode & 3], (r.mode >> 2) & 1u, kind_name(r.kind), r.reason,
      static_cast<unsigned long long>(r.observed), static_cast<unsigned long long>(r.completed),
      static_cast<unsigned long long>(r.yielded), static_cast<unsigned long long>(r.pending),
      static_cast<unsigned long long>(r.bail), static_cast<unsigned long long>(r.sequence), r.first_frame,
      r.last_frame);
}

// Rows that could not be written, plus one if the journal itself is in its failed state.
uint64_t journal_failures() { return g_tier2_journal_failures + (tier2_capture_journal_failed() ? 1 : 0); }

// The header leaves its object open, so the row is added as a last member and the closing brace
// and newline finish the line. A row that cannot be written is only counted.
void journal_row(const Tier2SiteRecord &r) {
  const char *title = rtl_game_title();
  CoverageJournal *j = tier2_capture_journal(title);
  if (!j) {
    g_tier2_journal_failures++;
    return;
  }
  // Resetting the length keeps the buffer for the next row; failed must be cleared too, or one
  // failed growth would condemn every later row.
  s_row.length = 0;
  s_row.failed = false;
  tier2_capture_write_header(&s_row, title, 1);
  coverage_text_append(&s_row, "\"row\":", 6);
  write_site(&s_row, r);
  coverage_text_append(&s_row, "}\n", 2);
  if (s_row.failed || !tier2_capture_journal_append(j, s_row.data, s_row.length)) g_tier2_journal_failures++;
}

void write_title_manifest() {
  const char *title = rtl_game_title();
  const char *path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  if (verbose()) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

}  // namespace

// ---------------------------------------------------------------------------
// Site records
// ---------------------------------------------------------------------------

int tier2_discover(uint32_t site, uint32_t target, uint32_t mode, uint32_t kind, int flag) {
  // Nothing is allocated until capture is on and a first record is asked for.
  if (!tier2_capture_enabled()) return -1;
  if (!g_tier2_lookup) {
    g_tier2_lookup = static_cast<uint32_t *>(std::calloc(kLookupSlots, sizeof(uint32_t)));
    if (!g_tier2_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  // Addresses are cut to 24 bits before hashing and comparing, so stray high bits cannot create a
  // second record for the same place.
  site &= 0xFFFFFFu;
  target &= 0xFFFFFFu;
  uint8_t m = static_cast<uint8_t>(mode), k = static_cast<uint8_t>(kind);
  // Linear probing from a mixed hash. All four key parts are compared below, so a collision costs
  // only further steps.
  uint32_t slot = (site ^ k ^ static_cast<uint32_t>(m) * 256u ^ target * 0x9E3779B1u) % kLookupSlots;
  int32_t index = -1;
  for (;; slot = (slot + 1) % kLookupSlots) {
    uint32_t v = g_tier2_lookup[slot];
    // An empty slot proves the tuple is new; slot keeps pointing at it and is filled once the
    // record exists.
    if (v == 0) break;
    const Tier2SiteRecord &r = g_tier2_cov[v - 1];
    if (r.site == site && r.target == target && r.mode == m && r.kind == k) {
      index = static_cast<int32_t>(v - 1);
      break;
    }
  }
  if (index < 0) {
    if (g_tier2_cov_count == s_site_capacity) {
      int32_t cap = s_site_capacity ? s_site_capacity * 2 : 256;
      Tier2SiteRecord *p = s_site_capacity >= kSiteMax
                               ? nullptr
                               : static_cast<Tier2SiteRecord *>(std::realloc(g_tier2_cov, sizeof(Tier2SiteRecord) * cap));
      // The old table and its capacity are still intact here, so existing records remain usable
      // and the lookup holds no entry for the refused one.
      if (!p) {
        g_tier2_cov_overflow++;
        return -1;
      }
      g_tier2_cov = p;
      s_site_capacity = cap;
    }
    index = g_tier2_cov_count++;
    Tier2SiteRecord &r = g_tier2_cov[index];
    r = Tier2SiteRecord{};
    r.site = site;
    r.target = target;
    r.mode = m;
    r.kind = k;
    // The reason is asked for once, when the record is made, and is not updated afterwards.
    coverage_store_text(r.reason, sizeof r.reason, tier2_capture_entry_reason(target, m));
    r.first_frame = r.last_frame = static_cast<int32_t>(snes_frame_counter);
    g_tier2_lookup[slot] = static_cast<uint32_t>(index) + 1;
  }
  // Only -1 touches pending. The 0 or 1 that tier2_record passes just finds or makes the record.
  if (flag == -1) {
    Tier2SiteRecord &r = g_tier2_cov[index];
    r.pending++;
    r.sequence = tier2_capture_next_sequence();
    if (!(r.journaled & 1u)) {
      // Marked before the attempt, so a row that fails is counted as a failure and not tried again
      // at each later hit.
      r.journaled |= 1u;
      journal_row(r);
    }
  }
  return index;
}

int tier2_record(uint32_t site, uint32_t target, uint32_t mode, uint32_t kind, int outcome) {
  // The outcome also selects a journaled bit below, so anything outside 0 to 3 is refused before a
  // record is made.
  if (outcome < kTier2Bail || outcome > kTier2Yielded) return -1;
  int index = tier2_discover(site, target, mode, kind, outcome != kTier2Bail ? 1 : 0);
  if (index < 0) return -1;
  // The reference is taken after tier2_discover because that call may move the table with realloc.
  Tier2SiteRecord &r = g_tier2_cov[index];
  if (outcome == kTier2Observed) {
    r.observed++;
  } else {
    // An outcome can arrive without a recorded start, for example when tier2_fallback_begin ran
    // with record_site false. Without the test the unsigned count would wrap.
    if (r.pending > 0) r.pending--;
    if (outcome == kTier2Yielded) r.yielded++;
    else if (outcome == kTier2Completed) r.completed++;
    else r.bail++;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = static_cast<int32_t>(snes_frame_counter);
  ram_routine_note(target, site, mode);
  // Bit 0 belongs to the discovery row, hence the shift by one more: kTier2Bail (0) uses bit 1,
  // kTier2Yielded (3) bit 4.
  uint32_t bit = 1u << (outcome + 1);
  if (!(r.journaled & bit)) {
    r.journaled |= bit;
    journal_row(r);
  }
  return index;
}

// The hit is counted even while capture is off; only the site record depends on it.
void tier2_fallback_begin(uint32_t site, uint32_t target, uint32_t mode, uint32_t kind, bool record_site) {
  s_tier_hits++;
  if (record_site) tier2_discover(site, target, mode, kind, -1);
}

void ram_routine_note(uint32_t target, uint32_t site, uint32_t mode) {
  target &= 0xFFFFFFu;
  uint32_t bank = target >> 16;
  if (bank != 0x7E && bank != 0x7F) return;
  uint8_t m = static_cast<uint8_t>(mode);
  // The key is entry and mode, so one routine entered with different register widths takes two of
  // the 64 places.
  for (int32_t i = 0; i < g_ram_routine_count; i++) {
    Tier2RamRoutine &r = g_ram_routines[i];
    if (r.entry != target || r.mode != m) continue;
    // Code that rewrites itself shows after the first copy; the check is
    // thinned out once the routine has run often.
    if (!r.nondeterministic && (r.hits < 64 || r.hits % 256 == 0) &&
        dispatch_wram_fnv1a(wram(), target, kRamCopy) != r.digest)
      r.nondeterministic = 1;
    // Raised after the digest check, so the bytes are compared at hits 1 to 63 and then at 256,
    // 512 and so on. Once a difference is found hashing stops, and the first copy and digest are
    // kept.
    r.hits++;
    return;
  }
  // A full table refuses new routines but goes on counting those it already holds.
  if (g_ram_routine_count >= kRamRoutineMax) {
    g_ram_routine_overflow++;
    return;
  }
  Tier2RamRoutine &r = g_ram_routines[g_ram_routine_count++];
  r = Tier2RamRoutine{};
  r.entry = target;
  r.first_caller = site & 0xFFFFFFu;
  r.mode = m;
  r.first_frame = static_cast<int32_t>(snes_frame_counter);
  copy_wram(target, r.bytes);
  r.digest = dispatch_wram_fnv1a(wram(), target, kRamCopy);
  r.hits = 1;
}

// Ticking from here as well as after each frame lets a long interpreted stretch within one frame
// reach its checkpoint.
void Tier2CoverageInstruction(uint32_t pc, uint32_t mode, uint32_t emulation, uint32_t cycles) {
  tier2_capture_instruction(pc, mode, emulation, cycles);
  if ((++s_instructions & 0x3FFFu) == 0) Tier2CoverageTick();
}

// ---------------------------------------------------------------------------
// Manifest and checkpoints
// ---------------------------------------------------------------------------

void Tier2CoverageWriteManifest(const char *path, const char *title) {
  // An empty path is what tier2_capture_manifest_path answers when no path can be formed.
  if (!tier2_capture_enabled() || !path || !path[0]) return;
  // The 4 is the length of ".tmp", so paths up to 1095 characters are accepted; a longer one is
  // skipped without a message.
  if (std::strlen(path) + 4 > kTempNameMax) return;
  tier2_capture_next_sequence();
  CoverageText t{};
  tier2_capture_write_header(&t, title, 0);
  coverage_text_printf(&t,
                       "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
                       "\"journal_write_failures\":%llu,\"discoveries\":[",
                       static_cast<long>(s_tier_hits), g_tier2_cov_count, static_cast<unsigned long long>(g_tier2_cov_overflow),
                       static_cast<unsigned long long>(journal_failures()));
  for (int32_t i = 0; i < g_tier2_cov_count; i++) {
    // The lengths must match the literals: 4 characters with the comma, 3 for the first element.
    coverage_text_append(&t, i ? ",\n  " : "\n  ", i ? 4 : 3);
    write_site(&t, g_tier2_cov[i]);
  }
  coverage_text_printf(&t, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
                       static_cast<unsigned long long>(g_ram_routine_overflow));
  for (int32_t i = 0; i < g_ram_routine_count; i++) {
    const Tier2RamRoutine &r = g_ram_routines[i];
    // An unknown length of 0 exports the whole 512 byte copy and reports "terminated" as false.
    uint32_t len = r.known_length ? r.known_length : kRamCopy;
    if (len > kRamCopy) len = kRamCopy;
    coverage_text_printf(&t,
                         "%s{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\","
                         "\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\","
                         "\"emulation\":%u,\"nondeterministic\":%s,\"bytes\":\"",
                         i ? ",\n  " : "\n  ", r.entry, len, r.known_length ? "true" : "false", r.digest,
                         static_cast<unsigned long long>(r.hits), r.first_frame, r.first_caller, kMx[r.mode & 3],
                         (r.mode >> 2) & 1u, r.nondeterministic ? "true" : "false");
    // Two digits per byte and no terminator; the append below takes an explicit length.
    char hex[2 * kRamCopy];
    static const char kDigits[] = "0123456789ABCDEF";
    for (uint32_t b = 0; b < len; b++) {
      hex[2 * b] = kDigits[r.bytes[b] >> 4];
      hex[2 * b + 1] = kDigits[r.bytes[b] & 15];
    }
    coverage_text_append(&t, hex, 2 * len);
    coverage_text_append(&t, "\"}", 2);
  }
  coverage_text_append(&t, "],", 2);
  // The text before ends in a comma and kEnd begins without one, so the costs must close with
  // their own comma to keep the JSON valid.
  tier2_capture_write_costs(&t);
  static const char kEnd[] = "\"checkpoint_complete\":true}\n";
  coverage_text_append(&t, kEnd, sizeof kEnd - 1);
  tier2_capture_replace(path, &t);  // a failure is told and fails the run
  coverage_text_free(&t);
  tier2_capture_flush();
}

// With a first tick at second 100, both marks become 100 and the journal is flushed. Further ticks
// in that second do nothing, 101 flushes again, and 105 flushes and writes the first manifest,
// moving its mark to 105.
void Tier2CoverageTick() {
  if (!g_tier2_capture_active) return;
  long long now = coverage_now();
  if (s_manifest_mark == 0) {
    s_manifest_mark = now;
    if (now == s_flush_mark) return;
    tier2_capture_flush();
    s_flush_mark = now;
  } else if (now != s_flush_mark) {
    tier2_capture_flush();
    s_flush_mark = now;
  }
  if (now < s_manifest_mark + 5) return;
  if (tier2_capture_enabled() && tier2_capture_has_identity()) write_title_manifest();
  // Moved even when no manifest was written, so without an identity the next attempt comes 5
  // seconds later.
  s_manifest_mark = now;
}

void Tier2CoverageReset() {
  // Must come before the tables are freed, because the manifest is composed from them.
  if (tier2_capture_has_identity() && tier2_capture_enabled()) write_title_manifest();
  std::free(g_tier2_cov);
  // Freed together with the records: its slots hold record numbers, which would point into a table
  // that no longer exists.
  std::free(g_tier2_lookup);
  g_tier2_cov = nullptr;
  g_tier2_lookup = nullptr;
  g_tier2_cov_count = s_site_capacity = 0;
  g_tier2_journal_failures = 0;
  g_tier2_cov_overflow = 0;
  // Zeroing the count is enough, as ram_routine_note clears each entry when it takes it.
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  s_tier_hits = 0;
}

void Tier2CoverageWriteDefaultManifest(const char *title) {
  // Checked before the path is asked for, since that request may form the run's paths.
  if (!tier2_capture_enabled() || !tier2_capture_has_identity()) return;
  const char *path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  if (verbose()) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

// Composed in memory first, so a text that could not grow leaves nothing in f. The section ends in
// a comma and needs another member after it.
void Tier2CoverageDumpJson(FILE *f) {
  if (!f) return;
  CoverageText t{};
  coverage_text_printf(&t,
                       "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
                       "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
                       static_cast<long>(s_tier_hits), g_tier2_cov_count, static_cast<unsigned long long>(g_tier2_cov_overflow),
                       static_cast<unsigned long long>(journal_failures()));
  for (int32_t i = 0; i < g_tier2_cov_count; i++) {
    coverage_text_append(&t, i ? ",\n      " : "\n      ", i ? 8 : 7);
    write_site(&t, g_tier2_cov[i]);
  }
  coverage_text_append(&t, "\n    ]\n  },\n", 12);
  if (!t.failed) std::fwrite(t.data, 1, t.length, f);
  coverage_text_free(&t);
}

int32_t interp_tier_hit_count() { return s_tier_hits; }

// Sums over the current records only; observed and yielded runs are left out. Any of the three
// pointers may be null.
void interp_tier2_stats(int32_t *records, uint64_t *completed, uint64_t *bail) {
  uint64_t c = 0, b = 0;
  for (int32_t i = 0; i < g_tier2_cov_count; i++) {
    c += g_tier2_cov[i].completed;
    b += g_tier2_cov[i].bail;
  }
  if (records) *records = g_tier2_cov_count;
  if (completed) *completed = c;
  if (bail) *bail = b;
}

int32_t tier2_site_count() { return g_tier2_cov_count; }
// The pointer holds only until a new record is made or the tables are reset, since either can move
// or free the array. An index out of range gives null.
const Tier2SiteRecord *tier2_site_at(int32_t i) { return i >= 0 && i < g_tier2_cov_count ? &g_tier2_cov[i] : nullptr; }
int32_t tier2_ram_routine_count() { return g_ram_routine_count; }
// These entries sit in a fixed array, so the pointer stays valid, but after a reset the entry may
// be reused for another routine.
const Tier2RamRoutine *tier2_ram_routine_at(int32_t i) { return i >= 0 && i < g_ram_routine_count ? &g_ram_routines[i] : nullptr; }
