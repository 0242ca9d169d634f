// Save roots and slot paths, slot save and load, and the battery file: its
// ".bak" copy, survival across a restart, failures at every step of the
// durable write, the states a crash can leave, the legacy migration, and
// the battery files of other ROMs kept apart from the game's.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine_helpers.h"
#include "platform/fs.h"
#include "cpu/cpu_bus.h"
#include "machine/layer_hooks.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "machine/snapshot.h"
#include "support/test_support.h"
#include "util/backup_note.h"
#include "util/digest.h"
#include "util/text_util.h"
#include "util/work_steps.h"

namespace {

// The breadcrumbs the runtime leaves for the crash report, through the
// core's diagnostics table (the report itself sits above the core).
std::vector<std::string> s_breadcrumbs;
uint32_t RecordBreadcrumb(const char *format, va_list args) {
  char line[512];
  vsnprintf(line, sizeof line, format, args);
  s_breadcrumbs.push_back(line);
  return uint32_t(s_breadcrumbs.size());
}

using Bytes = std::vector<uint8_t>;
using skvtest::FileExists;
using skvtest::ListDir;
using skvtest::ReadFileBytes;
using skvtest::TempDir;
using skvtest::WriteFileBytes;

class SaveSlots : public mtest::MachineTest {
 protected:
  void TearDown() override {
    platform_fs_restore_defaults();
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    RtlSetSaveRomIdentity(nullptr);
    RtlRegisterGame(nullptr);
    MachineTest::TearDown();
  }
  std::string SlotPath(int slot) {
    char buf[kSavePathCapacity];
    int n = RtlSaveSlotPath(slot, buf, sizeof buf);
    EXPECT_LT(n, int(sizeof buf));
    return buf;
  }
  RtlGameInfo game_{};
};

TEST_F(SaveSlots, RootsAreNormalisedAndLongOnesRefused) {
  struct Case {
    const char *in;
    const char *root;
  } cases[] = {
      {nullptr, "saves"}, {"", "saves"},  {"saves//", "saves"}, {"/", "/"},
      {"//", "/"},        {"a\\", "a"},   {"x/y/\\", "x/y"},    {"my saves", "my saves"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(RtlSetSaveRoot(c.in));
    EXPECT_STREQ(RtlSaveRoot(), c.root) << (c.in ? c.in : "(null)");
  }
  std::string longest(95, 'r');
  EXPECT_TRUE(RtlSetSaveRoot((longest + "//").c_str()));
  EXPECT_EQ(RtlSaveRoot(), longest);
  EXPECT_FALSE(RtlSetSaveRoot((longest + "s").c_str())) << "a cut root would name another folder";
  EXPECT_EQ(RtlSaveRoot(), longest) << "the previous root stays";
  EXPECT_FALSE(RtlSetQuickSaveRoot(std::string(200, 'q').c_str()));
}

TEST_F(SaveSlots, SlotFileNamesFollowTheGameTable) {
  struct Case {
    const char *prefix, *title, *quickRoot;
    int slot;
    const char *path;
  } cases[] = {
      {"save", "trumbel", nullptr, 3, "saves/save3.sav"},
      {"save", "trumbel", nullptr, 12, "saves/savequick.sav"},
      {"save", "trumbel", "q", 12, "q/savequick.sav"},
      {"save", "trumbel", "q", 3, "saves/save3.sav"},
      {nullptr, "trumbel", nullptr, 7, "saves/trumbel_save7.sav"},
      {"", "trumbel", "q/", 12, "q/trumbel_quick.sav"},
      {nullptr, nullptr, nullptr, 0, "saves/save0.sav"},
      {nullptr, "", "q", 12, "q/quick.sav"},
  };
  for (const Case &c : cases) {
    game_ = RtlGameInfo{};
    game_.save_prefix = c.prefix;
    game_.title = c.title;
    RtlRegisterGame(&game_);
    RtlSetQuickSaveRoot(c.quickRoot);
    EXPECT_EQ(SlotPath(c.slot), c.path);
  }
  RtlRegisterGame(nullptr);
  RtlSetQuickSaveRoot(nullptr);
  EXPECT_EQ(SlotPath(5), "saves/save5.sav");
  EXPECT_EQ(SlotPath(12), "saves/quick.sav");
}

// Another ROM's states are named after it, whatever the game table says,
// so that it never loads or replaces the game's (nor another ROM's).
TEST_F(SaveSlots, OtherRomsNameTheirOwnSlots) {
  game_.save_prefix = "save";
  game_.title = "trumbel";
  RtlRegisterGame(&game_);
  const std::string other = std::string(64, 'a').replace(0, 16, "0123456789ABCDEF");
  ASSERT_TRUE(RtlSetSaveRomIdentity(other.c_str()));
  EXPECT_EQ(SlotPath(0), "saves/rom-0123456789abcdef-save0.sav");
  EXPECT_EQ(SlotPath(12), "saves/rom-0123456789abcdef-savequick.sav");
  RtlSetQuickSaveRoot("q");
  EXPECT_EQ(SlotPath(12), "q/rom-0123456789abcdef-savequick.sav");
  // The longest root still takes the longest name.
  const std::string longest(kSaveRootMax, 'r');
  ASSERT_TRUE(RtlSetQuickSaveRoot(longest.c_str()));
  char path[kSavePathCapacity];
  EXPECT_LT(RtlSaveSlotPath(12, path, sizeof path), int(sizeof path));
  EXPECT_EQ(std::string(path), longest + "/rom-0123456789abcdef-savequick.sav");
  RtlSetQuickSaveRoot(nullptr);
  // No SHA-256: refused, the names kept.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlSetSaveRomIdentity("0123456789abcdeg"));
  EXPECT_FALSE(RtlSetSaveRomIdentity("0123"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] not a SHA-256 for a battery file name: 0123456789abcdeg\n"
            "[saves] not a SHA-256 for a battery file name: 0123\n");
  EXPECT_EQ(SlotPath(3), "saves/rom-0123456789abcdef-save3.sav");
  // The game again: its own names.
  ASSERT_TRUE(RtlSetSaveRomIdentity(""));
  EXPECT_EQ(SlotPath(3), "saves/save3.sav");
  EXPECT_EQ(SlotPath(12), "saves/savequick.sav");
}

TEST_F(SaveSlots, SlotsSaveAndLoadAndLongPathsFailCleanly) {
  ASSERT_NE(BootRom("demo"), nullptr);
  TempDir dir;
  game_.save_prefix = "save";
  RtlRegisterGame(&game_);
  ASSERT_TRUE(RtlSetSaveRoot((dir.path() + "/slots").c_str()));
  ASSERT_TRUE(RtlSetQuickSaveRoot((dir.path() + "/quick/").c_str()));

  g_ram[0x100] = 0x42;
  ASSERT_TRUE(RtlSaveLoad(1, 2));
  ASSERT_TRUE(RtlSaveLoad(1, kQuickSaveSlot));
  EXPECT_TRUE(FileExists(dir.path() + "/slots/save2.sav"));
  EXPECT_TRUE(FileExists(dir.path() + "/quick/savequick.sav"));
  g_ram[0x100] = 0;
  ASSERT_TRUE(RtlSaveLoad(0, 2));
  EXPECT_EQ(g_ram[0x100], 0x42);
  // An empty slot (none, or a file of no bytes) is told as empty, never
  // with a line that reads as if the file loaded.
  const std::string slot5 = dir.path() + "/slots/save4.sav";
  g_snes_diag_hooks.breadcrumb_v = RecordBreadcrumb;
  for (bool zero_bytes : {false, true}) {
    if (zero_bytes) ASSERT_TRUE(skvtest::WriteFileBytes(slot5, "", 0));
    s_breadcrumbs.clear();
    EXPECT_FALSE(RtlSaveLoad(0, 4)) << "an empty slot";
    EXPECT_EQ(s_breadcrumbs, std::vector<std::string>{"savestate load: slot 5 is empty (" + slot5 + ")"});
  }
  s_breadcrumbs.clear();
  ASSERT_TRUE(RtlSaveLoad(0, kQuickSaveSlot));
  EXPECT_EQ(s_breadcrumbs, std::vector<std::string>{"savestate load: " + dir.path() + "/quick/savequick.sav"});
  g_snes_diag_hooks.breadcrumb_v = nullptr;
  unlink(slot5.c_str());

  // A name that does not fit the path buffer is refused, never cut short.
  std::string title(kSavePathCapacity, 't');
  game_.save_prefix = nullptr;
  game_.title = title.c_str();
  char small[16];
  int need = RtlSaveSlotPath(1, small, sizeof small);
  EXPECT_GT(need, int(kSavePathCapacity));
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_FALSE(RtlSaveLoad(1, 1));
  EXPECT_EQ(ListDir(dir.path() + "/slots"), std::vector<std::string>{"save2.sav"});
}

// ---------------------------------------------------------------------------
// Battery file
// ---------------------------------------------------------------------------

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 7);
  return b;
}

class Battery : public SaveSlots {
 protected:
  void SetUp() override {
    ASSERT_NE(Boot({}), nullptr);  // no ROM: 2 KiB of SRAM
    ASSERT_EQ(g_sram_size, 2048);
    RtlRegisterGame(&game_);
    ASSERT_TRUE(RtlSetSaveRoot(dir_.path().c_str()));
    srm_ = dir_.file("save.srm");
    bak_ = srm_ + ".bak";
  }
  void SetSram(const Bytes &b) { std::memcpy(g_sram, b.data(), b.size()); }
  Bytes Sram() { return Bytes(g_sram, g_sram + g_sram_size); }
  // A new process: a fresh machine reads the battery file.
  Bytes Restart() {
    Boot({});
    RtlReadSram();
    return Sram();
  }
  Bytes File(const std::string &p) {
    Bytes b;
    EXPECT_TRUE(ReadFileBytes(p, b)) << p;
    return b;
  }
  TempDir dir_;
  std::string srm_, bak_;
};

TEST_F(Battery, SurvivesARestartAndKeepsThePreviousFile) {
  Bytes a = Pattern(2048, 1), b = Pattern(2048, 2);
  SetSram(a);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"save.srm"}) << "a first write makes no .bak";
  EXPECT_EQ(Restart(), a);
  SetSram(b);
  ASSERT_TRUE(RtlTryWriteSram());
  EXPECT_EQ(File(srm_), b);
  EXPECT_EQ(File(bak_), a);
  EXPECT_EQ(Restart(), b);

  char path[kSavePathCapacity];
  RtlSramFilePath(path, sizeof path);
  EXPECT_EQ(path, srm_);
  EXPECT_FALSE(RtlWriteSramImage("", a.data(), a.size()));
  EXPECT_FALSE(RtlWriteSramImage(srm_.c_str(), nullptr, 1));
}

// While the game runs the RAM is written once it differs from the file and
// has then stayed unchanged for a second: not while it keeps changing, not
// again while it stays, not when it changed back to what the file holds.
TEST_F(Battery, WrittenWhileRunningOnceTheRamHasSettled) {
  const Bytes a = Pattern(2048, 20), b = Pattern(2048, 21);
  ASSERT_TRUE(WriteFileBytes(srm_, a.data(), a.size()));
  RtlReadSram();
  struct Step {
    uint64_t ms;
    const Bytes *set;  // the game's write before the look, or null
    bool writes;
    const Bytes *file;  // save.srm afterwards
  } steps[] = {
      {0, nullptr, false, &a},      // as read: nothing to write
      {5000, nullptr, false, &a},
      {5100, &b, false, &a},        // changed: not yet settled
      {6000, nullptr, false, &a},
      {6050, &a, false, &a},        // changed back before settling
      {8000, nullptr, false, &a},   // the file holds it already
      {8100, &b, false, &a},
      {8700, nullptr, false, &a},
      {9000, &a, false, &a},        // still changing: the second counts anew
      {9500, &b, false, &a},
      {10499, nullptr, false, &a},
      {10500, nullptr, true, &b},   // a second unchanged
      {20000, nullptr, false, &b},  // written once, not again
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.ms);
    if (st.set) SetSram(*st.set);
    EXPECT_EQ(RtlWriteSramWhenSettled(st.ms), st.writes);
    EXPECT_EQ(File(srm_), *st.file);
  }
  EXPECT_EQ(File(bak_), a) << "the settled write rotates like the last one";

  // A failed write is not repeated while nothing changes; the next change
  // is written once it settles.
  ASSERT_TRUE(WriteFileBytes(dir_.file("plain"), "x", 1));
  ASSERT_TRUE(RtlSetSaveRoot(dir_.file("plain").c_str()));
  SetSram(a);
  EXPECT_FALSE(RtlWriteSramWhenSettled(30000));
  EXPECT_FALSE(RtlWriteSramWhenSettled(31000));
  EXPECT_FALSE(RtlWriteSramWhenSettled(40000));
  ASSERT_TRUE(RtlSetSaveRoot(dir_.path().c_str()));
  EXPECT_FALSE(RtlWriteSramWhenSettled(41000));
  g_sram[0] ^= 1;
  EXPECT_FALSE(RtlWriteSramWhenSettled(41000));
  EXPECT_TRUE(RtlWriteSramWhenSettled(42000));
  EXPECT_EQ(Restart()[0], uint8_t(a[0] ^ 1));
  // A new machine starts from what it read.
  EXPECT_FALSE(RtlWriteSramWhenSettled(50000));
}

// The backup keeps the save as it was when the run started, however often
// the run writes: only the run's first write rotates, and a write happens
// only when the RAM differs from the file.  After the launcher's Import the
// backup already holds the file the import replaced, and keeps it.
TEST_F(Battery, TheBackupHoldsTheSaveFromBeforeTheRun) {
  const Bytes start = Pattern(2048, 40), older = Pattern(2048, 41), imported = Pattern(2048, 42);
  const Bytes first = Pattern(2048, 43), second = Pattern(2048, 44);
  struct Case {
    const char *name;
    bool import;                  // the launcher imported `imported` before the run
    std::vector<const Bytes *> settled;  // the game's saves, each settled and written
    const Bytes *save, *bak;      // the files afterwards
  } cases[] = {
      {"start and quit unchanged", false, {}, &start, &older},
      {"one settled write, then quit", false, {&first}, &first, &start},
      {"two settled writes, then quit", false, {&first, &second}, &second, &start},
      {"import, play and quit", true, {&first, &second}, &second, &start},
      {"import, quit unchanged", true, {}, &imported, &start},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(srm_, start.data(), start.size()));
    ASSERT_TRUE(WriteFileBytes(bak_, older.data(), older.size()));
    if (c.import) {
      // What the launcher's Import leaves: the save it replaced as the
      // backup, the imported file as the save, and its note.
      ASSERT_TRUE(WriteFileBytes(bak_, start.data(), start.size()));
      ASSERT_TRUE(WriteFileBytes(srm_, imported.data(), imported.size()));
      ovrane_backup_note(srm_.c_str());
    }
    Restart();
    uint64_t ms = 1000;
    EXPECT_FALSE(RtlWriteSramWhenSettled(ms));
    for (const Bytes *b : c.settled) {
      SetSram(*b);
      EXPECT_FALSE(RtlWriteSramWhenSettled(ms += 100));
      EXPECT_TRUE(RtlWriteSramWhenSettled(ms += kSramSettleMs));
      EXPECT_EQ(File(srm_), *b);
    }
    ASSERT_TRUE(RtlWriteSram());  // the exit write
    EXPECT_EQ(File(srm_), *c.save);
    EXPECT_EQ(File(bak_), *c.bak);
  }
}

// The launcher's Clear leaves the save as the backup and no save: the next
// start is a new game, the backup stays, and the run's first write makes
// the save without touching it; the run after that rotates as usual.
TEST_F(Battery, AClearedSaveStaysCleared) {
  const Bytes cleared = Pattern(2048, 50), before = Pattern(2048, 51);
  const Bytes played = Pattern(2048, 52), later = Pattern(2048, 53);
  ASSERT_TRUE(WriteFileBytes(bak_, cleared.data(), cleared.size()));
  Boot({});
  SetSram(before);
  testing::internal::CaptureStderr();
  RtlReadSram();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Sram(), before) << "the backup is not loaded";
  EXPECT_NE(err.find("no battery file " + srm_ + ": the game starts without one (" + bak_ + " is kept, not loaded)"),
            std::string::npos)
      << err;
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_FALSE(FileExists(srm_)) << "nothing changed: nothing written";
  SetSram(played);
  ASSERT_TRUE(RtlWriteSram());
  SetSram(later);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(File(srm_), later);
  EXPECT_EQ(File(bak_), cleared);
  EXPECT_EQ(Restart(), later);
  SetSram(played);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(File(bak_), later);
}

// The autosave's state carries the battery RAM of the moment it was
// written; the start asks whether the battery save changed on disk after
// that (written later by a run that was killed, or imported or cleared in
// the launcher since), and then leaves the state alone.
TEST_F(Battery, TheBatterySaveIsDatedAgainstAState) {
  const std::string state = dir_.file("save0.sav");
  struct Case {
    const char *name;
    const char *file;  // what is there besides the state: save.srm, its ".cleared" copy, or nothing
    int age;           // seconds from the state's time to that file's
    bool after;
  } cases[] = {
      {"saved after the state", "save.srm", 5, true},
      {"saved before the state", "save.srm", -5, false},
      {"saved at the same moment", "save.srm", 0, false},
      {"cleared after the state", "save.srm.cleared", 5, true},
      {"cleared before the state", "save.srm.cleared", -5, false},
      {"no save and no clear", nullptr, 0, false},
  };
  const Bytes b = Pattern(2048, 70);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &name : ListDir(dir_.path())) unlink(dir_.file(name).c_str());
    ASSERT_TRUE(WriteFileBytes(state, "state", 5));
    struct timespec at[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, state.c_str(), at, 0), 0);
    if (c.file) {
      ASSERT_TRUE(WriteFileBytes(dir_.file(c.file), b.data(), b.size()));
      at[0].tv_sec = at[1].tv_sec = 1700000000 + c.age;
      ASSERT_EQ(utimensat(AT_FDCWD, dir_.file(c.file).c_str(), at, 0), 0);
    }
    Restart();
    EXPECT_EQ(RtlBatterySavedAfter(state.c_str()), c.after);
    EXPECT_FALSE(RtlBatterySavedAfter(dir_.file("missing.sav").c_str()));
  }
}

// Slot 0 records the battery file it was written beside, and the start
// weighs the battery file on disk by that record alone: another one is
// newer whatever the times say, the same one is not.  A record that
// belongs to another state (slot 0 written again without one), a damaged
// one or none leaves the times to judge (here against the contents).
// Events before the start: O
// another save written, C the save cleared (kept as ".cleared"), I a save
// imported where there was none, S the state written again without a
// record, D the record cut short.
TEST_F(Battery, AStateIsWeighedByTheBatteryFileItWasWrittenBeside) {
  const std::string state = dir_.file("save0.sav"), record = state + ".battery";
  const Bytes mine = Pattern(2048, 90), other = Pattern(2048, 91);
  auto hex = [](const void *data, size_t n) {
    uint8_t d[32];
    sha256_compute(data, n, d);
    char text[65];
    HexBytes(d, sizeof d, text, false);
    return std::string(text);
  };
  struct Case {
    const char *name;
    bool saved;          // a battery file is there when the state is written
    const char *events;
    int age;             // seconds from the state's time to the battery file's (or its ".cleared" copy's)
    bool changed;
  } cases[] = {
      {"the same save, dated an hour later", true, "", 3600, false},
      {"another save, dated an hour earlier", true, "O", -3600, true},
      {"another save, dated as the state", true, "O", 0, true},
      {"the save cleared, an hour earlier", true, "C", -3600, true},
      {"no save then, none now", false, "", 0, false},
      {"no save then, one imported an hour earlier", false, "I", -3600, true},
      {"the state written again, the same save dated later", true, "S", 5, true},
      {"the state written again, another save dated earlier", true, "SO", -5, false},
      {"a record cut short, another save dated earlier", true, "OD", -5, false},
      // The run goes on from what it could read of a damaged file: the
      // state holds the newest save there is.
      {"the save cut short, dated an hour later", true, "T", 3600, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &name : ListDir(dir_.path())) unlink(dir_.file(name).c_str());
    if (c.saved) ASSERT_TRUE(WriteFileBytes(srm_, mine.data(), mine.size()));
    Restart();
    ASSERT_TRUE(WriteFileBytes(state, "state one", 9));
    ASSERT_TRUE(RtlRecordBatteryBesideState(state.c_str()));
    EXPECT_EQ(skvtest::ReadText(record), "state " + hex("state one", 9) + "\nbattery " +
                                             (c.saved ? hex(mine.data(), mine.size()) : "none") + "\n");
    for (const char *e = c.events; *e; e++) {
      if (*e == 'O' || *e == 'I') ASSERT_TRUE(WriteFileBytes(srm_, other.data(), other.size()));
      if (*e == 'C') ASSERT_EQ(rename(srm_.c_str(), (srm_ + ".cleared").c_str()), 0);
      if (*e == 'S') ASSERT_TRUE(WriteFileBytes(state, "state two", 9));
      if (*e == 'D') ASSERT_EQ(truncate(record.c_str(), 80), 0);
      if (*e == 'T') ASSERT_EQ(truncate(srm_.c_str(), 100), 0);
    }
    struct timespec at[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, state.c_str(), at, 0), 0);
    at[0].tv_sec = at[1].tv_sec = 1700000000 + c.age;
    const std::string dated = FileExists(srm_) ? srm_ : srm_ + ".cleared";
    if (FileExists(dated)) ASSERT_EQ(utimensat(AT_FDCWD, dated.c_str(), at, 0), 0);
    Restart();
    EXPECT_EQ(RtlBatteryChangedSinceState(state.c_str()), c.changed);
  }
  // Without battery RAM there is nothing to weigh, nor to record.
  ASSERT_NE(BootRom("demo"), nullptr);
  ASSERT_EQ(g_sram_size, 0);
  unlink(record.c_str());
  EXPECT_FALSE(RtlRecordBatteryBesideState(state.c_str()));
  EXPECT_FALSE(FileExists(record));
  EXPECT_FALSE(RtlBatteryChangedSinceState(state.c_str()));
}

// A battery file that is a link is written in the folder of the file it
// names, so a write killed there leaves its temporary file there: the
// start's sweep also covers that folder, and only that file's temporary
// names in it.
TEST_F(Battery, TheStartSweepsBesideALinkedSave) {
  TempDir elsewhere;
  const std::string target = elsewhere.file("synced.srm");
  const Bytes mine = Pattern(2048, 80);
  ASSERT_TRUE(WriteFileBytes(target, mine.data(), mine.size()));
  ASSERT_EQ(symlink(target.c_str(), srm_.c_str()), 0);
  const std::string ours = target + ".tmp-2147483646-0x1-0";
  ASSERT_TRUE(WriteFileBytes(ours, "x", 1));
  ASSERT_TRUE(WriteFileBytes(elsewhere.file("notes.txt"), "n", 1));
  const std::string theirs = elsewhere.file("notes.txt.tmp-2147483646-0x1-0");
  ASSERT_TRUE(WriteFileBytes(theirs, "y", 1));
  testing::internal::CaptureStderr();
  RtlSweepInterruptedWrites();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(FileExists(ours));
  EXPECT_TRUE(FileExists(theirs)) << "not the save's: not ours to judge";
  EXPECT_NE(err.find("[saves] removed 1 unfinished temporary file beside the file " + srm_ + " links to"),
            std::string::npos)
      << err;
}

// The start's sweep removes every temporary file the program makes beside
// a save, and only those: the battery file's only while the file is
// there (it may be the only copy); those of its copies, of the slots,
// their pictures and records even while their own file is not there yet.
// Nothing of another name, nor of a writer that still runs: the fixed
// "<save>.import.tmp" of an earlier build's Import, which this build never
// makes, may be another copy's import in progress and stays.
TEST_F(Battery, TheStartSweepsEveryTemporaryFileOfTheSavesAndOnlyThose) {
  TempDir elsewhere;
  const std::string gone = "-2147483646-0x1-0", alive = "-" + std::to_string(getpid()) + "-0x1-0";
  struct Case {
    const char *name;
    bool save;    // save.srm is there (linked: a link to elsewhere/real.srm)
    bool linked;
    std::string temp;  // under the save root, or under elsewhere/ when it starts with "@"
    bool removed;
  } cases[] = {
      {"the battery file's, beside it", true, false, "save.srm.tmp" + gone, true},
      {"the battery file's, without it", false, false, "save.srm.tmp" + gone, false},
      {"the backup's, without a backup", true, false, "save.srm.bak.tmp" + gone, true},
      {"the Import's kept copy, without one", true, false, "save.srm.before-import.tmp" + gone, true},
      {"the Clear's kept copy, without one", false, false, "save.srm.cleared.tmp" + gone, true},
      {"the first autosave's", true, false, "save0.sav.tmp" + gone, true},
      {"a slot's picture", false, false, "save3.sav.thumb.tmp" + gone, true},
      {"slot 0's record", false, false, "save0.sav.battery.tmp" + gone, true},
      {"the quick slot's", false, false, "quick.sav.tmp" + gone, true},
      {"the battery file's beside a linked save's file", true, true, "@real.srm.tmp" + gone, true},
      {"an earlier build's Import copy", true, false, "save.srm.import.tmp", false},
      {"an earlier build's Import copy beside a linked save's file", true, true, "@real.srm.import.tmp", false},
      {"a writer that still runs", false, false, "save0.sav.tmp" + alive, false},
      {"a slot past the quick slot", false, false, "save13.sav.tmp" + gone, false},
      {"another file's", false, false, "notes.txt.tmp" + gone, false},
      {"another file's import copy", true, false, "notes.srm.import.tmp", false},
      {"another file beside a linked save's", true, true, "@notes.srm.import.tmp", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &name : ListDir(dir_.path())) unlink(dir_.file(name).c_str());
    for (const std::string &name : ListDir(elsewhere.path())) unlink(elsewhere.file(name).c_str());
    const Bytes mine = Pattern(2048, 85);
    if (c.save && c.linked) {
      ASSERT_TRUE(WriteFileBytes(elsewhere.file("real.srm"), mine.data(), mine.size()));
      ASSERT_EQ(symlink(elsewhere.file("real.srm").c_str(), srm_.c_str()), 0);
    } else if (c.save) {
      ASSERT_TRUE(WriteFileBytes(srm_, mine.data(), mine.size()));
    }
    const std::string temp = c.temp[0] == '@' ? elsewhere.file(c.temp.substr(1)) : dir_.file(c.temp);
    ASSERT_TRUE(WriteFileBytes(temp, "x", 1));
    testing::internal::CaptureStderr();
    RtlSweepInterruptedWrites();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(!FileExists(temp), c.removed);
    if (c.save) EXPECT_EQ(File(srm_), mine);
  }
}

// The start's sweep lists the saves folder once, however many names of
// saves it looks for there: a folder of many files costs its files once.
TEST_F(Battery, TheStartListsTheSavesFolderOnce) {
  const int files = 500;
  for (int i = 0; i < files; i++) ASSERT_TRUE(WriteFileBytes(dir_.file("f" + std::to_string(i) + ".txt"), "x", 1));
  testing::internal::CaptureStderr();
  WorkStepsReset();
  RtlSweepInterruptedWrites();
  const uint64_t steps = WorkStepsTaken();
  testing::internal::GetCapturedStderr();
  EXPECT_GE(steps, uint64_t(files)) << "each name is looked at";
  EXPECT_LT(steps, uint64_t(2 * files)) << "a second listing of the folder";
}

// The backup of a private save is as private as the save.
TEST_F(Battery, TheBackupOfAPrivateSaveStaysPrivate) {
  const Bytes mine = Pattern(2048, 80);
  ASSERT_TRUE(WriteFileBytes(srm_, mine.data(), mine.size()));
  ASSERT_EQ(chmod(srm_.c_str(), 0600), 0);
  Restart();
  SetSram(Pattern(2048, 81));
  ASSERT_TRUE(RtlWriteSram());
  struct stat st;
  ASSERT_EQ(stat(bak_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(File(bak_), mine);
}

// Battery RAM that the game changes every frame never settles; it still
// reaches the disk once it has differed from the file for kSramBusyMs, and
// again that long after the next change.
TEST_F(Battery, RamThatNeverSettlesIsWrittenAfterAWhile) {
  Restart();
  uint64_t ms = 5000;
  uint64_t first_change = 0, written_at = 0;
  int writes = 0;
  for (int frame = 0; frame < 1500; frame++, ms += 16) {
    g_sram[0] = uint8_t(frame);
    g_sram[1] = uint8_t(frame >> 8);
    if (!first_change) first_change = ms;
    if (RtlWriteSramWhenSettled(ms)) {
      writes++;
      if (writes == 1) {
        EXPECT_GE(ms - first_change, uint64_t(kSramBusyMs));
        EXPECT_LT(ms - first_change, uint64_t(kSramBusyMs) + 20);
      } else {
        EXPECT_GE(ms - written_at, uint64_t(kSramBusyMs));
        EXPECT_LT(ms - written_at, uint64_t(kSramBusyMs) + 40);
      }
      written_at = ms;
      EXPECT_EQ(File(srm_), Sram());
    }
  }
  EXPECT_EQ(writes, 2) << "24 s of frames";
  EXPECT_FALSE(FileExists(bak_)) << "the first write of the run had no file to keep";
}

// The player's own arrangement of the battery file survives the writes: a
// link stays a link (the file it names is written, in its own folder), the
// permission bits stay, and a file made read-only is left alone.
TEST_F(Battery, WritesKeepThePlayersArrangement) {
  const Bytes mine = Pattern(2048, 60), played = Pattern(2048, 61);
  TempDir elsewhere;
  const std::string target = elsewhere.file("synced.srm");
  struct Case {
    const char *name;
    bool link;
    mode_t mode;
    bool written;
  } cases[] = {
      {"link to a file in another folder", true, 0644, true},
      {"private file", false, 0600, true},
      {"read-only file", false, 0444, false},
      {"read-only file behind a link", true, 0444, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &n : ListDir(dir_.path())) unlink(dir_.file(n).c_str());
    for (const std::string &n : ListDir(elsewhere.path())) unlink(elsewhere.file(n).c_str());
    const std::string file = c.link ? target : srm_;
    ASSERT_TRUE(WriteFileBytes(file, mine.data(), mine.size()));
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (c.link) ASSERT_EQ(symlink(target.c_str(), srm_.c_str()), 0);
    EXPECT_EQ(Restart(), mine);
    SetSram(played);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RtlWriteSram()) << "a read-only file is the player's choice, not a failure";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(File(srm_), c.written ? played : mine);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.link) {
      ASSERT_EQ(lstat(srm_.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    if (c.written) {
      EXPECT_EQ(File(bak_), mine);
    } else {
      EXPECT_FALSE(FileExists(bak_));
      EXPECT_NE(err.find("battery file " + srm_ + " is read-only; the battery RAM was not saved to it"),
                std::string::npos)
          << err;
    }
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  }
}

// A battery file that is a link to nothing: when the folder of the file it
// names is there, that file was removed (the launcher's Clear of a linked
// save), so there is no save and the next write fills the link's file; a
// link into a folder that is gone (a drive not mounted) is unreadable, and
// the backup is loaded.
TEST_F(Battery, ALinkToNothingIsNoSaveUnlessItsFolderIsGone) {
  const Bytes backup = Pattern(2048, 90), played = Pattern(2048, 91);
  TempDir elsewhere;
  struct Case {
    const char *name;
    std::string target;
    bool backup_loaded;
  } cases[] = {
      {"its file was removed", elsewhere.file("synced.srm"), false},
      {"its folder is gone", elsewhere.file("unmounted/synced.srm"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &n : ListDir(dir_.path())) unlink(dir_.file(n).c_str());
    ASSERT_EQ(symlink(c.target.c_str(), srm_.c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(bak_, backup.data(), backup.size()));
    Boot({});
    const Bytes fresh = Sram();
    RtlReadSram();
    EXPECT_TRUE(Sram() == (c.backup_loaded ? backup : fresh));
    if (!c.backup_loaded) {
      SetSram(played);
      ASSERT_TRUE(RtlWriteSram());
      EXPECT_EQ(File(c.target), played);
      struct stat st;
      ASSERT_EQ(lstat(srm_.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(File(bak_), backup) << "a first write with no save to keep";
    }
  }
}

// Fault injection through the platform call table, as a crash or a full
// disk would strike the durable write.
enum Call { kOpen, kWrite, kFsync, kClose, kRename, kRenameNoReplace, kLink, kUnlink, kCallCount };
const char *const kCallNames[] = {"open", "write", "fsync", "close", "rename", "rename_noreplace", "link", "unlink"};
struct Injection {
  int counts[kCallCount] = {};
  Call call = kCallCount;
  int nth = 0;
  int seq = 0;         // calls so far, of any kind
  int lastRename = 0;  // seq of the latest rename
  int hit = 0;         // seq of the injected failure
};
Injection g_inj;
bool Hit(Call c) {
  ++g_inj.counts[c];
  ++g_inj.seq;
  if (c == kRename || c == kRenameNoReplace) g_inj.lastRename = g_inj.seq;
  if (c == g_inj.call && g_inj.counts[c] == g_inj.nth) {
    g_inj.hit = g_inj.seq;
    errno = EIO;
    return true;
  }
  return false;
}
int FOpen(const char *p, int f, mode_t m) { return Hit(kOpen) ? -1 : g_platform_fs_default.open(p, f, m); }
ssize_t FWrite(int fd, const void *d, size_t n) { return Hit(kWrite) ? -1 : g_platform_fs_default.write(fd, d, n); }
int FFsync(int fd) { return Hit(kFsync) ? -1 : g_platform_fs_default.fsync(fd); }
int FClose(int fd) {
  bool fail = Hit(kClose);
  int r = g_platform_fs_default.close(fd);
  return fail ? -1 : r;
}
int FRename(const char *a, const char *b) { return Hit(kRename) ? -1 : g_platform_fs_default.rename(a, b); }
int FRenameNoReplace(const char *a, const char *b) {
  return Hit(kRenameNoReplace) ? -1 : g_platform_fs_default.rename_noreplace(a, b);
}
int FLink(const char *a, const char *b) { return Hit(kLink) ? -1 : g_platform_fs_default.link(a, b); }
int FUnlink(const char *p) { return Hit(kUnlink) ? -1 : g_platform_fs_default.unlink(p); }
void Inject(Call c, int nth) {
  g_inj = Injection();
  g_inj.call = c;
  g_inj.nth = nth;
  // The calls not injected here (reads, folders) stay the real ones.
  g_platform_fs = g_platform_fs_default;
  g_platform_fs.open = FOpen;
  g_platform_fs.write = FWrite;
  g_platform_fs.fsync = FFsync;
  g_platform_fs.close = FClose;
  g_platform_fs.rename = FRename;
  g_platform_fs.rename_noreplace = FRenameNoReplace;
  g_platform_fs.link = FLink;
  g_platform_fs.unlink = FUnlink;
}

TEST_F(Battery, AFailureAtAnyStepOfTheWriteKeepsTheOldSave) {
  Bytes a = Pattern(2048, 3), older = Pattern(2048, 4), b = Pattern(2048, 5);
  // Each attempt is the first write of a new run, so it rotates.
  auto prepare = [&] {
    ASSERT_TRUE(WriteFileBytes(srm_, a.data(), a.size()));
    ASSERT_TRUE(WriteFileBytes(bak_, older.data(), older.size()));
    RtlReadSram();
    SetSram(b);
  };
  // Count the platform calls of one whole write, then fail each in turn.
  prepare();
  Inject(kCallCount, 0);
  ASSERT_TRUE(RtlWriteSram());
  Injection clean = g_inj;
  platform_fs_restore_defaults();
  int injected = 0;
  for (int c = 0; c < kCallCount; c++) {
    for (int nth = 1; nth <= clean.counts[c]; nth++) {
      SCOPED_TRACE(std::string(kCallNames[c]) + " #" + std::to_string(nth));
      prepare();
      Inject(Call(c), nth);
      bool ok = RtlWriteSram();
      platform_fs_restore_defaults();
      injected++;
      Bytes now = File(srm_);
      // A failure after save.srm's rename (its folder sync) reports
      // failure with the new bytes in place; any earlier one keeps the old
      // file.
      bool afterPublish = g_inj.hit > clean.lastRename;
      if (ok || afterPublish) {
        EXPECT_EQ(now, b);
      } else {
        EXPECT_EQ(now, a);
      }
      std::vector<std::string> names = ListDir(dir_.path());
      EXPECT_EQ(names, (std::vector<std::string>{"save.srm", "save.srm.bak"})) << "no temporary left";
      Bytes after = Restart();
      EXPECT_EQ(after, now);
    }
  }
  EXPECT_GE(injected, 8) << "both durable writes were covered";
}

TEST_F(Battery, ReaderTakesTheBestFileACrashCanLeave) {
  const Bytes good = Pattern(2048, 6), spare = Pattern(2048, 7), before = Pattern(2048, 8);
  const Bytes shortMain(good.begin(), good.begin() + 1000), shortSpare(spare.begin(), spare.begin() + 500);
  auto partial = [&](const Bytes &part) {
    Bytes r = before;
    std::memcpy(r.data(), part.data(), part.size());
    return r;
  };
  struct Case {
    const char *name;
    const Bytes *main, *bak;
    bool leftoverTemp;
    Bytes expect;
  } cases[] = {
      {"both whole: save.srm", &good, &spare, false, good},
      {"no save.srm: no save, whatever the .bak holds", nullptr, &spare, false, before},
      {"short save.srm, whole .bak", &shortMain, &spare, false, spare},
      {"short save.srm alone keeps its bytes", &shortMain, nullptr, false, partial(shortMain)},
      {"short save.srm and short .bak: the newer", &shortMain, &shortSpare, false, partial(shortMain)},
      {"short .bak alone is not loaded either", nullptr, &shortSpare, false, before},
      {"nothing: SRAM unchanged", nullptr, nullptr, false, before},
      {"temporary of an interrupted write", &good, &spare, true, good},
  };
  for (const Case &c : cases) {
    for (const std::string &n : ListDir(dir_.path())) unlink(dir_.file(n).c_str());
    if (c.main) {
      ASSERT_TRUE(WriteFileBytes(srm_, c.main->data(), c.main->size()));
    }
    if (c.bak) {
      ASSERT_TRUE(WriteFileBytes(bak_, c.bak->data(), c.bak->size()));
    }
    if (c.leftoverTemp) {
      ASSERT_TRUE(WriteFileBytes(srm_ + ".tmp-1-1-0", "x", 1));
    }
    SetSram(before);
    RtlReadSram();
    EXPECT_EQ(Sram(), c.expect) << c.name;
  }
}

// What cannot be the battery RAM's image -- a larger file, one over the
// 16 MiB any image could be, a folder -- in the battery file's place or its
// copy's is moved aside (never deleted) with a message, and the saves go on
// normally; the first bytes of a larger file are still loaded.  A short
// file the run does not start from (the file beside a whole copy, which
// is loaded instead; a short copy the first write's rotation replaces) is
// kept aside too.
TEST_F(Battery, UnusableFilesAreKeptAsideAndSavingGoesOn) {
  const Bytes before = Pattern(2048, 30), spare = Pattern(2048, 31), game = Pattern(2048, 32);
  const Bytes played = Pattern(2048, 35);  // what the run saves
  const Bytes larger = Pattern(4096, 33), huge = Pattern(16 * 1024 * 1024 + 1, 34);
  const Bytes larger_head(larger.begin(), larger.begin() + 2048);
  const Bytes cut(game.begin(), game.begin() + 1000), cut_spare(spare.begin(), spare.begin() + 500);
  Bytes cut_loaded = before;
  std::memcpy(cut_loaded.data(), cut.data(), cut.size());
  struct Case {
    const char *name;
    const Bytes *main;     // file content, or null
    bool main_folder;      // a folder (holding one file) in save.srm's place
    const Bytes *bak;
    bool bak_folder;
    const char *aside;     // what is kept aside
    Bytes loaded;          // the RAM after the read
    const char *message;
    const Bytes *kept;     // the bytes kept aside (null: the folder)
    const Bytes *bak_after;  // the copy after the run's write (null: not checked)
  } cases[] = {
      {"larger file", &larger, false, &spare, false, "save.srm", larger_head,
       "save.srm is 4096 bytes, more than the 2048 of battery RAM; its first bytes were loaded and it is kept as ",
       &larger, nullptr},
      {"over 16 MiB", &huge, false, &spare, false, "save.srm", spare,
       "save.srm is 16777217 bytes, more than the 2048 of battery RAM; kept as ", &huge, nullptr},
      {"folder", nullptr, true, &spare, false, "save.srm", spare, "save.srm is a folder; kept as ", nullptr, nullptr},
      {"folder for the copy", &game, false, nullptr, true, "save.srm.bak", game, nullptr, nullptr, &game},
      {"short file beside a whole copy", &cut, false, &spare, false, "save.srm", spare,
       "save.srm is 1000 bytes, fewer than the 2048 of battery RAM; kept as ", &cut, &spare},
      {"short copy beside a short file", &cut, false, &cut_spare, false, "save.srm.bak", cut_loaded,
       "save.srm.bak is 500 bytes, fewer than the 2048 of battery RAM; kept as ", &cut_spare, &cut},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(platform_fs_remove_tree(dir_.path().c_str(), nullptr) > 0, true);
    ASSERT_EQ(mkdir(dir_.path().c_str(), 0777), 0);
    auto place = [&](const std::string &path, const Bytes *bytes, bool folder) {
      if (bytes) ASSERT_TRUE(WriteFileBytes(path, bytes->data(), bytes->size()));
      if (folder) {
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
        ASSERT_TRUE(WriteFileBytes(path + "/mine", "m", 1));
      }
    };
    place(srm_, c.main, c.main_folder);
    place(bak_, c.bak, c.bak_folder);
    // The first aside name is taken: the next free one is used.
    const std::string taken = dir_.file(std::string(c.aside) + ".aside-1");
    ASSERT_TRUE(WriteFileBytes(taken, "t", 1));
    const std::string aside = dir_.file(std::string(c.aside) + ".aside-2");

    SetSram(before);
    testing::internal::CaptureStderr();
    RtlReadSram();
    Bytes loaded = Sram();
    SetSram(played);
    bool wrote = RtlWriteSram();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_TRUE(wrote) << err;
    EXPECT_EQ(File(srm_), played);
    if (c.message)
      EXPECT_NE(err.find(dir_.file(c.message) + aside + ", and a new battery file"), std::string::npos) << err;
    // Nothing of the player's is lost.
    EXPECT_EQ(File(taken), Bytes{'t'});
    if (c.kept) {
      EXPECT_EQ(File(aside), *c.kept);
    } else {
      EXPECT_EQ(File(aside + "/mine"), Bytes{'m'});
    }
    if (c.bak_after) EXPECT_EQ(File(bak_), *c.bak_after) << "the copy rotates as usual";
    EXPECT_EQ(Restart(), played);
  }
}

// A start that never writes (a kill before the first write) leaves the
// short file where it was, and the next start keeps no second copy of it.
TEST_F(Battery, AShortFileIsKeptAsideOnceAndStaysUntilTheFirstWrite) {
  const Bytes spare = Pattern(2048, 36), cut = Pattern(700, 37);
  ASSERT_TRUE(WriteFileBytes(srm_, cut.data(), cut.size()));
  ASSERT_TRUE(WriteFileBytes(bak_, spare.data(), spare.size()));
  ASSERT_EQ(chmod(srm_.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Restart(), spare);
  EXPECT_EQ(Restart(), spare);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"save.srm", "save.srm.aside-1", "save.srm.bak"}));
  EXPECT_EQ(File(srm_), cut);
  EXPECT_EQ(File(srm_ + ".aside-1"), cut);
  struct stat st;
  ASSERT_EQ(stat((srm_ + ".aside-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy is as private as the save";
  EXPECT_NE(err.find("kept as " + srm_ + ".aside-1"), std::string::npos) << err;
}

TEST_F(Battery, LegacyFileIsMigratedOnceUnderTheDefaultRoot) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  struct Restore {
    const char *to;
    ~Restore() { EXPECT_EQ(chdir(to), 0); }
  } restore{cwd};

  game_.title = "trumbel";
  const Bytes legacy = Pattern(2048, 9);
  ASSERT_EQ(mkdir("saves", 0777), 0);
  ASSERT_TRUE(WriteFileBytes("saves/trumbel.srm", legacy.data(), legacy.size()));

  // Another root: nothing is migrated.
  ASSERT_TRUE(RtlSetSaveRoot("other"));
  RtlReadSram();
  EXPECT_FALSE(FileExists("saves/save.srm"));
  // Another ROM under the default root: nothing is migrated either.
  ASSERT_TRUE(RtlSetSaveRoot(nullptr));
  ASSERT_TRUE(RtlSetSaveRomIdentity(std::string(64, 'e').c_str()));
  RtlReadSram();
  EXPECT_EQ(Sram(), Bytes(2048, 0));
  EXPECT_EQ(ListDir("saves"), std::vector<std::string>{"trumbel.srm"});
  ASSERT_TRUE(RtlSetSaveRomIdentity(nullptr));

  ASSERT_TRUE(RtlSetSaveRoot(nullptr));
  RtlReadSram();
  EXPECT_EQ(Sram(), legacy);
  EXPECT_EQ(File("saves/save.srm"), legacy);
  EXPECT_TRUE(FileExists("saves/trumbel.srm")) << "the old file stays";
  EXPECT_EQ(ListDir("saves"), (std::vector<std::string>{"save.srm", "trumbel.srm"}));

  // Once save.srm exists the legacy file is never copied again.
  const Bytes newer = Pattern(2048, 10);
  SetSram(newer);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(Restart(), newer);
  EXPECT_EQ(File("saves/save.srm"), newer);
}

// Two ROMs run from one folder: each reads and writes only its own battery
// file, and the game's "save.srm" is never touched by the other.
TEST_F(Battery, OtherRomsKeepTheirOwnBatteryFile) {
  const std::string other = std::string(64, 'a').replace(0, 16, "0123456789ABCDEF");
  const std::string other_file = dir_.file("rom-0123456789abcdef.srm");
  const Bytes game = Pattern(2048, 11), mine = Pattern(2048, 12);
  SetSram(game);
  ASSERT_TRUE(RtlWriteSram());

  ASSERT_TRUE(RtlSetSaveRomIdentity(other.c_str()));
  EXPECT_STREQ(RtlSramFileName(), "rom-0123456789abcdef.srm");
  EXPECT_EQ(Restart(), Bytes(2048, 0)) << "the other ROM starts without the game's battery RAM";
  SetSram(mine);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(Restart(), mine);
  SetSram(Pattern(2048, 13));
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(File(other_file + ".bak"), mine);
  EXPECT_EQ(File(srm_), game);
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"rom-0123456789abcdef.srm", "rom-0123456789abcdef.srm.bak", "save.srm"}));

  // Texts that name no digest leave the name as it was.
  for (const char *bad : {"0123456789abcde", "0123456789abcdeg", "saves/../x0123456789"})
    EXPECT_FALSE(RtlSetSaveRomIdentity(bad)) << bad;
  EXPECT_STREQ(RtlSramFileName(), "rom-0123456789abcdef.srm");

  ASSERT_TRUE(RtlSetSaveRomIdentity(""));
  EXPECT_EQ(Restart(), game);
}

}  // namespace
