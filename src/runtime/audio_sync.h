// Audio synchronisation: the clock mode the machine's switches follow and
// the host pacing reset.  Clock conversion, catch-up and the renderer come
// with the audio-sync work.
#pragma once

#include <cstdint>

// Master-clock mode (the game's init hook turns it on).
bool rtl_apu_master_clock();
void RtlApuUseMasterClock(bool on, int lead);
void rtl_reset_host_pacing();
// Passes a port byte read by the CPU through the port-read observers.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);
