// Stand-ins for the neighbouring subsystems the machine core calls, with the
// interfaces the machine relies on.  Each group below is replaced whole by
// the real subsystem when it lands (its header then takes the group's place).
// Bodies are in standins.cpp and do the least that keeps the machine honest:
// records exist, reads give fixed values, writes are dropped.
#pragma once

#include <cstddef>
#include <csetjmp>
#include <cstdint>

struct SaveLoadInfo;

#include "apu/apu.h"
#include "ppu/ppu.h"
#include "util/die.h"
#include "cpu/interp816.h"

// The audio lock (RtlApuLock, RtlApuUnlock) is the runtime's own.
#include "machine/audio_lock.h"
#include "mods/mod_runtime.h"

// ---------------------------------------------------------------------------
// Game layer: debug hooks (empty in this game; they must stay cheap)
// ---------------------------------------------------------------------------
void debug_on_wram_write_byte(uint32_t wram_offset, uint8_t old_byte, uint8_t new_byte);
void debug_on_wram_write_word(uint32_t wram_offset, uint16_t old_word, uint16_t new_word);
// Before every interpreted step, with the registers already copied to the
// CPU record (pc24 is the step's 24-bit PC); whatever it leaves there is
// what the step runs with.
void debug_on_block_enter(uint32_t pc24);

// ---------------------------------------------------------------------------
// Mod runtime: the synthetic SRAM size, the APU-port filter, the frame tick,
// and the feature and resource queries of variant checks are the mod
// runtime's own (mods/mod_runtime.h).  Mod audio is still a stand-in.
// ---------------------------------------------------------------------------
// Adds the mods' playing sounds to an interleaved stereo buffer.
void snes_mod_audio_mix(int16_t *buffer, int frames, int rate, int mode);
// Silences every mod voice (snapshot loads, host pacing resets).
void snes_mod_audio_stop_all();

// ---------------------------------------------------------------------------
// In-game features and runtime menu
// ---------------------------------------------------------------------------
// Run-ahead frames are configured and a machine exists.
bool snes_runahead_active();

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
void audio_trace_set_producer(int flag);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
// Cycles run by a guest-clock sync, at the frame boundary or at an access.
void audio_trace_on_guest_sync(int frameBoundary, uint64_t cycles);
// Renderer and catch-up counters; the stand-in keeps only the counts.
void audio_trace_on_output_underflow(uint32_t available, uint32_t missing);
void audio_trace_on_output_priming(uint32_t available);
void audio_trace_on_fast_forward_discard(uint32_t dropped, uint32_t left);
void audio_trace_on_pace(int consumerPaced, uint64_t cycles);
struct AudioTraceCounts {
  uint64_t underflows, missingFrames, primingCalls, fastForwardDiscards, pacedAccumulations;
};
extern AudioTraceCounts g_standin_audio_trace;
// The trace's counters (46; the first is the total of stereo frames the
// S-DSP produced) and its window of the last 65,536 produced frames:
// copy_pcm copies up to `count` frames from absolute frame `first` when
// that lies in the window and returns how many; *oldest and *total are set
// when given.  Both take the audio lock.
enum : uint32_t { kAudioTraceStats = 46, kAudioTraceWindow = 65536 };
void audio_trace_get_stats(uint64_t *stats);
uint32_t audio_trace_copy_pcm(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total);
// DMA recorder (empty in this system).
void ppudma_record_dma(int channel, uint8_t modeByte, uint8_t sourceBank);
void ppudma_frame_snapshot(uint32_t frame);
void ppudma_note_interrupt();
typedef int AudioTraceBeamProbe(int *v, int *h);
void audio_trace_set_beam_probe(AudioTraceBeamProbe *fn);
uint32_t SnesReplaySessionRomLoaded(const uint8_t *rom, size_t size);
// Counts a loaded snapshot, so the next replay stretch starts from a fresh
// checkpoint.
void SnesReplaySessionStateLoaded();
// Adds a formatted line (at most 191 characters) to the crash report's
// breadcrumb ring and prints it with its time on standard error.
void host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Cartridge coprocessors and the MSU-1: one header per chip.
// ---------------------------------------------------------------------------
#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/msu1.h"
#include "coproc/sa1.h"
#include "coproc/sdd1.h"
#include "coproc/superfx.h"

// Frame watchdog and guest contexts: WatchdogFrameStart, g_watchdog_jmp,
// g_last_ovrane_func.
#include "cpu/guest_stack.h"

// ---------------------------------------------------------------------------
// S-DSP output capture (comes with the execution-state work)
// ---------------------------------------------------------------------------
