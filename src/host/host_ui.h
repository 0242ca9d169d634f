// The few user-facing SDL services of the host outside the game window:
// whether a display exists, which video driver SDL came up on, and message
// boxes.  Keeping SDL calls here and in the window code keeps a move to
// another SDL version local.
#pragma once

// Whether a display is there to show a window or a box: an X11 or Wayland
// display is named in the environment and SDL_VIDEODRIVER does not ask for
// the "dummy" or "offscreen" driver.
bool HostDisplayPresent();

// The video driver SDL's video subsystem came up on ("x11", "offscreen",
// ...; null before it is up).  Tests replace what SDL reports with a
// stand-in; null restores SDL's.
typedef const char *HostVideoDriverFn();
void HostSetVideoDriverProbe(HostVideoDriverFn *probe);
const char *HostCurrentVideoDriver();
// Whether `driver` is one of SDL's drivers that show no window ("offscreen",
// "dummy") and SDL_VIDEODRIVER (a comma-separated list of names, any case)
// did not name it: SDL falls back to them by itself when the desktop's
// driver fails.
bool HostVideoDriverUnasked(const char *driver);

// Stop signals (SIGHUP, SIGINT, SIGTERM) from the start of the program:
// each is noted and asks a launcher open at the time to close as by its
// close button, and nothing ends where it stands, so the start ends at its
// next step through the normal exit (its status and exit report) and the
// game's loop ends as on a quit.  One ignored before, as under nohup, stays
// ignored.  SDL keeps its own handlers off a signal already caught; theirs
// only queue a quit event that nothing reads before the game's loop.
void HostCatchStopSignals();
// The first stop signal noted since, 0 for none.  Nothing starts a process
// once one is noted (a restart, the rebuild helper).
int HostStopSignal();
// Notes a stop signal caught by another handler (the game loop's), so the
// whole run knows of it; safe in a signal handler.
void HostNoteStopSignal(int sig);
// "hang-up signal", "interrupt signal" or "termination signal".
const char *HostStopSignalName(int sig);

enum HostBoxKind { kHostBoxError, kHostBoxWarning };
// Shows a modal message box when a display is present; otherwise nothing
// (a headless run must never wait on a box).  Returns whether it was shown.
// What was printed before is out first: a stop that ends the program while
// the box is up leaves the reason said.  A stop signal (SIGHUP, SIGINT,
// SIGTERM) while the box is up closes it as its button would; once the box
// is gone the signal takes its usual course (the handler in place before
// the box gets it).  A signal that ends the box's own process answers it
// as its button would too (true), and no other box comes up in its place.
// After a stop noted by HostCatchStopSignals no box shows: it answers as
// its button would at once (true).
bool HostShowMessageBox(HostBoxKind kind, const char *title, const char *message);
// Replaces the box (tests record what the player would have been shown,
// or stand for SDL's box in a process of its own); the replacement's
// answer is HostShowMessageBox's, and a stop signal ends it as it ends
// SDL's.  Null restores SDL's.
typedef bool HostMessageBoxFn(HostBoxKind kind, const char *title, const char *message);
void HostSetMessageBoxHandler(HostMessageBoxFn *handler);
