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
  const fs::path rel = c.lexically_relative(b);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

const Package *selected_package(const Runtime &context, const std::string &package_id) {
  const auto pkg = context.packages.find(package_id);
  if (pkg == context.packages.end() || pkg->second.empty()) return nullptr;
  const auto sel = context.selections.find(package_id);
  if (sel != context.selections.end() && !sel->second.version.empty()) {
    const auto v = pkg->second.find(sel->second.version);
    if (v != pkg->second.end()) return &v->second;
  }
  return &pkg->second.rbegin()->second;
}

static bool fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

// One package folder's versions.  Listing steps that fail after the folder
// is open throw (directory_iterator's increment); the entry turns that into
// the error text.
static bool scan_package(Runtime &context, const fs::path &package_dir, std::string *error) {
  std::error_code ec;
  fs::directory_iterator it(package_dir, ec);
  if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
  for (; it != fs::directory_iterator(); ++it) {
    const fs::path version_dir = it->path();
    if (is_link(version_dir)) return fail(error, "package versions cannot be links");
    if (!it->is_directory()) continue;
    const fs::path manifest = version_dir / "manifest.toml";
    if (is_link(manifest)) return fail(error, "manifest cannot be a link");
    if (!fs::is_regular_file(manifest, ec)) continue;
    Package package;
    if (!read_manifest(manifest, package, error)) return false;
    if (package_dir.filename().string() != package.id || version_dir.filename().string() != package.version)
      return fail(error, "package directory does not match manifest: " + path_to_utf8(manifest));
    package.directory = version_dir;
    const std::string id = package.id, version = package.version;
    context.packages[id][version] = std::move(package);
  }
  return true;
}

bool scan(Runtime &context, std::string *error) {
  context.packages.clear();
  const fs::path catalog = context.root / "packages";
  std::error_code ec;
  fs::create_directories(context.root, ec);
  if (ec) return fail(error, "cannot create mods root: " + ec.message());
  if (is_link(catalog) || !inside(context.root, catalog))
    return fail(error, "package catalog must be inside the mods directory");
  fs::create_directory(catalog, ec);
  if (ec) return fail(error, "cannot create mods directory: " + ec.message());
  fs::directory_iterator it(catalog, ec);
  if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
  for (; it != fs::directory_iterator(); ++it) {
    const fs::path package_dir = it->path();
    if (is_link(package_dir)) return fail(error, "package directories cannot be links");
    if (!it->is_directory()) continue;
    if (!scan_package(context, package_dir, error)) return false;
  }
  return true;
}

}  // namespace OvraneMod
