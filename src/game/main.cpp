// Process entry.  Until the desktop host exists, the program loads the ROM
// named on the command line (or the embedded demo ROM) and reports what it
// found in the cartridge header.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/demo_rom.h"

static bool readFile(const char *path, std::vector<uint8_t> &out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int main(int argc, char **argv) {
  std::vector<uint8_t> rom;
  const char *name = "embedded demo ROM";
  if (argc > 1) {
    name = argv[1];
    if (!readFile(argv[1], rom)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
  } else {
    rom.assign(g_demo_rom, g_demo_rom + g_demo_rom_size);
  }
  size_t hdr = rom.size() >= 0x10000 && (rom[0xFFD5] & 0xEF) == 0x21 ? 0xFFC0 : 0x7FC0;
  if (rom.size() < hdr + 0x40) {
    std::fprintf(stderr, "%s: too small for a cartridge header\n", name);
    return 1;
  }
  std::string title(reinterpret_cast<const char *>(&rom[hdr]), 21);
  std::printf("%s: %zu bytes, title \"%s\", map $%02X, checksum $%04X\n", name, rom.size(), title.c_str(),
              rom[hdr + 0x15], rom[hdr + 0x1E] | rom[hdr + 0x1F] << 8);
  return 0;
}
