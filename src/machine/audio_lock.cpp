#include "machine/audio_lock.h"

#include <mutex>

#include "machine/audio_sync.h"
#include "machine/rtl.h"

namespace {
// A plain recursive mutex: it exists before any machine or audio device,
// so locking can never fail and needs no start-up step.
std::recursive_mutex s_audio_mutex;
thread_local int t_apu_lock_depth;
thread_local bool t_audio_producer;
}  // namespace

void RtlApuLock() {
  s_audio_mutex.lock();
  t_apu_lock_depth++;
}

void RtlApuUnlock() {
  // Releasing a lock this thread does not hold would corrupt the mutex.
  if (t_apu_lock_depth <= 0) return;
  t_apu_lock_depth--;
  s_audio_mutex.unlock();
  if (t_apu_lock_depth == 0 && rtl_on_guest_main_thread()) RtlAudioWaitForConsumer();
}

int RtlApuLockDepth() { return t_apu_lock_depth; }

void RtlAudioMutexLock() { s_audio_mutex.lock(); }
void RtlAudioMutexUnlock() { s_audio_mutex.unlock(); }

void RtlSetAudioProducer(bool on) { t_audio_producer = on; }
bool RtlAudioProducer() { return t_audio_producer; }

void *g_spc_player;

void RtlResetSpcPlayer() {
  if (!g_spc_player) return;
  void (*reset)(void *) = reinterpret_cast<void (**)(void *)>(g_spc_player)[2];
  if (!reset) return;
  RtlApuLockScope lock;
  reset(g_spc_player);
}
