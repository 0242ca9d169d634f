// Map: the cosmetic rules (manifest-only walk, claim, allowlist), the
// effective set, the host-text reader, check and adoption, then the lists
// (plan rows, exempted packages, unapproved cosmetics).
#include "mods/mod_exchange.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "mods/mod_manifest.h"
#include "mods/mod_package.h"
#include "mods/mod_paths.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "util/text_util.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

namespace {

std::string key_of(const Package &p) { return p.id + "@" + p.version; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Vanished while we looked, or a path through something that is no folder.
bool gone(int err) { return err == ENOENT || err == ENOTDIR; }

// Visits the tree with an explicit stack and stops at the first file that disqualifies it. Regular
// files named manifest.toml pass at any depth, and a tree without files passes too. A folder that
// cannot be listed or an entry that cannot be examined gives false, so doubt counts against the
// claim.
bool walk_manifest_only(const fs::path &top) {
  std::vector<fs::path> stack{top};
  std::error_code ec;
  while (!stack.empty()) {
    const fs::path dir = stack.back();
    stack.pop_back();
    const std::vector<fs::path> list = ModPaths::entries(dir, ec);
    if (ec) return false;
    for (const fs::path &entry : list) {
      const std::string io = ModPaths::for_io(entry).string();
      struct stat st;
      // lstat reports a link as a link. With stat, a folder link would be pushed on the stack, and
      // the walk could leave the package or circle through a link to a parent.
      const bool read = lstat(io.c_str(), &st) == 0;
      if (!read) {
        // errno must be read before any other call can change it. An entry that disappeared after
        // the listing is no longer part of the package; any other error, such as denied access,
        // refuses.
        if (gone(errno)) continue;
        return false;
      }
      if (S_ISDIR(st.st_mode)) {  // lstat: a folder link is no folder here
        stack.push_back(entry);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        // A folder link is not entered; a link to a file is a file beyond
        // the manifest whatever its name, since what it names is elsewhere.
        struct stat target;
        // A link whose target cannot be reached fails stat and is passed over like a folder link;
        // only one that leads to a regular file disqualifies.
        if (stat(io.c_str(), &target) == 0 && S_ISREG(target.st_mode)) return false;
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;  // device, FIFO, socket
      if (entry.filename() != "manifest.toml") return false;
    }
  }
  return true;
}

}  // namespace

// Walks the disk once per id and version, then answers from the cache. A change to the package's
// folder is not noticed while the entry stays, so code that rewrites a package in place must drop
// it; mod_runtime_initialize does so by starting from a fresh Runtime.
bool package_is_manifest_only(Runtime &runtime, const Package &package) {
  const std::string key = key_of(package);
  auto memo = runtime.manifest_only_cache.find(key);
  if (memo != runtime.manifest_only_cache.end()) return memo->second;
  const bool answer = walk_manifest_only(package.directory);
  runtime.manifest_only_cache[key] = answer;
  return answer;
}

// The manifest's presentation_only is only a claim. It holds when each plugin the feature names is
// registered, can be activated and is classed as presentation, and the package has no files beyond
// its manifest. A feature that names no plugins passes the loop at once. The disk walk comes last
// because it is the costly test.
bool claim_admissible(Runtime &runtime, const Package &package, const Feature &feature) {
  if (!feature.presentation_only) return false;
  const auto &registry = plugin_registry();
  for (const std::string &plugin : feature.plugins) {
    auto it = registry.find(plugin);
    if (it == registry.end() || !it->second.activate || !it->second.presentation) {
      std::fprintf(stderr,
                   "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as "
                   "presentation -- the claim is refused and the feature is treated as simulation-affecting\n",
                   package.id.c_str(), feature.id.c_str(), plugin.c_str());
      return false;
    }
  }
  if (!package_is_manifest_only(runtime, package)) {
    std::fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
                 package.id.c_str());
    return false;
  }
  return true;
}

bool cosmetic_allowed(Runtime &runtime, const Package &package) {
  if (runtime.cosmetic_allow.empty() || package.id.empty() || package.version.empty()) return false;
  const std::string key = key_of(package);
  const std::string &allow = runtime.cosmetic_allow;
  // The bound includes allow.size() so that text ending in ';' yields one last empty entry, which
  // is skipped. After the last entry start is size + 1, which ends the loop before substr could
  // throw.
  for (size_t start = 0; start <= allow.size();) {
    size_t end = allow.find(';', start);
    if (end == std::string::npos) end = allow.size();
    const std::string entry = trim(allow.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t hash = entry.find('#');
    // Without a '#', hash is npos and substr takes the whole entry, so one comparison serves
    // pinned and unpinned entries alike.
    if (trim(entry.substr(0, hash)) != key) continue;
    if (hash == std::string::npos) return true;
    const std::string pin = trim(entry.substr(hash + 1));
    std::string digest;
    // A pin cannot be checked without a digest, so failing to compute one is a refusal. A digest
    // that merely differs lets the loop go on, so several digests can be listed for one version.
    if (!package_digest(runtime, package.id, package.version, digest)) return false;
    if (StringEqualsNoCase(pin.c_str(), digest.c_str())) return true;
  }
  return false;
}

namespace {

// The packages in force for the ids of the selection, in id order.
std::vector<const Package *> selection_packages(const Runtime &runtime) {
  // Ids for which selected_package finds nothing are left out. The pointers are borrowed and the
  // caller must not keep them across a rescan.
  std::vector<const Package *> out;
  for (const auto &entry : runtime.selections)
    if (const Package *p = selected_package(runtime, entry.first)) out.push_back(p);
  return out;
}

// Decides what two players need not agree on: built-in packages, and features whose cosmetic claim
// holds and whose package the local allowlist names. Neither half is enough alone: an allowlisted
// package with a refused claim still counts. The claim is tested first, so its refusal is printed
// even when the allowlist is empty.
bool exempt(Runtime &runtime, const Package &package, const Feature &feature) {
  return package.builtin || (claim_admissible(runtime, package, feature) && cosmetic_allowed(runtime, package));
}

// The enabled features of a package that count, in manifest order.
std::vector<const Feature *> effective_features(Runtime &runtime, const Package &package) {
  // The pointers refer into package.features and are good only while that package stays unchanged.
  std::vector<const Feature *> out;
  for (const Feature &f : package.features)
    if (feature_enabled(runtime, package, f) && !exempt(runtime, package, f)) out.push_back(&f);
  return out;
}

// Returns the length of the whole text, not of what fitted, so a caller can detect a cut by
// comparing it with its buffer size. Lengths beyond int are reported as INT_MAX.
int put_text(const std::string &text, char *buffer, size_t size) {
  copy_error_text(text, buffer, size);
  return text.size() > size_t(INT_MAX) ? INT_MAX : int(text.size());
}

}  // namespace

std::string effective_set_text(Runtime &runtime) {
  std::string out;
  for (const Package *p : selection_packages(runtime))
    for (const Feature *f : effective_features(runtime, *p)) {
      // The version that runs: a selection may still name a version since
      // removed, and then another one is in force.
      out += p->id + "@" + p->version + "/" + f->id;
      std::vector<const Option *> options;
      for (const Option &o : p->options)
        if (o.feature == f->id) options.push_back(&o);
      // Sorted by id so that the order in which a manifest declares its options does not reach the
      // compared text.
      std::sort(options.begin(), options.end(), [](const Option *a, const Option *b) { return a->id < b->id; });
      for (const Option *o : options) out += " " + o->id + "=" + option_value(runtime, *p, *f, *o);
      out += "\n";
    }
  return out.empty() ? kEmptyModSet : out;
}

// Turns set text back into its parts. Empty lines, "(none)" and lines without an '@' followed
// later by a '/' are dropped without a report, so the result can have fewer lines than the text.
std::vector<ModSetLine> parse_set_text(const std::string &text) {
  std::vector<ModSetLine> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line == "(none)") continue;
    const size_t at = line.find('@');
    if (at == std::string::npos) continue;
    const size_t slash = line.find('/', at + 1);
    if (slash == std::string::npos) continue;
    ModSetLine l;
    l.package = line.substr(0, at);
    l.version = line.substr(at + 1, slash - at - 1);
    const size_t space = line.find(' ', slash + 1);
    l.feature = line.substr(slash + 1, space == std::string::npos ? std::string::npos : space - slash - 1);
    if (space != std::string::npos)
      for (size_t i = space + 1; i < line.size();) {
        while (i < line.size() && is_space(line[i])) i++;
        size_t j = i;
        while (j < line.size() && !is_space(line[j])) j++;
        if (j > i) {
          const std::string token = line.substr(i, j - i);
          const size_t eq = token.find('=');
          // Splits at the first '=', so "a=b=c" gives option a with value "b=c". A token without
          // '=' is dropped. options and tokens grow together, and adopt_set relies on equal
          // indexes when it names the token that failed.
          if (eq != std::string::npos) {
            l.options.emplace_back(token.substr(0, eq), token.substr(eq + 1));
            l.tokens.push_back(token);
          }
        }
        i = j;
      }
    lines.push_back(std::move(l));
  }
  return lines;
}

namespace {

// Includes room for a terminator, so the longest local text that is compared has 4095 characters.
constexpr size_t kCompareBuffer = 4096;

// The built-in package (coverage capture, hidden from the mod lists) is
// this machine's own diagnostics: it is never in an effective set, and a
// peer's line naming it would switch capture on here and write files.
bool is_builtin_id(const Runtime &rt, const std::string &id) {
  auto versions = rt.packages.find(id);
  if (versions == rt.packages.end()) return false;
  for (const auto &v : versions->second)
    if (v.second.builtin) return true;
  return false;
}

// A package built into this program is never taken from a peer: its
// features (coverage capture among them) would act on this machine.
std::string builtin_refusal(const std::string &package) {
  return package + " is built in and is not taken from another player";
}

// Equal text is the only way to get Same. When the texts differ, the host's lines are tested in
// order and the first obstacle decides the code and message: package, built-in, version, feature,
// option, then value. Nothing in the selection is changed.
unsigned check_set(Runtime &rt, const char *host_set, std::string &message) {
  message.clear();
  if (!host_set) {
    message = "no set supplied";
    return kSnesModSetDifferent;
  }
  // Before initialisation nothing is in force, so the local side is the empty set and matches only
  // a host that also has none.
  const std::string local = rt.initialized ? effective_set_text(rt) : kEmptyModSet;
  if (local.size() > kCompareBuffer - 1) {
    message = "local mod set too large to compare";
    return kSnesModSetLocalTooLarge;
  }
  const std::string host = host_set;
  if (host == local) return kSnesModSetSame;
  for (const ModSetLine &l : parse_set_text(host)) {
    if (!rt.packages.count(l.package)) {
      message = "missing mod: " + l.package;
      return kSnesModSetMissingPackage;
    }
    if (is_builtin_id(rt, l.package)) {
      message = builtin_refusal(l.package);
      return kSnesModSetDifferent;
    }
    const Package *p = installed_package(rt, l.package, l.version);
    if (!p) {
      message = l.package + " needs version " + l.version;
      return kSnesModSetMissingVersion;
    }
    const Feature *f = find_feature(*p, l.feature);
    if (!f) {
      message = l.package + " has no feature " + l.feature;
      return kSnesModSetDifferent;
    }
    for (const auto &opt : l.options) {
      const Option *o = find_option(*p, f->id, opt.first);
      if (!o) {
        message = l.package + " has no option " + opt.first;
        return kSnesModSetDifferent;
      }
      // No error text is requested from the validator, because the message is built here from the
      // option and its value.
      if (!validate_option_value(*o, opt.second, nullptr)) {
        message = opt.first + "=" + opt.second + " not available here";
        return kSnesModSetDifferent;
      }
    }
  }
  // Reached only when all parsed lines name things installed here, so the difference lies in the
  // selection itself, which adopt_set can change.
  message = "your selection differs; match the host's";
  return kSnesModSetDifferent;
}

// Makes the local selection follow the host's. It ends early if the sets already match or if a
// package or version is missing; otherwise it switches off the local features that count, applies
// the host's lines, saves and compares again.
unsigned adopt_set(Runtime &rt, const char *host_set, std::string &message) {
  message.clear();
  if (!host_set) {
    message = "no set supplied";
    return kSnesModSetDifferent;
  }
  std::string checked;
  const unsigned code = check_set(rt, host_set, checked);
  if (code == kSnesModSetSame) return code;
  if (code != kSnesModSetDifferent) {
    message = checked;  // the caller's buffer bounds it
    return code;
  }
  // check_set stops at its first obstacle, so a built-in package named on a later line may not
  // have been seen yet. This pass looks at every line.
  for (const ModSetLine &l : parse_set_text(host_set))
    if (is_builtin_id(rt, l.package)) {  // refused before anything changes
      message = builtin_refusal(l.package);
      return kSnesModSetDifferent;
    }
  // The edits go through the same slots the launcher uses, called with a null context.
  const OvraneLauncherCModProvider *t = mod_runtime_launcher_provider();
  // Exempt features stay as the player set them, since they are not part of the compared text. A
  // feature that could not be switched off shows up in the final comparison.
  for (const Package *p : selection_packages(rt)) {
    if (p->builtin) continue;
    for (const Feature &f : p->features)
      if (!exempt(rt, *p, f)) t->feature_enable(nullptr, p->id.c_str(), f.id.c_str(), 0);
  }
  for (const ModSetLine &l : parse_set_text(host_set)) {
    // The version is chosen before the enable and option calls, so they run with the host's
    // version already selected. The index operator creates the selection if this package had none.
    if (installed_package(rt, l.package, l.version)) rt.selections[l.package].version = l.version;
    if (!t->feature_enable(nullptr, l.package.c_str(), l.feature.c_str(), 1)) {
      message = "could not enable " + l.package + "/" + l.feature;
      return kSnesModSetDifferent;
    }
    for (size_t i = 0; i < l.options.size(); i++)
      if (!t->feature_set_option(nullptr, l.package.c_str(), l.feature.c_str(), l.options[i].first.c_str(),
                                 l.options[i].second.c_str())) {
        message = "could not set " + l.tokens[i];
        return kSnesModSetDifferent;
      }
  }
  std::string saved;
  if (!save_state(rt, &saved)) {
    // save_state names its own failure; the runtime's error is the fallback.
    message = !saved.empty() ? saved : !rt.last_error.empty() ? rt.last_error : "could not save the adopted settings";
    return kSnesModSetDifferent;
  }
  // The answer is whether the selection now matches: a host text this
  // machine cannot reproduce (an option token without a value, a repeated
  // option, lines out of their order) was adopted as far as it goes but
  // still differs.
  return check_set(rt, host_set, message);
}

// The check and the adoption answer 3 with the boundary report after an
// exception: their 0 would claim the sets match.
template <class F>
unsigned guarded_code(const char *name, char *error, size_t error_size, F &&body) {
  if (error && error_size) error[0] = 0;
  std::string message;
  const unsigned code = guarded(name, unsigned(kSnesModSetDifferent), [&] { return body(message); });
  // Both bodies write a message whenever they answer Different, so an empty one here means that an
  // exception cut the body short; the runtime's last error is used instead.
  if (code == kSnesModSetDifferent && message.empty()) message = state().last_error;
  copy_error_text(code == kSnesModSetSame ? std::string() : message, error, error_size);
  return code;
}

}  // namespace

}  // namespace DIDEDiroro

using namespace DIDEDiroro;

extern "C" int snes_mod_runtime_effective_set_c(char *buffer, size_t size) {
  return guarded("snes_mod_runtime_effective_set_c", 0, [&] {
    Runtime &rt = state();
    return put_text(rt.initialized ? effective_set_text(rt) : kEmptyModSet, buffer, size);
  });
}

extern "C" unsigned snes_mod_runtime_check_set_c(const char *host_set, char *error, size_t error_size) {
  return guarded_code("snes_mod_runtime_check_set_c", error, error_size,
                      [&](std::string &message) { return check_set(state(), host_set, message); });
}

extern "C" unsigned snes_mod_runtime_adopt_set_c(const char *host_set, char *error, size_t error_size) {
  return guarded_code("snes_mod_runtime_adopt_set_c", error, error_size,
                      [&](std::string &message) { return adopt_set(state(), host_set, message); });
}

// Fills one row per package that has at least one counting feature and returns how many rows were
// written. It stops at count without saying whether more packages remained.
extern "C" int snes_mod_runtime_plan_rows_c(SnesModPackageRow *rows, int count) {
  return guarded("snes_mod_runtime_plan_rows_c", 0, [&] {
    Runtime &rt = state();
    if (!rows || count < 1 || !rt.initialized) return 0;
    int filled = 0;
    for (const Package *p : selection_packages(rt)) {
      if (filled >= count) break;
      std::string features;
      for (const Feature *f : effective_features(rt, *p)) features += (features.empty() ? "" : ",") + f->id;
      if (features.empty()) continue;
      // A package whose id or version is too long is left out whole, because a shortened one would
      // name something else. The test comes before filled is advanced, so no blank row is left
      // behind.
      if (p->id.size() > 95 || p->version.size() > 31) continue;
      SnesModPackageRow &row = rows[filled++];
      std::memset(&row, 0, sizeof row);
      copy_error_text(p->id, row.package_id, sizeof row.package_id);
      copy_error_text(p->version, row.version, sizeof row.version);
      const std::string &name = p->name.empty() ? p->id : p->name;
      // A name over 63 characters is not cut; the row was cleared above, so the display name stays
      // empty and the id still identifies the package.
      if (name.size() <= 63) copy_error_text(name, row.display_name, sizeof row.display_name);
      copy_error_text(features, row.features, sizeof row.features);
    }
    return filled;
  });
}

// Lists each selected package with at least one enabled feature left out of the comparison. The
// line has the form "id@version#digest", the same as a pinned allowlist entry.
extern "C" int snes_mod_runtime_exempted_packages_c(char *buffer, size_t size) {
  return guarded("snes_mod_runtime_exempted_packages_c", 0, [&] {
    Runtime &rt = state();
    std::string out;
    if (rt.initialized)
      for (const Package *p : selection_packages(rt)) {
        bool any = false;
        for (const Feature &f : p->features)
          if (feature_enabled(rt, *p, f) && exempt(rt, *p, f)) {
            any = true;
            break;
          }
        if (!any) continue;
        std::string digest;
        package_digest(rt, p->id, p->version, digest);
        out += p->id + "@" + p->version + "#" + digest + "\n";
      }
    return put_text(out, buffer, size);
  });
}

// Lists enabled features whose cosmetic claim holds but whose package the allowlist does not
// admit. A feature listed here that is not from a built-in package still counts in the effective
// set, so it can be what keeps two players from matching until its package is allowed.
extern "C" int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, size_t size) {
  return guarded("snes_mod_runtime_unapproved_cosmetics_c", 0, [&] {
    Runtime &rt = state();
    std::string out;
    if (rt.initialized)
      for (const Package *p : selection_packages(rt))
        for (const Feature &f : p->features)
          if (feature_enabled(rt, *p, f) && claim_admissible(rt, *p, f) && !cosmetic_allowed(rt, *p))
            out += p->id + "@" + p->version + "/" + f.id + "\n";
    return put_text(out, buffer, size);
  });
}
