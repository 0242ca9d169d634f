// The host report: the breadcrumb ring of life-cycle messages, the fatal
// message, the build/OS/SDL/module description of the crash report, the
// time-stamped crash copy and the crash drill.  Breadcrumbs and the fatal
// message may come from any thread (SDL's audio thread included).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PlatOut;

enum : uint32_t {
  kHostReportBreadcrumbs = 160,  // entries kept
  kHostReportMessage = 192,      // message bytes per entry, terminator included
};

// Stores the game name and version (at most 63 characters each; null keeps
// the current text) and logs "host_report: <name> <version>".
void host_report_init(const char *game_name, const char *version);
// Logs one breadcrumb (the ring's copy cut to 191 characters) and prints it
// whole to standard error as "[host +S.mmms] text".  Returns the count of
// breadcrumbs logged.
uint32_t host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments as a va_list (the console core's breadcrumb
// slot); args is used up.
uint32_t host_report_breadcrumb_v(const char *format, va_list args);
// Records the fatal message (null: "(null)"; at most 511 characters) and
// logs "FATAL: <message>".
void host_report_fatal(const char *message);
int host_report_has_fatal();
// Where the crash copies go ("." until set); ignored when null or empty.
void host_report_set_output_directory(const char *directory);
// Takes the names of SDL's current video and audio drivers for the report
// ("sdl"'s video_driver and audio_driver; "(none)" for a subsystem that is
// not running): called after SDL or one of its subsystems starts or quits.
// The report prints the names last taken and never asks SDL itself.
void host_report_note_sdl_drivers();
// Writes the members "build", "os", "sdl", "modules", "breadcrumbs" and,
// when recorded, "fatal"; each ends with a comma and a line break.
void host_report_dump_json(FILE *stream);
// The same through the crash-safe formatter.  With crashing set, the ring
// is read even when its lock cannot be had (the crashed thread may hold it).
void host_report_dump_json_to(PlatOut *o, int crashing);
// No minidump writer on this platform: null, and no file is left.
const char *host_report_write_minidump(const void *exception);
// Copies a finished report to "<output dir>/crash_report_<UTC stamp>.json",
// or "crash_report_<UTC stamp>-<n>.json" (n from 2) when that name is
// taken: the copy is written whole under a temporary name and takes the
// first free name, never replacing a file there.  The copy's path, or null
// (nothing is left).  Async-signal-safe.
const char *host_report_preserve_crash_copy(const char *report_path);
// The crash drill (DIDEDIRORO_CRASH_TEST): called once per main-loop
// iteration; the calls counted so far, 0 when the drill is off.  The 120th
// call dies ("die") or writes to address zero (any other text).
int host_report_crash_test_tick();

// JSON text escape into a bounded buffer: quote, backslash, \n, \r and \t
// escaped, other control bytes as \u00xx, valid UTF-8 copied, any byte
// outside a valid sequence as \ufffd.  Stops when fewer than seven bytes of
// room remain; always terminated.  The output length.
size_t host_report_json_escape(char *out, size_t capacity, const char *text);
// The UTC time as "YYYY-MM-DDTHH:MM:SSZ" (with_separators) or
// "YYYYMMDD_HHMMSS", without the C library's time-zone lock.
void host_report_utc_stamp(char out[32], int with_separators);
