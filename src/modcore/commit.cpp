// Commit.  Sections: identity framing; the content identity of a path; the
// active-mods identity stream; publishing state.toml; the commit itself.
#include "modcore/commit.h"

#include <errno.h>
#include <fcntl.h>

#include <cstring>
#include <map>
#include <system_error>

#include "modcore/catalog.h"
#include "modcore/files.h"
#include "modcore/state_file.h"
#include "modcore/validate.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "platform/process.h"
#include "util/digest.h"
#include "util/player_file.h"

namespace OvraneMod {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Framing
// ---------------------------------------------------------------------------

void identity_bytes(IdentityStream &stream, const uint8_t *bytes, uint64_t count) {
  for (int i = 0; i < 8; i++) stream.push_back(uint8_t(count >> (8 * i)));
  stream.insert(stream.end(), bytes, bytes + count);
}

void identity_text(IdentityStream &stream, const std::string &text) {
  identity_bytes(stream, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// ---------------------------------------------------------------------------
// Content identity
// ---------------------------------------------------------------------------

namespace {

constexpr int kMaxFolderEntries = 4096;  // files and folders together
constexpr int kMaxFolderDepth = 16;      // an entry directly inside has depth 0
constexpr uintmax_t kMaxFolderBytes = 268435456;

const char kContentRefused[] = "Active mod contents are linked, unsupported, unreadable or exceed package limits";

bool refuse(std::string *error_out, const std::string &message) {
  if (error_out) *error_out = message;
  return false;
}

bool append_file_hash(const fs::path &file, IdentityStream &stream, std::string *error_out) {
  std::string hex;
  if (!sha256_file(file, hex, error_out)) return false;
  identity_text(stream, hex);
  return true;
}

bool folder_content(const fs::path &folder, IdentityStream &stream, std::string *error_out) {
  std::error_code ec;
  // The root is judged as the kernel names the folder ("L/.." with L a link
  // to a top folder is "/"), never by folding its text.
  std::string full;
  const fs::path absolute = plat_full_path(folder.native(), &full) ? fs::path(full) : fs::path();
  if (absolute.empty() || absolute == absolute.root_path()) return refuse(error_out, kContentRefused);
  // Relative path -> file, so the hashing below runs in byte order of the
  // names whatever order the walk met them in.
  std::map<std::string, fs::path> files;
  uintmax_t total = 0;
  int visited = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    if (++visited > kMaxFolderEntries || it.depth() > kMaxFolderDepth || is_link(entry) || !inside(folder, entry))
      return refuse(error_out, kContentRefused);
    std::error_code kind_ec;
    const fs::file_status status = fs::symlink_status(entry, kind_ec);
    if (kind_ec) return refuse(error_out, kContentRefused);
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) return refuse(error_out, kContentRefused);
    const uintmax_t size = fs::file_size(entry, kind_ec);
    if (kind_ec || size > kMaxFolderBytes - total) return refuse(error_out, kContentRefused);
    total += size;
    files.emplace(path_to_utf8(entry.lexically_relative(folder).generic_string()), entry);
  }
  if (ec) return refuse(error_out, kContentRefused);
  identity_text(stream, "directory");
  identity_text(stream, std::to_string(files.size()));
  for (const auto &[relative, file] : files) {
    identity_text(stream, relative);
    if (!append_file_hash(file, stream, error_out)) return false;
  }
  return true;
}

}  // namespace

bool identity_content(const fs::path &path, IdentityStream &stream, std::string *error_out) {
  if (path.empty() || is_link(path)) return refuse(error_out, kContentRefused);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::is_regular_file(status)) {
    identity_text(stream, "file");
    return append_file_hash(path, stream, error_out);
  }
  if (!ec && fs::is_directory(status)) return folder_content(path, stream, error_out);
  return refuse(error_out, kContentRefused);
}

// ---------------------------------------------------------------------------
// The active-mods identity
// ---------------------------------------------------------------------------

namespace {

// The whole stream; false with *message set when a content identity fails.
// Other failures throw (the commit names them itself).
bool active_mods_stream(Runtime &context, IdentityStream &stream, std::string *message) {
  identity_text(stream, "vb-active-mods-v1");
  identity_text(stream, context.game_id);
  identity_text(stream, context.rom_sha256);
  for (const auto &entry : context.packages) {
    const Package *package = selected_package(context, entry.first);
    if (!package) continue;
    // Every feature is consulted, so each one gets its selection (with the
    // default mirrored) even when the package turns out to contribute nothing.
    std::vector<const Feature *> enabled;
    for (const Feature &f : package->features)
      if (feature_enabled(context, *package, f)) enabled.push_back(&f);
    if (enabled.empty()) continue;
    identity_text(stream, "package");
    identity_text(stream, package->id);
    identity_text(stream, package->version);
    if (!identity_content(package->directory, stream, message)) return false;
    for (const Feature *f : enabled) {
      const FeatureSelection &sel = feature_selection(context, *package, f->id);
      identity_text(stream, "feature");
      identity_text(stream, f->id);
      for (const Option &o : package->options) {
        if (o.feature != f->id) continue;
        const auto v = sel.values.find(o.id);
        identity_text(stream, "option");
        identity_text(stream, o.id);
        identity_text(stream, v == sel.values.end() ? o.default_value : v->second);
      }
      for (const Resource &r : package->resources) {
        if (r.feature != f->id) continue;
        const auto p = sel.resources.find(r.id);
        identity_text(stream, "resource");
        identity_text(stream, r.id);
        if (p == sel.resources.end() || p->second.empty()) {
          identity_text(stream, "unselected");
        } else if (!identity_content(path_from_utf8(p->second), stream, message)) {
          return false;
        }
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// state.toml
// ---------------------------------------------------------------------------

// Puts the new state.toml in place durably, through a temporary file of
// this write's own (never a fixed name another copy's commit may hold):
// false with *message set, and the old state and no temporary file left.
bool publish_state(Runtime &context, std::string *message) {
  std::error_code ec;
  fs::create_directories(context.root, ec);  // a failure shows at the write below
  const fs::path target = context.root / "state.toml";
  if (is_link(target)) return refuse(message, "Mod state paths cannot be links");
  // A state.toml the user made read-only, or something not a file under
  // its name, is theirs: the rename below would replace it.
  if (const char *why = PlayerFileRefusal(target.c_str()))
    return refuse(message, std::string("state.toml ") + why + "; left unchanged");
  const std::string text = state_file_text(context);
  // A link planted after the check above is refused, not written through.
  if (!ovrane_atomic_file_store_nofollow(target.c_str(), text.data(), text.size()))
    return refuse(message, std::string("cannot write mod state: ") + platform_fs_output_reason(errno));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Commit
// ---------------------------------------------------------------------------

bool mod_runtime_commit(const fs::path &rom_path, std::string *error_out) {
  Runtime &context = state();
  const auto failed = [&](const std::string &message) {
    context.error = message;
    if (error_out) *error_out = context.error;
    return false;
  };
  if (!context.initialized || rom_path.empty())
    return failed("A verified original ROM is required before activating mods.");
  std::string hex, message;
  if (!sha256_file(rom_path, hex, &message)) return failed(message);
  if (hex != context.rom_sha256) return failed("The selected ROM does not match this mod catalog target.");

  context.working = validate(context);
  if (!context.working.ok) return failed("Resolve the highlighted mod conflicts before Play.");

  uint8_t identity[32];
  try {
    IdentityStream stream;
    if (!active_mods_stream(context, stream, &message)) return failed(message);
    ovmod_sha256_compute(stream.data(), stream.size(), identity);
  } catch (...) {
    return failed("Cannot allocate or inspect active mod identity");
  }

  if (!publish_state(context, &message)) return failed(message);

  context.committed = context.working;
  context.bound = true;
  context.error.clear();
  memcpy(context.identity, identity, sizeof identity);
  return true;
}

bool internal_mod_runtime_commit_c(const char *rom_path) {
  return mod_runtime_commit(rom_path ? path_from_utf8(rom_path) : fs::path(), nullptr);
}

}  // namespace OvraneMod
