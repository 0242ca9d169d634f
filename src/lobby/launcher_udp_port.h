// UDP port probe and endpoint texts for the online-play screens.
//
// Before a lobby is hosted or joined the screens ask whether this machine can
// bind a UDP port on every interface right now.  The probe answers with a
// real bind on a throw-away socket that is closed at once; no socket option
// is set first, so a port held by any other socket counts as taken.  No
// function keeps a socket open, logs or shows anything: the calling screens
// word their own messages.
//
// An endpoint text is a host, a colon and a port; the port is whatever
// follows the last colon, so bracketed addresses with colons inside still
// work.  Launcher UI thread only.
#pragma once

#include <cstddef>

extern "C" {

// Valid ports are 1..65535.  Hosts listen on 7777 by default; guests bind in
// 7778..7809.
enum {
  LAUNCHER_UDP_DEFAULT_HOST_PORT = 7777,
  LAUNCHER_UDP_GUEST_FIRST_PORT = 7778,
  LAUNCHER_UDP_GUEST_PORT_COUNT = 32,
};

// Makes the socket layer ready once.  0 on the first call, 1 on every later
// one (POSIX sockets need no start-up; the results are kept for callers
// written against a layer that did).  Callers ignore the result.
int lng_net_startup(void);

// 1 when a UDP socket can be bound on 0.0.0.0:port right now; 0 for a port
// outside 1..65535, when no socket can be made, or when the bind fails.
int launcher_udp_port_available(int port);

// The first port from start upwards that binds, trying at most count ports
// and never past 65535; -1 when none binds.  A start outside 1..65535 becomes
// 7777, a count of 0 or less becomes 32.
int launcher_udp_find_free_port(int start, int count);

// Takes the first guest port of 7778..7809 that binds and writes
// "0.0.0.0:<port>" into out.  0 on success; -1 when no port binds, out is
// null, size is under 16, or the text did not fit.
int launcher_udp_prepare_guest_bind(char *out, size_t size);

// The number after the last colon when it is 1..65535, else 7777 (null or
// empty text, no colon, nothing after it, out of range).  The number is read
// like atoi: digits up to the first other character.
int launcher_endpoint_port(const char *endpoint);

// Rewrites endpoint in place as "<host>:<port>": the host is the text before
// the last colon (the whole text without one), cut to 63 characters, and
// "0.0.0.0" when empty.  0 on success; -1 when endpoint is null, size is 3
// or less, port is outside 1..65535, or the result was cut short.
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);

}  // extern "C"
