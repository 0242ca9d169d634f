#include "host/host_relaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_paths.h"
#include "platform/process.h"

HostRelaunchRequest g_relaunch;

int didediroro_host_relaunch(int argc, const char *const *argv) {
  char exe[4096];
  if (!didediroro_exe_path(exe, sizeof exe)) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return 0;
  }
  if (argc < 0 || (argc > 0 && !argv)) return 0;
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
  int err = errno;
  free(vec);
  if (!pid) {
    fprintf(stderr, "[relaunch] cannot start %s: %s\n", exe, strerror(err));
    return 0;
  }
  return 1;
}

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
