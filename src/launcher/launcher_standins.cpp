// Bodies of the launcher's stand-ins (see launcher_standins.h).
#include "launcher/launcher_standins.h"

#include "imgui.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_views.h"
#include "platform/fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {
char s_calls[1024];

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char *format, ...) {
  size_t used = strlen(s_calls);
  va_list args;
  va_start(args, format);
  vsnprintf(s_calls + used, sizeof s_calls - used, format, args);
  va_end(args);
}
}  // namespace

extern "C" {




const char *launcher_standin_calls(void) { return s_calls; }
void launcher_standin_calls_clear(void) { s_calls[0] = 0; }






// --- Mods screens (least forms) ---------------------------------------------------
void mod_note_error(LauncherModel *model) {
  if (!model) return;
  const OvraneLauncherCModProvider *p = model->desc.mod_provider;
  const char *text = p && p->last_error ? p->last_error(p->context) : nullptr;
  snprintf(model->mod_notice, sizeof model->mod_notice, "%s",
           text && text[0] ? text : "The mod operation failed.");
}

void change_mod_feature(LauncherModel *model, const OvraneLauncherCModFeature *feature, int enabled) {
  const OvraneLauncherCModProvider *p = model && feature ? model->desc.mod_provider : nullptr;
  if (!p || !p->feature_enable) return;
  if (!p->feature_enable(p->context, feature->package_id, feature->id, enabled ? 1 : 0)) mod_note_error(model);
}

void draw_mod_feature_option(LauncherModel *model, const OvraneLauncherCModFeature *feature,
                             const OvraneLauncherCModOption *option) {
  const OvraneLauncherCModProvider *p = model && feature && option ? model->desc.mod_provider : nullptr;
  if (!p) return;
  std::string value = option->value;
  bool changed = false;
  ImGui::PushID(option->id);
  ImGui::BeginDisabled(option->read_only != 0);
  const char *label = option->label[0] ? option->label : option->id;
  if (option->type == 0) {
    bool on = value == "true" || value == "1";
    if (ImGui::Checkbox(label, &on)) value = on ? "true" : "false", changed = true;
  } else if (option->type == 1 && p->feature_choice_get) {
    OvraneLauncherCModChoice choice{};
    std::string preview = value;
    for (int i = 0; p->feature_choice_get(p->context, feature->package_id, feature->id, option->id, i, &choice); i++)
      if (value == choice.value) preview = choice.label[0] ? choice.label : choice.value;
    if (ImGui::BeginCombo(label, preview.c_str())) {
      for (int i = 0; p->feature_choice_get(p->context, feature->package_id, feature->id, option->id, i, &choice);
           i++)
        if (ImGui::Selectable(choice.label[0] ? choice.label : choice.value, value == choice.value))
          value = choice.value, changed = true;
      ImGui::EndCombo();
    }
  } else if (option->type == 2) {
    // A value that is not a number reads as 0.
    int v = atoi(option->value);
    int lo = int(option->min), hi = int(option->max);
    bool moved = hi > lo ? ImGui::SliderInt(label, &v, lo, hi) : ImGui::InputInt(label, &v);
    if (moved) value = std::to_string(v), changed = true;
  } else {
    char buf[128];
    snprintf(buf, sizeof buf, "%s", option->value);
    if (ImGui::InputText(label, buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue)) value = buf, changed = true;
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  if (changed && !option->read_only && p->feature_set_option &&
      !p->feature_set_option(p->context, feature->package_id, feature->id, option->id, value.c_str()))
    mod_note_error(model);
}

// --- awaiting modsA: launcher_settings_group, diagnostic_sibling, draw_linkified_mod_author, draw_mod_feature_files, mod_option_control, draw_mod_integer_option, draw_mod_binding_option, draw_mod_text_option, ModFeatureListItem, mod_feature_less
const char *launcher_settings_group(const char *) { return nullptr; }
bool diagnostic_sibling(const OvraneLauncherCModProvider *, const OvraneLauncherCModFeature *, const char *,
                        OvraneLauncherCModFeature *) {
  return false;
}
void draw_linkified_mod_author(const char *, const OvraneLauncherCModAuthorLink *, int, const LauncherTheme *) {}
void draw_mod_feature_files(LauncherModel *, const OvraneLauncherCModFeature *, const LauncherTheme *) {}
void mod_option_control(const char *) {}
bool draw_mod_integer_option(const OvraneLauncherCModOption *, char *, bool) { return false; }
bool draw_mod_binding_option(const OvraneLauncherCModOption *, char *) { return false; }
bool draw_mod_text_option(LauncherModel *, const char *, const char *, const OvraneLauncherCModOption *, char *) {
  return false;
}

}  // extern "C"

// --- awaiting modsA: prompt_missing_mod_resources, pick_mod_feature_resource
void prompt_missing_mod_resources(LauncherModel *, const char *, const char *, int) {}
void pick_mod_feature_resource(LauncherModel *, const char *, const char *, const OvraneLauncherCModResource &,
                               std::function<void(const char *, bool)>) {}
bool mod_feature_less(const ModFeatureListItem &, const ModFeatureListItem &) { return false; }
// --- end awaiting modsA

