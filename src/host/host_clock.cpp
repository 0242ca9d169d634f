/*
 * Decides when the main loop simulates a frame and when it presents one, from two deadlines kept
 * in seconds. The lower functions work on a HostPacingClock alone; the HostPacer functions combine
 * them into the loop's steps. The loop asks host_pacer_frame_due until it returns true, runs a
 * frame, then calls host_pacer_frame_done, which moves the deadlines on. Time is passed in or read
 * through a HostTimeSource, so nothing here reads a system clock.
 */
#include "host/host_clock.h"

#include <cmath>

namespace {
// Zero, negative, infinite and NaN rates give the fallback, so the divisions by a rate below
// cannot divide by zero.
double usable_rate(double hz, double fallback) { return std::isfinite(hz) && hz > 0 ? hz : fallback; }
}  // namespace

void snes_host_clock_reset(HostPacingClock *c, double now, double simulation_hz, double presentation_hz) {
  c->simulation_hz = usable_rate(simulation_hz, kHostDefaultSimulationHz);
  c->presentation_hz = usable_rate(presentation_hz, kHostDefaultPresentationHz);
  c->next_simulation = now;
  c->next_presentation = now;
  c->simulations = 0;
  c->presentations = 0;
  c->skipped_presentations = 0;
}

bool snes_host_clock_simulation_due(const HostPacingClock *c, double now) { return now >= c->next_simulation; }

void snes_host_clock_simulation_done(HostPacingClock *c, double now, bool allow_catch_up, double periods) {
  c->next_simulation += periods / c->simulation_hz;
  // Without catch-up a missed deadline is dropped and the next is one period from now. With it the
  // deadline stays in the past, and frames fall due at once until it has caught up.
  if (!allow_catch_up && c->next_simulation < now) c->next_simulation = now + 1.0 / c->simulation_hz;
  c->simulations++;
}

void snes_host_clock_simulation_done_from_start(HostPacingClock *c, double start, double now, bool allow_catch_up,
                                                double periods) {
  c->next_simulation += periods / c->simulation_hz;
  // Counts from the frame's start, so its own running time is part of the period: at 60 Hz a late
  // frame started at 1.000 and done at 1.010 makes the next due at 1.0167, not 1.0267.
  if (!allow_catch_up && c->next_simulation < now) c->next_simulation = start + periods / c->simulation_hz;
  c->simulations++;
}

bool snes_host_clock_presentation_due(const HostPacingClock *c, double now) { return now >= c->next_presentation; }

void snes_host_clock_presentation_done(HostPacingClock *c, double now) {
  double period = 1.0 / c->presentation_hz;
  double behind = now - c->next_presentation;
  // Whole periods missed. At 60 Hz, 40 ms behind is 2.4 periods: two are counted as skipped and
  // the deadline moves three, to 10 ms after now, still on the original grid.
  double late = std::floor((behind > 0 ? behind : 0) / period);
  c->presentations++;
  c->skipped_presentations += uint64_t(late);
  c->next_presentation += (late + 1) * period;
}

double snes_host_clock_alpha(const HostPacingClock *c, double now) {
  // The share of the current simulation period that has passed: 5 ms before the deadline at 60 Hz
  // gives 1 - 0.005 x 60 = 0.7. The clamp covers late calls and deadlines more than one period
  // away.
  double a = 1.0 - (c->next_simulation - now) * c->simulation_hz;
  return a < 0 ? 0 : a > 1 ? 1 : a;
}

double snes_host_clock_next_deadline(const HostPacingClock *c) {
  return c->next_simulation < c->next_presentation ? c->next_simulation : c->next_presentation;
}

bool snes_host_valid_fps(int hz) {
  switch (hz) {
    case 0: case 60: case 90: case 120: case 144: case 165: case 240: case 360: return true;
    default: return false;
  }
}

double snes_host_presentation_hz(int hz, double display_hz) {
  // 0 and rates outside the list both follow the display: an unknown or sub-1 Hz display counts as
  // 60, and one above 360 is held to 360.
  if (hz != 0 && snes_host_valid_fps(hz)) return hz;
  if (!std::isfinite(display_hz) || display_hz < 1) return 60;
  return display_hz > 360 ? 360 : display_hz;
}

// ---------------------------------------------------------------------------
// The loop's pacing
// ---------------------------------------------------------------------------

void host_pacer_start(HostPacer *p, double now, double simulation_hz, double presentation_hz) {
  p->simulation_hz = simulation_hz;
  p->presentation_hz = presentation_hz;
  p->reset_requested = false;
  p->paced = true;
  p->separate = false;
  p->presentations = 0;
  snes_host_clock_reset(&p->clock, now, simulation_hz, presentation_hz);
}

void host_pacer_set_mode(HostPacer *p, double now, bool paced, bool separate) {
  p->paced = paced;
  p->separate = paced && separate;
  // A requested reset waits for this call, which supplies the time to restart from.
  if (p->reset_requested) {
    p->reset_requested = false;
    snes_host_clock_reset(&p->clock, now, p->simulation_hz, p->presentation_hz);
  }
}

double host_pacer_alpha(const HostPacer *p, double now) {
  // With equal rates each picture shows the newest frame whole.
  return p->presentation_hz != p->simulation_hz ? snes_host_clock_alpha(&p->clock, now) : 1.0;
}

static void present_now(HostPacer *p, double now, double alpha, HostPresentFn *present, void *ctx) {
  if (present) present(ctx, alpha);
  p->presentations++;
  snes_host_clock_presentation_done(&p->clock, now);
}

bool host_pacer_frame_due(HostPacer *p, const HostTimeSource *ts, HostPresentFn *present, void *present_ctx) {
  if (!p->paced) return true;
  double now = ts->now(ts->ctx);
  if (snes_host_clock_simulation_due(&p->clock, now)) return true;
  if (p->separate && snes_host_clock_presentation_due(&p->clock, now))
    present_now(p, now, host_pacer_alpha(p, now), present, present_ctx);
  // The presentation deadline matters only when pictures are paced separately; otherwise it would
  // wake the loop for nothing. False sends the caller round again after the wait.
  double deadline = p->separate ? snes_host_clock_next_deadline(&p->clock) : p->clock.next_simulation;
  ts->wait_until(ts->ctx, deadline);
  return false;
}

void host_pacer_frame_done(HostPacer *p, double start, double now, bool allow_catch_up, double periods, bool drawn,
                           bool force, HostPresentFn *present, void *present_ctx) {
  // An unpaced run restarts the clock each frame, so returning to paced mode finds no backlog.
  if (!p->paced) snes_host_clock_reset(&p->clock, now, p->simulation_hz, p->presentation_hz);
  else snes_host_clock_simulation_done_from_start(&p->clock, start, now, allow_catch_up, periods);
  if (!drawn) return;
  if (!p->separate) present_now(p, now, 1.0, present, present_ctx);
  else if (force || snes_host_clock_presentation_due(&p->clock, now))
    present_now(p, now, host_pacer_alpha(p, now), present, present_ctx);
}
