// Run-ahead (see runahead.h).
#include "features/runahead.h"

#include <cstdio>
#include <cstdlib>

#include "machine/audio_sync.h"
#include "machine/rollback.h"
#include "machine/rtl.h"
#include "machine/snes.h"

namespace {

int s_frames;
SnesRunaheadCaptureFn *s_capture;
void *s_capture_ctx;
int s_unrewindable;
bool s_warned;
uint8_t *s_blob;
uint64_t s_cap;

void warn_once(const char *message) {
  if (s_warned) return;
  s_warned = true;
  fputs(message, stderr);
}

int present(int flag) {
  s_capture(s_capture_ctx, flag);
  return 1;
}

// The game's say on rolling back now: an empty slot is permission, a bound
// of 0 a refusal.
bool game_allows_rollback() {
  const RtlGameInfo *gi = g_rtl_game_info;
  return !gi || !gi->rollback_bound || gi->rollback_bound() != 0;
}

}  // namespace

void snes_runahead_set_frames(int frames) {
  int clamped = frames < 0 ? 0 : frames > kRunaheadMaxFrames ? kRunaheadMaxFrames : frames;
  if (clamped == s_frames) return;
  s_frames = clamped;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", clamped, frames <= 0 ? " (off)" : "");
}

int snes_runahead_frames() { return s_frames; }

void snes_runahead_configure() {
  const char *v = getenv("DIDEDIRORO_RUNAHEAD");
  if (v && *v) snes_runahead_set_frames(atoi(v));
}

void snes_runahead_set_capture(SnesRunaheadCaptureFn *fn, void *context) {
  s_capture = fn;
  s_capture_ctx = context;
}

int snes_runahead_active() { return s_frames > 0 && g_snes ? 1 : 0; }

int snes_runahead_run_frame(uint32_t input) {
  if (!s_frames || !g_snes) return 0;
  if (!s_capture) {
    warn_once("[runahead] host provided no frame capture; disabling run-ahead\n");
    s_frames = 0;
    return 0;
  }
  RtlRunFrame(input);
  if (!game_allows_rollback()) {
    if (++s_unrewindable >= kRunaheadRefusalLimit) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      s_frames = 0;
    }
    return present(1);
  }
  s_unrewindable = 0;

  uint64_t bound = RtlRollbackSnapshotBound();
  if (!bound) {
    warn_once("[runahead] no snapshot buffer; running normally\n");
    return present(1);
  }
  if (!s_blob || s_cap < bound) {
    uint8_t *grown = bound <= SIZE_MAX ? static_cast<uint8_t *>(realloc(s_blob, size_t(bound))) : nullptr;
    if (!grown) {
      warn_once("[runahead] no snapshot buffer; running normally\n");
      return present(1);
    }
    s_blob = grown;
    s_cap = bound;
    fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", size_t(s_cap));
  }

  s_capture(s_capture_ctx, 0);
  uint64_t length = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (!length) return present(1);

  const uint32_t counter = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  const int frames = s_frames;
  RtlSetSpeculativeFrame(true);
  // Only the frame that will be shown gets its picture: the speculative
  // frames before it are never captured.
  for (int i = 1; i <= frames; i++) RtlRunFrame(input);
  s_capture(s_capture_ctx, 1);
  RtlAudioRewindProducer(cursor);

  if (RtlRollbackLoadFromMemory(s_blob, length)) {
    snes_frame_counter = counter;
  } else {
    // The machine stays where the speculation left it, so its frame counter
    // must stay too: audio positions, snapshots and replays read it against
    // the machine.
    fprintf(stderr, "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            frames);
    s_frames = 0;
  }
  RtlSetSpeculativeFrame(false);
  return 1;
}

void snes_runahead_shutdown() {
  free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
}
