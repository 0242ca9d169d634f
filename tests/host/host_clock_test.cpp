// The pacing clock and the loop's use of it, driven by a fake clock: guest
// frames cost simulated time, waits jump the clock to their deadline, and
// nothing depends on the machine's real time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/host_clock.h"
#include "platform/clock.h"

namespace {

constexpr double kHz = kHostDefaultSimulationHz;
constexpr double kPeriod = 1.0 / kHz;

// A fake clock: reading it costs nothing, waiting jumps to the deadline.
struct FakeTime {
  double t = 1000.0;
  int waits = 0;
  static double Now(void *c) { return static_cast<FakeTime *>(c)->t; }
  static void WaitUntil(void *c, double deadline) {
    FakeTime *f = static_cast<FakeTime *>(c);
    f->waits++;
    if (deadline > f->t) f->t = deadline;
  }
  HostTimeSource Source() { return {Now, WaitUntil, this}; }
};

struct Presented {
  std::vector<double> at;     // fake time of each presentation
  std::vector<double> alpha;
  std::vector<uint32_t> frame;
  FakeTime *time;
  uint32_t current_frame = 0;
  static void Present(void *c, double alpha) {
    Presented *p = static_cast<Presented *>(c);
    p->at.push_back(p->time->t);
    p->alpha.push_back(alpha);
    p->frame.push_back(p->current_frame);
  }
};

// Runs the loop's pacing as the main loop does until `frames` guest frames
// ran.  cost(k) is the simulated duration of frame k (1-based); drawn(k)
// whether it is presented.  Returns each frame's start time.
struct PacedRun {
  FakeTime time;
  Presented shown{{}, {}, {}, &time};
  HostPacer pacer;
  std::vector<double> starts;
  bool paced = true, separate = false, catch_up = false;

  PacedRun(double presentation_hz = kHz) { host_pacer_start(&pacer, time.t, kHz, presentation_hz); }

  template <typename Cost, typename Drawn>
  void Frames(uint32_t frames, Cost cost, Drawn drawn) {
    HostTimeSource ts = time.Source();
    uint32_t target = uint32_t(starts.size()) + frames;
    for (int guard = 0; starts.size() < target && guard < 1000000; guard++) {
      host_pacer_set_mode(&pacer, time.t, paced, separate);
      if (!host_pacer_frame_due(&pacer, &ts, Presented::Present, &shown)) continue;
      double start = time.t;
      starts.push_back(start);
      uint32_t k = uint32_t(starts.size());
      shown.current_frame = k;
      time.t += cost(k);
      host_pacer_frame_done(&pacer, start, time.t, catch_up, 1.0, drawn(k), false, Presented::Present, &shown);
    }
    ASSERT_EQ(starts.size(), target);
  }
  void Frames(uint32_t frames, double cost) {
    Frames(frames, [=](uint32_t) { return cost; }, [](uint32_t) { return true; });
  }
};

// Cheap frames run exactly on the fixed grid of the simulation rate: the
// deadline advances by whole periods, never from "now", so 600 frames show
// no drift; every frame is presented once and none is skipped.
TEST(HostClock, FramesFollowTheFixedGridWithoutDrift) {
  PacedRun r;
  double t0 = r.time.t;
  r.Frames(600, 0.004);
  for (uint32_t k = 0; k < 600; k++) ASSERT_NEAR(r.starts[k], t0 + k * kPeriod, 1e-9) << "frame " << k + 1;
  EXPECT_EQ(r.pacer.clock.simulations, 600u);
  EXPECT_EQ(r.shown.at.size(), 600u);
  EXPECT_EQ(r.pacer.clock.skipped_presentations, 0u);
  EXPECT_EQ(r.time.waits, 599) << "one wait between consecutive frames";
  for (double a : r.shown.alpha) EXPECT_EQ(a, 1.0);
}

// A frame that overruns its successor's deadline re-anchors the grid on its
// own start: the time lost is dropped, not caught up in a burst.  With the
// game's catch-up allowed the old grid is kept and the missed frames run
// back to back until it is reached again.
TEST(HostClock, LateFrameReAnchorsUnlessCatchUpIsAllowed) {
  auto cost = [](uint32_t k) { return k == 100 ? 2.5 * kPeriod : 0.002; };
  auto drawn = [](uint32_t) { return true; };

  PacedRun dropped;
  double t0 = dropped.time.t;
  dropped.Frames(600, cost, drawn);
  double late_start = dropped.starts[99];
  EXPECT_NEAR(late_start, t0 + 99 * kPeriod, 1e-9);
  // Frame 101 starts when 100 ends (its deadline, 100's start + 1 period,
  // has passed); then 101 is late too and anchors the new grid on itself.
  EXPECT_NEAR(dropped.starts[100], late_start + 2.5 * kPeriod, 1e-9);
  for (uint32_t k = 101; k < 600; k++)
    ASSERT_NEAR(dropped.starts[k], dropped.starts[100] + (k - 100) * kPeriod, 1e-9) << "frame " << k + 1;

  PacedRun caught;
  caught.catch_up = true;
  caught.Frames(600, cost, drawn);
  EXPECT_NEAR(caught.starts[100], late_start + 2.5 * kPeriod, 1e-9);
  EXPECT_NEAR(caught.starts[101], caught.starts[100] + 0.002, 1e-9) << "back to back";
  for (uint32_t k = 103; k < 600; k++) ASSERT_NEAR(caught.starts[k], t0 + k * kPeriod, 1e-9) << "frame " << k + 1;
}

// Presentations on their own clock: a 144 Hz display gets about 144
// presentations a second with the interpolation phase, while the guest
// keeps its rate.  A long stall drops the presentation deadlines it covered
// and counts them, instead of presenting them all at once afterwards.
TEST(HostClock, SeparatePresentationKeepsItsRateAndSkipsMissedDeadlines) {
  PacedRun r(144.0);
  r.separate = true;
  double t0 = r.time.t;
  r.Frames(600, [](uint32_t k) { return k == 300 ? 0.1 : 0.001; }, [](uint32_t) { return true; });
  double span = r.time.t - t0;
  double expected = span * 144.0;
  EXPECT_NEAR(double(r.shown.at.size() + r.pacer.clock.skipped_presentations), expected, 3.0);
  // The 0.1 s frame covers 14.4 presentation periods: 13 or 14 are dropped.
  EXPECT_GE(r.pacer.clock.skipped_presentations, 13u);
  EXPECT_LE(r.pacer.clock.skipped_presentations, 14u);
  for (size_t i = 1; i < r.shown.at.size(); i++)
    ASSERT_GT(r.shown.at[i] - r.shown.at[i - 1], 0.0005) << "no burst of presentations at " << i;
  bool interpolated = false;
  for (double a : r.shown.alpha) {
    ASSERT_GE(a, 0.0);
    ASSERT_LE(a, 1.0);
    if (a > 0.05 && a < 0.95) interpolated = true;
  }
  EXPECT_TRUE(interpolated);
  for (uint32_t k = 1; k < 300; k++) ASSERT_NEAR(r.starts[k], t0 + k * kPeriod, 1e-9);
}

// Turbo: no deadline is waited for, only every 16th frame is presented, and
// the clock follows "now", so leaving turbo does not owe a burst of frames.
TEST(HostClock, TurboRunsUnpacedPresentsEverySixteenthAndOwesNothingAfter) {
  PacedRun r;
  r.paced = false;
  r.Frames(600, [](uint32_t) { return 0.001; }, [](uint32_t k) { return k % 16 == 0; });
  EXPECT_EQ(r.time.waits, 0);
  ASSERT_EQ(r.shown.frame.size(), 37u);
  for (size_t i = 0; i < r.shown.frame.size(); i++) EXPECT_EQ(r.shown.frame[i], 16 * (i + 1));
  for (uint32_t k = 1; k < 600; k++) EXPECT_NEAR(r.starts[k] - r.starts[k - 1], 0.001, 1e-12);

  r.paced = true;
  double end = r.time.t;
  r.Frames(3, 0.001);
  EXPECT_NEAR(r.starts[600], end, 1e-12);
  EXPECT_NEAR(r.starts[601], end + kPeriod, 1e-9);
  EXPECT_NEAR(r.starts[602], end + 2 * kPeriod, 1e-9);
}

// A requested reset (after a stall, a state load or an overlay) restarts
// both deadlines at the moment of the next pacing step.
TEST(HostClock, RequestedResetRestartsAtTheNextStep) {
  PacedRun r;
  r.Frames(10, 0.001);
  r.time.t += 5.0;  // the thread was held up
  r.pacer.reset_requested = true;
  r.pacer.presentation_hz = 90.0;  // a display change takes effect here
  double resumed = r.time.t;
  r.Frames(2, 0.001);
  EXPECT_NEAR(r.starts[10], resumed, 1e-12);
  EXPECT_NEAR(r.starts[11], resumed + kPeriod, 1e-9);
  EXPECT_EQ(r.pacer.clock.presentation_hz, 90.0);
  EXPECT_EQ(r.pacer.clock.simulations, 2u);
}

TEST(HostClock, EdgeCasesOfTheRecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -5.0, nan, inf}) {
    HostPacingClock c;
    snes_host_clock_reset(&c, 3.0, bad, bad);
    EXPECT_EQ(c.simulation_hz, 60.098811862);
    EXPECT_EQ(c.presentation_hz, 60.0);
    EXPECT_EQ(c.next_simulation, 3.0);
    EXPECT_EQ(c.next_presentation, 3.0);
  }

  // 2.5 periods late: two deadlines skipped, the next one is the third.
  HostPacingClock c;
  snes_host_clock_reset(&c, 0.0, 50.0, 100.0);
  snes_host_clock_presentation_done(&c, 0.025);
  EXPECT_EQ(c.skipped_presentations, 2u);
  EXPECT_EQ(c.presentations, 1u);
  EXPECT_NEAR(c.next_presentation, 0.03, 1e-12);

  // Without catch-up the plain form restarts one period from now.
  snes_host_clock_reset(&c, 0.0, 50.0, 100.0);
  snes_host_clock_simulation_done(&c, 0.1, false, 1.0);
  EXPECT_NEAR(c.next_simulation, 0.12, 1e-12);
  snes_host_clock_simulation_done(&c, 0.1, true, 2.0);
  EXPECT_NEAR(c.next_simulation, 0.16, 1e-12) << "catch-up keeps the sum";

  // Alpha: the share of the guest period elapsed, clamped.
  snes_host_clock_reset(&c, 0.0, 50.0, 100.0);
  c.next_simulation = 0.02;
  EXPECT_NEAR(snes_host_clock_alpha(&c, 0.01), 0.5, 1e-12);
  EXPECT_EQ(snes_host_clock_alpha(&c, -1.0), 0.0);
  EXPECT_EQ(snes_host_clock_alpha(&c, 0.5), 1.0);
  c.next_presentation = 0.015;
  EXPECT_EQ(snes_host_clock_next_deadline(&c), 0.015);
}

TEST(HostClock, PresentationRates) {
  for (int hz : {0, 60, 90, 120, 144, 165, 240, 360}) EXPECT_TRUE(snes_host_valid_fps(hz)) << hz;
  for (int hz : {100, 59, 75, -60, 361}) EXPECT_FALSE(snes_host_valid_fps(hz)) << hz;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int hz;
    double display;
    double want;
  } cases[] = {{0, 75, 75}, {0, 500, 360}, {0, 0.5, 60}, {0, nan, 60}, {144, 75, 144}, {100, 75, 75}, {360, 30, 360}};
  for (const Case &c : cases) EXPECT_EQ(snes_host_presentation_hz(c.hz, c.display), c.want) << c.hz << " " << c.display;
}

}  // namespace


namespace {

void OnAlarm(int) {}

// The absolute sleep never returns before its deadline, even when a signal
// interrupts it; a deadline already passed returns at once; an unusable one
// is refused so the caller can wait another way.
TEST(PlatformClock, AbsoluteSleepNeverWakesEarly) {
  struct sigaction sa = {}, old = {};
  sa.sa_handler = OnAlarm;  // no SA_RESTART: the sleep sees EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval every_ms = {{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every_ms, nullptr);
  for (double ahead : {0.0005, 0.004, 0.02}) {
    double deadline = plat_clock_seconds() + ahead;
    EXPECT_EQ(plat_sleep_until(deadline), 1);
    EXPECT_GE(plat_clock_seconds(), deadline) << ahead;
  }
  itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(plat_sleep_until(plat_clock_seconds() - 1.0), 1);
  EXPECT_EQ(plat_sleep_until(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(plat_sleep_until(std::numeric_limits<double>::infinity()), 0);
  EXPECT_GE(plat_process_cpu_seconds(), 0.0);
}

}  // namespace
