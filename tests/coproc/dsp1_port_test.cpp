// The host port, the clock, the statistics and the save-stream sections.
#include <cstdlib>

#include "coproc/dsp1_fixture.h"
#include "machine/saveload.h"
#include "util/le_bytes.h"

using namespace upd;

namespace {

// Tests the chip at instruction level through what the host sees: data port 0, status port 1, the
// passing of time, the counters, the trace output and the save stream. Some tests set DR and the
// status flags by hand, so the handshake is seen with no program running; others place a small
// program and let dsp1_sync run it up to an absolute master clock time. RQM up means the chip is
// ready for a transfer, DRC selects one byte or two, and DRS marks the middle of a pair. The save
// tests use dsp1_saveload in both directions.
TEST_F(Dsp1Chip, SixteenBitReadsLowThenHigh) {
  d->dr = 0xBEEF;
  d->rqm = 1;
  d->drc = 0;
  EXPECT_EQ(dsp1_read(d, 1) & 0x80, 0x80);
  EXPECT_EQ(dsp1_read(d, 0), 0xEF);
  EXPECT_EQ(d->rqm, 1) << "RQM holds after the low byte";
  EXPECT_EQ(dsp1_read(d, 1) & 0x10, 0x10) << "DRS shows the first byte has passed";
  EXPECT_EQ(dsp1_read(d, 0), 0xBE);
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(d->drs, 0);
  EXPECT_EQ(dsp1_host_reads(d), 4u);

  // 8-bit mode: one byte completes the transfer.
  d->drc = 1;
  d->rqm = 1;
  EXPECT_EQ(dsp1_read(d, 0), 0xEF);
  EXPECT_EQ(d->rqm, 0);
}

TEST_F(Dsp1Chip, WritesFillDrAndCountCommandBytes) {
  d->drc = 1;
  d->rqm = 1;
  d->dr = 0x1200;
  dsp1_write(d, 0, 0x28);
  EXPECT_EQ(d->dr, 0x1228) << "the high byte stays";
  EXPECT_EQ(d->rqm, 0);
  EXPECT_EQ(dsp1_command_count(d, 0x28), 1u);
  dsp1_write(d, 0, 0x28);  // RQM low: not a new command
  EXPECT_EQ(dsp1_command_count(d, 0x28), 1u);

  d->drc = 0;
  // RQM is still low from the write above, yet both bytes go into DR: the low one makes 0x1234,
  // the high one 0xAB34.
  dsp1_write(d, 0, 0x34);
  EXPECT_EQ(d->drs, 1);
  EXPECT_EQ(d->dr, 0x1234);
  dsp1_write(d, 0, 0xAB);
  EXPECT_EQ(d->dr, 0xAB34);
  EXPECT_EQ(d->drs, 0);
  // A finished 16-bit pair is recorded as one input word.
  EXPECT_EQ(d->trace_inputs[0], 0xAB34);
  EXPECT_EQ(d->trace_input_count, 1);

  dsp1_write(d, 1, 0xFF);  // the status register cannot be written
  EXPECT_EQ(d->dr, 0xAB34);
  // Five writes were made; the one to the status port is not counted.
  EXPECT_EQ(dsp1_host_writes(d), 4u);
}

TEST_F(Dsp1Chip, NullRecordAndDataRamBytes) {
  EXPECT_EQ(dsp1_read(nullptr, 0), 0);
  EXPECT_EQ(dsp1_read(nullptr, 1), 0);
  // The calls without a result just have to return on a null record.
  dsp1_write(nullptr, 0, 1);
  dsp1_sync(nullptr, 100);
  dsp1_reset(nullptr);
  dsp1_saveload(nullptr, nullptr);
  dsp1_saveload_clock(nullptr, nullptr);
  dsp1_write_data_ram(nullptr, 0, 1);
  EXPECT_EQ(dsp1_read_data_ram(nullptr, 0), 0);
  EXPECT_EQ(dsp1_firmware_loaded(nullptr) + dsp1_hle_active(nullptr) + dsp1_hle_failed(nullptr) +
                dsp1_hle_failed_command(nullptr),
            0);
  EXPECT_EQ(dsp1_instructions_executed(nullptr) + dsp1_host_reads(nullptr) + dsp1_host_writes(nullptr) +
                dsp1_command_count(nullptr, 0),
            0u);
  EXPECT_STREQ(dsp1_build_implementation(), "LLE");

  d->data_ram[3] = 0x1234;
  // Byte address 6 is the low half of word 3 and address 7 the high half.
  EXPECT_EQ(dsp1_read_data_ram(d, 6), 0x34);
  EXPECT_EQ(dsp1_read_data_ram(d, 7), 0x12);
  // Byte 519 lies in word 259, and 259 - 256 = 3.
  EXPECT_EQ(dsp1_read_data_ram(d, 7 + 512), 0x12) << "word index wraps at 256";
  dsp1_write_data_ram(d, 7, 0xAB);
  dsp1_write_data_ram(d, 512 + 6, 0xCD);
  EXPECT_EQ(d->data_ram[3], 0xABCD);
}

TEST_F(Dsp1Chip, ClockConversionIsExact) {
  // A spinning program: JMP 0.
  Load({jp(kJmp, 0)});
  // 21477272 master clocks make exactly 7600000 instructions, so no fraction is left at the end of
  // this span.
  dsp1_sync(d, 21477272);
  EXPECT_EQ(dsp1_instructions_executed(d), 7600000u);
  EXPECT_EQ(d->clock_remainder, 0u);

  dsp1_reset(d);
  // Cleared by hand so that the total counts this part alone; the reset has put the clock back to
  // 0.
  d->instructions_executed = 0;
  dsp1_sync(d, 10738636);
  dsp1_sync(d, 21477272);
  EXPECT_EQ(dsp1_instructions_executed(d), 7600000u) << "two halves give the same total";

  // Many small steps lose nothing either.
  dsp1_reset(d);
  d->instructions_executed = 0;
  // Seven clocks are worth about 2.48 instructions, so a fraction lost at each step would add up
  // over three million steps. The last multiple of 7 is 21477267; the sync after the loop covers
  // the other 5 clocks.
  for (uint64_t t = 7; t <= 21477272; t += 7) dsp1_sync(d, t);
  dsp1_sync(d, 21477272);
  EXPECT_EQ(dsp1_instructions_executed(d), 7600000u);

  // An earlier time moves the clock back and runs nothing.
  uint64_t before = dsp1_instructions_executed(d);
  dsp1_sync(d, 1000);
  EXPECT_EQ(d->clock, 1000u);
  EXPECT_EQ(dsp1_instructions_executed(d), before);
  dsp1_sync(d, 1000);
  EXPECT_EQ(dsp1_instructions_executed(d), before);
}

TEST_F(Dsp1Chip, WithoutFirmwareNothingRunsAndRqmNeverRises) {
  testing::internal::CaptureStderr();
  for (uint64_t t = 1000; t <= 100000; t += 1000) {
    dsp1_sync(d, t);
    EXPECT_EQ(dsp1_read(d, 1) & 0x80, 0) << t;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dsp1_instructions_executed(d), 0u);
  // Each of the 100 syncs is counted as a report, while the message is printed once.
  EXPECT_EQ(d->missing_firmware_reports, 100);
  // Time that passes without firmware is not saved up to be run later.
  EXPECT_EQ(d->cycle_budget, 0);
  const char *msg = "[dsp1] firmware missing; DSP-1 will not execute.";
  size_t first = err.find(msg);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(err.find(msg, first + 1), std::string::npos) << "once per record";
  char cwd[1024];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_NE(err.find(std::string(" Set DIDEDIRORO_DSP1_ROM or place dsp1b.rom, dsp1.rom or dsp1.bin in ") + cwd + " or " +
                     cwd + "/firmware.\n"),
            std::string::npos)
      << err;
}

// A program that answers one command: waits for a byte, reads it, then for
// a 16-bit word, and answers with the word plus one.
Program echo_program() {
  Program p;
  p.emit(ld(0x0400, kDstSr));  // 8-bit transfers
  p.emit(ld(0, kDstDr));       // ready: RQM = 1
  // Spins while RQM is up. The host's access clears RQM, and the program falls through to read the
  // byte.
  p.label("cmd").jump(kJrqm, "cmd");
  p.emit(op(kSrcDrNf, kDstA));
  p.emit(ld(0x0000, kDstSr));  // 16-bit transfers
  p.emit(ld(0, kDstDr));
  p.label("word").jump(kJrqm, "word");
  p.emit(op(kSrcDrNf, kDstNon, {.pselect = kPIdb, .alu = kInc}));
  p.emit(op(kSrcA, kDstDr));
  // Once the answer is taken, the program keeps coming back to this wait, so it handles a single
  // command.
  p.label("out").jump(kJrqm, "out");
  p.jump(kJmp, "out");
  // Resolves the label jumps, which has to happen before the words are copied into a chip.
  EXPECT_TRUE(p.link());
  return p;
}

// In a freshly started child: the trace switch on, a chip running `p`.
Dsp1 *traced_chip(const Program &p) {
  // Comes before the chip does any work, because a later change of the switch would not be seen in
  // this process.
  setenv("DIDEDIRORO_DSP1_TIMING_TRACE", "1", 1);
  Dsp1 *c = dsp1_create();
  for (size_t i = 0; i < p.words.size(); i++) c->program_rom[i] = p.words[i];
  c->firmware_loaded = 1;
  return c;
}

TEST_F(Dsp1Chip, TimingTraceNamesCommandAndStage) {
  // The trace switch is read once per process, so this runs in a freshly
  // started child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This style starts the test binary again for the child instead of just forking, so nothing the
  // parent has already read carries over.
  Program p = echo_program();
  EXPECT_EXIT(
      {
        Dsp1 *c = traced_chip(p);
        uint64_t t = 0;
        dsp1_sync(c, t += 1000);
        dsp1_write(c, 0, 0x00);  // command 0x00 is known: two words in
        dsp1_sync(c, t += 1000);
        dsp1_write(c, 0, 0x41);
        dsp1_write(c, 0, 0x00);
        dsp1_sync(c, t += 1000);
        std::exit(c->trace_stage == 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "\\[dsp1-timing\\] command=00 stage=0 dsp_cycles=[0-9]+\n"
      "\\[dsp1-timing\\] command=00 stage=1 dsp_cycles=[0-9]+\n"
      "\\[dsp1-timing\\] command=00 stage=2 dsp_cycles=[0-9]+\n");
  // Without the switch the command bookkeeping still happens.
  Load(p.words);
  // Ten instructions get past the two loads and into the first wait, where RQM is up.
  Run(10);
  ASSERT_EQ(d->rqm, 1);
  dsp1_write(d, 0, 0x20);
  EXPECT_EQ(dsp1_command_count(d, 0x20), 1u);
  EXPECT_EQ(d->trace_command, 0x20);
  EXPECT_EQ(d->trace_stage, 0);
}

TEST_F(Dsp1Chip, ComputeTraceAfterTheLastParameter) {
  // An image that, after the command byte, takes two words and answers:
  // stage 3 for command 0x00 (two words in) prints the compute line.
  Program p;
  p.emit(ld(0x0400, kDstSr)).emit(ld(0, kDstDr));
  p.label("c").jump(kJrqm, "c");
  p.emit(ld(0x0000, kDstSr)).emit(ld(0, kDstDr));
  p.label("w1").jump(kJrqm, "w1");
  // Writing DR raises RQM again; without it the program would not wait for the second word.
  p.emit(ld(0, kDstDr));
  p.label("w2").jump(kJrqm, "w2");
  // The answer raises RQM a fourth time, after the command byte and both words are in.
  p.emit(ld(0x1234, kDstDr));
  p.label("spin").jump(kJmp, "spin");
  ASSERT_TRUE(p.link());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sends 0x4000 and 0x1234, low byte first, and expects them in that order in the
  // trace. Each sync adds 1000 master clocks, about 353 instructions, far more than the program
  // needs to reach its next wait.
  EXPECT_EXIT(
      {
        Dsp1 *c = traced_chip(p);
        uint64_t t = 0;
        dsp1_sync(c, t += 1000);
        dsp1_write(c, 0, 0x00);
        dsp1_sync(c, t += 1000);
        dsp1_write(c, 0, 0x00);
        dsp1_write(c, 0, 0x40);
        dsp1_sync(c, t += 1000);
        dsp1_write(c, 0, 0x34);
        dsp1_write(c, 0, 0x12);
        dsp1_sync(c, t += 1000);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "\\[dsp1-compute\\] command=00 input=4000,1234 dsp_cycles=[0-9]+\n");
}

// Saves the chip into a buffer and loads it back through the same function.
std::vector<uint8_t> save_section(Dsp1 *c) {
  // Larger than the section, so the stream's final position gives the true size, to which the
  // buffer is then cut.
  std::vector<uint8_t> buf(2048);
  MemorySaveLoadInfo m = sli_memory_stream(buf.data(), buf.size(), 0, true);
  dsp1_saveload(c, &m.base);
  buf.resize(m.position);
  return buf;
}

void load_section(Dsp1 *c, std::vector<uint8_t> bytes) {
  MemorySaveLoadInfo m = sli_memory_stream(bytes.data(), bytes.size(), 0, false);
  dsp1_saveload(c, &m.base);
  // Shows that the stream could serve the whole section.
  EXPECT_FALSE(m.failed);
}

TEST_F(Dsp1Chip, SaveSectionRoundTripAndLayout) {
  Load({jp(kJmp, 0)});
  d->data_ram[0] = 0x1122;
  d->stack[1] = 0x0345;
  d->pc = 0x123;
  d->sp = 2;
  d->k = -3;
  d->a = 0xAAAA;
  d->dr = 0x5566;
  d->drc = 1;
  d->rqm = 1;
  d->flags_b.s1 = 1;
  d->cycle_budget = -2;
  d->clock_remainder = 12345;
  d->hle.projection.sin_a = 0x4000;
  d->hle.busy = 77;
  std::vector<uint8_t> bytes = save_section(d);
  // The 256 words of data RAM fill the first 512 bytes and the 16 stack entries the next 32, which
  // puts PC at 512 + 32. Words are stored low byte first, so a check on one byte sees the low
  // half.
  ASSERT_EQ(bytes.size(), 716u);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[512 + 2], 0x45) << "stack[1]";
  EXPECT_EQ(bytes[512 + 32], 0x23) << "PC";
  EXPECT_EQ(bytes[512 + 38], 2) << "SP";
  EXPECT_EQ(bytes[512 + 44], 0xFD) << "K";
  EXPECT_EQ(bytes[512 + 60], 0x66) << "DR";
  EXPECT_EQ(bytes[512 + 62 + 5], 1) << "DRC";
  EXPECT_EQ(bytes[512 + 62 + 10], 1) << "RQM";
  EXPECT_EQ(bytes[588 + 6 + 5], 1) << "S1 of B";
  // The budget is a signed 64-bit value, so -2 is stored as all ones except the lowest bit.
  EXPECT_EQ(le_get64(bytes.data() + 600), 0xFFFFFFFFFFFFFFFEull) << "cycle budget";
  EXPECT_EQ(bytes[612 + 0], 0x00);
  EXPECT_EQ(bytes[612 + 1], 0x40) << "sin A leads the high-level state";
  EXPECT_EQ(bytes[612 + 68], 77) << "busy countdown";

  Dsp1 *other = dsp1_create();
  load_section(other, bytes);
  // Saving the loaded record again and comparing all bytes also covers saved fields that have no
  // check of their own here.
  EXPECT_EQ(save_section(other), bytes);
  EXPECT_EQ(other->pc, 0x123);
  EXPECT_EQ(other->k, -3);
  EXPECT_EQ(other->cycle_budget, -2);
  dsp1_destroy(other);

  // The clock travels on its own.
  d->clock = 0x0102030405060708ull;
  uint8_t clk[8];
  MemorySaveLoadInfo m = sli_memory_stream(clk, 8, 0, true);
  dsp1_saveload_clock(d, &m.base);
  EXPECT_EQ(m.position, 8u);
  EXPECT_EQ(clk[0], 0x08);
  // Cleared so that the value checked below has to come from the stream.
  d->clock = 0;
  MemorySaveLoadInfo back = sli_memory_stream(clk, 8, 0, false);
  dsp1_saveload_clock(d, &back.base);
  EXPECT_EQ(d->clock, 0x0102030405060708ull);
}

TEST_F(Dsp1Chip, LoadedSectionIsMaskedBeforeUse) {
  // All ones is the hardest input for the index registers: unmasked, PC would point far past the
  // 2048 program words.
  std::vector<uint8_t> bytes(716, 0xFF);
  load_section(d, bytes);
  EXPECT_EQ(d->pc, 0x7FF);
  EXPECT_EQ(d->rp, 0x3FF);
  EXPECT_EQ(d->dp, 0xFF);
  EXPECT_EQ(d->sp, 15);
  // A sum of 5 means that each of the five flags is exactly 1; an unmasked byte would add 255.
  EXPECT_EQ(d->rqm + d->drc + d->drs + d->p0 + d->usf1, 5);
  EXPECT_EQ(d->flags_a.ov0, 1);
  // The remainder is a part of 21477272 and must stay below it, as it does in a running chip. The
  // cap on the budget limits how many instructions a loaded record can have outstanding.
  EXPECT_EQ(d->clock_remainder < 21477272u, true);
  EXPECT_LE(d->cycle_budget, 7600000);
  EXPECT_EQ(d->hle.phase, 3);
  EXPECT_LE(d->hle.param_count, 7);
  EXPECT_LE(d->hle.result_count, 4);
  // The two indexes count bytes: 7 parameter words make 14, and 4 result words make 8.
  EXPECT_LE(d->hle.param_index, 14);
  EXPECT_LE(d->hle.result_index, 8);
  EXPECT_EQ(d->hle.projection.valid, 1);

  // The masked record runs: every address it reaches stays in range.
  Load({jp(kJmp, 0x7FF)}, 0x7FF);
  // PC came out of the load as 0x7FF, so the one-word program sits at that address and jumps to
  // itself.
  dsp1_sync(d, 1000);
  EXPECT_GT(dsp1_instructions_executed(d), 0u);
}

}  // namespace
