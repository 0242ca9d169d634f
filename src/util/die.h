// The fatal-error sink.  Die reports the message and ends the process with
// exit status 1; it never returns.  The host installs a notify hook (crash
// report note, message box) that runs once the message is printed.
#pragma once

// Called with the message after it is printed; may be null (the default).
typedef void (*DieNotifyHook)(const char *message);

void Die_SetNotifyHook(DieNotifyHook hook);

// Prints "Error: <message>" to standard error, runs the hook (once: a hook
// that itself dies only prints its own line) and exits with status 1.
[[noreturn]] void Die(const char *message);
