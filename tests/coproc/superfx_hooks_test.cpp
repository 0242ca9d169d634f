// The SuperFX presentation extensions: PC hooks that observe or redirect,
// the replay of the current job on a copy, the presentation replay and the
// widescreen replay, and what of them survives a reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coproc/superfx_fixture.h"

using namespace sfxtest;

namespace {

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------
struct HookLog {
  std::vector<uint32_t> addresses;
  std::vector<uint16_t> r5;
  int redirects = 0;  // how many calls redirect
  uint16_t target = 0;
};

void Observe(SuperFx *sfx, uint32_t address, void *user, const SuperFxHook *entry) {
  HookLog *log = static_cast<HookLog *>(user);
  EXPECT_EQ(entry->address, address);
  log->addresses.push_back(address);
  log->r5.push_back(superfx_reg(sfx, 5));
  if (log->redirects > 0) {
    log->redirects--;
    superfx_hook_redirect(sfx, log->target);
  }
}

void Other(SuperFx *, uint32_t, void *user, const SuperFxHook *) { ++*static_cast<int *>(user); }

std::vector<uint8_t> ThreeIncs() { return {INC(5), INC(5), INC(5), STOP, NOP}; }

TEST(SuperFxHooks, ObserveWithoutTakingTheStep) {
  Chip chip;
  chip.Load(0, ThreeIncs());
  HookLog log;
  ASSERT_EQ(superfx_set_pc_hook(chip.sfx, 0x008002, Observe, &log), 1);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  ASSERT_EQ(log.addresses.size(), 1u);
  EXPECT_EQ(log.addresses[0], 0x008002u);
  EXPECT_EQ(log.r5[0], 2);  // called before the instruction of that step
  EXPECT_EQ(chip.R(5), 3);  // which still ran
}

TEST(SuperFxHooks, RedirectResumesElsewhereAndSameAddressHooksAgain) {
  {
    Chip chip;
    chip.Load(0, ThreeIncs());
    chip.Load(0x10, {INC(6), STOP, NOP});
    HookLog log;
    log.redirects = 1;
    log.target = 0x8010;
    superfx_set_pc_hook(chip.sfx, 0x008001, Observe, &log);
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(chip.R(5), 1);
    EXPECT_EQ(chip.R(6), 1);
  }
  {
    Chip chip;
    chip.Load(0, ThreeIncs());
    HookLog log;
    log.redirects = 3;
    log.target = 0x8001;  // its own address
    superfx_set_pc_hook(chip.sfx, 0x008001, Observe, &log);
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(log.addresses.size(), 4u);  // three redirects, then it runs
    EXPECT_EQ(chip.R(5), 3);
  }
}

TEST(SuperFxHooks, SetReplaceRemoveAndClear) {
  Chip chip;
  int a = 0, b = 0;
  EXPECT_EQ(superfx_set_pc_hook(nullptr, 1, Other, &a), 0);
  EXPECT_EQ(superfx_set_pc_hook(chip.sfx, 0x123456, nullptr, nullptr), 1);  // no entry: nothing
  EXPECT_EQ(chip.sfx->ext.hookCount, 0);
  for (uint32_t i = 0; i < 20; i++) ASSERT_EQ(superfx_set_pc_hook(chip.sfx, 0x8100 + i, Other, &a), 1);
  EXPECT_EQ(chip.sfx->ext.hookCount, 20);
  EXPECT_EQ(superfx_set_pc_hook(chip.sfx, 0x008000, Other, &b), 1);
  EXPECT_EQ(superfx_set_pc_hook(chip.sfx, 0x008000, Other, &a), 1);  // replaced, not added
  EXPECT_EQ(chip.sfx->ext.hookCount, 21);
  EXPECT_EQ(superfx_set_pc_hook(chip.sfx, 0x008105, nullptr, nullptr), 1);
  EXPECT_EQ(chip.sfx->ext.hookCount, 20);

  ASSERT_TRUE(chip.Run({NOP, STOP, NOP}));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  superfx_clear_pc_hooks(chip.sfx);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(a, 1);
  // The list survives a reset.
  superfx_set_pc_hook(chip.sfx, 0x008000, Other, &b);
  superfx_reset(chip.sfx);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(b, 1);
}

// ---------------------------------------------------------------------------
// Replay of the current job
// ---------------------------------------------------------------------------
// Stores 100 words from $0200 on, then reads back (the load lets the last
// high byte land) and stops.
std::vector<uint8_t> StoreJob() {
  Asm a;
  a.iwt(1, 0x0200).iwt(12, 100).iwt(13, 0x8009);
  a.label("l").b({FROM(12), STW(1), INC(1), INC(1), LOOP, NOP, LDW(1), STOP, NOP});
  std::vector<uint8_t> code = a.done();
  EXPECT_EQ(a.at("l"), 9u);
  return code;
}

// Destroys the record when it goes out of scope.
struct Owned {
  SuperFx *sfx;
  ~Owned() { superfx_destroy(sfx); }
};

TEST(SuperFxReplay, CopyRunsTheLiveJobAndLeavesTheSourceAlone) {
  for (bool sourceFirst : {true, false}) {
    SCOPED_TRACE(sourceFirst ? "source destroyed first" : "target destroyed first");
    // Declared before the source, so the source goes first when sourceFirst.
    Owned kept{superfx_create(nullptr, 0, nullptr, 0)};
    SuperFx *target = kept.sfx;
    Chip live;
    live.Load(0, StoreJob());
    superfx_set_enhancement_mode(live.sfx, 2);
    // The source owns a presentation record (and its RAM copy).
    int unused = 0;
    ASSERT_EQ(superfx_set_presentation_replay(live.sfx, 0, 0x9000, nullptr, nullptr, &unused), 1);
    live.Start(0x8000);
    live.SyncBy(2000);
    ASSERT_TRUE(live.Running());

    std::vector<uint8_t> buffer = live.ram;
    SuperFxRegs before = live.sfx->regs;
    std::vector<uint8_t> ramBefore = live.ram;
    // The target owns buffers of its own; it must keep them.
    superfx_set_enhancement_mode(target, 1);
    superfx_set_widescreen(target, 16, 0, 0, 0, 2, 8);
    uint8_t *ownA = target->ext.wideA;
    ASSERT_NE(ownA, nullptr);
    ASSERT_EQ(superfx_replay_snapshot(live.sfx, buffer.data(), target), 1);
    EXPECT_EQ(std::memcmp(&before, &live.sfx->regs, sizeof before), 0);
    EXPECT_EQ(live.ram, ramBefore);
    EXPECT_EQ(target->ext.wideA, ownA);
    EXPECT_NE(target->ext.presentation, live.sfx->ext.presentation);
    EXPECT_EQ(superfx_get_enhancement_mode(target), 0u);

    live.RunToStop();
    EXPECT_EQ(buffer, live.ram);
    if (!sourceFirst) {
      superfx_destroy(target);
      kept.sfx = nullptr;
    }
    // Either order of destruction is clean (ASan checks).
  }
}

TEST(SuperFxReplay, PrivateHooksAndRefusals) {
  Chip live;
  live.Load(0, StoreJob());
  live.Start(0x8000);
  live.SyncBy(500);
  std::vector<uint8_t> buffer = live.ram;
  Chip other;
  EXPECT_EQ(superfx_replay_snapshot(live.sfx, buffer.data(), other.sfx), 0);  // not in mode 2
  superfx_set_enhancement_mode(live.sfx, 2);
  EXPECT_EQ(superfx_replay_snapshot(live.sfx, live.ram.data(), other.sfx), 0);  // the live RAM
  EXPECT_EQ(superfx_replay_snapshot(live.sfx, buffer.data(), live.sfx), 0);
  EXPECT_EQ(superfx_replay_snapshot(nullptr, buffer.data(), other.sfx), 0);
  EXPECT_EQ(superfx_replay_snapshot(live.sfx, nullptr, other.sfx), 0);

  int calls = 0;
  SuperFxHook hooks[2] = {{0xFF008009, Other, &calls}, {0x008010, Other, &calls}};
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(live.sfx, buffer.data(), other.sfx, hooks, 70000), 0);
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(live.sfx, buffer.data(), other.sfx, nullptr, 1), 0);
  SuperFxHook broken[1] = {{0x008009, nullptr, nullptr}};
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(live.sfx, buffer.data(), other.sfx, broken, 1), 0);

  // The target's own list is set aside for the replay and comes back empty.
  int own = 0;
  superfx_set_pc_hook(other.sfx, 0x008009, Other, &own);
  ASSERT_EQ(superfx_replay_snapshot_with_hooks(live.sfx, buffer.data(), other.sfx, hooks, 2), 1);
  EXPECT_GT(calls, 0);  // the masked address $00:8009 is the loop head
  EXPECT_EQ(own, 0);
  EXPECT_EQ(other.sfx->ext.hookCount, 0);
  EXPECT_EQ(superfx_set_pc_hook(other.sfx, 0x008001, Other, &own), 1);  // the list is its own again
  EXPECT_EQ(live.sfx->ext.hookCount, 0);
}

// ---------------------------------------------------------------------------
// Presentation replay
// ---------------------------------------------------------------------------
struct Presented {
  std::vector<std::string> events;
  uint8_t keep = 1;
  std::vector<uint8_t> shadowRam;
  uint32_t ramSize = 0;
};

uint8_t OnSnapshot(void *user, SuperFx *live, uint8_t *ramCopy) {
  Presented *p = static_cast<Presented *>(user);
  p->events.push_back(superfx_is_running(live) ? "snapshot" : "snapshot-idle");
  EXPECT_NE(ramCopy, live->ram);
  p->ramSize = live->ramSize;
  return p->keep;
}

void OnDone(void *user, SuperFx *shadow) {
  Presented *p = static_cast<Presented *>(user);
  p->events.push_back(shadow ? "done" : "done-null");
  if (shadow) p->shadowRam.assign(shadow->ram, shadow->ram + p->ramSize);
}

TEST(SuperFxPresentation, SnapshotAtStartReplayAfterStop) {
  Chip chip;
  chip.Load(0, StoreJob());
  Presented p;
  EXPECT_EQ(superfx_set_presentation_replay(chip.sfx, 0, 0x8000, OnSnapshot, OnDone, &p), 0);  // mode 0
  superfx_set_enhancement_mode(chip.sfx, 2);
  ASSERT_EQ(superfx_set_presentation_replay(chip.sfx, 0, 0x8000, OnSnapshot, OnDone, &p), 1);

  chip.Start(0x8000);
  EXPECT_EQ(p.events, std::vector<std::string>{"snapshot"});
  ASSERT_TRUE(chip.RunToStop());
  ASSERT_EQ(p.events, (std::vector<std::string>{"snapshot", "done"}));
  EXPECT_EQ(p.shadowRam, chip.ram);

  // A job elsewhere is not taken; a refused snapshot never replays.
  chip.Load(0x100, {NOP, STOP, NOP});
  chip.Start(0x8100);
  ASSERT_TRUE(chip.RunToStop());
  p.keep = 0;
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(p.events, (std::vector<std::string>{"snapshot", "done", "snapshot"}));

  // Leaving the mode drops a kept snapshot.
  p.keep = 1;
  chip.Start(0x8000);
  superfx_set_enhancement_mode(chip.sfx, 0);
  superfx_set_enhancement_mode(chip.sfx, 2);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(p.events.back(), "snapshot");
}

// ---------------------------------------------------------------------------
// Widescreen replay
// ---------------------------------------------------------------------------
constexpr uint16_t kStartWord = 0xF000, kEndWord = 0xF002, kSkipWord = 0xF004;

// Rows 0..rows-1, columns from 0 to the end word, colour (x - start) & 7
// (0 is transparent).  A non-zero skip word draws nothing; with
// `endlessAbove`, an end word above it never stops.
std::vector<uint8_t> WideJob(int rows, uint16_t endlessAbove = 0, uint8_t por = 0) {
  Asm a;
  a.iwt(0, por).b({ALT1, COLOR});  // CMODE
  a.b({ALT1, IWT(3), 0x00, 0xF0}).b({ALT1, IWT(4), 0x02, 0xF0}).b({ALT1, IWT(5), 0x04, 0xF0});
  if (endlessAbove) {
    a.iwt(0, endlessAbove).b({FROM(0), ALT3, SUB(4)}).br(BGE, "ok").b({NOP});
    a.label("forever").br(BRA, "forever").b({NOP});
    a.label("ok");
  }
  a.b({FROM(5), TO(5), OR(5)}).br(BNE, "done").b({NOP});
  a.iwt(2, 0);
  a.label("row").iwt(1, 0);
  a.label("pix").b({FROM(1), TO(0), SUB(3), ALT2, AND(7), COLOR, PLOT});
  a.b({FROM(4), ALT3, SUB(1)}).br(BGE, "pix").b({NOP});
  a.b({INC(2)}).iwt(0, static_cast<uint16_t>(rows)).b({FROM(2), ALT3, SUB(0)}).br(BLT, "row").b({NOP});
  a.label("done").b({ALT1, PLOT, STOP, NOP});  // RPIX flushes the caches
  return a.done();
}

// 4bpp, 128 rows, screen base 0.
uint8_t *PlaneByte(std::vector<uint8_t> &ram, int x, int y, int plane) {
  uint32_t ch = static_cast<uint32_t>((x >> 3) * 16 + (y >> 3));
  return &ram[ch * 32 + (y & 7) * 2 + (plane & 1) + (plane >> 1) * 16];
}
int LivePixel(std::vector<uint8_t> &ram, int x, int y) {
  int c = 0;
  for (int i = 0; i < 4; i++) c |= ((*PlaneByte(ram, x, y, i) >> (7 - (x & 7))) & 1) << i;
  return c;
}

struct Wide : Chip {
  explicit Wide(int rows, uint16_t endlessAbove = 0, uint8_t por = 0, uint32_t ramSize = 0x20000)
      : Chip(0x20000, ramSize) {
    Load(0, WideJob(rows, endlessAbove, por));
    Io(0x303A, 0x01);
    Io(0x3039, 1);
    superfx_set_enhancement_mode(sfx, 1);
    SetWindow(0, 255);
  }
  void SetWindow(uint16_t start, uint16_t end) {
    ram[kStartWord] = static_cast<uint8_t>(start);
    ram[kStartWord + 1] = static_cast<uint8_t>(start >> 8);
    ram[kEndWord] = static_cast<uint8_t>(end);
    ram[kEndWord + 1] = static_cast<uint8_t>(end >> 8);
  }
};

TEST(SuperFxWidescreen, WiderFrameMatchesTheLiveBitplanesInTheMiddle) {
  const int rows = 8;
  Wide chip(rows);
  // Colour 8 everywhere beforehand: transparent plots keep it.
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < 256; x += 8) *PlaneByte(chip.ram, x, y, 3) = 0xFF;
  superfx_set_widescreen(chip.sfx, 32, 0, 0x8000, kStartWord, kEndWord, rows);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  EXPECT_EQ(chip.sfx->ext.lastRenderResult, 1);
  EXPECT_EQ(superfx_get_widescreen_frame(chip.sfx, nullptr, nullptr, nullptr, nullptr), 0);  // not latched
  superfx_latch_widescreen_frame(chip.sfx);
  const uint8_t *px = nullptr, *cov = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(chip.sfx, &px, &cov, &w, &h), 1);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, rows);
  for (int y = 0; y < rows; y++) {
    for (int k = 0; k < 256; k++) {
      ASSERT_EQ(px[y * w + k + 32], LivePixel(chip.ram, k, y)) << k << "," << y;
      ASSERT_EQ(cov[y * w + k + 32], (k & 7) != 0) << k << "," << y;
    }
    for (int x : {0, 1, 7, 8, 31, 288, 295, 319}) {
      ASSERT_EQ(px[y * w + x], x & 7) << x << "," << y;  // the extra columns were drawn
      ASSERT_EQ(cov[y * w + x], (x & 7) != 0) << x << "," << y;
    }
  }
  // The live RAM is as the console drew it: the window words unchanged.
  EXPECT_EQ(chip.ram[kEndWord], 255);
  EXPECT_EQ(LivePixel(chip.ram, 8, 0), 8);
  EXPECT_EQ(LivePixel(chip.ram, 9, 0), 1);
}

// With an odd extra the dither keeps the live picture's parity in the
// middle columns.
TEST(SuperFxWidescreen, DitherFollowsTheShiftedColumns) {
  const int rows = 2;
  Wide chip(rows, 0, 0x02);
  superfx_set_widescreen(chip.sfx, 3, 0, 0x8000, kStartWord, kEndWord, rows);
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  superfx_latch_widescreen_frame(chip.sfx);
  const uint8_t *px = nullptr;
  int w = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(chip.sfx, &px, nullptr, &w, nullptr), 1);
  ASSERT_EQ(w, 262);
  int nonzero = 0;
  for (int y = 0; y < rows; y++)
    for (int k = 0; k < 256; k++) {
      ASSERT_EQ(px[y * w + k + 3], LivePixel(chip.ram, k, y)) << k << "," << y;
      nonzero += px[y * w + k + 3] != 0;
    }
  EXPECT_GT(nonzero, 0);
}

TEST(SuperFxWidescreen, ZeroWordsClearTheReplaysRam) {
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "skip word zeroed" : "skip word kept");
    Wide chip(2);
    chip.ram[kSkipWord] = 1;  // the live job draws nothing
    superfx_set_widescreen(chip.sfx, 16, 0, 0x8000, kStartWord, kEndWord, 2);
    uint16_t words[2] = {kSkipWord, 0xF010};
    superfx_set_widescreen_replay_zero_words(chip.sfx, words, zero ? 2 : 0);
    chip.Start(0x8000);
    ASSERT_TRUE(chip.RunToStop());
    superfx_latch_widescreen_frame(chip.sfx);
    const uint8_t *px = nullptr;
    ASSERT_EQ(superfx_get_widescreen_frame(chip.sfx, &px, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(px[1], zero ? 1 : 0);
    EXPECT_EQ(chip.ram[kSkipWord], 1);
  }
}

TEST(SuperFxWidescreen, ClampsRefusalsAndModes) {
  Wide chip(2);
  superfx_set_widescreen(chip.sfx, 300, 0, 0x8000, kStartWord, kEndWord, 250);
  EXPECT_EQ(chip.sfx->ext.extra, 288);
  EXPECT_EQ(chip.sfx->ext.height, 192);

  struct Refused {
    const char *name;
    uint16_t start, end, startOffset, endOffset;
    int extra;
  } refused[] = {
      {"end below start", 10, 9, kStartWord, kEndWord, 32},
      {"wider than 800", 0, 700, kStartWord, kEndWord, 50},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.name);
    Wide c(2);
    SuperFx *sfx = c.sfx;
    c.SetWindow(r.start, r.end);
    superfx_set_widescreen(sfx, r.extra, 0, 0x8000, r.startOffset, r.endOffset, 2);
    c.Start(0x8000);
    EXPECT_EQ(sfx->ext.replayPending, 0);
  }
  // Both words must lie inside this record's RAM (64 KiB here).
  struct Offsets {
    uint16_t start, end;
    uint8_t taken;
  } offsets[] = {{0xFFFF, 0x0000, 0}, {0x0000, 0xFFFF, 0}, {0xFFFE, 0x0000, 1}};
  for (const Offsets &o : offsets) {
    SCOPED_TRACE(testing::Message() << std::hex << o.start << " " << o.end);
    Chip small(0x20000, 0x10000);
    superfx_set_enhancement_mode(small.sfx, 1);
    superfx_set_widescreen(small.sfx, 32, 0, 0x8000, o.start, o.end, 2);
    small.Start(0x8000);
    EXPECT_EQ(small.sfx->ext.replayPending, o.taken);
  }

  // Only in mode 1; extra 0 switches it off.
  Chip off;
  superfx_set_widescreen(off.sfx, 32, 0, 0x8000, kStartWord, kEndWord, 2);
  EXPECT_EQ(off.sfx->ext.extra, 0);
  EXPECT_EQ(off.sfx->ext.wideA, nullptr);
  superfx_set_widescreen(chip.sfx, 0, 0, 0x8000, kStartWord, kEndWord, 2);
  EXPECT_EQ(chip.sfx->ext.extra, 0);
  superfx_set_enhancement_mode(chip.sfx, 7);  // counts as 0
  EXPECT_EQ(superfx_get_enhancement_mode(chip.sfx), 0u);
  EXPECT_EQ(superfx_get_enhancement_mode(nullptr), 0u);
}

// Hooks that add hooks of their own while a private replay runs: the
// replay's list grows into new blocks, which the replay frees once.
void AddHooks(SuperFx *sfx, uint32_t, void *user, const SuperFxHook *) {
  int *added = static_cast<int *>(user);
  for (int i = 0; i < 20; i++) superfx_set_pc_hook(sfx, uint32_t(0x009000 + (*added)++), Other, added);
}

// What the host changes under a chosen job, between its start and its
// render, or inside a private replay: the sanitizer build sees every byte
// written; the replay runs with the job's own values or not at all.
TEST(SuperFxWidescreen, ChangesUnderAJobNeverLeaveItsBuffers) {
  // The window's end word is 797: with an extra of 1 the job fills the
  // whole buffer, 800 columns of 192 lines.
  struct Case {
    const char *what;
    int extra;
    uint16_t startOffset;
    uint8_t rendered;
  } cases[] = {
      {"nothing changed", 1, kStartWord, 1},
      {"the extra changed from 1 to 288", 288, kStartWord, 0},
      {"the start word moved to the RAM's end", 1, 0xFFFF, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Wide chip(2, 0, 0, 0x10000);  // 64 KiB: $FFFF is the last byte
    chip.SetWindow(0, 797);
    superfx_set_widescreen(chip.sfx, 1, 0, 0x8000, kStartWord, kEndWord, 192);
    chip.Start(0x8000);
    ASSERT_EQ(chip.sfx->ext.replayPending, 1);
    chip.SyncBy(200);
    ASSERT_TRUE(chip.Running());
    superfx_set_widescreen(chip.sfx, c.extra, 0, 0x8000, c.startOffset, kEndWord, 192);
    ASSERT_TRUE(chip.RunToStop());
    EXPECT_EQ(chip.sfx->ext.lastRenderResult, c.rendered);
    if (c.rendered) {
      superfx_latch_widescreen_frame(chip.sfx);
      int w = 0;
      ASSERT_EQ(superfx_get_widescreen_frame(chip.sfx, nullptr, nullptr, &w, nullptr), 1);
      EXPECT_EQ(w, 800);
    }
  }

  SCOPED_TRACE("a hook that adds hooks during a private replay");
  Chip live;
  live.Load(0, StoreJob());
  live.Start(0x8000);
  live.SyncBy(500);
  superfx_set_enhancement_mode(live.sfx, 2);
  std::vector<uint8_t> buffer = live.ram;
  Chip target;
  int added = 0;
  SuperFxHook hooks[1] = {{0x008009, AddHooks, &added}};
  ASSERT_EQ(superfx_replay_snapshot_with_hooks(live.sfx, buffer.data(), target.sfx, hooks, 1), 1);
  EXPECT_GE(added, 40);  // the loop head came round more than once
  EXPECT_EQ(target.sfx->ext.hookCount, 0);  // the target's own list is back
  EXPECT_EQ(superfx_set_pc_hook(target.sfx, 0x008001, Other, &added), 1);
}

TEST(SuperFxWidescreen, EndlessReplayHitsTheGuard) {
  Wide chip(1, 300);  // the live end 255 stops; the replay's 255 + 64 never does
  superfx_set_widescreen(chip.sfx, 32, 0, 0x8000, kStartWord, kEndWord, 1);
  testing::internal::CaptureStderr();
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop(100000000));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[superfx] widescreen replay exceeded guard\n"), std::string::npos);
  EXPECT_EQ(chip.sfx->ext.lastRenderResult, 0);
  superfx_latch_widescreen_frame(chip.sfx);
  EXPECT_EQ(superfx_get_widescreen_frame(chip.sfx, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(SuperFxWidescreen, ResetKeepsBuffersModeAndExtra) {
  Wide chip(2);
  superfx_set_widescreen(chip.sfx, 32, 0, 0x8000, kStartWord, kEndWord, 2);
  uint8_t *a = chip.sfx->ext.wideA;
  chip.Start(0x8000);
  ASSERT_TRUE(chip.RunToStop());
  superfx_reset(chip.sfx);
  EXPECT_EQ(chip.sfx->ext.wideA, a);
  EXPECT_EQ(chip.sfx->ext.extra, 32);
  EXPECT_EQ(superfx_get_enhancement_mode(chip.sfx), 1u);
  EXPECT_EQ(chip.sfx->ext.lastRenderResult, 0);
  EXPECT_EQ(chip.sfx->ext.height, 0);
  EXPECT_EQ(chip.IoRead(0x303B), 4);
}

}  // namespace
