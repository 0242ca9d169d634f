// DMA unit.  Sections: tables and switches; creation, reset and registers;
// moving one byte; general DMA (start, timed run, stepped run); HDMA (enable,
// frame set-up, line step); the snapshot section.
#include "machine/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/cart.h"
#include "machine/saveload.h"
#include "machine/snes.h"

// Source of the picture-unit accesses a transfer makes.
enum : uint8_t { kSrcCpu = 0, kSrcDma = 1, kSrcHdma = 2 };

// DIDEDIRORO_DMA_DEBUG: set to anything, read once.
static bool debug_switch() {
  static int cached = -1;
  if (cached < 0) cached = std::getenv("DIDEDIRORO_DMA_DEBUG") ? 1 : 0;
  return cached == 1;
}

// One bounded diagnostic counter per kind of line.
static bool debug_line(int *count, int limit) {
  if (!debug_switch() || *count >= limit) return false;
  (*count)++;
  return true;
}

static DmaVramNotifyHook *s_vram_notify_hook;
static DmaOamXyNotifyHook *s_oam_xy_notify_hook;

static int s_cfg_lo_lines, s_cfg_hi_lines, s_cfg_bank_lines;
static int s_sdd1_arm_lines, s_ch_lines, s_cgram_lines, s_sdd1_byte_lines;
static bool s_offmap_warned;

static inline Sdd1 *sdd1_of(const Dma *dma) {
  Snes *s = dma->snes;
  return s && s->cart && s->cart->type == kCartSdd1 ? s->cart->sdd1 : nullptr;
}

// ---------------------------------------------------------------------------
// Creation, reset, registers
// ---------------------------------------------------------------------------

Dma *dma_init(Snes *snes) {
  Dma *dma = new (std::nothrow) Dma{};
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { delete dma; }

void dma_reset(Dma *dma) {
  if (!dma) return;
  for (DmaChannel &c : dma->channels) {
    c = DmaChannel{};
    c.bAdr = c.aBank = c.indBank = c.repCount = c.unusedByte = 0xFF;
    c.aAdr = c.size = c.tableAdr = 0xFFFF;
    c.mode = 7;
    c.fixed = c.dec = c.unusedBit = c.indirect = c.fromB = 1;
  }
  dma->hdmaInitPending = 0;
  dma->dmaTimer = 0;
  dma->dmaBusy = 0;
}

static inline uint16_t set_lo(uint16_t w, uint8_t v) { return static_cast<uint16_t>((w & 0xFF00) | v); }
static inline uint16_t set_hi(uint16_t w, uint8_t v) { return static_cast<uint16_t>((w & 0x00FF) | v << 8); }

uint8_t dma_read(Dma *dma, uint16_t address) {
  const DmaChannel &c = dma->channels[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0: return dma_channel_mode_byte(c);
    case 0x1: return c.bAdr;
    case 0x2: return static_cast<uint8_t>(c.aAdr);
    case 0x3: return static_cast<uint8_t>(c.aAdr >> 8);
    case 0x4: return c.aBank;
    case 0x5: return static_cast<uint8_t>(c.size);
    case 0x6: return static_cast<uint8_t>(c.size >> 8);
    case 0x7: return c.indBank;
    case 0x8: return static_cast<uint8_t>(c.tableAdr);
    case 0x9: return static_cast<uint8_t>(c.tableAdr >> 8);
    case 0xA: return c.repCount;
    case 0xB:
    case 0xF: return c.unusedByte;
    default: return 0;  // $43xC-$43xE
  }
}

void dma_write(Dma *dma, uint16_t address, uint8_t v) {
  int ch = (address >> 4) & 7;
  DmaChannel &c = dma->channels[ch];
  switch (address & 0xF) {
    case 0x0:
      c.mode = v & 7;
      c.fixed = (v >> 3) & 1;
      c.dec = (v >> 4) & 1;
      c.unusedBit = (v >> 5) & 1;
      c.indirect = (v >> 6) & 1;
      c.fromB = v >> 7;
      break;
    case 0x1: c.bAdr = v; break;
    case 0x2:
      c.aAdr = set_lo(c.aAdr, v);
      if (debug_line(&s_cfg_lo_lines, 40))
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, address & 0xFF, v, c.aAdr);
      break;
    case 0x3:
      c.aAdr = set_hi(c.aAdr, v);
      if (debug_line(&s_cfg_hi_lines, 40))
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, address & 0xFF, v, c.aAdr);
      break;
    case 0x4:
      if (debug_line(&s_cfg_bank_lines, 40))
        std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, address & 0xFF, v,
                     c.aBank, v, c.aAdr);
      c.aBank = v;
      break;
    case 0x5: c.size = set_lo(c.size, v); break;
    case 0x6: c.size = set_hi(c.size, v); break;
    case 0x7: c.indBank = v; break;
    case 0x8: c.tableAdr = set_lo(c.tableAdr, v); break;
    case 0x9: c.tableAdr = set_hi(c.tableAdr, v); break;
    case 0xA: c.repCount = v; break;
    case 0xB:
    case 0xF: c.unusedByte = v; break;
    default: break;  // $43xC-$43xE
  }
}

// ---------------------------------------------------------------------------
// Moving one byte
// ---------------------------------------------------------------------------

// Moves one byte of channel `ch` between bank:adr and B address `b` in the
// channel's direction; an armed S-DD1 supplies A-to-B bytes itself.
static void transfer_byte(Dma *dma, int ch, uint8_t bank, uint16_t adr, uint8_t b, uint8_t src) {
  Snes *s = dma->snes;
  uint32_t full = uint32_t(bank) << 16 | adr;
  g_ppu_wlog_src = src;
  if (dma->channels[ch].fromB) {
    snes_write(s, full, snes_readBBus(s, b));
  } else {
    Sdd1 *sdd1 = sdd1_of(dma);
    uint8_t v;
    if (sdd1 && sdd1_dma_active(sdd1, ch)) {
      v = sdd1_dma_get_byte(sdd1, ch);
      if (debug_line(&s_sdd1_byte_lines, 30)) std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", ch, b, v);
    } else {
      v = snes_read(s, full);
    }
    // A word completed in the low table at an even index is a sprite's X
    // and Y; the hook learns where they came from.
    Ppu *ppu = s->ppu;
    bool oamXy = s_oam_xy_notify_hook && b == 0x04 && ppu && !ppu->oamHigh && ppu->oamSecond && !(ppu->oamAdr & 1);
    int sprite = ppu ? ppu->oamAdr >> 1 : 0;
    snes_writeBBus(s, b, v);
    if (oamXy) s_oam_xy_notify_hook(sprite, full);
    if ((b == 0x21 || b == 0x22) && debug_line(&s_cgram_lines, 30))
      std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch, b, v, bank, adr,
                   full);
  }
  g_ppu_wlog_src = kSrcCpu;
}

// ---------------------------------------------------------------------------
// General DMA
// ---------------------------------------------------------------------------

bool dma_source_is_offmap(int cartType, uint8_t fromB, uint8_t bank, uint16_t address) {
  return (cartType == kCartLoRom || cartType == kCartDsp1) && !fromB && (bank & 0x80) && address < 0x8000;
}

static void start_general(Dma *dma, uint8_t v) {
  Snes *s = dma->snes;
  int type = s && s->cart ? static_cast<int>(s->cart->type) : static_cast<int>(kCartUnknown);
  for (int i = 0; i < 8 && !s_offmap_warned; i++) {
    const DmaChannel &c = dma->channels[i];
    if ((v >> i & 1) && dma_source_is_offmap(type, c.fromB, c.aBank, c.aAdr)) {
      s_offmap_warned = true;
      std::fprintf(stderr, "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to $21%02X)\n",
                   i, c.aBank, c.aAdr, c.size ? unsigned(c.size) : 0x10000u, c.bAdr);
    }
  }

  for (int i = 0; i < 8; i++) dma->channels[i].dmaActive = v >> i & 1;
  dma->dmaBusy = v != 0;
  if (v) dma->dmaTimer += 16;

  if (Sdd1 *sdd1 = sdd1_of(dma)) {
    bool log = debug_switch() && s_sdd1_arm_lines < 20;
    for (int i = 0; i < 8; i++) {
      const DmaChannel &c = dma->channels[i];
      if (!(v >> i & 1)) continue;
      if (log) {
        s_sdd1_arm_lines++;
        std::fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n",
                     i, c.mode, c.bAdr, c.aBank, c.aAdr, c.size, sdd1_read(sdd1, 0x4800), sdd1_read(sdd1, 0x4801));
      }
      if (!c.fromB && c.aBank >= 0xC0) sdd1_dma_init(sdd1, i, uint32_t(c.aBank) << 16 | c.aAdr, c.size);
    }
  }

  if (v && s && s->ppu && s_vram_notify_hook) {
    for (int i = 0; i < 8; i++) {
      const DmaChannel &c = dma->channels[i];
      if ((v >> i & 1) && (c.bAdr == 0x18 || c.bAdr == 0x19))
        s_vram_notify_hook(c.aBank, c.aAdr, s->ppu->vramAdr, c.size ? uint32_t(c.size) : 0x10000u);
    }
  }

  if (v && s && s->ppu && debug_switch()) {
    for (int i = 0; i < 8; i++) {
      const DmaChannel &c = dma->channels[i];
      bool watched = c.bAdr == 0x18 || c.bAdr == 0x19 || c.bAdr == 0x21 || c.bAdr == 0x22;
      if ((v >> i & 1) && watched && debug_line(&s_ch_lines, 50))
        std::fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
                     i, c.mode, c.bAdr, c.aBank, c.aAdr, c.size, s->ppu->vramAdr, c.fixed, c.dec, c.fromB);
    }
  }
}

static inline int lowest_active(const Dma *dma) {
  for (int i = 0; i < 8; i++)
    if (dma->channels[i].dmaActive) return i;
  return -1;
}

// One byte of channel `ch`; returns whether it was the channel's last.
static bool general_byte(Dma *dma, int ch) {
  DmaChannel &c = dma->channels[ch];
  uint8_t b = static_cast<uint8_t>(c.bAdr + kDmaBAdrOffsets[c.mode & 7][c.offIndex & 3]);
  transfer_byte(dma, ch, c.aBank, c.aAdr, b, kSrcDma);
  c.offIndex = (c.offIndex + 1) & 3;
  if (!c.fixed) c.aAdr = static_cast<uint16_t>(c.dec ? c.aAdr - 1 : c.aAdr + 1);
  c.size--;
  if (c.size != 0) return false;
  c.offIndex = 0;
  c.dmaActive = 0;
  return true;
}

void dma_runDmaTimed(Dma *dma, DmaChargeFn *charge) {
  dma->dmaTimer = 0;
  if (!dma->dmaBusy) return;
  int prev = -1;
  for (;;) {
    int ch = lowest_active(dma);
    if (ch < 0) {
      dma->dmaBusy = 0;
      dma->dmaTimer = 0;
      return;
    }
    // The charge comes first: the time passes (and the beam with it, HDMA
    // included) before the byte it pays for moves.  HDMA that ran on this
    // channel meanwhile has ended its general transfer, and the byte stays
    // where it is; a $420B write of 0 meanwhile lets the paid byte move.
    if (charge) charge(dma->snes, ch != prev ? 16 : 8);
    prev = ch;
    if (dma->dmaBusy && !dma->channels[ch].dmaActive) continue;
    general_byte(dma, ch);
    dma->dmaTimer = 0;
    if (!dma->dmaBusy) return;  // a $420B write of 0 stopped the transfer
  }
}

void dma_doDma(Dma *dma) { dma_cycle(dma); }

uint8_t dma_cycle(Dma *dma) {
  uint8_t busy = dma->dmaBusy;
  if (!busy) return 0;
  if (dma->dmaTimer) {
    dma->dmaTimer = dma->dmaTimer > 2 ? dma->dmaTimer - 2 : 0;
    return busy;
  }
  int ch = lowest_active(dma);
  if (ch < 0) {
    dma->dmaBusy = 0;
    return busy;
  }
  dma->dmaTimer += general_byte(dma, ch) ? 14 : 6;
  return busy;
}

// ---------------------------------------------------------------------------
// HDMA
// ---------------------------------------------------------------------------

static void enable_hdma(Dma *dma, uint8_t v) {
  for (int i = 0; i < 8; i++) {
    DmaChannel &c = dma->channels[i];
    uint8_t bit = v >> i & 1;
    if (!bit)
      dma->hdmaInitPending &= static_cast<uint8_t>(~(1u << i));
    else if (!c.hdmaActive)
      dma->hdmaInitPending |= static_cast<uint8_t>(1u << i);
    c.hdmaActive = bit;
  }
}

void dma_startDma(Dma *dma, uint8_t value, bool isHdma) {
  if (isHdma)
    enable_hdma(dma, value);
  else
    start_general(dma, value);
}

static inline uint8_t table_byte(Dma *dma, DmaChannel &c) {
  uint8_t v = snes_read(dma->snes, uint32_t(c.aBank) << 16 | c.tableAdr);
  c.tableAdr++;
  return v;
}

// Loads the next table entry: the count byte and, in indirect mode, the
// data address.  Returns its cost in master clocks.
static uint32_t load_entry(Dma *dma, DmaChannel &c) {
  c.repCount = table_byte(dma, c);
  c.terminated = c.repCount == 0;
  uint32_t clocks = 8;
  if (c.indirect && !c.terminated) {
    uint8_t lo = table_byte(dma, c);
    uint8_t hi = table_byte(dma, c);
    c.size = static_cast<uint16_t>(lo | hi << 8);
    clocks = 24;
  }
  c.doTransfer = !c.terminated;
  return clocks;
}

// HDMA working on a channel ends a general transfer running on it: the
// bytes moved so far stay, and the count and address registers keep where
// the transfer stopped.
static inline void hdma_take_over(DmaChannel &c) {
  if (!c.dmaActive) return;
  c.dmaActive = 0;
  c.offIndex = 0;
}

// Starts channel `i` over at its table start.
static uint32_t restart_table(Dma *dma, int i) {
  DmaChannel &c = dma->channels[i];
  hdma_take_over(c);
  dma->hdmaInitPending &= static_cast<uint8_t>(~(1u << i));
  c.tableAdr = c.aAdr;
  uint32_t clocks = load_entry(dma, c);
  c.offIndex = 0;
  return clocks;
}

uint32_t dma_initHdmaWithClocks(Dma *dma) {
  if (!dma) return 0;
  uint32_t clocks = 0;
  for (int i = 0; i < 8; i++)
    if (dma->channels[i].hdmaActive) clocks += restart_table(dma, i);
  return clocks ? clocks + 18 : 0;
}

void dma_initHdma(Dma *dma) { dma_initHdmaWithClocks(dma); }

// The current line's bytes of channel `i`, from the indirect data or the
// table, advancing that address; returns the bytes moved.
static uint32_t hdma_line_transfer(Dma *dma, int i) {
  DmaChannel &c = dma->channels[i];
  uint8_t mode = c.mode & 7;
  for (int j = 0; j < kDmaTransferLength[mode]; j++) {
    uint8_t b = static_cast<uint8_t>(c.bAdr + kDmaBAdrOffsets[mode][j]);
    if (c.indirect)
      transfer_byte(dma, i, c.indBank, c.size++, b, kSrcHdma);
    else
      transfer_byte(dma, i, c.aBank, c.tableAdr++, b, kSrcHdma);
  }
  return kDmaTransferLength[mode];
}

uint32_t dma_doHdmaWithClocks(Dma *dma) {
  if (!dma) return 0;
  uint32_t clocks = 0;
  for (int i = 0; i < 8; i++) {
    DmaChannel &c = dma->channels[i];
    if (!c.hdmaActive) continue;
    if (dma->hdmaInitPending >> i & 1) {
      clocks += restart_table(dma, i);
      continue;
    }
    if (c.terminated) continue;
    hdma_take_over(c);
    if (c.doTransfer) {
      clocks += 8u * hdma_line_transfer(dma, i) + 8;
    } else {
      clocks += 8;
    }
    c.repCount--;
    c.doTransfer = c.repCount >> 7;
    if ((c.repCount & 0x7F) == 0) clocks += load_entry(dma, c) - 8;
  }
  return clocks ? clocks + 18 : 0;
}

void dma_doHdma(Dma *dma) { dma_doHdmaWithClocks(dma); }

void dma_primeHdmaFirstLine(Dma *dma) {
  if (!dma) return;
  for (int i = 0; i < 8; i++) {
    DmaChannel &c = dma->channels[i];
    if (!c.hdmaActive || !c.doTransfer || c.terminated) continue;
    DmaChannel saved = c;
    hdma_line_transfer(dma, i);
    c = saved;
  }
}

uint32_t dma_hdmaMasterEstimate(const Dma *dma) {
  if (!dma) return 0;
  uint32_t perLine = 0;
  bool any = false;
  for (const DmaChannel &c : dma->channels) {
    if (!c.hdmaActive) continue;
    any = true;
    perLine += 8u * kDmaTransferLength[c.mode & 7] + (c.indirect ? 16u : 0u) + 8u;
  }
  return any ? 224 * perLine + 4160 : 0;
}

void dma_set_vram_notify_hook(DmaVramNotifyHook *hook) { s_vram_notify_hook = hook; }
void dma_set_oam_xy_notify_hook(DmaOamXyNotifyHook *hook) { s_oam_xy_notify_hook = hook; }

uint8_t dma_hdma_pending_init_get(const Dma *dma) { return dma ? dma->hdmaInitPending : 0; }

void dma_hdma_pending_init_set(Dma *dma, uint8_t mask) {
  if (dma) dma->hdmaInitPending = mask;
}

// ---------------------------------------------------------------------------
// Snapshot section
// ---------------------------------------------------------------------------

enum : uint32_t { kChannelBytes = 26 };

static inline void put16(uint8_t *b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
static inline uint16_t get16(const uint8_t *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

static void pack_channel(const DmaChannel &c, uint8_t *b) {
  b[0] = c.bAdr;
  put16(b + 2, c.aAdr);
  b[4] = c.aBank;
  put16(b + 6, c.size);
  b[8] = c.indBank;
  put16(b + 10, c.tableAdr);
  b[12] = c.repCount;
  b[13] = c.unusedByte;
  b[14] = c.dmaActive;
  b[15] = c.hdmaActive;
  b[16] = c.mode;
  b[17] = c.fixed;
  b[18] = c.dec;
  b[19] = c.indirect;
  b[20] = c.fromB;
  b[21] = c.unusedBit;
  b[22] = c.doTransfer;
  b[23] = c.terminated;
  b[24] = c.offIndex;
}

// Mode and pattern position index the transfer tables, so a damaged
// snapshot is kept inside them.
static void unpack_channel(DmaChannel &c, const uint8_t *b) {
  c.bAdr = b[0];
  c.aAdr = get16(b + 2);
  c.aBank = b[4];
  c.size = get16(b + 6);
  c.indBank = b[8];
  c.tableAdr = get16(b + 10);
  c.repCount = b[12];
  c.unusedByte = b[13];
  c.dmaActive = b[14];
  c.hdmaActive = b[15];
  c.mode = b[16] & 7;
  c.fixed = b[17];
  c.dec = b[18];
  c.indirect = b[19];
  c.fromB = b[20];
  c.unusedBit = b[21];
  c.doTransfer = b[22];
  c.terminated = b[23];
  c.offIndex = b[24] & 3;
}

// Both directions with one path: pack, let the stream move the block, and
// unpack, which changes nothing when saving.  A loading stream that can
// look ahead reads the older 216-byte form when the picture unit's section
// header follows it directly.
void dma_saveload(Dma *dma, SaveLoadInfo *sli) {
  uint8_t block[kDmaSnapshotSize] = {};
  for (int i = 0; i < 8; i++) pack_channel(dma->channels[i], block + i * kChannelBytes);

  size_t len = kDmaSnapshotSize;
  uint8_t next[8];
  static const uint32_t kPpuSectionLength = 66656;
  static const uint8_t kPpuHeader[8] = {'P', 'P', 'U', '0', kPpuSectionLength & 0xFF, (kPpuSectionLength >> 8) & 0xFF,
                                        (kPpuSectionLength >> 16) & 0xFF, kPpuSectionLength >> 24};
  if (sli->peek && sli->peek(sli, kDmaSnapshotOldSize, next, sizeof next) &&
      std::memcmp(next, kPpuHeader, sizeof next) == 0)
    len = kDmaSnapshotOldSize;
  size_t timerAt = len == kDmaSnapshotSize ? 210 : 208;
  block[timerAt + 0] = static_cast<uint8_t>(dma->dmaTimer);
  block[timerAt + 1] = static_cast<uint8_t>(dma->dmaTimer >> 8);
  block[timerAt + 2] = static_cast<uint8_t>(dma->dmaTimer >> 16);
  block[timerAt + 3] = static_cast<uint8_t>(dma->dmaTimer >> 24);
  block[timerAt + 4] = dma->dmaBusy;

  sli->copy(sli, block, len);

  for (int i = 0; i < 8; i++) unpack_channel(dma->channels[i], block + i * kChannelBytes);
  dma->dmaTimer = uint32_t(get16(block + timerAt)) | uint32_t(get16(block + timerAt + 2)) << 16;
  dma->dmaBusy = block[timerAt + 4] != 0;
}
