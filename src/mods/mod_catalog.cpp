// The catalog scan of <root>/packages/<id>/<version>/manifest.toml and the
// initialisation that brings the one Runtime to life.
#include <sys/stat.h>

#include <cstdio>

#include "mods/mod_manifest.h"
#include "mods/mod_paths.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "platform/fs.h"
#include "util/text_util.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

namespace {

// Never on disk; every catalog holds it, targeting whatever the runtime does.
Package builtin_package(const Runtime &rt) {
  Package p;
  p.builtin = true;
  p.id = kBuiltinPackageId;
  p.version = "1.0.0";
  p.name = "Developer diagnostics";
  p.author = "The DIDEDiroro runtime";
  p.description = "Local diagnostics shared by every SNES game.";
  p.targets.push_back({rt.game_id, rt.rom_sha256});
  Feature f;
  f.id = "capture";
  f.name = "Coverage Capture";
  f.group = "Developer";
  f.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  p.features.push_back(f);
  return p;
}

bool fail(std::string &error, const std::string &text) {
  error = text;
  return false;
}

bool is_directory_entry(const fs::path &path) {
  struct stat st;
  return stat(ModPaths::for_io(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_target_identity(const std::string &sha) { return valid_sha256(sha); }

// Named on standard error and kept for the launcher's Mods view.  The
// folder names are the package's own, so they are quoted like its text.
void skip_package(Runtime &runtime, const fs::path &manifest, const std::string &why) {
  Diagnostic d;
  d.code = QuotedText(manifest.string(), 1024);
  d.message = why;
  fprintf(stderr, "[mods] %s: %s; package skipped\n", d.code.c_str(), d.message.c_str());
  runtime.skipped.push_back(std::move(d));
}

}  // namespace

bool scan(Runtime &runtime, std::string &error) {
  runtime.packages.clear();
  runtime.skipped.clear();
  const fs::path packages = runtime.root / "packages";
  std::error_code ec;
  if (!ModPaths::create_directories(packages, ec)) return fail(error, "cannot create mods directory: " + ec.message());
  const std::vector<fs::path> outer = ModPaths::entries(packages, ec);
  if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
  for (const fs::path &pkg_dir : outer) {
    if (ModPaths::kind(pkg_dir, ec) != kModPathDirectory) continue;
    const std::vector<fs::path> inner = ModPaths::entries(pkg_dir, ec);
    if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
    for (const fs::path &version_dir : inner) {
      if (!is_directory_entry(version_dir)) continue;
      const fs::path manifest = version_dir / "manifest.toml";
      // A manifest.toml that is a folder, FIFO or device is no package.
      if (ModPaths::kind(manifest, ec) != kModPathFile) continue;
      // One broken package is left out, named with its file (and line, where
      // the reader knows it); every other package stays on.
      Package package;
      std::string message;
      if (!read_manifest(manifest, package, &message)) {
        skip_package(runtime, manifest, message);
        continue;
      }
      if (pkg_dir.filename().string() != package.id || version_dir.filename().string() != package.version) {
        skip_package(runtime, manifest,
                     "package directory does not match manifest (id \"" + QuotedText(package.id) + "\", version \"" +
                         QuotedText(package.version) + "\")");
        continue;
      }
      if (package.id == kBuiltinPackageId) {
        skip_package(runtime, manifest, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
        continue;
      }
      package.builtin = false;
      package.directory = version_dir;
      runtime.packages[package.id][package.version] = std::move(package);
    }
  }
  Package builtin = builtin_package(runtime);
  runtime.packages[builtin.id][builtin.version] = std::move(builtin);
  return true;
}

bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error) {
  Runtime &rt = state();
  rt = Runtime();
  rt.root = root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  auto failed = [&](const std::string &text) {
    rt.last_error = text;
    if (error) *error = text;
    return false;
  };
  if (game_id.empty() || !is_target_identity(rom_sha256)) return failed("invalid SNES mod target identity");
  std::string message;
  if (!scan(rt, message)) return failed(message);
  rt.selections.clear();
  rt.shared_paths.clear();
  if (!load_state(rt, &message)) return failed(message);
  rt.committed_selections = rt.selections;
  rt.committed_shared_paths = rt.shared_paths;
  refresh_validation();
  publish_variants(rt);
  rt.initialized = true;
  rt.last_error.clear();
  return true;
}

}  // namespace DIDEDiroro

extern "C" int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256) {
  using namespace DIDEDiroro;
  const char *name = "snes_mod_runtime_initialize_c";
  try {
    // The root is a file-system path as its bytes (an install folder whose
    // name is not UTF-8 has mods too).
    return mod_runtime_initialize(fs::path(root ? root : "mods"), game_id ? game_id : "",
                                  rom_sha256 ? rom_sha256 : "", nullptr)
               ? 1
               : 0;
  } catch (const std::exception &e) {
    mod_boundary_exception(name, e.what());
  } catch (...) {
    mod_boundary_exception(name, "unknown exception");
  }
  return 0;
}
