// The generic frame driver.  Sections: game table and boot policy; the
// frame; the picture.
//
// Unlike the beam driver it keeps no beam discipline: a frame is one frame
// of master clocks from wherever the CPU stands, the NMI comes at its start,
// and the picture is drawn at once afterwards from the live picture unit,
// with HDMA and the V-timer IRQ replayed line by line.
#include <cstdio>
#include <cstring>

#include "cpu/cpu_state.h"
#include "cpu/interp_bridge.h"
#include "machine/dma.h"
#include "machine/frame_driver.h"
#include "machine/frame_driver_local.h"
#include "machine/rtl.h"
#include "machine/simple_hdma.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "ppu/ppu.h"
#include "util/run_stop.h"

// Where the guest goes on once it has booted (any 24-bit PC, $00:0000 too).
static uint32_t s_resume_pc;
static bool s_booted;
static SnesGenericBootPolicy s_policy;
static bool s_have_policy;
static RtlGameInfo s_game;
static char s_title[64] = "variant";
static uint8_t s_nmi_raised;  // nmiFlag is up for the frame-start NMI
static uint32_t s_last_pc;    // the last instruction started this frame,
static bool s_have_last_pc;   // when one was
static InterpBridgePcHook *s_prev_pc_hook;

// ---------------------------------------------------------------------------
// Game table and boot policy
// ---------------------------------------------------------------------------
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *variant) {
  s_game = RtlGameInfo{};
  std::snprintf(s_title, sizeof s_title, "%s", variant && *variant ? variant : "variant");
  s_game.title = s_title;
  s_game.save_prefix = "save";
  s_game.run_frame = snes_generic_frame_driver_run_frame;
  s_game.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game.reset_hook_a = snes_generic_frame_driver_reset;
  return &s_game;
}

void snes_generic_frame_driver_set_boot_policy(const SnesGenericBootPolicy *policy) {
  s_have_policy = policy != nullptr;
  s_policy = policy ? *policy : SnesGenericBootPolicy{};
  if (s_policy.count > kGenericBootPokes) s_policy.count = kGenericBootPokes;
}

const SnesGenericBootPolicy *snes_generic_frame_driver_boot_policy() { return s_have_policy ? &s_policy : nullptr; }

void snes_generic_frame_driver_reset() {
  s_resume_pc = 0;
  s_booted = false;
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------
static void boot(Snes *s) {
  s_resume_pc = frame_driver_read_vector(s, 0xFFFC);
  s_booted = true;
  uint32_t pokes = s_have_policy ? s_policy.count : 0;
  for (uint32_t i = 0; i < pokes; i++) snes_write(s, s_policy.pokes[i].address & 0xFFFFFF, s_policy.pokes[i].value);
  const bool entry = s_have_policy && s_policy.has_entry;
  if (entry) s_resume_pc = s_policy.entry & 0xFFFFFF;
  if (pokes || entry) std::fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", pokes, s_resume_pc);
}

// A run that stopped somewhere leaves the guest there; an interrupt run
// that returned leaves it where the interrupt came.
static void take_resume() {
  uint32_t pc;
  if (interp_bridge_lle_take_resume_pc(&pc)) s_resume_pc = pc;
}

// Coarse entry: nothing charged; the handler runs until it returns.
static void take_interrupt(Snes *s, bool nmi, uint64_t deadline) {
  uint32_t vector = frame_driver_enter_interrupt(s, s_resume_pc, nmi, false);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, vector);
  interp_bridge_set_master_deadline(0);
  take_resume();
}

static void run_frame() {
  Snes *s = g_snes;
  CpuState *cpu = &g_cpu;
  const uint64_t deadline = cpu->master_clock + kFrameClocks;
  if (!s_booted) {
    boot(s);
  } else if (s->nmiEnabled) {
    s->nmiFlag = s_nmi_raised = 1;
    take_interrupt(s, true, deadline);
    s->nmiFlag = s_nmi_raised = 0;
  }
  // A stopping run ends the frame between slices.
  for (uint32_t i = 0; i < kGenericSlicesPerFrame && cpu->master_clock < deadline && !RunStopAsked(); i++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    take_resume();
    bool wai = interp_bridge_lle_took_wai() != 0;
    // A guest stopped by STP resumes on the STP, which stops it again: the
    // frame has nothing more to run.
    if (interp_bridge_lle_took_stp()) break;
    if (s->irqFlag && !cpu->flag_i)
      take_interrupt(s, false, deadline);
    else if (wai)
      break;
  }
}

// The frame records the PC of every instruction it starts (after whatever
// hook was installed before), so that a watchdog trip knows where the guest
// hung.
static void record_pc(uint32_t pc24, bool m, bool x) {
  if (s_prev_pc_hook) s_prev_pc_hook(pc24, m, x);
  s_last_pc = pc24;
  s_have_last_pc = true;
}

static void run_frame_recorded() {
  s_have_last_pc = false;
  s_prev_pc_hook = g_interp_bridge_pc_hook;
  g_interp_bridge_pc_hook = record_pc;
  run_frame();
  g_interp_bridge_pc_hook = s_prev_pc_hook;
}

// A watchdog trip inside the frame: the PC hook, the bridge deadline and the
// NMI flag the frame raised go back.  The registers are those of the hung
// code, so the guest goes on at the instruction it hung in (inside a
// handler whose frame is still on the stack, say), not at the last stop.
static void abandon_frame() {
  if (g_interp_bridge_pc_hook == record_pc) {
    g_interp_bridge_pc_hook = s_prev_pc_hook;
    if (s_have_last_pc) {
      s_resume_pc = s_last_pc;
      interp_bridge_set_lle_resume_pc(s_resume_pc);
    }
  }
  s_prev_pc_hook = nullptr;
  interp_bridge_set_master_deadline(0);
  if (s_nmi_raised && g_snes) g_snes->nmiFlag = 0;
  s_nmi_raised = 0;
}

void snes_generic_frame_driver_run_frame() {
  if (!g_snes) return;
  rtl_watchdog_scope(run_frame_recorded, abandon_frame);
}

// ---------------------------------------------------------------------------
// The picture
// ---------------------------------------------------------------------------

// Each line is drawn from what the lines before it wrote: HDMA and the IRQ
// of line n come after line n is drawn and show from line n + 1, as the
// beam's recorded picture shows them.
void snes_generic_frame_driver_draw_ppu_frame() {
  Snes *s = g_snes;
  if (!s || !s->ppu || !s->dma) return;
  dma_startDma(s->dma, g_didediroro_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int c = 0; c < 8; c++) SimpleHdma_Init(&hdma[c], &s->dma->channels[c]);
  for (int line = 0; line <= 224; line++) {
    ppu_runLine(s->ppu, line);
    for (SimpleHdma &h : hdma) SimpleHdma_DoLine(&h);
    if (s->vIrqEnabled && s->vTimer == line) {
      s->irqFlag = 1;
      take_interrupt(s, false, 0);
      s->irqFlag = 0;
    }
  }
}
