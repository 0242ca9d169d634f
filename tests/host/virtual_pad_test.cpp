// Controllers through the device-event path: SDL virtual joysticks (a
// gamepad and a plain joystick) are attached, driven and unplugged, and
// every SDL event goes through HandleDeviceEvent as in the main loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/config.h"
#include "host/host_commands.h"
#include "host/host_descriptor.h"
#include "host/host_local.h"
#include "support/test_support.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "host/host_services.h"
#include "host/host_gl.h"
#include "diagnostics/state_dump.h"

namespace {

constexpr uint32_t kB = 0x001, kSelect = 0x004, kStart = 0x008, kL = 0x400;
constexpr uint8_t kUp = 16, kLeft = 64, kRight = 128;

class VirtualPad : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    ConfigResetForTests();
    HostCommandsResetForTests();
    HostGamepadSeatsClear();
    g_paused = false;
    // Seat 0's row puts L and R on the triggers; South is B, Back Select.
    // Pause sits on R3, not Guide: SDL holds back a quick Guide release.
    const char text[] =
        "[GamepadMap]\n"
        "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L2, R2\n"
        "Turbo = Back+Start\n"
        "Pause = R3\n";
    std::string path = dir.file("config.ini");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, text, sizeof text - 1));
    ParseConfigFile(path.c_str());
  }
  void TearDown() override {
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    Pump();
    SDL_Quit();
    g_game = nullptr;
    ConfigResetForTests();  // frees the kept file texts
  }

  // Delivers every pending SDL event; counts those not consumed.
  int Pump() {
    SDL_JoystickUpdate();
    SDL_Event e;
    int passed = 0;
    while (SDL_PollEvent(&e))
      if (!HandleDeviceEvent(&e)) passed++;
    return passed;
  }

  void Attach(SDL_JoystickType type, int buttons) {
    testing::internal::CaptureStdout();
    index = SDL_JoystickAttachVirtual(type, 6, buttons, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    EXPECT_EQ(Pump(), 0);
    announced = testing::internal::GetCapturedStdout();
    joy = SDL_JoystickFromInstanceID(g_gamepad[0].instance_id);
    ASSERT_NE(joy, nullptr) << announced;
  }

  void Button(int button, bool down) {
    SDL_JoystickSetVirtualButton(joy, button, down ? 1 : 0);
    Pump();
  }
  void Axis(int axis, int value) {
    SDL_JoystickSetVirtualAxis(joy, axis, int16_t(value));
    Pump();
  }
  // A gamepad trigger reads (raw + 32768) / 2 of the virtual axis.
  void Trigger(int value) { Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 2 * value - 32768); }

  skvtest::TempDir dir;
  int index = -1;
  SDL_Joystick *joy = nullptr;
  std::string announced;
};

TEST_F(VirtualPad, GamepadEdgesCombinationsStickAndTriggers) {
  Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 15);
  // Announced as a gamepad only once, although SDL also reports it as a
  // joystick.
  EXPECT_EQ(announced, "Found controller 'Virtual Controller' assigning to player 1\n");
  EXPECT_FALSE(g_gamepad[0].raw);
  EXPECT_EQ(g_gamepad[1].instance_id, -1);

  // Edges: the joystick and gamepad events of one press act once.
  Button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(g_pad_buttons, kB);
  Button(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(g_pad_buttons, 0u);
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  EXPECT_TRUE(g_paused);
  // A repeated press event while held does not retrigger the toggle.
  SDL_Event again = {};
  again.type = SDL_CONTROLLERBUTTONDOWN;
  again.cbutton.which = g_gamepad[0].instance_id;
  again.cbutton.button = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
  EXPECT_TRUE(HandleDeviceEvent(&again));
  EXPECT_TRUE(g_paused);
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  EXPECT_FALSE(g_paused);
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);

  // Combinations resolve against what is held at the last press.
  Button(SDL_CONTROLLER_BUTTON_BACK, true);
  Button(SDL_CONTROLLER_BUTTON_START, true);
  EXPECT_TRUE(g_turbo);
  EXPECT_EQ(g_pad_buttons, kSelect);
  Button(SDL_CONTROLLER_BUTTON_START, false);
  EXPECT_FALSE(g_turbo);
  Button(SDL_CONTROLLER_BUTTON_BACK, false);
  Button(SDL_CONTROLLER_BUTTON_START, true);
  Button(SDL_CONTROLLER_BUTTON_BACK, true);  // the modifier last: plain buttons
  EXPECT_FALSE(g_turbo);
  EXPECT_EQ(g_pad_buttons, kStart | kSelect);
  Button(SDL_CONTROLLER_BUTTON_BACK, false);
  Button(SDL_CONTROLLER_BUTTON_START, false);
  EXPECT_EQ(g_pad_buttons, 0u);

  // The left stick in eight sectors outside the deadzone (3277 by default).
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 20000);
  Axis(SDL_CONTROLLER_AXIS_LEFTY, -20000);
  EXPECT_EQ(g_gamepad[0].stick_dir, kUp | kRight);
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  EXPECT_EQ(g_gamepad[0].stick_dir, kRight);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
  EXPECT_EQ(g_gamepad[0].stick_dir, kLeft);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 2000);
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 2000);
  EXPECT_EQ(g_gamepad[0].stick_dir, 0);
  Axis(SDL_CONTROLLER_AXIS_RIGHTX, -12345);
  EXPECT_EQ(g_gamepad[0].right_x, -12345);
  EXPECT_EQ(g_gamepad[0].stick_dir, 0);

  // Triggers press at 16,000 and release below 12,000, holding in between.
  Trigger(14000);
  EXPECT_EQ(g_pad_buttons, 0u);
  Trigger(16001);
  EXPECT_EQ(g_pad_buttons, kL);
  Trigger(13000);
  EXPECT_EQ(g_pad_buttons, kL);
  Trigger(11990);
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_NEAR(g_gamepad[0].left_trigger, 11990, 1);
  // The exact thresholds, as the axis handler sees them.
  HandleGamepadAxisInput(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15999);
  EXPECT_EQ(g_pad_buttons, 0u);
  HandleGamepadAxisInput(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16000);
  EXPECT_EQ(g_pad_buttons, kL);
  HandleGamepadAxisInput(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000);
  EXPECT_EQ(g_pad_buttons, kL);
  HandleGamepadAxisInput(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 11999);
  EXPECT_EQ(g_pad_buttons, 0u);

  // Unplugged with Start held: the press ends and the seat empties.
  Button(SDL_CONTROLLER_BUTTON_START, true);
  Trigger(32767);
  EXPECT_EQ(g_pad_buttons, kStart | kL);
  SDL_JoystickDetachVirtual(index);
  index = -1;
  Pump();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_gamepad[0].held, 0u);
}

TEST_F(VirtualPad, RawJoystickSeat) {
  Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 17);
  EXPECT_EQ(announced, "Found unmapped raw joystick 'Virtual Flight Stick' assigning to player 1\n");
  ASSERT_TRUE(g_gamepad[0].raw);
  Button(SDL_CONTROLLER_BUTTON_START, true);  // raw button numbers use the same table
  EXPECT_EQ(g_pad_buttons, kStart);
  Button(15, true);  // beyond the 15 buttons a raw seat maps
  EXPECT_EQ(g_gamepad[0].held, 1u << SDL_CONTROLLER_BUTTON_START);
  Axis(0, -20000);
  Axis(1, -20000);
  EXPECT_EQ(g_gamepad[0].stick_dir, kUp | kLeft);
  SDL_JoystickDetachVirtual(index);
  index = -1;
  Pump();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  // Events of a device no seat holds are consumed without effect.
  SDL_Event stray = {};
  stray.type = SDL_JOYBUTTONDOWN;
  stray.jbutton.which = 4242;
  EXPECT_TRUE(HandleDeviceEvent(&stray));
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  EXPECT_FALSE(HandleDeviceEvent(&key));
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(VirtualPad, StateMenuPadBindingFiresOncePerPress) {
  SnesDesktopDescriptor d = {};
  d.state_menu_pad = 1;
  g_game = &d;
  g_config.save_state_menu_pad = 1384;  // L3 and R3 together
  Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 15);
  auto fired = [] {
    g_state_menu_pad_hotkey = false;
    StateMenuPadPoll();
    return g_state_menu_pad_hotkey;
  };
  EXPECT_FALSE(fired());  // nothing held: armed
  Button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
  EXPECT_FALSE(fired());
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  EXPECT_TRUE(fired());
  EXPECT_FALSE(fired());  // still held
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
  EXPECT_FALSE(fired());
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
  EXPECT_TRUE(fired());
  Button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, false);
  Button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);

  // An axis binding: right stick X pushed beyond half.
  g_config.save_state_menu_pad = 105;
  EXPECT_FALSE(fired());
  Axis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
  EXPECT_FALSE(fired());
  Axis(SDL_CONTROLLER_AXIS_RIGHTX, 16385);
  EXPECT_TRUE(fired());
  Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);

  // With player 1 on the keyboard the pad is not read at all.
  g_config.enable_gamepad[0] = 0;
  EXPECT_FALSE(fired());
  Axis(SDL_CONTROLLER_AXIS_RIGHTX, 30000);
  EXPECT_FALSE(fired());
  // Nor without the game's pad binding.
  g_config.enable_gamepad[0] = 1;
  d.state_menu_pad = 0;
  EXPECT_FALSE(fired());
}

}  // namespace
