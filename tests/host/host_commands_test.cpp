// Commands: key events through the packed key codes of the [KeyMap] table,
// the effects of the hotkey commands, the stick's eight sectors, gamepad
// presses ending what they began, the window hit test and scale, and the
// PPM writer.
#include "host/host_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/config_default.h"
#include "host/host_descriptor.h"
#include "host/host_local.h"
#include "support/test_support.h"
#include "support/rom_runner.h"
#include "../features/savestate_menu_check.h"
#include "features/osd.h"
#include "machine/save_slots.h"
#include "machine/snes.h"
#include "host/host_neighbours.h"
#include "host/host_loop.h"
#include "host/host_services.h"
#include "host/host_gl.h"
#include "host/host_renderer.h"
#include "diagnostics/state_dump.h"

namespace {

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTests();
    RendererNoteConfigured();  // no Renderer row
    HostCommandsResetForTests();
    HostGamepadSeatsClear();
    g_paused = false;
    g_ppu_render_flags = 0;
    g_savestate_menu_hotkey = g_rewind_hotkey = g_open_launcher_hotkey = false;
  }
  void TearDown() override {
    g_game = nullptr;
    ConfigResetForTests();  // frees the kept file texts
  }

  // Reads a configuration text the way the start-up does.
  void Configure(const std::string &text) {
    std::string path = dir.file("config.ini");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size()));
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  skvtest::TempDir dir;
};

TEST_F(Commands, KeyEventsFollowThePackedKeyCodes) {
  Configure(
      "[KeyMap]\n"
      "ControlsP3 = Keypad 8, Keypad 2, Keypad 4, Keypad 6, Keypad 0, Keypad Enter, Keypad 3, Keypad 1, Keypad 9, "
      "Keypad 7, Keypad /, Keypad *\n");
  struct Step {
    const char *what;
    int32_t key;
    uint16_t mods;
    bool down;
    uint32_t input;    // g_input_state after the event
    uint16_t seat3;    // g_seat_keymap[2]
    bool turbo;
  };
  const Step steps[] = {
      {"A down", SDLK_x, 0, true, 0x100, 0, false},
      // Keypad 8 is 0x60 with SDL's scancode flag; backquote is plain 0x60.
      {"same low bits without the scancode flag", SDLK_BACKQUOTE, 0, true, 0x100, 0, false},
      {"player 3 Up", SDLK_KP_8, 0, true, 0x100, 0x010, false},
      {"player 3 R", SDLK_KP_MULTIPLY, 0, true, 0x100, 0x810, false},
      {"lock keys are no modifiers", SDLK_z, KMOD_NUM | KMOD_CAPS, true, 0x101, 0x810, false},
      {"Ctrl+X is another key", SDLK_x, KMOD_LCTRL, false, 0x101, 0x810, false},
      {"A up", SDLK_x, 0, false, 0x001, 0x810, false},
      {"Turbo held", SDLK_TAB, 0, true, 0x001, 0x810, true},
      {"Turbo released", SDLK_TAB, 0, false, 0x001, 0x810, false},
      {"player 3 Up released", SDLK_KP_8, 0, false, 0x001, 0x800, false},
      {"a keycode beyond the packed bits", int32_t(SDLK_SCANCODE_MASK | 0x1060), 0, true, 0x001, 0x800, false},
      {"B up under Shift", SDLK_z, KMOD_LSHIFT, false, 0x001, 0x800, false},  // Shift+Z is unbound
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    HandleInput(s.key, s.mods, s.down);
    EXPECT_EQ(g_input_state, s.input);
    EXPECT_EQ(g_seat_keymap[2], s.seat3);
    EXPECT_EQ(g_turbo, s.turbo);
  }
}

TEST_F(Commands, HotkeyEffects) {
  g_config.volume = 98;
  HandleCommand(kCmd_VolumeUp, true);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_sdl_audio_mixer_volume, 128);
  EXPECT_TRUE(g_config_dirty);
  g_config.volume = 3;
  HandleCommand(kCmd_VolumeDown, true);
  EXPECT_EQ(g_config.volume, 0);
  EXPECT_EQ(g_sdl_audio_mixer_volume, 0);
  g_config.volume = 50;
  HandleCommand(kCmd_VolumeDown, false);  // releases do nothing
  EXPECT_EQ(g_config.volume, 50);

  for (int i = 0; i < 5; i++) HandleCommand(kCmd_ToggleRunAhead, true);
  EXPECT_EQ(g_config.run_ahead, 5);  // stored as counted; run-ahead limits itself
  g_config.run_ahead = -3;
  HandleCommand(kCmd_ToggleRunAhead, true);
  EXPECT_EQ(g_config.run_ahead, 0);

  testing::internal::CaptureStdout();
  HandleCommand(kCmd_ToggleRenderer, true);
  EXPECT_EQ(g_config.new_renderer, 1);
  HandleCommand(kCmd_ToggleRenderer, true);
  HandleCommand(kCmd_ToggleWidescreen, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "New renderer = 1\nNew renderer = 0\n"
            "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
  EXPECT_EQ(g_ppu_render_flags, 0);

  HandleCommand(kCmd_Pause, true);
  EXPECT_TRUE(g_paused);
  HandleCommand(kCmd_Pause, false);
  EXPECT_TRUE(g_paused);
  HandleCommand(kCmd_PauseDimmed, true);
  EXPECT_FALSE(g_paused);

  HandleCommand(kCmd_SaveStateMenu, true);
  HandleCommand(kCmd_Rewind, true);
  EXPECT_TRUE(g_savestate_menu_hotkey);
  EXPECT_TRUE(g_rewind_hotkey);
  HandleCommand(kCmd_OpenLauncher, true);
  EXPECT_FALSE(g_open_launcher_hotkey);  // only a game with the in-game launcher has one
  SnesDesktopDescriptor d = {};
  d.in_game_launcher = 1;
  g_game = &d;
  HandleCommand(kCmd_OpenLauncher, true);
  EXPECT_TRUE(g_open_launcher_hotkey);

  g_config_dirty = false;
  HandleCommand(kCmd_ToggleFrameBlend, true);
  EXPECT_EQ(g_config.frame_blend, 1);
  EXPECT_TRUE(g_config_dirty);

  // Players 3..8: seat 2 + (id - 81) / 12, bit of the row entry.
  HandleCommand(kCmd_ControlsP3 + 12 * 5 + 11, true);  // player 8's R
  HandleCommand(kCmd_ControlsP3 + 6, true);            // player 3's A
  EXPECT_EQ(g_seat_keymap[7], 0x800);
  EXPECT_EQ(g_seat_keymap[2], 0x100);
  HandleCommand(kCmd_ControlsP2 + 3, true);  // player 2's Right
  EXPECT_EQ(g_input_state, 0x80000u);
  HandleCommand(kCmd_Count + 40, true);  // unknown: nothing
  HandleCommand(kCmd_Null, true);
}

// The slot keys tell on screen what they did, as the save-state browser
// does: saved, loaded, or empty; numbered as the panel numbers the slots,
// the quick slot in its own words.
uint32_t s_osd_ms = 100000;
uint32_t OsdTicks() { return s_osd_ms; }
uint64_t OsdCounter() { return 0; }
uint64_t OsdFrequency() { return 1000; }
const SnesOsdClock kOsdClock = {OsdTicks, OsdCounter, OsdFrequency};

TEST_F(Commands, SlotKeysShowTheSlotMessages) {
  skvtest::RomRunner runner;
  ASSERT_TRUE(runner.BootRom("frame_calls"));
  runner.Frame();
  ASSERT_TRUE(RtlSetSaveRoot(dir.file("saves").c_str()));
  snes_osd_set_clock(&kOsdClock);
  struct Step {
    const char *what;
    int command;
    const char *shown;
    uint8_t ram;  // g_ram[0x100] after the command
  } steps[] = {
      {"Shift+F5 saves slot 5", kCmd_Save + 4, "Slot 5 saved", 0x5A},
      {"F5 loads it", kCmd_Load + 4, "Slot 5 loaded", 0x5A},
      {"an empty slot", kCmd_Load + 6, "Slot 7 empty", 0xA5},
      {"the quick slot saved", kCmd_Save + kStateQuickSlot, "Quick state saved", 0x5A},
      {"the quick slot loaded", kCmd_Load + kStateQuickSlot, "Quick state loaded", 0x5A},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.what);
    s_osd_ms += 10000;  // the last message has gone
    ASSERT_TRUE(skvtest::OsdPicture().empty());
    g_ram[0x100] = s.command >= kCmd_Save ? 0x5A : 0xA5;
    testing::internal::CaptureStdout();
    HandleCommand(s.command, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ram[0x100], s.ram);
    EXPECT_TRUE(skvtest::OsdShows(s.shown));
    s_osd_ms += 10000;
    HandleCommand(s.command, false);  // a release does nothing
    EXPECT_TRUE(skvtest::OsdPicture().empty());
  }
  snes_osd_set_clock(nullptr);
  RtlSetSaveRoot(nullptr);
}

uint64_t g_now_ms;
uint64_t NowMs() { return g_now_ms; }

TEST_F(Commands, ScreenshotRequestsKeepHalfASecondApart) {
  g_config.output_method = 0;
  const std::string refused =
      "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n";
  HostCommandsSetClock(NowMs);
  // Requests at these instants (ms): the gap counts from the last one
  // taken, a refused one included.
  const struct {
    uint64_t at;
    bool taken;
  } requests[] = {{1000, true}, {1000, false}, {1499, false}, {1500, true}, {1700, false}, {2000, true}};
  for (const auto &r : requests) {
    g_now_ms = r.at;
    testing::internal::CaptureStderr();
    HandleCommand(kCmd_Screenshot, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.taken ? refused : "") << "at " << r.at;
  }
  HostCommandsSetClock(nullptr);
}

// Refused for want of OpenGL, the request names the setting that gives it
// as the configuration decides: OutputMethod without a Renderer row, the
// Renderer row where there is one (whatever OutputMethod says).
TEST_F(Commands, AScreenshotRefusalNamesTheSettingThatDecides) {
  const char *kTail = " in config.ini (shaders share the same limitation).\n";
  const struct {
    const char *config;
    const char *setting;
  } cases[] = {
      {"[Graphics]\nOutputMethod = SDL\nMode7Enabled = 0\n", "OutputMethod = OpenGL"},
      {"[Graphics]\nOutputMethod = OpenGL\nRenderer = auto\nMode7Enabled = 0\n", "[Graphics] Renderer = opengl"},
      {"[Graphics]\nRenderer = software\n", "[Graphics] Renderer = opengl"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.config);
    ConfigResetForTests();
    HostCommandsResetForTests();
    Configure(c.config);
    // As the start-up does: note the configuration, then apply its choice.
    RendererNoteConfigured();
    RendererApply(RendererChoice());
    ASSERT_NE(g_config.output_method, kOutputOpenGL);
    testing::internal::CaptureStderr();
    HandleCommand(kCmd_Screenshot, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Screenshots require ") + c.setting + kTail);
  }
}

TEST_F(Commands, StickSectors) {
  // Each of the eight directions holds from 21 degrees before its centre
  // to 21 after it, and the edges sit near 22.5 + k * 45 degrees.  Angles
  // count counter-clockwise from Right; SDL's Y axis points down.
  const uint8_t kUp = 16, kDown = 32, kLeft = 64, kRight = 128;
  const uint8_t by_sector[8] = {kRight,         kUp | kRight,  kUp,   kUp | kLeft,
                                kLeft,          kDown | kLeft, kDown, kDown | kRight};
  auto at = [](double degrees, double radius) {
    double a = degrees * M_PI / 180;
    return PadStickDirection(int(std::lround(radius * cos(a))), int(std::lround(-radius * sin(a))), 3277);
  };
  for (int k = 0; k < 8; k++) {
    SCOPED_TRACE(k);
    for (double off : {-21.0, 0.0, 21.0}) EXPECT_EQ(at(k * 45 + off, 20000), by_sector[k]) << off;
    EXPECT_EQ(at(k * 45 + 24, 20000), by_sector[(k + 1) % 8]);
    EXPECT_EQ(at(k * 45 - 24, 20000), by_sector[(k + 7) % 8]);
  }
  EXPECT_EQ(PadStickDirection(2000, 2000, 3277), 0);  // radius about 2828
  EXPECT_EQ(PadStickDirection(20000, -20000, 3277), kUp | kRight);
  EXPECT_EQ(PadStickDirection(0, -20000, 3277), kUp);  // straight up, X exactly 0
  EXPECT_EQ(PadStickDirection(0, 20000, 3277), kDown);
  EXPECT_EQ(PadStickDirection(-32768, -32768, 3277), kUp | kLeft);
  EXPECT_EQ(PadStickDirection(3277, 0, 3277), kRight);  // the deadzone edge counts
  EXPECT_EQ(PadStickDirection(3276, 0, 3277), 0);
}

TEST_F(Commands, AGamepadReleaseEndsWhatItsPressBegan) {
  Configure("[GamepadMap]\nTurbo = Back+Start\n");
  g_gamepad[0].instance_id = 3;
  const int kBack = SDL_CONTROLLER_BUTTON_BACK, kStart = SDL_CONTROLLER_BUTTON_START;
  HandleGamepadInput(0, kStart, true);
  EXPECT_EQ(g_pad_buttons, 0x008u);  // Start alone: the pad's Start
  // The bindings change while Start is held; its release still ends Start.
  std::string other = dir.file("other.ini");
  const char text[] = "[GamepadMap]\nTurbo = Start\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(other, text, sizeof text - 1));
  ConfigReloadGamepadMap(other.c_str());
  HandleGamepadInput(0, kStart, false);
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_FALSE(g_turbo);
  HandleGamepadInput(0, kStart, true);
  EXPECT_TRUE(g_turbo);
  // While an overlay owns the screen, hotkeys from the pad wait; pad bits do not.
  HandleGamepadInput(0, kStart, false);
  g_overlay_modal = true;
  HandleGamepadInput(0, kStart, true);
  HandleGamepadInput(0, kBack, true);
  g_overlay_modal = false;
  EXPECT_FALSE(g_turbo);
  EXPECT_EQ(g_pad_buttons, 0x004u);  // Back is Select
  // Out-of-range seats and buttons are ignored.
  HandleGamepadInput(8, kStart, true);
  HandleGamepadInput(0, 17, true);
  HandleGamepadInput(-1, 0, true);
  EXPECT_EQ(g_gamepad[0].held, (1u << kStart) | (1u << kBack));
}

class Window : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("t", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    SDL_SetModState(KMOD_NONE);
    g_window = nullptr;
    SDL_DestroyWindow(window);
    SDL_Quit();
    Commands::TearDown();
  }
  SDL_Window *window = nullptr;
};

TEST_F(Window, HitTestBands) {
  struct Case {
    int x, y;
    SDL_HitTestResult result;
  };
  const Case cases[] = {
      {0, 0, SDL_HITTEST_RESIZE_TOPLEFT},      {19, 19, SDL_HITTEST_RESIZE_TOPLEFT},
      {20, 19, SDL_HITTEST_RESIZE_TOP},        {179, 0, SDL_HITTEST_RESIZE_TOP},
      {180, 5, SDL_HITTEST_RESIZE_TOPRIGHT},   {5, 50, SDL_HITTEST_RESIZE_LEFT},
      {180, 50, SDL_HITTEST_RESIZE_RIGHT},     {179, 50, SDL_HITTEST_NORMAL},
      {20, 20, SDL_HITTEST_NORMAL},            {100, 79, SDL_HITTEST_NORMAL},
      {100, 80, SDL_HITTEST_RESIZE_BOTTOM},    {19, 99, SDL_HITTEST_RESIZE_BOTTOMLEFT},
      {199, 99, SDL_HITTEST_RESIZE_BOTTOMRIGHT},
  };
  for (const Case &c : cases) {
    SDL_Point p = {c.x, c.y};
    EXPECT_EQ(HitTestCallback(window, &p, nullptr), c.result) << c.x << "," << c.y;
  }
  SDL_SetModState(KMOD_LCTRL);
  SDL_Point corner = {2, 2}, middle = {100, 50};
  EXPECT_EQ(HitTestCallback(window, &corner, nullptr), SDL_HITTEST_DRAGGABLE);
  EXPECT_EQ(HitTestCallback(window, &middle, nullptr), SDL_HITTEST_DRAGGABLE);
}

TEST_F(Window, ScaleStepsStayInsideTheDisplay) {
  g_window = window;
  g_snes_width = 256;
  g_current_window_scale = 2;
  SDL_Rect usable;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  // The base window is 320 x 240; with SDL's default borders unknown here,
  // the largest scale is what fits the usable area plus a quarter.
  int largest = std::min((usable.w + 80 - 2) / 320, (usable.h + 60 - 32) / 240);
  ASSERT_GE(largest, 2);
  int w = 0, h = 0;
  ChangeWindowScale(+1);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(g_current_window_scale, std::min(3, largest));
  EXPECT_EQ(w, 320 * g_current_window_scale);
  EXPECT_EQ(h, 240 * g_current_window_scale);
  for (int i = 0; i < 12; i++) ChangeWindowScale(+1);
  EXPECT_EQ(g_current_window_scale, largest);
  ChangeWindowScale(-20);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(g_current_window_scale, 1);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

// PauseDimmed darkens the SDL renderer's picture once, as it pauses: black
// at alpha 159 leaves 96/255 of each channel.  Other presenters are left
// alone.
TEST_F(Window, PauseDimmedDarkensTheSdlPictureOnce) {
  g_config.output_method = kOutputSdlSoftware;
  g_config.ignore_aspect_ratio = 1;  // the picture covers the whole target
  g_snes_width = 8;
  g_snes_height = 4;
  ASSERT_TRUE(SdlRenderer_Init(window));
  const HostRendererFuncs saved = g_renderer_funcs;
  SdlRenderer_Install(&g_renderer_funcs);
  auto show = [](uint32_t colour) {
    uint32_t *pixels = nullptr;
    int pitch = 0;
    SdlRenderer_BeginDraw(8, 4, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 8; x++) pixels[size_t(y) * size_t(pitch / 4) + x] = colour;
    SdlRenderer_EndDraw();
  };
  std::vector<uint32_t> out(200 * 100);
  auto corners = [&] {
    EXPECT_TRUE(SdlRenderer_ReadOutput(out.data(), 200, 100));
    return std::vector<uint32_t>{out[0] & 0xFFFFFF, out[199] & 0xFFFFFF, out[100 * 200 - 1] & 0xFFFFFF};
  };
  auto near = [](uint32_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8) {
      int d = int((got >> s) & 255) - int((want >> s) & 255);
      if (d < -1 || d > 1) return false;
    }
    return true;
  };
  show(0xFFC864);
  HandleCommand(kCmd_PauseDimmed, true);
  EXPECT_TRUE(g_paused);
  for (uint32_t p : corners()) EXPECT_TRUE(near(p, 0x604B25)) << std::hex << p;
  // Resuming draws nothing; the next frame shows undimmed.
  HandleCommand(kCmd_PauseDimmed, true);
  EXPECT_FALSE(g_paused);
  for (uint32_t p : corners()) EXPECT_TRUE(near(p, 0x604B25)) << std::hex << p;
  show(0xFFC864);
  // With another presenter installed the SDL target is not touched.
  g_renderer_funcs = saved;
  HandleCommand(kCmd_PauseDimmed, true);
  EXPECT_TRUE(g_paused);
  for (uint32_t p : corners()) EXPECT_EQ(p, 0xFFC864u) << std::hex << p;
  SdlRenderer_Destroy();
}

// The paused loop presents the picture again every turn; while PauseDimmed
// holds the pause each of those presents stays dimmed, and any unpause, or
// a plain Pause, ends the dim.
TEST_F(Window, ThePausedPictureStaysDimmedWhilePauseDimmedHoldsIt) {
  g_config.output_method = kOutputSdlSoftware;
  g_config.ignore_aspect_ratio = 1;
  g_snes_width = 256;
  g_snes_height = 224;
  SnesDesktopDescriptor d = {};
  g_game = &d;
  const int stride = HostPictureSurfacePitch(256) / 4;
  for (int i = 0; i < stride * 224; i++) g_my_pixels[i] = 0xFFC864;
  ASSERT_TRUE(SdlRenderer_Init(window));
  const HostRendererFuncs saved = g_renderer_funcs;
  SdlRenderer_Install(&g_renderer_funcs);
  std::vector<uint32_t> out(200 * 100);
  struct Step {
    const char *what;
    int command;  // 0: none
    bool paused, dimmed;
  } steps[] = {
      {"running", 0, false, false},
      {"PauseDimmed pauses", kCmd_PauseDimmed, true, true},
      {"the next turn", 0, true, true},
      {"PauseDimmed resumes", kCmd_PauseDimmed, false, false},
      {"Pause pauses plainly", kCmd_Pause, true, false},
      {"Pause resumes", kCmd_Pause, false, false},
      {"PauseDimmed again", kCmd_PauseDimmed, true, true},
      {"Pause resumes from it", kCmd_Pause, false, false},
      {"Pause pauses plainly again", kCmd_Pause, true, false},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.what);
    if (st.command) HandleCommand(st.command, true);
    EXPECT_EQ(g_paused, st.paused);
    for (int turn = 0; turn < 2; turn++) {
      HostPresentPaused();
      ASSERT_TRUE(SdlRenderer_ReadOutput(out.data(), 200, 100));
      // The top left pixel: no OSD element reaches it.
      const uint32_t want = st.dimmed ? 0x604B25 : 0xFFC864, got = out[0] & 0xFFFFFF;
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 1) << std::hex << got;
    }
  }
  g_renderer_funcs = saved;
  SdlRenderer_Destroy();
}

TEST_F(Commands, PpmPictureBytes) {
  // Two rows of two pixels in rows of three: the third pixel of each row
  // and the top byte of every pixel stay out of the file.
  const uint32_t pixels[6] = {0x00112233, 0xFF445566, 0xDEADBEEF, 0x00778899, 0x80AABBCC, 0xDEADBEEF};
  std::string path = dir.file("shot.ppm");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(WritePpm(path.c_str(), pixels, 12, 2, 2, 9, true));
  std::string err = testing::internal::GetCapturedStderr();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(skvtest::ReadFileBytes(path, bytes));
  const std::string header = "P6\n2 2\n255\n";
  std::vector<uint8_t> expected(header.begin(), header.end());
  for (uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}) expected.push_back(b);
  EXPECT_EQ(bytes, expected);
  EXPECT_NE(err.find("screenshot: wrote " + path + " (2x2) at frame 9\n"), std::string::npos) << err;

  std::string bad = dir.file("no/such/dir.ppm");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WritePpm(bad.c_str(), pixels, 12, 2, 2, 9, false));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("screenshot: cannot open " + bad + ": No such file or directory\n"), std::string::npos) << err;
  EXPECT_FALSE(skvtest::FileExists(bad));
  if (skvtest::FileExists("/dev/full")) {  // a full disk is a failure, not a wrote
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WritePpm("/dev/full", pixels, 12, 2, 2, 9, true));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("screenshot: cannot write /dev/full: No space left on device\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("screenshot: wrote"), std::string::npos) << err;
  }
  testing::internal::CaptureStderr();
  WritePpm(path.c_str(), pixels, 12, 2, 2, 9, false);  // no announcement asked for
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

namespace {

// The keyboard reaches the guest through the per-iteration poll: held keys
// of players 1 and 2 (by their keybinds.ini bindings) become the pad bits of
// the input word, released keys leave them, and a player whose source is
// not the keyboard gets nothing from it.
TEST_F(Commands, PolledKeyboardGivesTheBoundPadBits) {
  // Player 1 keeps the default keys (X Z S A C V, Return, Right Shift and
  // the arrows); player 2 has only Right, on L.
  Configure("[Controller]\nSourceP1 = 1\nSourceP2 = 1\n");
  skvtest::TempDir dir;
  const std::string file =
      "[player2]\na=None\nb=None\nx=None\ny=None\nl=None\nr=None\nstart=None\nselect=None\nup=None\n"
      "down=None\nleft=None\nright=L\n";
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("keybinds.ini"), file.data(), file.size()));
  testing::internal::CaptureStdout();
  keybinds_init(dir.file("skarvelo").c_str());
  testing::internal::GetCapturedStdout();
  // Key codes come from SDL's keyboard map, made by its video start-up.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  auto hold = [&](SDL_KeyCode key, bool down) { keys[SDL_GetScancodeFromKey(key)] = down; };
  PollLocalControls(keys);
  EXPECT_EQ(g_input_state, 0u);
  hold(SDLK_UP, true);      // player 1 Up: bit 4
  hold(SDLK_z, true);       // player 1 B: bit 0
  hold(SDLK_RETURN, true);  // player 1 Start: bit 3
  hold(SDLK_l, true);       // player 2 Right: bit 7 + 12
  PollLocalControls(keys);
  EXPECT_EQ(g_input_state, (1u << 4) | (1u << 0) | (1u << 3) | (1u << 19));
  hold(SDLK_z, false);
  PollLocalControls(keys);
  EXPECT_EQ(g_input_state, (1u << 4) | (1u << 3) | (1u << 19));

  Configure("[Controller]\nSourceP1 = 2\n");
  PollLocalControls(keys);
  EXPECT_EQ(g_input_state & 0xFFFu, 0u);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  keybinds_reset_player(2);
}

// With the shipped keys, the key that completes a hotkey chord (Down of
// Ctrl+Down, Return of Alt+Return) is also one of player 1's pad keys; held
// for the chord it is the hotkey's until let go, even after the modifier is
// let go first, while the same key pressed alone presses its button.
TEST_F(Commands, AKeyThatCompletesAChordIsTheHotkeysWhileHeld) {
  Configure(kDefaultConfigIniContent);
  keybinds_reset_player(1);  // the default keys: arrows, Return for Start
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  g_window = SDL_CreateWindow("chords", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  g_snes_width = 256;  // the window scale's base size
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  auto key_event = [&](SDL_Keycode key, uint16_t mods, bool down, bool repeat = false) {
    SDL_KeyboardEvent k = {};
    k.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    k.state = down ? SDL_PRESSED : SDL_RELEASED;
    k.repeat = repeat;
    k.keysym.sym = key;
    k.keysym.scancode = SDL_GetScancodeFromKey(key);
    k.keysym.mod = mods;
    keys[k.keysym.scancode] = down;
    HandleKeyEvent(k);
  };
  auto pad = [&] {
    PollLocalControls(keys);
    return g_input_state;
  };
  struct Chord {
    const char *name;
    SDL_Keycode modifier;
    uint16_t mod;
    SDL_Keycode key;
    uint32_t button;     // the key's pad bit alone
    int from, scale;     // window scale before and after the chord
    uint8_t fullscreen;  // [Graphics] Fullscreen after the chord
  };
  const Chord chords[] = {
      {"Ctrl+Down: WindowSmaller", SDLK_LCTRL, KMOD_LCTRL, SDLK_DOWN, 1u << 5, 2, 1, 0},
      {"Ctrl+Up: WindowBigger", SDLK_RCTRL, KMOD_RCTRL, SDLK_UP, 1u << 4, 1, 2, 0},
      {"Alt+Return: Fullscreen", SDLK_LALT, KMOD_LALT, SDLK_RETURN, 1u << 3, 1, 1, 1},
  };
  for (const Chord &c : chords) {
    SCOPED_TRACE(c.name);
    g_current_window_scale = uint8_t(c.from);
    g_config.fullscreen = 0;
    g_win_flags = 0;
    SDL_SetWindowFullscreen(g_window, 0);
    key_event(c.modifier, c.mod, true);
    key_event(c.key, c.mod, true);
    EXPECT_EQ(g_current_window_scale, c.scale);
    EXPECT_EQ(g_config.fullscreen, c.fullscreen);
    EXPECT_EQ(pad(), 0u);
    key_event(c.modifier, 0, false);  // the chord key stays held
    key_event(c.key, 0, true, true);  // its repeats, now without the modifier
    EXPECT_EQ(pad(), 0u);
    key_event(c.key, 0, false);
    EXPECT_EQ(pad(), 0u);
    key_event(c.key, 0, true);  // the key alone
    EXPECT_EQ(pad(), c.button);
    EXPECT_EQ(g_current_window_scale, c.scale);
    EXPECT_EQ(g_config.fullscreen, c.fullscreen);
    key_event(c.key, 0, false);
    EXPECT_EQ(pad(), 0u);
  }

  // A toggle acts once per press, not again with each repeat of its key;
  // a key let go while no event came (the window lost focus) is the
  // game's again once the poll reads it up.
  g_config.fullscreen = 0;
  g_win_flags = 0;
  SDL_SetWindowFullscreen(g_window, 0);
  key_event(SDLK_LALT, KMOD_LALT, true);
  key_event(SDLK_RETURN, KMOD_LALT, true);
  key_event(SDLK_RETURN, KMOD_LALT, true, true);
  EXPECT_EQ(g_config.fullscreen, 1);
  keys[SDL_SCANCODE_LALT] = keys[SDL_SCANCODE_RETURN] = 0;
  EXPECT_EQ(pad(), 0u);
  keys[SDL_SCANCODE_RETURN] = 1;
  EXPECT_EQ(pad(), 1u << 3);
  keys[SDL_SCANCODE_RETURN] = 0;

  // A modifier that is a pad key, pressed before its chord, is the game's:
  // Right Shift is Select while held, before Shift+P pauses and after; only
  // P, which completes the chord, is kept from the game.
  g_paused = false;
  key_event(SDLK_RSHIFT, KMOD_RSHIFT, true);
  EXPECT_EQ(pad(), 1u << 2);
  key_event(SDLK_p, KMOD_RSHIFT, true);
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(pad(), 1u << 2);
  key_event(SDLK_p, KMOD_RSHIFT, false);
  key_event(SDLK_RSHIFT, 0, false);
  EXPECT_EQ(pad(), 0u);
  g_paused = false;

  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  g_win_flags = 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
