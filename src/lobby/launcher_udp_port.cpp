#include "lobby/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set once the socket layer is ready; it is never torn down again.
int s_started = 0;

bool PortInRange(int port) { return port >= 1 && port <= 65535; }

}  // namespace

extern "C" {

int lng_net_startup(void) {
  if (s_started) return 1;
  s_started = 1;
  return 0;
}

int launcher_udp_port_available(int port) {
  if (!PortInRange(port)) return 0;
  lng_net_startup();
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return 0;
  sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  int bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return bound;
}

int launcher_udp_find_free_port(int start, int count) {
  if (!PortInRange(start)) start = LAUNCHER_UDP_DEFAULT_HOST_PORT;
  if (count <= 0) count = 32;
  for (int i = 0; i < count && start + i <= 65535; ++i)
    if (launcher_udp_port_available(start + i)) return start + i;
  return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t size) {
  for (int i = 0; i < LAUNCHER_UDP_GUEST_PORT_COUNT; ++i) {
    int port = LAUNCHER_UDP_GUEST_FIRST_PORT + i;
    if (!launcher_udp_port_available(port)) continue;
    if (!out || size < 16) return -1;
    int n = snprintf(out, size, "0.0.0.0:%d", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
  }
  return -1;
}

int launcher_endpoint_port(const char *endpoint) {
  if (!endpoint || !endpoint[0]) return LAUNCHER_UDP_DEFAULT_HOST_PORT;
  const char *colon = strrchr(endpoint, ':');
  if (!colon || !colon[1]) return LAUNCHER_UDP_DEFAULT_HOST_PORT;
  // Read as atoi reads (blanks, a sign, digits); strtol clamps a long run of
  // digits instead of overflowing, and anything past 65535 is out of range.
  long value = strtol(colon + 1, nullptr, 10);
  if (value < 1 || value > 65535) return LAUNCHER_UDP_DEFAULT_HOST_PORT;
  return static_cast<int>(value);
}

int launcher_endpoint_set_port(char *endpoint, size_t size, int port) {
  if (!endpoint || size <= 3 || !PortInRange(port)) return -1;
  // The host part is copied out first: the text is rewritten in place.
  char host[64];
  const char *colon = strrchr(endpoint, ':');
  size_t length = colon ? static_cast<size_t>(colon - endpoint) : strnlen(endpoint, size);
  if (length > sizeof host - 1) length = sizeof host - 1;
  memcpy(host, endpoint, length);
  host[length] = 0;
  if (!host[0]) snprintf(host, sizeof host, "0.0.0.0");
  int n = snprintf(endpoint, size, "%s:%d", host, port);
  return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

}  // extern "C"
