// The Cx4's data ROM: 1,024 constants of 24 bits, built from their closed
// forms (reciprocals, square roots, four trigonometric tables), optionally
// cross-checked against a 3,072-byte image on disk, and the RDROM read
// with its statistics.
//
// The integer tables are exact.  The trigonometric ones come from the
// platform's double-precision libm with the angle arithmetic fixed below;
// an image on disk exists to catch a libm that differs in the last place,
// so where they differ the image wins.
#include <cmath>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "coproc/cx4.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "coproc/cx4_local.h"
#include "util/text_util.h"

static const double kPi = 3.141592653589793;
static const double kTwo24OverPi = 5340353.715440872;  // the double nearest 2^24 / pi

// floor(sqrt(n)) exactly, for n below 2^48.
static uint64_t isqrt(uint64_t n) {
  if (n < 2) return n;
  uint64_t r = (n + 1) / 2;
  for (;;) {
    uint64_t next = (r + n / r) / 2;
    if (next >= r) break;
    r = next;
  }
  while ((r + 1) * (r + 1) <= n) r++;
  while (r * r > n) r--;
  return r;
}

// A double to the table's 24 bits, rounding toward minus infinity.
static uint32_t floor24(double x) { return static_cast<uint32_t>(static_cast<int64_t>(std::floor(x))) & 0xFFFFFF; }

void cx4_synthesize_data_rom(Cx4 *cx4) {
  if (!cx4) return;
  uint32_t *e = cx4->dataRom;
  e[0] = 0xFFFFFF;
  for (uint32_t i = 1; i < 256; i++) e[i] = (0x800000u / i) & 0xFFFFFF;
  e[256] = 0;
  for (uint64_t k = 1; k < 256; k++) e[256 + k] = static_cast<uint32_t>(isqrt(k << 40)) & 0xFFFFFF;
  for (int i = 0; i < 128; i++) {
    double angle = (i * kPi) * 0.00390625;
    e[512 + i] = floor24(std::sin(angle) * 16777216.0);
    e[640 + i] = floor24(std::asin(i * 0.0078125) * kTwo24OverPi);
    e[768 + i] = floor24(std::tan(angle) * 65536.0);
    double c = std::floor(std::cos(angle) * 16777216.0);
    e[896 + i] = c > 16777215.0 ? 0xFFFFFF : floor24(c);
  }
  // tan(pi/4) falls a hair short of 1 in doubles; the table holds exactly 1.0.
  e[832] = 0x010000;
  cx4->dataRomReady = 1;
}

int cx4_verify_against_file(Cx4 *cx4, const char *path) {
  if (!cx4 || !path) return 0;
  // A file of another size is no data ROM: one larger is refused by its
  // size before a byte is read.
  std::vector<uint8_t> image;
  std::string why;
  if (!platform_fs_read_bytes(path, kCx4DataRomFileBytes, "a Cx4 data ROM", &image, &why)) {
    struct stat st;
    if (errno == EFBIG && stat(path, &st) == 0)
      std::fprintf(stderr, "[cx4] %s is %llu bytes, expected 3072 \u2014 ignoring\n", path,
                   static_cast<unsigned long long>(st.st_size));
    else if (errno != ENOENT)
      std::fprintf(stderr, "[cx4] %s: %s \u2014 ignoring\n", path, why.c_str());
    return 0;
  }
  if (image.size() != kCx4DataRomFileBytes) {
    std::fprintf(stderr, "[cx4] %s is %zu bytes, expected 3072 \u2014 ignoring\n", path, image.size());
    return 0;
  }
  const uint8_t *bytes = image.data();
  uint32_t file[kCx4DataRomEntries];
  uint32_t differ = 0, first = 0;
  for (uint32_t i = 0; i < kCx4DataRomEntries; i++) {
    file[i] = bytes[3 * i] | uint32_t(bytes[3 * i + 1]) << 8 | uint32_t(bytes[3 * i + 2]) << 16;
    if (file[i] != (cx4->dataRom[i] & 0xFFFFFF) && differ++ == 0) first = i;
  }
  if (differ == 0) {
    std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  std::fprintf(stderr,
               "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at "
               "%u:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the "
               "closed-form model is wrong on this platform's\n[cx4] libm \u2014 please report it; see "
               "tests/test_cx4_datarom.\n\n",
               differ, path, first, cx4->dataRom[first] & 0xFFFFFF, file[first]);
  std::memcpy(cx4->dataRom, file, sizeof file);
  return 1;
}

int cx4_load_firmware(Cx4 *cx4, const char *romPath) {
  if (!cx4) return 0;
  cx4_synthesize_data_rom(cx4);
  const char *env = platform_env_path("DIDEDIRORO_CX4_ROM");
  if (env && *env && cx4_verify_against_file(cx4, env)) return 1;
  static const char *const kNames[] = {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
  for (const char *name : kNames)
    if (cx4_verify_against_file(cx4, name)) return 1;
  if (romPath && std::strlen(romPath) <= 1007) {
    char beside[1024];
    const char *slash = std::strrchr(romPath, '/');
    const char *back = std::strrchr(romPath, '\\');
    if (back && (!slash || back > slash)) slash = back;
    size_t dir = slash ? static_cast<size_t>(slash - romPath) + 1 : 0;
    std::memcpy(beside, romPath, dir);
    std::memcpy(beside + dir, "cx4.rom", sizeof "cx4.rom");
    if (cx4_verify_against_file(cx4, beside)) return 1;
  }
  std::fprintf(stderr,
               "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
               "required)\n");
  return 1;
}

uint32_t cx4_firmware_loaded(Cx4 *cx4) { return cx4 ? cx4->dataRomReady : 0; }

uint32_t insn_rdrom(Cx4 *cx4, uint32_t index) {
  index &= 0x3FF;
  cx4->rdromReads++;
  cx4->rdromSeen[index >> 3] |= static_cast<uint8_t>(1u << (index & 7));
  cx4->rdromBlock[index >> 8]++;
  if (!cx4->rdromAny) {
    cx4->rdromAny = 1;
    cx4->rdromLow = cx4->rdromHigh = index;
  } else {
    if (index < cx4->rdromLow) cx4->rdromLow = index;
    if (index > cx4->rdromHigh) cx4->rdromHigh = index;
  }
  if (!cx4->dataRomReady && !cx4->rdromWarned) {
    cx4->rdromWarned = 1;
    std::fprintf(stderr,
                 "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \u2014\n[cx4] every result "
                 "derived from it will be wrong (reading zeros).\n[cx4] Call cx4_load_firmware() during cartridge "
                 "initialization.\n");
  }
  cx4->reg.romdr = cx4->dataRom[index] & 0xFFFFFF;
  return cx4->reg.romdr;
}

uint32_t cx4_rdrom_hits(Cx4 *cx4) { return cx4 ? cx4->rdromReads : 0; }

uint32_t cx4_rdrom_block_hits(Cx4 *cx4, int block) {
  return cx4 && block >= 0 && block < 4 ? cx4->rdromBlock[block] : 0;
}

uint32_t cx4_rdrom_distinct(Cx4 *cx4) {
  if (!cx4) return 0;
  uint32_t n = 0;
  for (uint8_t b : cx4->rdromSeen) n += static_cast<uint32_t>(__builtin_popcount(b));
  return n;
}

int cx4_rdrom_index_range(Cx4 *cx4, uint32_t *low, uint32_t *high) {
  if (!cx4 || !cx4->rdromAny) return 0;
  if (low) *low = cx4->rdromLow;
  if (high) *high = cx4->rdromHigh;
  return 1;
}
