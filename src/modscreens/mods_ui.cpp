// Drawing pieces the mod panes share (see mods_ui_local.h).
#include "modscreens/mods_ui_local.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/launcher_look.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_model.h"
#include "modscreens/mod_options.h"
#include "modscreens/mod_shared.h"
#include "modscreens/mods_view.h"

namespace {

// Gives the mod panes their text drawing, their install button and the sealing of rows that a
// provider has filled. Text helpers draw and then report the same string to the look tap, so the
// panes need no second call. Rows are zeroed, filled by the provider and then sealed, in that
// order. Sealing puts a zero in the last byte of each text array, whose size the template deduces:
// a 64-byte field filled to the end keeps 63 characters, while a shorter text is unchanged.
template <size_t N>
void SealField(char (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

namespace mods_ui {

const char *T(const char *text) { return launcher_i18n_text(text); }
ImVec4 Col(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }

void Coloured(LngColor c, const char *text) {
  ImGui::TextColored(Col(c), "%s", text);
  look_tap_text("text:", text);
}

void Wrapped(const char *text) {
  ImGui::TextWrapped("%s", text);
  look_tap_text("text:", text);
}

void WrappedColoured(LngColor c, const char *text) {
  // Wrapped takes no colour, so the style is pushed around it; each push needs its pop or the
  // colour would leak into later items.
  ImGui::PushStyleColor(ImGuiCol_Text, Col(c));
  Wrapped(text);
  ImGui::PopStyleColor();
}

void Tip(const char *text) {
  // Nothing to say opens no empty box.
  if (!text || !text[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  // Wrapped: a manifest's description may be of any length, and an
  // unwrapped tooltip wider than the window is cut at its edge.
  ImGui::BeginTooltip();
  // Pushed inside the tooltip because the wrap position belongs to the current ImGui window.
  ImGui::PushTextWrapPos(kTipWrapWidth);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  look_tap_text("tooltip:", text);
}

const char *ArchiveExtension(const OvraneLauncherCModProvider *p) {
  // A null and an empty extension both give the default, so callers can use the result without a
  // test.
  return p->archive_extension && p->archive_extension[0] ? p->archive_extension : ".quarrow";
}
const char *ArchiveLabel(const OvraneLauncherCModProvider *p) {
  return p->archive_label && p->archive_label[0] ? p->archive_label : "PSXOvrane mod package (.quarrow)";
}

// The model must have a provider here, since the extension and label are read through it; TopRow
// checks that before calling.
void InstallButton(LauncherModel *model, const char *label, const char *title) {
  const OvraneLauncherCModProvider *p = model->desc.mod_provider;
  const bool pressed = ImGui::Button(label);
  look_tap(label, true);
  if (!pressed) return;
  char pattern[64];
  // With the default extension the pattern becomes "*.quarrow".
  snprintf(pattern, sizeof pattern, "*%s", ArchiveExtension(p));
  // The pick may end in a later frame (built-in browser): the callback
  // reads the provider again from the model.
  ui_pick_file(model, title, {pattern}, ArchiveLabel(p), [model](const char *path) {
    const OvraneLauncherCModProvider *q = model->desc.mod_provider;
    if (!path || !q || !q->install_archive) return;
    // Success leaves a notice in the model, which the package pane's top row shows on later draws.
    if (q->install_archive(q->context, path))
      Copy(model->mod_notice, "Package installed. Changes apply when you press PLAY.");
    else
      mod_note_error(model);
  });
}

void Seal(OvraneLauncherCModFeature *r) {
  SealField(r->id), SealField(r->package_id), SealField(r->package_version), SealField(r->package_name);
  SealField(r->name), SealField(r->author), SealField(r->description), SealField(r->source_name);
  SealField(r->source_url), SealField(r->group), SealField(r->status);
  // Goes over the whole array, not the provider's link count, so a wrong count leaves no entry
  // unsealed.
  for (OvraneLauncherCModAuthorLink &l : r->author_links) SealField(l.text), SealField(l.url);
}
// A text field added to the package struct must be added here too, or ImGui could read past its
// end.
void Seal(OvraneLauncherCModPackage *r) {
  SealField(r->id), SealField(r->version), SealField(r->name), SealField(r->author), SealField(r->description);
  SealField(r->license), SealField(r->source_name), SealField(r->source_url), SealField(r->status);
  for (OvraneLauncherCModAuthorLink &l : r->author_links) SealField(l.text), SealField(l.url);
}
void Seal(OvraneLauncherCModOption *r) {
  SealField(r->id), SealField(r->label), SealField(r->description), SealField(r->group), SealField(r->value);
  SealField(r->default_value);
}
void Seal(OvraneLauncherCModDiagnostic *r) {
  SealField(r->code), SealField(r->message), SealField(r->related_package), SealField(r->related_feature);
}
void Seal(OvraneLauncherCModVersion *r) { SealField(r->version); }
void Seal(OvraneLauncherCModChoice *r) { SealField(r->value), SealField(r->label); }

// On false the row is unsealed and must be skipped, as draw_quick_mods does.
bool FeatureRow(const OvraneLauncherCModProvider *p, int index, OvraneLauncherCModFeature *row) {
  memset(row, 0, sizeof *row);
  if (!p->feature_get(p->context, index, row)) return false;
  Seal(row);
  return true;
}

// Works in place on a terminated, writable string and never changes its length. Bytes of
// multi-byte UTF-8 characters lie outside A-Z and pass through unchanged.
void Lower(char *text) {
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = char(*text - 'A' + 'a');
}

}  // namespace mods_ui
