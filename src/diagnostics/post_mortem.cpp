// The post-mortem report.  Sections: the guard, the guest members, the
// threads, the dump itself.
//
// Everything here may run in a fatal-signal handler on the alternate
// stack: the report goes through PlatOut into a reserved buffer and out
// with write(2); names of native frames are looked up only when no signal
// is being handled (the symbol lookup takes the loader's lock).
#include "diagnostics/post_mortem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cpu/bridge_trace.h"
#include "cpu/cpu_bus.h"
#include "cpu/cpu_state.h"
#include "cpu/dispatch.h"
#include "cpu/guest_stack.h"
#include "diagnostics/host_report.h"
#include "diagnostics/host_report_local.h"
#include "diagnostics/ppu_dma_trace.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "platform/crash.h"
#include "platform/fs.h"

namespace {

const char kReportName[] = "last_run_report.json";
// Where the report goes: set by the program once it knows the folder it
// keeps its files in, so that a run that ends before it moved there (a
// refused command line) does not leave its report where it was started.
char s_report_path[1100] = "last_run_report.json";
// The report's temporary name: the report's, a suffix and six letters.
char s_temp_path[sizeof s_report_path + 16];
bool s_forgo_exit_report;

OvranePostMortemSectionFn *g_game_section_fn;
// The dump's owner (thread id), 0 when none runs.
std::atomic<long> s_dump_owner{0};

char s_report_buf[64 * 1024];
char s_esc[512];

long current_tid() { return long(syscall(SYS_gettid)); }

// Why the report's name must be left as it is (an errno), 0 when the
// report may take it: nothing there, or an earlier report (a regular file
// someone may write).  A report made read-only is kept as the user made it.
int report_name_refusal(const char *report) {
  struct stat st;
  if (lstat(report, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return ENODEV;
  if (!S_ISREG(st.st_mode)) return ESPIPE;
  return (st.st_mode & 0222) ? 0 : EACCES;
}

void put_escaped(PlatOut *o, const char *text, size_t capacity) {
  host_report_json_escape(s_esc, capacity < sizeof s_esc ? capacity : sizeof s_esc, text);
  plat_out_str(o, s_esc);
}

// Takes the dump for this thread.  0 when this thread already runs one (a
// fault inside the dump) or, for a crash, when another dump does not end
// within a few seconds.
int claim_dump(bool crash) {
  long self = current_tid();
  for (int waited = 0;; waited++) {
    long expected = 0;
    if (s_dump_owner.compare_exchange_strong(expected, self)) return 1;
    if (expected == self) return 0;
    if (crash && waited > 5000) return 0;
    timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
}

void write_seh(PlatOut *o, const PlatCrashInfo *e) {
  const char *last = g_last_ovrane_func ? g_last_ovrane_func : "(none)";
  if (!e) {
    plat_out_str(o, "  \"seh\": null,\n");
    return;
  }
  plat_out_str(o, "  \"seh\": {\n    \"code\": ");
  plat_out_u64(o, uint64_t(e->signal_number));
  plat_out_str(o, ",\n    \"address\": ");
  plat_out_u64(o, e->pc);
  plat_out_str(o, ",\n    \"last_ovrane_func\": \"");
  put_escaped(o, last, 256);
  plat_out_str(o, "\"");
  if (e->has_access) {
    static const char *const kAccess[] = {"read", "write", "execute"};
    plat_out_str(o, ",\n    \"access\": \"");
    plat_out_str(o, kAccess[e->access >= 0 && e->access <= 2 ? e->access : 2]);
    plat_out_str(o, "\",\n    \"fault_addr\": ");
    plat_out_u64(o, e->fault_addr);
  }
  plat_out_str(o, "\n  },\n");
}

void write_status_and_cpu(PlatOut *o) {
  plat_out_str(o, "  \"status\": {\n    \"frame\": ");
  plat_out_i64(o, int32_t(snes_frame_counter));
  plat_out_str(o, ",\n    \"main_cycles\": ");
  plat_out_u64(o, g_main_cpu_cycles_estimate);
  plat_out_str(o, ",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");
  const struct {
    const char *label;
    uint32_t value;
  } regs[] = {{"  \"cpu\": {\n    \"A\": ", g_cpu.A},
              {", \"X\": ", g_cpu.X},
              {", \"Y\": ", g_cpu.Y},
              {", \"S\": ", g_cpu.S},
              {", \"D\": ", g_cpu.D},
              {",\n    \"DB\": ", g_cpu.DB},
              {", \"PB\": ", g_cpu.PB},
              {", \"P\": ", g_cpu.P},
              {",\n    \"m_flag\": ", g_cpu.flag_m},
              {", \"x_flag\": ", g_cpu.flag_x},
              {", \"emulation\": ", g_cpu.flag_e}};
  for (const auto &r : regs) {
    plat_out_str(o, r.label);
    plat_out_u64(o, r.value);
  }
  plat_out_str(o, "\n  },\n");
}

void write_wram(PlatOut *o) {
  static const struct {
    const char *key;
    uint32_t at, bytes;
  } kExcerpts[] = {{"wram_0100", 0x0100, 16}, {"wram_0080", 0x0080, 32}, {"wram_0000", 0x0000, 32},
                   {"wram_009E", 0x009E, 12}, {"wram_14C8", 0x14C8, 12}, {"wram_1925", 0x1925, 32},
                   {"wram_7F8000", 0x18000, 4}};
  plat_out_str(o, "  \"wram\": {\n");
  const size_t n = sizeof kExcerpts / sizeof kExcerpts[0];
  for (size_t k = 0; k < n; k++) {
    plat_out_str(o, "    \"");
    plat_out_str(o, kExcerpts[k].key);
    plat_out_str(o, "\": [");
    for (uint32_t i = 0; i < kExcerpts[k].bytes; i++) {
      if (i) plat_out_str(o, ",");
      plat_out_u64(o, g_ram[kExcerpts[k].at + i]);
    }
    plat_out_str(o, k + 1 < n ? "],\n" : "]\n");
  }
  plat_out_str(o, "  },\n");
}

void write_ovrane_stack(PlatOut *o) {
  int depth = g_ovrane_stack_top;
  plat_out_str(o, "  \"ovrane_stack\": {\n    \"top\": ");
  plat_out_i64(o, depth);
  plat_out_str(o, ",\n    \"last_func\": \"");
  put_escaped(o, g_last_ovrane_func ? g_last_ovrane_func : "(none)", 256);
  plat_out_str(o, "\",\n    \"frames\": [");
  int shown = depth < kOvraneStackCap ? depth : kOvraneStackCap;
  for (int i = shown - 1; i >= 0; i--) {
    plat_out_str(o, i == shown - 1 ? "\"" : ",\"");
    put_escaped(o, g_ovrane_stack[i] ? g_ovrane_stack[i] : "?", 256);
    plat_out_str(o, "\"");
  }
  plat_out_str(o, "]\n  },\n");
}

void write_recent_traces(PlatOut *o) {
  // The switch is parsed so that a bad value is harmless; the sections it
  // would size are compiled out of this build.
  if (const char *n = getenv("DIDEDIRORO_POSTMORTEM_TRACE_N")) (void)strtoul(n, nullptr, 0);
  plat_out_str(o, "  \"trace_recent\": {\"disabled\": true},\n");
  plat_out_str(o, "  \"dbpb_recent\": {\"disabled\": true},\n");
  plat_out_str(o, "  \"scoped_tripwire\": {\"disabled\": true},\n");
  plat_out_str(o, "  \"px_tripwire\": {\"disabled\": true},\n");
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

void thread_name(long tid, char out[128]) {
  out[0] = 0;
  char path[64];
  PlatOut p;
  plat_out_init(&p, path, sizeof path);
  plat_out_str(&p, "/proc/self/task/");
  plat_out_u64(&p, uint64_t(tid));
  plat_out_str(&p, "/comm");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t r = read(fd, out, 127);
  close(fd);
  if (r <= 0) return;
  out[r] = 0;
  if (out[r - 1] == '\n') out[r - 1] = 0;
}

void write_thread_head(PlatOut *o, bool first, long tid, uint64_t rip, uint64_t rsp, uint64_t rbp) {
  char name[128];
  thread_name(tid, name);
  plat_out_str(o, first ? "    {\"tid\":" : ",\n    {\"tid\":");
  plat_out_u64(o, uint64_t(tid));
  plat_out_str(o, ",\"name\":\"");
  put_escaped(o, name, 256);
  plat_out_str(o, "\",\"rip\":");
  plat_out_u64(o, rip);
  plat_out_str(o, ",\"rsp\":");
  plat_out_u64(o, rsp);
  plat_out_str(o, ",\"rbp\":");
  plat_out_u64(o, rbp);
  plat_out_str(o, ",\"frames\":[");
}

// The calling thread: its fault context when given, else its own frame.
void write_self_frames(PlatOut *o, const PlatCrashInfo *e, bool in_signal) {
  uint64_t pcs[64];
  int n = plat_crash_backtrace(pcs, 64);
  int start = 0;
  if (e && e->pc) {
    // Skip the handler's own frames: the walk goes on past the signal
    // frame with the faulting instruction.
    start = -1;
    for (int i = 0; i < n; i++)
      if (pcs[i] == e->pc) {
        start = i;
        break;
      }
    if (start < 0) {
      pcs[0] = e->pc;  // unwinding through the signal frame failed: the fault alone
      n = 1;
      start = 0;
    }
  }
  int shown = 0;
  for (int i = start; i < n && shown < 24 && pcs[i]; i++, shown++) {
    const char *name = "?";
    Dl_info info;
    if (!in_signal && dladdr(reinterpret_cast<void *>(uintptr_t(pcs[i])), &info) && info.dli_sname)
      name = info.dli_sname;
    plat_out_str(o, shown ? ",{\"i\":" : "{\"i\":");
    plat_out_u64(o, uint64_t(shown));
    plat_out_str(o, ",\"pc\":");
    plat_out_u64(o, pcs[i]);
    plat_out_str(o, ",\"name\":\"");
    put_escaped(o, name, 256);
    plat_out_str(o, "\",\"file\":\"?\",\"line\":0}");
  }
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Threads of this process from /proc/self/task, read with getdents64 (no
// allocation).  Only the calling thread's registers and stack can be had:
// another thread cannot be stopped and read from inside a signal handler.
void write_threads(PlatOut *o, const PlatCrashInfo *e, bool in_signal) {
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    plat_out_str(o, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  plat_out_str(o, "  \"threads\": [\n");
  const long self = current_tid();
  bool first = true;
  alignas(8) static char dents[4096];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, dents, sizeof dents);
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      const LinuxDirent64 *d = reinterpret_cast<const LinuxDirent64 *>(dents + off);
      off += d->d_reclen;
      if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
      long tid = 0;
      for (const char *p = d->d_name; *p >= '0' && *p <= '9'; p++) tid = tid * 10 + (*p - '0');
      if (tid == self) {
        uint64_t rip = e ? e->pc : 0, rsp = e ? e->sp : 0, rbp = e ? e->bp : 0;
        if (!e) {
          rsp = uint64_t(uintptr_t(__builtin_frame_address(0)));
          rbp = rsp;
          uint64_t pcs[1];
          if (plat_crash_backtrace(pcs, 1) == 1) rip = pcs[0];
        }
        write_thread_head(o, first, tid, rip, rsp, rbp);
        write_self_frames(o, e, in_signal);
      } else {
        write_thread_head(o, first, tid, 0, 0, 0);
      }
      plat_out_str(o, "]}");
      first = false;
    }
  }
  close(fd);
  plat_out_str(o, "\n  ]\n");
}

// One line to standard error from up to four pieces, without stdio.
void say(const char *a, const char *b, const char *c = "", const char *d = "") {
  char line[1024];
  PlatOut p;
  plat_out_init_fd(&p, 2, line, sizeof line);
  for (const char *piece : {a, b, c, d}) plat_out_str(&p, piece);
  plat_out_str(&p, "\n");
  plat_out_flush(&p);
}

}  // namespace

void ovrane_post_mortem_set_game_section(OvranePostMortemSectionFn *writer) { g_game_section_fn = writer; }

int ovrane_post_mortem_set_report_path(const char *path) {
  const char *p = path && *path ? path : kReportName;
  const size_t n = strlen(p);
  if (n >= sizeof s_report_path) return 0;
  memcpy(s_report_path, p, n + 1);
  return 1;
}

const char *ovrane_post_mortem_report_path() { return s_report_path; }

void ovrane_post_mortem_forgo_exit_report() { s_forgo_exit_report = true; }

void ovrane_post_mortem_dump(const char *reason, const void *exception) {
  const bool crash = reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0);
  if (s_forgo_exit_report && reason && strcmp(reason, "atexit") == 0) return;
  if (!claim_dump(crash)) return;
  if (crash) host_report_write_minidump(exception);
  const PlatCrashInfo *e = static_cast<const PlatCrashInfo *>(exception);
  // Our own lines go straight to the descriptor: what stdio still holds
  // comes first.  (After a crash the handler has written it already.)
  if (!crash) fflush(nullptr);
  // The report is written whole under a name of its own beside the
  // report's, then takes the report's name in one rename: an end killed
  // part-way leaves the previous report, and two copies ending at once
  // leave one whole report, never a cut or mixed one.  Only a report, or
  // nothing, is replaced: a link, a pipe, a folder or a device at the name
  // stays, as does a report made read-only.  Every call here is safe in a
  // signal handler.
  const char *report = s_report_path;
  if (const int refused = report_name_refusal(report)) {
    say("[post_mortem] cannot write ", report, ": ", platform_fs_output_reason(refused));
    s_dump_owner.store(0);
    return;
  }
  int fd = platform_fs_create_temp(report, s_temp_path, sizeof s_temp_path);
  if (fd < 0) {
    say("[post_mortem] cannot write ", report, ": ", platform_fs_output_reason(errno));
    s_dump_owner.store(0);
    return;
  }
  PlatOut o;
  plat_out_init_fd(&o, fd, s_report_buf, sizeof s_report_buf);
  char stamp[32];
  host_report_utc_stamp(stamp, 1);
  plat_out_str(&o, "{\n  \"reason\": \"");
  put_escaped(&o, reason ? reason : "unknown", 128);
  plat_out_str(&o, "\",\n  \"timestamp\": \"");
  plat_out_str(&o, stamp);
  plat_out_str(&o, "\",\n");
  host_report_dump_json_to(&o, crash);
  write_seh(&o, e);
  write_status_and_cpu(&o);
  write_wram(&o);
  write_ovrane_stack(&o);
  if (g_game_section_fn) g_game_section_fn(&o);
  OvraneStackBalDumpJsonTo(&o);
  CpuUnresolvedAbandonDumpJsonTo(&o);
  CpuDispatchLogDumpJsonTo(&o);
  ppudma_dump_json_to(&o);
  InterpExecutionShareDumpJsonTo(&o);
  write_recent_traces(&o);
  write_threads(&o, e, crash);
  plat_out_str(&o, "}\n");
  bool written = plat_out_flush(&o) != 0;
  int error = o.error;
  if (g_platform_fs.close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  // The crash copy is made of this run's own report, before it takes the
  // shared name another copy may replace at any moment; "preserved" is said
  // only of a copy written whole.
  const char *copy = written && (crash || host_report_has_fatal()) ? host_report_preserve_crash_copy(s_temp_path)
                                                                   : nullptr;
  if (written && !platform_fs_move(s_temp_path, report, 1)) {
    written = false;
    error = errno;
  }
  if (!written) {
    // A report cut short would be read as all there was to the run: it
    // goes, and the previous report stays.
    g_platform_fs.unlink(s_temp_path);
    say("[post_mortem] cannot write ", report, ": ", platform_fs_output_reason(error));
  }
  if (copy) say("[post_mortem] crash report preserved: ", copy);
  s_dump_owner.store(0);
}
