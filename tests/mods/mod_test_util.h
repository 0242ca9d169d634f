// Shared fixtures of the mod runtime tests: manifest text and packages.
#pragma once

#include <string>

#include "mods/mod_manifest.h"
#include "mods/mod_records.h"

namespace modtest {

inline const std::string kSha(64, 'a');

// A complete, valid manifest head: package keys, one target, feature "main".
inline std::string Head(const std::string &top_extra = "") {
  return "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"Package\"\n" + top_extra +
         "[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + kSha + "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

// A package as the manifest reader would leave it.
inline DIDEDiroro::Package MakePackage(const std::string &id, const std::string &version,
                                       const std::string &body = "") {
  DIDEDiroro::Package p;
  std::string error;
  std::string text = Head() + body;
  text.replace(text.find("\"pkg\""), 5, "\"" + id + "\"");
  text.replace(text.find("\"1.0\""), 5, "\"" + version + "\"");
  if (!DIDEDiroro::read_manifest_text(text, p, &error)) p.id.clear();
  return p;
}

}  // namespace modtest

// --- A temporary mods root with packages written as manifests -----------------
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "mods/mod_runtime.h"
#include "support/test_support.h"

namespace modtest {

// A manifest of package `id`@`version` targeting game "game" and kSha, with
// `body` after the head (features, resources, plugins, ...).
inline std::string Manifest(const std::string &id, const std::string &version, const std::string &body,
                            const std::string &game = "game") {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         " pack\"\n[[target]]\ngame_id = \"" + game + "\"\nrom_sha256 = \"" + kSha + "\"\n" + body;
}

inline std::string FeatureText(const std::string &id, const std::string &extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " feature\"\n" + extra;
}

// Every path below `dir` with its kind and, for small regular files, its
// bytes: equal snapshots mean nothing was created, removed or changed.
inline std::map<std::string, std::string> Snapshot(const std::string &dir) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode & S_IFMT) + ":" + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) what += ":" + skvtest::ReadText(it->path());
    if (S_ISLNK(st.st_mode)) it.disable_recursion_pending();
    out[it->path().string()] = what;
  }
  return out;
}

inline void WriteText(const std::string &path, const std::string &text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ModsRoot {
 public:
  const std::string &path() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  // packages/<id>/<version>/manifest.toml
  void Add(const std::string &id, const std::string &version, const std::string &body,
           const std::string &game = "game") {
    WriteText(PackageDir(id, version) + "/manifest.toml", Manifest(id, version, body, game));
  }
  std::string PackageDir(const std::string &id, const std::string &version) const {
    return dir_.file("packages/" + id + "/" + version);
  }
  // Initialises the runtime here; a failure carries the runtime's text.
  ::testing::AssertionResult Init(std::string *error = nullptr) {
    std::string text;
    if (DIDEDiroro::mod_runtime_initialize(dir_.path(), "game", kSha, &text)) return ::testing::AssertionSuccess();
    if (error) *error = text;
    return ::testing::AssertionFailure() << text;
  }

 private:
  skvtest::TempDir dir_;
};

}  // namespace modtest
