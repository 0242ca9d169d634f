// The audio processing unit: SPC700, 64 KiB audio RAM, the 64-byte boot
// program, three timers, the four ports to the main CPU and the S-DSP.
//
// Time is counted in APU cycles (SPC700 clocks); the S-DSP makes one stereo
// frame every 32 of them.  The APU is not free-running: the runtime drives it
// from the main CPU's timeline, and main-CPU port writes reach it through a
// queue ordered by the APU cycle at which each becomes visible.
//
// Every function but apu_init and apu_free is called with the audio lock
// held; none takes a lock itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "apu/dsp.h"
#include "machine/saveload.h"
#include "apu/spc700.h"

struct ApuTimer {
  uint8_t countdown;  // cycles until the next stage-1 tick
  uint8_t stage;      // stage-2 up-counter
  uint8_t target;     // divisor written at $FA-$FC; 0 means 256
  uint8_t output;     // 4-bit counter read (and cleared) at $FD-$FF
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t due;  // APU cycle at which the SPC700 sees the value
  uint8_t port;  // 0-3
  uint8_t value;
  uint8_t reserved[6];
};
static_assert(sizeof(ApuPortWrite) == 16);

enum : uint32_t { kApuQueueSize = 1024 };

struct Apu {
  Spc *spc;  // owned
  Dsp *dsp;  // owned
  uint8_t ram[65536];
  // ---- register block (40 bytes; snapshot copies it raw after `ram`) ----
  uint8_t iplMapped;  // reads of $FFC0-$FFFF return the boot program
  uint8_t dspAddress;
  uint8_t reserved0[2];
  uint32_t sampleClock;  // low five bits: phase in the 32-cycle frame period
  uint8_t portIn[6];     // $F4-$F7 as the SPC700 reads them, then $F8, $F9
  uint8_t portOut[4];    // what the SPC700 last wrote at $F4-$F7
  ApuTimer timer[3];
  uint8_t opcodeCyclesLeft;  // cycles the instruction in progress still owes
  uint8_t reserved1[6];
  // ---- not in the snapshot ----
  ApuPortWrite portQueue[kApuQueueSize];
  uint32_t queueRead, queueWrite;  // free-running; slot = index mod 1,024
  uint64_t cycles;                 // APU cycles since reset
  uint64_t anchorGuest, anchorApu;  // guest time <-> APU cycle (guest-clock mode)
  uint64_t lastGuestTime;
  uint64_t lastDue;  // largest due queued since the queue was last cleared
  uint8_t anchorValid;
  uint8_t stopArmed, stopped;  // stop before a port access beyond stopTarget
  uint64_t stopTarget;
  uint8_t timerCaughtUp[3];  // cycles of the current instruction already applied
  uint8_t dspCaughtUp;       // per-clock S-DSP clocks already run for it
  // Cycles every timer has still to be advanced by: a run adds its chunks
  // here and pays them before any timer register access and when it returns,
  // so outside a run it is 0.
  uint32_t timerOwed;
};

enum : size_t {
  kApuRegisterBlockBytes = 40,
  kApuSaveBytes = 65536 + kApuRegisterBlockBytes + 3 + 1 + kDspSaveBytes + 22,  // 99,874
  kApuPortScheduleBytes = 16440,  // 16,433 used, padded to 8
};

// The boot program mapped at $FFC0-$FFFF (reset vector $FFC0).
extern const uint8_t kApuBootRom[64];

// Process-wide settings, read from the environment on first use.  Tests may
// change the fields; the timer phase is read at every reset instead.
struct ApuEnv {
  uint8_t accessCycles;  // DIDEDIRORO_SPC_ACCESS_CYCLES: off only when it begins with "0"
  int32_t readBias;      // DIDEDIRORO_SPC_READ_BIAS, APU cycles
  int32_t writeBias;     // DIDEDIRORO_SPC_WRITE_BIAS, APU cycles
  uint8_t execLog;       // DIDEDIRORO_SPC_EXEC_LOG "lo-hi" parsed
  int64_t execLo, execHi;
  uint8_t dspLog;   // DIDEDIRORO_DSP_LOG
  uint8_t portLog;  // DIDEDIRORO_PORT_LOG (the runtime's main-CPU port log shares it)
};
ApuEnv *apu_env();

// Zeroed record with its SPC700 and S-DSP; null on allocation failure.
Apu *apu_init();
void apu_free(Apu *apu);
// Power-on state: boot program mapped, SPC700 at its reset vector, RAM and
// ports cleared, timers at their start phase, queue empty.
void apu_reset(Apu *apu);

// The SPC700's bus; called only by the SPC700.
uint8_t apu_cpuRead(Apu *apu, uint16_t address);
void apu_cpuWrite(Apu *apu, uint16_t address, uint8_t value);

// Advances one APU cycle (or sets `stopped` and stays before an instruction
// that would touch a port beyond `stopTarget`).
void apu_cycle(Apu *apu);
// Advances n cycles with the same result as n calls of apu_cycle (less the
// per-cycle logs), in chunks.
void apu_runCycles(Apu *apu, uint32_t n);
void apu_runCycles_native(Apu *apu, uint32_t n);
// Guest-clock mode: runs to the APU cycle mapped from a guest time.  1 when
// reached (or stopped before a later port access), 0 when `budget` ran out.
int apu_runToGuestCycle(Apu *apu, uint64_t guestTime, uint32_t budget);
// Master-clock mode: runs until `cycles` > apuCycle.  1 when done (or stopped
// before a later port access), 0 when `budget` ran out.
int apu_runThroughCycle(Apu *apu, uint64_t apuCycle, uint32_t budget);
// Runs until every queued write has been applied; 0 when `budget` ran out.
int apu_runUntilPortQueueEmpty(Apu *apu, uint32_t budget);

// Queue a main-CPU port write; 0 when the queue is full (step and retry).
int apu_schedulePortWrite(Apu *apu, uint8_t port, uint8_t value, uint64_t guestTime);
int apu_enqueuePortWriteAt(Apu *apu, uint8_t port, uint8_t value, uint64_t dueCycle);
// Sets the port at once (neither timing mode active).
void apu_writePortNow(Apu *apu, uint8_t port, uint8_t value);
// Empties the queue and forgets the guest-clock anchor.
void apu_clearPortQueue(Apu *apu);
uint32_t apu_portQueueDepth(const Apu *apu);

// Copy the queue and its counters out of or into a kApuPortScheduleBytes
// image; nothing when either pointer is null.
void apu_port_sched_save(const Apu *apu, void *buffer);
void apu_port_sched_restore(Apu *apu, const void *buffer);
// What is wrong with a queue image for a machine to take it, or null: an
// audio clock below 2^62, at most 1,024 entries, in due order, each due within `window` audio cycles
// of the image's own audio clock, and the largest due queued no further
// ahead.  A queue a run writes meets all of them; one that does not would
// leave port writes waiting for hours of audio time, or out of order.
[[nodiscard]] const char *apu_port_sched_fault(const void *buffer, uint64_t window);

// RAM and registers, timer and S-DSP catch-up, S-DSP, SPC700 (99,874 bytes).
void apu_saveload(Apu *apu, SaveLoadInfo *sli);

// Direct sound-program upload: wait for the boot program's ready signature
// ($AA/$BB on ports 0/1) while holding a value on a port; hand over to an
// entry address through the boot program's jump command.  0 when `budget`
// cycles ran out.
int apu_waitForTransferReady(Apu *apu, uint8_t port, uint8_t value, uint32_t budget);
int apu_finishHleTransfer(Apu *apu, uint16_t startAddress, uint32_t budget);

// Which implementation keeps audio time: "NATIVE", the SPC700 and S-DSP
// stepped here cycle by cycle (a fixed text for reports and bug dumps).
const char *apu_time_implementation();
