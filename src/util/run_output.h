// The outputs a run was asked for (traces, logs, timing rows, picture
// series, captures, dumps, the launcher script's shots): one that cannot be
// written fails the run.  Its writer leaves nothing cut under the final
// name, tells the failure on standard error, and hands the reason here;
// the main loop ends at the first one, the exit line gives its reason and
// the run ends with the capture-failure status (3).  A run that never
// reaches the loop (a launcher closed) still ends with that status.
//
// Safe from any thread (an audio thread writes its statistics rows).
#pragma once

// Notes that an output could not be written: "<what> cannot write
// '<path>': <reason>".  The first reason of the run is kept.
void RunOutputFailed(const char *reason);
// The same formed from its parts: "<what> cannot <verb> '<path>': <why>".
void RunOutputFailedOn(const char *what, const char *verb, const char *path, const char *why);
// The first reason, null while every output was written.
const char *RunOutputFailure();
// Tests: forgets the failure (a process running several runs).
void RunOutputResetForTests();
