// The ROM identity check: hashing an image (SHA-256, SHA-1, CRC-32), sorting
// it into one of five verdicts against a game's table of known revisions
// with a message for the player, and the description of a ROM's internal
// header.  The host's ROM choice and the mod runtime's ROM requirements both
// judge files by it.
//
// The copier header rule holds throughout: an image whose size modulo 1,024
// is 512 starts with a 512-byte copier header, and digests, header search
// and checksum are taken without it, so a headered .smc and a headerless
// .sfc of one dump have one identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One row of a game's table of known ROM revisions.  Digests are
// hexadecimal texts (either case); any of them may be null or empty.
struct SnesRomRevision {
  const char *name;    // e.g. the display name with its region
  const char *sha256;  // 64 digits
  const char *sha1;    // 40 digits
  const char *crc32;   // 8 digits
  const char *note;    // shown after a wrong-ROM message
};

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
// The check of a file whatever the expected SHA-256, on one read, so the
// verdict names the bytes that run.  A file that cannot be a ROM also gets
// the rule's reason in *refusal (a clause; empty otherwise) when asked; one
// that cannot be opened gets verdict 4 with its own sentence.  The image
// goes to *image when asked for (data null when none was read), else it is
// freed.
int snes_rom_identity_check_read(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected_sha256, const char *game_name, const char *note,
                                 SnesRomIdentityResult *result, char *message, size_t capacity,
                                 SnesRomImage *image, std::string *refusal);
// True when a plausible internal header was found and described (long form).
bool snes_rom_describe_header(const uint8_t *data, size_t size, char *buffer, size_t capacity);
// Index of the first row whose SHA-256 equals hex (letter case ignored), -1.
int snes_rom_revision_find_sha256(const SnesRomRevision *revisions, int count, const char *sha256_hex);
// Every non-empty digest of the row equals the given one, and it has one.
bool snes_rom_revision_matches(const SnesRomRevision *row, const char *sha256_hex, const char *sha1_hex,
                               const char *crc32_hex);

// The title of a verdict as the messages show it.
const char *snes_rom_verdict_title(int verdict);
