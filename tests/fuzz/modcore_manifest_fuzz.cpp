// libFuzzer target for the generic mod core's two text readers: every input
// is written to one scratch file and read as manifest.toml and as
// state.toml.  A manifest either fails with a message or yields a package
// that holds the reader's checks; the state reader never fails on content.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "modcore/manifest.h"
#include "modcore/runtime.h"
#include "modcore/state_file.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string &scratch_path() {
  static const std::string path = [] {
    char name[] = "/tmp/modcore_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    check(fd >= 0);
    close(fd);
    atexit([] { unlink(scratch_path().c_str()); });
    return std::string(name);
  }();
  return path;
}

void fuzz_manifest(const std::string &path) {
  OvraneMod::Package p;
  std::string error;
  if (!OvraneMod::read_manifest(path, p, &error)) {
    check(!error.empty());
    return;
  }
  check(p.format_version == 1 && OvraneMod::valid_id(p.id) && OvraneMod::valid_id(p.version) && !p.name.empty());
  check(!p.targets.empty() && !p.features.empty());
  for (const auto &t : p.targets) check(!t.game_id.empty() && OvraneMod::valid_sha256(t.rom_sha256));
  for (const auto &f : p.features) {
    check(OvraneMod::valid_id(f.id) && OvraneMod::find_feature(p, f.id) == &f);
    for (const auto &id : f.plugins) check(OvraneMod::valid_id(id));
    for (const auto &r : f.requires_) check(r.find('/') != std::string::npos);
  }
  for (const auto &o : p.options) {
    check(OvraneMod::find_feature(p, o.feature) && OvraneMod::find_option(p, o.feature, o.id) == &o);
    check(OvraneMod::validate_option_value(o, o.default_value, nullptr));
  }
  for (const auto &r : p.resources)
    check(OvraneMod::find_feature(p, r.feature) && (r.sha256.empty() || OvraneMod::valid_sha256(r.sha256)) &&
          (OvraneMod::resource_is_directory(r) || !r.file_patterns.empty()));
}

void fuzz_state(const std::string &path) {
  OvraneMod::Runtime rt;
  check(OvraneMod::read_state_file(rt, path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = scratch_path();
  FILE *f = fopen(path.c_str(), "wb");
  check(f != nullptr);
  check(fwrite(data, 1, size, f) == size);
  fclose(f);
  fuzz_manifest(path);
  fuzz_state(path);
  return 0;
}
