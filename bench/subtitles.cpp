// Cost of the subtitle overlay's per-frame step on a line caption: a
// static line (fingerprints, level and the picture under the box only) and
// a fading line (composed again every frame).  Fonts, script and the
// line's fingerprint are the benchmark's own.  Prints the mean time per
// frame of each.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_data.h"
#include "game/subtitles.h"
#include "machine/snes.h"
#include "ppu/ppu.h"

// Builds a font as text: a "char:" line, then height rows of '#' and '.', then a blank line to end
// the glyph. The space is three empty columns, and the characters 0x21 to 0x7E get made-up shapes
// that are the same on every run.
static std::string Font(int height, int seed) {
  std::string s = "char: space\n";
  for (int r = 0; r < height; r++) s += "...\n";
  s += "\n";
  for (int c = 0x21; c < 0x7F; c++) {
    s += "char: " + std::string(1, char(c)) + "\n";
    // Widths run from 2 to 5. 'A' (65) with seed 1 gives 2 + 66 % 4 = 4, and with seed 2 it gives
    // 5.
    int w = 2 + (c + seed) % 4;
    for (int r = 0; r < height; r++) {
      // The final | 1 sets bit 0, which is the leftmost pixel, so no row of these glyphs is blank.
      uint32_t bits = ((uint32_t(c) * 7 + uint32_t(r) * 13) * 2654435761u >> 7) | 1;
      for (int x = 0; x < w; x++) s += bits >> x & 1 ? '#' : '.';
      s += "\n";
    }
    s += "\n";
  }
  return s;
}

// Returns the path whether or not the file could be opened.
static std::string Write(const std::string &dir, const char *name, const std::string &text) {
  std::string path = dir + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

// The step runs inside the timed span, so its cost is part of the mean. It is a plain function
// pointer, so the lambdas passed in can't capture and get the Ppu as an argument.
static double MeanMicros(int frames, void (*step)(Ppu *, int), Ppu *ppu) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    step(ppu, i);
    SubtitlesAfterFrame();
  }
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
}

int main() {
  char dir[] = "/tmp/bench_subtitles_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  setenv("SKARVELO_SUBTITLE_FONT", Write(dir, "n.txt", Font(12, 1)).c_str(), 1);
  setenv("SKARVELO_SUBTITLE_FONT_SMALL", Write(dir, "s.txt", Font(10, 2)).c_str(), 1);
  setenv("SKARVELO_SUBTITLE_FONT_TINY", Write(dir, "t.txt", Font(8, 3)).c_str(), 1);
  std::string text = "This is the English line of a story screen, long enough to wrap onto a second line of the box";
  setenv("SKARVELO_SUBTITLE_FILE", Write(dir, "script.tsv", "intro.01\t-\t-\t-\t" + text + "\n").c_str(), 1);
  SubtitlesInit();
  if (!SubtitlesLoaded()) return 1;
  SubtitlesModOn();

  Ppu *ppu = ppu_init();
  ppu_reset(ppu);
  std::vector<uint32_t> picture(256 * 224, 0x404040);
  ppu->pixels = picture.data();
  ppu->pitch = 256 * 4;
  ppu->regs.inidisp = 0x0F;
  ppu->regs.tm = 0x14;
  ppu->regs.bgsc[2] = 0x08;
  ppu->regs.bg34nba = 0x02;
  for (int n = 0; n < 128; n++) ppu->oam[2 * n] = 0xF000;  // below the picture
  // Thirty text tiles in the top rows, palette 1.
  for (int t = 1; t <= 30; t++) {
    for (int k = 0; k < 8; k++) ppu->vram[0x2000 + t * 8 + k] = uint16_t(t * 0x0101 + k);
    // Row 2 of the map at 0x800 (32 entries a row), column t.
    ppu->vram[0x800 + 64 + t] = uint16_t(t | 1 << 10);
  }
  // Palette 1 of a 2 bpp layer starts at entry 4, so this is its colour 1.
  ppu->cgram[5] = 0x7FFF;
  g_ppu = ppu;
  static uint64_t lines[kGameDataSubtitleLines] = {};
  // Taken after the tiles and map are written, since the timed frames show that same VRAM.
  lines[0] = SubtitleBg3Fingerprint(ppu);
  GameDataSubtitleTables tables = {nullptr, lines, nullptr, nullptr};
  GameDataInjectSubtitles(&tables);

  const int frames = 2000;
  double still = MeanMicros(frames, [](Ppu *, int) {}, ppu);
  // Red steps through 8 to 31 and wraps to 8 at i = 24, so the text colour differs from one frame
  // to the next.
  double fading = MeanMicros(
      frames, [](Ppu *p, int i) { p->cgram[5] = uint16_t(8 + i % 24); }, ppu);
  printf("subtitles: static line %.2f us/frame, fading line %.2f us/frame\n", still, fading);

  g_ppu = nullptr;
  ppu_free(ppu);
  SubtitlesResetForTests();
  // rmdir removes just an empty directory, so the four files go first.
  for (const char *f : {"n.txt", "s.txt", "t.txt", "script.tsv"}) unlink((std::string(dir) + "/" + f).c_str());
  rmdir(dir);
  return 0;
}
