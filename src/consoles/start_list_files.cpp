// Header checks of the start list's files: replays (the "PSXRTI3" chunk
// walk), replay names, save-state headers and state thumbnails.  They work
// on bytes already read, so a scan and the fuzzer share them.
#include <cstring>

#include "consoles/start_list.h"
#include "consoles/start_list_local.h"

namespace {

using start_list_local::HexDigit;
using start_list_local::Le32;

// Decides whether bytes already in memory form a valid replay, replay name, state header or
// thumbnail header, and extracts what the list shows. The functions keep no state and do no file
// access: the caller supplies the bytes and, where needed, the size of the whole file.
// psx_replay_parse does the most, checking fixed fields and exact size before walking the chunks,
// with CodegenLine and TitleOk judging payloads. Nothing reaches the caller's ReplayInfo until
// every check has passed.
constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
constexpr uint32_t kMaxRecords = 1000000;
// 16 MiB. read_replay caps its read at the same figure, so the two have to change together.
constexpr uint32_t kMaxChunkArea = 16777216;
constexpr size_t kReplayHeader = 28;

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// A line beginning "codegen=" and a hexadecimal number in the build text.
bool CodegenLine(const uint8_t *text, size_t len, uint32_t *hash) {
  static const char kKey[] = "codegen=";
  const size_t key = sizeof kKey - 1;
  for (size_t line = 0; line < len;) {
    size_t end = line;
    while (end < len && text[end] != '\n') ++end;
    // At least one byte must follow the key before text[line + key] is read, and it must be a
    // hexadecimal digit; otherwise the next line is tried.
    if (end - line > key && !memcmp(text + line, kKey, key) && HexDigit(text[line + key]) >= 0) {
      uint32_t v = 0;
      // Stops at the first other character or the line's end: "codegen=1a2b" gives 0x1A2B. Longer
      // numbers keep their last eight digits.
      for (size_t i = line + key; i < end && HexDigit(text[i]) >= 0; ++i) v = v << 4 | uint32_t(HexDigit(text[i]));
      *hash = v;
      return true;
    }
    line = end + 1;
  }
  return false;
}

// Length 1 to 96 leaves room for the terminator in the 97-byte title. Control characters and DEL
// are refused.
bool TitleOk(const uint8_t *p, uint32_t len) {
  if (len < 1 || len > 96) return false;
  for (uint32_t i = 0; i < len; ++i)
    if (p[i] < 0x20 || p[i] == 0x7F) return false;
  return true;
}

// Tags without the top bit that a replay may carry; the start chunks among
// them are counted by the caller.
bool PlainTagKnown(uint32_t tag) { return tag == 0x301 || tag == 0x302 || tag == 0x303 || tag == 0x306 || tag == 0x307; }

// Replay ids are ASCII letters, digits and underscores: a hyphen would
// make the "-boot-" marker ambiguous.
bool IdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The accepted tags within 0x80000100 to 0x800001FF; the parser rejects a replay with another tag
// from that range.
bool ReservedTagKnown(uint32_t tag) {
  return (tag >= 0x80000101 && tag <= 0x80000105) || tag == 0x80000110 || tag == 0x80000111;
}

}  // namespace

extern "C" int psx_replay_parse(const uint8_t *data, size_t available, uint64_t file_size, ReplayInfo *info) {
  if (!data || !info || available < kReplayHeader) return 0;
  if (memcmp(data, kMagic, sizeof kMagic) != 0) return 0;
  const uint32_t version = Le32(data + 8), record_size = Le32(data + 12), records = Le32(data + 16);
  const uint32_t zero = Le32(data + 20), area = Le32(data + 24);
  if (version != 3 || record_size != 12 || records < 1 || records > kMaxRecords || zero != 0) return 0;
  if (area == 0 || area % 4 != 0 || area > kMaxChunkArea) return 0;
  // Must match to the byte. An area of 16 and 2 records need 28 + 16 + 24 = 68. The 64-bit sum
  // cannot wrap.
  if (file_size != kReplayHeader + uint64_t(area) + 12ull * records) return 0;
  if (available < kReplayHeader + area) return 0;
  ReplayInfo r;
  memset(&r, 0, sizeof r);
  r.records = records;
  const uint8_t *chunks = data + kReplayHeader;
  int starts = 0;
  // Each chunk is tag, length and payload padded to 4 bytes. A length of 5 takes 8 + 8 = 16 bytes.
  // All steps are multiples of 4, as is the area, so a sound area ends exactly at its last chunk.
  for (uint64_t pos = 0; pos < area;) {
    const uint64_t left = area - pos;
    if (left < 8) return 0;
    const uint32_t tag = Le32(chunks + pos), len = Le32(chunks + pos + 4);
    const uint64_t padded = (uint64_t(len) + 3) & ~uint64_t(3);
    // Compared with what is left instead of adding to pos, and in 64 bits, so a length near 2^32
    // cannot wrap when rounded up.
    if (len > left - 8 || padded > left - 8) return 0;
    const uint8_t *payload = chunks + pos + 8;
    if (tag == 0x301 || tag == 0x306) {
      ++starts;
      r.from_power_on = tag == 0x306;
    } else if (tag & 0x80000000u) {
      // The top bit marks chunks that may be unknown and are then skipped, except in this one
      // range. Unknown tags without the bit reject the replay.
      if ((tag & 0xFFFFFF00u) == 0x80000100u && !ReservedTagKnown(tag)) return 0;
      // The first usable chunk of each optional kind wins; a malformed one is ignored and does not
      // spoil the replay.
      if (tag == 0x80000304 && !r.thumbnail_offset && len >= 4) {
        const uint32_t w = Le16(payload), h = Le16(payload + 2);
        if (w >= 1 && w <= 256 && h >= 1 && h <= 256 && len == w * h * 4 + 4) {
          // File offset of the pixels: the header, the position in the area, then 8 bytes of chunk
          // head and 4 of width and height. At pos 0 that is 40.
          r.thumbnail_offset = int32_t(kReplayHeader + pos + 12);
          r.thumbnail_width = int32_t(w);
          r.thumbnail_height = int32_t(h);
        }
      } else if (tag == 0x80000305 && !r.title[0] && TitleOk(payload, len)) {
        memcpy(r.title, payload, len);
        r.title[len] = 0;
      } else if (tag == 0x80000308 && !r.has_codegen_hash) {
        r.has_codegen_hash = CodegenLine(payload, len < 1024 ? len : 1024, &r.codegen_hash);
      }
    } else if (!PlainTagKnown(tag)) {
      return 0;
    }
    pos += 8 + padded;
  }
  // Exactly one start chunk, 0x301 or 0x306, must be present.
  if (starts != 1) return 0;
  *info = r;
  return 1;
}

// Reads the name left to right with p, and end excludes the extension. Only the shape is tested,
// so the eight and six digits need not form a real date or time.
extern "C" int psx_replay_name_ok(const char *name) {
  if (!name) return 0;
  static const char kExt[] = ".psxrpl", kBoot[] = "-boot-";
  const size_t n = strlen(name), ext = sizeof kExt - 1;
  if (n <= ext || strcmp(name + n - ext, kExt) != 0) return 0;
  const char *p = name, *end = name + n - ext;
  const char *id = p;
  while (p < end && IdChar(*p)) ++p;
  if (p == id || size_t(end - p) < sizeof kBoot - 1 || memcmp(p, kBoot, sizeof kBoot - 1) != 0) return 0;
  p += sizeof kBoot - 1;
  // Moves p past exactly count digits, or fails at the first other character.
  auto digits = [&](int count) {
    for (int i = 0; i < count; ++i, ++p)
      if (p >= end || *p < '0' || *p > '9') return false;
    return true;
  };
  if (!digits(8) || p >= end || *p++ != '-' || !digits(6) || p >= end || *p++ != 'Z') return 0;
  if (p == end) return 1;
  // The optional suffix runs from "-1" to "-99": no leading zero, at most two digits, nothing
  // after them.
  if (*p++ != '-' || p >= end || *p < '1' || *p > '9') return 0;
  ++p;
  if (p < end && *p >= '0' && *p <= '9') ++p;
  return p == end;
}

extern "C" int psx_state_header_ok(const uint8_t *data, size_t size, uint32_t *hash_out) {
  if (!data || size < 36 || Le32(data) != 0x50535842u) return 0;
  if (hash_out) *hash_out = Le32(data + 16);
  return 1;
}

extern "C" int psx_thumb_header_ok(const uint8_t *data, size_t size, uint64_t file_size, int *width, int *height) {
  if (!data || size < 12 || Le32(data) != 0x48545350u) return 0;
  // The file may be longer than header plus pixels but not shorter: 160 x 120 needs 160 * 120 * 4
  // + 12 = 76812 bytes. The outputs are untouched on failure.
  const uint32_t w = Le32(data + 4), h = Le32(data + 8);
  if (w < 1 || w > 512 || h < 1 || h > 512 || file_size < uint64_t(w) * h * 4 + 12) return 0;
  if (width) *width = int(w);
  if (height) *height = int(h);
  return 1;
}
