#include "platform/crash.h"

#include <signal.h>
#include <stdio.h>

#include <initializer_list>
#include <string.h>
#include <unistd.h>

namespace {
// A static stack: the handler must not depend on the heap being sound.
alignas(16) unsigned char s_alt_stack[64 * 1024];
PlatCrashHandler *s_handler;

void on_signal(int sig) {
  if (s_handler) s_handler(sig);
}
}  // namespace

int plat_install_crash_hooks(PlatCrashHandler *handler) {
  s_handler = handler;
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = s_alt_stack;
  ss.ss_size = sizeof s_alt_stack;
  if (sigaltstack(&ss, nullptr) != 0) return 0;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  int ok = 1;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    if (sigaction(sig, &sa, nullptr) != 0) ok = 0;
  return ok;
}

void plat_crash_write(const char *text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n) {
    ssize_t w = write(STDERR_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

void plat_crash_write_dec(uint64_t value) {
  char buf[24];
  int i = sizeof buf - 1;
  buf[i] = 0;
  do {
    buf[--i] = char('0' + value % 10);
    value /= 10;
  } while (value && i > 0);
  plat_crash_write(buf + i);
}

void plat_crash_write_hex(uint64_t value, int digits) {
  char buf[20];
  int i = sizeof buf - 1;
  buf[i] = 0;
  int n = 0;
  do {
    buf[--i] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
    n++;
  } while ((value || n < digits) && i > 0);
  plat_crash_write(buf + i);
}

// glibc keeps the unwritten part of a stream's buffer between two public
// pointers of the FILE record; reading them is a plain memory read.
static void flush_pending(FILE *f, int fd) {
#if defined(__GLIBC__)
  if (!f) return;
  const char *base = f->_IO_write_base, *ptr = f->_IO_write_ptr;
  if (!base || !ptr || ptr <= base || ptr - base > (1 << 20)) return;
  size_t n = size_t(ptr - base);
  while (n) {
    ssize_t w = write(fd, base, n);
    if (w <= 0) return;
    base += w;
    n -= size_t(w);
  }
#else
  (void)f;
  (void)fd;
#endif
}

void plat_crash_flush_stdio() {
  flush_pending(stdout, STDOUT_FILENO);
  flush_pending(stderr, STDERR_FILENO);
}

void plat_crash_exit(int status) { _exit(status); }
