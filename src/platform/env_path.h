// Paths named by environment variables.  A relative one is taken from the
// folder the program was started in, as the command line's paths are, and
// never from the folder the start moves to (beside the executable), where
// another file of that name would be taken in its place, or a trace would
// be appended to a file the user never named.  Every variable that names a
// file or folder is read here; the per-user folders (HOME, XDG_*) refuse a
// relative value instead (dirs.h), and a variable whose README rule names
// another folder (DIDEDIRORO_DUMP_DIR, from the executable's folder) keeps
// its own rule.
#pragma once

// The folder the program was started in: noted as the process starts, and
// again by a program entry before anything changes folder (a child that
// changed folder after it was made).  Safe to call more than once.
void platform_note_start_folder();
// The start folder as noted: 1 with it copied into out (size bytes), 0 when
// it is not known or does not fit.
int platform_start_folder(char *out, unsigned long size);

// The path `variable` names: its value when absolute, a relative value
// joined to the start folder; null when unset or empty.  A relative value
// that cannot be joined (the start folder is not known, or the whole would
// pass 4,095 bytes) is null too, and said once on standard error with the
// reason ("[env] VARIABLE names 'x': ...; it is not used").  The text is
// kept until the process ends.
const char *platform_env_path(const char *variable);
