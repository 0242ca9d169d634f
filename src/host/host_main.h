// The desktop host's entry point and the services it exports: the whole
// life of the process on the main thread (start-up, the loop, shutdown and
// an optional restart of the executable), the host's environment lookup and
// the request to restart into the launcher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_descriptor.h"

// Exit statuses of didediroro_desktop_main.
enum HostExitStatus : int {
  kHostExitOk = 0,           // normal end, --help, quit from the launcher
  kHostExitStartFailed = 1,  // no ROM, SDL, window, renderer, refused mod plan, ...; Die too;
                             // also a battery save that could not be written at the end
  kHostExitBadInput = 2,     // descriptor without display_name/game_info, command line refused
  kHostExitCaptureFailed = 3,  // headless capture, --load-state in capture mode, a script that failed
                               // or cannot be read, a frame dump that could not write a file
  kHostExitSelfTestFailed = 4,
};

// Runs the program for the game's descriptor and returns the exit status.
// argv must be a writable vector of argc entries plus a null one (main's);
// the host's options are taken out of it in place.  It starts by filling the
// console core's hook tables (didediroro_install_layer_hooks).
int didediroro_desktop_main(const SnesDesktopDescriptor *descriptor, int argc, char **argv);

// Fills the console core's hook tables with the functions of the layers the
// host brings (diagnostics, the mod runtime, the in-game features); the
// game fills its own (skarvelo_install_core_hooks).  Idempotent.
void didediroro_install_layer_hooks();

// "DIDEDIRORO_<name>" when set and non-empty, else "<env_prefix>_<name>"
// of the descriptor when it has a prefix and that is set and non-empty;
// else null.
const char *HostGetenv(const char *name);

// Whether the running ROM is the game's own dump, by the identity check
// (SHA-256, copier header excluded) that also names its battery file; a
// build made without the game's digest runs no ROM as the game.  False
// until a ROM is loaded.  The start-up sets it as it reads the ROM (tests
// of a machine made without the host set it too).
bool HostRunningRomIsGame();
void HostSetRunningRomIsGame(bool game);

// Asks the host to quit and restart into the launcher with the current ROM.
// False during a speculative frame and when no ROM is resolved yet.
bool didediroro_request_launcher();

// Creates a directory (mode 0777 before the umask); 0 on failure other
// than "already exists".
int MkDir(const char *path);

// Tests: called at each step of the start where a stop signal noted since
// (HostCatchStopSignals) ends it, with the step's name, right before the
// start looks; and as a ROM the machine refused is about to be told in its
// box ("rom refused").  Null (the default) calls nothing.
typedef void HostStartStepFn(const char *step);
void HostSetStartStepHook(HostStartStepFn *hook);

// The program's own ROM, run when no ROM was chosen and this system has no
// file dialog to ask for one.  It is checked like a ROM named on the
// command line: never refused, its verdict printed.  Bytes stay the caller's.
// --builtin-rom runs it whatever else a start would choose (the in-game
// launcher's restart of it).
void HostSetBuiltinRom(const uint8_t *bytes, size_t size, const char *label);
// The built-in ROM's bytes and size; false when the program has none.
bool HostBuiltinRomImage(const uint8_t **bytes, size_t *size);
// The built-in ROM's label while it is the ROM that runs (it has no file:
// nothing opens it by that name), else null.
const char *HostRunningBuiltinRom();
// The SHA-256 (lower-case hexadecimal, copier header excluded) of the ROM
// that runs; "" before one is resolved.
const char *HostRunningRomDigest();
