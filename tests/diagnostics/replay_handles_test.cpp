// The plain-function replay handles: argument checks with their sticky
// texts, the permanent stop after one refused write, the sidecar lists and
// the SNES handle's size limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/replay_handles.h"
#include "support/test_support.h"
#include "writer_hold.h"

namespace {

// Drives the replay handles through their plain C functions and checks what they return, which
// error text they keep and which bytes reach the files. A test creates a handle, begins a replay,
// sends records, and destroys the handle before it reads the files, because destroy is also where
// the final error text comes out. Once a write on a begun handle fails, later calls on that handle
// are refused. The ovrane functions take the ring size from the caller, while the SNES writer has
// fixed limits on paths, texts and part sizes. Files go into a temporary folder per test.
const char kInvalid[] = "invalid or oversized replay write";
// The tests compare both texts word for word, so a changed message in the handles must be changed
// here too.
const char kQueueFull[] = "replay disk writer fell behind; bounded queue full";

// Profiles 0, 1 and 2 exist and 3 does not. A second argument of 0 is accepted where 136 is
// refused, so 0 cannot be held to the same size check. Null handles must be harmless: destroy and
// error return null, and a line is refused.
TEST(ReplayHandles, CreateProfiles) {
  EXPECT_EQ(ovrane_replay_create_profile(3, 0), nullptr);
  EXPECT_EQ(ovrane_replay_create_profile(0, 136), nullptr);
  EXPECT_EQ(ovrane_replay_destroy(nullptr), nullptr);
  EXPECT_EQ(ovrane_replay_error(nullptr), nullptr);
  EXPECT_FALSE(ovrane_replay_line(nullptr, "x"));
  for (unsigned f = 0; f < 3; f++) {
    ovrane_replay *r = ovrane_replay_create_profile(f, 0);
    ASSERT_NE(r, nullptr) << f;
    EXPECT_EQ(ovrane_replay_error(r), nullptr);
    EXPECT_EQ(ovrane_replay_destroy(r), nullptr);
  }
  ovrane_replay *r = ovrane_replay_create();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ovrane_replay_destroy(r), nullptr);
}

TEST(ReplayHandles, ArgumentChecksAreSticky) {
  skvtest::TempDir dir;
  const std::string path = dir.file("a.replay");
  uint32_t hashes[4] = {1, 2, 3, 0xdeadbeef};
  // All thirteen parts are null with size 0, which RecordsAndSidecars shows to be an accepted
  // part, so only the count can cause the refusal.
  ovrane_replay_part p13[13] = {};
  // One entry with both fields null, used once as a file to copy and once as an inline text, to
  // show that the two lists report different errors.
  ovrane_replay_sidecar none[1] = {{nullptr, nullptr}};
  struct Case {
    const char *name;
    // The lambdas capture nothing, so they convert to this plain function pointer; the test's data
    // must therefore come in as arguments, used or not.
    bool (*call)(ovrane_replay *, const std::string &, const uint32_t *, const ovrane_replay_part *,
                 const ovrane_replay_sidecar *);
    // A null list with a count of 1 gives the general begin error, while a null field inside a
    // list names the list that holds it.
    const char *text;
  } cases[] = {
      {"begin null", [](ovrane_replay *r, const std::string &p, const uint32_t *, const ovrane_replay_part *,
                        const ovrane_replay_sidecar *) { return ovrane_replay_begin(r, p.c_str(), "", "", nullptr, ""); },
       "invalid replay begin"},
      {"begin files null",
       [](ovrane_replay *r, const std::string &p, const uint32_t *, const ovrane_replay_part *,
          const ovrane_replay_sidecar *) { return ovrane_replay_begin_files(r, p.c_str(), nullptr, "", "", ""); },
       "invalid replay begin"},
      {"sidecar null", [](ovrane_replay *r, const std::string &p, const uint32_t *, const ovrane_replay_part *,
                          const ovrane_replay_sidecar *s) { return ovrane_replay_begin_with_sidecars(r, p.c_str(), "", s, 1, nullptr, 0); },
       "invalid replay sidecar"},
      {"inline null", [](ovrane_replay *r, const std::string &p, const uint32_t *, const ovrane_replay_part *,
                         const ovrane_replay_sidecar *s) { return ovrane_replay_begin_with_sidecars(r, p.c_str(), "", nullptr, 0, s, 1); },
       "invalid replay inline text"},
      {"null list", [](ovrane_replay *r, const std::string &p, const uint32_t *, const ovrane_replay_part *,
                       const ovrane_replay_sidecar *) { return ovrane_replay_begin_with_sidecars(r, p.c_str(), "", nullptr, 1, nullptr, 0); },
       "invalid replay begin"},
      {"line", [](ovrane_replay *r, const std::string &, const uint32_t *, const ovrane_replay_part *,
                  const ovrane_replay_sidecar *) { return ovrane_replay_line(r, nullptr); },
       "invalid replay line"},
      {"remove", [](ovrane_replay *r, const std::string &, const uint32_t *, const ovrane_replay_part *,
                    const ovrane_replay_sidecar *) { return ovrane_replay_remove(r, nullptr); },
       "invalid replay path"},
      {"13 parts", [](ovrane_replay *r, const std::string &, const uint32_t *, const ovrane_replay_part *p,
                      const ovrane_replay_sidecar *) { return ovrane_replay_frame_parts(r, 1, p, 13); },
       "invalid replay frame parts"},
      {"null parts", [](ovrane_replay *r, const std::string &, const uint32_t *, const ovrane_replay_part *,
                        const ovrane_replay_sidecar *) { return ovrane_replay_frame_parts(r, 1, nullptr, 1); },
       "invalid replay frame parts"},
      {"hashes", [](ovrane_replay *r, const std::string &, const uint32_t *, const ovrane_replay_part *,
                    const ovrane_replay_sidecar *) { return ovrane_replay_hashes(r, 1, nullptr); },
       "invalid replay hashes"},
      {"writer's own", [](ovrane_replay *r, const std::string &, const uint32_t *, const ovrane_replay_part *,
                          const ovrane_replay_sidecar *) { return ovrane_replay_line(r, "before begin"); },
       kInvalid},
  };
  for (const Case &c : cases) {
    // Errors are sticky, so each case needs a handle of its own; a shared one would go on
    // reporting the first case's text.
    ovrane_replay *r = ovrane_replay_create_profile(2, 0);
    EXPECT_FALSE(c.call(r, path, hashes, p13, none)) << c.name;
    EXPECT_STREQ(ovrane_replay_error(r), c.text) << c.name;
    // Every later write is refused, a valid begin too.
    EXPECT_FALSE(ovrane_replay_begin(r, path.c_str(), "", "", "", "")) << c.name;
    // The two refused calls before this destroy must not replace the first error: the text is
    // still the one from the case itself.
    EXPECT_FALSE(ovrane_replay_remove(r, path.c_str())) << c.name;
    EXPECT_STREQ(ovrane_replay_destroy(r), c.text) << c.name;
  }
}

TEST(ReplayHandles, RecordsAndSidecars) {
  skvtest::TempDir dir;
  const std::string path = dir.file("a.replay");
  ovrane_replay *r = ovrane_replay_create_profile(2, 0);
  // An empty source path means there is nothing to copy, so these 64 entries only fill the list up
  // to the accepted count.
  std::vector<ovrane_replay_sidecar> copies(64, ovrane_replay_sidecar{"", "unused"});
  std::vector<std::string> names;
  for (int i = 0; i < 3; i++) names.push_back(dir.file("text" + std::to_string(i)));
  // For inline texts the first field is the content, so an empty string here still creates an
  // empty file, unlike an empty source path in the copy list.
  ovrane_replay_sidecar texts[3] = {{"", names[0].c_str()}, {"one\n", names[1].c_str()}, {"two", names[2].c_str()}};
  ASSERT_TRUE(ovrane_replay_begin_with_sidecars(r, path.c_str(), "HDR\n", copies.data(), 64, texts, 3));
  // No parts at all still gives a record: the line holds the frame number alone, "H 5".
  ASSERT_TRUE(ovrane_replay_frame_parts(r, 5, nullptr, 0));
  const uint32_t hashes[4] = {1, 0xab, 0, 0xffffffff};
  ASSERT_TRUE(ovrane_replay_hashes(r, 7, hashes));
  // Each part is hashed on its own. Both the empty string and the null part of size 0 give
  // 811c9dc5, the FNV-1a starting value, since no byte is mixed in.
  ovrane_replay_part parts[4] = {{"a", 1, false}, {"", 0, false}, {nullptr, 0, false}, {"abc", 3, false}};
  ASSERT_TRUE(ovrane_replay_frame_parts(r, 8, parts, 4));
  ASSERT_TRUE(ovrane_replay_snapshot(r, "xy", 2));
  // Raw bytes write no S line but still move the offset. "xy" sits at 0 with 2 bytes, "z" takes
  // offset 2, and so "w" is recorded as "S 3 1".
  ASSERT_TRUE(ovrane_replay_snapshot_raw(r, "z", 1));
  ASSERT_TRUE(ovrane_replay_snapshot(r, "w", 1));
  ASSERT_TRUE(ovrane_replay_end(r));
  EXPECT_EQ(ovrane_replay_destroy(r), nullptr);
  EXPECT_EQ(skvtest::ReadText(path),
            "HDR\nH 5\nH 7 00000001 000000ab 00000000 ffffffff\nH 8 e40c292c 811c9dc5 811c9dc5 1a47e90b\n"
            "S 0 2 58637fda\nS 3 1 f20c3f36\n");
  EXPECT_TRUE(skvtest::FileExists(names[0]));
  EXPECT_EQ(skvtest::ReadText(names[0]), "");
  EXPECT_EQ(skvtest::ReadText(names[2]), "two");

  r = ovrane_replay_create_profile(2, 0);
  // The 65th entry is one more than the list may hold. The begin is refused as a whole although
  // each entry would be skipped anyway.
  copies.push_back(copies[0]);
  EXPECT_FALSE(ovrane_replay_begin_with_sidecars(r, path.c_str(), "", copies.data(), 65, nullptr, 0));
  EXPECT_STREQ(ovrane_replay_destroy(r), "invalid replay begin");

  // The two begin functions name their sidecars after the replay.
  skvtest::WriteFileBytes(dir.file("config.ini"), "cfg", 3);
  skvtest::WriteFileBytes(dir.file("state.toml"), "st", 2);
  r = ovrane_replay_create_profile(2, 0);
  const std::string b1 = dir.file("b1.replay"), b2 = dir.file("b2.replay");
  // This begin takes the configuration as text and the state as a path; begin_files below takes
  // both as paths. The second begin comes without an end, and the first replay's sidecars must
  // still be complete.
  ASSERT_TRUE(ovrane_replay_begin(r, b1.c_str(), "", "config text", dir.file("state.toml").c_str(), "mods"));
  ASSERT_TRUE(ovrane_replay_begin_files(r, b2.c_str(), "", dir.file("config.ini").c_str(), "", "mods2"));
  EXPECT_EQ(ovrane_replay_destroy(r), nullptr);
  EXPECT_EQ(skvtest::ReadText(b1 + ".config.ini"), "config text");
  EXPECT_EQ(skvtest::ReadText(b1 + ".mods.toml"), "st");
  EXPECT_EQ(skvtest::ReadText(b1 + ".mods.txt"), "mods");
  EXPECT_EQ(skvtest::ReadText(b2 + ".config.ini"), "cfg");
  EXPECT_FALSE(skvtest::FileExists(b2 + ".mods.toml"));  // empty state path: skipped
  EXPECT_EQ(skvtest::ReadText(b2 + ".mods.txt"), "mods2");
}

// One refusal for lack of room stops the handle for good, also after the
// writer thread has caught up.
TEST(ReplayHandles, QueueFullStopsTheHandle) {
  skvtest::TempDir dir;
  const std::string path = dir.file("a.replay");
  diagtest::WriterHold hold;
  // The small ring lets a few 200-byte rows fill it while the writer is held.
  ovrane_replay *r = ovrane_replay_create_profile(2, 2000);
  ASSERT_TRUE(ovrane_replay_begin(r, path.c_str(), "", "", "", ""));
  std::string row(200, 'x');
  int accepted = 0;
  while (ovrane_replay_line(r, row.c_str())) accepted++;
  EXPECT_GT(accepted, 0);
  EXPECT_STREQ(ovrane_replay_error(r), kQueueFull);
  // The thread has caught up once every accepted row is in the file.
  hold.Release();
  // Lines are stored as given, with no line feed added, and the header is empty, so the file holds
  // exactly 200 bytes for each accepted row. The refused row must leave no part of itself behind.
  EXPECT_TRUE(skvtest::PollUntil([&] { return skvtest::ReadText(path).size() == size_t(accepted) * 200; }));
  EXPECT_FALSE(ovrane_replay_line(r, "x"));
  EXPECT_FALSE(ovrane_replay_end(r));
  EXPECT_STREQ(ovrane_replay_error(r), kQueueFull);
  // Destroy still reports the full queue although the thread has written everything it was given.
  EXPECT_STREQ(ovrane_replay_destroy(r), kQueueFull);
  EXPECT_EQ(skvtest::ReadText(path).size(), size_t(accepted) * 200);
}

TEST(SnesReplayWriter, SizeLimits) {
  skvtest::TempDir dir;
  const std::string path = dir.file("s.replay");
  // 0x3FFF is 16,383 bytes, the longest accepted text, and 0x4000 is one byte more.
  const std::string mods(0x3FFF, 'm'), mods_over(0x4000, 'm');
  // A path of 1,279 bytes the writer thread can really create, in folders
  // of names short enough for the file system: a begin it cannot open would
  // fail on that thread, at a moment no check below could count on.
  std::string long_path = dir.path();
  // Each round adds 201 bytes. From a folder path of 30 bytes the lengths go 231, 432, 633, 834,
  // 1,035, 1,236; then 42 bytes are left for the last name, and 1,236 + 1 + 42 gives 1,279.
  while (1279 - long_path.size() - 1 > 220) {  // the last name and its sidecars' suffixes stay under 255
    long_path += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(long_path.c_str(), 0700), 0) << long_path;
  }
  long_path += "/" + std::string(1279 - long_path.size() - 1, 'p');
  ASSERT_EQ(long_path.size(), 1279u);
  // One byte more reaches 1,280 and must be refused by the handle, so this file is never opened.
  const std::string over_path = long_path + "p";
  // The table uses the header from its second character on, which gives 511 bytes, and from its
  // first, which gives 512.
  const std::string header_over(512, 'h'), config_over(1200, 'c');
  struct Case {
    const char *name;
    const char *path, *header, *config, *state, *mods;
    bool accepted;
  } begins[] = {
      {"mods 16,383", path.c_str(), "", "", "", mods.c_str(), true},
      {"mods 16,384", path.c_str(), "", "", "", mods_over.c_str(), false},
      {"path 1,279", long_path.c_str(), "", "", "", "", true},
      {"path 1,280", over_path.c_str(), "", "", "", "", false},
      {"header 511", path.c_str(), header_over.c_str() + 1, "", "", "", true},
      {"header 512", path.c_str(), header_over.c_str(), "", "", "", false},
      {"config 1,200", path.c_str(), "", config_over.c_str(), "", "", false},
      {"state 1,200", path.c_str(), "", "", config_over.c_str(), "", false},
      {"null mods", path.c_str(), "", "", "", nullptr, false},
  };
  for (const Case &c : begins) {
    SnesReplayWriter *w = SnesReplayWriterCreate();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SnesReplayWriterBegin(w, c.path, c.header, c.config, c.state, c.mods), c.accepted) << c.name;
    // EXPECT_STREQ matches a null pointer only with another null pointer, so an accepted begin
    // must leave no error at all, not an empty text.
    EXPECT_STREQ(SnesReplayWriterError(w), c.accepted ? nullptr : kInvalid) << c.name;
    EXPECT_STREQ(SnesReplayWriterDestroy(w), c.accepted ? nullptr : kInvalid) << c.name;
  }

  SnesReplayWriter *w = SnesReplayWriterCreate();
  // Unlike ovrane_replay_line, a null line here is refused without a stored error, which is why
  // the begin below can still succeed.
  EXPECT_FALSE(SnesReplayWriterLine(w, nullptr));
  EXPECT_EQ(SnesReplayWriterError(w), nullptr);
  ASSERT_TRUE(SnesReplayWriterBegin(w, path.c_str(), "", "", "", ""));
  // The four pointer and size pairs become the four hashes of one H line; a null part of size 0
  // and an empty one hash alike.
  ASSERT_TRUE(SnesReplayWriterFrame(w, 3, "a", 1, nullptr, 0, "", 0, "abc", 3));
  // Removing a file that does not exist is accepted and leaves the handle usable.
  ASSERT_TRUE(SnesReplayWriterRemove(w, dir.file("absent").c_str()));
  std::string remove_over(1400, 'r');
  EXPECT_FALSE(SnesReplayWriterRemove(w, remove_over.c_str()));
  EXPECT_STREQ(SnesReplayWriterError(w), kInvalid);
  EXPECT_FALSE(SnesReplayWriterEnd(w));
  // The handle's own error wins over a writer that ended cleanly.
  EXPECT_STREQ(SnesReplayWriterDestroy(w), kInvalid);
  // The frame accepted before the failure still reaches the file, although the end was refused.
  EXPECT_EQ(skvtest::ReadText(path), "H 3 e40c292c 811c9dc5 811c9dc5 1a47e90b\n");

  // 16,777,215 passes the handle's check, and is then too big for the
  // 16 MiB ring; 16,777,216 stops at the handle.
  std::vector<uint8_t> big(16777216, 1);
  for (uint64_t size : {16777215ull, 16777216ull}) {
    SnesReplayWriter *v = SnesReplayWriterCreate();
    // Each begin reuses the same path, so the handles must be destroyed one after the other.
    ASSERT_TRUE(SnesReplayWriterBegin(v, path.c_str(), "", "", "", ""));
    EXPECT_FALSE(SnesReplayWriterFrame(v, 1, big.data(), size, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_STREQ(SnesReplayWriterError(v), kInvalid);
    // Even a single byte is refused now, so it is the earlier failure and not the size that stops
    // the handle.
    EXPECT_FALSE(SnesReplayWriterSnapshot(v, big.data(), 1));
    SnesReplayWriterDestroy(v);
  }
  // The same part size fits a larger ring, so the handle forwarded it.
  ovrane_replay *r = ovrane_replay_create_profile(2, 33554432);
  ASSERT_TRUE(ovrane_replay_begin(r, path.c_str(), "", "", "", ""));
  // One byte under 16 MiB, sent through a ring of 32 MiB.
  ovrane_replay_part part{big.data(), 16777215, false};
  EXPECT_TRUE(ovrane_replay_frame_parts(r, 1, &part, 1));
  EXPECT_EQ(ovrane_replay_destroy(r), nullptr);
  EXPECT_EQ(SnesReplayWriterDestroy(nullptr), nullptr);
  EXPECT_EQ(SnesReplayWriterError(nullptr), nullptr);
}

}  // namespace
