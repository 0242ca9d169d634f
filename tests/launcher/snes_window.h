// What the real-window launcher tests share: a cartridge image of our own,
// the SNES descriptor that expects its digest, and the settings block the
// host would pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

namespace skvtest {

// A 256 KiB cartridge image: a counting pattern, nothing more.
inline std::vector<uint8_t> CountingRom(uint8_t seed) {
  std::vector<uint8_t> rom(256 * 1024);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + seed);
  return rom;
}

// The descriptor keeps pointers: config and digest must outlive it.
inline void SnesWindowDescriptor(OvraneLauncherCConfig *desc, const std::string &config, uint8_t (*digest)[32]) {
  desc->console_name = "SUPER NINTENDO";
  desc->config_path = config.c_str();
  desc->expected_sha256 = digest;
  desc->expected_sha256_count = 1;
}

inline std::unique_ptr<OvraneLauncherCSettings> WindowSettings() {
  auto settings = std::make_unique<OvraneLauncherCSettings>();
  settings->window_scale = 2;
  settings->audio_freq = 48000;
  settings->volume = 80;
  return settings;
}

}  // namespace skvtest
