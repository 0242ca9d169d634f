/*
 * Connects the console core to the diagnostics layer by storing function pointers in the core's
 * two global hook tables. The audio table gets the trace's hooks and two of its readers; the other
 * gets the replay session, breadcrumb and picture/DMA functions. Only pointers are stored, and no
 * diagnostics function is called, so running it again leaves the same tables.
 */
#include "diagnostics/core_hooks.h"

#include "apu/audio_trace_hooks.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/host_report.h"
#include "diagnostics/ppu_dma_trace.h"
#include "diagnostics/replay_session.h"
#include "machine/layer_hooks.h"

void diagnostics_install_core_hooks() {
  AudioTraceHooks &t = g_audio_trace_hooks;
  t.set_producer = audio_trace_set_producer;
  t.on_sample = audio_trace_on_sample;
  t.on_reg_write = audio_trace_on_reg_write;
  t.on_consume = audio_trace_on_consume;
  t.on_fast_forward_discard = audio_trace_on_fast_forward_discard;
  t.on_output_underflow = audio_trace_on_output_underflow;
  t.on_output_priming = audio_trace_on_output_priming;
  t.on_pace = audio_trace_on_pace;
  t.on_guest_sync = audio_trace_on_guest_sync;
  t.set_beam_probe = audio_trace_set_beam_probe;
  t.on_cpu_port_write = audio_trace_on_cpu_port_write;
  t.on_cpu_port_apply = audio_trace_on_cpu_port_apply;
  t.on_spc_port_read = audio_trace_on_spc_port_read;
  t.on_spc_port_write = audio_trace_on_spc_port_write;
  t.on_cpu_port_read = audio_trace_on_cpu_port_read;
  // This name is overloaded; the type of the slot picks the overload that is stored.
  t.get_stats = audio_trace_get_stats;
  t.copy_pcm = audio_trace_copy_pcm;

  SnesDiagHooks &d = g_snes_diag_hooks;
  d.replay_rom_loaded = SnesReplaySessionRomLoaded;
  d.replay_state_loaded = SnesReplaySessionStateLoaded;
  d.breadcrumb_v = host_report_breadcrumb_v;
  d.ppudma_record_dma = ppudma_record_dma;
  d.ppudma_frame_snapshot = ppudma_frame_snapshot;
  d.ppudma_note_interrupt = ppudma_note_interrupt;
}
