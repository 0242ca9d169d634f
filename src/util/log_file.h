// Logs written a line at a time over a run (state traces, write logs,
// statistics rows) through a plain stdio stream.
//
// The stream's bytes go out through the platform's file calls, and the
// first of them that fails ends the log there: it is told once on standard
// error as "[tag] cannot write '<path>': <reason>", and what this run wrote
// is taken back (a log the run made or emptied is removed, or emptied again
// when its name is a link; one it added to goes back to its length before
// the run), so no cut log is read as a whole one.  A
// log that is no regular file (a terminal, a pipe, /dev/stderr) is only
// told.  Later writes to the stream fail quietly, and fclose releases it as
// for any stream (EOF when anything failed).
#pragma once

#include <cstdio>

// Opens path for a log, afresh (append 0: an existing file is emptied) or
// to add to it (append 1).  Null with errno when it cannot be opened: the
// caller decides what a log it cannot open means.
FILE *log_file_open(const char *tag, const char *path, int append);
