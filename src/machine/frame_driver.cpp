// Beam frame driver.
//
// Sections: switches; interrupt entry; the slice; idling; the exact-mode
// frame; the coarse-mode frame; drawing; position, hooks and the PEA patch.
//
// Guest time is the master clock in g_cpu; the beam (g_snes) follows it.  A
// frame runs from E - one frame to E, the next start of line 225; the loop
// may run up to the soft end E + 12 so that the instruction in flight at E
// completes, the way the CPU finishes an instruction before it sees NMI.
#include "machine/frame_driver.h"
#include "machine/frame_driver_local.h"

#include <cstdio>
#include <cstdlib>

#include "machine/audio_sync.h"
#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "machine/cpu_regs.h"
#include "cpu/cpu_state.h"
#include "cpu/interp_bridge.h"
#include "machine/io_regs.h"
#include "machine/rtl.h"
#include "ppu/ppu.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "util/run_stop.h"

// Where the guest goes on, once it has booted: any 24-bit PC, $00:0000 (the
// low mirror of work RAM) too, so whether there is one is held apart.
static uint32_t s_resume_pc;
static bool s_booted;
static uint8_t s_wai_halted;
// The last instruction started in the slice, when one was.
static uint32_t s_last_pc;
static bool s_have_last_pc;
static uint64_t s_last_dma;
static InterpBridgePcHook *s_prev_pc_hook;
static uint64_t s_deadline, s_hard_deadline;
static const SnesBeamFrameHooks *s_hooks;
static uint64_t s_stop_clock;
static bool s_stop_asked;      // without it, frames run to their end
static uint8_t s_frame_open;   // the last frame call stopped before its end
static uint8_t s_nmi_raised;   // nmiFlag is up for an NMI entry in progress
// The guest executed STP: it runs nothing and takes no interrupt until the
// driver is reset; its time passes idle.  Snapshots do not carry it: their
// resume PC is the STP itself, and the first slice after a load stops again.
static uint8_t s_stopped;

static void note_stop() {
  if (interp_bridge_lle_took_stp()) s_stopped = 1;
}

// The run just ended stopped somewhere: the guest goes on there.  A run
// that stopped nowhere (an interrupt run that returned) leaves the resume
// PC where the interrupt came.
static void take_resume() {
  uint32_t pc;
  if (interp_bridge_lle_take_resume_pc(&pc)) s_resume_pc = pc;
}

// ---------------------------------------------------------------------------
// Switches (read once)
// ---------------------------------------------------------------------------
static bool follow_master_clock(const char *name, int *cache) {
  if (*cache == -2) {
    const char *v = std::getenv(name);
    *cache = v ? (v[0] != '0') : -1;
  }
  return *cache >= 0 ? *cache == 1 : rtl_apu_master_clock();
}

bool snes_beam_frame_driver_exact() {
  static int cached = -2;
  return follow_master_clock("DIDEDIRORO_BEAM_EXACT", &cached);
}

static bool reset_clock_on() {
  static int cached = -2;
  return follow_master_clock("DIDEDIRORO_RESET_CLOCK", &cached);
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------
static uint64_t frame_end(Snes *s) {
  uint64_t u = snes_master_clocks_until_line(s, 225);
  if (u == 0) u = static_cast<uint64_t>(snes_clocks_to_line_ahead(s, kLinesPerFrame));
  return s->beamClock + u;
}

static bool superfx_irq(Snes *s) { return s->cart && superfx_irq_pending(s->cart->superfx); }
static bool other_coproc_irq(Snes *s) {
  return s->cart && (cx4_irq_pending(s->cart->cx4) || sa1_cpu_irq_pending(s->cart->sa1));
}
static bool irq_pending(Snes *s) { return s->irqFlag || superfx_irq(s) || other_coproc_irq(s); }

static void sync_coprocessors(Snes *s, uint64_t clock) {
  if (s->cart) cart_sync_coprocessors(s->cart, clock);
}

// The beam stands exactly on the timer-IRQ point: the advance raises the
// IRQ on its next clock, while the distance query counts the point a whole
// line (H alone) or frame ahead.
static bool beam_on_irq_point(Snes *s) {
  if (s->vIrqEnabled && s->vPos != s->vTimer) return false;
  return s->hPos == (s->hIrqEnabled ? s->hTimer * 4u : 0u);
}

// Master clock at which the next timer IRQ becomes due (its point + 1), or 0
// when none is enabled or one is pending.
static uint64_t next_irq_due(Snes *s) {
  uint32_t u = snes_master_clocks_until_irq(s);
  if (!u) return 0;
  return s->beamClock + (beam_on_irq_point(s) ? 0 : u) + 1;
}

static uint64_t irq_latch() { return g_snes ? next_irq_due(g_snes) : 0; }

// *Idle to T*: the CPU waits; the time costs no DRAM refresh and the beam
// runs to T without charging HDMA to a halted CPU.
static void idle_to(Snes *s, uint64_t t) {
  g_cpu.master_clock = t;
  snes_refresh_exempt();
  snes_sync_master_clock_parked(s, t);
  sync_coprocessors(s, t);
}

// ---------------------------------------------------------------------------
// Interrupt entry
// ---------------------------------------------------------------------------
// Pushes the return state, sets I and clears D, charges the entry in exact
// mode and gives the handler's address (bank 0); the halt ends.
static uint32_t enter_interrupt(Snes *s, bool nmi, bool exact, uint64_t e) {
  uint32_t target = frame_driver_enter_interrupt(s, s_resume_pc, nmi, exact);
  s_wai_halted = 0;
  if (s_hooks && s_hooks->interrupt_taken) s_hooks->interrupt_taken(nmi, e, s->nmiFlag != 0);
  return target;
}

// ---------------------------------------------------------------------------
// The slice
// ---------------------------------------------------------------------------
static void record_pc(uint32_t pc24, bool m, bool x) {
  if (s_prev_pc_hook) s_prev_pc_hook(pc24, m, x);
  s_last_pc = pc24;
  s_have_last_pc = true;
  s_last_dma = g_snes_dma_charged;
}

static int run_slice_at(Snes *s, uint32_t pc, uint64_t d, uint64_t h) {
  s_have_last_pc = false;
  s_prev_pc_hook = g_interp_bridge_pc_hook;
  g_interp_bridge_pc_hook = record_pc;
  s_hard_deadline = h;
  s_deadline = d;
  interp_bridge_set_master_deadline(d);
  interp_bridge_set_irq_deadline(irq_latch);
  interp_bridge_run_until_quiescent(&g_cpu, pc);
  interp_bridge_set_irq_deadline(nullptr);
  s_deadline = s_hard_deadline = 0;
  interp_bridge_set_master_deadline(0);
  g_interp_bridge_pc_hook = s_prev_pc_hook;
  snes_refresh_charge();
  int result = s_hooks && s_hooks->slice_done ? s_hooks->slice_done() : 0;
  take_resume();
  if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
  note_stop();
  snes_sync_master_clock(s, g_cpu.master_clock);
  return result;
}

// Deadline of a normal slice: the soft end, or just past the next DRAM
// refresh point when refresh stalls at its beam position and comes first.
static uint64_t normal_deadline(Snes *s, uint64_t soft) {
  if (!snes_refresh_at_beam()) return soft;
  uint64_t r = snes_next_refresh(s, g_cpu.master_clock) + 1;
  return r < soft ? r : soft;
}

static void take_nmi_exact(Snes *s, uint64_t e) {
  s->nmiFlag = 1;
  s_nmi_raised = 1;
  uint32_t vector = enter_interrupt(s, true, true, e);
  if (s_hooks && s_hooks->before_nmi_slice) s_hooks->before_nmi_slice();
  uint64_t d = normal_deadline(s, e);
  run_slice_at(s, vector, d, d > e ? d : e);
  s->nmiFlag = 0;
  s_nmi_raised = 0;
}

// Interrupt runs and coarse passes record their PCs like a slice, so that a
// watchdog trip inside them resumes at the instruction that hung, with its
// registers and the handler's frame still on the stack (a handler then
// returns as it would have).  The last slice's PC is kept for the
// slice-end checks that follow.
static int run_recorded(uint32_t pc, bool interrupt) {
  const uint32_t last = s_last_pc;
  const bool have_last = s_have_last_pc;
  const uint64_t dma = s_last_dma;
  s_have_last_pc = false;
  s_prev_pc_hook = g_interp_bridge_pc_hook;
  g_interp_bridge_pc_hook = record_pc;
  const int result = interrupt ? interp_bridge_run_interrupt(&g_cpu, pc) : interp_bridge_run_until_quiescent(&g_cpu, pc);
  g_interp_bridge_pc_hook = s_prev_pc_hook;
  s_last_pc = last;
  s_have_last_pc = have_last;
  s_last_dma = dma;
  return result;
}

// An interrupt run that gave the frame back (its step cap, or a second of
// console time past the deadline) goes on inside the handler next frame.
// The time it ran is gone: the beam takes the CPU's clock where it stands,
// as after a watchdog trip, so that the frames that follow run from there
// rather than spend a second of frames entering interrupts that cannot run.
static void after_interrupt_run(Snes *s, int result) {
  take_resume();
  note_stop();
  if (result == 0 && s->beamClock < g_cpu.master_clock) s->beamClock = g_cpu.master_clock;
}

static void take_irq_exact(Snes *s, uint64_t e) {
  uint32_t vector = enter_interrupt(s, false, true, e);
  s_deadline = s_hard_deadline = e;
  interp_bridge_set_master_deadline(e);
  const int result = run_recorded(vector, true);
  interp_bridge_set_master_deadline(0);
  s_deadline = s_hard_deadline = 0;
  snes_refresh_charge();
  after_interrupt_run(s, result);
}

static void take_interrupt_coarse(Snes *s, bool nmi, uint64_t e) {
  if (nmi) s->nmiFlag = s_nmi_raised = 1;
  uint32_t vector = enter_interrupt(s, nmi, false, e);
  interp_bridge_set_master_deadline(e);
  const int result = run_recorded(vector, true);
  interp_bridge_set_master_deadline(0);
  after_interrupt_run(s, result);
  if (nmi) s->nmiFlag = s_nmi_raised = 0;
}

// ---------------------------------------------------------------------------
// Frame set-up shared by both modes
// ---------------------------------------------------------------------------
static void arm_picture(Snes *s) {
  snes_set_hdma_beam_enabled(s, true);
  snes_set_ppu_beam_enabled(s, true);
  snes_set_raster_irq_beam_enabled(true);
  ppu_rasterBeginPicture(s->ppu);
}

static void boot(Snes *s) {
  s_resume_pc = frame_driver_read_vector(s, 0xFFFC);
  s_booted = true;
  if (reset_clock_on() && g_cpu.master_clock < kBeamResetClock) idle_to(s, kBeamResetClock);
  arm_picture(s);
  if (s->ppu) ppu_runLineState(s->ppu, 0);
}

static void install_patches() { interp_bridge_set_pea_hook(snes_beam_frame_driver_pea_hook); }

// Idle until the next thing that can happen: the earlier of E and just past
// the next timer IRQ point (or a whole line when none is that close).
static void idle_towards(Snes *s, uint64_t e) {
  uint64_t t = g_cpu.master_clock + kLineClocks;
  uint64_t due = next_irq_due(s);
  if (due && due - s->beamClock <= kLineClocks) t = due;
  if (t > e) t = e;
  if (t <= g_cpu.master_clock) t = g_cpu.master_clock + 1;
  idle_to(s, t);
}

// A frame stopped part-way is continued by the next call (no frame-start
// NMI: it was taken when the frame began).
static bool continue_open_frame() {
  bool open = s_frame_open != 0;
  s_frame_open = 0;
  return open;
}

// Between slices: the requested stop has come, inside the frame.  The
// booting frame is never stopped (its continuation would not know it was
// the first).
static bool stop_here(uint64_t e) {
  if (!s_stop_asked || g_cpu.master_clock < s_stop_clock || g_cpu.master_clock >= e) return false;
  s_stop_asked = false;
  s_frame_open = 1;
  return true;
}

// Leaves the beam at E (the CPU may be a few clocks past it).
static void finish_beam(Snes *s, uint64_t e, bool exact) {
  for (int i = 0; i < 1200 && s->beamClock < e; i++) {
    uint64_t before = s->beamClock;
    if (exact) {
      uint64_t chunk = e - s->beamClock;
      snes_advance_master_cycles(s, chunk > 0xFFFFFFFFu ? 0xFFFFFFFFu : chunk);
    } else {
      snes_sync_master_clock_boundary(s, e);
    }
    if (s->beamClock == before) break;
  }
  sync_coprocessors(s, g_cpu.master_clock);
}

// ---------------------------------------------------------------------------
// Exact-mode frame
// ---------------------------------------------------------------------------
static void run_frame_exact(Snes *s) {
  CpuState *cpu = &g_cpu;
  const uint64_t e = frame_end(s);
  const uint64_t soft = e + kBeamSoftEndClocks;
  const bool first = !s_booted;
  const bool resumed = continue_open_frame();
  if (s_hooks && s_hooks->frame_start) s_hooks->frame_start(e, first);
  if (!first) {
    arm_picture(s);
    if (!resumed && !s_stopped && s->nmiEnabled && !(s_hooks && s_hooks->nmi_veto && s_hooks->nmi_veto(e)))
      take_nmi_exact(s, e);
  } else {
    boot(s);
  }

  uint32_t slices = 0, polls = 0;
  while (cpu->master_clock < soft) {
    if (!first && stop_here(e)) return;
    // A stopping run ends the frame here: the guest idles to its end.
    if (s_stopped || RunStopAsked()) break;
    bool take_irq = false, run = true;
    if (s_wai_halted) {
      if (irq_pending(s)) {
        s_wai_halted = 0;
        take_irq = !cpu->flag_i;
        run = cpu->flag_i;
      } else {
        run = false;
      }
    } else if (!cpu->flag_i) {
      if (s->irqFlag || superfx_irq(s)) {
        if (cpu->master_clock >= e) break;
        take_irq = true;
        run = false;
      } else if (other_coproc_irq(s)) {
        run = false;  // taken below
      }
    }

    if (run) {
      const uint64_t before = cpu->master_clock;
      const bool polling = !first && !s->nmiEnabled && s->nmiFlagBeam && polls < kBeamPollSliceLimit;
      uint64_t d = polling ? (before + 1 < soft ? before + 1 : soft) : normal_deadline(s, soft);
      int result = run_slice_at(s, s_resume_pc, d, d > e ? d : e);
      if (!s_wai_halted && !s_stopped && s_have_last_pc && cpu->master_clock >= soft) {
        // The instruction that crossed the soft end started its last bus
        // cycle before E + 6: one more clock lets what follows begin.
        uint32_t l = snes_last_cycle_clocks(s_last_pc, s_resume_pc);
        if (cpu->master_clock - (g_snes_dma_charged - s_last_dma) - l < e + 6)
          run_slice_at(s, s_resume_pc, cpu->master_clock + 1, cpu->master_clock + 1 > e ? cpu->master_clock + 1 : e);
      }
      if (polling && cpu->master_clock != before) {
        if (cpu->master_clock >= e) break;
        if (s->nmiEnabled && s->nmiFlagBeam) {
          // The guest enabled NMI while the flag was up: it fires now.
          run_slice_at(s, s_resume_pc, cpu->master_clock + 1, e);
          take_nmi_exact(s, e);
          if (cpu->master_clock >= soft) break;
        }
        polls++;
        continue;
      }
      if (!polling && d < soft && cpu->master_clock >= d && cpu->master_clock != before) continue;
      if (result == 0) slices++;
    }

    if (!take_irq) {
      if (cpu->master_clock >= e) break;
      if (cpu->flag_i || !irq_pending(s)) {
        if (s->beamClock < cpu->master_clock)
          snes_sync_master_clock(s, cpu->master_clock);
        else
          idle_towards(s, e);
        sync_coprocessors(s, cpu->master_clock);
      } else {
        take_irq = true;
      }
    }
    if (take_irq) {
      s_wai_halted = 0;
      take_irq_exact(s, e);
    }
    if (cpu->master_clock >= soft || slices >= kBeamSliceLimit) break;
  }
  if (cpu->master_clock < e) idle_to(s, e);
  finish_beam(s, e, true);
}

// ---------------------------------------------------------------------------
// Coarse-mode frame
// ---------------------------------------------------------------------------
static void run_frame_coarse(Snes *s) {
  CpuState *cpu = &g_cpu;
  const uint64_t e = frame_end(s);
  const bool first = !s_booted;
  const bool resumed = continue_open_frame();
  if (s_hooks && s_hooks->frame_start) s_hooks->frame_start(e, first);
  if (!first) {
    arm_picture(s);
    if (!resumed && !s_stopped && s->nmiEnabled) take_interrupt_coarse(s, true, e);
  } else {
    boot(s);
  }
  uint32_t passes = 0;
  for (; passes < kBeamSliceLimit && cpu->master_clock < e; passes++) {
    if (!first && stop_here(e)) return;
    // A stopping run ends the frame here: the guest idles to its end.
    if (s_stopped || RunStopAsked()) break;
    bool take_irq = false, run = true;
    if (s_wai_halted) {
      if (irq_pending(s)) {
        s_wai_halted = 0;
        take_irq = !cpu->flag_i;
        run = cpu->flag_i;
      } else {
        run = false;
      }
    } else if (!cpu->flag_i && irq_pending(s)) {
      take_irq = true;
      run = false;
    }
    if (run) {
      interp_bridge_set_master_deadline(e);
      interp_bridge_set_irq_deadline(irq_latch);
      run_recorded(s_resume_pc, false);
      interp_bridge_set_irq_deadline(nullptr);
      interp_bridge_set_master_deadline(0);
      take_resume();
      if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
      note_stop();
      if (cpu->master_clock >= e) break;
      if (cpu->flag_i || !irq_pending(s)) {
        if (s->beamClock < cpu->master_clock) {
          snes_sync_master_clock(s, cpu->master_clock);
          sync_coprocessors(s, cpu->master_clock);
        } else {
          idle_towards(s, e);
        }
      } else {
        take_irq = true;
      }
    } else if (!take_irq) {
      idle_towards(s, e);
    }
    if (take_irq) {
      s_wai_halted = 0;
      take_interrupt_coarse(s, false, e);
    }
  }
  if (cpu->master_clock < e) idle_to(s, e);
  finish_beam(s, e, false);
}

static void run_frame_in_mode() {
  if (snes_beam_frame_driver_exact())
    run_frame_exact(g_snes);
  else
    run_frame_coarse(g_snes);
}

// A watchdog trip leaves from inside a slice or an interrupt entry: what
// they installed for their duration goes back, or the next slice would
// chain the recorder to itself and the NMI flag would read as raised.  The
// hung code may have charged far more than a frame; the beam takes the CPU's
// clock where it stands, so the next frame runs from there instead of
// idling until the beam has walked through all the time that was lost.
static void abandon_frame() {
  if (Snes *s = g_snes; s && s->beamClock < g_cpu.master_clock) s->beamClock = g_cpu.master_clock;
  if (g_interp_bridge_pc_hook == record_pc) {
    g_interp_bridge_pc_hook = s_prev_pc_hook;
    // The registers are those of the hung code; the resume PC of the last
    // finished slice would run them from an older place (inside a handler
    // whose stack frame is gone, say).  The guest goes on at the
    // instruction it was hung in.
    if (s_have_last_pc) s_resume_pc = s_last_pc;
    s_wai_halted = 0;
    // The bridge's last stop PC follows, for whoever reads it.
    interp_bridge_set_lle_resume_pc(s_resume_pc);
  }
  s_prev_pc_hook = nullptr;
  interp_bridge_set_irq_deadline(nullptr);
  interp_bridge_set_master_deadline(0);
  s_deadline = s_hard_deadline = 0;
  if (s_nmi_raised && g_snes) g_snes->nmiFlag = 0;
  s_nmi_raised = 0;
}

void snes_beam_frame_driver_run_frame() {
  if (!g_snes) return;
  install_patches();
  rtl_watchdog_scope(run_frame_in_mode, abandon_frame);
}

// ---------------------------------------------------------------------------
// Interrupt entry shared with the generic driver
// ---------------------------------------------------------------------------
uint16_t frame_driver_read_vector(Snes *s, uint16_t at) {
  return static_cast<uint16_t>(snes_read(s, at) | snes_read(s, static_cast<uint16_t>(at + 1)) << 8);
}

static void push8(CpuState *cpu, uint8_t v) {
  cpu_write8(cpu, 0, cpu->S, v);
  // The emulation-mode stack stays in page 1.
  cpu->S = cpu->flag_e ? static_cast<uint16_t>(0x0100 | ((cpu->S - 1) & 0xFF)) : static_cast<uint16_t>(cpu->S - 1);
}

uint32_t frame_driver_enter_interrupt(Snes *s, uint32_t resumePc, bool nmi, bool exact) {
  CpuState *cpu = &g_cpu;
  uint8_t p = cpu_mirrors_to_p(cpu);
  // Emulation mode pushes three bytes (no program bank).
  if (!cpu->flag_e) push8(cpu, static_cast<uint8_t>(resumePc >> 16));
  push8(cpu, static_cast<uint8_t>(resumePc >> 8));
  push8(cpu, static_cast<uint8_t>(resumePc));
  push8(cpu, p);
  cpu->flag_i = 1;
  cpu->flag_d = 0;
  cpu_mirrors_to_p(cpu);
  cpu->PB = 0;
  if (exact) {
    cpu->cycles += 8;
    cpu->master_clock += 60;
    snes_refresh_charge();
  }
  // The native vectors in both modes, as this system's interpreter takes them.
  return frame_driver_read_vector(s, nmi ? 0xFFEA : 0xFFEE);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
void snes_beam_frame_driver_draw_ppu_frame_observed(void (*after_line)(Ppu *ppu, int line, void *user), void *user) {
  Ppu *ppu = g_snes ? g_snes->ppu : g_ppu;
  if (!ppu) return;
  if (!ppu_rasterReplayReady()) {
    std::fprintf(stderr, "[snes] incomplete beam picture history; refusing a stale field\n");
    g_fail = 1;
    return;
  }
  ppu_rasterRenderBegin(ppu);
  for (int n = 1; n <= 224; n++) {
    ppu_rasterApplyLine(ppu, n - 1);
    ppu_renderRasterLine(ppu, n);
    if (after_line) after_line(ppu, n, user);
  }
  ppu_rasterRenderEnd(ppu);
}

void snes_beam_frame_driver_draw_ppu_frame() { snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr); }

// ---------------------------------------------------------------------------
// Position, hooks and the PEA patch
// ---------------------------------------------------------------------------
void snes_beam_frame_driver_reset() {
  s_resume_pc = 0;
  s_booted = false;
  s_wai_halted = 0;
  s_stopped = 0;
  interp_bridge_lle_took_stp();
  s_stop_clock = 0;
  s_stop_asked = false;
  s_frame_open = 0;
}

void snes_beam_frame_driver_stop_at(uint64_t clock) {
  s_stop_clock = clock;
  s_stop_asked = true;
}

void snes_beam_frame_driver_cancel_stop() { s_stop_asked = false; }
bool snes_beam_frame_driver_frame_open() { return s_frame_open != 0; }
void snes_beam_frame_driver_set_frame_open(bool open) { s_frame_open = open ? 1 : 0; }

void snes_beam_frame_driver_get_position(uint32_t *resumePc, uint8_t *waiHalted) {
  if (resumePc) *resumePc = s_resume_pc;
  if (waiHalted) *waiHalted = s_wai_halted;
}

bool snes_beam_frame_driver_booted() { return s_booted; }

void snes_beam_frame_driver_set_position(uint32_t resumePc, uint8_t waiHalted, bool booted) {
  s_resume_pc = booted ? resumePc & 0xFFFFFF : 0;
  s_booted = booted;
  s_wai_halted = waiHalted ? 1 : 0;
  s_stopped = 0;
}

void snes_beam_frame_driver_set_hooks(const SnesBeamFrameHooks *hooks) { s_hooks = hooks; }

void snes_beam_frame_driver_deadlines(uint64_t *deadline, uint64_t *hardDeadline) {
  if (deadline) *deadline = s_deadline;
  if (hardDeadline) *hardDeadline = s_hard_deadline;
}

bool snes_beam_frame_driver_last_pc(uint32_t *pc) {
  if (s_have_last_pc && pc) *pc = s_last_pc;
  return s_have_last_pc;
}

void snes_beam_frame_driver_pea_hook(void *, Interp816 *cpu, uint16_t operand) {
  if (operand == 0xC2AE) cpu->y = 0;
}
