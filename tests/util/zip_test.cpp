// ZIP reader and inflate.  Archives are built here by a small writer (one
// real archive from another tool is kept as bytes), deflate streams come from
// zlib or are written bit by bit when zlib would never produce them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "platform/fs.h"
#include "util/inflate.h"
#include "util/text_util.h"
#include "util/zip.h"
#include "util/zip_store.h"
#include "support/test_support.h"
#include "support/zip_writer.h"

using ovrane::mods::extract_zip;
using ovrane::mods::parse_zip;
using ovrane::mods::ZipEntry;
using Bytes = std::vector<uint8_t>;
using namespace skvzip;

namespace {

// ---- zlib as the reference -------------------------------------------------

uint32_t RefCrc(const Bytes &b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

// Raw deflate of `in`; with flush_every > 0 a full flush every that many bytes
// (each one ends the block and emits an empty stored block).
Bytes ZDeflate(const Bytes &in, int level = 6, int strategy = Z_DEFAULT_STRATEGY, size_t flush_every = 0) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  Bytes out(deflateBound(&s, uLong(in.size())) + 64 + in.size() / 100);
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  size_t pos = 0;
  int rc;
  do {
    size_t n = flush_every ? std::min(flush_every, in.size() - pos) : in.size() - pos;
    s.next_in = const_cast<Bytes::value_type *>(in.data()) + pos;
    s.avail_in = uInt(n);
    pos += n;
    int flush = pos == in.size() ? Z_FINISH : Z_FULL_FLUSH;
    rc = deflate(&s, flush);
  } while (pos < in.size());
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// zlib's verdict on a raw stream: the bytes, or nothing when it refuses.
std::optional<Bytes> ZInflate(const Bytes &in, size_t limit) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
  Bytes out(limit + 1);
  s.next_in = const_cast<Bytes::value_type *>(in.data());
  s.avail_in = uInt(in.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  int rc = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

Bytes Sample(size_t n, uint32_t seed, int alphabet) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &x : b) x = uint8_t(rng() % alphabet);
  return b;
}

// ---- writing deflate by hand ------------------------------------------------

struct BitWriter {
  Bytes out;
  uint32_t acc = 0;
  int n = 0;
  // Header fields and extra bits: least significant bit first.
  BitWriter &bits(uint32_t v, int count) {
    for (int i = 0; i < count; i++) {
      acc |= ((v >> i) & 1) << n;
      if (++n == 8) out.push_back(uint8_t(acc)), acc = 0, n = 0;
    }
    return *this;
  }
  // Huffman codes: most significant bit first.
  BitWriter &code(uint32_t c, int len) {
    for (int i = len - 1; i >= 0; i--) bits((c >> i) & 1, 1);
    return *this;
  }
  BitWriter &align() {
    if (n) bits(0, 8 - n);
    return *this;
  }
  Bytes done() {
    align();
    return out;
  }
};

// Fixed-code literal/length symbol and distance symbol.
void FixedSym(BitWriter &w, int sym) {
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + sym - 144, 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xC0 + sym - 280, 8);
}
void FixedDist(BitWriter &w, int sym) { w.code(sym, 5); }

// Canonical codes for a set of lengths, as the format assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t code = 0;
  for (int len = 1; len < 16; len++) next[len] = code = (code + count[len - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

// A dynamic block header: a complete code-length code (symbols 0..12 four
// bits, 13..18 five bits) then the given code-length symbols with their extra
// bits, exactly as listed.
const std::vector<uint8_t> kClLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
void DynamicHeader(BitWriter &w, bool final, int hlit, int hdist,
                   const std::vector<std::pair<int, int>> &cl_symbols) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.bits(final, 1).bits(2, 2).bits(hlit - 257, 5).bits(hdist - 1, 5).bits(19 - 4, 4);
  for (int i = 0; i < 19; i++) w.bits(kClLengths[order[i]], 3);
  std::vector<uint32_t> cl = CanonicalCodes(kClLengths);
  for (auto [sym, extra] : cl_symbols) {
    w.code(cl[sym], kClLengths[sym]);
    if (sym == 16) w.bits(extra, 2);
    if (sym == 17) w.bits(extra, 3);
    if (sym == 18) w.bits(extra, 7);
  }
}
// The same with every length sent as itself.
void DynamicHeader(BitWriter &w, bool final, const std::vector<uint8_t> &litlen, const std::vector<uint8_t> &dist) {
  std::vector<std::pair<int, int>> syms;
  for (uint8_t l : litlen) syms.push_back({l, 0});
  for (uint8_t l : dist) syms.push_back({l, 0});
  DynamicHeader(w, final, int(litlen.size()), int(dist.size()), syms);
}

bool Inflate(const Bytes &in, size_t expected, Bytes &out) {
  return OvraneMod::inflate_deflate(in.data(), in.size(), expected, out);
}

// ---- archives: the writer of tests/support (stored and deflated entries) ----

// Offsets inside an archive built without a comment.
size_t EndRecord(const Bytes &z) { return z.size() - 22; }
size_t CentralDir(const Bytes &z) {
  size_t e = EndRecord(z);
  return z[e + 16] | z[e + 17] << 8 | z[e + 18] << 16 | size_t(z[e + 19]) << 24;
}

std::string ParseError(const Bytes &z) {
  std::vector<ZipEntry> entries;
  std::string error;
  if (parse_zip(z, entries, &error)) return "(accepted)";
  return error;
}

// ---- one archive written by Python's zipfile ---------------------------------
// docs/ (directory), docs/readme.txt (deflate, "mod package readme\n" x 20),
// data.bin (stored, bytes 0..6), grüße.txt (deflate, empty: an empty fixed
// block, UTF-8 name flag set).
const uint8_t kZipfileArchive[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x18, 0x22, 0x58, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x64, 0x6f,
    0x63, 0x73, 0x2f, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x83, 0x18, 0x22,
    0x58, 0x1d, 0x5b, 0x06, 0x25, 0x1a, 0x00, 0x00, 0x00, 0x7c, 0x01, 0x00, 0x00, 0x0f, 0x00, 0x00,
    0x00, 0x64, 0x6f, 0x63, 0x73, 0x2f, 0x72, 0x65, 0x61, 0x64, 0x6d, 0x65, 0x2e, 0x74, 0x78, 0x74,
    0xcb, 0xcd, 0x4f, 0x51, 0x28, 0x48, 0x4c, 0xce, 0x4e, 0x4c, 0x4f, 0x55, 0x28, 0x4a, 0x4d, 0x4c,
    0xc9, 0x4d, 0xe5, 0xca, 0x1d, 0x15, 0xa2, 0x8f, 0x10, 0x00, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x83, 0x18, 0x22, 0x58, 0xf9, 0x09, 0x58, 0xad, 0x07, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0x2e, 0x62, 0x69, 0x6e,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x08, 0x08,
    0x00, 0x83, 0x18, 0x22, 0x58, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x0b, 0x00, 0x00, 0x00, 0x67, 0x72, 0xc3, 0xbc, 0xc3, 0x9f, 0x65, 0x2e, 0x74, 0x78, 0x74,
    0x03, 0x00, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x18,
    0x22, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x64, 0x6f, 0x63, 0x73, 0x2f, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x08,
    0x00, 0x83, 0x18, 0x22, 0x58, 0x1d, 0x5b, 0x06, 0x25, 0x1a, 0x00, 0x00, 0x00, 0x7c, 0x01, 0x00,
    0x00, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x23,
    0x00, 0x00, 0x00, 0x64, 0x6f, 0x63, 0x73, 0x2f, 0x72, 0x65, 0x61, 0x64, 0x6d, 0x65, 0x2e, 0x74,
    0x78, 0x74, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x18,
    0x22, 0x58, 0xf9, 0x09, 0x58, 0xad, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x6a, 0x00, 0x00, 0x00,
    0x64, 0x61, 0x74, 0x61, 0x2e, 0x62, 0x69, 0x6e, 0x50, 0x4b, 0x01, 0x02, 0x14, 0x03, 0x14, 0x00,
    0x00, 0x08, 0x08, 0x00, 0x83, 0x18, 0x22, 0x58, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x80, 0x01, 0x97, 0x00, 0x00, 0x00, 0x67, 0x72, 0xc3, 0xbc, 0xc3, 0x9f, 0x65, 0x2e, 0x74, 0x78,
    0x74, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0xdf, 0x00, 0x00,
    0x00, 0xc2, 0x00, 0x00, 0x00, 0x00, 0x00,
};

Bytes Repeat(const std::string &s, int times) {
  Bytes b;
  for (int i = 0; i < times; i++) AddText(b, s);
  return b;
}

}  // namespace

// ============================================================================
// Inflate
// ============================================================================

// Every block kind zlib can emit, decoded to the original bytes; the same
// stream with a declared size one byte off either way is refused, and so is
// every truncation of it.
TEST(Inflate, RoundTripsZlibStreams) {
  Bytes text = Repeat("the quick brown fox jumps over the lazy dog; ", 3000);
  Bytes mixed = Sample(200000, 7, 16);
  mixed.insert(mixed.end(), text.begin(), text.end());
  struct Case {
    const char *label;
    Bytes data;
    int level, strategy;
    size_t flush_every;
  } cases[] = {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY, 0},
      {"one byte", {0x5A}, 6, Z_DEFAULT_STRATEGY, 0},
      {"stored blocks", Sample(150000, 1, 256), 0, Z_DEFAULT_STRATEGY, 0},
      {"fixed codes", text, 9, Z_FIXED, 0},
      {"dynamic codes", mixed, 9, Z_DEFAULT_STRATEGY, 0},
      {"literals only", mixed, 6, Z_HUFFMAN_ONLY, 0},
      {"distance-1 runs", Bytes(1 << 20, 0xEE), 6, Z_RLE, 0},
      {"incompressible at level 9", Sample(70000, 2, 256), 9, Z_DEFAULT_STRATEGY, 0},
      {"many blocks with empty stored ones", mixed, 6, Z_DEFAULT_STRATEGY, 4099},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Bytes z = ZDeflate(c.data, c.level, c.strategy, c.flush_every);
    Bytes out;
    ASSERT_TRUE(Inflate(z, c.data.size(), out));
    EXPECT_TRUE(out == c.data);
    EXPECT_FALSE(Inflate(z, c.data.size() + 1, out));
    if (!c.data.empty()) { EXPECT_FALSE(Inflate(z, c.data.size() - 1, out)); }
    // Truncations: each shorter stream ends before its last code does.
    const size_t step = z.size() > 4096 ? z.size() / 97 : 1;
    for (size_t cut = 0; cut < z.size(); cut += step)
      EXPECT_FALSE(OvraneMod::inflate_deflate(z.data(), cut, c.data.size(), out)) << "cut " << cut;
    // Trailing bytes after the final block are not part of the entry.
    z.push_back(0xFF);
    EXPECT_TRUE(Inflate(z, c.data.size(), out));
  }
}

// An entry's declared size is only a ceiling: a small stream declaring a
// huge entry takes the memory of what it inflates to (and what its input
// could at most make), never the declared size.
TEST(Inflate, AStreamDeclaringFarMoreThanItMakesTakesOnlyWhatItMakes) {
  for (const Bytes &data : {Repeat("ab", 600), Bytes(1 << 20, 0)}) {
    SCOPED_TRACE(data.size());
    const Bytes z = ZDeflate(data, 9, Z_DEFAULT_STRATEGY, 0);
    Bytes out;
    EXPECT_FALSE(Inflate(z, size_t(256) << 20, out));
    EXPECT_EQ(out.size(), data.size()) << "what it made is kept";
    EXPECT_LE(out.capacity(), std::max(z.size() * 1032 + 1032, data.size() * 2));
    // The declared size exactly: the same bytes, whole.
    ASSERT_TRUE(Inflate(z, data.size(), out));
    EXPECT_TRUE(out == data);
  }
}

// Streams zlib accepts but never writes: the farthest distance with the
// longest length, a lone distance code, a dynamic block using runs.
TEST(Inflate, HandWrittenValidStreams) {
  // 32,768 bytes stored, then one copy of 258 bytes from 32,768 back.
  Bytes head = Sample(32768, 3, 256);
  BitWriter far;
  for (size_t at = 0; at < head.size(); at += 16384) {
    far.bits(0, 1).bits(0, 2).align().bits(16384, 16).bits(0xFFFF ^ 16384, 16);
    for (size_t i = 0; i < 16384; i++) far.bits(head[at + i], 8);
  }
  far.bits(1, 1).bits(1, 2);
  FixedSym(far, 285);            // length 258
  FixedDist(far, 29);            // base 24,577 ...
  far.bits(8191, 13);            // ... + 8,191 = 32,768
  FixedSym(far, 256);
  Bytes farz = far.done();

  // Literals 'a' 'b', a length-3 copy at distance 1 through a distance code
  // that has one code of length 1 (half its code space unused), end of block.
  std::vector<uint8_t> litlen(258, 0);
  litlen['a'] = litlen['b'] = litlen[256] = litlen[257] = 2;
  BitWriter lone;
  DynamicHeader(lone, true, litlen, {1});
  std::vector<uint32_t> codes = CanonicalCodes(litlen);
  lone.code(codes['a'], 2).code(codes['b'], 2).code(codes[257], 2).code(0, 1).code(codes[256], 2);
  Bytes lonez = lone.done();

  // Lengths sent with all three run symbols: 97 zeros (18), six 3s for
  // 'a'..'f' (3, then 16 repeating it five times), 153 zeros (18, 18), two 3s
  // for end of block and length 3, the distance length.
  std::vector<uint8_t> litlen2(258, 0);
  for (int c = 'a'; c <= 'f'; c++) litlen2[c] = 3;
  litlen2[256] = litlen2[257] = 3;
  std::vector<uint32_t> codes2 = CanonicalCodes(litlen2);
  BitWriter rl;
  DynamicHeader(rl, true, 258, 1, {{18, 86}, {3, 0}, {16, 2}, {18, 127}, {18, 4}, {3, 0}, {3, 0}, {1, 0}});
  for (int c = 'a'; c <= 'f'; c++) rl.code(codes2[c], 3);
  rl.code(codes2[257], 3).code(0, 1).code(codes2[256], 3);
  Bytes rlz = rl.done();

  struct Case {
    const char *label;
    Bytes stream, expected;
  } cases[] = {
      {"distance 32768 length 258", farz, [&] {
         Bytes e = head;
         e.insert(e.end(), head.begin(), head.begin() + 258);
         return e;
       }()},
      {"lone distance code", lonez, Text("abbbb")},
      {"code lengths sent as runs", rlz, Text("abcdeffff")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<Bytes> ref = ZInflate(c.stream, c.expected.size());
    ASSERT_TRUE(ref.has_value());
    ASSERT_TRUE(*ref == c.expected);
    Bytes out;
    EXPECT_TRUE(Inflate(c.stream, c.expected.size(), out));
    EXPECT_TRUE(out == c.expected);
  }
}

// Malformed or over-long streams, each refused (and zlib agrees wherever the
// format itself forbids the stream rather than our size bound).
TEST(Inflate, RefusesMalformedStreams) {
  auto fixed = [](std::function<void(BitWriter &)> body) {
    BitWriter w;
    w.bits(1, 1).bits(1, 2);
    body(w);
    return w.done();
  };
  std::vector<uint8_t> litlen(258, 0);
  litlen['a'] = litlen['b'] = litlen[256] = litlen[257] = 2;

  struct Case {
    const char *label;
    Bytes stream;
    size_t expected;
    bool zlib_refuses;
  };
  std::vector<Case> cases = {
      {"block type 3", BitWriter().bits(1, 1).bits(3, 2).done(), 0, true},
      {"stored NLEN not the complement", BitWriter().bits(1, 1).bits(0, 2).align().bits(2, 16).bits(0xFFFF, 16).bits(0x4141, 16).done(), 2, true},
      {"stored LEN past the input", BitWriter().bits(1, 1).bits(0, 2).align().bits(3, 16).bits(0xFFFC, 16).bits(0x4141, 16).done(), 3, true},
      {"stored LEN past the declared size", BitWriter().bits(1, 1).bits(0, 2).align().bits(2, 16).bits(0xFFFD, 16).bits(0x4141, 16).done(), 1, false},
      {"no final block", BitWriter().bits(0, 1).bits(1, 2).code(0, 7).done(), 0, true},
      {"literal past the declared size", fixed([](BitWriter &w) { FixedSym(w, 'a'), FixedSym(w, 'b'), FixedSym(w, 256); }), 1, false},
      {"copy past the declared size", fixed([](BitWriter &w) { FixedSym(w, 'a'), FixedSym(w, 257), FixedDist(w, 0), FixedSym(w, 256); }), 3, false},
      {"distance beyond the output", fixed([](BitWriter &w) { FixedSym(w, 'a'), FixedSym(w, 257), FixedDist(w, 1), FixedSym(w, 256); }), 4, true},
      {"fixed length symbol 286", fixed([](BitWriter &w) { FixedSym(w, 'a'), FixedSym(w, 286), FixedSym(w, 256); }), 10, true},
      {"fixed length symbol 287", fixed([](BitWriter &w) { FixedSym(w, 'a'), FixedSym(w, 287), FixedSym(w, 256); }), 10, true},
      {"fixed distance symbol 30", fixed([](BitWriter &w) { FixedSym(w, 'a'), FixedSym(w, 257), FixedDist(w, 30), FixedSym(w, 256); }), 4, true},
  };
  auto dynamic = [&](const char *label, std::function<void(BitWriter &)> body, bool zlib_refuses) {
    BitWriter w;
    body(w);
    w.code(0, 2).code(0, 2).code(0, 2);  // anything: the header must already fail
    cases.push_back({label, w.done(), 5, zlib_refuses});
  };
  dynamic("over-subscribed literal code", [&](BitWriter &w) {
    std::vector<uint8_t> l = litlen;
    l['c'] = 2;
    DynamicHeader(w, true, l, {1});
  }, true);
  dynamic("all distance lengths zero", [&](BitWriter &w) { DynamicHeader(w, true, litlen, {0}); }, false);
  dynamic("repeat with no previous length", [&](BitWriter &w) {
    DynamicHeader(w, true, 258, 1, {{16, 0}, {18, 127}});
  }, true);
  {
    // Lengths for 'a' 'b' 256 257, then the one distance length sent as a
    // repeat of three: two more than are left.  The data after the header
    // would decode to "a".
    BitWriter w;
    DynamicHeader(w, true, 258, 1, {{18, 86}, {2, 0}, {2, 0}, {18, 127}, {18, 8}, {2, 0}, {2, 0}, {16, 0}});
    std::vector<uint32_t> lc = CanonicalCodes(litlen);
    w.code(lc['a'], 2).code(lc[256], 2);
    cases.push_back({"run past the last length", w.done(), 1, true});
  }
  dynamic("code-length code all zeros", [&](BitWriter &w) {
    w.bits(1, 1).bits(2, 2).bits(1, 5).bits(0, 5).bits(0, 4);
    for (int i = 0; i < 4; i++) w.bits(0, 3);
  }, true);
  {
    // A dynamic code holding length symbol 286 / distance symbol 30.
    std::vector<uint8_t> l(287, 0), d(31, 0);
    l['a'] = l[256] = l[257] = l[286] = 2;
    d[0] = d[30] = 1;
    std::vector<uint32_t> lc = CanonicalCodes(l), dc = CanonicalCodes(d);
    BitWriter w1;
    DynamicHeader(w1, true, l, d);
    w1.code(lc['a'], 2).code(lc[286], 2).code(lc[256], 2);
    cases.push_back({"dynamic length symbol 286", w1.done(), 10, true});
    BitWriter w2;
    DynamicHeader(w2, true, l, d);
    w2.code(lc['a'], 2).code(lc[257], 2).code(dc[30], 1).code(lc[256], 2);
    cases.push_back({"dynamic distance symbol 30", w2.done(), 4, true});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Bytes out;
    EXPECT_FALSE(Inflate(c.stream, c.expected, out));
    EXPECT_LE(out.size(), c.expected);
    if (c.zlib_refuses) { EXPECT_FALSE(ZInflate(c.stream, 1 << 16).has_value()); }
  }
}

// The canonical code itself: symbol order within a length, the limits.
TEST(Inflate, BuildsCanonicalCodes) {
  OvraneMod::DeflateHuffman t;
  // Lengths of the format's own example: A..H = 3 3 3 3 3 2 4 4.
  const uint8_t example[] = {3, 3, 3, 3, 3, 2, 4, 4};
  ASSERT_TRUE(OvraneMod::build_huffman(example, 8, t));
  EXPECT_EQ(t.counts[2], 1);
  EXPECT_EQ(t.counts[3], 5);
  EXPECT_EQ(t.counts[4], 2);
  EXPECT_EQ(t.symbols, (std::vector<uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
  // Code 1110 is G (symbol 6), read most significant bit first.
  const uint8_t g[] = {0x07};  // bits 1,1,1,0 from the low end
  OvraneMod::DeflateBits bits{g, g + 1, 0, 0};
  uint16_t sym = 0;
  ASSERT_TRUE(OvraneMod::decode_symbol(bits, t, sym));
  EXPECT_EQ(sym, 6);
  EXPECT_EQ(bits.count, 4u);

  const uint8_t too_long[] = {16, 1};
  const uint8_t zeros[] = {0, 0, 0};
  const uint8_t over[] = {1, 1, 1};
  const uint8_t incomplete[] = {1, 0, 2};
  EXPECT_FALSE(OvraneMod::build_huffman(too_long, 2, t));
  EXPECT_FALSE(OvraneMod::build_huffman(zeros, 3, t));
  EXPECT_FALSE(OvraneMod::build_huffman(over, 3, t));
  ASSERT_TRUE(OvraneMod::build_huffman(incomplete, 3, t));
  // The unused code 11 decodes to nothing.
  const uint8_t unused[] = {0xFF, 0xFF};
  OvraneMod::DeflateBits ub{unused, unused + 2, 0, 0};
  EXPECT_FALSE(OvraneMod::decode_symbol(ub, t, sym));
}

// The fixed code never changes, so it is built once, not per block: a
// stream of thousands of empty fixed blocks (ten bits each) ahead of a ROM's
// stored blocks builds no code, and what follows them still decodes through
// the one code.  A dynamic block builds its own three codes, which shows the
// count counts.
TEST(Inflate, BuildsTheFixedCodeOnceWhateverTheNumberOfFixedBlocks) {
  const Bytes tail = Sample(3000, 11, 256);
  BitWriter w;
  for (int i = 0; i < 5000; i++) {
    w.bits(0, 1).bits(1, 2);
    FixedSym(w, 256);
  }
  w.bits(0, 1).bits(1, 2);
  FixedSym(w, 'x'), FixedSym(w, 'y'), FixedSym(w, 257), FixedDist(w, 1), FixedSym(w, 256);
  w.bits(1, 1).bits(0, 2).align().bits(uint32_t(tail.size()), 16).bits(0xFFFF ^ uint32_t(tail.size()), 16);
  for (uint8_t b : tail) w.bits(b, 8);
  const Bytes stream = w.done();
  Bytes expected = Text("xyxyx");
  expected.insert(expected.end(), tail.begin(), tail.end());
  std::optional<Bytes> ref = ZInflate(stream, expected.size());
  ASSERT_TRUE(ref.has_value());
  ASSERT_TRUE(*ref == expected);

  Bytes out;
  ASSERT_TRUE(Inflate(stream, expected.size(), out));  // the process's first fixed block may build it
  const uint64_t before = OvraneMod::huffman_codes_built();
  ASSERT_TRUE(Inflate(stream, expected.size(), out));
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(OvraneMod::huffman_codes_built() - before, 0u);

  std::vector<uint8_t> litlen(257, 0);
  litlen['a'] = litlen[256] = 1;
  std::vector<uint32_t> codes = CanonicalCodes(litlen);
  BitWriter d;
  DynamicHeader(d, true, litlen, {1});
  d.code(codes['a'], 1).code(codes[256], 1);
  const uint64_t at_dynamic = OvraneMod::huffman_codes_built();
  ASSERT_TRUE(Inflate(d.done(), 1, out));
  EXPECT_TRUE(out == Text("a"));
  EXPECT_EQ(OvraneMod::huffman_codes_built() - at_dynamic, 3u);
}

// ============================================================================
// Listing
// ============================================================================

TEST(ParseZip, ListsEntriesOfAnotherToolsArchive) {
  Bytes z(kZipfileArchive, kZipfileArchive + sizeof kZipfileArchive);
  std::vector<ZipEntry> e;
  std::string error;
  ASSERT_TRUE(parse_zip(z, e, &error)) << error;
  ASSERT_EQ(e.size(), 4u);
  struct Want {
    const char *name;
    uint16_t method;
    uint32_t crc, csize, usize, offset;
    bool dir;
  } want[] = {
      {"docs/", 0, 0, 0, 0, 0, true},
      {"docs/readme.txt", 8, 621173533u, 26, 380, 35, false},
      {"data.bin", 0, 2908228089u, 7, 7, 106, false},
      {"gr\xc3\xbc\xc3\x9f" "e.txt", 8, 0, 2, 0, 151, false},
  };
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(e[i].name, want[i].name);
    EXPECT_EQ(e[i].method, want[i].method);
    EXPECT_EQ(e[i].crc32, want[i].crc);
    EXPECT_EQ(e[i].compressed_size, want[i].csize);
    EXPECT_EQ(e[i].uncompressed_size, want[i].usize);
    EXPECT_EQ(e[i].local_header_offset, want[i].offset);
    EXPECT_EQ(e[i].is_directory, want[i].dir);
  }

  skvtest::TempDir tmp;
  const std::string dest = tmp.file("out");
  ASSERT_TRUE(extract_zip(z, e, dest, &error)) << error;
  Bytes got;
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/docs/readme.txt", got));
  EXPECT_TRUE(got == Repeat("mod package readme\n", 20));
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/data.bin", got));
  EXPECT_TRUE(got == (Bytes{0, 1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/gr\xc3\xbc\xc3\x9f" "e.txt", got));
  EXPECT_TRUE(got.empty());
}

// The stored-archive records, laid out as their callers do (local header,
// name, data per entry; then the directory and the end record), read back
// by the reader with every CRC and offset checked; an empty entry, a nested
// name and data past 64 KiB included.
TEST(ZipStore, RecordsReadBackThroughTheReader) {
  struct Item {
    std::string name;
    Bytes data;
  } items[] = {{"report.txt", Repeat("text\n", 3)}, {"empty", {}}, {"replays/a.replay", Repeat("0123456789", 7000)}};
  Bytes z, central;
  std::vector<uint32_t> offsets;
  for (const Item &it : items) {
    const uint32_t crc = RefCrc(it.data);
    const uint16_t n = uint16_t(it.name.size());
    const uint32_t size = uint32_t(it.data.size());
    uint8_t local[kZipLocalHeaderBytes], dir[kZipCentralHeaderBytes];
    zip_store_local_header(local, crc, size, n);
    zip_store_central_header(dir, crc, size, n, uint32_t(z.size()));
    offsets.push_back(uint32_t(z.size()));
    z.insert(z.end(), local, local + sizeof local);
    z.insert(z.end(), it.name.begin(), it.name.end());
    z.insert(z.end(), it.data.begin(), it.data.end());
    central.insert(central.end(), dir, dir + sizeof dir);
    central.insert(central.end(), it.name.begin(), it.name.end());
  }
  uint8_t end[kZipEndRecordBytes];
  zip_store_end_record(end, 3, uint32_t(central.size()), uint32_t(z.size()));
  z.insert(z.end(), central.begin(), central.end());
  z.insert(z.end(), end, end + sizeof end);

  std::vector<ZipEntry> e;
  std::string error;
  ASSERT_TRUE(parse_zip(z, e, &error)) << error;
  ASSERT_EQ(e.size(), 3u);
  skvtest::TempDir tmp;
  ASSERT_TRUE(extract_zip(z, e, tmp.file("out"), &error)) << error;
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(items[i].name);
    EXPECT_EQ(e[i].name, items[i].name);
    EXPECT_EQ(e[i].method, 0);
    EXPECT_EQ(e[i].crc32, RefCrc(items[i].data));
    EXPECT_EQ(e[i].compressed_size, items[i].data.size());
    EXPECT_EQ(e[i].local_header_offset, offsets[i]);
    Bytes got;
    ASSERT_TRUE(skvtest::ReadFileBytes(tmp.file("out/" + items[i].name), got));
    EXPECT_TRUE(got == items[i].data);
  }
}

// Where the end record is looked for and which one wins.
TEST(ParseZip, FindsTheEndRecord) {
  Bytes one = BuildZip({Stored("a.txt", Text("x"))});
  struct Case {
    const char *label;
    Bytes archive;
    std::string error;  // empty: accepted
    size_t entries;
  };
  Bytes fake_end = BuildZip({});  // an end record with no entries
  std::string fake(fake_end.begin(), fake_end.end());
  Bytes stray_tail = BuildZip({Stored("a.txt", Text("x"))}, "comment " + fake);
  std::vector<Case> cases = {
      {"21 bytes", Bytes(21, 0), "not a ZIP archive", 0},
      {"22 bytes, no signature", Bytes(22, 0), "ZIP end record is missing", 0},
      {"only an end record", BuildZip({}), "", 0},
      {"one entry", one, "", 1},
      {"65,535-byte comment", BuildZip({Stored("a.txt", Text("x"))}, std::string(65535, 'c')), "", 1},
      {"65,536 bytes after the record", [&] {
         Bytes z = BuildZip({Stored("a.txt", Text("x"))}, std::string(65535, 'c'));
         z.push_back('c');
         return z;
       }(), "ZIP end record is missing", 0},
      // A complete end record inside the comment is nearer the end: it wins.
      {"end record inside the comment", stray_tail, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ZipEntry> e;
    std::string error;
    bool ok = parse_zip(c.archive, e, &error);
    EXPECT_EQ(ok, c.error.empty());
    EXPECT_EQ(error, c.error);
    if (ok) { EXPECT_EQ(e.size(), c.entries); }
  }
  // Without an error string the verdict is the same.
  std::vector<ZipEntry> e;
  EXPECT_FALSE(parse_zip(Bytes(21, 0), e, nullptr));
}

// Hostile or unsupported directories, each refused with its own text.
TEST(ParseZip, RefusesHostileDirectories) {
  const Bytes x = Text("x");
  auto patched = [](std::vector<Member> m, std::function<void(Bytes &)> patch) {
    Bytes z = BuildZip(m);
    patch(z);
    return z;
  };
  auto with = [&](std::function<void(Member &)> edit) {
    Member m = Stored("a.txt", x);
    edit(m);
    return BuildZip({Stored("first.txt", x), m});
  };
  auto many = [](int n) {
    std::vector<Member> m;
    char name[16];
    for (int i = 0; i < n; i++) snprintf(name, sizeof name, "d%04d/", i), m.push_back(Dir(name));
    return BuildZip(m);
  };
  auto sized = [](uint32_t a, uint32_t b) {
    Member m1 = Stored("a", {}), m2 = Stored("b", {});
    m1.usize = a, m2.usize = b;
    return BuildZip({m1, m2});
  };
  struct Case {
    const char *label;
    Bytes archive;
    std::string error;
  } cases[] = {
      {"4,096 entries", many(4096), "(accepted)"},
      {"4,097 entries", patched({}, [](Bytes &z) { Put16(z, EndRecord(z) + 10, 4097); }), "ZIP central directory is invalid"},
      {"directory past the end", patched({Stored("a", x)}, [](Bytes &z) { Put32(z, EndRecord(z) + 12, 0x1000); }), "ZIP central directory is invalid"},
      {"directory offset past the end", patched({}, [](Bytes &z) { Put32(z, EndRecord(z) + 16, 0xFFFFFFF0); }), "ZIP central directory is invalid"},
      {"bad entry signature", patched({Stored("a", x)}, [](Bytes &z) { z[CentralDir(z)] ^= 1; }), "ZIP entry record is invalid"},
      {"more entries counted than present", patched({Stored("a", x)}, [](Bytes &z) { Put16(z, EndRecord(z) + 10, 2); }), "ZIP entry record is invalid"},
      {"encrypted", with([](Member &m) { m.flags = 1; }), "encrypted ZIP entries are not supported"},
      {"method 12 in the second entry", with([](Member &m) { m.method = 12; }), "ZIP compression method is not supported"},
      {"name past the end", patched({Stored("a", x)}, [](Bytes &z) { Put16(z, CentralDir(z) + 28, 40); }), "ZIP entry name is truncated"},
      {"comment past the end", patched({Stored("a", x)}, [](Bytes &z) { Put16(z, CentralDir(z) + 32, 40); }), "ZIP entry name is truncated"},
      {"symbolic link", with([](Member &m) { m.attributes = 0xA1FF0000; }), "unsafe ZIP path: a.txt"},
      {"reparse point", with([](Member &m) { m.attributes = 0x00000420; }), "unsafe ZIP path: a.txt"},
      {"same name", BuildZip({Stored("a.txt", x), Stored("a.txt", x)}), "duplicate ZIP path: a.txt"},
      {"names differing in case", BuildZip({Stored("Read.me", x), Stored("READ.ME", x)}), "duplicate ZIP path: READ.ME"},
      {"directory then file of that name", BuildZip({Dir("Dir/"), Stored("dir", x)}), "duplicate ZIP path: dir"},
      {"one path written two ways", BuildZip({Stored("a/b", x), Stored("a\\\\b", x)}), "duplicate ZIP path: a//b"},
      {"exactly 256 MiB expanded", sized(0x08000000, 0x08000000), "(accepted)"},
      {"one byte more", sized(0x08000000, 0x08000001), "expanded archive exceeds the size limit"},
      {"one entry of 4 GiB - 1", sized(0xFFFFFFFF, 0), "expanded archive exceeds the size limit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ParseError(c.archive), c.error);
  }
}

// The name rule through parse_zip: refused names carry the stored name with
// backslashes turned into slashes.
TEST(ParseZip, AcceptsOnlyPlainRelativeNames) {
  struct Case {
    std::string stored;
    bool accepted;
  } cases[] = {
      {"../x", false}, {"a/../b", false}, {"a/..", false}, {"./a", false}, {"a/./b", false},
      {"a.", false}, {"dir/a ", false}, {"dir./b", false}, {"C:x", false}, {"c:/x", false},
      {"/abs", false}, {"\\abs", false}, {"con.txt", false}, {"CON.txt", false}, {"lpt9", false},
      {"x/aux.tar.gz", false}, {"Nul", false}, {"prn.", false}, {"COM1.log", false},
      {std::string(513, 'n'), false}, {std::string("a\0b", 3), false}, {"a\x1f", false},
      {"a*b", false}, {"a?b", false}, {"a<b", false}, {"a>b", false}, {"a|b", false}, {"a\"b", false},
      {"a:b", false}, {"", false}, {"/", false}, {"a///", false},
      // Names that cannot be decoded as UTF-8.
      {"\xff.txt", false}, {"\xc0\xaf", false}, {"\xed\xa0\x80", false}, {"\xe2\x82", false},
      {"\xf4\x90\x80\x80", false}, {"\x80", false},
      // Accepted.
      {"com0", true}, {"lpt10", true}, {"conx", true}, {"con_x.txt", true}, {".hidden", true},
      {"a..b", true}, {"dir/", true}, {"a//", true}, {"a//b", true}, {std::string(512, 'n'), true},
      {std::string(512, 'n') + "/", true}, {"\x7f", true}, {"gr\xc3\xbc\xc3\x9f" "e/\xe6\x97\xa5.txt", true},
      {"\xf0\x9f\x8e\xae", true}, {"sub\\file.bin", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stored));
    std::string normalised = c.stored;
    for (char &ch : normalised)
      if (ch == '\\') ch = '/';
    Bytes z = BuildZip({Stored("first", Text("x")), Stored(c.stored, {})});
    std::vector<ZipEntry> e;
    std::string error;
    bool ok = parse_zip(z, e, &error);
    EXPECT_EQ(ok, c.accepted) << error;
    if (ok) {
      ASSERT_EQ(e.size(), 2u);
      EXPECT_EQ(e[1].name, normalised);
      EXPECT_EQ(e[1].is_directory, normalised.back() == '/');
    } else {
      // Quoted: a name is bytes from outside.
      EXPECT_EQ(error, "unsafe ZIP path: " + QuotedText(normalised));
    }
  }
  // The refusal gives the name whole, however long, with its control bytes
  // still spelled out.
  struct Named {
    std::vector<Member> members;
    std::string error;
  } named[] = {
      {{Stored(std::string(513, 'n'), {})}, "unsafe ZIP path: " + std::string(513, 'n')},
      {{Stored(std::string(300, 'c') + "\x1b[2J", {})}, "unsafe ZIP path: " + std::string(300, 'c') + "\\x1b[2J"},
      {{Stored(std::string(200, 'd'), Text("x")), Stored(std::string(200, 'D'), Text("y"))},
       "duplicate ZIP path: " + std::string(200, 'D')},
  };
  for (const Named &c : named) {
    SCOPED_TRACE(c.error.substr(0, 24));
    std::vector<ZipEntry> e;
    std::string error;
    EXPECT_FALSE(parse_zip(BuildZip(c.members), e, &error));
    EXPECT_EQ(error, c.error);
  }
  // The rule on its own sees backslashes as they are.
  EXPECT_FALSE(OvraneMod::safe_archive_name("a\\b"));
  EXPECT_FALSE(OvraneMod::safe_archive_name("\\a"));
  EXPECT_TRUE(OvraneMod::safe_archive_name("dir/"));
}

// ============================================================================
// Extraction
// ============================================================================

TEST(ExtractZip, WritesTheTree) {
  Bytes big = Sample(300000, 5, 40);
  Bytes z = BuildZip({
      Dir("empty/"),
      Dir("assets/"),
      Deflated("assets/big.bin", big),
      Stored("assets/sub\\note.txt", Text("stored text")),
      Stored("zero.len", {}),
      Deflated("deep/er/still.txt", Text("no directory entries above me")),
  });
  std::vector<ZipEntry> e;
  std::string error;
  ASSERT_TRUE(parse_zip(z, e, &error)) << error;
  skvtest::TempDir tmp;
  const std::string dest = tmp.file("made/on/demand");
  ASSERT_TRUE(extract_zip(z, e, dest, &error)) << error;

  EXPECT_EQ(skvtest::ListDir(dest), (std::vector<std::string>{"assets", "deep", "empty", "zero.len"}));
  EXPECT_TRUE(skvtest::ListDir(dest + "/empty").empty());
  EXPECT_EQ(skvtest::ListDir(dest + "/assets"), (std::vector<std::string>{"big.bin", "sub"}));
  Bytes got;
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/assets/big.bin", got));
  EXPECT_TRUE(got == big);
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/assets/sub/note.txt", got));
  EXPECT_TRUE(got == Text("stored text"));
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/zero.len", got));
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/deep/er/still.txt", got));
  EXPECT_TRUE(got == Text("no directory entries above me"));

  // An empty list only makes the destination.
  ASSERT_TRUE(extract_zip(z, {}, tmp.file("bare"), &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("bare")));
}

// A stop asked while an archive unpacks is heard before the next entry:
// the extraction fails as stopped and what it made is gone again.
int g_stop_looks, g_stop_at_look;
int StopAtLook() { return ++g_stop_looks >= g_stop_at_look; }

TEST(ExtractZip, AStopEndsItBetweenEntriesAndCleansUp) {
  Bytes z = BuildZip({Stored("a.txt", Text("one")), Stored("b.txt", Text("two")), Stored("c.txt", Text("three"))});
  std::vector<ZipEntry> e;
  std::string error;
  ASSERT_TRUE(parse_zip(z, e, &error)) << error;
  skvtest::TempDir tmp;
  for (int at : {1, 2, 3}) {
    SCOPED_TRACE(at);
    g_stop_looks = 0;
    g_stop_at_look = at;
    const std::string dest = tmp.file("out" + std::to_string(at));
    EXPECT_FALSE(extract_zip(z, e, dest, &error, StopAtLook));
    EXPECT_EQ(error, "stopped");
    EXPECT_EQ(g_stop_looks, at) << "one look before each entry, none after the stop";
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
  g_stop_looks = 0;
  g_stop_at_look = 4;  // never within three entries
  ASSERT_TRUE(extract_zip(z, e, tmp.file("whole"), &error, StopAtLook)) << error;
  EXPECT_EQ(skvtest::ListDir(tmp.file("whole")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// Each failure leaves nothing behind: the destination this call made is gone
// and nothing appeared beside it.
TEST(ExtractZip, RefusesBadEntriesAndCleansUp) {
  const Bytes x = Text("payload");
  Bytes zeros(1 << 20, 0);
  auto patched = [](std::vector<Member> m, std::function<void(Bytes &)> patch) {
    Bytes z = BuildZip(m);
    patch(z);
    return z;
  };
  auto good = [&] { return std::vector<Member>{Dir("ok/"), Stored("ok/first.txt", x)}; };
  auto after_good = [&](Member m) {
    std::vector<Member> v = good();
    v.push_back(m);
    return BuildZip(v);
  };
  auto edit = [](Member m, std::function<void(Member &)> f) {
    f(m);
    return m;
  };
  // A stored member whose data is itself a complete local entry, and a
  // central record pointing into that data.
  Bytes inner_local = BuildZip({Stored("inner", x)});
  inner_local.resize(30 + 5 + x.size());
  Member outer = Stored("outer.bin", inner_local);
  Member inner = Stored("inner", x);
  {
    std::vector<ZipEntry> e;
    ASSERT_TRUE(parse_zip(after_good(outer), e, nullptr));
    inner.local_offset = e[2].local_header_offset + 30 + 9;
  }
  Member bomb = Deflated("bomb.bin", zeros);
  bomb.usize = 1000;
  Member shorter = Deflated("short.bin", x);
  shorter.usize += 1;
  Member longer = Deflated("long.bin", x);
  longer.usize -= 1;
  longer.crc = RefCrc(Bytes(x.begin(), x.end() - 1));

  struct Case {
    const char *label;
    Bytes archive;
    std::string error;
  } cases[] = {
      {"local header offset past the end", after_good(edit(Stored("f", x), [](Member &m) { m.local_offset = 0x7FFFFFFF; })), "ZIP local entry is invalid"},
      {"local header cut short", patched(good(), [](Bytes &z) { Put32(z, CentralDir(z) + 46 + 3 + 42, uint32_t(z.size() - 10)); }), "ZIP local entry is invalid"},
      {"bad local signature", patched(good(), [](Bytes &z) { z[0x23] ^= 0x40; }), "ZIP local entry is invalid"},
      {"local name length runs past the end", patched(good(), [](Bytes &z) { Put16(z, 33 + 26, 0xFFFF); }), "ZIP entry payload is invalid"},
      {"compressed size runs past the end", after_good(edit(Stored("f", x), [](Member &m) { m.csize = m.usize = 0x10000; })), "ZIP entry payload is invalid"},
      {"two entries share one local header", after_good(edit(Stored("ok/alias.txt", x), [](Member &m) { m.local_offset = 33; })), "ZIP local entry is invalid"},
      {"local header inside another entry's data", [&] {
         std::vector<Member> v = good();
         v.push_back(outer), v.push_back(inner);
         return BuildZip(v);
       }(), "ZIP local entry is invalid"},
      {"stored sizes differ", after_good(edit(Stored("f", x), [](Member &m) { m.usize = 6; })), "stored ZIP entry has inconsistent size"},
      {"deflate yields one byte fewer", after_good(shorter), "cannot inflate ZIP entry: short.bin"},
      {"deflate yields one byte more", after_good(longer), "cannot inflate ZIP entry: long.bin"},
      {"compression bomb", after_good(bomb), "cannot inflate ZIP entry: bomb.bin"},
      {"wrong CRC", after_good(edit(Deflated("sum.bin", x), [](Member &m) { m.crc ^= 0x80000000; })), "ZIP entry checksum failed: sum.bin"},
      {"wrong CRC, stored", after_good(edit(Stored("sum.txt", x), [](Member &m) { m.crc += 1; })), "ZIP entry checksum failed: sum.txt"},
      {"file where a directory must go", after_good(Stored("ok/first.txt/under", x)), "cannot create archive parent directory: Not a directory"},
      {"directory where a file is", after_good(Dir("ok/first.txt/x/")), "cannot create archive directory: Not a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    skvtest::TempDir tmp;
    std::vector<ZipEntry> e;
    std::string error;
    ASSERT_TRUE(parse_zip(c.archive, e, &error)) << error;
    EXPECT_FALSE(extract_zip(c.archive, e, tmp.file("stage/inner"), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(skvtest::ListDir(tmp.path()).empty());
  }
}

// A list that did not come from parse_zip is held to the same name rule.
TEST(ExtractZip, RefusesUnsafeNamesInAHandMadeList) {
  Bytes z = BuildZip({Stored("a.txt", Text("x"))});
  std::vector<ZipEntry> e;
  ASSERT_TRUE(parse_zip(z, e, nullptr));
  skvtest::TempDir tmp;
  for (const char *name : {"../a.txt", "/tmp/a.txt", "x/../../a.txt", "\xff"}) {
    SCOPED_TRACE(name);
    e[0].name = name;
    std::string error;
    EXPECT_FALSE(extract_zip(z, e, tmp.file("stage"), &error));
    EXPECT_EQ(error, std::string("unsafe ZIP path: ") + QuotedText(name));
    EXPECT_TRUE(skvtest::ListDir(tmp.path()).empty());
  }
}

// Links planted in an existing destination are not followed, files there are
// not overwritten, and a failure removes only what the call itself made.
TEST(ExtractZip, NeverWritesThroughWhatIsAlreadyThere) {
  skvtest::TempDir tmp;
  const std::string dest = tmp.file("stage"), outside = tmp.file("outside");
  std::filesystem::create_directories(dest);
  std::filesystem::create_directories(outside);
  ASSERT_TRUE(skvtest::WriteFileBytes(outside + "/victim", "old", 3));
  ASSERT_TRUE(skvtest::WriteFileBytes(dest + "/keep.txt", "mine", 4));
  ASSERT_EQ(symlink(outside.c_str(), (dest + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (dest + "/filelink").c_str()), 0);
  ASSERT_EQ(link((outside + "/victim").c_str(), (dest + "/hardlink").c_str()), 0);

  struct Case {
    const char *label;
    Member member;
    std::string error;
  } cases[] = {
      {"through a directory link", Stored("dirlink/victim", Text("new")), "cannot create archive parent directory: Not a directory"},
      {"a directory entry on a link", Dir("dirlink/sub/"), "cannot create archive directory: Not a directory"},
      {"onto a file link", Stored("filelink", Text("new")), "cannot extract archive entry: filelink"},
      {"onto a hard link", Stored("hardlink", Text("new")), "cannot extract archive entry: hardlink"},
      {"onto an existing file", Stored("keep.txt", Text("new")), "cannot extract archive entry: keep.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Bytes z = BuildZip({Dir("fresh/"), Stored("fresh/a/b.txt", Text("b")), c.member});
    std::vector<ZipEntry> e;
    std::string error;
    ASSERT_TRUE(parse_zip(z, e, &error)) << error;
    EXPECT_FALSE(extract_zip(z, e, dest, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(skvtest::ListDir(dest), (std::vector<std::string>{"dirlink", "filelink", "hardlink", "keep.txt"}));
    EXPECT_EQ(skvtest::ListDir(outside), (std::vector<std::string>{"victim"}));
    Bytes got;
    ASSERT_TRUE(skvtest::ReadFileBytes(outside + "/victim", got));
    EXPECT_TRUE(got == Text("old"));
    ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/keep.txt", got));
    EXPECT_TRUE(got == Text("mine"));
  }
}

TEST(ExtractZip, ReportsADestinationThatCannotBeMade) {
  skvtest::TempDir tmp;
  ASSERT_TRUE(skvtest::WriteFileBytes(tmp.file("file"), "x", 1));
  std::string error;
  EXPECT_FALSE(extract_zip({}, {}, tmp.file("file/stage"), &error));
  EXPECT_EQ(error, "cannot create staging directory: Not a directory");
  EXPECT_FALSE(extract_zip({}, {}, tmp.file("file"), &error));
  EXPECT_EQ(error.rfind("cannot create staging directory: ", 0), 0u) << error;
  EXPECT_EQ(skvtest::ListDir(tmp.path()), (std::vector<std::string>{"file"}));
}

// Entry data goes out through the platform's write table: short writes are
// carried on, and a write that fails or stops moving bytes fails the whole
// extraction with nothing left behind.
namespace {
struct WriteFault {
  size_t chunk;   // at most this many bytes per call
  int fail_call;  // 1-based call that fails (0: none)
  ssize_t fail_result;
};
WriteFault g_write_fault;
int g_write_calls;
ssize_t FaultyWrite(int fd, const void *d, size_t n) {
  if (++g_write_calls == g_write_fault.fail_call) {
    errno = ENOSPC;
    return g_write_fault.fail_result;
  }
  return g_platform_fs_default.write(fd, d, n < g_write_fault.chunk ? n : g_write_fault.chunk);
}
}  // namespace

TEST(ExtractZip, WritesThroughThePlatformTable) {
  const Bytes body = Sample(5000, 3, 20);
  Bytes z = BuildZip({Stored("a.txt", Text("first")), Deflated("b.bin", body)});
  std::vector<ZipEntry> e;
  ASSERT_TRUE(parse_zip(z, e, nullptr));
  struct Case {
    const char *label;
    WriteFault fault;
    const char *error;  // null: success
  } cases[] = {
      {"short writes", {7, 0, 0}, nullptr},
      {"first entry's write fails", {1 << 20, 1, -1}, "cannot extract archive entry: a.txt"},
      {"a later write fails", {1000, 3, -1}, "cannot extract archive entry: b.bin"},
      {"a write moves nothing", {1000, 4, 0}, "cannot extract archive entry: b.bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    g_write_fault = c.fault;
    g_write_calls = 0;
    g_platform_fs = g_platform_fs_default;
    g_platform_fs.write = FaultyWrite;
    skvtest::TempDir tmp;
    const std::string dest = tmp.file("stage");
    std::string error;
    bool ok = extract_zip(z, e, dest, &error);
    platform_fs_restore_defaults();
    if (!c.error) {
      ASSERT_TRUE(ok) << error;
      Bytes got;
      ASSERT_TRUE(skvtest::ReadFileBytes(dest + "/b.bin", got));
      EXPECT_TRUE(got == body);
      EXPECT_GT(g_write_calls, 700);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(skvtest::ListDir(tmp.path()).empty());
  }
}

// A destination whose ".." follows a link names a folder beside the link's
// target; a failed extraction removes the folders it made there, and
// nothing beside the link.
TEST(ExtractZip, AFailureRemovesTheFoldersItMadeWhereDotDotLeads) {
  skvtest::TempDir tmp, away;
  ASSERT_EQ(mkdir(away.file("inner").c_str(), 0755), 0);
  ASSERT_EQ(symlink(away.file("inner").c_str(), tmp.file("L").c_str()), 0);
  Bytes z = BuildZip({Stored("a.txt", Text("first"))});
  std::vector<ZipEntry> e;
  ASSERT_TRUE(parse_zip(z, e, nullptr));
  g_write_fault = {1 << 20, 1, -1};
  g_write_calls = 0;
  g_platform_fs = g_platform_fs_default;
  g_platform_fs.write = FaultyWrite;
  std::string error;
  const bool ok = extract_zip(z, e, tmp.file("L/../made/stage"), &error);
  platform_fs_restore_defaults();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cannot extract archive entry: a.txt");
  EXPECT_EQ(skvtest::ListDir(away.path()), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(skvtest::ListDir(tmp.path()), (std::vector<std::string>{"L"}));
}
