// libFuzzer target for the rule of what can be a ROM and its file reader.
// The input is written to a file, which is then judged (RomFileRefusal),
// read (ReadRomFile) and checked by the host's identity check; the three
// must agree: the rule refuses what the reader refuses, with the same
// reason, and the check names the bytes the reader gives by their SHA-256,
// or refuses them as well, as an archive exactly when the file is one (and
// the bytes it gives are never called an archive).  A
// ZIP archive is also read from memory (ExtractRomFromZip), which must
// take the same ROM as the file reader or refuse it for the same reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_rom_identity.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool same(const char *a, const char *b) { return a == b || (a && b && !strcmp(a, b)); }

// The working folder is the target's own run folder (scripts/fuzz).
const char kPath[] = "rom_file_fuzz.input";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(kPath, "wb");
  if (!f) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;

  const std::string refusal = RomFileRefusal(kPath);
  size_t rom_size = 0;
  std::string why;
  bool zipped = false, refused = false;
  const char *archive = nullptr;
  uint8_t *rom = ReadRomFile(kPath, &rom_size, &why, &zipped, &refused, &archive);
  check((rom == nullptr) == refused);
  check(refused == !refusal.empty());
  if (refused) check(why == refusal);
  if (rom) check(rom[rom_size] == 0 && (zipped || rom_size == size));
  // Only a ZIP archive gives bytes out of an archive, and none other is read.
  const char *kind = RomFileArchiveKind(kPath);
  const bool is_zip = kind && !strcmp(kind, "ZIP");
  check(same(kind, archive));
  if (rom) check(zipped == is_zip && (!kind || is_zip));

  static const SnesRomRevision kRows[] = {
      {"Retail", "0000000000000000000000000000000000000000000000000000000000000001", nullptr, nullptr, nullptr},
      {"Proto", nullptr, nullptr, "00000000", "A note."}};
  SnesRomIdentityResult r;
  char message[512];
  int verdict = snes_rom_identity_check_file(kPath, kRows, 2, kRows[0].sha256, "Fuzz", "Note.", &r, message,
                                             sizeof message);
  check(memchr(message, 0, sizeof message) != nullptr);
  if (rom) {
    const size_t skip = rom_size % 1024 == 512 ? 512 : 0;
    uint8_t digest[32];
    sha256_compute(rom + skip, rom_size - skip, digest);
    char hex[65];
    HexBytes(digest, 32, hex, false);
    check(!strcmp(r.sha256, hex));
    // What the reader gives is never an archive by the check's rule: the
    // reader refuses every file the rule takes for one it cannot open.
    check(verdict == r.verdict && verdict >= kRomVerified && verdict < kRomArchive);
  } else {
    check(verdict == (archive ? kRomArchive : kRomUnreadable) && r.sha256[0] == 0);
    check(same(r.archive_kind, archive));
  }

  if (is_zip) {
    std::vector<uint8_t> in_memory;
    std::string memory_why;
    const bool ok = ExtractRomFromZip(std::vector<uint8_t>(data, data + size), in_memory, &memory_why);
    if (rom)
      check(ok && in_memory.size() == rom_size && !memcmp(in_memory.data(), rom, rom_size));
    else
      check(!ok && memory_why == refusal);
  }
  free(rom);
  return 0;
}
