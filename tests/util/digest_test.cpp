/*
 * Checks the CRC-32, SHA-1 and SHA-256 routines against fixed expected values and against each
 * other. Input bytes come from a literal string or a computed pattern, pass through one-shot or
 * streaming calls, and are compared as lowercase hex text. One table of inputs and digests drives
 * the known-answer test, while the later tests cut a buffer into pieces and require the result of
 * hashing it whole. Streaming SHA-256 needs init, then any number of updates, then final on the
 * same context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/digest.h"

// Expected values below were computed independently with Python's zlib.crc32
// and hashlib.
namespace {

// The uint8_t cast wraps modulo 256: index 36 gives 255 and index 37 gives 6. As 7 is odd, the
// bytes repeat only after 256 positions, so neighbouring 64-byte blocks differ and a swapped or
// skipped block changes the digest.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 7 + 3);
  return v;
}

std::string Hex(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string Sha1Hex(const std::vector<uint8_t> &d) {
  uint8_t out[20];
  snes_sha1_compute(d.data(), d.size(), out);
  return Hex(out, 20);
}

std::string Sha256Hex(const std::vector<uint8_t> &d) {
  uint8_t out[32];
  ovmod_sha256_compute(d.data(), d.size(), out);
  return Hex(out, 32);
}

// chunk must not be zero, or off would never advance. The last piece may be shorter: 65 bytes in
// chunks of 7 make nine full pieces and one of 2. Empty input makes no update call, so final
// directly follows init.
std::string StreamHex(const std::vector<uint8_t> &d, size_t chunk) {
  Sha256Context ctx;
  ovmod_sha256_init(&ctx);
  for (size_t off = 0; off < d.size(); off += chunk)
    ovmod_sha256_update(&ctx, d.data() + off, std::min(chunk, d.size() - off));
  uint8_t out[32];
  ovmod_sha256_final(&ctx, out);
  return Hex(out, 32);
}

// sha1 and sha256 are either both set or both null; a null sha256 marks a row that checks the CRC
// alone.
struct Vector {
  const char *name;
  std::vector<uint8_t> data;
  uint32_t crc;
  const char *sha1;
  const char *sha256;
};

std::vector<uint8_t> Bytes(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// Built on the first call and then shared by reference, so the million-byte row is not copied.
const std::vector<Vector> &Vectors() {
  static const std::vector<Vector> v = {
      {"empty", {}, 0x00000000, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", Bytes("abc"), 0x352441c2, "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"digits", Bytes("123456789"), 0xcbf43926, nullptr, nullptr},
      {"million a", std::vector<uint8_t>(1000000, 'a'), 0xdc25bfbc, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding boundary: 55 fits one block, 56..63 need a
      // second one, 64 and 65 start a fresh block.
      {"p7", Pattern(7), 0x54491cdb, "8f61e051db8f5bfa67d8eff0c40cf868f68e70bb",
       "ab764db46a4b504f034619a51475e900366a04738693b13a742845930daf74e4"},
      {"p9", Pattern(9), 0x3d351cfe, "6cad7098fc6c42a32b5fe6536f157ff570772cd0",
       "172f3d817c5cccf034df5292b9dbc5490622eb8c21f8a342e695ece40044c4a7"},
      {"p55", Pattern(55), 0x30c94412, "ddf57317ef34bfee3b6df83d359098930eb278bc",
       "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {"p56", Pattern(56), 0xcb5e10b8, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
       "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {"p63", Pattern(63), 0xb7350c2a, "c55856749bef509bdfe6bfebfc7bf4e793e82132",
       "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {"p64", Pattern(64), 0xcbd9ecf0, "bede92be29c3874e1b54ddc77988d606fc857a8e",
       "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {"p65", Pattern(65), 0x6d195777, "b05a80522b053d6dc7e0a517d0e70212c7dad11f",
       "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {"p1000", Pattern(1000), 0x17bc2a46, "4231a8a50a10fa9758db8ec71fdef855b751048a",
       "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
  };
  return v;
}

TEST(Digest, KnownVectorsInEveryEntryPoint) {
  for (const Vector &v : Vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(crc32_compute(v.data.data(), v.data.size()), v.crc);
    EXPECT_EQ(ovmod_crc32_compute(v.data.data(), v.data.size()), v.crc);
    // Must come before the digest comparisons, which would otherwise build strings from null
    // pointers.
    if (!v.sha256) continue;
    EXPECT_EQ(Sha1Hex(v.data), v.sha1);
    EXPECT_EQ(Sha256Hex(v.data), v.sha256);
    uint8_t out[32];
    ASSERT_EQ(sha256_compute(v.data.data(), v.data.size(), out), 1);
    EXPECT_EQ(Hex(out, 32), v.sha256);
    // 7 does not divide 64, so pieces straddle block boundaries: the tenth covers bytes 63 to 69.
    // 64 delivers exact blocks, and 1 fills each block byte by byte.
    for (size_t chunk : {size_t(1), size_t(7), size_t(64)}) EXPECT_EQ(StreamHex(v.data, chunk), v.sha256) << chunk;
  }
}

TEST(Digest, BothCrcsAgreeOnEveryLength) {
  std::vector<uint8_t> d = Pattern(300);
  for (size_t n = 0; n <= d.size(); n++)
    ASSERT_EQ(crc32_compute(d.data(), n), ovmod_crc32_compute(d.data(), n)) << n;
}

// Every split point of a buffer, so both pieces take every alignment and
// every remainder of the eight-byte loop.
TEST(Digest, Crc32UpdateInPiecesEqualsWhole) {
  std::vector<uint8_t> d = Pattern(1000);
  for (size_t cut = 0; cut <= 100; cut++) {
    // The update function carries the raw register, so the caller supplies the all-ones start and
    // does the final inversion. The whole-buffer value is that of the p1000 row.
    uint32_t c = crc32_update(0xFFFFFFFFu, d.data(), cut);
    c = crc32_update(c, d.data() + cut, 37);
    c = crc32_update(c, d.data() + cut + 37, d.size() - cut - 37);
    ASSERT_EQ(~c, 0x17bc2a46u) << cut;
  }
}

TEST(Digest, Sha256StreamSplitAtEveryBoundary) {
  std::vector<uint8_t> d = Pattern(200);
  std::string whole = Sha256Hex(d);
  for (size_t a = 0; a <= d.size(); a++) {
    // When b equals a the middle piece is empty.
    for (size_t b = a; b <= d.size(); b += 13) {
      Sha256Context ctx;
      ovmod_sha256_init(&ctx);
      ovmod_sha256_update(&ctx, d.data(), a);
      ovmod_sha256_update(&ctx, d.data() + a, b - a);
      // An empty update with a null pointer must leave the stream as it was.
      ovmod_sha256_update(&ctx, nullptr, 0);
      ovmod_sha256_update(&ctx, d.data() + b, d.size() - b);
      EXPECT_EQ(ctx.total, 200u);
      // 200 bytes are three full blocks (192) with 8 left waiting, wherever the cuts fall.
      EXPECT_EQ(ctx.buffered, 200u % 64);
      uint8_t out[32];
      ovmod_sha256_final(&ctx, out);
      ASSERT_EQ(Hex(out, 32), whole) << a << " " << b;
    }
  }
}

TEST(Digest, Sha256ArgumentChecks) {
  uint8_t out[32];
  // A known fill lets the memcmp below show that a refused call wrote nothing to out.
  memset(out, 0xAA, sizeof out);
  uint8_t untouched[32];
  memset(untouched, 0xAA, sizeof untouched);
  const uint8_t five[5] = {1, 2, 3, 4, 5};

  EXPECT_EQ(sha256_compute(five, 5, nullptr), 0);
  EXPECT_EQ(ovmod_sha256_bytes(five, 5, nullptr), 0);
  EXPECT_EQ(sha256_compute(nullptr, 5, out), 0);
  EXPECT_EQ(memcmp(out, untouched, 32), 0);

  // Null data is refused only with a nonzero length; with length zero it is the empty message and
  // yields that digest.
  ASSERT_EQ(sha256_compute(nullptr, 0, out), 1);
  EXPECT_EQ(Hex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
}

}  // namespace
