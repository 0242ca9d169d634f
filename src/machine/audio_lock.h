// The one audio lock: every part that touches the audio unit or its output
// ring holds it, the emulation thread through RtlApuLock (recursive, with a
// per-thread depth), the audio device's thread by taking the mutex
// directly.  Both are the same recursive mutex, so the exclusion holds.
#pragma once

// Lock one level.  The outermost RtlApuUnlock on the guest thread lets the
// producer wait for the consumer (RtlAudioWaitForConsumer); unlocking a
// level this thread does not hold is ignored.
void RtlApuLock();
void RtlApuUnlock();
// Levels this thread holds.
int RtlApuLockDepth();

// The audio device's side: the same mutex without the depth bookkeeping
// and without the producer wait.
void RtlAudioMutexLock();
void RtlAudioMutexUnlock();

// This thread produces the audio of the current frame (the main loop sets
// it around a paced guest frame); only then may the host's producer wait
// hold the thread back.
void RtlSetAudioProducer(bool on);
bool RtlAudioProducer();

// The host's optional music-player object (its descriptor's
// create_spc_player), null when there is none.  The object's third
// pointer-sized slot is its reset function.
extern void *g_spc_player;
// Calls that reset function, when there is one, under the audio lock: the
// host once after creating the player, RtlReset at every console reset.
void RtlResetSpcPlayer();

// Holds one level of the audio lock for a scope.
struct RtlApuLockScope {
  RtlApuLockScope() { RtlApuLock(); }
  ~RtlApuLockScope() { RtlApuUnlock(); }
  RtlApuLockScope(const RtlApuLockScope &) = delete;
  RtlApuLockScope &operator=(const RtlApuLockScope &) = delete;
};
