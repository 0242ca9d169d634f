// The bindings file: loading rules, the default file, saving, the two
// failure mends, and the per-frame queries.
#include "features/keybinds.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "support/test_support.h"

namespace {

using skvtest::TempDir;

// SDL scancodes in the order of the enum below: X, Z, S, A, C, V, Return, right Shift, then the
// Up, Down, Left and Right arrows. Players 1 and 2 both start with this row.
const int32_t kDefaults[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};
// Button numbers as the keybinds calls take them and as they index a player's code array. The
// order must match the defaults above.
enum { kA, kB, kX, kY, kL, kR, kStart, kSelect, kUp, kDown, kLeft, kRight };

struct Loaded {
  std::string out, err;
};

// keybinds_init for an executable in dir, with what it printed.
Loaded Init(const TempDir &dir) {
  // Capturing has to start before keybinds_init, since its messages are part of what the tests
  // compare.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // No game.exe is ever created: only the folder part of the path matters, as the place where
  // keybinds.ini is looked for.
  keybinds_init(dir.file("game.exe").c_str());
  Loaded l;
  l.out = testing::internal::GetCapturedStdout();
  l.err = testing::internal::GetCapturedStderr();
  return l;
}

// ASSERT_TRUE needs a function returning void, and a failure here ends this helper, not the
// calling test.
void Write(const TempDir &dir, const std::string &text) {
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("keybinds.ini"), text.data(), text.size()));
}

// The bindings table and the file system hooks are shared by the whole process, so what one test
// changes would reach the next without the cleanup here.
class Keybinds : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so a failing open or write hook cannot outlive its test.
  void TearDown() override {
    platform_fs_restore_defaults();
    for (int p = 1; p <= 8; p++) keybinds_reset_player(p);
  }
};

TEST_F(Keybinds, SmallFilesLoadTheirCodes) {
  // The code is what the button holds after loading: a scancode, 512 + n for Mouse n (Mouse2 is
  // 514), or 0 for unbound. Where 27 is expected for A, the line was ignored and the default
  // stayed.
  struct Case {
    const char *name;
    std::string file;
    int player, button;
    int32_t code;
  } cases[] = {
      {"mouse alias over the defaults", "[player1]\na = Mouse2\n", 1, kA, 514},
      {"mouse alias in any case", "[player2]\nb=mOUSE5\n", 2, kB, 517},
      {"six characters exactly", "[player1]\nb=Mouse55\n", 1, kB, 0},
      {"capital P is no section", "[Player1]\na = Z\n", 1, kA, 27},
      {"enter is Return", "[player1]\nstart = enter\n", 1, kStart, 40},
      {"aliases", "[player1]\nselect = rctrl\n", 1, kSelect, 228},
      {"empty value unbinds", "[player1]\nup =\n", 1, kUp, 0},
      {"None unbinds", "[player1]\nup = None\n", 1, kUp, 0},
      {"unknown value is 0", "[player1]\nup = Nowhere\n", 1, kUp, 0},
      {"keys before a section", "a = Q\n[player1]\n", 1, kA, 27},
      {"keys are lower-cased, last line wins", "[player2]\nRIGHT = Q\nright = W\n", 2, kRight, 26},
      {"SDL names any case", "[player3]\nl = f1\n", 3, kL, 58},
      {"unknown key and junk", "[player1]\nl2 = Q\njunk\n=\nr = Tab\n", 1, kR, 43},
      {"over-long line skipped whole", "[player1]\nx = Q" + std::string(300, ' ') + "\nright = A\nleft=Tab\n", 1,
       kLeft, 43},
  };
  // The table is not cleared between cases. The first case leaves player 1's A at 514 and the
  // fourth expects 27 there, so loading must put the defaults back before it reads the file.
  for (const Case &c : cases) {
    TempDir dir;
    Write(dir, c.file);
    Loaded l = Init(dir);
    EXPECT_EQ(keybinds_get_button(c.player, c.button), c.code) << c.name;
    EXPECT_EQ(l.out, "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n") << c.name;
  }
  // The first case again: every other binding of players 1 and 2 stays.
  TempDir dir;
  Write(dir, "[player1]\na = Mouse2\n");
  Init(dir);
  // Starts at 1 because button 0 is the one the file changed; player 2 is checked in full.
  for (int b = 1; b < 12; b++) EXPECT_EQ(keybinds_get_button(1, b), kDefaults[b]) << b;
  for (int b = 0; b < 12; b++) EXPECT_EQ(keybinds_get_button(2, b), kDefaults[b]) << b;
}

TEST_F(Keybinds, OverlongLineTailIsNeverReadAsALine) {
  TempDir dir;
  // The tail past 255 characters would read "a = Tab" if it were a line.
  Write(dir, "[player1]\n#" + std::string(255, '-') + "a = Tab\nb = 1\n" + "c" + std::string(254, 'x') + "\n");
  Init(dir);
  // 27 is the default; a tail read as its own line would have made it 43, the code of Tab.
  EXPECT_EQ(keybinds_get_button(1, kA), 27);
  // 30 is the scancode of the digit 1 key.
  EXPECT_EQ(keybinds_get_button(1, kB), 30) << "the next line still loads";
}

TEST_F(Keybinds, MissingFileGetsTheDefaultFileByteForByte) {
  TempDir dir;
  Loaded l = Init(dir);
  // The expected text is a file in the source tree, so a change to the written defaults must be
  // made in both places.
  EXPECT_EQ(skvtest::ReadText(dir.file("keybinds.ini")),
            skvtest::ReadText(std::string(SKV_SOURCE_DIR) + "/tests/features/data/keybinds_default.ini"));
  EXPECT_EQ(l.out, "[Keybinds] Wrote " + dir.file("keybinds.ini") + "\n");
  // The second start finds the file the first one wrote, and so loads it and writes nothing.
  Loaded again = Init(dir);
  EXPECT_EQ(again.out, "[Keybinds] Loaded " + dir.file("keybinds.ini") + "\n");
}

TEST_F(Keybinds, SaveWritesNamedAndBoundExtraPlayersOnly) {
  TempDir dir;
  // Player 5 has a section without keys and player 7 has one key. Both must be saved, the unset
  // buttons as None, while players 3 and 6, which the file never names, get no section.
  Write(dir, "[player5]\n[player7]\nup = Mouse1\n");
  Init(dir);
  keybinds_save();
  const std::string text = skvtest::ReadText(dir.file("keybinds.ini"));
  std::string none5 = "[player5]\n";
  for (const char *k : {"a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right"}) {
    char line[32];
    // Names are padded to seven characters, so the equals signs line up: "a" is followed by seven
    // spaces in front of the sign, "select" by two.
    snprintf(line, sizeof line, "%-7s = None\n", k);
    none5 += line;
  }
  // Searching for the section as one string also fixes the order of its twelve lines and the blank
  // line after them.
  EXPECT_NE(text.find(none5 + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[player7]\na       = None\n"), std::string::npos);
  EXPECT_NE(text.find("up      = Mouse1\n"), std::string::npos);
  EXPECT_EQ(text.find("[player6]"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  // Saving and loading again gives the same table.
  KeybindsPlayer before[8];
  // Copied because keybinds_get points into the live table, which the next Init rewrites.
  memcpy(before, keybinds_get(), sizeof before);
  Init(dir);
  EXPECT_EQ(0, memcmp(before, keybinds_get(), sizeof before));
}

// Takes the place of open in the file system hooks. It sets errno because the message under test
// is built from it.
int FailOpenEacces(const char *, int, mode_t) {
  errno = EACCES;
  return -1;
}

TEST_F(Keybinds, UnreadableFileIsKeptAndTheDefaultsApply) {
  TempDir dir;
  const std::string mine = "[player1]\na = Q\n";
  Write(dir, mine);
  // Installed once the file exists and removed before it is read back, so the failure meets Init
  // alone.
  g_platform_fs.open = FailOpenEacces;
  Loaded l = Init(dir);
  platform_fs_restore_defaults();
  // Only a missing file is replaced by the default one. A file that exists but cannot be opened
  // may hold the player's own bindings.
  EXPECT_EQ(skvtest::ReadText(dir.file("keybinds.ini")), mine) << "the player's file is not overwritten";
  EXPECT_EQ(keybinds_get_button(1, kA), 27);
  EXPECT_EQ(l.err, "[Keybinds] cannot read " + dir.file("keybinds.ini") + ": " + strerror(EACCES) + "\n");
  EXPECT_EQ(l.out, "");

  // A folder or a FIFO in the file's place is the same, and the reason
  // says what it is.
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "FIFO");
    TempDir other;
    const std::string path = other.file("keybinds.ini");
    // Nothing ever writes to the FIFO, so a plain blocking open for reading would wait here
    // forever; Init has to return with the reason instead.
    ASSERT_EQ(folder ? mkdir(path.c_str(), 0755) : mkfifo(path.c_str(), 0600), 0);
    Loaded d = Init(other);
    EXPECT_EQ(d.err, "[Keybinds] cannot read " + path + ": " +
                         (folder ? "it is a folder, not a file" : "it is a pipe or socket, not a file") + "\n");
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(keybinds_get_button(1, kA), 27);
  }
}

// Every write fails with an I/O error, whatever the descriptor.
ssize_t FailWrite(int, const void *, size_t) {
  errno = EIO;
  return -1;
}

TEST_F(Keybinds, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string mine = "[player1]\na = Q\n";
  Write(dir, mine);
  // Loading comes first, with working hooks: keybinds_save takes no path and writes to the place
  // Init was given.
  Init(dir);
  // The table now differs from the file, so a save that got through would change the text compared
  // below.
  keybinds_set_button(1, kA, 30);
  g_platform_fs.write = FailWrite;
  testing::internal::CaptureStdout();
  keybinds_save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no Wrote line for a failed save";
  platform_fs_restore_defaults();
  EXPECT_EQ(skvtest::ReadText(dir.file("keybinds.ini")), mine);
  // The one entry is keybinds.ini itself; a leftover from the failed save would make it two.
  EXPECT_EQ(skvtest::ListDir(dir.path()).size(), 1u) << "no temporary file left";
}

// A save that cannot be made says so with its reason and prints no
// "Wrote": the first start's default file on a full disk, a file the user
// made read-only (checked by its mode, so the test holds for root too),
// a FIFO under the name.  What was there stays as it was.
TEST_F(Keybinds, ASaveThatCannotBeMadeIsToldWithItsReason) {
  // The fields also choose the route. A text in before means save over that file, mode 0 means
  // save onto a FIFO, and neither means a first start, where keybinds_init does the writing
  // itself.
  struct Case {
    const char *what;
    const char *before;  // the file beforehand (null: none)
    mode_t mode;         // 0: a FIFO
    bool full_disk;
    const char *told;    // after the path
  } cases[] = {
      {"first start on a full disk", nullptr, 0644, true, " could not be written (No space left on device)\n"},
      {"read-only file", "[player1]\na = Q\n", 0444, false, " is read-only; it was not written\n"},
      {"FIFO", nullptr, 0, false, " is not a regular file; it was not written\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("keybinds.ini");
    if (c.before) {
      Write(dir, c.before);
      Init(dir);
      // The mode is changed last, since the file has to be written before it becomes read-only.
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    } else if (!c.mode) {
      // Init is needed to set the path, but in an empty folder it also writes the default file.
      // That file is removed so the FIFO can take its name.
      Init(dir);
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    }
    // The hook goes in after the setup, whose own writes must succeed. The lambda captures
    // nothing, so it converts to the plain function pointer the hook expects.
    if (c.full_disk)
      g_platform_fs.write = [](int, const void *, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (c.before || !c.mode)
      keybinds_save();
    else
      keybinds_init(dir.file("game.exe").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Restored before the file checks, so they run with the real calls.
    platform_fs_restore_defaults();
    EXPECT_EQ(err, "[Keybinds] " + path + c.told);
    struct stat st;
    if (c.before) {
      EXPECT_EQ(skvtest::ReadText(path), c.before);
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.mode);
    } else if (!c.mode) {
      // Only the type is asked for: opening the FIFO to read it could block.
      ASSERT_EQ(lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    } else {
      EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{}) << "no cut file, no temporary file";
    }
  }
}

TEST_F(Keybinds, ALongFolderIsKeptWholeAndTheStartFolderLeftAlone) {
  TempDir dir;
  // Relative to the working directory, past the 498 bytes once held: the
  // file goes in the named folder, never to a namesake in the start folder.
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // 250 + 1 + 250 is 501 bytes, past the old 498, while each folder name stays within the usual
  // limit of 255 bytes.
  const std::string folder = std::string(250, 'd') + "/" + std::string(250, 'e');
  std::filesystem::create_directories(folder);
  testing::internal::CaptureStdout();
  keybinds_init((folder + "/game.exe").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // Both answers are taken while the temporary folder is still current, because the paths are
  // relative to it.
  const bool beside = std::filesystem::exists(folder + "/keybinds.ini");
  const bool start_folder = std::filesystem::exists("keybinds.ini");
  // Put back before the checks and before dir goes out of scope, so later tests do not run from a
  // deleted folder.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(out, "[Keybinds] Wrote " + folder + "/keybinds.ini\n");
  EXPECT_TRUE(beside);
  EXPECT_FALSE(start_folder);
}

TEST_F(Keybinds, TableOperationsFollowThePlayerRule) {
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(7), "select");
  EXPECT_STREQ(keybinds_button_name(12), "?");
  EXPECT_STREQ(keybinds_button_name(-1), "?");
  // Player numbers outside 1 to 8 fall back to player 1 in set and reset, so these writes show up
  // there.
  keybinds_set_button(0, kA, 100);  // player 0 is player 1
  EXPECT_EQ(keybinds_get_button(1, kA), 100);
  keybinds_set_button(9, kB, 101);  // so is 9
  EXPECT_EQ(keybinds_get_button(1, kB), 101);
  keybinds_set_button(8, kX, 102);
  EXPECT_EQ(keybinds_get()[7].code[kX], 102);
  keybinds_set_button(2, 12, 5);  // ignored
  // A button outside 0 to 11 is dropped when set and reads as 0.
  EXPECT_EQ(keybinds_get_button(2, 12), 0);
  KeybindsPlayer *p1 = keybinds_reset_player(-3);
  EXPECT_EQ(p1, &keybinds_get()[0]);
  EXPECT_EQ(p1->code[kA], 27);
  // Player 8 has no default keys, so the reset wipes the 102 set above.
  EXPECT_EQ(keybinds_reset_player(8)->code[kX], 0);
}

TEST_F(Keybinds, HeldBindingsAndPadMasks) {
  // Codes below 512 index this array, so 511 is the last key. Codes from 513 stand for mouse
  // buttons, tested as bit code - 513 of the mask: 514 is bit 1. Code 512 belongs to neither and
  // is never down.
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  keys[511] = 1;
  EXPECT_EQ(keybinds_binding_down(keys, 0, 511), 1);
  EXPECT_EQ(keybinds_binding_down(keys, ~0u, 512), 0);
  EXPECT_EQ(keybinds_binding_down(keys, ~0u, 600), 0);
  EXPECT_EQ(keybinds_binding_down(keys, ~0u, -1), 0);
  EXPECT_EQ(keybinds_binding_down(nullptr, 0, 511), 0);
  EXPECT_EQ(keybinds_binding_down(nullptr, 1u << 1, 514), 1) << "mouse bindings work without a keyboard";
  EXPECT_EQ(keybinds_binding_down(nullptr, 1u << 1, 513), 0);

  // Player 1: A on Mouse1, B on Z; held Z (B, bit 0) and Right (bit 7).
  keybinds_set_button(1, kA, 513);
  keys[29] = 1;
  keys[79] = 1;
  // The desktop form adds the mouse mask: bit 0 set holds Mouse1, which gives A at bit 8.
  EXPECT_EQ(keybinds_read_player_desktop(keys, 1, 1), (1u << 8) | (1u << 0) | (1u << 7));
  // This form takes no mouse mask, so A on Mouse1 is not held and only B and Right remain.
  EXPECT_EQ(keybinds_read_player_runner(keys, 1), (1u << 0) | (1u << 7));
  // Within twelve bits, bit n moves to 11 - n: B from 0 to 11, Right from 7 to 4.
  EXPECT_EQ(keybinds_read_player(keys, 1), (1u << 11) | (1u << 4)) << "bits reversed";
  // Reading does not fall back to player 1 as setting does: a number outside 1 to 8 holds nothing.
  EXPECT_EQ(keybinds_read_player_desktop(keys, 1, 9), 0);
  EXPECT_EQ(keybinds_read_player_desktop(keys, 1, 0), 0);
}

TEST_F(Keybinds, MouseMaskFollowsTheGameWindowOnly) {
  SDL_Event e{};
  // Both helpers fill the one event e and return its address, so a result is good only until the
  // next call. The event is zeroed each time because SDL_Event is a union and old fields would
  // show through.
  auto button = [&](uint32_t type, uint32_t window, uint8_t b, uint32_t which = 0) {
    e = SDL_Event{};
    e.type = type;
    e.button.windowID = window;
    e.button.button = b;
    e.button.which = which;
    return &e;
  };
  auto window = [&](uint32_t id, uint8_t what) {
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    return &e;
  };
  // Without a game window the whole mask is dropped, even though the event's window id is 0 as
  // well.
  EXPECT_EQ(keybinds_mouse_event(0x1F, 0, button(SDL_MOUSEBUTTONDOWN, 0, 1)), 0u) << "window id 0";
  // Button n is bit n - 1, so button 3 gives 4.
  EXPECT_EQ(keybinds_mouse_event(0, 7, button(SDL_MOUSEBUTTONDOWN, 7, 3)), 4u);
  EXPECT_EQ(keybinds_mouse_event(4, 7, button(SDL_MOUSEBUTTONUP, 7, 3)), 0u);
  EXPECT_EQ(keybinds_mouse_event(0, 7, button(SDL_MOUSEBUTTONDOWN, 8, 1)), 0u) << "another window";
  // SDL also reports touches as mouse buttons, marked with this id; they must not set a binding.
  EXPECT_EQ(keybinds_mouse_event(0, 7, button(SDL_MOUSEBUTTONDOWN, 7, 1, SDL_TOUCH_MOUSEID)), 0u) << "touch";
  EXPECT_EQ(keybinds_mouse_event(0, 7, button(SDL_MOUSEBUTTONDOWN, 7, 6)), 0u) << "button 6";
  // 0x13 is buttons 1, 2 and 5 held. Losing focus lets go of them all, since their release may go
  // to another window and never arrive here.
  EXPECT_EQ(keybinds_mouse_event(0x13, 7, window(7, SDL_WINDOWEVENT_FOCUS_LOST)), 0u);
  EXPECT_EQ(keybinds_mouse_event(0x13, 7, window(7, SDL_WINDOWEVENT_HIDDEN)), 0u);
  EXPECT_EQ(keybinds_mouse_event(0x13, 7, window(8, SDL_WINDOWEVENT_FOCUS_LOST)), 0x13u) << "other window's focus";
  EXPECT_EQ(keybinds_mouse_event(0x13, 7, window(7, SDL_WINDOWEVENT_MOVED)), 0x13u);
  EXPECT_EQ(keybinds_mouse_event(0x13, 7, nullptr), 0x13u);
}

}  // namespace
