// Installing ".snesmod" archives and deleting installed package folders.
//
// An install never writes into packages/ piece by piece: the archive is
// unpacked into <root>/.staging-<n> (outside packages/, so the catalog scan
// never sees it), checked there, and moved in with one folder rename on the
// same file system.  Until that rename nothing under packages/ changes.
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_manifest.h"
#include "mods/mod_paths.h"
#include "mods/mod_runtime_local.h"
#include "platform/fs.h"
#include "util/run_stop.h"
#include "util/zip.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

namespace {

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

std::string system_text(int err) { return std::strerror(err); }

// The staging folder is only scratch: a copy that cannot be removed stays
// under the mods root, where nothing reads it.
void discard(const fs::path &folder) { platform_fs_remove_tree(ModPaths::for_io(folder).c_str(), nullptr); }

// Something exists at path, a dangling link included.
bool occupied(const fs::path &path) {
  struct stat st;
  return lstat(ModPaths::for_io(path).c_str(), &st) == 0;
}

// A new, empty folder <root>/.staging-<ns since 1970>; made here rather than
// by the extractor so a leftover folder of the same name is never reused.
bool make_staging(const fs::path &root, fs::path &staging, std::string *error) {
  std::error_code ec;
  ModPaths::create_directories(root, ec);  // a failure shows at the mkdir below
  for (int attempt = 0; attempt < 16; attempt++) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long ns = (unsigned long long)now.tv_sec * 1000000000ull + (unsigned long long)now.tv_nsec;
    staging = root / (".staging-" + std::to_string(ns + unsigned(attempt)));
    if (g_platform_fs.mkdir(ModPaths::for_io(staging).c_str(), 0755) == 0) return true;
    if (errno != EEXIST) break;
  }
  return fail(error, "cannot create staging directory: " + system_text(errno));
}

// A stop of the program (a stop signal) is heard between the steps and the
// entries of an install: it ends the install, which then publishes nothing.
const char kStopped[] = "install stopped: the program is closing";
int stop_asked() { return RunStopAsked() ? 1 : 0; }

// One plain folder name: a manifest's version becomes packages/<id>/<version>.
bool plain_component(const std::string &text) {
  return !text.empty() && text != "." && text != ".." && text.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

bool install_archive(Runtime &runtime, const fs::path &archive, std::string *id, std::string *version,
                     std::string *error, bool replace) {
  // The final "." of the file name and what follows, byte for byte: a name
  // that is only ".snesmod" has no extension.
  if (archive.filename().extension() != ".snesmod")
    return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> bytes;
  std::string message;
  if (stop_asked()) return fail(error, kStopped);
  if (!read_file(archive, bytes, &message)) return fail(error, message);
  std::vector<ovrane::mods::ZipEntry> entries;
  if (stop_asked()) return fail(error, kStopped);
  if (!ovrane::mods::parse_zip(bytes, entries, &message)) return fail(error, message);
  bool has_manifest = false;
  for (const auto &e : entries)
    if (e.name == "manifest.toml" && !e.is_directory) has_manifest = true;
  if (!has_manifest) return fail(error, "archive has no root manifest.toml");

  fs::path staging;
  if (!make_staging(runtime.root, staging, error)) return false;
  if (!ovrane::mods::extract_zip(bytes, entries, ModPaths::for_io(staging).string(), &message, stop_asked)) {
    discard(staging);
    return fail(error, stop_asked() ? kStopped : message);
  }
  bytes.clear();
  bytes.shrink_to_fit();

  const fs::path manifest = staging / "manifest.toml";
  Package package;
  if (!read_manifest(manifest, package, &message)) {
    discard(staging);
    return fail(error, message);
  }
  if (!plain_component(package.version)) {
    discard(staging);
    return fail(error, "package directory does not match manifest: " + manifest.string());
  }
  // Published, the built-in id would make every later scan fail and the
  // whole catalog unusable.
  if (package.id == kBuiltinPackageId) {
    discard(staging);
    return fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
  }

  // The last moment before anything under packages/ changes.
  if (stop_asked()) {
    discard(staging);
    return fail(error, kStopped);
  }
  const fs::path destination = runtime.root / "packages" / package.id / package.version;
  const std::string dest_io = ModPaths::for_io(destination).string();
  // With replacement the old copy is moved aside, not deleted, until the
  // new one is in place: a failed rename must not lose what was installed.
  fs::path aside;
  if (occupied(destination)) {
    if (!replace) {
      discard(staging);
      return fail(error, package.id + " " + package.version + " is already installed");
    }
    aside = staging.string() + ".old";
    if (g_platform_fs.rename_dir(dest_io.c_str(), ModPaths::for_io(aside).c_str()) != 0) {
      const int err = errno;
      discard(staging);
      return fail(error, "cannot replace the installed package: " + system_text(err));
    }
  }
  std::error_code ec;
  int err = 0;
  if (!ModPaths::create_directories(destination.parent_path(), ec)) err = ec.value() ? ec.value() : EIO;
  else if (g_platform_fs.rename_dir(ModPaths::for_io(staging).c_str(), dest_io.c_str()) != 0) err = errno;
  if (err) {
    if (!aside.empty()) g_platform_fs.rename_dir(ModPaths::for_io(aside).c_str(), dest_io.c_str());
    discard(staging);
    return fail(error, "cannot publish installed package: " + system_text(err));
  }
  if (!aside.empty()) discard(aside);
  if (id) *id = package.id;
  if (version) *version = package.version;
  return true;
}

bool remove_package_directory(const fs::path &directory) {
  int err = 0;
  const long removed = platform_fs_remove_tree(ModPaths::for_io(directory).c_str(), &err);
  return removed > 0 && err == 0;
}

}  // namespace DIDEDiroro
