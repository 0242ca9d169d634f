// Frame-at-once HDMA stepper.
#include "machine/simple_hdma.h"

#include "machine/cart.h"
#include "machine/dma.h"
#include "machine/snes.h"
#include "ppu/ppu.h"

// Host memory behind a 24-bit address, with the end of the block it lies
// in: WRAM (banks $7E/$7F and the low mirror), else the ROM image.  Null
// when the address reaches neither.
static const uint8_t *resolve(uint8_t bank, uint16_t address, const uint8_t **end) {
  bool low_mirror = !(bank & 0x40) && address < 0x2000;
  if ((bank & 0xFE) == 0x7E || low_mirror) {
    *end = g_ram + kWramSize;
    return g_ram + ((bank & 0xFE) == 0x7E ? (bank & 1u) << 16 | address : address);
  }
  // Only mapped ROM: the off-rails fallback of the ROM pointer would hand
  // out the image's first bytes for an I/O or open-bus address.
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom) return nullptr;
  const uint8_t *p = cart_getRomPtr(cart, bank, address);
  if (!p || p < cart->rom || p >= cart->rom + cart->romSize) return nullptr;
  *end = cart->rom + cart->romSize;
  return p;
}

void SimpleHdma_Init(SimpleHdma *h, const DmaChannel *c) {
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  *h = SimpleHdma{};
  if (!c || !c->hdmaActive) return;
  h->mode = static_cast<uint8_t>(c->indirect << 6 | (c->mode & 7));
  h->bAdr = c->bAdr;
  h->indBank = c->indBank;
  h->table = resolve(c->aBank, c->aAdr, &h->tableEnd);
}

static void end_channel(SimpleHdma *h) { h->table = h->data = nullptr; }

void SimpleHdma_DoLine(SimpleHdma *h) {
  if (!h->table) return;
  if ((h->counter & 0x7F) && !(h->counter & 0x80)) {
    h->counter--;
    return;
  }
  const bool indirect = h->mode & 0x40;
  if (!(h->counter & 0x7F)) {
    if (h->table >= h->tableEnd || !*h->table) return end_channel(h);
    h->counter = *h->table++;
    if (indirect) {
      if (h->tableEnd - h->table < 2) return end_channel(h);
      uint16_t address = static_cast<uint16_t>(h->table[0] | h->table[1] << 8);
      h->table += 2;
      h->data = resolve(h->indBank, address, &h->dataEnd);
      if (!h->data) return end_channel(h);
    }
  }
  const uint8_t mode = h->mode & 7, n = kDmaTransferLength[mode];
  const uint8_t *&src = indirect ? h->data : h->table;
  const uint8_t *end = indirect ? h->dataEnd : h->tableEnd;
  if (end - src < n) return end_channel(h);
  Ppu *ppu = g_snes && g_snes->ppu ? g_snes->ppu : g_ppu;
  uint8_t was = g_ppu_wlog_src;
  g_ppu_wlog_src = 2;
  for (uint8_t j = 0; j < n; j++)
    if (ppu) ppu_write(ppu, static_cast<uint8_t>(h->bAdr + kDmaBAdrOffsets[mode][j]), src[j]);
  g_ppu_wlog_src = was;
  src += n;
  h->counter--;
}
