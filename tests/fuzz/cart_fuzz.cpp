// libFuzzer target for the cartridge loader: header scoring, copier headers,
// board and coprocessor choice, SRAM sizing and the mapping of every bank.
// The input is the ROM image.  When the machine takes it, every bank is read
// through the cartridge at the addresses where mappings change, and through
// the ROM pointer lookup; ASan reports any read outside the image or SRAM.
#include <cstdint>

#include "machine/cart.h"
#include "machine/snes.h"

namespace {

// Offsets inside a bank where the LoROM, HiROM, SRAM and register windows
// begin or end.
const uint16_t kProbe[] = {0x0000, 0x1FFF, 0x2000, 0x3000, 0x5FFF, 0x6000, 0x7FFF, 0x8000, 0xBFFF, 0xFFFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Snes *snes = SnesInit(data, size);
  if (!snes) return 0;
  Cart *cart = snes->cart;
  volatile uint8_t sink = 0;
  for (int bank = 0; bank < 256; bank++) {
    for (uint16_t a : kProbe) {
      sink = sink + cart_read(cart, uint8_t(bank), a);
      if (const uint8_t *p = cart_getRomPtr(cart, uint8_t(bank), a)) sink = sink + *p;
      cart_write(cart, uint8_t(bank), a, 0x5A);
    }
  }
  snes_free(snes);
  g_snes = nullptr;
  return 0;
}
