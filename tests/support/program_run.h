// Runs a program entry (SkarveloMain, the desktop main) as a whole in a
// forked child: the entry changes the working directory, keeps process-wide
// state, installs signal handlers and may end through Die, none of which
// may reach the test process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace skvtest {

// One change to the child's environment.  Changes are applied in order
// before the entry runs: a value is set (left alone when the variable is
// already set and keep_existing), no value unsets the variable.
struct EnvEdit {
  std::string name;
  std::optional<std::string> value;
  bool keep_existing = false;
};
inline EnvEdit EnvSet(std::string name, std::string value) { return {std::move(name), std::move(value), false}; }
inline EnvEdit EnvDefault(std::string name, std::string value) { return {std::move(name), std::move(value), true}; }
inline EnvEdit EnvUnset(std::string name) { return {std::move(name), std::nullopt, false}; }

struct ProgramOutcome {
  int status = -1;       // exit status, or 128 + the signal that ended the child
  std::string out, err;  // what the child printed
};

// The entry gets argv = {exe, args...}; whatever the test needs around the
// call (stand-ins to install before, facts to save to a file after) goes
// in the function, which returns the exit status.
using ProgramEntry = std::function<int(int argc, char **argv)>;

// A child that outlives its bound fails the test with "timed out" and its
// standard error instead of holding the test until the test runner's own
// limit: it ends by SIGALRM after kChildAlarmSeconds, and a parent that has
// waited kChildWaitSeconds kills it.  Both lie far above what any child
// needs on a loaded machine; nothing here is timed.
constexpr unsigned kChildAlarmSeconds = 120;
constexpr unsigned kChildWaitSeconds = 150;

// Called first in a forked child, with the process id of the test process
// taken before the fork: the child is killed when the test process ends
// (also when the test runner kills it), and its alarm is set.
void GuardForkedChild(int parent);
// Reaps a forked child within the bound above, killing it at the bound;
// an alarm or that kill fails the test with "timed out" and the text of
// err_path.  Returns the exit status, or 128 + the signal that ended it.
int ReapForkedChild(int pid, const std::string &err_path);

// Runs entry in a child whose working directory is dir and whose
// executable seems to be dir/exe_name (so files beside the executable are
// in dir).  Standard output and error go to dir/.out and dir/.err and come
// back in the outcome.  The child is guarded and reaped as above.
ProgramOutcome RunProgramInChild(const TempDir &dir, const std::string &exe_name, const std::vector<std::string> &args,
                                 const std::vector<EnvEdit> &env, const ProgramEntry &entry);

// The same in two steps, for a test that acts on the child while it runs
// (signals it, kills it): Start returns the child's process id (the entry
// must be valid until the child ends), Wait collects its outcome.
int StartProgramInChild(const TempDir &dir, const std::string &exe_name, const std::vector<std::string> &args,
                        const std::vector<EnvEdit> &env, const ProgramEntry &entry);
ProgramOutcome WaitProgramInChild(const TempDir &dir, int pid);

// Lines of standard error printed as breadcrumbs ("[host +S.mmms] text"),
// each without its time stamp.
std::vector<std::string> Breadcrumbs(const std::string &err);

}  // namespace skvtest
