// libFuzzer target for the start list's file checks: the replay chunk walk
// over any bytes (the file size as given and a wrong one), the state and
// thumbnail headers and the replay name form.  An accepted replay must
// describe a thumbnail inside the bytes it was given and a terminated title
// of printable bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "consoles/start_list.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ReplayInfo info;
  memset(&info, 0xA5, sizeof info);
  if (psx_replay_parse(data, size, size, &info)) {
    check(info.records >= 1 && info.records <= 1000000);
    const size_t title = strnlen(info.title, sizeof info.title);
    check(title < sizeof info.title);
    for (size_t i = 0; i < title; ++i) check(uint8_t(info.title[i]) >= 0x20 && info.title[i] != 0x7F);
    if (info.thumbnail_offset) {
      check(info.thumbnail_width >= 1 && info.thumbnail_width <= 256);
      check(info.thumbnail_height >= 1 && info.thumbnail_height <= 256);
      check(uint64_t(info.thumbnail_offset) + uint64_t(info.thumbnail_width) * info.thumbnail_height * 4 <= size);
    }
  }
  // The same bytes as the head of a longer file (the records unread).
  psx_replay_parse(data, size, uint64_t(size) + 12, &info);
  uint32_t hash = 0;
  psx_state_header_ok(data, size, &hash);
  int w = 0, h = 0;
  if (psx_thumb_header_ok(data, size, size, &w, &h)) check(uint64_t(w) * h * 4 + 12 <= size);
  const std::string name(reinterpret_cast<const char *>(data), size);
  psx_replay_name_ok(name.c_str());
  return 0;
}
