// Services of neighbouring work that the bridge and the watchdog call.
#pragma once

#include "machine/audio_sync.h"  // RtlGuestScopeActive, frame timeline switches
#include "machine/io_regs.h"     // rtl_sync_apu_to_cpu_locked
#include "machine/snes_regs.h"   // snes_refresh_charge

// Budget checkpoint of a guest-scope run (rollback capture).  A stand-in that
// does nothing until guest-scope runs exist; its body is in bridge_standins.cpp.
void RtlGuestScopeCheckpoint();
