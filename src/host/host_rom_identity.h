// ROM choice and identity: which file to run when the launcher supplies
// none (command-line argument, rom.cfg, a file dialog), the identity check
// that hashes an image and sorts it into one of five verdicts with a message
// for the player, and the description of a ROM's internal header.
//
// The copier header rule holds throughout: an image whose size modulo 1,024
// is 512 starts with a 512-byte copier header, and digests, header search
// and checksum are taken without it, so a headered .smc and a headerless
// .sfc of one dump have one identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_descriptor.h"

enum SnesRomVerdict : int32_t {
  kRomVerified = 0,
  kRomWrong = 1,          // a known revision that is not the expected one
  kRomNotRecognized = 2,
  kRomArchive = 3,        // an archive instead of a ROM
  kRomUnreadable = 4,     // unreadable or empty
};

struct SnesRomIdentityResult {
  int32_t verdict;
  const char *archive_kind;  // "ZIP", "7-Zip", "RAR", "gzip" or null
  int32_t matched;           // index of the matched revision row, -1 = none
  char sha256[65];           // lower-case hexadecimal
  char sha1[41];             // lower-case hexadecimal
  char crc32[9];             // upper-case hexadecimal
};

struct SnesRomIdentityRequest {
  const char *expected_sha256;  // hexadecimal; null or empty = no check
  const SnesRomRevision *revisions;
  int32_t revision_count;
  const char *game_name;
  const char *note;
};

// The bytes a check read and judged, which are the bytes that run: the file
// itself, or the one ROM inside a ZIP archive (ReadRomFile).  data is
// malloc'd (null when none); snes_rom_image_free releases it and clears
// the record.
struct SnesRomImage {
  uint8_t *data;
  size_t size;
  bool from_archive;
};
void snes_rom_image_free(SnesRomImage *image);

// The expected SHA-256 of a build made without the game's digest is 64
// zeros: the digest is unknown, so no file is the game (every one gets the
// other-ROM verdict, its messages naming no digest).  Known: 64 hexadecimal
// digits other than that placeholder.
bool snes_rom_digest_unknown(const char *hex);
bool snes_rom_digest_known(const char *hex);

// The messages' long form applies when a game name is given, the short form
// when it is null.  result and message are optional.
int snes_rom_identity_check_image(const uint8_t *data, size_t size, const SnesRomRevision *revisions, int count,
                                  const char *expected_sha256, const char *game_name, const char *note,
                                  SnesRomIdentityResult *result, char *message, size_t capacity);
// The same on a file as ReadRomFile reads it (for a ZIP archive, the ROM
// inside it); with no expected SHA-256 the file is not even opened.  A file
// that cannot be a ROM gets no digests and the rule's reason as a sentence:
// verdict 3 with its kind when it is an archive (7-Zip, RAR, gzip, or a ZIP
// archive without one ROM that expands whole; the short form of the first
// three is the image check's), else verdict 4.
int snes_rom_identity_check_file(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected_sha256, const char *game_name, const char *note,
                                 SnesRomIdentityResult *result, char *message, size_t capacity);
// True when a plausible internal header was found and described (long form).
bool snes_rom_describe_header(const uint8_t *data, size_t size, char *buffer, size_t capacity);
// Index of the first row whose SHA-256 equals hex (letter case ignored), -1.
int snes_rom_revision_find_sha256(const SnesRomRevision *revisions, int count, const char *sha256_hex);
// Every non-empty digest of the row equals the given one, and it has one.
bool snes_rom_revision_matches(const SnesRomRevision *row, const char *sha256_hex, const char *sha1_hex,
                               const char *crc32_hex);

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

// The title of a verdict as the messages show it.
const char *snes_rom_verdict_title(int verdict);
