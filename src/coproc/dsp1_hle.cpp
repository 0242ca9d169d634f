// DSP-1 high-level commands: the command protocol answered from built-in
// fixed-point formulas instead of firmware.  Idle in this build (nothing
// sets `hle_active`), but complete, and its command-shape table also feeds
// the instruction-level timing trace.
//
// Sections:
//   fixed-point helpers (sin, cos, normalisation, clip, scale, inverse, isqrt)
//   commands
//   timing table
//   the port: writes, reads, runs, failure, clock
//   the 104-byte saved form
//
// Notation: a.b is (a * b) >> 15 cut to 16 bits (mul15).  Sums that can
// pass 32 bits are computed in 64 and cut, so nothing overflows a signed
// int.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "coproc/dsp1.h"
#include "util/le_bytes.h"

namespace {

// Goes through the unsigned type so that the value wraps instead of saturating: 0x8000 becomes
// -0x8000 and 0x12345 becomes 0x2345.
inline int16_t cut16(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }
inline int32_t cut32(int64_t v) { return int32_t(uint32_t(uint64_t(v) & 0xFFFFFFFFu)); }
// The shift rounds toward minus infinity, so a product of -1 stays -1. The one product that leaves
// the range is -0x8000 by itself, which wraps to -0x8000.
inline int16_t mul15(int a, int b) { return cut16((int64_t(a) * b) >> 15); }

// Truncates toward zero and saturates, so 1.0 becomes 0x7FFF rather than wrapping to a negative
// number.
int16_t q15(double v) {
  double x = v * 32768.0;
  if (x >= 32767.0) return 0x7FFF;
  if (x <= -32768.0) return -0x8000;
  return int16_t(x);
}

// Table point below the angle, the point a quarter turn on, and the
// fraction between in Q15 radians.
void sin_parts(int16_t angle, int *s, int *c, int *frac) {
  // The callers pass no negative angle. A full turn is 0x10000, and the quarter turn added for `c`
  // may wrap to a negative angle, which has the same sine. 102944 is pi * 32768 rounded, so a low
  // byte of 0x40 gives a fraction of 201.
  int base = angle & 0xFF00;
  *s = q15(std::sin(base * M_PI / 32768.0));
  *c = q15(std::sin(cut16(base + 0x4000) * M_PI / 32768.0));
  *frac = ((angle & 0xFF) * 102944) >> 15;
}

// Turns norm16's exponent, which is zero or negative, into a left-shift count of 0 to 15.
int norm16_shift(int16_t v) {
  int16_t m, e;
  dsp1_hle_norm16(v, &m, &e);
  return -e;
}

// norm32 without its first test, for differences that never reach bit 29.
void norm32_below29(int32_t x, int16_t *mantissa, int *shift) {
  // Folding negative values onto their complement lets one search find the leading bit for both
  // signs. No bit is found for 0 and -1, which both end with shift 30.
  uint32_t t = uint32_t(x ^ (x >> 31));
  for (int k = 1; k <= 29; k++) {
    if ((t >> (29 - k)) & 1) {
      int m = uint16_t((uint32_t(x) << k) >> 15);
      // The bits taken off are the mantissa's own lowest four, so a shift of 4 delivers them as
      // zeros: 0x02007800 gives 0x4000, not 0x400F.
      if (k == 4) m -= (uint32_t(x) >> 11) & 0xF;
      *mantissa = cut16(m);
      *shift = k;
      return;
    }
  }
  *shift = 30;
  *mantissa = (x & 1) ? int16_t(-0x8000) : 0;
}

// scale() with the mantissa negated before the clip.
int16_t scale_negated(int32_t product, int exponent) {
  // The place of the negation matters because clip shifts with rounding toward minus infinity:
  // 0x4001 shifted by one and then negated is -8192, but negated first it is -8193.
  int16_t h = cut16(product >> 15);
  int k = norm16_shift(h);
  return dsp1_hle_clip(cut16(-int32_t(cut16(int32_t(uint32_t(uint16_t(h)) << k)))), exponent - k);
}

// Returns 64 bits because a sum of three squares can reach 3 * 2^30, more than a signed int holds.
int64_t square(int16_t v) { return int64_t(v) * v; }

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

bool cmd_length(const int16_t *p, int16_t *r) {
  // Square root by normalisation and a straight line between neighbouring roots. For (3, 4, 0) the
  // sum is 25, the shift k is 25 and the mantissa 25600 is halved to 12800, so P is 25. The roots
  // are 20479 and 20884, the odd P takes their difference of 405 off, and 20074 >> 12 gives 4.
  int32_t x = cut32(square(p[0]) + square(p[1]) + square(p[2]));
  if (x == 0) {
    r[0] = 0;
    return true;
  }
  int16_t m;
  int k;
  dsp1_hle_norm32(x, &m, &k);
  // An odd shift has no whole half, so the mantissa gives up one bit and k / 2 can then be used as
  // the shift of the root.
  if (k & 1) m = int16_t(m >> 1);
  int P = m >> 9;
  // A normalised positive mantissa gives P from 32 to 63, or 16 to 31 after the halving. Other
  // values fail the command.
  if (P < 16 || P > 63) return false;
  int64_t s1 = int64_t(dsp1_hle_isqrt((uint64_t(P) * 0x3FFF0005u) >> 6));
  int64_t s2 = int64_t(dsp1_hle_isqrt((uint64_t(P + 1) * 0x3FFF0005u) >> 6));
  int16_t D = cut16(s2 - s1);
  // The mantissa's low nine bits are the position between the roots for P and P + 1, in 512ths.
  int64_t d = s1 + (((m & 0x1FF) * int64_t(D)) >> 9);
  if (P & 1) d -= D;
  r[0] = cut16(d >> (k / 2));
  return true;
}

bool cmd_setup(Dsp1HleProjection *st, const int16_t *p, int16_t *r) {
  if (!st) return false;
  // Cleared before the range check, so a rejected setup also disables 0x06 and 0x0A until another
  // setup succeeds.
  st->valid = 0;
  int16_t f0 = p[0], f1 = p[1], f2 = p[2], d1 = p[3], d2 = p[4], az = p[5], zen = p[6];
  // 0x4000 is a quarter turn, so the limit is 78.75 degrees either way. This keeps cos Z well away
  // from zero for the division below.
  if (zen < -0x3800 || zen > 0x3800) return false;
  int16_t sa = dsp1_hle_sin(az), ca = dsp1_hle_cos(az), sz = dsp1_hle_sin(zen), cz = dsp1_hle_cos(zen);
  st->sin_a = sa;
  st->cos_a = ca;
  st->sin_z = sz;
  st->cos_z = cz;
  // The normal is (-sin Z sin A, sin Z cos A, cos Z). Multiplying by 0x7FFF is not a no-op: it
  // costs about one unit, turning 0x7FFF into 0x7FFE.
  st->nx = mul15(sz, cut16(-sa));
  st->ny = mul15(sz, ca);
  st->nz = mul15(cz, 0x7FFF);
  // The centre lies `d1` along the normal from the first three parameters, and G lies `d2` back
  // from the centre. Each sum wraps at 16 bits.
  int16_t cx = cut16(f0 + mul15(st->nx, d1));
  int16_t cy = cut16(f1 + mul15(st->ny, d1));
  int16_t cc = cut16(f2 + mul15(st->nz, d1));
  st->gx = cut16(cx - mul15(st->nx, d2));
  st->gy = cut16(cy - mul15(st->ny, d2));
  st->gz = cut16(cc - mul15(st->nz, d2));
  dsp1_hle_norm16(d2, &st->d2_m, &st->d2_e);
  st->d2 = d2;
  dsp1_hle_norm16(cc, &st->cz_m, &st->cz_e);
  int16_t iC, iE;
  dsp1_hle_inverse(cz, 0, &iC, &iE);
  // t is the centre's z divided by cos Z. Following the normal from the centre by that length
  // reaches z = 0, and r[2] and r[3] are the x and y of that point.
  int16_t t = dsp1_hle_scale(int32_t(st->cz_m) * iC, iE + st->cz_e);
  int16_t c = mul15(sz, t);
  r[2] = cut16(cx + mul15(sa, c));
  r[3] = cut16(cy - mul15(ca, c));
  st->w = mul15(cz, d2);
  int16_t wC, wE, jC, jE;
  dsp1_hle_norm16(st->w, &wC, &wE);
  dsp1_hle_inverse(sz, 0, &jC, &jE);
  // This is -(w / sin Z), the raster line on which cmd_raster's divisor becomes zero. With sin Z
  // at 0 the inverse returns a huge exponent, and a non-zero w then saturates to 0x7FFF or
  // -0x7FFF.
  r[1] = scale_negated(int32_t(wC) * jC, jE + wE);
  r[0] = 0;
  st->icz_m = iC;
  st->icz_e = iE;
  st->valid = 1;
  return true;
}

bool cmd_project(const Dsp1HleProjection *st, const int16_t *p, int16_t *r) {
  if (!st || !st->valid) return false;
  // Held in 32 bits because the difference of two 16-bit coordinates needs 17.
  int32_t diff[3] = {int32_t(p[0]) - st->gx, int32_t(p[1]) - st->gy, int32_t(p[2]) - st->gz};
  int16_t U[3];
  int v[3];
  for (int i = 0; i < 3; i++) {
    int k;
    norm32_below29(diff[i], &U[i], &k);
    v[i] = k - 1;
  }
  // The smallest shift belongs to the largest component. All three are brought to that common
  // scale, so al[i] * 2^h is about twice the difference: 100 as the largest gives 12799 with h =
  // -6, or about 200.
  int m = v[0] < v[1] ? v[0] : v[1];
  if (v[2] < m) m = v[2];
  int h = 16 - m;
  int16_t al[3];
  for (int i = 0; i < 3; i++) {
    int j = v[i] - m;
    int16_t half = int16_t(U[i] >> 1);
    // Beyond 15 places a component is set to zero, since shifting a negative one that far would
    // leave -1.
    al[i] = j == 0 ? mul15(half, 0x7FFF) : j <= 15 ? int16_t(half >> j) : int16_t(0);
  }
  int16_t ax = al[0], ay = al[1], az = al[2];
  int16_t e16 = cut16(-int32_t(mul15(ax, st->nx)) - mul15(ay, st->ny) - mul15(az, st->nz));
  // h lies between -13 and 3. The upward case multiplies because e16 may be negative.
  int64_t e = h >= 0 ? int64_t(e16) * (int64_t(1) << h) : int64_t(e16) >> -h;
  // Halving removes the factor of two in the common scale, leaving the depth along the normal. An
  // e of -1 counts as no offset, as -1 >> 1 would still be -1.
  int64_t t = e == -1 ? st->d2 : st->d2 + (e >> 1);
  int16_t T;
  int k;
  dsp1_hle_norm32(cut32(t), &T, &k);
  int rr = k - 15;
  int16_t iC, iE;
  dsp1_hle_inverse(T, 0, &iC, &iE);
  int16_t u = mul15(st->d2_m, iC);
  // iE is left out on purpose: for a non-zero T it is 1, which cancels the doubling carried by the
  // components.
  int exponent = h + st->d2_e + rr;
  int16_t sum0 = cut16(mul15(ax, mul15(st->cos_a, 0x7FFF)) + mul15(ay, mul15(st->sin_a, 0x7FFF)));
  r[0] = dsp1_hle_scale(int32_t(u) * sum0, exponent);
  int16_t sum1 = cut16(mul15(ax, mul15(st->cos_z, cut16(-st->sin_a))) + mul15(ay, mul15(st->cos_z, st->cos_a)) +
                       mul15(az, mul15(cut16(-st->sin_z), 0x7FFF)));
  r[1] = dsp1_hle_scale(int32_t(u) * sum1, exponent);
  int16_t M, E;
  dsp1_hle_norm16(u, &M, &E);
  // The ratio of the second distance to the depth, with eight fraction bits. A point at G with a
  // second distance of 0x4000 gives 32766 >> 7 = 255, just under 1.0.
  r[2] = dsp1_hle_clip(M, E + iE + st->d2_e + rr - 7);
  return true;
}

bool cmd_raster(const Dsp1HleProjection *st, const int16_t *p, int16_t *r) {
  if (!st || !st->valid) return false;
  int16_t iC, iE;
  // The starting exponent of 7 lowers the result's exponent by 7, so the scale factors come out
  // with eight fraction bits. A divisor of zero makes the later scale calls saturate.
  dsp1_hle_inverse(cut16(mul15(st->sin_z, p[0]) + st->w), 7, &iC, &iE);
  int32_t d = int32_t(iC) * st->cz_m;
  int e = iE + st->cz_e;
  int16_t g = dsp1_hle_scale(d, e);
  r[0] = mul15(g, st->cos_a);
  r[2] = mul15(g, st->sin_a);
  // Uses the raw product instead of `g`, which has already been clipped and may have lost low bits
  // or saturated.
  int32_t y = int32_t(st->icz_m) * cut16(d >> 15);
  int16_t u = dsp1_hle_scale(y, st->icz_e + e);
  r[1] = mul15(u, cut16(-st->sin_a));
  r[3] = mul15(u, st->cos_a);
  return true;
}

// ---------------------------------------------------------------------------
// Port
// ---------------------------------------------------------------------------

void log_access(Dsp1 *d, uint8_t value, bool write) {
  Dsp1HostLogEntry &e = d->host_log[d->host_log_count % kDsp1HostLogEntries];
  e.master = d->clock;
  e.value = value;
  e.write = write;
  e.status = dsp1_hle_log_status(d);
  e.phase = d->hle.phase;
  e.command = d->hle.command;
  e.input_byte = d->hle.param_index;
  e.output_byte = d->hle.result_index;
  d->host_log_count++;
}

// A port access with no run since the last one still lets 6 cycles pass.
// True when that access completed the countdown.
bool account_access(Dsp1 *d) {
  Dsp1HleState &h = d->hle;
  // If the clock has moved since the last access, dsp1_hle_elapse is the one to run the countdown
  // down, so nothing is charged here.
  if (!h.last_access_valid || h.last_access != d->clock || h.busy == 0) return false;
  if (h.busy > 6) {
    h.busy -= 6;
    return false;
  }
  h.busy = 0;
  d->rqm = 1;
  return true;
}

void note_access(Dsp1 *d) {
  d->hle.last_access = d->clock;
  d->hle.last_access_valid = 1;
}

void end_command(Dsp1 *d) {
  // The projection, parameters and results stay. RQM drops for three cycles before the next
  // command byte is due.
  Dsp1HleState &h = d->hle;
  h.phase = 0;
  h.command = 0;
  h.param_count = h.result_count = 0;
  h.param_index = h.result_index = 0;
  h.written = 0;
  d->drc = 1;
  h.busy = 3;
  d->rqm = 0;
}

uint8_t deliver(Dsp1 *d) {
  Dsp1HleState &h = d->hle;
  unsigned index = h.result_index;
  // The index can be 8 after a state is loaded, one word past the array, and then reads as 0.
  uint16_t word = index / 2 < 4 ? uint16_t(h.results[index / 2]) : 0;
  uint8_t byte = index & 1 ? uint8_t(word >> 8) : uint8_t(word);
  h.result_index++;
  if (!(index & 1)) {
    d->drs = 1;
    return byte;
  }
  d->drs = 0;
  if (h.result_index < 2 * h.result_count) {
    h.busy = 2;
    d->rqm = 0;
  } else if (h.command == 0x0A && !h.written) {
    // Command 0x0A repeats by itself: reading the eighth byte computes the following line, until a
    // write during delivery sets `written`.
    h.params[0] = cut16(h.params[0] + 1);  // the next raster line
    dsp1_hle_run_command(d);
    // The run raises RQM itself, so the busy time is applied after it. A failed run must keep busy
    // at 0 and RQM low.
    if (h.phase != 3) {
      h.busy = 121;
      d->rqm = 0;
    }
  } else {
    end_command(d);
  }
  return byte;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int16_t dsp1_hle_sin(int16_t angle) {
  // Sine is odd, so negative angles mirror. -0x8000 has no positive counterpart in 16 bits and is
  // answered directly.
  if (angle < 0) return angle == -0x8000 ? int16_t(0) : int16_t(-dsp1_hle_sin(int16_t(-angle)));
  int s, c, frac;
  sin_parts(angle, &s, &c, &frac);
  // First-order step from the table point: sin a + cos a * frac. Angle 0x40 gives 0 + ((0x7FFF *
  // 201) >> 15) = 200.
  int r = s + ((c * frac) >> 15);
  return int16_t(r > 0x7FFF ? 0x7FFF : r);
}

int16_t dsp1_hle_cos(int16_t angle) {
  // Cosine is even, so the sign is dropped. For the half turn the angle's own value, -0x8000, is
  // also the result, -1.0.
  if (angle < 0) return angle == -0x8000 ? angle : dsp1_hle_cos(int16_t(-angle));
  int s, c, frac;
  sin_parts(angle, &s, &c, &frac);
  int r = c - ((s * frac) >> 15);
  // Close to the half turn the step can overshoot the range, and it then settles on -32767.
  return int16_t(r < -32768 ? -32767 : r);
}

// Shifts out the redundant sign bits: 0x0123 becomes 0x48C0 with exponent -6. 0 and -1 have no
// leading bit and take the full shift of 15, giving 0 and -0x8000.
void dsp1_hle_norm16(int16_t value, int16_t *mantissa, int16_t *exponent) {
  uint16_t t = uint16_t(value ^ (value >> 15));
  int k = 15;
  for (int bit = 14; bit >= 0; bit--) {
    if ((t >> bit) & 1) {
      k = 14 - bit;
      break;
    }
  }
  *mantissa = cut16(int32_t(uint32_t(uint16_t(value)) << k));
  *exponent = int16_t(-k);
}

// The value is about mantissa * 2^(15 - shift): 25 gives 0x6400 with shift 25.
void dsp1_hle_norm32(int32_t value, int16_t *mantissa, int *shift) {
  uint32_t t = uint32_t(value ^ (value >> 31));
  if ((t >> 29) & 1) {
    *shift = 0;
    *mantissa = cut16(value >> 15);
    return;
  }
  norm32_below29(value, mantissa, shift);
}

int16_t dsp1_hle_clip(int16_t mantissa, int exponent) {
  // A positive exponent saturates whatever the mantissa's size, so callers normalise first.
  if (exponent > 0) return mantissa > 0 ? int16_t(0x7FFF) : mantissa < 0 ? int16_t(-0x7FFF) : int16_t(0);
  if (exponent == 0) return mantissa;
  // Negative mantissas would otherwise stay at -1 for any longer shift.
  if (exponent < -15) return 0;
  return int16_t(mantissa >> -exponent);
}

int16_t dsp1_hle_scale(int32_t product, int exponent) {
  int16_t h = cut16(product >> 15);
  // Normalising before the clip prevents false saturation: a product of 0x10000000 with exponent 1
  // becomes 0x4000 with exponent 0, which fits.
  int k = norm16_shift(h);
  return dsp1_hle_clip(cut16(int32_t(uint32_t(uint16_t(h)) << k)), exponent - k);
}

void dsp1_hle_inverse(int16_t mantissa, int16_t exponent, int16_t *out_mantissa, int16_t *out_exponent) {
  // Zero yields the largest mantissa with an exponent so high that a later clip saturates, so
  // callers need no test for division by zero.
  if (mantissa == 0) {
    *out_mantissa = 0x7FFF;
    *out_exponent = 0x002F;
    return;
  }
  int e = exponent;
  if (mantissa == -0x8000) {
    *out_mantissa = -0x4000;
    *out_exponent = cut16(1 - e);
    return;
  }
  int m = mantissa < 0 ? -mantissa : mantissa;
  // Brings the magnitude to 0x4000..0x7FFF. Each doubling of the input raises the exponent of the
  // reciprocal by one.
  while (m < 0x4000) {
    m <<= 1;
    e--;
  }
  int16_t result;
  // The reciprocal of a half is 2, which a positive result can only approach as 0x7FFF * 2. The
  // negative one is exact as -0x4000 with one more exponent step.
  if (m == 0x4000) {
    if (mantissa > 0) {
      result = 0x7FFF;
    } else {
      result = -0x4000;
      e--;
    }
  } else {
    // A rounded estimate from the upper bits, then two Newton steps. For 0x6000 the estimate 21845
    // becomes 21846, which with exponent 1 stands for 1.3333, the reciprocal of 0.75.
    int T = m & ~0x7F;
    int i = ((1 << 29) + T / 2) / T;
    // Just above 0x4000 the estimate is 0x8000, which does not fit in 16 bits.
    if (i > 0x7FFF) i = 0x7FFF;
    for (int pass = 0; pass < 2; pass++) i = cut16(2 * (i + mul15(-i, mul15(m, i))));
    result = cut16(mantissa < 0 ? -i : i);
  }
  *out_mantissa = result;
  *out_exponent = cut16(1 - e);
}

uint64_t dsp1_hle_isqrt(uint64_t n) {
  // Finds the root bit by bit and rounds down. For 0 the starting bit shifts away completely and
  // the result is 0.
  uint64_t root = 0, bit = uint64_t(1) << 62;
  while (bit > n) bit >>= 2;
  while (bit) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

bool dsp1_hle_command_shape(uint8_t command, int *in_words, int *out_words) {
  // No shape exceeds the seven parameter and four result words of Dsp1HleState, which the port
  // relies on. An unknown command leaves the outputs untouched.
  int in, out;
  switch (command) {
    case 0x00: case 0x20: in = 2; out = 1; break;
    case 0x02: in = 7; out = 4; break;
    case 0x04: in = 2; out = 2; break;
    case 0x06: in = 3; out = 3; break;
    case 0x08: in = 3; out = 2; break;
    case 0x0A: in = 1; out = 4; break;
    case 0x0C: in = 3; out = 2; break;
    case 0x10: in = 2; out = 2; break;
    case 0x18: in = 4; out = 1; break;
    case 0x28: in = 3; out = 1; break;
    case 0x80: in = 0; out = 0; break;
    default: return false;
  }
  if (in_words) *in_words = in;
  if (out_words) *out_words = out;
  return true;
}

bool dsp1_hle_execute_state(Dsp1HleProjection *state, uint8_t command, const int16_t *params, int param_count,
                            int16_t *results, int result_capacity, int *result_count) {
  if (result_count) *result_count = 0;
  int in, out;
  if (!dsp1_hle_command_shape(command, &in, &out)) return false;
  if (param_count != in || result_capacity < out) return false;
  if ((in && !params) || (out && !results)) return false;
  const int16_t *p = params;
  int16_t *r = results;
  bool ok = true;
  switch (command) {
    case 0x00: r[0] = mul15(p[1], p[0]); break;
    case 0x20: r[0] = int16_t(mul15(p[1], p[0]) | 1); break;
    case 0x04: {
      r[0] = mul15(p[1], dsp1_hle_sin(p[0]));
      r[1] = mul15(p[1], dsp1_hle_cos(p[0]));
      break;
    }
    case 0x08: {
      // The doubled sum can pass 32 bits and wraps there. The low word comes first: (0x4000, 0, 0)
      // gives 0x20000000, returned as 0 and 0x2000.
      uint32_t s = uint32_t(uint64_t(2 * (square(p[0]) + square(p[1]) + square(p[2]))));
      r[0] = cut16(s);
      r[1] = cut16(s >> 16);
      break;
    }
    case 0x0C: {
      int16_t s = dsp1_hle_sin(p[0]), c = dsp1_hle_cos(p[0]);
      r[0] = cut16(mul15(p[1], c) + mul15(p[2], s));
      r[1] = cut16(mul15(p[2], c) - mul15(p[1], s));
      break;
    }
    case 0x10: dsp1_hle_inverse(p[0], p[1], &r[0], &r[1]); break;
    case 0x18: r[0] = cut16(cut32(square(p[2]) + square(p[1]) + square(p[0]) - square(p[3])) >> 15); break;
    case 0x28: ok = cmd_length(p, r); break;
    case 0x02: ok = cmd_setup(state, p, r); break;
    case 0x06: ok = cmd_project(state, p, r); break;
    case 0x0A: ok = cmd_raster(state, p, r); break;
    default: break;  // 0x80: nothing
  }
  if (ok && result_count) *result_count = out;
  return ok;
}

bool dsp1_hle_execute(uint8_t command, const int16_t *params, int param_count, int16_t *results,
                      int result_capacity, int *result_count) {
  return dsp1_hle_execute_state(nullptr, command, params, param_count, results, result_capacity, result_count);
}

void dsp1_hle_state_reset(Dsp1HleProjection *state) {
  if (state) std::memset(state, 0, sizeof *state);
}

// ---------------------------------------------------------------------------
// Timing table
// ---------------------------------------------------------------------------

uint32_t dsp1_hle_busy_cycles(const Dsp1HleState *s) {
  uint16_t p0 = uint16_t(s->params[0]), p5 = uint16_t(s->params[5]);
  switch (s->command) {
    case 0x00: case 0x04: case 0x0C: case 0x20: return 4;
    case 0x08: case 0x18: return 6;
    // This is the first line only; deliver charges 121 for each one that follows.
    case 0x0A: return 130;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x02:
      if (p0 == 0x0880) return 529;
      if (p0 == 0x0800) return 483;
      if (p0 == 0x0EE0) return p5 == 0x8000 ? 505 : p5 == 0x00C0 ? 517 : 521;
      return 503;
    case 0x06: {
      // The time of 0x06 also depends on the setup before it, which is why the port keeps a copy
      // of the setup parameters.
      uint16_t P0 = uint16_t(s->setup_params[0]), P5 = uint16_t(s->setup_params[5]);
      uint16_t x = uint16_t(s->params[0]), y = uint16_t(s->params[1]);
      if (P0 == 0x0800) return y <= 0x0B0F ? 336 : 334;
      if (P0 != 0x0EE0) return 338;
      if (x <= 0x0430) return P5 == 0x00C0 ? 327 : P5 == 0x8000 ? 339 : 334;
      if (x == 0x0E60) {
        if (P5 == 0x00C0) return (y & 0x80) ? 351 : 353;
        return P5 == 0x8000 ? 353 : 356;
      }
      if (x == 0x0EE0) {
        if (P5 == 0x00C0) return (y == 0x0BD0 || y == 0x0B10) ? 346 : y == 0x0A50 ? 342 : 344;
        if (P5 == 0x8000) return 321;
        return y == 0x0BD0 ? 298 : 338;
      }
      return 338;
    }
    default: return 2;
  }
}

// ---------------------------------------------------------------------------
// Port
// ---------------------------------------------------------------------------

uint8_t dsp1_hle_log_status(const Dsp1 *d) { return uint8_t(d->drc * 4 + d->drs * 16 + d->rqm * 128); }

void dsp1_hle_port_reset(Dsp1 *d) {
  std::memset(&d->hle, 0, sizeof d->hle);
  d->drc = 1;
  d->drs = 0;
  d->rqm = 1;
}

void dsp1_hle_run_command(Dsp1 *d) {
  Dsp1HleState &h = d->hle;
  // Copied before the run, so the copy changes even when the setup is rejected.
  if (h.command == 0x02) std::memcpy(h.setup_params, h.params, sizeof h.params);
  int count = 0;
  if (!dsp1_hle_execute_state(&h.projection, h.command, h.params, h.param_count, h.results, 4, &count)) {
    dsp1_hle_fail(d, h.command);
    return;
  }
  h.result_index = 0;
  h.written = 0;
  h.result_count = uint8_t(count);
  if (count) {
    h.phase = 2;
    d->drc = 0;
  } else {
    h.phase = 0;
    h.command = 0;
    h.param_count = h.result_count = 0;
    h.param_index = 0;
    d->drc = 1;
  }
  d->drs = 0;
  // The results are ready at once here. Callers that model busy time lower RQM again afterwards,
  // unless the run failed.
  d->rqm = 1;
}

void dsp1_hle_fail(Dsp1 *d, uint8_t command) {
  Dsp1HleState &h = d->hle;
  h.phase = 3;
  h.failed_command = command;
  d->drc = 1;
  d->drs = 0;
  d->rqm = 0;
  h.busy = 0;  // nothing may raise RQM again before a reset
  // Until the ring has filled, only the entries written so far are printed, oldest first.
  uint64_t n = d->host_log_count < uint64_t(kDsp1HostLogEntries) ? d->host_log_count : uint64_t(kDsp1HostLogEntries);
  for (uint64_t i = d->host_log_count - n; i < d->host_log_count; i++) {
    const Dsp1HostLogEntry &e = d->host_log[i % kDsp1HostLogEntries];
    std::fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                 (unsigned long long)e.master, e.write ? 'W' : 'R', e.value, e.status, e.phase, e.command,
                 e.input_byte, e.output_byte);
  }
  std::fprintf(stderr,
               "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with DIDEDIRORO_DSP1_IMPL=LLE and "
               "provide firmware\n",
               command);
}

void dsp1_hle_port_write(Dsp1 *d, uint8_t value) {
  Dsp1HleState &h = d->hle;
  // Must come before note_access, which overwrites the time this call compares with. Logging
  // precedes the switch so that a byte that causes a failure appears in the dump.
  account_access(d);
  note_access(d);
  log_access(d, value, true);
  switch (h.phase) {
    case 0: {
      // Counted before the lookup, so unknown command bytes are counted too.
      d->command_counts[value]++;
      h.command = value;
      int in = 0, out = 0;
      if (!dsp1_hle_command_shape(value, &in, &out)) {
        dsp1_hle_fail(d, value);
        return;
      }
      std::memset(h.params, 0, sizeof h.params);
      h.param_index = h.result_index = 0;
      h.written = 0;
      h.param_count = uint8_t(in);
      h.result_count = uint8_t(out);
      if (in) {
        h.phase = 1;
        d->drc = 0;
        d->drs = 0;
        h.busy = 2;
        d->rqm = 0;
      } else {
        dsp1_hle_run_command(d);
        if (h.phase != 3) {
          h.busy = 2;
          d->rqm = 0;
        }
      }
      break;
    }
    case 1: {
      unsigned index = h.param_index;
      if (index / 2 < 7) {
        uint16_t w = uint16_t(h.params[index / 2]);
        // Low byte first: 0x34 then 0x12 stores 0x1234. Writes are taken even while RQM is low.
        w = index & 1 ? uint16_t((w & 0x00FF) | value << 8) : uint16_t((w & 0xFF00) | value);
        h.params[index / 2] = int16_t(w);
      }
      h.param_index++;
      // DRS is 1 while half a word has been transferred.
      d->drs = h.param_index & 1;
      if (h.param_index >= 2 * h.param_count) {
        uint32_t busy = dsp1_hle_busy_cycles(&h);
        dsp1_hle_run_command(d);
        if (h.phase != 3) {
          h.busy = busy;
          d->rqm = 0;
        }
      } else if (!(h.param_index & 1)) {
        h.busy = 2;
        d->rqm = 0;
      }
      break;
    }
    case 2: {
      // The value is dropped, but the write still uses up one result byte. It also stops command
      // 0x0A from starting another line.
      h.written = 1;
      h.result_index++;
      d->drs = h.result_index & 1;
      if (!(h.result_index & 1)) {
        if (h.result_index >= 2 * h.result_count) {
          end_command(d);
        } else {
          h.busy = 2;
          d->rqm = 0;
        }
      }
      break;
    }
    default: break;  // failed: only the log entry
  }
}

uint8_t dsp1_hle_port_read(Dsp1 *d) {
  uint8_t out = 0;
  bool completed = account_access(d);
  note_access(d);
  // While the port is busy a read returns 0 and consumes nothing, so the result byte is still
  // there for the next read.
  if (d->hle.phase == 2 && (completed || d->rqm)) out = deliver(d);
  log_access(d, out, false);
  return out;
}

void dsp1_hle_elapse(Dsp1 *d, uint64_t cycles) {
  Dsp1HleState &h = d->hle;
  // With no countdown running RQM is left alone, which keeps a failed port silent however much
  // time passes.
  if (h.busy == 0 || cycles == 0) return;
  if (cycles >= h.busy) {
    h.busy = 0;
    d->rqm = 1;
  } else {
    h.busy -= uint32_t(cycles);
  }
}

// ---------------------------------------------------------------------------
// Saved form
// ---------------------------------------------------------------------------

void dsp1_hle_state_encode(const Dsp1HleState *s, uint8_t out[104]) {
  // Clearing first gives the unused bytes 37, 86, 87 and 97 to 103 a fixed value. The word order
  // must match the one in dsp1_hle_state_decode.
  std::memset(out, 0, 104);
  const Dsp1HleProjection &p = s->projection;
  const int16_t words[18] = {p.sin_a, p.cos_a, p.sin_z, p.cos_z, p.nx,   p.ny,   p.nz, p.gx,    p.gy,
                             p.gz,    p.d2_m,  p.d2_e,  p.d2,    p.cz_m, p.cz_e, p.w,  p.icz_m, p.icz_e};
  for (int i = 0; i < 18; i++) le_put16(out + 2 * i, uint16_t(words[i]));
  out[36] = p.valid;
  for (int i = 0; i < 7; i++) le_put16(out + 38 + 2 * i, uint16_t(s->params[i]));
  for (int i = 0; i < 4; i++) le_put16(out + 52 + 2 * i, uint16_t(s->results[i]));
  const uint8_t bytes[8] = {s->phase,       s->command,      s->param_count, s->result_count,
                            s->param_index, s->result_index, s->written,     s->failed_command};
  std::memcpy(out + 60, bytes, 8);
  le_put32(out + 68, s->busy);
  for (int i = 0; i < 7; i++) le_put16(out + 72 + 2 * i, uint16_t(s->setup_params[i]));
  le_put64(out + 88, s->last_access);
  out[96] = s->last_access_valid;
}

void dsp1_hle_state_decode(Dsp1HleState *s, const uint8_t in[104]) {
  Dsp1HleProjection &p = s->projection;
  int16_t *words[18] = {&p.sin_a, &p.cos_a, &p.sin_z, &p.cos_z, &p.nx,   &p.ny,   &p.nz, &p.gx,    &p.gy,
                        &p.gz,    &p.d2_m,  &p.d2_e,  &p.d2,    &p.cz_m, &p.cz_e, &p.w,  &p.icz_m, &p.icz_e};
  for (int i = 0; i < 18; i++) *words[i] = int16_t(le_get16(in + 2 * i));
  p.valid = in[36] ? 1 : 0;
  for (int i = 0; i < 7; i++) s->params[i] = int16_t(le_get16(in + 38 + 2 * i));
  for (int i = 0; i < 4; i++) s->results[i] = int16_t(le_get16(in + 52 + 2 * i));
  // Counts and indexes address the parameter and result arrays.
  s->phase = in[60] & 3;
  s->command = in[61];
  s->param_count = in[62] > 7 ? 7 : in[62];
  s->result_count = in[63] > 4 ? 4 : in[63];
  // Relies on the count having been limited just above: a saved count of 200 becomes 7, and the
  // index then cannot exceed 14.
  s->param_index = in[64] > 2 * s->param_count ? uint8_t(2 * s->param_count) : in[64];
  s->result_index = in[65] > 2 * s->result_count ? uint8_t(2 * s->result_count) : in[65];
  s->written = in[66] ? 1 : 0;
  s->failed_command = in[67];
  s->busy = le_get32(in + 68);
  for (int i = 0; i < 7; i++) s->setup_params[i] = int16_t(le_get16(in + 72 + 2 * i));
  s->last_access = le_get64(in + 88);
  s->last_access_valid = in[96] ? 1 : 0;
}
