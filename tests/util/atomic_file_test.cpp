#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "util/atomic_file.h"
#include "support/test_support.h"

namespace {

using skvtest::FileExists;
using skvtest::ListDir;
using skvtest::ReadFileBytes;
using skvtest::TempDir;
using skvtest::WriteFileBytes;

// --- Fault injection through the platform call table ------------------------

enum Call { kOpen, kWrite, kFsync, kClose, kRename, kRenameNoReplace, kLink, kUnlink, kCallCount };

struct Fault {
  Call call = kCallCount;  // kCallCount: no fault
  int nth = 0;             // which call of that kind fails (1-based)
  int err = 0;
};

struct Injection {
  int counts[kCallCount] = {};
  Fault faults[2];
  size_t maxWrite = 0;  // non-zero: every write moves at most this many bytes
  std::vector<std::string> opened;
};
Injection g_inj;

bool Hit(Call c) {
  ++g_inj.counts[c];
  for (const Fault &f : g_inj.faults) {
    if (f.call == c && f.nth == g_inj.counts[c]) {
      errno = f.err;
      return true;
    }
  }
  return false;
}

int FOpen(const char *p, int fl, mode_t m) {
  g_inj.opened.push_back(p);
  return Hit(kOpen) ? -1 : g_platform_fs_default.open(p, fl, m);
}
ssize_t FWrite(int fd, const void *d, size_t n) {
  if (Hit(kWrite)) return -1;
  if (g_inj.maxWrite && n > g_inj.maxWrite) n = g_inj.maxWrite;
  return g_platform_fs_default.write(fd, d, n);
}
int FFsync(int fd) { return Hit(kFsync) ? -1 : g_platform_fs_default.fsync(fd); }
int FClose(int fd) {
  // A failing close still releases the descriptor, as on Linux.
  bool fail = Hit(kClose);
  int r = g_platform_fs_default.close(fd);
  return fail ? -1 : r;
}
int FRename(const char *a, const char *b) { return Hit(kRename) ? -1 : g_platform_fs_default.rename(a, b); }
int FRenameNoReplace(const char *a, const char *b) {
  return Hit(kRenameNoReplace) ? -1 : g_platform_fs_default.rename_noreplace(a, b);
}
int FLink(const char *a, const char *b) { return Hit(kLink) ? -1 : g_platform_fs_default.link(a, b); }
int FUnlink(const char *p) { return Hit(kUnlink) ? -1 : g_platform_fs_default.unlink(p); }

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inj = Injection();
    // The calls not injected here (reads, folders) stay the real ones.
    g_platform_fs = g_platform_fs_default;
    g_platform_fs.open = FOpen;
    g_platform_fs.write = FWrite;
    g_platform_fs.fsync = FFsync;
    g_platform_fs.close = FClose;
    g_platform_fs.rename = FRename;
    g_platform_fs.rename_noreplace = FRenameNoReplace;
    g_platform_fs.link = FLink;
    g_platform_fs.unlink = FUnlink;
  }
  void TearDown() override { platform_fs_restore_defaults(); }

  std::string Contents(const std::string &path) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ReadFileBytes(path, b)) << path;
    return std::string(b.begin(), b.end());
  }

  TempDir dir_;
};

// Changes the working folder for one test.
struct Chdir {
  explicit Chdir(const std::string &to) {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(to.c_str()), 0);
  }
  ~Chdir() { EXPECT_EQ(chdir(old.c_str()), 0); }
  std::string old;
};

enum Mode { kReplace, kCreate, kExclusive, kUnsynced };
const char *const kModeName[] = {"replace", "create", "exclusive", "unsynced"};

int Store(Mode m, const char *path, const void *d, size_t n) {
  switch (m) {
    case kReplace: return ovrane_atomic_file_store(path, d, n);
    case kCreate: return ovrane_atomic_file_create(path, d, n);
    case kExclusive: return ovrane_file_create_exclusive(path, d, n);
    case kUnsynced: return ovrane_atomic_file_store_unsynced(path, d, n);
  }
  return 0;
}

// --- Crash safety: one failing call at each step --------------------------------

enum Outcome {
  kUntouched,    // 0; the target is as before (old bytes, or absent)
  kInPlaceNotSynced,  // 0; the new bytes were renamed in place but the folder sync failed
  kWritten,      // 1; the new bytes are the target
};

struct FaultCase {
  Mode mode;
  Fault a, b;
  size_t maxWrite;
  Outcome outcome;
};

TEST_F(AtomicFileTest, FailureAtEachStepKeepsTargetAndLeavesNothing) {
  // Calls in order, replace mode: open (temp), write, fsync, close, rename,
  // open (folder), fsync (folder), close (folder).  Create mode renames with
  // rename_noreplace; exclusive mode has no rename.
  const FaultCase cases[] = {
      {kReplace, {kOpen, 1, EACCES}, {}, 0, kUntouched},
      {kReplace, {kWrite, 1, EIO}, {}, 0, kUntouched},
      {kReplace, {kWrite, 1, ENOSPC}, {}, 0, kUntouched},
      {kReplace, {kWrite, 3, ENOSPC}, {}, 4, kUntouched},  // after partial writes
      {kReplace, {kFsync, 1, EIO}, {}, 0, kUntouched},
      {kReplace, {kClose, 1, EIO}, {}, 0, kUntouched},
      {kReplace, {kRename, 1, EIO}, {}, 0, kUntouched},
      {kReplace, {kOpen, 2, EACCES}, {}, 0, kInPlaceNotSynced},
      {kReplace, {kFsync, 2, EIO}, {}, 0, kInPlaceNotSynced},
      {kReplace, {kFsync, 2, EINVAL}, {}, 0, kWritten},  // folder sync unsupported
      {kReplace, {}, {}, 4, kWritten},                // short writes are retried
      {kCreate, {kOpen, 1, EACCES}, {}, 0, kUntouched},
      {kCreate, {kWrite, 1, EIO}, {}, 0, kUntouched},
      {kCreate, {kFsync, 1, EIO}, {}, 0, kUntouched},
      {kCreate, {kClose, 1, EIO}, {}, 0, kUntouched},
      {kCreate, {kRenameNoReplace, 1, EIO}, {}, 0, kUntouched},
      {kCreate, {kRenameNoReplace, 1, EINVAL}, {kLink, 1, EPERM}, 0, kUntouched},
      {kCreate, {kRenameNoReplace, 1, ENOSYS}, {}, 0, kWritten},  // link fallback
      {kCreate, {kFsync, 2, EIO}, {}, 0, kInPlaceNotSynced},
      {kExclusive, {kOpen, 1, EACCES}, {}, 0, kUntouched},
      {kExclusive, {kWrite, 1, EIO}, {}, 0, kUntouched},
      {kExclusive, {kWrite, 3, ENOSPC}, {}, 4, kUntouched},  // partial target removed
      {kExclusive, {kFsync, 1, EIO}, {}, 0, kUntouched},
      {kExclusive, {kClose, 1, EIO}, {}, 0, kUntouched},
      {kExclusive, {kFsync, 2, EIO}, {}, 0, kUntouched},
      {kExclusive, {}, {}, 4, kWritten},
      // Unsynced: replace mode without the file's and the folder's fsync.
      {kUnsynced, {kOpen, 1, EACCES}, {}, 0, kUntouched},
      {kUnsynced, {kWrite, 3, ENOSPC}, {}, 4, kUntouched},
      {kUnsynced, {kClose, 1, EIO}, {}, 0, kUntouched},
      {kUnsynced, {kRename, 1, EIO}, {}, 0, kUntouched},
      {kUnsynced, {kFsync, 1, EIO}, {}, 0, kWritten},  // never asked
  };
  // A small buffer goes out at commit; a large one straight from the write.
  const size_t sizes[] = {9, 200 * 1024};
  int row = 0;
  for (const FaultCase &c : cases) {
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "row " << row << " " << kModeName[c.mode] << " size " << size);
      std::string data(size, 'n');
      std::string path = dir_.file("t" + std::to_string(row) + "-" + std::to_string(size));
      bool hadOld = c.mode == kReplace || c.mode == kUnsynced;
      if (hadOld) {
        ASSERT_TRUE(WriteFileBytes(path, "old", 3));
      }
      g_inj = Injection();
      g_inj.faults[0] = c.a;
      g_inj.faults[1] = c.b;
      g_inj.maxWrite = c.maxWrite;

      int ok = Store(c.mode, path.c_str(), data.data(), data.size());

      EXPECT_EQ(ok, c.outcome == kWritten ? 1 : 0);
      if (c.outcome == kUntouched) {
        if (hadOld)
          EXPECT_EQ(Contents(path), "old");
        else
          EXPECT_FALSE(FileExists(path));
      } else {
        EXPECT_EQ(Contents(path), data);
      }
      std::vector<std::string> left = ListDir(dir_.path());
      size_t expect = (c.outcome == kUntouched && !hadOld) ? 0 : 1;
      EXPECT_EQ(left.size(), expect) << (left.empty() ? "" : left.back());
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    row++;
  }
}

// An unsynced write (dumps, pictures) takes a device at its name as it is
// (/dev/null) and never replaces it by a file; anything else there that is
// no regular file, or a link, is refused at once and stays as it was: a
// pipe with or without a reader, a folder, a link to a file outside, a
// dangling link.
TEST_F(AtomicFileTest, AnUnsyncedWriteTakesADeviceAndRefusesPipesFoldersAndLinks) {
  EXPECT_EQ(ovrane_atomic_file_store_unsynced("/dev/null", "abc", 3), 1);
  struct stat st;
  ASSERT_EQ(lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  TempDir outside;
  const std::string kept = outside.file("kept");
  ASSERT_TRUE(WriteFileBytes(kept, "mine", 4));
  const std::string fifo = dir_.file("pipe"), read_fifo = dir_.file("read-pipe"), folder = dir_.file("folder"),
                    link = dir_.file("link"), dangling = dir_.file("dangling");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(read_fifo.c_str(), 0600), 0);
  const int reader = open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(outside.file("new").c_str(), dangling.c_str()), 0);
  const struct {
    std::string path;
    int err;
  } cases[] = {{fifo, ENXIO}, {read_fifo, ESPIPE}, {folder, EISDIR}, {link, ELOOP}, {dangling, ELOOP}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(ovrane_atomic_file_store_unsynced(c.path.c_str(), "abc", 3), 0);
    EXPECT_EQ(errno, c.err);
  }
  char got[8] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 0) << "nothing reached the reader";
  close(reader);
  EXPECT_EQ(Contents(kept), "mine");
  EXPECT_EQ(ListDir(outside.path()), std::vector<std::string>{"kept"});
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"dangling", "folder", "link", "pipe", "read-pipe"}));
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(AtomicFileTest, StreamedWritesAndPoisonedHandle) {
  std::string path = dir_.file("save.srm");
  ASSERT_TRUE(WriteFileBytes(path, "old", 3));

  // Writes in pieces, flushed in between, land in order.
  AtomicFile *f = ovrane_atomic_file_begin(path.c_str(), 6);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ovrane_atomic_file_write(f, "abc", 3), 1);
  EXPECT_EQ(ovrane_atomic_file_flush(f), 1);
  EXPECT_EQ(ovrane_atomic_file_write(f, "def", 3), 1);
  EXPECT_EQ(Contents(path), "old");  // nothing reaches the target before commit
  EXPECT_EQ(ovrane_atomic_file_commit(f), 1);
  EXPECT_EQ(Contents(path), "abcdef");

  // Going past the declared length poisons the handle.
  f = ovrane_atomic_file_begin(path.c_str(), 5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ovrane_atomic_file_write(f, "abc", 3), 1);
  EXPECT_EQ(ovrane_atomic_file_write(f, "def", 3), 0);
  EXPECT_EQ(ovrane_atomic_file_write(f, "d", 1), 0);
  EXPECT_EQ(ovrane_atomic_file_flush(f), 0);
  EXPECT_EQ(ovrane_atomic_file_commit(f), 0);
  EXPECT_EQ(Contents(path), "abcdef");
  EXPECT_EQ(ListDir(dir_.path()).size(), 1u);

  // A failed flush poisons it too.
  f = ovrane_atomic_file_begin(path.c_str(), 100);
  ASSERT_NE(f, nullptr);
  g_inj.faults[0] = {kWrite, g_inj.counts[kWrite] + 1, EIO};
  EXPECT_EQ(ovrane_atomic_file_write(f, "xyz", 3), 1);
  EXPECT_EQ(ovrane_atomic_file_flush(f), 0);
  EXPECT_EQ(ovrane_atomic_file_write(f, "xyz", 3), 0);
  EXPECT_EQ(ovrane_atomic_file_commit(f), 0);
  EXPECT_EQ(Contents(path), "abcdef");
  EXPECT_EQ(ListDir(dir_.path()).size(), 1u);

  // Null data with a length poisons; abort removes the temporary file.
  f = ovrane_atomic_file_begin(path.c_str(), 100);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ovrane_atomic_file_write(f, nullptr, 0), 1);
  EXPECT_EQ(ovrane_atomic_file_write(f, nullptr, 1), 0);
  EXPECT_EQ(ovrane_atomic_file_write(f, "a", 1), 0);
  EXPECT_EQ(ListDir(dir_.path()).size(), 2u);
  ovrane_atomic_file_abort(f);
  EXPECT_EQ(ListDir(dir_.path()).size(), 1u);

  ovrane_atomic_file_abort(nullptr);
  EXPECT_EQ(ovrane_atomic_file_write(nullptr, "a", 1), 0);
  EXPECT_EQ(ovrane_atomic_file_flush(nullptr), 0);
  EXPECT_EQ(ovrane_atomic_file_commit(nullptr), 0);
}

TEST_F(AtomicFileTest, ModesAndRefusals) {
  std::string t = dir_.file("t");
  std::string other = dir_.file("other");

  // Null data: length 0 makes an empty file; length 5 touches nothing.
  EXPECT_EQ(ovrane_atomic_file_store(t.c_str(), nullptr, 0), 1);
  EXPECT_EQ(Contents(t), "");
  EXPECT_EQ(ovrane_atomic_file_store(other.c_str(), nullptr, 5), 0);
  EXPECT_EQ(ovrane_atomic_file_create(other.c_str(), nullptr, 5), 0);
  EXPECT_EQ(ovrane_file_create_exclusive(other.c_str(), nullptr, 5), 0);
  EXPECT_EQ(g_inj.counts[kOpen], 2);  // the temp file and the folder of the first store
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"t"});

  // Replace replaces; create and exclusive refuse an existing target.
  EXPECT_EQ(ovrane_atomic_file_store(t.c_str(), "one", 3), 1);
  EXPECT_EQ(ovrane_atomic_file_store(t.c_str(), "two", 3), 1);
  EXPECT_EQ(ovrane_atomic_file_create(t.c_str(), "three", 5), 0);
  EXPECT_EQ(ovrane_file_create_exclusive(t.c_str(), "four", 4), 0);
  EXPECT_EQ(Contents(t), "two");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"t"});

  // The link fallback refuses an existing target as well.
  g_inj.faults[0] = {kRenameNoReplace, g_inj.counts[kRenameNoReplace] + 1, EINVAL};
  EXPECT_EQ(ovrane_atomic_file_create(t.c_str(), "five", 4), 0);
  EXPECT_EQ(Contents(t), "two");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"t"});

  // The target appears between begin and commit: create mode refuses it.
  AtomicFile *f = ovrane_atomic_file_begin_create(other.c_str(), 3);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(WriteFileBytes(other, "raced", 5));
  EXPECT_EQ(ovrane_atomic_file_write(f, "new", 3), 1);
  EXPECT_EQ(ovrane_atomic_file_commit(f), 0);
  EXPECT_EQ(Contents(other), "raced");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"other", "t"}));

  EXPECT_EQ(ovrane_atomic_file_create(dir_.file("c").c_str(), "cc", 2), 1);
  EXPECT_EQ(ovrane_file_create_exclusive(dir_.file("x").c_str(), "xx", 2), 1);
  EXPECT_EQ(Contents(dir_.file("c")), "cc");
  EXPECT_EQ(Contents(dir_.file("x")), "xx");
}

// A replacing write keeps what the user arranged: a target that is a link
// (or a chain of links, relative or absolute) stays a link and the file it
// names gets the bytes, written beside that file; the replaced file's
// permission bits stay.  A link to nothing yet makes the file it names.
TEST_F(AtomicFileTest, ReplacingKeepsLinksAndPermissions) {
  TempDir other;
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0777), 0);
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it points at
    std::string file;                                         // the file the last link names
    mode_t mode;                                              // 0: the file does not exist yet
  } cases[] = {
      {"absolute link to another folder", {{"t", other.file("real")}}, other.file("real"), 0644},
      {"relative link", {{"t", "sub/real"}}, dir_.file("sub/real"), 0600},
      {"chain of links", {{"t", "sub/one"}, {"sub/one", "two"}, {"sub/two", other.file("real")}},
       other.file("real"), 0640},
      {"link to nothing yet", {{"t", other.file("new")}}, other.file("new"), 0},
      {"plain private file", {}, dir_.file("t"), 0600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &d : {dir_.path(), dir_.file("sub"), other.path()})
      for (const std::string &n : ListDir(d))
        if (n != "sub") unlink((d + "/" + n).c_str());
    for (const auto &l : c.links) ASSERT_EQ(symlink(l.second.c_str(), dir_.file(l.first).c_str()), 0);
    if (c.mode) {
      ASSERT_TRUE(WriteFileBytes(c.file, "old", 3));
      ASSERT_EQ(chmod(c.file.c_str(), c.mode), 0);
    }
    EXPECT_EQ(ovrane_atomic_file_store(dir_.file("t").c_str(), "new", 3), 1);
    EXPECT_EQ(Contents(c.file), "new");
    struct stat st;
    for (const auto &l : c.links) {
      ASSERT_EQ(lstat(dir_.file(l.first).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << l.first;
    }
    ASSERT_EQ(stat(c.file.c_str(), &st), 0);
    if (c.mode) EXPECT_EQ(st.st_mode & 07777, c.mode);
    // No temporary file was left beside either end of the link.
    for (const std::string &d : {dir_.path(), dir_.file("sub"), other.path()})
      for (const std::string &n : ListDir(d)) EXPECT_EQ(n.find(".tmp"), std::string::npos) << d << "/" << n;
  }
  // A loop of links names no file.
  for (const std::string &n : ListDir(dir_.path()))
    if (n != "sub") unlink(dir_.file(n).c_str());
  ASSERT_EQ(symlink("u", dir_.file("t").c_str()), 0);
  ASSERT_EQ(symlink("t", dir_.file("u").c_str()), 0);
  EXPECT_EQ(ovrane_atomic_file_store(dir_.file("t").c_str(), "new", 3), 0);
}

// In a folder others can write to, a link at the name is followed only
// when it is this user's or the folder owner's, as the kernel allows: a
// link another user put there would carry the write into a file of ours.
TEST_F(AtomicFileTest, ALinkIsFollowedOnlyWhenItIsOursOrItsFolderOwners) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links to other users needs root";
  const uid_t kFolderOwner = 4001, kStranger = 4002;
  const std::string shared = dir_.file("shared"), secret = dir_.file("secret");
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
  struct Case {
    const char *whose;
    uid_t owner;
    bool followed;
  } const cases[] = {
      {"a stranger's", kStranger, false},
      {"the folder owner's", kFolderOwner, true},
      {"this user's", geteuid(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.whose);
    ASSERT_TRUE(WriteFileBytes(secret, "private", 7));
    const std::string link = shared + "/state.sav";
    unlink(link.c_str());
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.owner, c.owner), 0);
    errno = 0;
    EXPECT_EQ(ovrane_atomic_file_store(link.c_str(), "state", 5), c.followed ? 1 : 0);
    EXPECT_EQ(Contents(secret), c.followed ? "state" : "private");
    char *target = ovrane_atomic_file_target(link.c_str());
    EXPECT_EQ(target != nullptr, c.followed);
    if (!c.followed) EXPECT_EQ(errno, EACCES);
    free(target);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    for (const std::string &n : ListDir(shared)) EXPECT_EQ(n, "state.sav") << "nothing else is left";
  }
}

TEST_F(AtomicFileTest, BadPathsFailBeforeTouchingTheDisk) {
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
  const std::string bad[] = {
      "",
      dir_.file("missing/t"),       // folder does not exist
      dir_.file("sub/"),            // names a folder
      dir_.file("sub/."),
      dir_.file("sub/.."),
  };
  for (const std::string &p : bad) {
    SCOPED_TRACE(p);
    for (Mode m : {kReplace, kCreate, kExclusive}) EXPECT_EQ(Store(m, p.c_str(), "d", 1), 0);
    EXPECT_EQ(ovrane_atomic_file_begin(p.c_str(), 1), nullptr);
  }
  EXPECT_EQ(ovrane_atomic_file_begin(nullptr, 1), nullptr);
  EXPECT_EQ(g_inj.counts[kOpen], 0);
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"sub"});
  EXPECT_TRUE(ListDir(dir_.file("sub")).empty());

}

// A name is its bytes: a name or a folder that is not UTF-8 is written,
// replaced and read back as it is, through every mode.
TEST_F(AtomicFileTest, ANameThatIsNotUtf8IsWrittenAsItsBytes) {
  const std::string folder = dir_.file("\xe9");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string names[] = {
      "bad\xff",           // not UTF-8
      "over\xc0\xaf",      // overlong "/"
      "surr\xed\xa0\x80",  // UTF-16 surrogate
      "cut\xe2\x82",       // sequence cut short
      "セーブ\xf0\x9f\x92\xbe",  // UTF-8 beyond ASCII
  };
  std::vector<std::string> made;
  for (const std::string &name : names)
    for (Mode m : {kReplace, kCreate, kExclusive, kUnsynced}) {
      const std::string path = folder + "/" + name + "." + kModeName[m];
      SCOPED_TRACE(path);
      ASSERT_EQ(Store(m, path.c_str(), "one", 3), 1);
      EXPECT_EQ(Contents(path), "one");
      made.push_back(name + "." + kModeName[m]);
    }
  // Replaced over, and from inside the folder by a relative name.
  EXPECT_EQ(ovrane_atomic_file_store((folder + "/bad\xff.replace").c_str(), "two", 3), 1);
  EXPECT_EQ(Contents(folder + "/bad\xff.replace"), "two");
  {
    Chdir in(folder);
    EXPECT_EQ(ovrane_atomic_file_store("t\xfe", "d", 1), 1);
    EXPECT_EQ(Contents("t\xfe"), "d");
  }
  made.push_back("t\xfe");
  std::sort(made.begin(), made.end());
  EXPECT_EQ(ListDir(folder), made) << "no temporary file stays";
}

// Every name the system takes (up to 255 bytes) is written in every mode:
// the temporary name stays within the limit however long the name is.
TEST_F(AtomicFileTest, NamesUpToTheSystemsLimitAreWritten) {
  for (size_t length : {size_t(228), size_t(229), size_t(240), size_t(255)}) {
    for (Mode m : {kReplace, kCreate, kExclusive, kUnsynced}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + kModeName[m]);
      std::string name = std::string(length - 1, 'n') + char('a' + m);
      const std::string path = dir_.file(name);
      ASSERT_EQ(Store(m, path.c_str(), "one", 3), 1) << strerror(errno);
      EXPECT_EQ(Contents(path), "one");
      if (m == kReplace || m == kUnsynced) {
        ASSERT_EQ(Store(m, path.c_str(), "two", 3), 1) << strerror(errno);
        EXPECT_EQ(Contents(path), "two");
      }
      ASSERT_EQ(unlink(path.c_str()), 0);
      EXPECT_TRUE(ListDir(dir_.path()).empty()) << "no temporary file stays";
    }
  }
  // One byte more is no name: refused, and nothing is left.
  const std::string over = dir_.file(std::string(256, 'n'));
  for (Mode m : {kReplace, kCreate, kExclusive, kUnsynced}) EXPECT_EQ(Store(m, over.c_str(), "x", 1), 0);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(ListDir(dir_.path()).empty());
}

// The first g_collisions opens report that the name is taken.
int g_collisions = 0;
int CollidingOpen(const char *p, int fl, mode_t m) {
  g_inj.opened.push_back(p);
  if (int(g_inj.opened.size()) <= g_collisions) {
    errno = EEXIST;
    return -1;
  }
  return g_platform_fs_default.open(p, fl, m);
}

// Begin tries sixteen temporary names beside the target, each of the
// target's name and hash and this process, each with a number of its own,
// and gives up after the sixteenth collision.
TEST_F(AtomicFileTest, SixteenTemporaryNameCollisions) {
  Chdir in(dir_.path());
  char *full = realpath(".", nullptr);
  ASSERT_NE(full, nullptr);
  // FNV-1a of "t".
  const std::string prefix = std::string(full) + "/t.tmp" + "f10c3da3" + "-" + std::to_string(getpid()) + "-";
  free(full);

  for (int taken : {16, 15}) {
    SCOPED_TRACE(taken);
    g_inj = Injection();
    g_collisions = taken;
    g_platform_fs.open = CollidingOpen;

    AtomicFile *f = ovrane_atomic_file_begin("t", 2);  // relative: made absolute
    ASSERT_EQ(f != nullptr, taken < 16);
    ASSERT_EQ(g_inj.opened.size(), 16u);
    unsigned long first = 0;
    for (int i = 0; i < 16; i++) {
      const std::string &name = g_inj.opened[i];
      ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
      const std::string rest = name.substr(prefix.size());  // "<n>"
      ASSERT_EQ(rest.find_first_not_of("0123456789"), std::string::npos) << name;
      if (i == 0) first = std::stoul(rest);
      EXPECT_EQ(std::stoul(rest), first + unsigned(i)) << name;
    }
    if (f) {
      EXPECT_EQ(ListDir(dir_.path()).size(), 1u);
      EXPECT_EQ(ovrane_atomic_file_write(f, "ok", 2), 1);
      EXPECT_EQ(ovrane_atomic_file_commit(f), 1);
      EXPECT_EQ(Contents("t"), "ok");
    }
    EXPECT_EQ(ListDir(dir_.path()).size(), taken < 16 ? 1u : 0u);
  }

  // A failure other than a collision ends begin at once.
  g_inj = Injection();
  g_platform_fs.open = FOpen;
  g_inj.faults[0] = {kOpen, 1, EACCES};
  EXPECT_EQ(ovrane_atomic_file_begin("u", 2), nullptr);
  EXPECT_EQ(g_inj.counts[kOpen], 1);
}

}  // namespace

namespace {

// --- Leftovers of writes killed part-way ----------------------------------------

// A write that never commits: a child process begins it and dies.
void KilledWrite(const std::string &path) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    AtomicFile *f = ovrane_atomic_file_begin(path.c_str(), 4);
    _exit(f && ovrane_atomic_file_write(f, "new!", 4) && ovrane_atomic_file_flush(f) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The eight hex digits of a name's FNV-1a hash, as a temporary name holds them.
std::string Hash8(const std::string &name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  char text[9];
  snprintf(text, sizeof text, "%08x", h);
  return text;
}

TEST(AtomicFileSweep, RemovesOnlyDeadWritersLeftoversBesideAWholeFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("slot.sav"), "old", 3));
  // A name of the most bytes a name holds: its temporary name has its head.
  const std::string longest = std::string(251, 'l') + ".sav";
  ASSERT_TRUE(WriteFileBytes(dir.file(longest), "old", 3));
  KilledWrite(dir.file("slot.sav"));   // beside its whole file: goes
  KilledWrite(dir.file("first.sav"));  // the first write of a file: maybe the only copy, stays
  KilledWrite(dir.file(longest));      // beside its whole file: goes
  std::string killed_slot, killed_first, killed_longest;  // the temporary files the killed writes left
  for (const std::string &name : ListDir(dir.path())) {
    if (name.rfind("slot.sav.tmp", 0) == 0) killed_slot = name;
    if (name.rfind("first.sav.tmp", 0) == 0) killed_first = name;
    if (name.rfind(std::string(200, 'l') + ".tmp" + Hash8(longest) + "-", 0) == 0) killed_longest = name;
  }
  ASSERT_FALSE(killed_slot.empty());
  ASSERT_FALSE(killed_first.empty());
  ASSERT_FALSE(killed_longest.empty());
  EXPECT_LE(killed_longest.size(), 255u);

  // Names that only look like ours, and ours that must stay.
  const std::string live = std::to_string(getpid());
  const std::string slot_hash = Hash8("slot.sav");
  const std::string stay[] = {
      "slot.sav.tmp",                      // someone else's plain temporary name
      "slot.sav.tmp-12x-0x1-0",            // not a process id
      "slot.sav.tmp-2147483646-1-0",       // no record address
      "slot.sav.tmp-2147483646-0x1-",      // no attempt number
      "slot.sav.tmp-2147483646-0x1-0~",    // something after it
      ".tmp-2147483646-0x1-0",             // no real name
      "gone.sav.tmp-2147483646-0x1-0",     // no real file
      "slot.sav.tmp00000000-2147483646-4",  // another name's hash
      "slot.sav.tmp" + slot_hash + "-2147483646-",  // no number
      "slot.sav.tmp" + slot_hash.substr(1) + "-2147483646-4",  // seven digits
      "slot.sav.tmp" + slot_hash + "-" + live + "-4",          // a writer still running
      std::string(200, 'l') + ".tmp" + Hash8(std::string(251, 'm') + ".sav") + "-2147483646-4",  // no such name
  };
  for (const std::string &name : stay) ASSERT_TRUE(WriteFileBytes(dir.file(name), "x", 1)) << name;
  // What an earlier build left beside a whole file, and this build's form
  // of a writer gone: both go.
  const std::string gone[] = {"slot.sav.tmp-2147483646-0x5-3", "slot.sav.tmp" + slot_hash + "-2147483646-9"};
  for (const std::string &name : gone) ASSERT_TRUE(WriteFileBytes(dir.file(name), "x", 1)) << name;
  ASSERT_TRUE(WriteFileBytes(dir.file("slot.sav.tmp-" + live + "-0x1-0"), "x", 1));  // a writer still running
  ASSERT_EQ(mkdir(dir.file("slot.sav.tmp-2147483646-0x2-0").c_str(), 0777), 0);      // not a file
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFileBytes(dir.file("folder.tmp-2147483646-0x3-0"), "x", 1));  // its real name is no file
  ASSERT_TRUE(WriteFileBytes(dir.file("a.tmp-b.ini"), "x", 1));
  ASSERT_TRUE(WriteFileBytes(dir.file("a.tmp-b.ini.tmp-2147483646-0xabc-15"), "x", 1));  // the last ".tmp-" counts

  EXPECT_EQ(ovrane_atomic_file_sweep(dir.path().c_str()), 5);
  for (const std::string &name : stay) EXPECT_TRUE(FileExists(dir.file(name))) << name;
  for (const std::string &name : gone) EXPECT_FALSE(FileExists(dir.file(name))) << name;
  EXPECT_FALSE(FileExists(dir.file(killed_longest)));
  EXPECT_EQ(skvtest::ReadText(dir.file(longest)), "old");
  EXPECT_TRUE(FileExists(dir.file("slot.sav.tmp-" + live + "-0x1-0")));
  EXPECT_TRUE(FileExists(dir.file("slot.sav.tmp-2147483646-0x2-0")));
  EXPECT_TRUE(FileExists(dir.file("folder.tmp-2147483646-0x3-0")));
  EXPECT_FALSE(FileExists(dir.file("a.tmp-b.ini.tmp-2147483646-0xabc-15")));
  EXPECT_EQ(skvtest::ReadText(dir.file("slot.sav")), "old");
  EXPECT_FALSE(FileExists(dir.file(killed_slot)));
  EXPECT_TRUE(FileExists(dir.file(killed_first)));
  EXPECT_EQ(ovrane_atomic_file_sweep(dir.file("missing").c_str()), 0);
  EXPECT_EQ(ovrane_atomic_file_sweep(nullptr), 0);
}

TEST(AtomicFileSweep, TheLeftoversOfOneNameGoWhetherOrNotItIsThere) {
  TempDir dir;
  const std::string longest = std::string(255, 's');
  KilledWrite(dir.file("resume.sav"));
  KilledWrite(dir.file(longest));
  KilledWrite(dir.file("other.sav"));
  // An earlier build's form of the same name.
  ASSERT_TRUE(WriteFileBytes(dir.file("resume.sav.tmp-2147483646-0x1-0"), "x", 1));
  EXPECT_EQ(ovrane_atomic_file_sweep_name(dir.file("resume.sav").c_str()), 2);
  // Another name with the same head is not its name.
  EXPECT_EQ(ovrane_atomic_file_sweep_name(dir.file(std::string(254, 's')).c_str()), 0);
  EXPECT_EQ(ovrane_atomic_file_sweep_name(dir.file(longest).c_str()), 1);
  std::vector<std::string> left = ListDir(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("other.sav.tmp", 0), 0u) << left[0];
}

}  // namespace
