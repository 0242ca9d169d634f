// libFuzzer target for the other consoles' binding-file readers: the same
// bytes are read as the PlayStation keybinds.ini (first compared with
// memory, then loaded), the N64 input.cfg, the NES keybinds.ini, the
// Genesis settings.ini and the Game Boy runtime_prefs.ini.  Nothing may
// fault and every value read stays inside its documented field.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "consoles/gb_binds.h"
#include "consoles/genesis_binds.h"
#include "consoles/n64_binds.h"
#include "consoles/nes_binds.h"
#include "consoles/psx_binds.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string &folder() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/console_binds_fuzz.XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    return std::string(made);
  }();
  return dir;
}

std::string put(const char *name, const uint8_t *data, size_t size) {
  std::string path = folder() + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return path;
}

bool key_code(int32_t c) { return c >= 0 && c <= 511; }
bool psx_code(int32_t c) { return key_code(c) || (c >= 513 && c <= 517); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // PlayStation: the saved-file check first (it never loads), then a load,
  // which may rewrite the file with the defaults.
  std::string psx = put("keybinds.ini", data, size);
  int saved = ovu_psx_binds_check_saved(psx.c_str());
  check(saved == 0 || saved == 1);
  ovu_psx_binds_init(psx.c_str());
  for (int p = 0; p < kPsxPlayers; p++)
    for (int i = 0; i < kPsxInputs; i++) {
      int32_t main = ovu_psx_binds_get_slot(psx.c_str(), p, i, 0), alt = ovu_psx_binds_get_slot(psx.c_str(), p, i, 1);
      check(psx_code(main) && psx_code(alt));
    }

  std::string n64 = put("input.cfg", data, size);
  ovu_n64_binds_init(n64.c_str());
  for (int d = 0; d < kN64Devices; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int s = 0; s < 2; s++) {
        int kind = -9, value = 0;
        ovu_n64_binds_get(n64.c_str(), d, i, s, &kind, &value);
        check(kind >= 0 && kind <= 7 && (kind != 0 || value == -1));
      }

  // NES: a load may add the camera rows to the file.
  std::string nes = put("nes.ini", data, size);
  ovu_nes_binds_init(nes.c_str());
  for (int p = 0; p < kNesPlayers; p++)
    for (int b = 0; b < kNesButtons; b++) check(key_code(ovu_nes_binds_get(nes.c_str(), p, b)));
  for (int c = 0; c < kNesCameraKeys; c++) check(key_code(ovu_nes_camera_bind_get(nes.c_str(), c)));
  int mouse = -1, crosshair = -1;
  ovu_nes_zapper_get(nes.c_str(), &mouse, &crosshair);
  check((mouse == 0 || mouse == 1) && (crosshair == 0 || crosshair == 1));

  std::string gen = put("settings.ini", data, size);
  ovu_genesis_binds_init(gen.c_str());
  for (int p = 0; p < kGenPlayers; p++)
    for (int b = 0; b < kGenButtons; b++) {
      int kind = -1, index = 0, sign = 9;
      ovu_genesis_binds_get_pad(gen.c_str(), p, b, &kind, &index, &sign);
      check(kind >= 0 && kind <= 2 && (kind == 2 ? (sign == 1 || sign == -1) : sign == 0));
    }

  // Game Boy: after loading no key is held by two slots.
  std::string gb = put("runtime_prefs.ini", data, size);
  ovu_gb_binds_init(gb.c_str());
  int32_t keys[16];
  for (int i = 0; i < 16; i++) keys[i] = ovu_gb_binds_get_slot(gb.c_str(), i / 2, i % 2);
  for (int i = 0; i < 16; i++)
    for (int j = i + 1; j < 16; j++) check(!keys[i] || keys[i] != keys[j]);
  return 0;
}
