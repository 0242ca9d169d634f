// The audio unit caught up on demand (at its ports, whoever touches them,
// at slice ends and at the frame end) against the old rhythm of bringing it
// up after every slice step that made progress: ROMs that meet the audio
// unit in every way the main CPU can must give the same machine both ways,
// frame by frame, and the same snapshot taken in the middle of a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "machine/audio_lock.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "ppu/ppu.h"
#include "support/machine_helpers.h"
#include "util/digest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Everything a run shows: per frame the picture, the WRAM, the audio RAM
// with the ports and the output samples; a snapshot half-way through a
// frame, and the machine at the end.
struct Outcome {
  std::vector<uint32_t> pictures, wram, aram;
  std::vector<int16_t> audio;
  Bytes mid, end;
  uint64_t master = 0, apu_cycles = 0;
};

Bytes Save() {
  uint64_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  Bytes b(n);
  EXPECT_EQ(RtlSaveSnapshotToMemory(b.data(), b.size()), n);
  return b;
}

struct Case {
  const char *rom;
  uint32_t before, after;  // frames before and after the mid-frame snapshot
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.rom; }

class AudioCatchUp : public mtest::BeamRomTest, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    interp_bridge_set_apu_flush_on_progress(0);
    BeamRomTest::TearDown();
  }
  void Record(Outcome *r) {
    std::vector<uint32_t> px(256 * 224, 0);
    PpuBeginDrawing(g_snes->ppu, px.data(), 256 * 4, kPpuRenderFast);
    snes_beam_frame_driver_draw_ppu_frame();
    r->pictures.push_back(crc32_compute(px.data(), px.size() * 4));
    r->wram.push_back(crc32_compute(g_snes->ram, kWramSize));
    Apu *apu = g_snes->apu;
    Bytes a(apu->ram, apu->ram + sizeof apu->ram);
    a.insert(a.end(), apu->portIn, apu->portIn + 4);
    a.insert(a.end(), apu->portOut, apu->portOut + 4);
    r->aram.push_back(crc32_compute(a.data(), a.size()));
    std::vector<int16_t> pcm(2 * kDspRingFrames);
    RtlApuLock();
    int n = dsp_getSamples(apu->dsp, pcm.data(), int(kDspRingFrames));
    RtlApuUnlock();
    r->audio.insert(r->audio.end(), pcm.begin(), pcm.begin() + 2 * n);
  }
  Outcome RunWith(bool every_step) {
    Outcome r;
    interp_bridge_set_apu_flush_on_progress(every_step ? 1 : 0);
    BootFresh();
    const Case &c = GetParam();
    for (uint32_t i = 0; i < c.before; i++) {
      RtlRunFrame(0);
      Record(&r);
    }
    // Into the picture of the next frame: the driver stops at the first
    // slice boundary past the point and leaves the frame open.
    snes_beam_frame_driver_stop_at(g_cpu.master_clock + kFrameClocks / 2 + 333);
    snes_beam_frame_driver_run_frame();
    EXPECT_TRUE(snes_beam_frame_driver_frame_open());
    r.mid = Save();
    for (uint32_t i = 0; i < c.after; i++) {
      RtlRunFrame(0);
      Record(&r);
    }
    r.end = Save();
    r.master = g_cpu.master_clock;
    r.apu_cycles = g_snes->apu->cycles;
    return r;
  }
};

TEST_P(AudioCatchUp, OnDemandGivesTheSameMachineAsEveryStep) {
  UseBeamGame("catchup", GetParam().rom);
  Outcome every = RunWith(true);
  Outcome demand = RunWith(false);
  ASSERT_EQ(every.wram.size(), demand.wram.size());
  for (size_t f = 0; f < every.wram.size(); f++) {
    SCOPED_TRACE(testing::Message() << "frame " << f + 1);
    EXPECT_EQ(every.wram[f], demand.wram[f]);
    EXPECT_EQ(every.aram[f], demand.aram[f]);
    EXPECT_EQ(every.pictures[f], demand.pictures[f]);
  }
  EXPECT_EQ(every.audio, demand.audio);
  EXPECT_GT(demand.audio.size(), 0u);
  EXPECT_TRUE(every.mid == demand.mid) << "snapshot in the middle of a frame";
  EXPECT_TRUE(every.end == demand.end) << "snapshot at the end";
  EXPECT_EQ(every.master, demand.master);
  EXPECT_EQ(every.apu_cycles, demand.apu_cycles);
}

// apu_lines: ports read and written by the CPU (bytes and words), by DMA
// both ways and by HDMA on every line; snap_mix: HDMA and IRQs beside an
// occasional port write; demo: a sound program playing.
INSTANTIATE_TEST_SUITE_P(Roms, AudioCatchUp,
                         ::testing::Values(Case{"apu_lines", 8, 6}, Case{"snap_mix", 12, 6}, Case{"demo", 12, 6}),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.rom); });

// The fixture is no empty comparison: apu_lines' line records (what the
// CPU read from the ports, by word reads and by DMA) change from line to
// line, so the sound program answered all the way through.
class AudioLinesRom : public mtest::BeamRomTest {};

TEST_F(AudioLinesRom, LineRecordsChangeFromLineToLine) {
  UseBeamGame("catchup", "apu_lines");
  BootFresh();
  for (int i = 0; i < 4; i++) RtlRunFrame(0);
  const uint8_t *recs = g_snes->ram + 0x0800;
  int changed = 0;
  for (int i = 1; i < 256; i++) changed += std::memcmp(recs + 8 * i, recs + 8 * (i - 1), 8) != 0;
  EXPECT_GT(changed, 200);
}

}  // namespace
