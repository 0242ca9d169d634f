// Shared fixtures of the generic mod core tests: manifest text, package
// trees on disk and an active context.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "modcore/manifest.h"
#include "modcore/modcore.h"
#include "modcore/runtime.h"
#include "support/test_support.h"
#include "util/digest.h"
#include "util/mod_text.h"

namespace coretest {

namespace fs = std::filesystem;

inline const std::string kRomSha(64, 'a');
inline const std::string kOtherSha(64, 'b');

// A valid manifest head: package keys (lines 1-4), one target (5-7) and
// feature "main" (8-10); a body starts on line 11.
inline std::string Head(const std::string &id = "pkg", const std::string &version = "1.0",
                        const std::string &game = "game", const std::string &sha = kRomSha) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package\"\n" +
         "[[target]]\ngame_id = \"" + game + "\"\nrom_sha256 = \"" + sha + "\"\n" +
         "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

inline void WriteText(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Reads manifest text through a file, as every caller does.
inline bool ReadManifestText(const std::string &text, OvraneMod::Package &package, std::string &error) {
  skvtest::TempDir dir;
  const fs::path path = fs::path(dir.path()) / "manifest.toml";
  WriteText(path, text);
  return OvraneMod::read_manifest(path, package, &error);
}

// Installs manifest text as <root>/packages/<id>/<version>/manifest.toml.
inline fs::path InstallPackage(const fs::path &root, const std::string &id, const std::string &version,
                               const std::string &text) {
  const fs::path dir = root / "packages" / id / version;
  WriteText(dir / "manifest.toml", text);
  return dir;
}

// SHA-256 of text as 64 lower-case hex digits.
inline std::string Sha256Hex(const std::string &bytes) {
  uint8_t d[32];
  ovmod_sha256_compute(bytes.data(), bytes.size(), d);
  return ModText::hex_lower(d, 32);
}

// A ROM image on disk whose digest the test's manifests target.
struct RomFile {
  fs::path path;
  std::string sha;
  explicit RomFile(const fs::path &dir, const std::string &bytes = "original image") {
    path = dir / "game.sfc";
    WriteText(path, bytes);
    sha = Sha256Hex(bytes);
  }
};

// A context made active for the test's lifetime (state() works), restored
// to the thread's previous one afterwards.
class ActiveContext {
 public:
  ActiveContext() : handle_(ovmod_create()), saved_(OvraneMod::active_runtime) {
    OvraneMod::active_runtime = &rt();
  }
  ~ActiveContext() {
    OvraneMod::active_runtime = saved_;
    ovmod_destroy(handle_);
  }
  ActiveContext(const ActiveContext &) = delete;
  ActiveContext &operator=(const ActiveContext &) = delete;
  ovmod_context *handle() const { return handle_; }
  OvraneMod::Runtime &rt() const { return OvraneMod::context_runtime(handle_); }

 private:
  ovmod_context *handle_;
  OvraneMod::Runtime *saved_;
};

}  // namespace coretest
