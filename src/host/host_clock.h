// The host's pacing clock: a fixed-step deadline for guest frames and a
// second, independent deadline for presentations, both in seconds of the
// host clock.  Plain functions on a record; no clock is read here, every
// call is given "now", so the arithmetic can be driven by any time source.
#pragma once

#include <cstdint>

struct HostPacingClock {
  double next_simulation;    // when the next guest frame is due
  double next_presentation;  // when the next presentation is due
  double simulation_hz;
  double presentation_hz;
  uint64_t simulations;
  uint64_t presentations;
  uint64_t skipped_presentations;  // presentation deadlines missed and dropped
};

constexpr double kHostDefaultSimulationHz = 60.098811862;
constexpr double kHostDefaultPresentationHz = 60.0;

// Both deadlines = now, counters 0.  A rate that is not a finite positive
// number becomes the default (60.098811862 and 60).
void snes_host_clock_reset(HostPacingClock *clock, double now, double simulation_hz, double presentation_hz);
bool snes_host_clock_simulation_due(const HostPacingClock *clock, double now);
// Advances the simulation deadline by `periods` guest periods.  Without
// catch-up a deadline already behind `now` restarts one period from now.
void snes_host_clock_simulation_done(HostPacingClock *clock, double now, bool allow_catch_up, double periods);
// The same, but a late deadline restarts `periods` after the step's start:
// a late frame re-anchors the clock on its own beginning.
void snes_host_clock_simulation_done_from_start(HostPacingClock *clock, double start, double now, bool allow_catch_up,
                                                double periods);
bool snes_host_clock_presentation_due(const HostPacingClock *clock, double now);
// Counts a presentation; whole periods already missed are skipped (and
// counted) and the next deadline is the first one still ahead.
void snes_host_clock_presentation_done(HostPacingClock *clock, double now);
// Fraction 0..1 of the current guest period already elapsed.
double snes_host_clock_alpha(const HostPacingClock *clock, double now);
double snes_host_clock_next_deadline(const HostPacingClock *clock);
// 0 (follow the display), 60, 90, 120, 144, 165, 240, 360.
bool snes_host_valid_fps(int hz);
// A valid fixed rate is kept; otherwise the display's rate capped at 360,
// or 60 when the display rate is unusable (not finite or below 1).
double snes_host_presentation_hz(int hz, double display_hz);

// ---------------------------------------------------------------------------
// The loop's use of the clock, kept apart from SDL so it can run on any time
// source: when to wait, when to present between guest frames, and where the
// next deadline goes after a frame.
// ---------------------------------------------------------------------------

// Reads the clock; waits until an instant of the same clock.
struct HostTimeSource {
  double (*now)(void *ctx);
  void (*wait_until)(void *ctx, double deadline);
  void *ctx;
};

// Presents the current picture with the interpolation factor alpha.
typedef void HostPresentFn(void *ctx, double alpha);

struct HostPacer {
  HostPacingClock clock;
  double simulation_hz;
  double presentation_hz;  // current rate; a change is applied at the next reset
  bool reset_requested;
  bool paced;     // this iteration waits for deadlines
  bool separate;  // presentations follow their own deadline
  uint64_t presentations;
};

void host_pacer_start(HostPacer *p, double now, double simulation_hz, double presentation_hz);
// The iteration's mode; a requested reset restarts the clock at now.
void host_pacer_set_mode(HostPacer *p, double now, bool paced, bool separate);
// Paced and the guest frame not due yet: presents when a separate
// presentation is due, waits for the nearer deadline and returns false
// (the iteration ends without a guest frame).  Otherwise true.
bool host_pacer_frame_due(HostPacer *p, const HostTimeSource *ts, HostPresentFn *present, void *present_ctx);
// After a guest frame that began at `start`: unpaced, the clock restarts
// at now; paced, the deadline advances by the frame's periods (a late
// frame re-anchors on its start unless catch-up is allowed).  Then the
// frame is presented unless it was not drawn: always without separate
// presentation, else only when the presentation is due or `force` is set.
void host_pacer_frame_done(HostPacer *p, double start, double now, bool allow_catch_up, double periods, bool drawn,
                           bool force, HostPresentFn *present, void *present_ctx);
// Interpolation factor of a presentation now: 1 when both rates match.
double host_pacer_alpha(const HostPacer *p, double now);
