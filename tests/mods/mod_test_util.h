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
