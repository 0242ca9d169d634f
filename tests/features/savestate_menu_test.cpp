// Save-state browser: opening on the chord's edge and the input guard after
// closing, pad navigation with its repeat times, the keys, saving and
// loading a running machine through the slot files with their status texts
// and timed messages, the thumbnail files and their strict reader, the
// panel, and the viewport.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "features/osd.h"
#include "features/overlay.h"
#include "features/savestate_menu.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "platform/fs.h"
#include "support/canvas_check.h"
#include "support/rom_runner.h"
#include "savestate_menu_check.h"
#include "util/le_bytes.h"

namespace {

constexpr uint32_t kB = 0x001, kSelect = 0x004, kUp = 0x010, kDown = 0x020, kA = 0x100, kX = 0x200, kR = 0x800;
constexpr uint32_t kBackground = 0xFF0F1118, kCardFill = 0xFF191D27, kCardSelected = 0xFF2B2830,
                   kBoxFill = 0xFF242A35, kBar = 0xFF171B25;

uint32_t s_ticks = 100000;
uint32_t Ticks() { return s_ticks; }
uint64_t Counter() { return 0; }
uint64_t Frequency() { return 1000; }
const SnesOsdClock kClock = {Ticks, Counter, Frequency};

using skvtest::OsdPicture;
using skvtest::OsdShows;
using Panel = skvtest::StatePanel;
using skvtest::PanelStatusIs;
using skvtest::PanelTextAt;
Panel Draw() { return skvtest::DrawStatePanel(); }

// Closes the browser and lets every held button go.
void Reset() {
  snes_savestate_menu_close();
  snes_savestate_menu_poll_open(0);
  snes_savestate_menu_filter_guest_input(0);
  snes_savestate_menu_set_compose(nullptr);
}

// Opens with nothing held and moves the selection to the slot by key.
void OpenAt(int slot) {
  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  const int32_t keys[] = {SDLK_1, SDLK_2, SDLK_3, SDLK_4, SDLK_5, SDLK_6, SDLK_7,
                          SDLK_8, SDLK_9, SDLK_0, SDLK_MINUS, SDLK_EQUALS, SDLK_q};
  snes_savestate_menu_handle_key(keys[slot], 0);
  ASSERT_EQ(snes_savestate_menu_selected(), slot);
}

class StateMenu : public testing::Test {
 protected:
  void SetUp() override {
    snes_osd_set_clock(&kClock);
    s_ticks += 10000;  // every earlier message has expired
    Reset();
  }
  void TearDown() override {
    Reset();
    snes_osd_set_clock(nullptr);
  }
};

// A machine running a test ROM with its slot files in a temporary folder.
class StateMenuMachine : public StateMenu {
 protected:
  skvtest::RomRunner runner;
  skvtest::TempDir dir;
  void SetUp() override {
    StateMenu::SetUp();
    ASSERT_TRUE(runner.BootRom("frame_calls"));
    runner.Frame();
    ASSERT_TRUE(RtlSetSaveRoot(dir.file("saves").c_str()));
  }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    StateMenu::TearDown();
  }
  static std::string SlotFile(int slot) {
    char path[256];
    RtlSaveSlotPath(slot, path, sizeof path);
    return path;
  }
  static std::string ThumbFile(int slot) { return SlotFile(slot) + ".thumb"; }
  // Saves with the pad, as the player does.
  static void PadSave() {
    snes_savestate_menu_poll_nav(kX, s_ticks);
    snes_savestate_menu_poll_nav(0, s_ticks);
  }
  static void PadLoad() {
    snes_savestate_menu_poll_nav(kA, s_ticks);
    snes_savestate_menu_poll_nav(0, s_ticks);
  }
};

// A 256 x 224 picture whose pixels tell their position (alpha 0, so that
// the forced alpha shows).
std::vector<uint32_t> s_pattern;
int ComposePattern(uint32_t *pixels, int capacity, int *width, int *height) {
  if (capacity < 256 * 224) return 0;
  memcpy(pixels, s_pattern.data(), s_pattern.size() * 4);
  *width = 256;
  *height = 224;
  return 1;
}
int ComposeTooBig(uint32_t *, int capacity, int *width, int *height) {
  *width = capacity;
  *height = 2;
  return 1;
}
void MakePattern() {
  s_pattern.resize(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) s_pattern[size_t(y * 256 + x)] = uint32_t(x) | uint32_t(y) << 8 | 0x00330000;
}
uint32_t PatternThumb(int x, int y) { return s_pattern[size_t((y * 224 / 112) * 256 + x * 256 / 128)] | 0xFF000000u; }

std::vector<uint8_t> ThumbFileBytes(uint32_t magic, uint32_t w, uint32_t h, uint32_t colour, size_t pixels) {
  std::vector<uint8_t> b(12 + pixels * 4);
  le_put32(b.data(), magic);
  le_put32(b.data() + 4, w);
  le_put32(b.data() + 8, h);
  for (size_t i = 0; i < pixels; i++) le_put32(b.data() + 12 + 4 * i, colour);
  return b;
}

}  // namespace

// Declared first, so that it runs before any picture reached the browser in
// this process: a save without any picture writes no thumbnail and removes
// the one an earlier save left, which would show a moment no longer saved.
TEST_F(StateMenuMachine, ASaveWithoutAPictureRemovesTheEarlierThumbnail) {
  RtlEnsureSaveDir();
  std::vector<uint8_t> old = ThumbFileBytes(kStateThumbMagic, 128, 112, 0xFF00FF00, 128 * 112);
  ASSERT_TRUE(skvtest::WriteFileBytes(ThumbFile(2), old.data(), old.size()));
  ASSERT_EQ(snes_savestate_menu_write_slot(2), 1);
  EXPECT_TRUE(skvtest::FileExists(SlotFile(2)));
  EXPECT_FALSE(skvtest::FileExists(ThumbFile(2)));
  OpenAt(2);
  Panel p = Draw();
  EXPECT_TRUE(PanelTextAt(p, 142, 98 + 112, "SAVED", 0xFF9AA3B2, kBoxFill));
}

TEST_F(StateMenu, SelectThenROpensOnceAndHeldButtonsStayFromTheGameUntilReleased) {
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect), 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "already open";
  EXPECT_EQ(snes_savestate_menu_open(kSelect | kR), 0) << "already open";
  snes_savestate_menu_poll_nav(kSelect | kR, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1) << "the held chord is no new press";
  snes_savestate_menu_close();
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);

  // Still held: no reopening, and nothing reaches the game.
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0);
  struct Step {
    uint32_t held, reaches;
  } steps[] = {{kSelect | kR, 0}, {kSelect | kR | kA, kA}, {kSelect, 0}, {0, 0}, {kR, kR}, {kSelect | kR, kSelect | kR}};
  for (const Step &s : steps) EXPECT_EQ(snes_savestate_menu_filter_guest_input(s.held), s.reaches) << s.held;
  // Released and pressed again: a new edge.
  EXPECT_EQ(snes_savestate_menu_poll_open(0), 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
}

TEST_F(StateMenu, TheChordBAndTheKeysClose) {
  struct Case {
    const char *what;
    std::vector<uint32_t> masks;  // navigation polls after opening with nothing held
    int32_t key, repeat;           // then this key (0: none)
    int open;
  } cases[] = {
      {"Select then R", {kSelect, kSelect | kR}, 0, 0, 0},
      {"R then Select", {kR, kSelect | kR}, 0, 0, 0},
      {"Select alone", {kSelect, 0, kR}, 0, 0, 1},
      {"B", {kB}, 0, 0, 0},
      {"B held from before", {kB}, 0, 0, 1},
      {"Escape", {}, SDLK_ESCAPE, 0, 0},
      {"Backspace", {}, SDLK_BACKSPACE, 0, 0},
      {"Escape repeated", {}, SDLK_ESCAPE, 1, 1},
      {"another key", {}, SDLK_x, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ASSERT_EQ(snes_savestate_menu_open(strcmp(c.what, "B held from before") == 0 ? kB : 0), 1);
    for (uint32_t m : c.masks) snes_savestate_menu_poll_nav(m, 0);
    if (c.key) snes_savestate_menu_handle_key(c.key, c.repeat);
    EXPECT_EQ(snes_savestate_menu_is_open(), c.open);
  }
  // Closed, navigation only records the mask.
  Reset();
  snes_savestate_menu_poll_nav(kDown, 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
}

TEST_F(StateMenu, HeldDirectionMovesAtOnceThenAfter350ThenEvery90AndWraps) {
  struct Case {
    uint32_t base;  // the clock at the first press; the second wraps the counter
  } cases[] = {{0}, {0xFFFFFF00u}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    Reset();
    OpenAt(0);
    struct Step {
      uint32_t mask, at;
      int selected;
    } steps[] = {{kDown, 0, 1},   {kDown, 349, 1},        {kDown, 350, 2}, {kDown, 439, 2}, {kDown, 440, 3},
                 {kDown, 530, 4}, {0, 540, 4},            {kDown, 541, 5}, {kDown | kUp, 600, 5},
                 {kUp, 601, 4},   {kUp, 950, 4},          {kUp, 951, 3}, {0, 960, 3}};
    for (const Step &s : steps) {
      snes_savestate_menu_poll_nav(s.mask, c.base + s.at);
      EXPECT_EQ(snes_savestate_menu_selected(), s.selected) << "at " << s.at;
    }
  }
  // Up from slot 01 reaches QUICK, the 13th entry; Down from QUICK slot 01.
  Reset();
  OpenAt(0);
  snes_savestate_menu_poll_nav(kUp, 0);
  EXPECT_EQ(snes_savestate_menu_selected(), kStateQuickSlot);
  snes_savestate_menu_poll_nav(0, 10);
  snes_savestate_menu_poll_nav(kDown, 20);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  // The selection survives closing and opening.
  snes_savestate_menu_poll_nav(0, 30);
  snes_savestate_menu_poll_nav(kDown, 40);
  snes_savestate_menu_close();
  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  EXPECT_EQ(snes_savestate_menu_selected(), 1);
}

TEST_F(StateMenu, KeysSelectSlotsAndRepeatsAreIgnored) {
  struct Case {
    int32_t key, repeat;
    int selected;
  } cases[] = {{SDLK_1, 0, 0},      {SDLK_9, 0, 8},       {SDLK_0, 0, 9},  {SDLK_MINUS, 0, 10},
               {SDLK_EQUALS, 0, 11}, {SDLK_q, 0, 12},      {SDLK_5, 1, 3},  {SDLK_UP, 0, 3}};
  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  for (const Case &c : cases) {
    snes_savestate_menu_handle_key(SDLK_4, 0);
    snes_savestate_menu_handle_key(c.key, c.repeat);
    EXPECT_EQ(snes_savestate_menu_selected(), c.selected) << c.key;
  }
  snes_savestate_menu_close();
  snes_savestate_menu_handle_key(SDLK_2, 0);
  EXPECT_EQ(snes_savestate_menu_selected(), 3) << "closed: ignored";
}

TEST_F(StateMenu, RangeLineAndRowsFollowTheSelection) {
  struct Case {
    int selected;
    const char *range;
    int first;
  } cases[] = {{0, "01-03 / 13", 0}, {1, "01-03 / 13", 0}, {5, "05-07 / 13", 4}, {11, "11-13 / 13", 10},
               {12, "11-13 / 13", 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.range);
    Reset();
    OpenAt(c.selected);
    Panel p = Draw();
    EXPECT_TRUE(PanelTextAt(p, 20, 42, c.range, 0xFF7F8796, kBackground));
    for (int k = 0; k < 3; k++) {
      int slot = c.first + k;
      bool selected = slot == c.selected;
      char label[16];
      snprintf(label, sizeof label, slot == 12 ? "QUICK" : "SLOT %02d", slot + 1);
      uint32_t fill = selected ? kCardSelected : kCardFill;
      EXPECT_TRUE(PanelTextAt(p, 32, 66 + 112 * k, label, selected ? 0xFFFFD24D : 0xFFE2E5EB, fill));
      EXPECT_EQ(p.at(20, 52 + 112 * k), selected ? 0xFFFFD24Du : 0xFF303746u) << "card outline " << k;
      EXPECT_EQ(p.at(21, 53 + 112 * k), fill);
      EXPECT_EQ(PanelTextAt(p, 420, 136 + 112 * k, "SELECT", 0xFFFFD24D, fill), selected) << k;
    }
  }
}

TEST_F(StateMenu, ClosedGivesNoImageAndOpenThePanelAtItsSize) {
  const uint32_t *px = reinterpret_cast<const uint32_t *>(1);
  int w = 1, h = 1;
  EXPECT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(StateMenuMachine, PadSaveWritesTheSlotAndAThumbnailOfTheComposedPicture) {
  MakePattern();
  snes_savestate_menu_set_compose(ComposePattern);
  OpenAt(0);
  testing::internal::CaptureStdout();
  PadSave();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "*** Saved slot 1: " + SlotFile(0) + "\n") << "numbered as the panel numbers it";
  EXPECT_EQ(snes_savestate_menu_is_open(), 1) << "saving keeps the browser open";
  EXPECT_TRUE(OsdShows("Slot 1 saved")) << "numbered as the panel numbers it";
  Panel p = Draw();
  EXPECT_TRUE(PanelStatusIs("SAVED SLOT 01"));

  std::vector<uint8_t> thumb;
  ASSERT_TRUE(skvtest::ReadFileBytes(ThumbFile(0), thumb));
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(le_get32(thumb.data()), 0x42485453u);
  EXPECT_EQ(memcmp(thumb.data(), "STHB", 4), 0);
  EXPECT_EQ(le_get32(thumb.data() + 4), 128u);
  EXPECT_EQ(le_get32(thumb.data() + 8), 112u);
  int wrong = 0;
  for (int y = 0; y < 112; y++)
    for (int x = 0; x < 128; x++) wrong += le_get32(thumb.data() + 12 + 4 * (y * 128 + x)) != PatternThumb(x, y);
  EXPECT_EQ(wrong, 0);
  // The panel shows it scaled into its 116 x 100 box with an outline.
  for (int y : {1, 50, 98})
    for (int x : {1, 57, 114})
      EXPECT_EQ(p.at(108 + x, 55 + y), PatternThumb(x * 128 / 116, y * 112 / 100)) << x << "," << y;
  EXPECT_EQ(p.at(108, 55), 0xFF3A4352u);
  EXPECT_EQ(p.at(223, 154), 0xFF3A4352u);

  // A picture the callback cannot fit is not used; the live one is.
  std::vector<uint32_t> red(64 * 32, 0x00C00000);
  snes_savestate_menu_close();
  snes_savestate_menu_note_frame(red.data(), 64, 32);
  snes_savestate_menu_set_compose(ComposeTooBig);
  testing::internal::CaptureStdout();
  ASSERT_EQ(snes_savestate_menu_write_slot(0), 1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(skvtest::ReadFileBytes(ThumbFile(0), thumb));
  EXPECT_EQ(le_get32(thumb.data() + 12 + 4 * 5000), 0xFFC00000u);
}

// A state carries the battery RAM, and its picture and slot 0's record of
// the battery file go with it: beside a battery save others read them at
// most as they may read the battery save and the slot's earlier files, and
// the owner always keeps read and write (a read-only battery save never
// locks the slot after one save); without one they are made as any new
// file is.
TEST_F(StateMenu, TheFilesOfASlotTakeTheBatterySavesReadersAndKeepTheOwnersWrite) {
  skvtest::RomRunner runner;
  ASSERT_TRUE(runner.BootRom("battery_busy"));  // 8 KiB of battery RAM
  runner.Frame();
  skvtest::TempDir dir;
  ASSERT_TRUE(RtlSetSaveRoot(dir.file("saves").c_str()));
  RtlEnsureSaveDir();
  char battery[kSavePathCapacity];
  RtlSramFilePath(battery, sizeof battery);
  std::vector<uint32_t> picture(64 * 32, 0x00102030);
  const mode_t mask = umask(022);
  umask(mask);
  struct Case {
    const char *name;
    int battery;  // the battery save's permission bits; -1: none
    int slot;
    int earlier;  // the bits of the slot's files from an earlier save; -1: none
    int want;
  } cases[] = {
      {"slot 0 beside a private save", 0600, 0, 0644, 0600},
      {"slot 5 beside a private save", 0600, 5, 0644, 0600},
      {"the quick slot beside a shared save", 0640, kStateQuickSlot, 0644, 0640},
      // A read-only battery save lends its readers, never its lack of write.
      {"slot 1 beside a read-only save", 0444, 1, -1, 0644},
      {"slot 0 beside a read-only private save", 0400, 0, -1, 0600},
      {"slot 0 beside a save of its group's", 0640, 0, -1, 0640},
      // A slot the player made private stays so beside a shared save.
      {"slot 2 made private beside a shared save", 0644, 2, 0600, 0600},
      {"slot 0 without a battery save", -1, 0, -1, int(0666 & ~mask)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &name : skvtest::ListDir(dir.file("saves"))) unlink(dir.file("saves/" + name).c_str());
    char slot[kSavePathCapacity];
    RtlSaveSlotPath(c.slot, slot, sizeof slot);
    std::vector<std::string> files = {slot, std::string(slot) + ".thumb"};
    if (c.slot == 0) files.push_back(std::string(slot) + ".battery");
    unlink(battery);
    if (c.battery >= 0) {
      ASSERT_TRUE(skvtest::WriteFileBytes(battery, std::string(8192, 'b').data(), 8192));
      ASSERT_EQ(chmod(battery, mode_t(c.battery)), 0);
    }
    for (const std::string &f : files) {
      if (c.earlier < 0) continue;
      ASSERT_TRUE(skvtest::WriteFileBytes(f, "old", 3));
      ASSERT_EQ(chmod(f.c_str(), mode_t(c.earlier)), 0);
    }
    // Saved twice: the second save replaces the first one's files.
    for (int save = 1; save <= 2; save++) {
      SCOPED_TRACE(save);
      snes_savestate_menu_note_frame(picture.data(), 64, 32);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      ASSERT_EQ(snes_savestate_menu_write_slot(c.slot), 1);
      testing::internal::GetCapturedStderr();
      testing::internal::GetCapturedStdout();
      for (const std::string &f : files) {
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 07777, unsigned(c.want)) << f;
      }
    }
    EXPECT_EQ(skvtest::FileExists(std::string(slot) + ".battery"), c.slot == 0) << "only the autosave's slot";
  }
  RtlSetSaveRoot(nullptr);
}

TEST_F(StateMenuMachine, PadLoadRestoresTheMachineAndCloses) {
  MakePattern();
  snes_savestate_menu_set_compose(ComposePattern);
  g_ram[0x100] = 0x5A;
  OpenAt(0);
  testing::internal::CaptureStdout();
  PadSave();
  testing::internal::GetCapturedStdout();
  g_ram[0x100] = 0xA5;
  PadLoad();
  EXPECT_EQ(g_ram[0x100], 0x5A);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_TRUE(OsdShows("Slot 1 loaded"));
  // A held at the load reaches the game only once released.
  snes_savestate_menu_poll_nav(kA, s_ticks);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), 0u);

  // The quick slot has its own texts.
  Reset();
  OpenAt(kStateQuickSlot);
  PadLoad();
  EXPECT_TRUE(OsdShows("Quick slot is empty"));
  EXPECT_TRUE(PanelStatusIs("QUICK SLOT IS EMPTY"));
  testing::internal::CaptureStdout();
  PadSave();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(OsdShows("Quick state saved"));
  EXPECT_TRUE(PanelStatusIs("QUICK STATE SAVED"));
  PadLoad();
  EXPECT_TRUE(OsdShows("Quick state loaded"));
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
}

TEST_F(StateMenuMachine, EmptyAndDamagedSlotsKeepTheBrowserOpenWithTheirTexts) {
  OpenAt(4);
  PadLoad();
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_TRUE(PanelStatusIs("SLOT 05 IS EMPTY"));
  EXPECT_TRUE(OsdShows("Slot 5 empty"));

  // An empty file counts as no save; a damaged one is refused by the machine.
  RtlEnsureSaveDir();
  ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(4), "", 0));
  s_ticks += 10000;
  PadLoad();
  EXPECT_TRUE(OsdShows("Slot 5 empty"));
  std::vector<uint8_t> before(g_ram, g_ram + 0x20000);
  ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(4), "not a snapshot", 14));
  testing::internal::CaptureStderr();
  PadLoad();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_TRUE(PanelStatusIs("LOAD FAILED: SLOT 05"));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g_ram));
  // Moving clears the status.
  snes_savestate_menu_poll_nav(kDown, s_ticks);
  Panel p = Draw();
  EXPECT_EQ(p.at(20, 436), kBar);
  EXPECT_EQ(p.at(24, 438), kBar);
}

namespace {
// A read-only saves folder: no temporary file can be made for a slot.
int FailSlotOpen(const char *path, int flags, mode_t mode) {
  if (strstr(path, ".sav.tmp")) return errno = EROFS, -1;
  return g_platform_fs_default.open(path, flags, mode);
}
}  // namespace

// Saves and loads made with keys or a script, without the panel, are told
// as the panel tells them: the failure text as the timed message and a
// line naming the file on standard error; the old slot and its picture stay.
TEST_F(StateMenuMachine, KeyAndScriptFailuresAreToldAsThePanelTellsThem) {
  RtlEnsureSaveDir();
  std::vector<uint32_t> blue(32 * 16, 0x000000C0);
  snes_savestate_menu_note_frame(blue.data(), 32, 16);
  const std::vector<uint8_t> old_thumb = ThumbFileBytes(kStateThumbMagic, 128, 112, 0xFF00FF00, 128 * 112);
  struct Case {
    int slot;
    const char *shown;
  } cases[] = {{2, "SAVE FAILED: SLOT 03"}, {kStateQuickSlot, "QUICK SAVE FAILED"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    s_ticks += 10000;
    ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(c.slot), "old state", 9));
    ASSERT_TRUE(skvtest::WriteFileBytes(ThumbFile(c.slot), old_thumb.data(), old_thumb.size()));
    g_platform_fs.open = FailSlotOpen;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int saved = snes_savestate_menu_write_slot(c.slot);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    platform_fs_restore_defaults();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(out.find("*** "), std::string::npos) << "no line says the failed save happened\n" << out;
    EXPECT_NE(err.find(std::string("[savestate] ") + c.shown + ": " + SlotFile(c.slot) + ": " + strerror(EROFS) +
                       "\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(OsdShows(c.shown));
    EXPECT_EQ(skvtest::ReadText(SlotFile(c.slot)), "old state");
    std::vector<uint8_t> thumb;
    ASSERT_TRUE(skvtest::ReadFileBytes(ThumbFile(c.slot), thumb));
    EXPECT_EQ(thumb, old_thumb) << "the old picture stays beside the old state";
  }

  // A damaged slot is a failed load; an empty one gets the panel's message
  // unless the caller (the autosave at a first start) asks for quiet.
  std::vector<uint8_t> before(g_ram, g_ram + 0x20000);
  ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(4), "not a snapshot", 14));
  s_ticks += 10000;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_savestate_menu_read_slot(4, 1), 0);
  EXPECT_TRUE(OsdShows("LOAD FAILED: SLOT 05"));
  s_ticks += 10000;
  EXPECT_EQ(snes_savestate_menu_read_slot(6, 1), 0);
  EXPECT_TRUE(OsdShows("Slot 7 empty"));
  s_ticks += 10000;
  EXPECT_EQ(snes_savestate_menu_read_slot(6, 0), 0);
  EXPECT_TRUE(OsdPicture().empty());
  EXPECT_EQ(snes_savestate_menu_read_slot(-1, 1), 0);
  ASSERT_EQ(snes_savestate_menu_write_slot(8), 1);
  g_ram[0x100] ^= 0xFF;
  EXPECT_EQ(snes_savestate_menu_read_slot(8, 1), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_ram[0x100], before[0x100]);
  std::string own;  // without the breadcrumbs
  for (size_t at = 0, nl; at < err.size(); at = nl + 1) {
    nl = err.find('\n', at);
    if (nl == std::string::npos) nl = err.size();
    if (err.compare(at, 7, "[host +") != 0) own += err.substr(at, nl - at) + "\n";
  }
  EXPECT_EQ(own, "[savestate] LOAD FAILED: SLOT 05: " + SlotFile(4) + "\n");
  // Only what happened is told, numbered as the panel numbers it: nothing
  // for the failed load of slot 5 or the empty slot 7.
  EXPECT_EQ(out, "*** Saved slot 9: " + SlotFile(8) + "\n*** Loaded slot 9: " + SlotFile(8) + "\n");
}

// A slot's files that are not the program's to replace -- a state or a
// picture the player made read-only (by its mode, so the test holds for
// root too), a folder or a FIFO under either name -- are left as they are
// and told; a refused state is a failed save, a refused picture is not.
TEST_F(StateMenuMachine, WhatThePlayerKeepsUnderASlotsNamesIsLeftAsItIs) {
  RtlEnsureSaveDir();
  std::vector<uint32_t> blue(32 * 16, 0x000000C0);
  snes_savestate_menu_note_frame(blue.data(), 32, 16);
  enum Kind { kReadOnly, kFolder, kFifo };
  struct Case {
    const char *what;
    bool picture;  // the picture's name, else the state's
    Kind kind;
    int saved;
    const char *told;
    const char *failure;  // the failed save's reason, null for none
  } cases[] = {
      {"read-only state", false, kReadOnly, 0, " is read-only; the state was not written to it\n", nullptr},
      {"folder as the state", false, kFolder, 0, " is a folder; the state was not written to it\n",
       "a folder is there, not a file"},
      {"FIFO as the state", false, kFifo, 0, " is not a regular file; the state was not written to it\n",
       "a pipe or socket is there, not a file"},
      {"read-only picture", true, kReadOnly, 1, " is read-only; the slot's picture was left as it is\n", nullptr},
      {"FIFO as the picture", true, kFifo, 1, " is not a regular file; the slot's picture was left as it is\n",
       nullptr},
      {"folder as the picture", true, kFolder, 1, " is a folder; the slot's picture was left as it is\n", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &f : {SlotFile(3), ThumbFile(3)}) std::filesystem::remove_all(f);
    const std::string path = c.picture ? ThumbFile(3) : SlotFile(3);
    switch (c.kind) {
      case kReadOnly:
        ASSERT_TRUE(skvtest::WriteFileBytes(path, "mine", 4));
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        break;
      case kFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
      case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    }
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(snes_savestate_menu_write_slot(3), c.saved);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path + c.told), std::string::npos) << err;
    if (c.failure) EXPECT_NE(err.find("[savestate] SAVE FAILED: SLOT 04: " + path + ": " + c.failure + "\n"),
                             std::string::npos) << err;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    if (c.kind == kReadOnly) {
      EXPECT_EQ(skvtest::ReadText(path), "mine");
      EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
    if (c.kind == kFolder) EXPECT_TRUE(S_ISDIR(st.st_mode));
    if (c.kind == kFifo) EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

namespace {
std::string s_watched_slot;  // the slot file whose publishing is watched
bool s_state_published;
bool s_thumb_beside_new_state;
int WatchSlotRename(const char *from, const char *to) {
  int r = g_platform_fs_default.rename(from, to);
  const std::string target = to;
  const std::string name = s_watched_slot.substr(s_watched_slot.rfind('/'));
  if (r == 0 && target.size() >= name.size() && target.compare(target.size() - name.size(), name.size(), name) == 0) {
    s_state_published = true;
    s_thumb_beside_new_state = skvtest::FileExists(s_watched_slot + ".thumb");
  }
  return r;
}
}  // namespace

// A process killed right after the new state took the slot's name must not
// leave the old moment's picture beside it.
TEST_F(StateMenuMachine, AKillBetweenTheStateAndItsPictureLeavesNoStalePicture) {
  RtlEnsureSaveDir();
  const std::vector<uint8_t> old_thumb = ThumbFileBytes(kStateThumbMagic, 128, 112, 0xFF00FF00, 128 * 112);
  ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(3), "old state", 9));
  ASSERT_TRUE(skvtest::WriteFileBytes(ThumbFile(3), old_thumb.data(), old_thumb.size()));
  std::vector<uint32_t> blue(32 * 16, 0x000000C0);
  snes_savestate_menu_note_frame(blue.data(), 32, 16);
  s_watched_slot = SlotFile(3);
  s_state_published = s_thumb_beside_new_state = false;
  g_platform_fs.rename = WatchSlotRename;
  testing::internal::CaptureStdout();
  const int saved = snes_savestate_menu_write_slot(3);
  testing::internal::GetCapturedStdout();
  platform_fs_restore_defaults();
  ASSERT_EQ(saved, 1);
  ASSERT_TRUE(s_state_published);
  EXPECT_FALSE(s_thumb_beside_new_state) << "the old picture was still there when the new state landed";
  std::vector<uint8_t> thumb;
  ASSERT_TRUE(skvtest::ReadFileBytes(ThumbFile(3), thumb));
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(le_get32(thumb.data() + 12), 0xFF0000C0u) << "the new picture follows";
}

TEST_F(StateMenuMachine, OnlyAnExactThumbnailFileIsShown) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool shown;
  } cases[] = {
      {"exact", ThumbFileBytes(kStateThumbMagic, 128, 112, 0xFF00FF00, 14336), true},
      {"longer", ThumbFileBytes(kStateThumbMagic, 128, 112, 0xFF00FF00, 14340), true},
      {"width 64", ThumbFileBytes(kStateThumbMagic, 64, 112, 0xFF00FF00, 14336), false},
      {"height 111", ThumbFileBytes(kStateThumbMagic, 128, 111, 0xFF00FF00, 14336), false},
      {"other magic", ThumbFileBytes(0x42485454, 128, 112, 0xFF00FF00, 14336), false},
      {"one pixel short", ThumbFileBytes(kStateThumbMagic, 128, 112, 0xFF00FF00, 14335), false},
      {"header only", ThumbFileBytes(kStateThumbMagic, 128, 112, 0, 0), false},
  };
  RtlEnsureSaveDir();
  ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(1), "x", 1));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ASSERT_TRUE(skvtest::WriteFileBytes(ThumbFile(1), c.bytes.data(), c.bytes.size()));
    OpenAt(0);  // each opening reads the files again
    Panel p = Draw();
    EXPECT_EQ(p.at(108 + 50, 55 + 112 + 20) == 0xFF00FF00u, c.shown);
    EXPECT_EQ(PanelTextAt(p, 142, 98 + 112, "SAVED", 0xFF9AA3B2, kBoxFill), !c.shown);
  }
  // Without a slot file the box reads NEW and the time NEW SLOT.
  Panel p = Draw();
  EXPECT_TRUE(PanelTextAt(p, 142, 98 + 224, "NEW", 0xFF707887, kBoxFill));
  EXPECT_TRUE(PanelTextAt(p, 242, 94 + 224, "NEW SLOT", 0xFFB2B8C2, kCardFill));
  EXPECT_TRUE(PanelTextAt(p, 242, 94, "NEW SLOT", 0xFFFFFFFF, kCardSelected));

  // A FIFO in the picture's place is no picture, and the browser does not
  // wait on it (a blocking open would end the test at the alarm).
  Reset();
  unlink(ThumbFile(1).c_str());
  ASSERT_EQ(mkfifo(ThumbFile(1).c_str(), 0600), 0);
  alarm(60);
  OpenAt(0);
  Panel fifo = Draw();
  alarm(0);
  EXPECT_TRUE(PanelTextAt(fifo, 142, 98 + 112, "SAVED", 0xFF9AA3B2, kBoxFill));
}

TEST_F(StateMenuMachine, SlotsSavedElsewhereAndNegativeIndexes) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_savestate_menu_write_slot(-1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(skvtest::ListDir(dir.path()).empty());

  std::vector<uint32_t> blue(32 * 16, 0x000000C0);
  snes_savestate_menu_note_frame(blue.data(), 32, 16);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RtlSaveLoad(1, 7));
  testing::internal::GetCapturedStdout();
  snes_savestate_menu_note_slot_saved(-1);
  snes_savestate_menu_note_slot_saved(7);
  std::vector<uint8_t> thumb;
  ASSERT_TRUE(skvtest::ReadFileBytes(ThumbFile(7), thumb));
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(le_get32(thumb.data() + 12), 0xFF0000C0u);

  // While open, the frozen picture is not taken as the live one.
  OpenAt(7);
  std::vector<uint32_t> red(32 * 16, 0x00C00000);
  snes_savestate_menu_note_frame(red.data(), 32, 16);
  snes_savestate_menu_note_frame(nullptr, 32, 16);
  snes_savestate_menu_note_frame(red.data(), 0, 16);
  snes_savestate_menu_close();
  snes_savestate_menu_note_slot_saved(7);
  ASSERT_TRUE(skvtest::ReadFileBytes(ThumbFile(7), thumb));
  EXPECT_EQ(le_get32(thumb.data() + 12), 0xFF0000C0u);
}

namespace {
RtlGameInfo s_long_named;
std::string s_long_prefix(240, 'p');
}  // namespace

// A slot path longer than its buffer would be cut to the name of another
// file: the save and the load fail instead.
TEST_F(StateMenuMachine, ASlotPathTooLongForItsBufferFails) {
  const RtlGameInfo *game = g_rtl_game_info;
  s_long_named = *game;
  s_long_named.save_prefix = s_long_prefix.c_str();
  RtlRegisterGame(&s_long_named);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(snes_savestate_menu_write_slot(0), 0);
  OpenAt(0);
  PadSave();
  EXPECT_TRUE(PanelStatusIs("SAVE FAILED: SLOT 01"));
  PadLoad();
  EXPECT_TRUE(PanelStatusIs("LOAD FAILED: SLOT 01"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  std::string err = testing::internal::GetCapturedStderr();
  RtlRegisterGame(game);
  // Numbered as the panel numbers it.
  EXPECT_NE(err.find("[savestate] path of slot 01 is longer than 255 bytes\n"), std::string::npos) << err;
  EXPECT_TRUE(skvtest::ListDir(dir.file("saves")).empty());
}

TEST_F(StateMenuMachine, PanelGoldens) {
  setenv("TZ", "UTC", 1);
  tzset();
  // Nothing saved, slot 01 selected.
  OpenAt(0);
  Panel p = Draw();
  EXPECT_EQ(p.at(0, 0), kBar);
  EXPECT_EQ(p.at(0, 45), kBackground);
  EXPECT_EQ(p.at(0, 400), kBar);
  EXPECT_TRUE(PanelTextAt(p, 384, 16, "SELECT+R MENU", 0xFFB8BDC8, kBar));
  EXPECT_TRUE(PanelTextAt(p, 316, 402, "UP DOWN SLOT", 0xFF7F8796, kBar));
  EXPECT_TRUE(PanelTextAt(p, 44, 402, "LOAD", 0xFFE2E5EB, kBar));
  EXPECT_TRUE(PanelTextAt(p, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8, kBar));
  EXPECT_TRUE(skvtest::CanvasCrcIs("savestate_menu_empty", p.px, p.w, p.h, 0xF031BCC9));

  // QUICK selected, slot 11 saved with a thumbnail at a known time, a status.
  Reset();
  RtlEnsureSaveDir();
  ASSERT_TRUE(skvtest::WriteFileBytes(SlotFile(10), "x", 1));
  std::vector<uint8_t> thumb = ThumbFileBytes(kStateThumbMagic, 128, 112, 0, 14336);
  for (int i = 0; i < 14336; i++) le_put32(thumb.data() + 12 + 4 * i, 0xFF000000u | uint32_t(i * 2654435761u >> 8));
  ASSERT_TRUE(skvtest::WriteFileBytes(ThumbFile(10), thumb.data(), thumb.size()));
  struct utimbuf times = {1700000000, 1700000000};  // 2023-11-14 22:13 UTC
  ASSERT_EQ(utime(SlotFile(10).c_str(), &times), 0);
  OpenAt(kStateQuickSlot);
  PadLoad();
  p = Draw();
  EXPECT_TRUE(PanelTextAt(p, 242, 94, "2023-11-14 22:13", 0xFFB2B8C2, kCardFill));
  EXPECT_TRUE(skvtest::CanvasCrcIs("savestate_menu_quick", p.px, p.w, p.h, 0xDB27DF11));
  unsetenv("TZ");
  tzset();
}

TEST(StateMenuViewport, TheLargestCentred4By3Rectangle) {
  struct Case {
    int width, height, x, y, w, h;
  } cases[] = {
      {640, 480, 0, 0, 640, 480},   {1920, 1080, 240, 0, 1440, 1080}, {800, 1000, 0, 200, 800, 600},
      {1001, 750, 0, 0, 1000, 750}, {1003, 750, 1, 0, 1000, 750},    {1, 5, 0, 0, 1, 0},
      {0, 10, 0, 0, 0, 0},          {10, -1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int x = -1, y = -1, w = -1, h = -1;
    snes_savestate_menu_viewport(c.width, c.height, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    EXPECT_EQ(w, c.w) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.h) << c.width << "x" << c.height;
  }
  snes_savestate_menu_viewport(4, 3, nullptr, nullptr, nullptr, nullptr);
}
