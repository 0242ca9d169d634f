// Bus accessors of translated code and the interpreter.  Sections: globals;
// routing helpers; 8- and 16-bit reads and writes; paced forms; the small
// lookups for the machine's register file and ROM.
#include "cpu/cpu_bus.h"

#include <cstdio>
#include <cstdlib>

#include "machine/cart.h"
#include "machine/cpu_regs.h"
#include "machine/layer_hooks.h"
#include "machine/io_regs.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "cpu/write_log.h"

// Takes a guest bank and offset through an ordered chain of tests, the first match deciding what
// answers: WRAM, its low mirror, system registers, coprocessor windows, battery SRAM and last ROM.
// An access notes its address in cart->cpuBusAddress before routing, and open_bus afterwards holds
// the last byte moved, which reads of undriven addresses return. Word accesses handle both bytes
// themselves and fall back to the byte routines where the second byte lies in another region. The
// paced forms charge master clocks first and then call the plain forms, so the clock already
// includes the access when a device is reached.
CpuState g_cpu;
uint8_t g_memsel;
uint8_t *g_sram;
int32_t g_sram_size;
uint64_t g_main_cpu_cycles_estimate;
uint64_t g_apu_pace_cycles_estimate;
CpuBoundaryHook *g_cpu_aot_instruction_boundary_hook;
CpuCreditHook *g_cpu_aot_master_credit_hook;
StageWindowStoreHook *g_stage_window_store_hook;

void cpu_state_init(CpuState *cpu, uint8_t *ram) {
  *cpu = CpuState{};
  cpu->S = 0x01FF;
  cpu->P = 0x34;
  // The flag bytes must agree with P: $34 has bits 5, 4 and 2 set, which are M, X and I. E has no
  // bit in P, so it gets its value here.
  cpu->flag_m = cpu->flag_x = cpu->flag_e = cpu->flag_i = 1;
  cpu->ram = ram;
}

// ---------------------------------------------------------------------------
// Routing helpers
// ---------------------------------------------------------------------------

static inline Cart *bus_cart() { return g_snes ? g_snes->cart : nullptr; }
static inline bool is_io(uint8_t bank, uint16_t off) { return !(bank & 0x40) && off >= 0x2000 && off < 0x6000; }
static inline bool is_low_mirror(uint8_t bank, uint16_t off) { return !(bank & 0x40) && off < 0x2000; }
// Dropping bit 0 matches $7E and $7F together; the callers then use that bit to pick the 64 KiB
// half, so $7F:0010 is index $10010.
static inline bool is_wram_bank(uint8_t bank) { return (bank & 0xFE) == 0x7E; }

static inline void count_io(uint16_t off) {
  g_main_cpu_cycles_estimate += 256;
  if (off >= 0x2140 && off < 0x2180) g_apu_pace_cycles_estimate += 256;
}

// Which cartridge-space accesses the coprocessor's own window serves.
enum Route { kRouteSramOrRom, kRouteCart };
// Expects WRAM and the registers to be sorted out already, because for Super FX and SA-1 it claims
// whatever reaches it. The DSP-1 mask $60 also tests bank bit 5, so that window lies in banks
// $00-$1F and $80-$9F, while the Cx4 window goes on to $3F and $BF.
static inline Route cart_route(const Cart *cart, uint8_t bank, uint16_t off) {
  if (!cart) return kRouteSramOrRom;
  switch (cart->type) {
    case kCartSuperFx:
    case kCartSa1:
      return kRouteCart;
    case kCartCx4:
      return (!(bank & 0x40) && off >= 0x6000 && off < 0x8000) ? kRouteCart : kRouteSramOrRom;
    case kCartDsp1:
    case kCartDsp1HiRom:
      return (!(bank & 0x60) && off >= 0x6000 && off < 0x8000) ? kRouteCart : kRouteSramOrRom;
    case kCartSdd1:
      // A read of an armed channel's source streams decompressed bytes.
      return (bank >= 0xC0 && off >= 0x8000) ? kRouteCart : kRouteSramOrRom;
    default:
      return kRouteSramOrRom;
  }
}

int32_t cpu_sram_offset(uint8_t bank, uint16_t off) {
  Cart *cart = bus_cart();
  if (!g_sram || !cart) return -1;
  return cart_sram_index(cart->type, g_sram_size, bank, off);
}

// A ROM byte by the cartridge's pointer; off-rails addresses go through
// RomPtr for its bookkeeping.  Without any ROM nothing drives the bus.
static inline const uint8_t *rom_ptr(Cart *cart, uint8_t bank, uint16_t off) {
  const uint8_t *p = (cart && cart->type != kCartCx4) ? cart_getRomPtr(cart, bank, off) : nullptr;
  return p ? p : RomPtr(uint32_t(bank) << 16 | off);
}

// LoROM boards leave $6000-$7FFF of the system banks undriven.
static inline bool lorom_open_bus(const Cart *cart, uint8_t bank, uint16_t off) {
  // Callers ask this after the SRAM lookup has failed, so a board with SRAM in this range is not
  // cut off from it.
  return cart && cart->type == kCartLoRom && !(bank & 0x40) && off >= 0x6000 && off < 0x8000;
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

// The interpreter's read callback serves the low WRAM mirror itself
// (low_wram_read in the bridge): what this does for it must stay alike there.
uint8_t cpu_read8(CpuState *cpu, uint8_t bank, uint16_t off) {
  Cart *cart = bus_cart();
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  uint8_t v;
  if (is_wram_bank(bank)) {
    v = cpu->ram[uint32_t(bank & 1) << 16 | off];
  } else if (is_low_mirror(bank, off)) {
    v = cpu->ram[off];
  } else if (const uint8_t *rom = cart_plain_rom_ptr(cart, bank, off)) {
    v = *rom;
  } else if (is_io(bank, off)) {
    count_io(off);
    // The register code is given the previous bus byte, so open_bus may not be changed before this
    // call.
    v = ReadRegOpenBus(off, cpu->open_bus);
  } else if (cart_route(cart, bank, off) == kRouteCart) {
    v = cart_read(cart, bank, off);
  } else {
    int32_t so = cpu_sram_offset(bank, off);
    if (so >= 0) {
      v = g_sram[so];
    } else if (lorom_open_bus(cart, bank, off)) {
      return cpu->open_bus;
    } else {
      const uint8_t *p = rom_ptr(cart, bank, off);
      if (!p) return cpu->open_bus;
      v = *p;
    }
  }
  cpu->open_bus = v;
  return v;
}

uint16_t cpu_read16(CpuState *cpu, uint8_t bank, uint16_t off) {
  Cart *cart = bus_cart();
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  uint16_t off2 = static_cast<uint16_t>(off + 1);  // the high byte stays in the bank
  uint8_t lo, hi;
  if (is_wram_bank(bank)) {
    uint32_t base = uint32_t(bank & 1) << 16;
    lo = cpu->ram[base | off];
    hi = cpu->ram[base | off2];
  } else if (is_low_mirror(bank, off)) {
    lo = cpu->ram[off];
    if (off == 0x1FFF) {
      // The byte after $1FFF is at $2000, a system register, so it takes a full routed read. The
      // low byte is latched first because that read passes open_bus on to the register code.
      cpu->open_bus = lo;
      hi = cpu_read8(cpu, bank, off2);
    } else {
      hi = cpu->ram[off2];
    }
  } else if (is_io(bank, off)) {
    count_io(off);
    if (off >= 0x2140 && off < 0x2180) {
      uint16_t w = ReadRegWord(off);
      lo = static_cast<uint8_t>(w);
      hi = static_cast<uint8_t>(w >> 8);
    } else {
      lo = ReadRegOpenBus(off, cpu->open_bus);
      // The low byte has just been on the bus, so it serves as the open-bus value for the second
      // read in place of the older cpu->open_bus.
      hi = ReadRegOpenBus(off2, lo);
    }
  } else if (cart_route(cart, bank, off) == kRouteCart) {
    // The type is saved to be compared again after the first read: if that read changed it, the
    // high byte is routed afresh. So is the byte after $7FFF, because $8000 lies outside the Cx4
    // and DSP-1 windows. For the other routed types cart_read serves both bytes.
    uint8_t kind = cart->type;
    lo = cart_read(cart, bank, off);
    bool window = kind == kCartCx4 || kind == kCartDsp1 || kind == kCartDsp1HiRom;
    if (!window || (cart->type == kind && off != 0x7FFF)) hi = cart_read(cart, bank, off2);
    else hi = cpu_read8(cpu, bank, off2);
  } else {
    int32_t so = cpu_sram_offset(bank, off);
    if (so >= 0) {
      lo = g_sram[so];
      int32_t so2 = cpu_sram_offset(bank, off2);
      if (so2 >= 0) {
        hi = g_sram[so2];
      } else {
        cpu->open_bus = lo;
        hi = cpu_read8(cpu, bank, off2);
      }
    } else if (lorom_open_bus(cart, bank, off)) {
      lo = cpu_read8(cpu, bank, off);
      hi = cpu_read8(cpu, bank, off2);
    } else {
      const uint8_t *p = rom_ptr(cart, bank, off);
      if (!p) {
        lo = hi = cpu->open_bus;
      } else if ((off & 0x7FFF) != 0x7FFF) {
        // Mapped ROM is contiguous within each 32 KiB piece.
        lo = p[0];
        hi = p[1];
      } else {
        // At the end of a piece the next byte may map elsewhere (or lie past
        // the end of the ROM buffer): route it on its own.
        lo = p[0];
        // At $00:FFFF, off2 has wrapped to $0000, so the high byte comes from the WRAM mirror and
        // not from p[1]. The latch is set in case nothing drives the second address.
        cpu->open_bus = lo;
        hi = cpu_read8(cpu, bank, off2);
      }
    }
  }
  cpu->open_bus = hi;
  return static_cast<uint16_t>(hi << 8 | lo);
}

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

static inline void stage_window_note(uint8_t bank, uint16_t off) {
  // Bank $7F is left out because the same offsets there are different WRAM bytes.
  if (g_stage_window_store_hook && (bank == 0x7E || is_low_mirror(bank, off)) && off >= 0x1E72 && off <= 0x1E79)
    g_stage_window_store_hook(off, g_interp816_cur_pc);
}

// Routing of one byte store; the bus note and open_bus are the caller's.
// Its WRAM leg is repeated by cpu_write8_wram: a watch added here belongs
// there too, or in its fall-back test.
static void route_write8(CpuState *cpu, Cart *cart, uint8_t bank, uint16_t off, uint8_t v) {
  if (is_wram_bank(bank) || is_low_mirror(bank, off)) {
    uint32_t at = is_wram_bank(bank) ? (uint32_t(bank & 1) << 16 | off) : off;
    // Read before the store, since the game hook runs after it and is given both the old and the
    // new value.
    uint8_t old = cpu->ram[at];
    cpu->ram[at] = v;
    stage_window_note(bank, off);
    if (g_snes_game_hooks.wram_write_byte) g_snes_game_hooks.wram_write_byte(at, old, v);
  } else if (is_io(bank, off)) {
    count_io(off);
    WriteReg(off, v);
  } else if (cart_route(cart, bank, off) == kRouteCart) {
    cart_write(cart, bank, off, v);
  } else {
    int32_t so = cpu_sram_offset(bank, off);
    if (so >= 0) g_sram[so] = v;  // writes to ROM are dropped
  }
}

// The byte halves of a word store that the bus splits: the word was logged
// once already, so these skip the write logs.
static void write8_part(CpuState *cpu, uint8_t bank, uint16_t off, uint8_t v) {
  Cart *cart = bus_cart();
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  cpu->open_bus = v;
  route_write8(cpu, cart, bank, off, v);
}

void cpu_write8(CpuState *cpu, uint8_t bank, uint16_t off, uint8_t v) {
  Cart *cart = bus_cart();
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  cpu->open_bus = v;
  wlog_on_cpu_write(bank, off, v, 1);
  route_write8(cpu, cart, bank, off, v);
}

[[gnu::noinline]] static void write8_watched(CpuState *cpu, uint8_t bank, uint16_t off, uint8_t v) {
  cpu_write8(cpu, bank, off, v);
}

void cpu_write8_wram(CpuState *cpu, uint8_t bank, uint16_t off, uint8_t v) {
  // With the write log or the stage-window hook on, the whole store as
  // cpu_write8 makes it; without them the store has no call but its last.
  if (g_wlog_gate || g_stage_window_store_hook) return write8_watched(cpu, bank, off, v);
  Cart *cart = bus_cart();
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  cpu->open_bus = v;
  // The caller must know that the address is WRAM. A bank other than $7E or $7F is taken as the
  // low mirror without a look at the offset, so $00:8000 would overwrite ram[$8000], a byte which
  // that address does not reach on the bus.
  uint32_t at = is_wram_bank(bank) ? (uint32_t(bank & 1) << 16 | off) : off;
  uint8_t old = cpu->ram[at];
  cpu->ram[at] = v;
  if (g_snes_game_hooks.wram_write_byte) g_snes_game_hooks.wram_write_byte(at, old, v);
}

void cpu_write16(CpuState *cpu, uint8_t bank, uint16_t off, uint16_t value) {
  Cart *cart = bus_cart();
  if (cart) cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  uint8_t lo = static_cast<uint8_t>(value), hi = static_cast<uint8_t>(value >> 8);
  uint16_t off2 = static_cast<uint16_t>(off + 1);
  cpu->open_bus = lo;
  wlog_on_cpu_write(bank, off, value, 2);
  if (is_wram_bank(bank) || is_low_mirror(bank, off)) {
    // In these two cases at + 1 would be the wrong place. After $7E:FFFF comes $7E:0000, not
    // $7F:0000, and after $00:1FFF comes the register at $2000. Each half is then routed by
    // itself.
    bool wraps = is_wram_bank(bank) ? off == 0xFFFF : off == 0x1FFF;
    if (wraps) {
      write8_part(cpu, bank, off, lo);
      write8_part(cpu, bank, off2, hi);
    } else {
      uint32_t at = is_wram_bank(bank) ? (uint32_t(bank & 1) << 16 | off) : off;
      uint16_t old = static_cast<uint16_t>(cpu->ram[at] | cpu->ram[at + 1] << 8);
      cpu->ram[at] = lo;
      cpu->ram[at + 1] = hi;
      // The range starts one below that of stage_window_note, because a word at $1E71 puts its
      // high byte in $1E72. One call covers both bytes: stores at $1E74 and $1E78 report the
      // offset of their high byte, $1E75 and $1E79, and the others report their first offset.
      if (g_stage_window_store_hook && (bank == 0x7E || !is_wram_bank(bank)) && off >= 0x1E71 && off <= 0x1E79)
        g_stage_window_store_hook((off == 0x1E74 || off == 0x1E78) ? off2 : off, g_interp816_cur_pc);
      if (g_snes_game_hooks.wram_write_word) g_snes_game_hooks.wram_write_word(at, old, value);
    }
  } else if (is_io(bank, off)) {
    count_io(off);
    WriteRegWord(off, value);
  } else if (cart_route(cart, bank, off) == kRouteCart) {
    uint8_t kind = cart->type;
    cart_write(cart, bank, off, lo);
    bool window = kind == kCartCx4 || kind == kCartDsp1 || kind == kCartDsp1HiRom;
    if (!window || (cart->type == kind && off != 0x7FFF)) cart_write(cart, bank, off2, hi);
    else write8_part(cpu, bank, off2, hi);
  } else {
    int32_t so = cpu_sram_offset(bank, off);
    if (so >= 0) {
      g_sram[so] = lo;
      // The high byte can fall outside SRAM; write8_part then routes it without a second log
      // entry.
      int32_t so2 = cpu_sram_offset(bank, off2);
      if (so2 >= 0) g_sram[so2] = hi;
      else write8_part(cpu, bank, off2, hi);
    }
  }
  cpu->open_bus = hi;
}

// ---------------------------------------------------------------------------
// Paced forms
// ---------------------------------------------------------------------------

static bool pace_log_on() {
  // The environment is read on the first call and the answer kept, so a later change has no
  // effect. A variable set to nothing still counts as on.
  static int cached = -1;
  if (cached < 0) cached = std::getenv("DIDEDIRORO_PACELOG") ? 1 : 0;
  return cached == 1;
}

static inline void charge(CpuState *cpu, uint32_t cost, const char *kind, uint8_t bank, uint16_t off) {
  cpu->master_clock += cost;
  if (g_cpu_aot_master_credit_hook) g_cpu_aot_master_credit_hook(cpu, cost);
  if (pace_log_on())
    std::fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", static_cast<int>(snes_frame_counter), kind, bank,
                 off, cost);
}

static inline uint32_t cost16(uint8_t bank, uint16_t off) {
  // Each byte is priced at its own address: a word at $00:1FFF costs 8 for WRAM plus 6 for $2000,
  // 14 in all. The cast keeps the second address in the same bank, as the access does.
  return cpu_region_speed(uint32_t(bank) << 16 | off) +
         cpu_region_speed(uint32_t(bank) << 16 | static_cast<uint16_t>(off + 1));
}

uint8_t cpu_read8_paced(CpuState *cpu, uint8_t bank, uint16_t off) {
  charge(cpu, cpu_region_speed(uint32_t(bank) << 16 | off), "r8", bank, off);
  if (!g_snes || !is_io(bank, off)) return cpu_read8(cpu, bank, off);
  // The clocks are charged already: the $4212 poll must not add its own.
  uint8_t was = g_snes->pacedAccess;
  g_snes->pacedAccess = 1;
  uint8_t v = cpu_read8(cpu, bank, off);
  // Put back rather than cleared, so a paced read made from inside another does not end the outer
  // one's mark.
  g_snes->pacedAccess = was;
  return v;
}

uint16_t cpu_read16_paced(CpuState *cpu, uint8_t bank, uint16_t off) {
  charge(cpu, cost16(bank, off), "r16", bank, off);
  if (!g_snes || !is_io(bank, off)) return cpu_read16(cpu, bank, off);
  uint8_t was = g_snes->pacedAccess;
  g_snes->pacedAccess = 1;
  uint16_t v = cpu_read16(cpu, bank, off);
  g_snes->pacedAccess = was;
  return v;
}

void cpu_write8_paced(CpuState *cpu, uint8_t bank, uint16_t off, uint8_t value) {
  charge(cpu, cpu_region_speed(uint32_t(bank) << 16 | off), "w8", bank, off);
  cpu_write8(cpu, bank, off, value);
}

void cpu_write16_paced(CpuState *cpu, uint8_t bank, uint16_t off, uint16_t value) {
  charge(cpu, cost16(bank, off), "w16", bank, off);
  cpu_write16(cpu, bank, off, value);
}

void cpu_add_aot_master_cycles(CpuState *cpu, uint32_t clocks) {
  cpu->master_clock += clocks;
  if (g_cpu_aot_master_credit_hook) g_cpu_aot_master_credit_hook(cpu, clocks);
}

void cpu_aot_instruction_boundary(CpuState *cpu) {
  if (g_cpu_aot_instruction_boundary_hook) g_cpu_aot_instruction_boundary_hook(cpu);
}

// ---------------------------------------------------------------------------
// Register file and ROM lookups
// ---------------------------------------------------------------------------

void SnesEnterNativeMode() {
  // Works on the machine's own Cpu record; g_cpu is not changed. Clearing mf and xf selects 16-bit
  // registers, and interrupts stay masked.
  Cpu *c = g_snes ? g_snes->cpu : nullptr;
  if (!c) return;
  c->e = 0;
  c->sp = 0x01FF;
  c->dp = 0;
  c->i = 1;
  c->d = 0;
  c->xf = 0;
  c->mf = 0;
}

const uint8_t *SnesRomPtr(uint32_t address) { return RomPtr(address); }

// Y is added to the full 24-bit address, so an index can carry into the next bank: DB $7E, pointer
// $FFF0 and Y $20 give $7F0010, which is ram + $10010. The pointer's own high byte is fetched with
// a 16-bit wrap of dp + 1.
const uint8_t *IndirPtrDB(uint16_t dp, uint16_t y) {
  uint8_t *ram = g_cpu.ram ? g_cpu.ram : g_ram;
  uint32_t ptr = ram[dp] | uint32_t(ram[static_cast<uint16_t>(dp + 1)]) << 8;
  uint32_t db = g_snes && g_snes->cpu ? g_snes->cpu->db : 0;
  uint32_t address = ((db << 16 | ptr) + y) & 0xFFFFFF;
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t off = static_cast<uint16_t>(address);
  if (is_wram_bank(bank)) return ram + (address & 0x1FFFF);
  if (is_low_mirror(bank, off)) return ram + off;
  return RomPtr(address);
}

int cpu_read8_plain_rom(CpuState *cpu, uint8_t bank, uint16_t off, uint8_t *out) {
  Cart *cart = bus_cart();
  if (!cart || (cart->type != kCartLoRom && cart->type != kCartHiRom) || is_wram_bank(bank)) return 0;
  // Offsets from $8000 up pass in the remaining banks; below that a bank needs bit 6 set and no
  // SRAM at the address. So $C0:1234 can be ROM, while $00:1234 is refused.
  if (!(off >= 0x8000 || ((bank & 0x40) && cpu_sram_offset(bank, off) < 0))) return 0;
  cart->cpuBusAddress = uint32_t(bank) << 16 | off;
  const uint8_t *p = cart_getRomPtr(cart, bank, off);
  // Every refusal leaves *out and open_bus unchanged, so the caller can still do the ordinary
  // read.
  if (!p) return 0;
  cpu->open_bus = *p;
  *out = *p;
  return 1;
}

void cpu_set_stage_window_store_hook(StageWindowStoreHook *hook) { g_stage_window_store_hook = hook; }
