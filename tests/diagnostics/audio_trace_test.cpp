// The audio trace through its hooks and readers: drop runs and audible
// drops, the port-event rules that keep polling loops out of the ring,
// ring wrap-around with the oldest-retained arithmetic, the WAV dump byte
// for byte and its failures, the statistics line in each of its modes (in
// fresh processes: it is decided once per process), the accuracy probes
// and the compiled-out picture/DMA interface.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/audio_trace.h"
#include "diagnostics/ppu_dma_trace.h"
#include "machine/rtl.h"
#include "support/audio_trace_delta.h"
#include "support/fs_fault.h"
#include "support/test_support.h"
#include "util/run_output.h"

namespace {

using skvtest::AudioTraceDelta;

// Running total of recorded events, which doubles as the index the next event will get. A test
// notes it before calling the hooks and passes it to EventsFrom to see just its own events.
uint64_t EventCount() { return AudioTraceDelta::Now(kAtEventCount); }

// The buffer is as large as the whole ring, so the reader's limit cannot cut the result short. The
// returned count then trims the unused tail.
std::vector<AudioTraceEvent> EventsFrom(uint64_t first) {
  std::vector<AudioTraceEvent> out(kAudioTraceEvents);
  int n = audio_trace_copy_events(first, int(out.size()), out.data(), nullptr);
  out.resize(size_t(n));
  return out;
}

// With a limit of 0 and null buffers the reader copies nothing and reports the running total
// alone. PortEventsFrom takes that total as its starting index.
uint64_t PortTotal() {
  uint64_t total = 0;
  audio_trace_copy_port_events(0, 0, nullptr, nullptr, &total);
  return total;
}

std::vector<AudioTracePortEvent> PortEventsFrom(uint64_t first) {
  std::vector<AudioTracePortEvent> out(kAudioTracePortEvents);
  int n = audio_trace_copy_port_events(first, int(out.size()), out.data(), nullptr, nullptr);
  out.resize(size_t(n));
  return out;
}

// A kept sample closes any drop run the earlier tests left open.
void CloseRun() { audio_trace_on_sample(0, 0, 0, 0); }

// A run is one kind-2 event whose arg holds its length. The two quiet cases end while their run is
// still open, yet arg already reads 2, so the event must be updated with each drop and not written
// at the close. Loudness starts above 256 in either direction. The -32768 sample guards the one
// 16-bit value whose magnitude does not fit in 16 bits.
TEST(AudioTrace, DroppedSamplesFormRunsAndCountTheAudibleOnes) {
  struct Case {
    const char *name;
    std::vector<std::pair<int16_t, int>> samples;  // value (both channels), dropped
    uint64_t dropped, runs, audible;
    std::vector<uint32_t> run_args;  // kind-2 events, in order
  } cases[] = {
      {"three drops then a kept one", {{0, 1}, {0, 1}, {0, 1}, {0, 0}}, 3, 1, 0, {3}},
      {"a kept sample splits runs", {{0, 1}, {0, 0}, {0, 1}, {0, 1}}, 3, 2, 0, {1, 2}},
      {"256 and -256 are quiet", {{256, 1}, {-256, 1}}, 2, 1, 0, {2}},
      {"257 and -257 are audible", {{257, 1}, {-257, 1}, {-32768, 1}}, 3, 1, 3, {3}},
  };
  // CloseRun comes before the delta is taken for two reasons: a run left open by the previous case
  // would absorb the first drop and leave kAtDropRuns one short, and the closing sample itself
  // counts as produced.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CloseRun();
    AudioTraceDelta d;
    uint64_t first = EventCount();
    for (auto [v, dropped] : c.samples) audio_trace_on_sample(v, v, dropped, 8192);
    EXPECT_EQ(d(kAtDropped), c.dropped);
    EXPECT_EQ(d(kAtDropRuns), c.runs);
    EXPECT_EQ(d(kAtDroppedAudible), c.audible);
    EXPECT_EQ(d(kAtProduced), c.samples.size()) << "dropped samples count as produced";
    std::vector<uint32_t> args;
    // The event ring is shared by several kinds, so the run events are picked out by kind before
    // their lengths are compared.
    for (const AudioTraceEvent &e : EventsFrom(first))
      if (e.kind == 2) args.push_back(e.arg);
    EXPECT_EQ(args, c.run_args);
  }
  // Only one channel need be loud.
  CloseRun();
  AudioTraceDelta d;
  audio_trace_on_sample(0, 300, 1, 8192);
  EXPECT_EQ(d(kAtDroppedAudible), 1u);
}

// A run whose event has been overwritten cannot be extended: the next drop
// opens a new run.  Port events do not close a run, so they can push it out.
TEST(AudioTrace, ARunWhoseEventWasOverwrittenStartsAnew) {
  // The first drop's event plus 16383 port writes make 16384 entries, and the event is still the
  // oldest one held, so the second drop extends it: one run. One more write makes 16385, the
  // event's slot is reused, and the second drop has to open run two. Both drops are counted either
  // way.
  for (uint32_t between : {16383u, 16384u}) {
    SCOPED_TRACE(between);
    CloseRun();
    AudioTraceDelta d;
    audio_trace_on_sample(1, 1, 1, 8192);
    for (uint32_t i = 0; i < between; i++) audio_trace_on_cpu_port_write(0, uint8_t(i));
    audio_trace_on_sample(1, 1, 1, 8192);
    EXPECT_EQ(d(kAtDropRuns), between == 16383u ? 1u : 2u);
    EXPECT_EQ(d(kAtDropped), 2u);
  }
  // The last drop leaves a run open. Closing it keeps the tests that follow in this process from
  // inheriting it.
  CloseRun();
}

// Each hook is called with distinct figures so that a sum landing in the wrong counter shows up.
// The counters last as long as the process, hence the deltas; values that are not sums, such as
// the occupancy and the pace flag, are read directly.
TEST(AudioTrace, SampleConsumeAndOutputHooksKeepTheirCounters) {
  CloseRun();
  // The producer tag stays in force until it is changed: two samples under tag 1 go to the
  // catch-up count, one under tag 2 to the audio count, and one under tag 0 to neither. All four
  // add to kAtProduced.
  audio_trace_set_producer(1);
  AudioTraceDelta d;
  audio_trace_on_sample(5, 6, 0, 100);
  audio_trace_on_sample(5, 6, 0, 90);
  audio_trace_set_producer(2);
  // The high-water mark is never reset between tests, so this occupancy must exceed what other
  // tests here report (8192 at most). A smaller figure could pass or fail depending on which tests
  // ran before.
  audio_trace_on_sample(5, 6, 0, 7000000);
  audio_trace_set_producer(0);
  audio_trace_on_sample(5, 6, 0, 3);
  EXPECT_EQ(d(kAtProduced), 4u);
  EXPECT_EQ(d(kAtProducedCatchUp), 2u);
  EXPECT_EQ(d(kAtProducedAudio), 1u);
  // Two 32-bit values are packed in one counter, so a difference of two readings would mean
  // nothing. The last occupancy is 3, from the fourth sample, while the mark stays at the third's
  // 7000000.
  uint64_t occ = AudioTraceDelta::Now(kAtOccupancy);
  EXPECT_EQ(uint32_t(occ), 7000000u) << "high-water mark in the low half";
  EXPECT_EQ(uint32_t(occ >> 32), 3u) << "last occupancy in the high half";

  // Of these five calls only the consume one leaves an event, with its occupancy 40 as arg. The
  // others move counters alone: 17 + 3 gives the 20 missing frames, and the priming call's 36
  // becomes the last occupancy.
  uint64_t first = EventCount();
  audio_trace_on_consume(123, 600, 40);
  audio_trace_on_fast_forward_discard(11, 39);
  audio_trace_on_output_underflow(38, 17);
  audio_trace_on_output_underflow(37, 3);
  audio_trace_on_output_priming(36);
  EXPECT_EQ(d(kAtConsumeCalls), 1u);
  EXPECT_EQ(d(kAtConsumed), 600u);
  EXPECT_EQ(d(kAtFastForward), 11u);
  EXPECT_EQ(d(kAtUnderflows), 2u);
  EXPECT_EQ(d(kAtMissingFrames), 20u);
  EXPECT_EQ(d(kAtPriming), 1u);
  EXPECT_EQ(uint32_t(AudioTraceDelta::Now(kAtOccupancy) >> 32), 36u);
  std::vector<AudioTraceEvent> ev = EventsFrom(first);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, 3);
  EXPECT_EQ(ev[0].arg, 40u);
  EXPECT_GE(audio_trace_consume_quantum(), 600u);
  uint64_t produced = 0, consumed = 0;
  // The clocks are absolute and must match the raw counters exactly, which is why they are
  // compared with Now and not with the delta.
  audio_trace_sample_clocks(&produced, &consumed);
  EXPECT_EQ(produced, AudioTraceDelta::Now(kAtProduced));
  EXPECT_EQ(consumed, AudioTraceDelta::Now(kAtConsumed));

  // Every register write becomes an event, including the zero write to $4C that starts no key-on.
  // The key-on under test is therefore the second event, ev[1].
  first = EventCount();
  audio_trace_on_reg_write(0x4C, 0);
  audio_trace_on_reg_write(0x4C, 0x01);
  audio_trace_on_reg_write(0x5C, 0x01);
  EXPECT_EQ(d(kAtRegWrites), 3u);
  EXPECT_EQ(d(kAtKeyOns), 1u) << "only a non-zero write to $4C keys on";
  ev = EventsFrom(first);
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].kind, 1);
  EXPECT_EQ(ev[1].reg, 0x4C);
  EXPECT_EQ(ev[1].value, 1);

  // The first argument comes back as a flag (7 gives 1, 0 gives 0), and kAtPaceFlag holds that of
  // the latest call. The second argument is summed whatever the flag is: 100 + 50 = 150.
  EXPECT_EQ(audio_trace_on_pace(7, 100), 1);
  EXPECT_EQ(audio_trace_on_pace(0, 50), 0);
  EXPECT_EQ(d(kAtPaceSum), 150u);
  EXPECT_EQ(d(kAtPaceCalls), 2u);
  EXPECT_EQ(AudioTraceDelta::Now(kAtPaceFlag), 0u);
  // The first argument chooses the sum that grows: non-zero adds the 1000 to the frame sum, zero
  // adds the 24 to the access sum.
  audio_trace_on_guest_sync(1, 1000);
  audio_trace_on_guest_sync(0, 24);
  EXPECT_EQ(d(kAtSyncFrame), 1000u);
  EXPECT_EQ(d(kAtSyncAccess), 24u);
}

// A beam position with recognisable values. The line of -1 has to come out as 0xFFFF, since the
// event keeps the scanline in 16 unsigned bits.
void ProbeAt(int16_t *line, uint16_t *h, uint64_t) {
  *line = -1;
  *h = 1364;
}

// Kinds in the expected list: 4 is a CPU write, 8 its application, 5 an SPC700 read, 6 an SPC700
// write, 7 a CPU read. Reads and SPC700 writes without news are left out of the ring. The read and
// write totals still count them, so polling remains visible in the statistics: 1002 SPC700 reads
// counted, 2 recorded.
TEST(AudioTrace, PortEventsAreRecordedOnlyWhenTheyCarryNews) {
  audio_trace_set_beam_probe(ProbeAt);
  snes_frame_counter = 4242;
  AudioTraceDelta d;
  uint64_t first = PortTotal();
  // The SPC700 polls port 1 a thousand times without news.
  audio_trace_on_cpu_port_write(1, 0xAA);
  // Applying the value makes it pending, so the first of the 1000 polls is recorded and the other
  // 999 are only counted.
  audio_trace_on_cpu_port_apply(1, 0xAA);
  for (int i = 0; i < 1000; i++) audio_trace_on_spc_port_read(1, 0xAA);
  // The same value applied again is news for the next read.
  audio_trace_on_cpu_port_apply(5, 0xAA);  // port 5 is port 1
  audio_trace_on_spc_port_read(1, 0xAA);
  audio_trace_on_spc_port_read(1, 0xAA);
  // The SPC700 writes port 2 twice with one value; the CPU reads it on.
  audio_trace_on_spc_port_write(2, 0x33);
  // Counted but not recorded, because the port already holds 0x33. Together with the third write
  // below this gives three writes counted against a single kind-6 event.
  audio_trace_on_spc_port_write(2, 0x33);
  audio_trace_on_cpu_port_read(2, 0x33);
  audio_trace_on_cpu_port_read(2, 0x33);
  audio_trace_on_spc_port_write(2, 0x33);  // unchanged, but makes the next CPU read fresh
  audio_trace_on_cpu_port_read(2, 0x33);
  // No SPC700 write precedes this read. It is recorded only because 0x34 differs from the 0x33
  // read last, which makes three recorded CPU reads out of five.
  audio_trace_on_cpu_port_read(2, 0x34);   // a changed value is news by itself

  std::vector<AudioTracePortEvent> ev = PortEventsFrom(first);
  std::vector<std::pair<int, int>> kinds;  // kind, port
  for (const AudioTracePortEvent &e : ev) kinds.push_back({e.kind, e.port});
  const std::vector<std::pair<int, int>> want = {{4, 1}, {8, 1}, {5, 1}, {8, 1}, {5, 1}, {6, 2},
                                                 {7, 2}, {7, 2}, {7, 2}};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(d(kAtSpcPortReads), 1002u);
  EXPECT_EQ(d(kAtSpcPortReadsRecorded), 2u);
  EXPECT_EQ(d(kAtSpcPortWrites), 3u);
  EXPECT_EQ(d(kAtCpuPortReadsRecorded), 3u);
  EXPECT_EQ(d(kAtCpuPortWrites), 1u);
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0].frame, 4242u);
  EXPECT_EQ(ev[0].scanline, 0xFFFF);
  EXPECT_EQ(ev[0].hclock, 1364);
  EXPECT_EQ(ev[0].value, 0xAA);
  // No sample is produced during this test, so the stamp on the first event still equals the
  // current produced count.
  EXPECT_EQ(ev[0].sample, AudioTraceDelta::Now(kAtProduced));
  // The probe and the frame counter are process-wide. Left in place, they would stamp the events
  // of later tests.
  audio_trace_set_beam_probe(nullptr);
  snes_frame_counter = 0;
}

// A value counts as lost when another is applied before the SPC700 has read it: {1, 2, 3} loses 1
// and 2. A pending zero is not counted, so {0, 5} loses nothing and {1, 0, 2} gives one and not
// two.
TEST(AudioTrace, OverwrittenUnreadPortValuesAreCountedPerPort) {
  struct Case {
    int port;
    std::vector<uint8_t> applies;  // applied before the SPC700 reads
    uint64_t overwritten;
  } cases[] = {{0, {1, 2}, 1}, {0, {1, 0, 2}, 1}, {3, {0, 5}, 0}, {2, {9}, 0}, {1, {1, 2, 3}, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.port);
    // The previous case may have left its closing 7 pending on this same port, as the two port 0
    // cases do. This read clears it; otherwise the first apply below would be counted as one more
    // loss.
    audio_trace_on_spc_port_read(c.port, 0);  // no pending value to begin with
    AudioTraceDelta d;
    for (uint8_t v : c.applies) audio_trace_on_cpu_port_apply(c.port, v);
    audio_trace_on_spc_port_read(c.port, c.applies.back());
    audio_trace_on_cpu_port_apply(c.port, 7);  // after the read: not overwritten
    // The four counters lie side by side, one per port. Checking all of them also catches a loss
    // booked to the wrong port.
    for (int p = 0; p < 4; p++) EXPECT_EQ(d(kAtOverwrittenPending + p), p == c.port ? c.overwritten : 0u) << p;
  }
}

TEST(AudioTrace, RingsWrapAndReadersStartAtTheOldestRetained) {
  CloseRun();
  // Writes 100 frames more than the window holds, so frames 0 to 99 are overwritten even when this
  // test runs alone. The right channel is the complement of the left, which exposes swapped
  // channels: frame 100 holds 100 and -101.
  for (uint32_t i = 0; i < kAudioTraceWindow + 100; i++) audio_trace_on_sample(int16_t(i), int16_t(~i), 0, 0);
  uint64_t oldest = 0, total = 0;
  int16_t pcm[2 * 4];
  ASSERT_EQ(audio_trace_copy_pcm(0, 0, nullptr, &oldest, &total), 0u);
  EXPECT_EQ(oldest, total - kAudioTraceWindow);
  // The newest frame holds 65,635; the oldest retained one 65,535 earlier.
  EXPECT_EQ(audio_trace_copy_pcm(oldest, 4, pcm, nullptr, nullptr), 4u);
  EXPECT_EQ(pcm[0], 100);
  EXPECT_EQ(pcm[1], int16_t(~100));
  EXPECT_EQ(pcm[6], 103);
  // The PCM reader returns nothing for a start below the window, unlike the port-event reader
  // further down, which moves such a start up to the oldest event. A caller reading PCM must
  // therefore ask for the oldest index first.
  EXPECT_EQ(audio_trace_copy_pcm(oldest - 1, 4, pcm, nullptr, nullptr), 0u) << "below the window";
  EXPECT_EQ(audio_trace_copy_pcm(total - 2, 4, pcm, nullptr, nullptr), 2u) << "only what exists";
  EXPECT_EQ(audio_trace_copy_pcm(total + 1, 4, pcm, nullptr, nullptr), 0u);
  EXPECT_EQ(audio_trace_copy_pcm(total, 4, nullptr, &oldest, &total), 0u);

  // The port argument runs far past 3 and only its low two bits count, so i = 10 lands on port 2.
  // These writes also enter the general event ring, which is why that ring has certainly wrapped
  // by the time it is checked below.
  for (uint32_t i = 0; i < kAudioTracePortEvents + 10; i++) audio_trace_on_cpu_port_write(int(i), uint8_t(i));
  uint64_t port_oldest = 0, port_total = 0;
  std::vector<AudioTracePortEvent> ev(8);
  int n = audio_trace_copy_port_events(0, 8, ev.data(), &port_oldest, &port_total);
  ASSERT_EQ(n, 8);
  EXPECT_EQ(port_oldest, port_total - kAudioTracePortEvents) << "a first index below the oldest starts there";
  // The last write was i = 65,545; the oldest retained is i = 10 (port 2).
  EXPECT_EQ(ev[0].port, 2);
  EXPECT_EQ(ev[0].value, 10);
  EXPECT_EQ(ev[1].value, 11);
  EXPECT_EQ(audio_trace_copy_port_events(port_total - 3, 8, ev.data(), nullptr, nullptr), 3);
  EXPECT_EQ(audio_trace_copy_port_events(port_total, 8, ev.data(), nullptr, nullptr), 0);

  uint64_t ev_oldest = 0;
  std::vector<AudioTraceEvent> events(2);
  audio_trace_copy_events(0, 2, events.data(), &ev_oldest);
  EXPECT_EQ(ev_oldest, EventCount() - kAudioTraceEvents);
  // Starts at 1 so that the expected 0 can only come from the call. Zero means the snapshot ring
  // has not wrapped yet.
  uint64_t snaps_oldest = 1;
  AudioTraceSnap snap;
  EXPECT_EQ(audio_trace_copy_snaps(0, 1, &snap, &snaps_oldest), 1) << "the first sample took a snapshot";
  EXPECT_EQ(snaps_oldest, 0u);
}

// substr throws when the start lies past the end, so callers assert the file size first.
std::string Bytes(const std::string &s, size_t at, size_t n) { return s.substr(at, n); }

// The ten samples are 100 to 109 on the left and their negatives on the right. Starting at total -
// 4 gives sample 6, so the three dumped frames are 106, 107 and 108.
TEST(AudioTrace, WavDumpWritesTheHeaderAndTheRetainedFrames) {
  CloseRun();
  for (int i = 0; i < 10; i++) audio_trace_on_sample(int16_t(100 + i), int16_t(-100 - i), 0, 0);
  skvtest::TempDir dir;
  uint64_t total = AudioTraceDelta::Now(kAtProduced);
  uint64_t first = 0, count = 0;
  ASSERT_EQ(audio_trace_dump_wav(dir.file("a.wav").c_str(), int64_t(total - 4), 3, &first, &count), 0);
  EXPECT_EQ(first, total - 4);
  EXPECT_EQ(count, 3u);
  std::string wav = skvtest::ReadText(dir.file("a.wav"));
  // Little-endian fields: 12 data bytes are 3 frames of 2 channels at 2 bytes, and the RIFF size
  // is 36 + 12 = 48. The rate 0x7D28 is 32040 Hz, and the byte rate 0x1F4A0 is 32040 x 4 = 128160.
  const unsigned char want[44] = {'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16,  0,   0,   0,   1,  0, 2, 0, 0x28, 0x7D, 0, 0, 0xA0, 0xF4, 0x01, 0,
                                  4,   0,   16,  0,   'd', 'a', 't', 'a', 12, 0, 0, 0};
  ASSERT_EQ(wav.size(), 44u + 12u);
  EXPECT_EQ(Bytes(wav, 0, 44), std::string(reinterpret_cast<const char *>(want), 44));
  int16_t frames[6];
  memcpy(frames, wav.data() + 44, 12);
  EXPECT_EQ(frames[0], 106);
  EXPECT_EQ(frames[1], -106);
  EXPECT_EQ(frames[4], 108);

  // Negative first: the oldest; a first past the total: nothing.
  ASSERT_EQ(audio_trace_dump_wav(dir.file("b.wav").c_str(), -1, 0, &first, &count), 0);
  // A count of 0 asks for everything up to the newest frame, so first and count must add up to the
  // total whether or not the window has wrapped.
  EXPECT_EQ(first + count, total);
  EXPECT_EQ(count, total < kAudioTraceWindow ? total : uint64_t(kAudioTraceWindow));
  ASSERT_EQ(audio_trace_dump_wav(dir.file("c.wav").c_str(), int64_t(total + 50), 0, &first, &count), 0);
  EXPECT_EQ(first, total);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(skvtest::ReadText(dir.file("c.wav")).size(), 44u);
}

TEST(AudioTrace, WavDumpFailuresReportAndLeaveNoFile) {
  skvtest::TempDir dir;
  // Both start at 9 so that the zeros expected below prove that a failed dump resets them and does
  // not leave them untouched.
  uint64_t first = 9, count = 9;
  EXPECT_EQ(audio_trace_dump_wav(nullptr, 0, 0, &first, &count), -1);
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);

  std::string missing = dir.file("no/such/dir.wav");
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav(missing.c_str(), -1, 0, &first, &count), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_trace_dump_wav: cannot open " + missing + ": No such file or directory\n");

  // A full device: the writes fail and are told, and the device stays.
  CloseRun();
  audio_trace_on_sample(1, 1, 0, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("/dev/full", -1, 0, &first, &count), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio_trace_dump_wav: write failed for /dev/full: No space left on device\n");
  struct stat st;
  // The clean-up after a failed write must not unlink a device node. lstat looks at the name
  // itself, which matters again for the link below, where stat would report the device behind it.
  ASSERT_EQ(lstat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
  // A link at the name is refused, not written through.
  std::string full = dir.file("full.wav");
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav(full.c_str(), -1, 0, &first, &count), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio_trace_dump_wav: cannot open " + full + ": a symbolic link is there, and it is not followed\n");
  EXPECT_EQ(lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Each probe keeps a count, then a sum of squares at +1 and a peak at +2. The shadow probe adds
// the mean over both channels, (9 + 16) / 2 = 12.5; the single-value ones add 4 and 0.25. Sums are
// compared with their value beforehand, and peaks only from below, since an earlier call may have
// set a higher one.
TEST(AudioTrace, AccuracyProbesAccumulateAndKeepTheFirstBrrMismatch) {
  AudioTraceDelta d;
  uint64_t before[kAudioTraceStats];
  audio_trace_get_stats(before);
  // The statistics array is made of 64-bit integers, and some slots carry the bit pattern of a
  // double. A plain conversion would turn the pattern into a huge number, so the bytes are copied.
  auto as_double = [](uint64_t bits) {
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
  };
  double base = as_double(before[kAtShadowDiv + 1]);
  EXPECT_DOUBLE_EQ(audio_trace_on_shadow_div(3, -4), base + 12.5);
  EXPECT_DOUBLE_EQ(audio_trace_on_faithful_div(-2), as_double(before[kAtFaithfulDiv + 1]) + 4);
  EXPECT_DOUBLE_EQ(audio_trace_on_echo_div(0.5), as_double(before[kAtEchoDiv + 1]) + 0.25);
  EXPECT_EQ(d(kAtShadowDiv), 1u);
  EXPECT_EQ(d(kAtFaithfulDiv), 1u);
  EXPECT_EQ(d(kAtEchoDiv), 1u);
  uint64_t now[kAudioTraceStats];
  audio_trace_get_stats(now);
  EXPECT_GE(as_double(now[kAtShadowDiv + 2]), 4.0);
  EXPECT_GE(as_double(now[kAtFaithfulDiv + 2]), 2.0);

  EXPECT_EQ(audio_trace_on_brr_compare(1, 2, 3, 77, 77, 4, 5), 77) << "equal values are no mismatch";
  // The compare returns the second of the two samples. This first mismatch fixes the record
  // checked below; the later pair 5 and 6 is counted but must not replace it. The peak is the
  // larger difference, |100 - (-200)| = 300, scaled by 32768. The record lasts for the process, so
  // no earlier test may produce a mismatch.
  EXPECT_EQ(audio_trace_on_brr_compare(0xBEEF, 0x12, 0x34, 100, -200, -7, 9), -200);
  EXPECT_EQ(audio_trace_on_brr_compare(1, 1, 1, 5, 6, 1, 1), 6);
  EXPECT_EQ(d(kAtBrrCompare), 3u);
  audio_trace_get_stats(now);
  EXPECT_DOUBLE_EQ(as_double(now[kAtBrrCompare + 2]), 300.0 / 32768.0);
  // The record is laid over consecutive statistics slots: a 4-byte flag, a 2-byte value at 4,
  // single bytes at 6 and 7, then four 32-bit values from 8, 24 bytes in all.
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&now[kAtBrrFirstMismatch]);
  int32_t flag, rest[4];
  uint16_t a1;
  memcpy(&flag, p, 4);
  memcpy(&a1, p + 4, 2);
  memcpy(rest, p + 8, 16);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(a1, 0xBEEF);
  EXPECT_EQ(p[6], 0x12);
  EXPECT_EQ(p[7], 0x34);
  EXPECT_EQ(rest[0], 100);
  EXPECT_EQ(rest[1], -200);
  EXPECT_EQ(rest[2], -7);
  EXPECT_EQ(rest[3], 9);
}

TEST(AudioTrace, WallClocksAreMonotonic) {
  uint64_t ms = audio_trace_wall_ms(), ns = audio_trace_wall_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The millisecond tick is a coarse clock (a few milliseconds per step).
  EXPECT_GE(audio_trace_wall_ms(), ms + 15);
  EXPECT_LE(audio_trace_wall_ms(), ms + 30000);
  EXPECT_GE(audio_trace_wall_ns(), ns + 30000000);
}

// The statistics switch is read once, at the first snapshot of a process:
// each mode runs in a fresh process of its own.
class AudioTraceStatsLine : public ::testing::Test {
 protected:
  // In this style the death-test child executes the test binary anew and runs only the current
  // test. A merely forked child would inherit a switch that earlier tests had already caused to be
  // read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

const char kHeader[] =
    "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater prod_cpu "
    "prod_audio missing_frames priming\n";

TEST_F(AudioTraceStatsLine, OffPrintsNothing) {
  for (const char *value : {"", "0"}) {
    EXPECT_EXIT(
        {
          setenv("DIDEDIRORO_AUDIO_STATS", value, 1);
          audio_trace_on_sample(1, 1, 0, 5);
          fflush(stderr);
          _exit(3);
        },
        testing::ExitedWithCode(3), "^$");
  }
}

// The snapshots' clock in these cases: it moves only when the test says.
uint64_t s_snapshot_now = 5000;
// Time starts at 5000 in every fresh child and advances only by assignment, so whether a second
// snapshot is due never depends on how fast the machine is.
uint64_t SnapshotNow() { return s_snapshot_now; }

TEST_F(AudioTraceStatsLine, OnePrintsTheHeaderAndALineToStandardError) {
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_AUDIO_STATS", "1", 1);
        audio_trace_set_snapshot_clock_for_test(SnapshotNow);
        audio_trace_on_sample(1, 1, 0, 5);
        audio_trace_on_sample(1, 1, 0, 6);  // within the second: no line
        _exit(3);
      },
      testing::ExitedWithCode(3), "^# ms produced consumed[^\n]*priming\n[0-9]+ 1 0 0 0 0 0 0 5 5 0 0 0 0\n$");
}

// Two snapshots a second apart into a file that already holds a line.
int AppendTwoSnapshots(const std::string &path) {
  // The variable and the clock must both be set before the first sample, which takes the first
  // snapshot. The result is the child's exit status: 3 when the file is as expected, 4 when not.
  // On 4 the text also goes to standard error, where the caller's empty-output pattern fails and
  // shows it.
  setenv("DIDEDIRORO_AUDIO_STATS", path.c_str(), 1);
  audio_trace_set_snapshot_clock_for_test(SnapshotNow);
  audio_trace_on_sample(1, 1, 1, 8192);
  s_snapshot_now += 1000;
  audio_trace_on_sample(1, 1, 0, 7);
  std::string text = skvtest::ReadText(path);
  const size_t header = sizeof kHeader - 1;
  // The 8 skips "earlier" and its newline, so a ends the first statistics line and b the second.
  // Requiring b to be the last character rules out a third line or a repeated header. In the
  // second line the occupancy falls to 7 while the high-water column stays at 8192.
  size_t a = text.find('\n', 8 + header);
  size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
  bool ok = text.compare(0, 8, "earlier\n") == 0 && text.compare(8, header, kHeader) == 0 &&
            b == text.size() - 1 && text.find(" 1 0 1 0 1 0 0 8192 8192 0 0 0 0\n") != std::string::npos &&
            text.find(" 2 0 1 0 1 0 0 7 8192 0 0 0 0\n") != std::string::npos;
  if (!ok) fprintf(stderr, "%s", text.c_str());
  return ok ? 3 : 4;
}

TEST_F(AudioTraceStatsLine, APathIsAppendedToWithTheHeaderOnce) {
  skvtest::TempDir dir;
  std::string path = dir.file("stats.txt");
  ASSERT_TRUE(skvtest::WriteFileBytes(path, "earlier\n", 8));
  // The child runs the test again, its own folder with it: it removes
  // that folder before it ends.
  EXPECT_EXIT(
      {
        const int rc = AppendTwoSnapshots(path);
        std::filesystem::remove_all(dir.path());
        _exit(rc);
      },
      testing::ExitedWithCode(3), "^$");
}

// A statistics file whose write fails is told once and keeps what earlier
// runs wrote to it, without a cut line of this run.
TEST_F(AudioTraceStatsLine, AFailedWriteIsToldAndTakesBackThisRunsLines) {
  // The fault is active before the first sample. The clock then moves a full second, so another
  // snapshot falls due after the failure; the pattern allows just one message.
  skvtest::TempDir dir;
  std::string path = dir.file("stats.txt");
  ASSERT_TRUE(skvtest::WriteFileBytes(path, "earlier\n", 8));
  EXPECT_EXIT(
      {
        skvtest::InstallFsFault(skvtest::FsFault::kShortWrite, "stats.txt");
        setenv("DIDEDIRORO_AUDIO_STATS", path.c_str(), 1);
        audio_trace_set_snapshot_clock_for_test(SnapshotNow);
        audio_trace_on_sample(1, 1, 1, 8192);
        s_snapshot_now += 1000;
        audio_trace_on_sample(1, 1, 0, 7);
        const int rc = skvtest::ReadText(path) == "earlier\n" ? 3 : 4;
        std::filesystem::remove_all(dir.path());
        _exit(rc);
      },
      testing::ExitedWithCode(3),
      "^\\[audio_stats\\] cannot write '[^']*/stats.txt': File too large; what this run added to it was taken "
      "back\n$");
}

// The statistics are an output the run was asked for: a file that cannot
// be opened leaves them off, told, and fails the run.
TEST_F(AudioTraceStatsLine, AnUnopenablePathLeavesTheOutputOffAndFailsTheRun) {
  // The failure must appear in two places: as a line on standard error and as the run's recorded
  // output failure. A missing or different reason ends the child with 0, which the expected status
  // 3 turns into a test failure.
  EXPECT_EXIT(
      {
        setenv("DIDEDIRORO_AUDIO_STATS", "/nonexistent-dir/stats.txt", 1);
        audio_trace_on_sample(1, 1, 0, 5);
        const char *why = RunOutputFailure();
        _exit(why && std::string(why) == "audio_stats cannot open '/nonexistent-dir/stats.txt': No such file or directory"
                  ? 3
                  : 0);
      },
      testing::ExitedWithCode(3),
      "^\\[audio_stats\\] cannot open '/nonexistent-dir/stats.txt': No such file or directory\n$");
}

// The recording calls must leave no trace: counts stay 0 and lookups give null. The JSON part
// still names its three sections, marked disabled, and ends in a comma because it is a fragment of
// a larger object.
TEST(PpuDmaTrace, IsCompiledOutAndSaysSo) {
  ppudma_record_dma(3, 0x01, 0x7E);
  ppudma_frame_snapshot(1);
  ppudma_note_interrupt();
  ppudma_set_frame_phase(2);
  EXPECT_EQ(ppudma_frame_count(), 0u);
  EXPECT_EQ(ppudma_dma_count(), 0u);
  EXPECT_EQ(ppudma_frame_at(0), nullptr);
  EXPECT_EQ(ppudma_dma_at(0), nullptr);
  PpuDmaRecord rec[2];
  // Starts at 1 so that the 0 below shows that collect writes it even when there is nothing to
  // collect.
  int evicted = 1;
  EXPECT_EQ(ppudma_dma_collect(1, rec, 2, &evicted), 0);
  EXPECT_EQ(evicted, 0);
  skvtest::TempDir dir;
  FILE *f = fopen(dir.file("j").c_str(), "w");
  ASSERT_NE(f, nullptr);
  ppudma_dump_json(f);
  fclose(f);
  EXPECT_EQ(skvtest::ReadText(dir.file("j")),
            "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n"
            "  \"wram_probes\": {\"disabled\":true},\n"
            "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
}

}  // namespace
