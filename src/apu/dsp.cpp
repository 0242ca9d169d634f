// S-DSP record, register file, per-sample engine and output ring.
//
// Map: tables; settings; init/free/reset; register access and the
// per-sample engine's decoding of writes; the output ring; the per-sample
// engine (BRR, interpolation, envelopes, echo, noise, one frame); the
// snapshot section.  The per-clock engine is in dsp_clock.cpp, the shadow
// mixer in dsp_shadow.cpp.
#include "apu/dsp.h"

#include <cstdlib>
#include <cstring>

#include "apu/audio_trace_hooks.h"
#include "apu/dsp_local.h"
#include "apu/dsp_shadow.h"

// Snapshots hold these bytes raw, so a field moved or resized would make older images load into
// the wrong members; the build stops instead. Offsets count from `regs`: 128 register bytes, then
// 8 voices of 86 bytes (688), put dirPage at 816.
static_assert(offsetof(Dsp, voice) - offsetof(Dsp, regs) == 128);
static_assert(offsetof(Dsp, dirPage) - offsetof(Dsp, regs) == 816);
static_assert(offsetof(Dsp, firHistoryL) - offsetof(Dsp, regs) == 852);
static_assert(offsetof(Dsp, ring) - offsetof(Dsp, regs) == 884);
static_assert(offsetof(Dsp, ringWrite) - offsetof(Dsp, regs) == 33652);
static_assert(sizeof(Dsp) - offsetof(Dsp, regs) == kDspImageBytes);
static_assert(kDspSaveBytes == 34272);

// The raw snapshot image: `regs` through the end of the record.
static uint8_t *imageOf(Dsp *dsp) { return reinterpret_cast<uint8_t *>(dsp) + offsetof(Dsp, regs); }

// ---- tables -------------------------------------------------------------------

const uint16_t kDspRatePeriod[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                                     192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                                     16,  12,   10,   8,    6,    5,   4,   3,   2,   1};

// Indexed by rate like kDspRatePeriod, and added to the shared sample counter before the modulo
// test, so that rates do not all fire on the same frame. Rate 2 (period 1536, phase 1040) fires at
// counter 496, since 496 + 1040 = 1536.
const uint16_t kDspRatePhase[32] = {0, 0,    1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536,
                                    0, 1040, 536,  0,   1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 0, 0};

// The S-DSP's Gaussian interpolation table as the chip holds it (index 0
// first), ascending from 0 to 1,305.  The four entries one fraction uses
// (f, 255 - f, 256 + f, 511 - f) sum to 2,047-2,049, so a constant signal
// passes at very nearly, not exactly, unity gain, as on the console.
const uint16_t kDspGauss[512] = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// ---- settings ---------------------------------------------------------------

static bool envOff(const char *name) {
  // An unset or empty variable counts as on, and only the first character is looked at.
  const char *v = getenv(name);
  return v && v[0] == '0';
}

// Unset or empty gives the fallback, but text that is not a number gives 0, because atoi does.
static int envInt(const char *name, int fallback) {
  const char *v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// The environment is read on the first call and later changes to it go unnoticed. The record
// returned is shared by every Dsp and writable, and the engine reads it afresh on each use.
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
  // The zeroed record is not yet the reset state: dsp_reset supplies the nonzero start values,
  // such as echoRemain 1, which handleEcho decrements before it tests for 0.
  Dsp *dsp = static_cast<Dsp *>(calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->ram = ram;
  dsp->shadow = dsp_shadow_create();
  // `voiceFilter` stays null until someone isolates voices.
  return dsp;
}

// The shadow mixer and the filter belong to the record and go before it; `ram` is the caller's and
// stays.
void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp->voiceFilter);
  free(dsp);
}

// Returns both engines to their start state. `ram`, `shadow` and `voiceFilter` lie before the
// snapshot image, so the memset below leaves them alone, while the per-sample counters that also
// lie there have to be cleared one by one.
void dsp_reset(Dsp *dsp) {
  dsp->outputSuppressed = 0;
  if (dsp->voiceFilter) dsp_filterClear(dsp->voiceFilter);
  memset(dsp->sampleKonDelay, 0, sizeof dsp->sampleKonDelay);
  dsp->sampleCounter = 0;
  memset(dsp->sampleEndxPending, 0, sizeof dsp->sampleEndxPending);
  // Everything from the register file to the end of the record.
  memset(imageOf(dsp), 0, kDspImageBytes);
  dsp->regs[0x7C] = 0xFF;
  dsp->mute = 1;
  dsp->resetFlag = 1;
  // Bit 14 alone, sign-extended. The noise register needs a nonzero seed, because stepNoise turns
  // 0 into 0 for good.
  dsp->noiseSample = -16384;
  // One frame is the length for a delay setting of 0: the countdown reaches 0 on each frame and
  // the echo index stays at 0.
  dsp->echoLength = 1;
  dsp->echoRemain = 1;
  dsp_clockReset(dsp);
  // The per-sample engine starts with all eight end flags set, the per-clock engine with none.
  // This must follow the 0xFF stored above.
  if (dsp_perClock()) dsp->regs[0x7C] = 0x00;
}

// ---- isolated-voices output ----------------------------------------------------

void dsp_filterClear(DspVoiceFilter *f) {
  // The selection and the suspended state outlive the clear; the mix, the echo history and the
  // scratch delay line do not.
  uint8_t mask = f->mask, suspended = f->suspended;
  memset(f, 0, sizeof *f);
  f->mask = mask;
  f->suspended = suspended;
}

void dsp_set_output_voices(Dsp *dsp, uint8_t mask) {
  if (!dsp->voiceFilter) {
    // 255 means all voices, which is the normal output, so no filter is needed for it. If the
    // allocation below fails, the normal output simply stays in use.
    if (mask == 255) return;
    dsp->voiceFilter = static_cast<DspVoiceFilter *>(calloc(1, sizeof(DspVoiceFilter)));
    if (!dsp->voiceFilter) return;
    dsp->voiceFilter->mask = 255;
  }
  // Asking for the mask already in use keeps the running echo tail instead of cutting it.
  if (dsp->voiceFilter->mask == mask) return;
  dsp->voiceFilter->mask = mask;
  dsp_filterClear(dsp->voiceFilter);
}

// The isolated mix does not run while suspended, so its partial sums, echo
// history and delay line go stale; a change either way starts it afresh.
void dsp_suspend_output_filter(Dsp *dsp, int flag) {
  DspVoiceFilter *f = dsp->voiceFilter;
  // A call that changes nothing returns before the clear. The flag is reduced to 0 or 1 because
  // that is how `suspended` is stored.
  if (!f || f->suspended == (flag ? 1 : 0)) return;
  f->suspended = flag ? 1 : 0;
  dsp_filterClear(f);
}

// With no active filter the mask is reported as 255 and the result is 0; `mask` may be null.
int dsp_clock_output_filter(const Dsp *dsp, uint8_t *mask) {
  const DspVoiceFilter *f = dsp_activeFilter(dsp);
  if (mask) *mask = f ? f->mask : 255;
  return f != nullptr;
}

// ---- registers --------------------------------------------------------------

uint8_t dsp_read(Dsp *dsp, uint8_t address) {
  // The engine stores envelope, output and end flags into the same array, so a read returns their
  // latest values, not just what was last written.
  return dsp->regs[address & 0x7F];
}

// Sets or clears one flag per voice from the bits of a register value.
static void voiceBits(Dsp *dsp, size_t field, uint8_t value) {
  // `field` is a byte offset into DspVoice and must name a uint8_t member. Value 0x05 sets the
  // flag of voices 0 and 2 and clears it in the other six.
  for (int v = 0; v < 8; v++) reinterpret_cast<uint8_t *>(&dsp->voice[v])[field] = (value >> v) & 1;
}

// Each write is decoded into the per-sample fields and kept raw in `regs`, whichever engine runs;
// the per-clock engine is told last. The low digit of the address picks the register kind, the
// high digit the voice or, for kinds C, D and F, which register of that kind.
void dsp_write(Dsp *dsp, uint8_t address, uint8_t value) {
  address &= 0x7F;
  if (g_audio_trace_hooks.on_reg_write) g_audio_trace_hooks.on_reg_write(address, value);
  int x = address >> 4;
  // The masked address keeps x within 0-7, so this pointer is valid even for registers that belong
  // to no voice.
  DspVoice *v = &dsp->voice[x];
  switch (address & 0x0F) {
    case 0x0: v->volumeL = int8_t(value); break;
    case 0x1: v->volumeR = int8_t(value); break;
    // The two halves of the 14-bit pitch are replaced separately: 0x34 here and 0x12 in the next
    // register give 0x1234. The upper two bits of the high byte are dropped, so 0xFF there gives
    // 0x3F00.
    case 0x2: v->pitch = uint16_t((v->pitch & 0x3F00) | value); break;
    case 0x3: v->pitch = uint16_t(((value << 8) & 0x3FFF) | (v->pitch & 0xFF)); break;
    case 0x4: v->srcn = value; break;
    case 0x5:
      // Attack uses the odd rates 1-31, decay the even rates 16-30. Value 0x8F gives attack period
      // 1 (rate 31), decay period 64 (rate 16) and, through bit 7, ADSR instead of GAIN.
      v->attackPeriod = kDspRatePeriod[(value & 15) * 2 + 1];
      v->decayPeriod = kDspRatePeriod[((value >> 4) & 7) * 2 + 16];
      v->useGain = !(value & 0x80);
      break;
    case 0x6:
      v->sustainPeriod = kDspRatePeriod[value & 31];
      // The levels run from 256 to 2048. The topmost lies above the envelope's maximum of 0x7FF,
      // so decay then gives way to sustain at its first step.
      v->sustainLevel = uint16_t(((value >> 5) + 1) * 256);
      break;
    case 0x7:
      v->directGain = !(value & 0x80);
      // Bit 7 chooses a stepped mode with its own rate; without it the low seven bits set the
      // level directly, 127 giving 2032. Each form leaves the other's fields untouched.
      if (value & 0x80) {
        v->gainMode = (value >> 5) & 3;
        v->gainPeriod = kDspRatePeriod[value & 31];
      } else {
        v->gainValue = uint16_t(value * 16);
      }
      break;
    case 0xC:
      switch (x) {
        case 0: dsp->masterVolumeL = int8_t(value); break;
        case 1: dsp->masterVolumeR = int8_t(value); break;
        case 2: dsp->echoVolumeL = int8_t(value); break;
        case 3: dsp->echoVolumeR = int8_t(value); break;
        // Zero bits count too: they withdraw a key-on that keyVoice has not yet taken up, since it
        // looks only every second frame.
        case 4: voiceBits(dsp, offsetof(DspVoice, keyOn), value); break;
        case 5: voiceBits(dsp, offsetof(DspVoice, keyOff), value); break;
        case 6:
          dsp->resetFlag = value >> 7;
          dsp->mute = (value >> 6) & 1;
          // This bit disables echo writes, hence the inversion.
          dsp->echoWrites = !(value & 0x20);
          dsp->noisePeriod = kDspRatePeriod[value & 31];
          break;
        default: break;
      }
      break;
    case 0xD:
      switch (x) {
        case 0: dsp->echoFeedback = int8_t(value); break;
        case 2: voiceBits(dsp, offsetof(DspVoice, pitchMod), value); break;
        case 3: voiceBits(dsp, offsetof(DspVoice, noise), value); break;
        case 4: voiceBits(dsp, offsetof(DspVoice, echoOn), value); break;
        case 5: dsp->dirPage = uint16_t(value << 8); break;
        case 6: dsp->echoStart = uint16_t(value << 8); break;
        // Counted in 4-byte stereo frames, 512 per step: a value of 3 gives 1536 frames, or 6144
        // bytes. handleEcho takes up a new length only when the current pass through the delay
        // line ends.
        case 7: dsp->echoLength = (value & 15) ? uint16_t((value & 15) * 512) : 1; break;
        default: break;
      }
      break;
    case 0xF: dsp->firCoeff[x] = int8_t(value); break;
    default: break;
  }
  // Any write to ENDX clears all eight end flags; the value is not kept.
  if (address == 0x7C)
    dsp->regs[0x7C] = 0;
  else
    dsp->regs[address] = value;
  // Receives the value as written, even for ENDX, where `regs` keeps 0.
  if (dsp_perClock()) dsp_clockWrite(dsp, address, value);
}

// ---- output ring --------------------------------------------------------------

// A full ring keeps its oldest frames: the new one is dropped (and reported).
void dsp_appendFrame(Dsp *dsp, int16_t left, int16_t right) {
  // Both counts run freely and wrap at 32 bits, and the unsigned difference stays right across the
  // wrap: write 2 and read 0xFFFFFFFE give 4 waiting. The slot is found by masking, which needs a
  // ring size that is a power of two.
  uint32_t waiting = dsp->ringWrite - dsp->ringRead;
  int dropped = waiting > kDspRingFrames - 1;
  if (!dropped) {
    dsp->ring[dsp->ringWrite & (kDspRingFrames - 1)] = DspFrame{left, right};
    dsp->ringWrite++;
    // The hook then reports an occupancy that includes the new frame.
    waiting++;
  }
  if (g_audio_trace_hooks.on_sample) g_audio_trace_hooks.on_sample(left, right, dropped, waiting);
}

void dsp_set_output_suppressed(Dsp *dsp, int flag) { dsp->outputSuppressed = flag ? 1 : 0; }

uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp ? dsp->ringWrite : 0; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t n) {
  if (!dsp) return;
  // The signed difference recognises a target behind the reader even where the counts wrap. With
  // ringRead 100, a request for 90 gives -10 and leaves the ring empty at 100.
  dsp->ringWrite = int32_t(n - dsp->ringRead) < 0 ? dsp->ringRead : n;
}

uint32_t dsp_available(const Dsp *dsp) { return dsp->ringWrite - dsp->ringRead; }

void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right) {
  // The offset is not checked against the frames waiting. The mask keeps the access inside the
  // ring, but beyond them the frame is an old one.
  const DspFrame &f = dsp->ring[(dsp->ringRead + offset) & (kDspRingFrames - 1)];
  *left = f.left;
  *right = f.right;
}

void dsp_advance(Dsp *dsp, uint32_t n) {
  uint32_t avail = dsp_available(dsp);
  uint32_t take = n < avail ? n : avail;
  // Taking nothing is not reported to the trace.
  if (take == 0) return;
  uint32_t old = dsp->ringRead;
  dsp->ringRead += take;
  if (g_audio_trace_hooks.on_consume) g_audio_trace_hooks.on_consume(old, take, avail - take);
}

int dsp_getSamples(Dsp *dsp, int16_t *out, int count) {
  // Tested before the cast to unsigned, where a negative count would become huge.
  if (count <= 0) return 0;
  uint32_t avail = dsp_available(dsp);
  uint32_t n = uint32_t(count) < avail ? uint32_t(count) : avail;
  // `out` needs room for two values per frame. When fewer frames wait than were asked for, the
  // rest of it is left untouched and the result tells how many are valid.
  for (uint32_t i = 0; i < n; i++) {
    const DspFrame &f = dsp->ring[(dsp->ringRead + i) & (kDspRingFrames - 1)];
    out[2 * i] = f.left;
    out[2 * i + 1] = f.right;
  }
  // ringRead moves only after the copy; dsp_advance also reports the frames to the trace.
  dsp_advance(dsp, n);
  return int(n);
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  uint32_t avail = dsp_available(dsp);
  if (avail <= keep) return 0;
  // Moves the reader without calling on_consume, because these frames are discarded, not played.
  // With 5000 waiting and 1024 to keep, 3976 go.
  dsp->ringRead += avail - keep;
  return avail - keep;
}

// Counters from outside (a snapshot or a saved ring) may claim more frames
// than the ring holds; the oldest claimed frames are then taken as consumed.
static void clampRing(Dsp *dsp) {
  // With ringWrite 10000 and ringRead 0, the reader moves to 1808, leaving exactly 8192 frames.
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
  // Needs both restored counters, so it comes last.
  clampRing(dsp);
}

// ---- per-sample engine ---------------------------------------------------------

static void decodeBrr(Dsp *dsp, int vi) {
  DspVoice *v = &dsp->voice[vi];
  const uint8_t *ram = dsp->ram;
  // The four-point interpolation reaches across block borders, so the last three samples of the
  // old block move in front of the new sixteen.
  memcpy(v->decoded, v->decoded + 16, 3 * sizeof v->decoded[0]);
  if (v->blockFlags & 1) {  // the finished block was an end block
    // A directory entry has four bytes, the start address and then the loop address, read here at
    // +2. With dirPage 0x0200 and source 3 that is 0x020E. The source number is read now, so one
    // changed during the block takes effect at the loop.
    uint16_t entry = uint16_t(dsp->dirPage + v->srcn * 4 + 2);
    v->brrAddress = uint16_t(ram[entry] | ram[uint16_t(entry + 1)] << 8);
    // A negative setting raises the end flag when the end block has been played through; otherwise
    // dsp_cycle raises it a few samples into that block.
    if (dsp_env()->endxAt < 0) dsp->regs[0x7C] |= uint8_t(1 << vi);
    if (v->blockFlags == 1) {  // end without loop: the voice falls silent
      v->envMode = kEnvRelease;
      v->envLevel = 0;
    }
  }
  // The 16-bit address wraps at the end of audio RAM. A block takes nine bytes: this header and
  // eight with two samples each.
  uint8_t header = ram[v->brrAddress++];
  int shift = header >> 4, filter = (header >> 2) & 3;
  v->blockFlags = header & 3;
  if (dsp_env()->endxAt >= 0 && (header & 1)) dsp->sampleEndxPending[vi] = 1;
  int p1 = v->prev1, p2 = v->prev2;
  for (int k = 0; k < 16; k += 2) {
    uint8_t byte = ram[v->brrAddress++];
    for (int half = 0; half < 2; half++) {
      // High nibble first, sign-extended through int8_t. Byte 0x9F gives -7, then -1.
      int nibble = int8_t(half ? byte << 4 : byte) >> 4;
      // Doubling, cutting to 16 bits and halving wraps the sample to 15 bits instead of clamping
      // it: 16384 becomes -16384. The wrapped value is also what the filter sees as its history.
      int s = int16_t(dsp_brrSample(nibble, shift, filter, p1, p2) * 2) >> 1;  // 15 bits
      v->decoded[3 + k + half] = int16_t(s);
      p2 = p1;
      p1 = s;
    }
  }
  // The next block's filter continues from these two samples.
  v->prev1 = int16_t(p1);
  v->prev2 = int16_t(p2);
}

static int interpolate(const DspVoice *v) {
  int f = (v->position >> 4) & 255;
  // The index is at most 15, so d[3] reaches no further than decoded[18]. Position 0x2800 gives
  // index 2 and fraction 128, with weights taken from table entries 127, 383, 384 and 128.
  const int16_t *d = v->decoded + (v->position >> 12);
  int out = (d[0] * kDspGauss[255 - f]) >> 10;
  out += (d[1] * kDspGauss[511 - f]) >> 10;
  out += (d[2] * kDspGauss[256 + f]) >> 10;
  // The first three products wrap to 16 bits and only the last addition is clamped, so the order
  // of the terms matters for loud samples. The weights sum to about 2048 against a shift of 10,
  // which doubles the signal; the final halving undoes that.
  out = int16_t(out);
  out += (d[3] * kDspGauss[f]) >> 10;
  return dsp_clamp16(out) >> 1;
}

// Rate index of a period (the periods are distinct), for its counter phase.
static const struct PeriodPhase {
  // Indexed by the period itself, up to 2048, so a caller must not pass a larger one. Periods
  // missing from the rate table read as phase 0.
  uint16_t phase[2049];
  PeriodPhase() : phase() {
    for (int i = 1; i < 32; i++) phase[kDspRatePeriod[i]] = kDspRatePhase[i];
  }
} kPeriodPhase;

// Tells whether an envelope step is due in this frame; period 0 never fires. With the global
// counter, voices of one rate step together: period 24 has phase 1040 and fires at counter 16, as
// 1056 is 44 times 24. Otherwise each voice counts its own frames, and the count carries over when
// the period changes.
static bool rateFires(Dsp *dsp, DspVoice *v, uint16_t period) {
  if (dsp_env()->globalCounter)
    return period && (dsp->sampleCounter + kPeriodPhase.phase[period]) % period == 0;
  v->rateCounter++;
  if (!period || v->rateCounter < period) return false;
  v->rateCounter = 0;
  return true;
}

static void handleGain(Dsp *dsp, DspVoice *v) {
  int e = v->envLevel;
  if (v->envMode == kEnvRelease) {
    // Release ignores the rates and drops 8 per frame, so a full envelope of 2047 is silent after
    // 256 frames.
    v->envLevel = uint16_t(e > 8 ? e - 8 : 0);
    return;
  }
  if (v->useGain) {
    if (v->directGain) {
      // Takes effect at once and leaves envMode alone, so a voice switched back to ADSR resumes
      // the phase it was in.
      v->envLevel = v->gainValue;
      return;
    }
    if (!rateFires(dsp, v, v->gainPeriod)) return;
    switch (v->gainMode) {
      case 0: e = e > 32 ? e - 32 : 0; break;
      // The exponential step shrinks with the level: 2047 loses 8, 1 loses 1 and 0 loses nothing,
      // since (-1 >> 8) + 1 is 0. The level therefore cannot turn negative.
      case 1: e -= ((e - 1) >> 8) + 1; break;
      case 2: e += 32; break;
      // The rise slows from 32 to 8 once the level reaches 0x600.
      default: e += e < 0x600 ? 32 : 8; break;
    }
  } else {
    uint16_t period = v->envMode == kEnvAttack  ? v->attackPeriod
                      : v->envMode == kEnvDecay ? v->decayPeriod
                                                : v->sustainPeriod;
    if (!rateFires(dsp, v, period)) return;
    if (v->envMode == kEnvAttack) {
      // The fastest attack needs two frames: 0, 1024, then 2048, which is cut to 0x7FF below.
      e += v->attackPeriod == 1 ? 1024 : 32;
    } else {
      e -= ((e - 1) >> 8) + 1;
      if (v->envMode == kEnvDecay && e < v->sustainLevel) v->envMode = kEnvSustain;
    }
  }
  // Applies to rising GAIN modes as well, because they run with the same envMode. The test uses
  // the level before the clamp.
  if (v->envMode == kEnvAttack && e >= 0x7E0) v->envMode = kEnvDecay;
  v->envLevel = uint16_t(e > 0x7FF ? 0x7FF : e);
}

static void stepNoise(Dsp *dsp) {
  int n = dsp->noiseSample;
  // A 15-bit shift register: bits 0 and 1 are combined by exclusive or into the new bit 14. The
  // start value -16384 steps to 8192.
  int next = ((n >> 1) & 0x3FFF) | (((n ^ (n >> 1)) & 1) << 14);
  dsp->noiseSample = int16_t(next << 1) >> 1;  // sign-extended from bit 14
}

// The echo of one frame on one echo path (delay line in `ram`, FIR
// histories): read the delayed frame into the history, add the filtered
// echo to the output and write input plus feedback back.  The positions
// are the engine's; handleEcho advances them.
static inline void echoFrame(Dsp *dsp, uint8_t *ram, int16_t *histL, int16_t *histR, int *left, int *right,
                             int echoInL, int echoInR) {
  // The address wraps at 64 KiB, as do the single bytes in the helpers below, so a delay line near
  // the top of memory continues at 0.
  uint16_t a = uint16_t(dsp->echoStart + dsp->echoIndex * 4);
  // Stored as 16 bits, kept in the history as 15.
  auto read16 = [&](uint16_t at) { return int16_t(ram[at] | ram[uint16_t(at + 1)] << 8) >> 1; };
  auto write16 = [&](uint16_t at, int v) {
    ram[at] = uint8_t(v);
    ram[uint16_t(at + 1)] = uint8_t(v >> 8);
  };
  int idx = dsp->firIndex;
  // The delayed frame is read before its slot is rewritten below, so what is written now returns
  // one full pass later.
  histL[idx] = int16_t(read16(a));
  histR[idx] = int16_t(read16(uint16_t(a + 2)));
  int sumL = 0, sumR = 0;
  // Coefficient 0 meets the oldest frame and coefficient 7 the one just read. The first seven
  // products are summed and wrapped to 16 bits, the last is added with a clamp, and bit 0 is
  // cleared.
  for (int k = 0; k < 7; k++) {
    int h = (idx + 1 + k) & 7;
    sumL += (histL[h] * dsp->firCoeff[k]) >> 6;
    sumR += (histR[h] * dsp->firCoeff[k]) >> 6;
  }
  sumL = dsp_clamp16(int16_t(sumL) + ((histL[idx] * dsp->firCoeff[7]) >> 6)) & ~1;
  sumR = dsp_clamp16(int16_t(sumR) + ((histR[idx] * dsp->firCoeff[7]) >> 6)) & ~1;
  *left = dsp_clamp16(*left + ((dsp->echoVolumeL * sumL) >> 7));
  *right = dsp_clamp16(*right + ((dsp->echoVolumeR * sumR) >> 7));
  // With writes off the delay line is still read and heard, but its contents stay as they are.
  if (dsp->echoWrites) {
    write16(a, dsp_clamp16(((sumL * dsp->echoFeedback) >> 7) + echoInL) & ~1);
    write16(uint16_t(a + 2), dsp_clamp16(((sumR * dsp->echoFeedback) >> 7) + echoInR) & ~1);
  }
}

static void handleEcho(Dsp *dsp, int *left, int *right, int echoInL, int echoInR) {
  echoFrame(dsp, dsp->ram, dsp->firHistoryL, dsp->firHistoryR, left, right, echoInL, echoInR);
  dsp->echoIndex++;
  dsp->firIndex = (dsp->firIndex + 1) & 7;
  // Only here is a changed echoLength picked up, so the index runs to the old end before the new
  // length counts.
  if (--dsp->echoRemain == 0) {
    dsp->echoRemain = dsp->echoLength;
    dsp->echoIndex = 0;
  }
}

// Key-on and key-off are looked at every second frame.  Returns 1 when the
// voice was just started and is silent for its key-on delay.
static int keyVoice(Dsp *dsp, DspVoice *v, int vi) {
  // The flag starts at 0 after a reset and flips at the end of each frame, so the first frame
  // ignores both keys.
  if (!dsp->evenSample) return 0;
  // Key-off wins over key-on, and the waiting key-on stays set until key-off is cleared.
  if (v->keyOff) {
    v->envMode = kEnvRelease;
    return 0;
  }
  if (!v->keyOn) return 0;
  v->keyOn = 0;
  uint16_t entry = uint16_t(dsp->dirPage + v->srcn * 4);
  v->brrAddress = uint16_t(dsp->ram[entry] | dsp->ram[uint16_t(entry + 1)] << 8);
  // Left over from an end block, these flags would make the first decodeBrr replace the start
  // address just loaded with the loop address.
  v->blockFlags = 0;
  memset(v->decoded, 0, sizeof v->decoded);
  v->envMode = kEnvAttack;
  v->envLevel = 0;
  int delay = dsp_env()->konDelay;
  if (delay <= 0) return 0;
  // Capped to fit its byte. The key-on frame and the next `delay` frames are silent: with 5, sound
  // starts on the sixth frame after the key-on.
  dsp->sampleKonDelay[vi] = uint8_t(delay > 255 ? 255 : delay);
  dsp->regs[0x7C] &= uint8_t(~(1 << vi));
  // An end still pending from the old sample must not raise the flag for the new one.
  dsp->sampleEndxPending[vi] = 0;
  return 1;
}

// Computes one whole frame: the voices in order, master volume, shadow mixer, echo, mute, then
// noise and the ring. Voice order matters, because pitch modulation uses the output the previous
// voice produced in this same frame.
void dsp_cycle(Dsp *dsp) {
  // Counts 30719 down to 0. Every period in the rate table divides 30720, so the wrap does not
  // disturb the spacing of the rates.
  if (--dsp->sampleCounter < 0) dsp->sampleCounter = 30719;
  const int endxAt = dsp_env()->endxAt;
  int left = 0, right = 0, echoL = 0, echoR = 0;
  DspVoiceFilter *filter = dsp_activeFilter(dsp);
  int fLeft = 0, fRight = 0, fEchoL = 0, fEchoR = 0;  // the isolated voices' mix
  for (int vi = 0; vi < 8; vi++) {
    DspVoice *v = &dsp->voice[vi];
    uint8_t *vreg = &dsp->regs[vi * 16];
    if (dsp->sampleKonDelay[vi] > 0) {
      v->output = 0;
      v->envLevel = 0;
      vreg[8] = vreg[9] = 0;
      // The first block is decoded on the last silent frame, so that samples are ready when the
      // voice starts.
      if (--dsp->sampleKonDelay[vi] == 0) {
        v->position = 0;
        decodeBrr(dsp, vi);
      }
      continue;
    }
    int step = v->pitch;
    if (vi > 0 && v->pitchMod) {
      // Silence in the previous voice gives factor 1024, which leaves the step as it is. An output
      // of 8192 gives 1536 and turns step 0x1000 into 0x1800.
      step = (int16_t((dsp->voice[vi - 1].output >> 4) + 1024) * step) >> 10;
      if ((step & 0xFFFF) > 0x3FFF) step = 0x3FFF;
    }
    // Passing 0xFFFF means all sixteen samples are used. Position 0xF800 plus 0x1000 decodes a
    // block and continues at 0x0800; the step stays below 0x4000, so one block per frame is
    // enough.
    if (v->position + step > 0xFFFF) decodeBrr(dsp, vi);
    v->position = uint16_t(v->position + step);
    if (dsp->sampleEndxPending[vi] && (v->position >> 12) >= endxAt) {
      dsp->sampleEndxPending[vi] = 0;
      dsp->regs[0x7C] |= uint8_t(1 << vi);
    }
    // A noise voice still walks through its BRR data above, so an end block without loop silences
    // it too.
    int sample = v->noise ? dsp->noiseSample : interpolate(v);
    if (keyVoice(dsp, v, vi)) {
      v->output = 0;
      vreg[8] = vreg[9] = 0;
      continue;
    }
    // Applied on every frame while the flag is set, so no voice can build up an envelope.
    if (dsp->resetFlag) {
      v->envMode = kEnvRelease;
      v->envLevel = 0;
    }
    handleGain(dsp, v);
    vreg[8] = uint8_t(v->envLevel >> 4);
    v->output = int16_t((sample * v->envLevel) >> 11);
    // Shifting by 18 keeps the top eight bits of the 15-bit output.
    vreg[9] = uint8_t((sample * v->envLevel) >> 18);
    // Shifting by 6, not 7, brings the 15-bit voice output back to 16-bit scale. The sums are
    // clamped after each voice, so the result of clipping depends on voice order.
    int l = (v->output * v->volumeL) >> 6, r = (v->output * v->volumeR) >> 6;
    left = dsp_clamp16(left + l);
    right = dsp_clamp16(right + r);
    if (v->echoOn) {
      echoL = dsp_clamp16(echoL + l);
      echoR = dsp_clamp16(echoR + r);
    }
    if (filter && (filter->mask >> vi & 1)) {
      fLeft = dsp_clamp16(fLeft + l);
      fRight = dsp_clamp16(fRight + r);
      if (v->echoOn) {
        fEchoL = dsp_clamp16(fEchoL + l);
        fEchoR = dsp_clamp16(fEchoR + r);
      }
    }
  }
  left = (left * dsp->masterVolumeL) >> 7;
  right = (right * dsp->masterVolumeR) >> 7;
  // Only the upper bound can be passed: -32768 times -128 gives 32768 after the shift.
  if (left > 32767) left = 32767;
  if (right > 32767) right = 32767;
  // Runs before the echo, which is added to whatever it leaves in left and right.
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, left, right, &left, &right);
  if (filter) {
    // The isolated mix replaces the output; its echo runs at the same
    // position before handleEcho moves it on.
    fLeft = (fLeft * dsp->masterVolumeL) >> 7;
    fRight = (fRight * dsp->masterVolumeR) >> 7;
    if (fLeft > 32767) fLeft = 32767;
    if (fRight > 32767) fRight = 32767;
    echoFrame(dsp, filter->ram, filter->firHistoryL, filter->firHistoryR, &fLeft, &fRight, fEchoL, fEchoR);
  }
  // Runs even when the isolated mix will replace its result, so audio RAM and the echo position
  // advance as usual.
  handleEcho(dsp, &left, &right, echoL, echoR);
  if (filter) {
    left = fLeft;
    right = fRight;
  }
  // Only the output is silenced; envelopes, echo memory and registers have already been updated.
  if (dsp->mute) left = right = 0;
  if (dsp_env()->globalCounter) {
    uint16_t p = dsp->noisePeriod;
    // The noise steps after the voices, so a new value is first heard in the next frame.
    if (p && (dsp->sampleCounter + kPeriodPhase.phase[p]) % p == 0) stepNoise(dsp);
  } else if (dsp->noisePeriod && ++dsp->noiseCounter >= dsp->noisePeriod) {
    dsp->noiseCounter = 0;
    stepNoise(dsp);
  }
  if (!dsp->outputSuppressed) dsp_appendFrame(dsp, int16_t(left), int16_t(right));
  dsp->evenSample ^= 1;
}

// ---- snapshot -------------------------------------------------------------------

// A period the register decoding could not have produced becomes "never":
// the engine looks up its counter phase by period.
static uint16_t knownPeriod(uint16_t period) {
  // 0 is itself in the table and passes. A period such as 60000 would index past the end of the
  // phase table, so it becomes 0.
  for (uint16_t p : kDspRatePeriod)
    if (p == period) return period;
  return 0;
}

// A snapshot comes from outside: every field the engines use as an index or
// a counter is brought back into the range they produce, so a damaged image
// plays wrongly but never reads or writes outside the record.  Values the
// engines can produce pass unchanged.
static void sanitize(Dsp *dsp) {
  clampRing(dsp);
  if (dsp->sampleCounter < 0 || dsp->sampleCounter > 30719) dsp->sampleCounter = 0;
  for (DspVoice &v : dsp->voice) {
    v.attackPeriod = knownPeriod(v.attackPeriod);
    v.decayPeriod = knownPeriod(v.decayPeriod);
    v.sustainPeriod = knownPeriod(v.sustainPeriod);
    v.gainPeriod = knownPeriod(v.gainPeriod);
  }
  dsp->noisePeriod = knownPeriod(dsp->noisePeriod);
  // Indexes the eight-entry echo histories.
  dsp->firIndex &= 7;
  dsp_clockSanitize(dsp);
}

void dsp_saveload(Dsp *dsp, SaveLoadInfo *sli) {
  // Keeps stray values in these gap bytes out of the image.
  dsp->reserved0 = dsp->reserved1 = 0;
  memset(dsp->reserved2, 0, sizeof dsp->reserved2);
  // The order and sizes of these copies are the snapshot format: 33664 + 8 + 4 + 8 + 588 = 34272
  // bytes, which must match kDspSaveBytes. The pointers, the suppression flag and the
  // isolated-voices state are not part of it.
  sli->copy(sli, imageOf(dsp), kDspImageBytes);
  sli->copy(sli, dsp->sampleKonDelay, 8);
  sli->copy(sli, &dsp->sampleCounter, 4);
  sli->copy(sli, dsp->sampleEndxPending, 8);
  sli->copy(sli, &dsp->clock, sizeof dsp->clock);
  sanitize(dsp);
}
