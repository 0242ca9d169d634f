// S-DSP record, register file and output ring.
//
// Map: settings; init/free/reset; register access; the two engines' frame
// steps (silent for now); the output ring; the snapshot section.
#include "hw/dsp.h"

#include <cstdlib>
#include <cstring>

#include "hw/audio_trace_standin.h"

static_assert(offsetof(Dsp, voice) - offsetof(Dsp, regs) == 128);
static_assert(offsetof(Dsp, dirPage) - offsetof(Dsp, regs) == 816);
static_assert(offsetof(Dsp, firHistoryL) - offsetof(Dsp, regs) == 852);
static_assert(offsetof(Dsp, ring) - offsetof(Dsp, regs) == 884);
static_assert(offsetof(Dsp, ringWrite) - offsetof(Dsp, regs) == 33652);
static_assert(sizeof(Dsp) - offsetof(Dsp, regs) == kDspImageBytes);
static_assert(kDspSaveBytes == 34272);

// The raw snapshot image: `regs` through the end of the record.
static uint8_t *imageOf(Dsp *dsp) { return reinterpret_cast<uint8_t *>(dsp) + offsetof(Dsp, regs); }

// ---- settings ---------------------------------------------------------------

static bool envOff(const char *name) {
  const char *v = getenv(name);
  return v && v[0] == '0';
}

static int envInt(const char *name, int fallback) {
  const char *v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

DspEnv *dsp_env() {
  static DspEnv env = [] {
    DspEnv e;
    e.perClock = !envOff("DIDEDIRORO_DSP_PER_CLOCK");
    e.konDelay = envInt("DIDEDIRORO_DSP_KON_DELAY", 5);
    e.endxAt = envInt("DIDEDIRORO_DSP_ENDX_AT", 4);
    e.globalCounter = !envOff("DIDEDIRORO_DSP_GLOBAL_COUNTER");
    return e;
  }();
  return &env;
}

int dsp_perClock() { return dsp_env()->perClock; }

// ---- lifecycle --------------------------------------------------------------

Dsp *dsp_init(uint8_t *ram) {
  Dsp *dsp = static_cast<Dsp *>(calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->ram = ram;
  // The shadow mixer and the isolated-voices output are not part of this
  // build: both stay null, which every user treats as "absent".
  return dsp;
}

void dsp_free(Dsp *dsp) {
  free(dsp);
}

static void clockReset(Dsp *dsp) {
  memset(&dsp->clock, 0, sizeof dsp->clock);
  dsp->clock.regs[0x6C] = 0xE0;  // FLG: reset, mute, echo writes off
  dsp->clock.alternate = 1;
  dsp->clock.noiseLfsr = 0x4000;
}

void dsp_reset(Dsp *dsp) {
  dsp->outputSuppressed = 0;
  memset(dsp->sampleKonDelay, 0, sizeof dsp->sampleKonDelay);
  dsp->sampleCounter = 0;
  memset(dsp->sampleEndxPending, 0, sizeof dsp->sampleEndxPending);
  // Everything from the register file to the end of the record.
  memset(imageOf(dsp), 0, kDspImageBytes);
  dsp->mute = 1;
  dsp->resetFlag = 1;
  dsp->noiseSample = -16384;
  dsp->echoLength = 1;
  dsp->echoRemain = 1;
  clockReset(dsp);
  dsp->regs[0x7C] = dsp_perClock() ? 0x00 : 0xFF;
}

// ---- registers --------------------------------------------------------------

uint8_t dsp_read(Dsp *dsp, uint8_t address) {
  return dsp->regs[address & 0x7F];
}

static void clockWrite(Dsp *dsp, uint8_t address, uint8_t value) {
  DspClockState *c = &dsp->clock;
  c->regs[address] = value;
  dsp->regs[address] = value;
  switch (address & 0x0F) {
    case 0x08: c->envxBuf = value; break;
    case 0x09: c->outxBuf = value; break;
    default: break;
  }
  if (address == 0x4C) c->keyOnPending = value;
  if (address == 0x7C) {
    c->endxBuf = 0;
    c->regs[0x7C] = 0;
    dsp->regs[0x7C] = 0;
  }
}

void dsp_write(Dsp *dsp, uint8_t address, uint8_t value) {
  address &= 0x7F;
  audio_trace_on_reg_write(address, value);
  // Any write to ENDX clears all eight end flags; the value is not kept.
  if (address == 0x7C)
    dsp->regs[0x7C] = 0;
  else
    dsp->regs[address] = value;
  if (dsp_perClock()) clockWrite(dsp, address, value);
}

// ---- output ring --------------------------------------------------------------

// A full ring keeps its oldest frames: the new one is dropped (and reported).
static void appendFrame(Dsp *dsp, int16_t left, int16_t right) {
  uint32_t waiting = dsp->ringWrite - dsp->ringRead;
  int dropped = waiting > kDspRingFrames - 1;
  if (!dropped) {
    dsp->ring[dsp->ringWrite & (kDspRingFrames - 1)] = DspFrame{left, right};
    dsp->ringWrite++;
    waiting++;
  }
  audio_trace_on_sample(left, right, dropped, waiting);
}

void dsp_set_output_suppressed(Dsp *dsp, int flag) { dsp->outputSuppressed = flag ? 1 : 0; }

uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp ? dsp->ringWrite : 0; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t n) {
  if (!dsp) return;
  dsp->ringWrite = int32_t(n - dsp->ringRead) < 0 ? dsp->ringRead : n;
}

uint32_t dsp_available(const Dsp *dsp) { return dsp->ringWrite - dsp->ringRead; }

void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right) {
  const DspFrame &f = dsp->ring[(dsp->ringRead + offset) & (kDspRingFrames - 1)];
  *left = f.left;
  *right = f.right;
}

void dsp_advance(Dsp *dsp, uint32_t n) {
  uint32_t avail = dsp_available(dsp);
  uint32_t take = n < avail ? n : avail;
  if (take == 0) return;
  uint32_t old = dsp->ringRead;
  dsp->ringRead += take;
  audio_trace_on_consume(old, take, avail - take);
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  uint32_t avail = dsp_available(dsp);
  if (avail <= keep) return 0;
  dsp->ringRead += avail - keep;
  return avail - keep;
}

// Counters from outside (a snapshot or a saved ring) may claim more frames
// than the ring holds; the oldest claimed frames are then taken as consumed.
static void clampRing(Dsp *dsp) {
  if (dsp->ringWrite - dsp->ringRead > kDspRingFrames) dsp->ringRead = dsp->ringWrite - kDspRingFrames;
}

void dsp_output_ring_save(const Dsp *dsp, void *buffer) {
  if (!dsp || !buffer) return;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  memcpy(out, dsp->ring, sizeof dsp->ring);
  memcpy(out + sizeof dsp->ring, &dsp->ringWrite, 4);
  memcpy(out + sizeof dsp->ring + 4, &dsp->ringRead, 4);
}

void dsp_output_ring_restore(Dsp *dsp, const void *buffer) {
  if (!dsp || !buffer) return;
  const uint8_t *in = static_cast<const uint8_t *>(buffer);
  memcpy(dsp->ring, in, sizeof dsp->ring);
  memcpy(&dsp->ringWrite, in + sizeof dsp->ring, 4);
  memcpy(&dsp->ringRead, in + sizeof dsp->ring + 4, 4);
  clampRing(dsp);
}

// ---- engines ------------------------------------------------------------------

void dsp_cycle(Dsp *dsp) {
  if (--dsp->sampleCounter < 0) dsp->sampleCounter = 30719;
  // Voices are not generated yet: the frame is silent.
  if (!dsp->outputSuppressed) appendFrame(dsp, 0, 0);
  dsp->evenSample ^= 1;
}

void dsp_clock(Dsp *dsp) {
  DspClockState *c = &dsp->clock;
  uint8_t s = c->step;
  c->step = (s + 1) & 31;
  if (s == 27) {
    int16_t left = int16_t(c->mainOut[0]), right = int16_t(c->mainOut[1]);
    if (c->regs[0x6C] & 0x40) left = right = 0;
    c->mainOut[0] = c->mainOut[1] = 0;
    if (!dsp->outputSuppressed) appendFrame(dsp, left, right);
  }
}

// ---- snapshot -------------------------------------------------------------------

void dsp_saveload(Dsp *dsp, SaveLoadInfo *sli) {
  dsp->reserved0 = dsp->reserved1 = 0;
  memset(dsp->reserved2, 0, sizeof dsp->reserved2);
  sli->copy(sli, imageOf(dsp), kDspImageBytes);
  sli->copy(sli, dsp->sampleKonDelay, 8);
  sli->copy(sli, &dsp->sampleCounter, 4);
  sli->copy(sli, dsp->sampleEndxPending, 8);
  sli->copy(sli, &dsp->clock, sizeof dsp->clock);
  clampRing(dsp);
  dsp->clock.step &= 31;
}
