// Shadow call stack, guest contexts, resolvers and the frame watchdog.
#include "cpu/guest_stack.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cpu/bridge_neighbours.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"
#include "cpu/write_log.h"

// These six arrays run in parallel: slot i of each describes the same frame. Only slots below
// g_ovrane_stack_top are live; a pop leaves the old values in place until the next push overwrites
// them.
const char *g_ovrane_stack[kOvraneStackCap];
uint16_t g_cpu_entry_s[kOvraneStackCap];
uint8_t g_cpu_entry_hrv[kOvraneStackCap];
// Bytes of return address the call left on the guest stack, 2 or 3, or 0 when hrv gave no such
// size.
uint8_t g_cpu_entry_return_frame[kOvraneStackCap];
// 0 keeps a frame out of both resolvers: interpreter frames start that way, and a null entry_s
// passed to cpu_take_tailcall_return_context clears it later.
uint8_t g_cpu_entry_s_valid[kOvraneStackCap];
uint8_t g_cpu_entry_tailcall[kOvraneStackCap];
int g_ovrane_stack_top;
// Pushes that found the arrays full. Pops use these up before they touch a stored frame.
int g_ovrane_stack_overflow;

const char *g_last_ovrane_func = "(none)";
int g_ovrane_yield_popped_top = -1;
// Slot of the frame that opened the write-log scope, or -1 when no frame on this stack owns one.
int g_wlog_aot_slot = -1;

uint8_t g_tailcall_context_valid;
uint16_t g_tailcall_entry_s;
uint8_t g_tailcall_hrv;
int g_interrupt_context_depth;
uint32_t g_aot_resume_pc;
uint8_t g_aot_resume_armed;
uint16_t g_aot_resume_entry_s;
uint8_t g_aot_resume_hrv;

UnresolvedAbandonSite g_unresolved_abandons[kUnresolvedAbandonCap];
int g_unresolved_abandon_count;
uint64_t g_unresolved_abandon_total;
uint64_t g_unresolved_abandon_overflow;

// The setjmp that fills this must belong to a function still running whenever WatchdogCheck can
// trip, because longjmp into a function that has returned is undefined.
jmp_buf g_watchdog_jmp;
uint8_t g_watchdog_tripped;
static uint32_t g_watchdog_counter;
static uint8_t g_watchdog_enabled;
static uint64_t g_frame_start_clock;  // milliseconds of the monotonic clock
static uint64_t s_watchdog_calls;     // calls in this frame, for the report
static uint32_t s_watchdog_timeout_ms = 5000;
static uint64_t (*s_watchdog_clock)();

// ---------------------------------------------------------------------------
// Shadow call stack
// ---------------------------------------------------------------------------

static void push_frame(const char *name, uint8_t sValid) {
  // A new frame makes the depth noted by the last pop stale.
  g_ovrane_yield_popped_top = -1;
  if (g_ovrane_stack_top < kOvraneStackCap) {
    int i = g_ovrane_stack_top++;
    uint8_t hrv = g_cpu.host_return_valid;
    g_ovrane_stack[i] = name;
    g_cpu_entry_s[i] = g_cpu.S;
    g_cpu_entry_hrv[i] = hrv;
    // Only 2 and 3 are byte counts that can be added to the entry S; any other hrv is stored as 0
    // here while g_cpu_entry_hrv keeps the raw value.
    g_cpu_entry_return_frame[i] = (hrv == 2 || hrv == 3) ? hrv : 0;
    g_cpu_entry_s_valid[i] = sValid;
    g_cpu_entry_tailcall[i] = 0;
    // One scope at a time: a matching routine nested inside the owner opens nothing, so the scope
    // lasts until the outermost match is popped. The slot is taken only if the enter succeeds,
    // which keeps the exit in OvraneStackPop paired with it.
    if (g_wlog_aot_slot < 0 && wlog_scope_available() && wlog_scope_name_matches(name) && wlog_scope_enter(name))
      g_wlog_aot_slot = i;
  } else {
    // The frame is counted, not stored, so that pops stay paired: after two pushes past the cap,
    // the next two pops only bring this back to 0.
    g_ovrane_stack_overflow++;
    const char *abort_on = std::getenv("DIDEDIRORO_STACK_CAP_ABORT");
    // Any value that does not start with '0' turns the abort on, an empty one included.
    if (abort_on && abort_on[0] != '0') {
      std::fprintf(stderr, "\n[ovrane-stack-cap] next=%s depth=%d\n", name ? name : "(null)",
                   g_ovrane_stack_top);
      OvraneStackDump();
      std::fflush(stderr);
      std::abort();
    }
  }
  // Set for an overflowing push as well, so reports can name a routine that has no slot.
  g_last_ovrane_func = name;
}

void OvraneStackPush(const char *name) { push_frame(name, 1); }
void OvraneStackPushInterpreter(const char *name) { push_frame(name, 0); }

int OvraneStackPop() {
  if (g_ovrane_stack_overflow > 0) {
    // The matching push stored nothing: the top frame belongs to a caller.
    g_ovrane_stack_overflow--;
  } else if (g_ovrane_stack_top > 0) {
    g_ovrane_stack_top--;
    // After the decrement the top equals the index of the frame just removed, so equality means
    // that the scope's owner is leaving.
    if (g_wlog_aot_slot == g_ovrane_stack_top) {
      g_wlog_aot_slot = -1;
      wlog_scope_exit();
    }
  }
  g_last_ovrane_func = g_ovrane_stack_top > 0 ? g_ovrane_stack[g_ovrane_stack_top - 1] : "(none)";
  g_ovrane_yield_popped_top = g_ovrane_stack_top;
  return g_ovrane_stack_top;
}

int OvraneStackPopYield() { return OvraneStackPop(); }

void OvraneStackDump() {
  std::fprintf(stderr, "Ovrane call stack (%d deep):\n", g_ovrane_stack_top);
  for (int i = g_ovrane_stack_top - 1, k = 0; i >= 0; i--, k++)
    std::fprintf(stderr, "  [%d] %s\n", k, g_ovrane_stack[i] ? g_ovrane_stack[i] : "?");
}

// Marks each frame whose entry S equals ret_s; a ret_s of 0 turns the marking off. The number
// after hrv= is the recorded return-address size, not the raw hrv.
void ovrane_dump_frame_array(FILE *f, uint16_t ret_s) {
  for (int i = g_ovrane_stack_top - 1; i >= 0; i--) {
    std::fprintf(f, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i],
                 g_cpu_entry_return_frame[i], g_ovrane_stack[i] ? g_ovrane_stack[i] : "?",
                 g_cpu_entry_tailcall[i] ? " (tail)" : "", i == g_ovrane_stack_top - 1 ? "   <- innermost" : "",
                 (ret_s != 0 && g_cpu_entry_s[i] == ret_s) ? "   <== MATCH" : "");
  }
  std::fflush(f);
}

void OvraneStackBalDumpStderr() {
  std::fprintf(stderr, "=== stack-balance auditor: disabled ===\n");
  std::fflush(stderr);
}

void OvraneStackBalDumpJsonTo(PlatOut *o) {
  // Both members end in a comma, so the caller must write another member after them in the same
  // JSON object.
  plat_out_str(o, "  \"stack_balance\": [],\n");
  plat_out_str(o, "  \"stack_balance_disabled\": true,\n");
}

void OvraneStackBalDumpJson(FILE *f) { plat_out_to_file(f, OvraneStackBalDumpJsonTo); }

int ovrane_snap_lookup() { return 0; }

// ---------------------------------------------------------------------------
// Tail-call, interrupt and resume contexts
// ---------------------------------------------------------------------------

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t hrv) {
  // There is a single slot: a second call before the context is taken replaces the first.
  g_tailcall_context_valid = 1;
  g_tailcall_entry_s = entry_s;
  g_tailcall_hrv = hrv;
}

// Hands over the pending context once and returns 1, or returns 0 and leaves the outputs untouched
// when nothing is pending. A null entry_s still consumes the context, for a caller that has no use
// for the S value.
int cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *hrv) {
  int top = g_ovrane_stack_top - 1;
  if (!entry_s) {
    // Done before the pending check, so the top frame drops out of S matching whether or not a
    // context was waiting.
    if (top >= 0) g_cpu_entry_s_valid[top] = 0;
    if (!g_tailcall_context_valid) return 0;
    if (hrv) *hrv = g_tailcall_hrv;
    g_tailcall_context_valid = 0;
    return 1;
  }
  if (!g_tailcall_context_valid) return 0;
  *entry_s = g_tailcall_entry_s;
  if (hrv) *hrv = g_tailcall_hrv;
  g_tailcall_context_valid = 0;
  // The taking routine must already have pushed its own frame, since the top one is marked. The
  // tail mark makes skip_from pass over it: a tail-called frame uses up no unwind count.
  if (top >= 0) {
    g_cpu_entry_tailcall[top] = 1;
    g_cpu_entry_hrv[top] = g_tailcall_hrv;
  }
  return 1;
}

// Copies the pending context without consuming it; restore later overwrites whatever is pending by
// then.
void cpu_tailcall_context_save(TailcallContext *rec) {
  if (!rec) return;
  rec->valid = g_tailcall_context_valid;
  rec->entry_s = g_tailcall_entry_s;
  rec->hrv = g_tailcall_hrv;
}

void cpu_tailcall_context_restore(const TailcallContext *rec) {
  if (!rec) return;
  g_tailcall_context_valid = rec->valid;
  g_tailcall_entry_s = rec->entry_s;
  g_tailcall_hrv = rec->hrv;
}

void cpu_interrupt_context_enter() { g_interrupt_context_depth++; }

int cpu_interrupt_context_leave() {
  // An unmatched leave stops at 0 rather than going negative, which would make the next enter look
  // inactive.
  if (g_interrupt_context_depth > 0) g_interrupt_context_depth--;
  return g_interrupt_context_depth;
}

bool cpu_interrupt_context_active() { return g_interrupt_context_depth > 0; }

int cpu_entry_frame(int i, uint16_t *entry_s, uint8_t *hrv, uint8_t *tail) {
  // The bound is the array capacity, not the current depth, so the caller must keep i below
  // g_ovrane_stack_top to get a live frame.
  if (i < 0 || i >= kOvraneStackCap || !g_cpu_entry_s_valid[i]) return 0;
  if (entry_s) *entry_s = g_cpu_entry_s[i];
  if (hrv) *hrv = g_cpu_entry_hrv[i];
  if (tail) *tail = g_cpu_entry_tailcall[i];
  return 1;
}

void cpu_arm_aot_resume(uint32_t pc, uint16_t entry_s, uint8_t hrv) {
  // Keeps the 24-bit address only: 0x01C08000 is stored as 0xC08000.
  g_aot_resume_pc = pc & 0xFFFFFF;
  g_aot_resume_armed = 1;
  g_aot_resume_entry_s = entry_s;
  g_aot_resume_hrv = hrv;
}

bool cpu_take_aot_resume(uint32_t *pc, uint16_t *entry_s, uint8_t *hrv) {
  if (!g_aot_resume_armed) return false;
  if (pc) *pc = g_aot_resume_pc;
  if (entry_s) *entry_s = g_aot_resume_entry_s;
  if (hrv) *hrv = g_aot_resume_hrv;
  // The push recorded the hrv current at that moment; the resumed routine needs the one from its
  // original entry. Its frame therefore has to be on the stack before this call.
  if (g_ovrane_stack_top > 0) g_cpu_entry_hrv[g_ovrane_stack_top - 1] = g_aot_resume_hrv;
  g_aot_resume_pc = 0;
  // Disarming makes the resume one-shot; the entry S and hrv left behind are not handed out until
  // the next arm sets them again.
  g_aot_resume_armed = 0;
  return true;
}

static void clear_guest_context() {
  // Zeroing the top is enough to drop all frames. An armed resume is not touched here, so callers
  // that need it gone clear it themselves.
  g_tailcall_context_valid = 0;
  g_ovrane_stack_top = 0;
  g_ovrane_stack_overflow = 0;
  g_interrupt_context_depth = 0;
}

// The frames are gone for good: a write-log scope opened by one of them
// would otherwise stay open and swallow every later write.
static void close_abandoned_wlog_scope() {
  if (g_wlog_aot_slot < 0) return;
  g_wlog_aot_slot = -1;
  wlog_scope_exit();
}

void cpu_guest_scope_unwind() {
  clear_guest_context();
  close_abandoned_wlog_scope();
}

// ---------------------------------------------------------------------------
// Resolvers
// ---------------------------------------------------------------------------

namespace {

// Filter for the ancestor trace: up to 16 name fragments of at most 63 characters, and a frame
// range in which last = 0 means no upper end.
struct AncestorTrap {
  char fragments[16][64];
  int count = 0;
  int first = 0, last = 0;
};

const AncestorTrap &ancestor_trap() {
  static AncestorTrap t;
  // The environment is read on the first call only; later changes to it have no effect.
  static bool read;
  if (!read) {
    read = true;
    const char *list = std::getenv("DIDEDIRORO_TRAP_ANCESTOR");
    // Empty items are skipped: "ab,,cd" gives lengths 2, 0 and 2 and stores two fragments.
    for (const char *p = list; p && *p && t.count < 16;) {
      const char *comma = std::strchr(p, ',');
      size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
      if (len > 0) {
        size_t n = len < 63 ? len : 63;
        std::memcpy(t.fragments[t.count], p, n);
        t.fragments[t.count][n] = 0;
        t.count++;
      }
      if (!comma) break;
      p = comma + 1;
    }
    const char *frames = std::getenv("DIDEDIRORO_TRAP_ANCESTOR_FRAMES");
    // Both numbers are required. "100-200" limits the trace to those frames and "100-0" starts at
    // 100 with no end, while "100" alone fails to parse and falls back to 0-0, which covers every
    // frame.
    if (!frames || std::sscanf(frames, "%d-%d", &t.first, &t.last) != 2) t.first = t.last = 0;
  }
  return t;
}

void maybe_trap_ancestor(uint16_t ret_s, int answer) {
  const AncestorTrap &t = ancestor_trap();
  if (t.count == 0) return;
  int f = static_cast<int>(snes_frame_counter);
  if (f < t.first || (t.last != 0 && f > t.last)) return;
  // One fragment found anywhere in one live frame's name is enough. The trace only prints; the
  // resolver's answer is already fixed.
  bool named = false;
  for (int i = 0; i < g_ovrane_stack_top && !named; i++)
    for (int k = 0; k < t.count && !named; k++)
      named = g_ovrane_stack[i] && std::strstr(g_ovrane_stack[i], t.fragments[k]);
  if (!named) return;
  std::fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", f, ret_s, g_ovrane_stack_top, answer);
  ovrane_dump_frame_array(stderr, ret_s);
}

// 1 plus the call-entered frames from i + 2 to the top: each of them consumes
// one count on the way back to frame i + 1, which then returns normally into i.
int skip_from(int i, int n) {
  int skip = 1;
  // With n = 5 and i = 1 this visits frames 3 and 4; if frame 4 is tail-called, only frame 3 adds
  // one and the result is 2.
  for (int j = i + 2; j < n; j++)
    if (!g_cpu_entry_tailcall[j]) skip++;
  return skip;
}

}  // namespace

// Turns a guest return to an outer caller into an unwind count: it looks for the frame whose entry
// S equals ret_s and counts the frames between. -1 means no frame matches.
int cpu_resolve_ancestor_skip(uint16_t ret_s) {
  int n = g_ovrane_stack_top;
  int answer = -1;
  if (n >= 2 && n <= kOvraneStackCap) {
    // Starts below the top because the top frame is the one returning. The search runs inward to
    // outward, so the nearest frame wins when two share an S. With entry S values $1FF0, $1FE0,
    // $1FD0 and ret_s $1FF0, i is 0 and the answer is 2.
    for (int i = n - 2; i >= 0; i--) {
      if (g_cpu_entry_s_valid[i] && g_cpu_entry_s[i] == ret_s) {
        answer = skip_from(i, n);
        break;
      }
    }
  }
  maybe_trap_ancestor(ret_s, answer);
  return answer;
}

// Asked after an interpreter fallback returned with S off its own frame.  The
// code that returned has no shadow frame: the top frame is the fallback's
// caller, which passes the count on minus one itself.  So the top frame is a
// candidate too, and every call-entered frame above the one left counts.
int cpu_resolve_post_return_skip(uint16_t s_after) {
  int n = g_ovrane_stack_top;
  if (n < 2 || n > kOvraneStackCap) return -1;
  for (int i = n - 1; i >= 0; i--) {
    // S as it stands once frame i has returned and its return address is pulled: entry S $1FF0
    // with a 3-byte address gives $1FF3. The cast wraps the sum to 16 bits like the register.
    uint16_t after = static_cast<uint16_t>(g_cpu_entry_s[i] + g_cpu_entry_return_frame[i]);
    if (!g_cpu_entry_s_valid[i] || after != s_after) continue;
    // Passing i - 1 makes the count start at frame i + 1, so a match on the top frame gives 1.
    return skip_from(i - 1, n);  // 1 plus the call-entered frames above frame i
  }
  return -1;
}

// Drops a dispatch that has no known target by making the guest stack look as if the routine had
// returned: S becomes the entry value plus the return address, $1FFC with hrv 3 giving $1FFF. The
// result 0 is a normal return to the translated caller.
int cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  uint16_t s;
  if (hrv == 1) {
    static bool s_legacy_told;
    if (!s_legacy_told) {
      s_legacy_told = true;
      std::fprintf(stderr,
                   "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
                   "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry "
                   "baseline only\n",
                   site & 0xFFFFFF, cpu->S, entry_s);
    }
    s = entry_s;
    // Clears the flag value 1 so that the report does not show it as a one-byte return address.
    hrv = 0;
  } else {
    s = static_cast<uint16_t>(entry_s + hrv);
  }
  // Counts each call, including those that find the site table full.
  g_unresolved_abandon_total++;
  // Masked before the search so that equal 24-bit addresses share one row.
  site &= 0xFFFFFF;
  UnresolvedAbandonSite *row = nullptr;
  for (int i = 0; i < g_unresolved_abandon_count; i++)
    if (g_unresolved_abandons[i].site == site) row = &g_unresolved_abandons[i];
  if (!row) {
    if (g_unresolved_abandon_count >= kUnresolvedAbandonCap) {
      // A full table loses only the per-site detail; S is still restored below.
      g_unresolved_abandon_overflow++;
    } else {
      // The new row starts with 0 hits because the shared update below counts this first one.
      row = &g_unresolved_abandons[g_unresolved_abandon_count++];
      *row = {site, 0, snes_frame_counter, snes_frame_counter, 0};
      std::fprintf(stderr,
                   "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side "
                   "effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
                   site, static_cast<int>(snes_frame_counter), entry_s, hrv);
    }
  }
  if (row) {
    row->hits++;
    row->last_frame = snes_frame_counter;
    row->last_hrv = hrv;
  }
  cpu->S = s;
  return 0;
}

void CpuUnresolvedAbandonDumpJsonTo(PlatOut *o) {
  plat_out_str(o, "  \"unresolved_abandons\": {\n    \"total_hits\": ");
  plat_out_u64(o, g_unresolved_abandon_total);
  plat_out_str(o, ",\n    \"distinct_sites\": ");
  plat_out_i64(o, g_unresolved_abandon_count);
  plat_out_str(o, ",\n    \"overflowed_hits\": ");
  plat_out_u64(o, g_unresolved_abandon_overflow);
  plat_out_str(o, ",\n    \"sites\": [");
  for (int i = 0; i < g_unresolved_abandon_count; i++) {
    const UnresolvedAbandonSite &r = g_unresolved_abandons[i];
    // The separator goes before each row except the first, so the list has no trailing comma and
    // an empty table still gives valid JSON.
    plat_out_str(o, i == 0 ? "\n      {\"site\": \"0x" : ",\n      {\"site\": \"0x");
    plat_out_hex(o, r.site, 6, 1);
    plat_out_str(o, "\", \"hits\": ");
    plat_out_u64(o, r.hits);
    plat_out_str(o, ", \"first_frame\": ");
    plat_out_i64(o, static_cast<int32_t>(r.first_frame));
    plat_out_str(o, ", \"last_frame\": ");
    plat_out_i64(o, static_cast<int32_t>(r.last_frame));
    plat_out_str(o, ", \"last_hrv\": ");
    plat_out_u64(o, r.last_hrv);
    plat_out_str(o, "}");
  }
  plat_out_str(o, "\n    ]\n  },\n");
}

void CpuUnresolvedAbandonDumpJson(FILE *f) { plat_out_to_file(f, CpuUnresolvedAbandonDumpJsonTo); }

// ---------------------------------------------------------------------------
// Host context
// ---------------------------------------------------------------------------

namespace {

// The whole guest context, kept on the caller's stack while a host callback runs.
struct GuestContext {
  const char *names[kOvraneStackCap];
  uint16_t entry_s[kOvraneStackCap];
  uint8_t hrv[kOvraneStackCap], ret_frame[kOvraneStackCap], s_valid[kOvraneStackCap], tail[kOvraneStackCap];
  int top, overflow;
  const char *last_func;
  int popped_top, wlog_slot;
  TailcallContext tailcall;
  int interrupt_depth;
  uint32_t resume_pc;
  uint8_t resume_armed;
  uint16_t resume_entry_s;
  uint8_t resume_hrv;
  uint8_t host_return_valid;
};

void save_guest_context(GuestContext *g, const CpuState *cpu) {
  // Copies whole arrays, stale slots included. Each field saved here needs its counterpart in
  // restore_guest_context, or a host callback's changes leak into the interrupted guest code.
  std::memcpy(g->names, g_ovrane_stack, sizeof g->names);
  std::memcpy(g->entry_s, g_cpu_entry_s, sizeof g->entry_s);
  std::memcpy(g->hrv, g_cpu_entry_hrv, sizeof g->hrv);
  std::memcpy(g->ret_frame, g_cpu_entry_return_frame, sizeof g->ret_frame);
  std::memcpy(g->s_valid, g_cpu_entry_s_valid, sizeof g->s_valid);
  std::memcpy(g->tail, g_cpu_entry_tailcall, sizeof g->tail);
  g->top = g_ovrane_stack_top;
  g->overflow = g_ovrane_stack_overflow;
  g->last_func = g_last_ovrane_func;
  g->popped_top = g_ovrane_yield_popped_top;
  g->wlog_slot = g_wlog_aot_slot;
  cpu_tailcall_context_save(&g->tailcall);
  g->interrupt_depth = g_interrupt_context_depth;
  g->resume_pc = g_aot_resume_pc;
  g->resume_armed = g_aot_resume_armed;
  g->resume_entry_s = g_aot_resume_entry_s;
  g->resume_hrv = g_aot_resume_hrv;
  g->host_return_valid = cpu->host_return_valid;
}

void restore_guest_context(const GuestContext *g, CpuState *cpu) {
  std::memcpy(g_ovrane_stack, g->names, sizeof g->names);
  std::memcpy(g_cpu_entry_s, g->entry_s, sizeof g->entry_s);
  std::memcpy(g_cpu_entry_hrv, g->hrv, sizeof g->hrv);
  std::memcpy(g_cpu_entry_return_frame, g->ret_frame, sizeof g->ret_frame);
  std::memcpy(g_cpu_entry_s_valid, g->s_valid, sizeof g->s_valid);
  std::memcpy(g_cpu_entry_tailcall, g->tail, sizeof g->tail);
  g_ovrane_stack_top = g->top;
  g_ovrane_stack_overflow = g->overflow;
  g_last_ovrane_func = g->last_func;
  g_ovrane_yield_popped_top = g->popped_top;
  g_wlog_aot_slot = g->wlog_slot;
  cpu_tailcall_context_restore(&g->tailcall);
  g_interrupt_context_depth = g->interrupt_depth;
  g_aot_resume_pc = g->resume_pc;
  g_aot_resume_armed = g->resume_armed;
  g_aot_resume_entry_s = g->resume_entry_s;
  g_aot_resume_hrv = g->resume_hrv;
  cpu->host_return_valid = g->host_return_valid;
}

}  // namespace

// Runs fn on an empty guest context, so that guest calls it makes cannot match or unwind the
// interrupted frames. The saved copy is a local, which lets these calls nest; the restore happens
// only if fn returns normally.
void cpu_with_host_context(CpuState *cpu, void (*fn)(void *), void *user_data) {
  GuestContext saved;
  save_guest_context(&saved, cpu);
  clear_guest_context();
  g_ovrane_yield_popped_top = -1;
  // The slot is set aside without closing the scope, which still belongs to a saved frame; the
  // restore gives that frame its slot number back.
  g_wlog_aot_slot = -1;
  g_last_ovrane_func = "(host)";
  g_aot_resume_pc = 0;
  g_aot_resume_armed = 0;
  cpu->host_return_valid = 0;
  if (fn) fn(user_data);
  // The restore would silently overwrite any leftover call, tail-call, interrupt or resume state,
  // so an unbalanced callback ends the process here instead.
  if (g_tailcall_context_valid || g_ovrane_stack_top != 0 || g_interrupt_context_depth != 0 || g_aot_resume_armed) {
    std::fprintf(stderr, "[cpu] host context returned with an unfinished guest call\n");
    std::abort();
  }
  restore_guest_context(&saved, cpu);
}

// ---------------------------------------------------------------------------
// Frame watchdog
// ---------------------------------------------------------------------------

// Wall time, not process CPU time: a hung frame that sleeps or waits on a
// lock must still be cut after its seconds of real time.
static uint64_t monotonic_ms() {
  if (s_watchdog_clock) return s_watchdog_clock();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345; the nanosecond part is truncated to whole milliseconds.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// 0 selects the default of 5000 instead of a watchdog that trips almost at once.
void WatchdogSetTimeoutMs(uint32_t ms) { s_watchdog_timeout_ms = ms ? ms : 5000; }
void WatchdogSetClockForTest(uint64_t (*now_ms)()) { s_watchdog_clock = now_ms; }

void WatchdogFrameStart() {
  g_frame_start_clock = monotonic_ms();
  g_watchdog_enabled = 1;
  g_watchdog_counter = 0;
  s_watchdog_calls = 0;
  // The trip flag lasts only until the next frame start, so it has to be read before then.
  g_watchdog_tripped = 0;
  // Guest frames do not carry over: each frame begins with an empty shadow stack and no open
  // write-log scope.
  cpu_guest_scope_unwind();
}

void WatchdogFrameEnd() { g_watchdog_enabled = 0; }

void WatchdogCheck() {
  // The checkpoint comes before every early return, so it runs even when the watchdog is off.
  RtlGuestScopeCheckpoint();
  // An active guest scope skips both the charge refresh and the timing below.
  if (RtlGuestScopeActive()) return;
  snes_refresh_charge();
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  s_watchdog_calls++;
  // The clock is read once per 10000 calls to keep this cheap. A frame is therefore cut at the
  // first such call past the timeout, and a loop that never calls this function is not cut.
  if (++g_watchdog_counter < 10000) return;
  g_watchdog_counter = 0;
  uint64_t elapsed = monotonic_ms() - g_frame_start_clock;
  // Exactly the timeout still passes: with 5000 ms the frame trips from 5001 on.
  if (elapsed <= s_watchdog_timeout_ms) return;

  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\n"
               "Call stack (most recent first):\n",
               static_cast<int>(snes_frame_counter), static_cast<double>(elapsed) / 1000.0,
               g_cpu.ram ? g_cpu.ram[0x100] : 0, static_cast<int>(s_watchdog_calls));
  if (g_ovrane_stack_top == 0) {
    std::fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_last_ovrane_func ? g_last_ovrane_func : "?");
  } else {
    for (int i = g_ovrane_stack_top - 1, k = 0; i >= 0; i--, k++)
      std::fprintf(stderr, "  [%d] %s\n", k, g_ovrane_stack[i] ? g_ovrane_stack[i] : "?");
  }
  std::fprintf(stderr, "\n");
  OvraneStackBalDumpStderr();

  g_watchdog_tripped = 1;
  // Stays off until WatchdogFrameStart, so the rest of the cut frame cannot trip again.
  g_watchdog_enabled = 0;
  // The native frames the jump abandons never run their exits: put the
  // guest context and the bridge's brackets back to a clean frame start so
  // the rest of this frame and the next one see no half-open run.
  cpu_guest_scope_unwind();
  // The unwind leaves the last name and an armed resume alone; a resume kept here would be taken
  // by an unrelated routine later.
  g_last_ovrane_func = "(none)";
  g_aot_resume_pc = 0;
  g_aot_resume_armed = 0;
  interp_bridge_watchdog_abandon();
  // Must come last, since nothing after it runs. The matching setjmp returns 1.
  longjmp(g_watchdog_jmp, 1);
}
