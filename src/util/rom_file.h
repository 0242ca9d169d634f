// The bytes of a ROM file as the machine takes them: the file itself, or the
// one ROM inside a ZIP archive, since a download often arrives zipped and a
// player names the archive as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The one .sfc or .smc file inside a ZIP archive (stored or deflated, its
// CRC-32 checked; the files a Mac adds under "__MACOSX/" or as "._name" do
// not count).  False with the reason in *why when the archive cannot be
// read or holds no ROM or more than one.
bool ExtractRomFromZip(const std::vector<uint8_t> &archive, std::vector<uint8_t> &rom, std::string *why);

// The file's bytes (as ReadWholeFile), or for a ZIP archive those of the
// ROM inside it; malloc'd with a NUL after them.  Null with the reason in
// *why when the file cannot be read or the archive holds no single ROM.
// *from_archive, when given, tells that the bytes came out of an archive.
uint8_t *ReadRomFile(const char *path, size_t *size, std::string *why, bool *from_archive);
