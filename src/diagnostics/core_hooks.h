// The diagnostics layer's part of the console core's hook tables: the audio
// trace (apu/audio_trace_hooks.h) and the replay session, breadcrumbs and
// picture/DMA trace (machine/layer_hooks.h).  The host calls it at start-up
// (didediroro_install_layer_hooks); a program without it runs the core with
// those slots empty.
#pragma once

void diagnostics_install_core_hooks();
