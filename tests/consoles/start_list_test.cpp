// The start list over temporary saves folders: which states and replays
// are listed, their order, thumbnails and build match, and the hand-over
// through the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "consoles/start_list.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_select.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Appends the value lowest byte first, so 12 becomes 0C 00 00 00, whatever the byte order of the
// machine running the test.
void Put32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Writes a file (folders created) with the given modification time.
std::string Write(const std::string &path, const Bytes &bytes, int64_t mtime = 1000) {
  // The time is set by hand because the scan orders by it and files written in one run could
  // otherwise share a time. from_sys converts from the system clock, as the file clock may count
  // from another epoch.
  fs::create_directories(fs::path(path).parent_path());
  EXPECT_TRUE(skvtest::WriteFileBytes(path, bytes.data(), bytes.size()));
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(mtime))));
  return path;
}

// Makes a 64-byte state file with the magic at offset 0 and the build hash at offset 16. Tests
// vary the hash for the build match and the magic to have the file refused.
Bytes State(uint32_t hash, uint32_t magic = 0x50535842) {
  Bytes b;
  Put32(b, magic);
  // Pads the header so that the hash lands exactly at byte 16.
  b.resize(16, 0);
  Put32(b, hash);
  b.resize(64, 0);
  return b;
}

// Makes a thumbnail file of a 12-byte header and four bytes per pixel. The pixel count is separate
// from the size, so a test can claim 4 by 2 and supply only 7 of the 8 pixels.
Bytes Thumb(uint32_t w, uint32_t h, size_t pixels) {
  Bytes b;
  Put32(b, 0x48545350);
  Put32(b, w);
  Put32(b, h);
  b.resize(12 + pixels * 4, 0x7F);
  return b;
}

// In the file a chunk is an 8-byte head, made of the tag and the payload length, followed by the
// payload.
struct Chunk {
  uint32_t tag;
  Bytes payload;
};

// Takes the characters only; no terminating zero goes into the file.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Width and height take two bytes each, low byte first, then come four bytes per pixel. A non-zero
// extra makes the payload longer than its size says: 3 by 2 gives 28 bytes, and 32 with an extra
// of 4.
Bytes ThumbPayload(uint16_t w, uint16_t h, size_t extra = 0) {
  Bytes b = {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
  b.resize(4 + size_t(w) * h * 4 + extra, 0x11);
  return b;
}

// A replay file: header, chunk area (each payload padded to 4), records.
Bytes Replay(const std::vector<Chunk> &chunks, uint32_t records = 2) {
  // The area is built first because the header in front of it has to state its size.
  Bytes area;
  for (const Chunk &c : chunks) {
    Put32(area, c.tag);
    // The stored length is that of the bare payload. The padding is left out of it but counts
    // towards the area size, so a 9-byte text is stored as 9 and takes 12.
    Put32(area, uint32_t(c.payload.size()));
    area.insert(area.end(), c.payload.begin(), c.payload.end());
    while (area.size() % 4) area.push_back(0);
  }
  // The header is 28 bytes: eight of magic, then the version at 8, record size at 12, record count
  // at 16, a reserved word at 20 and the area size at 24. Tests below patch fields at these
  // offsets.
  Bytes b = Text("PSXRTI3");
  b.push_back(0);
  Put32(b, 3);
  Put32(b, 12);
  Put32(b, records);
  Put32(b, 0);
  Put32(b, uint32_t(area.size()));
  b.insert(b.end(), area.begin(), area.end());
  // Each record takes 12 bytes, the size named in the header, and the parser requires the file to
  // end exactly after the last one.
  b.resize(b.size() + 12 * records, 0xEE);
  return b;
}

// Both length arguments are the full size, as the whole replay is in memory.
int Parse(const Bytes &b, ReplayInfo *info) { return psx_replay_parse(b.data(), b.size(), b.size(), info); }

// Lays out a temporary base folder with states in saves/<bios>/ and replays in saves/replays/. dir
// must stay above saves, whose initialiser calls it. Folders appear when Write puts the first file
// into them.
struct Saves {
  skvtest::TempDir dir;
  std::string saves = dir.file("saves");
  std::string state(const char *bios, const char *name) const { return saves + "/" + bios + "/" + name; }
  std::string replay(const char *name) const { return saves + "/replays/" + name; }
  std::vector<LauncherStartEntry> scan(LauncherStartSummary *summary, int capacity = 48) const {
    // The buffer has at least one element, so data() points at storage even for capacity 0, while
    // the scan is still told 0.
    std::vector<LauncherStartEntry> out(size_t(capacity > 0 ? capacity : 1));
    int n = psx_start_scan(saves.c_str(), dir.path().c_str(), out.data(), capacity, summary);
    // Cuts the list to the entries the scan reported, so tests can check size() and back().
    out.resize(size_t(n));
    return out;
  }
};

// Joins the labels with commas, so one comparison checks which entries are listed and in what
// order.
std::string Labels(const std::vector<LauncherStartEntry> &list) {
  std::string s;
  for (const LauncherStartEntry &e : list) s += std::string(s.empty() ? "" : ",") + e.label;
  return s;
}

// The refused files carry time 9000, later than the two good ones, so any that slipped through
// would lead the list and choose the game.
TEST(StartList, StatesOfTheNewestGameOnly) {
  Saves s;
  Write(s.state("scph1001", "state_0000ABCD_slot03.pst"), State(1), 5000);
  Write(s.state("scph1001", "state_0000ABCD_disc2_slot01.pst"), State(1), 4000);
  Write(s.state("scph1001", "state_0000ABCD_disc0_slot01.pst"), State(1), 9000);  // disc 0 in the disc form
  Write(s.state("scph1001", "state_0000ABCD_slot12.pst"), State(1), 9000);        // slot past 11
  Write(s.state("scph1001", "state_0000ABCD_slot04.pst.bak"), State(1), 9000);    // not the whole name
  Write(s.state("scph1001", "state_0000ABCD_slot05.pst"), State(1, 0x12345678), 9000);  // not a state
  Write(s.state("scph1001", "state_0000ABCD_slot06.pst"), Bytes(), 9000);               // empty
  Write(s.state("scph1001", "state_00001111_slot00.pst"), State(1), 100);               // another game
  Write(s.state("other", "state_0000ABCD_slot07.pst"), State(1), 9000);                 // not a BIOS folder
  LauncherStartSummary sum;
  std::vector<LauncherStartEntry> list = s.scan(&sum);
  // A label counts from 1 while the file name and the slot field count from 0, so slot03 shows as
  // Slot 4.
  EXPECT_EQ(Labels(list), "Slot 4,Slot 2");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, kStartKindState);
  EXPECT_EQ(list[0].slot, 3);
  // A name without a disc part gives disc 0, which is why disc0 spelled out in a name is refused.
  EXPECT_EQ(list[0].disc, 0);
  EXPECT_EQ(list[1].disc, 2);
  EXPECT_EQ(list[0].modified, 5000);
  EXPECT_EQ(list[0].path, s.state("scph1001", "state_0000ABCD_slot03.pst"));
  EXPECT_EQ(sum.other_game_states, 1);
  // No header with the current hash exists in the base folder, so the builds cannot be compared.
  EXPECT_EQ(sum.hash_known, 0u);
  EXPECT_EQ(list[0].build_match, 0);  // no current hash
  // A newer state of another game (and BIOS) takes the list over.
  Write(s.state("openbios", "state_00001111_slot09.pst"), State(1), 6000);
  list = s.scan(&sum);
  // A game is told apart by its BIOS folder together with the number in the name. The newest state
  // is 1111 under openbios, so 1111 under scph1001 counts as another game.
  EXPECT_EQ(Labels(list), "Slot 10");
  EXPECT_EQ(sum.other_game_states, 3);  // both ABCD states and game 1111 under the other BIOS
}

TEST(StartList, NewestTwentyFourOfEachKindThenTies) {
  Saves s;
  // Slots end at 11, so the 30 names spread over three discs: i = 29 becomes disc 3, slot 5, with
  // time 1029.
  for (int i = 0; i < 30; ++i) {
    char name[64];
    snprintf(name, sizeof name, "state_0000ABCD_disc%d_slot%02d.pst", i / 12 + 1, i % 12);
    Write(s.state("scph1001", name), State(1), 1000 + i);
  }
  LauncherStartSummary sum;
  std::vector<LauncherStartEntry> list = s.scan(&sum);
  // Of 30 states the newest 24 stay and 6 are counted as beyond. Times run from 1000 to 1029, so
  // the oldest one kept is 1029 - 23 = 1006.
  ASSERT_EQ(list.size(), 24u);
  EXPECT_EQ(sum.states_beyond, 6);
  EXPECT_EQ(list.front().modified, 1029);
  EXPECT_EQ(list.back().modified, 1006);
  // The capacity cuts the result, not the summary.
  EXPECT_EQ(s.scan(&sum, 5).size(), 5u);
  EXPECT_EQ(sum.states_beyond, 6);
  EXPECT_TRUE(s.scan(&sum, 0).empty());
  // Equal times go by path, smaller first.
  Saves t;
  // Slot 2 is written before slot 1, so the order of writing cannot produce the expected result by
  // itself.
  Write(t.state("scph1001", "state_0000ABCD_slot02.pst"), State(1), 7000);
  Write(t.state("scph1001", "state_0000ABCD_slot01.pst"), State(1), 7000);
  EXPECT_EQ(Labels(t.scan(&sum)), "Slot 2,Slot 3");
}

TEST(StartList, ThumbnailsAndBuildMatch) {
  Saves s;
  // The times 300, 200 and 100 fix the order, so list[0] to list[2] below are slots 0 to 2.
  const std::string a = Write(s.state("scph1001", "state_0000ABCD_slot00.pst"), State(0xC0DE), 300);
  Write(s.state("scph1001", "state_0000ABCD_slot01.pst"), State(0xBEEF), 200);
  Write(s.state("scph1001", "state_0000ABCD_slot02.pst"), State(0xBEEF), 100);
  Write(s.state("scph1001", "state_0000ABCD_slot00.thumb"), Thumb(4, 2, 8));
  Write(s.state("scph1001", "state_0000ABCD_slot01.thumb"), Thumb(4, 2, 7));    // one pixel short
  // All 513 pixels are present, so the width alone is what gets this one refused.
  Write(s.state("scph1001", "state_0000ABCD_slot02.thumb"), Thumb(513, 1, 513));  // too wide
  // The toolchain's header wins over the one in the base folder.
  Write(s.dir.file("overlay_toolchain/include/overlay_codegen_hash.h"),
        Text("#pragma once\n#define PSX_OVERLAY_CODEGEN_HASH 0xc0de\n"));
  // The number is read as hex with or without 0x, and a tab separates it from the name as well as
  // a space does.
  Write(s.dir.file("overlay_codegen_hash.h"), Text("#define PSX_OVERLAY_CODEGEN_HASH\tBEEF\n"));
  LauncherStartSummary sum;
  std::vector<LauncherStartEntry> list = s.scan(&sum);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(sum.hash_known, 1u);
  // build_match is 1 when the state's hash equals the current one, 2 when it differs and 0 when
  // there is nothing to compare.
  EXPECT_EQ(list[0].build_match, 1);
  EXPECT_EQ(list[1].build_match, 2);
  // The thumbnail lies beside its state under the same name, so the four characters of .pst are
  // swapped for .thumb.
  EXPECT_EQ(list[0].thumbnail_path, a.substr(0, a.size() - 4) + ".thumb");
  // The pixels start after the three 32-bit words of the thumbnail file's header.
  EXPECT_EQ(list[0].thumbnail_offset, 12);
  EXPECT_EQ(list[0].thumbnail_width, 4);
  EXPECT_EQ(list[0].thumbnail_height, 2);
  // A bad thumbnail costs the entry only its picture; the state itself stays listed.
  EXPECT_STREQ(list[1].thumbnail_path, "");
  EXPECT_STREQ(list[2].thumbnail_path, "");
  // Without the toolchain's header the base folder's is read.
  fs::remove_all(s.dir.file("overlay_toolchain"));
  list = s.scan(&sum);
  // Now BEEF is the current hash, so the two answers swap: C0DE differs and BEEF matches.
  EXPECT_EQ(list[0].build_match, 2);
  EXPECT_EQ(list[1].build_match, 1);
  uint32_t hash = 0;
  EXPECT_EQ(psx_start_codegen_hash(s.dir.path().c_str(), &hash), 1);
  EXPECT_EQ(hash, 0xBEEFu);
  // In the last case the first mention of the name is followed by a line end and does not count,
  // so the search has to go on to the next one.
  struct Case {
    const char *text;
    int found;
    uint32_t hash;
  } cases[] = {
      {"PSX_OVERLAY_CODEGEN_HASH 7", 0, 0},          // one digit
      {"PSX_OVERLAY_CODEGEN_HASHX 12", 0, 0},        // no blank after the name
      {"PSX_OVERLAY_CODEGEN_HASH\n12", 0, 0},        // a line end is no blank
      {"// PSX_OVERLAY_CODEGEN_HASH\n#define PSX_OVERLAY_CODEGEN_HASH 0X1f2e", 1, 0x1F2E},
  };
  for (const Case &k : cases) {
    Write(s.dir.file("overlay_codegen_hash.h"), Text(k.text));
    // Cleared each time, because a failed search must leave the caller's value alone and the next
    // check expects 0.
    hash = 0;
    EXPECT_EQ(psx_start_codegen_hash(s.dir.path().c_str(), &hash), k.found) << k.text;
    EXPECT_EQ(hash, k.hash) << k.text;
  }
  // Past the first 2047 bytes the macro is not seen.
  Write(s.dir.file("overlay_codegen_hash.h"), Text(std::string(2040, ' ') + "PSX_OVERLAY_CODEGEN_HASH 1234"));
  // The name starts at offset 2040 and is 24 characters long, so only its first seven fall within
  // the bytes that are read.
  EXPECT_EQ(psx_start_codegen_hash(s.dir.path().c_str(), &hash), 0);
  // A null folder or a null result pointer is answered with 0.
  EXPECT_EQ(psx_start_codegen_hash(nullptr, &hash), 0);
  EXPECT_EQ(psx_start_codegen_hash(s.dir.path().c_str(), nullptr), 0);
}

// The form is an id, -boot-, eight date digits, six time digits with Z, and an optional number.
// The id takes letters, digits and underscores. The number may be 7 or 99 but not 0, 07 or 100,
// and nothing may follow the extension.
TEST(StartList, ReplayNames) {
  struct Case {
    const char *name;
    int ok;
  } cases[] = {
      {"game_1-boot-20240131-235959Z.psxrpl", 1},
      {"Game9-boot-20240131-235959Z-7.psxrpl", 1},
      {"g-boot-20240131-235959Z-99.psxrpl", 1},
      {"g-boot-20240131-235959Z-100.psxrpl", 0},
      {"g-boot-20240131-235959Z-0.psxrpl", 0},
      {"g-boot-20240131-235959Z-07.psxrpl", 0},
      {"g-boot-20240131-235959Z-.psxrpl", 0},
      {"my-game-boot-20240131-235959Z.psxrpl", 0},  // hyphen in the id
      {"my.game-boot-20240131-235959Z.psxrpl", 0},  // dot in the id
      {"-boot-20240131-235959Z.psxrpl", 0},
      {"g-boot-2024013-235959Z.psxrpl", 0},
      {"g-boot-20240131-235959.psxrpl", 0},
      {"g-boot-20240131-235959Z.psxrp", 0},
      {"g-boot-20240131-235959Z.psxrpl.tmp", 0},
      {"g\xc3\xa9-boot-20240131-235959Z.psxrpl", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(psx_replay_name_ok(c.name), c.ok) << c.name;
}

TEST(StartList, ReplayChunkRules) {
  // A replay needs exactly one start chunk: 0x306 starts from power-on and 0x301 from a state
  // whose bytes are the payload.
  const Chunk power_on = {0x306, {}}, from_state = {0x301, Text("st")};
  // Unknown tags are not simply skipped. Among tags with the top bit set, 0x80000999 passes but
  // 0x80000106 makes the parser refuse the whole replay.
  struct Case {
    const char *what;
    std::vector<Chunk> chunks;
    int ok;
  } cases[] = {
      {"power-on start only", {power_on}, 1},
      {"state start and accepted tags",
       {from_state, {0x302, {1}}, {0x303, {}}, {0x307, {}}, {0x80000101, {}}, {0x80000111, {}}, {0x80000999, {}}},
       1},
      {"no start chunk", {{0x302, {}}}, 0},
      {"two start chunks", {power_on, from_state}, 0},
      {"unknown plain tag", {power_on, {0x308, {}}}, 0},
      {"unknown reserved tag", {power_on, {0x80000106, {}}}, 0},
  };
  for (const Case &c : cases) {
    ReplayInfo info;
    EXPECT_EQ(Parse(Replay(c.chunks), &info), c.ok) << c.what;
  }
  ReplayInfo info;
  ASSERT_EQ(Parse(Replay({from_state}, 5), &info), 1);
  EXPECT_FALSE(info.from_power_on);
  EXPECT_EQ(info.records, 5u);
  // An offset of 0 means no thumbnail; real pixels can never start there because the header does.
  EXPECT_EQ(info.thumbnail_offset, 0);
  EXPECT_STREQ(info.title, "");
  EXPECT_FALSE(info.has_codegen_hash);
  // Title, thumbnail and build text; the thumbnail chunk is the second one,
  // at file offset 28 + 8 + 4 = 40, so its pixels start at 52.
  ASSERT_EQ(Parse(Replay({{0x80000305, Text("Boss rush")},
                          {0x80000304, ThumbPayload(3, 2)},
                          power_on,
                          {0x80000308, Text("tool=1\ncodegen=00C0FFEE\n")}}),
                  &info),
            1);
  // The start chunk stands third here, so it need not come first in the area.
  EXPECT_TRUE(info.from_power_on);
  EXPECT_STREQ(info.title, "Boss rush");
  // The nine title bytes are padded to 12, so the thumbnail chunk starts at 28 + 8 + 12 = 48. Its
  // 8-byte head and 4 size bytes then put the pixels at 60.
  EXPECT_EQ(info.thumbnail_offset, 28 + 8 + 12 + 12);
  EXPECT_EQ(info.thumbnail_width, 3);
  EXPECT_EQ(info.thumbnail_height, 2);
  // The hash is found on the second line of the build text, as hex without a prefix.
  EXPECT_TRUE(info.has_codegen_hash);
  EXPECT_EQ(info.codegen_hash, 0xC0FFEEu);
  // Chunks that are skipped, not refused.
  ASSERT_EQ(Parse(Replay({power_on,
                          {0x80000305, Text("tab\there")},
                          {0x80000305, Text(std::string(97, 'a'))},
                          {0x80000304, ThumbPayload(3, 2, 4)},
                          {0x80000304, ThumbPayload(0, 2)},
                          {0x80000308, Text(std::string(1020, ' ') + "\ncodegen=12")}}),
                  &info),
            1);
  // Neither the title with a tab nor the one of 97 letters is taken.
  EXPECT_STREQ(info.title, "");
  // One thumbnail is four bytes longer than 3 by 2 needs and the other has no width, so neither is
  // used.
  EXPECT_EQ(info.thumbnail_offset, 0);
  // The 1020 blanks and the newline put the word codegen at offset 1021, so only three of its
  // letters lie within the first 1024 bytes.
  EXPECT_FALSE(info.has_codegen_hash);  // the line starts past the first 1024 bytes
}

TEST(StartList, ReplayHeaderAndSizeRules) {
  // The base replay is 28 bytes of header, one empty 8-byte chunk and 24 bytes of records, 60 in
  // all. It must parse, or the refusals below would prove nothing.
  const Bytes good = Replay({{0x306, {}}}, 2);
  ReplayInfo info;
  ASSERT_EQ(Parse(good, &info), 1);
  // Returns a copy with one 32-bit field overwritten, low byte first, so each case breaks a single
  // rule and good stays as it was.
  auto with = [&](size_t offset, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[offset + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
  };
  // The limits are probed just outside: 1000001 records, and 16777220, which is 16 MiB plus 4 and
  // still a multiple of 4. The last two cases show that the file length must match the header
  // exactly, neither one byte less nor one more.
  struct Case {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"magic", with(0, 0x52585351)},
      {"version", with(8, 2)},
      {"record size", with(12, 16)},
      {"no records", with(16, 0)},
      {"too many records", with(16, 1000001)},
      {"reserved word", with(20, 1)},
      {"area not a multiple of 4", with(24, 6)},
      {"area empty", with(24, 0)},
      {"area past 16 MiB", with(24, 16777220)},
      {"chunk length past the area", with(28 + 4, 1)},
      {"records short", Bytes(good.begin(), good.end() - 1)},
      {"trailing byte", [&] { Bytes b = good; b.push_back(0); return b; }()},
  };
  for (const Case &c : cases) EXPECT_EQ(Parse(c.bytes, &info), 0) << c.what;
  // A padded payload running past the area's end.
  Bytes b = Replay({{0x306, {}}, {0x302, Bytes(4, 0)}});
  ASSERT_EQ(Parse(b, &info), 1);
  // Byte 40 is the low byte of the second chunk's length. Its payload starts at 16 in an area of
  // 20 bytes; a length of 5 is padded to 8 and would end at 24.
  b[28 + 8 + 4] = 5;
  EXPECT_EQ(Parse(b, &info), 0);
  // Four bytes left over: too few for a chunk header.
  Bytes tail = Replay({{0x306, Bytes(4, 0)}});
  tail[28 + 4] = 0;  // payload length 0 leaves 4 bytes of the area unused
  EXPECT_EQ(Parse(tail, &info), 0);
}

// Three replays are good, with times 600, 500 and 400. The bad ones have time 900, so any that was
// accepted would come first.
TEST(StartList, ReplayEntries) {
  Saves s;
  Write(s.dir.file("overlay_codegen_hash.h"), Text("#define PSX_OVERLAY_CODEGEN_HASH 0xAB\n"));
  const std::string plain = Write(s.replay("g-boot-20240101-000000Z.psxrpl"), Replay({{0x306, {}}}, 3), 500);
  Write(s.replay("g-boot-20240101-000000Z-7.psxrpl"),
        Replay({{0x301, {}}, {0x80000305, Text("Chapter 2")}, {0x80000304, ThumbPayload(1, 1)},
                {0x80000308, Text("codegen=ab")}}),
        600);
  Write(s.replay("g-boot-20240101-000000Z-8.psxrpl"), Replay({{0x301, {}}, {0x80000308, Text("codegen=ac")}}), 400);
  Write(s.replay("g-boot-20240101-000000Z-100.psxrpl"), Replay({{0x306, {}}}), 900);
  Write(s.replay("g.h-boot-20240101-000000Z.psxrpl"), Replay({{0x306, {}}}), 900);
  // The name is fine here; the two start chunks get it refused.
  Write(s.replay("g-boot-20240101-000000Z-9.psxrpl"), Replay({{0x306, {}}, {0x306, {}}}), 900);
  Write(s.replay("g-boot-20240101-000000Z-10.psxrpl"), Bytes(), 900);
  fs::create_directories(s.replay("g-boot-20240101-000000Z-11.psxrpl"));  // a folder
  LauncherStartSummary sum;
  std::vector<LauncherStartEntry> list = s.scan(&sum);
  // The label is the replay's title if it has one; otherwise it tells whether the replay starts
  // from power-on.
  EXPECT_EQ(Labels(list), "Chapter 2,Replay from power-on,Replay");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, kStartKindReplay);
  // Replays have no slot, which is shown as -1.
  EXPECT_EQ(list[0].slot, -1);
  EXPECT_EQ(list[0].from_power_on, 0);
  EXPECT_EQ(list[0].build_match, 1);
  // A replay carries its picture inside itself, so the thumbnail path is the replay's own path and
  // the offset does the rest.
  EXPECT_EQ(list[0].thumbnail_path, std::string(list[0].path));
  // After the 28-byte header come the empty start chunk (8) and the title chunk (8 + 12), then the
  // chunk head and size (12), so the pixels start at 68.
  EXPECT_EQ(list[0].thumbnail_offset, 28 + 8 + 20 + 12);
  EXPECT_EQ(list[1].from_power_on, 1);
  EXPECT_EQ(list[1].records, 3u);
  EXPECT_EQ(list[1].build_match, 0);  // no build text
  EXPECT_EQ(fs::path(list[1].path), fs::path(plain));
  EXPECT_TRUE(fs::path(list[1].path).is_absolute());
  EXPECT_EQ(list[2].build_match, 2);
}

TEST(StartList, PathsTooLongForAnEntryAreLeftOut) {
  Saves s;
  // Folders that make the state path exactly 512 bytes.
  const std::string name = "state_0000ABCD_slot00.pst";
  std::string folder = s.dir.path() + "/";
  // What is left of the 512 bytes for the two folder names and the slash between them, once the
  // base, the BIOS folder and the file name are taken off.
  const size_t rest = 512 - folder.size() - std::string("/scph1001/").size() - name.size();
  // The length is split over two folders because file systems commonly limit a single name to 255
  // bytes. The 1 taken off is the slash that joins them.
  const std::string a(rest / 2, 'a'), b(rest - rest / 2 - 1, 'b');
  const std::string saves = folder + a + "/" + b;
  Write(saves + "/scph1001/" + name, State(1), 900);
  // Checks the sum above: one byte less and the path would fit, and the test would no longer reach
  // the limit.
  ASSERT_EQ((saves + "/scph1001/" + name).size(), 512u);
  // One slot digit fewer makes the path one byte shorter. It is also older, so it can be listed
  // only because the longer one was left out.
  Write(saves + "/scph1001/state_0000ABCD_slot1.pst", State(1), 800);  // 511 bytes
  std::vector<LauncherStartEntry> out(48);
  LauncherStartSummary sum;
  const int n = psx_start_scan(saves.c_str(), nullptr, out.data(), 48, &sum);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::string(out[0].path), saves + "/scph1001/state_0000ABCD_slot1.pst");
}

TEST(StartList, CrowdedFoldersAndNamesThatAreNotText) {
  Saves s;
  // The junk files make sure that reading a folder does not stop before the one good replay is
  // reached.
  for (int i = 0; i < 3000; ++i) Write(s.replay(("junk" + std::to_string(i)).c_str()), Bytes{1});
  Write(s.replay("g-boot-20240101-000000Z.psxrpl"), Replay({{0x306, {}}}));
  Write(s.replay("\xff\xfe-boot-20240101-000000Z.psxrpl"), Replay({{0x306, {}}}));
  Write(s.state("scph1001", "state_0000ABCD_slot00.pst\xff"), State(1));
  LauncherStartSummary sum;
  // The replay and the state with bytes that are not UTF-8 in their names are both missing from
  // the list.
  EXPECT_EQ(Labels(s.scan(&sum)), "Replay from power-on");
  // A saves folder whose own name is not UTF-8 gives no entries to show.
  Saves t;
  const std::string odd = t.dir.file("sav\xff");
  Write(odd + "/scph1001/state_0000ABCD_slot00.pst", State(1));
  std::vector<LauncherStartEntry> out(4);
  EXPECT_EQ(psx_start_scan(odd.c_str(), nullptr, out.data(), 4, &sum), 0);
}

// --- The model's list and the hand-over -------------------------------------------
std::unique_ptr<LauncherModel> Model() {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

// The braces zero every field that is not set here. Kind 1 is a state and kind 2 a replay.
LauncherStartEntry Entry(int kind, int slot, const char *path) {
  LauncherStartEntry e{};
  e.kind = kind;
  e.slot = slot;
  snprintf(e.path, sizeof e.path, "%s", path);
  return e;
}

TEST(StartList, ModelListNeedsTheFlag) {
  auto m = Model();
  EXPECT_EQ(m->start_from_offered, 0);  // no descriptor offers it in this edition
  const LauncherStartEntry list[3] = {Entry(1, 4, "/s/a.pst"), Entry(2, -1, "/r/b.psxrpl"), Entry(1, -1, "")};
  const LauncherStartSummary sum = {1, 2, 3, 4};
  launcher_model_set_start_entries(m.get(), list, 3, &sum);
  // The entries are stored even while the start list is not offered; the count and entry getters
  // are what hide them until the flag is set.
  EXPECT_EQ(m->start_entry_count, 3);
  EXPECT_EQ(launcher_model_start_count(m.get()), 0);
  EXPECT_EQ(launcher_model_start_entry(m.get(), 0), nullptr);
  m->start_from_offered = 1;
  EXPECT_EQ(launcher_model_start_from_available(m.get()), 1);
  EXPECT_EQ(launcher_model_start_count(m.get()), 3);
  EXPECT_EQ(launcher_model_start_entry(m.get(), 1)->kind, 2);
  EXPECT_EQ(launcher_model_start_entry(m.get(), 3), nullptr);
  EXPECT_EQ(launcher_model_start_entry(m.get(), -1), nullptr);
  // The braces fill the summary in declaration order, so this is the fourth number.
  EXPECT_EQ(m->start_summary.replays_beyond, 4);
  m->selected_start = 1;
  // A null list clears everything whatever the count says: the entries, the summary and the
  // selection, which could otherwise point at an entry that is gone.
  launcher_model_set_start_entries(m.get(), nullptr, 5, nullptr);
  EXPECT_EQ(m->start_entry_count, 0);
  EXPECT_EQ(m->selected_start, -1);
  EXPECT_EQ(m->start_summary.states_beyond, 0);
  launcher_model_set_start_entries(m.get(), list, -1, &sum);
  EXPECT_EQ(m->start_entry_count, 0);
  std::vector<LauncherStartEntry> many(60, Entry(1, 0, "/x"));
  launcher_model_set_start_entries(m.get(), many.data(), 60, &sum);
  // The model holds at most 48 entries; the other 12 are dropped.
  EXPECT_EQ(m->start_entry_count, 48);
  // Null models.
  launcher_model_set_start_entries(nullptr, list, 3, &sum);
  launcher_model_start_sync(nullptr);
  EXPECT_EQ(launcher_model_start_selected(nullptr), -1);
  int slot = 7;
  const char *path = "x";
  // Even without a model both outputs are reset, so a caller never reads the stale 7 or "x".
  EXPECT_EQ(launcher_model_start_handover(nullptr, &slot, &path), 0);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(path, nullptr);
}

// The environment belongs to the whole process, so the destructor clears both variables even when
// an ASSERT leaves the test early; otherwise later tests would see them.
struct EnvGuard {
  ~EnvGuard() {
    unsetenv("PSX_LOAD_SLOT");
    unsetenv("PSX_REPLAY_FILE");
  }
};

TEST(StartList, HandOverThroughTheEnvironment) {
  EnvGuard guard;
  auto m = Model();
  m->start_from_offered = 1;
  // The third entry is a state without a slot number, which cannot be handed over: selecting it
  // gives empty values and kind 0.
  const LauncherStartEntry list[3] = {Entry(1, 4, "/s/a.pst"), Entry(2, -1, "/r/b.psxrpl"), Entry(1, -1, "/s/c.pst")};
  launcher_model_set_start_entries(m.get(), list, 3, nullptr);
  PsxStartVar vars[2];
  // Only the variable that fits the selected kind gets a value. Suppressing empties both values,
  // but the handover, which knows nothing of it, still reports kind 1.
  struct Case {
    int selected, suppress;
    const char *slot, *file;
    int kind;
  } cases[] = {{0, 0, "4", "", 1}, {1, 0, "", "/r/b.psxrpl", 2}, {2, 0, "", "", 0}, {0, 1, "", "", 1}, {-1, 0, "", "", 0}};
  for (const Case &c : cases) {
    m->selected_start = c.selected;
    psx_start_from_vars(m.get(), c.suppress, vars);
    EXPECT_STREQ(vars[0].name, "PSX_LOAD_SLOT");
    EXPECT_STREQ(vars[1].name, "PSX_REPLAY_FILE");
    EXPECT_STREQ(vars[0].value, c.slot) << c.selected;
    EXPECT_STREQ(vars[1].value, c.file) << c.selected;
    EXPECT_EQ(launcher_model_start_handover(m.get(), nullptr, nullptr), c.kind);
  }
  // Someone else's slot variable survives; ours is removed once the
  // choice goes away through recording this session.
  setenv("PSX_LOAD_SLOT", "9", 1);
  unsetenv("PSX_REPLAY_FILE");
  launcher_model_select_start(m.get(), 1);
  // Selecting the replay gives the slot variable an empty value, and since apply has not set that
  // variable itself, the foreign 9 stays.
  psx_start_from_apply(m.get(), 0);
  EXPECT_STREQ(getenv("PSX_REPLAY_FILE"), "/r/b.psxrpl");
  EXPECT_STREQ(getenv("PSX_LOAD_SLOT"), "9");
  m->settings.record_replay = 1;
  // Recording a session and starting from a saved point exclude each other, so sync drops the
  // selection.
  launcher_model_start_sync(m.get());
  EXPECT_EQ(launcher_model_start_selected(m.get()), -1);
  psx_start_from_apply(m.get(), 0);
  // The replay variable goes because an earlier apply had set it.
  EXPECT_EQ(getenv("PSX_REPLAY_FILE"), nullptr);
  EXPECT_STREQ(getenv("PSX_LOAD_SLOT"), "9");
  // Not set by us before: an empty value leaves it alone.
  setenv("PSX_REPLAY_FILE", "theirs", 1);
  psx_start_from_apply(m.get(), 0);
  EXPECT_STREQ(getenv("PSX_REPLAY_FILE"), "theirs");
  // A slot replaces the other's value and is then ours to remove.
  m->settings.record_replay = 0;
  launcher_model_select_start(m.get(), 0);
  psx_start_from_apply(m.get(), 0);
  EXPECT_STREQ(getenv("PSX_LOAD_SLOT"), "4");
  // Suppressing removes the slot that apply had set. The 9 it replaced is not brought back.
  psx_start_from_apply(m.get(), 1);
  EXPECT_EQ(getenv("PSX_LOAD_SLOT"), nullptr);
}

TEST(StartList, LoadFillsTheModelWhenOffered) {
  Saves s;
  Write(s.state("scph1001", "state_0000ABCD_slot00.pst"), State(1), 100);
  auto m = Model();
  // A selection is put in place first so that the -1 below shows that loading a new list clears
  // it.
  m->selected_start = 0;
  psx_start_from_load(m.get(), s.dir.path().c_str(), nullptr);
  EXPECT_EQ(m->start_entry_count, 0);  // not offered: nothing read
  m->start_from_offered = 1;
  psx_start_from_load(m.get(), s.dir.path().c_str(), nullptr);  // base/saves
  EXPECT_EQ(launcher_model_start_count(m.get()), 1);
  EXPECT_EQ(m->selected_start, -1);
  // Without a base folder the saves folder is given directly. It does not exist, so the earlier
  // entry must go and not linger from the last load.
  psx_start_from_load(m.get(), nullptr, s.dir.file("nowhere").c_str());
  EXPECT_EQ(launcher_model_start_count(m.get()), 0);
}

}  // namespace
