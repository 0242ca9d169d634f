// Save roots, slot paths, slot save/load and the battery file with its
// ".bak" copy and the one-time legacy migration.
#include "machine/save_slots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/backup_note.h"
#include "util/digest.h"
#include "cpu/cpu_bus.h"
#include "machine/rtl.h"
#include "machine/snapshot.h"
#include "machine/neighbours.h"
#include "util/text_util.h"

static char s_save_root[kSaveRootMax + 1] = "saves";
static char s_quick_save_root[kSaveRootMax + 1] = "";

// The battery file's name under the save root: "save.srm" for the game; any
// other ROM run from the same folder keeps its own, named after its SHA-256,
// so that it neither replaces the game's battery save nor starts from the
// battery RAM another ROM left behind.
static const char kGameSramName[] = "save.srm";
static char s_sram_name[kSramNameMax + 1] = "save.srm";

// Battery and legacy files larger than this are not SRAM images.
static constexpr size_t kSramFileMax = 16u * 1024 * 1024;

// The battery save of the running machine, from the read at its start to
// the last write.  `saved` is what the battery file holds when `on_disk`
// (what was last read whole or written); a run that read a short or
// damaged file, or a backup, starts with `on_disk` false so that its first
// write repairs the file.  `rotated` says the run's backup is made: the
// first write of a run copies the file it replaces to ".bak", later writes
// of the same run replace the file alone, so the backup keeps the save as
// it was before the run.  `of` tells which machine's buffer the copies
// belong to.
struct SramRun {
  const uint8_t *of = nullptr;
  std::vector<uint8_t> saved, seen;
  bool on_disk = false;
  bool rotated = false;
  // The settled write: the RAM last changed at `changed_ms`.
  bool settling = false;
  uint64_t changed_ms = 0;
  // The busy write: the RAM has differed from the file since `dirty_ms`.
  bool dirty = false;
  uint64_t dirty_ms = 0;
  bool failing = false;         // the last write failed: later failures are quiet
  bool read_only_told = false;  // the read-only warning is printed once a run
  // When the battery save the run started from last changed on disk (the
  // file read whole, or the launcher's Clear that removed it), for a state
  // loaded at the start to be weighed against it.
  bool dated = false;
  struct timespec dated_at = {};
  // The run started from the battery file read whole, or from its absence:
  // only then does the file on disk say what the run started from.
  bool from_file = false;
};
static SramRun s_sram;
static uint32_t s_sram_failures;  // of the whole process, for the player to be told

// A new run of the machine's battery RAM, as the file holds it now.
static void start_sram_run(bool on_disk, bool rotated) {
  s_sram = SramRun();
  s_sram.of = g_sram;
  s_sram.saved.assign(g_sram, g_sram + g_sram_size);
  s_sram.seen = s_sram.saved;
  s_sram.on_disk = on_disk;
  s_sram.rotated = rotated;
}

static void date_sram_run(const struct stat &st) {
  s_sram.dated = true;
  s_sram.dated_at = st.st_mtim;
}

static bool sram_run_is_current() { return s_sram.of == g_sram && s_sram.saved.size() == size_t(g_sram_size); }

static void note_sram_written() {
  s_sram.saved.assign(g_sram, g_sram + g_sram_size);
  s_sram.seen = s_sram.saved;
  s_sram.on_disk = true;
  s_sram.rotated = true;
  s_sram.settling = s_sram.dirty = s_sram.failing = false;
}

static bool set_root(char *root, const char *path, const char *fallback, const char *what) {
  if (!path || !path[0]) {
    snprintf(root, kSaveRootMax + 1, "%s", fallback);
    return true;
  }
  size_t n = strlen(path);
  while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) n--;
  if (n > kSaveRootMax) {
    fprintf(stderr, "[saves] %s root longer than %u characters refused: %s\n", what, unsigned(kSaveRootMax), path);
    return false;
  }
  memcpy(root, path, n);
  root[n] = 0;
  return true;
}

bool RtlSetSaveRoot(const char *path) { return set_root(s_save_root, path, "saves", "save"); }
bool RtlSetQuickSaveRoot(const char *path) { return set_root(s_quick_save_root, path, "", "quick-save"); }
const char *RtlSaveRoot() { return s_save_root; }

static void make_dir(const char *path) {
  if (mkdir(path, 0777) != 0 && errno != EEXIST) fprintf(stderr, "[saves] cannot create %s\n", path);
}

static void ensure_root(const char *root) {
  if (strncmp(root, "saves/", 6) == 0 || strncmp(root, "saves\\", 6) == 0) make_dir("saves");
  make_dir(root);
}

void RtlEnsureSaveDir() {
  ensure_root(s_save_root);
  if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0) ensure_root(s_quick_save_root);
}

static void sweep_root(const char *root) {
  int n = ovrane_atomic_file_sweep(root);
  if (n > 0) fprintf(stderr, "[saves] removed %d unfinished temporary file%s in %s\n", n, n == 1 ? "" : "s", root);
}

void RtlSweepInterruptedWrites() {
  char path[kSavePathCapacity];
  int n = RtlSramFilePath(path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) {
    sweep_root(s_save_root);
    if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0) sweep_root(s_quick_save_root);
    return;
  }
  const std::string battery = path;
  // The files made beside a save from another one leave temporary files
  // that are no only copy of anything even when their own file is not
  // there yet: the backup and the two copies the launcher keeps (the save
  // is whole beside them), and the slots with their pictures and records
  // (the battery save holds the progress).  The battery file's own
  // temporary file without the file stays: it may be the only copy.
  std::vector<std::string> names = {battery + ".bak", battery + kBackupBeforeImportSuffix,
                                    battery + kBackupClearedSuffix};
  for (int slot = 0; slot <= int(kQuickSaveSlot); slot++) {
    char state[kSavePathCapacity];
    int m = RtlSaveSlotPath(slot, state, sizeof state);
    if (m <= 0 || size_t(m) >= sizeof state) continue;
    for (const char *suffix : {"", ".thumb", kStateBatteryRecordSuffix}) names.push_back(std::string(state) + suffix);
  }
  std::vector<const char *> name_paths;
  for (const std::string &name : names) name_paths.push_back(name.c_str());
  // The save folder is listed once for its own sweep and the names in it.
  int removed = 0;
  const int swept = ovrane_atomic_file_sweep_names(s_save_root, name_paths.data(), name_paths.size(), &removed);
  if (swept > 0)
    fprintf(stderr, "[saves] removed %d unfinished temporary file%s in %s\n", swept, swept == 1 ? "" : "s",
            s_save_root);
  if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0) sweep_root(s_quick_save_root);
  // A battery file (or its backup) that is a link is written in the folder
  // of the file it names, so a kill there leaves its temporary file there.
  for (const std::string &p : {battery, battery + ".bak"}) {
    int linked = ovrane_atomic_file_sweep_linked(p.c_str());
    if (linked > 0)
      fprintf(stderr, "[saves] removed %d unfinished temporary file%s beside the file %s links to\n", linked,
              linked == 1 ? "" : "s", p.c_str());
  }
  // The launcher's Import writes the save through the durable write, so
  // its temporary files are the battery file's own, swept above.
  if (removed > 0)
    fprintf(stderr, "[saves] removed %d unfinished temporary file%s of the saves and their copies\n", removed,
            removed == 1 ? "" : "s");
}

int RtlSaveSlotPath(int slot, char *buffer, size_t size) {
  const RtlGameInfo *g = g_rtl_game_info;
  const char *prefix = g && g->save_prefix && g->save_prefix[0] ? g->save_prefix : nullptr;
  // Another ROM's states take its battery file's name, "rom-<digits>",
  // and "-save" after it.
  char rom_prefix[kSramNameMax + 8];
  if (strcmp(s_sram_name, kGameSramName) != 0) {
    snprintf(rom_prefix, sizeof rom_prefix, "%.*s-save", int(strlen(s_sram_name) - 4), s_sram_name);
    prefix = rom_prefix;
  }
  const char *title = g && g->title && g->title[0] ? g->title : nullptr;
  if (slot == kQuickSaveSlot) {
    const char *q = s_quick_save_root[0] ? s_quick_save_root : s_save_root;
    if (prefix) return snprintf(buffer, size, "%s/%squick.sav", q, prefix);
    if (title) return snprintf(buffer, size, "%s/%s_quick.sav", q, title);
    return snprintf(buffer, size, "%s/quick.sav", q);
  }
  if (prefix) return snprintf(buffer, size, "%s/%s%d.sav", s_save_root, prefix, slot);
  if (title) return snprintf(buffer, size, "%s/%s_save%d.sav", s_save_root, title, slot);
  return snprintf(buffer, size, "%s/save%d.sav", s_save_root, slot);
}

bool RtlSaveLoad(int mode, int slot) {
  RtlEnsureSaveDir();
  char path[kSavePathCapacity];
  int n = RtlSaveSlotPath(slot, path, sizeof path);
  if (n < 0 || size_t(n) >= sizeof path) {
    fprintf(stderr, "[saves] path of slot %d is longer than %u bytes\n", slot, unsigned(sizeof path - 1));
    return false;
  }
  bool save = mode == 1;
  // An empty slot is told as one: a line naming the file as if it loaded
  // would contradict the screen's "empty" and mislead a reader of the log.
  struct stat st;
  if (!save && (stat(path, &st) != 0 || st.st_size <= 0)) {
    if (slot == kQuickSaveSlot)
      snes_diag_breadcrumb("savestate load: the quick slot is empty (%s)", path);
    else
      snes_diag_breadcrumb("savestate load: slot %d is empty (%s)", slot + 1, path);
    return false;
  }
  snes_diag_breadcrumb("savestate %s: %s", save ? "save" : "load", path);
  // Told after the fact: a failure is told by the caller, and must not
  // follow a line saying the same save or load is under way.
  bool done = save ? RtlSaveSnapshot(path) : RtlLoadSnapshot(path);
  if (done) RtlAnnounceSlot(save, slot, path);
  return done;
}

void RtlAnnounceSlot(bool saved, int slot, const char *path) {
  const char *verb = saved ? "Saved" : "Loaded";
  if (slot == kQuickSaveSlot) printf("*** %s the quick slot: %s\n", verb, path);
  else printf("*** %s slot %d: %s\n", verb, slot + 1, path);
}

int RtlSramFilePath(char *buffer, size_t size) { return snprintf(buffer, size, "%s/%s", s_save_root, s_sram_name); }

// The battery file name of a ROM identity into `out` (kSramNameMax + 1
// bytes): the game's for null or empty, else "rom-" and the first 16 hex
// digits in lower case.  False when the text does not start with 16 digits.
static bool sram_name_for(const char *sha256_hex, char *out) {
  if (!sha256_hex || !sha256_hex[0]) {
    snprintf(out, kSramNameMax + 1, "%s", kGameSramName);
    return true;
  }
  char digits[kSramIdentityDigits + 1];
  for (uint32_t i = 0; i < kSramIdentityDigits; i++) {
    char c = sha256_hex[i];
    if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      fprintf(stderr, "[saves] not a SHA-256 for a battery file name: %s\n", sha256_hex);
      return false;
    }
    digits[i] = c;
  }
  digits[kSramIdentityDigits] = 0;
  snprintf(out, kSramNameMax + 1, "rom-%s.srm", digits);
  return true;
}

bool RtlSetSaveRomIdentity(const char *sha256_hex) { return sram_name_for(sha256_hex, s_sram_name); }

int RtlSramFilePathFor(const char *sha256_hex, char *buffer, size_t size) {
  char name[kSramNameMax + 1];
  if (!sram_name_for(sha256_hex, name)) return -1;
  return snprintf(buffer, size, "%s/%s", s_save_root, name);
}

const char *RtlSramFileName() { return s_sram_name; }

// ---------------------------------------------------------------------------
// Battery file
// ---------------------------------------------------------------------------

// Reads up to `capacity` bytes of a file.  -1 when it cannot be opened,
// else the bytes read.
static long read_prefix(const char *path, uint8_t *out, size_t capacity) {
  FILE *f = OpenRegularFile(path);
  if (!f) return -1;
  size_t got = fread(out, 1, capacity, f);
  fclose(f);
  return long(got);
}

static bool file_exists(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// A battery file (or its copy) that cannot be the image of `ram` bytes of
// battery RAM -- a folder or anything else but a regular file, or a file
// larger than the RAM -- would make every later write fail or cut the
// player's file.  It is moved aside to the first free "<path>.aside-<n>",
// never deleted, with a message, and the save goes on normally.  `loaded`
// tells the message that the RAM got the file's first bytes.  1 when it
// was moved, 0 when there was nothing to move, -1 when the path holds such
// a thing that could not be moved.
static int set_aside_unusable(const char *path, size_t ram, bool loaded) {
  struct stat st;
  if (lstat(path, &st) != 0) return 0;
  // A link to a regular file is the player's own arrangement.
  if (S_ISLNK(st.st_mode) && stat(path, &st) != 0) return 0;
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) <= ram) return 0;
  char what[96];
  if (S_ISDIR(st.st_mode))
    snprintf(what, sizeof what, "a folder");
  else if (!S_ISREG(st.st_mode))
    snprintf(what, sizeof what, "not a regular file");
  else
    snprintf(what, sizeof what, "%llu bytes, more than the %zu of battery RAM", (unsigned long long)st.st_size, ram);
  for (int n = 1; n <= 99; n++) {
    std::string aside = std::string(path) + ".aside-" + std::to_string(n);
    if (file_exists(aside.c_str())) continue;
    if (!platform_fs_move(path, aside.c_str(), 0)) {
      if (errno == EEXIST) continue;
      break;
    }
    fprintf(stderr, "[saves] %s is %s; %skept as %s, and a new battery file takes its place\n", path, what,
            loaded ? "its first bytes were loaded and it is " : "", aside.c_str());
    return 1;
  }
  fprintf(stderr, "[saves] %s is %s and could not be moved aside: %s\n", path, what, strerror(errno));
  return -1;
}

static bool read_only_file(const char *path);

// A battery file (or its copy) shorter than the RAM that the run does not
// start from: the run's first write replaces it (the file by the new RAM,
// the copy by the rotation), and its bytes, which may be all there is of a
// save, would then exist nowhere.  A copy of it is kept as the first free
// "<path>.aside-<n>" with the file's permission bits, unless one of those
// already holds the same bytes (a run killed before its first write).  The
// file itself stays in place until that write, so a start that never
// writes leaves the files as they were.  An empty file holds nothing, and
// a read-only one is never replaced.
static void keep_short_aside(const char *path, size_t ram) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || read_only_file(path)) return;
  size_t length = 0;
  uint8_t *bytes = ReadWholeFileUpTo(path, ram, &length);
  std::string kept;
  for (int n = 1; bytes && n <= 99 && kept.empty(); n++) {
    std::string aside = std::string(path) + ".aside-" + std::to_string(n);
    if (file_exists(aside.c_str())) {
      size_t have = 0;
      uint8_t *old = ReadWholeFileUpTo(aside.c_str(), length, &have);
      if (old && have == length && memcmp(old, bytes, length) == 0) kept = aside;
      free(old);
      continue;
    }
    // Made at the file's bits: the copy is never readable by more people.
    if (!ovrane_atomic_file_create_with_mode(aside.c_str(), bytes, length, unsigned(st.st_mode & 07777))) {
      if (errno == EEXIST) continue;
      break;
    }
    kept = aside;
  }
  if (!kept.empty())
    fprintf(stderr, "[saves] %s is %zu bytes, fewer than the %zu of battery RAM; kept as %s, and a new battery file "
            "takes its place\n", path, length, ram, kept.c_str());
  else
    fprintf(stderr, "[saves] %s is shorter than the %zu bytes of battery RAM, and no copy of it could be kept: %s\n",
            path, ram, strerror(errno));
  free(bytes);
}

// What a battery file (or its copy) gave the reader.
struct BatteryRead {
  enum Kind { kMissing, kWhole, kShort, kUnusable } kind;
  long got;          // bytes read (kWhole, kShort)
  bool moved_aside;  // the file is no longer under its name
};

// Reads the battery file or its copy, setting either aside when it cannot
// be the RAM's image.  The first bytes of a larger file of at most
// kSramFileMax bytes are still loaded; nothing bigger is an image, nor a
// file that cannot be opened.
static BatteryRead read_battery(const char *path, uint8_t *out, size_t capacity) {
  struct stat st;
  if (lstat(path, &st) != 0) return {BatteryRead::kMissing, 0, false};
  if (stat(path, &st) != 0) {
    // A link to nothing.  When the folder of the file it names is there,
    // that file was removed (the launcher's Clear of a linked save): there
    // is no save.  A link into a folder that is not there (a drive that is
    // not mounted) is unusable, and the backup is read.
    char *named = errno == ENOENT ? ovrane_atomic_file_target(path) : nullptr;
    const bool removed = named != nullptr;
    free(named);
    return {removed ? BatteryRead::kMissing : BatteryRead::kUnusable, 0, false};
  }
  bool image = S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kSramFileMax;
  long got = image ? read_prefix(path, out, capacity) : -1;
  bool moved = set_aside_unusable(path, capacity, got > 0) > 0;
  if (got < 0) return {BatteryRead::kUnusable, 0, moved};
  return {got == long(capacity) ? BatteryRead::kWhole : BatteryRead::kShort, got, moved};
}

// A battery file the player made read-only is theirs to keep: it is left
// alone (no write bit at all counts, even for a user the system would let
// write, as does a file the system refuses this user).
static bool read_only_file(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || (access(path, W_OK) != 0 && errno == EACCES);
}

// Messages of a failing write; quiet while the same failure repeats in
// play, so a full disk is not told every few seconds.
static bool s_sram_quiet;
#define SRAM_FAIL(...)                          \
  do {                                          \
    if (!s_sram_quiet) fprintf(stderr, __VA_ARGS__); \
  } while (0)

// The durable write of a battery image, copying the file it replaces to
// path + ".bak" first when `rotate`.
static bool store_battery(const char *path, const uint8_t *bytes, size_t length, bool rotate) {
  std::string bak = std::string(path) + ".bak";
  set_aside_unusable(path, length, false);
  set_aside_unusable(bak.c_str(), length, false);
  // A link to nothing has no file to keep (its file was cleared).
  struct stat st;
  if (rotate && stat(path, &st) == 0) {
    // The previous file stays published under its own name while its copy
    // is made, so a crash at any point leaves a whole battery file.
    size_t oldSize = 0;
    uint8_t *old = ReadWholeFileUpTo(path, kSramFileMax, &oldSize);
    // The copy is as private as the save it copies.
    bool copied =
        old && ovrane_atomic_file_store_with_mode(bak.c_str(), old, oldSize, unsigned(st.st_mode & 07777));
    free(old);
    if (!copied) {
      SRAM_FAIL("Unable to rotate %s to %s: %s\n", path, bak.c_str(), strerror(errno));
      return false;
    }
  }
  if (!ovrane_atomic_file_store(path, bytes, length)) {
    SRAM_FAIL("Unable to write %s: %s\n", path, strerror(errno));
    return false;
  }
  return true;
}

bool RtlWriteSramImage(const char *path, const uint8_t *bytes, size_t length) {
  if (!path || !path[0] || (!bytes && length)) return false;
  if (read_only_file(path)) {
    fprintf(stderr, "[saves] battery file %s is read-only; it was left alone\n", path);
    return false;
  }
  return store_battery(path, bytes, length, true);
}

enum class SramWrite { kWritten, kUnchanged, kLeftAlone, kFailed };

static SramWrite write_battery() {
  if (!g_sram || g_sram_size < 1) return SramWrite::kUnchanged;
  const size_t size = size_t(g_sram_size);
  // A machine whose battery file was never read here starts its run now.
  if (!sram_run_is_current()) start_sram_run(false, false);
  if (s_sram.on_disk && memcmp(g_sram, s_sram.saved.data(), size) == 0) return SramWrite::kUnchanged;
  RtlEnsureSaveDir();
  char path[kSavePathCapacity];
  int n = RtlSramFilePath(path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) {
    SRAM_FAIL("[saves] the battery path under %s is longer than %u bytes\n", s_save_root, unsigned(sizeof path - 1));
    s_sram_failures++;
    return SramWrite::kFailed;
  }
  if (read_only_file(path)) {
    if (!s_sram.read_only_told)
      fprintf(stderr, "[saves] battery file %s is read-only; the battery RAM was not saved to it\n", path);
    s_sram.read_only_told = true;
    return SramWrite::kLeftAlone;
  }
  if (!store_battery(path, g_sram, size, !s_sram.rotated)) {
    s_sram_failures++;
    s_sram.failing = true;
    return SramWrite::kFailed;
  }
  note_sram_written();
  return SramWrite::kWritten;
}

bool RtlWriteSram() { return write_battery() != SramWrite::kFailed; }

bool RtlTryWriteSram() { return RtlWriteSram(); }

uint32_t RtlSramWriteFailures() { return s_sram_failures; }

bool RtlSramLeftReadOnly() { return s_sram.read_only_told; }

static bool later(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool RtlBatterySavedAfter(const char *path) {
  if (!g_sram || g_sram_size < 1 || !sram_run_is_current() || !s_sram.dated || !path || !path[0]) return false;
  struct stat st;
  return stat(path, &st) == 0 && later(s_sram.dated_at, st.st_mtim);
}

// ---------------------------------------------------------------------------
// The battery file beside a state
// ---------------------------------------------------------------------------

int RtlBatteryFileMode() {
  char path[kSavePathCapacity];
  int n = RtlSramFilePath(path, sizeof path);
  struct stat st;
  if (n <= 0 || size_t(n) >= sizeof path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int(st.st_mode & 07777);
}

int RtlBatteryCarrierMode(const char *path) {
  const int battery = RtlBatteryFileMode();
  if (battery < 0) return -1;
  // Owner read and write always: the program rewrites these files.  Others
  // read them at most as they may read the battery save, and never more
  // than they may read the file there now.
  unsigned readers = unsigned(battery) & 0044;
  struct stat st;
  if (path && stat(path, &st) == 0 && S_ISREG(st.st_mode)) readers &= unsigned(st.st_mode);
  return int(0600 | readers);
}

// The SHA-256 of a whole file in hexadecimal.  False when it cannot be
// read whole; *missing then tells that there is no such file (a link to
// nothing counts: its file was removed).
static bool file_digest(const char *path, uint64_t limit, std::string *hex, bool *missing) {
  *missing = false;
  struct stat st;
  if (stat(path, &st) != 0) {
    *missing = errno == ENOENT;
    return false;
  }
  size_t size = 0;
  uint8_t *bytes = S_ISREG(st.st_mode) ? ReadWholeFileUpTo(path, limit, &size) : nullptr;
  if (!bytes) return false;
  uint8_t digest[32];
  sha256_compute(bytes, size, digest);
  free(bytes);
  char text[65];
  HexBytes(digest, sizeof digest, text, false);
  *hex = text;
  return true;
}

// What the record says of the battery file: its digest, or "none".
static bool battery_record_text(std::string *text) {
  char path[kSavePathCapacity];
  int n = RtlSramFilePath(path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) return false;
  bool missing = false;
  if (file_digest(path, kSramFileMax, text, &missing)) return true;
  if (!missing) return false;
  *text = "none";
  return true;
}

static std::string record_path(const char *state) { return std::string(state) + kStateBatteryRecordSuffix; }

bool RtlRecordBatteryBesideState(const char *path) {
  if (!g_sram || g_sram_size < 1 || !path || !path[0]) return false;
  std::string state, battery;
  bool missing = false;
  const std::string record = record_path(path);
  if (!file_digest(path, kSnapshotMaxBytes, &state, &missing) || !battery_record_text(&battery)) {
    // No record is better than one that belongs to no state on disk.
    unlink(record.c_str());
    return false;
  }
  const std::string text = "state " + state + "\nbattery " + battery + "\n";
  // As its state, which was just written.
  int mode = RtlBatteryCarrierMode(path);
  bool ok = mode >= 0 ? ovrane_atomic_file_store_with_mode(record.c_str(), text.data(), text.size(), unsigned(mode))
                      : ovrane_atomic_file_store(record.c_str(), text.data(), text.size());
  if (!ok) unlink(record.c_str());
  return ok;
}

// The two digests of a record, checked whole: "state <64 hex>\nbattery
// <64 hex or none>\n" and nothing else.
static bool read_record(const char *state, std::string *state_hex, std::string *battery) {
  char text[160];
  FILE *f = OpenRegularFile(record_path(state).c_str());
  if (!f) return false;
  size_t got = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[got] = 0;
  auto hex = [](const char *p) {
    for (int i = 0; i < 64; i++)
      if (HexDigitValue(p[i]) < 0) return false;
    return true;
  };
  const size_t head = 6 + 64 + 1 + 8;  // "state ", digest, "\n", "battery "
  if (got < head || memcmp(text, "state ", 6) != 0 || !hex(text + 6) || text[70] != '\n' ||
      memcmp(text + 71, "battery ", 8) != 0)
    return false;
  const char *b = text + head;
  const size_t rest = got - head;
  if (rest == 5 && memcmp(b, "none\n", 5) == 0) {
    *battery = "none";
  } else if (rest == 65 && hex(b) && b[64] == '\n') {
    battery->assign(b, 64);
  } else {
    return false;
  }
  state_hex->assign(text + 6, 64);
  return true;
}

bool RtlBatteryChangedSinceState(const char *path) {
  if (!g_sram || g_sram_size < 1 || !sram_run_is_current() || !path || !path[0]) return false;
  // A battery file found short or damaged (the run went on from its backup
  // or from the part it could read) differs from any record, yet holds no
  // newer save the run could go on from: the state, written beside a whole
  // one, is the newest there is.
  if (!s_sram.from_file) return false;
  std::string recorded_state, recorded_battery, state, battery;
  bool missing = false;
  // A record is the state's only while the state is the one it was
  // written for: a state saved before records existed, one whose record
  // was never written, or one copied over it, is judged by the old rule.
  if (read_record(path, &recorded_state, &recorded_battery) &&
      file_digest(path, kSnapshotMaxBytes, &state, &missing) && state == recorded_state &&
      battery_record_text(&battery))
    return battery != recorded_battery;
  return RtlBatterySavedAfter(path);
}

bool RtlWriteSramWhenSettled(uint64_t now_ms) {
  if (!g_sram || g_sram_size < 1) return false;
  const size_t size = size_t(g_sram_size);
  if (!sram_run_is_current()) {
    // A machine whose battery file was never read here: what it holds now
    // is the starting point.
    start_sram_run(true, false);
    return false;
  }
  if (memcmp(g_sram, s_sram.seen.data(), size) != 0) {
    memcpy(s_sram.seen.data(), g_sram, size);
    s_sram.changed_ms = now_ms;
    s_sram.settling = true;
    if (!s_sram.dirty) {
      s_sram.dirty = true;
      s_sram.dirty_ms = now_ms;
    }
    // Battery RAM the game changes all the time never settles: it is
    // written anyway once it has differed from the file for a while.
    if (now_ms - s_sram.dirty_ms < kSramBusyMs) return false;
  } else if (!s_sram.settling || now_ms - s_sram.changed_ms < kSramSettleMs) {
    return false;
  }
  // Whatever the outcome, only a later change asks again.
  s_sram.settling = s_sram.dirty = false;
  s_sram_quiet = s_sram.failing;
  SramWrite w = write_battery();
  s_sram_quiet = false;
  return w == SramWrite::kWritten;
}

// Copies a battery file named after the game's title, from before the
// file had a fixed name, to saves/save.srm.  The copy is written through a
// temporary file and must come out at the legacy file's full length.
static void migrate_legacy(const char *title) {
  const char *target = "saves/save.srm";
  std::string legacy = std::string("saves/") + title + ".srm";
  if (legacy == target) return;
  if (file_exists(target)) return;
  size_t size = 0;
  uint8_t *bytes = ReadWholeFileUpTo(legacy.c_str(), kSramFileMax, &size);
  if (!bytes) return;
  RtlEnsureSaveDir();
  struct stat st;
  bool ok = ovrane_atomic_file_create(target, bytes, size) && stat(target, &st) == 0 &&
            uint64_t(st.st_size) == size;
  free(bytes);
  if (ok)
    fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy.c_str(), target);
  else
    fprintf(stderr, "[saves] could not migrate legacy %s -> %s\n", legacy.c_str(), target);
}

void RtlReadSram() {
  if (!g_sram || g_sram_size <= 0) return;
  const RtlGameInfo *g = g_rtl_game_info;
  // The legacy file was the game's: another ROM never inherits it.
  if (strcmp(s_save_root, "saves") == 0 && strcmp(s_sram_name, kGameSramName) == 0 && g && g->title && g->title[0])
    migrate_legacy(g->title);

  char path[kSavePathCapacity];
  int n = RtlSramFilePath(path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path) return;
  std::string bak = std::string(path) + ".bak";
  // Launcher's Import and Clear make this run's backup themselves.
  bool rotated = ovrane_backup_take_note(path) != 0;
  size_t size = size_t(g_sram_size);
  // Both candidates are read aside, so the SRAM changes once, from the
  // better file.
  std::vector<uint8_t> main(size), spare(size);
  BatteryRead m = read_battery(path, main.data(), size);
  struct stat st;
  if (m.kind == BatteryRead::kWhole) {
    memcpy(g_sram, main.data(), size);
    // A larger file loaded and moved aside leaves no battery file.
    start_sram_run(!m.moved_aside, rotated);
    s_sram.from_file = true;
    if (!m.moved_aside && stat(path, &st) == 0) date_sram_run(st);
    return;
  }
  if (m.kind == BatteryRead::kMissing) {
    // The battery file stays in place while its backup is made, so a
    // missing one means there is no save (the launcher's Clear): the game
    // starts as new.  The backup stays on disk for whoever wants it back.
    if (file_exists(bak.c_str()))
      fprintf(stderr, "[saves] no battery file %s: the game starts without one (%s is kept, not loaded)\n", path,
              bak.c_str());
    start_sram_run(true, rotated);
    s_sram.from_file = true;
    // The launcher's Clear keeps the save it removed under a name of its
    // own, written at the moment of the Clear.
    std::string cleared = std::string(path) + kBackupClearedSuffix;
    if (lstat(cleared.c_str(), &st) == 0 && S_ISREG(st.st_mode)) date_sram_run(st);
    return;
  }
  BatteryRead b = read_battery(bak.c_str(), spare.data(), size);
  if (b.kind == BatteryRead::kWhole) {
    memcpy(g_sram, spare.data(), size);
    fprintf(stderr, "[saves] %s %s; loaded %s\n", path, m.kind == BatteryRead::kShort ? "short" : "unreadable",
            bak.c_str());
    // The backup is what this run starts from: the broken file must not
    // take its place when the run first writes.
    rotated = true;
    if (m.kind == BatteryRead::kShort) keep_short_aside(path, size);
  } else if (m.kind == BatteryRead::kShort) {
    memcpy(g_sram, main.data(), size_t(m.got));
    fprintf(stderr, "Error reading %s\n", path);
    // The first write rotates the short file into the copy's place.
    if (b.kind == BatteryRead::kShort) keep_short_aside(bak.c_str(), size);
  } else if (b.kind == BatteryRead::kShort) {
    memcpy(g_sram, spare.data(), size_t(b.got));
    fprintf(stderr, "Error reading %s\n", bak.c_str());
  }
  // The battery file does not hold the RAM: the first write repairs it.
  start_sram_run(false, rotated);
}
