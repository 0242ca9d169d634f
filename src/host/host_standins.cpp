// Bodies of the desktop host's stand-ins (see host_standins.h).
#include "host/host_standins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_descriptor.h"
#include "host/host_relaunch.h"
#include "host/host_rom_identity.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/text_util.h"
#include "host/config.h"
#include "host/host_local.h"
#include "host/input_router.h"
#include "machine/save_slots.h"
#include "machine/standins.h"
#include <SDL.h>

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
// The replay session is the diagnostics subsystem's own (replay_session.h).


// ===========================================================================
// --- In-game features -------------------------------------------------------------

// ===========================================================================
// --- On-screen display and overlays -----------------------------------------------

// --- Diagnostics and capture --------------------------------------------------------

// --- Shader presets and GPU Mode 7 ------------------------------------------------

// ===========================================================================

