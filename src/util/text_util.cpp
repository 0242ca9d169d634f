/*
 * Reads files and lines, cuts settings text into words, and holds the byte array, packed block
 * lookups, BPS wrapper and message quoting used elsewhere. The text cursors work in place: they
 * write terminators into the caller's buffer, return pointers into it and move the cursor on, so
 * the buffer must be writable and outlive the words. A line usually goes from
 * NextLineStripComments to SplitKeyValue or one of the word cutters, then to ParseBool or a
 * comparison. Lookups and parsers report bad input by their return value, while failed allocations
 * in StrSet, ReplaceFilenameWithNewPath and the byte array end the program through Die.
 */
#include "util/text_util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs.h"
#include "util/rom_patch.h"
#include "util/die.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Folds ASCII letters only, so comparisons do not change with the locale.
inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
inline char *SkipBlanks(char *p) {
  while (IsBlank(*p)) p++;
  return p;
}
inline uint32_t Le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Le24(const uint8_t *p) { return Le16(p) | uint32_t(p[2]) << 16; }
inline uint32_t Le32(const uint8_t *p) { return Le24(p) | uint32_t(p[3]) << 24; }

}  // namespace

// --- Files and text cursors ---------------------------------------------------

FILE *OpenRegularFile(const char *path) {
  FILE *f = platform_fs_fopen_input(path);
  // This form's callers know one error for anything but a file or a folder.
  if (!f && (errno == ESPIPE || errno == ENODEV)) errno = EINVAL;
  return f;
}

// LF, CR and CR LF each end a line. line->length counts all its bytes, kept or not, so a length of
// capacity or more means a cut: "abcdef" with capacity 4 keeps "abc" and reports 6. False comes
// only when no byte was left to read.
bool ReadTextLine(FILE *f, char *buffer, size_t capacity, TextLine *line) {
  line->length = 0;
  line->nul = false;
  size_t kept = 0;
  bool any = false;
  int c;
  while ((c = getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      // A CR alone ends the line too, so the byte after it goes back for the next call unless it
      // is the LF of a pair.
      int next = getc(f);
      if (next != '\n' && next != EOF) ungetc(next, f);
      break;
    }
    if (c == 0) line->nul = true;
    if (kept + 1 < capacity) buffer[kept++] = char(c);
    line->length++;
  }
  if (capacity) buffer[kept] = 0;
  return any;
}

bool SkipByteOrderMark(FILE *f) {
  static const int kMark[] = {0xEF, 0xBB, 0xBF};
  const off_t start = ftello(f);
  // A stream that cannot tell its position is left unread, since a partial match could not be
  // undone.
  if (start < 0) return false;
  size_t n = 0;
  while (n < 3 && getc(f) == kMark[n]) n++;
  if (n == 3) return true;
  // A partial match such as EF BB 41 has consumed bytes of the text; all of them are given back.
  fseeko(f, start, SEEK_SET);
  return false;
}

// soft: every failure is a quiet null; else an oversized file says so and a
// failed allocation or read is fatal.
static uint8_t *read_whole_file(const char *name, uint64_t maxSize, size_t *length, bool soft) {
  std::string reason;
  uint8_t *buf = platform_fs_read_alloc(name, maxSize, "this reader", length, &reason);
  if (buf || soft) return buf;
  // errno tells the causes apart, so nothing may come between the read and these tests. Any other
  // cause is a quiet null here as well.
  if (errno == EFBIG) fprintf(stderr, "[io] %s: %s; not read\n", name, reason.c_str());
  else if (errno == ENOMEM) Die("malloc failed");
  else if (errno == EIO) Die("fread failed");
  return nullptr;
}

uint8_t *ReadWholeFile(const char *name, size_t *length) {
  return read_whole_file(name, kReadWholeFileMax, length, false);
}

uint8_t *ReadWholeFileUpTo(const char *name, uint64_t maxSize, size_t *length) {
  return read_whole_file(name, maxSize, length, true);
}

// The cursor becomes null after the last line, and the next call returns null. Text ending in LF
// gives one more empty line first: "a # b\n" yields "a", "", then null. A # starts a comment even
// inside quotes.
char *NextLineStripComments(char **cursor) {
  char *line = *cursor;
  if (!line) return nullptr;
  char *lf = strchr(line, '\n');
  if (lf) {
    *lf = 0;
    *cursor = lf + 1;
  } else {
    *cursor = nullptr;
  }
  char *hash = strchr(line, '#');
  if (hash) *hash = 0;
  size_t n = strlen(line);
  while (n && (IsBlank(line[n - 1]) || line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
  return SkipBlanks(line);
}

// Splits at the first '=', so the value may contain more of them: "key = a=b" leaves "key" in line
// and returns "a=b". Without an '=' the line is unchanged and the result null.
char *SplitKeyValue(char *line) {
  char *eq = strchr(line, '=');
  if (!eq) return nullptr;
  char *keyEnd = eq;
  while (keyEnd > line && IsBlank(keyEnd[-1])) keyEnd--;
  *keyEnd = 0;
  return SkipBlanks(eq + 1);
}

// Empty fields count, and blanks are dropped only in front: "a, b" with a comma gives "a", "b",
// then null. Delimiter 0 takes the whole rest as one field.
char *NextDelim(char **cursor, int delim) {
  char *p = *cursor;
  if (!p) return nullptr;
  p = SkipBlanks(p);
  // strchr would find the terminator itself for a NUL delimiter.
  char *d = delim ? strchr(p, delim) : nullptr;
  if (d) {
    *d = 0;
    *cursor = d + 1;
  } else {
    *cursor = nullptr;
  }
  return p;
}

// At the end of the text this returns an empty word, not null, on every call, so a loop must test
// the first character. An unclosed quote runs to the end of the text.
char *NextPossiblyQuotedString(char **cursor) {
  char *p = *cursor;
  if (!p) return nullptr;
  p = SkipBlanks(p);
  if (!*p) return p;  // empty word; the cursor stays where it was
  char *start, *end;
  if (*p == '"') {
    start = p + 1;
    end = strchr(start, '"');
    if (!end) end = start + strlen(start);
  } else {
    start = p;
    end = start + strcspn(start, " \t");
  }
  char *next = end;
  // Stepping past the end is right only when a quote or blank was overwritten there; at the
  // terminator it would leave the buffer.
  if (*end) {
    *end = 0;
    next = end + 1;
  }
  *cursor = SkipBlanks(next);
  return start;
}

// --- Comparison and settings ----------------------------------------------------

int StringEqualsNoCase(const char *a, const char *b) {
  for (; *a && FoldAscii(*a) == FoldAscii(*b); a++, b++) {
  }
  // The loop stops at the first difference or at the end of a; equal characters here mean both
  // strings ended together.
  return FoldAscii(*a) == FoldAscii(*b);
}

const char *StringStartsWithNoCase(const char *str, const char *prefix) {
  // A str shorter than the prefix fails on its own terminator, so neither string is read past its
  // end.
  for (; *prefix; str++, prefix++)
    if (FoldAscii(*str) != FoldAscii(*prefix)) return nullptr;
  return str;
}

const char *SkipPrefix(const char *str, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(str, prefix, n) == 0 ? str + n : nullptr;
}

// With a result pointer the return says whether the text was recognized: "off" stores false and
// returns 1. Without one the return is the value itself, so "off" and an unknown word both give 0.
int ParseBool(const char *text, bool *result) {
  static const char *const kTrue[] = {"1", "true", "yes", "on"};
  static const char *const kFalse[] = {"0", "false", "no", "off"};
  for (int i = 0; i < 4 && text; i++) {
    for (int v = 0; v < 2; v++) {
      if (StringEqualsNoCase(text, v ? kTrue[i] : kFalse[i])) {
        if (!result) return v;
        *result = v;
        return 1;
      }
    }
  }
  return 0;
}

bool EnvSwitchOn(const char *name) {
  const char *v = getenv(name);
  // Only the first character counts: unset, empty and anything starting with 0 are off, any other
  // text is on.
  return v && v[0] && v[0] != '0';
}

void StrSet(char **str, const char *text) {
  char *copy = nullptr;
  // Copied before the old string is freed, so text may point into *str.
  if (text && !(copy = strdup(text))) Die("memory allocation failed");
  free(*str);
  *str = copy;
}

// Keeps everything up to the last slash or backslash: "roms/a.sfc" with "b.cfg" gives
// "roms/b.cfg", and a path without either gives the name alone. The caller frees the result.
char *ReplaceFilenameWithNewPath(const char *path, const char *name) {
  size_t keep = 0;
  for (size_t i = 0; path[i]; i++)
    if (path[i] == '/' || path[i] == '\\') keep = i + 1;
  size_t nameLen = strlen(name);
  char *out = static_cast<char *>(malloc(keep + nameLen + 1));
  if (!out) Die("memory allocation failed");
  memcpy(out, path, keep);
  memcpy(out + keep, name, nameLen + 1);
  return out;
}

// --- ByteArray --------------------------------------------------------------------

void ByteArray_Resize(ByteArray *arr, size_t newSize) {
  if (newSize > arr->capacity) {
    // Growing by half plus 8 (100 becomes 158) keeps repeated small appends from reallocating each
    // time. Shrinking keeps the memory, and added bytes are not cleared.
    size_t grown = arr->capacity + arr->capacity / 2 + 8;
    if (grown < arr->capacity) grown = SIZE_MAX;  // wrapped
    size_t cap = newSize > grown ? newSize : grown;
    uint8_t *data = static_cast<uint8_t *>(realloc(arr->data, cap));
    if (!data) Die("memory allocation failed");
    arr->data = data;
    arr->capacity = cap;
  }
  arr->size = newSize;
}

// data must not point into arr itself, since the resize may move the array before the copy.
void ByteArray_AppendData(ByteArray *arr, const void *data, size_t len) {
  size_t at = arr->size;
  if (len > SIZE_MAX - at) Die("memory allocation failed");
  ByteArray_Resize(arr, at + len);
  if (len) memcpy(arr->data + at, data, len);
}

void ByteArray_Destroy(ByteArray *arr) {
  free(arr->data);
  arr->data = nullptr;
  arr->size = 0;
  arr->capacity = 0;
}

// --- Packed blocks ------------------------------------------------------------------

MemBlk FindIndexInMemblk(MemBlk block, size_t index) {
  const MemBlk none = {nullptr, 0};
  const uint8_t *p = block.ptr;
  if (block.size < 2) return none;
  // The block ends in a 16-bit header: bit 15 picks 16-bit offsets over 32-bit ones, bit 14 a
  // remap table, and the low 12 bits hold the highest index, not the count.
  uint32_t header = Le16(p + block.size - 2);
  bool offsets16 = header & 0x8000;
  size_t n = header & 0xFFF;
  size_t areaEnd = block.size - 2;
  if (header & 0x4000) {
    // Remap table of r + 1 entries just before the count word and header.
    size_t r = n;
    if (block.size < 4 || index > r) return none;
    // With a remap the header's number covers the remap table, so the highest real index comes
    // from this word; below 256 the remap entries are single bytes.
    n = Le16(p + block.size - 4);
    size_t room = block.size - 4;
    size_t entryBytes = n < 256 ? 1 : 2;
    if ((r + 1) * entryBytes > room) return none;
    areaEnd = room - (r + 1) * entryBytes;
    index = entryBytes == 1 ? p[areaEnd + index] : Le16(p + areaEnd + 2 * index);
  }
  if (index > n) return none;
  size_t width = offsets16 ? 2 : 4;
  // The first entry needs no offset, so n offsets serve n + 1 entries. Header $8002 means three
  // entries behind a 4-byte table; entry 1 runs from 4 + offset 0 to 4 + offset 1.
  size_t tableEnd = n * width;
  if (tableEnd > areaEnd) return none;
  auto offset = [&](size_t k) -> size_t { return offsets16 ? Le16(p + 2 * k) : Le32(p + 4 * k); };
  size_t start = tableEnd + (index ? offset(index - 1) : 0);
  size_t end = index < n ? tableEnd + offset(index) : areaEnd;
  // Offsets are block data and may run backwards or past the end; they are checked before a
  // pointer is formed.
  if (end < start || end > areaEnd) return none;
  return {p + start, end - start};
}

// The block holds a 16-bit count, that many 24-bit addresses in ascending order, then as many
// 24-bit offsets from the block's start. With addresses $8000 and $9000, $8010 falls to the first
// entry and lands $10 bytes past its offset.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t addr) {
  const uint8_t *p = block.ptr;
  if (block.size <= 1) return nullptr;
  size_t n = Le16(p);
  if (block.size < 6 * n + 2) return nullptr;
  const uint8_t *addrs = p + 2, *offsets = p + 2 + 3 * n;
  // First entry whose address is above addr; the one before it covers addr.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (Le24(addrs + 3 * mid) <= addr)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return nullptr;
  size_t k = lo - 1;
  // Only the block's end bounds the distance from the entry's address; the sum is 64-bit, so it
  // cannot wrap before that test.
  uint64_t at = uint64_t(Le24(offsets + 3 * k)) + (addr - Le24(addrs + 3 * k));
  return at < block.size ? p + at : nullptr;
}

// --- BPS patches ---------------------------------------------------------------------

uint8_t *ApplyBps(const uint8_t *source, size_t sourceSize, const uint8_t *patch, size_t patchSize,
                  size_t *targetSize) {
  uint8_t *out = nullptr;
  size_t size = 0;
  // Metadata is refused, and every failure becomes null with *targetSize untouched. The caller
  // frees the result.
  if (snes_rom_patch_apply_bps(source, sourceSize, patch, patchSize, size_t(kBpsMaxTarget), 0, &out, &size) !=
      kRomPatchOk)
    return nullptr;
  if (targetSize) *targetSize = size;
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char *ArchiveKindOf(const uint8_t *d, size_t n) {
  if (!d) return nullptr;
  // The three ZIP signatures are a local file header, the end record of an empty archive, and the
  // mark of a split one.
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  static const uint8_t kRar[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
  if (n >= 6 && !memcmp(d, k7z, 6)) return "7-Zip";
  if (n >= 6 && !memcmp(d, kRar, 6)) return "RAR";
  // 1F 8B is all a gzip file is known by at first, and a ROM may start so:
  // the bytes a gzip header puts next (method 8, deflate; no reserved flag
  // bit) must not say otherwise.  A file too short to show them is taken
  // for the gzip file it begins as, since no ROM is that short.
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B && (n < 3 || d[2] == 8) && (n < 4 || (d[3] & 0xE0) == 0))
    return "gzip";
  return nullptr;
}

// out must hold 2 * n + 1 characters.
void HexBytes(const uint8_t *bytes, size_t n, char *out, bool upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < n; i++) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * n] = 0;
}

void AppendFormatV(char *buffer, size_t capacity, const char *format, va_list args) {
  if (!buffer || !capacity) return;
  size_t len = strnlen(buffer, capacity);
  // A buffer that is full or has no terminator is left as it is. Otherwise the text is cut to fit:
  // "abcde" in 8 bytes has room for two more characters.
  if (len + 1 >= capacity) return;
  vsnprintf(buffer + len, capacity - len, format, args);
}

// The length of the well-formed UTF-8 sequence of two bytes or more at p
// (no overlong form, no surrogate, nothing above U+10FFFF), 0 for none.
static size_t utf8_sequence(const uint8_t *p, size_t n) {
  const uint8_t c = p[0];
  size_t len;
  uint32_t least;
  if (c >= 0xC2 && c <= 0xDF) len = 2, least = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, least = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, least = 0x10000;
  else return 0;
  if (len > n) return 0;
  // The mask keeps the lead byte's payload: $1F for two bytes, $0F for three, $07 for four.
  uint32_t code = c & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[k] & 0x3F);
  }
  // The least value catches overlong forms that the lead byte lets through: E0 80 AF decodes to
  // $2F, below $800.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // U+0080..U+009F are the C1 controls, CSI among them.
  return code <= 0x9F ? 0 : len;
}

// utf8: well-formed UTF-8 passes as it is (else every byte outside
// printable ASCII is escaped).
static std::string quoted(const char *text, size_t length, size_t limit, bool utf8) {
  std::string out;
  if (!text) return out;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  for (size_t i = 0; i < length;) {
    // The limit counts input bytes and is tested between characters, so a UTF-8 sequence begun
    // below it stays whole. "abc" with limit 2 gives "ab...", while a text of exactly the limit
    // gets no dots.
    if (i >= limit) {
      out += "...";
      break;
    }
    if (p[i] >= 0x20 && p[i] < 0x7F) {
      out += char(p[i++]);
      continue;
    }
    if (size_t n = utf8 ? utf8_sequence(p + i, length - i) : 0) {
      out.append(text + i, n);
      i += n;
      continue;
    }
    char escape[5];
    snprintf(escape, sizeof escape, "\\x%02x", p[i++]);
    out += escape;
  }
  return out;
}

std::string QuotedText(const char *text, size_t length, size_t limit) { return quoted(text, length, limit, true); }

std::string QuotedLine(const char *text, size_t length, size_t limit) { return quoted(text, length, limit, false); }

std::string QuotedLine(const char *text) { return text ? QuotedLine(text, strlen(text)) : std::string(); }

std::string QuotedText(const std::string &text, size_t limit) { return QuotedText(text.data(), text.size(), limit); }

std::string QuotedText(const char *text) { return text ? QuotedText(text, strlen(text)) : std::string(); }

// A path is quoted without a limit, so it is never shortened.
std::string QuotedPath(const char *path) { return path ? QuotedText(path, strlen(path), SIZE_MAX) : std::string(); }
