// Screen fingerprints and the text survey.
//
// The overlay recognises screens by 64-bit fingerprints of video memory
// (the BG3 text layer, bands of the BG1 tilemap, the lower sprites).  They
// are pure functions of the PPU's state and never write it.  The survey is
// a developer aid: it dumps every new BG3 text screen that stays put for
// nine frames, so that fingerprints of new lines can be collected offline.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/subtitles.h"
#include "game/subtitles_local.h"
#include "machine/audio_sync.h"
#include "machine/rtl.h"
#include "machine/snes.h"
#include "platform/env_path.h"
#include "ppu/ppu.h"
#include "util/atomic_file.h"

namespace {

std::string s_survey_dir;
bool s_survey_on;
uint64_t s_last_hash, s_last_dumped;
int32_t s_stable;

constexpr int kStableFrames = 8;  // increments after the first frame: the ninth frame shows it
constexpr size_t kDumpBytes = 2 + 65536 + 512;

uint16_t Vram(const Ppu *ppu, uint32_t word) { return ppu->vram[word & 0x7FFF]; }

// The dump record: the two BG3 registers, then VRAM and CGRAM as
// little-endian words.
void WriteDump(const Ppu *ppu, uint64_t fp) {
  char path[512];
  int n = snprintf(path, sizeof path, "%s/f%06d_%016llx.bin", s_survey_dir.c_str(), int(snes_frame_counter),
                   static_cast<unsigned long long>(fp));
  // A cut path would name another file, possibly in another folder.
  if (n < 0 || n >= int(sizeof path)) {
    fprintf(stderr, "[introtext] cannot write a record in '%s': the path is too long\n", s_survey_dir.c_str());
    return;
  }
  static uint8_t record[kDumpBytes];
  record[0] = ppu->regs.bgsc[2];
  record[1] = ppu->regs.bg34nba;
  for (int i = 0; i < 32768; i++) {
    record[2 + 2 * i] = uint8_t(ppu->vram[i]);
    record[3 + 2 * i] = uint8_t(ppu->vram[i] >> 8);
  }
  for (int i = 0; i < 256; i++) {
    record[65538 + 2 * i] = uint8_t(ppu->cgram[i]);
    record[65539 + 2 * i] = uint8_t(ppu->cgram[i] >> 8);
  }
  // The record takes its name only when whole: a cut one would be read
  // offline as a screen that never was.
  ovrane_dump_file_store("introtext", path, record, sizeof record);
}

}  // namespace

int SubtitleBg3Entry(const Ppu *ppu, uint32_t i, uint16_t *entry, uint16_t words[8]) {
  uint32_t base = (uint32_t(ppu->regs.bgsc[2]) * 256) & 0x7C00;
  uint32_t chr = (ppu->regs.bg34nba & 7u) * 4096;
  uint16_t e = Vram(ppu, base + i);
  int any = 0;
  for (uint32_t k = 0; k < 8; k++) {
    words[k] = Vram(ppu, chr + (e & 0x3FFu) * 8 + k);
    any |= words[k];
  }
  *entry = e;
  return any != 0;
}

int SubtitleSpriteHighX(const Ppu *ppu, int n) { return ppu->oamHighTable[n >> 2] >> ((n & 3) * 2) & 1; }

uint64_t SubtitleBg3Fingerprint(const Ppu *ppu) {
  uint64_t h = kSubtitleH0;
  for (uint32_t i = 0; i < 1024; i++) {
    uint16_t e, t[8];
    // Blank tiles do not count wherever they are; the tile number is not
    // mixed, only what the tile shows and where.
    if (!SubtitleBg3Entry(ppu, i, &e, t)) continue;
    h = SubtitleMix(h, i);
    h = SubtitleMix(h, e & 0xFC00u);
    for (uint16_t w : t) h = SubtitleMix(h, w);
  }
  return h;
}

uint64_t IntroTextFingerprint() { return SubtitleBg3Fingerprint(g_ppu); }

uint64_t SubtitleBg1BandHash(const Ppu *ppu, int lo, int hi) {
  uint32_t base = (ppu->regs.bgsc[0] & 0x7Cu) * 256;
  uint32_t chr = (ppu->regs.bg12nba & 7u) * 4096;
  uint64_t h = kSubtitleH0;
  for (int i = lo; i < hi; i++) {
    uint16_t e = Vram(ppu, base + uint32_t(i));
    if ((e & 0x3FF) == 0) continue;
    h = SubtitleMix(h, uint32_t(i));
    h = SubtitleMix(h, e);
    for (uint32_t k = 0; k < 16; k++) h = SubtitleMix(h, Vram(ppu, chr + (e & 0x3FFu) * 16 + k));
  }
  return h;
}

uint64_t SubtitleSpriteHash(const Ppu *ppu) {
  uint64_t h = kSubtitleH0;
  for (int n = 0; n < 128; n++) {
    uint16_t w0 = ppu->oam[2 * n], w1 = ppu->oam[2 * n + 1];
    int y = w0 >> 8;
    if (y < 0x90 || y > 0xDF) continue;
    h = SubtitleMix(h, w0);
    h = SubtitleMix(h, w1);
  }
  return h;
}

void IntroTextInit() {
  const char *dir = platform_env_path("SKARVELO_TEXT_SURVEY");
  s_survey_on = dir && *dir;
  s_survey_dir = s_survey_on ? dir : "";
}

void IntroTextAfterFrame() {
  // Run-ahead's frames ahead are never shown and are taken back: only the
  // frames the player sees count towards a stable screen and name a dump.
  if (!g_ppu || !s_survey_on || RtlSpeculativeFrame()) return;
  uint64_t fp = SubtitleBg3Fingerprint(g_ppu);
  if (fp != s_last_hash) {
    if (SubtitleTextTrace())
      fprintf(stderr, "[introtext] f=%d fp=%016llx\n", int(snes_frame_counter), static_cast<unsigned long long>(fp));
    s_last_hash = fp;
    s_stable = 0;
    return;
  }
  // Held at one past the dump count, so a screen kept for ever never wraps.
  if (s_stable <= kStableFrames) s_stable++;
  if (s_stable != kStableFrames || fp == s_last_dumped || fp == kSubtitleH0) return;
  // Counted as dumped even when the file cannot be written, so a broken
  // folder is not retried every frame.
  s_last_dumped = fp;
  WriteDump(g_ppu, fp);
}

void IntroTextResetForTests() {
  s_survey_dir.clear();
  s_survey_on = false;
  s_last_hash = s_last_dumped = 0;
  s_stable = 0;
}
