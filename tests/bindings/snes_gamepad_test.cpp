// The SNES pad rows of config.ini end to end (written here, read by the
// host's own reader), the saved pad profiles and the per-frame matching of
// players to pads (SDL virtual game controllers as the pad list).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/snes_gamepad.h"
#include "bindings_fixture.h"
#include "host/config.h"
#include "support/virtual_pads.h"

namespace {

using Tokens = std::vector<std::string>;

// In config order, which differs from the screen rows: positions 4 and 5 are Select and Start, 6
// to 9 the face buttons and 10 and 11 the shoulders.
const Tokens kDefaults = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                          "B",      "A",        "Y",        "X",         "Lb",   "Rb"};

class SnesPads : public testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("config.ini");
    // The global borrows the string's buffer, so path must not change while a test runs. TearDown
    // clears the pointer before the string is destroyed.
    g_launcher_config_path = path.c_str();
    memset(&model, 0, sizeof model);
    model.profile_id = "snes";
    model.player_count = 2;
  }
  void TearDown() override { g_launcher_config_path = nullptr; }
  void Write(const std::string &text) { ASSERT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size())); }
  // The array starts uninitialized, so the reader has to fill and terminate all twelve tokens,
  // even when the file is missing or its row is short.
  Tokens Read(int player0) {
    char t[12][48];
    snes_gamepad_read_config_order(player0, t);
    return Tokens(t, t + 12);
  }
  std::string Get(const char *guid, const char *key, size_t size = 256) {
    char out[256];
    snes_profile_get(guid, key, out, size);
    return out;
  }
  // The command the host's reader binds to pad button `button` of `seat`.
  int HostCommand(int seat, int button) {
    // Starts from a clean configuration so that bindings from an earlier parse cannot answer the
    // lookup. Seats share one button numbering, each with its own block of kPadSlotsPerSeat. The
    // capture keeps the parser's messages out of the test output.
    ConfigResetForTests();
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    testing::internal::GetCapturedStderr();
    return FindCmdForGamepadButton(seat * kPadSlotsPerSeat + button, 1u << button);
  }
  skvtest::TempDir dir;
  std::string path;
  SnesPadModel model;
};

TEST_F(SnesPads, MissingFileGivesDefaultTokensAndLabels) {
  EXPECT_EQ(Read(0), kDefaults);
  snes_gamepad_reload_pad_labels(&model, 0);
  // These follow the screen rows, so row 4 shows the token at position 6 and the last two rows
  // show positions 5 and 4. Shoulder tokens are shown under other names: "Lb" becomes "L1".
  const char *labels[] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                          "Y",        "X",          "L1",         "R1",          "Start", "Back"};
  for (int row = 0; row < 12; row++) EXPECT_STREQ(model.players[0].pad_label[row], labels[row]) << row;
  // Reading tokens or labels must not create the file.
  EXPECT_FALSE(skvtest::FileExists(path));
}

TEST_F(SnesPads, ReadingTheMappingRow) {
  // A row that ends early keeps the defaults for the remaining positions, so "A, B" changes the
  // first two of twelve.
  Tokens two = kDefaults;
  two[0] = "A";
  two[1] = "B";
  Tokens cut = kDefaults;
  // A token slot has 48 bytes, so 47 characters of the 60 written survive with the terminator.
  cut[0] = std::string(47, 't');
  struct Case {
    const char *what, *file;
    int player0;
    Tokens tokens;
  } cases[] = {
      {"lower-case header and key", "[gamepadmap]\ncontrols=A,B\n", 0, two},
      {"comment after the value", "[GamepadMap]\n  Controls = A, B # rest\n", 0, two},
      {"first matching line decides", "[GamepadMap]\nControls = A, B\nControls = X\n", 0, two},
      {"other sections ignored", "[KeyMap]\nControls = X\n[GamepadMap]\n#Controls = X\nControls = A,B\r\n", 0, two},
      {"ControlsP2 is not player 1's", "[GamepadMap]\nControlsP2 = A,B\n", 0, kDefaults},
      {"player 2", "[GamepadMap]\nControlsP2 = A,B\n", 1, two},
      {"extra tokens dropped",
       "[GamepadMap]\nControls = A,B,DpadLeft,DpadRight,Back,Start,B,A,Y,X,Lb,Rb,L2,R2\n", 0, two},
      {"long token cut", nullptr, 0, cut},
      {"ControlsP1 is never read", "[GamepadMap]\nControlsP1 = A,B\n", 0, kDefaults},
  };
  for (const Case &c : cases) {
    // The long-token case has no literal text, so its file is built here.
    if (c.file) Write(c.file);
    else Write("[GamepadMap]\nControls = " + std::string(60, 't') + "\n");
    EXPECT_EQ(Read(c.player0), c.tokens) << c.what;
  }
}

// The arguments after the player are the screen row, the kind (0 none, 1 button, 2 axis), the SDL
// code and the axis sign. The test then parses the written file with the host's reader, which
// shows that both sides agree on tokens and positions.
TEST_F(SnesPads, CapturesWriteTokensTheHostBinds) {
  // The Deadzone line has to survive the writes, as the full comparison further down shows.
  Write("[GamepadMap]\nDeadzone = 20\n");
  // Row L gets the left trigger at config position 10; pushed negatively
  // it gives nothing.
  snes_gamepad_set_button(&model, 0, 8, 2, 4, 1);
  snes_gamepad_set_button(&model, 0, 9, 2, 4, -1);
  snes_gamepad_set_button(&model, 0, 9, 2, 0, 1);   // a stick axis: nothing
  snes_gamepad_set_button(&model, 0, 9, 1, 15, 0);  // no token above 14
  // Row B (5) gets the south button "A" at position 7.
  snes_gamepad_set_button(&model, 0, 5, 1, 0, 0);
  Tokens want = kDefaults;
  want[10] = "L2";
  // "A" is already the default at position 7, so this capture shows that row 5 leads to that
  // position and leaves its neighbours alone.
  want[7] = "A";
  EXPECT_EQ(Read(0), want);
  EXPECT_STREQ(model.players[0].pad_label[8], "L2");
  EXPECT_STREQ(model.players[0].pad_label[5], "A");
  // The label is still empty because a refused capture returns without filling it in; the model
  // was zeroed in SetUp.
  EXPECT_STREQ(model.players[0].pad_label[9], "");  // untouched
  // A player's commands are consecutive, so the base plus the config position names the SNES
  // button: position 10 is L.
  EXPECT_EQ(HostCommand(0, kPadButtonLeftTrigger), kCmd_Controls + 10);
  EXPECT_EQ(HostCommand(0, SDL_CONTROLLER_BUTTON_A), kCmd_Controls + 7);
  EXPECT_EQ(HostCommand(0, SDL_CONTROLLER_BUTTON_B), kCmd_Controls + 6);

  // Unbinding Select leaves an empty token, and the host binds nothing to Back.
  snes_gamepad_reset_player(0);
  // Row 11 is Select, at position 4. Its token is left empty between two commas; dropping it would
  // move Start and the tokens after it one position forward.
  snes_gamepad_set_button(&model, 0, 11, 0, 0, 0);
  EXPECT_STREQ(model.players[0].pad_label[11], "(unbound)");
  EXPECT_EQ(skvtest::ReadText(path), "[GamepadMap]\nDeadzone = 20\n"
                                     "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, , Start, B, A, Y, X, Lb, Rb\n");
  EXPECT_EQ(HostCommand(0, SDL_CONTROLLER_BUTTON_BACK), 0);
  EXPECT_EQ(HostCommand(0, SDL_CONTROLLER_BUTTON_START), kCmd_Controls + 5);

  // Player 3 writes ControlsP3, which the host reads for its third seat.
  snes_gamepad_set_button(&model, 2, 0, 1, 7, 0);
  EXPECT_NE(skvtest::ReadText(path).find("ControlsP3 = L3, DpadDown,"), std::string::npos);
  EXPECT_EQ(skvtest::ReadText(path).find("ControlsP1"), std::string::npos);
  // Lookups for the third seat are made with three seats set; the reset below undoes this for
  // later tests.
  ConfigSetPadSeats(3);
  EXPECT_EQ(HostCommand(2, SDL_CONTROLLER_BUTTON_LEFTSTICK), kCmd_ControlsP3);
  ConfigResetForTests();
  // Out-of-range arguments change nothing.
  std::string before = skvtest::ReadText(path);
  // In turn a null model, a player index of 8, row 12 and an unknown kind of 3. Comparing the
  // file's text shows that none of them reached it.
  snes_gamepad_set_button(nullptr, 0, 0, 0, 0, 0);
  snes_gamepad_set_button(&model, 8, 0, 0, 0, 0);
  snes_gamepad_set_button(&model, 0, 12, 0, 0, 0);
  snes_gamepad_set_button(&model, 0, 0, 3, 0, 0);
  EXPECT_EQ(skvtest::ReadText(path), before);
}

// Tokens match in any case, and two spellings of one button share a label, as "lb" and "L1" do. An
// unknown token is shown as written.
TEST_F(SnesPads, TokenLabels) {
  struct Case {
    const char *token, *label;
  } cases[] = {{"dpadup", "D-Pad Up"}, {"DPADRIGHT", "D-Pad Right"}, {"lb", "L1"},     {"L1", "L1"},
               {"rB", "R1"},          {"l2", "L2"},                 {"r3", "R3"},     {"guide", "Guide"},
               {"A", "A"},            {"", "(unbound)"},            {"weird", "weird"}};
  for (const Case &c : cases) {
    char out[32];
    snes_gamepad_label(c.token, out);
    EXPECT_STREQ(out, c.label) << c.token;
  }
  char out[32];
  // The call takes no size, so a caller must bring 32 bytes; longer text is cut to 31 characters.
  snes_gamepad_label(std::string(40, 'z').c_str(), out);
  EXPECT_EQ(std::string(out), std::string(31, 'z'));
}

// Sections whose names differ in case count as one profile: Name comes from the first and Deadzone
// from the second, not from [Other] between them. Unlike in the mapping row, a # inside a value is
// kept, while blanks and the carriage return at its end are trimmed.
TEST_F(SnesPads, SavedValuesAreReadFromEveryMatchingSection) {
  Write("[Controller.abc]\r\n; Name = no\n  NAME  =  First # kept \t\r\n\n[Other]\nDeadzone = 1\n"
        "[controller.ABC]\nDeadzone = 35\nEmpty =\n");
  EXPECT_EQ(Get("abc", "name"), "First # kept");
  EXPECT_EQ(Get("abc", "Deadzone"), "35");
  EXPECT_EQ(Get("abc", "Name", 4), "Fir");
  char out[8] = "x";
  // A key with no value reports 0 like a missing one, and clears the old "x" from the buffer.
  EXPECT_EQ(snes_profile_get("abc", "Empty", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(snes_profile_get("abc", "Missing", out, sizeof out), 0);
  EXPECT_EQ(snes_profile_get("", "Name", out, sizeof out), 0);
  EXPECT_EQ(snes_profile_get("abd", "Name", out, sizeof out), 0);
}

// Follows one pad's profile through its life. The launcher_binds calls count players from 1 and
// the snes_gamepad calls from 0, so 2 and 1 both mean model.players[1] here.
TEST_F(SnesPads, ProfileSaveRenameDeleteApply) {
  SnesPadPlayer &p = model.players[1];
  p.input_source = 2;
  snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "0300aaaa");
  p.deadzone = 140;
  EXPECT_EQ(launcher_binds_snes_profile_exists(&model, 2), 0);
  snes_gamepad_set_button(&model, 1, 0, 1, 0, 0);  // Up on "A"
  // Saving copies the player's current mapping row into the pad's section, so the capture has to
  // be written first. The dead zone of 140 is stored as 100.
  launcher_binds_save_snes_gamepad(&model, 2);     // no name yet: no Name line
  EXPECT_EQ(skvtest::ReadText(path),
            "[GamepadMap]\nControlsP2 = A, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n\n"
            "[Controller.0300aaaa]\nControls = A, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
            "Deadzone = 100\n");
  EXPECT_EQ(launcher_binds_snes_profile_exists(&model, 2), 1);
  launcher_binds_rename_snes_gamepad(&model, 2, "Arcade Stick");
  EXPECT_STREQ(p.pad_name, "Arcade Stick");
  EXPECT_EQ(Get("0300aaaa", "NameCustom"), "1");
  // Apply onto player 1 of the same pad.
  SnesPadPlayer &q = model.players[0];
  q.input_source = 2;
  snprintf(q.gamepad_guid, sizeof q.gamepad_guid, "0300aaaa");
  // Player 1 has the same GUID and so finds the profile player 2 saved. Applying it writes the
  // Controls row and fills in the dead zone, name and labels of the model.
  launcher_binds_apply_snes_pad_profile(&model, 1);
  EXPECT_EQ(Read(0)[0], "A");
  EXPECT_EQ(q.deadzone, 100);
  EXPECT_STREQ(q.pad_name, "Arcade Stick");
  EXPECT_STREQ(q.pad_label[0], "A");
  // Delete blanks the values and keeps the section.
  launcher_binds_delete_snes_gamepad(&model, 2);
  // The section header is still there, so a profile is judged to exist by its values.
  EXPECT_EQ(launcher_binds_snes_profile_exists(&model, 2), 0);
  EXPECT_NE(skvtest::ReadText(path).find("[Controller.0300aaaa]\n"), std::string::npos);
  EXPECT_EQ(Get("0300aaaa", "NameCustom"), "0");
  // Dead zone without a saved value is 10; a saved one is read as a number.
  struct Dz {
    const char *value;
    int deadzone;
  } dzs[] = {{nullptr, 10}, {"  -5", 0}, {"+42%", 42}, {"abc", 0}, {"250", 100}};
  for (const Dz &d : dzs) {
    Write(std::string("[Controller.g]\nControls = X\n") + (d.value ? std::string("Deadzone = ") + d.value + "\n" : ""));
    snprintf(q.gamepad_guid, sizeof q.gamepad_guid, "g");
    // A value none of the cases expects, so a match proves that applying set the field, including
    // to 10 when the file has no Deadzone line.
    q.deadzone = 77;
    launcher_binds_apply_snes_pad_profile(&model, 1);
    EXPECT_EQ(q.deadzone, d.deadzone) << (d.value ? d.value : "none");
    EXPECT_EQ(Read(0)[0], "X");
  }
  // Without the SNES profile, a GUID or a player in range nothing happens.
  std::string before = skvtest::ReadText(path);
  // The guards in turn: another system's profile, player number 9, an empty GUID and an empty
  // name.
  model.profile_id = "psx";
  launcher_binds_save_snes_gamepad(&model, 1);
  model.profile_id = "snes";
  launcher_binds_save_snes_gamepad(&model, 9);
  q.gamepad_guid[0] = 0;
  launcher_binds_save_snes_gamepad(&model, 1);
  launcher_binds_rename_snes_gamepad(&model, 2, "");
  EXPECT_EQ(skvtest::ReadText(path), before);
}

// --- Matching against SDL virtual game controllers ---------------------------------------

class SnesPadMatching : public SnesPads {
 protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the virtual pads stop before the
    // config path is cleared.
    SnesPads::SetUp();
    ASSERT_EQ(skvtest::StartVirtualPads(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    skvtest::StopVirtualPads();
    SnesPads::TearDown();
  }
  // A virtual pad; pads of one product share a GUID.
  static void Attach(uint16_t product, const char *name) {
    SDL_VirtualJoystickDesc desc;
    // Fields not set below must be zero, among them the optional callbacks SDL would otherwise try
    // to call.
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    desc.name = name;
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    SDL_PumpEvents();
  }
  static void DetachFirst() {
    // Real controllers on the machine are skipped. The loop stops after one removal because
    // detaching shifts the device indexes behind it.
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickIsVirtual(i)) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    SDL_PumpEvents();
  }
  int Poll() {
    testing::internal::CaptureStderr();
    int n = launcher_input_poll(pads, 8, false);
    testing::internal::GetCapturedStderr();
    return n;
  }
  // A source of 2 means a gamepad. The slot is the SDL instance id plus one, so 0 can mean "no
  // pad" although instance ids start at 0.
  void Player(int i, const char *guid, int slot) {
    SnesPadPlayer &p = model.players[i];
    p.input_source = 2;
    snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "%s", guid);
    p.gamepad_slot = slot;
  }
  LauncherPadInfo pads[8];
};

TEST_F(SnesPadMatching, PlayersKeepFillAndFollowPads) {
  Attach(1, "Pad One");
  Attach(2, "Pad Two");
  ASSERT_EQ(Poll(), 2);
  ASSERT_STRNE(pads[0].guid, pads[1].guid);
  const int32_t id0 = int32_t(pads[0].instance_id), id1 = int32_t(pads[1].instance_id);

  // Two players saved on the same physical pad: the first keeps it, the
  // second is neither kept nor given it.
  Player(0, pads[0].guid, id0 + 1);
  Player(1, pads[0].guid, id0 + 1);
  launcher_binds_hydrate_snes_pad_names(&model, pads, 2);
  EXPECT_EQ(model.players[0].pad_instance, id0);
  EXPECT_EQ(model.players[0].gamepad_slot, id0 + 1);
  EXPECT_EQ(model.players[1].pad_instance, 0);
  EXPECT_EQ(model.players[1].gamepad_slot, 0);
  EXPECT_STREQ(model.players[0].pad_name, "Pad One");

  // A GUID-less gamepad player with the first pad taken gets the second
  // pad and its saved profile.
  Write(std::string("[Controller.") + pads[1].guid + "]\nControls = X, Y\nDeadzone = 33\nName = Saved Two\n");
  // Zeroing the player removes its GUID, which is what makes it eligible for whichever pad is
  // free.
  memset(&model.players[1], 0, sizeof model.players[1]);
  model.players[1].input_source = 2;
  launcher_binds_hydrate_snes_pad_names(&model, pads, 2);
  EXPECT_EQ(model.players[1].pad_instance, id1);
  EXPECT_EQ(model.players[1].gamepad_slot, id1 + 1);
  EXPECT_STREQ(model.players[1].gamepad_guid, pads[1].guid);
  EXPECT_EQ(model.players[1].deadzone, 33);
  EXPECT_STREQ(model.players[1].pad_name, "Saved Two");
  // Matching also applied the saved profile: its first token is now in the ControlsP2 row of the
  // file, not just in the model.
  EXPECT_EQ(Read(1)[0], "X");
  EXPECT_STREQ(model.players[1].pad_label[0], "X");

  // Pad one re-plugged under a new instance id: player 1 keeps its GUID
  // and moves to the new instance.
  std::string guid0 = model.players[0].gamepad_guid;
  DetachFirst();
  Attach(1, "Pad One");
  int n = Poll();
  ASSERT_EQ(n, 2);
  // The order of the list after plugging in again is not assumed, so the pad is looked up by its
  // GUID.
  int k = !strcmp(pads[0].guid, guid0.c_str()) ? 0 : 1;
  ASSERT_STREQ(pads[k].guid, guid0.c_str());
  // If SDL reused the old id, the checks below would pass without the player being moved.
  ASSERT_NE(int32_t(pads[k].instance_id), id0);
  launcher_binds_hydrate_snes_pad_names(&model, pads, n);
  EXPECT_EQ(model.players[0].pad_instance, int32_t(pads[k].instance_id));
  EXPECT_EQ(model.players[0].gamepad_slot, int32_t(pads[k].instance_id) + 1);
  EXPECT_STREQ(model.players[0].gamepad_guid, guid0.c_str());
  EXPECT_EQ(model.players[1].pad_instance, id1);

  // No pads: every gamepad player is unmatched and keeps its name.
  launcher_binds_hydrate_snes_pad_names(&model, nullptr, 0);
  EXPECT_EQ(model.players[0].gamepad_slot, 0);
  EXPECT_STREQ(model.players[0].pad_name, "Pad One");
}

// Identical pads share a GUID, so it cannot tell them apart. With no saved slots, the players take
// them in list order, and a pad given to one player is not offered to the next.
TEST_F(SnesPadMatching, TwoPadsOfOneModelGoOneToEachPlayer) {
  Attach(7, "Twin");
  Attach(7, "Twin");
  ASSERT_EQ(Poll(), 2);
  ASSERT_STREQ(pads[0].guid, pads[1].guid);
  Player(0, pads[0].guid, 0);
  Player(1, pads[0].guid, 0);
  model.players[2].input_source = 1;  // a keyboard player is never matched
  model.player_count = 3;
  launcher_binds_hydrate_snes_pad_names(&model, pads, 2);
  EXPECT_EQ(model.players[0].pad_instance, int32_t(pads[0].instance_id));
  EXPECT_EQ(model.players[1].pad_instance, int32_t(pads[1].instance_id));
  EXPECT_EQ(model.players[2].pad_instance, 0);
  // Outside the SNES profile nothing is matched.
  memset(model.players, 0, sizeof model.players);
  Player(0, pads[0].guid, 0);
  model.profile_id = "psx";
  launcher_binds_hydrate_snes_pad_names(&model, pads, 2);
  EXPECT_EQ(model.players[0].pad_instance, 0);
}

}  // namespace
