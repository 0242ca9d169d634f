// Until the audio-sync and mod-runtime work lands: the three services a
// snapshot load resets.  Remove this file when audio_sync.cpp and
// standins.cpp define them.
#include <cstdint>

static uint64_t s_pending_state_generation;
uint64_t RtlStateGeneration() { return s_pending_state_generation; }
void rtl_state_generation_advance() { s_pending_state_generation++; }
void rtl_render_reset_recovery() {}
void snes_mod_audio_stop_all() {}
