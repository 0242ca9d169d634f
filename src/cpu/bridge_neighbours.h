// The machine core's services that the bridge and the watchdog call.
#pragma once

#include "machine/audio_sync.h"  // RtlGuestScopeActive, RtlGuestScopeCheckpoint, frame timeline switches
#include "machine/io_regs.h"     // rtl_sync_apu_to_cpu_locked
#include "machine/snes_regs.h"   // snes_refresh_charge
