// Starting this executable again with a new argument list (the in-game
// launcher's restart), and the restart request that leads to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts a new process of this executable with exactly these arguments
// (argv[0] is the executable's own path, then argv[0..argc-1]); no shell is
// involved, so no argument can change what runs.  The running process does
// not wait for it.  1 on success; 0 for a null argument or a failed start
// (with a message).
int didediroro_host_relaunch(int argc, const char *const *argv);

// The restart request, filled by the in-game launcher and
// didediroro_request_launcher, turned into a relaunch at shutdown.
struct HostRelaunchRequest {
  uint8_t requested, resume, launcher;
  uint8_t builtin;  // the ROM built into the program, which has no file: rom_path is unused
  // Held whole, as long as the host's own paths run.
  std::string rom_path;
  std::string resume_state_path;
};
extern HostRelaunchRequest g_relaunch;

// The states the in-game launcher's restarts resume from, relative to the
// working folder: each restart takes a name of its own,
// "saves/resume-<process id>.sav" ("-<n>" before ".sav" when a file an
// earlier process of that id left holds it), so two games restarting at
// once over one folder never load or delete each other's state.  The name
// one shared by every restart of earlier builds is kHostResumeStateLegacy.
constexpr char kHostResumeStatePrefix[] = "saves/resume-";
constexpr char kHostResumeStateLegacy[] = "saves/resume.sav";
// A name for this restart's state nobody holds, relative to the working
// folder, in out; false when none is free (or it does not fit).
bool HostResumeStateName(char *out, size_t size);
// Removes the temporary files that restarts' state writes killed part-way
// left in saves/ (their writers gone); the count removed.
int HostSweepResumeStates();

// The relaunch arguments of a request, at most 8 entries plus a null:
// "--launcher" or "--no-launcher"; "--config" and config_path when it is
// non-null; "--resume-state" and the resume path with the resume flag;
// "--rom" and the ROM path last, or "--builtin-rom" for the ROM built into
// the program (its label is no file).  Returns the count.
int HostRelaunchArguments(const HostRelaunchRequest *request, const char *config_path, const char *out[9]);
