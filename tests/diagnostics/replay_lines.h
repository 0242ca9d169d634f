// The replay tests read replay files line by line.
#pragma once

#include <string>
#include <vector>

namespace replaytest {

// The lines of text without their line feeds; a last line without one counts.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

}  // namespace replaytest
