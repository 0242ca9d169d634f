// Audio synchronisation and output: the DSP output a master-clock run
// delivers per frame, the renderer's resampling, rate trim, priming,
// underflow fades and fast-forward recovery, the guest-clock catch-up, and
// the audio lock with the producer wait.  What these tell the audio trace is
// read from a recorder in the core's trace table (the trace itself sits
// above the core); mod audio in the renderer is the mod runtime's test.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/machine_helpers.h"
#include "support/test_support.h"
#include "machine/audio_sync.h"
#include "machine/io_regs.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/neighbours.h"
#include "apu/audio_trace_hooks.h"

using mtest::MachineTest;

namespace {

const double kPi = 3.14159265358979323846;

void Push(Dsp *d, int16_t l, int16_t r) {
  d->ring[d->ringWrite & (kDspRingFrames - 1)] = DspFrame{l, r};
  d->ringWrite++;
}
void PushConstant(Dsp *d, uint32_t n, int16_t v) {
  for (uint32_t i = 0; i < n; i++) Push(d, v, static_cast<int16_t>(-v));
}

void AdvanceOneFrame() { g_cpu.master_clock += kFrameClocks; }

// The renderer's and the pacing's reports to the audio trace, through the
// slots of the core's table; counted as the trace counts them.
struct TraceRecord {
  uint64_t underflows, missing_frames, primings, fast_forward_frames, pace_calls, pace_sum;
  int pace_flag;
};
TraceRecord s_trace;
void RecordUnderflow(uint32_t, uint32_t missing) {
  s_trace.underflows++;
  s_trace.missing_frames += missing;
}
void RecordPriming(uint32_t) { s_trace.primings++; }
void RecordFastForward(uint32_t count, uint32_t) { s_trace.fast_forward_frames += count; }
int RecordPace(int flag, uint32_t amount) {
  s_trace.pace_calls++;
  s_trace.pace_sum += amount;
  s_trace.pace_flag = flag != 0;
  return flag != 0;
}

// Installs the recorder for a test's life; Mark() forgets what came before.
struct TraceRecorder {
  TraceRecorder() {
    g_audio_trace_hooks.on_output_underflow = RecordUnderflow;
    g_audio_trace_hooks.on_output_priming = RecordPriming;
    g_audio_trace_hooks.on_fast_forward_discard = RecordFastForward;
    g_audio_trace_hooks.on_pace = RecordPace;
    Mark();
  }
  ~TraceRecorder() { g_audio_trace_hooks = {}; }
  void Mark() { s_trace = {}; }
  const TraceRecord *operator->() const { return &s_trace; }
};

class AudioSync : public MachineTest {
 protected:
  Dsp *dsp = nullptr;
  TraceRecorder trace;
  RtlGameInfo table{};
  void SetUp() override { Fresh(); }
  void Fresh() {
    BootRom("map_lorom");
    dsp = g_snes->apu->dsp;
    // The renderer's statics outlive machines: start every case from the
    // state a reset leaves, with an empty ring.
    dsp->ringRead = dsp->ringWrite = 0;
    RtlSetAudioOutputRate(32040);
    rtl_render_reset_recovery();
    trace.Mark();
  }
  void TearDown() override {
    RtlAudioSetProducerWait(nullptr);
    RtlRegisterGame(nullptr);
    MachineTest::TearDown();
  }
  // A reset arms a 64-frame fade-out of the held frame; play it so that the
  // next call with enough frames buffered ends priming.
  void DrainResetFade() {
    std::vector<int16_t> buf(2 * 64);
    RtlRenderAudio(buf.data(), 64, 1);
    trace.Mark();
  }
};

// One frame is 357,368 master clocks: 32,040 x 357,368 / 21,477,270 =
// 533.13 DSP frames.  Each frame boundary runs the audio unit up to the
// converted clock, so every frame delivers 533 or 534 and the total never
// drifts from the exact figure.
TEST_F(AudioSync, MasterClockFramesDeliverTheDspRate) {
  table.title = "audiosync";
  table.run_frame = AdvanceOneFrame;
  RtlRegisterGame(&table);
  RtlApuUseMasterClock(true, 0);
  RtlRunFrame(0);  // brings the audio unit up to the machine's clock
  const int kFrames = 12;  // stays within the 8,192-frame ring
  uint32_t start = dsp->ringWrite;
  uint64_t startClock = g_cpu.master_clock;
  uint32_t last = start;
  for (int f = 0; f < kFrames; f++) {
    RtlRunFrame(0);
    uint32_t got = dsp->ringWrite - last;
    last = dsp->ringWrite;
    EXPECT_NEAR(got, 32040.0 / 60.0988, 1.0) << "frame " << f;
  }
  double exact = static_cast<double>(g_cpu.master_clock - startClock) * 32040.0 / 21477270.0;
  EXPECT_NEAR(static_cast<double>(dsp->ringWrite - start), exact, 1.0);
  EXPECT_NEAR(exact, 32040.0 * kFrames / 60.0988, 0.5);
}

// A 32,040 Hz producer whose clock runs `skew` times the device's: the
// consumer pulls 10 ms blocks at the device rate for 30 s.  The rate trim
// must hold the ring near its target instead of letting it drift (0.2% is
// 64 frames a second), every ring frame must be played once, so the
// sine's pitch follows the producer exactly, and nothing underflows.
TEST_F(AudioSync, RendererResamplesAndHoldsTheRingNearItsTarget) {
  struct Case {
    int rate;
    double skew;
  } cases[] = {{48000, 1.0}, {44100, 1.0}, {48000, 1.002}, {44100, 0.998}};
  const double kTone = 437.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, skew " << c.skew);
    Fresh();
    RtlSetAudioOutputRate(c.rate);
    EXPECT_EQ(RtlAudioOutputRate(), c.rate);
    const int block = c.rate / 100;
    std::vector<int16_t> buf(2 * block);
    uint64_t produced = 0;
    double owed = 0;
    auto produce = [&](double frames) {
      owed += frames;
      for (; owed >= 1; owed -= 1, produced++) {
        double v = 10000.0 * std::sin(2 * kPi * kTone * static_cast<double>(produced) / 32040.0);
        Push(dsp, static_cast<int16_t>(v), static_cast<int16_t>(-v));
      }
    };
    const int kBlocks = 3000, kSettled = 1000;
    int crossings = 0;
    int16_t prev = 0;
    uint32_t minFill = ~0u, maxFill = 0, readAtSettle = 0;
    bool heard = false;
    for (int b = 0; b < kBlocks; b++) {
      produce(32040.0 * c.skew / 100.0);
      // The fill the renderer sees, just before it takes a block.
      uint32_t fill = dsp_available(dsp);
      if (b == kSettled) readAtSettle = dsp->ringRead;
      RtlRenderAudio(buf.data(), block, 1);
      if (b < 20)
        for (int i = 0; i < block; i++) heard = heard || buf[2 * i] != 0;
      if (b < kSettled) continue;
      minFill = std::min(minFill, fill);
      maxFill = std::max(maxFill, fill);
      for (int i = 0; i < block; i++) {
        int16_t s = buf[2 * i];
        if (prev < 0 && s >= 0) crossings++;
        prev = s;
      }
    }
    EXPECT_TRUE(heard) << "priming must end within the first 200 ms";
    EXPECT_EQ(trace->underflows, 0u);
    EXPECT_GT(minFill, kRenderTargetFill - 250);
    EXPECT_LT(maxFill, kRenderTargetFill + 250);
    double seconds = (kBlocks - kSettled) / 100.0;
    // Ring frames consumed per output frame: the nominal ratio times skew.
    double consumed = dsp->ringRead - readAtSettle;
    EXPECT_NEAR(consumed / (seconds * c.rate), 32040.0 * c.skew / c.rate, 32040.0 / c.rate * 1e-3);
    EXPECT_NEAR(crossings, kTone * c.skew * seconds, 2.0);
  }
}

// At 32,040 Hz with 2,136 frames buffered the step is exactly 1: a call of
// N frames needs N + 1.  The first call after priming fades in from 0 and
// its 64th frame reaches 63/64.
TEST_F(AudioSync, ExactlyTheFramesNeededRenderAllOneFewerUnderflows) {
  struct Case {
    int frames;
    bool underflow;
  } cases[] = {{2135, false}, {2136, true}, {2300, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    Fresh();
    DrainResetFade();
    PushConstant(dsp, kRenderTargetFill, 1000);
    std::vector<int16_t> buf(2 * c.frames, 0x7777);  // garbage that must not survive
    RtlRenderAudio(buf.data(), c.frames, 1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[2 * 63], 1000 * 63 / 64);
    EXPECT_EQ(buf[2 * 63 + 1], -1000 * 63 / 64);
    EXPECT_EQ(buf[2 * 64], 1000);
    EXPECT_EQ(trace->underflows, c.underflow ? 1u : 0u);
    if (!c.underflow) {
      EXPECT_EQ(dsp->ringRead, static_cast<uint32_t>(c.frames));
      EXPECT_EQ(buf[2 * (c.frames - 1)], 1000);
      continue;
    }
    // The 2,135 frames that can be interpolated play; then the held frame
    // fades out over 64 frames and the rest is silence.
    const int played = kRenderTargetFill - 1;
    EXPECT_EQ(trace->missing_frames, static_cast<uint64_t>(c.frames - played));
    EXPECT_EQ(buf[2 * (played - 1)], 1000);
    for (int k = 0; k < c.frames - played; k++) {
      int gain = k < 64 ? 63 - k : 0;
      ASSERT_EQ(buf[2 * (played + k)], 1000 * gain / 64) << k;
      ASSERT_EQ(buf[2 * (played + k) + 1], -1000 * gain / 64) << k;
    }
  }
}

// After an underflow the output stays silent while the ring refills, and
// resumes with a fresh fade-in once the target fill is buffered.
TEST_F(AudioSync, UnderflowPrimesAgainAndResumesWithAFadeIn) {
  DrainResetFade();
  PushConstant(dsp, kRenderTargetFill, 2000);
  std::vector<int16_t> buf(2 * 4000, 0x7777);
  RtlRenderAudio(buf.data(), 4000, 1);
  ASSERT_EQ(trace->underflows, 1u);
  uint32_t left = dsp_available(dsp);
  PushConstant(dsp, 1000, 2000);  // still short of the target
  std::fill(buf.begin(), buf.end(), int16_t(0x7777));
  RtlRenderAudio(buf.data(), 500, 1);
  for (int i = 0; i < 500; i++) ASSERT_EQ(buf[2 * i], 0) << i;
  EXPECT_EQ(dsp_available(dsp), left + 1000) << "priming consumes nothing";
  EXPECT_EQ(trace->primings, 1u);
  PushConstant(dsp, kRenderTargetFill, 2000);
  RtlRenderAudio(buf.data(), 500, 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[2 * 32], 2000 * 32 / 64);
  EXPECT_EQ(buf[2 * 100], 2000);
  EXPECT_EQ(trace->underflows, 1u);
}

// With no machine left once priming has ended, a render underflows into the
// held frame's fade and primes again; no ring is touched.
TEST_F(AudioSync, NoMachineAfterPrimingFadesOut) {
  DrainResetFade();
  PushConstant(dsp, kRenderTargetFill, 2000);
  std::vector<int16_t> buf(2 * 200, 0x7777);
  RtlRenderAudio(buf.data(), 200, 1);
  ASSERT_EQ(trace->underflows, 0u) << "priming ended";
  Apu *apu = g_snes->apu;
  g_snes->apu = nullptr;
  std::fill(buf.begin(), buf.end(), int16_t(0x7777));
  RtlRenderAudio(buf.data(), 200, 1);
  g_snes->apu = apu;
  EXPECT_EQ(trace->underflows, 1u);
  EXPECT_EQ(buf[0], 2000 * 63 / 64) << "the held frame fades";
  EXPECT_EQ(buf[2 * 199], 0);
}

// Leaving fast-forward drops the backlog down to the target and cross-fades
// over 128 frames from the last frame the device played.
TEST_F(AudioSync, LeavingFastForwardTrimsTheRingAndCrossFades) {
  DrainResetFade();
  PushConstant(dsp, 3000, 1000);
  std::vector<int16_t> buf(2 * 200);
  RtlRenderAudio(buf.data(), 200, 1);
  ASSERT_EQ(g_audio_last_output_l, 1000);
  RtlAudioSetFastForward(true);
  EXPECT_EQ(g_audio_fast_forward, 1);
  RtlAudioWaitForConsumer();  // must not block or call anything
  PushConstant(dsp, 4000, -3000);
  const uint32_t backlog = dsp_available(dsp);
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_fast_forward, 0);
  EXPECT_EQ(dsp_available(dsp), kRenderTargetFill);
  EXPECT_EQ(trace->fast_forward_frames, backlog - kRenderTargetFill) << "the trace counts the frames cut";
  EXPECT_EQ(g_audio_recovery_remaining, 128u);
  RtlRenderAudio(buf.data(), 200, 1);
  EXPECT_EQ(buf[0], (-3000 * 1 + 1000 * 127) / 128);
  EXPECT_EQ(buf[2 * 64], (-3000 * 65 + 1000 * 63) / 128);
  EXPECT_EQ(buf[2 * 127], -3000);
  EXPECT_EQ(buf[2 * 199], -3000);
  EXPECT_EQ(g_audio_recovery_remaining, 0u);
}

TEST_F(AudioSync, OutputRateOutsideTheDeviceRangeIsIgnored) {
  struct Case {
    int hz;
    double expect;
  } cases[] = {{7999, 32040}, {192001, 32040}, {8000, 8000}, {192000, 192000}, {-48000, 192000}};
  for (const Case &c : cases) {
    RtlSetAudioOutputRate(c.hz);
    EXPECT_EQ(RtlAudioOutputRate(), c.expect) << c.hz;
  }
}

// Guest-clock mode: seven port accesses (x 256) owe the audio unit 512
// cycles.  While the device is pulling samples (the ring's read count
// moves) nothing else is added; with no consumer for 250 ms wall-clock
// time adds at most 32 ms' worth.  The wall clock is the test's: it stands
// still but where the test moves it.
uint64_t s_pace_now;
uint64_t PaceNow() { return s_pace_now; }
struct PaceClock {
  // Far beyond any steady-clock reading an earlier case of the process
  // left in the pacing state, as real time would be.
  PaceClock() {
    s_pace_now = uint64_t(1) << 40;
    rtl_set_pace_clock_for_test(PaceNow);
  }
  ~PaceClock() { rtl_set_pace_clock_for_test(nullptr); }
};

TEST_F(AudioSync, CatchUpOwesCyclesForPortAccessesAndPacesWithoutAConsumer) {
  PaceClock clock;
  rtl_reset_host_pacing();
  rtl_accumulate_apu_catchup();  // notes the ring's read count
  PushConstant(dsp, 10, 0);
  dsp_advance(dsp, 1);
  g_snes->apuCatchupCycles = 0;
  trace.Mark();
  g_apu_pace_cycles_estimate += 7 * 256;
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(g_snes->apuCatchupCycles, 512.0);
  EXPECT_EQ(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate);
  EXPECT_EQ(g_apu_last_sync_master, g_cpu.master_clock);
  EXPECT_EQ(trace->pace_calls, 1u);
  EXPECT_EQ(trace->pace_flag, 1) << "paced by the consumer";
  EXPECT_EQ(trace->pace_sum, 0u);

  s_pace_now += 260;
  g_snes->apuCatchupCycles = 0;
  rtl_accumulate_apu_catchup();
  EXPECT_DOUBLE_EQ(g_snes->apuCatchupCycles, 32768.0) << "no new accesses; 260 ms clamps at 32 ms";
  EXPECT_EQ(trace->pace_calls, 2u);
  EXPECT_EQ(trace->pace_flag, 0);
  EXPECT_EQ(trace->pace_sum, 32768u);
}

// The audio lock is recursive on one thread and excludes the audio thread
// until the outermost release; the producer wait runs once after that
// release on the guest thread, never from inside itself, and not during
// fast-forward.
int g_waits;
void CountingWait() {
  g_waits++;
  RtlApuLock();  // a wait that touches audio state must not recurse
  RtlApuUnlock();
}
void RunNothing() {}

// True while thread `tid` of this process sleeps in the futex call, as a
// thread blocked on a mutex does (a woken one reads as running).
bool InFutexWait(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  return f >> call && call == SYS_futex;
}

TEST_F(AudioSync, LockNestsOnOneThreadExcludesAnotherAndWaitsOnceOnRelease) {
  std::atomic<bool> entered{false};
  std::atomic<pid_t> tid{0};
  RtlApuLock();
  RtlApuLock();
  std::thread other([&] {
    tid = pid_t(syscall(SYS_gettid));
    RtlApuLock();
    entered = true;
    RtlApuUnlock();
  });
  RtlApuUnlock();
  // The other thread either got in or sleeps on the lock.
  EXPECT_TRUE(skvtest::PollUntil([&] { return entered || (tid && InFutexWait(tid)); }));
  EXPECT_FALSE(entered) << "an inner release must keep the lock";
  RtlApuUnlock();
  other.join();
  EXPECT_TRUE(entered);

  table.title = "audiosync";
  table.run_frame = RunNothing;
  RtlRegisterGame(&table);
  RtlRunFrame(0);  // marks this thread as the guest thread
  RtlAudioSetProducerWait(CountingWait);
  g_waits = 0;
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(g_waits, 0);
  RtlApuUnlock();
  EXPECT_EQ(g_waits, 1);
  RtlAudioSetFastForward(true);
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(g_waits, 1);
  RtlAudioSetFastForward(false);
  int before = g_waits;
  std::thread audio([] {
    RtlApuLock();
    RtlApuUnlock();
  });
  audio.join();
  EXPECT_EQ(g_waits, before) << "only the guest thread waits";
}

}  // namespace

namespace {

// A conversion far from the audio unit's own count (more than 4,096 cycles
// behind it or more than 4,194,304 ahead) re-anchors onto the count instead
// of running the audio unit for millions of cycles; nearer results stand.
TEST_F(AudioSync, DriftingConversionReAnchorsOntoTheAudioCounter) {
  RtlApuUseMasterClock(true, 0);
  g_cpu.master_clock += 50 * 21477270ull;  // 50 s on: a large raw cycle
  struct Case {
    int64_t ahead;  // converted cycle minus the audio counter
    bool reanchors;
  } cases[] = {{-5000, true}, {-4096, false}, {-1000, false}, {4194304, false}, {4194305, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ahead);
    // Settle: whatever the offset, a counter equal to the result stays.
    g_snes->apu->cycles = 10000000;
    g_snes->apu->cycles = rtl_apu_read_last();
    uint64_t base = rtl_apu_read_last();
    ASSERT_EQ(base, g_snes->apu->cycles);
    uint64_t q = static_cast<uint64_t>(static_cast<int64_t>(base) - c.ahead);
    g_snes->apu->cycles = q;
    EXPECT_EQ(rtl_apu_read_last(), c.reanchors ? q : base);
    EXPECT_EQ(rtl_apu_read_last(), c.reanchors ? q : base) << "the new offset holds";
  }
}

// Observers: null and a ninth are refused, a repeat is accepted once,
// removal keeps the order, and a read passes through them in order until
// one claims it.
int g_seen[4];
int ObsA(uint16_t, uint8_t *v) { g_seen[0]++; *v = static_cast<uint8_t>(*v + 1); return 0; }
int ObsB(uint16_t, uint8_t *v) { g_seen[1]++; *v = static_cast<uint8_t>(*v * 2); return 1; }
int ObsC(uint16_t, uint8_t *v) { g_seen[2]++; *v = 0; return 0; }
template <int N>
int Filler(uint16_t, uint8_t *) { return 0; }
int WriteTaker(uint16_t a, uint8_t) { return a == 0x2141; }

TEST_F(AudioSync, PortObserversKeepOrderBoundAndClaim) {
  EXPECT_EQ(RtlAddApuPortReadObserver(nullptr), 0);
  EXPECT_EQ(RtlAddApuPortReadObserver(ObsA), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(ObsB), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(ObsC), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(ObsA), 1) << "already present";
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 5), 12) << "A then B claims; C never runs";
  EXPECT_EQ(g_seen[2], 0);
  EXPECT_EQ(RtlRemoveApuPortReadObserver(ObsB), 1);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 5), 0) << "A then C, in order";
  RtlApuPortReadObserver *fill[] = {Filler<0>, Filler<1>, Filler<2>, Filler<3>, Filler<4>, Filler<5>};
  for (RtlApuPortReadObserver *f : fill) EXPECT_EQ(RtlAddApuPortReadObserver(f), 1);
  EXPECT_EQ(RtlAddApuPortReadObserver(Filler<6>), 0) << "eight is the limit";
  EXPECT_EQ(RtlRemoveApuPortReadObserver(ObsB), 0);
  for (RtlApuPortReadObserver *f : fill) RtlRemoveApuPortReadObserver(f);
  RtlRemoveApuPortReadObserver(ObsA);
  RtlRemoveApuPortReadObserver(ObsC);
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 5), 5);

  EXPECT_FALSE(rtl_apu_port_observers_filter(0x2141, 1));
  EXPECT_EQ(RtlAddApuPortObserver(WriteTaker), 1);
  EXPECT_TRUE(rtl_apu_port_observers_filter(0x2141, 1));
  EXPECT_FALSE(rtl_apu_port_observers_filter(0x2140, 1));
  EXPECT_EQ(RtlRemoveApuPortObserver(WriteTaker), 1);
}

// Frame-boundary syncs run the audio unit under a budget.  In guest-clock
// mode it is 1,048,576 cycles in chunks of one frame: a target further
// ahead is given up with the timeout line, the audio unit stays behind by
// the rest, and the next boundary catches up.
void AnchorByAPortWrite() { RtlApuWrite(0x2141, 0x01); }
void NoGuestWork() {}

TEST_F(AudioSync, GuestClockFrameBoundaryGivesUpAfterItsBudget) {
  table.title = "audiosync";
  table.run_frame = AnchorByAPortWrite;  // the first scheduled write anchors guest time
  RtlRegisterGame(&table);
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  Apu *apu = g_snes->apu;
  const int64_t toApu = static_cast<int64_t>(apu->anchorApu) - static_cast<int64_t>(apu->anchorGuest);
  // Reached, or stopped just short before the audio CPU's next port access.
  ASSERT_NEAR(static_cast<double>(static_cast<int64_t>(apu->cycles) - toApu), double(kApuCyclesPerFrame), 16);

  table.run_frame = NoGuestWork;
  snes_frame_counter = 100;  // this boundary's target: frame 101
  uint64_t before = apu->cycles;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[apu] frame-boundary guest-clock sync timed out\n");
  EXPECT_EQ(apu->cycles - before, 0x100000u) << "the whole budget and no more";

  testing::internal::CaptureStderr();
  RtlRunFrame(0);  // frame 102: within one budget of where the unit stands
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  int64_t target = 102 * int64_t(kApuCyclesPerFrame) + toApu;
  EXPECT_NEAR(static_cast<double>(apu->cycles), static_cast<double>(target), 16);
}

// In master-clock mode the boundary's budget (16,777,216 cycles) is larger
// than the furthest target the drift guard lets through (4,194,304 ahead),
// so even that target is reached without a timeout, where a port sync's
// budget would fall one cycle short.
TEST_F(AudioSync, MasterClockFrameBoundaryReachesTheFurthestTargetTheGuardAllows) {
  table.title = "audiosync";
  table.run_frame = NoGuestWork;
  RtlRegisterGame(&table);
  RtlApuUseMasterClock(true, 0);
  Apu *apu = g_snes->apu;
  g_cpu.master_clock += 50 * 21477270ull;
  apu->cycles = 10000000;
  apu->cycles = rtl_apu_read_last();  // settle the offset onto this clock
  uint64_t target = rtl_apu_read_last();
  ASSERT_EQ(target, apu->cycles);
  apu->cycles = target - 4194304;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(apu->cycles, target);
  EXPECT_LT(apu->cycles, target + 16);
}

// Run-ahead frames must leave no sound behind: the DSP stops writing the
// ring while they run, and the producer never waits on them.
TEST_F(AudioSync, SpeculativeFramesSuppressOutputAndNeverWait) {
  table.title = "audiosync";
  table.run_frame = AdvanceOneFrame;
  RtlRegisterGame(&table);
  RtlRunFrame(0);  // marks this thread as the guest thread
  RtlAudioSetProducerWait(CountingWait);
  g_waits = 0;
  RtlSetSpeculativeFrame(true);
  uint32_t before = dsp->ringWrite;
  RtlApuLock();
  apu_runCycles(g_snes->apu, 3200);
  RtlApuUnlock();
  EXPECT_EQ(dsp->ringWrite, before);
  EXPECT_EQ(g_waits, 0);
  RtlSetSpeculativeFrame(false);
  EXPECT_EQ(g_waits, 1);
  RtlApuLock();
  apu_runCycles(g_snes->apu, 3200);  // 100 output frames of 32 cycles
  RtlApuUnlock();
  EXPECT_NEAR(dsp->ringWrite - before, 100, 1);
}

}  // namespace
