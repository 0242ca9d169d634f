// The host report.  Sections: locks, texts and the escape, breadcrumbs and
// the fatal message, the report members, the crash copy, the crash drill.
//
// The members are written from the fatal-signal handler as well, so this
// file's report path uses only the PlatOut formatter, plain system calls
// (open, read, write, uname, sysinfo) and buffers reserved in advance:
// no stdio, no heap, no locks that the crashed thread may hold.
#include "diagnostics/host_report.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "diagnostics/host_report_local.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "util/die.h"

// ---------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------

struct HrLock {
  std::atomic<int> state;  // 0 not made, 1 being made, 2 ready
  pthread_mutex_t mutex;
};

namespace {

HrLock s_bc_lock;

void hr_ready(HrLock *l) {
  if (l->state.load(std::memory_order_acquire) == 2) return;
  int expected = 0;
  if (l->state.compare_exchange_strong(expected, 1)) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&l->mutex, &a);
    pthread_mutexattr_destroy(&a);
    l->state.store(2, std::memory_order_release);
    return;
  }
  while (l->state.load(std::memory_order_acquire) != 2) sched_yield();
}

}  // namespace

HrLock *hr_breadcrumb_lock() { return &s_bc_lock; }

void hr_lock(HrLock *l) {
  hr_ready(l);
  pthread_mutex_lock(&l->mutex);
}

int hr_try_lock(HrLock *l, int wait_ms) {
  hr_ready(l);
  for (int i = 0;; i++) {
    if (pthread_mutex_trylock(&l->mutex) == 0) return 1;
    if (i >= wait_ms) return 0;
    timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
}

void hr_unlock(HrLock *l) { pthread_mutex_unlock(&l->mutex); }

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

namespace {

struct Breadcrumb {
  uint32_t t_ms;
  char msg[kHostReportMessage];
};

char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";
Breadcrumb g_bc_ring[kHostReportBreadcrumbs];
uint32_t g_bc_write_idx;
int64_t s_base_ms;
bool s_base_set;
int g_has_fatal;
char g_fatal_msg[512];
char s_copy_path[768];

// Texts prepared before any crash (hr_prepare).
struct Prepared {
  std::atomic<int> done;
  unsigned long os_major, os_minor, os_build;
  long cpus;
  char cpu_brand[64];
  unsigned sdl_compiled[3], sdl_linked[3];
};
Prepared s_prep;

// SDL's current video and audio driver names, taken while SDL is up
// (host_report_note_sdl_drivers): the report, a crash handler's included,
// reads only these, since asking SDL when it is not running allocates.
// `valid` is 0 while a note copies them.
struct SdlDrivers {
  std::atomic<int> valid;
  char video[64], audio[64];
};
SdlDrivers s_sdl;

// Escape scratch for the report path (one report runs at a time).
char s_esc[1024];

int64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void copy_text(char *dst, size_t cap, const char *src) {
  size_t n = strlen(src);
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Length of the valid UTF-8 sequence at p (1-4), 0 when invalid.
int utf8_sequence(const unsigned char *p) {
  unsigned c = p[0];
  if (c < 0x80) return 1;
  int n;
  unsigned min;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  unsigned cp = c & (0x7F >> n);
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void put_escaped(PlatOut *o, const char *text, size_t capacity) {
  host_report_json_escape(s_esc, capacity < sizeof s_esc ? capacity : sizeof s_esc, text);
  plat_out_str(o, s_esc);
}

}  // namespace

size_t host_report_json_escape(char *out, size_t capacity, const char *text) {
  if (!out || capacity == 0) return 0;
  size_t len = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
  while (*p && capacity - len >= 7) {
    unsigned c = *p;
    const char *esc = nullptr;
    if (c == '"') esc = "\\\"";
    else if (c == '\\') esc = "\\\\";
    else if (c == '\n') esc = "\\n";
    else if (c == '\r') esc = "\\r";
    else if (c == '\t') esc = "\\t";
    if (esc) {
      memcpy(out + len, esc, 2);
      len += 2;
      p++;
      continue;
    }
    if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      memcpy(out + len, "\\u00", 4);
      out[len + 4] = hex[c >> 4];
      out[len + 5] = hex[c & 15];
      len += 6;
      p++;
      continue;
    }
    int n = utf8_sequence(p);
    if (n == 0) {
      // A byte that is no UTF-8 is told as "\xNN", as the breadcrumbs
      // tell it: two names that differ in such a byte still differ.
      static const char hex[] = "0123456789abcdef";
      memcpy(out + len, "\\\\x", 3);
      out[len + 3] = hex[c >> 4];
      out[len + 4] = hex[c & 15];
      len += 5;
      p++;
      continue;
    }
    memcpy(out + len, p, size_t(n));
    len += size_t(n);
    p += n;
  }
  out[len] = 0;
  return len;
}

void host_report_utc_stamp(char out[32], int with_separators) {
  timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    copy_text(out, 32, with_separators ? "?" : "unknown");
    return;
  }
  // Days to civil date (proleptic Gregorian), as the C library would.
  int64_t secs = ts.tv_sec, days = secs / 86400, rem = secs % 86400;
  if (rem < 0) rem += 86400, days--;
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y++;
  const int64_t parts[6] = {y, m, d, rem / 3600, rem / 60 % 60, rem % 60};
  const char *seps = with_separators ? "--T::Z" : "\0\0_\0\0\0";
  PlatOut o;
  plat_out_init(&o, out, 32);
  for (int i = 0; i < 6; i++) {
    int64_t v = parts[i];
    int digits = i == 0 ? 4 : 2;
    char b[8];
    for (int k = digits - 1; k >= 0; k--) b[k] = char('0' + v % 10), v /= 10;
    plat_out_mem(&o, b, size_t(digits));
    if (seps[i]) plat_out_mem(&o, seps + i, 1);
  }
}

// ---------------------------------------------------------------------------
// Breadcrumbs and the fatal message
// ---------------------------------------------------------------------------

void host_report_init(const char *game_name, const char *version) {
  if (game_name) copy_text(g_game_name, sizeof g_game_name, game_name);
  if (version) copy_text(g_build_version, sizeof g_build_version, version);
  hr_prepare();
  host_report_breadcrumb("host_report: %s %s", g_game_name, g_build_version);
}

uint32_t host_report_breadcrumb(const char *format, ...) {
  va_list args;
  va_start(args, format);
  uint32_t count = host_report_breadcrumb_v(format, args);
  va_end(args);
  return count;
}

uint32_t host_report_breadcrumb_v(const char *format, va_list args) {
  // The ring keeps the entry's bytes; standard error gets the line whole,
  // so a long path (quoted, up to four times its length) is never cut
  // there.  Only a line longer than an entry is formatted on the heap.
  char entry[kHostReportMessage];
  char *line = entry;
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(entry, sizeof entry, format ? format : "", args);
  if (n >= int(sizeof entry)) {
    if (char *whole = static_cast<char *>(malloc(size_t(n) + 1))) {
      vsnprintf(whole, size_t(n) + 1, format ? format : "", again);
      line = whole;
    }
  }
  va_end(again);
  hr_lock(&s_bc_lock);
  int64_t now = monotonic_ms();
  uint32_t t_ms = 0;
  if (!s_base_set) {
    s_base_set = true;
    s_base_ms = now;
  } else {
    t_ms = uint32_t(now - s_base_ms);
  }
  Breadcrumb &b = g_bc_ring[g_bc_write_idx % kHostReportBreadcrumbs];
  b.t_ms = t_ms;
  copy_text(b.msg, sizeof b.msg, entry);
  uint32_t count = ++g_bc_write_idx;
  hr_unlock(&s_bc_lock);
  fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, line);
  fflush(stdout);
  fflush(stderr);
  if (line != entry) free(line);
  return count;
}

void host_report_fatal(const char *message) {
  hr_lock(&s_bc_lock);
  copy_text(g_fatal_msg, sizeof g_fatal_msg, message ? message : "(null)");
  g_has_fatal = 1;
  hr_unlock(&s_bc_lock);
  host_report_breadcrumb("FATAL: %s", message ? message : "(null)");
}

int host_report_has_fatal() { return g_has_fatal; }

void host_report_set_output_directory(const char *directory) {
  if (directory && *directory) copy_text(g_output_directory, sizeof g_output_directory, directory);
}

// ---------------------------------------------------------------------------
// Report members
// ---------------------------------------------------------------------------

namespace {

// Reads a small file whole into buf (terminated); the length, -1 on failure.
long read_small_file(const char *path, char *buf, size_t cap) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t len = 0;
  while (len + 1 < cap) {
    ssize_t r = read(fd, buf + len, cap - 1 - len);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    len += size_t(r);
  }
  close(fd);
  buf[len] = 0;
  return long(len);
}

unsigned long parse_ulong(const char **p) {
  unsigned long v = 0;
  while (**p >= '0' && **p <= '9') v = v * 10 + unsigned(*(*p)++ - '0');
  return v;
}

void cpu_brand(char out[64]) {
  out[0] = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return;
  unsigned regs[12];
  for (unsigned i = 0; i < 3; i++) __get_cpuid(0x80000002u + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
  memcpy(out, regs, 48);
  out[48] = 0;
  // The brand string is padded with leading spaces on some processors.
  size_t lead = 0;
  while (out[lead] == ' ') lead++;
  memmove(out, out + lead, strlen(out + lead) + 1);
#endif
}

void write_build(PlatOut *o) {
  plat_out_str(o, "  \"build\": {\"game\": \"");
  put_escaped(o, g_game_name, 128);
  plat_out_str(o, "\", \"version\": \"");
  put_escaped(o, g_build_version, 128);
  // An ELF image has no link time stamp.
  plat_out_str(o, "\", \"pe_timestamp\": 0},\n");
}

uint64_t meminfo_available_kb() {
  static char buf[4096];
  if (read_small_file("/proc/meminfo", buf, sizeof buf) <= 0) return 0;
  const char *p = strstr(buf, "MemAvailable:");
  if (!p) return 0;
  p += 13;
  while (*p == ' ') p++;
  return parse_ulong(&p);
}

void write_os(PlatOut *o) {
  plat_out_str(o, "  \"os\": {\"platform\": \"linux\", \"version\": \"");
  plat_out_u64(o, s_prep.os_major);
  plat_out_str(o, ".");
  plat_out_u64(o, s_prep.os_minor);
  plat_out_str(o, ".");
  plat_out_u64(o, s_prep.os_build);
  // 9 is the processor architecture code of x86-64 (AMD64).
  plat_out_str(o, "\", \"arch\": ");
#if defined(__x86_64__)
  plat_out_u64(o, 9);
#elif defined(__aarch64__)
  plat_out_u64(o, 12);
#else
  plat_out_u64(o, 0);
#endif
  plat_out_str(o, ", \"cpus\": ");
  plat_out_u64(o, s_prep.cpus > 0 ? uint64_t(s_prep.cpus) : 0);
  plat_out_str(o, ", \"cpu_brand\": \"");
  put_escaped(o, s_prep.cpu_brand, 128);
  struct sysinfo si;
  uint64_t total = 0, avail = 0;
  if (sysinfo(&si) == 0) {
    total = (uint64_t(si.totalram) * si.mem_unit) >> 20;
    avail = (uint64_t(si.freeram) * si.mem_unit) >> 20;
  }
  if (uint64_t kb = meminfo_available_kb()) avail = kb >> 10;
  plat_out_str(o, "\", \"ram_total_mb\": ");
  plat_out_u64(o, total);
  plat_out_str(o, ", \"ram_avail_mb\": ");
  plat_out_u64(o, avail);
  plat_out_str(o, "},\n");
}

void write_version(PlatOut *o, const unsigned v[3]) {
  for (int i = 0; i < 3; i++) {
    if (i) plat_out_str(o, ".");
    plat_out_u64(o, v[i]);
  }
}

void write_sdl(PlatOut *o) {
  plat_out_str(o, "  \"sdl\": {\"compiled\": \"");
  write_version(o, s_prep.sdl_compiled);
  plat_out_str(o, "\", \"linked\": \"");
  write_version(o, s_prep.sdl_linked);
  const bool noted = s_sdl.valid.load(std::memory_order_acquire) != 0;
  const char *video = noted && s_sdl.video[0] ? s_sdl.video : "(none)";
  const char *audio = noted && s_sdl.audio[0] ? s_sdl.audio : "(none)";
  plat_out_str(o, "\", \"video_driver\": \"");
  put_escaped(o, video, 64);
  plat_out_str(o, "\", \"audio_driver\": \"");
  put_escaped(o, audio, 64);
  plat_out_str(o, "\"},\n");
}

// The loaded images from /proc/self/maps: each file-backed path once, from
// its lowest mapping to the end of its highest.
struct Module {
  uint64_t base, end;
  char path[512];
};
Module s_modules[256];

int collect_modules() {
  int count = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  static char chunk[4096];
  static char line[1024];
  size_t line_len = 0;
  bool overlong = false;
  for (;;) {
    ssize_t r = read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    for (ssize_t i = 0; i < r; i++) {
      char c = chunk[i];
      if (c != '\n') {
        if (line_len + 1 < sizeof line) line[line_len++] = c;
        else overlong = true;
        continue;
      }
      line[line_len] = 0;
      const char *p = line;
      uint64_t lo = 0, hi = 0;
      while (*p && *p != '-') lo = lo * 16 + uint64_t(*p >= 'a' ? *p - 'a' + 10 : *p - '0'), p++;
      if (*p == '-') p++;
      while (*p && *p != ' ') hi = hi * 16 + uint64_t(*p >= 'a' ? *p - 'a' + 10 : *p - '0'), p++;
      const char *path = strchr(line, '/');
      if (path && !overlong) {
        int k = 0;
        while (k < count && strcmp(s_modules[k].path, path) != 0) k++;
        if (k < count) {
          if (lo < s_modules[k].base) s_modules[k].base = lo;
          if (hi > s_modules[k].end) s_modules[k].end = hi;
        } else if (count < 256) {
          s_modules[count].base = lo;
          s_modules[count].end = hi;
          copy_text(s_modules[count].path, sizeof s_modules[count].path, path);
          count++;
        }
      }
      line_len = 0;
      overlong = false;
    }
  }
  close(fd);
  return count;
}

void write_modules(PlatOut *o) {
  plat_out_str(o, "  \"modules\": [");
  int n = collect_modules();
  for (int i = 0; i < n; i++) {
    plat_out_str(o, i ? ",\n    {\"base\": " : "\n    {\"base\": ");
    plat_out_u64(o, s_modules[i].base);
    plat_out_str(o, ", \"size\": ");
    plat_out_u64(o, s_modules[i].end - s_modules[i].base);
    plat_out_str(o, ", \"path\": \"");
    put_escaped(o, s_modules[i].path, 1024);
    plat_out_str(o, "\"}");
  }
  plat_out_str(o, "\n  ],\n");
}

void write_breadcrumbs(PlatOut *o, int crashing) {
  // A crashed thread may hold the lock: wait a little, then read anyway.
  int locked = crashing ? hr_try_lock(&s_bc_lock, 200) : (hr_lock(&s_bc_lock), 1);
  uint32_t w = g_bc_write_idx;
  uint32_t n = w < kHostReportBreadcrumbs ? w : kHostReportBreadcrumbs;
  plat_out_str(o, "  \"breadcrumbs\": {\"write_idx\": ");
  plat_out_u64(o, w);
  plat_out_str(o, ", \"events\": [");
  for (uint32_t i = w - n; i != w; i++) {
    const Breadcrumb &b = g_bc_ring[i % kHostReportBreadcrumbs];
    char msg[kHostReportMessage];
    memcpy(msg, b.msg, sizeof msg);
    msg[sizeof msg - 1] = 0;  // a racing writer must not run us off the end
    plat_out_str(o, i == w - n ? "\n    {\"t_ms\": " : ",\n    {\"t_ms\": ");
    plat_out_u64(o, b.t_ms);
    plat_out_str(o, ", \"msg\": \"");
    put_escaped(o, msg, 384);
    plat_out_str(o, "\"}");
  }
  plat_out_str(o, "\n  ]},\n");
  if (g_has_fatal) {
    char fatal[sizeof g_fatal_msg];
    memcpy(fatal, g_fatal_msg, sizeof fatal);
    fatal[sizeof fatal - 1] = 0;
    plat_out_str(o, "  \"fatal\": \"");
    put_escaped(o, fatal, 1024);
    plat_out_str(o, "\",\n");
  }
  if (locked) hr_unlock(&s_bc_lock);
}

}  // namespace

void hr_prepare() {
  if (s_prep.done.load(std::memory_order_acquire)) return;
  struct utsname u;
  if (uname(&u) == 0) {
    const char *p = u.release;
    s_prep.os_major = parse_ulong(&p);
    if (*p == '.') p++, s_prep.os_minor = parse_ulong(&p);
    if (*p == '.') p++, s_prep.os_build = parse_ulong(&p);
  }
  s_prep.cpus = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_brand(s_prep.cpu_brand);
  SDL_version compiled, linked;
  SDL_VERSION(&compiled);
  SDL_GetVersion(&linked);
  s_prep.sdl_compiled[0] = compiled.major, s_prep.sdl_compiled[1] = compiled.minor,
  s_prep.sdl_compiled[2] = compiled.patch;
  s_prep.sdl_linked[0] = linked.major, s_prep.sdl_linked[1] = linked.minor, s_prep.sdl_linked[2] = linked.patch;
  s_prep.done.store(1, std::memory_order_release);
}

void host_report_note_sdl_drivers() {
  // Only a subsystem that runs is asked: SDL answers one that does not
  // with an error it allocates.
  const char *video = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  const char *audio = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
  s_sdl.valid.store(0, std::memory_order_release);
  snprintf(s_sdl.video, sizeof s_sdl.video, "%s", video ? video : "");
  snprintf(s_sdl.audio, sizeof s_sdl.audio, "%s", audio ? audio : "");
  s_sdl.valid.store(1, std::memory_order_release);
}

void host_report_dump_json_to(PlatOut *o, int crashing) {
  hr_prepare();
  write_build(o);
  write_os(o);
  write_sdl(o);
  write_modules(o);
  write_breadcrumbs(o, crashing);
}

void host_report_dump_json(FILE *stream) {
  plat_out_to_file(stream, [](PlatOut *o) { host_report_dump_json_to(o, 0); });
}

const char *host_report_write_minidump(const void *) { return nullptr; }

// ---------------------------------------------------------------------------
// Crash copy
// ---------------------------------------------------------------------------

namespace {

// The crash copy's name with the number of its clash: "crash_report_<stamp>
// .json" first, then "crash_report_<stamp>-2.json" and on; false when it
// does not fit.
bool copy_name(const char *stamp, unsigned clash, char *out, size_t size) {
  PlatOut o;
  plat_out_init(&o, out, size);
  plat_out_str(&o, g_output_directory);
  plat_out_str(&o, "/crash_report_");
  plat_out_str(&o, stamp);
  if (clash > 1) {
    plat_out_str(&o, "-");
    plat_out_u64(&o, clash);
  }
  plat_out_str(&o, ".json");
  return !o.truncated;
}

char s_copy_temp[sizeof s_copy_path + 16];

}  // namespace

const char *host_report_preserve_crash_copy(const char *report_path) {
  if (!report_path) return nullptr;
  char stamp[32];
  host_report_utc_stamp(stamp, 0);
  if (!copy_name(stamp, 1, s_copy_path, sizeof s_copy_path)) return nullptr;
  // The shared input open makes no allocation, so it is safe here too.
  int in = platform_fs_open_input(report_path);
  if (in < 0) return nullptr;
  // The copy is made whole under a name of its own and only then takes a
  // crash copy's name, one nobody holds: an earlier copy of the same
  // second, another copy's included, is never opened, cut or removed.
  int out = platform_fs_create_temp(s_copy_path, s_copy_temp, sizeof s_copy_temp);
  if (out < 0) {
    g_platform_fs.close(in);
    return nullptr;
  }
  char block[4096];
  bool ok = true;
  for (;;) {
    ssize_t r = g_platform_fs.read(in, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!platform_fs_write_all(out, block, size_t(r))) {
      ok = false;
      break;
    }
  }
  g_platform_fs.close(in);
  if (g_platform_fs.close(out) != 0) ok = false;
  bool placed = false;
  for (unsigned clash = 1; ok && !placed && clash <= 99; clash++) {
    if (!copy_name(stamp, clash, s_copy_path, sizeof s_copy_path)) break;
    placed = platform_fs_move(s_copy_temp, s_copy_path, 0) != 0;
    if (!placed && errno != EEXIST) break;
  }
  if (!placed) {
    g_platform_fs.unlink(s_copy_temp);  // the copy this call made, never a name it did not make
    return nullptr;
  }
  return s_copy_path;
}

// ---------------------------------------------------------------------------
// Crash drill
// ---------------------------------------------------------------------------

namespace {
int s_armed = -1;
const char *s_mode;
int s_ticks;

// A plain store to address zero; the sanitizers must not turn it into a
// report of their own, since the drill exercises the fault path itself.
__attribute__((no_sanitize("address", "undefined"), noinline)) void write_to_address_zero() {
  static volatile uintptr_t zero = 0;
  *reinterpret_cast<volatile int *>(zero) = 1;
}
}  // namespace

int host_report_crash_test_tick() {
  if (s_armed < 0) {
    s_mode = getenv("DIDEDIRORO_CRASH_TEST");
    s_armed = s_mode && *s_mode ? 1 : 0;
  }
  if (!s_armed) return 0;
  int ticks = ++s_ticks;
  if (ticks < 120) return ticks;
  if (ticks == 120) {
    host_report_breadcrumb("DIDEDIRORO_CRASH_TEST firing (mode=%s)", s_mode);
    if (strcmp(s_mode, "die") == 0) Die("DIDEDIRORO_CRASH_TEST=die drill");
    write_to_address_zero();
  }
  return ticks;
}
