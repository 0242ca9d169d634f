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
#include "machine/cart.h"
#include "platform/fs.h"
#include "platform/picker.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

bool empty(const char *s) { return !s || !*s; }

// ---------------------------------------------------------------------------
// File dialog
// ---------------------------------------------------------------------------

int platform_picker(char *buffer, size_t capacity) {
  static const PlatPickFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All Files (*.*)", "*.*"}};
  return plat_pick_open_file("Select SNES ROM", kFilters, 2, buffer, capacity);
}

HostRomPicker *s_picker = platform_picker;

// The last refusal told, for the exit line of a start it ends.
std::string s_refusal;

}  // namespace

// ---------------------------------------------------------------------------
// rom.cfg
// ---------------------------------------------------------------------------

constexpr uint64_t kRomCacheMaxBytes = 8192;

static void rom_cache_path(char *path, size_t size) {
  if (!didediroro_home_path("rom.cfg", path, size)) snprintf(path, size, "rom.cfg");
}

bool didediroro_rom_cache_read(char *buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  char path[1024];
  rom_cache_path(path, sizeof path);
  size_t len = 0;
  std::string reason;
  // One line naming a file: a few KB at the most a path can be.
  char *text = reinterpret_cast<char *>(platform_fs_read_alloc(path, kRomCacheMaxBytes, "rom.cfg", &len, &reason));
  if (!text) {
    if (errno != ENOENT) fprintf(stderr, "[Launcher] %s: %s; not read\n", QuotedPath(path).c_str(), reason.c_str());
    return false;
  }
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
  s_refusal = "ROM refused: '" + QuotedPath(path) + "': " + reason;
}

const char *snes_rom_last_refusal() { return s_refusal.c_str(); }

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
  int verdict = snes_rom_identity_check_read(path, q->revisions, q->revision_count, q->expected_sha256, game,
                                             q->note, &result, message, sizeof message, &read, &refusal);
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
    if (accept_anyway) {
      const std::string why = why_unopened(path);
      fprintf(stderr, "[Launcher] Cannot open '%s': %s\n", QuotedPath(path).c_str(), why.c_str());
      s_refusal = "ROM cannot be opened: '" + QuotedPath(path) + "': " + why;
    } else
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
  s_refusal.clear();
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
        char why[96];
        snprintf(why, sizeof why, "ROM path refused: it is %zu bytes long; at most %zu fit", length, capacity - 1);
        fprintf(stderr, "[Launcher] %s\n", why);
        s_refusal = why;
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
  std::string reason;
  uint8_t *data = platform_fs_read_alloc(path, kCartMaxFileSize, "a ROM image", &n, &reason);
  if (!data) {
    if (errno == ENOENT || errno == ENOTDIR) reason = "the file does not exist";
    fprintf(stderr, "[Launcher] Cannot open '%s': %s\n", QuotedPath(path).c_str(), reason.c_str());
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
