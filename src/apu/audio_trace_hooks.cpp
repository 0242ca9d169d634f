/*
 * Holds the one shared hook table, zero-initialised so all slots start null.
 */
#include "apu/audio_trace_hooks.h"

AudioTraceHooks g_audio_trace_hooks;
