// A rewrite keeps who may read and write the file: every writer that
// replaces a player's file (the durable store, the mod state, a keyboard
// profile saved over, a save imported over) keeps the old file's mode,
// group and attributes, and makes its new file at that mode from the
// start, as the file-system seam sees it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bindings/keyboard_profiles.h"
#include "launcher/launcher_import.h"
#include "mods/mod_state.h"
#include "platform/fs.h"
#include "support/test_support.h"
#include "util/atomic_file.h"

namespace {

// Every file the writers create, with the bits they ask for.
struct Created {
  std::string path;
  mode_t mode;
};
std::vector<Created> g_created;

int RecordingOpen(const char *path, int flags, mode_t mode) {
  if (flags & O_CREAT) g_created.push_back({path, mode});
  return g_platform_fs_default.open(path, flags, mode);
}

// A one-row, one-slot keyboard adapter over a value.
const char *const kRowIds[] = {"fire"};
int32_t g_key = 4;
int32_t KeyGet(const KeyboardBindAdapter *, const char *, int, int, int) { return g_key; }
int32_t KeyDefault(const KeyboardBindAdapter *, int, int, int) { return 4; }
void KeyApply(const KeyboardBindAdapter *, const char *, int, const int32_t *codes) { g_key = codes[0]; }
const KeyboardBindAdapter kOneKey = {"one",   nullptr,    nullptr,  nullptr, 1,       1,       1,       kRowIds,
                                     KeyGet, KeyDefault, KeyApply, nullptr, nullptr, nullptr, nullptr, nullptr};

// An access ACL granting one more user read, in the kernel's form: the
// owner rw-, user 4005 r--, the group r--, the mask r--, others ---.
std::string ReadAcl() {
  std::string acl;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) acl += char(v >> (8 * i)); };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl += char(tag), acl += char(tag >> 8), acl += char(perm), acl += char(perm >> 8);
    u32(id);
  };
  u32(2);  // the format's version
  entry(0x01, 6, uint32_t(-1));
  entry(0x02, 4, 4005);
  entry(0x04, 4, uint32_t(-1));
  entry(0x10, 4, uint32_t(-1));
  entry(0x20, 0, uint32_t(-1));
  return acl;
}

std::string Attribute(const std::string &path, const char *name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, size_t(n));
}

// A group of this process other than the one a new file of it takes.
bool OtherGroup(gid_t *out) {
  if (geteuid() == 0) return *out = 4003, true;
  gid_t groups[64];
  int n = getgroups(64, groups);
  for (int i = 0; i < n; i++)
    if (groups[i] != getegid()) return *out = groups[i], true;
  return false;
}

TEST(RewritesKeepAccess, EveryWriterKeepsModeGroupAndAttributesFromTheStart) {
  struct Writer {
    const char *name;
    std::string file;  // within the writer's folder
    std::function<bool(const skvtest::TempDir &dir)> rewrite;
  } writers[] = {
      {"durable store", "save.srm",
       [](const skvtest::TempDir &dir) {
         return ovrane_atomic_file_store(dir.file("save.srm").c_str(), "new", 3) == 1;
       }},
      {"mod state", "state.toml",
       [](const skvtest::TempDir &dir) {
         DIDEDiroro::Runtime rt;
         rt.root = dir.path();
         rt.selections["pkg"].version = "2";
         std::string error;
         return DIDEDiroro::save_state(rt, &error);
       }},
      {"keyboard profile saved over", "Mine.ini",
       [](const skvtest::TempDir &dir) {
         g_key = 20;
         return ovu_kbp_save_as(&kOneKey, dir.path().c_str(), "Mine", "", 0, 1) == kKbpDone;
       }},
      {"save imported over", "save.srm",
       [](const skvtest::TempDir &dir) {
         skvtest::TempDir from;
         return skvtest::WriteFileBytes(from.file("new.srm"), "new", 3) &&
                lm_import_file_atomic(from.file("new.srm").c_str(), dir.file("save.srm").c_str()) == 1;
       }},
  };
  enum Kind { kPrivate, kOtherGroup, kUserAttribute, kAccessAcl };
  struct Case {
    const char *what;
    Kind kind;
    mode_t mode;
  } cases[] = {
      {"0600", kPrivate, 0600},
      {"0640 with another group", kOtherGroup, 0640},
      {"a user.* attribute", kUserAttribute, 0604},
      {"an access ACL", kAccessAcl, 0640},
  };
  for (const Writer &w : writers)
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(w.name) + ", " + c.what);
      skvtest::TempDir dir;
      const std::string path = dir.file(w.file);
      ASSERT_TRUE(skvtest::WriteFileBytes(path, "# old\n", 6));
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      gid_t group = 0;
      if (c.kind == kOtherGroup) {
        if (!OtherGroup(&group)) GTEST_SKIP() << "this user is in no second group to give the file";
        ASSERT_EQ(chown(path.c_str(), uid_t(-1), group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
      }
      const std::string acl = ReadAcl();
      if (c.kind == kUserAttribute && setxattr(path.c_str(), "user.origin", "mine", 4, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's filesystem takes no user attributes: " << strerror(errno);
      }
      if (c.kind == kAccessAcl && setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "the temporary folder's filesystem takes no ACL: " << strerror(errno);
      }
      struct stat before;
      ASSERT_EQ(stat(path.c_str(), &before), 0);

      g_created.clear();
      g_platform_fs = g_platform_fs_default;
      g_platform_fs.open = RecordingOpen;
      testing::internal::CaptureStderr();
      const bool rewritten = w.rewrite(dir);
      const std::string err = testing::internal::GetCapturedStderr();
      platform_fs_restore_defaults();
      ASSERT_TRUE(rewritten) << err;

      struct stat after;
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
      EXPECT_NE(skvtest::ReadText(path), "# old\n");
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(after.st_gid, before.st_gid);
      if (c.kind == kUserAttribute) EXPECT_EQ(Attribute(path, "user.origin"), "mine");
      if (c.kind == kAccessAcl) EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
      // The new file was made at the old one's bits, never wider.
      // (The import also makes the old save's backup copy, at the same bits.)
      int temporaries = 0;
      for (const Created &made : g_created) {
        if (made.path == path) continue;
        temporaries++;
        EXPECT_EQ(made.mode, before.st_mode & 0777) << made.path;
      }
      EXPECT_GE(temporaries, 1);
      EXPECT_EQ(err, "");
    }
}

}  // namespace
