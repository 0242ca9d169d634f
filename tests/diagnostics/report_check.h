// Helpers of the report tests: a forked child in a directory of its own
// (the breadcrumb ring, the drill and the report's file are per process),
// and the checks every report must pass.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/json.h"
#include "support/test_support.h"

namespace reporttest {

struct ChildRun {
  int status = -1;  // exit status, or 128 + the signal
  std::string err;
};

// Runs fn in a forked child whose working directory is dir and whose
// standard error goes to dir/.err.  No test of this folder logs a
// breadcrumb in the test process itself, so the child's ring starts empty.
inline ChildRun RunInChild(const skvtest::TempDir &dir, const std::function<int()> &fn) {
  fflush(stdout);
  fflush(stderr);
  std::string err = dir.file(".err");
  pid_t pid = fork();
  if (pid == 0) {
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0 || chdir(dir.path().c_str()) != 0) _exit(98);
    dup2(e, 2);
    int rc = fn();
    fflush(stdout);
    fflush(stderr);
    _exit(rc);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  ChildRun r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.err = skvtest::ReadText(err);
  return r;
}

// The report must be strict UTF-8 JSON as Python's own reader sees it.
inline bool PythonAccepts(const std::string &path) {
  std::string cmd = "python3 -c 'import json,sys; json.loads(open(sys.argv[1],\"rb\").read().decode(\"utf-8\"))' '" +
                    path + "' 2>&1";
  return system(cmd.c_str()) == 0;
}

// Parses a report after the strict check; fails the test when either fails.
inline bool LoadReport(const std::string &path, skvtest::JsonDoc &doc) {
  EXPECT_TRUE(skvtest::FileExists(path)) << path;
  EXPECT_TRUE(PythonAccepts(path)) << skvtest::ReadText(path);
  bool ok = doc.ParseFile(path);
  EXPECT_TRUE(ok) << doc.error();
  return ok && PythonAccepts(path);
}

inline std::string Text(skvtest::JsonRef r) { return std::string(r.text()); }

}  // namespace reporttest
