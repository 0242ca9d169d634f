// The audio health report: the audio trace's counters turned into
// breadcrumbs of the crash report once per window of two seconds (totals,
// losses, the window's frame rate and gaps, deltas since the last window,
// the backend in use).  Main thread only.
#pragma once

#include <cstdint>

// What the host notes once per main-loop iteration.
struct SnesAudioReportNote {
  uint32_t frames;       // frames simulated
  double wall_seconds;   // since the main loop began
  double guest_seconds;  // reported as guest_ms
  uint32_t output_rate;  // Hz
};

// The audio backend in use; any text may be null ("unavailable").
struct SnesAudioReportBackend {
  const char *video_driver, *audio_driver, *requested_backend, *actual_backend, *output_device;
};

// Updates the window.  Bit 0 of the result: emit a report now; bit 1:
// include the backend lines.  Disabled forgets the report; a note whose
// time is negative or not finite changes nothing and returns 0.
int snes_audio_report_note(int enabled, const SnesAudioReportNote *note, uint64_t generation, int final_report);
// Logs the report's breadcrumbs from the 46 counters of the audio trace
// and starts the next window.  Only while the report is active.
void snes_audio_report_emit(const uint64_t *counters, const SnesAudioReportBackend *backend);

// Copies text into out (capacity bytes, terminator included) without
// splitting a UTF-8 sequence; null gives "unavailable".
void snes_audio_report_cut(char *out, unsigned capacity, const char *text);
