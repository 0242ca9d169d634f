// The few user-facing SDL services of the host outside the game window:
// whether a display exists, and message boxes.  Keeping SDL calls here and
// in the window code keeps a move to another SDL version local.
#pragma once

// Whether a display is there to show a window or a box: an X11 or Wayland
// display is named in the environment and SDL_VIDEODRIVER does not ask for
// the "dummy" or "offscreen" driver.
bool HostDisplayPresent();

enum HostBoxKind { kHostBoxError, kHostBoxWarning };
// Shows a modal message box when a display is present; otherwise nothing
// (a headless run must never wait on a box).  Returns whether it was shown.
bool HostShowMessageBox(HostBoxKind kind, const char *title, const char *message);
// Replaces the box (tests record what the player would have been shown);
// the replacement's answer is HostShowMessageBox's.  Null restores SDL's.
typedef bool HostMessageBoxFn(HostBoxKind kind, const char *title, const char *message);
void HostSetMessageBoxHandler(HostMessageBoxFn *handler);
