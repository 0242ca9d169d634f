// Do-nothing body of the guest-scope checkpoint declared in bridge_standins.h.
#include "cpu/bridge_standins.h"

void RtlGuestScopeCheckpoint() {}
