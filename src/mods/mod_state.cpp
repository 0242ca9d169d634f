// Selection queries, then the state.toml writer and reader.
#include "mods/mod_state.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpu/coverage.h"
#include "mods/mod_manifest.h"
#include "mods/mod_paths.h"
#include "platform/fs.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

// A state file holds a few hundred bytes a package; this leaves room for
// thousands while refusing a huge file before it is read.
constexpr uint64_t kStateFileMax = uint64_t(4) << 20;

// ---------------------------------------------------------------------------
// Selection queries
// ---------------------------------------------------------------------------

PackageSelection &package_selection(Runtime &runtime, const Package &package) {
  PackageSelection &sel = runtime.selections[package.id];
  if (sel.version.empty()) sel.version = package.version;
  return sel;
}

const Package *selected_package(const Runtime &runtime, const std::string &id) {
  auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end() || versions->second.empty()) return nullptr;
  auto sel = runtime.selections.find(id);
  if (sel != runtime.selections.end() && !sel->second.version.empty()) {
    auto chosen = versions->second.find(sel->second.version);
    if (chosen != versions->second.end()) return &chosen->second;
  }
  return &versions->second.rbegin()->second;
}

const Package *installed_package(const Runtime &runtime, const std::string &id, const std::string &version) {
  auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end()) return nullptr;
  auto v = versions->second.find(version);
  return v == versions->second.end() ? nullptr : &v->second;
}

std::vector<const Package *> selected_packages(const Runtime &runtime) {
  std::vector<const Package *> out;
  for (const auto &entry : runtime.packages)
    if (const Package *p = selected_package(runtime, entry.first)) out.push_back(p);
  return out;
}

std::vector<const Package *> visible_packages(const Runtime &runtime) {
  std::vector<const Package *> out;
  const bool show_builtin = tier2_capture_exposed() || tier2_capture_enabled();
  for (const Package *p : selected_packages(runtime))
    if (!p->builtin || show_builtin) out.push_back(p);
  return out;
}

std::vector<std::pair<const Package *, const Feature *>> selected_features(const Runtime &runtime) {
  std::vector<std::pair<const Package *, const Feature *>> out;
  for (const Package *p : selected_packages(runtime))
    for (const Feature &f : p->features) out.emplace_back(p, &f);
  return out;
}

bool feature_enabled(Runtime &runtime, const Package &package, const Feature &feature) {
  FeatureSelection &sel = package_selection(runtime, package).features[feature.id];
  if (!sel.explicit_) sel.enabled = feature.default_enabled;
  if (!package.builtin) return sel.enabled;
  tier2_capture_set_selection(sel.enabled);
  return tier2_capture_enabled();
}

std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option) {
  const FeatureSelection &sel = package_selection(runtime, package).features[feature.id];
  auto v = sel.values.find(option.id);
  return v != sel.values.end() ? v->second : option.default_value;
}

bool resource_is_directory(const Resource &resource) {
  return resource.format == "directory" || resource.format == "folder";
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

using SelectionMap = std::map<std::string, PackageSelection>;

std::string state_text(const Runtime &runtime) {
  const SelectionMap *written = &runtime.selections;
  SelectionMap merged;
  if (runtime.temporary) {
    // The adopted set is someone else's: keep the user's own choices, but
    // not lose files they picked while it was in force.
    merged = runtime.saved_selections;
    for (const auto &pkg : runtime.selections)
      for (const auto &feat : pkg.second.features)
        merged[pkg.first].features[feat.first].resource_paths = feat.second.resource_paths;
    written = &merged;
  }
  std::string out = "format_version = " + std::to_string(kStateFormatVersion) + "\n";
  for (const auto &shared : runtime.shared_paths)
    out += "\n[[shared_resource]]\nid = " + quote_toml(shared.first) + "\npath = " + quote_toml(shared.second) + "\n";
  for (const auto &pkg : *written)
    out += "\n[[package]]\nid = " + quote_toml(pkg.first) + "\nversion = " + quote_toml(pkg.second.version) + "\n";
  for (const auto &pkg : *written) {
    const std::string pid = quote_toml(pkg.first);
    for (const auto &feat : pkg.second.features) {
      const std::string fid = quote_toml(feat.first);
      const FeatureSelection &fs = feat.second;
      out += "\n[[feature]]\npackage_id = " + pid + "\nid = " + fid + "\nenabled = " +
             (fs.enabled ? "true" : "false") + "\n";
      if (!fs.values.empty()) {
        out += "\n[feature.values]\n";
        for (const auto &v : fs.values) out += v.first + " = " + quote_toml(v.second) + "\n";
      }
      for (const auto &r : fs.resource_paths) {
        if (r.second.empty()) continue;
        out += "\n[[resource]]\npackage_id = " + pid + "\nfeature_id = " + fid + "\nid = " + quote_toml(r.first) +
               "\npath = " + quote_toml(r.second) + "\n";
      }
    }
  }
  return out;
}

static int64_t read_state_into(Runtime &runtime, const Runtime &catalog, const std::string &text,
                               const std::string &name, bool report);

static bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

bool save_state(Runtime &runtime, std::string *error) {
  std::error_code ec;
  ModPaths::create_directories(runtime.root, ec);  // a failure shows at the open below
  const std::string text = state_text(runtime);
  const std::string tmp = ModPaths::for_io(runtime.root / "state.toml.tmp").string();
  const std::string target = ModPaths::for_io(runtime.root / "state.toml").string();

  // The same selection leaves the file alone: every start commits, and a
  // start from a read-only folder or a full disk must not fail over a
  // file that already says what it should.  The file is compared by what
  // it selects, not by its text, so the user's comments and order stay.
  std::vector<uint8_t> now;
  if (ModPaths::kind(runtime.root / "state.toml", ec) == kModPathFile &&
      read_file(runtime.root / "state.toml", now, nullptr, kStateFileMax)) {
    Runtime stored;
    const int64_t version =
        read_state_into(stored, runtime, std::string(now.begin(), now.end()), "state.toml", false);
    if (state_text(stored) == text) return true;
    // A later version's file may hold what this one cannot write back.
    if (version > kStateFormatVersion)
      return fail(error, "state.toml is from a newer version (format_version " + std::to_string(version) +
                             "); left unchanged");
  }

  // A state.toml the user made read-only, or a folder or FIFO under its
  // name, is theirs: the rename below would replace it.
  if (const char *why = PlayerFileRefusal(target.c_str()))
    return fail(error, std::string("state.toml ") + why + "; left unchanged");

  // The temporary name is ours, but a FIFO, a device, a link or another
  // file's second name put there must not hold the open or take the bytes.
  // The new file keeps the old one's mode, group and attributes, and is
  // made at its bits: the selection is never readable by more people.
  struct stat old;
  const bool replaces = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const int fd = platform_fs_open_output(tmp.c_str(), kPlatformFsOutTruncate, replaces ? old.st_mode & 0777 : 0666);
  if (fd < 0) return fail(error, std::string("cannot write mod state: ") + platform_fs_output_reason(errno));
  std::string kept;
  if (replaces && !platform_fs_keep_attributes(fd, target.c_str(), &old, &kept))
    fprintf(stderr, "[mods] state.toml could not keep %s\n", kept.c_str());
  // fsync before the rename, so a crash leaves the old file or the whole new one.
  bool ok = platform_fs_write_all(fd, text.data(), text.size()) && g_platform_fs.fsync(fd) == 0;
  int err = errno;
  if (g_platform_fs.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    g_platform_fs.unlink(tmp.c_str());  // a half-written copy is nobody's state
    return fail(error, std::string("cannot finish writing mod state: ") + strerror(err));
  }

  if (!platform_fs_move(tmp.c_str(), target.c_str(), 1)) {
    // A failed rename never deletes the old state.
    err = errno;
    g_platform_fs.unlink(tmp.c_str());
    return fail(error, std::string("cannot publish mod state: ") + strerror(err));
  }
  platform_fs_sync_parent(target.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace {

enum class StateSection { none, shared, package, feature, values, resource };

// Reads into `rt`; `catalog` answers which feature declares a resource
// (the same record when loading, the live one when comparing).
struct StateReader {
  StateReader(Runtime &runtime, const Runtime &packages) : rt(runtime), catalog(packages) {}
  Runtime &rt;
  const Runtime &catalog;
  StateSection section = StateSection::none;
  std::string p, f, r;  // current package, feature and resource ids
  int64_t format_version = kStateFormatVersion;  // as the file says, when it says

  FeatureSelection *feature_selection() { return &rt.selections[p].features[f]; }
  // A package or feature id line names the entry and creates its selection.
  void take_package(const std::string &id) {
    p = id;
    if (!p.empty()) rt.selections[p];
  }
  void take_feature(const std::string &id) {
    f = id;
    if (!p.empty() && !f.empty()) feature_selection();
  }

  // The first feature of the package in force for p that declares resource r.
  std::string feature_declaring(const std::string &resource) const {
    const Package *pkg = selected_package(catalog, p);
    if (!pkg) return "";
    for (const Feature &feat : pkg->features)
      for (const Resource &res : pkg->resources)
        if (res.feature == feat.id && res.id == resource) return feat.id;
    return "";
  }

  // False when a value this section reads does not parse; keys the
  // section does not read are passed over, as the writer of a later
  // version may add some.
  bool key(const std::string &k, const std::string &value) {
    std::string s;
    bool b;
    switch (section) {
      case StateSection::none:
        if (k == "format_version") return parse_int(value, format_version);
        return true;
      case StateSection::shared:
        if (k == "id") {
          if (!parse_string(value, s)) return false;
          r = s;
        } else if (k == "path") {
          if (!parse_string(value, s)) return false;
          if (!r.empty()) rt.shared_paths[r] = s;
        }
        return true;
      case StateSection::package:
        if (k == "id") {
          if (!parse_string(value, s)) return false;
          take_package(s);
        } else if (k == "version") {
          if (!parse_string(value, s)) return false;
          if (!p.empty()) rt.selections[p].version = s;
        }
        return true;
      case StateSection::feature:
        if (k == "package_id") {
          if (!parse_string(value, s)) return false;
          take_package(s);
        } else if (k == "id") {
          if (!parse_string(value, s)) return false;
          take_feature(s);
        } else if (k == "enabled") {
          if (!parse_bool(value, b)) return false;
          if (!p.empty() && !f.empty()) {
            FeatureSelection *sel = feature_selection();
            sel->enabled = b;
            sel->explicit_ = true;
          }
        }
        return true;
      case StateSection::values:
        if (!parse_string(value, s)) return false;
        if (!p.empty() && !f.empty()) feature_selection()->values[k] = s;
        return true;
      case StateSection::resource:
        if (k == "package_id") {
          if (!parse_string(value, s)) return false;
          take_package(s);
        } else if (k == "feature_id") {
          if (!parse_string(value, s)) return false;
          take_feature(s);
        } else if (k == "id") {
          if (!parse_string(value, s)) return false;
          r = s;
          if (!p.empty() && f.empty()) {
            f = feature_declaring(r);
            if (!f.empty()) feature_selection();
          }
          if (!p.empty() && !f.empty()) feature_selection()->resource_paths[r];
        } else if (k == "path") {
          if (!parse_string(value, s)) return false;
          if (!p.empty() && !f.empty() && !r.empty()) feature_selection()->resource_paths[r] = s;
        }
        return true;
    }
    return true;
  }

  // False for a line that is neither a known header nor a readable key.
  bool line(const std::string &text) {
    if (text == "[[shared_resource]]") {
      section = StateSection::shared;
      r.clear();
    } else if (text == "[[package]]" || text == "[[feature]]" || text == "[[resource]]") {
      section = text == "[[package]]" ? StateSection::package
                : text == "[[feature]]" ? StateSection::feature
                                        : StateSection::resource;
      p.clear(), f.clear(), r.clear();
    } else if (text == "[feature.values]") {
      section = StateSection::values;
    } else {
      const size_t eq = text.find('=');
      if (eq == std::string::npos) return false;
      return key(trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
    }
    return true;
  }
};

}  // namespace

static int64_t read_state_into(Runtime &runtime, const Runtime &catalog, const std::string &text,
                               const std::string &name, bool report) {
  StateReader reader(runtime, catalog);
  size_t start = 0, number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    number++;
    const std::string line = trim(strip_comment(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty() || reader.line(line) || !report) continue;
    // The rest of the file still counts; the user learns which choice was lost.
    fprintf(stderr, "[mods] %s:%zu: cannot parse '%s'; line ignored\n", name.c_str(), number,
            QuotedText(line).c_str());
  }
  return reader.format_version;
}

int64_t read_state_text(Runtime &runtime, const std::string &text, const std::string &name) {
  return read_state_into(runtime, runtime, text, name, true);
}

bool load_state(Runtime &runtime, std::string *error) {
  runtime.selections.clear();
  runtime.shared_paths.clear();
  const fs::path path = runtime.root / "state.toml";
  std::error_code ec;
  if (ModPaths::kind(path, ec) == kModPathMissing && !ec) return true;
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, nullptr, kStateFileMax)) return fail(error, "cannot read mod state");
  const int64_t version = read_state_text(runtime, std::string(bytes.begin(), bytes.end()), path.string());
  if (version > kStateFormatVersion)
    fprintf(stderr,
            "[mods] warning: %s is from a newer version (format_version %lld); its selection is used as far as "
            "this version reads it, and the file is left unchanged\n",
            path.string().c_str(), (long long)version);
  // A copy an interrupted write left beside the whole file is of no use.
  struct stat st;
  const std::string tmp = ModPaths::for_io(runtime.root / "state.toml.tmp").string();
  if (lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) g_platform_fs.unlink(tmp.c_str());
  return true;
}

}  // namespace DIDEDiroro
