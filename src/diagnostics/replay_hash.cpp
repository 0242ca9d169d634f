/*
 * Computes two separate hashes: a 64-bit one that folds eight-byte words into an accumulator and
 * holds back the remainder, and a byte-wise FNV-1a. The one-shot forms run the incremental ones
 * from their fixed start values. Changing a constant or the order of the steps changes the
 * results.
 */
#include "diagnostics/replay_hash.h"

#include <cstring>

namespace ovrane::diagnostics {

namespace {

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kP3 = 0x165667B19E3779F9ull;

uint64_t rotl64(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

uint64_t load_le64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

uint64_t word_step(uint64_t acc, uint64_t word) { return rotl64(acc + word * kP2, 31) * kP1; }

uint64_t finish_with(uint64_t acc, uint64_t total, const uint8_t *tail, uint32_t tail_len) {
  uint64_t h = (total * kP1) ^ acc;
  // Reads only tail_len bytes, since the rest of tail can still hold bytes of an earlier word.
  for (uint32_t i = 0; i < tail_len; i++) {
    h ^= uint64_t(tail[i]) * kP3;
    h = rotl64(h, 11) * kP1;
  }
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

}  // namespace

// Feeding five bytes and then six first leaves tail_len at 5, then takes 3 to complete a word,
// steps once and keeps 3.
void ReplayHash::update(const void *data, uint64_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  total += size;
  if (tail_len > 0) {
    uint64_t take = 8 - tail_len;
    if (take > size) take = size;
    memcpy(tail + tail_len, p, take);
    tail_len += uint32_t(take);
    p += take;
    size -= take;
    // Going on with a partial word would set tail_len to 0 below and lose the held bytes.
    if (tail_len < 8) return;
    acc = word_step(acc, load_le64(tail));
    tail_len = 0;
  }
  while (size >= 8) {
    acc = word_step(acc, load_le64(p));
    p += 8;
    size -= 8;
  }
  if (size > 0) memcpy(tail, p, size);
  tail_len = uint32_t(size);
}

uint64_t ReplayHash::finish() const { return finish_with(acc, total, tail, tail_len); }

uint64_t replay_hash(const void *data, uint64_t size) {
  ReplayHash h;
  if (size > 0) h.update(data, size);
  return h.finish();
}

}  // namespace ovrane::diagnostics

uint32_t replay_fnv1a32_update(uint32_t hash, const void *data, uint64_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  for (uint64_t i = 0; i < size; i++) {
    hash ^= p[i];
    hash *= 16777619u;
  }
  return hash;
}

uint32_t replay_fnv1a32(const void *data, uint64_t size) { return replay_fnv1a32_update(kReplayFnvBasis, data, size); }
