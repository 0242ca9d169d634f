// The catalog scan on real folder trees, the version in effect and the
// containment rule.
#include <unistd.h>

#include <string>

#include "modcore/catalog.h"
#include "modcore_test_util.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::InstallPackage;
using coretest::WriteText;
namespace fs = std::filesystem;

namespace {

// Runs the catalog scan over real folder trees built in a temporary directory and checks what
// lands in the runtime's package map, what message a refused tree gives, and which version is in
// effect. The fixture pairs an empty temporary directory with an active context; a test lays out
// its files first, then calls Scan, which points the runtime at root and reads the disk at that
// moment. The containment test at the end needs no runtime and works on paths and links alone.
struct CatalogTest : ::testing::Test {
  skvtest::TempDir tmp;
  coretest::ActiveContext ctx;
  fs::path root = fs::path(tmp.path()) / "mods";

  bool Scan(std::string &error) {
    ctx.rt().root = root;
    return scan(ctx.rt(), &error);
  }
};

TEST_F(CatalogTest, MissingRootAndCatalogAreCreated) {
  ctx.rt().packages["stale"]["1"] = Package();  // a scan starts from nothing
  // Selections are not scan results: an entry for a package that is not on disk must outlive the
  // scan, while the stale package above must go.
  ctx.rt().selections["kept"].version = "1";
  std::string error;
  ASSERT_TRUE(Scan(error)) << error;
  // Nothing here creates root, so the scan has to make both levels, mods and mods/packages.
  EXPECT_TRUE(fs::is_directory(root / "packages"));
  EXPECT_TRUE(ctx.rt().packages.empty());
  EXPECT_EQ(ctx.rt().selections.count("kept"), 1u);
}

TEST_F(CatalogTest, ReadsVersionsAndSkipsWhatIsNoPackage) {
  const fs::path dir = InstallPackage(root, "pkg", "1.0", Head());
  InstallPackage(root, "pkg", "2.0", Head("pkg", "2.0"));
  // A plain file is skipped at both levels. A link to a plain file in the same two places refuses
  // the whole scan, as the rows of the next test show.
  WriteText(root / "packages" / "README.txt", "not a package");
  WriteText(root / "packages" / "pkg" / "notes.txt", "not a version");
  fs::create_directories(root / "packages" / "pkg" / "3.0");                    // no manifest
  fs::create_directories(root / "packages" / "pkg" / "4.0" / "manifest.toml");  // a folder
  std::string error;
  ASSERT_TRUE(Scan(error)) << error;
  ASSERT_EQ(ctx.rt().packages.size(), 1u);
  const VersionMap &versions = ctx.rt().packages["pkg"];
  // Four version folders exist, but 3.0 has no manifest and the manifest.toml of 4.0 is a folder,
  // so both are passed over without an error and only 1.0 and 2.0 count.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions.at("1.0").directory, dir);
  EXPECT_EQ(versions.at("2.0").version, "2.0");
}

TEST_F(CatalogTest, FailuresCarryTheirMessages) {
  struct Row {
    const char *what;
    void (*build)(const fs::path &root, const fs::path &outside);
    std::string message;  // "!" + text: the message begins with text
  };
  const Row rows[] = {
      {"catalog folder is a link",
       [](const fs::path &root, const fs::path &outside) {
         fs::create_directories(root);
         fs::create_directory_symlink(outside, root / "packages");
       },
       "package catalog must be inside the mods directory"},
      {"package folder is a link",
       [](const fs::path &root, const fs::path &outside) {
         fs::create_directories(root / "packages");
         fs::create_directory_symlink(outside, root / "packages" / "pkg");
       },
       "package directories cannot be links"},
      {"link to a plain file beside the packages",
       [](const fs::path &root, const fs::path &outside) {
         fs::create_directories(root / "packages");
         WriteText(outside / "file", "x");
         fs::create_symlink(outside / "file", root / "packages" / "file");
       },
       "package directories cannot be links"},
      {"dangling link beside the packages",
       [](const fs::path &root, const fs::path &) {
         fs::create_directories(root / "packages");
         // The target never exists, so a check that follows links would find nothing here; the
         // link itself has to be looked at.
         fs::create_symlink(root / "nowhere", root / "packages" / "gone");
       },
       "package directories cannot be links"},
      {"version folder is a link",
       [](const fs::path &root, const fs::path &outside) {
         fs::create_directories(root / "packages" / "pkg");
         fs::create_directory_symlink(outside, root / "packages" / "pkg" / "1.0");
       },
       "package versions cannot be links"},
      {"link to a plain file beside the versions",
       [](const fs::path &root, const fs::path &outside) {
         fs::create_directories(root / "packages" / "pkg");
         WriteText(outside / "file", "x");
         fs::create_symlink(outside / "file", root / "packages" / "pkg" / "file");
       },
       "package versions cannot be links"},
      {"manifest is a link",
       [](const fs::path &root, const fs::path &outside) {
         // The manifest behind the link is a good one, so the refusal can only come from the link.
         WriteText(outside / "manifest.toml", Head());
         fs::create_directories(root / "packages" / "pkg" / "1.0");
         fs::create_symlink(outside / "manifest.toml", root / "packages" / "pkg" / "1.0" / "manifest.toml");
       },
       "manifest cannot be a link"},
      {"package folder differs in letter case",
       [](const fs::path &root, const fs::path &) { InstallPackage(root, "Pkg", "1.0", Head()); },
       "!package directory does not match manifest: "},
      {"version folder differs",
       [](const fs::path &root, const fs::path &) { InstallPackage(root, "pkg", "1.00", Head()); },
       "!package directory does not match manifest: "},
      {"manifest that does not read",
       [](const fs::path &root, const fs::path &) { InstallPackage(root, "pkg", "1.0", Head() + "oops\n"); },
       "invalid manifest line 11"},
      {"root under a plain file",
       [](const fs::path &root, const fs::path &) { WriteText(root.parent_path(), "file"); },
       "!cannot create mods root: "},
  };
  for (const Row &row : rows) {
    skvtest::TempDir tmp2;
    const fs::path base = fs::path(tmp2.path());
    // The last row needs a root whose parent is a plain file. Its builder writes that file at
    // base/blocker, and creating blocker/mods below it must then fail. The row is picked by the
    // start of its message, so changing that text also changes the layout.
    const fs::path r = row.message.rfind("!cannot create mods root", 0) == 0 ? base / "blocker" / "mods" : base / "mods";
    const fs::path outside = base / "outside";
    // Made before the builder runs, so that the folder links point to a folder that exists and are
    // not refused merely for dangling.
    fs::create_directories(outside);
    row.build(r, outside);
    Runtime &rt = ctx.rt();
    rt.root = r;
    std::string error;
    EXPECT_FALSE(scan(rt, &error)) << row.what;
    // rfind with position 0 can match only at the start, which makes it a prefix test; substr(1)
    // drops the "!" marker. These messages end in text that varies, such as a temporary path.
    if (row.message[0] == '!')
      EXPECT_EQ(error.rfind(row.message.substr(1), 0), 0u) << row.what << ": " << error;
    else
      EXPECT_EQ(error, row.message) << row.what;
  }
}

TEST_F(CatalogTest, MismatchNamesTheManifestPath) {
  // The folder says Pkg and the manifest pkg; the message must end with the full path of the
  // manifest inside the version folder.
  const fs::path dir = InstallPackage(root, "Pkg", "1.0", Head());
  std::string error;
  EXPECT_FALSE(Scan(error));
  EXPECT_EQ(error, "package directory does not match manifest: " + (dir / "manifest.toml").string());
}

TEST_F(CatalogTest, SelectedPackagePrefersTheSelectionThenTheGreatestText) {
  InstallPackage(root, "pkg", "1.9.0", Head("pkg", "1.9.0"));
  InstallPackage(root, "pkg", "1.10.0", Head("pkg", "1.10.0"));
  std::string error;
  ASSERT_TRUE(Scan(error)) << error;
  Runtime &rt = ctx.rt();
  ASSERT_NE(selected_package(rt, "pkg"), nullptr);
  // The texts first differ at their third character, 9 against 1, so "1.9.0" is the greater
  // although 10 is the larger number.
  EXPECT_EQ(selected_package(rt, "pkg")->version, "1.9.0");  // byte order, not numeric
  rt.selections["pkg"].version = "1.10.0";
  EXPECT_EQ(selected_package(rt, "pkg")->version, "1.10.0");
  rt.selections["pkg"].version = "2.0";  // not installed
  // A selected version that is missing falls back to the greatest text instead of giving null.
  EXPECT_EQ(selected_package(rt, "pkg")->version, "1.9.0");
  EXPECT_EQ(selected_package(rt, "other"), nullptr);
  // operator[] adds the id with an empty version map, which has no last entry to fall back to, so
  // the answer must be null.
  rt.packages["empty"];  // an id without versions
  EXPECT_EQ(selected_package(rt, "empty"), nullptr);
}

TEST(CatalogInside, StrictlyBelowAfterResolvingLinks) {
  skvtest::TempDir tmp;
  const fs::path base = fs::path(tmp.path()) / "root";
  fs::create_directories(base / "sub");
  fs::create_directories(fs::path(tmp.path()) / "elsewhere");
  // One link leads to a folder beside root and the other to a folder within it, so the rows tell a
  // check of the resolved path from one of the written path.
  fs::create_directory_symlink(fs::path(tmp.path()) / "elsewhere", base / "out");
  fs::create_directory_symlink(base / "sub", base / "in");
  // The root is not inside itself, however it is spelt. root2 begins with the same text as root,
  // so comparing the paths as plain strings would wrongly accept it.
  const struct {
    fs::path candidate;
    bool inside;
  } rows[] = {
      {base, false},
      {base / ".", false},
      {base / "sub", true},
      {base / "packages", true},                // does not exist yet
      {base / "packages" / "a" / "b", true},
      {base / ".." / "root2", false},
      {base / "sub" / ".." / "..", false},
      {base / "out", false},                    // a link that leads out
      {base / "out" / "x", false},
      {base / "in" / "x", true},
      {fs::path(tmp.path()), false},
  };
  for (const auto &row : rows) EXPECT_EQ(inside(base, row.candidate), row.inside) << row.candidate;
  // The base has to exist: a path directly below a missing base is still not inside it.
  EXPECT_FALSE(inside(fs::path(tmp.path()) / "missing", fs::path(tmp.path()) / "missing" / "x"));
}

}  // namespace
