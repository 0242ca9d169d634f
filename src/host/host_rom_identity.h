// ROM choice: which file to run when the launcher supplies none
// (command-line argument, rom.cfg, a file dialog), checked by the identity
// check (util/rom_identity.h: the verdicts, digests and messages) with the
// player-facing reactions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_descriptor.h"
#include "util/rom_identity.h"

struct SnesRomIdentityRequest {
  const char *expected_sha256;  // hexadecimal; null or empty = no check
  const SnesRomRevision *revisions;
  int32_t revision_count;
  const char *game_name;
  const char *note;
};

// rom.cfg beside the executable (or in the working folder when that path
// cannot be built): one line, the last accepted ROM's absolute path.
bool didediroro_rom_cache_read(char *buffer, size_t capacity);
bool didediroro_rom_cache_write(const char *path);

// The open-file dialog ("Select SNES ROM"); true when the player chose a file.
bool didediroro_pick_rom_file(char *buffer, size_t capacity);
// The dialog behind didediroro_pick_rom_file and the resolution: 1 chosen,
// 0 cancelled, -1 no dialog on this system.  Tests and the host replace it;
// null restores the platform's (-1 where it has no dialog program).
typedef int HostRomPicker(char *buffer, size_t capacity);
void didediroro_set_rom_picker(HostRomPicker *picker);
bool didediroro_rom_picker_available();

// Why the file cannot be run as a ROM (RomFileRefusal: too small or too
// large, not a regular file, a 7-Zip, RAR or gzip archive, a ZIP archive
// without exactly one ROM of a ROM's size that expands whole), empty when
// it may be one.  Such a file is refused however it was chosen, and the
// launcher refuses it first through the host's reader.
std::string snes_rom_file_refusal(const char *path);
// The refusal on standard error: "[Launcher] Refused '<path>': <reason>",
// the path quoted (QuotedPath).
void snes_rom_announce_refusal(const char *path, const std::string &reason);
// What the last refusal said, for an exit line ("ROM refused: '<path>':
// <reason>", "ROM cannot be opened: '<path>': <why>", or that the path is
// too long); "" when none since the last resolution began.
const char *snes_rom_last_refusal();

// The check with the player-facing reactions; true when the path may be used.
// A file that cannot be a ROM, and one that cannot be opened at all, is
// refused in both modes; with accept_anyway the latter is told only as
// "[Launcher] Cannot open '<path>': the file does not exist" (or why it
// cannot be read).  The image judged goes to *image when given and the
// result is true, so what runs is what was checked.
bool validate_identity(const char *path, bool accept_anyway, const SnesRomIdentityRequest *request);
bool validate_identity_image(const char *path, bool accept_anyway, const SnesRomIdentityRequest *request,
                             SnesRomImage *image);
// Chooses the ROM: the first argv[1..] that is neither empty nor an option
// (verified, refused only when it cannot be a ROM or cannot be opened), else
// rom.cfg, else the dialog (both verified strictly, the dialog reopening
// while the check refuses).  The accepted path is written to rom.cfg.
// False when no ROM was chosen.
bool didediroro_launcher_resolve_rom_identity(int argc, const char *const *argv, char *out, size_t capacity,
                                              const SnesRomIdentityRequest *request);
// The same choice, handing the image the check read to *image and leaving
// rom.cfg alone: the caller remembers the path once the ROM has loaded.
bool didediroro_launcher_resolve_rom_image(int argc, const char *const *argv, char *out, size_t capacity,
                                           const SnesRomIdentityRequest *request, SnesRomImage *image);

// Older resolution entry points, the same choice of file with simpler
// checks.  By a CRC-32 of the image (0 = no check; an argument that differs
// is loaded after a warning):
bool didediroro_launcher_resolve_rom(int argc, const char *const *argv, char *out, size_t capacity,
                                     uint32_t expected_crc32);
// By one 32-byte SHA-256 (null = no check), through validate_identity:
bool didediroro_launcher_resolve_rom_sha256(int argc, const char *const *argv, char *out, size_t capacity,
                                            const uint8_t *expected_sha256);
// By a list of 32-byte SHA-256 digests: only an unreadable file is refused
// (the dialog reopens); an unmatched one is loaded after a warning.
bool didediroro_launcher_resolve_rom_sha256_multi(int argc, const char *const *argv, char *out, size_t capacity,
                                                  const uint8_t (*digests)[32], int count);
// Their image functions; digests are taken without the copier header.
// The whole file with its copier header dropped (malloc'd; null with
// "[Launcher] Cannot open" when it cannot be read).
uint8_t *rom_image_load(const char *path, size_t *size);
bool didediroro_rom_is_readable(const char *path);
// True when the image has the CRC-32 or SHA-256 (0 or null: no check);
// a mismatch is printed and, where a dialog exists, shown in a box.
bool didediroro_rom_verify_crc32(const char *path, uint32_t expected);
bool didediroro_rom_verify_sha256(const char *path, const uint8_t *expected);
// Index of the digest the image has, -1 (printed) when none.
int didediroro_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count);

