// Stand-ins for what the launcher window, gamepad and script code call of
// launcher parts that are not in this library yet.  Replaced whole when the
// launcher entry lands (its header then takes this group's place and the
// definitions here must go).
#pragma once

// Prints one start-up timing line when timing is on.  The stand-in prints
// nothing.
void launcher_boot_timing_mark(const char *name);
