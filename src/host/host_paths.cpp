#include "host/host_paths.h"
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kPathMax = 4096;  // PATH_MAX: every path the system takes fits whole

// Copies text into out when it fits; 0 (out emptied) otherwise.
int copy_out(const char *text, char *out, size_t size) {
  size_t n = strlen(text);
  if (n >= size) {
    out[0] = 0;
    return 0;
  }
  memcpy(out, text, n + 1);
  return 1;
}

// Whether a probe file can be created in dir (with its trailing separator).
// The probe is a new file under a name nobody else holds: a stale or
// planted probe name (a pipe, a link) must neither hold the start nor cost
// anyone a file.
bool dir_writable(const char *dir) {
  char base[kPathMax], probe[kPathMax];
  int n = snprintf(base, sizeof base, "%s.didediroro_write_probe", dir);
  int fd = (n > 0 && size_t(n) < sizeof base) ? platform_fs_create_temp(base, probe, sizeof probe) : -1;
  if (fd < 0) return false;
  close(fd);
  unlink(probe);
  return true;
}

char s_home[kPathMax];  // with its trailing separator; empty until settled

// The executable's folder is probed once a run: the start asks before it
// knows its configuration folder and again once it settled there.
char s_probed_dir[kPathMax];
bool s_probed_writable;
bool exe_dir_writable(const char *dir) {
  if (strcmp(dir, s_probed_dir) != 0) {
    s_probed_writable = dir_writable(dir);
    snprintf(s_probed_dir, sizeof s_probed_dir, "%s", dir);
  }
  return s_probed_writable;
}
}  // namespace

namespace {

// Whether *st is of a folder of this user's (or root's) that only its
// owner can write to; false with why.
bool OwnFolder(const struct stat &st, const char *what, std::string *why) {
  char text[160];
  if (!S_ISDIR(st.st_mode)) {
    snprintf(text, sizeof text, "%s is not a folder", what);
  } else if (st.st_uid != geteuid() && st.st_uid != 0) {
    snprintf(text, sizeof text, "%s belongs to user %lu", what, (unsigned long)st.st_uid);
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    snprintf(text, sizeof text, "others can write to %s", what);
  } else {
    return true;
  }
  *why = text;
  return false;
}

}  // namespace

bool didediroro_folder_is_ours(const char *dir, std::string *why) {
  why->clear();
  struct stat st;
  if (stat(dir, &st) != 0) {
    *why = std::string("the folder cannot be looked at: ") + strerror(errno);
    return false;
  }
  if (!OwnFolder(st, "the folder", why)) return false;
  const std::string saves = std::string(dir) + (dir[0] && dir[strlen(dir) - 1] == '/' ? "" : "/") + "saves";
  if (lstat(saves.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;  // made by this user when first needed
    *why = std::string("its saves folder cannot be looked at: ") + strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    if (!platform_fs_link_followable(saves.c_str(), &st)) {
      *why = "its saves folder is a link of user " + std::to_string((unsigned long)st.st_uid);
      return false;
    }
    if (stat(saves.c_str(), &st) != 0) {
      *why = std::string("its saves folder cannot be looked at: ") + strerror(errno);
      return false;
    }
  }
  return OwnFolder(st, "its saves folder", why);
}

int didediroro_anchor_to_exe_dir(const char *settings) {
  char dir[kPathMax];
  if (!didediroro_exe_dir_path("", dir, sizeof dir)) return 0;
  // A relative directory ("./", "../x/") anchors nothing new.
  if (dir[0] == '.' && (dir[1] == '/' || dir[1] == 0)) return 0;
  if (!exe_dir_writable(dir)) {
    if (settings)
      fprintf(stderr,
              "[Launcher] Executable directory '%s' is not writable; saves stay in the current directory "
              "(settings from '%s').\n",
              dir, settings);
    else
      fprintf(stderr,
              "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
              "directory.\n",
              dir);
    return 0;
  }
  if (chdir(dir) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  if (settings)
    fprintf(stderr, "[Launcher] Saves anchored to '%s'; settings from '%s'.\n", dir, settings);
  else
    fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

int didediroro_home_settle(int anchored) {
  char dir[kPathMax];
  if (didediroro_exe_dir_path("", dir, sizeof dir) && dir[0] == '/' && (anchored || exe_dir_writable(dir)))
    return copy_out(dir, s_home, sizeof s_home);
  if (!getcwd(dir, sizeof dir - 1)) {
    s_home[0] = 0;
    return 0;
  }
  size_t n = strlen(dir);
  if (n == 0 || dir[n - 1] != '/') memcpy(dir + n, "/", 2);
  return copy_out(dir, s_home, sizeof s_home);
}

int didediroro_home_path(const char *relative, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!relative) return 0;
  if (!s_home[0]) return didediroro_exe_dir_path(relative, out, size);
  int n = snprintf(out, size, "%s%s", s_home, relative);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}
