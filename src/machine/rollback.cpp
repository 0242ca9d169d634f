// Rollback blobs (see rollback.h) and the audio producer cursor.
#include "machine/rollback.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "util/atomic_file.h"
#include "machine/audio_sync.h"
#include "machine/exec_residue.h"
#include "util/le_bytes.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/cart.h"
#include "machine/dma.h"
#include "ppu/ppu.h"

namespace {

constexpr uint64_t kSnapshotFloor = 1048576;  // the bound never assumes a smaller snapshot

uint64_t add_saturated(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

Dsp *live_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// The snapshot part of a blob, loaded with the rollback flag set; the
// flags are put back whatever happens.
bool load_snapshot_part(const uint8_t *image, uint64_t size) {
  bool save = RtlIsRollbackSave(), load = RtlIsRollbackLoad();
  rtl_snapshot_set_rollback(save, true);
  bool ok = RtlLoadSnapshotFromMemory(image, size);
  rtl_snapshot_set_rollback(save, load);
  return ok;
}

}  // namespace

uint64_t RtlRollbackSaveToMemory(uint8_t *buffer, uint64_t capacity) {
  if (!buffer || !g_snes) return 0;
  bool save = RtlIsRollbackSave(), load = RtlIsRollbackLoad();
  rtl_snapshot_set_rollback(true, load);
  uint64_t a = RtlSaveSnapshotToMemory(buffer, capacity);
  rtl_snapshot_set_rollback(save, load);
  if (!a || capacity - a < kRollbackTailBytes) return 0;
  uint64_t c = 0;
  const RtlGameInfo *g = g_rtl_game_info;
  if (g && g->rollback_save) {
    uint64_t space = capacity - a - kRollbackTailBytes;
    c = g->rollback_save(buffer + a, space);
    if (!c || c > space || c > UINT32_MAX) return 0;
  }
  le_put32(buffer + a + c, uint32_t(c));
  static RollbackResidue record;  // 18 KB: off the stack
  RtlApuLock();
  rtl_rb_residue_capture(&record);
  RtlApuUnlock();
  std::memcpy(buffer + a + c + 4, record.bytes, kResidueBytes);
  return a + c + kRollbackTailBytes;
}

bool RtlRollbackLoadFromMemory(const uint8_t *buffer, uint64_t size) {
  if (!buffer || !g_snes || size <= kRollbackTailBytes) return false;
  // Everything that can be checked is checked before the machine changes.
  const uint8_t *residue = buffer + size - kResidueBytes;
  if (!rtl_rb_residue_valid(residue, false)) return false;
  uint64_t c = le_get32(buffer + size - kRollbackTailBytes);
  if (c > size - kRollbackTailBytes) return false;
  const RtlGameInfo *g = g_rtl_game_info;
  if (c > 0 && !(g && g->rollback_load)) return false;
  uint64_t a = size - kRollbackTailBytes - c;

  // A game extension can still refuse after the snapshot part loaded: the
  // live state is kept in a blob of its own to put back then.
  uint8_t *backup = nullptr;
  uint64_t backupSize = 0;
  if (c > 0) {
    uint64_t bound = RtlRollbackSnapshotBound();
    backup = bound < SIZE_MAX ? static_cast<uint8_t *>(malloc(bound)) : nullptr;
    backupSize = backup ? RtlRollbackSaveToMemory(backup, bound) : 0;
    if (!backupSize) {
      free(backup);
      return false;
    }
  }
  if (!load_snapshot_part(buffer, a)) {
    free(backup);
    return false;
  }
  if (c > 0 && !g->rollback_load(buffer + a, c)) {
    // The backup is this game's own blob of a moment ago.
    uint64_t bc = le_get32(backup + backupSize - kRollbackTailBytes);
    bool back = load_snapshot_part(backup, backupSize - kRollbackTailBytes - bc) &&
                g->rollback_load(backup + backupSize - kRollbackTailBytes - bc, bc);
    if (back) {
      static RollbackResidue live;
      std::memcpy(live.bytes, backup + backupSize - kResidueBytes, kResidueBytes);
      RtlApuLock();
      rtl_rb_residue_apply(&live);
      RtlApuUnlock();
    }
    free(backup);
    return false;
  }
  free(backup);
  static RollbackResidue record;
  std::memcpy(record.bytes, residue, kResidueBytes);
  RtlApuLock();
  rtl_rb_residue_apply(&record);
  RtlApuUnlock();
  return true;
}

// The snapshot's size is measured, not assumed: this game's extension alone
// is near 1 MiB.  A measure can fail for a moment (the picture unit's
// raster state cannot be saved mid-replay or with an overflowed field);
// the last good measure then stands in.
uint64_t RtlRollbackSnapshotBound() {
  static uint64_t s_last_measured;
  uint64_t measured = g_snes ? RtlSaveSnapshotToMemory(nullptr, 0) : 0;
  if (measured) s_last_measured = measured;
  else measured = s_last_measured;
  uint64_t bound = add_saturated(measured > kSnapshotFloor ? measured : kSnapshotFloor, kRollbackTailBytes);
  const RtlGameInfo *g = g_rtl_game_info;
  if (g && g->rollback_bound) bound = add_saturated(bound, g->rollback_bound());
  if (RtlStateExtraBoundFn *extra = rtl_state_extra_bound()) bound = add_saturated(bound, extra());
  return bound;
}

// Runs `save` with the output ring blanked, under the audio lock (the audio
// thread reads the ring).
template <typename Fn>
static auto with_blank_ring(Fn save) {
  static uint8_t live[kDspRingFrames * 4 + 8];
  static const uint8_t blank[kDspRingFrames * 4 + 8] = {};
  Dsp *dsp = live_dsp();
  RtlApuLock();
  dsp_output_ring_save(dsp, live);
  dsp_output_ring_restore(dsp, blank);
  auto result = save();
  dsp_output_ring_restore(dsp, live);
  RtlApuUnlock();
  return result;
}

uint64_t RtlNetplaySnapshotToMemory(uint8_t *buffer, uint64_t capacity) {
  if (!buffer || !g_snes) return 0;
  return with_blank_ring([&] { return RtlRollbackSaveToMemory(buffer, capacity); });
}

uint64_t RtlNetplaySnapshotHashedBytes(uint64_t size) { return size < kResidueBytes ? 0 : size - kResidueBytes; }

// The image is made with the ring blanked; the file is written after the
// audio lock is released.
bool RtlSaveSnapshotRingBlanked(const char *path) {
  if (!path || !g_snes) return false;
  uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  uint8_t *image = size && size <= SIZE_MAX ? static_cast<uint8_t *>(malloc(size)) : nullptr;
  bool ok = image && with_blank_ring([&] { return RtlSaveSnapshotToMemory(image, size); }) == size;
  if (ok) ok = ovrane_atomic_file_store(path, image, size) != 0;
  free(image);
  return ok;
}

uint32_t RtlAudioProducerCursor() {
  RtlApuLock();
  uint32_t cursor = dsp_output_ring_write(live_dsp());
  RtlApuUnlock();
  return cursor;
}

void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  dsp_output_ring_set_write(live_dsp(), cursor);
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------
// Guest scope
// ---------------------------------------------------------------------------

namespace {

// Everything a guest-scope run puts back besides the machine snapshot.
struct GuestScopeSaved {
  RollbackResidue residue;
  Snes snes;
  Dma dma;
  Ppu ppu;
  TailcallContext tailcall;
  uint32_t cart_bus_address;
  bool speculative;
  uint8_t ring[kDspRingFrames * 4 + 8];
};

bool guest_scope_allowed(RtlGuestScopeRoutine *routine, uint32_t budget) {
  return routine && budget && g_snes && rtl_on_guest_main_thread() && !RtlGuestScopeActive() &&
         g_ovrane_stack_top == 0 && !cpu_interrupt_context_active() && interp_bridge_guest_scope_idle();
}

}  // namespace

int RtlGuestScopeRun(RtlGuestScopeRoutine *routine, void *userData, uint32_t budget) {
  if (!guest_scope_allowed(routine, budget)) return 0;
  GuestScopeSaved *saved = static_cast<GuestScopeSaved *>(malloc(sizeof(GuestScopeSaved)));
  if (!saved) return 0;
  RtlApuLock();
  uint64_t size = rtl_snapshot_save_machine(nullptr, 0);
  uint8_t *image = size && size <= SIZE_MAX ? static_cast<uint8_t *>(malloc(size)) : nullptr;
  if (!image || rtl_snapshot_save_machine(image, size) != size) {
    RtlApuUnlock();
    free(image);
    free(saved);
    return 0;
  }
  rtl_rb_residue_capture(&saved->residue);
  memcpy(&saved->snes, g_snes, sizeof(Snes));
  memcpy(&saved->dma, g_snes->dma, sizeof(Dma));
  memcpy(&saved->ppu, g_snes->ppu, sizeof(Ppu));
  // The cartridge's note of the last bus address is in no snapshot, and
  // coprocessors read it.
  saved->cart_bus_address = g_snes->cart ? g_snes->cart->cpuBusAddress : 0;
  saved->speculative = RtlSpeculativeFrame();
  cpu_tailcall_context_save(&saved->tailcall);
  RtlApuUnlock();

  rtl_guest_scope_open(budget);
  ppu_setGuestScope(1);
  RtlSetSpeculativeFrame(true);
  // Only this is written between the jump point and a long jump back.
  volatile int result = 0;
  if (setjmp(rtl_guest_scope_jump_point()) == 0) result = routine(userData);

  rtl_guest_scope_close();
  ppu_setGuestScope(0);
  // An abandoned routine leaves its brackets open; a finished one leaves
  // them closed, and this changes nothing then.
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();
  cpu_tailcall_context_restore(&saved->tailcall);
  RtlSetSpeculativeFrame(saved->speculative);

  RtlApuLock();
  // The audio thread kept reading the output ring meanwhile: its live
  // counters stay, so no sample plays twice.
  Dsp *dsp = live_dsp();
  dsp_output_ring_save(dsp, saved->ring);
  bool reloaded = rtl_snapshot_restore_machine(image, size);
  dsp_output_ring_restore(dsp, saved->ring);
  memcpy(g_snes, &saved->snes, sizeof(Snes));
  memcpy(g_snes->dma, &saved->dma, sizeof(Dma));
  memcpy(g_snes->ppu, &saved->ppu, sizeof(Ppu));
  if (g_snes->cart) g_snes->cart->cpuBusAddress = saved->cart_bus_address;
  rtl_rb_residue_apply(&saved->residue);
  RtlApuUnlock();
  free(image);
  free(saved);
  return reloaded ? result : 0;
}
