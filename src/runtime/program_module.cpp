// Module lookups over an empty registry; registration comes with the
// program-module work.
#include "runtime/program_module.h"

const SnesProgramModule *snes_program_module_find(const char *) { return nullptr; }
const SnesProgramModule *snes_program_module_active() { return nullptr; }
