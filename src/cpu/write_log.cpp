// Scoped and address-range write logs of the guest CPU bus.
#include "cpu/write_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "cpu/cpu_bus.h"
#include "cpu/guest_stack.h"
#include "cpu/interp_bridge.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "util/log_file.h"

uint8_t g_wlog_gate = 1;  // the first write reads the address-range settings
InterpRecentDumpHook *g_interp_recent_dump_hook;

// ---------------------------------------------------------------------------
// Scoped log
// ---------------------------------------------------------------------------

namespace {

struct ScopeLog {
  bool configured;
  FILE *file;
  int max_calls;
  int logged;  // scopes with writes, closed
  const char *prefix;
  size_t prefix_len;
  bool open;
  bool wrote;
  char name[80];
  uint16_t a, x, y;
  uint8_t m, xf, db, pb;
};
ScopeLog s_scope;

struct AddrLog {
  bool configured;
  bool on;
  FILE *file;
  uint32_t lo, hi;
  long long cap;
  long long count;
  bool state;
  bool halt_on;
  uint32_t halt_offset;
  uint32_t halt_min;
};
AddrLog s_addr;

void update_gate() { g_wlog_gate = !s_addr.configured || s_addr.on || s_scope.open; }

void scope_configure() {
  if (s_scope.configured) return;
  s_scope.configured = true;
  s_scope.max_calls = 3;
  if (const char *mc = std::getenv("DIDEDIRORO_WLOG_MAXCALLS")) {
    char *end;
    long v = std::strtol(mc, &end, 10);
    if (end != mc) s_scope.max_calls = v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
  }
  const char *p = std::getenv("DIDEDIRORO_WLOG_FUNC_PREFIX");
  s_scope.prefix = p ? p : "vram_payload_handler_M";
  s_scope.prefix_len = std::strlen(s_scope.prefix);
  if (const char *path = platform_env_path("DIDEDIRORO_WLOG")) {
    if (path[0]) {
      s_scope.file = log_file_open("wlog", path, 0);  // a failure is told and fails the run
    }
  }
}

void scope_line(uint8_t bank, uint16_t off, uint16_t value, int width) {
  FILE *f = s_scope.file;
  if (!s_scope.wrote) {
    s_scope.wrote = true;
    std::fprintf(f, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", s_scope.logged, s_scope.name,
                 s_scope.a, s_scope.x, s_scope.y, s_scope.m, s_scope.xf, s_scope.db, s_scope.pb);
  }
  std::fprintf(f, "%02X:%04X=%0*X w%d\n", bank, off, width * 2, value, width);
}

}  // namespace

bool wlog_scope_available() {
  if (!s_scope.configured) scope_configure();
  return s_scope.file && s_scope.logged < s_scope.max_calls;
}

bool wlog_scope_name_matches(const char *name) {
  if (!s_scope.configured) scope_configure();
  return name && std::strncmp(name, s_scope.prefix, s_scope.prefix_len) == 0;
}

int wlog_scope_enter(const char *name) {
  if (s_scope.open || !wlog_scope_available()) return 0;
  const CpuState &c = g_cpu;
  std::snprintf(s_scope.name, sizeof s_scope.name, "%.79s", name ? name : "?");
  s_scope.a = c.A;
  s_scope.x = c.X;
  s_scope.y = c.Y;
  s_scope.m = c.flag_m;
  s_scope.xf = c.flag_x;
  s_scope.db = c.DB;
  s_scope.pb = c.PB;
  s_scope.open = true;
  s_scope.wrote = false;
  update_gate();
  return 1;
}

void wlog_scope_exit() {
  if (!s_scope.open) return;
  s_scope.open = false;
  if (s_scope.wrote) {
    const CpuState &c = g_cpu;
    std::fprintf(s_scope.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope.logged, c.A, c.X, c.Y,
                 c.flag_m, c.flag_x, c.DB);
    std::fflush(s_scope.file);
    s_scope.logged++;
  }
  s_scope.wrote = false;
  update_gate();
}

// ---------------------------------------------------------------------------
// Address-range log
// ---------------------------------------------------------------------------

void wlog_addr_lazy() {
  if (s_addr.configured) return;
  s_addr.configured = true;
  s_addr.cap = 2000000;
  if (const char *cap = std::getenv("DIDEDIRORO_WLOG_ADDR_CAP")) {
    char *end;
    long long v = std::strtoll(cap, &end, 0);
    if (end != cap) s_addr.cap = v;
  }
  s_addr.state = std::getenv("DIDEDIRORO_WLOG_STATE") != nullptr;
  if (const char *halt = std::getenv("DIDEDIRORO_WLOG_ADDR_HALT")) {
    unsigned off, min;
    if (std::sscanf(halt, "%x:%x", &off, &min) == 2) {
      s_addr.halt_on = true;
      s_addr.halt_offset = off;
      s_addr.halt_min = min;
    }
  }
  if (const char *spec = std::getenv("DIDEDIRORO_WLOG_ADDR")) {
    // The path is the rest of the value, whole: a name cut to a buffer
    // would write a file nobody named.
    unsigned lo, hi;
    int at = -1;
    if (std::sscanf(spec, "%x:%x:%n", &lo, &hi, &at) == 2 && at > 0 && spec[at] && spec[at] != '\n') {
      const char *path = spec + at;
      s_addr.file = log_file_open("wlog_addr", path, 0);  // a failure is told and fails the run
      if (s_addr.file) {
        std::setvbuf(s_addr.file, nullptr, _IONBF, 0);
        s_addr.lo = lo;
        s_addr.hi = hi;
        s_addr.on = s_addr.cap > 0;
      }
    }
  }
  update_gate();
}

// Counts one write against the cap; false once the cap is spent.  The log
// then stops asking to see writes at all.
static bool addr_take() {
  if (s_addr.count >= s_addr.cap) return false;
  if (++s_addr.count >= s_addr.cap) {
    s_addr.on = false;
    update_gate();
  }
  return true;
}

static bool addr_in_range(uint16_t off, int width) {
  if (off >= s_addr.lo && off <= s_addr.hi) return true;
  // A word store whose high byte lands in the range changes it too.
  uint16_t off2 = static_cast<uint16_t>(off + 1);
  return width == 2 && off2 >= s_addr.lo && off2 <= s_addr.hi;
}

// WRAM offset a byte at bank:offset lands on, or -1 for other targets.
static int32_t wram_offset_of(uint8_t bank, uint16_t off) {
  if ((bank & 0xFE) == 0x7E) return static_cast<int32_t>(uint32_t(bank & 1) << 16 | off);
  if (!(bank & 0x40) && off < 0x2000) return off;
  return -1;
}

static void halt_check(uint8_t bank, uint16_t off, uint16_t value, int width) {
  int32_t at = wram_offset_of(bank, off);
  uint8_t byte = static_cast<uint8_t>(value);
  if (at != static_cast<int32_t>(s_addr.halt_offset) && width == 2) {
    // The high byte stays in the bank; at the low mirror's end it leaves WRAM.
    at = wram_offset_of(bank, static_cast<uint16_t>(off + 1));
    byte = static_cast<uint8_t>(value >> 8);
  }
  if (at < 0 || at != static_cast<int32_t>(s_addr.halt_offset) || byte < s_addr.halt_min) return;
  const char *func = g_last_ovrane_func ? g_last_ovrane_func : "?";
  std::fprintf(stderr,
               "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for "
               "post-mortem\n",
               byte, static_cast<unsigned long>(at), static_cast<int>(snes_frame_counter), func, g_interp_wlog_pc24);
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  std::fflush(nullptr);
  std::exit(kWlogHaltExitStatus);
}

// A direct-page byte as hex, read only where reading has no effect: WRAM
// and plain ROM.  I/O registers ($4210 and $4211 clear on a read, $2180
// moves its port), coprocessor windows and open bus show "--"; the
// diagnostic must not change the run it watches.
static void dp_byte(CpuState *c, unsigned d, char *out) {
  uint16_t off = static_cast<uint16_t>(c->D + d);
  int32_t at = wram_offset_of(0, off);
  uint8_t v = 0;
  bool seen = at >= 0;
  if (seen) {
    v = c->ram[at];
  } else {
    // The plain ROM read drives the bus as a fetch would; the dump puts
    // the open-bus byte and the bus address back.
    uint8_t open_bus = c->open_bus;
    Cart *cart = g_snes ? g_snes->cart : nullptr;
    uint32_t bus_address = cart ? cart->cpuBusAddress : 0;
    seen = cpu_read8_plain_rom(c, 0, off, &v) != 0;
    c->open_bus = open_bus;
    if (cart) cart->cpuBusAddress = bus_address;
  }
  if (seen) {
    std::snprintf(out, 3, "%02X", v);
  } else {
    std::memcpy(out, "--", 3);
  }
}

static void state_dump(FILE *f) {
  CpuState *c = &g_cpu;
  // p34 is the long pointer at D+$34 (bank at D+$36), the p..  words are
  // the pairs at D+n, D+n+1 printed high byte first.
  static const struct {
    const char *name;
    uint8_t d[3];
    int bytes;
  } kFields[] = {{"p34", {0x36, 0x35, 0x34}, 3}, {"p38", {0x39, 0x38}, 2}, {"p3C", {0x3D, 0x3C}, 2},
                 {"p3E", {0x3F, 0x3E}, 2},       {"p42", {0x42}, 1},       {"p46", {0x46}, 1},
                 {"p4A", {0x4A}, 1},             {"p4E", {0x4E}, 1},       {"p52", {0x52}, 1},
                 {"p53", {0x53}, 1},             {"p54", {0x55, 0x54}, 2}, {"p56", {0x56}, 1},
                 {"p57", {0x57}, 1}};
  std::fprintf(f, " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X", c->A, c->X, c->Y, c->S, c->D,
               c->DB, c->flag_m, c->flag_x, g_interp_wlog_pc24);
  for (const auto &field : kFields) {
    char text[7] = {};
    for (int i = 0; i < field.bytes; i++) dp_byte(c, field.d[i], text + 2 * i);
    std::fprintf(f, " %s=%s", field.name, text);
  }
}

void wlog_addr_note_via(uint8_t bank, uint16_t off, uint16_t value, int width, const char *via) {
  FILE *f = s_addr.file;
  if (!f) return;
  const char *func = g_last_ovrane_func ? g_last_ovrane_func : "?";
  std::fprintf(f, "f%-6d %02X:%04X=%0*X w%d %s%s%s", static_cast<int>(snes_frame_counter), bank, off, width * 2,
               value, width, func, via ? " via=" : "", via ? via : "");
  if (s_addr.state) state_dump(f);
  std::fputc('\n', f);
  if (s_addr.halt_on) halt_check(bank, off, value, width);
}

void wlog_addr_note_direct(uint32_t wram_offset, uint8_t value, const char *via) {
  if (!s_addr.configured) wlog_addr_lazy();
  uint16_t off = static_cast<uint16_t>(wram_offset);
  if (!s_addr.on || !addr_in_range(off, 1) || !addr_take()) return;
  wlog_addr_note_via(static_cast<uint8_t>(0x7E | ((wram_offset >> 16) & 1)), off, value, 1, via);
}

void wlog_note_cpu_write(uint8_t bank, uint16_t off, uint16_t value, int width) {
  if (!s_addr.configured) wlog_addr_lazy();
  if (s_scope.open) scope_line(bank, off, value, width);
  if (s_addr.on && addr_in_range(off, width) && addr_take()) wlog_addr_note_via(bank, off, value, width, nullptr);
}
