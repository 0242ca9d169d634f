// The S-DSP record as far as it exists yet: register file, frame timing of
// both engines (silent frames) and the output ring both sides use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp_sound_test_util.h"
#include "apu/apu.h"

namespace {

// Drives a bare DSP one dsp_cycle at a time to check its ring and registers, and a whole APU by
// clock counts to check frame timing. The ring tests count on each dsp_cycle call adding one frame
// while there is room. The rig declares ram before dsp, so the memory given to dsp_init exists
// first and outlives dsp_free.
struct DspRig {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
  Dsp *dsp = dsp_init(ram.data());
  DspRig() { dsp_reset(dsp); }
  ~DspRig() { dsp_free(dsp); }
  void produce(uint32_t frames) {
    for (uint32_t i = 0; i < frames; i++) dsp_cycle(dsp);
  }
};

TEST(DspRing, FullRingKeepsOldestFrames) {
  DspRig r;
  r.produce(kDspRingFrames - 1);
  EXPECT_EQ(dsp_available(r.dsp), kDspRingFrames - 1);
  r.produce(1);
  EXPECT_EQ(dsp_available(r.dsp), kDspRingFrames) << "8,191 waiting: stored";
  r.produce(1);
  EXPECT_EQ(dsp_available(r.dsp), kDspRingFrames) << "8,192 waiting: dropped";
  // 8,193 calls leave the counter at 8,192: a dropped frame must not advance it.
  EXPECT_EQ(r.dsp->ringWrite, kDspRingFrames);
}

TEST(DspRing, ConsumerSide) {
  DspRig r;
  // Starting 16 below the wrap, 40 frames carry ringWrite round to 24; the unsigned difference
  // from ringRead is still 40.
  r.dsp->ringRead = r.dsp->ringWrite = 0xFFFFFFF0u;  // counters wrap freely
  r.produce(40);
  // Slots are the counter masked to the ring size, here 0xFFFFFFF3 & 8191 = 8179; peek offsets
  // count from ringRead.
  r.dsp->ring[(0xFFFFFFF0u + 3) & (kDspRingFrames - 1)] = DspFrame{123, -456};
  int16_t l, rr;
  dsp_peek(r.dsp, 3, &l, &rr);
  EXPECT_EQ(l, 123);
  EXPECT_EQ(rr, -456);
  EXPECT_EQ(dsp_available(r.dsp), 40u) << "peeking consumes nothing";
  dsp_advance(r.dsp, 10);
  EXPECT_EQ(dsp_available(r.dsp), 30u);
  dsp_advance(r.dsp, 100);
  EXPECT_EQ(dsp_available(r.dsp), 0u) << "only what is there";
  dsp_advance(r.dsp, 5);
  EXPECT_EQ(dsp_available(r.dsp), 0u);

  r.produce(50);
  // The result is the number of frames discarded: 50 - 20 = 30, and none when fewer than the limit
  // wait.
  EXPECT_EQ(dsp_trimSamples(r.dsp, 20), 30u);
  EXPECT_EQ(dsp_available(r.dsp), 20u);
  EXPECT_EQ(dsp_trimSamples(r.dsp, 25), 0u);

  uint32_t read = r.dsp->ringRead;
  // Left unclamped, the unsigned difference would read as about four billion waiting frames.
  dsp_output_ring_set_write(r.dsp, read - 5);  // behind the consumer
  EXPECT_EQ(r.dsp->ringWrite, read);
  dsp_output_ring_set_write(r.dsp, read + 7);
  EXPECT_EQ(dsp_available(r.dsp), 7u);
  EXPECT_EQ(dsp_output_ring_write(r.dsp), read + 7);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
}

TEST(DspRing, SavedRingRestoresAndBogusCountsAreBounded) {
  DspRig r;
  r.produce(100);
  r.dsp->ring[5] = DspFrame{7, 8};
  std::vector<uint8_t> image(kDspRingImageBytes);
  dsp_output_ring_save(r.dsp, image.data());
  // Empties the ring and wipes the slot, so both counters and frame data must come from the image.
  dsp_advance(r.dsp, 100);
  r.dsp->ring[5] = DspFrame{0, 0};
  dsp_output_ring_restore(r.dsp, image.data());
  EXPECT_EQ(dsp_available(r.dsp), 100u);
  EXPECT_EQ(r.dsp->ring[5].left, 7);
  dsp_output_ring_save(r.dsp, nullptr);
  dsp_output_ring_restore(nullptr, image.data());

  uint32_t bogusWrite = 1000000;  // claims far more frames than the ring holds
  // The counters follow 8,192 frames of 4 bytes: write at 32768, read at 32772.
  memcpy(&image[32768], &bogusWrite, 4);
  memset(&image[32772], 0, 4);
  dsp_output_ring_restore(r.dsp, image.data());
  EXPECT_EQ(dsp_available(r.dsp), kDspRingFrames);
}

TEST(DspRegisters, WritesAndEndFlags) {
  for (uint8_t perClock : {0, 1}) {
    dsptest::EnvGuard env;
    // Set before the rig is built, since the ENDX value after reset depends on the engine.
    dsp_env()->perClock = perClock;
    DspRig r;
    EXPECT_EQ(dsp_read(r.dsp, 0x7C), perClock ? 0x00 : 0xFF) << "ENDX after reset";
    r.dsp->regs[0x7C] = 0x5A;
    dsp_write(r.dsp, 0x7C, 0xFF);
    EXPECT_EQ(dsp_read(r.dsp, 0x7C), 0) << "any ENDX write clears all bits";
    dsp_write(r.dsp, 0x4C, 0x81);
    EXPECT_EQ(dsp_read(r.dsp, 0x4C), 0x81);
    EXPECT_EQ(r.dsp->clock.keyOnPending, perClock ? 0x81 : 0);
  }
}

// One frame per 32 APU cycles in either engine; a suppressed output computes
// frames but writes none.
TEST(DspFrames, OneFramePer32CyclesAndSuppression) {
  for (uint8_t perClock : {0, 1}) {
    dsptest::EnvGuard env;
    dsp_env()->perClock = perClock;
    dsptest::ApuOwner owner;
    Apu *apu = owner.apu;
    apu_runCycles(apu, 32 * 100);
    EXPECT_EQ(dsp_available(apu->dsp), 100u) << "per clock " << int(perClock);
    int16_t l = 1, rr = 1;
    dsp_peek(apu->dsp, 50, &l, &rr);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(rr, 0);
    dsp_set_output_suppressed(apu->dsp, 1);
    apu_runCycles(apu, 32 * 10);
    EXPECT_EQ(dsp_available(apu->dsp), 100u);
    dsp_set_output_suppressed(apu->dsp, 0);
    apu_runCycles(apu, 32 * 10);
    // 110, not 120: frames computed while suppressed are not delivered later.
    EXPECT_EQ(dsp_available(apu->dsp), 110u);
  }
}

}  // namespace
