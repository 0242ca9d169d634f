// UDP ports held by the test, so the launcher's probe finds them taken;
// a port the kernel chooses free; and the lock over the launcher's fixed
// port range.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

namespace lobbytest {

// A UDP port free on every interface at this moment, chosen by the kernel
// (so parallel test processes never pick the same one); 0 when none.
inline int KernelFreePort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The launcher's own ports (7777 to 7809) are fixed, and test processes
// run side by side, also those of other checkouts on the machine: a test
// that holds ports of that range, or needs one of them free, holds this
// lock meanwhile, so no other test process holds the range at the same
// time.  The lock is the machine's, in /tmp; it nests within a process.
class FixedRangeLock {
 public:
  FixedRangeLock() {
    if (depth()++ > 0) return;
    fd() = open("/tmp/skvtest-launcher-udp-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd() < 0) fd() = open("/tmp/skvtest-launcher-udp-ports.lock", O_RDONLY | O_CLOEXEC);
    if (fd() >= 0)
      while (flock(fd(), LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FixedRangeLock() {
    if (--depth() > 0 || fd() < 0) return;
    close(fd());
    fd() = -1;
  }
  FixedRangeLock(const FixedRangeLock &) = delete;
  FixedRangeLock &operator=(const FixedRangeLock &) = delete;

 private:
  static int &depth() {
    static int d = 0;
    return d;
  }
  static int &fd() {
    static int f = -1;
    return f;
  }
};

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
  FixedRangeLock lock;
  std::vector<std::unique_ptr<HeldPort>> ports;
  GuestPortsHeld() {
    for (int port = 7778; port <= 7809; ++port) ports.push_back(std::make_unique<HeldPort>(port));
  }
};

}  // namespace lobbytest
