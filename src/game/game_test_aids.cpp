// Memory dumps for tests: SKARVELO_TEST_RAMDUMP names a directory that
// receives, every STEP frames from FROM to TO, the frame's work RAM,
// battery RAM, video memories, picture registers and audio RAM.
#include <cstdio>
#include <cstdlib>

#include "game/game.h"
#include "apu/apu.h"
#include "apu/dsp.h"
#include "ppu/ppu.h"
#include "cpu/cpu_bus.h"
#include "machine/snes.h"
#include "machine/cart.h"
#include "coproc/sa1.h"

namespace {
struct DumpSettings {
  bool read;
  const char *directory;
  int from, to, step;
};
DumpSettings s_dump;

void read_settings() {
  s_dump.read = true;
  s_dump.directory = getenv("SKARVELO_TEST_RAMDUMP");
  s_dump.from = 0;
  s_dump.to = 1073741824;
  s_dump.step = 60;
  if (const char *v = getenv("SKARVELO_TEST_RAMDUMP_FROM")) s_dump.from = atoi(v);
  if (const char *v = getenv("SKARVELO_TEST_RAMDUMP_EVERY")) s_dump.step = atoi(v);
  if (const char *v = getenv("SKARVELO_TEST_RAMDUMP_TO")) s_dump.to = atoi(v);
  if (s_dump.step <= 0) s_dump.step = 1;
}

// Opens "<dir>/<frame>.<ext>"; null (skipped silently) when it cannot.
FILE *open_dump(int frame, const char *ext, const char *mode) {
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%06d.%s", s_dump.directory, frame, ext);
  if (n < 0 || size_t(n) >= sizeof path) return nullptr;
  return fopen(path, mode);
}

void write_binary(int frame, const char *ext, const void *data, size_t size) {
  if (FILE *f = open_dump(frame, ext, "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
}
}  // namespace

void GameResetDumpSettingsForTests() { s_dump = {}; }

void TestRamDump() {
  if (!s_dump.read) read_settings();
  if (!s_dump.directory) return;
  long long f = snes_frame_counter;
  if (f < s_dump.from || f > s_dump.to || (f - s_dump.from) % s_dump.step != 0) return;
  int frame = int(f);
  write_binary(frame, "wram", g_ram, kWramSize);
  if (g_sram && g_sram_size > 0) write_binary(frame, "bwram", g_sram, size_t(g_sram_size));
  if (const Ppu *p = g_ppu) {
    if (FILE *out = open_dump(frame, "vram", "wb")) {
      // Words are written as the host holds them: little-endian.
      fwrite(p->vram, 2, 32768, out);
      fwrite(p->cgram, 2, 256, out);
      fwrite(p->oam, 2, 256, out);
      fwrite(p->oamHighTable, 1, 32, out);
      fclose(out);
    }
    if (FILE *out = open_dump(frame, "ppu", "w")) {
      const PpuRegs &r = p->regs;
      fprintf(out, "mode=%d main=%02x sub=%02x inidisp=%02x", r.bgmode & 7, r.tm, r.ts, r.inidisp);
      unsigned pair = unsigned(r.bg12nba) | unsigned(r.bg34nba) << 8;
      for (int n = 0; n < 4; n++) {
        unsigned map = (unsigned(r.bgsc[n]) << 8) & 0xFC00;
        unsigned chr = (((pair >> (4 * n)) & 0xF) << 12) & 0xFFFF;
        fprintf(out, " bg%d:map=%04x chr=%04x h=%d v=%d", n + 1, map, chr, r.hscroll[n], r.vscroll[n]);
      }
      fprintf(out, "\n");
      fclose(out);
    }
  }
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu) {
    if (FILE *out = open_dump(frame, "aram", "wb")) {
      fwrite(apu->ram, 1, sizeof apu->ram, out);
      for (int i = 0; i < 128; i++) fputc(apu->dsp ? dsp_read(apu->dsp, uint8_t(i)) : 0, out);
      fclose(out);
    }
  }
  if (g_snes && g_snes->cart && g_snes->cart->sa1) {
    Sa1DebugView view;
    sa1_debug_view(g_snes->cart->sa1, &view);
    write_binary(frame, "iram", view.iram, 2048);
  }
}
