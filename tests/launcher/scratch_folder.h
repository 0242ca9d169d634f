// A scratch folder that is also the working directory and the executable's
// folder for one test, so ROM cache files that other tests write beside the
// test executable are never read at construction.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/test_support.h"

class ScratchFolder {
 public:
  ScratchFolder() {
    char here[4096];
    if (getcwd(here, sizeof here)) old_ = here;
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    exe_ = dir_.file("bin/game");
    plat_set_exe_path_override(exe_.c_str());
  }
  ~ScratchFolder() {
    plat_set_exe_path_override(nullptr);
    if (!old_.empty()) EXPECT_EQ(chdir(old_.c_str()), 0);
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  // Writes a file (its folders created) and returns its path.
  template <typename Bytes>
  std::string put(const std::string &name, const Bytes &bytes) const {
    std::string path = dir_.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(skvtest::WriteFileBytes(path, bytes.data(), bytes.size()));
    return path;
  }
  std::string path(const std::string &name) const { return dir_.file(name); }

 private:
  skvtest::TempDir dir_;
  std::string old_, exe_;
};
