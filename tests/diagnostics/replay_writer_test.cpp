// The replay writer and its thread: the replay hash against its vectors
// and its streaming form, creation bounds, admission of writes, the queue
// filling while the thread is held back, the "S" and "H" lines of each
// format, history rotation, sidecars and posted jobs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/replay_hash.h"
#include "diagnostics/replay_writer.h"
#include "support/test_support.h"
#include "replay_lines.h"
#include "writer_hold.h"

namespace {

using ovrane::diagnostics::ReplayHash;
using ovrane::diagnostics::ReplayWriter;
using ovrane::diagnostics::replay_hash;
using Format = ReplayWriter::Format;

using replaytest::Lines;

std::string Hex64(uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%016llx", (unsigned long long)v);
  return b;
}
std::string Hex32(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%08x", v);
  return b;
}

void WriteFile(const std::string &p, const std::string &text) {
  ASSERT_TRUE(skvtest::WriteFileBytes(p, text.data(), text.size()));
}

TEST(ReplayHash, PinnedVectorsAndEverySplit) {
  EXPECT_EQ(replay_hash("", 0), 0xb8cb396de59eab6aull);
  EXPECT_EQ(replay_hash("abc", 3), 0x4d406d7a5eb2181bull);
  // Two whole words and a one-byte tail: passes through the word step.
  EXPECT_EQ(replay_hash("abcdefghijklmnopq", 17), 0x9a92ea8fcfa23298ull);
  EXPECT_EQ(replay_fnv1a32("", 0), 0x811c9dc5u);
  EXPECT_EQ(replay_fnv1a32("a", 1), 0xe40c292cu);

  std::vector<uint8_t> buf(1024);
  for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 131 + (i >> 3));
  const uint64_t whole = replay_hash(buf.data(), buf.size());
  for (size_t split = 0; split <= buf.size(); split++) {
    ReplayHash h;
    h.update(buf.data(), split);
    h.update(buf.data() + split, buf.size() - split);
    ASSERT_EQ(h.finish(), whole) << "split at " << split;
  }
  // Many short pieces, each shorter than a word, and finish mid-stream
  // leaving the state usable.
  ReplayHash h;
  size_t at = 0, step = 1;
  while (at < buf.size()) {
    size_t n = std::min(step, buf.size() - at);
    h.update(buf.data() + at, n);
    EXPECT_EQ(h.finish(), replay_hash(buf.data(), at + n));
    at += n;
    step = step % 7 + 1;
  }
  EXPECT_EQ(h.finish(), whole);
}

TEST(ReplayWriterCreate, CapacityBounds) {
  struct Case {
    Format format;
    uint64_t capacity;
    bool made;
    uint64_t ring;
  } cases[] = {
      {Format::fnv32, 136, false, 0},
      {Format::fnv32, 137, true, 137},
      {Format::rotating, 33554432, true, 33554432},
      {Format::hash64, 33554433, false, 0},
      {Format::hash64, 0, true, 33554432},
      {Format::rotating, 0, true, 16777216},
      {Format::fnv32, 0, true, 16777216},
  };
  for (const Case &c : cases) {
    auto w = ReplayWriter::create_with_capacity(c.format, c.capacity);
    ASSERT_EQ(w != nullptr, c.made) << c.capacity;
    if (w) {
      EXPECT_EQ(w->free_bytes(), c.ring - 1) << c.capacity;
      EXPECT_EQ(w->status(), 0);
      EXPECT_EQ(w->error(), nullptr);
    }
  }
  EXPECT_EQ(ReplayWriter::create(Format::hash64)->free_bytes(), 33554431u);
}

class ReplayWriterFiles : public ::testing::Test {
 protected:
  skvtest::TempDir dir;
  std::string path = dir.file("run.replay");
};

TEST_F(ReplayWriterFiles, AdmissionOfWrites) {
  const uint64_t cap = 1137;
  std::vector<uint8_t> big(cap - 136, 0x5a);
  // Largest payload into an empty ring, then one byte more.
  {
    auto w = ReplayWriter::create_with_capacity(Format::fnv32, cap);
    ASSERT_TRUE(w->begin(path, "", {}, {}));
    w->drain();
    EXPECT_TRUE(w->snapshot(big.data(), cap - 137, 'K'));
    w->drain();
    EXPECT_FALSE(w->snapshot(big.data(), cap - 136, 'K'));
    EXPECT_EQ(w->status(), ReplayWriter::invalid_write);
    EXPECT_STREQ(w->error(), "invalid or oversized replay write");
    // Sticky: a small write is refused too, and shutdown reports it twice.
    EXPECT_FALSE(w->line("x\n"));
    EXPECT_STREQ(w->shutdown(), "invalid or oversized replay write");
    EXPECT_STREQ(w->shutdown(), "invalid or oversized replay write");
  }
  // Each write that needs a begun replay refuses before begin; remove does not.
  const std::vector<std::function<bool(ReplayWriter &)>> before_begin = {
      [](ReplayWriter &w) { return w.snapshot("a", 1, 'K'); },
      [](ReplayWriter &w) { return w.snapshot_raw("a", 1); },
      [](ReplayWriter &w) { return w.line("a"); },
      [](ReplayWriter &w) { return w.frame(1, nullptr, 0); },
      [](ReplayWriter &w) { return w.end(); },
  };
  for (size_t i = 0; i < before_begin.size(); i++) {
    auto w = ReplayWriter::create_with_capacity(Format::fnv32, cap);
    EXPECT_FALSE(before_begin[i](*w)) << i;
    EXPECT_EQ(w->status(), ReplayWriter::invalid_write) << i;
  }
  {
    auto w = ReplayWriter::create_with_capacity(Format::fnv32, cap);
    EXPECT_TRUE(w->remove(dir.file("absent")));
    ASSERT_TRUE(w->begin(path, "", {}, {}));
    EXPECT_TRUE(w->end());
    EXPECT_FALSE(w->end());
    EXPECT_EQ(w->status(), ReplayWriter::invalid_write);
  }
  // Frame arguments: too many parts, null parts with a count, a changed
  // part with null data.
  ReplayWriter::Part p13[13] = {};
  ReplayWriter::Part null_data[1] = {{nullptr, 4, false}};
  ReplayWriter::Part null_unchanged[1] = {{nullptr, 4, true}};
  struct FrameCase {
    const ReplayWriter::Part *parts;
    unsigned count;
    bool accepted;
  } frames[] = {{p13, 13, false}, {nullptr, 1, false}, {null_data, 1, false}, {null_unchanged, 1, true}, {p13, 12, true}};
  for (const FrameCase &c : frames) {
    auto w = ReplayWriter::create_with_capacity(Format::fnv32, cap);
    ASSERT_TRUE(w->begin(path, "", {}, {}));
    EXPECT_EQ(w->frame(9, c.parts, c.count), c.accepted) << c.count;
    EXPECT_EQ(w->status(), c.accepted ? 0 : ReplayWriter::invalid_write) << c.count;
  }
}

TEST_F(ReplayWriterFiles, QueueFullWhileHeldBackClearsByItself) {
  diagtest::WriterHold hold;
  auto w = ReplayWriter::create_with_capacity(Format::fnv32, 2000);
  ASSERT_TRUE(w->begin(path, "", {}, {}));
  std::string row(100, 'r');
  row.back() = '\n';
  int accepted = 0;
  while (w->line(row)) accepted++;
  EXPECT_GT(accepted, 3);
  EXPECT_EQ(w->status(), ReplayWriter::queue_full);
  EXPECT_STREQ(w->error(), "replay disk writer fell behind; bounded queue full");
  // No further write: the thread catches up and the report ends.
  hold.Release();
  w->drain();
  EXPECT_EQ(w->status(), 0);
  EXPECT_EQ(w->error(), nullptr);
  // shutdown never reports queue_full, and writes everything queued.
  EXPECT_TRUE(w->end());
  EXPECT_EQ(w->shutdown(), nullptr);
  EXPECT_EQ(w->shutdown(), nullptr);
  EXPECT_EQ(Lines(skvtest::ReadText(path)).size(), size_t(accepted));
}

TEST_F(ReplayWriterFiles, ShutdownWritesWhatIsStillQueued) {
  diagtest::WriterHold hold;  // released by the shutdown alone
  auto w = ReplayWriter::create(Format::fnv32);
  ASSERT_TRUE(w->begin(path, "HEAD\n", {}, {}));
  for (int i = 0; i < 50; i++) ASSERT_TRUE(w->line("I " + std::to_string(i) + "\n"));
  EXPECT_EQ(w->shutdown(), nullptr);  // no end: the thread closes the files
  auto lines = Lines(skvtest::ReadText(path));
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "HEAD");
  EXPECT_EQ(lines[50], "I 49");
}

TEST_F(ReplayWriterFiles, CheckpointLinesPerFormat) {
  struct Case {
    Format format;
    const char *sidecar;
    const char *empty_line;
  } cases[] = {
      {Format::hash64, ".state", "S 0 0 b8cb396de59eab6a Q"},
      {Format::rotating, ".sav", "S 0 0 811c9dc5"},
      {Format::fnv32, ".sav", "S 0 0 811c9dc5"},
  };
  for (const Case &c : cases) {
    skvtest::TempDir d;
    std::string path = d.file("run.replay");
    auto w = ReplayWriter::create(c.format);
    ASSERT_TRUE(w->begin(path, "", {}, {}));
    ASSERT_TRUE(w->snapshot("", 0, 'Q'));
    ASSERT_TRUE(w->snapshot("hello", 5, 'K'));
    ASSERT_TRUE(w->snapshot_raw("abc", 3));
    ASSERT_TRUE(w->snapshot("zz", 2, 'K'));
    // A new begin restarts the offsets.
    std::string second = path + "2";
    ASSERT_TRUE(w->begin(second, "", {}, {}));
    ASSERT_TRUE(w->snapshot("wxyz", 4, 'K'));
    ASSERT_TRUE(w->end());
    ASSERT_EQ(w->shutdown(), nullptr);
    auto lines = Lines(skvtest::ReadText(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.empty_line);
    std::string h5 = c.format == Format::hash64 ? Hex64(replay_hash("hello", 5)) + " K" : Hex32(replay_fnv1a32("hello", 5));
    std::string h2 = c.format == Format::hash64 ? Hex64(replay_hash("zz", 2)) + " K" : Hex32(replay_fnv1a32("zz", 2));
    EXPECT_EQ(lines[1], "S 0 5 " + h5);
    EXPECT_EQ(lines[2], "S 8 2 " + h2);
    EXPECT_EQ(skvtest::ReadText(path + c.sidecar), "helloabczz");
    EXPECT_EQ(Lines(skvtest::ReadText(second)), std::vector<std::string>{"S 0 4 " + (c.format == Format::hash64 ? Hex64(replay_hash("wxyz", 4)) + " K" : Hex32(replay_fnv1a32("wxyz", 4)))});
  }
}

TEST_F(ReplayWriterFiles, FrameLinesCacheUnchangedParts) {
  struct Case {
    Format format;
    bool wide;
  } cases[] = {{Format::hash64, true}, {Format::rotating, true}, {Format::fnv32, false}};
  for (const Case &c : cases) {
    auto hex = [&](const char *s) {
      return c.wide ? Hex64(replay_hash(s, strlen(s))) : Hex32(replay_fnv1a32(s, strlen(s)));
    };
    const std::string zero = c.wide ? "0000000000000000" : "00000000";
    skvtest::TempDir d;
    std::string path = d.file("run.replay");
    auto w = ReplayWriter::create(c.format);
    ASSERT_TRUE(w->begin(path, "", {}, {}));
    ReplayWriter::Part same[2] = {{nullptr, 0, true}, {nullptr, 0, true}};
    ReplayWriter::Part fresh[2] = {{"ab", 2, false}, {"", 0, false}};
    ReplayWriter::Part mixed[2] = {{nullptr, 0, true}, {"cd", 2, false}};
    ASSERT_TRUE(w->frame(1, same, 2));
    ASSERT_TRUE(w->frame(2, fresh, 2));
    ASSERT_TRUE(w->frame(3, mixed, 2));
    ASSERT_TRUE(w->frame(4, same, 2));
    ASSERT_TRUE(w->frame(5, nullptr, 0));
    // A begin forgets the cached hashes.
    ASSERT_TRUE(w->begin(path + "2", "", {}, {}));
    ASSERT_TRUE(w->frame(6, same, 1));
    ASSERT_EQ(w->shutdown(), nullptr);
    auto lines = Lines(skvtest::ReadText(path));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "H 1 " + zero + " " + zero);
    EXPECT_EQ(lines[1], "H 2 " + hex("ab") + " " + hex(""));
    EXPECT_EQ(lines[2], "H 3 " + hex("ab") + " " + hex("cd"));
    EXPECT_EQ(lines[3], "H 4 " + hex("ab") + " " + hex("cd"));
    EXPECT_EQ(lines[4], "H 5");
    EXPECT_EQ(skvtest::ReadText(path + "2"), "H 6 " + zero + "\n");
  }
}

// Data that wraps around the ring's end hashes as it would unwrapped.
TEST_F(ReplayWriterFiles, WrappedCheckpointsAndPartsHashAsWhole) {
  for (Format f : {Format::hash64, Format::fnv32}) {
    auto w = ReplayWriter::create_with_capacity(f, 137 + 400);
    ASSERT_TRUE(w->begin(path, "", {}, {}));
    std::vector<std::vector<uint8_t>> blobs;
    for (int i = 0; i < 12; i++) {
      std::vector<uint8_t> b(150 + i * 17);
      for (size_t k = 0; k < b.size(); k++) b[k] = uint8_t(k * 7 + i);
      w->drain();
      if (i % 2) {
        ReplayWriter::Part part{b.data(), b.size(), false};
        ASSERT_TRUE(w->frame(i, &part, 1)) << i;
      } else {
        ASSERT_TRUE(w->snapshot(b.data(), b.size(), 'K')) << i;
      }
      blobs.push_back(b);
    }
    ASSERT_EQ(w->shutdown(), nullptr);
    auto lines = Lines(skvtest::ReadText(path));
    ASSERT_EQ(lines.size(), 12u);
    uint64_t offset = 0;
    for (int i = 0; i < 12; i++) {
      const auto &b = blobs[i];
      std::string hash = f == Format::hash64 ? Hex64(replay_hash(b.data(), b.size())) : Hex32(replay_fnv1a32(b.data(), b.size()));
      if (i % 2) {
        EXPECT_EQ(lines[i], "H " + std::to_string(i) + " " + hash);
      } else {
        EXPECT_EQ(lines[i], "S " + std::to_string(offset) + " " + std::to_string(b.size()) + " " + hash +
                                (f == Format::hash64 ? " K" : ""));
        offset += b.size();
      }
    }
  }
}

TEST_F(ReplayWriterFiles, RotationKeepsTwoGenerations) {
  const char *suffixes[] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};
  WriteFile(dir.file("config.ini"), "cfg");
  for (int gen = 1; gen <= 4; gen++) {
    auto w = ReplayWriter::create(Format::rotating);
    std::string tag = std::to_string(gen);
    std::vector<ReplayWriter::Sidecar> copies = {{dir.file("config.ini"), path + ".config.ini"}};
    std::vector<ReplayWriter::Sidecar> texts = {{"mods " + tag, path + ".mods.txt"}, {"st " + tag, path + ".mods.toml"}};
    ASSERT_TRUE(w->begin(path, "DUZUDIZEVIRUZ 1\ngen " + tag + "\n", copies, texts));
    ASSERT_TRUE(w->snapshot_raw(tag.data(), tag.size()));
    ASSERT_TRUE(w->end());
    ASSERT_EQ(w->shutdown(), nullptr) << gen;
  }
  EXPECT_EQ(skvtest::ReadText(path), "DUZUDIZEVIRUZ 1\ngen 4\n");
  EXPECT_EQ(skvtest::ReadText(path + ".previous-1"), "DUZUDIZEVIRUZ 1\ngen 3\n");
  EXPECT_EQ(skvtest::ReadText(path + ".previous-2"), "DUZUDIZEVIRUZ 1\ngen 2\n");
  EXPECT_EQ(skvtest::ReadText(path + ".previous-2.sav"), "2");
  EXPECT_EQ(skvtest::ReadText(path + ".previous-2.mods.txt"), "mods 2");
  EXPECT_EQ(skvtest::ReadText(path + ".previous-1.mods.toml"), "st 3");
  EXPECT_EQ(skvtest::ReadText(path + ".previous-1.config.ini"), "cfg");
  // Five files per generation, three generations, and the source file.
  EXPECT_EQ(skvtest::ListDir(dir.path()).size(), 16u);
  for (const char *suffix : suffixes) EXPECT_TRUE(skvtest::FileExists(path + ".previous-2" + suffix)) << suffix;
}

// A foreign file at any generation fails the begin before anything moves:
// the older recordings stay too (a begin that fails must not cost one).
TEST_F(ReplayWriterFiles, RotationRefusesAForeignFile) {
  struct Case {
    const char *current;
    const char *previous1;
    const char *previous2;
  } cases[] = {
      {"a note of my own\n", nullptr, nullptr},
      {"", nullptr, nullptr},  // an empty file is no generation either
      {"DUZUDIZEVIRUZ 1\n", "DUZUDIZEVIRUZ 1 \n", nullptr},
      {"a note of my own\n", "DUZUDIZEVIRUZ 1\n", "DUZUDIZEVIRUZ 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.current);
    skvtest::TempDir d;
    std::string p = d.file("keep.replay");
    WriteFile(p, c.current);
    if (c.previous1) WriteFile(p + ".previous-1", c.previous1);
    if (c.previous2) WriteFile(p + ".previous-2", c.previous2);
    WriteFile(p + ".sav", "old sav");
    auto w = ReplayWriter::create(Format::rotating);
    ASSERT_TRUE(w->begin(p, "DUZUDIZEVIRUZ 1\n", {}, {}));
    w->drain();
    EXPECT_EQ(w->status(), ReplayWriter::write_failed);
    EXPECT_STREQ(w->shutdown(), "replay file write failed");
    EXPECT_EQ(skvtest::ReadText(p), c.current);
    EXPECT_EQ(skvtest::ReadText(p + ".sav"), "old sav");
    if (c.previous1) {
      EXPECT_EQ(skvtest::ReadText(p + ".previous-1"), c.previous1);
    }
    EXPECT_EQ(skvtest::FileExists(p + ".previous-2"), c.previous2 != nullptr);
    EXPECT_EQ(skvtest::ListDir(d.path()).size(), 2u + (c.previous1 ? 1 : 0) + (c.previous2 ? 1 : 0));
  }
}

// A generation name that cannot be built whole fails the begin before
// anything moves: a cut name would rename a sidecar onto a stranger's file.
TEST_F(ReplayWriterFiles, RotationNameTooLongMovesNothing) {
  std::string folder = dir.path();
  // Components stay below the file system's name limit, the last one with
  // room for ".previous-1.config.ini".
  while (folder.size() < 1259) {
    folder += "/" + std::string(std::min<size_t>(200, 1259 - folder.size() - 1), 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder.size();
  }
  std::string p = folder + "/" + std::string(220, 'r');
  ASSERT_EQ(p.size(), 1480u);
  WriteFile(p, "DUZUDIZEVIRUZ 1\n");
  WriteFile(p + ".config.ini", "cfg");
  auto w = ReplayWriter::create(Format::rotating);
  ASSERT_TRUE(w->begin(p, "DUZUDIZEVIRUZ 1\n", {}, {}));
  w->drain();
  EXPECT_EQ(w->status(), ReplayWriter::write_failed);
  EXPECT_EQ(skvtest::ListDir(folder).size(), 2u);
  EXPECT_EQ(skvtest::ReadText(p + ".config.ini"), "cfg");
}

TEST_F(ReplayWriterFiles, CopySidecars) {
  WriteFile(dir.file("src.ini"), std::string(20000, 'c'));
  {
    auto w = ReplayWriter::create(Format::fnv32);
    std::vector<ReplayWriter::Sidecar> copies = {
        {dir.file("missing.ini"), dir.file("out1")}, {"", dir.file("out2")}, {dir.file("src.ini"), dir.file("out3")}};
    std::vector<ReplayWriter::Sidecar> texts = {{"", dir.file("empty.txt")}};
    ASSERT_TRUE(w->begin(path, "", copies, texts));
    ASSERT_TRUE(w->end());
    EXPECT_EQ(w->shutdown(), nullptr);
    EXPECT_FALSE(skvtest::FileExists(dir.file("out1")));
    EXPECT_FALSE(skvtest::FileExists(dir.file("out2")));
    EXPECT_EQ(skvtest::ReadText(dir.file("out3")), std::string(20000, 'c'));
    EXPECT_TRUE(skvtest::FileExists(dir.file("empty.txt")));
  }
  struct Case {
    std::vector<ReplayWriter::Sidecar> copies, texts;
  } failing[] = {
      {{{dir.file("src.ini"), dir.file("nofolder/out")}}, {}},
      {{}, {{"text", dir.file("nofolder/out.txt")}}},
  };
  for (const Case &c : failing) {
    auto w = ReplayWriter::create(Format::fnv32);
    ASSERT_TRUE(w->begin(path, "", c.copies, c.texts));
    w->drain();
    EXPECT_EQ(w->status(), ReplayWriter::write_failed);
    EXPECT_FALSE(w->line("x"));
  }
  // A path that is not UTF-8 is written as its bytes.
  auto w = ReplayWriter::create(Format::fnv32);
  ASSERT_TRUE(w->begin(dir.file("bad\xff.replay"), "", {}, {}));
  w->drain();
  EXPECT_EQ(w->status(), ReplayWriter::ok);
  EXPECT_TRUE(skvtest::FileExists(dir.file("bad\xff.replay")));
}

struct JobProbe {
  int *destroyed;
  explicit JobProbe(int *d) : destroyed(d) {}
  ~JobProbe() { ++*destroyed; }
};

TEST_F(ReplayWriterFiles, PostedJobs) {
  auto w = ReplayWriter::create(Format::fnv32);
  ASSERT_TRUE(w->begin(path, "HEADER\n", {}, {}));
  ASSERT_TRUE(w->line("I 1 00000000\n"));
  ASSERT_TRUE(w->snapshot("abc", 3, 'K'));
  std::string seen, seen_sav;
  uint64_t room_in_job = 0;
  ASSERT_TRUE(w->post(
      [&] {
        seen = skvtest::ReadText(path);
        seen_sav = skvtest::ReadText(path + ".sav");
        room_in_job = w->free_bytes();
      },
      64));
  w->drain();
  EXPECT_EQ(seen, "HEADER\nI 1 00000000\nS 0 3 " + Hex32(replay_fnv1a32("abc", 3)) + "\n");
  EXPECT_EQ(seen_sav, "abc");
  // The job's header, pointer and cost stay taken while it runs, and only
  // the job's: every record before it is consumed.
  const uint64_t room = ReplayWriter::kDefaultCapacity - 1;  // one byte tells full from empty
  EXPECT_EQ(room_in_job, room - (ReplayWriter::kHeaderBytes + 8) - 64);  // header and pointer, then the cost
  EXPECT_EQ(w->free_bytes(), room);
  // An empty job or one too costly counts as queue_full, not invalid.
  EXPECT_FALSE(w->post(std::function<void()>(), 0));
  EXPECT_EQ(w->status(), ReplayWriter::queue_full);
  EXPECT_TRUE(w->line("\n"));
  EXPECT_EQ(w->status(), 0);
  EXPECT_FALSE(w->post([] {}, 16777216 - 144));
  EXPECT_EQ(w->status(), ReplayWriter::queue_full);
  w->drain();
  EXPECT_TRUE(w->post([] {}, 16777216 - 145));
  w->drain();

  // A throwing job fails the writer; the jobs behind it are destroyed unrun.
  diagtest::WriterHold hold;
  auto v = ReplayWriter::create(Format::fnv32);
  int destroyed = 0, ran = 0;
  ASSERT_TRUE(v->post([] { throw std::runtime_error("boom"); }, 0));
  for (int i = 0; i < 5; i++) {
    auto probe = std::make_shared<JobProbe>(&destroyed);
    ASSERT_TRUE(v->post([probe, &ran] { ran++; }, 0));
  }
  hold.Release();
  v->drain();
  EXPECT_EQ(v->status(), ReplayWriter::write_failed);
  EXPECT_FALSE(v->post([] {}, 0));
  EXPECT_STREQ(v->shutdown(), "replay file write failed");
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(destroyed, 5);
}

// Rings too small for a post's header and pointer, and costs that cannot
// fit (some so large that adding the header would wrap), are all refused
// as a full queue: nothing is queued, the job never runs and is destroyed,
// and the shutdown is clean.  Only a cost of 0 in a ring of 145 fits.
TEST(ReplayWriterPost, CostsThatCannotFitAreQueueFull) {
  const uint64_t capacities[] = {137, 140, 144, 145};
  const uint64_t costs[] = {0, 100, UINT64_MAX - 7, UINT64_MAX - 100};
  for (uint64_t capacity : capacities) {
    for (uint64_t cost : costs) {
      SCOPED_TRACE("capacity " + std::to_string(capacity) + ", cost " + std::to_string(cost));
      const bool fits = capacity == 145 && cost == 0;
      int ran = 0, destroyed = 0;
      {
        auto w = ReplayWriter::create_with_capacity(Format::fnv32, capacity);
        ASSERT_NE(w, nullptr);
        auto probe = std::make_shared<JobProbe>(&destroyed);
        EXPECT_EQ(w->post([probe, &ran] { ran++; }, cost), fits);
        probe.reset();
        if (!fits) {
          EXPECT_EQ(w->status(), ReplayWriter::queue_full);
          EXPECT_STREQ(w->error(), "replay disk writer fell behind; bounded queue full");
          EXPECT_EQ(w->free_bytes(), capacity - 1);
        }
        EXPECT_EQ(w->shutdown(), nullptr);
        EXPECT_EQ(ran, fits ? 1 : 0);
      }
      EXPECT_EQ(destroyed, 1);
    }
  }
}

}  // namespace
