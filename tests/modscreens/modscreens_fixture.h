// Shared pieces of the rebuild driver and toolchain tests: an environment
// guard, small executable scripts and toolchain pack folders.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modscreens/codegen_host.h"
#include "modscreens/toolchain.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace mstest {

// Every variable the driver reads or sets, restored when the guard dies so
// one test's activation never leaks into the next.
class EnvGuard {
 public:
  EnvGuard() {
    for (const char *n : kNames) {
      const char *v = getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
    for (const char *n : kNames)
      if (std::string(n) != "PATH") unsetenv(n);
    codegen_reset();
  }
  ~EnvGuard() {
    for (auto &[n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
    codegen_reset();
    toolchain_restore_release();
    plat_set_exe_path_override(nullptr);
  }

 private:
  static constexpr const char *kNames[] = {
      "PATH", "OSTRIN_TOOLCHAIN_DIR", "OSTRIN_TOOLCHAIN_CACHE", "OSTRIN_DATA_HOME", "LOCALAPPDATA", "XDG_DATA_HOME",
      "HOME", "CMAKE", "PYTHON", "CC", "CXX", "SDL3_DIR", "ZLIB_ROOT", "PYTHONNOUSERSITE", "DIDEDIRORO_PROJECT_ROOT",
      "DIDEDIRORO_BUILD_DIR", "DIDEDIRORO_FORCE_SETUP", "STAND_IN_EMIT", "STAND_IN_EXIT", "STAND_IN_GEN_SOURCE",
      "STAND_IN_CURL_MODE", "STAND_IN_CURL_FILE"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void MakeDirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

inline void WriteText(const std::string &path, const std::string &text, bool executable = false) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
  skvtest::WriteFileBytes(path, text.data(), text.size());
  if (executable) chmod(path.c_str(), 0755);
}

// A pack folder: bin/cmake, bin/clang, bin/clang++ and optionally the
// Python interpreter, each a small script.
inline void MakePack(const std::string &dir, bool python = true, const std::string &version = "") {
  for (const char *tool : {"bin/cmake", "bin/clang", "bin/clang++"}) WriteText(dir + "/" + tool, "#!/bin/sh\n", true);
  if (python) WriteText(dir + "/python/bin/python3", "#!/bin/sh\n", true);
  if (!version.empty()) WriteText(dir + "/ostrin-toolchain.json", "{\"version\":\"" + version + "\"}");
}

}  // namespace mstest
