// Do-nothing body of the guest-scope checkpoint declared in bridge_standins.h.
#include "runtime/bridge_standins.h"

void RtlGuestScopeCheckpoint() {}
