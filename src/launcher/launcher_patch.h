// ROM patches: the IPS, IPS32 and BPS appliers, the chosen patch of the
// working settings, the patched-ROM cache prepared at PLAY, and the MSU-1
// patch offer.
//
// The appliers return 1 with a new malloc'd image in *out (the caller
// frees it) or 0 with nothing allocated; the source is never modified and
// may be empty.  No output above kRomPatchMaxOutput bytes is ever
// allocated: a patch asking for more is rejected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"

extern "C" {

enum { kRomPatchMaxOutput = 64 << 20 };

// 0 unknown, 1 IPS ("PATCH"), 2 IPS32 ("IPS32"), 3 BPS ("BPS1").
int ips_detect_format(const uint8_t *patch, size_t size);
// Dispatches by magic to ips_apply or bps_apply; an unknown magic fails.
int rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                    uint8_t **out, size_t *out_size);
// IPS or IPS32.  A patch that ends at a record boundary without its end
// marker is accepted; bytes after the marker are ignored.
int ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size);
// BPS with its three CRC-32 checks; metadata is skipped.
int bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size);

// Only when the descriptor offers ROM patches: stores the path (null: "")
// and enables it when non-empty; drops a prepared image and the status.
void launcher_model_set_rom_patch(LauncherModel *model, const char *path);
// Forgets the chosen patch, its recorded digests and the prepared image.
void launcher_model_clear_rom_patch(LauncherModel *model);
// Flips the enable flag (dropping a prepared image), or asks for a file.
void launcher_model_toggle_rom_patch(LauncherModel *model);
// Prepares the patched image in the content-addressed cache
// "<cache>/<rom sha1>-<patch sha1><ext>" when a patch is enabled; 1 ready
// to launch (also when no patch applies), 0 failed with rom_patch_status
// set and no partial cache file left.
int launcher_model_prepare_rom_patch(LauncherModel *model);

// Writes "<name>.msu1<ext>" beside the chosen ROM with the descriptor's
// MSU-1 IPS patch applied, and chooses it; the chosen file is never
// modified, and a failed write leaves an earlier image whole.
void launcher_model_apply_msu1_patch(LauncherModel *model);
// Declines the pending MSU-1 offer for this run.
void launcher_model_skip_msu1_patch(LauncherModel *model);

}  // extern "C"
