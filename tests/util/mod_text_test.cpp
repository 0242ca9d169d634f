#include <gtest/gtest.h>

#include <string>

#include "util/mod_text.h"

namespace {

// Manifests copy a double quote that no backslash escapes; the translation
// table's strings refuse it.  Everything else about the two forms agrees.
TEST(ModText, QuotedStringsOfManifestsAndTables) {
  struct Case {
    const char *text;
    const char *manifest;  // nullptr: refused
    const char *table;
  } cases[] = {
      {"\"a\"b\"", "a\"b", nullptr},
      {"\"\"\"", "\"", nullptr},
      {"\"a\\\"b\"", "a\"b", "a\"b"},
      {" \"x\\t\" ", "x\t", "x\t"},
      {"\"\"", "", ""},
      {"\"a\\x\"", nullptr, nullptr},
      {"\"ab\\\"", nullptr, nullptr},
      {"\"", nullptr, nullptr},
      {"'a'", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    std::string manifest = "unchanged", table = "unchanged";
    EXPECT_EQ(ModText::parse_string(c.text, manifest), c.manifest != nullptr) << c.text;
    EXPECT_EQ(ModText::parse_string_all_escaped(c.text, table), c.table != nullptr) << c.text;
    EXPECT_EQ(manifest, c.manifest ? c.manifest : "unchanged") << c.text;
    EXPECT_EQ(table, c.table ? c.table : "unchanged") << c.text;
  }
}

}  // namespace
