// Services of the runtime frame, audio synchronisation and internal-register
// work that the bridge and the watchdog call.  Until that work lands these
// stand-ins do nothing; then this header includes the real ones and the
// bodies in bridge_standins.cpp go.
#pragma once

// DRAM refresh stalls charged up to CpuState's master clock.
void snes_refresh_charge();
// Guest-scope runs (rollback capture): the budget checkpoint and whether one runs.
void RtlGuestScopeCheckpoint();
bool RtlGuestScopeActive();
// The audio unit's frame timeline and the extended frame timing switch.
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
// Runs the audio unit up to the CPU's clock; the caller holds RtlApuLock.
void rtl_sync_apu_to_cpu_locked();
