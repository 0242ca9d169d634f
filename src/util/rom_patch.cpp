// IPS and BPS patch application.  Every size and offset comes from the patch
// file, so each is checked against the patch, the source, the target and the
// caller's limit before it is used, in 64-bit arithmetic that cannot wrap.
#include "util/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "util/digest.h"

const char *snes_rom_patch_status_text(int code) {
  switch (code) {
    case kRomPatchOk: return "ok";
    case kRomPatchInvalid: return "patch is not a valid IPS or BPS file";
    case kRomPatchWrongSource: return "patch was made for a different source ROM";
    case kRomPatchBadChecksum: return "patched result failed its own checksum";
    case kRomPatchTooLarge: return "patched result exceeds the size limit";
    case kRomPatchNoMemory: return "out of memory";
    default: return "unknown patch error";
  }
}

// Judges by magic and least length alone: 8 bytes are "PATCH" plus "EOF". A BPS file of 16 to 18
// bytes still gets 2 here and is refused by snes_rom_patch_apply_bps, which needs 19.
int snes_rom_patch_detect(const uint8_t *patch, size_t length) {
  if (!patch) return 0;
  if (length >= 8 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
  if (length >= 16 && std::memcmp(patch, "BPS1", 4) == 0) return 2;
  return 0;
}

// 32,768 doubled until it holds `need`, but never above `limit`.
static size_t grow_size(size_t need, size_t limit) {
  // With a limit of $400000 a need of $8001 gives $10000; with a limit of $9000 it gives $9000.
  // Callers refuse a need above the limit first, so the result always holds it.
  size_t n = 0x8000;
  while (n < need && n < limit) n <<= 1;
  return n < limit ? n : limit;
}

// Applies the records in file order to a zero-padded copy of the source, so a later record
// overwrites an earlier one. The patch must hold at least 8 bytes, as the detection ensures, and
// *out is set only on success.
static int apply_ips(const uint8_t *src, size_t srcSize, const uint8_t *patch, size_t patchSize, size_t limit,
                     uint8_t **out, size_t *outSize) {
  if (limit < srcSize) return kRomPatchTooLarge;
  size_t cap = grow_size(srcSize, limit);
  uint8_t *buf = static_cast<uint8_t *>(std::calloc(1, cap ? cap : 1));
  if (!buf) return kRomPatchNoMemory;
  if (srcSize) std::memcpy(buf, src, srcSize);
  size_t size = srcSize;
  size_t p = 5;
  int result = kRomPatchInvalid;  // a missing "EOF" or a cut record
  for (;;) {
    // p never passes patchSize, so this subtraction and those below cannot wrap.
    if (patchSize - p < 3) break;
    // Tested before the bytes are read as an offset, so a record at offset $454F46 ends the patch.
    if (std::memcmp(patch + p, "EOF", 3) == 0) {
      p += 3;
      size_t rest = patchSize - p;
      if (rest == 3) {
        // Three bytes after "EOF" give a final length, high byte first, that can only shorten the
        // result: 00 80 00 cuts $10000 bytes to $8000. Any other remainder leaves the patch
        // invalid.
        size_t trunc = size_t(patch[p]) << 16 | size_t(patch[p + 1]) << 8 | patch[p + 2];
        if (trunc < size) size = trunc;
        result = kRomPatchOk;
      } else if (rest == 0) {
        result = kRomPatchOk;
      }
      break;
    }
    if (patchSize - p < 5) break;
    uint64_t offset = uint64_t(patch[p]) << 16 | uint64_t(patch[p + 1]) << 8 | patch[p + 2];
    uint64_t len = uint64_t(patch[p + 3]) << 8 | patch[p + 4];
    p += 5;
    const uint8_t *data = nullptr;
    int fill = -1;
    if (len) {
      if (patchSize - p < len) break;
      data = patch + p;
      p += len;
    } else {
      // Length 0 marks a run: a two-byte count, then the fill byte. 00 01 00 00 00 00 10 FF writes
      // sixteen FF bytes at $100.
      if (patchSize - p < 3) break;
      len = uint64_t(patch[p]) << 8 | patch[p + 1];
      fill = patch[p + 2];
      p += 3;
      if (len == 0) break;
    }
    uint64_t end = offset + len;  // at most $FFFFFF + $FFFF: no wrap
    if (end > limit) {
      result = kRomPatchTooLarge;
      break;
    }
    if (end > cap) {
      // The limit was checked above, so the capped size still holds `end`.
      size_t ncap = cap ? cap : 1;
      while (ncap < end && ncap < limit) ncap <<= 1;
      if (ncap > limit) ncap = limit;
      uint8_t *nbuf = static_cast<uint8_t *>(std::realloc(buf, ncap));
      // A failed realloc leaves buf allocated; the common exit frees it.
      if (!nbuf) {
        result = kRomPatchNoMemory;
        break;
      }
      // realloc does not clear what it adds; a record written past the old end must leave zeros in
      // the gap.
      std::memset(nbuf + cap, 0, ncap - cap);
      buf = nbuf;
      cap = ncap;
    }
    if (data) std::memcpy(buf + offset, data, len);
    else std::memset(buf + offset, fill, len);
    // size is the furthest byte written, not the capacity; a record inside the image leaves it
    // alone.
    if (end > size) size = end;
  }
  if (result != kRomPatchOk) {
    std::free(buf);
    return result;
  }
  *out = buf;
  *outSize = size;
  return kRomPatchOk;
}

// BPS number: 7 bits a byte, the last byte flagged by bit 7, at most 9 bytes.
static bool bps_number(const uint8_t *patch, size_t end, size_t *p, uint64_t *value) {
  uint64_t data = 0, shift = 1;
  for (int i = 0; i < 9; i++) {
    if (*p >= end) return false;
    uint8_t x = patch[(*p)++];
    uint64_t part;
    if (__builtin_mul_overflow(uint64_t(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
      return false;
    if (x & 0x80) {
      *value = data;
      return true;
    }
    shift <<= 7;
    // Each further byte adds its place value once more, so no number has two spellings: 80 is 0,
    // FF is 127, and 00 80 is 128, not a second 0.
    if (__builtin_add_overflow(data, shift, &data)) return false;
  }
  return false;
}

static uint32_t le32(const uint8_t *b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

int snes_rom_patch_apply_bps(const uint8_t *src, size_t srcSize, const uint8_t *patch, size_t patchSize,
                             size_t limit, int allowMetadata, uint8_t **out, size_t *outSize) {
  // Magic, three numbers of at least one byte each, and the footer.
  if (!patch || patchSize < 4 + 3 + 12 || std::memcmp(patch, "BPS1", 4) != 0) return kRomPatchInvalid;
  if (!src && srcSize) return kRomPatchInvalid;
  // The footer is three little-endian CRC-32 values: source, target and patch. The last covers the
  // whole patch except its own four bytes, and is checked before any number is parsed.
  const uint8_t *tail = patch + patchSize - 12;
  uint32_t srcCrc = le32(tail), dstCrc = le32(tail + 4), patchCrc = le32(tail + 8);
  if (crc32_compute(patch, patchSize - 4) != patchCrc) return kRomPatchInvalid;
  size_t end = patchSize - 12;  // actions stop here
  size_t p = 4;
  uint64_t wantSrc, dstSize, metaSize;
  if (!bps_number(patch, end, &p, &wantSrc) || !bps_number(patch, end, &p, &dstSize) ||
      !bps_number(patch, end, &p, &metaSize) || metaSize > end - p || (metaSize && !allowMetadata))
    return kRomPatchInvalid;
  p += metaSize;
  if (wantSrc != srcSize || crc32_compute(src, srcSize) != srcCrc) return kRomPatchWrongSource;
  if (dstSize > limit) return kRomPatchTooLarge;
  size_t cap = grow_size(dstSize, limit);
  uint8_t *dst = static_cast<uint8_t *>(std::calloc(1, cap ? cap : 1));
  if (!dst) return kRomPatchNoMemory;

  uint64_t o = 0;  // output position
  // Each kind of copy keeps its own position across actions, and every offset in the patch is
  // relative to where the last copy of that kind ended.
  int64_t srcRel = 0, dstRel = 0;
  int result = kRomPatchOk;
  while (p < end) {
    uint64_t cmd;
    if (!bps_number(patch, end, &p, &cmd)) {
      result = kRomPatchInvalid;
      break;
    }
    // The low two bits pick the action and the rest is the length less one: $0D is action 1 with 4
    // bytes. A length is thus at least 1 and every action moves the output on.
    uint64_t len = (cmd >> 2) + 1;
    if (len > dstSize - o) {
      result = kRomPatchInvalid;
      break;
    }
    int action = static_cast<int>(cmd & 3);
    if (action == 0) {  // source read: the source byte at the same position
      // The target may be longer than the source, so o is compared first to keep the subtraction
      // from wrapping.
      if (o > srcSize || len > srcSize - o) {
        result = kRomPatchInvalid;
        break;
      }
      std::memcpy(dst + o, src + o, len);
    } else if (action == 1) {  // target read: bytes from the patch
      if (len > end - p) {
        result = kRomPatchInvalid;
        break;
      }
      std::memcpy(dst + o, patch + p, len);
      p += len;
    } else {
      uint64_t d;
      if (!bps_number(patch, end, &p, &d) || (d >> 1) > uint64_t(INT64_MAX)) {
        result = kRomPatchInvalid;
        break;
      }
      // Bit 0 is the sign: 4 moves forward by 2, 5 moves back by 2.
      int64_t delta = (d & 1) ? -int64_t(d >> 1) : int64_t(d >> 1);
      int64_t &rel = action == 2 ? srcRel : dstRel;
      if (__builtin_add_overflow(rel, delta, &rel) || rel < 0) {
        result = kRomPatchInvalid;
        break;
      }
      uint64_t from = static_cast<uint64_t>(rel);
      if (action == 2) {  // source copy
        if (from > srcSize || len > srcSize - from) {
          result = kRomPatchInvalid;
          break;
        }
        std::memcpy(dst + o, src + from, len);
      } else {  // target copy: byte by byte, so a run may repeat itself
        // A copy must start in bytes already written, but may run on into those it is writing:
        // with o 10, from 9 and length 5, byte 9 is repeated five times. memcpy is not defined for
        // such an overlap.
        if (from >= o) {
          result = kRomPatchInvalid;
          break;
        }
        for (uint64_t i = 0; i < len; i++) dst[o + i] = dst[from + i];
      }
      rel += static_cast<int64_t>(len);
    }
    o += len;
  }
  // The actions must fill the target exactly; a short one would otherwise end in the zeros of
  // calloc.
  if (result == kRomPatchOk && o != dstSize) result = kRomPatchInvalid;
  if (result == kRomPatchOk && crc32_compute(dst, dstSize) != dstCrc) result = kRomPatchBadChecksum;
  if (result != kRomPatchOk) {
    std::free(dst);
    return result;
  }
  *out = dst;
  *outSize = dstSize;
  return kRomPatchOk;
}

int snes_rom_patch_apply(const uint8_t *source, size_t sourceSize, const uint8_t *patch, size_t patchSize,
                         size_t limit, uint8_t **out, size_t *outSize) {
  if (out) *out = nullptr;
  if (outSize) *outSize = 0;
  // A null source is refused here even with size 0, unlike in snes_rom_patch_apply_bps. The
  // outputs were cleared above, so every failure leaves null and 0.
  if (!source || !patch || !out || !outSize || limit == 0 || patchSize <= 7) return kRomPatchInvalid;
  switch (snes_rom_patch_detect(patch, patchSize)) {
    case 1: return apply_ips(source, sourceSize, patch, patchSize, limit, out, outSize);
    case 2: return snes_rom_patch_apply_bps(source, sourceSize, patch, patchSize, limit, 1, out, outSize);
    default: return kRomPatchInvalid;
  }
}
