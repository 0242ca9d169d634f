// Shared by the coverage tests: a clean capture setting in a scratch folder
// (no coverage variables from the caller's environment, a small file posing
// as the executable, a clock the test steps), fault injection through the
// platform file table, and readers for the journal and the manifest.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "cpu/coverage.h"
#include "support/json.h"
#include "support/test_support.h"

namespace covtest {

inline long long g_now = 1000;
inline long long FakeClock() { return g_now; }
// The checkpoint's marks outlive a test: each timing test starts at a later
// second than any before it.
inline long long NextEpoch() {
  static long long s_epoch = 10000000;
  return s_epoch += 1000000;
}

// Every variable capture reads; the tests set what they need.
inline const char *const kCoverageVars[] = {
    "DIDEDIRORO_TIER2_CAPTURE", "DIDEDIRORO_TIER2",        "DIDEDIRORO_TIER2_JOURNAL",
    "DIDEDIRORO_TIER2_MANIFEST", "DIDEDIRORO_COVERAGE_DIR", "DIDEDIRORO_TIER2_VERBOSE",
};

// --- Fault injection: the nth call of a kind fails with err ---------------------
enum Call { kOpen, kWrite, kFsync, kClose, kRename, kCallCount };
struct Injection {
  int counts[kCallCount] = {};
  Call fail = kCallCount;
  int nth = 0;  // 0: every call of that kind from now on
  std::vector<std::string> opened;
};
inline Injection g_inj;
inline bool Hit(Call c) {
  ++g_inj.counts[c];
  if (g_inj.fail != c || (g_inj.nth && g_inj.nth != g_inj.counts[c])) return false;
  errno = EIO;
  return true;
}
inline int FOpen(const char *p, int fl, mode_t m) {
  g_inj.opened.push_back(p);
  return Hit(kOpen) ? -1 : g_platform_fs_default.open(p, fl, m);
}
inline ssize_t FWrite(int fd, const void *d, size_t n) { return Hit(kWrite) ? -1 : g_platform_fs_default.write(fd, d, n); }
inline int FFsync(int fd) { return Hit(kFsync) ? -1 : g_platform_fs_default.fsync(fd); }
inline int FClose(int fd) {
  bool fail = Hit(kClose);
  int r = g_platform_fs_default.close(fd);
  return fail ? -1 : r;
}
inline int FRename(const char *a, const char *b) { return Hit(kRename) ? -1 : g_platform_fs_default.rename(a, b); }
// Counts the calls from now on; fail = kCallCount injects nothing.
inline void Inject(Call fail = kCallCount, int nth = 0) {
  g_inj = Injection();
  g_inj.fail = fail;
  g_inj.nth = nth;
  g_platform_fs = g_platform_fs_default;
  g_platform_fs.open = FOpen;
  g_platform_fs.write = FWrite;
  g_platform_fs.fsync = FFsync;
  g_platform_fs.close = FClose;
  g_platform_fs.rename = FRename;
}

inline std::string Contents(const std::string &path) {
  std::vector<uint8_t> b;
  if (!skvtest::ReadFileBytes(path, b)) return "";
  return std::string(b.begin(), b.end());
}

// The lines of a journal, each parsed; a line that is no JSON fails the test.
inline std::vector<skvtest::JsonDoc> JournalRows(const std::string &path) {
  std::vector<skvtest::JsonDoc> rows;
  std::string text = Contents(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "journal line without its line break";
    if (end == std::string::npos) break;
    rows.emplace_back();
    EXPECT_TRUE(rows.back().Parse(std::string_view(text).substr(at, end - at)))
        << rows.back().error() << "\n" << text.substr(at, end - at);
    at = end + 1;
  }
  return rows;
}

class CoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *v : kCoverageVars) unsetenv(v);
    setenv("DIDEDIRORO_COVERAGE_DIR", dir_.path().c_str(), 1);
    exe_ = dir_.file("exe");
    ASSERT_TRUE(skvtest::WriteFileBytes(exe_, "not a program", 13));
    plat_set_exe_path_override(exe_.c_str());
    g_now = 1000;
    tier2_capture_set_clock(FakeClock);
    tier2_capture_set_checkpoint_hook(nullptr);
    tier2_capture_set_selection(false);
    tier2_capture_set_default_enabled(false);
    tier2_capture_configure(0, -1, -1);
    tier2_capture_set_identity("", nullptr, nullptr, nullptr);
    Tier2CoverageReset();
  }
  void TearDown() override {
    platform_fs_restore_defaults();
    tier2_capture_set_checkpoint_hook(nullptr);
    tier2_capture_configure(0, -1, 0);
    tier2_capture_set_identity("", nullptr, nullptr, nullptr);
    Tier2CoverageReset();
    tier2_capture_configure(0, -1, -1);
    tier2_capture_set_clock(nullptr);
    plat_set_exe_path_override(nullptr);
    for (const char *v : kCoverageVars) unsetenv(v);
  }
  // Capture on from the command line, with an identity.
  void On(const char *rom = "ab12") {
    tier2_capture_configure(0, -1, 1);
    tier2_capture_set_identity(rom, "main", "pd", "lorom");
    tier2_capture_set_build_digest("gd");
  }

  skvtest::TempDir dir_;
  std::string exe_;
};

}  // namespace covtest
