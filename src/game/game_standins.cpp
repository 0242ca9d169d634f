// Bodies of the game layer's stand-ins (see game_standins.h).
#include "game/game_standins.h"

#include "hw/ppu.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/snes.h"

// ---------------------------------------------------------------------------
// Beam frame driver
// ---------------------------------------------------------------------------
namespace {
Interp816 *s_cpu;
const Snes *s_machine;  // the machine s_cpu was reset for
uint64_t s_clock_after;  // the CPU's master clock when the last frame ended
bool s_reset_wanted = true;
uint32_t s_accesses;    // bus accesses of the step in progress

uint8_t bus_read(void *, uint32_t adr) {
  s_accesses++;
  return cpu_read8_paced(&g_cpu, uint8_t(adr >> 16), uint16_t(adr));
}

void bus_write(void *, uint32_t adr, uint8_t value) {
  s_accesses++;
  cpu_write8_paced(&g_cpu, uint8_t(adr >> 16), uint16_t(adr), value);
}

// 6 master clocks per internal CPU cycle; bus cycles were charged by the
// accessors at the speed of their region.
constexpr uint32_t kInternalCycleClocks = 6;
}  // namespace

void snes_beam_frame_driver_run_frame() {
  Snes *s = g_snes;
  if (!s) return;
  if (!s_cpu) {
    s_cpu = interp816_init(nullptr, bus_read, bus_write);
    if (!s_cpu) return;
  }
  // A new machine (even at the old address) starts its clock from 0 again.
  if (s_reset_wanted || s_machine != s || g_cpu.master_clock < s_clock_after) {
    interp816_reset(s_cpu);
    s_machine = s;
    s_reset_wanted = false;
  }
  const uint64_t end = g_cpu.master_clock + kFrameClocks;
  uint8_t nmi_before = s->nmiFlagBeam;
  while (g_cpu.master_clock < end) {
    bool idle = (s_cpu->waiting || s_cpu->stopped) && !s_cpu->nmiWanted && !s_cpu->irqWanted;
    if (idle) {
      // Nothing runs until an interrupt: let the beam move a line at a time.
      uint64_t left = end - g_cpu.master_clock;
      cpu_add_aot_master_cycles(&g_cpu, uint32_t(left < uint64_t(kLineClocks) ? left : uint64_t(kLineClocks)));
    } else {
      s_accesses = 0;
      int cycles = interp816_runOpcode(s_cpu);
      if (cycles > int(s_accesses)) cpu_add_aot_master_cycles(&g_cpu, (cycles - s_accesses) * kInternalCycleClocks);
    }
    snes_sync_master_clock(s, g_cpu.master_clock);
    if (s->nmiFlagBeam && !nmi_before && s->nmiEnabled) s_cpu->nmiWanted = 1;
    nmi_before = s->nmiFlagBeam;
    s_cpu->irqWanted = s->irqFlag;
  }
  s_clock_after = g_cpu.master_clock;
}

void snes_beam_frame_driver_draw_ppu_frame() {
  if (!g_ppu || !g_ppu->pixels) return;
  for (int line = 1; line <= 224; line++) PpuDrawVisibleLine(g_ppu, line, true, false);
}

void snes_beam_frame_driver_reset() { s_reset_wanted = true; }
void snes_beam_frame_driver_state_save(SaveLoadInfo *) {}
void snes_beam_frame_driver_state_load(SaveLoadInfo *, int) {}
void snes_beam_frame_driver_state_loaded(int) {}
const char *snes_beam_frame_driver_state_identity() { return "beam-frame-standin"; }
bool snes_beam_frame_driver_state_preflight(const uint8_t *, uint64_t) { return true; }

// ---------------------------------------------------------------------------
// Subtitles, voices, intro text, translation table
// ---------------------------------------------------------------------------
void IntroTextInit() {}
void IntroTextAfterFrame() {}
void SubtitlesInit() {}
void SubtitlesAfterFrame() {}
void VoicesAfterFrame() {}
int snes_text_xlate_init_c(const char *, const char *) { return 0; }
void snes_text_xlate_on_frame_c() {}
const char *snes_text_xlate_last_error_c() { return "the translation-table engine is not part of this build yet"; }
