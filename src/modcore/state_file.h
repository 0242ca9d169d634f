// The user's selection on disk (state.toml in the mods root) and the
// initialisation that reads it back.
//
// The commit writes the file; the reader here is lenient: nothing in the
// content can fail it, lines that do not read are skipped, and selections
// of packages the catalog lacks are kept so they survive the next write.
#pragma once

#include <filesystem>
#include <string>

#include "modcore/runtime.h"

namespace OvraneMod {

using ModText::quote_toml;

// Adds the file's selections to context.selections; false only when the
// file cannot be opened as a regular file or is over its bound, with the
// reason in *why (when given: "it is a folder, not a file").
bool read_state_file(Runtime &context, const std::filesystem::path &path, std::string *why = nullptr);

// The selections in the form the commit writes them: "format_version = 1",
// the package blocks, then per feature its enabled flag, option values and
// non-empty resource paths, every value quoted; lines end in a line feed.
std::string state_file_text(const Runtime &context);

// Initialises the active context for a mods root and a target (game id, the
// verified ROM's lower-case SHA-256): reset callbacks run, everything but
// the plugin registry and reset callbacks returns to its initial state, the
// catalog is scanned, state.toml read and the selection validated.  On
// false the context's error is copied to *error when given.
bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error);

}  // namespace OvraneMod
