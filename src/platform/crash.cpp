#include "platform/crash.h"

#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <stdio.h>
#include <ucontext.h>

#include <initializer_list>
#include <string.h>
#include <unistd.h>

namespace {
// A static stack: the handler must not depend on the heap being sound.
alignas(16) unsigned char s_alt_stack[64 * 1024];
PlatCrashHandler *s_handler;

void on_signal(int sig, siginfo_t *si, void *context) {
  PlatCrashInfo info;
  memset(&info, 0, sizeof info);
  info.signal_number = sig;
  // Only a fault the kernel raised carries an address and an access kind;
  // a signal sent with kill or raise has neither.
  const bool fault = si && si->si_code > 0;
  if (fault && (sig == SIGSEGV || sig == SIGBUS)) info.fault_addr = uint64_t(uintptr_t(si->si_addr));
#if defined(__x86_64__)
  if (context) {
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    info.pc = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    info.sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
    info.bp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
    if (fault && sig == SIGSEGV) {
      // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
      uint64_t err = uint64_t(uc->uc_mcontext.gregs[REG_ERR]);
      info.has_access = 1;
      info.access = (err & 16) ? 2 : (err & 2) ? 1 : 0;
    }
  }
#else
  (void)context;
#endif
  if (s_handler) s_handler(sig, &info);
}
}  // namespace

int plat_install_crash_hooks(PlatCrashHandler *handler) {
  s_handler = handler;
  // The first backtrace loads the unwinder, which allocates: do it now.
  void *warm[4];
  backtrace(warm, 4);
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = s_alt_stack;
  ss.ss_size = sizeof s_alt_stack;
  if (sigaltstack(&ss, nullptr) != 0) return 0;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  int ok = 1;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    if (sigaction(sig, &sa, nullptr) != 0) ok = 0;
  return ok;
}

// The crash report's lines are gathered and written in one call, so that
// another thread printing at the same moment (the audio thread, say)
// cannot cut a line of the report in two.  One handler runs per process
// (the hooks reset themselves), so one static buffer serves.
static char s_crash_out[4096];
static size_t s_crash_out_len;

static void write_all(const char *text, size_t n) {
  while (n) {
    ssize_t w = write(STDERR_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

void plat_crash_flush() {
  write_all(s_crash_out, s_crash_out_len);
  s_crash_out_len = 0;
}

void plat_crash_write(const char *text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n) {
    if (s_crash_out_len == sizeof s_crash_out) plat_crash_flush();
    size_t room = sizeof s_crash_out - s_crash_out_len;
    size_t take = n < room ? n : room;
    memcpy(s_crash_out + s_crash_out_len, text, take);
    s_crash_out_len += take;
    text += take;
    n -= take;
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

void plat_crash_exit(int status) {
  plat_crash_flush();
  _exit(status);
}

int plat_crash_backtrace(uint64_t *pcs, int capacity) {
  if (!pcs || capacity <= 0) return 0;
  void *frames[128];
  int n = backtrace(frames, capacity < 128 ? capacity : 128);
  for (int i = 0; i < n; i++) pcs[i] = uint64_t(uintptr_t(frames[i]));
  return n;
}

// ---------------------------------------------------------------------------
// PlatOut
// ---------------------------------------------------------------------------

void plat_out_init(PlatOut *o, char *buf, size_t cap) {
  memset(o, 0, sizeof *o);
  o->buf = buf;
  o->cap = cap;
  o->fd = -1;
  if (buf && cap) buf[0] = 0;
}

void plat_out_init_fd(PlatOut *o, int fd, char *buf, size_t cap) {
  plat_out_init(o, buf, cap);
  o->fd = fd;
}

void plat_out_init_file(PlatOut *o, FILE *file, char *buf, size_t cap) {
  plat_out_init(o, buf, cap);
  o->file = file;
}

static bool has_sink(const PlatOut *o) { return o->fd >= 0 || o->file; }

int plat_out_flush(PlatOut *o) {
  if (!has_sink(o) || o->len == 0) return !o->failed;
  const char *p = o->buf;
  size_t n = o->len;
  if (o->fd >= 0) {
    while (n) {
      ssize_t w = write(o->fd, p, n);
      if (w <= 0) {
        if (!o->failed) o->error = w < 0 ? errno : EIO;
        o->failed = 1;
        break;
      }
      p += w;
      n -= size_t(w);
    }
  } else {
    errno = 0;  // a short write without a reason is told as EIO, not an old errno
    if (fwrite(p, 1, n, o->file) != n) {
      if (!o->failed) o->error = errno ? errno : EIO;
      o->failed = 1;
    }
  }
  o->len = 0;
  return !o->failed;
}

void plat_out_mem(PlatOut *o, const char *text, size_t n) {
  if (!o->buf || o->cap < 2) return;
  while (n) {
    size_t room = o->cap - 1 - o->len;
    if (room == 0) {
      if (!has_sink(o)) {
        o->truncated = 1;
        return;
      }
      plat_out_flush(o);
      continue;
    }
    size_t k = n < room ? n : room;
    memcpy(o->buf + o->len, text, k);
    o->len += k;
    text += k;
    n -= k;
  }
  o->buf[o->len] = 0;
}

void plat_out_str(PlatOut *o, const char *text) {
  if (text) plat_out_mem(o, text, strlen(text));
}

void plat_out_u64(PlatOut *o, uint64_t value) {
  char b[24];
  int i = sizeof b;
  do {
    b[--i] = char('0' + value % 10);
    value /= 10;
  } while (value);
  plat_out_mem(o, b + i, sizeof b - size_t(i));
}

void plat_out_i64(PlatOut *o, int64_t value) {
  if (value < 0) {
    plat_out_mem(o, "-", 1);
    plat_out_u64(o, uint64_t(0) - uint64_t(value));
  } else {
    plat_out_u64(o, uint64_t(value));
  }
}

void plat_out_hex(PlatOut *o, uint64_t value, int digits, int upper) {
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char b[20];
  int i = sizeof b, n = 0;
  do {
    b[--i] = set[value & 15];
    value >>= 4;
    n++;
  } while ((value || n < digits) && i > 0);
  plat_out_mem(o, b + i, sizeof b - size_t(i));
}

void plat_out_fixed(PlatOut *o, uint64_t value, int decimals) {
  uint64_t scale = 1;
  for (int i = 0; i < decimals; i++) scale *= 10;
  plat_out_u64(o, value / scale);
  if (decimals <= 0) return;
  plat_out_mem(o, ".", 1);
  uint64_t frac = value % scale;
  char b[20];
  for (int i = decimals - 1; i >= 0; i--) {
    b[i] = char('0' + frac % 10);
    frac /= 10;
  }
  plat_out_mem(o, b, size_t(decimals));
}

void plat_out_to_file(FILE *stream, void (*section)(PlatOut *o)) {
  if (!stream || !section) return;
  char buf[4096];
  PlatOut o;
  plat_out_init_file(&o, stream, buf, sizeof buf);
  section(&o);
  plat_out_flush(&o);
}
