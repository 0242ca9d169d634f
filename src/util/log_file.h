// Logs written a line at a time over a run (state traces, write logs,
// statistics rows) through a plain stdio stream.
//
// The stream's bytes go out through the platform's file calls, and the
// first of them that fails ends the log there: it is told once on standard
// error as "[tag] cannot write '<path>': <reason>", and what this run wrote
// is taken back (a log the run made or emptied is removed while its name
// still holds the file the log opened, else emptied through the log's own
// descriptor; one it added to goes back to its length before the run), so
// no cut log is read as a whole one.  A log on a character device (a
// terminal, /dev/null) is only told.  A log is an output the run was asked
// for: its failure fails the run (run_output.h, "<tag> cannot write
// '<path>': <reason>").  Later writes to the stream fail quietly, and
// fclose releases it as for any stream (EOF when anything failed).
#pragma once

#include <cstdio>

// Opens path for a log, afresh (append 0: an existing file is emptied) or
// to add to it (append 1), as platform_fs_open_output does: a pipe, a
// folder, a link at the name or a file with other names is refused at
// once.  Null with errno when it cannot be opened: told on standard error
// as "[tag] cannot open '<path>': <reason>" and, as for a failed write, the
// run fails ("<tag> cannot open '<path>': <reason>").
FILE *log_file_open(const char *tag, const char *path, int append);
// Ends a log its writer cannot go on with (what it was to hold can no
// longer be had): told as "[tag] cannot write '<path>': <why>", taken back
// and failing the run as a failed write does, and the stream closed.  A
// stream not from log_file_open is only closed.
void log_file_abandon(FILE *f, const char *why);
