/* Module record of the generated program: registers the tables of
 * dispatch_v2.c under the id "main" before the process entry runs.
 *
 * With an empty table there is no ROM image the program was made from: the
 * expected size is 0 and the expected digest all zero, which no image
 * matches.  Both digests are the SHA-256 of the empty program. */
#include "cpu/dispatch_table.h"

static const SnesProgramModule s_module_main = {
    "main",
    "",
    g_dispatch_table,
    0, /* rows of g_dispatch_table */
    g_ram_routine_guards,
    1, /* rows of g_ram_routine_guards (the sentinel) */
    0,
    {0},
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
};

__attribute__((constructor)) void snes_program_module_register_generated(void) {
  snes_program_module_register(&s_module_main);
}
