// libFuzzer target for the keybinds.ini loader: any bytes load without a
// fault into codes that are 0, 1..511 or 513..517, and saving that table
// and loading it again gives the same table.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/keybinds.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool code_in_range(int32_t code) { return code == 0 || (code >= 1 && code <= 511) || (code >= 513 && code <= 517); }

const std::string &folder() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/keybinds_fuzz.XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    // The loaded and written lines are noise here.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string exe = folder() + "/game", path = folder() + "/keybinds.ini";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  keybinds_init(exe.c_str());
  KeybindsPlayer loaded[kKeybindsPlayers];
  memcpy(loaded, keybinds_get(), sizeof loaded);
  for (const KeybindsPlayer &p : loaded)
    for (int32_t code : p.code) check(code_in_range(code));
  keybinds_save();
  keybinds_init(exe.c_str());
  check(memcmp(loaded, keybinds_get(), sizeof loaded) == 0);
  return 0;
}
