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
// Mod runtime
// ---------------------------------------------------------------------------
// Synthetic cartridge SRAM size an activated plugin asked for, 0 for none.
uint32_t snes_mod_runtime_synthetic_sram_size_c();
// 1 when a mod's port filter takes a main-CPU audio-port write (dropped then).
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
// Once per non-speculative frame.
void snes_mod_runtime_frame_tick_c();
// Adds the mods' playing sounds to an interleaved stereo buffer.
void snes_mod_audio_mix(int16_t *buffer, int frames, int rate, int mode);
// Silences every mod voice (snapshot loads, host pacing resets).
void snes_mod_audio_stop_all();
int snes_mod_runtime_feature_enabled_c(const char *package, const char *feature);
int snes_mod_runtime_resource_path_c(const char *package, const char *feature, const char *resource, char *buffer,
                                     size_t size);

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
// Cartridge coprocessors
// ---------------------------------------------------------------------------
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

SuperFx *superfx_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
Cx4 *cx4_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
Sdd1 *sdd1_create(uint8_t *rom, uint32_t romSize, uint8_t *ram, int32_t ramSize);
Dsp1 *dsp1_create();
void superfx_destroy(SuperFx *sfx);
void cx4_destroy(Cx4 *cx4);
void dsp1_destroy(Dsp1 *dsp1);
void sa1_destroy(Sa1 *sa1);
void sdd1_destroy(Sdd1 *sdd1);
void cx4_load_firmware(Cx4 *cx4, const char *path);
void dsp1_load_firmware(Dsp1 *dsp1, const char *path);

void superfx_reset(SuperFx *sfx);
void cx4_reset(Cx4 *cx4);
void dsp1_reset(Dsp1 *dsp1);
void sa1_reset(Sa1 *sa1);
void sdd1_reset(Sdd1 *sdd1);

void superfx_sync(SuperFx *sfx, uint64_t masterClock);
void cx4_sync(Cx4 *cx4, uint64_t masterClock);
void dsp1_sync(Dsp1 *dsp1, uint64_t masterClock);
void sa1_sync(Sa1 *sa1, uint64_t masterClock);
void sdd1_sync();
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
// IRQ lines to the main CPU: non-zero when raised (0 for no record).
int sa1_cpu_irq_pending(Sa1 *sa1);
int cx4_irq_pending(Cx4 *cx4);
int superfx_irq_pending(SuperFx *sfx);

void superfx_saveload(SuperFx *sfx, SaveLoadInfo *sli);
void cx4_saveload(Cx4 *cx4, SaveLoadInfo *sli);
void dsp1_saveload(Dsp1 *dsp1, SaveLoadInfo *sli);
void sdd1_saveload(Sdd1 *sdd1, SaveLoadInfo *sli);
void sa1_saveload(Sa1 *sa1, SaveLoadInfo *sli);
// The chip's own clock (8 bytes) in the execution state of a snapshot.
void cx4_saveload_clock(Cx4 *cx4, SaveLoadInfo *sli);
void dsp1_saveload_clock(Dsp1 *dsp1, SaveLoadInfo *sli);

uint8_t superfx_cpu_read_io(SuperFx *sfx, uint16_t address);
void superfx_cpu_write_io(SuperFx *sfx, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_ram(SuperFx *sfx, uint32_t offset, uint8_t openBus);
void superfx_cpu_write_ram(SuperFx *sfx, uint32_t offset, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx *sfx, uint32_t offset, uint8_t unused);

uint8_t cx4_read(Cx4 *cx4, uint16_t address);
void cx4_write(Cx4 *cx4, uint16_t address, uint8_t value);
int cx4_owns_bus(Cx4 *cx4);
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address);
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t address);

uint8_t dsp1_read(Dsp1 *dsp1, int select);
void dsp1_write(Dsp1 *dsp1, int select, uint8_t value);

uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t openBus);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t address, uint8_t value);
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t address);

uint8_t sdd1_read(Sdd1 *sdd1, uint16_t address);
void sdd1_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
uint32_t sdd1_mmc_offset(Sdd1 *sdd1, uint32_t address24);
uint32_t sdd1_lorom_window_offset(Sdd1 *sdd1, uint8_t bank, uint16_t address);
uint8_t sdd1_mmc_read(Sdd1 *sdd1, uint32_t address24);
int sdd1_cpu_read(Sdd1 *sdd1, uint32_t address24, uint8_t *out);
void sdd1_dma_channel_write(Sdd1 *sdd1, uint16_t address, uint8_t value);
// DMA decompression: armed when a channel starts from the chip's ROM, then
// the channel's bytes come from the chip until its count runs out.
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address24, uint16_t size);
int sdd1_dma_active(Sdd1 *sdd1, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel);

// MSU-1: absent in this system.  msu1_init gives 1 when a chip came up.
int msu1_init();
bool msu1_enabled();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing MSU-1 track to an interleaved stereo buffer.
void msu1_mix(int16_t *buffer, int frames);

// Frame watchdog and guest contexts: WatchdogFrameStart, g_watchdog_jmp,
// g_last_ovrane_func.
#include "cpu/guest_stack.h"

// ---------------------------------------------------------------------------
// S-DSP output capture (comes with the execution-state work)
// ---------------------------------------------------------------------------
