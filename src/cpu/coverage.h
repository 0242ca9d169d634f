// Coverage capture of interpreter fallbacks.
//
// When translated code cannot run a piece of the game the interpreter runs
// it; capture records those places so the translation's gaps can be found
// and closed.  Two halves:
//   - capture itself (coverage.cpp): whether it is on, the identity of the
//     run (ROM, module, program, generation and executable digests, mapper),
//     the file paths, the journal (one JSON object per line, appended), the
//     common record header and the per-instruction cost table;
//   - the bridge's recording (coverage_sites.cpp): one record per fallback
//     site with how its runs ended, the routines seen running from WRAM with
//     a copy and a digest of their bytes, the journal rows, the manifest (one
//     JSON document, replaced durably) and the periodic checkpoint.
// Capture never stops or changes the game: every file problem is printed,
// counted and survived.  Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Setting
// ---------------------------------------------------------------------------
// The decision; read it through tier2_capture_enabled() unless the setting
// is known to have been evaluated (a setter or an earlier query ran).
extern bool g_tier2_capture_active;

// Each setter evaluates the decision again.  Switching capture off writes a
// last manifest first and flushes the journal.
void tier2_capture_set_default_enabled(bool on);  // the game table's default
// From the desktop host: whether the coverage mod option is offered, the
// configuration's value and the command line's (-1 when absent, else 0/1).
void tier2_capture_configure(int exposed, int config, int launch);
void tier2_capture_set_selection(bool on);  // the mod runtime's built-in feature
bool tier2_capture_exposed();
// What decided: "default", "mod", "config", "environment", "journal
// environment" or "launch".
const char *tier2_capture_setting_source();
bool tier2_capture_enabled();

// ---------------------------------------------------------------------------
// Identity and paths
// ---------------------------------------------------------------------------
typedef const char *CoverageEntryProbe(uint32_t pc, int mode);
typedef void CoverageCheckpointHook();

// A new identity closes the journal and makes the next file operation form
// new paths (with a new capture id).  Null module: "main"; null texts: "".
void tier2_capture_set_identity(const char *romDigest, const char *module, const char *programDigest,
                                const char *mapper);
void tier2_capture_set_build_digest(const char *text);
bool tier2_capture_has_identity();
// The paths for the title (formed on first use); "" when they cannot be.
const char *tier2_capture_manifest_path(const char *title);
const char *tier2_capture_journal_path(const char *title);
void tier2_capture_set_checkpoint_hook(CoverageCheckpointHook *fn);
// The probe must answer static texts.
void tier2_capture_set_entry_probe(CoverageEntryProbe *fn);
// "exact_entry_unavailable" without a probe.
const char *tier2_capture_entry_reason(uint32_t pc, int mode);

// Wall-clock seconds used for capture ids and checkpoint timing; null
// restores time(2).  Tests step it to reach the checkpoints.
typedef long long CoverageClock();
void tier2_capture_set_clock(CoverageClock *fn);

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
// A growable text that records are composed in; `failed` is set when it
// could not grow (the record is then incomplete and must not be written).
struct CoverageText {
  char *data;
  size_t length, capacity;
  bool failed;
};
void coverage_text_printf(CoverageText *t, const char *format, ...) __attribute__((format(printf, 2, 3)));
void coverage_text_append(CoverageText *t, const char *data, size_t length);
void coverage_text_free(CoverageText *t);

struct CoverageJournal;
// The open journal, or null while capture is off, after a file error, or
// when it cannot be opened.
CoverageJournal *tier2_capture_journal(const char *title);
// Appends one finished row; 0 when the journal has failed.
int tier2_capture_journal_append(CoverageJournal *journal, const char *data, size_t length);
// The common opening of every journal row (discovery 1) and manifest (0).
void tier2_capture_write_header(CoverageText *out, const char *title, int discovery);
// The "dropped_cost_samples" and "costs" members of a manifest.
void tier2_capture_write_costs(CoverageText *out);
int tier2_capture_flush();  // hands buffered journal rows to the system; 0 on error
void tier2_capture_close();
uint64_t tier2_capture_next_sequence();
uint64_t tier2_capture_dropped_costs();
bool tier2_capture_journal_failed();
// Replaces the manifest at path with a finished text: the text goes to a
// temporary file beside it, which is forced to the disk and then moved over
// path in one rename.  1 done; -1 the write could not start, 0 it failed
// later (either way the previous file stays).  A failure is told with its
// reason and what is under the name ("[coverage] cannot write checkpoint:
// <path>: <reason>; the previous export is kept") and fails the run.
int tier2_capture_replace(const char *path, const CoverageText *text);

// One interpreted instruction at pc (mode M * 2 + X); ignored while capture
// is off.  Processor 0 is the main CPU, non-zero the SA-1.
void tier2_capture_instruction(uint32_t pc, uint32_t mode, uint32_t emulation, uint32_t cycles);
void tier2_capture_cpu_instruction(uint32_t processor, uint32_t pc, uint32_t mode, uint32_t emulation,
                                   uint32_t cycles);

// Nothing calls these two: a manifest of the instruction costs alone, and
// a journal row of the older short form.
int tier2_capture_write_cost_checkpoint(const char *title);
void tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                    const char *site_kind, int outcome, int frame);

// ---------------------------------------------------------------------------
// The bridge's recording
// ---------------------------------------------------------------------------
enum : uint32_t {
  kTier2IndirectDispatch = 0,  // a fallback from translated code
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,  // an interpreted call to a target without a translated body
  kTier2GotoGap = 4,  // an interpreted indirect jump to one
};
enum : int { kTier2Bail = 0, kTier2Completed = 1, kTier2Observed = 2, kTier2Yielded = 3 };

// Finds or makes the record of (site, target, mode, kind); mode is M * 2 + X
// in bits 0-1 and E in bit 2.  flag -1: a fallback starts (pending + 1 and
// the discovery row).  -1 while capture is off or without room.
int tier2_discover(uint32_t site, uint32_t target, uint32_t mode, uint32_t kind, int flag);
// Counts how a fallback ended, or (kTier2Observed) a call or jump the
// interpreter saw; journals the first of each outcome.
int tier2_record(uint32_t site, uint32_t target, uint32_t mode, uint32_t kind, int outcome);
// A tier dispatch fallback begins: counts the tier hit and, with record_site,
// records the site as a starting fallback.
void tier2_fallback_begin(uint32_t site, uint32_t target, uint32_t mode, uint32_t kind, bool record_site);
// For a target in bank $7E or $7F: the record of the routine running there.
void ram_routine_note(uint32_t target, uint32_t site, uint32_t mode);
// The bridge's per-instruction capture, with the checkpoint every 16,384
// instructions; call only while g_tier2_capture_active.
void Tier2CoverageInstruction(uint32_t pc, uint32_t mode, uint32_t emulation, uint32_t cycles);

void Tier2CoverageWriteManifest(const char *path, const char *title);
// After every frame: journal flushed at most once a second, the manifest
// rewritten at most every 5 seconds.
void Tier2CoverageTick();
// At every machine start: the old run's last manifest, then empty tables.
void Tier2CoverageReset();
void Tier2CoverageWriteDefaultManifest(const char *title);
// Writes the default manifest for the game title (checkpoint and exit hook).
void rtl_write_tier2_coverage_manifest();
// The "tier2_coverage" section of a post-mortem report (no caller).
void Tier2CoverageDumpJson(FILE *f);
int32_t interp_tier_hit_count();
void interp_tier2_stats(int32_t *records, uint64_t *completed, uint64_t *bail);

// Read-only view of the tables for reports and tests.
struct Tier2SiteRecord {
  uint32_t site, target;
  uint8_t mode, kind;
  uint64_t completed, observed, yielded, pending, sequence;
  uint32_t journaled;  // bit 0 discovery row; bits 1-4 the row of outcome 0-3
  char reason[48];
  uint64_t bail;
  int32_t first_frame, last_frame;
};
struct Tier2RamRoutine {
  uint32_t entry, first_caller;
  uint8_t mode, nondeterministic;
  uint16_t known_length;  // 0 = unknown (nothing sets it)
  uint32_t digest;        // FNV-1a of the 512 bytes
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[512];
};
int32_t tier2_site_count();
const Tier2SiteRecord *tier2_site_at(int32_t index);
int32_t tier2_ram_routine_count();
const Tier2RamRoutine *tier2_ram_routine_at(int32_t index);

// ---------------------------------------------------------------------------
// Beam probe for the audio trace
// ---------------------------------------------------------------------------
// The machine's scanline and horizontal position (0 and 0 without a
// machine); the sample index is not used.
void snes_beam_probe_for_audio_trace(int16_t *scanline, uint16_t *hclock, uint64_t sample);
