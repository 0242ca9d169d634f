#include "mods/mod_paths.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include "platform/fs.h"
#include "platform/process.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

fs::path ModPaths::for_io(const fs::path &path) {
  if (path.empty()) return path;
  // A ".." is the file system's to resolve (after a link it leaves the
  // folder the link names); without a working folder the path is used as
  // given, which names what an open of it would.
  std::string full;
  return plat_full_path(path.native(), &full) ? fs::path(full) : path;
}

int ModPaths::kind(const fs::path &path, std::error_code &ec) {
  ec.clear();
  struct stat st;
  if (stat(for_io(path).c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) ec.assign(errno, std::system_category());
    return kModPathMissing;
  }
  if (S_ISDIR(st.st_mode)) return kModPathDirectory;
  if (!S_ISREG(st.st_mode)) return kModPathDevice;
  return kModPathFile;
}

bool ModPaths::create_directories(const fs::path &path, std::error_code &ec) {
  ec.clear();
  const fs::path full = for_io(path);
  fs::path prefix = full.root_path();
  for (const fs::path &part : full.relative_path()) {
    if (part.empty()) continue;  // the empty name after a trailing "/"
    prefix /= part;
    ec.clear();
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        ec.assign(errno, std::system_category());
        return false;
      }
      if (g_platform_fs.mkdir(prefix.c_str(), 0777) != 0) {
        const int err = errno;
        std::error_code again;
        // Someone else may have made it between our look and our mkdir.
        if (err == EEXIST && kind(prefix, again) == kModPathDirectory) continue;
        ec.assign(err, std::system_category());
        return false;
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      ec.assign(ENOTDIR, std::generic_category());
      return false;
    }
  }
  return true;
}

std::vector<fs::path> ModPaths::entries(const fs::path &dir, std::error_code &ec) {
  ec.clear();
  std::vector<fs::path> out;
  DIR *d = opendir(for_io(dir).c_str());
  if (!d) {
    ec.assign(errno, std::system_category());
    return out;
  }
  for (;;) {
    errno = 0;
    const dirent *e = readdir(d);
    if (!e) {
      if (errno) ec.assign(errno, std::system_category());
      break;
    }
    const char *n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    out.push_back(dir / n);
  }
  closedir(d);
  return out;
}

}  // namespace DIDEDiroro
