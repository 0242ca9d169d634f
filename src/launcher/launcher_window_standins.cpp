#include "launcher/launcher_window_standins.h"

// Weak, so the launcher entry's own definition wins as soon as it is linked.
extern "C" __attribute__((weak)) void launcher_boot_timing_mark(const char *) {}
