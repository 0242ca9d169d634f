// libFuzzer target for the --script loader: any bytes load without a fault,
// into no more entries than the file has lines, with a failure that has its
// reason; and how the file ends its lines, or a byte-order mark before
// them, changes nothing: the same lines with LF, CR LF or a lone CR, with
// or without the mark, load the same entries for the same pads, fail alike
// and say the same, line numbers and all.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/host_script.h"
#include "line_ends.h"

namespace {

using fuzzlines::check;

// What loading bytes comes to, as far as the loader's interface shows it.
std::string Load(const std::string &bytes) {
  const std::string &path = fuzzlines::Path();
  fuzzlines::Write(bytes);
  std::string said = fuzzlines::Said([&] { check(LoadInputScript(path.c_str())); });
  const int entries = ScriptEntryCount();
  const auto breaks = std::count(bytes.begin(), bytes.end(), '\n') + std::count(bytes.begin(), bytes.end(), '\r');
  check(entries >= 0 && entries <= breaks + 1);
  check(ScriptFailed() == (ScriptFailureReason()[0] != 0));
  check(!ScriptFailed() || ScriptQuitting());
  check(ScriptControllerBits() <= 3);
  said += "\n--\n" + std::to_string(entries) + " " + std::to_string(ScriptControllerBits()) + " " +
          std::to_string(ScriptQuitting()) + " " + ScriptFailureReason();
  ScriptFree();
  return said;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string raw(reinterpret_cast<const char *>(data), size);
  const std::string lf = fuzzlines::PlainLines(data, size);
  if (raw != lf) Load(raw);
  const std::string want = Load(lf);
  for (const std::string &variant : fuzzlines::LineEndVariants(lf)) check(Load(variant) == want);
  return 0;
}
