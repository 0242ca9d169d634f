// libFuzzer target for ROM identification: any file content must give a
// verdict 0..6 with terminated texts that stay inside their buffers, with
// the describe-ROM callback of the host (which scores header positions over
// the same arbitrary bytes) wired in as the game's descriptor does.
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/host_handoff.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <size_t N>
bool terminated(const char (&text)[N]) {
  return memchr(text, 0, N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint8_t kSha256[1][32] = {{1, 2, 3}};
  static const char *const kSha1[] = {"0123456789abcdef0123456789abcdef01234567"};
  static const OvraneLauncherCRevision kRevisions[] = {
      {"Retail", "00", nullptr, nullptr, 1, nullptr},
      {"Proto", nullptr, "da39a3ee5e6b4b0d3255bfef95601890afd80709", nullptr, 0, "A note."},
      {"", nullptr, nullptr, "00000000", 0, nullptr}};
  OvraneLauncherCConfig d{};
  d.console_name = "SUPER NINTENDO";
  d.title = "Fuzz";
  d.expected_sha256 = kSha256;
  d.expected_sha256_count = 1;
  d.expected_sha1 = kSha1;
  d.expected_sha1_count = 1;
  d.revisions = kRevisions;
  d.revision_count = 3;
  d.rom_note = "Note.";
  d.describe_rom = HostDescribeRom;
  static auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &d, nullptr);
  lm_identify_rom(model.get(), data, size);
  check(model->rom_verdict >= 0 && model->rom_verdict <= 6);
  check(terminated(model->rom_verdict_text) && terminated(model->rom_revision_name));
  check(strlen(model->rom_sha256) == 64 && strlen(model->rom_crc32) == 8);
  char report[4096];
  launcher_model_rom_report(model.get(), report, sizeof report);
  check(terminated(report));

  char text[64];
  memset(text, 'x', sizeof text);
  int said = HostDescribeRom(nullptr, data, size, text, sizeof text);
  check(said == 0 || said == 1);
  check(memchr(text, 0, sizeof text) != nullptr);
  check(said || text[0] == 0);
  return 0;
}
