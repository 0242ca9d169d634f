// One provider table over two: lists are the first provider's rows then
// the second's, and every call about a package goes to the provider that
// lists it.  Ownership is asked anew on every routed call (one pass over the
// providers' package and feature rows); the launcher's lists are short and a
// cache could go stale behind an install or removal.
//
// State is static: one composed table per process.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "mods/mod_provider.h"

namespace {

using Provider = OvraneLauncherCModProvider;

// Holds the table given to the launcher together with the two providers behind it. Only pointers
// to the providers are kept, so both must stay valid for as long as the table is in use. The
// composed functions get no useful context of their own and reach these fields through
// composition().
struct Composition {
  Provider table;
  const Provider *first = nullptr;
  const Provider *second = nullptr;
  // Whose last-error slot answers slot 13: the provider whose last editing
  // call or commit failed, or whose commit holds for this session only.  A
  // success does not clear it.
  const Provider *failed = nullptr;
};

// Built on the first call and then reused. Composing a second pair overwrites this same object, so
// a table pointer handed out earlier answers for the new pair from then on.
Composition &composition() {
  static Composition c;
  return c;
}

// Exact bytes of a fixed field, never read past its end.
template <size_t N>
bool field_is(const char (&field)[N], const char *id) {
  // strnlen stops at N, so a field filled to its last byte with no terminator compares as exactly
  // N characters. The id must not be null; provider_owns_package has ruled that out.
  return std::string_view(field, strnlen(field, N)) == id;
}

// A null provider, a missing slot and a negative count all read as zero rows. The totals in summed
// and the offsets in indexed rely on this: a count of -1 would otherwise shift the second
// provider's rows.
int count_of(const Provider *p, int (*Provider::*slot)(void *)) {
  if (!p || !(p->*slot)) return 0;
  return std::max(0, (p->*slot)(p->context));
}

// Reads the package rows first and the feature rows only if none of them matched, so a provider
// that lists a package through its features alone still owns it. A null package belongs to nobody.
bool provider_owns_package(const Provider *p, const char *package) {
  if (!p || !package) return false;
  if (p->package_count) {
    const int n = count_of(p, &Provider::package_count);
    for (int i = 0; i < n && p->package_get; i++) {
      OvraneLauncherCModPackage row;
      // Cleared for each row, so a field the getter leaves unwritten compares as empty and not as
      // the previous row's or stray stack bytes. A row whose getter answers 0 is passed over and
      // the search goes on.
      std::memset(&row, 0, sizeof row);
      if (p->package_get(p->context, i, &row) && field_is(row.id, package)) return true;
    }
  }
  if (p->feature_count) {
    const int n = count_of(p, &Provider::feature_count);
    for (int i = 0; i < n && p->feature_get; i++) {
      OvraneLauncherCModFeature row;
      std::memset(&row, 0, sizeof row);
      if (p->feature_get(p->context, i, &row) && field_is(row.package_id, package)) return true;
    }
  }
  return false;
}

// The first provider is asked first and wins when both list the same id: every routed call for
// that package then goes to it, although summed and indexed still show the rows of both.
const Provider *owner_of(const char *package) {
  const Composition &c = composition();
  if (provider_owns_package(c.first, package)) return c.first;
  if (provider_owns_package(c.second, package)) return c.second;
  return nullptr;
}

// Owner routing: the owner's slot with the owner's context, the arguments
// unchanged.  An editing call's 0 makes the owner the failed provider.
template <class R, class... A>
R routed(R (*Provider::*slot)(void *, const char *, A...), bool editing, const char *package, A... rest) {
  const Provider *owner = owner_of(package);
  // An unlisted package or an empty slot answers 0 with no provider called, so the failed provider
  // stays what it was and CLastError keeps its earlier answer.
  if (!owner || !(owner->*slot)) return 0;
  const R result = (owner->*slot)(owner->context, package, rest...);
  // Read calls pass editing as false because their 0 can be an ordinary answer, such as an empty
  // list, and must not change whose error text is shown.
  if (editing && result == 0) composition().failed = owner;
  return result;
}

int summed(int (*Provider::*count)(void *)) {
  const Composition &c = composition();
  return count_of(c.first, count) + count_of(c.second, count);
}

// Maps an index in the joined list to one provider's row. With 3 rows in the first and 2 in the
// second, index 4 is not below 3, becomes 1 and reads the second's row 1; index 5 becomes 2, is
// not below 2, and answers 0. The order and the counts must stay those of summed, or the
// launcher's loop would miss or repeat rows.
template <class Row>
int indexed(int (*Provider::*count)(void *), int (*Provider::*get)(void *, int, Row *), int index, Row *row) {
  if (index < 0) return 0;
  const Composition &c = composition();
  for (const Provider *p : {c.first, c.second}) {
    if (!p || !(p->*count)) continue;
    const int n = count_of(p, count);
    // The index belongs to this provider, so its answer is final: a missing getter or a refusal
    // gives 0 and never falls through to the other provider's rows.
    if (index < n) return p->*get ? (p->*get)(p->context, index, row) : 0;
    index -= n;
  }
  return 0;
}

// Both providers that have the slot, first then second, the second also
// after the first failed; 1 only when every one called succeeded.
// A refusal wins; a commit in force for this session only is told as such,
// its provider's last-error slot saying why.
int both(int (*Provider::*slot)(void *, const char *), const char *rom_path) {
  Composition &c = composition();
  int result = 1;
  const Provider *session_only = nullptr;
  for (const Provider *p : {c.first, c.second}) {
    // The pointer needs no null test here, since snes_mod_provider_compose installs the composed
    // table only when both providers are given.
    if (!(p->*slot)) continue;
    const int answer = (p->*slot)(p->context, rom_path);
    if (answer == 0) {
      // When both refuse, the second overwrites the first, so its error text is the one reported.
      c.failed = p;
      result = 0;
    } else if (answer == kOvraneModCommitSessionOnly && !session_only) {
      session_only = p;
    }
  }
  // A refusal has already set result to 0, which skips this branch. If one provider answers 0 and
  // the other session-only, the caller gets 0 and the text of the one that refused. If both are
  // session-only, the first is named.
  if (result && session_only) {
    c.failed = session_only;
    return kOvraneModCommitSessionOnly;
  }
  return result;
}

// ---------------------------------------------------------------------------
// The composed slots (their own context is unused)
// ---------------------------------------------------------------------------

int CPackageCount(void *) { return summed(&Provider::package_count); }
int CPackageGet(void *, int index, OvraneLauncherCModPackage *row) {
  return indexed(&Provider::package_count, &Provider::package_get, index, row);
}
int COptionGet(void *, const char *package, int index, OvraneLauncherCModOption *row) {
  return routed(&Provider::option_get, false, package, index, row);
}
int CChoiceGet(void *, const char *package, const char *option, int index, OvraneLauncherCModChoice *row) {
  return routed(&Provider::choice_get, false, package, option, index, row);
}
int CVersionCount(void *, const char *package) { return routed(&Provider::version_count, false, package); }
int CVersionGet(void *, const char *package, int index, OvraneLauncherCModVersion *row) {
  return routed(&Provider::version_get, false, package, index, row);
}
// An archive path names no installed package, so there is no owner to look up. The second provider
// is preferred if it can install, the same preference the composed archive extension and label
// follow. Only one provider is tried; a failure is not passed on to the other.
int CInstallArchive(void *, const char *archive_path) {
  Composition &c = composition();
  const Provider *p = c.second->install_archive ? c.second : c.first->install_archive ? c.first : nullptr;
  if (!p) return 0;
  const int result = p->install_archive(p->context, archive_path);
  if (result == 0) c.failed = p;
  return result;
}
// The owner is found before the slot runs, while the package is still listed; after a successful
// removal the same lookup may find nobody.
int CRemovePackage(void *, const char *package, const char *version) {
  return routed(&Provider::remove_package, true, package, version);
}
int CSetEnabled(void *, const char *package, int enabled) {
  return routed(&Provider::set_enabled, true, package, enabled);
}
int CSelectVersion(void *, const char *package, const char *version) {
  return routed(&Provider::select_version, true, package, version);
}
int CSetOption(void *, const char *package, const char *option, const char *value) {
  return routed(&Provider::set_option, true, package, option, value);
}
int CCommit(void *, const char *rom_path) { return both(&Provider::commit, rom_path); }
// Never returns null: no failed provider, no last_error slot or a null text all give an empty
// string. The text is the provider's own pointer, not a copy.
const char *CLastError(void *) {
  const Provider *p = composition().failed;
  const char *text = p && p->last_error ? p->last_error(p->context) : nullptr;
  return text ? text : "";
}
int CFeatureCount(void *) { return summed(&Provider::feature_count); }
int CFeatureGet(void *, int index, OvraneLauncherCModFeature *row) {
  return indexed(&Provider::feature_count, &Provider::feature_get, index, row);
}
int CFeatureOptionGet(void *, const char *package, const char *feature, int index, OvraneLauncherCModOption *row) {
  return routed(&Provider::feature_option_get, false, package, feature, index, row);
}
int CFeatureChoiceGet(void *, const char *package, const char *feature, const char *option, int index,
                      OvraneLauncherCModChoice *row) {
  return routed(&Provider::feature_choice_get, false, package, feature, option, index, row);
}
int CFeatureEnable(void *, const char *package, const char *feature, int enabled) {
  return routed(&Provider::feature_enable, true, package, feature, enabled);
}
int CFeatureSetOption(void *, const char *package, const char *feature, const char *option, const char *value) {
  return routed(&Provider::feature_set_option, true, package, feature, option, value);
}
int CDiagnosticCount(void *, const char *package, const char *feature) {
  return routed(&Provider::diagnostic_count, false, package, feature);
}
int CDiagnosticGet(void *, const char *package, const char *feature, int index, OvraneLauncherCModDiagnostic *row) {
  return routed(&Provider::diagnostic_get, false, package, feature, index, row);
}
int CCommitNetplay(void *, const char *rom_path) { return both(&Provider::commit_netplay, rom_path); }
int CResourceCount(void *, const char *package, const char *feature) {
  return routed(&Provider::resource_count, false, package, feature);
}
int CResourceGet(void *, const char *package, const char *feature, int index, OvraneLauncherCModResource *row) {
  return routed(&Provider::resource_get, false, package, feature, index, row);
}
int CResourceSetPath(void *, const char *package, const char *feature, const char *resource, const char *path) {
  return routed(&Provider::resource_set_path, true, package, feature, resource, path);
}
// Catalog diagnostics carry no package argument to route by, so they are joined by position like
// the package rows.
int CCatalogDiagnosticCount(void *) { return summed(&Provider::catalog_diagnostic_count); }
int CCatalogDiagnosticGet(void *, int index, OvraneLauncherCModDiagnostic *row) {
  return indexed(&Provider::catalog_diagnostic_count, &Provider::catalog_diagnostic_get, index, row);
}

}  // namespace

// With one provider missing, the other is returned as it is, with its own context and slots, and
// the static composition is left alone; two nulls give null. Otherwise the result points into
// static storage, which the caller must not free.
extern "C" const OvraneLauncherCModProvider *snes_mod_provider_compose(const OvraneLauncherCModProvider *first,
                                                                       const OvraneLauncherCModProvider *second) {
  if (!first) return second;
  if (!second) return first;
  Composition &c = composition();
  Provider &t = c.table;
  std::memset(&t, 0, sizeof t);
  t.package_count = CPackageCount;
  t.package_get = CPackageGet;
  t.option_get = COptionGet;
  t.choice_get = CChoiceGet;
  t.version_count = CVersionCount;
  t.version_get = CVersionGet;
  t.install_archive = CInstallArchive;
  t.remove_package = CRemovePackage;
  t.set_enabled = CSetEnabled;
  t.select_version = CSelectVersion;
  t.set_option = CSetOption;
  t.commit = CCommit;
  t.last_error = CLastError;
  t.feature_count = CFeatureCount;
  t.feature_get = CFeatureGet;
  t.feature_option_get = CFeatureOptionGet;
  t.feature_choice_get = CFeatureChoiceGet;
  t.feature_enable = CFeatureEnable;
  t.feature_set_option = CFeatureSetOption;
  t.diagnostic_count = CDiagnosticCount;
  t.diagnostic_get = CDiagnosticGet;
  // Extension and label are chosen separately, so a second provider that sets only one of them
  // takes the other from the first.
  t.archive_extension = second->archive_extension ? second->archive_extension : first->archive_extension;
  t.archive_label = second->archive_label ? second->archive_label : first->archive_label;
  // Left null when neither provider has it, so a caller can tell from the slot that there is no
  // netplay commit. The routed slots are installed regardless and answer 0 when the owner lacks
  // them.
  t.commit_netplay = first->commit_netplay || second->commit_netplay ? CCommitNetplay : nullptr;
  t.resource_count = CResourceCount;
  t.resource_get = CResourceGet;
  t.resource_set_path = CResourceSetPath;
  t.catalog_diagnostic_count = CCatalogDiagnosticCount;
  t.catalog_diagnostic_get = CCatalogDiagnosticGet;
  c.first = first;
  c.second = second;
  // Dropped with the old pair, or CLastError could ask a provider that is no longer part of the
  // table.
  c.failed = nullptr;
  return &t;
}
