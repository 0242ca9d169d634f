// I/O register routing.  Sections: switches; read routing; write routing;
// 16-bit accesses; audio-port writes, syncs and the port log; ROM pointers.
//
// The routing is a fixed chain of range tests, first match wins.  Writes
// bring the beam to the CPU's clock before anything else, so the picture
// unit records each write at its line and IRQ/NMI flags are current; reads
// do so for the registers whose value depends on the beam.
#include "machine/io_regs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "machine/dma.h"
#include "cpu/interp_bridge.h"
#include "machine/joypad.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"

uint8_t g_fail;
uint16_t s_apu_access_adr;
uint8_t s_apu_access_write;

static uint64_t s_last_sync_target;  // audio cycle of the last port-read sync

// ---------------------------------------------------------------------------
// Switches (read once)
// ---------------------------------------------------------------------------

static bool ppu_read_log() {
  static int cached = -1;
  if (cached < 0) cached = std::getenv("DIDEDIRORO_PPU_READ_LOG") ? 1 : 0;
  return cached == 1;
}

// Master clock named by DIDEDIRORO_SYNC_WATCH, or 0 when unset.
static uint64_t sync_watch() {
  static int read;
  static uint64_t at;
  if (!read) {
    read = 1;
    const char *v = std::getenv("DIDEDIRORO_SYNC_WATCH");
    at = v ? std::strtoull(v, nullptr, 0) : 0;
  }
  return at;
}

static bool offrails_stderr() {
  static int cached = -1;
  if (cached < 0) {
    const char *v = std::getenv("DIDEDIRORO_OFFRAILS_STDERR");
    cached = (v && v[0] && v[0] != '0') ? 1 : 0;
  }
  return cached == 1;
}

static inline bool in(uint16_t a, uint16_t lo, uint16_t hi) { return a >= lo && a <= hi; }
static inline bool is_apu_port(uint16_t a) { return in(a, 0x2140, 0x217F); }

static inline Cart *cart_of(Snes *s) { return s ? s->cart : nullptr; }
static inline bool cart_is(Snes *s, uint8_t type) { return cart_of(s) && s->cart->type == type; }
static inline bool sa1_window(Snes *s, uint16_t a) {
  return cart_is(s, kCartSa1) && (in(a, 0x2200, 0x23FF) || in(a, 0x3000, 0x37FF));
}
static inline void sync_coprocessors(Snes *s) { cart_sync_coprocessors(s->cart, g_cpu.master_clock); }
static inline void sync_beam(Snes *s) { snes_sync_master_clock(s, g_cpu.master_clock); }

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

uint8_t ReadRegOpenBus(uint16_t a, uint8_t o) {
  Snes *s = g_snes;
  if (sa1_window(s, a)) {
    sync_coprocessors(s);
    return sa1_cpu_read(s->cart->sa1, 0, a, o);
  }
  if (in(a, 0x2000, 0x2007)) return (msu1_enabled() && !RtlGuestScopeActive()) ? msu1_read(a) : o;
  if (!s) return o;
  if (in(a, 0x2100, 0x213F)) {
    sync_beam(s);
    uint8_t v = s->ppu ? static_cast<uint8_t>(ppu_read(s->ppu, static_cast<uint8_t>(a))) : o;
    if (a == 0x2137) v = o;  // the read only latches the counters
    if (ppu_read_log())
      std::fprintf(stderr, "[ppur] %04X %02X %llu\n", a, v, static_cast<unsigned long long>(g_cpu.master_clock));
    return v;
  }
  if (a == 0x4016 || a == 0x4017) {
    sync_beam(s);
    return joypad_read_port(s, a - 0x4016, o);
  }
  if (in(a, 0x4200, 0x421F)) {
    sync_beam(s);
    return ovrane_read_internal_reg(a, o);
  }
  if (in(a, 0x3000, 0x32FF)) {
    if (!cart_is(s, kCartSuperFx)) return o;
    sync_coprocessors(s);
    return cart_read(s->cart, 0, a);
  }
  if (is_apu_port(a)) return snes_readBBus(s, static_cast<uint8_t>(a));
  if (a == 0x2180) return snes_readBBus(s, 0x80);
  if (in(a, 0x4300, 0x437F)) return dma_read(s->dma, a);
  if (in(a, 0x4800, 0x4807)) {
    if (!cart_is(s, kCartSdd1)) return o;
    sync_coprocessors(s);
    return cart_read(s->cart, 0, a);
  }
  return o;
}

uint8_t ReadReg(uint16_t address) { return ReadRegOpenBus(address, g_cpu.open_bus); }

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

void WriteReg(uint16_t a, uint8_t v) {
  Snes *s = g_snes;
  if (s) sync_beam(s);
  if (sa1_window(s, a)) {
    sync_coprocessors(s);
    cart_write(s->cart, 0, a, v);
    return;
  }
  if (in(a, 0x2000, 0x2007)) {
    if (msu1_enabled() && !RtlGuestScopeActive()) msu1_write(a, v);
    return;
  }
  if (!s) return;
  if (in(a, 0x3000, 0x32FF)) {
    if (cart_is(s, kCartSuperFx)) {
      sync_coprocessors(s);
      cart_write(s->cart, 0, a, v);
    }
    return;
  }
  if (in(a, 0x2100, 0x213F)) {
    if (s->ppu) ppu_write(s->ppu, static_cast<uint8_t>(a), v);
  } else if (is_apu_port(a)) {
    if (!RtlGuestScopeActive() && !(g_snes_mod_hooks.filter_apu_write && g_snes_mod_hooks.filter_apu_write(a, v)))
      RtlApuWrite(a, v);
  } else if (in(a, 0x2180, 0x2183)) {
    snes_writeBBus(s, static_cast<uint8_t>(a), v);
  } else if (a == 0x4016) {
    ovrane_write_internal_reg(a, v);
  } else if (in(a, 0x4200, 0x421F)) {
    if (a == 0x420C) g_didediroro_last_hdmaen = v;
    if (a == 0x420D) g_memsel = v & 1;
    ovrane_write_internal_reg(a, v);
  } else if (in(a, 0x4300, 0x437F)) {
    dma_write(s->dma, a, v);
    // The S-DD1 reads the channel registers off the bus, as snes_write shows them.
    if (cart_is(s, kCartSdd1) && s->cart->sdd1) sdd1_dma_channel_write(s->cart->sdd1, a, v);
  } else if (in(a, 0x4800, 0x4807)) {
    if (cart_is(s, kCartSdd1)) {
      sync_coprocessors(s);
      cart_write(s->cart, 0, a, v);
    }
  }
}

// ---------------------------------------------------------------------------
// 16-bit accesses
// ---------------------------------------------------------------------------

uint16_t ReadRegWord(uint16_t a) {
  uint16_t a2 = static_cast<uint16_t>(a + 1);
  Snes *s = g_snes;
  if (!is_apu_port(a) || !s || !s->apu) {
    uint8_t lo = ReadRegOpenBus(a, g_cpu.open_bus);
    g_cpu.open_bus = lo;
    uint8_t hi = ReadRegOpenBus(a2, lo);
    g_cpu.open_bus = hi;
    return static_cast<uint16_t>(hi << 8 | lo);
  }
  RtlApuLock();
  rtl_sync_apu_for_access_locked(a);
  uint8_t lo = s->apu->portOut[a & 3];
  // In master-clock mode the second byte is read one access later.
  if (rtl_apu_master_clock()) rtl_sync_apu_for_access_locked(a2);
  uint8_t hi = s->apu->portOut[a2 & 3];
  RtlApuUnlock();
  if (!RtlGuestScopeActive()) {
    lo = rtl_apu_port_observers_read(a, lo);
    hi = rtl_apu_port_observers_read(a2, hi);
  }
  rtl_port_log_cpu(a, 'R', lo);
  rtl_port_log_cpu(a2, 'R', hi);
  g_cpu.open_bus = hi;
  return static_cast<uint16_t>(hi << 8 | lo);
}

// VRAM words go through the data ports like any other write, so the beam
// sync, the raster record and the VRAM observers see both bytes.
void WriteRegWord(uint16_t a, uint16_t v) {
  uint16_t a2 = static_cast<uint16_t>(a + 1);
  uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
  if (is_apu_port(a)) {
    // The audio CPU polls port 0 as the handshake: the rest of the word
    // must be in place when it changes.
    WriteReg(a2, hi);
    WriteReg(a, lo);
  } else {
    WriteReg(a, lo);
    WriteReg(a2, hi);
  }
}

// ---------------------------------------------------------------------------
// Audio ports
// ---------------------------------------------------------------------------

static void run_owed_catchup(Snes *s) {
  if (!g_interp_apu_driving) rtl_accumulate_apu_catchup();
  snes_catchupApu(s);
}

// A full port queue drains as the audio unit runs to its first entry's
// due, a few cycles away in any queue a run writes.  One that stays full
// for as long as a port sync may run (a queue due hours ahead, an audio
// unit that no longer advances) loses this write instead of holding the
// CPU for ever.
enum : uint32_t { kPortWriteBudget = 0x400000 };

static void queue_port_write(Apu *apu, uint8_t port, uint8_t v, uint64_t at, bool masterClock) {
  for (uint32_t left = kPortWriteBudget;; left--) {
    if (masterClock ? apu_enqueuePortWriteAt(apu, port, v, at) : apu_schedulePortWrite(apu, port, v, at)) return;
    if (!left) break;
    apu_cycle(apu);
  }
  static int s_told;
  if (s_told < 8) {
    s_told++;
    std::fprintf(stderr, "[apu] the CPU-port write queue stayed full; the write of $%02X to port %u is lost\n", v, port);
  }
}

void RtlApuWrite(uint16_t a, uint8_t v) {
  if (RtlGuestScopeActive()) return;
  // Every write observer sees the write; any one of them may take it.
  if (rtl_apu_port_observers_filter(a, v)) return;
  Snes *s = g_snes;
  if (!s || !s->apu) return;
  Apu *apu = s->apu;
  uint8_t port = a & 3;
  RtlApuLock();
  if (rtl_apu_master_clock()) {
    if (g_audio_trace_hooks.on_cpu_port_write) g_audio_trace_hooks.on_cpu_port_write(port, v);
    s_apu_access_adr = a;
    s_apu_access_write = 1;
    uint64_t cycle = rtl_apu_write_last();
    s_apu_access_adr = 0;
    s_apu_access_write = 0;
    queue_port_write(apu, port, v, cycle, true);
  } else {
    if (!rtl_apu_frame_timeline_active()) run_owed_catchup(s);
    if (g_audio_trace_hooks.on_cpu_port_write) g_audio_trace_hooks.on_cpu_port_write(port, v);
    if (rtl_apu_frame_timeline_active()) {
      uint64_t at = rtl_apu_frame_position(g_cpu.master_clock);
      queue_port_write(apu, port, v, at, false);
    } else {
      apu_writePortNow(apu, port, v);
    }
  }
  rtl_port_log_cpu(a, 'W', v);
  RtlApuUnlock();
}

bool rtl_apu_run_guest_chunked(uint64_t target, uint32_t budget, bool frameBoundary) {
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (!apu) return true;
  if (g_audio_trace_hooks.set_producer) g_audio_trace_hooks.set_producer(1);
  uint64_t start = apu->cycles;
  uint32_t spent = 0;
  bool reached = false;
  while (!reached && spent < budget) {
    uint32_t chunk = budget - spent < kApuCyclesPerFrame ? budget - spent : kApuCyclesPerFrame;
    reached = apu_runToGuestCycle(apu, target, chunk) != 0;
    spent += chunk;
    if (!reached) {
      // Let the audio thread in between chunks.
      RtlApuUnlock();
      RtlApuLock();
    }
  }
  if (g_audio_trace_hooks.on_guest_sync) g_audio_trace_hooks.on_guest_sync(frameBoundary ? 1 : 0, apu->cycles - start);
  if (g_audio_trace_hooks.set_producer) g_audio_trace_hooks.set_producer(0);
  return reached;
}

void rtl_sync_apu_to_cpu_locked() {
  Snes *s = g_snes;
  if (!s || !s->apu) return;
  Apu *apu = s->apu;
  if (rtl_apu_master_clock()) {
    uint64_t target = rtl_apu_read_last();
    uint64_t watch = sync_watch();
    uint64_t m = g_cpu.master_clock;
    if (watch && (m > watch ? m - watch : watch - m) <= 200)
      std::fprintf(stderr, "[sync] master=%llu portClock=%llu last=%llu out0=%02X pc=%04X\n",
                   static_cast<unsigned long long>(m), static_cast<unsigned long long>(target),
                   static_cast<unsigned long long>(s_last_sync_target), apu->portOut[0],
                   apu->spc ? apu->spc->pc : 0);
    if (!apu_runThroughCycle(apu, target, 0x400000)) std::fprintf(stderr, "[apu] CPU-port master-clock sync timed out\n");
    s_last_sync_target = rtl_apu_read_last_again();
    return;
  }
  if (!rtl_apu_frame_timeline_active()) {
    run_owed_catchup(s);
    return;
  }
  uint64_t target = rtl_apu_frame_position(g_cpu.master_clock);
  s_last_sync_target = target;
  if (!rtl_apu_run_guest_chunked(target, 0x100000, false))
    std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

void rtl_sync_apu_for_access_locked(uint16_t address) {
  uint16_t saved = s_apu_access_adr;
  s_apu_access_adr = address;
  rtl_sync_apu_to_cpu_locked();
  s_apu_access_adr = saved;
}

void rtl_port_log_cpu(uint16_t a, char kind, uint8_t v) {
  if (!in(a, 0x2140, 0x2143) || !apu_env()->portLog) return;
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  uint64_t audio = 0;
  if (apu) {
    if (rtl_apu_master_clock() || rtl_apu_frame_timeline_active()) audio = kind == 'W' ? apu->lastDue : s_last_sync_target;
    else audio = apu->cycles;
  }
  std::fprintf(stderr, "[pl] C%c %02X %llu %llu %u\n", kind, v, static_cast<unsigned long long>(g_cpu.master_clock),
               static_cast<unsigned long long>(audio), static_cast<unsigned>(a & 3));
}

// ---------------------------------------------------------------------------
// ROM pointers
// ---------------------------------------------------------------------------

const uint8_t *RomPtr(uint32_t address) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || cart->romSize == 0) return nullptr;
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t off = static_cast<uint16_t>(address);
  const uint8_t *p = nullptr;
  if (cart->type == kCartCx4 && !(bank & 0x40) && off >= 0x6000 && off < 0x8000) p = cx4_ram_ptr(cart->cx4, off);
  if (!p && (bank & 0xFE) != 0x7E) p = cart_getRomPtr(cart, bank, off);
  if (p) return p;
  // Off rails: the caller gets real bytes, and only the first event is told.
  if (!g_fail) {
    g_fail = 1;
    if (offrails_stderr()) {
      const char *fn = g_last_ovrane_func ? (*g_last_ovrane_func ? g_last_ovrane_func : "<none>") : "<none>";
      std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
                   address & 0xFFFFFF, g_cpu.PB, g_cpu.DB, g_cpu.S, fn, g_interp816_cur_pc & 0xFFFFFF);
    }
  }
  return cart->rom;
}

// WRAM for the WRAM banks and the low mirror of the banks with bit 6 clear;
// everything else is the cartridge's (Cx4 RAM included), as RomPtr finds it.
const uint8_t *IndirPtr_Slow(LongPtr ptr, uint32_t offset) {
  uint32_t address = ((uint32_t(ptr.bank) << 16 | ptr.addr) + offset) & 0xFFFFFF;
  uint8_t bank = static_cast<uint8_t>(address >> 16);
  uint16_t off = static_cast<uint16_t>(address);
  if ((bank & 0xFE) == 0x7E) return g_ram + (address & 0x1FFFF);
  if (!(bank & 0x40) && off < 0x2000) return g_ram + off;
  return RomPtr(address);
}

void MemCpy(void *dst, const void *src, size_t size) { std::memcpy(dst, src, size); }

// A translated path that should never run marks the last WRAM byte, where
// a test or a state dump can see that it did.
int Unreachable() {
  std::fprintf(stderr, "Unreachable!\n");
  g_ram[kWramSize - 1] = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Sound-program upload from the direct page
// ---------------------------------------------------------------------------

// Reads an upload stream byte by byte through the bus, the way the game's
// upload routine walks it: in banks with bit 6 clear only $8000-$FFFF is
// ROM, so a stream running off the end of such a bank goes on at $8000 of
// the next one.
struct UploadCursor {
  uint32_t at;
  void skip(uint32_t n) {
    while (n) {
      uint32_t room = 0x10000 - (at & 0xFFFF);
      if (n < room) {
        at += n;
        return;
      }
      n -= room;
      uint8_t bank = static_cast<uint8_t>((at >> 16) + 1);
      at = uint32_t(bank) << 16 | ((!(bank & 0x40) && (bank & 0xFE) != 0x7E) ? 0x8000u : 0u);
    }
  }
  uint8_t next() {
    uint8_t v = snes_read(g_snes, at);
    skip(1);
    return v;
  }
  uint16_t word() {
    uint8_t lo = next();
    return static_cast<uint16_t>(lo | next() << 8);
  }
};

enum : uint32_t {
  kUploadMaxBlocks = 513,
  kUploadQueueBudget = 0x400000,
  kUploadHandshakeBudget = 0x100000,
};

// The audio CPU is still in its boot program, waiting for a transfer.
static bool apu_in_boot_rom(const Apu *apu) { return apu->iplMapped && apu->spc && apu->spc->pc >= 0xFFC0; }

static void clear_ports(Apu *apu) {
  std::memset(apu->portIn, 0, 4);
  std::memset(apu->portOut, 0, 4);
}

// The whole stream is checked before anything reaches the audio unit, so a
// damaged one leaves audio RAM as it was.  Returns the block count, or -1
// when no end block comes within the limit.
static int upload_blocks(uint32_t start, uint16_t *entry) {
  UploadCursor c{start};
  for (int n = 0; n <= static_cast<int>(kUploadMaxBlocks); n++) {
    uint16_t len = c.word();
    uint16_t dst = c.word();
    if (len == 0) {
      *entry = dst;
      return n;
    }
    c.skip(len);
  }
  return -1;
}

static int spc_upload(bool live) {
  Snes *s = g_snes;
  if (!s || !s->apu) return 0;
  uint32_t start = uint32_t(g_ram[static_cast<uint16_t>(g_cpu.D + 2)]) << 16 |
                   uint32_t(g_ram[static_cast<uint16_t>(g_cpu.D + 1)]) << 8 | g_ram[g_cpu.D];
  uint16_t entry = 0;
  int blocks = upload_blocks(start, &entry);
  if (blocks < 0) {
    std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", start >> 16, start & 0xFFFF);
    return 0;
  }
  Apu *apu = s->apu;
  RtlApuLock();
  int ok = 1;
  if (!apu_runUntilPortQueueEmpty(apu, kUploadQueueBudget)) {
    std::fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    ok = 0;
  }
  bool boot = ok && apu_in_boot_rom(apu);
  if (ok && live && !boot && !apu_waitForTransferReady(apu, 0, apu->portIn[0], kUploadHandshakeBudget)) {
    std::fprintf(stderr,
                 "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
                 "buf=%02x%02x\n",
                 apu->spc ? apu->spc->pc : 0, apu->stopped, apu->portIn[1], apu->portIn[0], apu->portOut[1],
                 apu->portOut[0], apu->portIn[3], apu->portIn[2], apu->portOut[3], apu->portOut[2]);
    ok = 0;
  }
  if (ok) {
    apu_clearPortQueue(apu);
    UploadCursor c{start};
    for (int n = 0; n < blocks; n++) {
      uint16_t len = c.word();
      uint16_t dst = c.word();
      for (uint32_t i = 0; i < len; i++) apu->ram[static_cast<uint16_t>(dst + i)] = c.next();
    }
    if (boot) {
      // Nothing ran the boot program's protocol: start the program directly.
      clear_ports(apu);
      s->apuCatchupCycles = 0;
      // It enters the program with A = Y = 0 and its stack at $01EF;
      // still at reset, SP is 0, which would start the stack over page 2.
      if (entry) {
        apu->spc->pc = entry;
        apu->spc->a = apu->spc->y = 0;
        if (apu->spc->sp == 0) apu->spc->sp = 0xEF;
      }
    } else if (live) {
      if (!apu_finishHleTransfer(apu, entry, kUploadHandshakeBudget)) {
        std::fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
        ok = 0;
      }
    } else {
      clear_ports(apu);
    }
    // The audio unit's time moved on its own: later syncs start from here.
    s_last_sync_target = apu->cycles;
    g_apu_last_sync_master = g_cpu.master_clock;
  }
  RtlApuUnlock();
  return ok;
}

int RtlUploadSpcImageFromDp() { return spc_upload(false); }
int RtlUploadSpcImageFromDpLive() { return spc_upload(true); }

// Stands in for the game's own upload routine, so the registers are left
// as that routine leaves them: its last compare matched (Z and C set, N
// clear), A's low byte, X and Y are 0, and V is clear.
int RtlHandleSpcUpload() {
  int ok = RtlUploadSpcImageFromDpLive();
  g_cpu.A &= 0xFF00;
  g_cpu.X = 0;
  g_cpu.Y = 0;
  g_cpu.flag_z = 1;
  g_cpu.flag_n = 0;
  g_cpu.flag_c = 1;
  g_cpu.flag_v = 0;
  cpu_mirrors_to_p(&g_cpu);
  return ok;
}
