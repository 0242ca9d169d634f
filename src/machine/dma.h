// DMA and HDMA: the eight channels ($4300-$437F).  General DMA moves whole
// channels when the guest writes $420B; HDMA moves one table entry's bytes
// per channel at the HDMA point of each visible line, from tables loaded at
// the start of the frame.  The machine decides when a general DMA runs and
// how its time reaches the CPU; this unit moves the bytes, keeps each
// channel's state and tells the caller what the work cost in master clocks.
#pragma once

#include <cstdint>

struct Snes;
struct SaveLoadInfo;

struct DmaChannel {
  uint8_t bAdr;        // B-bus address, low byte of $21xx [$43x1]
  uint16_t aAdr;       // A-bus address; HDMA table start [$43x2-$43x3]
  uint8_t aBank;       // A-bus bank, also the HDMA table bank [$43x4]
  uint16_t size;       // byte count (0 = 65,536); HDMA indirect address [$43x5-$43x6]
  uint8_t indBank;     // bank of HDMA indirect data [$43x7]
  uint16_t tableAdr;   // current HDMA table address [$43x8-$43x9]
  uint8_t repCount;    // HDMA line counter, bit 7 = repeat [$43xA]
  uint8_t unusedByte;  // [$43xB and $43xF]
  uint8_t dmaActive;   // general DMA still to run on this channel
  uint8_t hdmaActive;  // $420C bit
  uint8_t mode;        // transfer pattern 0-7 [$43x0 bits 0-2]
  uint8_t fixed;       // A address does not move [bit 3]
  uint8_t dec;         // A address decrements [bit 4]
  uint8_t indirect;    // HDMA indirect [bit 6]
  uint8_t fromB;       // B bus to A bus [bit 7]
  uint8_t unusedBit;   // [bit 5], kept for reads
  uint8_t doTransfer;  // HDMA moves bytes on the current line
  uint8_t terminated;  // HDMA table ended (count byte 0)
  uint8_t offIndex;    // position 0-3 in the transfer pattern of a general DMA
};

// The transfer patterns by mode: the B-address offset at each position of
// the pattern, and the bytes one pattern (one HDMA line) moves.
inline constexpr uint8_t kDmaBAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
inline constexpr uint8_t kDmaTransferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};

// The $43x0 byte a channel's parameter fields pack back into.
inline uint8_t dma_channel_mode_byte(const DmaChannel &c) {
  return static_cast<uint8_t>(c.mode | c.fixed << 3 | c.dec << 4 | c.unusedBit << 5 | c.indirect << 6 |
                              c.fromB << 7);
}

struct Dma {
  Snes *snes;
  // Bit n: channel n was enabled for HDMA after the frame's set-up and
  // loads its first table entry at its next HDMA line.
  uint8_t hdmaInitPending;
  DmaChannel channels[8];
  uint32_t dmaTimer;  // master clocks before the stepped DMA moves its next byte
  uint8_t dmaBusy;    // a general DMA is in progress; the beam reads it
};

enum : uint32_t {
  kDmaSnapshotSize = 222,
  kDmaSnapshotOldSize = 216,  // older form, without the spare bytes
};

// Told of the master clocks a timed general DMA spends, piece by piece,
// before the bytes they pay for move.
typedef void DmaChargeFn(Snes *snes, uint64_t clocks);

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
uint8_t dma_read(Dma *dma, uint16_t address);
void dma_write(Dma *dma, uint16_t address, uint8_t value);

// The $420B (isHdma false) or $420C (isHdma true) write.
void dma_startDma(Dma *dma, uint8_t value, bool isHdma);
// Runs the armed general DMA to its end: 8 clocks per byte plus 8 at each
// change of channel.  A null charge runs it untimed.  HDMA that works on a
// channel while the charged time passes (its frame set-up, a table load,
// a line's transfer) ends that channel's general transfer there.
void dma_runDmaTimed(Dma *dma, DmaChargeFn *charge);
// One 2-clock step of a general DMA whose time was charged in advance;
// returns the busy flag found on entry (call until it returns 0).
uint8_t dma_cycle(Dma *dma);

// Master clocks the HDMA frame set-up and one HDMA line took (0 when no
// channel did anything).
uint32_t dma_initHdmaWithClocks(Dma *dma);
uint32_t dma_doHdmaWithClocks(Dma *dma);
// The same steps without their clock counts.
void dma_initHdma(Dma *dma);
void dma_doHdma(Dma *dma);
// One step of the stepped general DMA, without its busy flag.
void dma_doDma(Dma *dma);
// Every channel that transfers on the current line writes that line's
// bytes, and is then put back exactly as it was: the line's registers are
// set without advancing any table.
void dma_primeHdmaFirstLine(Dma *dma);
// A frame's HDMA cost in master clocks as if every enabled channel moved
// bytes on all 224 lines; 0 with no channel enabled.
uint32_t dma_hdmaMasterEstimate(const Dma *dma);
uint8_t dma_hdma_pending_init_get(const Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t mask);

// A-to-B channel from a bank $80-$FF address below $8000 on a plain LoROM
// or DSP-1 board: the source is not ROM there.
bool dma_source_is_offmap(int cartType, uint8_t fromB, uint8_t bank, uint16_t address);

void dma_saveload(Dma *dma, SaveLoadInfo *sli);

// Observers of transfers into the picture unit.  The VRAM hook is told, at
// each $420B start, of every enabled channel aimed at $2118/$2119: source
// bank and address, the VRAM word address and the byte count.  The OAM hook
// is told of each transferred byte that completes a sprite's X/Y word in
// the low table: the sprite and the byte's 24-bit source.  Null removes.
typedef void DmaVramNotifyHook(uint8_t bank, uint16_t address, uint16_t vramAddress, uint32_t bytes);
typedef void DmaOamXyNotifyHook(int sprite, uint32_t source);
void dma_set_vram_notify_hook(DmaVramNotifyHook *hook);
void dma_set_oam_xy_notify_hook(DmaOamXyNotifyHook *hook);
