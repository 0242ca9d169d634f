// The replay library's hashes.
//
// replay_hash is a 64-bit hash with one accumulator stepped word by word
// (8-byte little-endian words), a per-byte tail step and a final avalanche.
// It is the library's own: its values are pinned by the recordings already
// written with it, so no other hash may stand in for it.  ReplayHash gives
// the same value for the same bytes fed in any split, which lets the writer
// thread hash data that wraps around its ring without copying it.
//
// replay_fnv1a32 is FNV-1a 32-bit (offset basis $811C9DC5, prime
// 16,777,619), one byte at a time; the SNES replay files carry it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovrane::diagnostics {

struct ReplayHash {
  uint64_t acc = 0x9E3779B185EBCA87ull;  // P1
  uint64_t total = 0;                    // bytes fed so far
  uint8_t tail[8] = {};                  // bytes not yet consumed as a word
  uint32_t tail_len = 0;                 // 0 .. 7

  void update(const void *data, uint64_t size);
  // The hash of everything fed so far; the state is unchanged.
  uint64_t finish() const;
};

uint64_t replay_hash(const void *data, uint64_t size);

}  // namespace ovrane::diagnostics

// FNV-1a 32-bit continued from hash (start from kReplayFnvBasis).
constexpr uint32_t kReplayFnvBasis = 0x811C9DC5u;
uint32_t replay_fnv1a32_update(uint32_t hash, const void *data, uint64_t size);
uint32_t replay_fnv1a32(const void *data, uint64_t size);
