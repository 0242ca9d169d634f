// CRC-32, SHA-1 and SHA-256 over caller-owned memory.
//
// Sections: CRC tables (built at compile time), CRC-32 (slicing by eight and
// the one-table loop), SHA-1, SHA-256 (one-shot and streaming).
#include "util/digest.h"

#include <array>
#include <cstring>

namespace {

// --- CRC tables -------------------------------------------------------------

using CrcSlices = std::array<std::array<uint32_t, 256>, 8>;

// Fills table 0 first, because the slices after it are built from both the slice before them and
// table 0.
constexpr CrcSlices MakeSlices() {
  CrcSlices t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    // The reflected form takes bits from the low end, folding the polynomial in when a 1 drops
    // out. For i = 128, seven plain shifts bring c down to 1 and the eighth step leaves
    // 0xEDB88320.
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  // Table k maps a byte to its contribution k positions further on: one more
  // zero byte pushed through the byte table.
  for (int k = 1; k < 8; k++)
    for (int i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr CrcSlices s_slices = MakeSlices();
// The ZIP reader keeps its own byte table; same values as s_slices[0].
constexpr std::array<uint32_t, 256> s_table = s_slices[0];
// Stops the build if the generator's polynomial or bit order is changed by mistake.
static_assert(s_table[1] == 0x77073096u);

// Built from single bytes, so the result doesn't depend on the host's byte order and p needs no
// alignment. Widening before the shift keeps a high top byte out of the sign bit of an int.
inline uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t Be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void PutBe32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void PutBe64(uint8_t *p, uint64_t v) {
  PutBe32(p, uint32_t(v >> 32));
  PutBe32(p + 4, uint32_t(v));
}
// For both rotations n must be 1 to 31: with 0 the opposite shift would be by 32, which is
// undefined. The callers here pass constants from 1 to 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Pads the tail (< 64 bytes) of a message of `total` bytes into one or two
// final blocks and hands them to `block`.
template <typename State, typename BlockFn>
void PadTail(State *st, const uint8_t *tail, size_t tailLen, uint64_t total, BlockFn block) {
  // Zeroed up front, so the gap between the 0x80 marker and the length field is already the
  // padding the hash requires.
  uint8_t buf[128] = {};
  // An empty message may arrive with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (tailLen) memcpy(buf, tail, tailLen);
  buf[tailLen] = 0x80;
  // The marker and the 8-byte length need 9 bytes after the tail. A 55-byte tail just fits in one
  // block (55 + 1 + 8 = 64); a 56-byte tail spills into a second.
  size_t blocks = tailLen >= 56 ? 2 : 1;
  // The length is that of the whole message in bits, not of the tail, and ends the last block: a
  // 3-byte message stores 24.
  PutBe64(buf + blocks * 64 - 8, total * 8);
  for (size_t i = 0; i < blocks; i++) block(st, buf + i * 64);
}

// --- SHA-1 ------------------------------------------------------------------

void Sha1Block(uint32_t h[5], const uint8_t *p) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) w[i] = Be32(p + 4 * i);
  for (int i = 16; i < 80; i++) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    // Computed from all five old values before the shift below, which runs from e back to a so
    // that no value is overwritten before it has been passed on.
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  // Adding to the incoming state, modulo 2^32, chains this block to those before it, so blocks
  // must be fed in message order.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// --- SHA-256 ----------------------------------------------------------------

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void Sha256Block(uint32_t h[8], const uint8_t *p) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++) w[i] = Be32(p + 4 * i);
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g;
    g = f;
    f = e;
    // Needs the old d, so it must come before d takes c.
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

void Sha256Out(const uint32_t h[8], uint8_t out[32]) {
  for (int i = 0; i < 8; i++) PutBe32(out + 4 * i, h[i]);
}

}  // namespace

// --- CRC-32 -------------------------------------------------------------------

uint32_t crc32_update(uint32_t crc, const void *data, size_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // The returned value can be passed back in as crc for the next piece. A 20-byte piece takes two
  // of these steps, then four single-byte ones.
  while (len >= 8) {
    crc ^= Le32(p);
    // The table number is how many bytes of the group follow the byte looked up: p[0], now in the
    // low byte of crc, has seven after it and uses table 7, while p[7] uses table 0.
    crc = s_slices[7][crc & 0xFF] ^ s_slices[6][(crc >> 8) & 0xFF] ^ s_slices[5][(crc >> 16) & 0xFF] ^
          s_slices[4][crc >> 24] ^ s_slices[3][p[4]] ^ s_slices[2][p[5]] ^ s_slices[1][p[6]] ^
          s_slices[0][p[7]];
    p += 8;
    len -= 8;
  }
  while (len--) crc = (crc >> 8) ^ s_slices[0][(crc ^ *p++) & 0xFF];
  return crc;
}

uint32_t crc32_compute(const void *data, size_t len) { return ~crc32_update(0xFFFFFFFFu, data, len); }

uint32_t ovmod_crc32_compute(const void *data, size_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; i++) crc = (crc >> 8) ^ s_table[(crc ^ p[i]) & 0xFF];
  return ~crc;
}

// --- SHA-1 ----------------------------------------------------------------------

void snes_sha1_compute(const void *data, size_t len, uint8_t out[20]) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  // Rounds down to whole blocks: 130 bytes give 128 hashed straight from the caller's memory and a
  // tail of 2 for PadTail.
  size_t full = len & ~size_t(63);
  for (size_t off = 0; off < full; off += 64) Sha1Block(h, p + off);
  PadTail(h, p + full, len - full, len, Sha1Block);
  for (int i = 0; i < 5; i++) PutBe32(out + 4 * i, h[i]);
}

// --- SHA-256 --------------------------------------------------------------------

void ovmod_sha256_compute(const void *data, size_t len, uint8_t out[32]) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t h[8];
  memcpy(h, kSha256Init, sizeof h);
  size_t full = len & ~size_t(63);
  for (size_t off = 0; off < full; off += 64) Sha256Block(h, p + off);
  PadTail(h, p + full, len - full, len, Sha256Block);
  Sha256Out(h, out);
}

int ovmod_sha256_bytes(const void *data, size_t len, uint8_t out[32]) {
  // Null data with length 0 passes and yields the digest of the empty message.
  if (!out || (!data && len)) return 0;
  ovmod_sha256_compute(data, len, out);
  return 1;
}

int sha256_compute(const void *data, size_t len, uint8_t out[32]) { return ovmod_sha256_bytes(data, len, out); }

// Must run before the first update, and again to reuse a context. The block's bytes can stay unset
// because only the first `buffered` of them are ever read.
void ovmod_sha256_init(Sha256Context *ctx) {
  memcpy(ctx->state, kSha256Init, sizeof ctx->state);
  ctx->total = 0;
  ctx->buffered = 0;
}

// Tops up a waiting partial block, hashes whole blocks directly, then keeps the rest. With 50
// bytes waiting and 100 new ones, 14 complete the block, 64 are hashed in place and 22 are stored.
void ovmod_sha256_update(Sha256Context *ctx, const void *data, size_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (!len) return;
  ctx->total += len;
  if (ctx->buffered) {
    size_t take = 64 - size_t(ctx->buffered);
    if (take > len) take = len;
    memcpy(ctx->block + ctx->buffered, p, take);
    ctx->buffered += take;
    p += take;
    len -= take;
    // The input is used up here; going on would reach the last line with len 0 and forget the
    // waiting bytes.
    if (ctx->buffered < 64) return;
    Sha256Block(ctx->state, ctx->block);
    ctx->buffered = 0;
  }
  for (; len >= 64; p += 64, len -= 64) Sha256Block(ctx->state, p);
  if (len) memcpy(ctx->block, p, len);
  ctx->buffered = len;
}

void ovmod_sha256_final(Sha256Context *ctx, uint8_t out[32]) {
  // Works on a copy of the chaining state so the context keeps what was fed.
  uint32_t h[8];
  memcpy(h, ctx->state, sizeof h);
  // PadTail pads in its own buffer, so the waiting block is untouched too and updates may continue
  // after a digest is taken midway.
  PadTail(h, ctx->block, size_t(ctx->buffered), ctx->total, Sha256Block);
  Sha256Out(h, out);
}
