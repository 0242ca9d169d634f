// libFuzzer target for the online-play mod-set check: every input is a
// host's mod-set text checked against a small catalog held in memory (no
// file is read or written).  The check must answer one of its codes with a
// message that fits the code, never change what this side runs, and the
// reader must only hand on what the text holds.
#include <cstdint>
#include <cstring>
#include <string>

#include "mods/mod_exchange.h"
#include "mods/mod_manifest.h"
#include "mods/mod_records.h"

namespace {

using namespace DIDEDiroro;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const char *kTarget = "[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" 
                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n";

Package Make(const std::string &id, const std::string &version, const std::string &body) {
  Package p;
  const std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
                           "\"\n" + kTarget + body;
  check(read_manifest_text(text, p, nullptr));
  return p;
}

// Two versions of a package with options of every type, a second package,
// and an allowlisted cosmetic (its manifest-only answer remembered, so no
// folder is walked).
void build_catalog() {
  Runtime &rt = state();
  rt = Runtime();
  const std::string options =
      "[[option]]\nfeature = \"sim\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\ndefault = 2\n"
      "min = 0\nmax = 8\nstep = 2\n"
      "[[option]]\nfeature = \"sim\"\nid = \"hard\"\nlabel = \"Hard\"\ntype = \"boolean\"\ndefault = false\n"
      "[[option]]\nfeature = \"sim\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
      "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n";
  const std::string features = "[[feature]]\nid = \"sim\"\nname = \"Sim\"\ndefault_enabled = true\n"
                               "[[feature]]\nid = \"extra\"\nname = \"Extra\"\n";
  for (const char *version : {"1.0", "2.0"}) rt.packages["alpha"][version] = Make("alpha", version, features + options);
  rt.packages["beta"]["0.1"] = Make("beta", "0.1", "[[feature]]\nid = \"x\"\nname = \"X\"\ndefault_enabled = true\n");
  rt.packages["look"]["1.0"] =
      Make("look", "1.0", "[[feature]]\nid = \"skin\"\nname = \"Skin\"\ndefault_enabled = true\npresentation_only = true\n");
  rt.manifest_only_cache["look@1.0"] = true;
  rt.cosmetic_allow = "look@1.0";
  for (const char *id : {"alpha", "beta", "look"}) rt.selections[id];
  rt.selections["alpha"].version = "1.0";
  rt.initialized = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool built = (build_catalog(), true);
  (void)built;
  const std::string input(reinterpret_cast<const char *>(data), size);
  const std::string host = input.substr(0, input.find('\0'));  // what a C string carries
  const std::string before = effective_set_text(state());
  check(before == "alpha@1.0/sim hard=false mode=a speed=2\nbeta@0.1/x\n");

  char message[128];
  std::memset(message, 0x5A, sizeof message);
  const unsigned code = snes_mod_runtime_check_set_c(host.c_str(), message, sizeof message);
  check(std::memchr(message, 0, sizeof message) != nullptr);
  const std::string text = message;
  check(code <= 3);
  check((code == 0) == (host == before));
  check((code == 0) == text.empty());
  if (code == 1) check(text.rfind("missing mod: ", 0) == 0);
  if (code == 2) check(text.find(" needs version ") != std::string::npos);
  check(effective_set_text(state()) == before);

  for (const ModSetLine &l : parse_set_text(input)) {
    check(l.package.find('@') == std::string::npos && l.package.find('\n') == std::string::npos);
    check(l.version.find('/') == std::string::npos && l.feature.find(' ') == std::string::npos);
    check(l.options.size() == l.tokens.size());
    for (size_t i = 0; i < l.options.size(); i++) {
      check(l.options[i].first.find('=') == std::string::npos);
      check(l.tokens[i] == l.options[i].first + "=" + l.options[i].second);
    }
  }
  return 0;
}
