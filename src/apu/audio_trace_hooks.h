// What the audio unit and the runtime's audio path tell the audio trace (a
// flight recorder of the sound path kept by the diagnostics layer).  The
// trace sits above the console core, so the core reaches it only through
// this table, which the diagnostics layer fills at start-up
// (diagnostics_install_core_hooks).  An empty slot does nothing, and a
// reader's empty slot reports nothing: no frames produced, no samples kept.
// The per-sample and per-access slots are one predictable branch on a null
// pointer, no dearer than the direct call they replace.
//
// Every slot runs with the audio lock held (RtlApuLock) and takes no lock
// itself, except the two readers, which take it.
#pragma once

#include <cstdint>

enum : uint32_t {
  kAudioTraceStats = 46,      // counters a statistics read fills (slots: diagnostics/audio_trace.h)
  kAudioTraceWindow = 65536,  // stereo output frames the trace keeps
};

// Fills the beam position for a port event; the sample index is given for
// probes that want it.
typedef void AudioTraceBeamProbe(int16_t *scanline, uint16_t *hclock, uint64_t sample);

struct AudioTraceHooks {
  // Who produces the next samples: 0 none, 1 the runtime's catch-up runs,
  // 2 the audio side.
  void (*set_producer)(int producer);
  // One S-DSP output frame; dropped when the DSP's output ring was full.
  void (*on_sample)(int16_t left, int16_t right, int dropped, uint32_t occupancy);
  // One S-DSP register write (register 0-127).
  void (*on_reg_write)(uint8_t reg, uint8_t value);
  // Output frames taken from the DSP's ring by the device side.
  void (*on_consume)(uint32_t read_position, uint32_t count, uint32_t occupancy_after);
  // Frames thrown away by fast-forward, an output underflow, a priming call
  // of the renderer.
  void (*on_fast_forward_discard)(uint32_t count, uint32_t occupancy);
  void (*on_output_underflow)(uint32_t occupancy, uint32_t missing);
  void (*on_output_priming)(uint32_t occupancy);
  // The host-pacing accumulation: whether it was paced and the audio
  // cycles it added (the result is the trace's and not used).
  int (*on_pace)(int flag, uint32_t amount);
  // Audio-CPU cycles one guest sync ran (at the frame boundary or at a
  // port access).
  void (*on_guest_sync)(int frame_boundary, uint64_t cycles);
  // The machine's beam probe for port events, handed over once per machine.
  void (*set_beam_probe)(AudioTraceBeamProbe *probe);
  // Port traffic (port numbers are taken modulo 4): a CPU write queued, a
  // queued CPU write applied to the audio side, an SPC700 read and write, a
  // CPU read.
  void (*on_cpu_port_write)(int port, uint8_t value);
  void (*on_cpu_port_apply)(int port, uint8_t value);
  void (*on_spc_port_read)(int port, uint8_t value);
  void (*on_spc_port_write)(int port, uint8_t value);
  void (*on_cpu_port_read)(int port, uint8_t value);
  // Readers (take the audio lock).  The kAudioTraceStats counters; slot 0
  // counts every output frame produced.  Empty: all zero.
  void (*get_stats)(uint64_t *stats);
  // Copies min(total - first, count) frames when first lies in the
  // retained window; the count copied.  oldest and total are set when
  // given.  Empty: nothing copied, oldest and total 0.
  uint32_t (*copy_pcm)(uint64_t first, uint32_t count, int16_t *out, uint64_t *oldest, uint64_t *total);
};

// All slots empty until a layer above fills them.
extern AudioTraceHooks g_audio_trace_hooks;
