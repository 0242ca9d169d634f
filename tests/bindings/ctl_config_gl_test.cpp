// The controller-configuration page in the real launcher window (own Xvfb,
// Mesa's software GL), driven by the launcher's UI script and, where a
// device must act, by the host frame hook: a key capture written to
// keybinds.ini, a pad capture from an SDL virtual game controller written
// to [GamepadMap], Auto Map through twelve rows with release waits, a
// hotkey chord with Ctrl written to [KeyMap], and goldens of the page on a
// keyboard source, on a gamepad source with and without a GUID, and of a
// PlayStation key table with a key on two buttons.
#include <gtest/gtest.h>
#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../launcher/env_var.h"
#include "../launcher/golden_shot.h"
#include "../launcher/launcher_display.h"
#include "../launcher/scratch_folder.h"
#include "../launcher/snes_window.h"
#include "../launcher/tap_record.h"
#include "bindings/snes_gamepad.h"
#include "shell/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "shell/launcher_look.h"
#include "launcher/launcher_model.h"
#include "shell/launcher_panels.h"
#include "launcher/launcher_platform.h"
#include "theme/launcher_theme.h"
#include "support/test_support.h"

namespace {

using skvtest::ExpectLikeGolden;

// Called after each rendered frame with the model and the frame number.
using FrameFn = std::function<void(LauncherModel *, int)>;

struct HookState {
  FrameFn fn;
  int frame = 0;
  LauncherPlatform *platform = nullptr;
};
void Hook(void *user, LauncherModel *m, LauncherPlatform *platform, int phase) {
  auto *s = static_cast<HookState *>(user);
  if (!m) return;
  if (phase == 0) {
    skvtest::tap::g_hits.clear();
    return;
  }
  s->platform = platform;
  // The pointer rests in the empty corner, so no tooltip joins a picture.
  if (s->frame == 0 && platform && platform->window) SDL_WarpMouseInWindow(platform->window, 4, 600);
  if (s->fn) s->fn(m, s->frame);
  s->frame++;
}

void PushKey(SDL_Keycode key, Uint16 mod) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// A click as the script makes one: the pointer moved there first.
void PushClick(LauncherPlatform *p, ImVec2 at) {
  Uint32 window = p && p->window ? SDL_GetWindowID(p->window) : 0;
  if (window) SDL_WarpMouseInWindow(p->window, int(at.x), int(at.y));
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.motion.windowID = window;
  e.type = SDL_MOUSEMOTION;
  e.motion.x = int(at.x);
  e.motion.y = int(at.y);
  SDL_PushEvent(&e);
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = int(at.x);
  e.button.y = int(at.y);
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

std::string ConfigText(const std::string &path) {
  return skvtest::FileExists(path) ? skvtest::ReadText(path) : std::string();
}

class ConfigWindow : public skvtest::LauncherGlTest {
 protected:
  void SetUp() override {
    LauncherGlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = std::make_unique<ScratchFolder>();
    env_.Set("PATH", folder_->path("no-programs"));
    config_ = folder_->path("config.ini");
    binds_ = folder_->path("keybinds.ini");
    launcher_theme_for_game(&theme_, nullptr);
    launcher_look_set_tap(skvtest::tap::Record);
    ovrane_launcher_set_host_frame_hook(Hook, &hook_);
  }
  void TearDown() override {
    ovrane_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_look_set_tap(nullptr);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    folder_.reset();
    LauncherGlTest::TearDown();
  }
  // A model of `console` over this test's files, its window open.
  void Open(const char *console = "SUPER NINTENDO") {
    desc_.console_name = console;
    desc_.config_path = config_.c_str();
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, &desc_, nullptr);
    ASSERT_EQ(launcher_platform_open(&platform_, "config", 1280, 720), 1);
    opened_ = true;
  }
  void Load() {
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
    testing::internal::GetCapturedStdout();
  }
  void Run(const std::string &script, FrameFn fn = nullptr) {
    hook_.fn = std::move(fn);
    hook_.frame = 0;
    env_.Set("LNG_SCRIPT", script);
    testing::internal::CaptureStdout();
    launcher_backend_run(&platform_, model_.get(), &theme_);
    testing::internal::GetCapturedStdout();
    launcher_platform_close(&platform_);
    opened_ = false;
  }
  // The joystick button of the pad that SDL's mapping reports as the
  // controller button `button`.
  static int JoyButton(SDL_Joystick *pad, int button) {
    SDL_GameController *gc = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(pad));
    bool opened = false;
    if (!gc) {
      for (int i = 0; i < SDL_NumJoysticks() && !gc; i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(pad)) gc = SDL_GameControllerOpen(i), opened = true;
    }
    SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(gc, SDL_GameControllerButton(button));
    if (opened) SDL_GameControllerClose(gc);
    return bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON ? bind.value.button : button;
  }
  // A virtual game controller of SDL; its instance id and GUID text.
  SDL_Joystick *AttachPad(int *instance, char guid[40]) {
    // The test's window may not hold the input focus under Xvfb; SDL drops
    // controller events of unfocused windows unless told otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    if (index < 0) return nullptr;
    *instance = int(SDL_JoystickGetDeviceInstanceID(index));
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, 40);
    return SDL_JoystickOpen(index);
  }

  // An SNES model whose player `player0` is on a new virtual controller.
  SDL_Joystick *OpenWithPad(int player0) {
    Open();
    int instance = 0;
    char guid[40];
    SDL_Joystick *pad = AttachPad(&instance, guid);
    if (!pad) return nullptr;
    model_->player_count = 2;
    launcher_model_set_source(model_.get(), player0, 2, instance, "Virtual", guid);
    Load();
    return pad;
  }

  std::unique_ptr<ScratchFolder> folder_;
  std::string config_, binds_;
  OvraneLauncherCConfig desc_{};
  LauncherTheme theme_{};
  LauncherPlatform platform_{};
  bool opened_ = false;
  std::unique_ptr<LauncherModel> model_;
  HookState hook_;
  ScopedEnv env_;
};

const std::vector<skvtest::Rect> kWhole = {{0, 0, 1280, 720}};

TEST_F(ConfigWindow, KeyCaptureIsWrittenAndShown) {
  Open();
  model_->settings.player_source[0] = 1;
  Load();
  const std::string before = folder_->path("before.png"), after = folder_->path("after.png");
  ImVec2 reset_min(0, 0), reset_max(0, 0);
  Run("view:controller;wait:4;shot:" + before + ";capbtn:4;key:j;wait:4;shot:" + after + ";quit",
      [&](LauncherModel *, int) {
        if (const skvtest::tap::Hit *h = skvtest::tap::Find("Reset to Defaults")) reset_min = h->min, reset_max = h->max;
      });
  EXPECT_STREQ(model_->key_label[0][4], "J");
  const std::string text = ConfigText(binds_);
  EXPECT_NE(text.find("J"), std::string::npos) << text;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(skvtest::ReadFileBytes(before, a));
  ASSERT_TRUE(skvtest::ReadFileBytes(after, b));
  EXPECT_NE(a, b);
  // The keyboard-profile row beside the buttons is another screen's: the
  // picture is compared above the buttons' row, and on that row up to the
  // end of "Reset to Defaults".
  ASSERT_GT(reset_max.y, 0);
  ExpectLikeGolden(after, "controller_config_snes_keyboard.png",
                   {{0, 0, 1280, int(reset_min.y)}, {0, int(reset_min.y), int(reset_max.x) + 1, int(reset_max.y)}});
}

TEST_F(ConfigWindow, GamepadSourceWithAndWithoutAGuid) {
  struct Case {
    const char *guid, *golden;
  } cases[] = {{"03000000aaaa0000bbbb000000000000", "controller_config_snes_pad_with_guid.png"}, {"", "controller_config_snes_pad_without_guid.png"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    Open();
    model_->settings.player_source[0] = 2;
    snprintf(model_->settings.gamepad_guid[0], 40, "%s", c.guid);
    snprintf(model_->pad_name[0], 64, "Test Pad");
    Load();
    const std::string shot = folder_->path(c.golden);
    bool enabled = false;
    Run("view:controller;wait:6;shot:" + shot + ";quit", [&](LauncherModel *, int) {
      if (const skvtest::tap::Hit *h = skvtest::tap::Find("Save Profile")) enabled = h->enabled;
    });
    EXPECT_EQ(enabled, c.guid[0] != 0);
    ExpectLikeGolden(shot, c.golden, kWhole);
  }
}

TEST_F(ConfigWindow, PsxKeyTableShowsAKeyOnTwoButtonsInWarn) {
  Open("PLAYSTATION");
  // The built-in PlayStation profile lists no page panels; a test profile
  // lists the configuration page.
  static const char *const kPages[] = {"controller_config", nullptr};
  static LauncherSystemProfile psx = *launcher_profile_psx();
  psx.page_panels = kPages;
  psx.page_panel_count = 1;
  model_->profile = &psx;
  model_->settings.player_source[0] = 1;
  Load();
  testing::internal::CaptureStdout();
  launcher_binds_set_button_slot(model_.get(), 1, 6, 0, SDL_SCANCODE_K);
  launcher_binds_set_button_slot(model_.get(), 1, 5, 0, SDL_SCANCODE_K);
  testing::internal::GetCapturedStdout();
  const std::string shot = folder_->path("psx.png");
  ImVec2 reset_min(0, 0), reset_max(0, 0);
  Run("view:controller;wait:6;shot:" + shot + ";quit", [&](LauncherModel *, int) {
    if (const skvtest::tap::Hit *h = skvtest::tap::Find("Reset to Defaults")) reset_min = h->min, reset_max = h->max;
  });
  // As on the SNES page, the keyboard-profile row beside the buttons is left out.
  ASSERT_GT(reset_max.y, 0);
  ExpectLikeGolden(shot, "controller_config_psx_duplicate_key.png",
                   {{0, 0, 1280, int(reset_min.y)}, {0, int(reset_min.y), int(reset_max.x) + 1, int(reset_max.y)}});
}

TEST_F(ConfigWindow, PadCaptureFromAVirtualControllerWritesThatPlayersRow) {
  SDL_Joystick *pad = OpenWithPad(1);
  ASSERT_NE(pad, nullptr);
  int pressed_at = -1;
  Run("player:1;view:controller;wait:2;cappad:5;wait:12;quit", [&](LauncherModel *m, int frame) {
    if (pressed_at < 0 && m->capture_active && m->capture_pad) {
      SDL_JoystickSetVirtualButton(pad, JoyButton(pad, SDL_CONTROLLER_BUTTON_X), 1);
      pressed_at = frame;
    } else if (pressed_at >= 0 && frame == pressed_at + 3) {
      SDL_JoystickSetVirtualButton(pad, JoyButton(pad, SDL_CONTROLLER_BUTTON_X), 0);
    }
  });
  SDL_JoystickClose(pad);
  ASSERT_GE(pressed_at, 0);
  EXPECT_FALSE(model_->capture_active);
  // Player 2's row, config order Up Down Left Right Select Start A B ...: B is the eighth.
  char tokens[12][48];
  snes_gamepad_read_config_order(1, tokens);
  EXPECT_STREQ(tokens[7], "X");
  EXPECT_NE(ConfigText(config_).find("ControlsP2"), std::string::npos);
}

TEST_F(ConfigWindow, AutoMapWaitsForTheReleaseBeforeEachRow) {
  SDL_Joystick *pad = OpenWithPad(0);
  ASSERT_NE(pad, nullptr);
  // Screen rows Up Down Left Right A B X Y L R Start Select; Left gets
  // Escape instead of a button and keeps its binding.
  const int buttons[12] = {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_UP, -1,
                           SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_A,       SDL_CONTROLLER_BUTTON_B,
                           SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_X,       SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                           SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START};
  char left_before[12][48];
  snes_gamepad_read_config_order(0, left_before);
  int row = 0, held = -1, held_since = 0, captured_while_held = 0, clicked = 0;
  bool stored = false;
  int release_notes = 0, navigable_waits = 0, done_at = 0;
  // The frame budget is only a ceiling: a loaded machine can need many
  // more frames for the virtual pad's changes to arrive, so the run ends
  // by itself a few frames after the last row is stored.
  Run("view:controller;wait:3000;quit", [&](LauncherModel *m, int frame) {
    if (skvtest::tap::Find("text:Auto Map - release the controller to continue")) {
      release_notes++;
      // The held button must not also drive the page: a d-pad held long
      // enough (in seconds) repeats a move, and A then presses whatever
      // the move reached, such as another row's cell.
      if (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) navigable_waits++;
    }
    if (row >= 12 && held < 0 && !m->capture_active) {
      if (!done_at) done_at = frame;
      if (frame - done_at >= 10) m->action = 2;
      return;
    }
    if (!clicked) {
      if (const skvtest::tap::Hit *h = skvtest::tap::Find("Auto Map All")) {
        if (frame >= 3) {
          PushClick(hook_.platform, skvtest::tap::Centre(h));
          clicked = frame;
        }
      }
      return;
    }
    if (held >= 0) {
      // The press reaches the capture a frame or two later; from then on
      // the button stays down for three frames, and no row may start.
      if (!stored) {
        stored = !m->capture_active;
        held_since = frame;
        return;
      }
      if (m->capture_active) captured_while_held++;
      if (frame - held_since >= 3) {
        SDL_JoystickSetVirtualButton(pad, JoyButton(pad, held), 0);
        held = -1;
      }
      return;
    }
    if (!m->capture_active || row >= 12) return;
    if (buttons[row] < 0) {
      PushKey(SDLK_ESCAPE, 0);
    } else {
      held = buttons[row];
      stored = false;
      SDL_JoystickSetVirtualButton(pad, JoyButton(pad, held), 1);
    }
    row++;
  });
  SDL_JoystickClose(pad);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(captured_while_held, 0) << "a row started while the last button was held";
  EXPECT_GE(release_notes, 10 * 3) << "each held button shows the release line";
  EXPECT_EQ(navigable_waits, 0) << "the pad navigated the page while the run waited for its release";
  EXPECT_FALSE(model_->capture_active);
  char tokens[12][48];
  snes_gamepad_read_config_order(0, tokens);
  // Config order: Up Down Left Right Select Start A B X Y L R.
  const char *expected[12] = {"DpadDown", "DpadUp", left_before[2], "DpadLeft", "Start", "Back",
                              "A",        "B",      "Y",            "X",        "Rb",    "Lb"};
  for (int i = 0; i < 12; i++) EXPECT_STREQ(tokens[i], expected[i]) << i;
}

TEST_F(ConfigWindow, HotkeyChordWithCtrlIsWrittenToKeyMap) {
  Open();
  Load();
  bool sent = false;
  Run("view:settings;wait:2;caphk:4;wait:6;quit", [&](LauncherModel *m, int) {
    if (!sent && m->hotkey_capture_active) {
      PushKey(SDLK_g, KMOD_LCTRL);
      sent = true;
    }
  });
  ASSERT_TRUE(sent);
  EXPECT_STREQ(model_->hotkey_label[4], "Ctrl+G");
  const std::string text = ConfigText(config_);
  size_t keymap = text.find("[KeyMap]");
  ASSERT_NE(keymap, std::string::npos) << text;
  EXPECT_NE(text.find("Ctrl+G", keymap), std::string::npos) << text;
}

}  // namespace
