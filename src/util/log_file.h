// Logs written a line at a time over a run (state traces, write logs,
// statistics rows) through a plain stdio stream.
//
// The stream's bytes go out through the platform's file calls, and the
// first of them that fails ends the log there: it is told once on standard
// error as "[tag] cannot write '<path>': <reason>", and what this run wrote
// is taken back (a log the run made or emptied is removed, or emptied again
// when its name is a link; one it added to goes back to its length before
// the run), so no cut log is read as a whole one.  A
// log on a character device (a terminal, /dev/null) is only told.  Later writes to the stream fail quietly, and fclose releases it as
// for any stream (EOF when anything failed).
#pragma once

#include <cstdio>

// Opens path for a log, afresh (append 0: an existing file is emptied) or
// to add to it (append 1), as platform_fs_open_output does: a pipe, a
// folder, a link at the name or a file with other names is refused at
// once.  Null with errno when it cannot be opened (platform_fs_output_reason
// words it): the caller decides what a log it cannot open means.
FILE *log_file_open(const char *tag, const char *path, int append);
