// Stand-ins for what the launcher window, gamepad and script code call of
// the launcher entry, which is not in this library yet.  Replaced whole
// when the entry lands (its header then takes this group's place and this
// file pair must go).
#pragma once

extern "C" {

// Prints one start-up timing line when timing is on.  The stand-in prints
// nothing.
void launcher_boot_timing_mark(const char *name);

}  // extern "C"
