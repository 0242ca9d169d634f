// Archive install.  Reading and listing touch nothing on disk; only once
// the staging folder exists does a failure have anything to clean up.
#include "modcore/install.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "modcore/catalog.h"
#include "modcore/files.h"
#include "modcore/validate.h"
#include "platform/fs.h"
#include "util/run_stop.h"
#include "util/zip.h"

namespace OvraneMod {

namespace fs = std::filesystem;

namespace {

bool fail(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

// The whole archive, at most kMaxArchiveBytes; false with *error set.
bool read_archive(const fs::path &archive, std::vector<uint8_t> &bytes, std::string *error) {
  const std::string name = path_to_utf8(archive);
  // Through the bounded reader: a FIFO cannot stall the install, and a
  // folder or a file over the bound is refused before a byte is read.
  std::string reason;
  if (platform_fs_read_bytes(archive.c_str(), kMaxArchiveBytes, "a mod archive", &bytes, &reason)) return true;
  if (errno == EFBIG) return fail(error, "archive is too large");
  return fail(error, (errno == EIO ? "cannot read " : "cannot open ") + name);
}

// Removes the staging folder unless it was published, also when a failure
// passes through as an exception.  A link in its place is not ours to follow.
struct Staging {
  fs::path root;
  fs::path path;
  bool armed = false;
  ~Staging() {
    if (!armed || is_link(path) || !inside(root, path)) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A stop of the program (a stop signal) is heard between the steps and the
// entries of an install: it ends the install, which then publishes nothing.
const char kStopped[] = "install stopped: the program is closing";
int stop_asked() { return RunStopAsked() ? 1 : 0; }

}  // namespace

bool install_archive(Runtime &context, const fs::path &archive, std::string *id, std::string *version,
                     std::string *error) {
  // The exact extension (from the name's last '.', so ".ovmod" alone has
  // it too), before anything is opened.
  const std::string file_name = archive.filename().string();
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || file_name.compare(dot, std::string::npos, ".ovmod") != 0)
    return fail(error, "Ovrane mod archives must use the .ovmod extension");
  std::vector<uint8_t> bytes;
  if (stop_asked()) return fail(error, kStopped);
  if (!read_archive(archive, bytes, error)) return false;
  std::vector<ZipEntry> entries;
  if (stop_asked()) return fail(error, kStopped);
  if (!ovrane::mods::parse_zip(bytes, entries, error)) return false;
  bool has_manifest = false;
  for (const ZipEntry &e : entries)
    if (!e.is_directory && e.name == "manifest.toml") has_manifest = true;
  if (!has_manifest) return fail(error, "archive has no root manifest.toml");

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  Staging staging;
  staging.root = context.root;
  staging.path = context.root / (".staging-" + std::to_string(std::chrono::nanoseconds(now).count()));
  // mkdir(2) fails on an existing entry: two installs never share a folder.
  if (!inside(context.root, staging.path) || g_platform_fs.mkdir(staging.path.c_str(), 0755) != 0)
    return fail(error, "cannot create a private staging directory");
  staging.armed = true;

  if (!ovrane::mods::extract_zip(bytes, entries, path_to_utf8(staging.path), error, stop_asked)) {
    if (stop_asked()) *error = kStopped;
    return false;
  }
  Package package;
  if (!read_manifest(staging.path / "manifest.toml", package, error)) return false;
  // The last moment before anything under packages/ changes.
  if (stop_asked()) return fail(error, kStopped);

  const fs::path catalog = context.root / "packages";
  const fs::path package_dir = catalog / package.id;
  const fs::path destination = package_dir / package.version;
  if (is_link(catalog) || is_link(package_dir) || !inside(catalog, destination))
    return fail(error, "package destination escapes the catalog");
  std::error_code ec;
  if (fs::exists(destination, ec)) return fail(error, package.id + " " + package.version + " is already installed");

  fs::create_directories(catalog, ec);
  if (ec) return fail(error, "cannot publish installed package: " + ec.message());
  if (g_platform_fs.mkdir(package_dir.c_str(), 0755) != 0 && errno != EEXIST)
    return fail(error, "cannot publish installed package: " + system_text(errno));
  // Never replacing: rename(2) would silently take the place of an empty
  // folder that appeared at the destination meanwhile.
  if (!platform_fs_move(staging.path.c_str(), destination.c_str(), 0))
    return fail(error, "cannot publish installed package: " + system_text(errno));
  staging.armed = false;
  if (id) *id = package.id;
  if (version) *version = package.version;
  return true;
}

int internal_mod_install_archive(const char *archive_path) {
  Runtime &context = state();
  if (!context.initialized || !archive_path) return 0;
  const fs::path archive = path_from_utf8(archive_path);
  std::string id, version;
  if (!install_archive(context, archive, &id, &version, &context.error)) return 0;
  if (!scan(context, &context.error)) return 0;
  context.selections[id].version = version;
  context.working = validate(context);
  context.error.clear();
  return 1;
}

}  // namespace OvraneMod
