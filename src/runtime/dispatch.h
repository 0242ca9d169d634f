// Dispatch table of translated entry points; lookups, the RAM guard and the
// routine contract come with the dispatch work.
#pragma once

#include <cstdint>

// Why no translated entry served a fallback at pc in a mode (coverage probe).
const char *cpu_dispatch_entry_reason(uint32_t pc, int mode);
