// Folder URLs: the URL text of a path (network paths, prefixes, the drive
// colon, percent-encoding, normal form), the folder check and its error
// texts, a round trip over random absolute paths, and opening a folder
// through the platform opener's test hook.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "shell/launcher_dirurl.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

// Three layers are tested, each leaning on the one before. launcher_directory_path_url turns a
// path into text without needing the folder to exist, launcher_directory_url first checks the
// folder, and launcher_open_directory hands the result to the opener. The first layer's output
// serves as the expected value for the other two. The working directory and the URL hook belong to
// the whole process, so a test that changes one puts it back at its end.
TEST(DirectoryUrl, PathUrlTable) {
  struct Case {
    // A drive colon stays bare only with a separator after it: "D:/x" keeps it, while "D:" and
    // "D:x" get %3A. Two leading separators, of either kind or mixed, make the next part the host.
    std::string path, want;
  } cases[] = {
      {"C:\\Games\\My ROMs\\", "file:///C:/Games/My%20ROMs/"},
      {"\\\\server\\share\\Mods", "file://server/share/Mods"},
      {"//server/share/Mods", "file://server/share/Mods"},
      {"/\\server\\share", "file://server/share"},
      {"/home/u/My ROMs/", "file:///home/u/My%20ROMs/"},
      {"/srv/Musique \xC3\xA9", "file:///srv/Musique%20%C3%A9"},
      {"D:/x", "file:///D:/x"},
      {"D:", "file:///D%3A"},
      {"D:x", "file:///D%3Ax"},
      {"/a:b/c:", "file:///a%3Ab/c%3A"},
      {"/a/./b/../c/", "file:///a/c/"},
      {"/a//b", "file:///a/b"},
      {"", "file:///"},
      {"/ok-._~AZaz09", "file:///ok-._~AZaz09"},
      {"/%#?&+,;=[]{}!$()*'\"", "file:///%25%23%3F%26%2B%2C%3B%3D%5B%5D%7B%7D%21%24%28%29%2A%27%22"},
      {std::string("/t\t\x7f\x01", 5), "file:///t%09%7F%01"},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.want) << c.path;
}

TEST(DirectoryUrl, FolderCheckOutcomes) {
  skvtest::TempDir tmp;
  std::string dir = tmp.file("My ROMs");
  mkdir(dir.c_str(), 0755);
  std::ofstream(tmp.file("file")) << "x";
  // A link to itself can never be resolved, which gives the "Too many levels" row its system error
  // text.
  symlink("loop", tmp.file("loop").c_str());
  // L names a folder elsewhere: "L/.." is that folder's parent, not here.
  mkdir(tmp.file("away").c_str(), 0755);
  mkdir(tmp.file("away/inner").c_str(), 0755);
  symlink(tmp.file("away/inner").c_str(), tmp.file("L").c_str());
  char old[4096];
  // Saved before the chdir, because the table's relative folders need the temp folder as working
  // directory.
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  std::string base = launcher_directory_path_url(tmp.path());
  struct Case {
    const char *folder;
    bool ok;
    std::string want;  // url, or error
  } cases[] = {
      {nullptr, false, "No folder selected."},
      {"", false, "No folder selected."},
      {"My ROMs", true, base + "/My%20ROMs"},  // relative: from the working directory
      {"My ROMs/", true, base + "/My%20ROMs"},
      {"./My ROMs/../My ROMs", true, base + "/My%20ROMs"},
      {"L/../My ROMs", false, "The selected folder does not exist."},  // away/My ROMs
      {"L/..", true, base + "/away"},
      {"file", false, "The selected folder does not exist."},
      {"missing", false, "The selected folder does not exist."},
      {"file/below", false, "The selected folder does not exist."},
      {"loop", false, "Too many levels of symbolic links"},
      {"bad\xff", false, "Invalid folder path: invalid UTF-8 byte 0xFF at offset 3"},
      {"\xed\xa0\x80", false, "Invalid folder path: invalid UTF-8 byte 0xED at offset 0"},  // a surrogate
  };
  for (const Case &c : cases) {
    // Both outputs start as "stale", so a row also fails when the call leaves the unused one
    // untouched instead of emptying it.
    std::string url = "stale", error = "stale";
    EXPECT_EQ(launcher_directory_url(c.folder, &url, &error), c.ok) << (c.folder ? c.folder : "(null)");
    EXPECT_EQ(c.ok ? url : error, c.want) << (c.folder ? c.folder : "(null)");
    EXPECT_EQ(c.ok ? error : url, "") << (c.folder ? c.folder : "(null)");
  }
  // The loop uses EXPECT, which does not return, so this runs even after a failed row.
  ASSERT_EQ(chdir(old), 0);
}

std::string PercentDecode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() + 1) {
      // The cast keeps the byte: "C3" parses as 195 and becomes the single byte 0xC3.
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

TEST(DirectoryUrl, RandomAbsolutePathsRoundTrip) {
  // The fixed seed gives the same 2000 paths on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int n = 0; n < 2000; n++) {
    std::string path = "/";
    int len = int(rng() % 40);
    for (int i = 0; i < len; i++) {
      // Values run from 1 to 255, so there is no NUL, but plenty of bytes that are not valid
      // UTF-8; the text conversion must encode those too.
      char c = char(1 + rng() % 255);
      // Separators and dots often, so the normal form has work to do.
      if (rng() % 5 == 0) c = "/."[rng() % 2];
      // A second leading '/' would turn the path into a network path with a host, and
      // std::filesystem treats a backslash here as an ordinary byte, not a separator.
      if (c == '\\' || (i == 0 && c == '/')) c = 'x';  // one leading '/' only
      path += c;
    }
    std::string url = launcher_directory_path_url(path);
    ASSERT_EQ(url.compare(0, 7, "file://"), 0) << path;
    for (size_t i = 7; i < url.size(); i++) {
      unsigned char c = (unsigned char)url[i];
      ASSERT_TRUE(isalnum(c) || strchr("-._~/:%", c)) << url;
    }
    EXPECT_EQ(PercentDecode(url.substr(7)), std::filesystem::path(path).lexically_normal().string()) << path;
  }
}

TEST(DirectoryUrl, OpeningAFolderGoesThroughThePlatformOpener) {
  skvtest::TempDir tmp;
  struct Seen {
    std::vector<std::string> urls;
    int answer = 1;
  } seen;
  plat_set_open_url_hook(
      [](const char *url, void *user) {
        auto *s = static_cast<Seen *>(user);
        // Stored as a std::string, so the text outlives the pointer passed to the hook.
        s->urls.push_back(url);
        return s->answer;
      },
      &seen);
  std::string error = "stale";
  EXPECT_TRUE(launcher_open_directory(tmp.path().c_str(), &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(seen.urls, (std::vector<std::string>{launcher_directory_path_url(tmp.path())}));
  EXPECT_FALSE(launcher_open_directory("", &error));
  EXPECT_EQ(error, "Could not open folder: No folder selected.");
  seen.answer = 0;
  EXPECT_FALSE(launcher_open_directory(tmp.path().c_str(), &error));
  EXPECT_EQ(error, "Could not open folder: the URL opener failed");
  // Two calls, from the first and third attempts: the empty folder was refused before the opener
  // was reached.
  EXPECT_EQ(seen.urls.size(), 2u);
  // The hook holds a pointer to the local seen, so it must be removed before this test returns.
  plat_set_open_url_hook(nullptr, nullptr);
}

}  // namespace
