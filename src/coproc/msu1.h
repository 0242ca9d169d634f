// The MSU-1 streaming chip: eight registers at $2000-$2007, a data port over
// one data file and a player of numbered 44,100 Hz stereo tracks, mixed into
// the console's audio on the audio thread.  One module-wide state; it is
// switched on by DIDEDIRORO_MSU1 at every game registration.
//
// Threads: msu1_mix runs on the audio thread inside the renderer, which
// holds the audio lock.  Register, resolver and playback operations take the
// same lock; msu1_init, msu1_set_rom_path and msu1_enabled run on the main
// thread before the audio device starts (or read only what those set).
#pragma once

#include <cstdint>

// Resets the module (files closed, volume 255, data-file open allowed again;
// the resolver and the mixing scratch buffer stay) and reads DIDEDIRORO_MSU1.
// 1 when the variable switched the chip on, 0 when it stays off.  Paths are
// held whole: a pack path of more than 1,023 characters keeps the chip off,
// with a line on standard output saying why.
int msu1_init();
// Takes the ROM's path (extension cut) as the pack base when the variable
// asked for it and no base is known yet; a base of more than 1,023
// characters switches the chip off, told as msu1_init tells it.
void msu1_set_rom_path(const char *rom_path);
// Switched on and a base is known: the register routing calls in.
bool msu1_enabled();
// Register access; only the low 3 bits of the address count.
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing track into count interleaved stereo frames at the
// runtime's output rate.  The caller holds the audio lock.
void msu1_mix(int16_t *frames, int count);

// Maps (base, track) to a track file path: writes at most 1,055 characters
// and a NUL into path (capacity 1,056) and returns true, or false when the
// track has no file.
typedef bool (*Msu1TrackResolver)(void *context, const char *base, uint16_t track, char *path, int capacity);
// Installs (or, with null, removes) the hook used instead of "<base>-<n>.pcm".
void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context);

// The 32-byte playback record, little-endian throughout:
//   0 "MSUP", 4 version 1, 5 flags (bit 0 selected, 1 playing, 2 repeat,
//   3 missing), 6 volume, 7 track latch, 8 track (u16), 10 six zero bytes,
//   16 source frames consumed (u64), 24 phase (double).
struct Msu1PlaybackState {
  uint8_t bytes[32];
};
static_assert(sizeof(Msu1PlaybackState) == 32, "playback record");

void msu1_capture_playback(Msu1PlaybackState *state);
// Magic, version, reserved bytes, flag combinations and phase in [0, 1).
bool msu1_playback_state_valid(const Msu1PlaybackState *state);
// Applies a valid record: the track is reopened and positioned (a position
// past the end of a repeating track wraps into its loop).  False with
// nothing changed for an invalid record or a module without a base; false
// with the track missing and stopped when it cannot be positioned.
bool msu1_restore_playback(const Msu1PlaybackState *state);
// Moves the selected track to a source frame, everything else unchanged.
bool msu1_seek_playback(uint64_t frame);
