#include "util/rom_file.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "util/text_util.h"
#include "util/zip.h"

namespace {

bool ends_with_rom_extension(const std::string &name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return tail == ".sfc" || tail == ".smc";
}

// The resource forks and folders a Mac writes into the archives it makes.
bool mac_extra(const std::string &name) {
  size_t slash = name.rfind('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return name.rfind("__MACOSX/", 0) == 0 || last.rfind("._", 0) == 0;
}

}  // namespace

bool ExtractRomFromZip(const std::vector<uint8_t> &archive, std::vector<uint8_t> &rom, std::string *why) {
  try {
    std::vector<ovrane::mods::ZipEntry> entries;
    std::string error;
    if (!ovrane::mods::parse_zip(archive, entries, &error)) {
      if (why) *why = error;
      return false;
    }
    const ovrane::mods::ZipEntry *found = nullptr;
    size_t count = 0;
    for (const ovrane::mods::ZipEntry &e : entries) {
      if (e.is_directory || mac_extra(e.name) || !ends_with_rom_extension(e.name)) continue;
      count++;
      found = &e;
    }
    if (count != 1) {
      if (why)
        *why = count == 0 ? "the ZIP archive holds no .sfc or .smc file"
                          : "the ZIP archive holds " + std::to_string(count) +
                                " .sfc or .smc files; extract the one to play";
      return false;
    }
    std::vector<uint8_t> scratch;
    const uint8_t *data = nullptr;
    if (!OvraneMod::read_zip_entry(archive, *found, scratch, data, &error)) {
      if (why) *why = error;
      return false;
    }
    rom.assign(data, data + found->uncompressed_size);
    return true;
  } catch (const std::exception &e) {
    if (why) *why = std::string("the ZIP archive cannot be read: ") + e.what();
    return false;
  }
}

uint8_t *ReadRomFile(const char *path, size_t *size, std::string *why, bool *from_archive) {
  if (from_archive) *from_archive = false;
  size_t length = 0;
  uint8_t *bytes = path ? ReadWholeFile(path, &length) : nullptr;
  if (!bytes) {
    if (why) *why = "the file cannot be read";
    return nullptr;
  }
  const char *kind = ArchiveKindOf(bytes, length);
  if (!kind || strcmp(kind, "ZIP") != 0) {
    if (size) *size = length;
    return bytes;
  }
  std::vector<uint8_t> archive(bytes, bytes + length), rom;
  free(bytes);
  if (!ExtractRomFromZip(archive, rom, why)) return nullptr;
  uint8_t *out = static_cast<uint8_t *>(malloc(rom.size() + 1));
  if (!out) {
    if (why) *why = "out of memory";
    return nullptr;
  }
  if (!rom.empty()) memcpy(out, rom.data(), rom.size());
  out[rom.size()] = 0;
  if (size) *size = rom.size();
  if (from_archive) *from_archive = true;
  return out;
}
