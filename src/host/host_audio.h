// The audio path from the S-DSP output ring to the SDL audio device: the
// device's callback (with its priming), the producer's wait for the
// consumer, the reset of the timeline after jumps in the guest's state,
// and the audio section of the diagnostics report.
//
// The callback runs on SDL's audio thread and touches the block state, the
// output ring and the volume only under the audio mutex.
#pragma once

#include <cstdint>

// Output state (valid after HostAudioOpen).
extern uint32_t g_audio_device;  // SDL device id, 0 = none
extern int g_audio_channels;     // always 2 once audio is set up
extern int g_frames_per_block;   // one video frame of output
extern int16_t *g_audiobuffer;   // g_frames_per_block x g_audio_channels samples

// Sample frames the ring must hold before output starts (more than this),
// and the fill at which an underrun falls back to priming (this or fewer).
enum : uint32_t { kHostAudioPrimeAbove = 2135, kHostAudioDrainedAt = 3 };

// Frames of one block at a device rate: one 60th of a second at the S-DSP's
// 32,040 Hz scaled to the rate, rounded (534, 735 at 44.1 kHz, 800 at 48 kHz).
int HostAudioFramesPerBlock(int rate);

// Opens the default playback device at `freq` for signed 16-bit stereo
// (SDL converts to what the device takes), paused, with the callback below;
// registers the producer wait and the output rate with the runtime.  0 with
// the failure reported (breadcrumb and a line on standard output).
int HostAudioOpen(int freq, int samples);
// Pauses and closes the device; frees the block.
void HostAudioClose();
void HostAudioPause(bool paused);

// SDL's audio callback.
void AudioStreamCallback(void *userdata, uint8_t *stream, int len);
// The runtime's producer-wait hook: holds the producing thread while the
// ring is well filled and the device consumes, never longer than 250 ms
// at a stretch, and not at all while the device stopped reading.
void HostWaitForAudioProducer();
// Drops the queued output and primes again (after state loads, resets and
// modal overlays).
void ResetAudioTimeline();

// The producer wait's clock (seconds) and its 1 ms sleep; tests replace
// them to run the wait on simulated time.  Null restores the real ones.
void HostAudioSetWaitClock(double (*now)(), void (*sleep_1ms)());

// Audio section of the diagnostics report: flags 0 (or no lock yet) only
// tells the report there is nothing; otherwise the trace statistics and,
// when asked, the drivers, renderer and device.  The report is the frame's
// statistics (null for the final report at shutdown).
struct HostFrameStats;
void didediroro_desktop_audio_diagnostics(int flags, const HostFrameStats *report, int argument);
