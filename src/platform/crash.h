// Crash hooks: fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are
// delivered to one handler on an alternate signal stack, so a stack
// overflow can still be reported.  The handler must only use
// async-signal-safe calls (plat_crash_write, the PlatOut writer and
// friends) and end the process itself; should it return, the signal's
// default action follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What the fault left behind, taken from the signal's siginfo and the
// interrupted thread's register context.
struct PlatCrashInfo {
  int signal_number;
  uint64_t pc, sp, bp;    // of the interrupted thread (0 where unknown)
  uint64_t fault_addr;    // the address the access faulted on (SIGSEGV, SIGBUS)
  int has_access;         // 1 when access below is known
  int access;             // 0 read, 1 write, 2 execute
};

typedef void PlatCrashHandler(int signal_number, const PlatCrashInfo *info);

// Installs handler for the fatal signals with sigaction (SA_SIGINFO,
// SA_ONSTACK, SA_RESETHAND: a second fault inside the handler takes the
// default action).  Safe to call more than once; 0 when the alternate stack
// or a handler could not be set up.  Also loads the unwinder once, so that
// plat_crash_backtrace needs no allocation inside the handler.
int plat_install_crash_hooks(PlatCrashHandler *handler);

// Async-signal-safe output to standard error: a text, an unsigned number
// in decimal or in hexadecimal with at least `digits` digits.  The output
// is gathered (up to 4 KiB) and reaches standard error at
// plat_crash_flush or plat_crash_exit, in one write, so the report's lines
// stay whole whatever other threads print meanwhile.
void plat_crash_write(const char *text);
void plat_crash_write_dec(uint64_t value);
void plat_crash_write_hex(uint64_t value, int digits);
void plat_crash_flush();
// Writes what standard output and standard error hold in their buffers and
// have not written yet (lines printed before the crash), without stdio's
// locks or calls; nothing where the C library's buffers cannot be read.
void plat_crash_flush_stdio();
// Ends the process at once with the status, running no exit handlers.
[[noreturn]] void plat_crash_exit(int status);

// Return addresses of the calling thread, innermost first; the count.
int plat_crash_backtrace(uint64_t *pcs, int capacity);

// ---------------------------------------------------------------------------
// PlatOut: a formatter that neither allocates nor locks, for reports that
// may be written from a fatal-signal handler.  It fills the caller's buffer
// and, with a sink, writes the buffer out whenever it fills (a descriptor
// through write(2), a stream through fwrite).  Without a sink text that
// does not fit is dropped and `truncated` set.
// ---------------------------------------------------------------------------
struct PlatOut {
  char *buf;
  size_t cap, len;
  int fd;      // -1: none
  FILE *file;  // null: none
  int failed;  // a sink write failed
  int error;   // errno of the first one (EIO when it wrote nothing)
  int truncated;
};

void plat_out_init(PlatOut *o, char *buf, size_t cap);  // text buffer, kept zero-terminated
void plat_out_init_fd(PlatOut *o, int fd, char *buf, size_t cap);
void plat_out_init_file(PlatOut *o, FILE *file, char *buf, size_t cap);
void plat_out_mem(PlatOut *o, const char *text, size_t n);
void plat_out_str(PlatOut *o, const char *text);
void plat_out_u64(PlatOut *o, uint64_t value);
void plat_out_i64(PlatOut *o, int64_t value);
// Hexadecimal, at least `digits` digits, upper or lower case.
void plat_out_hex(PlatOut *o, uint64_t value, int digits, int upper);
// value / 10^decimals with exactly `decimals` digits after the point.
void plat_out_fixed(PlatOut *o, uint64_t value, int decimals);
// Writes what is buffered to the sink; 0 when a write failed.
int plat_out_flush(PlatOut *o);
// Runs a writer of the PlatOut form into a stream (nothing for null), so
// that a section has one text for reports on streams and crash reports.
void plat_out_to_file(FILE *stream, void (*section)(PlatOut *o));
