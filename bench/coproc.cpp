// Cartridge coprocessors, as per-frame cost against a plain frame: a Cx4
// board starting a chip program every frame (cx4_frame), an S-DD1 board
// decompressing a 64 KiB DMA block into VRAM every frame (sdd1_frame, also
// as decoded MB/s over its extra time), and an idle LoROM board (map_lorom)
// as the plain frame.  Each runs headless through RtlRunFrame with the beam
// frame driver, master-clock audio, as this game runs.
//
//   coproc [frames]     (600 by default)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/coproc/sdd1_encoder.h"
#include "apu/apu.h"
#include "apu/dsp.h"
#include "machine/audio_lock.h"
#include "machine/audio_sync.h"
#include "machine/frame_driver.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "util/text_util.h"

namespace {

using Clock = std::chrono::steady_clock;

void GameInit() { RtlApuUseMasterClock(true, 0); }

struct Run {
  double msPerFrame = 0;
  uint16_t progress = 0;  // the ROM's own count
};

// Boots the image and times `frames` frames (the first 10 untimed).
bool RunRom(const std::vector<uint8_t> &image, int frames, Run *out) {
  RtlGameInfo game{};
  game.title = "coproc";
  game.init = GameInit;
  game.run_frame = snes_beam_frame_driver_run_frame;
  game.reset_hook_a = snes_beam_frame_driver_reset;
  game.reset_hook_b = snes_beam_frame_driver_reset;
  RtlRegisterGame(&game);
  snes_beam_frame_driver_reset();
  if (!SnesInit(image.data(), image.size())) return false;
  std::vector<int16_t> pcm(2 * kDspRingFrames);
  auto drain = [&] {
    RtlApuLock();
    dsp_getSamples(g_snes->apu->dsp, pcm.data(), int(kDspRingFrames));
    RtlApuUnlock();
  };
  for (int i = 0; i < 10; i++) {
    RtlRunFrame(0);
    drain();
  }
  uint16_t before = static_cast<uint16_t>(g_ram[0x0F08] | g_ram[0x0F09] << 8);
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    drain();
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  out->msPerFrame = ms / frames;
  out->progress = static_cast<uint16_t>((g_ram[0x0F08] | g_ram[0x0F09] << 8) - before);
  snes_beam_frame_driver_reset();
  snes_free(g_snes);
  g_snes = nullptr;
  RtlRegisterGame(nullptr);
  return true;
}

std::vector<uint8_t> Rom(const char *name) {
  std::string path = std::string(SKV_ROM_DIR) + "/" + name + ".sfc";
  size_t n = 0;
  uint8_t *bytes = ReadWholeFile(path.c_str(), &n);
  std::vector<uint8_t> out(bytes, bytes ? bytes + n : bytes);
  std::free(bytes);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  if (frames < 1) frames = 600;
  std::vector<uint8_t> plain = Rom("map_lorom"), cx4 = Rom("cx4_frame"), sdd1 = Rom("sdd1_frame");
  if (plain.empty() || cx4.empty() || sdd1.size() < 0x10000) {
    std::fprintf(stderr, "coproc: ROMs missing in %s\n", SKV_ROM_DIR);
    return 1;
  }
  // A 64 KiB block of sparse tile rows, as graphics hold them.
  std::vector<uint8_t> block(0x10000);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = (i / 32) % 7 == 0 && i % 2 ? static_cast<uint8_t>(0x81 << (i % 3)) : 0;
  std::vector<uint8_t> packed = sdd1test::Encode(block, 0x80, 0x30);
  if (packed.size() > 0x8000) return 1;
  std::copy(packed.begin(), packed.end(), sdd1.begin() + 0x8000);

  Run p, c, s;
  if (!RunRom(plain, frames, &p) || !RunRom(cx4, frames, &c) || !RunRom(sdd1, frames, &s)) return 1;
  std::printf("coproc: %d frames each, ms per frame\n", frames);
  std::printf("  plain frame (map_lorom)  %7.3f\n", p.msPerFrame);
  std::printf("  Cx4 (cx4_frame)          %7.3f  (+%.3f; %u chip programs)\n", c.msPerFrame,
              c.msPerFrame - p.msPerFrame, c.progress);
  double extra = (s.msPerFrame - p.msPerFrame) * frames / 1000.0;  // seconds
  double bytes = 65536.0 * s.progress;
  std::printf("  S-DD1 (sdd1_frame)       %7.3f  (+%.3f; %u blocks of 64 KiB, %.1f MB/s decoded over the extra time)\n",
              s.msPerFrame, s.msPerFrame - p.msPerFrame, s.progress, extra > 0 ? bytes / extra / 1e6 : 0.0);
  return 0;
}
