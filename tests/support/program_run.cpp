#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/process.h"

namespace skvtest {

void GuardForkedChild(int parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A test process that ended before the line above left this child to
  // another parent: the signal will never come, so end now.
  if (getppid() != pid_t(parent)) _exit(97);
  // The stop signals as a program started from a terminal has them,
  // whatever the suite was started under (nohup leaves SIGHUP ignored, and
  // the program keeps an ignored one ignored): a test that wants one
  // ignored says so itself.
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) signal(sig, SIG_DFL);
  alarm(kChildAlarmSeconds);
}

int ReapForkedChild(int pid, const std::string &err_path) {
  int ws = 0;
  pid_t got = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kChildWaitSeconds);
  bool killed = false;
  for (;;) {
    got = waitpid(pid_t(pid), &ws, killed ? 0 : WNOHANG);
    if (got == pid_t(pid)) break;
    if (got < 0 && errno != EINTR) {
      ADD_FAILURE() << "child " << pid << " cannot be waited for";
      return -1;
    }
    if (!killed && std::chrono::steady_clock::now() > give_up) {
      kill(pid_t(pid), SIGKILL);
      killed = true;
      continue;
    }
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  if (killed || (WIFSIGNALED(ws) && WTERMSIG(ws) == SIGALRM))
    ADD_FAILURE() << "child " << pid << " timed out; its standard error:\n" << ReadText(err_path);
  return status;
}

int StartProgramInChild(const TempDir &dir, const std::string &exe_name, const std::vector<std::string> &args,
                        const std::vector<EnvEdit> &env, const ProgramEntry &entry) {
  std::string out_path = dir.file(".out"), err_path = dir.file(".err");
  // Buffered output of the test process would otherwise be printed twice.
  fflush(stdout);
  fflush(stderr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    GuardForkedChild(parent);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(98);
    dup2(o, 1);
    dup2(e, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(99);
    for (const EnvEdit &v : env) {
      if (v.value)
        setenv(v.name.c_str(), v.value->c_str(), v.keep_existing ? 0 : 1);
      else
        unsetenv(v.name.c_str());
    }
    std::string exe = dir.file(exe_name);
    plat_set_exe_path_override(exe.c_str());
    std::vector<std::string> words = {exe};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = entry(int(words.size()), argv.data());
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  return int(pid);
}

ProgramOutcome WaitProgramInChild(const TempDir &dir, int pid) {
  std::string out_path = dir.file(".out"), err_path = dir.file(".err");
  ProgramOutcome r;
  r.status = ReapForkedChild(pid, err_path);
  r.out = ReadText(out_path);
  r.err = ReadText(err_path);
  return r;
}

ProgramOutcome RunProgramInChild(const TempDir &dir, const std::string &exe_name, const std::vector<std::string> &args,
                                 const std::vector<EnvEdit> &env, const ProgramEntry &entry) {
  return WaitProgramInChild(dir, StartProgramInChild(dir, exe_name, args, env, entry));
}

std::vector<std::string> Breadcrumbs(const std::string &err) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < err.size();) {
    size_t nl = err.find('\n', pos);
    if (nl == std::string::npos) nl = err.size();
    std::string line = err.substr(pos, nl - pos);
    size_t close = line.find("s] ");
    if (line.compare(0, 7, "[host +") == 0 && close != std::string::npos) out.push_back(line.substr(close + 3));
    pos = nl + 1;
  }
  return out;
}

}  // namespace skvtest
