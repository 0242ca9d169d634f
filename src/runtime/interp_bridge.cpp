// Bridge entry points the machine calls; the rest comes with the bridge's own work.
#include "runtime/interp_bridge.h"

int32_t g_interp_apu_driving;

int32_t interp_bridge_access_lead(uint16_t, int32_t defaultLead) { return defaultLead; }
