// The input router: the binding test, reattachment of players to their
// controllers by identity as devices come and go, assignment, labels,
// sampling, the rest test and rebinding capture.
#include "host/input_router.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

OviDevice Device(int32_t id, const char *name, const char *identity, const char *path) {
  OviDevice d = {};
  d.id = id;
  snprintf(d.name, sizeof d.name, "%s", name);
  snprintf(d.identity, sizeof d.identity, "%s", identity);
  snprintf(d.path, sizeof d.path, "%s", path);
  return d;
}

OviPlayer GamepadPlayer(const char *identity, const char *path) {
  OviPlayer p = {};
  p.flags = kOviGamepad;
  p.threshold = 25;
  snprintf(p.identity, sizeof p.identity, "%s", identity);
  snprintf(p.path, sizeof p.path, "%s", path);
  return p;
}

struct InputRouterPlayers : ::testing::Test {
  void SetUp() override { r = ovi_create(2, 4, nullptr, nullptr); }
  void TearDown() override { ovi_destroy(r); }
  void Update(const std::vector<OviDevice> &devices) {
    ovi_update(r, devices.data(), int(devices.size()), nullptr, 0);
  }
  OviRouter *r = nullptr;
};

TEST(InputRouter, BindingHeld) {
  OviDevice s = {};
  s.buttons = (1u << 0) | (1u << 1) | (1u << 31);
  s.axes[0] = 16385;
  s.axes[2] = -16385;
  s.axes[5] = 16384;  // exactly at the threshold: not beyond it
  struct Case {
    uint32_t code;
    bool held;
  };
  const Case cases[] = {
      {0, false},     {1, true},      {2, true},     {3, false},    {32, true},
      {33, false},    {99, false},    // invalid codes are never held
      {101, true},    {100, false},   // axis 0 positive / negative
      {104, true},    {105, false},   // axis 2 pushed negative
      {111, false},   {110, false},   // axis 5 sits on the threshold
      {112, false},   {1000, false},  // 1000 itself is no combination
      {1003, true},   {1005, false},  // buttons 0+1 held; 0+2 is not
      {1000u + (1u << 31), true},
  };
  for (const Case &c : cases) EXPECT_EQ(ovi_binding_held(&s, c.code, 16384), c.held) << c.code;
  EXPECT_FALSE(ovi_binding_held(nullptr, 1, 0));
  s.buttons = 1u << 1;
  EXPECT_FALSE(ovi_binding_held(&s, 1003, 16384));  // only one of the two
}

TEST(InputRouter, CreateChecksItsCounts) {
  EXPECT_EQ(ovi_create(0, 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(ovi_create(9, 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(ovi_create(2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(ovi_create(2, 25, nullptr, nullptr), nullptr);
  OviRouter *r = ovi_create(8, 24, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  OviPlayer p;
  ASSERT_TRUE(ovi_get_player(r, 7, &p));
  EXPECT_EQ(p.threshold, 25u);
  EXPECT_FALSE(ovi_get_player(r, 8, &p));
  EXPECT_FALSE(ovi_connected(nullptr, 0));
  EXPECT_EQ(ovi_sample(nullptr, 0), 0u);
  ovi_destroy(r);
}

TEST_F(InputRouterPlayers, ReattachesByPathThenIdentity) {
  OviPlayer by_path = GamepadPlayer("guid-a", "usb-1");
  ASSERT_TRUE(ovi_configure(r, 0, &by_path));
  OviPlayer by_identity = GamepadPlayer("guid-b", "");
  ASSERT_TRUE(ovi_configure(r, 1, &by_identity));
  EXPECT_FALSE(ovi_connected(r, 0));
  EXPECT_STREQ(ovi_player_label(r, 0), "Disconnected gamepad");

  // The path decides for player 0 (another identity on that port is fine);
  // player 1 remembers no path, so its identity decides.
  Update({Device(5, "Pad A", "guid-x", "usb-1"), Device(6, "", "guid-b", "usb-2")});
  EXPECT_TRUE(ovi_connected(r, 0));
  EXPECT_TRUE(ovi_connected(r, 1));
  EXPECT_STREQ(ovi_player_label(r, 0), "Pad A");
  EXPECT_STREQ(ovi_player_label(r, 1), "Gamepad");  // a nameless device

  // Unplugged and back under another id: the same players find them.
  Update({});
  EXPECT_FALSE(ovi_connected(r, 0));
  EXPECT_FALSE(ovi_connected(r, 1));
  Update({Device(9, "Pad B", "guid-b", "usb-7"), Device(8, "Pad A", "guid-a", "usb-1")});
  EXPECT_TRUE(ovi_connected(r, 0));
  EXPECT_TRUE(ovi_connected(r, 1));
  // Sampling reads the device the player is attached to.
  OviPlayer p = by_path;
  p.pad[0] = 1;
  ASSERT_TRUE(ovi_configure(r, 0, &p));
  std::vector<OviDevice> devices = {Device(8, "Pad A", "guid-a", "usb-1")};
  devices[0].buttons = 1;
  Update(devices);
  EXPECT_EQ(ovi_sample(r, 0), 1u);
}

TEST_F(InputRouterPlayers, LookAlikeControllersAreNotGuessedBetween) {
  OviPlayer p = GamepadPlayer("", "hub-3");
  ASSERT_TRUE(ovi_configure(r, 0, &p));
  Update({Device(1, "Pad", "g1", "hub-3"), Device(2, "Pad", "g2", "hub-3")});
  EXPECT_FALSE(ovi_connected(r, 0));
  Update({Device(2, "Pad", "g2", "hub-3")});
  EXPECT_TRUE(ovi_connected(r, 0));
  // A device already taken by another player is no candidate either.
  OviPlayer q = GamepadPlayer("", "hub-3");
  ASSERT_TRUE(ovi_configure(r, 1, &q));
  EXPECT_TRUE(ovi_connected(r, 0));
  EXPECT_FALSE(ovi_connected(r, 1));
  // Players remembering nothing never attach.
  OviPlayer blank = GamepadPlayer("", "");
  ASSERT_TRUE(ovi_configure(r, 1, &blank));
  EXPECT_FALSE(ovi_connected(r, 1));
}

TEST_F(InputRouterPlayers, AssignTakesTheControllerFromItsPlayer) {
  Update({Device(4, "Pad", "g4", "usb-4")});
  ASSERT_TRUE(ovi_assign(r, 0, kOviGamepad, 4));
  EXPECT_TRUE(ovi_connected(r, 0));
  ASSERT_TRUE(ovi_assign(r, 1, kOviGamepad | kOviKeyboard, 4));
  OviPlayer p0, p1;
  ovi_get_player(r, 0, &p0);
  ovi_get_player(r, 1, &p1);
  EXPECT_EQ(p0.flags, 0u);
  EXPECT_STREQ(p0.path, "");
  EXPECT_STREQ(ovi_player_label(r, 0), "None");
  EXPECT_TRUE(ovi_connected(r, 1));
  EXPECT_STREQ(p1.identity, "g4");
  EXPECT_STREQ(p1.path, "usb-4");
  EXPECT_STREQ(ovi_player_label(r, 1), "Pad");
  EXPECT_FALSE(ovi_assign(r, 0, kOviGamepad, 99));  // not listed
  EXPECT_FALSE(ovi_assign(r, 0, 4, 4));             // no such mode
  ASSERT_TRUE(ovi_assign(r, 1, kOviKeyboard, 0));
  EXPECT_STREQ(ovi_player_label(r, 1), "Keyboard");
  EXPECT_TRUE(ovi_connected(r, 1));
}

TEST_F(InputRouterPlayers, CustomLabelsSurviveOnlyTheirOwnController) {
  Update({Device(1, "Pad", "g1", "usb-1"), Device(2, "Stick", "g2", "usb-2")});
  OviPlayer p = GamepadPlayer("g1", "usb-1");
  snprintf(p.label, sizeof p.label, "Left hand");
  p.custom_label = 1;
  ASSERT_TRUE(ovi_configure(r, 0, &p));
  EXPECT_STREQ(ovi_player_label(r, 0), "Left hand");
  ASSERT_TRUE(ovi_assign(r, 0, kOviGamepad, 1));
  EXPECT_STREQ(ovi_player_label(r, 0), "Left hand");
  ASSERT_TRUE(ovi_assign(r, 0, kOviGamepad, 2));
  EXPECT_STREQ(ovi_player_label(r, 0), "Stick");
  ovi_get_player(r, 0, &p);
  EXPECT_EQ(p.custom_label, 0);
}

int RefuseAll(void *, const OviPlayer *, int) { return 0; }

TEST(InputRouter, RejectedConfigurationsChangeNothing) {
  OviRouter *r = ovi_create(2, 4, nullptr, nullptr);
  OviPlayer good = GamepadPlayer("g", "p");
  ASSERT_TRUE(ovi_configure(r, 0, &good));
  struct Case {
    const char *what;
    void (*spoil)(OviPlayer &);
  };
  const Case cases[] = {
      {"flags", [](OviPlayer &p) { p.flags = 4; }},
      {"threshold", [](OviPlayer &p) { p.threshold = 101; }},
      {"pad code 33", [](OviPlayer &p) { p.pad[3] = 33; }},
      {"pad code 999", [](OviPlayer &p) { p.pad[0] = 999; }},
      {"key 512", [](OviPlayer &p) { p.keys[1] = 512; }},
      {"unterminated label", [](OviPlayer &p) { memset(p.label, 'x', sizeof p.label); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OviPlayer bad = good;
    bad.flags = kOviKeyboard;
    c.spoil(bad);
    EXPECT_FALSE(ovi_configure(r, 0, &bad));
    OviPlayer all[2] = {bad, good};
    EXPECT_FALSE(ovi_restore(r, all, 2));
    OviPlayer now;
    ovi_get_player(r, 0, &now);
    EXPECT_EQ(now.flags, kOviGamepad);
  }
  OviPlayer two[2] = {good, good};
  EXPECT_FALSE(ovi_restore(r, two, 1));  // the count must match
  EXPECT_TRUE(ovi_restore(r, two, 2));
  ovi_destroy(r);

  r = ovi_create(1, 4, RefuseAll, nullptr);
  OviDevice d = Device(3, "Pad", "g", "p");
  ovi_update(r, &d, 1, nullptr, 0);
  EXPECT_FALSE(ovi_configure(r, 0, &good));
  EXPECT_FALSE(ovi_assign(r, 0, kOviGamepad, 3));
  EXPECT_FALSE(ovi_connected(r, 0));
  ovi_destroy(r);
}

TEST_F(InputRouterPlayers, DeviceListAndLabels) {
  OviDevice bad = Device(7, "", "", "");
  memset(bad.path, 'p', sizeof bad.path);  // not terminated: skipped
  Update({Device(1, "Pad", "a", "1"), Device(1, "Dup", "b", "2"), bad, Device(2, "Pad", "c", "3"),
          Device(3, "Stick", "d", "4")});
  OviDevice out[8];
  ASSERT_EQ(ovi_devices(r, out, 8), 3);
  EXPECT_EQ(out[1].id, 2);
  EXPECT_EQ(ovi_devices(r, out, 1), 1);
  char label[32];
  ASSERT_TRUE(ovi_device_label(r, 2, label, sizeof label));
  EXPECT_STREQ(label, "Pad (2)");
  ASSERT_TRUE(ovi_device_label(r, 1, label, sizeof label));
  EXPECT_STREQ(label, "Pad (1)");
  ASSERT_TRUE(ovi_device_label(r, 3, label, sizeof label));
  EXPECT_STREQ(label, "Stick");
  EXPECT_FALSE(ovi_device_label(r, 7, label, sizeof label));
  EXPECT_STREQ(label, "");
  // At most eight devices are taken.
  std::vector<OviDevice> many;
  for (int i = 0; i < 10; i++) many.push_back(Device(i, "Pad", "g", "p"));
  Update(many);
  EXPECT_EQ(ovi_devices(r, out, 8), 8);
}

TEST_F(InputRouterPlayers, SamplingKeyboardGamepadAndBlocking) {
  OviPlayer p = GamepadPlayer("g", "p");
  p.flags = kOviKeyboard | kOviGamepad;
  p.threshold = 50;  // 16,383 on the axis scale
  p.keys[0] = 30;
  p.pad[1] = 101;
  p.pad[2] = 1003;
  p.keys[3] = 0;  // an unset key is never held, even though state[0] is down
  ASSERT_TRUE(ovi_configure(r, 0, &p));
  uint8_t keys[600] = {};
  keys[0] = 1;
  keys[30] = 1;
  keys[550] = 1;  // beyond the 512 kept
  OviDevice d = Device(1, "Pad", "g", "p");
  d.axes[0] = 16384;
  d.buttons = 3;
  ovi_update(r, &d, 1, keys, sizeof keys);
  EXPECT_EQ(ovi_sample(r, 0), 0b0111u);
  d.axes[0] = 16383;
  ovi_update(r, &d, 1, keys, sizeof keys);
  EXPECT_EQ(ovi_sample(r, 0), 0b0101u);
  ovi_gameplay_blocked(r, true);
  EXPECT_EQ(ovi_sample(r, 0), 0u);
  ovi_gameplay_blocked(r, false);
  // Without the gamepad bit the pad codes count for nothing.
  p.flags = kOviKeyboard;
  ASSERT_TRUE(ovi_configure(r, 0, &p));
  EXPECT_EQ(ovi_sample(r, 0), 0b0001u);
}

TEST_F(InputRouterPlayers, RestAndCapture) {
  OviPlayer p = GamepadPlayer("g", "p");
  ASSERT_TRUE(ovi_configure(r, 0, &p));
  OviDevice d = Device(1, "Pad", "g", "p");
  d.axes[3] = 8000;
  Update({d});
  EXPECT_FALSE(ovi_at_rest(r, 0));
  d.axes[3] = -7999;
  Update({d});
  EXPECT_TRUE(ovi_at_rest(r, 0));

  // Started with a button held: the capture waits for its release and then
  // reports the next press, lowest button first.
  d.buttons = 1u << 4;
  Update({d});
  ovi_capture_begin(r, 0);
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);
  d.buttons = 0;
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);
  d.buttons = (1u << 6) | (1u << 9);
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 7u);
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);  // once

  // Axes beyond +-20,000 give their direction codes.
  d.buttons = 0;
  d.axes[3] = 0;
  Update({d});
  ovi_capture_begin(r, 0);
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);
  d.axes[2] = -20000;
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);
  d.axes[2] = -20001;
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 104u);
  ovi_capture_begin(r, 0);
  d.axes[2] = 0;
  d.axes[5] = 32767;
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);  // not at rest at the start
  d.axes[5] = 0;
  Update({d});
  ovi_capture_poll(r, 0);
  d.axes[5] = 20001;
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 111u);
  // Unplugging stops a capture.
  ovi_capture_begin(r, 0);
  Update({});
  EXPECT_TRUE(ovi_at_rest(r, 0));
  d.buttons = 1;
  Update({d});
  EXPECT_EQ(ovi_capture_poll(r, 0), 0u);
}

}  // namespace
