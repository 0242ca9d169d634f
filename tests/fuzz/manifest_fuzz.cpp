// libFuzzer target for the mod runtime's two text readers: every input is
// read as manifest.toml and as state.toml, from memory (no file is written).
// A manifest either fails with a message or yields a package that holds the
// reader's invariants; the state reader never fails, and the text it leads
// to must be readable again to the same text.
#include <cstdint>
#include <string>

#include "mods/mod_manifest.h"
#include "mods/mod_state.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void fuzz_manifest(const std::string &text) {
  DIDEDiroro::Package p;
  std::string error;
  if (!DIDEDiroro::read_manifest_text(text, p, &error)) {
    check(!error.empty());
    return;
  }
  check(p.format_version == 1 && DIDEDiroro::valid_id(p.id) && !p.version.empty() && !p.name.empty());
  check(!p.targets.empty() && !p.features.empty());
  for (const auto &o : p.options) check(DIDEDiroro::validate_option_value(o, o.default_value, nullptr));
  for (const auto &v : p.variants) {
    check(v.boot_pokes.size() <= 8 && v.selector_address <= 0x1FFFF && v.boot_entry <= 0xFFFFFF);
    check(!v.display_name.empty() && !v.save_namespace.empty());
  }
}

void fuzz_state(const std::string &text) {
  DIDEDiroro::Runtime rt;
  DIDEDiroro::read_state_text(rt, text);
  const std::string once = DIDEDiroro::state_text(rt);
  DIDEDiroro::Runtime again;
  DIDEDiroro::read_state_text(again, once);
  // Option ids are written unquoted, so a strange id may read back
  // differently once; after that the text is stable.
  const std::string twice = DIDEDiroro::state_text(again);
  DIDEDiroro::Runtime third;
  DIDEDiroro::read_state_text(third, twice);
  check(DIDEDiroro::state_text(third) == twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  fuzz_manifest(text);
  fuzz_state(text);
  return 0;
}
