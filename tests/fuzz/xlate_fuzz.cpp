// libFuzzer target for the translation-table reader and the apply passes.
// The input is a table's text, read through the in-memory loader; a table
// that loads is then applied to a small machine in two languages, so any
// patch address, guard or length that escapes the ROM image, work RAM or
// VRAM is reported by ASan.
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/snes_text_xlate.h"
#include "machine/snes.h"

namespace {

// A 32 KiB LoROM image with a plausible header: enough for a machine.
Snes *Machine() {
  static Snes *snes = [] {
    std::vector<uint8_t> rom(0x8000, 0);
    memcpy(&rom[0x7FC0], "XLATE FUZZ           ", 21);
    rom[0x7FD5] = 0x20;  // LoROM
    rom[0x7FD7] = 0x05;  // 32 KiB
    rom[0x7FDC] = 0xFF;  // checksum complement
    rom[0x7FDD] = 0xFF;
    rom[0x7FFC] = 0x00;  // reset vector $8000
    rom[0x7FFD] = 0x80;
    return SnesInit(rom.data(), rom.size());
  }();
  return snes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Machine();
  if (snes_text_xlate_init_text_c("fuzz", reinterpret_cast<const char *>(data), size, "en")) {
    snes_text_xlate_on_frame_c();
    snes_text_xlate_on_vram_write_c(0);
    snes_text_xlate_set_language_c("es");
    snes_text_xlate_on_frame_c();
  }
  char json[64];
  snes_text_xlate_debug_json_c("stats", json, sizeof json);
  snes_text_xlate_identity_c(json, sizeof json);
  (void)snes_text_xlate_last_error_c();
  return 0;
}
