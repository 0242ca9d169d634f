// libFuzzer target for the translator's progress lines and the release
// versions: the bytes up to the first newline are a JSON line read by the
// string reader (at the buffer sizes the driver uses, and a tiny one) and
// by the pct reader and the line handler; the rest is split at the next
// newline into two versions for the compare.  Nothing may fault, values
// stay inside their buffers, "absent" means empty, and the compare is
// never true both ways nor for equal versions.
#include <cstdint>
#include <cstring>
#include <string>

#include "modscreens/codegen_host.h"
#include "modscreens/toolchain.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void sink(void *, float, const char *text) {
  if (text) check(strlen(text) < 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string all(reinterpret_cast<const char *>(data), size);
  for (char &c : all)
    if (!c) c = ' ';
  size_t nl = all.find('\n');
  std::string line = all.substr(0, nl == std::string::npos ? all.size() : nl);
  std::string rest = nl == std::string::npos ? "" : all.substr(nl + 1);

  static char big[4096];
  char small[64], tiny[1];
  for (const char *key : {"event", "message", "phase", "version", "tag_name"}) {
    int got = toolchain_json_string(line.c_str(), key, big, sizeof big);
    check(strlen(big) < sizeof big && got == (big[0] != 0));
    got = toolchain_json_string(line.c_str(), key, small, sizeof small);
    check(strlen(small) < sizeof small && got == (small[0] != 0));
    toolchain_json_string(line.c_str(), key, tiny, sizeof tiny);
    check(tiny[0] == 0);
  }
  codegen_pct(line.c_str());
  if (!line.empty() && line[0] == '{' && line.size() <= 1023) codegen_handle_line(line.c_str(), sink, nullptr);

  size_t nl2 = rest.find('\n');
  std::string a = rest.substr(0, nl2 == std::string::npos ? rest.size() : nl2);
  std::string b = nl2 == std::string::npos ? "" : rest.substr(nl2 + 1);
  int ab = toolchain_version_newer(a.c_str(), b.c_str());
  int ba = toolchain_version_newer(b.c_str(), a.c_str());
  check(!(ab && ba));
  check(toolchain_version_newer(a.c_str(), a.c_str()) == 0);
  return 0;
}
