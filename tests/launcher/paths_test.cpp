// The setup path files (rom.cfg, disc.cfg, bios.cfg) in each of their
// folders, read back by the launcher's and the game's readers, and the
// atomic import with a failure at each durable step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_rom_identity.h"
#include "launcher/launcher_import.h"
#include "launcher/launcher_model.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "util/text_util.h"

namespace {

// A scratch working directory with the executable in bin/ and a relaunch
// executable in out/.
class SetupFolders {
 public:
  SetupFolders() {
    char here[4096];
    if (getcwd(here, sizeof here)) old_ = here;
    mkdir(dir_.file("bin").c_str(), 0700);
    mkdir(dir_.file("out").c_str(), 0700);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    exe_ = dir_.file("bin/game");  // the override keeps the pointer
    plat_set_exe_path_override(exe_.c_str());
  }
  ~SetupFolders() {
    plat_set_exe_path_override(nullptr);
    platform_fs_restore_defaults();
    if (!old_.empty()) EXPECT_EQ(chdir(old_.c_str()), 0);
  }
  std::string file(const std::string &name) const { return dir_.file(name); }
  void write(const std::string &name, const std::string &text) const {
    ASSERT_TRUE(skvtest::WriteFileBytes(file(name), text.data(), text.size()));
  }
  std::string read(const std::string &name) const { return skvtest::ReadText(file(name)); }
  bool exists(const std::string &name) const { return skvtest::FileExists(file(name)); }

 private:
  skvtest::TempDir dir_;
  std::string old_, exe_;
};

struct Reported {
  std::string rom, bios;
  std::vector<std::string> discs;
  int calls = 0;
};

void OnSetup(void *user, const char *rom, const char *bios) {
  auto *r = static_cast<Reported *>(user);
  r->rom = rom;
  r->bios = bios;
  r->calls++;
}

void OnDiscs(void *user, const char *const *paths, int count, const char *bios) {
  auto *r = static_cast<Reported *>(user);
  r->discs.assign(paths, paths + count);
  r->bios = bios;
  r->calls++;
}

TEST(LauncherPathFiles, SetupSidecarsInEveryFolder) {
  SetupFolders f;
  f.write("game.cue", "c");
  f.write("disc2.cue", "c");
  f.write("bios.bin", "b");
  OvraneLauncherCDisc discs[2] = {{0, "", "missing1.cue"}, {0, "", "missing2.cue"}};
  struct Case {
    const char *what;
    int disc_count;
    const char *user_disc0;  // the user's choice for disc 1 ("" none)
    bool bios;
    std::string rom_text, disc_text, bios_text;
  } cases[] = {
      {"one game file", 0, "", false, f.file("game.cue"), f.file("game.cue"), ""},
      {"bios console", 0, "", true, f.file("game.cue"), f.file("game.cue"), f.file("bios.bin")},
      {"two discs, one opens", 2, "disc2.cue", false, f.file("game.cue"), "disc2.cue\nmissing2.cue", ""},
      {"two discs, neither opens", 2, "", false, f.file("game.cue"), f.file("game.cue"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Stale files everywhere: an empty text must delete them.
    for (const char *dir : {"", "bin/", "out/"})
      for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"}) f.write(std::string(dir) + name, "stale\n");
    LauncherModel m{};
    m.desc.bios_offered = c.bios;
    m.desc.discs = discs;
    m.desc.disc_count = c.disc_count;
    m.disc_entry_count = c.disc_count;
    snprintf(m.disc_paths[0], sizeof m.disc_paths[0], "%s", c.user_disc0);
    snprintf(m.rom_path, sizeof m.rom_path, "%s", f.file("game.cue").c_str());
    m.rom_selected = 1;
    snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", f.file("bios.bin").c_str());
    snprintf(m.relaunch_exe, sizeof m.relaunch_exe, "%s", f.file("out/game2").c_str());
    lm_persist_setup_sidecars(&m);
    // The working folder (perhaps the one the program was started from) is
    // left as it was: the files go beside the executables.
    for (const char *name : {"rom.cfg", "disc.cfg", "bios.cfg"}) EXPECT_EQ(f.read(name), "stale\n") << name;
    for (const char *dir : {"bin/", "out/"}) {
      SCOPED_TRACE(dir);
      EXPECT_EQ(f.read(std::string(dir) + "rom.cfg"), c.rom_text + "\n");
      EXPECT_EQ(f.read(std::string(dir) + "disc.cfg"), c.disc_text + "\n");
      if (c.bios_text.empty())
        EXPECT_FALSE(f.exists(std::string(dir) + "bios.cfg"));
      else
        EXPECT_EQ(f.read(std::string(dir) + "bios.cfg"), c.bios_text + "\n");
    }
    // The running game finds the same ROM beside its executable.
    char back[1024];
    ASSERT_TRUE(didediroro_rom_cache_read(back, sizeof back));
    EXPECT_EQ(std::string(back), c.rom_text);
  }

  // No chosen file: the ROM and disc files go away too.
  LauncherModel empty{};
  lm_persist_setup_sidecars(&empty);
  EXPECT_FALSE(f.exists("bin/rom.cfg"));
  EXPECT_FALSE(f.exists("bin/disc.cfg"));
  // A volatile descriptor writes nothing.
  LauncherModel keep{};
  keep.desc.rom_cache_volatile = 1;
  snprintf(keep.rom_path, sizeof keep.rom_path, "%s", f.file("game.cue").c_str());
  lm_persist_setup_sidecars(&keep);
  EXPECT_FALSE(f.exists("bin/rom.cfg"));
}

// Only when no executable's folder takes the path files do they go to the
// working folder, so the game still finds its ROM.
int RefuseExeFolders(const char *path, int flags, mode_t mode) {
  if (strstr(path, "/bin/") || strstr(path, "/out/")) return errno = EACCES, -1;
  return g_platform_fs_default.open(path, flags, mode);
}

TEST(LauncherPathFiles, SetupSidecarsFallBackToTheWorkingFolder) {
  SetupFolders f;
  f.write("game.sfc", "r");
  LauncherModel m{};
  snprintf(m.rom_path, sizeof m.rom_path, "%s", f.file("game.sfc").c_str());
  m.rom_selected = 1;
  snprintf(m.relaunch_exe, sizeof m.relaunch_exe, "%s", f.file("out/game2").c_str());
  g_platform_fs.open = RefuseExeFolders;
  lm_persist_setup_sidecars(&m);
  platform_fs_restore_defaults();
  EXPECT_EQ(f.read("rom.cfg"), f.file("game.sfc") + "\n");
  EXPECT_FALSE(f.exists("bin/rom.cfg"));
  EXPECT_FALSE(f.exists("out/rom.cfg"));
}

// The built-in game's label names no file: the in-game launcher over it
// writes no ROM or disc path file anywhere (the BIOS is a file and is
// written), and both stay as they were.
TEST(LauncherPathFiles, TheBuiltInGameWritesNoPathFile) {
  SetupFolders f;
  f.write("bios.bin", "b");
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "no executable folder takes them" : "beside the executables");
    for (const char *dir : {"", "bin/", "out/"})
      for (const char *name : {"rom.cfg", "disc.cfg"}) f.write(std::string(dir) + name, "kept\n");
    LauncherModel m{};
    m.desc.in_game = 1;
    m.desc.running_rom_builtin = 1;
    m.desc.bios_offered = 1;
    snprintf(m.rom_path, sizeof m.rom_path, "built-in test ROM");
    snprintf(m.running_rom_path, sizeof m.running_rom_path, "built-in test ROM");
    m.rom_selected = 1;
    snprintf(m.settings.bios_path, sizeof m.settings.bios_path, "%s", f.file("bios.bin").c_str());
    snprintf(m.relaunch_exe, sizeof m.relaunch_exe, "%s", f.file("out/game2").c_str());
    if (refused) g_platform_fs.open = RefuseExeFolders;
    lm_persist_setup_sidecars(&m);
    platform_fs_restore_defaults();
    for (const char *dir : {"", "bin/", "out/"})
      for (const char *name : {"rom.cfg", "disc.cfg"})
        EXPECT_EQ(f.read(std::string(dir) + name), "kept\n") << dir << name;
    EXPECT_EQ(f.read(refused ? "bios.cfg" : "bin/bios.cfg"), f.file("bios.bin") + "\n");
  }
}

TEST(LauncherPathFiles, SetupReportsToTheHost) {
  SetupFolders f;
  f.write("d1.cue", "c");
  Reported r;
  LauncherModel m{};
  m.desc.setup_persisted = OnSetup;
  m.desc.discs_persisted = OnDiscs;
  m.desc.setup_persisted_user = &r;
  snprintf(m.rom_path, sizeof m.rom_path, "game.sfc");
  // One game file: the setup callback gets the ROM and an empty BIOS.
  lm_persist_setup_sidecars(&m);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.rom, "game.sfc");
  EXPECT_EQ(r.bios, "");
  // Two discs: the disc callback, missing entries as empty texts.
  OvraneLauncherCDisc discs[2] = {{0, "", "d1.cue"}, {0, "", nullptr}};
  m.desc.discs = discs;
  m.disc_entry_count = 2;
  lm_persist_setup_sidecars(&m);
  EXPECT_EQ(r.calls, 2);
  EXPECT_EQ(r.discs, (std::vector<std::string>{"d1.cue", ""}));
  // Without the disc callback the setup one is used.
  m.desc.discs_persisted = nullptr;
  lm_persist_setup_sidecars(&m);
  EXPECT_EQ(r.calls, 3);
  EXPECT_EQ(r.rom, "game.sfc");
}

TEST(LauncherPathFiles, ReadersRejectJunk) {
  SetupFolders f;
  f.write("game.sfc", "rom");
  struct Case {
    const char *what;
    std::string content;
    bool ok;
  } cases[] = {
      {"CRLF", f.file("game.sfc") + "\r\n", true},
      {"second line ignored", f.file("game.sfc") + "\njunk\n", true},
      {"no line end", f.file("game.sfc"), true},
      {"blank", "\r\n", false},
      {"binary junk", std::string("\x01\xff\x00zz", 5), false},
      {"5000 characters", std::string(5000, 'a') + "\n", false},
      {"leading space kept", " " + f.file("game.sfc") + "\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    f.write("rom.cfg", c.content);
    char out[1024] = "x";
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), c.ok ? 1 : 0);
    if (c.ok) EXPECT_EQ(std::string(out), f.file("game.sfc"));
  }
  // The executable's folder comes first: a file the working folder (maybe
  // the one the program was started from) holds is read only without one.
  f.write("other.sfc", "rom");
  f.write("rom.cfg", f.file("other.sfc") + "\n");
  f.write("bin/rom.cfg", f.file("game.sfc") + "\n");
  char out[1024];
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
  EXPECT_EQ(std::string(out), f.file("game.sfc"));
  remove(f.file("bin/rom.cfg").c_str());
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 1);
  EXPECT_EQ(std::string(out), f.file("other.sfc"));
  // A missing cache folder for a folder-qualified name: nothing, no crash.
  EXPECT_EQ(lm_try_cached_rom_name("nowhere/rom.cfg", out), 0);
  lm_write_sidecar_in_dir("nowhere", "rom.cfg", "x");
  EXPECT_FALSE(f.exists("nowhere/rom.cfg"));
}

// A path file is written or removed only where it is the launcher's: an
// empty folder, a FIFO or a file the user made read-only (by its mode, so
// the test holds for root too) under its name stays as it is and is told,
// whether the content would replace it or remove it; a link stays a link.
TEST(LauncherPathFiles, WhatIsNotTheLaunchersIsLeftAsItIs) {
  skvtest::TempDir dir;
  const std::string path = dir.file("rom.cfg"), named = dir.file("named.cfg");
  enum Kind { kFolder, kFifo, kReadOnly, kFile, kLink };
  struct Case {
    const char *what;
    Kind kind;
    const char *content;
    const char *told;     // after the path, or null for nothing told
    const char *after;    // the file's (or the linked file's) text after, null: gone or not a file
  } cases[] = {
      {"empty folder, removing", kFolder, "", " is a folder; it was left as it is\n", nullptr},
      {"empty folder, writing", kFolder, "/g.sfc", " is a folder; it was left as it is\n", nullptr},
      {"FIFO, removing", kFifo, "", " is not a regular file; it was left as it is\n", nullptr},
      {"FIFO, writing", kFifo, "/g.sfc", " is not a regular file; it was left as it is\n", nullptr},
      {"read-only file, removing", kReadOnly, "", " is read-only; it was left as it is\n", "/mine.sfc\n"},
      {"read-only file, writing", kReadOnly, "/g.sfc", " is read-only; it was left as it is\n", "/mine.sfc\n"},
      {"the launcher's file, removing", kFile, "", nullptr, nullptr},
      {"the launcher's file, writing", kFile, "/g.sfc", nullptr, "/g.sfc\n"},
      {"a link, removing: the file it names is emptied", kLink, "", nullptr, ""},
      {"a link, writing: through it", kLink, "/g.sfc", nullptr, "/g.sfc\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(named);
    switch (c.kind) {
      case kFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
      case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case kReadOnly:
      case kFile:
        ASSERT_TRUE(skvtest::WriteFileBytes(path, "/mine.sfc\n", 10));
        if (c.kind == kReadOnly) ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        break;
      case kLink:
        ASSERT_TRUE(skvtest::WriteFileBytes(named, "/mine.sfc\n", 10));
        ASSERT_EQ(symlink(named.c_str(), path.c_str()), 0);
        break;
    }
    testing::internal::CaptureStderr();
    lm_write_sidecar_in_dir(dir.path().c_str(), "rom.cfg", c.content);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.told ? "[ovu] " + path + c.told : "");
    struct stat st;
    const bool there = lstat(path.c_str(), &st) == 0;
    switch (c.kind) {
      case kFolder: EXPECT_TRUE(there && S_ISDIR(st.st_mode)); break;
      case kFifo: EXPECT_TRUE(there && S_ISFIFO(st.st_mode)); break;
      case kLink:
        EXPECT_TRUE(there && S_ISLNK(st.st_mode));
        EXPECT_EQ(skvtest::ReadText(named), c.after);
        break;
      default:
        EXPECT_EQ(there, c.after != nullptr);
        if (c.after) EXPECT_EQ(skvtest::ReadText(path), c.after);
    }
  }
}

// --- Import -------------------------------------------------------------------

int g_fail_call = -1;  // which counted call fails; -1 none
int g_calls = 0;
bool Trip() { return g_calls++ == g_fail_call; }
int FailOpen(const char *p, int fl, mode_t mo) { return Trip() ? (errno = EIO, -1) : g_platform_fs_default.open(p, fl, mo); }
ssize_t FailWrite(int fd, const void *d, size_t n) { return Trip() ? (errno = ENOSPC, -1) : g_platform_fs_default.write(fd, d, n); }
ssize_t FailRead(int fd, void *d, size_t n) { return Trip() ? (errno = EIO, -1) : g_platform_fs_default.read(fd, d, n); }
int FailFsync(int fd) { return Trip() ? (errno = EIO, -1) : g_platform_fs_default.fsync(fd); }
int FailClose(int fd) { return g_platform_fs_default.close(fd) || Trip() ? (errno = EIO, -1) : 0; }
int FailRename(const char *a, const char *b) { return Trip() ? (errno = EIO, -1) : g_platform_fs_default.rename(a, b); }

void CountingFs() {
  g_platform_fs.open = FailOpen;
  g_platform_fs.write = FailWrite;
  g_platform_fs.read = FailRead;
  g_platform_fs.fsync = FailFsync;
  g_platform_fs.close = FailClose;
  g_platform_fs.rename = FailRename;
}

TEST(LauncherImport, ReplacesWithBackup) {
  SetupFolders f;
  f.write("new.srm", "NEW");
  // New target: created, no backup.
  EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), f.file("save.srm").c_str()), 1);
  EXPECT_EQ(f.read("save.srm"), "NEW");
  EXPECT_FALSE(f.exists("save.srm.bak"));
  // Existing target: the backup holds its old bytes.
  f.write("save.srm", "OLD");
  EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), f.file("save.srm").c_str()), 1);
  EXPECT_EQ(f.read("save.srm"), "NEW");
  EXPECT_EQ(f.read("save.srm.bak"), "OLD");
  // The fixed temporary name of an earlier build's import is no longer
  // this one's: what is there (another copy's import in progress, a link)
  // neither blocks it nor is opened, followed or removed.
  f.write("save.srm", "OLD");
  f.write("save.srm.import.tmp", "half");
  EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), f.file("save.srm").c_str()), 1);
  EXPECT_EQ(f.read("save.srm"), "NEW");
  EXPECT_EQ(f.read("save.srm.import.tmp"), "half");
  unlink(f.file("save.srm.import.tmp").c_str());
  f.write("victim", "keep");
  f.write("save.srm", "OLD");
  ASSERT_EQ(symlink(f.file("victim").c_str(), f.file("save.srm.import.tmp").c_str()), 0);
  EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), f.file("save.srm").c_str()), 1);
  EXPECT_EQ(f.read("victim"), "keep");
  EXPECT_EQ(f.read("save.srm"), "NEW");
  EXPECT_TRUE(platform_fs_is_link(f.file("save.srm.import.tmp").c_str()));
  unlink(f.file("save.srm.import.tmp").c_str());
  // A missing source, a name too long, an unwritable folder.  A name that
  // is not UTF-8 is a name as any other.
  EXPECT_EQ(lm_import_file_atomic(f.file("gone").c_str(), f.file("save.srm").c_str()), 0);
  std::string long_target = f.file(std::string(600, 'x'));
  EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), long_target.c_str()), 0);
  EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), (f.file("bad") + "\xff").c_str()), 1);
  EXPECT_EQ(f.read("bad\xff"), f.read("new.srm"));
  mkdir(f.file("ro").c_str(), 0500);
  if (geteuid() != 0) {  // root writes anywhere
    EXPECT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), f.file("ro/save.srm").c_str()), 0);
    EXPECT_FALSE(f.exists("ro/save.srm"));
  }
}

TEST(LauncherImport, FailureAtEachStepLeavesTargetWhole) {
  SetupFolders f;
  f.write("new.srm", std::string(20000, 'n'));  // several copy pieces
  // Count the calls of a good import, then fail each one in turn.
  f.write("save.srm", "OLD");
  CountingFs();
  g_calls = 0;
  g_fail_call = -1;
  ASSERT_EQ(lm_import_file_atomic(f.file("new.srm").c_str(), f.file("save.srm").c_str()), 1);
  const int total = g_calls;
  ASSERT_GT(total, 8);
  for (int fail = 0; fail < total; ++fail) {
    SCOPED_TRACE(fail);
    platform_fs_restore_defaults();
    f.write("save.srm", "OLD");
    unlink(f.file("save.srm.bak").c_str());
    CountingFs();
    g_calls = 0;
    g_fail_call = fail;
    int ok = lm_import_file_atomic(f.file("new.srm").c_str(), f.file("save.srm").c_str());
    platform_fs_restore_defaults();
    std::string now = f.read("save.srm");
    // Either untouched or wholly replaced, never a mixture, never a
    // leftover.  (A folder that cannot be synced after the rename fails
    // the import with the new save already in place.)
    if (ok) EXPECT_EQ(now, std::string(20000, 'n'));
    else EXPECT_TRUE(now == "OLD" || now == std::string(20000, 'n')) << now.substr(0, 16);
    for (const std::string &name : skvtest::ListDir(f.file("")))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST(LauncherImport, FileHelpers) {
  SetupFolders f;
  f.write("empty", "");
  uint8_t *data = nullptr;
  size_t size = 9;
  ASSERT_EQ(lm_read_whole_file(f.file("empty").c_str(), &data, &size), 1);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  free(data);
  EXPECT_EQ(lm_read_whole_file(f.file("gone").c_str(), &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  // A sparse file one byte above the cap is refused before any allocation.
  f.write("big", "");
  ASSERT_EQ(truncate(f.file("big").c_str(), off_t(kReadWholeFileMax) + 1), 0);
  EXPECT_EQ(lm_read_whole_file(f.file("big").c_str(), &data, &size), 0);
  EXPECT_EQ(data, nullptr);

  // The validating converter: code points, and EINVAL for bad UTF-8.
  wchar_t *w = lm_native_save_path_wide("a\xc3\xa9\xf0\x9f\x98\x80");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::wstring(w), (std::wstring{L'a', wchar_t(0xE9), wchar_t(0x1F600)}));
  free(w);
  errno = 0;
  EXPECT_EQ(lm_native_save_path_wide("\xc0\xaf"), nullptr);
  EXPECT_EQ(errno, EINVAL);

  char small[4];
  safe_copy(small, sizeof small, "abcdef");
  EXPECT_STREQ(small, "abc");
  safe_copy(small, sizeof small, nullptr);
  EXPECT_STREQ(small, "");

  // Stream copy closes both and reports the short write of a full device.
  f.write("src", std::string(10000, 's'));
  EXPECT_EQ(lm_copy_open_files(fopen(f.file("src").c_str(), "rb"), fopen(f.file("dst").c_str(), "wb")), 1);
  EXPECT_EQ(f.read("dst").size(), 10000u);
  FILE *full = fopen("/dev/full", "wb");
  if (full) EXPECT_EQ(lm_copy_open_files(fopen(f.file("src").c_str(), "rb"), full), 0);
  EXPECT_EQ(lm_copy_open_files(nullptr, fopen(f.file("dst").c_str(), "wb")), 0);

  EXPECT_EQ(lm_remove_utf8(f.file("dst").c_str()), 1);
  EXPECT_FALSE(f.exists("dst"));
}

int g_inspect_calls = 0;
int InspectPak(const char *cart, const char *save, void *record) {
  g_inspect_calls++;
  static_cast<uint8_t *>(record)[0] = 0x5A;
  static_cast<uint8_t *>(record)[151] = save ? 1 : 0;
  return strstr(cart, "good") != nullptr;
}

TEST(LauncherImport, TransferPakInspection) {
  SetupFolders f;
  f.write("good.gb", "x");
  f.write("empty.sav", "");
  LauncherModel m{};
  m.desc.transfer_pak_offered = 1;
  m.desc.pak_inspect = InspectPak;
  snprintf(m.settings.tpak_rom_path[1], 512, "%s", f.file("good.gb").c_str());
  snprintf(m.settings.tpak_save_path[1], 512, "%s", f.file("empty.sav").c_str());
  lm_inspect_tpak(&m, 1);
  EXPECT_EQ(m.tpak_rom_readable[1], 1);
  EXPECT_EQ(m.tpak_save_readable[1], 0);  // opens, but holds nothing
  EXPECT_EQ(m.tpak_inspected[1], 1);
  EXPECT_EQ(m.tpak_info[1][0], 0x5A);
  EXPECT_EQ(m.tpak_info[1][151], 1);
  // A refused inspection clears the earlier record; no cartridge: no call.
  snprintf(m.settings.tpak_rom_path[1], 512, "%s", f.file("bad.gb").c_str());
  lm_inspect_tpak(&m, 1);
  EXPECT_EQ(m.tpak_inspected[1], 0);
  EXPECT_EQ(m.tpak_info[1][0], 0);
  EXPECT_EQ(m.tpak_rom_readable[1], 0);
  g_inspect_calls = 0;
  lm_inspect_tpak(&m, 2);
  lm_inspect_tpak(&m, 7);
  EXPECT_EQ(g_inspect_calls, 0);
}

}  // namespace
