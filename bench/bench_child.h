// Runs one measurement in a child process (the machine is process-wide, so
// each configuration gets a fresh one) and hands its figure back through a
// pipe.
#pragma once

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

// Calls run(&figure) in a child; true when the child returned 0, exited
// normally and its figure arrived (then in *figure).
template <typename Run>
bool bench_in_child(Run run, double *figure) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    double v = 0;
    int rc = run(&v);
    std::fflush(stdout);
    if (write(fds[1], &v, sizeof v) != sizeof v) rc = 1;
    _exit(rc);
  }
  close(fds[1]);
  bool got = read(fds[0], figure, sizeof *figure) == sizeof *figure;
  close(fds[0]);
  int ws = 0;
  return waitpid(pid, &ws, 0) == pid && WIFEXITED(ws) && WEXITSTATUS(ws) == 0 && got;
}
