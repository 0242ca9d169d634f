// A host engine for plan tests: named byte regions, a log of every
// callback, and failures on command.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "modcore/modcore.h"
#include "util/mod_text.h"

namespace coretest {

using Bytes = std::vector<uint8_t>;

struct FakeEngine {
  std::map<std::string, Bytes> regions;
  std::vector<std::string> log;
  bool fail_begin = false;
  std::set<int> fail_writes;  // 1-based numbers of write calls that fail
  int fail_claim = 0;         // 1-based number of the claim that fails
  int writes = 0, claims = 0;

  static FakeEngine &of(void *user) { return *static_cast<FakeEngine *>(user); }
  static std::string hex(const uint8_t *b, uint64_t n) { return ModText::hex_lower(b, size_t(n)); }
  static int begin(void *user) {
    of(user).log.push_back("begin");
    return of(user).fail_begin ? 0 : 1;
  }
  static int read(void *user, const char *region, uint64_t address, uint8_t *out, uint64_t length) {
    FakeEngine &e = of(user);
    e.log.push_back("read " + std::string(region) + "@" + std::to_string(address));
    auto it = e.regions.find(region);
    if (it == e.regions.end() || address + length > it->second.size()) return 0;
    memcpy(out, it->second.data() + address, size_t(length));
    return 1;
  }
  static int write(void *user, const char *region, uint64_t address, const uint8_t *bytes, uint64_t length) {
    FakeEngine &e = of(user);
    e.log.push_back("write " + std::string(region) + "@" + std::to_string(address) + " " + hex(bytes, length));
    if (e.fail_writes.count(++e.writes)) return 0;
    auto it = e.regions.find(region);
    if (it == e.regions.end() || address + length > it->second.size()) return 0;
    memcpy(it->second.data() + address, bytes, size_t(length));
    return 1;
  }
  static int claim(void *user, const char *hook) {
    FakeEngine &e = of(user);
    e.log.push_back("claim " + std::string(hook));
    return ++e.claims == e.fail_claim ? 0 : 1;
  }
  static void end(void *user, int keep) { of(user).log.push_back("end " + std::to_string(keep)); }

  ovmod_engine table(const char *game, const char *sha) {
    return ovmod_engine{this, game, sha, begin, read, write, claim, end};
  }
};

}  // namespace coretest
