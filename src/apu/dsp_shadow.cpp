// The shadow mixer and its verifier.
//
// Map: create/free; the per-frame shadow mix; the verifier (running levels,
// decimated history, one verdict per 1,024 points).
//
// The verifier never compares samples: it compares level envelopes sampled
// every 64th frame, so a shadow that is slightly late or differently
// filtered still passes, while one that follows a different driver variant
// (wrong level, different shape) is caught within a window and reverted.
#include "apu/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu/dsp.h"

// Runs a second mix of the DSP's voices in floating point beside the hardware mix, and outputs it
// only while the verifier's trusted flag is set. Each dsp_shadow_process call hands both frames to
// shadow_verifier_judge, which smooths them into envelopes and passes a full history to
// judgeWindow. That verdict updates the trust, the counters and levelGain, and the gain scales the
// next frames' mix, so mixer and verifier form a loop through ShadowVerifier. The object exists
// only when the environment variable is set to something other than "0"; with a null shadow the
// hardware frame passes through.
DspShadow *dsp_shadow_create() {
  const char *v = getenv("DIDEDIRORO_AUDIO_SHADOW");
  if (!v || strcmp(v, "0") == 0) return nullptr;
  DspShadow *s = static_cast<DspShadow *>(calloc(1, sizeof(DspShadow)));
  if (!s) return nullptr;
  shadow_verifier_init(&s->verifier);
  s->enabled = 1;
  fprintf(stderr, "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return s;
}

void dsp_shadow_free(DspShadow *shadow) { free(shadow); }

void dsp_shadow_verify_brr() {}
void dsp_shadow_verify_echo() {}

void shadow_verifier_init(ShadowVerifier *v) {
  memset(v, 0, sizeof *v);
  // Must not stay 0: the shadow would measure as silence, and a level ratio of 0 never reaches
  // calibration.
  v->levelGain = 1.0f;
  // Also nonzero because degrade doubles it.
  v->requiredGood = 1;
}

// ---- verdict of one window ------------------------------------------------------

namespace {

enum Verdict { kGood, kMismatch, kWeak, kCalibrate };

// Lag 56 pairs points of the same moment; lag 0 pairs each hardware point with the shadow point 56
// earlier. The last index is 56 + 967 = 1023, so no lag reads past the history.
const uint32_t kMaxLag = 56, kPairs = kShadowHistory - kMaxLag;  // 968

float channel(const ShadowPoint &p, int ch) { return ch ? p.right : p.left; }

// Pearson correlation of hardware points 56.. against shadow points lag..;
// false when either side is (nearly) constant.
bool correlation(const ShadowVerifier *v, uint32_t lag, int ch, double *out) {
  double sx = 0, sy = 0;
  for (uint32_t i = 0; i < kPairs; i++) {
    sx += channel(v->hardwareHistory[kMaxLag + i], ch);
    sy += channel(v->shadowHistory[lag + i], ch);
  }
  double mx = sx / kPairs, my = sy / kPairs, sxx = 0, syy = 0, sxy = 0;
  for (uint32_t i = 0; i < kPairs; i++) {
    double x = channel(v->hardwareHistory[kMaxLag + i], ch) - mx;
    double y = channel(v->shadowHistory[lag + i], ch) - my;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  // Keeps the division below away from a zero variance; *out is left unset, so callers must check
  // the result.
  if (sxx / kPairs <= 1e-12 || syy / kPairs <= 1e-12) return false;
  *out = sxy / std::sqrt(sxx * syy);
  return true;
}

void degrade(ShadowVerifier *v, double k, double r) {
  snprintf(v->message, sizeof v->message,
           "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", k, r);
  // Each loss of trust makes the next one harder to earn: 1, 2, 4, 8, then at most 16 good
  // windows.
  v->requiredGood = v->requiredGood * 2 > 16 ? 16 : v->requiredGood * 2;
  v->trusted = 0;
  v->goodCount = 0;
  v->badCount = 0;
}

void judgeWindow(ShadowVerifier *v) {
  const uint32_t n = kShadowHistory;
  double hl = 0, hr = 0, sl = 0, sr = 0;
  for (uint32_t i = 0; i < n; i++) {
    hl += v->hardwareHistory[i].left;
    hr += v->hardwareHistory[i].right;
    sl += v->shadowHistory[i].left;
    sr += v->shadowHistory[i].right;
  }
  hl /= n, hr /= n, sl /= n, sr /= n;
  double hardware = (hl + hr) / 2, shadow = (sl + sr) / 2;
  // Leaves all counters as they were, and keeps the ratio below from dividing by zero.
  if (hardware < 0.002) return;  // silence tells nothing either way
  double r = shadow / hardware;

  double var = 0;
  for (uint32_t i = 0; i < n; i++) {
    double dl = v->hardwareHistory[i].left - hl, dr = v->hardwareHistory[i].right - hr;
    var += dl * dl + dr * dr;
  }
  var /= n;
  double k = 1;
  bool haveK = true;
  // A flat hardware envelope has no shape to correlate, so k stays 1 and the level ratio alone
  // decides.
  if (var > 1e-10) {
    haveK = false;
    k = 0;
    // Keeps the best correlation over the lags, averaged over the channels that vary.
    for (int lag = int(kMaxLag); lag >= 0; lag -= 2) {
      double sum = 0, c;
      int counted = 0;
      for (int ch = 0; ch < 2; ch++)
        if (correlation(v, uint32_t(lag), ch, &c)) sum += c, counted++;
      if (!counted) continue;
      double value = sum / counted;
      if (!haveK || value > k) k = value;
      haveK = true;
    }
  }

  Verdict verdict;
  // Before calibration, a matching shape with a wrong level is taken as a gain error. A ratio of
  // 0.5 asks for calibration here, but once calibrated it is a mismatch. After six ratio samples
  // without agreement, the wider 0.55 to 1.6 band applies.
  if (!v->levelCalibrated && haveK && k >= 0.7) {
    if (r < 0.2 || r > 5.0)
      verdict = kMismatch;
    else if (r >= 0.85 && r <= 1.15)
      verdict = kGood;
    else if (v->ratioSampleCount < 6)
      verdict = kCalibrate;
    else
      verdict = r >= 0.55 && r <= 1.6 ? kGood : kMismatch;
  } else if (r < 0.55 || r > 1.6) {
    verdict = kMismatch;
  } else {
    verdict = haveK && k >= 0.5 ? kGood : kWeak;
  }

  switch (verdict) {
    case kCalibrate: {
      v->ratioSamples[v->ratioSampleCount % 3] = float(r);
      v->ratioSampleCount++;
      if (v->ratioSampleCount < 3) break;
      double m = (double(v->ratioSamples[0]) + v->ratioSamples[1] + v->ratioSamples[2]) / 3;
      // The last three ratios must lie within 10% of their mean. For 0.48, 0.50 and 0.52 the mean
      // is 0.5, and a gain of 1 becomes 2.
      for (float s : v->ratioSamples)
        if (std::fabs(s - m) > 0.1 * m) return;
      double gain = v->levelGain / m;
      v->levelGain = float(gain < 0.25 ? 0.25 : gain > 4.0 ? 4.0 : gain);
      v->levelCalibrated = 1;
      v->badCount = 0;
      break;
    }
    case kGood:
      if (!v->trusted) {
        if (++v->goodCount >= v->requiredGood) {
          v->trusted = 1;
          v->badCount = 0;
        }
      } else if (v->badCount > 0) {
        v->badCount--;
      }
      break;
    case kMismatch:
    case kWeak:
      if (!v->trusted)
        v->goodCount = 0;
      else if (++v->badCount >= 3)
        degrade(v, k, r);
      break;
  }
}

}  // namespace

void shadow_verifier_judge(ShadowVerifier *v, float hwLeft, float hwRight, float shLeft, float shRight) {
  const float values[4] = {hwLeft, hwRight, shLeft, shRight};
  // Moves each envelope 0.75% of the way to the new magnitude, a time constant of about 133
  // frames.
  for (int i = 0; i < 4; i++) v->envelope[i] += (std::fabs(values[i]) - v->envelope[i]) * 0.0075f;
  if (++v->decimation < kShadowDecimation) return;
  v->decimation = 0;
  v->hardwareHistory[v->historyCount] = {v->envelope[0], v->envelope[1]};
  v->shadowHistory[v->historyCount] = {v->envelope[2], v->envelope[3]};
  if (++v->historyCount < kShadowHistory) return;
  judgeWindow(v);
  // Windows don't overlap, but the envelopes carry on into the next one.
  v->historyCount = 0;
}

// ---- the shadow mix ----------------------------------------------------------------

void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int left, int right, int *outLeft, int *outRight) {
  *outLeft = left;
  *outRight = right;
  if (!shadow || !shadow->enabled) return;
  double sumL = 0, sumR = 0;
  for (const DspVoice &v : dsp->voice) {
    double x;
    if (v.noise) {
      x = dsp->noiseSample;
    } else {
      int i = v.position >> 12;
      double t = ((v.position >> 4) & 255) / 256.0;
      double a = v.decoded[i + 1], b = v.decoded[i + 2], c = v.decoded[i + 3];
      // Cubic that runs from b/2 at t = 0 to c/2 at t = 1. Position 0x1800 gives i = 1 and t =
      // 0.5. For these voices the volume division by 64 instead of 128 makes up the half scale.
      x = (2 * b + (c - a) * t + (2 * a - 5 * b + 3 * c) * t * t + (-a + 3 * b - 2 * c) * t * t * t) * 0.25;
    }
    double level = x * v.envLevel / 2048.0;
    sumL += level * v.volumeL / 64.0;
    sumR += level * v.volumeR / 64.0;
  }
  ShadowVerifier *ver = &shadow->verifier;
  // The gain goes in before judging, so the verifier measures the level that would be heard.
  sumL *= dsp->masterVolumeL / 128.0 * ver->levelGain;
  sumR *= dsp->masterVolumeR / 128.0 * ver->levelGain;
  shadow_verifier_judge(ver, float(left / 32768.0), float(right / 32768.0), float(sumL / 32768.0),
                        float(sumR / 32768.0));
  if (ver->message[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", ver->message);
    // Cleared so that each degradation is reported once.
    ver->message[0] = 0;
  }
  // Read after the judging, so a loss of trust returns this very frame to the hardware mix.
  if (shadow->enabled && ver->trusted) {
    auto clamp = [](double s) {
      long v = long(s);  // toward zero
      return int(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    };
    *outLeft = clamp(sumL);
    *outRight = clamp(sumR);
  }
}
