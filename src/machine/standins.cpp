// Bodies of the neighbouring subsystems' stand-ins (see standins.h).
#include "machine/standins.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "machine/audio_sync.h"
#include "machine/rtl.h"
#include "machine/saveload.h"

// ---------------------------------------------------------------------------
// Game layer
// ---------------------------------------------------------------------------
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}
void debug_on_block_enter(uint32_t) {}

// ---------------------------------------------------------------------------
// Mod runtime
// ---------------------------------------------------------------------------
uint32_t snes_mod_runtime_synthetic_sram_size_c() { return 0; }
int snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return 0; }
void snes_mod_runtime_frame_tick_c() {}
void snes_mod_audio_mix(int16_t *, int, int, int) {}
void snes_mod_audio_stop_all() {}
int snes_mod_runtime_feature_enabled_c(const char *, const char *) { return 0; }
int snes_mod_runtime_resource_path_c(const char *, const char *, const char *, char *, size_t) { return 0; }

// ---------------------------------------------------------------------------
// In-game features: no run-ahead; the overlay font comes with the menu
// ---------------------------------------------------------------------------
bool snes_runahead_active() { return false; }

// ---------------------------------------------------------------------------
// Diagnostics and capture
// ---------------------------------------------------------------------------
void audio_trace_set_producer(int) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_guest_sync(int, uint64_t) {}
AudioTraceCounts g_standin_audio_trace;

static int16_t s_trace_pcm[2 * kAudioTraceWindow];
static uint64_t s_trace_produced;

void audio_trace_keep_sample(int16_t left, int16_t right) {
  uint32_t at = uint32_t(s_trace_produced & (kAudioTraceWindow - 1));
  s_trace_pcm[2 * at] = left;
  s_trace_pcm[2 * at + 1] = right;
  s_trace_produced++;
}

void audio_trace_get_stats(uint64_t *stats) {
  if (!stats) return;
  RtlApuLock();
  for (uint32_t i = 0; i < kAudioTraceStats; i++) stats[i] = 0;
  stats[0] = s_trace_produced;
  RtlApuUnlock();
}

uint32_t audio_trace_copy_pcm(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total) {
  RtlApuLock();
  uint64_t produced = s_trace_produced;
  uint64_t low = produced > kAudioTraceWindow ? produced - kAudioTraceWindow : 0;
  uint32_t n = 0;
  if (out && first >= low && first <= produced) {
    uint64_t left = produced - first;
    n = left < count ? uint32_t(left) : count;
    for (uint32_t i = 0; i < n; i++) {
      uint32_t at = uint32_t((first + i) & (kAudioTraceWindow - 1));
      out[2 * i] = s_trace_pcm[2 * at];
      out[2 * i + 1] = s_trace_pcm[2 * at + 1];
    }
  }
  if (oldest) *oldest = low;
  if (total) *total = produced;
  RtlApuUnlock();
  return n;
}
void audio_trace_on_output_underflow(uint32_t, uint32_t missing) {
  g_standin_audio_trace.underflows++;
  g_standin_audio_trace.missingFrames += missing;
}
void audio_trace_on_output_priming(uint32_t) { g_standin_audio_trace.primingCalls++; }
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) { g_standin_audio_trace.fastForwardDiscards++; }
void audio_trace_on_pace(int consumerPaced, uint64_t) {
  if (consumerPaced) g_standin_audio_trace.pacedAccumulations++;
}
void ppudma_record_dma(int, uint8_t, uint8_t) {}
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt() {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe *) {}
uint32_t SnesReplaySessionRomLoaded(const uint8_t *, size_t) { return 0; }
void SnesReplaySessionStateLoaded() {}
void host_report_breadcrumb(const char *format, ...) {
  char line[192];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  time_t now = time(nullptr);
  struct tm local;
  char stamp[16] = "";
  if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  fprintf(stderr, "[%s] %s\n", stamp, line);
}

// ---------------------------------------------------------------------------
// Cartridge coprocessors: records exist so the board types can be created,
// reset and addressed; every register and memory window reads 0.
// ---------------------------------------------------------------------------
struct SuperFx { int unused; };
struct Cx4 { int unused; };
struct Dsp1 { int unused; };
struct Sa1 { uint32_t busAddress; };
// The S-DD1 stand-in has no decompressor: an armed channel passes the ROM
// bytes at its source through unchanged (banks $C0-$FF map linearly, as
// the chip's bank registers do after reset).
struct Sdd1 {
  const uint8_t *rom;
  uint32_t romSize;
  struct {
    uint32_t address;  // next source byte, 24 bits
    uint32_t remaining;
  } ch[8];
};

SuperFx *superfx_create(uint8_t *, uint32_t, uint8_t *, int32_t) { return new (std::nothrow) SuperFx{}; }
Cx4 *cx4_create(uint8_t *, uint32_t, uint8_t *, int32_t) { return new (std::nothrow) Cx4{}; }
Sa1 *sa1_create(uint8_t *, uint32_t, uint8_t *, int32_t) { return new (std::nothrow) Sa1{}; }
Sdd1 *sdd1_create(uint8_t *rom, uint32_t romSize, uint8_t *, int32_t) {
  Sdd1 *sdd1 = new (std::nothrow) Sdd1{};
  if (sdd1) {
    sdd1->rom = rom;
    sdd1->romSize = romSize;
  }
  return sdd1;
}
Dsp1 *dsp1_create() { return new (std::nothrow) Dsp1{}; }
void superfx_destroy(SuperFx *sfx) { delete sfx; }
void cx4_destroy(Cx4 *cx4) { delete cx4; }
void dsp1_destroy(Dsp1 *dsp1) { delete dsp1; }
void sa1_destroy(Sa1 *sa1) { delete sa1; }
void sdd1_destroy(Sdd1 *sdd1) { delete sdd1; }
void cx4_load_firmware(Cx4 *, const char *) {}
void dsp1_load_firmware(Dsp1 *, const char *) {}

void superfx_reset(SuperFx *) {}
void cx4_reset(Cx4 *) {}
void dsp1_reset(Dsp1 *) {}
void sa1_reset(Sa1 *) {}
void sdd1_reset(Sdd1 *sdd1) {
  if (sdd1)
    for (auto &c : sdd1->ch) c = {};
}

void superfx_sync(SuperFx *, uint64_t) {}
void cx4_sync(Cx4 *, uint64_t) {}
void dsp1_sync(Dsp1 *, uint64_t) {}
void sa1_sync(Sa1 *, uint64_t) {}
void sdd1_sync() {}
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address) {
  if (sa1) sa1->busAddress = address & 0xFFFFFF;
}
// The stand-in coprocessors raise no IRQ line.
int sa1_cpu_irq_pending(Sa1 *) { return 0; }
int cx4_irq_pending(Cx4 *) { return 0; }
int superfx_irq_pending(SuperFx *) { return 0; }

void superfx_saveload(SuperFx *, SaveLoadInfo *) {}
void cx4_saveload(Cx4 *, SaveLoadInfo *) {}
void dsp1_saveload(Dsp1 *, SaveLoadInfo *) {}
void sdd1_saveload(Sdd1 *, SaveLoadInfo *) {}
void sa1_saveload(Sa1 *, SaveLoadInfo *) {}
// No clock yet: the 8 bytes pass as zero and are ignored on loading.
void cx4_saveload_clock(Cx4 *, SaveLoadInfo *sli) {
  uint64_t clock = 0;
  sli->copy(sli, &clock, sizeof clock);
}
void dsp1_saveload_clock(Dsp1 *, SaveLoadInfo *sli) {
  uint64_t clock = 0;
  sli->copy(sli, &clock, sizeof clock);
}

uint8_t superfx_cpu_read_io(SuperFx *, uint16_t) { return 0; }
void superfx_cpu_write_io(SuperFx *, uint16_t, uint8_t) {}
uint8_t superfx_cpu_read_ram(SuperFx *, uint32_t, uint8_t) { return 0; }
void superfx_cpu_write_ram(SuperFx *, uint32_t, uint8_t) {}
uint8_t superfx_cpu_read_rom(SuperFx *, uint32_t, uint8_t) { return 0; }

uint8_t cx4_read(Cx4 *, uint16_t) { return 0; }
void cx4_write(Cx4 *, uint16_t, uint8_t) {}
int cx4_owns_bus(Cx4 *) { return 0; }
uint8_t cx4_read_vector_override(Cx4 *, uint16_t) { return 0; }
uint8_t *cx4_ram_ptr(Cx4 *, uint16_t) { return nullptr; }

uint8_t dsp1_read(Dsp1 *, int select) { return select ? 0x80 : 0; }  // status: ready
void dsp1_write(Dsp1 *, int, uint8_t) {}

uint8_t sa1_cpu_read(Sa1 *, uint8_t, uint16_t, uint8_t openBus) { return openBus; }
void sa1_cpu_write(Sa1 *, uint8_t, uint16_t, uint8_t) {}
uint8_t *sa1_cpu_memory_ptr(Sa1 *, uint8_t, uint16_t) { return nullptr; }

uint8_t sdd1_read(Sdd1 *, uint16_t) { return 0; }
void sdd1_write(Sdd1 *, uint16_t, uint8_t) {}
uint32_t sdd1_mmc_offset(Sdd1 *, uint32_t) { return 0xFFFFFFFFu; }
uint32_t sdd1_lorom_window_offset(Sdd1 *, uint8_t, uint16_t) { return 0xFFFFFFFFu; }
uint8_t sdd1_mmc_read(Sdd1 *, uint32_t) { return 0; }
int sdd1_cpu_read(Sdd1 *, uint32_t, uint8_t *) { return 0; }
void sdd1_dma_channel_write(Sdd1 *, uint16_t, uint8_t) {}
void sdd1_dma_init(Sdd1 *sdd1, int channel, uint32_t address24, uint16_t size) {
  if (!sdd1 || channel < 0 || channel > 7 || !sdd1->rom || !sdd1->romSize) return;
  sdd1->ch[channel].address = address24 & 0xFFFFFF;
  sdd1->ch[channel].remaining = size ? size : 0x10000;
}
int sdd1_dma_active(Sdd1 *sdd1, int channel) {
  return sdd1 && channel >= 0 && channel <= 7 && sdd1->ch[channel].remaining != 0;
}
uint8_t sdd1_dma_get_byte(Sdd1 *sdd1, int channel) {
  if (!sdd1_dma_active(sdd1, channel)) return 0;
  auto &c = sdd1->ch[channel];
  uint8_t v = sdd1->rom[(c.address & 0x3FFFFF) % sdd1->romSize];
  c.address = (c.address + 1) & 0xFFFFFF;
  c.remaining--;
  return v;
}

int msu1_init() { return 0; }
bool msu1_enabled() { return false; }
uint8_t msu1_read(uint16_t) { return 0; }
void msu1_write(uint16_t, uint8_t) {}
void msu1_mix(int16_t *, int) {}

// ---------------------------------------------------------------------------
// S-DSP output capture: off
// ---------------------------------------------------------------------------
