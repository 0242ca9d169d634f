// The SuperFX presentation extensions.  Sections: hooks; replay of the
// current job on a copy; the presentation replay; the widescreen replay;
// the core's extension points (job start, STOP, after a step, reset,
// destroy).
//
// Copies of the record are how every replay works.  A copy never takes over
// the buffers its source owns: shadows and render copies get an empty `ext`
// (sfx_copy_unowned), and a replay target keeps its own buffers, so any two
// records can be destroyed in either order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "coproc/superfx.h"
#include "coproc/superfx_local.h"

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------
void superfx_set_enhancement_mode(SuperFx *sfx, uint32_t mode) {
  if (!sfx) return;
  // An unknown mode falls back to 0 instead of being refused.
  if (mode >= 3) mode = 0;
  SuperFxExt &e = sfx->ext;
  // Setting the mode already in force changes nothing, so a caller may repeat it without losing a
  // job or frame in progress.
  if (mode == e.mode) return;
  e.mode = mode;
  // A real change drops every job taken under the old mode but frees nothing: the presentation
  // block, the wide buffers and the hooks stay for later use. With `extra` at 0, widescreen stays
  // off until superfx_set_widescreen is called again in mode 1.
  if (e.presentation) e.presentation->valid = e.presentation->pending = 0;
  e.width = e.extra = 0;
  e.height = 0;
  e.replayPending = e.renderRequested = e.replayPlotting = e.frameReady = e.lastRenderResult = 0;
  e.zeroCount = 0;
}

uint32_t superfx_get_enhancement_mode(SuperFx *sfx) { return sfx ? sfx->ext.mode : 0; }

int superfx_set_pc_hook(SuperFx *sfx, uint32_t address, SuperFxHookFn callback, void *user) {
  if (!sfx) return 0;
  SuperFxExt &e = sfx->ext;
  // Addresses are kept as 24 bits (bank and offset), the form sfxext_hook_step compares with
  // currentAddress.
  address &= 0xFFFFFF;
  for (uint16_t i = 0; i < e.hookCount; i++) {
    if (e.hooks[i].address != address) continue;
    if (callback) {
      e.hooks[i].callback = callback;
      e.hooks[i].user = user;
    } else {
      // The last entry fills the hole, so the order of the list is not kept. That does no harm
      // here, because this function holds at most one entry per address.
      e.hooks[i] = e.hooks[--e.hookCount];
    }
    return 1;
  }
  // Removing a hook that is not there counts as success.
  if (!callback) return 1;
  if (e.hookCount == e.hookCapacity) {
    if (e.hookCapacity == 0xFFFF) return 0;
    // Growth goes 8, 16, 32 and so on. From 0x8000 a doubling would be 0x10000, which wraps to 0
    // in 16 bits, so the last step goes to 0xFFFF and a full list of that size is refused above.
    uint16_t capacity = !e.hookCapacity ? 8 : e.hookCapacity >= 0x8000 ? 0xFFFF : static_cast<uint16_t>(e.hookCapacity * 2);
    void *p = std::realloc(e.hooks, capacity * sizeof(SuperFxHook));
    if (!p) return 0;
    // Until realloc has succeeded the old block and its capacity stay in place, so a failed growth
    // leaves the list usable.
    e.hooks = static_cast<SuperFxHook *>(p);
    e.hookCapacity = capacity;
  }
  e.hooks[e.hookCount++] = SuperFxHook{address, callback, user};
  return 1;
}

void superfx_clear_pc_hooks(SuperFx *sfx) {
  // The block and its capacity are kept for the next hook.
  if (sfx) sfx->ext.hookCount = 0;
}

void superfx_hook_redirect(SuperFx *sfx, uint16_t address) {
  if (!sfx) return;
  // This merely leaves a request. sfxext_hook_step clears the flag before it calls a hook and
  // looks at it afterwards, so the request has to be made from inside the callback.
  sfx->ext.redirect = 1;
  sfx->ext.redirectAddress = address;
}

int sfxext_hook_step(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  // Hooks fire for a running chip (G set) with a known current address; 0xFFFFFFFF marks that
  // there is none.
  if (!e.hookCount || sfx->currentAddress == 0xFFFFFFFFu || !(sfx->regs.sfr & kSfrG)) return 0;
  for (uint16_t i = 0; i < e.hookCount; i++) {
    if (e.hooks[i].address != sfx->currentAddress) continue;
    // The callback may change the list: it gets a copy of its entry.
    SuperFxHook entry = e.hooks[i];
    // A request left over from outside a callback must not redirect this step.
    e.redirect = 0;
    entry.callback(sfx, entry.address, entry.user, &entry);
    // The search ends at the first match, so of two entries with one address the later never runs.
    // Such a pair can come in through superfx_replay_snapshot_with_hooks.
    if (!e.redirect) return 0;
    e.redirect = 0;
    SuperFxRegs &g = sfx->regs;
    uint16_t a = e.redirectAddress;
    // PBR is read after the callback, so a bank the callback has set is the one the redirect lands
    // in.
    sfx->currentAddress = static_cast<uint32_t>(g.pbr) << 16 | a;
    // The chip runs one opcode ahead: the pipeline holds the opcode at the target and R15 points
    // to the byte after it. A redirect to $8000 leaves R15 at $8001, and one to $FFFF wraps it to
    // $0000.
    g.pipeline = sfx_read_opcode(sfx, a);
    g.r[15].value = static_cast<uint16_t>(a + 1);
    g.r[15].written = 0;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Replay of the current job on a copy
// ---------------------------------------------------------------------------
// Steps a copy until G clears; 1 when it stopped within the guard.
static int run_until_stop(SuperFx *sfx) {
  for (uint32_t i = 0; i < kSuperFxReplayGuard; i++) {
    if (!(sfx->regs.sfr & kSfrG)) return 1;
    sfx_step_running(sfx);
  }
  // G may have cleared in the very last step the guard allows, which the loop did not get to test.
  return (sfx->regs.sfr & kSfrG) ? 0 : 1;
}

// The buffers a record owns (besides its hook list) move with it.
static void take_buffers(SuperFxExt &to, const SuperFxExt &from) {
  // Pointers are copied, not the blocks behind them, so for a moment both records name the same
  // buffers. The callers then overwrite or discard `from`, which keeps one owner.
  to.wideA = from.wideA;
  to.coverageA = from.coverageA;
  to.wideB = from.wideB;
  to.coverageB = from.coverageB;
  to.shadow = from.shadow;
  to.ramSnapshot = from.ramSnapshot;
  to.presentation = from.presentation;
}

// The replay runs with the private list *hooks (count entries, the caller's
// block) in place of the target's own.  A hook that adds hooks grows that
// list into a new block: *hooks is then that block, the one the caller
// frees (the old one is gone with the growth).
static int replay(SuperFx *source, uint8_t *ram, SuperFx *target, SuperFxHook **hooks, uint16_t count) {
  // The target keeps what it owns; it takes nothing of the source's.
  SuperFxExt own = target->ext;
  // This empties the target's `ext`, so its buffers must have been saved in `own` first and are
  // put back right after.
  sfx_copy_unowned(target, source, ram);
  SuperFxExt &e = target->ext;
  take_buffers(e, own);
  e.hooks = *hooks;
  // Capacity equals the count, so the first hook added during the run has to go through realloc.
  // With a null list and a count of 0 that acts as a fresh allocation.
  e.hookCount = e.hookCapacity = count;
  int stopped = run_until_stop(target);
  *hooks = e.hooks;
  // The target gets its own hook block back for reuse, but with no entries: hooks set on it before
  // the replay are gone afterwards.
  e.hooks = own.hooks;
  e.hookCount = 0;
  e.hookCapacity = own.hookCapacity;
  return stopped;
}

static bool replay_allowed(SuperFx *source, uint8_t *ram, SuperFx *target) {
  // The replay writes to its RAM and its record, so neither may be the live one.
  return source && ram && target && source != target && ram != source->ram && source->ext.mode == 2;
}

int superfx_replay_snapshot(SuperFx *source, uint8_t *ram, SuperFx *target) {
  if (!replay_allowed(source, ram, target)) return 0;
  SuperFxHook *none = nullptr;
  int stopped = replay(source, ram, target, &none, 0);
  std::free(none);
  return stopped;
}

int superfx_replay_snapshot_with_hooks(SuperFx *source, uint8_t *ram, SuperFx *target, const SuperFxHook *hooks,
                                       int count) {
  if (!replay_allowed(source, ram, target)) return 0;
  // The count must fit the 16-bit hookCount, and a null list is accepted with a count of 0.
  if (count < 0 || count > 65535 || (!hooks && count > 0)) return 0;
  // sfxext_hook_step calls the callback without testing it, so one null entry refuses the whole
  // list before the target is touched.
  for (int i = 0; i < count; i++)
    if (!hooks[i].callback) return 0;
  SuperFxHook *copy = nullptr;
  if (count) {
    // The private list must be a malloc block, because a hook that adds hooks makes
    // superfx_set_pc_hook realloc it.
    copy = static_cast<SuperFxHook *>(std::malloc(static_cast<size_t>(count) * sizeof *copy));
    if (!copy) return 0;
    for (int i = 0; i < count; i++) {
      copy[i] = hooks[i];
      copy[i].address &= 0xFFFFFF;
    }
  }
  int stopped = replay(source, ram, target, &copy, static_cast<uint16_t>(count));
  // After the replay `copy` names the current block, grown or not, so this one free is enough.
  std::free(copy);
  return stopped;
}

// ---------------------------------------------------------------------------
// Presentation replay
// ---------------------------------------------------------------------------
int superfx_set_presentation_replay(SuperFx *sfx, uint8_t triggerPbr, uint16_t triggerR15,
                                    SuperFxSnapshotFn snapshot, SuperFxDoneFn done, void *user) {
  if (!sfx || sfx->ext.mode != 2) return 0;
  SuperFxPresentation *p = sfx->ext.presentation;
  if (!p) {
    p = static_cast<SuperFxPresentation *>(std::calloc(1, sizeof *p));
    if (!p) return 0;
    // At least one byte is asked for, so that a null result means failure even without cartridge
    // RAM.
    p->ramCopy = static_cast<uint8_t *>(std::calloc(1, sfx->ramSize ? sfx->ramSize : 1));
    if (!p->ramCopy) {
      std::free(p);
      return 0;
    }
    sfx->ext.presentation = p;
  }
  // A job already captured under another trigger or other callbacks is dropped. Repeating the same
  // settings keeps it.
  if (p->triggerPbr != triggerPbr || p->triggerR15 != triggerR15 || p->snapshot != snapshot || p->done != done ||
      p->user != user)
    p->valid = 0;
  p->triggerPbr = triggerPbr;
  p->triggerR15 = triggerR15;
  p->snapshot = snapshot;
  p->done = done;
  p->user = user;
  return 1;
}

static void presentation_job_start(SuperFx *sfx) {
  SuperFxPresentation *p = sfx->ext.presentation;
  if (sfx->ext.mode != 2 || !p || !p->snapshot) return;
  // The trigger is tested at job start, when R15 still holds the address the job begins at.
  if (sfx->regs.pbr != p->triggerPbr || sfx->regs.r[15].value != p->triggerR15) return;
  sfx_copy_unowned(&p->shadow, sfx, p->ramCopy);
  // The copy is taken now because the live job will change its registers and RAM as it runs. It
  // comes before the callback, which receives the copied RAM and may still adjust it.
  if (sfx->ramSize) std::memcpy(p->ramCopy, sfx->ram, sfx->ramSize);
  // A callback that returns 0 declines the job, and nothing is replayed when it stops.
  p->valid = p->snapshot(p->user, sfx, p->ramCopy) ? 1 : 0;
  p->pending = 0;
}

static void presentation_run(SuperFx *sfx) {
  SuperFxPresentation *p = sfx->ext.presentation;
  if (!p || !p->pending) return;
  // Cleared before the run, so one captured job gives one replay and one call of `done`.
  p->pending = 0;
  int stopped = run_until_stop(&p->shadow);
  // A replay that hit the guard is reported as null rather than as a half-finished record.
  if (p->done) p->done(p->user, stopped ? &p->shadow : nullptr);
}

// ---------------------------------------------------------------------------
// Widescreen replay
// ---------------------------------------------------------------------------
static void free_wide_buffers(SuperFxExt &e) {
  // The six buffers are allocated and freed together, so elsewhere a test of wideA can stand for
  // the set. The shadow owns no buffers of its own, so a plain free is enough for it.
  std::free(e.wideA);
  std::free(e.coverageA);
  std::free(e.wideB);
  std::free(e.coverageB);
  std::free(e.shadow);
  std::free(e.ramSnapshot);
  e.wideA = e.coverageA = e.wideB = e.coverageB = e.ramSnapshot = nullptr;
  e.shadow = nullptr;
}

void superfx_set_widescreen(SuperFx *sfx, int extra, uint8_t triggerPbr, uint16_t triggerR15,
                            uint16_t startWordOffset, uint16_t endWordOffset, int height) {
  if (!sfx) return;
  SuperFxExt &e = sfx->ext;
  if (e.mode != 1) {
    e.extra = 0;
    return;
  }
  if (height > kSuperFxWideHeight) height = kSuperFxWideHeight;
  if (height < 0) height = 0;
  if (extra > kSuperFxWideMaxExtra) extra = kSuperFxWideMaxExtra;
  if (extra < 0) extra = 0;
  // A job taken for the replay was measured with the window it started
  // with: other window words, another extra or height drop it.
  if (extra != e.extra || height != e.height || startWordOffset != e.startOffset || endWordOffset != e.endOffset ||
      triggerPbr != e.triggerPbr || triggerR15 != e.triggerR15)
    e.replayPending = e.renderRequested = 0;
  e.triggerPbr = triggerPbr;
  e.triggerR15 = triggerR15;
  e.startOffset = startWordOffset;
  e.endOffset = endWordOffset;
  // An extra of 0 switches the replay off but keeps the buffers, so switching it on again needs no
  // allocation.
  if (extra == 0) {
    e.replayPending = e.renderRequested = e.replayPlotting = e.frameReady = e.lastRenderResult = 0;
    e.extra = 0;
    return;
  }
  // A finished frame was laid out for the old extra and is not offered under a new one.
  if (extra != e.extra) e.frameReady = e.lastRenderResult = 0;
  e.height = static_cast<uint8_t>(height);
  if (!e.wideA) {
    e.wideA = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBytes));
    e.coverageA = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBytes));
    e.wideB = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBytes));
    e.coverageB = static_cast<uint8_t *>(std::calloc(1, kSuperFxWideBytes));
    e.shadow = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
    e.ramSnapshot = static_cast<uint8_t *>(std::calloc(1, sfx->ramSize ? sfx->ramSize : 1));
    if (!e.wideA || !e.coverageA || !e.wideB || !e.coverageB || !e.shadow || !e.ramSnapshot) {
      free_wide_buffers(e);
      e.extra = 0;
      return;
    }
  }
  // Set last, once the buffers exist: a nonzero `extra` is what lets widescreen_job_start take
  // jobs.
  e.extra = static_cast<uint16_t>(extra);
}

void superfx_set_widescreen_replay_zero_words(SuperFx *sfx, const uint16_t *offsets, int count) {
  if (!sfx) return;
  SuperFxExt &e = sfx->ext;
  if (e.mode != 1 || !offsets || count <= 0) {
    e.zeroCount = 0;
    return;
  }
  // At most 8 offsets are kept and the rest are ignored. They take effect in
  // render_widescreen_frame, on its private RAM.
  e.zeroCount = static_cast<uint8_t>(count < 8 ? count : 8);
  for (int i = 0; i < e.zeroCount; i++) e.zeroOffsets[i] = offsets[i];
}

void superfx_latch_widescreen_frame(SuperFx *sfx) {
  if (!sfx) return;
  SuperFxExt &e = sfx->ext;
  if (e.mode != 1 || !e.lastRenderResult) return;
  // Buffer A is where the replay draws and B is the frame handed out. Swapping the pointers
  // publishes the new frame without copying it.
  uint8_t *t = e.wideA;
  e.wideA = e.wideB;
  e.wideB = t;
  t = e.coverageA;
  e.coverageA = e.coverageB;
  e.coverageB = t;
  e.frameReady = 1;
  // Without this a second latch with no render in between would swap the old frame back in.
  e.lastRenderResult = 0;
}

int superfx_get_widescreen_frame(SuperFx *sfx, const uint8_t **pixels, const uint8_t **coverage, int *width,
                                 int *height) {
  if (!sfx) return 0;
  SuperFxExt &e = sfx->ext;
  if (e.mode != 1 || !e.frameReady || !e.wideB) return 0;
  // The caller borrows these pointers. After the next latch the same block is buffer A, which the
  // following render clears, so they have to be fetched again after each latch.
  if (pixels) *pixels = e.wideB;
  if (coverage) *coverage = e.coverageB;
  if (width) *width = e.width;
  if (height) *height = e.height;
  return 1;
}

static uint16_t ram_word(const SuperFx *sfx, uint16_t offset) {
  // Low byte first: bytes 34 12 give $1234. The index offset + 1 is an int and does not wrap at
  // $FFFF, so the caller has to check both bytes against ramSize.
  return static_cast<uint16_t>(sfx->ram[offset] | sfx->ram[offset + 1] << 8);
}

static void widescreen_job_start(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  if (!e.extra || !e.wideA || !e.shadow || !e.ramSnapshot) return;
  if (sfx->regs.pbr != e.triggerPbr || sfx->regs.r[15].value != e.triggerR15) return;
  // The window words must lie inside the RAM, or the job is not taken.
  if (static_cast<uint32_t>(e.startOffset) + 1 >= sfx->ramSize ||
      static_cast<uint32_t>(e.endOffset) + 1 >= sfx->ramSize)
    return;
  uint16_t start = ram_word(sfx, e.startOffset), end = ram_word(sfx, e.endOffset);
  // Columns 0 to `end` plus the margins: end 223 with extra 16 gives 224 + 32 = 256. The sum is
  // made in 32 bits, so a large `end` cannot wrap and slip past the limit below.
  uint32_t width = static_cast<uint32_t>(end) + 1 + 2u * e.extra;
  if (end < start || width > kSuperFxWideWidth) return;
  e.startValue = start;
  e.endValue = end;
  e.width = static_cast<uint16_t>(width);
  // Registers and RAM are saved as the job starts; the replay has to begin from this state, not
  // from what the live job leaves behind. A further matching job overwrites a snapshot that has
  // not been rendered yet.
  sfx_copy_unowned(e.shadow, sfx, e.ramSnapshot);
  std::memcpy(e.ramSnapshot, sfx->ram, sfx->ramSize);
  e.replayPending = 1;
}

static void put_ram_word(uint8_t *ram, uint16_t offset, uint16_t v) {
  ram[offset] = static_cast<uint8_t>(v);
  ram[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// The job's measures fit the buffers they were sized for and its window
// words lie in the RAM (a change since the job started drops it; this
// holds the render to that).
static bool job_fits(const SuperFx *sfx) {
  const SuperFxExt &e = sfx->ext;
  return e.width == uint32_t(e.endValue) + 1 + 2u * e.extra && e.width <= kSuperFxWideWidth &&
         e.height <= kSuperFxWideHeight && uint32_t(e.startOffset) + 1 < sfx->ramSize &&
         uint32_t(e.endOffset) + 1 < sfx->ramSize;
}

// Re-runs the chosen job from its start over a fresh copy of its RAM with a
// window widened by `extra` on both sides, plotting into buffer A.
static int render_widescreen_frame(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  if (!job_fits(sfx)) return 0;
  const uint32_t ramSize = sfx->ramSize;
  uint8_t *ram = static_cast<uint8_t *>(std::malloc(ramSize ? ramSize : 1));
  SuperFx *copy = static_cast<SuperFx *>(std::malloc(sizeof(SuperFx)));
  if (!ram || !copy) {
    std::free(ram);
    std::free(copy);
    return 0;
  }
  // The render works on a second copy, so the snapshot itself is not written to.
  std::memcpy(ram, e.ramSnapshot, ramSize);
  sfx_copy_unowned(copy, e.shadow, ram);
  SuperFxExt &c = copy->ext;
  // The copy starts with an empty `ext`, so what plotting needs is set by hand. No hooks come
  // along, and the live record's hooks do not fire in this run.
  c.mode = 1;
  c.width = e.width;
  c.extra = e.extra;
  c.height = e.height;
  c.startValue = e.startValue;
  c.endValue = e.endValue;
  c.replayPlotting = 1;
  // Buffer A is lent to the copy. The copy is therefore released with a plain free, not with
  // sfxext_destroy, which would free A under the live record.
  c.wideA = e.wideA;
  c.coverageA = e.coverageA;
  // Cleared in the private RAM alone, so the game does not see it. An offset whose two bytes do
  // not both fit is skipped.
  for (int i = 0; i < e.zeroCount; i++) {
    uint32_t o = e.zeroOffsets[i];
    if (o + 1 < ramSize) ram[o] = ram[o + 1] = 0;
  }
  SuperFxRegs &g = copy->regs;
  // Pixels plotted before the job started may still wait in the caches. They must reach the RAM
  // before it is read below, the older secondary cache first so that newer pixels win.
  if (g.secondary.mask) sfx_flush_pixel_cache(copy, &g.secondary);
  if (g.primary.mask) sfx_flush_pixel_cache(copy, &g.primary);
  // Pre-seed the live columns with what the copy's RAM already shows.
  const int planes = sfx_planes(copy);
  for (uint32_t j = 0; j < e.height; j++) {
    for (uint32_t k = 0; k <= e.endValue; k++) {
      uint32_t base = sfx_pixel_address(copy, static_cast<uint16_t>(k), static_cast<uint8_t>(j));
      uint8_t colour = 0;
      for (int i = 0; i < planes; i++) {
        // Planes come in pairs, 16 bytes apart: planes 0 to 3 lie at +0, +1, +16 and +17. Bit 7 is
        // the leftmost pixel, so column 10 uses bit 7 - 2 = 5. A byte outside the cartridge RAM
        // adds no bits.
        const uint8_t *p = sfx_pixel_byte(copy, base + static_cast<uint32_t>((i & 1) + (i >> 1) * 16));
        if (p) colour |= static_cast<uint8_t>(((*p >> (7 - (k & 7))) & 1) << i);
      }
      // Live column 0 lands at column `extra`, which leaves the left margin at the zero it was
      // cleared to. Coverage is not touched here, so it marks what the replay itself plots.
      c.wideA[j * e.width + k + e.extra] = colour;
    }
  }
  put_ram_word(ram, e.startOffset, static_cast<uint16_t>(e.startValue + e.extra));
  put_ram_word(ram, e.endOffset, static_cast<uint16_t>(e.endValue + 2 * e.extra));
  int stopped = run_until_stop(copy);
  std::free(copy);
  std::free(ram);
  // A run cut off by the guard counts as failed, so the latch will not publish the partly drawn
  // buffer.
  if (!stopped) {
    std::fputs("[superfx] widescreen replay exceeded guard\n", stderr);
    return 0;
  }
  return 1;
}

int sfxext_plot(SuperFx *sfx, uint8_t colour) {
  SuperFxExt &e = sfx->ext;
  // R1 is used in its full 16 bits so that columns past 255 can be reached, while the row takes
  // the low byte of R2.
  uint32_t x = sfx->regs.r[1].value, y = sfx->regs.r[2].value & 255;
  if (x < e.width && y < e.height && e.wideA) {
    e.wideA[y * e.width + x] = colour;
    // Coverage follows the latest plot: colour 0 clears the mark an earlier plot had set.
    if (e.coverageA) e.coverageA[y * e.width + x] = colour != 0;
  }
  // Taken even when the pixel falls outside the frame, so the core does not plot it in RAM
  // instead.
  return 1;
}

int sfxext_rpix(SuperFx *sfx, uint16_t *result) {
  SuperFxExt &e = sfx->ext;
  // Reads back from the wide buffer, where sfxext_plot and the seeding put their pixels. Outside
  // the frame the result is 0.
  uint32_t x = sfx->regs.r[1].value, y = sfx->regs.r[2].value & 255;
  *result = (x < e.width && y < e.height && e.wideA) ? e.wideA[y * e.width + x] : 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Extension points of the core
// ---------------------------------------------------------------------------
void sfxext_job_start(SuperFx *sfx) {
  sfx->ext.jobStartR15 = sfx->regs.r[15].value;
  presentation_job_start(sfx);
  widescreen_job_start(sfx);
}

void sfxext_stop(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  if (e.presentation && e.presentation->valid) {
    // STOP does no replay itself. It turns a captured job into a request, which sfxext_after_step
    // serves once the step is over.
    e.presentation->valid = 0;
    e.presentation->pending = 1;
  }
  if (e.replayPending) {
    e.replayPending = 0;
    if (e.mode == 1) e.renderRequested = 1;
  }
}

int sfxext_after_step(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  if (e.presentation && e.presentation->pending) presentation_run(sfx);
  if (!e.renderRequested) return 0;
  e.renderRequested = 0;
  // The render seeds just the live columns, so margins and coverage from the buffer's earlier use
  // have to be wiped first.
  if (e.wideA) std::memset(e.wideA, 0, kSuperFxWideBytes);
  if (e.coverageA) std::memset(e.coverageA, 0, kSuperFxWideBytes);
  // On failure buffer A is left unfit to show, but B still holds the last latched frame. The
  // return value of 1 says that a render was tried, not that it succeeded.
  e.lastRenderResult = static_cast<uint8_t>(e.wideA ? render_widescreen_frame(sfx) : 0);
  return 1;
}

void sfxext_reset(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  SuperFxExt keep{};
  keep.hooks = e.hooks;
  keep.hookCount = e.hookCount;
  keep.hookCapacity = e.hookCapacity;
  keep.mode = e.mode;
  take_buffers(keep, e);
  // `extra` survives, but the trigger, window offsets, height and zero words go back to 0.
  // superfx_set_widescreen has to be called again to restore them.
  keep.extra = e.extra;
  // The presentation block keeps its trigger and callbacks; a job captured before the reset is
  // dropped.
  if (keep.presentation) keep.presentation->valid = keep.presentation->pending = 0;
  e = keep;
}

void sfxext_destroy(SuperFx *sfx) {
  SuperFxExt &e = sfx->ext;
  free_wide_buffers(e);
  if (e.presentation) {
    // The RAM copy hangs off the presentation block, so it goes first.
    std::free(e.presentation->ramCopy);
    std::free(e.presentation);
    e.presentation = nullptr;
  }
  std::free(e.hooks);
  // Pointers and counts are cleared, so destroying the same record twice frees nothing twice.
  e.hooks = nullptr;
  e.hookCount = e.hookCapacity = 0;
}
