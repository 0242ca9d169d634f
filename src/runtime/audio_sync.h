// Audio synchronisation: the clock mode the machine's switches follow, the
// conversion of a port access's master clock into an audio cycle, the
// frame's audio timeline and the small state operations other units call.
// Catch-up pacing and the output renderer come with the audio-sync work.
#pragma once

#include <cstdint>

// Master-clock mode (the game's init hook turns it on).
bool rtl_apu_master_clock();
void RtlApuUseMasterClock(bool on, int lead);
// Frame clock record and frame counter 0, timeline closed, pacing counters
// 0, mod audio stopped, DRAM refresh restarted at the current master clock.
void rtl_reset_host_pacing();
// Passes a port byte read by the CPU through the port-read observers.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);

// Audio cycle of the current port access (the register being synchronised
// is in s_apu_access_adr / s_apu_access_write): the read and write forms.
uint64_t rtl_apu_read_last();
uint64_t rtl_apu_write_last();

// The frame's audio timeline, opened by each frame start.
extern uint8_t g_apu_frame_time_valid;
extern uint8_t g_extended_frame_timing;
// Frame start master clock, frame audio start cycle, frame audio target
// cycle, the frame's length in audio cycles.
extern uint64_t g_apu_frame_clock[4];
extern uint64_t g_apu_frame_start_master;
enum : uint32_t { kApuCyclesPerFrame = 17088 };
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
void RtlEnableExtendedFrameTiming();
// Audio cycle of a master clock by its position in the open frame
// (guest-clock scheduling).
uint64_t rtl_apu_frame_position(uint64_t masterClock);

// Guest-clock debt accumulation (skipped while the interpreter drives the
// audio unit); the machine's catch-up then runs what is owed.
void rtl_accumulate_apu_catchup();

// Run-ahead frames are speculative: no audio sync, no mod tick.
void RtlSetSpeculativeFrame(bool on);
bool RtlSpeculativeFrame();
// A guest-scope run is in progress (audio-port writes are dropped then).
bool RtlGuestScopeActive();
// Extra bytes added to the rollback bound; RtlRegisterGame clears it.
typedef uint64_t RtlStateExtraBoundFn();
void RtlSetStateExtraBound(RtlStateExtraBoundFn *fn);
// Grows on every reset and snapshot load.
uint64_t RtlStateGeneration();
void rtl_state_generation_advance();
// The output renderer's recovery state after a reset (caller holds the
// audio lock).
void rtl_render_reset_recovery();
