// Entry probe over an empty dispatch table; the table comes with the dispatch work.
#include "runtime/dispatch.h"

const char *cpu_dispatch_entry_reason(uint32_t, int) { return "missing_entry"; }
