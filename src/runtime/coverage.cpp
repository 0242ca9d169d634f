// Identity storage and the beam probe; capture itself comes with the coverage work.
#include "runtime/coverage.h"

#include <string>

#include "runtime/rtl.h"
#include "runtime/snes.h"

// Keeps the ROM digest that serves as the capture identity, holds two callback pointers and
// reports the beam position. The identity counts as present only while the digest is non-empty, so
// passing null clears it.
static std::string s_rom_digest;
static CoverageCheckpointHook *s_checkpoint_hook;
static CoverageEntryProbe *s_entry_probe;

void tier2_capture_set_identity(const char *romDigest, const char *, const char *, const char *) {
  s_rom_digest = romDigest ? romDigest : "";
}
void tier2_capture_set_build_digest(const char *) {}
bool tier2_capture_has_identity() { return !s_rom_digest.empty(); }
void tier2_capture_set_checkpoint_hook(CoverageCheckpointHook *fn) { s_checkpoint_hook = fn; }
void tier2_capture_set_entry_probe(CoverageEntryProbe *fn) { s_entry_probe = fn; }
void Tier2CoverageReset() {}
void Tier2CoverageTick() {}
void tier2_capture_set_default_enabled(bool) {}
void Tier2CoverageWriteDefaultManifest(const char *) {}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

// Either pointer may be null, and without a machine both positions read 0. The horizontal position
// is returned in every case.
int snes_beam_probe_for_audio_trace(int *v, int *h) {
  int vv = g_snes ? g_snes->vPos : 0;
  int hh = g_snes ? g_snes->hPos : 0;
  if (v) *v = vv;
  if (h) *h = hh;
  return hh;
}
