// Installed package versions as canonical store-only ZIP archives, their
// SHA-256 digests, and the transfer of a package to an online-play peer.
//
// Two peers must see the same digest for the same package tree, so the
// archive holds nothing but the relative paths and the bytes: no times,
// attributes, directory entries or extra fields, and the files sorted by
// path compared component by component as UTF-16 code units (the order a
// Windows peer gets for the same names).  The result is an ordinary ZIP the
// archive reader accepts, so an exported package can be saved as a
// ".snesmod" file and installed like any other.
//
// Main thread only, like the rest of the mod runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_records.h"

extern "C" {

// The digest of an installed version (null or empty version: the version
// in force) as 64 lower-case hex digits.  1 when the digest is known and,
// for a buffer of non-zero size, fits with its NUL (65 bytes); else 0 and
// no text.  Memoised per id and version until the next initialisation.
int snes_mod_runtime_package_digest_c(const char *package, const char *version, char *digest, size_t digest_size);

// The version's archive in a block from malloc (freed with
// snes_mod_runtime_free_blob_c) through *block and *length, and its digest
// when a buffer is given (at least 65 bytes).  0 with the reason in the
// error buffer and no block.  Neither reads nor fills the digest memo.
int snes_mod_runtime_export_package_c(const char *package, const char *version, void **block, uint32_t *length,
                                      char *digest, size_t digest_size, char *error, size_t error_size);

// Installs an archive received from a peer once its SHA-256 equals `digest`
// (hex, either case), replacing an installed copy of the same id and
// version, rescans the catalog and puts that version in force.  Nothing is
// written to disk when the bytes are missing or the digest differs.
int snes_mod_runtime_install_blob_c(const void *bytes, uint32_t length, const char *digest, char *package,
                                    size_t package_size, char *version, size_t version_size, char *error,
                                    size_t error_size);

}  // extern "C"

namespace DIDEDiroro {

// The canonical archive of every regular file below `directory` into `out`.
// Links to folders are never followed; a link to a regular file inside the
// folder is packed under its own name, one leading outside fails (an export
// must never hand a peer some other file of this disk), one leading nowhere
// is skipped.  FIFOs, devices and sockets are skipped without being opened.
// Limits: 4,096 files, 256 MiB per file and in all, names of 1 to 512 bytes
// of valid UTF-8.  False with the reason in *error (when given).
bool zip_store_tree(const std::filesystem::path &directory, std::vector<uint8_t> &out, std::string *error);

// The digest text of an installed version's archive, through the runtime's
// digest memo (a failure is remembered as well).  False when the version is
// not installed or cannot be packed.
bool package_digest(Runtime &runtime, const std::string &id, const std::string &version, std::string &digest);

// SHA-256 of a byte range as 64 lower-case hex digits.
std::string sha256_hex(const void *data, size_t length);

}  // namespace DIDEDiroro
