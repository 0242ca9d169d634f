// Helpers of the report tests: a forked child in a directory of its own
// (the breadcrumb ring, the drill and the report's file are per process),
// and the checks every report must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/json.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace reporttest {

struct ChildRun {
  int status = -1;  // exit status, or 128 + the signal
  std::string err;
};

// Runs fn in a forked child whose working directory is dir (standard
// error comes back in the result).  No test of this folder logs a
// breadcrumb in the test process itself, so the child's ring starts empty.
inline ChildRun RunInChild(const skvtest::TempDir &dir, const std::function<int()> &fn) {
  skvtest::ProgramOutcome o = skvtest::RunProgramInChild(dir, "child", {}, {}, [&fn](int, char **) { return fn(); });
  ChildRun r;
  r.status = o.status;
  r.err = o.err;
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
