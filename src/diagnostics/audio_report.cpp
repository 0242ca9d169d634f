// The audio health report (see audio_report.h).
#include "diagnostics/audio_report.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "diagnostics/audio_trace.h"
#include "diagnostics/host_report.h"

namespace {

// Keeps one measuring window in a static record and prints it as breadcrumbs. The note function
// folds each host note into the window, restarts it when the generation changes or a count runs
// backwards, and returns bits telling the caller whether to emit. The emit function prints totals,
// rates and the differences from the counters saved by the emit before it, then opens the next
// window. Since emit is what moves the window's start on, notes keep asking for a report once two
// seconds have passed until it runs.
struct Report {
  bool active, final_emitted, baseline_valid;
  uint32_t epoch;
  uint32_t frames;  // counted in the window
  uint64_t generation;
  double window_start;  // seconds
  double guest_ms_max, gap_ms_max;
  const char *reason;
  SnesAudioReportNote last;
  uint64_t baseline[kAudioTraceStats];
};
Report report;

// Negative, infinite and NaN times become 0, so the maximum kept for the window is compared with
// finite numbers only.
double guest_ms(const SnesAudioReportNote &n) {
  double ms = n.guest_seconds * 1000.0;
  return std::isfinite(ms) && ms > 0 ? ms : 0;
}

// The note is both the start and the latest point, so the window begins with zero length. Dropping
// the baseline makes the next emit print zero deltas instead of subtracting counters from before
// the restart.
void start_window(const SnesAudioReportNote &n, uint64_t generation, const char *reason) {
  report.last = n;
  report.window_start = n.wall_seconds;
  report.guest_ms_max = guest_ms(n);
  report.gap_ms_max = 0;
  report.frames = 0;
  report.epoch++;
  report.baseline_valid = false;
  report.final_emitted = false;
  report.active = true;
  report.generation = generation;
  report.reason = reason;
}

}  // namespace

int snes_audio_report_note(int enabled, const SnesAudioReportNote *note, uint64_t generation, int final_report) {
  if (!enabled) {
    report.active = report.final_emitted = report.baseline_valid = false;
    return 0;
  }
  // The final report latches: enabled calls return 0 from here on, until a disabled call clears
  // the flag.
  if (report.final_emitted) return 0;
  if (note && (!std::isfinite(note->wall_seconds) || note->wall_seconds < 0)) return 0;
  int result = 1;
  bool started = false;
  if (note) {
    if (!report.active) {
      start_window(*note, generation, "start");
      started = true;
    } else if (generation != report.generation || note->frames < report.last.frames ||
               note->wall_seconds < report.last.wall_seconds) {
      start_window(*note, generation, "state-reset");
      started = true;
    } else {
      double gap = (note->wall_seconds - report.last.wall_seconds) * 1000.0;
      if (gap > report.gap_ms_max) report.gap_ms_max = gap;
      double g = guest_ms(*note);
      if (g > report.guest_ms_max) report.guest_ms_max = g;
      // Cannot wrap, because a lower frame count took the restart branch above.
      report.frames += note->frames - report.last.frames;
      report.last = *note;
    }
  } else if (!report.active) {
    start_window(SnesAudioReportNote{}, generation, "start");
    started = true;
  } else if (generation != report.generation) {
    // Restarts from the latest known point, as there is no note; the copy keeps the argument apart
    // from the member that start_window overwrites.
    SnesAudioReportNote last = report.last;
    start_window(last, generation, "state-reset");
    started = true;
  }
  if (started) result = 3;
  if (final_report) {
    report.final_emitted = true;
    report.reason = "final";
    return 3;
  }
  // With a start at 10.0 s, a note at 11.9 s returns 0 and one at 12.0 s returns 1. A window that
  // has just started has length 0 and falls through to the 3 below.
  if (report.last.wall_seconds - report.window_start >= 2.0) {
    report.reason = "window";
    return result;
  }
  return started ? 3 : 0;
}

void snes_audio_report_cut(char *out, unsigned capacity, const char *text) {
  if (!out || capacity == 0) return;
  if (!text) text = "unavailable";
  size_t n = strlen(text);
  if (n > capacity - 1) {
    n = capacity - 1;
    // Back over continuation bytes to the start of the cut sequence.
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(out, text, n);
  out[n] = 0;
}

void snes_audio_report_emit(const uint64_t *c, const SnesAudioReportBackend *backend) {
  if (!report.active || !c) return;
  typedef unsigned long long ull;
  if (report.baseline_valid) {
    // These slots only grow within one run, so a smaller value means that the counters restarted.
    // Without this check the unsigned subtraction in delta would give a huge number.
    for (uint32_t slot : {kAtProduced, kAtConsumed, kAtUnderflows, kAtMissingFrames, kAtDropped})
      if (c[slot] < report.baseline[slot]) {
        report.epoch++;
        report.window_start = report.last.wall_seconds;
        report.baseline_valid = false;
        report.frames = 0;
        report.gap_ms_max = 0;
        report.guest_ms_max = guest_ms(report.last);
        report.reason = "counter-reset";
        break;
      }
  }
  // The slot holds the current fill in its upper half and the high-water mark in its lower half.
  const uint32_t fill = uint32_t(c[kAtOccupancy] >> 32);
  host_report_breadcrumb("audio totals e=%u f=%u p=%llu c=%llu fill=%u hz=%d", report.epoch, report.last.frames,
                         ull(c[kAtProduced]), ull(c[kAtConsumed]), fill, int(report.last.output_rate));
  host_report_breadcrumb("audio losses e=%u uf=%llu miss=%llu drop=%llu", report.epoch, ull(c[kAtUnderflows]),
                         ull(c[kAtMissingFrames]), ull(c[kAtDropped]));
  double seconds = report.last.wall_seconds - report.window_start;
  // A report made right at a start has zero length and shows 0 instead of dividing by zero; 120
  // frames in 2 s show 60.
  double fps = seconds > 0 ? report.frames / seconds : 0;
  host_report_breadcrumb(
      "audio window e=%u reason=%s seconds=%.6g frames=%u fps=%.6g guest_ms=%.6g gap_ms=%.6g (includes pauses)",
      report.epoch, report.reason ? report.reason : "", seconds, report.frames, fps, report.guest_ms_max,
      report.gap_ms_max);
  const bool valid = report.baseline_valid;
  auto delta = [&](uint32_t slot) { return valid ? ull(c[slot] - report.baseline[slot]) : 0ull; };
  host_report_breadcrumb("audio delta e=%u valid=%u uf=%llu miss=%llu drop=%llu", report.epoch, valid ? 1u : 0u,
                         delta(kAtUnderflows), delta(kAtMissingFrames), delta(kAtDropped));
  if (backend) {
    char requested[25], actual[25], video[17], audio[17], device[97];
    snes_audio_report_cut(requested, sizeof requested, backend->requested_backend);
    snes_audio_report_cut(actual, sizeof actual, backend->actual_backend);
    snes_audio_report_cut(video, sizeof video, backend->video_driver);
    snes_audio_report_cut(audio, sizeof audio, backend->audio_driver);
    snes_audio_report_cut(device, sizeof device, backend->output_device);
    host_report_breadcrumb("audio backend requested=%s actual=%s video=%s audio=%s", requested, actual, video, audio);
    host_report_breadcrumb("audio output device=%s rate=%d", device, int(report.last.output_rate));
  }
  report.window_start = report.last.wall_seconds;
  // Copies the whole array, so the caller must pass kAudioTraceStats counters, not just the slots
  // printed here.
  memcpy(report.baseline, c, sizeof report.baseline);
  report.frames = 0;
  report.gap_ms_max = 0;
  report.guest_ms_max = 0;
  report.baseline_valid = true;
}
