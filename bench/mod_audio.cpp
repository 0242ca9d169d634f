// Mod-audio mixer cost per 1,024-frame stereo block at 48 kHz with 0 and 8
// voices playing, as a share of the block's real-time length (21.3 ms);
// best of five runs of 2,000 blocks each.
#include <chrono>
#include <cstdio>
#include <vector>

#include "mods/mod_audio.h"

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

}  // namespace

int main() {
  printf("mod audio mixer, %d-frame stereo blocks at %d Hz, best of 5\n", kFrames, kRate);
  for (int voices : {0, 8}) printf("  %d voices  %8.4f%% of real time\n", voices, 100 * BestShare(voices));
  return 0;
}
