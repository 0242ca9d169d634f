// Validation of the mod selection and of the files it names, the lookups it
// is built from, and the two rules that keep the selection consistent while
// the user edits it.
//
// Validation only reads the selection (apart from coverage capture following
// the built-in feature and a per-feature path moving under its shared key the
// first time that key is asked for) and never refuses an edit: every problem
// becomes a finding; the commit refuses play while the verdict is false.
//
// The file-hash memo (path -> size, last-write time, digest, and the last
// wrong-ROM explanation) lives for the process, so repeated validations after
// every launcher edit read an unchanged file once.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mods/mod_records.h"

namespace DIDEDiroro {

struct ValidationResult {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;  // in the order found
  std::vector<ResolvedPlugin> plugins;  // byte order of plugin id
};

// The enabled features of every package in force, checked for target,
// requirements, distinct options, required resources and plugins.
ValidationResult validate(Runtime &runtime);
// validate() on the runtime into valid, diagnostics and plugins (the
// committed fields stay).
void refresh_validation();

// `path` is the selected path text (may be empty); *message, when given,
// always receives a status sentence, also on success.
bool validate_resource_file(const Resource &resource, const std::string &path, std::string *message);

// The selected path, empty when nothing is selected; a shared key's path is
// looked for in every package the first time the key is asked for.
std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature,
                          const Resource &resource);

// The first record of the package in manifest order, or null.  Options and
// resources match on their feature and their id.
const Feature *find_feature(const Package &package, const std::string &feature);
const Option *find_option(const Package &package, const std::string &feature, const std::string &option);
const Resource *find_resource(const Package &package, const std::string &feature, const std::string &resource);

// Every feature of the versions in force by package and feature id, built
// once for a walk that resolves many references (validation, the orphan
// rule, the Mods view's rows): each lookup then costs a map's, where a
// scan of the package would make the walk grow with the square of its
// features.  Valid while the runtime's packages and selected versions stay
// as they were.
class FeatureIndex {
 public:
  explicit FeatureIndex(const Runtime &runtime);
  // What find_requirement answers.
  std::pair<const Package *, const Feature *> find(const std::string &reference) const;

 private:
  std::unordered_map<std::string, std::pair<const Package *, const Feature *>> by_key_;
};

// "package/feature" (or one text naming both) in the selected versions.
std::pair<const Package *, const Feature *> find_requirement(const Runtime &runtime, const std::string &reference);
std::string requirement_label(const Runtime &runtime, const std::string &reference);
// The same through an index of the runtime.
std::string requirement_label(const FeatureIndex &index, const std::string &reference);

// Switches the feature on with what it requires (17 levels deep from depth
// 0) and switches off features that claim one of its plugins.
void enable_with_requirements(Runtime &runtime, const Package &package, const Feature &feature, int depth);
// Switches off every enabled feature a requirement of which is off, and
// then every feature that requires one switched off, in one walk over the
// features and their requirements.
void drop_orphaned_dependents(Runtime &runtime);

// Sets a feature's selection explicitly (the built-in package's goes to
// coverage capture as well).
void set_feature_enabled(Runtime &runtime, const Package &package, const Feature &feature, bool on);

}  // namespace DIDEDiroro
