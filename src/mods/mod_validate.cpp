// Map: lookups and requirement references, resource paths, the resource file
// check with its hash memo, validate(), then the two selection rules.
#include "mods/mod_validate.h"

#include <sys/stat.h>

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "cpu/coverage.h"
#include "util/rom_identity.h"
#include "mods/mod_manifest.h"
#include "mods/mod_paths.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "util/work_steps.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

const Feature *find_feature(const Package &package, const std::string &feature) {
  return ModRules::find_feature(package, feature);
}

const Option *find_option(const Package &package, const std::string &feature, const std::string &option) {
  return ModRules::find_option(package, feature, option);
}

const Resource *find_resource(const Package &package, const std::string &feature, const std::string &resource) {
  for (const Resource &r : package.resources)
    if (r.feature == feature && r.id == resource) return &r;
  return nullptr;
}

namespace {

// A reference cut into its package id and feature id.
std::pair<std::string, std::string> split_reference(const std::string &reference) {
  const size_t slash = reference.find('/');
  // A reference without a slash names a package and a feature of the same id: "hud" gives {"hud",
  // "hud"}. Only the first slash cuts, so "a/b/c" gives package "a" and feature "b/c".
  if (slash == std::string::npos) return {reference, reference};
  return {reference.substr(0, slash), reference.substr(slash + 1)};
}

// The package id's length first: no two pairs make the same key.
std::string feature_key(const std::string &package, const std::string &feature) {
  // Without the length, package "ab" with feature "c" and package "a" with feature "bc" would both
  // give "abc"; with it they give "2:abc" and "1:abc".
  return std::to_string(package.size()) + ':' + package + feature;
}

// Reads feat without a null check once pkg is set, so callers must pass both pointers or neither.
// find_requirement and FeatureIndex::find both keep to that.
std::string label_of(const Package *pkg, const Feature *feat, const std::string &reference) {
  if (!pkg) return reference;
  if (pkg->name.empty()) return feat->name;
  if (pkg->features.size() == 1) return pkg->name;
  return pkg->name + " (" + feat->name + ")";
}

}  // namespace

// Stores pointers into the runtime's packages, not copies, so the index must not outlive them or a
// change of the selected versions.
FeatureIndex::FeatureIndex(const Runtime &runtime) {
  for (const Package *p : selected_packages(runtime))
    for (const Feature &f : p->features) {
      WorkStep();
      by_key_.emplace(feature_key(p->id, f.id), std::make_pair(p, &f));  // the first of an id, as a scan finds
    }
}

std::pair<const Package *, const Feature *> FeatureIndex::find(const std::string &reference) const {
  WorkStep();
  const auto ids = split_reference(reference);
  auto it = by_key_.find(feature_key(ids.first, ids.second));
  return it == by_key_.end() ? std::make_pair(nullptr, nullptr) : it->second;
}

std::pair<const Package *, const Feature *> find_requirement(const Runtime &runtime, const std::string &reference) {
  const auto ids = split_reference(reference);
  const Package *pkg = selected_package(runtime, ids.first);
  const Feature *feat = pkg ? find_feature(*pkg, ids.second) : nullptr;
  // A package in force that lacks the feature also answers with two nulls, so callers need to test
  // only one of the pair.
  if (!feat) return {nullptr, nullptr};
  return {pkg, feat};
}

std::string requirement_label(const Runtime &runtime, const std::string &reference) {
  auto [pkg, feat] = find_requirement(runtime, reference);
  return label_of(pkg, feat, reference);
}

std::string requirement_label(const FeatureIndex &index, const std::string &reference) {
  auto [pkg, feat] = index.find(reference);
  return label_of(pkg, feat, reference);
}

void set_feature_enabled(Runtime &runtime, const Package &package, const Feature &feature, bool on) {
  // Creates the package's and the feature's selection entries when they are missing. explicit_
  // then sets the user's choice apart from a remembered manifest default.
  FeatureSelection &sel = package_selection(runtime, package).features[feature.id];
  sel.enabled = on;
  sel.explicit_ = true;
  // feature_enabled takes the built-in package's answer from coverage capture, so the stored flag
  // alone would not change what later queries see.
  if (package.builtin) tier2_capture_set_selection(on);
}

// ---------------------------------------------------------------------------
// Resource paths
// ---------------------------------------------------------------------------

std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature,
                          const Resource &resource) {
  // Without a shared key the path belongs to this feature alone. The lookup creates the feature's
  // selection entry if there was none, which is why the runtime is not const here.
  if (resource.shared_key.empty()) {
    const FeatureSelection &sel = package_selection(runtime, package).features[feature.id];
    auto it = sel.resource_paths.find(resource.id);
    return it != sel.resource_paths.end() ? it->second : std::string();
  }
  auto shared = runtime.shared_paths.find(resource.shared_key);
  // An entry that exists is final even when its text is empty; the search below runs only while
  // the key has no entry at all.
  if (shared != runtime.shared_paths.end()) return shared->second;
  // A path chosen before the key was shared becomes the key's.
  for (const auto &entry : runtime.packages) {
    const Package *pkg = selected_package(runtime, entry.first);
    if (!pkg) continue;
    // Looked up with find, so searching other packages adds no selections for them.
    auto psel = runtime.selections.find(pkg->id);
    if (psel == runtime.selections.end()) continue;
    for (const Resource &r : pkg->resources) {
      if (r.shared_key != resource.shared_key) continue;
      auto fsel = psel->second.features.find(r.feature);
      if (fsel == psel->second.features.end()) continue;
      auto path = fsel->second.resource_paths.find(r.id);
      // An empty path is passed over, so a later resource with the same key can still supply one.
      if (path == fsel->second.resource_paths.end() || path->second.empty()) continue;
      const std::string found = path->second;
      // Remembered so the next call ends at the lookup above. The feature's own entry keeps its
      // path, and when nothing is found nothing is stored, so the search runs again next time.
      runtime.shared_paths[resource.shared_key] = found;
      return found;
    }
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Resource files
// ---------------------------------------------------------------------------

namespace {

constexpr uint64_t kRomSizeMax = 67108864;  // 64 MiB

// What is known of one path. The digest holds while size and modified both match the file; the
// verdict holds only for the expected digest in verdict_key and the catalog generation it was made
// with.
struct HashMemo {
  uint64_t size = 0;
  int64_t modified = 0;
  std::string digest;
  std::string verdict_key;
  std::string verdict;
  int32_t verdict_generation = 0;
};

std::map<std::string, HashMemo> &hash_memo() {
  static std::map<std::string, HashMemo> memo;
  return memo;
}

// Lets a caller set the status text and return its result in one statement; a null message is
// simply not written.
bool say(std::string *message, const char *text, bool result) {
  if (message) *message = text;
  return result;
}

// The final "." of the file name and what follows, lower-cased.
std::string lower_extension(const std::string &path) {
  // The folder part is cut off first so that a dot in it does not count: "/a.b/song" has no
  // extension, while "/x/Song.MSU" gives ".msu".
  const size_t sep = path.find_last_of('/');
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// Compares the file's digest with the resource's expected one. The digest comes from the memo when
// the file looks unchanged; the longer explanation of a mismatch is worked out only when a message
// is wanted.
bool identity_check(const Resource &resource, const std::string &path, std::string *message) {
  struct stat st;
  const std::string io = ModPaths::for_io(path).string();
  // A folder has no size to speak of; only a regular file can be a ROM.
  if (stat(io.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kRomSizeMax)
    return say(message, "ROM size is invalid", false);
  const uint64_t size = uint64_t(st.st_size);
  // Whole nanoseconds, so two writes within one second can still differ: 2 s and 5 ns become
  // 2000000005.
  const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;

  auto memo_it = hash_memo().find(path);
  if (memo_it == hash_memo().end() || memo_it->second.size != size || memo_it->second.modified != modified) {
    HashMemo fresh;
    fresh.size = size;
    fresh.modified = modified;
    // Returns before the memo is touched, so a failed read is tried again on the next call. On
    // success the whole entry is replaced, which also drops a verdict made for the old contents.
    if (!sha256_rom_file(path, fresh.digest, nullptr)) return say(message, "Cannot read ROM", false);
    memo_it = hash_memo().insert_or_assign(path, fresh).first;
  }
  HashMemo &memo = memo_it->second;
  if (memo.digest == resource.normalized_sha256) return say(message, "ROM verified", true);
  // The explanation below is only text for the caller; without a message the answer is already
  // known.
  if (!message) return false;

  const RomCatalog &catalog = rom_catalog();
  // The same file may be checked against another resource's digest, or the catalog may have
  // changed since, and either makes the stored sentence stale.
  if (memo.verdict_key != resource.normalized_sha256 || memo.verdict_generation != catalog.generation ||
      memo.verdict.empty()) {
    char text[256] = {};
    const int verdict = snes_rom_identity_check_file(path.c_str(), catalog.rows, catalog.count,
                                                     resource.normalized_sha256.c_str(), nullptr, nullptr, nullptr,
                                                     text, sizeof text);
    // The fixed sentence stands in when the check returns 0 or leaves no text. The stored verdict
    // is therefore never empty, and an empty one above means it was not yet worked out.
    memo.verdict = verdict != 0 && text[0] ? text : "Wrong ROM: select the original supported version";
    memo.verdict_key = resource.normalized_sha256;
    memo.verdict_generation = catalog.generation;
  }
  *message = memo.verdict;
  return false;
}

}  // namespace

// Checks run from cheap to costly: selection, kind on disk, extension, exact size, and last the
// hash. The first failure decides the message.
bool validate_resource_file(const Resource &resource, const std::string &path, std::string *message) {
  if (path.empty()) {
    if (!resource.required) return say(message, "Not selected", true);
    return say(message, resource_is_directory(resource) ? "Required: select a folder" : "Required: select a file",
               false);
  }
  std::error_code ec;
  const int kind = ModPaths::kind(path, ec);
  bool folder = resource_is_directory(resource);
  // What is on disk decides whether this counts as a folder. A path that does not exist counts as
  // a file, so for an MSU-1 pack a missing "x.txt" is told to select an .msu file, not that it was
  // not found.
  if (resource.format == "file-or-directory") {
    folder = kind == kModPathDirectory;
    if (!folder && resource.identity == "snes.msu1.pack" && lower_extension(path) != ".msu")
      return say(message, "Select an .msu file", false);
  }
  if (folder) {
    if (kind != kModPathDirectory) return say(message, "Folder not found", false);
  } else {
    // Only a regular file: a FIFO or device is refused before anything reads it.
    if (kind != kModPathFile) return say(message, "File not found", false);
    // A size of 0 in the resource means no size is demanded. The error_code form reports a failed
    // query through ec instead of throwing.
    if (resource.size != 0) {
      const uintmax_t size = fs::file_size(ModPaths::for_io(path), ec);
      if (ec || size != uintmax_t(resource.size)) return say(message, "File size does not match", false);
    }
  }
  // Only the SHA-256 is checked here. A resource that has just a SHA-1 passes, and its message
  // says that the identity check comes at launch.
  if (resource.normalized_sha256.empty())
    return say(message, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch", true);
  return identity_check(resource, path, message);
}

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

namespace {

// What validation looks up in one package, gathered once: its targets'
// match, its options by (feature, id) and its required resources by
// feature, so a package of thousands of features is checked in one pass.
struct PackageLookups {
  // Stays false for a package that lists no targets.
  bool target_matches = false;
  std::unordered_map<std::string, const Option *> options;
  std::unordered_map<std::string, std::vector<const Resource *>> required;
};

// The state of one validate() run. Each check adds findings to result, while claims records the
// first feature to take each plugin and, being ordered by id, gives the plugin list its order.
struct Checker {
  Runtime &rt;
  const FeatureIndex &index;
  ValidationResult result;
  std::map<std::string, ResolvedPlugin> claims;
  std::unordered_map<const Package *, PackageLookups> lookups;

  // Every finding added makes the verdict false; there are no mere warnings.
  void add(const Package &p, const Feature &f, const std::string &code, const std::string &message,
           const std::string &related_package = "", const std::string &related_feature = "") {
    result.ok = false;
    result.diagnostics.push_back({p.id, f.id, related_package, related_feature, code, message});
  }

  // Gathers a package's lookups on first use. The reference returned stays good while other
  // packages are added, because unordered_map does not move its elements when it grows.
  const PackageLookups &of(const Package &p) {
    auto it = lookups.find(&p);
    if (it != lookups.end()) return it->second;
    PackageLookups &l = lookups[&p];
    for (const Target &t : p.targets) {
      WorkStep();
      // Game id and ROM hash must match within the same target; one such target is enough.
      if (t.game_id == rt.game_id && t.rom_sha256 == rt.rom_sha256) l.target_matches = true;
    }
    for (const Option &o : p.options) {
      WorkStep();
      l.options.emplace(feature_key(o.feature, o.id), &o);
    }
    for (const Resource &r : p.resources) {
      WorkStep();
      // Optional resources are not gathered, so a bad path for one of them gives no finding in
      // validate().
      if (r.required) l.required[r.feature].push_back(&r);
    }
    return l;
  }

  // Looks only at direct requirements. A required feature that is on gets its own turn in
  // validate(), which covers the rest of the chain.
  void requirements(const Package &p, const Feature &f) {
    for (const std::string &ref : f.requires_) {
      auto [rp, rf] = index.find(ref);
      if (!rp) {
        add(p, f, "requires:" + ref, "Requires " + ref + ", which is not installed.");
      } else if (!feature_enabled(rt, *rp, *rf)) {
        add(p, f, "requires:" + ref, "Requires " + requirement_label(index, ref) + ", which is turned off.", rp->id,
            rf->id);
      }
    }
  }

  void distinct_options(const Package &p, const Feature &f) {
    const PackageLookups &l = of(p);
    // Maps each value to the first option that has it. If options A, B and C all hold "1", B and C
    // are each reported against A, which makes two findings.
    std::map<std::string, const Option *> seen;
    for (const std::string &id : f.distinct_options) {
      WorkStep();
      auto found = l.options.find(feature_key(f.id, id));
      if (found == l.options.end()) continue;
      const Option *o = found->second;
      const std::string value = option_value(rt, p, f, *o);
      auto it = seen.find(value);
      if (it == seen.end()) {
        seen.emplace(value, o);
        continue;
      }
      add(p, f, "distinct-options:" + o->id,
          it->second->label + " and " + o->label + " use the same choice. Select a different position or assignment.");
    }
  }

  void resources(const Package &p, const Feature &f) {
    const PackageLookups &l = of(p);
    auto it = l.required.find(f.id);
    if (it == l.required.end()) return;
    for (const Resource *r : it->second) {
      std::string message;
      if (!validate_resource_file(*r, resource_path(rt, p, f, *r), &message)) add(p, f, "resource:" + r->id, message);
    }
  }

  void plugins(const Package &p, const Feature &f) {
    const auto &registry = plugin_registry();
    for (const std::string &id : f.plugins) {
      auto reg = registry.find(id);
      // A registered plugin without an activate function counts as not provided.
      if (reg == registry.end() || !reg->second.activate) {
        add(p, f, "plugin:" + id, "The executable does not provide this trusted plugin.");
        continue;
      }
      auto claim = claims.find(id);
      if (claim != claims.end()) {
        const char *text = "Two enabled features claim the same trusted plugin.";
        const ResolvedPlugin &first = claim->second;
        add(p, f, "plugin:" + id, text, first.package_id, first.feature_id);
        // The same conflict seen from the first claimant, so both features show it. With claimants
        // A, B and C this gives four findings: B and C against A, and A against each of them.
        result.diagnostics.push_back({first.package_id, first.feature_id, p.id, f.id, "plugin:" + id, text});
        continue;
      }
      claims.emplace(id, ResolvedPlugin{id, p.id, f.id, reg->second.activate});
    }
  }
};

}  // namespace

ValidationResult validate(Runtime &runtime) {
  const FeatureIndex index(runtime);
  Checker c{runtime, index, {}, {}, {}};
  for (const auto &entry : runtime.packages) {
    const Package *p = selected_package(runtime, entry.first);
    if (!p) continue;
    for (const Feature &f : p->features) {
      WorkStep();
      if (!feature_enabled(runtime, *p, f)) continue;
      // Ends this feature's checks with one finding, so a feature for another ROM neither claims
      // plugins nor reports its files.
      if (!c.of(*p).target_matches) {
        c.add(*p, f, "target:" + runtime.game_id, "This feature does not support the selected stock ROM.");
        continue;
      }
      c.requirements(*p, f);
      c.distinct_options(*p, f);
      c.resources(*p, f);
      c.plugins(*p, f);
    }
  }
  for (auto &claim : c.claims) c.result.plugins.push_back(claim.second);
  // The move is needed because a member of a local is not moved by itself on return; it would be
  // copied.
  return std::move(c.result);
}

void refresh_validation() {
  Runtime &rt = state();
  ValidationResult r = validate(rt);
  rt.valid = r.ok;
  rt.diagnostics = std::move(r.diagnostics);
  rt.plugins = std::move(r.plugins);
}

// ---------------------------------------------------------------------------
// Selection rules
// ---------------------------------------------------------------------------

static bool shares_plugin(const Feature &a, const Feature &b) {
  for (const std::string &x : a.plugins)
    for (const std::string &y : b.plugins)
      if (x == y) return true;
  return false;
}

// The order matters: the feature goes on first, then its plugin rivals go off, and only then are
// its requirements followed, each by the same steps.
void enable_with_requirements(Runtime &runtime, const Package &package, const Feature &feature, int depth) {
  set_feature_enabled(runtime, package, feature, true);
  for (const Package *p : selected_packages(runtime))
    for (const Feature &f : p->features) {
      // A feature shares its plugins with itself, so without this test it would be switched
      // straight off again.
      if (p->id == package.id && f.id == feature.id) continue;
      if (shares_plugin(f, feature) && feature_enabled(runtime, *p, f)) set_feature_enabled(runtime, *p, f, false);
    }
  // Tested after the switch, so a feature at depth 17 still goes on but its requirements are not
  // followed. The limit also ends the case of two features that require each other and share a
  // plugin, where enabling one keeps switching the other off.
  if (depth > 16) return;
  for (const std::string &ref : feature.requires_) {
    auto [rp, rf] = find_requirement(runtime, ref);
    // A requirement already on is not entered, which ends an ordinary cycle: A turns on B, and B
    // finds A on.
    if (rp && !feature_enabled(runtime, *rp, *rf)) enable_with_requirements(runtime, *rp, *rf, depth + 1);
  }
}

// Two stages: the walk finds features whose requirement is off already and notes who requires
// whom, then the dropped list carries each switch-off on to its dependents. No feature's
// requirements have to be scanned twice.
void drop_orphaned_dependents(Runtime &runtime) {
  const FeatureIndex index(runtime);
  struct Node {
    const Package *package;
    const Feature *feature;
  };
  // Who requires each feature, and the features switched off still to
  // pass on to those who require them.
  std::unordered_map<const Feature *, std::vector<Node>> dependents;
  std::vector<Node> dropped;
  for (const Package *p : selected_packages(runtime))
    for (const Feature &f : p->features) {
      WorkStep();
      if (f.requires_.empty() || !feature_enabled(runtime, *p, f)) continue;
      bool orphaned = false;
      for (const std::string &ref : f.requires_) {
        auto [rp, rf] = index.find(ref);
        // A requirement that is not installed does not switch the feature off; validate() reports
        // it instead.
        if (!rp) continue;
        // Noted even while the requirement is still on, since it may go off later. Say C requires
        // B, B requires A, and A is off: if C is visited before B, C stays on for now, and
        // dropping B reaches it through this entry.
        dependents[rf].push_back({p, &f});
        if (!orphaned && !feature_enabled(runtime, *rp, *rf)) orphaned = true;
      }
      if (orphaned) {
        set_feature_enabled(runtime, *p, f, false);
        dropped.push_back({p, &f});
      }
    }
  while (!dropped.empty()) {
    const Node off = dropped.back();
    dropped.pop_back();
    auto it = dependents.find(off.feature);
    if (it == dependents.end()) continue;
    for (const Node &d : it->second) {
      WorkStep();
      // A feature that requires two dropped ones is reached twice. Skipping it once it is off
      // keeps it from being queued again and lets cycles end.
      if (!feature_enabled(runtime, *d.package, *d.feature)) continue;
      set_feature_enabled(runtime, *d.package, *d.feature, false);
      dropped.push_back(d);
    }
  }
}

}  // namespace DIDEDiroro
