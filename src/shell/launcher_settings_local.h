// Helpers the settings page and its panels share (not an interface of the
// launcher).
#pragma once

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_options.h"
#include "theme/launcher_theme.h"

namespace settings_local {

inline const char *T(const char *text) { return launcher_i18n_text(text ? text : ""); }
inline bool Empty(const char *s) { return !s || !s[0]; }
inline ImVec4 V4(LngColor c) { return ImVec4(c.r, c.g, c.b, c.a); }
// The theme given, else the active one, else the default palette.
const LauncherTheme &Th(const LauncherTheme *theme);
// After a switch on the same line: 14 px on, the folder (or `unset`)
// shortened from the left in text_muted, then a 78 x 30 "Browse" at the
// right edge opening a folder pick titled `title`; a chosen folder goes to
// `store`, a cancelled pick changes nothing.  `tap` names the button for
// the test tap; a folder `store` refused is told under the row, from the
// model's path notice for `setting`.
void FolderBrowseRow(LauncherModel *m, const LauncherTheme *theme, const char *folder, const char *unset,
                     const char *title, const char *tap, const char *setting,
                     void (*store)(LauncherModel *, const char *));
// The model's notice of the path last refused for `setting`, wrapped in the
// warning colour; nothing when the last one was kept.
void PathNotice(LauncherModel *m, const LauncherTheme *theme, const char *setting);

// A panel's bordered region: as tall as its content when `grow`, else
// filling its parent column without scrolling; `body` draws inside.
void PanelRegion(const char *name, bool grow, LauncherModel *m, const LauncherTheme *theme,
                 void (*body)(LauncherModel *, const LauncherTheme *));

}  // namespace settings_local
