// The machine: the Snes record around the guest CPU (chip records, WRAM,
// pad words, the beam), the beam's lazy advance in master clocks with its
// NMI, IRQ, V-blank, HDMA and auto-joypad points, the routing of the 24-bit
// address space and of the B bus, and creation of the whole machine.
//
// Time is in master clocks: 1,364 per line (1,360 for line 240 of odd
// fields when the short line is on), 262 lines per frame.  hPos counts
// master clocks from the line start, not dots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/neighbours.h"

struct Cpu;
struct Dma;
struct Cart;
struct SaveLoadInfo;

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  uint16_t pad1State, pad2State;  // current button words (12 bits)
  uint8_t joypadStrobe;           // last $4016 bit 0
  uint8_t portBitIndex[2];        // serial read positions, 0..16
  uint16_t portLatch1, portLatch2;
  uint32_t ramAdr;  // WRAM port address, 17 bits
  uint8_t *ram;     // 128 KiB WRAM (g_ram)
  uint8_t nmiFlagBeam;
  uint8_t pacedAccess;  // a paced I/O read is in progress
  uint8_t advancing;    // re-entrancy guard of the beam
  uint8_t ppuBeamDriven;
  uint8_t oddFrame;
  uint64_t beamClock;  // master clock at which the beam stands at (hPos, vPos)
  // Timing block (hPos to the end): one 96-byte snapshot section.
  uint16_t hPos;  // 0..1363
  uint16_t vPos;  // 0..261
  double apuCatchupCycles;
  uint8_t hIrqEnabled, vIrqEnabled, nmiEnabled;
  uint16_t hTimer, vTimer;  // 9 bits each
  uint8_t nmiFlag;
  uint8_t irqFlag;
  uint32_t irqFiredCount;
  uint32_t irqSilentFrames;
  uint16_t irqSilentVtime;
  uint8_t irqFiredThisFrame;
  uint32_t irqMissCount;
  uint32_t irqMissKey;
  uint16_t irqMissLine, irqMissLate;
  uint32_t vtimeBehindCount;
  uint32_t vtimeBehindKey;
  uint8_t inVblank;
  uint8_t hdmaNotBeamDriven;
  uint8_t autoJoyRead;
  uint16_t autoJoyTimer;
  uint8_t ppuLatch;
  uint8_t multiplyA;
  uint16_t multiplyResult;
  uint16_t divideA;
  uint16_t divideResult;
};

enum : uint32_t {
  kLineClocks = 1364,
  kShortLineClocks = 1360,
  kLinesPerFrame = 262,
  kFrameClocks = 357368,
  kHdmaPoint = 1104,
  kAutoJoyClocks = 4224,
  kTimingBlockSize = 96,
  kWramSize = 0x20000,
};

extern Snes *g_snes;
extern Cpu *g_snes_cpu;
extern Dma *g_dma;
extern Ppu *g_ppu;
extern const uint8_t *g_rom;
extern uint8_t g_ram[kWramSize];

// Creation and state.
Snes *SnesInit(const uint8_t *rom, size_t size);
Snes *snes_init(uint8_t *ram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, bool hard);
void snes_saveload(Snes *snes, SaveLoadInfo *sli);
// The part of snes_saveload after the chips (CPU, audio unit, DMA, picture
// unit, cartridge): the timing block, which opens with the beam's
// position, and what follows it.  A checking pass runs the chips itself,
// looks at the beam, and goes on here, reading each section once.
void snes_saveload_machine_tail(Snes *snes, SaveLoadInfo *sli);
void snes_saveload_set_version(int version);
int snes_saveload_get_version();

// Bus.
uint8_t snes_read(Snes *snes, uint32_t address);
void snes_write(Snes *snes, uint32_t address, uint8_t value);
uint8_t snes_readBBus(Snes *snes, uint8_t address);
void snes_writeBBus(Snes *snes, uint8_t address, uint8_t value);
// Internal registers ($4016/$4017, $4200-$421F).  The status reads leave
// the bits they do not drive to the open-bus byte: $4210 bits 4-6, $4211
// bits 0-6, $4212 bits 1-5.
uint8_t snes_readReg(Snes *snes, uint16_t address, uint8_t openBus);
void snes_writeReg(Snes *snes, uint16_t address, uint8_t value);
uint8_t ovrane_read_internal_reg(uint16_t address, uint8_t openBus);
void ovrane_write_internal_reg(uint16_t address, uint8_t value);

// Beam.
typedef void SnesChargeHook(Snes *snes, uint64_t clocks);
typedef void SnesWramWriteLogHook(uint32_t wramOffset, uint8_t value, const char *tag);
void snes_sync_master_clock(Snes *snes, uint64_t clock);
// The line the beam stands on as it entered it (its length fixed then), and
// the hold of snes_beam_hold: what the quick advance below reads.
struct SnesBeamLine {
  const Snes *snes;
  uint16_t v;
  uint8_t odd;
  uint32_t len;
};
extern SnesBeamLine g_snes_beam_line;
extern int g_snes_beam_hold;
// An advance of the beam by `clocks` within its line of length `len` that
// meets nothing: no timer IRQ or auto-joypad read armed, not at a line
// start, short of the line end and of the HDMA point.  True with hPos moved
// (beamClock is the caller's); false with nothing changed.
inline bool snes_beam_move_quiet(Snes *s, uint64_t clocks, uint32_t len) {
  if (clocks == 0 || s->autoJoyTimer || s->hIrqEnabled || s->vIrqEnabled || s->hPos == 0) return false;
  uint64_t end = s->hPos + clocks;
  bool hdma = s->vPos <= 224 && !s->hdmaNotBeamDriven && s->hPos < kHdmaPoint;
  if (end >= len || (hdma && end >= kHdmaPoint)) return false;
  s->hPos = static_cast<uint16_t>(end);
  s->inVblank = s->vPos > 224;
  return true;
}
// snes_sync_master_clock's usual case, for the per-instruction callers: the
// beam moves quietly along the line it has entered.  True with the beam
// moved; false with nothing changed, the sync still to make.
inline bool snes_sync_master_clock_quiet(Snes *s, uint64_t clock) {
  if (g_snes_beam_hold || s->advancing || clock <= s->beamClock) return false;
  const SnesBeamLine &l = g_snes_beam_line;
  if (l.snes != s || l.v != s->vPos || l.odd != s->oddFrame) return false;
  if (!snes_beam_move_quiet(s, clock - s->beamClock, l.len)) return false;
  s->beamClock = clock;
  return true;
}
void snes_sync_master_clock_boundary(Snes *snes, uint64_t clock);
void snes_sync_master_clock_parked(Snes *snes, uint64_t clock);
uint64_t snes_advance_master_cycles(Snes *snes, uint64_t clocks);
void snes_beam_at_clock(Snes *snes, uint64_t clock, int *h, int *v, bool *shortLine);
int64_t snes_clocks_to_line_ahead(Snes *snes, uint32_t lines);
uint64_t snes_master_clocks_until_line(Snes *snes, int line);
uint32_t snes_master_clocks_until_irq(Snes *snes);
uint32_t snes_line_clocks(int line, bool odd);
// Whether a beam at (hPos, vPos) stands inside its frame: a line of the
// frame and a place before that line's end, the line's length by the
// short-line rule for a field with `odd` and a picture unit whose SETINI
// interlace bit is `interlace`.  The beam's arithmetic relies on it, so a
// loaded state must hold such a position.
bool snes_beam_position_valid(unsigned hPos, unsigned vPos, bool odd, bool interlace);
// base + the clocks from the beam to the next timer-IRQ point, walking at
// most 263 lines (the point the beam stands on counts); 0 when no IRQ is
// enabled or none falls within them.
uint64_t snes_next_irq_master(Snes *snes, uint64_t base);
// The auto-read bit order of a pad word: bit i moves to bit 15 - i.
uint16_t SwapInputBits(uint16_t word);
void snes_set_hdma_beam_enabled(Snes *snes, bool on);
void snes_set_ppu_beam_enabled(Snes *snes, bool on);
void snes_set_rdnmi_beam_enabled(bool on);
void snes_set_raster_irq_beam_enabled(bool on);
bool snes_rdnmi_beam_off();
void snes_set_master_clock_charge_hook(SnesChargeHook *hook);
// The installed charge hook (null when none).
SnesChargeHook *snes_master_clock_charge_hook();
void snes_set_wram_write_log_hook(SnesWramWriteLogHook *hook);
void snes_beam_hold(int hold);
void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks);
void snes_latch_position(uint16_t *hDot, uint16_t *vLine);
bool snes_ppu_beam(int reg, int *hClocks, int *vLine);

// Audio catch-up of guest-clock mode.
void snes_catchupApu(Snes *snes);
void snes_catchup_stats(uint64_t *calls, uint64_t *cycles);
