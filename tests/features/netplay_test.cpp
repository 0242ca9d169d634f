// The netplay record's layout, defaults and environment overrides, and the
// answers callers rely on.
#include "features/netplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every variable a test sets must be listed, as Clear removes just these; one left out would leak
// into later tests.
const char *const kVars[] = {"SNES_NETPLAY",    "SNES_NET_SLOT",       "SNES_NET_SLOTS",     "SNES_NET_INPUT_PLAYER",
                             "SNES_NET_DELAY",  "SNES_RB_PREDICTION",  "SNES_NET_MODE",      "SNES_NET_SESSION_ID",
                             "SNES_NET_BIND",   "SNES_NET_PEER",       "SNES_NET_TRANSPORT"};

class Netplay : public ::testing::Test {
 protected:
  // Cleared beforehand too, because the shell running the tests may have set some of them.
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    for (const char *v : kVars) unsetenv(v);
  }
  // The record after defaults and the given variable.
  static SnesNetplayConfig With(const char *name, const char *value) {
    // Starts from no variables, so consecutive calls in one test do not add up.
    Clear();
    if (name) setenv(name, value, 1);
    SnesNetplayConfig c;
    // The junk fill makes a field that the defaults forget show up as 0xAB bytes instead of
    // passing as zero by luck.
    memset(&c, 0xAB, sizeof c);
    // Defaults first, then the environment: the other way round, the overrides would be wiped.
    snes_netplay_config_defaults(&c);
    snes_netplay_apply_env(&c);
    return c;
  }
};

TEST_F(Netplay, DefaultsFillTheWholeRecord) {
  SnesNetplayConfig c = With(nullptr, nullptr);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.local_slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_address, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(c.transport, 0);
  EXPECT_EQ(c.reserved0 | c.reserved1, 0);
  for (uint8_t b : c.reserved2) EXPECT_EQ(b, 0);
  EXPECT_EQ(c.bind_address[63], 0) << "the tail of the text field is cleared too";
  snes_netplay_config_defaults(nullptr);
  snes_netplay_apply_env(nullptr);
}

TEST_F(Netplay, EnvironmentOverrides) {
  EXPECT_EQ(With("SNES_NETPLAY", "0").enabled, 0);
  // A leading 0 means off whatever follows. Other text means on, and an empty value keeps the
  // default.
  EXPECT_EQ(With("SNES_NETPLAY", "0yes").enabled, 0);
  EXPECT_EQ(With("SNES_NETPLAY", "yes").enabled, 1);
  EXPECT_EQ(With("SNES_NETPLAY", "").enabled, 0);
  EXPECT_EQ(With("SNES_NET_MODE", "rb").rollback_mode, 1);
  EXPECT_EQ(With("SNES_NET_MODE", "rollback").rollback_mode, 1);
  EXPECT_EQ(With("SNES_NET_MODE", "lockstep").rollback_mode, 0);
  // An empty mode keeps the default of 1, while a name such as lockstep gives 0.
  EXPECT_EQ(With("SNES_NET_MODE", "").rollback_mode, 1);
  // Transport names are matched with case, so Ice is unknown and gives 0.
  EXPECT_EQ(With("SNES_NET_TRANSPORT", "Ice").transport, 0);
  EXPECT_EQ(With("SNES_NET_TRANSPORT", "ICE").transport, 1);
  EXPECT_EQ(With("SNES_NET_TRANSPORT", "lan").transport, 2);
  EXPECT_EQ(With("SNES_NET_SLOT", "3x").local_slot, 3) << "leading digits";
  // The number is stored as read, without a range check.
  EXPECT_EQ(With("SNES_NET_SLOTS", "-4").slot_count, -4);
  // Text without digits gives 0, not the default delay of 2.
  EXPECT_EQ(With("SNES_NET_DELAY", "junk").input_delay, 0);
  EXPECT_EQ(With("SNES_NET_INPUT_PLAYER", "1").input_player, 1);
  EXPECT_EQ(With("SNES_RB_PREDICTION", "7").rollback_prediction, 7);
  // Above 2147483647, so it would not survive being read as a signed 32-bit number.
  EXPECT_EQ(With("SNES_NET_SESSION_ID", "4000000000").session_id, 4000000000u);
  const std::string bind(80, 'b');
  SnesNetplayConfig c = With("SNES_NET_BIND", bind.c_str());
  // Cut to 63 characters, which leaves the last byte of the field for the terminator.
  EXPECT_EQ(std::string(c.bind_address), bind.substr(0, 63));
  EXPECT_STREQ(With("SNES_NET_PEER", "10.0.0.2:9").peer_address, "10.0.0.2:9");
}

TEST_F(Netplay, ConstantAnswersAndTheLobbyFlag) {
  EXPECT_EQ(snes_netplay_active(), 0);
  EXPECT_EQ(snes_netplay_start(), -1);
  EXPECT_EQ(snes_netplay_local_slot(), -1);
  EXPECT_EQ(snes_netplay_slot_count(), 2);
  EXPECT_EQ(snes_netplay_poll_admit(), 1);
  EXPECT_EQ(snes_netplay_input_delay(), 2);
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
  EXPECT_EQ(snes_netplay_menu_open() | snes_netplay_menu_save() | snes_netplay_request_load(), 0);
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
  snes_netplay_request_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  // The flag lives on in the process, so the test leaves it cleared as it found it.
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

}  // namespace
