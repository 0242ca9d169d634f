// Mod audio: plugins register 16-bit PCM clips and play them on eight voices
// that the runtime's audio renderer adds on top of the game's output.
//
// Every entry holds the audio lock (RtlApuLock) for its whole body except
// snes_mod_audio_reset_generation (a plain read) and snes_mod_audio_mix
// (its caller, the renderer, already holds the lock).  Failures are a 0
// result or a silent no-op; nothing is logged.
//
// A voice handle is positive: bits 0-3 the voice number 1..8, bits 4-30 the
// low 27 bits of the voice's start serial, so a handle of a stolen or
// finished voice stays invalid when the same voice plays again.
#pragma once

#include <cstdint>

extern "C" {

// Copies `frames` interleaved frames of `channels` (1 or 2) channels at
// `rate` Hz (8,000..192,000) into the first free of 64 slots.  All clips
// together hold at most 16 MiB.  Slot 1..64, or 0.
int snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, int32_t channels);
// Stops the slot's voices and frees its copy; empty or out-of-range slots
// are ignored.
void snes_mod_audio_unregister(int32_t slot);
// Starts the slot's clip once, gain in percent clamped to 0..200: 1, or 0.
int snes_mod_audio_play(int32_t slot, int32_t gain);
// As snes_mod_audio_play, returning the voice handle (0 on failure).
int32_t snes_mod_audio_play_voice(int32_t slot, int32_t gain);
// Starts the clip as a loop over [loop_start, loop_end); loop_end 0 or
// beyond the clip means the clip's end, a loop_start at or past the end
// means frame 0.  The loop must span at least 2 frames.  Handle, or 0.
int32_t snes_mod_audio_play_loop(int32_t slot, int32_t gain, uint32_t loop_start, uint32_t loop_end);
// 1, or 0 when the handle is not valid.  Gain clamped to 0..200; pitch, in
// 1/1024 of the clip's own speed, clamped to 256..4096.
int snes_mod_audio_set_voice_gain(int32_t handle, int32_t gain);
int snes_mod_audio_set_voice_pitch(int32_t handle, int32_t pitch);
void snes_mod_audio_stop_voice(int32_t handle);
int snes_mod_audio_voice_active(int32_t handle);
// Frees every voice (clips stay) and advances the reset generation; the
// runtime calls it on a reset, a host-pacing reset and a snapshot load
// that is not a rollback load.
void snes_mod_audio_stop_all();
// Advances on every stop-all, so a plugin can tell its voices were cut.
uint32_t snes_mod_audio_reset_generation();
// Adds every active voice into `out` (`frames` interleaved frames of
// `channels` channels at `rate` Hz), saturating; integer only, allocates
// nothing.  Called with the audio lock held.
void snes_mod_audio_mix(int16_t *out, int frames, int rate, int channels);

}  // extern "C"
