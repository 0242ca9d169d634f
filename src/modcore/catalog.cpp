/*
 * Rebuilds the package map from disk and answers which installed version applies. A scan prepares
 * the root and catalog folders, then walks two levels with the same folder visitor, package and
 * then version, and hands each version folder to the manifest step. A refusal at any level writes
 * the error text and returns false up through both visitors, which ends the walk. Lookups read the
 * map the scan filled, together with the selections it left alone.
 */
#include "modcore/catalog.h"

#include <system_error>

#include "modcore/files.h"

namespace OvraneMod {

namespace fs = std::filesystem;

bool inside(const fs::path &base, const fs::path &candidate) {
  std::error_code ec;
  const fs::path b = fs::canonical(base, ec);
  if (ec) return false;
  const fs::path c = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  // A candidate outside base gives a path starting with "..", and base itself gives "."; both are
  // refused. The comparison is by path component, so base /m does not accept /mods.
  const fs::path rel = c.lexically_relative(b);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

const Package *selected_package(const Runtime &context, const std::string &package_id) {
  const auto pkg = context.packages.find(package_id);
  if (pkg == context.packages.end() || pkg->second.empty()) return nullptr;
  const auto sel = context.selections.find(package_id);
  // A selection naming a version that is not installed falls through to the default below.
  if (sel != context.selections.end() && !sel->second.version.empty()) {
    const auto v = pkg->second.find(sel->second.version);
    if (v != pkg->second.end()) return &v->second;
  }
  // The map is ordered by version text, so its last entry is the greatest: "9.0" beats "10.0".
  return &pkg->second.rbegin()->second;
}

static bool fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

// visit(folder) for every folder listed in dir, in the system's order; a
// link of any kind refuses the scan with link_message, other entries are
// skipped.  Listing steps that fail after dir is open throw (the iterator's
// increment and entry type); the entry point turns that into the error text.
template <class Visit>
static bool each_folder(const fs::path &dir, const char *link_message, std::string *error, Visit visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
  for (; it != fs::directory_iterator(); ++it) {
    // Tested before is_directory, which follows links and would accept a link to a folder.
    if (is_link(it->path())) return fail(error, link_message);
    if (it->is_directory() && !visit(it->path())) return false;
  }
  return true;
}

// One version folder; one without a regular manifest.toml is skipped.
static bool scan_version(Runtime &context, const fs::path &package_dir, const fs::path &version_dir,
                         std::string *error) {
  const fs::path manifest = version_dir / "manifest.toml";
  if (is_link(manifest)) return fail(error, "manifest cannot be a link");
  std::error_code ec;
  if (!fs::is_regular_file(manifest, ec)) return true;
  Package package;
  if (!read_manifest(manifest, package, error)) return false;
  if (package_dir.filename().string() != package.id || version_dir.filename().string() != package.version)
    return fail(error, "package directory does not match manifest: " + path_to_utf8(manifest));
  package.directory = version_dir;
  // Copied first, because the move below may leave the package's own strings empty.
  const std::string id = package.id, version = package.version;
  context.packages[id][version] = std::move(package);
  return true;
}

bool scan(Runtime &context, std::string *error) {
  context.packages.clear();
  const fs::path catalog = context.root / "packages";
  std::error_code ec;
  fs::create_directories(context.root, ec);
  if (ec) return fail(error, "cannot create mods root: " + ec.message());
  // Checked before the folder is created, so that nothing is made through a link.
  if (is_link(catalog) || !inside(context.root, catalog))
    return fail(error, "package catalog must be inside the mods directory");
  fs::create_directory(catalog, ec);
  if (ec) return fail(error, "cannot create mods directory: " + ec.message());
  return each_folder(catalog, "package directories cannot be links", error, [&](const fs::path &package_dir) {
    return each_folder(package_dir, "package versions cannot be links", error, [&](const fs::path &version_dir) {
      return scan_version(context, package_dir, version_dir, error);
    });
  });
}

}  // namespace OvraneMod
