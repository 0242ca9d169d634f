// The SuperFX core.  Sections: memory mapping and clocks; the opcode fetch
// and the RAM port; plotting; the instruction set; the step and sync; the
// main CPU's view; life cycle, save stream and the job log.
//
// Timing is counted in master clocks: a ROM or RAM byte costs 5 at 21 MHz
// (CLSR bit 0) and 6 at 10.7 MHz, a cache hit 1 or 2.  The chip runs lazily
// from a budget that each sync tops up; a step may overdraw it by one
// instruction, which the next sync pays back.
#include "coproc/superfx.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "coproc/superfx_local.h"
#include "machine/saveload.h"
#include "util/run_stop.h"

// superfx_saveload copies the register block as raw bytes, so its size and field offsets are the
// stream format. A field that moved or changed size would make existing streams load into the
// wrong places; these checks stop the build instead.
static_assert(sizeof(SuperFxRegs) == 696, "the register block is a fixed save-stream section");
static_assert(offsetof(SuperFxRegs, sfr) == 64 && offsetof(SuperFxRegs, pbr) == 66 &&
                  offsetof(SuperFxRegs, rambr) == 68 && offsetof(SuperFxRegs, cbr) == 70 &&
                  offsetof(SuperFxRegs, scbr) == 72 && offsetof(SuperFxRegs, colr) == 74 &&
                  offsetof(SuperFxRegs, vcr) == 77 && offsetof(SuperFxRegs, clsr) == 79 &&
                  offsetof(SuperFxRegs, pipeline) == 80 && offsetof(SuperFxRegs, ramAddress) == 82 &&
                  offsetof(SuperFxRegs, sreg) == 84 && offsetof(SuperFxRegs, dreg) == 85 &&
                  offsetof(SuperFxRegs, romBufferClocks) == 88 && offsetof(SuperFxRegs, romBuffer) == 92 &&
                  offsetof(SuperFxRegs, ramBufferClocks) == 96 && offsetof(SuperFxRegs, ramBufferAddress) == 100 &&
                  offsetof(SuperFxRegs, ramBufferData) == 102 && offsetof(SuperFxRegs, cache) == 103 &&
                  offsetof(SuperFxRegs, lineValid) == 615 && offsetof(SuperFxRegs, primary) == 648 &&
                  offsetof(SuperFxRegs, secondary) == 660 && offsetof(SuperFxRegs, lastSync) == 672 &&
                  offsetof(SuperFxRegs, budget) == 680 && offsetof(SuperFxRegs, irq) == 688,
              "register block offsets");
static_assert(sizeof(SuperFxPixelCache) == 12 && offsetof(SuperFxPixelCache, colour) == 3, "pixel cache layout");
static_assert(std::is_trivially_copyable<SuperFx>::value, "replays copy the record as a value");

// Bitplanes per pixel, indexed by SCMR bits 1-0.
static const uint8_t kPlanesPerMode[4] = {2, 4, 4, 8};
static const uint8_t kRomBusyBytes[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
// Bounds the steps of one sync; budget left when it is reached stays for the next one.
static const uint32_t kSyncStepCap = 2000000;

// The module-wide job log: a ring of the last 4,096 jobs, never cleared.
static SuperFxJob s_jobs[4096];
static uint64_t s_job_head;  // jobs ever started; the next entry is head & 4095
// Compared but not dereferenced; superfx_destroy clears it, so a new record at the same address is
// not taken for the owner.
static const SuperFx *s_job_owner;

// ---------------------------------------------------------------------------
// Memory mapping and clocks
// ---------------------------------------------------------------------------
static inline uint32_t reduce(uint32_t offset, uint32_t size, uint32_t mask) {
  // mask is size - 1, so the test is true for powers of two; other sizes need the modulo: offset
  // 0x20000 in 0x18000 bytes becomes 0x8000. Callers rule out size 0.
  return (size & mask) == 0 ? offset & mask : offset % size;
}

static inline uint8_t rom_byte(const SuperFx *sfx, uint32_t offset) {
  return sfx->romSize ? sfx->rom[reduce(offset, sfx->romSize, sfx->romMask)] : 0;
}

static inline uint8_t *ram_at(const SuperFx *sfx, uint32_t offset) {
  // Null when there is no RAM, so writers test the pointer and drop the byte.
  return sfx->ramSize ? &sfx->ram[reduce(offset, sfx->ramSize, sfx->ramMask)] : nullptr;
}

static inline uint8_t ram_byte(const SuperFx *sfx, uint32_t offset) {
  const uint8_t *p = ram_at(sfx, offset);
  return p ? *p : 0;
}

// Code and ROM-buffer fetches through the GSU's own map.
static uint8_t gsu_fetch(const SuperFx *sfx, uint8_t bank, uint16_t address) {
  // These banks hold 32 KiB each and ignore address bit 15: $02:8123 and $02:0123 both read offset
  // 0x10123.
  if (bank <= 0x3F) return rom_byte(sfx, static_cast<uint32_t>(bank) * 0x8000 + (address & 0x7FFF));
  // Linear 64 KiB banks. The bank keeps its $40, which the reduction takes off: with 2 MiB of ROM,
  // $41:0000 becomes 0x010000.
  if (bank <= 0x5F) return rom_byte(sfx, static_cast<uint32_t>(bank) << 16 | address);
  if (bank == 0x70 || bank == 0x71) return ram_byte(sfx, static_cast<uint32_t>(bank & 1) << 16 | address);
  return 0;
}

static inline uint32_t data_offset(const SuperFx *sfx, uint16_t address) {
  return static_cast<uint32_t>(sfx->regs.rambr & 1) << 16 | address;
}

static inline uint32_t mem_clocks(const SuperFx *sfx) { return (sfx->regs.clsr & 1) ? 5 : 6; }
static inline uint32_t hit_clocks(const SuperFx *sfx) { return (sfx->regs.clsr & 1) ? 1 : 2; }

// Lets n clocks pass: the pending ROM fetch and RAM write count down and
// complete on reaching 0.
static void step_clocks(SuperFx *sfx, uint32_t n) {
  SuperFxRegs &g = sfx->regs;
  if (g.romBufferClocks) {
    uint32_t d = n < g.romBufferClocks ? n : g.romBufferClocks;
    g.romBufferClocks -= d;
    if (!g.romBufferClocks) {
      g.sfr &= static_cast<uint16_t>(~kSfrR);
      // The byte is taken with the ROMBR and R14 of this moment, not those at the start of the
      // fetch. Code that changes ROMBR therefore calls wait_rom first.
      g.romBuffer = gsu_fetch(sfx, g.rombr, g.r[14].value);
    }
  }
  if (g.ramBufferClocks) {
    uint32_t d = n < g.ramBufferClocks ? n : g.ramBufferClocks;
    g.ramBufferClocks -= d;
    // The pending byte lands under the RAMBR of this moment, so the instruction that sets RAMBR
    // drains the buffer first.
    if (!g.ramBufferClocks)
      if (uint8_t *p = ram_at(sfx, data_offset(sfx, g.ramBufferAddress))) *p = g.ramBufferData;
  }
  // May go below 0; superfx_sync then runs nothing until later time has made up for it.
  g.budget -= n;
}

static inline void wait_rom(SuperFx *sfx) {
  // Spends just the clocks still due; they count against the budget and advance a pending RAM
  // write as well.
  if (sfx->regs.romBufferClocks) step_clocks(sfx, sfx->regs.romBufferClocks);
}
static inline void wait_ram(SuperFx *sfx) {
  if (sfx->regs.ramBufferClocks) step_clocks(sfx, sfx->regs.ramBufferClocks);
}

// Restarts the countdown even when a fetch is pending, so of two quick R14 changes only the last
// one's byte arrives.
static inline void start_rom_fetch(SuperFx *sfx) {
  sfx->regs.sfr |= kSfrR;
  sfx->regs.romBufferClocks = mem_clocks(sfx);
}

// Clears validity alone; the cached bytes stay and can still be read through $3100-$32FF.
static inline void invalidate_cache(SuperFx *sfx) { std::memset(sfx->regs.lineValid, 0, sizeof sfx->regs.lineValid); }

// ---------------------------------------------------------------------------
// Opcode fetch and the RAM port
// ---------------------------------------------------------------------------
static uint8_t read_opcode(SuperFx *sfx, uint16_t address) {
  SuperFxRegs &g = sfx->regs;
  uint16_t offset = static_cast<uint16_t>(address - g.cbr);
  if (offset < 512) {
    uint32_t line = offset >> 4;
    if (g.lineValid[line]) {
      step_clocks(sfx, hit_clocks(sfx));
      return g.cache[offset];
    }
    // A miss loads the whole 16-byte line, at 80 or 96 clocks, even if just one byte of it runs.
    for (uint32_t k = 0; k < 16; k++) {
      step_clocks(sfx, mem_clocks(sfx));
      g.cache[line * 16 + k] = gsu_fetch(sfx, g.pbr, static_cast<uint16_t>(g.cbr + line * 16 + k));
    }
    g.lineValid[line] = 1;
    return g.cache[offset];
  }
  // An uncached fetch shares its bus with the pending transfer: banks below $60 wait for the ROM
  // buffer, the others for the RAM buffer.
  if (g.pbr < 0x60) wait_rom(sfx);
  else wait_ram(sfx);
  step_clocks(sfx, mem_clocks(sfx));
  return gsu_fetch(sfx, g.pbr, address);
}

uint8_t sfx_read_opcode(SuperFx *sfx, uint16_t address) { return read_opcode(sfx, address); }

static uint8_t read_ram_buffer(SuperFx *sfx, uint16_t address) {
  // A pending write must land first, or a load right after a store to the same address would
  // return the old byte.
  wait_ram(sfx);
  return ram_byte(sfx, data_offset(sfx, address));
}

static uint16_t load_word(SuperFx *sfx, uint16_t address) {
  // Remembered for opcode 0x90, which stores back to the last RAM address.
  sfx->regs.ramAddress = address;
  uint8_t lo = read_ram_buffer(sfx, address);
  // XOR instead of + 1 keeps the word inside its aligned pair: from $1235 the high byte comes from
  // $1234.
  uint8_t hi = read_ram_buffer(sfx, address ^ 1);
  return static_cast<uint16_t>(hi << 8 | lo);
}

static uint8_t load_byte(SuperFx *sfx, uint16_t address) {
  sfx->regs.ramAddress = address;
  return read_ram_buffer(sfx, address);
}

// There is one write buffer, so the caller must have drained it with wait_ram; a byte still
// pending would be overwritten and lost.
static void pend_write(SuperFx *sfx, uint16_t address, uint8_t value) {
  sfx->regs.ramBufferAddress = address;
  sfx->regs.ramBufferData = value;
  sfx->regs.ramBufferClocks = mem_clocks(sfx);
}

static void store_byte(SuperFx *sfx, uint16_t address, uint8_t value) {
  sfx->regs.ramAddress = address;
  wait_ram(sfx);
  pend_write(sfx, address, value);
}

// The low byte goes out at once; the high byte stays pending at address ^ 1.
static void store_word(SuperFx *sfx, uint16_t address, uint16_t value) {
  sfx->regs.ramAddress = address;
  wait_ram(sfx);
  pend_write(sfx, address, static_cast<uint8_t>(value));
  wait_ram(sfx);
  pend_write(sfx, address ^ 1, static_cast<uint8_t>(value >> 8));
}

// ---------------------------------------------------------------------------
// Plotting
// ---------------------------------------------------------------------------
int sfx_planes(const SuperFx *sfx) { return kPlanesPerMode[sfx->regs.scmr & 3]; }

// Address of the first byte of a pixel's row in its tile. A tile takes 8 bytes per plane, rows are
// 2 bytes apart, and SCBR sets the base in 1 KiB units.
uint32_t sfx_pixel_address(const SuperFx *sfx, uint16_t x, uint8_t y) {
  const SuperFxRegs &g = sfx->regs;
  uint32_t heightMode = ((g.scmr >> 5) & 1) * 2 + ((g.scmr >> 2) & 1);
  uint32_t ch;
  if ((g.por & 0x10) || heightMode == 3) {
    // Tiles lie 16 to a row in four 128-pixel quarters: x bit 7 adds 256 and y bit 7 adds 512. For
    // x 136 and y 16 the tile is 0x121.
    ch = ((y >> 3) & 15u) << 4 | ((x >> 3) & 15u) | ((x >> 7) & 1u) << 8 | ((y >> 7) & 1u) << 9;
  } else {
    static const uint32_t kHeight[3] = {16, 20, 24};
    // Tiles run down the columns, 16, 20 or 24 to a column. At height 16, x 24 and y 9 give 3 * 16
    // + 1 = 49.
    ch = ((x & 255u) >> 3) * kHeight[heightMode] + ((y >> 3) & 31u);
  }
  return 0x700000u + g.scbr * 1024u + ch * (8u * sfx_planes(sfx)) + (y & 7u) * 2;
}

uint8_t *sfx_pixel_byte(const SuperFx *sfx, uint32_t address24) {
  uint32_t bank = address24 >> 16;
  // An SCBR of 128 or more puts the base at bank $72 or above, where pixel writes are dropped and
  // reads give 0.
  if (bank != 0x70 && bank != 0x71) return nullptr;
  return ram_at(sfx, address24 & 0x1FFFF);
}

// Planes are stored in pairs, 16 bytes to a pair: plane 5 is at 1 + 2 * 16 = 33.
static inline uint32_t plane_offset(int i) { return static_cast<uint32_t>((i & 1) + (i >> 1) * 16); }

// Turns the eight colours of a strip into one byte per plane, writes them to RAM and leaves the
// entry empty. The address comes from the tag and from SCBR, SCMR and POR as they are now, not as
// they were when the pixels were plotted.
void sfx_flush_pixel_cache(SuperFx *sfx, SuperFxPixelCache *c) {
  uint16_t x = static_cast<uint16_t>((c->tag & 31) * 8);
  uint8_t y = static_cast<uint8_t>(c->tag >> 5);
  uint32_t base = sfx_pixel_address(sfx, x, y);
  int planes = sfx_planes(sfx);
  for (int i = 0; i < planes; i++) {
    uint8_t value = 0;
    for (int k = 0; k < 8; k++) value |= static_cast<uint8_t>(((c->colour[k] >> i) & 1) << k);
    uint8_t *p = sfx_pixel_byte(sfx, base + plane_offset(i));
    // A partly filled strip must keep the pixels that were not plotted, so the old byte is read
    // first at the cost of a second access. A full strip skips that.
    if (c->mask != 0xFF) {
      step_clocks(sfx, mem_clocks(sfx));
      uint8_t old = p ? *p : 0;
      value = static_cast<uint8_t>((c->mask & value) | (~c->mask & old));
    }
    step_clocks(sfx, mem_clocks(sfx));
    if (p) *p = value;
  }
  // A mask of 0 marks the entry empty; tag and colours stay behind.
  c->mask = 0;
}

static bool transparent(const SuperFx *sfx, uint8_t c) {
  const SuperFxRegs &g = sfx->regs;
  // POR bit 0 turns transparency off, so colour 0 is plotted too.
  if (g.por & 1) return false;
  if ((g.scmr & 3) != 3) return (c & 15) == 0;
  // With 256 colours the whole byte must be 0, unless POR bit 3 reduces the test to the low
  // nibble.
  return c == 0 || ((c & 15) == 0 && (g.por & 8));
}

// Plots COLR at R1, R2 through two strip caches: primary collects pixels, and a full or abandoned
// strip moves to secondary, which goes to RAM when the next one needs its place. A transparent
// pixel draws nothing, yet R1 still advances.
static void plot(SuperFx *sfx) {
  SuperFxRegs &g = sfx->regs;
  uint16_t x = g.r[1].value;
  uint8_t y = static_cast<uint8_t>(g.r[2].value);
  uint8_t c = g.colr;
  if (!transparent(sfx, c)) {
    const bool replay = sfx->ext.replayPlotting && sfx->ext.mode == 1;
    if ((g.scmr & 3) != 3 && (g.por & 2)) {
      uint32_t salt = replay ? sfx->ext.extra : 0;
      // Dither: with salt 0, pixels where x and y differ in bit 0 take the high nibble. COLR 0x5A
      // gives 5 there and 0xA elsewhere.
      c = ((x ^ y ^ salt) & 1) ? static_cast<uint8_t>(c >> 4) : static_cast<uint8_t>(c & 15);
    }
    if (!(replay && sfxext_plot(sfx, c))) {
      // y and the 8-pixel column within 256 pixels; x bits above 7 do not count.
      uint16_t tag = static_cast<uint16_t>(y << 5 | ((x >> 3) & 31));
      // The leftmost pixel goes to slot 7, which the flush turns into the top bit of each plane
      // byte.
      int slot = 7 - (x & 7);
      if (tag == g.primary.tag) {
        g.primary.colour[slot] = c;
        g.primary.mask |= static_cast<uint8_t>(1u << slot);
        if (g.primary.mask == 0xFF) {
          // Secondary has to be emptied before primary replaces it, or its pixels would be lost.
          if (g.secondary.mask) sfx_flush_pixel_cache(sfx, &g.secondary);
          g.secondary = g.primary;
          // The tag stays, so more pixels of the same strip start a new collection in primary.
          g.primary.mask = 0;
        }
      } else {
        if (g.secondary.mask) sfx_flush_pixel_cache(sfx, &g.secondary);
        g.secondary = g.primary;
        g.primary.tag = tag;
        g.primary.colour[slot] = c;
        g.primary.mask = static_cast<uint8_t>(1u << slot);
      }
    }
  }
  g.r[1].value = static_cast<uint16_t>(x + 1);
  g.r[1].written = 1;
}

static uint16_t rpix(SuperFx *sfx) {
  SuperFxRegs &g = sfx->regs;
  uint16_t result = 0;
  if (sfx->ext.replayPlotting && sfx->ext.mode == 1 && sfxext_rpix(sfx, &result)) return result;
  // Secondary is the older one: when both hold pixels of the same strip, primary must be written
  // last so that its colours win. Both go out before the read, which looks at RAM alone.
  if (g.secondary.mask) sfx_flush_pixel_cache(sfx, &g.secondary);
  if (g.primary.mask) sfx_flush_pixel_cache(sfx, &g.primary);
  uint16_t x = g.r[1].value;
  uint8_t y = static_cast<uint8_t>(g.r[2].value);
  uint32_t base = sfx_pixel_address(sfx, x, y);
  int planes = sfx_planes(sfx);
  for (int i = 0; i < planes; i++) {
    step_clocks(sfx, mem_clocks(sfx));
    const uint8_t *p = sfx_pixel_byte(sfx, base + plane_offset(i));
    uint8_t byte = p ? *p : 0;
    result |= static_cast<uint16_t>(((byte >> (7 - (x & 7))) & 1) << i);
  }
  return result;
}

static void set_colour(SuperFx *sfx, uint8_t v) {
  SuperFxRegs &g = sfx->regs;
  // POR bit 2 is tested ahead of bit 3. From COLR 0x12 and v 0xAB, bit 2 gives 0x1A, bit 3 gives
  // 0x1B and neither gives 0xAB.
  if (g.por & 4) g.colr = static_cast<uint8_t>((g.colr & 0xF0) | (v >> 4));
  else if (g.por & 8) g.colr = static_cast<uint8_t>((g.colr & 0xF0) | (v & 15));
  else g.colr = v;
}

// ---------------------------------------------------------------------------
// Instruction set
// ---------------------------------------------------------------------------
static inline void set_flag(SuperFxRegs &g, uint16_t flag, bool on) {
  g.sfr = on ? static_cast<uint16_t>(g.sfr | flag) : static_cast<uint16_t>(g.sfr & ~flag);
}
static inline void set_sz(SuperFxRegs &g, uint16_t v) {
  set_flag(g, kSfrS, v & 0x8000);
  set_flag(g, kSfrZ, v == 0);
}
// sfx_step_running looks at the written mark: on R14 it starts a ROM fetch, on R15 it stops the
// automatic advance. A result stored without it would miss both.
static inline void write_reg(SuperFxRegs &g, int n, uint16_t v) {
  g.r[n].value = v;
  g.r[n].written = 1;
}
static inline void to_dreg(SuperFxRegs &g, uint16_t v) { write_reg(g, g.dreg & 15, v); }
static inline uint16_t sreg(const SuperFxRegs &g) { return g.r[g.sreg & 15].value; }
// With sreg and dreg back at 0, an instruction without prefixes works on R0.
static inline void reset_prefix(SuperFxRegs &g) {
  g.sfr &= static_cast<uint16_t>(~(kSfrAlt1 | kSfrAlt2 | kSfrB));
  g.sreg = g.dreg = 0;
}

// The byte in the pipeline is the operand; the next byte refills it.
static uint8_t fetch_operand(SuperFx *sfx) {
  SuperFxRegs &g = sfx->regs;
  uint8_t v = g.pipeline;
  // Changed without the written mark, so the step still adds its final 1. For an opcode at A, R15
  // is A + 1 on entry and the pipeline holds the byte from there.
  g.r[15].value = static_cast<uint16_t>(g.r[15].value + 1);
  sfx->currentAddress = static_cast<uint32_t>(g.pbr) << 16 | g.r[15].value;
  g.pipeline = read_opcode(sfx, g.r[15].value);
  return v;
}

static void stop(SuperFx *sfx) {
  SuperFxRegs &g = sfx->regs;
  sfxext_stop(sfx);
  // CFGR bit 7 masks the interrupt, both the line and the SFR flag.
  if (!(g.cfgr & 0x80)) {
    g.irq = 1;
    g.sfr |= kSfrIrq;
  }
  // The newest log entry is closed only by the chip that opened it, and only once.
  if (s_job_head && s_job_owner == sfx) {
    SuperFxJob &j = s_jobs[(s_job_head - 1) & 4095];
    // Unspent budget is time the chip has not reached yet: with lastSync 1000 and budget 40 the
    // stop is logged at 960.
    if (!j.stop_master) j.stop_master = g.lastSync - static_cast<uint64_t>(g.budget > 0 ? g.budget : 0);
  }
  // Opcode 0x01 does nothing but clear the prefixes. The next job runs it first, while the byte at
  // the new R15 is fetched into the pipeline.
  g.pipeline = 0x01;
  sfx->currentAddress = 0xFFFFFFFFu;
  g.sfr &= static_cast<uint16_t>(~(kSfrG | kSfrAlt1 | kSfrAlt2 | kSfrB));
  g.sreg = g.dreg = 0;
}

static bool branch_taken(uint8_t op, uint16_t sfr) {
  bool s = sfr & kSfrS, ov = sfr & kSfrOv, z = sfr & kSfrZ, cy = sfr & kSfrCy;
  switch (op) {
    case 0x05: return true;
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;  // 0x0F
  }
}

static void add(SuperFxRegs &g, uint16_t a, uint16_t b, uint32_t carry, bool store) {
  uint32_t sum = static_cast<uint32_t>(a) + b + carry;
  uint16_t r = static_cast<uint16_t>(sum);
  // Overflow means both operands have one sign and the result the other: 0x7FFF + 1 gives 0x8000
  // and sets it.
  set_flag(g, kSfrOv, ~(a ^ b) & (b ^ r) & 0x8000);
  set_flag(g, kSfrCy, sum > 0xFFFF);
  set_sz(g, r);
  if (store) to_dreg(g, r);
}

static void sub(SuperFxRegs &g, uint16_t a, uint16_t b, uint32_t borrow, bool store) {
  int32_t diff = static_cast<int32_t>(a) - b - static_cast<int32_t>(borrow);
  uint16_t r = static_cast<uint16_t>(diff);
  set_flag(g, kSfrOv, (a ^ b) & (a ^ r) & 0x8000);
  // Carry means no borrow: 5 - 3 sets it, 3 - 5 gives 0xFFFE and clears it.
  set_flag(g, kSfrCy, diff >= 0);
  set_sz(g, r);
  if (store) to_dreg(g, r);
}

// Runs one opcode: the high nibble selects the group, ALT1 and ALT2 the variant. Paths that leave
// by break end in reset_prefix; prefixes and branches return early, so their flags and register
// choices last into the next instruction.
static void instruction(SuperFx *sfx, uint8_t op) {
  SuperFxRegs &g = sfx->regs;
  const bool alt1 = g.sfr & kSfrAlt1, alt2 = g.sfr & kSfrAlt2;
  const int n = op & 15;
  // Read before an operand fetch can advance R15, so R15 as source gives the address just after
  // the opcode.
  const uint16_t s = sreg(g);
  const bool fast21 = g.clsr & 1;
  switch (op >> 4) {
    case 0x0:
      if (op == 0x00) {
        stop(sfx);
        return;
      }
      if (op == 0x01) break;
      if (op == 0x02) {
        // The base is the 16-byte line of the byte after the opcode: from $800F it becomes $8010.
        // Repeating the opcode within the same line keeps the cache.
        uint16_t base = g.r[15].value & 0xFFF0;
        if (base != g.cbr) {
          g.cbr = base;
          invalidate_cache(sfx);
        }
        break;
      }
      if (op == 0x03) {
        uint16_t r = static_cast<uint16_t>(s >> 1);
        set_flag(g, kSfrCy, s & 1);
        to_dreg(g, r);
        set_sz(g, r);
        break;
      }
      if (op == 0x04) {
        // Takes the old carry into bit 0 before the next line replaces it.
        uint16_t r = static_cast<uint16_t>(s << 1 | ((g.sfr & kSfrCy) ? 1 : 0));
        set_flag(g, kSfrCy, s & 0x8000);
        to_dreg(g, r);
        set_sz(g, r);
        break;
      }
      {  // branches keep the prefixes
        int8_t offset = static_cast<int8_t>(fetch_operand(sfx));
        // After the operand fetch R15 is two past the opcode, so offset -2 at $8000 leads back to
        // $8000. The byte at $8002 is already in the pipeline and runs before the target.
        if (branch_taken(op, g.sfr)) write_reg(g, 15, static_cast<uint16_t>(g.r[15].value + offset));
      }
      return;
    case 0x1:  // TO / MOVE
      if (g.sfr & kSfrB) {
        write_reg(g, n, s);
        break;
      }
      g.dreg = static_cast<uint8_t>(n);
      return;
    case 0x2:  // WITH
      g.sfr |= kSfrB;
      g.sreg = g.dreg = static_cast<uint8_t>(n);
      return;
    case 0x3:
      if (n <= 11) {
        if (alt1) store_byte(sfx, g.r[n].value, static_cast<uint8_t>(s));
        else store_word(sfx, g.r[n].value, s);
        break;
      }
      if (n == 12) {  // LOOP
        uint16_t r = static_cast<uint16_t>(g.r[12].value - 1);
        write_reg(g, 12, r);
        set_sz(g, r);
        // The test follows the decrement: R12 = 1 falls through, while R12 = 0 becomes 0xFFFF and
        // loops. The byte behind the opcode runs either way.
        if (r) write_reg(g, 15, g.r[13].value);
        break;
      }
      // The ALT prefixes drop B but keep the sreg and dreg chosen earlier.
      if (n == 13) g.sfr = static_cast<uint16_t>((g.sfr | kSfrAlt1) & ~kSfrB);
      else if (n == 14) g.sfr = static_cast<uint16_t>((g.sfr | kSfrAlt2) & ~kSfrB);
      else g.sfr = static_cast<uint16_t>((g.sfr | kSfrAlt1 | kSfrAlt2) & ~kSfrB);
      return;
    case 0x4:
      if (n <= 11) {
        if (alt1) to_dreg(g, load_byte(sfx, g.r[n].value));
        else to_dreg(g, load_word(sfx, g.r[n].value));
      } else if (n == 12) {
        if (alt1) {
          uint16_t r = rpix(sfx);
          to_dreg(g, r);
          set_flag(g, kSfrS, false);
          set_flag(g, kSfrZ, r == 0);
        } else {
          plot(sfx);
        }
      } else if (n == 13) {
        uint16_t r = static_cast<uint16_t>(s << 8 | s >> 8);
        to_dreg(g, r);
        set_sz(g, r);
      } else if (n == 14) {
        if (alt1) g.por = static_cast<uint8_t>(s & 0x1F);
        else set_colour(sfx, static_cast<uint8_t>(s));
      } else {
        uint16_t r = static_cast<uint16_t>(~s);
        to_dreg(g, r);
        set_sz(g, r);
      }
      break;
    case 0x5: {
      // ALT2 turns the register number into an immediate 0 to 15; the logic and multiply groups
      // below use the same rule.
      uint16_t b = alt2 ? static_cast<uint16_t>(n) : g.r[n].value;
      add(g, s, b, alt1 && (g.sfr & kSfrCy) ? 1 : 0, true);
      break;
    }
    case 0x6:
      // Both prefixes together make a compare: the flags are set and the destination is left
      // alone.
      if (alt1 && alt2) sub(g, s, g.r[n].value, 0, false);
      else if (alt2) sub(g, s, static_cast<uint16_t>(n), 0, true);
      else sub(g, s, g.r[n].value, alt1 && !(g.sfr & kSfrCy) ? 1 : 0, true);
      break;
    case 0x7: {
      uint16_t r;
      if (n == 0) {
        r = static_cast<uint16_t>((g.r[7].value & 0xFF00) | (g.r[8].value >> 8));
        to_dreg(g, r);
        // Each flag tests top bits of both bytes, and Z is set when bits are found, the reverse of
        // its usual sense. R7 = 0x1200 and R8 = 0x3400 give 0x1234, which sets CY and Z but not S
        // or OV.
        set_flag(g, kSfrS, r & 0x8080);
        set_flag(g, kSfrOv, r & 0xC0C0);
        set_flag(g, kSfrCy, r & 0xE0E0);
        set_flag(g, kSfrZ, r & 0xF0F0);
        break;
      }
      uint16_t b = alt2 ? static_cast<uint16_t>(n) : g.r[n].value;
      r = alt1 ? static_cast<uint16_t>(s & ~b) : static_cast<uint16_t>(s & b);
      to_dreg(g, r);
      set_sz(g, r);
      break;
    }
    case 0x8: {
      uint16_t b = alt2 ? static_cast<uint16_t>(n) : g.r[n].value;
      // 0xFF times 2 is 0x01FE unsigned under ALT1 and 0xFFFE signed without it.
      uint16_t r = alt1 ? static_cast<uint16_t>((s & 0xFF) * (b & 0xFF))
                        : static_cast<uint16_t>(static_cast<int8_t>(s) * static_cast<int8_t>(b));
      to_dreg(g, r);
      set_sz(g, r);
      if (!(g.cfgr & 0x20)) step_clocks(sfx, fast21 ? 1 : 2);
      break;
    }
    case 0x9:
      if (n == 0) {
        store_word(sfx, g.ramAddress, s);
      } else if (n <= 4) {
        // Return address for a call: R15 is already one past this opcode, so n = 4 skips a
        // three-byte jump and the byte that runs behind it.
        write_reg(g, 11, static_cast<uint16_t>(g.r[15].value + n));
      } else if (n == 5) {
        uint16_t r = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(s)));
        to_dreg(g, r);
        set_sz(g, r);
      } else if (n == 6) {
        // An arithmetic shift leaves -1 at -1; the ALT1 form gives 0 for that one input.
        uint16_t r = (alt1 && s == 0xFFFF) ? 0 : static_cast<uint16_t>(static_cast<int16_t>(s) >> 1);
        set_flag(g, kSfrCy, s & 1);
        to_dreg(g, r);
        set_sz(g, r);
      } else if (n == 7) {
        uint16_t r = static_cast<uint16_t>(((g.sfr & kSfrCy) ? 0x8000 : 0) | s >> 1);
        set_flag(g, kSfrCy, s & 1);
        to_dreg(g, r);
        set_sz(g, r);
      } else if (n <= 13) {
        if (alt1) {
          // Rn holds the bank and sreg the address. The cache is dropped because its lines carry
          // no bank. The byte already in the pipeline comes from the old bank and still runs.
          g.pbr = static_cast<uint8_t>(g.r[n].value & 0x7F);
          write_reg(g, 15, s);
          g.cbr = s & 0xFFF0;
          invalidate_cache(sfx);
        } else {
          write_reg(g, 15, g.r[n].value);
        }
      } else if (n == 14) {
        uint16_t r = s & 0xFF;
        to_dreg(g, r);
        set_flag(g, kSfrS, r & 0x80);
        set_flag(g, kSfrZ, r == 0);
      } else {
        int32_t product = static_cast<int32_t>(static_cast<int16_t>(s)) * static_cast<int16_t>(g.r[6].value);
        uint16_t hi = static_cast<uint16_t>(static_cast<uint32_t>(product) >> 16);
        uint16_t lo = static_cast<uint16_t>(product);
        // LMULT's low word goes to R4 first, so `with r4; lmult` leaves the
        // high word there.
        if (alt1) write_reg(g, 4, lo);
        to_dreg(g, hi);
        set_flag(g, kSfrCy, lo & 0x8000);
        set_sz(g, hi);
        // CFGR bit 5 picks the shorter time: 3 or 7 clocks at 21 MHz, 6 or 14 at 10.7 MHz.
        uint32_t extra = (g.cfgr & 0x20) ? 3 : 7;
        step_clocks(sfx, fast21 ? extra : extra * 2);
      }
      break;
    case 0xA: {
      uint8_t pp = fetch_operand(sfx);
      // The operand byte is doubled, so the memory forms reach the even addresses 0 to $1FE. The
      // plain form extends the sign: 0x80 loads 0xFF80.
      if (alt1) write_reg(g, n, load_word(sfx, static_cast<uint16_t>(pp << 1)));
      else if (alt2) store_word(sfx, static_cast<uint16_t>(pp << 1), g.r[n].value);
      else write_reg(g, n, static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(pp))));
      break;
    }
    case 0xB:  // FROM / MOVES
      // After WITH this is a move that sets flags, with OV taken from bit 7; otherwise it selects
      // the source for the next instruction.
      if (g.sfr & kSfrB) {
        uint16_t r = g.r[n].value;
        to_dreg(g, r);
        set_flag(g, kSfrOv, r & 0x80);
        set_sz(g, r);
        break;
      }
      g.sreg = static_cast<uint8_t>(n);
      return;
    case 0xC: {
      uint16_t r;
      if (n == 0) {
        r = static_cast<uint16_t>(s >> 8);
        to_dreg(g, r);
        set_flag(g, kSfrS, r & 0x80);
        set_flag(g, kSfrZ, r == 0);
        break;
      }
      uint16_t b = alt2 ? static_cast<uint16_t>(n) : g.r[n].value;
      r = alt1 ? static_cast<uint16_t>(s ^ b) : static_cast<uint16_t>(s | b);
      to_dreg(g, r);
      set_sz(g, r);
      break;
    }
    case 0xD:
      if (n <= 14) {
        // Stepping R14 here also starts the next ROM fetch, through the written mark.
        uint16_t r = static_cast<uint16_t>(g.r[n].value + 1);
        write_reg(g, n, r);
        set_sz(g, r);
      } else if (alt1 && alt2) {
        // The fetch in progress reads ROMBR on completion, so it has to finish under the old bank.
        wait_rom(sfx);
        g.rombr = static_cast<uint8_t>(s & 0x7F);
      } else if (alt2) {
        wait_ram(sfx);
        g.rambr = static_cast<uint8_t>(s & 1);
      } else {
        wait_rom(sfx);
        set_colour(sfx, g.romBuffer);
      }
      break;
    case 0xE:
      if (n <= 14) {
        uint16_t r = static_cast<uint16_t>(g.r[n].value - 1);
        write_reg(g, n, r);
        set_sz(g, r);
      } else {
        // The buffer holds the byte at R14 only after the countdown. For byte 0x9A and source
        // 0x1234 the forms below give 0xFF9A, 0x9A34, 0x129A and 0x009A; the S, Z, CY and OV flags
        // stay as they were.
        wait_rom(sfx);
        uint8_t b = g.romBuffer;
        uint16_t r;
        if (alt1 && alt2) r = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(b)));
        else if (alt1) r = static_cast<uint16_t>(b << 8 | (s & 0xFF));
        else if (alt2) r = static_cast<uint16_t>((s & 0xFF00) | b);
        else r = b;
        to_dreg(g, r);
      }
      break;
    default: {  // 0xF: IWT / LM / SM
      // Each fetch moves the pipeline on, so the low byte has to be taken first. With R15 as
      // destination the plain form is a jump.
      uint8_t lo = fetch_operand(sfx);
      uint8_t hi = fetch_operand(sfx);
      uint16_t w = static_cast<uint16_t>(hi << 8 | lo);
      if (alt1) write_reg(g, n, load_word(sfx, w));
      else if (alt2) store_word(sfx, w, g.r[n].value);
      else write_reg(g, n, w);
      break;
    }
  }
  reset_prefix(g);
}

// ---------------------------------------------------------------------------
// Step and sync
// ---------------------------------------------------------------------------
void sfx_step_running(SuperFx *sfx) {
  SuperFxRegs &g = sfx->regs;
  // A hook that returns true ends the step here, with no trace entry and no instruction run.
  if (sfxext_hook_step(sfx)) return;
  // Ring of the last 256 steps, filled in before the fetch and the instruction change the
  // registers.
  SuperFxTraceEntry &t = sfx->trace[sfx->traceCounter & 255];
  t.counter = sfx->traceCounter++;
  t.r15 = g.r[15].value;
  t.sfr = g.sfr;
  t.pbr = g.pbr;
  t.opcode = g.pipeline;
  // Between steps the pipeline holds the byte that comes before R15. Taking it before the refill
  // is what makes the byte behind a jump run ahead of the jump's target.
  uint8_t op = g.pipeline;
  sfx->currentAddress = static_cast<uint32_t>(g.pbr) << 16 | g.r[15].value;
  g.pipeline = read_opcode(sfx, g.r[15].value);
  // Cleared here so that the test at the end sees a write made by this instruction alone.
  g.r[15].written = 0;
  instruction(sfx, op);
  if (g.r[14].written) {
    g.r[14].written = 0;
    start_rom_fetch(sfx);
  }
  if (g.r[15].written) g.r[15].written = 0;
  else g.r[15].value = static_cast<uint16_t>(g.r[15].value + 1);
}

// Runs the chip up to time, in master clocks: the clocks since the last sync join the budget, and
// steps spend it until fewer than 6 are left.
void superfx_sync(SuperFx *sfx, uint64_t time) {
  // A run that is stopping lets the frame end rather than the chip catch up.
  if (!sfx || RunStopAsked()) return;
  SuperFxRegs &g = sfx->regs;
  // When time steps back, the old budget means nothing, so it is dropped and counting restarts
  // from the new time.
  if (time < g.lastSync) {
    g.budget = 0;
    g.lastSync = time;
    return;
  }
  g.budget += static_cast<int64_t>(time - g.lastSync);
  g.lastSync = time;
  if (g.budget < 6) return;
  for (uint32_t steps = 0; steps < kSyncStepCap;) {
    if (!(g.sfr & kSfrG)) {
      // Idle steps of 6 clocks each, taken together: nothing but the
      // buffers' countdown happens in them, so a run of k equals one of 6k.
      uint64_t k = static_cast<uint64_t>(g.budget) / 6;
      if (k > kSyncStepCap - steps) k = kSyncStepCap - steps;
      step_clocks(sfx, static_cast<uint32_t>(k * 6));
      break;
    }
    sfx_step_running(sfx);
    steps++;
    if (sfxext_after_step(sfx) && g.budget <= 5) break;
    if (g.budget < 6) break;
  }
}

int superfx_irq_pending(SuperFx *sfx) { return sfx ? sfx->regs.irq : 0; }

// ---------------------------------------------------------------------------
// The main CPU's view
// ---------------------------------------------------------------------------
uint8_t superfx_cpu_read_io(SuperFx *sfx, uint16_t address) {
  if (!sfx) return 0;
  SuperFxRegs &g = sfx->regs;
  // The window is rotated by CBR: with CBR $8010, $3100 shows cache byte 0x10.
  if (address >= 0x3100 && address < 0x3300) return g.cache[(address - 0x3100 + g.cbr) & 511];
  if (address >= 0x3000 && address < 0x3020) {
    uint16_t v = g.r[(address >> 1) & 15].value;
    return static_cast<uint8_t>((address & 1) ? v >> 8 : v);
  }
  switch (address) {
    case 0x3030: return static_cast<uint8_t>(g.sfr);
    case 0x3031: {
      // Reading this byte acknowledges the interrupt; the value is taken before the flag is
      // cleared.
      uint8_t v = static_cast<uint8_t>(g.sfr >> 8);
      g.sfr &= static_cast<uint16_t>(~kSfrIrq);
      g.irq = 0;
      return v;
    }
    case 0x3034: return g.pbr;
    case 0x3036: return g.rombr;
    case 0x303B: return g.vcr;
    case 0x303C: return g.rambr;
    case 0x303E: return static_cast<uint8_t>(g.cbr);
    case 0x303F: return static_cast<uint8_t>(g.cbr >> 8);
    default: return 0;
  }
}

// Sets the running flag and opens a log entry, whose stop_master stays 0 until stop fills it in.
static void start_job(SuperFx *sfx) {
  SuperFxRegs &g = sfx->regs;
  g.sfr |= kSfrG;
  SuperFxJob &j = s_jobs[s_job_head & 4095];
  j.start_master = g.lastSync;
  j.stop_master = 0;
  j.pc24 = static_cast<uint32_t>(g.pbr) << 16 | g.r[15].value;
  s_job_owner = sfx;
  s_job_head++;
  sfxext_job_start(sfx);
}

void superfx_cpu_write_io(SuperFx *sfx, uint16_t address, uint8_t v) {
  if (!sfx) return;
  SuperFxRegs &g = sfx->regs;
  if (address >= 0x3100 && address < 0x3300) {
    uint32_t index = (address - 0x3100 + g.cbr) & 511;
    g.cache[index] = v;
    // A line becomes valid when its last byte arrives, so an upload has to write that byte after
    // the other 15.
    if ((index & 15) == 15) g.lineValid[index >> 4] = 1;
    return;
  }
  if (address >= 0x3000 && address < 0x3020) {
    int n = (address >> 1) & 15;
    SuperFxRegister &r = g.r[n];
    r.value = (address & 1) ? static_cast<uint16_t>((r.value & 0x00FF) | v << 8)
                            : static_cast<uint16_t>((r.value & 0xFF00) | v);
    r.written = 1;
    if (n == 14) start_rom_fetch(sfx);
    // The high byte of R15 starts the job, so the low byte has to be written before it.
    if (address == 0x301F) start_job(sfx);
    return;
  }
  switch (address) {
    case 0x3030: {
      // Taken before the write, because only a change from running to stopped clears CBR and the
      // cache.
      bool wasRunning = g.sfr & kSfrG;
      g.sfr = static_cast<uint16_t>((g.sfr & 0xFF00) | v);
      if (wasRunning && !(g.sfr & kSfrG)) {
        g.cbr = 0;
        invalidate_cache(sfx);
      }
      break;
    }
    case 0x3031: g.sfr = static_cast<uint16_t>((g.sfr & 0x00FF) | v << 8); break;
    case 0x3033: g.bramr = v & 1; break;
    case 0x3034:
      g.pbr = v & 0x7F;
      // Cached bytes came from the old bank, and the lines carry no bank number.
      invalidate_cache(sfx);
      break;
    // Keeps bit 7, the interrupt mask, and bit 5, which shortens multiplies.
    case 0x3037: g.cfgr = v & 0xA0; break;
    case 0x3038: g.scbr = v; break;
    case 0x3039: g.clsr = v & 1; break;
    case 0x303A: g.scmr = v & 0x3F; break;
    default: break;
  }
}

uint8_t superfx_cpu_read_rom(SuperFx *sfx, uint32_t offset, uint8_t unused) {
  if (!sfx) return unused;
  // While the GSU owns the ROM the main CPU sees a fixed pattern whose
  // vector words point into the $01xx page of WRAM.
  if ((sfx->regs.sfr & kSfrG) && (sfx->regs.scmr & 0x10)) return kRomBusyBytes[offset & 15];
  return sfx->romSize ? rom_byte(sfx, offset) : unused;
}

uint8_t superfx_cpu_read_ram(SuperFx *sfx, uint32_t offset, uint8_t openBus) {
  if (!sfx) return openBus;
  // While the chip runs and SCMR bit 3 gives it the RAM, the CPU reads open bus.
  if ((sfx->regs.sfr & kSfrG) && (sfx->regs.scmr & 0x08)) return openBus;
  const uint8_t *p = ram_at(sfx, offset);
  return p ? *p : openBus;
}

void superfx_cpu_write_ram(SuperFx *sfx, uint32_t offset, uint8_t value) {
  if (!sfx) return;
  if (uint8_t *p = ram_at(sfx, offset)) *p = value;
}

// ---------------------------------------------------------------------------
// Life cycle, save stream, job log and inspection
// ---------------------------------------------------------------------------
static void set_reset_values(SuperFx *sfx) {
  sfx->regs.vcr = 4;
  sfx->regs.pipeline = 0x01;
  // plot builds tags up to 0x1FFF, so 0xFFFF matches no strip.
  sfx->regs.primary.tag = sfx->regs.secondary.tag = 0xFFFF;
  sfx->currentAddress = 0xFFFFFFFFu;
}

// ROM and RAM are borrowed; superfx_destroy frees neither, so both must outlive the record.
SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize) {
  SuperFx *sfx = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
  if (!sfx) return nullptr;
  sfx->rom = rom;
  sfx->romSize = rom ? romSize : 0;
  // Wraps to all ones for size 0; rom_byte tests the size before the mask comes into use.
  sfx->romMask = sfx->romSize - 1;
  sfx->ram = ram;
  sfx->ramSize = ram && ramSize > 0 ? static_cast<uint32_t>(ramSize) : 0;
  sfx->ramMask = sfx->ramSize - 1;
  set_reset_values(sfx);
  return sfx;
}

void superfx_destroy(SuperFx *sfx) {
  if (!sfx) return;
  sfxext_destroy(sfx);
  if (s_job_owner == sfx) s_job_owner = nullptr;
  std::free(sfx);
}

void sfx_copy_unowned(SuperFx *target, const SuperFx *source, uint8_t *ram) {
  // Copies what lies before ext and clears ext, so the target does not share what the source's ext
  // holds.
  std::memcpy(static_cast<void *>(target), source, offsetof(SuperFx, ext));
  std::memset(static_cast<void *>(&target->ext), 0, sizeof target->ext);
  target->ram = ram;
}

void superfx_reset(SuperFx *sfx) {
  if (!sfx) return;
  sfxext_reset(sfx);
  // The RAM contents and the ROM and RAM pointers are kept; the registers and caches are not.
  std::memset(static_cast<void *>(&sfx->regs), 0, sizeof sfx->regs);
  sfx->traceCounter = 0;
  std::memset(sfx->trace, 0, sizeof sfx->trace);
  set_reset_values(sfx);
}

void superfx_saveload(SuperFx *sfx, SaveLoadInfo *sli) {
  if (!sfx || !sli) return;
  SuperFxRegs before = sfx->regs;
  sli->copy(sli, &sfx->regs, sizeof sfx->regs);
  // A save leaves the block unchanged and returns here, so the clamps below run just for a load
  // that brought something new.
  if (std::memcmp(&before, &sfx->regs, sizeof before) == 0) return;
  // A loaded block may come from anywhere: keep every index in range.
  SuperFxRegs &g = sfx->regs;
  g.sreg &= 15;
  g.dreg &= 15;
  g.rambr &= 1;
  g.pbr &= 0x7F;
  g.cbr &= 0xFFF0;
  // A buffered ROM fetch or RAM write completes within one memory access.
  if (g.romBufferClocks > 6) g.romBufferClocks = 6;
  if (g.ramBufferClocks > 6) g.ramBufferClocks = 6;
  // The pipeline holds the byte at R15 - 1, so that is the address of the opcode to run next.
  sfx->currentAddress = (g.sfr & kSfrG) ? static_cast<uint32_t>(g.pbr) << 16 | static_cast<uint16_t>(g.r[15].value - 1)
                                        : 0xFFFFFFFFu;
  sfx->ext.redirect = 0;
}

int superfx_job_log(SuperFxJob *out, int capacity) {
  if (!out || capacity <= 0) return 0;
  uint64_t n = s_job_head < 4096 ? s_job_head : 4096;
  if (n > static_cast<uint64_t>(capacity)) n = static_cast<uint64_t>(capacity);
  // Oldest first, ending with the newest job: with 5,000 jobs started and room for 100, jobs 4,900
  // to 4,999 are copied.
  for (uint64_t i = 0; i < n; i++) out[i] = s_jobs[(s_job_head - n + i) & 4095];
  return static_cast<int>(n);
}

int superfx_is_running(SuperFx *sfx) { return sfx && (sfx->regs.sfr & kSfrG) ? 1 : 0; }

uint16_t superfx_reg(SuperFx *sfx, int index) { return sfx ? sfx->regs.r[index & 15].value : 0; }

// R14 starts a ROM fetch, as a CPU write would, but setting R15 here does not start a job.
void superfx_set_reg(SuperFx *sfx, int index, uint16_t value) {
  if (!sfx) return;
  sfx->regs.r[index & 15].value = value;
  if ((index & 15) == 14) start_rom_fetch(sfx);
}

uint8_t superfx_ram_peek(SuperFx *sfx, uint16_t address) {
  if (!sfx) return 0;
  // A byte still in the write buffer is newer than the RAM, and a peek must not spend clocks to
  // drain it.
  if (sfx->regs.ramBufferClocks && sfx->regs.ramBufferAddress == address) return sfx->regs.ramBufferData;
  return ram_byte(sfx, data_offset(sfx, address));
}
