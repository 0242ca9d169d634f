// The MSU-1 over real pack folders written into temporary directories:
// the forms of DIDEDIRORO_MSU1 and the ROM path, the registers and the data
// port, mixing at the runtime's output rate, the playback record and the
// resolver hook, and register writes racing a mixing thread.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "coproc/msu1.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "support/test_support.h"

namespace {

// The tests write pack files into a temporary folder, reset the module with msu1_init, drive it
// through register writes and pull sound out with msu1_mix. What it did is read back from the
// status register, the mixed samples and the 32-byte playback record. The module's state is shared
// by the whole process, so the fixture switches it off again after each test. Order matters: a
// track file must exist before its number is selected, and the data file before the reset that
// precedes the first data read.
struct Frame {
  int16_t l, r;
};

// The optional header is eight bytes: the tag and the loop frame, low byte first. Without a header
// the loop argument is not written at all. The assertion ends only this helper, so a failed write
// is reported while the calling test goes on.
void WriteTrack(const std::string &path, const std::vector<Frame> &frames, bool header = true, uint32_t loop = 0) {
  std::vector<uint8_t> b;
  if (header) {
    b = {'M', 'S', 'U', '1', uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16), uint8_t(loop >> 24)};
  }
  for (const Frame &f : frames) {
    // Left comes before right, each low byte first: -100 is 0xFF9C and is stored as 9C FF.
    for (int16_t v : {f.l, f.r}) {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  ASSERT_TRUE(skvtest::WriteFileBytes(path, b.data(), b.size())) << path;
}

// Frame i of a ramp: left i * 100, right -(i * 100).
std::vector<Frame> Ramp(int n) {
  std::vector<Frame> f(static_cast<size_t>(n));
  // A sample tells which frame it came from, which is how the tests locate the play position. That
  // holds up to frame 327 (32700); from frame 328 on the value no longer fits in 16 bits and
  // wraps.
  for (int i = 0; i < n; i++) f[size_t(i)] = {int16_t(i * 100), int16_t(-i * 100)};
  return f;
}

// Helpers around the one process-wide module. Init resets it with a chosen variable, Ready does so
// with a usable base and a fixed output rate, and Select, Mix, Status and Consumed work on
// whatever state that left.
class Msu1Test : public ::testing::Test {
 protected:
  void SetUp() override { savedRate = RtlAudioOutputRate(); }
  void TearDown() override {
    // The variable and the hook go first so that msu1_init finds neither and leaves the module
    // off. The output rate is shared with other tests too, so it is put back.
    unsetenv("DIDEDIRORO_MSU1");
    msu1_set_track_resolver(nullptr, nullptr);
    msu1_init();
    RtlSetAudioOutputRate(int(savedRate));
  }
  // msu1_init with the variable (null: unset); returns what it printed.
  std::string Init(const char *value) {
    // Null and the empty string are different inputs here: one removes the variable, the other
    // sets it to nothing.
    if (value)
      setenv("DIDEDIRORO_MSU1", value, 1);
    else
      unsetenv("DIDEDIRORO_MSU1");
    testing::internal::CaptureStdout();
    initResult = msu1_init();
    return testing::internal::GetCapturedStdout();
  }
  std::string Base() { return dir.file("x"); }
  // This is a full reset: the selected track is lost and the volume is back at 255, so tests
  // select and play again afterwards.
  void Ready(int rate = 44100) {
    Init(Base().c_str());
    ASSERT_TRUE(msu1_enabled());
    RtlSetAudioOutputRate(rate);
  }
  // Low byte first, then high: track 0x1234 goes out as 0x34 to 0x2004 and 0x12 to 0x2005.
  void Select(uint16_t track) {
    msu1_write(0x2004, uint8_t(track));
    msu1_write(0x2005, uint8_t(track >> 8));
  }
  // msu1_mix adds to what the buffer already holds, so fill stands for the sound of the rest of
  // the machine. A frame is two interleaved samples, left then right.
  std::vector<int16_t> Mix(int frames, int16_t fill = 0) {
    std::vector<int16_t> out(size_t(frames) * 2, fill);
    msu1_mix(out.data(), frames);
    return out;
  }
  // The position sits in bytes 16 to 23 of the record and counts track frames, not output frames.
  // It is copied out in the host's byte order.
  uint64_t Consumed() {
    Msu1PlaybackState st;
    msu1_capture_playback(&st);
    uint64_t v;
    std::memcpy(&v, st.bytes + 16, 8);
    return v;
  }
  // In the values the tests expect, 0x08 means the track is missing, 0x10 playing and 0x20 repeat.
  uint8_t Status() { return msu1_read(0x2000); }

  skvtest::TempDir dir;
  double savedRate = 32040;
  int initResult = -1;
};

// ---------------------------------------------------------------------------
// The variable and the pack base
// ---------------------------------------------------------------------------

TEST_F(Msu1Test, VariableFormsChooseThePackBase) {
  // One row puts its ROM in a folder with a dot in the name, and its track can only be written if
  // that folder exists.
  mkdir(dir.file("d.old").c_str(), 0755);
  struct Case {
    const char *name;
    std::string value;    // empty with unset: off
    bool unset;
    std::string romPath;  // handed over afterwards ("" for none)
    std::string track3;   // the file that track 3 must find ("" : off)
    std::string printed;
  };
  const std::string d = dir.path();
  const Case cases[] = {
      {"unset", "", true, d + "/x.sfc", "", ""},
      {"empty", "", false, d + "/x.sfc", "", ""},
      {"AUTO takes the ROM path", "AUTO", false, d + "/x.sfc", d + "/x-3.pcm",
       "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"True in mixed case", "True", false, d + "/x.sfc", d + "/x-3.pcm",
       "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"on", "on", false, d + "/x.sfc", d + "/x-3.pcm", "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"1", "1", false, d + "/x.sfc", d + "/x-3.pcm", "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"a dot only in a folder keeps the path whole", "auto", false, d + "/d.old/rom", d + "/d.old/rom-3.pcm",
       "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"a backslash after the dot is a separator", "auto", false, d + "/p.q\\rom", d + "/p.q\\rom-3.pcm",
       "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"a backslash before the dot", "auto", false, d + "/g\\x.sfc", d + "/g\\x-3.pcm",
       "[MSU-1] enabled: base='(awaiting ROM path)'\n"},
      {"an explicit base ignores the ROM path", d + "/pack", false, d + "/x.sfc", d + "/pack-3.pcm",
       "[MSU-1] enabled: base='" + d + "/pack'\n"},
      {"a .msu that does not exist stays in the base", d + "/none.msu", false, "", d + "/none.msu-3.pcm",
       "[MSU-1] enabled: base='" + d + "/none.msu'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Init(c.unset ? nullptr : c.value.c_str());
    EXPECT_EQ(out, c.printed);
    // msu1_init returns 1 exactly for the rows that print an enabled line, also while the base
    // still awaits the ROM path.
    EXPECT_EQ(initResult, c.printed.empty() ? 0 : 1);
    if (!c.romPath.empty()) msu1_set_rom_path(c.romPath.c_str());
    // Checked after the ROM path was handed over: a ROM path alone must not switch on a module
    // that the variable left off.
    EXPECT_EQ(msu1_enabled(), !c.track3.empty());
    if (c.track3.empty()) continue;
    WriteTrack(c.track3, Ramp(4));
    Select(3);
    EXPECT_EQ(Status(), 0x01) << "track 3 found";
    msu1_set_rom_path((d + "/other.sfc").c_str());  // later calls change nothing
    Select(3);
    EXPECT_EQ(Status(), 0x01);
    // Selecting the same number again must look at the disk again, so the deleted file turns into
    // the missing bit instead of a remembered success.
    std::remove(c.track3.c_str());
    Select(3);
    EXPECT_EQ(Status(), 0x09) << "missing once the file is gone";
  }
}

// A base of 1,023 characters is held and plays; one past it is refused and
// the chip stays off, never playing the tracks of the base cut to fit.
TEST_F(Msu1Test, APackBaseIsHeldWholeOrRefused) {
  struct Case {
    const char *name;
    bool from_rom;  // the base comes from the ROM's path, not the variable
    size_t base_length;
  };
  const Case cases[] = {
      {"the variable, 1,023 characters", false, 1023},
      {"the variable, 1,024 characters", false, 1024},
      {"the ROM's path, 1,023 characters", true, 1023},
      {"the ROM's path, 1,024 characters", true, 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir root;
    // The length counts the base alone, without the "-3.pcm" that is appended for a track or the
    // ".sfc" that is stripped from a ROM path.
    const std::string base = skvtest::LongPath(root.path(), c.base_length);
    const bool held = c.base_length <= 1023;
    WriteTrack(base + "-3.pcm", Ramp(4));
    // What a cut base would name.
    WriteTrack(base.substr(0, 1023) + "-3.pcm", Ramp(4));
    std::string out = Init(c.from_rom ? "auto" : base.c_str());
    // With "auto" the base is only known once the ROM path arrives, so a refusal is printed by
    // that call and not by msu1_init. Both outputs are joined so that the checks below fit either
    // route.
    if (c.from_rom) {
      testing::internal::CaptureStdout();
      msu1_set_rom_path((base + ".sfc").c_str());
      out += testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(msu1_enabled(), held);
    EXPECT_EQ(out.find("[MSU-1] not enabled: ") != std::string::npos, !held) << out;
    if (!held) {
      EXPECT_NE(out.find(std::to_string(c.base_length) + " characters long; at most 1023 are held"),
                std::string::npos)
          << out;
      continue;
    }
    // Reached only by the 1,023-character rows.
    Select(3);
    EXPECT_EQ(Status(), 0x01) << "track 3 found at the whole base";
  }
}

// The extension is recognized in capitals as well. Tracks are named from the stem, so number 2 is
// Song-2.pcm and not Song.MSU-2.pcm; a .msu name without a file behind it keeps its extension in
// the base.
TEST_F(Msu1Test, AnExistingMsuFileIsTheDataFileAndItsStemTheBase) {
  const uint8_t data[] = {0xDE, 0xAD};
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("Song.MSU"), data, 2));
  WriteTrack(dir.file("Song-2.pcm"), Ramp(4));
  EXPECT_EQ(Init(dir.file("Song.MSU").c_str()), "[MSU-1] enabled: base='" + dir.file("Song") + "'\n");
  EXPECT_EQ(msu1_read(0x2001), 0xDE);
  EXPECT_EQ(msu1_read(0x2001), 0xAD);
  Select(2);
  EXPECT_EQ(Status(), 0x01);
}

// The families a directory holds, predicted from its own listing order.
std::string ExpectedFamily(const std::string &path, int *count) {
  // Families stay in the order they were first seen, because both the limit of sixteen and the
  // choice between equal counts depend on that order.
  std::vector<std::pair<std::string, int>> fams;
  DIR *d = opendir(path.c_str());
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    // The shortest name that can count has seven characters, as in "a-1.pcm".
    if (n.size() <= 6 || strcasecmp(n.c_str() + n.size() - 4, ".pcm") != 0) continue;
    // i starts at the dot and walks back over the digits. For "a-b-12.pcm" it goes from 6 to 4,
    // finds the dash at 3 and leaves the family "a-b".
    size_t i = n.size() - 4;
    if (!isdigit(static_cast<unsigned char>(n[i - 1]))) continue;
    while (i > 0 && isdigit(static_cast<unsigned char>(n[i - 1]))) i--;
    // Below 2 there is no room for both a family character and the dash.
    if (i < 2 || n[i - 1] != '-') continue;
    std::string fam = n.substr(0, i - 1);
    bool found = false;
    for (auto &f : fams)
      if (f.first == fam) {
        f.second++;
        found = true;
      }
    // Once sixteen families are held a new one is dropped, while the known ones go on counting.
    if (!found && fams.size() < 16) fams.push_back({fam, 1});
  }
  closedir(d);
  size_t best = 0;
  // Only a strictly larger count replaces the best, so of equal families the one listed first
  // wins.
  for (size_t i = 1; i < fams.size(); i++)
    if (fams[i].second > fams[best].second) best = i;
  *count = fams.empty() ? 0 : fams[best].second;
  return fams.empty() ? "" : fams[best].first;
}

TEST_F(Msu1Test, DirectoriesChooseTheLargestTrackFamily) {
  struct Case {
    const char *name;
    std::vector<std::string> files;
    std::string family;  // "" : base unchanged
    int count;
  };
  const Case cases[] = {
      {"two of a, one of b", {"a-1.pcm", "a-2.pcm", "b-1.pcm"}, "a", 2},
      {"dashes inside a family", {"a-b-12.pcm", "a-b-3.pcm", "a-1.pcm"}, "a-b", 2},
      // Tracks are opened as "<base>-<n>.pcm": Tr-1.PCM is no track of base Tr.
      {"extension in another case", {"Tr-1.PCM", "Tr-2.Pcm", "t-1.pcm", "x-1.wav", "y-1.pcm.bak"}, "t", 1},
      {"case makes families", {"A-1.pcm", "a-1.pcm", "a-2.pcm"}, "a", 2},
      {"names that do not count", {"12.pcm", "-5.pcm", "ab-.pcm", "abc-x.pcm", "a-1x.pcm"}, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir d;
    // One byte of content is enough, since the choice rests on the names alone.
    for (const std::string &f : c.files) ASSERT_TRUE(skvtest::WriteFileBytes(d.file(f), "x", 1));
    // The two trailing slashes are folded into one when a family is appended, but stay as given
    // when no family is found and the folder itself becomes the base.
    std::string out = Init((d.path() + "//").c_str());
    if (c.family.empty()) {
      EXPECT_EQ(out, "[MSU-1] enabled: base='" + d.path() + "//'\n");
      continue;
    }
    std::string base = d.path() + "/" + c.family;
    EXPECT_EQ(out, "[MSU-1] pack base auto-detected: " + base + " (" + std::to_string(c.count) +
                       " tracks)\n[MSU-1] enabled: base='" + base + "'\n");
  }
  // A family whose base would not fit in a path leaves the folder as the
  // base rather than a base cut short, which would name other files.
  {
    skvtest::TempDir deep;
    std::string folder = deep.path();
    // Each step adds 100 characters, so the folder ends between 900 and 999: short enough to be
    // held itself, but past 1,023 once a slash and the 200-character family follow. Nesting is
    // needed because file systems commonly limit a single name to 255 characters.
    while (folder.size() < 900) {
      folder += "/" + std::string(99, 'd');
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    const std::string family(200, 't');
    ASSERT_TRUE(skvtest::WriteFileBytes(folder + "/" + family + "-1.pcm", "x", 1));
    std::string out = Init(folder.c_str());
    EXPECT_EQ(out, "[MSU-1] pack base not auto-detected: " + folder + "/" + family +
                       " is longer than 1023 characters\n[MSU-1] enabled: base='" + folder + "'\n");
  }
  // Seventeen families: only the first sixteen listed are counted.
  skvtest::TempDir d;
  // Family f gets f % 3 + 1 files, so families 2, 5, 8, 11 and 14 tie at three. Which one wins
  // depends on the directory's own order, hence the prediction from a listing instead of a fixed
  // name.
  for (int f = 0; f < 17; f++)
    for (int n = 0; n <= f % 3; n++)
      ASSERT_TRUE(skvtest::WriteFileBytes(d.file("f" + std::to_string(f) + "-" + std::to_string(n) + ".pcm"), "x", 1));
  int count = 0;
  std::string fam = ExpectedFamily(d.path(), &count);
  std::string out = Init(d.path().c_str());
  std::string base = d.path() + "/" + fam;
  EXPECT_EQ(out, "[MSU-1] pack base auto-detected: " + base + " (" + std::to_string(count) + " tracks)\n[MSU-1] enabled: base='" +
                     base + "'\n");
}

// ---------------------------------------------------------------------------
// Registers and the data port
// ---------------------------------------------------------------------------

TEST_F(Msu1Test, RegistersIdentifySelectAndPlay) {
  EXPECT_EQ(Init(nullptr), "");
  EXPECT_EQ(msu1_read(0x2002), 0) << "off: nothing answers";
  // A volume written while the module is off must leave no trace; the last check of this test
  // finds 255.
  msu1_write(0x2006, 9);
  Ready();
  const char id[] = "S-MSU1";
  // The six characters of the id answer at 0x2002 to 0x2007, the last four of which are control
  // registers when written.
  for (int i = 0; i < 6; i++) EXPECT_EQ(msu1_read(uint16_t(0x2002 + i)), uint8_t(id[i]));
  EXPECT_EQ(msu1_read(0xA00A), uint8_t('S')) << "only the low 3 bits count";
  EXPECT_EQ(Status(), 0x01);
  // 4660 is 0x1234, so its two bytes differ and swapping them would select another track.
  WriteTrack(Base() + "-4660.pcm", Ramp(100));
  msu1_write(0x2004, 0x34);
  EXPECT_EQ(Status(), 0x01);
  msu1_write(0x2005, 0x12);
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  EXPECT_EQ(st.bytes[8] | st.bytes[9] << 8, 4660);
  EXPECT_EQ(Status(), 0x01) << "selected, stopped";
  // Bit 0 of the control register plays and bit 1 repeats, so 3 gives 0x10 and 0x20 on top of
  // 0x01.
  msu1_write(0x2007, 3);
  EXPECT_EQ(Status(), 0x31) << "playing with repeat";
  msu1_write(0x2007, 2);
  EXPECT_EQ(Status(), 0x21);
  Select(7);  // no such file
  // Selecting another track keeps the repeat bit: 0x20, 0x08 for missing, and 0x01.
  EXPECT_EQ(Status(), 0x29);
  msu1_write(0x2007, 1);
  EXPECT_EQ(Status(), 0x09) << "a missing track does not play";
  msu1_capture_playback(&st);
  EXPECT_EQ(st.bytes[6], 255) << "volume after reset";
}

TEST_F(Msu1Test, DataPortSeeksAndReadsZeroPastTheEnd) {
  std::vector<uint8_t> data(300);
  // The bytes at the end of the file, 127 at 298 and 130 at 299, are not zero and so cannot be
  // mistaken for a read past the end.
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 3 + 1);
  Ready();
  EXPECT_EQ(msu1_read(0x2001), 0) << "no data file yet";
  ASSERT_TRUE(skvtest::WriteFileBytes(Base() + ".msu", data.data(), data.size()));
  EXPECT_EQ(msu1_read(0x2001), 0) << "the open is tried once per reset";
  // A failed open is remembered, so the file written meanwhile becomes visible only through this
  // second reset.
  Ready();
  EXPECT_EQ(msu1_read(0x2001), data[0]);
  EXPECT_EQ(msu1_read(0x2001), data[1]);
  auto seek = [](uint32_t at) {
    // The offset goes out low byte first: 298 is 0x12A and is sent as 2A, 01, 00, 00.
    for (int i = 0; i < 4; i++) msu1_write(uint16_t(0x2000 + i), uint8_t(at >> (8 * i)));
  };
  seek(0x12C - 2);
  EXPECT_EQ(msu1_read(0x2001), data[298]);
  EXPECT_EQ(msu1_read(0x2001), data[299]);
  EXPECT_EQ(msu1_read(0x2001), 0) << "end of file";
  seek(0xFFFFFFF0u);
  EXPECT_EQ(msu1_read(0x2001), 0) << "past the end";
  // Going past the end is no lasting error; a later seek inside the file reads data again.
  seek(0x100);
  EXPECT_EQ(msu1_read(0x2001), data[0x100]);
}

// ---------------------------------------------------------------------------
// Mixing
// ---------------------------------------------------------------------------

TEST_F(Msu1Test, AtTheTrackRateSamplesPassUnchangedAndSaturate) {
  Ready(44100);
  std::vector<Frame> t = Ramp(300);
  // Both extremes must come through at the default volume of 255, which shows that full volume
  // does not scale.
  t[10] = {32767, -32768};
  WriteTrack(Base() + "-1.pcm", t);
  Select(1);
  msu1_write(0x2007, 1);
  std::vector<int16_t> a = Mix(128);
  for (int i = 0; i < 128; i++) {
    ASSERT_EQ(a[size_t(2 * i)], t[size_t(i)].l) << i;
    ASSERT_EQ(a[size_t(2 * i + 1)], t[size_t(i)].r) << i;
  }
  std::vector<int16_t> b = Mix(100, 30000);  // frames 128..227 on top of 30000
  for (int i = 0; i < 100; i++) {
    // Left is at least 30000 + 12800 and saturates throughout. Right runs from 17200 down to 7300
    // and never clips, so it needs no clamp here.
    int l = 30000 + t[size_t(128 + i)].l, r = 30000 + t[size_t(128 + i)].r;
    ASSERT_EQ(b[size_t(2 * i)], l > 32767 ? 32767 : l) << i;
    ASSERT_EQ(b[size_t(2 * i + 1)], r) << i;
  }
  EXPECT_EQ(Consumed(), 228u);
  // Volume 128: s * 128 / 255, truncated toward zero.
  msu1_write(0x2006, 128);
  std::vector<int16_t> c = Mix(1);
  // Frame 228 holds 22800, and 22800 * 128 / 255 is 11444.7, which becomes 11444. Rounding down
  // instead would give -11445 on the right.
  EXPECT_EQ(c[0], 228 * 100 * 128 / 255);
  EXPECT_EQ(c[1], -(228 * 100 * 128 / 255));
}

TEST_F(Msu1Test, TrackEndsAndLoops) {
  Ready(44100);
  struct Case {
    const char *name;
    int frames;
    bool header, repeat;
    // The far loop point is chosen for its overflow: 0x40000001 times four bytes a frame wraps to
    // 4 in 32 bits, which would look like frame 1 of the track.
    uint32_t loop;
    int block;
    std::vector<int> expect;  // track frame index per output frame, -1 silence
    bool playingAfter;
  };
  auto seq = [](std::initializer_list<int> v) { return std::vector<int>(v); };
  const Case cases[] = {
      {"ends inside a block", 5, true, false, 0, 8, seq({0, 1, 2, 3, 4, -1, -1, -1}), false},
      {"repeat from the loop point", 5, true, true, 3, 8, seq({0, 1, 2, 3, 4, 3, 4, 3}), true},
      {"a loop shorter than the block wraps again", 4, true, true, 2, 12,
       seq({0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3}), true},
      {"an empty loop region ends playback", 4, true, true, 4, 6, seq({0, 1, 2, 3, -1, -1}), false},
      {"a loop point far past the end ends playback", 4, true, true, 0x40000001u, 6,
       seq({0, 1, 2, 3, -1, -1}), false},
      {"no header: played whole, loops to frame 0", 3, false, true, 0, 7, seq({0, 1, 2, 0, 1, 2, 0}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> t = Ramp(c.frames);
    // Without the added 1, frame 0 and silence would both read 0 and a wrong loop to the start
    // could pass.
    for (Frame &f : t) f.l = int16_t(f.l + 1);  // frame 0 is not silence
    WriteTrack(Base() + "-2.pcm", t, c.header, c.loop);
    Select(2);
    msu1_write(0x2007, c.repeat ? 3 : 1);
    std::vector<int16_t> out = Mix(c.block);
    for (int i = 0; i < c.block; i++) {
      int want = c.expect[size_t(i)] < 0 ? 0 : t[size_t(c.expect[size_t(i)])].l;
      EXPECT_EQ(out[size_t(2 * i)], want) << "output frame " << i;
    }
    EXPECT_EQ((Status() & 0x10) != 0, c.playingAfter);
  }
  // A file shorter than a header is headerless: one whole frame.
  const uint8_t tiny[6] = {0x10, 0x00, 0x20, 0x00, 0x30, 0x00};
  // The first four bytes make the frame 0x10, 0x20. The two left over are half a frame and must
  // not be played.
  ASSERT_TRUE(skvtest::WriteFileBytes(Base() + "-3.pcm", tiny, sizeof tiny));
  Select(3);
  msu1_write(0x2007, 1);
  std::vector<int16_t> out = Mix(3);
  EXPECT_EQ(out[0], 0x10);
  EXPECT_EQ(out[1], 0x20);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(Status() & 0x10, 0);
}

TEST_F(Msu1Test, VolumeZeroMutesWithoutPausing) {
  Ready(44100);
  WriteTrack(Base() + "-1.pcm", Ramp(1000));
  Select(1);
  msu1_write(0x2007, 1);
  msu1_write(0x2006, 0);
  // The fill of 7 must survive: a muted track adds nothing, but it must not clear the buffer
  // either.
  std::vector<int16_t> out = Mix(200, 7);
  for (int16_t v : out) ASSERT_EQ(v, 7);
  EXPECT_EQ(Consumed(), 200u);
  msu1_write(0x2006, 255);
  out = Mix(1);
  // The 200 muted frames were consumed, so sound returns at frame 200 and not at frame 0.
  EXPECT_EQ(out[0], 200 * 100);
}

TEST_F(Msu1Test, ResamplingTo48kKeepsPitchAndLevel) {
  Ready(48000);
  // One second of track is enough, as 43,200 output frames use up only 39,690 track frames and the
  // end is not reached.
  const int n = 44100;
  std::vector<Frame> t(n);
  for (int i = 0; i < n; i++) {
    int16_t v = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    t[size_t(i)] = {v, int16_t(-v)};
  }
  WriteTrack(Base() + "-1.pcm", t);
  Select(1);
  msu1_write(0x2007, 1);
  std::vector<int16_t> all;
  for (int b = 0; b < 90; b++) {  // 90 blocks of 480: 0.9 s
    std::vector<int16_t> out = Mix(480);
    all.insert(all.end(), out.begin(), out.end());
  }
  int crossings = 0, peak = 0;
  for (size_t i = 1; i < all.size() / 2; i++) {
    int a = all[2 * (i - 1)], b = all[2 * i];
    // Counting sign changes of the left channel measures the pitch: two for each cycle.
    if ((a < 0) != (b < 0)) crossings++;
    peak = std::max(peak, std::abs(b));
    // Exact mirroring requires both channels to be taken at the same point and rounded alike for
    // either sign.
    ASSERT_EQ(all[2 * i + 1], -all[2 * i]) << "right mirrors left";
  }
  // 1 kHz for 0.9 s: 1,800 crossings; an unscaled step would give 1,959.
  EXPECT_NEAR(crossings, 1800, 4);
  EXPECT_NEAR(peak, 12000, 60);
  EXPECT_NEAR(double(Consumed()), 90 * 480 * 44100.0 / 48000, 1);
}

// ---------------------------------------------------------------------------
// Playback record, seek, resolver
// ---------------------------------------------------------------------------

TEST_F(Msu1Test, PlaybackRecordRoundTripsAndWraps) {
  Ready(44100);
  WriteTrack(Base() + "-5.pcm", Ramp(100), true, 60);
  Select(5);
  msu1_write(0x2007, 3);
  msu1_write(0x2006, 200);
  Mix(30);
  Msu1PlaybackState st;
  msu1_capture_playback(&st);
  ASSERT_TRUE(msu1_playback_state_valid(&st));
  // After the tag come version 1, flags 7 (selected 1, playing 2, repeat 4), then volume 200 at
  // byte 6 and track 5 at bytes 8 and 9, low byte first.
  EXPECT_EQ(std::memcmp(st.bytes, "MSUP\x01\x07\xC8\x05\x05\x00", 10), 0);
  // Moves the live position to 50, so that finding 30 afterwards proves the restore.
  Mix(20);
  ASSERT_TRUE(msu1_restore_playback(&st));
  EXPECT_EQ(Consumed(), 30u);
  // The restore brought volume 200 back, and at full volume a sample gives the frame number
  // directly.
  msu1_write(0x2006, 255);
  EXPECT_EQ(Mix(1)[0], 30 * 100);
  // Past the end of a repeating track: L + (P - frames) mod (frames - L).
  std::memcpy(&st.bytes[16], "\x00\x00\x00\x00\x00\x00\x00\x00", 8);
  // 145 fits in the lowest byte. The track has 100 frames and loops at 60, so the overshoot of 45
  // wraps in a region of 40 and lands on frame 65, sample 6500.
  st.bytes[16] = 100 + 45;
  ASSERT_TRUE(msu1_restore_playback(&st));
  msu1_write(0x2006, 255);
  EXPECT_EQ(Mix(1)[0], (60 + 45 % 40) * 100);
  EXPECT_EQ(Consumed(), 146u) << "the position counts on unwrapped";
  // Seek: within, and past the end of a track that does not repeat.
  ASSERT_TRUE(msu1_seek_playback(10));
  EXPECT_EQ(Mix(1)[0], 10 * 100);
  // Writing 1 drops the repeat bit, so position 500 has nowhere to wrap. The seek still succeeds
  // but leaves the track stopped.
  msu1_write(0x2007, 1);
  ASSERT_TRUE(msu1_seek_playback(500));
  EXPECT_EQ(Status() & 0x10, 0) << "stopped at the end";
  // A missing track in the record is restored as missing.
  msu1_capture_playback(&st);
  // Flags 9 are selected plus missing, and track 77 has no file. Restoring such a record succeeds
  // instead of being refused.
  st.bytes[5] = 0x09;
  st.bytes[8] = 77;
  ASSERT_TRUE(msu1_restore_playback(&st));
  EXPECT_EQ(Status(), 0x09);
  // Nothing selected: seek refuses; a module without a base refuses restore.
  Ready();
  EXPECT_FALSE(msu1_seek_playback(0));
  Init(nullptr);
  msu1_capture_playback(&st);
  EXPECT_FALSE(msu1_restore_playback(&st));
}

TEST_F(Msu1Test, InvalidRecordsChangeNothing) {
  Ready(44100);
  WriteTrack(Base() + "-1.pcm", Ramp(100));
  Select(1);
  msu1_write(0x2007, 1);
  Mix(10);
  Msu1PlaybackState good;
  msu1_capture_playback(&good);
  struct Case {
    const char *name;
    int at;
    uint8_t value;
  };
  const Case cases[] = {
      {"magic", 0, 'X'},           {"version", 4, 2},           {"flags above 15", 5, 0x11},
      {"reserved byte", 12, 1},    {"playing, not selected", 5, 0x02},
      {"playing and missing", 5, 0x0B}, {"missing, not selected", 5, 0x08},
      {"phase 1.0", 31, 0x3F},     {"phase negative", 31, 0xBF},
  };
  for (const Case &c : cases) {
    Msu1PlaybackState bad = good;
    // Index 31 marks the phase rows. There the whole double in bytes 24 to 31 is replaced, with
    // 1.0 for 0x3F and -0.25 for any other value, since a phase must be at least 0 and below 1.
    if (c.at == 31) {
      double ph = c.value == 0x3F ? 1.0 : -0.25;
      std::memcpy(bad.bytes + 24, &ph, 8);
    } else {
      bad.bytes[c.at] = c.value;
    }
    EXPECT_FALSE(msu1_playback_state_valid(&bad)) << c.name;
    EXPECT_FALSE(msu1_restore_playback(&bad)) << c.name;
  }
  Msu1PlaybackState nan = good;
  // NaN compares false with everything, so a check that only rejects values below 0 or from 1 up
  // would let it through.
  double q = std::nan("");
  std::memcpy(nan.bytes + 24, &q, 8);
  EXPECT_FALSE(msu1_playback_state_valid(&nan));
  EXPECT_FALSE(msu1_playback_state_valid(nullptr));
  Msu1PlaybackState now;
  msu1_capture_playback(&now);
  // All 32 bytes must match, so not even part of a refused record may have been applied.
  EXPECT_EQ(std::memcmp(now.bytes, good.bytes, 32), 0);
  EXPECT_EQ(Mix(1)[0], 10 * 100) << "playback went on where it was";
}

TEST_F(Msu1Test, ResolverHookReplacesTheTrackName) {
  struct Ctx {
    std::string path;
    int mode = 0;  // 0 path, 1 false, 2 empty, 3 unterminated
    std::string base;
    uint16_t track = 0;
  } ctx;
  // The lambda captures nothing and can therefore be passed as a plain function pointer; its state
  // travels through the context argument.
  auto hook = [](void *c, const char *base, uint16_t track, char *path, int cap) -> bool {
    Ctx *x = static_cast<Ctx *>(c);
    x->base = base;
    x->track = track;
    EXPECT_EQ(cap, 1056);
    switch (x->mode) {
      case 0: std::snprintf(path, size_t(cap), "%s", x->path.c_str()); return true;
      case 1: return false;
      case 2: return true;
      // Fills the whole buffer without a terminating zero, so the module has to notice that no
      // string ends within cap.
      default: std::memset(path, 'a', size_t(cap)); return true;
    }
  };
  WriteTrack(dir.file("elsewhere.pcm"), Ramp(4));
  ctx.path = dir.file("elsewhere.pcm");
  msu1_set_track_resolver(hook, &ctx);
  Ready();  // the hook survives the reset
  Select(9);
  EXPECT_EQ(Status(), 0x01);
  EXPECT_EQ(ctx.base, Base());
  EXPECT_EQ(ctx.track, 9);
  for (int mode : {1, 2, 3}) {
    ctx.mode = mode;
    // The hook is asked at selection, so a changed mode takes effect only when the track is
    // selected again.
    Select(9);
    EXPECT_EQ(Status(), 0x09) << mode;
  }
  msu1_set_track_resolver(nullptr, nullptr);
  WriteTrack(Base() + "-9.pcm", Ramp(4));
  Select(9);
  EXPECT_EQ(Status(), 0x01);
}

// Register writes from the main thread while the audio thread mixes under
// the audio lock: no torn file handle, no use after close.
TEST_F(Msu1Test, RegisterWritesRaceTheMixingThread) {
  Ready(48000);
  // One long looping track and one of 50 frames, shorter than a block, so the mixer meets wraps
  // and track ends while the files are being switched.
  WriteTrack(Base() + "-1.pcm", Ramp(3000), true, 100);
  WriteTrack(Base() + "-2.pcm", Ramp(50));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<int16_t> buf(2 * 256);
    while (!stop.load()) {
      // The mixing side takes the lock around the call. The loop on the main thread takes none, so
      // the register writes and seeks have to guard themselves.
      RtlAudioMutexLock();
      msu1_mix(buf.data(), 256);
      RtlAudioMutexUnlock();
      blocks++;
    }
  });
  for (int i = 0; i < 3000; i++) {
    // Alternates between tracks 1 and 2, so each pass replaces the open file.
    Select(uint16_t(1 + (i & 1)));
    msu1_write(0x2007, 3);
    msu1_write(0x2006, uint8_t(i));
    if (i % 7 == 0) msu1_seek_playback(uint64_t(i));
  }
  while (blocks.load() < 50) std::this_thread::yield();
  stop = true;
  // The thread uses locals of this test by reference and must end before they go away.
  audio.join();
  EXPECT_NE(Status() & 0x01, 0);
}

}  // namespace
