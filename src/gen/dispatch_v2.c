/* Dispatch table of the generated program.
 *
 * This is the form the translator writes for an empty table: the build
 * carries no translated routines, so every guest address runs on the
 * interpreter.  A regenerated tree replaces this file (its presence tells
 * the launcher that the sources exist) together with module_v2.c and one
 * file per bank. */
#include "cpu/dispatch_table.h"

/* Rows sorted by address; the sentinel past the count keeps the array
 * non-empty. */
const DispatchEntry g_dispatch_table[] = {
    {0xFFFFFFFFu, {0, 0, 0, 0}, 0},
};
const uint32_t g_dispatch_table_count = 0;

/* One guard row per routine translated from WRAM; none here, only the
 * sentinel (its address never matches a 24-bit PC). */
const RamRoutineGuard g_ram_routine_guards[] = {
    {0xFFFFFFFFu, 0, 0},
};
const uint32_t g_ram_routine_guard_count = 1;

/* Resume points inside translated routines, keyed pc * 4 + mode. */
const AotResumeEntry g_aot_resume_table[] = {
    {0xFFFFFFFFu, 0, 0},
};
const uint32_t g_aot_resume_count = 0;
