// A memory save stream for tests: saves into or loads from a byte vector and
// records the length and stream position of every copy, so a test can check
// a chip's section sizes, order and bytes as well as a round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/saveload.h"

namespace skvtest {

struct RecordingStream {
  SaveLoadInfo base;
  std::vector<uint8_t> *bytes;
  size_t pos;
  bool saving;
  std::vector<size_t> sizes;
  std::vector<size_t> positions;  // where each copy began
  bool overrun = false;  // a load asked for more bytes than were saved
};

inline void RecordingCopy(SaveLoadInfo *sli, void *ptr, size_t len) {
  auto *s = reinterpret_cast<RecordingStream *>(sli);
  s->sizes.push_back(len);
  s->positions.push_back(s->pos);
  if (s->saving) {
    const uint8_t *p = static_cast<const uint8_t *>(ptr);
    s->bytes->insert(s->bytes->end(), p, p + len);
  } else if (s->pos + len > s->bytes->size()) {
    s->overrun = true;
    return;
  } else {
    std::memcpy(ptr, s->bytes->data() + s->pos, len);
  }
  s->pos += len;
}

inline RecordingStream SavingStream(std::vector<uint8_t> &bytes) {
  return RecordingStream{{RecordingCopy, nullptr}, &bytes, 0, true, {}, {}};
}
inline RecordingStream LoadingStream(std::vector<uint8_t> &bytes) {
  return RecordingStream{{RecordingCopy, nullptr}, &bytes, 0, false, {}, {}};
}

}  // namespace skvtest
