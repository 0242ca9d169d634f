// Controller seats on SDL's virtual joysticks, pad gestures and pad binding
// codes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/host_descriptor.h"
#include "host/host_services.h"

namespace {

class HostSeats : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    ConfigResetForTests();
    memset(&desc, 0, sizeof desc);
    desc.display_name = "seats";
    desc.players = 3;
    g_game = &desc;
    ConfigSetPadSeats(desc.players);  // as the start-up does from the descriptor
    for (int s = 0; s < 8; s++) {
      g_config.enable_gamepad[s] = 1;
      g_seat_instance[s] = 0;
    }
    HostGamepadSeatsClear();
  }
  void TearDown() override {
    DetachAll();
    HostGamepadSeatsClear();
    g_game = nullptr;
    ConfigResetForTests();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // Attaches a virtual gamepad; returns its device index.
  int Attach(const char *name, uint16_t product) {
    SDL_VirtualJoystickDesc d;
    memset(&d, 0, sizeof d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.vendor_id = 0x1234;
    d.product_id = product;
    d.name = name;
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  void DetachAll() {
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
  }
  std::string Guid(int index) {
    char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    for (char *p = text; *p; p++) *p = char(tolower(*p));
    return text;
  }
  // The seat each named device sits in (-1 none), by name.
  int SeatOf(const char *name) {
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (!strcmp(SDL_JoystickNameForIndex(i), name)) return HostSeatOfInstance(SDL_JoystickGetDeviceInstanceID(i));
    return -2;
  }
  SnesDesktopDescriptor desc;
};

// Stored GUIDs decide the seats whatever the order of connection; a pad
// without a stored GUID takes the first free enabled seat without one, or
// none when the seats run out.
TEST_F(HostSeats, StoredGuidsPlacePadsInAnyOrderAndOthersTakeFreeSeats) {
  // GUIDs of the two known pads (they depend on name and product only).
  std::string ga = Guid(Attach("pad A", 1)), gb = Guid(Attach("pad B", 2));
  ASSERT_NE(ga, gb);
  DetachAll();
  struct Case {
    std::vector<const char *> order;
    int players;
    int seat_a, seat_b, seat_c;
  } cases[] = {
      {{"pad A", "pad B", "pad C"}, 3, 1, 0, 2},
      {{"pad C", "pad B", "pad A"}, 3, 1, 0, 2},
      {{"pad B", "pad C", "pad A"}, 2, 1, 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.order[0]) + " first, players " + std::to_string(c.players));
    desc.players = c.players;
    ConfigSetPadSeats(c.players);
    ConfigSetPlayerGuid(0, gb.c_str());
    ConfigSetPlayerGuid(1, ga.c_str());
    ConfigSetPlayerGuid(2, "");
    HostGamepadSeatsClear();
    for (const char *name : c.order) Attach(name, uint16_t(name[4] - 'A' + 1));
    OpenAllGamepads();
    EXPECT_EQ(SeatOf("pad A"), c.seat_a);
    EXPECT_EQ(SeatOf("pad B"), c.seat_b);
    EXPECT_EQ(SeatOf("pad C"), c.seat_c);
    DetachAll();
  }
}

// A seat the launcher reserved for a device goes to it before any GUID
// rule; a disabled seat is never taken; opening a seated pad again does not
// give it a second seat.
TEST_F(HostSeats, ReservedSeatsDisabledSeatsAndDuplicates) {
  int a = Attach("pad A", 1);
  int c = Attach("pad C", 3);
  ConfigSetPlayerGuid(2, Guid(a).c_str());  // seat 2 would suit pad A...
  g_seat_instance[2] = SDL_JoystickGetDeviceInstanceID(c) + 1;  // ...but is kept for pad C
  g_config.enable_gamepad[0] = 0;
  OpenAllGamepads();
  EXPECT_EQ(SeatOf("pad C"), 2);
  EXPECT_EQ(SeatOf("pad A"), 1) << "seat 0 is disabled, seat 2 reserved";
  OpenOneGamepad(a);
  int seated = 0;
  for (int s = 0; s < kHostGamepadSeats; s++) seated += g_gamepad[s].instance_id >= 0;
  EXPECT_EQ(seated, 2);
}

// Seat 0's pad state follows the virtual device's buttons and axes.
TEST_F(HostSeats, SeatPadStateReadsTheDevice) {
  int a = Attach("pad A", 1);
  OpenAllGamepads();
  SDL_Joystick *js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(a));
  ASSERT_NE(js, nullptr);
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_BACK, 1);
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1);
  SDL_JoystickSetVirtualAxis(js, 2, 20000);
  SDL_JoystickUpdate();
  uint32_t buttons;
  int16_t axes[6];
  HostSeatPadState(0, &buttons, axes);
  EXPECT_EQ(buttons, (1u << SDL_CONTROLLER_BUTTON_BACK) | (1u << SDL_CONTROLLER_BUTTON_RIGHTSTICK));
  EXPECT_EQ(axes[2], 20000);
  EXPECT_TRUE(SnesHostPadBindingDown(1000 + (1 << 4) + (1 << 8), buttons, axes));
  EXPECT_TRUE(SnesHostPadBindingDown(105, buttons, axes));
  HostSeatPadState(1, &buttons, axes);
  EXPECT_EQ(buttons, 0u) << "an empty seat reads zeros";
}

TEST(HostPadGesture, ParseAndFallback) {
  const uint32_t kR3 = 1u << 8, kL3 = 1u << 7, kGuide = 1u << 5;
  struct Case {
    const char *text;
    bool enabled;
    uint16_t buttons;
    uint32_t extra;
  } cases[] = {
      {"Select+R3", true, 0x4, kR3},
      {"R3 + select", true, 0x4, kR3},
      {"", true, 0x4, kR3},             // the default
      {"Select", true, 0x4, kR3},       // one SNES button alone: the default
      {"select+select", true, 0x4, kR3},  // named twice, still one button
      {"start start", true, 0x4, kR3},
      {"Back+Select", true, 0x4, kR3},    // two names of one button
      {"Select+Foo", true, 0x4, kR3},   // unknown name: the default
      {"NONE", false, 0, 0},
      {"back+start+l", true, 0x4 | 0x8 | 0x400, 0},
      {"Home+B", true, 0x1, kGuide},
      {"l3", true, 0, kL3},
  };
  for (const Case &c : cases) {
    HostPadGesture g;
    PadGestureConfigure(&g, c.text, "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(g.enabled != 0, c.enabled) << c.text;
    EXPECT_EQ(g.buttons, c.buttons) << c.text;
    EXPECT_EQ(g.extra, c.extra) << c.text;
  }
}

// A gesture fires once per completion and again only after a release; the
// extra buttons come from the raw gamepad mask.
TEST(HostPadGesture, FiresOncePerHold) {
  HostPadGesture g;
  PadGestureConfigure(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
  const uint32_t r3 = 1u << 8;
  struct Step {
    uint32_t input, raw;
    bool fires;
  } steps[] = {{0x4, 0, false}, {0x4, r3, true}, {0x4 | 0x100, r3, false}, {0, r3, false}, {0x4, r3, true}};
  for (const Step &s : steps) EXPECT_EQ(PadGestureFired(&g, s.input, s.raw), s.fires) << s.input << " " << s.raw;
  HostPadGesture off;
  PadGestureConfigure(&off, "none", "Select+R3", "rewind", "RewindGesture");
  EXPECT_FALSE(PadGestureFired(&off, 0xFFF, 0xFFFFFFFF));
}

TEST(HostPadBinding, CodesOutsideTheRangesAreNeverDown) {
  int16_t axes[6] = {0, 0, 20000, -20000, 16384, 0};
  const uint32_t all = 0xFFFFFFFF;
  struct Case {
    int32_t code;
    uint32_t held;
    bool down;
  } cases[] = {
      {1, 0x1, true},      {1, 0x2, false},    {32, 0x80000000, true}, {33, all, false},
      {105, 0, true},      {104, 0, false},    {107, 0, false},        {106, 0, true},
      {109, 0, false},     {1003, 0x3, true},  {1003, 0x1, false},     {1000, all, false},
      {0, all, false},     {-1, all, false},   {99, all, false},       {112, all, false},
  };
  for (const Case &c : cases) EXPECT_EQ(SnesHostPadBindingDown(c.code, c.held, axes), c.down) << c.code;
}

}  // namespace
