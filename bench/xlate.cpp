// Translation-table engine: the frame hook's cost with 1,000 RAM patches
// (every frame checks all of them; half find their source and are written,
// the game then "writes" the source back, as a text box redrawn each frame
// would), and the cost of a frame after a VRAM write (the VRAM pass over
// 1,000 VRAM patches).  Figures are microseconds per frame hook.
//
//   xlate [frames]   (default 2,000; the embedded demo ROM is the machine)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/demo_rom.h"
#include "game/snes_text_xlate.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "ppu/ppu.h"

namespace {

using Clock = std::chrono::steady_clock;

// 1,000 patches of 8 bytes in one section kind, each with a text and a
// glyph-encoded text (so the known forms include an encoding).
std::string Table(const char *section, uint32_t base) {
  std::string t = "fallback_pt = \"en\"\n[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"E9\"\n";
  char line[256];
  for (int i = 0; i < 1000; i++) {
    snprintf(line, sizeof line,
             "[[%s]]\naddress = 0x%X\nsrc_hex = \"4142434445464748\"\nen = \"Text%04d\"\nes = \"\xC3\xA9sp%04d\"\n",
             section, base + 8u * uint32_t(i), i, i);
    t += line;
  }
  return t;
}

double PerFrameUs(Clock::time_point t0, int frames) {
  double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  return ns / 1e3 / frames;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (frames < 1) frames = 1;
  if (!SnesInit(g_demo_rom, g_demo_rom_size)) {
    std::fprintf(stderr, "cannot start the demo ROM\n");
    return 1;
  }

  std::string ram = Table("ram_patch", 0x7E2000);
  if (!snes_text_xlate_init_text_c("bench-ram", ram.data(), ram.size(), "pt")) {
    std::fprintf(stderr, "table: %s\n", snes_text_xlate_last_error_c());
    return 1;
  }
  Clock::time_point t0 = Clock::now();
  for (int f = 0; f < frames; f++) {
    for (int i = 0; i < 1000; i += 2) memcpy(g_ram + 0x2000 + 8 * i, "ABCDEFGH", 8);
    snes_text_xlate_on_frame_c();
  }
  std::printf("frame hook, 1,000 RAM patches (500 rewritten per frame): %.2f us/frame\n", PerFrameUs(t0, frames));

  std::string vram = Table("vram_patch", 0x4000);
  snes_text_xlate_init_text_c("bench-vram", vram.data(), vram.size(), "pt");
  snes_text_xlate_on_frame_c();
  t0 = Clock::now();
  for (int f = 0; f < frames; f++) {
    snes_write(g_snes, 0x2118, 0);  // the game's write reaches the engine as a report
    snes_text_xlate_on_frame_c();
  }
  std::printf("frame hook after a VRAM write, 1,000 VRAM patches: %.2f us/frame\n", PerFrameUs(t0, frames));
  char stats[512];
  snes_text_xlate_debug_json_c("stats", stats, sizeof stats);
  std::printf("  %s\n", stats);
  snes_text_xlate_shutdown_c();
  snes_free(g_snes);
  return 0;
}
