// Entry probe over an empty dispatch table; the table comes with the dispatch work.
#include "runtime/dispatch.h"

void cpu_select_program(const DispatchEntry *, uint32_t, const RamRoutineGuard *, uint32_t) {}
const char *cpu_dispatch_entry_reason(uint32_t, int) { return "missing_entry"; }
