// Inflate throughput of the ZIP reader against zlib on the same raw deflate
// streams.  Each shape is compressed once by zlib (level 6), then decoded
// repeatedly by both; the figure is expanded megabytes per second and the
// ratio ours / zlib (1.0 = as fast as zlib).  Then a hostile archive's
// entry: a 16 MiB ROM behind 13.5 million empty fixed-code blocks, timed
// against the same ROM deflated as zlib does it.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes deflate_raw(const Bytes &in, int level) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, uLong(in.size())));
  s.next_in = const_cast<uint8_t *>(in.data());
  s.avail_in = uInt(in.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

bool zlib_inflate(const Bytes &z, Bytes &out) {
  z_stream s{};
  inflateInit2(&s, -15);
  s.next_in = const_cast<uint8_t *>(z.data());
  s.avail_in = uInt(z.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  int rc = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}

// Word salad: what text assets and scripts in a package look like to deflate.
Bytes text_like(size_t n, std::mt19937 &rng) {
  static const char *words[] = {"the", "castle", "gate", "opens", "when", "a", "hero", "with", "seven",
                                "stars", "returns", "from", "north", "tower", "and", "speaks", "to", "king"};
  Bytes b;
  while (b.size() < n) {
    const char *w = words[rng() % (sizeof words / sizeof *words)];
    b.insert(b.end(), w, w + std::strlen(w));
    b.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}

// Tile-like binary: small alphabet with repeats at short and long distances.
Bytes binary_like(size_t n, std::mt19937 &rng) {
  Bytes b;
  while (b.size() < n) {
    if (b.size() > 4096 && rng() % 3 == 0) {
      size_t dist = 1 + rng() % 4096, len = 4 + rng() % 60;
      for (size_t i = 0; i < len; i++) b.push_back(b[b.size() - dist]);
    } else {
      b.push_back(uint8_t(rng() % 24));
    }
  }
  b.resize(n);
  return b;
}

// Bits least significant first, as deflate packs them.
struct BitSink {
  Bytes out;
  uint64_t acc = 0;
  int n = 0;
  void put(uint32_t v, int count) {
    acc |= uint64_t(v) << n;
    n += count;
    while (n >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  void align() {
    if (n) put(0, 8 - n);
  }
};

// `empty` fixed-code blocks holding only their end code (BFINAL 0, BTYPE 1,
// then the 7-bit code of symbol 256: ten bits a block), then `data` in
// stored blocks, the last one final.
Bytes empty_blocks_then_stored(size_t empty, const Bytes &data) {
  BitSink w;
  w.out.reserve(empty * 10 / 8 + data.size() + data.size() / 65535 * 5 + 16);
  for (size_t i = 0; i < empty; i++) w.put(2, 10);
  for (size_t at = 0; at < data.size();) {
    const uint32_t len = uint32_t(std::min<size_t>(65535, data.size() - at));
    w.put(at + len == data.size() ? 1 : 0, 3);
    w.align();
    w.put(len, 16);
    w.put(0xFFFF ^ len, 16);
    w.out.insert(w.out.end(), data.begin() + at, data.begin() + at + len);
    at += len;
  }
  return w.out;
}

template <class F>
double seconds_per_run(F &&f) {
  using clock = std::chrono::steady_clock;
  f();  // warm-up
  int runs = 0;
  auto start = clock::now();
  double elapsed = 0;
  do {
    f();
    runs++;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 0.5 || runs < 3);
  return elapsed / runs;
}

}  // namespace

int main() {
  std::mt19937 rng(1234);
  const size_t n = 8u << 20;
  struct Shape {
    const char *name;
    Bytes data;
  } shapes[] = {
      {"text", text_like(n, rng)},
      {"binary", binary_like(n, rng)},
      {"runs", Bytes(n, 0x20)},
      {"random", [&] {
         Bytes b(n);
         for (auto &x : b) x = uint8_t(rng());
         return b;
       }()},
  };
  std::printf("inflate throughput, %zu MiB per shape, zlib level 6 streams, mean over >= 0.5 s each\n", n >> 20);
  std::printf("%-8s %10s %12s %12s %8s\n", "shape", "ratio z", "ours MB/s", "zlib MB/s", "ours/zlib");
  for (const Shape &s : shapes) {
    Bytes z = deflate_raw(s.data, 6);
    Bytes ours, theirs(s.data.size());
    bool ok = true;
    double t_ours = seconds_per_run([&] { ok &= OvraneMod::inflate_deflate(z.data(), z.size(), s.data.size(), ours); });
    double t_zlib = seconds_per_run([&] { ok &= zlib_inflate(z, theirs); });
    if (!ok || ours != s.data || theirs != s.data) {
      std::printf("%-8s decode mismatch\n", s.name);
      return 1;
    }
    double mb = double(s.data.size()) / 1e6;
    std::printf("%-8s %10.3f %12.1f %12.1f %8.2f\n", s.name, double(z.size()) / double(s.data.size()),
                mb / t_ours, mb / t_zlib, t_zlib / t_ours);
  }

  // The hostile stream and the same ROM deflated normally, in seconds per
  // decode of the whole 16 MiB.
  const Bytes rom = binary_like(16u << 20, rng);
  const size_t kEmptyBlocks = 13500000;
  struct Stream {
    const char *name;
    Bytes z;
  } streams[] = {
      {"13.5 M empty fixed blocks, then the ROM stored", empty_blocks_then_stored(kEmptyBlocks, rom)},
      {"the ROM deflated (zlib level 6)", deflate_raw(rom, 6)},
  };
  std::printf("\n16 MiB ROM, seconds per decode, mean over >= 0.5 s each\n");
  std::printf("%-48s %10s %10s %10s %8s\n", "stream", "MiB in", "ours s", "zlib s", "ours/zlib");
  for (const Stream &s : streams) {
    Bytes ours, theirs(rom.size());
    bool ok = true;
    double t_ours = seconds_per_run([&] { ok &= OvraneMod::inflate_deflate(s.z.data(), s.z.size(), rom.size(), ours); });
    double t_zlib = seconds_per_run([&] { ok &= zlib_inflate(s.z, theirs); });
    if (!ok || ours != rom || theirs != rom) {
      std::printf("%-48s decode mismatch\n", s.name);
      return 1;
    }
    std::printf("%-48s %10.1f %10.3f %10.3f %8.2f\n", s.name, double(s.z.size()) / (1 << 20), t_ours, t_zlib,
                t_zlib / t_ours);
  }
  return 0;
}
