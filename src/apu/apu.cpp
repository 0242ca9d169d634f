// APU container.
//
// Map: boot program; settings; lifecycle; timers; the SPC700's bus; one cycle
// and chunked runs; the port-write queue and the run-to-time functions; the
// snapshot section and the queue image; direct-upload support.
//
// Sub-instruction timing: the SPC700 executes a whole instruction at its
// first cycle.  An access that must see the timers, the per-clock S-DSP or a
// queued port write at its own cycle brings them forward to that access
// cycle first (`timerCaughtUp`, `dspCaughtUp`); the per-cycle work then skips
// what was already done, so each is stepped exactly once per APU cycle.
#include "apu/apu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/audio_trace_hooks.h"

static_assert(offsetof(Apu, iplMapped) == offsetof(Apu, ram) + 65536);
static_assert(offsetof(Apu, sampleClock) - offsetof(Apu, iplMapped) == 4);
static_assert(offsetof(Apu, portIn) - offsetof(Apu, iplMapped) == 8);
static_assert(offsetof(Apu, portOut) - offsetof(Apu, iplMapped) == 14);
static_assert(offsetof(Apu, timer) - offsetof(Apu, iplMapped) == 18);
static_assert(offsetof(Apu, opcodeCyclesLeft) - offsetof(Apu, iplMapped) == 33);
static_assert(offsetof(Apu, portQueue) - offsetof(Apu, iplMapped) == kApuRegisterBlockBytes);
static_assert(kApuSaveBytes == 99874);

// ---- boot program -------------------------------------------------------------
//
// Our own loader for the console's boot protocol.  It clears $01-$EF, sets
// SP = $EF, shows the ready signature $AA/$BB on ports 0/1 and waits for $CC
// on port 0.  A command is then: address on ports 2/3, port 1 non-zero for a
// block (zero to jump to the address), port 0 the kick value, which the
// loader echoes.  Block bytes come as data on port 1 and a running index
// (from 0, mod 256) on port 0, each echoed once stored; a port 0 value ahead
// of the index ((index - port 0) negative) is the next command.  The jump
// leaves A = Y = 0, X = 0 and SP = $EF.
const uint8_t kApuBootRom[64] = {
    0xCD, 0xEF,        // FFC0  mov x,#$EF
    0xBD,              // FFC2  mov sp,x
    0xE8, 0x00,        // FFC3  mov a,#$00
    0xC6,              // FFC5  clear: mov (x),a
    0x1D,              // FFC6  dec x
    0xD0, 0xFC,        // FFC7  bne clear
    0x8F, 0xAA, 0xF4,  // FFC9  mov $F4,#$AA        ready signature
    0x8F, 0xBB, 0xF5,  // FFCC  mov $F5,#$BB
    0x78, 0xCC, 0xF4,  // FFCF  kick: cmp $F4,#$CC
    0xD0, 0xFB,        // FFD2  bne kick
    0xBA, 0xF6,        // FFD4  cmd: movw ya,$F6     address from ports 2/3
    0xDA, 0x00,        // FFD6  movw $00,ya
    0xBA, 0xF4,        // FFD8  movw ya,$F4          A = kick, Y = command
    0xC4, 0xF4,        // FFDA  mov $F4,a            echo the kick
    0xDD,              // FFDC  mov a,y
    0xF0, 0x19,        // FFDD  beq run
    0xEB, 0xF4,        // FFDF  first: mov y,$F4     wait for index 0
    0xD0, 0xFC,        // FFE1  bne first
    0x7E, 0xF4,        // FFE3  byte: cmp y,$F4
    0xD0, 0x0D,        // FFE5  bne other
    0xE4, 0xF5,        // FFE7  mov a,$F5            data
    0xCB, 0xF4,        // FFE9  mov $F4,y            echo the index
    0xD7, 0x00,        // FFEB  mov [$00]+y,a
    0xFC,              // FFED  inc y
    0xD0, 0xF3,        // FFEE  bne byte
    0xAB, 0x01,        // FFF0  inc $01              next page
    0x2F, 0xEF,        // FFF2  bra byte
    0x10, 0xED,        // FFF4  other: bpl byte      old index still shown
    0x2F, 0xDC,        // FFF6  bra cmd              ran ahead: a command
    0x1F, 0x00, 0x00,  // FFF8  run: jmp [$0000+x]   (X is 0)
    0x00, 0x00, 0x00,  // FFFB  unused
    0xC0, 0xFF,        // FFFE  reset vector $FFC0
};

// ---- settings -----------------------------------------------------------------

ApuEnv *apu_env() {
  static ApuEnv env = [] {
    ApuEnv e{};
    const char *v = getenv("DIDEDIRORO_SPC_ACCESS_CYCLES");
    e.accessCycles = !(v && v[0] == '0');
    v = getenv("DIDEDIRORO_SPC_READ_BIAS");
    e.readBias = v ? atoi(v) : 0;
    v = getenv("DIDEDIRORO_SPC_WRITE_BIAS");
    e.writeBias = v ? atoi(v) : 0;
    long long lo, hi;
    v = getenv("DIDEDIRORO_SPC_EXEC_LOG");
    if (v && sscanf(v, "%lld-%lld", &lo, &hi) == 2) {
      e.execLog = 1;
      e.execLo = lo;
      e.execHi = hi;
    }
    e.dspLog = getenv("DIDEDIRORO_DSP_LOG") != nullptr;
    e.portLog = getenv("DIDEDIRORO_PORT_LOG") != nullptr;
    return e;
  }();
  return &env;
}

// ---- lifecycle ----------------------------------------------------------------

Apu *apu_init() {
  Apu *apu = static_cast<Apu *>(calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  if (!apu->spc || !apu->dsp) {
    apu_free(apu);
    return nullptr;
  }
  apu_clearPortQueue(apu);
  return apu;
}

void apu_free(Apu *apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

static const uint8_t kTimerPeriod[3] = {128, 128, 16};

void apu_reset(Apu *apu) {
  const ApuEnv *env = apu_env();
  apu->iplMapped = 1;
  spc_reset(apu->spc);  // the reset vector comes from the boot program
  dsp_reset(apu->dsp);
  memset(apu->ram, 0, sizeof apu->ram);
  apu->dspAddress = 0;
  memset(apu->portIn, 0, sizeof apu->portIn);
  memset(apu->portOut, 0, sizeof apu->portOut);
  apu->sampleClock = 0;
  // The timer phase (cycles already elapsed in the first period) is read at
  // every reset: 1 by default with access-cycle timing, 0 without.
  const char *phase = getenv("DIDEDIRORO_SPC_TIMER_PHASE");
  int v = phase ? atoi(phase) : (env->accessCycles ? 1 : 0);
  for (int t = 0; t < 3; t++) {
    ApuTimer *tm = &apu->timer[t];
    tm->stage = tm->target = tm->output = tm->enabled = 0;
    tm->countdown = v == 0 ? 0 : uint8_t(kTimerPeriod[t] - v);
    apu->timerCaughtUp[t] = 0;
  }
  apu->cycles = 0;
  apu->stopTarget = 0;
  apu->dspCaughtUp = 0;
  apu->opcodeCyclesLeft = env->accessCycles ? 3 : 7;
  apu->stopArmed = apu->stopped = 0;
  apu_clearPortQueue(apu);
}

// ---- timers -------------------------------------------------------------------

// n stage-1 ticks of an enabled timer: the stage counts up (8 bits) and each
// match with the target (0 = 256) resets it and bumps the 4-bit output.
static void timerTicks(ApuTimer *t, uint32_t n) {
  uint32_t toMatch = uint8_t(t->target - t->stage);
  if (toMatch == 0) toMatch = 256;
  if (n < toMatch) {
    t->stage = uint8_t(t->stage + n);
    return;
  }
  n -= toMatch;
  const uint32_t period = t->target ? t->target : 256;
  t->output = uint8_t((t->output + 1 + n / period) & 15);
  t->stage = uint8_t(n % period);
}

// k APU cycles of one timer in closed form.  Per cycle: a countdown of 0
// ticks and reloads period - 1, otherwise it decreases.  A disabled timer
// counts down and reloads but its stages stay.
static void timerAdvance(ApuTimer *t, uint32_t period, uint32_t k) {
  if (k <= t->countdown) {
    t->countdown = uint8_t(t->countdown - k);
    return;
  }
  uint32_t r = k - t->countdown - 1;  // cycles after the first tick
  t->countdown = uint8_t(period - 1 - r % period);
  if (t->enabled) timerTicks(t, 1 + r / period);
}

// Advances every timer by the cycles a run still owes them (timers advance
// the same in one step or in many).
static void payTimers(Apu *apu) {
  if (apu->timerOwed == 0) return;
  for (int t = 0; t < 3; t++) timerAdvance(&apu->timer[t], kTimerPeriod[t], apu->timerOwed);
  apu->timerOwed = 0;
}

// Brings every timer to access cycle `a` of the instruction in progress.
static void timersTo(Apu *apu, uint8_t a) {
  payTimers(apu);
  for (int t = 0; t < 3; t++) {
    if (apu->timerCaughtUp[t] < a) {
      timerAdvance(&apu->timer[t], kTimerPeriod[t], a - apu->timerCaughtUp[t]);
      apu->timerCaughtUp[t] = a;
    }
  }
}

static void dspTo(Apu *apu, uint8_t a) {
  if (apu->dspCaughtUp < a) {
    dsp_clocks(apu->dsp, a - apu->dspCaughtUp);
    apu->dspCaughtUp = a;
  }
}

// ---- port queue (helpers) -----------------------------------------------------

static inline uint32_t queueDepth(const Apu *apu) { return apu->queueWrite - apu->queueRead; }

// Applies, in queue order, every queued write due at or before `limit`.
static inline void applyDue(Apu *apu, uint64_t limit) {
  while (apu->queueRead != apu->queueWrite) {
    const ApuPortWrite &w = apu->portQueue[apu->queueRead & (kApuQueueSize - 1)];
    if (w.due > limit) break;
    apu->portIn[w.port & 3] = w.value;
    if (g_audio_trace_hooks.on_cpu_port_apply) g_audio_trace_hooks.on_cpu_port_apply(w.port & 3, w.value);
    apu->queueRead++;
  }
}

// ---- the SPC700's bus ---------------------------------------------------------

[[gnu::cold]] static void portLog(const Apu *apu, char kind, uint8_t value, int port) {
  const Spc *spc = apu->spc;
  fprintf(stderr, "[pl] S%c %02X %llu %04X %02X %u %u\n", kind, value,
          (unsigned long long)(apu->cycles + spc->accessCycle), spc->opcodePc, spc->opcode, spc->accessCycle,
          unsigned(port));
}

// $F4-$F7, the ports the main CPU writes: a write due by this access cycle
// is already visible.
static uint8_t portRead(Apu *apu, int port) {
  const ApuEnv *env = apu_env();
  const uint8_t a = apu->spc->accessCycle;
  if (env->accessCycles && a != 0 && int64_t(a) + env->readBias > 0 && apu->queueRead != apu->queueWrite)
    applyDue(apu, apu->cycles + uint64_t(int64_t(a) + env->readBias));
  uint8_t v = apu->portIn[port];
  if (env->portLog) portLog(apu, 'R', v, port);
  if (g_audio_trace_hooks.on_spc_port_read) g_audio_trace_hooks.on_spc_port_read(port, v);
  return v;
}

// The other registers, out of the way of the port reads that wait loops make.
[[gnu::noinline]] static uint8_t registerRead(Apu *apu, uint16_t adr) {
  const ApuEnv *env = apu_env();
  const Spc *spc = apu->spc;
  const uint8_t a = spc->accessCycle;
  switch (adr) {
    case 0xF2: return apu->dspAddress;
    case 0xF3: {
      if (!spc->probing && env->accessCycles && dsp_perClock()) dspTo(apu, a);
      uint8_t v = dsp_read(apu->dsp, apu->dspAddress & 0x7F);
      if (env->dspLog && !spc->probing)
        fprintf(stderr, "[pl] SD %02X %llu %02X\n", v, (unsigned long long)(apu->cycles + a), apu->dspAddress);
      return v;
    }
    case 0xF8: return apu->portIn[4];
    case 0xF9: return apu->portIn[5];
    case 0xFD:
    case 0xFE:
    case 0xFF: {
      payTimers(apu);
      if (env->accessCycles) timersTo(apu, a);
      ApuTimer *t = &apu->timer[adr - 0xFD];
      uint8_t v = t->output;
      t->output = 0;
      return v;
    }
    default: return 0;  // $F0, $F1, $FA-$FC
  }
}

uint8_t apu_cpuRead(Apu *apu, uint16_t adr) {
  if ((adr & 0xFFF0) != 0x00F0) {
    if (apu->iplMapped && adr >= 0xFFC0) return kApuBootRom[adr - 0xFFC0];
    return apu->ram[adr];
  }
  if ((adr & 0xFFFC) == 0x00F4) return portRead(apu, adr - 0xF4);
  return registerRead(apu, adr);
}

void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t value) {
  if ((adr & 0xFFF0) == 0x00F0) {
    const ApuEnv *env = apu_env();
    const uint8_t a = apu->spc->accessCycle;
    switch (adr) {
      case 0xF1:
        payTimers(apu);
        if (env->accessCycles) timersTo(apu, a);
        for (int t = 0; t < 3; t++) {
          ApuTimer *tm = &apu->timer[t];
          uint8_t on = value >> t & 1;
          if (!tm->enabled && on) tm->stage = tm->output = 0;  // the countdown runs on
          tm->enabled = on;
        }
        if (value & 0x10) apu->portIn[0] = apu->portIn[1] = 0;
        if (value & 0x20) apu->portIn[2] = apu->portIn[3] = 0;
        apu->iplMapped = value >> 7;
        break;
      case 0xF2: apu->dspAddress = value; break;
      case 0xF3:
        if (env->dspLog)
          fprintf(stderr, "[pl] SE %02X %llu %02X\n", value, (unsigned long long)(apu->cycles + a), apu->dspAddress);
        if (dsp_perClock() && env->accessCycles) dspTo(apu, a);
        if (apu->dspAddress < 0x80) dsp_write(apu->dsp, apu->dspAddress, value);
        break;
      case 0xF4:
      case 0xF5:
      case 0xF6:
      case 0xF7: {
        int port = adr - 0xF4;
        if (env->portLog) portLog(apu, 'W', value, port);
        if (g_audio_trace_hooks.on_spc_port_write) g_audio_trace_hooks.on_spc_port_write(port, value);
        apu->portOut[port] = value;
      } break;
      case 0xF8: apu->portIn[4] = value; break;
      case 0xF9: apu->portIn[5] = value; break;
      case 0xFA:
      case 0xFB:
      case 0xFC:
        payTimers(apu);
        if (env->accessCycles) timersTo(apu, a);
        apu->timer[adr - 0xFA].target = value;
        break;
      default: break;  // $F0, $FD-$FF
    }
  }
  // The byte always lands in RAM too, under the registers and the boot program.
  apu->ram[adr] = value;
}

// ---- running --------------------------------------------------------------------

// Before an instruction: with a stop armed near its target, hold the
// instruction back when its first port access would land beyond the target.
static bool stopBeforeInstruction(Apu *apu, const ApuEnv *env) {
  if (!apu->stopArmed || apu->stopTarget >= apu->cycles + 16) return false;
  int64_t bias = env->readBias > env->writeBias ? env->readBias : env->writeBias;
  // When not even the instruction's last cycle lies beyond the target, none
  // of its accesses can: no dry run is needed.
  if (int64_t(apu->cycles) + spc_latestAccessCycle(apu->spc) + bias <= int64_t(apu->stopTarget)) return false;
  int k = spc_probePortCycle(apu->spc);
  if (k < 0) return false;
  if (int64_t(apu->cycles) + k + bias > int64_t(apu->stopTarget)) {
    apu->stopped = 1;
    return true;
  }
  return false;
}

static uint8_t peekByte(const Apu *apu, uint16_t adr) {
  if (apu->iplMapped && adr >= 0xFFC0) return kApuBootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

void apu_cycle(Apu *apu) {
  const ApuEnv *env = apu_env();
  applyDue(apu, apu->cycles);
  if (apu->opcodeCyclesLeft == 0) {
    if (stopBeforeInstruction(apu, env)) return;
    if (env->execLog && int64_t(apu->cycles) >= env->execLo && int64_t(apu->cycles) <= env->execHi) {
      const Spc *s = apu->spc;
      fprintf(stderr, "[sx] %04X %llu %02X %02X %02X a=%02X y=%02X\n", s->pc, (unsigned long long)apu->cycles,
              peekByte(apu, s->pc), peekByte(apu, uint16_t(s->pc + 1)), peekByte(apu, uint16_t(s->pc + 2)), s->a,
              s->y);
    }
    apu->opcodeCyclesLeft = uint8_t(spc_runOpcode(apu->spc));
  }
  apu->opcodeCyclesLeft--;
  if (dsp_perClock()) {
    if (apu->dspCaughtUp > 0)
      apu->dspCaughtUp--;
    else
      dsp_clock(apu->dsp);
  } else if ((apu->sampleClock & 31) == 0) {
    uint8_t endx = apu->dsp->regs[0x7C];
    dsp_cycle(apu->dsp);
    uint8_t raised = apu->dsp->regs[0x7C] & ~endx;
    if (env->dspLog && raised) fprintf(stderr, "[pl] SX %02X %llu 7C\n", raised, (unsigned long long)apu->cycles);
  }
  for (int t = 0; t < 3; t++) {
    if (apu->timerCaughtUp[t] > 0)
      apu->timerCaughtUp[t]--;
    else
      timerAdvance(&apu->timer[t], kTimerPeriod[t], 1);
  }
  apu->sampleClock++;
  apu->cycles++;
}

// The chunked run behind apu_runCycles; ends early (with `stopped`) only at
// an instruction held back by the stop test.  While no timer cycles of the
// instruction were applied by an access, its chunks are owed to the timers
// instead of stepped one by one.
static void runChunks(Apu *apu, uint32_t n) {
  const ApuEnv *env = apu_env();
  const bool perClock = dsp_perClock();
  while (n > 0) {
    applyDue(apu, apu->cycles);
    if (apu->opcodeCyclesLeft == 0) {
      if (stopBeforeInstruction(apu, env)) break;
      apu->opcodeCyclesLeft = uint8_t(spc_runOpcode(apu->spc));
    }
    // A chunk ends with the instruction, at the next queued write and, for
    // the per-sample S-DSP, at the next frame boundary.
    uint32_t k = apu->opcodeCyclesLeft < n ? apu->opcodeCyclesLeft : n;
    if (apu->queueRead != apu->queueWrite) {
      uint64_t gap = apu->portQueue[apu->queueRead & (kApuQueueSize - 1)].due - apu->cycles;
      if (gap < k) k = uint32_t(gap);
    }
    if (perClock) {
      uint32_t skip = apu->dspCaughtUp < k ? apu->dspCaughtUp : k;
      apu->dspCaughtUp = uint8_t(apu->dspCaughtUp - skip);
      if (k > skip) dsp_clocks(apu->dsp, k - skip);
    } else {
      uint32_t phase = apu->sampleClock & 31;
      if (phase == 0) dsp_cycle(apu->dsp);
      if (32 - phase < k) k = 32 - phase;
    }
    if ((apu->timerCaughtUp[0] | apu->timerCaughtUp[1] | apu->timerCaughtUp[2]) == 0) {
      apu->timerOwed += k;
    } else {
      payTimers(apu);
      for (int t = 0; t < 3; t++) {
        uint32_t skip = apu->timerCaughtUp[t] < k ? apu->timerCaughtUp[t] : k;
        apu->timerCaughtUp[t] = uint8_t(apu->timerCaughtUp[t] - skip);
        if (k > skip) timerAdvance(&apu->timer[t], kTimerPeriod[t], k - skip);
      }
    }
    apu->opcodeCyclesLeft = uint8_t(apu->opcodeCyclesLeft - k);
    apu->sampleClock += k;
    apu->cycles += k;
    n -= k;
  }
  payTimers(apu);
}

void apu_runCycles(Apu *apu, uint32_t n) { runChunks(apu, n); }
void apu_runCycles_native(Apu *apu, uint32_t n) { runChunks(apu, n); }

int apu_runToGuestCycle(Apu *apu, uint64_t g, uint32_t budget) {
  if (!apu->anchorValid || g < apu->anchorGuest) return 1;
  apu->stopped = 0;
  uint64_t target = g + apu->anchorApu - apu->anchorGuest;
  if (target < apu->lastDue) target = apu->lastDue;
  apu->stopTarget = target;
  apu->stopArmed = apu_env()->accessCycles;
  uint32_t left = budget;
  for (;;) {
    applyDue(apu, apu->cycles);
    if (apu->cycles >= target) break;
    if (left == 0) {
      apu->stopArmed = 0;
      return 0;
    }
    uint64_t gap = target - apu->cycles;
    uint32_t run = gap < left ? uint32_t(gap) : left;
    runChunks(apu, run);
    left -= run;
    if (apu->stopped) break;  // the next port access lies beyond the target
  }
  apu->stopArmed = apu->stopped = 0;
  return 1;
}

int apu_runThroughCycle(Apu *apu, uint64_t c, uint32_t budget) {
  apu->stopTarget = c;
  apu->stopArmed = 1;
  apu->stopped = 0;
  uint32_t left = budget;
  int done = 1;
  while (apu->cycles <= c) {
    if (left == 0) {
      done = 0;
      break;
    }
    uint64_t gap = c + 1 - apu->cycles;
    uint32_t run = gap < left ? uint32_t(gap) : left;
    runChunks(apu, run);
    left -= run;
    if (apu->stopped) break;
  }
  apu->stopArmed = apu->stopped = 0;
  return done;
}

int apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget) {
  uint32_t left = budget;
  while (queueDepth(apu) > 0) {
    if (left == 0) return 0;
    uint64_t due = apu->portQueue[apu->queueRead & (kApuQueueSize - 1)].due;
    if (due <= apu->cycles) {
      runChunks(apu, 1);
      left -= 1;
    } else if (due - apu->cycles >= left) {
      runChunks(apu, left);
      return queueDepth(apu) == 0;
    } else {
      uint32_t run = uint32_t(due - apu->cycles) + 1;
      runChunks(apu, run);
      left -= run;
    }
  }
  return 1;
}

// ---- port queue -------------------------------------------------------------------

int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t g) {
  if (queueDepth(apu) >= kApuQueueSize) return 0;
  uint64_t candidate = apu->cycles;
  if (apu->anchorValid && g >= apu->lastGuestTime) {
    uint64_t mapped = g + apu->anchorApu - apu->anchorGuest;
    if (mapped >= apu->cycles) {
      candidate = mapped;
    } else if (!apu_env()->accessCycles || apu->cycles - mapped > 64) {
      // The APU ran well past the guest: re-anchor here.  A small lag is the
      // jitter of whole instructions and keeps the anchor.
      apu->anchorGuest = g;
      apu->anchorApu = apu->cycles;
    }
  } else {
    // First write, or guest time went backwards.
    apu->anchorGuest = g;
    apu->anchorApu = apu->cycles;
    apu->anchorValid = 1;
  }
  // Queued writes never reorder.
  uint64_t due = candidate > apu->lastDue ? candidate : apu->lastDue;
  ApuPortWrite &w = apu->portQueue[apu->queueWrite & (kApuQueueSize - 1)];
  w = ApuPortWrite{due, uint8_t(port & 3), value, {}};
  apu->queueWrite++;
  apu->lastGuestTime = g;
  apu->lastDue = due;
  return 1;
}

int apu_enqueuePortWriteAt(Apu *apu, uint8_t port, uint8_t value, uint64_t d) {
  if (queueDepth(apu) >= kApuQueueSize) return 0;
  uint64_t due = d > apu->cycles ? d : apu->cycles;
  // Insert in due order from the back; an equal due stays ahead of the new one.
  uint32_t i = apu->queueWrite;
  while (i != apu->queueRead && apu->portQueue[(i - 1) & (kApuQueueSize - 1)].due > due) {
    apu->portQueue[i & (kApuQueueSize - 1)] = apu->portQueue[(i - 1) & (kApuQueueSize - 1)];
    i--;
  }
  apu->portQueue[i & (kApuQueueSize - 1)] = ApuPortWrite{due, uint8_t(port & 3), value, {}};
  apu->queueWrite++;
  if (due > apu->lastDue) apu->lastDue = due;
  return 1;
}

void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value) {
  apu->portIn[port & 3] = value;
  if (g_audio_trace_hooks.on_cpu_port_apply) g_audio_trace_hooks.on_cpu_port_apply(port & 3, value);
}

void apu_clearPortQueue(Apu *apu) {
  apu->queueRead = apu->queueWrite = 0;
  apu->anchorValid = 0;
  apu->anchorGuest = apu->anchorApu = 0;
  apu->lastGuestTime = 0;
  apu->lastDue = 0;
}

uint32_t apu_portQueueDepth(const Apu *apu) { return queueDepth(apu); }

// ---- queue image and snapshot ---------------------------------------------------

enum : size_t {
  kSchedRead = 16384,
  kSchedWrite = 16388,
  kSchedCycles = 16392,
  kSchedAnchorGuest = 16400,
  kSchedAnchorApu = 16408,
  kSchedLastGuest = 16416,
  kSchedLastDue = 16424,
  kSchedAnchorValid = 16432,
};
static_assert(sizeof(Apu::portQueue) == kSchedRead);

void apu_port_sched_save(const Apu *apu, void *buffer) {
  if (!apu || !buffer) return;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  memset(out, 0, kApuPortScheduleBytes);
  memcpy(out, apu->portQueue, sizeof apu->portQueue);
  memcpy(out + kSchedRead, &apu->queueRead, 4);
  memcpy(out + kSchedWrite, &apu->queueWrite, 4);
  memcpy(out + kSchedCycles, &apu->cycles, 8);
  memcpy(out + kSchedAnchorGuest, &apu->anchorGuest, 8);
  memcpy(out + kSchedAnchorApu, &apu->anchorApu, 8);
  memcpy(out + kSchedLastGuest, &apu->lastGuestTime, 8);
  memcpy(out + kSchedLastDue, &apu->lastDue, 8);
  out[kSchedAnchorValid] = apu->anchorValid;
}

void apu_port_sched_restore(Apu *apu, const void *buffer) {
  if (!apu || !buffer) return;
  const uint8_t *in = static_cast<const uint8_t *>(buffer);
  memcpy(apu->portQueue, in, sizeof apu->portQueue);
  memcpy(&apu->queueRead, in + kSchedRead, 4);
  memcpy(&apu->queueWrite, in + kSchedWrite, 4);
  memcpy(&apu->cycles, in + kSchedCycles, 8);
  memcpy(&apu->anchorGuest, in + kSchedAnchorGuest, 8);
  memcpy(&apu->anchorApu, in + kSchedAnchorApu, 8);
  memcpy(&apu->lastGuestTime, in + kSchedLastGuest, 8);
  memcpy(&apu->lastDue, in + kSchedLastDue, 8);
  apu->anchorValid = in[kSchedAnchorValid] != 0;
  // An image claiming more than a full queue keeps its newest 1,024 entries.
  if (queueDepth(apu) > kApuQueueSize) apu->queueRead = apu->queueWrite - kApuQueueSize;
}

const char *apu_port_sched_fault(const void *buffer, uint64_t window) {
  if (!buffer) return "audio-port queue";
  const uint8_t *in = static_cast<const uint8_t *>(buffer);
  uint32_t read, write;
  uint64_t cycles, lastDue;
  memcpy(&read, in + kSchedRead, 4);
  memcpy(&write, in + kSchedWrite, 4);
  memcpy(&cycles, in + kSchedCycles, 8);
  memcpy(&lastDue, in + kSchedLastDue, 8);
  auto near = [&](uint64_t c) { return c > cycles ? c - cycles <= window : cycles - c <= window; };
  // A count no run reaches (some 140,000 years of audio time), so that the
  // clock sums and differences made with it never wrap.
  if (cycles >= uint64_t(1) << 62) return "audio clock";
  if (write - read > kApuQueueSize) return "audio-port queue depth";
  uint64_t previous = 0;
  for (uint32_t i = read; i != write; i++) {
    ApuPortWrite w;
    memcpy(&w, in + (i & (kApuQueueSize - 1)) * sizeof w, sizeof w);
    if (i != read && w.due < previous) return "audio-port queue order";
    if (!near(w.due)) return "audio-port queue due";
    previous = w.due;
  }
  // The largest due is the floor of every later one (a cleared queue
  // starts it over at 0).
  if (lastDue > cycles && lastDue - cycles > window) return "audio-port queue last due";
  return nullptr;
}

void apu_saveload(Apu *apu, SaveLoadInfo *sli) {
  memset(apu->reserved0, 0, sizeof apu->reserved0);
  memset(apu->reserved1, 0, sizeof apu->reserved1);
  // RAM and the register block after it are one contiguous image.
  uint8_t *image = reinterpret_cast<uint8_t *>(apu) + offsetof(Apu, ram);
  sli->copy(sli, image, sizeof apu->ram + kApuRegisterBlockBytes);
  sli->copy(sli, apu->timerCaughtUp, 3);
  sli->copy(sli, &apu->dspCaughtUp, 1);
  dsp_saveload(apu->dsp, sli);
  spc_saveload(apu->spc, sli);
}

// ---- direct upload support ----------------------------------------------------------

int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget) {
  for (uint32_t used = 0;; used++) {
    if (apu->portOut[0] == 0xAA && apu->portOut[1] == 0xBB) return 1;
    if (used == budget) return 0;
    if (apu->portIn[port & 3] != value) apu_writePortNow(apu, port, value);
    apu_cycle(apu);
  }
}

int apu_finishHleTransfer(Apu *apu, uint16_t start, uint32_t budget) {
  apu_writePortNow(apu, 2, uint8_t(start));
  apu_writePortNow(apu, 3, uint8_t(start >> 8));
  apu_writePortNow(apu, 1, 0);
  apu_writePortNow(apu, 0, 0xCC);
  for (uint32_t used = 0; apu->portOut[0] != 0xCC; used++) {
    if (used == budget) return 0;
    apu_cycle(apu);
  }
  memset(apu->portIn, 0, 4);
  return 1;
}

const char *apu_time_implementation() { return "NATIVE"; }
