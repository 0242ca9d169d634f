// The APU container: timers, the SPC700's view of the ports and registers,
// the main-CPU port-write queue in both timing modes, chunked runs against
// cycle-by-cycle stepping, the boot program's transfer protocol driven as a
// main CPU would drive it, and the snapshot section.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp_sound_test_util.h"
#include "support/test_stream.h"
#include "apu/apu.h"

namespace {

// Restores the process-wide settings a test changes, and the timer phase
// variable some tests set.
struct EnvGuard : dsptest::EnvGuard {
  ~EnvGuard() { unsetenv("DIDEDIRORO_SPC_TIMER_PHASE"); }
};

// A reset APU; with code, the SPC700 starts it at $0200 on the next cycle.
struct Rig {
  Apu *apu;
  explicit Rig(const std::vector<uint8_t> &code = {}) {
    apu = apu_init();
    apu_reset(apu);
    if (!code.empty()) {
      memcpy(apu->ram + 0x200, code.data(), code.size());
      apu->spc->pc = 0x200;
      apu->opcodeCyclesLeft = 0;
    }
  }
  ~Rig() { apu_free(apu); }
};

void runStepped(Apu *apu, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) apu_cycle(apu);
}

// ---- timers -------------------------------------------------------------------

// Timers 0/1 tick every 128 cycles, timer 2 every 16; the output counts
// target matches in four bits.  Timer phase 0: the first tick on cycle 1.
TEST(ApuTimers, DividersTargetsAndOutput) {
  EnvGuard env;
  setenv("DIDEDIRORO_SPC_TIMER_PHASE", "0", 1);
  struct Case {
    int timer;
    uint8_t target;
    uint32_t cycles;
    uint8_t output, stage;
  } cases[] = {
      {0, 1, 128 * 5, 5, 0},
      {1, 2, 128 * 3, 1, 1},
      {0, 1, 128 * 5 + 1, 6, 0},  // cycle 641 is the sixth tick
      {2, 1, 16 * 5, 5, 0},
      {2, 3, 16 * 10, 3, 1},
      {2, 1, 16 * 17, 1, 0},      // the output wraps at 16
      {2, 0, 16 * 255, 0, 255},   // target 0 divides by 256
      {2, 0, 16 * 256, 1, 0},
  };
  for (bool stepped : {false, true}) {
    for (const Case &c : cases) {
      Rig r;
      ApuTimer *t = &r.apu->timer[c.timer];
      t->enabled = 1;
      t->target = c.target;
      if (stepped)
        runStepped(r.apu, c.cycles);
      else
        apu_runCycles(r.apu, c.cycles);
      EXPECT_EQ(t->output, c.output) << "timer " << c.timer << " target " << int(c.target) << " after "
                                     << c.cycles << (stepped ? " stepped" : " chunked");
      EXPECT_EQ(t->stage, c.stage) << "timer " << c.timer << " after " << c.cycles;
    }
  }
}

TEST(ApuTimers, StartPhaseAndDisabledTimer) {
  EnvGuard env;
  apu_env()->accessCycles = 1;
  Rig r;  // default phase 1 with access-cycle timing: the first tick after 128 / 16 cycles
  EXPECT_EQ(r.apu->timer[0].countdown, 127);
  EXPECT_EQ(r.apu->timer[2].countdown, 15);
  r.apu->timer[0].enabled = 1;
  r.apu->timer[0].target = 1;
  apu_runCycles(r.apu, 127);
  EXPECT_EQ(r.apu->timer[0].output, 0);
  apu_runCycles(r.apu, 1);
  EXPECT_EQ(r.apu->timer[0].output, 1);
  // A disabled timer's countdown runs on; its stages stay.
  EXPECT_EQ(r.apu->timer[1].countdown, 127);
  EXPECT_EQ(r.apu->timer[1].stage, 0);

  setenv("DIDEDIRORO_SPC_TIMER_PHASE", "0", 1);
  apu_reset(r.apu);
  for (int t = 0; t < 3; t++) {
    r.apu->timer[t].enabled = 1;
    r.apu->timer[t].target = 1;
  }
  apu_cycle(r.apu);
  for (int t = 0; t < 3; t++) EXPECT_EQ(r.apu->timer[t].output, 1) << "timer " << t;
}

TEST(ApuTimers, ControlWriteEnablesAndClears) {
  Rig r;
  ApuTimer *t = &r.apu->timer[0];
  t->stage = 3;
  t->output = 7;
  t->countdown = 40;
  apu_cpuWrite(r.apu, 0xF1, 0x01);  // enabling clears stage and output, not the countdown
  EXPECT_EQ(t->enabled, 1);
  EXPECT_EQ(t->stage, 0);
  EXPECT_EQ(t->output, 0);
  EXPECT_EQ(t->countdown, 40);
  t->stage = 3;
  t->output = 7;
  apu_cpuWrite(r.apu, 0xF1, 0x01);  // already enabled: nothing cleared
  EXPECT_EQ(t->stage, 3);
  EXPECT_EQ(t->output, 7);
  apu_cpuWrite(r.apu, 0xF1, 0x00);
  EXPECT_EQ(t->enabled, 0);
  EXPECT_EQ(t->output, 7);
  EXPECT_EQ(r.apu->iplMapped, 0);  // bit 7 clear unmaps the boot program
}

// The output is read-to-clear, also within one instruction.
TEST(ApuTimers, OutputClearsOnRead) {
  Rig r({0x89, 0xFD, 0xFD,  // ADC $FD,$FD: reads $FD as source, then as destination
         0xE4, 0xFE,        // MOV A,$FE
         0xC4, 0x10,        // MOV $10,A
         0xE4, 0xFE,        // MOV A,$FE
         0xC4, 0x11,        // MOV $11,A
         0xEF});
  r.apu->timer[0].output = 9;
  r.apu->timer[1].output = 6;
  r.apu->spc->a = 0;
  apu_runCycles(r.apu, 6);
  EXPECT_EQ(r.apu->ram[0xFD], 9);  // 9 + 0: the second read saw the cleared counter
  EXPECT_EQ(r.apu->timer[0].output, 0);
  apu_runCycles(r.apu, 30);
  EXPECT_EQ(r.apu->ram[0x10], 6);
  EXPECT_EQ(r.apu->ram[0x11], 0);
}

// ---- registers and ports --------------------------------------------------------

TEST(ApuBus, PortsAndRegistersFromTheSpcSide) {
  Rig r;
  Apu *apu = r.apu;
  apu->spc->accessCycle = 0;
  for (int p = 0; p < 4; p++) apu_writePortNow(apu, uint8_t(p), uint8_t(0x10 + p));
  for (int p = 0; p < 4; p++) EXPECT_EQ(apu_cpuRead(apu, uint16_t(0xF4 + p)), 0x10 + p);
  apu_cpuWrite(apu, 0xF6, 0x99);
  EXPECT_EQ(apu->portOut[2], 0x99);
  EXPECT_EQ(apu_cpuRead(apu, 0xF6), 0x12) << "the two directions are separate";
  EXPECT_EQ(apu->ram[0xF6], 0x99) << "a register write lands in RAM too";
  apu_cpuWrite(apu, 0xF8, 0x5A);
  apu_cpuWrite(apu, 0xF9, 0xA5);
  EXPECT_EQ(apu_cpuRead(apu, 0xF8), 0x5A);
  EXPECT_EQ(apu_cpuRead(apu, 0xF9), 0xA5);
  for (uint16_t a : {0xF0, 0xF1, 0xFA, 0xFB, 0xFC}) EXPECT_EQ(apu_cpuRead(apu, a), 0) << std::hex << a;

  apu_cpuWrite(apu, 0xF1, 0x90);  // clear ports 0/1 (and unmap the boot program)
  EXPECT_EQ(apu->portIn[0], 0);
  EXPECT_EQ(apu->portIn[1], 0);
  EXPECT_EQ(apu->portIn[2], 0x12);
  EXPECT_EQ(apu->iplMapped, 1);
  apu_cpuWrite(apu, 0xF1, 0x20);
  EXPECT_EQ(apu->portIn[2], 0);
  EXPECT_EQ(apu->portIn[3], 0);

  // The boot program lies over RAM only while mapped.
  apu->ram[0xFFC0] = 0x77;
  apu_cpuWrite(apu, 0xF1, 0x80);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), kApuBootRom[0]);
  apu_cpuWrite(apu, 0xF1, 0x00);
  EXPECT_EQ(apu_cpuRead(apu, 0xFFC0), 0x77);

  // S-DSP registers through $F2/$F3; addresses $80-$FF reach RAM only.
  apu_cpuWrite(apu, 0xF2, 0x2C);
  apu_cpuWrite(apu, 0xF3, 0x44);
  EXPECT_EQ(apu->dsp->regs[0x2C], 0x44);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x44);
  apu_cpuWrite(apu, 0xF2, 0xAC);
  EXPECT_EQ(apu_cpuRead(apu, 0xF3), 0x44) << "reads mirror $00-$7F";
  apu_cpuWrite(apu, 0xF3, 0x55);
  EXPECT_EQ(apu->dsp->regs[0x2C], 0x44);
  EXPECT_EQ(apu->ram[0xF3], 0x55);
  EXPECT_EQ(apu_cpuRead(apu, 0xF2), 0xAC);
}

// ---- port-write queue -----------------------------------------------------------------

TEST(ApuQueue, ExplicitDueTimesKeepTimeOrder) {
  Rig r({0x2F, 0xFE});  // BRA to itself: no port reads that could apply writes early
  Apu *apu = r.apu;
  apu_runCycles(apu, 100);
  ASSERT_EQ(apu->cycles, 100u);
  ASSERT_EQ(apu_enqueuePortWriteAt(apu, 0, 0x01, 150), 1);
  ASSERT_EQ(apu_enqueuePortWriteAt(apu, 1, 0x02, 120), 1);
  ASSERT_EQ(apu_enqueuePortWriteAt(apu, 2, 0x03, 150), 1);  // equal due: after the first
  ASSERT_EQ(apu_enqueuePortWriteAt(apu, 3, 0x04, 40), 1);   // in the past: due now
  ASSERT_EQ(apu_portQueueDepth(apu), 4u);
  const ApuPortWrite *q = apu->portQueue;
  EXPECT_EQ(q[0].due, 100u);
  EXPECT_EQ(q[0].value, 0x04);
  EXPECT_EQ(q[1].value, 0x02);
  EXPECT_EQ(q[2].value, 0x01);
  EXPECT_EQ(q[3].value, 0x03);
  EXPECT_EQ(apu->lastDue, 150u);
  apu_cycle(apu);
  EXPECT_EQ(apu->portIn[3], 0x04);
  apu_runCycles(apu, 19);  // the write due at 120 applies as cycle 120 starts
  EXPECT_EQ(apu->portIn[1], 0x00);
  apu_cycle(apu);
  EXPECT_EQ(apu->portIn[1], 0x02);
  EXPECT_EQ(apu_runUntilPortQueueEmpty(apu, 1000), 1);
  EXPECT_EQ(apu->portIn[0], 0x01);
  EXPECT_EQ(apu->portIn[2], 0x03);
  EXPECT_GE(apu->cycles, 150u);
}

TEST(ApuQueue, FullAtOneThousandTwentyFour) {
  Rig r;
  for (int mode = 0; mode < 2; mode++) {
    apu_clearPortQueue(r.apu);
    for (uint32_t i = 0; i < kApuQueueSize; i++) {
      int ok = mode ? apu_schedulePortWrite(r.apu, 0, uint8_t(i), i) : apu_enqueuePortWriteAt(r.apu, 0, uint8_t(i), i);
      ASSERT_EQ(ok, 1) << i;
    }
    EXPECT_EQ(apu_enqueuePortWriteAt(r.apu, 0, 0xFF, 5000), 0);
    EXPECT_EQ(apu_schedulePortWrite(r.apu, 0, 0xFF, 5000), 0);
    EXPECT_EQ(apu_portQueueDepth(r.apu), kApuQueueSize);
  }
  // Stepping drains it and makes room again.
  apu_cycle(r.apu);
  EXPECT_LT(apu_portQueueDepth(r.apu), kApuQueueSize);
  EXPECT_EQ(apu_schedulePortWrite(r.apu, 0, 0xFF, 5000), 1);
}

TEST(ApuQueue, GuestClockWritesNeverReorder) {
  Rig r;
  Apu *apu = r.apu;
  ASSERT_EQ(apu_schedulePortWrite(apu, 0, 1, 1000), 1);  // anchors guest 1000 at cycle 0
  ASSERT_EQ(apu_schedulePortWrite(apu, 0, 2, 1300), 1);
  EXPECT_EQ(apu->portQueue[1].due, 300u);
  ASSERT_EQ(apu_schedulePortWrite(apu, 1, 3, 500), 1);  // guest time went backwards
  EXPECT_GE(apu->portQueue[2].due, apu->portQueue[1].due);
  EXPECT_EQ(apu->anchorGuest, 500u);
  EXPECT_EQ(apu->anchorApu, 0u);
}

// The APU is ahead of the mapped guest time: the write is due at once; a lag
// of up to 64 cycles keeps the anchor (with access-cycle timing).
TEST(ApuQueue, LagMovesAnchorOnlyWhenLarge) {
  EnvGuard env;
  struct Case {
    bool accessCycles;
    uint64_t lag;
    bool moves;
  } cases[] = {{true, 40, false}, {true, 64, false}, {true, 100, true}, {false, 40, true}};
  for (const Case &c : cases) {
    apu_env()->accessCycles = c.accessCycles;
    Rig r;
    Apu *apu = r.apu;
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 1, 0), 1);  // anchor: guest 0 = cycle 0
    apu_runCycles(apu, 500);
    ASSERT_EQ(apu_schedulePortWrite(apu, 0, 2, 500 - c.lag), 1);
    EXPECT_EQ(apu->portQueue[1].due, 500u) << "lag " << c.lag;
    EXPECT_EQ(apu->anchorApu, c.moves ? 500u : 0u) << "lag " << c.lag << " access cycles " << c.accessCycles;
    EXPECT_EQ(apu->anchorGuest, c.moves ? 500 - c.lag : 0u) << "lag " << c.lag;
  }
}

TEST(ApuQueue, RunToGuestCycleNeedsAnAnchor) {
  Rig r;
  EXPECT_EQ(apu_runToGuestCycle(r.apu, 10000, 100000), 1);
  EXPECT_EQ(r.apu->cycles, 0u);
  ASSERT_EQ(apu_schedulePortWrite(r.apu, 0, 1, 2000), 1);
  EXPECT_EQ(apu_runToGuestCycle(r.apu, 1999, 100000), 1);  // before the anchor
  EXPECT_EQ(r.apu->cycles, 0u);
  EXPECT_EQ(apu_runToGuestCycle(r.apu, 3000, 500), 0);  // budget too small
  EXPECT_EQ(r.apu->cycles, 500u);
  EXPECT_EQ(r.apu->stopArmed, 0);
  EXPECT_EQ(apu_runToGuestCycle(r.apu, 3000, 100000), 1);
  EXPECT_GE(r.apu->cycles + 16, 1000u);  // may stop short of a port read beyond the target
  EXPECT_LE(r.apu->cycles, 1000u);
}

// A port read sees a queued write due by its own access cycle; the run stops
// before an instruction whose port access lies beyond the target.
TEST(ApuQueue, PortReadTimingAndStopBeforeAccess) {
  struct Case {
    uint64_t due;
    uint8_t seen;
  } cases[] = {{22, 0x77}, {23, 0x00}};
  for (const Case &c : cases) {
    std::vector<uint8_t> code(10, 0x00);  // ten NOPs: the read instruction starts at cycle 20
    code.insert(code.end(), {0xE4, 0xF4,   // MOV A,$F4   (port read on access cycle 2)
                             0xC4, 0x00,   // MOV $00,A
                             0xEF});
    Rig r(code);
    Apu *apu = r.apu;
    EXPECT_EQ(apu_runThroughCycle(apu, 21, 1000), 1);
    EXPECT_EQ(apu->cycles, 20u) << "held before the read at cycle 22";
    EXPECT_EQ(apu->spc->pc, 0x20A);
    ASSERT_EQ(apu_enqueuePortWriteAt(apu, 0, 0x77, c.due), 1);
    EXPECT_EQ(apu_runThroughCycle(apu, 40, 1000), 1);
    EXPECT_EQ(apu->ram[0], c.seen) << "due " << c.due;
    EXPECT_EQ(apu->stopArmed, 0);
    EXPECT_EQ(apu->stopped, 0);
  }
}

TEST(ApuQueue, ScheduleImageRoundTrips) {
  Rig r;
  Apu *apu = r.apu;
  apu_runCycles(apu, 77);
  apu_schedulePortWrite(apu, 1, 0x11, 5);
  apu_schedulePortWrite(apu, 2, 0x22, 90);
  std::vector<uint8_t> image(kApuPortScheduleBytes, 0xEE);
  apu_port_sched_save(apu, image.data());
  EXPECT_EQ(image[16432], 1);  // anchorValid
  EXPECT_EQ(image[16439], 0);  // padding
  uint32_t write;
  memcpy(&write, &image[16388], 4);
  EXPECT_EQ(write, 2u);

  Rig other;
  apu_port_sched_restore(other.apu, image.data());
  EXPECT_EQ(other.apu->cycles, 77u);
  EXPECT_EQ(apu_portQueueDepth(other.apu), 2u);
  EXPECT_EQ(other.apu->portQueue[1].due, apu->portQueue[1].due);
  EXPECT_EQ(other.apu->anchorGuest, 5u);
  EXPECT_EQ(other.apu->lastDue, apu->lastDue);
  apu_port_sched_restore(other.apu, nullptr);  // nothing happens
  apu_port_sched_save(nullptr, image.data());
  EXPECT_EQ(apu_portQueueDepth(other.apu), 2u);
}

// ---- chunked runs ------------------------------------------------------------------------

// Timers, ports and S-DSP registers in a loop, with port writes queued.
const std::vector<uint8_t> kBusyLoop = {
    0x8F, 0x07, 0xF1,  // 0200  mov $F1,#$07       timers on
    0x8F, 0x03, 0xFA,  // 0203  mov $FA,#$03
    0x8F, 0x05, 0xFB,  // 0206  mov $FB,#$05
    0x8F, 0x02, 0xFC,  // 0209  mov $FC,#$02
    0x8F, 0x04, 0x11,  // 020C  mov $11,#$04       pointer $0400
    0xE4, 0xFD,        // 020F  loop: mov a,$FD
    0x84, 0xFE,        // 0211  adc a,$FE
    0x84, 0xFF,        // 0213  adc a,$FF
    0x84, 0xF4,        // 0215  adc a,$F4
    0xC4, 0xF5,        // 0217  mov $F5,a
    0x8F, 0x0C, 0xF2,  // 0219  mov $F2,#$0C
    0xC4, 0xF3,        // 021C  mov $F3,a
    0xE4, 0xF3,        // 021E  mov a,$F3
    0xD7, 0x10,        // 0220  mov [$10]+y,a
    0xFC,              // 0222  inc y
    0x2F, 0xEA,        // 0223  bra loop
};

// Long stretches without a timer access between reads of all three, a new
// divisor for timer 1 and timer 1 switched off and on again.
const std::vector<uint8_t> kTimerLoop = {
    0x8F, 0x03, 0xFA,  // 0200  mov $FA,#$03
    0x8F, 0x07, 0xF1,  // 0203  mov $F1,#$07       timers on
    0x8F, 0x04, 0x11,  // 0206  mov $11,#$04       pointer $0400
    0xCD, 0x30,        // 0209  loop: mov x,#$30
    0x1D,              // 020B  d: dec x
    0xD0, 0xFD,        // 020C  bne d
    0xE4, 0xFD,        // 020E  mov a,$FD
    0x84, 0xFE,        // 0210  adc a,$FE
    0x84, 0xFF,        // 0212  adc a,$FF
    0xD7, 0x10,        // 0214  mov [$10]+y,a
    0xFC,              // 0216  inc y
    0xC4, 0xFB,        // 0217  mov $FB,a          timer 1's divisor
    0x8F, 0x05, 0xF1,  // 0219  mov $F1,#$05       timer 1 off
    0xCD, 0x08,        // 021C  mov x,#$08
    0x1D,              // 021E  d2: dec x
    0xD0, 0xFD,        // 021F  bne d2
    0x8F, 0x07, 0xF1,  // 0221  mov $F1,#$07       and on: stage and output cleared
    0x2F, 0xE3,        // 0224  bra loop
};

void expectSameState(const Apu *a, const Apu *b, const char *what, uint64_t at) {
  ASSERT_EQ(a->cycles, b->cycles) << what;
  EXPECT_EQ(memcmp(a->ram, b->ram, sizeof a->ram + kApuRegisterBlockBytes), 0) << what << " at " << at;
  EXPECT_EQ(memcmp(a->timerCaughtUp, b->timerCaughtUp, 4), 0) << what << " at " << at;
  EXPECT_EQ(memcmp(&a->spc->a, &b->spc->a, 22), 0) << what << " at " << at;
  EXPECT_EQ(a->queueRead, b->queueRead) << what << " at " << at;
  EXPECT_EQ(a->dsp->ringWrite, b->dsp->ringWrite) << what << " at " << at;
  EXPECT_EQ(a->dsp->clock.step, b->dsp->clock.step) << what << " at " << at;
}

// Runs of 1 to 70 cycles and now and then up to 700, against one cycle at a
// time, in each timing mode.
TEST(ApuRun, ChunkedRunMatchesStepping) {
  EnvGuard env;
  for (int config = 0; config < 8; config++) {
    apu_env()->accessCycles = config & 1;
    dsp_env()->perClock = config >> 1 & 1;
    const std::vector<uint8_t> &program = config & 4 ? kTimerLoop : kBusyLoop;
    const char *what[] = {"no access cycles, per-sample", "access cycles, per-sample",
                          "no access cycles, per-clock", "access cycles, per-clock"};
    SCOPED_TRACE(config & 4 ? "timer loop" : "busy loop");
    Rig stepped(program), chunked(program);
    for (uint32_t i = 0; i < 200; i++) {
      apu_enqueuePortWriteAt(stepped.apu, 0, uint8_t(i * 7), 13 + i * 37);
      apu_enqueuePortWriteAt(chunked.apu, 0, uint8_t(i * 7), 13 + i * 37);
    }
    uint32_t seed = 12345;
    while (stepped.apu->cycles < 8000) {
      seed = seed * 1103515245 + 12345;
      uint32_t n = 1 + (seed >> 16) % ((seed >> 8 & 7) == 0 ? 700 : 70);
      runStepped(stepped.apu, n);
      apu_runCycles(chunked.apu, n);
      expectSameState(stepped.apu, chunked.apu, what[config & 3], stepped.apu->cycles);
      if (HasFailure()) return;
    }
    EXPECT_GT(stepped.apu->dsp->ringWrite, 200u) << what[config & 3];
    EXPECT_GT(stepped.apu->queueRead, 150u) << what[config & 3];
  }
}

// ---- boot program ---------------------------------------------------------------------------

// The main CPU's side of the boot protocol, through the port-write queue in
// either timing mode; `now` is the main CPU's time in APU cycles.
struct MainCpu {
  Apu *apu;
  bool guestClock;
  uint64_t now;

  void sync() {
    if (guestClock)
      ASSERT_EQ(apu_runToGuestCycle(apu, now, 1u << 20), 1);
    else
      ASSERT_EQ(apu_runThroughCycle(apu, now, 1u << 20), 1);
  }
  void write(uint8_t port, uint8_t value) {
    now += 12;
    sync();
    while (!(guestClock ? apu_schedulePortWrite(apu, port, value, now)
                        : apu_enqueuePortWriteAt(apu, port, value, now)))
      apu_cycle(apu);
  }
  bool waitPort0(uint8_t value) {
    for (int i = 0; i < 20000; i++) {
      now += 10;
      sync();
      if (apu->portOut[0] == value) return true;
    }
    return false;
  }
  // One command: address, then port 1 = command, port 0 = kick.
  bool command(uint16_t address, uint8_t cmd, uint8_t kick) {
    write(2, uint8_t(address));
    write(3, uint8_t(address >> 8));
    write(1, cmd);
    write(0, kick);
    return waitPort0(kick);
  }
  // Returns the kick for the next command.
  uint8_t block(uint16_t address, const std::vector<uint8_t> &data, uint8_t kick) {
    EXPECT_TRUE(command(address, 1, kick));
    for (size_t i = 0; i < data.size(); i++) {
      write(1, data[i]);
      write(0, uint8_t(i));
      if (!waitPort0(uint8_t(i))) {
        ADD_FAILURE() << "no echo of index " << i;
        return 0;
      }
    }
    uint8_t next = uint8_t(data.size() - 1 + 2);
    return next ? next : 1;
  }
};

const std::vector<uint8_t> kUploadedProgram = {
    0xE5, 0x2B, 0x05,  // 0200  mov a,!$052B        last data byte
    0xC5, 0xF6, 0x00,  // 0203  mov !$00F6,a        -> port 2
    0xE5, 0x00, 0x04,  // 0206  mov a,!$0400
    0x9F,              // 0209  xcn a
    0xC4, 0xF5,        // 020A  mov $F5,a           -> port 1
    0x9D,              // 020C  mov x,sp
    0xD8, 0xF7,        // 020D  mov $F7,x           -> port 3: SP as the loader left it
    0x8F, 0x5A, 0xF4,  // 020F  mov $F4,#$5A        done
    0xEF,              // 0212  sleep
};

TEST(ApuBootProgram, TransfersBlocksAndRunsThem) {
  for (bool guestClock : {false, true}) {
    Rig r;
    Apu *apu = r.apu;
    EXPECT_EQ(apu_waitForTransferReady(apu, 0, 0, 10), 0) << "the loader clears memory first";
    ASSERT_EQ(apu_waitForTransferReady(apu, 0, 0, 20000), 1);
    EXPECT_EQ(apu->portOut[0], 0xAA);
    EXPECT_EQ(apu->portOut[1], 0xBB);

    std::vector<uint8_t> data(300);  // crosses a page and wraps the 8-bit index
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 13 + 7);
    MainCpu cpu{apu, guestClock, apu->cycles};
    uint8_t kick = cpu.block(0x0200, kUploadedProgram, 0xCC);
    kick = cpu.block(0x0400, data, kick);
    ASSERT_TRUE(cpu.command(0x0200, 0, kick)) << "jump command not acknowledged";
    for (int i = 0; i < 100 && !apu->spc->halted; i++) {
      cpu.now += 100;
      cpu.sync();
    }
    ASSERT_EQ(apu->spc->halted, 1) << (guestClock ? "guest clock" : "master clock");
    EXPECT_EQ(memcmp(apu->ram + 0x0200, kUploadedProgram.data(), kUploadedProgram.size()), 0);
    EXPECT_EQ(memcmp(apu->ram + 0x0400, data.data(), data.size()), 0);
    EXPECT_EQ(apu->portOut[0], 0x5A);
    EXPECT_EQ(apu->portOut[1], uint8_t(data[0] >> 4 | data[0] << 4));
    EXPECT_EQ(apu->portOut[2], data[299]);
    EXPECT_EQ(apu->portOut[3], 0xEF);
  }
}

TEST(ApuBootProgram, DirectUploadHandsOverToEntry) {
  Rig r;
  Apu *apu = r.apu;
  ASSERT_EQ(apu_waitForTransferReady(apu, 1, 0x33, 20000), 1);
  EXPECT_EQ(apu->portIn[1], 0x33) << "the held value is asserted";
  apu_clearPortQueue(apu);
  memcpy(apu->ram + 0x0200, kUploadedProgram.data(), kUploadedProgram.size());
  apu->ram[0x0400] = 0x12;
  EXPECT_EQ(apu_finishHleTransfer(apu, 0x0200, 5), 0) << "budget too small";
  ASSERT_EQ(apu_finishHleTransfer(apu, 0x0200, 1000), 1);
  for (int p = 0; p < 4; p++) EXPECT_EQ(apu->portIn[p], 0) << p;
  apu_runCycles(apu, 200);
  EXPECT_EQ(apu->spc->halted, 1);
  EXPECT_EQ(apu->portOut[1], 0x21);
  EXPECT_EQ(apu->portOut[0], 0x5A);
}

// ---- snapshot -----------------------------------------------------------------------------------


TEST(ApuSnapshot, SectionSizesAndOrder) {
  Rig r;
  std::vector<uint8_t> bytes;
  auto save = skvtest::SavingStream(bytes);
  apu_saveload(r.apu, &save.base);
  EXPECT_EQ(save.sizes, (std::vector<size_t>{65576, 3, 1, 33664, 8, 4, 8, 588, 15, 7}));
  EXPECT_EQ(bytes.size(), 99874u);
  EXPECT_EQ(bytes[65536], 1) << "iplMapped opens the register block";
}

// A restored APU goes on exactly as the original.
TEST(ApuSnapshot, RoundTripContinuesIdentically) {
  Rig a(kBusyLoop);
  apu_runCycles(a.apu, 3001);  // mid-instruction, with catch-up counts in flight
  std::vector<uint8_t> bytes;
  auto save = skvtest::SavingStream(bytes);
  apu_saveload(a.apu, &save.base);

  Rig b;
  auto load = skvtest::LoadingStream(bytes);
  apu_saveload(b.apu, &load.base);
  EXPECT_EQ(load.pos, 99874u);
  b.apu->cycles = a.apu->cycles;  // carried by the runtime's residue, not the snapshot
  apu_runCycles(a.apu, 2000);
  apu_runCycles(b.apu, 2000);
  expectSameState(a.apu, b.apu, "after load", a.apu->cycles);
  EXPECT_EQ(memcmp(a.apu->dsp->ring, b.apu->dsp->ring, sizeof a.apu->dsp->ring), 0);
}

// Reports and bug dumps name the audio timekeeper by this text.
TEST(ApuReport, TimeIsKeptNatively) { EXPECT_STREQ(apu_time_implementation(), "NATIVE"); }

}  // namespace
