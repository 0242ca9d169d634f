// Shared mod-screen routines (see mod_shared.h).  Sections: notice and
// BIOS refresh; settings packages, order and siblings; links and the
// author line; the enable flow and the missing-file prompt; resource
// pickers; the Files block.
#include "modscreens/mod_shared.h"

#include "shell/launcher_look.h"
#include "modscreens/ms_local.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/launcher_dirurl.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "platform/process.h"

using ms_local::Terminate;

namespace {

const char kDefaultError[] = "The mod operation failed.";

// Shorthand for the launcher's text lookup. In this section it is given fixed interface words and
// resource labels; descriptions, statuses and paths are drawn as they come.
const char *T(const char *text) { return launcher_i18n_text(text); }
ImVec4 Col(const LngColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
bool Empty(const char *s) { return !s || !s[0]; }
// Null never equals anything here, not even another null, so callers can compare optional texts
// without testing them first.
bool Same(const char *a, const char *b) { return a && b && !strcmp(a, b); }

// A null model gives a null provider, so the functions below can fetch it first and make a single
// test afterwards.
const OvraneLauncherCModProvider *Provider(const LauncherModel *m) { return m ? m->desc.mod_provider : nullptr; }

// Every text of a resource row cut at its last byte before anything reads it.
void Seal(OvraneLauncherCModResource *r) {
  Terminate(r->id);
  Terminate(r->label);
  Terminate(r->description);
  Terminate(r->path);
  Terminate(r->status);
  Terminate(r->file_patterns);
  Terminate(r->file_description);
  Terminate(r->format);
}

// The only way this section reads a resource row. On false the row is not sealed and must not be
// used; the loops below skip that index and carry on with the next one.
bool ReadResource(const OvraneLauncherCModProvider *p, const char *package_id, const char *feature_id, int i,
                  OvraneLauncherCModResource *row) {
  // Zeroed first, so a field the provider leaves alone reads as empty text, not required and not
  // managed.
  memset(row, 0, sizeof *row);
  if (!p->resource_get(p->context, package_id, feature_id, i, row)) return false;
  Seal(row);
  return true;
}

// Counting and reading rows is not enough: at least one way of storing a choice, by path or by
// import, must exist too. A null provider is accepted and gives false.
bool ResourcesOffered(const OvraneLauncherCModProvider *p) {
  return p && p->resource_count && p->resource_get && (p->resource_set_path || p->import_resource);
}

// Exact, case-sensitive match. "file-or-directory" is not a folder format, so such a row gets the
// file picker unless its format is replaced first.
bool FolderFormat(const char *format) { return Same(format, "directory") || Same(format, "folder"); }

// `format` must be a literal with exactly one %s. Provider and package text goes in through `arg`
// only, where a percent sign in it is harmless. Text longer than the notice buffer is cut.
void Notice(LauncherModel *m, const char *format, const char *arg) {
  snprintf(m->mod_notice, sizeof m->mod_notice, format, arg);
}

// Byte order with bytes as unsigned values (strcmp's own rule).
int Cmp(const char *a, const char *b) { return strcmp(a, b); }

// Null means the platform opener; mod_open_url looks at it on each call, so a change takes effect
// with the next link or folder.
ModUrlOpener *s_opener = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Notice and BIOS refresh
// ---------------------------------------------------------------------------
extern "C" void mod_note_error(LauncherModel *model) {
  if (!model) return;
  const OvraneLauncherCModProvider *p = Provider(model);
  // last_error is an optional slot; without it, or with a null or empty answer, the default
  // sentence is shown. The text is formatted through "%s" because it may itself contain percent
  // signs.
  const char *text = p && p->last_error ? p->last_error(p->context) : nullptr;
  snprintf(model->mod_notice, sizeof model->mod_notice, "%s", Empty(text) ? kDefaultError : text);
}

void mod_refresh_bios(LauncherModel *model) {
  if (model && model->desc.bios_offered && model->desc.bios_check)
    launcher_model_refresh_bios_status(model);
}

// ---------------------------------------------------------------------------
// Settings packages, order, siblings
// ---------------------------------------------------------------------------
extern "C" const char *launcher_settings_group(const char *package_id) {
  // The returned group points into this static table, so it stays valid for the whole run and is
  // not to be freed. The Mods view uses a non-null answer to leave a package out of its list and
  // out of "Disable all".
  static const struct {
    const char *id, *group;
  } kGroups[] = {
      {"psx.enhancement.crt-filter", "Display"},     {"psx.enhancement.image-filtering", "Display"},
      {"psx.enhancement.internal-resolution", "Display"}, {"psx.enhancement.pgxp", "Display"},
      {"psx.enhancement.enhanced-audio", "General"}, {"psx.feature.rewind", "General"},
      {"psx.runtime.settings", "Runtime"},
  };
  if (!package_id) return nullptr;
  for (const auto &g : kGroups)
    if (!strcmp(package_id, g.id)) return g.group;
  return nullptr;
}

// For example, the groups "Advanced", "Video" and "" sort as "", "Video", "Advanced". Rows of one
// group end up next to each other, which the feature list needs because it draws one header per
// run of equal groups.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
  const OvraneLauncherCModFeature &x = a.feature, &y = b.feature;
  bool xa = Same(x.group, "Advanced"), ya = Same(y.group, "Advanced");
  // The rows differ here, so `a` comes first exactly when `b` is the "Advanced" one. The
  // "debug-server" test below has the same form.
  if (xa != ya) return ya;
  if (int c = Cmp(x.group, y.group)) return c < 0;
  bool xd = Same(x.id, "debug-server"), yd = Same(y.id, "debug-server");
  if (xd != yd) return yd;
  if (int c = Cmp(x.name, y.name)) return c < 0;
  if (int c = Cmp(x.package_id, y.package_id)) return c < 0;
  return Cmp(x.id, y.id) < 0;
}

bool diagnostic_sibling(const OvraneLauncherCModProvider *p, const OvraneLauncherCModFeature *feature,
                        const char *sibling_id, OvraneLauncherCModFeature *out) {
  if (!p || !p->feature_count || !p->feature_get || !feature || !sibling_id) return false;
  int n = p->feature_count(p->context);
  for (int i = 0; i < n; i++) {
    OvraneLauncherCModFeature row{};
    // One unreadable row does not end the search; later indexes may still hold the sibling.
    if (!p->feature_get(p->context, i, &row)) continue;
    // Only the two ids compared below are terminated. The other texts of a row handed out through
    // `out` are as the provider left them, so a caller that draws them must seal the row first.
    row.package_id[sizeof row.package_id - 1] = row.id[sizeof row.id - 1] = 0;
    if (strcmp(row.package_id, feature->package_id) || strcmp(row.id, sibling_id)) continue;
    if (out) *out = row;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Links and the author line
// ---------------------------------------------------------------------------
bool mod_url_openable(const char *url) {
  return url && (!strncasecmp(url, "http://", 7) || !strncasecmp(url, "https://", 8));
}

void mod_set_url_opener(ModUrlOpener *opener) { s_opener = opener; }

// The platform's opener starts the desktop's with the default signals,
// where SDL's would inherit the ones this program ignores.
int mod_open_url(const char *url) { return s_opener ? s_opener(url) : plat_open_url(url, nullptr) ? 0 : -1; }

void mod_url_link(const char *text, const char *url, const LauncherTheme *theme) {
  if (!text) text = "";
  const bool opens = mod_url_openable(url);
  const std::string tap = std::string("link:") + text;
  // A refused URL is drawn and reported, then the function leaves before any hover or click
  // handling, so such text can never reach mod_open_url.
  if (!opens) {
    if (theme) ImGui::PushStyleColor(ImGuiCol_Text, Col(theme->text_muted));
    ImGui::TextUnformatted(text);
    if (theme) ImGui::PopStyleColor();
    look_tap(tap.c_str(), false);
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, theme ? Col(theme->accent) : ImVec4(0.35f, 0.6f, 1, 1));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  look_tap(tap.c_str(), true);
  // The hover and click tests refer to the last drawn item, so no other item may be drawn between
  // the text above and these lines.
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SetTooltip("%s", url);
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) mod_open_url(url);
}

// Walks the author text from left to right. Each round finds the earliest link word in what is
// left, draws the plain text before it, then the link, and continues behind it. With "Bo and Al"
// and links for Al and Bo, the order is the link Bo, the text " and ", the link Al. A word that
// occurs twice becomes a link twice.
extern "C" void draw_linkified_mod_author(const char *author, const OvraneLauncherCModAuthorLink *links,
                                          int link_count, const LauncherTheme *theme) {
  if (Empty(author)) return;
  ImVec4 muted = theme ? Col(theme->text_muted) : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ImGui::TextColored(muted, "%s", "by: ");
  ImGui::SameLine(0, 0);
  const char *p = author;
  for (;;) {
    const char *best = nullptr;
    const OvraneLauncherCModAuthorLink *link = nullptr;
    // No more than 8 links are read, whatever link_count says, and a null array simply leaves the
    // whole text plain.
    for (int i = 0; links && i < link_count && i < 8; i++) {
      const OvraneLauncherCModAuthorLink &l = links[i];
      // Link words come from the package; read them only within their fields.
      if (!memchr(l.text, 0, sizeof l.text) || !memchr(l.url, 0, sizeof l.url)) continue;
      // An empty link word would match at `p` with length 0, `p` would not move and the outer loop
      // would never end.
      if (!l.text[0] || !l.url[0]) continue;
      const char *at = strstr(p, l.text);
      // The strict comparison lets the lower index win when two words start at the same place:
      // with "Ann" before "Annie" in the array, "Annie" is drawn as the link Ann followed by "ie".
      if (at && (!best || at < best)) best = at, link = &l;
    }
    if (!best) {
      ImGui::PushStyleColor(ImGuiCol_Text, muted);
      ImGui::TextUnformatted(p);
      ImGui::PopStyleColor();
      return;
    }
    if (best > p) {
      ImGui::PushStyleColor(ImGuiCol_Text, muted);
      ImGui::TextUnformatted(p, best);
      ImGui::PopStyleColor();
      ImGui::SameLine(0, 0);
    }
    mod_url_link(link->text, link->url, theme);
    p = best + strlen(link->text);
    // Leaves before the SameLine below, which would otherwise pull whatever the caller draws next
    // onto the author line.
    if (!*p) return;
    ImGui::SameLine(0, 0);
  }
}

// ---------------------------------------------------------------------------
// Enable flow and the missing-file prompt
// ---------------------------------------------------------------------------
extern "C" void change_mod_feature(LauncherModel *model, const OvraneLauncherCModFeature *feature, int enable) {
  if (!model) return;
  const OvraneLauncherCModProvider *p = Provider(model);
  // The order matters: the tests before feature_enable short-circuit, so the provider is asked to
  // change something only once the slot, the row and the view have all been accepted.
  if (!p || !p->feature_enable || !feature || !launcher_model_can_open_mods(model) ||
      !launcher_mod_feature_listed(p, feature) ||
      !p->feature_enable(p->context, feature->package_id, feature->id, enable ? 1 : 0)) {
    mod_note_error(model);
  } else if (enable) {
    // Copies: a picker that completes at once may run provider calls that
    // rewrite the caller's row.
    std::string package_id = feature->package_id, feature_id = feature->id;
    prompt_missing_mod_resources(model, package_id.c_str(), feature_id.c_str(), 0);
  }
  mod_refresh_bios(model);
}

extern "C" void prompt_missing_mod_resources(LauncherModel *model, const char *package_id, const char *feature_id,
                                             int start) {
  const OvraneLauncherCModProvider *p = Provider(model);
  if (!ResourcesOffered(p) || !package_id || !feature_id) return;
  int n = p->resource_count(p->context, package_id, feature_id);
  // A negative start counts as 0. The row count is taken afresh on each call, so every step of the
  // chain sees the provider's current rows.
  for (int i = start < 0 ? 0 : start; i < n; i++) {
    OvraneLauncherCModResource row;
    if (!ReadResource(p, package_id, feature_id, i, &row)) continue;
    // A non-empty path counts as selected here even if the provider does not call the file valid;
    // its status then shows in the Files block.
    if (!row.required || row.path[0] || Same(row.format, "managed")) continue;
    std::string pkg = package_id, feat = feature_id, label = row.label;
    // Opens one picker per call; the chain goes on through the continuation. With row 0 selected
    // and rows 1 and 2 missing, this opens row 1, and accepting a file calls the function again
    // from 2. The ids and label are captured as copies because the picker can finish after this
    // call has returned.
    pick_mod_feature_resource(model, package_id, feature_id, &row,
                              [model, pkg, feat, label, i](const char *path, bool accepted) {
                                if (accepted)
                                  prompt_missing_mod_resources(model, pkg.c_str(), feat.c_str(), i + 1);
                                else if (!path)
                                  Notice(model, "%s not selected. Select it under Files before PLAY.",
                                         label.c_str());
                              });
    return;
  }
}

// ---------------------------------------------------------------------------
// Resource pickers
// ---------------------------------------------------------------------------
std::vector<std::string> mod_resource_patterns(const char *patterns) {
  std::vector<std::string> out;
  if (!patterns) return out;
  const char *s = patterns;
  for (;;) {
    // "*.bin,,*.cue" gives "*.bin" and "*.cue": the empty middle piece has length 0 and is
    // dropped, as is the one after a trailing comma.
    const char *comma = strchr(s, ',');
    size_t n = comma ? size_t(comma - s) : strlen(s);
    if (n) out.emplace_back(s, n);
    if (!comma) break;
    s = comma + 1;
  }
  return out;
}

void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const OvraneLauncherCModResource *row, ModResourceContinuation continuation) {
  const OvraneLauncherCModProvider *p = Provider(model);
  if (!p || !row || !package_id || !feature_id) return;
  // Works on a sealed copy, so the caller's row is neither changed nor needed once the call
  // returns.
  OvraneLauncherCModResource r = *row;
  Seal(&r);
  if (Same(r.format, "managed")) return;
  // The `managed` flag and the format "managed" are different things: the format rules out a
  // picker altogether, while the flag, together with an import slot, sends the chosen path to the
  // import instead of resource_set_path.
  bool import = r.managed && p->import_resource;
  if (!import && !p->resource_set_path) return;
  std::string pkg = package_id, feat = feature_id, res = r.id, label = r.label;
  // The callback owns copies of its texts but holds `model` and `p` as plain pointers, so both
  // must live until the picker has answered. A null path means that nothing was chosen: the
  // provider is not called, and the continuation hears (null, false).
  PickCallback done = [model, p, pkg, feat, res, label, import, continuation](const char *path) {
    bool accepted = false;
    if (path) {
      if (import) {
        launcher_model_import_mod_resource(model, pkg.c_str(), feat.c_str(), res.c_str(), path);
        // Reported as not accepted because the outcome of the import is not taken from the call
        // above; a prompt chain therefore does not move on to the next file by itself.
        if (continuation) continuation(path, false);
        return;
      }
      if (p->resource_set_path(p->context, pkg.c_str(), feat.c_str(), res.c_str(), path)) {
        Notice(model, "%s verified. Changes apply on PLAY.", label.c_str());
        accepted = true;
      } else {
        mod_note_error(model);
      }
    }
    if (continuation) continuation(path, accepted);
  };
  if (FolderFormat(r.format))
    ui_pick_folder(model, label.c_str(), done);
  else
    ui_pick_file(model, label.c_str(), mod_resource_patterns(r.file_patterns),
                 r.file_description[0] ? r.file_description : nullptr, done);
}

// ---------------------------------------------------------------------------
// Files block
// ---------------------------------------------------------------------------
namespace {

// The tests run in order: a valid row comes first, then the two "nothing there" statuses, which
// stay muted even for a required row. Of what is left, a required row or one with a path warns,
// and an optional row without a path is muted.
ImVec4 StatusColour(const OvraneLauncherCModResource &r, const LauncherTheme *t) {
  if (r.valid) return Same(r.file_description, "HD texture pack") ? ImVec4(0.25f, 0.8f, 0.35f, 1) : Col(t->accent2);
  if (!strncmp(r.status, "Not installed", 13) || !strncmp(r.status, "No texture pack installed", 25))
    return Col(t->text_muted);
  return r.required || r.path[0] ? Col(t->warn) : Col(t->text_muted);
}

// Both separators count on every platform, so "packs/hd" and "packs\hd" each show as "hd". A path
// without a separator is returned whole. The result points into `path`.
const char *LastComponent(const char *path) {
  const char *cut = path;
  for (const char *s = path; *s; s++)
    if (*s == '/' || *s == '\\') cut = s + 1;
  return cut;
}

// Two steps that can fail separately: turning the path into a URL, and handing that URL to the
// opener. Each failure leaves its own reason in the notice line, and the success text is written
// only after both.
void OpenFolder(LauncherModel *m, const OvraneLauncherCModResource &r) {
  std::string url, error;
  if (!launcher_directory_url(r.path, &url, &error)) {
    Notice(m, "Could not open folder: %s", error.c_str());
    return;
  }
  if (mod_open_url(url.c_str()) != 0) {
    const char *why = SDL_GetError();
    Notice(m, "Could not open folder: %s", Empty(why) ? "The system folder opener failed." : why);
    return;
  }
  Notice(m, "%s opened.", r.label);
}

}  // namespace

void draw_mod_feature_files(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                            const LauncherTheme *theme) {
  const OvraneLauncherCModProvider *p = Provider(model);
  if (!ResourcesOffered(p) || !feature || !theme) return;
  // Copied because the buttons below can run provider calls in the middle of the loop, and those
  // may rewrite the row the caller passed in.
  std::string pkg = feature->package_id, feat = feature->id;
  int m = p->resource_count(p->context, pkg.c_str(), feat.c_str());
  if (m <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(Col(theme->accent), "%s", T("Files"));
  for (int j = 0; j < m; j++) {
    OvraneLauncherCModResource r;
    if (!ReadResource(p, pkg.c_str(), feat.c_str(), j, &r)) continue;
    if (Same(r.format, "managed")) continue;
    // The same condition pick_mod_feature_resource applies, so no row appears whose button would
    // do nothing. This and the other skips must stay above PushID, or its PopID would be missed.
    if (!p->resource_set_path && !(r.managed && p->import_resource)) continue;
    // Several rows carry the same button words, such as "Select file"; the resource id keeps their
    // ImGui ids apart.
    ImGui::PushID(r.id);
    if (r.required)
      ImGui::TextUnformatted(T(r.label));
    else
      ImGui::Text("%s %s", T(r.label), T("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    ImGui::PushStyleColor(ImGuiCol_Text, StatusColour(r, theme));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(r.status[0] ? r.status : T("Not selected"));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (r.path[0]) {
      ImGui::TextColored(Col(theme->text_muted), "%s", LastComponent(r.path));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    bool folder = FolderFormat(r.format);
    const char *button = Same(r.file_description, "HD texture pack") ? "Select Texture Pack Folder"
                         : r.path[0] ? T(folder ? "Change folder" : "Change file")
                                     : T(folder ? "Select folder" : "Select file");
    if (ImGui::Button(button)) pick_mod_feature_resource(model, pkg.c_str(), feat.c_str(), &r, nullptr);
    if (Same(r.format, "file-or-directory")) {
      ImGui::SameLine();
      if (ImGui::Button(T("Select folder"))) {
        // Only the copy's format changes, which makes pick_mod_feature_resource open the folder
        // picker. `r` keeps its own format for the buttons below and for its type in the provider.
        OvraneLauncherCModResource dir = r;
        snprintf(dir.format, sizeof dir.format, "%s", "directory");
        pick_mod_feature_resource(model, pkg.c_str(), feat.c_str(), &dir, nullptr);
      }
    }
    // Clearing is storing an empty path, so it needs resource_set_path even for a row whose files
    // are imported. A required file can only be changed, not cleared.
    if (!r.required && r.path[0] && p->resource_set_path) {
      ImGui::SameLine();
      if (ImGui::Button(T("Clear selection"))) {
        if (p->resource_set_path(p->context, pkg.c_str(), feat.c_str(), r.id, ""))
          Notice(model, "%s selection cleared. Changes apply on PLAY.", r.label);
        else
          mod_note_error(model);
      }
    }
    if (folder && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(T("Open folder"))) OpenFolder(model, r);
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
}
