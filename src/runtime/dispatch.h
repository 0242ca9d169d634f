// Dispatch table of translated entry points; lookups, the RAM guard and the
// routine contract come with the dispatch work.
#pragma once

#include <cstdint>

#include "runtime/dispatch_table.h"

// Selects the tables every lookup uses; a null table selects the built-in one.
void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count);

// Why no translated entry served a fallback at pc in a mode (coverage probe).
const char *cpu_dispatch_entry_reason(uint32_t pc, int mode);
