// Commit and the active-mods identity: the framing, content identities of
// real folders, the identity stream rebuilt here from the framing rule, the
// refusals, and the state file with each step of its publication failing.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "modcore/commit.h"
#include "modcore/plugins.h"
#include "modcore/state_file.h"
#include "modcore_test_util.h"
#include "platform/fs.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::InstallPackage;
using coretest::Sha256Hex;
using coretest::WriteText;
namespace fs = std::filesystem;

namespace {

// Checks a commit by its two results, the identity of the active mods and the state file. The
// helpers turn text and folders into framed bytes, and the expected identity is the SHA-256 of
// such frames joined in a fixed order. The fixture installs two packages and initialises a
// context; tests then change selections, commit against a ROM file and compare the error text, the
// identity and state.toml. Failures while the state file is written are made by swapping functions
// in the shared g_platform_fs table, which has to be restored before anything else relies on it.
std::string Frame(const std::string &text) {
  IdentityStream s;
  identity_text(s, text);
  return std::string(s.begin(), s.end());
}

// Gives the raw, unhashed stream for a path, or the marker "(refused)". The marker cannot be
// mistaken for a stream, because a stream opens with an eight-byte length. The error is written
// only on refusal, so a caller that reuses its string must clear it to prove that a new message
// came.
std::string Content(const fs::path &path, std::string *error = nullptr) {
  IdentityStream s;
  std::string e;
  if (!identity_content(path, s, &e)) {
    if (error) *error = e;
    return "(refused)";
  }
  return std::string(s.begin(), s.end());
}

// Reads exactly 32 bytes, the size of a SHA-256 digest, and gives 64 lower-case digits that
// compare directly with Sha256Hex.
std::string Hex32(const uint8_t *d) { return ModText::hex_lower(d, 32); }

// Links, missing paths and exceeded limits share this one text, so a test cannot tell the causes
// apart by the message.
const char kRefused[] = "Active mod contents are linked, unsupported, unreadable or exceed package limits";

TEST(Identity, TextFraming) {
  // A frame is the length in eight bytes, lowest byte first, followed by the text. The explicit 11
  // (8 + 3) is needed because the literal holds zero bytes and would otherwise end after the first
  // byte.
  EXPECT_EQ(Frame("abc"), std::string("\3\0\0\0\0\0\0\0abc", 11));
  EXPECT_EQ(Frame(""), std::string(8, '\0'));
  IdentityStream s;
  std::string big(300, 'x');
  identity_text(s, big);
  // 300 is 0x012C, so the low byte 0x2C comes first and 0x01 second; the total is 8 + 300 = 308
  // bytes.
  EXPECT_EQ(s[0], 0x2C);
  EXPECT_EQ(s[1], 0x01);
  EXPECT_EQ(s.size(), 308u);
}

TEST(Identity, ContentOfFilesAndFolders) {
  skvtest::TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "res";
  WriteText(dir / "a.txt", "alpha");
  WriteText(dir / "B.txt", "beta");
  WriteText(dir / "sub" / "c.bin", "gamma");
  // A single file enters as its kind and digest only. Its own name is not in the stream, unlike
  // the names of files within a folder.
  EXPECT_EQ(Content(dir / "a.txt"), Frame("file") + Frame(Sha256Hex("alpha")));
  // Byte order of the relative paths: capitals first, "/" joins components.
  const std::string expected = Frame("directory") + Frame("3") + Frame("B.txt") + Frame(Sha256Hex("beta")) +
                               Frame("a.txt") + Frame(Sha256Hex("alpha")) + Frame("sub/c.bin") +
                               Frame(Sha256Hex("gamma"));
  // The "3" is the number of files in decimal text; the folder sub is not counted in it.
  EXPECT_EQ(Content(dir), expected);
  fs::create_directories(dir / "empty" / "deeper");
  EXPECT_EQ(Content(dir), expected);  // empty folders leave no trace
  fs::rename(dir / "a.txt", dir / "a2.txt");
  EXPECT_NE(Content(dir), expected);  // same bytes, another name

  std::string error;
  // An empty path, the filesystem root, a missing path and a device must all be refused. The error
  // is cleared for each, so a message left by the previous path cannot pass the check.
  const fs::path refused[] = {fs::path(), fs::path("/"), dir / "missing", fs::path("/dev/null")};
  for (const fs::path &p : refused) {
    error.clear();
    EXPECT_EQ(Content(p, &error), "(refused)") << p;
    EXPECT_EQ(error, kRefused) << p;
  }
  // B.txt itself is accepted as content, so it is the link that causes this refusal.
  fs::create_symlink(dir / "B.txt", fs::path(tmp.path()) / "link");
  EXPECT_EQ(Content(fs::path(tmp.path()) / "link", &error), "(refused)");
  fs::create_symlink(fs::path(tmp.path()) / "elsewhere", dir / "sub" / "inner");
  error.clear();
  EXPECT_EQ(Content(dir, &error), "(refused)");  // a link inside, even a dangling one
  EXPECT_EQ(error, kRefused);
}

TEST(Identity, FolderLimits) {
  skvtest::TempDir tmp;
  const fs::path flat = fs::path(tmp.path()) / "flat";
  fs::create_directories(flat);
  // Exactly 4,096 entries is the most that passes.
  for (int i = 0; i < 4096; i++) WriteText(flat / ("f" + std::to_string(i)), "");
  EXPECT_NE(Content(flat), "(refused)");
  const fs::path nested = fs::path(tmp.path()) / "nested";
  fs::create_directories(nested / "sub");
  // 4,095 files, one file beside them and the folder sub make 4,097. Folders use up the entry
  // limit even though they leave nothing in the stream.
  for (int i = 0; i < 4095; i++) WriteText(nested / "sub" / ("f" + std::to_string(i)), "");
  WriteText(nested / "beside", "");
  EXPECT_EQ(Content(nested), "(refused)");  // 4,097 entries with the sub-folder

  // Depth: a file 16 folders down is the deepest allowed (depth 16).
  fs::path deep = fs::path(tmp.path()) / "deep";
  fs::path at = deep;
  // Entries directly in deep have depth 0, so the sixteen nested folders have depths 0 to 15 and
  // the file in the last one has depth 16.
  for (int i = 0; i < 16; i++) at /= "d";
  WriteText(at / "file", "x");
  EXPECT_NE(Content(deep), "(refused)");
  fs::create_directory(at / "d");
  EXPECT_NE(Content(deep), "(refused)");  // an empty folder at depth 16
  // This file is at depth 17, one past the limit; the empty folder holding it was still accepted
  // at depth 16.
  WriteText(at / "d" / "file", "x");
  EXPECT_EQ(Content(deep), "(refused)");

  // Bytes: sparse files, 256 MiB in total passes, one byte more fails.
  const fs::path big = fs::path(tmp.path()) / "big";
  fs::create_directories(big);
  for (const char *name : {"a", "b"}) {
    WriteText(big / name, "");
    // 134217728 bytes is 128 MiB, so the two files together reach exactly 268435456 bytes, or 256
    // MiB. The limit is on the sum: the third file adds a single byte and tips it over.
    fs::resize_file(big / name, 134217728);
  }
  EXPECT_NE(Content(big), "(refused)");
  WriteText(big / "c", "x");
  EXPECT_EQ(Content(big), "(refused)");
}

// ---- commit over a mods root -----------------------------------------------

void Needed() {}

// Package "pkg": feature "main" (on by default) with option "speed" and an
// optional folder resource "music"; feature "off" (off by default).  Package
// "idle": one feature, off.
struct CommitTest : ::testing::Test {
  // Declared first because root and rom are built from its path and members are initialised in
  // declaration order.
  skvtest::TempDir tmp;
  fs::path root = fs::path(tmp.path()) / "mods";
  // Its digest goes into both manifests and into the initialise call, so the packages, the catalog
  // target and the file given to commit all agree.
  coretest::RomFile rom{fs::path(tmp.path())};
  ovmod_context *ctx = ovmod_create();
  fs::path pkg_dir;
  ~CommitTest() override {
    // The function table is shared by the whole process, so a replacement left in it would make
    // later tests fail too.
    platform_fs_restore_defaults();
    ovmod_destroy(ctx);
  }
  Runtime &rt() { return context_runtime(ctx); }
  std::string Manifest() {
    // The first line added after Head() has no table header of its own and so belongs to the table
    // Head() ends with; it must stay directly behind it. ExpectedIdentity hashes this text again,
    // so each call has to return the same bytes as were installed.
    return Head("pkg", "1.0", "game", rom.sha) +
           "default_enabled = true\n"
           "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
           "min = 0\nmax = 9\ndefault = 3\n"
           "[[resource]]\nfeature = \"main\"\nid = \"music\"\nlabel = \"Music\"\nformat = \"folder\"\n"
           "required = false\n"
           "[[feature]]\nid = \"off\"\nname = \"Off\"\n";
  }
  void SetUp() override {
    // Both packages are on disk before the context is initialised, since the tests set options and
    // commit without asking for another scan.
    pkg_dir = InstallPackage(root, "pkg", "1.0", Manifest());
    InstallPackage(root, "idle", "2.0", Head("idle", "2.0", "game", rom.sha));
    ASSERT_EQ(ovmod_initialize(ctx, root.c_str(), "game", rom.sha.c_str()), 1) << ovmod_error(ctx);
  }
  std::string Identity() {
    uint8_t id[32];
    ovmod_identity(ctx, id);
    return Hex32(id);
  }
  // The identity the stream rule gives for pkg with `speed` and `music`.
  std::string ExpectedIdentity(const std::string &speed, const std::string &music_content) {
    // The order of the frames is part of the rule. The frame "1" says that the manifest is the
    // package's only file, so this holds only while nothing else is in the folder. The music part
    // arrives already framed and is added as it is. The idle package has no frames because none of
    // its features is on.
    const std::string stream = Frame("vb-active-mods-v1") + Frame("game") + Frame(rom.sha) + Frame("package") +
                               Frame("pkg") + Frame("1.0") + Frame("directory") + Frame("1") +
                               Frame("manifest.toml") + Frame(Sha256Hex(Manifest())) + Frame("feature") +
                               Frame("main") + Frame("option") + Frame("speed") + Frame(speed) +
                               Frame("resource") + Frame("music") + music_content;
    return Sha256Hex(stream);
  }
};

TEST_F(CommitTest, IdentityFollowsTheStreamRule) {
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  EXPECT_TRUE(rt().bound);
  // A successful commit leaves the error text empty.
  EXPECT_STREQ(ovmod_error(ctx), "");
  // The option never set enters with its default; no folder chosen.
  EXPECT_EQ(Identity(), ExpectedIdentity("3", Frame("unselected")));
  // Setting the default explicitly changes nothing; another value does.
  ASSERT_EQ(ovmod_option_set(ctx, "pkg", "main", "speed", "3"), 1);
  // Only the value counts, not whether it was set or taken from the default, so the identity stays
  // the same.
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1);
  EXPECT_EQ(Identity(), ExpectedIdentity("3", Frame("unselected")));
  ASSERT_EQ(ovmod_option_set(ctx, "pkg", "main", "speed", "4"), 1);
  const fs::path music = fs::path(tmp.path()) / "music";
  WriteText(music / "t1.pcm", "track");
  ASSERT_EQ(ovmod_resource_set(ctx, "pkg", "main", "music", music.c_str()), 1);
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  // A chosen folder enters by its contents, meaning relative names and digests; where it lies on
  // disk is not in the stream.
  EXPECT_EQ(Identity(), ExpectedIdentity("4", Content(music)));
  // Any byte of the package changes it.
  WriteText(pkg_dir / "extra.dat", "");
  // The added file is empty, yet the package's file count goes from 1 to 2 and a new name and
  // digest join the stream. The commit reads the folder again without a new initialise.
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1);
  EXPECT_NE(Identity(), ExpectedIdentity("4", Content(music)));
}

TEST_F(CommitTest, NothingEnabledHashesOnlyTheTarget) {
  // main is the only feature on by default, so turning it off leaves none enabled in either
  // package.
  ASSERT_EQ(ovmod_enable(ctx, "pkg", "main", 0), 1);
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  EXPECT_EQ(Identity(), Sha256Hex(Frame("vb-active-mods-v1") + Frame("game") + Frame(rom.sha)));
  // The idle package contributed nothing, yet its selections were written.
  const std::string text = skvtest::ReadText((root / "state.toml").string());
  // This test never touches idle, so the commit itself must have filled in its version and its
  // feature's state.
  EXPECT_NE(text.find("[[package]]\nid = \"idle\"\nversion = \"2.0\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("package_id = \"idle\"\nid = \"main\"\nenabled = false\n"), std::string::npos) << text;
}

TEST_F(CommitTest, RefusalsKeepBoundIdentityAndCommitted) {
  ASSERT_EQ(ovmod_register_plugin(ctx, "needed", nullptr, Needed), 1);
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  const std::string identity = Identity();
  const std::string state = skvtest::ReadText((root / "state.toml").string());
  const fs::path wrong = fs::path(tmp.path()) / "wrong.sfc";
  // A readable file with another digest gets its own message, distinct from that of a file that
  // cannot be read.
  WriteText(wrong, "another image");
  const struct {
    std::string rom, message;
  } rows[] = {
      {"", "A verified original ROM is required before activating mods."},
      {(fs::path(tmp.path()) / "missing.sfc").string(), "Cannot read original image or resource"},
      {tmp.path(), "Cannot read original image or resource"},
      {wrong.string(), "The selected ROM does not match this mod catalog target."},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(ovmod_commit(ctx, row.rom.c_str()), 0) << row.rom;
    EXPECT_EQ(ovmod_error(ctx), row.message) << row.rom;
  }
  // Null must act like the empty path of the first row; it stands apart because a std::string
  // cannot hold it.
  EXPECT_EQ(ovmod_commit(ctx, nullptr), 0);
  EXPECT_STREQ(ovmod_error(ctx), "A verified original ROM is required before activating mods.");

  // A selection with a validation error: step 3 refuses.
  const size_t committed_diagnostics = rt().committed.diagnostics.size();
  // Written straight into the runtime, so the missing folder reaches the validation done by commit
  // and not a check made when a resource is set.
  rt().selections["pkg"].features["main"].resources["music"] = (fs::path(tmp.path()) / "gone").string();
  EXPECT_EQ(ovmod_commit(ctx, rom.path.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_EQ(ovmod_diagnostic_count(ctx), 1u);  // working was replaced
  // The diagnostics of the last good commit must survive a refused one, although the working set
  // above was replaced.
  EXPECT_EQ(rt().committed.diagnostics.size(), committed_diagnostics);

  // A folder that validation accepts but the identity refuses: step 4.
  const fs::path music = fs::path(tmp.path()) / "music";
  fs::create_directories(music);
  // The folder exists, which is enough for validation; the link inside is met only when its
  // contents are read for the identity.
  fs::create_symlink(rom.path, music / "link.pcm");
  rt().selections["pkg"].features["main"].resources["music"] = music.string();
  EXPECT_EQ(ovmod_commit(ctx, rom.path.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), kRefused);

  // Checked once after the whole series, so a refusal that altered the binding, the identity or
  // the file and was not undone would show here.
  EXPECT_TRUE(rt().bound);
  EXPECT_EQ(Identity(), identity);
  EXPECT_EQ(skvtest::ReadText((root / "state.toml").string()), state);

  // The ROM file is a good one here; the refusal comes from a context that was never initialised
  // with a target.
  coretest::ActiveContext never_initialised;
  std::string error;
  EXPECT_FALSE(mod_runtime_commit(rom.path, &error));
  EXPECT_EQ(error, "A verified original ROM is required before activating mods.");
}

TEST_F(CommitTest, StateFileReadsBackAsTheSameSelection) {
  ASSERT_EQ(ovmod_option_set(ctx, "pkg", "main", "speed", "7"), 1);
  // The quote and the tab in the name must be escaped when written and restored when read, or the
  // path would come back changed.
  const fs::path music = fs::path(tmp.path()) / "mu\"sic\ttab";
  fs::create_directories(music);
  ASSERT_EQ(ovmod_resource_set(ctx, "pkg", "main", "music", music.c_str()), 1);
  ASSERT_EQ(ovmod_enable(ctx, "pkg", "off", 0), 1);
  rt().selections["gone"].version = "9";  // a package not installed survives too
  rt().selections["gone"].features["f"].values["x"] = "y";
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));

  // A second context on the same root has only the file to learn the selections from.
  ovmod_context *again = ovmod_create();
  ASSERT_EQ(ovmod_initialize(again, root.c_str(), "game", rom.sha.c_str()), 1) << ovmod_error(again);
  const auto &a = rt().selections, &b = context_runtime(again).selections;
  ASSERT_EQ(a.size(), b.size());
  for (const auto &[id, pa] : a) {
    const PackageSelection &pb = b.at(id);
    EXPECT_EQ(pa.version, pb.version) << id;
    ASSERT_EQ(pa.features.size(), pb.features.size()) << id;
    for (const auto &[fid, fa] : pa.features) {
      const FeatureSelection &fb = pb.features.at(fid);
      EXPECT_EQ(fa.enabled, fb.enabled) << id << "/" << fid;
      // Only the side read back is checked: whatever stands in the file counts as an explicit
      // choice, even a feature the user never touched.
      EXPECT_TRUE(fb.explicit_) << id << "/" << fid;
      EXPECT_EQ(fa.values, fb.values) << id << "/" << fid;
      EXPECT_EQ(fa.resources, fb.resources) << id << "/" << fid;
    }
  }
  // Writing out what was read must give the same text, so repeated load and save does not drift.
  EXPECT_EQ(state_file_text(context_runtime(again)), state_file_text(rt()));
  ovmod_destroy(again);
}

// ---- the state file's publication failing ------------------------------------

// Only opens for writing fail: the commit still reads the files it checks.
int FailOpen(const char *path, int flags, mode_t mode) {
  // The mask keeps only the access mode, so other flags passed with it do not matter.
  if ((flags & O_ACCMODE) == O_RDONLY) return g_platform_fs_default.open(path, flags, mode);
  return errno = EACCES, -1;
}
ssize_t FailWrite(int, const void *, size_t) { return errno = ENOSPC, -1; }
int FailFsync(int) { return errno = EIO, -1; }
int FailRename(const char *, const char *) { return errno = EXDEV, -1; }
int FailClose(int fd) {
  // Really closes the descriptor so that none leaks, and sets errno afterwards because the real
  // call may change it.
  g_platform_fs_default.close(fd);
  return errno = EIO, -1;
}

TEST_F(CommitTest, EachPublicationStepFailingKeepsTheOldState) {
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  const std::string old_state = skvtest::ReadText((root / "state.toml").string());
  const std::string identity = Identity();
  // Makes the pending commit differ from the stored one; without this change the comparisons with
  // the old state and identity would pass even if a failed commit had gone through.
  ASSERT_EQ(ovmod_option_set(ctx, "pkg", "main", "speed", "8"), 1);
  const struct {
    const char *label;
    void (*inject)();
    std::string message;
  } rows[] = {
      {"open", [] { g_platform_fs.open = FailOpen; }, "cannot write mod state: " + std::string(strerror(EACCES))},
      {"write", [] { g_platform_fs.write = FailWrite; }, "cannot write mod state: " + std::string(strerror(ENOSPC))},
      {"close", [] { g_platform_fs.close = FailClose; }, "cannot write mod state: " + std::string(strerror(EIO))},
      {"fsync", [] { g_platform_fs.fsync = FailFsync; }, "cannot write mod state: " + std::string(strerror(EIO))},
      {"rename", [] { g_platform_fs.rename = FailRename; },
       "cannot write mod state: " + std::string(strerror(EXDEV))},
  };
  for (const auto &row : rows) {
    // Replaces one function and leaves the others real, so the commit gets as far as that step and
    // fails there.
    row.inject();
    EXPECT_EQ(ovmod_commit(ctx, rom.path.c_str()), 0) << row.label;
    // Restored directly after the commit, so the checks below read through the real functions and
    // the next row starts with only its own failure.
    platform_fs_restore_defaults();
    EXPECT_EQ(ovmod_error(ctx), row.message) << row.label;
    EXPECT_EQ(skvtest::ReadText((root / "state.toml").string()), old_state) << row.label;
    EXPECT_EQ(Identity(), identity) << row.label;
    // The temporary's exact name is not known here, so the folder is searched for any name
    // containing ".tmp".
    for (const auto &entry : fs::directory_iterator(root))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << row.label << ": no temporary is left";
  }
  // What an earlier build's fixed temporary name holds (another copy of it
  // writing, or a pipe planted there) is no commit's: the commit writes
  // under a name of its own and leaves it alone.
  const std::string tmp = (root / "state.toml.tmp").string();
  // Opening a pipe for writing waits for a reader or fails, so a commit that used this fixed name
  // could not succeed.
  ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0);
  ASSERT_EQ(ovmod_commit(ctx, rom.path.c_str()), 1) << ovmod_error(ctx);
  struct stat st;
  // lstat looks at the entry itself, which must still be the pipe and not a regular file put in
  // its place.
  EXPECT_TRUE(lstat(tmp.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  ASSERT_EQ(unlink(tmp.c_str()), 0);
  // The value 8 was set before the failures and not again since, so the refused commits must have
  // kept the working selection.
  EXPECT_NE(skvtest::ReadText((root / "state.toml").string()).find("speed = \"8\""), std::string::npos);
  EXPECT_NE(Identity(), identity);
}

TEST_F(CommitTest, LinkedStatePathsAreRefused) {
  const fs::path outside = fs::path(tmp.path()) / "outside.toml";
  WriteText(outside, "untouched");
  for (const char *name : {"state.toml"}) {
    // No commit has run in this test, so state.toml does not exist yet and the name is free for
    // the link.
    fs::create_symlink(outside, root / name);
    EXPECT_EQ(ovmod_commit(ctx, rom.path.c_str()), 0) << name;
    EXPECT_STREQ(ovmod_error(ctx), "Mod state paths cannot be links");
    // Still false because no commit has succeeded on this context; a refusal must not bind it.
    EXPECT_FALSE(rt().bound);
    EXPECT_EQ(skvtest::ReadText(outside.string()), "untouched");
    fs::remove(root / name);
  }
  // A folder where the state file belongs, or a state file the user made
  // read-only, is theirs: left as it is, and the refusal says why.
  fs::create_directory(root / "state.toml");
  EXPECT_EQ(ovmod_commit(ctx, rom.path.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), "state.toml is a folder; left unchanged");
  EXPECT_TRUE(fs::is_directory(root / "state.toml"));
  fs::remove(root / "state.toml");
  WriteText(root / "state.toml", "# mine\n");
  // Replacing a file by rename needs write permission on the folder, not on the file, so the mode
  // alone would not stop the commit; it has to look at it and refuse.
  ASSERT_EQ(chmod((root / "state.toml").c_str(), 0444), 0);
  EXPECT_EQ(ovmod_commit(ctx, rom.path.c_str()), 0);
  EXPECT_STREQ(ovmod_error(ctx), "state.toml is read-only; left unchanged");
  EXPECT_EQ(skvtest::ReadText((root / "state.toml").string()), "# mine\n");
}

}  // namespace
