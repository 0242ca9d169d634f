#include "host/host_rom_identity.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "host/host_ui.h"
#include "platform/picker.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

bool empty(const char *s) { return !s || !*s; }
bool same_hex(const char *a, const char *b) { return !empty(a) && !empty(b) && strcasecmp(a, b) == 0; }

// Appends formatted text, stopping silently at the capacity.
void appendf(char *buf, size_t cap, const char *format, ...) __attribute__((format(printf, 3, 4)));
void appendf(char *buf, size_t cap, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  AppendFormatV(buf, cap, format, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------
// Internal header
// ---------------------------------------------------------------------------

const size_t kHeaderPlaces[] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};

const char *const kRegions[] = {
    "Japan",  "North America", "Europe",    "Sweden",    "Finland",       "Denmark",
    "France", "Netherlands",   "Spain",     "Germany",   "Italy",         "China",
    "Indonesia", "South Korea", "International", "Canada", "Brazil",      "Australia",
};

bool printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF); }

int score_place(const uint8_t *h, size_t place) {
  int score = 2;
  uint16_t complement = uint16_t(h[28] | h[29] << 8);
  uint16_t checksum = uint16_t(h[30] | h[31] << 8);
  if ((checksum ^ complement) == 0xFFFF) score += 4;
  uint8_t mode = h[21];
  bool high = place == 0xFFC0 || place == 0x40FFC0;
  bool fits = high ? (mode & 0x0B) == 1 : ((mode & 0x0F) == 0 || (mode & 0x0F) == 2 || (mode & 0x0F) == 3);
  if ((mode & 0xE0) == 0x20 && fits) score += 2;
  int shown = 0;
  for (int i = 0; i < 21; i++) shown += printable(h[i]);
  if (shown < 19) score -= 2;
  if ((h[60] | h[61] << 8) >= 0x8000) score += 1;
  return score;
}

// The 16-bit sum the console's way: the largest power of two not above the
// size once, then the rest repeated until it fills as much again.
uint16_t console_checksum(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t n = 1;
  while (n <= size / 2) n <<= 1;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += data[i];
  size_t rest = size - n;
  if (rest)
    for (size_t i = 0; i < n; i++) sum += data[n + i % rest];
  return uint16_t(sum);
}

// The header described into buf (long or compact form); false when none.
bool describe(const uint8_t *data, size_t size, char *buf, size_t cap, bool compact) {
  int best = -1000;
  const uint8_t *h = nullptr;
  for (size_t place : kHeaderPlaces) {
    if (place + 64 > size) continue;
    int s = score_place(data + place, place);
    if (s > best) {
      best = s;
      h = data + place;
    }
  }
  if (!h || best <= 5) return false;
  char title[22];
  for (int i = 0; i < 21; i++) title[i] = (h[i] < 0x20 || h[i] > 0x7E || h[i] == '"') ? ' ' : char(h[i]);
  int end = 21;
  while (end > 0 && title[end - 1] == ' ') end--;
  title[end] = 0;
  const char *region = h[25] < sizeof kRegions / sizeof kRegions[0] ? kRegions[h[25]] : nullptr;
  uint16_t complement = uint16_t(h[28] | h[29] << 8);
  uint16_t stored = uint16_t(h[30] | h[31] << 8);
  bool holds = (stored ^ complement) == 0xFFFF && console_checksum(data, size) == stored;
  buf[0] = 0;
  if (compact) {
    appendf(buf, cap, "header \"%s\" v1.%u", title, unsigned(h[27]));
    if (region) appendf(buf, cap, ", %s", region);
    if (!holds) appendf(buf, cap, ", checksum mismatch");
  } else {
    appendf(buf, cap, "Its header reads \"%s\" v1.%u", title, unsigned(h[27]));
    if (region) appendf(buf, cap, " (%s)", region);
    appendf(buf, cap, "%s",
            holds ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  }
  return true;
}

void drop_copier_header(const uint8_t *&data, size_t &size) {
  if (size % 1024 == 512) {
    data += 512;
    size -= 512;
  }
}

// ---------------------------------------------------------------------------
// File dialog
// ---------------------------------------------------------------------------

int platform_picker(char *buffer, size_t capacity) {
  static const PlatPickFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};
  return plat_pick_open_file("Select SNES ROM", kFilters, 2, buffer, capacity);
}

HostRomPicker *s_picker = platform_picker;

}  // namespace

const char *snes_rom_verdict_title(int verdict) {
  switch (verdict) {
    case kRomWrong: return "Wrong ROM";
    case kRomNotRecognized: return "ROM not recognized";
    case kRomArchive: return "Archive, not a ROM";
    case kRomUnreadable: return "ROM unreadable";
    default: return "ROM verified";
  }
}

bool snes_rom_describe_header(const uint8_t *data, size_t size, char *buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!data) return false;
  drop_copier_header(data, size);
  return describe(data, size, buffer, capacity, false);
}

int snes_rom_revision_find_sha256(const SnesRomRevision *revisions, int count, const char *sha256_hex) {
  if (!revisions || empty(sha256_hex)) return -1;
  for (int i = 0; i < count; i++)
    if (same_hex(revisions[i].sha256, sha256_hex)) return i;
  return -1;
}

bool snes_rom_revision_matches(const SnesRomRevision *row, const char *sha256_hex, const char *sha1_hex,
                               const char *crc32_hex) {
  if (!row) return false;
  const char *mine[3] = {row->sha256, row->sha1, row->crc32};
  const char *given[3] = {sha256_hex, sha1_hex, crc32_hex};
  bool any = false;
  for (int i = 0; i < 3; i++) {
    if (empty(mine[i])) continue;
    any = true;
    if (!same_hex(mine[i], given[i])) return false;
  }
  return any;
}

bool snes_rom_digest_unknown(const char *hex) {
  if (!hex || strlen(hex) != 64) return false;
  for (int i = 0; i < 64; i++)
    if (hex[i] != '0') return false;
  return true;
}

bool snes_rom_digest_known(const char *hex) {
  if (!hex || strlen(hex) != 64 || snes_rom_digest_unknown(hex)) return false;
  for (int i = 0; i < 64; i++)
    if (HexDigitValue(hex[i]) < 0) return false;
  return true;
}

int snes_rom_identity_check_image(const uint8_t *data, size_t size, const SnesRomRevision *revisions, int count,
                                  const char *expected, const char *game_name, const char *note,
                                  SnesRomIdentityResult *result, char *message, size_t capacity) {
  SnesRomIdentityResult local;
  SnesRomIdentityResult *r = result ? result : &local;
  memset(r, 0, sizeof *r);
  r->matched = -1;
  if (!capacity) message = nullptr;
  if (message) message[0] = 0;
  const bool long_form = game_name != nullptr;

  if (!data || size == 0) {
    r->verdict = kRomUnreadable;
    if (message)
      appendf(message, capacity, "%s", long_form ? "This file is empty." : "Cannot read this file (it is empty).");
    return r->verdict;
  }
  const uint8_t *image = data;
  size_t image_size = size;
  drop_copier_header(image, image_size);
  uint8_t digest[32];
  sha256_compute(image, image_size, digest);
  HexBytes(digest, 32, r->sha256, false);
  snes_sha1_compute(image, image_size, digest);
  HexBytes(digest, 20, r->sha1, false);
  uint32_t crc = crc32_compute(image, image_size);
  snprintf(r->crc32, sizeof r->crc32, "%08X", crc);

  if (revisions) {
    for (int i = 0; i < count; i++) {
      if (!snes_rom_revision_matches(&revisions[i], r->sha256, r->sha1, r->crc32)) continue;
      if (r->matched < 0 || same_hex(revisions[i].sha256, expected)) r->matched = i;
    }
  }
  // A build without the game's digest can verify nothing: every file is
  // another ROM.
  const bool unknown = snes_rom_digest_unknown(expected);
  if (empty(expected) || (!unknown && same_hex(r->sha256, expected))) {
    r->verdict = kRomVerified;
    return r->verdict;
  }
  if (r->matched >= 0) {
    r->verdict = kRomWrong;
  } else if ((r->archive_kind = ArchiveKindOf(data, size)) != nullptr) {
    r->verdict = kRomArchive;
  } else {
    r->verdict = kRomNotRecognized;
  }
  if (!message) return r->verdict;

  if (r->verdict == kRomArchive) {
    if (long_form)
      appendf(message, capacity,
              "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that was "
              "inside.",
              r->archive_kind);
    else
      appendf(message, capacity, "This is a %s archive: extract the ROM from it first.", r->archive_kind);
    return r->verdict;
  }

  int wanted_row = unknown ? -1 : snes_rom_revision_find_sha256(revisions, count, expected);
  const char *wanted_name =
      wanted_row >= 0 && !empty(revisions[wanted_row].name) ? revisions[wanted_row].name : "the original ROM";
  char wanted[256];
  if (unknown)
    snprintf(wanted, sizeof wanted, "%s", wanted_name);
  else
    snprintf(wanted, sizeof wanted, "%s (SHA-256 %s)", wanted_name, expected);

  if (r->verdict == kRomNotRecognized) {
    char header[256];
    bool has_header = describe(image, image_size, header, sizeof header, !long_form);
    if (long_form && unknown) {
      if (has_header) appendf(message, capacity, "%s ", header);
      appendf(message, capacity,
              "Its SHA-256 is %s. This build was made without the digest of %s's own dump, so no file is "
              "recognised as the game: this one runs as another ROM, through the interpreter.",
              r->sha256, game_name);
      return r->verdict;  // the note is about telling the right dump from others
    }
    if (long_form) {
      if (has_header) appendf(message, capacity, "%s ", header);
      appendf(message, capacity,
              "This file does not match any known dump (its SHA-256 is %s). It may be another revision or region, "
              "a hack, a translation or a bad dump. %s needs %s.",
              r->sha256, game_name, wanted);
    } else {
      appendf(message, capacity, "Not a known dump");
      if (has_header) appendf(message, capacity, " (%s)", header);
      appendf(message, capacity, ". Select %s.", wanted);
    }
  } else {
    const SnesRomRevision &row = revisions[r->matched];
    const char *name = empty(row.name) ? "a different ROM" : row.name;
    if (long_form) {
      appendf(message, capacity, "This is %s. %s needs %s.", name, game_name, wanted);
      if (!empty(row.note)) appendf(message, capacity, " %s", row.note);
    } else {
      appendf(message, capacity, "Wrong ROM: this is %s. Select %s.", name, wanted);
    }
  }
  if (long_form && !empty(note)) appendf(message, capacity, " %s", note);
  return r->verdict;
}

void snes_rom_image_free(SnesRomImage *image) {
  if (!image) return;
  free(image->data);
  *image = SnesRomImage{};
}

namespace {

void clear_result(SnesRomIdentityResult *result, int verdict) {
  if (!result) return;
  memset(result, 0, sizeof *result);
  result->matched = -1;
  result->verdict = verdict;
}

// The check on what ReadRomFile gives: one read, so the verdict names the
// bytes that run (for a ZIP archive, the ROM inside it, expanded and
// checked).  A file that cannot be a ROM gets the rule's reason (in
// *refusal as a clause when asked) under verdict 3 with its kind when it
// is an archive, else verdict 4; a file that cannot be opened verdict 4
// with its own sentence.  The image goes to the caller when asked for,
// else it is freed.
int check_read(const char *path, const SnesRomRevision *revisions, int count, const char *expected,
               const char *game_name, const char *note, SnesRomIdentityResult *result, char *message,
               size_t capacity, SnesRomImage *image, std::string *refusal) {
  if (message && capacity) message[0] = 0;
  if (refusal) refusal->clear();
  size_t size = 0;
  std::string why;
  bool zipped = false, refused = false;
  const char *archive = nullptr;
  uint8_t *data = path ? ReadRomFile(path, &size, &why, &zipped, &refused, &archive) : nullptr;
  if (!data && refused) {
    if (refusal) *refusal = why;
    if (archive) {
      clear_result(result, kRomArchive);
      if (result) result->archive_kind = archive;
      // An archive the program cannot open reads as the image check words
      // it; a ZIP archive is told by what is wrong inside it.
      if (message && capacity) {
        if (!game_name && strcmp(archive, "ZIP") != 0)
          snprintf(message, capacity, "This is a %s archive: extract the ROM from it first.", archive);
        else
          snprintf(message, capacity, "%s", RomRefusalSentence(why).c_str());
      }
      return kRomArchive;
    }
    // An empty file is an empty image, as the image check words it.
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      return snes_rom_identity_check_image(nullptr, 0, revisions, count, expected, game_name, note, result, message,
                                           capacity);
    clear_result(result, kRomUnreadable);
    if (message && capacity) snprintf(message, capacity, "%s", RomRefusalSentence(why).c_str());
    return kRomUnreadable;
  }
  if (!data) {
    clear_result(result, kRomUnreadable);
    if (message && capacity)
      snprintf(message, capacity, "%s",
               game_name ? "This file could not be read. It may have been moved or deleted."
                         : "Cannot read this file.");
    return kRomUnreadable;
  }
  int verdict = snes_rom_identity_check_image(data, size, revisions, count, expected, game_name, note, result,
                                              message, capacity);
  if (image) {
    image->data = data;
    image->size = size;
    image->from_archive = zipped;
  } else {
    free(data);
  }
  return verdict;
}

}  // namespace

int snes_rom_identity_check_file(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected, const char *game_name, const char *note,
                                 SnesRomIdentityResult *result, char *message, size_t capacity) {
  if (message && capacity) message[0] = 0;
  if (empty(expected)) {
    clear_result(result, kRomVerified);
    return kRomVerified;
  }
  return check_read(path, revisions, count, expected, game_name, note, result, message, capacity, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// rom.cfg
// ---------------------------------------------------------------------------

static void rom_cache_path(char *path, size_t size) {
  if (!didediroro_home_path("rom.cfg", path, size)) snprintf(path, size, "rom.cfg");
}

bool didediroro_rom_cache_read(char *buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  char path[1024];
  rom_cache_path(path, sizeof path);
  size_t len = 0;
  char *text = reinterpret_cast<char *>(ReadWholeFile(path, &len));
  if (!text) return false;
  size_t line = strcspn(text, "\n");
  while (line > 0 && (text[line - 1] == '\r' || text[line - 1] == '\n')) line--;
  // A line that does not fit would name another file: treat it as absent.
  bool ok = line > 0 && line < capacity;
  if (ok) {
    memcpy(buffer, text, line);
    buffer[line] = 0;
  }
  free(text);
  return ok;
}

bool didediroro_rom_cache_write(const char *path) {
  // A line break inside the path would split the one-line file.
  if (empty(path) || strpbrk(path, "\r\n")) return false;
  char cache[1024];
  rom_cache_path(cache, sizeof cache);
  // Replaced whole, never rewritten in place: a crash or a full disk must not
  // leave an empty cache behind.
  char line[1032];
  int n = snprintf(line, sizeof line, "%s\n", path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return false;
  // A rom.cfg the user made read-only (a ROM kept on purpose), or a folder
  // or FIFO under its name, is theirs.
  if (const char *why = PlayerFileRefusal(cache)) {
    fprintf(stderr, "[Launcher] %s %s; the ROM's path was not remembered in it\n", cache, why);
    return false;
  }
  if (ovrane_atomic_file_store(cache, line, static_cast<size_t>(n)) == 1) return true;
  fprintf(stderr, "[Launcher] %s could not be written (%s); the ROM's path is not remembered\n", cache, strerror(errno));
  return false;
}

// ---------------------------------------------------------------------------
// Dialog, validation and resolution
// ---------------------------------------------------------------------------

void didediroro_set_rom_picker(HostRomPicker *picker) { s_picker = picker ? picker : platform_picker; }
bool didediroro_rom_picker_available() {
  return s_picker != platform_picker || plat_pick_available();
}

bool didediroro_pick_rom_file(char *buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  return s_picker(buffer, capacity) == 1;
}

std::string snes_rom_file_refusal(const char *path) { return RomFileRefusal(path); }

void snes_rom_announce_refusal(const char *path, const std::string &reason) {
  fprintf(stderr, "[Launcher] Refused '%s': %s\n", QuotedPath(path).c_str(), reason.c_str());
}

// The image read to the caller who asked for it, else released.
static void hand_over(SnesRomImage &read, SnesRomImage *image) {
  if (image)
    *image = read;
  else
    snes_rom_image_free(&read);
}

// Why a file that could not be opened for reading could not: its own
// missing, or the system's reason.
static std::string why_unopened(const char *path) {
  const int error = !path ? ENOENT : access(path, R_OK) != 0 ? errno : EIO;
  if (error == ENOENT || error == ENOTDIR) return "the file does not exist";
  return std::string("it cannot be read (") + strerror(error) + ")";
}

bool validate_identity_image(const char *path, bool accept_anyway, const SnesRomIdentityRequest *request,
                             SnesRomImage *image) {
  if (image) *image = SnesRomImage{};
  SnesRomIdentityRequest none = {};
  const SnesRomIdentityRequest *q = request ? request : &none;
  const char *game = q->game_name ? q->game_name : "This game";
  char message[1536];
  SnesRomIdentityResult result;
  SnesRomImage read = {};
  std::string refusal;
  int verdict = check_read(path, q->revisions, q->revision_count, q->expected_sha256, game, q->note, &result,
                           message, sizeof message, &read, &refusal);
  const char *title = snes_rom_verdict_title(verdict);
  // What can never run is refused with the rule's reason alone, so no
  // verdict about running it precedes the refusal.
  if (!refusal.empty()) {
    snes_rom_announce_refusal(path, refusal);
    if (didediroro_rom_picker_available()) {
      char box[1700];
      snprintf(box, sizeof box, "%s\n\nPlease select the correct ROM file.", RomRefusalSentence(refusal).c_str());
      HostShowMessageBox(kHostBoxWarning, title, box);
    }
    return false;
  }
  if (verdict == kRomVerified) {
    hand_over(read, image);
    return true;
  }
  // A named file that cannot be opened is said to be so, and nothing
  // else: no verdict on bytes never read, no promise to run them.  One
  // that is gone from rom.cfg goes straight back to the dialog, with no
  // box asking for another.
  if (!read.data) {
    if (accept_anyway)
      fprintf(stderr, "[Launcher] Cannot open '%s': %s\n", QuotedPath(path).c_str(), why_unopened(path).c_str());
    else
      fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", title, QuotedPath(path).c_str(), message);
    return false;
  }
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", title, QuotedPath(path).c_str(), message);
  // Without the game's digest no file could ever pass the strict check: a
  // remembered or picked ROM then runs as another ROM, as a named one does.
  const bool undecidable = (verdict == kRomNotRecognized || verdict == kRomWrong) &&
                           snes_rom_digest_unknown(q->expected_sha256);
  if (accept_anyway || undecidable) {
    fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    hand_over(read, image);
    return true;
  }
  snes_rom_image_free(&read);
  // The box asks for another file, so it only makes sense with a dialog.
  if (didediroro_rom_picker_available()) {
    char box[1700];
    snprintf(box, sizeof box, "%s\n\nPlease select the correct ROM file.", message);
    HostShowMessageBox(kHostBoxWarning, title, box);
  }
  return false;
}

bool validate_identity(const char *path, bool accept_anyway, const SnesRomIdentityRequest *request) {
  return validate_identity_image(path, accept_anyway, request, nullptr);
}

// 1 chosen, 0 cancelled (announced), -1 no dialog (none after a stop
// signal: the dialog would wait for a player the stop has answered).
static int pick(char *out, size_t capacity) {
  out[0] = 0;
  if (HostStopSignal()) return -1;
  int got = s_picker(out, capacity);
  if (got == 1 && out[0]) return 1;
  out[0] = 0;
  if (got == 0) fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  return got == 0 ? 0 : -1;
}

// Whether a path may be used: accept_anyway for a ROM named on the command
// line (reported, never refused for its identity), strict for rom.cfg and
// the dialog.  A check that reads the ROM hands its image to *image (left
// empty when the file could not be read); the older checks leave it alone.
typedef bool RomPathCheck(const char *path, bool accept_anyway, const void *context, SnesRomImage *image);

// The resolution every entry point shares: the first argv[1..] that is
// neither empty nor an option, made absolute; else rom.cfg, else the
// dialog, reopened while the check refuses.  With remember, the accepted
// path goes to rom.cfg, but only once its ROM was read: a named file that
// is gone never replaces the one remembered.
static bool resolve_with(int argc, const char *const *argv, char *out, size_t capacity, RomPathCheck *check,
                         const void *context, SnesRomImage *image, bool remember, bool reads) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  SnesRomImage read = {};
  bool accepted = false, chosen = false;
  for (int i = 1; argv && i < argc && !chosen; i++) {
    const char *a = argv[i];
    if (!a || !*a || a[0] == '-') continue;
    chosen = true;
    if (!didediroro_abspath(a, out, capacity)) {
      // The name as given, whole, or none: a name cut to fit would read
      // another file, or none the user named.
      const size_t length = strlen(a);
      if (length >= capacity) {
        fprintf(stderr, "[Launcher] ROM path refused: it is %zu bytes long; at most %zu fit\n", length,
                capacity - 1);
        break;
      }
      memcpy(out, a, length + 1);
    }
    accepted = check(out, true, context, &read);
  }
  if (!chosen) {
    if (!didediroro_rom_cache_read(out, capacity) && pick(out, capacity) != 1) return false;
    while (!(accepted = check(out, false, context, &read)))
      if (pick(out, capacity) != 1) break;
  }
  if (!accepted) {
    out[0] = 0;
    return false;
  }
  if (remember && (!reads || read.data)) didediroro_rom_cache_write(out);
  hand_over(read, image);
  printf("[Launcher] ROM: %s\n", QuotedPath(out).c_str());
  return true;
}

static bool identity_check(const char *path, bool accept_anyway, const void *context, SnesRomImage *image) {
  return validate_identity_image(path, accept_anyway, static_cast<const SnesRomIdentityRequest *>(context), image);
}

bool didediroro_launcher_resolve_rom_identity(int argc, const char *const *argv, char *out, size_t capacity,
                                              const SnesRomIdentityRequest *request) {
  return resolve_with(argc, argv, out, capacity, identity_check, request, nullptr, true, true);
}

bool didediroro_launcher_resolve_rom_image(int argc, const char *const *argv, char *out, size_t capacity,
                                           const SnesRomIdentityRequest *request, SnesRomImage *image) {
  if (image) *image = SnesRomImage{};
  return resolve_with(argc, argv, out, capacity, identity_check, request, image, false, true);
}

// ---------------------------------------------------------------------------
// Older entry points: a bare CRC-32, one SHA-256, a list of SHA-256 digests
// ---------------------------------------------------------------------------

uint8_t *rom_image_load(const char *path, size_t *size) {
  if (size) *size = 0;
  size_t n = 0;
  uint8_t *data = path ? ReadWholeFile(path, &n) : nullptr;
  if (!data) {
    fprintf(stderr, "[Launcher] Cannot open '%s'\n", QuotedPath(path).c_str());
    return nullptr;
  }
  if (n % 1024 == 512) {
    memmove(data, data + 512, n - 512);
    n -= 512;
  }
  if (size) *size = n;
  return data;
}

bool didediroro_rom_is_readable(const char *path) {
  FILE *f = path && *path ? OpenRegularFile(path) : nullptr;
  if (f) fclose(f);
  return f != nullptr;
}

// A refusal of the older checks: the text on standard error and, where a
// dialog can offer another file, in a "Wrong ROM" box.
static void refuse_older(const char *text) {
  fprintf(stderr, "[Launcher] %s\n", text);
  if (didediroro_rom_picker_available()) HostShowMessageBox(kHostBoxWarning, "Wrong ROM", text);
}

bool didediroro_rom_verify_crc32(const char *path, uint32_t expected) {
  if (expected == 0) return true;
  size_t size = 0;
  uint8_t *image = rom_image_load(path, &size);
  if (!image) return false;
  uint32_t got = crc32_compute(image, size);
  free(image);
  if (got == expected) return true;
  char text[256];
  snprintf(text, sizeof text,
           "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.", expected, got);
  refuse_older(text);
  return false;
}

// The SHA-256 of the image without its copier header; false when unreadable.
static bool image_sha256(const char *path, uint8_t digest[32]) {
  size_t size = 0;
  uint8_t *image = rom_image_load(path, &size);
  if (!image) return false;
  sha256_compute(image, size, digest);
  free(image);
  return true;
}

bool didediroro_rom_verify_sha256(const char *path, const uint8_t *expected) {
  if (!expected) return true;
  uint8_t got[32];
  if (!image_sha256(path, got)) return false;
  if (!memcmp(got, expected, 32)) return true;
  char want_hex[65], got_hex[65], text[320];
  HexBytes(expected, 32, want_hex, false);
  HexBytes(got, 32, got_hex, false);
  snprintf(text, sizeof text, "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.",
           want_hex, got_hex);
  refuse_older(text);
  return false;
}

int didediroro_rom_match_sha256(const char *path, const uint8_t (*digests)[32], int count) {
  uint8_t got[32];
  if (!image_sha256(path, got)) return -1;
  for (int i = 0; digests && i < count; i++)
    if (!memcmp(got, digests[i], 32)) return i;
  char hex[65];
  HexBytes(got, 32, hex, false);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}

static bool crc32_check(const char *path, bool accept_anyway, const void *context, SnesRomImage *) {
  uint32_t expected = *static_cast<const uint32_t *>(context);
  if (!accept_anyway) return didediroro_rom_verify_crc32(path, expected);
  if (expected == 0) return true;
  size_t size = 0;
  uint8_t *image = rom_image_load(path, &size);
  bool same = image && crc32_compute(image, size) == expected;
  free(image);
  if (!same) fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", QuotedPath(path).c_str());
  return true;
}

bool didediroro_launcher_resolve_rom(int argc, const char *const *argv, char *out, size_t capacity,
                                     uint32_t expected_crc32) {
  return resolve_with(argc, argv, out, capacity, crc32_check, &expected_crc32, nullptr, true, false);
}

bool didediroro_launcher_resolve_rom_sha256(int argc, const char *const *argv, char *out, size_t capacity,
                                            const uint8_t *expected_sha256) {
  char hex[65] = "";
  if (expected_sha256) HexBytes(expected_sha256, 32, hex, false);
  SnesRomIdentityRequest request = {};
  request.expected_sha256 = hex;
  return resolve_with(argc, argv, out, capacity, identity_check, &request, nullptr, true, true);
}

struct DigestList {
  const uint8_t (*digests)[32];
  int count;
};

static bool digest_list_check(const char *path, bool accept_anyway, const void *context, SnesRomImage *) {
  const DigestList *list = static_cast<const DigestList *>(context);
  if (!accept_anyway && !didediroro_rom_is_readable(path)) {
    fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", QuotedPath(path).c_str());
    return false;
  }
  if (didediroro_rom_match_sha256(path, list->digests, list->count) < 0)
    fprintf(stderr,
            "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
            "misbehave.\n",
            QuotedPath(path).c_str());
  return true;
}

bool didediroro_launcher_resolve_rom_sha256_multi(int argc, const char *const *argv, char *out, size_t capacity,
                                                  const uint8_t (*digests)[32], int count) {
  DigestList list = {digests, count};
  return resolve_with(argc, argv, out, capacity, digest_list_check, &list, nullptr, true, false);
}
