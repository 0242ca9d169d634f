// Archive install over a temporary mods root, with real archives on disk.
// Every refusal is checked against the whole tree before and after.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "modcore/catalog.h"
#include "modcore/install.h"
#include "modcore_test_util.h"
#include "platform/fs.h"
#include "support/zip_builder.h"
#include "util/run_stop.h"

using namespace OvraneMod;
using coretest::Head;
using skvtest::BuildZip;
using skvtest::ZipFile;
using skvtest::ZipFolder;
using skvtest::ZipMember;
namespace fs = std::filesystem;

namespace {

// Every entry below dir: its kind and, for files and links, what it holds.
std::map<std::string, std::string> Tree(const fs::path &dir) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(dir).string();
    if (it->is_symlink()) tree[rel] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) tree[rel] = "dir";
    else tree[rel] = "file " + skvtest::ReadText(it->path().string());
  }
  return tree;
}

bool HasStaging(const fs::path &root) {
  for (const auto &e : fs::directory_iterator(root))
    if (e.path().filename().string().rfind(".staging-", 0) == 0) return true;
  return false;
}

struct InstallTest : ::testing::Test {
  skvtest::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "mods";
  ovmod_context *ctx = ovmod_create();
  ~InstallTest() override {
    platform_fs_restore_defaults();
    ovmod_destroy(ctx);
  }
  Runtime &rt() { return context_runtime(ctx); }
  void SetUp() override {
    ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", coretest::kRomSha.c_str()), 1) << ovmod_error(ctx);
  }
  std::string Archive(const std::string &name, const std::vector<ZipMember> &members) {
    const std::string path = (fs::path(tmp.path()) / name).string();
    const std::vector<uint8_t> z = BuildZip(members);
    EXPECT_TRUE(skvtest::WriteFileBytes(path, z.data(), z.size()));
    return path;
  }
  std::string PackageArchive(const std::string &version = "1.0", const std::string &name = "pkg.ovmod") {
    return Archive(name, {ZipFile("manifest.toml", Head("pkg", version), true), ZipFolder("img"),
                          ZipFile("img/a.png", "picture"), ZipFile("data.bin", std::string("\0\1\2", 3), true)});
  }
  // The install must fail with `message` and leave the mods root as it was.
  void ExpectRefused(const std::string &archive, const std::string &message) {
    const auto before = Tree(root);
    EXPECT_EQ(ovmod_install(ctx, archive.c_str()), 0) << archive;
    EXPECT_EQ(ovmod_error(ctx), message) << archive;
    EXPECT_EQ(Tree(root), before) << archive;
  }
};

TEST_F(InstallTest, PublishesTheVersionAndSelectsIt) {
  const std::string archive = PackageArchive();
  ASSERT_EQ(ovmod_install(ctx, archive.c_str()), 1) << ovmod_error(ctx);
  EXPECT_STREQ(ovmod_error(ctx), "");
  const fs::path dir = root / "packages" / "pkg" / "1.0";
  EXPECT_EQ(skvtest::ReadText((dir / "img" / "a.png").string()), "picture");
  EXPECT_EQ(skvtest::ReadText((dir / "data.bin").string()), std::string("\0\1\2", 3));
  EXPECT_EQ(skvtest::ReadText((dir / "manifest.toml").string()), Head("pkg", "1.0"));
  EXPECT_FALSE(HasStaging(root));
  ASSERT_EQ(rt().packages.count("pkg"), 1u);
  EXPECT_EQ(rt().packages.at("pkg").at("1.0").directory, dir);
  EXPECT_EQ(rt().selections.at("pkg").version, "1.0");
  EXPECT_EQ(ovmod_feature_count(ctx), 1u);
  EXPECT_EQ(rt().selections.at("pkg").features.count("main"), 1u);  // validation ran
  // The disk still holds the old choice: installing commits nothing.
  EXPECT_FALSE(fs::exists(root / "state.toml"));

  // Installing it again adds nothing and leaves no staging folder.
  ExpectRefused(archive, "pkg 1.0 is already installed");
  EXPECT_FALSE(HasStaging(root));
}

TEST_F(InstallTest, NewerVersionIsSelectedAlthoughItSortsLower) {
  ASSERT_EQ(ovmod_install(ctx, PackageArchive("1.9", "a.ovmod").c_str()), 1) << ovmod_error(ctx);
  ASSERT_EQ(ovmod_install(ctx, PackageArchive("1.10", "b.ovmod").c_str()), 1) << ovmod_error(ctx);
  EXPECT_EQ(rt().packages.at("pkg").size(), 2u);
  EXPECT_EQ(selected_package(rt(), "pkg")->version, "1.10");
}

TEST_F(InstallTest, RefusalsBeforeAnythingIsWritten) {
  const std::string dir = (fs::path(tmp.path()) / "folder.ovmod").string();
  fs::create_directory(dir);
  const std::string empty = Archive("empty.ovmod", {});
  fs::resize_file(empty, 0);
  const std::string missing = (fs::path(tmp.path()) / "missing.ovmod").string();
  const struct {
    std::string archive, message;
  } rows[] = {
      // Never opened: the file does not even exist.
      {(fs::path(tmp.path()) / "missing.OVMOD").string(), "Ovrane mod archives must use the .ovmod extension"},
      {(fs::path(tmp.path()) / "missing.ovmod.zip").string(), "Ovrane mod archives must use the .ovmod extension"},
      {(fs::path(tmp.path()) / "ovmod").string(), "Ovrane mod archives must use the .ovmod extension"},
      {missing, "cannot open " + missing},
      // A name that is nothing but the extension still has it.
      {(fs::path(tmp.path()) / ".ovmod").string(), "cannot open " + (fs::path(tmp.path()) / ".ovmod").string()},
      {dir, "cannot open " + dir},
      {empty, "not a ZIP archive"},
      {Archive("none.ovmod", {}), "archive has no root manifest.toml"},
      {Archive("sub.ovmod", {ZipFile("pkg/manifest.toml", Head())}), "archive has no root manifest.toml"},
      {Archive("case.ovmod", {ZipFile("Manifest.toml", Head())}), "archive has no root manifest.toml"},
      {Archive("asdir.ovmod", {ZipFolder("manifest.toml")}), "archive has no root manifest.toml"},
      // The ZIP reader's refusals of hostile archives.
      {Archive("up.ovmod", {ZipFile("manifest.toml", Head()), ZipFile("../evil.txt", "x")}),
       "unsafe ZIP path: ../evil.txt"},
      {Archive("abs.ovmod", {ZipFile("manifest.toml", Head()), ZipFile("/etc/evil", "x")}),
       "unsafe ZIP path: /etc/evil"},
      {Archive("dev.ovmod", {ZipFile("manifest.toml", Head()), ZipFile("aux.txt", "x")}),
       "unsafe ZIP path: aux.txt"},
      {Archive("dup.ovmod", {ZipFile("manifest.toml", Head()), ZipFile("a.txt", "x"), ZipFile("A.TXT", "y")}),
       "duplicate ZIP path: A.TXT"},
  };
  for (const auto &row : rows) ExpectRefused(row.archive, row.message);

  ZipMember link = ZipFile("link", "/etc/passwd");
  link.attributes = 0xA1FF0000;  // a Unix symbolic link
  ExpectRefused(Archive("link.ovmod", {ZipFile("manifest.toml", Head()), link}), "unsafe ZIP path: link");
  ZipMember secret = ZipFile("secret.bin", "x");
  secret.flags = 1;
  ExpectRefused(Archive("enc.ovmod", {ZipFile("manifest.toml", Head()), secret}),
                "encrypted ZIP entries are not supported");
  ZipMember bomb = ZipFile("bomb.bin", "x", true);
  bomb.declared_size = 268435457;
  ExpectRefused(Archive("bomb.ovmod", {ZipFile("manifest.toml", Head()), bomb}),
                "expanded archive exceeds the size limit");
}

TEST_F(InstallTest, SizeLimitIsTheFileOnDisk) {
  // Sparse files: the size test passes at exactly 256 MiB (the zeros then
  // fail the listing) and fails one byte above.
  const std::string limit = Archive("limit.ovmod", {});
  fs::resize_file(limit, 268435456);
  ExpectRefused(limit, "ZIP end record is missing");
  const std::string over = Archive("over.ovmod", {});
  fs::resize_file(over, 268435457);
  ExpectRefused(over, "archive is too large");
}

TEST_F(InstallTest, FailuresAfterStagingRemoveTheStagingFolder) {
  ZipMember corrupt = ZipFile("data.bin", "payload");
  corrupt.bad_crc = true;
  ExpectRefused(Archive("crc.ovmod", {ZipFile("manifest.toml", Head()), corrupt}),
                "ZIP entry checksum failed: data.bin");
  EXPECT_FALSE(HasStaging(root));
  const std::string bad_manifest = Archive("bad.ovmod", {ZipFile("manifest.toml", "format_version = 2\n")});
  ExpectRefused(bad_manifest, [&] {
    OvraneMod::Package p;
    std::string error;
    coretest::ReadManifestText("format_version = 2\n", p, error);
    return error;
  }());
  EXPECT_FALSE(HasStaging(root));
}

TEST_F(InstallTest, DestinationThroughALinkEscapesTheCatalog) {
  const std::string archive = PackageArchive();
  const fs::path elsewhere = fs::path(tmp.path()) / "elsewhere";
  fs::create_directories(elsewhere / "pkg");
  // The package folder is a link.
  fs::create_directory_symlink(elsewhere / "pkg", root / "packages" / "pkg");
  ExpectRefused(archive, "package destination escapes the catalog");
  fs::remove(root / "packages" / "pkg");
  // The catalog folder itself is a link.
  fs::remove(root / "packages");
  fs::create_directory_symlink(elsewhere, root / "packages");
  ExpectRefused(archive, "package destination escapes the catalog");
  EXPECT_FALSE(HasStaging(root));
  EXPECT_TRUE(fs::is_empty(elsewhere / "pkg"));
}

// ---- injected failures -----------------------------------------------------

int g_fail_errno = 0;
std::string g_fail_path_part;  // only paths holding this text fail
int FailingMkdir(const char *path, mode_t mode) {
  if (strstr(path, g_fail_path_part.c_str())) return errno = g_fail_errno, -1;
  return g_platform_fs_default.mkdir(path, mode);
}
int FailingRename(const char *, const char *) { return errno = EXDEV, -1; }
ssize_t ShortRead(int, void *, size_t) { return 0; }
fs::path g_racer;  // an empty folder that appears at the destination
int RacingMkdir(const char *path, mode_t mode) {
  const int r = g_platform_fs_default.mkdir(path, mode);
  if (!g_racer.empty() && path == g_racer.parent_path().string()) g_platform_fs_default.mkdir(g_racer.c_str(), 0755);
  return r;
}

TEST_F(InstallTest, EachPublicationStepCanFail) {
  const std::string archive = PackageArchive();
  g_fail_errno = EACCES;
  g_fail_path_part = ".staging-";
  g_platform_fs.mkdir = FailingMkdir;
  ExpectRefused(archive, "cannot create a private staging directory");
  g_fail_path_part = "/packages/pkg";
  ExpectRefused(archive, "cannot publish installed package: " + std::string(strerror(EACCES)));
  EXPECT_FALSE(HasStaging(root));
  platform_fs_restore_defaults();
  g_platform_fs.rename_noreplace = FailingRename;
  auto before = Tree(root);
  EXPECT_EQ(ovmod_install(ctx, archive.c_str()), 0);
  EXPECT_EQ(ovmod_error(ctx), "cannot publish installed package: " + std::string(strerror(EXDEV)));
  before["packages/pkg"] = "dir";  // the package folder made for the rename stays, empty
  EXPECT_EQ(Tree(root), before);
  platform_fs_restore_defaults();
  g_platform_fs.read = ShortRead;
  ExpectRefused(archive, "cannot read " + archive);
  platform_fs_restore_defaults();

  // An empty folder that appears at the destination after the check is not
  // replaced: the rename refuses and the folder stays as it was.
  g_racer = root / "packages" / "pkg" / "1.0";
  g_platform_fs.mkdir = RacingMkdir;
  EXPECT_EQ(ovmod_install(ctx, archive.c_str()), 0);
  EXPECT_EQ(ovmod_error(ctx), "cannot publish installed package: " + std::string(strerror(EEXIST)));
  EXPECT_TRUE(fs::is_directory(g_racer) && fs::is_empty(g_racer));
  EXPECT_FALSE(HasStaging(root));
  g_racer.clear();
}

// A stop signal while an install runs ends it before anything is
// published, the staging folder removed.
int StagingThenStop(const char *path, mode_t mode) {
  const int r = g_platform_fs_default.mkdir(path, mode);
  if (strstr(path, ".staging-")) RunStopAsk(true);
  return r;
}

TEST_F(InstallTest, AStopPublishesNothingAndLeavesNoStaging) {
  const std::string archive = PackageArchive();
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "as the staging folder is made" : "before it starts");
    if (during)
      g_platform_fs.mkdir = StagingThenStop;
    else
      RunStopAsk(true);
    auto before = Tree(root);
    EXPECT_EQ(ovmod_install(ctx, archive.c_str()), 0);
    RunStopAsk(false);
    platform_fs_restore_defaults();
    EXPECT_EQ(std::string(ovmod_error(ctx)), "install stopped: the program is closing");
    EXPECT_EQ(Tree(root), before);
  }
  EXPECT_EQ(ovmod_install(ctx, archive.c_str()), 1) << ovmod_error(ctx);
}

TEST_F(InstallTest, EntryRefusalsWithoutAMessage) {
  const std::string archive = PackageArchive();
  rt().error = "earlier";
  EXPECT_EQ(ovmod_install(ctx, nullptr), 0);
  EXPECT_STREQ(ovmod_error(ctx), "earlier");
  {
    coretest::ActiveContext fresh;
    EXPECT_EQ(internal_mod_install_archive(archive.c_str()), 0);  // not initialised
    EXPECT_EQ(fresh.rt().error, "");
  }
  EXPECT_EQ(ovmod_install(ctx, "bad\xff.ovmod"), 0);  // not UTF-8: the conversion failure
  EXPECT_STRNE(ovmod_error(ctx), "earlier");
  EXPECT_STRNE(ovmod_error(ctx), "");
  EXPECT_EQ(active_runtime, nullptr);
}

TEST_F(InstallTest, CoreStepReportsIdAndVersion) {
  coretest::ActiveContext active;
  active.rt().root = root;
  std::string id, version, error;
  ASSERT_TRUE(install_archive(active.rt(), PackageArchive("2.0"), &id, &version, &error)) << error;
  EXPECT_EQ(id, "pkg");
  EXPECT_EQ(version, "2.0");
  EXPECT_TRUE(active.rt().packages.empty());  // the catalog is the caller's business
  EXPECT_TRUE(active.rt().selections.empty());
}

}  // namespace
