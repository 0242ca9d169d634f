// Do-nothing body of the service declared in bridge_standins.h.
#include "runtime/bridge_standins.h"

void RtlGuestScopeCheckpoint() {}
