// Helpers of the other consoles' binding-file tests: files in a fresh
// folder per test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bindings/bindings_fixture.h"
#include "support/test_support.h"

namespace constest {

inline void Put(const std::string &path, const std::string &text) {
  ASSERT_TRUE(skvtest::WriteFileBytes(path, text.data(), text.size()));
}

inline bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

inline std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace constest
