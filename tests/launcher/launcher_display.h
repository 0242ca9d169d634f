// Base of the launcher's window tests: each test gets its own Xvfb with
// Mesa's software GL (skipped when Xvfb is not installed).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../host/xvfb_display.h"

namespace skvtest {

class LauncherGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb;
    if (!XvfbDisplay::Installed(&xvfb)) GTEST_SKIP() << "Xvfb is not installed";
    std::string error;
    ASSERT_TRUE(display_.Start(&error)) << error;
  }
  void TearDown() override { display_.Stop(); }

  SoftwareGlDisplay display_;
};

}  // namespace skvtest
