// The per-clock S-DSP engine: one call per APU cycle, the work of a frame
// spread over a fixed 32-step schedule in the order the hardware does it.
//
// Map: the schedule; register writes and reset; the voice work kinds (1, 2,
// 3a/3b/3c with the envelope, 4-9); the echo steps; one clock.
//
// Every voice's work is split into partial steps on neighbouring clocks and
// registers are latched at fixed steps, so a driver that writes between the
// steps sees what the hardware would show it.  Shared latches (the directory
// address, the pitch and output "in progress") are handed from one voice's
// step to the next voice's, exactly as the pipeline passes them.
#include <cstring>

#include "apu/dsp.h"
#include "apu/dsp_local.h"

namespace {

struct Work {
  uint8_t voice, kind;  // kind 0: nothing; 31-33: the thirds of kind 3
};

// Up to three (voice, work kind) pairs per step, executed in order.
constexpr Work kSchedule[32][3] = {
    {{0, 5}, {1, 2}, {0, 0}},  {{0, 6}, {1, 3}, {0, 0}},  {{0, 7}, {1, 4}, {3, 1}},  {{0, 8}, {1, 5}, {2, 2}},
    {{0, 9}, {1, 6}, {2, 3}},  {{1, 7}, {2, 4}, {4, 1}},  {{1, 8}, {2, 5}, {3, 2}},  {{1, 9}, {2, 6}, {3, 3}},
    {{2, 7}, {3, 4}, {5, 1}},  {{2, 8}, {3, 5}, {4, 2}},  {{2, 9}, {3, 6}, {4, 3}},  {{3, 7}, {4, 4}, {6, 1}},
    {{3, 8}, {4, 5}, {5, 2}},  {{3, 9}, {4, 6}, {5, 3}},  {{4, 7}, {5, 4}, {7, 1}},  {{4, 8}, {5, 5}, {6, 2}},
    {{4, 9}, {5, 6}, {6, 3}},  {{0, 1}, {5, 7}, {6, 4}},  {{5, 8}, {6, 5}, {7, 2}},  {{5, 9}, {6, 6}, {7, 3}},
    {{1, 1}, {6, 7}, {7, 4}},  {{6, 8}, {7, 5}, {0, 2}},  {{0, 31}, {6, 9}, {7, 6}}, {{7, 7}, {0, 0}, {0, 0}},
    {{7, 8}, {0, 0}, {0, 0}},  {{0, 32}, {7, 9}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}},  {{0, 0}, {0, 0}, {0, 0}},
    {{0, 0}, {0, 0}, {0, 0}},  {{0, 0}, {0, 0}, {0, 0}},  {{0, 33}, {0, 0}, {0, 0}}, {{0, 4}, {2, 1}, {0, 0}},
};

inline int sreg(const DspClockState *c, int address) { return int8_t(c->regs[address]); }

inline int read16(const uint8_t *ram, uint16_t at) { return int16_t(ram[at] | ram[uint16_t(at + 1)] << 8); }

inline void write16(uint8_t *ram, uint16_t at, int v) {
  ram[at] = uint8_t(v);
  ram[uint16_t(at + 1)] = uint8_t(v >> 8);
}

// Stores a register into the mirror and the file the SPC700 reads.
inline void setReg(Dsp *dsp, int address, uint8_t value) {
  dsp->clock.regs[address] = value;
  dsp->regs[address] = value;
}

inline bool rateFires(const DspClockState *c, int rate) {
  return (c->rateClock + kDspRatePhase[rate]) % kDspRatePeriod[rate] == 0;
}

// ---- voice work -------------------------------------------------------------------

void work1(DspClockState *c, int v) {
  c->dirEntryAddr = uint16_t((c->latchedDir * 64 + c->latchedSrcn) * 4);
  c->latchedSrcn = c->regs[v * 16 + 4];
}

void work2(Dsp *dsp, DspClockState *c, int v) {
  uint16_t at = uint16_t(c->dirEntryAddr + (c->voice[v].startDelay == 0 ? 2 : 0));
  c->nextBlockAddr = uint16_t(read16(dsp->ram, at));
  c->latchedAdsr1 = c->regs[v * 16 + 5];
  c->pitchAccum = c->regs[v * 16 + 2];
}

void work3a(DspClockState *c, int v) { c->pitchAccum |= (c->regs[v * 16 + 3] & 0x3F) << 8; }

void work3b(Dsp *dsp, DspClockState *c, int v) {
  const DspClockVoice *cv = &c->voice[v];
  c->brrHeader = dsp->ram[cv->blockAddr];
  c->brrByte = dsp->ram[uint16_t(cv->blockAddr + cv->blockOffset)];
}

void envelope(DspClockState *c, DspClockVoice *cv, int v) {
  int level = cv->level;
  if (cv->envPhase == kPhaseRelease) {
    cv->level = (level > 8 ? level : 8) - 8;
    return;
  }
  const int adsr1 = c->latchedAdsr1, sustain = c->regs[v * 16 + 6] >> 5;
  int e, rate;
  if (adsr1 & 0x80) {
    if (cv->envPhase == kPhaseAttack) {
      int a = adsr1 & 15;
      e = level + (a == 15 ? 1024 : 32);
      rate = a == 15 ? 31 : 2 * a + 1;
      cv->levelShadow = e;
      if (e >= 0x800) {
        cv->envPhase = kPhaseDecay;
        e = 0x7FF;
      } else if (a == 15) {
        cv->level = e;
        return;
      }
    } else {
      e = level - (((level - 1) >> 8) + 1);
      cv->levelShadow = e;
      bool switched = false;
      if (cv->envPhase == kPhaseSustain) {
        rate = c->regs[v * 16 + 6] & 31;
      } else {
        rate = ((adsr1 >> 4) & 7) * 2 + 16;
        if ((e >> 8) == sustain) cv->envPhase = kPhaseSustain, switched = true;
      }
      if (!switched) e = e < 0 ? 0 : e > 0x7FF ? 0x7FF : e;
    }
  } else {
    const int g = c->regs[v * 16 + 7];
    if (!(g & 0x80)) {  // direct gain: no rate
      e = g * 16;
      cv->levelShadow = e;
      if (cv->envPhase == kPhaseDecay && (e >> 8) == sustain) cv->envPhase = kPhaseSustain;
      cv->level = e;
      return;
    }
    rate = g & 31;
    switch (g & 0x60) {
      case 0x00: e = level - 32; break;
      case 0x20: e = level - (((level - 1) >> 8) + 1); break;
      case 0x40: e = level + 32; break;
      default: e = level + ((cv->levelShadow & 0xFFFF) < 0x600 ? 32 : 8); break;
    }
    cv->levelShadow = e;
    if (cv->envPhase == kPhaseDecay) {
      if ((e >> 8) == sustain)
        cv->envPhase = kPhaseSustain;
      else
        e = e < 0 ? 0 : e > 0x7FF ? 0x7FF : e;
    } else if (e < 0 || e > 0x7FF) {
      e = e < 0 ? 0 : 0x7FF;
      if (cv->envPhase == kPhaseAttack) cv->envPhase = kPhaseDecay;
    }
  }
  if (rate && rateFires(c, rate)) cv->level = e;
}

[[gnu::noinline]] void work3cVoice(DspClockState *c, int v) {
  DspClockVoice *cv = &c->voice[v];
  const int b = 1 << v;
  if (c->latchedPmon & b) c->pitchAccum += ((c->voiceOut >> 5) * c->pitchAccum) >> 10;
  if (cv->startDelay > 0) {
    if (cv->startDelay == 5) {
      cv->blockAddr = c->nextBlockAddr;
      cv->blockOffset = 1;
      cv->ringPos = 0;
      c->brrHeader = 0;
    }
    cv->level = cv->levelShadow = 0;
    cv->startDelay--;
    // Three of the four silent samples decode four BRR samples each, which
    // fills the 12-sample ring before the voice is heard.
    cv->position = (cv->startDelay & 3) ? 0x4000 : 0;
    c->pitchAccum = 0;
  }
  int sample = 0;
  if (cv->level == 0) {
    // Silent: the output is 0 whatever the sample, so none is interpolated.
  } else if (c->latchedNon & b) {
    sample = int16_t(c->noiseLfsr * 2);
  } else {
    // i is at most 8 + 7, so each index wraps at most once.
    int i = cv->ringPos + (cv->position >> 12), f = (cv->position >> 4) & 255;
    const int16_t *s = cv->samples;
    auto at = [s](int k) { return s[k >= 12 ? k - 12 : k]; };
    int out = (kDspGauss[255 - f] * at(i)) >> 11;
    out += (kDspGauss[511 - f] * at(i + 1)) >> 11;
    out += (kDspGauss[256 + f] * at(i + 2)) >> 11;
    out = int16_t(out);
    out += (kDspGauss[f] * at(i + 3)) >> 11;
    sample = dsp_clamp16(out) & ~1;
  }
  c->voiceOut = ((sample * cv->level) >> 11) & ~1;
  cv->levelOut = uint8_t(cv->level >> 4);
  if ((c->regs[0x6C] & 0x80) || (c->brrHeader & 3) == 1) {
    cv->envPhase = kPhaseRelease;
    cv->level = 0;
  }
  if (c->alternate) {
    if (c->latchedKoff & b) cv->envPhase = kPhaseRelease;
    if (c->keyOnActive & b) {
      cv->startDelay = 5;
      cv->envPhase = kPhaseAttack;
      return;
    }
  }
  if (cv->startDelay == 0) envelope(c, cv, v);
}

inline void work3c(DspClockState *c, int v) {
  const DspClockVoice *cv = &c->voice[v];
  const int b = 1 << v;
  // A released voice at level 0, not being keyed on and not modulating its
  // pitch, only outputs 0: the full work would leave everything else as it is.
  if (cv->level == 0 && cv->envPhase == kPhaseRelease && cv->startDelay == 0 && !(c->latchedPmon & b) &&
      !(c->alternate && (c->keyOnActive & b))) {
    c->voiceOut = 0;
    c->voice[v].levelOut = 0;
    return;
  }
  work3cVoice(c, v);
}

// One channel of voice v's output into the main mix and, with its echo bit,
// the echo feed; the isolated-voices mix takes it too when v is one of its.
inline void mixVoice(DspClockState *c, DspVoiceFilter *filter, int v, int ch) {
  int a = (sreg(c, v * 16 + ch) * c->voiceOut) >> 7;
  if (a == 0) return;  // the sums stay in range, so adding 0 changes nothing
  const bool echo = c->latchedEon & (1 << v);
  c->mainOut[ch] = dsp_clamp16(c->mainOut[ch] + a);
  if (echo) c->echoOut[ch] = dsp_clamp16(c->echoOut[ch] + a);
  if (filter && (filter->mask >> v & 1)) {
    filter->mainOut[ch] = dsp_clamp16(filter->mainOut[ch] + a);
    if (echo) filter->echoOut[ch] = dsp_clamp16(filter->echoOut[ch] + a);
  }
}

// Four more samples of voice v into its ring, and the block pointers on.
[[gnu::noinline]] void decodeBrr(Dsp *dsp, DspClockState *c, int v) {
  DspClockVoice *cv = &c->voice[v];
  const uint8_t *ram = dsp->ram;
  int data = c->brrByte << 8 | ram[uint16_t(cv->blockAddr + cv->blockOffset + 1)];
  int shift = c->brrHeader >> 4, filter = (c->brrHeader >> 2) & 3;
  int16_t *s = cv->samples;
  int pos = cv->ringPos;
  int p1 = s[(pos + 11) % 12] >> 1, p2 = s[(pos + 10) % 12] >> 1;
  for (int k = 0; k < 4; k++) {
    int nibble = int16_t(data << (4 * k)) >> 12;
    int v15 = int16_t(dsp_brrSample(nibble, shift, filter, p1, p2) * 2);
    s[pos + k] = int16_t(v15);
    p2 = p1;
    p1 = v15 >> 1;
  }
  cv->ringPos = uint8_t(pos == 8 ? 0 : pos + 4);
  if (cv->blockOffset < 7) {
    cv->blockOffset += 2;
  } else {
    cv->blockOffset = 1;
    if (c->brrHeader & 1) {
      cv->blockAddr = c->nextBlockAddr;
      c->loopedMask = uint8_t(1 << v);
    } else {
      cv->blockAddr = uint16_t(cv->blockAddr + 9);
    }
  }
}

inline void work4(Dsp *dsp, DspClockState *c, DspVoiceFilter *filter, int v) {
  DspClockVoice *cv = &c->voice[v];
  c->loopedMask = 0;
  if (cv->position >= 0x4000) decodeBrr(dsp, c, v);
  int p = (cv->position & 0x3FFF) + c->pitchAccum;
  cv->position = p > 0x7FFF ? 0x7FFF : p;
  mixVoice(c, filter, v, 0);
}

inline void work5(DspClockState *c, DspVoiceFilter *filter, int v) {
  mixVoice(c, filter, v, 1);
  c->endxBuf = c->regs[0x7C] | c->loopedMask;
  if (c->voice[v].startDelay == 5) c->endxBuf &= uint8_t(~(1 << v));
}

// ---- echo ---------------------------------------------------------------------------

// One echo path: the delay line, the FIR history and the three
// accumulators.  The engine has one; the isolated-voices output another.
struct EchoPath {
  uint8_t *ram;
  int16_t (*history)[2];
  int32_t *echoIn, *mainOut, *echoOut;
};

inline int firTap(const DspClockState *c, const EchoPath &p, int k, int ch, int coeff) {
  return (p.history[(c->echoHistoryPos + k) & 7][ch] * sreg(c, coeff * 16 + 0x0F)) >> 6;
}

// The arithmetic of echo step s on one path; positions are the engine's.
inline void echoPathStep(const DspClockState *c, const EchoPath &p, int s) {
  switch (s) {
    case 22:
      p.history[c->echoHistoryPos][0] = int16_t(read16(p.ram, c->echoWriteAddr) >> 1);
      for (int ch = 0; ch < 2; ch++) p.echoIn[ch] = firTap(c, p, 1, ch, 0);
      break;
    case 23:
      p.history[c->echoHistoryPos][1] = int16_t(read16(p.ram, uint16_t(c->echoWriteAddr + 2)) >> 1);
      for (int ch = 0; ch < 2; ch++) p.echoIn[ch] += firTap(c, p, 2, ch, 1) + firTap(c, p, 3, ch, 2);
      break;
    case 24:
      for (int ch = 0; ch < 2; ch++)
        p.echoIn[ch] += firTap(c, p, 4, ch, 3) + firTap(c, p, 5, ch, 4) + firTap(c, p, 6, ch, 5);
      break;
    case 25:
      for (int ch = 0; ch < 2; ch++)
        p.echoIn[ch] = dsp_clamp16(int16_t(p.echoIn[ch] + firTap(c, p, 7, ch, 6)) + firTap(c, p, 0, ch, 7)) & ~1;
      break;
    case 26:
      p.mainOut[0] = dsp_clamp16(((sreg(c, 0x0C) * p.mainOut[0]) >> 7) + ((sreg(c, 0x2C) * p.echoIn[0]) >> 7));
      for (int ch = 0; ch < 2; ch++)
        p.echoOut[ch] = dsp_clamp16(int16_t((p.echoIn[ch] * sreg(c, 0x0D)) >> 7) + p.echoOut[ch]) & ~1;
      break;
    case 27:
      p.mainOut[1] = dsp_clamp16(((sreg(c, 0x1C) * p.mainOut[1]) >> 7) + ((sreg(c, 0x3C) * p.echoIn[1]) >> 7));
      break;
    case 29:
      if (c->echoWriteEnable) write16(p.ram, c->echoWriteAddr, p.echoOut[0]);
      p.echoOut[0] = 0;
      break;
    case 30:
      if (c->echoWriteEnable) write16(p.ram, uint16_t(c->echoWriteAddr + 2), p.echoOut[1]);
      p.echoOut[1] = 0;
      break;
    default: break;
  }
}

void echoStep(Dsp *dsp, DspClockState *c, DspVoiceFilter *filter, int s) {
  if (s == 22) {
    c->echoWriteAddr = uint16_t(c->latchedEsa * 256 + c->echoPos);
    c->echoHistoryPos = (c->echoHistoryPos + 1) & 7;
  }
  echoPathStep(c, EchoPath{dsp->ram, c->echoHistory, c->echoIn, c->mainOut, c->echoOut}, s);
  if (filter)
    echoPathStep(c, EchoPath{filter->ram, filter->echoHistory, filter->echoIn, filter->mainOut, filter->echoOut}, s);
  switch (s) {
    case 28: c->echoWriteEnable = !(c->regs[0x6C] & 0x20); break;
    case 29:
      // After both paths wrote at this frame's address with the old enable.
      if (c->echoPos == 0) c->echoSize = uint16_t((c->regs[0x7D] & 15) * 2048);
      c->echoPos = uint16_t(c->echoPos + 4);
      if (c->echoPos >= c->echoSize) c->echoPos = 0;
      c->latchedEsa = c->regs[0x6D];
      c->echoWriteEnable = !(c->regs[0x6C] & 0x20);
      break;
    default: break;
  }
}

// Register latches, key-on hand-over, the rate counter and the noise
// generator; before the voice work of the step.
void miscStep(DspClockState *c, int s) {
  switch (s) {
    case 27: c->latchedPmon = c->regs[0x2D] & 0xFE; break;
    case 28:
      c->latchedDir = c->regs[0x5D];
      c->latchedNon = c->regs[0x3D];
      c->latchedEon = c->regs[0x4D];
      break;
    case 29:
      c->alternate ^= 1;
      if (c->alternate) c->keyOnPending &= uint8_t(~c->keyOnActive);
      break;
    case 30: {
      if (c->alternate) {
        c->keyOnActive = c->keyOnPending;
        c->latchedKoff = c->regs[0x5C];
      }
      c->rateClock = c->rateClock ? uint16_t(c->rateClock - 1) : 30719;
      int r = c->regs[0x6C] & 31;
      if (r && rateFires(c, r)) {
        int n = c->noiseLfsr;
        c->noiseLfsr = (((n << 14) ^ (n << 13)) & 0x4000) ^ (n >> 1);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

// ---- registers and reset --------------------------------------------------------------

void dsp_clockWrite(Dsp *dsp, uint8_t address, uint8_t value) {
  DspClockState *c = &dsp->clock;
  setReg(dsp, address, value);
  switch (address & 0x0F) {
    case 0x08: c->envxBuf = value; break;
    case 0x09: c->outxBuf = value; break;
    default: break;
  }
  if (address == 0x4C) c->keyOnPending = value;
  if (address == 0x7C) {
    c->endxBuf = 0;
    setReg(dsp, 0x7C, 0);
  }
}

void dsp_clockReset(Dsp *dsp) {
  DspClockState *c = &dsp->clock;
  memset(c, 0, sizeof *c);
  c->regs[0x6C] = 0xE0;  // FLG: reset, mute, echo writes off
  c->alternate = 1;
  c->noiseLfsr = 0x4000;
}

// ---- snapshot ----------------------------------------------------------------------------

static int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The ranges below are the ones the engine's own arithmetic keeps: sample
// ring and positions index `samples`, the echo history position indexes
// `echoHistory`, and the accumulators are bounded so that the products taken
// of them cannot overflow.  `levelShadow` is only ever looked at through its
// low 16 bits and legitimately leaves 0-$7FF, and `blockOffset` only offsets
// a 16-bit address (0 before the first key-on): both are kept as they are.
void dsp_clockSanitize(Dsp *dsp) {
  DspClockState *c = &dsp->clock;
  c->step &= 31;
  if (c->rateClock > 30719) c->rateClock = 30719;
  c->noiseLfsr &= 0x7FFF;
  c->voiceOut = clampTo(c->voiceOut, -32768, 32767);
  c->pitchAccum = clampTo(c->pitchAccum, 0, 0x7FFF);
  c->alternate &= 1;
  c->echoHistoryPos &= 7;
  for (int ch = 0; ch < 2; ch++) {
    c->mainOut[ch] = clampTo(c->mainOut[ch], -32768, 32767);
    c->echoOut[ch] = clampTo(c->echoOut[ch], -32768, 32767);
    // Mid-frame the FIR sum holds up to six taps of +-32,768 before its clamp.
    c->echoIn[ch] = clampTo(c->echoIn[ch], -(1 << 18), 1 << 18);
  }
  for (DspClockVoice &cv : c->voice) {
    cv.level = clampTo(cv.level, 0, 0x7FF);
    cv.position = clampTo(cv.position, 0, 0x7FFF);
    cv.ringPos = uint8_t(cv.ringPos % 12 / 4 * 4);  // 0, 4 or 8
    if (cv.startDelay > 5) cv.startDelay = 5;
    cv.envPhase &= 3;
  }
}

// ---- one clock ---------------------------------------------------------------------------

namespace {

// One work pair with its kind and voice fixed at compile time.
template <int Kind, int V>
inline void do_work(Dsp *dsp, DspClockState *c, DspVoiceFilter *filter) {
  if constexpr (Kind == 1) {
    work1(c, V);
  } else if constexpr (Kind == 2) {
    work2(dsp, c, V);
  } else if constexpr (Kind == 3) {
    work3a(c, V);
    work3b(dsp, c, V);
    work3c(c, V);
  } else if constexpr (Kind == 4) {
    work4(dsp, c, filter, V);
  } else if constexpr (Kind == 5) {
    work5(c, filter, V);
  } else if constexpr (Kind == 6) {
    c->outxBuf = uint8_t(c->voiceOut >> 8);
  } else if constexpr (Kind == 7) {
    setReg(dsp, 0x7C, c->endxBuf);
    c->envxBuf = c->voice[V].levelOut;
  } else if constexpr (Kind == 8) {
    setReg(dsp, V * 16 + 9, c->outxBuf);
  } else if constexpr (Kind == 9) {
    setReg(dsp, V * 16 + 8, c->envxBuf);
  } else if constexpr (Kind == 31) {
    work3a(c, V);
  } else if constexpr (Kind == 32) {
    work3b(dsp, c, V);
  } else if constexpr (Kind == 33) {
    work3c(c, V);
  }
}

// A step's pairs in schedule order, up to the first empty one (pairs are
// packed to the front).
template <int S, int I>
inline void step_works(Dsp *dsp, DspClockState *c, DspVoiceFilter *filter) {
  if constexpr (I < 3) {
    constexpr Work w = kSchedule[S][I];
    if constexpr (w.kind != 0) {
      do_work<w.kind, w.voice>(dsp, c, filter);
      step_works<S, I + 1>(dsp, c, filter);
    }
  }
}

// One step of the schedule, unrolled: the work of each clock is known when
// the step is, so nothing is looked up or dispatched per pair.
template <int S>
[[gnu::always_inline]] inline void clock_step(Dsp *dsp, DspClockState *c, DspVoiceFilter *filter) {
  if constexpr (S >= 27 && S <= 30) miscStep(c, S);
  step_works<S, 0>(dsp, c, filter);
  if constexpr (S >= 22) echoStep(dsp, c, filter, S);
  if constexpr (S == 27) {
    int16_t left = int16_t(c->mainOut[0]), right = int16_t(c->mainOut[1]);
    if (filter) {
      left = int16_t(filter->mainOut[0]);
      right = int16_t(filter->mainOut[1]);
      filter->mainOut[0] = filter->mainOut[1] = 0;
    }
    if (c->regs[0x6C] & 0x40) left = right = 0;
    c->mainOut[0] = c->mainOut[1] = 0;
    if (!dsp->outputSuppressed) dsp_appendFrame(dsp, left, right);
  }
}

}  // namespace

void dsp_clock(Dsp *dsp) { dsp_clocks(dsp, 1); }

// The filter cannot change while the engine runs, so it is looked up once;
// each step's work is inlined into the one loop.
void dsp_clocks(Dsp *dsp, uint32_t n) {
  if (n == 0) return;
  DspClockState *c = &dsp->clock;
  DspVoiceFilter *filter = dsp_activeFilter(dsp);
  // Enter the schedule at the current step and fall through the following
  // ones until n clocks have run.
  int s = c->step;
  for (;;) {
    switch (s) {
#define STEP(k)                          \
  case k:                                \
    clock_step<k>(dsp, c, filter);       \
    if (--n == 0) {                      \
      c->step = uint8_t((k + 1) & 31);   \
      return;                            \
    }                                    \
    [[fallthrough]];
      STEP(0) STEP(1) STEP(2) STEP(3) STEP(4) STEP(5) STEP(6) STEP(7)
      STEP(8) STEP(9) STEP(10) STEP(11) STEP(12) STEP(13) STEP(14) STEP(15)
      STEP(16) STEP(17) STEP(18) STEP(19) STEP(20) STEP(21) STEP(22) STEP(23)
      STEP(24) STEP(25) STEP(26) STEP(27) STEP(28) STEP(29) STEP(30) STEP(31)
#undef STEP
      default: break;
    }
    s = 0;
  }
}
