// The UDP probe against real sockets on this machine, and the endpoint
// texts the lobby screens edit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lobby/held_port.h"
#include "lobby/launcher_udp_port.h"

namespace {

// A UDP socket bound on 0.0.0.0:port (0: the system picks one) for as long
// as it lives, the way another program would hold the port.
class HeldPort {
 public:
  explicit HeldPort(int port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  HeldPort(const HeldPort &) = delete;
  HeldPort &operator=(const HeldPort &) = delete;
  // The port held, or 0 when it could not be bound (then something else
  // holds it, which counts as taken all the same).
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(UdpPort, StartupReportsFirstCallThenStarted) {
  // Whichever test of this process starts the layer first, every call after
  // that one answers 1.
  lng_net_startup();
  EXPECT_EQ(lng_net_startup(), 1);
  EXPECT_EQ(lng_net_startup(), 1);
}

TEST(UdpPort, HeldPortIsTakenAndTheSearchMovesOn) {
  HeldPort held(0);
  ASSERT_GT(held.port(), 0);
  ASSERT_LT(held.port(), 65535);
  EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
  const int found = launcher_udp_find_free_port(held.port(), 32);
  EXPECT_GT(found, held.port());
  EXPECT_LE(found, held.port() + 31);
  // The probe closed its socket: the port it reported can be bound again.
  EXPECT_EQ(launcher_udp_port_available(found), 1);
  // A search of one port that is held finds nothing.
  EXPECT_EQ(launcher_udp_find_free_port(held.port(), 1), -1);
}

TEST(UdpPort, PortsOutsideTheRangeAreNeverAvailable) {
  for (int port : {0, -1, 65536, 100000}) EXPECT_EQ(launcher_udp_port_available(port), 0) << port;
}

// The fixed ranges are probed in one test under the range lock, so no
// other test holds them at the same time.
TEST(UdpPort, FixedRangesStopAtTheirEnds) {
  lobbytest::FixedRangeLock lock;
  char out[32];
  {
    // Guests bind only in 7778..7809: holding all of them fails the guest
    // bind even though 7777 and 7810 may be free.
    std::vector<std::unique_ptr<HeldPort>> held;
    for (int p = 7778; p <= 7809; ++p) held.push_back(std::make_unique<HeldPort>(p));
    memset(out, 'x', sizeof out);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), -1);
  }
  {
    // Start 0 and count 0 mean 7777..7808: with those held, 7809 is not tried.
    std::vector<std::unique_ptr<HeldPort>> held;
    for (int p = 7777; p <= 7808; ++p) held.push_back(std::make_unique<HeldPort>(p));
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), -1);
    EXPECT_EQ(launcher_udp_find_free_port(-5, -1), -1);
  }
  {
    // The search never goes past 65535 however large the count.
    std::vector<std::unique_ptr<HeldPort>> held;
    for (int p = 65530; p <= 65535; ++p) held.push_back(std::make_unique<HeldPort>(p));
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
  }
  {
    HeldPort first(7778);
    ASSERT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
    std::string text = out;
    ASSERT_EQ(text.rfind("0.0.0.0:", 0), 0u) << text;
    const int port = atoi(text.c_str() + 8);
    EXPECT_GT(port, 7778);
    EXPECT_LE(port, 7809);
    // A buffer under 16 bytes is refused even though a port is free, and
    // is left alone.
    char small[15];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
  }
}

TEST(UdpPort, EndpointPortReadsAfterTheLastColon) {
  const struct {
    const char *text;
    int port;
  } cases[] = {
      {nullptr, 7777},
      {"", 7777},
      {"192.168.1.2", 7777},    // no colon
      {"192.168.1.2:", 7777},   // nothing after it
      {"host:70000", 7777},     // out of range
      {"host:0", 7777},
      {"host:-5", 7777},
      {"host:abc", 7777},       // no digits read as 0
      {"host:99999999999999999999", 7777},
      {"host:9000", 9000},
      {"host:9000x", 9000},     // digits up to the first other character
      {"[fe80::1]:9000", 9000},  // only the last colon counts
      {":1", 1},
      {"a:65535", 65535},
  };
  for (const auto &c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST(UdpPort, EndpointSetPortRewritesInPlace) {
  const std::string long_host(80, 'h');
  const struct {
    std::string before;
    int port;
    std::string after;
  } cases[] = {
      {":7777", 7800, "0.0.0.0:7800"},
      {"", 7800, "0.0.0.0:7800"},
      {"lanhost", 7800, "lanhost:7800"},  // no colon: the whole text is the host
      {"10.0.0.5:7777", 7801, "10.0.0.5:7801"},
      {"[fe80::1]:7777", 9000, "[fe80::1]:9000"},
      {long_host + ":1", 2, std::string(63, 'h') + ":2"},
      {long_host, 2, std::string(63, 'h') + ":2"},
  };
  for (const auto &c : cases) {
    char buf[128];
    snprintf(buf, sizeof buf, "%s", c.before.c_str());
    EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, c.port), 0) << c.before;
    EXPECT_EQ(std::string(buf), c.after) << c.before;
  }
}

TEST(UdpPort, EndpointSetPortRefusals) {
  char buf[16] = "host:1";
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 16, 7777), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, 3, 7777), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 0), -1);
  EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 65536), -1);
  EXPECT_STREQ(buf, "host:1");  // refused before touching the text
  // A result that does not fit is cut and reported.
  char tight[10] = "host:1";
  EXPECT_EQ(launcher_endpoint_set_port(tight, sizeof tight, 12345), -1);
  EXPECT_EQ(strlen(tight), 9u);
}

}  // namespace
