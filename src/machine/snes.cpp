// The machine record.  Sections: globals and switches; creation, reset and
// the save stream; the beam (line rule, advance, sync, positions, latch);
// the B bus and the CPU address space; the audio catch-up; SnesInit.
#include "machine/snes.h"

#include "ppu/ppu_machine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "coproc/msu1.h"
#include "cpu/coverage.h"
#include "cpu/cpu_bus.h"
#include "machine/cpu_regs.h"
#include "util/digest.h"
#include "cpu/dispatch.h"
#include "machine/dma.h"
#include "cpu/interp_bridge.h"
#include "machine/io_regs.h"
#include "machine/joypad.h"
#include "util/le_bytes.h"
#include "machine/program_module.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snes_regs.h"
#include "cpu/write_log.h"

// Ties the CPU, sound unit, DMA, picture unit and cartridge into one machine record and moves its
// beam along the CPU's master clock. A sync compares the clock it is given with beamClock and
// advances hPos and vPos by the difference, raising timer IRQs, running HDMA and starting lines
// and vertical blank on the way. CPU and DMA accesses are routed by address to work RAM, registers
// or the cartridge, and queries work out the beam's position at another clock without moving it.
// SnesInit builds the parts, loads the ROM, publishes the globals, and with a ROM resets the
// machine before aligning beamClock with the CPU.
Snes *g_snes;
Cpu *g_snes_cpu;
Dma *g_dma;
Ppu *g_ppu;
const uint8_t *g_rom;
uint8_t g_ram[kWramSize];

// Both hooks may be null, and each caller tests them first. The charge hook is how HDMA time found
// during a sync reaches the CPU clock.
static SnesChargeHook *s_master_clock_charge_hook;
static SnesWramWriteLogHook *s_wram_write_log_hook;
// Nonzero freezes the beam for the sync functions: they return without moving beamClock, so the
// first sync after release covers the whole gap. snes_advance_master_cycles does not look at it.
int g_snes_beam_hold;
// These two switches are stored inverted, so their zero start value means the beam drives the NMI
// flag and the timer IRQ.
static bool s_rdnmi_beam_off;
static bool s_raster_irq_beam_off;
// The position hooks take no machine argument, so they answer for this one: the machine last
// reset, or none once it has been freed.
static Snes *s_latch_snes;
static uint64_t s_catchup_calls;
static uint64_t s_catchup_cycles_total;
static int s_saveload_version = 12;

static bool short_line_switch() {
  static int cached = -2;
  return snes_mode_switch("DIDEDIRORO_SHORT_LINE", &cached);
}

static bool hv_log_switch() {
  static int cached = -2;
  // The value -2 marks a switch not fetched yet. Logging is on just for the value 1.
  if (cached == -2) cached = snes_env_switch("DIDEDIRORO_HV_LOG");
  return cached == 1;
}

// ---------------------------------------------------------------------------
// Creation, reset, save stream
// ---------------------------------------------------------------------------

Snes *snes_init(uint8_t *ram) {
  // The work RAM is borrowed from the caller and snes_free leaves it alone; the record owns the
  // five parts created below. They are all attempted before the check, so snes_free also has to
  // take a partly built record.
  Snes *s = new (std::nothrow) Snes{};
  if (!s) return nullptr;
  s->ram = ram;
  s->cpu = cpu_init();
  s->apu = apu_init();
  s->dma = dma_init(s);
  s->ppu = ppu_init();
  s->cart = cart_init(s);
  if (!s->cpu || !s->apu || !s->dma || !s->ppu || !s->cart) {
    snes_free(s);
    return nullptr;
  }
  return s;
}

void snes_free(Snes *s) {
  if (!s) return;
  cpu_free(s->cpu);
  // The sound unit is destroyed, reset, saved and run under this lock, so code holding it never
  // meets a half-changed unit.
  RtlApuLock();
  apu_free(s->apu);
  RtlApuUnlock();
  dma_free(s->dma);
  ppu_free(s->ppu);
  cart_free(s->cart);
  // Without this the latch and beam hooks, which stay installed, would go on reading the freed
  // record.
  if (s_latch_snes == s) s_latch_snes = nullptr;
  delete s;
}

void snes_reset(Snes *s, bool hard) {
  cart_reset(s->cart);
  cpu_reset(s->cpu);
  RtlApuLock();
  apu_reset(s->apu);
  RtlApuUnlock();
  dma_reset(s->dma);
  ppu_reset(s->ppu);
  ppu_rasterReset();
  // A soft reset keeps work RAM; the registers and the beam position are reset either way.
  // beamClock is not touched here, so the caller must align it afterwards, as SnesInit does.
  if (hard) std::memset(s->ram, 0, kWramSize);
  s->hIrqEnabled = s->vIrqEnabled = s->nmiEnabled = 0;
  s->nmiFlagBeam = 0;
  s->pacedAccess = 0;
  s->ramAdr = 0;
  s->hPos = s->vPos = 0;
  s->apuCatchupCycles = 0;
  s->oddFrame = 0;
  s->nmiFlag = s->irqFlag = 0;
  s->inVblank = 0;
  s->autoJoyRead = 0;
  s->autoJoyTimer = 0;
  s->joypadStrobe = 0;
  s->portBitIndex[0] = s->portBitIndex[1] = 0;
  s->portLatch1 = s->portLatch2 = 0;
  // With both timers at 511 the horizontal point would be clock 2,044, beyond the end of a line,
  // so enabling the horizontal IRQ before setting its timer raises nothing.
  s->hTimer = s->vTimer = 0x1FF;
  s->ppuLatch = 1;
  s->multiplyA = 0xFF;
  // The arithmetic registers start out consistent with each other: 0xFF * 0xFF = 0xFE01, and below
  // 0xFFFF / 0xFF = 0x0101.
  s->multiplyResult = 0xFE01;
  s->divideA = 0xFFFF;
  s->divideResult = 0x0101;
  joypad_reset_state();
  s_latch_snes = s;
  g_ppu_latch_position_hook = snes_latch_position;
  g_ppu_beam_hook = snes_ppu_beam;
}

// The timing block in its snapshot layout (little-endian, unused bytes 0).
static void timing_pack(const Snes *s, uint8_t *b) {
  // Clearing first keeps the gaps in the layout at zero, so equal states give equal bytes.
  // beamClock, advancing and ppuBeamDriven are not stored in this block.
  std::memset(b, 0, kTimingBlockSize);
  le_put16(b + 0, s->hPos);
  le_put16(b + 2, s->vPos);
  uint64_t bits;
  // The fraction of an owed cycle is kept by moving the raw 8 bytes of the value, low word first.
  // For a double of 1.5 (0x3FF8000000000000) offset 8 gets 0 and offset 12 gets 0x3FF80000.
  std::memcpy(&bits, &s->apuCatchupCycles, 8);
  le_put32(b + 8, static_cast<uint32_t>(bits));
  le_put32(b + 12, static_cast<uint32_t>(bits >> 32));
  b[16] = s->hIrqEnabled;
  b[17] = s->vIrqEnabled;
  b[18] = s->nmiEnabled;
  le_put16(b + 20, s->hTimer);
  le_put16(b + 22, s->vTimer);
  b[24] = s->nmiFlag;
  b[25] = s->irqFlag;
  le_put32(b + 28, s->irqFiredCount);
  le_put32(b + 32, s->irqSilentFrames);
  le_put16(b + 36, s->irqSilentVtime);
  b[38] = s->irqFiredThisFrame;
  le_put32(b + 40, s->irqMissCount);
  le_put32(b + 44, s->irqMissKey);
  le_put16(b + 48, s->irqMissLine);
  le_put16(b + 50, s->irqMissLate);
  le_put32(b + 52, s->vtimeBehindCount);
  le_put32(b + 56, s->vtimeBehindKey);
  b[80] = s->inVblank;
  b[81] = s->hdmaNotBeamDriven;
  b[82] = s->autoJoyRead;
  le_put16(b + 84, s->autoJoyTimer);
  b[86] = s->ppuLatch;
  b[87] = s->multiplyA;
  le_put16(b + 88, s->multiplyResult);
  le_put16(b + 90, s->divideA);
  le_put16(b + 92, s->divideResult);
}

static void timing_unpack(Snes *s, const uint8_t *b) {
  // Offsets must mirror timing_pack exactly. A mismatch damages a save as well, since the live
  // record is rewritten from the block in both directions.
  s->hPos = le_get16(b + 0);
  s->vPos = le_get16(b + 2);
  uint64_t bits = le_get32(b + 8) | uint64_t(le_get32(b + 12)) << 32;
  std::memcpy(&s->apuCatchupCycles, &bits, 8);
  s->hIrqEnabled = b[16];
  s->vIrqEnabled = b[17];
  s->nmiEnabled = b[18];
  s->hTimer = le_get16(b + 20);
  s->vTimer = le_get16(b + 22);
  s->nmiFlag = b[24];
  s->irqFlag = b[25];
  s->irqFiredCount = le_get32(b + 28);
  s->irqSilentFrames = le_get32(b + 32);
  s->irqSilentVtime = le_get16(b + 36);
  s->irqFiredThisFrame = b[38];
  s->irqMissCount = le_get32(b + 40);
  s->irqMissKey = le_get32(b + 44);
  s->irqMissLine = le_get16(b + 48);
  s->irqMissLate = le_get16(b + 50);
  s->vtimeBehindCount = le_get32(b + 52);
  s->vtimeBehindKey = le_get32(b + 56);
  s->inVblank = b[80];
  s->hdmaNotBeamDriven = b[81];
  s->autoJoyRead = b[82];
  s->autoJoyTimer = le_get16(b + 84);
  s->ppuLatch = b[86];
  s->multiplyA = b[87];
  s->multiplyResult = le_get16(b + 88);
  s->divideA = le_get16(b + 90);
  s->divideResult = le_get16(b + 92);
}

// Both directions with one path: the fields are packed into the block, the
// stream moves it (it is read when saving, filled when loading), and the
// block is unpacked again, which changes nothing when saving.
void snes_saveload(Snes *s, SaveLoadInfo *sli) {
  // The order of these calls is the layout of the stream. Moving, adding or dropping one makes
  // existing snapshots unreadable unless it is tied to a version, as oddFrame is.
  cpu_saveload(s->cpu, sli);
  RtlApuLock();
  apu_saveload(s->apu, sli);
  RtlApuUnlock();
  dma_saveload(s->dma, sli);
  ppu_saveload(s->ppu, sli);
  cart_saveload(s->cart, sli);
  snes_saveload_machine_tail(s, sli);
}

void snes_saveload_machine_tail(Snes *s, SaveLoadInfo *sli) {
  // The tail holds the timing block, work RAM, the 11 port bytes, the joypad state, then
  // nmiFlagBeam and, from version 12, oddFrame.
  uint8_t block[kTimingBlockSize];
  timing_pack(s, block);
  sli->copy(sli, block, sizeof block);
  timing_unpack(s, block);
  sli->copy(sli, s->ram, kWramSize);
  uint8_t port[11];
  le_put32(port, s->ramAdr);
  port[4] = s->joypadStrobe;
  port[5] = s->portBitIndex[0];
  port[6] = s->portBitIndex[1];
  le_put16(port + 7, s->portLatch1);
  le_put16(port + 9, s->portLatch2);
  // The port bytes go through as two blocks, the 4-byte address and then 7 bytes of joypad
  // latches, and a stream sees two separate copies.
  sli->copy(sli, port, 4);
  sli->copy(sli, port + 4, 7);
  // The mask keeps a loaded address inside the 128 KB of work RAM, because the data port at 0x2180
  // indexes RAM with it unchecked. A stored 0x20005 becomes 5.
  s->ramAdr = le_get32(port) & 0x1FFFF;
  s->joypadStrobe = port[4];
  s->portBitIndex[0] = port[5];
  s->portBitIndex[1] = port[6];
  s->portLatch1 = le_get16(port + 7);
  s->portLatch2 = le_get16(port + 9);
  joypad_saveload(sli);
  sli_field(sli, s->nmiFlagBeam);
  // Version 11 streams end before this field, so such a load continues in an even field rather
  // than keeping the live machine's value.
  if (s_saveload_version >= 12)
    sli_field(sli, s->oddFrame);
  else
    s->oddFrame = 0;
  s->cpu->e = 0;
}

// Zero restores the default of 12. The setting stays in force for later saves and loads until it
// is set again.
void snes_saveload_set_version(int version) { s_saveload_version = version ? version : 12; }
int snes_saveload_get_version() { return s_saveload_version; }

// ---------------------------------------------------------------------------
// Beam
// ---------------------------------------------------------------------------

// Line length by the short-line rule: line 240 of an odd field is 1,360
// clocks unless the picture unit is interlaced.
static inline uint32_t line_len(int v, bool odd, bool interlace) {
  if (v != 240 || !odd || !short_line_switch()) return kLineClocks;
  return interlace ? kLineClocks : kShortLineClocks;
}

static inline uint32_t rule_line_len(const Snes *s, int v, bool odd) {
  // Bit 0 of SETINI is the interlace bit. A machine without a picture unit counts as not
  // interlaced.
  return line_len(v, odd, s->ppu && (s->ppu->regs.setini & 1));
}

uint32_t snes_line_clocks(int line, bool odd) {
  // A temporary record carries nothing but the picture unit pointer the rule needs, so the
  // question can be asked before a machine exists and does not disturb the live one.
  Snes s{};
  s.ppu = g_snes ? g_snes->ppu : nullptr;
  return rule_line_len(&s, line, odd);
}

bool snes_beam_position_valid(unsigned hPos, unsigned vPos, bool odd, bool interlace) {
  return vPos < kLinesPerFrame && hPos < line_len(int(vPos), odd, interlace);
}

// The current line's length is fixed when the beam enters it; a SETINI
// write in the middle of line 240 does not change that line.
SnesBeamLine g_snes_beam_line;

static inline void enter_line(Snes *s) {
  g_snes_beam_line.snes = s;
  g_snes_beam_line.v = s->vPos;
  g_snes_beam_line.odd = s->oddFrame;
  g_snes_beam_line.len = rule_line_len(s, s->vPos, s->oddFrame);
}

static inline uint32_t current_line_len(Snes *s) {
  // Resets and loads change vPos and oddFrame without calling enter_line, so the remembered length
  // is used only while machine, line and field still match.
  if (g_snes_beam_line.snes != s || g_snes_beam_line.v != s->vPos || g_snes_beam_line.odd != s->oddFrame) enter_line(s);
  return g_snes_beam_line.len;
}

// Advances the beam by up to `clocks` in whole steps (line ends, the HDMA
// point, the IRQ point) and returns the clocks advanced; it stops early
// right after a timer IRQ unless a general DMA is running.  HDMA clocks are
// added to *extra when given.
[[gnu::noinline]] static uint64_t beam_advance_steps(Snes *s, uint64_t clocks, uint64_t *extra);

// The usual advance (one instruction's clocks) meets nothing on its way; the
// loop below would only move hPos then (the line's length fixed here at the
// latest, as the loop would fix it at once).
static inline bool beam_advance_quiet(Snes *s, uint64_t clocks) {
  return snes_beam_move_quiet(s, clocks, current_line_len(s));
}

static inline uint64_t beam_advance(Snes *s, uint64_t clocks, uint64_t *extra) {
  if (beam_advance_quiet(s, clocks)) return clocks;
  return beam_advance_steps(s, clocks, extra);
}

// The rest of beam_advance, out of line so that its usual call stays small.
static uint64_t beam_advance_steps(Snes *s, uint64_t clocks, uint64_t *extra) {
  uint64_t done = 0;
  while (done < clocks) {
    uint32_t len = current_line_len(s);
    uint32_t h = s->hPos;
    uint64_t step = clocks - done;
    // A step never crosses the line end, and on visible lines it also stops on the HDMA point. The
    // equality test further down relies on that stop, since a step past the point would skip the
    // line's HDMA.
    if (step > len - h) step = len - h;
    bool visible = s->vPos <= 224;
    if (visible) {
      if (!s->hdmaNotBeamDriven && h < kHdmaPoint && step > kHdmaPoint - h) step = kHdmaPoint - h;
      if (h < 1024 && s->autoJoyTimer && step > 1024u - h) step = 1024 - h;
    }
    if (h == 0 && s->vPos == 225 && s->autoJoyRead) {
      s->autoJoyTimer = kAutoJoyClocks;
      joypad_auto_read(s);
    }

    bool fired = false;
    // With the vertical timer alone the IRQ point is clock 0 of line vTimer; with the horizontal
    // alone it is hTimer * 4 on each line; with both it is that clock on that line. An hTimer of
    // 100 means clock 400.
    if (!s_raster_irq_beam_off && (s->hIrqEnabled || s->vIrqEnabled) &&
        (!s->vIrqEnabled || s->vPos == s->vTimer)) {
      uint32_t point = s->hIrqEnabled ? s->hTimer * 4u : 0;
      if (point < len) {
        uint32_t key = uint32_t(s->vPos) << 16 | point;
        if (h > point && !s->irqFiredThisFrame && key != s->irqMissKey) {
          s->irqMissCount++;
          s->irqMissKey = key;
          s->irqMissLine = s->vPos;
          s->irqMissLate = static_cast<uint16_t>(h - point);
        }
        if (h <= point && point < h + step) {
          // The step ends one clock past the point, so the next step starts behind it and cannot
          // raise the same IRQ twice. From clock 396 with the point at 400 the step is 5 and the
          // beam lands on 401.
          step = point + 1 - h;
          s->irqFiredCount++;
          s->irqFlag = 1;
          s->irqFiredThisFrame = 1;
          fired = true;
        }
      }
    }

    s->autoJoyTimer = s->autoJoyTimer > step ? static_cast<uint16_t>(s->autoJoyTimer - step) : 0;
    s->hPos = static_cast<uint16_t>(h + step);
    done += step;
    // Stopping here lets the CPU take the IRQ at its proper moment. During a general DMA the CPU
    // is halted and could not respond, so the beam runs on.
    if (fired && !(s->dma && s->dma->dmaBusy)) break;

    if (visible && !s->hdmaNotBeamDriven && s->hPos == kHdmaPoint) {
      // The transfer's clocks are only reported through extra. The beam does not move for them
      // here; the caller decides whether they are charged.
      uint32_t c = dma_doHdmaWithClocks(s->dma);
      if (extra) *extra += c;
    }
    if (s->hPos >= len) {
      s->hPos = 0;
      uint16_t prev = s->vPos;
      if (prev == 224) {
        s->vPos = 225;
        if (!s_rdnmi_beam_off) s->nmiFlagBeam = 1;
        if (s->ppuBeamDriven && s->ppu) {
          ppu_checkOverscan(s->ppu);
          ppu_handleVblank(s->ppu);
        }
        ppu_rasterFieldBoundary();
      } else if (prev >= kLinesPerFrame - 1) {
        s->vPos = 0;
        s->nmiFlagBeam = 0;
        // The field must flip before enter_line below, which uses it to choose the new line's
        // length.
        s->oddFrame ^= 1;
        if (!s->hdmaNotBeamDriven) {
          uint32_t c = dma_initHdmaWithClocks(s->dma);
          if (extra) *extra += c;
        }
        // Counts frames in which a timer was armed at the wrap yet no IRQ fired. It must run
        // before irqFiredThisFrame is cleared for the new frame.
        if ((s->hIrqEnabled || s->vIrqEnabled) && !s->irqFiredThisFrame) {
          s->irqSilentFrames++;
          s->irqSilentVtime = s->vTimer;
        }
        s->irqFiredThisFrame = 0;
        if (s->ppuBeamDriven && s->ppu) ppu_runLineState(s->ppu, 0);
      } else {
        s->vPos = prev + 1;
        if (prev < 224 && s->ppuBeamDriven && s->ppu) ppu_runLineState(s->ppu, s->vPos);
      }
      enter_line(s);
    }
  }
  s->inVblank = s->vPos > 224;
  return done;
}

// The modes differ in what happens to HDMA time. Extend charges it to the CPU and moves the target
// out by the same amount, boundary charges it but keeps the target, and parked drops it.
enum SyncMode { kSyncExtend, kSyncBoundary, kSyncParked };

[[gnu::noinline]] static void sync_to(Snes *s, uint64_t target, SyncMode mode) {
  // The advancing flag blocks re-entry: HDMA and the charge hook run inside this loop and can ask
  // for a sync themselves.
  if (!s || g_snes_beam_hold || s->advancing) return;
  if (target < s->beamClock) {
    s->beamClock = target;  // the CPU clock moved back (a load): re-anchor only
    return;
  }
  s->advancing = 1;
  while (s->beamClock < target) {
    uint64_t chunk = target - s->beamClock;
    if (chunk > 0xFFFFFFFFu) chunk = 0xFFFFFFFFu;
    uint64_t extra = 0;
    uint64_t got = beam_advance(s, chunk, mode == kSyncParked ? nullptr : &extra);
    s->beamClock += got;
    if (extra) {
      if (s_master_clock_charge_hook) s_master_clock_charge_hook(s, extra);
      if (mode == kSyncExtend) target += extra;
    }
    // The beam came up short because a timer IRQ fired. beamClock stays behind the target, and the
    // next sync makes up the rest.
    if (got < chunk) break;
  }
  s->advancing = 0;
}

void snes_sync_master_clock(Snes *s, uint64_t clock) {
  // After one instruction the beam usually just moves along its line: the
  // same as sync_to's first quiet advance, without its loop and guard.
  if (s && !g_snes_beam_hold && !s->advancing && clock > s->beamClock && beam_advance_quiet(s, clock - s->beamClock)) {
    s->beamClock = clock;
    return;
  }
  sync_to(s, clock, kSyncExtend);
}
void snes_sync_master_clock_boundary(Snes *s, uint64_t clock) { sync_to(s, clock, kSyncBoundary); }
void snes_sync_master_clock_parked(Snes *s, uint64_t clock) { sync_to(s, clock, kSyncParked); }

uint64_t snes_advance_master_cycles(Snes *s, uint64_t clocks) {
  if (!s) return 0;
  // The old flag is put back rather than cleared, so a call made from inside a running sync does
  // not lift that sync's guard. HDMA clocks are not reported to anyone on this path.
  uint8_t was = s->advancing;
  s->advancing = 1;
  uint64_t got = beam_advance(s, clocks, nullptr);
  s->beamClock += got;
  s->advancing = was;
  return got;
}

void snes_beam_at_clock(Snes *s, uint64_t clock, int *hOut, int *vOut, bool *shortOut) {
  // Works on local copies, so the live beam stays put. Lines ahead and behind are measured with
  // the present interlace setting.
  int64_t h = s->hPos;
  int v = s->vPos;
  bool odd = s->oddFrame;
  if (clock >= s->beamClock) {
    uint64_t d = clock - s->beamClock;
    // Two fields repeat exactly (one of them odd), so whole pairs are skipped.
    // A pair is longer than two fields less one line: a nearer clock (the
    // usual ask, at or just past the beam) needs no division.
    if (d >= 2ull * kFrameClocks - kLineClocks) {
      uint64_t pair = 2ull * kFrameClocks - (kLineClocks - rule_line_len(s, 240, true));
      d %= pair;
    }
    uint64_t pos = static_cast<uint64_t>(h) + d;
    for (uint32_t len; pos >= (len = rule_line_len(s, v, odd));) {
      pos -= len;
      if (++v == static_cast<int>(kLinesPerFrame)) {
        v = 0;
        odd = !odd;
      }
    }
    h = static_cast<int64_t>(pos);
  } else {
    uint64_t d = s->beamClock - clock;
    uint64_t pair = 2ull * kFrameClocks - (kLineClocks - rule_line_len(s, 240, true));
    d %= pair;
    h -= static_cast<int64_t>(d);
    while (h < 0) {
      if (--v < 0) {
        v = kLinesPerFrame - 1;
        odd = !odd;
      }
      h += rule_line_len(s, v, odd);
    }
  }
  if (hOut) *hOut = static_cast<int>(h);
  if (vOut) *vOut = v;
  if (shortOut) *shortOut = rule_line_len(s, v, odd) == kShortLineClocks;
}

int64_t snes_clocks_to_line_ahead(Snes *s, uint32_t lines) {
  // Starting at minus hPos makes the result the distance to the start of the line that many lines
  // on; for 0 lines it is zero or negative. Callers add a point within the line: at hPos 100 a
  // point at 400 comes out as 300.
  int64_t total = -static_cast<int64_t>(s->hPos);
  int v = s->vPos;
  bool odd = s->oddFrame;
  for (uint32_t i = 0; i < lines; i++) {
    total += rule_line_len(s, v, odd);
    if (++v == static_cast<int>(kLinesPerFrame)) {
      v = 0;
      odd = !odd;
    }
  }
  return total;
}

uint64_t snes_master_clocks_until_line(Snes *s, int line) {
  if (!s || line < 0 || line > 261) return 0;
  uint32_t k = static_cast<uint32_t>((line - s->vPos + 262) % 262);
  if (k == 0) {
    if (s->hPos == 0) return 0;
    k = 262;
  }
  return static_cast<uint64_t>(snes_clocks_to_line_ahead(s, k));
}

uint32_t snes_master_clocks_until_irq(Snes *s) {
  // Zero stands for no IRQ to wait for: timers off, one already pending, or a timer value outside
  // the line or frame.
  if (!s || (!s->hIrqEnabled && !s->vIrqEnabled) || s->irqFlag) return 0;
  if (s->hIrqEnabled && s->hTimer > 340) return 0;
  if (s->vIrqEnabled && s->vTimer > 261) return 0;
  int64_t result;
  if (!s->vIrqEnabled) {
    int64_t point = s->hTimer * 4;
    // A point at or behind the beam has been missed on this line, so the same point on the next
    // line is taken.
    result = point > s->hPos ? point - s->hPos : point + snes_clocks_to_line_ahead(s, 1);
  } else {
    int64_t point = s->hIrqEnabled ? s->hTimer * 4 : 0;
    uint32_t lines = static_cast<uint32_t>((s->vTimer - s->vPos + 262) % 262);
    // On the target line itself the IRQ still lies ahead only when a horizontal point is set
    // beyond hPos; otherwise it comes a frame later.
    if (lines == 0 && !(s->hIrqEnabled && point > s->hPos)) lines = 262;
    result = point + snes_clocks_to_line_ahead(s, lines);
  }
  if (result <= 0) return 0;
  return result > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(result);
}

uint64_t snes_next_irq_master(Snes *s, uint64_t base) {
  if (!s || s_raster_irq_beam_off || (!s->hIrqEnabled && !s->vIrqEnabled)) return 0;
  // The base is the master clock at the beam's present position, and the result is an absolute
  // clock, with 0 for none. Unlike snes_master_clocks_until_irq, a point exactly under the beam
  // counts as due now.
  uint32_t point = s->hIrqEnabled ? s->hTimer * 4u : 0;
  int v = s->vPos;
  bool odd = s->oddFrame;
  uint64_t lineStart = 0;  // clocks from the beam's line start
  // 263 steps cover the beam's own line twice, at the start and again one frame on, so a point
  // already passed on this line is still found.
  for (int walked = 0; walked < 263; walked++) {
    uint32_t len = rule_line_len(s, v, odd);
    // On the beam's own line the point counts while it is not yet passed,
    // as the advance raises an IRQ whose point a step starts on.
    bool ahead = walked > 0 || point >= s->hPos;
    if (point < len && ahead && (!s->vIrqEnabled || v == s->vTimer))
      return base + lineStart + point - s->hPos;
    lineStart += len;
    if (++v == static_cast<int>(kLinesPerFrame)) {
      v = 0;
      odd = !odd;
    }
  }
  return 0;
}

uint16_t SwapInputBits(uint16_t word) { return joypad_auto_read_word(word); }

// This setting sits in the timing block, so loading a snapshot replaces it. ppuBeamDriven below is
// not stored and survives a load.
void snes_set_hdma_beam_enabled(Snes *s, bool on) { s->hdmaNotBeamDriven = !on; }
void snes_set_ppu_beam_enabled(Snes *s, bool on) { s->ppuBeamDriven = on; }
void snes_set_rdnmi_beam_enabled(bool on) { s_rdnmi_beam_off = !on; }
void snes_set_raster_irq_beam_enabled(bool on) { s_raster_irq_beam_off = !on; }
bool snes_rdnmi_beam_off() { return s_rdnmi_beam_off; }
void snes_set_master_clock_charge_hook(SnesChargeHook *hook) { s_master_clock_charge_hook = hook; }
SnesChargeHook *snes_master_clock_charge_hook() { return s_master_clock_charge_hook; }
void snes_set_wram_write_log_hook(SnesWramWriteLogHook *hook) { s_wram_write_log_hook = hook; }
void snes_beam_hold(int hold) { g_snes_beam_hold = hold; }

// HDMA and DMA time stalls the CPU: its clock moves on, and the sync that
// follows returns at once under the guard of the sync that charged it.
void rtl_snes_charge_master_cycles(Snes *s, uint64_t clocks) {
  g_cpu.master_clock += clocks;
  snes_sync_master_clock(s, g_cpu.master_clock);
}

void snes_latch_position(uint16_t *hDot, uint16_t *vLine) {
  Snes *s = s_latch_snes;
  if (!s) {
    if (hDot) *hDot = 0;
    if (vLine) *vLine = 0;
    return;
  }
  // A latch can come from a read of 0x2137 or a write to 0x4201. INT32_MIN serves as the answer
  // for no such access, in which case the second register is asked, with a lead of 0 as the last
  // resort.
  int32_t lead = interp_bridge_access_lead(0x2137, INT32_MIN);
  if (lead == INT32_MIN) lead = interp_bridge_access_lead(0x4201, 0);
  // The lead is signed and shifts the CPU clock to the moment of the access itself, so the latched
  // position does not depend on how far the beam has been synced.
  uint64_t at = g_cpu.master_clock + static_cast<int64_t>(lead);
  int h, v;
  bool isShort;
  snes_beam_at_clock(s, at, &h, &v, &isShort);
  unsigned dot = ppu_machine_dot_at(h, isShort);
  if (hv_log_switch())
    std::fprintf(stderr, "[hv] h=%lld v=%d dot=%u at=%llu\n", static_cast<long long>(h), v, dot,
                 static_cast<unsigned long long>(at));
  if (hDot) *hDot = static_cast<uint16_t>(dot);
  if (vLine) *vLine = static_cast<uint16_t>(v);
}

bool snes_ppu_beam(int reg, int *hClocks, int *vLine) {
  Snes *s = s_latch_snes;
  // On false the outputs are left unwritten. That happens before a machine was reset or when the
  // sound unit is not on the master clock.
  if (!s || !rtl_apu_master_clock()) return false;
  uint64_t at = g_cpu.master_clock + static_cast<int64_t>(interp_bridge_access_lead(reg, 0));
  snes_beam_at_clock(s, at, hClocks, vLine, nullptr);
  return true;
}

// The picture unit's view of its machine (ppu/ppu_machine.h).
int ppu_machine_vline() { return g_snes ? g_snes->vPos : 0; }
int ppu_machine_hpos() { return g_snes ? g_snes->hPos : 0; }
// Without a machine the latch counts as enabled, which matches the value snes_reset gives
// ppuLatch.
bool ppu_machine_latch_enable() { return g_snes ? g_snes->ppuLatch != 0 : true; }

// ---------------------------------------------------------------------------
// B bus and CPU address space
// ---------------------------------------------------------------------------

uint8_t snes_readBBus(Snes *s, uint8_t a) {
  if (a < 0x40) return s->ppu ? static_cast<uint8_t>(ppu_read(s->ppu, a)) : 0;
  // The four sound ports repeat through 0x40 to 0x7F, so a & 3 picks the port: 0x45 reads port 1.
  if (a < 0x80) {
    uint16_t adr = static_cast<uint16_t>(0x2100 | a);
    RtlApuLock();
    // The sound unit must first be run up to this access, or the CPU would read a port value from
    // the past. The lock is held from here through the trace calls, so the value seen and the
    // value logged belong together.
    rtl_sync_apu_for_access_locked(adr);
    uint8_t v = s->apu ? s->apu->portOut[a & 3] : 0;
    // An observer may replace the value; the log, the trace hook and the CPU all get the replaced
    // one.
    v = rtl_apu_port_observers_read(adr, v);
    rtl_port_log_cpu(adr, 'R', v);
    if (g_audio_trace_hooks.on_cpu_port_read) g_audio_trace_hooks.on_cpu_port_read(a & 3, v);
    RtlApuUnlock();
    return v;
  }
  if (a == 0x80) {
    uint8_t v = s->ram[s->ramAdr];
    // The address moves on after each access and wraps from 0x1FFFF to 0.
    s->ramAdr = (s->ramAdr + 1) & 0x1FFFF;
    return v;
  }
  return 0;
}

void snes_writeBBus(Snes *s, uint8_t a, uint8_t v) {
  if (a < 0x40) {
    if (s->ppu) ppu_write(s->ppu, a, v);
  } else if (a < 0x80) {
    RtlApuWrite(static_cast<uint16_t>(0x2100 | a), v);
  } else if (a == 0x80) {
    uint32_t at = s->ramAdr;
    // The old byte has to be fetched before the store because the game hook is given both values.
    uint8_t old = s->ram[at];
    s->ram[at] = v;
    if (s_wram_write_log_hook) s_wram_write_log_hook(at, v, "wmdata");
    if (g_snes_game_hooks.wram_write_byte) g_snes_game_hooks.wram_write_byte(at, old, v);
    s->ramAdr = (at + 1) & 0x1FFFF;
  } else if (a == 0x81) {
    // Each address register replaces its own part and keeps the rest. With 0x12345 in place,
    // writing 0x7F to 0x2182 gives 0x17F45. The top register supplies a single bit, so the address
    // stays within 128 KB.
    s->ramAdr = (s->ramAdr & 0x1FF00) | v;
  } else if (a == 0x82) {
    s->ramAdr = (s->ramAdr & 0x100FF) | uint32_t(v) << 8;
  } else if (a == 0x83) {
    s->ramAdr = (s->ramAdr & 0x0FFFF) | uint32_t(v & 1) << 16;
  }
}

// The MSU-1's registers answer on the bus (a DMA streaming its data port)
// under the same terms as on the CPU's register path.
static inline bool msu1_on_bus(uint16_t off) {
  return off >= 0x2000 && off < 0x2008 && msu1_enabled() && !RtlGuestScopeActive();
}

uint8_t snes_read(Snes *s, uint32_t address) {
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t off = static_cast<uint16_t>(address);
  // The mask maps bank 0x7E to offsets from 0 and bank 0x7F to offsets from 0x10000.
  if (bank == 0x7E || bank == 0x7F) return s->ram[address & 0x1FFFF];
  // Banks 0x00-0x3F and 0x80-0xBF show the low 8 KB of work RAM and the registers. Whatever is not
  // matched here falls through to the cartridge.
  if (!(bank & 0x40)) {
    if (off < 0x2000) return s->ram[off];
    if (msu1_on_bus(off)) return msu1_read(off);
    if (off >= 0x2100 && off < 0x2200) return snes_readBBus(s, static_cast<uint8_t>(off));
    if (off == 0x4016 || off == 0x4017 || (off >= 0x4200 && off < 0x4220))
      return snes_readReg(s, off, g_cpu.open_bus);
    if (off >= 0x4300 && off < 0x4380) return dma_read(s->dma, off);
  }
  return cart_read(s->cart, bank, off);
}

void snes_write(Snes *s, uint32_t address, uint8_t v) {
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t off = static_cast<uint16_t>(address);
  if (bank == 0x7E || bank == 0x7F) {
    uint32_t at = address & 0x1FFFF;
    uint8_t old = s->ram[at];
    s->ram[at] = v;
    if (s_wram_write_log_hook) s_wram_write_log_hook(at, v, "snes_write");
    if (g_snes_game_hooks.wram_write_byte) g_snes_game_hooks.wram_write_byte(at, old, v);
  } else if (!(bank & 0x40)) {
    if (off < 0x2000) {
      uint8_t old = s->ram[off];
      s->ram[off] = v;
      if (s_wram_write_log_hook) s_wram_write_log_hook(off, v, "snes_write_mirror");
      if (g_snes_game_hooks.wram_write_byte) g_snes_game_hooks.wram_write_byte(off, old, v);
    } else if (msu1_on_bus(off)) {
      msu1_write(off, v);
    } else if (off >= 0x2100 && off < 0x2200) {
      snes_writeBBus(s, static_cast<uint8_t>(off), v);
    } else if (off == 0x4016 || (off >= 0x4200 && off < 0x4220)) {
      snes_writeReg(s, off, v);
    } else if (off >= 0x4300 && off < 0x4380) {
      dma_write(s->dma, off, v);
      // The S-DD1 follows the DMA channel registers as well, so it is given the same write that
      // dma_write has just taken.
      if (s->cart && s->cart->type == kCartSdd1 && s->cart->sdd1) sdd1_dma_channel_write(s->cart->sdd1, off, v);
    }
  }
  // Cartridge registers and coprocessors see every write, whatever it hit.
  cart_write(s->cart, bank, off, v);
}

// ---------------------------------------------------------------------------
// Audio catch-up (guest-clock mode)
// ---------------------------------------------------------------------------

void snes_catchupApu(Snes *s) {
  if (rtl_apu_master_clock()) {
    // In master clock mode the sound unit is not driven by this debt, so it is dropped and cannot
    // burst out after a change of mode.
    s->apuCatchupCycles = 0;
    return;
  }
  double owed = s->apuCatchupCycles;
  // One call runs at most 10,000 cycles and forgets any excess instead of carrying it over. A debt
  // of 2,500.75 runs 2,500 and keeps 0.75; one of 12,000.5 runs 10,000 and keeps nothing.
  if (owed > 10000) owed = 10000;
  double whole = owed > 0 ? std::floor(owed) : 0;
  if (whole > 0) {
    RtlApuLock();
    // The producer mark is set and cleared inside the lock, so it covers exactly the sound made by
    // this run.
    if (g_audio_trace_hooks.set_producer) g_audio_trace_hooks.set_producer(1);
    apu_runCycles(s->apu, static_cast<uint32_t>(whole));  // at most 10,000
    if (g_audio_trace_hooks.set_producer) g_audio_trace_hooks.set_producer(0);
    RtlApuUnlock();
  }
  s_catchup_calls++;
  s_catchup_cycles_total += static_cast<uint64_t>(whole);
  double rest = owed - whole;
  s->apuCatchupCycles = rest > 0 ? rest : 0;
}

void snes_catchup_stats(uint64_t *calls, uint64_t *cycles) {
  if (calls) *calls = s_catchup_calls;
  if (cycles) *cycles = s_catchup_cycles_total;
}

// ---------------------------------------------------------------------------
// SnesInit
// ---------------------------------------------------------------------------

static void write_manifest_at_exit() { rtl_write_tier2_coverage_manifest(); }

Snes *SnesInit(const uint8_t *rom, size_t size) {
  Snes *s = snes_init(g_ram);
  if (!s) return nullptr;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);
  cpu_state_init(&g_cpu, g_ram);
  // The cartridge is handed the address of the clock, not its value, so g_cpu must outlive it;
  // being a global, it does.
  cart_set_master_clock_source(s->cart, &g_cpu.insn_start_clock);

  if (size != 0) {
    // A refused image leaves no half-built machine behind: g_snes keeps
    // its previous value and the record is freed.
    if (!snes_loadRom(s, rom, size)) {
      snes_free(s);
      return nullptr;
    }
  }
  g_snes = s;
  g_snes_cpu = s->cpu;
  g_dma = s->dma;
  g_ppu = s->ppu;
  if (g_audio_trace_hooks.set_beam_probe) g_audio_trace_hooks.set_beam_probe(snes_beam_probe_for_audio_trace);

  if (size != 0) {
    // The pointer refers to the cartridge's own image and is valid no longer than that cartridge.
    g_rom = s->cart->rom;
    tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
    tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
    // SnesInit may be called again for another ROM, and the static flag keeps the exit handler
    // from being registered twice.
    static bool s_exit_registered;
    if (!s_exit_registered) {
      s_exit_registered = true;
      std::atexit(write_manifest_at_exit);
    }
    Tier2CoverageReset();

    uint8_t digest[32];
    char hex[65];
    sha256_compute(s->cart->rom, s->cart->romImageSize, digest);
    // Each call writes two digits and a terminator that the next call overwrites; 32 bytes give 64
    // digits, and the last terminator fills hex[64].
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    const SnesProgramModule *mod = snes_program_module_active();
    if (!mod) mod = snes_program_module_find("main");
    tier2_capture_set_identity(hex, mod ? mod->id : "main", mod ? mod->program_digest : "",
                               cart_type_name(s->cart->type));
    tier2_capture_set_build_digest(mod && mod->build_digest ? mod->build_digest : "");
    if (g_snes_diag_hooks.replay_rom_loaded) g_snes_diag_hooks.replay_rom_loaded(s->cart->rom, s->cart->romImageSize);

    // The game's init runs before the hard reset, which clears work RAM, so nothing init writes
    // there survives.
    if (g_rtl_game_info && g_rtl_game_info->init) g_rtl_game_info->init();
    snes_reset(s, true);
    rtl_reset_host_pacing();
    s->beamClock = g_cpu.master_clock;
    SnesEnterNativeMode();
  } else {
    // Without a ROM the cartridge gets 2 KB of zeroed save RAM, and a failed allocation leaves the
    // size at 0. snes_reset is not called on this path, so its register defaults and position
    // hooks are not set up.
    s->cart->sram = static_cast<uint8_t *>(std::calloc(1, 2048));
    s->cart->sramSize = s->cart->sram ? 2048 : 0;
    if (g_rtl_game_info && g_rtl_game_info->init) g_rtl_game_info->init();
    ppu_reset(s->ppu);
    dma_reset(s->dma);
  }
  // Published last, so that the globals pick up the save RAM as it stands after the ROM load or
  // the allocation above and after the game's init.
  g_sram = s->cart->sram;
  g_sram_size = s->cart->sramSize;
  return s;
}
