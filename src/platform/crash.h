// Crash hooks: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are
// delivered to one handler on an alternate signal stack, so a stack
// overflow can still be reported.  The handler must only use
// async-signal-safe calls (plat_crash_write and friends) and end the
// process itself; should it return, the signal's default action follows.
#pragma once

#include <cstdint>

typedef void PlatCrashHandler(int signal_number);

// Installs handler for the fatal signals with sigaction (SA_ONSTACK,
// SA_RESETHAND: a second fault inside the handler takes the default
// action).  Safe to call more than once; 0 when the alternate stack or a
// handler could not be set up.
int plat_install_crash_hooks(PlatCrashHandler *handler);

// Async-signal-safe output to standard error: a text, an unsigned number
// in decimal or in hexadecimal with at least `digits` digits.
void plat_crash_write(const char *text);
void plat_crash_write_dec(uint64_t value);
void plat_crash_write_hex(uint64_t value, int digits);
// Writes what standard output and standard error hold in their buffers and
// have not written yet (lines printed before the crash), without stdio's
// locks or calls; nothing where the C library's buffers cannot be read.
void plat_crash_flush_stdio();
// Ends the process at once with the status, running no exit handlers.
[[noreturn]] void plat_crash_exit(int status);
