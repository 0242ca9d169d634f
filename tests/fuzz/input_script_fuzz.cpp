// libFuzzer target for the --input-script reader of headless capture: any
// bytes load without a fault, or fail with the line named, and the pads
// only ever hold button bits; and how the file ends its lines, or a
// byte-order mark before them, changes nothing: the same lines with LF,
// CR LF or a lone CR, with or without the mark, hold the same buttons from
// the same frames, or fail alike, saying the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "diagnostics/headless_capture.h"
#include "host/host_args.h"
#include "line_ends.h"

namespace {

using fuzzlines::check;

// The frames worth looking at: every number the text holds (a line's frame
// is one of them), the frame before each, and the first and last; enough
// of them to keep each run quick.
std::set<uint32_t> Frames(const std::string &text) {
  constexpr size_t kMost = 512;
  std::set<uint32_t> frames = {0, 0xFFFFFFFFu};
  uint64_t n = 0;
  bool digits = false;
  for (char c : text + " ") {
    if (c >= '0' && c <= '9') {
      n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), 0xFFFFFFFFu);
      digits = true;
      continue;
    }
    if (digits && frames.size() < kMost) {
      frames.insert(uint32_t(n));
      if (n) frames.insert(uint32_t(n - 1));
    }
    n = 0;
    digits = false;
  }
  return frames;
}

// What configuring with bytes as the script comes to: whether it failed,
// what it said, and the four pads at each of frames.
std::string Load(const std::string &bytes, const std::set<uint32_t> &frames) {
  const std::string &path = fuzzlines::Path();
  fuzzlines::Write(bytes);
  SnesHostArgs args = {};
  args.capture_from = args.capture_to = args.exit_at_frame = -1;
  args.capture_every = 1;
  args.input_script = path.c_str();
  HeadlessCapture_ResetForTests();
  std::string said = fuzzlines::Said([&] { check(!HeadlessCapture_Configure(&args)); });
  said += HeadlessCapture_Failed() ? "\n--\nfailed" : "\n--\nread";
  if (!HeadlessCapture_Failed()) {
    for (uint32_t frame : frames) {
      said += "\n" + std::to_string(frame);
      for (int pad = 0; pad < 4; pad++) {
        const uint16_t mask = HeadlessCapture_Pad(pad, frame);
        check((mask & ~0xFFFu) == 0);
        said += " " + std::to_string(mask);
      }
      check(HeadlessCapture_Pad(4, frame) == 0);
    }
  }
  HeadlessCapture_Finish();
  HeadlessCapture_ResetForTests();
  return said;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Capture stays off: the script alone is read.
  unsetenv("DIDEDIRORO_CAPTURE_OUT");
  unsetenv("DIDEDIRORO_CAPTURE_WAV");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string raw(reinterpret_cast<const char *>(data), size);
  const std::string lf = fuzzlines::PlainLines(data, size);
  if (raw != lf) Load(raw, Frames(raw));
  const std::set<uint32_t> frames = Frames(lf);
  const std::string want = Load(lf, frames);
  for (const std::string &variant : fuzzlines::LineEndVariants(lf)) check(Load(variant, frames) == want);
  return 0;
}
