// manifest.toml and the mod runtime's shared text and file routines.
//
// The manifest language looks like TOML but is its own line format:
//   - '#' outside a double-quoted string starts a comment (a backslash inside
//     a string hides the next character from the scan);
//   - lines are trimmed, empty ones skipped, every physical line counted;
//   - "[[ name ]]" starts a section; anything else is key = value, split at
//     the first '=';
//   - strings are double-quoted with the escapes \" \\ \n \r \t.
// Manifests come from downloaded archives: every input ends in one of the
// reader's texts or in a checked package, never in a half-accepted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_records.h"
#include "util/mod_rules.h"
#include "util/mod_text.h"

namespace DIDEDiroro {

// Reads and checks one manifest into `package` (pass a default one); on
// false *error (when given) holds the first failure and the package is to
// be discarded.  directory and builtin are the caller's to set.
bool read_manifest(const std::filesystem::path &path, Package &package, std::string *error);
// The same over manifest text already in memory.
bool read_manifest_text(const std::string &text, Package &package, std::string *error);

// Option values, as the option setter, the manifest's defaults and the
// mod-set check test them; *message gets "<label> must be true or false",
// "<label> has an unknown choice" or "<label> is outside its allowed range".
using ModRules::validate_option_value;

// 1-96 of a-z 0-9 . _ -, not starting or ending with '.' (the shared rule
// as it stands: the mod runtime refuses no device names).
using ModRules::valid_id;
// The shared text rules (util/mod_text.h): trimming, the comment cut shared
// with state.toml, the value parsers (each takes the raw value text),
// "package/feature" reference lists, quoting and the digest text form.
using ModText::parse_bool;
using ModText::parse_int;
using ModText::parse_requirements;
using ModText::parse_string;
using ModText::quote_toml;
using ModText::strip_comment;
using ModText::trim;
using ModText::valid_sha256;

// Decimal, 0x hexadecimal or 0-led octal below 2^32, optionally quoted.
bool parse_hex_u32(const std::string &text, uint32_t &out);
// A whole regular file (opened without blocking on a FIFO or device), at
// most max_size bytes (256 MiB unless a caller states less).  *error:
// "cannot open <path>", "archive is too large", "cannot read <path>".
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, std::string *error,
               uint64_t max_size = 268435456);
// The file's SHA-256 as 64 lower-case hex digits; a 512-byte copier header
// (length at least 512 and 512 modulo 32,768) is left out, as manifests'
// digests are made.
bool sha256_file(const std::filesystem::path &path, std::string &hex, std::string *error);
// The same for a ROM file, which may be a ZIP archive holding the ROM: the
// digest is then the ROM's, read as the program runs it (ReadRomFile, from
// the archive's directory and its one entry); an archive it refuses fails
// with the reason as a sentence.
bool sha256_rom_file(const std::filesystem::path &path, std::string &hex, std::string *error);
std::string hex32(const uint8_t *bytes);  // 32 digest bytes as 64 hex digits

// Little-endian appends.
void put16(std::vector<uint8_t> &bytes, uint16_t value);
void put32(std::vector<uint8_t> &bytes, uint32_t value);

// Copies an error text into a caller's buffer, truncated and NUL-terminated;
// nothing when buffer is null or size is 0.
void copy_error_text(const std::string &text, char *buffer, size_t size);

}  // namespace DIDEDiroro
