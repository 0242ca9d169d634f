// The automation script: loader, button lists, byte texts and the tick.
//
// The tick keeps the index of the current entry, a phase (waiting for the
// entry's delay, or running it) and the frame counter of that phase.
// Immediate entries (conditions, dumps, commands, turbo, quit) finish in the
// iteration that runs them, and the next entry may follow in the same
// iteration; timed entries (presses, pokes, state actions) act on each of
// their frames and spend one more iteration returning 0 as they end.
#include "host/host_script.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "host/config.h"
#include "host/host_commands.h"
#include "host/host_descriptor.h"
#include "host/host_local.h"
#include "host/host_renderer.h"
#include "host/host_neighbours.h"
#include "machine/joypad.h"
#include "machine/rtl.h"
#include "machine/save_slots.h"
#include "machine/snapshot.h"
#include "machine/snes.h"
#include "machine/neighbours.h"
#include "platform/fs.h"
#include "host/host_loop.h"
#include "host/host_services.h"
#include "host/host_gl.h"
#include "diagnostics/state_dump.h"
#include "util/text_util.h"

namespace {

constexpr uint32_t kWram = 0x20000;
constexpr int kDefaultTimeout = 36000;
constexpr size_t kLineMax = 255;  // characters of a line, without its line break
constexpr size_t kDumpNameMax = 63;
// Frames a screenshot the script asked for may take to reach the presenter
// (a turbo run presents every 16th frame) before the run gives up on it.
constexpr int32_t kScreenshotWaitFrames = 60;

enum Kind : uint8_t {
  kPress,
  kTurbo,
  kCommand,
  kQuit,
  kDump,
  kUntil,
  kLoadState,
  kSaveState,
  kReset,
  kForcePoke,
  kPoke,
};

struct Entry {
  int32_t delay;   // frames before the entry runs
  Kind kind;
  int32_t length;  // frames a timed entry acts
  uint32_t mask;   // press
  int32_t value;   // turbo on/off, command id, slot, condition value
  uint32_t offset; // condition and pokes
  uint8_t width;   // condition: 1 or 2 bytes
  bool equal;      // condition: "==" (else "!=")
  int32_t timeout;
  int32_t waited;
  uint8_t *bytes;  // pokes (owned)
  uint32_t count;
  char *name;      // dump (owned): most entries have none, so it is not held in each
};

struct ForcedPoke {
  uint32_t offset;
  uint8_t *bytes;  // owned by the entry that added it
  uint32_t count;
};

Entry *s_entries;
int s_count, s_capacity;
int s_index;
bool s_running;     // phase: running (else waiting)
int32_t s_counter;
uint32_t s_controllers;
ForcedPoke *s_forced;
int s_forced_count, s_forced_capacity;
bool s_failed, s_quitting;
char s_failure[4608];  // why the script failed: the run's exit reason (room for a whole path)
// A screenshot the script asked for that the presenter has not yet taken,
// and the ticks since it was asked for.
bool s_shot_pending;
int32_t s_shot_waited;

bool append(const Entry &e) {
  if (s_count == s_capacity) {
    int cap = s_capacity ? s_capacity * 2 : 64;
    void *p = realloc(s_entries, sizeof(Entry) * size_t(cap));
    if (!p) return false;
    s_entries = static_cast<Entry *>(p);
    s_capacity = cap;
  }
  s_entries[s_count++] = e;
  return true;
}

void write_wram(uint32_t offset, const uint8_t *bytes, size_t count) {
  if (!bytes || count < 1 || offset > kWram || count > kWram - offset) return;
  memcpy(g_ram + offset, bytes, count);
}

// Whitespace-separated words of a line; at most `max`.
int split_words(char *line, char **words, int max) {
  int n = 0;
  char *p = line;
  while (n < max) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) break;
    words[n++] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
    if (*p) *p++ = 0;
  }
  return n;
}

// A whole hexadecimal number (no sign, no prefix needed), else false.
bool parse_hex(const char *text, uint32_t *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  unsigned long v = strtoul(text, &end, 16);
  if (*end || text[0] == '-' || text[0] == '+' || v > 0xFFFFFFFFul) return false;
  *out = uint32_t(v);
  return true;
}

// A frame count: decimal digits only, at most INT32_MAX.  Script files come
// from outside, so a sign, a stray character or an overflowing value is
// refused rather than read as whatever atoi makes of it.
bool parse_frames(const char *text, int32_t *out) {
  if (!text || !*text) return false;
  int64_t v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return false;
  }
  *out = int32_t(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where a button list names something that is no button: the first such
// name, and whether it is reported at once (ParseButtonMask) or left to
// the loader, which names the line.
struct UnknownButton {
  bool quiet;
  char name[32];
};

uint32_t button_mask(const char *text, UnknownButton *unknown);

// One name, or "p1:"/"p2:" and a name.
uint32_t parse_button_name(const char *name, UnknownButton *unknown) {
  if (!strncmp(name, "p1:", 3)) return button_mask(name + 3, unknown) & 0xFFF;
  if (!strncmp(name, "p2:", 3)) return (button_mask(name + 3, unknown) & 0xFFF) << 12;
  static const struct {
    const char *name;
    uint32_t bit;
  } kNames[] = {{"start", 8}, {"select", 4}, {"up", 16},  {"down", 32}, {"left", 64}, {"right", 128},
                {"a", 256},   {"b", 1},      {"x", 512},  {"y", 2},     {"l", 1024},  {"r", 2048}};
  for (const auto &n : kNames)
    if (!strcmp(name, n.name)) return n.bit;
  if (!unknown->quiet) fprintf(stderr, "script: unknown button '%s'\n", QuotedLine(name).c_str());
  if (!unknown->name[0]) snprintf(unknown->name, sizeof unknown->name, "%s", name);
  return 0;
}

uint32_t button_mask(const char *text, UnknownButton *unknown) {
  if (!text) return 0;
  if (!strpbrk(text, "+,|")) return parse_button_name(text, unknown);
  uint32_t mask = 0;
  const char *p = text;
  while (*p) {
    size_t len = strcspn(p, "+,|");
    if (len == 0 || len >= 32) return 0;
    char part[32];
    memcpy(part, p, len);
    part[len] = 0;
    mask |= parse_button_name(part, unknown);
    p += len;
    if (*p) p++;  // a separator at the very end ends the list
  }
  return mask;
}

// A line the loader cannot read: told once, with its number (and why,
// where the line alone does not show it), and nothing of it runs.
void refuse_line(const char *cmd, int number, const char *raw, const char *why = nullptr) {
  fprintf(stderr, "script: bad %s line %d: %s%s%s\n", QuotedLine(cmd).c_str(), number, QuotedLine(raw).c_str(),
          why ? ": " : "", why ? why : "");
}

// Fails the script; the first failure's reason is the one the run ends with.
__attribute__((format(printf, 1, 2))) void fail_script(const char *why, ...) {
  if (!s_failed) {
    va_list ap;
    va_start(ap, why);
    vsnprintf(s_failure, sizeof s_failure, why, ap);
    va_end(ap);
  }
  s_failed = true;
  s_quitting = true;
}

// A step that failed as it ran: told with the script's progress lines, and
// the run ends with it as its reason.
__attribute__((format(printf, 1, 2))) void fail_step(const char *what, ...) {
  char text[sizeof s_failure - 8];
  va_list ap;
  va_start(ap, what);
  vsnprintf(text, sizeof text, what, ap);
  va_end(ap);
  printf("script f=%u %s\n", snes_frame_counter, text);
  fail_script("script %s", text);
}

// A decimal number with an optional sign, the whole word, inside the
// int32 range (the bound of every count); false for anything else.
bool parse_signed(const char *text, int32_t *out) {
  if (!text || !*text) return false;
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (*end || end == text || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
  *out = int32_t(v);
  return true;
}

// Why a dump cannot take this name, or null when it can.  The name is
// the stem of files inside the dump folder, so it may not reach into
// another folder or climb out of it.
const char *dump_name_problem(const char *name) {
  if (!*name) return "a dump needs a name";
  if (strlen(name) > 63) return "a dump name is at most 63 characters";
  if (strchr(name, '/')) return "a dump name cannot hold '/'";
  if (strchr(name, '\\')) return "a dump name cannot hold '\\'";
  if (!strcmp(name, ".") || !strcmp(name, "..")) return "a dump name cannot be '.' or '..'";
  return nullptr;
}

// Turns line `number` into an entry; false when it makes none.  `delay` is
// the pending wait, updated by "wait".
bool parse_line(const char *raw, int number, int32_t *delay, Entry *e) {
  char line[256];
  snprintf(line, sizeof line, "%s", raw);
  if (char *hash = strchr(line, '#')) *hash = 0;
  char *w[6] = {};
  int n = split_words(line, w, 6);
  if (n == 0) return false;
  const char *cmd = w[0];
  const char *arg = n > 1 ? w[1] : "";
  memset(e, 0, sizeof *e);
  e->delay = *delay;
  e->length = 1;
  // A word past those a command takes is no part of it ("poke 10 12 34"
  // would poke one byte): the line is not what was meant, so nothing of it
  // runs.  A turbo, renderer or dump line fails the script as any other
  // bad one of those does.
  static const struct {
    const char *cmd;
    int words;
    bool fails;  // a bad line of it fails the script (told by its branch)
  } kWords[] = {{"wait", 2, false},      {"turbo", 2, true},     {"screenshot", 1, false}, {"renderer", 2, true},
                {"loadstate", 2, false}, {"savestate", 2, false}, {"reset", 1, false},      {"forcepoke", 3, false},
                {"poke", 3, false},      {"pokefor", 4, false},   {"until", 5, false},      {"until16", 5, false},
                {"dump", 2, true},       {"quit", 1, false},      {"press", 3, false}};
  bool extra = false;
  for (const auto &k : kWords) {
    if (strcmp(cmd, k.cmd)) continue;
    extra = n > k.words;
    if (extra && !k.fails) {
      refuse_line(cmd, number, raw);
      return false;
    }
    break;
  }
  if (!strcmp(cmd, "wait")) {
    int32_t frames;
    if (!parse_frames(arg, &frames)) {
      refuse_line(cmd, number, raw);
      return false;
    }
    // Many long waits stop at the longest delay instead of wrapping.
    *delay = frames > INT32_MAX - *delay ? INT32_MAX : *delay + frames;
    return false;
  }
  if (!strcmp(cmd, "turbo")) {
    if (extra || (strcmp(arg, "on") && strcmp(arg, "off"))) {
      fprintf(stderr, "script: expected 'turbo on' or 'turbo off' on line %d: %s\n", number, QuotedLine(raw).c_str());
      fail_script("script line %d refused: expected 'turbo on' or 'turbo off'", number);
      return false;
    }
    e->kind = kTurbo;
    e->value = !strcmp(arg, "on");
    return true;
  }
  if (!strcmp(cmd, "screenshot")) {
    e->kind = kCommand;
    e->value = kCmd_Screenshot;
    return true;
  }
  if (!strcmp(cmd, "renderer")) {
    if (extra || strcmp(arg, "toggle")) {
      fprintf(stderr, "script: expected 'renderer toggle' on line %d: %s\n", number, QuotedLine(raw).c_str());
      fail_script("script line %d refused: expected 'renderer toggle'", number);
      return false;
    }
    e->kind = kCommand;
    e->value = kCmd_ToggleRenderer;
    return true;
  }
  if (!strcmp(cmd, "loadstate") || !strcmp(cmd, "savestate")) {
    // A slot that is no number would be slot 0, and one past the quick
    // slot another slot (99 was slot 3): either would load or overwrite a
    // state the line does not name.
    int32_t slot = 0;
    if (n > 1 && (!parse_frames(arg, &slot) || slot > int32_t(kQuickSaveSlot))) {
      refuse_line(cmd, number, raw);
      return false;
    }
    e->kind = cmd[0] == 'l' ? kLoadState : kSaveState;
    e->value = slot;
    return true;
  }
  if (!strcmp(cmd, "reset")) {
    e->kind = kReset;
    return true;
  }
  if (!strcmp(cmd, "forcepoke") || !strcmp(cmd, "poke") || !strcmp(cmd, "pokefor")) {
    const bool repeated = !strcmp(cmd, "pokefor");
    uint32_t offset;
    int32_t frames = 1;
    size_t count = 0;
    uint8_t *bytes = nullptr;
    if (n >= 3 && parse_hex(arg, &offset) && (!repeated || n < 4 || parse_signed(w[3], &frames)))
      bytes = ParseHexBytes(offset, w[2], &count);
    if (!bytes) {
      refuse_line(cmd, number, raw);
      return false;
    }
    e->kind = cmd[0] == 'f' ? kForcePoke : kPoke;
    e->offset = offset;
    e->bytes = bytes;
    e->count = uint32_t(count);  // at most 127 bytes: a byte text is at most 255 characters
    if (repeated) e->length = frames < 1 ? 1 : frames;
    return true;
  }
  if (!strcmp(cmd, "until") || !strcmp(cmd, "until16")) {
    uint8_t width = cmd[5] ? 2 : 1;
    uint32_t offset, value;
    int32_t timeout = kDefaultTimeout;
    bool ok = n >= 4 && parse_hex(arg, &offset) && parse_hex(w[3], &value) &&
              (!strcmp(w[2], "==") || !strcmp(w[2], "!=")) && offset <= kWram - width &&
              (n < 5 || parse_frames(w[4], &timeout));
    if (!ok) {
      refuse_line(cmd, number, raw);
      return false;
    }
    // The bytes read can never equal a wider value: such a condition would
    // wait out its time-out (or hold at once with "!=").
    if (value > (width == 1 ? 0xFFu : 0xFFFFu)) {
      refuse_line(cmd, number, raw,
                  width == 1 ? "VALUE is more than one byte (until16 compares two)" : "VALUE is more than two bytes");
      return false;
    }
    e->kind = kUntil;
    e->offset = offset;
    e->width = width;
    e->equal = w[2][0] == '=';
    e->value = int32_t(value);
    e->timeout = timeout;
    return true;
  }
  if (!strcmp(cmd, "dump")) {
    // A name the dump refuses, or one cut to fit, would write no file of
    // that name: the script cannot have the dump it asks for.
    const char *why = extra ? "a dump name is one word" : dump_name_problem(arg);
    if (!why && (strlen(arg) > kDumpNameMax || !snes_state_dump_stem_ok(arg))) why = "a dump cannot take that name";
    if (why) {
      refuse_line(cmd, number, raw, why);
      fail_script("script line %d refused: %s", number, why);
      return false;
    }
    e->kind = kDump;
    e->name = strdup(arg);
    return e->name != nullptr;
  }
  if (!strcmp(cmd, "quit")) {
    e->kind = kQuit;
    return true;
  }
  if (!strcmp(cmd, "press")) {
    int32_t frames = 1;
    UnknownButton unknown = {true, ""};
    uint32_t mask = button_mask(arg, &unknown);
    if (unknown.name[0]) {
      fprintf(stderr, "script: unknown button '%s' on line %d: %s\n", QuotedLine(unknown.name).c_str(), number,
              QuotedLine(raw).c_str());
      return false;
    }
    if (!mask || (n > 2 && !parse_frames(w[2], &frames))) {
      refuse_line(cmd, number, raw);
      return false;
    }
    e->kind = kPress;
    e->mask = mask;
    e->length = frames;
    if (e->mask & 0xFFF) s_controllers |= 1;
    if (e->mask & 0xFFF000) s_controllers |= 2;
    return true;
  }
  fprintf(stderr, "script: unknown command '%s' on line %d\n", QuotedLine(cmd).c_str(), number);
  return false;
}

void next_entry() {
  s_index++;
  s_running = false;
  s_counter = s_index < s_count ? s_entries[s_index].delay : 0;
}

uint32_t frame_no() { return snes_frame_counter; }

// A screenshot is taken by the OpenGL presenter as it next presents; a
// request it will not serve fails the script at once.
void request_screenshot() {
  if (HostRequestScreenshot(kScreenshotByScript) != kScreenshotRequested) {
    fail_step("screenshot failed: screenshots need the OpenGL presenter");
    return;
  }
  printf("script f=%u screenshot requested\n", frame_no());
  s_shot_pending = true;
  s_shot_waited = 0;
}

// The slot's file, as the messages show it.
std::string slot_file(int slot, bool *present) {
  char path[kSavePathCapacity];
  int n = RtlSaveSlotPath(slot, path, sizeof path);
  struct stat st;
  if (n < 0 || size_t(n) >= sizeof path) {
    *present = false;
    return "(path too long)";
  }
  *present = stat(path, &st) == 0 && st.st_size > 0;
  return QuotedPath(path);
}

// A state the script cannot load or save ends the run: what follows was
// written for the machine that state would have held.
void load_state(int slot) {
  if (snes_savestate_menu_read_slot(slot, 1)) {
    HostAfterStateChange();
    return;
  }
  bool present;
  std::string file = slot_file(slot, &present);
  if (present) {
    const char *why = RtlSnapshotRefusal();
    fail_step("loadstate %d failed: %s did not load%s%s", slot, file.c_str(), why[0] ? ": " : "", why);
  }
  else fail_step("loadstate %d failed: no state in %s", slot, file.c_str());
}

void save_state(int slot) {
  errno = 0;
  if (snes_savestate_menu_write_slot(slot)) return;
  const int err = errno;
  bool present;
  std::string file = slot_file(slot, &present);
  fail_step("savestate %d failed: %s: %s", slot, file.c_str(), err ? platform_fs_output_reason(err) : "not written");
}

// Runs an immediate entry; false while a condition still waits.
bool run_immediate(Entry &e) {
  switch (e.kind) {
    case kUntil: {
      uint32_t v = g_ram[e.offset];
      if (e.width == 2) v |= uint32_t(g_ram[e.offset + 1]) << 8;
      bool holds = e.equal ? v == uint32_t(e.value) : v != uint32_t(e.value);
      if (!holds) {
        if (e.waited < INT32_MAX) e.waited++;  // a time-out of INT32_MAX never ends
        if (e.waited > e.timeout) {
          printf("script f=%u until %05X timed out after %d frames\n", frame_no(), e.offset, e.timeout);
          fail_script("script until timed out");
        }
        return false;
      }
      printf("script f=%u until %05X ok after %d frames\n", frame_no(), e.offset, e.waited);
      return true;
    }
    case kDump: {
      const char *dir = getenv("DIDEDIRORO_DUMP_DIR");
      // The memories are those of the frame just run, which the picture
      // unit's write log numbers as the counter stood while it ran (as the
      // frame dumper does); its picture is drawn now when turbo or
      // run-ahead left the last one of another frame.
      const uint32_t shown = frame_no() ? frame_no() - 1 : 0;
      HostDrawPictureOfMachine();
      // The surface rows are as far apart as the host lays them out for this
      // width (at least 256 columns).
      int pitch = HostPictureSurfacePitch(g_snes_width);
      SnesStateDumpReport report;
      int r = snes_state_dump_report(dir ? dir : "", e.name, g_my_pixels, pitch, g_ws_extra, g_snes_height, shown,
                                     &report);
      const std::string name = QuotedText(e.name);
      if (r == 0) {
        printf("script f=%u dump %s ok\n", frame_no(), name.c_str());
      } else {
        // A set with a file missing cannot be read back as the dump asked
        // for: the run fails with the first file's reason.
        printf("script f=%u dump %s failed: %s; missing %s\n", frame_no(), name.c_str(), report.failure,
               report.missing_names);
        fail_script("script dump %s failed: %s", name.c_str(), report.failure);
      }
      return true;
    }
    case kTurbo:
      g_turbo = e.value != 0;
      printf("script f=%u turbo %s\n", frame_no(), g_turbo ? "on" : "off");
      return true;
    case kCommand:
      if (e.value == kCmd_Screenshot) {
        // One picture per step: a second waits until the first is taken.
        if (s_shot_pending) return false;
        request_screenshot();
        return true;
      }
      HandleCommand(e.value, true);  // ids 1..24 set a pad bit until the next poll
      printf("script f=%u renderer=%s\n", frame_no(), (g_ppu_render_flags & 1) ? "new" : "reference");
      return true;
    case kQuit:
      // The presenter takes a screenshot after the frame: the run waits
      // for it rather than end with a screenshot it asked for untaken.
      if (s_shot_pending) return false;
      printf("script f=%u quit\n", frame_no());
      s_quitting = true;
      return true;
    default:
      return true;
  }
}

bool is_immediate(Kind k) { return k == kUntil || k == kDump || k == kTurbo || k == kCommand || k == kQuit; }

void add_forced(const Entry &e) {
  if (s_forced_count == s_forced_capacity) {
    int cap = s_forced_capacity ? s_forced_capacity * 2 : 8;
    void *p = realloc(s_forced, sizeof(ForcedPoke) * size_t(cap));
    if (!p) return;
    s_forced = static_cast<ForcedPoke *>(p);
    s_forced_capacity = cap;
  }
  s_forced[s_forced_count++] = {e.offset, e.bytes, e.count};
}

}  // namespace

// --- Texts ---------------------------------------------------------------------------

uint32_t ParseButtonMask(const char *text) {
  UnknownButton unknown = {false, ""};
  return button_mask(text, &unknown);
}

uint8_t *ParseHexBytes(uint32_t offset, const char *text, size_t *count) {
  *count = 0;
  size_t len = text ? strlen(text) : 0;
  if (len == 0 || len % 2) return nullptr;
  size_t n = len / 2;
  if (offset > kWram || n > kWram - offset) return nullptr;
  uint8_t *bytes = static_cast<uint8_t *>(malloc(n));
  if (!bytes) return nullptr;
  for (size_t i = 0; i < n; i++) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      free(bytes);
      return nullptr;
    }
    bytes[i] = uint8_t(hi << 4 | lo);
  }
  *count = n;
  return bytes;
}

// --- Loading ---------------------------------------------------------------------------

void ScriptFree() {
  for (int i = 0; i < s_count; i++) {
    free(s_entries[i].bytes);
    free(s_entries[i].name);
  }
  free(s_entries);
  free(s_forced);
  s_entries = nullptr;
  s_forced = nullptr;
  s_count = s_capacity = s_index = 0;
  s_forced_count = s_forced_capacity = 0;
  s_running = false;
  s_counter = 0;
  s_controllers = 0;
  s_failed = s_quitting = false;
  s_failure[0] = 0;
  s_shot_pending = false;
  s_shot_waited = 0;
}

namespace {

// The script file opened to read, or null after saying so, with the reason
// in *why (when given).  A file over the bound is refused before a byte of
// it is read: no script a run follows comes near it, and each line of one
// holds an entry.
FILE *open_script(const char *path, std::string *why) {
  std::string reason = "no file named";
  FILE *f = path ? platform_fs_fopen_within(path, kScriptFileMaxBytes, "a script", &reason) : nullptr;
  if (!f) fprintf(stderr, "script: cannot open '%s': %s\n", path ? path : "(null)", reason.c_str());
  if (why) *why = reason;
  return f;
}

}  // namespace

bool ScriptFileReadable(const char *path, std::string *why) {
  FILE *f = open_script(path, why);
  if (f) fclose(f);
  return f != nullptr;
}

bool LoadInputScript(const char *path) {
  ScriptFree();
  FILE *f = open_script(path, nullptr);
  if (!f) return false;
  SkipByteOrderMark(f);
  char line[kLineMax + 1];
  TextLine read;
  int32_t delay = 0;
  int number = 0;
  while (ReadTextLine(f, line, sizeof line, &read)) {
    number++;
    // What C text would not see, the part past the buffer or past a NUL
    // byte, may change what the line says ("wait 1" and a "quit" far to
    // the right): such a line is not run in part.
    if (read.length > kLineMax) {
      // Shown by its start only: enough to find it in the file, where the
      // whole of a line of any length would flood the terminal.
      constexpr size_t kLongLineShown = 80;
      fprintf(stderr, "script: line %d is longer than %zu characters: %s\n", number, kLineMax,
              QuotedLine(line, strlen(line), kLongLineShown).c_str());
      continue;
    }
    if (read.nul) {
      fprintf(stderr, "script: line %d holds a NUL byte: %s\n", number, QuotedLine(line, read.length).c_str());
      continue;
    }
    Entry e;
    if (!parse_line(line, number, &delay, &e)) continue;
    if (!append(e)) {
      free(e.bytes);
      free(e.name);
      continue;
    }
    delay = 0;
  }
  fclose(f);
  // The list keeps the entries it holds, not the room it grew by.
  if (s_count > 0 && s_count < s_capacity) {
    if (void *p = realloc(s_entries, sizeof(Entry) * size_t(s_count))) {
      s_entries = static_cast<Entry *>(p);
      s_capacity = s_count;
    }
  }
  if (s_count > 0) {
    s_index = 0;
    s_running = false;
    s_counter = s_entries[0].delay;
    printf("script: loaded %d entries from '%s'\n", s_count, path);
  }
  return true;
}

// --- The tick --------------------------------------------------------------------------

void ScriptApplyForcedPokes() {
  for (int i = 0; i < s_forced_count; i++) write_wram(s_forced[i].offset, s_forced[i].bytes, s_forced[i].count);
}

uint32_t TickScript() {
  ScriptApplyForcedPokes();
  if (s_shot_pending && ++s_shot_waited > kScreenshotWaitFrames) {
    s_shot_pending = false;
    fail_step("screenshot failed: not taken within %d frames", int(kScreenshotWaitFrames));
  }
  // A script that failed as it loaded runs none of its entries: the loop
  // ends the run at this tick.
  if (s_quitting) return 0;
  while (s_index < s_count) {
    Entry &e = s_entries[s_index];
    if (!s_running) {
      if (s_counter > 0) {
        s_counter--;
        return 0;
      }
      s_running = true;
      s_counter = e.length;
    }
    if (is_immediate(e.kind)) {
      if (!run_immediate(e)) return 0;
      next_entry();
      if (s_quitting) return 0;
      continue;
    }
    if (s_counter == 0) {
      next_entry();
      return 0;
    }
    s_counter--;
    switch (e.kind) {
      case kLoadState:
        load_state(int(e.value));
        return 0;
      case kSaveState:
        save_state(int(e.value));
        return 0;
      case kReset:
        HandleCommand(kCmd_Reset, true);
        return 0;
      case kPoke:
        write_wram(e.offset, e.bytes, e.count);
        return 0;
      case kForcePoke:
        add_forced(e);
        return 0;
      case kPress:
        return e.mask;
      default:
        return 0;
    }
  }
  return 0;
}

void ScriptScreenshotDone(const char *failure) {
  if (!s_shot_pending) return;
  s_shot_pending = false;
  if (failure) fail_step("screenshot failed: %s", failure);
}

void ScriptRunEnded() {
  if (!s_shot_pending) return;
  s_shot_pending = false;
  fail_step("screenshot failed: not taken before the run ended");
}

bool ScriptQuitting() { return s_quitting; }
bool ScriptFailed() { return s_failed; }
const char *ScriptFailureReason() { return s_failed ? s_failure : ""; }
uint32_t ScriptControllerBits() { return s_controllers; }
int ScriptEntryCount() { return s_count; }
