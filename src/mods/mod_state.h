// The user's mod selection: state.toml under the mods root, and the queries
// every other part of the mod runtime reads the selection through.
//
// state.toml shares manifest.toml's line syntax.  The writer quotes every
// string with quote_toml; the reader never fails on content (a damaged file
// loads what parses) and keeps selections of packages that are not
// installed, so they survive to the next write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_records.h"

namespace DIDEDiroro {

// --- Selection queries (none fails) ---------------------------------------

// The selection of package.id, created when missing; an empty version
// becomes the package's.
PackageSelection &package_selection(Runtime &runtime, const Package &package);
// The package in force for an id: the selected version when it is
// installed, else the greatest version text in byte order; null when no
// version is installed.  Creates nothing.
const Package *selected_package(const Runtime &runtime, const std::string &id);
std::vector<const Package *> selected_packages(const Runtime &runtime);  // id order
// That exact installed version, or null.
const Package *installed_package(const Runtime &runtime, const std::string &id, const std::string &version);
// What the launcher lists: the built-in package only while coverage capture
// is offered as a mod option or is on.
std::vector<const Package *> visible_packages(const Runtime &runtime);
// Every feature of every package in force (ids in order, features in
// manifest order).
std::vector<std::pair<const Package *, const Feature *>> selected_features(const Runtime &runtime);
// The stored choice, else the manifest default (remembered, not explicit).
// The built-in package's answer goes to coverage capture, and the result is
// then whether capture is actually on.
bool feature_enabled(Runtime &runtime, const Package &package, const Feature &feature);
// The user's value, else the option's default.
std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option);
bool resource_is_directory(const Resource &resource);

// --- state.toml -------------------------------------------------------------

// The state.toml format this version writes.  A file that says a later
// one is read as far as this version understands it and never replaced.
constexpr int64_t kStateFormatVersion = 1;

// The exact text save_state writes: `selections`, or while `temporary` the
// user's own saved_selections with the resource paths chosen meanwhile.
std::string state_text(const Runtime &runtime);
// Writes <root>/state.toml by the durable write (a temporary file of its
// own, fsync and a rename); a state.toml that already selects the same
// (whatever its comments, order or spacing) is not written again.  *error:
// "cannot write mod state: <reason>", or "state.toml is from a newer
// version (format_version N); left unchanged" for a file of a later format
// that selects otherwise; the old state.toml stays whenever the write
// fails, and no temporary file is left.
bool save_state(Runtime &runtime, std::string *error);
// Empties selections and shared_paths, then reads <root>/state.toml when it
// exists, and removes the temporary files interrupted writes left beside it
// (their writers gone; another copy's write in progress stays).  False
// ("cannot read mod state: state.toml: " and the reason) only when it
// exists but cannot be read as a regular file.  A file of a later format
// version is read all the same, with a warning on standard error.
bool load_state(Runtime &runtime, std::string *error);
// The reader over text already in memory (adds to the current selection).
// A line that is no known header and no readable key, or whose value does
// not parse, is skipped with "[mods] <name>:<line>: cannot parse '<text>';
// line ignored" on standard error; the other lines still count.  Returns
// the file's format_version (kStateFormatVersion when it gives none).
int64_t read_state_text(Runtime &runtime, const std::string &text, const std::string &name = "state.toml");

}  // namespace DIDEDiroro
