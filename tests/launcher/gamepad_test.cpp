// Launcher gamepads on SDL virtual joysticks with the dummy video driver:
// the eight-slot table (a ninth pad waits for a slot), unplugging, the
// button mask and the at-rest limits.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_gamepad.h"
#include "support/virtual_pads.h"

namespace {

class LauncherGamepad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(skvtest::StartVirtualPads(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
  }
  void TearDown() override { skvtest::StopVirtualPads(); }

  // Attaches a virtual gamepad; returns its instance id.
  static uint32_t Attach() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_PumpEvents();
    return uint32_t(SDL_JoystickGetDeviceInstanceID(index));
  }
  static void Detach(uint32_t id) {
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (uint32_t(SDL_JoystickGetDeviceInstanceID(i)) == id) SDL_JoystickDetachVirtual(i);
    SDL_PumpEvents();
  }
  // Polls, returning the listed ids and the stderr it printed.
  static std::vector<uint32_t> Poll(std::string *err = nullptr, int capacity = 8, bool gyro = false) {
    LauncherPadInfo pads[8];
    testing::internal::CaptureStderr();
    int n = launcher_input_poll(pads, capacity, gyro);
    std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    std::vector<uint32_t> ids;
    for (int i = 0; i < n; i++) {
      ids.push_back(pads[i].instance_id);
      EXPECT_EQ(strlen(pads[i].guid), 32u);
      EXPECT_NE(pads[i].name[0], 0);
      EXPECT_EQ(pads[i].gyro_valid, 0);  // virtual pads carry no gyroscope
    }
    return ids;
  }
  // The virtual joystick handle behind an instance id (opened by the launcher).
  static SDL_Joystick *Joy(uint32_t id) { return SDL_JoystickFromInstanceID(SDL_JoystickID(id)); }
  static size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(LauncherGamepad, NinePadsFillEightSlotsAndTheNinthTakesAFreedOne) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 9; i++) ids.push_back(Attach());
  std::string err;
  std::vector<uint32_t> listed = Poll(&err, 8, true);
  EXPECT_EQ(listed, std::vector<uint32_t>(ids.begin(), ids.begin() + 8));
  EXPECT_EQ(Count(err, "[launcher] gamepad opened: id="), 8u) << err;
  EXPECT_NE(err.find("id=" + std::to_string(ids[0]) + " name=\""), std::string::npos) << err;
  EXPECT_EQ(err.find("id=" + std::to_string(ids[8]) + " "), std::string::npos) << err;
  // A second poll opens nothing again.
  Poll(&err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[8]), 0u);

  // The vanished pad's slot frees at the end of the poll that no longer
  // lists it; the ninth pad, listed by then, opens on the poll after.
  Detach(ids[2]);
  listed = Poll(&err);
  ASSERT_EQ(listed.size(), 8u);
  EXPECT_EQ(listed.back(), ids[8]);
  EXPECT_EQ(err, "");
  Poll(&err);
  EXPECT_EQ(Count(err, "gamepad opened"), 1u) << err;
  EXPECT_NE(err.find("id=" + std::to_string(ids[8]) + " "), std::string::npos) << err;
  // Now open: its buttons are read.
  SDL_JoystickSetVirtualButton(Joy(ids[8]), SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[8]), 1u);
}

TEST_F(LauncherGamepad, CapacityIsCutToEightAndNoListChangesNothing) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 9; i++) ids.push_back(Attach());
  LauncherPadInfo pads[9] = {};
  pads[8].instance_id = 777;
  EXPECT_EQ(launcher_input_poll(nullptr, 8, false), 0);
  EXPECT_EQ(launcher_input_poll(pads, 0, false), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[0]), 0u);  // nothing opened yet
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_input_poll(pads, 20, false), 8);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(pads[8].instance_id, 777u);  // beyond eight entries nothing is written
  EXPECT_EQ(Poll(nullptr, 1).size(), 1u);
  // A capacity of one keeps one pad open; the rest were closed.
  SDL_JoystickSetVirtualButton(Joy(ids[0]), SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[0]), 2u);
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[1]), 0u);
}

TEST_F(LauncherGamepad, MaskHasABitPerHeldButtonAndUnknownPadsAreAtRest) {
  uint32_t id = Attach();
  Poll();
  SDL_Joystick *joy = Joy(id);
  ASSERT_NE(joy, nullptr);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << 0) | (1u << 6) | (1u << 14));
  EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
  EXPECT_EQ(launcher_input_gamepad_button_mask(id + 100), 0u);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id + 100));
  // After shutdown the pad has no slot: no mask, at rest.
  launcher_input_shutdown();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
}

TEST_F(LauncherGamepad, AxesBeyond7999FromRestOnEitherSide) {
  uint32_t id = Attach();
  Poll();
  SDL_Joystick *joy = Joy(id);
  ASSERT_NE(joy, nullptr);
  struct Case {
    int axis, value;
    bool at_rest;
  } cases[] = {{SDL_CONTROLLER_AXIS_LEFTX, 7999, true},   {SDL_CONTROLLER_AXIS_LEFTX, 8000, false},
               {SDL_CONTROLLER_AXIS_LEFTY, -7999, true},  {SDL_CONTROLLER_AXIS_LEFTY, -8000, false},
               {SDL_CONTROLLER_AXIS_RIGHTY, 8000, false}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, false}};
  for (const Case &c : cases) {
    // A trigger rests at the bottom of its raw range.
    for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(joy, a, a >= 4 ? -32768 : 0);
    SDL_JoystickSetVirtualAxis(joy, c.axis, int16_t(c.value));
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.at_rest) << "axis " << c.axis << " at " << c.value;
  }
}

}  // namespace
