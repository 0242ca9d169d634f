// Binding capture on the event side: try_capture with built SDL events,
// the pad a capture listens to with SDL virtual game controllers, and the
// text of gamepad codes.  Bindings kept in the settings block show what a
// capture stored.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_capture.h"
#include "launcher/launcher_gamepad.h"
#include "scratch_folder.h"
#include "support/virtual_pads.h"

namespace {

SDL_Event Key(SDL_Keycode sym, SDL_Scancode code, int mod = 0, int repeat = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = Uint16(mod);
  e.key.repeat = Uint8(repeat);
  return e;
}

SDL_Event Click(int button, Uint32 which = 0, Uint32 type = SDL_MOUSEBUTTONDOWN) {
  SDL_Event e{};
  e.type = type;
  e.button.button = Uint8(button);
  e.button.which = which;
  return e;
}

SDL_Event PadButton(uint32_t which, int button, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = SDL_JoystickID(which);
  e.cbutton.button = Uint8(button);
  return e;
}

SDL_Event Axis(uint32_t which, int axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = SDL_JoystickID(which);
  e.caxis.axis = Uint8(axis);
  e.caxis.value = Sint16(value);
  return e;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(skvtest::StartVirtualPads(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override { skvtest::StopVirtualPads(); }

  // An SNES model whose host keeps the bindings in the settings block.
  std::unique_ptr<LauncherModel> Build(const char *console = "SUPER NINTENDO", bool in_settings = true) {
    static const char *const kLabels[] = {"Rewind", "Menu", "Turbo"};
    OvraneLauncherCConfig d{};
    d.console_name = console;
    d.per_player_bindings = in_settings;
    d.mouse_binding_offered = 1;
    d.assist_action_labels = kLabels;
    d.assist_action_count = 3;
    d.assist_initial_action = 2;  // 0-based 1 is the chord action
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &d, nullptr);
    return m;
  }
  // Attaches a virtual gamepad, lists it through the launcher's table and
  // returns its instance id.
  static uint32_t Attach() {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_PumpEvents();
    uint32_t id = uint32_t(SDL_JoystickGetDeviceInstanceID(index));
    LauncherPadInfo pads[8];
    testing::internal::CaptureStderr();
    launcher_input_poll(pads, 8, false);
    testing::internal::GetCapturedStderr();
    return id;
  }
  static void Hold(uint32_t id, int button, bool held) {
    SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(SDL_JoystickID(id)), button, held ? 1 : 0);
    SDL_JoystickUpdate();
  }
  static bool Feed(LauncherModel *m, SDL_Event e) { return try_capture(m, &e); }

  ScratchFolder folder_;
};

std::vector<int> Running(const LauncherModel &m) {
  return {m.capture_active, m.hotkey_capture_active, m.camera_capture_active};
}

TEST_F(Capture, NothingIsTakenWhileNoCaptureRuns) {
  auto m = Build();
  EXPECT_FALSE(Feed(m.get(), Key(SDLK_a, SDL_SCANCODE_A)));
  EXPECT_FALSE(Feed(m.get(), Click(1)));
  EXPECT_FALSE(Feed(m.get(), PadButton(0, 0)));
  EXPECT_FALSE(try_capture(m.get(), nullptr));
  SDL_Event e = Key(SDLK_a, SDL_SCANCODE_A);
  EXPECT_FALSE(try_capture(nullptr, &e));
}

TEST_F(Capture, EscapeEndsEveryCaptureAndBindsNothing) {
  struct Case {
    const char *name;
    void (*start)(LauncherModel *);
  } cases[] = {
      {"key", [](LauncherModel *m) { launcher_model_begin_capture(m, 4); }},
      {"pad", [](LauncherModel *m) { launcher_model_begin_pad_capture(m, 4); }},
      {"hotkey", [](LauncherModel *m) { launcher_model_begin_hk_capture(m, 2); }},
      {"camera", [](LauncherModel *m) { launcher_model_begin_camera_capture(m, 2); }},
      {"shortcut and camera",
       [](LauncherModel *m) {
         launcher_model_begin_camera_capture(m, 1);
         launcher_model_begin_assist_capture(m, 0, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Build();
    c.start(m.get());
    OvraneLauncherCSettings before = m->settings;
    EXPECT_TRUE(Feed(m.get(), Key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)));
    EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(memcmp(&before, &m->settings, sizeof before), 0);
  }
}

TEST_F(Capture, KeysBackspaceAndRepeats) {
  auto m = Build();
  m->config_player = 1;
  m->settings.player_keys[1][4] = 50;
  m->settings.player_buttons[1][4] = 9;

  // A held Backspace does nothing; the first press clears and ends.
  launcher_model_begin_capture(m.get(), 4);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 1)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->settings.player_keys[1][4], 50);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->settings.player_keys[1][4], 0);

  // A key stores its scancode, not its key code.
  launcher_model_begin_capture(m.get(), 4);
  EXPECT_TRUE(Feed(m.get(), Key('q', SDL_SCANCODE_A)));
  EXPECT_EQ(m->settings.player_keys[1][4], SDL_SCANCODE_A);
  EXPECT_FALSE(m->capture_active);

  // A gamepad capture swallows keys; Backspace clears its pad code.
  launcher_model_begin_pad_capture(m.get(), 4);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_b, SDL_SCANCODE_B)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->settings.player_keys[1][4], SDL_SCANCODE_A);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_EQ(m->settings.player_buttons[1][4], 0);
  EXPECT_FALSE(m->capture_active);

  // Camera and hotkey captures: Backspace ends them, as does any camera key.
  launcher_model_begin_camera_capture(m.get(), 3);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
  launcher_model_begin_camera_capture(m.get(), 3);
  EXPECT_TRUE(Feed(m.get(), Click(1)));  // nothing but keys answers it
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_LCTRL, SDL_SCANCODE_LCTRL)));
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
  launcher_model_begin_hk_capture(m.get(), 3);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 0, 0}));
}

TEST_F(Capture, HotkeyCaptureWaitsThroughModifiers) {
  auto m = Build();
  launcher_model_begin_capture(m.get(), 1);
  launcher_model_begin_hk_capture(m.get(), 7);  // ends the button capture
  EXPECT_EQ(Running(*m), (std::vector<int>{0, 1, 0}));
  const SDL_Scancode mods[] = {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LALT, SDL_SCANCODE_RGUI};
  for (SDL_Scancode code : mods) {
    EXPECT_TRUE(Feed(m.get(), Key(SDLK_UNKNOWN, code, KMOD_LCTRL)));
    EXPECT_TRUE(m->hotkey_capture_active) << code;
  }
  EXPECT_TRUE(Feed(m.get(), Click(1)));
  EXPECT_TRUE(Feed(m.get(), PadButton(0, 0)));
  EXPECT_TRUE(m->hotkey_capture_active);
  OvraneLauncherCSettings before = m->settings;
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_r, SDL_SCANCODE_R, KMOD_LCTRL)));
  EXPECT_FALSE(m->hotkey_capture_active);
  // A hotkey goes to config.ini, never into a button's binding.
  EXPECT_EQ(memcmp(&before, &m->settings, sizeof before), 0);
}

TEST_F(Capture, MouseButtonsAnswerKeyCapturesButNotTouchTaps) {
  auto m = Build();
  // A shortcut key capture keeps the click in the model: 512 + button.
  struct Case {
    SDL_Event e;
    int stored;  // 0: the capture goes on
  } cases[] = {
      {Click(1, SDL_TOUCH_MOUSEID), 0},
      {Click(6), 0},
      {Click(0), 0},
      {Click(1, 0, SDL_MOUSEBUTTONUP), 0},
      {Click(1), 513},
      {Click(5), 517},
  };
  for (const Case &c : cases) {
    m->settings.assist_keys[0] = 7;
    launcher_model_begin_assist_capture(m.get(), 0, 0);
    EXPECT_TRUE(Feed(m.get(), c.e));
    EXPECT_EQ(m->settings.assist_keys[0], c.stored ? c.stored : 7) << int(c.e.button.button);
    EXPECT_EQ(m->capture_active, c.stored == 0) << int(c.e.button.button);
    launcher_model_cancel_capture(m.get());
  }

  // A button capture of the SNES takes the click only where the host allows
  // mouse bindings; the click never lands in the settings block's keys.
  launcher_model_begin_capture(m.get(), 2);
  EXPECT_TRUE(Feed(m.get(), Click(1, SDL_TOUCH_MOUSEID)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(Feed(m.get(), Click(1)));
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->settings.player_keys[0][2], 0);
  m->desc.mouse_binding_offered = 0;
  launcher_model_begin_capture(m.get(), 2);
  EXPECT_TRUE(Feed(m.get(), Click(1)));
  EXPECT_TRUE(m->capture_active);
}

TEST_F(Capture, SticksBindFromTwentyThousandAndButtonsAsButtonPlusOne) {
  auto m = Build();
  struct Case {
    SDL_Event e;
    int code;  // 0: nothing bound, the capture goes on
  } cases[] = {
      {Axis(0, 1, 19999), 0},  {Axis(0, 1, -19999), 0}, {Axis(0, 1, 20000), 103},
      {Axis(0, 1, -20000), 102}, {Axis(0, 5, 32767), 111}, {PadButton(0, 0, false), 0},
      {PadButton(0, 0), 1},    {PadButton(0, 14), 15},
  };
  for (const Case &c : cases) {
    m->settings.player_buttons[0][6] = -7;
    launcher_model_begin_pad_capture(m.get(), 6);
    EXPECT_TRUE(Feed(m.get(), c.e));
    EXPECT_EQ(m->settings.player_buttons[0][6], c.code ? c.code : -7) << c.code;
    EXPECT_EQ(m->capture_active, c.code == 0) << c.code;
    launcher_model_cancel_capture(m.get());
  }
}

TEST_F(Capture, ShortcutPadCapturesTakeChords) {
  auto m = Build();
  uint32_t pad = Attach();
  // Select alone on an ordinary action waits for a chord.
  launcher_model_begin_assist_capture(m.get(), 0, 1);
  EXPECT_TRUE(Feed(m.get(), PadButton(pad, SDL_CONTROLLER_BUTTON_BACK)));
  EXPECT_TRUE(m->capture_active);
  // Select held, Start pressed: the two-button chord.
  Hold(pad, SDL_CONTROLLER_BUTTON_BACK, true);
  EXPECT_TRUE(Feed(m.get(), PadButton(pad, SDL_CONTROLLER_BUTTON_START)));
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->settings.assist_buttons[0], 1000 + (1 << 4) + (1 << 6));
  Hold(pad, SDL_CONTROLLER_BUTTON_BACK, false);

  struct Case {
    int action;
    SDL_Event e;
    int code;
  } cases[] = {
      {1, PadButton(pad, SDL_CONTROLLER_BUTTON_BACK), 1000 + (1 << 4)},  // Select alone on the chord action
      {1, PadButton(pad, SDL_CONTROLLER_BUTTON_A), 1001},
      {2, PadButton(pad, SDL_CONTROLLER_BUTTON_A), 1},
      {2, Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000), 109},
      {2, Axis(pad + 40, 0, -25000), 100},  // any pad answers a shortcut
  };
  for (const Case &c : cases) {
    launcher_model_begin_assist_capture(m.get(), c.action, 1);
    EXPECT_TRUE(Feed(m.get(), c.e));
    EXPECT_EQ(m->settings.assist_buttons[c.action], c.code) << c.action;
    EXPECT_FALSE(m->capture_active);
  }
}

TEST_F(Capture, APlayersCaptureHearsOnlyThatPlayersPad) {
  auto m = Build();
  uint32_t first = Attach(), second = Attach();
  m->config_player = 1;
  launcher_model_set_source(m.get(), 1, 2, int(second), "Pad", nullptr);
  ASSERT_EQ(selected_capture_pad_instance(m.get()), int(second) + 1);

  launcher_model_begin_pad_capture(m.get(), 3);
  EXPECT_TRUE(Feed(m.get(), PadButton(first, 0)));
  EXPECT_TRUE(Feed(m.get(), Axis(first, 0, 30000)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->settings.player_buttons[1][3], 0);

  // Waiting for release: presses only check whether the pad rests.
  m->capture_wait_release = 1;
  Hold(second, SDL_CONTROLLER_BUTTON_X, true);
  EXPECT_TRUE(Feed(m.get(), PadButton(second, SDL_CONTROLLER_BUTTON_X)));
  EXPECT_TRUE(m->capture_active && m->capture_wait_release);
  Hold(second, SDL_CONTROLLER_BUTTON_X, false);
  EXPECT_TRUE(Feed(m.get(), PadButton(first, SDL_CONTROLLER_BUTTON_X, false)));  // not its pad
  EXPECT_TRUE(m->capture_wait_release);
  EXPECT_TRUE(Feed(m.get(), PadButton(second, SDL_CONTROLLER_BUTTON_X, false)));
  EXPECT_FALSE(m->capture_wait_release);
  EXPECT_TRUE(Feed(m.get(), PadButton(second, SDL_CONTROLLER_BUTTON_Y)));
  EXPECT_EQ(m->settings.player_buttons[1][3], SDL_CONTROLLER_BUTTON_Y + 1);
  EXPECT_FALSE(m->capture_active);

  // A player without a pad: the SNES takes any pad, the PlayStation none.
  m->config_player = 2;
  m->settings.player_source[2] = 1;
  launcher_model_begin_pad_capture(m.get(), 3);
  EXPECT_TRUE(Feed(m.get(), PadButton(first, 2)));
  EXPECT_EQ(m->settings.player_buttons[2][3], 3);
  auto psx = Build("PLAYSTATION");
  psx->settings.player_source[0] = 1;
  launcher_model_begin_pad_capture(psx.get(), 3);
  EXPECT_TRUE(Feed(psx.get(), PadButton(first, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)));
  EXPECT_TRUE(psx->capture_active);
}

TEST_F(Capture, TheCapturePadIsFoundByMatchByReferenceThenByGuid) {
  auto m = Build();
  uint32_t first = Attach(), second = Attach();
  // Two pads of one model share a GUID.
  char guid[40], other[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(0), other, sizeof other);
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(1), guid, sizeof guid);
  ASSERT_STREQ(guid, other);
  m->config_player = 3;
  EXPECT_EQ(selected_capture_pad_instance(m.get()), 0);  // no source

  launcher_model_set_source(m.get(), 3, 2, int(second), "Pad", guid);
  m->pad_instance[3] = 0;  // not matched this frame: the stored reference
  EXPECT_EQ(selected_capture_pad_instance(m.get()), int(second) + 1);
  m->settings.pad_ref[3] = 5000;  // a pad that is gone: the first with its GUID
  EXPECT_EQ(selected_capture_pad_instance(m.get()), int(first) + 1);
  m->settings.gamepad_guid[3][0] = 0;
  EXPECT_EQ(selected_capture_pad_instance(m.get()), 0);
  m->pad_instance[3] = 41;  // a matched pad comes first, listed or not
  EXPECT_EQ(selected_capture_pad_instance(m.get()), 42);
  m->settings.player_source[3] = 1;
  EXPECT_EQ(selected_capture_pad_instance(m.get()), 42);
  m->pad_instance[3] = 0;
  EXPECT_EQ(selected_capture_pad_instance(m.get()), 0);
  EXPECT_EQ(selected_capture_pad_instance(nullptr), 0);
}

TEST_F(Capture, PlayStationRowsTakeTheirOwnKindOfInput) {
  // The PlayStation writes its binding files even when the host keeps the
  // other consoles' bindings in the settings block; a stored value shows as
  // the end of the capture.
  auto m = Build("PLAYSTATION");
  uint32_t pad = Attach();
  launcher_model_set_source(m.get(), 0, 2, int(pad), "Pad", "g");
  struct Case {
    int row;
    SDL_Event e;
    bool stored;
  } cases[] = {
      {0, PadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP), true},
      {0, PadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN), false},
      {0, PadButton(pad, SDL_CONTROLLER_BUTTON_A), false},
      {3, PadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), true},
      {8, PadButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT), false},
      {8, PadButton(pad, SDL_CONTROLLER_BUTTON_A), true},
      {8, Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000), false},
      {8, Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000), true},
      {16, Axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000), true},
  };
  for (const Case &c : cases) {
    launcher_model_begin_pad_capture(m.get(), c.row);
    EXPECT_TRUE(Feed(m.get(), c.e));
    EXPECT_EQ(m->capture_active, !c.stored) << c.row;
    launcher_model_cancel_capture(m.get());
  }

  // Map All: a key repeat does not answer a row; the next press moves on.
  m->settings.player_source[0] = 1;
  launcher_model_begin_map_all(m.get());
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_w, SDL_SCANCODE_W, 0, 1)));
  EXPECT_EQ(m->capture_map_all_step, 0);
  EXPECT_TRUE(Feed(m.get(), Key(SDLK_w, SDL_SCANCODE_W)));
  EXPECT_EQ(m->capture_map_all_step, 1);
  EXPECT_TRUE(m->capture_active);
  EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[1]);
}

TEST_F(Capture, PadCodeLabels) {
  struct Case {
    int code;
    const char *want;
  } cases[] = {
      {0, "(unbound)"},
      {-4, "(unbound)"},
      {1, "a"},
      {5, "select"},
      {7, "start"},
      {8, "l3"},
      {9, "r3"},
      {10, "l1"},
      {11, "r1"},
      {12, "dpup"},
      {99, "button"},
      {100, "leftx-"},
      {103, "lefty+"},
      {111, "righttrigger+"},
      {998, "axis-"},
      {1000, "(unbound)"},
      {1000 + (1 << 4) + (1 << 6), "select + start"},
      {1000 + (1 << 0) + (1 << 30), "a + button"},
  };
  for (const Case &c : cases) {
    char text[96];
    settings_pad_label(c.code, text, sizeof text);
    EXPECT_STREQ(text, c.want) << c.code;
  }
  // Cut to the caller's buffer, and a full chord within 95 characters.
  char small[5];
  settings_pad_label(1000 + (1 << 4), small, sizeof small);
  EXPECT_STREQ(small, "sele");
  char wide[200];
  settings_pad_label(INT_MAX, wide, sizeof wide);
  EXPECT_LE(strlen(wide), 95u);
  // INT_MAX - 1000 is 0x7ffffc17: bits 0, 1, 2, 4, then 10 and up.
  EXPECT_EQ(strncmp(wide, "a + b + x + select + ", 21), 0) << wide;
  settings_pad_label(1, nullptr, 10);
  settings_pad_label(1, wide, 0);
  EXPECT_STREQ(settings_pad_button_label(-1), "button");
  EXPECT_STREQ(settings_pad_button_label(SDL_CONTROLLER_BUTTON_BACK), "select");
}

}  // namespace
