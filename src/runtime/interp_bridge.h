// Interpreter bridge services the machine uses.  The run loop, hooks and
// bus timing of interpreted instructions come with the bridge's own work.
#pragma once

#include <cstdint>

// Clock offset, within the instruction being interpreted, of its access to
// a register; the default outside timed instructions.
int32_t interp_bridge_access_lead(uint16_t address, int32_t defaultLead);
// 1 while a bridge run accounts guest time for the audio unit itself.
extern int32_t g_interp_apu_driving;
