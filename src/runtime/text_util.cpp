#include "runtime/text_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "runtime/die.h"
#include "runtime/digest.h"

namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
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

// soft: every failure is a quiet null; else an oversized file says so and a
// failed allocation or read is fatal.
static uint8_t *read_whole_file(const char *name, uint64_t maxSize, size_t *length, bool soft) {
  FILE *f = fopen(name, "rb");
  if (!f) return nullptr;
  struct stat st;
  // A folder opens fine on Linux but has no bytes to give.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || fseeko(f, 0, SEEK_END) != 0) {
    fclose(f);
    return nullptr;
  }
  off_t size = ftello(f);
  if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  if (uint64_t(size) > maxSize) {
    if (!soft)
      fprintf(stderr, "[io] %s: %llu bytes, more than the %llu this reader takes; not read\n", name,
              (unsigned long long)size, (unsigned long long)maxSize);
    fclose(f);
    return nullptr;
  }
  uint8_t *buf = static_cast<uint8_t *>(malloc(size_t(size) + 1));
  if (!buf && !soft) Die("malloc failed");
  bool read = buf && (!size || fread(buf, 1, size_t(size), f) == size_t(size));
  if (!read && !soft) Die("fread failed");
  bool closed = fclose(f) == 0;
  if (!read || (soft && !closed)) {
    free(buf);
    return nullptr;
  }
  buf[size] = 0;
  if (length) *length = size_t(size);
  return buf;
}

uint8_t *ReadWholeFile(const char *name, size_t *length) {
  return read_whole_file(name, kReadWholeFileMax, length, false);
}

uint8_t *ReadWholeFileUpTo(const char *name, uint64_t maxSize, size_t *length) {
  return read_whole_file(name, maxSize, length, true);
}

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

char *SplitKeyValue(char *line) {
  char *eq = strchr(line, '=');
  if (!eq) return nullptr;
  char *keyEnd = eq;
  while (keyEnd > line && IsBlank(keyEnd[-1])) keyEnd--;
  *keyEnd = 0;
  return SkipBlanks(eq + 1);
}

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
  return FoldAscii(*a) == FoldAscii(*b);
}

const char *StringStartsWithNoCase(const char *str, const char *prefix) {
  for (; *prefix; str++, prefix++)
    if (FoldAscii(*str) != FoldAscii(*prefix)) return nullptr;
  return str;
}

const char *SkipPrefix(const char *str, const char *prefix) {
  size_t n = strlen(prefix);
  return strncmp(str, prefix, n) == 0 ? str + n : nullptr;
}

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
  return v && v[0] && v[0] != '0';
}

void StrSet(char **str, const char *text) {
  char *copy = nullptr;
  if (text && !(copy = strdup(text))) Die("memory allocation failed");
  free(*str);
  *str = copy;
}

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
  uint32_t header = Le16(p + block.size - 2);
  bool offsets16 = header & 0x8000;
  size_t n = header & 0xFFF;
  size_t areaEnd = block.size - 2;
  if (header & 0x4000) {
    // Remap table of r + 1 entries just before the count word and header.
    size_t r = n;
    if (block.size < 4 || index > r) return none;
    n = Le16(p + block.size - 4);
    size_t room = block.size - 4;
    size_t entryBytes = n < 256 ? 1 : 2;
    if ((r + 1) * entryBytes > room) return none;
    areaEnd = room - (r + 1) * entryBytes;
    index = entryBytes == 1 ? p[areaEnd + index] : Le16(p + areaEnd + 2 * index);
  }
  if (index > n) return none;
  size_t width = offsets16 ? 2 : 4;
  size_t tableEnd = n * width;
  if (tableEnd > areaEnd) return none;
  auto offset = [&](size_t k) -> size_t { return offsets16 ? Le16(p + 2 * k) : Le32(p + 4 * k); };
  size_t start = tableEnd + (index ? offset(index - 1) : 0);
  size_t end = index < n ? tableEnd + offset(index) : areaEnd;
  if (end < start || end > areaEnd) return none;
  return {p + start, end - start};
}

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
  uint64_t at = uint64_t(Le24(offsets + 3 * k)) + (addr - Le24(addrs + 3 * k));
  return at < block.size ? p + at : nullptr;
}

// --- BPS patches ---------------------------------------------------------------------
//
// Every size and offset in a patch is untrusted: numbers are decoded with
// overflow checks, and each action is checked against the source, the
// target written so far and the target's size before it touches memory.

namespace {

struct BpsReader {
  const uint8_t *p, *end;  // end: where the 12-byte footer starts
  bool ok = true;

  uint8_t Byte() {
    if (p == end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  // BPS numbers: 7 bits per byte, low first, the last byte has bit 7 set,
  // and each continuation adds one (so every value has one encoding).
  uint64_t Number() {
    uint64_t value = 0, shift = 1;
    for (;;) {
      uint8_t x = Byte();
      if (!ok) return 0;
      uint64_t part;
      if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(value, part, &value))
        break;
      if (x & 0x80) return value;
      if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(value, shift, &value))
        break;
    }
    ok = false;
    return 0;
  }
};

// Moves a relative cursor by a signed BPS offset (bit 0 = negative) and
// checks that it stays within [0, limit).
bool MoveCursor(uint64_t &cursor, uint64_t encoded, uint64_t limit) {
  uint64_t magnitude = encoded >> 1;
  if (encoded & 1) {
    if (magnitude > cursor) return false;
    cursor -= magnitude;
  } else {
    if (magnitude > limit || cursor > limit - magnitude) return false;
    cursor += magnitude;
  }
  return cursor < limit;
}

}  // namespace

uint8_t *ApplyBps(const uint8_t *source, size_t sourceSize, const uint8_t *patch, size_t patchSize,
                  size_t *targetSize) {
  // Magic, three numbers of at least one byte each, and the footer.
  if (!patch || patchSize < 4 + 3 + 12 || memcmp(patch, "BPS1", 4) != 0) return nullptr;
  if (!source && sourceSize) return nullptr;
  const uint8_t *footer = patch + patchSize - 12;
  if (crc32_compute(source, sourceSize) != Le32(footer)) return nullptr;
  if (crc32_compute(patch, patchSize - 4) != Le32(footer + 8)) return nullptr;

  BpsReader in{patch + 4, footer};
  uint64_t encodedSource = in.Number();
  uint64_t encodedTarget = in.Number();
  uint64_t metadata = in.Number();
  if (!in.ok || encodedSource != sourceSize || metadata != 0 || encodedTarget > kBpsMaxTarget) return nullptr;

  uint64_t size = encodedTarget;
  uint8_t *target = static_cast<uint8_t *>(malloc(size ? size_t(size) : 1));
  if (!target) return nullptr;
  uint64_t out = 0, sourceCursor = 0, targetCursor = 0;
  bool ok = true;
  while (ok && in.p < in.end) {
    uint64_t command = in.Number();
    if (!in.ok) break;
    uint64_t len = (command >> 2) + 1;
    if (len > size - out) {  // would write beyond the target
      ok = false;
      break;
    }
    switch (command & 3) {
      case 0:  // source read: the source bytes at the same position
        if (out > sourceSize || len > sourceSize - out) ok = false;
        else memcpy(target + out, source + out, size_t(len));
        break;
      case 1:  // target read: bytes from the patch
        if (len > uint64_t(in.end - in.p)) ok = false;
        else {
          memcpy(target + out, in.p, size_t(len));
          in.p += len;
        }
        break;
      case 2: {  // source copy from a relative source position
        uint64_t rel = in.Number();
        if (!in.ok || !MoveCursor(sourceCursor, rel, sourceSize) || len > sourceSize - sourceCursor) {
          ok = false;
          break;
        }
        memcpy(target + out, source + sourceCursor, size_t(len));
        sourceCursor += len;
        break;
      }
      case 3: {  // target copy from what is already written; may overlap (runs)
        uint64_t rel = in.Number();
        if (!in.ok || !MoveCursor(targetCursor, rel, out)) {
          ok = false;
          break;
        }
        for (uint64_t i = 0; i < len; i++) target[out + i] = target[targetCursor + i];
        targetCursor += len;
        break;
      }
    }
    if (ok) out += len;
  }
  if (!ok || !in.ok || in.p != in.end || out != size || crc32_compute(target, size_t(size)) != Le32(footer + 4)) {
    free(target);
    return nullptr;
  }
  if (targetSize) *targetSize = size_t(size);
  return target;
}
