// IPS and BPS patch application, shared by the cartridge's ROM patches and
// the byte-array helpers (ApplyBps).
#pragma once

#include <cstddef>
#include <cstdint>

// ROM patches.  Result codes: 0 ok, 1 not a valid IPS or BPS file, 2 made
// for a different source ROM, 3 result failed its own checksum, 4 result
// exceeds the size limit, 5 out of memory.
enum {
  kRomPatchOk = 0,
  kRomPatchInvalid = 1,
  kRomPatchWrongSource = 2,
  kRomPatchBadChecksum = 3,
  kRomPatchTooLarge = 4,
  kRomPatchNoMemory = 5,
};
const char *snes_rom_patch_status_text(int code);
// 1 IPS, 2 BPS, 0 neither.
int snes_rom_patch_detect(const uint8_t *patch, size_t length);
// On 0 the caller owns *out (free()) holding *outSize bytes.
int snes_rom_patch_apply(const uint8_t *source, size_t sourceSize, const uint8_t *patch,
                         size_t patchSize, size_t limit, uint8_t **out, size_t *outSize);
// A BPS patch alone, as above; allowMetadata 0 refuses a patch carrying any.
// A null source is taken only with sourceSize 0.
int snes_rom_patch_apply_bps(const uint8_t *source, size_t sourceSize, const uint8_t *patch, size_t patchSize,
                             size_t limit, int allowMetadata, uint8_t **out, size_t *outSize);
