// The ROM identity check (see rom_identity.h).
#include "util/rom_identity.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/digest.h"
#include "util/rom_file.h"
#include "util/text_util.h"

namespace {

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

bool empty(const char *s) { return !s || !*s; }
// Ignores case, since the CRC-32 below is printed in capitals while a table may hold either case.
// A null or empty digest on either side never matches, so two absent digests do not count as
// equal.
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

// Indexed directly by header byte 25, so the order is the meaning: 1 gives "North America". The
// table ends at index 17, and describe leaves out the region for larger values.
const char *const kRegions[] = {
    "Japan",  "North America", "Europe",    "Sweden",    "Finland",       "Denmark",
    "France", "Netherlands",   "Spain",     "Germany",   "Italy",         "China",
    "Indonesia", "South Korea", "International", "Canada", "Brazil",      "Australia",
};

// ASCII plus the single-byte katakana range, so a Japanese title is not scored as garbage.
bool printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF); }

// Scores the 64 bytes at h as a header found at `place`; the caller makes sure they lie inside the
// image. The result runs from 0 (2 - 2) to 9 (2 + 4 + 2 + 1).
int score_place(const uint8_t *h, size_t place) {
  int score = 2;
  uint16_t complement = uint16_t(h[28] | h[29] << 8);
  uint16_t checksum = uint16_t(h[30] | h[31] << 8);
  // A checksum and its complement differ in every bit: 0x1234 with 0xEDCB gives 0xFFFF. This is
  // the heaviest mark, and describe's threshold cannot be passed without it.
  if ((checksum ^ complement) == 0xFFFF) score += 4;
  uint8_t mode = h[21];
  bool high = place == 0xFFC0 || place == 0x40FFC0;
  // The low bits of the mode byte must suit the place. The places ending in 0xFFC0 accept a low
  // digit of 1 or 5 (bit 2 is masked out), the others 0, 2 or 3; so 0x31 fits at 0xFFC0 but not at
  // 0x7FC0.
  bool fits = high ? (mode & 0x0B) == 1 : ((mode & 0x0F) == 0 || (mode & 0x0F) == 2 || (mode & 0x0F) == 3);
  if ((mode & 0xE0) == 0x20 && fits) score += 2;
  int shown = 0;
  for (int i = 0; i < 21; i++) shown += printable(h[i]);
  // Up to two unprintable bytes among the 21 of the title are tolerated.
  if (shown < 19) score -= 2;
  // The reset vector, 60 bytes into the header: execution starts in bank 0, where the cartridge's
  // ROM appears in the upper half, so a plausible address is 0x8000 or more.
  if ((h[60] | h[61] << 8) >= 0x8000) score += 1;
  return score;
}

// The 16-bit sum the console's way: the largest power of two not above the
// size once, then the rest repeated until it fills as much again.
uint16_t console_checksum(const uint8_t *data, size_t size) {
  // Without this, n would stay 1 and a byte of an empty image would be read.
  if (size == 0) return 0;
  size_t n = 1;
  while (n <= size / 2) n <<= 1;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i++) sum += data[i];
  size_t rest = size - n;
  // A 3 MiB image has n = 2 MiB and rest = 1 MiB, so the last megabyte is added twice. When the
  // size is a power of two, rest is 0 and the modulo below must not run.
  if (rest)
    for (size_t i = 0; i < n; i++) sum += data[n + i % rest];
  return uint16_t(sum);
}

// The header described into buf (long or compact form); false when none.
bool describe(const uint8_t *data, size_t size, char *buf, size_t cap, bool compact) {
  int best = -1000;
  const uint8_t *h = nullptr;
  for (size_t place : kHeaderPlaces) {
    // A 32768-byte image just holds the first place (0x7FC0 + 64 = 32768); the later ones are
    // skipped, not read past the end.
    if (place + 64 > size) continue;
    int s = score_place(data + place, place);
    // Strictly greater, so on a tie the place listed earlier in kHeaderPlaces wins.
    if (s > best) {
      best = s;
      h = data + place;
    }
  }
  // Without a matching checksum pair a place reaches at most 2 + 2 + 1 = 5, so passing here means
  // the pair held.
  if (!h || best <= 5) return false;
  char title[22];
  // The title is shown between double quotes in a plain ASCII message, so quotes and bytes outside
  // ASCII become blanks, even the katakana that printable accepts.
  for (int i = 0; i < 21; i++) title[i] = (h[i] < 0x20 || h[i] > 0x7E || h[i] == '"') ? ' ' : char(h[i]);
  int end = 21;
  while (end > 0 && title[end - 1] == ' ') end--;
  title[end] = 0;
  const char *region = h[25] < sizeof kRegions / sizeof kRegions[0] ? kRegions[h[25]] : nullptr;
  uint16_t complement = uint16_t(h[28] | h[29] << 8);
  uint16_t stored = uint16_t(h[30] | h[31] << 8);
  // The pair agreeing only shows that the header is consistent; the sum over the image tells
  // whether the contents still match it. The caller must already have dropped a copier header, or
  // the sum would include it.
  bool holds = (stored ^ complement) == 0xFFFF && console_checksum(data, size) == stored;
  // appendf adds after the text already present, so the buffer has to start as an empty string.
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

// Moves the caller's pointer and size past a 512-byte copier header, told by the size alone: 33280
// bytes leave 32768. The pointer then no longer marks the start of the allocation and must not be
// freed.
void drop_copier_header(const uint8_t *&data, size_t &size) {
  if (size % 1024 == 512) {
    data += 512;
    size -= 512;
  }
}

}  // namespace

// kRomVerified is answered by the default, so a new verdict needs a case of its own here or it
// would read as verified.
const char *snes_rom_verdict_title(int verdict) {
  switch (verdict) {
    case kRomWrong: return "Wrong ROM";
    case kRomNotRecognized: return "ROM not recognized";
    case kRomArchive: return "Archive, not a ROM";
    case kRomUnreadable: return "ROM unreadable";
    default: return "ROM verified";
  }
}

// Gives the long form. The buffer is emptied before the data is looked at, so after a false return
// it holds an empty string, provided it had any room.
bool snes_rom_describe_header(const uint8_t *data, size_t size, char *buffer, size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!data) return false;
  drop_copier_header(data, size);
  return describe(data, size, buffer, capacity, false);
}

// Returns the index of the first row with this SHA-256, or -1; rows without one are passed over by
// same_hex.
int snes_rom_revision_find_sha256(const SnesRomRevision *revisions, int count, const char *sha256_hex) {
  if (!revisions || empty(sha256_hex)) return -1;
  for (int i = 0; i < count; i++)
    if (same_hex(revisions[i].sha256, sha256_hex)) return i;
  return -1;
}

// Each digest the row fills in must agree, and those it leaves empty are skipped: a row with only
// a CRC-32 matches on that alone. A row with no digest at all matches nothing.
bool snes_rom_revision_matches(const SnesRomRevision *row, const char *sha256_hex, const char *sha1_hex,
                               const char *crc32_hex) {
  if (!row) return false;
  const char *mine[3] = {row->sha256, row->sha1, row->crc32};
  const char *given[3] = {sha256_hex, sha1_hex, crc32_hex};
  bool any = false;
  for (int i = 0; i < 3; i++) {
    if (empty(mine[i])) continue;
    any = true;
    // Also fails when the row has this digest but the caller gave none.
    if (!same_hex(mine[i], given[i])) return false;
  }
  return any;
}

// Only a full-length string of zeros counts; null, empty or shorter text is neither unknown here
// nor known below.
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

// Hashes the image, looks for it in the revision table, settles the verdict and only then words
// the message. A non-null game_name selects the long wording. The data is only read and stays the
// caller's; result and message may be null.
int snes_rom_identity_check_image(const uint8_t *data, size_t size, const SnesRomRevision *revisions, int count,
                                  const char *expected, const char *game_name, const char *note,
                                  SnesRomIdentityResult *result, char *message, size_t capacity) {
  SnesRomIdentityResult local;
  SnesRomIdentityResult *r = result ? result : &local;
  memset(r, 0, sizeof *r);
  // Row 0 is a valid match, so the zero left by memset cannot stand for "none".
  r->matched = -1;
  // From here on a null message is the single sign that no text is wanted.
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
  // The digests cover the image without its copier header, so one dump hashes alike with or
  // without it. `data` keeps the file's real start, which the archive test below needs.
  drop_copier_header(image, image_size);
  uint8_t digest[32];
  sha256_compute(image, image_size, digest);
  HexBytes(digest, 32, r->sha256, false);
  snes_sha1_compute(image, image_size, digest);
  HexBytes(digest, 20, r->sha1, false);
  uint32_t crc = crc32_compute(image, image_size);
  // Padded to eight digits because digests are compared as text: 0x1A2B must read "00001A2B".
  snprintf(r->crc32, sizeof r->crc32, "%08X", crc);

  if (revisions) {
    for (int i = 0; i < count; i++) {
      if (!snes_rom_revision_matches(&revisions[i], r->sha256, r->sha1, r->crc32)) continue;
      // The first matching row is kept unless a later one carries the expected SHA-256. If rows 0
      // and 2 both match and row 2 is the expected one, matched ends as 2.
      if (r->matched < 0 || same_hex(revisions[i].sha256, expected)) r->matched = i;
    }
  }
  // A build without the game's digest can verify nothing: every file is
  // another ROM.
  const bool unknown = snes_rom_digest_unknown(expected);
  // With no expected digest, any non-empty image passes, its digests and matched row already
  // filled in. The message stays empty.
  if (empty(expected) || (!unknown && same_hex(r->sha256, expected))) {
    r->verdict = kRomVerified;
    return r->verdict;
  }
  // A table match comes before the archive test, so a listed dump is named whatever its first
  // bytes look like.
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
    // Only a matched row leads to kRomWrong, so the table is present and the index valid here.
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

// The data came from malloc in ReadRomFile, hence free. Resetting the struct makes a second call
// harmless.
void snes_rom_image_free(SnesRomImage *image) {
  if (!image) return;
  free(image->data);
  *image = SnesRomImage{};
}

namespace {

// For the outcomes where no image is hashed: everything is zeroed, with matched at -1 so that row
// 0 is not taken for a match.
void clear_result(SnesRomIdentityResult *result, int verdict) {
  if (!result) return;
  memset(result, 0, sizeof *result);
  result->matched = -1;
  result->verdict = verdict;
}

}  // namespace

// Reads the file once and judges those same bytes, so what `image` receives is what was checked.
// Once the file is read, `image` gets the bytes whatever the verdict, even kRomWrong, and the
// caller releases them with snes_rom_image_free; on earlier returns it is left untouched.
// `refusal` is filled only when the ROM file rule refuses the file.
int snes_rom_identity_check_read(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected, const char *game_name, const char *note,
                                 SnesRomIdentityResult *result, char *message, size_t capacity,
                                 SnesRomImage *image, std::string *refusal) {
  if (message && capacity) message[0] = 0;
  if (refusal) refusal->clear();
  size_t size = 0;
  std::string why;
  bool zipped = false, refused = false;
  const char *archive = nullptr;
  uint8_t *data = path ? ReadRomFile(path, &size, &why, &zipped, &refused, &archive) : nullptr;
  if (!data && refused) {
    if (refusal) *refusal = why;
    // Also covers a ZIP archive that was opened but holds no acceptable ROM.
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
    // The size rule refuses an empty file as too small; this turns that into the image check's
    // "empty" wording, still as kRomUnreadable.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      return snes_rom_identity_check_image(nullptr, 0, revisions, count, expected, game_name, note, result, message,
                                           capacity);
    clear_result(result, kRomUnreadable);
    if (message && capacity) snprintf(message, capacity, "%s", RomRefusalSentence(why).c_str());
    return kRomUnreadable;
  }
  // A null path, a file that could not be opened or read, or a failed allocation; `refusal` stays
  // empty.
  if (!data) {
    clear_result(result, kRomUnreadable);
    if (message && capacity)
      snprintf(message, capacity, "%s",
               game_name ? "This file could not be read. It may have been moved or deleted."
                         : "Cannot read this file.");
    return kRomUnreadable;
  }
  // For a ZIP archive these are the bytes of the ROM inside, so the digests are the ROM's and not
  // the archive's.
  int verdict = snes_rom_identity_check_image(data, size, revisions, count, expected, game_name, note, result,
                                              message, capacity);
  if (image) {
    // Ownership passes to the caller here; the struct's previous data is overwritten without being
    // freed.
    image->data = data;
    image->size = size;
    image->from_archive = zipped;
  } else {
    free(data);
  }
  return verdict;
}

int snes_rom_identity_check_file(const char *path, const SnesRomRevision *revisions, int count,
                                 const char *expected, const char *game_name, const char *note,
                                 SnesRomIdentityResult *result, char *message, size_t capacity) {
  if (message && capacity) message[0] = 0;
  // With nothing to compare against, the file is not even opened: a missing path is verified too,
  // and the result carries no digests.
  if (empty(expected)) {
    clear_result(result, kRomVerified);
    return kRomVerified;
  }
  return snes_rom_identity_check_read(path, revisions, count, expected, game_name, note, result, message, capacity,
                                      nullptr, nullptr);
}
