// The post-mortem report: last_run_report.json (in the current directory
// unless the program names another place), written when the process ends
// (exit hook, abort signal, fatal fault),
// and a time-stamped copy of it after a crash or a recorded fatal message.
//
// The whole report is written with the crash-safe formatter, system calls
// and buffers reserved in advance, so the same writer serves the exit hook
// and a fatal-signal handler.
#pragma once

#include <cstdio>

struct PlatOut;

// Writes the report.  reason: "atexit", "signal" or "seh" (null:
// "unknown").  exception: the fault record (a PlatCrashInfo) of the "seh"
// path, else null.  A dump started while another thread's dump runs waits
// for it; a fault inside a running dump on the same thread returns at once.
void ovrane_post_mortem_dump(const char *reason, const void *exception);

// Optional writer of a game-specific section (members ending in a comma
// and a line break); null unregisters.  It runs inside the dump, also from
// a signal handler, so it gets the crash-safe formatter rather than a
// stream.
typedef void OvranePostMortemSectionFn(PlatOut *out);
void ovrane_post_mortem_set_game_section(OvranePostMortemSectionFn *writer);

// The file the report goes to (null or empty: last_run_report.json in the
// current directory).  0, and nothing changed, when it does not fit.
int ovrane_post_mortem_set_report_path(const char *path);
const char *ovrane_post_mortem_report_path();
// An ordinary end ("atexit") then writes no report: for a run that did
// nothing but print (the usage).  A crash still writes one.
void ovrane_post_mortem_forgo_exit_report();
