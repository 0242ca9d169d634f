// ZIP archive reader for mod packages.  The archive is held whole in memory;
// parse_zip lists its central directory and refuses anything unsupported or
// unsafe, extract_zip writes the listed entries below a destination directory.
//
// Supported: one disk, no ZIP64, entries stored or deflated, no encryption, at
// most 4,096 entries and 256 MiB expanded in total.  Failures return false and
// put the reason in *error (when error is not null); nothing is logged here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovrane::mods {

// One accepted central-directory entry.
struct ZipEntry {
  std::string name;  // UTF-8, backslashes turned into slashes; a directory keeps its trailing slash
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;   // from the central directory
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;  // from the start of the archive
  bool is_directory = false;         // the stored name ended with a slash
};

// Appends the archive's entries to `entries` (pass it empty) in directory order.
// After false the list holds the entries accepted before the refusal and is
// not to be used.
bool parse_zip(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries,
               std::string *error);

// Writes `entries` (as parse_zip listed them from `archive`) below
// `destination`, a UTF-8 path created with its missing parents.  Every entry's
// CRC-32 is checked before its file is created.  Files are created exclusively
// and no symbolic link met inside the destination is followed.  On failure
// everything this call created is removed again, the destination included when
// the call created it.  With stopped given, it is asked before each entry: a
// stop ends the extraction as a failure ("stopped"), so a stop of the
// program is heard between entries of a large archive.
bool extract_zip(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries,
                 const std::string &destination, std::string *error, int (*stopped)(void) = nullptr);

}  // namespace ovrane::mods

// The mod core's internal entry points; the public functions above forward here.
namespace OvraneMod {

using ovrane::mods::ZipEntry;

bool parse_zip_impl(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries,
                    std::string *error);
bool extract_zip_impl(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries,
                      const std::string &destination, std::string *error, int (*stopped)(void) = nullptr);

// The entry-name rule: a relative UTF-8 name of 1 to 512 bytes whose every
// component is a name Windows and Linux both accept as an ordinary file (no
// "." or "..", no drive prefix, no device names, no reserved characters, no
// trailing dot or space).  A directory's one trailing slash is allowed.
bool safe_archive_name(const std::string &name);

// The expanded bytes of one file entry, checked against its CRC-32.  A stored
// entry is returned where it lies in `archive`; a deflated one is decoded into
// `scratch`.  On failure *error gets the refusal text.
bool read_zip_entry(const std::vector<uint8_t> &archive, const ZipEntry &entry,
                    std::vector<uint8_t> &scratch, const uint8_t *&data, std::string *error);

}  // namespace OvraneMod
