// Do-nothing bodies of the services declared in bridge_standins.h.
#include "runtime/bridge_standins.h"

void snes_refresh_charge() {}
void RtlGuestScopeCheckpoint() {}
bool RtlGuestScopeActive() { return false; }
bool rtl_apu_frame_timeline_active() { return false; }
bool rtl_apu_extended_frame_timing() { return false; }
void rtl_sync_apu_to_cpu_locked() {}
