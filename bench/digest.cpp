// Digest throughput over a 16 MiB buffer (a large ROM is 4-6 MiB): best of
// five passes of each function, in MB/s (10^6 bytes per second).
#include <chrono>
#include <cstdio>
#include <vector>

#include "util/digest.h"

namespace {

// Times five passes of fn over the same buffer and keeps the fastest, since interference from
// other work can only slow a pass down. fn must return the number of bytes it really digested,
// because the rate is computed from that count and not from buf.size().
template <typename Fn>
double BestMBps(const std::vector<uint8_t> &buf, Fn fn) {
  double best = 0;
  for (int pass = 0; pass < 5; pass++) {
    auto t0 = std::chrono::steady_clock::now();
    size_t bytes = fn(buf);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double mbps = bytes / s / 1e6;
    if (mbps > best) best = mbps;
  }
  return best;
}

// Each lambda stores part of its digest here; a volatile store must be performed, so the compiler
// cannot drop the hashing as unused work.
volatile uint32_t g_sink;

}  // namespace

int main() {
  std::vector<uint8_t> buf(16u << 20);
  // Keeps bits 24 to 31 of the product, giving repeatable, varied bytes: index 1 gives 0x9E, index
  // 2 gives 0x3C.
  for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 2654435761u >> 24);

  printf("digest throughput, %zu MiB buffer, best of 5\n", buf.size() >> 20);
  printf("  crc32_compute (8 bytes/step)  %8.0f MB/s\n",
         BestMBps(buf, [](const std::vector<uint8_t> &b) { g_sink = crc32_compute(b.data(), b.size());
           return b.size();
         }));
  printf("  ovmod_crc32_compute (1 byte)  %8.0f MB/s\n",
         BestMBps(buf, [](const std::vector<uint8_t> &b) { g_sink = ovmod_crc32_compute(b.data(), b.size());
           return b.size();
         }));
  printf("  sha256_compute                %8.0f MB/s\n", BestMBps(buf, [](const std::vector<uint8_t> &b) {
           uint8_t out[32];
           sha256_compute(b.data(), b.size(), out);
           g_sink = out[0];
           return b.size();
         }));
  printf("  snes_sha1_compute             %8.0f MB/s\n", BestMBps(buf, [](const std::vector<uint8_t> &b) {
           uint8_t out[20];
           snes_sha1_compute(b.data(), b.size(), out);
           g_sink = out[0];
           return b.size();
         }));
  // Frame hashing feeds one 256x224 32-bit picture per call.
  printf("  crc32_update, 224 KiB frames  %8.0f MB/s\n", BestMBps(buf, [](const std::vector<uint8_t> &b) {
           uint32_t c = 0xFFFFFFFFu;
           const size_t frame = 256 * 224 * 4;
           size_t off = 0;
           // The CRC carries over from frame to frame. Only whole frames are fed: 73 of 229376
           // bytes fit, leaving 32768 bytes unhashed, hence off is returned.
           for (; off + frame <= b.size(); off += frame) c = crc32_update(c, b.data() + off, frame);
           g_sink = c;
           return off;
         }));
  return 0;
}
