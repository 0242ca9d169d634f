// Run-ahead: hides the game's own input lag.  Each presented frame runs the
// real frame, saves the machine into memory, runs 1..4 further frames
// speculatively with the same input (the prediction: the player keeps
// holding what is held now), has the host capture the picture of the last
// one, and rolls the machine back, dropping the speculative sound.
//
// File-level state, main thread only.  The environment variable
// DIDEDIRORO_RUNAHEAD, when set and not empty, overrides the host's frames
// (non-numeric values read as 0).  Diagnostics go to standard error with
// the tag "[runahead]".
#pragma once

#include <cstdint>

// The host's capture, called with its context and a flag: 0 once the real
// frame has run and before the speculative frames; 1 when the machine holds
// the picture to present (exactly once in every run_frame that returns 1).
typedef int SnesRunaheadCaptureFn(void *context, int flag);

constexpr int kRunaheadMaxFrames = 4;
// Refusals of the game in a row after which run-ahead switches itself off.
constexpr int kRunaheadRefusalLimit = 120;

// Clamps to 0..4; on a change prints "[runahead] N frame(s)" (with " (off)"
// when 0 or below was asked for).
void snes_runahead_set_frames(int frames);
int snes_runahead_frames();
// Applies DIDEDIRORO_RUNAHEAD as snes_runahead_set_frames does.
void snes_runahead_configure();
void snes_runahead_set_capture(SnesRunaheadCaptureFn *fn, void *context);
// 1 when frames ahead is above 0 and a machine exists.
int snes_runahead_active();
// One presented frame with run-ahead; 0 when it did not run the frame (the
// caller runs it with RtlRunFrame), 1 when it did.
int snes_runahead_run_frame(uint32_t input);
// Frees the rollback buffer.
void snes_runahead_shutdown();
