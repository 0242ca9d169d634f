/*
 * Starts a new copy of this executable and prepares what a restart hands to it: an argument list
 * built from a HostRelaunchRequest and an unused file name for the saved state.
 * HostRelaunchArguments lends out the request's own strings, so the request must stay unchanged
 * until the spawn has used them. The sweep finds its files by the same prefix and ".sav" ending
 * that the naming uses, so the two must change together.
 */
#include "host/host_relaunch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/host_paths.h"
#include "platform/process.h"
#include "util/atomic_file.h"

HostRelaunchRequest g_relaunch;

int didediroro_host_relaunch(int argc, const char *const *argv) {
  char exe[4096];
  if (!didediroro_exe_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return 0;
  }
  if (argc < 0 || (argc > 0 && !argv)) return 0;
  // Two extra slots: the path in front and the null that ends the list, which calloc has already
  // written.
  const char **vec = static_cast<const char **>(calloc(size_t(argc) + 2, sizeof *vec));
  if (!vec) return 0;
  vec[0] = exe;
  for (int i = 0; i < argc; i++) {
    if (!argv[i]) {
      free(vec);
      return 0;
    }
    vec[i + 1] = argv[i];
  }
  long pid = plat_spawn(vec);
  // Kept before free and fprintf can overwrite errno.
  int err = errno;
  free(vec);
  if (!pid) {
    fprintf(stderr, "[relaunch] cannot start %s: %s\n", exe, strerror(err));
    return 0;
  }
  return 1;
}

// The fullest list is 1 + 2 + 2 + 2 = 7 strings and the null, within out[9].
int HostRelaunchArguments(const HostRelaunchRequest *r, const char *config_path, const char *out[9]) {
  int n = 0;
  out[n++] = r->launcher ? "--launcher" : "--no-launcher";
  if (config_path) {
    out[n++] = "--config";
    out[n++] = config_path;
  }
  if (r->resume) {
    out[n++] = "--resume-state";
    out[n++] = r->resume_state_path.c_str();
  }
  if (r->builtin) {
    out[n++] = "--builtin-rom";
  } else {
    out[n++] = "--rom";
    out[n++] = r->rom_path.c_str();
  }
  out[n] = nullptr;
  return n;
}

bool HostResumeStateName(char *out, size_t size) {
  if (!out || size == 0) return false;
  // The process id is no other running copy's; a file an earlier process of
  // that id left (a state whose load failed is kept) is never taken.
  for (unsigned clash = 1; clash < 100; clash++) {
    int n = clash == 1 ? snprintf(out, size, "%s%ld.sav", kHostResumeStatePrefix, long(getpid()))
                       : snprintf(out, size, "%s%ld-%u.sav", kHostResumeStatePrefix, long(getpid()), clash);
    if (n < 0 || size_t(n) >= size) break;
    struct stat st;
    // lstat counts a dangling link as taken, and an error other than ENOENT does not pass for a
    // free name.
    if (lstat(out, &st) != 0 && errno == ENOENT) return true;
  }
  out[0] = 0;
  return false;
}

int HostSweepResumeStates() {
  // The restarts' own names, and the one of earlier builds.
  std::set<std::string> names = {kHostResumeStateLegacy};
  const char *folder_end = strrchr(kHostResumeStatePrefix, '/');
  const std::string folder(kHostResumeStatePrefix, size_t(folder_end - kHostResumeStatePrefix));
  const char *leaf = folder_end + 1;
  if (DIR *d = opendir(folder.c_str())) {
    while (const dirent *e = readdir(d)) {
      if (strncmp(e->d_name, leaf, strlen(leaf)) != 0) continue;
      const char *sav = strstr(e->d_name, ".sav");
      // Cut after ".sav", so "resume-12.sav.x" gives "saves/resume-12.sav"; the set merges several
      // leftovers of one state.
      if (sav) names.insert(folder + "/" + std::string(e->d_name, size_t(sav + 4 - e->d_name)));
    }
    closedir(d);
  }
  int removed = 0;
  for (const std::string &name : names) removed += ovrane_atomic_file_sweep_name(name.c_str());
  return removed;
}
