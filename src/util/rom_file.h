// The bytes of a ROM file as the machine takes them: the file itself, or the
// one ROM inside a ZIP archive, since a download often arrives zipped and a
// player names the archive as it came.
//
// One rule decides which files can be a ROM at all, and every place that
// offers, remembers or runs a ROM asks it (RomFileRefusal): a regular file
// of at least one 32 KiB bank and at most what a cartridge board addresses
// (kCartMaxImageSize, besides a 512-byte copier header) that is no archive
// of a kind the program cannot open (7-Zip, RAR, gzip), or a ZIP archive
// holding exactly one .sfc or .smc file of such a size that expands whole,
// matches its CRC-32 and is no archive itself.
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
// not count), judged as the file reader judges it: its declared size under
// the size rule before it is inflated, and no archive inside.  False with
// the reason in *why, the file reader's clause, when the archive cannot be
// read or holds no such ROM or more than one.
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
// The archive the rule takes the file for by its first bytes: "ZIP" (read
// for its one ROM) or one it cannot open ("7-Zip", "RAR", "gzip"); null
// for none, or when the file cannot be opened.  A refused file of a kind
// is an archive, not a ROM, whatever the clause says is wrong with it.
const char *RomFileArchiveKind(const char *path);

// How many files this process has opened to judge by the rule (every
// RomFileRefusal and ReadRomFile that found a file): each such judgement
// reads the file, or an archive's directory and its one entry expanded.
// Tests read it to count what an operation reads.
uint64_t RomFileJudgements();

// The file's bytes, or for a ZIP archive those of the ROM inside it;
// malloc'd with a NUL after them.  Null with the reason in *why when the
// file cannot be read or RomFileRefusal refuses it (its clause).
// *from_archive, when given, tells that the bytes came out of an archive;
// *refused, after null, tells a file the rule refuses from one that could
// not be opened at all; *archive gets RomFileArchiveKind's answer from this
// same read (null when the file could not be opened).
uint8_t *ReadRomFile(const char *path, size_t *size, std::string *why, bool *from_archive,
                     bool *refused = nullptr, const char **archive = nullptr);
