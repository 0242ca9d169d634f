// Services of the runtime frame, audio synchronisation and internal-register
// work that the bridge and the watchdog call.  Only the guest-scope budget
// checkpoint is still a stand-in (no guest-scope runs exist yet).
#pragma once

#include "runtime/audio_sync.h"
#include "runtime/io_regs.h"
#include "runtime/snes_regs.h"

// Guest-scope runs (rollback capture): the budget checkpoint.
void RtlGuestScopeCheckpoint();
