// The CPU's internal registers beyond the machine's own interface: the
// general-DMA charge and the DRAM refresh stall, both in master clocks.
#pragma once

#include <cstdint>

#include "machine/audio_sync.h"

struct Snes;

// An environment switch: -1 unset, else 0/1 ("on" = first character not '0').
int snes_env_switch(const char *name);
// A switch read once into *cache (-2 until read); while unset it follows
// whether the master-clock (exact) mode is on.
bool snes_mode_switch(const char *name, int *cache);

// Sum of every DMA clock charged (diagnostic).
extern uint64_t g_snes_dma_charged;
// Master clock up to which DRAM refresh is charged; 0 = not started.
extern uint64_t g_refresh_charged_upto;
// Last value written to $420C.
extern uint8_t g_didediroro_last_hdmaen;

// Charges one piece of DMA time: through the machine's charge hook, or the
// beam itself advances when none is installed.
void snes_charge_dma_slot(Snes *snes, uint64_t clocks);

// DRAM refresh: 40 clocks per line, charged to CpuState's master clock.
void snes_refresh_charge();
// The next refresh point the last charge at the beam found, and the clock it
// was found from (~0 none); DIDEDIRORO_REFRESH_AT_BEAM as snes_mode_switch
// caches it.  What the quick test below reads.
extern uint64_t g_refresh_next, g_refresh_next_from;
extern int g_refresh_at_beam_switch;
// snes_refresh_charge's usual case, for the per-instruction callers: at the
// beam, with `now` (the CPU's master clock) still short of the next refresh
// point known from the last charge, nothing is charged and only the new
// clock is noted.  True when so; false with nothing changed, the charge
// still to make.  `machine`: whether a machine exists.
inline bool snes_refresh_charge_quiet(uint64_t now, bool machine) {
  uint64_t u = g_refresh_charged_upto;
  if (!machine || u != g_refresh_next_from || now < u || now >= g_refresh_next) return false;
  int at_beam = g_refresh_at_beam_switch;
  if (at_beam == -2 || !(at_beam >= 0 ? at_beam == 1 : rtl_apu_master_clock())) return false;
  g_refresh_next_from = now;
  g_refresh_charged_upto = now;
  return true;
}
// Every clock up to now counts as charged (no refresh for the time just spent).
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t *phase, uint64_t *chargedUpto);
void snes_refresh_state_set(uint64_t phase, uint64_t chargedUpto);
// Refresh stalls at their beam positions rather than by a phase count.
bool snes_refresh_at_beam();
// The first refresh point after a master clock.
uint64_t snes_next_refresh(Snes *snes, uint64_t clock);
