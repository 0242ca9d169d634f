// The CPU's internal registers beyond the machine's own interface: the
// general-DMA charge and the DRAM refresh stall, both in master clocks.
#pragma once

#include <cstdint>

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
// Every clock up to now counts as charged (no refresh for the time just spent).
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t *phase, uint64_t *chargedUpto);
void snes_refresh_state_set(uint64_t phase, uint64_t chargedUpto);
// Refresh stalls at their beam positions rather than by a phase count.
bool snes_refresh_at_beam();
// The first refresh point after a master clock.
uint64_t snes_next_refresh(Snes *snes, uint64_t clock);
