// Memory dumps for tests: SKARVELO_TEST_RAMDUMP names a directory that
// receives, every STEP frames from FROM to TO, the frame's work RAM,
// battery RAM, video memories, picture registers and audio RAM.  Each file
// takes its name only when whole; one that cannot be written is told.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/game.h"
#include "platform/env_path.h"
#include "apu/apu.h"
#include "apu/dsp.h"
#include "ppu/ppu.h"
#include "cpu/cpu_bus.h"
#include "machine/snes.h"
#include "machine/cart.h"
#include "coproc/sa1.h"
#include "util/atomic_file.h"

namespace {
struct DumpSettings {
  bool read;
  const char *directory;
  int from, to, step;
};
DumpSettings s_dump;

void read_settings() {
  s_dump.read = true;
  s_dump.directory = platform_env_path("SKARVELO_TEST_RAMDUMP");
  s_dump.from = 0;
  s_dump.to = 1073741824;
  s_dump.step = 60;
  if (const char *v = getenv("SKARVELO_TEST_RAMDUMP_FROM")) s_dump.from = atoi(v);
  if (const char *v = getenv("SKARVELO_TEST_RAMDUMP_EVERY")) s_dump.step = atoi(v);
  if (const char *v = getenv("SKARVELO_TEST_RAMDUMP_TO")) s_dump.to = atoi(v);
  if (s_dump.step <= 0) s_dump.step = 1;
}

// Writes "<dir>/<frame>.<ext>" under a temporary name that it takes only
// when whole; a file that cannot be written is told and skipped.
void write_dump(int frame, const char *ext, const void *data, size_t size) {
  char path[512];
  int n = snprintf(path, sizeof path, "%s/%06d.%s", s_dump.directory, frame, ext);
  if (n < 0 || size_t(n) >= sizeof path) {
    fprintf(stderr, "[ramdump] cannot write a dump in '%s': the path is too long\n", s_dump.directory);
    return;
  }
  ovrane_dump_file_store("ramdump", path, data, size);
}

template <size_t N>
void append(std::vector<uint8_t> &out, const uint16_t (&words)[N]) {
  // Words are written as the host holds them: little-endian.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(words);
  out.insert(out.end(), bytes, bytes + sizeof words);
}
}  // namespace

void GameResetDumpSettingsForTests() { s_dump = {}; }

void TestRamDump() {
  if (!s_dump.read) read_settings();
  if (!s_dump.directory) return;
  long long f = snes_frame_counter;
  if (f < s_dump.from || f > s_dump.to || (f - s_dump.from) % s_dump.step != 0) return;
  int frame = int(f);
  write_dump(frame, "wram", g_ram, kWramSize);
  if (g_sram && g_sram_size > 0) write_dump(frame, "bwram", g_sram, size_t(g_sram_size));
  if (const Ppu *p = g_ppu) {
    std::vector<uint8_t> video;
    append(video, p->vram);
    append(video, p->cgram);
    append(video, p->oam);
    video.insert(video.end(), p->oamHighTable, p->oamHighTable + 32);
    write_dump(frame, "vram", video.data(), video.size());
    const PpuRegs &r = p->regs;
    char text[512];
    int used = snprintf(text, sizeof text, "mode=%d main=%02x sub=%02x inidisp=%02x", r.bgmode & 7, r.tm, r.ts,
                        r.inidisp);
    unsigned pair = unsigned(r.bg12nba) | unsigned(r.bg34nba) << 8;
    for (int n = 0; n < 4; n++) {
      unsigned map = (unsigned(r.bgsc[n]) << 8) & 0xFC00;
      unsigned chr = (((pair >> (4 * n)) & 0xF) << 12) & 0xFFFF;
      used += snprintf(text + used, sizeof text - size_t(used), " bg%d:map=%04x chr=%04x h=%d v=%d", n + 1, map, chr,
                       r.hscroll[n], r.vscroll[n]);
    }
    used += snprintf(text + used, sizeof text - size_t(used), "\n");
    write_dump(frame, "ppu", text, size_t(used));
  }
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu) {
    std::vector<uint8_t> audio(apu->ram, apu->ram + sizeof apu->ram);
    for (int i = 0; i < 128; i++) audio.push_back(apu->dsp ? dsp_read(apu->dsp, uint8_t(i)) : 0);
    write_dump(frame, "aram", audio.data(), audio.size());
  }
  if (g_snes && g_snes->cart && g_snes->cart->sa1) {
    Sa1DebugView view;
    sa1_debug_view(g_snes->cart->sa1, &view);
    write_dump(frame, "iram", view.iram, 2048);
  }
}
