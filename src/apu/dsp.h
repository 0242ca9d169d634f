// S-DSP: the sound generator of the audio unit.  Eight voices play BRR
// samples out of audio RAM with pitch (optionally modulated by the previous
// voice), Gaussian interpolation or noise, ADSR or GAIN envelopes and stereo
// volume, into a main mix and an 8-tap FIR echo whose delay line lives in
// audio RAM.  One stereo 16-bit frame comes out every 32 APU cycles and is
// appended to an output ring that the host's audio thread drains.
//
// Two engines share this record: the per-clock engine (`dsp_clock`, once per
// APU cycle, the default), which spreads a frame's work over the hardware's
// 32-step schedule so that register writes land between the right steps, and
// the per-sample engine (`dsp_cycle`, once per 32 cycles), which computes a
// whole frame at once and may run the shadow mixer beside it.
//
// The record from `regs` to its end is copied raw into snapshots, so its
// layout is fixed (little-endian, no gaps but the reserved bytes named).
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/saveload.h"

struct DspShadow;       // optional floating-point shadow mixer (dsp_shadow.h)
struct DspVoiceFilter;  // optional isolated-voices output (dsp_set_output_voices)

// Envelope modes of the per-sample engine (`DspVoice::envMode`).
enum : uint8_t { kEnvAttack = 0, kEnvDecay = 1, kEnvSustain = 2, kEnvRelease = 4 };
// Envelope phases of the per-clock engine (`DspClockVoice::envPhase`).
enum : uint8_t { kPhaseRelease = 0, kPhaseAttack = 1, kPhaseDecay = 2, kPhaseSustain = 3 };

// Per-sample engine state of one voice (86 bytes).
struct DspVoice {
  uint16_t pitch;     // 14 significant bits
  uint16_t position;  // 4.12: sample index in bits 12-15, fraction in 4-11
  uint8_t pitchMod;
  uint8_t reserved0;
  int16_t decoded[19];  // last 3 of the previous block, then the 16 of this one
  uint8_t srcn;
  uint8_t reserved1;
  uint16_t brrAddress;  // next BRR byte
  uint8_t blockFlags;   // header bits 0-1 of the current block
  uint8_t reserved2;
  int16_t prev1, prev2;
  uint8_t noise;
  uint8_t reserved3;
  uint16_t attackPeriod, decayPeriod, sustainPeriod, gainPeriod, rateCounter;
  uint8_t envMode;  // 0 attack, 1 decay, 2 sustain, 4 release
  uint8_t reserved4;
  uint16_t sustainLevel;
  uint8_t useGain, gainMode, directGain;
  uint8_t reserved5;
  uint16_t gainValue;
  uint16_t envLevel;  // 0-$7FF
  uint8_t keyOn, keyOff;
  int16_t output;
  int8_t volumeL, volumeR;
  uint8_t echoOn;
  uint8_t reserved6;
};
static_assert(sizeof(DspVoice) == 86);

// Per-clock engine state of one voice (44 bytes).
struct DspClockVoice {
  int32_t level;        // envelope, 0-$7FF
  int32_t levelShadow;  // envelope before the rate test and clamp
  int32_t position;     // 4.12, at most $7FFF
  uint8_t envPhase;     // 0 release, 1 attack, 2 decay, 3 sustain
  uint8_t reserved0;
  uint16_t blockAddr;
  uint8_t blockOffset;  // next data pair: 1, 3, 5 or 7
  uint8_t startDelay;   // 5 down to 0
  uint8_t levelOut;
  uint8_t ringPos;      // 0, 4 or 8
  int16_t samples[12];  // decoded samples, stored doubled
};
static_assert(sizeof(DspClockVoice) == 44);

// Per-clock engine state (588 bytes; snapshot order).
struct DspClockState {
  uint8_t regs[128];  // the engine's own register mirror
  uint8_t step;       // next position 0-31 of the 32-step schedule
  uint8_t reserved0;
  uint16_t rateClock;  // 30,719 down to 0, wrapping
  int32_t noiseLfsr;
  uint8_t outxBuf, envxBuf, endxBuf;
  uint8_t reserved1;
  int32_t voiceOut;
  int32_t mainOut[2];
  int32_t pitchAccum;
  uint16_t dirEntryAddr;
  uint16_t nextBlockAddr;
  uint8_t latchedDir, latchedNon, latchedPmon, latchedEon;
  uint8_t keyOnActive, keyOnPending, latchedKoff;
  uint8_t alternate;
  uint8_t latchedSrcn, brrHeader, brrByte, loopedMask, latchedAdsr1;
  uint8_t reserved2[3];
  int32_t echoIn[2];
  int32_t echoOut[2];
  int16_t echoHistory[8][2];
  uint16_t echoWriteAddr;
  uint16_t echoSize;  // bytes
  uint16_t echoPos;   // byte offset of the current echo frame
  uint8_t echoHistoryPos;
  uint8_t latchedEsa;
  uint8_t echoWriteEnable;
  uint8_t reserved3[3];
  DspClockVoice voice[8];
};
static_assert(sizeof(DspClockState) == 588);
static_assert(offsetof(DspClockState, step) == 0x80);
static_assert(offsetof(DspClockState, voice) == 236);

struct DspFrame {
  int16_t left, right;
};

enum : uint32_t { kDspRingFrames = 8192 };

struct Dsp {
  uint8_t *ram;  // the APU's 64 KiB audio RAM, not owned
  uint8_t outputSuppressed;  // frames are computed but not written to the ring
  DspShadow *shadow;
  DspVoiceFilter *voiceFilter;
  uint8_t sampleKonDelay[8];
  int32_t sampleCounter;
  uint8_t sampleEndxPending[8];
  DspClockState clock;

  // ---- snapshot image starts here (33,664 bytes) ----
  uint8_t regs[128];  // $00-$7F as the SPC700 reads them
  DspVoice voice[8];
  uint16_t dirPage;
  uint8_t evenSample;
  uint8_t mute;
  uint8_t resetFlag;
  int8_t masterVolumeL, masterVolumeR;
  uint8_t reserved0;
  int16_t noiseSample;
  uint16_t noisePeriod;
  uint16_t noiseCounter;
  uint8_t echoWrites;
  int8_t echoVolumeL, echoVolumeR, echoFeedback;
  uint16_t echoStart;
  uint16_t echoLength;  // 4-byte frames
  uint16_t echoRemain;
  uint16_t echoIndex;
  uint8_t firIndex;
  int8_t firCoeff[8];
  uint8_t reserved1;
  int16_t firHistoryL[8], firHistoryR[8];
  DspFrame ring[kDspRingFrames];
  uint32_t ringWrite, ringRead;  // free-running frame counts
  uint8_t reserved2[4];
};

enum : size_t {
  kDspImageBytes = 33664,
  kDspSaveBytes = kDspImageBytes + 8 + 4 + 8 + sizeof(DspClockState),  // 34,272
  kDspRingImageBytes = 32776,  // frames, then ringWrite and ringRead
};

// Settings read once per process from the environment; tests may change them
// before creating a `Dsp`.
struct DspEnv {
  uint8_t perClock;       // DIDEDIRORO_DSP_PER_CLOCK: off only when it begins with "0"
  int32_t konDelay;       // DIDEDIRORO_DSP_KON_DELAY, default 5
  int32_t endxAt;         // DIDEDIRORO_DSP_ENDX_AT, default 4
  uint8_t globalCounter;  // DIDEDIRORO_DSP_GLOBAL_COUNTER: off only when it begins with "0"
};
DspEnv *dsp_env();
// 1 when the per-clock engine is selected.
int dsp_perClock();

Dsp *dsp_init(uint8_t *ram);  // null on allocation failure
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
uint8_t dsp_read(Dsp *dsp, uint8_t address);  // address 0-$7F
void dsp_write(Dsp *dsp, uint8_t address, uint8_t value);  // address 0-$7F
// One frame of the per-sample engine (every 32 APU cycles).
void dsp_cycle(Dsp *dsp);
// One APU cycle of the per-clock engine; a frame leaves at schedule step 27.
void dsp_clock(Dsp *dsp);
// n such clocks, the same as n calls of dsp_clock.
void dsp_clocks(Dsp *dsp, uint32_t n);
// The per-clock engine's side of a register write (called by dsp_write).
void dsp_clockWrite(Dsp *dsp, uint8_t address, uint8_t value);
// Clears the per-clock state: FLG $E0 in its mirror, first frame alternate.
void dsp_clockReset(Dsp *dsp);
void dsp_saveload(Dsp *dsp, SaveLoadInfo *sli);

// Output ring, producer side.
void dsp_set_output_suppressed(Dsp *dsp, int flag);
uint32_t dsp_output_ring_write(const Dsp *dsp);  // 0 for null
// Rewinds the producer; never below `ringRead`.
void dsp_output_ring_set_write(Dsp *dsp, uint32_t n);
// Output ring, consumer side (caller holds the audio mutex).
uint32_t dsp_available(const Dsp *dsp);
// The frame at ringRead + offset (offset below dsp_available), not consumed.
void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right);
// Consumes min(n, available) frames.
void dsp_advance(Dsp *dsp, uint32_t n);
// Copies up to `count` frames interleaved (left, right) into `out` and
// consumes them; returns the number copied (0 for count <= 0).
int dsp_getSamples(Dsp *dsp, int16_t *out, int count);
// Drops the oldest frames so that at most `keep` remain; returns how many went.
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);
// Copy the ring (32,768 bytes of frames, then ringWrite and ringRead) out of
// or into a 32,776-byte buffer; nothing when either pointer is null.
void dsp_output_ring_save(const Dsp *dsp, void *buffer);
void dsp_output_ring_restore(Dsp *dsp, const void *buffer);

// Isolated-voices output: only the voices in `mask` (bit v = voice v) reach
// the ring, through an echo path of their own whose delay line lives in a
// scratch copy of audio memory, so the real audio RAM and every register
// stay exactly as without it.  Created on the first mask other than 255
// (255 alone creates nothing); a new mask clears its mix and echo state.
// While suspended, or with mask 255, the normal output is used.  Both
// engines honour it.  No caller in this program sets a mask.
void dsp_set_output_voices(Dsp *dsp, uint8_t mask);
void dsp_suspend_output_filter(Dsp *dsp, int flag);
// 1 with the mask when the isolated-voices output replaces the mix now.
int dsp_clock_output_filter(const Dsp *dsp, uint8_t *mask);
