// The audio trace on the whole machine: the tone ROM uploads its sound
// program through the four ports and plays it.  The trace's produced count
// must be the DSP's own, and the state dump's port events must show every
// CPU write of the upload twice, when written and when applied.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apu/apu.h"
#include "apu/dsp.h"
#include "diagnostics/state_dump.h"
#include "machine/audio_sync.h"
#include "machine/snes.h"
#include "support/audio_trace_delta.h"
#include "support/rom_runner.h"

namespace {

struct Row {
  std::string kind;
  unsigned port = 0, value = 0;
};

// Rows come back in file order, which the caller relies on to drop the oldest ones. Blank lines,
// lines starting with # and rows that do not parse in full are skipped.
std::vector<Row> PortRows(const std::string &tsv) {
  std::vector<Row> rows;
  std::istringstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned frame, scanline, hclock, port, value;
    unsigned long long sample;
    char kind[16];
    // Port is read as decimal and value as hex, so a value column of 10 gives 16. The width 15
    // leaves room for the terminator in kind, and a result of 7 means that even the last column
    // was read.
    if (sscanf(line.c_str(), "%u\t%u\t%u\t%15s\t%u\t%x\t%llu", &frame, &scanline, &hclock, kind, &port, &value,
               &sample) == 7)
      rows.push_back({kind, port, value});
  }
  return rows;
}

TEST(AudioTraceRom, ToneUploadAppearsWrittenAndAppliedAndSamplesMatchTheDsp) {
  bool master_before = rtl_apu_master_clock();
  RtlApuUseMasterClock(true, 0);
  skvtest::AudioTraceDelta trace;
  uint64_t port_first = 0;
  // Events counted before this run are remembered here, so that they can be subtracted from the
  // total and cut from the dump later.
  audio_trace_copy_port_events(0, 0, nullptr, nullptr, &port_first);
  skvtest::TempDir dir;
  {
    skvtest::RomRunner rom;
    ASSERT_TRUE(rom.BootRom("dsp_tone"));
    Dsp *dsp = rom.snes()->apu->dsp;
    const uint32_t write_at_boot = dsp_output_ring_write(dsp);
    // Two int16_t per frame, so one call has room for a full ring.
    std::vector<int16_t> buf(2 * kDspRingFrames);
    uint64_t drained = 0;
    for (int f = 0; f < 150; f++) {
      rom.Frame();
      // Draining after every frame keeps the ring from filling up, which the zero dropped count
      // below depends on.
      drained += uint64_t(dsp_getSamples(dsp, buf.data(), int(kDspRingFrames)));
    }
    skvtest::RomResult r = rom.Result();
    ASSERT_EQ(r.status, skvtest::kRomPass) << "progress " << r.progress;
    EXPECT_EQ(trace(kAtDropped), 0u);
    EXPECT_EQ(trace(kAtProduced), uint64_t(dsp_output_ring_write(dsp) - write_at_boot));
    EXPECT_EQ(trace(kAtConsumed), drained);
    EXPECT_GT(trace(kAtRegWrites), 0u);
    EXPECT_GT(trace(kAtKeyOns), 0u);
    ASSERT_EQ(snes_state_dump(dir.path().c_str(), "t", nullptr, 0, 0, 0, 150), 0);
  }
  RtlApuUseMasterClock(master_before, 0);

  uint64_t port_total = 0;
  audio_trace_copy_port_events(0, 0, nullptr, nullptr, &port_total);
  ASSERT_LE(port_total - port_first, uint64_t(kAudioTracePortEvents)) << "the run's events are all retained";
  std::vector<Row> rows = PortRows(skvtest::ReadText(dir.file("t.apu.tsv")));
  ASSERT_GE(rows.size(), port_total - port_first);
  // Only this run's rows stay, taken from the end. With port_first 40, port_total 1040 and 1040
  // rows, the first 40 are erased.
  rows.erase(rows.begin(), rows.end() - long(port_total - port_first));

  std::map<unsigned, std::vector<unsigned>> written, applied;
  for (const Row &row : rows) {
    if (row.kind == "cpu_wr") written[row.port].push_back(row.value);
    if (row.kind == "cpu_ap") applied[row.port].push_back(row.value);
  }
  uint64_t writes = 0;
  for (auto &kv : written) writes += kv.second.size();
  EXPECT_EQ(writes, trace(kAtCpuPortWrites)) << "every CPU write is listed";
  EXPECT_GT(writes, 100u) << "the upload went through the ports";
  for (unsigned port = 0; port < 4; port++) {
    SCOPED_TRACE(port);
    // The vectors must match in length as well as order, so a write still waiting to be applied at
    // the dump would fail here. A port without events compares two empty vectors.
    EXPECT_EQ(written[port], applied[port]) << "each write applied, in order";
  }
}

}  // namespace
