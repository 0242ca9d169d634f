// libFuzzer target for snapshot loading over an MSU-1 game, the state
// taken while its track plays from a pack of our own beside the ROM (see
// snapshot_fuzz_core.h).
#include "snapshot_fuzz_core.h"
#include "snapshot_rom.h"
#include <unistd.h>

#include "coproc/msu1.h"

namespace {

std::string g_dir;

bool Put(const std::string &path, const std::vector<uint8_t> &b) {
  FILE *f = std::fopen(path.c_str(), "wb");
  return f && std::fwrite(b.data(), 1, b.size(), f) == b.size() && std::fclose(f) == 0;
}

// The pack: a data file and track 1, a second of a square wave.
std::vector<uint8_t> Image() {
  char dir[] = "/tmp/skv-snapshot-msu1-XXXXXX";
  if (!mkdtemp(dir)) return {};
  g_dir = dir;
  std::vector<uint8_t> track = {'M', 'S', 'U', '1', 0, 0, 0, 0};
  for (int i = 0; i < 44100; i++)
    for (int b = 0; b < 4; b++) track.push_back(b & 1 ? ((i / 50) & 1 ? 0x20 : 0xE0) : 0);
  if (!Put(g_dir + "/pack.msu", {'P', 'A', 'C', 'K', 1, 2, 3, 4, 5}) || !Put(g_dir + "/pack-1.pcm", track))
    return {};
  setenv("DIDEDIRORO_MSU1", (g_dir + "/pack").c_str(), 1);
  std::atexit([] {
    unlink((g_dir + "/pack.msu").c_str());
    unlink((g_dir + "/pack-1.pcm").c_str());
    rmdir(g_dir.c_str());
  });
  return snapfuzz::boot_rom();
}

bool Playing() {
  if (!msu1_enabled()) snapfuzz::fail("the MSU-1 is off");
  Msu1PlaybackState s;
  msu1_capture_playback(&s);
  return s.bytes[5] & 2;
}

const snapfuzz::Kind kKind = {"msu1", Image, 20, Playing, 8};

}  // namespace

SNAPFUZZ_TARGET(kKind)
