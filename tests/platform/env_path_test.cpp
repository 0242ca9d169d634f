// Paths named by variables: a relative one is taken from the folder the
// program was started in, never from the folder it moved to; and every
// variable that names a file or folder is read through that one function
// (a source scan fails on a raw getenv of one) and has its rule in the
// README.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/env_path.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The start of a run in `start` that then moves to `moved`, as the desktop
// start moves beside the executable; back where it was afterwards.
class StartThenMove : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Cwd();
    ASSERT_EQ(chdir(start_.path().c_str()), 0);
    start_real_ = Cwd();
    platform_note_start_folder();
    ASSERT_EQ(chdir(moved_.path().c_str()), 0);
  }
  void TearDown() override {
    unsetenv("SKV_TEST_PATH");
    EXPECT_EQ(chdir(old_.c_str()), 0);
    platform_note_start_folder();
  }
  skvtest::TempDir start_, moved_;
  std::string old_, start_real_;
};

TEST_F(StartThenMove, ARelativeValueIsTheStartFoldersAndAnAbsoluteOneIsKept) {
  struct Case {
    const char *value;  // null: unset
    std::string want;   // empty: no path
  } cases[] = {
      {"table.txt", start_real_ + "/table.txt"},
      {"sub/../t.txt", start_real_ + "/sub/../t.txt"},  // kept as given, joined once
      {"/abs/t.txt", "/abs/t.txt"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("SKV_TEST_PATH", c.value, 1);
    else unsetenv("SKV_TEST_PATH");
    const char *got = platform_env_path("SKV_TEST_PATH");
    if (c.want.empty()) EXPECT_EQ(got, nullptr);
    else EXPECT_EQ(got ? std::string(got) : "(null)", c.want);
  }
}

TEST_F(StartThenMove, AValueTooLongFromTheStartFolderIsRefusedOnceWithTheReason) {
  const std::string name(4096 - start_real_.size(), 'n');  // the joined path reaches 4,096 bytes
  setenv("SKV_TEST_PATH", name.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform_env_path("SKV_TEST_PATH"), nullptr);
  EXPECT_EQ(platform_env_path("SKV_TEST_PATH"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[env] SKV_TEST_PATH names '" + name +
                     "': its full path from the folder the program was started in is over 4,095 bytes; it is not "
                     "used\n");
}

// --- Every path variable goes through the one reader -------------------------------

const std::string kRoot = SKV_SOURCE_DIR;

// The variables that name a file or folder.  DIDEDIRORO_DUMP_DIR keeps its
// own rule (from the executable's folder) and the per-user folders (HOME,
// XDG_*) refuse a relative value: neither is here.
const char *const kPathVariables[] = {
    "SKARVELO_XLATE_TABLE", "SKARVELO_SUBTITLE_FILE", "SKARVELO_SUBTITLE_FONT", "SKARVELO_SUBTITLE_FONT_SMALL",
    "SKARVELO_SUBTITLE_FONT_TINY", "SKARVELO_TEXT_SURVEY", "SKARVELO_TEST_RAMDUMP", "DIDEDIRORO_CX4_ROM",
    "DIDEDIRORO_DSP1_ROM", "DIDEDIRORO_WRAM_TRACE_FILE", "DIDEDIRORO_APURAM_TRACE_FILE",
    "DIDEDIRORO_DSPREG_TRACE_FILE", "DIDEDIRORO_DSPOUT", "DIDEDIRORO_WLOG", "DIDEDIRORO_FRAME_BMP",
    "DIDEDIRORO_FRAME_BMP_DIR", "DIDEDIRORO_CAPTURE_OUT", "DIDEDIRORO_CAPTURE_WAV",
    "DIDEDIRORO_LLE_INTERP_TARGET_FILE", "DIDEDIRORO_TIER2_JOURNAL", "DIDEDIRORO_TIER2_MANIFEST",
    "DIDEDIRORO_COVERAGE_DIR", "DIDEDIRORO_PROJECT_ROOT", "DIDEDIRORO_BUILD_DIR",
    "OVRANE_UI_KEYBOARD_PROFILES_DIR", "OVRANE_APPIMAGE_PATH", "OSTRIN_TOOLCHAIN_DIR", "OSTRIN_TOOLCHAIN_CACHE",
    "OSTRIN_DATA_HOME", "TMPDIR", "TEMP",
};

std::string ReadSource(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EnvPaths, EveryPathVariableIsReadThroughTheOneReaderAndHasItsRuleInTheReadme) {
  const std::set<std::string> variables(std::begin(kPathVariables), std::end(kPathVariables));
  // getenv("NAME") or std::getenv("NAME") of a path variable anywhere but
  // in the reader itself.
  const std::regex raw(R"re(getenv\s*\(\s*"([A-Z0-9_]+)"\s*\))re");
  std::set<std::string> read_through;
  const std::regex through(R"re(platform_env_path\s*\(\s*"([A-Z0-9_]+)"\s*\))re");
  for (const auto &entry : fs::recursive_directory_iterator(kRoot + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
    const std::string rel = fs::relative(entry.path(), kRoot).string();
    if (rel == "src/platform/env_path.cpp") continue;
    const std::string text = ReadSource(entry.path());
    int line = 1;
    size_t counted = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), raw), end; it != end; ++it) {
      line += int(std::count(text.begin() + long(counted), text.begin() + it->position(), '\n'));
      counted = size_t(it->position());
      EXPECT_EQ(variables.count((*it)[1]), 0u)
          << rel << ":" << line << ": " << (*it)[1] << " names a path: read it through platform_env_path";
    }
    for (std::sregex_iterator it(text.begin(), text.end(), through), end; it != end; ++it)
      read_through.insert((*it)[1]);
  }
  // The consoles' own keyboard profile folders are named through their
  // adapters, the subtitle files through one helper: they are read with a
  // variable, not a literal.
  const std::set<std::string> through_a_name = {"SKARVELO_SUBTITLE_FILE", "SKARVELO_SUBTITLE_FONT",
                                                "SKARVELO_SUBTITLE_FONT_SMALL", "SKARVELO_SUBTITLE_FONT_TINY",
                                                "DIDEDIRORO_WRAM_TRACE_FILE", "DIDEDIRORO_APURAM_TRACE_FILE",
                                                "DIDEDIRORO_DSPREG_TRACE_FILE", "DIDEDIRORO_TIER2_JOURNAL",
                                                "DIDEDIRORO_TIER2_MANIFEST", "DIDEDIRORO_COVERAGE_DIR",
                                                "DIDEDIRORO_PROJECT_ROOT", "DIDEDIRORO_BUILD_DIR",
                                                "OSTRIN_TOOLCHAIN_CACHE", "OSTRIN_DATA_HOME"};
  const std::string readme = ReadSource(kRoot + "/README.md");
  for (const std::string &v : variables) {
    SCOPED_TRACE(v);
    if (!through_a_name.count(v)) EXPECT_EQ(read_through.count(v), 1u) << "not read through platform_env_path";
    EXPECT_NE(readme.find("`" + v + "`"), std::string::npos) << "the README does not name its rule";
  }
}

}  // namespace
