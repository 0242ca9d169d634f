// Commit and the active-mods identity.
//
// A commit proves the user's ROM is the verified original the catalog
// targets, validates the selection, hashes everything that makes up the
// active mods into a 32-byte identity, publishes state.toml in one durable
// rename, and only then makes the validation, the identity and `bound`
// current.  Two contexts with one identity have the same target, the same
// enabled features and option values, and byte-identical package and
// resource contents under the same relative names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "modcore/runtime.h"

namespace OvraneMod {

using IdentityStream = std::vector<uint8_t>;

// Appends one element framed as its byte count (unsigned 64-bit, little
// endian) and its bytes, so no two different element sequences give the
// same stream.
void identity_text(IdentityStream &stream, const std::string &text);
void identity_bytes(IdentityStream &stream, const uint8_t *bytes, uint64_t count);

// Appends the content identity of a regular file ("file", its SHA-256) or a
// folder ("directory", the file count, then each file's relative path and
// SHA-256 in byte order of the paths; sub-folders add nothing).  Links,
// file-system roots, devices, more than 4,096 entries, entries deeper than
// 16 levels or more than 256 MiB of files refuse with "Active mod contents
// are linked, unsupported, unreadable or exceed package limits"; a file
// that cannot be hashed passes sha256_file's message.  On false the stream
// may hold a partial element and is to be dropped.
bool identity_content(const std::filesystem::path &path, IdentityStream &stream, std::string *error_out);

// Commits the active context's selection for the ROM at rom_path.  On false
// `error` holds the message (also copied to *error_out when given) and
// `bound`, `identity` and `committed` are as they were.
bool mod_runtime_commit(const std::filesystem::path &rom_path, std::string *error_out);
// UTF-8 form (null: empty path); 1 or 0.
bool internal_mod_runtime_commit_c(const char *rom_path);

}  // namespace OvraneMod
