// Mod-audio mixer cost per 1,024-frame stereo block at 48 kHz with 0 and 8
// voices playing, as a share of the block's real-time length (21.3 ms);
// best of five runs of 2,000 blocks each.  Then the package archive writer:
// packing plus SHA-256 of a 64 MiB tree (256 files of 256 KiB in 16
// folders, written to a temporary folder first), best of three, in MB/s.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_audio.h"
#include "mods/mod_package.h"

namespace {

constexpr int kFrames = 1024, kRate = 48000, kBlocks = 2000;

double BestShare(int voices) {
  std::vector<int16_t> clip(2 * 44100);
  for (size_t i = 0; i < clip.size(); i++) clip[i] = static_cast<int16_t>((i * 2654435761u) >> 20);
  int slot = snes_mod_audio_register_pcm_s16(clip.data(), 44100, 44100, 2);
  std::vector<int16_t> out(2 * kFrames);
  double best = 1e9;
  for (int pass = 0; pass < 5; pass++) {
    snes_mod_audio_stop_all();
    // Loops, so every voice plays through every block (a mixed pitch keeps
    // the interpolation fractions busy).
    for (int v = 0; v < voices; v++)
      snes_mod_audio_set_voice_pitch(snes_mod_audio_play_loop(slot, 80, 0, 0), 900 + 97 * v);
    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; b++) snes_mod_audio_mix(out.data(), kFrames, kRate, 2);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double share = s / kBlocks / (static_cast<double>(kFrames) / kRate);
    if (share < best) best = share;
  }
  snes_mod_audio_stop_all();
  snes_mod_audio_unregister(slot);
  return best;
}

constexpr size_t kPackFiles = 256, kPackFileBytes = 256 * 1024;

// MB/s (10^6 bytes of file content per second); 0 when packing failed.
double BestPackRate() {
  char dir[] = "/tmp/bench_mod_pack.XXXXXX";
  if (!mkdtemp(dir)) return 0;
  std::vector<char> bytes(kPackFileBytes);
  uint32_t x = 2463534242u;
  for (size_t f = 0; f < kPackFiles; f++) {
    for (char &b : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<char>(x);
    }
    char folder_name[32], file_name[32];
    snprintf(folder_name, sizeof folder_name, "d%zu", f % 16);
    snprintf(file_name, sizeof file_name, "f%zu.bin", f);
    const std::filesystem::path folder = std::filesystem::path(dir) / folder_name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / file_name, std::ios::binary).write(bytes.data(), bytes.size());
  }
  double best = 1e9;
  for (int pass = 0; pass < 3; pass++) {
    std::vector<uint8_t> archive;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    if (!DIDEDiroro::zip_store_tree(dir, archive, &error)) {
      fprintf(stderr, "packing failed: %s\n", error.c_str());
      best = 0;
      break;
    }
    volatile size_t keep = DIDEDiroro::sha256_hex(archive.data(), archive.size()).size();
    (void)keep;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  std::filesystem::remove_all(dir);
  return best > 0 && best < 1e9 ? kPackFiles * kPackFileBytes / best / 1e6 : 0;
}

}  // namespace

int main() {
  printf("mod audio mixer, %d-frame stereo blocks at %d Hz, best of 5\n", kFrames, kRate);
  for (int voices : {0, 8}) printf("  %d voices  %8.4f%% of real time\n", voices, 100 * BestShare(voices));
  printf("package archive, %zu files of %zu KiB (64 MiB), packing plus SHA-256, best of 3\n", kPackFiles,
         kPackFileBytes / 1024);
  printf("  %8.1f MB/s\n", BestPackRate());
  return 0;
}
