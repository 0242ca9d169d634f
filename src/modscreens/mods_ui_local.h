// Drawing pieces the mod panes share; internal to this folder.
#pragma once

#include <cstddef>
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "theme/launcher_theme.h"

namespace mods_ui {

const char *T(const char *text);
ImVec4 Col(LngColor c);
// Texts drawn with "%s" (manifest texts are never a format), each reported
// to the look tap as "text:<text>".
void Coloured(LngColor c, const char *text);
void Wrapped(const char *text);
void WrappedColoured(LngColor c, const char *text);
// The last item's tooltip while hovered (also while disabled), wrapped at
// kTipWrapWidth pixels, reported as "tooltip:<text>".
constexpr float kTipWrapWidth = 420;
void Tip(const char *text);
// The provider's archive extension and dialog label, or the defaults.
const char *ArchiveExtension(const OvraneLauncherCModProvider *p);
const char *ArchiveLabel(const OvraneLauncherCModProvider *p);
// The install button with `label`; its pick, titled `title`, installs
// through slot 7.
void InstallButton(LauncherModel *model, const char *label, const char *title);
// Writes a provider text into a fixed field whole or cut, terminated.
using launcher_local::Copy;
// A row filled by the provider, terminated at its last byte of each text so
// a provider that fills a field to the brim cannot make ImGui read on.
void Seal(OvraneLauncherCModFeature *row);
void Seal(OvraneLauncherCModPackage *row);
void Seal(OvraneLauncherCModOption *row);
void Seal(OvraneLauncherCModDiagnostic *row);
void Seal(OvraneLauncherCModVersion *row);
void Seal(OvraneLauncherCModChoice *row);
// Slot 15 into a zeroed, sealed row.
bool FeatureRow(const OvraneLauncherCModProvider *p, int index, OvraneLauncherCModFeature *row);
// ASCII capitals lowered, byte by byte.
void Lower(char *text);

}  // namespace mods_ui
