// Resuming from snapshots and rollback blobs on the beam frame driver with
// this game's snapshot extension: a busy guest (sound program, HDMA, timer
// IRQ, a main loop that never waits) snapshotted between frames and in the
// middle of a frame runs on exactly like the straight run, in the same
// machine and in a freshly booted one; rollback blobs replay the same
// frames again and again; damaged extensions, residues and blobs are
// refused with the machine untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "ppu/ppu.h"
#include "machine/audio_sync.h"
#include "cpu/cpu_bus.h"
#include "machine/cpu_regs.h"
#include "cpu/cpu_state.h"
#include "util/digest.h"
#include "machine/dma.h"
#include "machine/exec_residue.h"
#include "machine/frame_driver.h"
#include "machine/frame_driver_state.h"
#include "machine/joypad.h"
#include "cpu/interp_bridge.h"
#include "machine/rollback.h"
#include "machine/rtl.h"
#include "machine/saveload.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "machine/snes_regs.h"
#include "machine/neighbours.h"
#include "support/machine_helpers.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

using mtest::BeamGame;
constexpr auto GameInit = mtest::BeamGameInit;

// What a run leaves behind: each recorded frame's picture CRC and audio,
// and the machine at the end.
struct Trace {
  std::vector<uint32_t> pictures;
  std::vector<int16_t> audio;
  Bytes wram, aram;
  CpuState cpu{};
  Cpu regs{};
  uint64_t beam = 0;
  Bytes image;  // a snapshot at the end: machine, execution state, raster state
};

constexpr uint32_t kSnapFrame = 10, kEndFrame = 30;

class Resume : public mtest::BeamRomTest {
 protected:
  void SetUp() override { UseBeamGame("resume", "snap_mix"); }
  void TearDown() override {
    BeamRomTest::TearDown();
    snes_saveload_set_version(12);
  }
  void Boot() {
    ASSERT_NO_FATAL_FAILURE(BootFresh());
    ASSERT_TRUE(snes_beam_frame_driver_exact());
  }
  // The host's part after each frame: the picture drawn into a surface and
  // the audio ring drained (both recorded into t when given).
  void AfterFrame(Trace *t) {
    std::vector<uint32_t> px(256 * 224, 0);
    PpuBeginDrawing(g_snes->ppu, px.data(), 256 * 4, kPpuRenderFast);
    snes_beam_frame_driver_draw_ppu_frame();
    std::vector<int16_t> pcm(2 * kDspRingFrames);
    RtlApuLock();
    int n = dsp_getSamples(g_snes->apu->dsp, pcm.data(), int(kDspRingFrames));
    RtlApuUnlock();
    if (!t) return;
    t->pictures.push_back(crc32_compute(px.data(), px.size() * 4));
    t->audio.insert(t->audio.end(), pcm.begin(), pcm.begin() + 2 * n);
  }
  void Frames(uint32_t n, Trace *t) {
    for (uint32_t i = 0; i < n; i++) {
      RtlRunFrame(0);
      AfterFrame(t);
    }
  }
  // Runs the next frame `clocks` far (by default to about its middle, in
  // the picture) and leaves it open.
  void HalfFrame(uint64_t clocks = kFrameClocks / 2) {
    uint64_t start = g_cpu.master_clock;
    snes_beam_frame_driver_stop_at(start + clocks);
    snes_beam_frame_driver_run_frame();
    ASSERT_TRUE(snes_beam_frame_driver_frame_open());
    ASSERT_GE(g_cpu.master_clock, start + clocks);
    ASSERT_LT(g_cpu.master_clock, start + clocks + kLineClocks) << "stopped at the next slice boundary";
  }
  static void Finish(Trace *t) {
    t->wram.assign(g_ram, g_ram + kWramSize);
    t->aram.assign(g_snes->apu->ram, g_snes->apu->ram + sizeof g_snes->apu->ram);
    t->cpu = g_cpu;
    t->regs = *g_snes->cpu;
    t->beam = g_snes->beamClock;
    t->image = Save();
  }
  static Bytes Save() {
    uint64_t n = RtlSaveSnapshotToMemory(nullptr, 0);
    Bytes b(n);
    EXPECT_EQ(RtlSaveSnapshotToMemory(b.data(), b.size()), n);
    return b;
  }
  // The reference: frames 1..30 straight, recording from frame 11 on.
  Trace Straight() {
    Trace t;
    Boot();
    Frames(kSnapFrame, nullptr);
    Frames(kEndFrame - kSnapFrame, &t);
    Finish(&t);
    return t;
  }
  static void ExpectSame(const Trace &a, const Trace &b, const char *what) {
    EXPECT_EQ(a.cpu.master_clock, b.cpu.master_clock) << what;
    EXPECT_EQ(a.cpu.cycles, b.cpu.cycles) << what;
    EXPECT_EQ(a.cpu.A, b.cpu.A) << what;
    EXPECT_EQ(a.cpu.X, b.cpu.X) << what;
    EXPECT_EQ(a.cpu.S, b.cpu.S) << what;
    EXPECT_EQ(a.cpu.P, b.cpu.P) << what;
    EXPECT_EQ(a.cpu.PB, b.cpu.PB) << what;
    EXPECT_EQ(std::memcmp(&a.regs, &b.regs, sizeof(Cpu)), 0) << what;
    EXPECT_EQ(a.beam, b.beam) << what;
    EXPECT_TRUE(a.wram == b.wram) << what;
    EXPECT_TRUE(a.aram == b.aram) << what;
    EXPECT_EQ(a.pictures, b.pictures) << what;
    EXPECT_TRUE(a.audio == b.audio) << what << ": " << a.audio.size() << " vs " << b.audio.size() << " samples";
    EXPECT_TRUE(a.image == b.image) << what << ": the whole snapshot state";
  }
};

uint16_t Word(uint32_t wram) { return uint16_t(g_ram[wram] | g_ram[wram + 1] << 8); }

// The guest really is busy where the snapshot is taken.
void ExpectBusyGuest() {
  EXPECT_GE(Word(0x0010), 5) << "NMIs counted (the sound upload takes the first frames)";
  EXPECT_GT(Word(0x0014), 0) << "timer IRQs taken";
  EXPECT_EQ(g_didediroro_last_hdmaen, 0x03) << "both HDMA channels on";
  EXPECT_EQ(g_snes->apu->ram[0x0200], 0x8F) << "the sound program is in audio RAM";
}

bool AnySound(const std::vector<int16_t> &pcm) {
  for (int16_t s : pcm)
    if (s) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Resume
// ---------------------------------------------------------------------------

TEST_F(Resume, SnapshotBetweenFramesRunsOnLikeTheStraightRun) {
  const Trace straight = Straight();
  ASSERT_EQ(straight.pictures.size(), kEndFrame - kSnapFrame);
  ASSERT_TRUE(AnySound(straight.audio)) << "the sound program plays";
  ASSERT_NE(straight.pictures.front(), straight.pictures.back()) << "the picture moves";

  // Taking the snapshot changes nothing in the run.
  Trace taken;
  Boot();
  Frames(kSnapFrame, nullptr);
  ExpectBusyGuest();
  const Bytes at10 = Save();
  EXPECT_EQ(std::memcmp(at10.data() + 48 + RtlSnapshotGuestSize(nullptr), "BFS1", 4), 0);
  Frames(kEndFrame - kSnapFrame, &taken);
  Finish(&taken);
  ExpectSame(straight, taken, "run with a snapshot taken");

  // Loaded over the same machine twenty frames later.
  Trace again;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(at10.data(), at10.size()));
  EXPECT_EQ(Save(), at10) << "the loaded state is the saved one";
  Frames(kEndFrame - kSnapFrame, &again);
  Finish(&again);
  ExpectSame(straight, again, "loaded over the live machine");

  // Loaded into a freshly booted machine that has run other frames.
  Trace fresh;
  Boot();
  Frames(3, nullptr);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(at10.data(), at10.size()));
  Frames(kEndFrame - kSnapFrame, &fresh);
  Finish(&fresh);
  ExpectSame(straight, fresh, "loaded into a fresh machine");
}

// Frames with changing pad input, as a player's run has them.
void PlayedFrames(uint32_t n) {
  for (uint32_t f = 0; f < n; f++) RtlRunFrame((f * 2654435761u >> 8) & 0xFFF);
}

// A machine freed after a long run leaves nothing behind that the next
// machine of the process depends on: a snapshot taken right after a boot,
// loaded into a machine booted after the first one ran on and was freed,
// plays the same frames as the first one did from there.  A reset in the
// run counts too: it restarts the audio unit's count under a running
// master clock, which a plain run never does.  And a snapshot taken after
// the reset plays on in a fresh machine as in the reset one.
TEST_F(Resume, FreedMachineLeavesNothingToTheNextOne) {
  struct Case {
    const char *name;
    bool reset;
  } cases[] = {{"plain run", false}, {"run with a reset", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    const Bytes start = Save();
    Trace booted;
    Frames(kSnapFrame, &booted);
    Finish(&booted);
    PlayedFrames(900);
    if (c.reset) RtlReset(1);
    PlayedFrames(400);
    const Bytes later = Save();
    Trace ranOn;
    Frames(kSnapFrame, &ranOn);
    Finish(&ranOn);

    Trace loaded;
    Boot();
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(start.data(), start.size()));
    Frames(kSnapFrame, &loaded);
    Finish(&loaded);
    ExpectSame(booted, loaded, "the boot snapshot in a later machine");

    Trace loadedLater;
    Boot();
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(later.data(), later.size()));
    Frames(kSnapFrame, &loadedLater);
    Finish(&loadedLater);
    ExpectSame(ranOn, loadedLater, "the later snapshot in a fresh machine");
  }
}

TEST_F(Resume, SnapshotInTheMiddleOfAFrameRunsOnLikeTheStraightRun) {
  const Trace straight = Straight();
  struct Stop {
    const char *name;
    uint64_t clocks;  // from the frame start
    int minLine, maxLine;
  } stops[] = {
      {"in the picture", kFrameClocks / 2, 50, 200},
      {"in V-blank, in the NMI handler's time", 4000, 225, 261},
  };
  for (const Stop &stop : stops) {
    SCOPED_TRACE(stop.name);
    // Frame 11 stopped part-way, snapshotted, then continued.
    Trace split;
    Boot();
    Frames(kSnapFrame, nullptr);
    HalfFrame(stop.clocks);
    ASSERT_GE(g_snes->vPos, stop.minLine);
    ASSERT_LE(g_snes->vPos, stop.maxLine);
    ExpectBusyGuest();
    const Bytes mid = Save();
    uint32_t pc = 0;
    snes_beam_frame_driver_get_position(&pc, nullptr);
    EXPECT_GE(pc, 0x8000u) << "the guest stands in its ROM code";
    Frames(kEndFrame - kSnapFrame, &split);
    Finish(&split);
    ExpectSame(straight, split, "frame stopped and continued");

    // The snapshot resumes the open frame: no second NMI, the same field.
    Trace again;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(mid.data(), mid.size()));
    EXPECT_TRUE(snes_beam_frame_driver_frame_open());
    Frames(kEndFrame - kSnapFrame, &again);
    Finish(&again);
    ExpectSame(straight, again, "mid-frame snapshot over the live machine");

    Trace fresh;
    Boot();
    Frames(2, nullptr);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(mid.data(), mid.size()));
    Frames(kEndFrame - kSnapFrame, &fresh);
    Finish(&fresh);
    ExpectSame(straight, fresh, "mid-frame snapshot in a fresh machine");
  }
}

// Run-ahead's loop: save a blob, run some frames, roll back, run them
// again; the replay is the same each time, the state generation does not
// move, and the live audio ring is kept until the producer is rewound.
TEST_F(Resume, RollbackLoopReplaysTheSameFrames) {
  for (bool midFrame : {false, true}) {
    SCOPED_TRACE(midFrame ? "blob inside a frame" : "blob between frames");
    Boot();
    Frames(kSnapFrame, nullptr);
    if (midFrame) HalfFrame();
    uint64_t bound = RtlRollbackSnapshotBound();
    Bytes blob(bound);
    uint64_t size = RtlRollbackSaveToMemory(blob.data(), blob.size());
    ASSERT_GT(size, 1067196u) << "this game's blob outgrows a fixed 1 MiB bound";
    ASSERT_LE(size, bound);
    blob.resize(size);
    EXPECT_EQ(std::memcmp(blob.data() + size - kResidueBytes, "RBRS", 4), 0);
    const uint32_t cursor = RtlAudioProducerCursor();
    const uint64_t generation = RtlStateGeneration();

    // Frames without draining the ring: the samples stay where they were made.
    auto replay = [&](Trace *t) {
      for (int i = 0; i < 5; i++) {
        RtlRunFrame(0);
        std::vector<uint32_t> px(256 * 224, 0);
        PpuBeginDrawing(g_snes->ppu, px.data(), 256 * 4, kPpuRenderFast);
        snes_beam_frame_driver_draw_ppu_frame();
        t->pictures.push_back(crc32_compute(px.data(), px.size() * 4));
      }
      Dsp *dsp = g_snes->apu->dsp;
      for (uint32_t k = cursor; k != dsp_output_ring_write(dsp); k++) {
        const DspFrame &f = dsp->ring[k & (kDspRingFrames - 1)];
        t->audio.push_back(f.left);
        t->audio.push_back(f.right);
      }
      Finish(t);
    };
    Trace first;
    replay(&first);
    ASSERT_TRUE(AnySound(first.audio));
    for (int round = 0; round < 3; round++) {
      uint32_t liveWrite = RtlAudioProducerCursor();
      ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size())) << round;
      EXPECT_EQ(RtlAudioProducerCursor(), liveWrite) << "the live output ring is kept";
      EXPECT_EQ(RtlStateGeneration(), generation);
      EXPECT_EQ(snes_beam_frame_driver_frame_open(), midFrame);
      RtlAudioRewindProducer(cursor);
      EXPECT_EQ(RtlAudioProducerCursor(), cursor);
      Trace again;
      replay(&again);
      ExpectSame(first, again, "replayed from the blob");
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged extensions, residues and blobs
// ---------------------------------------------------------------------------

// Where the parts of a guarded snapshot of this game lie.
struct Layout {
  size_t payload = 48, machine = 0, header = 0, state = 0, residue = 0, raster = 0;
};
Layout Parts() {
  Layout l;
  l.machine = size_t(RtlSnapshotGuestSize(nullptr));
  l.header = l.payload + l.machine;
  l.state = l.header + 16;
  l.residue = l.state + 4;
  l.raster = l.state + size_t(RtlExecutionStateSize());
  return l;
}


// The guard made whole again over a changed payload.
void Reguard(Bytes &b) {
  uint64_t payload = b.size() - 52;
  std::memcpy(b.data() + 8, &payload, 8);
  ASSERT_EQ(snes_snapshot_guard_finish(b.data(), b.size(), payload, "beam-frame-state-v1"), b.size());
}

// Every state a load could change, as one blob (it carries the snapshot
// with its extension and the residue).
Bytes WholeState() {
  Bytes b(RtlRollbackSnapshotBound());
  uint64_t n = RtlRollbackSaveToMemory(b.data(), b.size());
  EXPECT_GT(n, 0u);
  b.resize(n);
  return b;
}

uint32_t Get32(const Bytes &b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A rollback load keeps the live output ring: two blobs equal but for the
// ring's frames and counters in the S-DSP section (and so the guard's CRC).
void ExpectSameButTheRing(const Bytes &a, const Bytes &b) {
  ASSERT_EQ(a.size(), b.size());
  Bytes x = a;
  auto take = [&](size_t at, size_t n) { std::memcpy(x.data() + at, b.data() + at, n); };
  const size_t dspImage = 48 + 8 + 24 + 65580;  // the S-DSP's image in the guarded snapshot
  auto field = [&](size_t offset) { return dspImage + offset - offsetof(Dsp, regs); };
  take(field(offsetof(Dsp, ring)), sizeof(Dsp::ring));
  take(field(offsetof(Dsp, ringWrite)), 4);
  take(field(offsetof(Dsp, ringRead)), 4);
  size_t c = Get32(b, b.size() - kRollbackTailBytes);
  take(b.size() - kRollbackTailBytes - c - 4, 4);
  EXPECT_TRUE(x == b);
}

struct Damage {
  const char *name;
  bool loads;  // the few changes that are still acceptable
  std::function<void(Bytes &, const Layout &)> apply;
  const char *named = "";  // what the refusal says (its section and field)
};

TEST_F(Resume, DamagedExtensionsAreRefusedWithTheMachineUntouched) {
  Boot();
  Frames(kSnapFrame, nullptr);
  HalfFrame();
  const Bytes good = Save();
  const Layout at = Parts();
  ASSERT_EQ(good.size(), at.raster + ppu_rasterStateSize() + 4);
  Frames(3, nullptr);  // the live machine is now elsewhere

  auto pc = [](uint32_t v) { return [v](Bytes &b, const Layout &l) { Put32(b, l.header + 8, v); }; };
  // Every case but the first renews the guard, so that the damage reaches
  // the extension's own checks.
  const Damage cases[] = {
      {"flipped byte in the residue, guard not renewed", false,
       [](Bytes &b, const Layout &l) { b[l.residue + 0x100] ^= 0x01; }, "it is damaged"},
      {"truncated in the extension header", false,
       [](Bytes &b, const Layout &l) { b.resize(l.header + 8 + 4); }, "beam frame state size"},
      {"truncated in the execution state", false,
       [](Bytes &b, const Layout &l) { b.resize(l.residue + 5000 + 4); }, "beam frame state size"},
      {"truncated in the raster state", false,
       [](Bytes &b, const Layout &l) { b.resize(l.raster + 1000 + 4); }, "beam frame state size"},
      {"one byte past the raster state", false, [](Bytes &b, const Layout &) { b.insert(b.end() - 4, 0); }, "beam frame state size"},
      {"wrong extension magic", false, [](Bytes &b, const Layout &l) { b[l.header + 3] = '2'; }, "beam frame state magic"},
      {"extension header size 15", false, [](Bytes &b, const Layout &l) { Put32(b, l.header + 4, 15); }, "beam frame state header size"},
      {"flags word 4", false, [](Bytes &b, const Layout &l) { Put32(b, l.header + 12, 4); }, "beam frame state flags"},
      {"WAI flag without the booted mark at PC 0 (an older file: boots)", true,
       [](Bytes &b, const Layout &l) {
         Put32(b, l.header + 8, 0);
         Put32(b, l.header + 12, 1);
       }},
      {"resume PC in the I/O area of bank $80", false, pc(0x802100), "beam frame state resume PC"},
      {"resume PC in the vector block of bank $00", false, pc(0x00FFE0), "beam frame state resume PC"},
      {"resume PC beyond 24 bits", false, pc(0x01008000), "beam frame state resume PC"},
      {"resume PC at $40:2100", true, pc(0x402100)},
      {"resume PC in WRAM at $7E:2100", true, pc(0x7E2100)},
      {"state size word 18,576 with a version-8 record", false,
       [](Bytes &b, const Layout &l) { Put32(b, l.state, 18576); }, "beam frame state size"},
      {"wrong residue magic", false, [](Bytes &b, const Layout &l) { b[l.residue] = 'X'; }, "execution state magic"},
      {"residue version 7", false, [](Bytes &b, const Layout &l) { Put32(b, l.residue + 4, 7); }, "execution state version"},
      {"WRAM pointer left in the residue", false,
       [](Bytes &b, const Layout &l) { b[l.residue + kResidueCpuRamAt + 2] = 0x40; }, "execution state WRAM pointer"},
      {"return kind 1", false,
       [](Bytes &b, const Layout &l) { b[l.residue + kResidueReturnKindAt] = 1; }, "execution state return kind"},
      {"CPU flag byte 2", false, [](Bytes &b, const Layout &l) { b[l.residue + 0x18] = 2; }, "execution state CPU flag"},
      {"port queue deeper than 1,024", false,
       [](Bytes &b, const Layout &l) { Put32(b, l.residue + 0x4044, Get32(b, l.residue + 0x4040) + 1025); }, "execution state audio-port queue depth"},
      {"frame-open flag 2", false,
       [](Bytes &b, const Layout &l) { b[l.residue + kResidueFrameOpenAt] = 2; }, "execution state frame open flag"},
      {"VRAM step 3", false, [](Bytes &b, const Layout &l) { b[l.residue + 0x44D6] = 3; }, "execution state VRAM address step"},
      {"bridge record magic", false, [](Bytes &b, const Layout &l) { b[l.residue + kResidueBridgeAt] ^= 0xFF; }, "bridge record magic"},
      {"wrong raster magic", false, [](Bytes &b, const Layout &l) { b[l.raster + 1] = 'K'; }, "raster state magic"},
      {"raster event on line code 262", false,
       [](Bytes &b, const Layout &l) {
         // The recording field's first event (the guest wrote many this frame).
         size_t slot = l.raster + 24 + Get32(b, l.raster + 8) * 460848;
         ASSERT_GT(Get32(b, slot + 67624), 0u);
         b[slot + 67632] = 0x06;
         b[slot + 67633] = 0x01;
       },
       "raster state event line"},
  };

  Bytes before = WholeState();
  for (const Damage &d : cases) {
    Bytes img = good;
    d.apply(img, at);
    if (&d != &cases[0]) Reguard(img);
    if (::testing::Test::HasFatalFailure()) return;
    if (d.loads) {
      EXPECT_TRUE(RtlLoadSnapshotFromMemory(img.data(), img.size())) << d.name;
      ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
      before = WholeState();
      continue;
    }
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(img.data(), img.size())) << d.name;
    EXPECT_NE(std::string(RtlSnapshotRefusal()).find(d.named), std::string::npos) << d.name << ": " << RtlSnapshotRefusal();
    ASSERT_TRUE(WholeState() == before) << d.name;
  }
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
}

// A save-state file written before the current record (version 8: no
// access-to-audio-cycle offset, 18,612 bytes of execution state, no booted
// mark in the extension's flags) still loads, and resumes as the same file
// in the current form does.  A file
// whose older record is given the current size word is refused.
TEST_F(Resume, SaveStateFileWithAVersion8RecordLoads) {
  Boot();
  Frames(kSnapFrame, nullptr);
  HalfFrame();
  const Bytes good = Save();
  const Layout at = Parts();
  const int64_t offset = rtl_apu_access_offset();
  Bytes v8 = good;
  // Its writer knew no booted mark: the flags word holds the WAI bit alone,
  // and the PC it gives (not 0 part-way into a frame) is resumed.
  ASSERT_NE(Get32(v8, at.header + 8), 0u);
  Put32(v8, at.header + 12, Get32(v8, at.header + 12) & 1);
  Put32(v8, at.state, kResidueV8Bytes);
  Put32(v8, at.residue + 4, kResidueV8Version);
  v8.erase(v8.begin() + long(at.residue + kResidueApuOffsetAt), v8.begin() + long(at.residue + kResidueBytes));
  Reguard(v8);
  Bytes mislabelled = v8;
  Put32(mislabelled, at.state, kResidueBytes);
  Reguard(mislabelled);
  if (::testing::Test::HasFatalFailure()) return;

  Frames(3, nullptr);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  const Bytes current = WholeState();
  Frames(3, nullptr);
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(mislabelled.data(), mislabelled.size()));
  rtl_apu_set_access_offset(offset);  // the older record keeps the live one
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(v8.data(), v8.size()));
  EXPECT_TRUE(WholeState() == current);
}

TEST_F(Resume, DamagedRollbackBlobsAreRefusedWithTheMachineUntouched) {
  Boot();
  Frames(kSnapFrame, nullptr);
  const Bytes good = WholeState();
  const size_t n = good.size();
  Frames(2, nullptr);
  const size_t residue = n - kResidueBytes, cWord = n - kRollbackTailBytes;
  const Damage cases[] = {
      {"the tail alone", false, [&](Bytes &b, const Layout &) { b.erase(b.begin(), b.begin() + long(cWord)); }},
      {"one byte short of the tail", false,
       [&](Bytes &b, const Layout &) { b.assign(b.end() - kRollbackTailBytes + 1, b.end()); }},
      {"truncated in the snapshot", false,
       [&](Bytes &b, const Layout &) { b.erase(b.begin() + 100000, b.begin() + 100100); }},
      {"flipped byte in the snapshot", false, [&](Bytes &b, const Layout &) { b[300000] ^= 0x10; }},
      {"residue magic", false, [&](Bytes &b, const Layout &) { b[residue + 2] = 'X'; }},
      {"residue version 7", false, [&](Bytes &b, const Layout &) { Put32(b, residue + 4, 7); }},
      {"residue flag byte 2", false, [&](Bytes &b, const Layout &) { b[residue + 0x40AC] = 2; }},
      {"residue VRAM remap 4", false, [&](Bytes &b, const Layout &) { b[residue + 0x44D5] = 4; }},
      {"extension length beyond the blob", false,
       [&](Bytes &b, const Layout &) { Put32(b, cWord, uint32_t(cWord) + 1); }},
      {"extension claimed without a game slot", false, [&](Bytes &b, const Layout &) { Put32(b, cWord, 4); }},
  };
  const Bytes before = WholeState();
  for (const Damage &d : cases) {
    Bytes blob = good;
    d.apply(blob, Layout());
    EXPECT_FALSE(RtlRollbackLoadFromMemory(blob.data(), blob.size())) << d.name;
    ASSERT_TRUE(WholeState() == before) << d.name;
  }
  EXPECT_FALSE(RtlRollbackLoadFromMemory(nullptr, n));
  EXPECT_TRUE(RtlRollbackLoadFromMemory(good.data(), good.size()));
  ExpectSameButTheRing(WholeState(), good);
}

// A game rollback extension that refuses after the snapshot part loaded:
// the machine is put back as it was.
uint64_t g_ext_saved;
bool g_ext_refuse;
uint64_t ExtSave(uint8_t *buffer, uint64_t capacity) {
  if (capacity < 8) return 0;
  std::memcpy(buffer, &g_ext_saved, 8);
  return 8;
}
bool ExtLoad(const uint8_t *, uint64_t size) { return size == 8 && !g_ext_refuse; }

TEST_F(Resume, RefusingGameRollbackExtensionLeavesTheMachineAsItWas) {
  game_.rollback_bound = [] { return uint64_t(8); };
  game_.rollback_save = ExtSave;
  game_.rollback_load = ExtLoad;
  Boot();
  Frames(kSnapFrame, nullptr);
  const Bytes blob = WholeState();
  ASSERT_EQ(Get32(blob, blob.size() - kRollbackTailBytes), 8u);
  Frames(2, nullptr);
  const Bytes before = WholeState();
  g_ext_refuse = true;
  EXPECT_FALSE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  g_ext_refuse = false;
  EXPECT_TRUE(WholeState() == before);
  EXPECT_TRUE(RtlRollbackLoadFromMemory(blob.data(), blob.size()));
  ExpectSameButTheRing(WholeState(), blob);
}

TEST_F(Resume, RollbackBoundCoversTheMeasuredSnapshotAndSaturates) {
  Boot();
  Frames(2, nullptr);
  uint64_t snapshot = RtlSaveSnapshotToMemory(nullptr, 0);
  uint64_t bound = RtlRollbackSnapshotBound();
  EXPECT_EQ(bound, snapshot + kRollbackTailBytes);
  Bytes b(bound);
  EXPECT_EQ(RtlRollbackSaveToMemory(b.data(), bound), bound);
  EXPECT_EQ(RtlRollbackSaveToMemory(b.data(), bound - 1), 0u);
  EXPECT_EQ(RtlRollbackSaveToMemory(nullptr, bound), 0u);

  static uint64_t s_game_bound;
  game_.rollback_bound = [] { return s_game_bound; };
  s_game_bound = 100;
  EXPECT_EQ(RtlRollbackSnapshotBound(), bound + 100);
  s_game_bound = UINT64_MAX - bound + 1;
  EXPECT_EQ(RtlRollbackSnapshotBound(), UINT64_MAX);
  s_game_bound = UINT64_MAX - bound;
  RtlSetStateExtraBound([]() -> uint64_t { return 1; });
  EXPECT_EQ(RtlRollbackSnapshotBound(), UINT64_MAX);
  RtlSetStateExtraBound(nullptr);
  EXPECT_EQ(RtlRollbackSnapshotBound(), UINT64_MAX);
  game_.rollback_bound = nullptr;
}

// The current execution state carries the access-to-audio-cycle offset;
// the older ones load and keep what they lack live (version 8: the offset;
// version 6: the frame clock as well); an older size with the current
// version is refused.
TEST_F(Resume, OlderExecutionStatesKeepWhatTheyLackLive) {
  struct Form {
    const char *name;
    uint32_t bytes, version;
    bool keepsClock, keepsOffset;
  } forms[] = {
      {"current", kResidueBytes, kResidueVersion, false, false},
      {"version 8", kResidueV8Bytes, kResidueV8Version, false, true},
      {"version 6", kResidueOldBytes, kResidueOldVersion, true, true},
  };
  for (const Form &f : forms) {
    SCOPED_TRACE(f.name);
    Boot();
    Frames(3, nullptr);
    const int64_t savedOffset = rtl_apu_access_offset();
    rtl_apu_set_access_offset(savedOffset + 12345);  // a value a fresh machine would not have
    uint64_t size = RtlExecutionStateSize();
    Bytes state(size);
    MemorySaveLoadInfo w = sli_memory_stream(state.data(), size, 0, true);
    RtlSaveExecutionState(&w.base);
    ASSERT_FALSE(w.failed);
    ASSERT_EQ(w.position, size);
    EXPECT_TRUE(RtlExecutionStateValid(state.data(), size));
    const uint64_t savedClock = g_cpu.master_clock;
    uint64_t savedFrameClock[4];
    std::memcpy(savedFrameClock, g_apu_frame_clock, sizeof savedFrameClock);

    Bytes old(state.begin(), state.begin() + 4 + f.bytes);
    Put32(old, 0, f.bytes);
    Put32(old, 8, f.version);
    EXPECT_TRUE(RtlExecutionStateValid(old.data(), old.size()));
    Frames(1, nullptr);
    g_apu_frame_clock[3] ^= 0x1234;  // a value the saved state cannot have
    uint64_t liveFrameClock[4];
    std::memcpy(liveFrameClock, g_apu_frame_clock, sizeof liveFrameClock);
    rtl_apu_set_access_offset(savedOffset - 777);

    MemorySaveLoadInfo r = sli_memory_stream(old.data(), old.size(), 0, false);
    ASSERT_TRUE(RtlLoadExecutionState(&r.base));
    RtlApplyExecutionState();
    EXPECT_EQ(g_cpu.master_clock, savedClock);
    EXPECT_EQ(std::memcmp(g_apu_frame_clock, f.keepsClock ? liveFrameClock : savedFrameClock, 32), 0);
    EXPECT_EQ(rtl_apu_access_offset(), f.keepsOffset ? savedOffset - 777 : savedOffset + 12345);
    EXPECT_EQ(g_cpu.ram, g_ram);

    if (f.bytes == kResidueBytes) continue;
    Put32(old, 8, kResidueVersion);
    MemorySaveLoadInfo r9 = sli_memory_stream(old.data(), old.size(), 0, false);
    EXPECT_FALSE(RtlLoadExecutionState(&r9.base));
    EXPECT_FALSE(RtlExecutionStateValid(old.data(), old.size()));
  }
}

}  // namespace

namespace {

// Netplay peers in the same state write the same blob whatever their audio
// output holds, and the live ring survives the blanking.
TEST_F(Resume, NetplayBlobsLeaveTheAudioRingOutAndKeepIt) {
  Boot();
  Frames(kSnapFrame, nullptr);
  Dsp *dsp = g_snes->apu->dsp;
  auto ringImage = [&] {
    Bytes b(kDspRingFrames * 4 + 8);
    dsp_output_ring_save(dsp, b.data());
    return b;
  };
  auto netplay = [] {
    Bytes b(RtlRollbackSnapshotBound());
    b.resize(RtlNetplaySnapshotToMemory(b.data(), b.size()));
    return b;
  };
  const Bytes first = netplay();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(first.size()), first.size() - kResidueBytes);
  EXPECT_EQ(RtlNetplaySnapshotHashedBytes(kResidueBytes - 1), 0u);

  // Another audio history: samples the consumer has not taken yet.
  for (int i = 0; i < 40; i++)
    dsp->ring[(dsp->ringWrite + i) & (kDspRingFrames - 1)] = DspFrame{int16_t(i), int16_t(-i)};
  dsp->ringWrite += 40;
  const Bytes ring = ringImage();
  const Bytes second = netplay();
  EXPECT_TRUE(second == first);
  EXPECT_TRUE(ringImage() == ring) << "the live ring is put back";
  EXPECT_FALSE(WholeState() == first) << "a plain blob carries the ring";

  skvtest::TempDir dir;
  std::string path = dir.file("blank.sav");
  ASSERT_TRUE(RtlSaveSnapshotRingBlanked(path.c_str()));
  EXPECT_TRUE(ringImage() == ring);
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(dsp->ringWrite, 0u);
  EXPECT_EQ(dsp->ringRead, 0u);
}

}  // namespace

namespace {

// Every piece of the residue survives capture and apply: state set to
// unusual values is captured, scrambled, and put back by the apply, which
// keeps the live WRAM pointer.
TEST_F(Resume, ResidueCarriesEveryPieceBackAndKeepsTheWramPointer) {
  Boot();
  Frames(3, nullptr);
  Snes *s = g_snes;
  auto set = [&](uint64_t k) {
    g_cpu.A = uint16_t(0x1234 + k);
    g_cpu.D = uint16_t(0x0100 * k);
    g_cpu.host_return_valid = k ? 3 : 2;
    g_cpu.flag_c = k & 1;
    g_cpu.cycles = 777 + k;
    g_cpu.master_clock = 5000000 + k;
    g_cpu.insn_start_clock = 4999990 + k;
    apu_clearPortQueue(s->apu);
    for (uint64_t i = 0; i <= k; i++) apu_enqueuePortWriteAt(s->apu, uint8_t(i & 3), uint8_t(0x40 + i), 900000 + i);
    s->beamClock = 4999000 + k;
    g_apu_pace_cycles_estimate = 11 + k;
    g_apu_last_sync_cycles = 10 + k;  // a sync took the estimate as it stood then
    g_apu_last_sync_master = 13 + k;
    g_apu_frame_start_master = 14 + k;
    g_main_cpu_cycles_estimate = 15 + k;
    snes_frame_counter = uint32_t(16 + k);
    g_apu_frame_time_valid = uint8_t(k & 1);
    g_memsel = uint8_t(k & 1);
    g_didediroro_last_hdmaen = uint8_t(0x5A + k);
    g_interp_apu_driving = int32_t(k & 1);
    snes_beam_frame_driver_set_frame_open(k & 1);
    snes_refresh_state_set(17 + k, 18 + k);
    dma_hdma_pending_init_set(s->dma, uint8_t(0xA5 + k));
    s->ppu->cgramSecond = uint8_t(k & 1);
    s->ppu->cgramBuffer = uint8_t(0x77 + k);
    s->ppu->vramRemap = uint8_t(k & 3);
    s->ppu->vramReadLatch = uint16_t(0xBEEF + k);
    s->ppu->oamSecond = uint8_t(k & 1);
    s->ppu->objHistoryX[100] = int16_t(-50 - int(k));
    for (int i = 0; i < 4; i++) g_apu_frame_clock[i] = 19 + k + uint64_t(i);
    rtl_apu_set_access_offset(-20 - int64_t(k));
  };
  set(1);
  static RollbackResidue first, scrambled, back;
  rtl_rb_residue_capture(&first);
  EXPECT_TRUE(rtl_rb_residue_valid(first.bytes, false));
  set(2);
  rtl_rb_residue_capture(&scrambled);
  for (size_t at : {kResidueCpuAt, kResiduePortQueueAt + 16388, kResidueBeamClockAt, size_t(0x4080), size_t(0x40A8),
                    size_t(0x44B1), kResidueFrameOpenAt, size_t(0x44B8), size_t(0x44C8), kResiduePpuAt + 9,
                    kResidueFrameClockAt, kResidueApuOffsetAt})
    EXPECT_NE(first.bytes[at], scrambled.bytes[at]) << "offset " << at << " follows the state";
  uint8_t *ram = g_cpu.ram;
  rtl_rb_residue_apply(&first);
  EXPECT_EQ(g_cpu.ram, ram);
  rtl_rb_residue_capture(&back);
  EXPECT_EQ(std::memcmp(back.bytes, first.bytes, kResidueBytes), 0);
  EXPECT_EQ(apu_portQueueDepth(s->apu), 2u);
  EXPECT_EQ(g_cpu.master_clock, 5000001u);
  EXPECT_TRUE(snes_beam_frame_driver_frame_open());
  EXPECT_EQ(rtl_apu_access_offset(), -21);
}

}  // namespace

namespace {

// A frame stopped part-way and continued takes its one NMI and ends where a
// whole frame ends, in both driver modes (the guest waits in WAI meanwhile).
TEST_F(Resume, StoppedFramesTakeOneNmiAndEndAtTheFrameEndInBothModes) {
  for (bool exact : {true, false}) {
    SCOPED_TRACE(exact ? "exact mode" : "coarse mode");
    game_.init = exact ? GameInit : nullptr;
    RtlApuUseMasterClock(exact, 0);
    image_ = skvtest::LoadRom("frame_nmi");
    snes_beam_frame_driver_reset();
    snes_free(g_snes);
    g_snes = nullptr;
    ASSERT_NE(SnesInit(image_.data(), image_.size()), nullptr);
    ASSERT_EQ(snes_beam_frame_driver_exact(), exact);
    for (int f = 0; f < 4; f++) RtlRunFrame(0);
    for (int f = 0; f < 4; f++) {
      uint64_t start = g_snes->beamClock;
      snes_beam_frame_driver_stop_at(g_cpu.master_clock + 100000 + 20000 * uint64_t(f));
      snes_beam_frame_driver_run_frame();
      ASSERT_TRUE(snes_beam_frame_driver_frame_open()) << f;
      ASSERT_LT(g_snes->beamClock, start + kFrameClocks - 4) << f;
      RtlRunFrame(0);
      EXPECT_FALSE(snes_beam_frame_driver_frame_open()) << f;
      EXPECT_EQ(g_snes->vPos, 225) << f;
      uint64_t length = g_snes->beamClock - start;
      EXPECT_TRUE(length == kFrameClocks || length == kFrameClocks - 4) << f << ": " << length;
    }
    EXPECT_EQ(Word(skvtest::kRomResultBase + 0x10), 7) << "one NMI per frame after the booting one";
  }
}

}  // namespace
