// Coverage capture of interpreter fallbacks: the identity the machine sets
// at start-up and the audio trace's beam probe.  The setting, journal,
// manifest and cost tables come with the coverage work.
#pragma once

#include <cstdint>

typedef const char *CoverageEntryProbe(uint32_t pc, int mode);
typedef void CoverageCheckpointHook();

void tier2_capture_set_identity(const char *romDigest, const char *module,
                                const char *programDigest, const char *mapper);
void tier2_capture_set_build_digest(const char *text);
bool tier2_capture_has_identity();
void tier2_capture_set_checkpoint_hook(CoverageCheckpointHook *fn);
void tier2_capture_set_entry_probe(CoverageEntryProbe *fn);
void Tier2CoverageReset();
// Periodic checkpoint after every frame.
void Tier2CoverageTick();
// The game's default for capture (from its table).
void tier2_capture_set_default_enabled(bool on);
void Tier2CoverageWriteDefaultManifest(const char *title);
// Writes the default manifest for the game title (checkpoint and exit hook).
void rtl_write_tier2_coverage_manifest();
// The machine's scanline and horizontal position; returns the position.
int snes_beam_probe_for_audio_trace(int *v, int *h);
