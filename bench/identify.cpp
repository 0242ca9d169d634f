// ROM identification on the launcher's UI thread: lm_identify_rom over a 4
// MiB image (a large cartridge) and a 64 MiB one (far past any cartridge),
// best of five, in ms per call and MB/s.  It hashes three times per call, so
// this is the pause a selection costs before the next frame paints.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"

int main() {
  static const OvraneLauncherCRevision kRevisions[] = {{"Retail", "00", nullptr, nullptr, 1, nullptr}};
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  d.revisions = kRevisions;
  d.revision_count = 1;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &d, nullptr);
  printf("lm_identify_rom, best of 5\n");
  for (size_t mib : {4u, 64u}) {
    std::vector<uint8_t> image(mib << 20);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 2654435761u >> 24);
    double best = 1e9;
    for (int pass = 0; pass < 5; pass++) {
      auto t0 = std::chrono::steady_clock::now();
      lm_identify_rom(model.get(), image.data(), image.size());
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (s < best) best = s;
    }
    printf("  %3zu MiB  %8.1f ms  %8.0f MB/s  (verdict %d)\n", mib, best * 1e3, image.size() / best / 1e6,
           model->rom_verdict);
  }
  return 0;
}
