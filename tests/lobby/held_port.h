// UDP ports held by the test, so the launcher's probe finds them taken.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace lobbytest {

// Holds a UDP port on every interface for the test's lifetime (fd -1 when
// the bind failed).
struct HeldPort {
  int fd = -1;
  explicit HeldPort(int port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~HeldPort() {
    if (fd >= 0) close(fd);
  }
  HeldPort(const HeldPort &) = delete;
  HeldPort &operator=(const HeldPort &) = delete;
};

// Every guest port (7778..7809), so no join can bind one; a port another
// process holds counts as held too.
struct GuestPortsHeld {
  std::vector<std::unique_ptr<HeldPort>> ports;
  GuestPortsHeld() {
    for (int port = 7778; port <= 7809; ++port) ports.push_back(std::make_unique<HeldPort>(port));
  }
};

}  // namespace lobbytest
