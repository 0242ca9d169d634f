// Interpreter bridge: the shared state, the services translated code and the
// frame drivers call, the bus callbacks with their timing and epochs, the
// audio accounting, the run-back record and the configuration tables.
#include "cpu/interp_bridge.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/bridge_neighbours.h"
#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "cpu/interp816.h"
#include "cpu/interp_bridge_local.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "util/le_bytes.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "util/text_util.h"

// Zero would be a usable index for bounce_ovrane_base, so -1 stands for no base;
// scheduler_aot_policy likewise uses -1 for the value interp_bridge_set_scheduler_aot_policy
// stores on negative input.
BridgeState g_ib = [] {
  BridgeState s{};
  s.bounce_ovrane_base = -1;
  s.refresh_settled_clock = ~0ull;
  s.scheduler_aot_policy = -1;
  return s;
}();

// Raised once per bus write the bridge serves, a word write counting once. It travels in the
// run-back record and restarts at 0 with the dynamic cache.
uint64_t g_interp_bridge_write_epoch;
uint64_t g_interp_bridge_steps;
uint64_t g_interp_bridge_bounces;
uint32_t g_interp_wlog_pc24;
int32_t g_interp_apu_driving;
InterpBridgePcHook *g_interp_bridge_pc_hook;
InterpBridgePcHook *g_interp_bridge_bounce_hook;

ResumeRecord g_resume_ring[kResumeRingSize];
// Counts records written, not slots in use: the next slot is this count modulo kResumeRingSize, so
// the newest record sits at (n - 1) % kResumeRingSize.
uint64_t g_resume_ring_n;

namespace {

// Judged by the first character alone: unset or "0..." is off, everything else is on, even an
// empty value.
bool env_on(const char *name) {
  const char *v = std::getenv(name);
  return v && v[0] != '0';
}

// Switches read once.
struct BridgeSwitches {
  // Set before the environment is read, so the lookups run once per process and later changes to
  // the environment go unseen.
  bool read = false;
  bool no_apu = false;
  bool deadline_diag = false;
  bool apu_port_diag = false;
  bool regwrite_diag = false;
  bool cyc_watch = false;
  // Bounds of the watched range, hexadecimal and both inclusive.
  unsigned long cyc_lo = 0, cyc_hi = 0;
  bool trap_yield = false;
  unsigned long trap_lo = 0, trap_hi = 0;
  // Pending master clocks at which a boundary of translated code runs the audio unit.
  int64_t flush_thresh = 1024;
};

const BridgeSwitches &sw() {
  static BridgeSwitches s;
  if (!s.read) {
    s.read = true;
    s.no_apu = env_on("DIDEDIRORO_INTERP_NOAPU");
    s.deadline_diag = env_on("DIDEDIRORO_DEADLINE_DIAG");
    s.apu_port_diag = env_on("DIDEDIRORO_APU_PORT_DIAG");
    s.regwrite_diag = env_on("DIDEDIRORO_REGWRITE_DIAG");
    const char *cw = std::getenv("DIDEDIRORO_CYC_WATCH");
    // Both ends must parse, so "808000-8080FF" turns the watch on and a lone address leaves it
    // off.
    s.cyc_watch = cw && std::sscanf(cw, "%lx-%lx", &s.cyc_lo, &s.cyc_hi) == 2;
    const char *ty = std::getenv("DIDEDIRORO_TRAP_YIELD");
    s.trap_yield = ty && std::sscanf(ty, "%lx-%lx", &s.trap_lo, &s.trap_hi) == 2;
    const char *th = std::getenv("DIDEDIRORO_LLE_APU_FLUSH_THRESH");
    if (th && th[0]) {
      // Base 0 accepts decimal, 0x-hexadecimal and octal. Negative values become 0, and text
      // without a number also gives 0; at 0 the boundary hook flushes whenever clocks are pending.
      long long v = std::strtoll(th, nullptr, 0);
      s.flush_thresh = v < 0 ? 0 : v;
    }
  }
  return s;
}

// False rather than a crash when no machine or no cartridge exists yet.
bool cart_is(uint8_t type) { return g_snes && g_snes->cart && g_snes->cart->type == type; }
bool sa1_present() { return bridge_cart_has_sa1(g_snes ? g_snes->cart : nullptr); }

}  // namespace

// ---------------------------------------------------------------------------
// Resume ring
// ---------------------------------------------------------------------------

static const char *const kSiteNames[16] = {
    "irq_pending", "deadline", "d9_irq", "d9_deadline", "quiescent", "stable_poll", "joypad_wait", "nested_handoff",
    "yield_flag", "wai", "deadline_unwind", "yield_unwind", "yield_primitive", "step_cap", "external", "rollback"};
// Indexed by the record's kind value, so the order must follow the kResume kind constants.
static const char *const kKindNames[4] = {"set", "unwind_arm", "unwind_consume", "restore"};

const char *interp_bridge_resume_site_name(int site) { return site >= 0 && site < 16 ? kSiteNames[site] : "?"; }
const char *interp_bridge_resume_kind_name(int kind) { return kind >= 0 && kind < 4 ? kKindNames[kind] : "?"; }

// Appends one record, overwriting the oldest once the ring is full. It changes no bridge state but
// the ring, so callers must pass the previous PC before they store the new one. The depths are
// kept in 8 bits.
void bridge_ring(uint32_t prev, uint32_t next, uint16_t s, uint8_t site, uint8_t kind) {
  ResumeRecord &r = g_resume_ring[g_resume_ring_n % kResumeRingSize];
  r.prev_pc = prev & 0xFFFFFF;
  r.new_pc = next & 0xFFFFFF;
  r.frame = snes_frame_counter;
  r.s = s;
  r.site = site;
  r.kind = kind;
  r.bridge_depth = static_cast<uint8_t>(g_ib.bridge_depth);
  r.sched_depth = static_cast<uint8_t>(g_ib.sched_depth);
  g_resume_ring_n++;
}

// Stores where a stopped run is to continue. The ring entry comes first because it needs the old
// resume_pc24. resume_recorded is what lets interp_bridge_lle_take_resume_pc tell a new stop from
// an old PC.
void bridge_record_resume(uint32_t pc, uint16_t s, uint8_t site) {
  pc &= 0xFFFFFF;
  bridge_ring(g_ib.resume_pc24, pc, s, site, kResumeSet);
  g_ib.resume_pc24 = pc;
  g_ib.resume_recorded = 1;
}

// ---------------------------------------------------------------------------
// Services for translated code
// ---------------------------------------------------------------------------

void cpu_aot_insn_begin(CpuState *cpu, uint16_t pc) {
  // PB $80 with pc $8123 gives $808123; the cast widens the bank before the shift.
  uint32_t pc24 = (static_cast<uint32_t>(cpu->PB) << 16 | pc) & 0xFFFFFF;
  if (g_interp_bridge_pc_hook) g_interp_bridge_pc_hook(pc24, cpu->flag_m != 0, cpu->flag_x != 0);
  const BridgeSwitches &s = sw();
  if (s.cyc_watch && pc24 >= s.cyc_lo && pc24 <= s.cyc_hi)
    std::fprintf(stderr, "[acyc] f=%d pc=$%06X start=%llu\n", static_cast<int>(snes_frame_counter), pc24,
                 static_cast<unsigned long long>(cpu->master_clock));
}

// Answers 1 for the caller to return, and leaves next_unwind_is_deadline set. The following
// interp_bridge_lle_yield_unwind moves that mark into unwind_is_deadline, so the unwind is known
// as a deadline stop and not a plain yield.
static int deadline_fire(CpuState *cpu) {
  g_ib.next_unwind_is_deadline = 1;
  static int s_told;
  if (sw().deadline_diag && s_told < 4) {
    s_told++;
    std::fprintf(stderr,
                 "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                 "D=%04X PB=%02X m=%u x=%u\n",
                 static_cast<unsigned long long>(cpu->master_clock),
                 static_cast<unsigned long long>(g_ib.master_deadline), g_ib.sched_depth, g_ib.bounce_owner_depth,
                 cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->flag_m, cpu->flag_x);
  }
  return 1;
}

// Tells translated code whether to stop here, for the master deadline or for a due IRQ. It answers
// 1 only with both a scheduler and a bounce owner on the stack, since the unwind needs an owner to
// land in. A caller that gets 1 must go on to arm the unwind, or the deadline mark stays for the
// next one.
int interp_bridge_lle_master_deadline_reached(CpuState *cpu) {
  if (!cpu) return 0;
  bool in_bounce = g_ib.sched_depth >= 1 && g_ib.bounce_owner_depth >= 1;
  // A deadline of 0 means none. Reaching the exact clock counts as past it.
  if (g_ib.master_deadline && cpu->master_clock >= g_ib.master_deadline) {
    if (in_bounce) return deadline_fire(cpu);
    static int s_told;
    if (sw().deadline_diag && s_told < 8) {
      s_told++;
      std::fprintf(stderr,
                   "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                   "deadline=%llu\n",
                   g_ib.sched_depth, g_ib.bounce_owner_depth, static_cast<unsigned long long>(cpu->master_clock),
                   static_cast<unsigned long long>(g_ib.master_deadline));
    }
    // Without a bounce owner the stop is withheld, and the IRQ test below is skipped as well.
    return 0;
  }
  if (!in_bounce || !g_ib.irq_next_latch) return 0;
  // IRQs are judged only at a boundary the hook marked at this very clock.
  bool marked = g_ib.aot_boundary_marked && g_ib.aot_boundary_master == cpu->master_clock;
  // The mark is used up whether or not its clock matched, so one boundary allows at most one IRQ
  // judgement.
  g_ib.aot_boundary_marked = 0;
  if (!marked || !g_snes || cpu->flag_i) return 0;
  // An IRQ already raised needs no clock comparison; the latch callback is asked only for one
  // still to come.
  if (g_snes->irqFlag) return deadline_fire(cpu);
  uint64_t next = g_ib.irq_next_latch();
  // 0 from the latch means no IRQ is due. With the clock at 5000, an answer of 5000 fires and 5001
  // waits.
  if (next == 0 || next > cpu->master_clock) return 0;
  return deadline_fire(cpu);
}

// Arms an unwind towards pc and returns the kDeadlineUnwind code for translated code to hand up
// its call chain. The target, the owner depth and the reason are left in g_ib for the bridge level
// that catches it.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t pc) {
  uint32_t resume = pc & 0xFFFFFF;
  const BridgeSwitches &s = sw();
  if (s.trap_yield && resume >= s.trap_lo && resume <= s.trap_hi) {
    std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
                 static_cast<int>(snes_frame_counter), resume, cpu->S, g_last_ovrane_func ? g_last_ovrane_func : "?",
                 g_ib.next_unwind_is_deadline, g_ib.bounce_owner_depth);
    std::fflush(stderr);
  }
  // Takes the pending tail-call return context and drops it, so that it cannot be applied to a
  // call made after the unwind.
  cpu_take_tailcall_return_context(nullptr, nullptr);
  // The ring's previous PC is the target of an unwind still active, or 0 when none was armed.
  uint32_t prev = g_ib.unwind_active ? g_ib.unwind_pc24 : 0;
  g_ib.unwind_pc24 = resume;
  g_ib.unwind_active = 1;
  // Records which bounce the unwind belongs to, as nested bounces share this one state.
  g_ib.unwind_owner_depth = g_ib.bounce_owner_depth;
  // The reason is moved, not copied: clearing the pending mark keeps a later plain yield from
  // being taken for a deadline stop.
  g_ib.unwind_is_deadline = g_ib.next_unwind_is_deadline;
  g_ib.next_unwind_is_deadline = 0;
  bridge_ring(prev, resume, cpu->S, kResumeYieldPrimitive, kResumeUnwindArm);
  return kDeadlineUnwind;
}

int interp_bridge_lle_unwind_pending() { return g_ib.unwind_active; }

// Answers 1 when a bounce is active and every ovrane entry above its base was entered with the
// base's stack pointer, so nothing has been pushed between them. With no base, or no entry above
// it, there is nothing to compare and the answer is also 1.
int interp_bridge_has_direct_paired_bounce() {
  if (g_ib.bounce_owner_depth <= 0) return 0;
  int base = g_ib.bounce_ovrane_base, top = g_ovrane_stack_top;
  if (base < 0 || base + 1 >= top) return 1;
  for (int i = base + 1; i < top; i++)
    if (g_cpu_entry_s[i] != g_cpu_entry_s[base]) return 0;
  return 1;
}

// Decides whether a guest return, moving S from s_before to s_after, leaves the code the bounce
// called and so belongs to the bridge that owns it. Without an owner, a base still on the ovrane
// stack and a valid exit S, the answer is 0.
int interp_bridge_return_targets_owner(int16_t s_before, int16_t s_after) {
  if (g_ib.bounce_owner_depth <= 0) return 0;
  int base = g_ib.bounce_ovrane_base;
  if (base < 0 || base >= g_ovrane_stack_top || !g_ib.owner_exit_valid) return 0;
  // The 16-bit difference is read as signed, so the comparison holds across a wrap: entry S $FFFE
  // and s_before $0002 give +4. An s_before equal to the entry S, or below it, is not the owner's
  // return.
  if (static_cast<int16_t>(s_before - g_cpu_entry_s[base]) <= 0) return 0;
  if (g_ib.owner_is_scheduler) return 1;
  // For an owner that is not the scheduler, S must end at or below the owner's exit S, or have
  // started exactly on it.
  return static_cast<int16_t>(s_after - g_ib.owner_exit_s) <= 0 ||
                 static_cast<uint16_t>(s_before) == g_ib.owner_exit_s
             ? 1
             : 0;
}

// An RTI in translated code unwinds only when a scheduler owns the bridge, for the scheduler can
// resume at pc. Otherwise 0 tells the caller that nothing was armed.
uint32_t interp_bridge_aot_rti(CpuState *cpu, uint32_t pc) {
  if (g_ib.bridge_depth <= 0 || !g_ib.owner_is_scheduler) return 0;
  return interp_bridge_lle_yield_unwind(cpu, pc);
}

// ---------------------------------------------------------------------------
// Services for the frame drivers
// ---------------------------------------------------------------------------

void interp_bridge_set_master_deadline(uint64_t master) { g_ib.master_deadline = master; }

void interp_bridge_set_irq_deadline(InterpBridgeIrqLatch *next) {
  // A mark made under the previous latch must not let the new one fire at a boundary it never saw.
  // Null removes the IRQ test altogether.
  g_ib.aot_boundary_marked = 0;
  g_ib.irq_next_latch = next;
}

uint32_t interp_bridge_lle_resume_pc() { return g_ib.resume_pc24; }

// Reports each recorded stop once. Without a new stop *pc is left untouched; a null pc still uses
// the record up.
bool interp_bridge_lle_take_resume_pc(uint32_t *pc) {
  const bool recorded = g_ib.resume_recorded != 0;
  g_ib.resume_recorded = 0;
  if (recorded && pc) *pc = g_ib.resume_pc24;
  return recorded;
}

// Reading clears the flag, here and in the STP and quiescent forms below, so a driver must keep
// the answer if it needs it twice.
int interp_bridge_lle_took_wai() {
  int v = g_ib.wai_yield;
  g_ib.wai_yield = 0;
  return v;
}

int interp_bridge_lle_took_stp() {
  int v = g_ib.stp_yield;
  g_ib.stp_yield = 0;
  return v;
}

int interp_bridge_lle_took_quiescent() {
  int v = g_ib.quiescent_yield;
  g_ib.quiescent_yield = 0;
  return v;
}

// Sets the PC without raising resume_recorded: the driver chose this address itself, so
// interp_bridge_lle_take_resume_pc must not report it as a stop.
void interp_bridge_set_lle_resume_pc(uint32_t pc) {
  bridge_ring(g_ib.resume_pc24, pc, g_cpu.S, kResumeExternal, kResumeSet);
  g_ib.resume_pc24 = pc & 0xFFFFFF;
}

int interp_bridge_in_lle_scheduler() { return g_ib.sched_depth > 0; }

// Gives how far into the current instruction's bus clocks a given byte of the access lies, for one
// of the access's own offsets. Other offsets, and calls outside a timed access, get defaultLead.
// The bank is not compared.
int32_t interp_bridge_access_lead(uint16_t address, int32_t defaultLead) {
  if (!g_ib.bus_timing_active || g_ib.access_adr == 0) return defaultLead;
  // From the access's last byte: the clocks up to its end, plus 2.
  int32_t hi = static_cast<int32_t>(g_ib.bus_master) + 2 - static_cast<int32_t>(g_ib.access_speeds >> 8);
  // Example: 8 bus clocks, then a word with two 6-clock bytes, make bus_master 20 and
  // access_speeds $0606. The second byte gets 20 + 2 - 6 = 16 and the first 16 - 6 = 10, which is
  // each byte's start plus 2.
  if (address == g_ib.access_adr) return hi - static_cast<int32_t>(g_ib.access_speeds & 0xFF);
  if (address == static_cast<uint16_t>(g_ib.access_adr + 1)) return hi;
  return defaultLead;
}

// ---------------------------------------------------------------------------
// Audio accounting
// ---------------------------------------------------------------------------

int64_t g_bridge_flush_thresh = -1;

// Copies the switch into g_bridge_flush_thresh. The switch is never negative, so the initial -1
// cannot be mistaken for a threshold already read.
int64_t bridge_apu_flush_threshold_read() { return g_bridge_flush_thresh = sw().flush_thresh; }

// False in one case only: the frame timeline is active without extended frame timing. The audio
// unit is then placed by frame position, and step clocks must not pile up as debt.
bool bridge_apu_counts_steps_sa1() { return !(!rtl_apu_extended_frame_timing() && rtl_apu_frame_timeline_active()); }

bool g_bridge_flush_on_progress;

void interp_bridge_set_apu_flush_on_progress(int on) { g_bridge_flush_on_progress = on != 0; }

// Turns the pending master clocks into audio time and clears them. Callers flush before touching
// an audio port, so the audio unit has run up to that moment when the port is read or written.
void bridge_apu_flush() {
  // With audio driving off the debt is dropped, or it would grow for the whole session.
  if (sw().no_apu) {
    g_ib.apu_pending_master = 0;
    return;
  }
  if (!g_ib.apu_pending_master) return;
  if (g_snes) {
    // The frame timeline places the audio unit by the frame position alone
    // (SA-1 boards, and extended frame timing): adding catch-up debt as
    // well would run the pending clocks twice.
    bool timeline = rtl_apu_frame_timeline_active() && (sa1_present() || rtl_apu_extended_frame_timing());
    RtlApuLock();
    // Written under the audio lock, together with the catch-up it describes.
    g_apu_last_sync_master = g_cpu.master_clock;
    if (!timeline) {
      // Audio cycles per master clock: 17,088 per 357,368-clock frame.
      g_snes->apuCatchupCycles += static_cast<double>(g_ib.apu_pending_master) * 0.0478162566318193;
      // The debt has to be added before this call, which spends it. 1,024 pending clocks come to
      // about 48.96 audio cycles; the count is a double, so the fraction is kept.
      snes_catchupApu(g_snes);
    }
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
  }
  // Cleared without a machine too, so that clocks from before it existed are not charged to it
  // later.
  g_ib.apu_pending_master = 0;
}

void interp_bridge_apu_catch_up() { bridge_apu_flush(); }

// Adds the clocks of translated code to the audio debt. Outside a bridge run, or where the frame
// timeline places the audio unit, nothing is added.
void bridge_aot_credit_master(CpuState *, uint32_t clocks) {
  if (g_ib.bridge_depth <= 0 || !g_snes) return;
  if (!bridge_apu_counts_steps()) return;
  g_ib.apu_pending_master += clocks;
}

// Run between translated instructions: it spends audio debt that has reached the threshold, then
// marks the boundary for the IRQ test.
void bridge_aot_boundary_hook(CpuState *cpu) {
  if (g_ib.bridge_depth > 0 && g_snes && g_ib.apu_pending_master &&
      static_cast<int64_t>(g_ib.apu_pending_master) >= bridge_apu_flush_threshold()) {
    // The machine's clock is brought up to the CPU's first, so the audio catch-up works from the
    // current time.
    snes_sync_master_clock(g_snes, cpu->master_clock);
    bridge_apu_flush();
  }
  if (g_ib.irq_next_latch) {
    // The mark holds for this clock alone. interp_bridge_lle_master_deadline_reached compares the
    // stored clock with its own, so a mark left behind by earlier code has no effect.
    g_ib.aot_boundary_marked = 1;
    g_ib.aot_boundary_master = cpu->master_clock;
  }
}

// ---------------------------------------------------------------------------
// Bus callbacks
// ---------------------------------------------------------------------------

static inline void time_access(uint32_t adr) {
  // Outside an interpreted instruction that is being timed, an access leaves the counts alone.
  if (!g_ib.bus_timing_active) return;
  uint32_t speed = cpu_region_speed(adr);
  g_ib.bus_cycles++;
  g_ib.bus_master += speed;
  // The low byte of access_speeds is this byte's speed; the high byte stays 0, which
  // interp_bridge_access_lead reads as no second byte.
  g_ib.access_adr = static_cast<uint16_t>(adr);
  g_ib.access_speeds = static_cast<uint16_t>(speed);
}

// Notes the value last read at a live address and raises dynamic_progress_epoch when it is new. An
// unchanged epoch thus means the guest has been reading the same values over and over.
static inline void note_value(uint32_t adr, uint8_t value) {
  uint32_t bank = adr >> 16;
  // One slot per hash and no probing: $000010 and $000050 both land in slot 16. Reading them in
  // turn evicts each other and counts as progress every time, which errs towards seeing progress.
  BridgeDynamicValue &e = g_ib.dynamic_values[((adr >> 8) ^ bank ^ adr) & 63];
  if (e.valid && e.address == adr && e.value == value) return;
  g_ib.dynamic_progress_epoch++;
  e.address = adr;
  e.value = value;
  e.valid = 1;
}

// A read whose value may change without a guest write. The epochs record that it happened, and
// note_value records whether the value differed.
static uint8_t live_read(CpuState *cpu, uint32_t adr) {
  g_ib.continuous_read_epoch++;
  // Reads made by a registered idle poll are left out, so they do not count as activity of their
  // own.
  if (!g_ib.idle_poll_now) g_ib.idle_live_epoch++;
  uint8_t v = cpu_read8(cpu, static_cast<uint8_t>(adr >> 16), static_cast<uint16_t>(adr));
  note_value(adr, v);
  return v;
}

// Offsets whose value the hardware or another processor can change between two reads. The caller
// checks that the bank is a system bank.
static inline bool live_io_offset(uint16_t off) {
  return (off >= 0x2134 && off <= 0x217F) || (off >= 0x3000 && off <= 0x32FF) || off == 0x4016 || off == 0x4017 ||
         off == 0x4212;
}

// Plain ROM by 32 KiB page (bank and half of it), for the per-fetch path:
// where cart_plain_rom_ptr maps a whole page as one run of the image, a
// fetch is one look-up; a page it maps nowhere answers null at once; any
// other page asks it byte by byte.  The table is checked against the
// cartridge at the start of every run (nothing loads an image during one)
// and whenever the cartridge or its image is not the one it was made for.
enum : uint8_t { kPageUnknown, kPageRun, kPagePerByte, kPageNone };
// Pages are numbered bank * 2 plus the offset's top bit, so 256 banks of 64 KiB give 512 entries.
// The first four fields identify the cartridge the entries were made for.
struct RomPages {
  const Cart *cart;
  const uint8_t *rom;
  uint32_t size;
  uint8_t type;
  uint8_t state[512];
  const uint8_t *base[512];  // the page's bytes, indexed by the 16-bit offset
};
// Made for no cartridge, the table names this stand-in instead of null, so
// that the per-read test needs no null test of its own (a machine's
// cartridge is never the stand-in).
static const Cart s_no_cart{};
static const Cart *const kNoCart = &s_no_cart;
static RomPages s_rom_pages = {kNoCart, nullptr, 0, 0, {}, {}};

// Keeps the table while cartridge, image, size and type all match. Otherwise each page is marked
// unknown and filled again on its first slow read; the base pointers need no clearing, as they are
// used only with kPageRun.
void bridge_rom_pages_prepare() {
  RomPages &t = s_rom_pages;
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (cart && t.cart == cart && t.rom == cart->rom && t.size == cart->romSize && t.type == cart->type) return;
  std::memset(t.state, kPageUnknown, sizeof t.state);
  t.cart = cart ? cart : kNoCart;
  t.rom = cart ? cart->rom : nullptr;
  t.size = cart ? cart->romSize : 0;
  t.type = cart ? cart->type : 0;
}

// Classifies one page from its first and last byte: page $101, for example, is the upper half of
// bank $80, probed at $8000 and $FFFF.
static uint8_t rom_page_fill(const Cart *cart, uint32_t page) {
  uint8_t bank = static_cast<uint8_t>(page >> 1);
  uint16_t first = static_cast<uint16_t>((page & 1) << 15);
  const uint8_t *lo = cart_plain_rom_ptr(cart, bank, first);
  const uint8_t *hi = cart_plain_rom_ptr(cart, bank, static_cast<uint16_t>(first + 0x7FFF));
  uint8_t state = kPagePerByte;
  if (lo && hi == lo + 0x7FFF) {
    // Biased by the page's first offset so the full 16-bit offset can index it: with first $8000,
    // base + $8010 is byte $10 of the page.
    s_rom_pages.base[page] = lo - first;
    state = kPageRun;
  } else if (!lo && !hi && (cart->type == kCartLoRom || cart->type == kCartHiRom)) {
    // A LoROM or HiROM page maps all of its bytes or none (the banks
    // $7E/$7F, the system areas, the save-RAM windows), whatever the size.
    state = kPageNone;
  }
  s_rom_pages.state[page] = state;
  return state;
}

[[gnu::noinline]] static const uint8_t *plain_rom_byte_slow(const Cart *cart, uint8_t bank, uint16_t off) {
  RomPages &t = s_rom_pages;
  // Outside a run (a test's direct read, say) the machine may be new.
  if (cart != t.cart || (cart && cart->rom != t.rom)) bridge_rom_pages_prepare();
  if (cart && t.cart == cart) {
    uint32_t page = static_cast<uint32_t>(bank) << 1 | off >> 15;
    uint8_t state = t.state[page] == kPageUnknown ? rom_page_fill(cart, page) : t.state[page];
    if (state == kPageRun) return t.base[page] + off;
    if (state == kPageNone) return nullptr;
  }
  return cart_plain_rom_ptr(cart, bank, off);
}

static uint8_t bus_read_routed(CpuState *cpu, uint32_t adr);

// The low WRAM mirror of the system banks, most data reads: a live read
// (as bus_read_routed would make it, whatever the cartridge) served from
// WRAM the way cpu_read8 serves it.
static inline bool is_low_wram(uint8_t bank, uint16_t off) { return !(bank & 0x40) && off < 0x2000; }
// Makes the same epoch and value notes as live_read but takes the byte straight from WRAM. The two
// must stay in step, or idle detection would depend on which path served the read.
static inline uint8_t low_wram_read(CpuState *cpu, Cart *cart, uint32_t adr) {
  g_ib.continuous_read_epoch++;
  if (!g_ib.idle_poll_now) g_ib.idle_live_epoch++;
  // WRAM can be read with no cartridge present, hence the test that rom_read does without.
  if (cart) cart->cpuBusAddress = adr;
  // Dropping the bank folds the mirrors together: $00:0012 and $80:0012 are both WRAM byte $12.
  uint8_t v = cpu->ram[adr & 0x1FFF];
  cpu->open_bus = v;
  note_value(adr, v);
  return v;
}

// Raises no epoch, since plain ROM reads the same each time. The bus address and open bus are
// still updated, because later reads may depend on them. The ROM pointer came from this cartridge,
// so cart is not null here.
static inline uint8_t rom_read(CpuState *cpu, Cart *cart, uint32_t adr, const uint8_t *rom) {
  cart->cpuBusAddress = adr;
  cpu->open_bus = *rom;
  return *rom;
}

// A read the page table could not settle: the page asked byte by byte, or
// a table not made for this cartridge.
[[gnu::noinline]] static uint8_t bus_read_unpaged(CpuState *cpu, Cart *cart, uint32_t adr) {
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  uint16_t off = static_cast<uint16_t>(adr);
  // The ROM lookup also fills the page's entry, so the next read from the same page usually stays
  // in bridge_bus_read.
  if (const uint8_t *rom = plain_rom_byte_slow(cart, bank, off)) return rom_read(cpu, cart, adr, rom);
  if (is_low_wram(bank, off)) return low_wram_read(cpu, cart, adr);
  return bus_read_routed(cpu, adr);
}

// Plain ROM first (most fetches: never volatile, never live), then the low
// WRAM mirror; every call out of here is the last thing it does, so the
// usual fetch saves no registers.
uint8_t bridge_bus_read(void *user, uint32_t adr) {
  CpuState *cpu = static_cast<CpuState *>(user);
  adr &= 0xFFFFFF;
  // Timed before it is made: a register read that asks interp_bridge_access_lead finds this access
  // already counted in bus_master.
  time_access(adr);
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  uint16_t off = static_cast<uint16_t>(adr);
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  const RomPages &t = s_rom_pages;
  if (t.cart == cart && t.rom == cart->rom) {
    uint32_t page = adr >> 15;  // the bank and the half of it
    uint8_t state = t.state[page];
    if (state == kPageRun) return rom_read(cpu, cart, adr, t.base[page] + off);
    if (state == kPageNone) {
      if (is_low_wram(bank, off)) return low_wram_read(cpu, cart, adr);
      return bus_read_routed(cpu, adr);
    }
  }
  return bus_read_unpaged(cpu, cart, adr);
}

// Everything but plain ROM, out of line so that the fetch path stays small.
[[gnu::noinline]] static uint8_t bus_read_routed(CpuState *cpu, uint32_t adr) {
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  uint16_t off = static_cast<uint16_t>(adr);
  // On an S-DD1 board, WRAM and the cartridge windows below are read as live, so that each value
  // read from them is watched for change.
  bool sdd1 = cart_is(kCartSdd1);
  // On other boards these banks raise no epoch: their contents change by writes, not by
  // themselves.
  if (bank == 0x7E || bank == 0x7F) return sdd1 ? live_read(cpu, adr) : cpu_read8(cpu, bank, off);
  // Bank bit 6 clear selects $00-$3F and $80-$BF, which carry the WRAM mirror and the registers.
  bool system = (bank & 0x40) == 0;
  if (system && off < 0x2000) return live_read(cpu, adr);
  if (system && off < 0x8000) {
    // Counted for the whole $2000-$7FFF area, even where the value is not watched by live_read.
    g_ib.volatile_read_epoch++;
    if (!live_io_offset(off)) return cpu_read8(cpu, bank, off);
    // The audio unit must run up to this moment before its port is read, or the guest would see an
    // answer that is too old.
    if (off >= 0x2140 && off <= 0x217F) bridge_apu_flush();
    return live_read(cpu, adr);
  }
  if (sdd1 && bank > 0xBF) {
    g_ib.volatile_read_epoch++;
    return live_read(cpu, adr);
  }
  // Without an image byte behind the address, the read may be save RAM, a coprocessor or open bus,
  // so it is counted as volatile.
  if (!g_snes || !g_snes->cart || !cart_getRomPtr(g_snes->cart, bank, off)) g_ib.volatile_read_epoch++;
  if (sdd1 && bank >= 0x40 && bank <= 0x7D) return live_read(cpu, adr);
  return cpu_read8(cpu, bank, off);
}

// Bit 22 of the address is bank bit 6: $00:2140 and $80:217F are ports, $40:2140 is not.
static bool is_apu_port(uint32_t adr) {
  uint16_t off = static_cast<uint16_t>(adr);
  return (adr & 0x400000) == 0 && off >= 0x2140 && off <= 0x217F;
}

// Places the audio unit in time again after a port write, under the lock the sync call expects to
// be held.
static void apu_port_sync_after() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

// Every write but to WRAM, and those the register-write note may tell.
[[gnu::noinline]] static void bus_write_routed(CpuState *cpu, uint32_t adr, uint8_t value) {
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  uint16_t off = static_cast<uint16_t>(adr);
  bool regdiag = sw().regwrite_diag && off >= 0x2100 && off <= 0x43FF;
  if (regdiag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", off, value);
  // A port write needs three steps in this order: run the audio unit up to now with the old port
  // value, store the new one, then sync. Writing first would show the new value to audio code that
  // should have run before it.
  if (!is_apu_port(adr)) {
    cpu_write8(cpu, bank, off, value);
  } else {
    static uint32_t s_told;
    if (sw().apu_port_diag && s_told < 131072) {
      s_told++;
      std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", off, value,
                   static_cast<unsigned long long>(cpu->master_clock));
    }
    bridge_apu_flush();
    cpu_write8(cpu, bank, off, value);
    apu_port_sync_after();
  }
  if (regdiag) std::fprintf(stderr, "[regwrite]    $%04X done\n", off);
}

void bridge_bus_write(void *user, uint32_t adr, uint8_t value) {
  CpuState *cpu = static_cast<CpuState *>(user);
  adr &= 0xFFFFFF;
  time_access(adr);
  // Counted before routing, so WRAM and register writes raise it alike.
  g_interp_bridge_write_epoch++;
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  // Three traces through the test below: $80:1F00 has no bit of $40E000 and goes to WRAM; $00:2100
  // has bit 13 and is routed; $7E:2100 is WRAM but routed too, where the note can see it and
  // cpu_write8 stores it.
  uint16_t off = static_cast<uint16_t>(adr);
  // WRAM, most writes: no port, and the register-write note tells only
  // offsets $2100-$43FF.  The low mirror tested on the address bits (bank
  // bit 6, offset bits 13-15).
  if (!(adr & 0x40E000) || ((bank & 0xFE) == 0x7E && (off < 0x2100 || off > 0x43FF)))
    return cpu_write8_wram(cpu, bank, off, value);
  return bus_write_routed(cpu, adr, value);
}

// True sends the interpreter back to two byte accesses. That covers pairs that wrap or are not
// adjacent, WRAM offsets, banks with bit 6 set, and pairs that do not end by $5FFF.
static bool word_declined(uint32_t adr, uint32_t next) {
  uint16_t off = static_cast<uint16_t>(adr);
  return next != adr + 1 || off < 0x2000 || off > 0x5FFE || (adr & 0x400000);
}

// Counts both bytes at once, each at its own region's speed, as the two may differ. Speeds must
// fit in 8 bits: 6 and 6 pack into $0606, first byte low.
static void time_word(uint32_t adr, uint32_t next) {
  if (!g_ib.bus_timing_active) return;
  uint32_t s1 = cpu_region_speed(adr), s2 = cpu_region_speed(next);
  g_ib.bus_cycles += 2;
  g_ib.bus_master += s1 + s2;
  g_ib.access_adr = static_cast<uint16_t>(adr);
  g_ib.access_speeds = static_cast<uint16_t>(s1 | s2 << 8);
}

// The word forms take only register pairs; the usual ask, declined, returns
// before anything that needs saved registers.
[[gnu::noinline]] static bool read_word_taken(CpuState *cpu, uint32_t adr, uint32_t next, uint16_t *out);
[[gnu::noinline]] static bool write_word_taken(CpuState *cpu, uint32_t adr, uint32_t next, uint16_t value);

bool bridge_bus_read_word(void *user, uint32_t adr, uint32_t next, uint16_t *out) {
  adr &= 0xFFFFFF;
  next &= 0xFFFFFF;
  if (word_declined(adr, next)) return false;
  return read_word_taken(static_cast<CpuState *>(user), adr, next, out);
}

bool bridge_bus_write_word(void *user, uint32_t adr, uint32_t next, uint16_t value, bool split) {
  adr &= 0xFFFFFF;
  next &= 0xFFFFFF;
  // A split write needs its high byte stored first, so it is declined and the interpreter makes
  // the two writes in its own order. Declining must come before any timing, because the byte
  // callbacks count their own accesses.
  if (split || word_declined(adr, next)) return false;
  return write_word_taken(static_cast<CpuState *>(user), adr, next, value);
}

static bool read_word_taken(CpuState *cpu, uint32_t adr, uint32_t next, uint16_t *out) {
  time_word(adr, next);
  // One word read counts as one volatile read, though two bytes are timed.
  g_ib.volatile_read_epoch++;
  uint16_t off = static_cast<uint16_t>(adr);
  if (off >= 0x2140 && off <= 0x217F) bridge_apu_flush();
  uint16_t v = cpu_read16(cpu, static_cast<uint8_t>(adr >> 16), off);
  // One live byte is enough to make the pair live; both bytes are then noted, each under its own
  // address.
  if (live_io_offset(off) || live_io_offset(static_cast<uint16_t>(off + 1))) {
    g_ib.continuous_read_epoch++;
    note_value(adr, static_cast<uint8_t>(v));
    note_value(next, static_cast<uint8_t>(v >> 8));
  }
  if (sw().apu_port_diag && off == 0x2140) {
    static uint32_t s_told;
    static uint16_t s_last;
    static bool s_any;
    // Repeats of the same value are not printed, so a polling loop does not use up the 256 lines.
    if ((!s_any || v != s_last) && s_told < 256) {
      s_any = true;
      s_last = v;
      s_told++;
      std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v,
                   static_cast<unsigned long long>(cpu->master_clock),
                   static_cast<unsigned long long>(g_ib.apu_pending_master));
    }
  }
  *out = v;
  return true;
}

static bool write_word_taken(CpuState *cpu, uint32_t adr, uint32_t next, uint16_t value) {
  time_word(adr, next);
  // Raised once for the pair, before the store.
  g_interp_bridge_write_epoch++;
  uint16_t off = static_cast<uint16_t>(adr);
  bool port = off >= 0x2140 && off <= 0x217F;
  if (port) {
    static uint32_t s_told;
    if (sw().apu_port_diag && s_told < 131072) {
      s_told++;
      std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", off, value,
                   static_cast<unsigned long long>(cpu->master_clock));
    }
    // As for byte writes: flush, write, then sync. The word reaches the port pair in one
    // cpu_write16, with no audio time run between its bytes.
    bridge_apu_flush();
  }
  cpu_write16(cpu, static_cast<uint8_t>(adr >> 16), off, value);
  if (port) apu_port_sync_after();
  return true;
}

// ---------------------------------------------------------------------------
// Run-back record "SRBI"
// ---------------------------------------------------------------------------

constexpr uint32_t kSrbiMagic = 0x49425253;  // "SRBI"

uint32_t interp_bridge_rb_state_size() { return kInterpBridgeRbStateSize; }

static int refuse_record(const char *field) {
  RtlStateRefusalNote("bridge record", field);
  return 0;
}

// Checks a record without changing bridge state, and must pass before interp_bridge_rb_state_load,
// which tests only the magic. The length comes first because every later read relies on the fixed
// size. Each refusal names the field at fault.
int interp_bridge_rb_state_valid(const void *data, uint64_t length, uint64_t machineClock) {
  if (!data || length != kInterpBridgeRbStateSize) return refuse_record("size");
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (le_get32(p) != kSrbiMagic) return refuse_record("magic");
  if (le_get32(p + 48) > 0xFFFF) return refuse_record("bus cycles");
  if (le_get32(p + 52) > 1) return refuse_record("bus timing flag");
  if (le_get32(p + 56) > 0xFFFFFF) return refuse_record("resume PC");
  if (le_get32(p + 60) > 1) return refuse_record("WAI flag");
  // The clocks a flush spends or a slice stops at: pending audio clocks and
  // an instruction's bus clocks stay far below a second of console time,
  // and a deadline (none between slices) lies within a second of the clock.
  if (le_get64(p + 8) > kRtlLoadedClockWindow) return refuse_record("pending audio clocks");
  // This field gets the same limit as the pending audio clocks.
  if (le_get64(p + 40) > kRtlLoadedClockWindow) return refuse_record("bus clocks");
  const uint64_t deadline = le_get64(p + 64);
  const RtlLoadedClock d = {"bridge record", "deadline", deadline};
  // 0 means no deadline and is accepted as it is. Any other value is judged against the clock of
  // the machine being loaded, not the one running now.
  if (deadline && !RtlLoadedClocksHold(machineClock, &d, 1)) return 0;
  for (int i = 0; i < kBridgeDynamicValues; i++) {
    // Each entry takes 8 bytes: address in 0-3, value in 4, valid flag in 5, the last two zero.
    // The address is checked only in valid entries.
    const uint8_t *e = p + 72 + 8 * i;
    if (e[5] > 1 || (e[5] && le_get32(e) > 0xFFFFFF)) return refuse_record("dynamic value");
  }
  return 1;
}

void interp_bridge_rb_state_save(void *out) {
  if (!out) return;
  uint8_t *p = static_cast<uint8_t *>(out);
  // Clearing first gives the unused bytes a fixed value, so equal states make equal records.
  std::memset(p, 0, kInterpBridgeRbStateSize);
  le_put32(p, kSrbiMagic);
  le_put64(p + 8, g_ib.apu_pending_master);
  le_put64(p + 16, g_interp_bridge_write_epoch);
  le_put64(p + 24, g_ib.continuous_read_epoch);
  le_put64(p + 32, g_ib.dynamic_progress_epoch);
  le_put64(p + 40, g_ib.bus_master);
  le_put32(p + 48, g_ib.bus_cycles);
  // Flags are stored as 0 or 1, which the validity check insists on.
  le_put32(p + 52, g_ib.bus_timing_active ? 1 : 0);
  le_put32(p + 56, g_ib.resume_pc24);
  le_put32(p + 60, g_ib.wai_yield ? 1 : 0);
  le_put64(p + 64, g_ib.master_deadline);
  for (int i = 0; i < kBridgeDynamicValues; i++) {
    uint8_t *e = p + 72 + 8 * i;
    le_put32(e, g_ib.dynamic_values[i].address);
    e[4] = g_ib.dynamic_values[i].value;
    e[5] = g_ib.dynamic_values[i].valid;
  }
}

// Puts a checked record back. Null or a wrong magic changes nothing, and the layout must match
// interp_bridge_rb_state_save field for field.
void interp_bridge_rb_state_load(const void *data) {
  if (!data) return;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (le_get32(p) != kSrbiMagic) return;
  g_ib.apu_pending_master = le_get64(p + 8);
  g_interp_bridge_write_epoch = le_get64(p + 16);
  g_ib.continuous_read_epoch = le_get64(p + 24);
  g_ib.dynamic_progress_epoch = le_get64(p + 32);
  g_ib.bus_master = le_get64(p + 40);
  g_ib.bus_cycles = le_get32(p + 48);
  g_ib.bus_timing_active = le_get32(p + 52) ? 1 : 0;
  g_ib.wai_yield = le_get32(p + 60) ? 1 : 0;
  g_ib.master_deadline = le_get64(p + 64);
  for (int i = 0; i < kBridgeDynamicValues; i++) {
    const uint8_t *e = p + 72 + 8 * i;
    // Addresses are cut to 24 bits and the flag brought to 0 or 1, the forms note_value compares
    // against.
    g_ib.dynamic_values[i] = {le_get32(e) & 0xFFFFFF, e[4], static_cast<uint8_t>(e[5] ? 1 : 0)};
  }
  uint32_t stored = le_get32(p + 56) & 0xFFFFFF;
  // A rollback to a different PC leaves a trace in the ring. The record holds no stack pointer, so
  // S is logged as 0.
  if (stored != g_ib.resume_pc24) bridge_ring(g_ib.resume_pc24, stored, 0, kResumeRollback, kResumeRestore);
  g_ib.resume_pc24 = stored;
  // States are taken between runs, after the driver took the last stop.
  g_ib.resume_recorded = 0;
}

// ---------------------------------------------------------------------------
// Host context and guest scope
// ---------------------------------------------------------------------------

void interp_bridge_with_host_context(CpuState *cpu, void (*fn)(void *), void *user_data) {
  // Audio debt of the guest is spent before host code runs, so the callback does not inherit it.
  bridge_apu_flush();
  // The whole state is copied for convenience, but only the bracketed fields are put back further
  // down. A new field that describes a guest run in progress has to be added to both the clearing
  // and the restoring list.
  BridgeState saved = g_ib;
  uint32_t saved_pc24 = g_interp_wlog_pc24;
  int32_t saved_driving = g_interp_apu_driving;
  // From here the callback sees a bridge with no run in progress, and may start runs of its own
  // without landing in the interrupted run's owners or unwinds.
  g_ib.bridge_depth = g_ib.sched_depth = 0;
  g_ib.sched_yield_pc = 0;
  g_ib.sched_yield_flag_addr = 0;
  g_ib.sched_yield_flag_value = 0;
  g_ib.owner_exit_s = 0;
  g_ib.owner_exit_valid = g_ib.owner_is_scheduler = 0;
  g_ib.bounce_owner_depth = 0;
  g_ib.bounce_ovrane_base = -1;
  g_ib.unwind_active = 0;
  g_ib.unwind_pc24 = 0;
  g_ib.unwind_owner_depth = 0;
  g_ib.unwind_is_deadline = g_ib.next_unwind_is_deadline = 0;
  g_ib.pre_redirect_set = g_ib.pre_redirect_is_return = 0;
  g_interp_wlog_pc24 = 0;
  g_interp_apu_driving = 0;
  g_ib.resume_recorded = 0;
  cpu_with_host_context(cpu, fn, user_data);
  // A run left open by the callback would be overwritten by the restore below and its owner lost,
  // so the process stops here instead.
  if (g_ib.bridge_depth || g_ib.sched_depth || g_ib.bounce_owner_depth || g_ib.unwind_active) {
    std::fprintf(stderr, "[interp_bridge] host context returned with an unfinished guest bridge\n");
    std::abort();
  }
  // Only the fields the bracket cleared go back; what the callback's own
  // runs changed meanwhile (epochs, resume PC, pending audio) stays.
  g_ib.bridge_depth = saved.bridge_depth;
  g_ib.sched_depth = saved.sched_depth;
  g_ib.sched_yield_pc = saved.sched_yield_pc;
  g_ib.sched_yield_flag_addr = saved.sched_yield_flag_addr;
  g_ib.sched_yield_flag_value = saved.sched_yield_flag_value;
  g_ib.owner_exit_s = saved.owner_exit_s;
  g_ib.owner_exit_valid = saved.owner_exit_valid;
  g_ib.owner_is_scheduler = saved.owner_is_scheduler;
  g_ib.bounce_owner_depth = saved.bounce_owner_depth;
  g_ib.bounce_ovrane_base = saved.bounce_ovrane_base;
  g_ib.unwind_active = saved.unwind_active;
  g_ib.unwind_pc24 = saved.unwind_pc24;
  g_ib.unwind_owner_depth = saved.unwind_owner_depth;
  g_ib.unwind_is_deadline = saved.unwind_is_deadline;
  g_ib.next_unwind_is_deadline = saved.next_unwind_is_deadline;
  g_ib.pre_redirect_set = saved.pre_redirect_set;
  g_ib.pre_redirect_is_return = saved.pre_redirect_is_return;
  g_ib.pre_redirect_pc = saved.pre_redirect_pc;
  // The callback's runs stopped no run of the guest's.
  g_ib.resume_recorded = saved.resume_recorded;
  g_interp_wlog_pc24 = saved_pc24;
  g_interp_apu_driving = saved_driving;
  // Tells the interrupted run that host code ran in between and may have changed what it had
  // observed.
  g_ib.native_host_resume_epoch++;
}

int interp_bridge_guest_scope_idle() {
  return g_ib.bridge_depth == 0 && g_ib.sched_depth == 0 && g_ib.bounce_owner_depth == 0 && !g_ib.unwind_active;
}

// Drops every open run and unwind at once, for a caller whose host stack has already left them.
// Epochs, the resume PC and pending audio clocks are kept.
void interp_bridge_guest_scope_unwind() {
  g_ib.sched_depth = g_ib.bridge_depth = 0;
  g_ib.bounce_owner_depth = 0;
  g_ib.owner_exit_s = 0;
  g_ib.owner_exit_valid = g_ib.owner_is_scheduler = 0;
  g_ib.sched_yield_pc = 0;
  g_ib.sched_yield_flag_addr = 0;
  g_ib.sched_yield_flag_value = 0;
  g_ib.unwind_active = 0;
  g_ib.unwind_pc24 = 0;
  g_ib.unwind_owner_depth = 0;
  g_ib.unwind_is_deadline = g_ib.next_unwind_is_deadline = 0;
  g_interp_wlog_pc24 = 0;
  g_ib.bounce_ovrane_base = -1;
}

// Goes further than the scope unwind: timing, hook redirects, the deadline and the IRQ latch go as
// well. The driver has to set the last two again before its next timed run.
void interp_bridge_watchdog_abandon() {
  interp_bridge_guest_scope_unwind();
  g_ib.resume_recorded = 0;  // the frame driver puts the guest where it hung
  g_ib.bus_timing_active = 0;
  g_ib.access_adr = 0;
  g_ib.pre_redirect_set = g_ib.pre_redirect_is_return = 0;
  g_ib.idle_poll_now = 0;
  g_ib.master_deadline = 0;
  g_ib.irq_next_latch = nullptr;
  g_ib.aot_boundary_marked = 0;
  g_interp_apu_driving = 0;
  // Spends the clocks the abandoned run had piled up, so they are not charged to the next one.
  bridge_apu_flush();
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

int interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int count) {
  int n = pcs && count > 0 ? std::min(count, static_cast<int>(kBridgeBounceExclusions)) : 0;
  for (int i = 0; i < n; i++) g_ib.bounce_exclusions[i] = pcs[i] & 0xFFFFFF;
  g_ib.bounce_exclusion_count = n;
  return n;
}

// Bank bit 7 is ignored, so excluding $00:8123 also excludes its mirror $80:8123.
bool bridge_bounce_excluded(uint32_t pc24) {
  for (int i = 0; i < g_ib.bounce_exclusion_count; i++)
    if (((g_ib.bounce_exclusions[i] ^ pc24) & 0x7FFFFF) == 0) return true;
  return false;
}

int interp_bridge_set_scheduler_aot_policy(int32_t policy) {
  // Reduced to three states: negative is -1, zero is 0, and every positive value is 1.
  g_ib.scheduler_aot_policy = policy < 0 ? -1 : (policy ? 1 : 0);
  return g_ib.scheduler_aot_policy;
}

// Addresses are kept without bank bit 7, so both mirrors share one entry. Returns 1 for an address
// that is listed, old or new, and 0 when the table is full.
int interp_bridge_set_idle_poll(uint32_t pc) {
  int32_t p = static_cast<int32_t>(pc & 0x7FFFFF);
  for (int i = 0; i < g_ib.idle_poll_count; i++)
    if (g_ib.idle_poll_pcs[i] == p) return 1;
  if (g_ib.idle_poll_count >= kBridgeIdlePolls) return 0;
  g_ib.idle_poll_pcs[g_ib.idle_poll_count++] = p;
  return 1;
}

void interp_bridge_clear_idle_polls() {
  g_ib.idle_poll_count = 0;
  // Without this, reads would go on being left out of idle_live_epoch for a poll no longer
  // registered.
  g_ib.idle_poll_now = 0;
}

void interp_bridge_reset_dynamic_cache() {
  // With every slot invalid, the next live read of each address counts as progress.
  std::memset(g_ib.dynamic_values, 0, sizeof g_ib.dynamic_values);
  g_ib.continuous_read_epoch = g_ib.idle_live_epoch = g_ib.dynamic_progress_epoch = 0;
  g_ib.volatile_read_epoch = 0;
  g_interp_bridge_write_epoch = 0;
}

// Forced-interpret targets: one sorted list, loaded on first need.
// The forced-interpret list as one bit per 24-bit address (2 MiB however
// long the file): a list repeats addresses and names at most every address
// there is, so it is held in no more than the addresses take, where a list
// of entries held several times the file's size.  Empty when no list.
static const std::vector<uint64_t> &forced_targets() {
  static std::vector<uint64_t> bits;
  static bool loaded;
  if (loaded) return bits;
  // Set before the file is tried, so a missing or unreadable file is not tried again for every
  // address asked.
  loaded = true;
  const char *path = platform_env_path("DIDEDIRORO_LLE_INTERP_TARGET_FILE");
  if (!path || !path[0]) return bits;
  // One address a line: a list of every 24-bit address there is would be
  // 112 MiB, and no real list comes near that.
  std::string text, reason;
  if (!platform_fs_read_file(path, uint64_t(128) << 20, "a forced-interpret list", &text, &reason)) {
    // A file that does not exist is passed over in silence; other failures are told, and the list
    // stays empty either way.
    if (errno != ENOENT) std::fprintf(stderr, "[bridge] %s: %s; not read\n", path, reason.c_str());
    return bits;
  }
  for (size_t at = 0; at < text.size();) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    // Only a line's first 63 bytes are looked at, as they always were.
    char line[64];
    const size_t len = std::min<size_t>(lf - at, sizeof line - 1);
    std::memcpy(line, text.data() + at, len);
    line[len] = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(line, &end, 16);
    // The first character must be a hexadecimal digit, since strtoul alone would also take leading
    // blanks or a sign. Text after the number is ignored.
    if (end != line && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      // 2^18 words of 64 bits cover all 2^24 addresses. They are allocated at the first address
      // found, so an empty vector still means no list.
      if (bits.empty()) bits.assign(size_t(1) << 18, 0);
      const uint32_t pc = uint32_t(v & 0xFFFFFF);
      // $008123 sets bit 35 of word 516.
      bits[pc >> 6] |= uint64_t(1) << (pc & 63);
    }
    at = lf + 1;
  }
  return bits;
}

// All 24 bits count here, unlike in bridge_bounce_excluded: $00:8123 and $80:8123 are separate
// entries.
bool bridge_forced_interpret(uint32_t pc24) {
  const std::vector<uint64_t> &bits = forced_targets();
  if (bits.empty()) return false;
  const uint32_t pc = pc24 & 0xFFFFFF;
  return (bits[pc >> 6] >> (pc & 63)) & 1;
}

int rtl_aot_node_denied(uint32_t pc) { return bridge_forced_interpret(pc) ? 1 : 0; }

// ---------------------------------------------------------------------------
// Pre-opcode hooks
// ---------------------------------------------------------------------------

namespace {

struct PreOpcodeHook {
  uint32_t pc;  // 23-bit
  InterpBridgePreOpcodeHook *fn;
};
PreOpcodeHook s_pre_hooks[kBridgePreOpcodeHooks];
int s_pre_hook_count;
// One bit per 16-bit offset, bank left out. It lets bridge_run_pre_opcode_hooks turn away most
// addresses without walking the table; a set bit only means that some hook has that offset.
uint64_t s_pre_filter[65536 / 64];

bool filter_has(uint32_t pc) { return (s_pre_filter[(pc & 0xFFFF) >> 6] >> (pc & 63)) & 1; }
void filter_set(uint32_t pc) { s_pre_filter[(pc & 0xFFFF) >> 6] |= 1ull << (pc & 63); }
void filter_clear(uint32_t pc) { s_pre_filter[(pc & 0xFFFF) >> 6] &= ~(1ull << (pc & 63)); }

}  // namespace

bool bridge_any_pre_opcode_hooks() { return s_pre_hook_count > 0; }

// Several functions may share one address and run in the order they were added. Adding the same
// pair again changes nothing and answers 1; a null function or a full table answers 0.
int interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpBridgePreOpcodeHook *fn) {
  if (!fn) return 0;
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_hook_count; i++)
    if (s_pre_hooks[i].pc == pc && s_pre_hooks[i].fn == fn) return 1;
  if (s_pre_hook_count >= kBridgePreOpcodeHooks) return 0;
  s_pre_hooks[s_pre_hook_count++] = {pc, fn};
  filter_set(pc);
  return 1;
}

int interp_bridge_remove_pre_opcode_hook(uint32_t pc, InterpBridgePreOpcodeHook *fn) {
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_hook_count; i++) {
    if (s_pre_hooks[i].pc != pc || s_pre_hooks[i].fn != fn) continue;
    // Closing the gap keeps the remaining hooks in their running order.
    std::memmove(&s_pre_hooks[i], &s_pre_hooks[i + 1], sizeof(PreOpcodeHook) * (s_pre_hook_count - i - 1));
    s_pre_hook_count--;
    bool shared = false;
    // Hooks at $00:8000 and $01:8000 share a filter bit, so it may be cleared only when no
    // remaining hook has that offset.
    for (int k = 0; k < s_pre_hook_count; k++) shared |= (s_pre_hooks[k].pc & 0xFFFF) == (pc & 0xFFFF);
    if (!shared) filter_clear(pc);
    return 1;
  }
  return 0;
}

// Replaces the function of the first hook at pc, or adds one. A null function empties the table
// for every address, not just pc; interp_bridge_remove_pre_opcode_hook takes out a single hook.
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpBridgePreOpcodeHook *fn) {
  if (!fn) {
    s_pre_hook_count = 0;
    std::memset(s_pre_filter, 0, sizeof s_pre_filter);
    return;
  }
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_hook_count; i++) {
    if (s_pre_hooks[i].pc == pc) {
      s_pre_hooks[i].fn = fn;
      return;
    }
  }
  if (s_pre_hook_count >= kBridgePreOpcodeHooks) {
    static bool s_told;
    if (!s_told) {
      s_told = true;
      std::fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
                   static_cast<int>(kBridgePreOpcodeHooks), pc);
    }
    return;
  }
  s_pre_hooks[s_pre_hook_count++] = {pc, fn};
  filter_set(pc);
}

// Called by a hook while it runs. The request is picked up as soon as that hook returns; one made
// at another time is discarded when the next hooks start.
void interp_bridge_pre_opcode_redirect(uint32_t pc) {
  g_ib.pre_redirect_set = 1;
  g_ib.pre_redirect_is_return = 0;
  g_ib.pre_redirect_pc = pc & 0xFFFFFF;
}

void interp_bridge_pre_opcode_return(uint32_t pc) {
  interp_bridge_pre_opcode_redirect(pc);
  // Must follow the redirect call, which clears this flag.
  g_ib.pre_redirect_is_return = 1;
}

// Runs the hooks for pc until one asks for a redirect; the rest are then skipped. On false neither
// output is written, so a caller must not read them.
bool bridge_run_pre_opcode_hooks(CpuState *cpu, uint32_t pc, uint32_t *out_pc, bool *is_return) {
  if (!filter_has(pc)) return false;
  uint32_t key = pc & 0x7FFFFF;
  // Drops a request made outside a hook, which would otherwise be credited to the first one run.
  g_ib.pre_redirect_set = 0;
  for (int i = 0; i < s_pre_hook_count; i++) {
    if (s_pre_hooks[i].pc != key) continue;
    // The table matches without bank bit 7, but the hook receives the full 24-bit address and can
    // tell the mirrors apart.
    s_pre_hooks[i].fn(cpu, pc & 0xFFFFFF);
    if (g_ib.pre_redirect_set) {
      g_ib.pre_redirect_set = 0;
      if (out_pc) *out_pc = g_ib.pre_redirect_pc;
      if (is_return) *is_return = g_ib.pre_redirect_is_return != 0;
      return true;
    }
  }
  return false;
}

bool interp_bridge_run_native_pre_opcode_hooks(CpuState *cpu, uint32_t pc, uint32_t *out_pc) {
  if (s_pre_hook_count == 0) return false;
  // A redirect marked as a return is reported to this caller as a plain one, since no is_return
  // pointer is passed.
  return bridge_run_pre_opcode_hooks(cpu, pc, out_pc, nullptr);
}

int interp816_opcode_hook() { return 0; }
