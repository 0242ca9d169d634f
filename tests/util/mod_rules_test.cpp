#include <gtest/gtest.h>

#include "util/mod_rules.h"

namespace {

// The shared id rule is the mod runtime's as it stands: Windows device names
// pass it (the generic mod core refuses them on top, tested with its reader).
TEST(ModRules, SharedIdRuleLetsDeviceNamesPass) {
  for (const char *id : {"con", "nul.txt", "com1", "lpt9.x", "aux"}) EXPECT_TRUE(ModRules::valid_id(id)) << id;
}

}  // namespace
