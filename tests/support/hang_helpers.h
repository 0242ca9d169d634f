// A guest that hangs for the watchdog tests: the translated body of
// frame_watchdog's routine at $00:8100 never returns and never tests a
// deadline, as a hung translated loop would; and a watchdog clock on which
// every reading is a second later, so the 10,000th check of a frame trips.
#pragma once

#include <cstdint>

#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"

namespace skvtest {

inline uint32_t HangForever(CpuState *c) {
  g_last_ovrane_func = "bank_00_8100";
  OvraneStackPush("bank_00_8100");
  for (;;) {
    cpu_aot_insn_begin(c, 0x8100);
    c->cycles += 3;
    c->master_clock += 18;
    WatchdogCheck();
  }
}

inline uint64_t FastWatchdogClock() {
  static uint64_t ms;
  return ms += 1000;
}

}  // namespace skvtest
