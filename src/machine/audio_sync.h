// Audio synchronisation: the clock mode the machine's switches follow, the
// conversion of a port access's master clock into an audio cycle, the
// frame's audio timeline, guest-clock catch-up pacing, the small state
// operations other units call, and the audio thread's output renderer.
#pragma once

#include <csetjmp>
#include <cstdint>

// Master-clock mode (the game's init hook turns it on).  Asked on every
// instruction and port sync, so the decided mode is read inline; the first
// call reads the audio switches.
extern int g_apu_master_clock_mode;  // -1 not yet decided, else 0 or 1
bool rtl_apu_master_clock_first();
inline bool rtl_apu_master_clock() {
  return g_apu_master_clock_mode >= 0 ? g_apu_master_clock_mode == 1 : rtl_apu_master_clock_first();
}
void RtlApuUseMasterClock(bool on, int lead);
// Frame clock record and frame counter 0, timeline closed, pacing counters
// 0, mod audio stopped, DRAM refresh restarted at the current master clock,
// the access-to-audio-cycle offset 0.
void rtl_reset_host_pacing();
// The offset between the access clock's audio cycle and the audio unit's
// count that the drift guard keeps (machine state: the execution state
// carries it).  Setting it forgets the read form's cached answer.
int64_t rtl_apu_access_offset();
void rtl_apu_set_access_offset(int64_t offset);
// Passes a port byte read by the CPU through the port-read observers.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);

// CpuState's master clock.
uint64_t rtl_cpu_master_now();
// Optional override of the access clock (master clock, lead) -> clock.
typedef uint64_t RtlCpuAccessClockFn(uint64_t masterClock, int32_t lead);
void RtlSetCpuAccessClockHook(RtlCpuAccessClockFn *fn);

// Audio cycle of the current port access (the register being synchronised
// is in s_apu_access_adr / s_apu_access_write): the read and write forms.
uint64_t rtl_apu_read_last();
uint64_t rtl_apu_write_last();
// rtl_apu_read_last() once more for the same access when nothing but the
// audio unit ran since the last call (same master clock, lead and beam):
// only the drift guard is redone against the audio unit's new count.
uint64_t rtl_apu_read_last_again();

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
// With extended timing, the last frame's audio length in nominal frames;
// otherwise 1.
double RtlLastFramePeriods();
// The frame timeline as the rollback residue keeps it.
void rtl_apu_snapshot_pacing(uint64_t *frameStartMaster, uint8_t *timelineValid);
void rtl_apu_restore_pacing(uint64_t frameStartMaster, uint8_t timelineValid);

// Guest-clock debt accumulation (skipped while the interpreter drives the
// audio unit); the machine's catch-up then runs what is owed.
void rtl_accumulate_apu_catchup();
extern uint64_t g_apu_last_sync_master, g_apu_last_sync_cycles;
// Test hook: the milliseconds clock of the wall-clock pacing (null restores
// the steady clock).
void rtl_set_pace_clock_for_test(uint64_t (*now_ms)());

// Port observers (at most 8 of each kind).  Add gives 0 for null or a full
// list, 1 when added or already present; remove keeps the order.
typedef int RtlApuPortReadObserver(uint16_t address, uint8_t *value);
typedef int RtlApuPortWriteObserver(uint16_t address, uint8_t value);
int RtlAddApuPortReadObserver(RtlApuPortReadObserver *fn);
int RtlRemoveApuPortReadObserver(RtlApuPortReadObserver *fn);
int RtlAddApuPortObserver(RtlApuPortWriteObserver *fn);
int RtlRemoveApuPortObserver(RtlApuPortWriteObserver *fn);
// Tells whether any write observer took the write (true in a guest scope).
bool rtl_apu_port_observers_filter(uint16_t address, uint8_t value);
void RtlNetplayAudioReset();

// Run-ahead frames are speculative: no audio sync, no mod tick, and the
// DSP's output is suppressed while they run.
void RtlSetSpeculativeFrame(bool on);
bool RtlSpeculativeFrame();
// A guest-scope run is in progress (audio-port writes are dropped then).
bool RtlGuestScopeActive();
// Inside a guest-scope run: counts the scope's budget down and, when it
// reaches its last unit, long-jumps out of the scope (the runner puts the
// machine back).  Outside a scope it does nothing.  Called at every
// interpreted step and every watchdog check; nothing between the scope's
// jump point and a checkpoint may hold an object with a destructor.
void RtlGuestScopeCheckpoint();
// The runner's side (rollback.h: RtlGuestScopeRun): opens a scope with a
// budget and the jump point the checkpoint lands on, and closes it.
std::jmp_buf &rtl_guest_scope_jump_point();
void rtl_guest_scope_open(uint32_t budget);
void rtl_guest_scope_close();
// Extra bytes added to the rollback bound; RtlRegisterGame clears it.
typedef uint64_t RtlStateExtraBoundFn();
void RtlSetStateExtraBound(RtlStateExtraBoundFn *fn);
RtlStateExtraBoundFn *rtl_state_extra_bound();  // null when none
// Grows on every reset and snapshot load.
uint64_t RtlStateGeneration();
void rtl_state_generation_advance();
// The output renderer's recovery state after a reset (caller holds the
// audio lock).
void rtl_render_reset_recovery();

// ---------------------------------------------------------------------------
// Output side (audio_render.cpp)
// ---------------------------------------------------------------------------
// The host's wait for room in the consumer; called from the guest thread
// after its last audio-lock level is released.
typedef void RtlAudioProducerWaitFn();
void RtlAudioSetProducerWait(RtlAudioProducerWaitFn *fn);
// Calls the producer wait once; not when none is set, during fast-forward,
// on speculative frames, or from inside the wait itself.
void RtlAudioWaitForConsumer();
void RtlAudioSetFastForward(bool on);
extern uint8_t g_audio_fast_forward;
// Device rate in Hz; values outside 8,000-192,000 are ignored.
void RtlSetAudioOutputRate(int hz);
double RtlAudioOutputRate();
// Fills `frames` interleaved stereo frames from the DSP output ring,
// resampled to the device rate (audio thread; takes the audio lock).
void RtlRenderAudio(int16_t *buffer, int frames, int mixMode);
// The frame the ring is steered to hold (about 67 ms at 32,040 Hz).
constexpr uint32_t kRenderTargetFill = 2136, kRenderFadeFrames = 64;
extern int16_t g_audio_last_output_l, g_audio_last_output_r;
extern int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
extern uint32_t g_audio_recovery_remaining, g_audio_recovery_frames;
