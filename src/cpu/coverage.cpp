// Coverage capture: the setting, the identity and paths of a capture, the
// journal file, the record header, the instruction-cost table and the beam
// probe of the audio trace.
//
// Sections: text helpers; setting; identity and paths; journal; records;
// cost table; beam probe.
#include "cpu/coverage.h"
#include "platform/env_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/atomic_file.h"
#include "cpu/coverage_local.h"
#include "util/digest.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "util/text_util.h"
#include "util/run_output.h"

// Decides whether capture is on and writes what it gathers as JSON: discovery rows to a buffered
// journal, instruction costs to a manifest replaced whole. The setters end in evaluate(), which
// sets the flag below, and the first request for a path or the journal runs init_paths(), which
// names the capture. Costs gather in a hash table until a checkpoint prints them. A new identity
// closes the journal, drops the costs and forgets the paths, so the next use starts another
// capture. An error latched in s_failed keeps the journal from being opened until paths are formed
// again.
bool g_tier2_capture_active;

namespace {

constexpr size_t kPathMax = 1024;  // paths of 1,024 characters or more cannot be formed
// With kCostProbes this bounds the work per instruction: a sample looks at no more than 32
// neighbouring slots before it is dropped.
constexpr uint32_t kCostSlots = 131072;
constexpr uint32_t kCostProbes = 32;
// 256 MiB, the limit passed when the executable is read whole into memory to be hashed.
constexpr uint64_t kExeDigestMax = uint64_t(256) << 20;
constexpr size_t kJournalBuffer = 64 * 1024;

long long system_clock() { return static_cast<long long>(std::time(nullptr)); }

// In launch and config, -1 means not given. Rank from weakest to strongest: dflt, selection,
// config, the environment, launch.
struct Setting {
  int launch = -1;
  int config = -1;
  bool exposed = false;
  bool selection = false;
  bool dflt = false;
  const char *source = "default";
  bool initialised = false;
};
Setting s_set;

// The texts that reach the JSON are cleaned before they are stored here, so they are printed
// between quotes without escaping. A digest is 64 hex digits and the terminator; an empty one
// means none is known.
struct Identity {
  char rom_digest[65];
  char module[128] = "main";
  char program_digest[65];
  char mapper[32] = "unknown";
  char generation_digest[65];
  char exe_digest[65];
  char capture_id[160];
  char manifest_path[kPathMax];
  char journal_path[kPathMax];
  // Set even when forming the paths failed; an empty manifest_path then tells of the failure.
  bool paths_ready;
  // The old manifest could not be moved aside, so the next path formed from the fixed name gets
  // the capture id added.
  bool preserve_explicit;
};
Identity s_id;

}  // namespace

struct CoverageJournal {
  int fd;  // -1 while closed
  // Bytes in buffer not yet written. They reach the file when the buffer fills, on a flush or on
  // close.
  size_t used;
  bool error;  // a write failed: the journal takes no more rows
  bool regular;  // a file, not a device: what this run wrote can be taken back
  bool made;     // no file was at the name before this run opened it
  off_t start;   // its length when this run opened it
  dev_t dev;     // the file this run opened
  ino_t ino;
  char buffer[kJournalBuffer];
};

namespace {

// Starts with fd at -1, because 0 is a valid descriptor and would read as an open journal.
CoverageJournal s_journal = {-1, 0, false, false, false, 0, 0, 0, {}};
bool s_failed;  // any coverage file error since the paths were last formed
// Runs on across identities; only tier2_capture_next_sequence moves it.
uint64_t s_sequence;
// Keeps capture ids apart when one process forms two within the same second.
uint32_t s_capture_number;
CoverageCheckpointHook *s_checkpoint_hook;
CoverageEntryProbe *s_entry_probe;
CoverageClock *s_clock = system_clock;

// The first five fields but used are the key: pc, mode, emulation and processor must match for a
// sample to be added here. A slot zeroed by calloc is free.
struct CostSlot {
  uint32_t pc;
  uint8_t mode, emulation, used, processor;
  uint64_t count;
  uint64_t cycles;
};
CostSlot *s_costs;
uint64_t s_dropped_costs;

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

bool env_set(const char *name, const char **value) {
  const char *v = std::getenv(name);
  *value = v;
  // An empty variable counts as unset, which lets evaluate() go on to its second name.
  return v && v[0];
}

// Set, not empty and not "0"; a relative path from the folder the program
// was started in.
const char *env_path(const char *name) {
  const char *v = std::getenv(name);
  // The raw value is tested first, so that "0" switches the variable off and is not taken for a
  // file of that name.
  return v && v[0] && std::strcmp(v, "0") != 0 ? platform_env_path(name) : nullptr;
}

// A path variable set and not empty, as platform_env_path takes it.
bool env_path_set(const char *name, const char **value) {
  *value = platform_env_path(name);
  return *value != nullptr;
}

bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

}  // namespace

// Makes text fit for a JSON string or cuts it to size - 1 characters: quotes, backslashes, control
// and non-ASCII bytes each become '_', so a"b is stored as a_b. A null source gives an empty
// string.
void coverage_store_text(char *dst, size_t size, const char *src) {
  if (size == 0) return;
  size_t n = 0;
  if (src) {
    for (; src[n] && n + 1 < size; n++) {
      unsigned char c = static_cast<unsigned char>(src[n]);
      dst[n] = c < 0x20 || c > 0x7E || c == '"' || c == '\\' ? '_' : static_cast<char>(c);
    }
  }
  dst[n] = 0;
}

// Once failed is set, further appends do nothing, so a caller can build a whole record and test
// failed once at the end.
void coverage_text_append(CoverageText *t, const char *data, size_t length) {
  if (t->failed) return;
  // The extra byte is for the terminator, which length does not count. With 4,000 bytes held in
  // 4,096, adding 200 needs 4,201 and doubles the capacity to 8,192.
  if (t->length + length + 1 > t->capacity) {
    size_t cap = t->capacity ? t->capacity : 4096;
    while (cap < t->length + length + 1) cap *= 2;
    // Kept in a separate pointer: when realloc fails the old block is still owned by t->data and
    // is released by coverage_text_free.
    char *p = static_cast<char *>(std::realloc(t->data, cap));
    if (!p) {
      t->failed = true;
      return;
    }
    t->data = p;
    t->capacity = cap;
  }
  std::memcpy(t->data + t->length, data, length);
  t->length += length;
  t->data[t->length] = 0;
}

void coverage_text_printf(CoverageText *t, const char *format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  // The first pass formats into the stack buffer and returns the full length wanted; only a text
  // of 512 bytes or more takes the heap pass below.
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) {
    t->failed = true;
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    coverage_text_append(t, small, static_cast<size_t>(n));
    return;
  }
  char *big = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
  if (!big) {
    t->failed = true;
    return;
  }
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(ap, format);
  std::vsnprintf(big, static_cast<size_t>(n) + 1, format, ap);
  va_end(ap);
  coverage_text_append(t, big, static_cast<size_t>(n));
  std::free(big);
}

void coverage_text_free(CoverageText *t) {
  std::free(t->data);
  *t = CoverageText{};
}

// ---------------------------------------------------------------------------
// Setting
// ---------------------------------------------------------------------------

namespace {

// "1", "true", "on", "yes" -> 1; "0", "false", "off", "no" -> 0; -1 otherwise.
int env_boolean(const char *lower) {
  static const char *const kOn[] = {"1", "true", "on", "yes"};
  static const char *const kOff[] = {"0", "false", "off", "no"};
  for (const char *w : kOn)
    if (!std::strcmp(lower, w)) return 1;
  for (const char *w : kOff)
    if (!std::strcmp(lower, w)) return 0;
  // Distinct from 0, so that a mistyped word is reported and ignored and does not switch capture
  // off.
  return -1;
}

// Applies the sources from weakest to strongest, each overwriting the last, and reads the
// environment anew on each call. With config 0 and DIDEDIRORO_TIER2=on the result is on from
// "environment"; a launch value of 0 turns it off again.
void evaluate() {
  bool on;
  const char *source;
  if (s_set.config >= 0) {
    on = s_set.config != 0;
    source = "config";
  } else {
    on = s_set.selection || s_set.dflt;
    source = s_set.selection ? "mod" : "default";
  }

  const char *v;
  // The second name is read only when the first is unset or empty, so the two are not merged.
  if (!env_set("DIDEDIRORO_TIER2_CAPTURE", &v)) env_set("DIDEDIRORO_TIER2", &v);
  bool env_decided = false;
  // Longer values are no boolean anyone typed; they are ignored silently.
  if (v && v[0] && std::strlen(v) <= 7) {
    // Room for the 7 characters let through above and the terminator.
    char lower[8];
    size_t n = 0;
    for (; v[n]; n++) lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(v[n])));
    lower[n] = 0;
    int b = env_boolean(lower);
    if (b >= 0) {
      on = b == 1;
      source = "environment";
      env_decided = true;
    } else {
      std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    }
  }
  // Naming a journal asks for capture and outranks config, but not a boolean that was understood:
  // DIDEDIRORO_TIER2=0 with a journal path stays off.
  if (!env_decided && env_path("DIDEDIRORO_TIER2_JOURNAL")) {
    on = true;
    source = "journal environment";
  }
  if (s_set.launch == 0 || s_set.launch == 1) {
    on = s_set.launch == 1;
    source = "launch";
  }

  // On the first evaluation there is no earlier capture to finish, whatever the flag holds.
  bool was = s_set.initialised && g_tier2_capture_active;
  if (was && !on) {
    // The last manifest is written while capture is still on.
    if (s_checkpoint_hook) s_checkpoint_hook();
    if (!tier2_capture_flush()) std::fprintf(stderr, "[coverage] journal flush failed\n");
  }
  // Paths formed while capture was off made no folders: form them again.
  if (s_set.initialised && !was && on && s_id.paths_ready) s_id.paths_ready = false;
  g_tier2_capture_active = on;
  s_set.source = source;
  s_set.initialised = true;
}

}  // namespace

void tier2_capture_set_default_enabled(bool on) {
  s_set.dflt = on;
  evaluate();
}

void tier2_capture_configure(int exposed, int config, int launch) {
  s_set.exposed = exposed != 0;
  // Values other than 0 and 1 become -1, so a 2 counts as not given and leaves the choice to
  // weaker sources.
  s_set.config = config == 0 || config == 1 ? config : -1;
  s_set.launch = launch == 0 || launch == 1 ? launch : -1;
  evaluate();
}

void tier2_capture_set_selection(bool on) {
  s_set.selection = on;
  evaluate();
}

bool tier2_capture_exposed() { return s_set.exposed; }
const char *tier2_capture_setting_source() { return s_set.source; }

bool tier2_capture_enabled() {
  // The environment is first looked at here if no setter ran. Code that reads
  // g_tier2_capture_active directly sees capture off until then.
  if (!s_set.initialised) evaluate();
  return g_tier2_capture_active;
}

// ---------------------------------------------------------------------------
// Identity and paths
// ---------------------------------------------------------------------------

namespace {

void compute_exe_digest() {
  char path[kPathMax];
  // A failure here or below leaves exe_digest empty, and init_paths tries again when it next forms
  // paths with capture on.
  if (!plat_exe_path(path, sizeof path)) return;
  size_t size = 0;
  uint8_t *bytes = ReadWholeFileUpTo(path, kExeDigestMax, &size);
  if (bytes && size >= 1) {
    uint8_t digest[32];
    sha256_compute(bytes, size, digest);
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands at index 64.
    for (int i = 0; i < 32; i++) std::snprintf(s_id.exe_digest + 2 * i, 3, "%02x", digest[i]);
  }
  std::free(bytes);
}

// snprintf returns the length it wanted, so 1,024 or more means the path was cut, and a negative
// value means it failed.
bool fits(int n) { return n >= 0 && static_cast<size_t>(n) < kPathMax; }

// Forms the manifest path; false when a path is too long or a folder
// cannot be made.
bool form_manifest_path(const char *title) {
  const char *explicit_path;
  if (env_path_set("DIDEDIRORO_TIER2_MANIFEST", &explicit_path)) {
    int n;
    if (s_id.preserve_explicit) {
      n = std::snprintf(s_id.manifest_path, kPathMax, "%s.%s.json", explicit_path, s_id.capture_id);
      // Holds for one capture only; a later one uses the plain name again unless archiving fails
      // once more.
      s_id.preserve_explicit = false;
    } else {
      n = std::snprintf(s_id.manifest_path, kPathMax, "%s", explicit_path);
    }
    return fits(n);
  }
  char dir[kPathMax];
  const char *cov;
  int n;
  bool under_data_home = false;
  if (env_path_set("DIDEDIRORO_COVERAGE_DIR", &cov)) {
    n = std::snprintf(dir, sizeof dir, "%s", cov);
  } else {
    char home[kPathMax];
    under_data_home = plat_data_home(home, sizeof home) != 0;
    // Without a data home the folder is made under the current directory.
    n = std::snprintf(dir, sizeof dir, "%s/didediroro-coverage", under_data_home ? home : ".");
    // A fresh account may have no data folder yet; make it as the system
    // would, so that the coverage folder below can be made.
    if (under_data_home && g_tier2_capture_active && !plat_make_dirs(home)) return false;
  }
  if (!fits(n)) return false;
  char title_dir[kPathMax];
  if (!fits(std::snprintf(title_dir, sizeof title_dir, "%s/%s", dir, title))) return false;
  // With capture off the path is still formed for display, but nothing is created on disk.
  // evaluate() clears paths_ready when capture goes on, which brings control back here.
  if (g_tier2_capture_active && (!plat_make_dir(dir) || !plat_make_dir(title_dir))) return false;
  return fits(std::snprintf(s_id.manifest_path, kPathMax, "%s/%s.json", title_dir, s_id.capture_id));
}

bool form_journal_path() {
  if (const char *j = env_path("DIDEDIRORO_TIER2_JOURNAL"))
    return fits(std::snprintf(s_id.journal_path, kPathMax, "%s", j));
  size_t n = std::strlen(s_id.manifest_path);
  // Drops ".json" so that run.json is paired with run.jsonl; a manifest with another ending gets
  // ".jsonl" added to its full name.
  if (n >= 5 && !std::strcmp(s_id.manifest_path + n - 5, ".json")) n -= 5;
  return fits(std::snprintf(s_id.journal_path, kPathMax, "%.*s.jsonl", static_cast<int>(n), s_id.manifest_path));
}

void init_paths(const char *title) {
  if (!s_set.initialised) evaluate();
  // Set before anything can fail, so that a failure is reported once and not retried on each later
  // call.
  s_id.paths_ready = true;
  // Hashing reads the whole executable, so it waits until capture is on and is done once it has
  // succeeded.
  if (g_tier2_capture_active && !s_id.exe_digest[0]) compute_exe_digest();
  // New paths give the journal a fresh chance after an earlier error.
  s_failed = false;

  char clean[80];
  const char *t = title ? title : "unknown";
  size_t n = 0;
  // The cleaned title becomes both a folder name and the start of the capture id, so slashes, dots
  // and spaces turn into '_': "A/B 2" gives "A_B_2".
  for (; t[n] && n < sizeof clean - 1; n++) clean[n] = std::isalnum(static_cast<unsigned char>(t[n])) || t[n] == '-'
                                                            ? t[n]
                                                            : '_';
  clean[n] = 0;
  s_capture_number++;
  std::snprintf(s_id.capture_id, sizeof s_id.capture_id, "%s_%lld_p%ld_s%u", clean, s_clock(),
                static_cast<long>(getpid()), s_capture_number);

  if (!form_manifest_path(clean) || !form_journal_path()) {
    // Both paths are emptied even if only one failed; the journal and the checkpoint each test for
    // an empty path.
    s_id.manifest_path[0] = 0;
    s_id.journal_path[0] = 0;
    s_failed = true;
    std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
  }
  std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_capture_active ? "enabled" : "disabled",
               s_set.source, s_id.manifest_path);
}

// Whether the journal's name still holds the file this run opened, itself
// and not through a link.
bool journal_names_own_file() {
  struct stat st;
  // Device and inode must both match, so a file that has since taken over the name is not removed
  // by journal_failed.
  return lstat(s_id.journal_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == s_journal.dev &&
         st.st_ino == s_journal.ino;
}

// The journal is an output the run was asked for: its first failed write
// ends it, takes back what this run added (a row cut short would be read as
// a whole one), is told, and fails the run.  A journal this run made is
// removed while its name still holds it (an empty file is no journal the
// user had); one it added to goes back to its length before the run.
void journal_failed(int err) {
  // Only the first failure is told and undone; later ones would hide its cause.
  if (s_journal.error) return;
  s_journal.error = true;
  s_failed = true;
  // The rows still in the buffer are given up, or a later flush would write them after the file
  // was put back.
  s_journal.used = 0;
  const char *undone = "";
  if (s_journal.regular && s_journal.made && journal_names_own_file() &&
      g_platform_fs.unlink(s_id.journal_path) == 0)
    undone = "; the journal this run made was removed";
  else if (s_journal.regular && s_journal.fd >= 0 && ftruncate(s_journal.fd, s_journal.start) == 0)
    undone = "; what this run added to it was taken back";
  // Built from the err argument because the unlink or ftruncate above may have changed errno.
  const char *why = platform_fs_output_reason(err);
  std::fprintf(stderr, "[coverage] cannot write journal: %s: %s%s\n", s_id.journal_path, why, undone);
  RunOutputFailedOn("coverage journal", "write", s_id.journal_path, why);
}

// Releases the journal; false when its last bytes could not be written.
bool close_journal() {
  // No open journal is a success, so this can run at exit and on each identity change.
  if (s_journal.fd < 0) return true;
  bool ok = tier2_capture_flush() != 0;
  // fsync gives EINVAL for a file that cannot be synchronised, such as some devices; that is no
  // lost data.
  if (ok && g_platform_fs.fsync(s_journal.fd) != 0 && errno != EINVAL) {
    journal_failed(errno);
    ok = false;
  }
  if (g_platform_fs.close(s_journal.fd) != 0) {
    if (ok) {
      // The descriptor is gone after close, so it is cleared first to keep journal_failed from
      // truncating through it.
      s_journal.fd = -1;
      journal_failed(errno);
    }
    ok = false;
  }
  s_journal.fd = -1;
  s_journal.used = 0;
  // Readies the struct for the next journal. s_failed is left as it is and still bars reopening
  // under the same paths.
  s_journal.error = false;
  return ok;
}

}  // namespace

void tier2_capture_set_identity(const char *romDigest, const char *module, const char *programDigest,
                                const char *mapper) {
  // Must come before the identity changes: the flush and its error report still use the old
  // journal path.
  if (!close_journal()) {
    std::fprintf(stderr, "[coverage] journal close failed\n");
    s_failed = true;
  }
  const char *explicit_path;
  // Applies only to a manifest at the fixed name from the environment, since generated names carry
  // the capture id. The old path and id are needed here, so they are cleared further down.
  if (s_id.rom_digest[0] && s_id.paths_ready && s_id.manifest_path[0] &&
      env_path_set("DIDEDIRORO_TIER2_MANIFEST", &explicit_path) && file_exists(s_id.manifest_path)) {
    // The next capture writes to the same fixed name: keep the old one.
    char archive[kPathMax];
    int n = std::snprintf(archive, sizeof archive, "%s.%s.previous.json", s_id.manifest_path, s_id.capture_id);
    if (!fits(n) || !platform_fs_move(s_id.manifest_path, archive, 1)) {
      std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_id.manifest_path);
      s_id.preserve_explicit = true;
    }
  }
  s_id.manifest_path[0] = 0;
  s_id.journal_path[0] = 0;
  s_id.paths_ready = false;
  // The counts belong to the identity that is ending. The table is allocated again by the next
  // instruction counted.
  std::free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  // exe_digest and generation_digest are not touched here and carry over to the new identity.
  coverage_store_text(s_id.rom_digest, sizeof s_id.rom_digest, romDigest);
  coverage_store_text(s_id.module, sizeof s_id.module, module ? module : "main");
  coverage_store_text(s_id.program_digest, sizeof s_id.program_digest, programDigest);
  coverage_store_text(s_id.mapper, sizeof s_id.mapper, mapper);
}

void tier2_capture_set_build_digest(const char *text) {
  coverage_store_text(s_id.generation_digest, sizeof s_id.generation_digest, text);
}

bool tier2_capture_has_identity() { return s_id.rom_digest[0] != 0; }

const char *tier2_capture_manifest_path(const char *title) {
  // The title matters only when paths are formed; later calls return the same path whatever title
  // they pass.
  if (!s_id.paths_ready) init_paths(title);
  return s_id.manifest_path;
}

const char *tier2_capture_journal_path(const char *title) {
  if (!s_id.paths_ready) init_paths(title);
  return s_id.journal_path;
}

void tier2_capture_set_checkpoint_hook(CoverageCheckpointHook *fn) { s_checkpoint_hook = fn; }
void tier2_capture_set_entry_probe(CoverageEntryProbe *fn) { s_entry_probe = fn; }

const char *tier2_capture_entry_reason(uint32_t pc, int mode) {
  // Without a probe each entry gets this fixed reason.
  return s_entry_probe ? s_entry_probe(pc, mode) : "exact_entry_unavailable";
}

void tier2_capture_set_clock(CoverageClock *fn) { s_clock = fn ? fn : system_clock; }

long long coverage_now() { return s_clock(); }

// ---------------------------------------------------------------------------
// Journal
// ---------------------------------------------------------------------------

namespace {

bool drain_journal() {
  // With nothing to write the result still reports an earlier failure, so a flush after an error
  // does not look like a success.
  if (s_journal.fd < 0 || s_journal.used == 0) return !s_journal.error;
  bool ok = platform_fs_write_all(s_journal.fd, s_journal.buffer, s_journal.used) != 0;
  // Cleared whether or not the write worked, so the same bytes are not written twice.
  s_journal.used = 0;
  if (!ok) journal_failed(errno);
  return ok && !s_journal.error;
}

}  // namespace

// Opens the journal on first use. Null means capture is off, an earlier error is latched or the
// file cannot be opened; tier2_capture_append_discovery then drops its row.
CoverageJournal *tier2_capture_journal(const char *title) {
  if (!tier2_capture_enabled()) return nullptr;
  if (!s_id.paths_ready) init_paths(title);
  if (s_failed || !s_id.journal_path[0]) return nullptr;
  if (s_journal.fd >= 0) return s_journal.error ? nullptr : &s_journal;
  // The name may come from the environment: a pipe there must not hold the
  // run before its first frame, nor a link carry the rows to another file.
  struct stat before;
  // Asked before the open, which may create the file; afterwards there would be no telling whether
  // this run made it.
  const bool existed = lstat(s_id.journal_path, &before) == 0;
  int fd = platform_fs_open_output(s_id.journal_path, kPlatformFsOutAppend | kPlatformFsOutDevice);
  if (fd < 0) {
    const char *why = platform_fs_output_reason(errno);
    std::fprintf(stderr, "[coverage] cannot open journal: %s: %s\n", s_id.journal_path, why);
    RunOutputFailedOn("coverage journal", "open", s_id.journal_path, why);
    s_failed = true;
    return nullptr;
  }
  struct stat st;
  s_journal.fd = fd;
  s_journal.used = 0;
  s_journal.error = false;
  s_journal.regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  s_journal.made = !existed;
  // The length to go back to on failure: a journal that held 300 bytes is cut to 300 again.
  s_journal.start = s_journal.regular ? st.st_size : 0;
  s_journal.dev = s_journal.regular ? st.st_dev : 0;
  s_journal.ino = s_journal.regular ? st.st_ino : 0;
  static bool s_close_registered;
  if (!s_close_registered) {
    s_close_registered = true;
    // Registered once per process, however many journals are opened, so rows still buffered are
    // written at a normal exit.
    std::atexit(tier2_capture_close);
  }
  return &s_journal;
}

int tier2_capture_journal_append(CoverageJournal *j, const char *data, size_t length) {
  if (!j || j->error) return 0;
  // Rows go in whole or not at all. With 65,000 bytes held, a row of 1,000 would pass 65,536, so
  // the buffer is written out first.
  if (j->used + length > sizeof j->buffer && !drain_journal()) return 0;
  // A row larger than the buffer goes straight to the file. The drain above has already run for
  // it, which keeps the rows in order.
  if (length > sizeof j->buffer) {
    if (!platform_fs_write_all(j->fd, data, length)) {
      journal_failed(errno);
      return 0;
    }
    return 1;
  }
  std::memcpy(j->buffer + j->used, data, length);
  j->used += length;
  return 1;
}

int tier2_capture_flush() {
  if (s_journal.fd < 0) return 1;
  return drain_journal() ? 1 : 0;
}

void tier2_capture_close() {
  if (!close_journal()) {
    std::fprintf(stderr, "[coverage] journal close failed\n");
    s_failed = true;
  }
}

uint64_t tier2_capture_next_sequence() { return ++s_sequence; }
uint64_t tier2_capture_dropped_costs() { return s_dropped_costs; }
bool tier2_capture_journal_failed() { return s_failed; }

namespace {

// A checkpoint is an output the run was asked for: one that cannot be
// written is told, with what is under its name now, and fails the run.
void checkpoint_failed(const char *path, const char *why) {
  struct stat st;
  // Only a regular file counts as an earlier export; a link under the name does not.
  const bool kept = lstat(path, &st) == 0 && S_ISREG(st.st_mode);
  std::fprintf(stderr, "[coverage] cannot write checkpoint: %s: %s; %s\n", path, why,
               kept ? "the previous export is kept" : "no earlier export is there");
  RunOutputFailedOn("coverage checkpoint", "write", path, why);
}

}  // namespace

int tier2_capture_replace(const char *path, const CoverageText *text) {
  // A link planted at the manifest's name is refused, not followed to
  // the file it names.
  AtomicFile *f = ovrane_atomic_file_begin_nofollow(path, text->length);
  // Results: -1 when the replacement could not be started, 0 when it failed later, 1 when the new
  // file is in place.
  if (!f) {
    checkpoint_failed(path, platform_fs_output_reason(errno));
    return -1;
  }
  if (text->failed || !ovrane_atomic_file_write(f, text->data ? text->data : "", text->length)) {
    // errno is saved before the abort, which may change it. A text that ran out of memory has no
    // errno of its own, so it is given ENOMEM.
    const int err = text->failed ? ENOMEM : errno;
    ovrane_atomic_file_abort(f);
    checkpoint_failed(path, platform_fs_output_reason(err));
    return 0;
  }
  if (ovrane_atomic_file_commit(f)) return 1;
  checkpoint_failed(path, platform_fs_output_reason(errno));
  return 0;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

void tier2_capture_write_header(CoverageText *out, const char *title, int discovery) {
  char t[128];
  coverage_store_text(t, sizeof t, title);
  // Leaves the outer object open after a comma; the caller adds its members and the closing brace.
  // "build_digest" is the hash of the running executable, while the text given to
  // tier2_capture_set_build_digest goes out as "generation_digest".
  coverage_text_printf(out,
                       "{\"schema\":\"didediroro tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\","
                       "\"sequence\":%llu,\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\","
                       "\"program_digest\":\"%s\",\"build_digest\":\"%s\",\"generation_digest\":\"%s\","
                       "\"mapper\":\"%s\"},",
                       discovery ? "discovery" : "coverage", s_id.capture_id, t,
                       static_cast<unsigned long long>(s_sequence), s_id.rom_digest, s_id.module,
                       s_id.program_digest, s_id.exe_digest, s_id.generation_digest, s_id.mapper);
}

void tier2_capture_write_costs(CoverageText *out) {
  coverage_text_printf(out, "\"dropped_cost_samples\":%llu,\"costs\":[",
                       static_cast<unsigned long long>(s_dropped_costs));
  bool first = true;
  // Without a table the loop does not run and "costs" is an empty array. Rows come in slot order,
  // not by address.
  for (uint32_t i = 0; s_costs && i < kCostSlots; i++) {
    const CostSlot &c = s_costs[i];
    if (!c.used) continue;
    // mode is split into its two bits: 2 prints as M1X0, 3 as M1X1.
    coverage_text_printf(out,
                         "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\","
                         "\"target_pc24\":\"0x%06X\",\"entry_mx\":\"M%uX%u\",\"emulation\":%u,"
                         "\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                         first ? "" : ",", c.processor ? "sa1" : "snes_cpu", c.pc, (c.mode >> 1) & 1u, c.mode & 1u,
                         static_cast<unsigned>(c.emulation), static_cast<unsigned long long>(c.count),
                         static_cast<unsigned long long>(c.cycles));
    first = false;
  }
  coverage_text_append(out, "],", 2);
}

int tier2_capture_write_cost_checkpoint(const char *title) {
  // With capture off there is nothing to write, which counts as success.
  if (!tier2_capture_enabled()) return 1;
  const char *path = tier2_capture_manifest_path(title);
  if (!path[0]) {
    s_failed = true;
    return 0;
  }
  // Advanced before the header is written, because the header prints the current number.
  tier2_capture_next_sequence();
  CoverageText t{};
  tier2_capture_write_header(&t, title, 0);
  tier2_capture_write_costs(&t);
  static const char kTail[] = "\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n";
  coverage_text_append(&t, kTail, sizeof kTail - 1);
  // Both failure results of the replacement are treated alike here; the reason has already been
  // printed.
  int ok = tier2_capture_replace(path, &t) == 1;
  coverage_text_free(&t);
  if (!ok) s_failed = true;
  return ok;
}

// Writes one row per event, so both frames are equal and exactly one hit field is 1: observed for
// a positive outcome, bail for 0, pending for a negative one. The sequence is not advanced, so a
// row carries the last number issued.
void tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                    const char *site_kind, int outcome, int frame) {
  CoverageJournal *j = tier2_capture_journal(title);
  if (!j) return;
  char mx[8], kind[32];
  coverage_store_text(mx, sizeof mx, entry_mx);
  coverage_store_text(kind, sizeof kind, site_kind);
  CoverageText t{};
  tier2_capture_write_header(&t, title, 1);
  coverage_text_printf(&t,
                       "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\","
                       "\"site_kind\":\"%s\",\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,"
                       "\"first_frame\":%d,\"last_frame\":%d}}\n",
                       site & 0xFFFFFFu, target & 0xFFFFFFu, mx, kind, outcome > 0, outcome == 0, outcome < 0, frame,
                       frame);
  // The finished row goes over in one call; one cut short by lack of memory is left out, as it
  // would break the line format.
  if (!t.failed) tier2_capture_journal_append(j, t.data, t.length);
  coverage_text_free(&t);
}

// ---------------------------------------------------------------------------
// Cost table
// ---------------------------------------------------------------------------

void tier2_capture_cpu_instruction(uint32_t processor, uint32_t pc, uint32_t mode, uint32_t emulation,
                                   uint32_t cycles) {
  if (!g_tier2_capture_active) return;
  if (!s_costs) {
    // calloc's zeros mark each slot free. After a failure the sample counts as dropped and the
    // next instruction tries again.
    s_costs = static_cast<CostSlot *>(std::calloc(kCostSlots, sizeof(CostSlot)));
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  uint8_t m = static_cast<uint8_t>(mode), e = static_cast<uint8_t>(emulation), p = static_cast<uint8_t>(processor);
  // The multiplication wraps at 32 bits and spreads neighbouring addresses: with processor and
  // emulation 0 and mode 3, pc 0x008000 starts at slot 32819 and 0x008001 at 129508.
  uint32_t start = (processor * 97u + emulation + pc * 0x9E3779B1u + mode * 17u) % kCostSlots;
  for (uint32_t i = 0; i < kCostProbes; i++) {
    // Probing wraps to the front: from slot 131060 it tries the last 12 slots, then 0 to 19.
    CostSlot &c = s_costs[(start + i) % kCostSlots];
    // Slots are not freed one by one, so the first free one proves that the key is not stored
    // further along and can be claimed.
    if (!c.used) {
      c.used = 1;
      c.pc = pc;
      c.mode = m;
      c.emulation = e;
      c.processor = p;
    } else if (c.pc != pc || c.mode != m || c.emulation != e || c.processor != p) {
      continue;
    }
    c.count++;
    c.cycles += cycles;
    return;
  }
  // All 32 slots hold other keys: the sample is counted as dropped and no earlier entry is
  // evicted.
  s_dropped_costs++;
}

void tier2_capture_instruction(uint32_t pc, uint32_t mode, uint32_t emulation, uint32_t cycles) {
  tier2_capture_cpu_instruction(0, pc, mode, emulation, cycles);
}

// ---------------------------------------------------------------------------
// Beam probe
// ---------------------------------------------------------------------------

void snes_beam_probe_for_audio_trace(int16_t *scanline, uint16_t *hclock, uint64_t) {
  // Either pointer may be null, and both values read 0 while there is no machine.
  if (scanline) *scanline = g_snes ? int16_t(g_snes->vPos) : 0;
  if (hclock) *hclock = g_snes ? uint16_t(g_snes->hPos) : 0;
}
