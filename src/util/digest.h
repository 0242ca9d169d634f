// Digests over caller-owned memory: CRC-32 (reflected, polynomial $EDB88320,
// as in ZIP and PNG), SHA-1 and SHA-256 (FIPS 180-4).  No state outside the
// arguments; digests are raw bytes (hex text is the caller's business).
#pragma once

#include <cstddef>
#include <cstdint>

// Running CRC-32 over more data, eight bytes per step; no initial or final
// inversion (start from $FFFFFFFF and invert at the end for the standard value).
uint32_t crc32_update(uint32_t crc, const void *data, size_t len);
// Standard CRC-32 of a buffer (0 for an empty one).
uint32_t crc32_compute(const void *data, size_t len);
// The same value through the one-table byte loop (the ZIP reader's own).
uint32_t ovmod_crc32_compute(const void *data, size_t len);

// SHA-1 of a buffer into out[20].
void snes_sha1_compute(const void *data, size_t len, uint8_t out[20]);

// System-wide SHA-256: 0 without writing when out is null, or data is null
// with a non-zero length; else writes out[32] and returns 1.
int sha256_compute(const void *data, size_t len, uint8_t out[32]);
int ovmod_sha256_bytes(const void *data, size_t len, uint8_t out[32]);
// SHA-256 with no argument checks.
void ovmod_sha256_compute(const void *data, size_t len, uint8_t out[32]);

// Streaming SHA-256; the caller owns the context, nothing is allocated.
struct Sha256Context {
  uint32_t state[8];
  uint64_t total;     // bytes fed so far
  uint64_t buffered;  // bytes waiting in block, 0..63
  uint8_t block[64];
};
void ovmod_sha256_init(Sha256Context *ctx);
void ovmod_sha256_update(Sha256Context *ctx, const void *data, size_t len);
// Pads and writes the digest; the context is not reset.
void ovmod_sha256_final(Sha256Context *ctx, uint8_t out[32]);
