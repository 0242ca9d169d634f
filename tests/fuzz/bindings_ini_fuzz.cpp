// libFuzzer target for the binding-file readers: the same bytes are read as
// keybinds.ini by the launcher's store, as input.ini by the SNES pad store,
// as a keyboard profile by the generic reader, and as config.ini by the
// [GamepadMap], pad-profile and launcher [KeyMap] readers; then one key is
// written into them
// with the INI key writer.  Nothing may fault, the readers' results stay in
// their ranges, and every line the writer does not change survives in
// order.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/keyboard_profiles.h"
#include "bindings/launcher_ini.h"
#include "bindings/ovraneui_keybinds.h"
#include "bindings/pad_binds.h"
#include "bindings/snes_gamepad.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string &folder() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/bindings_ini_fuzz.XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    // The loaded and written lines are noise here.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return std::string(made);
  }();
  return dir;
}

void put(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

std::string slurp(const std::string &path) {
  std::string text;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return text;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  fclose(f);
  return text;
}

std::vector<std::string> lines(const std::string &bytes, bool drop_cr) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    size_t cut = drop_cr && end > start && bytes[end - 1] == '\r' ? end - 1 : end;
    out.push_back(bytes.substr(start, cut - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

int32_t g_keys[12];
const char *const kIds[] = {"up", "down", "left", "right", "a", "b", "x", "y", "l", "r", "start", "select"};
int32_t Get(const KeyboardBindAdapter *, const char *, int, int row, int) { return g_keys[row]; }
int32_t Default(const KeyboardBindAdapter *, int, int, int) { return 0; }
void Apply(const KeyboardBindAdapter *, const char *, int, const int32_t *codes) { memcpy(g_keys, codes, sizeof g_keys); }
const KeyboardBindAdapter kAdapter = {"snes", nullptr, nullptr, nullptr, 8,       12,      1,       kIds,
                                      Get,    Default, Apply,   nullptr, nullptr, nullptr, nullptr, nullptr};

bool code_ok(int32_t c) { return c == 0 || (c >= 1 && c <= 511) || (c >= 513 && c <= 517); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string base = folder(), keybinds = base + "/keybinds.ini", input = base + "/input.ini",
                    profile = base + "/profile.ini", config = base + "/config.ini";

  // Keybinds: every value read is a binding code.
  put(keybinds, data, size);
  for (int p = 1; p <= 8; p++) ovraneui_keybinds_reset_player(p);
  ovraneui_keybinds_init((base + "/game").c_str());
  for (int p = 0; p < 8; p++)
    for (int b = 0; b < 16; b++) check(code_ok(ovraneui_keybinds_get()[p][b]));

  // Pad store: labels fit, at most sixteen pads.
  put(input, data, size);
  ovu_snes_pad_binds_init(input.c_str());
  int known = ovu_snes_pad_binds_known_count(input.c_str());
  check(known >= 0 && known <= 16);
  for (int i = 0; i < known; i++) {
    char guid[40], name[64], label[48];
    check(ovu_snes_pad_binds_known_at(input.c_str(), i, guid, sizeof guid, name, sizeof name) == 1);
    ovu_snes_pad_binds_label(input.c_str(), guid, i % 12, label, sizeof label);
    int dz = ovu_snes_pad_binds_deadzone(input.c_str(), guid);
    check(dz >= 0 && dz <= 100);
  }

  // Generic profile reader.
  put(profile, data, size);
  memset(g_keys, 0, sizeof g_keys);
  ovu_kbp_load_file(&kAdapter, "", static_cast<int>(size % 8), profile.c_str());
  for (int32_t c : g_keys) check(code_ok(c));

  // [GamepadMap] and pad-profile readers.
  put(config, data, size);
  g_launcher_config_path = config.c_str();
  char tokens[12][48];
  snes_gamepad_read_config_order(static_cast<int>(size % 9), tokens);
  for (auto &t : tokens) check(strlen(t) <= 47);
  char value[64];
  snes_profile_get("abc", "Name", value, sizeof value);
  check(strlen(value) < sizeof value);

  // [KeyMap]: hotkey labels fit their 32 bytes; PlayStation assist keys
  // are scancodes (the PlayStation profile's stores keep no files here).
  static LauncherModel model;
  memset(&model, 0, sizeof model);
  model.profile = launcher_profile_psx();
  model.desc.assist_action_count = 4;
  launcher_binds_load(&model, config.c_str(), nullptr);
  for (const auto &label : model.hotkey_label) check(memchr(label, 0, sizeof label) != nullptr);
  for (int a = 0; a < 4; a++) check(model.settings.assist_keys[a] >= 0 && model.settings.assist_keys[a] < 512);

  // The key writer keeps every line it does not change.
  const std::string before(reinterpret_cast<const char *>(data), size);
  launcher_ini_kv_write(config.c_str(), "GamepadMap", "Controls", "A, B");
  std::vector<std::string> a = lines(before, true), b = lines(slurp(config), false);
  check(b.size() >= a.size() && b.size() <= a.size() + 3);
  size_t j = 0, skipped = 0;
  for (const std::string &line : a) {
    while (j < b.size() && b[j] != line && b[j] == "Controls = A, B") j++;
    if (j < b.size() && b[j] == line) j++;
    else skipped++;
  }
  check(skipped <= 1);
  g_launcher_config_path = nullptr;
  return 0;
}
