// The bytes of a ROM file as the machine takes them: the file itself, or the
// one ROM inside a ZIP archive, since a download often arrives zipped and a
// player names the archive as it came.
//
// One rule decides which files can be a ROM at all, and every place that
// offers, remembers or runs a ROM asks it (RomFileRefusal): a regular file
// of at least one 32 KiB bank and at most what a cartridge board addresses
// (kCartMaxImageSize, besides a 512-byte copier header) that is no archive
// of a kind the program cannot open (7-Zip, RAR), or a ZIP archive holding
// exactly one .sfc or .smc file of such a size that expands whole and
// matches its CRC-32.
//
// An archive is read from its end: the end record, the directory, then the
// one entry, each by a seek, so what a start holds is about the ROM's size
// whatever the archive's.  The same steps read an archive already in
// memory (ExtractRomFromZip), so the two never list one archive apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The one .sfc or .smc file inside a ZIP archive (stored or deflated, its
// CRC-32 checked; the files a Mac adds under "__MACOSX/" or as "._name" do
// not count).  False with the reason in *why when the archive cannot be
// read or holds no ROM or more than one.  The ROM's size is not judged
// here: the launcher library serves consoles of every size.
bool ExtractRomFromZip(const std::vector<uint8_t> &archive, std::vector<uint8_t> &rom, std::string *why);

// Why the file cannot be run as a ROM, as a clause that follows
// "Refused '<path>': " ("100 bytes is too small for a ROM (at least 32768)");
// empty when it may be one.  A file that cannot be opened at all (gone, no
// permission) is not judged: its reader says so.  A plain file is judged
// by its size and first bytes; a ZIP archive by the ROM inside it, read and
// expanded as ReadRomFile would (its declared size is judged first, so a
// huge entry is refused before a byte of it is inflated).
std::string RomFileRefusal(const char *path);
// The clause as a sentence of its own: capital first letter, full stop.
std::string RomRefusalSentence(const std::string &reason);

// The file's bytes, or for a ZIP archive those of the ROM inside it;
// malloc'd with a NUL after them.  Null with the reason in *why when the
// file cannot be read or RomFileRefusal refuses it (its clause).
// *from_archive, when given, tells that the bytes came out of an archive;
// *refused, after null, tells a file the rule refuses from one that could
// not be opened at all.
uint8_t *ReadRomFile(const char *path, size_t *size, std::string *why, bool *from_archive,
                     bool *refused = nullptr);
