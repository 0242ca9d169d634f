// Clock-mode switch of the audio synchronisation; the rest comes with the
// audio-sync work.
#include "runtime/audio_sync.h"

#include <cstdlib>

static int s_apu_master = -1;  // -1 not yet decided
static int s_apu_lead;

static void read_mode_once() {
  if (s_apu_master >= 0) return;
  const char *v = std::getenv("DIDEDIRORO_APU_MASTER_CLOCK");
  s_apu_master = (v && v[0] == '1') ? 1 : 0;
}

bool rtl_apu_master_clock() {
  read_mode_once();
  return s_apu_master == 1;
}

void RtlApuUseMasterClock(bool on, int lead) {
  read_mode_once();
  s_apu_master = on ? 1 : 0;
  s_apu_lead = lead;
}

void rtl_reset_host_pacing() {}

uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
