// The CPU's internal registers ($4016/$4017, $4200-$421F).  Sections:
// switches; DRAM refresh; the $4212 status read with its poll nudge;
// register reads; general DMA start and its charge; register writes.
//
// Every time here is in master clocks.  Refresh and DMA stall the CPU: they
// add to CpuState's master clock, never to the beam alone (unless no charge
// hook is installed, as in bare machine tests).
#include "machine/snes_regs.h"

#include <cstdio>
#include <cstdlib>

#include "machine/audio_sync.h"
#include "cpu/cpu_bus.h"
#include "machine/dma.h"
#include "cpu/interp_bridge.h"
#include "machine/joypad.h"
#include "machine/snes.h"

// The picture unit's write log and raster record also note $420C writes.
void ppu_rasterRecord(uint16_t code, int line, uint8_t value);
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);

uint64_t g_snes_dma_charged;
uint64_t g_refresh_charged_upto;
uint8_t g_didediroro_last_hdmaen;

// Clocks left over from the phase-count way of charging refresh, unused while refresh is placed at
// the beam. Each charge by phase leaves it below one line, 1,364.
static uint64_t s_refresh_phase;
// One-entry cache of the next refresh point after g_refresh_next_from.
uint64_t g_refresh_next, g_refresh_next_from = ~0ull;
// While this is -2 the quick test in the header refuses, so the first charge goes the long way and
// snes_refresh_at_beam fills it in.
int g_refresh_at_beam_switch = -2;

enum : uint32_t {
  kRefreshClocks = 40,
  kRefreshOffset = 538,
  kRefreshGapLimit = 5586944,    // 4,096 lines: longer gaps are not charged
  kRefreshPhaseLimit = 5588307,  // 4,097 x 1,364 - 1
  kHvbjoyLead = 20,
  kCpuVersion = 2,
};

// ---------------------------------------------------------------------------
// Switches (read once; the exact ones follow master-clock mode while unset)
// ---------------------------------------------------------------------------

int snes_env_switch(const char *name) {
  const char *v = std::getenv(name);
  if (!v) return -1;
  // Only the first character counts: "0" is off, but "off" and "no" are on.
  return v[0] != '0' ? 1 : 0;
}

bool snes_mode_switch(const char *name, int *cache) {
  // An unset variable is cached as -1, which stops further lookups but still asks for the
  // master-clock mode on each call, so such a switch follows a mode change at run time. A value of
  // 0 or 1 is fixed from then on.
  if (*cache == -2) *cache = snes_env_switch(name);
  return *cache >= 0 ? *cache == 1 : rtl_apu_master_clock();
}

bool snes_refresh_at_beam() { return snes_mode_switch("DIDEDIRORO_REFRESH_AT_BEAM", &g_refresh_at_beam_switch); }
static bool hblank_exact() {
  static int cached = -2;
  return snes_mode_switch("DIDEDIRORO_HBLANK_EXACT", &cached);
}
static bool hvbjoy_exact() {
  static int cached = -2;
  return snes_mode_switch("DIDEDIRORO_HVBJOY_EXACT", &cached);
}
static bool reg_trace() {
  static int cached = -2;
  // Unlike the exact switches, an unset trace variable means off whatever the clock mode.
  if (cached == -2) cached = snes_env_switch("DIDEDIRORO_REG_TRACE");
  return cached == 1;
}
static bool dma_log() {
  static int cached = -2;
  if (cached == -2) cached = snes_env_switch("DIDEDIRORO_DMA_LOG");
  return cached == 1;
}

// The three DMA timing switches, read together at the first $420B write.
static struct {
  bool read;
  bool align;
  int64_t lead;
  int64_t endSpeed;
} s_dma_env;

static void read_dma_env() {
  if (s_dma_env.read) return;
  s_dma_env.read = true;
  const char *a = std::getenv("DIDEDIRORO_DMA_ALIGN");
  // Alignment is on unless the variable starts with '0'; the lead and the end speed default to 0,
  // which leaves them without effect.
  s_dma_env.align = !(a && a[0] == '0');
  const char *l = std::getenv("DIDEDIRORO_DMA_LEAD");
  s_dma_env.lead = l ? std::strtoll(l, nullptr, 10) : 0;
  const char *w = std::getenv("DIDEDIRORO_DMA_END_SPEED");
  s_dma_env.endSpeed = w ? std::strtoll(w, nullptr, 10) : 0;
}

// ---------------------------------------------------------------------------
// DRAM refresh
// ---------------------------------------------------------------------------

uint64_t snes_next_refresh(Snes *s, uint64_t t) {
  int h, v;
  bool isShort;
  // Asking for t + 1 finds the line that holds the first clock after t, so the result is strictly
  // later than t. The charging loop relies on that to move forward.
  snes_beam_at_clock(s, t + 1, &h, &v, &isShort);
  uint64_t start = t + 1 - static_cast<uint64_t>(h);
  uint64_t len = isShort ? kShortLineClocks : kLineClocks;
  // The line start is rounded down to a multiple of 8 first. A line starting at 1,364 gives 1,360
  // + 538 = 1,898; from t = 1,898 itself the answer is the next line's point, 2,728 + 538 = 3,266.
  uint64_t point = (start & ~7ull) + kRefreshOffset;
  if (t < point) return point;
  return ((start + len) & ~7ull) + kRefreshOffset;
}

[[gnu::noinline]] static void refresh_charge_from(uint64_t now, uint64_t u) {
  // Charged up to a clock ahead of the machine's (a clock put back): the
  // account starts over from now.  Charged up to 0 is the machine's start,
  // a clock like any other.
  if (now < u) {
    g_refresh_charged_upto = now;
    return;
  }
  Snes *s = g_snes;
  if (s && snes_refresh_at_beam()) {
    if (now - u <= kRefreshGapLimit) {
      // The cached point holds only if it was found from this same clock; otherwise it is worked
      // out anew.
      uint64_t point = u == g_refresh_next_from ? g_refresh_next : snes_next_refresh(s, u);
      // Each stall moves now, which may carry it past a further point, so the test uses the moved
      // clock. With u = 1,364 and now = 1,900 the point 1,898 is met, now becomes 1,940, and 3,266
      // ends the loop.
      while (now >= point) {
        now += kRefreshClocks;
        point = snes_next_refresh(s, point);
      }
      g_cpu.master_clock = now;
      g_refresh_next = point;
    } else {
      // After too long a gap nothing is charged; only the next point is found, so that charging
      // resumes from here.
      g_refresh_next = snes_next_refresh(s, now);
    }
    // These two must be equal for snes_refresh_charge_quiet to trust the cached point.
    g_refresh_next_from = now;
    g_refresh_charged_upto = now;
    return;
  }
  // Phase way: one stall for each full line of elapsed time, wherever the beam is. Phase 1,300
  // plus a gap of 100 makes 1,400: 40 clocks are charged and 36 stay. The stall itself never
  // enters the phase, as the mark is set after it.
  s_refresh_phase += now - u;
  if (s_refresh_phase > kRefreshPhaseLimit) {
    s_refresh_phase = 0;
  } else if (s_refresh_phase >= kLineClocks) {
    now += (s_refresh_phase / kLineClocks) * kRefreshClocks;
    s_refresh_phase %= kLineClocks;
    g_cpu.master_clock = now;
  }
  g_refresh_charged_upto = now;
}

void snes_refresh_charge() {
  // The usual ask first (asked again at the same clock, it changes nothing).
  if (snes_refresh_charge_quiet(g_cpu.master_clock, g_snes != nullptr)) return;
  refresh_charge_from(g_cpu.master_clock, g_refresh_charged_upto);
}

// Moves only the mark. The phase stays as it was, and a cached point found from another clock no
// longer matches, so the next charge looks it up again.
void snes_refresh_exempt() { g_refresh_charged_upto = g_cpu.master_clock; }

void snes_refresh_state_get(uint64_t *phase, uint64_t *chargedUpto) {
  if (phase) *phase = s_refresh_phase;
  if (chargedUpto) *chargedUpto = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t chargedUpto) {
  s_refresh_phase = phase;
  g_refresh_charged_upto = chargedUpto;
  // The cached point belongs to the timeline before the restore; ~0 marks it as unknown.
  g_refresh_next_from = ~0ull;
}

// ---------------------------------------------------------------------------
// $4212 (HVBJOY)
// ---------------------------------------------------------------------------

// A busy-wait on $4212 costs time the caller did not charge: the beam's
// position (not its clock) moves 64 clocks with the V-blank, auto-joypad and
// frame-wrap effects, but no HDMA, IRQ or line-state work.
static void poll_nudge(Snes *s) {
  uint32_t left = 64;
  while (left) {
    if (s->hPos == 0 && s->vPos == 225 && s->autoJoyRead) {
      s->autoJoyTimer = kAutoJoyClocks;
      joypad_auto_read(s);
    }
    uint32_t len = snes_line_clocks(s->vPos, s->oddFrame);
    // A step never crosses a line end. From hPos 1,340 on a 1,364-clock line it takes 24, wraps,
    // and spends the other 40 on the next line.
    uint32_t step = len - s->hPos < left ? len - s->hPos : left;
    s->autoJoyTimer = s->autoJoyTimer > step ? static_cast<uint16_t>(s->autoJoyTimer - step) : 0;
    s->hPos = static_cast<uint16_t>(s->hPos + step);
    left -= step;
    // Still inside the line means the step took all that was left.
    if (s->hPos < len) break;
    s->hPos = 0;
    if (s->vPos == 224) {
      s->vPos = 225;
      if (!snes_rdnmi_beam_off()) s->nmiFlagBeam = 1;
      if (s->ppuBeamDriven && s->ppu) {
        ppu_checkOverscan(s->ppu);
        ppu_handleVblank(s->ppu);
      }
      ppu_rasterFieldBoundary();
    } else if (s->vPos >= kLinesPerFrame - 1) {
      s->vPos = 0;
      s->nmiFlagBeam = 0;
      s->irqFiredThisFrame = 0;
      // The field flips at the wrap, so the next pass takes its line length from the new field.
      s->oddFrame ^= 1;
    } else {
      s->vPos++;
    }
  }
  s->inVblank = s->vPos > 224;
}

static uint8_t read_hvbjoy(Snes *s) {
  // The nudge runs before any flag is sampled, so this read already sees the moved beam. Paced
  // reads skip it.
  if (!g_interp_apu_driving && !s->pacedAccess) poll_nudge(s);
  bool hb = s->hPos > 1023;
  bool busy = s->autoJoyTimer != 0;
  bool vb = s->inVblank || s->vPos >= 225;
  if (hblank_exact() || hvbjoy_exact()) {
    // The exact modes ask where the beam is at the time of the access, which may lie ahead of the
    // beam's own position, and replace only the flags they cover.
    uint64_t at = g_cpu.master_clock + static_cast<int64_t>(interp_bridge_access_lead(0x4212, kHvbjoyLead));
    int h, v;
    snes_beam_at_clock(s, at, &h, &v, nullptr);
    // H-blank here spans the line end: from 1,097 through clock 3 of the next line.
    if (hblank_exact()) hb = h > 1096 || h < 4;
    if (hvbjoy_exact()) {
      vb = v > 224;
      busy = false;
      if (s->autoJoyRead && v >= 225 && v <= 230) {
        // Lines 225-230 are never the short line.
        uint64_t line225 = at - static_cast<uint64_t>((v - 225) * kLineClocks + h);
        uint64_t b = line225 + 3;
        b += (128 + 256 - (b & 255)) & 255;  // up to the next clock = 128 mod 256
        busy = at >= b && at < b + 4352;
      }
    }
  }
  return static_cast<uint8_t>((vb ? 0x80 : 0) | (hb ? 0x40 : 0) | (busy ? 0x01 : 0));
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

uint8_t snes_readReg(Snes *s, uint16_t address, uint8_t openBus) {
  switch (address) {
    case 0x4016:
    case 0x4017:
      return joypad_read_port(s, address - 0x4016, openBus);
    // The status registers drive only some of their bits; the others keep
    // what was last on the data bus (BIT $4210 sees bit 6 of the operand's
    // high byte as V).
    case 0x4210: {
      // Either NMI flag can supply bit 7, and the read clears both. With the flag set and $42 on
      // the bus the first read gives $C2, the next $42.
      uint8_t v = (s->nmiFlagBeam && !snes_rdnmi_beam_off()) ? 0x80 | kCpuVersion
                                                             : static_cast<uint8_t>(s->nmiFlag << 7 | kCpuVersion);
      s->nmiFlagBeam = 0;
      s->nmiFlag = 0;
      return static_cast<uint8_t>(v | (openBus & 0x70));
    }
    case 0x4211: {
      uint8_t v = static_cast<uint8_t>(s->irqFlag << 7 | (openBus & 0x7F));
      // Reading acknowledges the IRQ, so a second read finds bit 7 clear.
      s->irqFlag = 0;
      return v;
    }
    case 0x4212:
      return static_cast<uint8_t>(read_hvbjoy(s) | (openBus & 0x3E));
    case 0x4213:
      return joypad_read_iobit();
    case 0x4214:
      return static_cast<uint8_t>(s->divideResult);
    case 0x4215:
      return static_cast<uint8_t>(s->divideResult >> 8);
    case 0x4216:
      // Holds the product or the remainder, whichever of $4203 and $4206 was written last.
      return static_cast<uint8_t>(s->multiplyResult);
    case 0x4217:
      return static_cast<uint8_t>(s->multiplyResult >> 8);
    default:
      if (address >= 0x4218 && address <= 0x421F) return joypad_auto_read_reg_addr(s, address);
      return 0;
  }
}

uint8_t ovrane_read_internal_reg(uint16_t address, uint8_t openBus) {
  return g_snes ? snes_readReg(g_snes, address, openBus) : 0;
}

// ---------------------------------------------------------------------------
// General DMA
// ---------------------------------------------------------------------------

void snes_charge_dma_slot(Snes *s, uint64_t clocks) {
  // The total grows even when the clocks move nothing, as when no hook is installed and the beam
  // is already advancing.
  g_snes_dma_charged += clocks;
  SnesChargeHook *hook = snes_master_clock_charge_hook();
  if (hook) hook(s, clocks);
  else if (s && !s->advancing) snes_sync_master_clock(s, s->beamClock + clocks);
}

static void start_dma(Snes *s, uint8_t value) {
  read_dma_env();
  Dma *dma = s->dma;
  static int traced;
  if (value && reg_trace() && traced < 30) {
    traced++;
    for (int ch = 0; ch < 8 && dma; ch++) {
      if (!(value & (1 << ch))) continue;
      const DmaChannel &c = dma->channels[ch];
      std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.bAdr, c.aBank, c.aAdr,
                   c.size);
    }
  }
  uint64_t body = 0;
  for (int ch = 0; ch < 8 && dma; ch++) {
    if (!(value & (1 << ch))) continue;
    const DmaChannel &c = dma->channels[ch];
    if (g_snes_diag_hooks.ppudma_record_dma) g_snes_diag_hooks.ppudma_record_dma(ch, dma_channel_mode_byte(c), c.aBank);
    // Eight clocks a byte plus eight for the channel: size $20 costs 33 x 8 = 264. Size 0 stands
    // for 65,536 bytes, so 65,537 x 8 = $80008.
    body += c.size == 0 ? uint64_t(0x80008) : (uint64_t(c.size) + 1) * 8;
  }

  uint64_t now = g_cpu.master_clock;
  uint64_t leadIn = 0, charge = 0, tail = 0;
  if (value) {
    if (!s_dma_env.align) {
      leadIn = 12;
      charge = body + 12;
    } else {
      int64_t n = static_cast<int64_t>(now) + s_dma_env.lead;
      // Signed arithmetic with a floor of 0 keeps a negative lead from wrapping. Only this local
      // copy of the clock is shifted, not the CPU's.
      now = n > 0 ? static_cast<uint64_t>(n) : 0;
      int h, v;
      snes_beam_at_clock(s, now, &h, &v, nullptr);
      if (v == 0 || v == static_cast<int>(kLinesPerFrame) - 1) {
        // The first DMA of a frame sits on the grid that the frame start set.
        uint64_t f = now - static_cast<uint64_t>(h) + (v == 0 ? uint64_t(0) : uint64_t(kLineClocks));
        uint64_t f2 = f + (f % 8) + 12;
        int64_t d = static_cast<int64_t>(now) - static_cast<int64_t>(f2);
        if (d >= 0 && d <= 5) now += 12;
        else if (d >= 6 && d <= 17) now += 6;
      }
      // Reaches the next multiple of 8 and adds 8 more, so it is 9 to 16 clocks: 13 when now is 3
      // mod 8, 16 when already aligned.
      leadIn = 16 - (now % 8);
      charge = leadIn + body;
      if (s_dma_env.endSpeed >= 1) {
        uint64_t w = static_cast<uint64_t>(s_dma_env.endSpeed);
        // Rounds the whole charge up to a multiple of w. A charge of 277 with w = 6 gets 5 more;
        // an exact multiple gets a full w.
        tail = w - (charge % w);
        charge += tail;
      }
    }
  }
  if (dma_log())
    std::fprintf(stderr, "[dma] now=%llu ch=%02X body=%llu charge=%llu\n", static_cast<unsigned long long>(now),
                 value, static_cast<unsigned long long>(body), static_cast<unsigned long long>(charge));

  // Without beam-driven HDMA the whole time is charged at once before the transfer, which then
  // runs with no charge callback.
  if (s->hdmaNotBeamDriven || value == 0) {
    if (charge) snes_charge_dma_slot(s, charge);
    dma_startDma(dma, value, false);
    dma_runDmaTimed(dma, nullptr);
    return;
  }
  // Here only the lead-in and the tail are charged directly. The transfer charges its own time
  // through the callback, so adding body as well would count it twice.
  dma_startDma(dma, value, false);
  snes_charge_dma_slot(s, leadIn);
  dma_runDmaTimed(dma, snes_charge_dma_slot);
  if (tail) snes_charge_dma_slot(s, tail);
}

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

void snes_writeReg(Snes *s, uint16_t address, uint8_t v) {
  switch (address) {
    case 0x4016:
      joypad_write_strobe(s, v);
      break;
    case 0x4200: {
      s->autoJoyRead = v & 1;
      // Turning auto-read off also cancels a read in progress, so the busy bit taken from the
      // timer drops.
      if (!s->autoJoyRead) s->autoJoyTimer = 0;
      s->hIrqEnabled = (v >> 4) & 1;
      s->vIrqEnabled = (v >> 5) & 1;
      s->nmiEnabled = (v >> 7) & 1;
      // A pending IRQ survives as long as either timer stays enabled.
      if (!s->hIrqEnabled && !s->vIrqEnabled) s->irqFlag = 0;
      static int traced;
      if (reg_trace() && traced < 20) {
        traced++;
        std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", v, s->nmiEnabled,
                     s->hIrqEnabled, s->vIrqEnabled, s->autoJoyRead);
      }
      break;
    }
    case 0x4201:
      // ppuLatch must still hold the previous bit 7 here, so it is updated after the test. Writing
      // $80, $00, $00 latches once.
      if (s->ppuLatch && !(v & 0x80) && s->ppu) ppu_read(s->ppu, 0x37);  // falling edge latches H/V
      s->ppuLatch = (v >> 7) & 1;
      joypad_write_iobit(v);
      break;
    case 0x4202:
      s->multiplyA = v;
      break;
    case 0x4203:
      // The product is ready at once; at most 255 x 255 = 65,025, it fits 16 bits.
      s->multiplyResult = static_cast<uint16_t>(v * s->multiplyA);
      break;
    case 0x4204:
      s->divideA = static_cast<uint16_t>((s->divideA & 0xFF00) | v);
      break;
    case 0x4205:
      s->divideA = static_cast<uint16_t>((s->divideA & 0x00FF) | v << 8);
      break;
    case 0x4206:
      // Division by zero gives quotient $FFFF and the dividend as remainder. Otherwise 1,000 / 7
      // leaves 142 and 6; the remainder overwrites the last product.
      if (v == 0) {
        s->multiplyResult = s->divideA;
        s->divideResult = 0xFFFF;
      } else {
        s->divideResult = static_cast<uint16_t>(s->divideA / v);
        s->multiplyResult = static_cast<uint16_t>(s->divideA % v);
      }
      break;
    case 0x4207:
      s->hTimer = static_cast<uint16_t>((s->hTimer & 0x100) | v);
      break;
    case 0x4208:
      s->hTimer = static_cast<uint16_t>((s->hTimer & 0xFF) | (v & 1) << 8);
      break;
    case 0x4209:
      s->vTimer = static_cast<uint16_t>((s->vTimer & 0x100) | v);
      if (s->vIrqEnabled && s->vPos <= 224 && s->vTimer < s->vPos) {
        s->vtimeBehindCount++;
        s->vtimeBehindKey = uint32_t(s->vPos) << 16 | s->vTimer;
      }
      break;
    case 0x420A:
      s->vTimer = static_cast<uint16_t>((s->vTimer & 0xFF) | (v & 1) << 8);
      break;
    case 0x420B:
      start_dma(s, v);
      break;
    case 0x420C:
      // The value is noted with the beam's line before the DMA unit gets it; the true argument
      // sets this apart from a $420B start.
      g_didediroro_last_hdmaen = v;
      ppu_wlog_note_reg(0x420C, v);
      ppu_rasterRecord(0x420C, s->vPos, v);
      dma_startDma(s->dma, v, true);
      break;
    default:
      break;
  }
}

void ovrane_write_internal_reg(uint16_t address, uint8_t value) {
  // Without a machine the write is dropped, as the matching read returns 0.
  if (g_snes) snes_writeReg(g_snes, address, value);
}
