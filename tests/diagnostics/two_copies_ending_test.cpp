// Two copies of the program ending in one folder at once: each crash keeps
// a copy of its own, also within one second, and the exit report is always
// one whole report.  One copy is held inside its rename through the
// platform's file calls while the other runs to its end; pipes tell the
// test when it is held and let it go, nothing is timed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/host_report.h"
#include "diagnostics/post_mortem.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "support/json.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace {

// Which copy is running, as its report's "who" member.
const char *s_who = "";
void WhoSection(PlatOut *o) {
  plat_out_str(o, "  \"who\": \"");
  plat_out_str(o, s_who);
  plat_out_str(o, "\",\n");
}

// The held copy's seam: a rename onto a name holding `s_hold_at` first
// tells the test (a byte on s_held) and waits for its word (s_go).
const char *s_hold_at = "";
int s_held = -1, s_go = -1;
void Hold(const char *to) {
  if (!strstr(to, s_hold_at) || s_held < 0) return;
  char byte = 'h';
  if (write(s_held, &byte, 1) != 1) _exit(20);
  if (read(s_go, &byte, 1) != 1) _exit(21);
  s_held = -1;  // once
}
int HoldingRename(const char *from, const char *to) {
  Hold(to);
  return g_platform_fs_default.rename(from, to);
}
int HoldingRenameNoReplace(const char *from, const char *to) {
  Hold(to);
  return g_platform_fs_default.rename_noreplace(from, to);
}
int HoldingLink(const char *from, const char *to) {
  Hold(to);
  return g_platform_fs_default.link(from, to);
}

// One copy's end in `shared`: its report and, for a crash, its copy.
// Standard output and error go to a folder of its own.
struct Copy {
  skvtest::TempDir home;
  int pid = -1;
};
int StartEnd(Copy &c, const std::string &shared, const char *who, const char *reason, const char *hold_at,
             int held, int go) {
  const std::string where = shared;
  return c.pid = skvtest::StartProgramInChild(
             c.home, "skarvelo", {}, {}, [where, who, reason, hold_at, held, go](int, char **) {
               s_who = who;
               ovrane_post_mortem_set_game_section(WhoSection);
               if (!ovrane_post_mortem_set_report_path((where + "/last_run_report.json").c_str())) return 7;
               host_report_set_output_directory(where.c_str());
               if (hold_at) {
                 s_hold_at = hold_at;
                 s_held = held;
                 s_go = go;
                 g_platform_fs.rename = HoldingRename;
                 g_platform_fs.rename_noreplace = HoldingRenameNoReplace;
                 g_platform_fs.link = HoldingLink;
               }
               ovrane_post_mortem_dump(reason, nullptr);
               return 0;
             });
}

// The "who" of a whole report; "" when the text is no whole JSON document.
std::string WhoseReport(const std::string &path) {
  skvtest::JsonDoc doc;
  if (!doc.Parse(skvtest::ReadText(path))) return "";
  return std::string(doc.root()["who"].text());
}

struct Outcome {
  std::string report_while_held;  // whose report the shared name held then
  std::vector<std::string> left;  // the shared folder afterwards
  std::string err_held, err_other;
};

// Copy "held" ends first and is held in its rename onto hold_at; copy
// "other" ends meanwhile; then the held one goes on.
Outcome Overlap(const std::string &shared, const char *reason, const char *hold_at) {
  Outcome out;
  int held[2], go[2];
  EXPECT_EQ(pipe(held), 0);
  EXPECT_EQ(pipe(go), 0);
  Copy first, second;
  StartEnd(first, shared, "held", reason, hold_at, held[1], go[0]);
  close(held[1]);
  close(go[0]);
  char byte = 0;
  const bool was_held = read(held[0], &byte, 1) == 1;  // the child's guard bounds the wait
  EXPECT_TRUE(was_held) << "the first copy never reached its rename";
  StartEnd(second, shared, "other", reason, nullptr, -1, -1);
  skvtest::ProgramOutcome o2 = skvtest::WaitProgramInChild(second.home, second.pid);
  EXPECT_EQ(o2.status, 0) << o2.err;
  out.report_while_held = WhoseReport(shared + "/last_run_report.json");
  EXPECT_EQ(write(go[1], "g", 1), 1);
  skvtest::ProgramOutcome o1 = skvtest::WaitProgramInChild(first.home, first.pid);
  EXPECT_EQ(o1.status, 0) << o1.err;
  close(held[0]);
  close(go[1]);
  out.left = skvtest::ListDir(shared);
  out.err_held = o1.err;
  out.err_other = o2.err;
  return out;
}

// Two exit reports overlapping: while one copy's report waits to take the
// name, the other's lands whole; then the first one's replaces it whole.
// No copy ever writes into the file the other is writing, and no work
// file is left.
TEST(TwoRuns, OverlappingExitReportsLeaveOneWholeReport) {
  skvtest::TempDir shared;
  Outcome o = Overlap(shared.path(), "atexit", "last_run_report.json");
  EXPECT_EQ(o.report_while_held, "other");
  EXPECT_EQ(WhoseReport(shared.file("last_run_report.json")), "held");
  EXPECT_EQ(o.left, std::vector<std::string>{"last_run_report.json"});
  EXPECT_EQ(o.err_held, "");
  EXPECT_EQ(o.err_other, "");
}

// Two crashes in one second: the copy held before its name is taken finds
// the other's copy there and takes the next name; both copies are kept,
// each its own copy's report, and each says so.  A second that turns
// between the two makes the names differ of themselves: the pair is run
// again (it takes milliseconds) until one fell within a second.
TEST(TwoRuns, TwoCrashesInOneSecondKeepBothCopies) {
  bool same_second = false;
  for (int attempt = 0; attempt < 5 && !same_second; attempt++) {
    SCOPED_TRACE(attempt);
    skvtest::TempDir shared;
    Outcome o = Overlap(shared.path(), "signal", "crash_report_");
    ASSERT_EQ(o.left.size(), 3u) << ::testing::PrintToString(o.left);
    EXPECT_EQ(o.left.back(), "last_run_report.json");
    // Each copy by whose report it holds.
    const std::regex copy_name("crash_report_([0-9]{8}_[0-9]{6})(-2)?\\.json");
    std::map<std::string, std::string> copy_of;
    std::set<std::string> seconds;
    for (size_t i = 0; i < 2; i++) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(o.left[i], m, copy_name)) << o.left[i];
      seconds.insert(m[1].str());
      copy_of[WhoseReport(shared.file(o.left[i]))] = o.left[i];
    }
    ASSERT_EQ(copy_of.size(), 2u) << "each copy holds its own report";
    ASSERT_TRUE(copy_of.count("held") && copy_of.count("other"));
    same_second = seconds.size() == 1;
    if (same_second) {
      // The other copy took the second's name while the first was held.
      const std::string second = *seconds.begin();
      EXPECT_EQ(copy_of["other"], "crash_report_" + second + ".json");
      EXPECT_EQ(copy_of["held"], "crash_report_" + second + "-2.json");
    }
    EXPECT_NE(o.err_held.find("[post_mortem] crash report preserved: " + shared.file(copy_of["held"]) + "\n"),
              std::string::npos)
        << o.err_held;
    EXPECT_NE(o.err_other.find("[post_mortem] crash report preserved: " + shared.file(copy_of["other"]) + "\n"),
              std::string::npos)
        << o.err_other;
    // The held copy's report took the shared name last.
    EXPECT_EQ(WhoseReport(shared.file("last_run_report.json")), "held");
  }
  EXPECT_TRUE(same_second) << "no pair of crashes fell within one second";
}

}  // namespace
