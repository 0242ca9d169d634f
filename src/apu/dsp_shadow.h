// The shadow mixer: an optional floating-point mix of the per-sample
// engine's eight voices with cubic instead of Gaussian interpolation.  It
// replaces the hardware-exact dry mix only while a statistical verifier keeps
// confirming that it follows that mix (level and shape, judged over windows
// of 65,536 frames); on divergence the hardware mix is output again at once.
// It has no echo of its own and does nothing under the per-clock engine.
#pragma once

#include <cstdint>

struct Dsp;

struct ShadowPoint {
  float left, right;
};

enum : uint32_t { kShadowHistory = 1024, kShadowDecimation = 64 };

struct ShadowVerifier {
  float envelope[4];  // running levels: hardware L, R, shadow L, R
  ShadowPoint hardwareHistory[kShadowHistory];
  ShadowPoint shadowHistory[kShadowHistory];
  uint32_t historyCount;  // points stored in the current window
  uint32_t decimation;    // frames since the last stored point (0-63)
  uint32_t badCount;      // recent failed windows while trusted
  float levelGain;        // applied to the shadow mix
  uint8_t levelCalibrated;
  float ratioSamples[3];
  uint32_t ratioSampleCount;
  uint8_t trusted;        // while set the shadow mix is output
  uint32_t requiredGood;  // good windows needed to become trusted
  uint32_t goodCount;
  char message[160];  // pending degradation message, empty when [0] is 0
};

struct DspShadow {
  ShadowVerifier verifier;
  uint32_t enabled;
};

// A new mixer when DIDEDIRORO_AUDIO_SHADOW is set to anything but exactly
// "0"; null otherwise or on allocation failure.
DspShadow *dsp_shadow_create();
void dsp_shadow_free(DspShadow *shadow);

// Called with the hardware dry mix after master volume (16-bit range); sets
// the outputs to it, or to the shadow mix while the verifier trusts it.
void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int left, int right, int *outLeft, int *outRight);

// The verifier on its own: all zero, gain 1, one good window required.
void shadow_verifier_init(ShadowVerifier *v);
// One frame of levels (the four values scaled to -1..1).
void shadow_verifier_judge(ShadowVerifier *v, float hwLeft, float hwRight, float shLeft, float shRight);

// Places for the verifier to check the shadow's BRR decoding and echo
// against the hardware path; they check nothing yet and nothing calls them.
void dsp_shadow_verify_brr();
void dsp_shadow_verify_echo();
